// The module-wide state, and the errors that say why the type list cannot be
// used (the accessor itself is inline in module_state.h).
#include "module_state.h"

backend_exports backend;
PyObject *type_list;
PyObject *error_class;

void report_unusable_type_list() {
    if (type_list == nullptr)
        PyErr_SetString(PyExc_RuntimeError, "_cffi_setup has not been called");
    else if (!PyList_Check(type_list))
        PyErr_SetString(PyExc_TypeError, "the type list given to _cffi_setup is not a list");
    else
        PyErr_SetString(PyExc_TypeError,
                        "the type list given to _cffi_setup has fewer than 6 items");
}
