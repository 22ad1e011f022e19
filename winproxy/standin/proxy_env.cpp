// Reads the proxy variables as curl does: a variable set to the empty string
// counts as unset; http_proxy is read in lower case only (the upper-case form can
// be set by a web server from a request header), https_proxy and no_proxy are
// read in lower case first, then in upper case.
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

std::optional<std::string> host_port_of(const std::optional<std::string> &value) {
    return value ? proxy_host_port(*value) : std::nullopt;
}

} // namespace

proxy_settings read_proxy_settings() {
    return {host_port_of(variable("http_proxy")),
            host_port_of(variable("https_proxy", "HTTPS_PROXY")), variable("no_proxy", "NO_PROXY")};
}
