# The Windows builds' two hooks into the project, included by the root
# CMakeLists.txt after both subsystems:
# - In a Windows cross-build, deliverables.txt in the build tree names each
#   deliverable's file ("NAME<TAB>PATH" lines), so the scripts that check or
#   run them find them wherever the targets put them.
# - In the plain Linux build with tests (not under the sanitizers, which do not
#   reach into a cross-build), CTest runs the 32-bit Windows cross-build with
#   its objdump checks into build-win32/, a directory of the source tree that
#   nothing else of the plain build uses; it is the fixture `win32_files` for
#   the tests that run those files under Wine (sqlite_ext/tests/windows.cmake).
#   scripts/setup.sh, which `make test` runs first, installs the toolchains.

if(WIN32)
  set(windows_deliverables "orvane_sqlite_ext\t$<TARGET_FILE:orvane_sqlite_ext>\n")
  if(TARGET _winproxy_native)
    string(APPEND windows_deliverables "_winproxy_native\t$<TARGET_FILE:_winproxy_native>\n")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/deliverables.txt CONTENT "${windows_deliverables}")
elseif(ORVANE_BUILD_TESTS AND NOT ORVANE_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  add_test(NAME windows_cross_build
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_windows.sh win32)
  set_tests_properties(windows_cross_build PROPERTIES TIMEOUT 900 FIXTURES_SETUP win32_files)
endif()
