// A fake `_cffi_backend` for the faults the real backend cannot show. The
// environment variable FAKE_C_API picks what its `_C_API` is: "missing",
// "not_cobject" (an int), "derived" (an object of a type derived from CObject),
// "null" (a CObject holding no address) or "table" (a CObject over an export
// table whose slots record each call) or "no_ffi" (that table, but no `FFI`)
// or "misplaced" (that table, but cdata objects whose descriptor is not the
// one right after their header) or "small_cdata" (that table, but a cdata type
// whose declared size ends before the descriptor its objects hold there), or,
// with no `FFI`, the module functions of a backend before cffi 1.0 that the
// module asks instead: "functions" (answering as such a backend does),
// "functions_typeof_other" (typeof answers a descriptor of its own) or
// "functions_oom" (new_primitive_type raises MemoryError).
// The module asks an object of the static type `_cffi_backend.FFI` about
// descriptors (typeof, sizeof) and reads a cdata's descriptor right after its
// object header: ctype(name, kind, item=None, size=-1, fields=None) makes a
// descriptor with the public `kind`, `item`, `cname` and `fields` of the real
// one, which shows as its name in the record, and FFI().sizeof() gives its
// size; sizeof of a descriptor named "oom" raises MemoryError, and the `kind`
// of one of kind "raises" raises KeyError. cdata(descriptor) makes a cdata
// object over 64 zero bytes. In "table" mode a pointer argument written
// ("buffer", n) asks for an n-byte buffer, a cdata object gives its bytes'
// address, and the object "bad" fails to convert; the layout routine answers
// with the layout's words. log() returns
// and clears the record; buffers() returns (size, aligned to 16, zero-filled)
// per buffer filled.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;
struct buffer_check {
    Py_ssize_t size;
    bool aligned, zeroed;
};
std::vector<buffer_check> buffers_seen;

std::string text_of(PyObject *object) {
    PyObject *repr = PyObject_Repr(object);
    std::string text = repr ? PyString_AsString(repr) : "?";
    Py_XDECREF(repr);
    return text;
}

bool is_bad(PyObject *object) {
    return PyString_Check(object) && std::strcmp(PyString_AsString(object), "bad") == 0;
}

// n when the object is ("buffer", n), else -1.
Py_ssize_t asked_buffer(PyObject *object) {
    if (!PyTuple_Check(object) || PyTuple_GET_SIZE(object) != 2)
        return -1;
    return PyInt_AsSsize_t(PyTuple_GET_ITEM(object, 1));
}

unsigned int to_u32(PyObject *object) {
    calls.push_back("u32 " + text_of(object));
    if (is_bad(object)) {
        PyErr_SetString(PyExc_TypeError, "fake: cannot convert");
        return 0xFFFFFFFFu;
    }
    return static_cast<unsigned int>(PyInt_AsUnsignedLongMask(object));
}

PyObject *from_pointer(char *address, PyObject *type) {
    calls.push_back("result " + text_of(type));
    return PyLong_FromVoidPtr(address);
}

PyObject *layout(const Py_ssize_t *words) {
    PyObject *list = PyList_New(0);
    for (; list != nullptr && *words != -1; ++words) {
        PyObject *word = PyInt_FromSsize_t(*words);
        PyList_Append(list, word);
        Py_XDECREF(word);
    }
    return list;
}

struct fake_ctype {
    PyObject_HEAD PyObject *name;
    PyObject *kind;
    PyObject *item;
    Py_ssize_t size;
    PyObject *fields;
};

void ctype_dealloc(PyObject *self) {
    fake_ctype *ctype = reinterpret_cast<fake_ctype *>(self);
    Py_XDECREF(ctype->name);
    Py_XDECREF(ctype->kind);
    Py_XDECREF(ctype->item);
    Py_XDECREF(ctype->fields);
    PyObject_Del(self);
}

PyObject *ctype_repr(PyObject *self) {
    return PyObject_Repr(reinterpret_cast<fake_ctype *>(self)->name);
}

// The getter of a member (its offset the closure): None when it is not set.
PyObject *ctype_member(PyObject *self, void *offset) {
    PyObject *member = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) +
                                                      reinterpret_cast<std::uintptr_t>(offset));
    if (member == nullptr)
        member = Py_None;
    Py_INCREF(member);
    return member;
}

#define MEMBER_OFFSET(member) reinterpret_cast<void *>(offsetof(fake_ctype, member))

PyObject *ctype_item(PyObject *self, void *) {
    PyObject *item = reinterpret_cast<fake_ctype *>(self)->item;
    if (item == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "item");
        return nullptr;
    }
    Py_INCREF(item);
    return item;
}

PyObject *ctype_kind(PyObject *self, void *) {
    PyObject *kind = reinterpret_cast<fake_ctype *>(self)->kind;
    if (std::strcmp(PyString_AsString(kind), "raises") == 0) {
        PyErr_SetString(PyExc_KeyError, "fake: kind");
        return nullptr;
    }
    Py_INCREF(kind);
    return kind;
}

PyGetSetDef ctype_getset[] = {
    {const_cast<char *>("kind"), ctype_kind, nullptr, nullptr, nullptr},
    {const_cast<char *>("item"), ctype_item, nullptr, nullptr, nullptr},
    {const_cast<char *>("cname"), ctype_member, nullptr, nullptr, MEMBER_OFFSET(name)},
    {const_cast<char *>("fields"), ctype_member, nullptr, nullptr, MEMBER_OFFSET(fields)},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject ctype_type; // zero-filled; completed at init

PyObject *ctype_method(PyObject *, PyObject *args) {
    PyObject *name, *kind, *item = nullptr, *fields = nullptr;
    Py_ssize_t size = -1;
    if (!PyArg_ParseTuple(args, "SS|OnO:ctype", &name, &kind, &item, &size, &fields))
        return nullptr;
    fake_ctype *ctype = PyObject_New(fake_ctype, &ctype_type);
    if (ctype == nullptr)
        return nullptr;
    ctype->name = name;
    ctype->kind = kind;
    ctype->item = item == Py_None ? nullptr : item;
    ctype->size = size;
    ctype->fields = fields == Py_None ? nullptr : fields;
    Py_XINCREF(ctype->fields);
    Py_INCREF(name);
    Py_INCREF(kind);
    Py_XINCREF(ctype->item);
    return reinterpret_cast<PyObject *>(ctype);
}

PyObject *sizeof_method(PyObject *, PyObject *object) {
    if (Py_TYPE(object) != &ctype_type || reinterpret_cast<fake_ctype *>(object)->size < 0) {
        PyErr_SetString(PyExc_ValueError, "fake: of unknown size");
        return nullptr;
    }
    if (std::strcmp(PyString_AsString(reinterpret_cast<fake_ctype *>(object)->name), "oom") == 0)
        return PyErr_NoMemory();
    return PyInt_FromSsize_t(reinterpret_cast<fake_ctype *>(object)->size);
}

// A cdata object as the module reads it: its descriptor right after the
// header; then the bytes it stands for.
struct fake_cdata {
    PyObject_HEAD PyObject *descriptor;
    char bytes[64];
};

void cdata_dealloc(PyObject *self) {
    Py_XDECREF(reinterpret_cast<fake_cdata *>(self)->descriptor);
    PyObject_Del(self);
}

PyTypeObject cdata_type; // zero-filled; completed at init
PyTypeObject ffi_type;   // zero-filled; completed at init

PyObject *make_ctype(PyObject *name, const char *kind) {
    PyObject *args = Py_BuildValue("(Os)", name, kind);
    PyObject *ctype = args ? ctype_method(nullptr, args) : nullptr;
    Py_XDECREF(args);
    return ctype;
}

// A cdata object whose descriptor is the given one (a new reference taken
// over), its bytes zero. Allocated at its full size whatever the type declares.
PyObject *new_cdata(PyObject *descriptor) {
    if (descriptor == nullptr)
        return nullptr;
    void *memory = PyObject_Malloc(sizeof(fake_cdata));
    if (memory == nullptr) {
        Py_DECREF(descriptor);
        return PyErr_NoMemory();
    }
    std::memset(memory, 0, sizeof(fake_cdata));
    fake_cdata *cdata = reinterpret_cast<fake_cdata *>(
        PyObject_Init(reinterpret_cast<PyObject *>(memory), &cdata_type));
    cdata->descriptor = descriptor;
    return reinterpret_cast<PyObject *>(cdata);
}

// FFI().new(name): a cdata object whose descriptor is an array type.
PyObject *ffi_new(PyObject *, PyObject *name) {
    return new_cdata(make_ctype(name, "array"));
}

PyObject *cdata_method(PyObject *, PyObject *descriptor) {
    Py_INCREF(descriptor);
    return new_cdata(descriptor);
}

PyObject *cdata_repr(PyObject *self) {
    PyObject *name = PyObject_Repr(reinterpret_cast<fake_cdata *>(self)->descriptor);
    PyObject *repr = name ? PyString_FromFormat("<cdata %s>", PyString_AsString(name)) : nullptr;
    Py_XDECREF(name);
    return repr;
}

// FFI().typeof(cdata or name): the cdata's descriptor, or a primitive named so.
bool misplaced_descriptors = false;

PyObject *ffi_typeof(PyObject *, PyObject *object) {
    if (Py_TYPE(object) == &cdata_type && misplaced_descriptors) // a descriptor of its own
        return make_ctype(
            reinterpret_cast<fake_ctype *>(reinterpret_cast<fake_cdata *>(object)->descriptor)
                ->name,
            "array");
    if (Py_TYPE(object) == &cdata_type) {
        PyObject *descriptor = reinterpret_cast<fake_cdata *>(object)->descriptor;
        Py_INCREF(descriptor);
        return descriptor;
    }
    return make_ctype(object, "primitive");
}

PyMethodDef ffi_methods[] = {
    {"new", ffi_new, METH_O, nullptr},
    {"typeof", ffi_typeof, METH_O, nullptr},
    {"sizeof", sizeof_method, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject *ffi_create(PyTypeObject *type, PyObject *, PyObject *) {
    return PyType_GenericAlloc(type, 0);
}

// Called with the interpreter lock released: C state only.
void restore_errno() {
    calls.push_back("restore");
}
void save_errno() {
    calls.push_back("save");
}

Py_ssize_t prepare(PyObject *type, PyObject *object, char **value) {
    calls.push_back("prepare " + text_of(type) + " " + text_of(object));
    if (is_bad(object)) {
        PyErr_SetString(PyExc_TypeError, "fake: cannot convert");
        return -1;
    }
    Py_ssize_t size = asked_buffer(object);
    if (size > 0)
        return size;
    *value =
        Py_TYPE(object) == &cdata_type ? reinterpret_cast<fake_cdata *>(object)->bytes : nullptr;
    return 0;
}

int convert(char *buffer, PyObject *type, PyObject *object) {
    Py_ssize_t size = asked_buffer(object);
    calls.push_back("convert " + text_of(type) + " " + std::to_string(size));
    bool zeroed = true;
    for (Py_ssize_t i = 0; i < size; ++i)
        zeroed = zeroed && buffer[i] == 0;
    buffers_seen.push_back({size, reinterpret_cast<std::uintptr_t>(buffer) % 16 == 0, zeroed});
    std::memset(buffer, 0xAB, size); // the whole size must be writable (ASan checks the bounds)
    return 0;
}

void *export_table[25];

PyObject *log_method(PyObject *, PyObject *) {
    PyObject *list = PyList_New(0);
    for (const std::string &call : calls) {
        PyObject *item = PyString_FromString(call.c_str());
        PyList_Append(list, item);
        Py_DECREF(item);
    }
    calls.clear();
    return list;
}

PyObject *buffers_method(PyObject *, PyObject *) {
    PyObject *list = PyList_New(0);
    for (const buffer_check &b : buffers_seen) {
        PyObject *item =
            Py_BuildValue("(nNN)", b.size, PyBool_FromLong(b.aligned), PyBool_FromLong(b.zeroed));
        PyList_Append(list, item);
        Py_DECREF(item);
    }
    buffers_seen.clear();
    return list;
}

PyMethodDef methods[] = {
    {"log", log_method, METH_NOARGS, nullptr},
    {"buffers", buffers_method, METH_NOARGS, nullptr},
    {"ctype", ctype_method, METH_VARARGS, nullptr},
    {"cdata", cdata_method, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The module functions of a backend before cffi 1.0, in the "functions" modes.
bool typeof_answers_other = false;
bool primitive_out_of_memory = false;

PyObject *new_primitive_type(PyObject *, PyObject *name) {
    if (primitive_out_of_memory)
        return PyErr_NoMemory();
    PyObject *args = Py_BuildValue("(OsOn)", name, "primitive", Py_None, Py_ssize_t(sizeof(int)));
    PyObject *ctype = args ? ctype_method(nullptr, args) : nullptr;
    Py_XDECREF(args);
    return ctype;
}

PyObject *new_pointer_type(PyObject *, PyObject *item) {
    PyObject *args =
        Py_BuildValue("(ssOn)", "pointer", "pointer", item, Py_ssize_t(sizeof(void *)));
    PyObject *ctype = args ? ctype_method(nullptr, args) : nullptr;
    Py_XDECREF(args);
    return ctype;
}

PyObject *newp(PyObject *, PyObject *type) {
    Py_INCREF(type);
    return new_cdata(type);
}

PyObject *module_typeof(PyObject *, PyObject *object) {
    if (Py_TYPE(object) != &cdata_type) {
        PyErr_SetString(PyExc_TypeError, "fake: not a cdata");
        return nullptr;
    }
    if (typeof_answers_other) {
        PyObject *name = PyString_FromString("other");
        PyObject *other = name ? make_ctype(name, "pointer") : nullptr;
        Py_XDECREF(name);
        return other;
    }
    PyObject *descriptor = reinterpret_cast<fake_cdata *>(object)->descriptor;
    Py_INCREF(descriptor);
    return descriptor;
}

PyMethodDef module_functions[] = {
    {"new_primitive_type", new_primitive_type, METH_O, nullptr},
    {"new_pointer_type", new_pointer_type, METH_O, nullptr},
    {"newp", newp, METH_O, nullptr},
    {"typeof", module_typeof, METH_O, nullptr},
    {"sizeof", sizeof_method, METH_O, nullptr},
};

PyTypeObject derived_cobject_type; // zero-filled; completed at init

template <class F> void *address_of(F *function) {
    void *address;
    std::memcpy(&address, &function, sizeof address);
    return address;
}

// Completes one of the fake's static types, as the real backend's are.
int ready(PyTypeObject &type, const char *name, Py_ssize_t size, destructor dealloc = nullptr) {
    Py_REFCNT(&type) = 1;
    type.tp_name = name;
    type.tp_basicsize = size;
    type.tp_dealloc = dealloc;
    type.tp_flags = Py_TPFLAGS_DEFAULT;
    return PyType_Ready(&type);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void init_cffi_backend(void) {
    PyObject *module = Py_InitModule("_cffi_backend", methods);
    const char *mode = std::getenv("FAKE_C_API");
    std::string kind = mode ? mode : "table";
    PyObject *c_api = nullptr;
    if (kind == "missing" || module == nullptr)
        return;
    ctype_type.tp_repr = ctype_repr;
    ctype_type.tp_getset = ctype_getset;
    cdata_type.tp_repr = cdata_repr;
    ffi_type.tp_methods = ffi_methods;
    ffi_type.tp_new = ffi_create;
    const Py_ssize_t cdata_size = kind == "small_cdata" ? sizeof(PyObject) : sizeof(fake_cdata);
    if (ready(ctype_type, "_cffi_backend.CType", sizeof(fake_ctype), ctype_dealloc) < 0 ||
        ready(cdata_type, "_cffi_backend.CData", cdata_size, cdata_dealloc) < 0 ||
        ready(ffi_type, "_cffi_backend.FFI", sizeof(PyObject)) < 0)
        return;
    misplaced_descriptors = kind == "misplaced";
    const bool has_functions = kind.compare(0, 9, "functions") == 0;
    typeof_answers_other = kind == "functions_typeof_other";
    primitive_out_of_memory = kind == "functions_oom";
    for (PyMethodDef &function : module_functions) {
        PyObject *object = has_functions ? PyCFunction_NewEx(&function, nullptr, nullptr) : nullptr;
        if (object != nullptr)
            PyModule_AddObject(module, function.ml_name, object);
    }
    if (kind != "no_ffi" && !has_functions) {
        Py_INCREF(&ffi_type);
        PyModule_AddObject(module, "FFI", reinterpret_cast<PyObject *>(&ffi_type));
    }
    if (kind == "not_cobject") {
        c_api = PyInt_FromLong(1);
    } else if (kind == "null") {
        c_api = PyCObject_FromVoidPtr(nullptr, nullptr);
    } else {
        export_table[6] = address_of(to_u32);
        export_table[10] = address_of(from_pointer);
        export_table[12] = address_of(layout);
        export_table[13] = address_of(restore_errno);
        export_table[14] = address_of(save_errno);
        export_table[23] = address_of(prepare);
        export_table[24] = address_of(convert);
        c_api = PyCObject_FromVoidPtr(export_table, nullptr);
        if (c_api && kind == "derived") {
            derived_cobject_type.tp_base = &PyCObject_Type;
            if (ready(derived_cobject_type, "_cffi_backend.Derived", PyCObject_Type.tp_basicsize) <
                0)
                return;
            Py_INCREF(&derived_cobject_type);
            Py_TYPE(c_api) = &derived_cobject_type;
        }
    }
    if (c_api)
        PyModule_AddObject(module, "_C_API", c_api);
}
