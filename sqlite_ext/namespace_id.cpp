// Namespace id of a server path ("<id>:<path>"): an optional '-', then decimal
// digits up to the first ':'. Anything else before the colon, no digit, or no
// colon at all gives no id. The value is accumulated unsigned, so it wraps
// modulo 2^64 without signed overflow (2^64+1 reads as 1, 2^63 and -2^63 both
// read as the smallest 64-bit integer).
#include "path_core.h"

namespace orvane {

std::optional<std::int64_t> parse_namespace_id(const unsigned char *s, std::size_t n) {
    std::size_t i = 0;
    const bool negative = n > 0 && s[0] == '-';
    if (negative)
        ++i;
    if (i < n && s[i] == ':')
        return std::nullopt;
    std::uint64_t value = 0;
    for (; i < n && s[i] != ':'; ++i) {
        const unsigned digit = unsigned(s[i]) - '0';
        if (digit > 9)
            return std::nullopt; // includes the zero byte that ends the text
        value = value * 10 + digit;
    }
    if (i == n)
        return std::nullopt; // the text ended before any colon
    if (negative)
        value = 0 - value;
    // Two's complement reading of the 64 bits, spelled without implementation-
    // defined conversion.
    return value <= std::uint64_t(INT64_MAX) ? std::int64_t(value) : -std::int64_t(~value) - 1;
}

} // namespace orvane
