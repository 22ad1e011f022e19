// Shared by the tests that drive orvane_sqlite_ext through Debian's libsqlite3:
// the command-line arguments after GoogleTest's own (the library first), and
// connections with the library loaded, the answers of statements and the rows of
// a query as plain strings.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane_test {

// Argument i after the ones GoogleTest consumed (0: the library to load).
const std::string &argument(std::size_t i);

struct connection_closer {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using connection = std::unique_ptr<sqlite3, connection_closer>;

// A connection to path, opened with flags.
connection open_connection(const char *path = ":memory:",
                           int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);

// Loads the library into db through entry (nullptr: SQLite picks the entry);
// the empty text on success, else SQLite's message.
std::string load_library(sqlite3 *db, const char *entry = nullptr);

// A connection to path with the library loaded; fails the test when the load
// fails.
connection open_loaded(const char *path = ":memory:",
                       int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                       const char *entry = nullptr);

struct statement_finalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using statement = std::unique_ptr<sqlite3_stmt, statement_finalizer>;

// sql prepared on db; fails the test and gives no statement when SQLite refuses it.
statement prepare(sqlite3 *db, const std::string &sql);

// Runs the statements of sql in turn. Gives the first column of the last row of
// the last statement as text ("" when it gave no row), or "error: " and SQLite's
// message at the first statement that fails.
std::string answer(sqlite3 *db, const std::string &sql);

// One column of every row a prepared statement gives, as bytes; the statement
// is reset afterwards.
std::vector<std::string> rows_of(sqlite3_stmt *stmt, int column = 0);

// Runs the statements of sql as answer() does; fails the test when one fails.
void expect_exec(sqlite3 *db, const std::string &sql);

// The details of each step of the query plan of sql, each followed by "; ".
std::string query_plan(sqlite3 *db, const std::string &sql);

} // namespace orvane_test
