"""The interpreter lock around the platform call, shown with the test build of
the module (its stand-in has test URLs, see standin_test_hooks.cpp):
- released during the call: a call that waits inside the platform for another
  Python thread succeeds only if that thread can run meanwhile;
- held while arguments are converted: Python code the conversion runs (an
  __int__ method) sees its thread state, and the call is not entered early."""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up("WINPROXY_HOOKS_MODULE_DIR")

# The hook waits for the signal up to the milliseconds the URL gives.
LONG_WAIT_URL = u"http://gil-test.invalid/wait?ms=30000"
SHORT_WAIT_URL = u"http://gil-test.invalid/wait?ms=100"
SIGNAL_URL = u"http://gil-test.invalid/signal"


def proxy_for(session, url):
    options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
    info = ffi.new("WINHTTP_PROXY_INFO *")
    return m.WinHttpGetProxyForUrl(session, url, options, info), m.GetLastError()


class InterpreterLock(unittest.TestCase):
    def setUp(self):
        self.session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)

    def tearDown(self):
        m.WinHttpCloseHandle(self.session)

    def test_released_during_the_platform_call(self):
        answers = []
        waiter = threading.Thread(
            target=lambda: answers.append(proxy_for(self.session, LONG_WAIT_URL)))
        waiter.start()
        # While the waiter is inside the platform, this thread keeps running Python
        # code and calling wrappers; the signal is taken only while someone waits.
        # The test ends as soon as the signal lands, or when the waiter gives up.
        signalled = False
        while not signalled and waiter.is_alive():
            self.assertEqual(m._cffi_layout__WINHTTP_PROXY_INFO()[0], ffi.sizeof("WINHTTP_PROXY_INFO"))
            signalled = proxy_for(self.session, SIGNAL_URL) == (1, 0)
            time.sleep(0.001)
        waiter.join()
        self.assertTrue(signalled)
        self.assertEqual(answers, [(1, 0)])

    def test_waiting_without_a_signal_times_out(self):
        # The other half of the proof: with nobody to signal, the wait fails,
        # and only once its time is out.
        started = time.time()
        self.assertEqual(proxy_for(self.session, SHORT_WAIT_URL), (0, 1460))
        self.assertGreaterEqual(time.time() - started, 0.1)

    def test_held_while_converting(self):
        seen = []

        class AccessType(object):
            def __int__(self):
                # Runs inside the wrapper's argument conversion; it could not run
                # Python code here without the lock and its thread state.
                seen.append(threading.current_thread().name)
                return 0

        session = m.WinHttpOpen(u"agent", AccessType(), ffi.NULL, ffi.NULL, 0)
        self.assertNotEqual(session, ffi.NULL)
        self.assertEqual(seen, [threading.current_thread().name])
        m.WinHttpCloseHandle(session)

        class Refused(object):
            def __int__(self):
                raise ValueError("refused in conversion")

        m.WinHttpCloseHandle(ffi.NULL)
        with self.assertRaises(ValueError):
            m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, Refused())
        self.assertEqual(m.GetLastError(), 6)  # the platform was not called


if __name__ == "__main__":
    unittest.main()
