#!/usr/bin/env python3
"""Every test of a build tree carries the label of an add-on it exercises
(sqlite_ext, winproxy) or `tooling`, so that `ctest -L sqlite_ext` and
`ctest -L winproxy` miss none of their add-on's tests; a test registered
without one fails this check, which names it.

Usage: labels_test.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys

KINDS = {"sqlite_ext", "winproxy", "tooling"}


def labels(test):
    for prop in test.get("properties", []):
        if prop["name"] == "LABELS":
            return prop["value"]
    return []


def main():
    ctest, build = sys.argv[1:]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    unlabelled = [test["name"] for test in tests if not KINDS.intersection(labels(test))]
    if unlabelled:
        print("tests with none of the labels %s: %s" % (", ".join(sorted(KINDS)),
                                                        " ".join(unlabelled)))
        return 1
    print("%d tests, each labelled %s" % (len(tests), " or ".join(sorted(KINDS))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
