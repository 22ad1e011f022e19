#!/usr/bin/env python3
"""The DIRTRAVERSE order as a user would otherwise write it: a Python 3
sqlite3.create_collation callback, timed against the extension's collation on
the same keys in the same run (ORDER BY over all rows with the rows fetched into
Python, and CREATE INDEX, which sorts without fetching; best of 3 each).

Usage: bench_python_collation.py <extension library> <file of keys, one a line>

The keys are ASCII, so comparing Python strings orders them as bytes do; the
zero-byte rule of the extension does not arise and is left out here.
"""
import sqlite3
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


def report(what, ours, python):
    print("  %-28s %7.3f s vs %7.3f s Python   %5.1fx faster (target >= 20x)"
          % (what, ours, python, python / ours))


def main():
    library, sample = sys.argv[1], sys.argv[2]
    with open(sample, encoding="ascii") as f:
        keys = [line.rstrip("\n") for line in f]
    conn = sqlite3.connect(":memory:")
    conn.enable_load_extension(True)
    conn.load_extension(library)
    conn.create_collation("PYDIRTRAVERSE", python_dirtraverse)
    conn.execute("CREATE TABLE t(k TEXT)")
    conn.executemany("INSERT INTO t VALUES (?)", ((k,) for k in keys))
    ours, ours_rows = best_of(conn, "SELECT k FROM t ORDER BY k COLLATE DIRTRAVERSE")
    python, python_rows = best_of(conn, "SELECT k FROM t ORDER BY k COLLATE PYDIRTRAVERSE")
    if ours_rows != python_rows:
        sys.exit("bench_python_collation: the two orders differ")
    print("python collation (sample of %d of the same keys, Python %d.%d, best of 3):"
          % (len(keys), sys.version_info[0], sys.version_info[1]))
    report("ORDER BY (rows fetched)", ours, python)
    index = "CREATE INDEX t_k ON t(k COLLATE %s)"
    ours, _ = best_of(conn, index % "DIRTRAVERSE", after="DROP INDEX t_k")
    python, _ = best_of(conn, index % "PYDIRTRAVERSE", after="DROP INDEX t_k")
    report("CREATE INDEX", ours, python)

if __name__ == "__main__":
    main()
