"""Faults only a fake backend can show (fake_backend.cpp), each in a fresh
interpreter with the fake `_cffi_backend` first on the path: a `_C_API` that is
missing, not a CObject, of a type derived from CObject, or empty, a backend
with neither the FFI type nor the functions the type list is checked through,
one whose cdata objects do not begin with their descriptor, and functions of
a backend before cffi 1.0 that answer wrongly or run out of memory; a
MemoryError while _cffi_setup checks the type list; arrays whose size or kind
the backend cannot give; arguments
converted strictly in order, stopping at the first failure; buffers of exactly
the asked size, zero-filled and 16-byte aligned."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

FAKE_PATH = [os.environ["WINPROXY_FAKE_BACKEND_DIR"], os.environ["WINPROXY_MODULE_DIR"]]


def run_with_fake(mode, code):
    env = dict(os.environ, FAKE_C_API=mode)
    return host.run_python(code, FAKE_PATH, env)


IMPORT = """
try:
    import _winproxy_native
except Exception as e:
    print("%s|%s" % (type(e).__name__, e))
else:
    print("imported")
"""

SET_UP = """
import _cffi_backend as fake, _winproxy_native as m, host
m._cffi_setup(host.fake_type_list(fake, m), host.HostError, host.Lib())
fake.log()
def attempt(method, *args):
    try:
        method(*args)
    except TypeError:
        pass
    return fake.log()
"""


class ImportFailures(unittest.TestCase):
    def test_import_fails_on_an_unusable_c_api(self):
        cases = [("missing", "AttributeError|'module' object has no attribute '_C_API'"),
                 ("not_cobject", "ImportError|"),
                 ("derived", "ImportError|"),
                 ("null", "ImportError|_cffi_backend._C_API holds no address"),
                 ("no_ffi", "ImportError|_cffi_backend of no stated version has no FFI type "
                  "and no new_primitive_type: the module needs cffi's backend 0.8.6 to 1.15.1, "
                  "whose FFI type or own functions it asks"),
                 ("misplaced",
                  "ImportError|the backend's cdata objects do not begin with their descriptor"),
                 ("small_cdata",
                  "ImportError|the backend's cdata objects do not begin with their descriptor"),
                 ("functions_typeof_other",
                  "ImportError|_cffi_backend's new_primitive_type, new_pointer_type, newp, "
                  "typeof and sizeof do not answer as the backend's own"),
                 ("functions_oom", "MemoryError|"),
                 ("functions", "imported"),
                 ("table", "imported")]
        for mode, expected in cases:
            status, output = run_with_fake(mode, IMPORT)
            self.assertEqual((status, output.strip()), (0, expected), mode)


class TypeListChecks(unittest.TestCase):
    def test_memory_error_keeps_the_earlier_type_list(self):
        # The backend runs out of memory while _cffi_setup asks it a record's
        # size: the error reaches the caller, and the calls go on with the list
        # set up before.
        code = SET_UP + """
types = host.fake_type_list(fake, m)
types[2] = fake.ctype("t2", "pointer", fake.ctype("oom", "struct", None, 12))
try:
    m._cffi_setup(types, host.HostError, host.Lib())
except MemoryError:
    print("MemoryError")
print(attempt(m.WinHttpGetDefaultProxyConfiguration, "info"))
"""
        status, output = run_with_fake("table", code)
        self.assertEqual(status, 0, output)
        self.assertEqual(output.splitlines(), [
            "MemoryError", str(["prepare 't2' 'info'", "restore", "save"])])


    def test_fields_at_other_offsets_are_refused(self):
        # A real backend lays out fields of these sizes only one way for a
        # record of this size; the fake shows that the offsets are checked.
        code = SET_UP + """
types = host.fake_type_list(fake, m)
record = types[2].item
fields = [(name, host.FakeField(field.offset + (4 if i == 1 else 0), field.type))
          for i, (name, field) in enumerate(record.fields)]
types[2] = fake.ctype("t2", "pointer", fake.ctype("moved", "struct", None, record_size, fields))
m._cffi_setup(types, host.HostError, host.Lib())
try:
    m.WinHttpGetDefaultProxyConfiguration("info")
except TypeError as e:
    print(e)
""".replace("record_size", "m._cffi_layout__WINHTTP_PROXY_INFO()[0]")
        status, output = run_with_fake("table", code)
        self.assertEqual((status, output.strip()), (0, "type list item 2 must be the backend's "
                                                    "descriptor of a pointer to WINHTTP_PROXY_INFO"),
                         output)


class ArrayChecks(unittest.TestCase):
    def test_what_the_backend_cannot_answer_stops_the_call(self):
        # An array whose size the backend refuses to give, for a wide string:
        # nothing can be read there, so it has no terminating zero. A
        # descriptor whose kind raises: that error. Neither calls the platform.
        code = SET_UP + """
for descriptor in [fake.ctype("wchar_t[]", "array"), fake.ctype("odd", "raises")]:
    try:
        m.WinHttpOpen(fake.cdata(descriptor), 0, "c", "d", 0)
    except Exception as e:
        print("%s|%s" % (type(e).__name__, e))
    print(fake.log())
"""
        status, output = run_with_fake("table", code)
        self.assertEqual(status, 0, output)
        self.assertEqual(output.splitlines(), [
            "ValueError|WinHttpOpen: pszAgentW is an array with no terminating zero",
            str(["prepare 't4' <cdata 'wchar_t[]'>", "u32 0", "prepare 't4' 'c'",
                 "prepare 't4' 'd'", "u32 0"]),
            "KeyError|'fake: kind'",
            str(["prepare 't4' <cdata 'odd'>", "u32 0", "prepare 't4' 'c'", "prepare 't4' 'd'",
                 "u32 0"]),
        ])


class ConversionOrder(unittest.TestCase):
    def test_stops_at_the_first_failure(self):
        code = SET_UP + """
print(attempt(m.WinHttpOpen, "a", "bad", "c", "d", 0))
print(attempt(m.WinHttpGetProxyForUrl, "h", "bad", "opts", "info"))
print(attempt(m.WinHttpGetProxyForUrl, "bad", "url", "opts", "info"))
print(attempt(m.WinHttpOpen, "a", 0, "c", "d", "bad"))
"""
        status, output = run_with_fake("table", code)
        self.assertEqual(status, 0, output)
        self.assertEqual(output.splitlines(), [
            str(["prepare 't4' 'a'", "u32 'bad'"]),
            str(["prepare 't1' 'h'", "prepare 't4' 'bad'"]),
            str(["prepare 't1' 'bad'"]),
            str(["prepare 't4' 'a'", "u32 0", "prepare 't4' 'c'", "prepare 't4' 'd'",
                 "u32 'bad'"]),
        ])

    def test_buffers_exact_zeroed_aligned_and_before_the_next_argument(self):
        code = SET_UP + """
print(attempt(m.WinHttpOpen, ("buffer", 37), 7, ("buffer", 5), ("buffer", 4096), 0))
print(fake.buffers())
print(attempt(m.GlobalFree, ("buffer", 3)))
print(fake.buffers())
print(attempt(m.WinHttpCloseHandle, ("buffer", 3)))
"""
        status, output = run_with_fake("table", code)
        self.assertEqual(status, 0, output)
        self.assertEqual(output.splitlines(), [
            str(["prepare 't4' ('buffer', 37)", "convert 't4' 37", "u32 7",
                 "prepare 't4' ('buffer', 5)", "convert 't4' 5",
                 "prepare 't4' ('buffer', 4096)", "convert 't4' 4096", "u32 0",
                 "restore", "save", "result 't1'"]),
            str([(37, True, True), (5, True, True), (4096, True, True)]),
            # A handle never becomes a buffer: refused before any conversion.
            str(["prepare 't0' ('buffer', 3)"]),
            str([]),
            str(["prepare 't1' ('buffer', 3)"]),
        ])


if __name__ == "__main__":
    unittest.main()
