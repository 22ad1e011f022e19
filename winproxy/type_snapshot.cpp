// Taking and checking the snapshot of the host's type list, and the errors that
// say why one cannot be used. Each descriptor must be exactly the backend's
// type descriptor of a pointer, to what the platform reads or writes at that
// address:
// - for the two handles, void or a struct or union of unknown size (an opaque
//   handle type): the backend can build no buffer for either, so no list can
//   become a call-scoped buffer that GlobalFree or WinHttpCloseHandle is handed;
// - for a record, a struct of exactly the record's shape in this build: as many
//   fields, at the same offsets, of the same sizes and kinds (integer or
//   pointer), no bit field, no flexible array, and not the struct the backend
//   takes for a C FILE (it would hand the platform a Python file's own FILE);
// - for the wide string, a primitive of the wide character's size.
// Descriptors are asked only through the backend's own getters and sizeof
// (backend_binding.h). Only the backend's own refusal is a no: sizeof's
// ValueError for a size it does not know. Any other error (RuntimeError near
// the recursion limit, MemoryError) is _cffi_setup's, and nothing is stored.
#include "type_snapshot.h"

#include <cstring>
#include <iterator>
#include <type_traits>

#include "backend_binding.h"
#include "platform_api.h"
#include "record_layouts.h"

namespace {

// The kinds of field the records have, as the backend names them.
constexpr const char *integer_field = "primitive";
constexpr const char *pointer_field = "pointer";

// A record's shape: its layout descriptor (record_layouts.h) and the kind of each field.
struct record_shape {
    const layout_word *layout;
    const char *const *field_kinds;
    Py_ssize_t field_count;
};

template <std::size_t N, std::size_t M>
constexpr record_shape shape_of(const layout_word (&layout)[N], const char *const (&kinds)[M]) {
    static_assert(N == 2 * M + 3, "a layout has size, alignment, two words a field and -1");
    return {layout, kinds, Py_ssize_t(M)};
}

constexpr const char *proxy_info_fields[] = {integer_field, pointer_field, pointer_field};
constexpr const char *user_config_fields[] = {integer_field, pointer_field, pointer_field,
                                              pointer_field};
constexpr const char *options_fields[] = {integer_field, integer_field, pointer_field,
                                          pointer_field, integer_field, integer_field};

constexpr record_shape proxy_info_shape = shape_of(layout_WINHTTP_PROXY_INFO, proxy_info_fields);
constexpr record_shape user_config_shape =
    shape_of(layout_WINHTTP_CURRENT_USER_IE_PROXY_CONFIG, user_config_fields);
constexpr record_shape options_shape = shape_of(layout_WINHTTP_AUTOPROXY_OPTIONS, options_fields);

enum class pointee : unsigned char { handle, record, wide_character };

// What the descriptor of one index must point to.
struct pointer_rule {
    pointee kind;
    const record_shape *shape; // for a record
    const char *what;          // for the error message
};

constexpr Py_ssize_t wide_character_size = sizeof(std::remove_pointer_t<LPCWSTR>);

constexpr pointer_rule rules[type_list_length] = {
    {pointee::handle, nullptr, "void or to a struct or union of unknown size (HGLOBAL)"},
    {pointee::handle, nullptr, "void or to a struct or union of unknown size (HINTERNET)"},
    {pointee::record, &proxy_info_shape, "WINHTTP_PROXY_INFO"},
    {pointee::record, &user_config_shape, "WINHTTP_CURRENT_USER_IE_PROXY_CONFIG"},
    {pointee::wide_character, nullptr, "a wide character (LPCWSTR)"},
    {pointee::record, &options_shape, "WINHTTP_AUTOPROXY_OPTIONS"},
};

// The messages of the problems before bad_item, by problem.
constexpr const char *problem_messages[bad_item] = {
    nullptr,
    "_cffi_setup has not been called",
    "the type list given to _cffi_setup is not a list",
    "the type list given to _cffi_setup has fewer than 6 items",
};

// 1 when the backend's sizeof gives size for the descriptor, 0 when not, -1 with an error set.
int has_size(PyObject *descriptor, Py_ssize_t size) {
    Py_ssize_t actual;
    const int answer = backend_size_of(descriptor, &actual);
    return answer <= 0 ? answer : actual == size;
}

// The integer attribute `name` of a field: 1, 0 when it has none, -1 with an error set.
int integer_attribute(PyObject *object, const char *name, Py_ssize_t *value) {
    return integer_answer(PyObject_GetAttrString(object, name), value);
}

// 1 when the backend's field (a (name, field) pair) lies at offset, has
// size bytes, is of the kind and no bit field; 0 when not, -1 with an error set.
int field_follows(PyObject *pair, Py_ssize_t offset, Py_ssize_t size, const char *kind) {
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2)
        return 0;
    PyObject *field = PyTuple_GET_ITEM(pair, 1);
    Py_ssize_t actual_offset = 0, bit_size = 0;
    int answer = integer_attribute(field, "offset", &actual_offset);
    if (answer > 0)
        answer = integer_attribute(field, "bitsize", &bit_size);
    if (answer <= 0)
        return answer;
    if (actual_offset != offset || bit_size != -1)
        return 0;
    PyObject *type = PyObject_GetAttrString(field, "type");
    if (type == nullptr)
        return -1;
    answer = kind_is(type, kind);
    if (answer > 0)
        answer = has_size(type, size);
    Py_DECREF(type);
    return answer;
}

// 1 when the descriptor's `cname` is one the backend takes for a C FILE, 0
// when not, -1 with an error set.
int is_file_struct(PyObject *item) {
    PyObject *name = PyObject_GetAttrString(item, "cname");
    if (name == nullptr)
        return -1;
    const int answer = !PyString_Check(name) ||
                       std::strcmp(PyString_AS_STRING(name), "struct _IO_FILE") == 0 ||
                       std::strcmp(PyString_AS_STRING(name), "FILE") == 0;
    Py_DECREF(name);
    return answer;
}

// 1 when the struct descriptor has the record's shape, 0 when not, -1 with an error set.
int has_shape(PyObject *item, const record_shape &shape) {
    int answer = kind_is(item, "struct");
    if (answer > 0)
        answer = has_size(item, shape.layout[0]);
    if (answer > 0) {
        answer = is_file_struct(item);
        answer = answer < 0 ? answer : !answer;
    }
    if (answer <= 0)
        return answer;
    PyObject *fields = PyObject_GetAttrString(item, "fields");
    if (fields == nullptr)
        return -1;
    answer = PyList_Check(fields) && PyList_GET_SIZE(fields) == shape.field_count;
    for (Py_ssize_t i = 0; answer > 0 && i < shape.field_count; ++i)
        answer = field_follows(PyList_GET_ITEM(fields, i), shape.layout[2 + 2 * i],
                               shape.layout[3 + 2 * i], shape.field_kinds[i]);
    Py_DECREF(fields);
    return answer;
}

// 1 when the item is void, or a struct or union the backend knows no size of;
// 0 when not, -1 with an error set.
int is_opaque(PyObject *item) {
    int answer = kind_is(item, "void");
    if (answer != 0)
        return answer;
    answer = kind_is(item, "struct");
    if (answer == 0)
        answer = kind_is(item, "union");
    if (answer <= 0)
        return answer;
    Py_ssize_t size;
    answer = backend_size_of(item, &size);
    return answer < 0 ? answer : !answer;
}

// 1 when the object is the backend's descriptor the rule asks for, 0 when not,
// -1 with an error set. Only the backend's own getters and sizeof run: the
// descriptor is of exactly the backend's type before anything is asked.
int follows(PyObject *descriptor, const pointer_rule &rule) {
    if (Py_TYPE(descriptor) != backend_ctype_type)
        return 0;
    int answer = kind_is(descriptor, "pointer");
    if (answer <= 0)
        return answer;
    PyObject *item = PyObject_GetAttrString(descriptor, "item");
    if (item == nullptr)
        return -1;
    switch (rule.kind) {
    case pointee::handle:
        answer = is_opaque(item);
        break;
    case pointee::record:
        answer = has_shape(item, *rule.shape);
        break;
    case pointee::wide_character:
        answer = kind_is(item, "primitive");
        if (answer > 0)
            answer = has_size(item, wide_character_size);
        break;
    }
    Py_DECREF(item);
    return answer;
}

} // namespace

type_snapshot current_types = {not_set_up, nullptr};

bool take_type_snapshot(PyObject *list, type_snapshot *snapshot) {
    if (!PyList_Check(list)) {
        *snapshot = {not_a_list, nullptr};
        return true;
    }
    PyObject *owned = PyTuple_New(type_list_length);
    if (owned == nullptr)
        return false;
    // Allocating may run the collector, and so Python code that changes the
    // list: its length is looked at only now. The items are owned before any
    // is looked at, as the checks allocate too.
    if (PyList_GET_SIZE(list) < type_list_length) {
        Py_DECREF(owned);
        *snapshot = {too_short, nullptr};
        return true;
    }
    for (Py_ssize_t k = 0; k < type_list_length; ++k) {
        PyObject *item = PyList_GET_ITEM(list, k);
        Py_INCREF(item);
        PyTuple_SET_ITEM(owned, k, item);
    }
    for (Py_ssize_t k = 0; k < type_list_length; ++k) {
        const int answer = follows(PyTuple_GET_ITEM(owned, k), rules[k]);
        if (answer <= 0) {
            // Releasing the descriptors may run Python code (a weak
            // reference's callback); no call uses this tuple.
            Py_DECREF(owned);
            if (answer < 0)
                return false;
            *snapshot = {type_list_problem(bad_item + k), nullptr};
            return true;
        }
    }
    *snapshot = {usable, owned};
    return true;
}

void report_type_problem(type_list_problem problem) {
    if (problem >= bad_item) {
        const int k = problem - bad_item;
        PyErr_Format(PyExc_TypeError,
                     "type list item %d must be the backend's descriptor of a pointer to %s", k,
                     rules[k].what);
        return;
    }
    PyErr_SetString(problem == not_set_up ? PyExc_RuntimeError : PyExc_TypeError,
                    problem_messages[problem]);
}
