# What the two Windows cross toolchains share: Debian's mingw-w64 GCC for the
# target triple that the including toolchain file sets in mingw_w64_triple.
# The -win32 compiler variants are named outright: their C++ runtime needs no
# winpthread DLL, and the choice stays the same whatever update-alternatives
# picks for the unsuffixed names.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_w64_triple}-gcc-win32)
set(CMAKE_CXX_COMPILER ${mingw_w64_triple}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_w64_triple}-windres)
set(CMAKE_DLLTOOL ${mingw_w64_triple}-dlltool)

# Headers and import libraries come from the target's tree only; build tools
# are the machine's own.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_w64_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC support library and the C++ runtime are linked in, so that a DLL
# imports nothing but the C runtime (msvcrt.dll), KERNEL32.dll and what it
# names itself.
set(mingw_w64_static_runtime "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${mingw_w64_static_runtime})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${mingw_w64_static_runtime})
set(CMAKE_EXE_LINKER_FLAGS_INIT ${mingw_w64_static_runtime})

# Release builds are what ships: linked without symbols or debug sections.
set(CMAKE_SHARED_LINKER_FLAGS_RELEASE_INIT -s)
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT -s)
