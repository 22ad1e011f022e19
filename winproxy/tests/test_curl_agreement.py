"""The stand-in against the real curl on the same proxy variables: for each
case, curl runs with exactly those variables (nothing else of the environment)
against two loopback listeners, one named as the proxy and one every direct
connection is sent to (--connect-to), and the listener that hears from it says
what curl did. The module, through the real cffi backend, must decide the
same for the URL, or differ exactly where docs/standin.md says it does.

WINPROXY_CURL names the curl program. Every connection stays on 127.0.0.1:
curl resolves no name, since a direct connection goes to the listener and a
proxied one to the proxy's address."""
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
if not os.path.isfile(CURL):
    sys.exit("curl was not found when the build was configured; this test needs it "
             "(scripts/setup.sh installs it, then configure again)")
PROXY, DIRECT, REFUSED, BAD_URL = "proxy", "direct", "refused", "bad URL"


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
PROXY_ADDRESS = "127.0.0.1:%d" % PROXY_LISTENER.port


def curl_version():
    output = subprocess.Popen([CURL, "--version"], stdout=subprocess.PIPE).communicate()[0]
    return tuple(int(part) for part in re.match(r"curl (\d+)\.(\d+)", output).groups())


CURL_7 = curl_version() < (8, 0)


def curl_decision(variables, url):
    """What curl does for the URL with exactly these variables set."""
    del HEARD[:]
    child = subprocess.Popen(
        [CURL, "-q", "-s", "-o", "/dev/null", "--connect-timeout", "5", "--max-time", "5",
         "--connect-to", "::127.0.0.1:%d" % DIRECT_LISTENER.port, url],
        env=variables, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.communicate()
    if HEARD:
        assert len(set(HEARD)) == 1, HEARD
        return HEARD[0]
    # curl refused to run: 3 is a URL it cannot parse, 5 a proxy value it cannot use.
    return {3: BAD_URL, 5: REFUSED}.get(child.returncode, "curl exit %d" % child.returncode)


def standin_decision(variables, url):
    """What WinHttpGetProxyForUrl answers for the URL with these variables set."""
    host.set_proxy_environment(**variables)
    session = m.WinHttpOpen(u"agent", lib.WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, ffi.NULL, ffi.NULL, 0)
    options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                      {"dwFlags": lib.WINHTTP_AUTOPROXY_AUTO_DETECT,
                       "dwAutoDetectFlags": lib.WINHTTP_AUTO_DETECT_TYPE_DNS_A})
    info = ffi.new("WINHTTP_PROXY_INFO *")
    try:
        if m.WinHttpGetProxyForUrl(session, unicode(url), options, info):
            if info.dwAccessType == lib.WINHTTP_ACCESS_TYPE_NO_PROXY:
                return DIRECT
            named = ffi.string(info.lpszProxy)
            m.GlobalFree(info.lpszProxy)
            return PROXY if named == PROXY_ADDRESS else "proxy " + named
        # 12180: no proxy variable for the scheme, which a host takes as "go direct".
        return {10: REFUSED, 12005: BAD_URL, 12180: DIRECT}.get(m.GetLastError(), "error")
    finally:
        m.WinHttpCloseHandle(session)
        host.set_proxy_environment()


P = PROXY_ADDRESS
# (variables, URL, what both decide), with a fourth item, what the stand-in
# decides, where it differs on purpose. curl runs in the C locale (no LANG).
AGREEMENT = [
    ({"http_proxy": P}, "http://www.example.test/", PROXY),
    ({"http_proxy": "http://" + P}, "http://www.example.test/", PROXY),
    ({"HTTP_PROXY": P}, "http://www.example.test/", DIRECT),
    ({"https_proxy": P}, "https://www.example.test/", PROXY),
    ({"all_proxy": P, "no_proxy": "www.example.test"}, "https://www.example.test/", DIRECT),
    ({"http_proxy": "http://u;=x:p;=@" + P}, "http://www.example.test/", PROXY),
    ({"http_proxy": "http://127.0.0.%31:" + P.split(":")[1]}, "http://www.example.test/", PROXY),
    # a byte the platform's proxy strings reserve
    ({"http_proxy": "http://%s;https=evil.example:1" % P, "https_proxy": P},
     "http://www.example.test/", REFUSED),
    ({"http_proxy": "http://%s;https=evil.example:1" % P, "https_proxy": P},
     "https://www.example.test/", PROXY),
    ({"http_proxy": "http://127.0.0.1;evil.example:" + P.split(":")[1]},
     "http://www.example.test/", REFUSED),
    ({"http_proxy": "http://%s evil.example:1" % P}, "http://www.example.test/", REFUSED),
    # no_proxy: "*" alone, commas and blanks, names and their subdomains
    ({"http_proxy": P, "no_proxy": "*"}, "http://intranet/", DIRECT),
    ({"http_proxy": P, "no_proxy": "a.test,*"}, "http://intranet/", PROXY),
    ({"http_proxy": P, "no_proxy": "a.test www.example.test"}, "http://www.example.test/", DIRECT),
    ({"http_proxy": P, "no_proxy": "a.test\texample.test"}, "http://www.example.test/", DIRECT),
    ({"http_proxy": P, "no_proxy": "intranet;corp"}, "http://intranet/", PROXY),
    ({"http_proxy": P, "no_proxy": "intranet;corp"}, "http://corp/", PROXY),
    ({"http_proxy": P, "no_proxy": ".Example.TEST"}, "http://WWW.example.test./", DIRECT),
    ({"http_proxy": P, "no_proxy": "example.test"}, "http://badexample.test/", PROXY),
    ({"http_proxy": P, "no_proxy": "example.test"}, "http://www.example.test../", PROXY),
    # URL hosts as curl reads them
    ({"http_proxy": P, "no_proxy": "127.0.0.1"}, "http://2130706433/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.1"}, "http://0x7f000001/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.1"}, "http://127.1/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.1"}, "http://0177.0.0.1/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.1"}, "http://127.0.0.%31/", DIRECT),
    ({"http_proxy": P, "no_proxy": "www.example.test"}, "http://www.exa%6dple.test/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.0/8"}, "http://127.0.0.2./", PROXY),
    ({"http_proxy": P, "no_proxy": "127.0.0.2"}, "http://127.0.0.2./", DIRECT),
    ({"http_proxy": P}, "http://a!b.test/", BAD_URL),
    ({"http_proxy": P}, "http://h%c3%a9.test/", BAD_URL),
    # addresses and ranges
    ({"http_proxy": P, "no_proxy": "127.0.0.0/8"}, "http://127.9.9.9/", DIRECT),
    ({"http_proxy": P, "no_proxy": "127.0.0.0/8x"}, "http://127.9.9.9/", DIRECT),
    ({"http_proxy": P, "no_proxy": "0.0.0.0/0"}, "http://127.0.0.1/", PROXY),
    ({"http_proxy": P, "no_proxy": "127.0.0.0/x"}, "http://127.0.0.0/", DIRECT),
    ({"http_proxy": P, "no_proxy": "::1"}, "http://[::1]/", DIRECT),
    ({"http_proxy": P, "no_proxy": "::1"}, "http://[0:0::1]/", DIRECT),
    ({"http_proxy": P, "no_proxy": "[::1]"}, "http://[::1]/", PROXY),
    # deliberate differences: kinds of proxy the platform's strings cannot name,
    # and a reserved byte in a part of the value curl does not use
    ({"all_proxy": "socks5://" + P}, "http://www.example.test/", PROXY, REFUSED),
    ({"https_proxy": "https://" + P}, "https://www.example.test/", PROXY, REFUSED),
    ({"http_proxy": "http://%s/a;b=c" % P}, "http://www.example.test/", PROXY, REFUSED),
    # and an entry that is empty without its dots, which curl matches to a host ending in two
    ({"http_proxy": P, "no_proxy": "."}, "http://x../", DIRECT, PROXY),
]

# Where curl 7 matched IPv6 hosts as names (an entry equal to the host's text,
# never a range), later libcurl reads them as addresses, as the stand-in does.
IPV6_RANGES = [
    ({"http_proxy": P, "no_proxy": "::1/128"}, "http://[::1]/", DIRECT),
    ({"http_proxy": P, "no_proxy": "::/1"}, "http://[::1]/", DIRECT),
]


class CurlAgreement(unittest.TestCase):
    def check(self, cases, curl_override=None):
        """Every case decided as expected; lists every case that is not."""
        wrong = []
        for case in cases:
            variables, url, both = case[:3]
            expected = (curl_override or both, case[3] if len(case) > 3 else both)
            got = (curl_decision(variables, url), standin_decision(variables, url))
            if got != expected:
                wrong.append("%r %s: curl, stand-in %r, expected %r" % (variables, url, got,
                                                                         expected))
        self.assertEqual(wrong, [])

    def test_same_decisions(self):
        self.check(AGREEMENT)

    def test_ipv6_ranges(self):
        self.check(IPV6_RANGES, PROXY if CURL_7 else None)


if __name__ == "__main__":
    unittest.main()
