# orvane_sqlite_ext on its real target, included from sqlite_ext/tests/CMakeLists.txt
# in the plain Linux build: the shipped 32-bit Windows DLL loaded into a 32-bit
# Windows sqlite3.exe (built from Debian's source of the SQLite the Linux build
# uses) under 32-bit Wine. Label `windows`; everything lives in <build>/windows.
#
# Fixtures: `windows_sqlite_shell` builds the shell; `windows_wine32` starts the
# prefix's one persistent wineserver before the runs and stops it after them;
# `win32_files` is the objdump check of the shipped files (cmake/windows_builds.cmake).

set(win32_dll ${ORVANE_WIN32_INSTALL_DIR}/orvane_sqlite_ext.dll)
set(windows_dir ${ORVANE_WINDOWS_DIR})
set(wine_prefix ${windows_dir}/wineprefix)
set(wine32 ${PROJECT_SOURCE_DIR}/scripts/wine32.sh)
set(windows_sqlite_shell ${windows_dir}/sqlite-win32/sqlite3.exe)

# The first run fetches SQLite's source package and compiles it; later runs reuse it.
add_test(NAME windows_sqlite_shell_build
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/build_wine_sqlite.sh win32 ${windows_dir}/sqlite-win32)
set_tests_properties(windows_sqlite_shell_build PROPERTIES
  FIXTURES_SETUP windows_sqlite_shell TIMEOUT 900)

orvane_wine32_prefix(windows_wine32 ${wine_prefix})

# The SQL case table once, through the same runner as the Linux shell.
add_test(NAME windows_sqlite_sql_cases
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/run_sql_cases.py
          "--shell=${wine32} run ${wine_prefix} ${windows_sqlite_shell}"
          --lib Z:${win32_dll} --entry= --cases ${CMAKE_CURRENT_LIST_DIR}/sql_cases.txt)

set(windows_shell_test
  ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/windows_shell_test.py
  --wine32 ${wine32} --prefix ${wine_prefix} --windows-shell ${windows_sqlite_shell}
  --dll ${win32_dll} --linux-shell ${SQLITE3_SHELL} --linux-lib $<TARGET_FILE:orvane_sqlite_ext>)
add_test(NAME windows_sqlite_entry_rules
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/entry_rules -k EntryRuleTest)
add_test(NAME windows_sqlite_trees
  COMMAND ${windows_shell_test} --workdir ${windows_dir}/trees -k GeneratedTreeTest)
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
set_tests_properties(${windows_runs} windows_sqlite_shell_build windows_wine32_restart
  PROPERTIES LABELS windows)
