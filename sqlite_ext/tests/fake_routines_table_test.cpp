// orvane_sqlite_ext's SQL side where real SQLite cannot lead it: the argument
// guard, a text SQLite cannot supply, a failed scratch allocation, the exact
// registration calls and what the entry answers when one of them fails, on this
// host and on older ones, whose routines tables are shorter. The entries are
// called with a fake routines table: a copy of SQLite's own in which a few
// routines are replaced by fakes that record what they are given; an older
// host's is cut where that version's table ends, with an unreadable page right
// after it, so that reading a slot the host lacks kills the test. The real runs
// of the same functions are in api_test.cpp and sql_cases.txt.
// Usage: sqlite_ext_fake_routines_table_test [GoogleTest options] <library>
#define SQLITE_CORE 1 // the routines table's layout without its call macros
#include <sqlite3.h>
#include <sqlite3ext.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry_points.h"
#include "sqlite_host.h"

namespace {

using orvane_test::entry_fn;
using orvane_test::entry_names;
using orvane_test::sqlite_routines;

// Values are fake records, results and registrations are recorded, and
// sqlite3_malloc can be made to fail.
struct fake_value {
    int type;
    const char *text;
};

using sql_function = void (*)(sqlite3_context *, int, sqlite3_value **);
using collation_fn = int (*)(void *, int, const void *, int, const void *);

struct registration {
    std::string name;
    int arg_count, flags;
    void *user_data;
    sql_function routine;
    bool has_step_or_final;
};

struct recorded_result {
    int calls = 0;
    std::string kind, message;
};

struct fake_state {
    std::vector<registration> functions;
    std::vector<std::string> collations;
    collation_fn collation = nullptr;
    recorded_result result;
    int text_fetches = 0;
    bool malloc_fails = false;
    int version = SQLITE_VERSION_NUMBER; // what sqlite3_libversion_number answers
    // Registration calls made so far; the one numbered failing_step (0: the
    // collation, 1 to 3: the functions) gives failing_code, the others SQLITE_OK.
    int registration_calls = 0, failing_step = -1, failing_code = SQLITE_OK;
} fake;

int registration_result() {
    return fake.registration_calls++ == fake.failing_step ? fake.failing_code : SQLITE_OK;
}

int fake_create_collation(sqlite3 *, const char *name, int encoding, void *user_data,
                          collation_fn compare) {
    fake.collations.push_back(std::string(name) + " " + std::to_string(encoding) +
                              (user_data ? " with user data" : ""));
    fake.collation = compare;
    return registration_result();
}

int fake_create_function(sqlite3 *, const char *name, int arg_count, int flags, void *user_data,
                         sql_function routine, sql_function step,
                         void (*final)(sqlite3_context *)) {
    fake.functions.push_back(
        {name, arg_count, flags, user_data, routine, step != nullptr || final != nullptr});
    return registration_result();
}

void record(const char *kind) {
    ++fake.result.calls;
    fake.result.kind = kind;
}

int fake_value_type(sqlite3_value *v) {
    return reinterpret_cast<fake_value *>(v)->type;
}

const unsigned char *fake_value_text(sqlite3_value *v) {
    ++fake.text_fetches;
    return reinterpret_cast<const unsigned char *>(reinterpret_cast<fake_value *>(v)->text);
}

int fake_value_bytes(sqlite3_value *v) {
    const char *text = reinterpret_cast<fake_value *>(v)->text;
    return text ? int(std::strlen(text)) : 0;
}

void fake_result_null(sqlite3_context *) {
    record("null");
}

void fake_result_int64(sqlite3_context *, sqlite3_int64) {
    record("int64");
}

void fake_result_error(sqlite3_context *, const char *message, int) {
    record("error");
    fake.result.message = message;
}

void fake_result_error_nomem(sqlite3_context *) {
    record("nomem");
}

void fake_result_text(sqlite3_context *, const char *, int, void (*)(void *)) {
    record("text");
}

void *fake_malloc(int size) {
    return fake.malloc_fails ? nullptr : std::malloc(std::size_t(size));
}

void fake_free(void *block) {
    std::free(block);
}

int fake_libversion_number() {
    return fake.version;
}

// A routines table that ends where slot end_slot begins (the first slot an older
// host's table lacks), copied to the end of a readable page with an unreadable
// one after it.
class cut_table {
  public:
    cut_table(const sqlite3_api_routines &full, std::size_t end_slot)
        : page(std::size_t(sysconf(_SC_PAGESIZE))) {
        void *pages =
            mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return;
        base = static_cast<unsigned char *>(pages);
        std::memcpy(base + page - end_slot, &full, end_slot);
        if (mprotect(base + page, page, PROT_NONE) == 0)
            table = reinterpret_cast<sqlite3_api_routines *>(base + page - end_slot);
    }
    ~cut_table() {
        if (base)
            munmap(base, 2 * page);
    }
    cut_table(const cut_table &) = delete;
    cut_table &operator=(const cut_table &) = delete;

    sqlite3_api_routines *table = nullptr;

  private:
    std::size_t page;
    unsigned char *base = nullptr;
};

// Older hosts: each one's version and where its table ends. 3.4's ends before
// the slots of 3.5.0 (sqlite3_result_error_nomem among them), 3.7.15's before
// those of 3.7.16 (sqlite3_errstr among them), 3.7.16's before those of 3.8.7.
struct older_host {
    const char *name;
    int version;
    std::size_t table_end;
};

constexpr older_host older_hosts[] = {
    {"3.4.2", 3004002, offsetof(sqlite3_api_routines, bind_zeroblob)},
    {"3.7.15", 3007015, offsetof(sqlite3_api_routines, close_v2)},
    {"3.7.16", 3007016, offsetof(sqlite3_api_routines, auto_extension)},
};

// Each test calls the entry with the fake table; afterwards the library's
// table slot gets SQLite's own table back, since connections that load the
// library later share that slot.
class FakeRoutinesTable : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(library && sqlite_routines());
        fake = fake_state();
        table = *sqlite_routines();
        table.create_collation = fake_create_collation;
        table.create_function = fake_create_function;
        table.value_type = fake_value_type;
        table.value_text = fake_value_text;
        table.value_bytes = fake_value_bytes;
        table.result_null = fake_result_null;
        table.result_int64 = fake_result_int64;
        table.result_error = fake_result_error;
        table.result_error_nomem = fake_result_error_nomem;
        table.result_text = fake_result_text;
        table.malloc = fake_malloc;
        table.free = fake_free;
        table.libversion_number = fake_libversion_number;
        active = &table;
    }

    void TearDown() override {
        if (const entry_fn entry = orvane_test::entry_named(library.get(), entry_names[0])) {
            orvane_test::connection db = orvane_test::open_connection();
            char *error = nullptr;
            entry(db.get(), &error, sqlite_routines());
        }
    }

    // Calls an entry with the active fake table (the connection is never used)
    // and gives what it returned; error_message is handed on as it is.
    int call_entry(const char *name, char **error_message) {
        fake.functions.clear();
        fake.collations.clear();
        fake.registration_calls = 0;
        const entry_fn entry = orvane_test::entry_named(library.get(), name);
        return entry ? entry(reinterpret_cast<sqlite3 *>(active), error_message, active) : -1;
    }

    // The same with an error-message pointer that must stay untouched.
    void call_entry(const char *name) {
        char *error = nullptr;
        EXPECT_EQ(call_entry(name, &error), SQLITE_OK);
        EXPECT_EQ(error, nullptr);
    }

    // Runs body once per older host, its version answered and the entries
    // handed its table: a copy of table cut where that version's ends.
    template <typename Body> void for_each_older_host(Body body) {
        for (const older_host &host : older_hosts) {
            SCOPED_TRACE(std::string("host ") + host.name);
            const cut_table cut(table, host.table_end);
            ASSERT_TRUE(cut.table) << "no page could be made unreadable";
            active = cut.table;
            fake.version = host.version;
            body(host);
        }
        active = &table;
        fake.version = SQLITE_VERSION_NUMBER;
    }

    // Calls a registered function as SQLite would; the context is never looked at.
    void call(const char *name, int argc, const std::vector<fake_value *> &args) {
        call_entry(entry_names[0]);
        sql_function routine = nullptr;
        for (const registration &r : fake.functions)
            if (r.name == name)
                routine = r.routine;
        ASSERT_TRUE(routine) << name << " was not registered";
        fake.result = recorded_result();
        fake.text_fetches = 0;
        std::vector<sqlite3_value *> argv;
        for (fake_value *v : args)
            argv.push_back(reinterpret_cast<sqlite3_value *>(v));
        routine(reinterpret_cast<sqlite3_context *>(&fake.result), argc,
                args.empty() ? nullptr : argv.data());
    }

    orvane_test::library_handle library = orvane_test::open_library();
    sqlite3_api_routines table{};
    // The table the entries are handed: table itself, or a cut copy of it.
    sqlite3_api_routines *active = nullptr;
    fake_value text_a{SQLITE_TEXT, "1:/a/b"}, text_b{SQLITE_TEXT, "1:/a"},
        text_c{SQLITE_TEXT, "2:/z/"}, no_text{SQLITE_TEXT, nullptr},
        integer{SQLITE_INTEGER, nullptr};
};

class FakeRoutinesEntry : public FakeRoutinesTable,
                          public testing::WithParamInterface<const char *> {};

// Exactly the collation and the three functions, UTF-8 and nothing else, no
// user data, scalar routines only; the collation routine is DIRTRAVERSE's.
TEST_P(FakeRoutinesEntry, RegistersTheFourNames) {
    call_entry(GetParam());
    EXPECT_EQ(fake.collations, std::vector<std::string>{"DIRTRAVERSE 1"});
    ASSERT_TRUE(fake.collation);
    EXPECT_LT(fake.collation(nullptr, 2, "/b", 4, "/a/b"), 0);
    const struct {
        const char *name;
        int arg_count;
    } expected[] = {{"server_path_ns", 1}, {"server_path_rel", 1}, {"rebase_server_path", 3}};
    ASSERT_EQ(fake.functions.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const registration &r = fake.functions[i];
        EXPECT_EQ(r.name, expected[i].name);
        EXPECT_EQ(r.arg_count, expected[i].arg_count) << r.name;
        EXPECT_EQ(r.flags, SQLITE_UTF8) << r.name;
        EXPECT_EQ(r.user_data, nullptr) << r.name;
        EXPECT_TRUE(r.routine && !r.has_step_or_final) << r.name;
    }
}

// A registration that fails with anything but SQLITE_BUSY ends the load: the
// entry returns its code, names what it could not register in a message from
// sqlite3_mprintf (when it is given a pointer for one), and makes no later
// registration. SQLITE_BUSY leaves the earlier registration in force: the entry
// goes on and returns SQLITE_OK without a message.
TEST_P(FakeRoutinesEntry, FailedRegistration) {
    const struct {
        int step, code;
        const char *message; // nullptr: the load goes on
    } cases[] = {
        {0, SQLITE_NOMEM, "cannot register collation DIRTRAVERSE: out of memory"},
        {1, SQLITE_NOMEM, "cannot register function server_path_ns: out of memory"},
        {2, SQLITE_NOMEM, "cannot register function server_path_rel: out of memory"},
        {3, SQLITE_NOMEM, "cannot register function rebase_server_path: out of memory"},
        {1, SQLITE_MISUSE,
         "cannot register function server_path_ns: bad parameter or other API misuse"},
        {0, SQLITE_BUSY, nullptr},
        {1, SQLITE_BUSY, nullptr},
        {3, SQLITE_BUSY, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " at step " + std::to_string(c.step));
        fake.failing_step = c.step;
        fake.failing_code = c.code;
        char *error = nullptr;
        const int rc = call_entry(GetParam(), &error);
        if (c.message) {
            EXPECT_EQ(rc, c.code);
            EXPECT_STREQ(error, c.message);
            EXPECT_EQ(fake.registration_calls, c.step + 1) << "later registrations were made";
        } else {
            EXPECT_EQ(rc, SQLITE_OK);
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(fake.registration_calls, 4);
        }
        sqlite3_free(error);
        // Without a pointer for the message the code is the same.
        EXPECT_EQ(call_entry(GetParam(), nullptr), c.message ? c.code : SQLITE_OK);
    }
}

// An older host's shorter table: the entry asks the host's version before it
// calls a routine newer than 3.3's and reads no slot past the table's end, on a
// clean load and with each registration step failing. Without sqlite3_errstr
// (before 3.7.16) the message names the result code.
TEST_P(FakeRoutinesEntry, OlderHostsShorterTables) {
    const char *const what[] = {"collation DIRTRAVERSE", "function server_path_ns",
                                "function server_path_rel", "function rebase_server_path"};
    for_each_older_host([&](const older_host &host) {
        fake.failing_step = -1;
        call_entry(GetParam());
        EXPECT_EQ(fake.registration_calls, 4);
        const std::string cause = host.version >= 3007016
                                      ? "out of memory"
                                      : "result code " + std::to_string(SQLITE_NOMEM);
        for (int step = 0; step < 4; ++step) {
            fake.failing_step = step;
            fake.failing_code = SQLITE_NOMEM;
            char *error = nullptr;
            EXPECT_EQ(call_entry(GetParam(), &error), SQLITE_NOMEM);
            EXPECT_EQ(error ? std::string(error) : "no message",
                      std::string("cannot register ") + what[step] + ": " + cause);
            EXPECT_EQ(fake.registration_calls, step + 1) << "later registrations were made";
            sqlite3_free(error);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(EntryNames, FakeRoutinesEntry, testing::ValuesIn(entry_names),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// The argument guard: a wrong count or no argument array is "invalid arguments"
// before any text is fetched.
TEST_F(FakeRoutinesTable, ArgumentGuard) {
    const struct {
        const char *name;
        int argc;
        bool no_array;
    } cases[] = {{"server_path_ns", 2, false},   {"server_path_ns", 1, true},
                 {"server_path_ns", 0, false},   {"server_path_rel", 3, false},
                 {"server_path_rel", 1, true},   {"rebase_server_path", 1, false},
                 {"rebase_server_path", 3, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.argc) +
                     (c.no_array ? " arguments and no array" : " arguments"));
        call(c.name, c.argc,
             c.no_array ? std::vector<fake_value *>{}
                        : std::vector<fake_value *>{&text_a, &text_b, &text_c});
        EXPECT_EQ(fake.result.calls, 1);
        EXPECT_EQ(fake.result.kind, "error");
        EXPECT_EQ(fake.result.message, "invalid arguments");
        EXPECT_EQ(fake.text_fetches, 0);
    }
}

// SQLite cannot supply a text: the routine returns without any result, and
// rebase_server_path fetches no text after the one that failed.
TEST_F(FakeRoutinesTable, MissingTextSetsNoResult) {
    for (const char *name : {"server_path_ns", "server_path_rel"}) {
        call(name, 1, {&no_text});
        EXPECT_EQ(fake.result.calls, 0) << name;
    }
    for (int missing = 0; missing < 3; ++missing) {
        std::vector<fake_value *> args{&text_a, &text_b, &text_c};
        args[missing] = &no_text;
        call("rebase_server_path", 3, args);
        EXPECT_EQ(fake.result.calls, 0) << "argument " << missing;
        EXPECT_EQ(fake.text_fetches, missing + 1) << "argument " << missing;
    }
}

TEST_F(FakeRoutinesTable, TypesAreCheckedBeforeAnyTextIsFetched) {
    call("rebase_server_path", 3, {&text_a, &text_b, &integer});
    EXPECT_EQ(fake.result.kind, "null");
    EXPECT_EQ(fake.text_fetches, 0);
}

TEST_F(FakeRoutinesTable, FailedScratchAllocationIsOutOfMemory) {
    fake.malloc_fails = true;
    call("rebase_server_path", 3, {&text_a, &text_b, &text_c});
    EXPECT_EQ(fake.result.calls, 1);
    EXPECT_EQ(fake.result.kind, "nomem");
}

// The three functions through an older host's shorter table read no slot past
// its end. A failed scratch allocation is SQLite's out-of-memory error where
// the table has sqlite3_result_error_nomem (from 3.5.0), else the error
// "out of memory".
TEST_F(FakeRoutinesTable, OlderHostsFunctionCalls) {
    for_each_older_host([&](const older_host &host) {
        const struct {
            const char *name;
            std::vector<fake_value *> args;
            const char *kind;
        } calls[] = {{"server_path_ns", {&text_a}, "int64"},
                     {"server_path_rel", {&text_a}, "text"},
                     {"rebase_server_path", {&text_a, &text_b, &text_c}, "text"},
                     {"rebase_server_path", {&text_a, &text_b, &integer}, "null"},
                     {"rebase_server_path", {&text_a, &text_b}, "error"}};
        for (const auto &c : calls) {
            call(c.name, int(c.args.size()), c.args);
            EXPECT_EQ(fake.result.kind, c.kind) << c.name << " with " << c.args.size();
        }
        fake.malloc_fails = true;
        call("rebase_server_path", 3, {&text_a, &text_b, &text_c});
        fake.malloc_fails = false;
        EXPECT_EQ(fake.result.calls, 1);
        if (host.version >= 3005000) {
            EXPECT_EQ(fake.result.kind, "nomem");
        } else {
            EXPECT_EQ(fake.result.kind, "error");
            EXPECT_EQ(fake.result.message, "out of memory");
        }
    });
}

} // namespace
