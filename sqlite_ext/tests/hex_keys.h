// Keys as lines of hex digits, the form in which the tests written in Python
// exchange keys with the helper programs (reference_sort.cpp, tree_keys.cpp):
// no byte of a key can then be taken for a line end or a code page's character.
// Written upper-case, as SQLite's hex() gives them; read in either case.
#pragma once

#include <string>

namespace orvane_test {

inline void append_hex(std::string &out, const std::string &key) {
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned char c : key) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
}

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The key that line spells, into key; false when the line is not hex digits
// in pairs or spells a zero byte.
inline bool read_hex(const std::string &line, std::string &key) {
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

} // namespace orvane_test
