"""Builds the wheel of the Python 2.7 module _winproxy_native for one platform:
the module and the host's type declarations (winproxy_cdef.py) at the top,
and winproxy_native-VERSION.dist-info with METADATA, WHEEL, LICENSE and a
RECORD of every file's sha256. METADATA's description is the README's
section on the module, in Markdown, its links into the repository turned into
their plain text: outside the repository they lead nowhere. Reproducible
through release_zip.py; called by make_release.py.

The project is named winproxy_native, without the module's leading
underscore: a project name begins with a letter or digit, and pip refuses a
wheel whose name does not ("Invalid requirement: -winproxy-native==...")."""
import base64
import hashlib
import os
import re

from release_zip import write_zip

NAME = "winproxy_native"
SUMMARY = "Python 2.7 module: HTTP proxy discovery (WinHTTP) driven by the cffi backend"
README_SECTION = "## `_winproxy_native`"
# A Markdown link whose target is no absolute URL: [text](docs/page.md#part).
RELATIVE_LINK = re.compile(r"\[([^\]]*)\]\((?![a-z][a-z0-9+.-]*://)[^)]*\)")


def description(readme):
    """The README's section on the module, from its heading to the next one,
    with relative links as their text."""
    lines = readme.splitlines()
    if README_SECTION not in lines:
        raise ValueError("README.md has no section %r" % README_SECTION)
    start = lines.index(README_SECTION)
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return RELATIVE_LINK.sub(r"\1", "\n".join(lines[start:end]).strip() + "\n")


def record_digest(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode("ascii")


def build_wheel(out_dir, version, tag, module, cdef, license_file, readme, epoch):
    """tag: python-abi-platform, e.g. cp27-cp27m-win32; readme: README.md's
    text. Returns the wheel's path."""
    dist_info = "%s-%s.dist-info" % (NAME, version)
    metadata = "".join([
        "Metadata-Version: 2.1\n",
        "Name: %s\n" % NAME,
        "Version: %s\n" % version,
        "Summary: %s\n" % SUMMARY,
        "License: MIT\n",
        "Requires-Python: >=2.7, <3\n",
        "Requires-Dist: cffi==1.15.*\n",
        "Description-Content-Type: text/markdown\n",
        "\n",
        description(readme),
    ])
    wheel = "".join([
        "Wheel-Version: 1.0\n",
        "Generator: orvane build_wheel.py\n",
        "Root-Is-Purelib: false\n",
        "Tag: %s\n" % tag,
    ])

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    files = sorted([(os.path.basename(module), read(module)),
                    (os.path.basename(cdef), read(cdef))])
    files += [(dist_info + "/LICENSE", read(license_file)),
              (dist_info + "/METADATA", metadata.encode("utf-8")),
              (dist_info + "/WHEEL", wheel.encode("utf-8"))]
    record_name = dist_info + "/RECORD"
    record = "".join("%s,%s,%d\n" % (name, record_digest(data), len(data)) for name, data in files)
    record += "%s,,\n" % record_name
    files.append((record_name, record.encode("utf-8")))

    path = os.path.join(out_dir, "%s-%s-%s.whl" % (NAME, version, tag))
    write_zip(path, files, epoch)
    return path
