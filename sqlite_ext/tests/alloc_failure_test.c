/* orvane_sqlite_ext when SQLite runs out of memory. Before sqlite3_initialize
 * the test installs, with SQLITE_CONFIG_MALLOC, an allocator over SQLite's own
 * that fails the N-th allocation, either that one alone or it and every one after
 * it, for N = 1, 2, 3, ... until a run needs fewer than N allocations. Lookaside
 * is off, so every small allocation reaches it. Each run opens a connection,
 * loads the library, and runs statements that use DIRTRAVERSE (a sort, an index
 * build, a range through the index) and the three functions; every statement
 * must give its right answer or SQLITE_NOMEM, and once the connection is closed
 * exactly as many blocks are live as before it was opened. Runs are made for a
 * UTF-8 and a UTF-16 database (where fetching an argument's text allocates), with
 * the failures armed around the statements, and armed from the load on, where a
 * registration that failed silently shows as SQLite's "no such ..." error.
 * Under the sanitizer build LeakSanitizer checks the process as well.
 * Usage: sqlite_ext_alloc_failure_test <library> */
#include <sqlite3.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures, checks;

/* Counts a check and reports it when it failed. */
__attribute__((format(printf, 2, 3))) static void check(int ok, const char *format, ...) {
    ++checks;
    if (ok)
        return;
    ++failures;
    va_list details;
    va_start(details, format);
    fputs("FAIL ", stderr);
    vfprintf(stderr, format, details);
    fputc('\n', stderr);
    va_end(details);
}

/* ---- the failing allocator ---------------------------------------------- */

static sqlite3_mem_methods sqlite_own;
static long fail_at;      /* 0: disarmed; else the allocation number that fails */
static int fail_the_rest; /* fail every allocation after fail_at as well */
static long allocations;  /* allocations (and reallocations) since arming */
static long failed_allocations;
static long live_blocks;

static int should_fail(void) {
    if (fail_at == 0)
        return 0;
    const long number = ++allocations;
    if (number == fail_at || (fail_the_rest && number > fail_at)) {
        ++failed_allocations;
        return 1;
    }
    return 0;
}

static void *failing_malloc(int size) {
    if (should_fail())
        return NULL;
    void *block = sqlite_own.xMalloc(size);
    live_blocks += block != NULL;
    return block;
}

static void failing_free(void *block) {
    live_blocks -= block != NULL;
    sqlite_own.xFree(block);
}

static void *failing_realloc(void *block, int size) {
    return should_fail() ? NULL : sqlite_own.xRealloc(block, size);
}

static void arm(long n, int rest) {
    fail_at = n, fail_the_rest = rest, allocations = failed_allocations = 0;
}

static void disarm(void) {
    fail_at = 0;
}

static void install_failing_allocator(void) {
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqlite_own) != SQLITE_OK) {
        fprintf(stderr, "cannot read SQLite's allocator\n");
        exit(2);
    }
    sqlite3_mem_methods failing = sqlite_own;
    failing.xMalloc = failing_malloc;
    failing.xFree = failing_free;
    failing.xRealloc = failing_realloc;
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &failing) != SQLITE_OK ||
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0) != SQLITE_OK ||
        sqlite3_initialize() != SQLITE_OK) {
        fprintf(stderr, "cannot install the failing allocator\n");
        exit(2);
    }
}

/* ---- the statements ------------------------------------------------------ */

static const char *lib_path;

static const char setup_sql[] =
    "CREATE TABLE t(k TEXT);"
    "INSERT INTO t VALUES ('/a/x/1'), ('/b/z'), ('/a/y'), ('/c'), ('/a'), ('/a/x'), ('/b');"
    "CREATE TABLE p(s TEXT);"
    "INSERT INTO p VALUES ('123:/a/b'), ('-5:x'), ('no colon'), ('18446744073709551617:/w'),"
    " ('/a/b/c'), ('/a'), ('/ab');";

/* Each statement gives one row of one text column (or no row, shown as ""). */
static const struct {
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
enum { statement_count = sizeof statements / sizeof *statements };

enum outcome { answered, out_of_memory, not_registered, wrong };

/* Runs one statement: its right answer, SQLITE_NOMEM, or (when registrations
 * may have failed) SQLite's error for a name it does not know. */
static enum outcome run_statement(sqlite3 *db, int i, int registration_may_fail) {
    sqlite3_stmt *stmt = NULL;
    int rc = sqlite3_prepare_v2(db, statements[i].sql, -1, &stmt, NULL);
    const char *text = "";
    char *copy = NULL;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            text = (const char *)sqlite3_column_text(stmt, 0);
            if (text == NULL && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
                rc = sqlite3_errcode(db); /* the text could not be made */
            copy = text ? strdup(text) : NULL;
            text = copy ? copy : "NULL";
            if (rc == SQLITE_ROW)
                rc = sqlite3_step(stmt);
        }
    }
    const char *message = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);

    enum outcome result = wrong;
    if (rc == SQLITE_DONE && strcmp(text, statements[i].answer) == 0)
        result = answered;
    else if ((rc & 0xFF) == SQLITE_NOMEM)
        result = out_of_memory;
    else if (registration_may_fail && rc == SQLITE_ERROR &&
             (strncmp(message, "no such function: ", 18) == 0 ||
              strncmp(message, "no such collation sequence: DIRTRAVERSE", 39) == 0))
        result = not_registered;
    check(result != wrong, "statement %d failing allocation %ld%s: rc %d '%s', got '%s'", i,
          fail_at, fail_the_rest ? " and on" : "", rc, message, text);
    free(copy);
    return result;
}

/* ---- one run per failure point ------------------------------------------ */

static long outcome_counts[4];

enum arming { around_statements, from_the_load };

/* One connection: setup, load, statements, close. Returns the number of
 * allocations that were made to fail (0 once n lies past the run's last). */
static long run_once(const char *encoding, enum arming arming, long n, int rest) {
    const long live_before = live_blocks;
    sqlite3 *db = NULL;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open a database\n");
        exit(2);
    }
    char *pragma = sqlite3_mprintf("PRAGMA encoding = '%s';", encoding);
    check(sqlite3_exec(db, pragma, 0, 0, 0) == SQLITE_OK &&
              sqlite3_exec(db, setup_sql, 0, 0, 0) == SQLITE_OK,
          "setup: %s", sqlite3_errmsg(db));
    sqlite3_free(pragma);
    sqlite3_enable_load_extension(db, 1);

    if (arming == from_the_load)
        arm(n, rest);
    char *error = NULL;
    int rc = sqlite3_load_extension(db, lib_path, NULL, &error);
    check(rc == SQLITE_OK || (arming == from_the_load && rc == SQLITE_NOMEM),
          "load with allocation %ld failing: %d %s", n, rc, error ? error : "");
    sqlite3_free(error);
    if (arming == around_statements)
        arm(n, rest);
    if (rc == SQLITE_OK)
        for (int i = 0; i < statement_count; ++i)
            ++outcome_counts[run_statement(db, i, arming == from_the_load)];
    disarm();

    check(sqlite3_close(db) == SQLITE_OK, "close: %s", sqlite3_errmsg(db));
    check(live_blocks == live_before, "%ld blocks left live after failing allocation %ld%s",
          live_blocks - live_before, n, rest ? " and on" : "");
    return failed_allocations;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    lib_path = argv[1];
    install_failing_allocator();

    static const char *const encodings[] = {"UTF-8", "UTF-16le"};
    static const char *const arming_names[] = {"around the statements", "from the load on"};
    long points = 0;
    for (int e = 0; e < 2; ++e) {
        /* A run that fails nothing must answer every statement. */
        const long answered_before = outcome_counts[answered];
        run_once(encodings[e], around_statements, 0, 0);
        check(outcome_counts[answered] - answered_before == statement_count,
              "%s: the run without failures did not answer every statement", encodings[e]);
        for (int arming = around_statements; arming <= from_the_load; ++arming)
            for (int rest = 0; rest <= 1; ++rest) {
                long n = 1;
                while (run_once(encodings[e], (enum arming)arming, n, rest) > 0)
                    ++n;
                printf("%s, %s, failing allocation N%s: N = 1 to %ld\n", encodings[e],
                       arming_names[arming], rest ? " and every later one" : " alone", n - 1);
                points += n - 1;
            }
    }
    printf("%ld failure points tried; statements answered %ld, out of memory %ld, "
           "not registered %ld\n",
           points, outcome_counts[answered], outcome_counts[out_of_memory],
           outcome_counts[not_registered]);
    printf("%d passed, %d failed\n", checks - failures, failures);
    return failures ? 1 : 0;
}
