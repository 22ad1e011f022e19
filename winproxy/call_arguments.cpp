// Call-scoped buffers for the wrappers and the buffer half of a pointer
// conversion. The backend may ask for any size (a wide string as long as the
// caller's text): small buffers come from the call's own space, larger ones
// from the heap, all aligned to 16 bytes for any type the backend fills in.
#include "call_arguments.h"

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

bool convert_into_new_buffer(call_buffers &buffers, type_descriptor type, PyObject *object,
                             std::size_t buffer_size, char **value) {
    *value = buffers.reserve(buffer_size);
    return *value != nullptr && backend.convert_into_buffer(*value, type, object) >= 0;
}
