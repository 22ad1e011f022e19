// Binding to the cffi backend at import. The export table comes from
// `_cffi_backend._C_API`; the descriptor checks of _cffi_setup and of array
// arguments need the backend's own descriptor type and sizeof. Both attributes
// of the backend module could be replaced by Python code before the import, so
// neither is read: the module makes an FFI object of the backend's FFI type (a
// static type, which Python code can neither make nor change) and takes the
// descriptor type from a descriptor that object hands back.
#include "backend_binding.h"

#include <cstring>

backend_exports backend;
PyObject *backend_ffi;
PyTypeObject *backend_ctype_type;

namespace {

bool import_error(const char *message) {
    PyErr_SetString(PyExc_ImportError, message);
    return false;
}

// A type that C code made (Python code makes only heap types), named as the backend names it.
bool is_static_type_named(PyObject *object, const char *name) {
    if (!PyType_Check(object))
        return false;
    const PyTypeObject *type = reinterpret_cast<PyTypeObject *>(object);
    return !(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && std::strcmp(type->tp_name, name) == 0;
}

// The result of the FFI object's method `name` called with one argument.
PyObject *ask_ffi(const char *name, PyObject *argument) {
    PyObject *method = PyObject_GetAttrString(backend_ffi, name);
    if (method == nullptr)
        return nullptr;
    PyObject *answer = PyObject_CallFunctionObjArgs(method, argument, nullptr);
    Py_DECREF(method);
    return answer;
}

// Takes the FFI object and the descriptor type, and checks that a cdata object
// starts with its descriptor.
bool take_backend_objects(PyObject *backend_module) {
    PyObject *ffi_type = PyObject_GetAttrString(backend_module, "FFI");
    if (ffi_type == nullptr)
        return false;
    const bool own_type = is_static_type_named(ffi_type, "_cffi_backend.FFI");
    PyObject *ffi = own_type ? PyObject_CallObject(ffi_type, nullptr) : nullptr;
    Py_DECREF(ffi_type); // a static type: never released
    if (!own_type)
        return import_error("_cffi_backend.FFI is not the backend's own FFI type");
    if (ffi == nullptr)
        return false;
    Py_XDECREF(backend_ffi); // left by an earlier import that failed
    backend_ffi = ffi;

    PyObject *name = PyString_FromString("int[1]");
    PyObject *sample = name ? ask_ffi("new", name) : nullptr;
    PyObject *descriptor = sample ? ask_ffi("typeof", sample) : nullptr;
    Py_XDECREF(name);
    bool bound = false;
    if (descriptor != nullptr) {
        PyObject *type = reinterpret_cast<PyObject *>(Py_TYPE(descriptor));
        if (!is_static_type_named(type, "_cffi_backend.CType"))
            import_error("the backend's descriptors are not of its own CType type");
        else if (Py_TYPE(sample)->tp_basicsize < Py_ssize_t(sizeof(cdata_header)) ||
                 cdata_descriptor(sample) != descriptor)
            import_error("the backend's cdata objects do not begin with their descriptor");
        else {
            backend_ctype_type = Py_TYPE(descriptor);
            bound = true;
        }
    }
    Py_XDECREF(descriptor);
    Py_XDECREF(sample);
    return bound;
}

} // namespace

bool bind_backend() {
    // The backend module and its _C_API object are kept for the life of the process.
    PyObject *backend_module = PyImport_ImportModule("_cffi_backend");
    if (backend_module == nullptr)
        return false;
    PyObject *c_api = PyObject_GetAttrString(backend_module, "_C_API");
    if (c_api == nullptr)
        return false;
    if (Py_TYPE(c_api) != &PyCObject_Type) {
        PyErr_SetNone(PyExc_ImportError);
        return false;
    }
    void *block = PyCObject_AsVoidPtr(c_api);
    if (block == nullptr)
        return PyErr_Occurred() ? false : import_error("_cffi_backend._C_API holds no address");
    if (!take_backend_objects(backend_module))
        return false;
    std::memcpy(&backend, block, sizeof backend);
    return true;
}

int kind_is(PyObject *descriptor, const char *kind) {
    PyObject *value = PyObject_GetAttrString(descriptor, "kind");
    if (value == nullptr)
        return -1;
    const int answer = PyString_Check(value) && std::strcmp(PyString_AS_STRING(value), kind) == 0;
    Py_DECREF(value);
    return answer;
}

int integer_answer(PyObject *value, Py_ssize_t *integer) {
    if (value == nullptr)
        return -1;
    const int answer = PyInt_Check(value);
    if (answer)
        *integer = PyInt_AS_LONG(value);
    Py_DECREF(value);
    return answer;
}

int backend_size_of(PyObject *object, Py_ssize_t *size) {
    PyObject *answer = ask_ffi("sizeof", object);
    if (answer != nullptr)
        return integer_answer(answer, size);
    // The FFI type's sizeof refuses a size it does not know with that type's
    // own `error` class (the backend's module-level sizeof with ValueError);
    // the class is looked up in the static type's dictionary, which runs no
    // Python code and which Python code cannot change.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *ffi_error = PyDict_GetItemString(Py_TYPE(backend_ffi)->tp_dict, "error");
    if (type != nullptr && (type == ffi_error || type == PyExc_ValueError)) {
        Py_DECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return 0;
    }
    PyErr_Restore(type, value, traceback);
    return -1;
}
