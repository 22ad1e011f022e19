// An embedding host that finalises Python and keeps running, for the exit
// and restart tests (test_exit.py): it runs a script in ROUNDS interpreters
// one after another (1 unless given), each started, handed the script with
// its round number (0, 1, ...) as sys.argv[1] and finalised; then it waits
// (threads a script left inside a platform call go on meanwhile), returns from
// main, and waits again at exit, after the static destructors of the
// libraries it loaded have run. Usage:
//   embedding_host PYTHON SCRIPT MS_AFTER_FINALIZE MS_AT_EXIT [ROUNDS]
// PYTHON is the interpreter whose installation it uses, SCRIPT a file to run;
// it prints "finalised" after each round and, last, "exited" on its way out.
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
    if (argc != 5 && argc != 6) {
        std::fputs("usage: embedding_host PYTHON SCRIPT MS_AFTER_FINALIZE MS_AT_EXIT [ROUNDS]\n",
                   stderr);
        return 2;
    }
    ms_at_exit = std::atol(argv[4]);
    const long rounds = argc == 6 ? std::atol(argv[5]) : 1;
    std::atexit(wait_at_exit);
    Py_SetProgramName(argv[1]);
    for (long round = 0; round < rounds; ++round) {
        Py_Initialize();
        char number[24];
        std::snprintf(number, sizeof number, "%ld", round);
        char *script_argv[] = {argv[2], number};
        PySys_SetArgvEx(2, script_argv, 0);
        FILE *script = std::fopen(argv[2], "r");
        if (script == nullptr || PyRun_SimpleFileEx(script, argv[2], 1) != 0)
            return 1;
        Py_Finalize();
        std::puts("finalised");
        std::fflush(stdout);
    }
    wait(std::atol(argv[3]));
    return 0;
}
