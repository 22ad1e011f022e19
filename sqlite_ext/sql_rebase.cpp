// rebase_server_path(path, old_prefix, new_prefix): moves a path (server path or
// bare path alike) from under one prefix to under another.
//
// As many bytes as old_prefix's byte length are cut off the front of path (by
// count alone, the bytes are not compared; SQL's length() counts characters),
// one '/' right after the cut is skipped, one trailing '/' of new_prefix is
// dropped, and the result is new_prefix '/' rest; it always holds the joining
// '/', so rebasing a path equal to the old prefix gives new_prefix followed by '/'.
// - a non-text argument (integer, real, blob, NULL) gives NULL;
// - a text of 536870911 bytes or more gives the error "overflow";
// - a wrong argument count gives "invalid arguments";
// - when SQLite cannot supply a text, no result is set;
// - when the scratch buffer cannot be allocated, SQLite's out-of-memory error
//   is set and nothing is written.
#include <climits>

#include "path_core.h"
#include "sql_glue.h"

namespace orvane {

static_assert(2 * rebase_length_cap + 2 <= std::size_t(INT_MAX),
              "the largest result must fit sqlite3_malloc's int size");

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
