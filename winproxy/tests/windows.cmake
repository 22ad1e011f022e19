# The module's Python tests on its real target: the shipped 32-bit
# _winproxy_native.pyd in a 32-bit Windows Python 2.7.18 under 32-bit Wine,
# against Wine's WinHTTP (label `windows`). Everything they make lives in
# <build>/windows/: the Windows Python and cffi's backend (built once, then
# cached; fixture winproxy_win32_python) and a Wine prefix of these tests' own,
# whose server runs from the first test to the last (fixture winproxy_wine32).
# Included where the build makes the Windows files (cmake/windows_options.cmake);
# the .pyd is the shipped one, as installed by the 32-bit cross-build.
set(winproxy_windows_dir ${ORVANE_WINDOWS_DIR})
set(winproxy_win32_python ${winproxy_windows_dir}/python27)
set(winproxy_win32_cffi ${winproxy_windows_dir}/cffi)
set(winproxy_wine_prefix ${winproxy_windows_dir}/winproxy-prefix)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_test(NAME winproxy_win32_python_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_win32_python.sh ${winproxy_win32_python})
add_test(NAME winproxy_win32_cffi_backend_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_win32_cffi_backend.sh
          ${winproxy_win32_cffi} ${winproxy_win32_python} ${PYTHON2_EXECUTABLE})
set_tests_properties(winproxy_win32_python_build PROPERTIES
  FIXTURES_SETUP winproxy_win32_python_only TIMEOUT 900 ENVIRONMENT "${ORVANE_SOURCES_ENV}")
set_tests_properties(winproxy_win32_cffi_backend_build PROPERTIES
  FIXTURES_REQUIRED winproxy_win32_python_only FIXTURES_SETUP winproxy_win32_python TIMEOUT 900)

orvane_wine_prefix(winproxy_wine32 win32 ${winproxy_wine_prefix})

# test name -> test file and the unittest names it runs under Windows: the
# Windows-only behaviours, and those of the platform-independent tests that
# hold on every platform (binding, type list, layouts against cffi, either style
# of handle declaration, argument conversion and its errors, arrays too small,
# zero-filled record buffers, bad input).
set(winproxy_windows_tests
  "windows\;test_windows.py"
  "windows_argument_errors\;test_argument_errors.py"
  "windows_module\;test_module.py\;SetupAndConstants\;Layouts\;HandleStyles\;BeforeSetup\;BadArguments.test_the_backend_refuses_with_its_error\;BadArguments.test_arrays_smaller_than_what_the_platform_uses\;Wrappers.test_open_and_close\;Wrappers.test_argument_count_errors_name_the_method\;Wrappers.test_record_arguments_from_lists")
foreach(entry IN LISTS winproxy_windows_tests)
  list(POP_FRONT entry name file)
  add_test(NAME winproxy_py_${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py
            ${winproxy_wine_prefix} ${winproxy_win32_python} ${winproxy_win32_cffi}
            ${ORVANE_WIN32_INSTALL_DIR} ${PYDEPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${file} ${entry})
  set_tests_properties(winproxy_py_${name} PROPERTIES
    LABELS windows TIMEOUT 300
    FIXTURES_REQUIRED "winproxy_win32_python;winproxy_wine32;win32_files")
endforeach()
set_tests_properties(winproxy_win32_python_build winproxy_win32_cffi_backend_build
  PROPERTIES LABELS windows)
# test_windows.py writes the user's proxy settings into the prefix's registry:
# its runs take turns.
set(winproxy_settings_lock RESOURCE_LOCK winproxy_wine32_settings)
set_tests_properties(winproxy_py_windows PROPERTIES ${winproxy_settings_lock})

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
          ${winproxy_wine_prefix} ${winproxy_win32_python} ${winproxy_win32_cffi}
          ${winproxy_wheel_win32_dir} ${PYDEPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/test_windows.py)
# The win32 README.txt's example, on the same installed files.
add_test(NAME winproxy_py_wheel_win32_readme
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py
          ${winproxy_wine_prefix} ${winproxy_win32_python} ${winproxy_win32_cffi}
          ${winproxy_wheel_win32_dir} ${PYDEPS_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/test_release_readme.py
          Z:${PROJECT_SOURCE_DIR}/cmake/release/README-win32.txt)
set_tests_properties(winproxy_wheel_win32_install PROPERTIES
  FIXTURES_REQUIRED release_dist FIXTURES_SETUP winproxy_wheel_win32)
set_tests_properties(winproxy_py_wheel_win32 PROPERTIES ${winproxy_settings_lock})
set_tests_properties(winproxy_py_wheel_win32 winproxy_py_wheel_win32_readme PROPERTIES TIMEOUT 300
  FIXTURES_REQUIRED "winproxy_win32_python;winproxy_wine32;winproxy_wheel_win32")
set_tests_properties(winproxy_wheel_win32_install winproxy_py_wheel_win32
  winproxy_py_wheel_win32_readme PROPERTIES LABELS "windows;release")
