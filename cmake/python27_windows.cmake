# Python 2.7 for the Windows extension module, 32-bit or 64-bit, with no
# Windows Python at hand:
# - headers: the build machine's Python 2.7 headers (found through
#   PYTHON2_EXECUTABLE) copied into the build tree, with python27/pyconfig.h,
#   which describes the target, in place of theirs, which describes Linux.
#   Python.h includes "pyconfig.h" from its own directory, so the two must
#   sit together.
# - import library: libpython27.a for python27.dll, made by dlltool from
#   python27/python27.def, the runtime entry points the module uses. The
#   64-bit runtime exports the module init entry as Py_InitModule4_64 (the
#   name modsupport.h gives it where size_t is wider than int), so a 64-bit
#   build lists that name in its place.
# Both are made at configure time and remade when the inputs change. Gives
# the imported target Python27::Python, and sets PYTHON2_INCLUDE_DIR and
# PYTHON2_LIBRARY to the same header directory and import library.
# winproxy/CMakeLists.txt includes it in Windows builds.
if(NOT WIN32 OR NOT (CMAKE_SIZEOF_VOID_P EQUAL 4 OR CMAKE_SIZEOF_VOID_P EQUAL 8))
  message(FATAL_ERROR "python27_windows.cmake serves the 32-bit and 64-bit Windows cross-builds only")
endif()
if(NOT PYTHON2_EXECUTABLE)
  message(FATAL_ERROR "PYTHON2_EXECUTABLE must name the Python 2.7 whose headers to use")
endif()
if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "CMAKE_DLLTOOL is not set; use a toolchain file of cmake/")
endif()

set(python27_config_dir ${CMAKE_CURRENT_LIST_DIR}/python27)
set(python27_def_source ${python27_config_dir}/python27.def)
set(python27_build_dir ${CMAKE_BINARY_DIR}/python27)
# The list for this width, rewritten only when it changes (dlltool runs on a newer list).
set(python27_def ${python27_build_dir}/python27.def)
file(READ ${python27_def_source} python27_def_text)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  string(REGEX REPLACE "\n    Py_InitModule4\n" "\n    Py_InitModule4_64\n" python27_def_text
    "${python27_def_text}")
  if(NOT python27_def_text MATCHES "\n    Py_InitModule4_64\n")
    message(FATAL_ERROR "${python27_def_source} lists no Py_InitModule4 to rename")
  endif()
endif()
file(CONFIGURE OUTPUT ${python27_def} CONTENT "${python27_def_text}" @ONLY)

execute_process(
  COMMAND ${PYTHON2_EXECUTABLE} -c
    "import sys, sysconfig; assert sys.version_info[:2] == (2, 7); sys.stdout.write(sysconfig.get_path('include'))"
  OUTPUT_VARIABLE python27_source_include
  RESULT_VARIABLE python27_result)
if(NOT python27_result EQUAL 0 OR NOT EXISTS ${python27_source_include}/Python.h)
  message(FATAL_ERROR "${PYTHON2_EXECUTABLE} is not a Python 2.7 with headers")
endif()

file(GLOB python27_headers ${python27_source_include}/*.h)
list(FILTER python27_headers EXCLUDE REGEX "/pyconfig\\.h$")
# Copied files keep their times and an unchanged pyconfig.h is not rewritten,
# so a re-configure does not make the module's objects out of date.
file(COPY ${python27_headers} DESTINATION ${python27_build_dir}/include)
configure_file(${python27_config_dir}/pyconfig.h ${python27_build_dir}/include/pyconfig.h COPYONLY)

# dlltool stamps the archive with the time, so it runs only when the list is
# newer than the library: an unchanged list leaves the module linked.
set(python27_implib ${python27_build_dir}/libpython27.a)
# Its assembler leaves empty temporary files behind: they stay in the build tree.
if(NOT EXISTS ${python27_implib} OR ${python27_def} IS_NEWER_THAN ${python27_implib})
  file(MAKE_DIRECTORY ${python27_build_dir}/tmp)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${python27_build_dir}/tmp
            ${CMAKE_DLLTOOL} --input-def ${python27_def} --dllname python27.dll
            --output-lib ${python27_implib}
    RESULT_VARIABLE python27_result)
  if(NOT python27_result EQUAL 0)
    file(REMOVE ${python27_implib})
    message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make libpython27.a from ${python27_def}")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${python27_def_source} ${python27_headers})

# Imported include directories are system directories: the runtime's headers
# do not pass this project's warning flags.
set(PYTHON2_INCLUDE_DIR ${python27_build_dir}/include)
set(PYTHON2_LIBRARY ${python27_implib})
add_library(Python27::Python SHARED IMPORTED)
set_target_properties(Python27::Python PROPERTIES
  IMPORTED_IMPLIB ${PYTHON2_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${PYTHON2_INCLUDE_DIR})
