# The CTest fixture of a Wine prefix, for the tests that run Windows programs
# (sqlite_ext/tests/windows.cmake, winproxy/tests/windows.cmake).
#
# orvane_wine_prefix(FIXTURE ARCH PREFIX): the CTest fixture FIXTURE, whose
# tests FIXTURE_start and FIXTURE_stop (scripts/wine.sh, ARCH win32 or win64)
# make the Wine prefix PREFIX if needed and keep its one wineserver up from
# the fixture's first test to its last.
function(orvane_wine_prefix fixture arch prefix)
  set(wine ${PROJECT_SOURCE_DIR}/scripts/wine.sh ${arch})
  add_test(NAME ${fixture}_start COMMAND ${wine} start ${prefix})
  add_test(NAME ${fixture}_stop COMMAND ${wine} stop ${prefix})
  set_tests_properties(${fixture}_start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 600)
  set_tests_properties(${fixture}_stop PROPERTIES FIXTURES_CLEANUP ${fixture})
  set_tests_properties(${fixture}_start ${fixture}_stop PROPERTIES
    LABELS windows RESOURCE_LOCK ${fixture}_prefix)
endfunction()
