// Sorts keys in the DIRTRAVERSE order of reference_order.h, for the tests and
// the benchmark written in Python (the Windows shell runs, the benchmark's order
// check), so they compare against the one model instead of a copy of the rules.
// Reads one key a line as hex digits on standard input and writes the keys in
// order the same way, upper-case, as SQLite's hex() does. Keys holding a zero
// byte are refused: the order is then not one std::sort may use.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "hex_keys.h"
#include "reference_order.h"

int main() {
    std::vector<std::string> keys;
    std::string line, key;
    for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
        if (!orvane_test::read_hex(line, key)) {
            std::fprintf(stderr, "reference_sort: line %zu: not a key in hex without zero bytes\n",
                         number);
            return 2;
        }
        keys.push_back(key);
    }
    std::string out;
    for (const std::string &sorted : orvane_reference::reference_sorted(keys)) {
        orvane_test::append_hex(out, sorted);
        out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
