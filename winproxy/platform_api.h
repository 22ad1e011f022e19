// The platform seam: everything the module calls or lays out comes through this
// header. Windows builds get the platform's own declarations; every other build
// gets our stand-in, which has the same names, signatures and record fields.
#ifndef WINPROXY_PLATFORM_API_H
#define WINPROXY_PLATFORM_API_H

#ifdef _WIN32
#include <windows.h>
#include <winhttp.h>
#else
#include "standin/winhttp_standin.h"
#endif

#endif
