// The cffi backend's export table as this module reads it, and the module-wide
// state bound to the backend at import. The backend's table has 28 entries;
// the module copies the first 25, up to the last one it calls, once at import
// from the block behind `_cffi_backend._C_API`. The slots the module calls
// carry their exact function types, so no call site casts; the others are kept
// only to hold their places. Every file of the module reaches the Python 2.7
// headers through this one, which makes sizes in argument parsing Py_ssize_t.
#ifndef WINPROXY_BACKEND_EXPORTS_H
#define WINPROXY_BACKEND_EXPORTS_H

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

#endif
