"""_winproxy_native driven through the real cffi backend, as a host drives it:
constants, layouts, every wrapper's main and failure paths, the last-error
code, and every parameter of every wrapper given values it cannot take.
Memory over many calls and threads at once are in test_stress.py."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()

CONSTANTS = [  # in publication order
    ("WINHTTP_FLAG_ASYNC", 0x10000000),
    ("WINHTTP_AUTO_DETECT_TYPE_DNS_A", 2),
    ("WINHTTP_AUTO_DETECT_TYPE_DHCP", 1),
    ("WINHTTP_AUTOPROXY_CONFIG_URL", 2),
    ("WINHTTP_AUTOPROXY_AUTO_DETECT", 1),
    ("WINHTTP_ACCESS_TYPE_NO_PROXY", 1),
    ("WINHTTP_ACCESS_TYPE_NAMED_PROXY", 3),
    ("WINHTTP_ACCESS_TYPE_DEFAULT_PROXY", 0),
    ("ERROR_WINHTTP_LOGIN_FAILURE", 12015),
]

SAMPLE_ENVIRONMENT = {"http_proxy": "http://user:secret@proxy.example:3128",
                      "HTTPS_PROXY": "sproxy.example:8443",
                      "no_proxy": "localhost, .internal"}


def text(pointer):
    return None if pointer == ffi.NULL else ffi.string(pointer)


def set_last_error(code):
    """Leaves `code` as this thread's saved error, through a platform call."""
    if code == 6:
        m.WinHttpCloseHandle(ffi.NULL)
    elif code == 0:
        m.GlobalFree(ffi.NULL)
    assert m.GetLastError() == code


class RecordingLib(object):
    def __init__(self, refuse=False):
        object.__setattr__(self, "order", [])
        object.__setattr__(self, "refuse", refuse)

    def __setattr__(self, name, value):
        self.order.append(name)
        if self.refuse:
            raise AttributeError("this library object takes no attributes")
        object.__setattr__(self, name, value)


class SetupAndConstants(unittest.TestCase):
    def test_constants_published_with_values(self):
        for name, value in CONSTANTS:
            self.assertEqual(getattr(lib, name), value)
            self.assertIs(type(getattr(lib, name)), int)

    def test_publication_order_and_new_library_object(self):
        recorder = RecordingLib()
        self.assertIsNone(m._cffi_setup(host.type_list(ffi), host.HostError, recorder))
        self.assertEqual(recorder.order, [name for name, _ in CONSTANTS])

    def test_refusing_library_object_stops_at_first_constant(self):
        recorder = RecordingLib(refuse=True)
        with self.assertRaises(AttributeError):
            m._cffi_setup(host.type_list(ffi), host.HostError, recorder)
        self.assertEqual(recorder.order, ["WINHTTP_FLAG_ASYNC"])
        self.assertFalse(hasattr(recorder, "WINHTTP_FLAG_ASYNC"))
        # The type list was stored all the same: the wrappers keep working.
        self.assertEqual(m.WinHttpCloseHandle(ffi.NULL), 0)

    def test_setup_argument_count(self):
        for args in [(host.type_list(ffi), host.HostError), (1, 2, 3, 4), ()]:
            with self.assertRaises(TypeError):
                m._cffi_setup(*args)

    def test_method_table(self):
        names = ["_cffi_layout__WINHTTP_AUTOPROXY_OPTIONS",
                 "_cffi_layout__WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
                 "_cffi_layout__WINHTTP_PROXY_INFO", "GetLastError", "GlobalFree",
                 "WinHttpCloseHandle", "WinHttpGetDefaultProxyConfiguration",
                 "WinHttpGetIEProxyConfigForCurrentUser", "WinHttpGetProxyForUrl",
                 "WinHttpOpen", "_cffi_setup"]
        public = sorted(n for n in dir(m) if not n.startswith("__"))
        self.assertEqual(public, sorted(names))
        for name in names:
            self.assertIsNone(getattr(m, name).__doc__)
        self.assertIsNone(m.__doc__)


class Layouts(unittest.TestCase):
    def test_layouts_equal_what_cffi_computes(self):
        for record in ["WINHTTP_AUTOPROXY_OPTIONS", "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
                       "WINHTTP_PROXY_INFO"]:
            expected = [ffi.sizeof(record), ffi.alignof(record)]
            for name, field in ffi.typeof(record).fields:
                expected += [ffi.offsetof(record, name), ffi.sizeof(field.type)]
            self.assertEqual(getattr(m, "_cffi_layout__" + record)(), expected, record)


class Wrappers(unittest.TestCase):
    def setUp(self):
        host.set_proxy_environment(**SAMPLE_ENVIRONMENT)
        self.session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        self.assertNotEqual(self.session, ffi.NULL)

    def tearDown(self):
        m.WinHttpCloseHandle(self.session)
        host.set_proxy_environment()

    def test_open_and_close(self):
        self.assertIs(ffi.typeof(self.session), ffi.typeof("HINTERNET"))
        for access, proxy, flags in [(0, ffi.NULL, 0), (1, ffi.NULL, lib.WINHTTP_FLAG_ASYNC),
                                     (3, u"proxy:8080", 0), (3L, u"p:1", 0L)]:
            session = m.WinHttpOpen(u"agent", access, proxy, u"<local>", flags)
            self.assertNotEqual(session, ffi.NULL)
            self.assertEqual(m.GetLastError(), 0)
            self.assertEqual(m.WinHttpCloseHandle(session), 1)
            self.assertEqual(m.WinHttpCloseHandle(session), 0)
            self.assertEqual(m.GetLastError(), 6)

    def test_argument_count_errors_name_the_method(self):
        for method, args in [(m.WinHttpGetProxyForUrl, (self.session, u"http://a/", ffi.NULL)),
                             (m.WinHttpGetProxyForUrl, ()),
                             (m.WinHttpOpen, (u"a", 0, ffi.NULL, ffi.NULL, 0, 0))]:
            with self.assertRaises(TypeError) as caught:
                method(*args)
            self.assertIn(method.__name__, str(caught.exception))

    def test_current_user_settings(self):
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *", {"fAutoDetect": 1})
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(config), 1)
        self.assertEqual(config.fAutoDetect, 0)
        self.assertEqual(config.lpszAutoConfigUrl, ffi.NULL)
        self.assertEqual(text(config.lpszProxy),
                         u"http=proxy.example:3128;https=sproxy.example:8443")
        self.assertEqual(text(config.lpszProxyBypass), u"localhost;.internal")
        for pointer in [config.lpszProxy, config.lpszProxyBypass]:
            self.assertEqual(m.GlobalFree(pointer), ffi.NULL)
        host.set_proxy_environment()
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(config), 1)
        self.assertEqual((config.lpszProxy, config.lpszProxyBypass), (ffi.NULL, ffi.NULL))

    def test_default_settings(self):
        info = ffi.new("WINHTTP_PROXY_INFO *")
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(info), 1)
        self.assertEqual(info.dwAccessType, lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY)
        self.assertEqual(text(info.lpszProxy), u"http=proxy.example:3128;https=sproxy.example:8443")
        self.assertEqual(text(info.lpszProxyBypass), u"localhost;.internal")
        m.GlobalFree(info.lpszProxy)
        m.GlobalFree(info.lpszProxyBypass)
        host.set_proxy_environment(no_proxy="localhost")
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(info), 1)
        self.assertEqual(info.dwAccessType, lib.WINHTTP_ACCESS_TYPE_NO_PROXY)
        self.assertEqual((info.lpszProxy, info.lpszProxyBypass), (ffi.NULL, ffi.NULL))

    def test_proxy_for_url(self):
        detect = lib.WINHTTP_AUTOPROXY_AUTO_DETECT
        script = lib.WINHTTP_AUTOPROXY_CONFIG_URL
        cases = [  # url, flags, result, error, access type, proxy
            (u"http://www.example.com/", detect, 1, 0, 3, u"proxy.example:3128"),
            (u"https://www.example.com/x", detect, 1, 0, 3, u"sproxy.example:8443"),
            (u"http://localhost:8080/", detect, 1, 0, 1, None),
            (u"https://db.internal/", detect, 1, 0, 1, None),
            (u"http://www.example.com/", script, 0, 12167, 0, None),
            (u"http://" + u"h" * 100000 + u"/", detect, 1, 0, 3, u"proxy.example:3128"),
        ]
        script_url = ffi.new("wchar_t[]", u"http://127.0.0.1:9/none.pac")
        for url, flags, result, error, access, proxy in cases:
            options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {
                "dwFlags": flags, "dwAutoDetectFlags": 3 if flags & detect else 0,
                "lpszAutoConfigUrl": script_url if flags & script else ffi.NULL})
            info = ffi.new("WINHTTP_PROXY_INFO *")
            self.assertEqual(m.WinHttpGetProxyForUrl(self.session, url, options, info), result,
                             url[:40])
            self.assertEqual(m.GetLastError(), error, url[:40])
            self.assertEqual((info.dwAccessType, text(info.lpszProxy)), (access, proxy))
            m.GlobalFree(info.lpszProxy)
        host.set_proxy_environment()
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                          {"dwFlags": detect, "dwAutoDetectFlags": 3})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"http://a/", options, info), 0)
        self.assertEqual(m.GetLastError(), 12180)

    def test_unusable_proxy_value_fails_every_settings_call(self):
        # Not "no proxy": a socks proxy cannot be named in the answer, so the
        # calls fail with ERROR_BAD_ENVIRONMENT, which GetLastError reports.
        host.set_proxy_environment(http_proxy="socks5://user:secret@proxy.example:1080")
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        info = ffi.new("WINHTTP_PROXY_INFO *")
        for call in [lambda: m.WinHttpGetIEProxyConfigForCurrentUser(config),
                     lambda: m.WinHttpGetDefaultProxyConfiguration(info),
                     lambda: m.WinHttpGetProxyForUrl(self.session, u"http://a/", options, info)]:
            set_last_error(0)
            self.assertEqual((call(), m.GetLastError()), (0, 10))
        self.assertEqual((config.lpszProxy, info.lpszProxy), (ffi.NULL, ffi.NULL))

    def test_credentials_never_leave_the_environment(self):
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        info = ffi.new("WINHTTP_PROXY_INFO *")
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
        m.WinHttpGetIEProxyConfigForCurrentUser(config)
        m.WinHttpGetProxyForUrl(self.session, u"http://a/", options, info)
        for pointer in [config.lpszProxy, config.lpszProxyBypass, info.lpszProxy]:
            self.assertNotIn(u"secret", text(pointer))
            self.assertNotIn(u"user", text(pointer))
            m.GlobalFree(pointer)

    def test_record_arguments_from_lists(self):
        # A list converts into a call-scoped array of records: the answer is
        # written there and gone with it. An empty list holds no record at all;
        # its buffer is padded to one zeroed record, so the platform stays inside
        # it (options of all zeros ask for nothing: error 87).
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration([{}]), 1)
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(({}, {})), 1)
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration([]), 1)
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(()), 1)
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"http://a/", [{}], []), 0)
        self.assertEqual(m.GetLastError(), 87)
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"http://a/", [], [{}]), 0)
        self.assertEqual(m.GetLastError(), 87)

    def test_wide_strings_from_lists_of_characters(self):
        # A list of characters converts into a call-scoped wide string, which
        # gets the terminating zero the list does not bring.
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        url = list(u"http://www.example.com/")
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, url, options, info), 1)
        self.assertEqual(text(info.lpszProxy), u"proxy.example:3128")
        m.GlobalFree(info.lpszProxy)
        session = m.WinHttpOpen(list(u"agent"), 3, list(u"proxy:8080"), tuple(u"<local>"), 0)
        self.assertNotEqual(session, ffi.NULL)
        self.assertEqual(m.WinHttpCloseHandle(session), 1)

    def test_global_free(self):
        self.assertEqual(m.GlobalFree(ffi.NULL), ffi.NULL)
        info = ffi.new("WINHTTP_PROXY_INFO *")
        m.WinHttpGetDefaultProxyConfiguration(info)
        freed = m.GlobalFree(info.lpszProxy)
        self.assertEqual(freed, ffi.NULL)
        self.assertIs(ffi.typeof(freed), ffi.typeof("HGLOBAL"))
        self.assertEqual(m.GetLastError(), 0)
        again = m.GlobalFree(info.lpszProxy)  # no longer ours: handed back untouched
        self.assertEqual(int(ffi.cast("uintptr_t", again)),
                         int(ffi.cast("uintptr_t", info.lpszProxy)))
        self.assertEqual(m.GetLastError(), 6)
        foreign = ffi.new("char[16]")
        self.assertEqual(m.GlobalFree(foreign), foreign)
        self.assertEqual(m.GetLastError(), 6)
        m.GlobalFree(info.lpszProxyBypass)

class BadArguments(unittest.TestCase):
    """Every parameter of every wrapper given values it cannot take. Each has one
    right answer: the backend refuses to convert it, with its error, and the
    platform is not called; or the backend converts it and the platform refuses
    it, with its error code.

    Not here: a char * or char[] cdata, which the backend accepts for any record
    pointer, so the platform writes a whole record at that address; no wrapper can
    know how much memory lies behind an address it is given."""

    # Values the backend refuses, by the kind of parameter, with the error it raises.
    HANDLE = [(None, TypeError), (1.5, TypeError), (7, TypeError), (-1, TypeError),
              (2 ** 64, TypeError), (u"text", TypeError), (u"x" * 100000, TypeError),
              ([], TypeError), ((1, 2), TypeError), ({}, TypeError), (object(), TypeError),
              (bytearray(b"x"), TypeError)]
    WIDE_TEXT = [(None, TypeError), (1.5, TypeError), (7, TypeError), ("bytes", TypeError),
                 ({}, TypeError), ([1], TypeError), ((1, 2), TypeError), (object(), TypeError),
                 (ffi.new("int *"), TypeError)]
    RECORD = [(None, TypeError), (7, TypeError), (1.5, TypeError), ("bytes", TypeError),
              (u"text", TypeError), ({}, TypeError), ([1], TypeError), ((1, 2), TypeError),
              ([{"nope": 1}], KeyError), ((object(),), TypeError), (object(), TypeError),
              (ffi.new("int *"), TypeError)]
    U32 = [(None, TypeError), (1.5, TypeError), ("3", TypeError), (u"3", TypeError),
           ([], TypeError), (ffi.NULL, TypeError), (-1, OverflowError), (2 ** 32, OverflowError),
           (2 ** 64, OverflowError), (-2 ** 70, OverflowError)]

    HANDED_BACK = "the pointer it was given"

    def setUp(self):
        host.set_proxy_environment(http_proxy="proxy.example:3128")
        self.session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        self.options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                               {"dwFlags": 1, "dwAutoDetectFlags": 3})
        self.info = ffi.new("WINHTTP_PROXY_INFO *")
        self.config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")

    def tearDown(self):
        m.WinHttpCloseHandle(self.session)
        host.set_proxy_environment()

    def wrappers(self):
        """(wrapper, arguments that work, the kind of each parameter)."""
        return [
            (m.GlobalFree, [ffi.NULL], [self.HANDLE]),
            (m.WinHttpCloseHandle, [ffi.NULL], [self.HANDLE]),
            (m.WinHttpGetDefaultProxyConfiguration, [self.info], [self.RECORD]),
            (m.WinHttpGetIEProxyConfigForCurrentUser, [self.config], [self.RECORD]),
            (m.WinHttpGetProxyForUrl, [self.session, u"http://a/", self.options, self.info],
             [self.HANDLE, self.WIDE_TEXT, self.RECORD, self.RECORD]),
            (m.WinHttpOpen, [u"agent", 0, u"proxy:1", u"<local>", 0],
             [self.WIDE_TEXT, self.U32, self.WIDE_TEXT, self.WIDE_TEXT, self.U32]),
        ]

    def test_the_backend_refuses_with_its_error(self):
        cases = [(m.GetLastError, (None,), TypeError),
                 (m._cffi_layout__WINHTTP_PROXY_INFO, (1,), TypeError)]
        for wrapper, good, kinds in self.wrappers():
            cases += [(wrapper, tuple(good[:-1]), TypeError),
                      (wrapper, tuple(good + [ffi.NULL]), TypeError)]
            for position, kind in enumerate(kinds):
                for value, error in kind:
                    args = list(good)
                    args[position] = value
                    cases.append((wrapper, tuple(args), error))
        # A code no platform call below could leave: a configuration script that
        # cannot be had (12167). It stays if none runs.
        script_url = ffi.new("wchar_t[]", u"http://127.0.0.1:9/none.pac")
        script = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {
            "dwFlags": lib.WINHTTP_AUTOPROXY_CONFIG_URL, "lpszAutoConfigUrl": script_url})
        for wrapper, args, error in cases:
            m.WinHttpGetProxyForUrl(self.session, u"http://a/", script, self.info)
            try:
                result = wrapper(*args)
            except error:
                pass
            except Exception as other:
                self.fail("%s%r raised %r, not %s" % (wrapper.__name__, args, other,
                                                      error.__name__))
            else:
                self.fail("%s%r returned %r, not %s" % (wrapper.__name__, args, result,
                                                        error.__name__))
            self.assertEqual(m.GetLastError(), 12167, (wrapper.__name__, args))

    def test_the_platform_refuses_with_its_code(self):
        closed = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        m.WinHttpCloseHandle(closed)
        s, url, options, info = self.session, u"http://a/", self.options, self.info
        no_flags = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *")
        foreign = ffi.new("int *")
        cases = [  # wrapper, arguments, result, error code
            (m.GlobalFree, ("bytes",), self.HANDED_BACK, 6),
            (m.GlobalFree, (foreign,), self.HANDED_BACK, 6),
            (m.WinHttpCloseHandle, (ffi.NULL,), 0, 6),
            (m.WinHttpCloseHandle, ("bytes",), 0, 6),
            (m.WinHttpCloseHandle, (foreign,), 0, 6),
            (m.WinHttpCloseHandle, (closed,), 0, 6),
            (m.WinHttpGetDefaultProxyConfiguration, (ffi.NULL,), 0, 87),
            (m.WinHttpGetIEProxyConfigForCurrentUser, (ffi.NULL,), 0, 87),
            (m.WinHttpGetProxyForUrl, (ffi.NULL, url, options, info), 0, 6),
            (m.WinHttpGetProxyForUrl, ("bytes", url, options, info), 0, 6),
            (m.WinHttpGetProxyForUrl, (foreign, url, options, info), 0, 6),
            (m.WinHttpGetProxyForUrl, (closed, url, options, info), 0, 6),
            (m.WinHttpGetProxyForUrl, (s, ffi.NULL, options, info), 0, 87),
            (m.WinHttpGetProxyForUrl, (s, u"", options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, [], options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, u"x" * 100000, options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, u"no url at all", options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, u"http://h\xe9/", options, info), 0, 12005),
            (m.WinHttpGetProxyForUrl, (s, u"ftp://a/", options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, url, ffi.NULL, info), 0, 87),
            (m.WinHttpGetProxyForUrl, (s, url, no_flags, info), 0, 87),
            (m.WinHttpGetProxyForUrl, (s, url, [], info), 0, 87),
            (m.WinHttpGetProxyForUrl, (s, url, options, ffi.NULL), 0, 87),
            (m.WinHttpOpen, (u"agent", 2, ffi.NULL, ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 4, ffi.NULL, ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 4294967295, ffi.NULL, ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 3, ffi.NULL, ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 3, u"", ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 3, [], ffi.NULL, 0), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 0, ffi.NULL, ffi.NULL, 1), ffi.NULL, 87),
            (m.WinHttpOpen, (u"agent", 0, ffi.NULL, ffi.NULL, 0x10000001), ffi.NULL, 87),
        ]
        for wrapper, args, result, error in cases:
            set_last_error(0)
            got = wrapper(*args)
            what = (wrapper.__name__, args)
            if result is self.HANDED_BACK:
                self.assertNotEqual(got, ffi.NULL, what)
                self.assertIs(ffi.typeof(got), ffi.typeof("HGLOBAL"), what)
            else:
                self.assertEqual(got, result, what)
            if result is ffi.NULL:
                self.assertIs(ffi.typeof(got), ffi.typeof("HINTERNET"), what)
            # Reading the code is a wrapped call too, and changes nothing.
            self.assertEqual((m.GetLastError(), m.GetLastError()), (error, error), what)


class BeforeSetup(unittest.TestCase):
    """Runs in a fresh interpreter: the module state is process-wide."""

    def test_wrappers_without_a_usable_type_list(self):
        code = """
import host, cffi, _winproxy_native as m
ffi = cffi.FFI(); ffi.cdef(host.CDEF); types = host.type_list(ffi)
assert m._cffi_layout__WINHTTP_PROXY_INFO()[0] == ffi.sizeof("WINHTTP_PROXY_INFO")
assert type(m.GetLastError()) is long
def fails(error, text):
    try:
        m.WinHttpCloseHandle(ffi.NULL)
    except error as e:
        assert text in str(e), str(e)
    else:
        raise AssertionError("no error")
fails(RuntimeError, "_cffi_setup has not been called")
# The argument count is checked first, as for any call, by the runtime.
try:
    m.WinHttpGetProxyForUrl(ffi.NULL, u"http://a/", ffi.NULL)
except TypeError as e:
    assert "WinHttpGetProxyForUrl" in str(e) and "4 arguments" in str(e), str(e)
else:
    raise AssertionError("no error")
m._cffi_setup(tuple(types), host.HostError, host.Lib())
fails(TypeError, "not a list")
m._cffi_setup(types[:5], host.HostError, host.Lib())
fails(TypeError, "fewer than 6 items")
m._cffi_setup(types + [None], host.HostError, host.Lib())
assert m.WinHttpCloseHandle(ffi.NULL) == 0 and m.GetLastError() == 6
print("ok")
"""
        status, output = host.run_python(code, host.module_path())
        self.assertEqual((status, output.strip()), (0, "ok"), output)


if __name__ == "__main__":
    unittest.main()
