# Test programs: the suites of kv_test, linked into fewer, larger executables.
#
# Every kv_test NAME is an object library of its own (compiled with its own
# definitions and options, so that target_compile_definitions(NAME ...) and
# the like keep working on it). Once the whole tree is read, the suites of
# one folder below the top (base/libfile, engine/data and everything under
# it) that link the same libraries share one program: GROUP_suites_test
# (engine_data_suites_test) for the first, GROUP_suites_NAME for a further
# one, named after its first suite (every program's name ends in _test, as
# a suite's own did). Suites share a program only when
#   - they link the same libraries, modules and shared libraries alike: a
#     module's registrations at load and the weak references it satisfies
#     change what every test of the program sees, and tests rely on what
#     their program lacks;
#   - they install the same global test environments (AddGlobalTestEnvironment
#     or a setenv at load, in their sources or the headers these include);
#   - both export their symbols or neither does (ENABLE_EXPORTS);
#   - no test suite name (the first argument of TEST, TEST_F, TEST_P, ...)
#     occurs in both.
# A source file that two suites of one program list (a testing helper) is
# compiled once, in the first. A SERIAL suite keeps a program of its own.
# ctest still names every test by its suite and test; a program runs in its
# group's build folder. BUILD/test-programs.txt lists the programs and their
# suites.

# The test framework and the standard headers most tests include, compiled
# once into a header that every suite's sources start from (clang only: the
# header is taken with other definitions and sanitizer checks than its own;
# every suite is compiled with -pthread, as some suites' libraries ask, since
# the header must agree on it). A source may rely on nothing the header
# brings: each still includes what it uses.
set(KV_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cstdint> <cstdio> <cstring> <filesystem> <fstream> <functional>
                        <map> <memory> <sstream> <string> <vector>)
function(kv_test_precompiled_header member)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  if(NOT TARGET kv_test_pch)
    set(source ${PROJECT_BINARY_DIR}/kv_test_pch.cpp)
    if(NOT EXISTS ${source})
      file(WRITE ${source} "// The tests' precompiled header is made beside this empty file.\n")
    endif()
    add_library(kv_test_pch OBJECT ${source})
    target_link_libraries(kv_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(kv_test_pch PRIVATE ${KV_TEST_PCH_HEADERS})
    # Without its time stamp, so that the compiler cache can take its users.
    target_compile_options(kv_test_pch PRIVATE -pthread -Xclang -fno-pch-timestamp)
  endif()
  target_compile_options(${member} PRIVATE -pthread)
  target_precompile_headers(${member} REUSE_FROM kv_test_pch)
endfunction()

# Every test program runs with a configuration folder of its own, a scratch
# folder that XDG_CONFIG_HOME names from the program's load to its exit
# (platform/file/testing/scratch_config.cpp), so that no test writes the
# user's registry, profile or browser settings.
function(kv_test_config_home program)
  if(NOT TARGET kv_test_config_home)
    add_library(kv_test_config_home OBJECT ${PROJECT_SOURCE_DIR}/platform/file/testing/scratch_config.cpp)
    target_include_directories(kv_test_config_home PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
  target_link_libraries(${program} PRIVATE kv_test_config_home)
endfunction()

# Global test environments that do not keep suites apart: TempSettings only
# gives the program a registry and a profile of its own, in a scratch folder.
set(KV_TEST_SHARED_ENVIRONMENTS "TempSettings")

# The suite names and the global test environments of MEMBER's sources (and
# of the project headers they include), and the sources as absolute paths.
function(kv_test_contents member suites_out envs_out sources_out)
  get_target_property(dir ${member} SOURCE_DIR)
  get_target_property(sources ${member} SOURCES)
  set(files "")
  foreach(s ${sources})
    if(s MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path "${s}" ABSOLUTE BASE_DIR "${dir}")
    list(APPEND files "${path}")
  endforeach()
  set(${sources_out} "${files}" PARENT_SCOPE)
  set(suites "")
  set(envs "")
  set(todo ${files})
  set(seen "")
  set(macro "(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
  while(todo)
    list(POP_FRONT todo file)
    if(file IN_LIST seen OR NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      continue()
    endif()
    list(APPEND seen "${file}")
    file(STRINGS "${file}" lines REGEX "TEST|AddGlobalTestEnvironment|setenv|^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
        if(file IN_LIST files AND EXISTS "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
          list(APPEND todo "${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_1}")
        endif()
        continue()
      endif()
      set(env "")
      if(line MATCHES "AddGlobalTestEnvironment[ \t]*\\((.*)$")
        set(env "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^[^ \t(][^(]*=[ \t(]*((setenv|putenv)[ \t]*\\(.*)$")
        set(env "${CMAKE_MATCH_1}")  # a variable at namespace scope set while the program loads
      endif()
      string(REGEX REPLACE "[ \t;]" "" env "${env}")
      if(env AND NOT env MATCHES "^new(${KV_TEST_SHARED_ENVIRONMENTS})[(),]")
        list(APPEND envs "${env}")
      endif()
      string(REGEX MATCHALL "(^|[^A-Za-z0-9_])${macro}" uses "${line}")
      foreach(use ${uses})
        string(REGEX REPLACE ".*${macro}$" "\\2" suite "${use}")
        list(APPEND suites ${suite})
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES suites)
  list(REMOVE_DUPLICATES envs)
  list(SORT envs)
  set(${suites_out} "${suites}" PARENT_SCOPE)
  set(${envs_out} "${envs}" PARENT_SCOPE)
endfunction()

# Sets OUT to 1 when the lists named A and B have an element in common.
function(kv_test_overlap a b out)
  set(hit 0)
  foreach(x ${${a}})
    if(x IN_LIST ${b})
      set(hit 1)
      break()
    endif()
  endforeach()
  set(${out} ${hit} PARENT_SCOPE)
endfunction()

# Run once the whole tree is read: forms the programs and their tests.
function(kv_link_tests)
  get_property(members GLOBAL PROPERTY KV_TESTS)
  set(programs "")
  set(listing "")
  foreach(m ${members})
    get_target_property(group ${m} KV_TEST_GROUP)
    string(REPLACE "/" "_" base "${group}")
    get_target_property(libs ${m} LINK_LIBRARIES)
    set(m_libs ${libs})
    list(REMOVE_DUPLICATES m_libs)
    list(SORT m_libs)
    kv_test_contents(${m} m_suites m_envs m_sources)
    get_target_property(m_exports ${m} ENABLE_EXPORTS)
    if(NOT m_exports)
      set(m_exports OFF)
    endif()
    set(key "${m_libs}|${m_envs}|${m_exports}")
    set(chosen "")
    foreach(p ${programs_${base}})
      if(NOT key STREQUAL "${${p}_key}")
        continue()
      endif()
      kv_test_overlap(m_suites ${p}_suites clash)
      if(NOT clash)
        set(chosen ${p})
        break()
      endif()
    endforeach()
    if(NOT chosen)
      if(programs_${base})
        set(chosen ${base}_suites_${m})
      else()
        set(chosen ${base}_suites_test)
      endif()
      list(APPEND programs_${base} ${chosen})
      list(APPEND programs ${chosen})
      set(${chosen}_group ${group})
      set(${chosen}_key "${key}")
      set(${chosen}_exports ${m_exports})
      set(${chosen}_members "")
      set(${chosen}_suites "")
      set(${chosen}_sources "")
      set(${chosen}_libs "")
      set(${chosen}_again "")
      set(${chosen}_needs "")
    endif()
    # A helper source that an earlier suite of the program compiles already.
    set(kept "")
    set(dropped 0)
    get_target_property(dir ${m} SOURCE_DIR)
    get_target_property(sources ${m} SOURCES)
    foreach(s ${sources})
      get_filename_component(path "${s}" ABSOLUTE BASE_DIR "${dir}")
      if(path IN_LIST ${chosen}_sources)
        set(dropped 1)
      else()
        list(APPEND kept "${s}")
      endif()
    endforeach()
    if(dropped)
      set_property(TARGET ${m} PROPERTY SOURCES "${kept}")
    endif()
    # The program links the suite's libraries itself, so that the objects of
    # its modules are in it; imported targets and plain library names, seen
    # only in the suite's folder, come through the suite.
    foreach(item ${libs})
      if(NOT item MATCHES "^\\$<" AND TARGET ${item})
        get_target_property(imported ${item} IMPORTED)
        if(NOT imported)
          list(APPEND ${chosen}_libs ${item})
        endif()
      endif()
    endforeach()
    # Further runs of the suite's tests (kv_test_again), one per suffix and
    # environment in the program: the suite's own filter, or every test of
    # its suites (plain, parameterised, typed).
    get_target_property(count ${m} KV_AGAIN_COUNT)
    if(count)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        get_target_property(suffix ${m} KV_AGAIN_${i}_SUFFIX)
        get_target_property(filter ${m} KV_AGAIN_${i}_FILTER)
        get_target_property(env ${m} KV_AGAIN_${i}_ENV)
        if(NOT filter)
          set(patterns "")
          foreach(suite ${m_suites})
            list(APPEND patterns "${suite}.*" "*/${suite}.*" "${suite}/*" "*/${suite}/*")
          endforeach()
          list(JOIN patterns ":" filter)
        endif()
        string(MD5 again "${suffix}|${env}")
        if(NOT again IN_LIST ${chosen}_again)
          list(APPEND ${chosen}_again ${again})
          set(${chosen}_again_${again}_suffix "${suffix}")
          set(${chosen}_again_${again}_env "${env}")
          set(${chosen}_again_${again}_filter "${filter}")
        else()
          string(APPEND ${chosen}_again_${again}_filter ":${filter}")
        endif()
      endforeach()
    endif()
    # Targets the suite needs built beside it (add_dependencies on the
    # suite, such as a library its tests load), which the program does not
    # get through the suite's objects.
    get_target_property(needs ${m} MANUALLY_ADDED_DEPENDENCIES)
    if(needs)
      list(APPEND ${chosen}_needs ${needs})
    endif()
    list(APPEND ${chosen}_members ${m})
    list(APPEND ${chosen}_suites ${m_suites})
    list(APPEND ${chosen}_sources ${m_sources})
  endforeach()

  foreach(p ${programs})
    list(REMOVE_DUPLICATES ${p}_libs)
    add_executable(${p})
    target_link_libraries(${p} PRIVATE ${${p}_members} ${${p}_libs} GTest::gmock GTest::gtest_main)
    kv_test_config_home(${p})
    if(${p}_exports)
      set_target_properties(${p} PROPERTIES ENABLE_EXPORTS ON)
    endif()
    if(${p}_needs)
      list(REMOVE_DUPLICATES ${p}_needs)
      add_dependencies(${p} ${${p}_needs})
    endif()
    set(workdir ${PROJECT_BINARY_DIR}/${${p}_group})
    file(MAKE_DIRECTORY ${workdir})
    gtest_discover_tests(${p} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${workdir}
                         PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures")
    foreach(again ${${p}_again})
      gtest_discover_tests(${p} TEST_SUFFIX "${${p}_again_${again}_suffix}" TEST_FILTER "${${p}_again_${again}_filter}"
                           DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 WORKING_DIRECTORY ${workdir}
                           PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
                                      ENVIRONMENT_MODIFICATION "${${p}_again_${again}_env}")
    endforeach()
    list(JOIN ${p}_members " " names)
    string(APPEND listing "${p}: ${names}\n")
  endforeach()
  get_property(own GLOBAL PROPERTY KV_OWN_TEST_PROGRAMS)
  foreach(p ${own})
    string(APPEND listing "${p}: ${p}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/test-programs.txt "${listing}")
endfunction()
