// Reads the proxy variables as curl does: a variable set to the empty string
// counts as unset; http_proxy is read in lower case only (the upper-case form can
// be set by a web server from a request header), https_proxy, all_proxy and
// no_proxy are read in lower case first, then in upper case; all_proxy serves a
// scheme that has no variable of its own. A thread that pinned a copy of the
// variables reads the copy (see proxy_env.h).
#include "proxy_env.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "proxy_rules.h"

namespace {

// A variable's place in proxy_variable_names (proxy_env.h); a name not in the
// list does not compile.
constexpr int index_of(std::string_view name) {
    for (std::size_t i = 0; i < proxy_variable_count; ++i)
        if (proxy_variable_names[i] == name)
            return static_cast<int>(i);
    throw "not a proxy variable";
}

using variable_index = int;
constexpr variable_index http_proxy = index_of("http_proxy");
constexpr variable_index https_proxy = index_of("https_proxy");
constexpr variable_index HTTPS_PROXY = index_of("HTTPS_PROXY");
constexpr variable_index all_proxy = index_of("all_proxy");
constexpr variable_index ALL_PROXY = index_of("ALL_PROXY");
constexpr variable_index no_proxy = index_of("no_proxy");
constexpr variable_index NO_PROXY = index_of("NO_PROXY");

// A variable's value, or null when it is unset or set to the empty string.
const char *set_value(const char *value) {
    return value == nullptr || *value == '\0' ? nullptr : value;
}

std::optional<std::string> environment_variable(const char *name) {
    const char *value = set_value(std::getenv(name));
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The variables one reading sees: the thread's pinned copy, or the environment.
struct variables {
    pinned_proxy_environment *copy;

    std::optional<std::string> operator()(variable_index index) const {
        if (copy == nullptr)
            return environment_variable(proxy_variable_names[index]);
        const char *value = copy->value(index);
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::optional<std::string> operator()(variable_index lower, variable_index upper) const {
        std::optional<std::string> value = (*this)(lower);
        return value ? value : (*this)(upper);
    }
};

scheme_proxy proxy_of(std::optional<std::string> own, const std::optional<std::string> &all) {
    const std::optional<std::string> &value = own ? own : all;
    if (!value)
        return {};
    return {true, proxy_host_port(*value)};
}

} // namespace

__thread pinned_proxy_environment *pinned_environment = nullptr;

proxy_settings read_proxy_settings() {
    const variables variable{pinned_environment};
    std::optional<std::string> all = variable(all_proxy, ALL_PROXY);
    return {proxy_of(variable(http_proxy), all), proxy_of(variable(https_proxy, HTTPS_PROXY), all),
            variable(no_proxy, NO_PROXY)};
}

bool pinned_proxy_environment::copy_now() noexcept {
    for (std::size_t i = 0; i < proxy_variable_count; ++i) {
        const char *value = set_value(std::getenv(proxy_variable_names[i]));
        if (value == nullptr)
            continue;
        // malloc, not strdup: a sanitizer's strdup writes through the null it may get.
        const std::size_t size = std::strlen(value) + 1;
        if ((values[i] = static_cast<char *>(std::malloc(size))) == nullptr) {
            release();
            return false;
        }
        std::memcpy(values[i], value, size);
    }
    pinned_environment = this;
    return true;
}

void pinned_proxy_environment::release() noexcept {
    for (char *&value : values) {
        std::free(value);
        value = nullptr;
    }
}
