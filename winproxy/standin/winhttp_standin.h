// Our own declarations of the platform's proxy-discovery interface for builds
// without the platform: the types, records, constants and the seven functions,
// spelled and shaped as the platform spells them (DWORD and BOOL 32 bits wide,
// wide strings as wchar_t). The definitions live in winhttp_standin.cpp.
#ifndef WINPROXY_STANDIN_WINHTTP_STANDIN_H
#define WINPROXY_STANDIN_WINHTTP_STANDIN_H

#include <cstdint>

#define WINAPI

// Fixed-width types rather than unsigned long and int, because long is 64 bits on LP64 hosts and
// would change the size of every record below.
typedef std::uint32_t DWORD;
typedef std::int32_t BOOL;
typedef void *LPVOID;
// Both handle types are plain void pointers, so the compiler cannot tell a session handle from a
// memory handle, or either from any other pointer.
typedef void *HINTERNET;
typedef void *HGLOBAL;
typedef const wchar_t *LPCWSTR;
typedef wchar_t *LPWSTR;

#define TRUE 1
#define FALSE 0

#define ERROR_INVALID_HANDLE 6
#define ERROR_INVALID_PARAMETER 87
#define ERROR_WINHTTP_INVALID_URL 12005
#define ERROR_WINHTTP_UNRECOGNIZED_SCHEME 12006
#define ERROR_WINHTTP_LOGIN_FAILURE 12015
#define ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT 12167
#define ERROR_WINHTTP_AUTODETECTION_FAILED 12180

// Access types are whole values, not bits: exactly one goes in dwAccessType.
#define WINHTTP_ACCESS_TYPE_DEFAULT_PROXY 0
#define WINHTTP_ACCESS_TYPE_NO_PROXY 1
#define WINHTTP_ACCESS_TYPE_NAMED_PROXY 3
// Single-bit flags that combine with |, e.g. AUTO_DETECT | CONFIG_URL gives 0x3 in dwFlags, and
// DHCP | DNS_A gives 0x3 in dwAutoDetectFlags.
#define WINHTTP_AUTOPROXY_AUTO_DETECT 0x00000001
#define WINHTTP_AUTOPROXY_CONFIG_URL 0x00000002
#define WINHTTP_AUTO_DETECT_TYPE_DHCP 0x00000001
#define WINHTTP_AUTO_DETECT_TYPE_DNS_A 0x00000002
#define WINHTTP_FLAG_ASYNC 0x10000000

typedef struct {
    DWORD dwAccessType;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
} WINHTTP_PROXY_INFO;

typedef struct {
    BOOL fAutoDetect;
    LPWSTR lpszAutoConfigUrl;
    LPWSTR lpszProxy;
    LPWSTR lpszProxyBypass;
} WINHTTP_CURRENT_USER_IE_PROXY_CONFIG;

typedef struct {
    DWORD dwFlags;
    DWORD dwAutoDetectFlags;
    // The only const string among the records, since these options are input to
    // WinHttpGetProxyForUrl.
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
} WINHTTP_AUTOPROXY_OPTIONS;

extern "C" {
// Inside extern "C", so each function keeps its platform name unmangled.
HINTERNET WINAPI WinHttpOpen(LPCWSTR pszAgentW, DWORD dwAccessType, LPCWSTR pszProxyW,
                             LPCWSTR pszProxyBypassW, DWORD dwFlags);
// BOOL results are tested as zero or nonzero, like any C condition.
BOOL WINAPI WinHttpCloseHandle(HINTERNET hInternet);
BOOL WINAPI WinHttpGetProxyForUrl(HINTERNET hSession, LPCWSTR lpcwszUrl,
                                  WINHTTP_AUTOPROXY_OPTIONS *pAutoProxyOptions,
                                  WINHTTP_PROXY_INFO *pProxyInfo);
BOOL WINAPI
WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *pProxyConfig);
BOOL WINAPI WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO *pProxyInfo);
HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);
DWORD WINAPI GetLastError(void);
}

#endif
