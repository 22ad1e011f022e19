// orvane_sqlite_ext on many threads at once, through Debian's libsqlite3: eight
// threads each open connections of their own, load the library into every one
// (so the routines table slot is rewritten while other threads' statements read
// it), and sort, index and call the three functions; every answer must be right.
// Usage: sqlite_ext_threads_test <library>
#include <sqlite3.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> checks{0}, failures{0};

void check(bool ok, const std::string &what) {
    ++checks;
    if (!ok && failures++ < 10)
        std::fprintf(stderr, "FAIL %s\n", what.c_str());
}

// The text the last statement of sql gives, or the first error message.
std::string answer(sqlite3 *db, const char *sql) {
    std::string text;
    while (*sql) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, &sql) != SQLITE_OK)
            return std::string("error: ") + sqlite3_errmsg(db);
        if (!stmt)
            break; // nothing but blanks left
        const int rc = sqlite3_step(stmt);
        const unsigned char *row = rc == SQLITE_ROW ? sqlite3_column_text(stmt, 0) : nullptr;
        text = row ? reinterpret_cast<const char *>(row) : "";
        if (rc != SQLITE_DONE && rc != SQLITE_ROW)
            text = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        if (text.rfind("error: ", 0) == 0)
            break;
    }
    return text;
}

constexpr struct {
    const char *sql, *expected;
} statements[] = {
    {"CREATE TABLE t(k TEXT);"
     "INSERT INTO t VALUES ('/a/x/1'), ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b')",
     ""},
    {"SELECT group_concat(k, ' ') FROM (SELECT k FROM t ORDER BY k COLLATE DIRTRAVERSE)",
     "/a /b /c /a/x /a/y /a/x/1 /b/z"},
    {"CREATE INDEX t_dir ON t(k COLLATE DIRTRAVERSE)", ""},
    {"SELECT group_concat(k, ' ') FROM (SELECT k FROM t WHERE k > '/a/x' COLLATE DIRTRAVERSE "
     "ORDER BY k COLLATE DIRTRAVERSE)",
     "/a/y /a/x/1 /b/z"},
    {"SELECT server_path_ns('-5:/a') || ' ' || server_path_rel('a:b:c') || ' ' || "
     "rebase_server_path('/a/b/c', '/a', '/x/y')",
     "-5 b:c /x/y/b/c"},
};

void worker(const char *library, int index, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        sqlite3 *db = nullptr;
        char *error = nullptr;
        if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
            check(false, "open");
            return;
        }
        sqlite3_enable_load_extension(db, 1);
        check(sqlite3_load_extension(db, library, nullptr, &error) == SQLITE_OK,
              std::string("load: ") + (error ? error : ""));
        sqlite3_free(error);
        for (const auto &statement : statements) {
            const std::string got = answer(db, statement.sql);
            check(got == statement.expected,
                  "thread " + std::to_string(index) + ": " + statement.sql + " gave '" + got + "'");
        }
        sqlite3_close(db);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    if (!sqlite3_threadsafe()) {
        std::fprintf(stderr, "this libsqlite3 is built without thread support\n");
        return 2;
    }
    constexpr int thread_count = 8, rounds = 300;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(worker, argv[1], i, rounds);
    for (std::thread &thread : threads)
        thread.join();
    std::printf("%d threads, %d connections loaded and queried\n", thread_count,
                thread_count * rounds);
    std::printf("%d passed, %d failed\n", checks - failures, failures.load());
    return failures ? 1 : 0;
}
