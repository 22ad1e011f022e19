# The Windows cross-builds, made inside this build tree by the plain Linux
# build (not the sanitizer build, and not a cross-build itself) whenever
# Debian's mingw-w64 compilers are there:
#   windows/win32          32-bit Windows, the files that ship, installed into
#   windows/win32-install  orvane_sqlite_ext.dll and _winproxy_native.pyd
#   windows/win64          64-bit Windows, the extension DLL alone, installed
#   windows/win64-install  into orvane_sqlite_ext.dll
# Each is this same project configured with a toolchain of cmake/ and rebuilt
# with the Linux build, reproducibly (cmake/reproducible.cmake), since its
# files ship (cmake/release.cmake packs them).
# CTest checks the shipped files with objdump (scripts/check_windows_files.sh).
if(NOT ORVANE_WINDOWS_BUILDS)
  return()
endif()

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
  # Without Python 2.7 the 32-bit build makes the DLL alone (winproxy/CMakeLists.txt).
  if(PYTHON2_EXECUTABLE)
    set(win32_files_args)
  else()
    set(win32_files_args --without-module)
  endif()
  add_test(NAME windows_files
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_windows_files.sh win32 ${ORVANE_WIN32_INSTALL_DIR}
            ${win32_files_args})
  add_test(NAME windows64_files
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_windows_files.sh win64 ${ORVANE_WIN64_INSTALL_DIR})
  set_tests_properties(windows_files windows64_files PROPERTIES LABELS windows)
  # The runs under Wine need the shipped files, checked.
  set_tests_properties(windows_files PROPERTIES FIXTURES_SETUP win32_files)
  set_tests_properties(windows64_files PROPERTIES FIXTURES_SETUP win64_files)
endif()
