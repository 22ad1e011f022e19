// The stand-in's proxy rules. They follow the curl command line tool's reading of
// proxy variables, which is what most Linux users' settings are written for:
// a proxy value without a scheme is an HTTP proxy, its port defaults to 1080;
// no_proxy entries match the host itself and its subdomains (a leading dot is
// ignored), IP addresses match exactly or by CIDR prefix, and "*" matches all
// only as the whole value: inside a list, or padded, it is just a name no host has.
#include "proxy_rules.h"

#include <arpa/inet.h>
#include <cstring>

namespace {

constexpr int default_proxy_port = 1080;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_alpha(char c) {
    return lower(c) >= 'a' && lower(c) <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_alpha(s[0]))
        return false;
    for (char c : s)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// Hosts are printable ASCII without the characters that end or split an authority.
bool valid_host_chars(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || std::strchr("@/?#[]\\", c) != nullptr)
            return false;
    return true;
}

// "" -> 0 (no port); digits in 1..65535 -> the port; anything else -> -1.
int parse_port(std::string_view s) {
    if (s.empty())
        return 0;
    if (s.size() > 5)
        return -1;
    int port = 0;
    for (char c : s) {
        if (!is_digit(c))
            return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Calls visit(entry) for each trimmed, non-empty comma-separated entry.
template <class Visit> void for_each_entry(std::string_view list, Visit visit) {
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view entry = trim(list.substr(0, comma));
        if (!entry.empty() && visit(entry))
            return;
        if (comma == std::string_view::npos)
            return;
        list.remove_prefix(comma + 1);
    }
}

struct ip_address {
    int family = 0; // AF_INET or AF_INET6, 0 when not an address
    unsigned char bytes[16] = {};
    int bits() const { return family == AF_INET ? 32 : 128; }
};

ip_address parse_ip(std::string_view text) {
    ip_address ip;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    char buffer[64];
    if (text.empty() || text.size() >= sizeof buffer)
        return ip;
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    if (inet_pton(AF_INET, buffer, ip.bytes) == 1)
        ip.family = AF_INET;
    else if (inet_pton(AF_INET6, buffer, ip.bytes) == 1)
        ip.family = AF_INET6;
    return ip;
}

bool prefix_equal(const ip_address &a, const ip_address &b, int bits) {
    int whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a.bytes, b.bytes, whole) != 0)
        return false;
    if (rest == 0)
        return true;
    unsigned mask = 0xffu << (8 - rest) & 0xffu;
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// An IP entry (optionally address/bits) against an IP host.
bool ip_entry_matches(std::string_view entry, const ip_address &host) {
    std::size_t slash = entry.find('/');
    ip_address net = parse_ip(entry.substr(0, slash));
    if (net.family != host.family)
        return false;
    int bits = net.bits();
    if (slash != std::string_view::npos) {
        std::string_view digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 3)
            return false;
        bits = 0;
        for (char c : digits) {
            if (!is_digit(c))
                return false;
            bits = bits * 10 + (c - '0');
        }
        if (bits > net.bits())
            return false;
    }
    return prefix_equal(net, host, bits);
}

bool ends_with_ignoring_case(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && equals_ignoring_case(s.substr(s.size() - tail.size()), tail);
}

std::string_view strip_trailing_dot(std::string_view s) {
    if (!s.empty() && s.back() == '.')
        s.remove_suffix(1);
    return s;
}

} // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::optional<parsed_url> parse_url(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || !valid_scheme(url.substr(0, sep)))
        return std::nullopt;
    parsed_url out{url.substr(0, sep), {}, 0};
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view port_text;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close == 1)
            return std::nullopt;
        out.host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return std::nullopt;
        if (!after.empty())
            port_text = after.substr(1);
        if (parse_ip(out.host).family != AF_INET6)
            return std::nullopt;
    } else {
        std::size_t colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port_text = authority.substr(colon + 1);
        if (out.host.empty() || !valid_host_chars(out.host))
            return std::nullopt;
    }
    out.port = parse_port(port_text);
    if (out.port < 0)
        return std::nullopt;
    return out;
}

std::optional<std::string> proxy_host_port(std::string_view value) {
    std::string text(value.find("://") == std::string_view::npos ? "http://" : "");
    text += value;
    std::optional<parsed_url> url = parse_url(text);
    if (!url || !equals_ignoring_case(url->scheme, "http"))
        return std::nullopt;
    return std::string(url->host) + ':' +
           std::to_string(url->port ? url->port : default_proxy_port);
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
    if (no_proxy == "*")
        return true;
    host = strip_trailing_dot(host);
    ip_address host_ip = parse_ip(host);
    if (host.size() >= 2 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    bool matched = false;
    for_each_entry(no_proxy, [&](std::string_view entry) {
        if (host_ip.family != 0)
            return matched = ip_entry_matches(entry, host_ip);
        if (entry.front() == '.')
            entry.remove_prefix(1);
        entry = strip_trailing_dot(entry);
        if (entry.empty())
            return false;
        matched =
            equals_ignoring_case(host, entry) ||
            (ends_with_ignoring_case(host, entry) && host[host.size() - entry.size() - 1] == '.');
        return matched;
    });
    return matched;
}

std::string bypass_list(std::string_view no_proxy) {
    if (no_proxy == "*")
        return "*";
    std::string joined;
    for_each_entry(no_proxy, [&](std::string_view entry) {
        if (entry.find_first_of("*<>") != std::string_view::npos)
            return false;
        if (!joined.empty())
            joined += ';';
        joined += entry;
        return false;
    });
    return joined;
}
