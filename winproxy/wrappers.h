// The seven platform call wrappers, in the calling conventions of the method
// table: GetLastError takes no arguments, the next four one object, the last
// two an argument tuple.
#ifndef WINPROXY_WRAPPERS_H
#define WINPROXY_WRAPPERS_H

#include "python_headers.h"

PyObject *GetLastError_method(PyObject *self, PyObject *unused);
PyObject *GlobalFree_method(PyObject *self, PyObject *hMem);
PyObject *WinHttpCloseHandle_method(PyObject *self, PyObject *hInternet);
PyObject *WinHttpGetDefaultProxyConfiguration_method(PyObject *self, PyObject *pProxyInfo);
PyObject *WinHttpGetIEProxyConfigForCurrentUser_method(PyObject *self, PyObject *pProxyConfig);
PyObject *WinHttpGetProxyForUrl_method(PyObject *self, PyObject *args);
PyObject *WinHttpOpen_method(PyObject *self, PyObject *args);

#endif
