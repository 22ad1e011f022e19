"""Makes the release of one version from the installed builds, into OUT_DIR:

    make_release.py --version V --source-dir DIR --out OUT_DIR \\
        --win32 DIR --win64 DIR --linux-x86_64 DIR

- orvane-V-win32.zip, orvane-V-win64.zip, orvane-V-linux-x86_64.tar.gz: each
  one folder orvane-V-PLATFORM/ holding the platform's files with LICENSE,
  README.txt (cmake/release/README-PLATFORM.txt) and SHA256SUMS of the others,
  as `sha256sum -c SHA256SUMS` reads it there;
- winproxy_native-V-cp27-cp27m-win32.whl, winproxy_native-V-cp27-cp27m-win_amd64.whl,
  winproxy_native-V-cp27-cp27mu-linux_x86_64.whl: the module _winproxy_native
  for pip (build_wheel.py);
- SHA256SUMS of these six, to check a rebuilt release against a published one.

Every entry is dated at SOURCE_DATE_EPOCH if set, else at the last commit of
the source tree, so the same sources give the same bytes whenever they are
packed. Prints the path of each file made."""
import argparse
import hashlib
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing of a build lands in the source tree
from build_wheel import build_wheel  # noqa: E402
from release_zip import write_tar_gz, write_zip  # noqa: E402

# platform: archive format, shipped files, wheel tag (None: no module). The
# host's declarations for cffi, winproxy_cdef.py, ship wherever the module does.
PLATFORMS = [
    ("win32", "zip", ["orvane_sqlite_ext.dll", "_winproxy_native.pyd", "winproxy_cdef.py"],
     "cp27-cp27m-win32"),
    ("win64", "zip", ["orvane_sqlite_ext.dll", "_winproxy_native.pyd", "winproxy_cdef.py"],
     "cp27-cp27m-win_amd64"),
    ("linux-x86_64", "tar.gz", ["orvane_sqlite_ext.so", "_winproxy_native.so", "winproxy_cdef.py"],
     "cp27-cp27mu-linux_x86_64"),
]
WRITERS = {"zip": write_zip, "tar.gz": write_tar_gz}


def sha256_sums(entries):
    """SHA256SUMS as sha256sum writes it: digest, two spaces, name."""
    return "".join("%s  %s\n" % (hashlib.sha256(data).hexdigest(), name)
                   for name, data in sorted(entries)).encode("ascii")


def source_date_epoch(source_dir):
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", source_dir, "log", "-1", "--format=%ct"],
                             check=True, capture_output=True, text=True).stdout
        return int(out)
    except (OSError, subprocess.CalledProcessError, ValueError):
        sys.exit("make_release: %s is no git checkout with a commit; set SOURCE_DATE_EPOCH "
                 "to the release's date (seconds since 1970)" % source_dir)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as error:
        sys.exit("make_release: %s" % error)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--out", required=True)
    for platform, _, _, _ in PLATFORMS:
        parser.add_argument("--" + platform, required=True, metavar="DIR",
                            help="where the %s build installed its files" % platform)
    args = parser.parse_args()
    epoch = source_date_epoch(args.source_dir)
    license_file = os.path.join(args.source_dir, "LICENSE")
    license_text = read(license_file)
    readme_md = read(os.path.join(args.source_dir, "README.md")).decode("utf-8")

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    made = []
    for platform, archive_format, names, wheel_tag in PLATFORMS:
        install_dir = getattr(args, platform.replace("-", "_"))
        readme = read(os.path.join(args.source_dir, "cmake", "release",
                                   "README-%s.txt" % platform))
        entries = [(name, read(os.path.join(install_dir, name))) for name in names]
        entries += [("LICENSE", license_text),
                    ("README.txt", readme.replace(b"@VERSION@", args.version.encode("ascii")))]
        entries.append(("SHA256SUMS", sha256_sums(entries)))
        folder = "orvane-%s-%s" % (args.version, platform)
        archive = os.path.join(args.out, "%s.%s" % (folder, archive_format))
        WRITERS[archive_format](archive, [(folder + "/" + name, data)
                                          for name, data in sorted(entries)], epoch)
        made.append(archive)
        if wheel_tag:
            module = [name for name in names if name.startswith("_winproxy_native.")][0]
            made.append(build_wheel(args.out, args.version, wheel_tag,
                                    os.path.join(install_dir, module),
                                    os.path.join(install_dir, "winproxy_cdef.py"),
                                    license_file, readme_md, epoch))
    sums = os.path.join(args.out, "SHA256SUMS")
    with open(sums, "wb") as f:
        f.write(sha256_sums([(os.path.basename(path), read(path)) for path in made]))
    for path in sorted(made) + [sums]:
        print("release: %s" % path)


if __name__ == "__main__":
    main()
