# The Windows cross-builds, made inside this build tree by the plain Linux
# build (not the sanitizer build, and not a cross-build itself) whenever
# Debian's mingw-w64 compilers are there:
#   windows/win32          32-bit Windows, the files that ship, installed into
#   windows/win32-install  orvane_sqlite_ext.dll and _winproxy_native.pyd
#   windows/win64          64-bit Windows, the extension DLL alone
# Each is this same project configured with a toolchain of cmake/ and rebuilt
# with the Linux build. The target `release` packs the 32-bit files with
# SHA256SUMS into orvane-VERSION-win32.zip at the top of the build tree.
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
    set(install_command ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${ORVANE_WIN32_INSTALL_DIR})
  else()
    set(triple x86_64-w64-mingw32)
    set(install_command "")
  endif()
  set(cross_args
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-${triple}.cmake
    -DCMAKE_BUILD_TYPE=Release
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
    INSTALL_COMMAND "${install_command}"
    BUILD_ALWAYS ON)
endforeach()

# The release archive of the 32-bit Windows files.
set(ORVANE_RELEASE_ARCHIVE ${CMAKE_BINARY_DIR}/orvane-${PROJECT_VERSION}-win32.zip)
add_custom_target(release
  COMMAND ${CMAKE_COMMAND} -DINSTALL_DIR=${ORVANE_WIN32_INSTALL_DIR}
          -DARCHIVE=${ORVANE_RELEASE_ARCHIVE} -P ${PROJECT_SOURCE_DIR}/cmake/release_archive.cmake
  DEPENDS orvane_win32
  COMMENT "Packing the 32-bit Windows files into ${ORVANE_RELEASE_ARCHIVE}"
  VERBATIM)

if(BUILD_TESTING)
  add_test(NAME windows_files
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_windows_files.sh ${ORVANE_WIN32_INSTALL_DIR})
  add_test(NAME windows_release_archive
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_release_archive.sh ${ORVANE_WIN32_INSTALL_DIR}
            ${CMAKE_CURRENT_BINARY_DIR}/Testing/release_archive)
  set_tests_properties(windows_files windows_release_archive PROPERTIES LABELS windows)
  # The runs under Wine need the shipped files, checked.
  set_tests_properties(windows_files PROPERTIES FIXTURES_SETUP win32_files)
endif()
