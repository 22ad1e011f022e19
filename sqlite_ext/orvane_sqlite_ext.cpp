// orvane_sqlite_ext, the side that faces SQLite: the entry points, the
// registration table and the SQL routines. The bytes are worked by the pure
// cores of path_core.h (dirtraverse_compare.cpp, server_path.cpp). This comment
// is the library's SQL contract; other pages point here.
//
// Loading. sqlite3_orvanesqliteext_init (the name SQLite derives from the file
// name) and sqlite3_extension_init (its generic default) do the same: keep the
// routines table SQLite hands over, then register on the loading connection, in
// this order, the collation DIRTRAVERSE and the functions server_path_ns,
// server_path_rel and rebase_server_path, each for SQLITE_UTF8 with no other
// flag and no user data, and return SQLITE_OK. The first registration that
// fails with anything but SQLITE_BUSY ends the load, the later names
// unregistered: the entry returns its code and, given an error-message pointer,
// sets it to "cannot register collation DIRTRAVERSE: " (or "function <name>: ")
// followed by SQLite's text for the code ("out of memory"), or by "result code
// <n>" on a host older than 3.7.16, whose routines table has no sqlite3_errstr.
// SQLITE_BUSY (loaded again while a statement of the connection runs) keeps the
// registration already in force, and the load goes on.
//
// x COLLATE DIRTRAVERSE: orders path keys so that every directory's own entries
//   come first, in byte order of their names, then the contents of its
//   subdirectories one after another in the same order: /a /b /c /a/x /a/y
//   /a/x/1 /b/z. The first byte of a key is never examined; a key that ends at
//   a level sorts before one that goes on below it; a name before every longer
//   name it begins; bytes compare as unsigned values and a zero byte both keys
//   hold ends the comparison of that name. The order is persistent (indexes on
//   disk hold it); dirtraverse_compare.cpp gives it exactly.
//
// server_path_ns(s): the namespace id of a server path "<id>:<path>", an
//   optional '-' and decimal digits before the first ':', as a 64-bit integer
//   that wraps modulo 2^64 ('18446744073709551615:' gives -1); NULL when s has
//   no colon, or anything but that before it (no digit, a '+', a blank).
// server_path_rel(s): the text after the first ':', possibly empty; NULL when s
//   has no colon. The part before the colon is not examined.
// Both read s up to its first zero byte.
//
// rebase_server_path(path, old_prefix, new_prefix): moves a path, server path or
//   bare path alike, from under one prefix to under another. It cuts as many
//   bytes off the front of path as old_prefix holds (its byte length, not SQL
//   length()'s count of characters; the bytes are not compared), skips one '/'
//   after the cut, drops one trailing '/' of new_prefix and joins the two with
//   '/': ('/a/b/c', '/a', '/x/y/') gives '/x/y/b/c', and a path equal to the
//   old prefix gives new_prefix followed by '/'. Each text is read up to its
//   first zero byte; one of 536870911 bytes or more gives the error "overflow".
//
// All three functions: a wrong argument count gives the error "invalid
// arguments" (SQLite itself refuses other counts first); an argument that is not
// text (integer, real, blob, NULL) gives NULL, and no text is fetched before
// every argument has passed; when SQLite cannot supply a text (out of memory)
// no result is set. When rebase_server_path cannot allocate its scratch block
// it gives SQLite's out-of-memory error (on a host older than 3.5.0, whose
// table lacks that routine, the error "out of memory").
//
// Encodings. The four names are registered for UTF-8: in a UTF-16 database
// SQLite hands them UTF-8 copies, so DIRTRAVERSE orders the UTF-8 form there
// too, and converts text results back. Results are byte-exact in a UTF-8
// database, and in a UTF-16 one wherever a cut falls between characters:
// always for server_path_rel (a ':' is one byte), and for rebase_server_path
// when old_prefix's byte length ends a character of path. A cut inside a
// character leaves stray bytes that are not UTF-8, which SQLite converts as the
// characters of the same numbers: ('/é/x', '/a', '/n') gives '/n/' 0xA9 '/x'
// in a UTF-8 database, '/n/©/x' (U+00A9) in a UTF-16 one.
#include <sqlite3ext.h>

#include <climits>

#include "path_core.h"

extern "C" {
SQLITE_EXTENSION_INIT1
}

#if defined(_WIN32)
#define ORVANE_EXPORT __declspec(dllexport)
#else
#define ORVANE_EXPORT __attribute__((visibility("default")))
#endif

namespace orvane {

static_assert(2 * rebase_length_cap + 2 <= std::size_t(INT_MAX),
              "the largest result must fit sqlite3_malloc's int size");

namespace {

// ---- the host's routines table ---------------------------------------------------

// A host's table holds the slots of its own version and no more. The slots used
// here all date from SQLite 3.3 but these two, which are called only after
// sqlite3_libversion_number (a 3.3 slot) says the host has them.
constexpr int first_with_result_error_nomem = 3005000;
constexpr int first_with_errstr = 3007016;

bool host_has(int first_version) {
    return sqlite3_libversion_number() >= first_version;
}

// ---- argument checks ---------------------------------------------------------------

// SQLite refuses other argument counts before calling a routine; this is the
// second line, for a caller that hands the routine something else.
bool arguments_ok(sqlite3_context *ctx, int argc, sqlite3_value **argv, int expected) {
    if (argc == expected && argv)
        return true;
    sqlite3_result_error(ctx, "invalid arguments", -1);
    return false;
}

// Only text arguments count: any other storage class makes the result NULL.
bool all_text(sqlite3_context *ctx, sqlite3_value **argv, int count) {
    for (int i = 0; i < count; ++i)
        if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
            sqlite3_result_null(ctx);
            return false;
        }
    return true;
}

// The one argument's text and its byte count, or null when the guard or the
// type rule has already set the result, or SQLite could not supply the text
// (then no result is set at all). The byte count is read after the text, so it
// counts the UTF-8 form; the parsers also stop at a zero byte inside it, so
// they see the text as zero-terminated.
const unsigned char *single_text_argument(sqlite3_context *ctx, int argc, sqlite3_value **argv,
                                          std::size_t *length) {
    if (!arguments_ok(ctx, argc, argv, 1) || !all_text(ctx, argv, 1))
        return nullptr;
    const unsigned char *s = sqlite3_value_text(argv[0]);
    if (s) {
        const int bytes = sqlite3_value_bytes(argv[0]);
        *length = bytes > 0 ? std::size_t(bytes) : 0;
    }
    return s;
}

// ---- the SQL routines --------------------------------------------------------------

int dirtraverse_collation(void *, int na, const void *a, int nb, const void *b) {
    return dirtraverse_compare(static_cast<const unsigned char *>(a), na > 0 ? std::size_t(na) : 0,
                               static_cast<const unsigned char *>(b), nb > 0 ? std::size_t(nb) : 0);
}

void server_path_ns_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    std::size_t length;
    const unsigned char *s = single_text_argument(ctx, argc, argv, &length);
    if (!s)
        return;
    if (const auto id = parse_namespace_id(s, length))
        sqlite3_result_int64(ctx, *id);
    else
        sqlite3_result_null(ctx);
}

void server_path_rel_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    std::size_t length;
    const unsigned char *s = single_text_argument(ctx, argc, argv, &length);
    if (!s)
        return;
    const std::size_t colon = find_first_colon(s, length);
    if (colon == no_colon)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, reinterpret_cast<const char *>(s + colon + 1), -1,
                            SQLITE_TRANSIENT);
}

void rebase_server_path_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    constexpr int arg_count = 3;
    if (!arguments_ok(ctx, argc, argv, arg_count) || !all_text(ctx, argv, arg_count))
        return;
    const unsigned char *text[arg_count];
    for (int i = 0; i < arg_count; ++i)
        if (!(text[i] = sqlite3_value_text(argv[i])))
            return;
    std::size_t length[arg_count];
    for (int i = 0; i < arg_count; ++i)
        if ((length[i] = capped_text_length(text[i])) == rebase_length_cap) {
            sqlite3_result_error(ctx, "overflow", -1);
            return;
        }

    const rebase_layout layout = plan_rebase(text[0], length[0], length[1], text[2], length[2]);
    char *buffer = static_cast<char *>(sqlite3_malloc(int(layout.buffer_size())));
    if (!buffer) {
        if (host_has(first_with_result_error_nomem))
            sqlite3_result_error_nomem(ctx);
        else
            sqlite3_result_error(ctx, "out of memory", -1);
        return;
    }
    write_rebase(layout, text[0], text[2], buffer);
    sqlite3_result_text(ctx, buffer, -1, SQLITE_TRANSIENT);
    sqlite3_free(buffer);
}

// ---- registration ------------------------------------------------------------------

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

// Whether a registration that gave rc ends the load (any code but SQLITE_OK and
// SQLITE_BUSY), and then the message that names what could not be registered.
bool ends_the_load(int rc, const char *kind, const char *name, char **error_message) {
    if (rc == SQLITE_OK || rc == SQLITE_BUSY)
        return false;
    if (error_message)
        *error_message =
            host_has(first_with_errstr)
                ? sqlite3_mprintf("cannot register %s %s: %s", kind, name, sqlite3_errstr(rc))
                : sqlite3_mprintf("cannot register %s %s: result code %d", kind, name, rc);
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
