# The module's Python tests on its real target: the shipped 32-bit
# _winproxy_native.pyd in a 32-bit Windows Python 2.7.18 under 32-bit Wine,
# against Wine's WinHTTP (label `windows`). Everything they make lives in
# <build>/windows/: the Windows Python and cffi's backend (built once, then
# cached; fixture winproxy_win32_python) and a Wine prefix of these tests' own,
# whose server runs from the first test to the last (fixture winproxy_wine32).
# Included where the build makes the Windows files (cmake/windows_builds.cmake);
# the .pyd is the shipped one, as installed by the 32-bit cross-build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME winproxy_win32_python_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_win32_python.sh ${ORVANE_WIN32_PYTHON_DIR})
add_test(NAME winproxy_win32_cffi_backend_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_win32_cffi_backend.sh
          ${ORVANE_WIN32_CFFI_DIR} ${ORVANE_WIN32_PYTHON_DIR} ${PYTHON2_EXECUTABLE})
set_tests_properties(winproxy_win32_python_build PROPERTIES
  FIXTURES_SETUP winproxy_win32_python_only TIMEOUT 900 ENVIRONMENT "${ORVANE_SOURCES_ENV}")
set_tests_properties(winproxy_win32_cffi_backend_build PROPERTIES
  FIXTURES_REQUIRED winproxy_win32_python_only FIXTURES_SETUP winproxy_win32_python TIMEOUT 900)

orvane_wine_prefix(winproxy_wine32 win32 ${ORVANE_WINPROXY_PREFIX})

# test name -> test file and the unittest names it runs under Windows: the
# Windows-only behaviours, and those of the platform-independent tests that
# hold on every platform (binding, type list, layouts against cffi, either style
# of handle declaration, argument conversion and its errors, arrays too small,
# zero-filled record buffers, bad input).
set(winproxy_windows_tests
  "windows\;test_windows.py"
  "windows_argument_errors\;test_argument_errors.py"
  "windows_module\;test_module.py\;SetupAndConstants\;Layouts\;HandleStyles\;BeforeSetup\;BadArguments.test_the_backend_refuses_with_its_error\;BadArguments.test_arrays_smaller_than_what_the_platform_uses\;BadArguments.test_addresses_misaligned_for_what_the_platform_reads\;Wrappers.test_open_and_close\;Wrappers.test_argument_count_errors_name_the_method\;Wrappers.test_record_arguments_from_lists")
# test_windows.py writes the user's proxy settings into the prefix's registry:
# its runs take turns.
set(winproxy_settings_lock RESOURCE_LOCK winproxy_wine32_settings)
# Adds the tests above as winproxy_py_<name><suffix>, run with cffi's Windows
# backend in backend_dir and cffi's Python side from pydeps_dir; labels and the
# fixtures they need besides the prefix and the shipped files.
function(winproxy_add_windows_tests suffix backend_dir pydeps_dir labels fixtures)
  foreach(entry IN LISTS winproxy_windows_tests)
    list(POP_FRONT entry name file)
    add_test(NAME winproxy_py_${name}${suffix}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py
              ${ORVANE_WINPROXY_PREFIX} ${ORVANE_WIN32_PYTHON_DIR} ${backend_dir}
              ${ORVANE_WIN32_INSTALL_DIR} ${pydeps_dir} ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${entry})
    set_tests_properties(winproxy_py_${name}${suffix} PROPERTIES
      LABELS "${labels}" TIMEOUT 300
      FIXTURES_REQUIRED "${fixtures};winproxy_wine32;win32_files")
  endforeach()
  set_tests_properties(winproxy_py_windows${suffix} PROPERTIES ${winproxy_settings_lock})
endfunction()
winproxy_add_windows_tests("" ${ORVANE_WIN32_CFFI_DIR} ${PYDEPS_DIR} windows winproxy_win32_python)
set_tests_properties(winproxy_win32_python_build winproxy_win32_cffi_backend_build
  PROPERTIES LABELS windows)

# The same tests with the Windows backend of the oldest cffi the module
# supports and of one from 1.0 to 1.14.0 (FFI type CompiledFFI), each built
# from its source distribution, with cffi's Python side of that version as the
# long check installs it for Linux (cffi_versions.cmake): part of the long check.
if(NOT ORVANE_SANITIZE)
  foreach(version 0.8.6 1.0.3)
    add_test(NAME winproxy_win32_cffi_${version}_backend_build
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_win32_cffi_backend.sh
              ${ORVANE_WINDOWS_DIR}/cffi-${version} ${ORVANE_WIN32_PYTHON_DIR}
              ${PYTHON2_EXECUTABLE} ${version})
    set_tests_properties(winproxy_win32_cffi_${version}_backend_build PROPERTIES
      LABELS "windows;long" TIMEOUT 900 FIXTURES_REQUIRED winproxy_win32_python_only
      FIXTURES_SETUP winproxy_win32_cffi_${version})
    winproxy_add_windows_tests(_cffi_${version} ${ORVANE_WINDOWS_DIR}/cffi-${version}
      ${CMAKE_BINARY_DIR}/cffi-versions/${version} "windows;long"
      "winproxy_win32_cffi_${version};winproxy_cffi_${version}")
  endforeach()
endif()

# The win32 wheel of the release, installed by pip for a 32-bit Windows
# Python 2.7 into a fresh folder, which the Windows Python then imports the
# module and its declarations from, against Wine's WinHTTP.
set(winproxy_wheel_win32_dir ${CMAKE_CURRENT_BINARY_DIR}/wheel-win32)
add_test(NAME winproxy_wheel_win32_install
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_wheel.sh ${PYTHON2_EXECUTABLE}
          ${ORVANE_RELEASE_TEST_DIR}/winproxy_native-${PROJECT_VERSION}-cp27-cp27m-win32.whl
          ${winproxy_wheel_win32_dir} --platform win32 --python-version 2.7
          --implementation cp --abi cp27m --only-binary=:all:)
add_test(NAME winproxy_py_wheel_win32
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py
          ${ORVANE_WINPROXY_PREFIX} ${ORVANE_WIN32_PYTHON_DIR} ${ORVANE_WIN32_CFFI_DIR}
          ${winproxy_wheel_win32_dir} ${PYDEPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/test_windows.py)
# The win32 README.txt's example, on the same installed files.
add_test(NAME winproxy_py_wheel_win32_readme
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py
          ${ORVANE_WINPROXY_PREFIX} ${ORVANE_WIN32_PYTHON_DIR} ${ORVANE_WIN32_CFFI_DIR}
          ${winproxy_wheel_win32_dir} ${PYDEPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/test_release_readme.py
          Z:${PROJECT_SOURCE_DIR}/cmake/release/README-win32.txt)
set_tests_properties(winproxy_wheel_win32_install PROPERTIES
  FIXTURES_REQUIRED release_dist FIXTURES_SETUP winproxy_wheel_win32)
set_tests_properties(winproxy_py_wheel_win32 PROPERTIES ${winproxy_settings_lock})
set_tests_properties(winproxy_py_wheel_win32 winproxy_py_wheel_win32_readme PROPERTIES TIMEOUT 300
  FIXTURES_REQUIRED "winproxy_win32_python;winproxy_wine32;winproxy_wheel_win32")
set_tests_properties(winproxy_wheel_win32_install winproxy_py_wheel_win32
  winproxy_py_wheel_win32_readme PROPERTIES LABELS "windows;release")
