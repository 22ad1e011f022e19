// The module-wide state, written only at import and by _cffi_setup: the backend
// export table and the type list (the error class is kept but never read).
#ifndef WINPROXY_MODULE_STATE_H
#define WINPROXY_MODULE_STATE_H

#include "backend_exports.h"

extern backend_exports backend;
extern PyObject *type_list;
extern PyObject *error_class;

// Indexes of the type list, as the host builds it.
enum type_index : Py_ssize_t {
    type_HGLOBAL = 0,
    type_HINTERNET = 1,
    type_WINHTTP_PROXY_INFO_ptr = 2,
    type_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG_ptr = 3,
    type_LPCWSTR = 4,
    type_WINHTTP_AUTOPROXY_OPTIONS_ptr = 5,
    type_list_length = 6,
};

// Sets the Python error that says why the type list cannot be used.
void report_unusable_type_list();

// Descriptor k of the type list, read afresh; null with a Python error set when
// there is no usable type list. Inline: every pointer argument reads one.
inline type_descriptor type_at(type_index k) {
    if (__builtin_expect(type_list == nullptr || !PyList_Check(type_list) ||
                             PyList_GET_SIZE(type_list) < type_list_length,
                         0)) {
        report_unusable_type_list();
        return nullptr;
    }
    // The backend's descriptors are the list's items; this is the one place an
    // item is taken as the opaque descriptor the backend routines expect.
    return reinterpret_cast<type_descriptor>(PyList_GET_ITEM(type_list, k));
}

#endif
