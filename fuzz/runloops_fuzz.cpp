// The run loops against each other: the bytes choose a routine, assembled
// from statements a compiler makes (integer arithmetic and comparisons, jumps
// and bounded loops, assignments, steps and compound assignments of locals,
// returns of a local or of an expression from inside a block (two calls'
// results in arithmetic too), class calls of other routines and object
// calls of them on the instance the routine runs on (as this or as a local,
// now and then on a null object), one of which raises, another of which
// recurses a few calls deep (calling another on the way) and raises at the
// bottom for some arguments, calls of leaves (routines of a comparison and
// returns of their arguments or of integer arithmetic on them, a jump to a
// return, integer and null arguments too, one raising on one of its ways),
// divisions that may raise, reads and writes of a field of the instance or
// of a null object in locals), which a
// routine of a loaded group runs with its translated form, with the plain
// loop, and with the slow loop of a pending run (the debugger's own hook
// asked before each instruction). What the call answers, the value it
// returns, the errors it raised and the lines they were raised at must be
// the same, and so must the field's value after the run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "tools/libbuilder/assembler.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rtsteps.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"

namespace {

// The routine the bytes make: its locals are a0 and a1 (the arguments), x
// and y (long), k (the loop counter, integer), z (longlong), o (the
// instance, set first) and n (an object of the class, null).
constexpr int kX = 2, kY = 3, kK = 4, kZ = 5, kO = 6, kN = 7;

kvbuild::Routine routine(const char16_t* name, std::vector<const char16_t*> args, const char* code) {
  kvbuild::Routine r;
  r.name = name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    kvbuild::Arg a;
    a.name = std::u16string(u"a") + static_cast<char16_t>(u'0' + i);
    a.type = args[i];
    r.args.push_back(a);
  }
  r.return_type = u"long";
  r.assembly = code;
  return r;
}

kvbuild::Group fuzz_group() {
  kvbuild::Group g;
  g.name = u"u_fz";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(u"u_fz", u"userobject");
  kvbuild::Field f;
  f.name = u"f";
  f.type = u"long";
  c.fields = {f};
  kvbuild::Routine body = routine(u"body", {u"long", u"long"}, "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  const char16_t* const locals[][2] = {{u"x", u"long"},     {u"y", u"long"}, {u"k", u"integer"},
                                       {u"z", u"longlong"}, {u"o", u"u_fz"}, {u"n", u"u_fz"}};
  for (const auto& [name, type] : locals) {
    kvbuild::Local l;
    l.name = name;
    l.type = type;
    body.locals.push_back(l);
  }
  c.routines = {
      body,
      routine(u"twice", {u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"fails", {}, "SM_PUSH_CONST_LONG 1L\nSM_PUSH_CONST_LONG 0L\nSM_DIV_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"fib", {u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPFALSE rec\n"
              "SM_PUSH_LOCAL_VAR 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "rec:\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
              "SM_PUSH_FUNC_CLASS vt:fib class:u_fz\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 2L\nSM_SUB_LONG\n"
              "SM_PUSH_FUNC_CLASS vt:fib class:u_fz\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
              "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      // What the object calls of twice and fails name, in the group's pool.
      routine(u"calls", {},
              "SM_PUSH_THIS\nSM_PUSH_CONST_LONG 1L\nSM_DOTFUNCCALL gcall:\"u_fz.twice\" 1 0\nSM_POP_N_TIMES 2\n"
              "SM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"u_fz.fails\" 0 0\nSM_POP_N_TIMES 1\n"
              "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      // What the field reads and writes name, in the group's pool.
      routine(u"field", {},
              "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"u_fz.f\"\nSM_DOT 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      // deep(n): twice(n) + deep(n - 1) for n > 0 (line 2); else fails() for
      // n = 0 (line 3), 7 below.
      routine(u"deep", {u"long"},
              ".line 1\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPFALSE bottom\n"
              ".line 2\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_FUNC_CLASS vt:twice class:u_fz\nSM_CLASS_CALL vt:twice 1 0\n"
              "SM_POP_N_TIMES 1\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
              "SM_PUSH_FUNC_CLASS vt:deep class:u_fz\nSM_CLASS_CALL vt:deep 1 0\nSM_POP_N_TIMES 1\n"
              "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "bottom:\n.line 3\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 0L\nSM_EQ_LONG\nSM_JUMPFALSE low\n"
              "SM_PUSH_FUNC_CLASS vt:fails class:u_fz\nSM_CLASS_CALL vt:fails 0 0\nSM_POP_N_TIMES 0\n"
              "SM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "low:\n.line 4\nSM_PUSH_CONST_LONG 7L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      // Leaves, whose calls a site may evaluate without the door: a
      // comparison choosing an argument, an argument's sum with a constant
      // (which wraps at the width's limit), the arguments' product, the
      // same on integer arguments, and two that are leaves only on one
      // way: a constant's return, and a division that raises on line 2.
      routine(u"pick", {u"long", u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 0L\nSM_LT_LONG\nSM_JUMPFALSE own\n"
              "SM_PUSH_LOCAL_VAR 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "own:\nSM_PUSH_LOCAL_VAR 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"bump", {u"long", u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 7L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"product", {u"long", u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_LOCAL_VAR 1\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"ipick", {u"integer", u"integer"},
              "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_INT 3\nSM_GE_INT\nSM_JUMPTRUE big\n"
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_INT 32767\nSM_ADD_INT\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "big:\nSM_PUSH_LOCAL_VAR 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"clamp", {u"long", u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 100L\nSM_GT_LONG\nSM_JUMPFALSE low\n"
              "SM_PUSH_CONST_LONG 100L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "low:\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_LOCAL_VAR 1\nSM_SUB_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"ratio", {u"long", u"long"},
              ".line 1\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPTRUE div\n"
              "SM_PUSH_LOCAL_VAR 0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "div:\n.line 2\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_LOCAL_VAR 1\nSM_DIV_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      // A comparison whose one way jumps on to a return of the arguments' difference.
      routine(u"hop", {u"long", u"long"},
              "SM_PUSH_LOCAL_VAR 0\nSM_PUSH_CONST_LONG 10L\nSM_GT_LONG\nSM_JUMPTRUE big\nSM_JUMP small\n"
              "big:\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 100L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
              "small:\nSM_PUSH_LOCAL_VAR 0\nSM_PUSH_LOCAL_VAR 1\nSM_SUB_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
  };
  return g;
}

// The errors a run raised, each with the line it was raised at; a raised
// error stops the run.
std::vector<std::pair<std::int32_t, std::uint32_t>>& raised() {
  static std::vector<std::pair<std::int32_t, std::uint32_t>> r;
  return r;
}

// The libraries, written once; a session on them for each input, so that
// what a session makes for itself goes with it.
struct World {
  World() {
    kvfuzz::answer_boxes();
    kvfuzz::drive();
    std::string error;
    for (auto [path, g] : {std::pair{kVm, kvbuild::system_type_group()}, std::pair{kLib, fuzz_group()}}) {
      auto w = kvbuild::LibraryWriter::open(path, &error);
      auto b = kvbuild::build_group(g, {}, &error);
      if (!w || !b || w->write_group(*b) != 0) kvfuzz::broken("the fuzz library cannot be written");
      if (g.name == u"u_fz") layout = b->classes[0];
    }
    obSeams.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    kvvm::ob::install_seams(&obSeams);
    rtSeams.raise_error = [](ob_this* s, std::int32_t id) {
      raised().emplace_back(id, rt_find_line_entry_prev(s));
      return 0;
    };
    kvvm::rt::install_seams(&rtSeams);
  }

  static constexpr const char16_t* kVm = u"C:\\vm.kvd";
  static constexpr const char16_t* kLib = u"C:\\fz.kvd";
  kvvm::ob::Seams obSeams = kvvm::ob::default_seams();
  kvvm::rt::Seams rtSeams = kvvm::rt::default_seams();
  kvbuild::ClassLayout layout;
  // The constant operands of the object calls of twice and fails, as the
  // routine calls has them, and of the field f, as field has it.
  std::string twiceCall, failsCall, fieldRef;
};

struct Session {
  explicit Session(World& w) : layout(w.layout) {
    storage = kvstg_begin(0);
    s = ob_mgr_init_ex(nullptr, storage, World::kVm);
    const char16_t* list[] = {World::kLib};
    ob_set_liblist(s, list, 1, 0);
    if (ob_open_typedef_group(s, World::kVm, u"_typedef.grp", 0) != 1) kvfuzz::broken("no system type group");
    OB_GROUP_DATA* g = ob_loader_load_group(s, World::kLib, u"u_fz.udo", OB_LOCK_UNLOCKED, 0);
    if (!g) kvfuzz::broken("the fuzz group does not load");
    cls = ob_get_runtime_class(s, g, layout.class_word);
    if (!cls) kvfuzz::broken("no class to run");
    block = pcode(g, 0);
    if (w.twiceCall.empty()) {
      // The two SM_DOTFUNCCALL instructions of calls, in order.
      const OB_PCODE_BLOCK* calls = pcode(g, 4);
      std::vector<std::string> operands;
      for (std::uint32_t i = 0; i + 4 < calls->codeSize / 2u; ++i) {
        if (calls->code[i] == 44 && calls->code[i + 3] <= 1 && calls->code[i + 4] == 0)
          operands.push_back(std::to_string(calls->code[i + 1]) + " " + std::to_string(calls->code[i + 2]));
      }
      if (operands.size() != 2) kvfuzz::broken("the object calls' constants are not found");
      w.twiceCall = operands[0];
      w.failsCall = operands[1];
      const OB_PCODE_BLOCK* field = pcode(g, 5);
      for (std::uint32_t i = 0; i + 2 < field->codeSize / 2u && w.fieldRef.empty(); ++i) {
        if (field->code[i] == 32)
          w.fieldRef = std::to_string(field->code[i + 1]) + " " + std::to_string(field->code[i + 2]);
      }
      if (w.fieldRef.empty()) kvfuzz::broken("the field's constant is not found");
    }
    OB_OBJECT_LOCAL* made = nullptr;
    if (OB_OBJECT_LOCAL::create(s, g, layout.class_word, nullptr, &made) < 0 || !made)
      kvfuzz::broken("no instance to run on");
    instance = made;
    holder = made;
    ob_insert_instance_ref(s, made, &holder);
    OB_GROUP_DATA* fg = g;
    std::uint16_t cw = layout.class_word, type = 0, flags = 0;
    std::int32_t isArray = 0, status = 0;
    field = ob_type_field_ref(s, &fg, &cw, u"f", g, layout.class_word, &type, &isArray, &flags, &status);
    if (field == 0xFFFF || made->getField(field, &start) < 0) kvfuzz::broken("the instance has no field f");
  }
  ~Session() {
    ob_clear_instance_ref(s, &holder);
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }

  // The p-code block of the class's n-th routine.
  OB_PCODE_BLOCK* pcode(OB_GROUP_DATA* g, std::size_t n) {
    kvvm::rt::RoutineEntry e;
    if (!kvvm::ob::call_routine_entry(s, g->groupId, layout.class_word, layout.vtable_ids[n], &e))
      kvfuzz::broken("no routine to run");
    std::int32_t flag = 0;
    OB_ROUTINE_ENTRY* r = ob_fetch_routine(static_cast<OB_TYPE_DESCRIPTOR*>(e.classEntry), e.codeIndex, &flag);
    if (!r || !r->pcode) kvfuzz::broken("the routine has no p-code block");
    return r->pcode;
  }

  const kvbuild::ClassLayout& layout;
  kvstg_context* storage = nullptr;
  ob_this* s = nullptr;
  OB_RUNTIME_CLASS* cls = nullptr;
  OB_PCODE_BLOCK* block = nullptr;
  OB_OBJECT* instance = nullptr;  // the instance the routine runs on
  void* holder = nullptr;         // the session's reference to it
  std::uint16_t field = 0xFFFF;   // f's index, and its value before any run
  OT_DATA_NODE start{};
};

// Routines assembled from the bytes, as a compiler would write them: every
// statement leaves the stack as it found it and begins a line.
class Maker {
 public:
  Maker(const std::uint8_t* data, std::size_t size, const World& w) : at_(data), end_(data + size) {
    const kvbuild::ClassLayout& l = w.layout;
    twiceCall_ = w.twiceCall;
    failsCall_ = w.failsCall;
    fieldRef_ = w.fieldRef;
    cls_ = std::to_string(l.class_word);
    twice_ = std::to_string(l.vtable_ids[1]);
    fails_ = std::to_string(l.vtable_ids[2]);
    fib_ = std::to_string(l.vtable_ids[3]);
    deep_ = std::to_string(l.vtable_ids[6]);
    for (std::size_t i = 0; i < std::size(leaves_); ++i) leaves_[i] = std::to_string(l.vtable_ids[7 + i]);
  }
  std::string make() {
    line();
    lvalue(kO);
    emit("SM_PUSH_THIS");
    emit("SM_ASSIGN_OBINST 0");
    for (int n = 0; n < 24 && at_ < end_; ++n) statement(0, false);
    line();
    text_ += "SM_PUSH_LOCAL_VAR " + std::to_string(kX) + "\nSM_PUSH_LOCAL_VAR " + std::to_string(kY) +
             "\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
    return text_;
  }

 private:
  std::uint8_t next() { return at_ < end_ ? *at_++ : 0; }
  std::string label() { return "l" + std::to_string(labels_++); }
  void line() { text_ += ".line " + std::to_string(++line_) + "\n"; }
  void emit(const std::string& s) { text_ += s + "\n"; }
  void call(const std::string& vt, int args) {
    emit("SM_PUSH_FUNC_CLASS " + vt + " " + cls_);
    emit("SM_CLASS_CALL " + vt + " " + std::to_string(args) + " 0");
    emit("SM_POP_N_TIMES " + std::to_string(args));
  }
  // The same on the instance: its arguments already pushed above it.
  void object_call(const std::string& constant, int args) {
    emit("SM_DOTFUNCCALL " + constant + " " + std::to_string(args) + " 0");
    emit("SM_POP_N_TIMES " + std::to_string(args + 1));
  }
  // The field of o, or of n (null) now and then.
  void field(const char* access) {
    emit("SM_PUSH_LOCAL_VAR " + std::to_string(next() % 8 == 0 ? kN : kO));
    emit("SM_PUSH_CONST_REF " + fieldRef_);
    emit(access);
  }
  void constant() {
    const std::uint8_t kind = next();
    std::int64_t v = static_cast<std::int8_t>(next());
    if (kind % 5 == 0) v = 2147483647 - (v & 3);
    if (kind % 5 == 1) v *= 100000;
    emit("SM_PUSH_CONST_LONG " + std::to_string(static_cast<std::int32_t>(v)) + "L");
  }
  // A leaf's call: two arguments, of integer kind for ipick (its limits
  // now and then), a null now and then.
  void leaf_call(int depth) {
    const std::uint8_t which = next() % std::size(leaves_);
    for (int i = 0; i < 2; ++i) {
      const std::uint8_t v = next();
      if (v % 8 == 0)
        emit("SM_PUSH_NULL 1");
      else if (which == 3)
        emit("SM_PUSH_CONST_INT " + std::to_string(v % 8 == 1 ? 32767 : v % 8 == 2 ? -32768 : v % 8 - 5));
      else
        expression(depth + 1);
    }
    call(leaves_[which], 2);
  }
  static constexpr const char* kArith[] = {"SM_ADD_LONG", "SM_SUB_LONG", "SM_MULT_LONG"};
  // A long value pushed.
  void expression(int depth) {
    const std::uint8_t c = depth >= 3 ? next() % 2 : next() % 10;
    switch (c) {
      case 0: constant(); break;
      case 9: field("SM_DOT 0"); break;
      case 1: emit("SM_PUSH_LOCAL_VAR " + std::to_string(next() % 4)); break;
      case 2:
      case 3:
      case 4:
      case 6:
        expression(depth + 1);
        expression(depth + 1);
        emit(c == 2 ? "SM_ADD_LONG" : c == 3 ? "SM_SUB_LONG" : c == 4 ? "SM_MULT_LONG" : "SM_DIV_LONG");
        break;
      case 5:
        // Now and then a local and a constant's arithmetic as the argument.
        if (next() % 2) {
          emit("SM_PUSH_LOCAL_VAR " + std::to_string(next() % 4));
          constant();
          emit(kArith[next() % 3]);
        } else {
          expression(depth + 1);
        }
        call(twice_, 1);
        break;
      case 8: {
        // The instance as this, or as the local o that holds it (now and
        // then the null n).
        const std::uint8_t on = next();
        emit(on % 2 ? "SM_PUSH_THIS" : "SM_PUSH_LOCAL_VAR " + std::to_string(on % 8 == 2 ? kN : kO));
        expression(depth + 1);
        object_call(twiceCall_, 1);
        break;
      }
      default:
        if (const std::uint8_t d = next(); d % 4 == 0) {
          emit("SM_PUSH_CONST_LONG " + std::to_string(static_cast<int>(d / 4 % 6) - 1) + "L");
          call(deep_, 1);
          break;
        } else if (d % 4 == 1) {
          leaf_call(depth);
          break;
        }
        emit("SM_PUSH_CONST_LONG " + std::to_string(next() % 10) + "L");
        call(fib_, 1);
        break;
    }
  }
  // A boolean pushed.
  // The values compared as any integer kind: each reads its own width of the word.
  void comparison() {
    static const char* const kRelations[] = {"EQ", "NE", "GT", "LT", "GE", "LE"};
    static const char* const kKinds[] = {"LONG", "ULONG", "INT", "UINT"};
    expression(1);
    expression(1);
    const std::uint8_t c = next();
    emit(std::string("SM_") + kRelations[c % 6] + "_" + kKinds[(c / 6) % 4]);
  }
  void lvalue(int local) { emit("SM_PUSH_LOCAL_VAR_LV " + std::to_string(local)); }
  void statement(int depth, bool inLoop) {
    line();
    const std::uint8_t c = depth >= 2 ? next() % 4 : next() % 10;
    switch (c) {
      case 8:
        field("SM_DOT_LV 1");
        expression(0);
        emit("SM_ASSIGN_LONG 2");
        break;
      case 0: {
        // Mostly of its own width; now and then of a narrower one, which
        // keeps the local's higher bits.
        static const char* const kAssigns[] = {"SM_ASSIGN_LONG 0", "SM_ASSIGN_LONG 0", "SM_ASSIGN_LONG 0",
                                               "SM_ASSIGN_LONG 0", "SM_ASSIGN_LONG 0", "SM_ASSIGN_ULONG 0",
                                               "SM_ASSIGN_INT 0",  "SM_ASSIGN_BYTE 0"};
        const std::uint8_t b = next();
        lvalue(kX + b % 2);
        expression(0);
        emit(kAssigns[(b / 2) % 8]);
        break;
      }
      case 1: {
        static const char* const kCompound[] = {"SM_ADDASSIGN_LONG 0 0", "SM_SUBASSIGN_LONG 0 0", "SM_MULTASSIGN_LONG 0 0"};
        lvalue(next() % 4);
        expression(0);
        emit(kCompound[next() % 3]);
        break;
      }
      case 2:
        lvalue(next() % 4);
        emit(next() % 2 ? "SM_INCR_LONG 0 0" : "SM_DECR_LONG 0 0");
        break;
      case 3: {
        static const char* const kWidenings[] = {"SM_CNV_LONG_TO_LONGLONG 1", "SM_CNV_ULONG_TO_LONGLONG 1",
                                                 "SM_CNV_INT_TO_LONGLONG 1", "SM_CNV_UINT_TO_LONGLONG 1",
                                                 "SM_CNV_BYTE_TO_LONGLONG 1"};
        lvalue(kZ);
        expression(1);
        emit(kWidenings[next() % 5]);
        emit("SM_ADDASSIGN_LONGLONG 0 0");
        break;
      }
      case 4: {
        const std::string skip = label();
        comparison();
        emit(next() % 2 ? "SM_JUMPFALSE " + skip : "SM_JUMPTRUE " + skip);
        for (int n = 1 + next() % 3; n > 0; --n) statement(depth + 1, inLoop);
        text_ += skip + ":\n";
        break;
      }
      case 5: {
        if (inLoop) {
          const std::string to = label();  // a jump past nothing: to the next line
          emit("SM_JUMP " + to);
          text_ += to + ":\n";
          break;
        }
        const std::string top = label();
        lvalue(kK);
        emit("SM_PUSH_CONST_INT 0");
        emit("SM_ASSIGN_INT 0");
        text_ += top + ":\n";
        for (int n = 1 + next() % 3; n > 0; --n) statement(depth + 1, true);
        lvalue(kK);
        emit("SM_INCR_INT 0 0");
        emit("SM_PUSH_LOCAL_VAR " + std::to_string(kK));
        const std::uint8_t bound = next();
        emit("SM_PUSH_CONST_INT " + std::to_string(1 + bound % 5));
        emit(bound & 0x80 ? "SM_LT_UINT" : "SM_LT_INT");
        emit("SM_JUMPTRUE " + top);
        break;
      }
      case 6:
        // Inside a block now and then: a return of a local (the integer k
        // too) or of an expression.
        if (const std::uint8_t r = next(); depth > 0 && r % 8 == 1) {
          if (r & 0x80) {
            emit("SM_PUSH_LOCAL_VAR " + std::to_string(next() % 5));
          } else if (r & 0x40) {
            // Two calls' results in arithmetic, each call's argument a
            // local or its arithmetic with a constant.
            for (int i = 0; i < 2; ++i) {
              emit("SM_PUSH_LOCAL_VAR " + std::to_string(next() % 4));
              if (next() % 2) {
                constant();
                emit(kArith[next() % 3]);
              }
              call(twice_, 1);
            }
            emit(kArith[next() % 3]);
          } else {
            expression(0);
          }
          emit("SM_STORE_RETURN_VAL 1");
          emit("SM_RETURN");
          break;
        }
        if (const std::uint8_t f = next(); f % 4 == 0) {
          if (f & 0x80) {
            emit(f & 0x40 ? "SM_PUSH_THIS" : "SM_PUSH_LOCAL_VAR " + std::to_string(kO));
            object_call(failsCall_, 0);
          } else {
            call(fails_, 0);
          }
          emit("SM_POP");
          break;
        }
        [[fallthrough]];
      default:
        lvalue(kX + next() % 2);
        expression(0);
        emit("SM_ADDASSIGN_LONG 0 0");
        break;
    }
  }

  const std::uint8_t* at_;
  const std::uint8_t* end_;
  std::string cls_, twice_, fails_, fib_, deep_, twiceCall_, failsCall_, fieldRef_;
  std::string leaves_[7];  // pick, bump, product, ipick, clamp, ratio, hop
  std::string text_;
  int labels_ = 0;
  int line_ = 0;
};

struct Outcome {
  std::int32_t answer;
  std::uintptr_t value;
  std::uint16_t style, type;
  std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
  std::int32_t callLevel;
  std::uint32_t depth;
  std::uintptr_t field;
  bool operator==(const Outcome&) const = default;
};

Outcome run(Session& w, bool translated, bool pending, std::int32_t a0, std::int32_t a1) {
  kvvm::rt::set_translated_runs(translated);
  // The mode word alone: a change through ob_set_mode would close the library list.
  const std::int32_t mode = w.s->mode;
  if (pending) w.s->mode = OB_MODE_PENDING_RUN;
  raised().clear();
  // What a stopped run leaves on the stack stays there: each run starts on an empty one.
  w.s->exprStackTop = w.s->exprStackBase;
  w.instance->setField(w.field, &w.start);
  OT_DATA_NODE args[2] = {{static_cast<std::uint32_t>(a0), 0x1D00, OT_LONG}, {static_cast<std::uint32_t>(a1), 0x1D00, OT_LONG}};
  OT_DATA_NODE result{};
  Outcome o{};
  o.answer = kvvm::ob::invoke_routine(w.s, w.cls, w.instance, w.layout.vtable_ids[0], 2, args, &result);
  w.s->mode = mode;
  o.value = result.value;
  o.style = result.style;
  o.type = result.type;
  o.errors = raised();
  o.callLevel = w.s->callLevel;
  o.depth = kvvm::rt::stack_depth(w.s);
  OT_DATA_NODE f{};
  w.instance->getField(w.field, &f);
  o.field = f.value;
  // A field's packet that a stopped run left on the stack lets the instance go.
  kvvm::rt::unwind_stack(w.s, 0);
  kvvm::rt::run_context(w.s).pendingException = nullptr;
  w.s->haltFlag = 0;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* world = new World;
  if (size < 2) return 0;
  const auto a0 = static_cast<std::int8_t>(data[0]), a1 = static_cast<std::int8_t>(data[1]);
  Session session(*world);
  std::string error;
  auto code = kvbuild::assemble(Maker(data + 2, size - 2, *world).make(), nullptr, &error);
  if (!code) kvfuzz::broken(("a routine made from the bytes does not assemble: " + error).c_str());
  std::vector<OB_PCODE_LINE> lines;
  for (const kvbuild::LineEntry& l : code->lines) lines.push_back({l.line, l.offset});
  // The block's code is the bytes' for the input: its translation is the
  // session's, checked against the code it was made from.
  OB_PCODE_BLOCK& b = *session.block;
  const OB_PCODE_BLOCK kept = b;
  b.pool = nullptr;
  b.code = code->code.data();
  b.codeSize = static_cast<std::uint16_t>(code->code.size() * 2);
  b.codeUsed = b.codeSize;
  b.lines = lines.data();
  b.lineCount = static_cast<std::uint16_t>(lines.size());
  b.linesUsed = b.lineCount;
  b.maxStack = 64;
  const Outcome plain = run(session, false, false, a0, a1);
  const Outcome translated = run(session, true, false, a0, a1);
  const Outcome slow = run(session, true, true, a0, a1);
  b = kept;
  if (!(plain == translated) || !(plain == slow)) {
    for (const Outcome* o : {&plain, &translated, &slow}) {
      std::fprintf(stderr, "%s: answer %d value %lu style %04x type %u call level %d depth %u field %lu errors",
                   o == &plain ? "plain" : o == &slow ? "slow" : "translated", o->answer,
                   static_cast<unsigned long>(o->value), o->style,
                   o->type, o->callLevel, o->depth, static_cast<unsigned long>(o->field));
      for (const auto& [id, line] : o->errors) std::fprintf(stderr, " %d@%u", id, line);
      std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "%s", Maker(data + 2, size - 2, *world).make().c_str());
    kvfuzz::broken("the translated routine, the plain loop and the slow loop disagree");
  }
  return 0;
}
