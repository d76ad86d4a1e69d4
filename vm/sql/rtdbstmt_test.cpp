// The SQL opcodes over compiled statement records, and description areas,
// with the scripted interface.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "vm/interp/rtengine.h"
#include "vm/objmgr/obobject.h"
#include "vm/sql/rtdb_scripted_router.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbstmt.h"

namespace rtdbtest {
namespace {

// Runs the SQL opcodes and the rtdb_ entry points against a scripted interface and checks what is
// sent, what is written back and what stays on the stack. A test connects a fake transaction, adds
// compiled records, scripts answers by request code, and then pushes operands and runs an
// instruction or calls the entry point directly. Hooks are plain functions without captures, so
// what they record goes through globals or function statics. The script is global too, so a test
// that installs a hook removes it before it ends.
class OpcodeTest : public SqlTest {
 protected:
  // A staging area prepared over the transaction with the text.
  FakeTrans* staging(FakeTrans* t, const char16_t* text) {
    FakeTrans* area = trans();
    // Preparing ties the area to t, which is where a dynamic cursor later finds its transaction. A
    // bare trans() without this step serves elsewhere as the unprepared area.
    rtdb_prepare(s_, area, text, t);
    return area;
  }
};

std::u16string g_sent;  // the text of the last statement executed

// Builds an instruction in 16-bit words with the low half of the offset first: 0x00012345 becomes
// 0x2345, 0x0001, followed by the remaining operands.
std::vector<std::uint16_t> with_offset(std::uint16_t op, std::uint32_t offset, std::vector<std::uint16_t> rest) {
  std::vector<std::uint16_t> ins{op, static_cast<std::uint16_t>(offset), static_cast<std::uint16_t>(offset >> 16)};
  ins.insert(ins.end(), rest.begin(), rest.end());
  return ins;
}

// The cases share one transaction, one staging area and the same records, and they run in order,
// so a case may rely on what an earlier one left open. Reordering them can change the results.
TEST_F(OpcodeTest, EachSqlOpcodePopsItsEffectAndIsTracedWithItsNumber) {
  FakeTrans* t = connected();
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
  // Set straight on the entry, so the cases do not depend on what the interface reports. With
  // positioned at 0, the positioned statements would return before looking for their cursor.
  e->lateDescribe = 1;
  e->positioned = 1;
  FakeTrans* sa = staging(t, u"select a from t where a = ?");
  FakeTrans* da = description_area();
  const std::uint32_t plain = add({.text = u"update t set a = :a"});
  const std::uint32_t select = add({.text = u"select a, b from t where c = :c", .into = {0, 0}, .inner = true});
  const std::uint32_t cursor = add({.text = u"select a from t", .name = u"c1", .identity = 1});
  const std::uint32_t proc = add({.text = u"exec p", .name = u"p1", .identity = 2});
  OT_DATA_NODE target{0, 0x1D01, OT_LONG},
      blob{0, OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL), OT_BLOB};
  // Slots from the bottom up: T transaction, S staging area, D description
  // area, C cursor, P procedure, i input, r INTO target, q text, b blob.
  struct Case {
    std::vector<std::uint16_t> ins;
    const char* slots;
  };
  // The counts in an instruction must agree with its letters. Opcode 16 with {1, 2} takes one
  // input and two INTO slots, hence "rriT": targets at the bottom, then the input, then the
  // transaction.
  const Case cases[] = {
      {{5}, "T"},
      {{6}, "T"},
      {{7}, "T"},
      {{10, 1}, "CTi"},
      {with_offset(14, plain, {1}), "rCT"},
      {with_offset(455, plain, {1}), "iCT"},
      {with_offset(450, plain, {1}), "iCT"},
      {{9}, "CT"},
      {{13, 0}, "PT"},
      {{9}, "PT"},
      {with_offset(11, plain, {1}), "iT"},
      {with_offset(12, plain, {1}), "iT"},
      {with_offset(15, plain, {1}), "iT"},
      {with_offset(16, select, {1, 2}), "rriT"},
      {with_offset(21, plain, {1}), "Si"},
      {{22}, "SqT"},
      {{25}, "SD"},
      {with_offset(23, cursor, {1}), "iCS"},
      {with_offset(453, plain, {}), "DCS"},
      {{9}, "CS"},
      {with_offset(454, cursor, {}), "DCS"},
      {with_offset(24, proc, {1}), "iPS"},
      {with_offset(452, proc, {}), "DPS"},
      {with_offset(26, select, {1, 1}), "riT"},
      {with_offset(27, plain, {1}), "biT"},
      {{451}, "qT"},
      {{8}, "T"},
  };
  fake().traceOptions = 0x10;
  for (const Case& c : cases) {
    // Letters are pushed from left to right, so the last one ends up on top of the stack.
    for (const char* k = c.slots; *k; ++k) {
      switch (*k) {
        case 'T': push_object(t); break;
        case 'S': push_object(sa); break;
        case 'D': push_object(da); break;
        case 'C': push({ot_word(record(cursor)), 0x0D00, OT_CURSOR}); break;
        case 'P': push({ot_word(record(proc)), 0x0D00, OT_DBPROC}); break;
        case 'i': push({7, 0x1D00, OT_LONG}); break;
        case 'r': push_ref(&target); break;
        case 'q': push({ot_word(u"select 1"), 0x0D00, OT_STRING}); break;
        case 'b': push(blob); break;
      }
    }
    const std::uint32_t before = depth();
    fake().activities.clear();
    EXPECT_EQ(run(c.ins), 1u) << c.ins[0];
    // Both depths are made signed before subtracting, because the effect is negative: "riT" goes
    // from 3 to 0 and must match -3.
    EXPECT_EQ(static_cast<std::int32_t>(depth()) - static_cast<std::int32_t>(before),
              ob_get_pcode_stack_effect(s_, c.ins.data()))
        << c.ins[0];
    // A traced instruction leaves two records that differ in their middle number, 1 and then 2,
    // and both carry the opcode.
    const std::vector<std::array<std::int32_t, 3>> traced = {{4, 1, c.ins[0]}, {4, 2, c.ins[0]}};
    EXPECT_EQ(fake().activities, traced) << c.ins[0];
    EXPECT_EQ(depth(), 0u) << c.ins[0];
    EXPECT_TRUE(fake().errors.empty()) << c.ins[0];
    // EXPECT does not stop the loop, so the stack is emptied by hand; otherwise one failing case
    // would shift the operands of those after it.
    s_->exprStackTop = s_->exprStackBase;
  }
  // The last case leaves the transaction without an entry.
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);

  // Without the trace option nothing is recorded; the large-object opcodes
  // raise 25010 and take nothing.
  fake().traceOptions = 0x08;
  // Opcode 5 was traced in the loop above; with 0x08 the 0x10 bit is clear and the same
  // instruction records nothing.
  fake().activities.clear();
  push_object(t);
  EXPECT_EQ(run({5}), 1u);
  EXPECT_TRUE(fake().activities.empty());
  fake().traceOptions = 0x10;
  // Here run answers 0 instead of 1. Tracing is on again, yet the activity list stays empty, so a
  // refused opcode leaves no trace record.
  EXPECT_EQ(run({28, 0, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(run({29, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(fake().errors, (std::vector<std::int32_t>{RTDB_MSG_NOOP, RTDB_MSG_NOOP}));
  EXPECT_TRUE(fake().activities.empty());
  EXPECT_EQ(depth(), 0u);
  rtdb_stop(s_, t);
}

// Flags {1, 0} describe three INTO slots: a, its indicator and b. The two inputs follow, then the
// transaction.
TEST_F(OpcodeTest, SelectIntoPassesTheInputsInPushOrderAndWritesTargetsAndIndicators) {
  FakeTrans* t = connected();
  const std::uint32_t select =
      add({.text = u"select a, b from t where c = :c and d = :d", .into = {1, 0}, .inner = true});
  // The indicator starts at 5, so the 0 expected later shows that it was really written.
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, ind{5, 0x0500, OT_INTEGER}, b{0, 0x0C01, OT_STRING};
  // Two columns: a long 42 and a null text.
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 2;
  kvscr_script.hook = [](KvDbRequest* block) {
    if (block->opCode == KVDB_REQ_RUNTIME_EXECUTE) g_sent = block->statement;
    if (block->opCode == KVDB_REQ_RUNTIME_FETCH) {
      static int fetched = 0;
      auto* cols = reinterpret_cast<RTDB_COLUMN_BUF*>(block->input1);
      // Fetches alternate between a row and not found, so the statement sees a single row. The
      // static counter survives the test, and testing its parity keeps repeated runs in step as
      // long as a run makes an even number of fetches.
      if (fetched++ % 2) {
        block->sqlCode = KVDB_SQL_NOT_FOUND;
        return;
      }
      std::int32_t v = 42;
      std::memcpy(cols[0].data, &v, 4);
      *cols[0].indicator = 0;
      *cols[1].indicator = -1;
    }
  };
  push_ref(&a);
  push_ref(&ind);
  push_ref(&b);
  push({3, 0x1D00, OT_LONG});
  push({ot_word(u"O'Brien"), 0x0D00, OT_STRING});
  push_object(t);
  const auto ins = with_offset(16, select, {2, 3});
  // Three INTO slots, two inputs and the transaction make six.
  EXPECT_EQ(ob_get_pcode_stack_effect(s_, ins.data()), -6);
  EXPECT_EQ(run(ins), 1u);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  // The inputs replace :c and :d in push order, and the quote inside the text is doubled.
  EXPECT_EQ(g_sent, u"select a, b from t where c = 3 and d = 'O''Brien'");
  // The block's statement text outlives the working copy it was sent from.
  const char16_t* kept = rtdb_find_trans_entry(s_, t, 0)->request->statement;
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::u16string(kept), g_sent);
  EXPECT_EQ(static_cast<std::int32_t>(a.value), 42);
  // Column a came with indicator 0, which is stored in its indicator variable. Column b came with
  // -1 and has no such variable, so the null shows on the target itself.
  EXPECT_EQ(static_cast<std::int16_t>(ind.value), 0);
  EXPECT_TRUE(ot_is_null(&b));
  kvscr_script.hook = nullptr;
  rtdb_stop(s_, t);
}

// An INTO list longer than the targets a statement keeps in place (16):
// every target and its indicator is written all the same.
TEST_F(OpcodeTest, ALongIntoListWritesEveryTargetAndIndicator) {
  FakeTrans* t = connected();
  constexpr std::uint16_t kColumns = 20;
  std::vector<std::uint16_t> flags(kColumns, 0);
  // Indicators shift the slots after them: target 17 lies in slot 18 because of the first
  // indicator, and its own indicator takes slot 19. A walk that confused slots with flag words
  // would go wrong here.
  flags[0] = flags[17] = 1;  // the first and the 18th target have an indicator
  const std::uint32_t select = add({.text = u"select * from t", .into = flags, .inner = true});
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = kColumns;
  kvscr_script.hook = [](KvDbRequest* block) {
    if (block->opCode != KVDB_REQ_RUNTIME_FETCH) return;
    static int fetched = 0;
    if (fetched++ % 2) {
      block->sqlCode = KVDB_SQL_NOT_FOUND;
      return;
    }
    auto* cols = reinterpret_cast<RTDB_COLUMN_BUF*>(block->input1);
    for (std::int32_t k = 0; k < kColumns; ++k) {
      // Values differ by column (column 3 holds 31), so a target filled from the wrong column is
      // noticed.
      const std::int32_t v = 10 * k + 1;
      std::memcpy(cols[k].data, &v, 4);
      *cols[k].indicator = k == 17 ? -1 : 0;
    }
  };
  std::vector<OT_DATA_NODE> values(kColumns, OT_DATA_NODE{0, 0x1D01, OT_LONG});
  OT_DATA_NODE indicators[2] = {{5, 0x0500, OT_INTEGER}, {5, 0x0500, OT_INTEGER}};
  // An indicator's reference has to be pushed directly after its target's, as the flag walk
  // expects.
  for (std::uint16_t k = 0; k < kColumns; ++k) {
    push_ref(&values[k]);
    if (k == 0) push_ref(&indicators[0]);
    if (k == 17) push_ref(&indicators[1]);
  }
  push_object(t);
  // The instruction counts slots rather than columns: 20 targets and two indicators give 22, more
  // than the 16 kept in place.
  EXPECT_EQ(run(with_offset(16, select, {0, kColumns + 2})), 1u);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  for (std::uint16_t k = 0; k < kColumns; ++k) {
    // The hook did put 171 into this column's buffer, but its -1 indicator wins and the target
    // becomes null.
    if (k == 17) {
      EXPECT_TRUE(ot_is_null(&values[k]));
      continue;
    }
    EXPECT_EQ(static_cast<std::int32_t>(values[k].value), 10 * k + 1) << k;
  }
  EXPECT_EQ(static_cast<std::int16_t>(indicators[0].value), 0);
  EXPECT_EQ(static_cast<std::int16_t>(indicators[1].value), -1);
  kvscr_script.hook = nullptr;
  rtdb_stop(s_, t);
}

// Calls the same path three times, clearing one obstacle at a time: first the interface lacks
// support, then the cursor is not open, and then the statement goes through.
TEST_F(OpcodeTest, PositionedStatementsNeedTheAttributeAndAnOpenCursor) {
  FakeTrans* t = connected();
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
  e->lateDescribe = 1;
  const std::uint32_t cursor = add({.text = u"select a from t", .name = u"c1", .identity = 4});
  const std::uint32_t update = add({.text = u"update t set a = :a where current of c1"});
  const OT_DATA_NODE in{1, 0x1D00, OT_LONG};
  rtdb_updatewithcurs(s_, update, 1, &in, t, record(cursor));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Database does not support WHERE CURRENT OF <cursor-name>");
  e->positioned = 1;
  // The update record serves for the delete as well, since both entry points share one
  // implementation that sends whatever text the record holds.
  rtdb_deletewithcurs(s_, update, 1, &in, t, record(cursor));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
  rtdb_open(s_, 0, nullptr, t, record(cursor));
  ASSERT_EQ(t->sqlcode(), 0);
  // Reading the codes also empties the list, so the later reading holds just what the positioned
  // update sent.
  codes();
  rtdb_updatewithcurs(s_, update, 1, &in, t, record(cursor));
  EXPECT_EQ(t->sqlcode(), 0);
  // A block of its own asked for the statement (none here: the transaction's).
  const auto sent = codes();
  EXPECT_NE(std::find(sent.begin(), sent.end(), KVDB_REQ_CURSOR_CONNECT), sent.end());
  // One error event from each of the two refused calls; the successful one adds none.
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -4), 2);
  rtdb_close(s_, t, record(cursor));
  EXPECT_EQ(t->sqlcode(), 0);
  rtdb_stop(s_, t);
}

// Points at an object local to the loop in the test below. That object has to outlive the
// transaction, so the loop stops the transaction before the iteration ends.
TestAttributes* g_attributes = nullptr;
// parms is 0 when the values were written into the text itself, and otherwise the number of
// parameters sent beside it.
struct Sent {
  std::int32_t code;
  std::u16string text, cursor;
  std::int32_t parms;
};
std::vector<Sent> g_sentStatements;

// The interface hands out the attribute object at log-in, records what it
// is sent, and fetches one row whose first column is the long 42.
void attribute_interface(KvDbRequest* block) {
  if (block->opCode == KVDB_REQ_LOGIN) block->attrObject = static_cast<kvp::IUnknown*>(g_attributes);
  // A statement may be executed as plain text or prepared with parameters; recording both requests
  // lets the test tell which way was taken. A missing cursor name is kept as empty text.
  if (block->opCode == KVDB_REQ_RUNTIME_EXECUTE || block->opCode == KVDB_REQ_PREPARE_PARMS) {
    const auto* cursor = reinterpret_cast<const char16_t*>(block->input1);
    g_sentStatements.push_back({block->opCode, block->statement ? block->statement : u"", cursor ? cursor : u"",
                                block->inputParms ? shlist_get_count(block->inputParms) : 0});
  }
  if (block->opCode == KVDB_REQ_RUNTIME_FETCH) {
    const auto* cols = reinterpret_cast<RTDB_COLUMN_BUF*>(block->input1);
    const std::int32_t v = 42;
    std::memcpy(cols[0].data, &v, 4);
    *cols[0].indicator = 0;
  }
}

TEST_F(OpcodeTest, TheInterfacesAttributeObjectDecidesPositionedStatementsMarkersAndLateDescription) {
  struct Case {
    std::map<std::int32_t, std::int32_t> values;
    std::vector<Sent> sent;  // by the positioned and the plain update
    const char* positioned;  // its sqlerrtext
    std::int32_t fetched;    // sqlcode of the FETCH
  };
  // In the first case the positioned update is refused, so just the plain one is sent, with 5
  // written into its text, and the FETCH fails. In the second both updates go out with a ? and one
  // parameter, the positioned one naming c1, and the FETCH delivers the row.
  const Case cases[] = {
      {{{95, 0}, {86, 7}, {112, 1}, {157, 0}, {175, 0}, {223, 0}},
       {{KVDB_REQ_RUNTIME_EXECUTE, u"update t set a = 5", u"", 0}},
       "Database does not support WHERE CURRENT OF <cursor-name>", -1},
      {{{95, 1}, {86, 7}, {112, 1}, {157, 1}, {175, 0}, {223, 2}},
       {{KVDB_REQ_PREPARE_PARMS, u"update t set a = ? where current of c1", u"c1", 1},
        {KVDB_REQ_PREPARE_PARMS, u"update t set a = ?", u"", 1}},
       "", 0},
  };
  const std::uint32_t cursor = add({.text = u"select a from t", .name = u"c1", .identity = 9});
  const std::uint32_t positioned = add({.text = u"update t set a = :a where current of c1"});
  const std::uint32_t plain = add({.text = u"update t set a = :a"});
  // Flag 2 makes rtdb_fetch free the reference packet, so the test must not free it again.
  const std::uint32_t fetch = add({.into = {2}});
  kvscr_script.hook = attribute_interface;
  kvscr_script.answers[169] = 10;
  for (const Case& c : cases) {
    TestAttributes attributes;
    attributes.values = c.values;
    g_attributes = &attributes;
    g_sentStatements.clear();
    FakeTrans* t = connected();
    // Read once, in this order, each with a first argument of 0.
    EXPECT_EQ(attributes.asked, (std::vector<std::int32_t>{95, 86, 112, 157, 175, 223}));
    RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->attribute86, 7);
    EXPECT_EQ(e->markerStyle, c.values.at(223));
    // The getter is the 26th operation of the interface's table.
    using Getter = kvp::HRESULT (*)(IDBI_Attributes*, std::int32_t, std::int32_t, std::int32_t*);
    std::int32_t v86 = 0;
    (*reinterpret_cast<Getter**>(static_cast<IDBI_Attributes*>(&attributes)))[25](&attributes, 0, 86, &v86);
    EXPECT_EQ(v86, 7);

    // A cursor without result columns at OPEN stays open only with 157.
    rtdb_open(s_, 0, nullptr, t, record(cursor));
    const OT_DATA_NODE in{5, 0x1D00, OT_LONG};
    // Both records are emptied after the OPEN, leaving just the two updates to be compared.
    codes();
    g_sentStatements.clear();
    rtdb_updatewithcurs(s_, positioned, 1, &in, t, record(cursor));
    EXPECT_EQ(t->error(), c.positioned);
    // No separate block is requested in either case, for different reasons: the first is refused
    // before that point, and the second runs on the cursor's block.
    const auto asked = codes();
    EXPECT_EQ(std::find(asked.begin(), asked.end(), KVDB_REQ_CURSOR_CONNECT), asked.end());  // 112: the cursor's
    rtdb_update(s_, plain, 1, &in, t);
    EXPECT_EQ(t->sqlcode(), 0) << t->error();
    // A wrong count is reported here, and the loop below stops at the shorter list, so a missing
    // statement cannot cause a read past the end.
    EXPECT_EQ(g_sentStatements.size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size() && i < g_sentStatements.size(); ++i) {
      EXPECT_EQ(g_sentStatements[i].code, c.sent[i].code) << i;
      EXPECT_EQ(g_sentStatements[i].text, c.sent[i].text) << i;
      EXPECT_EQ(g_sentStatements[i].cursor, c.sent[i].cursor) << i;
      EXPECT_EQ(g_sentStatements[i].parms, c.sent[i].parms) << i;
    }
    OT_DATA_NODE a{0, 0x1D01, OT_LONG};
    push_ref(&a);
    OT_DATA_NODE* into = rtdb_pop_host_args(s_, 1);
    rtdb_fetch(s_, fetch, 1, into, t, record(cursor));
    // The array of nodes from rtdb_pop_host_args belongs to the caller; the packet it referred to
    // is already gone.
    kvstg_fee(s_->storage, into);
    EXPECT_EQ(t->sqlcode(), c.fetched) << t->error();
    // A failed FETCH must leave the target at its initial 0.
    EXPECT_EQ(static_cast<std::int32_t>(a.value), c.fetched == 0 ? 42 : 0);
    rtdb_close(s_, t, record(cursor));
    // Closing the cursor must not release the attribute object; it is held until the transaction's
    // entry goes.
    EXPECT_EQ(attributes.released, 0);
    rtdb_stop(s_, t);
    // Released once with the entry: the interface's own reference is left.
    EXPECT_EQ(attributes.released, 1);
    EXPECT_EQ(attributes.refs.value(), 1u);
  }
  kvscr_script.hook = nullptr;
  g_attributes = nullptr;
}

// The interface answers a row whose value it had to cut with result 2 and
// its warning: the row is written back, and the outcome says what happened.
TEST_F(OpcodeTest, ARowWithAValueCutToFitIsWrittenBackWithTheWarning) {
  FakeTrans* t = connected();
  const std::uint32_t select = add({.text = u"select a from t", .into = {2}, .inner = true});
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 1;
  kvscr_script.hook = [](KvDbRequest* block) {
    if (block->opCode != KVDB_REQ_RUNTIME_FETCH) return;
    static int fetched = 0;
    // The second fetch ends the rows, so the statement completes with the one row it got.
    if (fetched++ % 2) {
      block->status = KVDB_END_OF_ROWS;
      block->sqlCode = KVDB_SQL_NOT_FOUND;
      return;
    }
    const auto* cols = reinterpret_cast<RTDB_COLUMN_BUF*>(block->input1);
    const std::int32_t v = 42;
    std::memcpy(cols[0].data, &v, 4);
    *cols[0].indicator = 0;
    // Status 2 comes with a filled row and a message. The row must not be dropped as it would be
    // for an error.
    block->status = 2;
    std::memcpy(block->message, u"cut", sizeof(u"cut"));
  };
  OT_DATA_NODE a{0, 0x1D01, OT_LONG};
  push_ref(&a);
  push_object(t);
  EXPECT_EQ(run(with_offset(16, select, {0, 1})), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(a.value), 42);
  // The warning leaves sqlcode at 0 and shows in sqldbcode and the error text instead, without
  // raising a database error event.
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(t->sqldbcode(), 2);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"cut");
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, 2), 0);
  kvscr_script.hook = nullptr;
  rtdb_stop(s_, t);
}

// Places the bad slot between two good ones, so writing any target before the whole list is
// checked would show up in a or c3.
TEST_F(OpcodeTest, AnIntoSlotWithoutAReferencePacketRefusesTheStatementAndTouchesNoTarget) {
  FakeTrans* t = connected();
  const std::uint32_t select = add({.text = u"select a, b, c from t", .into = {2, 2, 2}, .inner = true});
  const std::uint32_t cursor = add({.text = u"select a, b, c from t", .name = u"c1", .identity = 5});
  const std::uint32_t fetch = add({.into = {2, 2, 2}});
  // Three columns match the three slots, so the refusal can come only from the slot without a
  // packet and not from a wrong count.
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 3;
  rtdb_open(s_, 0, nullptr, t, record(cursor));
  ASSERT_EQ(t->sqlcode(), 0);
  struct Case {
    std::vector<std::uint16_t> ins;
    bool cursor;
  };
  // Both ways into the check are covered: rtdb_select tests the places itself before building any
  // text, whereas rtdb_fetch leaves the refusal to fetch_cursor.
  for (const Case& c : {Case{with_offset(16, select, {0, 3}), false}, Case{with_offset(14, fetch, {3}), true}}) {
    OT_DATA_NODE a{11, 0x1D00, OT_LONG}, c3{33, 0x1D00, OT_LONG};
    push_ref(&a);
    // Its flag says the slot owns a packet, yet release_into frees reference packets alone, so the
    // value 22 is not taken for an address.
    push({22, 0x1D00, OT_LONG});  // the value of an lvalue, no packet
    push_ref(&c3);
    if (c.cursor) push({ot_word(record(cursor)), 0x0D00, OT_CURSOR});
    push_object(t);
    // Drops the requests made so far, so the empty list expected below speaks for this instruction
    // alone.
    codes();
    fake().events.clear();
    EXPECT_EQ(run(c.ins), 1u);
    EXPECT_EQ(depth(), 0u);
    EXPECT_EQ(t->sqlcode(), -1) << c.ins[0];
    EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Mismatch between retrieve columns and fetch columns");
    EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -4), 1);
    EXPECT_EQ(codes(), std::vector<std::int32_t>{}) << c.ins[0];  // nothing sent
    // One target lies before the bad slot and one after it; both keep their starting values.
    EXPECT_EQ(a.value, 11u);
    EXPECT_EQ(c3.value, 33u);
    EXPECT_TRUE(fake().errors.empty());
  }
  rtdb_stop(s_, t);
}

// The interface's column list of a described statement: interface codes
// longlong, byte, a decimal text (25), integer.
void describe_four(KvDbRequest* block) {
  if (block->opCode != KVDB_REQ_DESCRIBE_OUTPUT) return;
  // The list and its entries are allocated from the request block's own storage and pool, not from
  // memory of the test.
  block->columns = shlist_new(block->storage, block->pool);
  for (std::int32_t code : {23, 11, 25, 6}) {
    auto* c = static_cast<KvDbColumnDesc*>(kvstg_alc(block->storage, sizeof(KvDbColumnDesc), block->pool));
    // Cleared because just the type is filled in; the remaining fields then read as zero.
    std::memset(c, 0, sizeof *c);
    c->type = code;
    shlist_insert(block->columns, c);
  }
}

TEST_F(OpcodeTest, DescribeSizesEveryArrayAndReportsTheTypesAFetchStores) {
  FakeTrans* t = connected();
  // The text has two question marks, but the one inside quotes is part of a literal, so a single
  // input is expected.
  FakeTrans* sa = staging(t, u"select a, b, c, d from t where x = ? and y = '?'");
  FakeTrans* da = description_area();
  kvscr_script.answers[177] = 1;
  kvscr_script.hook = describe_four;
  rtdb_describe(s_, sa, da);
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(da->longs[1], 1);
  EXPECT_EQ(items(da, 2).size(), 1u);
  // Every input array from 2 to 16 is sized to the one marker, just as the output arrays from 18
  // to 32 are sized to the four columns further down.
  for (std::uint16_t f = 3; f <= 16; ++f) EXPECT_EQ(items(da, f).size(), 1u) << f;
  EXPECT_EQ(da->longs[17], 4);
  // The interface codes 23, 11, 25 and 6 come out as 13, 14, 5 and 1, in column order.
  EXPECT_EQ(items(da, 18), (std::vector<std::uint16_t>{13, 14, 5, 1}));
  for (std::uint16_t f = 19; f <= 32; ++f) EXPECT_EQ(items(da, f).size(), 4u) << f;
  // An interface that does not describe outputs.
  kvscr_script.answers[177] = 0;
  rtdb_describe(s_, sa, da);
  // The area still held four outputs from the first call, so this also shows that describing again
  // clears old results.
  EXPECT_EQ(da->longs[17], 0);
  EXPECT_TRUE(items(da, 18).empty());
  // Null and unprepared areas.
  rtdb_describe(s_, sa, nullptr);
  // The null description raises the first error and the unprepared area the second; the order of
  // the calls is what the list below checks.
  rtdb_describe(s_, trans(), da);
  EXPECT_EQ(fake().errors, (std::vector<std::int32_t>{RTDB_MSG_NULL_OBJECT, RTDB_MSG_NOT_PREPARED}));
  kvscr_script.hook = nullptr;
  rtdb_stop(s_, t);
}

// Starts at -1 so that a hook that never ran is not mistaken for one that saw 0 or 1.
std::intptr_t g_procedureFlag = -1;
int g_procedureFetches = 0;

TEST_F(OpcodeTest, AProcedureDescribesItsNextResultAtTheEndOfAFetch) {
  // The hook counts fetches in a global, which is reset here so that the second fetch of this run
  // is the one that ends the result set.
  g_procedureFetches = 0;
  FakeTrans* t = connected();
  const std::uint32_t proc = add({.text = u"exec p :a", .name = u"p", .identity = 3});
  const std::uint32_t fetch = add({.into = {0, 0}});
  // Reads the 16-bit column field straight from the pool record, at offset 44, which is where
  // set_columns writes it.
  auto columns = [&] { return *reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(record(proc)) + 44); };
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 2;
  kvscr_script.hook = [](KvDbRequest* block) {
    if (block->opCode == KVDB_REQ_RUNTIME_EXECUTE) g_procedureFlag = block->input2;
    // The second fetch ends the result set.
    if (block->opCode == KVDB_REQ_RUNTIME_FETCH && g_procedureFetches++ == 1) {
      block->status = KVDB_END_OF_ROWS;
      block->sqlCode = KVDB_SQL_NOT_FOUND;
      kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 1;  // the next result set has one column
    }
  };
  const OT_DATA_NODE in{5, 0x1D00, OT_LONG};
  rtdb_execute(s_, 1, &in, t, record(proc));
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(g_procedureFlag, 1);
  EXPECT_EQ(columns(), 2);
  // The procedure is still open, so executing it again is refused; the fetches below still work on
  // the first execution.
  rtdb_execute(s_, 1, &in, t, record(proc));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Procedure has already been executed");
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, b{0, 0x1D01, OT_LONG};
  OT_DATA_NODE into[2];
  // Packets are built anew for each fetch. The fetch record's flags are 0, so rtdb_fetch does not
  // free them and the test does so itself after each call.
  auto targets = [&] {
    into[0] = {ot_word(ot_build_simple_refpak(s_, &a, OB_NO_GROUP)), static_cast<std::uint16_t>(OT_STYLE_REFPKT | 0x0C00), OT_LONG};
    into[1] = {ot_word(ot_build_simple_refpak(s_, &b, OB_NO_GROUP)), static_cast<std::uint16_t>(OT_STYLE_REFPKT | 0x0C00), OT_LONG};
  };
  targets();
  rtdb_fetch(s_, fetch, 2, into, t, record(proc));
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(columns(), 2);
  for (OT_DATA_NODE& n : into) ot_free_refpak(s_, reinterpret_cast<OB_REFPKT*>(n.value));
  targets();
  rtdb_fetch(s_, fetch, 2, into, t, record(proc));
  EXPECT_EQ(t->sqlcode(), 100);
  // The end of the first result set and the description of the next happen within one fetch:
  // sqlcode is 100 and the stored count drops from 2 to 1.
  EXPECT_EQ(columns(), 1);
  for (OT_DATA_NODE& n : into) ot_free_refpak(s_, reinterpret_cast<OB_REFPKT*>(n.value));
  rtdb_close(s_, t, record(proc));
  EXPECT_EQ(t->sqlcode(), 0);
  // A procedure without a result set ends at once with sqlcode 100.
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 0;
  fake().events.clear();
  rtdb_execute(s_, 1, &in, t, record(proc));
  // With no result columns nothing stays open: the entry's cursor list is empty, and 100 is
  // reported as an outcome without error text or a database error event.
  EXPECT_EQ(t->sqlcode(), 100);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"");
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr);
  for (const Event& ev : fake().events) EXPECT_NE(ev.kind, RTDB_EVENT_DBERROR);
  kvscr_script.hook = nullptr;
  rtdb_stop(s_, t);
}

}  // namespace
}  // namespace rtdbtest
