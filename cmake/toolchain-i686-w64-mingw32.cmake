# Cross-build for 32-bit Windows, the real target. The plain build makes it
# itself in build/windows/win32 (cmake/windows_builds.cmake); by hand:
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_w64_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Every 32-bit Windows still supported requires SSE2, while the compiler's
# default target lacks it: with it the path comparator takes its 16-byte
# blocks, and floating point runs on the SSE unit rather than the x87's
# extended precision. (The compiler realigns the stack where SSE2 code needs
# it, since Windows promises only 4 bytes.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
