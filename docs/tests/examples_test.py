#!/usr/bin/env python3
"""Runs every fenced code example of README.md and docs/*.md in its real host,
so a page cannot drift from the code. Each block is one test, named after its
page and line. The convention (docs/testing.md):

- ```sql: a fresh sqlite3 shell on an in-memory database, with the built
  extension loaded and -bail on; ```c: compiled against libsqlite3 and run;
  ```python: the project's Python 2.7 as a reader runs it
  (scripts/python27.sh: the real cffi backend, the built module and
  winproxy_cdef importable, Python's sqlite3 able to load extensions), with
  no proxy variable set; ```python3: the machine's Python 3 (--python3),
  whose sqlite3 loads extensions; ```bash: bash -e, its `python3` that same
  Python 3. Every block runs in a fresh directory of
  the build tree whose ./build folder stands for the build under test (each
  of its entries a link there), so a block may load
  ./build/orvane_sqlite_ext as the README does.
- Every block runs twice in that directory, as a reader may run it again, and
  must do the same both times; whatever files it makes must lie in ./build.
- A block directly after the line `<!-- setup: NAME -->` (an HTML comment,
  which a page does not show, so that a reader copies the example alone)
  runs inside docs/tests/setup/NAME.sql, .py, .c or .sh, in place of that
  file's line `-- example` (`# example`, `// example`).
- A block directly after `<!-- needs: clients -->` (or `<!-- setup: NAME;
  needs: clients -->`) uses APSW, sqlite-utils or Datasette: it runs only
  with --clients DIR, the folder they were installed into, which then comes
  first on the block's PYTHONPATH and its bin/ on PATH, and PORT names a free
  loopback port for a server the block starts and stops; the other blocks
  are skipped then.
- A block directly followed by an ```output block must print exactly that;
  any other block must print nothing. Every block must exit 0 with nothing on
  standard error.
- ```sh, ```console and ```text blocks are shown, not run (commands that set
  up the machine or build it, and prose); any other tag, or none, fails.

Usage: examples_test.py --root REPO --build BUILD_DIR --sqlite3 SHELL
       --cc C_COMPILER --sqlite-include DIR --sqlite-library LIB --python3 PYTHON3
       [--python2 PYTHON] [--preload LIBS] [--clients DIR]
       [--wine-prefix PREFIX --wine-python DIR --wine-backend DIR [--wine-arch win64]
        --module-dir DIR --pydeps DIR --sqlite3-module DIR] [unittest arguments]
Without --python2 (a build without Python 2.7) the Python blocks are skipped.
With --wine-prefix the Python blocks alone run, in the Windows Python of
--wine-python (32-bit, or 64-bit with --wine-arch win64) under Wine of its
width (scripts/wine.sh, whose server for PREFIX runs),
with cffi's Windows backend from --wine-backend, the shipped .pyd from
--module-dir, cffi's Python side from --pydeps and the _sqlite3.pyd of
--sqlite3-module; their output lines lose the CR of Windows' line ends.
"""
import argparse
import glob
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "winproxy", "tests"))
from proxy_variables import PROXY_VARIABLES  # noqa: E402  (the stand-in's list)

ARGS = None
RUN = {"sql": "--", "c": "//", "python": "#", "python3": "#", "bash": "#"}  # tags, comment marks
SHOWN = {"sh", "console", "text"}
OUTPUT = "output"
SETUP_EXTENSION = {"sql": ".sql", "c": ".c", "python": ".py", "python3": ".py", "bash": ".sh"}
FENCE = re.compile(r"^(\s*)```\s*(\S*)")
MARKER = re.compile(r"^\s*<!--\s*((?:setup|needs):.*?)\s*-->\s*$")
NEEDS = {"clients"}  # what a block may need beyond the build: APSW, sqlite-utils, Datasette


class Block:
    def __init__(self, page, line, tag, text, problem=None):
        self.page, self.line, self.tag, self.text = page, line, tag, text
        self.problem = problem  # what is wrong with the page's markup here, if anything
        self.setup = None  # the set-up NAME of a `<!-- setup: NAME -->` line just before it
        self.needs = None  # what a `<!-- needs: clients -->` there names
        self.output = None  # the text of the ```output block that follows, if any
        self.end = line  # the line after the closing fence

    def where(self):
        return "%s:%d" % (self.page, self.line)


def is_indented_code(lines, i):
    """Whether line i opens an indented code block: indented by four spaces after
    a blank line, and not inside a list item."""
    if not lines[i].startswith("    ") or not lines[i].strip() or i == 0 or lines[i - 1].strip():
        return False
    before = [line for line in lines[:i] if line.strip()]
    return not before or not re.match(r"\s|[-*+] |\d+\. ", before[-1])


def read_blocks(path, page):
    """The fenced blocks of a page, each output block attached to the block before it."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    blocks = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            if is_indented_code(lines, i):
                blocks.append(Block(page, i + 1, "", "", "an indented code block, which no test "
                                    "would run: fence it, with a language tag"))
            i += 1
            continue
        indent, tag, start = len(opening.group(1)), opening.group(2), i + 1
        i += 1
        body = []
        while i < len(lines) and not lines[i].strip().startswith("```"):
            line = lines[i]
            body.append(line[indent:] if line[:indent].strip() == "" else line.lstrip())
            i += 1
        if i == len(lines):
            blocks.append(Block(page, start, tag, "", "the fence is never closed"))
            break
        i += 1
        block = Block(page, start, tag, "\n".join(body) + "\n")
        block.end = i
        marker = MARKER.match(lines[start - 2]) if start >= 2 else None
        if marker:
            for item in marker.group(1).split(";"):
                key, _, value = (part.strip() for part in item.partition(":"))
                if key == "setup" and re.fullmatch(r"[\w-]+", value):
                    block.setup = value
                elif key == "needs" and value in NEEDS:
                    block.needs = value
                else:
                    block.problem = "a marker item '%s': expected setup: NAME or needs: %s" % (
                        item.strip(), " or ".join(sorted(NEEDS)))
        previous = blocks[-1] if blocks else None
        if tag == OUTPUT and previous and previous.tag in RUN and previous.output is None and \
                not any(line.strip() for line in lines[previous.end:start - 1]):
            previous.output = block.text
        elif tag == OUTPUT:
            blocks.append(Block(page, start, tag, "",
                                "an output block that does not directly follow an example"))
        else:
            blocks.append(block)
    return blocks


def all_blocks():
    pages = ["README.md"] + sorted(os.path.relpath(p, ARGS.root)
                                   for p in glob.glob(os.path.join(ARGS.root, "docs", "*.md")))
    return [block for page in pages for block in read_blocks(os.path.join(ARGS.root, page), page)]


def with_setup(block):
    """The block's program: the block itself, or placed into its named set-up."""
    comment = RUN[block.tag]
    first = block.text.split("\n", 1)[0].strip()
    if re.match(re.escape(comment) + r"\s*setup:", first):
        raise AssertionError("%s: a set-up named inside the block, where a reader copies it: "
                             "name it on the line before the fence, <!-- setup: NAME -->"
                             % block.where())
    if not block.setup:
        return block.text
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "setup",
                        block.setup + SETUP_EXTENSION[block.tag])
    if not os.path.isfile(path):
        raise AssertionError("%s names the set-up %s, which does not exist"
                             % (block.where(), os.path.relpath(path, ARGS.root)))
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    marker = comment + " example"
    stripped = [line.strip() for line in lines]
    if stripped.count(marker) != 1:
        raise AssertionError("%s: needs exactly one line '%s'" % (path, marker))
    at = stripped.index(marker)
    return "\n".join(lines[:at]) + "\n" + block.text + "\n".join(lines[at + 1:])


def child_environment():
    env = dict(os.environ)
    for name in PROXY_VARIABLES:
        env.pop(name, None)
    if ARGS.preload:
        # The hosts are not instrumented: the sanitizer runtimes go in first.
        env["LD_PRELOAD"] = ARGS.preload
        env["ASAN_OPTIONS"] = "detect_leaks=0"
    if ARGS.clients:
        env["PYTHONPATH"] = ARGS.clients
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        env["PORT"] = str(free_port())
    return env


def free_port():
    """A loopback TCP port that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def run(command, workdir, stdin=None, env=None):
    """The command's exit code, output and errors. It runs in a process group
    of its own, all of which a timeout ends, so that a server a block started
    and could not stop does not outlive the test."""
    child = subprocess.Popen(command, cwd=workdir, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=env or child_environment(),
                             start_new_session=True)
    try:
        out, err = child.communicate(stdin or b"", timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(child.pid, signal.SIGKILL)
        out, err = child.communicate()
        err += b"\n(ended after 120 s)"
    return child.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def run_sql(program, workdir):
    library = os.path.join(ARGS.build, "orvane_sqlite_ext")
    return run([ARGS.sqlite3, "-bail", "-cmd", ".load '%s'" % library, ":memory:"], workdir,
               stdin=program.encode("utf-8"))


def run_c(program, workdir):
    source = os.path.join(workdir, RUNNER_FILES[0])
    with open(source, "w", encoding="utf-8") as f:
        f.write(program)
    program_path = os.path.join(workdir, RUNNER_FILES[1])
    compiled = run([ARGS.cc, "-std=c11", "-Wall", "-Wextra", "-Werror", "-I", ARGS.sqlite_include,
                    source, "-o", program_path, ARGS.sqlite_library], workdir, env=dict(os.environ))
    if compiled[0] != 0:
        return compiled
    return run([program_path], workdir)


def run_python(program, workdir):
    env = child_environment()
    if not ARGS.wine_prefix:
        # The one command the pages give for their Python examples.
        env["ORVANE_BUILD_DIR"] = ARGS.build
        return run([os.path.join(ARGS.root, "scripts", "python27.sh"), "-"], workdir,
                   stdin=program.encode("utf-8"), env=env)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    # The Windows backend comes before pydeps, which holds the Linux one.
    path = [ARGS.sqlite3_module, ARGS.wine_backend, ARGS.module_dir, ARGS.pydeps,
            os.path.join(ARGS.root, "winproxy")]
    env["PYTHONPATH"] = ";".join("Z:" + os.path.abspath(p) for p in path)
    wine = os.path.join(ARGS.root, "scripts", "wine.sh")
    code, out, err = run([wine, ARGS.wine_arch, "run", ARGS.wine_prefix,
                          os.path.join(os.path.abspath(ARGS.wine_python), "python.exe"), "-"],
                         workdir, stdin=program.encode("utf-8"), env=env)
    return code, out.replace("\r\n", "\n"), err.replace("\r\n", "\n")


def run_python3(program, workdir):
    return run([ARGS.python3, "-"], workdir, stdin=program.encode("utf-8"))


def run_bash(program, workdir):
    env = child_environment()
    # The block's python3 is the Python 3 given, as are the clients' scripts'.
    env["PATH"] = os.pathsep.join(([os.path.join(ARGS.clients, "bin")] if ARGS.clients else []) +
                                  [os.path.dirname(ARGS.python3), env.get("PATH", os.defpath)])
    return run(["bash", "-e", "-c", program], workdir, env=env)


RUNNERS = {"sql": run_sql, "c": run_c, "python": run_python, "python3": run_python3,
           "bash": run_bash}
RUNNER_FILES = ["example.c", "example"]  # what run_c itself leaves in the directory


def files_below(folder):
    """Every file and folder below folder, by relative path; links not followed."""
    found = set()
    for parent, folders, files in os.walk(folder):
        found.update(os.path.relpath(os.path.join(parent, name), folder)
                     for name in folders + files)
    return found


def stand_in_build(workdir):
    """workdir/build: a folder of links to each entry of the build under test,
    so that what a block writes into ./build stays in its own directory."""
    build = os.path.join(workdir, "build")
    os.makedirs(build)
    for name in os.listdir(ARGS.build):
        os.symlink(os.path.join(ARGS.build, name), os.path.join(build, name))


class ExamplesTest(unittest.TestCase):
    maxDiff = None


def make_test(block, number):
    def test(self):
        if block.problem:
            self.fail("%s: %s" % (block.where(), block.problem))
        if block.tag not in RUN:
            self.fail("%s: a fenced block tagged '%s': tag it sql, c, python, python3 or bash to run it, "
                      "output for the output of the block before, or sh, console or text"
                      % (block.where(), block.tag))
        if block.tag == "python" and not ARGS.python2:
            self.skipTest("this build has no Python 2.7")
        if block.tag != "python" and ARGS.wine_prefix:
            self.skipTest("under Wine only the Python examples run")
        if block.needs and not ARGS.clients:
            self.skipTest("needs APSW, sqlite-utils and Datasette: docs_examples_clients runs it")
        if ARGS.clients and not block.needs:
            self.skipTest("docs_examples runs it")
        # The Linux, the clients' and the Wine runs of each width are tests
        # that may run at once: each has its own folders.
        runs = "doc_examples_" + ARGS.wine_arch if ARGS.wine_prefix else \
            "doc_examples_clients" if ARGS.clients else "doc_examples"
        workdir = os.path.join(ARGS.build, runs, "%03d" % number)
        shutil.rmtree(workdir, ignore_errors=True)
        os.makedirs(workdir)
        stand_in_build(workdir)
        before = files_below(workdir)
        program = with_setup(block)
        for run_number in (1, 2):
            code, out, err = RUNNERS[block.tag](program, workdir)
            context = "%s (%s, run %d in %s)" % (block.where(), block.tag, run_number, workdir)
            self.assertEqual((code, err), (0, ""), context)
            self.assertEqual(out, block.output or "", context + ": its output")
        made = files_below(workdir) - before - set(RUNNER_FILES)
        self.assertEqual(sorted(path for path in made if not path.startswith("build" + os.sep)),
                         [], "%s: files made outside ./build" % block.where())
    return test


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the repository")
    parser.add_argument("--build", required=True, help="the build directory under test")
    parser.add_argument("--sqlite3", required=True, help="the sqlite3 shell")
    parser.add_argument("--cc", required=True, help="C compiler for the C examples")
    parser.add_argument("--sqlite-include", required=True, help="directory of sqlite3.h")
    parser.add_argument("--sqlite-library", required=True, help="libsqlite3 to link")
    parser.add_argument("--python3", required=True,
                        help="Python 3 whose sqlite3 loads extensions, for the python3 examples")
    parser.add_argument("--python2", help="Python 2.7 for the Python examples")
    parser.add_argument("--module-dir", help="directory of the built _winproxy_native")
    parser.add_argument("--pydeps", help="directory holding cffi for Python 2.7")
    parser.add_argument("--sqlite3-module", help="directory of a _sqlite3 that loads extensions, "
                        "first on the Python blocks' path")
    parser.add_argument("--preload", help="LD_PRELOAD for the hosts (sanitizer builds)")
    parser.add_argument("--wine-prefix", help="run the Python blocks under Wine in this prefix")
    parser.add_argument("--wine-python", help="directory of the Windows Python")
    parser.add_argument("--wine-arch", choices=["win32", "win64"], default="win32",
                        help="the Windows Python's width, and Wine's")
    parser.add_argument("--wine-backend", help="directory of cffi's Windows backend")
    parser.add_argument("--clients", help="run only the blocks that need APSW, sqlite-utils and "
                        "Datasette, installed in this folder")
    ARGS, rest = parser.parse_known_args()
    ARGS.build = os.path.abspath(ARGS.build)
    if ARGS.clients:
        ARGS.clients = os.path.abspath(ARGS.clients)
    for number, block in enumerate(all_blocks()):
        if block.tag in SHOWN and not block.problem:
            continue
        name = "test_%s_line_%d_%s" % (re.sub(r"\W", "_", block.page), block.line,
                                        re.sub(r"\W", "_", block.tag) or "untagged")
        setattr(ExamplesTest, name, make_test(block, number))
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
