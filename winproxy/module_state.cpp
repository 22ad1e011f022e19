// The module-wide state and the one accessor of the type list, which checks
// that the list is usable before reading an item from it.
#include "module_state.h"

backend_exports backend;
PyObject *type_list;
PyObject *error_class;

type_descriptor type_at(type_index k) {
    if (type_list == nullptr) {
        PyErr_SetString(PyExc_RuntimeError, "_cffi_setup has not been called");
        return nullptr;
    }
    if (!PyList_Check(type_list)) {
        PyErr_SetString(PyExc_TypeError, "the type list given to _cffi_setup is not a list");
        return nullptr;
    }
    if (PyList_GET_SIZE(type_list) < type_list_length) {
        PyErr_SetString(PyExc_TypeError,
                        "the type list given to _cffi_setup has fewer than 6 items");
        return nullptr;
    }
    // The backend's descriptors are the list's items; this is the one place an
    // item is taken as the opaque descriptor the backend routines expect.
    return reinterpret_cast<type_descriptor>(PyList_GET_ITEM(type_list, k));
}
