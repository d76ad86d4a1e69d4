# End-to-end run of kvbuild: a library with the system type group, a group
# from a declaration file and ob.exe lists exactly those entries.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/app.kvdecl "group app application\nclass app from application\nevent open ()\ncode SM_RETURN\n")
file(WRITE ${WORK}/bad.asm "SM_PUSH_CONST_INT 1\nSM_RETURN\n")

function(run expect_rc)
  execute_process(COMMAND ${KVBUILD} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expect_rc)
    message(FATAL_ERROR "kvbuild ${ARGN}: exit ${rc}, expected ${expect_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(0 typedef ${WORK}/app.kvd)
run(0 build ${WORK}/app.kvd ${WORK}/app.kvdecl)
run(0 exe ${WORK}/app.kvd app.apl --group _typedef.grp --group app.apl)
run(0 list ${WORK}/app.kvd)
string(REPLACE "\n" ";" names "${out}")
list(REMOVE_ITEM names "")
list(SORT names)
if(NOT names STREQUAL "_typedef.grp;app.apl;ob.exe")
  message(FATAL_ERROR "entries: ${names}")
endif()
run(0 dump ${WORK}/app.kvd ob.exe)
if(NOT out MATCHES "^01 00 61 00 70 00 70 00 2E 00 61 00 70 00 6C 00")
  message(FATAL_ERROR "ob.exe: ${out}")
endif()
run(1 asm ${WORK}/bad.asm)
if(NOT err MATCHES "depth 1 at SM_RETURN")
  message(FATAL_ERROR "asm: ${err}")
endif()
run(2 nosuch)

# Refusals of a source: each message begins with the file and its own line
# (not the line within the routine's code) and names what is unknown, or
# both argument counts. The faulty line is the last line of each file.
string(CONCAT head "group r application\nclass r from application\nfunction put returns integer (long n, string line)\n"
         "code SM_PUSH_CONST_INT 1\ncode SM_STORE_RETURN_VAL 1\ncode SM_RETURN\nevent open (string commandline)\n"
         "local f integer\ncode SM_PUSH_THIS\n")
function(refused name faulty expected)
  file(WRITE ${WORK}/${name}.kvdecl "${head}${faulty}\n")
  string(REGEX MATCHALL "\n" breaks "${head}${faulty}\n")
  list(LENGTH breaks line)
  execute_process(COMMAND ${KVBUILD} build ${WORK}/${name}.kvd ${WORK}/${name}.kvdecl RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "^${WORK}/${name}.kvdecl:${line}: ${expected}")
    message(FATAL_ERROR "${name}: exit ${rc}, expected 1 and \"${name}.kvdecl:${line}: ${expected}\"\n${err}")
  endif()
endfunction()
refused(method "code SM_DOTFUNCCALL gcall:\"r.putt(long,string)\" 2 0" "no function putt\\(long,string\\) in r")
refused(field "code SM_PUSH_CONST_REF gfield:\"message.longparmm\"" "no field longparmm in message")
refused(opcode "code SM_PUSH_THSI" "unknown opcode \"SM_PUSH_THSI\"")
refused(label "code SM_JUMP nowhere" "undefined label \"nowhere\"")
refused(own_count "code SM_PUSH_CONST_LONG 5L\ncode SM_DOTFUNCCALL gcall:\"put(long,string)\" 1 0"
        "put\\(long,string\\) takes 2 arguments, 1 given")
refused(system_count "code SM_PUSH_FUNC_CLASS 746 class:systemfunctions\ncode SM_CLASS_CALL 746 1 0"
        "filewrite \\(746\\) takes 2 arguments, 1 given")

# The text form's reference, from the builder's tables: an opcode with its
# operand words and the formula of its stack effect, a constant kind, a
# global function by id with its argument and return types, an enumeration
# with its values.
run(0 catalog)
foreach(row "| 315 | SM_POP_N_TIMES | 1 | 1 - op1 |" "| 44 | SM_DOTFUNCCALL | 4 | 0 |" "| `gcall:` | 2 |"
        "| 746 | filewrite | (integer file, string data) | integer |"
        "| encoding | encodingansi (0), encodingutf16le (1), encodingutf8 (2), encodingutf16be (3) |")
  string(FIND "${out}" "${row}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "kvbuild catalog lacks \"${row}\"")
  endif()
endforeach()
