// Server-path cores: the namespace id and the first colon of a server path
// ("<id>:<path>"), and the arithmetic of rebase_server_path. Pure byte work on
// (pointer, length) spans, with no SQLite header; orvane_sqlite_ext.cpp hands
// them SQLite's texts.
#include "path_core.h"

#include <algorithm>
#include <cstring>

namespace orvane {

// ---- namespace id and separator ----------------------------------------------

// An optional '-', then decimal digits up to the first ':'. Anything else before
// the colon, no digit, or no colon at all gives no id. The value is accumulated
// unsigned, so it wraps modulo 2^64 without signed overflow (2^64+1 reads as 1,
// 2^63 and -2^63 both read as the smallest 64-bit integer).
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

std::size_t find_first_colon(const unsigned char *s, std::size_t n) {
    if (n == 0)
        return no_colon;
    const void *colon = std::memchr(s, ':', n);
    const std::size_t end = colon ? std::size_t(static_cast<const unsigned char *>(colon) - s) : n;
    if (!colon || (end != 0 && std::memchr(s, 0, end)))
        return no_colon;
    return end;
}

// ---- rebasing ----------------------------------------------------------------

std::size_t capped_text_length(const unsigned char *s) {
    // memchr reads sequentially and stops at the first match, so a short text
    // is never read past its zero byte.
    const void *end = std::memchr(s, 0, rebase_length_cap);
    return end ? std::size_t(static_cast<const unsigned char *>(end) - s) : rebase_length_cap;
}

rebase_layout plan_rebase(const unsigned char *p, std::size_t lp, std::size_t old_len,
                          const unsigned char *w, std::size_t lw) {
    std::size_t cut = std::min(old_len, lp);
    if (lw > 0 && w[lw - 1] == '/')
        --lw;
    std::size_t rest = lp - cut;
    if (rest > 0 && p[cut] == '/')
        ++cut, --rest;
    return {lw, cut, rest};
}

void write_rebase(const rebase_layout &layout, const unsigned char *p, const unsigned char *w,
                  char *out) {
    if (layout.prefix_len)
        std::memcpy(out, w, layout.prefix_len);
    out += layout.prefix_len;
    *out++ = '/';
    if (layout.tail_len)
        std::memcpy(out, p + layout.tail_start, layout.tail_len);
    out[layout.tail_len] = '\0';
}

} // namespace orvane
