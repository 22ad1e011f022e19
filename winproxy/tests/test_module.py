"""_winproxy_native driven through the real cffi backend, as a host drives it:
import (and an import that fails, then works), constants, layouts, every
wrapper's main and failure paths with either style of handle declaration, the
last-error code, and every parameter of every wrapper given values it cannot
take: arrays too small, arrays a later argument's conversion changes after they
were looked at, and ffi.gc's wrappers of arrays among them.
Memory over many calls and threads at once are in test_stress.py."""
import gc
import os
import sys
import unittest
import warnings
import weakref

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()
import cffi  # noqa: E402  (found through the path host.set_up sets)
import _cffi_backend  # noqa: E402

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
        m.WinHttpCloseHandle(m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0))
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
            with self.assertRaises(TypeError) as raised:
                m._cffi_setup(*args)
            self.assertEqual(str(raised.exception),
                             "_cffi_setup() takes exactly 3 arguments (%d given)" % len(args))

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


RECORDS = ["WINHTTP_AUTOPROXY_OPTIONS", "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
           "WINHTTP_PROXY_INFO"]


def layout_in(own_ffi, record):
    """The record's layout as the host's declarations give it."""
    layout = [own_ffi.sizeof(record), own_ffi.alignof(record)]
    for name, field in own_ffi.typeof(record).fields:
        layout += [own_ffi.offsetof(record, name), own_ffi.sizeof(field.type)]
    return layout


class Layouts(unittest.TestCase):
    def test_layouts_equal_what_cffi_computes(self):
        for record in RECORDS:
            self.assertEqual(getattr(m, "_cffi_layout__" + record)(), layout_in(ffi, record),
                             record)


class HandleStyles(unittest.TestCase):
    """A host with its own declarations drives every wrapper, its handles
    declared as void pointers or as pointers to opaque structs of their own
    (kept apart by type), each handle passed on from the call that made it."""

    def tearDown(self):
        m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
        host.set_proxy_environment()

    def test_every_wrapper_with_either_handle_style(self):
        host.set_proxy_environment(http_proxy="proxy.example:3128", no_proxy="localhost")
        for style, cdef in [("void *", host.CDEF), ("opaque struct", host.OPAQUE_HANDLES_CDEF)]:
            own = cffi.FFI()
            own.cdef(cdef)
            for record in RECORDS:
                self.assertEqual(getattr(m, "_cffi_layout__" + record)(), layout_in(own, record),
                                 (style, record))
            own_lib = host.Lib()
            self.assertIsNone(m._cffi_setup(host.type_list(own), host.HostError, own_lib))
            session = m.WinHttpOpen(u"agent", own_lib.WINHTTP_ACCESS_TYPE_NO_PROXY, own.NULL,
                                    own.NULL, 0)
            self.assertIs(own.typeof(session), own.typeof("HINTERNET"), style)
            self.assertNotEqual(session, own.NULL, style)
            # Under Wine the platform fetches the script before it looks at the
            # URL's scheme: there the test's script server serves it.
            script = own.new("wchar_t[]", unicode(
                os.environ.get("WINPROXY_SCRIPT_SERVER", "http://127.0.0.1:9") + "/proxy.pac"))
            options = own.new("WINHTTP_AUTOPROXY_OPTIONS *", {
                "dwFlags": own_lib.WINHTTP_AUTOPROXY_CONFIG_URL, "lpszAutoConfigUrl": script})
            info = own.new("WINHTTP_PROXY_INFO *")
            self.assertEqual((m.WinHttpGetProxyForUrl(session, u"ftp://a/", options, info),
                              m.GetLastError()), (0, 12006), style)
            config = own.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
            self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(config), 1, style)
            self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(info), 1, style)
            # The platform's strings, freed through the handle type the host declared.
            for pointer in [config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass,
                            info.lpszProxy, info.lpszProxyBypass]:
                freed = m.GlobalFree(own.cast("HGLOBAL", pointer))
                self.assertIs(own.typeof(freed), own.typeof("HGLOBAL"), style)
                self.assertEqual((freed, m.GetLastError()), (own.NULL, 0), style)
            # No list is a handle, in either style.
            for method in [m.GlobalFree, m.WinHttpCloseHandle]:
                self.assertRaises(TypeError, method, [1])
            self.assertEqual(m.WinHttpCloseHandle(session), 1, style)
            self.assertEqual((m.WinHttpCloseHandle(session), m.GetLastError()), (0, 6), style)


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
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                          {"dwFlags": detect, "dwAutoDetectFlags": 3})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        # The upper-case NO_PROXY alone is read as no_proxy is.
        host.set_proxy_environment(http_proxy="proxy.example:3128", NO_PROXY="localhost")
        for url, access, proxy in [(u"http://localhost/", 1, None),
                                   (u"http://www.example.com/", 3, u"proxy.example:3128")]:
            self.assertEqual((m.WinHttpGetProxyForUrl(self.session, url, options, info),
                              m.GetLastError(), info.dwAccessType, text(info.lpszProxy)),
                             (1, 0, access, proxy), url)
            m.GlobalFree(info.lpszProxy)
        host.set_proxy_environment()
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

    def test_strings_in_a_record_given_as_a_list_stay_the_callers(self):
        # The strings the platform puts into a record given as a list are freed
        # by the wrapper (the leak check is in test_stress.py). What the caller
        # wrote into such a record's string fields is not the platform's, and a
        # failing call leaves them untouched: the caller's string is not freed.
        info = ffi.new("WINHTTP_PROXY_INFO *")
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(info), 1)
        mine = info.lpszProxy
        host.set_proxy_environment(http_proxy="socks5://proxy.example:1080")
        for call in [lambda: m.WinHttpGetDefaultProxyConfiguration([{"lpszProxy": mine}]),
                     lambda: m.WinHttpGetIEProxyConfigForCurrentUser([{"lpszProxy": mine}]),
                     lambda: m.WinHttpGetProxyForUrl(self.session, u"http://a/",
                                                     [{"dwFlags": 1, "dwAutoDetectFlags": 3}],
                                                     [{"lpszProxy": mine}])]:
            self.assertEqual((call(), m.GetLastError()), (0, 10))
        self.assertEqual(ffi.string(mine), u"http=proxy.example:3128;https=sproxy.example:8443")
        self.assertEqual((m.GlobalFree(mine), m.GetLastError()), (ffi.NULL, 0))
        m.GlobalFree(info.lpszProxyBypass)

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

    def leave_a_known_code(self):
        """Leaves an error code (12167: a configuration script that cannot be
        had) that no call below leaves; it stays if no platform call runs."""
        script_url = ffi.new("wchar_t[]", u"http://127.0.0.1:9/none.pac")
        script = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {
            "dwFlags": lib.WINHTTP_AUTOPROXY_CONFIG_URL, "lpszAutoConfigUrl": script_url})
        m.WinHttpGetProxyForUrl(self.session, u"http://a/", script, self.info)
        self.assertEqual(m.GetLastError(), 12167)

    def assert_refused_before_the_call(self, cases):
        """Each (wrapper, arguments, message): ValueError with the message, and
        the last error code is the one left before, as no platform call ran."""
        for wrapper, args, message in cases:
            self.leave_a_known_code()
            with self.assertRaises(ValueError) as raised:
                wrapper(*args)
            self.assertEqual((str(raised.exception), m.GetLastError()), (message, 12167))

    def test_arrays_smaller_than_what_the_platform_uses(self):
        # An array holds a known number of bytes; the platform writes or reads a
        # whole record there, or a wide string up to its zero. Smaller arrays
        # are refused, naming the parameter, before the platform is called.
        s, url, options, info = self.session, u"http://a/", self.options, self.info
        sizes = dict((name, ffi.sizeof(name)) for name in RECORDS)

        def too_small(method, parameter, record, size):
            return "%s: %s is an array of %d bytes, smaller than one %s (%d bytes)" % (
                method, parameter, size, record, sizes[record])

        no_zero = "%s: %s is an array with no terminating zero"
        cases = [  # wrapper, arguments, the ValueError's message
            (m.WinHttpGetDefaultProxyConfiguration, (ffi.new("WINHTTP_PROXY_INFO[0]"),),
             too_small("WinHttpGetDefaultProxyConfiguration", "pProxyInfo", "WINHTTP_PROXY_INFO",
                       0)),
            (m.WinHttpGetDefaultProxyConfiguration, (ffi.new("char[1]"),),
             too_small("WinHttpGetDefaultProxyConfiguration", "pProxyInfo", "WINHTTP_PROXY_INFO",
                       1)),
            (m.WinHttpGetIEProxyConfigForCurrentUser,
             (ffi.new("char[%d]" % (sizes["WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"] - 1)),),
             too_small("WinHttpGetIEProxyConfigForCurrentUser", "pProxyConfig",
                       "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
                       sizes["WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"] - 1)),
            (m.WinHttpGetProxyForUrl, (s, url, ffi.new("WINHTTP_AUTOPROXY_OPTIONS[0]"), info),
             too_small("WinHttpGetProxyForUrl", "pAutoProxyOptions", "WINHTTP_AUTOPROXY_OPTIONS",
                       0)),
            (m.WinHttpGetProxyForUrl, (s, url, options, ffi.new("WINHTTP_PROXY_INFO[0]")),
             too_small("WinHttpGetProxyForUrl", "pProxyInfo", "WINHTTP_PROXY_INFO", 0)),
            (m.WinHttpGetProxyForUrl, (s, ffi.new("wchar_t[9]", u"http://a/"), options, info),
             no_zero % ("WinHttpGetProxyForUrl", "lpcwszUrl")),
            (m.WinHttpGetProxyForUrl, (s, ffi.new("wchar_t[0]"), options, info),
             no_zero % ("WinHttpGetProxyForUrl", "lpcwszUrl")),
            (m.WinHttpOpen, (ffi.new("wchar_t[5]", u"agent"), 0, ffi.NULL, ffi.NULL, 0),
             no_zero % ("WinHttpOpen", "pszAgentW")),
            (m.WinHttpOpen, (u"agent", 3, ffi.new("wchar_t[1]", u"p"), ffi.NULL, 0),
             no_zero % ("WinHttpOpen", "pszProxyW")),
            (m.WinHttpOpen, (u"agent", 3, u"p:1", ffi.new("wchar_t[2]", u"<l"), 0),
             no_zero % ("WinHttpOpen", "pszProxyBypassW")),
        ]
        try:  # an array over a buffer: cffi 1.12 on
            typed_buffer = ffi.from_buffer("WINHTTP_PROXY_INFO[]", bytearray(1))
        except (AttributeError, TypeError):
            pass
        else:
            cases.append((m.WinHttpGetDefaultProxyConfiguration, (typed_buffer,),
                          too_small("WinHttpGetDefaultProxyConfiguration", "pProxyInfo",
                                    "WINHTTP_PROXY_INFO", 0)))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # cffi's warning about char arrays for records
            self.assert_refused_before_the_call(cases)
            # Arrays large enough, and pointers however they were made, are taken:
            # the platform answers as it does for the plain arguments.
            answer = (m.WinHttpGetProxyForUrl(s, url, options, info), m.GetLastError())
            m.GlobalFree(info.lpszProxy)
            records = ffi.new("WINHTTP_PROXY_INFO[1]")
            big_enough = ffi.new("char[%d]" % sizes["WINHTTP_PROXY_INFO"])
            url_text = ffi.new("wchar_t[]", url)
            for args in [(s, ffi.new("wchar_t[]", url), options, records),
                         (s, ffi.new("wchar_t[20]", url),
                          ffi.new("WINHTTP_AUTOPROXY_OPTIONS[1]",
                                  [{"dwFlags": 1, "dwAutoDetectFlags": 3}]), big_enough),
                         (s, ffi.cast("wchar_t *", url_text), options,
                          ffi.cast("void *", records))]:
                self.assertEqual((m.WinHttpGetProxyForUrl(*args), m.GetLastError()), answer)
            for pointer in [records[0].lpszProxy, ffi.cast("WINHTTP_PROXY_INFO *",
                                                           big_enough).lpszProxy]:
                m.GlobalFree(pointer)

    def test_addresses_misaligned_for_what_the_platform_reads(self):
        # The platform reads a record's fields and a wide string's characters
        # in place. A char array sliced at an odd offset (which the backend
        # takes for any pointer, with a warning) or a pointer cast to an odd
        # address is refused, naming the parameter, before the platform is
        # called, whatever the array's size.
        s, url, options, info = self.session, u"http://a/", self.options, self.info
        memory = ffi.new("char[]", 256)  # zero-filled: every slice has its zero
        odd = ffi.cast("char *", memory) + 1

        def misaligned(method, parameter, what):
            return "%s: %s is at an address not aligned for %s (%d bytes)" % (
                method, parameter, what, ffi.alignof(what if what in RECORDS else "wchar_t"))

        wide = "a wide character"
        cases = [  # wrapper, arguments, the ValueError's message
            (m.WinHttpOpen, (memory[1:256], 0, ffi.NULL, ffi.NULL, 0),
             misaligned("WinHttpOpen", "pszAgentW", wide)),
            (m.WinHttpOpen, (u"agent", 3, u"p:1", ffi.cast("LPCWSTR", odd), 0),
             misaligned("WinHttpOpen", "pszProxyBypassW", wide)),
            (m.WinHttpGetProxyForUrl, (s, memory[1:256], options, info),
             misaligned("WinHttpGetProxyForUrl", "lpcwszUrl", wide)),
            (m.WinHttpGetProxyForUrl,
             (s, url, ffi.cast("WINHTTP_AUTOPROXY_OPTIONS *", odd), info),
             misaligned("WinHttpGetProxyForUrl", "pAutoProxyOptions",
                        "WINHTTP_AUTOPROXY_OPTIONS")),
            (m.WinHttpGetProxyForUrl, (s, url, options, memory[1:256]),
             misaligned("WinHttpGetProxyForUrl", "pProxyInfo", "WINHTTP_PROXY_INFO")),
            (m.WinHttpGetDefaultProxyConfiguration, (ffi.cast("WINHTTP_PROXY_INFO *", odd),),
             misaligned("WinHttpGetDefaultProxyConfiguration", "pProxyInfo",
                        "WINHTTP_PROXY_INFO")),
            (m.WinHttpGetIEProxyConfigForCurrentUser, (memory[1:256],),
             misaligned("WinHttpGetIEProxyConfigForCurrentUser", "pProxyConfig",
                        "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG")),
        ]
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # cffi's warning about char arrays for records
            self.assert_refused_before_the_call(cases)
            # The same memory sliced at an aligned offset is taken.
            aligned = ffi.alignof("WINHTTP_AUTOPROXY_OPTIONS")
            session = m.WinHttpOpen(memory[aligned:256], 0, ffi.NULL, ffi.NULL, 0)
            self.assertEqual(m.WinHttpCloseHandle(session), 1)
            self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(memory[aligned:256]), 1)
            m.GlobalFree(ffi.cast("WINHTTP_PROXY_INFO *", memory + aligned).lpszProxy)

    def test_arrays_changed_by_a_later_conversion(self):
        # An array is checked once every argument is converted: Python code a
        # later argument's conversion runs (an __int__ of a record field, of
        # WinHttpOpen's flags) that overwrites its terminating zero leaves an
        # array the platform would read past, and it is refused, naming the
        # parameter, before the platform is called. The texts are long enough
        # to sit in heap blocks of their own, where a read past them shows.
        class Overwrite(object):
            def __init__(self, array, value):
                self.array, self.value = array, value

            def __int__(self):
                self.array[len(self.array) - 1] = u"x"
                return self.value

        no_zero = "%s: %s is an array with no terminating zero"
        s, info = self.session, self.info
        long_url, agent = u"http://www.example.com/" + u"a" * 1000, u"agent" * 300
        cases = [  # the array, the arguments it is used in, the ValueError's message
            (lambda: ffi.new("wchar_t[]", long_url),
             lambda url: (m.WinHttpGetProxyForUrl, (s, url, [
                 {"dwFlags": Overwrite(url, 1), "dwAutoDetectFlags": 3}], info)),
             no_zero % ("WinHttpGetProxyForUrl", "lpcwszUrl")),
            (lambda: ffi.new("wchar_t[]", long_url),
             lambda url: (m.WinHttpGetProxyForUrl, (s, url, self.options, [
                 {"dwAccessType": Overwrite(url, 0)}])),
             no_zero % ("WinHttpGetProxyForUrl", "lpcwszUrl")),
            (lambda: ffi.new("wchar_t[]", agent),
             lambda array: (m.WinHttpOpen, (array, 0, ffi.NULL, ffi.NULL, Overwrite(array, 0))),
             no_zero % ("WinHttpOpen", "pszAgentW")),
            (lambda: ffi.new("wchar_t[]", agent),
             lambda array: (m.WinHttpOpen, (u"agent", 3, array, ffi.NULL, Overwrite(array, 0))),
             no_zero % ("WinHttpOpen", "pszProxyW")),
        ]
        for make_array, make_call, message in cases:
            wrapper, args = make_call(make_array())
            self.leave_a_known_code()
            with self.assertRaises(ValueError) as raised:
                wrapper(*args)
            self.assertEqual((str(raised.exception), m.GetLastError()), (message, 12167))

    def test_arrays_wrapped_by_ffi_gc(self):
        # ffi.gc's wrapper of a variable-length array holds no length of its own
        # (the backend reads a length it never stored there): refused with a
        # TypeError naming the parameter, before the platform is called. A
        # fixed-length array's size is its type's, so its wrapper is taken.
        s, url, options, info = self.session, u"http://www.example.com/", self.options, self.info
        wrapped = lambda ctype, init: ffi.gc(ffi.new(ctype, init), lambda array: None)
        try:
            wrapped("wchar_t[]", u"x")
        except TypeError:  # cffi before 1.2 wraps by a cast, which takes no array of unknown length
            return
        refused = ("%s: %s is an array of unknown length wrapped by ffi.gc, whose length the "
                   "backend does not keep; pass the array itself")
        cases = [
            (m.WinHttpGetDefaultProxyConfiguration, (wrapped("WINHTTP_PROXY_INFO[]", 0),),
             ("WinHttpGetDefaultProxyConfiguration", "pProxyInfo")),
            (m.WinHttpGetIEProxyConfigForCurrentUser,
             (wrapped("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG[]", 1),),
             ("WinHttpGetIEProxyConfigForCurrentUser", "pProxyConfig")),
            (m.WinHttpGetProxyForUrl, (s, wrapped("wchar_t[]", url), options, info),
             ("WinHttpGetProxyForUrl", "lpcwszUrl")),
            (m.WinHttpGetProxyForUrl,
             (s, url, wrapped("WINHTTP_AUTOPROXY_OPTIONS[]", [{"dwFlags": 1}]), info),
             ("WinHttpGetProxyForUrl", "pAutoProxyOptions")),
            (m.WinHttpGetProxyForUrl, (s, url, options, wrapped("WINHTTP_PROXY_INFO[]", 0)),
             ("WinHttpGetProxyForUrl", "pProxyInfo")),
            (m.WinHttpOpen, (u"agent", 3, wrapped("wchar_t[]", u"p:1"), ffi.NULL, 0),
             ("WinHttpOpen", "pszProxyW")),
        ]
        for wrapper, args, named in cases:
            self.leave_a_known_code()
            with self.assertRaises(TypeError) as raised:
                wrapper(*args)
            self.assertEqual((str(raised.exception), m.GetLastError()), (refused % named, 12167))
        answer = (m.WinHttpGetProxyForUrl(s, url, options, info), m.GetLastError())
        m.GlobalFree(info.lpszProxy)
        records = wrapped("WINHTTP_PROXY_INFO[1]", None)
        self.assertEqual((m.WinHttpGetProxyForUrl(s, wrapped("wchar_t[40]", url), options,
                                                  records), m.GetLastError()), answer)
        m.GlobalFree(records[0].lpszProxy)

    def test_lists_changed_while_they_are_converted(self):
        # Python code run by an item's conversion empties the list being
        # converted: the conversion goes on with the items the list had.
        class Emptying(object):
            def __init__(self, target, value):
                self.target, self.value = target, value

            def __int__(self):
                del self.target[:]
                return self.value

        s, url = self.session, u"http://www.example.com/"
        records, fields, in_tuple, info_records = [], [], [], []
        # So long that its item storage is handed back to the system once emptied.
        records += ([{"dwFlags": Emptying(records, 1), "dwAutoDetectFlags": 3}] +
                    [{"dwFlags": 1, "dwAutoDetectFlags": 3}] * 20000)
        fields += [Emptying(fields, 1), 3, ffi.NULL, ffi.NULL, 0, 0]  # a record as its fields
        in_tuple += [1, Emptying(in_tuple, 3), ffi.NULL, ffi.NULL, 0, 0]
        info_records += [{"dwAccessType": Emptying(info_records, 0)}]
        for options, info in [(records, self.info), ([fields], self.info),
                              ((in_tuple,), self.info), (self.options, info_records)]:
            self.assertEqual((m.WinHttpGetProxyForUrl(s, url, options, info), m.GetLastError()),
                             (1, 0))
        self.assertEqual((records, fields, in_tuple, info_records), ([], [], [], []))
        self.assertEqual(ffi.string(self.info.lpszProxy), u"proxy.example:3128")
        m.GlobalFree(self.info.lpszProxy)

    def test_lists_changed_while_they_are_copied(self):
        # The collector, run by the allocation of a list's copy (more than 20
        # items: no spare tuple of that size is kept), calls weak references'
        # callbacks that shorten or lengthen the list. The threshold is one and
        # each callback leaves new garbage with a callback behind, so every
        # allocation of the call collects, the copy's among them: the backend
        # sized the buffer by the length the list had, so the call is refused.
        s, options, info = self.session, self.options, self.info

        class Node(object):
            pass

        for change in [list.pop, lambda url: url.append(u"x")]:
            url = list(u"http://www.example.com/" + u"x" * 40)
            args, callbacks, armed = (s, url, options, info), [], [True]

            def arm():
                cycle = Node()
                cycle.self = cycle
                callbacks.append(weakref.ref(cycle, fire))

            def fire(ref):
                if armed[0]:
                    change(url)
                    arm()

            raises = self.assertRaises(RuntimeError)
            gc.collect()
            arm()
            threshold = gc.get_threshold()
            gc.set_threshold(1)
            try:
                with raises:
                    m.WinHttpGetProxyForUrl(*args)
            finally:
                armed[0] = False
                gc.set_threshold(*threshold)
            self.assertNotEqual(len(url), 63)
            self.assertEqual(str(raises.exception), "list changed size during conversion")
            del raises, callbacks[:]

    def test_the_platform_refuses_with_its_code(self):
        # Values the backend converts in ways only a module call can give (a
        # byte string as a handle, an empty list as a wide string or a record),
        # which reach the platform and are refused there. The platform's own
        # answers to NULL, closed and foreign handles, records and URLs stand
        # in test_argument_errors.py, which also runs against Windows' WinHTTP.
        s, url, options, info = self.session, u"http://a/", self.options, self.info
        cases = [  # wrapper, arguments, result, error code
            (m.GlobalFree, ("bytes",), self.HANDED_BACK, 6),
            (m.WinHttpCloseHandle, ("bytes",), 0, 6),
            (m.WinHttpGetProxyForUrl, ("bytes", url, options, info), 0, 6),
            (m.WinHttpGetProxyForUrl, (s, [], options, info), 0, 12006),
            (m.WinHttpGetProxyForUrl, (s, u"http://h\xe9/", options, info), 0, 12005),
            (m.WinHttpGetProxyForUrl, (s, url, [], info), 0, 87),
            (m.WinHttpOpen, (u"agent", 3, [], ffi.NULL, 0), ffi.NULL, 87),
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


class Import(unittest.TestCase):
    """Each case in a fresh interpreter: the import fails, nothing is left in
    sys.modules, and once the host has mended what was wrong the import works.
    Then a backend whose public attributes Python code replaced before the
    import: the module asks the backend's own objects, not those."""

    RETRY = """
import sys
%(break)s
try:
    import _winproxy_native
except Exception as e:
    print("%%s|%%s" %% (type(e).__name__, e))
print("_winproxy_native" in sys.modules)
%(mend)s
import _winproxy_native as m
print(m.GetLastError() == 0 and m._cffi_layout__WINHTTP_PROXY_INFO() is not None)
"""

    def run_fresh(self, code, path):
        status, output = host.run_python(code, path)
        self.assertEqual(status, 0, output)
        return output.splitlines()

    def test_a_failed_import_leaves_nothing_behind(self):
        module_dir, pydeps = host.module_path()[0], host.module_path()[-1]
        replaced = "import _cffi_backend as b; saved = b.%s; b.%s = %s"
        cases = [  # label, what breaks the import, what mends it, the error
            ("no backend on the path", "", "sys.path.append(%r)" % pydeps,
             "ImportError|No module named _cffi_backend"),
            ("_C_API not a CObject", replaced % ("_C_API", "_C_API", "1"), "b._C_API = saved",
             "ImportError|"),
            ("_C_API missing", "import _cffi_backend as b; saved = b._C_API; del b._C_API",
             "b._C_API = saved", "AttributeError|'module' object has no attribute '_C_API'"),
        ]
        if hasattr(_cffi_backend, "FFI"):
            not_own = "ImportError|_cffi_backend.FFI is not the backend's own FFI type"
            cases += [
                ("FFI a Python class", replaced % ("FFI", "FFI", "type('FFI', (object,), {})"),
                 "b.FFI = saved", not_own),
                ("FFI a Python class named as the backend's",
                 replaced % ("FFI", "FFI", "type('_cffi_backend.FFI', (object,), {})"),
                 "b.FFI = saved", not_own),
                ("FFI another type of the backend's",
                 replaced % ("FFI", "FFI", "type(b.new_primitive_type('int'))"), "b.FFI = saved",
                 not_own),
                ("FFI another FFI object's bound sizeof",
                 replaced % ("FFI", "FFI", "b.FFI().sizeof"), "b.FFI = saved", not_own),
            ]
        else:  # before cffi 1.0: the backend module's own functions
            not_own = "ImportError|_cffi_backend.%s is not the backend's own function"
            cases += [
                ("sizeof a Python function", replaced % ("sizeof", "sizeof", "lambda x: 4"),
                 "b.sizeof = saved", not_own % "sizeof"),
                ("sizeof another function of the backend's",
                 replaced % ("sizeof", "sizeof", "b.alignof"), "b.sizeof = saved",
                 not_own % "sizeof"),
                ("sizeof another module's of that name",
                 replaced % ("sizeof", "sizeof", "__import__('_ctypes').sizeof"),
                 "b.sizeof = saved", "ImportError|_cffi_backend's new_primitive_type, "
                 "new_pointer_type, newp, typeof and sizeof do not answer as the backend's own"),
                ("newp a method of an object", replaced % ("newp", "newp", "[].append"),
                 "b.newp = saved", not_own % "newp"),
                ("typeof missing", "import _cffi_backend as b; saved = b.typeof; del b.typeof",
                 "b.typeof = saved", "ImportError|_cffi_backend %s has no FFI type and no typeof: "
                 "the module needs cffi's backend 0.8.6 to 1.15.1, whose FFI type or own "
                 "functions it asks" % _cffi_backend.__version__),
            ]
        for label, breaks, mends, error in cases:
            path = [module_dir] if label == "no backend on the path" else [module_dir, pydeps]
            self.assertEqual(self.run_fresh(self.RETRY % {"break": breaks, "mend": mends}, path),
                             [error, "False", "True"], label)

    def test_a_second_backend_loaded_into_the_same_module_object(self):
        # A host loads another backend's file under the same name: its init
        # refills the module object. With the host's own names put back but
        # _C_API, or the other's names kept with the host's _C_API, the table
        # and what the module binds besides come from two files, which lay
        # their descriptors out differently: the import fails, naming both.
        # The other backend: another cffi version where the long check gives
        # one, else the fake backend's file.
        other = os.environ.get("WINPROXY_OTHER_BACKEND") or os.path.join(
            os.environ["WINPROXY_FAKE_BACKEND_DIR"], "_cffi_backend.so")
        code = """
import imp, sys, _cffi_backend as b
own = dict(b.__dict__)
imp.load_dynamic("_cffi_backend", %(other)r)
other = dict(b.__dict__)
%(mix)s
try:
    import _winproxy_native
except ImportError as e:
    print(e)
print("_winproxy_native" in sys.modules)
b._C_API = %(mend)s["_C_API"]  # the table of the backend the names are of
import _winproxy_native as m
print(m._cffi_layout__WINHTTP_PROXY_INFO() is not None)
"""
        own_file = _cffi_backend.__file__
        bound = "_cffi_backend.FFI" if hasattr(_cffi_backend, "FFI") else \
            "_cffi_backend.new_primitive_type"
        message = ("_cffi_backend._C_API is not the export table of the backend it binds: "
                   "the table lies in %s, %s in %s")
        cases = [  # label, how the host mixes the two, the table it mends with, the error
            ("own names, the other's table",
             "b.__dict__.clear(); b.__dict__.update(own); b._C_API = other['_C_API']", "own",
             message % (other, bound, own_file)),
            ("the other's names, own table", "b._C_API = own['_C_API']", "other",
             message % (own_file, "_cffi_backend.FFI", other)),
        ]
        for label, mix, mend, error in cases:
            self.assertEqual(
                self.run_fresh(code % {"other": other, "mix": mix, "mend": mend},
                               host.module_path()), [error, "False", "True"], label)

    def test_a_backend_module_whose_version_cannot_be_read(self):
        # A module object with the backend's table but neither the FFI type
        # nor the functions: the ImportError names the version it states, a
        # MemoryError reading it reaches the importer as it is.
        code = """
import sys, types, _cffi_backend
class Backend(types.ModuleType):
    __version__ = property(lambda self: %s)
def out_of_memory():
    raise MemoryError("reading __version__")
backend = sys.modules["_cffi_backend"] = Backend("_cffi_backend")
backend._C_API = _cffi_backend._C_API
try:
    import _winproxy_native
except Exception as e:
    print("%%s|%%s" %% (type(e).__name__, e))
print("_winproxy_native" in sys.modules)
"""
        refused = ("ImportError|_cffi_backend %s has no FFI type and no new_primitive_type: the "
                   "module needs cffi's backend 0.8.6 to 1.15.1, whose FFI type or own functions "
                   "it asks")
        cases = [  # what reading __version__ gives, the error
            ("'9.9'", refused % "9.9"),
            ("42", refused % "of no stated version"),
            ("{}['missing']", refused % "of no stated version"),
            ("out_of_memory()", "MemoryError|reading __version__"),
        ]
        for version, error in cases:
            self.assertEqual(self.run_fresh(code % version, host.module_path()),
                             [error, "False"], version)

    def test_the_binding_keeps_one_reference_to_the_backend(self):
        # Of what the import asks the backend, only the FFI object's sizeof is
        # kept, however often a failed import asked before: the FFI object is
        # referred to by that one bound method alone.
        if not hasattr(_cffi_backend, "FFI"):
            self.skipTest("before cffi 1.0 the backend's own functions are kept, no FFI object")
        code = """
import gc, sys, _cffi_backend as b
try:
    import ctypes
except ImportError:  # the Windows Python of the Wine runs has none
    ctypes = None
if ctypes is not None:  # a table in no loaded file: refused once the FFI object was asked
    saved, block = b._C_API, ctypes.create_string_buffer(256)
    make = ctypes.pythonapi.PyCObject_FromVoidPtr
    make.restype, make.argtypes = ctypes.py_object, [ctypes.c_void_p, ctypes.c_void_p]
    b._C_API = make(ctypes.addressof(block), None)
    for attempt in range(3):
        try:
            import _winproxy_native
        except ImportError as e:
            assert "points into no loaded file" in str(e), e
    b._C_API = saved
import _winproxy_native
gc.collect()
kept = [o for o in gc.get_objects() if type(o) is type(len) and o.__name__ == "sizeof" and
        isinstance(o.__self__, b.FFI)]
print(len(kept))
print([type(r).__name__ for r in gc.get_referrers(kept[0].__self__)])
print(sys.getrefcount(kept[0].__self__))
"""
        self.assertEqual(self.run_fresh(code, host.module_path()),
                         ["1", "['builtin_function_or_method']", "2"])

    def test_without_an_ffi_type_the_backends_own_functions_answer(self):
        # A backend before cffi 1.0 has no FFI type; a later one whose FFI type
        # Python code removed is asked the same way, and checks as strictly.
        code = """
import _cffi_backend as b, cffi, host
if hasattr(b, "FFI"):
    del b.FFI
import _winproxy_native as m
ffi = cffi.FFI(); ffi.cdef(host.CDEF)
types = host.type_list(ffi)
types[4] = ffi.typeof("char *")
m._cffi_setup(types, host.HostError, host.Lib())
try:
    m.WinHttpCloseHandle(ffi.NULL)
except TypeError as e:
    print(e)
m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
print("%d %d" % (m.WinHttpCloseHandle(ffi.NULL), m.GetLastError()))
"""
        self.assertEqual(self.run_fresh(code, host.module_path()), [
            "type list item 4 must be the backend's descriptor of a pointer to a wide character "
            "(LPCWSTR)", "0 6"])

    def test_replaced_descriptor_type_and_sizeof_are_not_used(self):
        if not hasattr(_cffi_backend, "FFI"):
            # Before cffi 1.0 the module asks the backend module's own sizeof:
            # one replaced is refused (more in the cases above).
            code = "import _cffi_backend as b\nb.sizeof = len\nimport _winproxy_native"
            status, output = host.run_python(code, host.module_path())
            self.assertIn("ImportError: _cffi_backend.sizeof is not the backend's own function",
                          output)
            return
        code = """
import _cffi_backend as b, cffi, host
class LookAlike(object):
    kind, item, cname = "pointer", None, "void *"
b.CType = LookAlike
b.sizeof = lambda anything: %d
import _winproxy_native as m
ffi = cffi.FFI(); ffi.cdef(host.CDEF)
LookAlike.item = ffi.typeof("void")
for k, item in [(0, LookAlike()), (4, ffi.typeof("char *"))]:
    types = host.type_list(ffi)
    types[k] = item
    m._cffi_setup(types, host.HostError, host.Lib())
    try:
        m.WinHttpOpen(list("agent"), 0, ffi.NULL, ffi.NULL, 0)
    except TypeError as e:
        print(e)
m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
print(m.WinHttpCloseHandle(m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)))
""" % ffi.sizeof("wchar_t")
        self.assertEqual(self.run_fresh(code, host.module_path()), [
            "type list item 0 must be the backend's descriptor of a pointer to void or to a "
            "struct or union of unknown size (HGLOBAL)",
            "type list item 4 must be the backend's descriptor of a pointer to a wide character "
            "(LPCWSTR)",
            "1"])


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
