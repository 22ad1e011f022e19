// The SQLite side of the extension: the DIRTRAVERSE collation callback and the
// three SQL functions, each a thin layer that hands SQLite's values to the pure
// cores of path_core.h and their answers back to SQLite.
//
// DIRTRAVERSE: the comparator on the two keys as SQLite hands them over (bytes
// and their count); it uses no SQLite routine, allocates nothing and copies
// nothing.
//
// server_path_ns(s): the namespace id before the first ':' as a 64-bit integer
//   (optional '-', decimal digits, wrapping modulo 2^64); NULL when s is not of
//   that form or has no colon.
// server_path_rel(s): the text after the first ':', possibly empty; NULL when s
//   has no colon. The part before the colon is not examined.
// Both read s as a zero-terminated text: a zero byte inside it ends it.
//
// rebase_server_path(path, old_prefix, new_prefix): moves a path (server path or
// bare path alike) from under one prefix to under another. As many bytes as
// old_prefix holds (its byte length, not SQL length()'s count of characters)
// are cut off the front of path, by length alone: the bytes are not compared.
// One '/' right after the cut is skipped, one trailing '/' of new_prefix is
// dropped, and the result is new_prefix '/' rest; it always holds the joining
// '/', so rebasing a path equal to the old prefix gives new_prefix followed by
// '/'. A text of 536870911 bytes or more gives the error "overflow"; when the
// scratch buffer cannot be allocated, SQLite's out-of-memory error is set and
// nothing is written.
//
// All three functions: a wrong argument count gives "invalid arguments"; a
// non-text argument (integer, real, blob, NULL) gives NULL, and no text is
// fetched before every argument has passed; when SQLite cannot supply a text
// (out of memory) no result is set.
#include "sql_glue.h"

#include <climits>

#include "path_core.h"

namespace orvane {

static_assert(2 * rebase_length_cap + 2 <= std::size_t(INT_MAX),
              "the largest result must fit sqlite3_malloc's int size");

namespace {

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

} // namespace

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
        sqlite3_result_error_nomem(ctx);
        return;
    }
    write_rebase(layout, text[0], text[2], buffer);
    sqlite3_result_text(ctx, buffer, -1, SQLITE_TRANSIENT);
    sqlite3_free(buffer);
}

} // namespace orvane
