// Test-only stand-in behaviour, linked only into the test build of the module,
// to show that the interpreter lock is released during the platform call:
// "http://gil-test.invalid/wait" blocks (up to 5 s) until another thread calls
// with "http://gil-test.invalid/signal", which succeeds only while one waits.
// With the lock held across the call, the signalling thread could never run
// and the waiting call would fail with a timeout.
#include "standin_test_hooks.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

constexpr int ERROR_TIMEOUT_CODE = 1460;

std::mutex hook_lock;
std::condition_variable hook_signal;
bool waiting = false;
bool signalled = false;

BOOL wait_for_signal() {
    std::unique_lock<std::mutex> hold(hook_lock);
    waiting = true;
    signalled = false;
    bool got = hook_signal.wait_for(hold, std::chrono::seconds(5), [] { return signalled; });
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
    if (url == "http://gil-test.invalid/wait")
        return wait_for_signal();
    if (url == "http://gil-test.invalid/signal")
        return signal_waiter();
    return std::nullopt;
}
