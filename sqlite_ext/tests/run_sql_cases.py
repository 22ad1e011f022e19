#!/usr/bin/env python3
"""Runs the SQL cases of orvane_sqlite_ext through a real sqlite3 shell.

Usage: run_sql_cases.py --shell "<command prefix>" --lib <library path as the
shell sees it> --entry <entry name, or empty for SQLite's default>
[--cases <file>] [--timeout <seconds per shell run>]

Each case of the file is one unittest test. The shell command prefix is split
like a POSIX shell would (e.g. "sqlite3" or "wine64 /path/sqlite3.exe"). Value
cases run in one shell start, each preceded by a marker line so every output
line is attributed to its case; error cases run one shell start each and pass
when the message appears on standard error and nothing on standard output.
Carriage returns are stripped. After unittest's report, prints a final line
"N passed, N failed"; exits non-zero when any case failed.
"""
import argparse
import os
import shlex
import subprocess
import sys
import unittest

SEPARATOR = " => "
ERROR_PREFIX = "error: "
MARKER = "#case "


def read_cases(path):
    """(line number, expression, expected) of every case in the file."""
    cases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            expr, sep, expected = line.rpartition(SEPARATOR)
            if not sep:
                sys.exit("%s:%d: no '%s' in case" % (path, number, SEPARATOR.strip()))
            cases.append((number, expr, expected))
    if not cases:
        sys.exit("%s: no case" % path)
    return cases


def load_command(lib, entry):
    if "'" in lib:
        sys.exit("library path must not contain a single quote: %s" % lib)
    return ".load '%s'%s\n" % (lib, " " + entry if entry else "")


class Shell(object):
    """The shell command, the load command and the time a run may take."""

    def __init__(self, args):
        self.command = shlex.split(args.shell)
        self.load = load_command(args.lib, args.entry)
        self.timeout = args.timeout

    def run(self, script):
        """Exit status, standard output and standard error of one shell run."""
        done = subprocess.run(self.command, input=(self.load + script).encode("utf-8"),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=self.timeout)
        decode = lambda b: b.decode("utf-8", "replace").replace("\r", "")
        return done.returncode, decode(done.stdout), decode(done.stderr)

    def values(self, expressions):
        """The output lines of each expression, from one shell run, and its stderr."""
        script = ".mode quote\n" + "".join(
            ".print '%s%d'\nSELECT %s;\n" % (MARKER, i, expr) for i, expr in enumerate(expressions))
        _, out, err = self.run(script)
        lines = {}
        current = None
        for line in out.split("\n"):
            if line.startswith(MARKER):
                current = int(line[len(MARKER):])
                lines[current] = []
            elif current is not None and line:
                lines[current].append(line)
        return [lines.get(i) for i in range(len(expressions))], err.strip()


def case_suite(shell, cases, cases_name):
    """A TestCase class with one test per case; value cases share one shell run."""
    values = [c for c in cases if not c[2].startswith(ERROR_PREFIX)]

    class SqlCases(unittest.TestCase):
        maxDiff = None

        @classmethod
        def setUpClass(cls):
            cls.value_lines, cls.value_stderr = shell.values([expr for _, expr, _ in values])

    def value_test(index, expr, expected):
        def test(self):
            self.assertEqual(self.value_lines[index], [expected],
                             "%s (shell stderr: %r)" % (expr, self.value_stderr))
        return test

    def error_test(expr, message):
        def test(self):
            _, out, err = shell.run("SELECT %s;\n" % expr)
            self.assertIn(message, err, expr)
            self.assertEqual(out.strip(), "", expr)
        return test

    for number, expr, expected in cases:
        name = "test_%s_line_%03d" % (cases_name, number)
        if expected.startswith(ERROR_PREFIX):
            test = error_test(expr, expected[len(ERROR_PREFIX):])
        else:
            test = value_test(values.index((number, expr, expected)), expr, expected)
        test.__doc__ = expr
        setattr(SqlCases, name, test)
    return unittest.defaultTestLoader.loadTestsFromTestCase(SqlCases)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--shell", required=True, help="command prefix that starts the shell")
    parser.add_argument("--lib", required=True, help="extension path as the shell sees it")
    parser.add_argument("--entry", required=True, help="entry point name; empty for the default")
    parser.add_argument("--cases", default=os.path.join(here, "sql_cases.txt"))
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per shell run")
    args = parser.parse_args()

    cases = read_cases(args.cases)
    cases_name = os.path.splitext(os.path.basename(args.cases))[0]
    suite = case_suite(Shell(args), cases, cases_name)
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=1).run(suite)
    failed = len(result.failures) + len(result.errors)
    print("%d passed, %d failed" % (result.testsRun - failed, failed))
    return 0 if result.wasSuccessful() and result.testsRun == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
