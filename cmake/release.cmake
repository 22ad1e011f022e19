# The release: `cmake --build build --target release` (make release) makes, in
# <build>/dist, the per-platform archives, the module's three wheels and their
# SHA256SUMS (scripts/make_release.py), from the files that the reproducible
# builds install:
#   windows/win32-install, windows/win64-install   the Windows cross-builds
#   release/linux-x86_64-install                   the Linux release build
# The Linux release build is this project configured like the cross-builds
# (Release, ORVANE_REPRODUCIBLE, no tests), with both files at the top of its
# install tree. The release needs the Windows files, so it exists where the
# build makes them.
# Tests (label `release`): the release made into Testing/dist and read as a
# user would, the wheels installed with pip and driven, and (label `long`)
# the whole release built a second time from a copy of the sources in
# another folder, which must give the same bytes.
if(NOT ORVANE_WINDOWS_BUILDS)
  return()
endif()

# The release holds both add-ons; its Linux SQL run drives the extension alone.
function(orvane_label_release_tests)
  set_property(TEST release_dist release_files release_reproducible
    APPEND PROPERTY LABELS sqlite_ext winproxy)
  set_property(TEST release_linux_sql_cases APPEND PROPERTY LABELS sqlite_ext)
endfunction()

# The Windows archives and the wheels hold _winproxy_native, which a build without
# Python 2.7 leaves out: there the release target says so and fails, and its
# tests are registered as skipped (CTest's "Skipped"), with the reason as output.
if(NOT PYTHON2_EXECUTABLE)
  set(reason "no release: this build has no Python 2.7, so _winproxy_native is left out")
  message(STATUS "${reason}; the release tests are skipped")
  add_custom_target(release
    COMMAND ${CMAKE_COMMAND} -E echo "${reason}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
  if(BUILD_TESTING)
    foreach(name release_dist release_files release_linux_sql_cases release_reproducible)
      add_test(NAME ${name} COMMAND sh -c "echo \"$0\"; exit 77" "skipped: ${reason}")
      set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 LABELS release)
    endforeach()
    set_tests_properties(release_reproducible PROPERTIES LABELS "release;long")
    orvane_label_release_tests()
  endif()
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(ORVANE_LINUX_RELEASE_INSTALL_DIR ${CMAKE_BINARY_DIR}/release/linux-x86_64-install)
set(linux_release_args
  -DCMAKE_BUILD_TYPE=Release
  -DORVANE_REPRODUCIBLE=ON
  -DBUILD_TESTING=OFF
  -DORVANE_WINDOWS_BUILDS=OFF
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
  -DORVANE_SQLITE3EXT_INCLUDE_DIR=${ORVANE_SQLITE3EXT_INCLUDE_DIR}
  -DORVANE_INSTALL_SQLITE_DIR:STRING=.
  -DORVANE_INSTALL_PYTHON_DIR:STRING=.
  -DPython2_EXECUTABLE=${PYTHON2_EXECUTABLE})
ExternalProject_Add(orvane_linux_release
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  PREFIX ${CMAKE_BINARY_DIR}/release/ep
  BINARY_DIR ${CMAKE_BINARY_DIR}/release/linux-x86_64
  CMAKE_ARGS ${linux_release_args}
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix ${ORVANE_LINUX_RELEASE_INSTALL_DIR}
  BUILD_ALWAYS ON)

# make_release.py's command, writing into the directory that follows it.
set(ORVANE_MAKE_RELEASE
  ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/make_release.py
  --version ${PROJECT_VERSION} --source-dir ${PROJECT_SOURCE_DIR}
  --win32 ${ORVANE_WIN32_INSTALL_DIR} --win64 ${ORVANE_WIN64_INSTALL_DIR}
  --linux-x86_64 ${ORVANE_LINUX_RELEASE_INSTALL_DIR} --out)
add_custom_target(release
  COMMAND ${ORVANE_MAKE_RELEASE} ${CMAKE_BINARY_DIR}/dist
  DEPENDS orvane_win32 orvane_win64 orvane_linux_release
  VERBATIM)

if(BUILD_TESTING)
  set(release_check_dir ${CMAKE_BINARY_DIR}/Testing/release)
  add_test(NAME release_dist COMMAND ${ORVANE_MAKE_RELEASE} ${ORVANE_RELEASE_TEST_DIR})
  add_test(NAME release_files
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_release.py
            ${ORVANE_RELEASE_TEST_DIR} ${release_check_dir}/unpacked
            --version ${PROJECT_VERSION} --source-dir ${PROJECT_SOURCE_DIR}
            --win32 ${ORVANE_WIN32_INSTALL_DIR} --win64 ${ORVANE_WIN64_INSTALL_DIR}
            --linux-x86_64 ${ORVANE_LINUX_RELEASE_INSTALL_DIR})
  # The Linux extension as released (a Release build, stripped) through the
  # whole SQL case table in the real shell.
  add_test(NAME release_linux_sql_cases
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/sqlite_ext/tests/run_sql_cases.py
            --shell ${SQLITE3_SHELL} --lib ${release_check_dir}/unpacked/linux-x86_64/orvane-${PROJECT_VERSION}-linux-x86_64/orvane_sqlite_ext.so
            --entry= --cases ${PROJECT_SOURCE_DIR}/sqlite_ext/tests/sql_cases.txt)
  add_test(NAME release_reproducible
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/check_reproducible.sh ${ORVANE_RELEASE_TEST_DIR}
            ${release_check_dir}/rebuild)
  set_tests_properties(release_dist PROPERTIES FIXTURES_SETUP release_dist)
  set_tests_properties(release_files PROPERTIES
    FIXTURES_REQUIRED release_dist FIXTURES_SETUP release_unpacked)
  set_tests_properties(release_linux_sql_cases PROPERTIES FIXTURES_REQUIRED release_unpacked)
  set_tests_properties(release_dist release_files release_linux_sql_cases PROPERTIES LABELS release)
  set_tests_properties(release_reproducible PROPERTIES
    FIXTURES_REQUIRED release_dist LABELS "release;long" TIMEOUT 1800)
  orvane_label_release_tests()
endif()
