// The stand-in for the platform's proxy discovery on builds without it. It
// answers from the user's proxy variables (see proxy_env.cpp), keeps sessions
// in a locked table of never-reused handle numbers, and tracks the strings it
// hands out so that GlobalFree frees only those. The last-error code lives in
// the thread's errno, which the cffi backend saves and restores around every
// call on POSIX. Each function sets it in its return statement, after
// everything it calls on the way (allocation, getenv, locks), so none of those
// can disturb the code it reports. Only the destructors of its locals run
// later: they free memory and unlock mutexes, neither of which sets errno
// (glibc's free and pthread_mutex_unlock leave it alone).
#include "winhttp_standin.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unordered_set>

#include "proxy_env.h"
#include "proxy_rules.h"
#include "standin_test_hooks.h"

namespace {

constexpr int ERROR_SUCCESS_CODE = 0;
constexpr int ERROR_NOT_ENOUGH_MEMORY_CODE = 8;
// A proxy variable names a proxy the platform's proxy strings cannot carry
// (socks5://, https://), holds a value that does not parse, or holds a byte
// those strings reserve (';', '=', a blank), which could name a second proxy
// in them. Answering "no proxy" would send traffic past a proxy the user set
// up, and the codes for "nothing configured" (12180, 12167) are the ones hosts
// answer by connecting directly; this one ("The environment is incorrect") is
// no host's cue to do so.
constexpr int ERROR_BAD_ENVIRONMENT_CODE = 10;

template <class T> T fail(int code, T result) {
    errno = code;
    return result;
}

template <class T> T succeed(T result) {
    errno = ERROR_SUCCESS_CODE;
    return result;
}

// No exception may leave the platform functions, which C and Python call:
// running out of memory inside one (strings, tables) is reported as
// ERROR_NOT_ENOUGH_MEMORY with the function's failure result.
template <class T, class Body> T without_exceptions(T failure_result, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return fail<T>(ERROR_NOT_ENOUGH_MEMORY_CODE, failure_result);
    }
}

// The sessions and the strings handed out. A thread may still be inside a
// call when the process exits (a daemon thread of the host's) and exit() runs
// the destructors of static objects: this state is made once, when the
// library is loaded, and never destroyed, so such a thread finds it whole.
struct standin_state {
    std::mutex sessions_lock;
    std::unordered_set<std::uintptr_t> live_sessions;
    std::uintptr_t last_session_number = 0;

    std::mutex handed_out_lock;
    std::unordered_set<void *> handed_out;
};

standin_state &standin = *new standin_state;

// A fork() while another thread holds one of the locks would copy it, held,
// into the child, whose first call would wait for ever: the forking thread
// takes both before the fork and releases them on both sides after.
void lock_for_fork() {
    standin.sessions_lock.lock();
    standin.handed_out_lock.lock();
}
void unlock_after_fork() {
    standin.handed_out_lock.unlock();
    standin.sessions_lock.unlock();
}
[[maybe_unused]] const int fork_handlers =
    pthread_atfork(lock_for_fork, unlock_after_fork, unlock_after_fork);

// A copy of an ASCII text as a wide string that GlobalFree will accept, or
// null, nothing kept, when memory ran out.
LPWSTR hand_out(std::string_view text) noexcept {
    auto *copy = static_cast<wchar_t *>(std::malloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i)
        copy[i] = static_cast<unsigned char>(text[i]);
    copy[text.size()] = L'\0';
    std::lock_guard<std::mutex> hold(standin.handed_out_lock);
    try {
        standin.handed_out.insert(copy);
    } catch (...) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

// Frees what hand_out gave; false (and nothing freed) for anything else.
bool take_back(void *memory) {
    {
        std::lock_guard<std::mutex> hold(standin.handed_out_lock);
        if (standin.handed_out.erase(memory) == 0)
            return false;
    }
    std::free(memory);
    return true;
}

// The settings strings a record receives; on failure to allocate, none are kept.
struct handed_out_strings {
    LPWSTR proxy = nullptr;
    LPWSTR bypass = nullptr;
    bool ok = true;
};

handed_out_strings hand_out_settings(const proxy_settings &settings) {
    handed_out_strings out;
    std::string proxy;
    if (settings.http.host_port)
        proxy = "http=" + *settings.http.host_port;
    if (settings.https.host_port)
        proxy += (proxy.empty() ? "https=" : ";https=") + *settings.https.host_port;
    std::string bypass = settings.no_proxy ? bypass_list(*settings.no_proxy) : std::string();
    if (!proxy.empty() && (out.proxy = hand_out(proxy)) == nullptr)
        out.ok = false;
    if (out.ok && !bypass.empty() && (out.bypass = hand_out(bypass)) == nullptr) {
        take_back(out.proxy);
        out.proxy = nullptr;
        out.ok = false;
    }
    return out;
}

// The ASCII text of a wide string; nullopt when it holds anything else.
std::optional<std::string> ascii_text(LPCWSTR wide) {
    std::string text;
    for (; *wide != L'\0'; ++wide) {
        if (*wide < 0 || *wide > 0x7f)
            return std::nullopt;
        text += static_cast<char>(*wide);
    }
    return text;
}

// Whether the auto-proxy options ask for something the platform refuses with
// ERROR_INVALID_PARAMETER: neither way of finding a script (extra bits do not
// count), auto-detection that names no way to detect, a script without its
// URL, or reserved fields that are not NULL and zero.
bool options_refused(const WINHTTP_AUTOPROXY_OPTIONS &options) {
    bool detect = options.dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT;
    bool script = options.dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL;
    return (!detect && !script) || (detect && options.dwAutoDetectFlags == 0) ||
           (script && options.lpszAutoConfigUrl == nullptr) || options.lpvReserved != nullptr ||
           options.dwReserved != 0;
}

// The scheme of a URL is what comes before its first colon, or all of a text
// that has none; the platform proxies http and https only, and refuses any
// other scheme, or none, with ERROR_WINHTTP_UNRECOGNIZED_SCHEME before it looks
// at the rest of the URL.
bool scheme_is(LPCWSTR url, std::string_view scheme) {
    std::size_t i = 0;
    for (; url[i] != L'\0' && url[i] != L':'; ++i) {
        wchar_t c = url[i];
        if (i == scheme.size() || (c | 0x20) != scheme[i])
            return false;
    }
    return url[i] == L':' && i == scheme.size();
}

// Why a configuration script cannot be had, as the platform says it before
// any fetch: a URL whose scheme is not http or https, or that has none (the
// empty URL too), is ERROR_WINHTTP_UNRECOGNIZED_SCHEME; one that does not
// parse ("http://") is ERROR_WINHTTP_INVALID_URL. Any other cannot be fetched
// here: ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT.
int script_refusal(LPCWSTR script_url) {
    if (!scheme_is(script_url, "http") && !scheme_is(script_url, "https"))
        return ERROR_WINHTTP_UNRECOGNIZED_SCHEME;
    std::optional<std::string> text = ascii_text(script_url);
    if (!text || !parse_url(*text))
        return ERROR_WINHTTP_INVALID_URL;
    return ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT;
}

bool is_live_session(HINTERNET handle) {
    std::lock_guard<std::mutex> hold(standin.sessions_lock);
    return standin.live_sessions.count(reinterpret_cast<std::uintptr_t>(handle)) != 0;
}

} // namespace

extern "C" {

HINTERNET WINAPI WinHttpOpen(LPCWSTR, DWORD dwAccessType, LPCWSTR pszProxyW, LPCWSTR,
                             DWORD dwFlags) {
    return without_exceptions<HINTERNET>(nullptr, [&] {
        bool access_ok = dwAccessType == WINHTTP_ACCESS_TYPE_DEFAULT_PROXY ||
                         dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY ||
                         (dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && pszProxyW != nullptr &&
                          *pszProxyW != L'\0');
        if (!access_ok || (dwFlags != 0 && dwFlags != WINHTTP_FLAG_ASYNC))
            return fail<HINTERNET>(ERROR_INVALID_PARAMETER, nullptr);
        std::uintptr_t number;
        {
            // Handle numbers step by 16 so they look like (and are never mistaken for)
            // aligned addresses; they are never dereferenced and never reused.
            std::lock_guard<std::mutex> hold(standin.sessions_lock);
            number = standin.last_session_number += 16;
            standin.live_sessions.insert(number);
        }
        return succeed(reinterpret_cast<HINTERNET>(number));
    });
}

BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet) {
    std::size_t closed;
    {
        std::lock_guard<std::mutex> hold(standin.sessions_lock);
        closed = standin.live_sessions.erase(reinterpret_cast<std::uintptr_t>(hInternet));
    }
    return closed ? succeed<BOOL>(TRUE) : fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

BOOL WINAPI
WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *pProxyConfig) {
    return without_exceptions<BOOL>(FALSE, [&] {
        if (pProxyConfig == nullptr)
            return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        proxy_settings settings = read_proxy_settings();
        if (settings.unusable())
            return fail<BOOL>(ERROR_BAD_ENVIRONMENT_CODE, FALSE);
        handed_out_strings strings = hand_out_settings(settings);
        if (!strings.ok)
            return fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY_CODE, FALSE);
        pProxyConfig->fAutoDetect = FALSE;
        pProxyConfig->lpszAutoConfigUrl = nullptr;
        pProxyConfig->lpszProxy = strings.proxy;
        pProxyConfig->lpszProxyBypass = strings.bypass;
        return succeed<BOOL>(TRUE);
    });
}

BOOL WINAPI WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO *pProxyInfo) {
    return without_exceptions<BOOL>(FALSE, [&] {
        if (pProxyInfo == nullptr)
            return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        proxy_settings settings = read_proxy_settings();
        if (settings.unusable())
            return fail<BOOL>(ERROR_BAD_ENVIRONMENT_CODE, FALSE);
        if (!settings.http.configured && !settings.https.configured)
            settings.no_proxy.reset();
        handed_out_strings strings = hand_out_settings(settings);
        if (!strings.ok)
            return fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY_CODE, FALSE);
        pProxyInfo->dwAccessType =
            strings.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
        pProxyInfo->lpszProxy = strings.proxy;
        pProxyInfo->lpszProxyBypass = strings.bypass;
        return succeed<BOOL>(TRUE);
    });
}

BOOL WINAPI WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                                  WINHTTP_AUTOPROXY_OPTIONS *pAutoProxyOptions,
                                  WINHTTP_PROXY_INFO *pProxyInfo) {
    return without_exceptions<BOOL>(FALSE, [&] {
        if (!is_live_session(hSession))
            return fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
        if (lpcwszUrl == nullptr || pAutoProxyOptions == nullptr || pProxyInfo == nullptr ||
            options_refused(*pAutoProxyOptions))
            return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
        bool https = scheme_is(lpcwszUrl, "https");
        if (!https && !scheme_is(lpcwszUrl, "http"))
            return fail<BOOL>(ERROR_WINHTTP_UNRECOGNIZED_SCHEME, FALSE);
        std::optional<std::string> url_text = ascii_text(lpcwszUrl);
        if (!url_text)
            return fail<BOOL>(ERROR_WINHTTP_INVALID_URL, FALSE);
        if (std::optional<BOOL> answer = standin_test_hook(*url_text))
            return *answer;
        std::optional<parsed_url> url = parse_url(*url_text);
        if (!url)
            return fail<BOOL>(ERROR_WINHTTP_INVALID_URL, FALSE);
        // Auto-detection is answered from the environment; a configuration script
        // is the fallback, as on the platform, and cannot be run here.
        proxy_settings settings = read_proxy_settings();
        const scheme_proxy &proxy = https ? settings.https : settings.http;
        if (!(pAutoProxyOptions->dwFlags & WINHTTP_AUTOPROXY_AUTO_DETECT) || !proxy.configured)
            return fail<BOOL>((pAutoProxyOptions->dwFlags & WINHTTP_AUTOPROXY_CONFIG_URL)
                                  ? script_refusal(pAutoProxyOptions->lpszAutoConfigUrl)
                                  : ERROR_WINHTTP_AUTODETECTION_FAILED,
                              FALSE);
        // As in curl, a host that no_proxy exempts goes direct without the proxy
        // value being looked at; any other host needs a proxy the answer can name.
        bool exempt = settings.no_proxy && no_proxy_matches(*settings.no_proxy, url->host);
        if (!exempt && proxy.unusable())
            return fail<BOOL>(ERROR_BAD_ENVIRONMENT_CODE, FALSE);
        LPWSTR proxy_copy = nullptr;
        if (!exempt && (proxy_copy = hand_out(*proxy.host_port)) == nullptr)
            return fail<BOOL>(ERROR_NOT_ENOUGH_MEMORY_CODE, FALSE);
        pProxyInfo->dwAccessType =
            proxy_copy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY;
        pProxyInfo->lpszProxy = proxy_copy;
        pProxyInfo->lpszProxyBypass = nullptr;
        return succeed<BOOL>(TRUE);
    });
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    // Nothing to free: as on the platform, the thread's last error stays as it was.
    if (hMem == nullptr)
        return nullptr;
    if (take_back(hMem))
        return succeed<HGLOBAL>(nullptr);
    return fail<HGLOBAL>(ERROR_INVALID_HANDLE, hMem);
}

DWORD WINAPI GetLastError(void) {
    return static_cast<DWORD>(errno);
}

} // extern "C"
