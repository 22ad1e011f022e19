// Host names as curl reads them out of a URL: numeric IPv4 forms written out
// as dotted quads, names percent-decoded and lower-cased, IPv6 literals in
// their canonical form. Pure functions, no environment and no platform.
#ifndef WINPROXY_STANDIN_HOST_NAMES_H
#define WINPROXY_STANDIN_HOST_NAMES_H

#include <optional>
#include <string>
#include <string_view>

// ASCII character classes, whatever the locale: hosts, schemes and ports are ASCII.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
inline bool is_ascii_alpha(char c) {
    return ascii_lower(c) >= 'a' && ascii_lower(c) <= 'z';
}
inline bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// An IPv4 or IPv6 address in network byte order.
struct ip_address {
    int family = 0; // AF_INET or AF_INET6, 0 when not an address
    unsigned char bytes[16] = {};
};

// The address written in `text` in its usual form (dotted quad, or IPv6 without
// brackets); family 0 for anything else.
ip_address parse_ip(std::string_view text);

// The host of a URL authority, normalised as current libcurl reads it: "[v6]"
// and "[v6%zone]" give the canonical form in brackets, without the zone; the
// host is percent-decoded, then a number curl reads as IPv4 ("2130706433",
// "0x7f000001", "127.1", "0177.0.0.1", "127.0.0.%31", one trailing dot
// allowed) becomes "127.0.0.1"; a name is lower-cased and keeps its trailing
// dot. nullopt when the host is empty, is "." or ends in "..", or holds a byte
// no host name may hold (after decoding): anything but letters, digits and
// "-._~", so no separator of the platform's strings survives.
std::optional<std::string> normalize_host(std::string_view raw);

// The text with each %XX replaced by its byte; a '%' without two hex digits stays.
std::string percent_decoded(std::string_view text);

// A byte a normalised host name may hold.
bool is_host_name_char(char c);

#endif
