// Unit tests of the pure cores, every input in a heap block of exactly its size
// with no terminating zero byte, so that a read one byte too far shows under the
// sanitizers (SQLite hands the SQL functions zero-terminated texts, which hide
// it). The DIRTRAVERSE comparator, built once for each of its paths: exact
// values, and random keys against the reference order of reference_order.h.
// The server-path cores (namespace id, first colon, the rebase plan and write):
// their table of cases, edge rows included; sql_cases.txt holds the same
// behaviour through SQL.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "path_core.h"
#include "reference_order.h"

namespace {

using orvane::dirtraverse_compare;
using orvane_reference::reference_compare;

// A key copied into a heap block of exactly its size, with no terminating zero.
// ASan lets a block of size 0 be read (it holds a byte), so an empty key is a
// one-byte block whose byte is poisoned by hand: a read of it or before it is
// reported.
struct exact_key {
    std::unique_ptr<unsigned char[]> block;
    size_t size;
    explicit exact_key(const std::string &s)
        : block(new unsigned char[std::max<size_t>(s.size(), 1)]), size(s.size()) {
        if (size)
            std::memcpy(block.get(), s.data(), size);
        else
            ASAN_POISON_MEMORY_REGION(block.get(), 1);
    }
    ~exact_key() {
        if (!size)
            ASAN_UNPOISON_MEMORY_REGION(block.get(), 1);
    }
    const unsigned char *bytes() const { return block.get(); }
};

int compare(const std::string &a, const std::string &b) {
    exact_key ka(a), kb(b);
    return dirtraverse_compare(ka.bytes(), ka.size, kb.bytes(), kb.size);
}

// The plain level-by-level walk, which the benchmark measures the fast path
// against: it must give the same values.
int compare_levels(const std::string &a, const std::string &b) {
    exact_key ka(a), kb(b);
    return orvane::dirtraverse_compare_levels(ka.bytes(), ka.size, kb.bytes(), kb.size);
}

using namespace std::string_literals;

struct compare_case {
    std::string a, b;
    int expected;
};

TEST(Dirtraverse, ExactValues) {
    const compare_case cases[] = {
        {"/a/b", "/a/b", 0},
        {"xa/b", "/a/b", 0}, // the first byte is never examined
        {"/", "x", 0},
        {"", "", 0},
        {"", "/", 0}, // count 0 sorts like an empty remainder
        {"", "/a", -1},
        {"/a", "", 1},
        {"/", "/a", -1},
        {"/a", "/a/", -1},
        {"/a/", "/a/b", -1},
        {"/a-b", "/a/b", -1},
        {"/a.b", "/a/b", -1},
        {"/a/b", "/a-b", 1},
        {"/ab/x", "/abc/y", -1},
        {"/abc/y", "/ab/x", 1},
        {"/A", "/a", -32},
        {"/a", "/c", -2},
        {"/\xC3\xA9", "/e", 94},
        {"/e", "/\xC3\xA9", -94},
        {"/a/b", "/a//b", -1},
        {"/a\0b"s, "/a\0c"s, 0},
        {"/a\0/b"s, "/a\0/c"s, -1},
        {"/a\0x/b"s, "/a\0y/b"s, 0},
        {"/a\0x"s, "/a\0yz"s, -1},
        {"/a\0y"s, "/a\0b/c"s, -1},
        {"/a/b", "/b", 1},
        {"/x/abcdefghij/k", "/x/abcdefghij/l", -1},
        {"/x/abcdefghijklmnopq/k", "/x/abcdefghijklmnopq/k/m", -1},
        {"/x/abcdefghijklmnopqrs", "/x/abcdefghijklmnopq/r", -1},
        {"/x/abcdefghijklmnopq/rs", "/x/abcdefghijklmnopqrs", 1},
    };
    for (const compare_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " vs " + testing::PrintToString(c.b));
        EXPECT_EQ(compare(c.a, c.b), c.expected);
        EXPECT_EQ(compare(c.b, c.a), -c.expected);
        EXPECT_EQ(compare_levels(c.a, c.b), c.expected);
        EXPECT_EQ(reference_compare(c.a, c.b), c.expected);
    }
}

TEST(Dirtraverse, ExampleOrder) {
    const std::vector<std::string> keys = {"/a/x/1", "/b/z", "/a/y", "/c", "/a", "/a/x", "/b"};
    const std::vector<std::string> listing = {"/a", "/b", "/c", "/a/x", "/a/y", "/a/x/1", "/b/z"};
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string &a, const std::string &b) { return compare(a, b) < 0; });
    EXPECT_EQ(sorted, listing);
    EXPECT_EQ(orvane_reference::reference_sorted(keys), listing);
}

// Random keys over a small alphabet with many shared prefixes: the fast
// comparator must return exactly the reference's value, in both orders. Short
// keys hit every special byte often; long path-like keys (rare '/' and zero
// bytes) take the window-wise searches over long stretches and key ends; long
// keys with very rare '/' have last components that fill whole windows. 50,000
// rounds find, in a fraction of a second, each of the off-by-one faults that
// were tried in the comparator's block, window and word paths (the slowest by
// round 10,000); fuzz_dirtraverse_compare covers the property at length.
TEST(Dirtraverse, MatchesReferenceOnRandomKeys) {
    static const char alphabet[] = {'/', '\0', 'a', 'b', 'A', '-', '.', '\xC3', '\xA9'};
    struct family {
        unsigned slash_in_400; // 0: every byte from the whole alphabet
        size_t max_length, max_suffix;
    };
    static const family families[] = {{0, 22, 12}, {49, 140, 40}, {5, 200, 70}};
    std::mt19937_64 rng(20261214);
    const family *f = families;
    auto random_byte = [&]() -> char {
        if (!f->slash_in_400)
            return alphabet[rng() % sizeof alphabet];
        const auto roll = rng() % 400;
        return roll == 0                 ? '\0'
               : roll <= f->slash_in_400 ? '/'
                                         : alphabet[2 + roll % (sizeof alphabet - 2)];
    };
    auto random_text = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += random_byte();
        return s;
    };
    for (int round = 0; round < 50000; ++round) {
        f = &families[round % 3];
        const std::string a = random_text(rng() % f->max_length);
        std::string b;
        switch (rng() % 4) {
        case 0:
            b = random_text(rng() % f->max_length);
            break;
        case 1:
            b = a;
            break;
        default:
            b = a.substr(0, rng() % (a.size() + 1)) + random_text(rng() % f->max_suffix);
            break;
        }
        const int expected = reference_compare(a, b);
        const int got = compare(a, b);
        ASSERT_EQ(got, expected) << testing::PrintToString(a) << " vs "
                                 << testing::PrintToString(b);
        ASSERT_EQ(compare(b, a), -expected);
        ASSERT_EQ(compare_levels(a, b), expected);
    }
}

// ---- server-path cores ---------------------------------------------------------

// Runs a core on each case's text in an exact block: its answer must be the
// case's expected one.
template <typename Cases, typename Core>
void expect_on_exact_blocks(const Cases &cases, Core core) {
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        exact_key k(c.text);
        EXPECT_EQ(core(k.bytes(), k.size), c.expected);
    }
}

TEST(NamespaceId, Cases) {
    struct ns_case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    const ns_case cases[] = {
        {"123:/a", 123},
        {"-5:/a", -5},
        {"007:", 7},
        {"12:34:/x", 12},
        {"0:", 0},
        {"-0:", 0},
        {"1:", 1},
        {"9223372036854775807:", INT64_MAX},
        {"-9223372036854775807:", -INT64_MAX},
        {"9223372036854775808:", INT64_MIN},
        {"-9223372036854775808:", INT64_MIN},
        {"18446744073709551615:", -1},
        {"-18446744073709551615:", 1},
        {"18446744073709551616:", 0},
        {"18446744073709551617:/a", 1},
        {"", std::nullopt},
        {"-", std::nullopt},
        {":", std::nullopt},
        {":/a", std::nullopt},
        {"-:/a", std::nullopt},
        {"--1:/a", std::nullopt},
        {"0", std::nullopt},
        {"-0", std::nullopt},
        {"123", std::nullopt},
        {"12a:/x", std::nullopt},
        {"1/:", std::nullopt}, // '/' is the byte below '0'
        {"1;:", std::nullopt}, // ';' is the byte after ':'
        {"+5:/a", std::nullopt},
        {" 5:/a", std::nullopt},
        {"12\0:/a"s, std::nullopt}, // a zero byte ends the text before the colon
        {"-\0:"s, std::nullopt},
        {"\0:"s, std::nullopt},
    };
    expect_on_exact_blocks(cases, orvane::parse_namespace_id);
}

TEST(FirstColon, Cases) {
    struct colon_case {
        std::string text;
        size_t expected;
    };
    const colon_case cases[] = {
        {"123:/a/b", 3},
        {"a:b:c", 1},
        {":", 0},
        {"::", 0},
        {"abc:", 3},
        {"", orvane::no_colon},
        {"-", orvane::no_colon},
        {"/a/b", orvane::no_colon},
        {"a\0:b"s, orvane::no_colon},
        {"\0:"s, orvane::no_colon},
        {"abc\0:"s, orvane::no_colon},
        {"a:\0b"s, 1},
        {"abcdefghijklmnopqrstuvwxyz0123456789:", 36},
    };
    expect_on_exact_blocks(cases, orvane::find_first_colon);
}

// The capped scan on zero-terminated texts in blocks that end with their zero
// byte: it stops there (or at an earlier zero byte) and reads nothing after it.
TEST(CappedLength, StopsAtTheZeroByte) {
    const struct {
        std::string text;
        size_t expected;
    } cases[] = {{""s, 0}, {"/"s, 1}, {"/a/b"s, 4}, {"a\0bc"s, 1}, {"\0abc"s, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        exact_key k(c.text + '\0');
        EXPECT_EQ(orvane::capped_text_length(k.bytes()), c.expected);
    }
}

// The plan on the path and new prefix in exactly-sized blocks (the old prefix
// counts by its length alone), the result written into a block of exactly the
// planned size.
std::string rebase(const std::string &p, const std::string &o, const std::string &w) {
    exact_key kp(p), kw(w);
    const orvane::rebase_layout layout =
        orvane::plan_rebase(kp.bytes(), kp.size, o.size(), kw.bytes(), kw.size);
    std::unique_ptr<char[]> out(new char[layout.buffer_size()]);
    orvane::write_rebase(layout, kp.bytes(), kw.bytes(), out.get());
    EXPECT_EQ(out[layout.buffer_size() - 1], '\0');
    return std::string(out.get(), layout.buffer_size() - 1);
}

TEST(Rebase, Cases) {
    struct rebase_case {
        std::string path, old_prefix, new_prefix, expected;
    };
    const rebase_case cases[] = {
        {"/a/b/c", "/a", "/x/y", "/x/y/b/c"},
        {"/a/b/c", "/a/", "/x", "/x/b/c"},
        {"/a/b", "/a", "/x/", "/x/b"},
        {"/a/b", "/a", "/x//", "/x//b"},
        {"/a/b", "/a", "", "/b"},
        {"/a/b", "/a", "/", "/b"},
        {"/a/b", "/a", "//", "//b"},
        {"/a", "/a", "/x", "/x/"},
        {"/a/", "/a", "/x", "/x/"},
        {"/a", "/abc", "/x", "/x/"},
        {"/ab", "/a", "/x", "/x/b"},
        {"/q/r", "/zz", "/x", "/x/r"},
        {"/a//b", "/a", "/x", "/x//b"},
        {"/a/b", "", "/x", "/x/a/b"},
        {"a", "", "", "/a"},
        {"/", "", "", "/"},
        {"", "/a", "/x", "/x/"},
        {"", "", "", "/"},
        {"1:/a/b", "1:/a", "2:/z", "2:/z/b"},
        {"/\xC3\xA9/x", "/\xC3\xA9", "/n", "/n/x"}, // the old prefix's bytes count
        {"/\xC3\xA9/x", "/a", "/n", "/n/\xA9/x"},   // a cut inside a character
    };
    for (const rebase_case &c : cases)
        EXPECT_EQ(rebase(c.path, c.old_prefix, c.new_prefix), c.expected)
            << testing::PrintToString(c.path) << ", " << testing::PrintToString(c.old_prefix)
            << ", " << testing::PrintToString(c.new_prefix);
}

} // namespace
