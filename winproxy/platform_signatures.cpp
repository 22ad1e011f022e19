// Compile-time proof that the platform seam declares the seven functions with
// exactly the parameter and result types the wrappers convert to and from, and
// the platform types with the widths the wrappers and the host assume. It holds
// the Windows build (the platform's own headers) and the Linux stand-in to the
// same declarations. The calling convention is part of a function's type: on
// 32-bit Windows WINAPI is __stdcall, so a declaration that lost it fails here.
#include <limits>
#include <type_traits>

#include "platform_api.h"
#include "record_layouts.h"

namespace {

template <class Declared, class Expected>
constexpr bool declared_as = std::is_same_v<Declared, Expected>;

static_assert(declared_as<decltype(&WinHttpOpen),
                          HINTERNET(WINAPI *)(LPCWSTR, DWORD, LPCWSTR, LPCWSTR, DWORD)>,
              "WinHttpOpen");
static_assert(declared_as<decltype(&WinHttpCloseHandle), BOOL(WINAPI *)(HINTERNET)>,
              "WinHttpCloseHandle");
static_assert(declared_as<decltype(&WinHttpGetProxyForUrl),
                          BOOL(WINAPI *)(HINTERNET, LPCWSTR, WINHTTP_AUTOPROXY_OPTIONS *,
                                         WINHTTP_PROXY_INFO *)>,
              "WinHttpGetProxyForUrl");
static_assert(declared_as<decltype(&WinHttpGetIEProxyConfigForCurrentUser),
                          BOOL(WINAPI *)(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *)>,
              "WinHttpGetIEProxyConfigForCurrentUser");
static_assert(declared_as<decltype(&WinHttpGetDefaultProxyConfiguration),
                          BOOL(WINAPI *)(WINHTTP_PROXY_INFO *)>,
              "WinHttpGetDefaultProxyConfiguration");
static_assert(declared_as<decltype(&GlobalFree), HGLOBAL(WINAPI *)(HGLOBAL)>, "GlobalFree");
static_assert(declared_as<decltype(&GetLastError), DWORD(WINAPI *)()>, "GetLastError");

// DWORD is unsigned long on Windows and a 32-bit unsigned int in the stand-in:
// either way it must hold exactly what the backend's 32-bit conversion gives.
static_assert(std::is_unsigned_v<DWORD> && std::numeric_limits<DWORD>::digits == 32,
              "DWORD is an unsigned 32-bit integer");
// BOOL is a signed 32-bit int on both, handed to PyInt_FromLong as it came.
static_assert(std::is_signed_v<BOOL> && sizeof(BOOL) == 4, "BOOL is a signed 32-bit integer");
// Handles are plain pointers, passed to and made by the backend's pointer routines.
static_assert(std::is_pointer_v<HINTERNET> && std::is_pointer_v<HGLOBAL>,
              "HINTERNET and HGLOBAL are pointers");
// Wide strings are the compiler's wchar_t: 2 bytes on Windows, 4 on Linux,
// which is what the host's wchar_t is on each, so the backend converts them
// without the module looking inside.
static_assert(declared_as<LPCWSTR, const wchar_t *>, "LPCWSTR is a pointer to const wchar_t");
#ifdef _WIN32
static_assert(sizeof(wchar_t) == 2, "Windows wide characters are 2 bytes");
#endif

// Each Windows build is where the record layout asserts of record_layouts.h
// for its width must be in force.
#if defined(_WIN64)
static_assert(is_64bit_target, "64-bit Windows build checks the 64-bit record layouts");
#elif defined(_WIN32)
static_assert(is_32bit_target, "32-bit Windows build checks the 32-bit record layouts");
#endif

} // namespace
