// Connections, loading and answers for the tests that drive orvane_sqlite_ext
// through Debian's libsqlite3 (see sqlite_host.h), and their main: GoogleTest
// takes its own arguments and leaves the library and the rest to the tests.
#include "sqlite_host.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace orvane_test {
namespace {

// A function-local static, so the list exists before main fills it and before any test reads it.
std::vector<std::string> &arguments() {
    static std::vector<std::string> list;
    return list;
}

} // namespace

// An index past the end gives a static empty string rather than failing, which lets main detect a
// missing library with argument(0).empty().
const std::string &argument(std::size_t i) {
    static const std::string missing;
    return i < arguments().size() ? arguments()[i] : missing;
}

connection open_connection(const char *path, int flags) {
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path, &db, flags, nullptr);
    // The handle is owned before rc is checked, because SQLite may hand back a handle even when
    // the open fails. It is closed when owned is dropped, after sqlite3_errmsg has read it.
    connection owned(db);
    EXPECT_EQ(rc, SQLITE_OK) << "open " << path << ": " << sqlite3_errmsg(db);
    return rc == SQLITE_OK ? std::move(owned) : connection();
}

std::string load_library(sqlite3 *db, const char *entry) {
    char *error = nullptr;
    // Loading extensions is off by default on a new connection.
    sqlite3_enable_load_extension(db, 1);
    const int rc = sqlite3_load_extension(db, argument(0).c_str(), entry, &error);
    // The message is empty on success. Otherwise it is SQLite's own message, or the generic text
    // for rc when none was given.
    std::string message = rc == SQLITE_OK ? "" : error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    return message;
}

connection open_loaded(const char *path, int flags, const char *entry) {
    connection db = open_connection(path, flags);
    if (db) {
        const std::string error = load_library(db.get(), entry);
        EXPECT_EQ(error, "") << "loading " << argument(0);
        // Dropping the connection closes it, so callers see a null connection whenever the load
        // failed.
        if (!error.empty())
            db.reset();
    }
    return db;
}

statement prepare(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
    return statement(rc == SQLITE_OK ? stmt : nullptr);
}

std::string answer(sqlite3 *db, const std::string &sql) {
    std::string text;
    const char *next = sql.c_str();
    while (*next) {
        sqlite3_stmt *stmt = nullptr;
        // next is moved past each prepared statement, so "CREATE ...; SELECT 1" runs both and
        // gives "1".
        if (sqlite3_prepare_v2(db, next, -1, &stmt, &next) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(db);
        if (!stmt)
            break; // nothing but blanks or comments left
        // Cleared for each statement, so only the last row of the last statement is kept.
        text.clear();
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const unsigned char *row = sqlite3_column_text(stmt, 0);
            // A NULL value gives a null pointer and zero bytes, and becomes "".
            text.assign(row ? reinterpret_cast<const char *>(row) : "",
                        std::size_t(sqlite3_column_bytes(stmt, 0)));
        }
        if (rc != SQLITE_DONE)
            text = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_DONE)
            break;
    }
    return text;
}

std::vector<std::string> rows_of(sqlite3_stmt *stmt, int column) {
    std::vector<std::string> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        rows.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                          std::size_t(sqlite3_column_bytes(stmt, column)));
    // The reset lets callers bind new values and run the same statement again.
    sqlite3_reset(stmt);
    return rows;
}

void expect_exec(sqlite3 *db, const std::string &sql) {
    const std::string outcome = answer(db, sql);
    // Passing 0 as the start to rfind tests only for the prefix.
    EXPECT_EQ(outcome.rfind("error: ", 0), std::string::npos) << sql << ": " << outcome;
}

std::string query_plan(sqlite3 *db, const std::string &sql) {
    const statement stmt = prepare(db, "EXPLAIN QUERY PLAN " + sql);
    std::string plan;
    if (stmt)
        for (const std::string &step : rows_of(stmt.get(), 3))
            plan += step + "; ";
    return plan;
}

} // namespace orvane_test

int main(int argc, char **argv) {
    // GoogleTest removes its own flags and lowers argc, so argv[1] onward are the library and the
    // test arguments.
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        orvane_test::arguments().emplace_back(argv[i]);
    if (orvane_test::argument(0).empty()) {
        std::fprintf(stderr, "usage: %s [GoogleTest options] <library> [test arguments]\n",
                     argv[0]);
        return 2;
    }
    return RUN_ALL_TESTS();
}
