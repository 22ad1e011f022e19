# Stress and memory tests of _winproxy_native, included at the end of
# tests/CMakeLists.txt: the module under stress through the real cffi backend
# and a buffer that cannot be reserved, through the fake one (both builds, in
# the environment the other Python tests get), and, in the plain build only,
# the C++ tests once under valgrind's memcheck, labelled `long` as they belong
# to the long check.
foreach(test stress buffer_failure)
  add_test(NAME winproxy_py_${test}
    COMMAND ${PYTHON2_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_${test}.py)
  set_tests_properties(winproxy_py_${test} PROPERTIES ENVIRONMENT "${WINPROXY_TEST_ENV}")
endforeach()

if(NOT ORVANE_SANITIZE)
  foreach(test rules standin)
    add_test(NAME winproxy_${test}_memcheck
      COMMAND ${ORVANE_MEMCHECK} $<TARGET_FILE:winproxy_${test}_test>)
    set_tests_properties(winproxy_${test}_memcheck PROPERTIES LABELS long)
  endforeach()
endif()
