// Conversion of one wrapper call's arguments through the backend, and the
// buffers it needs. Arguments are converted one at a time, each completely
// before the next; a conversion that fails leaves a Python error pending.
// The common path (an argument the backend converts in place) is inline, since
// a wrapper is little more than its conversions and the platform call.
#ifndef WINPROXY_CALL_ARGUMENTS_H
#define WINPROXY_CALL_ARGUMENTS_H

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "module_state.h"
#include "platform_api.h"

// AddressSanitizer's manual poisoning, or nothing where the build has none.
#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

// Buffers of one wrapper call, 16-byte aligned and released on every return
// path when the call's instance goes out of scope. Buffers that fit are cut
// from space inside the instance, on the wrapper's stack (a record, or a URL or
// user agent as a wide string); larger ones come from the heap. Under
// AddressSanitizer the space not handed out is poisoned, so a write past a
// buffer's end is caught there as it is on the heap.
class call_buffers {
  public:
    call_buffers() { ASAN_POISON_MEMORY_REGION(inline_space, inline_capacity); }
    call_buffers(const call_buffers &) = delete;
    call_buffers &operator=(const call_buffers &) = delete;
    ~call_buffers() {
        ASAN_UNPOISON_MEMORY_REGION(inline_space, inline_capacity);
        if (heap_count != 0)
            release_heap_blocks();
    }
    // A zero-filled block of exactly size bytes, or null with MemoryError set.
    char *reserve(std::size_t size);

  private:
    void release_heap_blocks();

    static constexpr std::size_t alignment = 16;
    static constexpr std::size_t inline_capacity = 1024;
    static constexpr int heap_capacity = 4; // no wrapper has more pointer parameters
    alignas(alignment) char inline_space[inline_capacity];
    std::size_t inline_used = 0;
    void *heap_blocks[heap_capacity];
    int heap_count = 0;
};

// The second half of a pointer conversion, for an object the backend asked to
// have converted into a buffer: reserves a zero-filled buffer of buffer_size
// bytes and has the backend fill it. *value becomes the buffer's address;
// false on failure.
bool convert_into_new_buffer(call_buffers &buffers, type_descriptor type, PyObject *object,
                             std::size_t buffer_size, char **value);

// The size of the buffer for a pointer to Pointee when the backend asks for
// `asked` bytes. The platform reads or writes a whole record at a record's
// address, so a record's buffer holds at least one record (an empty list asks
// for less, down to 1 byte). It reads a wide string up to its terminating zero,
// which a unicode text brings but a list of characters does not, so a wide
// string's buffer has one zero character more.
template <class Pointee> constexpr std::size_t buffer_size_for(Py_ssize_t asked) {
    const auto size = static_cast<std::size_t>(asked);
    if constexpr (std::is_void_v<Pointee>)
        return size;
    else if constexpr (std::is_same_v<Pointee, const wchar_t>)
        return size + sizeof(wchar_t);
    else
        return std::max(size, sizeof(Pointee));
}

// Converts a pointer parameter whose descriptor is type; false on failure.
template <class Pointer>
[[gnu::always_inline]] inline bool convert_pointer(call_buffers &buffers, type_descriptor type,
                                                   PyObject *object, Pointer *value) {
    char *address = nullptr;
    const Py_ssize_t size = backend.prepare_pointer_argument(type, object, &address);
    if (size < 0)
        return false;
    if (size > 0 &&
        !convert_into_new_buffer(buffers, type, object,
                                 buffer_size_for<std::remove_pointer_t<Pointer>>(size), &address))
        return false;
    *value = reinterpret_cast<Pointer>(address);
    return true;
}

// Converts an unsigned 32-bit parameter; 0xFFFFFFFF stands unless an error is pending.
inline bool convert_u32(PyObject *object, DWORD *value) {
    *value = backend.object_to_u32(object);
    return !(*value == 0xFFFFFFFFu && PyErr_Occurred());
}

template <std::size_t... I>
bool parse_objects(PyObject *args, const char *format, PyObject **objects,
                   std::index_sequence<I...>) {
    return PyArg_ParseTuple(args, format, &objects[I]...) != 0;
}

// The N argument objects of a METH_VARARGS method, as PyArg_ParseTuple with a
// format of N "O" units (and ":name") gives them. That format takes exactly a
// tuple (or tuple subclass) of N items and hands out the items themselves,
// borrowed, so such a tuple is unpacked directly, without the format walk;
// anything else goes to PyArg_ParseTuple, which raises the runtime's own error
// naming the method.
template <std::size_t N>
bool unpack_arguments(PyObject *args, const char *format, PyObject *(&objects)[N]) {
    if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == Py_ssize_t(N)) {
        for (std::size_t i = 0; i < N; ++i)
            objects[i] = PyTuple_GET_ITEM(args, i);
        return true;
    }
    return parse_objects(args, format, objects, std::make_index_sequence<N>());
}

// Runs the platform call with the interpreter lock released around it, the
// thread's saved error state restored just before and saved just after.
template <class Call> auto call_platform(Call call) {
    PyThreadState *thread = PyEval_SaveThread();
    backend.restore_error_state();
    auto result = call();
    backend.save_error_state();
    PyEval_RestoreThread(thread);
    return result;
}

// A handle result as the backend's pointer object whose descriptor is type.
inline PyObject *handle_result(type_descriptor type, void *handle) {
    return backend.pointer_object_from_address(static_cast<char *>(handle), type);
}

#endif
