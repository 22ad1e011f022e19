// The library's entry points for direct calls, and SQLite's routines table to
// hand them (see entry_points.h).
#include "entry_points.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "sqlite_host.h"

namespace orvane_test {
namespace {

const sqlite3_api_routines *captured_routines;

int capture_routines(sqlite3 *, char **, const sqlite3_api_routines *api) {
    captured_routines = api;
    return SQLITE_OK;
}

} // namespace

void library_closer::operator()(void *handle) const {
    dlclose(handle);
}

library_handle open_library() {
    library_handle library(dlopen(argument(0).c_str(), RTLD_NOW));
    EXPECT_TRUE(library) << dlerror();
    return library;
}

entry_fn entry_named(void *library, const char *name) {
    entry_fn entry = nullptr;
    if (library)
        *reinterpret_cast<void **>(&entry) = dlsym(library, name);
    EXPECT_TRUE(entry) << name << " is not exported";
    return entry;
}

// SQLite hands its routines table to automatic extensions as it does to a loaded
// library; one connection opened with the capture installed is enough.
const sqlite3_api_routines *sqlite_routines() {
    if (!captured_routines) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(capture_routines));
        open_connection();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(capture_routines));
    }
    return captured_routines;
}

} // namespace orvane_test
