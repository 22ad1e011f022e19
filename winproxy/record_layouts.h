// Layout descriptors of the three platform records, computed by the compiler
// from the record definitions the platform seam provides, so they are right on
// every target. Each is the record's size and alignment, then offset and size of
// every field in declaration order, then -1: the form the backend's layout
// routine reads. On a 32-bit and on a 64-bit target they are checked against
// the fixed numbers of that width.
#ifndef WINPROXY_RECORD_LAYOUTS_H
#define WINPROXY_RECORD_LAYOUTS_H

#include <cstddef>

#include "platform_api.h"

// A machine-word signed integer, the element type of a layout descriptor.
using layout_word = std::ptrdiff_t;

// A field's entry in a layout descriptor: its offset, then its size.
#define WINPROXY_FIELD(record, field) offsetof(record, field), sizeof(record::field)

constexpr layout_word layout_WINHTTP_AUTOPROXY_OPTIONS[] = {
    sizeof(WINHTTP_AUTOPROXY_OPTIONS),
    alignof(WINHTTP_AUTOPROXY_OPTIONS),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, dwFlags),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, dwAutoDetectFlags),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, lpszAutoConfigUrl),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, lpvReserved),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, dwReserved),
    WINPROXY_FIELD(WINHTTP_AUTOPROXY_OPTIONS, fAutoLogonIfChallenged),
    -1,
};

constexpr layout_word layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG[] = {
    sizeof(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG),
    alignof(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG),
    WINPROXY_FIELD(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, fAutoDetect),
    WINPROXY_FIELD(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, lpszAutoConfigUrl),
    WINPROXY_FIELD(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, lpszProxy),
    WINPROXY_FIELD(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, lpszProxyBypass),
    -1,
};

constexpr layout_word layout_WINHTTP_PROXY_INFO[] = {
    sizeof(WINHTTP_PROXY_INFO),
    alignof(WINHTTP_PROXY_INFO),
    WINPROXY_FIELD(WINHTTP_PROXY_INFO, dwAccessType),
    WINPROXY_FIELD(WINHTTP_PROXY_INFO, lpszProxy),
    WINPROXY_FIELD(WINHTTP_PROXY_INFO, lpszProxyBypass),
    -1,
};

// The same descriptors as the 32-bit Windows target (ILP32) and the 64-bit one
// (LLP64: DWORD and BOOL stay 4 bytes, pointers are 8) must lay the records
// out, which every build of that width asserts below: the -m32 check of the
// stand-in records and the 32-bit Windows build; the Linux build (LP64, whose
// stand-in DWORD is 4 bytes too) and the 64-bit Windows build.
// clang-format off
constexpr long long expected32_WINHTTP_AUTOPROXY_OPTIONS[] = {
    24, 4,                                     // size, alignment
    0, 4,  4, 4,  8, 4,  12, 4,  16, 4,  20, 4, // offset and size of each field
    -1};
constexpr long long expected32_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG[] = {
    16, 4,
    0, 4,  4, 4,  8, 4,  12, 4,
    -1};
constexpr long long expected32_WINHTTP_PROXY_INFO[] = {
    12, 4,
    0, 4,  4, 4,  8, 4,
    -1};
constexpr long long expected64_WINHTTP_AUTOPROXY_OPTIONS[] = {
    32, 8,
    0, 4,  4, 4,  8, 8,  16, 8,  24, 4,  28, 4,
    -1};
constexpr long long expected64_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG[] = {
    32, 8,
    0, 4,  8, 8,  16, 8,  24, 8,
    -1};
constexpr long long expected64_WINHTTP_PROXY_INFO[] = {
    24, 8,
    0, 4,  8, 8,  16, 8,
    -1};
// clang-format on

template <std::size_t N, std::size_t M>
constexpr bool layout_equals(const layout_word (&computed)[N], const long long (&expected)[M]) {
    if (N != M)
        return false;
    for (std::size_t i = 0; i < N; ++i)
        if (computed[i] != expected[i])
            return false;
    return true;
}

constexpr bool is_32bit_target = sizeof(void *) == 4;
constexpr bool is_64bit_target = sizeof(void *) == 8;

// The expected layout of each record for this build's width.
#define WINPROXY_EXPECTED(record) (is_32bit_target ? expected32_##record : expected64_##record)
static_assert(layout_equals(layout_WINHTTP_AUTOPROXY_OPTIONS,
                            WINPROXY_EXPECTED(WINHTTP_AUTOPROXY_OPTIONS)),
              "WINHTTP_AUTOPROXY_OPTIONS is not laid out as on Windows of this width");
static_assert(layout_equals(layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG,
                            WINPROXY_EXPECTED(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG)),
              "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG is not laid out as on Windows of this width");
static_assert(layout_equals(layout_WINHTTP_PROXY_INFO, WINPROXY_EXPECTED(WINHTTP_PROXY_INFO)),
              "WINHTTP_PROXY_INFO is not laid out as on Windows of this width");
#undef WINPROXY_EXPECTED

#endif
