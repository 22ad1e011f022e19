// Reads the proxy variables as curl does: a variable set to the empty string
// counts as unset; http_proxy is read in lower case only (the upper-case form can
// be set by a web server from a request header), https_proxy, all_proxy and
// no_proxy are read in lower case first, then in upper case; all_proxy serves a
// scheme that has no variable of its own. A thread that pinned a copy of the
// variables reads the copy (see proxy_env.h).
#include "proxy_env.h"

#include <cstdlib>
#include <cstring>

#include "proxy_rules.h"

namespace {

constexpr const char *variable_names[pinned_proxy_environment::variable_count] = {
    "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"};

thread_local const pinned_proxy_environment *pinned = nullptr;

std::optional<std::string> environment_variable(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> variable(const char *name) {
    if (pinned == nullptr)
        return environment_variable(name);
    for (int i = 0; i < pinned_proxy_environment::variable_count; ++i)
        if (std::strcmp(variable_names[i], name) == 0)
            return pinned->values[i];
    return std::nullopt;
}

std::optional<std::string> variable(const char *lower_name, const char *upper_name) {
    std::optional<std::string> value = variable(lower_name);
    return value ? value : variable(upper_name);
}

scheme_proxy proxy_of(std::optional<std::string> own, const std::optional<std::string> &all) {
    const std::optional<std::string> &value = own ? own : all;
    if (!value)
        return {};
    return {true, proxy_host_port(*value)};
}

} // namespace

proxy_settings read_proxy_settings() {
    std::optional<std::string> all = variable("all_proxy", "ALL_PROXY");
    return {proxy_of(variable("http_proxy"), all),
            proxy_of(variable("https_proxy", "HTTPS_PROXY"), all),
            variable("no_proxy", "NO_PROXY")};
}

pinned_proxy_environment::pinned_proxy_environment() {
    for (int i = 0; i < variable_count; ++i)
        values[i] = environment_variable(variable_names[i]);
    pinned = this;
}

pinned_proxy_environment::~pinned_proxy_environment() {
    pinned = nullptr;
}
