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
