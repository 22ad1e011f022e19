# Finds Python 2.7: the interpreter, and on Linux the headers for extension
# modules. A Python 2.7 that find_package does not see by itself is looked for
# first in pyenv's versions directory (pyenv keeps its versions out of PATH),
# then where scripts/setup.sh builds one on machines without it
# (ORVANE_PYTHON27_HOME, by default ~/.local/share/orvane/python-2.7.18).
# Sets PYTHON2_EXECUTABLE and, on Linux, PYTHON2_INCLUDE_DIR when found. The
# interpreter is also kept in the CMake cache as PYTHON2_EXECUTABLE, where
# scripts/python27.sh, run outside the build, reads it; the demo's and the
# benchmark's targets are handed it: one Python 2.7 for the build, the tests
# and the scripts.
if(NOT Python2_ROOT_DIR AND NOT Python2_EXECUTABLE)
  set(pyenv_root $ENV{PYENV_ROOT})
  if(NOT pyenv_root)
    set(pyenv_root $ENV{HOME}/.pyenv)
  endif()
  file(GLOB pyenv_pythons ${pyenv_root}/versions/2.7.*/bin/python2.7)
  if(pyenv_pythons)
    list(SORT pyenv_pythons COMPARE NATURAL ORDER DESCENDING)
    list(GET pyenv_pythons 0 pyenv_python)
    get_filename_component(Python2_ROOT_DIR ${pyenv_python} DIRECTORY)
    get_filename_component(Python2_ROOT_DIR ${Python2_ROOT_DIR} DIRECTORY)
  else()
    set(own_python27 $ENV{ORVANE_PYTHON27_HOME})
    if(NOT own_python27)
      set(data_home $ENV{XDG_DATA_HOME})
      if(NOT data_home)
        set(data_home $ENV{HOME}/.local/share)
      endif()
      set(own_python27 ${data_home}/orvane/python-2.7.18)
    endif()
    if(EXISTS ${own_python27}/.complete)
      set(Python2_ROOT_DIR ${own_python27})
    endif()
  endif()
endif()

if(WIN32)
  # Cross-building: only the build machine's interpreter, whose headers
  # cmake/python27_windows.cmake adapts to the target.
  find_package(Python2 2.7 COMPONENTS Interpreter)
  set(python27_found ${Python2_Interpreter_FOUND})
else()
  find_package(Python2 2.7 COMPONENTS Interpreter Development.Module)
  set(python27_found ${Python2_FOUND})
  set(PYTHON2_INCLUDE_DIR ${Python2_INCLUDE_DIRS})
endif()
if(python27_found)
  set(PYTHON2_EXECUTABLE ${Python2_EXECUTABLE} CACHE INTERNAL "The Python 2.7 interpreter found")
else()
  unset(PYTHON2_EXECUTABLE CACHE)
endif()
