// Unit tests of the stand-in's pure proxy rules: host normalisation, URL
// parsing, proxy values to HOST:PORT (credentials never kept, no reserved byte
// passed on), no_proxy matching and the bypass list.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>

#include "bypass_list_reader.h"
#include "host_names.h"
#include "proxy_rules.h"

// Hosts as current libcurl's URL parser leaves them: percent-decoded first,
// numeric IPv4 forms written out, names lower-cased with their trailing dot,
// IPv6 canonical without its zone.
TEST(ProxyRules, NormalizeHost) {
    struct {
        const char *raw;
        const char *host; // null: no host a URL may name
    } cases[] = {
        {"www.Example.COM", "www.example.com"},
        {"www.exa%6dple.com", "www.example.com"},
        {"%57WW.example.com", "www.example.com"},
        {"a_b~c-d.example", "a_b~c-d.example"},
        {"localhost.", "localhost."},
        {".a", ".a"},
        {"a..b", "a..b"},
        // numeric IPv4 forms: parts in decimal, octal (0..) or hex (0x..)
        {"127.0.0.1", "127.0.0.1"},
        {"2130706433", "127.0.0.1"},
        {"0x7f000001", "127.0.0.1"},
        {"0X7F000001", "127.0.0.1"},
        {"127.1", "127.0.0.1"},
        {"127.0.1", "127.0.0.1"},
        {"0177.0.0.1", "127.0.0.1"},
        {"0x7f.0.0.0x1", "127.0.0.1"},
        {"10.0x10000", "10.1.0.0"},
        {"4294967295", "255.255.255.255"},
        {"0", "0.0.0.0"},
        {"255.1", "255.0.0.1"},
        {"255.0.0.1", "255.0.0.1"},
        // decoded before it is read as a number; one trailing dot allowed
        {"127.0.0.%31", "127.0.0.1"},
        {"%31", "0.0.0.1"},
        {"0x7f.0.0.%31", "127.0.0.1"},
        {"127.0.0.2.", "127.0.0.2"},
        {"127.1.", "127.0.0.1"},
        {"2130706433.", "127.0.0.1"},
        {"127.0.0.1%2e", "127.0.0.1"},
        // names that only look numeric
        {"256.0.0.1", "256.0.0.1"},
        {"256.1", "256.1"},
        {"256.1.", "256.1."},
        {"4294967296", "4294967296"},
        {"1.2.3.4.5", "1.2.3.4.5"},
        {"08.0.0.1", "08.0.0.1"},
        {"0x", "0x"},
        {"1.0x1000000", "1.0x1000000"},
        // IPv6 literals; a zone of 1 to 15 letters, digits or "-._~", decoded, then dropped
        {"[::1]", "[::1]"},
        {"[0:0::1]", "[::1]"},
        {"[2001:DB8::A]", "[2001:db8::a]"},
        {"[fe80::1%25eth0]", "[fe80::1]"},
        {"[fe80::1%eth0]", "[fe80::1]"},
        {"[fe80::1%25eth%30]", "[fe80::1]"},
        {"[fe80::1%25A.b_c~d-e]", "[fe80::1]"},
        {"[fe80::1%25aaaaaaaaaaaaaaa]", "[fe80::1]"},
        {"[fe80::1%25aaaaaaaaaaaaaaaa]", nullptr},
        {"[fe80::1%aaaaaaaaaaaaaaa]", nullptr},
        {"[fe80::1%25]", nullptr},
        {"[fe80::1%25a%]", nullptr},
        {"[fe80::1%25a%2fb]", nullptr},
        {"[fe80::1%25a+b]", nullptr},
        {"[fe80::1%25a|b]", nullptr},
        {"[fe80::1%25e;th0]", nullptr},
        // refused: empty, separators and other bytes no host name holds, before or after decoding
        {"", nullptr},
        {"a;b", nullptr},
        {"a%3bb", nullptr},
        {"a b", nullptr},
        {"a%20b", nullptr},
        {"a=b", nullptr},
        {"a!b", nullptr},
        {"a*b", nullptr},
        {"a%00b", nullptr},
        {"a%", nullptr},
        {"a%2", nullptr},
        {"a%zz", nullptr},
        {"a%25", nullptr},
        {"h%25x", nullptr},
        {"a|b", nullptr},
        {"a%7cb", nullptr},
        {"a+b", nullptr},
        {"a%2bb", nullptr},
        {"a@b", nullptr},
        // ".", "..", and names ending in two dots
        {".", nullptr},
        {"..", nullptr},
        {"...", nullptr},
        {"a..", nullptr},
        {"a.b..", nullptr},
        {"127.0.0.2..", nullptr},
        {"%2e", nullptr},
        {"a.%2e", nullptr},
        {"h\xc3\xa9", nullptr},
        {"h%c3%a9", nullptr},
        {"[::1", nullptr},
        {"[]", nullptr},
        {"[nothex]", nullptr},
        {"[127.0.0.1]", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        std::optional<std::string> host = normalize_host(c.raw);
        ASSERT_EQ(host.has_value(), c.host != nullptr);
        if (host) {
            EXPECT_EQ(*host, c.host);
        }
    }
}

TEST(ProxyRules, ParseUrl) {
    struct {
        const char *url;
        bool parses;
        const char *scheme, *host;
        int port;
    } cases[] = {
        {"http://example.com/", true, "http", "example.com", 0},
        {"HTTPS://Example.COM:8443/a?b#c", true, "HTTPS", "example.com", 8443},
        {"http://user:pw@host:81", true, "http", "host", 81},
        {"http://@host/", true, "http", "host", 0},
        {"http://u%01@host/", true, "http", "host", 0},
        {"http://[::1]:8080/x", true, "http", "[::1]", 8080},
        {"http://[::1]/", true, "http", "[::1]", 0},
        {"http://host:/", true, "http", "host", 0},
        {"http://host:0/", true, "http", "host", 0},
        {"http://host:65535/", true, "http", "host", 65535},
        {"http://host:0000080/", true, "http", "host", 80},
        {"http://host:000000000000000000000000065535/", true, "http", "host", 65535},
        {"http://[fe80::1%25eth0]:81/", true, "http", "[fe80::1]", 81},
        {"ht+tp://host/", true, "ht+tp", "host", 0},
        {"http://host/a;b=c?d=e#f", true, "http", "host", 0},
        {"ftp://files.example/", true, "ftp", "files.example", 0},
        {"http://host?q", true, "http", "host", 0},
        {"http://0x7f000001:81/", true, "http", "127.0.0.1", 81},
        {"http://www.exa%6dple.com/", true, "http", "www.example.com", 0},
        {"http://u:p@[0::1]:8/", true, "http", "[::1]", 8},
        {"", false, "", "", 0},
        {"example.com", false, "", "", 0},
        {"://host", false, "", "", 0},
        {"1http://host", false, "", "", 0},
        {"http://", false, "", "", 0},
        {"http://user@/", false, "", "", 0},
        {"http:/host/", false, "", "", 0},
        {"HTTP:///host/", false, "", "", 0},
        {"http:////host/", false, "", "", 0},
        {"http:host/", false, "", "", 0},
        {"http://host:65536/", false, "", "", 0},
        {"http://host:165535/", false, "", "", 0},
        {"http://host:4294967376/", false, "", "", 0}, // 2^32 + 80
        {"http://host:12a/", false, "", "", 0},
        {"http://host:+80/", false, "", "", 0},
        {"http://host:80:80/", false, "", "", 0},
        {"http://a@b@host/", false, "", "", 0},
        {"http://u%00@host/", false, "", "", 0},
        {"http://u p@host/", false, "", "", 0},
        {"http://host/a b", false, "", "", 0},
        {"http://host/a\x7f", false, "", "", 0},
        {"http://host/a\x01", false, "", "", 0},
        {"http://host?a b", false, "", "", 0},
        {"http://host#a\tb", false, "", "", 0},
        {"http://host\\x/", false, "", "", 0},
        {"http://a|b/", false, "", "", 0},
        {"http://a../", false, "", "", 0},
        {"http://ho st/", false, "", "", 0},
        {"http://[::1/", false, "", "", 0},
        {"http://[]/", false, "", "", 0},
        {"http://[nothex]/", false, "", "", 0},
        {"http://[::1]x/", false, "", "", 0},
        {"http://a;b/", false, "", "", 0},
        {"http://a%3Bb/", false, "", "", 0},
        {"http://a!b/", false, "", "", 0},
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
// another kind of proxy or one current libcurl refuses, gives nothing to carry.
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
        {"http://pro%78y.EXAMPLE:3128", "proxy.example:3128"},
        {"http://2130706433:3128", "127.0.0.1:3128"},
        {"http://127.0.0.1.:3128", "127.0.0.1:3128"},
        {"http://%31:3128", "0.0.0.1:3128"},
        {"http://[::1]:3128", "[::1]:3128"},
        // one to three slashes after the scheme
        {"http:/proxy.example:3128", "proxy.example:3128"},
        {"HTTP:/proxy.example:3128", "proxy.example:3128"},
        {"http:///proxy.example:3128", "proxy.example:3128"},
        {"http:/u:p@proxy.example:3128", "proxy.example:3128"},
        // ports: 1 to 65535, leading zeros in any number; an empty one is the
        // default only after a scheme
        {"proxy.example:65535", "proxy.example:65535"},
        {"proxy.example:0003128", "proxy.example:3128"},
        {"http://proxy.example:000000000000000000000000003128", "proxy.example:3128"},
        {"http://proxy.example:", "proxy.example:1080"},
        {"proxy.example/x", "proxy.example:1080"},
        // what follows the port never leaves: a path, query or fragment
        {"proxy.example:3128?x=1", "proxy.example:3128"},
        {"http://proxy.example:3128?a=b;c", "proxy.example:3128"},
        {"proxy.example:3128#f", "proxy.example:3128"},
        {"http://proxy.example:3128/a;b=c", "proxy.example:3128"},
        {"proxy.example:3128/\xc3\xa9", "proxy.example:3128"},
        {"http://proxy.example:3128/%00", "proxy.example:3128"},
        {"http://p.example:1/;https=evil.example:2", "p.example:1"},
        // a scheme is "name:/": without the slash a value is a host and port
        {"ftp.example:3128", "ftp.example:3128"},
        // credentials never leave; up to the first '@'
        {"http://u;=x:p;=@proxy.example:3128", "proxy.example:3128"},
        {"http://u%20p:x@proxy.example:3128", "proxy.example:3128"},
        {"http://u%40v:p:q@proxy.example:3128", "proxy.example:3128"},
        {"http://u%7f:%ff@proxy.example:3128", "proxy.example:3128"},
        {"http://\xc3\xbc:p@proxy.example:3128", "proxy.example:3128"},
        {"http://@proxy.example:3128", "proxy.example:3128"},
        {"http://:@proxy.example:3128", "proxy.example:3128"},
        // other kinds of proxy
        {"socks5://proxy.example:1080", nullptr},
        {"socks5h://user:secret@proxy.example:1080", nullptr},
        {"socks4://proxy.example", nullptr},
        {"https://proxy.example:443", nullptr},
        {"ftp://proxy.example:21", nullptr},
        {"http+x://proxy.example:3128", nullptr},
        {"h+ttp://proxy.example:3128", nullptr},
        {"localhost:/proxy.example:3128", nullptr},
        {"ftp.x:/proxy.example:3128", nullptr},
        // values that do not parse
        {"http:proxy.example:3128", nullptr},
        {"http:////proxy.example:3128", nullptr},
        {"1http:/proxy.example:3128", nullptr},
        {"//proxy.example:3128", nullptr},
        {"/proxy.example:3128", nullptr},
        {"http:/\\proxy.example:3128", nullptr},
        {"proxy.example:", nullptr},
        {"proxy.example:/x", nullptr},
        {":3128", nullptr},
        {"http://:3128", nullptr},
        {"http://proxy.example:3128:", nullptr},
        {"http://proxy.example::3128", nullptr},
        {"proxy.example:+3128", nullptr},
        {"proxy.example:-1", nullptr},
        {"proxy.example:123456", nullptr},
        {"proxy.example:065536", nullptr},
        {"proxy.example:4294970424", nullptr}, // 2^32 + 3128: ten digits never wrap
        {"http://proxy.example:18446744073709555744", nullptr}, // 2^64 + 3128
        {"http://proxy.example:abc", nullptr},
        {"proxy.example:abc", nullptr},
        {"http://proxy.example:99999", nullptr},
        {"proxy.example:3128 ", nullptr},
        {" proxy.example:3128", nullptr},
        {"proxy .example:3128", nullptr},
        {"http://", nullptr},
        {"http://user:secret@", nullptr},
        {"http://pro+xy.example:3128", nullptr},
        {"http://proxy|x:3128", nullptr},
        {"http://h%7cx:3128", nullptr},
        {"http://h%25x:3128", nullptr},
        {"http://a..:3128", nullptr},
        // more than one '@', and credentials curl refuses: a blank, a control
        // byte or DEL, written or percent-encoded below 0x20
        {"http://u@v@proxy.example:3128", nullptr},
        {"u:p@@proxy.example:3128", nullptr},
        {"http://u@proxy.example:3128@", nullptr},
        {"http://u p:x@proxy.example:3128", nullptr},
        {"http://u\tp:x@proxy.example:3128", nullptr},
        {"http://u:p x@proxy.example:3128", nullptr},
        {"http://u\x7f:x@proxy.example:3128", nullptr},
        {"http://u\x01:x@proxy.example:3128", nullptr},
        {"http://u%00:p@proxy.example:3128", nullptr},
        {"http://u%01:p@proxy.example:3128", nullptr},
        {"http://u:%0a@proxy.example:3128", nullptr},
        {"http://u:%1F@proxy.example:3128", nullptr},
        // a blank, control byte or DEL after the port, as curl refuses
        {"proxy.example:3128/a b", nullptr},
        {"proxy.example:3128/a\x7f"
         "b",
         nullptr},
        {"proxy.example:3128?a b", nullptr},
        {"proxy.example:3128\x7f", nullptr},
        // forms curl uses that the platform's strings cannot carry: port 0 and a zone
        {"http://proxy.example:0", nullptr},
        {"http://proxy.example:000", nullptr},
        {"http://[fe80::1%25eth0]:3128", nullptr},
        {"http://[::1%lo]:3128", nullptr},
        // a byte the platform's proxy strings reserve, in the host or port:
        // no answer may name a proxy no single variable named
        {"http://p;https=evil.example:1", nullptr},
        {"http://p.example;evil.example:1", nullptr},
        {"p.example:1;evil.example:2", nullptr},
        {"http://p.example:1 evil.example:2", nullptr},
        {"http://p.example\tevil.example:2", nullptr},
        {"http://p=evil.example:1", nullptr},
        {"http://p%3bevil.example:1", nullptr},
        {"http://p.example:1\n", nullptr},
        {"http://p\xc3\xa9.example:1", nullptr},
        {"http=p.example:1", nullptr},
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
        {"10.0.0.0/33", "10.0.0.0", false},
        {"10.0.0.1/32", "10.0.0.1", true},
        {"10.0.0.0/08", "10.9.9.9", true},
        {"10.0.0.0/0000000000000000000008", "10.9.9.9", true},
        // "/0" matches every address of its family
        {"0.0.0.0/0", "8.8.8.8", true},
        {"127.0.0.1/0", "10.1.1.1", true},
        {"127.0.0.1/0", "[::1]", false},
        {"::/0", "[2001:db8::1]", true},
        {"::/0", "10.1.1.1", false},
        // bits that are not plain digits, or overflow, match nothing
        {"10.0.0.0/x", "10.0.0.0", false},
        {"10.0.0.0/8x", "10.9.9.9", false},
        {"10.0.0.0/+8", "10.9.9.9", false},
        {"10.0.0.0/-8", "10.9.9.9", false},
        {"10.0.0.0/-0", "10.0.0.0", false},
        {"10.0.0.0/", "10.0.0.0", false},
        {"10.0.0.0/8/9", "10.9.9.9", false},
        {"10.0.0.0/0x8", "10.9.9.9", false},
        {"10.0.0.0/4294967304", "10.9.9.9", false},
        {"10.0.0.0/4294967304", "10.0.0.0", false},
        {"10.0.0.0/2147483656", "10.0.0.0", false},
        {"1.1.1.1", "1.1.1.1.example", false},
        {"::1", "[::1]", true},
        {"[::1]", "[::1]", false},
        {"::/1", "[::1]", true},
        {"::1/128", "[::1]", true},
        {"::1/129", "[::1]", false},
        {"::2/127", "[::3]", true},
        {"2001:db8::/32", "[2001:db8:ffff::1]", true},
        {"2001:db8::/32", "[2001:db9::1]", false},
        {"2001:db8::/33", "[2001:db8:8000::1]", false},
        {"fe80::/10", "[fe80::1]", true},
        {"0000:0000:0000:0000:0000:0000:0000:0001", "[::1]", true},
        // an entry of 128 bytes or more matches nothing, one of 127 is read
        {"::1/0000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000128",
         "[::1]", true},
        {"::1/0000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000128",
         "[::1]", false},
        // an address part of 64 bytes, longer than any address, is none
        {"0000:0000:0000:0000:0000:0000:0000:00010000000000000000000000000", "[::1]", false},
        {"192.168.1.10", "[::1]", false},
        {"example.com", "192.168.1.10", false},
        // an address host is matched only by address entries
        {"127.0.0.2.", "127.0.0.2", false},
        {"127.0.0.2", "127.0.0.2", true},
        // entries are separated by commas; blanks around one are skipped, and a
        // blank not followed by a comma ends the list
        {"a.test b.test", "a.test", true},
        {"a.test b.test", "b.test", false},
        {"a.test\tb.test", "b.test", false},
        {"a.test b.test,c.test", "c.test", false},
        {"a.test ,\t, b.test", "b.test", true},
        {"a.test , b.test", "b.test", true},
        {" \ta.test", "a.test", true},
        {",a.test", "a.test", true},
        {"a.test b.test", "a.test b.test", false},
        {"10.0.0.1 ::1", "[::1]", false},
        {"10.0.0.1, ::1", "[::1]", true},
        // an entry holding a byte no host name holds matches nothing
        {"intranet;corp", "intranet", false},
        {"intranet;corp", "corp", false},
        {"a=b", "b", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.no_proxy) + " / " + c.host);
        EXPECT_EQ(no_proxy_matches(c.no_proxy, c.host), c.matches);
    }
}

// The bypass list a host may apply itself: it must exempt no host that
// no_proxy_matches proxies, so entries the platform reads as patterns go, and
// it lists the entries the lookups split, no more and no fewer.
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
        // split as the lookups split it; only entries that can match a host stay
        {"a.test b.test", "a.test"},
        {"a.test b.test\tc.test", "a.test"},
        {"a.test , b.test", "a.test;b.test"},
        {"intranet;corp", ""},
        {"intranet;corp,d.test", "d.test"},
        {"a=b,x\ny,p%41,[::1],.,a|b,a..,..", ""},
        // addresses as matched; one with anything but digits after its '/' matches nothing
        {"10.0.0.0/33,10.0.0.0/8x,::1/129,::/1", "::/1"},
        {"10.0.0.0/8;evil.test,10.0.0.0/8=x", ""},
        {"10.0.0.1/32,10.0.0.2/x,10.0.0.3/0,::1/128,::2/-1,10.0.0.0/08",
         "10.0.0.1;10.0.0.3/0;::1;10.0.0.0/8"},
        {"WWW.Example.COM., .internal", "WWW.Example.COM.;.internal"},
        {"127.1,0x7f000001,127.0.0.1.,1.2.3.4.5", "1.2.3.4.5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no_proxy);
        EXPECT_EQ(bypass_list(c.no_proxy), c.joined);
    }
}

// Over random no_proxy values built from the pieces that matter: every entry of
// the bypass list, read as the platform reads the list (separated by ';' or
// blanks; a range by its first address), is a host the lookups send direct.
TEST(ProxyRules, BypassListNamesOnlyExemptHosts) {
    constexpr std::string_view pieces[] = {"a",  "B.", ".", "1",   "::", "10.0.0.0", "/",
                                           "8",  ";",  "=", "*",   ",",  " ",        "\t",
                                           "0x", "[",  "]", "%61", "-",  "127.1",    "<local>"};
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        std::string no_proxy;
        for (std::size_t n = random() % 10; n > 0; --n)
            no_proxy += pieces[random() % std::size(pieces)];
        std::string bypass = bypass_list(no_proxy);
        if (bypass == "*") {
            ASSERT_EQ(no_proxy, "*");
            continue;
        }
        for (const std::string &url_text : bypass_list_urls(bypass)) {
            SCOPED_TRACE("no_proxy '" + no_proxy + "', bypass '" + bypass + "', " + url_text);
            std::optional<parsed_url> url = parse_url(url_text);
            ASSERT_TRUE(url.has_value());
            ASSERT_TRUE(no_proxy_matches(no_proxy, url->host));
        }
    }
}

// Over random proxy values: an answer is one HOST:PORT, with a host as a URL
// names it and nothing the platform's proxy strings would read as a separator.
TEST(ProxyRules, ProxyHostPortIsOneEntry) {
    constexpr std::string_view pieces[] = {"http://", "p", ".x", ";", "=",    " ",  "\t",  "@",
                                           ":",       "1", "/",  "[", "]",    "::", "%3b", "%70",
                                           "https=",  "?", "#",  ",", "0x7f", "\n"};
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        std::string value;
        for (std::size_t n = random() % 10; n > 0; --n)
            value += pieces[random() % std::size(pieces)];
        SCOPED_TRACE("value '" + value + "'");
        std::optional<std::string> got = proxy_host_port(value);
        if (!got)
            continue;
        ASSERT_EQ(got->find_first_of("; \t\n=,@"), std::string::npos) << *got;
        std::optional<parsed_url> url = parse_url("http://" + *got);
        ASSERT_TRUE(url.has_value()) << *got;
        EXPECT_EQ(url->host + ':' + std::to_string(url->port), *got);
    }
}
