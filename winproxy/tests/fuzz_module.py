"""A seeded fuzzer for _winproxy_native, at the Python level, through the real
cffi backend and the test build of the module.

Each run is a child process given a seed; everything it does comes from
random.Random(seed), so a seed replays its run (threads aside). A run
alternates two phases:
- alone: one thread calls _cffi_setup and every wrapper with generated type
  lists, library objects, records, arrays (fixed and variable length, with and
  without a terminating zero, wrapped by ffi.gc), handles, strings and
  hostile objects, sometimes with a large proxy variable or a large argument
  and the address-space limit lowered just for that call (below half of what
  the call would allocate, so the module's allocation is the one refused);
- together: four threads do the same at once, without the limit.
A hostile object's __int__, __index__, __long__, __len__ and __del__, and the
weak-reference callbacks of cyclic garbage the collector finds during a call,
do one thing each: nothing, call a wrapper again, run _cffi_setup again with a
good or a bad list, collect garbage, change another argument of the call
(overwrite an array's items, empty a list) or raise.
Every call must return or raise one of the errors the module and the backend
raise for bad input; after every call alone, a good set-up must give the
known answers again (a NULL handle closed: 0 and error 6). A run that dies
(a signal, a sanitizer report) or breaks a rule fails with its seed, which
fuzz_seeds.txt then keeps: those seeds run first, every time.

Two ways to run it:
- replay COUNT: the kept seeds, then COUNT seeds derived from the commit under
  test (scripts/source_id.sh), so that the same commit always checks the same
  seeds (the long check, winproxy_fuzz);
- explore [SECONDS [FIRST]]: the kept seeds, then new seeds from FIRST (by
  default the time) on, for SECONDS (by default FUZZ_SECONDS, else 45) and at
  least one (make fuzz).
A single run: --child SEED OPERATIONS."""
import gc
import hashlib
import itertools
import os
import random
import resource
import subprocess
import sys
import threading
import time
import traceback
import weakref

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import host

OPERATIONS = 1500  # of one child run
THREADS = 4
CHILD_SECONDS = 120  # far more than a run takes, even under the sanitizers
cffi_module = None  # imported by the child, from where host.set_up finds it
quiet = threading.Event()  # set while the known answers are checked


class Injected(Exception):
    """Raised by a hostile object's method."""


# What a call may raise for bad input; anything else breaks the rules.
EXPECTED = (TypeError, ValueError, OverflowError, KeyError, IndexError, AttributeError,
            MemoryError, RuntimeError, Injected)

RECORDS = ["WINHTTP_PROXY_INFO", "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
           "WINHTTP_AUTOPROXY_OPTIONS"]
DESCRIPTORS = ["int", "int *", "void *", "char *", "wchar_t *", "wchar_t[]", "void(*)(void)",
               "WINHTTP_PROXY_INFO", "WINHTTP_PROXY_INFO *", "WINHTTP_AUTOPROXY_OPTIONS *",
               "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *", "struct opaque *", "struct opaque",
               "HGLOBAL", "HINTERNET", "LPCWSTR"]
URLS = [u"http://www.example.com/", u"https://a.test/x", u"http://localhost:8080/", u"ftp://a/",
        u"", u"http://", u"http://h\xe9/", u"not a url", u"http://gil-test.invalid/linger?ms=1"]
PROXY_VALUES = ["proxy.example:3128", "socks5://p:1080", "http://u:s@p:3128", "p:99999", ""]


class Fuzzer(object):
    def __init__(self, seed, m, ffi):
        self.rnd = random.Random(seed)
        self.m, self.ffi = m, ffi
        self.own = cffi_module.FFI()
        self.own.cdef(host.CDEF + "struct opaque;")
        for own_ffi in [ffi, self.own]:
            warm(own_ffi)
        self.sessions = []
        self.arguments = []  # of the call under way, for hostile objects to change
        self.depth = 0

    # -- what hostile code does -------------------------------------------------
    def effect(self):
        if self.depth > 2 or quiet.is_set():  # re-entered calls do not nest without end
            return
        self.depth += 1
        try:
            choice = self.rnd.randrange(8)
            if choice == 1:
                self.call_wrapper(simple=True)
            elif choice == 2:
                self.m._cffi_setup(self.type_list(good=True), host.HostError, host.Lib())
            elif choice == 3:
                self.m._cffi_setup(self.type_list(good=False), host.HostError, host.Lib())
            elif choice == 4:
                gc.collect()
            elif choice == 5:
                self.mutate()
            elif choice == 6:
                raise self.rnd.choice([Injected, MemoryError, RuntimeError])("injected")
        finally:
            self.depth -= 1

    def mutate(self):
        if not self.arguments:
            return
        target = self.rnd.choice(self.arguments)
        if isinstance(target, list):
            del target[:self.rnd.randrange(len(target) + 1)]
        elif (isinstance(target, self.ffi.CData) and self.ffi.typeof(target).kind == "array" and
              not type(target).__name__.endswith("CDataGCP")):  # its length is garbage
            item = self.ffi.typeof(target).item
            if len(target) and item.kind == "primitive":
                target[self.rnd.randrange(len(target))] = self.rnd.choice([u"\0", u"x"])

    def hostile(self, value):
        fuzzer = self

        class Hostile(object):
            def __int__(self):
                fuzzer.effect()
                return value
            __long__ = __index__ = __int__

            def __len__(self):
                fuzzer.effect()
                return 1

            def __del__(self):
                try:
                    fuzzer.effect()
                except BaseException:
                    pass
        return Hostile()

    def garbage_with_callback(self):
        class Node(object):
            pass
        node = Node()
        node.cycle = node
        node.ref = weakref.ref(node, lambda ref: self.effect_quietly())
        self.arguments.append(node.ref)

    def effect_quietly(self):
        try:
            self.effect()
        except BaseException:
            pass

    # -- generated arguments --------------------------------------------------
    def type_list(self, good):
        ffi = self.rnd.choice([self.ffi, self.own])
        types = host.type_list(ffi)
        if not good:
            for _ in range(self.rnd.randrange(1, 4)):
                k = self.rnd.randrange(len(types))
                types[k] = self.rnd.choice([None, 7, self.hostile(1), self.own.typeof(
                    self.rnd.choice(DESCRIPTORS))])
            shape = self.rnd.randrange(4)
            if shape == 0:
                types = types[:self.rnd.randrange(7)]
            elif shape == 1:
                types = tuple(types)
        return types

    def wide_array(self):
        text = self.rnd.choice(URLS)
        kind = self.rnd.randrange(4)
        if kind == 0:
            array = self.ffi.new("wchar_t[]", text)
        elif kind == 1:  # no room for the zero
            array = self.ffi.new("wchar_t[%d]" % len(text), text) if text else self.ffi.new(
                "wchar_t[0]")
        elif kind == 2:
            array = self.ffi.gc(self.ffi.new("wchar_t[]", text), lambda a: None)
        else:
            array = self.ffi.new("wchar_t[%d]" % (len(text) + 5), text)
        self.arguments.append(array)
        return array

    def record(self, name, pointer_type=True):
        count = self.rnd.randrange(3)
        fields = {"dwFlags": self.rnd.choice([1, 2, 3, self.hostile(1)]),
                  "dwAutoDetectFlags": self.rnd.choice([0, 3, self.hostile(3)])}
        kind = self.rnd.randrange(6)
        if name != "WINHTTP_AUTOPROXY_OPTIONS":
            fields = {}
        if kind == 0:
            return self.ffi.new(name + " *", fields)
        if kind == 1:
            array = self.ffi.new(name + "[]", [fields] * count)
            self.arguments.append(array)
            return array
        if kind == 2:
            return self.ffi.gc(self.ffi.new(name + "[]", count), lambda a: None)
        if kind == 3:
            records = [dict(fields) for _ in range(count)]
            self.arguments.append(records)
            return records
        if kind == 4:
            return self.ffi.new("char[%d]" % self.rnd.randrange(32))
        owner = self.ffi.new(name + " *")  # a pointer is taken as given: its memory lives
        self.arguments.append(owner)
        return self.ffi.cast(name + " *", owner)

    def handle(self):
        choice = self.rnd.randrange(6)
        if choice == 0 and self.sessions:
            return self.rnd.choice(self.sessions)
        if choice == 1:
            return self.ffi.cast("HINTERNET", self.rnd.randrange(1 << 20) * 16)
        return self.rnd.choice([self.ffi.NULL, 7, "bytes", [1], self.hostile(0),
                                self.ffi.new("int *")])

    def wide(self, large=0):
        if large:
            return u"http://" + u"a" * large + u"/"
        choice = self.rnd.randrange(5)
        if choice == 0:
            return self.wide_array()
        if choice == 1:
            chars = list(self.rnd.choice(URLS))
            self.arguments.append(chars)
            return chars
        if choice == 2:
            return self.ffi.NULL
        if choice == 3:
            return self.hostile(0)
        return self.rnd.choice(URLS)

    def u32(self):
        return self.rnd.choice([0, 1, 3, 5, 0xFFFFFFFF, -1, 2 ** 32, None, self.hostile(0),
                                self.hostile(3)])

    # -- calls ----------------------------------------------------------------
    def call_wrapper(self, simple=False, large=0):
        m, name = self.m, self.rnd.choice(["GlobalFree", "WinHttpCloseHandle", "WinHttpOpen",
                                           "WinHttpGetProxyForUrl", "GetLastError",
                                           "WinHttpGetDefaultProxyConfiguration",
                                           "WinHttpGetIEProxyConfigForCurrentUser",
                                           "_cffi_setup"])
        if simple:
            args = {"WinHttpOpen": (u"agent", 0, self.ffi.NULL, self.ffi.NULL, 0),
                    "WinHttpGetProxyForUrl": (self.ffi.NULL, u"http://a/", self.ffi.NULL,
                                              self.ffi.NULL),
                    "GetLastError": (), "_cffi_setup": None}.get(name, (self.ffi.NULL,))
            if args is None:
                return m._cffi_setup(self.type_list(self.rnd.random() < 0.5), host.HostError,
                                     host.Lib())
        elif name == "GlobalFree" or name == "WinHttpCloseHandle":
            args = (self.handle(),)
        elif name == "WinHttpOpen":
            args = (self.wide(large), self.u32(), self.wide(), self.wide(), self.u32())
        elif name == "WinHttpGetProxyForUrl":
            args = (self.handle(), self.wide(large), self.record("WINHTTP_AUTOPROXY_OPTIONS"),
                    self.record("WINHTTP_PROXY_INFO"))
        elif name == "WinHttpGetDefaultProxyConfiguration":
            args = (self.record("WINHTTP_PROXY_INFO"),)
        elif name == "WinHttpGetIEProxyConfigForCurrentUser":
            args = (self.record("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"),)
        elif name == "GetLastError":
            args = ()
        else:
            lib = self.rnd.choice([host.Lib(), self.hostile(0), None])
            return m._cffi_setup(self.type_list(self.rnd.random() < 0.6), host.HostError, lib)
        if self.rnd.random() < 0.3:
            self.garbage_with_callback()
        result = getattr(m, name)(*args)
        if name == "WinHttpOpen" and result != self.ffi.NULL and len(self.sessions) < 50:
            self.sessions.append(result)
        return result

    def operation(self, limited):
        del self.arguments[:]
        large = 0
        proxy = self.rnd.choice(PROXY_VALUES)
        if limited and self.rnd.random() < 0.5:
            large = self.rnd.choice([1, 4, 16]) << 20
            if self.rnd.random() < 0.5:
                proxy, large = "p" * large, large // 2
        host.set_proxy_environment(**({"http_proxy": proxy} if proxy else {}))
        if self.rnd.random() < 0.2:
            gc.set_threshold(self.rnd.randrange(1, 50))
        limits = resource.getrlimit(resource.RLIMIT_AS)
        try:
            if large:
                margin = self.rnd.randrange(large // 2)
                resource.setrlimit(resource.RLIMIT_AS, (address_space() + margin, limits[1]))
            try:
                self.call_wrapper(large=large)
            finally:
                resource.setrlimit(resource.RLIMIT_AS, limits)
                gc.set_threshold(700, 10, 10)
        except EXPECTED:
            pass
        except KeyboardInterrupt:
            pass
        finally:
            del self.arguments[:]
            host.set_proxy_environment()

    def check_known_answers(self):
        # Hostile code stays quiet meanwhile: a set-up it made while the one
        # here released the list before would rightly stand.
        m, ffi = self.m, self.ffi
        quiet.set()
        try:
            m._cffi_setup(host.type_list(ffi), host.HostError, host.Lib())
            answer = (m.WinHttpCloseHandle(ffi.NULL), m.GetLastError())
        finally:
            quiet.clear()
        if answer != (0, 6):
            raise AssertionError("after a good set-up, closing NULL gave %r" % (answer,))


def declarations():
    """Every C declaration a run names: they are parsed before it starts."""
    names = DESCRIPTORS + ["char[%d]" % n for n in range(32)]
    names += ["wchar_t[%d]" % (len(url) + extra) for url in URLS for extra in (0, 5)]
    names += [record + suffix for record in RECORDS for suffix in (" *", "[]")]
    return names


def warm(ffi):
    """Parses every declaration now. cffi parses a declaration it has not seen
    under a lock of its own, which it does not take again on a thread that
    holds it: hostile code the collector runs meanwhile, naming another new
    declaration, would wait for ever. A run names only declarations seen here."""
    for name in declarations():
        ffi.typeof(name)
    host.type_list(ffi)


def address_space():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[0]) * resource.getpagesize()


def dump_stacks_if_stuck(seconds):
    """Prints every thread's Python stack and ends the run if it is still going
    after `seconds`: a run stuck on a lock says where."""
    def watch():
        time.sleep(seconds)
        for thread_id, frame in sys._current_frames().items():
            sys.stderr.write("thread %d:\n%s" % (thread_id, "".join(traceback.format_stack(frame))))
        sys.stderr.flush()
        os._exit(3)
    watcher = threading.Thread(target=watch)
    watcher.daemon = True
    watcher.start()


def child(seed, operations):
    global cffi_module
    dump_stacks_if_stuck(CHILD_SECONDS / 2)
    m, ffi, lib = host.set_up("WINPROXY_HOOKS_MODULE_DIR")
    import cffi as cffi_module
    rules_broken = []
    done = 0
    while done < operations:
        alone = Fuzzer(seed * 7919 + done, m, ffi)
        for _ in range(100):
            alone.operation(limited=True)
            alone.check_known_answers()
        done += 100
        fuzzers = [Fuzzer(seed * 7919 + done + i + 1, m, ffi) for i in range(THREADS)]

        def work(fuzzer):
            for _ in range(50):
                try:
                    fuzzer.operation(limited=False)
                except BaseException as error:  # noqa: B902  (a broken rule, reported below)
                    rules_broken.append(repr(error))
        threads = [threading.Thread(target=work, args=(f,)) for f in fuzzers]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        done += 50 * THREADS
        sys.stderr.write("%d operations\n" % done)
        if rules_broken:
            raise AssertionError("seed %d: %s" % (seed, rules_broken[:3]))
    print("done %d" % done)


def run_seed(seed):
    """Runs one seed in a child process; None when it held, else what happened."""
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--child", str(seed),
                                str(OPERATIONS)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    # A run that hangs (a lock never released) is stopped and fails.
    watchdog = threading.Timer(CHILD_SECONDS, process.kill)
    watchdog.start()
    output = process.communicate()[0]
    watchdog.cancel()
    if process.returncode == 0 and output.strip().endswith("done %d" % OPERATIONS):
        return None
    shown = output if len(output) < 8000 else output[:4000] + "\n...\n" + output[-4000:]
    return "seed %d: exit %d\n%s" % (seed, process.returncode, shown)


def kept_seeds():
    seeds_file = os.path.join(HERE, "fuzz_seeds.txt")
    return [int(line.split()[0]) for line in open(seeds_file)
            if line.strip() and not line.startswith("#")]


def commit_seeds(count):
    """COUNT seeds that only the commit under test decides."""
    script = os.path.join(HERE, os.pardir, os.pardir, "scripts", "source_id.sh")
    source_id = subprocess.check_output([script]).strip()
    return source_id, [int(hashlib.sha256("%s %d" % (source_id, i)).hexdigest()[:8], 16)
                       for i in range(count)]


def run_seeds(seeds, seconds=None):
    """Runs the seeds in turn; given seconds, stops starting new ones once they passed."""
    deadline = None if seconds is None else time.time() + seconds
    failures, runs = [], 0
    for seed in seeds:
        if runs and deadline is not None and time.time() > deadline:
            break
        failure = run_seed(seed)
        runs += 1
        if failure:
            failures.append((seed, failure))
    return runs, failures


def main():
    mode = sys.argv[1]
    kept = kept_seeds()
    if mode == "replay":
        source_id, seeds = commit_seeds(int(sys.argv[2]))
        runs, failures = run_seeds(kept + seeds)
        print("%d runs of %d operations: kept seeds %s, then seeds %s of %s: %d failed"
              % (runs, OPERATIONS, kept, seeds, source_id, len(failures)))
    elif mode == "explore":
        seconds = float(sys.argv[2] if len(sys.argv) > 2 else os.environ.get("FUZZ_SECONDS", 45))
        first = int(sys.argv[3]) if len(sys.argv) > 3 else int(time.time())
        runs, failures = run_seeds(kept)
        more_runs, more_failures = run_seeds(itertools.count(first), seconds)
        runs, failures = runs + more_runs, failures + more_failures
        print("%d runs of %d operations (kept seeds %s, then from seed %d): %d failed"
              % (runs, OPERATIONS, kept, first, len(failures)))
    else:
        sys.exit(__doc__)
    for seed, failure in failures:
        print(failure)
        if seed not in kept:
            print("Keep it: add the line \"%d <what it found>\" to winproxy/tests/fuzz_seeds.txt; "
                  "python2.7 fuzz_module.py --child %d %d replays it in the test's environment."
                  % (seed, seed, OPERATIONS))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    if sys.argv[1] == "--child":
        child(int(sys.argv[2]), int(sys.argv[3]))
    else:
        main()
