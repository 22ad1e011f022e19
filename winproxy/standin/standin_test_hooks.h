// A seam for test-only behaviour of the stand-in. Shipped builds compile the
// empty inline below; the test build of the module defines
// WINPROXY_STANDIN_TEST_HOOKS and links standin_test_hooks.cpp instead.
#ifndef WINPROXY_STANDIN_TEST_HOOKS_H
#define WINPROXY_STANDIN_TEST_HOOKS_H

#include <optional>
#include <string>

#include "winhttp_standin.h"

#ifdef WINPROXY_STANDIN_TEST_HOOKS
// Answers WinHttpGetProxyForUrl for the test URLs, nullopt for any other URL.
std::optional<BOOL> standin_test_hook(const std::string &url);
#else
inline std::optional<BOOL> standin_test_hook(const std::string &) {
    return std::nullopt;
}
#endif

#endif
