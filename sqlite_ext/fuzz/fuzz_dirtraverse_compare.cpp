// Fuzz target of the DIRTRAVERSE comparator. Three keys per input, each in a
// block of exactly its size. Besides crashes and reads past a key, it checks
// the properties an index relies on: identical keys compare 0, swapping the keys
// flips the sign, the order is transitive, and every result equals that of a
// small model written here from the collation's rules (split each key into its
// components first, then compare level by level).
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "path_core.h"

namespace {

using orvane_fuzz::exact_bytes;

int compare(const exact_bytes &a, const exact_bytes &b) {
    return orvane::dirtraverse_compare(a.data(), a.size, b.data(), b.size);
}

int sign(int x) {
    return (x > 0) - (x < 0);
}

// The components of a key: everything after its first byte (which is never
// examined), split at every '/'. A key of count 0 or 1 has one empty component.
std::vector<std::string_view> components(const exact_bytes &key) {
    std::string_view rest = key.size ? key.view().substr(1) : std::string_view();
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t slash = rest.find('/');
        parts.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos)
            return parts;
        rest.remove_prefix(slash + 1);
    }
}

// Two components: the first differing byte decides (unsigned difference), a zero
// byte both share ends the byte comparison, and then the shorter comes first.
int compare_components(std::string_view x, std::string_view y) {
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const unsigned char cx = x[i], cy = y[i];
        if (cx != cy)
            return int(cx) - int(cy);
        if (cx == 0)
            break;
    }
    return (x.size() > y.size()) - (x.size() < y.size());
}

// At the first level where the keys part, a key whose last component this is
// comes before a key that goes on; otherwise the components decide.
int model_compare(const exact_bytes &a, const exact_bytes &b) {
    const std::vector<std::string_view> pa = components(a), pb = components(b);
    for (std::size_t level = 0;; ++level) {
        const bool a_ends = level + 1 == pa.size(), b_ends = level + 1 == pb.size();
        if (a_ends != b_ends)
            return a_ends ? -1 : 1;
        if (int c = compare_components(pa[level], pb[level]))
            return c;
        if (a_ends)
            return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto keys = orvane_fuzz::split_input<3>(data, size);
    const exact_bytes &a = keys[0], &b = keys[1], &c = keys[2];
    const exact_bytes a_again = orvane_fuzz::exact_copy(a.view());

    if (compare(a, a) != 0 || compare(a, a_again) != 0)
        orvane_fuzz::fail("identical keys compare 0", keys);
    const int ab = compare(a, b), ba = compare(b, a);
    if (sign(ab) != -sign(ba))
        orvane_fuzz::fail("swapping the keys flips the sign", keys);
    if (ab != model_compare(a, b) || ba != model_compare(b, a))
        orvane_fuzz::fail("result equals the model's", keys);
    const int bc = compare(b, c), ac = compare(a, c);
    if ((ab <= 0 && bc <= 0 && ac > 0) || (ab >= 0 && bc >= 0 && ac < 0))
        orvane_fuzz::fail("order is transitive", keys);
    return 0;
}
