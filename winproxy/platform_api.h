// The platform seam: everything the module calls or lays out comes through this
// header. Windows builds get the platform's own declarations; every other build
// gets our stand-in, which has the same names, signatures and record fields.
// A wrapper whose platform call reads the user's proxy settings pins them with
// a pinned_proxy_settings, while it holds the interpreter lock, before it
// calls: the stand-in reads them from the environment, which only the
// interpreter lock keeps still (proxy_env.h); the platform reads its own
// settings and needs nothing.
#ifndef WINPROXY_PLATFORM_API_H
#define WINPROXY_PLATFORM_API_H

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
struct pinned_proxy_settings {
    bool copy_now() noexcept { return true; }
};
#else
#include "standin/proxy_env.h"
#include "standin/winhttp_standin.h"
using pinned_proxy_settings = pinned_proxy_environment;
#endif

#endif
