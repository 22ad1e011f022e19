// The proxy settings the stand-in answers from, read from the environment on
// every call. Only HOST:PORT forms and no_proxy entries leave this reader:
// credentials written into a proxy variable stay in the environment.
#ifndef WINPROXY_STANDIN_PROXY_ENV_H
#define WINPROXY_STANDIN_PROXY_ENV_H

#include <optional>
#include <string>

// The proxy that the URLs of one scheme go through.
struct scheme_proxy {
    bool configured = false;              // a variable names a proxy for the scheme
    std::optional<std::string> host_port; // its HOST:PORT; nullopt when none or unusable

    // Configured, but in a form the platform's proxy strings cannot carry.
    bool unusable() const { return configured && !host_port; }
};

struct proxy_settings {
    scheme_proxy http;                   // http_proxy, else all_proxy or ALL_PROXY
    scheme_proxy https;                  // https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY
    std::optional<std::string> no_proxy; // raw no_proxy or NO_PROXY value

    // A call that reports both schemes' proxies cannot answer for this environment.
    bool unusable() const { return http.unusable() || https.unusable(); }
};

proxy_settings read_proxy_settings();

#endif
