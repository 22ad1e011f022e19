"""_winproxy_native driven through the real cffi backend, as a host drives it:
constants, layouts, every wrapper's main and failure paths, the last-error
code, argument errors, bad input, and a memory check over 100,000 calls."""
import os
import sys
import threading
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
    """Leaves `code` as this thread's saved error, through a failing platform call."""
    if code == 6:
        m.WinHttpCloseHandle(ffi.NULL)
    elif code == 87:
        m.WinHttpGetDefaultProxyConfiguration(ffi.NULL)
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

    def test_open_failures_reach_the_platform(self):
        for access, proxy, flags in [(2, ffi.NULL, 0), (4294967295, ffi.NULL, 0),
                                     (3, ffi.NULL, 0), (3, u"", 0), (0, ffi.NULL, 1)]:
            set_last_error(0)
            session = m.WinHttpOpen(u"agent", access, proxy, ffi.NULL, flags)
            self.assertEqual(session, ffi.NULL)
            self.assertIs(ffi.typeof(session), ffi.typeof("HINTERNET"))
            self.assertEqual(m.GetLastError(), 87)

    def test_refused_conversions_do_not_call_the_platform(self):
        # The saved error stays as the previous call left it: no platform call ran.
        cases = [(m.WinHttpOpen, (u"a", -1, ffi.NULL, ffi.NULL, 0), OverflowError),
                 (m.WinHttpOpen, (u"a", 2 ** 32, ffi.NULL, ffi.NULL, 0), OverflowError),
                 (m.WinHttpOpen, (u"a", 0, ffi.NULL, ffi.NULL, 1.5), TypeError),
                 (m.WinHttpOpen, (u"a", 0, ffi.NULL, ffi.NULL), TypeError),
                 (m.WinHttpGetProxyForUrl, (self.session, u"http://a/", ffi.NULL), TypeError),
                 (m.WinHttpGetProxyForUrl, (self.session, 7, ffi.NULL, ffi.NULL), TypeError),
                 (m.WinHttpCloseHandle, (u"not a handle",), TypeError),
                 (m.GlobalFree, (None,), TypeError)]
        for method, args, error in cases:
            set_last_error(6)
            with self.assertRaises(error):
                method(*args)
            self.assertEqual(m.GetLastError(), 6, (method.__name__, args))

    def test_argument_count_errors_name_the_method(self):
        for method, args in [(m.WinHttpGetProxyForUrl, (self.session, u"http://a/", ffi.NULL)),
                             (m.WinHttpGetProxyForUrl, ()),
                             (m.WinHttpOpen, (u"a", 0, ffi.NULL, ffi.NULL, 0, 0))]:
            with self.assertRaises(TypeError) as caught:
                method(*args)
            self.assertIn(method.__name__, str(caught.exception))
        for method in [m.GlobalFree, m.WinHttpCloseHandle]:
            self.assertRaises(TypeError, method)
            self.assertRaises(TypeError, method, ffi.NULL, ffi.NULL)
        self.assertRaises(TypeError, m.GetLastError, 1)
        self.assertRaises(TypeError, m._cffi_layout__WINHTTP_PROXY_INFO, 1)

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
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(ffi.NULL), 0)
        self.assertEqual(m.GetLastError(), 87)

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
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(ffi.NULL), 0)
        self.assertEqual(m.GetLastError(), 87)

    def test_proxy_for_url(self):
        detect = lib.WINHTTP_AUTOPROXY_AUTO_DETECT
        script = lib.WINHTTP_AUTOPROXY_CONFIG_URL
        cases = [  # url, flags, result, error, access type, proxy
            (u"http://www.example.com/", detect, 1, 0, 3, u"proxy.example:3128"),
            (u"https://www.example.com/x", detect, 1, 0, 3, u"sproxy.example:8443"),
            (u"http://localhost:8080/", detect, 1, 0, 1, None),
            (u"https://db.internal/", detect, 1, 0, 1, None),
            (u"http://www.example.com/", script, 0, 12167, 0, None),
            (u"http://www.example.com/", 0, 0, 87, 0, None),
            (u"ftp://www.example.com/", detect, 0, 12006, 0, None),
            (u"no url at all", detect, 0, 12005, 0, None),
            (u"", detect, 0, 12005, 0, None),
            (u"http://" + u"h" * 100000 + u"/", detect, 1, 0, 3, u"proxy.example:3128"),
        ]
        for url, flags, result, error, access, proxy in cases:
            options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                              {"dwFlags": flags, "dwAutoDetectFlags": 3})
            info = ffi.new("WINHTTP_PROXY_INFO *")
            self.assertEqual(m.WinHttpGetProxyForUrl(self.session, url, options, info), result,
                             url[:40])
            self.assertEqual(m.GetLastError(), error, url[:40])
            self.assertEqual((info.dwAccessType, text(info.lpszProxy)), (access, proxy))
            m.GlobalFree(info.lpszProxy)
        host.set_proxy_environment()
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": detect})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"http://a/", options, info), 0)
        self.assertEqual(m.GetLastError(), 12180)
        for session, url, opts, record in [(ffi.NULL, u"http://a/", options, info),
                                           (self.session, ffi.NULL, options, info),
                                           (self.session, u"http://a/", ffi.NULL, info),
                                           (self.session, u"http://a/", options, ffi.NULL)]:
            self.assertEqual(m.WinHttpGetProxyForUrl(session, url, opts, record), 0)
            self.assertEqual(m.GetLastError(), 6 if session == ffi.NULL else 87)

    def test_credentials_never_leave_the_environment(self):
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        info = ffi.new("WINHTTP_PROXY_INFO *")
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1})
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

    def test_last_error_is_per_thread(self):
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"ftp://a/", options, info), 0)
        seen = []

        def other_thread():
            m.WinHttpGetDefaultProxyConfiguration(ffi.NULL)
            seen.append(m.GetLastError())

        worker = threading.Thread(target=other_thread)
        worker.start()
        worker.join()
        self.assertEqual(seen, [87])
        self.assertEqual(m.GetLastError(), 12006)
        self.assertEqual(m.GetLastError(), 12006)  # reading it changes nothing


class BadInput(unittest.TestCase):
    BAD = [None, 1.5, -1, 2 ** 32, 2 ** 64, -2 ** 70, "bytes", u"", u"x" * 100000, object(),
           [], (1, 2), ffi.new("int *")]
    # Not here: a void * or char * cdata, which the backend accepts for any record
    # pointer, so the platform writes a whole record at that address; no wrapper
    # can know how much memory lies behind an address it is given.

    def test_every_wrapper_raises_or_answers(self):
        session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        calls = []
        for bad in self.BAD:
            calls += [(m.GlobalFree, (bad,)), (m.WinHttpCloseHandle, (bad,)),
                      (m.WinHttpGetDefaultProxyConfiguration, (bad,)),
                      (m.WinHttpGetIEProxyConfigForCurrentUser, (bad,))]
            for position in range(4):
                args = [session, u"http://a/", options, info]
                args[position] = bad
                calls.append((m.WinHttpGetProxyForUrl, tuple(args)))
            for position in range(5):
                args = [u"agent", 0, ffi.NULL, ffi.NULL, 0]
                args[position] = bad
                calls.append((m.WinHttpOpen, tuple(args)))
        for method, args in calls:
            try:
                result = method(*args)
            except (TypeError, OverflowError, ValueError):
                continue
            # Accepted by the backend (a valid string or pointer): the platform answered.
            self.assertTrue(isinstance(result, int) or isinstance(result, ffi.CData))
            if method is m.WinHttpOpen and result != ffi.NULL:
                m.WinHttpCloseHandle(result)
        m.WinHttpCloseHandle(session)

    def test_memory_stays_flat_over_100000_calls(self):
        host.set_proxy_environment(**SAMPLE_ENVIRONMENT)
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")

        def calls(count):
            for _ in xrange(count):
                session = m.WinHttpOpen(u"agent/1.0", 0, ffi.NULL, u"<local>", 0)
                m.WinHttpGetIEProxyConfigForCurrentUser(config)
                m.GlobalFree(config.lpszProxy)
                m.GlobalFree(config.lpszProxyBypass)
                m.WinHttpCloseHandle(session)
                try:
                    m.WinHttpOpen(u"agent", -1, ffi.NULL, ffi.NULL, 0)
                except OverflowError:
                    pass

        def resident_pages():
            with open("/proc/self/statm") as statm:
                return int(statm.read().split()[1])

        calls(5000)
        before = resident_pages()
        calls(20000)  # 20,000 rounds of six wrapper calls each
        growth_kib = (resident_pages() - before) * os.sysconf("SC_PAGE_SIZE") // 1024
        host.set_proxy_environment()
        if "libasan" not in os.environ.get("LD_PRELOAD", ""):  # ASan's quarantine grows
            self.assertLess(growth_kib, 1024)


class BeforeSetup(unittest.TestCase):
    """Runs in a fresh interpreter: the module state is process-wide."""

    def test_wrappers_without_a_usable_type_list(self):
        code = """
import host, cffi, _winproxy_native as m
ffi = cffi.FFI(); ffi.cdef(host.CDEF); types = host.type_list(ffi)
assert m._cffi_layout__WINHTTP_PROXY_INFO()[0] == ffi.sizeof("WINHTTP_PROXY_INFO")
assert m.GetLastError() >= 0
def fails(error, text):
    try:
        m.WinHttpCloseHandle(ffi.NULL)
    except error as e:
        assert text in str(e), str(e)
    else:
        raise AssertionError("no error")
fails(RuntimeError, "_cffi_setup has not been called")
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
