# The SQL cases through other SQLite versions, in the plain build's long check:
# each apsw wheel of requirements-py3-sqlite.txt (which bundles the SQLite of
# its version) installed on its own by Python 3's pip, pinned by hash, into
# <build>/sqlite-versions/VERSION, then sql_cases_apsw.py with the extension
# loaded. The versions the README states are these and the machine's own,
# which the shell cases use.
set(sqlite_versions_file ${CMAKE_CURRENT_LIST_DIR}/requirements-py3-sqlite.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sqlite_versions_file})
file(STRINGS ${sqlite_versions_file} apsw_lines REGEX "^apsw==")
foreach(line IN LISTS apsw_lines)
  string(REGEX MATCH "^apsw==(([0-9]+\\.[0-9]+\\.[0-9]+)[0-9.]*)" _ "${line}")
  set(apsw_version ${CMAKE_MATCH_1})
  set(version ${CMAKE_MATCH_2})
  set(dir ${CMAKE_BINARY_DIR}/sqlite-versions/${version})
  set(requirements ${CMAKE_BINARY_DIR}/sqlite-versions/requirements-${version}.txt)
  file(WRITE ${requirements}.new "${line}\n")
  configure_file(${requirements}.new ${requirements} COPYONLY)
  add_custom_command(OUTPUT ${dir}/.installed
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${Python3_EXECUTABLE} -m pip install --quiet --disable-pip-version-check
            --no-warn-script-location --no-cache-dir --require-hashes --only-binary=:all:
            --no-deps --target ${dir} -r ${requirements}
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/.installed
    DEPENDS ${requirements}
    COMMENT "Installing apsw ${apsw_version} (SQLite ${version}) for Python 3 into ${dir}")
  add_custom_target(sqlite_ext_apsw_${version} DEPENDS ${dir}/.installed)
  add_test(NAME sqlite_ext_sqlite_${version}_install
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target sqlite_ext_apsw_${version})
  add_test(NAME sqlite_ext_sqlite_${version}_sql_cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/sql_cases_apsw.py ${dir}
            $<TARGET_FILE:orvane_sqlite_ext>)
  set_tests_properties(sqlite_ext_sqlite_${version}_install PROPERTIES
    LABELS long TIMEOUT 600 FIXTURES_SETUP sqlite_ext_sqlite_${version})
  set_tests_properties(sqlite_ext_sqlite_${version}_sql_cases PROPERTIES
    LABELS long FIXTURES_REQUIRED sqlite_ext_sqlite_${version})
endforeach()
