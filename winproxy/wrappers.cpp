// The seven platform call wrappers, each in one order: take the call's types,
// convert all arguments in parameter order, check them all, copy the proxy
// settings where the platform reads them, call the platform with the
// interpreter lock released, convert the result. No Python code runs between
// the last check and the call, and the platform side never calls into Python.
// They add no logic: a platform failure comes back as the platform gave it.
// The parameters carry the platform's names, for the errors that name them.
// Their declarations stand beside the method table in module_init.cpp, the one
// place that names them.

#include <type_traits>

#include "call_arguments.h"
#include "platform_api.h"
#include "type_snapshot.h"

namespace {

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

} // namespace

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

namespace {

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
        proxy_settings_read settings;
        if (!copy_proxy_settings(settings))
            return nullptr;
        const output_record record(buffers, pointer);
        BOOL result = call_platform([&] { return function(pointer); });
        record.free_platform_strings();
        return PyInt_FromLong(result);
    }
}

} // namespace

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
    proxy_settings_read settings;
    if (!convert_pointer(buffers, checks, types[type_HINTERNET], objects[0], &hSession,
                         named[0]) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[1], &lpcwszUrl,
                         named[1]) ||
        !convert_pointer(buffers, checks, types[type_WINHTTP_AUTOPROXY_OPTIONS_ptr], objects[2],
                         &pAutoProxyOptions, named[2]) ||
        !convert_pointer(buffers, checks, types[type_WINHTTP_PROXY_INFO_ptr], objects[3],
                         &pProxyInfo, named[3]) ||
        !checks.run() || !copy_proxy_settings(settings))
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
    if (!convert_pointer(buffers, checks, types[type_LPCWSTR], objects[0], &pszAgentW,
                         named[0]) ||
        !convert_u32(objects[1], &dwAccessType) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[2], &pszProxyW,
                         named[2]) ||
        !convert_pointer(buffers, checks, types[type_LPCWSTR], objects[3], &pszProxyBypassW,
                         named[3]) ||
        !convert_u32(objects[4], &dwFlags) || !checks.run())
        return nullptr;
    HINTERNET result = call_platform(
        [&] { return WinHttpOpen(pszAgentW, dwAccessType, pszProxyW, pszProxyBypassW, dwFlags); });
    return handle_result(types[type_HINTERNET], result);
}
