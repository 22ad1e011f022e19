# Stress and memory tests of _winproxy_native, included at the end of
# tests/CMakeLists.txt: the module under stress through the real cffi backend
# and a buffer that cannot be reserved, through the fake one (both builds, in
# the environment the other Python tests get), and, in the plain build only,
# the C++ tests once under valgrind's memcheck, labelled `long` as they belong
# to the long check. The forking test stays out of memcheck: each child's
# leak check would count the blocks of the threads it did not inherit.
foreach(test stress buffer_failure)
  add_test(NAME winproxy_py_${test}
    COMMAND ${PYTHON2_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_${test}.py)
  set_tests_properties(winproxy_py_${test} PROPERTIES ENVIRONMENT "${WINPROXY_TEST_ENV}")
endforeach()

if(NOT ORVANE_SANITIZE)
  add_test(NAME winproxy_rules_memcheck COMMAND ${ORVANE_MEMCHECK} $<TARGET_FILE:winproxy_rules_test>)
  add_test(NAME winproxy_standin_memcheck
    COMMAND ${ORVANE_MEMCHECK} $<TARGET_FILE:winproxy_standin_test> --gtest_filter=-StandinFork.*)
  set_tests_properties(winproxy_rules_memcheck winproxy_standin_memcheck PROPERTIES LABELS long)
endif()
