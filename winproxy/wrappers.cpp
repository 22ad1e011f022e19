// The seven platform call wrappers: take the call's types, convert the
// arguments in parameter order, call the platform with the interpreter lock
// released, convert the result. They add no logic: a platform failure comes
// back as the platform gave it.
#include "wrappers.h"

#include "call_arguments.h"
#include "platform_api.h"
#include "type_snapshot.h"

PyObject *GetLastError_method(PyObject *, PyObject *) {
    DWORD code = call_platform([] { return GetLastError(); });
    return PyLong_FromUnsignedLong(code);
}

PyObject *GlobalFree_method(PyObject *, PyObject *hMem_object) {
    const call_types types;
    if (!types.usable())
        return nullptr;
    call_buffers buffers;
    HGLOBAL hMem;
    if (!convert_pointer(buffers, types[type_HGLOBAL], hMem_object, &hMem))
        return nullptr;
    HGLOBAL result = call_platform([&] { return GlobalFree(hMem); });
    return handle_result(types[type_HGLOBAL], result);
}

namespace {

// The wrapper of a platform function that takes one pointer and returns a BOOL.
template <class Pointer>
PyObject *call_with_one_pointer(BOOL(WINAPI *function)(Pointer), type_index k, PyObject *object) {
    const call_types types;
    if (!types.usable())
        return nullptr;
    call_buffers buffers;
    Pointer pointer;
    if (!convert_pointer(buffers, types[k], object, &pointer))
        return nullptr;
    BOOL result = call_platform([&] { return function(pointer); });
    return PyInt_FromLong(result);
}

} // namespace

PyObject *WinHttpCloseHandle_method(PyObject *, PyObject *hInternet) {
    return call_with_one_pointer(WinHttpCloseHandle, type_HINTERNET, hInternet);
}

PyObject *WinHttpGetDefaultProxyConfiguration_method(PyObject *, PyObject *pProxyInfo) {
    return call_with_one_pointer(WinHttpGetDefaultProxyConfiguration, type_WINHTTP_PROXY_INFO_ptr,
                                 pProxyInfo);
}

PyObject *WinHttpGetIEProxyConfigForCurrentUser_method(PyObject *, PyObject *pProxyConfig) {
    return call_with_one_pointer(WinHttpGetIEProxyConfigForCurrentUser,
                                 type_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_ptr, pProxyConfig);
}

PyObject *WinHttpGetProxyForUrl_method(PyObject *, PyObject *args) {
    const call_types types;
    PyObject *objects[4];
    if (!unpack_arguments(args, "OOOO:WinHttpGetProxyForUrl", objects) || !types.usable())
        return nullptr;
    call_buffers buffers;
    HINTERNET hSession;
    LPCWSTR lpcwszUrl;
    WINHTTP_AUTOPROXY_OPTIONS *pAutoProxyOptions;
    WINHTTP_PROXY_INFO *pProxyInfo;
    if (!convert_pointer(buffers, types[type_HINTERNET], objects[0], &hSession) ||
        !convert_pointer(buffers, types[type_LPCWSTR], objects[1], &lpcwszUrl) ||
        !convert_pointer(buffers, types[type_WINHTTP_AUTOPROXY_OPTIONS_ptr], objects[2],
                         &pAutoProxyOptions) ||
        !convert_pointer(buffers, types[type_WINHTTP_PROXY_INFO_ptr], objects[3], &pProxyInfo))
        return nullptr;
    BOOL result = call_platform(
        [&] { return WinHttpGetProxyForUrl(hSession, lpcwszUrl, pAutoProxyOptions, pProxyInfo); });
    return PyInt_FromLong(result);
}

PyObject *WinHttpOpen_method(PyObject *, PyObject *args) {
    const call_types types;
    PyObject *objects[5];
    if (!unpack_arguments(args, "OOOOO:WinHttpOpen", objects) || !types.usable())
        return nullptr;
    call_buffers buffers;
    LPCWSTR pszAgentW;
    DWORD dwAccessType;
    LPCWSTR pszProxyW;
    LPCWSTR pszProxyBypassW;
    DWORD dwFlags;
    if (!convert_pointer(buffers, types[type_LPCWSTR], objects[0], &pszAgentW) ||
        !convert_u32(objects[1], &dwAccessType) ||
        !convert_pointer(buffers, types[type_LPCWSTR], objects[2], &pszProxyW) ||
        !convert_pointer(buffers, types[type_LPCWSTR], objects[3], &pszProxyBypassW) ||
        !convert_u32(objects[4], &dwFlags))
        return nullptr;
    HINTERNET result = call_platform(
        [&] { return WinHttpOpen(pszAgentW, dwAccessType, pszProxyW, pszProxyBypassW, dwFlags); });
    return handle_result(types[type_HINTERNET], result);
}
