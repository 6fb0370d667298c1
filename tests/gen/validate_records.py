#!/usr/bin/env python3
"""Validates record parameter lists against the generated JSON Schemas with jsonschema's
Draft 2020-12 validator, as a collection service would.

usage: validate_records.py SCHEMA_DIR RECORDS.jsonl
Every *.schema.json in SCHEMA_DIR must be a valid schema. Each line of RECORDS is {"label",
"schema", "valid", "paraList"}. Prints one line per record and exits 1 when any record is judged
otherwise than "valid" says, or when a schema is itself invalid.
"""

import json
import os
import sys

from jsonschema import Draft202012Validator
from jsonschema.exceptions import SchemaError


def main() -> int:
    schema_dir, records = sys.argv[1], sys.argv[2]
    status = 0
    validators = {}
    for name in sorted(n for n in os.listdir(schema_dir) if n.endswith(".schema.json")):
        with open(os.path.join(schema_dir, name), encoding="utf-8") as file:
            schema = json.load(file)
        try:
            Draft202012Validator.check_schema(schema)
        except SchemaError as error:
            print(f"WRONG {name}: no valid schema: {error.message}")
            status = 1
            continue
        validators[name] = Draft202012Validator(schema)
    with open(records, encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            validator = validators.get(record["schema"])
            if validator is None:
                print(f"WRONG {record['label']}: no valid schema {record['schema']}")
                status = 1
                continue
            errors = [e.message for e in validator.iter_errors(record["paraList"])]
            verdict = "valid" if not errors else "invalid: " + "; ".join(errors)
            ok = (not errors) == record["valid"]
            if not ok:
                status = 1
            print(f"{'ok' if ok else 'WRONG'} {record['label']}: {verdict}")
    return status


if __name__ == "__main__":
    sys.exit(main())
