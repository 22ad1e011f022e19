// Call-scoped buffers for the wrappers, the buffer half of a pointer
// conversion, and the checks of arguments the backend accepts but the platform
// could not use safely. The backend may ask for any size (a wide string as
// long as the caller's text): small buffers come from the call's own space,
// larger ones from the heap, all aligned to 16 bytes for any type the backend
// fills in.
#include "call_arguments.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {
constexpr std::align_val_t heap_alignment{16};
}

void call_buffers::release_heap_blocks() {
    for (int i = 0; i < heap_count; ++i)
        ::operator delete(heap_blocks[i], heap_alignment);
}

char *call_buffers::reserve(std::size_t size) {
    char *block;
    if (size <= inline_capacity - inline_used) {
        // inline_used stays a multiple of the alignment, so the rounded size fits too.
        block = inline_space + inline_used;
        inline_used += (size + alignment - 1) / alignment * alignment;
        ASAN_UNPOISON_MEMORY_REGION(block, size);
    } else {
        void *heap_block = heap_count < heap_capacity
                               ? ::operator new(size, heap_alignment, std::nothrow)
                               : nullptr;
        if (heap_block == nullptr) {
            PyErr_NoMemory();
            return nullptr;
        }
        heap_blocks[heap_count++] = heap_block;
        block = static_cast<char *>(heap_block);
    }
    std::memset(block, 0, size);
    return block;
}

namespace {

// A tuple of the list's items, or null with an error set. Making the tuple can
// run the collector, whose callbacks (and the threads they let run) may
// change the list; its length is the one the backend sized the buffer by, so
// a list whose length changed meanwhile is refused rather than read.
PyObject *list_items(PyObject *list) {
    const Py_ssize_t length = PyList_GET_SIZE(list);
    PyObject *items = PyTuple_New(length);
    if (items == nullptr)
        return nullptr;
    if (PyList_GET_SIZE(list) != length) {
        Py_DECREF(items);
        PyErr_SetString(PyExc_RuntimeError, "list changed size during conversion");
        return nullptr;
    }
    for (Py_ssize_t i = 0; i < length; ++i) {
        PyObject *item = PyList_GET_ITEM(list, i);
        Py_INCREF(item);
        PyTuple_SET_ITEM(items, i, item);
    }
    return items;
}

// The object as the backend converts it: a list or tuple becomes a tuple, and
// so does each list among its items (a record given as a list of fields). The
// backend walks a list's item storage while it converts the items, and Python
// code one of them runs (an __int__) could empty the list under it. A new reference.
PyObject *frozen_copy(PyObject *object) {
    if (!PyList_Check(object) && !PyTuple_Check(object)) {
        Py_INCREF(object);
        return object;
    }
    PyObject *copy = PyList_Check(object) ? list_items(object) : object;
    if (copy == object)
        Py_INCREF(copy);
    for (Py_ssize_t i = 0; copy != nullptr && i < PyTuple_GET_SIZE(copy); ++i) {
        PyObject *item = PyTuple_GET_ITEM(copy, i);
        if (!PyList_Check(item))
            continue;
        if (copy == object) { // the caller's tuple: a new one gets the frozen items
            Py_DECREF(copy);
            copy = PyTuple_New(PyTuple_GET_SIZE(object));
            if (copy == nullptr)
                return nullptr;
            for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(object); ++k) {
                Py_INCREF(PyTuple_GET_ITEM(object, k));
                PyTuple_SET_ITEM(copy, k, PyTuple_GET_ITEM(object, k));
            }
        }
        PyObject *frozen = list_items(item);
        if (frozen == nullptr) {
            Py_CLEAR(copy);
            return nullptr;
        }
        PyTuple_SET_ITEM(copy, i, frozen);
        Py_DECREF(item);
    }
    return copy;
}

} // namespace

bool convert_into_new_buffer(call_buffers &buffers, type_descriptor type, PyObject *object,
                             std::size_t buffer_size, char **value) {
    // The copy has the length the backend sized the buffer by (list_items).
    PyObject *frozen = frozen_copy(object);
    if (frozen == nullptr)
        return false;
    *value = buffers.reserve(buffer_size);
    const bool converted =
        *value != nullptr && backend.convert_into_buffer(*value, type, frozen) >= 0;
    Py_DECREF(frozen);
    return converted;
}

void refuse_buffer_for_handle(const parameter &named) {
    PyErr_Format(PyExc_TypeError, "%s: %s must be a handle, not an object to convert into memory",
                 named.method, named.name);
}

namespace {

// The bytes of an array argument into *size (-1 when it is no array): 1, or 0
// with the error that names the parameter, or -1 with the backend's error.
// A fixed-length array's size is its type's. A variable-length array keeps
// its length in the object that owns the memory; a wrapper made by ffi.gc is
// not that object, and the backend reads a length it never stored there, so
// such a wrapper is refused rather than believed.
int array_size(PyObject *cdata, const parameter &named, Py_ssize_t *size) {
    PyObject *descriptor = cdata_descriptor(cdata);
    int answer = kind_is(descriptor, "array");
    if (answer <= 0) {
        *size = -1;
        return answer < 0 ? -1 : 1;
    }
    answer = backend_size_of(descriptor, size);
    if (answer != 0)
        return answer;
    const PyTypeObject *type = Py_TYPE(cdata);
    const char *name = type->tp_name;
    const std::size_t length = std::strlen(name), suffix = std::strlen("CDataGCP");
    if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE) && length >= suffix &&
        std::strcmp(name + length - suffix, "CDataGCP") == 0) {
        PyErr_Format(PyExc_TypeError,
                     "%s: %s is an array of unknown length wrapped by ffi.gc, whose length "
                     "the backend does not keep; pass the array itself",
                     named.method, named.name);
        return 0;
    }
    answer = backend_size_of(cdata, size);
    if (answer == 0) // the backend knows no length for it: nothing can be read there
        *size = 0;
    return answer < 0 ? -1 : 1;
}

bool has_terminating_zero(const char *address, Py_ssize_t size) {
    const auto *text = reinterpret_cast<const wchar_t *>(address);
    for (std::size_t i = 0; i < std::size_t(size) / sizeof(wchar_t); ++i)
        if (text[i] == L'\0')
            return true;
    return false;
}

} // namespace

bool argument_checks::run_queued() {
    // What the backend says about each object; this may run Python code.
    for (int i = 0; i < count; ++i)
        if (array_size(queued[i].cdata, *queued[i].named, &queued[i].size) <= 0)
            return false;
    // The arrays themselves, and nothing else, up to the platform call.
    for (int i = 0; i < count; ++i) {
        const queued_check &c = queued[i];
        if (reinterpret_cast<std::uintptr_t>(c.address) % c.alignment != 0) {
            PyErr_Format(PyExc_ValueError, "%s: %s is at an address not aligned for %s (%lu bytes)",
                         c.named->method, c.named->name,
                         c.named->record ? c.named->record : "a wide character",
                         static_cast<unsigned long>(c.alignment));
            return false;
        }
        if (c.size < 0)
            continue;
        if (c.needed != 0 && std::size_t(c.size) < c.needed) {
            PyErr_Format(PyExc_ValueError,
                         "%s: %s is an array of %ld bytes, smaller than one %s (%lu bytes)",
                         c.named->method, c.named->name, long(c.size), c.named->record,
                         static_cast<unsigned long>(c.needed));
            return false;
        }
        if (c.needed == 0 && !has_terminating_zero(c.address, c.size)) {
            PyErr_Format(PyExc_ValueError, "%s: %s is an array with no terminating zero",
                         c.named->method, c.named->name);
            return false;
        }
    }
    return true;
}
