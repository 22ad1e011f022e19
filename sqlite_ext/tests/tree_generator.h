// Generated trees of path keys: the one generator behind the tree queries, the
// on-disk indexes, the benchmark and (through the sqlite_ext_tree_keys program)
// the Windows shell runs written in Python.
//
// A tree grows one entry at a time. Each new entry goes into the directory made
// last (deep_bias per mille of the time, which makes long chains) or into a
// directory picked at random, root included; its name is min_units to max_units
// units drawn from the shape's units; below max_depth it becomes a directory
// itself dir_share per mille of the time. Keys are distinct, and every
// directory is a key. The same shape gives the same keys on every run and
// machine (std::mt19937_64's output is fixed by the standard).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace orvane_trees {

// The bytes that matter to the order, as name units: '-', '.', '+', ' ' and
// 0x01 below '/', letters, digits and '~' above it, 0x7F, bytes above 0x7F and a
// two-byte UTF-8 letter; with zero units a name is empty, and short names begin
// other names.
inline const std::vector<std::string> test_units = {
    "a", "b", "A", "0", "-", ".", "+", "~", " ", "\x01", "\x7F", "\x80", "\xFF", "\xC3\xA9"};

struct tree_shape {
    std::uint64_t seed;
    std::size_t entries;
    std::size_t max_depth;
    unsigned dir_share, deep_bias; // per mille
    std::vector<std::string> units = test_units;
    std::size_t min_units = 0, max_units = 3;
};

struct tree {
    std::vector<std::string> keys;        // in the order they were made
    std::vector<std::string> directories; // the keys that are directories, in that order
};

inline tree generate_tree(const tree_shape &shape) {
    std::mt19937_64 random(shape.seed);
    const auto below = [&random](std::size_t n) { return std::size_t(random() % n); };
    struct directory {
        std::string path;
        std::size_t depth;
    };
    std::vector<directory> directories{{"", 0}};
    std::set<std::string> seen;
    tree made;
    while (made.keys.size() < shape.entries) {
        const directory parent = below(1000) < shape.deep_bias
                                     ? directories.back()
                                     : directories[below(directories.size())];
        std::string key = parent.path + "/";
        for (std::size_t n = shape.min_units + below(shape.max_units - shape.min_units + 1); n > 0;
             --n)
            key += shape.units[below(shape.units.size())];
        if (!seen.insert(key).second)
            continue;
        if (parent.depth + 1 < shape.max_depth && below(1000) < shape.dir_share) {
            directories.push_back({key, parent.depth + 1});
            made.directories.push_back(key);
        }
        made.keys.push_back(std::move(key));
    }
    return made;
}

} // namespace orvane_trees
