// Reads the proxy variables as curl does: a variable set to the empty string
// counts as unset; http_proxy is read in lower case only (the upper-case form can
// be set by a web server from a request header), https_proxy, all_proxy and
// no_proxy are read in lower case first, then in upper case; all_proxy serves a
// scheme that has no variable of its own.
#include "proxy_env.h"

#include <cstdlib>

#include "proxy_rules.h"

namespace {

std::optional<std::string> variable(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return std::nullopt;
    return std::string(value);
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
