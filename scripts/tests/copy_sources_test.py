#!/usr/bin/env python3
"""scripts/copy_sources.sh on a small checkout made for the test: the copy
holds exactly the tracked files as they stand, whatever else lies in the
working tree (build trees by any name, untracked and ignored files).

    copy_sources_test.py WORKDIR"""
import os
import shutil
import subprocess
import sys
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "copy_sources.sh")
WORKDIR = None


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def tree(root):
    """Every file below root, by relative path, with its text."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path) as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


class CopySources(unittest.TestCase):
    def test_the_copy_holds_the_tracked_files_as_they_stand(self):
        checkout = os.path.join(WORKDIR, "a checkout")
        copy = os.path.join(WORKDIR, "copy")
        shutil.rmtree(WORKDIR, ignore_errors=True)
        tracked = {".gitignore": "/build*/\n", "README.md": "committed\n",
                   "src/a.c": "int a;\n", "docs/with space.md": "spaced\n",
                   "gone.txt": "deleted from the working tree, still tracked\n"}
        for name, text in tracked.items():
            write(os.path.join(checkout, name), text)
        git = ["git", "-C", checkout, "-c", "user.name=t", "-c", "user.email=t@t"]
        subprocess.run(git[:3] + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "fixture"], check=True)
        # What a working tree gathers: an edit, a deletion, build trees under
        # an ignored name and under other names, untracked files.
        write(os.path.join(checkout, "README.md"), "edited, not committed\n")
        os.remove(os.path.join(checkout, "gone.txt"))
        write(os.path.join(checkout, "build", "CMakeCache.txt"), "ignored build tree\n")
        write(os.path.join(checkout, "b 4", "CMakeCache.txt"), "a build tree by another name\n")
        write(os.path.join(checkout, "out", "big.o"), "another\n")
        write(os.path.join(checkout, "paths.db"), "an example's file\n")
        write(os.path.join(checkout, "src", "new.c"), "never added\n")

        done = subprocess.run([SCRIPT, checkout, copy], stderr=subprocess.PIPE, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        expected = dict(tracked, **{"README.md": "edited, not committed\n"})
        del expected["gone.txt"]
        self.assertEqual(tree(copy), expected)


if __name__ == "__main__":
    WORKDIR = sys.argv.pop(1)
    unittest.main()
