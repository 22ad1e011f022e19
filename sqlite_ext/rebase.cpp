// Arithmetic of rebase_server_path: the capped length scan, the layout of the
// result and writing it into a caller-given buffer. The cut is by the old
// prefix's length alone; one trailing '/' of the new prefix is dropped and one
// '/' after the cut is skipped, and the result always holds the joining '/'.
#include "path_core.h"

#include <algorithm>
#include <cstring>

namespace orvane {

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
