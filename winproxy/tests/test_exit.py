"""Threads still inside a platform call while the host finalises Python and
exits, in an embedding host that keeps running past finalisation
(embedding_host.cpp) and the test build of the module, whose stand-in keeps a
call waiting on "http://gil-test.invalid/linger?ms=N" (standin_test_hooks.cpp)
before it answers as usual, handing out a proxy string.
- The call wakes after Py_Finalize: the platform side never calls into Python,
  so it answers from the settings copied before the call and its thread waits
  for the lock for good; the host goes on and exits cleanly.
- The call wakes during exit(), after the static destructors have run: the
  stand-in's tables were never destroyed, and it hands out its string there."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

SCRIPT = """
import threading, time, host
m, ffi, lib = host.set_up("WINPROXY_HOOKS_MODULE_DIR")
host.set_proxy_environment(http_proxy="proxy.example:3128")
session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
started = threading.Event()

def call(info):
    started.set()
    m.WinHttpGetProxyForUrl(session, u"http://gil-test.invalid/linger?ms=%d", options, info)

for _ in range(%d):
    started.clear()
    thread = threading.Thread(target=call, args=(ffi.new("WINHTTP_PROXY_INFO *"),))
    thread.daemon = True
    thread.start()
    started.wait()
time.sleep(0.05)  # the threads are inside the platform call
"""


class ExitWithThreadsInside(unittest.TestCase):
    def run_host(self, linger, threads, after_finalize, at_exit):
        with tempfile.NamedTemporaryFile(suffix=".py", delete=False) as script:
            script.write(SCRIPT % (linger, threads))
        try:
            environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
                host.module_path("WINPROXY_HOOKS_MODULE_DIR") + [os.path.dirname(__file__)]))
            child = subprocess.Popen(
                [os.environ["WINPROXY_EMBEDDING_HOST"], sys.executable, script.name,
                 str(after_finalize), str(at_exit)],
                env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            output = child.communicate()[0]
        finally:
            os.unlink(script.name)
        return child.returncode, output

    def test_calls_that_wake_after_finalisation_and_during_exit(self):
        cases = [  # label, linger of each call, threads, waits after Py_Finalize and at exit
            ("wakes after Py_Finalize", 300, 4, 1000, 0),
            ("wakes during exit, after the static destructors", 300, 4, 0, 1000),
        ]
        for label, linger, threads, after_finalize, at_exit in cases:
            status, output = self.run_host(linger, threads, after_finalize, at_exit)
            self.assertEqual((status, output.splitlines()), (0, ["finalised", "exited"]),
                             "%s:\n%s" % (label, output))


if __name__ == "__main__":
    unittest.main()
