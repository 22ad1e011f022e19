# The SQL cases through other SQLite versions, in the plain build's long check:
# each apsw wheel of requirements-py3-sqlite.txt (which bundles the SQLite of
# its version) installed on its own by Python 3's pip, pinned by hash, into
# <build>/sqlite-versions/VERSION, then sql_cases_apsw.py with the extension
# loaded. The versions the README states are these and the machine's own,
# which the shell cases use.
include(${PROJECT_SOURCE_DIR}/cmake/pip_fixture.cmake)
set(sqlite_versions_file ${CMAKE_CURRENT_LIST_DIR}/requirements-py3-sqlite.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sqlite_versions_file})
file(STRINGS ${sqlite_versions_file} apsw_lines REGEX "^apsw==")
foreach(line IN LISTS apsw_lines)
  string(REGEX MATCH "^apsw==[0-9]+\\.[0-9]+\\.[0-9]+" version "${line}")
  string(REPLACE "apsw==" "" version "${version}")
  set(dir ${CMAKE_BINARY_DIR}/sqlite-versions/${version})
  orvane_pip_fixture(sqlite_ext_sqlite_${version} ${Python3_EXECUTABLE} ${dir} "${line}\n"
                     --only-binary=:all: --no-deps)
  add_test(NAME sqlite_ext_sqlite_${version}_sql_cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sql_cases_apsw.py ${dir}
            $<TARGET_FILE:orvane_sqlite_ext>)
  set_tests_properties(sqlite_ext_sqlite_${version}_sql_cases PROPERTIES
    LABELS long FIXTURES_REQUIRED sqlite_ext_sqlite_${version})
endforeach()
