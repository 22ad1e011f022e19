"""A call-scoped buffer that cannot be had: when the backend asks for more bytes
than can be reserved, the wrapper raises MemoryError before the platform is
called, whichever argument asked and whatever buffers earlier arguments got.
A handle never gets a buffer: asked for one, the wrapper raises TypeError.
Only the fake backend (fake_backend.cpp) can ask for such a size; the runs are in
a fresh interpreter each, as in test_fake_backend.py. Under the sanitizer build
the allocator is told to answer an impossible size with null, as the plain
allocator does, instead of stopping the process."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

FAKE_PATH = [os.environ["WINPROXY_FAKE_BACKEND_DIR"], os.environ["WINPROXY_MODULE_DIR"]]
TOO_BIG = 2 ** 62

CODE = """
import _cffi_backend as fake, _winproxy_native as m, host
m._cffi_setup(host.fake_type_list(fake, m), host.HostError, host.Lib())
big, small = ("buffer", %d), ("buffer", 8)
cases = [(m.GlobalFree, (big,)),
         (m.WinHttpCloseHandle, (small,)),
         (m.WinHttpGetDefaultProxyConfiguration, (big,)),
         (m.WinHttpGetIEProxyConfigForCurrentUser, (big,)),
         (m.WinHttpGetProxyForUrl, ("handle", small, small, big)),
         (m.WinHttpOpen, (small, 0, small, big, 0))]
for method, args in cases:
    fake.log()
    try:
        method(*args)
    except (MemoryError, TypeError) as error:
        calls = fake.log()
        print("%%s %%s %%s" %% (method.__name__, type(error).__name__,
                              "platform called" if "restore" in calls else "ok"))
    else:
        print("%%s returned" %% method.__name__)
# the module still works after every failure
m.GlobalFree("handle")
print("after %%s" %% ("restore" in fake.log()))
""" % TOO_BIG


class BufferFailure(unittest.TestCase):
    def test_memory_error_before_the_platform(self):
        options = os.environ.get("ASAN_OPTIONS", "")
        env = dict(os.environ, FAKE_C_API="table",
                   ASAN_OPTIONS=(options + ":" if options else "") + "allocator_may_return_null=1")
        status, output = host.run_python(CODE, FAKE_PATH, env)
        self.assertEqual(status, 0, output)
        # The sanitizer's own warnings about the refused size are not ours.
        lines = [line for line in output.splitlines() if not line.startswith("==")]
        self.assertEqual(lines, [
            "GlobalFree TypeError ok", "WinHttpCloseHandle TypeError ok",
            "WinHttpGetDefaultProxyConfiguration MemoryError ok",
            "WinHttpGetIEProxyConfigForCurrentUser MemoryError ok",
            "WinHttpGetProxyForUrl MemoryError ok", "WinHttpOpen MemoryError ok", "after True"])


if __name__ == "__main__":
    unittest.main()
