// The module-wide state (see module_state.h).
#include "module_state.h"

backend_exports backend;
PyObject *backend_ffi;
PyTypeObject *backend_ctype_type;
PyObject *type_list;
PyObject *error_class;
