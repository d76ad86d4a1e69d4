#include "vm/interp/rtevthnd.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/ui/msgbox.h"
#include "vm/interp/rtcall_testing.h"
#include "vm/interp/rtenvir.h"

namespace rttest {
namespace {

// The message formatter against the conversions the message texts use.
TEST(MessageFormat, ConversionsFlagsAndWidths) {
  using kvvm::rt::format_message;
  const char16_t* none = nullptr;
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {format_message(u"%s at line %d", u"f_go", 12), u"f_go at line 12"},
      {format_message(u"[%5s|%-5s]", u"ab", u"cd"), u"[   ab|cd   ]"},
      {format_message(u"%s", none), u"(null)"},
      {format_message(u"%04d %04d %-4d|", 7, -5, 3), u"0007 -005 3   |"},
      {format_message(u"%d %i %ld", -2147483647 - 1, 0, 42), u"-2147483648 0 42"},
      {format_message(u"%u %x %X %04x", 4294967295u, 255u, 0xABCu, 10u), u"4294967295 ff ABC 000a"},
      {format_message(u"%c%c", u'\u00e9', u'Z'), u"\u00e9Z"},
      {format_message(u"100%% sure"), u"100% sure"},
      {format_message(u"ends in %"), u"ends in "},
      {format_message(u"%q"), u"q"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_EQ(format_message(nullptr), u"");
}

class Errors : public CallTest {};

TEST_F(Errors, NumbersAndClasses) {
  struct Case {
    std::int32_t id, number;
    const char16_t* cls;
  } cases[] = {{20501, 1, u"DivideByZeroError"}, {20502, 2, u"NullObjectError"}, {20551, 51, u"RuntimeError"},
               {20569, 69, u"RPRuntimeError"},  {25010, 11, u"RuntimeError"},    {25014, 15, u"RuntimeError"}};
  calls_.placeKnown = true;
  for (const auto& c : cases) {
    EXPECT_EQ(rt_normalize_error_id(nullptr, c.id), c.number);
    ASSERT_EQ(rt_error(s_, c.id), 1) << c.id;
    FakeObj* e = pending();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(calls_.classNames[e->cw], c.cls) << c.id;
    EXPECT_EQ(number_of(e, RT_EXC_NUMBER), c.number);
    EXPECT_EQ(text_of(e, RT_EXC_OBJECTNAME), u"w_main");
    EXPECT_EQ(text_of(e, RT_EXC_CLASS), u"w_main");
    EXPECT_EQ(text_of(e, RT_EXC_ROUTINENAME), u"f_go");
    EXPECT_EQ(number_of(e, RT_EXC_LINE), 0);
    EXPECT_NE(text_of(e, RT_EXC_TEXT), u"(none)");
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
}

TEST_F(Errors, LocationTexts) {
  calls_.placeKnown = true;
  rt_error(s_, 20502);
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT), u"Null object reference at line 0 in function f_go of object w_main.");
  kvvm::rt::run_context(s_).pendingException = nullptr;
  // An event of a control in a window: class name first.
  calls_.placeKind = 2;
  calls_.className = u"cb_ok";
  calls_.routineName = u"clicked";
  rt_error(s_, 20502);
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT),
            u"Null object reference at line 0 in clicked event of object cb_ok of w_main.");
  kvvm::rt::run_context(s_).pendingException = nullptr;
  rt_error(s_, 25010);  // from 25000 on: the text as it stands
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT),
            u"Internal Runtime Engine failure. Contact Halcyra Technical Support. (NOOP)");
  kvvm::rt::run_context(s_).pendingException = nullptr;
  // Unknown place.
  calls_.placeKnown = false;
  _rt_formatted_error(s_, 20551, u"f_x");
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT), u"Bad argument list for function/event: f_x at line 0 in function <no rout>");
  EXPECT_EQ(text_of(pending(), RT_EXC_OBJECTNAME), u"<no group>");
}

// Every message id that kvvm raises by number has its text in the string
// table, so that RuntimeError.text never holds the place alone; the texts
// of the interpreter's own errors read as the system writes them. (The
// distributed transport raises its numbers with texts of its own table,
// vm/dkv/smi.rc.)
TEST_F(Errors, EveryRaisedNumberHasItsText) {
  const std::int32_t raised[] = {
      20501, 20502, 20503, 20505, 20506, 20507, 20508, 20510, 20511, 20512, 20513, 20514, 20515, 20516, 20519,
      20520, 20521, 20522, 20523, 20525, 20526, 20527, 20529, 20530, 20531, 20532, 20533, 20534, 20535, 20536,
      20537, 20538, 20539, 20540, 20541, 20542, 20543, 20546, 20547, 20548, 20549, 20551, 20561, 20563, 20564,
      20565, 20566, 20568, 20569, 20570, 20573, 20577, 20583, 20584, 20585, 20586, 20588, 20589, 20591, 20593,
      20594, 20595, 20596, 20597, 20599, 20602, 20603, 20605, 20607, 20608, 20609, 25005, 25015};
  const std::map<std::int32_t, std::u16string> written = {
      {20503, u"Array boundary exceeded"},
      {20505, u"Negative value encountered in function"},
      {20508, u"Reference of array with null subscript"},
      {20513, u"Unresolved property reference"},
      {20516, u"Maximum string size exceeded"},
      {20519, u"Cannot convert %s in Any variable to %s"},
      {20522, u"Unknown object type: %s"},
      {20523, u"Cannot assign object of type %s to variable of type %s"},
      {20525, u"Double or Real expression caused overflow"},
      {20527, u"Cannot take a negative to a non-integer power"},
      {20529, u"Non-array expected in ANY variable"},
      {20540, u"Mismatched ANY datatypes in expression: %s, %s"},
      {20541, u"Illegal ANY datatype in expression: %s"},
      {20546, u"Null object reference cannot be assigned or passed to a variable of this type"},
      {20547, u"Array expected in ANY variable"},
      {20548, u"Size mismatch in array-to-object conversion"},
      {20549, u"Type mismatch in array-to-object conversion"},
      {20561, u"Invalid conversion of %d dimensional array to object"},
      {20563, u"Function/event with no return value used in expression"},
      {20564, u"Object array expected on left side of assignment"},
      {20566, u"Invalid subscript for array index operation."},
      {20591, u"Cannot convert %s in Any variable to %s. Possible cause: uninitialized value."},
      {20609, u"Cannot assign a null value to array variables"},
  };
  calls_.placeKnown = true;
  for (const std::int32_t id : raised) {
    const char16_t* text = kvvm::rt::message_text(id);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_NE(std::u16string(text), u"") << id;
    if (auto w = written.find(id); w != written.end()) {
      EXPECT_EQ(std::u16string(text), w->second) << id;
    }
    // What a script's catch clause reads: the message, then the place.
    ASSERT_EQ(rt_error(s_, id), 1) << id;
    const std::u16string got = text_of(pending(), RT_EXC_TEXT);
    EXPECT_EQ(got.rfind(text, 0), 0u) << id;
    if (id < 25000) {
      EXPECT_NE(got, text) << id << ": the place follows";
    }
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  // A message's arguments are filled where its conversions stand.
  ASSERT_EQ(_rt_formatted_error(s_, 20540, u"long", u"string"), 1);
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT),
            u"Mismatched ANY datatypes in expression: long, string at line 0 in function f_go of object w_main.");
  kvvm::rt::run_context(s_).pendingException = nullptr;
  ASSERT_EQ(_rt_formatted_error(s_, 20561, 2), 1);
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT).rfind(u"Invalid conversion of 2 dimensional array to object at line 0", 0),
            0u);
  kvvm::rt::run_context(s_).pendingException = nullptr;
}

TEST_F(Errors, Answers) {
  s_->haltFlag = 1;
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(pending(), nullptr);
  s_->haltFlag = 0;
  kvvm::rt::error_state(s_).errorSilence = 1;
  EXPECT_EQ(rt_error(s_, 20502), 1);
  EXPECT_EQ(pending(), nullptr);
  kvvm::rt::error_state(s_).errorSilence = 0;
  ob_set_mode(s_, OB_MODE_MINIMAL);
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(calls_.log.back(), "terminate 1");
  ob_set_mode(s_, OB_MODE_PENDING_RUN);
  kvvm::rt::error_state(s_).compilerFlag = 1;
  EXPECT_EQ(rt_error(s_, 20502), 0);
  kvvm::rt::error_state(s_).compilerFlag = 0;
  ob_set_mode(s_, OB_MODE_DEVELOPMENT);
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(calls_.objects.size(), 0u);
  // A class that cannot be made falls back to RuntimeError; none at all stops
  // the run (and is reported: NoExceptionClassIsReportedAsUnhandled).
  calls_.uncreatable = {0x4102};
  EXPECT_EQ(rt_error(s_, 20502), 1);
  EXPECT_EQ(calls_.classNames[pending()->cw], u"RuntimeError");
  kvvm::rt::run_context(s_).pendingException = nullptr;
  calls_.uncreatable = {0x4102, 0x4104};
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(pending(), nullptr);
}

std::vector<RT_ERROR_STRUCT> g_hooked;
std::vector<std::u16string> g_hooked_texts;
void hook_record(RT_ERROR_STRUCT* r, std::int32_t* show, std::int32_t* action) {
  g_hooked.push_back(*r);
  g_hooked_texts.emplace_back(r->text ? r->text : u"");
  *show = 1;
  *action = 1;
}

// A class look-up that knows none of the exception classes: no exception
// object can be made, so the error is reported where an exception nobody
// catches would be (the SystemError event, or the hook and the default box
// and the end of the application, or the component's report), with its
// number, text and line; the run stops.
TEST_F(Errors, NoExceptionClassIsReportedAsUnhandled) {
  calls_.uncreatable = {0x4101, 0x4102, 0x4103, 0x4104};
  calls_.placeKnown = true;
  const std::u16string text = u"Null object reference at line 0 in function f_go of object w_main.";

  // The default path: the box with the error's number and text, the application halted.
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(pending(), nullptr);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].caption, u"Kyvanestrand application execution error (R0002)");
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"Application terminated.\n\nError: " + text);
  EXPECT_EQ(s_->haltFlag, 1);
  EXPECT_EQ(calls_.log.back(), "suspend 1");
  s_->haltFlag = 0;

  // A fatal error: the fatal title.
  EXPECT_EQ(rt_error(s_, 25010), 0);
  EXPECT_EQ(kvp::usr::message_box_log().back().caption, u"Kyvanestrand Fatal Execution Error (R0011)");
  s_->haltFlag = 0;

  // The host's error hook gets the record: number, text, line.
  g_hooked.clear();
  g_hooked_texts.clear();
  rt_set_error_hook(s_, hook_record);
  EXPECT_EQ(rt_error(s_, 20514), 0);
  ASSERT_EQ(g_hooked.size(), 1u);
  EXPECT_EQ(g_hooked[0].number, 14);
  EXPECT_EQ(g_hooked[0].line, 0);
  EXPECT_TRUE(g_hooked_texts[0].ends_with(u" at line 0 in function f_go of object w_main.")) << "with its place";
  rt_set_error_hook(s_, nullptr);
  s_->haltFlag = 0;

  // With a SystemError script the event fires once, with the Error object
  // filled, and the application goes on; the run that raised it stops.
  calls_.errorObject = calls_.make(0x4200);
  calls_.app = calls_.make(0x8010);
  calls_.systemErrorScript = true;
  auto& se = calls_.routines[{0x8010, 22}];
  se.entry = {0, 0, 0, true, u"systemerror"};
  se.block = assemble("SM_RETURN\n");
  const std::size_t boxes = kvp::usr::message_box_log().size();
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(se.runs, 1);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 2);
  EXPECT_EQ(text_of(calls_.errorObject, RT_ERROBJ_TEXT), text);
  EXPECT_EQ(kvp::usr::message_box_log().size(), boxes);
  EXPECT_EQ(s_->haltFlag, 0);
  EXPECT_EQ(kvvm::rt::error_state(s_).inSystemError, 0);
  calls_.systemErrorScript = false;

  // A component call: the report and the end of the application, halted stays clear.
  kvvm::rt::error_state(s_).callerContext = 1;
  ob_set_mode(s_, OB_MODE_RUNTIME);
  EXPECT_EQ(rt_error(s_, 20502), 0);
  EXPECT_EQ(kvp::usr::message_box_log().size(), boxes + 1);
  EXPECT_EQ(calls_.log.back(), "terminate 1");
  EXPECT_EQ(s_->haltFlag, 0);
  kvvm::rt::error_state(s_).callerContext = 0;

  // An error raised while an exception object is being made is left to the
  // error that is making it: no second report.
  kvvm::rt::run_context(s_).makingException = true;
  EXPECT_EQ(rt_error(s_, 20502), 0);
  kvvm::rt::run_context(s_).makingException = false;
  EXPECT_EQ(kvp::usr::message_box_log().size(), boxes + 1);
  EXPECT_EQ(se.runs, 1);
}

void hook_halt(RT_ERROR_STRUCT*, std::int32_t* show, std::int32_t* action) {
  *show = 1;
  *action = 2;
}

TEST_F(Errors, Uncaught) {
  calls_.errorObject = calls_.make(0x4200);
  calls_.app = calls_.make(0x8010);
  calls_.placeKnown = true;
  // SystemError fires once and the application goes on.
  calls_.systemErrorScript = true;
  auto& se = calls_.routines[{0x8010, 22}];
  se.entry = {0, 0, 0, true, u"systemerror"};
  se.block = assemble("SM_RETURN\n");
  rt_error(s_, 20501);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(se.runs, 1);
  EXPECT_EQ(s_->haltFlag, 0);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 0u);
  EXPECT_EQ(rt_unhandled_error_halted(s_), 0) << "a handled error ends nothing";
  // An error inside SystemError goes to the default box.
  kvvm::rt::error_state(s_).inSystemError = 1;
  rt_error(s_, 20502);
  kvvm::rt::error_state(s_).inSystemError = 0;
  // (the flag is the handler's own; the test sets it as the event would)
  calls_.systemErrorScript = false;
  rt_handle_uncaught_exception(s_);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].caption, u"Kyvanestrand application execution error (R0002)");
  EXPECT_EQ(kvp::usr::message_box_log()[0].text.rfind(u"Application terminated.\n\nError: Null object reference", 0), 0u);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 2);
  EXPECT_EQ(s_->haltFlag, 1);
  EXPECT_EQ(calls_.log.back(), "suspend 1");  // nothing keeps it from simply stopping
  // The halt is marked as the error's, for the window layer and the exit
  // code (the end of this test: the run's stop and start clear it).
  EXPECT_EQ(rt_unhandled_error_halted(s_), 1);
  kvvm::rt::error_state(s_).unhandledHalt = 0;
  s_->haltFlag = 0;

  // A fatal error is titled with 20101.
  rt_error(s_, 25010);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(kvp::usr::message_box_log().back().caption, u"Kyvanestrand Fatal Execution Error (R0011)");
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 2);  // numbers from 25000 do not reach it
  s_->haltFlag = 0;

  // A thrown object outside runtimeerror: number 96 with message 20596.
  kvvm::rt::run_context(s_).pendingException = calls_.make(0x8020);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 96);
  EXPECT_EQ(text_of(calls_.errorObject, RT_ERROBJ_TEXT).rfind(u"Exception Thrown has not been handled", 0), 0u);
  s_->haltFlag = 0;

  // Hook action 2 halts without the close event.
  rt_set_error_hook(s_, hook_halt);
  rt_error(s_, 20502);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(rt_.halts.back(), 0);
  s_->haltFlag = 0;

  // No-dialog flags: the text goes to the trace, no box, the application stops.
  rt_set_error_hook(s_, nullptr);
  std::size_t boxes = kvp::usr::message_box_log().size();
  kvvm::rt::error_state(s_).noDialogFlags = 1;
  rt_error(s_, 20502);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(kvp::usr::message_box_log().size(), boxes);
  EXPECT_EQ(s_->haltFlag, 1);
  EXPECT_EQ(rt_unhandled_error_halted(s_), 1);
  s_->haltFlag = 0;
  kvvm::rt::error_state(s_).unhandledHalt = 0;

  // A component call: halted stays clear.
  kvvm::rt::error_state(s_).callerContext = 1;
  ob_set_mode(s_, OB_MODE_RUNTIME);
  rt_error(s_, 20502);
  rt_handle_uncaught_exception(s_);
  EXPECT_EQ(s_->haltFlag, 0);
  EXPECT_EQ(rt_unhandled_error_halted(s_), 0) << "the caller hears of it, the run is not halted";
  EXPECT_EQ(calls_.log.back(), "terminate 1");
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 2);
  kvvm::rt::error_state(s_).callerContext = 0;

  // The mark does not outlive the run, as the halt does not.
  for (auto end : {rt_stop_run, rt_start_run}) {
    s_->haltFlag = 1;
    kvvm::rt::error_state(s_).unhandledHalt = 1;
    end(s_);
    EXPECT_EQ(rt_unhandled_error_halted(s_), 0);
    EXPECT_EQ(s_->haltFlag, 0);
  }
}

TEST_F(Errors, LongLocationTextFitsTheBox) {
  calls_.app = calls_.make(0x8010);
  calls_.placeKnown = true;
  calls_.routineName = std::u16string(1500, u'r');
  rt_error(s_, 20502);
  rt_handle_uncaught_exception(s_);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  const std::u16string body = kvp::usr::message_box_log()[0].text;
  EXPECT_GT(body.size(), 1500u);
  EXPECT_EQ(body.substr(body.size() - 18), u" of object w_main.");
}

TEST_F(Errors, UserErrorsAndKvxErrors) {
  calls_.errorObject = calls_.make(0x4200);
  calls_.app = calls_.make(0x8010);
  EXPECT_EQ(rt_user_error(s_, 1234, u"mine", 0), 1);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 1234);
  EXPECT_EQ(text_of(calls_.errorObject, RT_ERROBJ_TEXT), u"mine");
  rt_throw_kvx_runtime_error(s_, 20502, u"ext.dll", u"n_cls", u"of_go");
  ASSERT_NE(pending(), nullptr);
  EXPECT_EQ(text_of(pending(), RT_EXC_DLLNAME), u"ext.dll");
  EXPECT_EQ(text_of(pending(), RT_EXC_TEXT), u"Null object reference");
  std::uint8_t table[12] = {};
  table[6] = 2;
  EXPECT_EQ(ot_handle_exception(s_, table, 2), 3);
  EXPECT_EQ(pending(), nullptr);
  EXPECT_NE(kvvm::rt::run_context(s_).heldException, nullptr);
}

class Try : public CallTest {
 protected:
  void SetUp() override {
    CallTest::SetUp();
    make_stack(16);
  }
};

TEST_F(Try, CatchFinallyAndGosub) {
  // An error in the try block: the stack is cut to the record's depth and the catch runs.
  rt_.locals[1] = {0, 0x1C00, OT_LONG};
  std::int32_t r = run(
      "SM_PUSH_TRY catch, finally\n"
      "SM_PUSH_CONST_INT 1\n"
      "SM_PUSH_PARENT\n"  // no object: 20502
      "SM_POP\nSM_POP\n"
      "catch:\n"
      "SM_PUSH_CONST_INT 7\n"
      "SM_PUSH_PARENT\n"  // an error in the catch clause: to the finally
      "SM_POP\n"
      "finally:\n"
      "SM_PUSH_CONST_INT 9\n"
      "SM_RETURN\n");
  EXPECT_EQ(r, 0);
  auto& rc = kvvm::rt::run_context(s_);
  // The run's records went with it; the last exception is held, the stack cut back.
  EXPECT_TRUE(rc.tryStack.empty());
  EXPECT_NE(rc.heldException, nullptr);
  EXPECT_EQ(depth(), 0u);
  rc.heldException = nullptr;

  // A finally entered by SM_GOSUB: an exception there gives state 3; the set-aside one comes back only if none is held.
  rc.heldException = calls_.make(0x4104);
  void* setAside = rc.heldException;
  ob_push_exception(s_, 0, 0);
  std::uint16_t gosub[] = {489, 40};
  OT_EXPR_SLOT none{};
  rc.pc = 12;
  kvvm::rt::call_opcode(489, s_, gosub, s_, &none);
  EXPECT_EQ(rc.tryStack.back().state, 2);
  EXPECT_EQ(rc.heldException, nullptr);
  EXPECT_EQ(rc.pc, 40u);
  rc.pendingException = calls_.make(0x4101);
  rc.currPcodeBlk = nullptr;
  // The search: state 2 to 3, execution goes on.
  std::uint16_t ret[] = {490};
  void* newOne = rc.pendingException;
  {
    // Emulate the loop's search on the pending exception.
    rc.heldException = rc.pendingException;
    rc.pendingException = nullptr;
    rc.tryStack.back().state = 3;
  }
  kvvm::rt::call_opcode(490, s_, ret, s_, &none);
  EXPECT_EQ(rc.pc, 12u);
  EXPECT_EQ(rc.heldException, newOne);  // the set-aside one does not replace it
  EXPECT_TRUE(rc.gosubStack.empty());
  rc.heldException = nullptr;
  ob_push_gosub(s_, 5);
  rc.gosubStack.back().heldException = setAside;
  ob_pop_gosub(s_);
  EXPECT_EQ(rc.heldException, setAside);  // none held: it returns
  ob_pop_exception(s_);
  EXPECT_EQ(rc.pendingException, setAside);  // re-raised at the pop
  rc.pendingException = nullptr;

  // SM_RETURN_SUB without records raises 25014.
  kvvm::rt::call_opcode(490, s_, ret, s_, &none);
  ASSERT_NE(pending(), nullptr);
  EXPECT_EQ(number_of(pending(), RT_EXC_NUMBER), 15);
}

// Through the loop: the try block enters its finally by SM_GOSUB; an error in
// that finally moves the record to state 3 and execution goes on there (no
// jump to the catch); SM_RETURN_SUB comes back after the SM_GOSUB, and the
// exception, not matched by any catch, is raised again at SM_POP_TRY and
// reaches the caller.
TEST_F(Try, AnErrorInAFinallyEnteredByGosubReachesTheCaller) {
  auto& rc = kvvm::rt::run_context(s_);
  std::int32_t r = run(
      "SM_PUSH_TRY catch, finally\n"
      "SM_GOSUB finally\n"
      "SM_POP_TRY\n"
      "SM_RETURN\n"
      "catch:\n"
      "SM_PUSH_CONST_INT 1\n"
      "SM_RETURN\n"
      "finally:\n"
      "SM_PUSH_PARENT\n"  // no object: 20502
      "SM_RETURN_SUB\n");
  EXPECT_EQ(r, 0);
  ASSERT_NE(pending(), nullptr) << "an error in the finally is not caught by its own catch";
  EXPECT_EQ(number_of(pending(), RT_EXC_NUMBER), 2);
  EXPECT_EQ(depth(), 0u) << "the catch clause did not run";
  EXPECT_TRUE(rc.tryStack.empty());
  EXPECT_TRUE(rc.gosubStack.empty());
  EXPECT_EQ(rc.heldException, nullptr);
  rc.pendingException = nullptr;
}

TEST_F(Try, CatchClausesMatchByAncestry) {
  auto& rc = kvvm::rt::run_context(s_);
  calls_.distance[{0x4104, 0x4102}] = 2;  // NullObjectError descends from RuntimeError
  OT_DATA_NODE var{0, 0x0C00, 0x4104};
  OT_DATA_NODE other{0, 0x0C00, 0x4101};
  struct Case {
    OT_DATA_NODE* var;
    bool match;
  } cases[] = {{&var, true}, {&other, false}};
  for (const auto& c : cases) {
    rc.heldException = calls_.make(0x4102);
    std::uint16_t ps, pt;
    void* packet = fake_rt_seams().build_refpak(s_, c.var, 1, &ps, &pt);
    OT_EXPR_SLOT* slot = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
    slot->node = {ot_word(packet), 0x0C80, c.var->type};
    slot->groupId = 1;
    slot->flags = 1;
    s_->exprStackTop = slot + 1;
    std::uint16_t op[] = {487};
    OT_EXPR_SLOT none{};
    EXPECT_EQ(kvvm::rt::call_opcode(487, s_, op, s_, &none), 1u);
    EXPECT_EQ(top()->node.type, OT_BOOLEAN);
    EXPECT_EQ(top()->node.value, c.match ? 1u : 0u);
    EXPECT_EQ(rc.heldException == nullptr, c.match);
    if (c.match) {
      EXPECT_NE(c.var->value, 0u);
    }
    s_->exprStackTop = slot;
    rc.heldException = nullptr;
  }
}

TEST_F(Try, NestedRoutinesSeeTheirOwnLevelAndUnmatchedExceptionsReachTheCaller) {
  auto& rc = kvvm::rt::run_context(s_);
  // The caller's record at level 1.
  s_->callLevel = 1;
  ob_push_exception(s_, 100, 200);
  // The inner routine at level 2 raises outside any construct of its own: not caught there.
  s_->callLevel = 2;
  EXPECT_EQ(run("SM_PUSH_PARENT\nSM_RETURN\n"), 0);
  ASSERT_NE(pending(), nullptr);
  EXPECT_EQ(rc.tryStack.size(), 1u);
  EXPECT_EQ(rc.tryStack.back().state, 0);
  // An unmatched exception raised again at SM_POP_TRY keeps its object.
  void* thrown = rc.pendingException;
  rc.pendingException = nullptr;
  rc.heldException = thrown;
  s_->callLevel = 1;
  std::uint16_t pop[] = {486};
  OT_EXPR_SLOT none{};
  kvvm::rt::call_opcode(486, s_, pop, s_, &none);
  EXPECT_EQ(rc.pendingException, thrown);
  EXPECT_TRUE(rc.tryStack.empty());
  s_->callLevel = 0;
}

TEST_F(Try, ThrowLocatesRuntimeErrorsOnly) {
  calls_.placeKnown = true;
  FakeObj* mine = calls_.make(0x8020);
  FakeObj* rte = calls_.make(0x4104);
  OT_DATA_NODE keep{ot_word(kvvm::ot::dup_string(s_, u"kept")), 0x0D00, OT_STRING};
  fake_call_seams().set_field(s_, rte, RT_EXC_TEXT, &keep);
  for (FakeObj* o : {mine, rte}) {
    OT_EXPR_SLOT* slot = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
    slot->node = {ot_word(o), 0x0D00, o->cw};
    s_->exprStackTop = slot + 1;
    std::uint16_t op[] = {488};
    OT_EXPR_SLOT none{};
    EXPECT_EQ(kvvm::rt::call_opcode(488, s_, op, s_, &none), 1u);
    EXPECT_EQ(pending(), o);
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  EXPECT_TRUE(mine->fields.empty());
  EXPECT_EQ(text_of(rte, RT_EXC_OBJECTNAME), u"w_main");
  EXPECT_EQ(text_of(rte, RT_EXC_TEXT), u"kept");
}

}  // namespace
}  // namespace rttest
