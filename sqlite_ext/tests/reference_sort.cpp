// Sorts keys in the DIRTRAVERSE order of reference_order.h, for the tests and
// the benchmark written in Python (the Windows shell runs, the benchmark's order
// check), so they compare against the one model instead of a copy of the rules.
// Reads one key a line as hex digits on standard input and writes the keys in
// order the same way, upper-case, as SQLite's hex() does. Keys holding a zero
// byte are refused: the order is then not one std::sort may use.
#include "reference_order.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool from_hex(const std::string &line, std::string &key) {
    if (line.size() % 2)
        return false;
    key.clear();
    for (std::size_t i = 0; i < line.size(); i += 2) {
        const int high = hex_digit(line[i]), low = hex_digit(line[i + 1]);
        if (high < 0 || low < 0 || (high | low) == 0)
            return false;
        key.push_back(char(high * 16 + low));
    }
    return true;
}

} // namespace

int main() {
    std::vector<std::string> keys;
    std::string line, key;
    for (std::size_t number = 1; std::getline(std::cin, line); ++number) {
        if (!from_hex(line, key)) {
            std::fprintf(stderr, "reference_sort: line %zu: not a key in hex without zero bytes\n",
                         number);
            return 2;
        }
        keys.push_back(key);
    }
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const std::string &sorted : orvane_reference::reference_sorted(keys)) {
        for (unsigned char c : sorted) {
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
        out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
