#!/usr/bin/env bash
# Shows _winproxy_native at work as a host drives it: the project's Python 2.7
# (scripts/python27.sh) with the real cffi backend imports the module from
# <builddir>/winproxy, hands it the type list, and prints the user's and the default proxy settings and the proxy for
# sample URLs, all answered by the Linux stand-in from a sample environment.
# The sample http_proxy carries credentials; they never appear in the answers.
set -euo pipefail
builddir=${1:?usage: scripts/demo_winproxy.sh <builddir>}
repo=$(cd "$(dirname "$0")/.." && pwd)
builddir=$(cd "$builddir" && pwd)
export ORVANE_BUILD_DIR="$builddir"

# The project's Python is made ready (its sqlite3 built the first time, with
# CPython's source fetched) before the sample proxy variables are set, which
# would send that fetch to a proxy that is not there.
"$repo/scripts/python27.sh" -c pass
export http_proxy="http://user:secret@proxy.example:3128"
export https_proxy="http://proxy.example:3129"
export no_proxy="localhost,.internal"
unset HTTPS_PROXY NO_PROXY
echo "== _winproxy_native under Python 2.7 with the real cffi backend"
echo "   http_proxy=$http_proxy https_proxy=$https_proxy no_proxy=$no_proxy"

"$repo/scripts/python27.sh" - <<'PY'
import cffi
import _winproxy_native as native
from winproxy_cdef import CDEF, type_list

ffi = cffi.FFI()
ffi.cdef(CDEF)


class Lib(object):
    pass


lib = Lib()
native._cffi_setup(type_list(ffi), getattr(ffi, "error", RuntimeError), lib)
answers = []


def text(pointer):
    if pointer == ffi.NULL:
        return "(none)"
    answers.append(ffi.string(pointer))
    native.GlobalFree(pointer)  # the platform's memory, released as a host must
    return answers[-1]


user = ffi.new("WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *")
native.WinHttpGetIEProxyConfigForCurrentUser(user)
auto_config = text(user.lpszAutoConfigUrl)
print("user settings:    auto-detect %d, script %s, proxy %s, bypass %s" % (
    user.fAutoDetect, auto_config, text(user.lpszProxy), text(user.lpszProxyBypass)))

default = ffi.new("WINHTTP_PROXY_INFO *")
native.WinHttpGetDefaultProxyConfiguration(default)
print("default settings: access type %d, proxy %s, bypass %s" % (
    default.dwAccessType, text(default.lpszProxy), text(default.lpszProxyBypass)))

session = native.WinHttpOpen(u"demo/1.0", lib.WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             ffi.NULL, ffi.NULL, 0)
options = ffi.new("WINHTTP_AUTOPROXY_OPTIONS *", {
    "dwFlags": lib.WINHTTP_AUTOPROXY_AUTO_DETECT,
    "dwAutoDetectFlags": lib.WINHTTP_AUTO_DETECT_TYPE_DHCP | lib.WINHTTP_AUTO_DETECT_TYPE_DNS_A})
for url in [u"http://www.example.com/index.html", u"https://www.example.com/",
            u"http://db.internal/status", u"ftp://files.example.com/"]:
    info = ffi.new("WINHTTP_PROXY_INFO *")
    if native.WinHttpGetProxyForUrl(session, url, options, info):
        print("proxy for %-34s access type %d, proxy %s" % (
            url, info.dwAccessType, text(info.lpszProxy)))
    else:
        print("proxy for %-34s failed, error %d" % (url, native.GetLastError()))
native.WinHttpCloseHandle(session)

leaked = [a for a in answers if "secret" in a or "user" in a]
print("credentials in any answer: %s" % ("YES: %r" % leaked if leaked else "no"))
PY
