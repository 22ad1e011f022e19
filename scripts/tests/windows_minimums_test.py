#!/usr/bin/env python3
"""check_windows_files.sh's check of the Windows each shipped file needs, made
to fail: on the real installed files, with scripts/windows_minimums.txt and
docs/windows.md changed one way at a time (copies in the test's folder), it
must exit 1 naming what is wrong; with both as committed, pass.

Usage: windows_minimums_test.py REPO WIN32_INSTALL_DIR WIN64_INSTALL_DIR WORKDIR"""
import os
import re
import subprocess
import sys
import unittest

REPO, WIN32, WIN64, WORKDIR = sys.argv[1:5]
MINIMUMS = os.path.join(REPO, "scripts", "windows_minimums.txt")
PAGE = os.path.join(REPO, "docs", "windows.md")
MODULE = "`win32/_winproxy_native.pyd`"

# name, architecture, (pattern, replacement) on the table, on the page, the message expected.
CASES = [
    ("an import the table does not list", "win32",
     (r"(?m)^xp msvcrt\.dll _aligned_free _aligned_malloc$", "xp msvcrt.dll _aligned_free"), None,
     "imports msvcrt.dll _aligned_malloc, which %s does not list" % "{minimums}"),
    ("a page stating less than the imports need", "win32",
     None, (r"\| %s \| [^|]+ \|" % re.escape(MODULE), "| %s | Windows 2000 |" % MODULE),
     "states that %s needs 'Windows 2000'; its imports need 'Windows XP or Server 2003'" % MODULE),
    ("a page stating more than the imports need", "win32",
     None, (r"\| %s \| [^|]+ \|" % re.escape(MODULE), "| %s | Windows Vista |" % MODULE),
     "states that %s needs 'Windows Vista'" % MODULE),
    ("a file the page has no row for", "win64",
     None, (r"(?m)^\| `win64/orvane_sqlite_ext\.dll` \|.*\n", ""),
     "states that `win64/orvane_sqlite_ext.dll` needs 'nothing'; its imports need "
     "'Windows XP x64 or Server 2003 SP1 x64'"),
    ("a table line of a version it does not rank", "win64",
     (r"(?m)^2000 kernel32\.dll CloseHandle", "2001 kernel32.dll CloseHandle"), None,
     "{minimums} ranks no version 2001"),
]


def check(arch, minimums, page):
    env = dict(os.environ, ORVANE_WINDOWS_MINIMUMS=minimums, ORVANE_WINDOWS_PAGE=page)
    done = subprocess.run([os.path.join(REPO, "scripts", "check_windows_files.sh"), arch,
                           WIN32 if arch == "win32" else WIN64],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return done.returncode, done.stderr


def changed(source, change, name):
    with open(source, encoding="utf-8") as f:
        text = f.read()
    if change:
        text, count = re.subn(change[0], change[1], text)
        assert count == 1, "%s: %r matches %d times in %s" % (name, change[0], count, source)
    path = os.path.join(WORKDIR, os.path.basename(source))
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


class WindowsMinimums(unittest.TestCase):
    def test_the_committed_table_and_page_pass(self):
        for arch in ("win32", "win64"):
            with self.subTest(arch):
                self.assertEqual(check(arch, MINIMUMS, PAGE), (0, ""))

    def test_each_fault_fails_naming_it(self):
        os.makedirs(WORKDIR, exist_ok=True)
        for name, arch, table_change, page_change, message in CASES:
            with self.subTest(name):
                minimums = changed(MINIMUMS, table_change, name)
                page = changed(PAGE, page_change, name)
                code, err = check(arch, minimums, page)
                self.assertEqual(code, 1, err)
                self.assertIn(message.format(minimums=minimums), err)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:])
