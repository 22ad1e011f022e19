// server_path_ns(s) and server_path_rel(s): split a server path "<id>:<path>".
//
// server_path_ns(s): the namespace id before the first ':' as a 64-bit integer
//   (optional '-', decimal digits, wrapping modulo 2^64); NULL when s is not of
//   that form or has no colon.
// server_path_rel(s): the text after the first ':', possibly empty; NULL when s
//   has no colon. The part before the colon is not examined.
// Both: a non-text argument (integer, real, blob, NULL) gives NULL; a zero byte
// inside the text ends it; a wrong argument count gives "invalid arguments";
// when SQLite cannot supply the text (out of memory) no result is set.
#include "path_core.h"
#include "sql_glue.h"

namespace orvane {
namespace {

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

} // namespace orvane
