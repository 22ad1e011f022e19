"""The stand-in against two real curls on the same proxy variables: the
machine's curl program (Debian 12's is 7.88) and current libcurl, the copy
bundled with pycurl for Python 3. For each case, each curl runs with exactly
those variables (nothing else of the environment) against two loopback
listeners, one named as the proxy and one every direct connection is sent to
(--connect-to), and the listener that hears from it, or curl's own account
of what it did, says what curl decided. The module, through the real cffi
backend, must decide as the table says: as both curls where they agree, as
current libcurl where they differ, or as docs/standin.md says where it
differs on purpose. Where the stand-in names a proxy, one of the curls must
use that proxy, whatever the table says. The cases where the two curls
disagree are listed on stderr.

WINPROXY_CURL names the curl program, WINPROXY_PYTHON3 the Python 3 that runs
pycurl_transfer.py with pycurl from WINPROXY_PYCURL_DIR. Every connection
stays on 127.0.0.1: no case makes either curl resolve a name, since a direct
connection goes to the listener and a proxied one to the proxy's address.

Where curl 7.88 decides otherwise than current libcurl and the stand-in:
- no_proxy entries separated by blanks or tabs are all read: with a.test
  b.test, b.test goes direct.
- The bits after / are read by C's atoi: /8x, /+8 and /8/9 are /8; /x, /-0
  and / are /0; /4294967304 wraps to /8. /0 means the whole address, as no
  / does: 0.0.0.0/0 matches only 0.0.0.0.
- An IPv6 host is compared with no_proxy as text: ::1 matches [::1] and
  fe80::1 matches [fe80::1%25eth0], but no range does (::1/128, ::/1, ::/0
  and fe80::/10 leave those hosts on the proxy).
- A numeric host with a trailing dot is a name: 127.0.0.0/8 does not match
  127.0.0.2., the entry 127.0.0.2. does; the proxy http://127.0.0.1.:3128
  is looked up by name.
- A host is read as a number before it is percent-decoded: %31 is the name
  1, and 0x7f.0.0.%31 is a name.
- | may be in a host, and ., .. and hosts ending in .. are names:
  no_proxy=. sends x.. direct.
- A zone identifier may be empty ([fe80::1%25]) or hold other bytes, such
  as ;, +, !, :, |, * or a % of its own (up to 15 of them).
- A value with no scheme starting ftp. (ftp.example:3128) is refused as an
  FTP proxy.
- Credentials that decode to a control byte (http://u%00:p@p:3128, u:%0a@)
  make 7.88 connect directly; current libcurl refuses the transfer (a bad
  URL), the stand-in the value (error 10)."""
import os
import re
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()

CURL = os.environ["WINPROXY_CURL"]
PYTHON3 = os.environ["WINPROXY_PYTHON3"]
PYCURL_DIR = os.environ["WINPROXY_PYCURL_DIR"]
TRANSFER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pycurl_transfer.py")
if not os.path.isfile(CURL):
    sys.exit("curl was not found when the build was configured; this test needs it "
             "(scripts/setup.sh installs it, then configure again)")


def current_libcurl_command(*arguments):
    return [PYTHON3, "-s", TRANSFER] + list(arguments)


def current_libcurl_environment(variables):
    """The variables, and what Python 3 needs to find pycurl; no proxy variable."""
    return dict(variables, PYTHONPATH=PYCURL_DIR, PYTHONDONTWRITEBYTECODE="1")


def versions():
    system = subprocess.Popen([CURL, "--version"], stdout=subprocess.PIPE).communicate()[0]
    child = subprocess.Popen(current_libcurl_command("--version"), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, env=current_libcurl_environment({}))
    current, error = child.communicate()
    if child.returncode != 0:
        sys.exit("pycurl for Python 3 (%s) was not found in %s; this test needs it "
                 "(cmake --build build --target winproxy_pycurl installs it):\n%s"
                 % (PYTHON3, PYCURL_DIR, error))
    return system.splitlines()[0], current.strip()


SYSTEM_VERSION, CURRENT_VERSION = versions()
# The system curl's expected decisions are those of Debian 12's 7.88; another
# version's are reported, not checked.
SYSTEM_IS_7_88 = SYSTEM_VERSION.startswith("curl 7.88.")

PROXY, DIRECT, REFUSED, BAD_URL, UNSUPPORTED = (
    "proxy", "direct", "refused", "bad URL", "unsupported scheme")


class Listener(object):
    """Accepts connections on 127.0.0.1 and notes each one before closing it."""

    def __init__(self, name, heard):
        self.name, self.heard = name, heard
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]
        thread = threading.Thread(target=self.serve)
        thread.daemon = True
        thread.start()

    def serve(self):
        while True:
            connection = self.socket.accept()[0]
            self.heard.append(self.name)
            connection.close()


HEARD = []
PROXY_LISTENER = Listener(PROXY, HEARD)
DIRECT_LISTENER = Listener(DIRECT, HEARD)
PORT = str(PROXY_LISTENER.port)
PROXY_ADDRESS = "127.0.0.1:" + PORT


def decision(command, environment):
    """What a curl did, from the listeners or else from its own account (-v)."""
    del HEARD[:]
    child = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    account = child.communicate()[1]
    if HEARD:
        assert len(set(HEARD)) == 1, HEARD
        return HEARD[0]
    tried = re.findall(r"Trying (\S+?)(?:\.\.\.)?\s*$", account, re.M)
    if tried:
        return "connect " + tried[-1]
    resolving = re.search(r"Could not resolve proxy: (\S+)", account)
    if resolving:
        return "resolve proxy " + resolving.group(1)
    # A proxy value curl cannot use ends the run with its own message; 3 is a
    # URL it cannot parse, 1 a scheme it has no protocol for.
    if "Unsupported proxy" in account:
        return REFUSED
    return {1: UNSUPPORTED, 3: BAD_URL}.get(child.returncode, "curl exit %d" % child.returncode)


def system_decision(variables, url):
    return decision([CURL, "-q", "-v", "-s", "-o", "/dev/null", "--connect-timeout", "5",
                     "--max-time", "5", "--connect-to", "::127.0.0.1:%d" % DIRECT_LISTENER.port,
                     url], variables)


def current_decision(variables, url):
    return decision(current_libcurl_command(url, str(DIRECT_LISTENER.port)),
                    current_libcurl_environment(variables))


def standin_decision(variables, url):
    """What WinHttpGetProxyForUrl answers for the URL with these variables set."""
    host.set_proxy_environment(**variables)
    session = m.WinHttpOpen(u"agent", lib.WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, ffi.NULL, ffi.NULL, 0)
    options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                      {"dwFlags": lib.WINHTTP_AUTOPROXY_AUTO_DETECT,
                       "dwAutoDetectFlags": lib.WINHTTP_AUTO_DETECT_TYPE_DNS_A})
    info = ffi.new("WINHTTP_PROXY_INFO *")
    try:
        if m.WinHttpGetProxyForUrl(session, url.decode("latin-1"), options, info):
            if info.dwAccessType == lib.WINHTTP_ACCESS_TYPE_NO_PROXY:
                return DIRECT
            named = ffi.string(info.lpszProxy)
            m.GlobalFree(info.lpszProxy)
            return PROXY if named == PROXY_ADDRESS else "connect " + named
        # 12180: no proxy variable for the scheme, which a host takes as "go direct".
        return {10: REFUSED, 12005: BAD_URL, 12006: UNSUPPORTED,
                12180: DIRECT}.get(m.GetLastError(), "error")
    finally:
        m.WinHttpCloseHandle(session)
        host.set_proxy_environment()


P = PROXY_ADDRESS
U = "http://www.example.test/"


def via(value):
    return {"http_proxy": value}


def bypass(no_proxy):
    return {"http_proxy": P, "no_proxy": no_proxy}


# (variables, URL, what all three decide), with a fourth item, what the
# stand-in decides, where it differs on purpose. curl runs in the C locale.
AGREEMENT = [
    (via(P), U, PROXY),
    (via("http://" + P), U, PROXY),
    ({"HTTP_PROXY": P}, U, DIRECT),
    ({"https_proxy": P}, "https://www.example.test/", PROXY),
    ({"all_proxy": P, "no_proxy": "www.example.test"}, "https://www.example.test/", DIRECT),
    (via("http://u;=x:p;=@" + P), U, PROXY),
    (via("http://127.0.0.%31:" + PORT), U, PROXY),
    # proxy values: one to three slashes after a scheme, "name:/" a scheme
    (via("http:/" + P), U, PROXY),
    (via("http:///" + P), U, PROXY),
    (via("HTTP:/u:p@" + P), U, PROXY),
    (via("http:////" + P), U, REFUSED),
    (via("http:" + P), U, REFUSED),
    (via("localhost:/" + P), U, REFUSED),
    (via("1http:/" + P), U, REFUSED),
    (via("http+x://" + P), U, REFUSED),
    (via("/" + P), U, REFUSED),
    # ports: leading zeros in any number, an empty one refused without a scheme
    (via("127.0.0.1:000" + PORT), U, PROXY),
    (via("http://127.0.0.1:" + "0" * 40 + PORT), U, PROXY),
    (via("127.0.0.1:"), U, REFUSED),
    (via("127.0.0.1:/x"), U, REFUSED),
    (via("127.0.0.1:+" + PORT), U, REFUSED),
    (via("127.0.0.1:123456"), U, REFUSED),
    # what follows the port is never read
    (via(P + "?x=1"), U, PROXY),
    (via("http://%s?a=b;c" % P), U, PROXY),
    (via(P + "#f"), U, PROXY),
    (via("http://%s/a;b=c" % P), U, PROXY),
    # but a blank, control byte or DEL anywhere is refused
    (via(P + "/a b"), U, REFUSED),
    (via(P + "/a\x7fb"), U, REFUSED),
    (via(P + "?a\tb"), U, REFUSED),
    # credentials: up to the first '@', no blank, control byte or DEL
    (via("http://u%20p:x@" + P), U, PROXY),
    (via("http://u%40v:p:q@" + P), U, PROXY),
    (via("http://u@v@" + P), U, REFUSED),
    (via("u:p@@" + P), U, REFUSED),
    (via("http://u@%s@" % P), U, REFUSED),
    (via("http://u p:x@" + P), U, REFUSED),
    (via("http://u\tp:x@" + P), U, REFUSED),
    (via("http://u:p\x7f@" + P), U, REFUSED),
    # a byte the platform's proxy strings reserve, in the host or port
    ({"http_proxy": "http://%s;https=evil.example:1" % P, "https_proxy": P}, U, REFUSED),
    ({"http_proxy": "http://%s;https=evil.example:1" % P, "https_proxy": P},
     "https://www.example.test/", PROXY),
    (via("http://127.0.0.1;evil.example:" + PORT), U, REFUSED),
    (via("http://%s evil.example:1" % P), U, REFUSED),
    (via("http://127.0.0.1+:" + PORT), U, REFUSED),
    # no_proxy: "*" alone, commas, names and their subdomains
    (bypass("*"), "http://intranet/", DIRECT),
    (bypass("a.test,*"), "http://intranet/", PROXY),
    (bypass("a.test , www.example.test"), U, DIRECT),
    (bypass("a.test b.test"), "http://a.test/", DIRECT),
    (bypass("intranet;corp"), "http://intranet/", PROXY),
    (bypass("intranet;corp"), "http://corp/", PROXY),
    (bypass(".Example.TEST"), "http://WWW.example.test./", DIRECT),
    (bypass("example.test"), "http://badexample.test/", PROXY),
    # URL hosts as curl reads them
    (bypass("127.0.0.1"), "http://2130706433/", DIRECT),
    (bypass("127.0.0.1"), "http://0x7f000001/", DIRECT),
    (bypass("127.0.0.1"), "http://127.1/", DIRECT),
    (bypass("127.0.0.1"), "http://0177.0.0.1/", DIRECT),
    (bypass("127.0.0.1"), "http://127.0.0.%31/", DIRECT),
    (bypass("127.0.0.1"), "http://%31%32%37.0.0.1/", DIRECT),
    (bypass("255.0.0.1"), "http://255.1/", DIRECT),
    (bypass("255.1"), "http://255.1/", PROXY),
    (bypass("www.example.test"), "http://www.exa%6dple.test/", DIRECT),
    (bypass("127.0.0.2"), "http://127.0.0.2./", DIRECT),
    (bypass("x.test"), "http://x%2etest/", DIRECT),
    (via(P), "http://a!b.test/", BAD_URL),
    (via(P), "http://a+b.test/", BAD_URL),
    # URLs: the first '@', no blank, control byte or DEL, ports with leading
    # zeros; the platform takes only the two slashes of "scheme://"
    (via(P), "http:/www.example.test/", PROXY, BAD_URL),
    (via(P), "http:///www.example.test/", PROXY, BAD_URL),
    (via(P), "http:////www.example.test/", BAD_URL),
    (via(P), "http://u@www.example.test/", PROXY),
    (via(P), "http://u@v@www.example.test/", BAD_URL),
    (via(P), "http://u%00@www.example.test/", BAD_URL),
    (via(P), "http://www.example.test/a b", BAD_URL),
    (via(P), "http://www.example.test/a\x7f", BAD_URL),
    (via(P), "http://www.example.test?a\x01", BAD_URL),
    (via(P), "http://www.example.test:0000080/", PROXY),
    (via(P), "http://www.example.test:65535/", PROXY),
    (via(P), "http://www.example.test:0/", PROXY),
    (via(P), "http://www.example.test:123456/", BAD_URL),
    (via(P), "ht+tp://www.example.test/", UNSUPPORTED),
    # zone identifiers in URLs; no_proxy compares the address without its zone
    (via(P), "http://[fe80::1%25eth0]/", PROXY),
    (via(P), "http://[fe80::1%eth0]:8080/", PROXY),
    (via(P), "http://[fe80::1%25aaaaaaaaaaaaaaaa]/", BAD_URL),
    (bypass("fe80::1"), "http://[fe80::1%25eth0]/", DIRECT),
    (bypass("fe80::1%eth0"), "http://[fe80::1%25eth0]/", PROXY),
    # addresses and ranges
    (bypass("127.0.0.0/8"), "http://127.9.9.9/", DIRECT),
    (bypass("127.0.0.0/08"), "http://127.9.9.9/", DIRECT),
    (bypass("127.0.0.0/33"), "http://127.0.0.0/", PROXY),
    (bypass("127.0.0.0/2147483656"), "http://127.0.0.0/", PROXY),
    (bypass("127.0.0.0/-0"), "http://127.9.9.9/", PROXY),
    (bypass("127.0.0.0/ 8"), "http://127.9.9.9/", PROXY),
    # an entry of 127 bytes is read, one of 128 matches nothing
    (bypass("127.0.0.1/" + "0" * 115 + "32"), "http://127.0.0.1/", DIRECT),
    (bypass("127.0.0.1/" + "0" * 116 + "32"), "http://127.0.0.1/", PROXY),
    (bypass("::1"), "http://[::1]/", DIRECT),
    (bypass("::1"), "http://[0:0::1]/", DIRECT),
    (bypass("[::1]"), "http://[::1]/", PROXY),
    # deliberate differences: kinds of proxy the platform's strings cannot name
    ({"all_proxy": "socks5://" + P}, U, PROXY, REFUSED),
    ({"https_proxy": "https://" + P}, "https://www.example.test/", PROXY, REFUSED),
]

# (variables, URL, curl 7.88, current libcurl): where the two curls decide
# differently; the stand-in follows current libcurl, or decides as a fifth item
# says.
CURLS_DIFFER = [
    # no_proxy: a blank not followed by a comma ends the list
    (bypass("a.test b.test"), "http://b.test/", DIRECT, PROXY),
    (bypass("a.test\tb.test"), "http://b.test/", DIRECT, PROXY),
    (bypass("a.test b.test,c.test"), "http://c.test/", DIRECT, PROXY),
    # "/0" is the whole family; bits that are not plain digits match nothing
    (bypass("0.0.0.0/0"), "http://127.0.0.1/", PROXY, DIRECT),
    (bypass("127.0.0.1/0"), "http://10.1.1.1/", PROXY, DIRECT),
    (bypass("::/0"), "http://[::1]/", PROXY, DIRECT),
    (bypass("127.0.0.0/8x"), "http://127.9.9.9/", DIRECT, PROXY),
    (bypass("127.0.0.0/x"), "http://127.0.0.0/", DIRECT, PROXY),
    (bypass("127.0.0.0/+8"), "http://127.9.9.9/", DIRECT, PROXY),
    (bypass("127.0.0.1/"), "http://127.0.0.1/", DIRECT, PROXY),
    (bypass("127.0.0.0/8/9"), "http://127.9.9.9/", DIRECT, PROXY),
    (bypass("127.0.0.0/-0"), "http://127.0.0.0/", DIRECT, PROXY),
    (bypass("127.0.0.1/0x8"), "http://127.0.0.1/", DIRECT, PROXY),
    # 7.88 reads the bits with atoi, which wraps past 2^32 here
    (bypass("127.0.0.0/4294967304"), "http://127.9.9.9/", DIRECT, PROXY),
    # a numeric host with one trailing dot is an address, and escapes are
    # decoded before the host is read as a number
    (bypass("127.0.0.0/8"), "http://127.0.0.2./", PROXY, DIRECT),
    (bypass("127.0.0.0/8"), "http://127.1./", PROXY, DIRECT),
    (bypass("127.0.0.2."), "http://127.0.0.2./", DIRECT, PROXY),
    (bypass("0.0.0.1"), "http://%31/", PROXY, DIRECT),
    (bypass("127.0.0.1"), "http://0x7f.0.0.%31/", PROXY, DIRECT),
    # hosts current libcurl refuses: '|', ".", "..", two dots at the end
    (via(P), "http://a|b.test/", PROXY, BAD_URL),
    (via(P), "http://./", PROXY, BAD_URL),
    (via(P), "http://../", PROXY, BAD_URL),
    (via(P), "http://www.example.test../", PROXY, BAD_URL),
    (via(P), "http://a.%2e/", PROXY, BAD_URL),
    (bypass("."), "http://x../", DIRECT, BAD_URL),
    # zones current libcurl refuses: empty, or holding a byte outside "-._~"
    (via(P), "http://[fe80::1%25]/", PROXY, BAD_URL),
    (via(P), "http://[fe80::1%25e;th0]/", PROXY, BAD_URL),
    # 7.88 matched IPv6 hosts as text, never by range
    (bypass("::1/128"), "http://[::1]/", PROXY, DIRECT),
    (bypass("::/1"), "http://[::1]/", PROXY, DIRECT),
    (bypass("fe80::/10"), "http://[fe80::1%25eth0]/", PROXY, DIRECT),
    # a non-ASCII host: refused by 7.88, which has IDN support, in the C locale;
    # taken byte for byte by the bundled libcurl, which has none; the stand-in
    # refuses it, as it does any non-ASCII host
    (via(P), "http://h%c3%a9.test/", BAD_URL, PROXY, BAD_URL),
    # credentials decoding to a control byte: 7.88 drops the proxy and goes
    # direct, current libcurl refuses the transfer, the stand-in the value
    (via("http://u%00:p@" + P), U, DIRECT, BAD_URL, REFUSED),
    (via("http://u:%0a@" + P), U, DIRECT, BAD_URL, REFUSED),
]


class CurlAgreement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sys.stderr.write("\nsystem curl: %s\ncurrent libcurl: %s\n" % (SYSTEM_VERSION,
                                                                      CURRENT_VERSION))

    def check(self, cases):
        """Every case decided as expected, and no proxy named that neither
        curl uses; lists every case that is not, and the curls' disagreements."""
        wrong, named, differ = [], [], []
        for variables, url, system, current, standin in cases:
            got = (system_decision(variables, url), current_decision(variables, url),
                   standin_decision(variables, url))
            if got[0] != got[1]:
                differ.append("  %r %r: 7.88 %s, current %s" % (variables, url, got[0], got[1]))
            expected = (system if SYSTEM_IS_7_88 else got[0], current, standin)
            if got != expected:
                wrong.append("%r %r: system curl, current libcurl, stand-in %r, expected %r"
                             % (variables, url, got, expected))
            if got[2].startswith((PROXY, "connect ")) and got[2] not in got[:2]:
                named.append("%r %r: the stand-in names %s, the curls %s and %s"
                             % (variables, url, got[2], got[0], got[1]))
        if differ:
            sys.stderr.write("the two curls disagree on %d of %d cases:\n%s\n"
                             % (len(differ), len(cases), "\n".join(differ)))
        self.assertEqual(named, [])
        self.assertEqual(wrong, [])

    def test_same_decisions(self):
        self.check([(case[0], case[1], case[2], case[2], case[3] if len(case) > 3 else case[2])
                    for case in AGREEMENT])

    def test_where_the_curls_differ(self):
        self.check([(case[0], case[1], case[2], case[3], case[4] if len(case) > 4 else case[3])
                    for case in CURLS_DIFFER])


if __name__ == "__main__":
    unittest.main()
