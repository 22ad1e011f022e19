# The module's Python tests on its real targets: the shipped
# _winproxy_native.pyd of each width in a Windows Python 2.7.18 of that width
# under Wine of that width (32-bit through qemu, 64-bit natively), against
# Wine's WinHTTP (labels `windows` and `winproxy`). The 32-bit file, the real
# target, runs everything below; the 64-bit one the same tests with cffi
# 1.15.1's backend, its wheel and its README's example. Everything they make
# lives in <build>/windows/: each width's Windows Python and cffi's backend
# (built once per build tree, then cached; fixtures winproxy_win32_python and
# winproxy_win64_python), a 32-bit Wine prefix of these tests' own (fixture
# winproxy_wine32) and the 64-bit prefix that the DLL's tests make (fixture
# windows_wine64, sqlite_ext/tests/windows.cmake), each with one server from
# its first test to its last. Included where the build makes the Windows files
# (cmake/windows_builds.cmake); each .pyd is the shipped one, as installed by
# its cross-build.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Per width: its Windows Python, cffi's backend, the installed files, the Wine
# prefix and the prefix's fixture.
set(winproxy_win32_python_dir ${ORVANE_WIN32_PYTHON_DIR})
set(winproxy_win32_cffi_dir ${ORVANE_WIN32_CFFI_DIR})
set(winproxy_win32_install_dir ${ORVANE_WIN32_INSTALL_DIR})
set(winproxy_win32_prefix ${ORVANE_WINPROXY_PREFIX})
set(winproxy_win32_wine winproxy_wine32)
set(winproxy_win64_python_dir ${ORVANE_WIN64_PYTHON_DIR})
set(winproxy_win64_cffi_dir ${ORVANE_WIN64_CFFI_DIR})
set(winproxy_win64_install_dir ${ORVANE_WIN64_INSTALL_DIR})
set(winproxy_win64_prefix ${ORVANE_WINE64_PREFIX})
set(winproxy_win64_wine windows_wine64)

foreach(arch win32 win64)
  add_test(NAME winproxy_${arch}_python_build
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_windows_python.sh ${arch}
            ${winproxy_${arch}_python_dir})
  add_test(NAME winproxy_${arch}_cffi_backend_build
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_windows_cffi_backend.sh ${arch}
            ${winproxy_${arch}_cffi_dir} ${winproxy_${arch}_python_dir} ${PYTHON2_EXECUTABLE})
  set_tests_properties(winproxy_${arch}_python_build PROPERTIES
    FIXTURES_SETUP winproxy_${arch}_python_only TIMEOUT 900 ENVIRONMENT "${ORVANE_SOURCES_ENV}")
  set_tests_properties(winproxy_${arch}_cffi_backend_build PROPERTIES
    FIXTURES_REQUIRED winproxy_${arch}_python_only FIXTURES_SETUP winproxy_${arch}_python
    TIMEOUT 900)
  set_tests_properties(winproxy_${arch}_python_build winproxy_${arch}_cffi_backend_build
    PROPERTIES LABELS "windows;winproxy")
endforeach()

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
# its runs in one prefix take turns (the lock winproxy_<arch>_settings).
# Adds the tests above as winproxy_py_<name><suffix>, run in the Windows Python
# of width arch (win32, win64) with cffi's Windows backend in backend_dir and
# cffi's Python side from pydeps_dir; labels and the fixtures they need besides
# the prefix and the shipped files.
function(winproxy_add_windows_tests arch suffix backend_dir pydeps_dir labels fixtures)
  foreach(entry IN LISTS winproxy_windows_tests)
    list(POP_FRONT entry name file)
    add_test(NAME winproxy_py_${name}${suffix}
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py ${arch}
              ${winproxy_${arch}_prefix} ${winproxy_${arch}_python_dir} ${backend_dir}
              ${winproxy_${arch}_install_dir} ${pydeps_dir} ${CMAKE_CURRENT_SOURCE_DIR}/${file}
              ${entry})
    set_tests_properties(winproxy_py_${name}${suffix} PROPERTIES
      LABELS "${labels}" TIMEOUT 300
      FIXTURES_REQUIRED "${fixtures};${winproxy_${arch}_wine};${arch}_files")
  endforeach()
  set_tests_properties(winproxy_py_windows${suffix} PROPERTIES
    RESOURCE_LOCK winproxy_${arch}_settings)
endfunction()
winproxy_add_windows_tests(win32 "" ${ORVANE_WIN32_CFFI_DIR} ${PYDEPS_DIR} "windows;winproxy"
  winproxy_win32_python)
winproxy_add_windows_tests(win64 _win64 ${ORVANE_WIN64_CFFI_DIR} ${PYDEPS_DIR} "windows;winproxy"
  winproxy_win64_python)

# The same tests with the Windows backend of the oldest cffi the module
# supports and of one from 1.0 to 1.14.0 (FFI type CompiledFFI), each built
# from its source distribution, with cffi's Python side of that version as the
# long check installs it for Linux (cffi_versions.cmake): part of the long check.
if(NOT ORVANE_SANITIZE)
  foreach(version 0.8.6 1.0.3)
    add_test(NAME winproxy_win32_cffi_${version}_backend_build
      COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_windows_cffi_backend.sh win32
              ${ORVANE_WINDOWS_DIR}/cffi-${version} ${ORVANE_WIN32_PYTHON_DIR}
              ${PYTHON2_EXECUTABLE} ${version})
    set_tests_properties(winproxy_win32_cffi_${version}_backend_build PROPERTIES
      LABELS "windows;long" TIMEOUT 900 FIXTURES_REQUIRED winproxy_win32_python_only
      FIXTURES_SETUP winproxy_win32_cffi_${version})
    winproxy_add_windows_tests(win32 _cffi_${version} ${ORVANE_WINDOWS_DIR}/cffi-${version}
      ${CMAKE_BINARY_DIR}/cffi-versions/${version} "windows;long"
      "winproxy_win32_cffi_${version};winproxy_cffi_${version}")
  endforeach()
endif()

# Each width's wheel of the release, installed by pip for a Windows Python 2.7
# of that width into a fresh folder, which that Windows Python then imports the
# module and its declarations from, against Wine's WinHTTP; and the README.txt
# of that width's archive, its example run on the same installed files.
foreach(arch win32 win64)
  if(arch STREQUAL win32)
    set(wheel_platform win32)
  else()
    set(wheel_platform win_amd64)
  endif()
  set(wheel_dir ${CMAKE_CURRENT_BINARY_DIR}/wheel-${arch})
  add_test(NAME winproxy_wheel_${arch}_install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/install_wheel.sh ${PYTHON2_EXECUTABLE}
            ${ORVANE_RELEASE_TEST_DIR}/winproxy_native-${PROJECT_VERSION}-cp27-cp27m-${wheel_platform}.whl
            ${wheel_dir} --platform ${wheel_platform} --python-version 2.7
            --implementation cp --abi cp27m --only-binary=:all:)
  set(run_windows ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/run_windows.py ${arch}
    ${winproxy_${arch}_prefix} ${winproxy_${arch}_python_dir} ${winproxy_${arch}_cffi_dir}
    ${wheel_dir} ${PYDEPS_DIR})
  add_test(NAME winproxy_py_wheel_${arch}
    COMMAND ${run_windows} ${CMAKE_CURRENT_SOURCE_DIR}/test_windows.py)
  add_test(NAME winproxy_py_wheel_${arch}_readme
    COMMAND ${run_windows} ${CMAKE_CURRENT_SOURCE_DIR}/test_release_readme.py
            Z:${PROJECT_SOURCE_DIR}/cmake/release/README-${arch}.txt)
  set_tests_properties(winproxy_wheel_${arch}_install PROPERTIES
    FIXTURES_REQUIRED release_dist FIXTURES_SETUP winproxy_wheel_${arch})
  set_tests_properties(winproxy_py_wheel_${arch} PROPERTIES RESOURCE_LOCK winproxy_${arch}_settings)
  set_tests_properties(winproxy_py_wheel_${arch} winproxy_py_wheel_${arch}_readme PROPERTIES
    TIMEOUT 300
    FIXTURES_REQUIRED "winproxy_${arch}_python;${winproxy_${arch}_wine};winproxy_wheel_${arch}")
  set_tests_properties(winproxy_wheel_${arch}_install winproxy_py_wheel_${arch}
    winproxy_py_wheel_${arch}_readme PROPERTIES LABELS "windows;winproxy;release")
endforeach()
