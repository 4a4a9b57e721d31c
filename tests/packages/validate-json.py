#!/usr/bin/env python3
"""Validates JSON documents against a schema of the folder given (each kept
gzip-compressed, as published), resolving the schemas it refers to among
that folder's, by their $id, so that nothing is fetched.

    validate-json.py SCHEMA_FOLDER SCHEMA_FILE DOCUMENT...
"""
import gzip
import json
import pathlib
import sys

import jsonschema

folder, schema_name, *documents = sys.argv[1:]
store = {}
for path in pathlib.Path(folder).glob("*.json.gz"):
    schema = json.loads(gzip.decompress(path.read_bytes()).decode("utf-8"))
    store[schema.get("$id", path.name)] = schema
schema = json.loads(gzip.decompress((pathlib.Path(folder) / schema_name).read_bytes()).decode("utf-8"))
resolver = jsonschema.RefResolver.from_schema(schema, store=store)
validator = jsonschema.validators.validator_for(schema)(schema, resolver=resolver)
failed = False
for document in documents:
    errors = list(validator.iter_errors(json.loads(pathlib.Path(document).read_text(encoding="utf-8"))))
    for error in errors:
        print(f"{document}: {'/'.join(map(str, error.absolute_path))}: {error.message}"[:300])
    failed |= bool(errors)
sys.exit(1 if failed else 0)
