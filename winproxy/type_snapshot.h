// The module's snapshot of the host's type list: the indexes hosts build it
// by, what can make it unusable, the snapshot the next call takes, and the
// types one wrapper call holds on to. Taken and checked by _cffi_setup
// (type_snapshot.cpp).
#ifndef WINPROXY_TYPE_SNAPSHOT_H
#define WINPROXY_TYPE_SNAPSHOT_H

#include "backend_binding.h"

// The type descriptors the wrappers convert with: the module's own snapshot of
// the host's type list, taken and checked by _cffi_setup. The wrappers never
// read the host's list, so nothing done to it later can reach a call. A call
// holds a reference to the descriptors it started with (call_types), so a
// _cffi_setup that runs meanwhile, from Python code a conversion runs or from
// another thread, takes effect from the next call on; replaced descriptors live
// until the last call using them returns. All of it is touched only under the
// interpreter lock.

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
};

// A checked copy of the host's type list: the usable six descriptors, owned,
// in a tuple of the module's own (immutable, so no Python code can change
// it), or why there is none.
struct type_snapshot {
    type_list_problem problem;
    PyObject *descriptors; // a new tuple of the six when usable, else null
};

// The snapshot the next call takes; at import, the one that says _cffi_setup
// has not been called.
extern type_snapshot current_types;

// Takes the snapshot of what _cffi_setup was given as the type list into
// *snapshot: a usable one, or one naming the problem. False with a Python
// error only when the checks cannot be made (no memory).
bool take_type_snapshot(PyObject *list, type_snapshot *snapshot);

// Sets the Python error that says why the snapshot cannot be used.
[[gnu::cold]] void report_type_problem(type_list_problem problem);

// The types of one wrapper call: the current snapshot, with a reference to its
// descriptors taken before anything else and given up when the wrapper
// returns (which may release them, and so run Python code). Per call this is
// a copy of two words, a count up and a count down.
class call_types {
  public:
    call_types() : snapshot(current_types) { Py_XINCREF(snapshot.descriptors); }
    ~call_types() { Py_XDECREF(snapshot.descriptors); }
    call_types(const call_types &) = delete;
    call_types &operator=(const call_types &) = delete;

    // False, with the error that names the problem, when the call cannot go on.
    bool usable() const {
        if (__builtin_expect(snapshot.problem == type_list_problem::usable, 1))
            return true;
        report_type_problem(snapshot.problem);
        return false;
    }
    // The descriptor of index k, as the backend routines take it.
    type_descriptor operator[](type_index k) const {
        return reinterpret_cast<type_descriptor>(PyTuple_GET_ITEM(snapshot.descriptors, k));
    }

  private:
    const type_snapshot snapshot;
};

#endif
