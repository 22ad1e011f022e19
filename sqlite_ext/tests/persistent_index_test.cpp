// DIRTRAVERSE indexes on disk. Writes a database file with 300,000 generated path
// keys in two tables, one indexed before its rows go in (the index grows one key
// at a time) and one indexed after (the index is built by SQLite's sorter), then
// closes it. A new connection loads the library, checks the file with PRAGMA
// integrity_check, and reads every key in index order and many ranges through the
// index (the query plans are checked to use it), which must match an in-memory
// sort by a model of the order written here: a key is the sequence of its
// components, each marked whether the key goes on below it; sequences compare
// lexicographically, a key that ends at a level first, then the component bytes.
// Usage: sqlite_ext_persistent_index_test <library> <database file to write>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

int checks = 0, failures = 0;

void check(bool ok, const std::string &what) {
    ++checks;
    if (!ok) {
        std::fprintf(stderr, "FAIL %s\n", what.c_str());
        ++failures;
    }
}

[[noreturn]] void give_up(const std::string &what, sqlite3 *db) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), db ? sqlite3_errmsg(db) : "");
    std::exit(2);
}

// ---- keys and the model of their order -------------------------------------

using sort_key = std::vector<std::pair<bool, std::string>>;

sort_key model_key(const std::string &key) {
    sort_key levels;
    std::size_t start = 1; // the leading '/' is never examined
    for (;;) {
        const std::size_t slash = key.find('/', start);
        const bool goes_on = slash != std::string::npos;
        levels.emplace_back(goes_on,
                            key.substr(start, goes_on ? slash - start : std::string::npos));
        if (!goes_on)
            return levels;
        start = slash + 1;
    }
}

// A key beside its model; std::string compares bytes as unsigned values, a
// proper prefix first, which is what a component needs.
using model_entry = std::pair<sort_key, std::string>;
bool model_less(const model_entry &a, const model_entry &b) {
    return a.first < b.first;
}

// Paths one to five levels deep whose names (possibly empty) use bytes on both
// sides of '/' and a two-byte UTF-8 letter, so that siblings, prefixes and
// deeper paths interleave in byte order but not in this order.
std::string generated_key(std::mt19937_64 &random) {
    static const char *const letters[] = {"a", "b", "-", ".", "A", "~", "0", "\xC3\xA9"};
    const int depth = 1 + int(random() % 5);
    std::string key;
    for (int level = 0; level < depth; ++level) {
        key += '/';
        const int length = int(random() % 4);
        for (int i = 0; i < length; ++i)
            key += letters[random() % 8];
    }
    return key;
}

// ---- SQLite ----------------------------------------------------------------

sqlite3 *open_with_extension(const char *path, const char *library, int flags) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK)
        give_up(std::string("open ") + path, db);
    char *error = nullptr;
    sqlite3_enable_load_extension(db, 1);
    if (sqlite3_load_extension(db, library, nullptr, &error) != SQLITE_OK)
        give_up(std::string("load ") + library + ": " + (error ? error : ""), db);
    return db;
}

void exec(sqlite3 *db, const std::string &sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        give_up(sql, db);
}

sqlite3_stmt *prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        give_up(sql, db);
    return stmt;
}

// The first text column of every row a prepared statement gives.
std::vector<std::string> rows_of(sqlite3_stmt *stmt) {
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                          std::size_t(sqlite3_column_bytes(stmt, 0)));
    sqlite3_reset(stmt);
    return rows;
}

std::string query_plan(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = prepare(db, "EXPLAIN QUERY PLAN " + sql);
    std::string plan;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3))) + "; ";
    sqlite3_finalize(stmt);
    return plan;
}

constexpr const char *tables[] = {"grown", "sorted"};

void write_database(const char *path, const char *library, const std::vector<std::string> &keys) {
    std::remove(path);
    sqlite3 *db = open_with_extension(path, library, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    exec(db, "CREATE TABLE grown(k TEXT NOT NULL);"
             "CREATE INDEX grown_dir ON grown(k COLLATE DIRTRAVERSE);"
             "CREATE TABLE sorted(k TEXT NOT NULL)");
    exec(db, "BEGIN");
    for (const char *table : tables) {
        sqlite3_stmt *insert = prepare(db, std::string("INSERT INTO ") + table + " VALUES (?)");
        for (const std::string &key : keys) {
            sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                give_up("insert", db);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
    }
    exec(db, "COMMIT");
    exec(db, "CREATE INDEX sorted_dir ON sorted(k COLLATE DIRTRAVERSE)");
    if (sqlite3_close(db) != SQLITE_OK)
        give_up("close", db);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <library> <database file to write>\n", argv[0]);
        return 2;
    }
    const char *library = argv[1], *path = argv[2];
    constexpr std::size_t key_count = 300000;

    // Distinct keys, inserted in the order they were made (no order at all).
    std::mt19937_64 random(20261214);
    std::vector<std::string> keys;
    std::set<std::string> seen;
    while (keys.size() < key_count) {
        std::string key = generated_key(random);
        if (seen.insert(key).second)
            keys.push_back(std::move(key));
    }
    write_database(path, library, keys);

    std::vector<model_entry> model;
    for (const std::string &key : keys)
        model.emplace_back(model_key(key), key);
    std::sort(model.begin(), model.end(), model_less);
    std::vector<std::string> sorted;
    for (const model_entry &entry : model)
        sorted.push_back(entry.second);

    sqlite3 *db = open_with_extension(path, library, SQLITE_OPEN_READONLY);
    sqlite3_stmt *integrity = prepare(db, "PRAGMA integrity_check");
    const std::vector<std::string> verdict = rows_of(integrity);
    sqlite3_finalize(integrity);
    check(verdict == std::vector<std::string>{"ok"},
          "integrity_check: " + (verdict.empty() ? std::string("no row") : verdict[0]));

    std::size_t keys_checked = 0, ranges_checked = 0;
    for (const char *table : tables) {
        const std::string index = std::string(table) + "_dir";

        // Every key in index order.
        const std::string whole =
            std::string("SELECT k FROM ") + table + " ORDER BY k COLLATE DIRTRAVERSE";
        const std::string plan = query_plan(db, whole);
        check(plan.find("COVERING INDEX " + index) != std::string::npos &&
                  plan.find("TEMP B-TREE") == std::string::npos,
              table + std::string(": whole order plan is ") + plan);
        sqlite3_stmt *stmt = prepare(db, whole);
        const std::vector<std::string> walked = rows_of(stmt);
        sqlite3_finalize(stmt);
        check(walked == sorted, table + std::string(": whole index order differs from the model"));
        keys_checked += walked.size();

        // Ranges from a bound up and down, bounds both stored and not stored.
        struct range_query {
            const char *where_and_order;
            bool ascending;
        };
        static const range_query forms[] = {
            {"k > ? COLLATE DIRTRAVERSE ORDER BY k COLLATE DIRTRAVERSE", true},
            {"k < ? COLLATE DIRTRAVERSE ORDER BY k COLLATE DIRTRAVERSE DESC", false},
        };
        for (const range_query &form : forms) {
            const std::string sql = std::string("SELECT k FROM ") + table + " WHERE " +
                                    form.where_and_order + " LIMIT ?";
            const std::string range_plan = query_plan(db, sql);
            check(range_plan.find("SEARCH " + std::string(table) + " USING COVERING INDEX " +
                                  index) != std::string::npos &&
                      range_plan.find("TEMP B-TREE") == std::string::npos,
                  sql + ": plan is " + range_plan);
            sqlite3_stmt *range = prepare(db, sql);
            for (int q = 0; q < 2000; ++q) {
                const std::string bound =
                    q % 2 ? keys[random() % keys.size()] : generated_key(random);
                const model_entry bound_entry{model_key(bound), bound};
                const int limit = 1 + int(random() % 100);
                sqlite3_bind_text(range, 1, bound.data(), int(bound.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(range, 2, limit);
                const std::vector<std::string> got = rows_of(range);
                std::vector<std::string> expected;
                if (form.ascending) {
                    auto from =
                        std::upper_bound(model.begin(), model.end(), bound_entry, model_less);
                    for (; from != model.end() && int(expected.size()) < limit; ++from)
                        expected.push_back(from->second);
                } else {
                    auto to = std::lower_bound(model.begin(), model.end(), bound_entry, model_less);
                    for (; to != model.begin() && int(expected.size()) < limit; --to)
                        expected.push_back((to - 1)->second);
                }
                check(got == expected, sql + ": range from '" + bound + "' differs from the model");
                keys_checked += got.size();
                ++ranges_checked;
            }
            sqlite3_finalize(range);
        }
    }
    sqlite3_close(db);
    std::remove(path);

    std::printf("%zu keys written, %zu ranges and %zu keys read back and checked\n", keys.size(),
                ranges_checked, keys_checked);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures ? 1 : 0;
}
