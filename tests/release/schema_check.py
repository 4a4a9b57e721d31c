"""The stored schemas the release's documents are validated against."""
import gzip
import json
from pathlib import Path

import pytest

SCHEMAS = Path(__file__).with_name("schemas")


def validate(document, schema_name):
    """The schema's complaints about `document`, one line each, its
    references resolved among the stored schemas by their $id, so that
    nothing is fetched."""
    jsonschema = pytest.importorskip("jsonschema", reason="no jsonschema (on Debian: apt-get install python3-jsonschema)")
    store = {}
    for path in SCHEMAS.glob("*.json.gz"):
        schema = json.loads(gzip.decompress(path.read_bytes()))
        store[schema.get("$id", path.name)] = schema
    schema = json.loads(gzip.decompress((SCHEMAS / schema_name).read_bytes()))
    resolver = jsonschema.RefResolver.from_schema(schema, store=store)
    validator = jsonschema.validators.validator_for(schema)(schema, resolver=resolver)
    return [f"{'/'.join(map(str, error.absolute_path))}: {error.message}"[:300]
            for error in validator.iter_errors(document)]
