// The stand-in's C++ tests report through these: every failed check is printed
// with what was checked and where, and the exit status says whether any failed.
#ifndef WINPROXY_TESTS_CHECK_H
#define WINPROXY_TESTS_CHECK_H

#include <cerrno>
#include <cstdio>
#include <string>

inline int failures = 0;

inline void check(bool ok, const char *what, const std::string &where) {
    if (!ok) {
        std::printf("FAIL %s: [%s] (errno %d)\n", what, where.c_str(), errno);
        ++failures;
    }
}

// The process exit status; prints `passed` when nothing failed.
inline int finish(const char *passed) {
    if (failures == 0)
        std::printf("%s\n", passed);
    return failures == 0 ? 0 : 1;
}

#endif
