"""Cost of one _winproxy_native wrapper call on Windows against cffi's ABI-mode
call (ffi.dlopen of the platform's DLLs, the host's declarations of
winproxy_cdef.py) of the same platform function, in the same Windows Python,
measured in one run and printed as ratios; the ABI call timed a second time
shows how far a ratio moves by chance. Each figure is the best round less the
timing loop's own time (bench_common.py); a round lasts about ROUND_SECONDS, since
the calls that read the settings go to Wine's server and take microseconds
where the others take nanoseconds. The arguments are those of the Linux
benchmark where the platform answers at once (a null session or handle: error
6); WinHttpOpen opens a session each call, so its row opens and closes one.
Usage, in the Windows Python with the module, cffi and winproxy_cdef.py on its
path: python.exe bench_windows.py"""
import struct
import sys
import timeit

import cffi
import _winproxy_native as native
from bench_common import best_rounds, set_up

ROUND_SECONDS = 0.005
ROUNDS = 30

ffi = set_up(native)
winhttp = ffi.dlopen("winhttp.dll")
kernel32 = ffi.dlopen("kernel32.dll")
NULL = ffi.NULL
proxy_info = ffi.new("WINHTTP_PROXY_INFO *")
user_config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
URL = u"http://example.com/path"

# name, then the statement for the wrapper and for the ABI call, with the
# functions bound to local names first (f, and close for WinHttpOpen's row).
CASES = [
    ("GetLastError()", "native.GetLastError", "kernel32.GetLastError", "f()"),
    ("GlobalFree(NULL)", "native.GlobalFree", "kernel32.GlobalFree", "f(NULL)"),
    ("WinHttpCloseHandle(NULL)", "native.WinHttpCloseHandle", "winhttp.WinHttpCloseHandle",
     "f(NULL)"),
    ("WinHttpGetDefaultProxyConfiguration(rec)", "native.WinHttpGetDefaultProxyConfiguration",
     "winhttp.WinHttpGetDefaultProxyConfiguration", "f(proxy_info)"),
    ("WinHttpGetIEProxyConfigForCurrentUser(rec)", "native.WinHttpGetIEProxyConfigForCurrentUser",
     "winhttp.WinHttpGetIEProxyConfigForCurrentUser", "f(user_config)"),
    ("WinHttpGetProxyForUrl(NULL, url, opt, rec)", "native.WinHttpGetProxyForUrl",
     "winhttp.WinHttpGetProxyForUrl", "f(NULL, URL, options, proxy_info)"),
    ("WinHttpOpen(agent, 1, NULL, NULL, 0) + close", "native.WinHttpOpen", "winhttp.WinHttpOpen",
     "close(f(URL, 1, NULL, NULL, 0))"),
]
IMPORTS = "from __main__ import native, winhttp, kernel32, NULL, URL, proxy_info, user_config, options"


def main():
    print("%d-bit Windows Python %s, cffi %s" % (struct.calcsize("P") * 8, sys.version.split()[0],
                                                cffi.__version__))
    print("%-46s %9s %9s %9s %9s" % ("call (ns per call, best of %d rounds)" % ROUNDS, "wrapper",
                                     "cffi ABI", "vs ABI", "ABI again"))
    loops, noise = [], []
    for name, wrapper, abi, statement in CASES:
        timers = [timeit.Timer("pass", IMPORTS)]
        for function in [wrapper, abi, abi]:
            close = function.replace("WinHttpOpen", "WinHttpCloseHandle")
            timers.append(timeit.Timer(statement, "%s; f = %s; close = %s" % (IMPORTS, function, close)))
        calls = max(100, int(ROUND_SECONDS / (timers[2].timeit(100) / 100)))
        best = best_rounds(timers, calls, ROUNDS)
        loops.append(best[0])
        wrapper_call, abi_call, abi_again = [t - best[0] for t in best[1:]]
        noise.append(abi_again / abi_call)
        print("%-46s %9.1f %9.1f %8.2fx %8.2fx" % (name, wrapper_call, abi_call,
                                                    wrapper_call / abi_call, abi_again / abi_call))
    print("(the timing loop's own %.1f to %.1f ns per call is taken off every figure)"
          % (min(loops), max(loops)))
    print("the ABI call against itself (the noise): %.2fx to %.2fx" % (min(noise), max(noise)))


main()
