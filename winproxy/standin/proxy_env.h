// The proxy settings the stand-in answers from, read from the environment on
// every call. Only HOST:PORT forms and no_proxy entries leave this reader:
// credentials written into a proxy variable stay in the environment.
#ifndef WINPROXY_STANDIN_PROXY_ENV_H
#define WINPROXY_STANDIN_PROXY_ENV_H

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
// whenever the interpreter lock is free: the module copies the variables while
// it holds the lock, before every call that reads them, and its platform call,
// made without the lock, answers from that copy; the platform side never takes
// the lock itself. While a copy is pinned, read_proxy_settings on its thread
// reads the copy; everywhere else it reads the environment. The copy is plain
// malloc'd text, so running out of memory is a false answer, never an
// exception, and the caller says so in its own way. Inline, and its thread's
// pointer a plain initial-exec thread variable, as the module makes one
// around each such call.
class pinned_proxy_environment;
extern __thread pinned_proxy_environment *pinned_environment
    __attribute__((tls_model("initial-exec")));

class pinned_proxy_environment {
  public:
    pinned_proxy_environment() = default;
    ~pinned_proxy_environment() {
        if (pinned_environment == this)
            pinned_environment = nullptr;
        release();
    }
    pinned_proxy_environment(const pinned_proxy_environment &) = delete;
    pinned_proxy_environment &operator=(const pinned_proxy_environment &) = delete;

    // Copies the variables and pins the copy to the calling thread; false,
    // nothing pinned and nothing kept, when memory ran out.
    bool copy_now() noexcept;

    // The variables, in the order of proxy_variable_names; null where unset or empty.
    const char *value(std::size_t index) const { return values[index]; }

  private:
    void release() noexcept;

    char *values[proxy_variable_count] = {};
};

#endif
