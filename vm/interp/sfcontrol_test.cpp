/*
 * Exercises single interpreter opcodes and the run-time environment around them. The Control tests
 * either run a small assembled program or hand one opcode's words straight to its handler, then
 * look at the stack depth, the slots left behind and the errors, halts and packet frees recorded
 * in `rt_`. The Environment tests call the rt_ functions directly and look at the run context, the
 * locale, the message queue and the task slots. Both share the state set up by InterpTest, so
 * tests clear the halt flag, current instance, locale or current block they changed before later
 * checks depend on them.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "platform/ui/msgbox.h"
#include "platform/user/user.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rttask.h"

namespace rttest {
namespace {

class Control : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    make_stack(16);
  }
  // The first word is both the opcode and the handler's ip[0], so operands start at words[1]. The
  // return value is the handler's own: 1 to go on, 0 to stop. Without `result` the handler writes
  // to a scratch slot that dies with the call, so a test that wants the result must pass its own.
  std::uint32_t call(std::vector<std::uint16_t> words, OT_EXPR_SLOT* result = nullptr) {
    OT_EXPR_SLOT none{};
    return kvvm::rt::call_opcode(words[0], s_, words.data(), s_, result ? result : &none);
  }
};

// The 5 pushed first stays on the stack in every case. A taken jump skips the push of 6 and leaves
// depth 1, otherwise the depth is 2. Null counts as false for both jumps, and the boolean 2 does
// not count as true.
TEST_F(Control, ConditionalJumps) {
  struct Case {
    const char* push;
    const char* jump;
    bool taken;
  } cases[] = {
      {"SM_PUSH_NULL 7", "SM_JUMPFALSE", true},        {"SM_PUSH_CONST_BOOL 0", "SM_JUMPFALSE", true},
      {"SM_PUSH_CONST_BOOL 1", "SM_JUMPFALSE", false}, {"SM_PUSH_NULL 7", "SM_JUMPTRUE", false},
      {"SM_PUSH_CONST_BOOL 1", "SM_JUMPTRUE", true},   {"SM_PUSH_CONST_BOOL 2", "SM_JUMPTRUE", false},
  };
  for (const auto& c : cases) {
    // Each case leaves its values on the stack, so the depth check needs a fresh start.
    s_->exprStackTop = s_->exprStackBase;
    std::string code = std::string("SM_PUSH_CONST_INT 5\n") + c.push + "\n" + c.jump +
                       " skip\nSM_PUSH_CONST_INT 6\nskip:\nSM_RETURN\n";
    EXPECT_EQ(run(code), 0);
    EXPECT_EQ(depth(), c.taken ? 1u : 2u) << c.push << " " << c.jump;
  }
}

TEST_F(Control, PopsAndFrees) {
  // The result slot moves onto the stack re-aimed at its own room.
  OT_EXPR_SLOT result{};
  double d = 7.5;
  std::memcpy(result.room, &d, 8);
  // The double lies in the slot's own room and the node points there. A plain copy onto the stack
  // would keep pointing at this local, which the check on top()->room would catch.
  result.node = {ot_word(result.room), 0x0D00, OT_DOUBLE};
  OT_DATA_NODE i = held(OT_INTEGER, 1);
  ot_copy_stack_value(s_, &i, 3, 0);
  ot_copy_stack_value(s_, &i, 3, 0);
  EXPECT_EQ(call({296}, &result), 1u);  // SM_POP_POP
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, ot_word(top()->room));
  EXPECT_EQ(ot_get_double_value(s_, &top()->node), 7.5);

  EXPECT_EQ(call({315, 0}, &result), 1u);  // SM_POP_N_TIMES 0: only the result is pushed
  EXPECT_EQ(depth(), 2u);
  EXPECT_EQ(call({315, 2}, &result), 1u);
  EXPECT_EQ(depth(), 1u);

  // Freeing n below the top keeps the depth.
  OT_DATA_NODE str = owned_string(u"owned");
  // The string is pushed by hand so that the stack slot itself owns the text. With the integer
  // above it, n = 2 names the string's slot.
  OT_EXPR_SLOT* sl = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
  sl->node = str;
  s_->exprStackTop = sl + 1;
  ot_copy_stack_value(s_, &i, 3, 0);
  EXPECT_EQ(call({316, 2}), 1u);  // SM_FREE_NODE_N 2 (ASan/LSan check the text)
  EXPECT_EQ(depth(), 3u);
  EXPECT_EQ(sl->node.value, 0u);
  // A made-up packet address is enough here, as only the count of frees is checked. Opcode 438
  // leaves the value in place, where 316 cleared it to 0.
  sl->node = {0x1234, 0x0080, OT_LONG};
  EXPECT_EQ(call({438, 2}), 1u);  // SM_FREE_REF_PAK_N 2
  EXPECT_EQ(depth(), 3u);
  EXPECT_EQ(rt_.packetsFreed, 1);
  EXPECT_EQ(sl->node.value, 0x1234u);
}

TEST_F(Control, HaltAndObsoleteOpcodes) {
  EXPECT_EQ(run("SM_HALT 0\nSM_PUSH_CONST_INT 1\n"), RT_RUN_STOPPED);
  EXPECT_EQ(rt_.halts, std::vector<int>{1});
  EXPECT_EQ(depth(), 0u);
  s_->haltFlag = 0;
  // For these kinds opcode 18 raises 20605 and goes on, and the list of halts does not grow. Kind
  // 4 below halts and returns 0.
  for (std::int32_t kind : {1, 2, 3, 5}) {
    rt_.hostingKind = kind;
    EXPECT_EQ(call({18, 0}), 1u) << kind;
  }
  EXPECT_EQ(rt_.errors, (std::vector<std::int32_t>{20605, 20605, 20605, 20605}));
  EXPECT_EQ(rt_.halts.size(), 1u);
  rt_.hostingKind = 4;
  EXPECT_EQ(call({18, 1}), 0u);
  EXPECT_EQ(rt_.halts.back(), 0);
  s_->haltFlag = 0;

  rt_.errors.clear();
  // Each of these 21 opcodes must raise 25010 and stop; the zero words after the opcode stand in
  // for operands.
  const std::uint16_t obsolete[] = {41,  42,  43,  46,  284, 292, 327, 328, 329, 330, 331,
                                    332, 366, 367, 368, 421, 436, 437, 536, 537, 538};
  for (std::uint16_t op : obsolete) EXPECT_EQ(call({op, 0, 0, 0, 0, 0}), 0u) << op;
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>(21, 25010));
}

TEST_F(Control, Pushes) {
  ottest::FakeGroup* g = objects_.group(3);
  double dc = 4.5;
  std::uint32_t dref = objects_.add(g, &dc, 8);
  std::uint32_t sref = objects_.add_text(g, u"lit");
  int self = 0, parent = 0;
  rt_.locals[1] = {0, 0x0C01, OT_DOUBLE};                // a null double
  rt_.locals[2] = {dref, 0x1000, OT_DOUBLE};             // a double constant
  rt_.locals[3] = {42, 0x1C00, OT_LONG};
  rt_.shareds[1] = {43, 0x1C00, OT_LONG};
  rt_.globals[1] = {44, 0x1C00, OT_LONG};
  rt_.argPlaces[1] = {45, 0x1C00, OT_LONG};
  OT_DATA_NODE target{46, 0x1C00, OT_LONG};
  std::uint16_t ps, pt;
  // The packet is built with group 12, so the last case can tell that passing it on keeps the
  // packet's group and not the local's 3.
  void* argPacket = fake_rt_seams().build_refpak(s_, &target, 12, &ps, &pt);
  rt_.locals[4] = {ot_word(argPacket), 0x1C80, OT_LONG};
  rt_.classOf[&self] = 0x8003;

  struct Case {
    const char* name;
    std::vector<std::uint16_t> words;
    void* instance;
    std::uintptr_t value;  // ~0: the slot's room
    std::uint16_t style, type, group;
    std::uint8_t flags;
    double number;  // read back as a double when not NaN
  };
  // The room's address is known only once the slot is chosen, so the table holds this mark and the
  // loop puts in the address of the slot's room.
  const std::uintptr_t kRoom = ~std::uintptr_t{0};
  const std::uint16_t kAny = 0xAAAA;  // group id not written
  Case cases[] = {
      {"null local double", {335, 1}, nullptr, kRoom, 0x0D01, OT_DOUBLE, kAny, 0, 0.0},
      {"constant local double", {335, 2}, nullptr, kRoom, 0x0D00, OT_DOUBLE, kAny, 0, 4.5},
      {"local by sharing", {30, 3}, nullptr, 42, 0x1C00, OT_LONG, 3, 0, 42},
      {"shared", {31, 1}, nullptr, 43, 0x1C00, OT_LONG, 3, 0, 43},
      {"global", {47, 1}, nullptr, 44, 0x1C00, OT_LONG, 9, 0, 44},
      {"argument place", {48, 1}, nullptr, 45, 0x1C00, OT_LONG, 11, 0, 45},
      {"local by address", {285, 3}, nullptr, ot_word(&rt_.locals[3]), 0x1C00, OT_LONG, 3, 1, NAN},
      {"const int", {50, 0xFFFF}, nullptr, 0xFFFF, 0x0500, OT_INTEGER, kAny, 0, -1},
      {"const byte", {547, 0x1FF}, nullptr, 0xFF, 0x0500, OT_BYTE, kAny, 0, 255},
      {"const long", {52, 3, 1}, nullptr, 65539, 0x1D00, OT_LONG, kAny, 0, 65539},
      {"const double", {56, static_cast<std::uint16_t>(dref), static_cast<std::uint16_t>(dref >> 16)}, nullptr,
       kRoom, 0x0D00, OT_DOUBLE, kAny, 0, 4.5},
      {"const string", {59, static_cast<std::uint16_t>(sref), static_cast<std::uint16_t>(sref >> 16)}, nullptr,
       ot_word(g->pool.data() + (sref & 0x7FFFFFFF)), 0x0D00, OT_STRING, kAny, OT_SLOT_POOL_DATA, NAN},
      {"const ref", {32, 8, 0x8000}, nullptr, 0x80000008u, 0, OT_NO_TYPE, 3, 0, NAN},
      {"const enum", {61, 2, 0x8004}, nullptr, 2, 0x0502, 0x8004, 0, 0, NAN},
      {"null", {460, OT_STRING}, nullptr, 0, 0x0001, OT_STRING, 3, 0, NAN},
      {"this in a global function", {33}, nullptr, 0, 0x0D00, OT_NO_TYPE, 0xFFFF, 0, NAN},
      {"this", {33}, &self, ot_word(&self), 0x0D00, 0x8003, 5, 0, NAN},
      {"0th parent", {466, 0}, &self, ot_word(&self), 0x0D00, 0x8003, 5, 0, NAN},
      {"argument packet passed on", {423, 4}, nullptr, ot_word(argPacket), 0x1C80, OT_LONG, 12, 1, NAN},
  };
  for (const auto& c : cases) {
    s_->exprStackTop = s_->exprStackBase;
    // The slot is filled with odd values first. A group id still equal to kAny shows that the
    // handler left it alone, and the flags of 0xF0 must be replaced by each push.
    slot(0)->groupId = kAny;
    slot(0)->flags = 0xF0;
    s_->currentInstance = c.instance;
    ASSERT_EQ(call(c.words), 1u) << c.name;
    ASSERT_EQ(depth(), 1u) << c.name;
    OT_EXPR_SLOT* t = slot(0);
    EXPECT_EQ(t->node.value, c.value == kRoom ? ot_word(t->room) : c.value) << c.name;
    EXPECT_EQ(t->node.style, c.style) << c.name;
    EXPECT_EQ(t->node.type, c.type) << c.name;
    EXPECT_EQ(t->groupId, c.group) << c.name;
    EXPECT_EQ(t->flags, c.flags) << c.name;
    if (!std::isnan(c.number)) {
      EXPECT_EQ(ot_get_double_value(s_, &t->node), c.number) << c.name;
    }
  }
  s_->currentInstance = nullptr;

  // A local by a new packet: the slot owns it.
  s_->exprStackTop = s_->exprStackBase;
  ASSERT_EQ(call({425, 3}), 1u);
  EXPECT_EQ(slot(0)->flags, 3);
  EXPECT_EQ(slot(0)->node.style & OT_STYLE_REFKIND, OT_STYLE_REFPKT);
  EXPECT_EQ(slot(0)->groupId, 3);

  // Parents: a missing one raises 20543; a missing object 20502.
  s_->currentInstance = &self;
  // No parent is registered yet, so the push fails; once `rt_.parents` has an entry the same
  // opcode succeeds.
  EXPECT_EQ(call({34}), 0u);
  rt_.parents[&self] = &parent;
  rt_.classOf[&parent] = 0x8009;
  EXPECT_EQ(call({34}), 1u);
  EXPECT_EQ(top()->node.value, ot_word(&parent));
  EXPECT_EQ(call({35}), 1u);
  EXPECT_EQ(top()->node.value, ot_word(&parent));
  s_->currentInstance = nullptr;
  EXPECT_EQ(call({466, 1}), 0u);
  EXPECT_EQ(rt_.errors, (std::vector<std::int32_t>{20543, 20502}));
}

class Environment : public InterpTest {};

TEST_F(Environment, MovingToALine) {
  kvvm::rt::PcodeBlock b = assemble(".line 10\nSM_PUSH_CONST_INT 1\n.line 12\nSM_POP\n.line 14\nSM_RETURN\n");
  kvvm::rt::RunContext& rc = kvvm::rt::run_context(s_);
  rc.currPcodeBlk = &b;
  rc.pc = 2;
  EXPECT_EQ(rt_set_pcode_to_line(s_, 11), 0);  // between two entries
  EXPECT_EQ(rt_set_pcode_to_line(s_, 0), 0);
  EXPECT_EQ(rt_set_pcode_to_line(s_, 15), 0);
  EXPECT_EQ(rc.pc, 2u);
  EXPECT_EQ(rt_set_pcode_to_line(s_, 12), 1);
  EXPECT_EQ(rc.pc, 4u);
  EXPECT_EQ(rc.redirectPc, 4);
  EXPECT_EQ(rc.lineIndex, 1u);
  EXPECT_EQ(rt_find_line_entry(s_), 12u);
  EXPECT_EQ(rt_get_next_line_no(s_), 14);
  // The block is a local of this test, so the context must not keep its address.
  rc.currPcodeBlk = nullptr;
  rc.redirectPc = -1;
}

TEST_F(Environment, LocaleSwitch) {
  for (const char* value : {"SYSTEM", "system"}) {
    setenv("KV_DEFAULT_LOCALE", value, 1);
    rt_init(s_, storage_);
    std::string want = kvvm::rt::system_locale_name();
    // The name is copied because the next setlocale call may overwrite the returned text. If the
    // host lacks the wanted locale, the comparison is skipped.
    std::string now = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, want.c_str())) {
      EXPECT_EQ(now, std::string(std::setlocale(LC_ALL, nullptr))) << value;
    }
  }
  // A value other than "system" must give the user's locale, the one that setlocale picks for an
  // empty name.
  setenv("KV_DEFAULT_LOCALE", "german", 1);
  rt_init(s_, storage_);
  std::string user = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(user, std::string(std::setlocale(LC_ALL, nullptr)));
  unsetenv("KV_DEFAULT_LOCALE");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST_F(Environment, ErrorBoxKeepsAPendingQuit) {
  kvp::usr::clear_message_box_log();
  // The quit message is posted before the box is shown and must still be in the queue afterwards.
  // The second box, shown with nothing pending, must not add one.
  kvp::usr::post_quit_message(3);
  EXPECT_EQ(rt_error_message_box(u"text", u"title", 0), 1);
  auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, u"text");
  EXPECT_EQ(log[0].flags, kvp::MB_TASKMODAL | kvp::MB_ICONSTOP);
  kvp::usr::Message m{};
  EXPECT_TRUE(kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE));
  EXPECT_EQ(m.message, kvp::WM_QUIT);
  rt_error_message_box(u"t", u"t", 1);
  EXPECT_EQ(kvp::usr::message_box_log().back().flags, kvp::MB_SYSTEMMODAL);
  EXPECT_FALSE(kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE));
}

TEST_F(Environment, TaskSlotsAndMessages) {
  int a = 0;
  // Slots 0 to 3 exist and 4 is refused. rt_move_thread empties all four and makes `s_` current.
  EXPECT_EQ(rt_set_current_task_info(1, &a), 1);
  EXPECT_EQ(rt_set_current_task_info(4, &a), 0);
  EXPECT_EQ(rt_get_current_task_info(4), nullptr);
  EXPECT_EQ(rt_get_current_task_info(1), &a);
  rt_move_thread(s_);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rt_get_current_task_info(k), nullptr);
  EXPECT_EQ(rt_get_current_this(), s_);
  EXPECT_EQ(rt_is_running_exe(), 0);
  rt_clear_thread();
  EXPECT_EQ(rt_get_current_this(), nullptr);
  char16_t* text = rt_load_message(s_, 20502, nullptr);
  EXPECT_EQ(std::u16string(text), u"Null object reference");
  kvstg_fee(storage_, text);
  // An unknown number gives an empty text, not null, and it is freed like a found one.
  text = rt_load_message(s_, 1, nullptr);
  EXPECT_EQ(std::u16string(text), u"");
  kvstg_fee(storage_, text);
  s_->haltFlag = 1;
  rt_start_run(s_);
  EXPECT_EQ(s_->haltFlag, 0);
  rt_stop_run(s_);
}

}  // namespace
}  // namespace rttest
