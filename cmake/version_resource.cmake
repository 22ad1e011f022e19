# orvane_version_resource(TARGET DESCRIPTION): compiles a Windows version
# resource into TARGET, made from cmake/version.rc.in with the project's
# version and the target's file name, so installers and the file's properties
# say what the file is and which release it belongs to.
function(orvane_version_resource target description)
  get_target_property(rc_internal_name ${target} OUTPUT_NAME)
  if(NOT rc_internal_name)
    set(rc_internal_name ${target})
  endif()
  get_target_property(prefix ${target} PREFIX)
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix ${CMAKE_SHARED_MODULE_SUFFIX})
  endif()
  if(NOT prefix)
    set(prefix "")
  endif()
  set(rc_file_name ${prefix}${rc_internal_name}${suffix})
  set(rc_description ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
