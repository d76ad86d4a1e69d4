// Retrieve's argument block, Update's flags and the update status.
#include <gtest/gtest.h>

#include "base/decimal/shdec.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/rowpane/rpretrieve.h"
#include "vm/builtins/testing/rp_testing.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/obarray.h"


namespace {

using namespace rptest;
using fntest::narrow;

// Builds array arguments and owns them: each array made by the helper is kept in a list and freed
// at the end of the test.
class Retrieve : public RpTest {
 protected:
  void TearDown() override {
    // The arrays are freed through the session, so this comes before the base class's own
    // TearDown.
    for (OB_NARRAY* a : arrays_) ob_narray_free(s_, a);
    RpTest::TearDown();
  }
  // An array argument of the element type with the records given.
  OT_DATA_NODE array(std::uint16_t elemType, std::vector<OT_DATA_NODE> items) {
    OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, elemType, sizeof(OT_DATA_NODE), 0, 0, 1,
                                            nullptr);
    std::uint32_t i = 0;
    // Items are addressed from 0 here, while the packer reads the same elements through an index
    // that starts at 1.
    for (const OT_DATA_NODE& v : items) *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i++, 1)) = v;
    arrays_.push_back(a);
    // The record carries the array's pointer as its value, the array mark in its style and the
    // element type as its type.
    return OT_DATA_NODE{ot_word(a), static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), elemType};
  }
  std::vector<OB_NARRAY*> arrays_;
};

TEST_F(Retrieve, WithoutArgumentsNoBlockIsPassedAndTheRowCountComesBack) {
  Receiver& ds = datastore();
  engine_.answers["Retrieve"] = 12;
  EXPECT_EQ(call_on(ds, &fnRetrieve), 1);
  EXPECT_EQ(type(), OT_LONG);
  EXPECT_EQ(long_value(), 12);
  // A call without arguments hands the engine a null block, not an empty one.
  EXPECT_FALSE(engine_.lastArgsGiven);
  EXPECT_EQ(engine_.last("Retrieve")->args[1], "0") << "no retrieve-row script in this class";
  engine_.answers["Retrieve"] = -2;  // a nested Retrieve
  call_on(ds, &fnRetrieve);
  // The engine's -2 reaches the script as -1.
  EXPECT_EQ(long_value(), -1);
}

TEST_F(Retrieve, ScalarsArePackedByType) {
  Receiver& ds = datastore();
  const SHTime t{0, 126, 11, 29, 10, 30, 0};
  // One argument of each kind, so that the position of an argument is also the index of its entry
  // in the table below.
  call_on(ds, &fnRetrieve,
          {lng(7), boolean(true), boolean(false), ll(123), OT_DATA_NODE{u'x', 0x0500, OT_CHARACTER}, str(u"Smith"),
           time_value(OT_DATE, t), time_value(OT_TIME, t), time_value(OT_DATETIME, t), null(OT_STRING), dec(u"2.5"),
           blob("ab")});
  const auto& a = engine_.lastArgs;
  ASSERT_EQ(a.size(), 12u);
  struct Expect {
    std::uint8_t type;
    bool hasValue;
  };
  // The longlong at index 3 is expected as type 10, like the decimal. The null string keeps type 1
  // but has no value, and the blob has neither type nor value yet still takes an entry.
  const Expect want[] = {{2, true}, {2, true}, {2, true}, {10, true}, {1, true}, {1, true},
                         {4, true}, {5, true}, {3, true}, {1, false}, {10, true}, {0, false}};
  for (std::size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(a[i].type, want[i].type) << "entry " << i;
    EXPECT_EQ(a[i].count, RP_SINGLE_VALUE) << "entry " << i;
    EXPECT_EQ(a[i].hasValue, want[i].hasValue) << "entry " << i;
  }
  EXPECT_EQ(a[0].number, 7.0);
  EXPECT_EQ(a[1].number, 1.0);
  EXPECT_EQ(a[2].number, 0.0);
  double d = 0;
  // Converted back to a double, because the entry holds the longlong in decimal form.
  shDecToDouble(&d, &a[3].dec);
  EXPECT_EQ(d, 123.0) << "longlong as a decimal";
  EXPECT_EQ(narrow(a[4].text), "x") << "a character as a one-character string";
  EXPECT_EQ(narrow(a[5].text), "Smith");
  EXPECT_EQ(a[6].time.year, 126);
  EXPECT_EQ(a[8].time.hour, 10);
}

TEST_F(Retrieve, Arrays) {
  Receiver& ds = datastore();
  // Three kinds of list: one with a null in the middle, an empty one, and an any array whose
  // elements agree.
  call_on(ds, &fnRetrieve,
          {array(OT_LONG, {lng(1), null(OT_LONG), lng(3)}), array(OT_STRING, {}),
           array(OT_ANY, {str(u"a"), str(u"b")})});
  ASSERT_EQ(engine_.count("Retrieve"), 1u);
  const auto& a = engine_.lastArgs;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].type, 2);
  EXPECT_EQ(a[0].count, 3);
  // The null element keeps its place: three positions, with the second one empty.
  EXPECT_EQ(a[0].elements, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(a[0].number, 1.0);
  EXPECT_EQ(a[1].type, 1);
  EXPECT_EQ(a[1].count, 0) << "an empty unbounded array";
  EXPECT_FALSE(a[1].hasValue) << "no pointer array";
  EXPECT_EQ(a[2].type, 1) << "an any array takes its first element's type";
  EXPECT_EQ(narrow(a[2].text), "a");
}

TEST_F(Retrieve, AnyArrayOfMixedTypesFailsWithoutAnEngineCall) {
  Receiver& ds = datastore();
  // The second argument mixes a text with a number, so the packing stops there; the entry packed
  // before it doesn't lead to a partial engine call.
  call_on(ds, &fnRetrieve, {str(u"first"), array(OT_ANY, {str(u"a"), lng(2)}), lng(9)});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(engine_.count("Retrieve"), 0u);
}

TEST_F(Retrieve, AnArrayTooLongForItsCountFailsWithoutAnEngineCall) {
  Receiver& ds = datastore();
  // One element over the limit is refused, and exactly the limit, tested further down, goes
  // through with its full count.
  std::vector<OT_DATA_NODE> items(RP_MAX_ELEMENTS + 1, lng(1));
  call_on(ds, &fnRetrieve, {array(OT_LONG, items)});
  EXPECT_EQ(long_value(), -1);
  EXPECT_EQ(engine_.count("Retrieve"), 0u);
  items.resize(RP_MAX_ELEMENTS);
  call_on(ds, &fnRetrieve, {array(OT_LONG, items)});
  ASSERT_EQ(engine_.count("Retrieve"), 1u);
  EXPECT_EQ(engine_.lastArgs[0].count, RP_MAX_ELEMENTS);
}

TEST_F(Retrieve, ARowpaneFirstArgumentIsTheReceiver) {
  // The handles are made-up pointers used as labels: the engine's record of the call then shows
  // whether handle 1 or handle 2 was retrieved.
  Receiver& self = datastore(reinterpret_cast<kvvm::rp::Engine>(0x1));
  Receiver& other = rowpane(reinterpret_cast<kvvm::rp::Engine>(0x2));
  call_on(self, &fnRetrieve, {object_value(&other)});
  ASSERT_EQ(engine_.count("Retrieve"), 1u);
  EXPECT_EQ(engine_.last("Retrieve")->args[0], "2") << "the control given was retrieved";
  EXPECT_FALSE(engine_.lastArgsGiven) << "and it is not a retrieval argument";
  call_on(self, &fnRetrieve, {object_value(&other), lng(4)});
  // With the control taken off, the number is the one retrieval argument left.
  EXPECT_EQ(engine_.last("Retrieve")->args[2], "1");
}

TEST_F(Retrieve, UpdatePassesTheNegatedFlags) {
  Receiver& ds = datastore();
  struct Case {
    std::vector<OT_DATA_NODE> args;
    const char* skip;
    const char* keep;
  };
  // Each row gives the script's arguments and the flags expected at the engine: omitted and true
  // both give 0, false gives 1, and the two flags are independent of each other.
  const Case cases[] = {{{}, "0", "0"},
                        {{boolean(true), boolean(true)}, "0", "0"},
                        {{boolean(false), boolean(false)}, "1", "1"},
                        {{boolean(false)}, "1", "0"}};
  for (const Case& c : cases) {
    call_on(ds, &fnUpdate, c.args);
    EXPECT_EQ(int_value(), 1);
    EXPECT_EQ(engine_.last("Update")->args[0], c.skip);
    EXPECT_EQ(engine_.last("Update")->args[1], c.keep);
  }
  engine_.answers["Update"] = -3;
  call_on(ds, &fnUpdate);
  EXPECT_EQ(int_value(), -1);
  engine_.calls.clear();
  // Null in the first flag is enough to make the result null and to keep the engine from being
  // called.
  call_on(ds, &fnUpdate, {null(OT_BOOLEAN)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnUpdate);
  EXPECT_EQ(int_value(), 1) << "a store whose instance is gone";
}

TEST_F(Retrieve, GetUpdateStatusLeavesTheReferencesAloneWhenNoUpdateRuns) {
  Receiver& ds = datastore();
  // The starting values 55 and 9 differ from what the engine later reports, so an unwanted write
  // to the references would show.
  OT_DATA_NODE row = lng(55), buffer = i16(9);
  call_on(ds, &fnrpGetUpdateStatus, {row, buffer});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), 55);
  EXPECT_EQ(static_cast<std::int16_t>(args_[1].value), 9);
  engine_.answers["GetUpdateStatus.row"] = 4;
  engine_.answers["GetUpdateStatus.buffer"] = 1;
  call_on(ds, &fnrpGetUpdateStatus, {row, buffer});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(static_cast<std::int32_t>(args_[0].value), 4);
  EXPECT_EQ(static_cast<std::int16_t>(args_[1].value), 1);
  // A null held by the row reference makes the result null, even though the buffer reference is
  // good.
  call_on(ds, &fnrpGetUpdateStatus, {null(OT_LONG), buffer});
  EXPECT_TRUE(is_null());
}

TEST_F(Retrieve, ReselectRow) {
  Receiver& ds = datastore();
  // A negative code other than -1 shows that the result is folded and not passed through.
  engine_.answers["ReselectRow"] = -4;
  call_on(ds, &fnReselectRow, {lng(3)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(engine_.last("ReselectRow")->args[0], "3");
  call_on(ds, &fnReselectRow, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

}  // namespace

namespace {

using namespace rptest;

// Number of blocks the session's storage holds at this moment; comparing two readings reveals a
// block that was left behind.
std::uint32_t in_use(ob_this* s) {
  kvstg_stats st{};
  kvstg_stat(s->storage, &st);
  return st.held;
}

// Adds nothing to the fixture; it gives the storage test a suite name of its own.
class RetrieveBlocks : public Retrieve {};

TEST_F(RetrieveBlocks, EveryBlockIsFreedOnEveryPath) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  const SHTime t{0, 126, 0, 1, 0, 0, 0};
  // Mixes values stored inside the block with texts and lists that own separate blocks, so each
  // branch of the release code has something to do.
  std::vector<OT_DATA_NODE> args = {str(u"a"), dec(u"1.5"), ll(4), time_value(OT_DATETIME, t),
                                    array(OT_STRING, {str(u"x"), null(OT_STRING), str(u"z")}),
                                    array(OT_ANY, {lng(1), lng(2)})};
  // Fails at the second of three arguments, after one entry has been packed and before the last
  // one is reached.
  std::vector<OT_DATA_NODE> mixed = {lng(1), array(OT_ANY, {lng(1), str(u"b")}), str(u"after")};
  for (int round = 0; round < 2; ++round) {
    // The first round settles the fixture's own blocks (result slots, texts).
    const std::uint32_t before = in_use(s_);
    // The three calls take different ways out: a normal engine call, a store without an engine,
    // and a packing error.
    call_on(ds, &fnRetrieve, args);
    call_on(gone, &fnRetrieve, args);
    call_on(ds, &fnRetrieve, mixed);
    if (round == 1) {
      EXPECT_EQ(in_use(s_), before);
    }
  }
  // One engine call in each of the two rounds; the store without an engine and the mixed array
  // don't get that far.
  EXPECT_EQ(engine_.count("Retrieve"), 2u);
}

}  // namespace
