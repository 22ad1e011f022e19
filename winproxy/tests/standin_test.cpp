// The stand-in's contract, called directly: results, last-error codes (kept in
// errno), session handles, the settings it reads from the proxy variables, and
// GlobalFree freeing only memory the stand-in handed out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "winhttp_standin.h"

#define CHECK(cond) check((cond), #cond, "line " + std::to_string(__LINE__))

static bool wide_equals(const wchar_t *got, const wchar_t *want) {
    return got && want ? std::wcscmp(got, want) == 0 : got == want;
}

static void set_environment(const char *http, const char *https, const char *no_proxy) {
    const char *names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                           "no_proxy",   "NO_PROXY",   "all_proxy",   "ALL_PROXY"};
    for (const char *name : names)
        unsetenv(name);
    if (http)
        setenv("http_proxy", http, 1);
    if (https)
        setenv("HTTPS_PROXY", https, 1);
    if (no_proxy)
        setenv("no_proxy", no_proxy, 1);
}

static void open_and_close() {
    struct {
        DWORD access;
        const wchar_t *proxy;
        DWORD flags;
        bool opens;
    } cases[] = {
        {0, nullptr, 0, true},       {1, nullptr, WINHTTP_FLAG_ASYNC, true},
        {3, L"proxy:8080", 0, true}, {3, nullptr, 0, false},
        {3, L"", 0, false},          {2, nullptr, 0, false},
        {4, nullptr, 0, false},      {0xFFFFFFFF, nullptr, 0, false},
        {0, nullptr, 1, false},      {0, nullptr, WINHTTP_FLAG_ASYNC | 1, false},
    };
    for (const auto &c : cases) {
        errno = 0;
        HINTERNET session = WinHttpOpen(L"agent", c.access, c.proxy, nullptr, c.flags);
        CHECK((session != nullptr) == c.opens);
        CHECK(GetLastError() == (c.opens ? 0u : 87u));
        if (session) {
            CHECK(WinHttpCloseHandle(session) == TRUE);
            CHECK(WinHttpCloseHandle(session) == FALSE && GetLastError() == 6);
        }
    }
    HINTERNET first = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    HINTERNET second = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    CHECK(first != second);
    WinHttpCloseHandle(first);
    CHECK(WinHttpOpen(nullptr, 0, nullptr, nullptr, 0) != first); // numbers are never reused
    CHECK(WinHttpCloseHandle(nullptr) == FALSE && GetLastError() == 6);
    int not_a_handle;
    CHECK(WinHttpCloseHandle(&not_a_handle) == FALSE && GetLastError() == 6);
    CHECK(WinHttpCloseHandle(second) == TRUE);
}

static void settings() {
    CHECK(WinHttpGetIEProxyConfigForCurrentUser(nullptr) == FALSE && GetLastError() == 87);
    CHECK(WinHttpGetDefaultProxyConfiguration(nullptr) == FALSE && GetLastError() == 87);
    struct {
        const char *http, *https, *no_proxy;
        const wchar_t *proxy, *bypass;
    } cases[] = {
        {"http://user:secret@proxy.example:3128", nullptr, "localhost, .internal",
         L"http=proxy.example:3128", L"localhost;.internal"},
        {nullptr, "https://user:pw@sproxy:443", nullptr, nullptr, nullptr}, // not an HTTP proxy
        {"p1:1", "p2", nullptr, L"http=p1:1;https=p2:1080", nullptr},
        {nullptr, "p2:2", "", L"https=p2:2", nullptr},
        {nullptr, nullptr, "localhost", nullptr, L"localhost"},
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        set_environment(c.http, c.https, c.no_proxy);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {TRUE, nullptr, nullptr, nullptr};
        CHECK(WinHttpGetIEProxyConfigForCurrentUser(&user) == TRUE && GetLastError() == 0);
        CHECK(user.fAutoDetect == FALSE && user.lpszAutoConfigUrl == nullptr);
        CHECK(wide_equals(user.lpszProxy, c.proxy));
        CHECK(wide_equals(user.lpszProxyBypass, c.bypass));
        WINHTTP_PROXY_INFO machine = {0, nullptr, nullptr};
        CHECK(WinHttpGetDefaultProxyConfiguration(&machine) == TRUE);
        CHECK(machine.dwAccessType == (c.proxy ? 3u : 1u));
        CHECK(wide_equals(machine.lpszProxy, c.proxy));
        CHECK(wide_equals(machine.lpszProxyBypass, c.proxy ? c.bypass : nullptr));
        for (void *p :
             {static_cast<void *>(user.lpszProxy), static_cast<void *>(user.lpszProxyBypass),
              static_cast<void *>(machine.lpszProxy), static_cast<void *>(machine.lpszProxyBypass)})
            CHECK(GlobalFree(p) == nullptr);
    }
}

// Which variable names are read, and in which order (curl's rules).
static void variable_names() {
    struct {
        std::vector<std::pair<const char *, const char *>> variables;
        const wchar_t *proxy, *bypass;
    } cases[] = {
        {{{"HTTP_PROXY", "upper:1"}}, nullptr, nullptr}, // never read in upper case
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, L"http=lower:1", nullptr},
        {{{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}}, L"https=lower:1", nullptr},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "upper:2"}}, L"https=upper:2", nullptr},
        {{{"NO_PROXY", "upper"}}, nullptr, L"upper"},
        {{{"no_proxy", "lower"}, {"NO_PROXY", "upper"}}, nullptr, L"lower"},
        {{{"no_proxy", ""}, {"NO_PROXY", "upper"}}, nullptr, L"upper"},
        {{{"all_proxy", "all:1"}, {"ALL_PROXY", "all:2"}}, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        set_environment(nullptr, nullptr, nullptr);
        for (const auto &variable : c.variables)
            setenv(variable.first, variable.second, 1);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {};
        CHECK(WinHttpGetIEProxyConfigForCurrentUser(&user) == TRUE);
        CHECK(wide_equals(user.lpszProxy, c.proxy) && wide_equals(user.lpszProxyBypass, c.bypass));
        GlobalFree(user.lpszProxy);
        GlobalFree(user.lpszProxyBypass);
    }
}

static void proxy_for_url() {
    set_environment("http://u:secret@proxy.example:3128", "sproxy:8443", "localhost,.internal");
    HINTERNET session = WinHttpOpen(L"agent", 0, nullptr, nullptr, 0);
    WINHTTP_AUTOPROXY_OPTIONS auto_detect = {
        WINHTTP_AUTOPROXY_AUTO_DETECT, 3, nullptr, nullptr, 0, 0};
    WINHTTP_AUTOPROXY_OPTIONS config_url = {
        WINHTTP_AUTOPROXY_CONFIG_URL, 0, L"http://wpad/wpad.dat", nullptr, 0, 0};
    WINHTTP_AUTOPROXY_OPTIONS both = {3, 0, L"http://wpad/wpad.dat", nullptr, 0, 0};
    WINHTTP_AUTOPROXY_OPTIONS neither = {4, 3, nullptr, nullptr, 0, 0};
    struct {
        HINTERNET session;
        const wchar_t *url;
        WINHTTP_AUTOPROXY_OPTIONS *options;
        bool with_record;
        BOOL result;
        DWORD error, access;
        const wchar_t *proxy;
    } cases[] = {
        {session, L"http://www.example.com/", &auto_detect, true, TRUE, 0, 3,
         L"proxy.example:3128"},
        {session, L"HTTPS://www.example.com/", &auto_detect, true, TRUE, 0, 3, L"sproxy:8443"},
        {session, L"http://localhost:8000/", &auto_detect, true, TRUE, 0, 1, nullptr},
        {session, L"https://db.internal/", &auto_detect, true, TRUE, 0, 1, nullptr},
        {session, L"http://www.example.com/", &both, true, TRUE, 0, 3, L"proxy.example:3128"},
        {session, L"http://www.example.com/", &config_url, true, FALSE, 12167, 0, nullptr},
        {nullptr, L"http://www.example.com/", &auto_detect, true, FALSE, 6, 0, nullptr},
        {session, nullptr, &auto_detect, true, FALSE, 87, 0, nullptr},
        {session, L"http://www.example.com/", nullptr, true, FALSE, 87, 0, nullptr},
        {session, L"http://www.example.com/", &auto_detect, false, FALSE, 87, 0, nullptr},
        {session, L"http://www.example.com/", &neither, true, FALSE, 87, 0, nullptr},
        {session, L"not a url", &auto_detect, true, FALSE, 12005, 0, nullptr},
        {session, L"", &auto_detect, true, FALSE, 12005, 0, nullptr},
        {session, L"http://h\u00e9/", &auto_detect, true, FALSE, 12005, 0, nullptr},
        {session, L"ftp://files.example/", &auto_detect, true, FALSE, 12006, 0, nullptr},
    };
    for (const auto &c : cases) {
        WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
        errno = 0;
        BOOL result =
            WinHttpGetProxyForUrl(c.session, c.url, c.options, c.with_record ? &info : nullptr);
        CHECK(result == c.result && GetLastError() == c.error);
        CHECK(info.dwAccessType == c.access && wide_equals(info.lpszProxy, c.proxy));
        CHECK(info.lpszProxyBypass == nullptr);
        CHECK(GlobalFree(info.lpszProxy) == nullptr);
    }
    set_environment(nullptr, nullptr, nullptr);
    WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
    CHECK(WinHttpGetProxyForUrl(session, L"http://a/", &auto_detect, &info) == FALSE &&
          GetLastError() == 12180);
    CHECK(WinHttpGetProxyForUrl(session, L"http://a/", &both, &info) == FALSE &&
          GetLastError() == 12167);
    WinHttpCloseHandle(session);
    CHECK(WinHttpGetProxyForUrl(session, L"http://a/", &auto_detect, &info) == FALSE &&
          GetLastError() == 6);
}

static void global_free() {
    CHECK(GlobalFree(nullptr) == nullptr);
    int not_ours;
    CHECK(GlobalFree(&not_ours) == &not_ours && GetLastError() == 6);
    set_environment("proxy:1", nullptr, nullptr);
    WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
    WinHttpGetDefaultProxyConfiguration(&info);
    CHECK(GlobalFree(info.lpszProxy) == nullptr && GetLastError() == 0);
    CHECK(GlobalFree(info.lpszProxy) == info.lpszProxy && GetLastError() == 6);
}

int main() {
    open_and_close();
    settings();
    variable_names();
    proxy_for_url();
    global_free();
    return finish("stand-in contract holds");
}
