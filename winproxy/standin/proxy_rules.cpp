// The stand-in's proxy rules. They follow current libcurl's reading of proxy
// variables, which is what most Linux users' settings are written for: a
// proxy value without a scheme is an HTTP proxy, its port defaults to 1080;
// no_proxy entries, separated by commas (a blank ends the list), match the
// host itself and its subdomains (a leading dot is ignored), IP addresses
// match a host written as an address, exactly or by CIDR prefix, and "*"
// matches all only as the whole value: inside a list, or padded, it is just a
// name no host has.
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

// Digits, leading zeros allowed in any number ("0003128" is 3128), of at most
// 65535; -1 for anything else, an empty port included.
int parse_port(std::string_view s) {
    if (s.empty() || !std::all_of(s.begin(), s.end(), is_ascii_digit))
        return -1;
    s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
    constexpr std::size_t max_digits = 5;
    if (s.size() > max_digits)
        return -1;
    int port = 0;
    for (char c : s)
        port = port * 10 + (c - '0');
    return port <= 65535 ? port : -1;
}

// Calls visit(entry) for each entry of a no_proxy list, as current libcurl
// reads it: entries end at a comma or a blank, blanks around an entry are
// skipped, and a blank not followed by a comma ends the list ("a.test b.test"
// is a.test alone); empty entries are skipped.
template <class Visit> void for_each_entry(std::string_view list, Visit visit) {
    constexpr std::string_view blanks = " \t";
    while (!list.empty()) {
        list.remove_prefix(std::min(list.find_first_not_of(blanks), list.size()));
        std::size_t end = std::min(list.find_first_of(", \t"), list.size());
        if (end != 0 && visit(list.substr(0, end)))
            return;
        list.remove_prefix(end);
        list.remove_prefix(std::min(list.find_first_not_of(blanks), list.size()));
        if (list.empty() || list.front() != ',')
            return;
        list.remove_prefix(std::min(list.find_first_not_of(','), list.size()));
    }
}

// The prefix length after an entry's '/': plain digits of at most `limit`, else
// nullopt ("/8x", "/x", "/+8", "/-0", "/" and a length past the limit).
std::optional<unsigned> prefix_bits(std::string_view text, unsigned limit) {
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_ascii_digit))
        return std::nullopt;
    unsigned bits = 0;
    for (char c : text) {
        bits = bits * 10 + static_cast<unsigned>(c - '0');
        if (bits > limit)
            return std::nullopt;
    }
    return bits;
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
// is not one. No '/' means the whole address, "/0" every address of the
// family; an entry of 128 bytes or more is none, as in curl.
struct address_entry {
    ip_address address;
    unsigned bits = 0;
};

address_entry parse_address_entry(std::string_view entry) {
    address_entry out;
    constexpr std::size_t max_entry = 127;
    if (entry.size() > max_entry)
        return out;
    std::size_t slash = entry.find('/');
    out.address = parse_ip(entry.substr(0, slash));
    if (out.address.family == 0)
        return out;
    std::optional<unsigned> bits = address_bits(out.address);
    if (slash != std::string_view::npos)
        bits = prefix_bits(entry.substr(slash + 1), *bits);
    if (!bits)
        out.address.family = 0;
    else
        out.bits = *bits;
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
ip_address host_address(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return parse_ip(host.substr(1, host.size() - 2));
    ip_address ip = parse_ip(host);
    return ip.family == AF_INET ? ip : ip_address{};
}

// A URL's parts as written, before any host is read.
struct url_parts {
    std::string_view scheme; // empty when none is written
    std::string_view userinfo;
    std::string_view host;
    std::optional<std::string_view> port; // the text after the host's ':', if any
};

// Whether the text holds a byte curl refuses anywhere in a URL or a proxy
// value: a blank, a control byte or DEL.
bool holds_refused_byte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

// The length of the scheme a text starts with, "scheme:" followed by a slash,
// as curl finds one; 0 when it starts with none.
std::size_t scheme_length(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon + 1 >= text.size() || text[colon + 1] != '/' ||
        !valid_scheme(text.substr(0, colon)))
        return 0;
    return colon;
}

// Splits [scheme:/[/[/]]][userinfo@]host[:port][/?#...]: one to three slashes
// after the scheme, as curl takes them; userinfo ends at the first '@' (a
// second one is left in the host, which then does not parse). nullopt for a
// byte curl refuses, or where the scheme is required and missing.
std::optional<url_parts> split_url(std::string_view text, bool scheme_required) {
    if (holds_refused_byte(text))
        return std::nullopt;
    url_parts parts;
    if (std::size_t length = scheme_length(text); length != 0) {
        parts.scheme = text.substr(0, length);
        text.remove_prefix(length + 1);
        std::size_t slashes = std::min(text.find_first_not_of('/'), text.size());
        if (slashes > 3)
            return std::nullopt;
        text.remove_prefix(slashes);
    } else if (scheme_required) {
        return std::nullopt;
    }
    std::string_view authority = text.substr(0, text.find_first_of("/?#"));
    if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
        parts.userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    std::size_t host_end = 0;
    if (!authority.empty() && authority.front() == '[') {
        host_end = authority.find(']');
        if (host_end == std::string_view::npos)
            return std::nullopt;
        ++host_end;
    } else {
        host_end = std::min(authority.find(':'), authority.size());
    }
    parts.host = authority.substr(0, host_end);
    std::string_view after = authority.substr(host_end);
    if (!after.empty() && after.front() != ':')
        return std::nullopt;
    if (!after.empty())
        parts.port = after.substr(1);
    return parts;
}

// Whether percent-decoding the credentials gives a control byte (below 0x20),
// which current libcurl refuses in a proxy value's user name or password.
bool credentials_decode_to_control(std::string_view userinfo) {
    std::string decoded = percent_decoded(userinfo);
    return std::any_of(decoded.begin(), decoded.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// The bypass list's form of an entry some host matches; nullopt for an entry no
// host matches. An address entry is written as it is matched ("10.0.0.1/32" is
// 10.0.0.1, "10.0.0.0/08" is 10.0.0.0/8); one with anything but digits after
// its '/' matches nothing. A name entry must consist of bytes a host name
// holds, and must not end in two dots, which no host does; one curl would read
// as a numeric IPv4 form ("127.1") matches only names ending in it ("x.127.1"),
// while a list naming it would also take in the address, which goes through
// the proxy, so it counts as matching none.
std::optional<std::string> bypass_entry(std::string_view entry) {
    address_entry range = parse_address_entry(entry);
    if (range.address.family != 0) {
        std::string address(entry.substr(0, entry.find('/')));
        if (range.bits == address_bits(range.address))
            return address;
        return address + '/' + std::to_string(range.bits);
    }
    std::string_view name = bare_name(entry);
    if (name.empty() || name.back() == '.' ||
        !std::all_of(name.begin(), name.end(), is_host_name_char))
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
    // The platform takes a URL only in its "scheme://" form; the one and three
    // slashes curl also takes in a URL are refused, as the platform refuses them.
    std::size_t slashes = url.find(':') + 1;
    if (slashes == 0 || url.substr(slashes, 3).find_first_not_of('/') != 2)
        return std::nullopt;
    std::optional<url_parts> parts = split_url(url, true);
    if (!parts || parts->userinfo.find("%00") != std::string_view::npos)
        return std::nullopt;
    int port = parts->port && !parts->port->empty() ? parse_port(*parts->port) : 0;
    std::optional<std::string> host = normalize_host(parts->host);
    if (!host || port < 0)
        return std::nullopt;
    return parsed_url{parts->scheme, std::move(*host), port};
}

std::optional<std::string> proxy_host_port(std::string_view value) {
    std::optional<url_parts> parts = split_url(value, false);
    if (!parts || (!parts->scheme.empty() && !equals_ignoring_case(parts->scheme, "http")) ||
        credentials_decode_to_control(parts->userinfo) ||
        (parts->host.size() > 0 && parts->host.front() == '[' &&
         parts->host.find('%') != std::string_view::npos))
        return std::nullopt;
    int port = default_proxy_port;
    if (parts->port && (!parts->port->empty() || parts->scheme.empty()))
        port = parse_port(*parts->port);
    std::optional<std::string> host = normalize_host(parts->host);
    if (!host || port <= 0)
        return std::nullopt;
    return *host + ':' + std::to_string(port);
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
