#!/usr/bin/env python3
"""The Wine prefixes that scripts/wine.sh makes from a templates folder, in
32-bit Wine, with the build's own templates:

- two prefixes started at once each run a program under a server of their
  own; every file of theirs with a namesake among Wine's Windows files is a
  link to it, not a copy; a registry value written in one is found in
  neither the other nor the template, and stays in its own prefix across a
  restart;
- a prefix that another Wine made, and one holding its own copy of a Wine
  file, are made again from the template when started, not kept; none has
  Wine's own update of a prefix turned on, which would write through the
  links;
- nothing here writes into Wine's installation (checked after each test).

    wine_prefix_test.py WINE_SH TEMPLATES WORKDIR"""
import filecmp
import glob
import os
import shutil
import subprocess
import sys
import threading
import unittest

WINE_SH = TEMPLATES = WORKDIR = None
WINE_FILES = glob.glob("/usr/lib/*/wine/*-windows")
WINE_INF = "/usr/share/wine/wine.inf"
KEY = r"HKCU\Software\OrvanePrefixTest"


def wine(command, prefix, *args):
    return subprocess.run([WINE_SH, "win32", command, prefix] + list(args),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)


def start(prefix):
    done = wine("start", prefix, TEMPLATES)
    if done.returncode != 0:
        raise AssertionError("starting %s failed: %s" % (prefix, done.stderr))


def copies_of_wine_files(prefix):
    """The regular files of prefix identical to the Wine file of their name."""
    found = []
    for folder, _, names in os.walk(os.path.join(prefix, "drive_c")):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            for wine_dir in WINE_FILES:
                installed = os.path.join(wine_dir, name)
                if os.path.isfile(installed) and filecmp.cmp(path, installed, shallow=False):
                    found.append(os.path.relpath(path, prefix))
                    break
    return found


def kernel32(prefix):
    return os.path.join(prefix, "drive_c", "windows", "system32", "kernel32.dll")


def wine_installation():
    """Size and modification time of each file of Wine's Windows files."""
    found = {}
    for wine_dir in WINE_FILES:
        for name in os.listdir(wine_dir):
            path = os.path.join(wine_dir, name)
            info = os.lstat(path)
            found[path] = (info.st_size, info.st_mtime_ns)
    return found


class Prefixes(unittest.TestCase):
    def setUp(self):
        self.prefixes = []
        self.installation = wine_installation()

    def prefix(self, name):
        path = os.path.join(WORKDIR, name)
        self.prefixes.append(path)
        return path

    def tearDown(self):
        for prefix in self.prefixes:
            wine("stop", prefix)
            shutil.rmtree(prefix, ignore_errors=True)
        after = wine_installation()
        changed = sorted(path for path in set(after) | set(self.installation)
                         if after.get(path) != self.installation.get(path))
        self.assertEqual(changed, [], "files of Wine's installation were written")

    def test_copies_link_wine_files_and_keep_their_own_registry(self):
        first, second = self.prefix("first"), self.prefix("second")
        failures = []

        def start_noting(prefix):
            try:
                start(prefix)
            except AssertionError as error:
                failures.append(str(error))
        threads = [threading.Thread(target=start_noting, args=(p,)) for p in (first, second)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])
        for prefix in (first, second):
            with self.subTest(prefix=prefix):
                self.assertTrue(os.readlink(kernel32(prefix)).startswith(tuple(WINE_FILES)))
                self.assertEqual(copies_of_wine_files(prefix), [])

        added = wine("run", first, "reg", "add", KEY, "/v", "value", "/d", "one", "/f")
        self.assertEqual(added.returncode, 0, added.stderr)
        self.assertEqual(wine("run", first, "reg", "query", KEY).returncode, 0)
        self.assertEqual(wine("run", second, "reg", "query", KEY).returncode, 1)
        wine("stop", first)
        with open(os.path.join(first, "user.reg"), encoding="latin-1") as f:
            self.assertIn("OrvanePrefixTest", f.read())
        with open(os.path.join(TEMPLATES, "win32", "user.reg"), encoding="latin-1") as f:
            self.assertNotIn("OrvanePrefixTest", f.read())
        start(first)
        self.assertEqual(wine("run", first, "reg", "query", KEY).returncode, 0)

    def test_outdated_prefixes_are_made_again(self):
        def other_wine(prefix):
            with open(os.path.join(prefix, ".made-by-wine"), "w") as f:
                f.write("1\n")

        def own_copy(prefix):
            shutil.copyfile(os.path.realpath(kernel32(prefix)), kernel32(prefix) + ".copy")
            os.replace(kernel32(prefix) + ".copy", kernel32(prefix))

        for name, outdate in (("made by another Wine", other_wine),
                              ("holding its own copy of a Wine file", own_copy)):
            with self.subTest(name):
                prefix = self.prefix(name.replace(" ", "-"))
                start(prefix)
                marker = os.path.join(prefix, "drive_c", "marker")
                open(marker, "w").close()
                wine("stop", prefix)
                outdate(prefix)
                start(prefix)
                self.assertFalse(os.path.exists(marker), "the prefix was kept")
                self.assertTrue(os.path.islink(kernel32(prefix)))
                with open(os.path.join(prefix, ".made-by-wine")) as f:
                    self.assertEqual(f.read().strip(), str(int(os.stat(WINE_INF).st_mtime)))
                with open(os.path.join(prefix, ".update-timestamp")) as f:
                    self.assertEqual(f.read().strip(), "disable")
                self.assertEqual(wine("run", prefix, "cmd", "/c", "exit", "3").returncode, 3)


def main():
    global WINE_SH, TEMPLATES, WORKDIR
    WINE_SH, TEMPLATES, WORKDIR = sys.argv[1:4]
    # A run cut short may have left servers up in the prefixes it made.
    for ready in glob.glob(os.path.join(WORKDIR, "*", ".ready")):
        wine("stop", os.path.dirname(ready))
    shutil.rmtree(WORKDIR, ignore_errors=True)
    os.makedirs(WORKDIR)
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)


if __name__ == "__main__":
    main()
