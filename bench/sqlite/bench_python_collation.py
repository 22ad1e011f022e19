#!/usr/bin/env python3
"""The DIRTRAVERSE order as a user would otherwise write it: a Python 3
sqlite3.create_collation callback, timed against the extension's collation on
the same keys in the same run (ORDER BY over all rows with the rows fetched into
Python, and CREATE INDEX, which sorts without fetching; best of 3 each). The
extension's collation is timed twice: the ratio of the two runs is the noise.
Both orders are checked against the tests' reference model first, through its
helper program (sqlite_ext_reference_sort).

Usage: bench_python_collation.py <extension library> <file of keys, one a line>
                                 <sqlite_ext_reference_sort>

The keys are ASCII, so comparing Python strings orders them as bytes do; the
zero-byte rule of the extension does not arise and is left out here.
"""
import sqlite3
import subprocess
import sys
import time


def python_dirtraverse(a, b):
    a, b = a[1:], b[1:]
    while True:
        ia, ib = a.find("/"), b.find("/")
        if ia < 0:
            if ib >= 0:
                return -1
            return (a > b) - (a < b)
        if ib < 0:
            return 1
        ca, cb = a[:ia], b[:ib]
        if ca != cb:
            return (ca > cb) - (ca < cb)
        a, b = a[ia + 1:], b[ib + 1:]


def best_of(conn, sql, runs=3, after=None):
    best, rows = None, None
    for _ in range(runs):
        start = time.perf_counter()
        rows = conn.execute(sql).fetchall()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        if after:
            conn.execute(after)
    return best, rows


def reference_order(helper, keys):
    """The keys in the order of the tests' reference model."""
    lines = "".join(k.encode("ascii").hex() + "\n" for k in keys)
    done = subprocess.run([helper], input=lines.encode("ascii"), stdout=subprocess.PIPE, check=True)
    return [bytes.fromhex(line).decode("ascii") for line in done.stdout.decode("ascii").split()]


def report(what, ours, python, ours_again):
    print("  %-28s %7.3f s vs %7.3f s Python   %5.1fx faster   (again: %.2fx, the noise)"
          % (what, ours, python, python / ours, ours_again / ours))


def main():
    library, sample, helper = sys.argv[1], sys.argv[2], sys.argv[3]
    with open(sample, encoding="ascii") as f:
        keys = [line.rstrip("\n") for line in f]
    conn = sqlite3.connect(":memory:")
    conn.enable_load_extension(True)
    conn.load_extension(library)
    conn.create_collation("PYDIRTRAVERSE", python_dirtraverse)
    conn.execute("CREATE TABLE t(k TEXT)")
    conn.executemany("INSERT INTO t VALUES (?)", ((k,) for k in keys))
    order = "SELECT k FROM t ORDER BY k COLLATE %s"
    ours, ours_rows = best_of(conn, order % "DIRTRAVERSE")
    python, python_rows = best_of(conn, order % "PYDIRTRAVERSE")
    ours_again, _ = best_of(conn, order % "DIRTRAVERSE")
    expected = [(k,) for k in reference_order(helper, keys)]
    for name, rows in (("DIRTRAVERSE", ours_rows), ("the Python collation", python_rows)):
        if rows != expected:
            sys.exit("bench_python_collation: %s differs from the reference order" % name)
    print("python collation (sample of %d of the same keys, Python %d.%d, best of 3):"
          % (len(keys), sys.version_info[0], sys.version_info[1]))
    report("ORDER BY (rows fetched)", ours, python, ours_again)
    index = "CREATE INDEX t_k ON t(k COLLATE %s)"
    ours, _ = best_of(conn, index % "DIRTRAVERSE", after="DROP INDEX t_k")
    python, _ = best_of(conn, index % "PYDIRTRAVERSE", after="DROP INDEX t_k")
    ours_again, _ = best_of(conn, index % "DIRTRAVERSE", after="DROP INDEX t_k")
    report("CREATE INDEX", ours, python, ours_again)

if __name__ == "__main__":
    main()
