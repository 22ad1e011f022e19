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
// Speed: one pass over the common prefix finds the first differing byte d or a
// zero byte. Without a zero byte before d the levels before d's are equal and
// d's own level is compared up to d, so two facts decide: whether each key has a
// '/' at d or after it (it goes on below this level) and the bytes at d. The
// start of the level is never needed. Keys of more than 32 bytes (the hot path)
// are searched 32 bytes at a time (two SSE2 blocks under one mask), each step
// with its own exit, as a memcmp does, and whether a key goes on is read from
// the position of its last '/', found in its last 32 bytes while the search
// runs. Shorter keys go a block at a time (16 bytes with SSE2, else a 64-bit
// word) and look for a '/' from d on. A zero byte before d (not found in real
// paths) takes the literal level-by-level walk from the level that holds it.
// No allocation, no copy, no library call on the fast path; every load stays
// inside the keys. `make bench` measures the fast path against the walk.
#include "path_core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// ORVANE_COMPARE_WITH_WORDS forces the 64-bit word path where SSE2 is there,
// so that a test build on this machine covers the path of builds without it.
// SSE2's 16-byte blocks are the widest the comparator reads: wider ones did
// not make SQLite's sorter faster (`make bench`).
#if defined(__SSE2__) && !defined(ORVANE_COMPARE_WITH_WORDS)
#define ORVANE_COMPARE_WITH_SSE2 1
#include <emmintrin.h>
#endif

namespace orvane {
namespace {

// Bytes are tested a block at a time. A block's mask flags each matching byte
// exactly; first_flagged gives the position of the lowest flagged byte,
// drop_below clears the flags of the block's first k bytes (0 <= k <= block)
// and flags_from keeps only those from k on (0 <= k < block), moved down.
#if defined(ORVANE_COMPARE_WITH_SSE2)
// 16 bytes per SSE2 compare; one mask bit per byte, the block's first byte in bit 0.
constexpr std::size_t block = 16;
using block_mask = unsigned;

__m128i load_block(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Flags the bytes where a and b differ or where a holds a zero byte: the
// minimum of a's byte and the byte's equality mask is zero exactly there.
block_mask stop_mask(const unsigned char *a, const unsigned char *b) {
    const __m128i va = load_block(a);
    const __m128i stops = _mm_min_epu8(va, _mm_cmpeq_epi8(va, load_block(b)));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(stops, _mm_setzero_si128())));
}

block_mask slash_mask(const unsigned char *s) {
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(load_block(s), _mm_set1_epi8('/'))));
}

std::size_t first_flagged(block_mask m) {
    return std::size_t(__builtin_ctz(m));
}

block_mask drop_below(block_mask m, std::size_t k) {
    return m & (0xFFFFu << k);
}

// The flags of the block's bytes from k on, moved down by k (0 <= k < block).
block_mask flags_from(block_mask m, std::size_t k) {
    return m >> k;
}
#else
// 8 bytes per 64-bit word, the block's first byte in the low bits; a byte is
// flagged by any set bit within it.
constexpr std::size_t block = 8;
using block_mask = std::uint64_t;
constexpr block_mask low_seven_bits = 0x7F7F7F7F7F7F7F7Fu;

block_mask load_block(const unsigned char *p) {
    block_mask w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = __builtin_bswap64(w);
#endif
    return w;
}

// The high bit of every zero byte of w, exactly (no borrow crosses bytes).
block_mask zero_flags(block_mask w) {
    return ~(((w & low_seven_bits) + low_seven_bits) | w | low_seven_bits);
}

block_mask stop_mask(const unsigned char *a, const unsigned char *b) {
    const block_mask wa = load_block(a);
    return zero_flags(wa) | (wa ^ load_block(b));
}

block_mask slash_mask(const unsigned char *s) {
    return zero_flags(load_block(s) ^ (0x0101010101010101u * '/'));
}

std::size_t first_flagged(block_mask m) {
    return std::size_t(__builtin_ctzll(m)) / 8;
}

block_mask drop_below(block_mask m, std::size_t k) {
    return k < block ? m & (~block_mask(0) << (8 * k)) : 0;
}

block_mask flags_from(block_mask m, std::size_t k) {
    return m >> (8 * k);
}
#endif

// Position of the first byte below n where a and b differ or a holds a zero
// byte, or n when there is none.
std::size_t first_stop(const unsigned char *a, const unsigned char *b, std::size_t n) {
    std::size_t i = 0;
    for (; i + block <= n; i += block)
        if (const block_mask m = stop_mask(a + i, b + i))
            return i + first_flagged(m);
    if (i == n)
        return n;
    if (n < block) {
        while (i < n && a[i] == b[i] && a[i] != 0)
            ++i;
        return i;
    }
    // The block that ends at n; its bytes before i were passed above, so none
    // of them is flagged.
    const block_mask m = stop_mask(a + n - block, b + n - block);
    return m ? n - block + first_flagged(m) : n;
}

// Whether s[from..n) holds a '/' (from <= n).
bool has_slash_in(const unsigned char *s, std::size_t from, std::size_t n) {
    if (n < block) {
        for (; from < n; ++from)
            if (s[from] == '/')
                return true;
        return false;
    }
    // One block answers unless the component runs on for more than a block:
    // the block at from, or the key's last block when fewer bytes remain.
    std::size_t start = std::min(from, n - block);
    if (drop_below(slash_mask(s + start), from - start))
        return true;
    for (start += block; start + block <= n; start += block)
        if (slash_mask(s + start))
            return true;
    // The block that ends at n; its bytes before start were searched above.
    return start < n && slash_mask(s + n - block);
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

// The level-by-level walk on two remainders: for keys with zero bytes, and
// whole keys' plain order (dirtraverse_compare_levels).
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

// Both remainders hold the same bytes up to a zero byte at position zero. The
// levels that end before it are equal, so the literal walk starts at the level
// that holds it.
[[gnu::cold, gnu::noinline]] int compare_from_zero_byte(const unsigned char *a, std::size_t la,
                                                        const unsigned char *b, std::size_t lb,
                                                        std::size_t zero) {
    std::size_t level = zero;
    while (level > 0 && a[level - 1] != '/')
        --level;
    return compare_levels(a + level, la - level, b + level, lb - level);
}

// The order of two remainders whose first difference is at d, with no zero
// byte before it. The levels before d's are equal and the byte comparison of
// d's level reaches d, so: a key that ends at that level (no '/' at d or after
// it) comes before one that goes on; when both end there or both go on, a '/'
// at d ends that key's component, a proper prefix of the other's; else the
// bytes at d decide.
int order_at(bool a_goes_on, bool b_goes_on, unsigned char ca, unsigned char cb) {
    const int by_level = int(a_goes_on) - int(b_goes_on);
    const int by_bytes = ca == '/' ? -1 : cb == '/' ? 1 : int(ca) - int(cb);
    return by_level ? by_level : by_bytes;
}

// order_at with a full search for the '/' after d, for short keys and
// components that run on past one block.
[[gnu::noinline]] int order_by_search(const unsigned char *a, std::size_t la,
                                      const unsigned char *b, std::size_t lb, std::size_t d) {
    return order_at(has_slash_in(a, d, la), has_slash_in(b, d, lb), a[d], b[d]);
}

// Any two keys, the first stop found a block at a time; the level is decided by
// one block per key at d. The path of keys shorter than a window, and of builds
// without SSE2.
[[gnu::noinline]] int compare_by_blocks(const unsigned char *a, std::size_t na,
                                        const unsigned char *b, std::size_t nb) {
    const unsigned char *ra = na ? a + 1 : a;
    const unsigned char *rb = nb ? b + 1 : b;
    const std::size_t la = na ? na - 1 : 0, lb = nb ? nb - 1 : 0;
    const std::size_t common = std::min(la, lb);

    const std::size_t d = first_stop(ra, rb, common);
    if (d == common) // one remainder is a prefix of the other, no zero byte in it
        return compare_lengths(la, lb);
    if (ra[d] == rb[d])
        return compare_from_zero_byte(ra, la, rb, lb, d);
    if (la < block || lb < block)
        return order_by_search(ra, la, rb, lb, d);
    // One block per key, at d or the key's last block when fewer bytes remain,
    // tells whether it goes on, unless the component runs on past the block.
    // Kept branch-free: these outcomes follow no pattern a predictor could learn.
    const std::size_t sa = std::min(d, la - block), sb = std::min(d, lb - block);
    const block_mask ma = flags_from(slash_mask(ra + sa), d - sa);
    const block_mask mb = flags_from(slash_mask(rb + sb), d - sb);
    if (((ma == 0) & (la - d > block)) | ((mb == 0) & (lb - d > block)))
        return order_by_search(ra, la, rb, lb, d);
    return order_at(ma != 0, mb != 0, ra[d], rb[d]);
}

#if defined(ORVANE_COMPARE_WITH_SSE2)
// Keys of more than a window: the first stop is searched a window of 32 bytes
// at a time, two SSE2 blocks under one 32-bit mask, each window with its own
// exit, as a memcmp does. Whether a key goes on below the level of d is read
// from where its last '/' stands, found in the key's last window: those loads
// do not wait for d, so the processor makes them while it searches, and once d
// is known one comparison per key remains. Keys whose last component fills the
// whole window (no '/' in it) take the block-wise path instead.
constexpr std::size_t window = 2 * block;
using window_mask = std::uint32_t;
static_assert(window == 32, "a window's mask holds one bit per byte");

window_mask stop_window(const unsigned char *a, const unsigned char *b) {
    return stop_mask(a, b) | stop_mask(a + block, b + block) << block;
}

// The '/' flags of the window that ends at n (bit j for byte n - window + j).
window_mask last_window_slashes(const unsigned char *s, std::size_t n) {
    return slash_mask(s + n - window) | slash_mask(s + n - block) << block;
}

// The order of two remainders of at least a window each whose first stop is at
// d, given the '/' flags of each one's last window, neither of them empty. A key
// goes on below d's level when its last '/' stands at d or after it: at
// n - clz(flags) - 1.
inline int order_at_stop(const unsigned char *ra, std::size_t la, const unsigned char *rb,
                         std::size_t lb, std::size_t d, window_mask tail_a, window_mask tail_b) {
    if (ra[d] == rb[d])
        return compare_from_zero_byte(ra, la, rb, lb, d);
    return order_at(la - std::size_t(__builtin_clz(tail_a)) > d,
                    lb - std::size_t(__builtin_clz(tail_b)) > d, ra[d], rb[d]);
}

// Two keys: those of up to a window go the block-wise way, as does a key whose
// last window holds no '/' (its last component fills it). Else the remainders'
// windows in turn, the last one being the window that ends at the common length:
// moved back, it flags none of the bytes already passed. Inlined whole into
// dirtraverse_compare.
[[gnu::always_inline]] inline int compare_by_windows(const unsigned char *a, std::size_t na,
                                                     const unsigned char *b, std::size_t nb) {
    if (na <= window || nb <= window)
        return compare_by_blocks(a, na, b, nb);
    const unsigned char *ra = a + 1, *rb = b + 1;
    const std::size_t la = na - 1, lb = nb - 1;
    const window_mask tail_a = last_window_slashes(ra, la), tail_b = last_window_slashes(rb, lb);
    if ((tail_a == 0) | (tail_b == 0))
        return compare_by_blocks(a, na, b, nb);
    const std::size_t common = std::min(la, lb);
    if (const window_mask m = stop_window(ra, rb))
        return order_at_stop(ra, la, rb, lb, std::size_t(__builtin_ctz(m)), tail_a, tail_b);
    for (std::size_t i = window; i + window < common; i += window)
        if (const window_mask m = stop_window(ra + i, rb + i))
            return order_at_stop(ra, la, rb, lb, i + std::size_t(__builtin_ctz(m)), tail_a, tail_b);
    const std::size_t last = common - window;
    if (const window_mask m = stop_window(ra + last, rb + last))
        return order_at_stop(ra, la, rb, lb, last + std::size_t(__builtin_ctz(m)), tail_a, tail_b);
    return compare_lengths(la, lb);
}

#endif

} // namespace

int dirtraverse_compare_levels(const unsigned char *a, std::size_t na, const unsigned char *b,
                               std::size_t nb) {
    return compare_levels(na ? a + 1 : a, na ? na - 1 : 0, nb ? b + 1 : b, nb ? nb - 1 : 0);
}

int dirtraverse_compare(const unsigned char *a, std::size_t na, const unsigned char *b,
                        std::size_t nb) {
#if defined(ORVANE_COMPARE_WITH_SSE2)
    return compare_by_windows(a, na, b, nb);
#else
    return compare_by_blocks(a, na, b, nb);
#endif
}

} // namespace orvane
