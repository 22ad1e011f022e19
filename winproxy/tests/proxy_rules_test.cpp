// Unit tests of the stand-in's pure proxy rules: URL parsing, proxy values to
// HOST:PORT (credentials never kept), no_proxy matching and the bypass list.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "proxy_rules.h"

TEST(ProxyRules, ParseUrl) {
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
        SCOPED_TRACE(c.url);
        std::optional<parsed_url> url = parse_url(c.url);
        ASSERT_EQ(url.has_value(), c.parses);
        if (url) {
            EXPECT_EQ(url->scheme, c.scheme);
            EXPECT_EQ(url->host, c.host);
            EXPECT_EQ(url->port, c.port);
        }
    }
}

// Only an HTTP proxy fits the platform's proxy strings; every other value,
// another kind of proxy or one that does not parse, gives nothing to carry.
TEST(ProxyRules, ProxyHostPort) {
    struct {
        const char *value;
        const char *host_port; // null: the platform's proxy strings cannot carry it
    } cases[] = {
        {"proxy.example:3128", "proxy.example:3128"},
        {"http://proxy.example:3128", "proxy.example:3128"},
        {"HTTP://proxy.example:3128/", "proxy.example:3128"},
        {"http://user:secret@proxy.example:3128", "proxy.example:3128"},
        {"user:secret@proxy.example:3128/path", "proxy.example:3128"},
        {"http://proxy.example", "proxy.example:1080"},
        {"proxy.example", "proxy.example:1080"},
        {"http://[2001:db8::1]:8080", "[2001:db8::1]:8080"},
        // other kinds of proxy
        {"socks5://proxy.example:1080", nullptr},
        {"socks5h://user:secret@proxy.example:1080", nullptr},
        {"socks4://proxy.example", nullptr},
        {"https://proxy.example:443", nullptr},
        {"ftp://proxy.example:21", nullptr},
        // values that do not parse
        {"http://proxy.example:abc", nullptr},
        {"proxy.example:abc", nullptr},
        {"http://proxy.example:99999", nullptr},
        {"proxy.example:3128 ", nullptr},
        {" proxy.example:3128", nullptr},
        {"proxy .example:3128", nullptr},
        {"http://", nullptr},
        {"http://user:secret@", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        std::optional<std::string> got = proxy_host_port(c.value);
        ASSERT_EQ(got.has_value(), c.host_port != nullptr);
        if (got) {
            EXPECT_EQ(*got, c.host_port);
            EXPECT_EQ(got->find("secret"), std::string::npos);
            EXPECT_EQ(got->find('@'), std::string::npos);
        }
    }
}

TEST(ProxyRules, NoProxyMatches) {
    struct {
        const char *no_proxy, *host;
        bool matches;
    } cases[] = {
        // "*" exempts every host only as the whole value
        {"*", "anything.example", true},
        {"*", "10.1.2.3", true},
        {"*", "[::1]", true},
        {"foo.test,*", "anything.example", false},
        {"foo.test,*", "foo.test", true},
        {"*,foo.test", "anything.example", false},
        {" * ", "anything.example", false},
        {"*,", "anything.example", false},
        {"*.example.com", "www.example.com", false},
        // names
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
        // addresses and ranges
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
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.no_proxy) + " / " + c.host);
        EXPECT_EQ(no_proxy_matches(c.no_proxy, c.host), c.matches);
    }
}

// The bypass list a host may apply itself: it must exempt no host that
// no_proxy_matches proxies, so entries the platform reads as patterns go.
TEST(ProxyRules, BypassList) {
    struct {
        const char *no_proxy, *joined;
    } cases[] = {
        {"localhost,.internal", "localhost;.internal"},
        {" a , b ,, c ", "a;b;c"},
        {"", ""},
        {",,", ""},
        {"*", "*"},
        {" * ", ""},
        {"foo.test,*", "foo.test"},
        {"*.example.com,a.test", "a.test"},
        {"<local>,a.test", "a.test"},
        {"10.0.0.0/8,::1", "10.0.0.0/8;::1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no_proxy);
        EXPECT_EQ(bypass_list(c.no_proxy), c.joined);
    }
}
