// Test-only stand-in behaviour, linked only into the test build of the module,
// to show that the interpreter lock is released during the platform call:
// "http://gil-test.invalid/wait?ms=N" blocks (up to N milliseconds, which the
// test chooses) until another thread calls with
// "http://gil-test.invalid/signal", which succeeds only while one waits.
// With the lock held across the call, the signalling thread could never run
// and the waiting call would fail with a timeout.
// "http://gil-test.invalid/linger?ms=N" sleeps N milliseconds, then is answered
// as any other URL: the exit tests keep a call inside the stand-in while the
// host finalises Python and exits. The hooks' own state is never destroyed,
// as the stand-in's is not, since such a call may still use it then.
#include "standin_test_hooks.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>

namespace {

constexpr int ERROR_TIMEOUT_CODE = 1460;

struct hook_state {
    std::mutex lock;
    std::condition_variable signal;
    bool waiting = false;
    bool signalled = false;
};
hook_state &hook = *new hook_state;

BOOL wait_for_signal(long milliseconds) {
    std::unique_lock<std::mutex> hold(hook.lock);
    hook.waiting = true;
    hook.signalled = false;
    bool got = hook.signal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                    [] { return hook.signalled; });
    hook.waiting = false;
    hold.unlock();
    errno = got ? 0 : ERROR_TIMEOUT_CODE;
    return got ? TRUE : FALSE;
}

BOOL signal_waiter() {
    std::unique_lock<std::mutex> hold(hook.lock);
    bool someone_waits = hook.waiting;
    hook.signalled = someone_waits;
    hold.unlock();
    hook.signal.notify_all();
    errno = someone_waits ? 0 : ERROR_INVALID_PARAMETER;
    return someone_waits ? TRUE : FALSE;
}

// The milliseconds of a URL that is prefix and a number, or -1.
long milliseconds_after(const std::string &url, std::string_view prefix) {
    if (url.compare(0, prefix.size(), prefix) != 0)
        return -1;
    long milliseconds = -1;
    auto [stop, error] =
        std::from_chars(url.data() + prefix.size(), url.data() + url.size(), milliseconds);
    return error != std::errc() || stop != url.data() + url.size() ? -1 : milliseconds;
}

} // namespace

std::optional<BOOL> standin_test_hook(const std::string &url) {
    if (long milliseconds = milliseconds_after(url, "http://gil-test.invalid/wait?ms=");
        milliseconds >= 0)
        return wait_for_signal(milliseconds);
    if (long milliseconds = milliseconds_after(url, "http://gil-test.invalid/linger?ms=");
        milliseconds >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return std::nullopt;
    }
    if (url == "http://gil-test.invalid/signal")
        return signal_waiter();
    return std::nullopt;
}
