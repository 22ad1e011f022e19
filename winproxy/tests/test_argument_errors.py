"""The platform's answers to argument errors: one table of cases for every
wrapper that takes arguments, each with the result and the GetLastError code
that WinHTTP gives on Windows. The same file runs on both platforms: on Linux
through the module against the stand-in (winproxy_py_argument_errors), and in
the Windows Python of each width under Wine through the shipped .pyd against
Wine's WinHTTP (winproxy_py_windows_argument_errors and its _win64 twin, via
run_windows.py). Both must
give the table's answer, except where Wine is known to differ from Windows:
WINE_DIFFERS holds Wine's own answer for those cases, which the Wine run
asserts instead (commented there), or None where Wine cannot run the
case at all.

Only arguments decide these answers: no case depends on the machine's proxy
settings. A configuration script asked for is one nothing serves (a refused
loopback port), so a call whose arguments pass fails with 12167 on both
platforms; automatic detection is asked for only with arguments that are
refused before any detection starts. Detection flags of no known way
(dwAutoDetectFlags 0x80000000) are left out: Wine answers them 12180 with
auto-detection alone and 87 with a script as well, and Windows documents
neither."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()
ON_WINE = host.on_wine()

ERROR_SUCCESS = 0
ERROR_INVALID_HANDLE = 6
ERROR_INVALID_PARAMETER = 87
ERROR_WINHTTP_INVALID_URL = 12005
ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006
ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167

DETECT = 1  # WINHTTP_AUTOPROXY_AUTO_DETECT
SCRIPT = 2  # WINHTTP_AUTOPROXY_CONFIG_URL
DHCP_DNS = 3  # WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A
URL = u"http://www.example.com/"
NO_SCRIPT = u"http://127.0.0.1:9/none.pac"  # a port nothing listens on
# A script that answers DIRECT, served by run_windows.py under Wine, where the
# script is fetched before the URL asked about is looked at; the stand-in looks
# at the URL first and fetches nothing.
DIRECT_SCRIPT = unicode(os.environ.get("WINPROXY_SCRIPT_SERVER", "http://127.0.0.1:9") +
                        "/direct.pac")
A_SESSION = "a session"  # result: a session handle, not NULL
HANDED_BACK = "the pointer it was given"  # result of a GlobalFree that frees nothing


class Calls(object):
    """What the cases are made of: sessions, records and handles of one test."""

    def __init__(self):
        self.kept = []
        self.session = self.open()
        self.closed = self.open()
        m.WinHttpCloseHandle(self.closed)
        self.foreign = self.keep(ffi.new("int *"))  # memory, not a handle
        self.bogus = ffi.cast("HINTERNET", 0x5a5a5a58)  # a value no call made

    def keep(self, value):
        self.kept.append(value)
        return value

    def open(self):
        return m.WinHttpOpen(u"orvane-test/1.0", lib.WINHTTP_ACCESS_TYPE_NO_PROXY, ffi.NULL,
                             ffi.NULL, 0)

    def options(self, flags, detect=0, script=None, reserved_pointer=None, reserved=0):
        fields = {"dwFlags": flags, "dwAutoDetectFlags": detect, "dwReserved": reserved}
        if script is not None:
            fields["lpszAutoConfigUrl"] = self.keep(ffi.new("wchar_t[]", script))
        if reserved_pointer is not None:
            fields["lpvReserved"] = reserved_pointer
        return self.keep(ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", fields))

    def info(self):
        return self.keep(ffi.new("WINHTTP_PROXY_INFO *"))

    def proxy_for(self, url=URL, options=None, info=None, session=None, script=NO_SCRIPT):
        return (m.WinHttpGetProxyForUrl,
                (self.session if session is None else session, url,
                 self.options(SCRIPT, 0, script) if options is None else options,
                 self.info() if info is None else info))

    def close(self):
        m.WinHttpCloseHandle(self.session)


# name -> (call, made from a Calls object; result; GetLastError code on Windows)
CASES = [
    # Handles: none, one closed (a second close), memory that is no handle, a
    # value no call made.
    ("close NULL", lambda c: (m.WinHttpCloseHandle, (ffi.NULL,)), 0, ERROR_INVALID_HANDLE),
    ("close a closed session", lambda c: (m.WinHttpCloseHandle, (c.closed,)), 0,
     ERROR_INVALID_HANDLE),
    ("close foreign memory", lambda c: (m.WinHttpCloseHandle, (c.foreign,)), 0,
     ERROR_INVALID_HANDLE),
    ("close a bogus handle", lambda c: (m.WinHttpCloseHandle, (c.bogus,)), 0,
     ERROR_INVALID_HANDLE),
    ("proxy for, NULL session", lambda c: c.proxy_for(session=ffi.NULL), 0, ERROR_INVALID_HANDLE),
    ("proxy for, closed session", lambda c: c.proxy_for(session=c.closed), 0,
     ERROR_INVALID_HANDLE),
    ("proxy for, foreign memory", lambda c: c.proxy_for(session=c.foreign), 0,
     ERROR_INVALID_HANDLE),
    ("proxy for, bogus session", lambda c: c.proxy_for(session=c.bogus), 0, ERROR_INVALID_HANDLE),
    # A bad handle is refused before anything else is looked at.
    ("proxy for, closed session and NULL records",
     lambda c: (m.WinHttpGetProxyForUrl, (c.closed, ffi.NULL, ffi.NULL, ffi.NULL)), 0,
     ERROR_INVALID_HANDLE),
    # Records: none to read the options from, none to answer into.
    ("proxy for, NULL options", lambda c: c.proxy_for(options=ffi.NULL), 0,
     ERROR_INVALID_PARAMETER),
    ("proxy for, NULL answer record", lambda c: c.proxy_for(info=ffi.NULL), 0,
     ERROR_INVALID_PARAMETER),
    ("user settings into NULL",
     lambda c: (m.WinHttpGetIEProxyConfigForCurrentUser, (ffi.NULL,)), 0,
     ERROR_INVALID_PARAMETER),
    ("default settings into NULL",
     lambda c: (m.WinHttpGetDefaultProxyConfiguration, (ffi.NULL,)), 0,
     ERROR_INVALID_PARAMETER),
    # dwFlags: neither way of finding a script is asked for.
    ("no flags", lambda c: c.proxy_for(options=c.options(0, DHCP_DNS)), 0,
     ERROR_INVALID_PARAMETER),
    ("unknown flag bits only", lambda c: c.proxy_for(options=c.options(0x80000000, DHCP_DNS)), 0,
     ERROR_INVALID_PARAMETER),
    ("detection flags without auto-detect",
     lambda c: c.proxy_for(options=c.options(0, DHCP_DNS, NO_SCRIPT)), 0, ERROR_INVALID_PARAMETER),
    # Auto-detection asks dwAutoDetectFlags how to detect: none is refused.
    ("auto-detect without detection flags", lambda c: c.proxy_for(options=c.options(DETECT)), 0,
     ERROR_INVALID_PARAMETER),
    ("auto-detect without detection flags, unknown flag bits",
     lambda c: c.proxy_for(options=c.options(DETECT | 0x80000000)), 0, ERROR_INVALID_PARAMETER),
    ("auto-detect and script, without detection flags",
     lambda c: c.proxy_for(options=c.options(DETECT | SCRIPT, 0, NO_SCRIPT)), 0,
     ERROR_INVALID_PARAMETER),
    # A configuration script needs its URL.
    ("script without its URL", lambda c: c.proxy_for(options=c.options(SCRIPT)), 0,
     ERROR_INVALID_PARAMETER),
    ("script without its URL, with auto-detect",
     lambda c: c.proxy_for(options=c.options(DETECT | SCRIPT, DHCP_DNS)), 0,
     ERROR_INVALID_PARAMETER),
    ("script that cannot be had", lambda c: c.proxy_for(options=c.options(SCRIPT, 0, NO_SCRIPT)), 0,
     ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT),
    # A script URL is looked at as the URL asked about is: of no or another
    # scheme, or not parsing.
    ("script URL empty", lambda c: c.proxy_for(options=c.options(SCRIPT, 0, u"")), 0,
     ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("script URL without a scheme",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, u"127.0.0.1:9/none.pac")), 0,
     ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("script URL of another scheme",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, u"ftp://127.0.0.1:9/none.pac")), 0,
     ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("script URL that does not parse",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, u"http://")), 0,
     ERROR_WINHTTP_INVALID_URL),
    ("script URL with a non-ASCII host",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, u"http://h\xe9/none.pac")), 0,
     ERROR_WINHTTP_INVALID_URL),
    ("script that cannot be had, unknown flag bits",
     lambda c: c.proxy_for(options=c.options(SCRIPT | 0x80000000, 0, NO_SCRIPT)), 0,
     ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT),
    # The reserved fields must be NULL and zero.
    ("reserved pointer set",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, NO_SCRIPT, reserved_pointer=c.foreign)), 0,
     ERROR_INVALID_PARAMETER),
    ("reserved number set",
     lambda c: c.proxy_for(options=c.options(SCRIPT, 0, NO_SCRIPT, reserved=1)), 0,
     ERROR_INVALID_PARAMETER),
    # WinHttpOpen: access types and flags.
    ("open, NAMED_PROXY without a proxy",
     lambda c: (m.WinHttpOpen, (u"agent", 3, ffi.NULL, ffi.NULL, 0)), ffi.NULL,
     ERROR_INVALID_PARAMETER),
    ("open, NAMED_PROXY with an empty proxy",
     lambda c: (m.WinHttpOpen, (u"agent", 3, u"", ffi.NULL, 0)), ffi.NULL,
     ERROR_INVALID_PARAMETER),
    ("open, access type 2", lambda c: (m.WinHttpOpen, (u"agent", 2, ffi.NULL, ffi.NULL, 0)),
     ffi.NULL, ERROR_INVALID_PARAMETER),
    ("open, access type 4", lambda c: (m.WinHttpOpen, (u"agent", 4, ffi.NULL, ffi.NULL, 0)),
     ffi.NULL, ERROR_INVALID_PARAMETER),
    ("open, access type 0xFFFFFFFF",
     lambda c: (m.WinHttpOpen, (u"agent", 0xFFFFFFFF, ffi.NULL, ffi.NULL, 0)), ffi.NULL,
     ERROR_INVALID_PARAMETER),
    ("open, unknown flag", lambda c: (m.WinHttpOpen, (u"agent", 0, ffi.NULL, ffi.NULL, 1)),
     ffi.NULL, ERROR_INVALID_PARAMETER),
    ("open, ASYNC and an unknown flag",
     lambda c: (m.WinHttpOpen, (u"agent", 0, ffi.NULL, ffi.NULL, 0x10000001)), ffi.NULL,
     ERROR_INVALID_PARAMETER),
    ("open, no agent", lambda c: (m.WinHttpOpen, (ffi.NULL, 1, ffi.NULL, ffi.NULL, 0)), A_SESSION,
     ERROR_SUCCESS),
    ("open, ASYNC", lambda c: (m.WinHttpOpen, (u"agent", 1, ffi.NULL, ffi.NULL, 0x10000000)),
     A_SESSION, ERROR_SUCCESS),
    # GlobalFree: nothing to free, or memory the platform did not hand out,
    # which it hands back.
    ("free NULL", lambda c: (m.GlobalFree, (ffi.NULL,)), ffi.NULL, ERROR_SUCCESS),
    # Nothing to free: the last error stays as the call before left it.
    ("free NULL after a failure",
     lambda c: (lambda: (m.WinHttpCloseHandle(ffi.NULL), m.GlobalFree(ffi.NULL))[1], ()),
     ffi.NULL, ERROR_INVALID_HANDLE),
    ("free foreign memory", lambda c: (m.GlobalFree, (c.foreign,)), HANDED_BACK,
     ERROR_INVALID_HANDLE),
    ("free a bogus value", lambda c: (m.GlobalFree, (ffi.cast("HGLOBAL", 0x5a5a5a58),)),
     HANDED_BACK, ERROR_INVALID_HANDLE),
]

# The URL asked about, with a script Wine can fetch: (name, URL, code). Its
# scheme is what comes before the first colon; one that is not http or https,
# or none at all, is refused as such before the rest is looked at.
URL_CASES = [
    ("NULL URL", ffi.NULL, ERROR_INVALID_PARAMETER),
    ("empty URL", u"", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("relative URL", u"/index.html", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("URL without a scheme", u"www.example.com", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("URL of 100000 characters", u"x" * 100000, ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("URL with an empty scheme", u"://a/", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("ftp URL", u"ftp://files.example.com/", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("file URL", u"file:///etc/hosts", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("mailto URL", u"mailto:x@example.com", ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
    ("http scheme and nothing else", u"http:", ERROR_WINHTTP_INVALID_URL),
    ("http with one slash", u"http:/www.example.com/", ERROR_WINHTTP_INVALID_URL),
    ("http without a host", u"http://", ERROR_WINHTTP_INVALID_URL),
    ("port out of range", u"http://a:99999/", ERROR_WINHTTP_INVALID_URL),
]
CASES += [(name, lambda c, url=url: c.proxy_for(url=url, script=DIRECT_SCRIPT), 0, code)
          for name, url, code in URL_CASES]

# name -> Wine's answer (result, code), or None where Wine cannot run the case.
WINE_DIFFERS = {
    # Wine writes through the null pointer: the process dies.
    "default settings into NULL": None,
    # Wine ignores the reserved fields and goes on to fetch the script.
    "reserved pointer set": (0, ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT),
    "reserved number set": (0, ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT),
    # Wine looks a script's URL up as a host name, whatever its characters.
    "script URL with a non-ASCII host": (0, ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT),
    # Wine opens a session whatever the access type, proxy and flags.
    "open, NAMED_PROXY without a proxy": (A_SESSION, ERROR_SUCCESS),
    "open, NAMED_PROXY with an empty proxy": (A_SESSION, ERROR_SUCCESS),
    "open, access type 2": (A_SESSION, ERROR_SUCCESS),
    "open, access type 4": (A_SESSION, ERROR_SUCCESS),
    "open, access type 0xFFFFFFFF": (A_SESSION, ERROR_SUCCESS),
    "open, unknown flag": (A_SESSION, ERROR_SUCCESS),
    "open, ASYNC and an unknown flag": (A_SESSION, ERROR_SUCCESS),
}


class ArgumentErrors(unittest.TestCase):
    maxDiff = None

    def test_each_case_gives_its_answer(self):
        names = [name for name, _, _, _ in CASES]
        self.assertEqual(len(set(names)), len(names), "case names must be unique")
        self.assertEqual(set(WINE_DIFFERS) - set(names), set())
        failures = []
        for name, make, result, code in CASES:
            expected = (result, code)
            if ON_WINE and name in WINE_DIFFERS:
                if WINE_DIFFERS[name] is None:
                    continue
                expected = WINE_DIFFERS[name]
            calls = Calls()
            try:
                wrapper, args = make(calls)
                got = wrapper(*args)
                error = m.GetLastError()
                if expected[0] == A_SESSION and got != ffi.NULL:
                    m.WinHttpCloseHandle(got)
                    got = A_SESSION
                elif expected[0] == HANDED_BACK and got == args[0]:
                    got = HANDED_BACK
                if (got, error) != expected:
                    failures.append("%s: %r, not %r" % (name, (got, error), expected))
            finally:
                calls.close()
        self.assertEqual(failures, [])


if __name__ == "__main__":
    unittest.main()
