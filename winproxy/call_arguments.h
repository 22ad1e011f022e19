// What one wrapper call works with besides its type descriptors
// (type_snapshot.h): the conversion of its arguments through the backend, with
// the buffers it needs. Arguments are converted one at a time, each completely
// before the next; a conversion that fails leaves a Python error pending. The
// common path (an argument the backend converts in place) is inline, since a
// wrapper is little more than its conversions and the platform call.
// Beyond the backend's own checks: a handle never becomes a call-scoped buffer,
// an array is never smaller than what the platform reads or writes there, nor
// any address misaligned for it, and
// a record the platform fills in the call's own buffer has the strings the
// platform put there freed before the call returns, as nobody else could.
#ifndef WINPROXY_CALL_ARGUMENTS_H
#define WINPROXY_CALL_ARGUMENTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "backend_binding.h"
#include "platform_api.h"
#include "type_snapshot.h"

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
    // Whether the address is that of a block this call reserved.
    bool holds(const void *address) const {
        const auto at = reinterpret_cast<std::uintptr_t>(address);
        const auto space = reinterpret_cast<std::uintptr_t>(inline_space);
        if (at - space < inline_used)
            return true;
        for (int i = 0; i < heap_count; ++i)
            if (address == heap_blocks[i])
                return true;
        return false;
    }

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

// A pointer parameter, for the errors that name it: the wrapper, the
// parameter, and for a record the record's name.
struct parameter {
    const char *method;
    const char *name;
    const char *record = nullptr;
};

// The second half of a pointer conversion, for an object the backend asked to
// have converted into a buffer: reserves a zero-filled buffer of buffer_size
// bytes and has the backend fill it, from a copy of a list or tuple that
// Python code the conversion runs cannot change. *value becomes the buffer's
// address; false on failure.
bool convert_into_new_buffer(call_buffers &buffers, type_descriptor type, PyObject *object,
                             std::size_t buffer_size, char **value);

// A handle the backend would convert into a buffer (a list, for a struct
// completed after _cffi_setup): refused with a TypeError.
[[gnu::cold]] void refuse_buffer_for_handle(const parameter &named);

// The checks of one call's arguments, made once all of them are converted:
// Python code a later argument's conversion runs (an __int__, the collector)
// could change an array that an earlier check passed. Each cdata object whose
// descriptor is not its parameter's own is queued while the arguments are
// converted; run() then looks at all of them, in two steps: first what only
// the backend can say (whether the object is an array, and its size), which
// may run Python code; then the bytes themselves (a wide string's terminating
// zero), with no Python code between that and the platform call.
class argument_checks {
  public:
    // Queues the cdata object (borrowed: the caller's argument) whose address
    // is the parameter's value; the address must be a multiple of `alignment`,
    // and an array must hold at least `needed` bytes, or for a wide string
    // (needed 0) a terminating zero.
    void queue(PyObject *cdata, const char *address, std::size_t needed, std::size_t alignment,
               const parameter &named) {
        queued[count++] = {cdata, address, needed, alignment, &named, -1};
    }
    // False with the error that names a parameter whose array cannot be used
    // (or the backend's error), before the platform is called.
    bool run() { return count == 0 || run_queued(); }

  private:
    [[gnu::cold]] bool run_queued();

    struct queued_check {
        PyObject *cdata;
        const char *address;
        std::size_t needed;
        std::size_t alignment;
        const parameter *named;
        Py_ssize_t size; // the array's bytes; -1 when it is no array
    };
    queued_check queued[4]; // no wrapper has more pointer parameters
    int count = 0;
};

// The size of the buffer for a pointer to Pointee when the backend asks for
// `asked` bytes. The platform reads or writes a whole record at a record's
// address, so a record's buffer holds at least one record (an empty list asks
// for less, down to 1 byte). It reads a wide string up to its terminating zero,
// which a unicode text brings but a list of characters does not, so a wide
// string's buffer has one zero character more.
template <class Pointee> constexpr std::size_t buffer_size_for(Py_ssize_t asked) {
    const auto size = static_cast<std::size_t>(asked);
    if constexpr (std::is_same_v<Pointee, const wchar_t>)
        return size + sizeof(wchar_t);
    else
        return std::max(size, sizeof(Pointee));
}

// Bytes an array argument for a pointer to Pointee must hold: a whole record,
// or for a wide string 0 (it must hold its terminating zero instead).
template <class Pointee> constexpr std::size_t needed_bytes() {
    if constexpr (std::is_same_v<Pointee, const wchar_t>)
        return 0;
    else
        return sizeof(Pointee);
}

// Converts a pointer parameter whose descriptor is type; false on failure.
// A cdata object the backend took the address of is queued for the checks.
template <class Pointer>
[[gnu::always_inline]] inline bool convert_pointer(call_buffers &buffers, argument_checks &checks,
                                                   type_descriptor type, PyObject *object,
                                                   Pointer *value, const parameter &named) {
    using Pointee = std::remove_pointer_t<Pointer>;
    char *address = nullptr;
    const Py_ssize_t size = backend.prepare_pointer_argument(type, object, &address);
    if (size < 0)
        return false;
    if constexpr (std::is_void_v<Pointee>) {
        if (size > 0) {
            refuse_buffer_for_handle(named);
            return false;
        }
    } else if (size > 0) {
        if (!convert_into_new_buffer(buffers, type, object, buffer_size_for<Pointee>(size),
                                     &address))
            return false;
    } else if (address != nullptr &&
               (cdata_descriptor(object) != reinterpret_cast<PyObject *>(type) ||
                reinterpret_cast<std::uintptr_t>(address) % alignof(Pointee) != 0)) {
        // The backend stores an address for a record or wide-string parameter only
        // from a cdata object; one of the parameter's own pointer type is taken as
        // given, as in C, and so is any other pointer, but an array is looked at.
        // The platform reads a record's fields and a wide string's characters in
        // place, so an address not aligned for them (a slice of a char array at an
        // odd offset, which the backend takes for any pointer) is refused.
        checks.queue(object, address, needed_bytes<Pointee>(), alignof(Pointee), named);
    }
    *value = reinterpret_cast<Pointer>(address);
    return true;
}

// The wide strings the platform allocates into a record it fills.
template <class Record> constexpr LPWSTR Record::*platform_strings[] = {};
template <>
constexpr LPWSTR WINHTTP_PROXY_INFO::*platform_strings<WINHTTP_PROXY_INFO>[] = {
    &WINHTTP_PROXY_INFO::lpszProxy, &WINHTTP_PROXY_INFO::lpszProxyBypass};
template <>
constexpr LPWSTR WINHTTP_CURRENT_USER_IE_PROXY_CONFIG::*
    platform_strings<WINHTTP_CURRENT_USER_IE_PROXY_CONFIG>[] = {
        &WINHTTP_CURRENT_USER_IE_PROXY_CONFIG::lpszAutoConfigUrl,
        &WINHTTP_CURRENT_USER_IE_PROXY_CONFIG::lpszProxy,
        &WINHTTP_CURRENT_USER_IE_PROXY_CONFIG::lpszProxyBypass};

// A record the platform fills, converted from a list into the call's own
// buffer, is gone when the call returns, and with it the only copy of the
// strings' addresses: its string fields are cleared before the call, so that
// afterwards each one set is one the platform allocated, and freed then. A
// record the caller owns is left alone: its strings are the caller's to free.
template <class Record> class output_record {
  public:
    output_record(const call_buffers &buffers, Record *record)
        : owned(buffers.holds(record) ? record : nullptr) {
        if (owned != nullptr)
            for (LPWSTR Record::*field : platform_strings<Record>)
                owned->*field = nullptr;
    }
    // Called after the platform call, its error state saved.
    void free_platform_strings() const {
        if (owned != nullptr)
            for (LPWSTR Record::*field : platform_strings<Record>)
                if (owned->*field != nullptr)
                    GlobalFree(owned->*field);
    }

  private:
    Record *const owned;
};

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

// Pins a copy of the proxy settings the platform call reads (platform_api.h),
// after the checks; false with MemoryError set when memory ran out.
inline bool pin_proxy_settings(pinned_proxy_settings &settings) {
    if (__builtin_expect(settings.copy_now(), 1))
        return true;
    PyErr_NoMemory();
    return false;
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
