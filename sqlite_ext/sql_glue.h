// What entry.cpp registers: the DIRTRAVERSE collation callback and the three SQL
// function routines, defined in sql_glue.cpp, which reaches SQLite through the
// routines table slot that entry.cpp defines.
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

} // namespace orvane
