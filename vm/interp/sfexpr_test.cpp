// The array, index, concatenation and assignment opcodes on the expression stack.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>

#include "vm/interp/rt_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/otarray.h"

namespace rttest {
namespace {

// The item number that stands for "no item". The subscript opcodes leave it after a null or
// out-of-range subscript, and a later dimension step or a fetch takes it without a second error,
// so one bad subscript is reported once.
constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;

// The fake runtime's seams, with reference packets freed for real.
const kvvm::rt::Seams& freeing_seams() {
  // Built on the first call and kept in static storage, because SetUp hands its address to
  // install_seams and the table has to outlive that call. It starts as a copy of the fake seams,
  // and the two packet members are then replaced.
  static const kvvm::rt::Seams t = [] {
    kvvm::rt::Seams s = fake_rt_seams();
    // The count goes up before the real free. Tests take the difference of packetsFreed around an
    // opcode to learn whether it released its packet. Where a test calls ot_free_refpak itself,
    // this function is bypassed and the count stays as it was.
    s.free_refpak = [](ob_this* c, void* p) {
      runtime()->packetsFreed++;
      ot_free_refpak(c, static_cast<OB_REFPKT*>(p));
    };
    // Packets must come from the real builder, because the member above passes them to the real
    // ot_free_refpak. Replacing one of the two without the other would free a block that was built
    // by different rules.
    s.build_refpak = kvvm::rt::default_seams().build_refpak;
    return s;
  }();
  return t;
}

// Fixture for running single opcodes. A test pushes operands by hand, runs one instruction through
// call(), and then reads the stack, the result slot, the recorded errors and the count of freed
// packets. Frees of arrays, texts and records are up to the test, since the stack helpers only
// move the top.
class ExprOpcodes : public InterpTest {
 protected:
  // The base set-up comes first so that the seams installed here are the last ones put in place.
  // With errorAnswer at 1 an opcode that reports an error goes on and its result can be examined;
  // tests that want the routine stopped set it to 0 themselves.
  void SetUp() override {
    InterpTest::SetUp();
    kvvm::rt::install_seams(&freeing_seams());
    make_stack(32);
    rt_.errorAnswer = 1;
  }
  // Writes to the free slot at exprStackTop and then moves the top up by one. The slot's room is
  // not touched and still holds earlier bytes, so callers with inline data fill it through the
  // returned pointer. Nothing checks for a full stack. Group 3 is also the group to which the
  // tests add their constants.
  OT_EXPR_SLOT* push(OT_DATA_NODE n, std::uint8_t flags = 0) {
    auto* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
    t->node = n;
    t->groupId = 3;
    t->flags = flags;
    s_->exprStackTop = t + 1;
    return t;
  }
  // The low bit of the style is the null bit, and the value is stored even when it is set, so a
  // test can tell a kept value from a cleared one. Passing OT_ULONG makes an item number: -1 then
  // becomes 0xFFFFFFFF, which is kNoItem.
  OT_EXPR_SLOT* push_long(std::int32_t v, bool null = false, std::uint16_t type = OT_LONG) {
    return push({static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), type});
  }
  // Pushes a value that lies in the slot's own room: 16 bytes for a decimal, 8 for other types, so
  // data must have that many. The node is pushed with value 0 and aimed afterwards, because the
  // room's address is known only once the slot is chosen.
  OT_EXPR_SLOT* push_inline(std::uint16_t type, const void* data) {
    OT_EXPR_SLOT* t = push({0, 0x0D00, type});
    std::memcpy(t->room, data, type == OT_DECIMAL ? 16 : 8);
    t->node.value = ot_word(t->room);
    return t;
  }
  // Fills the room of a slot that is already pushed and aims the node at it. Style and type stay
  // as they were, so a slot pushed with the null bit keeps it.
  void push_inline_into(OT_EXPR_SLOT* t, double v) {
    std::memcpy(t->room, &v, 8);
    t->node.value = ot_word(t->room);
  }
  // Runs one instruction. words[0] picks the handler, and the handler also gets the whole
  // instruction including that word, so operands start at words[1]. The answer is 1 when the
  // routine may go on and 0 when it stops. The vector is taken by value, so the handler works on a
  // copy.
  std::uint32_t call(std::vector<std::uint16_t> words) {
    return kvvm::rt::call_opcode(words[0], s_, words.data(), s_, &result_);
  }
  // Items are filled by zero-based item number, not by subscript: int_array(2, 4) holds 10, 11,
  // 12, and subscript 2 names item 0. Only the value is written, which leaves the style and type
  // from the array's creation in place. The caller frees the array.
  void* int_array(std::int32_t lower, std::int32_t upper) {
    void* a = kvvm::ot::seams().array_create_static(s_, lower, upper, 0x0500, OT_INTEGER);
    for (std::uint32_t i = 0; i < ot_array_num_items(s_, a); ++i) ot_array_index(s_, a, i)->value = 10 + i;
    return a;
  }
  // The last argument of array_item lets the array grow to item i, so the loop creates the items
  // in order. With n = 4 they are 1, 2, 3, 4. The whole node is assigned, giving the new item its
  // style and type as well.
  void* unbounded_ints(std::uint32_t n) {
    void* a = kvvm::ot::seams().array_create_dynamic(s_, 0x0500, OT_INTEGER);
    for (std::uint32_t i = 0; i < n; ++i) *kvvm::ot::seams().array_item(s_, a, i, true) = {i + 1, 0x0500, OT_INTEGER};
    return a;
  }
  // Wraps the address without copying the array, so several pushes may share one array and the
  // owner still has to free it once. A null pointer is allowed and stands for a missing
  // descriptor.
  static OT_DATA_NODE array_node(void* a, std::uint16_t type = OT_INTEGER) { return {ot_word(a), 0x2D00, type}; }
  SHDEC dec(const char16_t* text) {
    SHDEC d;
    shAsciiToDec(&d, text);
    return d;
  }
  // The digits after the point are part of the text, so a comparison sees the scale and not just
  // the amount: 0.01 and 0.010 are equal numbers but different texts. The zero-filled buffer ends
  // the string.
  std::u16string dec_text(const SHDEC* d) {
    char16_t buf[64] = {};
    shDecToAscii(buf, d);
    return buf;
  }
  // Frees nothing and wipes nothing. Slots above the new top keep their nodes until the next push,
  // and several tests rely on that to reach a packet or an array after it has been popped.
  void clear_stack() { s_->exprStackTop = s_->exprStackBase; }

  // Receives the answer of an opcode that leaves its operands on the stack, as concatenation does.
  OT_EXPR_SLOT result_{};
};

// ---------------------------------------------------------------- subscripts

TEST_F(ExprOpcodes, SubscriptsBecomeItemNumbers) {
  struct Case {
    const char* what;
    // The operands are pushed by a function, not stored as data, because the stack is cleared
    // before each case and the pushes have to happen after that.
    std::function<void()> stack;
    std::vector<std::uint16_t> ins;
    std::uint32_t number;
    bool null;
    std::vector<std::int32_t> errors;
  };
  auto sub = [&](std::int32_t v, bool null = false) { return [=, this] { push_long(v, null); }; };
  // The order is value, lower bound, upper bound, so the upper bound ends on top. The closure
  // copies its three numbers, since it runs long after dim has returned.
  auto dim = [&](std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return [=, this] { push_long(v), push_long(lo), push_long(hi); };
  };
  // In [1 to 2, 1 to 3] the pair (2, 3) is item 5: the first step gives (2 - 1) * 3 = 3, the
  // second adds (3 - 1) * 1. The last word of 433 says whether a number from an earlier dimension
  // lies under the three operands. If that number is kNoItem, it passes through even when the
  // subscript is also bad, as 9 is in 1 to 3, and no error is raised.
  const Case cases[] = {
      {"declared 1 to 10, subscript 3", sub(3), {432, 10, 0}, 2, false, {}},
      {"subscript 11 of 1 to 10", sub(11), {432, 10, 0}, kNoItem, false, {20503}},
      {"a null subscript", sub(3, true), {432, 10, 0}, kNoItem, true, {20508}},
      {"unbounded, subscript 7", sub(7), {431}, 6, false, {}},
      {"unbounded, subscript 0", sub(0), {431}, kNoItem, false, {20503}},
      {"first dimension of [1 to 2, 1 to 3], i = 2", dim(2, 1, 2), {433, 3, 0, 0}, 3, false, {}},
      {"second dimension, j = 3, after i = 2",
       [&] { push_long(3, false, OT_ULONG), dim(3, 1, 3)(); }, {433, 1, 0, 1}, 5, false, {}},
      {"an absent item number passes through",
       [&] { push_long(static_cast<std::int32_t>(kNoItem), false, OT_ULONG), dim(9, 1, 3)(); }, {433, 1, 0, 1},
       kNoItem, false, {}},
      {"j outside its bounds", [&] { push_long(3, false, OT_ULONG), dim(4, 1, 3)(); }, {433, 1, 0, 1}, kNoItem,
       false, {20503}},
  };
  for (const Case& k : cases) {
    clear_stack();
    rt_.errors.clear();
    k.stack();
    // ASSERT rather than EXPECT, because the checks below read top(), which has a meaning only
    // when exactly one slot is left.
    ASSERT_EQ(call(k.ins), 1u) << k.what;
    ASSERT_EQ(depth(), 1u) << k.what;
    EXPECT_EQ(static_cast<std::uint32_t>(top()->node.value), k.number) << k.what;
    EXPECT_EQ(top()->node.type, OT_ULONG) << k.what;
    EXPECT_EQ(top()->node.style, k.null ? 0x1D01 : 0x1D00) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
  }
  // An error the run does not go on after stops the routine.
  clear_stack();
  // Set after the loop, since the error cases above need the answer 1 to leave a slot to look at.
  // The same subscript 11 now makes the opcode return 0.
  rt_.errorAnswer = 0;
  push_long(11);
  EXPECT_EQ(call({432, 10, 0}), 0u);
}

TEST_F(ExprOpcodes, BoundsOfArrays) {
  // Lower bound 2 keeps the bounds apart from the number of items, which is 4, and from the
  // default lower bound of 1 that an unbounded array reports.
  void* fixed = kvvm::ot::seams().array_create_static(s_, 2, 5, 0x0500, OT_INTEGER);
  void* grown = unbounded_ints(4);
  struct Case {
    const char* what;
    OT_DATA_NODE array;
    std::int32_t dim;  // 0: no dimension operand
    std::uint16_t op;
    std::int32_t answer;
    bool null;
  };
  // An unbounded array answers 1 and its number of items. It has one dimension, so asking for
  // dimension 2 gives -1 for both bounds, the same answer as for a value that is no array. A null
  // array gives a null answer instead of a number.
  const Case cases[] = {
      {"lower bound of [2 to 5]", array_node(fixed), 0, 440, 2, false},
      {"upper bound of [2 to 5]", array_node(fixed), 1, 441, 5, false},
      {"upper bound of 4 unbounded items", array_node(grown), 0, 441, 4, false},
      {"lower bound of an unbounded array", array_node(grown), 0, 440, 1, false},
      {"dimension 2 of an unbounded array", array_node(grown), 2, 441, -1, false},
      {"dimension 2, lower", array_node(grown), 2, 440, -1, false},
      {"a null array", {ot_word(grown), 0x2D01, OT_INTEGER}, 0, 441, 0, true},
      {"not an array", {5, 0x1D00, OT_LONG}, 0, 441, -1, false},
      {"upper bound of a missing descriptor", array_node(nullptr), 0, 441, 0, false},
  };
  for (const Case& k : cases) {
    clear_stack();
    push(k.array);
    if (k.dim) push({static_cast<std::uint16_t>(k.dim), 0x0500, OT_INTEGER});
    // The first operand word is the number of stack operands, 2 when a dimension was pushed. The
    // last word is 0, so the array is left alone and the same two arrays can serve all the cases.
    ASSERT_EQ(call({k.op, static_cast<std::uint16_t>(k.dim ? 2 : 1), 0}), 1u) << k.what;
    ASSERT_EQ(depth(), 1u) << k.what;
    EXPECT_EQ(top()->node.type, OT_LONG) << k.what;
    EXPECT_EQ(ot_is_null(&top()->node), k.null) << k.what;
    if (!k.null) {
      EXPECT_EQ(static_cast<std::int32_t>(top()->node.value), k.answer) << k.what;
    }
  }
  // The lower bound of a missing descriptor is an error, not a read.
  clear_stack();
  rt_.errors.clear();
  push(array_node(nullptr));
  // The opcode still returns 1 because errorAnswer is 1, and the error shows up as a null answer
  // plus the recorded code.
  EXPECT_EQ(call({440, 1, 0}), 1u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
  EXPECT_TRUE(ot_is_null(&top()->node));
  // With the free operand the array goes with the answer.
  clear_stack();
  push(array_node(fixed));
  EXPECT_EQ(call({441, 1, 1}), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(top()->node.value), 5);
  // Only the unbounded array is left to free. The bounded one went with the last instruction,
  // whose free word was 1, so freeing it here would be a second free.
  ot_free_array_value(s_, grown);
}

// ---------------------------------------------------------------- items

TEST_F(ExprOpcodes, FetchingItems) {
  void* a = int_array(1, 3);
  double values[] = {1.5, 2.5};
  void* d = kvvm::ot::seams().array_create_dynamic(s_, 0x0C00, OT_DOUBLE);
  for (std::uint32_t i = 0; i < 2; ++i) {
    // Each item gets a block of its own, since values is a local array and its addresses must not
    // end up in items that the array layer releases later.
    OT_DATA_NODE* item = kvvm::ot::seams().array_item(s_, d, i, true);
    *item = {ot_word(kvvm::ot::dup_bytes(s_, &values[i], 8)), 0x0C00, OT_DOUBLE};
  }
  struct Case {
    const char* what;
    OT_DATA_NODE array;
    std::uint32_t number;
    std::uint16_t op;
    std::vector<std::int32_t> errors;
    std::function<bool(const OT_EXPR_SLOT*)> check;
  };
  // Opcode 40 turns a null array into a null value quietly, while 320 reports 20502 for it and
  // 20503 for an item past the end. kNoItem gives null without an error even when checked, as the
  // subscript step has already spoken. Fetches by value put the data into the slot's room, and a
  // failed decimal fetch still leaves a decimal of scale 2 there, with the null bit set.
  const Case cases[] = {
      {"item 2 shared", array_node(a), 1, 40, {},
       [](const OT_EXPR_SLOT* t) { return t->node.value == 11 && t->node.type == OT_INTEGER && !ot_is_null(&t->node); }},
      {"a null array, unchecked", {ot_word(a), 0x2D01, OT_INTEGER}, 1, 40, {},
       [](const OT_EXPR_SLOT* t) { return ot_is_null(&t->node) && !ot_is_array(&t->node); }},
      {"a null array, checked", {ot_word(a), 0x2D01, OT_INTEGER}, 1, 320, {20502},
       [](const OT_EXPR_SLOT* t) { return ot_is_null(&t->node); }},
      {"past the end, checked", array_node(a), 3, 320, {20503},
       [](const OT_EXPR_SLOT* t) { return ot_is_null(&t->node); }},
      {"no item number", array_node(a), kNoItem, 320, {},
       [](const OT_EXPR_SLOT* t) { return ot_is_null(&t->node); }},
      {"a double by value", array_node(d, OT_DOUBLE), 1, 323, {},
       [](const OT_EXPR_SLOT* t) {
         double v;
         std::memcpy(&v, t->room, 8);
         return v == 2.5 && t->node.value == ot_word(t->room) && t->node.style == 0x0D00;
       }},
      {"a double of a null array, unchecked", {ot_word(d), 0x2D01, OT_DOUBLE}, 0, 323, {20502},
       [](const OT_EXPR_SLOT* t) { return t->node.style == 0x0D01 && t->node.type == OT_DOUBLE; }},
      {"a decimal past the end gives zero", array_node(d, OT_DOUBLE), 5, 326, {20503},
       [](const OT_EXPR_SLOT* t) { return t->node.style == 0x0D01 && reinterpret_cast<const SHDEC*>(t->room)->scale == 2; }},
      {"an owned copy", array_node(d, OT_DOUBLE), 0, 391, {},
       [](const OT_EXPR_SLOT* t) { return t->node.type == OT_DOUBLE && t->node.value == ot_word(t->room); }},
  };
  for (const Case& k : cases) {
    clear_stack();
    rt_.errors.clear();
    push(k.array);
    push_long(static_cast<std::int32_t>(k.number), false, OT_ULONG);
    ASSERT_EQ(call({k.op}), 1u) << k.what;
    ASSERT_EQ(depth(), 1u) << k.what;
    EXPECT_TRUE(k.check(top())) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
  }

  // By address: a store through the lvalue changes the item.
  clear_stack();
  push(array_node(a));
  push_long(2, false, OT_ULONG);
  // Opcode 291 replaces the array and the number with one slot that holds the item's address.
  // Opcode 128 then pops that slot and the value and writes straight into the array, which is why
  // item 2 changes without a step that stores it back.
  ASSERT_EQ(call({291}), 1u);
  EXPECT_EQ(top()->flags & OT_SLOT_LVALUE, OT_SLOT_LVALUE);
  push({77, 0x0500, OT_INTEGER});
  ASSERT_EQ(call({128, 0}), 1u);  // SM_ASSIGN_INT, mode 0
  // Only the low 16 bits are compared, because an integer uses just the low half of the value word
  // and a store may leave the upper half as it was.
  EXPECT_EQ(ot_array_index(s_, a, 2)->value & 0xFFFF, 77u);

  // By packet: the packet is the slot's own and names the item.
  clear_stack();
  push(array_node(a));
  push_long(0, false, OT_ULONG);
  ASSERT_EQ(call({449}), 1u);
  EXPECT_TRUE(ot_is_refpkt(&top()->node));
  // The second flag tells that the slot owns the packet, so whoever consumes the slot has to
  // release it. Here that is the assignment below, in mode 2.
  EXPECT_EQ(top()->flags, OT_SLOT_LVALUE | OT_SLOT_OWNS_PACKET);
  push({5, 0x0500, OT_INTEGER});
  ASSERT_EQ(call({128, 2}), 1u);  // mode 2: the packet goes after the store
  EXPECT_EQ(ot_array_index(s_, a, 0)->value & 0xFFFF, 5u);
  EXPECT_EQ(rt_.packetsFreed, 1);
  clear_stack();
  rt_.errors.clear();
  push(array_node(a));
  push_long(9, false, OT_ULONG);
  // Unlike the fetches above, this opcode stops even though errorAnswer is 1: array a has three
  // items, so number 9 gives no item that a packet could refer to, and no slot a later store could
  // use.
  EXPECT_EQ(call({449}), 0u) << "no item to name stops the routine";
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20566});

  // An unbounded array grows to a fetched item, but not without limit.
  void* u = unbounded_ints(2);
  clear_stack();
  push(array_node(u));
  push_long(4, false, OT_ULONG);
  ASSERT_EQ(call({40}), 1u);
  EXPECT_EQ(ot_array_num_items(s_, u), 5u);
  clear_stack();
  rt_.errors.clear();
  push(array_node(u));
  // Growing to this number would take more than two billion items. The opcode reports 20503 as for
  // an item past the end, gives null, and leaves the array at 5 items.
  push_long(0x7FFFFFF0, false, OT_ULONG);
  ASSERT_EQ(call({40}), 1u);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20503});
  EXPECT_EQ(ot_array_num_items(s_, u), 5u);
  EXPECT_TRUE(ot_is_null(&top()->node));
  for (void* x : {a, d, u}) ot_free_array_value(s_, x);
}

// Builds arrays from values on the stack and turns arrays into ones of another type or shape. The
// instruction says how many values to take; the one slot that remains holds the new array.
TEST_F(ExprOpcodes, ArrayListsAndTransforms) {
  // Two values into a bounded list of five: the rest get default values.
  push({7, 0x0500, OT_INTEGER});
  push({8, 0x0500, OT_INTEGER});
  ASSERT_EQ(call({435, OT_INTEGER, 0x0500, 2, 5, 0}), 1u);
  ASSERT_EQ(depth(), 1u);
  // A copy of the slot is kept because the stack is cleared and reused before this array serves
  // again as the source of a transform. The array itself lives on, as clearing the stack frees
  // nothing.
  OT_EXPR_SLOT bounded = *top();
  EXPECT_EQ(bounded.node.style, 0x2D00);
  void* a = ot_ptr<void>(&bounded.node);
  ASSERT_EQ(ot_array_num_items(s_, a), 5u);
  EXPECT_EQ(ot_array_index(s_, a, 0)->value & 0xFFFF, 7u);
  EXPECT_EQ(ot_array_index(s_, a, 1)->value & 0xFFFF, 8u);
  EXPECT_EQ(ot_array_index(s_, a, 4)->value & 0xFFFF, 0u);
  EXPECT_FALSE(ot_is_null(ot_array_index(s_, a, 4)));

  // More values than items: the surplus at the top is dropped.
  clear_stack();
  for (std::uint32_t v : {1u, 2u, 3u}) push({v, 0x0500, OT_INTEGER});
  // Three values for two items: 1 and 2 are kept, and 3, pushed last, is dropped. The depth of 1
  // afterwards shows that the surplus value was popped too and not left under the answer.
  ASSERT_EQ(call({435, OT_INTEGER, 0x0500, 3, 2, 0}), 1u);
  ASSERT_EQ(depth(), 1u);
  void* cut = ot_ptr<void>(&top()->node);
  EXPECT_EQ(ot_array_index(s_, cut, 1)->value & 0xFFFF, 2u);

  // Unbounded: every value, in order.
  clear_stack();
  for (std::uint32_t v : {4u, 5u, 6u}) push({v, 0x1D00, OT_LONG});
  ASSERT_EQ(call({434, OT_LONG, 0x1C00, 3}), 1u);
  ASSERT_EQ(depth(), 1u);
  void* u = ot_ptr<void>(&top()->node);
  EXPECT_TRUE(ot_is_array_unbounded(s_, u));
  ASSERT_EQ(ot_array_num_items(s_, u), 3u);
  EXPECT_EQ(ot_array_index(s_, u, 2)->value, 6u);

  // The bounded list into a two-dimensional array of longs [1 to 2, 1 to 2]:
  // bounds are popped as {lower, upper} pairs.
  clear_stack();
  push(bounded.node);
  // Bounds go on the stack with the upper one first, so popping yields lower and then upper. Both
  // dimensions are 1 to 2 here, giving 2 * 2 = 4 items.
  push_long(2), push_long(1), push_long(2), push_long(1);  // upper, lower per dimension
  // The source has 5 items, 7, 8, 0, 0, 0, and the target holds 4, so the last one is left out.
  // Items are taken over by item number, which puts 8 at number 1, now as a long.
  ASSERT_EQ(call({427, OT_LONG, 2, 4, 0, 0}), 1u);
  ASSERT_EQ(depth(), 1u);
  void* t = ot_ptr<void>(&top()->node);
  EXPECT_EQ(ot_array_num_dimensions(s_, t), 2u);
  EXPECT_EQ(ot_array_num_items(s_, t), 4u);
  EXPECT_EQ(ot_array_index(s_, t, 1)->type, OT_LONG);
  EXPECT_EQ(ot_array_index(s_, t, 1)->value, 8u);
  EXPECT_EQ(top()->node.style, 0x2D00) << "the slot keeps its style and type";

  // A null source gives a null array of the new shape.
  clear_stack();
  // The null bit is set on the slot while u itself still holds three items. The result has to
  // follow the bit and not the contents: no items, and the new array's own null indicator set.
  push({ot_word(u), 0x2D01, OT_LONG});
  ASSERT_EQ(call({430, OT_DOUBLE}), 1u);
  void* n = ot_ptr<void>(&top()->node);
  EXPECT_EQ(ot_array_num_items(s_, n), 0u);
  EXPECT_EQ(ob_array_varinfo_nullval(s_, static_cast<OB_NARRAY*>(n)), 1);
  // The transforms left their sources alone, so each of the five arrays is still there and is
  // freed exactly once.
  for (void* x : {a, cut, u, t, n}) ot_free_array_value(s_, x);
}

TEST_F(ExprOpcodes, ConcatenationAndDuplicatedLvalues) {
  // The left operand is a constant in the pool of group 3 and the right one an allocated text. The
  // result must be a separate text in either case; the test frees it and the right operand but not
  // the constant.
  push({ot_word(kvvm::ot::seams().get_const(s_, s_->currentGroup, objects_.add_text(objects_.group(3), u"ab"))),
        0x0D00, OT_STRING});
  push(owned_string(u"cd"));
  ASSERT_EQ(call({125}), 1u);
  EXPECT_EQ(depth(), 2u) << "the operands stay";
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&result_.node)), u"abcd");
  EXPECT_EQ(result_.node.style, 0x0D00);
  ot_free_val_ptr(s_, &result_.node);
  rt_.errors.clear();
  // The text stays in place and only the null bit is set, so a null answer proves that the bit is
  // looked at. The bit is cleared again before the text is freed.
  top()->node.style |= OT_STYLE_NULL;
  ASSERT_EQ(call({125}), 1u);
  EXPECT_EQ(result_.node.style, 0x0D01);
  EXPECT_EQ(result_.node.value, 0u);
  EXPECT_TRUE(rt_.errors.empty());
  top()->node.style &= static_cast<std::uint16_t>(~OT_STYLE_NULL);
  ot_free_val_ptr(s_, &top()->node);

  // L, B becomes L, the value of L, B.
  clear_stack();
  double d = 4.25;
  OT_DATA_NODE var = owned_double(d);
  push({ot_word(&var), 0x0D00, OT_DOUBLE}, OT_SLOT_LVALUE);
  push_inline(OT_DOUBLE, &d);
  // Opcode 281 puts the variable's value between the address and the operand, so the stack goes
  // from two slots to three. This is the shape a compound assignment needs: address below, then
  // its current value, then the right side.
  ASSERT_EQ(call({281, 0}), 1u);
  ASSERT_EQ(depth(), 3u);
  double mid, up;
  std::memcpy(&mid, top(2)->room, 8);
  std::memcpy(&up, top()->room, 8);
  EXPECT_EQ(mid, 4.25);
  // The value that was on top has moved up by one slot. Data in a room is found through an
  // address, so a slot copied as it stands would still point into the room it came from; both
  // slots are checked to point at their own.
  EXPECT_EQ(top(2)->node.value, ot_word(top(2)->room));
  EXPECT_EQ(top()->node.value, ot_word(top()->room)) << "the moved value is re-aimed at its own room";
  EXPECT_EQ(top(3)->node.value, ot_word(&var));
  ot_free_val_ptr(s_, &var);
}

// ---------------------------------------------------------------- assignment

TEST_F(ExprOpcodes, PlainAssignmentByMode) {
  struct Case {
    const char* what;
    std::uint16_t op;
    OT_DATA_NODE target;
    std::function<void()> value;
    // Gets the record after the store. One check serves the three modes, because the stored result
    // must not depend on how the target was addressed.
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  SHDEC half = dec(u"1.255");
  double pi = 3.25;
  // The number of declared digits sits just above the null bit, so 2 digits are 2 << 1 = 4 and the
  // style is 0x0C04. A decimal stored there is rounded to fit: 1.255 becomes 1.26.
  const std::uint16_t twoDigits = static_cast<std::uint16_t>(0x0C00 | (2 << 1));
  // An integer store replaces the low half of the word: 0xABCD0000 takes 0x1234 and becomes
  // 0xABCD1234. A null long passes on both its null bit and its value, 9. Targets of the pointer
  // types start with value 0, so no case depends on a block that an earlier mode has freed.
  const Case cases[] = {
      {"integer", 128, {0xABCD0000, 0x0400, OT_INTEGER}, [&] { push({0x1234, 0x0500, OT_INTEGER}); },
       [](ob_this*, const OT_DATA_NODE& r) { return r.value == 0xABCD1234 && !ot_is_null(&r); }},
      {"a null long", 130, {5, 0x1C00, OT_LONG}, [&] { push_long(9, true); },
       [](ob_this*, const OT_DATA_NODE& r) { return r.value == 9 && ot_is_null(&r); }},
      {"byte", 573, {0x100, 0x0400, OT_BYTE}, [&] { push({0x1FF, 0x0500, OT_BYTE}); },
       [](ob_this*, const OT_DATA_NODE& r) { return r.value == 0x1FF; }},
      {"double", 134, {0, 0x0C00, OT_DOUBLE}, [&] { push_inline(OT_DOUBLE, &pi); },
       [](ob_this* s, const OT_DATA_NODE& r) { return ot_get_double_value(s, &r) == 3.25; }},
      {"decimal rounded to the declared digits", 132, {0, twoDigits, OT_DECIMAL}, [&] { push_inline(OT_DECIMAL, &half); },
       [&](ob_this* s, const OT_DATA_NODE& r) { return dec_text(ot_get_dec_value(s, &r)) == u"1.26"; }},
      {"a text of the constant pool is copied", 136, {0, 0x0C00, OT_STRING},
       [&] {
         auto ref = objects_.add_text(objects_.group(3), u"lit");
         push({ot_word(kvvm::ot::seams().get_const(s_, s_->currentGroup, ref)), 0x0D00, OT_STRING}, OT_SLOT_POOL_DATA);
       },
       [&](ob_this*, const OT_DATA_NODE& r) {
         const auto* pool = objects_.group(3)->pool.data();
         const auto* p = ot_ptr<std::uint8_t>(&r);
         // The text must be equal and its address must lie outside the pool of group 3. A record
         // that pointed into the pool would later free or change a constant.
         return std::u16string(ot_ptr<char16_t>(&r)) == u"lit" && (p < pool || p >= pool + objects_.group(3)->pool.size());
       }},
      {"an owned text is taken over", 136, {0, 0x0C00, OT_STRING}, [&] { push(owned_string(u"own")); },
       [](ob_this*, const OT_DATA_NODE& r) { return std::u16string(ot_ptr<char16_t>(&r)) == u"own"; }},
  };
  // In mode 0 the target slot holds the record's address. In modes 1 and 2 it holds a reference
  // packet, style 0x0080; mode 1 leaves the packet to the caller and mode 2 frees it after the
  // store.
  for (std::uint16_t mode : {0, 1, 2}) {
    for (const Case& k : cases) {
      clear_stack();
      // A fresh copy for each run, because the store changes the record and the same case comes
      // round again in the next mode.
      OT_DATA_NODE r = k.target;
      if (mode == 0) {
        push({ot_word(&r), r.style, r.type}, OT_SLOT_LVALUE);
      } else {
        push({ot_word(ot_build_simple_refpak(s_, &r, OB_NO_GROUP)), 0x0080, r.type}, OT_SLOT_LVALUE);
      }
      k.value();
      // The count runs on through the loop, so the test compares it with its value just before the
      // instruction.
      const int freed = rt_.packetsFreed;
      ASSERT_EQ(call({k.op, mode}), 1u) << k.what;
      EXPECT_EQ(depth(), 0u) << k.what;
      EXPECT_TRUE(k.check(s_, r)) << k.what << " in mode " << mode;
      EXPECT_EQ(rt_.packetsFreed - freed, mode == 2 ? 1 : 0) << k.what;
      // The assignment has popped both slots but did not erase them, so the packet is still found
      // in slot 0. It has to be freed before the next push overwrites that slot.
      if (mode == 1) ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&slot(0)->node));
      // Records that hold their value in the node itself, such as integers and longs, have no
      // block to give back.
      if (ot_type_loc(s_, &r) == 1) ot_free_out_node(s_, &r);
    }
  }

  // An array replaces the record's old array.
  void* old = int_array(1, 2);
  void* made = int_array(1, 3);
  OT_DATA_NODE r = array_node(old);
  clear_stack();
  push({ot_word(&r), 0x2D00, OT_INTEGER}, OT_SLOT_LVALUE);
  push(array_node(made));
  ASSERT_EQ(call({127, 0}), 1u);
  // The address is the same, so the array was taken over and not copied. Freeing r below therefore
  // frees this array, and a separate free of it would be one too many.
  EXPECT_EQ(r.value, ot_word(made));
  ot_free_out_node(s_, &r);
}

TEST_F(ExprOpcodes, CompoundAssignment) {
  struct Case {
    const char* what;
    std::uint16_t op;
    OT_DATA_NODE target;
    std::function<void()> value;
    std::vector<std::int32_t> errors;
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  auto value_int = [&](std::uint16_t v, bool null = false) {
    return [=, this] { push({v, static_cast<std::uint16_t>(null ? 0x0501 : 0x0500), OT_INTEGER}); };
  };
  auto value_real = [&](float f) {
    // The node's value word holds the bit pattern of the float, so the bits are copied. A plain
    // conversion would store the number rounded to an integer instead.
    return [=, this] {
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      push({bits, 0x0900, OT_REAL});
    };
  };
  auto real_node = [](float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return OT_DATA_NODE{bits, 0x0800, OT_REAL};
  };
  // The sum 1e308 + 1e308 is beyond the largest double, about 1.8e308, although both operands are
  // finite.
  double big = 1e308;
  std::int64_t one = 1;
  // 0.005 + 0.005 is 0.010. A target with two declared digits stores 0.01. Style 0x0C3E has the
  // five digit bits all set, which stands for no declared digits, and there the three places are
  // kept.
  SHDEC small = dec(u"0.005");
  const std::uint16_t twoDigits = static_cast<std::uint16_t>(0x0C00 | (2 << 1));
  // A 16-bit integer wraps without an error, 32767 + 1 giving -32768, while real, double and
  // longlong report 20525. As errorAnswer is 1 the result is stored all the same: infinity for the
  // real and double sums, the wrapped INT64_MIN for the longlong. A null on either side makes the
  // variable null.
  const Case cases[] = {
      {"32767 + 1 wraps", 260, {32767, 0x0400, OT_INTEGER}, value_int(1), {},
       [](ob_this*, const OT_DATA_NODE& r) { return static_cast<std::int16_t>(r.value) == -32768; }},
      {"5 to a null integer", 260, {3, 0x0401, OT_INTEGER}, value_int(5), {},
       [](ob_this*, const OT_DATA_NODE& r) { return ot_is_null(&r); }},
      {"a null value makes the variable null", 267, {3, 0x0400, OT_INTEGER}, value_int(5, true), {},
       [](ob_this*, const OT_DATA_NODE& r) { return ot_is_null(&r); }},
      {"3 * 4 as unsigned byte", 576, {3, 0x0400, OT_BYTE}, [&] { push({4, 0x0500, OT_BYTE}); }, {},
       [](ob_this*, const OT_DATA_NODE& r) { return (r.value & 0xFF) == 12; }},
      {"real overflow", 265, real_node(3.0e38f), value_real(3.0e38f), {20525},
       [](ob_this*, const OT_DATA_NODE& r) { return std::isinf(std::bit_cast<float>(static_cast<std::uint32_t>(r.value))); }},
      {"real subtraction overflow", 272, real_node(-3.0e38f), value_real(3.0e38f), {20525},
       [](ob_this*, const OT_DATA_NODE&) { return true; }},
      {"double overflow", 266, owned_double(1e308), [&] { push_inline(OT_DOUBLE, &big); }, {20525},
       [](ob_this* s, const OT_DATA_NODE& r) { return std::isinf(ot_get_double_value(s, &r)); }},
      {"longlong overflow", 519, owned_longlong(INT64_MAX), [&] { push_inline(OT_LONGLONG, &one); }, {20525},
       [](ob_this* s, const OT_DATA_NODE& r) { return ot_get_longlong_value(s, &r) == INT64_MIN; }},
      {"decimal of two digits is rounded", 264, {ot_word(kvvm::ot::dup_bytes(s_, &small, 16)), twoDigits, OT_DECIMAL},
       [&] { push_inline(OT_DECIMAL, &small); }, {},
       [&](ob_this* s, const OT_DATA_NODE& r) { return dec_text(ot_get_dec_value(s, &r)) == u"0.01"; }},
      {"decimal without digits keeps them", 264,
       {ot_word(kvvm::ot::dup_bytes(s_, &small, 16)), 0x0C3E, OT_DECIMAL}, [&] { push_inline(OT_DECIMAL, &small); }, {},
       [&](ob_this* s, const OT_DATA_NODE& r) { return dec_text(ot_get_dec_value(s, &r)) == u"0.010"; }},
  };
  for (const Case& k : cases) {
    clear_stack();
    rt_.errors.clear();
    // This copies the node but not the block it may point to, so r and k.target share that block
    // until it is freed below. That works because each case runs once; running a case again would
    // need a new target.
    OT_DATA_NODE r = k.target;
    push({ot_word(&r), r.style, r.type}, OT_SLOT_LVALUE);
    k.value();
    ASSERT_EQ(call({k.op, 0, 0}), 1u) << k.what;
    EXPECT_EQ(depth(), 0u) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
    EXPECT_TRUE(k.check(s_, r)) << k.what;
    if (ot_type_loc(s_, &r) == 1) ot_free_out_node(s_, &r);
  }

  // Through a packet the decimal is stored as computed, and a stop leaves
  // the place and the packet as they were.
  OT_DATA_NODE r{ot_word(kvvm::ot::dup_bytes(s_, &small, 16)), 0x0C3E, OT_DECIMAL};
  clear_stack();
  push({ot_word(ot_build_simple_refpak(s_, &r, OB_NO_GROUP)), 0x0080, OT_DECIMAL}, OT_SLOT_LVALUE);
  push_inline(OT_DECIMAL, &small);
  ASSERT_EQ(call({264, 2, 0}), 1u);
  EXPECT_EQ(dec_text(ot_get_dec_value(s_, &r)), u"0.010");
  ot_free_out_node(s_, &r);
  OT_DATA_NODE d = owned_double(1e308);
  clear_stack();
  // From here on an error stops the routine. The opcode has to find the overflow before it writes,
  // since the record must still read 1e308 afterwards.
  rt_.errorAnswer = 0;
  push({ot_word(ot_build_simple_refpak(s_, &d, OB_NO_GROUP)), 0x0080, OT_DOUBLE}, OT_SLOT_LVALUE);
  push_inline(OT_DOUBLE, &big);
  const int freed = rt_.packetsFreed;
  // Mode 2 normally frees the packet after the store. A stop happens before that, so the count is
  // unchanged and the packet, still in slot 0, is freed by the test.
  EXPECT_EQ(call({266, 2, 0}), 0u);
  EXPECT_EQ(ot_get_double_value(s_, &d), 1e308);
  EXPECT_EQ(rt_.packetsFreed, freed);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&slot(0)->node));
  ot_free_out_node(s_, &d);
}

// Steps a variable by one through its address or a packet. What happens to a null depends on the
// type: an integer's stored value moves and the null bit stays, while a double is left as it is.
TEST_F(ExprOpcodes, IncrementAndDecrement) {
  // Mode 0 steps a null integer's stored value and leaves it null.
  OT_DATA_NODE i{7, 0x0401, OT_INTEGER};
  push({ot_word(&i), i.style, i.type}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({246, 0, 0}), 1u);
  EXPECT_EQ(i.value, 8u);
  EXPECT_TRUE(ot_is_null(&i));
  // Through a packet the stepped value is stored with the null bit kept.
  clear_stack();
  push({ot_word(ot_build_simple_refpak(s_, &i, OB_NO_GROUP)), 0x0080, OT_INTEGER}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({253, 2, 0}), 1u);
  EXPECT_EQ(i.value, 7u);
  EXPECT_TRUE(ot_is_null(&i));

  // A null double is left alone.
  OT_DATA_NODE nd{0, 0x0C01, OT_DOUBLE};
  clear_stack();
  push({ot_word(&nd), nd.style, nd.type}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({252, 0, 0}), 1u);
  EXPECT_EQ(nd.value, 0u);

  // A constant of the compiled code gets a copy of its own first.
  const double c = 2.5;
  const std::uint32_t ref = objects_.add(objects_.group(3), &c, 8);
  // The value is a reference into the constants of group 3, not an address. The slot that push
  // makes carries group 3 too, which is where the reference belongs. Stepping in place would
  // change the constant for its other users, so the record must end up with a block of its own:
  // 2.5 + 1 = 3.5.
  OT_DATA_NODE cd{ref, 0x1000, OT_DOUBLE};
  clear_stack();
  push({ot_word(&cd), cd.style, cd.type}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({252, 0, 0}), 1u);
  EXPECT_EQ(ot_storage(&cd), OT_STORE_POINTER);
  EXPECT_EQ(*ot_ptr<double>(&cd), 3.5);
  double still;
  std::memcpy(&still, kvvm::ot::seams().get_const(s_, objects_.group(3), ref), 8);
  EXPECT_EQ(still, 2.5) << "the constant is unchanged";
  ot_free_out_node(s_, &cd);

  // Decimals and longlongs step in place; a real steps by 1.0.
  SHDEC nine = dec(u"9.5");
  OT_DATA_NODE dd{ot_word(kvvm::ot::dup_bytes(s_, &nine, 16)), 0x0C3E, OT_DECIMAL};
  // Remembered before the step, so that the check can tell an update in place from a new block
  // with the right number in it.
  void* block = ot_ptr<void>(&dd);
  clear_stack();
  push({ot_word(&dd), dd.style, dd.type}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({250, 0, 0}), 1u);
  EXPECT_EQ(dd.value, ot_word(block)) << "no new block";
  EXPECT_EQ(dec_text(ot_get_dec_value(s_, &dd)), u"10.5");
  ot_free_out_node(s_, &dd);
  OT_DATA_NODE ll = owned_longlong(-1);
  clear_stack();
  push({ot_word(ot_build_simple_refpak(s_, &ll, OB_NO_GROUP)), 0x0080, OT_LONGLONG}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({522, 2, 0}), 1u);
  EXPECT_EQ(ot_get_longlong_value(s_, &ll), 0);
  ot_free_out_node(s_, &ll);
}

// Every handler of these families leaves the stack at its table effect.
TEST_F(ExprOpcodes, EachOpcodeMovesTheStackByItsEffect) {
  void* a = int_array(1, 4);
  // The one record that the probes below use as their target. It is declared outside them because
  // the pushed slot holds its address, and it must still exist when the opcode runs.
  OT_DATA_NODE keep{};
  struct Probe {
    std::vector<std::uint16_t> ins;
    std::function<void()> stack;
  };
  auto lv = [&](std::uint16_t type, std::uint16_t style) {
    // keep is captured by reference and the rest by copy. The record is set afresh at each run, so
    // what an earlier probe stored in it has no effect on the next one.
    return [=, this, &keep] {
      keep = {0, style, type};
      push({ot_word(&keep), style, type}, OT_SLOT_LVALUE);
    };
  };
  auto lv_and = [&](std::uint16_t type, std::uint16_t style, OT_DATA_NODE v) {
    return [=, this, &keep] {
      keep = {0, style, type};
      push({ot_word(&keep), style, type}, OT_SLOT_LVALUE);
      push(v);
    };
  };
  // Item number 1 of a four-item array is in range, so the fetch opcodes get past their checks.
  // Only the movement of the stack is judged here, not the value fetched.
  auto arr_num = [&] { push(array_node(a)), push_long(1, false, OT_ULONG); };
  // Variable-length instructions appear with real counts: 434 with two values takes two slots and
  // leaves one, an effect of -1. Operands of the pointer types are mostly null with value 0, so no
  // data has to be made or freed for them.
  std::vector<Probe> probes = {
      {{427, OT_INTEGER, 1, 4, 0, 0}, [&] { push(array_node(a)), push_long(4), push_long(1); }},
      {{429, OT_INTEGER, 0, 4, 0}, [&] { push(array_node(unbounded_ints(2))); }},
      {{458, OT_INTEGER, 0, 2, 0}, [&] { push({0, 0x0401, OT_ANY}); }},
      {{428, OT_LONG}, [&] { push(array_node(a)); }},
      {{430, OT_LONG}, [&] { push(array_node(unbounded_ints(1))); }},
      {{457, OT_LONG}, [&] { push({0, 0x0401, OT_ANY}); }},
      {{434, OT_INTEGER, 0x0500, 2}, [&] { push({1, 0x0500, OT_INTEGER}), push({2, 0x0500, OT_INTEGER}); }},
      {{435, OT_INTEGER, 0x0500, 1, 3, 0}, [&] { push({1, 0x0500, OT_INTEGER}); }},
      {{431}, [&] { push_long(2); }},
      {{432, 5, 0}, [&] { push_long(2); }},
      {{433, 1, 0, 0}, [&] { push_long(2), push_long(1), push_long(3); }},
      {{433, 1, 0, 1}, [&] { push_long(0, false, OT_ULONG), push_long(2), push_long(1), push_long(3); }},
      {{439, 1, 0, 3, 0}, [] {}},
      {{440, 2, 0}, [&] { push(array_node(a)), push({1, 0x0500, OT_INTEGER}); }},
      {{441, 1, 0}, [&] { push(array_node(a)); }},
      {{125}, [&] { push({0, 0x0D01, OT_STRING}), push({0, 0x0D01, OT_STRING}); }},
      {{126}, [&] { push({0, 0x0D01, OT_BLOB}), push({0, 0x0D01, OT_BLOB}); }},
      {{281, 0}, lv_and(OT_INTEGER, 0x0400, {1, 0x0500, OT_INTEGER})},
  };
  for (std::uint16_t op : {40, 323, 543, 324, 391, 320, 325, 546, 326, 392, 291}) probes.push_back({{op}, arr_num});
  for (std::uint16_t op : {128, 129, 573, 130, 131, 133, 140})
    probes.push_back({{op, 0}, lv_and(OT_INTEGER, 0x0400, {1, 0x0500, OT_INTEGER})});
  probes.push_back({{132, 0}, lv_and(OT_DECIMAL, 0x0C3E, {0, 0x0D01, OT_DECIMAL})});
  probes.push_back({{134, 0}, lv_and(OT_DOUBLE, 0x0C00, {0, 0x0D01, OT_DOUBLE})});
  probes.push_back({{517, 0}, lv_and(OT_LONGLONG, 0x0C00, {0, 0x0D01, OT_LONGLONG})});
  for (std::uint16_t op : {135, 136, 137}) probes.push_back({{op, 0}, lv_and(OT_STRING, 0x0C00, {0, 0x0D01, OT_STRING})});
  for (std::uint16_t op : {138, 139}) probes.push_back({{op, 0}, lv_and(0x8001, 0x0C00, {0, 0x0D01, 0x8001})});
  probes.push_back({{127, 0}, lv_and(OT_INTEGER, 0x2C00, {0, 0x2D01, OT_INTEGER})});
  probes.push_back({{345, 0, OT_ANY}, lv_and(OT_ANY, 0x0400, {3, 0x0500, OT_INTEGER})});
  for (std::uint16_t op = 260; op <= 280; ++op) {
    // Opcodes 260 to 280 are three runs of seven with the same order of types. 271 gives (271 -
    // 260) % 7 = 4, a decimal; 272 gives 5, a real; the first four places of a run are tested with
    // longs.
    const std::uint16_t k = static_cast<std::uint16_t>((op - 260) % 7);
    const std::uint16_t type = k == 4 ? OT_DECIMAL : k == 6 ? OT_DOUBLE : k == 5 ? OT_REAL : OT_LONG;
    // Decimal and double targets are null as well as empty, since they have value 0 and no block
    // from which an old value could be read.
    probes.push_back({{op, 0, 0}, lv_and(type, k >= 4 && k != 5 ? 0x0C01 : 0x0401, {0, 0x0D01, type})});
  }
  for (std::uint16_t op : {574, 575, 576}) probes.push_back({{op, 0, 0}, lv_and(OT_BYTE, 0x0400, {1, 0x0500, OT_BYTE})});
  for (std::uint16_t op : {519, 520, 521})
    probes.push_back({{op, 0, 0}, lv_and(OT_LONGLONG, 0x0C01, {0, 0x0D01, OT_LONGLONG})});
  for (std::uint16_t op = 246; op <= 259; ++op) probes.push_back({{op, 0, 0}, lv(OT_INTEGER, 0x0401)});
  for (std::uint16_t op : {571, 572, 522, 523}) probes.push_back({{op, 0, 0}, lv(OT_LONGLONG, 0x0C01)});

  for (const Probe& p : probes) {
    clear_stack();
    p.stack();
    // Taken as a signed number, because most of these opcodes shrink the stack and the difference
    // is then below zero.
    const std::int32_t before = static_cast<std::int32_t>(depth());
    std::int32_t effect = kvvm::rt::opcode_effect(p.ins[0]);
    // For some opcodes the table has no fixed number, as the effect depends on the operand words.
    // It is then worked out from the instruction itself.
    if (effect == SM_EFFECT_COMPUTED) effect = ob_get_pcode_stack_effect(s_, p.ins.data());
    ASSERT_EQ(call(p.ins), 1u) << p.ins[0];
    EXPECT_EQ(static_cast<std::int32_t>(depth()) - before, effect) << p.ins[0];
    // An opcode without a real handler could still happen to leave the right depth, so the handler
    // is checked as well.
    EXPECT_NE(kvvm::rt::opcode_handler(p.ins[0]), &kvvm::rt::sm_not_built) << p.ins[0];
  }
  ot_free_array_value(s_, a);
}

// Assembled routines pass the builder's stack check and run to the end.
TEST_F(ExprOpcodes, AssembledRoutinesRun) {
  rt_.locals[0] = {0, 0x1C00, OT_LONG};
  // The local goes from 0 to 40, then to 42 and 43. Its address is pushed anew before each step
  // because every assigning opcode pops it, which also leaves the stack empty at the return.
  const std::string code =
      "SM_PUSH_LOCAL_VAR_LV 0\n"
      "SM_PUSH_CONST_LONG 40L\n"
      "SM_ASSIGN_LONG 0\n"
      "SM_PUSH_LOCAL_VAR_LV 0\n"
      "SM_PUSH_CONST_LONG 2L\n"
      "SM_ADDASSIGN_LONG 0 0\n"
      "SM_PUSH_LOCAL_VAR_LV 0\n"
      "SM_INCR_LONG 0 0\n"
      "SM_RETURN\n";
  EXPECT_EQ(run_checked(code), 0);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(rt_.locals[0].value, 43u);
}

// The typed arithmetic members: wrapping, nulls, errors and where results lie.
TEST_F(ExprOpcodes, TypedArithmetic) {
  auto s16 = [](std::int16_t v, bool null = false) {
    // The cast to 16 unsigned bits comes first, so that a negative value does not spill ones into
    // the upper half of the word: -1 is stored as 0xFFFF.
    return OT_DATA_NODE{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(null ? 0x0501 : 0x0500), OT_INTEGER};
  };
  auto u16 = [](std::uint16_t v) { return OT_DATA_NODE{v, 0x0500, OT_UINT}; };
  auto s32 = [](std::int32_t v) { return OT_DATA_NODE{static_cast<std::uint32_t>(v), 0x1D00, OT_LONG}; };
  auto f32 = [](float f, bool null = false) {
    return OT_DATA_NODE{std::bit_cast<std::uint32_t>(f), static_cast<std::uint16_t>(null ? 0x0901 : 0x0900), OT_REAL};
  };
  struct Operand {
    OT_DATA_NODE node;
    double inlineValue;  // doubles and longlongs in the room
    bool isInline;
  };
  struct Case {
    const char* what;
    std::uint16_t op;
    Operand a, b;
    std::vector<std::int32_t> errors;
    bool null;
    std::function<bool(const OT_EXPR_SLOT*)> check;
  };
  // For operands whose value fits in the node. Doubles and longlongs go through d64 and i64
  // instead, because their eight bytes must be copied to the room of a slot that does not exist
  // yet.
  auto held = [](OT_DATA_NODE n) { return Operand{n, 0, false}; };
  auto d64 = [](double v, bool null = false) {
    return Operand{{0, static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), OT_DOUBLE}, v, true};
  };
  auto i64 = [](std::int64_t v) { return Operand{{0, 0x0D00, OT_LONGLONG}, static_cast<double>(v), true}; };
  auto low16 = [](std::int16_t want) { return [=](const OT_EXPR_SLOT* t) { return static_cast<std::int16_t>(t->node.value) == want; }; };
  auto room_double = [](double want) {
    return [=](const OT_EXPR_SLOT* t) { return std::bit_cast<double>(*reinterpret_cast<const std::uint64_t*>(t->room)) == want; };
  };
  auto anything = [](const OT_EXPR_SLOT*) { return true; };
  // The null rules differ by type. A null integer still carries the sum 2 + 5 = 7, while a null
  // double sum leaves 0.0 in the room. Dividing by zero with a null operand reports 20501 for
  // doubles and nothing for reals. INT32_MIN / -1 would be 2147483648, which does not fit, and
  // must come out as INT32_MIN without a trap.
  const Case cases[] = {
      {"32767 + 1", 83, held(s16(32767)), held(s16(1)), {}, false, low16(-32768)},
      {"65535 + 1 unsigned", 84, held(u16(65535)), held(u16(1)), {}, false, low16(0)},
      {"a null integer + 5 keeps the sum", 83, held(s16(2, true)), held(s16(5)), {}, true, low16(7)},
      {"10 / 3 as integer", 104, held(s16(10)), held(s16(3)), {}, false, low16(3)},
      {"integer division by zero", 104, held(s16(10)), held(s16(0)), {20501}, false, anything},
      {"most negative long / -1", 106, held(s32(INT32_MIN)), held(s32(-1)), {}, false,
       [](const OT_EXPR_SLOT* t) { return static_cast<std::int32_t>(t->node.value) == INT32_MIN; }},
      {"longlong overflow", 505, i64(INT64_MAX), i64(1), {20525}, false, anything},
      {"double overflow", 89, d64(1e308), d64(1e308), {20525}, false, anything},
      {"double overflow with a null", 89, d64(1e308, true), d64(1e308), {}, true, room_double(0.0)},
      {"double / 0 with a null", 110, d64(1, true), d64(0), {20501}, true, anything},
      {"real / 0 with a null", 109, held(f32(1, true)), held(f32(0)), {}, true, anything},
      {"-8 ^ 0.5", 117, d64(-8), d64(0.5), {20527}, false, anything},
      {"-8 ^ 3.0", 117, d64(-8), d64(3), {}, false, room_double(-512)},
      {"negate unsigned 1", 119, held(u16(1)), held({}), {}, false, low16(-1)},
  };
  for (const Case& k : cases) {
    clear_stack();
    rt_.errors.clear();
    for (const Operand* o : {&k.a, &k.b}) {
      if (o == &k.b && k.op >= 118 && k.op <= 124) break;  // negation has one operand
      OT_EXPR_SLOT* t = push(o->node);
      if (o->isInline && o->node.type == OT_DOUBLE) push_inline_into(t, o->inlineValue);
      // INT64_MAX cannot be held in a double and was rounded up to 2^63 by i64. The literal below
      // rounds to the same double, so the comparison recognises it and restores the exact value;
      // converting 2^63 straight back would be out of range.
      if (o->isInline && o->node.type == OT_LONGLONG) {
        const std::int64_t v =
            o->inlineValue == 9223372036854775807.0 ? INT64_MAX : static_cast<std::int64_t>(o->inlineValue);
        std::memcpy(t->room, &v, 8);
        t->node.value = ot_word(t->room);
      }
    }
    const std::uint32_t before = depth();
    ASSERT_EQ(call({k.op}), 1u) << k.what;
    // A negation replaces its operand, and the other operations leave one slot where there were
    // two.
    EXPECT_EQ(depth(), k.op >= 118 && k.op <= 124 ? before : before - 1) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
    EXPECT_EQ(ot_is_null(&top()->node), k.null) << k.what;
    EXPECT_TRUE(k.check(top())) << k.what;
  }
  // The any members take the operation's block into the room.
  clear_stack();
  double x = 1.5, y = 2.0;
  push_inline(OT_DOUBLE, &x);
  push_inline(OT_DOUBLE, &y);
  ASSERT_EQ(call({375}), 1u);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, ot_word(top()->room));
  EXPECT_EQ(top()->node.style, 0x0D00);
  double sum;
  std::memcpy(&sum, top()->room, 8);
  EXPECT_EQ(sum, 3.5);
  // Increment of any, in place and through a packet.
  OT_DATA_NODE v{41, 0x1C00, OT_LONG};
  clear_stack();
  push({ot_word(&v), v.style, v.type}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({442, 0, OT_ANY}), 1u);
  EXPECT_EQ(v.value, 42u);
  push({ot_word(ot_build_simple_refpak(s_, &v, OB_NO_GROUP)), 0x0080, OT_LONG}, OT_SLOT_LVALUE);
  ASSERT_EQ(call({443, 2, OT_ANY}), 1u);
  EXPECT_EQ(v.value, 41u);
  EXPECT_EQ(depth(), 0u);
}

// The typed integer powers round pow half away from zero, take the value to
// 64 bits (out of range, an infinity or a NaN: the most negative value) and
// keep the type's low bits, raising nothing; the any-type power truncates.
TEST_F(ExprOpcodes, TypedIntegerPowerRoundsHalfAwayFromZero) {
  struct Case {
    const char* what;
    std::uint16_t op, type, style;
    std::int64_t a, b;
    bool nullA;
    std::int64_t want;  // the result's bits of the type, sign-extended for the signed types
  };
  // Worked values: 2 ^ -1 is 0.5 and gives 1, -0.5 gives -1, 0.25 gives 0. 2 ^ 16 is 65536, whose
  // low 16 bits are 0. An infinite result becomes the most negative 64-bit value, and its low 16
  // or 32 bits are 0 too, which explains the zeros for UINT, ULONG and 0 ^ -1.
  const Case cases[] = {
      {"INT 2 ^ -1", 111, OT_INTEGER, 0x0500, 2, -1, false, 1},
      {"INT -2 ^ -1", 111, OT_INTEGER, 0x0500, -2, -1, false, -1},
      {"INT 2 ^ -2", 111, OT_INTEGER, 0x0500, 2, -2, false, 0},
      {"INT 2 ^ 3", 111, OT_INTEGER, 0x0500, 2, 3, false, 8},
      {"INT -2 ^ 3", 111, OT_INTEGER, 0x0500, -2, 3, false, -8},
      {"INT 2 ^ 16 keeps the low bits", 111, OT_INTEGER, 0x0500, 2, 16, false, 0},
      {"UINT 65535 ^ 65535 is infinite", 112, OT_UINT, 0x0500, 65535, 0xFFFF, false, 0},
      {"BYTE 3 ^ 5", 569, OT_BYTE, 0x0500, 3, 5, false, 243},
      {"LONG 0 ^ -1", 113, OT_LONG, 0x1D00, 0, -1, false, 0},
      {"LONG 2 ^ 31 wraps", 113, OT_LONG, 0x1D00, 2, 31, false, INT32_MIN},
      {"ULONG 2 ^ 4294967295 is infinite", 114, OT_ULONG, 0x1D00, 2, 0xFFFFFFFF, false, 0},
      {"LONGLONG 2 ^ -1", 509, OT_LONGLONG, 0x0D00, 2, -1, false, 1},
      {"LONGLONG 2 ^ 63 is out of range", 509, OT_LONGLONG, 0x0D00, 2, 63, false, INT64_MIN},
      {"LONGLONG -2 ^ 62", 509, OT_LONGLONG, 0x0D00, -2, 62, false, 4611686018427387904},
      {"a null INT", 111, OT_INTEGER, 0x0501, 2, 3, true, 0},
      {"a null LONG", 113, OT_LONG, 0x1D01, 2, -1, true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    clear_stack();
    rt_.errors.clear();
    // The expected style of a null case has the null bit set. Masking it off gives the plain
    // style, and the bit is then added for the first operand alone.
    const std::uint16_t operandStyle = k.type == OT_LONGLONG ? 0x0D00 : k.style & 0xFF00;
    for (const std::int64_t v : {k.a, k.b}) {
      // The null operand is recognised by its value, so a null case needs a and b to differ;
      // otherwise both operands would be null.
      const bool null = k.nullA && v == k.a;
      OT_EXPR_SLOT* t = push({static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(operandStyle | (null ? 1 : 0)),
                              k.type});
      if (k.type == OT_LONGLONG) {
        std::memcpy(t->room, &v, 8);
        t->node.value = ot_word(t->room);
      }
    }
    ASSERT_EQ(call({k.op}), 1u);
    ASSERT_EQ(depth(), 1u);
    EXPECT_TRUE(rt_.errors.empty());
    EXPECT_EQ(top()->node.type, k.type);
    EXPECT_EQ(top()->node.style, k.style);
    if (k.nullA) continue;  // the value of a null result is not read
    std::int64_t got = 0;
    // Reads just the bits that belong to the type, with its sign. The rest of the value word is
    // not part of the result, and comparing the whole word would make the test depend on it.
    switch (k.type) {
      case OT_INTEGER: got = static_cast<std::int16_t>(top()->node.value); break;
      case OT_UINT: got = static_cast<std::uint16_t>(top()->node.value); break;
      case OT_BYTE: got = static_cast<std::uint8_t>(top()->node.value); break;
      case OT_LONG: got = static_cast<std::int32_t>(top()->node.value); break;
      case OT_ULONG: got = static_cast<std::uint32_t>(top()->node.value); break;
      default: std::memcpy(&got, top()->room, 8); break;
    }
    EXPECT_EQ(got, k.want);
  }
  // SM_POWER_ANY keeps truncating: 2 ^ -1 of two integers is the long 0.
  clear_stack();
  push({2, 0x0500, OT_INTEGER});
  // 0xFFFF is -1 as a 16-bit integer. The exact power is 0.5, which the typed opcode 111 rounds to
  // 1 and this one cuts to 0.
  push({0xFFFF, 0x0500, OT_INTEGER});
  ASSERT_EQ(call({379}), 1u);
  ASSERT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.type, OT_LONG);
  EXPECT_EQ(static_cast<std::int32_t>(top()->node.value), 0);
}

// The typed comparisons: by type, with the null rule, and the operands'
// data freed as the instruction's words say.
TEST_F(ExprOpcodes, TypedComparisons) {
  auto time = [&](int h, int mi, int sec, int micro) {
    SHTime* t = static_cast<SHTime*>(kvvm::ot::alloc_block(s_, 12));
    // Clearing the block first makes the fields not set below equal in every time, so two of them
    // differ only in what the arguments say.
    std::memset(t, 0, 12);
    t->year = 120;
    t->day = 1;
    t->hour = static_cast<std::uint8_t>(h);
    t->minute = static_cast<std::uint8_t>(mi);
    t->second = static_cast<std::uint8_t>(sec);
    t->microseconds = micro;
    return t;
  };
  struct Case {
    const char* what;
    std::uint16_t op;
    OT_DATA_NODE a, b;
    std::uint32_t value;
    bool null;
  };
  const float nan = std::nanf("");
  auto f32 = [](float f) { return OT_DATA_NODE{std::bit_cast<std::uint32_t>(f), 0x0900, OT_REAL}; };
  // Times that differ in microseconds answer true to both = and <>, so neither opcode can be
  // replaced by the negation of the other. 65535 is above 1 as an unsigned value but is -1 as an
  // integer. With a NaN, >= is false and <> is true. A null operand makes the answer null.
  const Case cases[] = {
      {"null = 5", 166, {0, 0x0501, OT_INTEGER}, {5, 0x0500, OT_INTEGER}, 0, true},
      {"5 = 5", 166, {5, 0x0500, OT_INTEGER}, {5, 0x0500, OT_INTEGER}, 1, false},
      {"65535 > 1 unsigned", 199, {65535, 0x0500, OT_UINT}, {1, 0x0500, OT_UINT}, 1, false},
      {"-1 > 1 signed", 198, {65535, 0x0500, OT_INTEGER}, {1, 0x0500, OT_INTEGER}, 0, false},
      {"255 < 0 byte", 580, {255, 0x0500, OT_BYTE}, {0, 0x0500, OT_BYTE}, 0, false},
      {"NaN >= 1", 227, f32(nan), f32(1), 0, false},
      {"NaN <> NaN", 187, f32(nan), f32(nan), 1, false},
      {"char orderings by collation", 209, {u'b', 0x0500, OT_CHARACTER}, {u'a', 0x0500, OT_CHARACTER}, 1, false},
      {"times differing in microseconds: =", 176, {ot_word(time(10, 0, 0, 100000)), 0x0D00, OT_TIME},
       {ot_word(time(10, 0, 0, 200000)), 0x0D00, OT_TIME}, 1, false},
      {"and <>", 192, {ot_word(time(10, 0, 0, 100000)), 0x0D00, OT_TIME},
       {ot_word(time(10, 0, 0, 200000)), 0x0D00, OT_TIME}, 1, false},
      {"time > ignores microseconds", 206, {ot_word(time(10, 0, 0, 200000)), 0x0D00, OT_TIME},
       {ot_word(time(10, 0, 0, 100000)), 0x0D00, OT_TIME}, 0, false},
      {"datetime > counts them", 208, {ot_word(time(10, 0, 0, 200000)), 0x0D00, OT_DATETIME},
       {ot_word(time(10, 0, 0, 100000)), 0x0D00, OT_DATETIME}, 1, false},
      {"\"abc\" = \"ABC\"", 173, owned_string(u"abc"), owned_string(u"ABC"), 0, false},
      {"two distinct instances", 180, {0x1000, 0x0D00, 0x8001}, {0x2000, 0x0D00, 0x8001}, 0, false},
      {"one instance twice", 180, {0x1000, 0x0D00, 0x8001}, {0x1000, 0x0D00, 0x8001}, 1, false},
      {"arrays of different lengths", 282, array_node(int_array(1, 2)), array_node(int_array(1, 3)), 0, false},
  };
  for (const Case& k : cases) {
    clear_stack();
    push(k.a);
    push(k.b);
    // True when the opcode's table entry has two operand words. Both are then passed as 1, handing
    // over the data of both operands, which is why the times and texts of the cases are not freed
    // in the loop.
    const bool words = kvvm::rt::opcode_effect(k.op) == -1 && SM_OPCODE_TABLE[k.op].operands == 2;
    ASSERT_EQ(call({k.op, static_cast<std::uint16_t>(words), static_cast<std::uint16_t>(words)}), 1u) << k.what;
    ASSERT_EQ(depth(), 1u) << k.what;
    EXPECT_EQ(top()->node.type, OT_BOOLEAN) << k.what;
    EXPECT_EQ(ot_is_null(&top()->node), k.null) << k.what;
    if (!k.null) {
      EXPECT_EQ(top()->node.value, k.value) << k.what;
    }
    EXPECT_EQ(top()->flags & OT_SLOT_LVALUE, 0) << k.what;
  }
  // Only the right operand's text goes with operand words 1 and 0.
  clear_stack();
  OT_DATA_NODE left = owned_string(u"keep");
  push(left);
  push(owned_string(u"drop"));
  // Fetched before the call, because afterwards this slot lies above the top. It can still be read
  // there, and its value of 0 shows that the text was released.
  OT_EXPR_SLOT* right = top();
  ASSERT_EQ(call({173, 1, 0}), 1u);
  EXPECT_EQ(right->node.value, 0u);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&left)), u"keep");
  ot_free_val_ptr(s_, &left);
  // Any comparisons: a long and a real compare as real.
  clear_stack();
  push({5, 0x1D00, OT_LONG});
  push(f32(5.0f));
  ASSERT_EQ(call({381}), 1u);
  EXPECT_EQ(top()->node.value, 1u);
  EXPECT_EQ(depth(), 1u);
}

// The numeric conversions rewrite one slot in place, at the depth the operand names.
TEST_F(ExprOpcodes, NumericConversions) {
  auto word = [](std::uint32_t v, std::uint16_t style, std::uint16_t type) { return OT_DATA_NODE{v, style, type}; };
  struct Case {
    const char* what;
    std::uint16_t op;
    OT_DATA_NODE in;
    double inRoom;       // a double source's value
    const char16_t* decIn;  // a decimal source
    std::function<bool(ob_this*, const OT_EXPR_SLOT*)> check;
  };
  auto as_long = [](std::int64_t v) {
    return [v](ob_this* s, const OT_EXPR_SLOT* t) { return ot_get_longlong_value(s, &t->node) == v; };
  };
  // Compares the target type's own bits. A 16-bit result is read with the mask 0xFFFF, so -2 is
  // expected as 0xFFFE.
  auto low = [](std::uint32_t v, std::uint32_t mask) {
    return [=](ob_this*, const OT_EXPR_SLOT* t) { return (static_cast<std::uint32_t>(t->node.value) & mask) == v; };
  };
  // Between integer types the low bits are kept: 70000 - 65536 = 4464, and 300 - 256 = 44. Doubles
  // are cut towards zero, 2.9 giving 2. Decimals are rounded half away from zero, -2.5 giving -3
  // or 0xFFFD, and a decimal outside the target's range gives 0, as 40000 does for an integer.
  const Case cases[] = {
      {"int -1 to ulong", 64, word(0xFFFF, 0x0500, OT_INTEGER), 0, nullptr, low(4294967295u, 0xFFFFFFFFu)},
      {"uint 65535 to long", 68, word(0xFFFF, 0x0500, OT_UINT), 0, nullptr, as_long(65535)},
      {"long 70000 to int", 142, word(70000, 0x1D00, OT_LONG), 0, nullptr, low(4464, 0xFFFF)},
      {"long 300 to byte", 550, word(300, 0x1D00, OT_LONG), 0, nullptr, low(44, 0xFF)},
      {"double 2.9 to int", 146, {0, 0x0D00, OT_DOUBLE}, 2.9, nullptr, low(2, 0xFFFF)},
      {"double -2.9 to int", 146, {0, 0x0D00, OT_DOUBLE}, -2.9, nullptr, low(0xFFFE, 0xFFFF)},
      {"double 1e20 to int", 146, {0, 0x0D00, OT_DOUBLE}, 1e20, nullptr, low(0, 0xFFFF)},
      {"decimal 2.5 to int", 144, {0, 0x0D00, OT_DECIMAL}, 0, u"2.5", low(3, 0xFFFF)},
      {"decimal -2.5 to int", 144, {0, 0x0D00, OT_DECIMAL}, 0, u"-2.5", low(0xFFFD, 0xFFFF)},
      {"decimal 40000 to int", 144, {0, 0x0D00, OT_DECIMAL}, 0, u"40000", low(0, 0xFFFF)},
      {"decimal -1 to ulong", 156, {0, 0x0D00, OT_DECIMAL}, 0, u"-1", low(0, 0xFFFFFFFFu)},
      {"ulong 4294967295 to double", 79, word(0xFFFFFFFFu, 0x1D00, OT_ULONG), 0, nullptr,
       [](ob_this* s, const OT_EXPR_SLOT* t) { return ot_get_double_value(s, &t->node) == 4294967295.0; }},
      {"a null int to decimal", 65, word(7, 0x0501, OT_INTEGER), 0, nullptr,
       [](ob_this*, const OT_EXPR_SLOT* t) {
         return ot_is_null(&t->node) && t->node.value == ot_word(t->room) && reinterpret_cast<const SHDEC*>(t->room)->scale == 2;
       }},
      {"a null decimal to double", 81, {0, 0x0D01, OT_DECIMAL}, 0, u"5",
       [](ob_this* s, const OT_EXPR_SLOT* t) { return ot_is_null(&t->node) && ot_get_double_value(s, &t->node) == 0.0; }},
  };
  for (const Case& k : cases) {
    clear_stack();
    OT_EXPR_SLOT* t = push(k.in);
    if (k.in.type == OT_DOUBLE) push_inline_into(t, k.inRoom);
    if (k.decIn) {
      const SHDEC d = dec(k.decIn);
      std::memcpy(t->room, &d, 16);
      t->node.value = ot_word(t->room);
    }
    // A marker on top of the slot to convert. The operand 2 counts from the top, so the marker
    // must keep its 99, and the pointer t stays good because the conversion works in place.
    OT_EXPR_SLOT* above = push({99, 0x0500, OT_INTEGER});
    ASSERT_EQ(call({k.op, 2}), 1u) << k.what;  // the slot below the top
    EXPECT_EQ(depth(), 2u) << k.what;
    EXPECT_EQ(above->node.value, 99u) << k.what << ": the top slot is untouched";
    EXPECT_TRUE(k.check(s_, t)) << k.what;
  }
  // 2^53 + 1 as a longlong becomes the nearest double.
  clear_stack();
  // 9007199254740993 needs 54 bits and a double has 53. It lies halfway between two doubles and
  // goes to the even one, 9007199254740992.
  const std::int64_t big = (std::int64_t{1} << 53) + 1;
  OT_EXPR_SLOT* t = push({0, 0x0D00, OT_LONGLONG});
  std::memcpy(t->room, &big, 8);
  ASSERT_EQ(call({504, 1}), 1u);
  EXPECT_EQ(t->node.type, OT_DOUBLE);
  EXPECT_EQ(ot_get_double_value(s_, &t->node), 9007199254740992.0);
  // A room holding a double becomes a record of it.
  t->node = {0, 0x0001, OT_NO_TYPE};
  // The node was just overwritten, but the room still holds the double from the step before. The
  // opcode aims the node at the room, gives it the double type and carries the null bit over, so
  // 0x0001 becomes 0x0D01.
  ASSERT_EQ(call({317, 1}), 1u);
  EXPECT_EQ(t->node.value, ot_word(t->room));
  EXPECT_EQ(t->node.style, 0x0D01);
  EXPECT_EQ(t->node.type, OT_DOUBLE);
}

// The 72 conversions among the numeric types as one table: one source value
// per type, and what each target type reads of the converted slot.
TEST_F(ExprOpcodes, NumericConversionMatrix) {
  // Row and column order: INT, UINT, BYTE, LONG, ULONG, DEC, FLOAT, DOUBLE, LONGLONG.
  const std::uint16_t types[9] = {OT_INTEGER, OT_UINT, OT_BYTE, OT_LONG, OT_ULONG, OT_DECIMAL, OT_REAL, OT_DOUBLE, OT_LONGLONG};
  // The row is the source type and the column the target, so opcodes[0][3] = 63 converts INT to
  // LONG. The zeros on the diagonal are conversions to the same type, which do not exist and are
  // skipped by the loop.
  const std::uint16_t opcodes[9][9] = {
      {0, 62, 548, 63, 64, 65, 66, 67, 491},       {141, 0, 549, 68, 69, 70, 71, 72, 492},
      {557, 558, 0, 559, 560, 561, 562, 563, 564}, {142, 147, 550, 0, 73, 74, 75, 76, 493},
      {143, 148, 551, 152, 0, 77, 78, 79, 494},    {144, 149, 552, 153, 156, 0, 80, 81, 495},
      {145, 150, 553, 154, 157, 159, 0, 82, 496},  {146, 151, 554, 155, 158, 160, 161, 0, 497},
      {498, 499, 556, 500, 501, 502, 503, 504, 0},
  };
  const char* source[9] = {"int -2", "uint 65535", "byte 200", "long -70000", "ulong 4294967295",
                           "decimal -2.5", "real -2.75", "double 70000.9", "longlong 2^32 + 5"};
  // What the values become in a 32-bit real. Near 2^32 neighbouring reals are hundreds apart, so
  // both 4294967295 and 2^32 + 5 turn into 4294967296.
  const double f70000_9 = static_cast<double>(70000.9f), f2_32 = 4294967296.0;
  // Row LONG: -70000 has the low 16 bits 61072, which is -4464 when signed, and the low 8 bits
  // 144. Row FLOAT: -2.75 is cut to -2 and then wraps to 65534 or 254. Unlike that row, the DEC
  // row rounds, and gives 0 for unsigned targets.
  const double want[9][9] = {
      {-2, 65534, 254, -2, 4294967294.0, -2, -2, -2, -2},
      {-1, 65535, 255, 65535, 65535, 65535, 65535, 65535, 65535},
      {200, 200, 200, 200, 200, 200, 200, 200, 200},
      {-4464, 61072, 144, -70000, 4294897296.0, -70000, -70000, -70000, -70000},
      {-1, 65535, 255, -1, 4294967295.0, 4294967295.0, f2_32, 4294967295.0, 4294967295.0},
      {-3, 0, 0, -3, 0, -2.5, -2.5, -2.5, -3},  // half away from zero; out of range gives 0
      {-2, 65534, 254, -2, 4294967294.0, -2.75, -2.75, -2.75, -2},
      {4464, 4464, 112, 70000, 70000, 70000.9, f70000_9, 70000.9, 70000},
      {5, 5, 5, 5, 5, 4294967301.0, f2_32, 4294967301.0, 4294967301.0},
  };
  // Makes the source slot anew for each pair, because the conversion overwrites it. The local
  // values may go out of scope on return, since push_inline copies them into the room.
  auto make = [&](int row) {
    clear_stack();
    const std::int64_t ll = (std::int64_t{1} << 32) + 5;
    const double d = 70000.9;
    const float f = -2.75f;
    switch (row) {
      case 0: return push({0xFFFE, 0x0500, OT_INTEGER});
      case 1: return push({0xFFFF, 0x0500, OT_UINT});
      case 2: return push({200, 0x0500, OT_BYTE});
      case 3: return push_long(-70000);
      case 4: return push_long(-1, false, OT_ULONG);
      case 5: {
        const SHDEC v = dec(u"-2.5");
        return push_inline(OT_DECIMAL, &v);
      }
      case 6: return push({std::bit_cast<std::uint32_t>(f), 0x0900, OT_REAL});
      case 7: return push_inline(OT_DOUBLE, &d);
      default: return push_inline(OT_LONGLONG, &ll);
    }
  };
  const std::uint16_t styles[9] = {0x0500, 0x0500, 0x0500, 0x1D00, 0x1D00, 0x0D00, 0x0900, 0x0D00, 0x0D00};
  for (int row = 0; row < 9; ++row) {
    for (int col = 0; col < 9; ++col) {
      if (row == col) continue;
      OT_EXPR_SLOT* t = make(row);
      ASSERT_EQ(call({opcodes[row][col], 1}), 1u);
      const std::string what = std::string(source[row]) + " to type " + std::to_string(types[col]);
      EXPECT_EQ(t->node.type, types[col]) << what;
      EXPECT_EQ(t->node.style, styles[col]) << what;
      // Decimal, double and longlong results lie in the slot's room, so the node must point there.
      // The other types keep their value in the node.
      if (col == 5 || col >= 7) {
        EXPECT_EQ(t->node.value, ot_word(t->room)) << what;
      }
      // One reader for the nine types. The integers in the table are far below 2^53, so reading
      // them as doubles loses nothing and they can be compared exactly.
      const double got = ot_get_double_value(s_, &t->node);
      // Going from double to decimal and back may end on a neighbouring double, so this one pair
      // is compared with a tolerance.
      if (col == 5 && row == 7) {
        EXPECT_NEAR(got, want[row][col], 1e-9) << what;
      } else {
        EXPECT_EQ(got, want[row][col]) << what;
      }
    }
  }
}

TEST_F(ExprOpcodes, TypedLogic) {
  struct Case {
    std::uint16_t op;
    std::uint16_t a, b;
    bool an, bn;
    std::uint32_t value;
    // Opcode 36 is null as soon as its right side is null, even when the left side is false.
    // Opcode 37 ignores one null side and answers with the other; only two nulls give null. Opcode
    // 38 flips the value and keeps the null bit. A value of 2 counts as true, and the answer is
    // then 1, not 2.
    bool null;
  } cases[] = {
      {36, 1, 0, false, true, 0, true},  {36, 0, 0, false, true, 0, true}, {36, 2, 1, false, false, 1, false},
      {37, 0, 1, true, false, 1, false}, {37, 0, 0, true, false, 0, false}, {37, 0, 0, true, true, 0, true},
      {38, 0, 0, true, false, 1, true},
  };
  for (const Case& k : cases) {
    clear_stack();
    push({k.a, static_cast<std::uint16_t>(k.an ? 0x0501 : 0x0500), OT_BOOLEAN});
    if (k.op != 38) push({k.b, static_cast<std::uint16_t>(k.bn ? 0x0501 : 0x0500), OT_BOOLEAN});
    ASSERT_EQ(call({k.op}), 1u);
    ASSERT_EQ(depth(), 1u);
    EXPECT_EQ(top()->node.value, k.value) << k.op << " " << k.a << " " << k.b;
    EXPECT_EQ(ot_is_null(&top()->node), k.null) << k.op << " " << k.a << " " << k.b;
    EXPECT_EQ(top()->node.type, OT_BOOLEAN);
  }
  clear_stack();
  push({0, 0x0D00, 0x8001});
  EXPECT_EQ(call({17}), 1u) << "destroying nothing goes on";
}

// The call layer's shipped array services are the array layer's.
TEST_F(ExprOpcodes, CallArgumentsUseTheArrayLayer) {
  // These are the services in their default form, not the fakes, so the calls below really reach
  // the array layer.
  const kvvm::rt::CallSeams& real = kvvm::rt::default_call_seams();
  void* a = int_array(2, 4);
  kvvm::rt::ArrayShape shape;
  ASSERT_TRUE(real.array_shape(s_, a, &shape));
  EXPECT_TRUE(shape.bounded);
  EXPECT_EQ(shape.bounds, (std::vector<std::int32_t>{2, 4}));
  // A bounded parameter of 1 to 2 takes an argument with bounds 2 to 4. Items go over by number
  // and not by subscript: 10 and 11 are kept, the third is dropped, and the new bounds are the
  // parameter's.
  kvvm::rt::Parameter longs{OT_LONG, OB_NO_GROUP, true, true, {1, 2}, 0};
  void* made = real.convert_array(s_, a, OT_LONG, longs);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ot_array_num_items(s_, made), 2u);
  EXPECT_EQ(ot_array_index(s_, made, 1)->type, OT_LONG);
  EXPECT_EQ(ot_array_index(s_, made, 1)->value, 11u);
  // Without bounds nothing is cut off, so the third item arrives, converted from the integer 12 to
  // 12.0.
  kvvm::rt::Parameter open{OT_DOUBLE, OB_NO_GROUP, true, false, {}, 0};
  void* grown = real.convert_array(s_, a, OT_DOUBLE, open);
  ASSERT_NE(grown, nullptr);
  EXPECT_TRUE(ot_is_array_unbounded(s_, grown));
  EXPECT_EQ(ot_get_double_value(s_, ot_array_index(s_, grown, 2)), 12.0);
  // The conversions made new arrays and left the source as it was, so there are three to free.
  for (void* x : {a, made, grown}) ot_free_array_value(s_, x);
}

}  // namespace
}  // namespace rttest
