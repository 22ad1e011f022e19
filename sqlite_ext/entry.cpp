// Entry points of orvane_sqlite_ext: keep the routines table SQLite hands over and
// register the DIRTRAVERSE collation and the three server-path functions on the
// connection. sqlite3_orvanesqliteext_init is the name SQLite derives from the
// file name; sqlite3_extension_init is its generic default and does the same.
//
// The four registrations run in order: the collation, server_path_ns,
// server_path_rel, rebase_server_path. The first one that fails with anything but
// SQLITE_BUSY ends the load: the entry returns its code and, when SQLite gives an
// error-message pointer, sets it to "cannot register <what>: <SQLite's text for
// the code>" (from sqlite3_mprintf, which SQLite frees), so that
// sqlite3_load_extension and the shell's .load report it; the later names are
// not registered. SQLITE_BUSY means a statement of the connection is running
// while the library is loaded into it again; SQLite then keeps the registration
// already in force, so the entry goes on and returns SQLITE_OK.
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

// Whether a registration that gave rc ends the load: any code but SQLITE_OK and
// SQLITE_BUSY (where SQLite keeps the registration already in force) does, and
// then the message names what could not be registered.
bool ends_the_load(int rc, const char *kind, const char *name, char **error_message) {
    if (rc == SQLITE_OK || rc == SQLITE_BUSY)
        return false;
    if (error_message)
        *error_message =
            sqlite3_mprintf("cannot register %s %s: %s", kind, name, sqlite3_errstr(rc));
    return true;
}

int register_all(sqlite3 *db, char **error_message, const sqlite3_api_routines *api) {
    SQLITE_EXTENSION_INIT2(api)
    int rc =
        sqlite3_create_collation(db, "DIRTRAVERSE", SQLITE_UTF8, nullptr, dirtraverse_collation);
    if (ends_the_load(rc, "collation", "DIRTRAVERSE", error_message))
        return rc;
    for (const function_registration &f : functions) {
        rc = sqlite3_create_function(db, f.name, f.arg_count, SQLITE_UTF8, nullptr, f.routine,
                                     nullptr, nullptr);
        if (ends_the_load(rc, "function", f.name, error_message))
            return rc;
    }
    return SQLITE_OK;
}

} // namespace
} // namespace orvane

extern "C" {

ORVANE_EXPORT int sqlite3_orvanesqliteext_init(sqlite3 *db, char **error_message,
                                               const sqlite3_api_routines *api) {
    return orvane::register_all(db, error_message, api);
}

ORVANE_EXPORT int sqlite3_extension_init(sqlite3 *db, char **error_message,
                                         const sqlite3_api_routines *api) {
    return sqlite3_orvanesqliteext_init(db, error_message, api);
}

} // extern "C"
