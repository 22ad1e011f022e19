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

// Descriptor k of the type list, read afresh; null with a Python error set when
// there is no usable type list.
type_descriptor type_at(type_index k);

#endif
