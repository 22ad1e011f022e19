# The module against every cffi backend of requirements-cffi-versions.txt, in
# the plain build: each version installed by Python 2.7's pip,
# pinned by hash, into <build>/cffi-versions/VERSION (the way winproxy/
# installs 1.15.1 into pydeps; older versions compile their backend from the
# source distribution against libffi-dev), then the module's tests, the
# hostile type lists and the argument table run with that folder in place of
# pydeps, pydeps' backend being the other one a host loads beside it. The
# backends lay out their descriptors and their table of routines three ways
# (0.x, 1.0 to 1.14.0, from 1.14.1 on): one of each runs in make test,
# pydeps' 1.15.1 and the two below; the rest in the long check.
# Included from tests/CMakeLists.txt, where WINPROXY_TEST_ENV is set.
include(${PROJECT_SOURCE_DIR}/cmake/pip_fixture.cmake)
set(cffi_versions_file ${CMAKE_CURRENT_LIST_DIR}/requirements-cffi-versions.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${cffi_versions_file})
file(STRINGS ${cffi_versions_file} cffi_version_lines REGEX "^cffi==")
file(STRINGS ${cffi_versions_file} pycparser_line REGEX "^pycparser==")
set(cffi_versions_in_make_test 0.8.6 1.14.0)

foreach(line IN LISTS cffi_version_lines)
  string(REGEX MATCH "^cffi==([0-9.]+)" _ "${line}")
  set(version ${CMAKE_MATCH_1})
  set(dir ${CMAKE_BINARY_DIR}/cffi-versions/${version})
  orvane_pip_fixture(winproxy_cffi_${version} ${PYTHON2_EXECUTABLE} ${dir}
                     "${line}\n${pycparser_line}\n")
  set(labels long)
  if(version IN_LIST cffi_versions_in_make_test)
    set(labels winproxy)
  endif()
  foreach(test module type_list argument_errors)
    add_test(NAME winproxy_cffi_${version}_${test}
      COMMAND ${PYTHON2_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_${test}.py)
    set_tests_properties(winproxy_cffi_${version}_${test} PROPERTIES
      ENVIRONMENT "${WINPROXY_TEST_ENV};WINPROXY_PYDEPS_DIR=${dir};WINPROXY_OTHER_BACKEND=${PYDEPS_DIR}/_cffi_backend.so"
      LABELS ${labels} FIXTURES_REQUIRED winproxy_cffi_${version})
  endforeach()
endforeach()

# One embedding host running three interpreters one after another, each with a
# backend of another generation (0.x, 1.0 to 1.14.0, 1.14.1 on): each import
# binds its own backend and starts as a first import does. Its backends are
# the ones make test installs, so it runs there too.
set(round_backends ${CMAKE_BINARY_DIR}/cffi-versions/0.8.6|${CMAKE_BINARY_DIR}/cffi-versions/1.14.0|${PYDEPS_DIR})
add_test(NAME winproxy_cffi_generations_interpreter_rounds
  COMMAND ${PYTHON2_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/test_exit.py InterpreterRounds)
set_tests_properties(winproxy_cffi_generations_interpreter_rounds PROPERTIES
  ENVIRONMENT "${WINPROXY_TEST_ENV};WINPROXY_ROUND_BACKENDS=${round_backends}"
  LABELS winproxy FIXTURES_REQUIRED "winproxy_cffi_0.8.6;winproxy_cffi_1.14.0")
