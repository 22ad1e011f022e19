"""What a host hands cffi before it drives _winproxy_native: the declarations of
the platform's types, records and functions (for cffi's type system only; no
code is generated or compiled from them), and the type list _cffi_setup takes,
in the order of the module's indexes. The same declarations hold on 32-bit and
64-bit Windows and on Linux: DWORD is a 32-bit unsigned integer on all three,
and a wide character is the platform's wchar_t (2 bytes on Windows, 4 on
Linux), the size each build of the module checks."""

CDEF = """
typedef uint32_t DWORD;
typedef int BOOL;
typedef void *LPVOID;
typedef void *HINTERNET;
typedef void *HGLOBAL;
typedef const wchar_t *LPCWSTR;
typedef wchar_t *LPWSTR;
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
    LPCWSTR lpszAutoConfigUrl;
    LPVOID lpvReserved;
    DWORD dwReserved;
    BOOL fAutoLogonIfChallenged;
} WINHTTP_AUTOPROXY_OPTIONS;
HINTERNET WinHttpOpen(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD);
BOOL WinHttpCloseHandle(HINTERNET);
BOOL WinHttpGetProxyForUrl(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS *, WINHTTP_PROXY_INFO *);
BOOL WinHttpGetIEProxyConfigForCurrentUser(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *);
BOOL WinHttpGetDefaultProxyConfiguration(WINHTTP_PROXY_INFO *);
HGLOBAL GlobalFree(HGLOBAL);
DWORD GetLastError(void);
"""

TYPE_NAMES = ["HGLOBAL", "HINTERNET", "WINHTTP_PROXY_INFO *",
              "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *", "LPCWSTR",
              "WINHTTP_AUTOPROXY_OPTIONS *"]


def type_list(ffi):
    """The type list for _cffi_setup, built from an FFI that has CDEF."""
    return [ffi.typeof(name) for name in TYPE_NAMES]
