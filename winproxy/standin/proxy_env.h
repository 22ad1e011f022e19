// The proxy settings the stand-in answers from, read from the environment on
// every call. Only HOST:PORT forms and no_proxy entries leave this reader:
// credentials written into a proxy variable stay in the environment.
#ifndef WINPROXY_STANDIN_PROXY_ENV_H
#define WINPROXY_STANDIN_PROXY_ENV_H

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

// The proxy that the URLs of one scheme go through.
struct scheme_proxy {
    bool configured = false;              // a variable names a proxy for the scheme
    std::optional<std::string> host_port; // its HOST:PORT; nullopt when none or unusable

    // Configured, but in a form the platform's proxy strings cannot carry.
    bool unusable() const { return configured && !host_port; }
};

struct proxy_settings {
    scheme_proxy http;                   // http_proxy, else all_proxy or ALL_PROXY
    scheme_proxy https;                  // https_proxy or HTTPS_PROXY, else all_proxy or ALL_PROXY
    std::optional<std::string> no_proxy; // raw no_proxy or NO_PROXY value

    // A call that reports both schemes' proxies cannot answer for this environment.
    bool unusable() const { return http.unusable() || https.unusable(); }
};

proxy_settings read_proxy_settings();

// The proxy variables the stand-in reads, the one list of them: the tests, the
// docs examples runner and the benchmark read it here to clear them (with
// HTTP_PROXY, which the stand-in ignores but tests set), so it stays one
// quoted name each.
inline constexpr const char *proxy_variable_names[] = {
    "http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
};
constexpr std::size_t proxy_variable_count = std::size(proxy_variable_names);

// The proxy variables as read_proxy_settings reads them. getenv is safe only
// while nothing changes the environment, and a Python thread may (os.environ)
// whenever the interpreter lock is free: the module has the variables copied
// while it holds the lock, and its platform call, made without the lock,
// answers from that copy. While an instance lives, read_proxy_settings on its
// thread reads the copy; everywhere else it reads the environment. Inline, and
// its thread's pointer a plain initial-exec thread variable, as the module
// makes one around each such call.
class pinned_proxy_environment;
extern __thread pinned_proxy_environment *pinned_environment
    __attribute__((tls_model("initial-exec")));

class pinned_proxy_environment {
  public:
    // Copies the variables now.
    pinned_proxy_environment() : copy_later(nullptr) {
        copy_now();
        pinned_environment = this;
    }
    // Copies them only if a call reads them: copy_later, run then, calls
    // copy_now while it keeps the environment still.
    explicit pinned_proxy_environment(void (*copy_later)(pinned_proxy_environment &))
        : copy_later(copy_later) {
        pinned_environment = this;
    }
    ~pinned_proxy_environment() { pinned_environment = nullptr; }
    pinned_proxy_environment(const pinned_proxy_environment &) = delete;
    pinned_proxy_environment &operator=(const pinned_proxy_environment &) = delete;

    void copy_now();

    void (*const copy_later)(pinned_proxy_environment &);
    // The variables, once copied, in the order of proxy_variable_names.
    std::optional<std::array<std::optional<std::string>, proxy_variable_count>> values;
};

#endif
