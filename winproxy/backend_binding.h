// The binding to the cffi backend, made at import before the module exists:
// the backend's export table as this module reads it, the module-wide state
// bound to the backend, and the questions the module asks the backend about
// descriptors and cdata objects. The backend's table has 28 entries; the
// module copies the first 25, up to the last one it calls, once at import
// from the block behind `_cffi_backend._C_API`. The slots the module calls
// carry their exact function types, so no call site casts; the others are kept
// only to hold their places. Everything else is asked through objects Python
// code cannot replace: an FFI object of the backend's own (static) FFI type,
// whose methods are the backend's, or before cffi 1.0 the backend module's own
// built-in functions, and the descriptors' own (static) type. Every file of
// the module reaches the Python 2.7 headers through this one, which makes
// sizes in argument parsing Py_ssize_t.
#ifndef WINPROXY_BACKEND_BINDING_H
#define WINPROXY_BACKEND_BINDING_H

#include <cstdint>

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// A backend type descriptor; the module only passes it back to the backend.
struct cffi_type_descriptor;
using type_descriptor = cffi_type_descriptor *;

using unused_slot = const void *;

struct backend_exports {
    unused_slot slot0, slot1, slot2, slot3, slot4, slot5;
    // 6: the object as an unsigned 32-bit integer; 0xFFFFFFFF with an error pending on failure.
    std::uint32_t (*object_to_u32)(PyObject *object);
    unused_slot slot7, slot8, slot9;
    // 10: a new pointer object of the given type for an address, or null with an error set.
    PyObject *(*pointer_object_from_address)(char *address, type_descriptor type);
    unused_slot slot11;
    // 12: the layout answer for a descriptor ending in -1, or null with an error set.
    PyObject *(*struct_layout_answer)(const Py_ssize_t *layout);
    // 13 and 14: put the thread's saved error state into effect, and record it.
    void (*restore_error_state)();
    void (*save_error_state)();
    unused_slot slot15, slot16, slot17, slot18, slot19, slot20, slot21, slot22;
    // 23: 0 when *value is set, n > 0 when the object must go into an n-byte
    // buffer first, negative on failure with an error set.
    Py_ssize_t (*prepare_pointer_argument)(type_descriptor type, PyObject *object, char **value);
    // 24: fills the buffer from the object; negative on failure with an error set.
    int (*convert_into_buffer)(char *buffer, type_descriptor type, PyObject *object);
};

constexpr int backend_export_count = 25;
static_assert(sizeof(backend_exports) == backend_export_count * sizeof(void *),
              "the copied part of the export table is 25 machine-word addresses");

// Written only by bind_backend at import (backend_binding.cpp): the copied
// table; the backend's own sizeof, which Python code cannot replace (the
// method of an object of the backend's FFI type, or before cffi 1.0 the
// backend module's own function); and the type of every backend descriptor,
// taken from a descriptor the backend handed back.
extern backend_exports backend;
extern PyObject *backend_sizeof;
extern PyTypeObject *backend_ctype_type;

// Imports _cffi_backend, copies its export table and takes its sizeof and
// descriptor type, once it has checked that the table lies in the same loaded
// file as everything else it takes. False with an error set, and nothing kept,
// when the backend cannot be used: the runtime's own error, or an ImportError
// that says what is wrong.
bool bind_backend();

// An answer that should be an integer (a new reference, or null with an error
// set) into *integer: 1, or 0 when it is no integer, or -1 with the error set.
int integer_answer(PyObject *value, Py_ssize_t *integer);

// 1 when the backend descriptor's `kind` is kind, 0 when not, -1 with an error set.
int kind_is(PyObject *descriptor, const char *kind);

// The backend's sizeof of a descriptor or a cdata object into *size: 1, or 0
// when the backend refuses because it knows no size, or -1 with an error set.
// Only that refusal is a no: any other error (RuntimeError near the recursion
// limit, MemoryError, KeyboardInterrupt) is kept for the caller to report,
// which then changes nothing it keeps.
int backend_size_of(PyObject *object, Py_ssize_t *size);

// A cdata object begins with its descriptor, right after the object header:
// bind_backend checks that on a cdata object the backend made.
struct cdata_header {
    PyObject_HEAD PyObject *descriptor;
};

inline PyObject *cdata_descriptor(PyObject *cdata) {
    return reinterpret_cast<cdata_header *>(cdata)->descriptor;
}

#endif
