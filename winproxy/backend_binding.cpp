// Binding to the cffi backend at import. The export table comes from
// `_cffi_backend._C_API`; the descriptor checks of _cffi_setup and of array
// arguments need the backend's own descriptor type and sizeof. The backend
// module's `CType` and `sizeof` could be replaced by Python code before the
// import, so the module asks only objects Python code can neither make nor
// change: from cffi 1.0 on an FFI object of the backend's FFI type (a static
// type), before 1.0, which has no FFI type, the module's own built-in
// functions; the descriptor type is taken from a descriptor these hand back.
// Each backend names its static types in its own way:
// - cffi 1.14.1 on: the FFI type `_cffi_backend.FFI`, descriptors `_cffi_backend.CType`;
// - cffi 1.0 to 1.14.0: `CompiledFFI` and `_cffi_backend.CTypeDescr`;
// - cffi 0.8.6 to 0.9.2: no FFI type, descriptors `_cffi_backend.CTypeDescr`.
#include "backend_binding.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

backend_exports backend;
PyObject *backend_sizeof;
PyTypeObject *backend_ctype_type;

namespace {

// An FFI type and the type of the descriptors its objects hand back, by the
// names the backend gives them, and the descriptor type's short name for messages.
struct ffi_generation {
    const char *ffi_type;
    const char *ctype_type;
    const char *ctype_name;
};

constexpr ffi_generation ffi_generations[] = {
    {"_cffi_backend.FFI", "_cffi_backend.CType", "CType"},
    {"CompiledFFI", "_cffi_backend.CTypeDescr", "CTypeDescr"},
};

// A backend without an FFI type (before cffi 1.0), or a later one whose FFI
// type Python code removed: its descriptor types.
constexpr ffi_generation module_functions[] = {
    {nullptr, "_cffi_backend.CTypeDescr", "CTypeDescr"},
    {nullptr, "_cffi_backend.CType", "CTypeDescr"},
};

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

// What the binding takes from the backend before it is checked and kept:
// sizeof (owned), the descriptor type, and the backend's objects that must lie
// in the shared object that holds the export table, each with its name for
// the error that says where it was found.
struct pending_binding {
    PyObject *size_of = nullptr;
    PyTypeObject *ctype_type = nullptr;
    struct origin {
        const char *what;
        const void *address;
    } origins[6]; // the FFI type or the five functions, and the descriptor type
    int origin_count = 0;

    void add_origin(const char *what, const void *address) {
        origins[origin_count++] = {what, address};
    }
};

// Takes the descriptor type from a descriptor the backend made, after
// checking that a cdata object it made starts with its descriptor, and sizeof.
bool take_descriptor_type(PyObject *sample, PyObject *descriptor, PyObject *size_of,
                          const ffi_generation *generations, std::size_t count,
                          pending_binding &taken) {
    bool named = false;
    for (std::size_t i = 0; i < count; ++i)
        named = named || is_static_type_named(reinterpret_cast<PyObject *>(Py_TYPE(descriptor)),
                                              generations[i].ctype_type);
    if (!named) {
        PyErr_Format(PyExc_ImportError, "the backend's descriptors are not of its own %s type",
                     generations[0].ctype_name);
        return false;
    }
    if (Py_TYPE(sample)->tp_basicsize < Py_ssize_t(sizeof(cdata_header)) ||
        cdata_descriptor(sample) != descriptor)
        return import_error("the backend's cdata objects do not begin with their descriptor");
    Py_INCREF(size_of);
    taken.size_of = size_of;
    taken.ctype_type = Py_TYPE(descriptor);
    taken.add_origin("its descriptor type", Py_TYPE(descriptor));
    return true;
}

// The result of the object's method `name` called with one argument.
PyObject *ask_method(PyObject *object, const char *name, PyObject *argument) {
    PyObject *method = PyObject_GetAttrString(object, name);
    if (method == nullptr)
        return nullptr;
    PyObject *answer = PyObject_CallFunctionObjArgs(method, argument, nullptr);
    Py_DECREF(method);
    return answer;
}

// cffi from 1.0 on: an object of the FFI type makes an int[1] and gives its
// descriptor; its sizeof method is kept.
bool take_ffi_objects(PyObject *ffi_type, pending_binding &taken) {
    const ffi_generation *generation = nullptr;
    for (const ffi_generation &known : ffi_generations)
        if (is_static_type_named(ffi_type, known.ffi_type))
            generation = &known;
    if (generation == nullptr)
        return import_error("_cffi_backend.FFI is not the backend's own FFI type");
    PyObject *ffi = PyObject_CallObject(ffi_type, nullptr);
    PyObject *name = ffi ? PyString_FromString("int[1]") : nullptr;
    PyObject *sample = name ? ask_method(ffi, "new", name) : nullptr;
    PyObject *descriptor = sample ? ask_method(ffi, "typeof", sample) : nullptr;
    PyObject *size_of = descriptor ? PyObject_GetAttrString(ffi, "sizeof") : nullptr;
    taken.add_origin("_cffi_backend.FFI", ffi_type);
    const bool bound = size_of != nullptr &&
                       take_descriptor_type(sample, descriptor, size_of, generation, 1, taken);
    Py_XDECREF(size_of);
    Py_XDECREF(descriptor);
    Py_XDECREF(sample);
    Py_XDECREF(name);
    Py_XDECREF(ffi);
    return bound;
}

// An ImportError for a backend that has no FFI type and lacks the function
// `name`, naming the backend's version as it states it and what the module needs.
void refuse_backend(PyObject *backend_module, const char *name) {
    PyObject *version = PyObject_GetAttrString(backend_module, "__version__");
    if (version == nullptr && PyErr_ExceptionMatches(PyExc_MemoryError))
        return;
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError,
                 "_cffi_backend %s has no FFI type and no %s: the module needs cffi's backend "
                 "0.8.6 to 1.15.1, whose FFI type or own functions it asks",
                 version != nullptr && PyString_Check(version) ? PyString_AS_STRING(version)
                                                               : "of no stated version",
                 name);
    Py_XDECREF(version);
}

// The functions a backend without an FFI type is asked through, by name.
enum module_function_index { new_primitive_type, new_pointer_type, newp, typeof_, sizeof_ };
constexpr const char *module_function_names[] = {"new_primitive_type", "new_pointer_type", "newp",
                                                 "typeof", "sizeof"};
constexpr const char *module_function_qualified_names[] = {
    "_cffi_backend.new_primitive_type", "_cffi_backend.new_pointer_type", "_cffi_backend.newp",
    "_cffi_backend.typeof", "_cffi_backend.sizeof"};

// A function's address as a data address, for asking which shared object holds it.
template <class Function> const void *function_address(Function *function) {
    const void *address;
    static_assert(sizeof address == sizeof function, "code and data addresses of one size");
    std::memcpy(&address, &function, sizeof address);
    return address;
}

// The backend module's own built-in function `name`, or null with an
// ImportError: a function C code made from a method table entry of that name
// and bound to no object. Python code can make no such function and cannot
// rename one; another module's function of the same name is found out by
// its answers (answers_as_the_backend).
PyObject *module_function(PyObject *backend_module, const char *name) {
    PyObject *function = PyObject_GetAttrString(backend_module, name);
    if (function == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError))
            refuse_backend(backend_module, name);
        return nullptr;
    }
    if (Py_TYPE(function) == &PyCFunction_Type && PyCFunction_GET_SELF(function) == nullptr &&
        std::strcmp(reinterpret_cast<PyCFunctionObject *>(function)->m_ml->ml_name, name) == 0)
        return function;
    Py_DECREF(function);
    PyErr_Format(PyExc_ImportError, "_cffi_backend.%s is not the backend's own function", name);
    return nullptr;
}

// The answer of the callable for one argument: a new reference, or null with an error set.
PyObject *ask(PyObject *callable, PyObject *argument) {
    return PyObject_CallFunctionObjArgs(callable, argument, nullptr);
}

// Whether sizeof answers size for the object; false, perhaps with an error set, if not.
bool measures(PyObject *size_of, PyObject *object, long size) {
    PyObject *answer = ask(size_of, object);
    const bool right = answer != nullptr && PyInt_Check(answer) && PyInt_AS_LONG(answer) == size;
    Py_XDECREF(answer);
    return right;
}

// The functions make the descriptors of int and int *, an int * cdata, and
// give that cdata's descriptor back. Only the backend's own answer as it
// does: typeof gives the very descriptor newp was handed, sizeof the sizes of
// an int and a pointer.
bool answers_as_the_backend(PyObject *const functions[], pending_binding &taken) {
    PyObject *name = PyString_FromString("int");
    PyObject *int_type = name ? ask(functions[new_primitive_type], name) : nullptr;
    PyObject *pointer_type = int_type ? ask(functions[new_pointer_type], int_type) : nullptr;
    PyObject *sample = pointer_type ? ask(functions[newp], pointer_type) : nullptr;
    PyObject *descriptor = sample ? ask(functions[typeof_], sample) : nullptr;
    bool bound = false;
    if (descriptor != nullptr && descriptor == pointer_type &&
        measures(functions[sizeof_], int_type, sizeof(int)) &&
        measures(functions[sizeof_], pointer_type, sizeof(void *)))
        bound = take_descriptor_type(sample, descriptor, functions[sizeof_], module_functions,
                                     std::size(module_functions), taken);
    else if (!PyErr_ExceptionMatches(PyExc_MemoryError)) {
        PyErr_Clear();
        import_error("_cffi_backend's new_primitive_type, new_pointer_type, newp, typeof and "
                     "sizeof do not answer as the backend's own");
    }
    Py_XDECREF(descriptor);
    Py_XDECREF(sample);
    Py_XDECREF(pointer_type);
    Py_XDECREF(int_type);
    Py_XDECREF(name);
    return bound;
}

// cffi before 1.0: the backend module's own functions, each checked before any is called.
bool take_module_functions(PyObject *backend_module, pending_binding &taken) {
    PyObject *functions[std::size(module_function_names)] = {};
    bool bound = true;
    for (std::size_t i = 0; bound && i < std::size(module_function_names); ++i)
        bound = (functions[i] = module_function(backend_module, module_function_names[i]));
    for (std::size_t i = 0; bound && i < std::size(module_function_names); ++i)
        taken.add_origin(module_function_qualified_names[i],
                         function_address(PyCFunction_GET_FUNCTION(functions[i])));
    bound = bound && answers_as_the_backend(functions, taken);
    for (PyObject *function : functions)
        Py_XDECREF(function);
    return bound;
}

// Takes the backend's sizeof and descriptor type, through its FFI type where it has one.
bool take_backend_objects(PyObject *backend_module, pending_binding &taken) {
    PyObject *ffi_type = PyObject_GetAttrString(backend_module, "FFI");
    if (ffi_type == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError))
            return false;
        PyErr_Clear();
        return take_module_functions(backend_module, taken);
    }
    const bool bound = take_ffi_objects(ffi_type, taken);
    Py_DECREF(ffi_type);
    return bound;
}

// The shared object (or program) whose image holds the address: its load
// address, and its file's name into name; null when no loaded file holds it.
const void *shared_object_of(const void *address, char (&name)[512]) {
#ifdef _WIN32
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
        GetModuleFileNameA(module, name, sizeof name) == 0)
        return nullptr;
    name[sizeof name - 1] = '\0';
    return module;
#else
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fbase == nullptr)
        return nullptr;
    std::snprintf(name, sizeof name, "%s", info.dli_fname ? info.dli_fname : "");
    return info.dli_fbase;
#endif
}

// Whether the export table lies in the same shared object as every object
// the binding took from the backend; false with an ImportError naming where
// each was found if not. Each version of the backend lays its descriptors and
// cdata objects out in its own way, and its table's routines read them so: a
// table of one version beside another's types (a host that loaded a second
// backend into the same module object) would have one read the other's.
bool from_one_backend(const void *block, const pending_binding &taken) {
    char table_file[512], file[512];
    const void *table_object = shared_object_of(block, table_file);
    if (table_object == nullptr)
        return import_error("_cffi_backend._C_API points into no loaded file: it is not the "
                            "export table of a backend");
    for (int i = 0; i < taken.origin_count; ++i) {
        const pending_binding::origin &o = taken.origins[i];
        const void *object = shared_object_of(o.address, file);
        if (object != table_object) {
            PyErr_Format(PyExc_ImportError,
                         "_cffi_backend._C_API is not the export table of the backend it "
                         "binds: the table lies in %s, %s in %s",
                         table_file, o.what, object != nullptr ? file : "no loaded file");
            return false;
        }
    }
    return true;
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
    pending_binding taken;
    if (!take_backend_objects(backend_module, taken) || !from_one_backend(block, taken)) {
        Py_XDECREF(taken.size_of);
        return false;
    }
    // Nothing is kept before everything is checked: a failed import changes nothing.
    std::memcpy(&backend, block, sizeof backend);
    Py_XDECREF(backend_sizeof); // left by an earlier import in this interpreter
    backend_sizeof = taken.size_of;
    backend_ctype_type = taken.ctype_type;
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
    PyObject *answer = PyObject_CallFunctionObjArgs(backend_sizeof, object, nullptr);
    if (answer != nullptr)
        return integer_answer(answer, size);
    // An FFI object's sizeof refuses a size it does not know with its type's
    // own `error` class, the backend module's sizeof (before cffi 1.0) with
    // ValueError. The class is looked up in the static type's dictionary,
    // which runs no Python code and which Python code cannot change.
    PyObject *ffi =
        PyCFunction_Check(backend_sizeof) ? PyCFunction_GET_SELF(backend_sizeof) : nullptr;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyObject *ffi_error =
        ffi != nullptr ? PyDict_GetItemString(Py_TYPE(ffi)->tp_dict, "error") : nullptr;
    if (type != nullptr && (type == PyExc_ValueError || (ffi_error && type == ffi_error))) {
        Py_DECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
        return 0;
    }
    PyErr_Restore(type, value, traceback);
    return -1;
}
