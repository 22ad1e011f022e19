// Unit tests of the stand-in's pure proxy rules: URL parsing, proxy values to
// HOST:PORT (credentials never kept), no_proxy matching and the bypass list.
#include <cstdio>
#include <optional>
#include <string>

#include "check.h"
#include "proxy_rules.h"

static void url_cases() {
    struct {
        const char *url;
        bool parses;
        const char *scheme, *host;
        int port;
    } cases[] = {
        {"http://example.com/", true, "http", "example.com", 0},
        {"HTTPS://Example.COM:8443/a?b#c", true, "HTTPS", "Example.COM", 8443},
        {"http://user:pw@host:81", true, "http", "host", 81},
        {"http://a@b@host/", true, "http", "host", 0},
        {"http://[::1]:8080/x", true, "http", "[::1]", 8080},
        {"http://[::1]/", true, "http", "[::1]", 0},
        {"http://host:/", true, "http", "host", 0},
        {"ftp://files.example/", true, "ftp", "files.example", 0},
        {"http://host?q", true, "http", "host", 0},
        {"", false, "", "", 0},
        {"example.com", false, "", "", 0},
        {"://host", false, "", "", 0},
        {"1http://host", false, "", "", 0},
        {"http://", false, "", "", 0},
        {"http:///path", false, "", "", 0},
        {"http://user@/", false, "", "", 0},
        {"http://host:0/", false, "", "", 0},
        {"http://host:65536/", false, "", "", 0},
        {"http://host:12a/", false, "", "", 0},
        {"http://host:0000080/", false, "", "", 0},
        {"http://ho st/", false, "", "", 0},
        {"http://[::1/", false, "", "", 0},
        {"http://[]/", false, "", "", 0},
        {"http://[nothex]/", false, "", "", 0},
        {"http://[::1]x/", false, "", "", 0},
    };
    for (const auto &c : cases) {
        std::optional<parsed_url> url = parse_url(c.url);
        check(url.has_value() == c.parses, "parse_url parses", c.url);
        if (url && c.parses)
            check(url->scheme == c.scheme && url->host == c.host && url->port == c.port,
                  "parse_url parts", c.url);
    }
}

static void proxy_value_cases() {
    struct {
        const char *value;
        const char *host_port; // null: not usable
    } cases[] = {
        {"proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example:3128", "proxy.example:3128"},
        {"HTTP://proxy.example:3128/", "proxy.example:3128"},
        {"http://user:secret@proxy.example:3128", "proxy.example:3128"},
        {"user:secret@proxy.example:3128/path", "proxy.example:3128"},
        {"http://proxy.example", "proxy.example:1080"},
        {"proxy.example", "proxy.example:1080"},
        {"http://[2001:db8::1]:8080", "[2001:db8::1]:8080"},
        {"socks5://proxy.example:1080", nullptr},
        {"https://proxy.example:443", nullptr},
        {"http://proxy.example:99999", nullptr},
        {"http://", nullptr},
        {"http://user:secret@", nullptr},
        {" proxy", nullptr},
    };
    for (const auto &c : cases) {
        std::optional<std::string> got = proxy_host_port(c.value);
        check(got.has_value() == (c.host_port != nullptr), "proxy_host_port usable", c.value);
        if (got && c.host_port)
            check(*got == c.host_port, "proxy_host_port value", c.value);
        if (got)
            check(got->find("secret") == std::string::npos && got->find('@') == std::string::npos,
                  "proxy_host_port keeps no credentials", c.value);
    }
}

static void no_proxy_cases() {
    struct {
        const char *no_proxy, *host;
        bool matches;
    } cases[] = {
        {"*", "anything.example", true},
        {"example.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {"example.com", "WWW.EXAMPLE.COM", true},
        {"example.com", "badexample.com", false},
        {"example.com", "example.com.evil", false},
        {".example.com", "example.com", true},
        {".example.com", "a.b.example.com", true},
        {"example.com.", "www.example.com", true},
        {"localhost", "localhost.", true},
        {"a.test, example.com ,b.test", "x.example.com", true},
        {"a.test,,b.test", "c.test", false},
        {"", "example.com", false},
        {" , ", "example.com", false},
        {".", "example.com", false},
        {"192.168.1.10", "192.168.1.10", true},
        {"192.168.1.10", "192.168.1.11", false},
        {"192.168.0.0/16", "192.168.44.3", true},
        {"192.168.0.0/16", "192.169.0.1", false},
        {"10.0.0.0/8", "10.255.255.255", true},
        {"10.0.0.0/33", "10.0.0.1", false},
        {"10.0.0.0/x", "10.0.0.1", false},
        {"0.0.0.0/0", "8.8.8.8", true},
        {"1.1.1.1", "1.1.1.1.example", false},
        {"::1", "[::1]", true},
        {"[::1]", "[::1]", true},
        {"2001:db8::/32", "[2001:db8:ffff::1]", true},
        {"2001:db8::/32", "[2001:db9::1]", false},
        {"2001:db8::/33", "[2001:db8:8000::1]", false},
        {"192.168.1.10", "[::1]", false},
        {"example.com", "192.168.1.10", false},
    };
    for (const auto &c : cases)
        check(no_proxy_matches(c.no_proxy, c.host) == c.matches, "no_proxy_matches",
              std::string(c.no_proxy) + " / " + c.host);
}

static void bypass_cases() {
    struct {
        const char *no_proxy, *joined;
    } cases[] = {
        {"localhost,.internal", "localhost;.internal"},
        {" a , b ,, c ", "a;b;c"},
        {"", ""},
        {",,", ""},
        {"*", "*"},
    };
    for (const auto &c : cases)
        check(bypass_list(c.no_proxy) == c.joined, "bypass_list", c.no_proxy);
}

int main() {
    url_cases();
    proxy_value_cases();
    no_proxy_cases();
    bypass_cases();
    return finish("all proxy rule cases pass");
}
