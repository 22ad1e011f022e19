// An embedding host that finalises Python and keeps running, for the exit
// tests (test_exit.py): it runs a script, finalises the interpreter, waits
// (threads the script left inside a platform call go on meanwhile), returns
// from main, and waits again at exit, after the static destructors of the
// libraries it loaded have run. Usage:
//   embedding_host PYTHON SCRIPT MS_AFTER_FINALIZE MS_AT_EXIT
// PYTHON is the interpreter whose installation it uses, SCRIPT a file to run;
// it prints "finalised" and, last, "exited" on its way out.
#include <Python.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

long ms_at_exit = 0;

void wait(long milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Registered before any library is loaded, so it runs after their destructors.
void wait_at_exit() {
    wait(ms_at_exit);
    std::puts("exited");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fputs("usage: embedding_host PYTHON SCRIPT MS_AFTER_FINALIZE MS_AT_EXIT\n", stderr);
        return 2;
    }
    ms_at_exit = std::atol(argv[4]);
    std::atexit(wait_at_exit);
    Py_SetProgramName(argv[1]);
    Py_Initialize();
    PySys_SetArgvEx(1, &argv[2], 0);
    FILE *script = std::fopen(argv[2], "r");
    if (script == nullptr || PyRun_SimpleFileEx(script, argv[2], 1) != 0)
        return 1;
    Py_Finalize();
    std::puts("finalised");
    std::fflush(stdout);
    wait(std::atol(argv[3]));
    return 0;
}
