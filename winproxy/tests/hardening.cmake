# Hardening tests of _winproxy_native, included from winproxy/CMakeLists.txt after
# tests/: the module under stress through the real cffi backend (both builds, in
# the environment tests/ gives its Python tests), and, in the plain build only,
# the C++ tests once under valgrind's memcheck.
get_directory_property(stress_env DIRECTORY tests DEFINITION WINPROXY_TEST_ENV)
add_test(NAME winproxy_py_stress
  COMMAND ${PYTHON2_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_stress.py)
set_tests_properties(winproxy_py_stress PROPERTIES ENVIRONMENT "${stress_env}")

if(NOT ORVANE_SANITIZE)
  find_program(VALGRIND valgrind REQUIRED)
  foreach(test rules standin)
    add_test(NAME winproxy_${test}_memcheck
      COMMAND ${VALGRIND} -q --error-exitcode=1 --leak-check=full
              $<TARGET_FILE:winproxy_${test}_test>)
  endforeach()
endif()
