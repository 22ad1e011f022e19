"""Memory that cannot be had before a platform call:
- a call-scoped buffer: when the backend asks for more bytes than can be
  reserved, the wrapper raises MemoryError before the platform is called,
  whichever argument asked and whatever buffers earlier arguments got. A handle
  never gets a buffer: asked for one, the wrapper raises TypeError. Only the
  fake backend (fake_backend.cpp) can ask for such a size;
- the copy of the proxy variables each settings call makes: with a large
  variable and the address space limited, the three calls that read them raise
  MemoryError, also while another thread exists, hold no lock and leak
  nothing, and answer once the limit is lifted (the real backend). A large
  no_proxy beside a short http_proxy fails after the short one was copied:
  what was copied is freed once (a second free aborts the run).
The runs are in a fresh interpreter each, as in test_fake_backend.py. Under the
sanitizer build the allocator is told to answer an impossible size with null,
as the plain allocator does, instead of stopping the process."""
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


SETTINGS_CODE = """
import os, resource, signal, threading, host
signal.alarm(120)  # a call that waited for ever for its own lock ends the run
m, ffi, lib = host.set_up()
session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
info = ffi.new("WINHTTP_PROXY_INFO *")
config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
calls = [("WinHttpGetDefaultProxyConfiguration", lambda: m.WinHttpGetDefaultProxyConfiguration(info)),
         ("WinHttpGetIEProxyConfigForCurrentUser",
          lambda: m.WinHttpGetIEProxyConfigForCurrentUser(config)),
         ("WinHttpGetProxyForUrl",
          lambda: m.WinHttpGetProxyForUrl(session, u"http://a/", options, info))]
LARGE = 64 << 20
environments = [("large http_proxy", {"http_proxy": "p" * LARGE}),
                ("large no_proxy", {"http_proxy": "proxy.example:3128", "no_proxy": "n" * LARGE})]
stop = threading.Event()
other = threading.Thread(target=stop.wait)

def address_space():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()

limits = resource.getrlimit(resource.RLIMIT_AS)
for with_thread in [False, True]:
    if with_thread:
        other.start()
    for label, values in environments:
        host.set_proxy_environment(**values)
        for name, call in calls:
            resource.setrlimit(resource.RLIMIT_AS, (address_space() + LARGE // 4, limits[1]))
            try:
                call()
            except MemoryError:
                outcome = "MemoryError"
            else:
                outcome = "returned"
            resource.setrlimit(resource.RLIMIT_AS, limits)
            print("%s %s, %s%s" % (name, outcome, label, " (thread)" if with_thread else ""))
stop.set()
other.join()
host.set_proxy_environment(http_proxy="proxy.example:3128")
print("%r %s" % ([call() for name, call in calls], ffi.string(info.lpszProxy)))
"""


class BufferFailure(unittest.TestCase):
    def run_without_memory(self, code, path, **env):
        options = os.environ.get("ASAN_OPTIONS", "")
        env = dict(os.environ,
                   ASAN_OPTIONS=(options + ":" if options else "") + "allocator_may_return_null=1",
                   **env)
        status, output = host.run_python(code, path, env)
        self.assertEqual(status, 0, output)
        # The sanitizer's own warnings about the refused size are not ours.
        return [line for line in output.splitlines() if not line.startswith("==")]

    def test_settings_copy_that_cannot_be_had(self):
        names = ["WinHttpGetDefaultProxyConfiguration", "WinHttpGetIEProxyConfigForCurrentUser",
                 "WinHttpGetProxyForUrl"]
        self.assertEqual(self.run_without_memory(SETTINGS_CODE, host.module_path()),
                         ["%s MemoryError, %s%s" % (name, label, thread)
                          for thread in ["", " (thread)"]
                          for label in ["large http_proxy", "large no_proxy"]
                          for name in names] +
                         ["[1, 1, 1] proxy.example:3128"])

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
