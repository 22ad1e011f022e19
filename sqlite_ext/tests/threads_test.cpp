// orvane_sqlite_ext on many threads at once, through Debian's libsqlite3: eight
// threads each open connections of their own, load the library into every one
// (so the routines table slot is rewritten while other threads' statements read
// it), and sort, index and call the three functions; every answer must be right.
// Usage: sqlite_ext_threads_test [GoogleTest options] <library>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sqlite_host.h"

namespace {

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

// Connections opened, loaded and queried by one thread; each wrong answer is
// reported (GoogleTest's assertions may be used from any thread).
void load_and_query(int thread, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        orvane_test::connection db = orvane_test::open_loaded();
        if (!db)
            return;
        for (const auto &statement : statements)
            EXPECT_EQ(orvane_test::answer(db.get(), statement.sql), statement.expected)
                << "thread " << thread << ", round " << round << ": " << statement.sql;
    }
}

TEST(Threads, EightThreadsLoadAndQueryAtOnce) {
    ASSERT_TRUE(sqlite3_threadsafe()) << "this libsqlite3 is built without thread support";
    constexpr int thread_count = 8, rounds = 300;
    std::vector<std::thread> threads;
    for (int i = 0; i < thread_count; ++i)
        threads.emplace_back(load_and_query, i, rounds);
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace
