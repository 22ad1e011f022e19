// Reads the proxy variables as curl does: a variable set to the empty string
// counts as unset; http_proxy is read in lower case only (the upper-case form can
// be set by a web server from a request header), https_proxy, all_proxy and
// no_proxy are read in lower case first, then in upper case; all_proxy serves a
// scheme that has no variable of its own. A thread that pinned a copy of the
// variables reads the copy (see proxy_env.h).
#include "proxy_env.h"

#include <cstdlib>
#include <iterator>

#include "proxy_rules.h"

namespace {

enum variable_index : int {
    http_proxy,
    https_proxy,
    HTTPS_PROXY,
    all_proxy,
    ALL_PROXY,
    no_proxy,
    NO_PROXY,
};

constexpr const char *variable_names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                          "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
static_assert(std::size(variable_names) ==
                  std::tuple_size_v<decltype(pinned_proxy_environment::values)::value_type>,
              "a copy holds each variable");

std::optional<std::string> environment_variable(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

// The variables one reading sees: the thread's pinned copy, or the environment.
struct variables {
    pinned_proxy_environment *copy;

    std::optional<std::string> operator()(variable_index index) const {
        return copy ? (*copy->values)[index] : environment_variable(variable_names[index]);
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
    if (variable.copy != nullptr && !variable.copy->values)
        variable.copy->copy_later(*variable.copy);
    std::optional<std::string> all = variable(all_proxy, ALL_PROXY);
    return {proxy_of(variable(http_proxy), all), proxy_of(variable(https_proxy, HTTPS_PROXY), all),
            variable(no_proxy, NO_PROXY)};
}

void pinned_proxy_environment::copy_now() {
    auto &copy = values.emplace();
    for (std::size_t i = 0; i < copy.size(); ++i)
        copy[i] = environment_variable(variable_names[i]);
}
