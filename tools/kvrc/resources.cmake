# The resource compiler and kv_add_resources(TARGET SCRIPT [DEPENDS files...]):
# compiles a resource script into a source of TARGET that registers the
# resources with the module TARGET ends up in. Include this file where it
# is used; the first inclusion defines the kvrc program.
include_guard(GLOBAL)
set(KVRC_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
add_executable(kvrc ${KVRC_SOURCE_DIR}/kvrc.cpp)
set_target_properties(kvrc PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

function(kv_add_resources target script)
  cmake_parse_arguments(R "" "" "DEPENDS" ${ARGN})
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    return()  # an engine module's twin that shares its objects, resources included
  endif()
  get_filename_component(name ${script} NAME_WE)
  get_filename_component(path ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}_res.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND kvrc ${path} ${out}
    DEPENDS kvrc ${path} ${R_DEPENDS}
    COMMENT "Compiling resources ${script}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
