#!/usr/bin/env python3
"""Checks the package manager's manifests of one version against their JSON schemas.

    validate-winget.py FOLDER SCHEMAS

FOLDER holds the three manifest files the publisher writes (version, defaultLocale, installer);
SCHEMAS the schemas of ManifestVersion 1.10.0 (manifest.<type>.1.10.0.json). Each file is read
as YAML and validated against the schema of its ManifestType. Prints the three, read, as one
JSON object by ManifestType; exit code 1 with the faults when a file is missing or invalid.
"""
import json
import os
import sys

import jsonschema
import yaml


def main():
    folder, schemas = sys.argv[1], sys.argv[2]
    manifests = {}
    faults = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".yaml"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as text:
            manifest = yaml.safe_load(text)
        kind = manifest.get("ManifestType")
        path = os.path.join(schemas, "manifest.%s.%s.json" % (kind, manifest.get("ManifestVersion")))
        if not os.path.exists(path):
            faults.append("%s: no schema %s" % (name, path))
            continue
        with open(path, encoding="utf-8") as text:
            schema = json.load(text)
        validator = jsonschema.validators.validator_for(schema)(schema)
        for error in validator.iter_errors(manifest):
            faults.append("%s: %s at %s" % (name, error.message, "/".join(str(p) for p in error.path)))
        manifests[kind] = manifest
    for kind in ("version", "defaultLocale", "installer"):
        if kind not in manifests:
            faults.append("no %s manifest" % kind)
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    print(json.dumps(manifests, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
