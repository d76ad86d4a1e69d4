# End-to-end: kvbuild assembles an application, kvexe writes its executable,
# and the executable starts and runs the application's Open event (its
# trace file says so) and exits with its Close code; bad input is refused
# with a message.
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
# The application's Close event sets longparm of the global Message object,
# which the builder declares and the application's create routine makes:
# the process exits with it.
file(WRITE ${WORK}/closing.kvdecl
     "group closing application\nclass closing from application\nevent open (string commandline)\ncode SM_RETURN\n"
     "event close ()\n"
     "code SM_PUSH_LOCAL_GLOBREF global:message\n"
     "code SM_PUSH_CONST_REF gfield:\"message.longparm\"\n"
     "code SM_DOT_LV 1\n"
     "code SM_PUSH_CONST_LONG 3L\n"
     "code SM_ASSIGN_LONG 2\n"
     "code SM_RETURN\n")
run(0 ${KVBUILD} build ${WORK}/closing.kvd ${WORK}/closing.kvdecl)
run(0 ${KVEXE} ${WORK}/closing.exe ${WORK}/closing.kvd closing)
run(3 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ${WORK}/closing.exe)
# A window with a control nested in it: the application's Open event opens
# the window, hides its control (Hide answers 1 only for a control whose
# window the window layer made from the window's control array), adds 6 and
# closes the window; the Close event hands the sum on as the exit code.
file(WRITE ${WORK}/winapp.kvdecl
     "group winapp application\n"
     "shared hidden integer\n"
     "class winapp from application\n"
     "event open (string commandline)\n"
     "local w w_order\n"
     "code SM_PUSH_LOCAL_VAR_RP local:w\n"
     "code SM_PUSH_FUNC_CLASS 187 class:systemfunctions\n"
     "code SM_CLASS_CALL 187 1 0\n"
     "code SM_POP_N_TIMES 1\n"
     "code SM_POP\n"
     "code SM_PUSH_SHARED_VAR_LV shared:hidden\n"
     "code SM_PUSH_LOCAL_VAR local:w\n"
     "code SM_PUSH_CONST_REF gfield:\"w_order.cb_save\"\n"
     "code SM_DOT 0\n"
     "code SM_DOTFUNCCALL gcall:\"cb_save.hide\" 0 0\n"
     "code SM_POP_N_TIMES 1\n"
     "code SM_ASSIGN_INT 0\n"
     "code SM_PUSH_SHARED_VAR_LV shared:hidden\n"
     "code SM_PUSH_CONST_INT 6\n"
     "code SM_ADDASSIGN_INT 0 0\n"
     "code SM_PUSH_LOCAL_VAR local:w\n"
     "code SM_PUSH_FUNC_CLASS 23 class:systemfunctions\n"
     "code SM_CLASS_CALL 23 1 0\n"
     "code SM_POP_N_TIMES 1\n"
     "code SM_POP\n"
     "code SM_RETURN\n"
     "event close ()\n"
     "code SM_PUSH_LOCAL_GLOBREF global:message\n"
     "code SM_PUSH_CONST_REF gfield:\"message.longparm\"\n"
     "code SM_DOT_LV 1\n"
     "code SM_PUSH_SHARED_VAR shared:hidden\n"
     "code SM_ASSIGN_LONG 2\n"
     "code SM_RETURN\n"
     "class w_order from window\n"
     "class cb_save from commandbutton within w_order\n")
run(0 ${KVBUILD} build ${WORK}/winapp.kvd ${WORK}/winapp.kvdecl)
run(0 ${KVEXE} ${WORK}/winapp.exe ${WORK}/winapp.kvd winapp)
run(7 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ${WORK}/winapp.exe)
run(1 ${KVEXE} ${WORK}/other.exe ${WORK}/app.kvd nosuch)
if(NOT err MATCHES "not written")
  message(FATAL_ERROR "an unknown application: ${err}")
endif()
run(1 ${KVEXE} ${WORK}/other.exe ${WORK}/missing.kvd app)
run(2 ${KVEXE} ${WORK}/other.exe)
# Relative paths, as kvbuild takes them, and a target that exists already:
# it is replaced by an executable that runs (closing's exit code 3 where the
# file held app's).
function(run_in_work expect_rc)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "${ARGN} in ${WORK}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
endfunction()
file(REMOVE ${WORK}/relative.exe)
run_in_work(0 ${KVEXE} relative.exe closing.kvd closing)
run_in_work(3 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ./relative.exe)
run_in_work(0 ${KVEXE} ./app.exe ./closing.kvd closing)
run_in_work(3 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ./app.exe)
if(EXISTS ${WORK}/app.kvexe-new.exe)
  message(FATAL_ERROR "the replacing executable was left beside the target")
endif()
# A failed build leaves the existing target as it was; a folder in the way is refused.
run_in_work(1 ${KVEXE} app.exe app.kvd nosuch)
run_in_work(3 ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${VMDIR} ./app.exe)
file(MAKE_DIRECTORY ${WORK}/folder.exe)
execute_process(COMMAND ${KVEXE} folder.exe app.kvd app WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "folder.exe exists and is not a file")
  message(FATAL_ERROR "a folder as the target: exit ${rc}\n${err}")
endif()
