// The module-wide state, written only at import and by _cffi_setup: the backend
// export table, the backend objects the type list and array arguments are
// checked with, and the host's type list and error class as _cffi_setup was
// last given them (kept, but never read: the wrappers use the snapshot of
// type_snapshot.h).
#ifndef WINPROXY_MODULE_STATE_H
#define WINPROXY_MODULE_STATE_H

#include "backend_exports.h"

extern backend_exports backend;
// An FFI object of the backend's own FFI type, whose methods (typeof, sizeof)
// Python code cannot replace, and the type of every backend descriptor, taken
// from a descriptor that FFI object handed back.
extern PyObject *backend_ffi;
extern PyTypeObject *backend_ctype_type;
extern PyObject *type_list;
extern PyObject *error_class;

#endif
