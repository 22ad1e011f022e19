// Prints a tree of tree_generator.h, for the tests written in Python (the
// Windows shell runs), so they draw their trees from the one generator. The
// shape comes from the arguments; each key goes on one line in the order it
// was made, as "D " (a directory) or "F " (anything else) and its bytes in
// upper-case hex, as SQLite's hex() gives them.
// Usage: sqlite_ext_tree_keys SEED ENTRIES MAX_DEPTH DIR_SHARE DEEP_BIAS
//        (the last two per mille; names are the generator's test units)
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "hex_keys.h"
#include "tree_generator.h"

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s SEED ENTRIES MAX_DEPTH DIR_SHARE DEEP_BIAS\n", argv[0]);
        return 2;
    }
    const auto number = [&](int i) { return std::strtoull(argv[i], nullptr, 10); };
    const orvane_trees::tree made = orvane_trees::generate_tree(
        {number(1), number(2), number(3), unsigned(number(4)), unsigned(number(5))});
    const std::set<std::string> directories(made.directories.begin(), made.directories.end());
    std::string out;
    for (const std::string &key : made.keys) {
        out += directories.count(key) ? "D " : "F ";
        orvane_test::append_hex(out, key);
        out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
