# The pure cores of path_core.h: the one source list for the extension's build
# (CMakeLists.txt beside this file) and the fuzz project (fuzz/CMakeLists.txt).
set(orvane_sqlite_core_sources
  ${CMAKE_CURRENT_LIST_DIR}/dirtraverse_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/server_path.cpp)
