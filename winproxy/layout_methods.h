// The three layout methods (METH_NOARGS): each hands its record's layout
// descriptor to the backend's layout routine and returns its answer unchanged.
#ifndef WINPROXY_LAYOUT_METHODS_H
#define WINPROXY_LAYOUT_METHODS_H

#include <type_traits>

#include "module_state.h"
#include "record_layouts.h"

static_assert(std::is_same_v<layout_word, Py_ssize_t>,
              "a layout descriptor is an array of Py_ssize_t");

template <const layout_word *descriptor> PyObject *layout_method(PyObject *, PyObject *) {
    return backend.struct_layout_answer(descriptor);
}

#endif
