// The binding to the cffi backend, made at import before the module exists, and
// the questions the module asks the backend about descriptors and cdata
// objects. Everything is asked through objects Python code cannot replace: an
// FFI object of the backend's own (static) FFI type, whose methods are the
// backend's, or before cffi 1.0 the backend module's own built-in functions,
// and the descriptors' own (static) type.
#ifndef WINPROXY_BACKEND_BINDING_H
#define WINPROXY_BACKEND_BINDING_H

#include "backend_exports.h"

// Imports _cffi_backend, copies its export table and takes its sizeof and
// descriptor type. False with an error set when the backend cannot be used:
// the runtime's own error, or an ImportError that says what is wrong.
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
