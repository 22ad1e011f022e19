// The nine platform constants as a table in publication order. Their values come
// from the platform seam and are pinned to the values hosts rely on.
#include "constants.h"

#include "platform_api.h"

namespace {

// Pairs the attribute name set on the library object with its value, held as a long because
// PyInt_FromLong takes one.
struct constant {
    const char *name;
    long value;
};

constexpr constant constants[] = {
    {"WINHTTP_FLAG_ASYNC", WINHTTP_FLAG_ASYNC},
    {"WINHTTP_AUTO_DETECT_TYPE_DNS_A", WINHTTP_AUTO_DETECT_TYPE_DNS_A},
    {"WINHTTP_AUTO_DETECT_TYPE_DHCP", WINHTTP_AUTO_DETECT_TYPE_DHCP},
    {"WINHTTP_AUTOPROXY_CONFIG_URL", WINHTTP_AUTOPROXY_CONFIG_URL},
    {"WINHTTP_AUTOPROXY_AUTO_DETECT", WINHTTP_AUTOPROXY_AUTO_DETECT},
    {"WINHTTP_ACCESS_TYPE_NO_PROXY", WINHTTP_ACCESS_TYPE_NO_PROXY},
    {"WINHTTP_ACCESS_TYPE_NAMED_PROXY", WINHTTP_ACCESS_TYPE_NAMED_PROXY},
    {"WINHTTP_ACCESS_TYPE_DEFAULT_PROXY", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY},
    {"ERROR_WINHTTP_LOGIN_FAILURE", ERROR_WINHTTP_LOGIN_FAILURE},
};

// One pinned value per table entry, at the same index as its constant.
constexpr long expected_values[] = {0x10000000, 2, 1, 2, 1, 1, 3, 0, 12015};

constexpr bool values_as_expected() {
    // Ties the table to the nine-step loop, so neither array is read past its end.
    static_assert(sizeof constants / sizeof constants[0] == 9, "nine constants");
    for (int i = 0; i < 9; ++i)
        if (constants[i].value != expected_values[i])
            return false;
    return true;
}
// The build fails when any platform value differs from its pinned one.
static_assert(values_as_expected(), "a platform constant has an unexpected value");

} // namespace

int publish_constants(PyObject *lib) {
    for (const constant &c : constants) {
        // A new reference; null means Python has already set the error.
        PyObject *value = PyInt_FromLong(c.value);
        if (value == nullptr)
            return -1;
        int status = PyObject_SetAttrString(lib, c.name, value);
        // Setting the attribute takes its own reference, so ours is dropped whether or not it
        // succeeded.
        Py_DECREF(value);
        if (status < 0)
            return -1;
    }
    return 0;
}
