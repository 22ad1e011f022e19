# ORVANE_MEMCHECK: the command prefix that runs a test program under valgrind's
# memcheck, for the tests labelled `long` (make check-long). valgrind is needed
# there alone, so a machine without it still configures, builds and runs
# make test; each memcheck test then fails, saying what is missing.
find_program(VALGRIND valgrind)
if(VALGRIND)
  set(ORVANE_MEMCHECK ${VALGRIND} -q --error-exitcode=1 --leak-check=full)
else()
  set(ORVANE_MEMCHECK ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/valgrind_missing.cmake)
endif()
