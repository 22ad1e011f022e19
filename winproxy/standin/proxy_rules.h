// The stand-in's proxy rules as pure functions over byte spans: parsing a URL,
// turning a proxy variable's value into HOST:PORT, and matching a host against
// a no_proxy list. No environment, no platform, no Python: unit-tested alone.
#ifndef WINPROXY_STANDIN_PROXY_RULES_H
#define WINPROXY_STANDIN_PROXY_RULES_H

#include <optional>
#include <string>
#include <string_view>

struct parsed_url {
    std::string_view scheme; // as written; compare without regard to case
    std::string_view host;   // an IPv6 literal keeps its brackets
    int port;                // 0 when the URL names none
};

// Splits scheme://[userinfo@]host[:port][/path...]; nullopt when it does not parse.
std::optional<parsed_url> parse_url(std::string_view url);

// The HOST:PORT form of a proxy variable's value ([http://][user:password@]host[:port][/...]),
// never carrying the credentials; nullopt when the platform's proxy strings cannot
// carry it: another kind of proxy (socks5://, https://, ...) or a value that does not parse.
std::optional<std::string> proxy_host_port(std::string_view value);

// True when the no_proxy list (comma-separated) exempts the host from proxying.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

// The no_proxy entries, trimmed, empty ones dropped, joined by ';'. Entries that
// the platform reads as patterns ("*", "<local>": anything holding '*', '<' or '>')
// are left out, as they would exempt hosts that no_proxy_matches does not; "*"
// stays when it is the whole value, where it does exempt every host.
std::string bypass_list(std::string_view no_proxy);

bool equals_ignoring_case(std::string_view a, std::string_view b);

#endif
