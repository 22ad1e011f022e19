// The seven platform call wrappers: convert the arguments in parameter order,
// call the platform with the interpreter lock released, convert the result.
// They add no logic: a platform failure comes back as the platform gave it.
#include "wrappers.h"

#include "call_arguments.h"
#include "platform_api.h"

PyObject *GetLastError_method(PyObject *, PyObject *) {
    DWORD code = call_platform([] { return GetLastError(); });
    return PyLong_FromUnsignedLong(code);
}

PyObject *GlobalFree_method(PyObject *, PyObject *hMem_object) {
    call_buffers buffers;
    HGLOBAL hMem;
    if (!convert_pointer(buffers, type_HGLOBAL, hMem_object, &hMem))
        return nullptr;
    HGLOBAL result = call_platform([&] { return GlobalFree(hMem); });
    return handle_result(type_HGLOBAL, result);
}

PyObject *WinHttpCloseHandle_method(PyObject *, PyObject *hInternet_object) {
    call_buffers buffers;
    HINTERNET hInternet;
    if (!convert_pointer(buffers, type_HINTERNET, hInternet_object, &hInternet))
        return nullptr;
    BOOL result = call_platform([&] { return WinHttpCloseHandle(hInternet); });
    return PyInt_FromLong(result);
}

PyObject *WinHttpGetDefaultProxyConfiguration_method(PyObject *, PyObject *pProxyInfo_object) {
    call_buffers buffers;
    WINHTTP_PROXY_INFO *pProxyInfo;
    if (!convert_pointer(buffers, type_WINHTTP_PROXY_INFO_ptr, pProxyInfo_object, &pProxyInfo))
        return nullptr;
    BOOL result = call_platform([&] { return WinHttpGetDefaultProxyConfiguration(pProxyInfo); });
    return PyInt_FromLong(result);
}

PyObject *WinHttpGetIEProxyConfigForCurrentUser_method(PyObject *, PyObject *pProxyConfig_object) {
    call_buffers buffers;
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG *pProxyConfig;
    if (!convert_pointer(buffers, type_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_ptr,
                         pProxyConfig_object, &pProxyConfig))
        return nullptr;
    BOOL result =
        call_platform([&] { return WinHttpGetIEProxyConfigForCurrentUser(pProxyConfig); });
    return PyInt_FromLong(result);
}

PyObject *WinHttpGetProxyForUrl_method(PyObject *, PyObject *args) {
    PyObject *objects[4];
    if (!PyArg_ParseTuple(args, "OOOO:WinHttpGetProxyForUrl", &objects[0], &objects[1],
                          &objects[2], &objects[3]))
        return nullptr;
    call_buffers buffers;
    HINTERNET hSession;
    LPCWSTR lpcwszUrl;
    WINHTTP_AUTOPROXY_OPTIONS *pAutoProxyOptions;
    WINHTTP_PROXY_INFO *pProxyInfo;
    if (!convert_pointer(buffers, type_HINTERNET, objects[0], &hSession) ||
        !convert_pointer(buffers, type_LPCWSTR, objects[1], &lpcwszUrl) ||
        !convert_pointer(buffers, type_WINHTTP_AUTOPROXY_OPTIONS_ptr, objects[2],
                         &pAutoProxyOptions) ||
        !convert_pointer(buffers, type_WINHTTP_PROXY_INFO_ptr, objects[3], &pProxyInfo))
        return nullptr;
    BOOL result = call_platform([&] {
        return WinHttpGetProxyForUrl(hSession, lpcwszUrl, pAutoProxyOptions, pProxyInfo);
    });
    return PyInt_FromLong(result);
}

PyObject *WinHttpOpen_method(PyObject *, PyObject *args) {
    PyObject *objects[5];
    if (!PyArg_ParseTuple(args, "OOOOO:WinHttpOpen", &objects[0], &objects[1], &objects[2],
                          &objects[3], &objects[4]))
        return nullptr;
    call_buffers buffers;
    LPCWSTR pszAgentW;
    DWORD dwAccessType;
    LPCWSTR pszProxyW;
    LPCWSTR pszProxyBypassW;
    DWORD dwFlags;
    if (!convert_pointer(buffers, type_LPCWSTR, objects[0], &pszAgentW) ||
        !convert_u32(objects[1], &dwAccessType) ||
        !convert_pointer(buffers, type_LPCWSTR, objects[2], &pszProxyW) ||
        !convert_pointer(buffers, type_LPCWSTR, objects[3], &pszProxyBypassW) ||
        !convert_u32(objects[4], &dwFlags))
        return nullptr;
    HINTERNET result = call_platform([&] {
        return WinHttpOpen(pszAgentW, dwAccessType, pszProxyW, pszProxyBypassW, dwFlags);
    });
    return handle_result(type_HINTERNET, result);
}
