// Module start-up: the method table, the init function that binds the module
// to the cffi backend's export table, and _cffi_setup, which takes over the
// type list and the error class and publishes the constants.
#include <cstring>

#include "constants.h"
#include "layout_methods.h"
#include "module_state.h"
#include "wrappers.h"

#ifdef _WIN32
#define WINPROXY_EXPORT PyMODINIT_FUNC
#else
#define WINPROXY_EXPORT extern "C" __attribute__((visibility("default"))) void
#endif

namespace {

PyObject *cffi_setup(PyObject *, PyObject *args) {
    PyObject *lib;
    if (!PyArg_ParseTuple(args, "OOO", &type_list, &error_class, &lib))
        return nullptr;
    // Earlier lists and classes are never released: descriptors taken from them
    // may still be in use by a call on another thread.
    Py_INCREF(type_list);
    Py_INCREF(error_class);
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
    if (Py_InitModule4("_winproxy_native", methods, nullptr, nullptr, 1013) == nullptr)
        return;
    // The backend module and its _C_API object are kept for the life of the process.
    PyObject *backend_module = PyImport_ImportModule("_cffi_backend");
    if (backend_module == nullptr)
        return;
    PyObject *c_api = PyObject_GetAttrString(backend_module, "_C_API");
    if (c_api == nullptr)
        return;
    if (Py_TYPE(c_api) != &PyCObject_Type) {
        PyErr_SetNone(PyExc_ImportError);
        return;
    }
    void *block = PyCObject_AsVoidPtr(c_api);
    if (block == nullptr) {
        if (!PyErr_Occurred())
            PyErr_SetString(PyExc_ImportError, "_cffi_backend._C_API holds no address");
        return;
    }
    std::memcpy(&backend, block, sizeof backend);
}
