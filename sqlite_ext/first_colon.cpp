// Finds the separator of a server path: the first ':' of a text that ends at its
// length or at its first zero byte, whichever comes first.
#include "path_core.h"

#include <cstring>

namespace orvane {

std::size_t find_first_colon(const unsigned char *s, std::size_t n) {
    if (n == 0)
        return no_colon;
    const void *colon = std::memchr(s, ':', n);
    const std::size_t end = colon ? std::size_t(static_cast<const unsigned char *>(colon) - s) : n;
    if (!colon || (end != 0 && std::memchr(s, 0, end)))
        return no_colon;
    return end;
}

} // namespace orvane
