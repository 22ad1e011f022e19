// Shared by the tests that call orvane_sqlite_ext's entry points directly instead
// of through sqlite3_load_extension: the library opened a second time, its two
// named entries, and SQLite's own routines table to hand them (or to copy).
#pragma once

#include <sqlite3.h>

#include <memory>

namespace orvane_test {

using entry_fn = int (*)(sqlite3 *, char **, const sqlite3_api_routines *);

inline constexpr const char *entry_names[] = {"sqlite3_orvanesqliteext_init",
                                              "sqlite3_extension_init"};

struct library_closer {
    void operator()(void *handle) const;
};
using library_handle = std::unique_ptr<void, library_closer>;

// The library under test (argument 0), opened with dlopen; fails the test when
// it cannot be opened.
library_handle open_library();

// The entry of that name; fails the test when the library does not export it.
entry_fn entry_named(void *library, const char *name);

// The routines table SQLite hands every extension it loads.
const sqlite3_api_routines *sqlite_routines();

} // namespace orvane_test
