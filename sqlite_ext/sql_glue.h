// Shared declarations of the SQLite glue: the routines table slot (defined once in
// entry.cpp), the callbacks handed to SQLite at registration, and the checks every
// SQL function applies to its arguments before it computes anything.
#pragma once

#include <sqlite3ext.h>

extern "C" {
SQLITE_EXTENSION_INIT3
}

namespace orvane {

int dirtraverse_collation(void *unused, int na, const void *a, int nb, const void *b);
void server_path_ns_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void server_path_rel_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv);
void rebase_server_path_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv);

// SQLite refuses other argument counts before calling a routine; this is the
// second line, for a caller that hands the routine something else.
inline bool arguments_ok(sqlite3_context *ctx, int argc, sqlite3_value **argv, int expected) {
    if (argc == expected && argv)
        return true;
    sqlite3_result_error(ctx, "invalid arguments", -1);
    return false;
}

// Only text arguments count: any other storage class (integer, real, blob,
// NULL) makes the result NULL, and no text is fetched before all have passed.
inline bool all_text(sqlite3_context *ctx, sqlite3_value **argv, int count) {
    for (int i = 0; i < count; ++i)
        if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
            sqlite3_result_null(ctx);
            return false;
        }
    return true;
}

} // namespace orvane
