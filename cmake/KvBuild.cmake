# Shared build helpers.
#
#   kv_module(NAME DELIVERABLE <lib> SOURCES ... [LIBS ...])
#       An object library that becomes part of a deliverable. Tests link the
#       modules they exercise directly, so every object (resource tables
#       included) is in the test executable.
#   kv_deliverable(NAME [SOURCES ...] [LIBS ...])
#       The shared library libNAME.so made of every module registered for it.
#       A kvpane module is also compiled as NAME_x for kvpanex (below).
#   kv_test(NAME SOURCES ... [LIBS ...] [SERIAL])
#       GoogleTest suites run by CTest, linked with the other suites of their
#       folder group that link the same libraries into one test program
#       (cmake/KvTestPrograms.cmake); a SERIAL suite, whose tests ctest runs
#       one at a time, into its own.
#   kv_no_undefined(TARGET)
#       A shared library whose every symbol must be resolved when it is linked
#       (not checked where the sanitizer runtimes live in the executables).
#   kv_test_again(NAME SUFFIX text [FILTER gtest-filter] [ENV VAR=VALUE ...])
#       The tests of a kv_test (those the filter names, or all of its
#       suites) run once more with the variables set, named "... SUFFIX".
#   kv_test_plain_loop(NAME [FILTER gtest-filter])
#       The tests of a kv_test that run byte code run once more with the plain
#       run loop (KV_PLAIN_RUN_LOOP=1), named "... (plain loop)".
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
  # The cache takes a compile that uses the tests' precompiled header only when
  # told that the header's macros and time stamps may be trusted.
  find_program(KV_ENV env)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KV_ENV} CCACHE_SLOPPINESS=pch_defines,time_macros ${KV_CCACHE})
endif()
# The linker: mold from version 2 on (1.x lays out the read-only-after-relocation
# segment of large sanitizer executables so that the loader cannot protect it),
# else lld, else the compiler's default. Every build links so, the test, fuzz,
# benchmark and release builds alike.
find_program(KV_MOLD mold)
if(KV_MOLD)
  execute_process(COMMAND ${KV_MOLD} --version OUTPUT_VARIABLE mold_version ERROR_QUIET)
  if(mold_version MATCHES "mold ([0-9]+)\\." AND CMAKE_MATCH_1 GREATER_EQUAL 2)
    set(KV_LINKER mold)
  endif()
endif()
if(NOT KV_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld KV_HAVE_LLD)
  if(KV_HAVE_LLD)
    set(KV_LINKER lld)
  endif()
endif()
if(KV_LINKER)
  add_link_options(-fuse-ld=${KV_LINKER})
endif()

add_compile_options(-Wall -Wextra)
# GCC's optimiser reports overlapping copies inside std::basic_string's own
# appends (char_traits::copy) that cannot happen; the check is left out for
# GCC so that a release build stays warning-free.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-restrict)
endif()
# clang's check of a call through a function pointer of another type than the
# function's is left out: an entry point looked up by name is declared by each
# side in its own types (void* for the other library's records), and the
# tables of built-ins and attribute exports call through one shared type.
# GCC's sanitizers have no such check.
set(kv_sanitize_flags -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(kv_sanitize_flags -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize=function
                        -fno-sanitize-recover=undefined)
endif()
if(KV_FUZZ)
  list(APPEND kv_sanitize_flags -fsanitize=fuzzer-no-link)
endif()
if(KV_SANITIZE OR KV_FUZZ)
  add_compile_options(${kv_sanitize_flags})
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
# hooks, and the fuzz targets are linked with libFuzzer. With the tests on it is
# the test build too: a test executable is linked with the sanitizers alone,
# whose runtime answers the hooks.
if(KV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "KV_FUZZ needs clang (CC=clang CXX=clang++)")
endif()
# clang's sanitizer runtimes (and libFuzzer's) live in the executables, not in
# a shared library of their own, so the shared libraries of such a build are
# linked without the no-undefined check; every other build keeps it.
if(KV_TSAN OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (KV_SANITIZE OR KV_FUZZ)))
  set(KV_UNDEFINED_ALLOWED ON)
endif()

# Every target defined in DIR and the folders below it (cmake/KvIncludeLayers.cmake
# reads them too).
function(kv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    kv_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} "${targets}" PARENT_SCOPE)
endfunction()

# In the sanitizer builds the code of the tests and benchmarks themselves
# (not the modules they link) is compiled unoptimised and without the
# fuzzer's coverage hooks: such code runs once per test, and at -O1 with the
# sanitizers it took half the build's compile time for no check that the
# plain build lacks. The libraries keep -O1, so the tests run the code as the
# fuzz targets do. Called once the tree is read: the suites of kv_test, their
# precompiled header, every executable whose name ends in _test and every
# benchmark.
function(kv_plain_test_code)
  if(NOT (KV_SANITIZE OR KV_FUZZ OR KV_TSAN))
    return()
  endif()
  set(options -O0)
  if(KV_FUZZ)
    list(APPEND options -fno-sanitize=fuzzer-no-link)
  endif()
  get_property(suites GLOBAL PROPERTY KV_TESTS)
  kv_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${suites} kv_test_pch ${targets})
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    if(t IN_LIST suites OR t STREQUAL "kv_test_pch"
       OR (type STREQUAL "EXECUTABLE" AND (t MATCHES "_test$" OR t MATCHES "^bench_")))
      target_compile_options(${t} PRIVATE ${options})
    endif()
  endforeach()
endfunction()

# Every executable whose name ends in _test, made so far (the programs of
# kv_test suites get theirs as they are formed), runs with a configuration
# folder of its own (kv_test_config_home). Called once the tree is read.
function(kv_test_programs_config_home)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  kv_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "_test$")
      kv_test_config_home(${t})
    endif()
  endforeach()
endfunction()

function(kv_no_undefined target)
  if(NOT KV_UNDEFINED_ALLOWED)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Whether a source compiles differently in kvpanex: it names KV_SECOND_BUILD
# or includes one of the two headers that test it. kv_check_build_variant_headers
# holds every other header of the libraries to not doing so, so that what a
# source includes cannot tell the builds apart unseen.
set(KV_BUILD_VARIANT_MARKS "KV_SECOND_BUILD|[\"/]buildvariant\\.h\"|[\"/]kvroiapp\\.h\"")
function(kv_build_variant_source source out)
  get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(${out} FALSE PARENT_SCOPE)
  if(EXISTS ${path})
    file(STRINGS ${path} marks REGEX "${KV_BUILD_VARIANT_MARKS}")
    if(marks)
      set(${out} TRUE PARENT_SCOPE)
    endif()
  else()
    set(${out} TRUE PARENT_SCOPE)  # made by the build: compiled in both
  endif()
endfunction()

function(kv_check_build_variant_headers)
  file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/base/*.h
       ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/vm/*.h ${PROJECT_SOURCE_DIR}/engine/*.h
       ${PROJECT_SOURCE_DIR}/odbc/*.h ${PROJECT_SOURCE_DIR}/richtext/*.h ${PROJECT_SOURCE_DIR}/payment/*.h)
  foreach(header ${headers})
    # A test's helpers (*_testing.h) are no part of a library.
    if(header STREQUAL "engine/buildvariant.h" OR header STREQUAL "vm/ole/kvroiapp.h" OR header MATCHES "_testing\\.h$")
      continue()
    endif()
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} marks REGEX "${KV_BUILD_VARIANT_MARKS}")
    if(marks)
      message(FATAL_ERROR "${header} tells the engine's two builds apart (${marks}): only a source file may, "
                          "so that the build sees which modules compile twice (cmake/KvBuild.cmake)")
    endif()
  endforeach()
endfunction()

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
  # (decided when the build is generated, once every module exists). A module
  # none of whose sources tells the two builds apart (kv_build_variant_source)
  # compiles once: its objects serve both libraries, and NAME_x names them.
  if(M_DELIVERABLE STREQUAL "kvpane")
    set(variant FALSE)
    foreach(source ${M_SOURCES})
      kv_build_variant_source(${source} differs)
      if(differs)
        set(variant TRUE)
        break()
      endif()
    endforeach()
    if(NOT variant)
      add_library(${name}_x ALIAS ${name})
      set_property(GLOBAL APPEND PROPERTY KV_MODULES_kvpanex ${name})
      return()
    endif()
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
  kv_no_undefined(${name})
endfunction()

function(kv_test name)
  if(NOT KV_BUILD_TESTS)
    return()
  endif()
  # SERIAL: the program's tests share files beside it (its ini file, its
  # manifest), so ctest runs them one at a time; it keeps a program of its
  # own, since its lock would hold every test beside it.
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  if(T_SERIAL)
    add_executable(${name} ${T_SOURCES})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
                         RESOURCE_LOCK ${name})
    set_property(GLOBAL APPEND PROPERTY KV_OWN_TEST_PROGRAMS ${name})
    return()
  endif()
  # Every other suite joins a program of its folder group (cmake/KvTestPrograms.cmake).
  add_library(${name} OBJECT ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest)
  kv_test_precompiled_header(${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${folder}")
  list(LENGTH parts depth)
  if(depth GREATER 2)
    list(SUBLIST parts 0 2 parts)
  endif()
  list(JOIN parts "/" group)
  set_target_properties(${name} PROPERTIES KV_TEST_GROUP "${group}")
  get_property(members GLOBAL PROPERTY KV_TESTS)
  if(NOT members)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL kv_link_tests)
  endif()
  set_property(GLOBAL APPEND PROPERTY KV_TESTS ${name})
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
  cmake_parse_arguments(P "" "FILTER" "" ${ARGN})
  kv_test_again(${name} SUFFIX " (plain loop)" FILTER "${P_FILTER}" ENV KV_PLAIN_RUN_LOOP=1)
endfunction()

function(kv_test_again name)
  if(NOT KV_BUILD_TESTS OR NOT TARGET ${name})
    return()
  endif()
  cmake_parse_arguments(A "" "SUFFIX;FILTER" "ENV" ${ARGN})
  set(modifications "")
  foreach(e ${A_ENV})
    string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1=set:\\2" e "${e}")
    list(APPEND modifications "${e}")
  endforeach()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # A SERIAL suite's own program: its second run shares its lock.
    set(filter)
    if(A_FILTER)
      set(filter TEST_FILTER ${A_FILTER})
    endif()
    gtest_discover_tests(${name} TEST_SUFFIX "${A_SUFFIX}" ${filter} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "KV_TEST_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures"
                                    ENVIRONMENT_MODIFICATION "${modifications}" RESOURCE_LOCK ${name})
    return()
  endif()
  # A suite of a shared program: the program's second run is limited to the
  # suite's tests when the programs are formed (kv_link_tests).
  get_target_property(count ${name} KV_AGAIN_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  set_target_properties(${name} PROPERTIES KV_AGAIN_${count}_SUFFIX "${A_SUFFIX}" KV_AGAIN_${count}_FILTER "${A_FILTER}"
                                           KV_AGAIN_${count}_ENV "${modifications}")
  math(EXPR count "${count} + 1")
  set_target_properties(${name} PROPERTIES KV_AGAIN_COUNT ${count})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/KvTestPrograms.cmake)

function(kv_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
