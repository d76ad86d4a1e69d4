#pragma once
// A text form of group models, one declaration per line:
//
//   # a comment
//   group NAME TYPE [time N] [stamp N] [flags N] [version N]
//       TYPE: function, structure, userobject, application, window, rowpane,
//       menu, proxy, grp or a number
//   class NAME [from ANCESTOR] [within OUTER] [autoinstantiate]
//   field NAME TYPE [= NUMBER | = "TEXT"] [redeclare]
//       with redeclare, the field of an ancestor (or of the system class
//       the class descends from) that takes this value in this class
//       TYPE of a field, a local or a variable may be an array: "long[]"
//       (unbounded), "long[3]", "long[1 to 3]", "long[2, 0 to 4]"
//   function NAME [returns TYPE] ( [ref|readonly|varargs] TYPE NAME, ... ) [global] [noroutine]
//       [external LIBRARY [alias TEXT]]
//       with external, an external function: no routine of its own, the
//       entry point of that library (a name such as "mylib.dll", quoted or
//       not) named by the alias text, or by NAME without one; the alias is
//       the entry name, optionally followed by ";" and options (";ansi":
//       texts and characters in the ANSI code page)
//   event NAME [id N] ( ... ) [noroutine]
//   local NAME TYPE
//   code ASSEMBLY             one line of the last routine's byte code
//   script TEXT               one line of the last routine's source
//   source TEXT               one line of the last class's source
//   enum NAME ITEM[=VALUE] ...
//   shared NAME TYPE
//   global NAME TYPE
//   sql NAME "TEXT" [into N [indicator K ...]] [cursor CURSOR | procedure PROC] [dynamic]
//       an embedded SQL statement that instructions name as sql:NAME, host
//       variables written ":name" in the text. With into, a SELECT of N
//       targets (an empty text: a FETCH of N targets), each pushed as a
//       packet of its own that the statement releases. With indicator, the
//       targets K (counted from 1) are each followed by the packet of their
//       indicator variable, an integer that receives -1 when the column is
//       null and 0 when not; the instruction's INTO count is then N and
//       the indicators together. With cursor, the
//       declaration of the cursor CURSOR over the text: a shared variable
//       of that name and type cursor holds it; with procedure, likewise a
//       procedure PROC ("execute NAME(...)") in a variable of type dbproc.
//       With dynamic, the cursor or procedure is declared over a dynamic
//       staging area and has no text: it runs what PREPARE put there.
//
// Classes belong to the last group, fields, routines and source to the last
// class, locals, code and script to the last routine.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/libbuilder/group.h"

namespace kvbuild {

// The groups of the text; null on an error, with "NAME:LINE: reason" in *error.
std::optional<std::vector<Group>> parse_declarations(std::string_view text, std::string_view name,
                                                     std::string* error);

}  // namespace kvbuild
