// Taking and checking the snapshot of the host's type list, and the errors that
// say why one cannot be used. Each descriptor must be exactly the backend's
// type descriptor of a pointer, to what the platform reads or writes at that
// address: the records of exactly their size in this build (the platform
// writes a whole record there), a wide character (the platform reads a wide
// string), or void for the two handles (so no list can become a call-scoped
// buffer that GlobalFree or WinHttpCloseHandle is handed).
#include "type_snapshot.h"

#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "module_state.h"
#include "platform_api.h"

namespace {

// What the descriptor of one index must point to.
struct pointer_rule {
    const char *item_kind; // the item's `kind`, or null for any
    Py_ssize_t item_size;  // the item's size, or 0 when it has none to check
    const char *what;      // for the error message
};

constexpr Py_ssize_t wide_character_size = sizeof(std::remove_pointer_t<LPCWSTR>);

constexpr pointer_rule rules[type_list_length] = {
    {"void", 0, "void (HGLOBAL)"},
    {"void", 0, "void (HINTERNET)"},
    {nullptr, sizeof(WINHTTP_PROXY_INFO), "WINHTTP_PROXY_INFO"},
    {nullptr, sizeof(WINHTTP_CURRENT_USER_IE_PROXY_CONFIG), "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"},
    {"primitive", wide_character_size, "a wide character (LPCWSTR)"},
    {nullptr, sizeof(WINHTTP_AUTOPROXY_OPTIONS), "WINHTTP_AUTOPROXY_OPTIONS"},
};

constexpr type_snapshot unusable(type_list_problem problem, Py_ssize_t references = 1) {
    return {references, problem, {}};
}

type_snapshot unusable_snapshots[] = {
    unusable(usable),        // not used: a usable snapshot is never static
    unusable(not_set_up, 2), // its own reference and the current slot's, at import
    unusable(not_a_list),
    unusable(too_short),
    unusable(type_list_problem(bad_item + 0)),
    unusable(type_list_problem(bad_item + 1)),
    unusable(type_list_problem(bad_item + 2)),
    unusable(type_list_problem(bad_item + 3)),
    unusable(type_list_problem(bad_item + 4)),
    unusable(type_list_problem(bad_item + 5)),
};
static_assert(std::size(unusable_snapshots) == problem_count, "one static snapshot a problem");

// The messages of the problems before bad_item, by problem.
constexpr const char *problem_messages[bad_item] = {
    nullptr,
    "_cffi_setup has not been called",
    "the type list given to _cffi_setup is not a list",
    "the type list given to _cffi_setup has fewer than 6 items",
};

type_snapshot *static_snapshot(type_list_problem problem) {
    type_snapshot *snapshot = &unusable_snapshots[problem];
    ++snapshot->references;
    return snapshot;
}

// For a question the backend refuses to answer (the size of void, or of a
// struct whose fields are not known yet): the answer is no, unless memory ran
// out, which is the caller's error to report (-1).
int no_unless_out_of_memory() {
    if (PyErr_ExceptionMatches(PyExc_MemoryError))
        return -1;
    PyErr_Clear();
    return 0;
}

// 1 when the descriptor's `kind` is kind, 0 when not, -1 with an error set.
int has_kind(PyObject *descriptor, const char *kind) {
    PyObject *value = PyObject_GetAttrString(descriptor, "kind");
    if (value == nullptr)
        return no_unless_out_of_memory();
    const int answer = PyString_Check(value) && std::strcmp(PyString_AS_STRING(value), kind) == 0;
    Py_DECREF(value);
    return answer;
}

// 1 when the backend's sizeof gives size for the descriptor, 0 when not, -1 with an error set.
int has_size(PyObject *descriptor, Py_ssize_t size) {
    PyObject *value = PyObject_CallFunctionObjArgs(backend_sizeof, descriptor, nullptr);
    if (value == nullptr)
        return no_unless_out_of_memory();
    const int answer = PyInt_Check(value) && PyInt_AS_LONG(value) == size;
    Py_DECREF(value);
    return answer;
}

// 1 when the object is the backend's descriptor the rule asks for, 0 when not,
// -1 with an error set. Only the backend's own getters and sizeof run: the
// descriptor is of exactly the backend's type before anything is asked.
int follows(PyObject *descriptor, const pointer_rule &rule) {
    if (reinterpret_cast<PyObject *>(Py_TYPE(descriptor)) != backend_ctype_type)
        return 0;
    int answer = has_kind(descriptor, "pointer");
    if (answer <= 0)
        return answer;
    PyObject *item = PyObject_GetAttrString(descriptor, "item");
    if (item == nullptr)
        return no_unless_out_of_memory();
    if (rule.item_kind != nullptr)
        answer = has_kind(item, rule.item_kind);
    if (answer > 0 && rule.item_size != 0)
        answer = has_size(item, rule.item_size);
    Py_DECREF(item);
    return answer;
}

} // namespace

type_snapshot *current_types = &unusable_snapshots[not_set_up];

type_snapshot *take_type_snapshot(PyObject *list) {
    if (!PyList_Check(list))
        return static_snapshot(not_a_list);
    if (PyList_GET_SIZE(list) < type_list_length)
        return static_snapshot(too_short);
    type_snapshot *snapshot = new (std::nothrow) type_snapshot{1, usable, {}};
    if (snapshot == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    // The items are owned before any is looked at: the checks allocate, so the
    // collector may run Python code that changes the list.
    for (Py_ssize_t k = 0; k < type_list_length; ++k) {
        snapshot->descriptors[k] = PyList_GET_ITEM(list, k);
        Py_INCREF(snapshot->descriptors[k]);
    }
    for (Py_ssize_t k = 0; k < type_list_length; ++k) {
        const int answer = follows(snapshot->descriptors[k], rules[k]);
        if (answer <= 0) {
            destroy_type_snapshot(snapshot);
            return answer < 0 ? nullptr : static_snapshot(type_list_problem(bad_item + k));
        }
    }
    return snapshot;
}

void destroy_type_snapshot(type_snapshot *snapshot) {
    // Releasing a descriptor may run Python code (a weak reference's callback);
    // nothing can reach this snapshot any more, so that code cannot touch it.
    for (PyObject *descriptor : snapshot->descriptors)
        Py_DECREF(descriptor);
    delete snapshot;
}

void report_type_problem(type_list_problem problem) {
    if (problem >= bad_item) {
        const int k = problem - bad_item;
        PyErr_Format(PyExc_TypeError,
                     "type list item %d must be the backend's descriptor of a pointer to %s", k,
                     rules[k].what);
        return;
    }
    PyErr_SetString(problem == not_set_up ? PyExc_RuntimeError : PyExc_TypeError,
                    problem_messages[problem]);
}
