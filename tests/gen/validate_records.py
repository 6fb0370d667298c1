#!/usr/bin/env python3
"""Validates record parameter lists against the generated JSON Schemas with jsonschema's
Draft 2020-12 validator, as a collection service would.

usage: validate_records.py SCHEMA_DIR RECORDS.jsonl
Each line of RECORDS is {"label", "schema", "valid", "paraList"}. Prints one line per record and
exits 1 when any record is judged otherwise than "valid" says, or when a schema is itself invalid.
"""

import json
import os
import sys

from jsonschema import Draft202012Validator


def main() -> int:
    schema_dir, records = sys.argv[1], sys.argv[2]
    status = 0
    validators = {}
    with open(records, encoding="utf-8") as lines:
        for line in lines:
            record = json.loads(line)
            name = record["schema"]
            if name not in validators:
                with open(os.path.join(schema_dir, name), encoding="utf-8") as file:
                    schema = json.load(file)
                Draft202012Validator.check_schema(schema)
                validators[name] = Draft202012Validator(schema)
            errors = [e.message for e in validators[name].iter_errors(record["paraList"])]
            verdict = "valid" if not errors else "invalid: " + "; ".join(errors)
            ok = (not errors) == record["valid"]
            if not ok:
                status = 1
            print(f"{'ok' if ok else 'WRONG'} {record['label']}: {verdict}")
    return status


if __name__ == "__main__":
    sys.exit(main())
