# Shared build helpers.
#
#   kv_module(NAME DELIVERABLE <lib> SOURCES ... [LIBS ...])
#       An object library that becomes part of a deliverable. Tests link the
#       modules they exercise directly, so every object (resource tables
#       included) is in the test executable.
#   kv_deliverable(NAME [SOURCES ...] [LIBS ...])
#       The shared library libNAME.so made of every module registered for it.
#       A kvpane module is also compiled as NAME_x for kvpanex (below).
#   kv_test(NAME SOURCES ... [LIBS ...])
#       A GoogleTest executable run by CTest.
#   kv_test_plain_loop(NAME [FILTER gtest-filter])
#       The tests of a kv_test executable that run byte code (those the filter
#       names, or all), run once more with the plain run loop
#       (KV_PLAIN_RUN_LOOP=1), named "... (plain loop)".
#   kv_add_subdirectories()
#       Adds every direct subfolder that has a CMakeLists.txt, in name order.
#   KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER, KV_MARIA_ODBC_DRIVER
#       The SQLite, PostgreSQL and MariaDB ODBC driver files that the
#       end-to-end tests and benchmarks register with the driver manager
#       (NOTFOUND when absent).

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

set(kv_odbc_driver_dirs /usr/lib/x86_64-linux-gnu/odbc /usr/lib64/odbc /usr/lib/odbc)
find_file(KV_SQLITE_ODBC_DRIVER NAMES libsqlite3odbc.so PATHS ${kv_odbc_driver_dirs} NO_DEFAULT_PATH)
find_file(KV_PG_ODBC_DRIVER NAMES psqlodbcw.so PATHS ${kv_odbc_driver_dirs} NO_DEFAULT_PATH)
find_file(KV_MARIA_ODBC_DRIVER NAMES libmaodbc.so PATHS ${kv_odbc_driver_dirs} NO_DEFAULT_PATH)

find_program(KV_CCACHE ccache)
if(KV_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KV_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_CCACHE})
endif()
# mold is used only from version 2 on: 1.x lays out the read-only-after-relocation
# segment of large sanitizer executables so that the loader cannot protect it.
find_program(KV_MOLD mold)
if(KV_MOLD)
  execute_process(COMMAND ${KV_MOLD} --version OUTPUT_VARIABLE mold_version ERROR_QUIET)
  if(mold_version MATCHES "mold ([0-9]+)\\." AND CMAKE_MATCH_1 GREATER_EQUAL 2)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

add_compile_options(-Wall -Wextra)
if(KV_SANITIZE)
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Test executables carry the debug information of every module they link:
  # compressed, a test tree takes about a third less disk.
  add_link_options(-Wl,--compress-debug-sections=zlib)
endif()
# The thread-sanitizer build of the threaded suites (clang). As in the fuzz
# build, the sanitizer's runtime lives in the executables.
if(KV_TSAN)
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=thread)
  add_compile_definitions(KV_TSAN=1)
  add_link_options(-fsanitize=thread)
endif()
# The fuzz build: every module carries the sanitizers and libFuzzer's coverage
# hooks. The sanitizer and fuzzer runtimes live in the executables, so the
# shared libraries are linked without the no-undefined check in this build.
if(KV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KV_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(kv_module name)
  cmake_parse_arguments(M "" "DELIVERABLE" "SOURCES;LIBS" ${ARGN})
  add_library(${name} OBJECT ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(M_LIBS)
    target_link_libraries(${name} PUBLIC ${M_LIBS})
  endif()
  if(M_DELIVERABLE)
    set_property(GLOBAL APPEND PROPERTY KV_MODULES_${M_DELIVERABLE} ${name})
    string(TOUPPER ${M_DELIVERABLE} up)
    target_compile_definitions(${name} PRIVATE ${up}_BUILDING=1)
  endif()
  # The engine is built twice: every kvpane module is compiled again from the
  # same sources as NAME_x for kvpanex, the build without the virtual machine.
  # It links as its twin does, with each engine module replaced by its _x twin
  # (decided when the build is generated, once every module exists).
  if(M_DELIVERABLE STREQUAL "kvpane")
    add_library(${name}_x OBJECT ${M_SOURCES})
    target_include_directories(${name}_x PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${name}_x PRIVATE KV_SECOND_BUILD=1 KVPANEX_BUILDING=1)
    foreach(lib ${M_LIBS})
      if(lib MATCHES "::")
        target_link_libraries(${name}_x PUBLIC ${lib})
      else()
        target_link_libraries(${name}_x PUBLIC "$<IF:$<TARGET_EXISTS:${lib}_x>,${lib}_x,${lib}>")
      endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY KV_MODULES_kvpanex ${name}_x)
  endif()
endfunction()

function(kv_deliverable name)
  cmake_parse_arguments(D "" "" "SOURCES;LIBS" ${ARGN})
  get_property(mods GLOBAL PROPERTY KV_MODULES_${name})
  add_library(${name} SHARED ${D_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  string(TOUPPER ${name} up)
  target_compile_definitions(${name} PRIVATE ${up}_BUILDING=1)
  if(mods)
    target_link_libraries(${name} PRIVATE ${mods})
  endif()
  if(D_LIBS)
    target_link_libraries(${name} PUBLIC ${D_LIBS})
  endif()
  if(NOT KV_FUZZ AND NOT KV_TSAN)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

function(kv_test name)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  # SERIAL: the program's tests share files beside it (its ini file, its
  # manifest), so ctest runs them one at a time.
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  set(lock)
  if(T_SERIAL)
    set(lock RESOURCE_LOCK ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures" ${lock})
endfunction()

# An application of the system from its script source: kvbuild assembles
# NAME.kvdecl of the calling folder into the compiled library bin/NAME.kvd,
# which kvexe writes into the executable bin/NAME.exe (the library manager
# writes executables by that name) with NAME as its application object.
# TARGET (built with ALL) makes both; LOADS names what the executable loads
# when it runs besides the ODBC interface, or what its run needs.
function(kv_script_application target name)
  cmake_parse_arguments(A "" "" "LOADS" ${ARGN})
  set(library ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.kvd)
  set(exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.exe)
  add_custom_command(
    OUTPUT ${library} ${exe}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${library} ${exe}
    COMMAND $<TARGET_FILE:kvbuild> build ${library} ${CMAKE_CURRENT_SOURCE_DIR}/${name}.kvdecl
    COMMAND $<TARGET_FILE:kvexe> ${exe} ${library} ${name}
    DEPENDS kvbuild kvexe kvvm ${CMAKE_CURRENT_SOURCE_DIR}/${name}.kvdecl
    COMMENT "The ${name} application's executable"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${exe})
  add_dependencies(${target} kvodb120 ${A_LOADS})
  # kvexe loads the script compiler library.
  if(TARGET kvcmp120)
    add_dependencies(${target} kvcmp120)
  endif()
endfunction()

# One test per database of a check script: NAME_sqlite, NAME_postgres and
# NAME_mariadb run the Python script with the mode as its argument, the
# server ones requiring their server's fixture. ENV gives the environment
# ("<mode>" in it stands for the mode); the fixtures' state files are added.
function(kv_database_tests name script)
  cmake_parse_arguments(A "" "TIMEOUT" "ENV" ${ARGN})
  foreach(mode sqlite postgres mariadb)
    add_test(NAME ${name}_${mode} COMMAND ${Python3_EXECUTABLE} ${script} ${mode})
    string(REPLACE "<mode>" ${mode} env "${A_ENV}")
    list(APPEND env "KV_PG_STATE=${CMAKE_BINARY_DIR}/odbc/conn/pg_fixture.state"
         "KV_MARIA_STATE=${CMAKE_BINARY_DIR}/odbc/conn/mariadb_fixture.state")
    set_tests_properties(${name}_${mode} PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${env}")
  endforeach()
  set_tests_properties(${name}_postgres PROPERTIES FIXTURES_REQUIRED kvpg)
  set_tests_properties(${name}_mariadb PROPERTIES FIXTURES_REQUIRED kvmaria)
endfunction()

function(kv_test_plain_loop name)
  if(NOT KV_BUILD_TESTS OR NOT TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(P "" "FILTER" "" ${ARGN})
  set(filter)
  if(P_FILTER)
    set(filter TEST_FILTER ${P_FILTER})
  endif()
  gtest_discover_tests(${name} TEST_SUFFIX " (plain loop)" ${filter} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
                                  ENVIRONMENT_MODIFICATION "KV_PLAIN_RUN_LOOP=set:1")
endfunction()

function(kv_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
