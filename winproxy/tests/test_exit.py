"""Threads still inside a platform call while the host finalises Python and
exits, in an embedding host that keeps running past finalisation
(embedding_host.cpp) and the test build of the module, whose stand-in keeps a
call waiting on "http://gil-test.invalid/linger?ms=N" (standin_test_hooks.cpp)
before it answers as usual, handing out a proxy string.
- The call wakes after Py_Finalize: the platform side never calls into Python,
  so it answers from the settings copied before the call and its thread waits
  for the lock for good; the host goes on and exits cleanly.
- The call wakes during exit(), after the static destructors have run: the
  stand-in's tables were never destroyed, and it hands out its string there.
Then the same host running three interpreters one after another, each
importing the module with the cffi backend of its round (the same one three
times here; three generations in the long check, WINPROXY_ROUND_BACKENDS):
each starts as a first import does, nothing of the finalised one reused."""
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


# One round of InterpreterRounds: the backend of the round (sys.argv[1]) first
# on the path, the module before and after _cffi_setup, the backend's own
# conversions of a list into a wide string and into a record included.
ROUND_SCRIPT = """
import os, sys
os.environ["WINPROXY_PYDEPS_DIR"] = os.environ["WINPROXY_ROUND_BACKENDS"].split("|")[int(sys.argv[1])]
import host
sys.path[:0] = host.module_path()
import _cffi_backend, cffi, _winproxy_native as m
print(os.path.dirname(_cffi_backend.__file__) == os.environ["WINPROXY_PYDEPS_DIR"])
try:
    m.WinHttpCloseHandle(cffi.FFI().NULL)
except RuntimeError as e:
    print("RuntimeError|%s" % e)
m, ffi, lib = host.set_up()
host.set_proxy_environment(http_proxy="proxy.example:3128")
closed = m.WinHttpCloseHandle(ffi.NULL), m.GetLastError()
session = m.WinHttpOpen(list(u"agent"), 0, ffi.NULL, ffi.NULL, 0)
print("%d %d %d %d" % (closed + (m.WinHttpGetDefaultProxyConfiguration([[0, ffi.NULL, ffi.NULL]]),
                                 m.WinHttpCloseHandle(session))))
"""


def run_host(script_text, module_dir_variable, args, env=()):
    """Runs the embedding host on the script; (exit status, output)."""
    with tempfile.NamedTemporaryFile(suffix=".py", delete=False) as script:
        script.write(script_text)
    try:
        environment = dict(os.environ, PYTHONPATH=os.pathsep.join(
            host.module_path(module_dir_variable) + [os.path.dirname(__file__)]), **dict(env))
        child = subprocess.Popen(
            [os.environ["WINPROXY_EMBEDDING_HOST"], sys.executable, script.name] +
            [str(arg) for arg in args],
            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = child.communicate()[0]
    finally:
        os.unlink(script.name)
    return child.returncode, output


class ExitWithThreadsInside(unittest.TestCase):
    def run_host(self, linger, threads, after_finalize, at_exit):
        return run_host(SCRIPT % (linger, threads), "WINPROXY_HOOKS_MODULE_DIR",
                        [after_finalize, at_exit])

    def test_calls_that_wake_after_finalisation_and_during_exit(self):
        cases = [  # label, linger of each call, threads, waits after Py_Finalize and at exit
            ("wakes after Py_Finalize", 300, 4, 1000, 0),
            ("wakes during exit, after the static destructors", 300, 4, 0, 1000),
        ]
        for label, linger, threads, after_finalize, at_exit in cases:
            status, output = self.run_host(linger, threads, after_finalize, at_exit)
            self.assertEqual((status, output.splitlines()), (0, ["finalised", "exited"]),
                             "%s:\n%s" % (label, output))



class InterpreterRounds(unittest.TestCase):
    def test_each_interpreter_starts_as_a_first_import(self):
        # Without _cffi_setup in the new interpreter the wrappers say so; after
        # it they answer as in the first; the objects the finalised one left
        # (type list, error class, the backend's sizeof) are never touched.
        backends = os.environ.get("WINPROXY_ROUND_BACKENDS",
                                  "|".join([os.environ["WINPROXY_PYDEPS_DIR"]] * 3))
        rounds = len(backends.split("|"))
        status, output = run_host(ROUND_SCRIPT, "WINPROXY_MODULE_DIR", [0, 0, rounds],
                                  [("WINPROXY_ROUND_BACKENDS", backends)])
        one_round = ["True", "RuntimeError|_cffi_setup has not been called", "0 6 1 1",
                     "finalised"]
        self.assertEqual((status, output.splitlines()), (0, one_round * rounds + ["exited"]),
                         output)


if __name__ == "__main__":
    unittest.main()
