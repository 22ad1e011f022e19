// The DIRTRAVERSE comparator: orders slash-separated path keys so that every
// directory's own entries come before the contents of its subdirectories.
//
// Rules (the order is persistent: indexes on disk were built with it):
// - The first byte of each key is taken as its leading '/' and never examined.
// - The remainder is walked level by level. At the first level where the keys
//   part, a key that ends there (no further '/') sorts before one that goes on;
//   otherwise the components are byte-compared and a proper prefix comes first.
// - The byte comparison stops at the first differing byte, giving the raw
//   difference of the two bytes as unsigned 8-bit values (e.g. -32 for 'A'
//   against 'a'), or at a zero byte shared by both keys, where the components
//   then count as equal up to their lengths. The search for '/' does not stop at
//   zero bytes. Every other outcome is exactly -1, 0 or +1.
// - A key of count 0 has no leading byte; it is treated like a key of count 1,
//   i.e. as an empty remainder, and no byte of it is read. So it compares 0 with
//   "/" (and with any other count-1 key) and sorts before every key with a
//   non-empty remainder.
//
// Speed: one pass over the common prefix, a word at a time, finds the first
// differing byte and notes any zero byte before it; a word-wise search after it
// tells whether each key goes on below the level where they part. Without zero
// bytes that decides the order: the levels before are equal, and the level's
// start is not needed. With a zero byte before the difference, a short walk back
// finds the last '/' before it, and a zero byte in that level takes the literal
// level-by-level walk from there. No allocation, no copy, no library call on the
// fast path.
#include "path_core.h"

#include <algorithm>
#include <cstring>

namespace orvane {
namespace {

using word = std::uint64_t;
constexpr word low_bits = 0x0101010101010101u;
constexpr word high_bits = 0x8080808080808080u;
constexpr word slash_bytes = low_bits * '/';
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool little_endian = true;
#else
constexpr bool little_endian = false;
#endif

word load_word(const unsigned char *p) {
    word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Exact test for "some byte of w is zero".
bool has_zero_byte(word w) {
    return ((w - low_bits) & ~w & high_bits) != 0;
}

// Whether s[from..n) holds a '/': a word at a time, the last partial word read
// as the word that ends at n with the bytes before `from` masked off.
bool has_slash_in(const unsigned char *s, std::size_t from, std::size_t n) {
    std::size_t i = from;
    for (; i + sizeof(word) <= n; i += sizeof(word))
        if (has_zero_byte(load_word(s + i) ^ slash_bytes))
            return true;
    if (i == n)
        return false;
    if (little_endian && n >= sizeof(word)) {
        const std::size_t skipped = sizeof(word) - (n - i); // bytes already searched
        const word not_slash =
            (load_word(s + n - sizeof(word)) ^ slash_bytes) | ((word(1) << (8 * skipped)) - 1);
        return has_zero_byte(not_slash);
    }
    for (; i < n; ++i)
        if (s[i] == '/')
            return true;
    return false;
}

// Position of the first '/' among n bytes, or n when there is none.
std::size_t find_slash(const unsigned char *s, std::size_t n) {
    if (n == 0)
        return 0;
    const void *hit = std::memchr(s, '/', n);
    return hit ? static_cast<std::size_t>(static_cast<const unsigned char *>(hit) - s) : n;
}

// Byte comparison that stops at the first difference or at a shared zero byte.
int compare_bytes(const unsigned char *a, const unsigned char *b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return int(a[i]) - int(b[i]);
        if (a[i] == 0)
            return 0;
    }
    return 0;
}

int compare_lengths(std::size_t x, std::size_t y) {
    return x < y ? -1 : x > y ? 1 : 0;
}

// The level-by-level walk on two remainders, for keys with zero bytes.
int compare_levels(const unsigned char *a, std::size_t la, const unsigned char *b, std::size_t lb) {
    for (;;) {
        const std::size_t ia = find_slash(a, la), ib = find_slash(b, lb);
        const bool a_goes_on = ia < la, b_goes_on = ib < lb;
        if (!a_goes_on) {
            if (b_goes_on)
                return -1;
            if (int c = compare_bytes(a, b, std::min(la, lb)))
                return c;
            return compare_lengths(la, lb);
        }
        if (!b_goes_on)
            return 1;
        if (int c = compare_bytes(a, b, std::min(ia, ib)))
            return c;
        if (ia != ib)
            return compare_lengths(ia, ib);
        a += ia + 1, la -= ia + 1;
        b += ib + 1, lb -= ib + 1;
    }
}

} // namespace

int dirtraverse_compare(const unsigned char *a, std::size_t na, const unsigned char *b,
                        std::size_t nb) {
    const unsigned char *ra = na ? a + 1 : a;
    const unsigned char *rb = nb ? b + 1 : b;
    const std::size_t la = na ? na - 1 : 0, lb = nb ? nb - 1 : 0;
    const std::size_t common = std::min(la, lb);

    // First differing byte d (d == common when one remainder is a prefix of
    // the other), noting whether a zero byte occurs before it.
    std::size_t d = 0;
    bool zero_before_d = false;
    for (; d + sizeof(word) <= common; d += sizeof(word)) {
        const word wa = load_word(ra + d), diff = wa ^ load_word(rb + d);
        if (diff != 0 && little_endian) {
            const unsigned equal_bytes = unsigned(__builtin_ctzll(diff)) / 8;
            // Bytes from the first difference on are masked to 0xFF.
            zero_before_d |= has_zero_byte(wa | (~word(0) << (8 * equal_bytes)));
            d += equal_bytes;
            goto found;
        }
        if (diff != 0)
            break;
        zero_before_d |= has_zero_byte(wa);
    }
    for (; d < common && ra[d] == rb[d]; ++d)
        zero_before_d |= ra[d] == 0;
found:

    if (zero_before_d) {
        // The level where the keys part starts just after the last '/' before
        // d. A zero byte within it ends the byte comparison early: take the
        // literal walk from there. (Zero bytes in earlier, equal levels do not
        // change their outcome.)
        std::size_t level = d;
        while (level > 0 && ra[level - 1] != '/')
            --level;
        if (std::memchr(ra + level, 0, d - level))
            return compare_levels(ra + level, la - level, rb + level, lb - level);
    }

    if (d == common)
        return compare_lengths(la, lb);
    // ra[d] != rb[d]: whichever key ends its component here, or ends its
    // whole key at this level, decides before the bytes do.
    if (ra[d] == '/')
        return has_slash_in(rb, d + 1, lb) ? -1 : 1;
    if (rb[d] == '/')
        return has_slash_in(ra, d + 1, la) ? 1 : -1;
    const bool a_goes_on = has_slash_in(ra, d + 1, la);
    if (a_goes_on != has_slash_in(rb, d + 1, lb))
        return a_goes_on ? 1 : -1;
    return int(ra[d]) - int(rb[d]);
}

} // namespace orvane
