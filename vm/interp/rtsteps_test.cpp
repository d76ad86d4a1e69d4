// Routines run in their translated form against the plain loop: class calls
// that keep their resolved target see the groups as they are after every
// change to what the look-ups read, also while the calling routine runs.
#include "vm/interp/rtsteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/logs/kvlog.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtdebug.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtloop_testing.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/ob_log_testing.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/values/otargs.h"
#include "tools/libbuilder/assembler.h"

namespace {

using kvbuild::Routine;
using rttest::local;
using rttest::routine;

kvbuild::Arg arg(const char16_t* name, const char16_t* type) {
  kvbuild::Arg a;
  a.name = name;
  a.type = type;
  return a;
}

// The loop of `runs` and `dots`: three calls through one site (`call`,
// which leaves f's answer on the stack), an embedded-SQL opcode (the test's
// hook) after each, and the sum returned; as many calls as `times` says.
std::string three_calls(const std::string& call, int times = 3) {
  return "loop:\n"
         "SM_PUSH_LOCAL_VAR_LV local:s\n" +
         call +
         "SM_ADDASSIGN_LONG 0 0\n"
         "SM_PUSH_CONST_INT 1\n"
         "SM_DBCOMMIT\n"
         "SM_PUSH_LOCAL_VAR_LV local:i\n"
         "SM_INCR_LONG 0 0\n"
         "SM_PUSH_LOCAL_VAR local:i\n"
         "SM_PUSH_CONST_LONG " + std::to_string(times) + "L\n"
         "SM_LT_LONG\n"
         "SM_JUMPTRUE loop\n"
         "SM_PUSH_LOCAL_VAR local:s\n"
         "SM_STORE_RETURN_VAL 1\n"
         "SM_RETURN\n";
}

// Leaves a class call site may evaluate in place of the call, one of each
// kind of step it walks, and some that it must leave to the call: each
// called by c_<name> with its own arguments through one class call site,
// the hook right after the call, the leaf's answer returned (its arguments
// long unless said). lpick(a, b): b when a < 0, else a. lbump(a): a + 7
// (with `value` other than 1: 7 - a, no leaf). lprod(a, b): a * b.
// ldiff(a, b): a - b. ljump(a): a + 100 when a > 10, else a - 1 by a jump
// to its return. lint(i int): i + 32767, an int. lclamp(a): 100 (a
// constant's return) when a > 100, else a. lratio(a): 100 / a on line 2
// when a = 0 (which raises), else a. lref(ref a) and lro(readonly a): a.
// lwide(a): a + 7 for a >= 0, else a sum that needs room on the stack.
// ldeep(n): ldeep(n - 1) for n > 0 (on line 2), then lwide(n) (on line 3),
// a leaf whose stack needs more room than ldeep's.
std::vector<Routine> leaf_routines(int value) {
  std::vector<Routine> out;
  auto leaf = [&](const char16_t* name, std::vector<kvbuild::Arg> args, const std::string& code,
                  const char16_t* type = u"long") {
    Routine r = routine(name, code);
    r.args = args;
    r.return_type = type;
    std::string call;
    for (const kvbuild::Arg& a : args) call += "SM_PUSH_LOCAL_VAR local:" + std::string(a.name.begin(), a.name.end()) + "\n";
    const std::string n(name, name + std::char_traits<char16_t>::length(name));
    const std::string count = std::to_string(args.size());
    Routine c = routine((u"c_" + std::u16string(name)).c_str(),
                        call + "SM_PUSH_FUNC_CLASS vt:" + n + " class:u_app\nSM_CLASS_CALL vt:" + n + " " + count +
                            " 0\nSM_POP_N_TIMES " + count +
                            "\n.line 9\nSM_PUSH_CONST_INT 1\nSM_DBCOMMIT\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
    c.args = args;
    for (kvbuild::Arg& a : c.args) a.mode = 0;
    c.return_type = type;
    out.push_back(r);
    out.push_back(c);
  };
  const std::string ret = "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  leaf(u"lpick", {arg(u"a", u"long"), arg(u"b", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 0L\nSM_LT_LONG\nSM_JUMPFALSE pos\n"
       "SM_PUSH_LOCAL_VAR local:b\n" + ret + "pos:\nSM_PUSH_LOCAL_VAR local:a\n" + ret);
  leaf(u"lbump", {arg(u"a", u"long")},
       value == 1 ? "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 7L\nSM_ADD_LONG\n" + ret
                  : "SM_PUSH_CONST_LONG 7L\nSM_PUSH_LOCAL_VAR local:a\nSM_SUB_LONG\n" + ret);
  leaf(u"lprod", {arg(u"a", u"long"), arg(u"b", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_MULT_LONG\n" + ret);
  leaf(u"ldiff", {arg(u"a", u"long"), arg(u"b", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_SUB_LONG\n" + ret);
  leaf(u"ljump", {arg(u"a", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 10L\nSM_GT_LONG\nSM_JUMPTRUE big\nSM_JUMP small\n"
       "big:\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 100L\nSM_ADD_LONG\n" + ret +
       "small:\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n" + ret);
  leaf(u"lint", {arg(u"i", u"int")}, "SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_CONST_INT 32767\nSM_ADD_INT\n" + ret, u"int");
  leaf(u"lclamp", {arg(u"a", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 100L\nSM_GT_LONG\nSM_JUMPFALSE low\n"
       "SM_PUSH_CONST_LONG 100L\n" + ret + "low:\nSM_PUSH_LOCAL_VAR local:a\n" + ret);
  leaf(u"lratio", {arg(u"a", u"long")},
       ".line 1\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 0L\nSM_EQ_LONG\nSM_JUMPTRUE div\n"
       "SM_PUSH_LOCAL_VAR local:a\n" + ret +
       "div:\n.line 2\nSM_PUSH_CONST_LONG 100L\nSM_PUSH_LOCAL_VAR local:a\nSM_DIV_LONG\n" + ret);
  kvbuild::Arg byRef = arg(u"a", u"long"), readOnly = arg(u"a", u"long");
  byRef.mode = 1;
  readOnly.mode = 3;
  leaf(u"lref", {byRef}, "SM_PUSH_LOCAL_VAR local:a\n" + ret);
  leaf(u"lro", {readOnly}, "SM_PUSH_LOCAL_VAR local:a\n" + ret);
  // lwide(a): a + 7 for a >= 0; else the sum of twelve constants, which needs room on the stack.
  std::string wide;
  for (int k = 0; k < 12; ++k) wide += "SM_PUSH_CONST_LONG 1L\n";
  for (int k = 0; k < 11; ++k) wide += "SM_ADD_LONG\n";
  leaf(u"lwide", {arg(u"a", u"long")},
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 0L\nSM_LT_LONG\nSM_JUMPFALSE pos\n" + wide + ret +
           "pos:\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 7L\nSM_ADD_LONG\n" + ret);
  Routine deep = routine(u"ldeep",
                         ".line 1\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPFALSE leaf\n"
                         ".line 2\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                         "SM_PUSH_FUNC_CLASS vt:ldeep class:u_app\nSM_CLASS_CALL vt:ldeep 1 0\nSM_POP_N_TIMES 1\nSM_POP\n"
                         "leaf:\n.line 3\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_FUNC_CLASS vt:lwide class:u_app\n"
                         "SM_CLASS_CALL vt:lwide 1 0\nSM_POP_N_TIMES 1\nSM_POP\nSM_PUSH_LOCAL_VAR local:n\n" + ret);
  deep.args = {arg(u"n", u"long")};
  out.push_back(deep);
  // bumps: lbump(i) for i = 0, 1, 2 through one site, the hook after each; the sum.
  out.push_back(routine(u"bumps",
                        three_calls("SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_FUNC_CLASS vt:lbump class:u_app\n"
                                    "SM_CLASS_CALL vt:lbump 1 0\nSM_POP_N_TIMES 1\n"),
                        {local(u"i"), local(u"s")}));
  // ratios: lratio(i + 1) for i = 0, 1, 2 likewise.
  out.push_back(routine(u"ratios",
                        three_calls("SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n"
                                    "SM_PUSH_FUNC_CLASS vt:lratio class:u_app\n"
                                    "SM_CLASS_CALL vt:lratio 1 0\nSM_POP_N_TIMES 1\n"),
                        {local(u"i"), local(u"s")}));
  return out;
}

// u_app: f answers `value`; runs calls f through one class call site three
// times and dots through one object call site on its argument, the hook
// after each call, and both answer the sum (events likewise through an event
// call of ue, which answers `value` too); fib(n) recurses through class
// calls and dfib(n) through object calls on the instance; alt(a, b, n)
// answers a.f() + alt(b, a, n - 1), a.f() at n = 0, so that one object
// call site meets two classes in turn. u_sub inherits u_app, its f
// answering 100. creates makes an instance of u_made (of a group of its
// own, made_group) by its name three times, each given to the hook.
// With `overload`, f(long) follows f.
kvbuild::Group app_group(int value, bool overload = false) {
  kvbuild::Group g = obtest::user_group(u"u_app");
  kvbuild::Class& c = g.classes[0];
  Routine f = routine(u"f", "SM_PUSH_CONST_LONG " + std::to_string(value) + "L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine runs = routine(u"runs",
                         three_calls("SM_PUSH_FUNC_CLASS vt:f class:u_app\n"
                                     "SM_CLASS_CALL vt:f 0 0\n"
                                     "SM_POP_N_TIMES 0\n"),
                         {local(u"i"), local(u"s")});
  Routine dots = routine(u"dots",
                         three_calls("SM_PUSH_LOCAL_VAR local:a0\n"
                                     "SM_DOTFUNCCALL gcall:\"u_app.f\" 0 0\n"
                                     "SM_POP_N_TIMES 1\n"),
                         {local(u"i"), local(u"s")});
  dots.args = {arg(u"a0", u"u_app")};
  // The same through the event ue, which answers as f does.
  Routine ue = routine(u"ue", "SM_PUSH_CONST_LONG " + std::to_string(value) + "L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  ue.event = true;
  Routine events = routine(u"events",
                           three_calls("SM_PUSH_LOCAL_VAR local:a0\n"
                                       "SM_DOTFUNCCALL gcall:\"u_app.+ue\" 0 4\n"
                                       "SM_POP_N_TIMES 1\n"),
                           {local(u"i"), local(u"s")});
  events.args = {arg(u"a0", u"u_app")};
  Routine fib = routine(u"fib",
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPFALSE rec\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
                        "rec:\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                        "SM_PUSH_FUNC_CLASS vt:fib class:u_app\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_SUB_LONG\n"
                        "SM_PUSH_FUNC_CLASS vt:fib class:u_app\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
                        "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  fib.args = {arg(u"n", u"long")};
  Routine dfib = routine(u"dfib",
                         "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPFALSE rec\n"
                         "SM_PUSH_LOCAL_VAR local:n\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
                         "rec:\nSM_PUSH_THIS\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                         "SM_DOTFUNCCALL gcall:\"u_app.dfib\" 1 0\nSM_POP_N_TIMES 2\n"
                         "SM_PUSH_THIS\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_SUB_LONG\n"
                         "SM_DOTFUNCCALL gcall:\"u_app.dfib\" 1 0\nSM_POP_N_TIMES 2\n"
                         "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  dfib.args = {arg(u"n", u"long")};
  Routine alt = routine(u"alt",
                        "SM_PUSH_LOCAL_VAR local:a\nSM_DOTFUNCCALL gcall:\"u_app.f\" 0 0\nSM_POP_N_TIMES 1\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPFALSE done\n"
                        "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_PUSH_LOCAL_VAR local:a\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                        "SM_DOTFUNCCALL gcall:\"u_app.alt\" 3 0\nSM_POP_N_TIMES 4\nSM_ADD_LONG\n"
                        "done:\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  alt.args = {arg(u"a", u"u_app"), arg(u"b", u"u_app"), arg(u"n", u"long")};
  // The null object first names u_made for the group, as a declaration
  // does; each new instance goes to the hook.
  Routine creates = routine(u"creates",
                            "SM_PUSH_NULL class:u_made\nSM_POP\n"
                            "loop:\n"
                            "SM_CREATE gcreate:\"u_made\"\n"
                            "SM_DBCOMMIT\n"
                            "SM_PUSH_LOCAL_VAR_LV local:i\n"
                            "SM_INCR_LONG 0 0\n"
                            "SM_PUSH_LOCAL_VAR local:i\n"
                            "SM_PUSH_CONST_LONG 3L\n"
                            "SM_LT_LONG\n"
                            "SM_JUMPTRUE loop\n"
                            "SM_PUSH_LOCAL_VAR local:i\n"
                            "SM_STORE_RETURN_VAL 1\n"
                            "SM_RETURN\n",
                            {local(u"i")});
  // slots calls f (whose steps stay in the loop) and hooked (which reaches
  // the hook), the hook before and after the calls; answers the sum, 6.
  Routine hooked =
      routine(u"hooked", "SM_PUSH_CONST_INT 7\nSM_DBCOMMIT\nSM_PUSH_CONST_LONG 5L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine slots = routine(u"slots",
                          "SM_PUSH_CONST_INT 1\nSM_DBCOMMIT\n"
                          "SM_PUSH_FUNC_CLASS vt:f class:u_app\nSM_CLASS_CALL vt:f 0 0\nSM_POP_N_TIMES 0\n"
                          "SM_PUSH_FUNC_CLASS vt:hooked class:u_app\nSM_CLASS_CALL vt:hooked 0 0\nSM_POP_N_TIMES 0\n"
                          "SM_ADD_LONG\nSM_PUSH_CONST_INT 2\nSM_DBCOMMIT\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  // repeats calls hooked through one class call site four times, the hook
  // after each call; answers 20.
  Routine repeats = routine(u"repeats",
                            three_calls("SM_PUSH_FUNC_CLASS vt:hooked class:u_app\n"
                                        "SM_CLASS_CALL vt:hooked 0 0\n"
                                        "SM_POP_N_TIMES 0\n",
                                        4),
                            {local(u"i"), local(u"s")});
  // deep(n): deep(n - 1) + 1 for n > 0, on line 2; 1 / n on line 3, which
  // raises for 0.
  Routine deep = routine(u"deep",
                         ".line 1\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPFALSE bottom\n"
                         ".line 2\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                         "SM_PUSH_FUNC_CLASS vt:deep class:u_app\nSM_CLASS_CALL vt:deep 1 0\nSM_POP_N_TIMES 1\n"
                         "SM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
                         "bottom:\n.line 3\nSM_PUSH_CONST_LONG 1L\nSM_PUSH_LOCAL_VAR local:n\nSM_DIV_LONG\n"
                         "SM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  deep.args = {arg(u"n", u"long")};
  // sum(n): n + sum(n - 1), 0 below 1, through eight locals given n first:
  // nine registers.
  std::string wide = "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_LT_LONG\nSM_JUMPFALSE rec\n"
                     "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\nrec:\n";
  std::vector<kvbuild::Local> eight;
  for (const char16_t* name : {u"l1", u"l2", u"l3", u"l4", u"l5", u"l6", u"l7", u"l8"}) {
    wide += "SM_PUSH_LOCAL_VAR_LV local:" + std::string(1, static_cast<char>(name[0])) +
            static_cast<char>(name[1]) + "\nSM_PUSH_LOCAL_VAR local:n\nSM_ASSIGN_LONG 0\n";
    eight.push_back(local(name));
  }
  wide += "SM_PUSH_LOCAL_VAR local:l8\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
          "SM_PUSH_FUNC_CLASS vt:sum class:u_app\nSM_CLASS_CALL vt:sum 1 0\nSM_POP_N_TIMES 1\n"
          "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  Routine sum = routine(u"sum", wide, eight);
  sum.args = {arg(u"n", u"long")};
  // kept(a0): a0 stays on the stack under the call of held (which reaches
  // the hook), then a0.f() is called on it: held's 5 + f's answer.
  Routine held =
      routine(u"held", "SM_PUSH_CONST_INT 3\nSM_DBCOMMIT\nSM_PUSH_CONST_LONG 5L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine kept = routine(u"kept",
                         "SM_PUSH_LOCAL_VAR local:a0\n"
                         "SM_PUSH_FUNC_CLASS vt:held class:u_app\nSM_CLASS_CALL vt:held 0 0\nSM_POP_N_TIMES 0\n"
                         "SM_POP\nSM_DOTFUNCCALL gcall:\"u_app.f\" 0 0\nSM_POP_N_TIMES 1\n"
                         "SM_PUSH_CONST_LONG 5L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  kept.args = {arg(u"a0", u"u_app")};
  // byref(ref n) answers n; refcall calls it with a constant, which a
  // reference formal refuses: the call fails before anything runs. refafter
  // calls f first, refempty empty (no code: its run runs no loop); only
  // class calls leave their loops.
  Routine byref = routine(u"byref", "SM_PUSH_LOCAL_VAR local:n\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  byref.args = {arg(u"n", u"long")};
  byref.args[0].mode = 1;
  const std::string refused =
      "SM_PUSH_CONST_LONG 5L\n"
      "SM_PUSH_FUNC_CLASS vt:byref class:u_app\nSM_CLASS_CALL vt:byref 1 0\nSM_POP_N_TIMES 1\n"
      "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  Routine refcall = routine(u"refcall", refused);
  Routine refafter = routine(
      u"refafter", "SM_PUSH_FUNC_CLASS vt:f class:u_app\nSM_CLASS_CALL vt:f 0 0\nSM_POP_N_TIMES 0\nSM_POP\n" + refused);
  Routine empty = routine(u"empty", "");
  Routine refempty = routine(
      u"refempty",
      "SM_PUSH_FUNC_CLASS vt:empty class:u_app\nSM_CLASS_CALL vt:empty 0 0\nSM_POP_N_TIMES 0\nSM_POP\n" + refused);
  // via_x calls x through a class call site and answers its answer.
  auto via = [](const std::string& name) {
    return routine((u"via_" + std::u16string(name.begin(), name.end())).c_str(),
                   "SM_PUSH_FUNC_CLASS vt:" + name + " class:u_app\nSM_CLASS_CALL vt:" + name +
                       " 0 0\nSM_POP_N_TIMES 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  };
  c.routines = {f,    runs, fib,  dots, dfib, alt,   ue,      events,   creates, hooked,   slots,
                repeats, deep, sum, held, kept, byref, refcall, refafter, empty,   refempty,
                via("refcall"), via("refafter"), via("refempty")};
  for (Routine& r : leaf_routines(value)) c.routines.push_back(std::move(r));
  if (overload) {
    Routine more = routine(u"f", "SM_PUSH_CONST_LONG 50L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
    more.args = {arg(u"n", u"long")};
    c.routines.insert(c.routines.begin() + 1, more);
  }
  kvbuild::Class& sub = g.add_class(u"u_sub", u"u_app");
  sub.routines = {routine(u"f", "SM_PUSH_CONST_LONG 100L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n")};
  return g;
}

// A group of its own whose class u_made has the field v start at `value`.
// The first routine of the test catalogue's root class, the one a creation
// runs as the constructor event, is classname: u_made's has code, so that
// the object manager's own static invoke runs it; with `constructs` it sets
// v to 10 * value.
kvbuild::Group made_group(int value, bool constructs = false) {
  kvbuild::Group g = obtest::user_group(u"u_made", u"nonvisualobject");
  kvbuild::Field v;
  v.name = u"v";
  v.type = u"long";
  v.value = value;
  g.classes[0].fields = {v};
  Routine first = routine(u"classname", "SM_RETURN\n");
  if (constructs) {
    first.assembly = "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"u_made.v\"\nSM_DOT_LV 1\nSM_PUSH_CONST_LONG " +
                     std::to_string(10 * value) + "L\nSM_ASSIGN_LONG 2\nSM_RETURN\n";
  }
  first.return_type = u"string";
  g.classes[0].routines = {first};
  return g;
}

// The test's embedded-SQL opcode: pops its operand (an instance made by a
// creation adds its field v to made_sum) and, the first time, runs the
// change.
std::function<void()>& change() {
  static std::function<void()> c;
  return c;
}
std::int32_t& made_sum() {
  static std::int32_t sum = 0;
  return sum;
}
// With watching on, what task slot 0 holds and the call level at each hook;
// with jumping on, the hook after the operand 7 jumps back to the buffer in
// slot 0, as a component that reads the slot may.
struct SlotWatch {
  bool watching = false;
  bool jumping = false;
  std::vector<std::pair<void*, std::int32_t>> seen;
};
SlotWatch& slot_watch() {
  static SlotWatch w;
  return w;
}
std::uint32_t hook(ob_this* s, const std::uint16_t*, ob_this* stack, OT_EXPR_SLOT*, std::int32_t) {
  stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - 1;
  const OT_DATA_NODE& popped = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop)->node;
  if (SlotWatch& w = slot_watch(); w.watching) {
    void* const slot = kvvm::rt::task_slots().task[0];
    w.seen.emplace_back(slot, s->callLevel);
    if (w.jumping && popped.value == 7 && slot) std::longjmp(static_cast<kvvm::rt::RunJump*>(slot)->buffer, 1);
  }
  if (popped.style == 0x0D00 && popped.value) {
    const OB_VAR_INFO* v = ob_named_field_info(s, ot_ptr<OB_OBJECT>(&popped), u"v");
    const OT_DATA_NODE* value = v ? ob_var_info_value_ptr(s, v) : nullptr;
    made_sum() += value ? static_cast<std::int32_t>(value->value) : 1000;
  }
  if (change()) {
    auto c = std::move(change());
    change() = nullptr;
    c();
  }
  return 1;
}

class KeptCallSites : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kOther = u"Q:\\other.kvd";
  static constexpr const char16_t* kOverload = u"Q:\\overload.kvd";
  static constexpr const char16_t* kFirst = u"Q:\\first.kvd";
  static constexpr const char16_t* kConstructs = u"Q:\\constructs.kvd";
  static constexpr const char16_t* kEntry = u"u_app.udo";
  static constexpr const char16_t* kMadeEntry = u"u_made.udo";

  void SetUp() override {
    ClassTest::SetUp();
    kvvm::rt::install_sql_opcodes(hook);
  }
  void TearDown() override {
    kvvm::rt::install_sql_opcodes(nullptr);
    change() = nullptr;
    TearDownSessions();
    ClassTest::TearDown();
  }
  void TearDownSessions() {
    skip_creation_events(true);
    for (Instance& o : objects_)
      if (o.holder) ob_clear_instance_ref(s_, &o.holder);
    objects_.clear();
    if (twin_) ob_mgr_terminate(twin_);
    twin_ = nullptr;
    if (s_) ob_mgr_terminate(s_);
    s_ = nullptr;
  }
  // A session afresh on the library with f answering 1 (the other library
  // has it answer 2, and so does the overload library, with f(long) added), and a second session of the same list that holds the
  // group too, so that data replaced while a routine of it runs stays until
  // the sessions end.
  void restart() {
    TearDownSessions();
    write(kOther, {made_group(2), app_group(2)});
    write(kOverload, {made_group(2), app_group(2, true)});
    write(kFirst, {made_group(2, true)});
    write(kConstructs, {made_group(2, true)});
    start({made_group(1), app_group(1)});
    // The test catalogue's system classes have no native tables: the error
    // their load raised is no run's to report.
    kvvm::rt::run_context(s_).pendingException = nullptr;
    g_ = load(kEntry);
    ASSERT_NE(g_, nullptr);
    cls_ = ob_get_runtime_class(s_, g_, word(g_, u"u_app"));
    ASSERT_NE(cls_, nullptr);
    twin_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(twin_, list, 1, 0);
    ASSERT_EQ(ob_loader_load_group(twin_, kLib, kEntry, OB_LOCK_UNLOCKED, 0), g_);
    make_objects(g_);
  }
  // The test's instances of u_app and u_sub, made of the group data given.
  void make_objects(OB_GROUP_DATA* g) {
    skip_creation_events(true);
    objects_.clear();
    objects_.reserve(2);
    for (const char16_t* name : {u"u_app", u"u_sub"}) {
      const std::uint16_t w = word(g, name);
      OB_OBJECT_LOCAL* made = nullptr;
      ASSERT_GE(OB_OBJECT_LOCAL::create(s_, g, w, nullptr, &made), 0);
      ASSERT_NE(made, nullptr);
      Instance& o = objects_.emplace_back();
      o.object = made;
      o.holder = made;
      ob_insert_instance_ref(s_, made, &o.holder);
      o.node = {ot_word(made), 0x0D00, w};
    }
    skip_creation_events(false);
  }
  // A routine of u_app run with the arguments given, on the instance when
  // one is given.
  std::int32_t call(const char16_t* name, std::vector<OT_DATA_NODE> args = {}, OB_OBJECT* on = nullptr) {
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, args.data(), static_cast<std::uint32_t>(args.size()), 0, nullptr, &id,
                         nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    EXPECT_GE(kvvm::ob::invoke_routine(s_, cls_, on, id, static_cast<std::uint32_t>(args.size()),
                                       args.empty() ? nullptr : args.data(), &result),
              0);
    return static_cast<std::int32_t>(result.value);
  }
  // The group of u_made, loaded by a creation, replaced by the one of
  // another library.
  void regenerate_made(const char16_t* library) {
    std::uint16_t id = OB_NO_GROUP;
    ASSERT_NE(ob_class_srch_by_name(s_, u"u_made", &id), OB_NO_CLASS);
    ASSERT_NE(id, OB_NO_GROUP);
    std::uint32_t result = 0;
    OB_GROUP_DATA* fresh = ob_load_group_entry(s_, library, kMadeEntry, id, &result);
    ASSERT_NE(fresh, nullptr);
    ob_replace_group(s_, id, fresh);
  }
  // The group replaced by the one of another library, as a regeneration does.
  void regenerate(const char16_t* library) {
    std::uint32_t result = 0;
    OB_GROUP_DATA* fresh = ob_load_group_entry(s_, library, kEntry, g_->groupId, &result);
    ASSERT_NE(fresh, nullptr);
    ob_replace_group(s_, g_->groupId, fresh);
    ob_get_runtime_class(s_, fresh, word(fresh, u"u_app"));
    remake_objects(fresh);
  }
  // The instances of group data that the session let go went with it: the
  // test's instances are made again of the data now in use, and a routine
  // running on one of the old ones (dots, on its argument) is handed the
  // new instance of u_app in its place, as the debugger sets a local.
  void remake_objects(OB_GROUP_DATA* now) {
    for (Instance& o : objects_) EXPECT_EQ(o.holder, nullptr) << "an instance of the data let go is destroyed";
    make_objects(now);
    if (const OB_VAR_INFO* a0 = ob_named_local_var_info(s_, u"a0")) {
      OT_DATA_NODE* held = ob_var_info_value_ptr(s_, a0);
      ASSERT_NE(held, nullptr);
      *held = objects_[0].node;
    }
  }
  static OT_DATA_NODE long_value(int n) { return {static_cast<std::uint32_t>(n), 0x1D00, OT_LONG}; }

  // The instances of u_app and u_sub, held by the test.
  struct Instance {
    OB_OBJECT* object = nullptr;
    void* holder = nullptr;
    OT_DATA_NODE node{};
  };
  OB_GROUP_DATA* g_ = nullptr;
  OB_RUNTIME_CLASS* cls_ = nullptr;
  ob_this* twin_ = nullptr;
  std::vector<Instance> objects_;
};

// Recursion through one class call site: the site's target runs every call
// after the first, with the same results as the plain loop.
TEST_F(KeptCallSites, RecursionThroughAKeptSiteAgreesWithThePlainLoop) {
  restart();
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (const int n : {0, 1, 2, 10, 15}) {
      const int expected = n < 2 ? n : n == 2 ? 1 : n == 10 ? 55 : 610;
      EXPECT_EQ(call(u"fib", {long_value(n)}), expected) << n << " " << translated;
      EXPECT_EQ(call(u"dfib", {long_value(n)}, objects_[0].object), expected) << n << " " << translated;
    }
    EXPECT_EQ(s_->callLevel, 0);
  }
}

// Task slot 0 as a component called from a handler sees it: while a routine
// called through a kept site reaches a handler, the slot names a buffer of
// that routine's own, not its caller's, and it is null again after the
// call. A jump back to it stops that routine alone: the caller's call fails
// and the session ends as the plain loop leaves it. A routine whose steps
// stay in the loop (f) shows nothing of its buffer either way.
TEST_F(KeptCallSites, SlotZeroNamesTheBufferOfTheRoutineThatReachesAHandler) {
  restart();
  struct Seen {
    std::int32_t answer;
    std::int32_t result;
    std::vector<std::pair<void*, std::int32_t>> slots;
    std::int32_t level;
  };
  auto run = [&](bool jumping) {
    SlotWatch& w = slot_watch();
    w = SlotWatch{true, jumping, {}};
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, u"slots", nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    Seen seen{};
    seen.result = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 0, nullptr, &result);
    seen.answer = static_cast<std::int32_t>(result.value);
    seen.slots = w.seen;
    seen.level = s_->callLevel;
    w = SlotWatch{};
    kvvm::rt::run_context(s_).pendingException = nullptr;
    return seen;
  };
  for (const bool jumping : {false, true}) {
    SCOPED_TRACE(jumping ? "a jump back from hooked" : "no jump");
    Seen plain, translated;
    {
      rttest::RunLoopScope loop(false);
      plain = run(jumping);
    }
    {
      rttest::RunLoopScope loop(true);
      translated = run(jumping);  // the first run fills the sites
      translated = run(jumping);
    }
    for (const Seen* seen : {&plain, &translated}) {
      ASSERT_GE(seen->slots.size(), 2u);
      const auto [outer, outerLevel] = seen->slots[0];
      const auto [inner, innerLevel] = seen->slots[1];
      EXPECT_NE(outer, nullptr);
      EXPECT_NE(inner, nullptr);
      EXPECT_NE(inner, outer) << "hooked publishes a buffer of its own";
      EXPECT_EQ(innerLevel, outerLevel + 1);
      if (!jumping) {
        ASSERT_EQ(seen->slots.size(), 3u);
        EXPECT_EQ(seen->slots[2].first, nullptr) << "not given back to the caller after the call";
        EXPECT_EQ(seen->answer, 6);
      }
      EXPECT_EQ(seen->level, 0);
    }
    EXPECT_EQ(translated.result, plain.result);
    EXPECT_EQ(translated.answer, plain.answer);
    EXPECT_EQ(translated.slots.size(), plain.slots.size());
  }
  EXPECT_EQ(kvvm::rt::task_slots().task[0], nullptr);
  EXPECT_EQ(s_->callLevel, 0);
}

// A run inside a direct call takes its caller's answer of the seams in
// force; a table installed between two runs is still met by every call of
// the next run, down the recursion, and taken out again the calls skip it.
TEST_F(KeptCallSites, ARecursionAfterADoorTableIsInstalledGoesThroughIt) {
  restart();
  static int opened = 0;
  kvvm::rt::CallSeams counting = kvvm::rt::call_seams();
  counting.open_routine = [](ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId,
                             OT_DATA_NODE* args, std::uint32_t count, void* instance, void** classEntry,
                             const kvvm::rt::RoutineEntry& entry) {
    ++opened;
    return kvvm::ob::call_open_routine(s, groupId, classWord, routineId, args, count, instance, classEntry, entry);
  };
  rttest::RunLoopScope loop(true);
  // fib(10) makes 176 calls below the first.
  for (int round = 0; round < 2; ++round) {
    opened = 0;
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << round;
    EXPECT_EQ(opened, 0) << round << ": the door's own open while nothing is installed";
    const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&counting);
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << round;
    EXPECT_GE(opened, 176) << round << ": every call opens its routine through the installed table";
    kvvm::rt::install_call_seams(previous);
  }
  EXPECT_EQ(s_->callLevel, 0);
}

// The window layer's suspension around each call: a bound seam is asked by
// every call of a recursion through kept sites, and a suspension it reports
// is lifted for each, as many times as the plain loop asks and lifts; the
// default seam (nothing suspended) changes no answer.
TEST_F(KeptCallSites, ABoundSuspensionSeamIsAskedAndLiftedByEveryCall) {
  restart();
  static int asked = 0, lifted = 0, putBack = 0;
  kvvm::rt::CallSeams bound = kvvm::rt::call_seams();
  // Suspended from outside the calls: it stays so however often it is lifted.
  bound.suspended = [](ob_this*) {
    ++asked;
    return true;
  };
  bound.suspend = [](ob_this*, std::int32_t flag) { ++(flag ? putBack : lifted); };
  int seen[2][3] = {};
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (int round = 0; round < 2; ++round) {
      asked = lifted = putBack = 0;
      EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << translated << round;
      EXPECT_EQ(asked + lifted + putBack, 0) << translated << round << ": the default is installed";
      const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&bound);
      EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << translated << round;
      kvvm::rt::install_call_seams(previous);
      // fib(10) makes 176 calls below the first.
      EXPECT_GE(asked, 177) << translated << round;
      EXPECT_GE(lifted, 177) << translated << round;
      if (round == 1) {
        seen[translated][0] = asked;
        seen[translated][1] = lifted;
        seen[translated][2] = putBack;
      }
      EXPECT_EQ(s_->callLevel, 0);
    }
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[true][i], seen[false][i]) << i;
}

// The recorder's and the debugger lists' seams, bound between two runs, are
// asked by every call of the next run through its kept sites (neither says
// anything that keeps the calls from running kept); put back, they are not.
TEST_F(KeptCallSites, BoundRecorderAndDebuggerSeamsAreAskedByEveryKeptCall) {
  restart();
  static int recorder = 0, lists = 0;
  kvvm::rt::Seams bound = kvvm::rt::seams();
  bound.recorder_on = [](ob_this*) {
    ++recorder;
    return false;
  };
  bound.debugger_lists = [](ob_this*) {
    ++lists;
    return false;
  };
  rttest::RunLoopScope loop(true);
  for (int round = 0; round < 2; ++round) {
    recorder = lists = 0;
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << round;
    EXPECT_EQ(recorder + lists, 0) << round;
    const kvvm::rt::Seams* previous = kvvm::rt::install_seams(&bound);
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << round;
    kvvm::rt::install_seams(previous);
    // fib(10) makes 176 calls below the first.
    EXPECT_GE(recorder, 176) << round;
    EXPECT_GE(lists, 176) << round;
  }
  EXPECT_EQ(s_->callLevel, 0);
}

// The class a run makes current: the caller's at the hooks of slots, the
// called routine's at the hook of hooked, through its kept site as through
// the plain loop, and again after the group was regenerated (the site's
// record kept before is old then).
TEST_F(KeptCallSites, AKeptCallsRunHasItsRoutinesClassCurrent) {
  restart();
  std::vector<std::uint32_t> seen;
  std::function<void()> watch = [&] {
    seen.push_back(kvvm::rt::run_context(s_).currClass);
    change() = watch;
  };
  for (const bool regenerated : {false, true}) {
    if (regenerated) regenerate(kOther);
    const std::uint32_t app = static_cast<std::uint32_t>(g_->groupId) | (std::uint32_t{word(g_, u"u_app")} << 16);
    for (const bool translated : {false, true}) {
      rttest::RunLoopScope loop(translated);
      for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(std::string(translated ? "translated" : "plain") + (regenerated ? ", regenerated" : "") +
                     ", round " + std::to_string(round));
        seen.clear();
        change() = watch;
        EXPECT_EQ(call(u"slots"), regenerated ? 7 : 6);
        change() = nullptr;
        EXPECT_EQ(seen, std::vector<std::uint32_t>(3, app));
      }
    }
  }
}

// A class-entry seam bound between two runs is asked for the class of each
// run of the next, through kept sites as often as through the plain loop:
// the class a site kept stands for the seam's answer only while the seam is
// the default.
TEST_F(KeptCallSites, ABoundClassEntrySeamIsAskedForEachKeptCallsRun) {
  restart();
  static int asked = 0;
  kvvm::rt::Seams bound = kvvm::rt::seams();
  bound.class_entry_ids = [](ob_this* s, void* entry, std::uint16_t* groupId, std::uint16_t* classWord) {
    ++asked;
    return kvvm::rt::runtime_class_ids(s, entry, groupId, classWord);
  };
  int plain = -1;
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (int round = 0; round < 2; ++round) {
      asked = 0;
      EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << translated << round;
      EXPECT_EQ(asked, 0) << translated << round;
      const kvvm::rt::Seams* previous = kvvm::rt::install_seams(&bound);
      EXPECT_EQ(call(u"fib", {long_value(10)}), 55) << translated << round;
      kvvm::rt::install_seams(previous);
      // fib(10) runs 177 times.
      EXPECT_GE(asked, 177) << translated << round;
      if (!translated) plain = asked;
      EXPECT_EQ(asked, plain) << translated << round;
    }
  }
}

// Whether this thread's trace checks see the debug log (present) or its
// absence within two look-up intervals of them.
bool debug_log_seen(bool present) {
  for (std::uint32_t i = 0; i <= 2 * kvvm::ob::kChecksPerLookup; ++i) {
    if (static_cast<bool>(kvvm::ob::TraceScope(nullptr, 30)) == present) return true;
  }
  return false;
}

// The "Executing function" lines (class 30) of the debug log: as many
// through kept sites as through the plain loop, for a recursion and for the
// calls a routine makes after the log was registered while it ran (the
// opening's check finds it, and the call writes its line); none once the
// log is gone.
TEST_F(KeptCallSites, AKeptCallWritesItsLineWhileTheDebugLogWantsIt) {
  restart();
  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  obtest::ClassLog log(30);
  ASSERT_TRUE(debug_log_seen(false));
  struct Lines {
    int during = 0;
    int recursion = 0;
    int after = 0;
  };
  Lines lines[2];
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "plain");
    rttest::RunLoopScope loop(translated);
    EXPECT_EQ(call(u"runs"), 3);  // fills the sites
    log.written = 0;
    change() = [&] {
      ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK);
      ASSERT_TRUE(debug_log_seen(true));
      log.written = 0;
    };
    EXPECT_EQ(call(u"runs"), 3);
    lines[translated].during = log.written;
    log.written = 0;
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55);
    lines[translated].recursion = log.written;
    ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK);
    ASSERT_TRUE(debug_log_seen(false));
    log.written = 0;
    EXPECT_EQ(call(u"fib", {long_value(10)}), 55);
    lines[translated].after = log.written;
  }
  for (const Lines& l : lines) {
    EXPECT_GE(l.during, 2) << "the two calls after the hook";
    EXPECT_GE(l.recursion, 177) << "fib(10) and its 176 calls";
    EXPECT_EQ(l.after, 0);
  }
  EXPECT_EQ(lines[1].during, lines[0].during);
  EXPECT_EQ(lines[1].recursion, lines[0].recursion);
  name->Release();
  EXPECT_EQ(s_->callLevel, 0);
}

// One object call site that meets instances of u_app and of u_sub in turn
// calls each one's own f, also after its site kept the other's.
TEST_F(KeptCallSites, AnObjectCallSiteCallsTheRoutineOfEachObjectsClass) {
  restart();
  const OT_DATA_NODE app = objects_[0].node, sub = objects_[1].node;
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(call(u"alt", {app, sub, long_value(3)}), 202) << translated;
      EXPECT_EQ(call(u"alt", {sub, app, long_value(2)}), 201) << translated;
      EXPECT_EQ(call(u"alt", {sub, sub, long_value(1)}), 200) << translated;
    }
    EXPECT_EQ(s_->callLevel, 0);
  }
}

// A change made while the calling routine runs, between two calls through
// the same site (or creations at one site): the second sees the groups as
// the plain loop does.
TEST_F(KeptCallSites, ACallAfterAChangeSeesTheGroupsAsTheyAre) {
  const struct {
    const char* what;
    std::function<void()> change;
    int sum;       // with f answering 1 before the change and 2 after
    bool calls;    // whether the change reaches the calls of f
    bool events;   // whether it reaches the event ue
    bool creates;  // whether it reaches the class that the name u_made leads to
    int built;     // the sum of the creations that run their constructor events
  } cases[] = {
      {"a regenerated class", [this] { regenerate(kOther); }, 5, true, true, false, 0},
      {"a regenerated class with a new overload of f", [this] { regenerate(kOverload); }, 5, true, true, false, 0},
      {"the created class regenerated", [this] { regenerate_made(kOther); }, 5, false, false, true, 5},
      {"the created class regenerated with a constructor event that sets v to 20",
       [this] { regenerate_made(kConstructs); }, 5, false, false, true, 1 + 20 + 20},
      {"a library list that takes the group from another library",
       [this] {
         const char16_t* list[] = {kOther};
         ob_set_liblist(s_, list, 1, 0);
         OB_GROUP_DATA* g = ob_loader_load_group(s_, kOther, kEntry, OB_LOCK_UNLOCKED, 0);
         ASSERT_NE(g, nullptr);
         ob_get_runtime_class(s_, g, word(g, u"u_app"));
         remake_objects(g);
       },
       0, true, true, false, 0},
      {"a library put first, whose own group u_made is a class of the name (with a constructor event)",
       [this] {
         const char16_t* list[] = {kFirst, kLib};
         ob_set_liblist(s_, list, 2, 0);
       },
       5, false, false, true, 1 + 20 + 20},
      {"the class's native function table set (its routines run from the table)",
       [this] {
         void* group = g_;
         std::uint16_t cw = word(g_, u"u_app"), f = 0xFFFF;
         rt_routine_srch_core(s_, &group, &cw, u"f", nullptr, 0, 0, nullptr, &f, nullptr, nullptr, nullptr, nullptr);
         static OB_NATIVE_ENTRY table[2] = {};
         table[1] = {f, [](ob_this* s, std::uint32_t) -> std::int32_t {
                       OT_DATA_NODE r{7, 0x1D00, OT_LONG};
                       ot_set_return_val(s, &r);
                       return 1;
                     }};
         const OB_CLASS_DESCRIPTOR d{0x4000, 1, 1, 2, 0};
         ob_set_native_functions(s_, g_, kvvm::ob::type_descriptor(g_, word(g_, u"u_app")), table,
                                 reinterpret_cast<const std::uint8_t*>(&d), nullptr);
       },
       1 + 7 + 7, true, false, false, 0},
  };
  for (const auto& c : cases) {
    // Through the class call site of runs, the object call site of dots,
    // the event call site of events and the creation site of creates, whose
    // creations run their constructor events through the object manager's
    // own static invoke or through the test's, which runs none.
    enum Kind { kCall, kEvent, kCreation, kBuilding };
    const struct {
      const char16_t* routine;
      const char* label;
      bool onObject;
      Kind kind;
    } sites[] = {{u"runs", ", runs", false, kCall},
                 {u"dots", ", dots", true, kCall},
                 {u"events", ", events", true, kEvent},
                 {u"creates", ", creates", false, kCreation},
                 {u"creates", ", creates with constructor events", false, kBuilding}};
    for (const auto& site : sites) {
      if (!(site.kind == kCall ? c.calls : site.kind == kEvent ? c.events : c.creates)) continue;
      const bool creation = site.kind == kCreation || site.kind == kBuilding;
      const std::string what = std::string(c.what) + site.label;
      std::int32_t sums[2] = {};
      for (const bool translated : {false, true}) {
        SCOPED_TRACE(what + (translated ? ", translated" : ", plain"));
        restart();
        rttest::RunLoopScope loop(translated);
        change() = c.change;
        made_sum() = 0;
        if (creation) skip_creation_events(site.kind == kCreation);
        sums[translated] = site.onObject ? call(site.routine, {objects_[0].node}) : call(site.routine);
        if (creation) sums[translated] = made_sum();
        EXPECT_EQ(change(), nullptr) << what;
      }
      EXPECT_EQ(sums[1], sums[0]) << what << ": the translated loop against the plain one";
      if (const int sum = site.kind == kBuilding ? c.built : c.sum) {
        EXPECT_EQ(sums[0], sum) << what;
      }
      EXPECT_NE(sums[0], 3) << what << ": the change is seen at all";
    }
  }
}

// A creation through a kept site that makes no instance (its constructor
// event fails from the second creation on) raises the error the look-up's
// way raises, naming the class, and the run fails as the plain loop's does.
TEST_F(KeptCallSites, ACreationThatMakesNoInstanceRaisesWhatThePlainLoopRaises) {
  static std::vector<std::pair<std::int32_t, std::u16string>> raised;
  std::vector<std::pair<std::int32_t, std::u16string>> errors[2];
  std::int32_t answers[2] = {}, sums[2] = {};
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "plain");
    restart();
    rttest::RunLoopScope loop(translated);
    skip_creation_events(true);
    raised.clear();
    made_sum() = 0;
    change() = [this] {
      seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                                OB_VALUE*) { return std::int32_t{OB_E_FAIL}; };
      seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t* text) {
        raised.emplace_back(id, text ? text : u"");
      };
    };
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, u"creates", nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    answers[translated] = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 0, nullptr, &result);
    errors[translated] = raised;
    sums[translated] = made_sum();
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  EXPECT_EQ(errors[1], errors[0]);
  // The failed event's own error first, then the creation's.
  const std::pair<std::int32_t, std::u16string> creation{20530, u"u_made"};
  EXPECT_NE(std::find(errors[0].begin(), errors[0].end(), creation), errors[0].end());
  EXPECT_EQ(answers[1], answers[0]);
  EXPECT_EQ(sums[0], 1) << "the first creation made its instance";
  EXPECT_EQ(sums[1], sums[0]);
}

// While runs runs, its class's group is current, also after each of its
// calls of f through the kept site; the caller's current group and group
// stack come back as they were, whatever they were.
TEST_F(KeptCallSites, ARoutineRunsWithItsGroupCurrentAndTheCallersComesBack) {
  restart();
  std::vector<void*> seen;
  std::function<void()> watch = [&] {
    seen.push_back(s_->currentGroup);
    change() = watch;
  };
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (const bool stacked : {false, true}) {
      SCOPED_TRACE(std::string(translated ? "translated" : "plain") + (stacked ? ", a group below" : ""));
      if (stacked) {
        ob_push_curr_group(s_, g_);
        ob_push_curr_group(s_, s_->systemGroup);
      }
      void* const current = s_->currentGroup;
      const std::uint32_t depth = s_->groupStack.size();
      seen.clear();
      change() = watch;
      EXPECT_EQ(call(u"runs"), 3);
      change() = nullptr;
      EXPECT_EQ(seen, std::vector<void*>(3, g_));
      EXPECT_EQ(s_->currentGroup, current);
      EXPECT_EQ(s_->groupStack.size(), depth);
      if (stacked) {
        ob_pop_curr_group(s_, 1);
        ob_pop_curr_group(s_, 1);
      }
    }
  }
}

// The group replaced while a routine of it runs through a kept call site of
// a routine of the same group (the site's second call): when the call comes
// back, the caller has the group's data as it is now current, and so have
// the site's later calls, and the kept calls of a run of the routine of the
// group as it is now.
TEST_F(KeptCallSites, AGroupReplacedDuringACallWithinItIsCurrentWhenTheCallComesBack) {
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "plain");
    restart();
    rttest::RunLoopScope loop(translated);
    const std::uint16_t gid = g_->groupId;
    // What is current at each hook: in hooked's first run, after it, in its
    // second run, after it...
    std::vector<void*> seen;
    bool replace = true;
    std::function<void()> step = [&] {
      seen.push_back(s_->currentGroup);
      if (seen.size() == 3 && replace) regenerate(kOther);
      change() = step;
    };
    change() = step;
    EXPECT_EQ(call(u"repeats"), 20);
    OB_GROUP_DATA* now = ob_group_data(s_, gid);
    ASSERT_NE(now, g_) << "the group was replaced";
    EXPECT_EQ(seen, (std::vector<void*>{g_, g_, g_, now, now, now, now, now}));
    g_ = now;
    cls_ = ob_get_runtime_class(s_, now, word(now, u"u_app"));
    seen.clear();
    replace = false;
    change() = step;
    EXPECT_EQ(call(u"repeats"), 20);
    change() = nullptr;
    EXPECT_EQ(seen, std::vector<void*>(8, now));
  }
}

// Recursions through kept sites: raising at the bottom one and three calls
// deep (the error, its line, and what every caller answers), recursing
// without raising, and recursing through a routine of nine registers; each
// as the plain loop runs it, on the run that fills the sites and on those
// that find them, with the call level, the stack and task slot 0 as they were.
TEST_F(KeptCallSites, RaisingAndDeepRecursionsAgreeWithThePlainLoop) {
  restart();
  static std::vector<std::pair<std::int32_t, std::uint32_t>> raised;
  kvvm::rt::Seams seams = kvvm::rt::default_seams();
  seams.raise_error = [](ob_this* s, std::int32_t id) {
    raised.emplace_back(id, rt_find_line_entry_prev(s));
    return 0;
  };
  const kvvm::rt::Seams* previous = kvvm::rt::install_seams(&seams);
  struct Outcome {
    std::int32_t answer;
    std::uintptr_t value;
    std::uint16_t style;
    std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
    std::int32_t callLevel;
    std::uint32_t depth;
    void* slot;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](const char16_t* name, int n) {
    raised.clear();
    OT_DATA_NODE args[1] = {long_value(n)};
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, args, 1, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    Outcome o{};
    o.answer = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 1, args, &result);
    o.value = result.value;
    o.style = result.style;
    o.errors = raised;
    o.callLevel = s_->callLevel;
    o.depth = kvvm::rt::stack_depth(s_);
    o.slot = kvvm::rt::task_slots().task[0];
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->exprStackTop = s_->exprStackBase;
    return o;
  };
  const struct {
    const char16_t* name;
    int n;
    std::uintptr_t value;  // when nothing is raised
    bool raises;
  } cases[] = {
      {u"deep", 1, 0, true}, {u"deep", 3, 0, true}, {u"deep", -1, static_cast<std::uint32_t>(-1), false},
      {u"fib", 20, 6765, false}, {u"sum", 200, 20100, false},
  };
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) + "(" + std::to_string(c.n) + ")";
    Outcome plain;
    {
      rttest::RunLoopScope loop(false);
      plain = run(c.name, c.n);
    }
    rttest::RunLoopScope loop(true);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(c.name, c.n), plain) << what << " round " << round;
    EXPECT_EQ(plain.callLevel, 0) << what;
    EXPECT_EQ(plain.slot, nullptr) << what;
    if (c.raises) {
      ASSERT_FALSE(plain.errors.empty()) << what;
      EXPECT_EQ(plain.errors[0].second, 3u) << what << ": raised at the bottom's line";
    } else {
      EXPECT_TRUE(plain.errors.empty()) << what;
      EXPECT_EQ(plain.value, c.value) << what;
    }
  }
  kvvm::rt::install_seams(previous);
}

// What a caller sees right after a class call (at the hook after it).
struct AfterCall {
  void* slot;
  std::uint32_t currLine, tracedLine, lineIndex;
  std::int32_t redirectPc;
  std::uint32_t groupSearch;
  std::int32_t callLevel;
  void* instance;
  void* returnRecord;
  bool operator==(const AfterCall&) const = default;
};
AfterCall after_call(ob_this* s) {
  const kvvm::rt::RunContext& rc = kvvm::rt::run_context(s);
  return {kvvm::rt::task_slots().task[0], rc.currLine, rc.tracedLine, rc.lineIndex, rc.redirectPc,
          s->groupSearchResult, s->callLevel, s->currentInstance, s->returnRecord};
}

// The errors raised, with the line each was raised on, while a test's seam table is in force.
std::vector<std::pair<std::int32_t, std::uint32_t>>& raised() {
  static std::vector<std::pair<std::int32_t, std::uint32_t>> r;
  return r;
}
kvvm::rt::Seams raising_seams() {
  kvvm::rt::Seams seams = kvvm::rt::default_seams();
  seams.raise_error = [](ob_this* s, std::int32_t id) {
    raised().emplace_back(id, rt_find_line_entry_prev(s));
    return 0;
  };
  return seams;
}

// A routine's outcome, and what its caller saw right after its call of a leaf.
struct LeafOutcome {
  std::int32_t answer;
  std::uintptr_t value;
  std::uint16_t style, type;
  std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
  bool hooked;
  AfterCall after;
  std::int32_t callLevel;
  std::uint32_t depth;
  bool operator==(const LeafOutcome&) const = default;
};

class LeafCalls : public KeptCallSites {
 protected:
  void SetUp() override {
    KeptCallSites::SetUp();
    seams_ = raising_seams();
    previous_ = kvvm::rt::install_seams(&seams_);
  }
  void TearDown() override {
    kvvm::rt::install_seams(previous_);
    KeptCallSites::TearDown();
  }
  // A routine of u_app run with the arguments given; atHook runs at the first hook.
  LeafOutcome run(const char16_t* name, std::vector<OT_DATA_NODE> args, std::function<void()> atHook = nullptr) {
    raised().clear();
    LeafOutcome o{};
    change() = [&, atHook] {
      o.after = after_call(s_);
      o.hooked = true;
      if (atHook) atHook();
    };
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    const auto n = static_cast<std::uint32_t>(args.size());
    rt_routine_srch_core(s_, &group, &cw, name, args.data(), n, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(id, 0xFFFF);
    OT_DATA_NODE result{};
    o.answer = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, n, args.data(), &result);
    o.value = result.value;
    o.style = result.style;
    o.type = result.type;
    o.errors = raised();
    o.callLevel = s_->callLevel;
    o.depth = kvvm::rt::stack_depth(s_);
    change() = nullptr;
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->exprStackTop = s_->exprStackBase;
    return o;
  }
  std::uint64_t leaf_calls() { return kvvm::rt::run_context(s_).leafCalls; }
  // The routine number (module id) of a routine of u_app.
  std::uint16_t module(const char16_t* name) {
    auto* d = kvvm::ob::type_descriptor(g_, word(g_, u"u_app"));
    for (std::uint16_t m = 0; m < 256; ++m) {
      const char16_t* n = ob_get_module_name(d, m);
      if (n && std::u16string(n) == name) return m;
    }
    ADD_FAILURE() << "no routine";
    return 0xFFFF;
  }
  // The p-code block of a routine of u_app.
  OB_PCODE_BLOCK* block_of(const char16_t* name, std::vector<OT_DATA_NODE> args) {
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, args.data(), static_cast<std::uint32_t>(args.size()), 0, nullptr, &id,
                         nullptr, nullptr, nullptr, nullptr);
    kvvm::rt::RoutineEntry e;
    EXPECT_TRUE(kvvm::ob::call_routine_entry(s_, g_->groupId, cw, id, &e));
    std::int32_t flag = 0;
    OB_ROUTINE_ENTRY* r = ob_fetch_routine(static_cast<OB_TYPE_DESCRIPTOR*>(e.classEntry), e.codeIndex, &flag);
    return r ? r->pcode : nullptr;
  }

  kvvm::rt::Seams seams_{};
  const kvvm::rt::Seams* previous_ = nullptr;
};

OT_DATA_NODE int_value(int n) { return {static_cast<std::uint16_t>(n), 0x1D00, OT_INTEGER}; }

// A leaf called through a class call site whose site evaluates it gives
// what the plain loop gives: the answer, the errors and their lines, and
// the state its caller sees right after the call (task slot 0, the line
// fields, the group search result, the call level, the current instance
// and return slot). Every kind of step a site walks, null arguments and
// arguments at the limits of their width; a walk that meets a step not
// marked (a constant's return, a raising division) and arguments not by
// value leave the call to the door.
TEST_F(LeafCalls, AgreeWithThePlainLoop) {
  restart();
  const OT_DATA_NODE null{0, 0x1D01, OT_LONG}, nullInt{0, 0x1D01, OT_INTEGER};
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
  const struct {
    const char16_t* name;
    std::vector<OT_DATA_NODE> args;
    bool evaluated;
  } cases[] = {
      {u"c_lpick", {long_value(-5), long_value(9)}, true},
      {u"c_lpick", {long_value(5), long_value(9)}, true},
      {u"c_lpick", {null, long_value(9)}, true},
      {u"c_lpick", {long_value(9), null}, true},
      {u"c_lpick", {long_value(kMin), long_value(kMax)}, true},
      {u"c_lbump", {long_value(5)}, true},
      {u"c_lbump", {long_value(kMax)}, true},
      {u"c_lbump", {null}, true},
      {u"c_lprod", {long_value(65536), long_value(65536)}, true},
      {u"c_lprod", {long_value(-3), long_value(7)}, true},
      {u"c_lprod", {null, long_value(2)}, true},
      {u"c_ldiff", {long_value(kMin), long_value(1)}, true},
      {u"c_ldiff", {long_value(3), long_value(10)}, true},
      {u"c_ljump", {long_value(11)}, true},
      {u"c_ljump", {long_value(3)}, true},
      {u"c_ljump", {null}, true},
      {u"c_lint", {int_value(32767)}, true},
      {u"c_lint", {int_value(-32768)}, true},
      {u"c_lint", {nullInt}, true},
      {u"c_lclamp", {long_value(5)}, true},
      {u"c_lclamp", {long_value(500)}, false},
      {u"c_lratio", {long_value(4)}, true},
      {u"c_lratio", {long_value(0)}, false},
      {u"c_lref", {long_value(4)}, false},
      {u"c_lro", {long_value(4)}, false},
  };
  for (const auto& c : cases) {
    std::string what(c.name, c.name + std::char_traits<char16_t>::length(c.name));
    for (const OT_DATA_NODE& a : c.args) what += " " + std::to_string(static_cast<std::int64_t>(a.value)) + (a.style & 1 ? "n" : "");
    LeafOutcome plain;
    {
      rttest::RunLoopScope loop(false);
      plain = run(c.name, c.args);
    }
    EXPECT_TRUE(plain.hooked || !plain.errors.empty()) << what;
    rttest::RunLoopScope loop(true);
    EXPECT_EQ(run(c.name, c.args), plain) << what << ": the run that fills the site";
    const std::uint64_t before = leaf_calls();
    for (int round = 1; round < 3; ++round) EXPECT_EQ(run(c.name, c.args), plain) << what << " round " << round;
    EXPECT_EQ(leaf_calls() - before, c.evaluated ? 2u : 0u) << what;
  }
  EXPECT_EQ(s_->callLevel, 0);
}

// A leaf changed while its call site keeps it is seen by the next call:
// its code changed in place, and its class regenerated with a routine that
// is no longer a leaf, each while bumps runs (after its first call).
TEST_F(LeafCalls, AChangedLeafIsSeenByTheNextCall) {
  std::vector<std::uint16_t> patched;
  std::uint16_t* original = nullptr;
  OB_PCODE_BLOCK* block = nullptr;
  const struct {
    const char* what;
    std::function<void()> change;
    std::int32_t sum;  // 7 + 8 + 9 before the change
  } cases[] = {
      {"the leaf's code changed in place: a + 9",
       [&] {
         block = block_of(u"lbump", {long_value(0)});
         ASSERT_NE(block, nullptr);
         original = block->code;
         patched.assign(block->code, block->code + block->codeSize / 2);
         for (std::size_t w = 0; w + 2 < patched.size(); ++w)
           if (patched[w] == 52 && patched[w + 1] == 7) patched[w + 1] = 9;
         block->code = patched.data();
       },
       7 + 10 + 11},
      {"the leaf's class regenerated: 7 - a", [this] { regenerate(kOther); }, 7 + 6 + 5},
  };
  for (const auto& c : cases) {
    std::int32_t sums[2] = {};
    for (const bool translated : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (translated ? ", translated" : ", plain"));
      restart();
      rttest::RunLoopScope loop(translated);
      EXPECT_EQ(run(u"bumps", {}).value, 24u);  // fills the site
      const std::uint64_t before = leaf_calls();
      EXPECT_EQ(run(u"bumps", {}).value, 24u);
      EXPECT_EQ(leaf_calls() - before, translated ? 3u : 0u);
      raised().clear();
      change() = c.change;
      void* group = g_;
      std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
      rt_routine_srch_core(s_, &group, &cw, u"bumps", nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
      OT_DATA_NODE result{};
      EXPECT_GE(kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 0, nullptr, &result), 0);
      EXPECT_EQ(change(), nullptr);
      sums[translated] = static_cast<std::int32_t>(result.value);
      if (block) block->code = original;
      block = nullptr;
    }
    EXPECT_EQ(sums[0], c.sum) << c.what;
    EXPECT_EQ(sums[1], sums[0]) << c.what;
  }
}

// A debug session started and a breakpoint set in a leaf while a routine
// whose call site evaluates the leaf runs (at the hook after its first
// call): the next calls stop at the breakpoint, as under the plain loop.
TEST_F(LeafCalls, ABreakpointSetInALeafWhileItsCallerRunsIsHitByTheNextCalls) {
  static std::vector<std::uint32_t> stops;
  static const RT_DEBUG_CALLBACKS callbacks{[](RT_BREAKPOINT* b, std::uint32_t) -> std::int32_t {
                                              stops.push_back(b->line);
                                              return -1;
                                            },
                                            nullptr};
  std::vector<std::uint32_t> seen[2];
  for (const bool translated : {false, true}) {
    SCOPED_TRACE(translated ? "translated" : "plain");
    restart();
    rttest::RunLoopScope loop(translated);
    EXPECT_EQ(run(u"ratios", {}).value, 6u);  // fills the site
    std::uint64_t before = leaf_calls();
    EXPECT_EQ(run(u"ratios", {}).value, 6u);
    EXPECT_EQ(leaf_calls() - before, translated ? 3u : 0u);
    stops.clear();
    const std::uint32_t handle = static_cast<std::uint32_t>(g_->groupId) | (std::uint32_t{word(g_, u"u_app")} << 16);
    const std::uint16_t ratio = module(u"lratio");
    before = leaf_calls();
    EXPECT_EQ(run(u"ratios", {}, [&] {
                ASSERT_EQ(rt_start_debug(s_, &callbacks, 0), 1);
                ASSERT_NE(rt_breakpoint(s_, 1, handle, ratio, 1, 0, nullptr, 0), nullptr);
              }).value,
              6u);
    EXPECT_EQ(leaf_calls() - before, translated ? 1u : 0u) << "the first call only";
    seen[translated] = stops;
    rt_stop_debug(s_);
  }
  EXPECT_EQ(seen[0], (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(seen[1], seen[0]);
}

// A recursion that the stack's limit stops (the stack may not grow past
// it), each level calling a leaf through a site that evaluates it, stops at
// the same call with the same errors as the plain loop, for limits met at
// the leaf's calls and at the recursion's.
TEST_F(LeafCalls, ARecursionStoppedByTheStacksLimitStopsAsInThePlainLoop) {
  restart();
  static std::uint32_t limit = 0;
  seams_.realloc_stack = [](ob_this* s, void* block, std::uint32_t bytes) -> void* {
    if (bytes > limit) return nullptr;
    return kvvm::rt::default_seams().realloc_stack(s, block, bytes);
  };
  // A stack of 100 slots at most: the recursion's levels fit for the smaller n, and the leaf at the bottom does not.
  limit = 100 * static_cast<std::uint32_t>(sizeof(OT_EXPR_SLOT));
  int atLeaf = 0, inRecursion = 0;
  for (int n = 70; n <= 110; n += 3) {
    LeafOutcome plain;
    {
      rttest::RunLoopScope loop(false);
      plain = run(u"ldeep", {long_value(n)});
    }
    if (!plain.errors.empty()) ++(plain.errors.front().second == 3 ? atLeaf : inRecursion);
    rttest::RunLoopScope loop(true);
    for (int round = 0; round < 3; ++round) EXPECT_EQ(run(u"ldeep", {long_value(n)}), plain) << n << " round " << round;
  }
  EXPECT_GT(atLeaf, 0) << "the limit is met at the leaf's call";
  EXPECT_GT(inRecursion, 0) << "the limit is met at the recursion's";
  limit = 0xFFFFFFFF;
  rttest::RunLoopScope loop(true);
  const std::uint64_t before = leaf_calls();
  EXPECT_EQ(run(u"ldeep", {long_value(400)}).value, 400u);
  EXPECT_GT(leaf_calls() - before, 0u);
}

// A class call refused before its routine runs (a constant for a reference
// formal), made first by its routine (refcall), after a call whose routine
// ran (refafter) and after one of a routine without code (refempty), each
// routine called itself and through a class call site (via_): while the
// error is raised, task slot 0 names a buffer exactly when the plain loop's
// caller still has its own published, and a component that jumps back to
// it stops the caller as the plain loop's caller stops. Each on the run
// that fills the sites and on those that find them.
TEST_F(KeptCallSites, AJumpBackFromARefusedCallsErrorStopsTheCallerAsInThePlainLoop) {
  restart();
  struct Raise {
    std::int32_t id;
    std::uint32_t line;
    bool published;
    bool operator==(const Raise&) const = default;
  };
  static std::vector<Raise> raised;
  static bool jumping = false;
  kvvm::rt::Seams seams = kvvm::rt::default_seams();
  seams.raise_error = [](ob_this* s, std::int32_t id) {
    void* const slot = kvvm::rt::task_slots().task[0];
    raised.push_back({id, rt_find_line_entry_prev(s), slot != nullptr});
    if (jumping && slot) std::longjmp(static_cast<kvvm::rt::RunJump*>(slot)->buffer, 1);
    return 0;
  };
  const kvvm::rt::Seams* previous = kvvm::rt::install_seams(&seams);
  struct Outcome {
    std::int32_t answer;
    std::vector<Raise> errors;
    std::int32_t callLevel;
    std::uint32_t depth;
    void* slot;
    bool operator==(const Outcome&) const = default;
  };
  auto run = [&](const char16_t* name) {
    raised.clear();
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    Outcome o{};
    o.answer = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 0, nullptr, &result);
    o.errors = raised;
    o.callLevel = s_->callLevel;
    o.depth = kvvm::rt::stack_depth(s_);
    o.slot = kvvm::rt::task_slots().task[0];
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->exprStackTop = s_->exprStackBase;
    return o;
  };
  const struct {
    const char16_t* name;
    bool published;  // while the refusal is raised
  } cases[] = {{u"refcall", true},     {u"refafter", false},     {u"refempty", true},
               {u"via_refcall", true}, {u"via_refafter", false}, {u"via_refempty", true}};
  for (const bool jump : {false, true}) {
    jumping = jump;
    for (const auto& c : cases) {
      const std::string what = std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) +
                               (jump ? ", jumping back" : "");
      Outcome plain;
      {
        rttest::RunLoopScope loop(false);
        plain = run(c.name);
      }
      ASSERT_FALSE(plain.errors.empty()) << what;
      EXPECT_EQ(plain.errors[0].published, c.published) << what;
      EXPECT_EQ(plain.callLevel, 0) << what;
      EXPECT_EQ(plain.slot, nullptr) << what;
      rttest::RunLoopScope loop(true);
      for (int round = 0; round < 3; ++round) EXPECT_EQ(run(c.name), plain) << what << " round " << round;
    }
  }
  jumping = false;
  kvvm::rt::install_seams(previous);
}

// A collection while a routine called through a kept site runs, with the
// caller's object on the stack under the call: the caller then calls the
// object, and answers as under the plain loop.
TEST_F(KeptCallSites, ACollectionInsideAKeptCallLeavesTheCallersStack) {
  restart();
  std::vector<std::int32_t> answers[2];
  for (const bool translated : {false, true}) {
    rttest::RunLoopScope loop(translated);
    for (int round = 0; round < 3; ++round) {
      bool collected = false;
      change() = [&] {
        ob_run_garbage_collection(s_, 1);
        collected = true;
      };
      answers[translated].push_back(call(u"kept", {objects_[0].node}));
      EXPECT_TRUE(collected) << translated << " round " << round;
      EXPECT_NE(objects_[0].holder, nullptr) << "the test's instance lives";
      EXPECT_EQ(s_->callLevel, 0);
    }
  }
  EXPECT_EQ(answers[0], (std::vector<std::int32_t>{6, 6, 6}));
  EXPECT_EQ(answers[1], answers[0]);
}

// u_rec: the fields count (long) and label (string); rw(a, b, n) adds one
// to a.count n times (at least once), reading a.label first and b.count
// after each step, and answers a.count.
kvbuild::Group record_group() {
  kvbuild::Group g = obtest::user_group(u"u_rec");
  kvbuild::Class& c = g.classes[0];
  kvbuild::Field count, label;
  count.name = u"count";
  count.type = u"long";
  label.name = u"label";
  label.type = u"string";
  label.text = u"rec";
  c.fields = {count, label};
  Routine rw = routine(u"rw",
                       ".line 1\n"
                       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_REF gfield:\"u_rec.label\"\nSM_DOT 0\nSM_POP\n"
                       "loop:\n"
                       ".line 2\n"
                       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_REF gfield:\"u_rec.count\"\nSM_DOT_LV 1\n"
                       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_REF gfield:\"u_rec.count\"\nSM_DOT 0\n"
                       "SM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_ASSIGN_LONG 2\n"
                       ".line 3\n"
                       "SM_PUSH_LOCAL_VAR local:b\nSM_PUSH_CONST_REF gfield:\"u_rec.count\"\nSM_DOT 0\nSM_POP\n"
                       ".line 4\n"
                       "SM_PUSH_LOCAL_VAR_LV local:i\nSM_INCR_LONG 0 0\n"
                       "SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_LOCAL_VAR local:n\nSM_LT_LONG\nSM_JUMPTRUE loop\n"
                       ".line 5\n"
                       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_REF gfield:\"u_rec.count\"\nSM_DOT 0\n"
                       "SM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                       {local(u"i")});
  rw.args = {arg(u"a", u"u_rec"), arg(u"b", u"u_rec"), arg(u"n", u"long")};
  // set(a, b, n): s given n; a.count given 1000, then n, then three times
  // itself, s adding a.count after each; then b.count given 5; answers s.
  const std::string sum =
      "SM_PUSH_LOCAL_VAR_LV local:s\nSM_PUSH_LOCAL_VAR local:a\n"
      "SM_PUSH_CONST_REF gfield:\"u_rec.count\"\nSM_DOT 0\nSM_ADDASSIGN_LONG 0 0\n";
  const std::string countRef = "SM_PUSH_CONST_REF gfield:\"u_rec.count\"\n";
  // The count of the object of a local given what `value` pushes.
  auto give = [&](const char* object, const std::string& value) {
    return std::string("SM_PUSH_LOCAL_VAR local:") + object + "\n" + countRef + "SM_DOT_LV 1\n" + value +
           "SM_ASSIGN_LONG 2\n";
  };
  const std::string thrice =
      "SM_PUSH_LOCAL_VAR local:a\n" + countRef + "SM_DOT 0\nSM_PUSH_CONST_LONG 3L\nSM_MULT_LONG\n";
  Routine set = routine(u"set",
                        ".line 1\nSM_PUSH_LOCAL_VAR_LV local:s\nSM_PUSH_LOCAL_VAR local:n\nSM_ASSIGN_LONG 0\n" +
                            give("a", "SM_PUSH_CONST_LONG 1000L\n") + ".line 2\n" + sum + ".line 3\n" +
                            give("a", "SM_PUSH_LOCAL_VAR local:n\n") + ".line 4\n" + sum + ".line 5\n" +
                            give("a", thrice) + ".line 6\n" + sum + ".line 7\n" +
                            give("b", "SM_PUSH_CONST_LONG 5L\n") +
                            ".line 8\nSM_PUSH_LOCAL_VAR local:s\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                        {local(u"s")});
  set.args = rw.args;
  // calls(a, b, n): i given n - 3, then while i < n, i = a.inc(i) and
  // b.seven() (whose answer is dropped); answers i.
  Routine inc = routine(u"inc", "SM_PUSH_LOCAL_VAR local:x\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  inc.args = {arg(u"x", u"long")};
  inc.return_type = u"long";
  Routine seven = routine(u"seven", "SM_PUSH_CONST_LONG 7L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  seven.return_type = u"long";
  Routine calls = routine(u"calls",
                          ".line 1\nSM_PUSH_LOCAL_VAR_LV local:i\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 3L\n"
                          "SM_SUB_LONG\nSM_ASSIGN_LONG 0\n"
                          "loop:\n"
                          ".line 2\nSM_PUSH_LOCAL_VAR_LV local:i\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:i\n"
                          "SM_DOTFUNCCALL gcall:\"u_rec.inc( long )\" 1 0\nSM_POP_N_TIMES 2\nSM_ASSIGN_LONG 0\n"
                          ".line 3\nSM_PUSH_LOCAL_VAR local:b\nSM_DOTFUNCCALL gcall:\"u_rec.seven\" 0 0\n"
                          "SM_POP_N_TIMES 1\nSM_POP\n"
                          ".line 4\nSM_PUSH_LOCAL_VAR local:i\nSM_PUSH_LOCAL_VAR local:n\nSM_LT_LONG\nSM_JUMPTRUE loop\n"
                          ".line 5\nSM_PUSH_LOCAL_VAR local:i\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                          {local(u"i")});
  calls.args = rw.args;
  calls.return_type = u"long";
  c.routines = {rw, set, inc, seven, calls};
  return g;
}

// Field reads and writes on the objects of locals, which the translated
// form carries out itself while the object is held elsewhere: what the plain
// loop answers, raises (with its line) and leaves in the field.
class FieldSteps : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    rtSeams_ = kvvm::rt::default_seams();
    rtSeams_.raise_error = [](ob_this* s, std::int32_t id) {
      raised().emplace_back(id, rt_find_line_entry_prev(s));
      return 0;
    };
    previous_ = kvvm::rt::install_seams(&rtSeams_);
  }
  void TearDown() override {
    kvvm::rt::install_seams(previous_);
    if (holder_) ob_clear_instance_ref(s_, &holder_);
    ClassTest::TearDown();
  }
  static std::vector<std::pair<std::int32_t, std::uint32_t>>& raised() {
    static std::vector<std::pair<std::int32_t, std::uint32_t>> r;
    return r;
  }
  void restart() {
    if (holder_) ob_clear_instance_ref(s_, &holder_);
    if (s_) ob_mgr_terminate(s_);
    s_ = nullptr;
    start({record_group()});
    kvvm::rt::run_context(s_).pendingException = nullptr;
    g_ = load(u"u_rec.udo");
    ASSERT_NE(g_, nullptr);
    w_ = word(g_, u"u_rec");
    cls_ = ob_get_runtime_class(s_, g_, w_);
    ASSERT_NE(cls_, nullptr);
    skip_creation_events(true);
    OB_OBJECT_LOCAL* made = nullptr;
    ASSERT_GE(OB_OBJECT_LOCAL::create(s_, g_, w_, nullptr, &made), 0);
    object_ = made;
    holder_ = made;
    ob_insert_instance_ref(s_, made, &holder_);
  }
  struct Outcome {
    std::int32_t answer;
    std::uintptr_t value;
    std::uint16_t style;
    std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
    std::uintptr_t count;  // the field after the run
    std::int32_t callLevel;
    bool operator==(const Outcome&) const = default;
  };
  Outcome rw(bool bNull, int n, const char16_t* name = u"rw", bool nNull = false) {
    raised().clear();
    void* group = g_;
    std::uint16_t cw = w_, id = 0xFFFF;
    const OT_DATA_NODE instance{ot_word(object_), 0x0D00, w_}, null{0, 0x0D01, w_};
    OT_DATA_NODE args[3] = {instance, bNull ? null : instance,
                            {static_cast<std::uint32_t>(n), static_cast<std::uint16_t>(nNull ? 0x1D01 : 0x1D00), OT_LONG}};
    rt_routine_srch_core(s_, &group, &cw, name, args, 3, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    Outcome o{};
    o.answer = kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 3, args, &result);
    o.value = result.value;
    o.style = result.style;
    o.errors = raised();
    OB_GROUP_DATA* g = g_;
    std::uint16_t w = w_, type = 0, flags = 0;
    std::int32_t isArray = 0, status = 0;
    const std::uint16_t index = ob_type_field_ref(s_, &g, &w, u"count", g_, w_, &type, &isArray, &flags, &status);
    OT_DATA_NODE field{};
    EXPECT_GE(object_->getField(index, &field), 0);
    o.count = field.value;
    o.callLevel = s_->callLevel;
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->exprStackTop = s_->exprStackBase;
    return o;
  }

  kvvm::rt::Seams rtSeams_;
  const kvvm::rt::Seams* previous_ = nullptr;
  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t w_ = 0;
  OB_RUNTIME_CLASS* cls_ = nullptr;
  OB_OBJECT* object_ = nullptr;
  void* holder_ = nullptr;  // the test's reference to the instance
};

TEST_F(FieldSteps, ReadsAndWritesAgreeWithThePlainLoop) {
  const struct {
    bool bNull;
    int n;
    std::uintptr_t count;
    std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
  } cases[] = {
      {false, 1, 1, {}},
      {false, 5, 5, {}},
      {false, 300, 300, {}},
      // b is null: the first step's write stays, the read of b.count raises at its line.
      {true, 5, 1, {{20502, 3}}},
  };
  for (const auto& c : cases) {
    Outcome outcomes[2];
    for (const bool translated : {false, true}) {
      restart();
      rttest::RunLoopScope loop(translated);
      // Twice: the second run finds the routine translated and its constants resolved.
      rw(c.bNull, c.n);
      outcomes[translated] = rw(c.bNull, c.n);
    }
    const Outcome& plain = outcomes[0];
    EXPECT_EQ(outcomes[1], plain) << c.n << " " << c.bNull << ": the translated loop against the plain one";
    EXPECT_EQ(plain.count, 2 * c.count) << c.n << " " << c.bNull;
    EXPECT_EQ(plain.errors, c.errors) << c.n << " " << c.bNull;
    if (c.errors.empty()) {
      EXPECT_EQ(plain.value, 2 * c.count) << c.n;
    }
    EXPECT_EQ(plain.callLevel, 0);
  }
}

// Object calls on the objects of locals, with another local's value as the
// argument or with none, which the translated form makes as one step with
// its pushes: what the plain loop answers (for a null argument too), raises
// with its line for a null object, and leaves in the field, on the first
// run (the sites filled on the way) and on runs that find them kept.
TEST_F(FieldSteps, ObjectCallsOnLocalsAgreeWithThePlainLoop) {
  const struct {
    bool bNull;
    int n;
    bool nNull;
    std::uintptr_t value;
  } cases[] = {
      {false, 5, false, 5},
      {false, 300, false, 300},
      // n and so i are null: inc answers null, and the loop ends.
      {false, 9, true, 0},
      // b is null: its call raises at its line and stops the run.
      {true, 5, false, 0},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.n) + (c.nNull ? " null" : "") + (c.bNull ? " b null" : "");
    Outcome outcomes[2][3];
    for (const bool translated : {false, true}) {
      restart();
      // The object manager's own static invoke, which kept object calls need.
      skip_creation_events(false);
      rttest::RunLoopScope loop(translated);
      for (Outcome& o : outcomes[translated]) o = rw(c.bNull, c.n, u"calls", c.nNull);
      skip_creation_events(true);
    }
    const Outcome& plain = outcomes[0][0];
    for (const auto& runs : outcomes)
      for (const Outcome& o : runs) EXPECT_EQ(o, plain) << what << ": against the plain loop's first run";
    EXPECT_EQ(plain.callLevel, 0) << what;
    if (c.bNull) {
      ASSERT_EQ(plain.errors.size(), 1u) << what;
      EXPECT_EQ(plain.errors[0].second, 3u) << what;
    } else {
      EXPECT_TRUE(plain.errors.empty()) << what;
      EXPECT_EQ((plain.style & OT_STYLE_NULL) != 0, c.nNull) << what;
      if (!c.nNull) { EXPECT_EQ(plain.value, c.value) << what; }
    }
  }
}

// A field given a constant, a local's value or its own value times three
// at once: what the plain loop leaves in it and answers, and where it
// raises for a null object.
TEST_F(FieldSteps, AssignmentsAgreeWithThePlainLoop) {
  const struct {
    bool bNull;
    int n;
    std::uintptr_t sum, count;
    std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
  } cases[] = {
      {false, 7, 7 + 1000 + 7 + 21, 5, {}},
      {false, -2, -2 + 1000 - 2 - 6, 5, {}},
      // b is null: a keeps its count, b's assignment raises at its line.
      {true, 7, 0, 21, {{20502, 7}}},
  };
  for (const auto& c : cases) {
    Outcome outcomes[2];
    for (const bool translated : {false, true}) {
      restart();
      rttest::RunLoopScope loop(translated);
      // Twice: the second run finds the routine translated and its constants resolved.
      rw(c.bNull, c.n, u"set");
      outcomes[translated] = rw(c.bNull, c.n, u"set");
    }
    const Outcome& plain = outcomes[0];
    EXPECT_EQ(outcomes[1], plain) << c.n << " " << c.bNull << ": the translated loop against the plain one";
    EXPECT_EQ(static_cast<std::uint32_t>(plain.count), static_cast<std::uint32_t>(c.count)) << c.n << " " << c.bNull;
    EXPECT_EQ(plain.errors, c.errors) << c.n << " " << c.bNull;
    if (c.errors.empty()) {
      EXPECT_EQ(static_cast<std::uint32_t>(plain.value), static_cast<std::uint32_t>(c.sum)) << c.n;
    }
    EXPECT_EQ(plain.callLevel, 0);
  }
}

// In a loop of three rounds, y given x's value and x given the constant
// `value`, by word-sized assignments (`assign`) to locals of `type`; then,
// after a handler (the test's embedded-SQL opcode), x made null when `null`
// is set and z given x's value. The routine (named as its answer) answers y
// or z.
Routine assignments(const char16_t* type, const std::string& assign, const std::string& value, bool null,
                    const char* answer) {
  std::vector<kvbuild::Local> locals = {local(u"i")};
  for (const char16_t* name : {u"x", u"y", u"z"}) {
    kvbuild::Local& l = locals.emplace_back();
    l.name = name;
    l.type = type;
  }
  const std::string set = assign + " 0\n";
  Routine r = routine(u"assign",
                      "loop:\n"
                      ".line 1\nSM_PUSH_LOCAL_VAR_LV local:y\nSM_PUSH_LOCAL_VAR local:x\n" +
                          set + ".line 2\nSM_PUSH_LOCAL_VAR_LV local:x\n" + value + "\n" + set +
                          ".line 3\nSM_PUSH_LOCAL_VAR_LV local:i\nSM_INCR_LONG 0 0\n"
                          "SM_PUSH_LOCAL_VAR local:i\nSM_PUSH_CONST_LONG 3L\nSM_LT_LONG\nSM_JUMPTRUE loop\n"
                          ".line 4\nSM_PUSH_CONST_INT 1\nSM_DBCOMMIT\n" +
                          (null ? "SM_PUSH_LOCAL_VAR_LV local:x\nSM_PUSH_NULL 1\n" + set : std::string()) +
                          "SM_PUSH_LOCAL_VAR_LV local:z\nSM_PUSH_LOCAL_VAR local:x\n" + set +
                          "SM_PUSH_LOCAL_VAR local:" + answer + "\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                      std::move(locals));
  r.name = answer[0] == 'y' ? u"y" : u"z";
  r.return_type = type;
  return r;
}

// Word-sized assignments to locals, which the translated form carries out
// itself (one of a constant or of another local as one step): the record
// takes the value's bits of its width and its null flag, as in the plain
// loop, whether the locals' records are known yet or not.
class WordAssignments : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    kvvm::rt::install_sql_opcodes(hook);
  }
  void TearDown() override {
    kvvm::rt::install_sql_opcodes(nullptr);
    ClassTest::TearDown();
  }
};

TEST_F(WordAssignments, AgreeWithThePlainLoop) {
  const struct {
    const char16_t* type;
    const char* assign;
    const char* value;
    bool null;
    std::uintptr_t expected;
  } cases[] = {
      {u"int", "SM_ASSIGN_INT", "SM_PUSH_CONST_INT -2", false, 0xFFFE},
      {u"uint", "SM_ASSIGN_UINT", "SM_PUSH_CONST_UINT 65535", false, 0xFFFF},
      {u"byte", "SM_ASSIGN_BYTE", "SM_PUSH_CONST_BYTE 200", false, 200},
      {u"long", "SM_ASSIGN_LONG", "SM_PUSH_CONST_LONG -5L", false, 0xFFFFFFFBu},
      {u"ulong", "SM_ASSIGN_ULONG", "SM_PUSH_CONST_ULONG 4000000000L", false, 4000000000u},
      {u"real", "SM_ASSIGN_FLOAT", "SM_PUSH_CONST_FLOAT 1069547520L", false, 1069547520u},
      // A wider value: the record takes the bits of its own width.
      {u"int", "SM_ASSIGN_INT", "SM_PUSH_CONST_LONG 305419896L", false, 0x5678},
      {u"byte", "SM_ASSIGN_BYTE", "SM_PUSH_CONST_INT 511", false, 0xFF},
      {u"long", "SM_ASSIGN_LONG", "SM_PUSH_CONST_LONG 7L", true, 7},
      {u"int", "SM_ASSIGN_INT", "SM_PUSH_CONST_INT -9", true, 0xFFF7},
  };
  for (const auto& c : cases) {
    if (s_) ob_mgr_terminate(s_);
    s_ = nullptr;
    kvbuild::Group group = obtest::user_group(u"u_asg");
    group.classes[0].routines = {assignments(c.type, c.assign, c.value, c.null, "y"),
                                 assignments(c.type, c.assign, c.value, c.null, "z")};
    start({group});
    kvvm::rt::run_context(s_).pendingException = nullptr;
    OB_GROUP_DATA* g = load(u"u_asg.udo");
    ASSERT_NE(g, nullptr) << c.value;
    const std::uint16_t w = word(g, u"u_asg");
    OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, w);
    ASSERT_NE(cls, nullptr) << c.value;
    for (const char16_t* answer : {u"y", u"z"}) {
      const std::string what =
          std::string(c.assign) + " " + c.value + (c.null ? " null, " : ", ") + (answer[0] == u'y' ? "y" : "z");
      void* found = g;
      std::uint16_t cw = w, id = 0xFFFF;
      rt_routine_srch_core(s_, &found, &cw, answer, nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
      OT_DATA_NODE results[2][2]{};
      for (const bool translated : {false, true}) {
        rttest::RunLoopScope loop(translated);
        // Twice: the second run finds the routine translated.
        for (OT_DATA_NODE& result : results[translated])
          EXPECT_GE(kvvm::ob::invoke_routine(s_, cls, nullptr, id, 0, nullptr, &result), 0) << what;
      }
      const OT_DATA_NODE& plain = results[0][0];
      for (const auto& run : results) {
        for (const OT_DATA_NODE& r : run) {
          EXPECT_EQ(r.value, plain.value) << what;
          EXPECT_EQ(r.style, plain.style) << what;
          EXPECT_EQ(r.type, plain.type) << what;
        }
      }
      // y keeps the constant; z is null when x was made null.
      const bool null = c.null && answer[0] == u'z';
      EXPECT_EQ(ot_is_null(&plain), null) << what;
      EXPECT_EQ(plain.value, null ? 0 : c.expected) << what;
      EXPECT_EQ(s_->callLevel, 0) << what;
    }
  }
}

// A routine's answer of each type, taken by its caller through a class call
// site and answered again: the translated form hands a whole number or a
// boolean on itself, any other value by the handlers; the caller's answer is
// the plain loop's.
class CallResults : public obtest::ClassTest {};

TEST_F(CallResults, EachTypeReachesTheCallerAsInThePlainLoop) {
  const struct {
    const char16_t* type;
    const char* value;
    bool null;
    std::uintptr_t expected;
  } cases[] = {
      {u"boolean", "SM_PUSH_CONST_BOOL 1", false, 1},
      {u"byte", "SM_PUSH_CONST_BYTE 200", false, 200},
      {u"int", "SM_PUSH_CONST_INT -2", false, 0xFFFE},
      {u"uint", "SM_PUSH_CONST_UINT 65535", false, 0xFFFF},
      {u"long", "SM_PUSH_CONST_LONG -5L", false, 0xFFFFFFFBu},
      {u"ulong", "SM_PUSH_CONST_ULONG 4000000000L", false, 4000000000u},
      {u"real", "SM_PUSH_CONST_FLOAT 1069547520L", false, 1069547520u},
      {u"long", "SM_PUSH_NULL 1", true, 0},
  };
  for (const auto& c : cases) {
    if (s_) ob_mgr_terminate(s_);
    s_ = nullptr;
    kvbuild::Group group = obtest::user_group(u"u_ret");
    Routine v = routine(u"v", std::string(c.value) + "\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
    v.return_type = c.type;
    Routine caller = routine(u"c",
                             "SM_PUSH_FUNC_CLASS vt:v class:u_ret\nSM_CLASS_CALL vt:v 0 0\nSM_POP_N_TIMES 0\n"
                             "SM_STORE_RETURN_VAL 1\nSM_RETURN\n");
    caller.return_type = c.type;
    group.classes[0].routines = {v, caller};
    start({group});
    OB_GROUP_DATA* g = load(u"u_ret.udo");
    ASSERT_NE(g, nullptr) << c.value;
    const std::uint16_t w = word(g, u"u_ret");
    OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, w);
    ASSERT_NE(cls, nullptr) << c.value;
    void* found = g;
    std::uint16_t cw = w, id = 0xFFFF;
    rt_routine_srch_core(s_, &found, &cw, u"c", nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE results[2][3]{};
    for (const bool translated : {false, true}) {
      rttest::RunLoopScope loop(translated);
      // Three times: the second run fills the call site, the third takes it.
      for (OT_DATA_NODE& result : results[translated])
        EXPECT_GE(kvvm::ob::invoke_routine(s_, cls, nullptr, id, 0, nullptr, &result), 0) << c.value;
    }
    const OT_DATA_NODE& plain = results[0][0];
    for (const auto& run : results) {
      for (const OT_DATA_NODE& r : run) {
        EXPECT_EQ(r.value, plain.value) << c.value;
        EXPECT_EQ(r.style, plain.style) << c.value;
        EXPECT_EQ(r.type, plain.type) << c.value;
      }
    }
    EXPECT_EQ(ot_is_null(&plain), c.null) << c.value;
    if (!c.null) { EXPECT_EQ(plain.value, c.expected) << c.value; }
    EXPECT_EQ(s_->callLevel, 0) << c.value;
  }
}

// The returns of a value computed in the same step (a local, a local and a
// constant or two locals in integer arithmetic, two slots' arithmetic), a
// class call whose argument is a local and a constant's arithmetic, its
// result popped and answered, or given to a local of the type (of a narrower
// type too), and two calls' results in arithmetic returned: for each integer
// type and operation, the locals whole or null, what the plain loop answers
// and leaves on the stack.
class FusedReturns : public obtest::ClassTest {};

TEST_F(FusedReturns, AgreeWithThePlainLoop) {
  const struct {
    const char16_t* type;
    const char* name;  // of the opcodes
    const char* push;
    const char* a;
    const char* b;
    const char* k;
  } types[] = {
      {u"int", "INT", "SM_PUSH_CONST_INT", "-3", "2", "32767"},
      {u"uint", "UINT", "SM_PUSH_CONST_UINT", "65535", "3", "2"},
      {u"byte", "BYTE", "SM_PUSH_CONST_BYTE", "200", "3", "100"},
      {u"long", "LONG", "SM_PUSH_CONST_LONG", "2147483647L", "-4L", "5L"},
      {u"ulong", "ULONG", "SM_PUSH_CONST_ULONG", "4000000000L", "7L", "500000000L"},
  };
  const char* const forms[] = {
      "SM_PUSH_LOCAL_VAR local:a\n$RET",
      "SM_PUSH_LOCAL_VAR local:a\n$K\n$OP\n$RET",
      "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\n$OP\n$RET",
      "$K\nSM_PUSH_LOCAL_VAR local:a\n$OP\n$RET",
      "SM_PUSH_LOCAL_VAR local:a\n$K\n$OP\nSM_PUSH_FUNC_CLASS vt:id class:u_fr\nSM_CLASS_CALL vt:id 1 0\n"
      "SM_POP_N_TIMES 1\n$RET",
      "SM_PUSH_LOCAL_VAR_LV local:b\nSM_PUSH_LOCAL_VAR local:a\n$K\n$OP\nSM_PUSH_FUNC_CLASS vt:id class:u_fr\n"
      "SM_CLASS_CALL vt:id 1 0\nSM_POP_N_TIMES 1\n$ASSIGN 0\nSM_PUSH_LOCAL_VAR local:b\n$RET",
      // A narrower local takes the result's low bits.
      "SM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_LOCAL_VAR local:a\n$K\n$OP\nSM_PUSH_FUNC_CLASS vt:id class:u_fr\n"
      "SM_CLASS_CALL vt:id 1 0\nSM_POP_N_TIMES 1\nSM_ASSIGN_BYTE 0\nSM_PUSH_LOCAL_VAR local:n\n$RET",
      // Two calls' results in arithmetic, returned: the second call's
      // argument a local's arithmetic with a constant, or a local.
      "SM_PUSH_LOCAL_VAR local:b\n$CALL\nSM_PUSH_LOCAL_VAR local:a\n$K\n$OP\n$CALL\n$OP\n$RET",
      "SM_PUSH_LOCAL_VAR local:a\n$K\n$OP\n$CALL\nSM_PUSH_LOCAL_VAR local:b\n$CALL\n$OP\n$RET",
  };
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  for (const auto& t : types) {
    for (const char* op : {"ADD", "SUB", "MULT"}) {
      for (const bool null : {false, true}) {
        if (s_) ob_mgr_terminate(s_);
        s_ = nullptr;
        kvbuild::Group group = obtest::user_group(u"u_fr");
        const std::string assign = std::string("SM_ASSIGN_") + t.name;
        const std::string set = "SM_PUSH_LOCAL_VAR_LV local:a\n" + std::string(t.push) + " " + t.a + "\n" + assign +
                                " 0\nSM_PUSH_LOCAL_VAR_LV local:b\n" + t.push + " " + t.b + "\n" + assign + " 0\n" +
                                (null ? "SM_PUSH_LOCAL_VAR_LV local:a\nSM_PUSH_NULL 1\n" + assign + " 0\n" : "");
        Routine id = routine(u"id", "SM_PUSH_LOCAL_VAR local:x\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
        id.args = {arg(u"x", t.type)};
        id.return_type = t.type;
        group.classes[0].routines = {id};
        for (std::size_t f = 0; f < std::size(forms); ++f) {
          std::string code = replace(forms[f], "$RET", "SM_STORE_RETURN_VAL 1\nSM_RETURN");
          code = replace(code, "$K", std::string(t.push) + " " + t.k);
          code = replace(code, "$OP", std::string("SM_") + op + "_" + t.name);
          code = replace(code, "$ASSIGN", assign);
          code = replace(code, "$CALL", "SM_PUSH_FUNC_CLASS vt:id class:u_fr\nSM_CLASS_CALL vt:id 1 0\nSM_POP_N_TIMES 1");
          Routine r = routine((u"f" + std::u16string(1, static_cast<char16_t>(u'0' + f))).c_str(), set + code + "\n",
                              {local(u"a", t.type), local(u"b", t.type), local(u"n", u"byte")});
          r.return_type = f == 6 ? u"byte" : t.type;
          group.classes[0].routines.push_back(r);
        }
        start({group});
        OB_GROUP_DATA* g = load(u"u_fr.udo");
        ASSERT_NE(g, nullptr);
        const std::uint16_t w = word(g, u"u_fr");
        OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, w);
        ASSERT_NE(cls, nullptr);
        for (std::size_t f = 0; f < std::size(forms); ++f) {
          const std::string what = std::string(t.name) + " " + op + (null ? " null" : "") + ", form " + std::to_string(f);
          void* found = g;
          std::uint16_t cw = w, rid = 0xFFFF;
          const std::u16string name = u"f" + std::u16string(1, static_cast<char16_t>(u'0' + f));
          rt_routine_srch_core(s_, &found, &cw, name.c_str(), nullptr, 0, 0, nullptr, &rid, nullptr, nullptr, nullptr,
                               nullptr);
          ASSERT_NE(rid, 0xFFFF) << what;
          OT_DATA_NODE results[2][3]{};
          std::uint32_t depth[2][3]{};
          for (const bool translated : {false, true}) {
            rttest::RunLoopScope loop(translated);
            // Three times: the second run fills the call site, the third takes it.
            for (int i = 0; i < 3; ++i) {
              EXPECT_GE(kvvm::ob::invoke_routine(s_, cls, nullptr, rid, 0, nullptr, &results[translated][i]), 0)
                  << what;
              depth[translated][i] = kvvm::rt::stack_depth(s_);
            }
          }
          const OT_DATA_NODE& plain = results[0][0];
          for (int run = 0; run < 2; ++run) {
            for (int i = 0; i < 3; ++i) {
              const OT_DATA_NODE& r = results[run][i];
              EXPECT_EQ(r.value, plain.value) << what;
              EXPECT_EQ(r.style, plain.style) << what;
              EXPECT_EQ(r.type, plain.type) << what;
              EXPECT_EQ(depth[run][i], depth[0][0]) << what;
            }
          }
          // Every form reads a: its null reaches the answer.
          EXPECT_EQ(ot_is_null(&plain), null) << what;
          EXPECT_EQ(s_->callLevel, 0) << what;
        }
      }
    }
  }
}

// The leaf marks a translation gives the class call sites: the steps a site
// may evaluate in place of the call and the locals they read. a and b are
// locals 0 and 1, x local 5, y local 70 (past the 32 the marks name).
TEST(LeafMarks, NameTheStepsASiteMayEvaluateAndTheLocalsTheyRead) {
  struct Names : kvbuild::AsmResolver {
    std::optional<std::uint32_t> constant(std::string_view, std::u16string_view) override { return 0; }
    std::optional<std::uint16_t> name(std::string_view kind, std::u16string_view n) override {
      if (kind != "local") return 0;
      return n == u"a" ? 0 : n == u"b" ? 1 : n == u"x" ? 5 : 70;
    }
  };
  const std::string ret = "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  const std::string call = "SM_PUSH_FUNC_CLASS vt:f class:u_c\nSM_CLASS_CALL vt:f 1 0\nSM_POP_N_TIMES 1\n";
  const struct {
    const char* what;
    std::string code;
    bool entry, leaf;
    std::uint64_t locals;
  } cases[] = {
      {"a local returned", "SM_PUSH_LOCAL_VAR local:a\n" + ret, true, true, 1},
      {"a local's sum with a constant", "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n" + ret, true,
       true, 1},
      {"a product of two locals", "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_MULT_INT\n" + ret, true,
       true, 3},
      {"a comparison choosing which local",
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 0L\nSM_LT_LONG\nSM_JUMPFALSE other\nSM_PUSH_LOCAL_VAR local:b\n" +
           ret + "other:\nSM_PUSH_LOCAL_VAR local:x\n" + ret,
       true, true, 1 | 2 | 32},
      {"a jump to a return",
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPTRUE yes\nSM_JUMP no\nyes:\n"
       "SM_PUSH_LOCAL_VAR local:a\n" + ret + "no:\nSM_PUSH_LOCAL_VAR local:b\n" + ret,
       true, true, 3},
      // fib's leaf half: the entry is a site's to try, the other half calls.
      {"a leaf half and a calling half",
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPFALSE rec\nSM_PUSH_LOCAL_VAR local:a\n" +
           ret + "rec:\nSM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n" + call + ret,
       true, false, 1},
      // A division may raise; a longlong comparison and a constant's return are not fused steps.
      {"a division", "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONG 2L\nSM_DIV_LONG\n" + ret, false, false, 0},
      {"a longlong comparison",
       "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_CONST_LONGLONG i64:2\nSM_LT_LONGLONG\nSM_JUMPFALSE no\n"
       "SM_PUSH_LOCAL_VAR local:a\n" + ret + "no:\nSM_PUSH_LOCAL_VAR local:b\n" + ret,
       false, false, 3},
      {"a constant returned", "SM_PUSH_CONST_LONG 7L\n" + ret, false, false, 0},
      {"a call first", "SM_PUSH_LOCAL_VAR local:a\n" + call + ret, false, false, 0},
      {"a local past the marks' 32", "SM_PUSH_LOCAL_VAR local:y\n" + ret, false, false, 0},
      // Past a return the code is not reached: the leaf stays one.
      {"code past a return", "SM_PUSH_LOCAL_VAR local:a\n" + ret + "SM_PUSH_CONST_LONG 2L\n" + call + ret, true, true, 1},
      // A jump into the middle of the fused comparison leaves it to its singles.
      {"a jump into a fused step",
       "back:\nSM_PUSH_LOCAL_VAR local:a\nmid:\nSM_PUSH_CONST_LONG 0L\nSM_LT_LONG\nSM_JUMPFALSE mid\n"
       "SM_PUSH_LOCAL_VAR local:a\n" + ret,
       false, false, 1},
  };
  for (const auto& c : cases) {
    Names names;
    std::string error;
    const auto assembled = kvbuild::assemble(c.code, &names, &error);
    ASSERT_TRUE(assembled) << c.what << ": " << error;
    std::vector<std::uint16_t> code = assembled->code;
    OB_PCODE_BLOCK block{};
    block.code = code.data();
    block.codeSize = static_cast<std::uint16_t>(code.size() * 2);
    block.maxStack = 8;
    const kvvm::rt::LeafMark m = kvvm::rt::leaf_mark_of(&block);
    ASSERT_TRUE(m.made) << c.what;
    EXPECT_EQ(m.entry, c.entry) << c.what;
    EXPECT_EQ(m.leaf, c.leaf) << c.what;
    if (c.entry) { EXPECT_EQ(m.locals, c.locals) << c.what; }
  }
}

}  // namespace
