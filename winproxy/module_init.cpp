// Module start-up: the method table, the init function that binds to the cffi
// backend and then makes the module, the three layout methods, and
// _cffi_setup, which takes the snapshot of the type list, keeps the type list
// and the error class, and publishes the nine platform constants.
#include <type_traits>
#include <utility>

#include "backend_binding.h"
#include "platform_api.h"
#include "record_layouts.h"
#include "type_snapshot.h"

// The seven platform call wrappers (wrappers.cpp), in the calling conventions
// of the method table: GetLastError takes no arguments, the next four one
// object, the last two an argument tuple.
PyObject *GetLastError_method(PyObject *self, PyObject *unused);
PyObject *GlobalFree_method(PyObject *self, PyObject *hMem);
PyObject *WinHttpCloseHandle_method(PyObject *self, PyObject *hInternet);
PyObject *WinHttpGetDefaultProxyConfiguration_method(PyObject *self, PyObject *pProxyInfo);
PyObject *WinHttpGetIEProxyConfigForCurrentUser_method(PyObject *self, PyObject *pProxyConfig);
PyObject *WinHttpGetProxyForUrl_method(PyObject *self, PyObject *args);
PyObject *WinHttpOpen_method(PyObject *self, PyObject *args);

#ifdef _WIN32
#define WINPROXY_EXPORT PyMODINIT_FUNC
#else
#define WINPROXY_EXPORT extern "C" __attribute__((visibility("default"))) void
#endif

namespace {

// The nine platform constants as a table in publication order. Their values
// come from the platform seam and are pinned to the values hosts rely on.
struct constant {
    const char *name;
    long value;
};

constexpr constant constants[] = {
    {"WINHTTP_FLAG_ASYNC", WINHTTP_FLAG_ASYNC},
    {"WINHTTP_AUTO_DETECT_TYPE_DNS_A", WINHTTP_AUTO_DETECT_TYPE_DNS_A},
    {"WINHTTP_AUTO_DETECT_TYPE_DHCP", WINHTTP_AUTO_DETECT_TYPE_DHCP},
    {"WINHTTP_AUTOPROXY_CONFIG_URL", WINHTTP_AUTOPROXY_CONFIG_URL},
    {"WINHTTP_AUTOPROXY_AUTO_DETECT", WINHTTP_AUTOPROXY_AUTO_DETECT},
    {"WINHTTP_ACCESS_TYPE_NO_PROXY", WINHTTP_ACCESS_TYPE_NO_PROXY},
    {"WINHTTP_ACCESS_TYPE_NAMED_PROXY", WINHTTP_ACCESS_TYPE_NAMED_PROXY},
    {"WINHTTP_ACCESS_TYPE_DEFAULT_PROXY", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY},
    {"ERROR_WINHTTP_LOGIN_FAILURE", ERROR_WINHTTP_LOGIN_FAILURE},
};

constexpr long expected_values[] = {0x10000000, 2, 1, 2, 1, 1, 3, 0, 12015};

constexpr bool values_as_expected() {
    static_assert(sizeof constants / sizeof constants[0] == 9, "nine constants");
    for (int i = 0; i < 9; ++i)
        if (constants[i].value != expected_values[i])
            return false;
    return true;
}
static_assert(values_as_expected(), "a platform constant has an unexpected value");

// Sets the constants as attributes of lib in their fixed order; 0 when all are
// set, -1 with the Python error pending at the first that fails.
int publish_constants(PyObject *lib) {
    for (const constant &c : constants) {
        PyObject *value = PyInt_FromLong(c.value);
        if (value == nullptr)
            return -1;
        int status = PyObject_SetAttrString(lib, c.name, value);
        Py_DECREF(value);
        if (status < 0)
            return -1;
    }
    return 0;
}

// The three layout methods (METH_NOARGS): each hands its record's layout
// descriptor to the backend's layout routine and returns its answer unchanged.
static_assert(std::is_same_v<layout_word, Py_ssize_t>,
              "a layout descriptor is an array of Py_ssize_t");

template <const layout_word *descriptor> PyObject *layout_method(PyObject *, PyObject *) {
    return backend.struct_layout_answer(descriptor);
}

// The type list and the error class _cffi_setup was last given. No call reads
// them (the wrappers use the snapshot of type_snapshot.h, and the class is
// never raised); the module keeps a reference to each because _cffi_setup's
// contract is to keep them, as a host's set-up expects, until the next
// _cffi_setup replaces them.
PyObject *type_list;
PyObject *error_class;

PyObject *cffi_setup(PyObject *, PyObject *args) {
    PyObject *list, *error, *lib;
    if (!PyArg_ParseTuple(args, "OOO:_cffi_setup", &list, &error, &lib))
        return nullptr;
    // Any three objects are taken; a list the wrappers cannot use gives a
    // snapshot that makes them say why.
    type_snapshot snapshot;
    if (!take_type_snapshot(list, &snapshot))
        return nullptr;
    // The new state is complete before anything earlier is released: the last
    // reference to an earlier list or class may run Python code, which may
    // call a wrapper or _cffi_setup again. The earlier list and class are
    // released, so that repeated set-ups do not hold on to every one of them;
    // no call reads them.
    Py_INCREF(list);
    Py_INCREF(error);
    type_snapshot replaced_types = std::exchange(current_types, snapshot);
    PyObject *replaced_list = std::exchange(type_list, list);
    PyObject *replaced_error = std::exchange(error_class, error);
    Py_XDECREF(replaced_types.descriptors);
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
