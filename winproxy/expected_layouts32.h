// The three records' layout descriptors as the 32-bit Windows target must lay
// them out: size, alignment, then offset and size of each field, then -1.
// Kept in one place so that every 32-bit build (the -m32 check of the stand-in
// records, the Windows build against the platform's headers) asserts the same numbers.
#ifndef WINPROXY_EXPECTED_LAYOUTS32_H
#define WINPROXY_EXPECTED_LAYOUTS32_H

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
// clang-format on

#endif
