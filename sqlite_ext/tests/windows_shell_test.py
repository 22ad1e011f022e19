#!/usr/bin/env python3
"""Runs a shipped Windows orvane_sqlite_ext.dll (32-bit, or 64-bit) in a Windows sqlite3.exe of
its architecture under Wine.

Usage: windows_shell_test.py --wine scripts/wine.sh --arch win32 --prefix PREFIX
       [--wine-templates TEMPLATES]
       --windows-shell sqlite3.exe --dll orvane_sqlite_ext.dll
       --linux-shell sqlite3 --linux-lib orvane_sqlite_ext.so
       --reference-sort sqlite_ext_reference_sort --tree-keys sqlite_ext_tree_keys
       --workdir DIR
       [unittest arguments, e.g. -k EntryRule]

- every way of loading the DLL answers with all four registrations;
- generated trees (tree_generator.h, run as the tree_keys helper) come out of
  ORDER BY ... COLLATE DIRTRAVERSE and out of a DIRTRAVERSE index (whole walks
  both ways, and ranges) in the order of the tests' reference model
  (reference_order.h, run as the reference_sort helper);
- the tree queries of docs/tree-queries.md (a directory's entries and its
  subtree as index ranges) give, for every directory of a generated tree, the
  answers the Linux build gives, whose tests hold them to the reference order;
- a database file whose DIRTRAVERSE indexes the Windows shell wrote passes
  PRAGMA integrity_check in the Linux shell with the Linux build loaded and
  gives the same order there, and the other way round;
- a prefix started again (wine.sh) leaves no pipe of its first program open.

Keys travel as hex both ways, so no console code page touches their bytes.
The PREFIX's wineserver is started and stopped by the caller (wine.sh).
"""
import argparse
import os
import random
import subprocess
import sys
import unittest

ARGS = None
MARKER = "#section "


class Shell:
    """One SQLite shell with the extension's build for its platform."""

    def __init__(self, command, lib, host_path):
        self.command = command
        self.lib = host_path(lib)
        self.host_path = host_path

    def run(self, script, timeout=300):
        done = subprocess.run(self.command, input=script.encode("ascii"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=timeout)
        decode = lambda b: b.decode("utf-8", "replace").replace("\r", "")
        return done.returncode, decode(done.stdout), decode(done.stderr)

    def sections(self, script, load=None, database=None):
        """Opens database (if given; opening drops what was loaded), runs
        `.load` (unless load gives another line) and script; the output lines
        of each `.print #section NAME` part by name."""
        load = ".load '%s'\n" % self.lib if load is None else load
        if database is not None:
            load = ".open '%s'\n" % self.host_path(database) + load
        code, out, err = self.run(".bail on\n.mode list\n.headers off\n" + load + script)
        if code != 0 or err:
            raise AssertionError("%s exited %d: %s" % (self.command, code, err.strip()))
        found, current = {}, None
        for line in out.split("\n"):
            if line.startswith(MARKER):
                current = line[len(MARKER):]
                found[current] = []
            elif current is not None and line:
                found[current].append(line)
        return found


def windows_path(path):
    """The Windows program sees the Linux file system as drive Z:."""
    return "Z:" + os.path.abspath(path)


def wine(command, prefix, *args):
    """The command line of wine.sh for the Windows build's architecture."""
    return [ARGS.wine, ARGS.arch, command, prefix] + list(args)


def windows_shell():
    return Shell(wine("run", ARGS.prefix, ARGS.windows_shell), ARGS.dll, windows_path)


def linux_shell():
    return Shell([ARGS.linux_shell], ARGS.linux_lib, os.path.abspath)


def section(name):
    return ".print '%s%s'\n" % (MARKER, name)


def generated_tree(shape):
    """The keys of a generated tree of tree_generator.h, in the order they
    were made, and which of them are directories, through its helper program."""
    done = subprocess.run([ARGS.tree_keys] + [str(n) for n in shape[1:]], stdout=subprocess.PIPE,
                          check=True)
    lines = [line.split() for line in done.stdout.decode("ascii").splitlines()]
    keys = [bytes.fromhex(key) for _, key in lines]
    return keys, [key for (kind, _), key in zip(lines, keys) if kind == "D"]


def reference_order(keys):
    """The keys in the order of reference_order.h, through its helper program."""
    lines = b"".join(key.hex().encode("ascii") + b"\n" for key in keys)
    done = subprocess.run([ARGS.reference_sort], input=lines, stdout=subprocess.PIPE, check=True)
    return [bytes.fromhex(line) for line in done.stdout.decode("ascii").split()]


# (name, seed, keys, max_depth, dir_share, deep_bias), the last two per mille
TREES = [
    ("wide", 1, 3000, 2, 20, 0),
    ("deep", 2, 2000, 14, 500, 700),
    ("mixed", 3, 8000, 8, 200, 300),
]


def tree_keys(shape):
    return reference_order(generated_tree(shape)[0])


def insert_rows(table, keys, seed):
    """INSERTs of the keys as texts, in an order shuffled by seed."""
    shuffled = list(keys)
    random.Random(seed).shuffle(shuffled)
    statements = []
    for start in range(0, len(shuffled), 500):
        rows = ",".join("(CAST(X'%s' AS TEXT))" % key.hex() for key in shuffled[start:start + 500])
        statements.append("INSERT INTO %s(k) VALUES %s;\n" % (table, rows))
    return "BEGIN;\n" + "".join(statements) + "COMMIT;\n"


def hex_lines(keys):
    return [key.hex().upper() for key in keys]


def index_walk_script(table, index):
    """The plan and the rows of a walk through the index, both ways."""
    query = "SELECT hex(k) FROM %s INDEXED BY %s ORDER BY k COLLATE DIRTRAVERSE" % (table, index)
    return (section(table + " plan") + "EXPLAIN QUERY PLAN " + query + ";\n" +
            section(table + " up") + query + ";\n" +
            section(table + " down") + query + " DESC;\n")


class ShellTestCase(unittest.TestCase):
    maxDiff = 2000

    def assert_index_walk(self, found, table, index, expected):
        plan = "\n".join(found[table + " plan"])
        self.assertIn(index, plan)
        self.assertNotIn("TEMP B-TREE", plan)
        self.assertEqual(found[table + " up"], hex_lines(expected))
        self.assertEqual(found[table + " down"], hex_lines(reversed(expected)))


class EntryRuleTest(ShellTestCase):
    """Each way of loading the DLL registers the collation and the three
    functions; a missing entry point registers nothing."""

    QUERY = ("SELECT quote(server_path_ns('-5:/a')), quote(server_path_rel('7:b:c')),"
             " quote(rebase_server_path('/a/b/c', '/a', '/x/y')),"
             " (SELECT group_concat(column1, ' ') FROM (SELECT column1 FROM (VALUES ('/a/x/1'),"
             " ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b'))"
             " ORDER BY column1 COLLATE DIRTRAVERSE));\n")
    ANSWER = ["-5|'b:c'|'/x/y/b/c'|/a /b /c /a/x /a/y /a/x/1 /b/z"]

    def test_entry_rules(self):
        shell = windows_shell()
        dll = shell.lib
        without_suffix = dll[:-len(".dll")].replace("/", "\\")
        loads = [
            ("SQLite's default rule", ".load '%s'\n" % dll),
            ("sqlite3_extension_init", ".load '%s' sqlite3_extension_init\n" % dll),
            ("sqlite3_orvanesqliteext_init", ".load '%s' sqlite3_orvanesqliteext_init\n" % dll),
            ("default rule, Windows path without suffix", ".load '%s'\n" % without_suffix),
        ]
        for description, load in loads:
            with self.subTest(description):
                found = shell.sections(section("answer") + self.QUERY, load=load)
                self.assertEqual(found["answer"], self.ANSWER)

    def test_missing_entry_point_registers_nothing(self):
        shell = windows_shell()
        code, out, err = shell.run(".load '%s' sqlite3_missing_init\nSELECT server_path_ns('1:a');\n"
                                   % shell.lib)
        self.assertNotEqual(code, 0)
        self.assertEqual(out, "")
        self.assertIn("no such function: server_path_ns", err)

    def test_same_sqlite_as_linux(self):
        version = "SELECT sqlite_version();\n"
        self.assertEqual(windows_shell().sections(section("v") + version)["v"],
                         linux_shell().sections(section("v") + version)["v"])


class GeneratedTreeTest(ShellTestCase):
    """Whole sorts and index walks of generated trees against the reference order."""

    def test_sort_and_index_walk(self):
        for shape in TREES:
            with self.subTest(shape[0]):
                expected = tree_keys(shape)
                rng = random.Random(shape[1])
                pivots = rng.sample(range(len(expected)), 20) + [0, len(expected) - 1]
                ranges = "".join(
                    section("above %d" % i) +
                    "SELECT hex(k) FROM paths WHERE k COLLATE DIRTRAVERSE > CAST(X'%s' AS TEXT)"
                    " ORDER BY k COLLATE DIRTRAVERSE LIMIT 50;\n" % expected[i].hex() +
                    section("below %d" % i) +
                    "SELECT hex(k) FROM paths WHERE k COLLATE DIRTRAVERSE < CAST(X'%s' AS TEXT)"
                    " ORDER BY k COLLATE DIRTRAVERSE DESC LIMIT 50;\n" % expected[i].hex()
                    for i in pivots)
                script = ("CREATE TABLE paths(k TEXT);\n" + insert_rows("paths", expected, shape[1]) +
                          section("sorted") +
                          "SELECT hex(k) FROM paths ORDER BY k COLLATE DIRTRAVERSE;\n" +
                          "CREATE INDEX paths_dir ON paths(k COLLATE DIRTRAVERSE);\n" +
                          index_walk_script("paths", "paths_dir") + ranges)
                found = windows_shell().sections(script)
                self.assertEqual(len(found["sorted"]), len(expected))
                self.assertEqual(found["sorted"], hex_lines(expected))
                self.assert_index_walk(found, "paths", "paths_dir", expected)
                for i in pivots:
                    self.assertEqual(found["above %d" % i], hex_lines(expected[i + 1:i + 51]))
                    self.assertEqual(found["below %d" % i],
                                     hex_lines(reversed(expected[max(0, i - 50):i])))


def entry_names(keys):
    """The names of the entries of every directory of a tree, the root's under b""."""
    names = {}
    for key in keys:
        parent, _, name = key.rpartition(b"/")
        names.setdefault(parent, set()).add(name)
    return names


class TreeQueryTest(ShellTestCase):
    """The listing and subtree ranges of docs/tree-queries.md, for every
    directory of one tree, against the Linux build's answers."""

    SHAPE = TREES[1]
    LISTING = ("SELECT hex(k) FROM tree WHERE k >= %s || '/' AND k < %s || '//'"
               " ORDER BY k;\n")
    SUBTREE = ("SELECT hex(k) FROM tree WHERE k >= %s || '/' AND k < %s || char(1) || '/'"
               " ORDER BY k;\n")

    def test_every_directory(self):
        keys, dirs = generated_tree(self.SHAPE)
        names = entry_names(keys)
        script = ("CREATE TABLE tree(k TEXT NOT NULL COLLATE DIRTRAVERSE);\n"
                  "CREATE UNIQUE INDEX tree_k ON tree(k);\n" +
                  insert_rows("tree", keys, 3) +
                  section("plan") + "EXPLAIN QUERY PLAN " + self.LISTING % ("'/a'", "'/a'") +
                  section("root") + "SELECT hex(k) FROM tree WHERE k < '//' ORDER BY k;\n")
        for i, path in enumerate(dirs):
            d = "CAST(X'%s' AS TEXT)" % path.hex()
            script += (section("list %d" % i) + self.LISTING % (d, d) +
                       section("subtree %d" % i) + self.SUBTREE % (d, d))
        found = windows_shell().sections(script)
        self.assertIn("SEARCH tree USING COVERING INDEX tree_k (k>? AND k<?)",
                      "\n".join(found["plan"]))
        self.assertEqual(sorted(found["root"]), sorted(hex_lines(b"/" + n for n in names[b""])))
        for i, path in enumerate(dirs):
            self.assertEqual(sorted(found["list %d" % i]),
                             sorted(hex_lines(path + b"/" + n for n in names.get(path, ()))), path)
        self.assertEqual(found, linux_shell().sections(script))


class DatabaseFileTest(ShellTestCase):
    """DIRTRAVERSE indexes on disk are the same on 32-bit Windows and Linux."""

    SHAPE = TREES[2]

    def write_database(self, shell, path):
        """One index kept up to date row by row, one built over a full table."""
        expected = tree_keys(self.SHAPE)
        if os.path.exists(path):
            os.remove(path)
        shell.sections(
            "CREATE TABLE paths(k TEXT);\n"
            "CREATE INDEX paths_dir ON paths(k COLLATE DIRTRAVERSE);\n" +
            insert_rows("paths", expected, 1) +
            "CREATE TABLE paths_bulk(k TEXT);\n" + insert_rows("paths_bulk", expected, 2) +
            "CREATE INDEX paths_bulk_dir ON paths_bulk(k COLLATE DIRTRAVERSE);\n", database=path)
        return expected

    def assert_database(self, shell, path, expected):
        found = shell.sections(
            section("integrity") + "PRAGMA integrity_check;\n" +
            index_walk_script("paths", "paths_dir") +
            index_walk_script("paths_bulk", "paths_bulk_dir"), database=path)
        self.assertEqual(found["integrity"], ["ok"])
        self.assert_index_walk(found, "paths", "paths_dir", expected)
        self.assert_index_walk(found, "paths_bulk", "paths_bulk_dir", expected)

    def check_round(self, writer, reader, name):
        path = os.path.join(ARGS.workdir, name)
        expected = self.write_database(writer, path)
        for shell in (writer, reader):
            self.assert_database(shell, path, expected)

    def test_written_on_windows_opens_on_linux(self):
        self.check_round(windows_shell(), linux_shell(), "written_on_windows.db")

    def test_written_on_linux_opens_on_windows(self):
        self.check_round(linux_shell(), windows_shell(), "written_on_linux.db")


def reaches_end(fd):
    """Whether a pipe reads to its end without waiting (no writer left)."""
    os.set_blocking(fd, False)
    try:
        while os.read(fd, 65536):
            pass
        return True
    except BlockingIOError:
        return False


class PrefixRestartTest(unittest.TestCase):
    """A prefix started again keeps no pipe of its first program open: the
    prefix's own processes start with the server and outlive that program,
    and a reader of its output would wait for them until the server stops.
    Runs its own prefix, since it stops and starts the server."""

    def test_output_ends_with_the_first_program_after_a_restart(self):
        prefix = os.path.join(ARGS.workdir, "prefix")
        templates = [ARGS.wine_templates] if ARGS.wine_templates else []
        server = lambda command: subprocess.run(
            wine(command, prefix, *(templates if command == "start" else [])),
            stdin=subprocess.DEVNULL, check=True, timeout=600)
        try:
            for _ in range(2):
                server("start")
                server("stop")
            server("start")
            program = subprocess.Popen(wine("run", prefix, ARGS.windows_shell),
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            program.stdin.write(b"SELECT 1;\n")
            program.stdin.close()
            self.assertEqual(program.wait(timeout=300), 0)
            # The program is gone: every pipe whose last writer it was reads
            # to its end at once.
            for name, stream in (("output", program.stdout), ("error", program.stderr)):
                with self.subTest(name), stream:
                    self.assertTrue(reaches_end(stream.fileno()),
                                    "a process of the prefix holds the pipe open")
        finally:
            server("stop")


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wine", required=True, help="scripts/wine.sh")
    parser.add_argument("--arch", required=True, choices=["win32", "win64"],
                        help="the Windows build's architecture")
    parser.add_argument("--prefix", required=True, help="Wine prefix with its server started")
    parser.add_argument("--wine-templates",
                        help="the folder of the prefixes' shared files, for a prefix the test makes")
    parser.add_argument("--windows-shell", required=True, help="Windows sqlite3.exe of that architecture")
    parser.add_argument("--dll", required=True, help="the Windows orvane_sqlite_ext.dll of that architecture")
    parser.add_argument("--linux-shell", required=True, help="the Linux sqlite3 shell")
    parser.add_argument("--linux-lib", required=True, help="the Linux orvane_sqlite_ext.so")
    parser.add_argument("--reference-sort", required=True,
                        help="sqlite_ext_reference_sort, the reference order as a program")
    parser.add_argument("--tree-keys", required=True,
                        help="sqlite_ext_tree_keys, the tests' tree generator as a program")
    parser.add_argument("--workdir", required=True, help="directory for database files")
    ARGS, rest = parser.parse_known_args()
    os.makedirs(ARGS.workdir, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
