"""_winproxy_native on Windows, 32-bit and 64-bit, against the platform's own
WinHTTP: what only the real targets can show. Run by run_windows.py in the
Windows Python of either width under Wine, which serves the configuration
scripts (WINPROXY_SCRIPT_SERVER) and signals through files (WINPROXY_SIGNAL_DIR).

Where Wine answers differently from Windows, the tests assert what Windows
documents as far as Wine agrees; the rest is marked where it is tested:
- a script answer with several proxies: Windows hands back the list, Wine its
  first entry only;
- the proxy string of a script answer: Windows has it freed with GlobalFree,
  Wine allocates it elsewhere and GlobalFree refuses it (error 6);
- WinHttpGetDefaultProxyConfiguration with a null record: Wine writes through
  the null pointer, so no test passes one."""
import _winreg
import gc
import os
import struct
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()
import cffi  # noqa: E402  (found through the path host.set_up sets)

SCRIPT_SERVER = os.environ["WINPROXY_SCRIPT_SERVER"]
SIGNAL_DIR = os.environ["WINPROXY_SIGNAL_DIR"]
ERROR_INVALID_HANDLE = 6
ERROR_INVALID_PARAMETER = 87
ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006
ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT = 12167

HGLOBAL_ITEM = ("type list item 0 must be the backend's descriptor of a pointer to void or to a "
                "struct or union of unknown size (HGLOBAL)")

CONNECTIONS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"


ON_WINE = host.on_wine()


def text(pointer):
    return None if pointer == ffi.NULL else ffi.string(pointer)


def bogus(type_name):
    """A handle value no call ever made."""
    return ffi.cast(type_name, 0x5a5a5a58)


def proxy_entries(proxy):
    """The proxies of a proxy string: separated by semicolons or white space."""
    return proxy.replace(u";", u" ").split()


class Session(unittest.TestCase):
    def setUp(self):
        self.session = m.WinHttpOpen(u"orvane-test/1.0", lib.WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     ffi.NULL, ffi.NULL, 0)
        self.assertNotEqual(self.session, ffi.NULL)

    def tearDown(self):
        m.WinHttpCloseHandle(self.session)

    def proxy_for(self, url, script=None, session=None):
        """WinHttpGetProxyForUrl with the configuration script `script` of the
        test server; (result, error, access type, proxy, proxy pointer)."""
        script_url = ffi.new("wchar_t[]", unicode(SCRIPT_SERVER + "/" + (script or "proxy.pac")))
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                          {"dwFlags": lib.WINHTTP_AUTOPROXY_CONFIG_URL,
                           "lpszAutoConfigUrl": script_url})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        result = m.WinHttpGetProxyForUrl(session or self.session, url, options, info)
        error = m.GetLastError()
        return result, error, info.dwAccessType, text(info.lpszProxy), info.lpszProxy


class Interpreter(unittest.TestCase):
    def test_a_windows_python_of_the_modules_width(self):
        # sys.winver is string 1000 of python27.dll's version resource.
        self.assertEqual((sys.platform, sys.winver, sys.version_info[:3]), ("win32", "2.7", (2, 7, 18)))
        # The PE machine the module was built for: i386 or x86-64.
        with open(m.__file__, "rb") as module:
            image = module.read(4096)
        header = struct.unpack_from("<I", image, 0x3c)[0]
        self.assertEqual(image[header:header + 4], b"PE\0\0")
        machine = struct.unpack_from("<H", image, header + 4)[0]
        self.assertEqual(machine, {4: 0x14c, 8: 0x8664}[struct.calcsize("P")])


class Layouts(unittest.TestCase):
    # The Windows records by pointer size: size, alignment, then offset and
    # size of each field. 64-bit Windows is LLP64: DWORD and BOOL stay 4 bytes.
    EXPECTED = {
        4: {
            "WINHTTP_AUTOPROXY_OPTIONS": [24, 4, 0, 4, 4, 4, 8, 4, 12, 4, 16, 4, 20, 4],
            "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG": [16, 4, 0, 4, 4, 4, 8, 4, 12, 4],
            "WINHTTP_PROXY_INFO": [12, 4, 0, 4, 4, 4, 8, 4],
        },
        8: {
            "WINHTTP_AUTOPROXY_OPTIONS": [32, 8, 0, 4, 4, 4, 8, 8, 16, 8, 24, 4, 28, 4],
            "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG": [32, 8, 0, 4, 8, 8, 16, 8, 24, 8],
            "WINHTTP_PROXY_INFO": [24, 8, 0, 4, 8, 8, 16, 8],
        },
    }

    def test_layout_methods_report_the_records_of_the_interpreters_width(self):
        width = struct.calcsize("P")
        self.assertEqual(ffi.sizeof("void *"), width)
        self.assertEqual((ffi.sizeof("wchar_t"), ffi.sizeof("DWORD"), ffi.sizeof("BOOL")), (2, 4, 4))
        for record, expected in sorted(self.EXPECTED[width].items()):
            self.assertEqual(getattr(m, "_cffi_layout__" + record)(), expected, record)


class Handles(Session):
    def test_open_and_close(self):
        for access, proxy, bypass in [(lib.WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, ffi.NULL, ffi.NULL),
                                      (lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"p.example:80",
                                       u"<local>")]:
            session = m.WinHttpOpen(u"agent", access, proxy, bypass, 0)
            self.assertNotEqual(session, ffi.NULL)
            self.assertIs(ffi.typeof(session), ffi.typeof("HINTERNET"))
            self.assertEqual(m.WinHttpCloseHandle(session), 1)

    def test_bogus_handles_fail_with_invalid_handle(self):
        for handle in [bogus("HINTERNET"), ffi.NULL]:
            self.assertEqual(m.WinHttpCloseHandle(handle), 0)
            self.assertEqual(m.GetLastError(), ERROR_INVALID_HANDLE)
        self.assertEqual(self.proxy_for(u"http://www.example.com/", session=bogus("HINTERNET"))[:2],
                         (0, ERROR_INVALID_HANDLE))

    def test_handles_pass_at_full_pointer_width(self):
        # GlobalFree refuses a block it never handed out and answers with the
        # very handle it was given: every bit of it, above bit 31 too on 64-bit.
        values = [0x5a5a5a58, 0xfa5a5a58]
        if ffi.sizeof("void *") == 8:
            values += [0x5a5a5a5a5a5a5a58, 0x00007ffe5a5a5a58]
        for value in values:
            freed = m.GlobalFree(ffi.cast("HGLOBAL", value))
            self.assertEqual((int(ffi.cast("uintptr_t", freed)), m.GetLastError()),
                             (value, ERROR_INVALID_HANDLE), hex(value))
            self.assertEqual(m.WinHttpCloseHandle(ffi.cast("HINTERNET", value)), 0)
            self.assertEqual(m.GetLastError(), ERROR_INVALID_HANDLE)


class ScriptAnswers(Session):
    def test_answers_of_a_configuration_script(self):
        named, direct = lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY, lib.WINHTTP_ACCESS_TYPE_NO_PROXY
        cases = [  # script, url, result, error, access type, proxy
            ("proxy.pac", u"http://www.example.com/", 1, 0, named, u"script-proxy.example:3128"),
            ("direct.pac", u"http://www.example.com/a?b", 1, 0, direct, None),
            ("by-host.pac", u"http://intranet.example/", 1, 0, direct, None),
            ("by-host.pac", u"https://www.example.com/", 1, 0, named, u"outside.example:80"),
            ("proxy.pac", u"ftp://www.example.com/", 0, ERROR_WINHTTP_UNRECOGNIZED_SCHEME, 0, None),
            ("missing.pac", u"http://www.example.com/", 0,
             ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT, 0, None),
        ]
        for script, url, result, error, access, proxy in cases:
            self.assertEqual(self.proxy_for(url, script)[:4], (result, error, access, proxy),
                             (script, url))

    def test_a_list_of_proxies(self):
        # Windows answers "first.example:8080;second.example:8081"; Wine only
        # the first. Both start with the first, and the DIRECT fallback is no proxy.
        result, error, access, proxy, _ = self.proxy_for(u"http://www.example.com/", "list.pac")
        self.assertEqual((result, error, access), (1, 0, lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY))
        entries = proxy_entries(proxy)
        self.assertEqual(entries, [u"first.example:8080", u"second.example:8081"][:len(entries)])
        if not ON_WINE:
            self.assertEqual(len(entries), 2)

    def test_proxy_string_of_a_script_answer_is_freed_with_global_free(self):
        pointer = self.proxy_for(u"http://www.example.com/")[4]
        freed = m.GlobalFree(pointer)
        if ON_WINE:
            # Wine: the string is not a global memory block.
            self.assertEqual(freed, pointer)
            self.assertEqual(m.GetLastError(), ERROR_INVALID_HANDLE)
        else:
            self.assertEqual(freed, ffi.NULL)


class InterpreterLock(Session):
    def test_free_while_a_slow_script_download_is_under_way(self):
        # The server holds the script back until this thread drops `release`,
        # which it can only do while the other thread is inside the platform
        # call if the call runs without the interpreter lock.
        requested = os.path.join(SIGNAL_DIR, "requested")
        release = os.path.join(SIGNAL_DIR, "release")
        answers = []
        caller = threading.Thread(
            target=lambda: answers.append(self.proxy_for(u"http://www.example.com/", "slow.pac")[:4]))
        caller.start()
        while caller.is_alive() and not os.path.exists(requested):
            time.sleep(0.01)
        self.assertTrue(caller.is_alive(), answers)
        open(release, "w").close()
        caller.join()
        self.assertEqual(answers, [(1, 0, lib.WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"released.example:1")])


class TypeLists(Session):
    """Type lists a hostile host hands over, on the real target: each gives the
    TypeError naming the first unusable item before the platform is called, or
    the answer of the list that was good when the call began."""

    def setUp(self):
        Session.setUp(self)
        self.script_url = ffi.new("wchar_t[]", unicode(SCRIPT_SERVER + "/proxy.pac"))

    def tearDown(self):
        m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
        Session.tearDown(self)

    def refused_scheme(self, flags=lib.WINHTTP_AUTOPROXY_CONFIG_URL):
        """A URL the platform refuses (error 12006), its records from lists."""
        options = [{"dwFlags": flags, "lpszAutoConfigUrl": self.script_url}]
        return m.WinHttpGetProxyForUrl(self.session, u"ftp://www.example.com/", options, [{}])

    def test_unusable_lists_are_refused_before_the_platform(self):
        proxy_info_as_char = host.type_list(ffi)
        proxy_info_as_char[2] = ffi.typeof("char *")
        # Records of the record's size but not its shape.
        shapes = cffi.FFI()
        shapes.cdef(host.CDEF + """
            struct flexible { DWORD a; LPWSTR b; LPWSTR c; unsigned int tail[]; };
            struct _IO_FILE { DWORD a; LPWSTR b; LPWSTR c; };
            struct swapped { LPWSTR b; DWORD a; LPWSTR c; };""")
        proxy_info_shapes = []
        for name in ["struct flexible *", "struct _IO_FILE *", "struct swapped *"]:
            proxy_info_shapes.append(host.type_list(ffi))
            proxy_info_shapes[-1][2] = shapes.typeof(name)
            self.assertEqual(shapes.sizeof(name[:-2]), ffi.sizeof("WINHTTP_PROXY_INFO"))
        cases = [
            ([1] * 6, lambda: m.WinHttpCloseHandle(ffi.NULL),
             HGLOBAL_ITEM),
            (proxy_info_as_char, lambda: m.WinHttpGetDefaultProxyConfiguration(ffi.new("char[1]")),
             "type list item 2 must be the backend's descriptor of a pointer to WINHTTP_PROXY_INFO"),
        ] + [(types, lambda: m.WinHttpGetDefaultProxyConfiguration([{}] * 50),
              "type list item 2 must be the backend's descriptor of a pointer to WINHTTP_PROXY_INFO")
             for types in proxy_info_shapes]
        for types, call, message in cases:
            m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
            self.refused_scheme()
            m._cffi_setup(types, host.HostError, host.Lib())
            with self.assertRaises(TypeError) as raised:
                call()
            self.assertEqual(str(raised.exception), message)
            self.assertEqual(m.GetLastError(), ERROR_WINHTTP_UNRECOGNIZED_SCHEME)

    def test_set_up_again_from_inside_a_call(self):
        # A field's conversion hands the module an unusable list and drops the
        # last references to the one the call began with (a fresh FFI's): the
        # call answers as that list says, the next call raises.
        own_ffi = cffi.FFI()
        own_ffi.cdef(host.CDEF)
        m._cffi_setup(host.type_list(own_ffi), host.HostError, host.Lib())
        del own_ffi

        class Flags(object):
            def __int__(self):
                m._cffi_setup([None] * 6, host.HostError, host.Lib())
                gc.collect()
                return lib.WINHTTP_AUTOPROXY_CONFIG_URL

        self.assertEqual(self.refused_scheme(Flags()), 0)
        self.assertEqual(m.GetLastError(), ERROR_WINHTTP_UNRECOGNIZED_SCHEME)
        with self.assertRaises(TypeError) as raised:
            m.WinHttpCloseHandle(ffi.NULL)
        self.assertEqual(str(raised.exception),
                         HGLOBAL_ITEM)


class ReferenceCounts(Session):
    def test_platform_answers_leave_counts_as_they_were(self):
        # The objects passed in, and what comes back, hold no reference more
        # after many calls answered by the platform (handles, records, failures).
        url, ftp_url, agent = u"http://www.example.com/", u"ftp://www.example.com/", u"agent"
        script_url = ffi.new("wchar_t[]", unicode(SCRIPT_SERVER + "/proxy.pac"))
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *",
                          {"dwFlags": lib.WINHTTP_AUTOPROXY_CONFIG_URL,
                           "lpszAutoConfigUrl": script_url})
        info = ffi.new("WINHTTP_PROXY_INFO *")
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        handle = bogus("HINTERNET")
        rounds = [  # label, one call, objects passed in, calls
            ("open and close", lambda: m.WinHttpCloseHandle(m.WinHttpOpen(agent, 0, ffi.NULL,
                                                                          ffi.NULL, 0)),
             [agent], 2000),
            ("script answer", lambda: m.WinHttpGetProxyForUrl(self.session, url, options, info),
             [self.session, url, options, info], 200),
            ("refused scheme", lambda: m.WinHttpGetProxyForUrl(self.session, ftp_url, options,
                                                               info),
             [self.session, ftp_url, options, info], 2000),
            ("user settings", lambda: m.WinHttpGetIEProxyConfigForCurrentUser(config), [config],
             2000),
            ("default settings", lambda: m.WinHttpGetDefaultProxyConfiguration(info), [info], 2000),
            ("bogus handle", lambda: m.WinHttpCloseHandle(handle), [handle], 2000),
            ("GlobalFree(bogus)", lambda: m.GlobalFree(handle), [handle], 2000),
        ]
        for label, call, passed_in, calls in rounds:
            call()
            before = [sys.getrefcount(o) for o in passed_in]
            for _ in xrange(calls):
                result = call()
            self.assertEqual([sys.getrefcount(o) for o in passed_in], before, label)
            if type(result) is not int:
                self.assertEqual(sys.getrefcount(result), 2, label)


class LastError(Session):
    def test_each_thread_reads_its_own_code(self):
        # A fails, B makes failing and succeeding calls of its own, A still reads
        # its failure: the code is Windows' per-thread last error, kept by the
        # backend across the interpreter's own work.
        a_failed, b_done = threading.Event(), threading.Event()
        seen = {}

        def thread_a():
            seen["a"] = self.proxy_for(u"ftp://www.example.com/")[:2]
            a_failed.set()
            b_done.wait()
            seen["a later"] = m.GetLastError()

        def thread_b():
            a_failed.wait()
            m.WinHttpCloseHandle(bogus("HINTERNET"))
            seen["b"] = [m.GetLastError()]
            m.WinHttpGetIEProxyConfigForCurrentUser(ffi.NULL)
            seen["b"].append(m.GetLastError())
            b_done.set()

        threads = [threading.Thread(target=thread_a), threading.Thread(target=thread_b)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(seen, {"a": (0, ERROR_WINHTTP_UNRECOGNIZED_SCHEME),
                                "b": [ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER],
                                "a later": ERROR_WINHTTP_UNRECOGNIZED_SCHEME})


def reg(*args):
    with open(os.devnull, "w") as quiet:
        subprocess.check_call(["reg"] + list(args), stdout=quiet, stderr=subprocess.STDOUT)


def connection_settings(flags, proxy, bypass, script_url):
    """The binary DefaultConnectionSettings value of the Internet settings, as hex:
    a version, a change counter, the flags, then three counted ANSI strings."""
    blob = [70, 1, flags]
    words = "".join("%02x%02x%02x%02x" % tuple((w >> s) & 0xff for s in (0, 8, 16, 24)) for w in blob)
    for value in [proxy, bypass, script_url]:
        words += "%02x%02x%02x%02x" % tuple((len(value) >> s) & 0xff for s in (0, 8, 16, 24))
        words += value.encode("ascii").encode("hex")
    return words + "00" * 28


class CurrentUserSettings(unittest.TestCase):
    PROXY_TYPE_PROXY, PROXY_USE_PAC_SCRIPT = 2, 4

    def test_settings_written_to_the_registry(self):
        script_url = SCRIPT_SERVER + "/proxy.pac"
        reg("add", CONNECTIONS_KEY, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY", "/d",
            connection_settings(self.PROXY_TYPE_PROXY | self.PROXY_USE_PAC_SCRIPT,
                                "ie-proxy.example:8080", "<local>;*.corp.example", script_url), "/f")
        self.addCleanup(reg, "delete", CONNECTIONS_KEY, "/v", "DefaultConnectionSettings", "/f")
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(config), 1)
        self.assertEqual((config.fAutoDetect, text(config.lpszAutoConfigUrl), text(config.lpszProxy),
                          text(config.lpszProxyBypass)),
                         (0, unicode(script_url), u"ie-proxy.example:8080", u"<local>;*.corp.example"))
        for pointer in [config.lpszAutoConfigUrl, config.lpszProxy, config.lpszProxyBypass]:
            self.assertEqual(m.GlobalFree(pointer), ffi.NULL)
            self.assertEqual(m.GetLastError(), 0)

    def test_a_null_record_is_refused(self):
        self.assertEqual(m.WinHttpGetIEProxyConfigForCurrentUser(ffi.NULL), 0)
        self.assertEqual(m.GetLastError(), ERROR_INVALID_PARAMETER)


class DefaultSettings(unittest.TestCase):
    def test_no_proxy_configured(self):
        info = ffi.new("WINHTTP_PROXY_INFO *", {"dwAccessType": 99})
        self.assertEqual(m.WinHttpGetDefaultProxyConfiguration(info), 1)
        self.assertEqual((info.dwAccessType, info.lpszProxy, info.lpszProxyBypass),
                         (lib.WINHTTP_ACCESS_TYPE_NO_PROXY, ffi.NULL, ffi.NULL))
        # Not here: a null record, which Wine's WinHTTP writes through (a crash).

    def test_proxy_from_http_proxy_under_wine(self):
        # Wine's WinHTTP reads http_proxy as the process found it at start, so
        # a fresh interpreter gets it; the string is a global memory block.
        if not ON_WINE:
            self.skipTest("Windows takes its default proxy from the registry alone")
        code = """
import host
m, ffi, lib = host.set_up()
info = ffi.new("WINHTTP_PROXY_INFO *")
result = m.WinHttpGetDefaultProxyConfiguration(info)
print result, info.dwAccessType, ffi.string(info.lpszProxy), info.lpszProxyBypass == ffi.NULL,
print m.GlobalFree(info.lpszProxy) == ffi.NULL, m.GetLastError()
"""
        environment = dict(os.environ, http_proxy="http://env-proxy.example:3128")
        status, output = host.run_python(code, host.module_path(), environment)
        self.assertEqual((status, output.split()),
                         (0, ["1", "3", "env-proxy.example:3128", "True", "True", "0"]), output)


if __name__ == "__main__":
    unittest.main()
