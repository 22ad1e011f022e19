#!/usr/bin/env python3
"""Runs the SQL cases of orvane_sqlite_ext through a real sqlite3 shell.

Usage: run_sql_cases.py --shell "<command prefix>" --lib <library path as the
shell sees it> --entry <entry name, or empty for SQLite's default>
[--cases <file>]

The shell command prefix is split like a POSIX shell would (e.g. "sqlite3" or
"wine64 /path/sqlite3.exe"). Value cases run in one shell start, each preceded
by a marker line so every output line is attributed to its case; error cases
run one shell start each and pass when the message appears on standard error.
Carriage returns are stripped. Prints one line per failure and a final line
"N passed, N failed"; exits non-zero when any case failed.
"""
import argparse
import os
import shlex
import subprocess
import sys

SEPARATOR = " => "
ERROR_PREFIX = "error: "
MARKER = "#case "


def read_cases(path):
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
    return cases


def load_command(lib, entry):
    if "'" in lib:
        sys.exit("library path must not contain a single quote: %s" % lib)
    return ".load '%s'%s\n" % (lib, " " + entry if entry else "")


def run_shell(shell, script, timeout):
    done = subprocess.run(shell, input=script.encode("utf-8"), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=timeout)
    decode = lambda b: b.decode("utf-8", "replace").replace("\r", "")
    return done.returncode, decode(done.stdout), decode(done.stderr)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--shell", required=True, help="command prefix that starts the shell")
    parser.add_argument("--lib", required=True, help="extension path as the shell sees it")
    parser.add_argument("--entry", required=True, help="entry point name; empty for the default")
    parser.add_argument("--cases", default=os.path.join(here, "sql_cases.txt"))
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per shell run")
    args = parser.parse_args()

    shell = shlex.split(args.shell)
    load = load_command(args.lib, args.entry)
    cases = read_cases(args.cases)
    values = [c for c in cases if not c[2].startswith(ERROR_PREFIX)]
    errors = [c for c in cases if c[2].startswith(ERROR_PREFIX)]
    failures = []

    script = load + ".mode quote\n" + "".join(
        ".print '%s%d'\nSELECT %s;\n" % (MARKER, i, expr) for i, (_, expr, _) in enumerate(values))
    _, out, err = run_shell(shell, script, args.timeout)
    got = {}
    current = None
    for line in out.split("\n"):
        if line.startswith(MARKER):
            current = int(line[len(MARKER):])
            got[current] = []
        elif current is not None and line:
            got[current].append(line)
    for i, (number, expr, expected) in enumerate(values):
        lines = got.get(i)
        if lines != [expected]:
            failures.append("line %d: %s\n  expected %s\n  got %s (shell stderr: %r)" % (
                number, expr, expected, lines, err.strip()))

    for number, expr, expected in errors:
        message = expected[len(ERROR_PREFIX):]
        _, out, err = run_shell(shell, load + "SELECT %s;\n" % expr, args.timeout)
        if message not in err or out.strip():
            failures.append("line %d: %s\n  expected error %r\n  got stdout %r, stderr %r" % (
                number, expr, message, out.strip(), err.strip()))

    for failure in failures:
        print("FAIL " + failure)
    print("%d passed, %d failed" % (len(cases) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
