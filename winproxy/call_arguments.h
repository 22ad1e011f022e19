// Conversion of one wrapper call's arguments through the backend, and the
// buffers it needs. Arguments are converted one at a time, each completely
// before the next; a conversion that fails leaves a Python error pending.
#ifndef WINPROXY_CALL_ARGUMENTS_H
#define WINPROXY_CALL_ARGUMENTS_H

#include <cstdint>
#include <new>
#include <type_traits>

#include "module_state.h"
#include "platform_api.h"

// Buffers of one wrapper call: 16-byte aligned heap blocks, released on every
// return path when the call's instance goes out of scope.
class call_buffers {
  public:
    call_buffers() = default;
    call_buffers(const call_buffers &) = delete;
    call_buffers &operator=(const call_buffers &) = delete;
    ~call_buffers();
    // A zero-filled block of exactly size bytes, or null with MemoryError set.
    char *reserve(std::size_t size);

  private:
    static constexpr int capacity = 4; // no wrapper has more pointer parameters
    void *blocks[capacity] = {};
    int count = 0;
};

// Converts a pointer parameter of type list index k; false on failure. A buffer
// the backend asks for is zero-filled and holds at least item_size bytes (one
// item of the type pointed to), since the platform reads or writes a whole
// record at that address.
bool convert_pointer_address(call_buffers &buffers, type_index k, PyObject *object,
                             std::size_t item_size, char **value);

template <class Pointee> constexpr std::size_t item_size_of() {
    if constexpr (std::is_void_v<Pointee>)
        return 0;
    else
        return sizeof(Pointee);
}

template <class Pointer>
bool convert_pointer(call_buffers &buffers, type_index k, PyObject *object, Pointer *value) {
    char *address = nullptr;
    if (!convert_pointer_address(buffers, k, object, item_size_of<std::remove_pointer_t<Pointer>>(),
                                 &address))
        return false;
    *value = reinterpret_cast<Pointer>(address);
    return true;
}

// Converts an unsigned 32-bit parameter; 0xFFFFFFFF stands unless an error is pending.
bool convert_u32(PyObject *object, DWORD *value);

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

// A handle result as the backend's pointer object of type list index k.
PyObject *handle_result(type_index k, void *handle);

#endif
