# The Windows files, cross-built inside this build tree by the plain Linux
# build whenever Debian's mingw-w64 (-win32) compilers are there, never in a
# cross-build itself or under the sanitizers, which do not reach a Windows
# program (ORVANE_WINDOWS_BUILDS says whether):
#   windows/win32          32-bit Windows, and 64-bit Windows: the files that
#   windows/win32-install  ship, each installed into orvane_sqlite_ext.dll and
#   windows/win64          _winproxy_native.pyd (with winproxy_cdef.py)
#   windows/win64-install
# Each is this same project configured with a toolchain of cmake/ and rebuilt
# with the Linux build, reproducibly (cmake/reproducible.cmake), since its
# files ship (cmake/release.cmake packs them). CTest checks the shipped files
# with objdump (scripts/check_windows_files.sh), and runs them under Wine
# (sqlite_ext/tests/windows.cmake, winproxy/tests/windows.cmake) in the
# prefixes of orvane_wine_prefix below.
# Where the files go and the hosts live, each path defined here alone:
#   ORVANE_WINDOWS_DIR        <build>/windows, everything Windows lives below it
#   ORVANE_WIN32_INSTALL_DIR  the shipped 32-bit files, as installed
#   ORVANE_WIN64_INSTALL_DIR  the shipped 64-bit files, as installed
#   ORVANE_RELEASE_TEST_DIR   the release that the tests make and check
#                             (cmake/release.cmake), wheels included
# and the Windows hosts that the tests build and share, 32-bit (WIN32) and
# 64-bit (WIN64), each built once per build tree:
#   ORVANE_WIN32_SHELL_DIR    sqlite3.exe (sqlite_ext/tests/windows.cmake)
#   ORVANE_WIN64_SHELL_DIR
#   ORVANE_WIN32_PYTHON_DIR   Python 2.7.18 (winproxy/tests/windows.cmake)
#   ORVANE_WIN64_PYTHON_DIR
#   ORVANE_WIN32_CFFI_DIR     cffi 1.15.1's backend for it (the same)
#   ORVANE_WIN64_CFFI_DIR
#   ORVANE_WIN32_SQLITE3_DIR  its sqlite3 module that loads extensions (docs/tests/)
#   ORVANE_WIN64_SQLITE3_DIR
#   ORVANE_WINPROXY_PREFIX    the 32-bit Wine prefix of the module's and the examples' runs
#   ORVANE_WINE64_PREFIX      the 64-bit Wine prefix, shared by every 64-bit run
#   ORVANE_WINE_TEMPLATES     the prefixes' shared files (scripts/wine.sh)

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
set(ORVANE_WIN64_SHELL_DIR ${ORVANE_WINDOWS_DIR}/sqlite-win64)
set(ORVANE_WIN32_PYTHON_DIR ${ORVANE_WINDOWS_DIR}/python27)
set(ORVANE_WIN64_PYTHON_DIR ${ORVANE_WINDOWS_DIR}/python27-win64)
set(ORVANE_WIN32_CFFI_DIR ${ORVANE_WINDOWS_DIR}/cffi)
set(ORVANE_WIN64_CFFI_DIR ${ORVANE_WINDOWS_DIR}/cffi-win64)
set(ORVANE_WIN32_SQLITE3_DIR ${ORVANE_WINDOWS_DIR}/py27-sqlite3)
set(ORVANE_WIN64_SQLITE3_DIR ${ORVANE_WINDOWS_DIR}/py27-sqlite3-win64)
set(ORVANE_WINPROXY_PREFIX ${ORVANE_WINDOWS_DIR}/winproxy-prefix)
set(ORVANE_WINE64_PREFIX ${ORVANE_WINDOWS_DIR}/wineprefix64)
set(ORVANE_WINE_TEMPLATES ${ORVANE_WINDOWS_DIR}/wine-templates)

# orvane_wine_prefix(FIXTURE ARCH PREFIX): the CTest fixture FIXTURE, whose
# tests FIXTURE_start and FIXTURE_stop (scripts/wine.sh, ARCH win32 or win64)
# make the Wine prefix PREFIX if needed, from the build's template of ARCH, and
# keep its one wineserver up from the fixture's first test to its last.
function(orvane_wine_prefix fixture arch prefix)
  set(wine ${PROJECT_SOURCE_DIR}/scripts/wine.sh ${arch})
  add_test(NAME ${fixture}_start COMMAND ${wine} start ${prefix} ${ORVANE_WINE_TEMPLATES})
  add_test(NAME ${fixture}_stop COMMAND ${wine} stop ${prefix})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600)
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
  set_tests_properties(${fixture}_start ${fixture}_stop PROPERTIES
    LABELS windows RESOURCE_LOCK ${fixture}_prefix)
endfunction()

include(ExternalProject)

# SQLite's extension headers are the same for every target; the cross-builds
# get a directory holding just those two, since the machine's /usr/include
# would put glibc's headers ahead of mingw-w64's.
file(COPY ${ORVANE_SQLITE3EXT_INCLUDE_DIR}/sqlite3.h ${ORVANE_SQLITE3EXT_INCLUDE_DIR}/sqlite3ext.h
  DESTINATION ${ORVANE_WINDOWS_DIR}/sqlite3-include)

foreach(target win32 win64)
  if(target STREQUAL win32)
    set(triple i686-w64-mingw32)
    set(install_dir ${ORVANE_WIN32_INSTALL_DIR})
  else()
    set(triple x86_64-w64-mingw32)
    set(install_dir ${ORVANE_WIN64_INSTALL_DIR})
  endif()
  set(cross_args
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-${triple}.cmake
    -DCMAKE_BUILD_TYPE=Release
    -DORVANE_REPRODUCIBLE=ON
    -DORVANE_SQLITE3EXT_INCLUDE_DIR=${ORVANE_WINDOWS_DIR}/sqlite3-include)
  if(PYTHON2_EXECUTABLE)
    # The module's Python 2.7 headers are the build machine's, adapted to the target.
    list(APPEND cross_args -DPython2_EXECUTABLE=${PYTHON2_EXECUTABLE})
  endif()
  ExternalProject_Add(orvane_${target}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    PREFIX ${ORVANE_WINDOWS_DIR}/ep
    BINARY_DIR ${ORVANE_WINDOWS_DIR}/${target}
    CMAKE_ARGS ${cross_args}
    INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${install_dir}
    BUILD_ALWAYS ON)
endforeach()

if(BUILD_TESTING)
  # Without Python 2.7 the builds make the DLL alone (winproxy/CMakeLists.txt).
  if(PYTHON2_EXECUTABLE)
    set(windows_files_args)
  else()
    set(windows_files_args --without-module)
  endif()
  add_test(NAME windows_files
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_windows_files.sh win32 ${ORVANE_WIN32_INSTALL_DIR}
            ${windows_files_args})
  add_test(NAME windows64_files
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_windows_files.sh win64 ${ORVANE_WIN64_INSTALL_DIR}
            ${windows_files_args})
  set_tests_properties(windows_files windows64_files PROPERTIES LABELS windows)
  # Each check reads the DLL and the module of its width.
  set_property(TEST windows_files windows64_files APPEND PROPERTY LABELS sqlite_ext winproxy)
  # The runs under Wine need the shipped files, checked.
  set_tests_properties(windows_files PROPERTIES FIXTURES_SETUP win32_files)
  set_tests_properties(windows64_files PROPERTIES FIXTURES_SETUP win64_files)
  # The check of the Windows each file needs, made to fail (only where the
  # module is built: its imports are the ones that need most).
  if(PYTHON2_EXECUTABLE)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME windows_minimums
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/tests/windows_minimums_test.py
              ${PROJECT_SOURCE_DIR} ${ORVANE_WIN32_INSTALL_DIR} ${ORVANE_WIN64_INSTALL_DIR}
              ${CMAKE_BINARY_DIR}/windows-minimums)
    set_tests_properties(windows_minimums PROPERTIES LABELS "windows;tooling"
      FIXTURES_REQUIRED "win32_files;win64_files")
  endif()
endif()
