"""Checks a release as its users would read it:

    check_release.py DIST_DIR SCRATCH_DIR --version V --source-dir DIR \\
        --win32 DIR --win64 DIR --linux-x86_64 DIR

- DIST_DIR holds the three archives, the three wheels and SHA256SUMS, and
  `sha256sum -c SHA256SUMS` passes there;
- each archive holds one folder orvane-V-PLATFORM/ with exactly its files,
  LICENSE, README.txt and SHA256SUMS, in name order, dated at the last commit,
  mode 0644, owned by nobody; unpacked (into SCRATCH_DIR/PLATFORM) nothing
  lands beside that folder, `sha256sum -c SHA256SUMS` passes in it, the files are
  the installed builds' bytes, LICENSE is the project's and README.txt names
  the version; the Linux README's `.load` line works in the real sqlite3 shell;
- each wheel holds the module, winproxy_cdef.py and its dist-info, whose
  METADATA (the README's section on the module as its description, with no
  link that is not absolute), WHEEL
  and RECORD (every hash and size) say what pip needs, its entries dated and
  moded as the archives'."""
import argparse
import base64
import calendar
import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile

ARGS = None
sys.dont_write_bytecode = True  # nothing of a test lands in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_release import source_date_epoch  # noqa: E402  (the release's one date)
from build_wheel import description  # noqa: E402

# archive suffix -> the files it ships, each from its platform's install dir
ARCHIVES = {
    "win32.zip": ["_winproxy_native.pyd", "orvane_sqlite_ext.dll", "winproxy_cdef.py"],
    "win64.zip": ["_winproxy_native.pyd", "orvane_sqlite_ext.dll", "winproxy_cdef.py"],
    "linux-x86_64.tar.gz": ["_winproxy_native.so", "orvane_sqlite_ext.so", "winproxy_cdef.py"],
}
# wheel tag -> the module it holds, and the install dir it comes from
WHEELS = {
    "cp27-cp27m-win32": ("_winproxy_native.pyd", "win32"),
    "cp27-cp27m-win_amd64": ("_winproxy_native.pyd", "win64"),
    "cp27-cp27mu-linux_x86_64": ("_winproxy_native.so", "linux-x86_64"),
}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def install_dir(platform):
    return getattr(ARGS, platform.replace("-", "_"))


def archive_name(suffix):
    return "orvane-%s-%s" % (ARGS.version, suffix)


def folder_name(suffix):
    """The one folder an archive unpacks into."""
    return archive_name(suffix.split(".")[0])


def wheel_name(tag):
    return "winproxy_native-%s-%s.whl" % (ARGS.version, tag)


def members(path):
    """(name, mtime, mode, owner ids, bytes) of each entry, in archive order."""
    if path.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            return [(m.name, m.mtime, m.mode, (m.uid, m.gid), archive.extractfile(m).read())
                    for m in archive.getmembers()]
    with zipfile.ZipFile(path) as archive:
        return [(i.filename, calendar.timegm(i.date_time + (0, 0, 0)),
                 (i.external_attr >> 16) & 0o7777, (0, 0), archive.read(i))
                for i in archive.infolist()]


class Dist(unittest.TestCase):
    def test_holds_the_release_and_its_sums(self):
        expected = sorted([archive_name(s) for s in ARCHIVES] + [wheel_name(t) for t in WHEELS]
                          + ["SHA256SUMS"])
        self.assertEqual(sorted(os.listdir(ARGS.dist)), expected)
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=ARGS.dist,
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual(len(check.stdout.splitlines()), len(ARCHIVES) + len(WHEELS), check.stdout)


class Archives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """Unpacks each archive into SCRATCH_DIR/PLATFORM."""
        for suffix in ARCHIVES:
            unpacked = os.path.join(ARGS.scratch, suffix.split(".")[0])
            shutil.rmtree(unpacked, ignore_errors=True)
            os.makedirs(unpacked)
            subprocess.run(["cmake", "-E", "tar", "xf", os.path.join(ARGS.dist, archive_name(suffix))],
                           cwd=unpacked, check=True)

    def test_each_archive(self):
        epoch = source_date_epoch(ARGS.source_dir)
        for suffix, files in ARCHIVES.items():
            with self.subTest(archive=suffix):
                platform = suffix.split(".")[0]
                entries = members(os.path.join(ARGS.dist, archive_name(suffix)))
                folder = folder_name(suffix)
                self.assertEqual([e[0] for e in entries],
                                 [folder + "/" + name for name in
                                  ["LICENSE", "README.txt", "SHA256SUMS"] + files])
                for name, mtime, mode, owner, _ in entries:
                    # zip times have two-second steps
                    self.assertLessEqual(abs(mtime - epoch), 1, name)
                    self.assertEqual((mode, owner), (0o644, (0, 0)), name)

                self.assertEqual(os.listdir(os.path.join(ARGS.scratch, platform)), [folder])
                unpacked = os.path.join(ARGS.scratch, platform, folder)
                check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=unpacked,
                                       capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                self.assertEqual(len(check.stdout.splitlines()), len(files) + 2, check.stdout)
                for name in files:
                    self.assertEqual(read(os.path.join(unpacked, name)),
                                     read(os.path.join(install_dir(platform), name)), name)
                self.assertEqual(read(os.path.join(unpacked, "LICENSE")),
                                 read(os.path.join(ARGS.source_dir, "LICENSE")))
                readme = read(os.path.join(unpacked, "README.txt")).decode("utf-8")
                self.assertTrue(readme.startswith("orvane %s for " % ARGS.version), readme[:60])
                self.assertIn("MIT license", readme.splitlines()[0])
                for name in files:
                    self.assertIn(name, readme)

    def test_linux_readme_load_line(self):
        unpacked = os.path.join(ARGS.scratch, "linux-x86_64", folder_name("linux-x86_64.tar.gz"))
        readme = read(os.path.join(unpacked, "README.txt")).decode("utf-8")
        load = [line.split("sqlite3 shell:")[1].strip() for line in readme.splitlines()
                if "sqlite3 shell:" in line]
        self.assertEqual(load, [".load ./orvane_sqlite_ext"])
        shell = subprocess.run(["sqlite3", ":memory:"], cwd=unpacked, capture_output=True, text=True,
                               input=load[0] + "\nSELECT server_path_ns('12:/a'), "
                               "rebase_server_path('1:/a/b', '1:/a', '2:/z');\n")
        self.assertEqual((shell.stdout, shell.stderr), ("12|2:/z/b\n", ""))


def record_digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


class Wheels(unittest.TestCase):
    def test_each_wheel(self):
        epoch = source_date_epoch(ARGS.source_dir)
        dist_info = "winproxy_native-%s.dist-info/" % ARGS.version
        for tag, (module, platform) in WHEELS.items():
            with self.subTest(wheel=tag):
                path = os.path.join(ARGS.dist, wheel_name(tag))
                for name, mtime, mode, _, _ in members(path):
                    self.assertLessEqual(abs(mtime - epoch), 1, name)
                    self.assertEqual(mode, 0o644, name)
                with zipfile.ZipFile(path) as wheel:
                    names = wheel.namelist()
                    self.assertEqual(names, sorted([module, "winproxy_cdef.py"]) + [
                        dist_info + n for n in ["LICENSE", "METADATA", "WHEEL", "RECORD"]])
                    content = {name: wheel.read(name) for name in names}
                self.assertEqual(content[module],
                                 read(os.path.join(install_dir(platform), module)))
                self.assertEqual(content["winproxy_cdef.py"],
                                 read(os.path.join(ARGS.source_dir, "winproxy", "winproxy_cdef.py")))
                self.assertEqual(content["winproxy_cdef.py"],
                                 read(os.path.join(install_dir(platform), "winproxy_cdef.py")))
                self.assertEqual(content[dist_info + "LICENSE"],
                                 read(os.path.join(ARGS.source_dir, "LICENSE")))
                metadata = content[dist_info + "METADATA"].decode("utf-8").splitlines()
                for line in ["Metadata-Version: 2.1", "Name: winproxy_native",
                             "Version: " + ARGS.version, "License: MIT",
                             "Requires-Dist: cffi==1.15.*",
                             "Description-Content-Type: text/markdown"]:
                    self.assertIn(line, metadata)
                readme = read(os.path.join(ARGS.source_dir, "README.md")).decode("utf-8")
                body = metadata[metadata.index("") + 1:]
                self.assertEqual(body, description(readme).splitlines())
                self.assertEqual(body[0], "## `_winproxy_native`")
                # Outside the repository a relative link leads nowhere.
                self.assertNotRegex("\n".join(body), r"\]\((?![a-z][a-z0-9+.-]*://)")
                self.assertEqual(content[dist_info + "WHEEL"].decode("utf-8").splitlines(), [
                    "Wheel-Version: 1.0", "Generator: orvane build_wheel.py",
                    "Root-Is-Purelib: false", "Tag: " + tag])
                record = content[dist_info + "RECORD"].decode("utf-8").splitlines()
                expected = ["%s,%s,%d" % (name, record_digest(content[name]), len(content[name]))
                            for name in names[:-1]] + [dist_info + "RECORD,,"]
                self.assertEqual(record, expected)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("dist")
    parser.add_argument("scratch")
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True)
    for platform in ["win32", "win64", "linux-x86_64"]:
        parser.add_argument("--" + platform, required=True, metavar="DIR")
    ARGS, rest = parser.parse_known_args()
    ARGS.dist, ARGS.scratch = os.path.abspath(ARGS.dist), os.path.abspath(ARGS.scratch)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
