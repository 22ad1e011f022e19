# Stands for valgrind in the memcheck tests when it is not installed.
message(FATAL_ERROR "valgrind was not found when the build was configured; the memcheck tests "
  "of make check-long need it (scripts/setup.sh installs it, then configure again)")
