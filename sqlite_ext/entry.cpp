// Entry points of orvane_sqlite_ext: keep the routines table SQLite hands over and
// register the DIRTRAVERSE collation and the three server-path functions on the
// connection. sqlite3_orvanesqliteext_init is the name SQLite derives from the
// file name; sqlite3_extension_init is its generic default and does the same.
// Registration results are not examined: the entry always returns SQLITE_OK and
// never writes the error message (a failed registration shows later, when a
// statement names what is missing).
#include "sql_glue.h"

extern "C" {
SQLITE_EXTENSION_INIT1
}

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace orvane {
namespace {

struct function_registration {
    const char *name;
    int arg_count;
    void (*routine)(sqlite3_context *, int, sqlite3_value **);
};

constexpr function_registration functions[] = {
    {"server_path_ns", 1, server_path_ns_sql},
    {"server_path_rel", 1, server_path_rel_sql},
    {"rebase_server_path", 3, rebase_server_path_sql},
};

int register_all(sqlite3 *db, const sqlite3_api_routines *api) {
    SQLITE_EXTENSION_INIT2(api)
    sqlite3_create_collation(db, "DIRTRAVERSE", SQLITE_UTF8, nullptr, dirtraverse_collation);
    for (const function_registration &f : functions)
        sqlite3_create_function(db, f.name, f.arg_count, SQLITE_UTF8, nullptr, f.routine, nullptr,
                                nullptr);
    return SQLITE_OK;
}

} // namespace
} // namespace orvane

extern "C" {

ORVANE_EXPORT int sqlite3_orvanesqliteext_init(sqlite3 *db, char **error_message,
                                               const sqlite3_api_routines *api) {
    (void)error_message;
    return orvane::register_all(db, api);
}

ORVANE_EXPORT int sqlite3_extension_init(sqlite3 *db, char **error_message,
                                         const sqlite3_api_routines *api) {
    return sqlite3_orvanesqliteext_init(db, error_message, api);
}

} // extern "C"
