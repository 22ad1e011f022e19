"""_winproxy_native under stress, driven through the real cffi backend as a host
drives it:

- every wrapper called 100,000 times, with arguments that work, with arguments
  the platform refuses and with arguments the backend refuses, leaves the
  reference counts of every object passed in and of the objects that come back
  as they were, and the process's resident memory flat after a warm-up;
- eight threads calling the wrappers at once all get the right answers, and
  each thread's last-error code stays its own;
- 100,000 set-ups with fresh lists and error classes, usable and not, leave
  the reference counts of the descriptors as they were and the resident
  memory flat: what an earlier set-up handed over is released;
- calls that read the proxy variables while another thread assigns
  os.environ again and again all answer from one setting or the other, and a
  child forked while other threads are inside calls can make its own.

Under the sanitizer build (the runtimes preloaded into python2.7) the resident
memory is not compared, as the allocator holds freed blocks in quarantine."""
import gc
import os
import signal
import sys
import threading
import unittest
import weakref

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()
# Set up again with objects this test holds, so their counts can be watched.
TYPES = host.type_list(ffi)
m._cffi_setup(TYPES, host.HostError, host.Lib())

CALLS = 100000
WARM_UP = 5000
RSS_TOLERANCE_KIB = 1024  # a leak of even one smallest heap block a call is 3 MiB
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")

ENVIRONMENT = {"http_proxy": "http://user:secret@proxy.example:3128",
               "https_proxy": "sproxy.example:8443",
               "no_proxy": "localhost,.internal"}
HTTP_PROXY, HTTPS_PROXY = u"proxy.example:3128", u"sproxy.example:8443"
SETTINGS = u"http=proxy.example:3128;https=sproxy.example:8443"
BYPASS = u"localhost;.internal"
DETECT = {"dwFlags": 1, "dwAutoDetectFlags": 3}  # auto-detection by DHCP and DNS


def text(pointer):
    return None if pointer == ffi.NULL else ffi.string(pointer)


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


class Stress(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        host.set_proxy_environment(**ENVIRONMENT)

    @classmethod
    def tearDownClass(cls):
        host.set_proxy_environment()

    def setUp(self):
        self.session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        self.assertNotEqual(self.session, ffi.NULL)

    def tearDown(self):
        m.WinHttpCloseHandle(self.session)

    def rounds(self):
        """(label, one round of calls, objects passed in, error the round raises).
        A round that needs a fresh handle or string makes it with another wrapper."""
        s = self.session
        agent, bypass, proxy_name = u"agent/1.0", u"<local>", u"proxy:8080"
        url, ftp_url = u"http://www.example.com/index.html", u"ftp://www.example.com/"
        info = ffi.new("WINHTTP_PROXY_INFO *")
        config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
        options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", DETECT)
        options_list = [DETECT]  # converted into a call-scoped buffer
        bad_records = [{"nope": 1}]
        foreign = ffi.new("char[16]")
        huge, negative = 2 ** 64, -1
        not_text, not_a_handle, not_a_record = 1.5, u"not a handle", 1.5

        def open_close():
            session = m.WinHttpOpen(agent, 0, ffi.NULL, bypass, 0)
            assert m.WinHttpCloseHandle(session) == 1
            return session

        def default_settings():
            assert m.WinHttpGetDefaultProxyConfiguration(info) == 1
            m.GlobalFree(info.lpszProxy)
            return m.GlobalFree(info.lpszProxyBypass)

        def user_settings():
            assert m.WinHttpGetIEProxyConfigForCurrentUser(config) == 1
            m.GlobalFree(config.lpszProxy)
            return m.GlobalFree(config.lpszProxyBypass)

        def proxy_for_url():
            assert m.WinHttpGetProxyForUrl(s, url, options_list, info) == 1
            return m.GlobalFree(info.lpszProxy)

        # Arguments whose call-scoped buffers come from the heap (the space
        # inside the call holds 1 KiB), and records the platform fills in the
        # call's own buffer, strings and all, which the wrapper frees.
        long_url = u"http://www.example.com/" + u"p" * 2000
        long_text = u"t" * 2000
        many_records = [{}] * 50
        too_small = ffi.new("WINHTTP_PROXY_INFO[0]")
        unterminated = ffi.new("wchar_t[3]", u"abc")
        tuple_of_list_records = ([0, ffi.NULL, ffi.NULL],)  # copied with its list frozen

        def long_url_proxy():
            assert m.WinHttpGetProxyForUrl(s, long_url, options, info) == 1
            return m.GlobalFree(info.lpszProxy)

        # A list URL the collector shortens while the call copies it: with the
        # threshold at one, each callback leaves new garbage with a callback
        # behind, so the copy's allocation (over 20 items) collects too.
        class Node(object):
            pass

        shortened, callbacks = [], []

        def arm():
            cycle = Node()
            cycle.self = cycle
            callbacks.append(weakref.ref(cycle, shorten))

        def shorten(ref):
            if shortened:
                shortened[0].pop()
                arm()

        def list_shortened_while_copied():
            url_list = list(url + u"x" * 30)
            shortened.append(url_list)
            arm()
            threshold = gc.get_threshold()
            gc.set_threshold(1)
            try:
                return m.WinHttpGetProxyForUrl(s, url_list, options, info)
            finally:
                del shortened[:]
                gc.set_threshold(*threshold)
                del callbacks[:]

        return [
            # arguments that work
            ("GetLastError()", lambda: m.GetLastError(), [], None),
            ("layout methods", lambda: (m._cffi_layout__WINHTTP_AUTOPROXY_OPTIONS(),
                                        m._cffi_layout__WINHTTP_CURRENT_USER_IE_PROXY_CONFIG(),
                                        m._cffi_layout__WINHTTP_PROXY_INFO()), [], None),
            ("WinHttpOpen + WinHttpCloseHandle", open_close, [agent, bypass], None),
            ("WinHttpOpen named proxy", lambda: m.WinHttpCloseHandle(
                m.WinHttpOpen(agent, 3, proxy_name, bypass, 0)), [agent, proxy_name, bypass],
             None),
            ("WinHttpGetDefaultProxyConfiguration + GlobalFree", default_settings, [info], None),
            ("WinHttpGetIEProxyConfigForCurrentUser + GlobalFree", user_settings, [config], None),
            ("WinHttpGetProxyForUrl (options from a list) + GlobalFree", proxy_for_url,
             [s, url, options_list, info], None),
            ("GlobalFree(NULL)", lambda: m.GlobalFree(ffi.NULL), [], None),
            ("WinHttpGetProxyForUrl (long URL) + GlobalFree", long_url_proxy,
             [s, long_url, options, info], None),
            ("WinHttpGetDefaultProxyConfiguration([{}])",
             lambda: m.WinHttpGetDefaultProxyConfiguration([{}]), [], None),
            ("WinHttpGetDefaultProxyConfiguration(50 records)",
             lambda: m.WinHttpGetDefaultProxyConfiguration(many_records), [many_records], None),
            ("WinHttpGetIEProxyConfigForCurrentUser([{}])",
             lambda: m.WinHttpGetIEProxyConfigForCurrentUser([{}]), [], None),
            ("WinHttpGetDefaultProxyConfiguration(tuple of list records)",
             lambda: m.WinHttpGetDefaultProxyConfiguration(tuple_of_list_records),
             [tuple_of_list_records], None),
            ("WinHttpGetProxyForUrl(..., [{}])",
             lambda: m.WinHttpGetProxyForUrl(s, url, options_list, [{}]), [s, url, options_list],
             None),
            # arguments the platform refuses
            ("WinHttpOpen bad access type", lambda: m.WinHttpOpen(agent, 2, ffi.NULL, ffi.NULL, 0),
             [agent], None),
            ("WinHttpCloseHandle(NULL)", lambda: m.WinHttpCloseHandle(ffi.NULL), [], None),
            ("WinHttpGetDefaultProxyConfiguration(NULL)",
             lambda: m.WinHttpGetDefaultProxyConfiguration(ffi.NULL), [], None),
            ("WinHttpGetIEProxyConfigForCurrentUser(NULL)",
             lambda: m.WinHttpGetIEProxyConfigForCurrentUser(ffi.NULL), [], None),
            ("WinHttpGetProxyForUrl ftp", lambda: m.WinHttpGetProxyForUrl(s, ftp_url, options, info),
             [s, ftp_url, options, info], None),
            ("GlobalFree(foreign)", lambda: m.GlobalFree(foreign), [foreign], None),
            # arguments the backend refuses, the last after earlier buffers were made
            ("GetLastError(1)", lambda: m.GetLastError(1), [], TypeError),
            ("GlobalFree(None)", lambda: m.GlobalFree(None), [], TypeError),
            ("WinHttpCloseHandle(text)", lambda: m.WinHttpCloseHandle(not_a_handle),
             [not_a_handle], TypeError),
            ("WinHttpGetDefaultProxyConfiguration(bad record list)",
             lambda: m.WinHttpGetDefaultProxyConfiguration(bad_records), [bad_records], KeyError),
            ("WinHttpGetIEProxyConfigForCurrentUser(float)",
             lambda: m.WinHttpGetIEProxyConfigForCurrentUser(not_a_record), [not_a_record],
             TypeError),
            ("WinHttpGetProxyForUrl bad last record",
             lambda: m.WinHttpGetProxyForUrl(s, url, options_list, not_text),
             [s, url, options_list, not_text], TypeError),
            ("WinHttpGetProxyForUrl three arguments", lambda: m.WinHttpGetProxyForUrl(s, url, info),
             [s, url, info], TypeError),
            ("WinHttpOpen negative flags", lambda: m.WinHttpOpen(agent, 0, proxy_name, bypass,
                                                                 negative),
             [agent, proxy_name, bypass, negative], OverflowError),
            ("WinHttpOpen long texts, negative flags",
             lambda: m.WinHttpOpen(long_text, 3, long_text, long_text, negative),
             [long_text, negative], OverflowError),
            ("WinHttpGetDefaultProxyConfiguration(array too small)",
             lambda: m.WinHttpGetDefaultProxyConfiguration(too_small), [too_small], ValueError),
            ("WinHttpOpen(unterminated wide array)",
             lambda: m.WinHttpOpen(unterminated, 0, ffi.NULL, ffi.NULL, 0), [unterminated],
             ValueError),
            ("WinHttpOpen huge access type", lambda: m.WinHttpOpen(agent, huge, ffi.NULL, bypass, 0),
             [agent, huge, bypass], OverflowError),
            ("WinHttpGetProxyForUrl(list URL the collector shortens)", list_shortened_while_copied,
             [s, options, info], RuntimeError),
        ]

    def test_no_growth_over_100000_calls_each(self):
        watched_constants = [0, 1, ffi.NULL, TYPES, host.HostError] + TYPES
        report = []
        for label, one_round, passed_in, error in self.rounds():
            def run(count):
                result = None
                for _ in xrange(count):
                    try:
                        result = one_round()
                    except error or ():
                        pass
                sys.exc_clear()
                return result

            if error is not None:
                self.assertRaises(error, one_round)
            run(WARM_UP)
            watched = passed_in + watched_constants
            counts_before = [sys.getrefcount(o) for o in watched]
            rss_before = resident_kib()
            result = run(CALLS)
            rss_growth = resident_kib() - rss_before

            # What came back (other than a shared small integer) is held by this
            # list and getrefcount's argument only.
            returned = list(result) if isinstance(result, tuple) else [result]
            del result
            for i in range(len(returned)):
                if returned[i] is not None and type(returned[i]) is not int:
                    self.assertEqual(sys.getrefcount(returned[i]), 2,
                                     "%s returned %r" % (label, returned[i]))
            del returned  # pointer objects hold their type descriptors
            counts_after = [sys.getrefcount(o) for o in watched]
            for obj, before, after in zip(watched, counts_before, counts_after):
                # Small integers are shared by everything; a leak would still show
                # as one reference a call.
                slack = 16 if type(obj) is int else 0
                self.assertLessEqual(abs(after - before), slack,
                                     "%s: references to %r went from %d to %d"
                                     % (label, obj, before, after))
            if not UNDER_ASAN:
                self.assertLess(rss_growth, RSS_TOLERANCE_KIB,
                                "%s: resident memory grew by %d KiB" % (label, rss_growth))
            report.append("%-58s %+6d KiB" % (label, rss_growth))
        sys.stderr.write("\n%d rounds of %d calls; resident memory growth after warm-up:\n  %s\n"
                         % (len(report), CALLS, "\n  ".join(report)))


class RepeatedSetUp(unittest.TestCase):
    def tearDown(self):
        m._cffi_setup(TYPES, host.HostError, host.Lib())

    def test_no_growth_over_100000_set_ups(self):
        lib_object = host.Lib()

        def run(count):
            for i in xrange(count):
                m._cffi_setup(list(TYPES) if i % 2 else [None] * 6, object(), lib_object)
                if i % 2:
                    assert m.GlobalFree(ffi.NULL) == ffi.NULL

        run(WARM_UP)
        counts_before = [sys.getrefcount(o) for o in TYPES]
        rss_before = resident_kib()
        run(CALLS)
        rss_growth = resident_kib() - rss_before
        self.assertEqual([sys.getrefcount(o) for o in TYPES], counts_before)
        if not UNDER_ASAN:
            self.assertLess(rss_growth, RSS_TOLERANCE_KIB,
                            "resident memory grew by %d KiB" % rss_growth)
        sys.stderr.write("\n%d set-ups; resident memory growth after warm-up: %+d KiB\n"
                         % (CALLS, rss_growth))


class Threads(unittest.TestCase):
    THREADS = 8
    ROUNDS = 2000

    def test_eight_threads_at_once(self):
        host.set_proxy_environment(**ENVIRONMENT)
        start = threading.Event()
        problems = []
        calls = [0] * self.THREADS

        def worker(index):
            made = 0
            info = ffi.new("WINHTTP_PROXY_INFO *")
            config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
            options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", DETECT)
            start.wait()
            try:
                for n in xrange(self.ROUNDS):
                    session = m.WinHttpOpen(u"agent %d" % index, 0, ffi.NULL, ffi.NULL, 0)
                    answers = []
                    for url, proxy in [(u"http://host%d.example/%d" % (index, n), HTTP_PROXY),
                                       (u"https://host%d.example/" % index, HTTPS_PROXY),
                                       (u"http://db%d.internal/" % index, None)]:
                        ok = m.WinHttpGetProxyForUrl(session, url, options, info)
                        answers.append((ok, m.GetLastError(), text(info.lpszProxy), proxy))
                        m.GlobalFree(info.lpszProxy)
                    for ok, code, got, proxy in answers:
                        if (ok, code, got) != (1, 0, proxy):
                            problems.append("thread %d: %r" % (index, answers))
                    m.WinHttpGetIEProxyConfigForCurrentUser(config)
                    if (text(config.lpszProxy), text(config.lpszProxyBypass)) != (SETTINGS, BYPASS):
                        problems.append("thread %d: settings %r" % (index, text(config.lpszProxy)))
                    m.GlobalFree(config.lpszProxy)
                    m.GlobalFree(config.lpszProxyBypass)
                    # Each thread fails in its own way and must read back its own code.
                    expected = [6, 87, 12006][index % 3]
                    if expected == 6:
                        m.WinHttpCloseHandle(ffi.NULL)
                    elif expected == 87:
                        m.WinHttpGetDefaultProxyConfiguration(ffi.NULL)
                    else:
                        m.WinHttpGetProxyForUrl(session, u"ftp://a/", options, info)
                    if m.GetLastError() != expected:
                        problems.append("thread %d: last error %d" % (index, m.GetLastError()))
                    if m.WinHttpCloseHandle(session) != 1 or m.WinHttpCloseHandle(session) != 0:
                        problems.append("thread %d: session %r closed wrongly" % (index, session))
                    made += 17
            except Exception as error:  # reported below; a thread must not die silently
                problems.append("thread %d: %r" % (index, error))
            calls[index] = made

        threads = [threading.Thread(target=worker, args=(i,)) for i in range(self.THREADS)]
        for thread in threads:
            thread.start()
        start.set()
        for thread in threads:
            thread.join(300)
        host.set_proxy_environment()
        self.assertFalse(any(thread.is_alive() for thread in threads), "a thread did not finish")
        self.assertEqual(problems[:5], [])
        self.assertEqual(calls, [17 * self.ROUNDS] * self.THREADS)
        sys.stderr.write("\n%d threads made %d wrapper calls at once, all answered right\n"
                         % (self.THREADS, sum(calls)))


class EnvironmentAndFork(unittest.TestCase):
    CALLS = 20000
    FORKS = 1000

    def tearDown(self):
        host.set_proxy_environment()

    def test_environment_assigned_while_calls_read_it(self):
        # Four threads call the wrappers that read the proxy variables while a
        # fifth assigns them, and others that make the environment grow and
        # move, again and again. Every answer is one of the two settings.
        proxies = ["proxy.example:3128", "other.example:8080"]
        fillers = ["WINPROXY_TEST_FILLER_%d" % i for i in range(64)]
        host.set_proxy_environment(http_proxy=proxies[0])
        stop = threading.Event()
        problems = []
        calls = [0] * 4

        def writer():
            n = 0
            while not stop.is_set():
                # A new name makes the environment array grow (and move), the
                # name set 64 before goes, and a value replaced is freed.
                os.environ.pop(fillers[n % len(fillers)], None)
                fillers[n % len(fillers)] = "WINPROXY_TEST_FILLER_%d" % n
                os.environ[fillers[n % len(fillers)]] = "x" * (n % 97)
                os.environ["http_proxy"] = proxies[n % 2]
                n += 1

        def caller(index):
            session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
            options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", DETECT)
            info = ffi.new("WINHTTP_PROXY_INFO *")
            config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
            expected = [u"http=" + unicode(p) for p in proxies]
            try:
                for n in xrange(self.CALLS):
                    if n % 2:
                        ok = m.WinHttpGetProxyForUrl(session, u"http://a.example/", options, info)
                        got, wanted = text(info.lpszProxy), map(unicode, proxies)
                        m.GlobalFree(info.lpszProxy)
                    else:
                        ok = m.WinHttpGetIEProxyConfigForCurrentUser(config)
                        got, wanted = text(config.lpszProxy), expected
                        m.GlobalFree(config.lpszProxy)
                    if ok != 1 or got not in wanted:
                        problems.append((ok, got))
                    calls[index] += 1
            finally:
                m.WinHttpCloseHandle(session)

        writing = threading.Thread(target=writer)
        callers = [threading.Thread(target=caller, args=(i,)) for i in range(4)]
        try:
            writing.start()
            for thread in callers:
                thread.start()
            for thread in callers:
                thread.join(300)
        finally:
            stop.set()
            writing.join(60)
            for name in fillers:
                os.environ.pop(name, None)
        self.assertEqual(problems[:5], [])
        self.assertEqual(calls, [self.CALLS] * 4)

    # The sanitizer runtime's own allocator locks are not taken around fork():
    # a child forked while another thread is inside it can wait for ever
    # inside os.fork() itself, before any of our code runs. The plain build
    # shows what this test is for.
    @unittest.skipIf(UNDER_ASAN, "the sanitizer runtime does not survive fork() amid threads")
    def test_child_forked_while_other_threads_call(self):
        # Other threads keep the stand-in's locks busy; each child, forked at
        # whatever point they were, must open, query and close a session of
        # its own. A child that waits is ended by its alarm and counted.
        host.set_proxy_environment(**ENVIRONMENT)
        stop = threading.Event()

        def caller():
            info = ffi.new("WINHTTP_PROXY_INFO *")
            while not stop.is_set():
                session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
                m.WinHttpGetDefaultProxyConfiguration(info)
                m.GlobalFree(info.lpszProxy)
                m.GlobalFree(info.lpszProxyBypass)
                m.WinHttpCloseHandle(session)

        callers = [threading.Thread(target=caller) for _ in range(3)]
        for thread in callers:
            thread.start()
        statuses = []
        try:
            for _ in xrange(self.FORKS):
                pid = os.fork()
                if pid == 0:
                    signal.alarm(20)
                    info = ffi.new("WINHTTP_PROXY_INFO *")
                    session = m.WinHttpOpen(u"child", 0, ffi.NULL, ffi.NULL, 0)
                    ok = (m.WinHttpGetDefaultProxyConfiguration(info) == 1 and
                          m.GlobalFree(info.lpszProxy) == ffi.NULL and
                          m.WinHttpCloseHandle(session) == 1)
                    os._exit(0 if ok else 1)
                statuses.append(os.waitpid(pid, 0)[1])
        finally:
            stop.set()
            for thread in callers:
                thread.join(60)
        self.assertEqual([status for status in statuses if status != 0], [])
        self.assertEqual(len(statuses), self.FORKS)


if __name__ == "__main__":
    unittest.main()
