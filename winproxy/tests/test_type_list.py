"""The type list handed to _cffi_setup, tried as a hostile host would, through
the real cffi backend: lists the wrappers cannot use (records of the right size
but not the right shape among them), opaque handle types, which it can, a list
changed after set-up, descriptors replaced and collected while a call uses them, _cffi_setup
run again from inside a call's conversion and from another thread, called near
the recursion limit, and while the collector empties the list. Each case
has one right answer: the TypeError naming the first item that is not what its
index needs, raised before any conversion or platform call, or the answer of
the list that was good when the call began."""
import gc
import os
import sys
import threading
import time
import unittest
import weakref

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host

m, ffi, lib = host.set_up()
import cffi  # noqa: E402  (found through the path host.set_up sets)

DETECT = {"dwFlags": 1, "dwAutoDetectFlags": 3}  # auto-detection by DHCP and DNS


def item_error(k, what):
    return "type list item %d must be the backend's descriptor of a pointer to %s" % (k, what)


HGLOBAL = item_error(0, "void or to a struct or union of unknown size (HGLOBAL)")
HINTERNET = item_error(1, "void or to a struct or union of unknown size (HINTERNET)")
PROXY_INFO = item_error(2, "WINHTTP_PROXY_INFO")
WIDE_STRING = item_error(4, "a wide character (LPCWSTR)")
OPTIONS = item_error(5, "WINHTTP_AUTOPROXY_OPTIONS")

URL, PROXY = u"http://www.example.com/", u"proxy.example:3128"
UNRECOGNIZED_SCHEME = 12006  # left by a refused ftp URL: no case's own call leaves it


def fresh_ffi(extra=""):
    """An FFI of its own: its record descriptors are new objects, referenced by
    nobody else, so they go away with the last list or call holding them."""
    own = cffi.FFI()
    own.cdef(host.CDEF + extra)
    return own


def struct_completed_later():
    """Whether this cffi completes a struct declared, and asked for, before
    (not before cffi 1.0: the struct stays of unknown size)."""
    own = fresh_ffi("struct probe;")
    own.typeof("struct probe *")
    own.cdef("struct probe { int x; };")
    try:
        return own.sizeof("struct probe") == ffi.sizeof("int")
    except ValueError:
        return False


def descriptors_released():
    """Whether a fresh FFI's descriptors go once nobody holds them (cffi 1.0
    to 1.1 keep them): only then can a test see the module let them go."""
    ref = weakref.ref(fresh_ffi().typeof("WINHTTP_PROXY_INFO *"))
    gc.collect()
    return ref() is None


DESCRIPTORS_RELEASED = descriptors_released()


def set_up(type_list):
    """_cffi_setup as a host calls it; gives back the list."""
    assert m._cffi_setup(type_list, host.HostError, host.Lib()) is None
    return type_list


def with_items(replacements):
    """The good type list with some items replaced, {index: item}."""
    types = host.type_list(ffi)
    for k, item in replacements.items():
        types[k] = item
    return types


# Declarations a hostile (or careless) host may hand over for the records, the
# wide character and the handles; most have the record's size in this build.
SHAPES = """
struct flexible { DWORD dwAccessType; LPWSTR lpszProxy; LPWSTR lpszProxyBypass; unsigned int tail[]; };
struct _IO_FILE { DWORD dwAccessType; LPWSTR lpszProxy; LPWSTR lpszProxyBypass; };
struct wide_first { uint64_t dwAccessType; LPWSTR lpszProxy; LPWSTR lpszProxyBypass; };
struct bit_field { DWORD dwAccessType : 32; LPWSTR lpszProxy; LPWSTR lpszProxyBypass; };
struct swapped { LPWSTR lpszProxy; DWORD dwAccessType; LPWSTR lpszProxyBypass; };
struct function_field { DWORD dwAccessType; LPWSTR lpszProxy; void (*lpszProxyBypass)(void); };
struct wrapped { WINHTTP_PROXY_INFO info; };
union same_size { WINHTTP_PROXY_INFO info; };
struct wide_character { wchar_t c; };
struct opaque_handle;
union opaque_union;
"""
FILE_TYPEDEF = "typedef struct { DWORD dwAccessType; LPWSTR lpszProxy; LPWSTR lpszProxyBypass; } FILE;"


class LookAlike(object):
    """Has the public attributes of a pointer descriptor, and is none."""
    kind, item, cname = "pointer", ffi.typeof("void"), "void *"


def changed_after_set_up(types):
    types[1] = 42
    types[0] = types[2] = None
    del types[3:]


def emptied_after_set_up(types):
    del types[:]


class TypeLists(unittest.TestCase):
    def setUp(self):
        host.set_proxy_environment(http_proxy=PROXY)
        self.session = m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0)
        self.options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", DETECT)
        self.info = ffi.new("WINHTTP_PROXY_INFO *")

    def tearDown(self):
        set_up(host.type_list(ffi))
        m.WinHttpCloseHandle(self.session)
        host.set_proxy_environment()

    def proxy_for(self, options, info):
        return m.WinHttpGetProxyForUrl(self.session, URL, options, info)

    def leave_a_known_code(self):
        self.assertEqual(m.WinHttpGetProxyForUrl(self.session, u"ftp://a/", self.options,
                                                 self.info), 0)
        self.assertEqual(m.GetLastError(), UNRECOGNIZED_SCHEME)

    def test_each_list_gives_its_one_answer(self):
        t = lambda name: ffi.typeof(name)
        record = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *")[0]
        opaque = fresh_ffi("struct opaque;").typeof("struct opaque *")
        shapes = fresh_ffi(SHAPES)
        file_typedef = fresh_ffi(FILE_TYPEDEF)
        late = fresh_ffi("struct late;")
        shape = lambda name: lambda: set_up(with_items({2: shapes.typeof(name + " *")}))
        info_call = lambda: m.WinHttpGetDefaultProxyConfiguration([{}] * 50)
        completed_later = lambda: (set_up(with_items({1: late.typeof("struct late *")})),
                                   late.cdef("struct late { int x[64]; };"))
        cases = [  # label, set-up, call, the TypeError's message or (result, last error)
            ("integers", lambda: set_up([1] * 6),
             lambda: m.WinHttpCloseHandle(ffi.NULL), HGLOBAL),
            ("None", lambda: set_up([None] * 6), lambda: m.WinHttpCloseHandle(ffi.NULL), HGLOBAL),
            ("descriptors of int", lambda: set_up([t("int")] * 6),
             lambda: m.GlobalFree([1]), HGLOBAL),
            ("descriptors of a record", lambda: set_up([t("WINHTTP_AUTOPROXY_OPTIONS")] * 6),
             lambda: m.GlobalFree(record), HGLOBAL),
            ("look-alike of a pointer descriptor", lambda: set_up(with_items({0: LookAlike()})),
             lambda: m.GlobalFree(ffi.NULL), HGLOBAL),
            ("int * for the memory handle", lambda: set_up(with_items({0: t("int *")})),
             lambda: m.GlobalFree([1]), HGLOBAL),
            ("int * for a handle", lambda: set_up(with_items({1: t("int *")})),
             lambda: m.WinHttpCloseHandle([1]), HINTERNET),
            ("pointer to a complete struct for a handle",
             lambda: set_up(with_items({1: t("WINHTTP_PROXY_INFO *")})),
             lambda: m.WinHttpCloseHandle([{}]), HINTERNET),
            ("opaque struct and union for the handles",
             lambda: set_up(with_items({0: shapes.typeof("struct opaque_handle *"),
                                        1: shapes.typeof("union opaque_union *")})),
             lambda: m.WinHttpCloseHandle(ffi.NULL), (0, 6)),
            ("function pointer for a handle", lambda: set_up(with_items({1: t("void(*)(void)")})),
             lambda: m.WinHttpCloseHandle(ffi.NULL), HINTERNET),
            ("char * for the proxy information", lambda: set_up(with_items({2: t("char *")})),
             lambda: m.WinHttpGetDefaultProxyConfiguration(ffi.new("char[1]")), PROXY_INFO),
            ("void * for the proxy information", lambda: set_up(with_items({2: t("void *")})),
             lambda: m.WinHttpGetDefaultProxyConfiguration(self.info), PROXY_INFO),
            ("records swapped: the first is named",
             lambda: set_up(with_items({2: t("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *"),
                                        3: t("WINHTTP_PROXY_INFO *")})),
             lambda: m.WinHttpGetIEProxyConfigForCurrentUser([{}]), PROXY_INFO),
            ("record ending in a flexible array", shape("struct flexible"), info_call, PROXY_INFO),
            ("record named as the backend's FILE", shape("struct _IO_FILE"),
             lambda: m.WinHttpGetDefaultProxyConfiguration(sys.stdin), PROXY_INFO),
            ("record typedef'd FILE",
             lambda: set_up(with_items({2: file_typedef.typeof("FILE *")})),
             lambda: m.WinHttpGetDefaultProxyConfiguration(sys.stdin), PROXY_INFO),
            ("record with a wider first field", shape("struct wide_first"), info_call, PROXY_INFO),
            ("pointer to a char array of the record's size",
             lambda: set_up(with_items({2: t("char(*)[%d]" % ffi.sizeof("WINHTTP_PROXY_INFO"))})),
             lambda: m.WinHttpGetDefaultProxyConfiguration(self.info), PROXY_INFO),
            ("record with a bit field", shape("struct bit_field"), info_call, PROXY_INFO),
            ("record with fields swapped", shape("struct swapped"), info_call, PROXY_INFO),
            ("record with a function pointer field", shape("struct function_field"), info_call,
             PROXY_INFO),
            ("record wrapped in a struct", shape("struct wrapped"), info_call, PROXY_INFO),
            ("record in a union", shape("union same_size"), info_call, PROXY_INFO),
            ("struct of a wide character's size for a wide string",
             lambda: set_up(with_items({4: shapes.typeof("struct wide_character *")})),
             lambda: m.WinHttpOpen([{"c": u"a"}], 0, ffi.NULL, ffi.NULL, 0), WIDE_STRING),
            ("char * for a wide string", lambda: set_up(with_items({4: t("char *")})),
             lambda: m.WinHttpOpen(list("agent"), 0, ffi.NULL, ffi.NULL, 0), WIDE_STRING),
            ("array of wide characters", lambda: set_up(with_items({4: t("wchar_t[]")})),
             lambda: m.WinHttpOpen(u"agent", 0, ffi.NULL, ffi.NULL, 0), WIDE_STRING),
            ("record of another size", lambda: set_up(with_items({5: t("WINHTTP_PROXY_INFO *")})),
             lambda: self.proxy_for([DETECT], self.info), OPTIONS),
            ("record of no known size", lambda: set_up(with_items({5: opaque})),
             lambda: self.proxy_for(self.options, self.info), OPTIONS),
            ("the list changed after set-up",
             lambda: changed_after_set_up(set_up(host.type_list(ffi))),
             lambda: m.WinHttpCloseHandle(ffi.NULL), (0, 6)),
            ("the list emptied after set-up",
             lambda: emptied_after_set_up(set_up(host.type_list(ffi))),
             lambda: self.proxy_for([DETECT], [{}]), (1, 0)),
            ("a good list after a bad one", lambda: (set_up([1] * 6), set_up(host.type_list(ffi))),
             lambda: m.GlobalFree(ffi.NULL), (ffi.NULL, UNRECOGNIZED_SCHEME)),
        ]
        if struct_completed_later():
            cases.append(("opaque handle completed after set-up", completed_later,
                          lambda: m.WinHttpCloseHandle([{}]), "WinHttpCloseHandle: hInternet "
                          "must be a handle, not an object to convert into memory"))
        for label, make, call, expected in cases:
            self.leave_a_known_code()
            make()
            if isinstance(expected, str):
                with self.assertRaises(TypeError) as raised:
                    call()
                self.assertEqual(str(raised.exception), expected, label)
                # Raised before the platform was called: the code is still there.
                self.assertEqual(m.GetLastError(), UNRECOGNIZED_SCHEME, label)
            else:
                self.assertEqual((call(), m.GetLastError()), expected, label)
            set_up(host.type_list(ffi))

    def test_descriptors_replaced_and_collected_during_a_call(self):
        # The list's items are the only references to the fresh FFI's record
        # descriptors. A field's conversion replaces them and runs the collector:
        # the call goes on with its own references, and the module keeps them
        # for the calls after, until the next set-up.
        types = set_up(host.type_list(fresh_ffi()))
        refs = [weakref.ref(types[2]), weakref.ref(types[5])]
        seen = []

        class Flags(object):
            def __int__(self):
                types[2] = types[5] = None
                gc.collect()
                seen.append([ref() is not None for ref in refs])
                return 1

        self.assertEqual((self.proxy_for([dict(DETECT, dwFlags=Flags())], [{}]), m.GetLastError()),
                         (1, 0))
        self.assertEqual(seen, [[True, True]])
        self.assertEqual((self.proxy_for([DETECT], [{}]), m.GetLastError()), (1, 0))
        set_up(host.type_list(ffi))
        gc.collect()
        if DESCRIPTORS_RELEASED:
            self.assertEqual([ref() for ref in refs], [None, None])

    def test_set_up_again_from_inside_a_call(self):
        # The conversion of a field hands the module a list it cannot use and
        # drops the last references to the list the call began with: the call
        # answers with what it began with, the next one raises, and the replaced
        # descriptors are gone once the call that held them returned.
        refs = []

        class Flags(object):
            def __int__(self):
                set_up([None] * 6)
                gc.collect()
                refs.append([ref() is not None for ref in refs[0]])
                return 1

        types = set_up(host.type_list(fresh_ffi()))
        refs.append([weakref.ref(types[2]), weakref.ref(types[5])])
        del types
        self.assertEqual((self.proxy_for([dict(DETECT, dwFlags=Flags())], [{}]), m.GetLastError()),
                         (1, 0))
        self.assertEqual(refs[1], [True, True])
        gc.collect()
        if DESCRIPTORS_RELEASED:
            self.assertEqual([ref() for ref in refs[0]], [None, None])
        with self.assertRaises(TypeError) as raised:
            m.WinHttpCloseHandle(ffi.NULL)
        self.assertEqual(str(raised.exception), HGLOBAL)

    def test_near_the_recursion_limit(self):
        # Called from deep in the stack, the backend's sizeof fails with
        # RuntimeError, which says nothing about the list: _cffi_setup raises it
        # and keeps the list it had, and an array's check raises it before the
        # platform is called. Every depth up to past the limit is tried, so one
        # reaches the limit inside the module.
        own = fresh_ffi()
        set_up(host.type_list(own))
        records = own.new("WINHTTP_PROXY_INFO[1]")
        host.set_proxy_environment()
        outcomes = set()

        def at_depth(depth, call):
            if depth > 0:
                return at_depth(depth - 1, call)
            try:
                return call()
            except RuntimeError:
                return "RuntimeError"

        limit = sys.getrecursionlimit()
        sys.setrecursionlimit(150)
        try:
            for depth in range(200):
                for call, answers in [
                        (lambda: set_up(host.type_list(own)) and None, (None,)),
                        (lambda: m.WinHttpGetDefaultProxyConfiguration(records), (1,))]:
                    try:
                        outcome = at_depth(depth, call)
                    except RuntimeError:
                        continue  # too deep for Python itself
                    outcomes.add(outcome)
                    self.assertIn(outcome, answers + ("RuntimeError",), depth)
                    # The list set up last is in place.
                    self.assertEqual((m.WinHttpCloseHandle(ffi.NULL), m.GetLastError()), (0, 6))
        finally:
            sys.setrecursionlimit(limit)
        self.assertEqual(outcomes, set([None, 1, "RuntimeError"]))

    def test_collector_empties_the_list_while_set_up_allocates(self):
        # The collector, run by _cffi_setup's first allocation (its tuple of
        # six, when no spare one is at hand), calls a weak reference's callback
        # that empties the list: the list's length is looked at only after, and
        # is too short. The spare six-tuples are all in use, spare three-tuples
        # are at hand for the call's own arguments, and the threshold is one, so
        # that the collection comes exactly there.
        types = host.type_list(ffi)
        setup, error, library = m._cffi_setup, host.HostError, host.Lib()
        in_use = [tuple([i] * 6) for i in range(2100)]
        gc.collect()

        class Node(object):
            pass

        cycle = Node()
        cycle.self = cycle
        keep = weakref.ref(cycle, lambda ref: types.__delslice__(0, len(types)))
        del cycle
        spare = [(i, i, i) for i in range(10)]
        del spare
        threshold = gc.get_threshold()
        gc.set_threshold(1)
        try:
            setup(types, error, library)
        finally:
            gc.set_threshold(*threshold)
        del in_use, keep
        self.assertEqual(types, [])
        with self.assertRaises(TypeError) as raised:
            m.WinHttpCloseHandle(ffi.NULL)
        self.assertEqual(str(raised.exception),
                         "the type list given to _cffi_setup has fewer than 6 items")

    def test_earlier_lists_and_classes_are_released(self):
        types, error = host.type_list(ffi), type("Error", (Exception,), {})
        m._cffi_setup(types, error, host.Lib())
        held = sys.getrefcount(types), sys.getrefcount(error)
        set_up(host.type_list(ffi))
        self.assertEqual((sys.getrefcount(types), sys.getrefcount(error)),
                         (held[0] - 1, held[1] - 1))

    def test_set_up_again_and_again_from_another_thread(self):
        # One thread alternates a good list and an unusable one; the others call
        # wrappers meanwhile, and each call gives the good answer or the
        # unusable list's TypeError, never anything else. The calls go on until
        # each thread has made its share and, between them, both answers have
        # been seen: how the threads were scheduled decides only how long that
        # takes, up to the bound.
        workers, calls, bound_seconds = 4, 1500, 120
        stop = threading.Event()
        deadline = time.time() + bound_seconds
        problems = []
        answers = [[0, 0] for _ in range(workers)]  # good, refused; each thread its own

        def both_seen():
            return all(sum(column) > 0 for column in zip(*answers))

        def setter():
            lists = [lambda: host.type_list(ffi), lambda: [None] * 6]
            while not stop.is_set():
                set_up(lists[0]())
                lists.reverse()

        def worker(counts):
            info = ffi.new("WINHTTP_PROXY_INFO *")
            made = 0
            while (made < calls or not both_seen()) and time.time() < deadline:
                made += 1
                try:
                    result = (self.proxy_for([DETECT], info), m.GetLastError())
                    proxy = ffi.string(info.lpszProxy)
                    m.GlobalFree(info.lpszProxy)
                except TypeError as error:
                    if str(error) != HGLOBAL:
                        problems.append(str(error))
                    counts[1] += 1
                    continue
                except Exception as error:
                    problems.append(repr(error))
                    continue
                if (result, proxy) != ((1, 0), PROXY):
                    problems.append((result, proxy))
                counts[0] += 1

        setting = threading.Thread(target=setter)
        calling = [threading.Thread(target=worker, args=(counts,)) for counts in answers]
        interval = sys.getcheckinterval()
        sys.setcheckinterval(10)
        try:
            setting.start()
            for thread in calling:
                thread.start()
            for thread in calling:
                thread.join(bound_seconds + 60)
        finally:
            stop.set()
            setting.join(120)
            sys.setcheckinterval(interval)
        good, refused = [sum(column) for column in zip(*answers)]
        self.assertEqual(problems[:5], [])
        self.assertGreaterEqual(good + refused, workers * calls)
        # Both lists were in place while calls began.
        self.assertGreater(good, 0)
        self.assertGreater(refused, 0)
        sys.stderr.write("\n%d calls while the type list changed: %d good answers, %d refused\n"
                         % (good + refused, good, refused))

if __name__ == "__main__":
    unittest.main()
