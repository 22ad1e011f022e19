# Whether the plain Linux build also cross-builds the Windows files
# (cmake/windows_builds.cmake) and runs them under Wine in its tests: by
# default whenever Debian's mingw-w64 (-win32) compilers are there; never in a
# cross-build itself or under the sanitizers, which do not reach a Windows
# program. Sets ORVANE_WINDOWS_BUILDS and, when on, where the files go:
#   ORVANE_WINDOWS_DIR        <build>/windows, everything Windows lives below it
#   ORVANE_WIN32_INSTALL_DIR  the shipped 32-bit files, as installed
#   ORVANE_WIN64_INSTALL_DIR  the shipped 64-bit DLL, as installed
#   ORVANE_RELEASE_TEST_DIR   the release that the tests make and check
#                             (cmake/release.cmake), wheels included
# and the 32-bit Windows hosts the tests build and share, each path defined
# here alone:
#   ORVANE_WIN32_SHELL_DIR    sqlite3.exe (sqlite_ext/tests/windows.cmake)
#   ORVANE_WIN32_PYTHON_DIR   Python 2.7.18 (winproxy/tests/windows.cmake)
#   ORVANE_WIN32_CFFI_DIR     cffi 1.15.1's backend for it (the same)
#   ORVANE_WIN32_SQLITE3_DIR  its sqlite3 module that loads extensions (docs/tests/)
#   ORVANE_WINPROXY_PREFIX    the Wine prefix of the module's and the examples' runs

if(CMAKE_CROSSCOMPILING OR ORVANE_SANITIZE)
  set(ORVANE_WINDOWS_BUILDS OFF)
  return()
endif()
find_program(ORVANE_MINGW32_CXX i686-w64-mingw32-g++-win32)
find_program(ORVANE_MINGW64_CXX x86_64-w64-mingw32-g++-win32)
if(ORVANE_MINGW32_CXX AND ORVANE_MINGW64_CXX)
  set(windows_default ON)
else()
  set(windows_default OFF)
endif()
option(ORVANE_WINDOWS_BUILDS "Cross-build the Windows files inside this build tree" ${windows_default})
if(NOT ORVANE_WINDOWS_BUILDS)
  if(windows_default)
    message(STATUS "Windows cross-builds left out: ORVANE_WINDOWS_BUILDS is OFF")
  else()
    message(STATUS "Windows cross-builds left out: Debian's mingw-w64 (-win32) compilers were not found")
  endif()
  return()
endif()
set(ORVANE_WINDOWS_DIR ${CMAKE_BINARY_DIR}/windows)
set(ORVANE_WIN32_INSTALL_DIR ${ORVANE_WINDOWS_DIR}/win32-install)
set(ORVANE_WIN64_INSTALL_DIR ${ORVANE_WINDOWS_DIR}/win64-install)
set(ORVANE_RELEASE_TEST_DIR ${CMAKE_BINARY_DIR}/Testing/dist)
set(ORVANE_WIN32_SHELL_DIR ${ORVANE_WINDOWS_DIR}/sqlite-win32)
set(ORVANE_WIN32_PYTHON_DIR ${ORVANE_WINDOWS_DIR}/python27)
set(ORVANE_WIN32_CFFI_DIR ${ORVANE_WINDOWS_DIR}/cffi)
set(ORVANE_WIN32_SQLITE3_DIR ${ORVANE_WINDOWS_DIR}/py27-sqlite3)
set(ORVANE_WINPROXY_PREFIX ${ORVANE_WINDOWS_DIR}/winproxy-prefix)
