// Fuzz target of the DIRTRAVERSE comparator. Three keys per input, each in a
// block of exactly its size. Besides crashes and reads past a key, it checks
// the properties an index relies on: identical keys compare 0, swapping the keys
// flips the sign, the order is transitive, and every result equals the exact
// value of the tests' reference order (sqlite_ext/tests/reference_order.h).
#include "fuzz_input.h"
#include "path_core.h"
#include "reference_order.h"

namespace {

using orvane_fuzz::exact_bytes;

int compare(const exact_bytes &a, const exact_bytes &b) {
    return orvane::dirtraverse_compare(a.data(), a.size, b.data(), b.size);
}

int sign(int x) {
    return (x > 0) - (x < 0);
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
    if (ab != orvane_reference::reference_compare(a.view(), b.view()) ||
        ba != orvane_reference::reference_compare(b.view(), a.view()))
        orvane_fuzz::fail("result equals the reference order's", keys);
    const int bc = compare(b, c), ac = compare(a, c);
    if ((ab <= 0 && bc <= 0 && ac > 0) || (ab >= 0 && bc >= 0 && ac < 0))
        orvane_fuzz::fail("order is transitive", keys);
    return 0;
}
