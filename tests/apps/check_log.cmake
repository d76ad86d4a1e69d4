# Runs the executable EXE headless in WORK with the log's path as its command
# line and compares the log, line by line, with EXPECTED; the exit status must
# be EXIT (0 unless given), and the standard error must hold STDERR when it is
# given (a message box that a headless run shows there). ENV, when given,
# is a list of NAME=VALUE settings for the run. With PREPARE, a command run
# first in WORK: both it and EXE then use a registry of their own under WORK
# (XDG_CONFIG_HOME).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(name ${EXE} NAME_WE)
set(log ${WORK}/${name}.log)
set(env LD_LIBRARY_PATH=${VMDIR})
if(DEFINED PREPARE)
  list(APPEND env XDG_CONFIG_HOME=${WORK}/config)
  separate_arguments(prepare UNIX_COMMAND "${PREPARE}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${prepare}
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PREPARE}: exit ${rc}\n${out}${err}")
  endif()
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env ${env} ${ENV} ${EXE} ${log}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT DEFINED EXIT)
  set(EXIT 0)
endif()
if(NOT rc EQUAL EXIT)
  message(FATAL_ERROR "${EXE}: exit ${rc}\n${out}${err}")
endif()
if(NOT EXISTS ${log})
  message(FATAL_ERROR "${name} wrote no log\n${out}${err}")
endif()
file(STRINGS ${log} got ENCODING UTF-8)
file(STRINGS ${EXPECTED} want ENCODING UTF-8)
if(NOT got STREQUAL want)
  string(REPLACE ";" "\n" got_text "${got}")
  string(REPLACE ";" "\n" want_text "${want}")
  message(FATAL_ERROR "${name}: the log differs\n--- got\n${got_text}\n--- expected\n${want_text}")
endif()
if(DEFINED STDERR)
  string(FIND "${err}" "${STDERR}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the standard error does not hold \"${STDERR}\"\n${out}${err}")
  endif()
endif()
