// The layout methods over the compiler-computed descriptors of record_layouts.h.
#include "layout_methods.h"

#include <type_traits>

#include "module_state.h"
#include "record_layouts.h"

// The descriptors are handed to the backend as they are, so their element type must be the
// Py_ssize_t it reads.
static_assert(std::is_same<layout_word, Py_ssize_t>::value,
              "a layout descriptor is an array of Py_ssize_t");

// Both arguments are ignored; the backend's result, or null with its error, is returned as it
// came.
PyObject *layout_WINHTTP_AUTOPROXY_OPTIONS_method(PyObject *, PyObject *) {
    return backend.struct_layout_answer(layout_WINHTTP_AUTOPROXY_OPTIONS);
}

PyObject *layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_method(PyObject *, PyObject *) {
    return backend.struct_layout_answer(layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG);
}

PyObject *layout_WINHTTP_PROXY_INFO_method(PyObject *, PyObject *) {
    return backend.struct_layout_answer(layout_WINHTTP_PROXY_INFO);
}
