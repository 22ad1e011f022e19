// The one way this module includes the Python 2.7 headers: sizes in argument
// parsing are Py_ssize_t everywhere.
#ifndef WINPROXY_PYTHON_HEADERS_H
#define WINPROXY_PYTHON_HEADERS_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#endif
