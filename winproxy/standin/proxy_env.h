// The proxy settings the stand-in answers from, read from the environment on
// every call. Only HOST:PORT forms and no_proxy entries leave this reader:
// credentials written into a proxy variable stay in the environment.
#ifndef WINPROXY_STANDIN_PROXY_ENV_H
#define WINPROXY_STANDIN_PROXY_ENV_H

#include <optional>
#include <string>

struct proxy_settings {
    std::optional<std::string> http;     // HOST:PORT from http_proxy
    std::optional<std::string> https;    // HOST:PORT from https_proxy or HTTPS_PROXY
    std::optional<std::string> no_proxy; // raw no_proxy or NO_PROXY value
};

proxy_settings read_proxy_settings();

#endif
