// Runs a WASI program under node:
//   node --no-warnings --experimental-wasi-unstable-preview1 wasi-run.mjs PROGRAM.wasm [ARGS...]
// The program gets this process's arguments, environment and standard streams,
// as a native one would, and its exit status becomes node's.
import { readFile } from 'node:fs/promises';
import { argv, env, exit } from 'node:process';
import { WASI } from 'node:wasi';

const [program, ...args] = argv.slice(2);
const wasi = new WASI({ version: 'preview1', args: [program, ...args], env, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(program));
const imports = { wasi_snapshot_preview1: wasi.wasiImport };
exit(wasi.start(await WebAssembly.instantiate(module, imports)));
