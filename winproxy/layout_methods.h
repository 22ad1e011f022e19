// The three layout methods (METH_NOARGS): each hands its record's layout
// descriptor to the backend's layout routine and returns its answer.
#ifndef WINPROXY_LAYOUT_METHODS_H
#define WINPROXY_LAYOUT_METHODS_H

#include "python_headers.h"

PyObject *layout_WINHTTP_AUTOPROXY_OPTIONS_method(PyObject *self, PyObject *unused);
PyObject *layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_method(PyObject *self, PyObject *unused);
PyObject *layout_WINHTTP_PROXY_INFO_method(PyObject *self, PyObject *unused);

#endif
