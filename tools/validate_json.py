#!/usr/bin/env python3
"""Validates JSON documents against a JSON Schema (draft 2020-12) with Python's jsonschema.

Usage: tools/validate_json.py [-h|--help] [--closed] [--] SCHEMA DOCUMENT...
--closed validates with every object of the schema closed: a field that the schema does not
list is an error. The schema admits fields that a later version adds; this version's own
documents hold exactly the fields it lists, and the tests check them so.
Prints every error of every document and exits with 1 when there is one, 2 when the schema
itself is not valid or a file cannot be read, 0 when every document is valid.
"""
import json
import sys

import jsonschema


def closed(schema):
    """The schema with additionalProperties false in every object type that lists properties."""
    if isinstance(schema, list):
        return [closed(item) for item in schema]
    if not isinstance(schema, dict):
        return schema
    out = {key: closed(value) for key, value in schema.items()}
    if out.get("type") == "object" and "properties" in out:
        out.setdefault("additionalProperties", False)
    return out


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print("usage: tools/validate_json.py [--closed] [--] SCHEMA DOCUMENT...")
        print(__doc__.strip())
        return 0
    close = len(argv) > 1 and argv[1] == "--closed"
    if close:
        argv = argv[:1] + argv[2:]
    if len(argv) > 1 and argv[1] == "--":
        argv = argv[:1] + argv[2:]
    elif len(argv) > 1 and argv[1].startswith("-"):
        print(f"validate_json.py: unknown option '{argv[1]}'", file=sys.stderr)
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
    except (OSError, ValueError, jsonschema.SchemaError) as error:
        print(f"{argv[1]}: {error}", file=sys.stderr)
        return 2
    validator = jsonschema.Draft202012Validator(closed(schema) if close else schema)
    status = 0
    for path in argv[2:]:
        try:
            with open(path, encoding="utf-8") as f:
                document = json.load(f)
        except (OSError, ValueError) as error:
            print(f"{path}: {error}", file=sys.stderr)
            return 2
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            location = "/".join(str(part) for part in error.path)
            print(f"{path}: /{location}: {error.message}", file=sys.stderr)
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
