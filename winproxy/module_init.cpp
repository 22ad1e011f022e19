// Module start-up: the method table, the init function that binds to the cffi
// backend and then makes the module, and _cffi_setup, which takes the snapshot
// of the type list, keeps the type list and the error class, and publishes the
// constants.
#include <utility>

#include "backend_binding.h"
#include "constants.h"
#include "layout_methods.h"
#include "module_state.h"
#include "type_snapshot.h"
#include "wrappers.h"

#ifdef _WIN32
#define WINPROXY_EXPORT PyMODINIT_FUNC
#else
#define WINPROXY_EXPORT extern "C" __attribute__((visibility("default"))) void
#endif

namespace {

PyObject *cffi_setup(PyObject *, PyObject *args) {
    PyObject *list, *error, *lib;
    if (!PyArg_ParseTuple(args, "OOO:_cffi_setup", &list, &error, &lib))
        return nullptr;
    // Any three objects are taken; a list the wrappers cannot use gives a
    // snapshot that makes them say why.
    type_snapshot *snapshot = take_type_snapshot(list);
    if (snapshot == nullptr)
        return nullptr;
    // The new state is complete before anything earlier is released: the last
    // reference to an earlier list or class may run Python code, which may
    // call a wrapper or _cffi_setup again. The earlier list and class are
    // released, so that repeated set-ups do not hold on to every one of them;
    // no call reads them.
    Py_INCREF(list);
    Py_INCREF(error);
    type_snapshot *replaced_types = std::exchange(current_types, snapshot);
    PyObject *replaced_list = std::exchange(type_list, list);
    PyObject *replaced_error = std::exchange(error_class, error);
    release_type_snapshot(replaced_types);
    Py_XDECREF(replaced_list);
    Py_XDECREF(replaced_error);
    if (publish_constants(lib) < 0)
        return nullptr;
    Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"_cffi_layout__WINHTTP_AUTOPROXY_OPTIONS", layout_method<layout_WINHTTP_AUTOPROXY_OPTIONS>,
     METH_NOARGS, nullptr},
    {"_cffi_layout__WINHTTP_CURRENT_USER_IE_PROXY_CONFIG",
     layout_method<layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG>, METH_NOARGS, nullptr},
    {"_cffi_layout__WINHTTP_PROXY_INFO", layout_method<layout_WINHTTP_PROXY_INFO>, METH_NOARGS,
     nullptr},
    {"GetLastError", GetLastError_method, METH_NOARGS, nullptr},
    {"GlobalFree", GlobalFree_method, METH_O, nullptr},
    {"WinHttpCloseHandle", WinHttpCloseHandle_method, METH_O, nullptr},
    {"WinHttpGetDefaultProxyConfiguration", WinHttpGetDefaultProxyConfiguration_method, METH_O,
     nullptr},
    {"WinHttpGetIEProxyConfigForCurrentUser", WinHttpGetIEProxyConfigForCurrentUser_method, METH_O,
     nullptr},
    {"WinHttpGetProxyForUrl", WinHttpGetProxyForUrl_method, METH_VARARGS, nullptr},
    {"WinHttpOpen", WinHttpOpen_method, METH_VARARGS, nullptr},
    {"_cffi_setup", cffi_setup, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

WINPROXY_EXPORT init_winproxy_native(void) {
    // Everything the module needs from the backend is bound and checked before
    // the module exists: the runtime keeps a module whose init fails after
    // making it, and a later import would hand out that half-made module.
    if (!bind_backend())
        return;
    Py_InitModule4("_winproxy_native", methods, nullptr, nullptr, 1013);
}
