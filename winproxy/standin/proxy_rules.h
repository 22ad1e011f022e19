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
    std::string host;        // as normalize_host gives it; an IPv6 literal keeps its brackets
    int port;                // 0 when the URL names none (or names port 0)
};

// Splits scheme://[userinfo@]host[:port][/path...] (exactly two slashes) and
// normalises the host; nullopt when it does not parse, holds a blank, control
// byte or DEL anywhere, or the host is not one a URL may name.
std::optional<parsed_url> parse_url(std::string_view url);

// The HOST:PORT form of a proxy variable's value ([http://][user:password@]host[:port][/...]),
// never carrying the credentials; nullopt where current libcurl refuses the
// value (a blank, control byte or DEL anywhere, more than one '@', an empty
// port without a scheme, credentials decoding to a control byte, a host or
// port that does not parse) or the platform's proxy strings cannot carry it:
// another kind of proxy (socks5://, https://, ...), port 0, a zone identifier.
// Only the host and port are read, and both are checked byte by byte, so no
// separator of the platform's strings can reach the answer.
std::optional<std::string> proxy_host_port(std::string_view value);

// True when the no_proxy list exempts the host (as parse_url gives it) from
// proxying. Entries are separated by commas; a blank ends the list.
bool no_proxy_matches(std::string_view no_proxy, std::string_view host);

// The no_proxy entries that no_proxy_matches can match a host with, joined by
// ';': names as written, addresses as matched ("10.0.0.1/32" is 10.0.0.1).
// Entries no host matches are left out, among them any holding a separator of
// the platform's list or a character it reads as a pattern ('*', '<', '>');
// "*" stays when it is the whole value, where it does exempt every host.
std::string bypass_list(std::string_view no_proxy);

bool equals_ignoring_case(std::string_view a, std::string_view b);

#endif
