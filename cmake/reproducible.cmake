# Builds whose files ship (ORVANE_REPRODUCIBLE: the Windows cross-builds and
# the Linux release build, cmake/windows_builds.cmake and cmake/release.cmake)
# give the same bytes from the same sources, whatever folder they are built in
# and whenever: source and build paths are written relative (__FILE__, debug
# information before it is stripped), the files are stripped, Windows images
# carry no link time in their headers, and a Linux file's build id is a digest
# of its contents.
# The last prefix map that matches wins, so the build tree, which may lie
# inside the source tree, comes last.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
add_link_options(-s)
if(WIN32)
  add_link_options(-Wl,--no-insert-timestamp)
else()
  add_link_options(-Wl,--build-id=sha1)
endif()
