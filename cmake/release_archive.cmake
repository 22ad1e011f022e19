# Packs the installed 32-bit Windows files into the release archive, with a
# SHA256SUMS file listing each file's digest as sha256sum writes it (so
# `sha256sum -c SHA256SUMS` checks an unpacked archive):
#   cmake -DINSTALL_DIR=DIR -DARCHIVE=FILE.zip -P cmake/release_archive.cmake
# The archive's contents are staged beside it, in FILE.zip.d/.
foreach(variable INSTALL_DIR ARCHIVE)
  if(NOT ${variable})
    message(FATAL_ERROR "release_archive: pass -D${variable}=...")
  endif()
endforeach()
file(GLOB files RELATIVE ${INSTALL_DIR} ${INSTALL_DIR}/*.dll ${INSTALL_DIR}/*.pyd)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "release_archive: no Windows files in ${INSTALL_DIR}")
endif()
set(stage ${ARCHIVE}.d)
file(REMOVE_RECURSE ${stage})
set(sums "")
foreach(file IN LISTS files)
  file(COPY ${INSTALL_DIR}/${file} DESTINATION ${stage})
  file(SHA256 ${stage}/${file} digest)
  string(APPEND sums "${digest}  ${file}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ARCHIVE} --format=zip -- ${files} SHA256SUMS
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "release_archive: could not write ${ARCHIVE}")
endif()
string(REPLACE ";" " " listed "${files}")
message(STATUS "release_archive: ${ARCHIVE}: ${listed} SHA256SUMS")
