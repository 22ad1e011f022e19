# orvane_pip_fixture(NAME PYTHON DIR REQUIREMENTS [PIP_OPTIONS...]): the test
# NAME_install (label long), fixture NAME, which has PYTHON's pip install what
# the REQUIREMENTS text (requirement lines pinned by hash) names into DIR,
# afresh, once: the text goes into DIR.txt, on which the stamp of a custom
# target depends, so a later run finds the install done.
include_guard(GLOBAL)
function(orvane_pip_fixture name python dir requirements)
  file(WRITE ${dir}.txt.new "${requirements}")
  configure_file(${dir}.txt.new ${dir}.txt COPYONLY)
  add_custom_command(OUTPUT ${dir}/.installed
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${dir}
    COMMAND ${python} -m pip install --quiet --disable-pip-version-check
            --no-warn-script-location --no-cache-dir --require-hashes ${ARGN}
            --target ${dir} -r ${dir}.txt
    COMMAND ${CMAKE_COMMAND} -E touch ${dir}/.installed
    DEPENDS ${dir}.txt
    COMMENT "Installing ${dir}.txt into ${dir}")
  add_custom_target(${name} DEPENDS ${dir}/.installed)
  add_test(NAME ${name}_install COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  set_tests_properties(${name}_install PROPERTIES LABELS long TIMEOUT 600 FIXTURES_SETUP ${name})
endfunction()
