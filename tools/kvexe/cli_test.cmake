# End-to-end: kvbuild assembles an application, kvexe writes its executable,
# and the executable starts and runs the application's Open event (its
# trace file says so); bad input is refused with a message.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/app.kvdecl
     "group app application\nclass app from application\nevent open (string commandline)\ncode SM_RETURN\n")

function(run expect_rc)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(0 ${KVBUILD} build ${WORK}/app.kvd ${WORK}/app.kvdecl)
run(0 ${KVEXE} ${WORK}/app.exe ${WORK}/app.kvd app)
if(NOT EXISTS ${WORK}/app.exe)
  message(FATAL_ERROR "no executable written")
endif()
run(0 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ${WORK}/app.exe /DEBUG=33)
file(READ ${WORK}/app.dbg trace HEX)
# The trace file is UTF-16: "event open" as its code units.
if(NOT trace MATCHES "6500760065006e00740020006f00700065006e00")
  message(FATAL_ERROR "the Open event did not run")
endif()
run(1 ${KVEXE} ${WORK}/other.exe ${WORK}/app.kvd nosuch)
if(NOT err MATCHES "not written")
  message(FATAL_ERROR "an unknown application: ${err}")
endif()
run(1 ${KVEXE} ${WORK}/other.exe ${WORK}/missing.kvd app)
run(2 ${KVEXE} ${WORK}/other.exe)
