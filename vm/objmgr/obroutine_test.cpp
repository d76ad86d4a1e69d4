#include "vm/objmgr/obroutine.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/logs/kvlog.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_log_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace {

constexpr std::uint16_t kInteger = 1, kLong = 2;
constexpr std::uint16_t kVar = 0x0500;  // in use, held in the record

class Routines : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    declare_class(u"grp");
  }
  // A group with a class k of the prototypes f(integer), f(long) and event f.
  void declare_class(const char16_t* group) {
    g_ = ob_create_group_structure(c_, group);
    ASSERT_NE(g_, nullptr);
    std::int32_t status = -1;
    w_ = ob_type_declare(c_, g_, u"k", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
    // Prototypes: f(integer), f(long), event f.
    ob_reset_proto_work_table();
    OB_PROTO_ARG intArg{0xFFFF, 0, kInteger, 0}, longArg{0xFFFF, 0, kLong, 0};
    for (int i = 0; i < 3; ++i) {
      OB_PROTO_DECL decl{};
      decl.name = u"f";
      decl.event = i == 2;
      decl.moduleId = 0xFFFF;
      decl.args = i == 0 ? &intArg : i == 1 ? &longArg : nullptr;
      decl.argCount = i < 2 ? 1 : 0;
      decl.local = 1;
      ob_type_proto_decl(c_, g_, w_, &decl, &status);
      ASSERT_EQ(status, 0);
    }
    ob_type_process_protos(c_, g_, w_);
    ob_reset_proto_work_table();
    d_ = kvvm::ob::type_descriptor(g_, w_);
  }
  void TearDown() override {
    ob_close_routine(c_);
    ob_del_group_structure(c_, g_);
    RecordTest::TearDown();
  }
  // Declares the routine of a prototype and records its id there.
  std::uint16_t routine(std::uint16_t proto, std::uint16_t* id) {
    std::int32_t status = -1;
    const bool event = d_->protoElements[proto].proto->bits & 0x0100;
    const std::uint16_t m = ob_rout_declare(c_, g_, d_, u"f", nullptr, event, 0, proto, 0, id, g_->subPool, 0, &status);
    EXPECT_EQ(status, 0);
    d_->protoElements[proto].proto->routineId = *id;
    return m;
  }
  // The routine of f(integer) with its argument, a, as its one local.
  std::uint16_t routine_of_a() {
    std::uint16_t id = 0;
    const std::uint16_t m = routine(0, &id);
    EXPECT_NE(ob_open_routine(c_, d_, m), nullptr);
    std::int32_t status = -1;
    ob_local_var_declare(c_, g_, u"a", kInteger, 0, kVar, &status);
    ob_close_routine(c_);
    return m;
  }
  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t w_ = OB_NO_CLASS;
  OB_TYPE_DESCRIPTOR* d_ = nullptr;
};

TEST_F(Routines, OverloadsEventsAndReuse) {
  std::uint16_t id0 = 0, id1 = 0, idEvent = 0, again = 0;
  const std::uint16_t m0 = routine(0, &id0);
  const std::uint16_t m1 = routine(1, &id1);
  const std::uint16_t me = routine(2, &idEvent);
  EXPECT_NE(m0, m1) << "an overload gets a second entry of the name";
  EXPECT_NE(id0, id1);
  EXPECT_EQ(std::u16string(ob_get_module_name(d_, m1)), u"f");
  EXPECT_EQ(std::u16string(ob_get_module_name(d_, me)), u"+f") << "the event's entry beside the function's";
  EXPECT_EQ(idEvent & 0x8000, 0x8000) << "an event script's id";
  EXPECT_EQ(routine(0, &again), m0) << "the same prototype reuses the entry";
  EXPECT_EQ(again, id0) << "and its routine";
  const OB_LOOKUP_ENTRY* e = kvvm::ob::lookup_entry(d_->routineNames.lookup, m0);
  EXPECT_EQ(e->value.style, 0x1500);
  EXPECT_EQ(e->value.type, OB_NO_CLASS);
  std::int32_t status = -1;
  std::uint16_t none = 0;
  const std::uint16_t ref = ob_rout_declare(c_, g_, d_, u"gf", nullptr, 0, 1, 7, 42, &none, g_->subPool, 0, &status);
  EXPECT_EQ(none, 0xFFFF) << "a reference entry has no routine";
  e = kvvm::ob::lookup_entry(d_->routineNames.lookup, ref);
  EXPECT_EQ(e->value.value, 42u);
  EXPECT_EQ((e->value.style >> 1) & 0x1F, 1);
  EXPECT_EQ(ob_open_routine(c_, d_, ref), nullptr) << "nothing to open";
  EXPECT_NE(ob_open_routine(c_, d_, m0), nullptr);
  EXPECT_EQ(ob_get_current_pcode_blk(c_), static_cast<OB_ROUTINE_ENTRY*>(c_->currentRoutine)->pcode);
}

TEST_F(Routines, WithoutARoutineDeclarationsGoToTheGroup) {
  std::int32_t status = -1;
  const std::uint16_t gv = ob_local_var_declare(c_, g_, u"gv", kInteger, 0, kVar, &status);
  ASSERT_NE(gv, OB_NO_INDEX);
  EXPECT_EQ(ob_shared_var_reference(c_, g_, u"gv", nullptr, nullptr, nullptr, nullptr, nullptr), gv);
  EXPECT_EQ(ob_local_var_reference(c_, g_, u"gv", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX);
  const std::uint32_t groupConst = ob_set_const(c_, g_, u"abc", OB_CONST_TEXT, 1, 8);
  EXPECT_EQ(groupConst & 0x80000000u, 0x80000000u) << "the group's pool";

  std::uint16_t id = 0;
  ASSERT_NE(ob_open_routine(c_, d_, routine(0, &id)), nullptr);
  const std::uint16_t lv = ob_local_var_declare(c_, g_, u"lv", kInteger, 0, kVar, &status);
  ASSERT_NE(lv, OB_NO_INDEX);
  OB_VALUE* slot = nullptr;
  EXPECT_EQ(ob_local_var_reference(c_, g_, u"lv", nullptr, nullptr, nullptr, &slot, nullptr), lv);
  EXPECT_EQ(ob_shared_var_reference(c_, g_, u"lv", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX);
  ob_local_set_var(c_, g_, lv, 0x12345678);
  ob_local_set_id_var(c_, g_, lv, 0x9999);
  EXPECT_EQ(slot->value, 0x12349999u);
  const std::uint32_t localConst = ob_set_const(c_, g_, u"abc", OB_CONST_TEXT, 1, 8);
  EXPECT_EQ(localConst & 0x80000000u, 0u) << "the routine's own pool";
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ob_get_const(c_, g_, localConst))), u"abc");
  ob_close_routine(c_);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ob_get_const(c_, g_, groupConst))), u"abc");
}

TEST_F(Routines, EachActivationHasPrivateLocals) {
  std::uint16_t id = 0;
  const std::uint16_t m = routine(0, &id);
  ASSERT_NE(ob_open_routine(c_, d_, m), nullptr);
  std::int32_t status = -1;
  ob_local_var_declare(c_, g_, u"a", kInteger, 0, kVar, &status);  // the argument
  ob_local_var_declare(c_, g_, u"x", kInteger, 0, kVar, &status);
  ob_close_routine(c_);
  const std::int32_t level = c_->callLevel;

  OB_VALUE outerArg{7, kVar, kInteger};
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &outerArg, 1, 0), 1);
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, 7u);
  ob_get_local_var_slot(c_, &g, 1)->value = 100;
  // The routine calls itself.
  OB_VALUE innerArg{8, kVar, kInteger};
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &innerArg, 1, 0), 1);
  EXPECT_EQ(kvvm::ob::frame_count(c_), 2u);
  EXPECT_EQ(c_->callLevel, level + 2);
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, 8u);
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 1)->value, 0u) << "a fresh local";
  ob_get_local_var_slot(c_, &g, 1)->value = 200;
  ob_close_routine_inst(c_);
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, 7u) << "the outer call's values survive";
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 1)->value, 100u);
  // The routine entry itself was never written.
  OB_ROUTINE_ENTRY* r = ob_open_routine(c_, d_, m);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->locals.lookup->entries[1].value.value, 0u);
  ob_close_routine(c_);
  ob_close_routine_inst(c_);
  EXPECT_EQ(c_->callLevel, level);
  EXPECT_EQ(c_->currentRoutine, nullptr);
  EXPECT_EQ(ob_open_routine_inst(c_, g_, d_, 0x7777, nullptr, 0, 0), 0) << "no such module";
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
}

// A popped activation's frame is taken again by the next one: each starts
// from its routine's own locals, whatever the frame held before or how many
// locals the earlier routine had.
TEST_F(Routines, AFrameTakenAgainStartsFromItsRoutine) {
  std::int32_t status = -1;
  std::uint16_t id0 = 0, id1 = 0;
  const std::uint16_t small = routine(0, &id0), large = routine(1, &id1);
  ASSERT_NE(ob_open_routine(c_, d_, small), nullptr);
  ob_local_var_declare(c_, g_, u"a", kInteger, 0, kVar, &status);
  ob_local_var_declare(c_, g_, u"x", kInteger, 0, kVar, &status);
  ob_close_routine(c_);
  ASSERT_NE(ob_open_routine(c_, d_, large), nullptr);
  for (const char16_t* name : {u"a", u"p", u"q", u"r", u"s", u"t", u"u", u"v", u"w", u"y"})
    ob_local_var_declare(c_, g_, name, kLong, 0, kVar, &status);
  ob_close_routine(c_);
  OB_GROUP_DATA* g = g_;
  struct Step {
    std::uint16_t module;
    std::uint32_t arg;
    std::uint16_t locals;
  };
  // Small, then a larger routine in the same frame, then small again, nested too.
  const Step steps[] = {{small, 1, 2}, {large, 2, 10}, {small, 3, 2}, {large, 4, 10}};
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      OB_VALUE arg{step.arg, kVar, step.module == small ? kInteger : kLong};
      ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, step.module, &arg, 1, 0), 1);
      OB_ROUTINE_ENTRY* copy = static_cast<OB_ROUTINE_ENTRY*>(c_->currentRoutine);
      ASSERT_EQ(copy->locals.lookup->highWater, step.locals);
      EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, step.arg);
      EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->type, arg.type);
      for (std::uint16_t i = 1; i < step.locals; ++i) {
        EXPECT_EQ(ob_get_local_var_slot(c_, &g, i)->value, 0u) << "local " << i << " starts fresh";
        ob_get_local_var_slot(c_, &g, i)->value = 1000 + i;
      }
      EXPECT_EQ(ob_get_local_var_slot(c_, &g, step.locals), nullptr) << "no local past the routine's own";
      if (round == 1) {
        // One level deeper while the frame is in use: the nested call gets another frame.
        OB_VALUE inner{9, kVar, kInteger};
        ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, small, &inner, 1, 0), 1);
        EXPECT_EQ(ob_get_local_var_slot(c_, &g, 1)->value, 0u);
        ob_close_routine_inst(c_);
        EXPECT_EQ(ob_get_local_var_slot(c_, &g, 1)->value, 1001u) << "the outer frame keeps its values";
      }
      ob_close_routine_inst(c_);
    }
  }
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  OB_ROUTINE_ENTRY* r = ob_open_routine(c_, d_, large);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->locals.lookup->entries[1].value.value, 0u) << "the routine's own table was never written";
  ob_close_routine(c_);
}

// A frame taken again for the routine it was last filled from keeps the
// copy of the routine's entry and its table's header while neither changed.
// After each writer of what the copy takes, of the routine or of the
// activation's own copy, the next activation's copy is the routine's as it
// stands, with its locals found by name.
TEST_F(Routines, AFrameFilledAfterAWriterSeesTheChange) {
  const std::uint16_t m = routine_of_a();
  auto routine_entry = [&] {
    OB_ROUTINE_ENTRY* r = ob_open_routine(c_, d_, m);
    ob_close_routine(c_);
    return r;
  };
  auto declare = [&](const char16_t* name) {
    ASSERT_NE(ob_open_routine(c_, d_, m), nullptr);
    std::int32_t status = -1;
    EXPECT_NE(ob_local_var_declare(c_, g_, name, kInteger, 0, kVar, &status), OB_NO_INDEX);
    ob_close_routine(c_);
  };
  auto found = [&](const char16_t* name) {
    return ob_local_var_reference(c_, g_, name, nullptr, nullptr, nullptr, nullptr, nullptr) != OB_NO_INDEX;
  };
  // A routine as it is decoded from its stored records: no symbol table
  // until a name look-up builds one.
  auto decoded = [&] {
    OB_ROUTINE_ENTRY* r = routine_entry();
    ob_del_symtab(c_, r->locals.symtab);
    r->locals.symtab = nullptr;
    r->locals.lookup->symtab = nullptr;
    kvvm::ob::table_changed(r->locals.lookup);
  };
  OB_VALUE arg{7, kVar, kInteger};
  // Opens an activation, the call door's or not, checks its copy against
  // the routine and runs during() while it is open.
  auto activation = [&](const std::string& what, bool door, const std::function<void()>& during) {
    SCOPED_TRACE(what + (door ? " (the call door's)" : ""));
    const OB_ROUTINE_ENTRY* r = routine_entry();
    if (door) {
      ASSERT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1), nullptr);
    } else {
      ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
    }
    const auto* copy = static_cast<const OB_ROUTINE_ENTRY*>(c_->currentRoutine);
    ASSERT_NE(copy, r);
    const OB_ROUTINE_FRAME* frame = kvvm::ob::current_frame(c_);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->groupId, g_->groupId);
    EXPECT_EQ(frame->classId, d_->slot->classWord);
    EXPECT_EQ(frame->moduleId, m);
    EXPECT_EQ(copy->record, r->record);
    EXPECT_EQ(copy->pcode, r->pcode);
    EXPECT_EQ(copy->pool, r->pool);
    EXPECT_EQ(copy->source, r->source);
    EXPECT_EQ(copy->locals.pool, r->locals.pool);
    EXPECT_EQ(copy->locals.symtab, r->locals.symtab);
    const OB_LOOKUP_TABLE* t = copy->locals.lookup;
    const OB_LOOKUP_TABLE* from = r->locals.lookup;
    ASSERT_NE(t, from);
    EXPECT_EQ(t->symtab, from->symtab);
    EXPECT_EQ(t->pool, from->pool);
    EXPECT_EQ(t->growStep, from->growStep);
    EXPECT_EQ(t->highWater, from->highWater);
    for (std::uint32_t i = 0; i < from->highWater; ++i) {
      const char16_t* name = kvvm::ob::lookup_name(from, static_cast<std::uint16_t>(i));
      if (name && (from->entries[i].value.style & OB_STYLE_INUSE)) { EXPECT_TRUE(found(name)) << "local " << i; }
    }
    OB_GROUP_DATA* g = g_;
    EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, 7u);
    if (during) during();
    if (door) {
      kvvm::ob::close_door_activation(c_);
    } else {
      ob_close_routine_inst(c_);
    }
    EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  };
  // The writers that add no local come first: the call door's common
  // opening takes a routine whose locals are its arguments.
  struct Writer {
    const char* what;
    std::function<void()> before;  // while no activation is open
    std::function<void()> during;  // in the activation before the check
  };
  const Writer writers[] = {
      {"the routine's symbol table built by a name look-up", [&] {
         decoded();
         ASSERT_NE(ob_open_routine(c_, d_, m), nullptr);
         EXPECT_TRUE(found(u"a"));
         ob_close_routine(c_);
         EXPECT_NE(routine_entry()->locals.symtab, nullptr);
       },
       nullptr},
      {"a symbol table built over the activation's copy", [&] { decoded(); },
       [&] {
         EXPECT_TRUE(found(u"a"));
         EXPECT_NE(static_cast<OB_ROUTINE_ENTRY*>(c_->currentRoutine)->locals.symtab, nullptr);
       }},
      {"the routine's table given a symbol table again", [&] {
         OB_ROUTINE_ENTRY* r = routine_entry();
         ASSERT_NE(ob_build_symtab(c_, r->locals.buckets, r->locals.lookup, r->locals.pool, g_->subPool), nullptr);
       },
       nullptr},
      {"a local declared into the routine after it was made", [&] { declare(u"late"); }, nullptr},
      {"an entry of the routine's table taken out of use", [&] {
         declare(u"gone");
         OB_ROUTINE_ENTRY* r = routine_entry();
         ob_looksym_delete(c_, &r->locals, ob_var_reference(c_, &r->locals, u"gone", nullptr, nullptr));
       },
       nullptr},
      {"a new overload declared beside it", [&] {
         std::uint16_t id = 0;
         routine(1, &id);
       },
       nullptr},
      {"the routine made ready again with its code kept", [&] {
         std::uint16_t id = d_->protoElements[0].proto->routineId;
         ASSERT_EQ(ob_reuse_routine(c_, d_->routines, id, 0, g_->subPool, 0), 1);
         declare(u"a");
       },
       nullptr},
      {"the routine made ready again with new code", [&] {
         std::uint16_t id = d_->protoElements[0].proto->routineId;
         ASSERT_EQ(ob_reuse_routine(c_, d_->routines, id, 0, g_->subPool, 1), 1);
         declare(u"a");
         declare(u"b");
       },
       nullptr},
  };
  for (const bool door : {false, true}) {
    for (const Writer& w : writers) {
      // Two activations: the second fills the frame the first left.
      activation(std::string(w.what) + ": before", door, nullptr);
      activation(std::string(w.what) + ": again", door, nullptr);
      w.before();
      activation(std::string(w.what) + ": after", door, w.during);
      activation(std::string(w.what) + ": once more", !door, nullptr);
    }
  }
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
}

// The call door's common opening takes a routine with locals past its
// arguments as every opening takes it: each activation starts from the
// routine's values, whatever the one before wrote, and a local whose value
// each activation makes for itself (a text) is made, also when it is
// declared after calls the door opened in place.
TEST_F(Routines, TheDoorOpensLocalsPastTheArgumentsAsEveryOpeningDoes) {
  const std::uint16_t m = routine_of_a();
  // A local of the routine with its value; a text's is a constant of the routine's pool.
  auto declare = [&](const char16_t* name, std::uint16_t type, std::uint16_t style, std::uintptr_t value) {
    ASSERT_NE(ob_open_routine(c_, d_, m), nullptr);
    std::int32_t status = -1;
    ASSERT_NE(ob_local_var_declare(c_, g_, name, type, 0, style, &status), OB_NO_INDEX);
    OB_VALUE* slot = nullptr;
    ob_local_var_reference(c_, g_, name, nullptr, nullptr, nullptr, &slot, nullptr);
    ASSERT_NE(slot, nullptr);
    slot->value = type == OT_STRING ? ob_set_const(c_, g_, u"abc", OB_CONST_TEXT, 1, 8) : value;
    ob_close_routine(c_);
  };
  struct Local {
    std::uint16_t style, type;
    std::uintptr_t value;  // of a value held in its record; else whether it has one
    bool operator==(const Local&) const = default;
  };
  // The locals of an activation as it opens; then `during` writes into them.
  auto opened = [&](bool door, bool plain, const std::function<void(OB_LOOKUP_TABLE*)>& during) {
    std::vector<Local> locals;
    OB_VALUE arg{7, kVar, kInteger};
    if (door) {
      EXPECT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1), nullptr);
    } else {
      EXPECT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
    }
    auto* copy = static_cast<OB_ROUTINE_ENTRY*>(c_->currentRoutine);
    if (!copy) return locals;
    if (door) { EXPECT_EQ(kvvm::ob::current_frame(c_)->plainTaken == 1, plain) << "the opening made in place"; }
    OB_LOOKUP_TABLE* t = copy->locals.lookup;
    for (std::uint32_t i = 0; i < t->highWater; ++i) {
      const OB_VALUE& v = t->entries[i].value;
      const bool outside = ((v.style >> 10) & 7) == 3;
      locals.push_back({v.style, v.type, outside ? v.value != 0 : v.value});
    }
    if (during) during(t);
    if (door) {
      kvvm::ob::close_door_activation(c_);
    } else {
      ob_close_routine_inst(c_);
    }
    EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
    return locals;
  };
  auto overwrite = [](OB_LOOKUP_TABLE* t) {
    for (std::uint32_t i = 0; i < t->highWater; ++i)
      if (((t->entries[i].value.style >> 10) & 7) == 1) t->entries[i].value.value = 99;
  };

  declare(u"n", kLong, kVar, 5);
  const std::vector<Local> given = opened(false, false, nullptr);
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0].value, 7u) << "the argument";
  EXPECT_EQ(given[1].value, 5u) << "the routine's value";
  EXPECT_EQ(opened(true, true, overwrite), given) << "the first in place";
  EXPECT_EQ(opened(true, true, overwrite), given) << "a frame the door filled";
  EXPECT_EQ(opened(false, false, overwrite), given);
  EXPECT_EQ(opened(true, true, nullptr), given) << "after another opening wrote the frame";

  declare(u"s", OT_STRING, 0x1100, 0);
  const std::vector<Local> made = opened(false, false, nullptr);
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ((made[2].style >> 10) & 7, 3) << "the text made for the activation";
  EXPECT_EQ(made[2].value, 1u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(opened(true, false, overwrite), made) << "made by the full opening";
}

// Whether this thread's trace checks see the debug log within a look-up
// interval of them.
bool debug_log_seen(bool present) {
  for (std::uint32_t i = 0; i <= 2 * kvvm::ob::kChecksPerLookup; ++i) {
    if (static_cast<bool>(kvvm::ob::TraceScope(nullptr, 20)) == present) return true;
  }
  return false;
}

// The declaration trace of an activation (class 20) writes its entering,
// pushing and leaving lines on opening and its popping line on closing; an
// activation opened while nothing traced writes no popping line, so that a
// debug log registered meanwhile never gets one without its pushing line.
TEST_F(Routines, AnActivationsTraceLinesComeInPairs) {
  const std::uint16_t m = routine_of_a();
  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  obtest::ClassLog log(20);
  OB_VALUE arg{7, kVar, kInteger};

  ASSERT_TRUE(debug_log_seen(false));
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
  ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK);
  ASSERT_TRUE(debug_log_seen(true));
  ob_close_routine_inst(c_);
  EXPECT_EQ(log.written, 0) << "opened untraced, closed without a line";

  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
  EXPECT_EQ(log.written, 3) << "entering, pushing, leaving";
  ob_close_routine_inst(c_);
  EXPECT_EQ(log.written, 4) << "popping";

  ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK);
  EXPECT_TRUE(debug_log_seen(false));
  name->Release();
}

// The call door closes the activations it opened and only those, the
// innermost first; the call level it raised itself stays as it was.
TEST_F(Routines, TheCallDoorClosesOnlyTheActivationsItOpened) {
  const std::uint16_t m = routine_of_a();
  const std::int32_t level = c_->callLevel;
  OB_VALUE arg{7, kVar, kInteger};
  OB_ROUTINE_ENTRY* outer = kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(c_->currentRoutine, outer);
  EXPECT_EQ(c_->callLevel, level) << "the door's own raise of the level";
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(ob_get_local_var_slot(c_, &g, 0)->value, 7u);

  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);  // not the door's
  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(kvvm::ob::frame_count(c_), 2u) << "the innermost is not the door's";
  ob_close_routine_inst(c_);
  EXPECT_EQ(c_->currentRoutine, outer);

  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  EXPECT_EQ(c_->callLevel, level);
  EXPECT_EQ(c_->currentRoutine, nullptr);
  kvvm::ob::close_door_activation(c_);  // nothing left of the door's
  EXPECT_EQ(c_->callLevel, level);

  EXPECT_EQ(kvvm::ob::open_door_activation(c_, g_, d_, 0x7777, nullptr, 0), nullptr) << "no such module";
  EXPECT_EQ(c_->callLevel, level);
  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(c_->callLevel, level) << "a failed opening leaves nothing to close";
}

// The activations and the frames kept for the next ones share one list: a
// nested opening takes a kept frame, one the debugger popped stays its own
// and comes back where it was, each frame holds its own values and what its
// opening wrote, and beyond the frames kept a closed one is freed.
TEST_F(Routines, TheActivationsAndTheFramesKeptForThemShareOneList) {
  const std::uint16_t m = routine_of_a();
  std::vector<OB_VALUE> args;
  for (std::uint32_t i = 0; i < 80; ++i) args.push_back(OB_VALUE{100 + i, kVar, kInteger});
  auto value = [](const OB_ROUTINE_FRAME* f) { return f->copy.locals.lookup->entries[0].value.value; };
  // What an opening of the door writes into its frame, the common one as well.
  auto check_opened = [&](const OB_ROUTINE_FRAME* f, std::uintptr_t expected) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(&f->copy, c_->currentRoutine);
    EXPECT_EQ(value(f), expected);
    EXPECT_TRUE(f->door);
    EXPECT_FALSE(f->traced);
    EXPECT_FALSE(f->placesMade);
    EXPECT_EQ(f->caller, 0u);
    EXPECT_EQ(f->argCount, 1u);
    EXPECT_EQ(f->groupId, g_->groupId);
    EXPECT_EQ(f->classId, d_->slot->classWord);
    EXPECT_EQ(f->moduleId, m);
  };
  auto open = [&](std::uint32_t i) {
    SCOPED_TRACE(i);
    ASSERT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &args[i], 1), nullptr);
    check_opened(kvvm::ob::current_frame(c_), 100 + i);
  };
  for (std::uint32_t i = 0; i < 3; ++i) open(i);
  OB_ROUTINE_FRAME* outer = kvvm::ob::frame_at(c_, 0);
  OB_ROUTINE_FRAME* middle = kvvm::ob::frame_at(c_, 1);
  OB_ROUTINE_FRAME* inner = kvvm::ob::frame_at(c_, 2);
  kvvm::ob::close_door_activation(c_);
  ASSERT_EQ(kvvm::ob::frame_count(c_), 2u);
  EXPECT_EQ(kvvm::ob::current_frame(c_), middle);
  EXPECT_EQ(value(middle), 101u);

  // The debugger pops the middle one: the opening after takes the frame kept.
  c_->groupStack.push(g_->groupId);
  c_->groupStack.push(g_->groupId);
  ASSERT_EQ(ob_pop_debug_frame(c_), 1);
  ASSERT_EQ(kvvm::ob::frame_count(c_), 1u);
  EXPECT_EQ(kvvm::ob::current_frame(c_), outer);
  open(9);
  EXPECT_EQ(kvvm::ob::current_frame(c_), inner) << "the frame kept, taken in place";
  EXPECT_EQ(inner->plainTaken, 1u) << "the common opening";
  kvvm::ob::close_door_activation(c_);
  ASSERT_EQ(ob_dbg_push_call_stack_ntimes(c_, 1), 1);
  ASSERT_EQ(kvvm::ob::frame_count(c_), 2u);
  EXPECT_EQ(kvvm::ob::current_frame(c_), middle);
  EXPECT_EQ(value(middle), 101u);
  EXPECT_EQ(value(outer), 100u);
  open(10);
  EXPECT_EQ(kvvm::ob::current_frame(c_), inner) << "the kept frame is still the one above";
  kvvm::ob::close_door_activation(c_);
  kvvm::ob::close_door_activation(c_);
  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  EXPECT_EQ(c_->currentRoutine, nullptr);
  c_->groupStack.pop();
  c_->groupStack.pop();

  // Deeper than the frames kept (the ones past them are freed, which the
  // leak check sees), twice, with an activation not the door's between.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (std::uint32_t i = 0; i < 80; ++i) {
      open(i);
      if (i == 40) { ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &args[79], 1, 0), 1); }
    }
    ASSERT_EQ(kvvm::ob::frame_count(c_), 81u);
    for (std::uint32_t i = 80; i-- > 0;) {
      EXPECT_EQ(value(kvvm::ob::current_frame(c_)), 100 + i);
      kvvm::ob::close_door_activation(c_);
      if (i == 41) {
        EXPECT_EQ(value(kvvm::ob::current_frame(c_)), 179u);
        ob_close_routine_inst(c_);
      }
    }
    EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  }
}

// The door's common opening takes a kept frame only for the routine that
// frame was last opened for: frames taken in turn by routines of two groups,
// at one depth and nested, each open with their own routine's head, and a
// local read through the activation names its routine's group.
TEST_F(Routines, AKeptFrameIsOpenedInPlaceOnlyForTheRoutineItWasLastOpenedFor) {
  struct Routine {
    OB_GROUP_DATA* g;
    OB_TYPE_DESCRIPTOR* d;
    std::uint16_t m;
  };
  const Routine a{g_, d_, routine_of_a()};
  declare_class(u"grp2");
  ASSERT_NE(g_, a.g);
  const Routine b{g_, d_, routine_of_a()};
  g_ = a.g;
  d_ = a.d;
  // Ids of their own for the two groups, which no group table holds (the
  // group each activation's local is read through is made current for it).
  const std::uint16_t noId = a.g->groupId;
  a.g->groupId = 0x0201;
  b.g->groupId = 0x0202;
  auto open = [&](const Routine& r, std::uintptr_t value) {
    OB_VALUE arg{value, kVar, kInteger};
    ASSERT_NE(kvvm::ob::open_door_activation(c_, r.g, r.d, r.m, &arg, 1), nullptr);
    const OB_ROUTINE_FRAME* f = kvvm::ob::current_frame(c_);
    EXPECT_EQ(f->groupId, r.g->groupId);
    EXPECT_EQ(f->classId, r.d->slot->classWord);
    EXPECT_EQ(f->moduleId, r.m);
    EXPECT_EQ(f->argCount, 1u);
    EXPECT_TRUE(f->door);
    EXPECT_FALSE(f->traced);
    EXPECT_EQ(&f->copy, c_->currentRoutine);
    std::uint16_t groupId = OB_NO_GROUP;
    c_->currentGroup = r.g;
    const OB_VALUE* local = kvvm::ob::innermost_local(c_, 0, &groupId);
    c_->currentGroup = nullptr;
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->value, value);
    EXPECT_EQ(groupId, r.g->groupId) << "the local's group is its routine's";
  };
  std::uintptr_t value = 1;
  // One depth: each routine takes the frame the other left, some twice running.
  for (const Routine* r : {&a, &b, &a, &a, &b, &b, &a, &b}) {
    SCOPED_TRACE(value);
    open(*r, value++);
    kvvm::ob::close_door_activation(c_);
  }
  // Nested, and again in the other order over the same frames.
  for (const auto& order : {std::vector<const Routine*>{&a, &b, &a}, std::vector<const Routine*>{&b, &a, &b}}) {
    for (const Routine* r : order) {
      SCOPED_TRACE(value);
      open(*r, value++);
    }
    for (std::size_t i = 0; i < order.size(); ++i) kvvm::ob::close_door_activation(c_);
  }
  EXPECT_EQ(kvvm::ob::frame_count(c_), 0u);
  a.g->groupId = noId;
  b.g->groupId = noId;
  ob_del_group_structure(c_, b.g);
}

// The call door's common opening writes its lines as soon as a debug log is
// there to take them, as every opening does.
TEST_F(Routines, TheDoorsCommonOpeningTracesOnceALogIsThere) {
  const std::uint16_t m = routine_of_a();
  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  obtest::ClassLog log(20);
  OB_VALUE arg{7, kVar, kInteger};
  ASSERT_TRUE(debug_log_seen(false));
  for (int i = 0; i < 2; ++i) {
    ASSERT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1), nullptr);
    kvvm::ob::close_door_activation(c_);
  }
  ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK);
  ASSERT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1), nullptr);
  EXPECT_TRUE(kvvm::ob::current_frame(c_)->traced);
  EXPECT_EQ(log.written, 3) << "entering, pushing, leaving";
  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(log.written, 4) << "popping";
  ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK);
  EXPECT_TRUE(debug_log_seen(false));
  ASSERT_NE(kvvm::ob::open_door_activation(c_, g_, d_, m, &arg, 1), nullptr);
  EXPECT_FALSE(kvvm::ob::current_frame(c_)->traced);
  kvvm::ob::close_door_activation(c_);
  EXPECT_EQ(log.written, 4);
  name->Release();
}

// An activation takes the routine the look-ups give it now: one found for
// the module before is kept only while the look-up stamp stays unchanged.
TEST_F(Routines, AnActivationOpensTheRoutineItsModuleLeadsToAfterAChange) {
  const std::uint16_t m = routine_of_a();
  std::uint16_t other = 0;
  ASSERT_NE(ob_open_routine(c_, d_, routine(1, &other)), nullptr);
  std::int32_t status = -1;
  ob_local_var_declare(c_, g_, u"x", kInteger, 0, kVar, &status);
  ob_close_routine(c_);
  auto local = [&](const char16_t* name) {
    return ob_local_var_reference(c_, g_, name, nullptr, nullptr, nullptr, nullptr, nullptr) != OB_NO_INDEX;
  };
  OB_VALUE arg{7, kVar, kInteger};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
    EXPECT_TRUE(local(u"a")) << "opening " << i;
    EXPECT_FALSE(local(u"x"));
    ob_close_routine_inst(c_);
  }
  // The module's prototype now names the other routine, as a regeneration
  // would leave it.
  d_->protoElements[0].proto->routineId = other;
  kvvm::ob::lookups_changed();
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
  EXPECT_TRUE(local(u"x")) << "the routine the prototype names now";
  EXPECT_FALSE(local(u"a"));
  ob_close_routine_inst(c_);
}

TEST_F(Routines, CallStatesMarkTheirLevel) {
  EXPECT_EQ(ob_is_at_call_state_level(c_), 0);
  ob_push_call_state(c_);
  EXPECT_EQ(ob_is_at_call_state_level(c_), 1);
  std::uint16_t id = 0;
  const std::uint16_t m = routine(0, &id);
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, nullptr, 0, 0), 1);
  EXPECT_EQ(ob_is_at_call_state_level(c_), 0) << "one level deeper";
  ob_close_routine_inst(c_);
  EXPECT_EQ(ob_is_at_call_state_level(c_), 1);
  ob_pop_call_state(c_);
  EXPECT_EQ(ob_is_at_call_state_level(c_), 0);
  ob_pop_call_state(c_);  // an empty stack stays empty
}

TEST_F(Routines, TheInterpretersVariablePlacesAreTheseSlots) {
  const std::uint16_t m = routine_of_a();
  std::int32_t status = -1;
  const std::uint16_t shared = ob_global_var_declare(c_, g_, u"s", kInteger, 0, kVar, &status);
  ob_global_set_var(c_, g_, shared, 31);
  OB_VALUE arg{5, kVar, kInteger};
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
  ob_push_curr_group(c_, g_);
  const kvvm::rt::Seams& rt = kvvm::rt::default_seams();
  std::uint16_t gid = 0;
  OT_DATA_NODE* local = rt.local_var(c_, 0, &gid);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->value, 5u);
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(local, ob_get_local_var_slot(c_, &g, 0)) << "the activation's own record";
  OT_DATA_NODE* s = rt.shared_var(c_, shared);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, 31u);
  ob_pop_curr_group(c_, 1);
  ob_close_routine_inst(c_);
}

TEST_F(Routines, CopiesAndReusedSlots) {
  std::uint16_t id = 0;
  const std::uint16_t m = routine(0, &id);
  OB_ROUTINE_ENTRY* r = ob_open_routine(c_, d_, m);
  ASSERT_NE(r, nullptr);
  std::int32_t status = -1;
  ob_local_var_declare(c_, g_, u"x", kInteger, 0, kVar, &status);
  ob_close_routine(c_);
  OB_ROUTINE_ENTRY* copy = ob_copy_routine(c_, g_, r, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->locals.lookup, r->locals.lookup) << "a private table";
  copy->locals.lookup->entries[0].value.value = 9;
  EXPECT_EQ(r->locals.lookup->entries[0].value.value, 0u);
  EXPECT_EQ(ob_free_routine_copy(c_, copy), 1);

  // Reused for another prototype: a fresh local block, the code kept unless asked.
  OB_PCODE_BLOCK* code = r->pcode;
  ASSERT_EQ(ob_reuse_routine(c_, d_->routines, id, 1, g_->subPool, 0), 1);
  EXPECT_EQ(r->record->proto, 1);
  EXPECT_EQ(r->pcode, code);
  EXPECT_EQ(ob_reuse_routine(c_, d_->routines, id, 0, g_->subPool, 1), 1);
  ASSERT_NE(ob_open_routine(c_, d_, m), nullptr);
  EXPECT_EQ(ob_local_var_reference(c_, g_, u"x", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX)
      << "the locals went with the reuse";
  EXPECT_EQ(ob_reuse_routine(c_, d_->routines, 0x7FF0, 0, g_->subPool, 1), 0) << "no such slot";
}

TEST_F(Routines, TheRuntimeInstanceStack) {
  int a = 0, b = 0;
  EXPECT_EQ(ob_is_rtinst_on_stack(c_, &a), 0);
  OB_VALUE* first = ob_set_curr_rtinst_and_return(c_, &a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->style, 0x1D01);
  EXPECT_EQ(first->type, 8);
  EXPECT_EQ(c_->currentInstance, &a);
  OB_VALUE* second = ob_set_curr_rtinst_and_return(c_, &b);
  for (int i = 0; i < 40; ++i) ob_set_curr_rtinst_and_return(c_, &b);
  EXPECT_EQ(first->style, 0x1D01) << "records stay where they are";
  for (int i = 0; i < 40; ++i) ob_unset_curr_rtinst_and_return(c_);
  EXPECT_EQ(ob_is_rtinst_on_stack(c_, &a), 1) << "saved on a level";
  second->value = reinterpret_cast<std::uintptr_t>(&a);
  ob_unlink_rtinst(c_, &a);
  EXPECT_EQ(second->value, 0u);
  EXPECT_EQ(ob_is_rtinst_on_stack(c_, &a), 0);
  EXPECT_EQ(ob_unset_curr_rtinst_and_return(c_), first);
  EXPECT_EQ(c_->currentInstance, nullptr) << "a's saved place was cleared";
  EXPECT_EQ(ob_unset_curr_rtinst_and_return(c_), nullptr);
  EXPECT_EQ(ob_unset_curr_rtinst_and_return(c_), nullptr) << "an empty stack";
}

TEST_F(Routines, ByReferenceArgumentsNameTheCallersValue) {
  const std::uint16_t m = routine_of_a();
  const kvvm::rt::Seams& rt = kvvm::rt::default_seams();
  OT_DATA_NODE callers{41, kVar, kInteger};
  std::uint16_t style = 0, type = 0, gid = 0;
  void* packet = rt.build_refpak(c_, &callers, g_->groupId, &style, &type);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(style, kVar);
  EXPECT_EQ(type, kInteger);
  rt.refpak_info(c_, packet, &style, &type, &gid);
  EXPECT_EQ(gid, 0xFFFF) << "a simple type names no group";
  OB_VALUE arg{reinterpret_cast<std::uintptr_t>(packet), static_cast<std::uint16_t>(kVar | 0x0080), kInteger};
  ASSERT_EQ(ob_open_routine_inst(c_, g_, d_, m, &arg, 1, 0), 1);
  EXPECT_EQ(rt.argref_place(c_, 0, &gid), &callers) << "the caller's own record";
  EXPECT_EQ(ob_get_argref_lv(c_, &gid, 0), &callers);
  ob_close_routine_inst(c_);
  rt.free_refpak(c_, packet);
}

TEST_F(Routines, GroupVariablesBecomeConstantsAndAreClearedByMark) {
  std::int32_t status = -1;
  const std::uint16_t text = ob_global_var_declare(c_, g_, u"t", 6, 0, 0x0D00, &status);  // held by pointer
  ASSERT_NE(text, OB_NO_INDEX);
  OB_VALUE* slot = nullptr;
  ob_shared_var_reference(c_, g_, u"t", nullptr, nullptr, nullptr, &slot, nullptr);
  slot->value = reinterpret_cast<std::uintptr_t>(kvvm::ot::dup_string(c_, u"kept"));
  EXPECT_EQ(ob_convert_vars_to_const(c_, g_), 1);
  EXPECT_EQ((slot->style >> 10) & 7, 4) << "now a constant of the group's pool";
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ob_get_const(c_, g_, static_cast<std::uint32_t>(slot->value)))),
            u"kept");
  ob_global_var_declare(c_, g_, u"marked", kInteger, 0, kVar | 0x0200, &status);
  ob_clear_shared_vars(c_, g_, 2);
  EXPECT_EQ(ob_shared_var_reference(c_, g_, u"marked", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX);
  EXPECT_NE(ob_shared_var_reference(c_, g_, u"t", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX);
  ob_clear_shared_vars(c_, g_, 1);
  EXPECT_EQ(ob_shared_var_reference(c_, g_, u"t", nullptr, nullptr, nullptr, nullptr, nullptr), OB_NO_INDEX);
}

// An event script may declare fewer arguments than the event it handles is
// sent with (a timer's script without the timer's handle): the values past
// its own arguments are dropped and its locals keep theirs.
class EventArguments : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    run_no_routines();
    kvbuild::Group g;
    g.name = u"u_ev";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"u_ev", u"userobject");
    kvbuild::Routine timer;
    timer.name = u"timer";
    timer.event = true;
    timer.locals = {kvbuild::Local{u"s", u"string", std::nullopt, 0, std::nullopt},
                    kvbuild::Local{u"n", u"integer", std::nullopt, 0, std::nullopt}};
    timer.assembly = "SM_RETURN\n";
    c.routines.push_back(timer);
    start({g});
    g_ = load(kvbuild::compiled_entry_name(u"u_ev", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    d_ = kvvm::ob::type_descriptor(g_, word(g_, u"u_ev"));
    ASSERT_NE(d_, nullptr);
    for (std::uint16_t m = 0; m < 64 && module_ == 0xFFFF; ++m) {
      const char16_t* name = ob_get_module_name(d_, m);
      if (name && std::u16string(name) == u"+timer") module_ = m;
    }
    ASSERT_NE(module_, 0xFFFF);
  }
  std::u16string text_of(const OT_DATA_NODE* v) {
    const auto* t = reinterpret_cast<const char16_t*>(v->value);
    return t ? t : u"";
  }
  OB_GROUP_DATA* g_ = nullptr;
  OB_TYPE_DESCRIPTOR* d_ = nullptr;
  std::uint16_t module_ = 0xFFFF;
};

TEST_F(EventArguments, AnEventDeclaredWithoutArgumentsKeepsItsLocals) {
  constexpr std::uintptr_t kHandle = 0x00C0FFEE;
  OB_VALUE sent[2] = {{kHandle, 0x1D00, OT_LONG},
                      {reinterpret_cast<std::uintptr_t>(ob_dup_string(s_, u"sent")), 0x0D00, OT_STRING}};
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(ob_open_routine_inst(s_, g_, d_, module_, sent, 2, 0), 1);
    OT_DATA_NODE* s = ot_get_local_var(s_, g_->groupId, 0);
    OT_DATA_NODE* n = ot_get_local_var(s_, g_->groupId, 1);
    ASSERT_TRUE(s && n);
    ASSERT_EQ(s->type, OT_STRING);
    ASSERT_NE(s->value, kHandle) << "the handle landed in the string local";
    EXPECT_EQ(text_of(s), u"") << "a fresh string";
    EXPECT_EQ(n->type, OT_INTEGER);
    EXPECT_EQ(n->value, 0u) << "the second value landed in the integer local";
    // Set before use, then read back whole.
    OT_DATA_NODE text{reinterpret_cast<std::uintptr_t>(ob_dup_string(s_, u"a text kept whole")), 0x0D00, OT_STRING};
    OT_DATA_NODE number{4321, 0x0500, OT_INTEGER};
    ASSERT_EQ(ot_set_local_var(s_, 0, &text), 1);  // the local takes the text over
    ASSERT_EQ(ot_set_local_var(s_, 1, &number), 1);
    s = ot_get_local_var(s_, g_->groupId, 0);
    n = ot_get_local_var(s_, g_->groupId, 1);
    EXPECT_EQ(text_of(s), u"a text kept whole");
    EXPECT_EQ(n->value & 0xFFFF, 4321u);
    EXPECT_EQ(n->type, OT_INTEGER);
    ob_close_routine_inst(s_);
  }
  OT_DATA_NODE owned{sent[1].value, sent[1].style, sent[1].type};
  ot_free_val_ptr(s_, &owned);
}

}  // namespace
