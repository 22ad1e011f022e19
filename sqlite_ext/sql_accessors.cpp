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

// Byte count of an argument whose text was just fetched; the parsers also stop
// at a zero byte inside it, so they see the text as zero-terminated.
std::size_t text_length(sqlite3_value *value) {
    const int bytes = sqlite3_value_bytes(value);
    return bytes > 0 ? std::size_t(bytes) : 0;
}

} // namespace

void server_path_ns_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    if (!arguments_ok(ctx, argc, argv, 1) || !all_text(ctx, argv, 1))
        return;
    const unsigned char *s = sqlite3_value_text(argv[0]);
    if (!s)
        return;
    if (const auto id = parse_namespace_id(s, text_length(argv[0])))
        sqlite3_result_int64(ctx, *id);
    else
        sqlite3_result_null(ctx);
}

void server_path_rel_sql(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    if (!arguments_ok(ctx, argc, argv, 1) || !all_text(ctx, argv, 1))
        return;
    const unsigned char *s = sqlite3_value_text(argv[0]);
    if (!s)
        return;
    const std::size_t colon = find_first_colon(s, text_length(argv[0]));
    if (colon == no_colon)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_text(ctx, reinterpret_cast<const char *>(s + colon + 1), -1,
                            SQLITE_TRANSIENT);
}

} // namespace orvane
