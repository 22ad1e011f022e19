// The tree queries of docs/tree-queries.md against the reference order of
// reference_order.h, on generated trees (tree_generator.h) whose names use the
// bytes that matter (those below and above '/', bytes above 0x7F, the empty
// name, names that begin other names). For every key D of each tree, and for the root:
// - the bounds themselves, in the reference order: the keys from D || '/' up to
//   D || '//' are D's entries, up to D || char(1) || '/' everything below D;
// - the same ranges through SQLite, with the query plans checked to be index
//   searches, in an in-memory database whose index grew key by key and in a
//   database file reopened read-only after its index was built;
// - the subtree with D itself, and moving a subtree with one UPDATE (in memory).
// Which keys belong where is read from the keys' bytes (a prefix and no further
// '/'); the order within a result is the reference order.
// Why the bounds hold. DIRTRAVERSE compares two keys at the first level where
// they part: a key that ends there comes before one that goes on below it;
// otherwise the names decide by their bytes, the empty name first and a name
// before every longer name it begins. Let D be /c1/.../cn.
// - D || '/' is D's entry with the empty name: the smallest key below D.
// - D || '//' goes on below level n+1 with the empty name there, so every entry
//   of D (ending at level n+1) sorts before it, and everything deeper (going on
//   below a name at least empty) sorts after it or equals it (D//, inside D's
//   subdirectory with the empty name).
// - D || char(1) || '/' goes on below the name cn followed by the byte 1. cn is
//   a proper prefix of that name, so everything below D sorts first; a name
//   between cn and cn followed by 1 would need a zero byte after cn; a sibling
//   whose name begins with cn and the byte 1 sorts after the bound.
// - All three bounds share D's first n-1 levels and go on below level n. A key
//   parting from D at an earlier level lies on the same side of all three; one
//   ending at level n (D and its siblings) sorts before all three; one going on
//   below a sibling of D sorts before all three when the sibling's name is
//   smaller than cn, at or after D || char(1) || '/' when larger.
// Usage: sqlite_ext_tree_queries_test [GoogleTest options] <library> <database file>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "reference_order.h"
#include "sqlite_host.h"
#include "tree_generator.h"

namespace {

using orvane_test::answer;
using orvane_test::expect_exec;
using orvane_test::query_plan;

// Trees of the generator's test units, where half of the new entries go into
// the directory made last, which makes deep chains.
std::vector<std::string> generated_tree(unsigned seed) {
    return orvane_trees::generate_tree({seed, 1500, SIZE_MAX, 333, 500}).keys;
}

bool is_below(const std::string &key, const std::string &d) {
    return key.size() > d.size() && key.compare(0, d.size(), d) == 0 && key[d.size()] == '/';
}

bool is_entry_of(const std::string &key, const std::string &d) {
    return is_below(key, d) && key.find('/', d.size() + 1) == std::string::npos;
}

template <class Keep>
std::vector<std::string> kept(const std::vector<std::string> &sorted, Keep keep) {
    std::vector<std::string> result;
    std::copy_if(sorted.begin(), sorted.end(), std::back_inserter(result), keep);
    return result;
}

// The keys of sorted (in the reference order) from low up to, not including, high.
std::vector<std::string> reference_range(const std::vector<std::string> &sorted,
                                         const std::string &low, const std::string &high) {
    const auto less = [](const std::string &x, const std::string &y) {
        return orvane_reference::reference_compare(x, y) < 0;
    };
    return {std::lower_bound(sorted.begin(), sorted.end(), low, less),
            std::lower_bound(sorted.begin(), sorted.end(), high, less)};
}

const std::string char1_slash("\x01/", 2);

// The statements of the page, D bound as ?1.
constexpr const char listing_sql[] =
    "SELECT k FROM tree WHERE k >= ?1 || '/' AND k < ?1 || '//' ORDER BY k";
constexpr const char subtree_sql[] =
    "SELECT k FROM tree WHERE k >= ?1 || '/' AND k < ?1 || char(1) || '/' ORDER BY k";
constexpr const char with_d_sql[] =
    "SELECT k FROM tree WHERE k = ?1 UNION ALL "
    "SELECT k FROM tree WHERE k >= ?1 || '/' AND k < ?1 || char(1) || '/' ORDER BY k";
constexpr const char root_listing_sql[] = "SELECT k FROM tree WHERE k < '//' ORDER BY k";
constexpr const char walk_sql[] = "SELECT k FROM tree ORDER BY k";
constexpr const char move_sql[] =
    "UPDATE tree SET k = CASE WHEN k = ?1 THEN ?2 ELSE rebase_server_path(k, ?1, ?2) END "
    "WHERE k = ?1 OR (k >= ?1 || '/' AND k < ?1 || char(1) || '/')";

constexpr unsigned tree_seeds[] = {1, 2, 3};

TEST(TreeBounds, InTheReferenceOrder) {
    for (unsigned seed : tree_seeds) {
        SCOPED_TRACE("tree " + std::to_string(seed));
        const std::vector<std::string> keys = generated_tree(seed);
        const std::vector<std::string> sorted = orvane_reference::reference_sorted(keys);
        for (const std::string &d : keys) {
            SCOPED_TRACE(testing::PrintToString(d));
            ASSERT_EQ(reference_range(sorted, d + "/", d + "//"),
                      kept(sorted, [&](const std::string &k) { return is_entry_of(k, d); }));
            ASSERT_EQ(reference_range(sorted, d + "/", d + char1_slash),
                      kept(sorted, [&](const std::string &k) { return is_below(k, d); }));
        }
        // The root: its entries are the keys below '//'.
        ASSERT_EQ(reference_range(sorted, "", "//"),
                  kept(sorted, [](const std::string &k) { return is_entry_of(k, ""); }));
    }
}

// ---- through SQLite -------------------------------------------------------------

std::vector<std::string> rows_for(sqlite3_stmt *stmt, const std::string &d) {
    sqlite3_bind_text(stmt, 1, d.data(), int(d.size()), SQLITE_TRANSIENT);
    return orvane_test::rows_of(stmt);
}

// Every statement of the page searches the index and neither scans nor sorts.
void expect_index_searches(sqlite3 *db) {
    const struct {
        const char *sql, *plan;
    } cases[] = {
        {listing_sql, "SEARCH tree USING COVERING INDEX tree_k (k>? AND k<?); "},
        {subtree_sql, "SEARCH tree USING COVERING INDEX tree_k (k>? AND k<?); "},
        {with_d_sql, "MERGE (UNION ALL); LEFT; SEARCH tree USING COVERING INDEX tree_k (k=?); "
                     "RIGHT; SEARCH tree USING COVERING INDEX tree_k (k>? AND k<?); "},
        {root_listing_sql, "SEARCH tree USING COVERING INDEX tree_k (k<?); "},
        {walk_sql, "SCAN tree USING COVERING INDEX tree_k; "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(query_plan(db, c.sql), c.plan) << c.sql;
}

void insert_keys(sqlite3 *db, const std::vector<std::string> &keys) {
    expect_exec(db, "BEGIN");
    const orvane_test::statement insert = orvane_test::prepare(db, "INSERT INTO tree VALUES (?)");
    ASSERT_TRUE(insert);
    for (const std::string &key : keys) {
        sqlite3_bind_text(insert.get(), 1, key.data(), int(key.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(insert.get()), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_reset(insert.get());
    }
    expect_exec(db, "COMMIT");
}

constexpr const char create_table[] = "CREATE TABLE tree(k TEXT NOT NULL COLLATE DIRTRAVERSE)";
constexpr const char create_index[] = "CREATE UNIQUE INDEX tree_k ON tree(k)";

// Every range of the page for every key of the tree, and the root's.
void expect_ranges(sqlite3 *db, const std::vector<std::string> &keys) {
    const std::vector<std::string> sorted = orvane_reference::reference_sorted(keys);
    expect_index_searches(db);
    const orvane_test::statement listing = orvane_test::prepare(db, listing_sql),
                                 subtree = orvane_test::prepare(db, subtree_sql),
                                 with_d = orvane_test::prepare(db, with_d_sql);
    ASSERT_TRUE(listing && subtree && with_d);
    for (const std::string &d : keys) {
        SCOPED_TRACE(testing::PrintToString(d));
        const std::vector<std::string> below =
            kept(sorted, [&](const std::string &k) { return is_below(k, d); });
        ASSERT_EQ(rows_for(listing.get(), d),
                  kept(sorted, [&](const std::string &k) { return is_entry_of(k, d); }));
        ASSERT_EQ(rows_for(subtree.get(), d), below);
        std::vector<std::string> with_itself{d};
        with_itself.insert(with_itself.end(), below.begin(), below.end());
        ASSERT_EQ(rows_for(with_d.get(), d), with_itself);
    }
    const orvane_test::statement root = orvane_test::prepare(db, root_listing_sql),
                                 walk = orvane_test::prepare(db, walk_sql);
    ASSERT_TRUE(root && walk);
    EXPECT_EQ(orvane_test::rows_of(root.get()),
              kept(sorted, [](const std::string &k) { return is_entry_of(k, ""); }));
    EXPECT_EQ(orvane_test::rows_of(walk.get()), sorted);
}

// An in-memory database whose index grows key by key.
orvane_test::connection in_memory_tree(const std::vector<std::string> &keys) {
    orvane_test::connection db = orvane_test::open_loaded();
    if (db) {
        expect_exec(db.get(), std::string(create_table) + ";" + create_index);
        insert_keys(db.get(), keys);
    }
    return db;
}

class TreeQueries : public testing::TestWithParam<unsigned> {};

TEST_P(TreeQueries, InMemory) {
    const std::vector<std::string> keys = generated_tree(GetParam());
    orvane_test::connection db = in_memory_tree(keys);
    ASSERT_TRUE(db);
    expect_ranges(db.get(), keys);
}

TEST_P(TreeQueries, DatabaseFileReopened) {
    const std::vector<std::string> keys = generated_tree(GetParam());
    const std::string path = orvane_test::argument(1) + "." + std::to_string(GetParam());
    std::remove(path.c_str());
    {
        orvane_test::connection writer = orvane_test::open_loaded(path.c_str());
        ASSERT_TRUE(writer);
        expect_exec(writer.get(), create_table);
        insert_keys(writer.get(), keys);
        expect_exec(writer.get(), create_index);
        ASSERT_EQ(sqlite3_close(writer.release()), SQLITE_OK);
    }
    orvane_test::connection reader = orvane_test::open_loaded(path.c_str(), SQLITE_OPEN_READONLY);
    ASSERT_TRUE(reader);
    EXPECT_EQ(answer(reader.get(), "PRAGMA integrity_check"), "ok");
    expect_ranges(reader.get(), keys);
    reader.reset();
    std::remove(path.c_str());
}

// The move of the page, from every 25th key of the tree to a new place under
// '/m', each undone afterwards: D becomes the new name, everything below it
// moves along, nothing else changes, and the index stays in order. The new name
// does not end in '/', as the page asks (rebase_server_path drops one trailing
// '/' of its new prefix); D may (a directory with the empty name).
TEST_P(TreeQueries, MoveASubtree) {
    const std::vector<std::string> keys = generated_tree(GetParam());
    orvane_test::connection db = in_memory_tree(keys);
    ASSERT_TRUE(db);
    const std::string plan = query_plan(db.get(), move_sql);
    EXPECT_EQ(plan, "MULTI-INDEX OR; INDEX 1; SEARCH tree USING COVERING INDEX tree_k (k=?); "
                    "INDEX 2; SEARCH tree USING COVERING INDEX tree_k (k>? AND k<?); ");
    const orvane_test::statement move = orvane_test::prepare(db.get(), move_sql),
                                 walk = orvane_test::prepare(db.get(), walk_sql);
    ASSERT_TRUE(move && walk);
    for (std::size_t i = 0; i < keys.size(); i += 25) {
        const std::string &d = keys[i], to = "/m" + d + "m";
        SCOPED_TRACE(testing::PrintToString(d));
        std::vector<std::string> moved;
        for (const std::string &k : keys)
            moved.push_back(k == d ? to : is_below(k, d) ? to + k.substr(d.size()) : k);
        expect_exec(db.get(), "SAVEPOINT move");
        sqlite3_bind_text(move.get(), 1, d.data(), int(d.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(move.get(), 2, to.data(), int(to.size()), SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(move.get()), SQLITE_DONE) << sqlite3_errmsg(db.get());
        sqlite3_reset(move.get());
        ASSERT_EQ(orvane_test::rows_of(walk.get()), orvane_reference::reference_sorted(moved));
        expect_exec(db.get(), "ROLLBACK TO move; RELEASE move");
    }
    EXPECT_EQ(answer(db.get(), "PRAGMA integrity_check"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeQueries, testing::ValuesIn(tree_seeds),
                         [](const testing::TestParamInfo<unsigned> &info) {
                             return "tree" + std::to_string(info.param);
                         });

} // namespace
