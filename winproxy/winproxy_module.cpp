// The module _winproxy_native, in one piece as a Python extension module is:
// the seven platform call wrappers, the three layout methods, _cffi_setup,
// which takes the snapshot of the type list, keeps the type list and the error
// class, and publishes the nine platform constants, then the method table and
// the init function that binds to the cffi backend and then makes the module.
// Each wrapper works in one order: take the call's types, convert all
// arguments in parameter order, check them all, pin the proxy settings where
// the platform reads them, call the platform with the interpreter lock
// released, convert the result. No Python code runs between the last check
// and the call, and the platform side never calls into Python. They add no
// logic: a platform failure comes back as the platform gave it. The parameters
// carry the platform's names, for the errors that name them.
#include <type_traits>
#include <utility>

#include "backend_binding.h"
#include "call_arguments.h"
#include "platform_api.h"
#include "record_layouts.h"
#include "type_snapshot.h"

#ifdef _WIN32
#define WINPROXY_EXPORT PyMODINIT_FUNC
#else
#define WINPROXY_EXPORT extern "C" __attribute__((visibility("default"))) void
#endif

namespace {

// The nine platform constants as a table in publication order: each value as
// the platform seam gives it, beside the value hosts rely on, which it must be.
struct constant {
    const char *name;
    long value;
    long expected;
};

constexpr constant constants[] = {
    {"WINHTTP_FLAG_ASYNC", WINHTTP_FLAG_ASYNC, 0x10000000},
    {"WINHTTP_AUTO_DETECT_TYPE_DNS_A", WINHTTP_AUTO_DETECT_TYPE_DNS_A, 2},
    {"WINHTTP_AUTO_DETECT_TYPE_DHCP", WINHTTP_AUTO_DETECT_TYPE_DHCP, 1},
    {"WINHTTP_AUTOPROXY_CONFIG_URL", WINHTTP_AUTOPROXY_CONFIG_URL, 2},
    {"WINHTTP_AUTOPROXY_AUTO_DETECT", WINHTTP_AUTOPROXY_AUTO_DETECT, 1},
    {"WINHTTP_ACCESS_TYPE_NO_PROXY", WINHTTP_ACCESS_TYPE_NO_PROXY, 1},
    {"WINHTTP_ACCESS_TYPE_NAMED_PROXY", WINHTTP_ACCESS_TYPE_NAMED_PROXY, 3},
    {"WINHTTP_ACCESS_TYPE_DEFAULT_PROXY", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, 0},
    {"ERROR_WINHTTP_LOGIN_FAILURE", ERROR_WINHTTP_LOGIN_FAILURE, 12015},
};
static_assert(sizeof constants / sizeof constants[0] == 9, "nine constants");

constexpr bool values_as_expected() {
    for (const constant &c : constants)
        if (c.value != c.expected)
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
// them (the wrappers use the snapshot of call_arguments.h, and the class is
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

// The pointer parameters of the wrappers below, by the platform's names.
constexpr parameter GlobalFree_hMem{"GlobalFree", "hMem"};
constexpr parameter WinHttpCloseHandle_hInternet{"WinHttpCloseHandle", "hInternet"};
constexpr parameter WinHttpGetDefaultProxyConfiguration_pProxyInfo{
    "WinHttpGetDefaultProxyConfiguration", "pProxyInfo", "WINHTTP_PROXY_INFO"};
constexpr parameter WinHttpGetIEProxyConfigForCurrentUser_pProxyConfig{
    "WinHttpGetIEProxyConfigForCurrentUser", "pProxyConfig",
    "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"};
constexpr parameter WinHttpGetProxyForUrl_parameters[] = {
    {"WinHttpGetProxyForUrl", "hSession"},
    {"WinHttpGetProxyForUrl", "lpcwszUrl"},
    {"WinHttpGetProxyForUrl", "pAutoProxyOptions", "WINHTTP_AUTOPROXY_OPTIONS"},
    {"WinHttpGetProxyForUrl", "pProxyInfo", "WINHTTP_PROXY_INFO"},
};
constexpr parameter WinHttpOpen_parameters[] = {
    {"WinHttpOpen", "pszAgentW"},
    {"WinHttpOpen", "dwAccessType"},
    {"WinHttpOpen", "pszProxyW"},
    {"WinHttpOpen", "pszProxyBypassW"},
};

// The seven platform call wrappers, in the calling conventions of the method
// table: GetLastError takes no arguments, the next four one object, the last
// two an argument tuple.
PyObject *GetLastError_method(PyObject *, PyObject *) {
    DWORD code = call_platform([] { return GetLastError(); });
    return PyLong_FromUnsignedLong(code);
}

PyObject *GlobalFree_method(PyObject *, PyObject *hMem_object) {
    const call_types types;
    if (!types.usable())
        return nullptr;
    call_buffers buffers;
    argument_checks checks;
    HGLOBAL hMem;
    if (!convert_pointer(buffers, checks, types[type_HGLOBAL], hMem_object, &hMem,
                         GlobalFree_hMem) ||
        !checks.run())
        return nullptr;
    HGLOBAL result = call_platform([&] { return GlobalFree(hMem); });
    return handle_result(types[type_HGLOBAL], result);
}

// The wrapper of a platform function that takes one pointer and returns a BOOL;
// a record it fills may be the call's own buffer (see output_record).
template <class Pointer>
PyObject *call_with_one_pointer(BOOL(WINAPI *function)(Pointer), type_index k, PyObject *object,
                                const parameter &named) {
    const call_types types;
    if (!types.usable())
        return nullptr;
    call_buffers buffers;
    argument_checks checks;
    Pointer pointer;
    if (!convert_pointer(buffers, checks, types[k], object, &pointer, named) || !checks.run())
        return nullptr;
    if constexpr (std::is_void_v<std::remove_pointer_t<Pointer>>) {
        BOOL result = call_platform([&] { return function(pointer); });
        return PyInt_FromLong(result);
    } else {
        pinned_proxy_settings settings;
        if (!pin_proxy_settings(settings))
            return nullptr;
        const output_record record(buffers, pointer);
        BOOL result = call_platform([&] { return function(pointer); });
        record.free_platform_strings();
        return PyInt_FromLong(result);
    }
}

PyObject *WinHttpCloseHandle_method(PyObject *, PyObject *hInternet) {
    return call_with_one_pointer(WinHttpCloseHandle, type_HINTERNET, hInternet,
                                 WinHttpCloseHandle_hInternet);
}

PyObject *WinHttpGetDefaultProxyConfiguration_method(PyObject *, PyObject *pProxyInfo) {
    return call_with_one_pointer(WinHttpGetDefaultProxyConfiguration, type_WINHTTP_PROXY_INFO_ptr,
                                 pProxyInfo, WinHttpGetDefaultProxyConfiguration_pProxyInfo);
}

PyObject *WinHttpGetIEProxyConfigForCurrentUser_method(PyObject *, PyObject *pProxyConfig) {
    return call_with_one_pointer(WinHttpGetIEProxyConfigForCurrentUser,
                                 type_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_ptr, pProxyConfig,
                                 WinHttpGetIEProxyConfigForCurrentUser_pProxyConfig);
}

PyObject *WinHttpGetProxyForUrl_method(PyObject *, PyObject *args) {
    const call_types types;
    PyObject *objects[4];
    if (!unpack_arguments(args, "OOOO:WinHttpGetProxyForUrl", objects) || !types.usable())
        return nullptr;
    call_buffers buffers;
    argument_checks checks;
    HINTERNET hSession;
    LPCWSTR lpcwszUrl;
    WINHTTP_AUTOPROXY_OPTIONS *pAutoProxyOptions;
    WINHTTP_PROXY_INFO *pProxyInfo;
    const auto &named = WinHttpGetProxyForUrl_parameters;
    pinned_proxy_settings settings;
    if (!convert_pointer(buffers, checks, types[type_HINTERNET], objects[0], &hSession, named[0]) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[1], &lpcwszUrl, named[1]) ||
        !convert_pointer(buffers, checks, types[type_WINHTTP_AUTOPROXY_OPTIONS_ptr], objects[2],
                         &pAutoProxyOptions, named[2]) ||
        !convert_pointer(buffers, checks, types[type_WINHTTP_PROXY_INFO_ptr], objects[3],
                         &pProxyInfo, named[3]) ||
        !checks.run() || !pin_proxy_settings(settings))
        return nullptr;
    const output_record record(buffers, pProxyInfo);
    BOOL result = call_platform(
        [&] { return WinHttpGetProxyForUrl(hSession, lpcwszUrl, pAutoProxyOptions, pProxyInfo); });
    record.free_platform_strings();
    return PyInt_FromLong(result);
}

PyObject *WinHttpOpen_method(PyObject *, PyObject *args) {
    const call_types types;
    PyObject *objects[5];
    if (!unpack_arguments(args, "OOOOO:WinHttpOpen", objects) || !types.usable())
        return nullptr;
    call_buffers buffers;
    argument_checks checks;
    LPCWSTR pszAgentW;
    DWORD dwAccessType;
    LPCWSTR pszProxyW;
    LPCWSTR pszProxyBypassW;
    DWORD dwFlags;
    const auto &named = WinHttpOpen_parameters;
    if (!convert_pointer(buffers, checks, types[type_LPCWSTR], objects[0], &pszAgentW, named[0]) ||
        !convert_u32(objects[1], &dwAccessType) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[2], &pszProxyW, named[2]) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[3], &pszProxyBypassW,
                         named[3]) ||
        !convert_u32(objects[4], &dwFlags) || !checks.run())
        return nullptr;
    HINTERNET result = call_platform(
        [&] { return WinHttpOpen(pszAgentW, dwAccessType, pszProxyW, pszProxyBypassW, dwFlags); });
    return handle_result(types[type_HINTERNET], result);
}

// The method table, in the order hosts list the module's functions.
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

// Whether forget_interpreter_state runs when the current interpreter is finalised.
bool forgetting_at_finalisation;

// Run by Py_Finalize once the interpreter is gone (Py_AtExit). What the module
// kept of it (the backend's sizeof and descriptor type, the type list, its
// snapshot and the error class) is dropped without being released: those objects belong to a
// finalised interpreter, whose types and modules may be torn down, and a
// thread of it may still be inside a platform call with the snapshot it took.
// The next interpreter's import starts as a first import does. The copied
// export table stays, as such a thread calls it on its way back.
void forget_interpreter_state() {
    forgetting_at_finalisation = false;
    backend_sizeof = nullptr;
    backend_ctype_type = nullptr;
    current_types = {not_set_up, nullptr};
    type_list = nullptr;
    error_class = nullptr;
}

} // namespace

WINPROXY_EXPORT init_winproxy_native(void) {
    // The module state is process-wide, its objects the interpreter's: it is
    // forgotten when this interpreter is finalised, before another one imports.
    if (!forgetting_at_finalisation) {
        if (Py_AtExit(forget_interpreter_state) < 0) {
            PyErr_SetString(PyExc_ImportError,
                            "_winproxy_native cannot register its clean-up for Py_Finalize: "
                            "the runtime's 32 places are taken");
            return;
        }
        forgetting_at_finalisation = true;
    }
    // Everything the module needs from the backend is bound and checked before
    // the module exists: the runtime keeps a module whose init fails after
    // making it, and a later import would hand out that half-made module.
    if (!bind_backend())
        return;
    Py_InitModule4("_winproxy_native", methods, nullptr, nullptr, 1013);
}
