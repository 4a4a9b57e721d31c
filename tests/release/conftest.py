"""The release program's modules on the tests' path."""
import sys
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tools" / "release"))
sys.dont_write_bytecode = True
