"""Cost of one _winproxy_native wrapper call against the same stand-in function
called through an API-mode cffi module (_winproxy_api_baseline, compiled by
cffi's ffi.set_source), through cffi's ABI mode (ffi.dlopen) and through ctypes,
all measured in one run and printed as ratios.
The calls take turns round by round (a round is CALLS calls of one of them), so
a machine whose speed drifts weighs on every column alike; each figure is the
best round, less the timing loop's own time.
The API-mode call is timed a second time as well: on a quiet machine that ratio
is 1.00x, so it shows in every run how far the other ratios move by chance.
GetLastError builds a Python long where the others build a small int or a
pointer object, so the worst wrapper ratio is printed with it left aside.
Usage: python2.7 bench_winproxy.py <path of libwinproxy_standin.so>"""
import ctypes
import sys
import timeit

import _winproxy_api_baseline
import _winproxy_native as native
from bench_common import best_rounds, set_up

CALLS = 40000
ROUNDS = 40

ffi = set_up(native)
api = _winproxy_api_baseline.lib
abi = ffi.dlopen(sys.argv[1])
c = ctypes.CDLL(sys.argv[1])
for name, restype, argtypes in [
        ("GetLastError", ctypes.c_uint32, []),
        ("GlobalFree", ctypes.c_void_p, [ctypes.c_void_p]),
        ("WinHttpCloseHandle", ctypes.c_int, [ctypes.c_void_p]),
        ("WinHttpGetDefaultProxyConfiguration", ctypes.c_int, [ctypes.c_void_p]),
        ("WinHttpGetIEProxyConfigForCurrentUser", ctypes.c_int, [ctypes.c_void_p]),
        ("WinHttpGetProxyForUrl", ctypes.c_int, [ctypes.c_void_p, ctypes.c_wchar_p,
                                                 ctypes.c_void_p, ctypes.c_void_p]),
        ("WinHttpOpen", ctypes.c_void_p, [ctypes.c_wchar_p, ctypes.c_uint32, ctypes.c_wchar_p,
                                          ctypes.c_wchar_p, ctypes.c_uint32])]:
    getattr(c, name).restype = restype
    getattr(c, name).argtypes = argtypes


def address_of(pointer):
    return ctypes.c_void_p(int(ffi.cast("uintptr_t", pointer)))


# Records of each module's own FFI: cffi checks pointer types by FFI.
NULL = ffi.NULL
API_NULL = _winproxy_api_baseline.ffi.NULL
proxy_info = ffi.new("WINHTTP_PROXY_INFO *")
user_config = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
api_ffi = _winproxy_api_baseline.ffi
api_proxy_info = api_ffi.new("WINHTTP_PROXY_INFO *")
api_user_config = api_ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
api_options = api_ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {"dwFlags": 1, "dwAutoDetectFlags": 3})
proxy_info_address = address_of(proxy_info)
user_config_address = address_of(user_config)
options_address = address_of(options)
# The URL is a Python unicode text, which each call converts into a wide-string
# buffer of its own; the null session then fails at once (error 6). WinHttpOpen's
# access type 5 fails at once too (error 87), after every argument is converted.
URL = u"http://example.com/path"

# name, then for each route (wrapper, API mode, ABI mode, ctypes) the function
# and its arguments: the function is bound to a local name first and called as a
# statement, so neither an attribute lookup nor a Python-level wrapper adds to it.
CASES = [
    ("GetLastError()",
     ("native.GetLastError", "()"), ("api.GetLastError", "()"),
     ("abi.GetLastError", "()"), ("c.GetLastError", "()")),
    ("GlobalFree(NULL)",
     ("native.GlobalFree", "(NULL)"), ("api.GlobalFree", "(API_NULL)"),
     ("abi.GlobalFree", "(NULL)"), ("c.GlobalFree", "(None)")),
    ("WinHttpCloseHandle(NULL)",
     ("native.WinHttpCloseHandle", "(NULL)"), ("api.WinHttpCloseHandle", "(API_NULL)"),
     ("abi.WinHttpCloseHandle", "(NULL)"), ("c.WinHttpCloseHandle", "(None)")),
    ("WinHttpGetDefaultProxyConfiguration(rec)",
     ("native.WinHttpGetDefaultProxyConfiguration", "(proxy_info)"),
     ("api.WinHttpGetDefaultProxyConfiguration", "(api_proxy_info)"),
     ("abi.WinHttpGetDefaultProxyConfiguration", "(proxy_info)"),
     ("c.WinHttpGetDefaultProxyConfiguration", "(proxy_info_address)")),
    ("WinHttpGetIEProxyConfigForCurrentUser(rec)",
     ("native.WinHttpGetIEProxyConfigForCurrentUser", "(user_config)"),
     ("api.WinHttpGetIEProxyConfigForCurrentUser", "(api_user_config)"),
     ("abi.WinHttpGetIEProxyConfigForCurrentUser", "(user_config)"),
     ("c.WinHttpGetIEProxyConfigForCurrentUser", "(user_config_address)")),
    ("WinHttpGetProxyForUrl(NULL, url, opt, rec)",
     ("native.WinHttpGetProxyForUrl", "(NULL, URL, options, proxy_info)"),
     ("api.WinHttpGetProxyForUrl", "(API_NULL, URL, api_options, api_proxy_info)"),
     ("abi.WinHttpGetProxyForUrl", "(NULL, URL, options, proxy_info)"),
     ("c.WinHttpGetProxyForUrl", "(None, URL, options_address, proxy_info_address)")),
    ("WinHttpOpen(agent, 5, NULL, NULL, 0)",
     ("native.WinHttpOpen", "(URL, 5, NULL, NULL, 0)"),
     ("api.WinHttpOpen", "(URL, 5, API_NULL, API_NULL, 0)"),
     ("abi.WinHttpOpen", "(URL, 5, NULL, NULL, 0)"),
     ("c.WinHttpOpen", "(URL, 5, None, None, 0)")),
]
IMPORTS = ("from __main__ import native, api, abi, c, NULL, API_NULL, URL, proxy_info, "
           "user_config, options, api_proxy_info, api_user_config, api_options, "
           "proxy_info_address, user_config_address, options_address")


def main():
    print("%-44s %8s %8s %8s %8s %9s %9s %9s %9s" % (
        "call (ns per call, best of %d rounds)" % ROUNDS, "wrapper", "cffi API", "cffi ABI",
        "ctypes", "vs API", "vs ABI", "vs ctypes", "API again"))
    worst = 0.0
    loops, noise = [], []
    for case in CASES:
        name, routes = case[0], case[1:]
        # The empty loop takes its turn with the calls, so it sees the same machine.
        timers = [timeit.Timer("pass", IMPORTS)]
        timers += [timeit.Timer("f" + arguments, IMPORTS + "; f = " + function)
                   for function, arguments in routes + (routes[1],)]
        best = best_rounds(timers, CALLS, ROUNDS)
        loop = best[0]
        loops.append(loop)
        wrapper, api_call, abi_call, ctypes_call, api_again = [t - loop for t in best[1:]]
        noise.append(api_again / api_call)
        if name != "GetLastError()":
            worst = max(worst, wrapper / api_call)
        print("%-44s %8.1f %8.1f %8.1f %8.1f %8.2fx %8.2fx %8.2fx %8.2fx" % (
            name, wrapper, api_call, abi_call, ctypes_call, wrapper / api_call,
            wrapper / abi_call, wrapper / ctypes_call, api_again / api_call))
    print("(the timing loop's own %.1f to %.1f ns per call is taken off every figure)"
          % (min(loops), max(loops)))
    print("worst wrapper vs cffi API mode, GetLastError aside: %.2fx; the API call against"
          " itself (the noise): %.2fx to %.2fx" % (worst, min(noise), max(noise)))


main()
