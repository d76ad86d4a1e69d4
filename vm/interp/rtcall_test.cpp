/*
 * Checks how calls into script and native routines are resolved, checked, run and reported. A test
 * registers fake routines under class 0x8001, calls rtRoutineExec or a relative with a target for
 * that class, then compares the returned RT_CALL_ code with what the fakes recorded: run counts,
 * last arguments, log entries and the pending exception. The session, its halt flag and its
 * pending exception are shared by all steps of one test, so many steps put them back before the
 * next call.
 */
#include "vm/interp/rtcall.h"

#include <gtest/gtest.h>

#include "platform/ui/msgbox.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/values/otargs.h"

namespace rttest {
namespace {

using kvvm::rt::Parameter;

// Gives each test a stack and one live instance of class 0x8001, the class under which routine()
// registers and at which target() points.
class Calls : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    make_stack(16);
    self_ = calls_.make(0x8001);
  }
  // The first word packs the group in its low half and the class in its high half: group 1 and
  // class 0x8001 give 0x80010001. The fake look-ups go by class and routine id and ignore the
  // group.
  RT_CALL_TARGET target(std::uint32_t mode = 0) { return RT_CALL_TARGET{1u | (0x8001u << 16), self_, mode, 0}; }
  // Registers a routine, or resets the entry of one already there; its run count, native handler
  // and prototype stay as they were. With a null code the block is left alone too. Tests keep the
  // returned reference while adding more routines, so the container must not move its elements.
  FakeRoutine& routine(std::uint16_t id, const char* code, std::uint16_t kind = 0, bool event = false) {
    FakeRoutine& r = calls_.routines[{0x8001, id}];
    r.entry = {0, kind, OT_LONG, event, event ? u"clicked" : u"f_go"};
    if (code) r.block = assemble(code);
    return r;
  }
  // A pass of 0 declares a by-value parameter and 1 a by-reference one. The bounded flag follows
  // from whether bounds are given, as a low and high pair such as {1, 3}.
  static Parameter param(std::uint16_t type, std::int32_t pass, bool array = false, std::vector<std::int32_t> b = {}) {
    return Parameter{type, OB_NO_GROUP, array, !b.empty(), b, pass};
  }
  FakeObj* self_ = nullptr;
};

TEST_F(Calls, NothingToRunAndAByteCodeRoutine) {
  // An event without script: 1 and a null return value.
  FakeRoutine& ev = routine(5, nullptr, 0, true);
  ev.entry.codeIndex = 0xFFFF;
  // Even with nothing to run the caller can fetch a return value: a null node that carries the
  // entry's declared type, here OT_LONG.
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 5, 1, 0), RT_CALL_NOTHING);
  OT_DATA_NODE* rv = rtReturnValGet(s_);
  ASSERT_NE(rv, nullptr);
  EXPECT_TRUE(ot_is_null(rv));
  EXPECT_EQ(rv->type, OT_LONG);
  EXPECT_EQ(ev.runs, 0);
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 77, 1, 0), RT_CALL_NOTHING);  // no entry at all

  // A function that stores its return value.
  FakeRoutine& f = routine(6, "SM_PUSH_CONST_LONG 70000L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 6, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(f.runs, 1);
  rv = rtReturnValGet(s_);
  EXPECT_EQ(ot_get_long_value(s_, rv), 70000);
  // A finished call must leave the session as it found it, with the call level back at 0 and no
  // current instance.
  EXPECT_EQ(s_->callLevel, 0);
  EXPECT_EQ(s_->currentInstance, nullptr);

  // A run that stops fails the call.
  routine(7, "SM_PUSH_LOCAL_VAR 9\nSM_RETURN\n");
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 7, 0, 0), RT_CALL_FAILED);
  // Kind 3 runs only through its dispatch entry; kind 4 needs its transaction.
  routine(8, nullptr, 3);
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 8, 0, 0), RT_CALL_FAILED);
  EXPECT_EQ(objects_.internalErrors.back(), u"We should never be executing an OB_SYSTEM_FUNC_DEF");
  // Same id again, so only the native handler is new. Its result of 1 counts as success, while the
  // fake's -1 for a kind 3 routine without a handler led to the internal error above.
  routine(8, nullptr, 3).native = [](ob_this*, std::uint32_t) { return 1; };
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 8, 0, 0), RT_CALL_RAN);
  routine(9, nullptr, 4);
  // The fake native call answers 1 for a kind 4 routine without a handler, so this failure has to
  // be decided before that seam is reached.
  EXPECT_EQ(rtRoutineExec(s_, target(1), nullptr, 0, 9, 0, 0), RT_CALL_FAILED);
}

TEST_F(Calls, ArgumentCountsAndHalts) {
  FakeRoutine& f = routine(1, "SM_RETURN\n");
  f.hasProto = true;
  f.proto.params = {param(OT_LONG, 0), param(OT_LONG, 0)};
  // One argument for two declared parameters: the count alone is enough for a refusal, although
  // the type matches.
  OT_DATA_NODE one[1] = {held(OT_LONG, 1, 0x1D00)};
  EXPECT_EQ(rtRoutineExec(s_, target(), one, 1, 1, 0, 1), RT_CALL_REFUSED);
  ASSERT_NE(pending(), nullptr);
  // rfind with position 0 is a starts-with test, so whatever follows the routine name in the
  // message is left open.
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT).rfind(u"Bad argument list for function/event: f_go", 0), 0u);
  // Cleared by hand, since the event call below is judged by whether an exception is pending.
  kvvm::rt::run_context(s_).pendingException = nullptr;
  FakeRoutine& e = routine(2, "SM_RETURN\n", 0, true);
  e.hasProto = true;
  e.proto = f.proto;
  EXPECT_EQ(rtRoutineExec(s_, target(), one, 1, 2, 1, 1), RT_CALL_REFUSED);
  EXPECT_EQ(pending(), nullptr);  // an event: no error
  EXPECT_EQ(f.runs + e.runs, 0);

  // A halted session runs the call and is halted again after it.
  s_->haltFlag = 1;
  // Routine 3 is not registered yet, so a halted session still reports that there is nothing to
  // run rather than a failure.
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 3, 0, 0), RT_CALL_NOTHING);
  routine(3, "SM_RETURN\n");
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 3, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(calls_.routines[std::make_pair(std::uint16_t{0x8001}, std::uint16_t{3})].runs, 1);
  EXPECT_EQ(s_->haltFlag, 1);
  s_->haltFlag = 0;
}

TEST_F(Calls, ArgumentMatching) {
  FakeRoutine& byRef = routine(1, "SM_RETURN\n");
  byRef.hasProto = true;
  byRef.proto.params = {param(OT_INTEGER, 1)};
  FakeRoutine& byVal = routine(2, "SM_RETURN\n");
  byVal.hasProto = true;
  byVal.proto.params = {param(OT_INTEGER, 0)};
  OT_DATA_NODE longVar{70000, 0x1C00, OT_LONG};
  std::uint16_t ps, pt;
  void* packet = fake_rt_seams().build_refpak(s_, &longVar, 1, &ps, &pt);
  OT_DATA_NODE arg[1] = {{ot_word(packet), 0x1C80, OT_LONG}};
  // A by-reference parameter needs a variable of exactly its type: the routine could write an
  // integer back into a long, so a reference to a long is refused.
  EXPECT_EQ(rtRoutineExec(s_, target(), arg, 1, 1, 0, 1), RT_CALL_REFUSED);
  kvvm::rt::run_context(s_).pendingException = nullptr;
  // By value the reference is followed and the result converted. The integer keeps the low 16
  // bits: 70000 - 65536 = 4464.
  EXPECT_EQ(rtRoutineExec(s_, target(), arg, 1, 2, 0, 1), RT_CALL_RAN);
  ASSERT_EQ(byVal.lastArgs.size(), 1u);
  EXPECT_EQ(byVal.lastArgs[0].type, OT_INTEGER);
  EXPECT_EQ(static_cast<std::int16_t>(ot_get_int_value(s_, &byVal.lastArgs[0])), 4464);
  EXPECT_EQ(longVar.value, 70000u);  // the variable itself is untouched

  // Arrays: integer to long is converted to the parameter's bounds; same element type passes unchanged.
  FakeRoutine& longs = routine(3, "SM_RETURN\n");
  longs.hasProto = true;
  longs.proto.params = {param(OT_LONG, 0, true, {1, 3})};
  FakeRoutine& ints = routine(4, "SM_RETURN\n");
  ints.hasProto = true;
  ints.proto.params = {param(OT_INTEGER, 0, true, {1, 9})};
  // A two-element integer array with bounds 1 to 2. It stays the test's own through every call and
  // is freed at the end.
  void* a = kvvm::ot::seams().array_create_static(s_, 1, 2, 0x0500, OT_INTEGER);
  kvvm::ot::seams().array_item(s_, a, 0, false)->value = 5;
  OT_DATA_NODE arr[1] = {{ot_word(a), 0x2C00, OT_INTEGER}};
  EXPECT_EQ(rtRoutineExec(s_, target(), arr, 1, 3, 0, 1), RT_CALL_RAN);
  EXPECT_EQ(calls_.log.back(), "convert array");
  EXPECT_EQ(longs.lastArgs[0].type, OT_LONG);
  // The parameter's bounds of 1 to 9 differ from the array's 1 to 2, yet with equal element types
  // the very same array is handed over, as the pointer comparison shows.
  EXPECT_EQ(rtRoutineExec(s_, target(), arr, 1, 4, 0, 1), RT_CALL_RAN);
  EXPECT_EQ(ints.lastArgs[0].value, ot_word(a));
  // A single value for an array parameter of its type is refused.
  OT_DATA_NODE single[1] = {held(OT_INTEGER, 1)};
  EXPECT_EQ(rtRoutineExec(s_, target(), single, 1, 4, 0, 1), RT_CALL_REFUSED);
  EXPECT_NE(pending(), nullptr);
  kvvm::ot::seams().array_free(s_, a);
}

// Short and long argument lists alike reach the routine checked and converted.
TEST_F(Calls, EveryArgumentOfShortAndLongListsIsConverted) {
  for (const std::uint32_t count : {3u, 8u, 11u}) {
    // The count doubles as the routine id, so each round starts with a new entry and an empty
    // parameter list to append to.
    FakeRoutine& f = routine(static_cast<std::uint16_t>(count), "SM_RETURN\n");
    f.hasProto = true;
    std::vector<OT_DATA_NODE> args;
    for (std::uint32_t i = 0; i < count; ++i) {
      f.proto.params.push_back(param(OT_INTEGER, 0));
      args.push_back(held(OT_LONG, 100 + i, 0x1D00));
    }
    EXPECT_EQ(rtRoutineExec(s_, target(), args.data(), count, static_cast<std::uint16_t>(count), 0, 1), RT_CALL_RAN);
    ASSERT_EQ(f.lastArgs.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(f.lastArgs[i].type, OT_INTEGER) << count << " arguments, " << i;
      // The values run from 100 to at most 110 and fit in 16 bits, so the conversion changes the
      // type and not the number.
      EXPECT_EQ(static_cast<std::int16_t>(ot_get_int_value(s_, &f.lastArgs[i])), static_cast<std::int16_t>(100 + i));
      EXPECT_EQ(args[i].type, OT_LONG);  // the caller's nodes are left as they were
    }
  }
}

// A prototype look-up that itself makes a checked call (a second one starts
// while the first is being checked): each call is checked against its own
// routine's prototype, and values of the declared simple type go in as given.
TEST_F(Calls, ACheckedCallMadeDuringAnotherCallsCheckKeepsEachPrototype) {
  FakeRoutine& outer = routine(1, "SM_RETURN\n");
  outer.hasProto = true;
  outer.proto.params = {param(OT_LONG, 0), param(OT_INTEGER, 0)};
  FakeRoutine& inner = routine(2, "SM_RETURN\n");
  inner.hasProto = true;
  inner.proto.params = {param(OT_LONG, 0)};
  // The replacement look-up below is a lambda without captures and reaches the test's values
  // through statics. They are assigned in separate statements because a static initialiser would
  // run just once, leaving a stale instance if the test is repeated in one process.
  static RT_CALL_TARGET where;
  static bool nested;
  where = target();
  nested = false;
  kvvm::rt::CallSeams seams = kvvm::rt::call_seams();
  static decltype(seams.prototype) fake;
  fake = seams.prototype;
  seams.prototype = [](ob_this* s, std::uint16_t gid, std::uint16_t cw, std::uint16_t r, kvvm::rt::Prototype* out) {
    // The outer prototype is fetched first and the nested call made afterwards, so anything the
    // two checks share would be overwritten at the worst moment.
    const bool found = fake(s, gid, cw, r, out);
    if (r == 1 && !nested) {
      // Set before the call, so that a further look-up of routine 1 cannot start another nested
      // call.
      nested = true;
      OT_DATA_NODE one = held(OT_LONG, 7, 0x1D00);
      EXPECT_EQ(rtRoutineExec(s, where, &one, 1, 2, 0, 1), RT_CALL_RAN);
    }
    return found;
  };
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&seams);
  // Only the outer prototype fits this list: 70000 must stay a long and 12 must become an integer.
  // Checked against the inner one, with its single long, two arguments would be too many.
  OT_DATA_NODE args[2] = {held(OT_LONG, 70000, 0x1D00), held(OT_LONG, 12, 0x1D00)};
  EXPECT_EQ(rtRoutineExec(s_, target(), args, 2, 1, 0, 1), RT_CALL_RAN);
  // The replaced table is a local of this test, so the earlier one has to be back before the test
  // returns.
  kvvm::rt::install_call_seams(previous);
  EXPECT_TRUE(nested);
  ASSERT_EQ(inner.lastArgs.size(), 1u);
  EXPECT_EQ(ot_get_long_value(s_, &inner.lastArgs[0]), 7);
  ASSERT_EQ(outer.lastArgs.size(), 2u);
  EXPECT_EQ(outer.lastArgs[0].type, OT_LONG);
  EXPECT_EQ(ot_get_long_value(s_, &outer.lastArgs[0]), 70000);
  EXPECT_EQ(outer.lastArgs[1].type, OT_INTEGER);
  EXPECT_EQ(static_cast<std::int16_t>(ot_get_int_value(s_, &outer.lastArgs[1])), 12);
  // With the look-up back to plain, the same call refuses a list of the wrong length.
  EXPECT_EQ(rtRoutineExec(s_, target(), args, 1, 1, 1, 1), RT_CALL_REFUSED);
}

TEST_F(Calls, NativeRoutinesReadTheirArguments) {
  FakeRoutine& n = routine(1, nullptr, 5);
  std::int32_t seen = 0;
  // Reads just the first argument and adds the count, 10 + 2 = 12, which proves both that the
  // arguments are reachable and that the count arrives. The second argument is left unread, and
  // the call still has to succeed.
  n.native = [&](ob_this* s, std::uint32_t count) {
    std::int32_t isNull;
    seen = ot_get_longarg(s, &isNull) + static_cast<std::int32_t>(count);
    OT_DATA_NODE r{42, 0x1D00, OT_LONG};
    ot_set_return_val(s, &r);
    return 1;
  };
  OT_DATA_NODE args[2] = {held(OT_LONG, 10, 0x1D00), held(OT_LONG, 20, 0x1D00)};
  EXPECT_EQ(rtRoutineExec(s_, target(), args, 2, 1, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(seen, 12);
  EXPECT_EQ(ot_get_long_value(s_, rtReturnValGet(s_)), 42);
  // A native result of 0 is reported as a failed call, where 1 meant that it ran.
  n.native = [](ob_this*, std::uint32_t) { return 0; };
  EXPECT_EQ(rtRoutineExec(s_, target(), args, 2, 1, 0, 0), RT_CALL_FAILED);
}

// Shapes must agree whatever the element type: an array for a scalar
// parameter and a scalar for an array parameter are refused (4) before the
// routine runs; a function raises 20551, an event raises nothing.
TEST_F(Calls, ScalarAndArrayNeverStandForEachOther) {
  void* a = kvvm::ot::seams().array_create_static(s_, 1, 2, 0x0500, OT_INTEGER);
  struct Case {
    const char* what;
    bool arrayParam;
    bool arrayArg;
    bool event;
  } cases[] = {
      {"array for a scalar, function", false, true, false},
      {"array for a scalar, event", false, true, true},
      {"scalar for an array, function", true, false, false},
      {"scalar for an array, event", true, false, true},
  };
  std::uint16_t index = 10;
  for (const Case& k : cases) {
    FakeRoutine& r = routine(index, "SM_RETURN\n", 0, k.event);
    r.hasProto = true;
    r.proto.params = {k.arrayParam ? param(OT_INTEGER, 0, true, {1, 2}) : param(OT_INTEGER, 0)};
    // Both forms hold OT_INTEGER, the parameter's element type, so the shape is the only thing
    // that can cause the refusal.
    OT_DATA_NODE arg[1] = {k.arrayArg ? OT_DATA_NODE{ot_word(a), 0x2C00, OT_INTEGER} : held(OT_INTEGER, 1)};
    EXPECT_EQ(rtRoutineExec(s_, target(), arg, 1, index, k.event ? 1 : 0, 1), RT_CALL_REFUSED) << k.what;
    EXPECT_EQ(r.runs, 0) << k.what;
    if (k.event) {
      EXPECT_EQ(pending(), nullptr) << k.what;
    } else {
      ASSERT_NE(pending(), nullptr) << k.what;
      EXPECT_EQ(text_of(pending(), RT_EXC_TEXT).rfind(u"Bad argument list for function/event:", 0), 0u) << k.what;
    }
    // Each case must start without a pending exception, or an event case would see the one left by
    // the function case before it.
    kvvm::rt::run_context(s_).pendingException = nullptr;
    ++index;
  }
  kvvm::ot::seams().array_free(s_, a);
}

TEST_F(Calls, PostedCallsAndLevelZero) {
  FakeRoutine& f = routine(1, "SM_RETURN\n");
  // The request takes over this string and frees it on Release; the test does not free it itself.
  OT_DATA_NODE args[1] = {owned_string(u"freed with the request")};
  OB_REQUEST* req = create_posted_call_info(s_, target(), 0, args, 1, 0, 1, 0);
  ASSERT_NE(req, nullptr);
  // The instance dies between posting and execution. execute returns 0 here just as it does for a
  // call that runs, so the run count and the dropped reference tell the two apart.
  self_->alive = false;
  EXPECT_EQ(req->execute(s_), 0);
  EXPECT_EQ(f.runs, 0);
  EXPECT_EQ(calls_.dropped.size(), 1u);
  req->Release();
  self_->alive = true;
  OB_REQUEST* ok = create_posted_call_info(s_, target(), 0, nullptr, 1, 0, 0, 0);
  EXPECT_EQ(ok->execute(s_), 0);
  EXPECT_EQ(f.runs, 1);
  ok->Release();
  EXPECT_EQ(rtRoutineExecPosted(7), RT_CALL_FAILED);

  // Level 0 with a pending exception while halted: dropped, the run ended.
  rt_error(s_, 20502);
  s_->haltFlag = 1;
  rt_hit_level_0(s_);
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(calls_.log.back(), "terminate 1");
  s_->haltFlag = 0;
  // An exception left by a routine reaches the uncaught handler when the level returns to 0.
  calls_.app = calls_.make(0x8010);
  // With no instance in the target and none current, pushing the parent raises an exception that
  // the routine leaves behind.
  routine(2, "SM_PUSH_PARENT\nSM_RETURN\n");
  self_->fields.clear();
  s_->currentInstance = nullptr;
  RT_CALL_TARGET global{1u | (0x8001u << 16), nullptr, 1, 0};
  // The call itself still counts as run. The uncaught exception shows up in its side effects: it
  // is no longer pending, one message box was shown and the session is halted.
  EXPECT_EQ(rtRoutineExec(s_, global, nullptr, 0, 2, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(pending(), nullptr);
  // The log is emptied in SetUp and counts for the whole test, so this also shows that the
  // exception dropped during the halt above opened no box.
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(s_->haltFlag, 1);
  s_->haltFlag = 0;
}

TEST_F(Calls, RoutineDescriptionsAndReferenceArguments) {
  FakeRoutine& f = routine(1, "SM_RETURN\n");
  f.entry.name = u"+ue_done";
  f.entry.isEvent = true;
  f.hasProto = true;
  f.proto.params = {param(OT_LONG, 0), param(OT_STRING, 1)};
  f.proto.names = {u"al_count", u"as_text"};
  RT_CALL_INFO info;
  ASSERT_EQ(rtRoutineInfo(s_, target(), 1, &info), 1);
  // The leading plus sign of the stored name is removed in the description.
  EXPECT_EQ(std::u16string(info.name), u"ue_done");
  EXPECT_EQ(info.argCount, 2u);
  EXPECT_EQ(info.isEvent, 1u);
  EXPECT_EQ(info.args[1].style & OT_STYLE_REFKIND, OT_STYLE_REFPKT);
  EXPECT_EQ(std::u16string(info.paramNames[1]), u"as_text");
  EXPECT_EQ(rtRoutineInfo(s_, target(), 99, &info), 0);
  ASSERT_EQ(rtRoutineInfo(s_, target(), 1, &info), 1);
  // Prepared for a call: by-value arguments null, by-reference ones packets to fresh variables.
  ASSERT_EQ(rtInitializeInfoForCall(s_, &info), 1);
  EXPECT_TRUE(ot_is_null(&info.args[0]));
  ASSERT_TRUE(ot_is_refpkt(&info.args[1]));
  // Plays the part of the called routine by writing through the packet into the fresh variable.
  // The text is allocated, so clean-up has to free the variable's content as well as the variable
  // and the packet.
  OT_DATA_NODE* var = static_cast<FakeRuntime::Packet*>(ot_ptr<void>(&info.args[1]))->target;
  var->value = ot_word(kvvm::ot::dup_string(s_, u"written by the routine"));
  var->style = 0x0C00;
  ASSERT_EQ(rtCleanupInfoAfterCall(s_, &info), 1);  // the variable and its text are freed (LSan)
  EXPECT_EQ(info.args[1].value, 0u);
  EXPECT_EQ(rt_.packetsFreed, 1);
  rtFreeInfo(s_, &info);

  OT_DATA_NODE longVar{5, 0x1C00, OT_LONG}, ref{};
  RT_REFERENCE_SOURCE src{nullptr, &longVar};
  ASSERT_EQ(rtReferenceArgCreate(s_, &ref, &src), 1);
  // The reference takes the variable's type, and its style is the variable's 0x1C00 with 0x80
  // added.
  EXPECT_EQ(ref.style, 0x1C80);
  EXPECT_EQ(ref.type, OT_LONG);
  EXPECT_EQ(rtReferenceArgFree(s_, &ref), 1);
  // The counter runs on from the packet freed above, so 2 means one more. The source variable is a
  // local and must not be freed along with its packet.
  EXPECT_EQ(rt_.packetsFreed, 2);
}

// Finds only f_go. The routine id is set to 4 even on failure, so a caller that ignored the
// failure code would pick up a plausible id.
bool search_go(ob_this*, std::uint16_t*, std::uint16_t*, const char16_t* name, const OT_DATA_NODE*, std::uint32_t,
               std::uint32_t, std::uint16_t* routineId, std::int32_t* failure) {
  *failure = std::u16string(name) == u"f_go" ? 0 : 2;
  *routineId = 4;
  return *failure == 0;
}

TEST_F(Calls, ByName) {
  kvvm::rt::CallSeams withSearch = fake_call_seams();
  withSearch.proto_search = search_go;
  kvvm::rt::install_call_seams(&withSearch);
  FakeRoutine& f = routine(4, "SM_RETURN\n");
  std::uint16_t id = 0;
  EXPECT_EQ(rtRoutineSearch(s_, target(), u"f_go", nullptr, 0, 0, &id), 1);
  EXPECT_EQ(id, 4);
  EXPECT_EQ(rtRoutineSearch(s_, target(), u"clicked", nullptr, 0, 1, &id), 0);
  // The search left 4 in its output, so 0xFFFF shows that a failed look-up replaces the id instead
  // of passing it on.
  EXPECT_EQ(id, 0xFFFF);
  EXPECT_EQ(rtRoutineExecByName(s_, u"f_go", target(), nullptr, 0, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(f.runs, 1);
  EXPECT_EQ(rtRoutineExecByName(s_, u"f_none", target(), nullptr, 0, 0, 0), RT_CALL_REFUSED);
  ASSERT_NE(pending(), nullptr);
  // No routine was found to supply a name, so the message has to use the one the caller asked for.
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT).rfind(u"Bad argument list for function/event: f_none", 0), 0u);
  // withSearch is a local, so the lasting table must be installed again before it goes out of
  // scope.
  kvvm::rt::install_call_seams(&fake_call_seams());
}

TEST_F(Calls, TheCloseEventRunsDuringAHalt) {
  calls_.app = self_;
  FakeRoutine& close = routine(3, "SM_RETURN\n", 0, true);
  // Replaces the name clicked that routine() gives to events. Together with the target being the
  // application object and a halt in progress, this sets up the close event.
  close.entry.name = u"close";
  kvvm::rt::run_context(s_).halting = 1;
  s_->haltFlag = 1;
  EXPECT_EQ(rtRoutineExec(s_, target(), nullptr, 0, 3, 1, 0), RT_CALL_RAN);
  EXPECT_EQ(close.runs, 1);
  // The event has run, but the halt stands; only the in-progress mark and the nesting count return
  // to 0.
  EXPECT_EQ(s_->haltFlag, 1);
  EXPECT_EQ(kvvm::rt::run_context(s_).halting, 0u);
  EXPECT_EQ(s_->closeNesting, 0);
  s_->haltFlag = 0;
}

}  // namespace
}  // namespace rttest
