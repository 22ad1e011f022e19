// The stand-in's proxy rules. They follow curl's reading of proxy variables,
// which is what most Linux users' settings are written for (current libcurl's
// where the 7.88 tool differs): a proxy value without a scheme is an HTTP
// proxy, its port defaults to 1080; no_proxy entries, separated by commas and
// blanks, match the host itself and its subdomains (a leading dot is ignored),
// IP addresses match a host written as an address, exactly or by CIDR prefix,
// and "*" matches all only as the whole value: inside a list, or padded, it is
// just a name no host has.
#include "proxy_rules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "host_names.h"

namespace {

constexpr int default_proxy_port = 1080;

bool valid_scheme(std::string_view s) {
    if (s.empty() || !is_ascii_alpha(s[0]))
        return false;
    for (char c : s)
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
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
        if (!is_ascii_digit(c))
            return -1;
        port = port * 10 + (c - '0');
    }
    return port >= 1 && port <= 65535 ? port : -1;
}

// Calls visit(entry) for each entry of a no_proxy list: entries are separated
// by commas and blanks, as curl separates them; empty ones are skipped.
template <class Visit> void for_each_entry(std::string_view list, Visit visit) {
    while (!list.empty()) {
        std::size_t end = list.find_first_of(", \t");
        std::string_view entry = list.substr(0, end);
        if (!entry.empty() && visit(entry))
            return;
        if (end == std::string_view::npos)
            return;
        list.remove_prefix(end + 1);
    }
}

// The prefix length after an entry's '/', read as C's atoi reads it (leading
// digits, "/8x" is 8, "/x" is 0), as curl reads it; a negative or overlong one
// comes out larger than any address has bits.
unsigned prefix_bits(std::string_view text) {
    constexpr unsigned too_many = 1000;
    bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    unsigned bits = 0;
    for (std::size_t i = 0; i < text.size() && is_ascii_digit(text[i]) && bits < too_many; ++i)
        bits = bits * 10 + static_cast<unsigned>(text[i] - '0');
    return negative && bits != 0 ? too_many : bits;
}

unsigned address_bits(const ip_address &ip) {
    return ip.family == AF_INET ? 32 : 128;
}

bool prefix_equal(const ip_address &a, const ip_address &b, unsigned bits) {
    unsigned whole = bits / 8, rest = bits % 8;
    if (std::memcmp(a.bytes, b.bytes, whole) != 0)
        return false;
    if (rest == 0)
        return true;
    unsigned mask = 0xffu << (8 - rest) & 0xffu;
    return (a.bytes[whole] & mask) == (b.bytes[whole] & mask);
}

// An address entry, "address" or "address/bits", parsed; family 0 when the entry
// is not one. As in curl, no '/' and "/0" both mean the whole address, and an
// entry of 128 bytes or more is none.
struct address_entry {
    ip_address address;
    unsigned bits = 0;
};

address_entry parse_address_entry(std::string_view entry) {
    address_entry out;
    if (entry.size() >= 128)
        return out;
    std::size_t slash = entry.find('/');
    out.address = parse_ip(entry.substr(0, slash));
    if (out.address.family == 0)
        return out;
    out.bits = slash == std::string_view::npos ? 0 : prefix_bits(entry.substr(slash + 1));
    if (out.bits == 0)
        out.bits = address_bits(out.address);
    if (out.bits > address_bits(out.address))
        out.address.family = 0;
    return out;
}

// A name entry without its one trailing and one leading dot.
std::string_view bare_name(std::string_view entry) {
    if (!entry.empty() && entry.back() == '.')
        entry.remove_suffix(1);
    if (!entry.empty() && entry.front() == '.')
        entry.remove_prefix(1);
    return entry;
}

// A name entry matches the name itself and its subdomains, whatever the case.
bool name_entry_matches(std::string_view entry, std::string_view name) {
    entry = bare_name(entry);
    if (entry.empty() || entry.size() > name.size())
        return false;
    std::size_t start = name.size() - entry.size();
    return equals_ignoring_case(name.substr(start), entry) &&
           (start == 0 || name[start - 1] == '.');
}

// The address a host (as parse_url gives it) is written as; family 0 for a name.
// Only the host's own form counts: "127.0.0.2." is a name.
ip_address host_address(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return parse_ip(host.substr(1, host.size() - 2));
    ip_address ip = parse_ip(host);
    return ip.family == AF_INET ? ip : ip_address{};
}

// Whether a proxy value (with its scheme) holds a byte the platform's proxy
// strings reserve anywhere outside its credentials, which never leave.
bool holds_reserved_byte(std::string_view url) {
    std::size_t start = url.find("://") + 3;
    std::size_t end = url.find_first_of("/?#", start);
    std::size_t at = url.substr(start, end - start).rfind('@');
    std::size_t credentials_end = at == std::string_view::npos ? start : start + at + 1;
    for (std::size_t i = 0; i < url.size(); ++i) {
        auto c = static_cast<unsigned char>(url[i]);
        bool reserved = c <= 0x20 || c >= 0x7f || c == ';' || c == '=';
        if (reserved && (i < start || i >= credentials_end))
            return true;
    }
    return false;
}

// The bypass list's form of an entry some host matches; nullopt for an entry no
// host matches. An address entry is written as curl reads it ("10.0.0.0/8x" and
// "10.0.0.0/8;a.test" are 10.0.0.0/8, "10.0.0.1/32" is 10.0.0.1), so nothing
// after its bits reaches the list. A name entry must consist of bytes a host
// name holds; one curl would read as a numeric IPv4 form ("127.1") matches only
// a host written with a trailing dot, while a list naming it would also take in
// the address, which goes through the proxy, so it counts as matching none.
std::optional<std::string> bypass_entry(std::string_view entry) {
    address_entry range = parse_address_entry(entry);
    if (range.address.family != 0) {
        std::string address(entry.substr(0, entry.find('/')));
        if (range.bits == address_bits(range.address))
            return address;
        return address + '/' + std::to_string(range.bits);
    }
    std::string_view name = bare_name(entry);
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_host_name_char))
        return std::nullopt;
    std::optional<std::string> host = normalize_host(name);
    if (!host || parse_ip(*host).family != 0)
        return std::nullopt;
    return std::string(entry);
}

} // namespace

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

std::optional<parsed_url> parse_url(std::string_view url) {
    std::size_t sep = url.find("://");
    if (sep == std::string_view::npos || !valid_scheme(url.substr(0, sep)))
        return std::nullopt;
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port_text;
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return std::nullopt;
        if (!after.empty())
            port_text = after.substr(1);
    } else {
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port_text = authority.substr(colon + 1);
    }
    std::optional<std::string> normalized = normalize_host(host);
    int port = parse_port(port_text);
    if (!normalized || port < 0)
        return std::nullopt;
    return parsed_url{url.substr(0, sep), std::move(*normalized), port};
}

std::optional<std::string> proxy_host_port(std::string_view value) {
    std::string text(value.find("://") == std::string_view::npos ? "http://" : "");
    text += value;
    if (holds_reserved_byte(text))
        return std::nullopt;
    std::optional<parsed_url> url = parse_url(text);
    if (!url || !equals_ignoring_case(url->scheme, "http"))
        return std::nullopt;
    return url->host + ':' + std::to_string(url->port ? url->port : default_proxy_port);
}

bool no_proxy_matches(std::string_view no_proxy, std::string_view host) {
    if (no_proxy == "*")
        return true;
    ip_address host_ip = host_address(host);
    if (host_ip.family == 0 && !host.empty() && host.back() == '.')
        host.remove_suffix(1);
    bool matched = false;
    for_each_entry(no_proxy, [&](std::string_view entry) {
        if (host_ip.family == 0)
            return matched = name_entry_matches(entry, host);
        address_entry range = parse_address_entry(entry);
        return matched = range.address.family == host_ip.family &&
                         prefix_equal(range.address, host_ip, range.bits);
    });
    return matched;
}

std::string bypass_list(std::string_view no_proxy) {
    if (no_proxy == "*")
        return "*";
    std::string joined;
    for_each_entry(no_proxy, [&](std::string_view entry) {
        if (std::optional<std::string> listed = bypass_entry(entry)) {
            if (!joined.empty())
                joined += ';';
            joined += *listed;
        }
        return false;
    });
    return joined;
}
