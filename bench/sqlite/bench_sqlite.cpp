// Benchmark of orvane_sqlite_ext inside real SQLite, in one process: each figure
// is printed as a ratio against a baseline measured in the same run on the same
// data (best of several runs each, a figure and its baselines taking turns,
// timed as the CPU time of the thread that runs the statement).
// The collation is measured in an in-memory database and, with --disk, in a
// database file with SQLite's default settings (its sorter then spills to
// temporary files), against a bare memcmp, SQLite's BINARY and, for ORDER BY,
// the comparator's plain level-by-level walk, which shows what its fast path
// earns. Last come the tree queries of docs/tree-queries.md: a
// directory's listing and its subtree as DIRTRAVERSE index ranges against LIKE
// and against a prefix range over a BINARY index on the same rows, and moving a
// subtree of about 1% of the rows with one UPDATE. Not a test;
// scripts/bench_sqlite.sh runs it.
// With --count-order-by NAME it runs one ORDER BY under collation NAME and
// stops, for an instruction count of that statement alone (valgrind's
// callgrind with --toggle-collect='*order_by_once*', docs/performance.md).
// Usage: bench_sqlite <extension library> [key count] [--disk FILE]
//                     [--sample-out FILE N] [--count-order-by NAME]
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#include "path_core.h"
#include "tree_generator.h"

namespace {

[[noreturn]] void die(sqlite3 *db, const char *what) {
    std::fprintf(stderr, "bench_sqlite: %s: %s\n", what, db ? sqlite3_errmsg(db) : "");
    std::exit(1);
}

// Deterministic generator: the same keys on every run and machine.
struct xorshift {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
};

// A tree of directories (depth up to 12) and files, one entry in 200 a
// directory, named with 4 to 12 of the letters, digits and '_', '-', '.'
// (tree_generator.h); every directory is a key. The keys are shuffled once.
struct dataset {
    std::vector<std::string> keys;
    std::vector<std::string> directories;
};

dataset generate(std::size_t key_count) {
    std::vector<std::string> letters;
    for (char c : std::string("abcdefghijklmnopqrstuvwxyz0123456789_-."))
        letters.push_back(std::string(1, c));
    orvane_trees::tree made =
        orvane_trees::generate_tree({0x2545F4914F6CDD1Dull, key_count, 12, 5, 0, letters, 4, 12});
    xorshift rng{0x2545F4914F6CDD1Dull};
    for (std::size_t i = made.keys.size() - 1; i > 0; --i)
        std::swap(made.keys[i], made.keys[rng.below(i + 1)]);
    return {std::move(made.keys), std::move(made.directories)};
}

// The floor for any custom collation: plain memcmp, shorter first on a tie.
int memcmp_collation(void *, int na, const void *a, int nb, const void *b) {
    const int c = std::memcmp(a, b, std::size_t(std::min(na, nb)));
    return c ? c : (na > nb) - (na < nb);
}

// The same order as DIRTRAVERSE by the plain level-by-level walk.
int level_walk_collation(void *, int na, const void *a, int nb, const void *b) {
    return orvane::dirtraverse_compare_levels(
        static_cast<const unsigned char *>(a), std::size_t(na),
        static_cast<const unsigned char *>(b), std::size_t(nb));
}

void exec(sqlite3 *db, const std::string &sql) {
    char *err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "bench_sqlite: %s: %s\n", sql.c_str(), err);
        std::exit(1);
    }
}

// CPU time of the calling thread in seconds, user and system. SQLite runs a
// statement, its sorter included, in the calling thread (its worker threads
// are off by default), so this is the statement's own work, and time the
// thread spends waiting for the CPU on a shared machine does not count.
double thread_seconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Runs a statement to its end and returns its thread CPU time in seconds; the
// first column of the last row goes to *last so nothing is optimised away.
double run(sqlite3 *db, const std::string &sql, std::string *last = nullptr) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        die(db, sql.c_str());
    const double start = thread_seconds();
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        if (last && sqlite3_column_text(stmt, 0))
            *last = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
    const double seconds = thread_seconds() - start;
    if (rc != SQLITE_DONE)
        die(db, sql.c_str());
    sqlite3_finalize(stmt);
    return seconds;
}

constexpr int repetitions = 11;

// Best time of each statement. The statements take turns, one run each per
// round, so that a figure and its baseline see the same machine: on a shared
// machine the speed drifts over the seconds one series of runs takes. Each
// round starts with the next statement, so none always runs first or last.
std::vector<double> best_of(sqlite3 *db, const std::vector<std::string> &statements,
                            const std::string &after = "") {
    std::vector<double> best(statements.size(), 1e30);
    for (int i = 0; i < repetitions; ++i)
        for (std::size_t turn = 0; turn < statements.size(); ++turn) {
            const std::size_t s = (turn + std::size_t(i)) % statements.size();
            best[s] = std::min(best[s], run(db, statements[s]));
            if (!after.empty())
                exec(db, after);
        }
    return best;
}

void report(const char *what, double ours, double baseline, const char *baseline_name,
            const char *note) {
    std::printf("  %-28s %7.3f s vs %7.3f s %-10s ratio %5.2fx  (%s)\n", what, ours, baseline,
                baseline_name, ours / baseline, note);
}

// The same ratio with the cost both statements share (scanning the table and
// aggregating) taken out of both sides, for the per-call cost alone.
void report_net(double ours, double baseline, double shared) {
    std::printf("  %-28s %7.3f s of it shared by both (table scan and sum);"
                " net ratio %5.2fx\n",
                "", shared, (ours - shared) / (baseline - shared));
}

// A connection with the extension loaded, the memcmp collation registered
// (twice, under two names) and the level walk.
sqlite3 *open_with_extension(const char *path, const char *library) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK)
        die(db, "open");
    sqlite3_enable_load_extension(db, 1);
    char *err = nullptr;
    if (sqlite3_load_extension(db, library, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "bench_sqlite: load %s: %s\n", library, err);
        std::exit(1);
    }
    sqlite3_create_collation(db, "MEMCMP", SQLITE_UTF8, nullptr, memcmp_collation);
    sqlite3_create_collation(db, "MEMCMP_AGAIN", SQLITE_UTF8, nullptr, memcmp_collation);
    sqlite3_create_collation(db, "LEVEL_WALK", SQLITE_UTF8, nullptr, level_walk_collation);
    return db;
}

// Table t: k, a path key, and, with server paths, s: the same path as a server
// path with a namespace id.
void fill_table(sqlite3 *db, const dataset &data, bool with_server_paths) {
    exec(db, with_server_paths ? "CREATE TABLE t(k TEXT, s TEXT)" : "CREATE TABLE t(k TEXT)");
    exec(db, "BEGIN");
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(
        db, with_server_paths ? "INSERT INTO t VALUES (?1, ?2)" : "INSERT INTO t VALUES (?1)", -1,
        &insert, nullptr);
    xorshift rng{42};
    for (const std::string &k : data.keys) {
        const std::string s = std::to_string(long(rng.below(2000)) - 100) + ":" + k;
        sqlite3_bind_text(insert, 1, k.data(), int(k.size()), SQLITE_STATIC);
        if (with_server_paths)
            sqlite3_bind_text(insert, 2, s.data(), int(s.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE)
            die(db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
}

// ORDER BY and CREATE INDEX over all keys of t, DIRTRAVERSE against the memcmp
// collation and BINARY, and ORDER BY against the level walk, which must give
// the same rows. The memcmp collation also runs a second time under another
// name: that ratio would be 1.00x on a quiet machine, so it shows how far the
// run's other ratios can move by chance.
void collation_figures(sqlite3 *db) {
    std::string differing;
    run(db,
        "SELECT count(*) FROM (SELECT k, row_number() OVER (ORDER BY k COLLATE DIRTRAVERSE) AS r "
        "FROM t) JOIN (SELECT k AS w, row_number() OVER (ORDER BY k COLLATE LEVEL_WALK) AS r "
        "FROM t) USING (r) WHERE k IS NOT w",
        &differing);
    if (differing != "0")
        die(nullptr, "DIRTRAVERSE and the level walk order the keys differently");
    const std::string order = "SELECT k FROM t ORDER BY k COLLATE ";
    const std::vector<double> sort =
        best_of(db, {order + "BINARY", order + "MEMCMP", order + "DIRTRAVERSE",
                     order + "MEMCMP_AGAIN", order + "LEVEL_WALK"});
    report("ORDER BY DIRTRAVERSE", sort[2], sort[1], "MEMCMP",
           "the floor of a registered collation");
    report("ORDER BY DIRTRAVERSE", sort[2], sort[0], "BINARY", "SQLite's built-in order");
    report("ORDER BY DIRTRAVERSE", sort[2], sort[4], "LEVEL_WALK",
           "the same order, walked level by level");
    report("ORDER BY MEMCMP_AGAIN", sort[3], sort[1], "MEMCMP", "the same collation: the noise");

    const std::string index = "CREATE INDEX t_k ON t(k COLLATE ";
    const std::vector<double> indexing = best_of(
        db, {index + "BINARY)", index + "MEMCMP)", index + "DIRTRAVERSE)", index + "MEMCMP_AGAIN)"},
        "DROP INDEX t_k");
    report("CREATE INDEX DIRTRAVERSE", indexing[2], indexing[1], "MEMCMP",
           "the floor of a registered collation");
    report("CREATE INDEX DIRTRAVERSE", indexing[2], indexing[0], "BINARY",
           "SQLite's built-in order");
    report("CREATE INDEX MEMCMP_AGAIN", indexing[3], indexing[1], "MEMCMP",
           "the same collation: the noise");
}

// One ORDER BY over all keys of t under a collation, in a function of its own,
// so that an instruction counter can count this statement alone.
[[gnu::noinline]] void order_by_once(sqlite3 *db, const char *collation) {
    run(db, std::string("SELECT k FROM t ORDER BY k COLLATE ") + collation);
}

// ---- tree queries -----------------------------------------------------------------

sqlite3_stmt *prepared(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        die(db, sql.c_str());
    return stmt;
}

// The query plan of sql, its steps joined by "; ".
std::string query_plan(sqlite3 *db, const std::string &sql) {
    sqlite3_stmt *stmt = prepared(db, "EXPLAIN QUERY PLAN " + sql);
    std::string plan;
    while (sqlite3_step(stmt) == SQLITE_ROW)
        plan += std::string(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3))) + "; ";
    sqlite3_finalize(stmt);
    return plan;
}

// A LIKE pattern that matches the text d itself followed by suffix: the
// wildcards of d escaped with '\'.
std::string like_pattern(const std::string &d, const char *suffix) {
    std::string pattern;
    for (char c : d) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + suffix;
}

// One way of answering a tree question: its statement, with the directory
// bound as ?1, the new place of a move as ?2, and a LIKE pattern for the
// directory's subtree as ?3; and what its plan must show.
struct tree_route {
    const char *name;
    std::string sql, plan;
};

struct route_run {
    double seconds = 0;
    std::uint64_t rows = 0;
};

// Runs a route once for each directory, repeats times over, between before and
// after (a transaction to undo a move); times the statements alone.
route_run run_route(sqlite3 *db, const tree_route &route, const std::vector<std::string> &dirs,
                    int repeats, const char *before = nullptr, const char *after = nullptr) {
    sqlite3_stmt *stmt = prepared(db, route.sql);
    route_run result;
    for (int r = 0; r < repeats; ++r)
        for (const std::string &d : dirs) {
            const std::string moved = "/moved" + d, pattern = like_pattern(d, "/%");
            sqlite3_bind_text(stmt, 1, d.data(), int(d.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 2, moved.data(), int(moved.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 3, pattern.data(), int(pattern.size()), SQLITE_STATIC);
            if (before)
                exec(db, before);
            const double start = thread_seconds();
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                ++result.rows;
            result.seconds += thread_seconds() - start;
            if (rc != SQLITE_DONE)
                die(db, route.sql.c_str());
            result.rows += std::uint64_t(sqlite3_changes(db)) * (before != nullptr);
            sqlite3_reset(stmt);
            if (after)
                exec(db, after);
        }
    sqlite3_finalize(stmt);
    result.seconds /= double(repeats) * double(dirs.size());
    result.rows /= std::uint64_t(repeats);
    return result;
}

struct route_figures {
    std::vector<double> best; // seconds per statement
    double rows;              // rows per statement
};

// Each route's best time per statement, the routes taking turns as in
// best_of; repeats[i] runs of the directories make one turn of route i. Every
// route must give as many rows as the first and must show its plan.
route_figures best_routes(sqlite3 *db, const std::vector<tree_route> &routes,
                          const std::vector<std::string> &dirs, const std::vector<int> &repeats,
                          int rounds, const char *before = nullptr, const char *after = nullptr) {
    for (const tree_route &route : routes) {
        const std::string plan = query_plan(db, route.sql);
        if (plan.find(route.plan) == std::string::npos) {
            std::fprintf(stderr, "bench_sqlite: %s: plan '%s', expected '%s'\n", route.sql.c_str(),
                         plan.c_str(), route.plan.c_str());
            std::exit(1);
        }
    }
    std::vector<double> best(routes.size(), 1e30);
    std::vector<std::uint64_t> rows(routes.size());
    for (int i = 0; i < rounds; ++i)
        for (std::size_t turn = 0; turn < routes.size(); ++turn) {
            const std::size_t r = (turn + std::size_t(i)) % routes.size();
            const route_run run = run_route(db, routes[r], dirs, repeats[r], before, after);
            best[r] = std::min(best[r], run.seconds);
            rows[r] = run.rows;
        }
    for (std::size_t r = 1; r < routes.size(); ++r)
        if (rows[r] != rows[0]) {
            std::fprintf(stderr, "bench_sqlite: %s gives %llu rows, %s %llu\n", routes[r].name,
                         (unsigned long long)rows[r], routes[0].name, (unsigned long long)rows[0]);
            std::exit(1);
        }
    return {best, double(rows[0]) / double(dirs.size())};
}

void report_routes(const char *what, const std::vector<tree_route> &routes,
                   const route_figures &figures) {
    const std::vector<double> &best = figures.best;
    std::printf("  %s: %.1f rows per statement\n", what, figures.rows);
    for (std::size_t r = 1; r < routes.size(); ++r)
        std::printf("  %-9s %-12s %10.1f us vs %10.1f us %-14s ratio %8.4fx\n", what,
                    routes[0].name, best[0] * 1e6, best[r] * 1e6, routes[r].name,
                    best[0] / best[r]);
}

// How many keys lie below d, from the keys in byte order (d || '/' up to d || '0').
std::size_t count_below(const std::vector<std::string> &byte_sorted, const std::string &d) {
    return std::size_t(std::lower_bound(byte_sorted.begin(), byte_sorted.end(), d + "0") -
                       std::lower_bound(byte_sorted.begin(), byte_sorted.end(), d + "/"));
}

// Table tree: the keys of t (which it replaces) in a column declared COLLATE
// DIRTRAVERSE, indexed by it and by BINARY. Ten directories picked at random answer the listing and
// subtree questions in each route; the move takes the directory whose subtree
// holds closest to 1% of the rows.
void tree_query_figures(sqlite3 *db, const dataset &data) {
    exec(db, "CREATE TABLE tree(k TEXT NOT NULL COLLATE DIRTRAVERSE);"
             "INSERT INTO tree SELECT k FROM t; DROP TABLE t");
    exec(db, "CREATE INDEX tree_dir ON tree(k); CREATE INDEX tree_bin ON tree(k COLLATE BINARY)");

    std::vector<std::string> byte_sorted = data.keys;
    std::sort(byte_sorted.begin(), byte_sorted.end());
    xorshift rng{7};
    std::vector<std::string> dirs;
    while (dirs.size() < 10)
        dirs.push_back(data.directories[rng.below(data.directories.size())]);
    std::string move_dir;
    std::size_t move_rows = 0;
    const std::size_t share = data.keys.size() / 100;
    for (const std::string &d : data.directories) {
        const std::size_t n = count_below(byte_sorted, d);
        const auto distance = [share](std::size_t x) { return x > share ? x - share : share - x; };
        if (move_dir.empty() || distance(n) < distance(move_rows))
            move_dir = d, move_rows = n;
    }

    const std::string search_dir = "SEARCH tree USING COVERING INDEX tree_dir (k>? AND k<?)",
                      search_bin = "SEARCH tree USING COVERING INDEX tree_bin (k>? AND k<?)",
                      scan = "SCAN tree";
    const std::string listing_filter = " AND instr(substr(k, length(?1) + 2), '/') = 0";
    const std::vector<tree_route> listing = {
        {"DIRTRAVERSE", "SELECT k FROM tree WHERE k >= ?1 || '/' AND k < ?1 || '//'", search_dir},
        {"LIKE", "SELECT k FROM tree WHERE k LIKE ?3 ESCAPE '\\'" + listing_filter, scan},
        {"BINARY range",
         "SELECT k FROM tree WHERE k COLLATE BINARY >= ?1 || '/' AND k COLLATE BINARY < ?1 || '0'" +
             listing_filter,
         search_bin},
    };
    const std::vector<tree_route> subtree = {
        {"DIRTRAVERSE",
         "SELECT k FROM tree WHERE k >= ?1 || '/' AND k < ?1 || char(1) || '/' ORDER BY k",
         search_dir},
        {"LIKE", "SELECT k FROM tree WHERE k LIKE ?3 ESCAPE '\\'", scan},
        {"BINARY range",
         "SELECT k FROM tree WHERE k COLLATE BINARY >= ?1 || '/' AND k COLLATE BINARY < ?1 || '0'",
         search_bin},
    };
    const std::string set_moved =
        "UPDATE tree SET k = CASE WHEN k = ?1 THEN ?2 ELSE rebase_server_path(k, ?1, ?2) END ";
    const std::vector<tree_route> move = {
        {"DIRTRAVERSE", set_moved + "WHERE k = ?1 OR (k >= ?1 || '/' AND k < ?1 || char(1) || '/')",
         search_dir},
        {"LIKE", set_moved + "WHERE k = ?1 OR k LIKE ?3 ESCAPE '\\'", scan},
        {"BINARY range",
         set_moved + "WHERE k COLLATE BINARY = ?1 OR (k COLLATE BINARY >= ?1 || '/' AND "
                     "k COLLATE BINARY < ?1 || '0')",
         search_bin},
    };

    std::printf("tree queries, in-memory database (time per statement, 10 directories):\n");
    report_routes("listing", listing, best_routes(db, listing, dirs, {200, 1, 10}, 5));
    report_routes("subtree", subtree, best_routes(db, subtree, dirs, {20, 1, 20}, 5));
    std::printf("moving the subtree closest to 1%% of the rows with one UPDATE, undone after "
                "each run:\n");
    report_routes("move", move,
                  best_routes(db, move, {move_dir}, {1, 1, 1}, 5, "BEGIN", "ROLLBACK"));
}

} // namespace

int main(int argc, char **argv) {
    // Line-buffered even into a pipe: the run takes minutes and reports as it goes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <extension> [key count] [--disk FILE] [--sample-out FILE N] "
                     "[--count-order-by NAME]\n",
                     argv[0]);
        return 2;
    }
    const char *library = argv[1];
    std::size_t key_count = 1000000;
    const char *sample_path = nullptr;
    const char *disk_path = nullptr;
    const char *counted_collation = nullptr;
    std::size_t sample_size = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--disk") == 0 && i + 1 < argc) {
            disk_path = argv[++i];
        } else if (std::strcmp(argv[i], "--count-order-by") == 0 && i + 1 < argc) {
            counted_collation = argv[++i];
        } else if (std::strcmp(argv[i], "--sample-out") == 0 && i + 2 < argc) {
            sample_path = argv[i + 1];
            sample_size = std::strtoull(argv[i + 2], nullptr, 10);
            i += 2;
        } else {
            key_count = std::strtoull(argv[i], nullptr, 10);
        }
    }

    std::printf("generating %zu keys...\n", key_count);
    const dataset data = generate(key_count);
    std::size_t total = 0;
    for (const std::string &k : data.keys)
        total += k.size();
    std::printf("data: %zu keys, %zu directories (depth up to 12), mean key length %.1f bytes, "
                "%.1f MB of keys; best of %d runs each (thread CPU time)\n",
                data.keys.size(), data.directories.size(), double(total) / double(data.keys.size()),
                double(total) / 1e6, repetitions);
    if (sample_path) {
        FILE *f = std::fopen(sample_path, "w");
        if (!f)
            die(nullptr, sample_path);
        for (std::size_t i = 0; i < std::min(sample_size, data.keys.size()); ++i)
            std::fprintf(f, "%s\n", data.keys[i].c_str());
        std::fclose(f);
    }

    sqlite3 *db = open_with_extension(":memory:", library);
    exec(db, "PRAGMA cache_size = -1000000");
    fill_table(db, data, true);
    if (counted_collation) {
        order_by_once(db, counted_collation);
        sqlite3_close(db);
        return 0;
    }
    std::printf("collation, in-memory database (all rows):\n");
    collation_figures(db);

    if (disk_path) {
        std::remove(disk_path);
        sqlite3 *disk = open_with_extension(disk_path, library);
        fill_table(disk, data, false);
        std::printf("collation, database file with default settings (all rows):\n");
        collation_figures(disk);
        sqlite3_close(disk);
        std::remove(disk_path);
    }

    std::printf("functions (over all rows):\n");
    // The same rebasing in built-in SQL; keys are ASCII, so length() counts bytes.
    const std::string old_prefix = "'17:/abc'", new_prefix = "'5:/moved/here/'";
    const std::string ours_rebase = "rebase_server_path(s, " + old_prefix + ", " + new_prefix + ")";
    const std::string sql_rebase = "CASE WHEN substr(" + new_prefix + ", -1) = '/' THEN substr(" +
                                   new_prefix + ", 1, length(" + new_prefix + ") - 1) ELSE " +
                                   new_prefix + " END || '/' || CASE WHEN substr(s, length(" +
                                   old_prefix + ") + 1, 1) = '/' THEN substr(s, length(" +
                                   old_prefix + ") + 2) ELSE substr(s, length(" + old_prefix +
                                   ") + 1) END";
    std::string mismatches;
    run(db, "SELECT count(*) FROM t WHERE " + ours_rebase + " IS NOT " + sql_rebase, &mismatches);
    if (mismatches != "0")
        die(nullptr, "rebase_server_path and its SQL form disagree");
    // Each SQL form also runs twice: the second run against the first is the noise.
    const std::string sql_rebase_sum = "SELECT sum(length(" + sql_rebase + ")) FROM t";
    const std::vector<double> rebase =
        best_of(db, {"SELECT sum(length(" + ours_rebase + ")) FROM t", sql_rebase_sum,
                     "SELECT sum(length(s)) FROM t", sql_rebase_sum + " -- again"});
    report("rebase_server_path", rebase[0], rebase[1], "SQL form", "the same in built-in SQL");
    report_net(rebase[0], rebase[1], rebase[2]);
    report("SQL form again", rebase[3], rebase[1], "SQL form", "the same statement: the noise");

    const std::string sql_ns = "CAST(substr(s, 1, instr(s, ':') - 1) AS INTEGER)";
    run(db, "SELECT count(*) FROM t WHERE server_path_ns(s) IS NOT " + sql_ns, &mismatches);
    if (mismatches != "0")
        die(nullptr, "server_path_ns and its SQL form disagree");
    const std::string sql_ns_sum = "SELECT sum(" + sql_ns + ") FROM t";
    const std::vector<double> ns =
        best_of(db, {"SELECT sum(server_path_ns(s)) FROM t", sql_ns_sum, "SELECT count(s) FROM t",
                     sql_ns_sum + " -- again"});
    report("server_path_ns", ns[0], ns[1], "SQL form", "the same in built-in SQL");
    report_net(ns[0], ns[1], ns[2]);
    report("SQL form again", ns[3], ns[1], "SQL form", "the same statement: the noise");

    tree_query_figures(db, data);

    sqlite3_close(db);
    return 0;
}
