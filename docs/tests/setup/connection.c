/* Set-up of the C examples that work on a connection: `db`, an in-memory
 * database that may load extensions. After the example, the program fails
 * unless the extension answers on it, so an example that loads nothing in
 * silence is caught. */
#include <sqlite3.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    sqlite3 *db = NULL;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK)
        return 1;
    sqlite3_enable_load_extension(db, 1);
    // example
    sqlite3_stmt *query = NULL;
    int answered =
        sqlite3_prepare_v2(db, "SELECT server_path_rel('12:/a')", -1, &query, NULL) == SQLITE_OK &&
        sqlite3_step(query) == SQLITE_ROW &&
        strcmp((const char *)sqlite3_column_text(query, 0), "/a") == 0;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return answered ? 0 : 1;
}
