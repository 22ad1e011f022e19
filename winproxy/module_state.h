// The module-wide state, written only at import and by _cffi_setup: the backend
// export table, the two backend objects the type list is checked with, and the
// host's type list and error class as _cffi_setup was last given them (kept,
// but never read: the wrappers use the snapshot of type_snapshot.h).
#ifndef WINPROXY_MODULE_STATE_H
#define WINPROXY_MODULE_STATE_H

#include "backend_exports.h"

extern backend_exports backend;
// `_cffi_backend.CType`, the type of every backend descriptor, and `_cffi_backend.sizeof`.
extern PyObject *backend_ctype_type;
extern PyObject *backend_sizeof;
extern PyObject *type_list;
extern PyObject *error_class;

#endif
