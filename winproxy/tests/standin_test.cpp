// The stand-in's contract, called directly: results, last-error codes (kept in
// errno), session handles, the settings it reads from the proxy variables, a
// configured proxy never answered as "no proxy", and GlobalFree freeing only
// memory the stand-in handed out; its locks and tables whole in a child forked
// amid calls and in calls made at exit, after the static destructors.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bypass_list_reader.h"
#include "proxy_env.h"
#include "winhttp_standin.h"

namespace {

using variables = std::vector<std::pair<const char *, const char *>>;

constexpr DWORD bad_environment = 10;

std::string text_or_null(const char *text) {
    return text ? text : "(null)";
}

// An ASCII wide string the stand-in handed out, as text ("(null)" for none), freed.
std::string take(LPWSTR handed_out) {
    std::string text;
    for (const wchar_t *c = handed_out; c && *c; ++c)
        text += static_cast<char>(*c);
    EXPECT_EQ(GlobalFree(handed_out), nullptr);
    return handed_out ? text : text_or_null(nullptr);
}

// Sets exactly the given proxy variables, clearing the others.
void set_environment(const variables &values) {
    for (const char *name : proxy_variable_names)
        unsetenv(name);
    unsetenv("HTTP_PROXY"); // ignored by the stand-in, but set by cases here
    for (const auto &[name, value] : values)
        setenv(name, value, 1);
}

std::string describe(const variables &values) {
    std::string text;
    for (const auto &[name, value] : values)
        text += std::string(name) + "='" + value + "' ";
    return text;
}

struct url_answer {
    BOOL result;
    DWORD error, access;
    std::string proxy;
    bool operator==(const url_answer &o) const {
        return result == o.result && error == o.error && access == o.access && proxy == o.proxy;
    }
};

std::ostream &operator<<(std::ostream &out, const url_answer &a) {
    return out << "{result " << a.result << ", error " << a.error << ", access " << a.access
               << ", proxy " << a.proxy << "}";
}

url_answer proxy_for(HINTERNET session, const wchar_t *url, DWORD flags,
                     const wchar_t *script_url = L"http://wpad/wpad.dat") {
    WINHTTP_AUTOPROXY_OPTIONS options = {flags, 3, script_url, nullptr, 0, 0};
    WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
    errno = 0;
    BOOL result = WinHttpGetProxyForUrl(session, url, &options, &info);
    DWORD error = GetLastError();
    EXPECT_EQ(info.lpszProxyBypass, nullptr);
    return {result, error, info.dwAccessType, take(info.lpszProxy)};
}

class Standin : public ::testing::Test {
  protected:
    void SetUp() override {
        session = WinHttpOpen(L"agent", 0, nullptr, nullptr, 0);
        ASSERT_NE(session, nullptr);
    }
    void TearDown() override {
        WinHttpCloseHandle(session);
        set_environment({});
    }
    HINTERNET session = nullptr;
};

} // namespace

// The sessions WinHttpOpen opens and refuses stand in test_module.py's
// test_open_and_close and the one table of argument errors
// (test_argument_errors.py), both run against this stand-in through the module.

TEST(StandinSessions, HandlesAreNeverReusedAndOnlyOursClose) {
    HINTERNET first = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    HINTERNET second = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    EXPECT_NE(first, second);
    WinHttpCloseHandle(first);
    HINTERNET third = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    EXPECT_NE(third, first);
    int not_a_handle;
    for (HINTERNET foreign :
         {static_cast<HINTERNET>(nullptr), static_cast<HINTERNET>(&not_a_handle)}) {
        EXPECT_EQ(WinHttpCloseHandle(foreign), FALSE);
        EXPECT_EQ(GetLastError(), 6u);
    }
    EXPECT_EQ(WinHttpCloseHandle(second), TRUE);
    EXPECT_EQ(WinHttpCloseHandle(third), TRUE);
}

// Both settings calls report the same strings: which variables are read, in
// which order (curl's), and what leaves the environment (no credentials).
TEST(StandinSettings, ReportedFromTheVariables) {
    EXPECT_EQ(WinHttpGetIEProxyConfigForCurrentUser(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), 87u);
    EXPECT_EQ(WinHttpGetDefaultProxyConfiguration(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), 87u);
    struct {
        variables set;
        const char *proxy, *bypass;
    } cases[] = {
        {{{"http_proxy", "http://user:secret@proxy.example:3128"},
          {"no_proxy", "localhost, .internal"}},
         "http=proxy.example:3128",
         "localhost;.internal"},
        {{{"http_proxy", "p1:1"}, {"HTTPS_PROXY", "p2"}}, "http=p1:1;https=p2:1080", nullptr},
        {{{"HTTPS_PROXY", "p2:2"}, {"no_proxy", ""}}, "https=p2:2", nullptr},
        {{{"no_proxy", "localhost"}}, nullptr, "localhost"},
        {{}, nullptr, nullptr},
        // http_proxy is never read in upper case
        {{{"HTTP_PROXY", "upper:1"}}, nullptr, nullptr},
        {{{"http_proxy", "lower:1"}, {"HTTP_PROXY", "upper:2"}}, "http=lower:1", nullptr},
        // lower case first; set to "" counts as unset
        {{{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}}, "https=lower:1", nullptr},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "upper:2"}}, "https=upper:2", nullptr},
        {{{"NO_PROXY", "upper"}}, nullptr, "upper"},
        {{{"no_proxy", "lower"}, {"NO_PROXY", "upper"}}, nullptr, "lower"},
        {{{"no_proxy", ""}, {"NO_PROXY", "upper"}}, nullptr, "upper"},
        // all_proxy serves each scheme without a variable of its own
        {{{"all_proxy", "all:1"}, {"ALL_PROXY", "all:2"}}, "http=all:1;https=all:1", nullptr},
        {{{"ALL_PROXY", "all:2"}}, "http=all:2;https=all:2", nullptr},
        {{{"all_proxy", ""}, {"ALL_PROXY", "all:2"}}, "http=all:2;https=all:2", nullptr},
        {{{"all_proxy", "u:secret@all:1"}, {"http_proxy", "h:1"}}, "http=h:1;https=all:1", nullptr},
        {{{"all_proxy", "all:1"}, {"HTTPS_PROXY", "s:1"}}, "http=all:1;https=s:1", nullptr},
        {{{"all_proxy", "all:1"}, {"HTTP_PROXY", "upper:1"}}, "http=all:1;https=all:1", nullptr},
        // "*" is reported only where it exempts every host
        {{{"http_proxy", "h:1"}, {"no_proxy", "*"}}, "http=h:1", "*"},
        {{{"http_proxy", "h:1"}, {"no_proxy", "a.test,*"}}, "http=h:1", "a.test"},
        {{{"http_proxy", "h:1"}, {"no_proxy", " * "}}, "http=h:1", nullptr},
        // no_proxy is split on commas, a blank ends it; an entry no host can match is left out
        {{{"http_proxy", "h:1"}, {"no_proxy", "a.test , b.test,\tc.test"}},
         "http=h:1",
         "a.test;b.test;c.test"},
        {{{"http_proxy", "h:1"}, {"no_proxy", "a.test b.test\tc.test"}}, "http=h:1", "a.test"},
        {{{"http_proxy", "h:1"}, {"no_proxy", "intranet;corp"}}, "http=h:1", nullptr},
        {{{"http_proxy", "h:1"}, {"no_proxy", "intranet;corp,d.test"}}, "http=h:1", "d.test"},
        // the proxy's host as curl reads it; the credentials, which never leave, may hold ";="
        {{{"http_proxy", "http://u;=x:p;=@pro%78y.EXAMPLE:3128"}},
         "http=proxy.example:3128",
         nullptr},
        {{{"all_proxy", "0x7f000001:3128"}}, "http=127.0.0.1:3128;https=127.0.0.1:3128", nullptr},
        {{{"http_proxy", "http:/p:3128"}, {"https_proxy", "s:0003128/a;b=c"}},
         "http=p:3128;https=s:3128",
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.set));
        set_environment(c.set);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {TRUE, nullptr, nullptr, nullptr};
        errno = 87;
        EXPECT_EQ(WinHttpGetIEProxyConfigForCurrentUser(&user), TRUE);
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(user.fAutoDetect, FALSE);
        EXPECT_EQ(user.lpszAutoConfigUrl, nullptr);
        EXPECT_EQ(take(user.lpszProxy), text_or_null(c.proxy));
        EXPECT_EQ(take(user.lpszProxyBypass), text_or_null(c.bypass));
        // The machine-wide answer names a proxy with the same strings, or none at all.
        WINHTTP_PROXY_INFO machine = {0, nullptr, nullptr};
        errno = 87;
        EXPECT_EQ(WinHttpGetDefaultProxyConfiguration(&machine), TRUE);
        EXPECT_EQ(GetLastError(), 0u);
        EXPECT_EQ(machine.dwAccessType, c.proxy ? 3u : 1u);
        EXPECT_EQ(take(machine.lpszProxy), text_or_null(c.proxy));
        EXPECT_EQ(take(machine.lpszProxyBypass), text_or_null(c.proxy ? c.bypass : nullptr));
    }
}

// Every host the bypass list names, read as the platform reads the list
// (entries separated by ';' or blanks; an address range names its first
// address), goes direct in the lookups.
TEST_F(Standin, BypassListNamesHostsThatGoDirect) {
    for (const char *no_proxy :
         {"localhost,.internal", "a.test ,b.test,\t10.0.0.1,::1", "x;y,z=w, Www.Example.COM.,127.1",
          "10.0.0.0/8;evil.test,::/1=evil.test,10.1.0.0/16 , 10.2.0.0/16x,0.0.0.0/0"}) {
        SCOPED_TRACE(no_proxy);
        set_environment({{"all_proxy", "p:1"}, {"no_proxy", no_proxy}});
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {};
        ASSERT_EQ(WinHttpGetIEProxyConfigForCurrentUser(&user), TRUE);
        take(user.lpszProxy);
        std::string bypass = take(user.lpszProxyBypass);
        for (const std::string &url : bypass_list_urls(bypass)) {
            SCOPED_TRACE(url);
            EXPECT_EQ(proxy_for(session, std::wstring(url.begin(), url.end()).c_str(),
                                WINHTTP_AUTOPROXY_AUTO_DETECT),
                      (url_answer{TRUE, 0, 1, "(null)"}));
        }
    }
}

TEST_F(Standin, ProxyForUrl) {
    set_environment(
        {{"http_proxy", "http://u:secret@proxy.example:3128"},
         {"HTTPS_PROXY", "sproxy:8443"},
         {"no_proxy", "localhost,.internal , 127.0.0.0/8,\twww.example.net none.test"}});
    WINHTTP_AUTOPROXY_OPTIONS neither = {4, 3, nullptr, nullptr, 0, 0};
    // Auto-detection with no way to detect, reserved fields that are not NULL
    // and zero.
    int reserved_target = 0;
    WINHTTP_AUTOPROXY_OPTIONS no_detection = {
        WINHTTP_AUTOPROXY_AUTO_DETECT, 0, nullptr, nullptr, 0, 0};
    WINHTTP_AUTOPROXY_OPTIONS reserved_pointer = {
        WINHTTP_AUTOPROXY_AUTO_DETECT, 3, nullptr, &reserved_target, 0, 0};
    WINHTTP_AUTOPROXY_OPTIONS reserved_number = {
        WINHTTP_AUTOPROXY_AUTO_DETECT, 3, nullptr, nullptr, 1, 0};
    struct {
        HINTERNET session;
        const wchar_t *url;
        WINHTTP_AUTOPROXY_OPTIONS *options;
        bool with_record;
        BOOL result;
        DWORD error;
    } refused[] = {
        // NULL handles, URLs and records, and options with neither way asked
        // for or without what it needs, stand in test_argument_errors.py.
        {session, L"http://www.example.com/", &neither, true, FALSE, 87},
        {session, L"http://www.example.com/", &reserved_pointer, true, FALSE, 87},
        {session, L"http://www.example.com/", &reserved_number, true, FALSE, 87},
        // The options are looked at before the URL.
        {session, L"ftp://files.example/", &no_detection, true, FALSE, 87},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(testing::Message() << "error " << c.error);
        WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
        errno = 0;
        EXPECT_EQ(
            WinHttpGetProxyForUrl(c.session, c.url, c.options, c.with_record ? &info : nullptr),
            c.result);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(info.lpszProxy, nullptr);
    }
    constexpr DWORD detect = WINHTTP_AUTOPROXY_AUTO_DETECT, script = WINHTTP_AUTOPROXY_CONFIG_URL;
    struct {
        const wchar_t *url;
        DWORD flags;
        url_answer answer;
    } cases[] = {
        {L"http://www.example.com/", detect, {TRUE, 0, 3, "proxy.example:3128"}},
        {L"HTTPS://www.example.com/", detect, {TRUE, 0, 3, "sproxy:8443"}},
        {L"http://localhost:8000/", detect, {TRUE, 0, 1, "(null)"}},
        {L"https://db.internal/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://www.example.com/", detect | script, {TRUE, 0, 3, "proxy.example:3128"}},
        {L"http://www.example.com/", script, {FALSE, 12167, 0, "(null)"}},
        // hosts as curl reads them: numeric IPv4 forms, percent-decoding, case, one trailing dot
        {L"http://2130706433/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://0x7f000001:8000/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://127.1/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://0177.0.0.1/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://www.exa%6dple.net/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://WWW.EXAMPLE.NET./", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://127.0.0.2./", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://%31%32%37.0.0.1/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://[::1%25lo]/", detect, {TRUE, 0, 3, "proxy.example:3128"}},
        {L"http://localhost:0/", detect, {TRUE, 0, 1, "(null)"}},
        {L"http://localhost:0008000/", detect, {TRUE, 0, 1, "(null)"}},
        // after a blank the list ends
        {L"http://none.test/", detect, {TRUE, 0, 3, "proxy.example:3128"}},
        // URLs curl refuses
        {L"http://u@v@www.example.com/", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://www.example.com/a b", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://www.example.com/\x7f", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://a|b/", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://a../", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://a;b/", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://a%3bb/", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http:/www.example.com/", detect, {FALSE, 12005, 0, "(null)"}},
        {L"http://h\u00e9/", detect, {FALSE, 12005, 0, "(null)"}},
        // the scheme is what comes before the first colon: none is no http
        {L"ftp://files.example/", detect, {FALSE, 12006, 0, "(null)"}},
        {L"not a url", detect, {FALSE, 12006, 0, "(null)"}},
        {L"", detect, {FALSE, 12006, 0, "(null)"}},
        {L"://www.example.com/", detect, {FALSE, 12006, 0, "(null)"}},
        {L"caf\u00e9", detect, {FALSE, 12006, 0, "(null)"}},
        {L"httpx://www.example.com/", detect, {FALSE, 12006, 0, "(null)"}},
        {L"HtTp:", detect, {FALSE, 12005, 0, "(null)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.url, c.url + std::wcslen(c.url)));
        EXPECT_EQ(proxy_for(session, c.url, c.flags), c.answer);
    }
    set_environment({});
    EXPECT_EQ(proxy_for(session, L"http://a/", detect), (url_answer{FALSE, 12180, 0, "(null)"}));
    EXPECT_EQ(proxy_for(session, L"http://a/", detect | script),
              (url_answer{FALSE, 12167, 0, "(null)"}));
    // A script's URL is refused as the URL asked about is, before any fetch.
    struct {
        const wchar_t *script_url;
        DWORD error;
    } scripts[] = {
        {L"", 12006},
        {L"wpad/wpad.dat", 12006},
        {L"ftp://wpad/wpad.dat", 12006},
        {L"://wpad/", 12006},
        {L"http://", 12005},
        {L"https://a b/", 12005},
        {L"http:/wpad/", 12005},
        {L"http://h\u00e9/wpad.dat", 12005},
        {L"HTTPS://wpad/wpad.dat", 12167},
    };
    for (const auto &c : scripts) {
        SCOPED_TRACE(std::string(c.script_url, c.script_url + std::wcslen(c.script_url)));
        EXPECT_EQ(proxy_for(session, L"http://a/", script, c.script_url),
                  (url_answer{FALSE, c.error, 0, "(null)"}));
    }
    WinHttpCloseHandle(session);
    EXPECT_EQ(proxy_for(session, L"http://a/", detect), (url_answer{FALSE, 6, 0, "(null)"}));
}

// A proxy the user configured is never answered as "no proxy": a value the
// platform's strings cannot carry (another kind of proxy, or no parse) fails
// both settings calls, and WinHttpGetProxyForUrl for every URL it would serve,
// with ERROR_BAD_ENVIRONMENT; a host that no_proxy exempts still goes direct.
TEST_F(Standin, ConfiguredProxyIsNeverBypassed) {
    const url_answer direct{TRUE, 0, 1, "(null)"}, refused{FALSE, bad_environment, 0, "(null)"},
        unset{FALSE, 12180, 0, "(null)"};
    auto via = [](const char *proxy) { return url_answer{TRUE, 0, 3, proxy}; };
    struct {
        variables set;
        DWORD settings_error; // of both settings calls, 0 when they succeed
        url_answer http, https;
    } cases[] = {
        // "*" exempts every host only as the whole no_proxy value
        {{{"all_proxy", "p:1"}, {"no_proxy", "*"}}, 0, direct, direct},
        {{{"all_proxy", "p:1"}, {"no_proxy", "foo.test,*"}}, 0, via("p:1"), via("p:1")},
        {{{"all_proxy", "p:1"}, {"no_proxy", " * "}}, 0, via("p:1"), via("p:1")},
        {{{"all_proxy", "p:1"}, {"no_proxy", "*.example.com"}}, 0, via("p:1"), via("p:1")},
        // all_proxy after each scheme's own variable
        {{{"ALL_PROXY", "p:1"}}, 0, via("p:1"), via("p:1")},
        {{{"all_proxy", "p:1"}, {"https_proxy", "s:2"}}, 0, via("p:1"), via("s:2")},
        {{{"all_proxy", "p:1"}, {"http_proxy", "h:3"}}, 0, via("h:3"), via("p:1")},
        // kinds of proxy the platform's strings cannot carry
        {{{"http_proxy", "socks5://p:1080"}}, bad_environment, refused, unset},
        {{{"https_proxy", "socks5h://p:1080"}}, bad_environment, unset, refused},
        {{{"HTTPS_PROXY", "https://user:secret@p:443"}}, bad_environment, unset, refused},
        {{{"all_proxy", "socks5://p"}}, bad_environment, refused, refused},
        {{{"ALL_PROXY", "ftp://p:21"}}, bad_environment, refused, refused},
        // values that do not parse
        {{{"http_proxy", "p:abc"}}, bad_environment, refused, unset},
        // a byte the platform's strings reserve, which could name another proxy
        {{{"http_proxy", "http://p;https=evil.example:1"}, {"https_proxy", "q:2"}},
         bad_environment,
         refused,
         via("q:2")},
        {{{"http_proxy", "http://p.example;evil.example:1"}}, bad_environment, refused, unset},
        {{{"all_proxy", "p.example:1 evil.example:2"}}, bad_environment, refused, refused},
        {{{"https_proxy", "http://p=evil.example:1"}}, bad_environment, unset, refused},
        {{{"http_proxy", "p:3128 "}}, bad_environment, refused, unset},
        {{{"http_proxy", "localhost:/p:3128"}}, bad_environment, refused, unset},
        {{{"http_proxy", "proxy.test:"}}, bad_environment, refused, unset},
        {{{"http_proxy", "http://u@v@p:3128"}}, bad_environment, refused, unset},
        {{{"https_proxy", "u:p@@p:3128"}}, bad_environment, unset, refused},
        {{{"all_proxy", "http://u p:x@p:3128"}}, bad_environment, refused, refused},
        {{{"http_proxy", "http://u%00:x@p:3128"}}, bad_environment, refused, unset},
        // one slash after the scheme, as curl takes it
        {{{"http_proxy", "http:/p:3128"}}, 0, via("p:3128"), unset},
        {{{"all_proxy", "http:///p:3128?x=1"}}, 0, via("p:3128"), via("p:3128")},
        {{{"https_proxy", " p:3128"}}, bad_environment, unset, refused},
        {{{"all_proxy", "http://"}}, bad_environment, refused, refused},
        // one unusable value fails the settings; URLs it does not serve are answered
        {{{"http_proxy", "h:1"}, {"https_proxy", "socks5://s:1"}},
         bad_environment,
         via("h:1"),
         refused},
        {{{"http_proxy", "h:1"}, {"all_proxy", "p:abc"}}, bad_environment, via("h:1"), refused},
        {{{"http_proxy", "h:1"}, {"https_proxy", "s:1"}, {"all_proxy", "p:abc"}},
         0,
         via("h:1"),
         via("s:1")},
        {{{"https_proxy", "s:1"}, {"HTTPS_PROXY", "p:abc"}}, 0, unset, via("s:1")},
        // a host that no_proxy exempts goes direct without the proxy looked at
        {{{"all_proxy", "socks5://p"}, {"no_proxy", "www.example.com"}},
         bad_environment,
         direct,
         direct},
        {{{"all_proxy", "p:abc"}, {"no_proxy", "*"}}, bad_environment, direct, direct},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(describe(c.set));
        set_environment(c.set);
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user = {};
        errno = 0;
        EXPECT_EQ(WinHttpGetIEProxyConfigForCurrentUser(&user), c.settings_error ? FALSE : TRUE);
        EXPECT_EQ(GetLastError(), c.settings_error);
        take(user.lpszProxy);
        take(user.lpszProxyBypass);
        WINHTTP_PROXY_INFO machine = {};
        errno = 0;
        EXPECT_EQ(WinHttpGetDefaultProxyConfiguration(&machine), c.settings_error ? FALSE : TRUE);
        EXPECT_EQ(GetLastError(), c.settings_error);
        EXPECT_EQ(machine.dwAccessType, c.settings_error ? 0u : 3u);
        take(machine.lpszProxy);
        take(machine.lpszProxyBypass);
        EXPECT_EQ(proxy_for(session, L"http://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT),
                  c.http);
        EXPECT_EQ(proxy_for(session, L"https://www.example.com/", WINHTTP_AUTOPROXY_AUTO_DETECT),
                  c.https);
    }
}

TEST(StandinGlobalFree, FreesOnlyWhatItHandedOut) {
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    int not_ours;
    EXPECT_EQ(GlobalFree(&not_ours), &not_ours);
    EXPECT_EQ(GetLastError(), 6u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr); // nothing to free: the last error stays
    EXPECT_EQ(GetLastError(), 6u);
    set_environment({{"http_proxy", "proxy:1"}});
    WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
    WinHttpGetDefaultProxyConfiguration(&info);
    ASSERT_NE(info.lpszProxy, nullptr);
    EXPECT_EQ(GlobalFree(info.lpszProxy), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(GlobalFree(info.lpszProxy), info.lpszProxy);
    EXPECT_EQ(GetLastError(), 6u);
    set_environment({});
}

// A pinned copy answers on its thread until it is released; the next reading
// sees the variables as they are then.
TEST(StandinSettings, PinnedCopyAnswersUntilReleased) {
    set_environment({{"http_proxy", "before:1"}});
    auto http_proxy = [] {
        WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
        EXPECT_EQ(WinHttpGetDefaultProxyConfiguration(&info), TRUE);
        return take(info.lpszProxy);
    };
    {
        pinned_proxy_environment copy;
        ASSERT_TRUE(copy.copy_now());
        setenv("http_proxy", "after:2", 1);
        EXPECT_EQ(http_proxy(), "http=before:1");
        std::string other_thread;
        std::thread([&] { other_thread = http_proxy(); }).join();
        EXPECT_EQ(other_thread, "http=after:2");
    }
    EXPECT_EQ(http_proxy(), "http=after:2");
    setenv("http_proxy", "later:3", 1);
    EXPECT_EQ(http_proxy(), "http=later:3");
    set_environment({});
}

// Other threads open and close sessions and take strings back as fast as they
// can, so that one of them holds a lock at most forks; each child must do the
// same at once. A child that waits for a lock copied held is ended by its alarm.
TEST(StandinFork, ChildForkedAmidCallsMakesItsOwn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime's allocator does not survive fork() amid threads";
#endif
    set_environment({{"http_proxy", "proxy:1"}});
    auto calls = [] {
        HINTERNET session = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
        WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
        BOOL got = WinHttpGetDefaultProxyConfiguration(&info);
        return session != nullptr && got == TRUE && GlobalFree(info.lpszProxy) == nullptr &&
               WinHttpCloseHandle(session) == TRUE;
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            while (!stop)
                calls();
        });
    int forks = 0, status = 0;
    for (; forks < 300 && status == 0; ++forks) {
        pid_t child = fork();
        if (child == 0) {
            alarm(5);
            _exit(calls() && calls() ? 0 : 1);
        }
        if (child < 0 || waitpid(child, &status, 0) != child)
            status = -1;
    }
    stop = true;
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(status, 0) << "child " << forks << " of 300 (" << SIGALRM << ": ended by its alarm)";
    set_environment({});
}

// A call made from an exit handler that runs after the static destructors (it
// was registered before any static object was made) finds the sessions and the
// strings handed out before exit: the stand-in's state is never destroyed.
namespace {

struct {
    HINTERNET session = nullptr;
    LPWSTR handed_out = nullptr;
} kept_for_exit;

void calls_at_exit() {
    if (kept_for_exit.session == nullptr)
        return; // the test did not run
    HINTERNET another = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    bool ok = another != nullptr && WinHttpCloseHandle(kept_for_exit.session) == TRUE &&
              WinHttpCloseHandle(another) == TRUE &&
              GlobalFree(kept_for_exit.handed_out) == nullptr;
    if (!ok) {
        std::fputs("calls at exit: the stand-in's state was gone\n", stderr);
        std::_Exit(1);
    }
}

__attribute__((constructor(101))) void register_before_static_objects() {
    std::atexit(calls_at_exit);
}

} // namespace

TEST(StandinAtExit, CallsAfterTheStaticDestructorsFindTheState) {
    set_environment({{"http_proxy", "proxy:1"}});
    WINHTTP_PROXY_INFO info = {0, nullptr, nullptr};
    ASSERT_EQ(WinHttpGetDefaultProxyConfiguration(&info), TRUE);
    kept_for_exit.handed_out = info.lpszProxy;
    kept_for_exit.session = WinHttpOpen(nullptr, 0, nullptr, nullptr, 0);
    ASSERT_NE(kept_for_exit.session, nullptr);
    set_environment({});
}
