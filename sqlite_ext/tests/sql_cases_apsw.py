#!/usr/bin/env python3
"""Runs the SQL cases of orvane_sqlite_ext through apsw, whose wheels bundle
an SQLite of their own version, with the extension loaded into the connection:

    sql_cases_apsw.py APSW_DIR LIBRARY

A value case passes when SQL quote() of the expression gives the expected text
(what the shell prints in `.mode quote`); an error case when the statement
fails with a message that holds the expected one. Prints the SQLite version
first; exits non-zero when any case fails."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_sql_cases import ERROR_PREFIX, read_cases  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.path.insert(0, sys.argv[1])
    import apsw
    print("SQLite %s through apsw %s" % (apsw.sqlitelibversion(), apsw.apswversion()))
    db = apsw.Connection(":memory:")
    # apsw before 3.40 spells these without underscores.
    (getattr(db, "enable_load_extension", None) or db.enableloadextension)(True)
    (getattr(db, "load_extension", None) or db.loadextension)(sys.argv[2])

    class SqlCases(unittest.TestCase):
        pass

    def case_test(expr, expected):
        def test(self):
            if expected.startswith(ERROR_PREFIX):
                with self.assertRaises(apsw.Error) as raised:
                    db.execute("SELECT %s" % expr).fetchall()
                self.assertIn(expected[len(ERROR_PREFIX):], str(raised.exception), expr)
            else:
                self.assertEqual(db.execute("SELECT quote(%s)" % expr).fetchall(),
                                 [(expected,)], expr)
        return test

    cases = read_cases(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sql_cases.txt"))
    for number, expr, expected in cases:
        setattr(SqlCases, "test_line_%03d" % number, case_test(expr, expected))
    result = unittest.TextTestRunner(stream=sys.stdout).run(
        unittest.defaultTestLoader.loadTestsFromTestCase(SqlCases))
    return 0 if result.wasSuccessful() and result.testsRun == len(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
