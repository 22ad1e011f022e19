#!/usr/bin/env python3
"""Runs the SQL examples of a Markdown page through a real sqlite3 shell.

Usage: run_doc_sql.py --shell "<command prefix>" --lib <library> --page <page.md>

Every ```sql block of the page is one unittest test: the block runs as it
stands in a fresh shell, except that its line `.load ./build/orvane_sqlite_ext`
loads the library given instead (the page's line is what a user at the top of
the checkout types). The ```text block that follows it must be exactly the
shell's standard output, and nothing may appear on standard error. A block
without its output block, or a page without a block, is an error.
"""
import argparse
import re
import shlex
import subprocess
import sys
import unittest

PAGE_LOAD = ".load ./build/orvane_sqlite_ext\n"
EXAMPLE = re.compile(r"^```sql\n(.*?)^```\n(?:\s*\n)*(?:^```text\n(.*?)^```\n)?", re.S | re.M)
HEADING = re.compile(r"^#+ (.*)$", re.M)


def examples(page):
    """(heading above it, SQL, expected output or None) of every sql block."""
    found = []
    for match in EXAMPLE.finditer(page):
        headings = HEADING.findall(page, 0, match.start())
        found.append((headings[-1] if headings else "", match.group(1), match.group(2)))
    return found


def example_suite(shell, lib, page):
    class DocExamples(unittest.TestCase):
        maxDiff = None

    def make_test(sql, expected):
        def test(self):
            self.assertIsNotNone(expected, "no ```text block with the output follows the block")
            self.assertIn(PAGE_LOAD, sql, "the block does not load the extension")
            script = sql.replace(PAGE_LOAD, ".load '%s'\n" % lib)
            done = subprocess.run(shell, input=script.encode("utf-8"), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(done.stderr.decode("utf-8", "replace"), "")
            self.assertEqual(done.stdout.decode("utf-8", "replace").replace("\r", ""), expected)
            self.assertEqual(done.returncode, 0)
        return test

    for number, (heading, sql, expected) in enumerate(examples(page), 1):
        name = "test_%02d_%s" % (number, re.sub(r"\W+", "_", heading).strip("_").lower())
        test = make_test(sql, expected)
        test.__doc__ = heading
        setattr(DocExamples, name, test)
    return unittest.defaultTestLoader.loadTestsFromTestCase(DocExamples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--shell", required=True, help="command prefix that starts the shell")
    parser.add_argument("--lib", required=True, help="the extension library to load")
    parser.add_argument("--page", required=True, help="the Markdown page")
    args = parser.parse_args()
    if "'" in args.lib:
        sys.exit("library path must not contain a single quote: %s" % args.lib)
    with open(args.page, encoding="utf-8") as f:
        page = f.read()
    suite = example_suite(shlex.split(args.shell), args.lib, page)
    if suite.countTestCases() == 0:
        sys.exit("%s: no ```sql block" % args.page)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
