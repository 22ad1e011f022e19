// Tests of orvane_sqlite_ext through Debian's libsqlite3 C API: the SQL case table,
// loading under each entry name, the collation's value for random keys as SQLite
// hands them over, registrations that stay on the loading connection, the length
// cap in every argument, and loading again while a statement runs, where SQLite
// keeps the registrations in force.
// Usage: sqlite_ext_api_test [GoogleTest options] <library> <directory of the case files>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "entry_points.h"
#include "reference_order.h"
#include "sqlite_host.h"

namespace {

using orvane_test::answer;
using orvane_test::argument;
using orvane_test::entry_fn;

// ---- case files: "<SQL expression> => <quote() of the value or error: message>"

struct sql_case {
    std::string where, expression, expected;
};

std::vector<sql_case> read_cases(const std::string &name) {
    const std::string path = argument(1) + "/" + name;
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::vector<sql_case> cases;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const std::size_t separator = line.rfind(" => "); // the last one, as the shell runner
        const std::string where = name + ":" + std::to_string(number);
        EXPECT_NE(separator, std::string::npos) << where << " has no \" => \"";
        if (separator != std::string::npos)
            cases.push_back({where, line.substr(0, separator), line.substr(separator + 4)});
    }
    EXPECT_FALSE(cases.empty()) << path << " holds no case";
    return cases;
}

void expect_cases(sqlite3 *db, const std::vector<sql_case> &cases) {
    for (const sql_case &c : cases)
        EXPECT_EQ(answer(db, "SELECT quote(" + c.expression + ")"), c.expected)
            << c.where << ": " << c.expression;
}

TEST(SqlCases, ThroughTheCApi) {
    orvane_test::connection db = orvane_test::open_loaded();
    ASSERT_TRUE(db);
    expect_cases(db.get(), read_cases("sql_cases.txt"));
}

// One load per way of naming the entry (nullptr: SQLite picks it); each must
// register all four names.
class LoadByEntry : public testing::TestWithParam<const char *> {};

TEST_P(LoadByEntry, RegistersEveryName) {
    orvane_test::connection db = orvane_test::open_loaded(
        ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, GetParam());
    ASSERT_TRUE(db);
    expect_cases(db.get(), read_cases("load_cases.txt"));
}

constexpr const char *load_entries[] = {nullptr, "sqlite3_extension_init",
                                        "sqlite3_orvanesqliteext_init"};

INSTANTIATE_TEST_SUITE_P(EntryNames, LoadByEntry, testing::ValuesIn(load_entries),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param ? info.param : "default");
                         });

TEST(Registration, OnlyOnTheLoadingConnection) {
    orvane_test::connection loaded = orvane_test::open_loaded();
    orvane_test::connection other = orvane_test::open_connection();
    ASSERT_TRUE(loaded && other);
    const struct {
        const char *sql, *message;
    } cases[] = {
        {"SELECT '/b' < '/a/b' COLLATE DIRTRAVERSE", "no such collation sequence: DIRTRAVERSE"},
        {"SELECT server_path_ns('1:/a')", "no such function: server_path_ns"},
        {"SELECT server_path_rel('1:/a')", "no such function: server_path_rel"},
        {"SELECT rebase_server_path('/a', '/a', '/b')", "no such function: rebase_server_path"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(answer(other.get(), c.sql), std::string("error: ") + c.message);
        EXPECT_EQ(answer(loaded.get(), c.sql).rfind("error: ", 0), std::string::npos) << c.sql;
    }
}

// SQLite hands the collation each key as its bytes and their count, zero bytes
// and any other byte value included; only the sign of the result reaches SQL.
TEST(Collation, SignOfRandomKeysThroughSqlite) {
    orvane_test::connection db = orvane_test::open_loaded();
    ASSERT_TRUE(db);
    const orvane_test::statement compare = orvane_test::prepare(
        db.get(), "SELECT (?1 > ?2 COLLATE DIRTRAVERSE) - (?1 < ?2 COLLATE DIRTRAVERSE), "
                  "?1 = ?2 COLLATE DIRTRAVERSE");
    ASSERT_TRUE(compare);
    sqlite3_stmt *stmt = compare.get();
    static const char alphabet[] = {'/', '\0', 'a', 'b', 'A', '-', '.', '\xC3', '\xA9'};
    std::mt19937_64 random(20261214);
    const auto random_key = [&] {
        std::string key(random() % 12, ' ');
        for (char &c : key)
            c = alphabet[random() % sizeof alphabet];
        return key;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = random_key();
        const std::string b = random() % 3 ? random_key() : a.substr(0, random() % (a.size() + 1));
        sqlite3_bind_text(stmt, 1, a.data(), int(a.size()), SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, b.data(), int(b.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        const int expected = orvane_reference::reference_compare(a, b);
        const int sign = (expected > 0) - (expected < 0);
        ASSERT_EQ(sqlite3_column_int(stmt, 0), sign)
            << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
        ASSERT_EQ(sqlite3_column_int(stmt, 1), int(expected == 0));
        sqlite3_reset(stmt);
    }
}

// The length cap through real SQLite, whose own limit is larger: 536870911
// bytes in any argument overflow, one byte less does not. Bound as static
// texts, so SQLite copies none of them. The one test that needs half a
// gigabyte (three times over at its peak); memcheck leaves it out.
TEST(Rebase, LengthCapInEveryArgument) {
    orvane_test::connection db = orvane_test::open_loaded();
    ASSERT_TRUE(db);
    const orvane_test::statement rebase =
        orvane_test::prepare(db.get(), "SELECT length(rebase_server_path(?1, ?2, ?3))");
    ASSERT_TRUE(rebase);
    sqlite3_stmt *stmt = rebase.get();
    constexpr std::size_t cap = 536870911;
    std::string big(cap, 'a');
    // The other arguments, and the result's length when the long text in this
    // place is one byte short of the cap.
    const struct {
        const char *small;
        sqlite3_int64 result_length;
    } places[] = {{"/a/b", cap}, {"/a", 3}, {"/x", cap + 1}};
    for (int place = 0; place < 3; ++place) {
        SCOPED_TRACE("long text as argument " + std::to_string(place + 1));
        for (const std::size_t length : {cap, cap - 1}) {
            big[cap - 1] = length == cap ? 'a' : '\0';
            for (int i = 0; i < 3; ++i)
                sqlite3_bind_text(stmt, i + 1, i == place ? big.c_str() : places[i].small, -1,
                                  SQLITE_STATIC);
            if (length == cap) {
                EXPECT_EQ(sqlite3_step(stmt), SQLITE_ERROR);
                EXPECT_STREQ(sqlite3_errmsg(db.get()), "overflow");
            } else {
                EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW) << sqlite3_errmsg(db.get());
                EXPECT_EQ(sqlite3_column_int64(stmt, 0), places[place].result_length);
            }
            sqlite3_reset(stmt);
        }
    }
}

// The four names are registered for UTF-8, so in a UTF-16 database SQLite hands
// them UTF-8 copies and converts their text results back. Results are the same
// bytes in every encoding where a cut falls between characters; a cut inside one
// leaves stray bytes, which SQLite reads as the characters of the same numbers
// (0xA9 as U+00A9, which reads back as C2 A9). The collation orders the UTF-8
// form everywhere: U+FF5E before U+10000, where UTF-16 code units would order
// them the other way.
TEST(Encodings, ResultsAreByteExactWhereCutsFallBetweenCharacters) {
    const struct {
        const char *expression, *utf8, *utf16;
    } cases[] = {
        {"rebase_server_path('/\xC3\xA9/x', '/\xC3\xA9', '/n')", "/n/x", "/n/x"},
        {"rebase_server_path('/\xE2\x82\xAC/x', '/', '/\xC3\xA9')", "/\xC3\xA9/\xE2\x82\xAC/x",
         "/\xC3\xA9/\xE2\x82\xAC/x"},
        {"server_path_rel('1:/\xC3\xA9:\xE2\x82\xAC')", "/\xC3\xA9:\xE2\x82\xAC",
         "/\xC3\xA9:\xE2\x82\xAC"},
        {"server_path_ns('-12:/\xC3\xA9')", "-12", "-12"},
        {"rebase_server_path('/\xC3\xA9/x', '/a', '/n')", "/n/\xA9/x", "/n/\xC2\xA9/x"},
        {"rebase_server_path('/\xE2\x82\xAC/x', '/a', '/n')", "/n/\x82\xAC/x",
         "/n/\xC2\x82\xC2\xAC/x"},
        {"'/' || char(65374) < '/' || char(65536) COLLATE DIRTRAVERSE", "1", "1"},
    };
    for (const char *encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
        SCOPED_TRACE(encoding);
        orvane_test::connection db = orvane_test::open_loaded();
        ASSERT_TRUE(db);
        orvane_test::expect_exec(db.get(), std::string("PRAGMA encoding = '") + encoding + "'");
        ASSERT_EQ(answer(db.get(), "PRAGMA encoding"), encoding);
        const bool utf16 = encoding[4] == '1';
        for (const auto &c : cases)
            EXPECT_EQ(
                testing::PrintToString(answer(db.get(), std::string("SELECT ") + c.expression)),
                testing::PrintToString(std::string(utf16 ? c.utf16 : c.utf8)))
                << c.expression;
    }
}

// ---- the entry points called directly ----------------------------------------

class EntryPoint : public testing::TestWithParam<const char *> {};

// Real SQLite refuses to replace a collation or function while a statement of the
// connection is running: every registration fails with SQLITE_BUSY. The entry
// goes on, returns 0 without touching the error message, and the registrations
// already in force stay; the running statement goes on.
TEST_P(EntryPoint, BusyRegistrationsKeepTheEarlierOnes) {
    const orvane_test::library_handle library = orvane_test::open_library();
    const entry_fn entry = orvane_test::entry_named(library.get(), GetParam());
    orvane_test::connection db = orvane_test::open_loaded();
    ASSERT_TRUE(entry && db && orvane_test::sqlite_routines());
    const orvane_test::statement running = orvane_test::prepare(
        db.get(), "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3) "
                  "SELECT server_path_ns(x || ':/a') FROM c");
    ASSERT_TRUE(running);
    sqlite3_stmt *stmt = running.get();
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    char sentinel = 0, *error = &sentinel;
    EXPECT_EQ(entry(db.get(), &error, orvane_test::sqlite_routines()), SQLITE_OK);
    EXPECT_EQ(error, &sentinel);
    EXPECT_EQ(sqlite3_errcode(db.get()), SQLITE_BUSY) << sqlite3_errmsg(db.get());
    int rows = 1;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        EXPECT_EQ(sqlite3_column_int(stmt, 0), ++rows);
    EXPECT_EQ(rows, 3);
}

INSTANTIATE_TEST_SUITE_P(EntryNames, EntryPoint, testing::ValuesIn(orvane_test::entry_names),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// The same through sqlite3_load_extension, as a host that loads the library again
// on a busy connection does: the load succeeds, and the four names work in the
// running statement and in new ones.
TEST(Registration, LoadAgainWhileAStatementRuns) {
    orvane_test::connection db = orvane_test::open_loaded();
    ASSERT_TRUE(db);
    const orvane_test::statement running = orvane_test::prepare(
        db.get(), "SELECT rebase_server_path(column1, '/a', '/b') FROM (VALUES ('/a/x'), ('/a/y'))"
                  " ORDER BY column1 COLLATE DIRTRAVERSE");
    ASSERT_TRUE(running);
    ASSERT_EQ(sqlite3_step(running.get()), SQLITE_ROW);
    EXPECT_EQ(orvane_test::load_library(db.get()), "");
    ASSERT_EQ(sqlite3_step(running.get()), SQLITE_ROW);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(sqlite3_column_text(running.get(), 0))),
              "/b/y");
    EXPECT_EQ(answer(db.get(), "SELECT server_path_ns('4:/a') || server_path_rel('4:/a') || "
                               "rebase_server_path('/a/b', '/a', '/c') || ('/b' < '/a/b' COLLATE "
                               "DIRTRAVERSE)"),
              "4/a/c/b1");
}

} // namespace
