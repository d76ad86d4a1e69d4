// Items, current row and column, rows and buffers, find, filter and sort,
// and the built-ins reached through the dispatch table.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"

namespace {

using namespace rptest;
using fntest::narrow;

class Items : public RpTest {
 protected:
  void SetUp() override {
    RpTest::SetUp();
    // Columns: 1 a string, 2 a number, 3 a datetime, 4 a decimal, 5 a time, 6 a date.
    engine_.columnTypes = {{1, 1}, {2, 2}, {3, 3}, {4, 10}, {5, 5}, {6, 4}};
    engine_.columns = {{u"name", 1}, {u"salary", 2}};
    engine_.texts[{1, 1}] = u"Ann";
  }
};

TEST_F(Items, GettersCheckTheColumnType) {
  Receiver& ds = datastore();
  struct Case {
    const char* what;
    fntest::Handler h;
    OT_DATA_NODE column;
    std::int32_t error;  // 0: none
    const char* text;    // for string results
  };
  const Case cases[] = {
      {"getitemstring of a string column", &fnGetItemString, lng(1), 0, "Ann"},
      {"getitemstring by name", &fnGetItemString, str(u"name"), 0, "Ann"},
      {"getitemstring of a number column", &fnGetItemString, lng(2), 0, ""},
      {"getitemstring past the last column", &fnGetItemString, lng(9), 0, ""},
      {"the formatted getter of a number column", &fnGetItemFormattedString, lng(2), 20512, ""},
      {"the formatted getter past the last column", &fnGetItemFormattedString, lng(9), 20512, ""},
      {"getitemdate of a datetime column", &fnGetItemDate, lng(3), 20512, nullptr},
      {"getitemdatetime past the last column", &fnGetItemDateTime, lng(9), 20512, nullptr},
      {"getitemnumber of a string column", &fnGetItemNumber, lng(1), 20512, nullptr},
      {"getitemdecimal of a number column", &fnGetItemDecimal, lng(2), 0, nullptr},
      {"getitemnumber of a decimal column", &fnGetItemNumber, lng(4), 0, nullptr},
      {"getitemtime of a time column", &fnGetItemTime, lng(5), 0, nullptr},
  };
  for (const Case& c : cases) {
    rt_.errors.clear();
    EXPECT_EQ(call_on(ds, c.h, {lng(1), c.column}), 1) << c.what;
    EXPECT_EQ(errors().empty() ? 0 : errors()[0], c.error) << c.what;
    if (c.text) EXPECT_EQ(narrow(text()), c.text) << c.what;
  }
}

TEST_F(Items, NullItemsAndBadRows) {
  Receiver& ds = datastore();
  engine_.answers["GetItemNumber"] = -6;
  call_on(ds, &fnGetItemNumber, {lng(1), lng(2)});
  EXPECT_TRUE(is_null());
  engine_.answers["GetItemNumber"] = -1;
  call_on(ds, &fnGetItemNumber, {lng(99), lng(2)});
  EXPECT_EQ(double_value(), -1.0);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20506);
  engine_.answers["GetItemDateTime"] = -6;
  call_on(ds, &fnGetItemDateTime, {lng(1), lng(3)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_DATETIME);
  call_on(ds, &fnGetItemString, {null(OT_LONG), lng(1)});
  EXPECT_TRUE(is_null());
}

TEST_F(Items, TheBufferAndOriginalFlagReachTheEngine) {
  Receiver& ds = datastore();
  engine_.texts[{2, 1}] = u"old";
  call_on(ds, &fnGetItemString, {lng(2), lng(1), i16(1), boolean(true)});
  EXPECT_EQ(narrow(text()), "old");
  const EngineCall& c = *engine_.last("GetItemString");
  EXPECT_EQ(c.args[3], "1") << "the delete buffer";
  EXPECT_EQ(c.args[4], "1") << "the original value";
}

TEST_F(Items, WithoutAnEngine) {
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnGetItemNumber, {lng(1), lng(2)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(double_value(), -1.0);
  call_on(gone, &fnGetItemDate, {lng(1), lng(6)});
  EXPECT_TRUE(is_null());
  call_on(gone, &fnGetItemString, {lng(1), lng(1)});
  EXPECT_EQ(narrow(text()), "");
  call_on(gone, &fnrpSetItem, {lng(1), lng(1), str(u"x")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Items, SetItemConvertsToTheColumnsKind) {
  Receiver& ds = datastore();
  const SHTime t{0, 126, 5, 4, 13, 14, 15};
  struct Case {
    const char* what;
    OT_DATA_NODE column;
    OT_DATA_NODE value;
    std::int32_t result;
    const char* kind;  // null: no engine call
  };
  const Case cases[] = {
      {"a string into a string column", lng(1), str(u"Bo"), 1, "1"},
      {"a string into a number column", lng(2), str(u"12"), -1, nullptr},
      {"an integer into a number column", str(u"salary"), i16(7), 1, "2"},
      {"an integer into a decimal column", lng(4), i16(7), 1, "10"},
      {"a datetime into a time column", lng(5), time_value(OT_DATETIME, t), 1, "3"},
      {"a date into a datetime column", lng(3), time_value(OT_DATE, t), 1, "3"},
      {"a number into a date column", lng(6), lng(1), -1, nullptr},
      {"past the last column", lng(9), str(u"x"), -1, nullptr},
  };
  for (const Case& c : cases) {
    engine_.calls.clear();
    call_on(ds, &fnrpSetItem, {lng(1), c.column, c.value});
    EXPECT_EQ(int_value(), c.result) << c.what;
    const EngineCall* call = engine_.last("SetItem");
    EXPECT_EQ(call != nullptr, c.kind != nullptr) << c.what;
    if (call && c.kind) {
      EXPECT_EQ(call->args[0], c.kind) << c.what;
      EXPECT_EQ(call->args[3], "0") << c.what << ": the primary buffer";
    }
  }
  EXPECT_EQ(engine_.lastTime.hour, 13) << "the whole record";
  EXPECT_EQ(engine_.lastTime.year, 126);
  engine_.calls.clear();
  call_on(ds, &fnrpSetItem, {lng(1), lng(6), null(OT_DATE)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("SetItem")->args[4], "null") << "a null date sets the item to null";
  call_on(ds, &fnrpSetItem, {lng(1), lng(1), OT_DATA_NODE{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), OT_STRING}});
  EXPECT_EQ(int_value(), -1) << "an array";
  call_on(ds, &fnrpSetItem, {null(OT_LONG), lng(1), str(u"x")});
  EXPECT_TRUE(is_null());
}

TEST_F(Items, GetTextIsNeverNull) {
  Receiver& rp = rowpane();
  call_on(rp, &fnGetText);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "");
  engine_.editText = u"typed";
  call_on(rp, &fnGetText);
  EXPECT_EQ(narrow(text()), "typed");
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnGetText);
  EXPECT_FALSE(is_null());
}

class Rows : public Items {};

TEST_F(Rows, RowsCopyIntoADataStore) {
  Receiver& rp = rowpane(reinterpret_cast<kvvm::rp::Engine>(0x21));
  Receiver& ds = datastore(reinterpret_cast<kvvm::rp::Engine>(0x22));
  call_on(rp, &fnrpRowsCopy, {lng(1), lng(3), i16(0), object_value(&ds), lng(1), i16(0)});
  EXPECT_EQ(int_value(), 1);
  ASSERT_EQ(engine_.count("RowsMove"), 1u);
  const EngineCall& c = *engine_.last("RowsMove");
  EXPECT_EQ(c.args[0], "33");
  EXPECT_EQ(c.args[4], "34");
  EXPECT_EQ(c.args[7], "2") << "copy";
  call_on(rp, &fnrpRowsMove, {lng(1), lng(3), i16(0), object_value(&rp), lng(1), i16(2)});
  EXPECT_EQ(engine_.last("RowsMove")->args[7], "1") << "move";
  EXPECT_EQ(engine_.last("RowsMove")->args[4], "33") << "the receiver itself as the target";

  engine_.calls.clear();
  // A variable that holds no object.
  call_on(rp, &fnrpRowsCopy, {lng(1), lng(3), i16(0), OT_DATA_NODE{0, 0x0C00, 0x4000}, lng(1), i16(0)});
  EXPECT_EQ(int_value(), -1);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20502);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Rows, ResetAndTheCurrentPlace) {
  Receiver& ds = datastore();
  engine_.answers["Reset"] = 0;
  call_on(ds, &fnReset);
  EXPECT_EQ(int_value(), -1) << "a code of 0 is no success";
  Receiver& stale = child(reinterpret_cast<kvvm::rp::Engine>(0x5), nullptr);
  engine_.validEngine = reinterpret_cast<kvvm::rp::Engine>(0x6);
  call_on(stale, &fnSetColumn, {lng(2)});
  EXPECT_EQ(int_value(), 1) << "SetColumn without an engine";
  call_on(stale, &fnSetRow, {lng(2)});
  EXPECT_EQ(int_value(), -1) << "SetRow without an engine";
  call_on(stale, &fnGetRow);
  EXPECT_EQ(long_value(), 0);
  engine_.validEngine = nullptr;
  engine_.answers["GetRow"] = 17;
  call_on(ds, &fnGetRow);
  EXPECT_EQ(long_value(), 17);
}

TEST_F(Rows, GetFormatAsksOnlyForAFormatThatExists) {
  Receiver& ds = datastore();
  call_on(ds, &fnGetFormat, {lng(2)});
  EXPECT_EQ(narrow(text()), "");
  EXPECT_EQ(engine_.count("GetFormat"), 0u);
  engine_.formats[2] = u"#,##0.00";
  call_on(ds, &fnGetFormat, {lng(2)});
  EXPECT_EQ(narrow(text()), "#,##0.00");
  EXPECT_EQ(engine_.last("GetFormat")->args[1], "9") << "room for the text and its terminator";
}

TEST_F(Rows, FindSearchesTheBufferGiven) {
  Receiver& ds = datastore();
  engine_.answers["Find"] = 4;
  call_on(ds, &fnrpFind, {str(u"id > 3"), lng(1), lng(100)});
  EXPECT_EQ(long_value(), 4);
  EXPECT_EQ(engine_.last("Find")->args[3], "0");
  call_on(ds, &fnrpFind, {str(u"id > 3"), lng(1), lng(100), i16(2)});
  EXPECT_EQ(engine_.last("Find")->args[3], "2") << "the filter buffer";
  engine_.calls.clear();
  call_on(ds, &fnrpFind, {str(u"id > 3"), lng(1), null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Rows, FindRequiredWritesItsVariablesBack) {
  Receiver& ds = datastore();
  OT_DATA_NODE row = lng(5), column = i16(3), name = str(u"before");
  call_on(ds, &fnrpFindRequired, {i16(0), row, column, name, boolean(false)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("FindRequired")->args[1], "5") << "starts at the row given";
  EXPECT_EQ(engine_.last("FindRequired")->args[3], "1024") << "told the room of the name";
  EXPECT_EQ(static_cast<std::int32_t>(args_[1].value), 0);
  EXPECT_EQ(static_cast<std::int16_t>(args_[2].value), 0);
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[3])), "");

  engine_.answers["FindRequired.found"] = 1;
  engine_.answers["FindRequired.row"] = 8;
  engine_.answers["FindRequired.column"] = 2;
  engine_.foundName = std::u16string(2000, u'n');  // longer than any room: cut, never overrun
  call_on(ds, &fnrpFindRequired, {i16(0), row, column, str(u"again"), boolean(true)});
  EXPECT_EQ(static_cast<std::int32_t>(args_[1].value), 8);
  EXPECT_EQ(static_cast<std::int16_t>(args_[2].value), 2);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[3])).size(), 1023u);
}

TEST_F(Rows, WithoutAnEngineTheseAnswerOne) {
  Receiver& gone = datastore(nullptr);
  for (auto [what, h, arg] :
       {std::tuple{"Update", &fnUpdate, std::vector<OT_DATA_NODE>{}},
        {"SetSQLSelect", &fnSetSQLSelect, std::vector<OT_DATA_NODE>{str(u"select 1")}},
        {"Filter", &fnFilter, std::vector<OT_DATA_NODE>{}}, {"Sort", &fnSort, std::vector<OT_DATA_NODE>{}},
        {"SetSort", &fnSetSort, std::vector<OT_DATA_NODE>{str(u"id A")}}}) {
    call_on(gone, h, arg);
    EXPECT_EQ(int_value(), 1) << what;
  }
  call_on(gone, &fnSetFilter, {str(u"id > 1")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
}

TEST_F(Rows, FilterAndSortCriteria) {
  Receiver& ds = datastore();
  call_on(ds, &fnSetFilter, {null(OT_STRING)});
  EXPECT_EQ(engine_.last("SetFilter")->args[0], "-") << "a null text asks the engine for the criteria";
  EXPECT_FALSE(is_null());
  engine_.answers["Sort"] = -1;
  call_on(ds, &fnSort);
  EXPECT_EQ(int_value(), -1);
  call_on(ds, &fnFilter);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.count("Filter"), 1u);
}

TEST_F(Rows, TheDispatchTableBindsEachClassToTheSameHandlers) {
  for (std::uint16_t classWord : {std::uint16_t{0x408A}, std::uint16_t{0x408B}, std::uint16_t{0x409B}}) {
    EXPECT_EQ(dispatch(classWord, 600), &fnRetrieve) << classWord;
    EXPECT_EQ(dispatch(classWord, 601), &fnRetrieve) << classWord;
  }
  EXPECT_EQ(dispatch(0x408B, 605), nullptr) << "no GetUpdateStatus on a data store";
  EXPECT_EQ(dispatch(0x408A, 605), &fnrpGetUpdateStatus);
  // A call through the table: Retrieve of a data store by its method id.
  Receiver& ds = datastore();
  engine_.answers["Retrieve"] = 3;
  ASSERT_NE(dispatch(0x408B, 601), nullptr);
  call_on(ds, dispatch(0x408B, 601), {str(u"x")});
  EXPECT_EQ(long_value(), 3);
}

}  // namespace

namespace {

using namespace rptest;

class MoreRows : public RpTest {};

TEST_F(MoreRows, CountsInsertDeleteDiscardAndGroups) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  engine_.answers = {{"ModifiedCount", 3}, {"DeletedCount", 2}, {"FilteredCount", 5}, {"InsertRow", -4},
                     {"DeleteRow", 7}, {"RowsDiscard", 0}, {"FindGroupChange", 9}, {"GroupCalc", -1}};
  struct Case {
    const char* what;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t result, withoutEngine;
    bool isLong;
  };
  const std::vector<Case> cases = {
      {"ModifiedCount", &fnModifiedCount, {}, 3, 0, true},
      {"DeletedCount", &fnDeletedCount, {}, 2, 0, true},
      {"FilteredCount", &fnFilteredCount, {}, 5, 0, true},
      {"InsertRow: the engine's code unchanged", &fnInsertRow, {lng(0)}, -4, -1, true},
      {"DeleteRow: the code when 0 or more", &fnDeleteRow, {lng(2)}, 7, -1, false},
      {"RowsDiscard", &fnrpRowsDiscard, {lng(1), lng(2), i16(1)}, 1, -1, false},
      {"FindGroupChange", &fnrpFindGroupChange, {lng(1), i16(1)}, 9, -1, true},
      {"GroupCalc", &fnrpGroupCalc, {}, -1, -1, false},
  };
  for (const Case& c : cases) {
    call_on(ds, c.h, c.args);
    EXPECT_EQ(c.isLong ? long_value() : int_value(), c.result) << c.what;
    call_on(gone, c.h, c.args);
    EXPECT_EQ(c.isLong ? long_value() : int_value(), c.withoutEngine) << c.what << " without an engine";
  }
  engine_.calls.clear();
  call_on(ds, &fnrpFindGroupChange, {lng(1), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  call_on(ds, &fnInsertRow, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

}  // namespace
