"""Cost of one _winproxy_native wrapper call against the same stand-in function
called through ctypes and through cffi's ABI mode (ffi.dlopen of the stand-in
as a shared library), measured in one run and printed as ratios.
Targets: wrapper <= 0.5x ctypes and <= 1.0x cffi's ABI mode.
Usage: python2.7 bench_winproxy.py <path of libwinproxy_standin.so>"""
import ctypes
import sys
import timeit

import cffi
import _winproxy_native as native
from winproxy_cdef import CDEF, type_list

CALLS = 200000
REPEATS = 7

ffi = cffi.FFI()
ffi.cdef(CDEF)


class Lib(object):
    pass


native._cffi_setup(type_list(ffi), getattr(ffi, "error", RuntimeError), Lib())
abi = ffi.dlopen(sys.argv[1])
c = ctypes.CDLL(sys.argv[1])
c.GetLastError.restype = ctypes.c_uint32
c.GetLastError.argtypes = []
c.WinHttpCloseHandle.restype = ctypes.c_int
c.WinHttpCloseHandle.argtypes = [ctypes.c_void_p]
c.WinHttpGetDefaultProxyConfiguration.restype = ctypes.c_int
c.WinHttpGetDefaultProxyConfiguration.argtypes = [ctypes.c_void_p]
c.GlobalFree.restype = ctypes.c_void_p
c.GlobalFree.argtypes = [ctypes.c_void_p]

record = ffi.new("WINHTTP_PROXY_INFO *")
record_address = ctypes.c_void_p(int(ffi.cast("uintptr_t", record)))
NULL = ffi.NULL

# name: (wrapper call, ctypes call, cffi ABI call), each the same stand-in
# function, bound to a local name first and timed as a statement, so neither an
# attribute lookup nor a Python-level wrapper adds to any of them.
CASES = [
    ("GetLastError()", "native.GetLastError", "()", "c.GetLastError", "()",
     "abi.GetLastError", "()"),
    ("WinHttpCloseHandle(NULL)", "native.WinHttpCloseHandle", "(NULL)",
     "c.WinHttpCloseHandle", "(None)", "abi.WinHttpCloseHandle", "(NULL)"),
    ("GlobalFree(NULL)", "native.GlobalFree", "(NULL)", "c.GlobalFree", "(None)",
     "abi.GlobalFree", "(NULL)"),
    ("WinHttpGetDefaultProxyConfiguration(rec)",
     "native.WinHttpGetDefaultProxyConfiguration", "(record)",
     "c.WinHttpGetDefaultProxyConfiguration", "(record_address)",
     "abi.WinHttpGetDefaultProxyConfiguration", "(record)"),
]
IMPORTS = "from __main__ import native, c, abi, NULL, record, record_address"


def ns_per_run(statement, setup=IMPORTS):
    return min(timeit.repeat(statement, setup, number=CALLS, repeat=REPEATS)) / CALLS * 1e9


def ns_per_call(function, arguments, loop):
    """Time of one call, less the timing loop's own time per round."""
    return ns_per_run("f" + arguments, IMPORTS + "; f = " + function) - loop


def main():
    loop = ns_per_run("pass")
    print("%-42s %9s %9s %9s %10s %10s" % ("call (ns per call, best of %d)" % REPEATS,
                                          "wrapper", "ctypes", "cffi ABI", "vs ctypes",
                                          "vs cffi"))
    worst = [0.0, 0.0]
    for name, wrapper, w_args, through_ctypes, c_args, through_abi, a_args in CASES:
        w = ns_per_call(wrapper, w_args, loop)
        t = ns_per_call(through_ctypes, c_args, loop)
        a = ns_per_call(through_abi, a_args, loop)
        worst = [max(worst[0], w / t), max(worst[1], w / a)]
        print("%-42s %9.1f %9.1f %9.1f %9.2fx %9.2fx" % (name, w, t, a, w / t, w / a))
    print("(the timing loop's own %.1f ns per round is taken off every figure)" % loop)
    print("worst ratio: %.2fx ctypes (target <= 0.50x), %.2fx cffi ABI (target <= 1.00x)"
          % (worst[0], worst[1]))


main()
