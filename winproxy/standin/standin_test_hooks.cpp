// Test-only stand-in behaviour, linked only into the test build of the module,
// to show that the interpreter lock is released during the platform call:
// "http://gil-test.invalid/wait?ms=N" blocks (up to N milliseconds, which the
// test chooses) until another thread calls with
// "http://gil-test.invalid/signal", which succeeds only while one waits.
// With the lock held across the call, the signalling thread could never run
// and the waiting call would fail with a timeout.
#include "standin_test_hooks.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace {

constexpr int ERROR_TIMEOUT_CODE = 1460;

std::mutex hook_lock;
std::condition_variable hook_signal;
bool waiting = false;
bool signalled = false;

BOOL wait_for_signal(long milliseconds) {
    std::unique_lock<std::mutex> hold(hook_lock);
    waiting = true;
    signalled = false;
    bool got = hook_signal.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                    [] { return signalled; });
    waiting = false;
    hold.unlock();
    errno = got ? 0 : ERROR_TIMEOUT_CODE;
    return got ? TRUE : FALSE;
}

BOOL signal_waiter() {
    std::unique_lock<std::mutex> hold(hook_lock);
    bool someone_waits = waiting;
    signalled = someone_waits;
    hold.unlock();
    hook_signal.notify_all();
    errno = someone_waits ? 0 : ERROR_INVALID_PARAMETER;
    return someone_waits ? TRUE : FALSE;
}

} // namespace

std::optional<BOOL> standin_test_hook(const std::string &url) {
    constexpr std::string_view wait_prefix = "http://gil-test.invalid/wait?ms=";
    if (url.compare(0, wait_prefix.size(), wait_prefix) == 0) {
        const char *digits = url.data() + wait_prefix.size();
        const char *end = url.data() + url.size();
        long milliseconds = 0;
        auto [stop, error] = std::from_chars(digits, end, milliseconds);
        if (error != std::errc() || stop != end || milliseconds < 0)
            return std::nullopt;
        return wait_for_signal(milliseconds);
    }
    if (url == "http://gil-test.invalid/signal")
        return signal_waiter();
    return std::nullopt;
}
