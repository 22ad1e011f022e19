// Pure cores of the SQLite path extension: the DIRTRAVERSE comparator, the
// server-path parsers and the rebasing arithmetic. They work on (pointer, length)
// byte spans, include no SQLite header and allocate nothing, so unit tests and
// fuzz targets call them directly. orvane_sqlite_ext.cpp hands them SQLite's
// values; its header comment is the SQL contract they serve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace orvane {

// Orders two path keys for the DIRTRAVERSE collation. The result is the raw
// difference of the first two differing bytes (as unsigned 8-bit values) or
// exactly -1, 0 or +1; see dirtraverse_compare.cpp for the rules, including the
// place of an empty (count 0) key. Reads only a[0..na) and b[0..nb).
int dirtraverse_compare(const unsigned char *a, std::size_t na, const unsigned char *b,
                        std::size_t nb);

// The same values by the plain level-by-level walk: each level's '/' found with
// memchr, then its bytes compared. dirtraverse_compare takes it from a zero byte
// on; the benchmark measures the fast path against it.
int dirtraverse_compare_levels(const unsigned char *a, std::size_t na, const unsigned char *b,
                               std::size_t nb);

// Namespace id of a server path: optional '-', decimal digits, then the first ':'.
// The text ends at n or at its first zero byte, whichever comes first. Returns
// nothing when the text is not of that form; the value wraps modulo 2^64.
std::optional<std::int64_t> parse_namespace_id(const unsigned char *s, std::size_t n);

// Position of the first ':' of a text that ends at n or at its first zero byte,
// or no_colon when there is none.
inline constexpr std::size_t no_colon = SIZE_MAX;
std::size_t find_first_colon(const unsigned char *s, std::size_t n);

// Texts of this many bytes or more are refused by rebase_server_path ("overflow").
inline constexpr std::size_t rebase_length_cap = 0x1FFFFFFF;

// Length of a zero-terminated text measured by a scan that stops at its zero byte
// or after rebase_length_cap bytes; a result equal to rebase_length_cap means the
// text is too long. Never reads past the zero byte.
std::size_t capped_text_length(const unsigned char *s);

// Where rebase_server_path's result comes from: the first prefix_len bytes of the
// new prefix, one '/', then tail_len bytes of the path starting at tail_start.
struct rebase_layout {
    std::size_t prefix_len;
    std::size_t tail_start;
    std::size_t tail_len;
    // Bytes of the result including its terminating zero byte.
    std::size_t buffer_size() const { return prefix_len + 1 + tail_len + 1; }
};

// Plans the rebasing of path p (lp bytes) from an old prefix of old_len bytes to
// the new prefix w (lw bytes); only the old prefix's length is needed. Reads
// p[old_len] (when old_len < lp) and w[lw - 1] (when lw > 0), nothing else.
rebase_layout plan_rebase(const unsigned char *p, std::size_t lp, std::size_t old_len,
                          const unsigned char *w, std::size_t lw);

// Writes the planned result and its zero byte into out (layout.buffer_size() bytes).
void write_rebase(const rebase_layout &layout, const unsigned char *p, const unsigned char *w,
                  char *out);

} // namespace orvane
