// URL hosts normalised as current libcurl's URL parser does, so that no_proxy
// sees the host curl would see: a host is percent-decoded and checked byte by
// byte, then tried as a numeric IPv4 form (one trailing dot allowed), else it
// is a name. Non-ASCII names are refused rather than converted to their ASCII
// (IDNA) form.
#include "host_names.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace {

// One part of a numeric IPv4 form, read as C's strtoul reads base 0 (0x.. hex,
// 0.. octal, else decimal) from `text` at `pos`; nullopt unless it starts with
// a digit and fits in 32 bits.
std::optional<std::uint32_t> ipv4_part(std::string_view text, std::size_t &pos) {
    if (pos >= text.size() || !is_ascii_digit(text[pos]))
        return std::nullopt;
    int base = 10;
    if (text[pos] == '0') {
        base = 8;
        if (pos + 2 < text.size() && ascii_lower(text[pos + 1]) == 'x' &&
            std::isxdigit(static_cast<unsigned char>(text[pos + 2]))) {
            base = 16;
            pos += 2;
        }
    }
    std::uint32_t value = 0;
    const char *end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data() + pos, end, value, base);
    if (error != std::errc())
        return std::nullopt;
    pos = static_cast<std::size_t>(stop - text.data());
    return value;
}

// The dotted quad of a host that curl reads as a numeric IPv4 address: one to
// four parts, the last one filling the bits the others leave ("127.1" is
// 127.0.0.1); nullopt when it is a name.
std::optional<std::string> numeric_ipv4(std::string_view text) {
    std::uint32_t parts[4];
    std::size_t count = 0, pos = 0;
    while (true) {
        std::optional<std::uint32_t> part = ipv4_part(text, pos);
        if (!part)
            return std::nullopt;
        parts[count++] = *part;
        if (pos == text.size())
            break;
        if (text[pos] != '.' || count == 4)
            return std::nullopt;
        ++pos;
    }
    std::uint32_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xff)
            return std::nullopt;
        address |= parts[i] << (24 - 8 * i);
    }
    std::uint32_t last_bits = 32 - 8 * static_cast<std::uint32_t>(count - 1);
    if (last_bits < 32 && parts[count - 1] >> last_bits != 0)
        return std::nullopt;
    address |= parts[count - 1];
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xff) + '.' +
           std::to_string(address >> 8 & 0xff) + '.' + std::to_string(address & 0xff);
}

// A zone identifier as curl takes it: 1 to 15 letters, digits or "-._~".
bool valid_zone(std::string_view zone) {
    constexpr std::size_t max_zone = 15;
    return !zone.empty() && zone.size() <= max_zone &&
           std::all_of(zone.begin(), zone.end(), is_host_name_char);
}

// "[address]" or "[address%zone]", percent-decoded first, so that "%25eth0"
// and "%eth0" both give the zone "eth0"; the zone is checked, then dropped:
// no rule here looks at it.
std::optional<std::string> ipv6_literal(std::string_view bracketed) {
    if (bracketed.size() < 2 || bracketed.back() != ']')
        return std::nullopt;
    std::string inner = percent_decoded(bracketed.substr(1, bracketed.size() - 2));
    std::string_view address = inner;
    if (std::size_t percent = address.find('%'); percent != std::string_view::npos) {
        if (!valid_zone(address.substr(percent + 1)))
            return std::nullopt;
        address = address.substr(0, percent);
    }
    ip_address ip = parse_ip(address);
    char text[INET6_ADDRSTRLEN];
    if (ip.family != AF_INET6 || inet_ntop(AF_INET6, ip.bytes, text, sizeof text) == nullptr)
        return std::nullopt;
    return '[' + std::string(text) + ']';
}

} // namespace

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        const char *digits = text.data() + i + 1;
        if (text[i] == '%' && i + 2 < text.size() &&
            std::from_chars(digits, digits + 2, byte, 16).ptr == digits + 2) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool is_host_name_char(char c) {
    return is_ascii_digit(c) || is_ascii_alpha(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

ip_address parse_ip(std::string_view text) {
    ip_address ip;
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

std::optional<std::string> normalize_host(std::string_view raw) {
    if (!raw.empty() && raw.front() == '[')
        return ipv6_literal(raw);
    std::string name = percent_decoded(raw);
    std::string_view view = name;
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_host_name_char) || name == "." ||
        view.substr(view.size() - std::min<std::size_t>(2, view.size())) == "..")
        return std::nullopt;
    if (view.size() > 1 && view.back() == '.')
        view.remove_suffix(1);
    if (std::optional<std::string> dotted = numeric_ipv4(view))
        return dotted;
    for (char &c : name)
        c = ascii_lower(c);
    return name;
}
