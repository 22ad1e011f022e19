/* Tests of orvane_sqlite_ext through Debian's libsqlite3 C API: loading under
 * both entry names and SQLite's default, the shared SQL case table, whole sorts
 * of generated trees against a directory-by-directory walk, a connection that
 * did not load the library, and the entry's behaviour when registrations fail.
 * Where real SQLite cannot reach a path of the glue (the argument guard, a null
 * text, a failed allocation, the length cap), a copy of SQLite's own routines
 * table with a few routines replaced stands in, beside the real runs.
 * Usage: sqlite_ext_api_test <library> <sql_cases.txt> */
#define SQLITE_CORE 1 /* the routines table's layout without its call macros */
#include <sqlite3.h>
#include <sqlite3ext.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts the CHECKs whose condition was false; main turns a nonzero count into exit status 1. */
static int failures;
static int checks;
/* Counts every check and, on a false condition, prints the file, the line and a printf-style
   message, then carries on so that one run reports every failure; the do/while(0) wrapper lets a
   CHECK stand as a single statement after an unbraced if. */
#define CHECK(cond, ...)                                                                           \
    do {                                                                                           \
        ++checks;                                                                                  \
        if (!(cond)) {                                                                             \
            ++failures;                                                                            \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__);                                   \
            fprintf(stderr, __VA_ARGS__);                                                          \
            fputc('\n', stderr);                                                                   \
        }                                                                                          \
    } while (0)

/* Set from argv in main before any load, and used both by sqlite3_load_extension and by dlopen. */
static const char *lib_path;
static const char *cases_path;

/* The shape of an SQLite extension entry: the connection, an out-parameter for an error message,
   and the routines table the library calls through. */
typedef int (*entry_fn)(sqlite3 *, char **, const sqlite3_api_routines *);

/* ---- loading ---------------------------------------------------------- */

static sqlite3 *open_db(void) {
    sqlite3 *db = NULL;
    /* Exit status 2 marks a setup failure, kept apart from status 1, which means checks failed. */
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        fprintf(stderr, "cannot open a database\n");
        exit(2);
    }
    return db;
}

static sqlite3 *open_with_extension(const char *entry) {
    sqlite3 *db = open_db();
    char *err = NULL;
    /* Loading must be enabled on the connection first, or sqlite3_load_extension refuses. */
    sqlite3_enable_load_extension(db, 1);
    /* A null entry makes SQLite look for its default entry name instead of a named one. */
    int rc = sqlite3_load_extension(db, lib_path, entry, &err);
    CHECK(rc == SQLITE_OK, "load with entry %s: %s", entry ? entry : "(default)", err ? err : "");
    sqlite3_free(err);
    /* The connection is returned even after a failed load, so the later checks still run and
       report what is missing. */
    return db;
}

/* ---- the shared SQL case table ---------------------------------------- */

/* Runs "SELECT quote(<expr>)" and compares with the expected text, or checks
 * that the statement fails with the expected message. */
static void run_case(sqlite3 *db, const char *label, int line, const char *expr,
                     const char *expected) {
    static const char error_prefix[] = "error: ";
    /* An expected text starting with "error: " means the statement must fail, and the rest of the
       text is the exact message sqlite3_errmsg must give. */
    const int wants_error = strncmp(expected, error_prefix, strlen(error_prefix)) == 0;
    /* quote() renders the value as an SQL literal, so an integer 123, the text '123' and NULL each
       compare differently. */
    char *sql = sqlite3_mprintf("SELECT quote(%s)", expr);
    sqlite3_stmt *stmt = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, NULL);
    /* Step only after a successful prepare; rc then holds either the prepare error or the step's
       code. */
    if (rc == SQLITE_OK)
        rc = sqlite3_step(stmt);
    if (wants_error) {
        const char *message = expected + strlen(error_prefix);
        CHECK(rc != SQLITE_ROW && strcmp(sqlite3_errmsg(db), message) == 0,
              "%s line %d: %s: expected error '%s', got rc %d '%s'", label, line, expr, message, rc,
              sqlite3_errmsg(db));
    } else {
        /* No row gives a null, which the CHECK reports as "nothing"; the column text stays valid
           only until finalize, so the comparison runs first. */
        const char *got = rc == SQLITE_ROW ? (const char *)sqlite3_column_text(stmt, 0) : NULL;
        CHECK(got && strcmp(got, expected) == 0, "%s line %d: %s: expected %s, got %s (%s)", label,
              line, expr, expected, got ? got : "nothing", sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    sqlite3_free(sql);
}

static void run_case_file(sqlite3 *db, const char *label) {
    FILE *f = fopen(cases_path, "r");
    if (!f) {
        fprintf(stderr, "cannot read %s\n", cases_path);
        exit(2);
    }
    char line[4096];
    for (int number = 1; fgets(line, sizeof line, f); ++number) {
        /* Cuts the line at its first CR or LF, so files with either line ending read the same. */
        line[strcspn(line, "\r\n")] = '\0';
        const char *start = line + strspn(line, " \t");
        /* Blank lines and lines whose first non-blank byte is '#' are skipped, but still counted
           so reported line numbers match the file. */
        if (*start == '\0' || *start == '#')
            continue;
        char *sep = NULL;
        /* Keeping the last separator lets the expression itself contain " => ", e.g. inside a
           string literal. */
        for (char *p = strstr(line, " => "); p; p = strstr(p + 1, " => "))
            sep = p; /* the last separator, as the shell runner splits */
        CHECK(sep != NULL, "%s line %d has no separator", cases_path, number);
        if (!sep)
            continue;
        *sep = '\0';
        /* The expected text starts four bytes past the separator, the length of " => ". */
        run_case(db, label, number, line, sep + 4);
    }
    fclose(f);
}

/* ---- whole sorts of generated trees ------------------------------------ */

static unsigned long long rng_state;
/* An xorshift step over 64 bits; a zero state would stay zero, so seeds must be nonzero, and bound
   must be above 0 for the modulo. */
static unsigned next_random(unsigned bound) {
    rng_state ^= rng_state << 13;
    rng_state ^= rng_state >> 7;
    rng_state ^= rng_state << 17;
    return (unsigned)(rng_state % bound);
}

/* A growable array of keys; each key is a strdup copy owned by the list, and the caller frees
   every key and then the array. */
struct key_list {
    char **keys;
    int count, capacity;
};

static void add_key(struct key_list *list, const char *key) {
    if (list->count == list->capacity) {
        /* Capacity starts at 256 and doubles each time it fills: 256, 512, 1024, ... */
        list->capacity = list->capacity ? 2 * list->capacity : 256;
        list->keys = realloc(list->keys, sizeof *list->keys * list->capacity);
    }
    list->keys[list->count++] = strdup(key);
}

/* A name has at most 3 bytes plus its terminator; a child can be a key, a directory with children,
   both, or neither. */
typedef struct {
    char name[8];
    int is_key, has_children;
} child;

/* Names in byte order, a proper prefix first: the order of one listing. */
static int compare_names(const void *x, const void *y) {
    const char *a = ((const child *)x)->name, *b = ((const child *)y)->name;
    size_t la = strlen(a), lb = strlen(b);
    /* memcmp compares bytes as unsigned, so a byte above 0x7F sorts after '~'; on a shared prefix
       the shorter name wins, so "a" precedes "ab". */
    int c = memcmp(a, b, la < lb ? la : lb);
    return c ? c : (la > lb) - (la < lb);
}

/* Generates a directory below `path` and appends its keys in the order a walk
 * lists them: the directory's own entries by name, then each subdirectory's
 * contents in turn. Names may be empty and use bytes around '/' and above 0x7F. */
static void walk_generated_dir(struct key_list *out, const char *path, int depth) {
    /* sizeof minus one leaves out the terminator, giving eight bytes to choose from. */
    static const char alphabet[] = "ab-.A~\xC3\xA9";
    child children[8];
    /* Zero to seven children per directory. */
    int n = (int)next_random(8);
    for (int i = 0; i < n; ++i) {
        int len, clash;
        do {
            /* A length of 0 is allowed, so the path "" with an empty child name gives the key "/". */
            len = (int)next_random(4);
            for (int j = 0; j < len; ++j)
                children[i].name[j] = alphabet[next_random(sizeof alphabet - 1)];
            children[i].name[len] = '\0';
            /* A name equal to an earlier sibling's is drawn again, keeping each listing free of
               duplicates. */
            clash = 0;
            for (int j = 0; j < i; ++j)
                clash |= strcmp(children[j].name, children[i].name) == 0;
        } while (clash);
        /* About seven in ten children are keys and four in ten have children; the depth limit of 6
           ends the recursion. */
        children[i].is_key = next_random(10) < 7;
        children[i].has_children = depth < 6 && next_random(10) < 4;
    }
    /* Sorting before either loop makes both the keys and the subdirectory visits follow the
       listing order. */
    qsort(children, (size_t)n, sizeof *children, compare_names);
    /* Seven levels of at most three-byte names with separators stay far inside 256 bytes. */
    char sub[256];
    /* All of this directory's keys come before anything inside its subdirectories, e.g. "/a /b /c
       /a/x" rather than "/a /a/x /b". */
    for (int i = 0; i < n; ++i)
        if (children[i].is_key) {
            snprintf(sub, sizeof sub, "%s/%s", path, children[i].name);
            add_key(out, sub);
        }
    for (int i = 0; i < n; ++i)
        if (children[i].has_children) {
            snprintf(sub, sizeof sub, "%s/%s", path, children[i].name);
            walk_generated_dir(out, sub, depth + 1);
        }
}

/* Compares the statement's rows in order with the expected list; extra rows, missing rows and
   mismatches all fail the CHECK. */
static void check_order(sqlite3 *db, const char *sql, const struct key_list *expected,
                        const char *what) {
    sqlite3_stmt *stmt = NULL;
    CHECK(sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) == SQLITE_OK, "%s: %s", what,
          sqlite3_errmsg(db));
    int i = 0, mismatches = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const char *k = (const char *)sqlite3_column_text(stmt, 0);
        if (i >= expected->count || strcmp(k, expected->keys[i]) != 0) {
            /* Only the first mismatch is printed, since one misplaced key shifts every later row. */
            if (mismatches++ == 0)
                fprintf(stderr, "%s: row %d is '%s', expected '%s'\n", what, i, k,
                        i < expected->count ? expected->keys[i] : "(end)");
        }
        ++i;
    }
    CHECK(mismatches == 0 && i == expected->count, "%s: %d mismatches, %d of %d rows", what,
          mismatches, i, expected->count);
    sqlite3_finalize(stmt);
}

static void check_tree_sorts(sqlite3 *db) {
    /* Six seeds, each giving a different tree that is the same on every run. */
    for (unsigned long long seed = 1; seed <= 6; ++seed) {
        struct key_list keys = {0};
        /* The multiplier is odd, so its product with seeds 1 to 6 is never zero modulo 2^64, as
           the xorshift state requires. */
        rng_state = 0x9E3779B97F4A7C15ull * seed;
        for (;;) { /* one tree of a useful size */
            walk_generated_dir(&keys, "", 0);
            /* Trees under 300 keys are discarded; the generator state carries on, so the next
               attempt builds a different tree. */
            if (keys.count >= 300)
                break;
            for (int i = 0; i < keys.count; ++i)
                free(keys.keys[i]);
            keys.count = 0;
        }
        /* Dropping the table also drops the previous seed's index before the new keys go in. */
        sqlite3_exec(db, "DROP TABLE IF EXISTS t; CREATE TABLE t(k TEXT)", 0, 0, 0);
        /* insert in a shuffled order */
        int *order = malloc(sizeof *order * keys.count);
        for (int i = 0; i < keys.count; ++i)
            order[i] = i;
        /* A Fisher-Yates shuffle, so that insertion order never already matches the expected order
           and the collation has to do the sorting. */
        for (int i = keys.count - 1; i > 0; --i) {
            int j = (int)next_random((unsigned)i + 1), tmp = order[i];
            order[i] = order[j], order[j] = tmp;
        }
        sqlite3_stmt *insert = NULL;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?)", -1, &insert, NULL);
        for (int i = 0; i < keys.count; ++i) {
            /* SQLITE_STATIC is enough because the keys stay allocated until after the statement is
               finalized. */
            sqlite3_bind_text(insert, 1, keys.keys[order[i]], -1, SQLITE_STATIC);
            CHECK(sqlite3_step(insert) == SQLITE_DONE, "insert: %s", sqlite3_errmsg(db));
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        free(order);
        check_order(db, "SELECT k FROM t ORDER BY k COLLATE DIRTRAVERSE", &keys, "ORDER BY");
        CHECK(sqlite3_exec(db, "CREATE INDEX t_dir ON t(k COLLATE DIRTRAVERSE)", 0, 0, 0) ==
                  SQLITE_OK,
              "create index: %s", sqlite3_errmsg(db));
        /* INDEXED BY makes the prepare fail if the index cannot be used, so this walk really reads
           t_dir. */
        check_order(db, "SELECT k FROM t INDEXED BY t_dir ORDER BY k COLLATE DIRTRAVERSE", &keys,
                    "index walk");
        /* no pair out of order, seen through SQL alone */
        sqlite3_stmt *pairs = NULL;
        /* Numbers the rows in collation order and joins each row with the next one, counting pairs
           where the earlier key is not strictly less; zero also shows that no two distinct keys
           compare equal. */
        sqlite3_prepare_v2(db,
                           "WITH s AS (SELECT k, row_number() OVER (ORDER BY k COLLATE "
                           "DIRTRAVERSE) AS n FROM t) SELECT count(*) FROM s x JOIN s y "
                           "ON y.n = x.n + 1 WHERE NOT (x.k < y.k COLLATE DIRTRAVERSE)",
                           -1, &pairs, NULL);
        CHECK(sqlite3_step(pairs) == SQLITE_ROW && sqlite3_column_int(pairs, 0) == 0,
              "adjacent pairs out of order");
        sqlite3_finalize(pairs);
        for (int i = 0; i < keys.count; ++i)
            free(keys.keys[i]);
        free(keys.keys);
    }
}

/* ---- a connection that did not load the library ------------------------ */

static void check_unloaded_connection(void) {
    static const struct {
        const char *sql, *message;
    } cases[] = {
        {"SELECT 'a' < 'b' COLLATE DIRTRAVERSE", "no such collation sequence: DIRTRAVERSE"},
        {"SELECT server_path_ns('1:/a')", "no such function: server_path_ns"},
        {"SELECT server_path_rel('1:/a')", "no such function: server_path_rel"},
        {"SELECT rebase_server_path('/a', '/a', '/b')", "no such function: rebase_server_path"},
    };
    /* A fresh connection that never loaded the library: the collation and the three functions must
       be unknown when the statement is prepared. */
    sqlite3 *db = open_db();
    for (size_t i = 0; i < sizeof cases / sizeof *cases; ++i) {
        sqlite3_stmt *stmt = NULL;
        int rc = sqlite3_prepare_v2(db, cases[i].sql, -1, &stmt, NULL);
        CHECK(rc != SQLITE_OK && strcmp(sqlite3_errmsg(db), cases[i].message) == 0,
              "unloaded connection: %s gave rc %d '%s'", cases[i].sql, rc, sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
}

/* ---- the routines table and the entry points ---------------------------- */

static const sqlite3_api_routines *real_api;

/* Runs as an auto-extension for each new connection and keeps the routines table SQLite passes in. */
static int capture_api(sqlite3 *db, char **err, const sqlite3_api_routines *api) {
    (void)db, (void)err;
    real_api = api;
    return SQLITE_OK;
}

static void capture_real_api(void) {
    /* Registered only long enough to open and close one connection, then cancelled so later
       connections are not affected. */
    sqlite3_auto_extension((void (*)(void))capture_api);
    sqlite3 *db = open_db();
    sqlite3_close(db);
    sqlite3_cancel_auto_extension((void (*)(void))capture_api);
    if (!real_api) {
        fprintf(stderr, "could not capture the routines table\n");
        exit(2);
    }
}

static entry_fn entry_named(void *lib, const char *name) {
    entry_fn entry = NULL;
    *(void **)&entry = dlsym(lib, name);
    if (!entry) {
        fprintf(stderr, "%s not exported: %s\n", name, dlerror());
        exit(2);
    }
    return entry;
}

static const char *const entry_names[] = {"sqlite3_orvanesqliteext_init", "sqlite3_extension_init"};

/* Real SQLite refuses to replace a collation or function while a statement
 * using the connection is active: every registration fails with SQLITE_BUSY, and
 * the entry still returns 0 without touching the error message. */
static void check_entry_with_busy_connection(void *lib) {
    for (int e = 0; e < 2; ++e) {
        sqlite3 *db = open_with_extension(entry_names[e]);
        sqlite3_stmt *stmt = NULL;
        /* A recursive CTE giving three rows, each calling server_path_ns; after the first step the
           statement is active. */
        sqlite3_prepare_v2(db,
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                           "WHERE x < 3) SELECT server_path_ns(x || ':/a') FROM c",
                           -1, &stmt, NULL);
        CHECK(sqlite3_step(stmt) == SQLITE_ROW, "busy: first row");
        /* The entry gets a pointer to a local sentinel; if it wrote a message the pointer would
           change. */
        char sentinel = 0, *err = &sentinel;
        /* Calls the entry straight from the library with the real table while that statement is
           still active. */
        int rc = entry_named(lib, entry_names[e])(db, &err, real_api);
        CHECK(rc == SQLITE_OK && err == &sentinel, "busy: %s returned %d", entry_names[e], rc);
        CHECK(sqlite3_errcode(db) == SQLITE_BUSY, "busy: registrations did not fail (%s)",
              sqlite3_errmsg(db));
        int rows = 1;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            CHECK(sqlite3_column_int(stmt, 0) == ++rows, "busy: row %d", rows);
        CHECK(rows == 3, "busy: %d rows", rows);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
}

/* The stand-in table: registrations are recorded and refused, values are
 * stand-in structs, results are recorded, malloc can be made to fail. */
struct fake_value {
    /* A value as the fakes see it; pointers to it are cast to sqlite3_value and read only by the
       fake routines. */
    int type;
    const unsigned char *text;
};
/* What the last call reported: calls counts result setters, so 0 means no result at all; text is
   this file's own copy, freed in call. */
static struct {
    int calls;
    const char *kind;
    char message[64];
    sqlite3_int64 integer;
    char *text;
    int length;
    void (*destructor)(void *);
} result;
/* value_text_calls counts text fetches; a nonzero malloc_fails makes fake_malloc return null;
   live_blocks counts blocks from fake_malloc not yet freed. */
static int value_text_calls, malloc_fails, live_blocks;

typedef void (*sql_function)(sqlite3_context *, int, sqlite3_value **);
struct registration {
    const char *name;
    int arg_count, flags;
    void *user_data;
    sql_function routine;
    int has_step_or_final;
};
/* At most eight registrations are recorded; any further ones are dropped. */
static struct registration registered[8];
static int registered_count, collations_seen;

static int fake_create_collation(sqlite3 *db, const char *name, int enc, void *user_data,
                                 int (*compare)(void *, int, const void *, int, const void *)) {
    (void)db;
    /* The collation must be DIRTRAVERSE, UTF-8, with no user data and a compare routine. */
    CHECK(strcmp(name, "DIRTRAVERSE") == 0 && enc == SQLITE_UTF8 && !user_data && compare,
          "collation registered as %s/%d", name, enc);
    ++collations_seen;
    /* Refusing makes each registration fail, to check that the entry still returns 0. */
    return SQLITE_ERROR;
}
static int fake_create_function(sqlite3 *db, const char *name, int arg_count, int flags,
                                void *user_data, sql_function routine, sql_function step,
                                void (*final)(sqlite3_context *)) {
    (void)db;
    if (registered_count < 8)
        registered[registered_count++] = (struct registration){
            /* Records whether a step or final routine was given, so a scalar-only registration can
               be checked. */
            name, arg_count, flags, user_data, routine, step != NULL || final != NULL};
    return SQLITE_ERROR;
}
static void record(const char *kind) {
    ++result.calls;
    result.kind = kind;
}
static int fake_value_type(sqlite3_value *v) {
    return ((struct fake_value *)v)->type;
}
static const unsigned char *fake_value_text(sqlite3_value *v) {
    ++value_text_calls;
    return ((struct fake_value *)v)->text;
}
static int fake_value_bytes(sqlite3_value *v) {
    /* The byte count comes from strlen and is not counted as a fetch, so only value_text calls
       show fetch order. */
    const unsigned char *text = ((struct fake_value *)v)->text;
    return text ? (int)strlen((const char *)text) : 0;
}
static void fake_result_null(sqlite3_context *c) {
    (void)c, record("null");
}
static void fake_result_int64(sqlite3_context *c, sqlite3_int64 v) {
    (void)c, record("int64"), result.integer = v;
}
static void fake_result_error(sqlite3_context *c, const char *m, int n) {
    (void)c, record("error"), result.length = n;
    /* The message is copied, cut to 63 bytes, and the length argument is kept so the test can
       check for -1. */
    snprintf(result.message, sizeof result.message, "%s", m);
}
static void fake_result_error_nomem(sqlite3_context *c) {
    (void)c, record("nomem");
}
static void fake_result_text(sqlite3_context *c, const char *t, int n, void (*d)(void *)) {
    (void)c, record("text"), result.length = n, result.destructor = d;
    /* The text is copied because the caller may free its buffer once the call returns; the
       destructor is kept to check for SQLITE_TRANSIENT. */
    result.text = strdup(t);
}
static void *fake_malloc(int n) {
    if (malloc_fails)
        return NULL;
    ++live_blocks;
    return malloc((size_t)n);
}
static void fake_free(void *p) {
    live_blocks -= p != NULL;
    free(p);
}

/* Finds a routine among the recorded registrations, exiting with status 2 if the name is absent. */
static sql_function routine_named(const char *name) {
    for (int i = 0; i < registered_count; ++i)
        if (strcmp(registered[i].name, name) == 0)
            return registered[i].routine;
    fprintf(stderr, "%s was not registered\n", name);
    exit(2);
}

static void call(sql_function f, int argc, sqlite3_value **argv) {
    /* Frees the previous copied text before zeroing the record, so each call starts from no result
       and no fetches. */
    free(result.text);
    memset(&result, 0, sizeof result);
    value_text_calls = 0;
    sqlite3_context *ctx = (sqlite3_context *)&result; /* never dereferenced by the fakes */
    f(ctx, argc, argv);
}

static void check_with_fake_table(void *lib) {
    /* A copy of the real table, so routines not replaced below still go to SQLite. */
    sqlite3_api_routines fake = *real_api;
    fake.create_collation = fake_create_collation;
    fake.create_function = fake_create_function;
    fake.value_type = fake_value_type;
    fake.value_text = fake_value_text;
    fake.value_bytes = fake_value_bytes;
    fake.result_null = fake_result_null;
    fake.result_int64 = fake_result_int64;
    fake.result_error = fake_result_error;
    fake.result_error_nomem = fake_result_error_nomem;
    fake.result_text = fake_result_text;
    fake.malloc = fake_malloc;
    fake.free = fake_free;

    /* Every registration refused: both entries still return 0, leave the error
     * message alone, and register exactly the four names, UTF-8 and nothing else. */
    for (int e = 0; e < 2; ++e) {
        registered_count = collations_seen = 0;
        char sentinel = 0, *err = &sentinel;
        /* The fake table's address stands as the connection; the fake registration routines ignore
           it. */
        int rc = entry_named(lib, entry_names[e])((sqlite3 *)&fake, &err, &fake);
        CHECK(rc == SQLITE_OK && err == &sentinel, "%s with refused registrations: %d",
              entry_names[e], rc);
        CHECK(collations_seen == 1 && registered_count == 3, "registrations: %d + %d",
              collations_seen, registered_count);
        static const struct {
            const char *name;
            int arg_count;
        } expected[] = {{"server_path_ns", 1}, {"server_path_rel", 1}, {"rebase_server_path", 3}};
        /* Also bounded by three so a short list never reads past the expected array. */
        for (int i = 0; i < registered_count && i < 3; ++i)
            CHECK(strcmp(registered[i].name, expected[i].name) == 0 &&
                      registered[i].arg_count == expected[i].arg_count &&
                      registered[i].flags == SQLITE_UTF8 && !registered[i].user_data &&
                      registered[i].routine && !registered[i].has_step_or_final,
                  "registration %d: %s/%d flags %d", i, registered[i].name, registered[i].arg_count,
                  registered[i].flags);
    }

    /* The routine pointers come from the registrations recorded for the last entry. */
    sql_function ns = routine_named("server_path_ns"), rel = routine_named("server_path_rel"),
                 rebase = routine_named("rebase_server_path");
    struct fake_value text_a = {SQLITE_TEXT, (const unsigned char *)"1:/a/b"};
    struct fake_value text_b = {SQLITE_TEXT, (const unsigned char *)"1:/a"};
    struct fake_value text_c = {SQLITE_TEXT, (const unsigned char *)"2:/z/"};
    struct fake_value no_text = {SQLITE_TEXT, NULL};
    struct fake_value integer = {SQLITE_INTEGER, NULL};
    sqlite3_value *args3[] = {(sqlite3_value *)&text_a, (sqlite3_value *)&text_b,
                              (sqlite3_value *)&text_c};

    /* the argument guard */
    struct {
        sql_function f;
        int argc;
        int null_argv;
    } guard[] = {{ns, 2, 0},  {ns, 1, 1},     {ns, 0, 0},    {rel, 3, 0},
                 {rel, 1, 1}, {rebase, 1, 0}, {rebase, 3, 1}};
    for (size_t i = 0; i < sizeof guard / sizeof *guard; ++i) {
        call(guard[i].f, guard[i].argc, guard[i].null_argv ? NULL : args3);
        CHECK(result.calls == 1 && strcmp(result.kind, "error") == 0 &&
                  strcmp(result.message, "invalid arguments") == 0 && result.length == -1 &&
                  value_text_calls == 0,
              "guard case %zu: %s '%s'", i, result.kind ? result.kind : "none", result.message);
    }

    /* SQLite cannot supply a text: no result at all */
    sqlite3_value *missing[] = {(sqlite3_value *)&no_text};
    /* A TEXT value with a null text, as when SQLite cannot make the text. */
    call(ns, 1, missing);
    CHECK(result.calls == 0, "ns without text set a result");
    call(rel, 1, missing);
    CHECK(result.calls == 0, "rel without text set a result");
    for (int i = 0; i < 3; ++i) {
        sqlite3_value *args[] = {args3[0], args3[1], args3[2]};
        args[i] = (sqlite3_value *)&no_text;
        call(rebase, 3, args);
        /* With the missing text at position i, exactly i + 1 fetches show that fetching stops at
           the first missing text. */
        CHECK(result.calls == 0 && value_text_calls == i + 1,
              "rebase without text %d: %d results, %d fetches", i, result.calls, value_text_calls);
    }
    /* types are all checked before any text is fetched */
    sqlite3_value *late_integer[] = {args3[0], args3[1], (sqlite3_value *)&integer};
    call(rebase, 3, late_integer);
    /* An integer third argument gives NULL with no fetches, showing all three types are checked
       before any text. */
    CHECK(result.calls == 1 && strcmp(result.kind, "null") == 0 && value_text_calls == 0,
          "rebase with a late integer");

    /* results: transient texts of length -1; the scratch block is released */
    call(rebase, 3, args3);
    /* From "1:/a/b", "1:/a" and "2:/z/" the rebased text must be "2:/z/b"; live_blocks back at 0
       shows the scratch block was freed. */
    CHECK(result.calls == 1 && strcmp(result.kind, "text") == 0 &&
              strcmp(result.text, "2:/z/b") == 0 && result.length == -1 &&
              result.destructor == SQLITE_TRANSIENT && live_blocks == 0,
          "rebase result %s", result.text ? result.text : "none");
    call(rel, 1, args3);
    CHECK(result.calls == 1 && strcmp(result.kind, "text") == 0 &&
              strcmp(result.text, "/a/b") == 0 && result.length == -1 &&
              result.destructor == SQLITE_TRANSIENT,
          "rel result");
    call(ns, 1, args3);
    /* "1:/a/b" gives the integer 1. */
    CHECK(result.calls == 1 && strcmp(result.kind, "int64") == 0 && result.integer == 1,
          "ns result");

    /* a failed scratch allocation: SQLite's out-of-memory error, nothing written */
    malloc_fails = 1;
    /* The flag is cleared straight after the call, so the following allocations succeed. */
    call(rebase, 3, args3);
    malloc_fails = 0;
    CHECK(result.calls == 1 && strcmp(result.kind, "nomem") == 0, "rebase without memory: %s",
          result.kind ? result.kind : "none");

    /* the length cap: 536870911 bytes overflow, one byte less does not */
    const size_t cap = 536870911;
    /* cap + 1 bytes hold cap letters and a terminator. */
    unsigned char *big = malloc(cap + 1);
    memset(big, 'a', cap);
    big[cap] = 0;
    struct fake_value long_text = {SQLITE_TEXT, big};
    for (int i = 0; i < 3; ++i) {
        sqlite3_value *args[] = {args3[0], args3[1], args3[2]};
        args[i] = (sqlite3_value *)&long_text;
        /* A letter in the last position makes the text exactly cap bytes long, which must give the
           overflow error. */
        big[cap - 1] = 'a';
        call(rebase, 3, args);
        CHECK(result.calls == 1 && strcmp(result.kind, "error") == 0 &&
                  strcmp(result.message, "overflow") == 0 && result.length == -1,
              "cap reached in argument %d: %s", i, result.kind ? result.kind : "none");
        /* A terminator there shortens the text to cap - 1 bytes, which must give a text result;
           both lengths are tried in each argument position. */
        big[cap - 1] = 0;
        call(rebase, 3, args);
        CHECK(result.calls == 1 && strcmp(result.kind, "text") == 0,
              "one byte under the cap in argument %d: %s", i, result.kind ? result.kind : "none");
    }
    free(big);
    free(result.text);
    result.text = NULL;

    /* put the real table back into the library's slot */
    sqlite3 *db = open_db();
    char *err = NULL;
    /* The fake table is a local of this function, so a real load replaces it before the function
       returns. */
    entry_named(lib, entry_names[0])(db, &err, real_api);
    sqlite3_close(db);
}

/* A text at the cap through real SQLite (its length limit is larger). */
static void check_real_overflow(sqlite3 *db) {
    /* hex() doubles the length: 268435456 zero bytes become 536870912 characters, one more than
       the cap. */
    run_case(db, "real overflow", 0, "rebase_server_path(hex(zeroblob(268435456)), '/a', '/x')",
             "error: overflow");
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s <library> <sql_cases.txt>\n", argv[0]);
        return 2;
    }
    lib_path = argv[1];
    cases_path = argv[2];
    /* Taken first, since the busy and fake-table checks need the real table to call the entry
       directly. */
    capture_real_api();

    /* NULL loads through SQLite's default entry, then each exported name in turn; each gets the
       whole case file. */
    const char *entries[] = {NULL, "sqlite3_extension_init", "sqlite3_orvanesqliteext_init"};
    for (int e = 0; e < 3; ++e) {
        sqlite3 *db = open_with_extension(entries[e]);
        run_case_file(db, entries[e] ? entries[e] : "default entry");
        /* The tree sorts and the overflow case run once only, on the first connection. */
        if (e == 0) {
            check_tree_sorts(db);
            check_real_overflow(db);
        }
        sqlite3_close(db);
    }
    check_unloaded_connection();

    /* The library is opened directly so its entries can be looked up and called without SQLite's
       loader. */
    void *lib = dlopen(lib_path, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    check_entry_with_busy_connection(lib);
    check_with_fake_table(lib);
    dlclose(lib);

    printf("%d passed, %d failed\n", checks - failures, failures);
    /* Exit status 1 when any check failed, 0 otherwise. */
    return failures ? 1 : 0;
}
