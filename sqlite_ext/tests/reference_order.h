// The DIRTRAVERSE order as the tests and the fuzz target expect it, written from
// the ordering rules alone and kept plain on purpose, so that a fault in the fast
// comparator shows as a disagreement instead of being repeated here.
//
// A key is the list of its levels: everything after its first byte (the leading
// '/', never examined), split at every '/'. Each level has a name and says whether
// the key goes on below it. Two keys are walked level by level, the way a
// directory listing is read: at the first level where they part, a key that ends
// there comes before one that goes on (-1 or +1); otherwise the names decide.
// Names compare byte by byte as unsigned values, the first differing pair giving
// its raw difference; a zero byte both share ends that byte comparison; then a
// proper prefix comes first (-1 or +1). A key of count 0 has the same single empty
// level as a key of count 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane_reference {

struct level {
    std::string_view name;
    bool goes_on;
};

// The levels of a key; views into the key's own bytes.
inline std::vector<level> levels_of(std::string_view key) {
    std::string_view rest = key.empty() ? key : key.substr(1);
    std::vector<level> levels;
    for (;;) {
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) {
            levels.push_back({rest, false});
            return levels;
        }
        levels.push_back({rest.substr(0, slash), true});
        rest.remove_prefix(slash + 1);
    }
}

inline int compare_names(std::string_view x, std::string_view y) {
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
        const unsigned char cx = static_cast<unsigned char>(x[i]);
        const unsigned char cy = static_cast<unsigned char>(y[i]);
        if (cx != cy)
            return int(cx) - int(cy);
        if (cx == 0)
            break;
    }
    return (x.size() > y.size()) - (x.size() < y.size());
}

// The exact value the collation gives for two keys split into levels.
inline int compare_levels(const std::vector<level> &a, const std::vector<level> &b) {
    for (std::size_t i = 0;; ++i) {
        if (a[i].goes_on != b[i].goes_on)
            return a[i].goes_on ? 1 : -1;
        if (int c = compare_names(a[i].name, b[i].name))
            return c;
        if (!a[i].goes_on)
            return 0;
    }
}

inline int reference_compare(std::string_view a, std::string_view b) {
    return compare_levels(levels_of(a), levels_of(b));
}

// Keys in the collation's order, each split once. For keys without zero bytes,
// where the order is a strict weak ordering as std::sort needs.
inline std::vector<std::string> reference_sorted(const std::vector<std::string> &keys) {
    std::vector<std::pair<std::vector<level>, const std::string *>> split;
    split.reserve(keys.size());
    for (const std::string &key : keys)
        split.emplace_back(levels_of(key), &key);
    std::sort(split.begin(), split.end(),
              [](const auto &x, const auto &y) { return compare_levels(x.first, y.first) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (const auto &entry : split)
        sorted.push_back(*entry.second);
    return sorted;
}

} // namespace orvane_reference
