// orvane_sqlite_ext when SQLite runs out of memory. Before SQLite is initialised
// the test installs, with SQLITE_CONFIG_MALLOC, an allocator over SQLite's own
// that fails the N-th allocation, either that one alone or it and every one after
// it, for N = 1, 2, 3, ... until a run needs fewer than N allocations. Lookaside
// is off, so every small allocation reaches it. Each run opens a connection,
// loads the library, and runs statements that use DIRTRAVERSE (a sort, an index
// build, a range through the index) and the three functions; every statement
// must give its right answer or SQLITE_NOMEM, and once the connection is closed
// exactly as many blocks are live as before it was opened. Runs are made for a
// UTF-8 and a UTF-16 database (where fetching an argument's text allocates), with
// the failures armed around the statements, and armed from the load on, where a
// registration that fails makes the load fail with a message that names it.
// Under the sanitizer build LeakSanitizer checks the process as well.
// Usage: sqlite_ext_alloc_failure_test [GoogleTest options] <library>
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "sqlite_host.h"

namespace {

// ---- the failing allocator ----------------------------------------------------

sqlite3_mem_methods sqlite_own;
long fail_at;            // 0: disarmed; else the allocation number that fails
bool fail_the_rest;      // fail every allocation after fail_at as well
long allocations;        // allocations (and reallocations) since arming
long failed_allocations; // allocations made to fail since arming
long live_blocks;

bool should_fail() {
    if (fail_at == 0)
        return false;
    const long number = ++allocations;
    if (number == fail_at || (fail_the_rest && number > fail_at)) {
        ++failed_allocations;
        return true;
    }
    return false;
}

void *failing_malloc(int size) {
    if (should_fail())
        return nullptr;
    void *block = sqlite_own.xMalloc(size);
    live_blocks += block != nullptr;
    return block;
}

void failing_free(void *block) {
    live_blocks -= block != nullptr;
    sqlite_own.xFree(block);
}

void *failing_realloc(void *block, int size) {
    return should_fail() ? nullptr : sqlite_own.xRealloc(block, size);
}

void arm(long n, bool rest) {
    fail_at = n, fail_the_rest = rest, allocations = failed_allocations = 0;
}

void disarm() {
    fail_at = 0;
}

// ---- the statements -----------------------------------------------------------

constexpr const char setup_sql[] =
    "CREATE TABLE t(k TEXT);"
    "INSERT INTO t VALUES ('/a/x/1'), ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b');"
    "CREATE TABLE p(s TEXT);"
    "INSERT INTO p VALUES ('123:/a/b'), ('-5:x'), ('no colon'), ('18446744073709551617:/w'),"
    " ('/a/b/c'), ('/a'), ('/ab');";

// Each statement gives one row of one text column (or no row, shown as "").
constexpr struct {
    const char *sql, *answer;
} statements[] = {
    {"SELECT group_concat(k, ' ') FROM (SELECT k FROM t ORDER BY k COLLATE DIRTRAVERSE)",
     "/a /b /c /a/x /a/y /a/x/1 /b/z"},
    {"CREATE INDEX t_dir ON t(k COLLATE DIRTRAVERSE)", ""},
    {"SELECT group_concat(k, ' ') FROM (SELECT k FROM t WHERE k > '/b' COLLATE DIRTRAVERSE "
     "ORDER BY k COLLATE DIRTRAVERSE)",
     "/c /a/x /a/y /a/x/1 /b/z"},
    {"SELECT group_concat(quote(server_path_ns(s)) || ' ' || quote(server_path_rel(s)), ';') "
     "FROM p",
     "123 '/a/b';-5 'x';NULL NULL;1 '/w';NULL NULL;NULL NULL;NULL NULL"},
    {"SELECT group_concat(rebase_server_path(s, '/a', '/x/y/'), ';') FROM p",
     "/x/y/3:/a/b;/x/y/:x;/x/y/ colon;/x/y/446744073709551617:/w;/x/y/b/c;/x/y/;/x/y/b"},
    {"SELECT max(k COLLATE DIRTRAVERSE) || ' ' || server_path_ns('7:' || max(k)) || "
     "rebase_server_path(max(k), '/', '9:/') FROM t",
     "/b/z 79:/c"},
};
constexpr int statement_count = int(std::size(statements));

enum class outcome { answered, out_of_memory, wrong };

// Runs one statement: its right answer or SQLITE_NOMEM.
outcome run_statement(sqlite3 *db, int i) {
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, statements[i].sql, -1, &stmt, nullptr);
    std::string text;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char *row = sqlite3_column_text(stmt, 0);
            if (row == nullptr && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
                rc = sqlite3_errcode(db); // the text could not be made
            text = row ? reinterpret_cast<const char *>(row) : "NULL";
            if (rc == SQLITE_ROW)
                rc = sqlite3_step(stmt);
        }
    }
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);

    outcome result = outcome::wrong;
    if (rc == SQLITE_DONE && text == statements[i].answer)
        result = outcome::answered;
    else if ((rc & 0xFF) == SQLITE_NOMEM)
        result = outcome::out_of_memory;
    EXPECT_NE(result, outcome::wrong)
        << "statement " << i << " with allocation " << fail_at << (fail_the_rest ? " and on" : "")
        << " failing: rc " << rc << " '" << message << "', got '" << text << "'";
    return result;
}

// ---- one run per failure point --------------------------------------------------

// A load that fails: SQLite runs out of memory before the entry is called, or a
// registration does and the entry's message names it (SQLite puts its own words
// before it). When every later allocation fails too, SQLite cannot make that
// message either and reports its code's text.
bool load_failure_expected(const std::string &error, bool rest) {
    static const std::string prefix = "error during initialization: cannot register ",
                             suffix = ": out of memory";
    const bool names_the_registration =
        error.rfind(prefix, 0) == 0 && error.size() > prefix.size() + suffix.size() &&
        error.compare(error.size() - suffix.size(), suffix.size(), suffix) == 0;
    return error == "out of memory" || names_the_registration ||
           (rest && error == "SQL logic error");
}

enum class arming { around_statements, from_the_load };

struct run_result {
    long failed_allocations;
    int answered;
};

// One connection: setup, load, statements, close.
run_result run_once(const char *encoding, arming when, long n, bool rest) {
    const long live_before = live_blocks;
    run_result result{0, 0};
    {
        orvane_test::connection db = orvane_test::open_connection();
        if (!db)
            return result;
        EXPECT_EQ(orvane_test::answer(db.get(), std::string("PRAGMA encoding = '") + encoding +
                                                    "';" + setup_sql),
                  "");
        if (when == arming::from_the_load)
            arm(n, rest);
        const std::string error = orvane_test::load_library(db.get());
        const bool loaded = error.empty();
        if (!loaded) {
            EXPECT_TRUE(when == arming::from_the_load && load_failure_expected(error, rest))
                << "load with allocation " << n << " failing: " << error;
        }
        if (when == arming::around_statements)
            arm(n, rest);
        for (int i = 0; loaded && i < statement_count; ++i)
            result.answered += run_statement(db.get(), i) == outcome::answered;
        result.failed_allocations = failed_allocations;
        disarm();
        EXPECT_EQ(sqlite3_close(db.release()), SQLITE_OK);
    }
    EXPECT_EQ(live_blocks, live_before)
        << "blocks left live after failing allocation " << n << (rest ? " and on" : "");
    return result;
}

using failure_plan = std::tuple<const char *, arming, bool>;

class AllocationFailure : public testing::TestWithParam<failure_plan> {
  protected:
    // SQLite takes an allocator only before it is initialised, once per process.
    static void SetUpTestSuite() {
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqlite_own), SQLITE_OK);
        sqlite3_mem_methods failing = sqlite_own;
        failing.xMalloc = failing_malloc;
        failing.xFree = failing_free;
        failing.xRealloc = failing_realloc;
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_MALLOC, &failing), SQLITE_OK);
        ASSERT_EQ(sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0), SQLITE_OK);
        ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
    }
};

// Every failure point in turn, up to the first run that needs no failed
// allocation: that run, with nothing failed, answers every statement.
TEST_P(AllocationFailure, EveryPointGivesTheAnswerOrOutOfMemory) {
    const auto [encoding, when, rest] = GetParam();
    long n = 1;
    run_result run;
    while ((run = run_once(encoding, when, n, rest)).failed_allocations > 0 && !HasFailure())
        ++n;
    EXPECT_GT(n, 1) << "no allocation was made to fail";
    EXPECT_EQ(run.answered, statement_count) << "the run past the last failure point";
    std::printf("failure points 1 to %ld tried\n", n - 1);
}

std::string plan_name(const failure_plan &plan) {
    const auto [encoding, when, rest] = plan;
    return std::string(encoding[4] == '8' ? "Utf8" : "Utf16") +
           (when == arming::around_statements ? "_AroundStatements" : "_FromTheLoad") +
           (rest ? "_AndEveryLater" : "_Alone");
}

INSTANTIATE_TEST_SUITE_P(
    Plans, AllocationFailure,
    testing::Combine(testing::Values("UTF-8", "UTF-16le"),
                     testing::Values(arming::around_statements, arming::from_the_load),
                     testing::Bool()),
    [](const testing::TestParamInfo<failure_plan> &info) { return plan_name(info.param); });

} // namespace
