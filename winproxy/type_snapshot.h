// The type descriptors the wrappers convert with: the module's own snapshot of
// the host's type list, taken and checked by _cffi_setup. The wrappers never
// read the host's list, so nothing done to it later can reach a call. A call
// holds a reference to the snapshot it started with (call_types), so a
// _cffi_setup that runs meanwhile, from Python code a conversion runs or from
// another thread, takes effect from the next call on; a replaced snapshot lives
// until the last call using it returns. All of it is touched only under the
// interpreter lock.
#ifndef WINPROXY_TYPE_SNAPSHOT_H
#define WINPROXY_TYPE_SNAPSHOT_H

#include "backend_exports.h"

// Indexes of the type list, as the host builds it.
enum type_index : Py_ssize_t {
    type_HGLOBAL = 0,
    type_HINTERNET = 1,
    type_WINHTTP_PROXY_INFO_ptr = 2,
    type_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_ptr = 3,
    type_LPCWSTR = 4,
    type_WINHTTP_AUTOPROXY_OPTIONS_ptr = 5,
    type_list_length = 6,
};

// Why a snapshot cannot be used; bad_item + k names the first item that is not
// the descriptor index k needs.
enum type_list_problem : unsigned char {
    usable,
    not_set_up,
    not_a_list,
    too_short,
    bad_item,
    problem_count = bad_item + type_list_length,
};

struct type_snapshot {
    // The module's current slot and each call working with it. The unusable
    // snapshots are static and hold one reference of their own, so they are
    // never released.
    Py_ssize_t references;
    type_list_problem problem;
    // Owned references to exact backend descriptors, when usable.
    PyObject *descriptors[type_list_length];
};

// The snapshot the next call takes; at import, the one that says _cffi_setup
// has not been called.
extern type_snapshot *current_types;

// The snapshot of what _cffi_setup was given as the type list, with one
// reference for the caller: a usable one, or a static one naming the problem.
// Null with a Python error only when the checks cannot be made (no memory).
type_snapshot *take_type_snapshot(PyObject *list);

// Releases the descriptors of a snapshot whose last reference is gone.
void destroy_type_snapshot(type_snapshot *snapshot);

// Gives up one reference to a snapshot. The last one releases its descriptors,
// which may run Python code.
inline void release_type_snapshot(type_snapshot *snapshot) {
    if (--snapshot->references == 0)
        destroy_type_snapshot(snapshot);
}

// Sets the Python error that says why the snapshot cannot be used.
[[gnu::cold]] void report_type_problem(type_list_problem problem);

// The types of one wrapper call: a reference to the current snapshot, taken
// before anything else and given up when the wrapper returns. Per call this
// is a pointer load, a count up and a count down.
class call_types {
  public:
    call_types() : snapshot(current_types) { ++snapshot->references; }
    ~call_types() { release_type_snapshot(snapshot); }
    call_types(const call_types &) = delete;
    call_types &operator=(const call_types &) = delete;

    // False, with the error that names the problem, when the call cannot go on.
    bool usable() const {
        if (__builtin_expect(snapshot->problem == type_list_problem::usable, 1))
            return true;
        report_type_problem(snapshot->problem);
        return false;
    }
    // The descriptor of index k, as the backend routines take it.
    type_descriptor operator[](type_index k) const {
        return reinterpret_cast<type_descriptor>(snapshot->descriptors[k]);
    }

  private:
    type_snapshot *const snapshot;
};

#endif
