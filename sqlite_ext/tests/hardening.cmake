# Hardening tests of orvane_sqlite_ext, included from sqlite_ext/CMakeLists.txt:
# allocation failures, persistent DIRTRAVERSE indexes and eight threads at once
# through Debian's libsqlite3 (both builds; LeakSanitizer on in the sanitizer
# build), and, in the plain build only, the fuzz targets for a bounded time and
# the C++ tests once under valgrind's memcheck.
find_package(SQLite3 REQUIRED)

add_executable(sqlite_ext_alloc_failure_test ${CMAKE_CURRENT_LIST_DIR}/alloc_failure_test.c)
target_link_libraries(sqlite_ext_alloc_failure_test PRIVATE SQLite::SQLite3)
add_test(NAME sqlite_ext_alloc_failure
  COMMAND sqlite_ext_alloc_failure_test $<TARGET_FILE:orvane_sqlite_ext>)

add_executable(sqlite_ext_persistent_index_test ${CMAKE_CURRENT_LIST_DIR}/persistent_index_test.cpp)
target_link_libraries(sqlite_ext_persistent_index_test PRIVATE SQLite::SQLite3)
add_test(NAME sqlite_ext_persistent_index
  COMMAND sqlite_ext_persistent_index_test $<TARGET_FILE:orvane_sqlite_ext>
          ${CMAKE_CURRENT_BINARY_DIR}/persistent_index_test.db)

add_executable(sqlite_ext_threads_test ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp)
find_package(Threads REQUIRED)
target_link_libraries(sqlite_ext_threads_test PRIVATE SQLite::SQLite3 Threads::Threads)
add_test(NAME sqlite_ext_threads COMMAND sqlite_ext_threads_test $<TARGET_FILE:orvane_sqlite_ext>)

if(ORVANE_SANITIZE)
  set_tests_properties(sqlite_ext_alloc_failure sqlite_ext_persistent_index sqlite_ext_threads
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
else()
  # Four targets of 45 s, as many at once as there are cores.
  add_test(NAME sqlite_ext_fuzz
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz.sh 45 ${CMAKE_BINARY_DIR}/fuzz)
  set_tests_properties(sqlite_ext_fuzz PROPERTIES TIMEOUT 900)

  find_program(VALGRIND valgrind REQUIRED)
  set(memcheck ${VALGRIND} -q --error-exitcode=1 --leak-check=full)
  add_test(NAME sqlite_ext_core_memcheck COMMAND ${memcheck} $<TARGET_FILE:sqlite_ext_core_test>)
  add_test(NAME sqlite_ext_api_memcheck
    COMMAND ${memcheck} $<TARGET_FILE:sqlite_ext_api_test> $<TARGET_FILE:orvane_sqlite_ext>
            ${CMAKE_CURRENT_LIST_DIR}/sql_cases.txt)
endif()
