// DIRTRAVERSE indexes on disk. Writes a database file with the 300,000 keys of a
// generated tree (tree_generator.h) in two tables, one indexed before its rows
// go in (the index grows one key at a time) and one indexed after (the index is
// built by SQLite's sorter), then closes it. A new connection loads the
// library, checks the file with PRAGMA integrity_check, and reads every key in
// index order, the keys sorted without the index, and many ranges through the
// index (the query plans are checked), all of which must match the reference
// order of reference_order.h.
// Usage: sqlite_ext_persistent_index_test [GoogleTest options] <library> <database file>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "reference_order.h"
#include "sqlite_host.h"
#include "tree_generator.h"

namespace {

using orvane_test::answer;
using orvane_test::expect_exec;
using orvane_test::query_plan;

// Trees of the generator's test units, up to five levels deep: siblings,
// prefixes and deeper paths interleave in byte order but not in this order.
orvane_trees::tree generated_tree(std::uint64_t seed, std::size_t entries) {
    return orvane_trees::generate_tree({seed, entries, 5, 300, 0});
}

bool reference_less(const std::string &a, const std::string &b) {
    return orvane_reference::reference_compare(a, b) < 0;
}

struct table_index {
    const char *table, *index;
};
constexpr table_index indexed_tables[] = {{"grown", "grown_dir"}, {"sorted", "sorted_dir"}};

std::vector<std::string> rows(sqlite3 *db, const std::string &sql, int column = 0) {
    const orvane_test::statement stmt = orvane_test::prepare(db, sql);
    return stmt ? orvane_test::rows_of(stmt.get(), column) : std::vector<std::string>{};
}

// The database file, written once for the whole run, the keys in it, and keys
// of another tree, most of them not in it, as bounds.
struct written_database {
    std::string path;
    std::vector<std::string> keys, sorted, other_keys;
    orvane_test::connection reader;
} database;

void write_database() {
    std::remove(database.path.c_str());
    orvane_test::connection writer = orvane_test::open_loaded(database.path.c_str());
    ASSERT_TRUE(writer);
    expect_exec(writer.get(), "CREATE TABLE grown(k TEXT NOT NULL);"
                              "CREATE INDEX grown_dir ON grown(k COLLATE DIRTRAVERSE);"
                              "CREATE TABLE sorted(k TEXT NOT NULL);"
                              "BEGIN");
    for (const table_index &t : indexed_tables) {
        const orvane_test::statement insert = orvane_test::prepare(
            writer.get(), std::string("INSERT INTO ") + t.table + " VALUES (?)");
        ASSERT_TRUE(insert);
        for (const std::string &key : database.keys) {
            sqlite3_bind_text(insert.get(), 1, key.data(), int(key.size()), SQLITE_STATIC);
            ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(writer.get());
            sqlite3_reset(insert.get());
        }
    }
    expect_exec(writer.get(), "COMMIT; CREATE INDEX sorted_dir ON sorted(k COLLATE DIRTRAVERSE)");
    ASSERT_EQ(sqlite3_close(writer.release()), SQLITE_OK);
}

// Writes the database before the first test, reopens it read-only with the
// library loaded, and removes the file after the last test.
class database_environment : public testing::Environment {
    void SetUp() override {
        database.path = orvane_test::argument(1);
        ASSERT_FALSE(database.path.empty()) << "no database file named";
        // Inserted in the order they were made (no order at all).
        database.keys = generated_tree(20261214, 300000).keys;
        database.other_keys = generated_tree(20261215, 2000).keys;
        database.sorted = orvane_reference::reference_sorted(database.keys);
        write_database();
        database.reader = orvane_test::open_loaded(database.path.c_str(), SQLITE_OPEN_READONLY);
    }

    void TearDown() override {
        database.reader.reset();
        std::remove(database.path.c_str());
    }
};

testing::Environment *const registered_environment =
    testing::AddGlobalTestEnvironment(new database_environment);

class IndexOnDisk : public testing::TestWithParam<table_index> {
  protected:
    void SetUp() override { ASSERT_TRUE(db) << "the database was not written"; }

    sqlite3 *const db = database.reader.get();
    const std::vector<std::string> &keys = database.keys;
    const std::vector<std::string> &sorted = database.sorted;
};

TEST_F(IndexOnDisk, IntegrityCheck) {
    EXPECT_EQ(rows(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// The sorter of an ORDER BY that is told not to use the indexes.
TEST_F(IndexOnDisk, SortWithoutIndex) {
    const std::string sql = "SELECT k FROM grown NOT INDEXED ORDER BY k COLLATE DIRTRAVERSE";
    EXPECT_NE(query_plan(db, sql).find("TEMP B-TREE"), std::string::npos);
    EXPECT_TRUE(rows(db, sql) == sorted) << "the sorted keys differ from the reference";
}

TEST_P(IndexOnDisk, WholeIndexOrder) {
    const std::string sql =
        std::string("SELECT k FROM ") + GetParam().table + " ORDER BY k COLLATE DIRTRAVERSE";
    const std::string plan = query_plan(db, sql);
    EXPECT_NE(plan.find(std::string("COVERING INDEX ") + GetParam().index), std::string::npos)
        << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    EXPECT_TRUE(rows(db, sql) == sorted) << "the index order differs from the reference";
}

// Ranges from a bound up and down, bounds both stored and not stored.
TEST_P(IndexOnDisk, RangesThroughTheIndex) {
    const struct {
        const char *where_and_order;
        bool ascending;
    } forms[] = {
        {"k > ? COLLATE DIRTRAVERSE ORDER BY k COLLATE DIRTRAVERSE", true},
        {"k < ? COLLATE DIRTRAVERSE ORDER BY k COLLATE DIRTRAVERSE DESC", false},
    };
    std::mt19937_64 random(20261215);
    for (const auto &form : forms) {
        const std::string sql = std::string("SELECT k FROM ") + GetParam().table + " WHERE " +
                                form.where_and_order + " LIMIT ?";
        const std::string plan = query_plan(db, sql);
        EXPECT_NE(plan.find(std::string("SEARCH ") + GetParam().table + " USING COVERING INDEX " +
                            GetParam().index),
                  std::string::npos)
            << sql << ": " << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << ": " << plan;
        const orvane_test::statement prepared = orvane_test::prepare(db, sql);
        ASSERT_TRUE(prepared);
        sqlite3_stmt *range = prepared.get();
        for (int q = 0; q < 2000; ++q) {
            const std::vector<std::string> &bounds = q % 2 ? keys : database.other_keys;
            const std::string &bound = bounds[random() % bounds.size()];
            const std::size_t limit = 1 + random() % 100;
            sqlite3_bind_text(range, 1, bound.data(), int(bound.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int(range, 2, int(limit));
            std::vector<std::string> expected;
            if (form.ascending) {
                auto from = std::upper_bound(sorted.begin(), sorted.end(), bound, reference_less);
                for (; from != sorted.end() && expected.size() < limit; ++from)
                    expected.push_back(*from);
            } else {
                auto to = std::lower_bound(sorted.begin(), sorted.end(), bound, reference_less);
                for (; to != sorted.begin() && expected.size() < limit; --to)
                    expected.push_back(*(to - 1));
            }
            ASSERT_EQ(orvane_test::rows_of(range), expected) << sql << " from '" << bound << "'";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, IndexOnDisk, testing::ValuesIn(indexed_tables),
                         [](const testing::TestParamInfo<table_index> &info) {
                             return std::string(info.param.table);
                         });

} // namespace
