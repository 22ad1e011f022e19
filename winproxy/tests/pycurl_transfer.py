"""One transfer through current libcurl (pycurl's bundled copy), made as the
curl program makes it in the curl comparison: the URL given, every direct
connection sent to 127.0.0.1:PORT, the proxy variables taken from this
process's environment by libcurl itself, and nothing written but libcurl's
own account of what it did (on stderr). Exits with libcurl's error code.

Usage: pycurl_transfer.py URL PORT, or pycurl_transfer.py --version."""
import sys

import pycurl

TIMEOUT_SECONDS = 5


def account(kind, text):
    """libcurl's own account of what it does, as the curl program's -v gives it."""
    if kind == pycurl.INFOTYPE_TEXT:
        sys.stderr.write(text.decode("utf-8", "replace"))


def main():
    if sys.argv[1:] == ["--version"]:
        print(pycurl.version)
        return 0
    url, port = sys.argv[1], int(sys.argv[2])
    transfer = pycurl.Curl()
    transfer.setopt(pycurl.URL, url.encode("utf-8", "surrogateescape"))
    transfer.setopt(pycurl.CONNECT_TO, ["::127.0.0.1:%d" % port])
    transfer.setopt(pycurl.CONNECTTIMEOUT, TIMEOUT_SECONDS)
    transfer.setopt(pycurl.TIMEOUT, TIMEOUT_SECONDS)
    transfer.setopt(pycurl.WRITEFUNCTION, lambda data: None)
    transfer.setopt(pycurl.VERBOSE, True)
    transfer.setopt(pycurl.DEBUGFUNCTION, account)
    try:
        transfer.perform()
    except pycurl.error as error:
        code, message = error.args
        sys.stderr.write("curl: (%d) %s\n" % (code, message))
        return code
    finally:
        transfer.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
