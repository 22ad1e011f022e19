// Argument conversion and call-scoped buffers for the wrappers. Buffers come
// from the heap because the backend may ask for any size (a wide string as long
// as the caller's text), aligned to 16 bytes for any type the backend fills in.
#include "call_arguments.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::align_val_t buffer_alignment{16};
}

call_buffers::~call_buffers() {
    for (int i = 0; i < count; ++i)
        ::operator delete(blocks[i], buffer_alignment);
}

char *call_buffers::reserve(std::size_t size) {
    void *block = count < capacity ? ::operator new(size, buffer_alignment, std::nothrow) : nullptr;
    if (block == nullptr) {
        PyErr_NoMemory();
        return nullptr;
    }
    blocks[count++] = block;
    std::memset(block, 0, size);
    return static_cast<char *>(block);
}

bool convert_pointer_address(call_buffers &buffers, type_index k, PyObject *object,
                             std::size_t item_size, char **value) {
    type_descriptor type = type_at(k);
    if (type == nullptr)
        return false;
    Py_ssize_t size = backend.prepare_pointer_argument(type, object, value);
    if (size <= 0)
        return size == 0;
    // An empty list makes the backend ask for fewer bytes than one record (down
    // to 1), yet the platform reads or writes a whole record at that address:
    // the block is padded with zero bytes to one item, of which the backend
    // fills the size it asked for.
    *value = buffers.reserve(std::max(static_cast<std::size_t>(size), item_size));
    return *value != nullptr && backend.convert_into_buffer(*value, type, object) >= 0;
}

bool convert_u32(PyObject *object, DWORD *value) {
    *value = backend.object_to_u32(object);
    return !(*value == 0xFFFFFFFFu && PyErr_Occurred());
}

PyObject *handle_result(type_index k, void *handle) {
    type_descriptor type = type_at(k);
    return type ? backend.pointer_object_from_address(static_cast<char *>(handle), type) : nullptr;
}
