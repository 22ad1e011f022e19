# orvane_sqlite_ext on Windows, included from sqlite_ext/tests/CMakeLists.txt
# in the plain Linux build: the shipped Windows DLLs loaded into Windows
# sqlite3.exe shells of their architecture (built from Debian's source of the
# SQLite the Linux build uses) under Wine. The 32-bit DLL, the real target,
# runs everything below under 32-bit Wine; the 64-bit one the SQL case table
# and the generated trees under 64-bit Wine. Label `windows`; everything lives
# in <build>/windows.
#
# Fixtures: `windows_sqlite_shell` and `windows64_sqlite_shell` build the
# shells (the 64-bit one after the 32-bit one, whose SQLite source and
# amalgamation it shares); `windows_wine32` and `windows_wine64` start each
# prefix's one persistent wineserver before its runs and stop it after them;
# `win32_files` and `win64_files` are the objdump checks of the shipped files
# (cmake/windows_builds.cmake).

set(windows_dir ${ORVANE_WINDOWS_DIR})
set(wine ${PROJECT_SOURCE_DIR}/scripts/wine.sh)

# windows_sqlite_runs(ARCH TEST_PREFIX FIXTURE PREFIX SHELL DLL): the SQL case
# table once, through the same runner as the Linux shell, and the generated
# trees sorted and walked through a DIRTRAVERSE index, as TEST_PREFIX_sql_cases
# and TEST_PREFIX_trees, in the prefix of fixture FIXTURE. Sets
# windows_shell_test to the command line of windows_shell_test.py for them.
function(windows_sqlite_runs arch test_prefix fixture prefix shell dll)
  orvane_wine_prefix(${fixture} ${arch} ${prefix})
  add_test(NAME ${test_prefix}_sql_cases
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_sql_cases.py
            "--shell='${wine}' ${arch} run '${prefix}' '${shell}'"
            --lib Z:${dll} --entry= --cases ${CMAKE_CURRENT_LIST_DIR}/sql_cases.txt)
  set(shell_test
    ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_shell_test.py
    --wine ${wine} --arch ${arch} --prefix ${prefix} --wine-templates ${ORVANE_WINE_TEMPLATES}
    --windows-shell ${shell}
    --dll ${dll} --linux-shell ${SQLITE3_SHELL} --linux-lib $<TARGET_FILE:orvane_sqlite_ext>
    --reference-sort $<TARGET_FILE:sqlite_ext_reference_sort>
    --tree-keys $<TARGET_FILE:sqlite_ext_tree_keys>)
  add_test(NAME ${test_prefix}_trees
    COMMAND ${shell_test} --workdir ${windows_dir}/${arch}-trees -k GeneratedTreeTest)
  set(windows_shell_test ${shell_test} PARENT_SCOPE)
endfunction()

# The first run fetches SQLite's source package and compiles it; later runs reuse it.
set(win32_shell_dir ${ORVANE_WIN32_SHELL_DIR})
add_test(NAME windows_sqlite_shell_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_wine_sqlite.sh win32 ${win32_shell_dir})
add_test(NAME windows64_sqlite_shell_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_wine_sqlite.sh win64 ${ORVANE_WIN64_SHELL_DIR}
          ${win32_shell_dir})
set_tests_properties(windows_sqlite_shell_build PROPERTIES
  FIXTURES_SETUP windows_sqlite_shell TIMEOUT 900)
set_tests_properties(windows64_sqlite_shell_build PROPERTIES
  FIXTURES_REQUIRED windows_sqlite_shell FIXTURES_SETUP windows64_sqlite_shell TIMEOUT 900)

# The 32-bit DLL.
set(win32_dll ${ORVANE_WIN32_INSTALL_DIR}/orvane_sqlite_ext.dll)
set(wine_prefix ${windows_dir}/wineprefix)
set(windows_sqlite_shell ${win32_shell_dir}/sqlite3.exe)
windows_sqlite_runs(win32 windows_sqlite windows_wine32 ${wine_prefix} ${windows_sqlite_shell}
  ${win32_dll})
add_test(NAME windows_sqlite_entry_rules
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/entry_rules -k EntryRuleTest)
add_test(NAME windows_sqlite_tree_queries
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/tree_queries -k TreeQueryTest)
add_test(NAME windows_sqlite_database_files
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/database_files -k DatabaseFileTest)

# Its own prefix, stopped and started again; needs only the shell.
add_test(NAME windows_wine32_restart
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/restart -k PrefixRestartTest)
set_tests_properties(windows_wine32_restart PROPERTIES
  FIXTURES_REQUIRED windows_sqlite_shell TIMEOUT 900)

set(windows_runs windows_sqlite_sql_cases windows_sqlite_entry_rules windows_sqlite_trees
  windows_sqlite_tree_queries windows_sqlite_database_files)
set_tests_properties(${windows_runs} PROPERTIES
  FIXTURES_REQUIRED "windows_wine32;windows_sqlite_shell;win32_files" TIMEOUT 600)

# The 64-bit DLL.
windows_sqlite_runs(win64 windows64_sqlite windows_wine64 ${ORVANE_WINE64_PREFIX}
  ${ORVANE_WIN64_SHELL_DIR}/sqlite3.exe ${ORVANE_WIN64_INSTALL_DIR}/orvane_sqlite_ext.dll)
set_tests_properties(windows64_sqlite_sql_cases windows64_sqlite_trees PROPERTIES
  FIXTURES_REQUIRED "windows_wine64;windows64_sqlite_shell;win64_files" TIMEOUT 600)

set_tests_properties(${windows_runs} windows_sqlite_shell_build windows_wine32_restart
  windows64_sqlite_shell_build windows64_sqlite_sql_cases windows64_sqlite_trees
  PROPERTIES LABELS windows)
