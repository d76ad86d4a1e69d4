# omniORB, the independent ORB of the tests: its headers and libraries
# (OMNIORB_FOUND, PkgConfig::OMNIORB), catior and omniidl. Included by each
# folder whose tests use it.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(OMNIORB QUIET IMPORTED_TARGET omniORB4)
endif()
find_program(KV_CATIOR_PROGRAM catior)
find_program(KV_OMNIIDL_PROGRAM omniidl)

# A test program over omniORB (never part of a deliverable) from its
# SOURCES and the stubs and skeletons that omniidl makes of its IDL files
# (NAME.hh beside them, in the build folder).
function(kv_omniorb_program name)
  cmake_parse_arguments(P "" "" "SOURCES;IDL" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_idl)
  set(stubs "")
  foreach(idl ${P_IDL})
    get_filename_component(stem ${idl} NAME_WE)
    add_custom_command(OUTPUT ${dir}/${stem}.hh ${dir}/${stem}SK.cc
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${KV_OMNIIDL_PROGRAM} -bcxx -C${dir} ${idl}
      DEPENDS ${idl}
      COMMENT "omniidl: ${stem}"
      VERBATIM)
    list(APPEND stubs ${dir}/${stem}SK.cc)
  endforeach()
  # The generated code is omniidl's, with its warnings.
  set_source_files_properties(${stubs} PROPERTIES COMPILE_OPTIONS -Wno-everything)
  add_executable(${name} ${P_SOURCES} ${stubs})
  target_include_directories(${name} PRIVATE ${dir})
  target_link_libraries(${name} PRIVATE PkgConfig::OMNIORB)
  # omniORB is not built with the sanitizers: neither are its programs,
  # whose findings would be the library's.
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()
