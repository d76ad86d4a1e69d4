// Items, current row and column, rows and buffers, find, filter and sort,
// and the built-ins reached through the dispatch table.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_fields.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obobject.h"

namespace {

using namespace rptest;
using fntest::narrow;

// Fixture that gives the fake engine a small table before each test: six typed columns, two of
// them named, and one text. Rows derives from it, so a change to a column here also shifts the
// expected kinds and errors in the tests of that class.
class Items : public RpTest {
 protected:
  void SetUp() override {
    // gtest calls just the most derived SetUp, so the base's set-up would be skipped without this
    // call.
    RpTest::SetUp();
    // Columns: 1 a string, 2 a number, 3 a datetime, 4 a decimal, 5 a time, 6 a date.
    engine_.columnTypes = {{1, 1}, {2, 2}, {3, 3}, {4, 10}, {5, 5}, {6, 4}};
    // The names map to column numbers, so str(u"salary") and lng(2) reach the same column in the
    // tests below.
    engine_.columns = {{u"name", 1}, {u"salary", 2}};
    // The key is row, then column.
    engine_.texts[{1, 1}] = u"Ann";
  }
};

// The getters differ in how they treat an unsuitable column. GetItemString answers an empty text
// and raises nothing, while the formatted, date and number getters raise 20512, with the same code
// for a wrong type and for a column past the last.
TEST_F(Items, GettersCheckTheColumnType) {
  Receiver& ds = datastore();
  struct Case {
    const char* what;
    fntest::Handler h;
    OT_DATA_NODE column;
    std::int32_t error;  // 0: none
    const char* text;    // for string results
  };
  // The numeric getters accept each other's columns: GetItemDecimal reads number column 2 and
  // GetItemNumber reads decimal column 4, both without an error. A datetime column is still
  // refused by GetItemDate.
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
    // Without this, errors()[0] would still show the error of an earlier case.
    rt_.errors.clear();
    // The handler's own return is 1 even in the cases that raise an error; the failure shows in
    // the error list, not here.
    EXPECT_EQ(call_on(ds, c.h, {lng(1), c.column}), 1) << c.what;
    EXPECT_EQ(errors().empty() ? 0 : errors()[0], c.error) << c.what;
    if (c.text) {
      EXPECT_EQ(narrow(text()), c.text) << c.what;
    }
  }
}

// Two negative engine codes mean different things to the getters: -6 turns into a null result,
// while -1 for a bad row leaves the value -1 and raises 20506.
TEST_F(Items, NullItemsAndBadRows) {
  Receiver& ds = datastore();
  engine_.answers["GetItemNumber"] = -6;
  call_on(ds, &fnGetItemNumber, {lng(1), lng(2)});
  EXPECT_TRUE(is_null());
  engine_.answers["GetItemNumber"] = -1;
  call_on(ds, &fnGetItemNumber, {lng(99), lng(2)});
  EXPECT_EQ(double_value(), -1.0);
  // ASSERT rather than EXPECT, because the next line indexes the list and must not run when it is
  // empty.
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20506);
  engine_.answers["GetItemDateTime"] = -6;
  call_on(ds, &fnGetItemDateTime, {lng(1), lng(3)});
  EXPECT_TRUE(is_null());
  // A null result still carries the getter's type, so a caller can tell a null datetime from
  // another null.
  EXPECT_EQ(type(), OT_DATETIME);
  // Here the null comes from the row argument, not from an engine code.
  call_on(ds, &fnGetItemString, {null(OT_LONG), lng(1)});
  EXPECT_TRUE(is_null());
}

// The fake's texts are keyed by row and column alone, so the returned "old" says nothing about the
// buffer or the flag. Those two are checked in the arguments the engine recorded, which are kept
// as strings.
TEST_F(Items, TheBufferAndOriginalFlagReachTheEngine) {
  Receiver& ds = datastore();
  engine_.texts[{2, 1}] = u"old";
  call_on(ds, &fnGetItemString, {lng(2), lng(1), i16(1), boolean(true)});
  EXPECT_EQ(narrow(text()), "old");
  const EngineCall& c = *engine_.last("GetItemString");
  EXPECT_EQ(c.args[3], "1") << "the delete buffer";
  EXPECT_EQ(c.args[4], "1") << "the original value";
}

// The fallback depends on the handler: the number getter gives a plain -1, the date getter null,
// the string getter an empty text and SetItem -1. The final check shows that none of these calls
// reached the engine.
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

// SetItem chooses the engine's value kind from the column's type and the value given, and refuses
// a pair that does not fit before it calls the engine. Each row pairs the expected result with
// that kind.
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
  // Worked through: i16(7) into "salary" finds column 2 of type 2 and is sent as kind 2, and the
  // same value into column 4 of type 10 is sent as kind 10. Date and time values do not follow the
  // column's code: the time column has type 5, yet its value goes out as kind 3, as does the one
  // for the datetime column.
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
    // Cleared for each case, so that a refused value leaves last("SetItem") null instead of
    // finding the call of the case before.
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
  // The last time value sent was the OT_DATE one, since the two cases after it make no engine
  // call. Its hour is still 13, so the time part is not stripped from a date on its way to the
  // engine.
  EXPECT_EQ(engine_.lastTime.hour, 13) << "the whole record";
  EXPECT_EQ(engine_.lastTime.year, 126);
  engine_.calls.clear();
  // A null value and a null row are treated differently: the null value is passed on and the call
  // succeeds with 1, while the null row further down makes the result itself null.
  call_on(ds, &fnrpSetItem, {lng(1), lng(6), null(OT_DATE)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("SetItem")->args[4], "null") << "a null date sets the item to null";
  call_on(ds, &fnrpSetItem, {lng(1), lng(1), OT_DATA_NODE{0, static_cast<std::uint16_t>(0x0C00 | OT_STYLE_ARRAY), OT_STRING}});
  EXPECT_EQ(int_value(), -1) << "an array";
  call_on(ds, &fnrpSetItem, {null(OT_LONG), lng(1), str(u"x")});
  EXPECT_TRUE(is_null());
}

// An empty edit text, and even a missing engine, must give an empty string and not a null one.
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

// Covers handlers that work on raw text, on the edit text and on a column's code table, first one
// by one and then through a table that runs each case with and without an engine.
TEST_F(Items, RawTextsTheEditTextAndCodeTables) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  engine_.texts[{1, 1}] = u"raw";
  call_on(ds, &fnGetItemUnformattedString, {lng(1), lng(1)});
  EXPECT_EQ(narrow(text()), "raw");
  call_on(ds, &fnGetItemUnformattedString, {lng(1), lng(2)});
  EXPECT_EQ(errors().back(), 20512) << "a number column";
  // Emptied so that back() below can't pick up the 20512 raised just before.
  rt_.errors.clear();
  call_on(ds, &fnGetItemUnformattedString, {lng(7), lng(1)});
  EXPECT_EQ(errors().back(), 20506) << "a row the engine refuses";

  // The key is column, then index. "Low\t1" has five characters, the tab counting as one, so with
  // its terminator the room passed to the engine is 6.
  engine_.values[{2, 1}] = u"Low\t1";
  call_on(ds, &fnGetValue, {str(u"salary"), i16(1)});
  EXPECT_EQ(narrow(text()), "Low\t1");
  EXPECT_EQ(engine_.last("GetValue")->args[2], "6") << "room for the entry and its terminator";
  call_on(ds, &fnGetValue, {lng(2), i16(9)});
  EXPECT_EQ(narrow(text()), "") << "an index past the table";
  EXPECT_FALSE(is_null());

  // 99 marks an expected null, which works because no case here has 99 as a real result.
  struct Case {
    const char* what;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    const char* op;       // the engine operation; null: none is called
    std::int32_t result;  // 99: null
    std::int32_t withoutEngine;
  };
  // The null cases show the order of the checks. SetText answers null with or without an engine,
  // so a null text wins there; SetValue and ClearValues answer -1 without an engine even for a
  // null argument, so the missing engine wins. AcceptText counts a missing engine as success.
  const std::vector<Case> cases = {
      {"settext", &fnSetText, {str(u"typed")}, "SetText", 1, -1},
      {"settext of a null text", &fnSetText, {null(OT_STRING)}, nullptr, 99, 99},
      {"accepttext", &fnAcceptText, {}, "AcceptText", 1, 1},
      {"setvalue", &fnSetValue, {lng(2), i16(3), str(u"High\t9")}, "SetValue", 1, -1},
      {"setvalue of a null value", &fnSetValue, {lng(2), i16(3), null(OT_STRING)}, nullptr, 99, -1},
      {"clearvalues", &fnClearValues, {lng(2)}, "ClearValues", 1, -1},
      {"clearvalues of a null column", &fnClearValues, {null(OT_INTEGER)}, nullptr, 99, -1},
  };
  for (const Case& c : cases) {
    engine_.calls.clear();
    call_on(ds, c.h, c.args);
    if (c.result == 99) {
      EXPECT_TRUE(is_null()) << c.what;
    } else {
      EXPECT_EQ(int_value(), c.result) << c.what;
    }
    EXPECT_EQ(engine_.count(c.op ? c.op : "none"), c.op ? 1u : 0u) << c.what;
    call_on(gone, c.h, c.args);
    if (c.withoutEngine == 99) {
      EXPECT_TRUE(is_null()) << c.what;
    } else {
      EXPECT_EQ(int_value(), c.withoutEngine) << c.what << " without an engine";
    }
  }
  // Left by the first case: the null text that followed it did not overwrite the edit text.
  EXPECT_EQ(narrow(engine_.editText), "typed");
  // Called again because the loop clears the recorded calls before each case, so the earlier
  // SetValue is no longer there to inspect.
  call_on(ds, &fnSetValue, {lng(2), i16(3), str(u"High\t9")});
  const EngineCall& set = *engine_.last("SetValue");
  EXPECT_EQ(set.args[1], "High\t9");
  EXPECT_EQ(set.args[2], "3") << "the index";
  // The engine's refusal comes through as it is, unlike the 1 given when there is no engine.
  engine_.answers["AcceptText"] = -1;
  call_on(ds, &fnAcceptText);
  EXPECT_EQ(int_value(), -1) << "a refused edit";
}

// Adds storage for reference packets to the column set-up of Items.
class Rows : public Items {
 protected:
  // Owns the packets that argument nodes point to. A node holds just the packet's address, so the
  // packet must outlive the call, and it must not move: with unique_ptr the addresses stay the
  // same when the vector grows.
  std::vector<std::unique_ptr<OB_REFPKT>> packets_;
};

// Text attributes of a column, the current column's name and the last click. Missing texts come
// back as empty strings that are not null, and a missing click as -1.
TEST_F(Rows, ColumnAttributesAndTheLastClick) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  call_on(ds, &fnGetValidate, {lng(2)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "") << "a column without a rule";
  engine_.rules[2] = u"salary > 0";
  call_on(ds, &fnGetValidate, {str(u"salary")});
  EXPECT_EQ(narrow(text()), "salary > 0");
  call_on(ds, &fnSetValidate, {lng(2), str(u"salary < 9")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(narrow(engine_.rules[2]), "salary < 9");

  // Empty and null differ here: an empty format goes to the engine and returns 1, while a null one
  // gives a null result and makes no engine call.
  call_on(ds, &fnSetFormat, {lng(2), str(u"")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("SetFormat")->args[1], "") << "an empty format is handed on";
  engine_.calls.clear();
  call_on(ds, &fnSetFormat, {lng(2), null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
  call_on(gone, &fnSetFormat, {lng(2), str(u"0")});
  EXPECT_EQ(int_value(), -1);

  call_on(ds, &fnGetColumnName);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(narrow(text()), "") << "no current column";
  engine_.columnName = u"salary";
  call_on(ds, &fnGetColumnName);
  EXPECT_EQ(narrow(text()), "salary");
  // Compares addresses, not contents. The result must stay valid after the engine changes or drops
  // its own text.
  EXPECT_NE(ot_ptr<const char16_t>(&result_.node), engine_.columnName.c_str()) << "a copy, not the engine's text";

  call_on(ds, &fnGetClickedRow);
  EXPECT_EQ(long_value(), -1) << "before any click";
  // The -7 is folded into -1, so a script sees one failure value whatever negative code the engine
  // gave.
  engine_.answers["GetClickedRow"] = -7;
  engine_.answers["GetClickedColumn"] = 3;
  call_on(ds, &fnGetClickedRow);
  EXPECT_EQ(long_value(), -1);
  call_on(ds, &fnGetClickedColumn);
  EXPECT_EQ(int_value(), 3);
  call_on(gone, &fnGetClickedColumn);
  EXPECT_EQ(int_value(), -1);
}

// Each handler here has its own rule for null arguments, engine failures and a missing engine, so
// a change to one must not be copied to its neighbours unchecked.
TEST_F(Rows, RowIdentifiersChangedRowsAndItemStatus) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  // Row 5 must come back as 105, so a handler that merely echoed its argument would fail. With no
  // buffer argument the primary buffer, 0, is used.
  call_on(ds, &fnrpGetRowId, {lng(5)});
  EXPECT_EQ(long_value(), 105);
  EXPECT_EQ(engine_.last("GetRowIdFromRow")->args[1], "0") << "the primary buffer";
  call_on(ds, &fnrpGetRowId, {lng(5), i16(1)});
  EXPECT_EQ(engine_.last("GetRowIdFromRow")->args[1], "1") << "the delete buffer";
  call_on(ds, &fnrpGetRowFromId, {null(OT_LONG)});
  EXPECT_FALSE(is_null()) << "never null: the argument is passed as it holds";
  EXPECT_EQ(engine_.count("GetRowFromRowId"), 1u);
  // The failure value for this lookup is 0 and not -1.
  call_on(gone, &fnrpGetRowFromId, {lng(105)});
  EXPECT_EQ(long_value(), 0);

  // Another negative code folded: the engine's -3 reaches the script as -1.
  engine_.answers["GetNextModified"] = -3;
  call_on(ds, &fnrpGetNextModified, {lng(0), i16(0)});
  EXPECT_EQ(long_value(), -1);

  // The status getter has three outcomes: a code such as 3 is returned as the status, a -1 from
  // the engine becomes null, and a missing engine gives a status of 0 that is not null.
  engine_.answers["GetItemStatus"] = 3;
  call_on(ds, &fnrpGetItemStatus, {lng(2), lng(0), i16(0)});
  EXPECT_EQ(type(), 0x40F1);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 3) << "newmodified";
  EXPECT_EQ(engine_.last("GetItemStatus")->args[1], "0") << "column 0: the row's status";
  engine_.answers["GetItemStatus"] = -1;
  call_on(ds, &fnrpGetItemStatus, {lng(99), lng(0), i16(0)});
  EXPECT_TRUE(is_null()) << "a row out of range";
  call_on(gone, &fnrpGetItemStatus, {lng(2), lng(1), i16(0)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), 0) << "notmodified";

  call_on(ds, &fnrpSetItemStatus, {lng(2), lng(1), i16(0), null(0x40F1)});
  EXPECT_EQ(int_value(), 1) << "the status's null bit is not consulted";
  EXPECT_EQ(engine_.last("SetItemStatus")->args[2], "0");
  engine_.calls.clear();
  // Now the buffer is the null argument. Unlike a null status, it makes the result null and stops
  // the call before the engine.
  call_on(ds, &fnrpSetItemStatus, {lng(2), lng(1), null(0x40F0), i16(1)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

// RowsCopy and RowsMove share the engine operation RowsMove and differ in its last recorded
// argument. The two made-up engine values are recorded in decimal, so 0x21 appears as "33" for the
// source and 0x22 as "34" for the target.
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
  // The target may be the receiver itself, so the same engine value is passed on both sides.
  call_on(rp, &fnrpRowsMove, {lng(1), lng(3), i16(0), object_value(&rp), lng(1), i16(2)});
  EXPECT_EQ(engine_.last("RowsMove")->args[7], "1") << "move";
  EXPECT_EQ(engine_.last("RowsMove")->args[4], "33") << "the receiver itself as the target";

  engine_.calls.clear();
  // A variable that holds no object.
  call_on(rp, &fnrpRowsCopy, {lng(1), lng(3), i16(0), OT_DATA_NODE{0, 0x0C00, 0x4000}, lng(1), i16(0)});
  // A target without an object gives both a -1 and error 20502, and it is caught before the engine
  // is called.
  EXPECT_EQ(int_value(), -1);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20502);
  EXPECT_TRUE(engine_.calls.empty());
}

// Reset needs a positive code from the engine, so 0 becomes -1. RowsDiscard, tested further down,
// turns a 0 into 1 instead.
TEST_F(Rows, ResetAndTheCurrentPlace) {
  Receiver& ds = datastore();
  engine_.answers["Reset"] = 0;
  call_on(ds, &fnReset);
  EXPECT_EQ(int_value(), -1) << "a code of 0 is no success";
  // The receiver holds a value that is not null, 0x5, while the fake accepts 0x6 alone. The
  // handlers must therefore test whether the engine is valid, not just whether the pointer is set,
  // and fall back as if there were none.
  Receiver& stale = child(reinterpret_cast<kvvm::rp::Engine>(0x5), nullptr);
  engine_.validEngine = reinterpret_cast<kvvm::rp::Engine>(0x6);
  call_on(stale, &fnSetColumn, {lng(2)});
  EXPECT_EQ(int_value(), 1) << "SetColumn without an engine";
  call_on(stale, &fnSetRow, {lng(2)});
  EXPECT_EQ(int_value(), -1) << "SetRow without an engine";
  call_on(stale, &fnGetRow);
  EXPECT_EQ(long_value(), 0);
  // Lifts the restriction, so that the engine value held by ds is accepted again.
  engine_.validEngine = nullptr;
  engine_.answers["GetRow"] = 17;
  call_on(ds, &fnGetRow);
  EXPECT_EQ(long_value(), 17);
}

// GetFormat first finds out whether there is a format and skips the fetch when there is none. For
// "#,##0.00" it asks with room for 8 characters plus the terminator, which is 9.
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

// The buffer is an optional fourth argument, and leaving it out means 0, the primary one. A null
// end row makes the result null without a search.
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

// FindRequired both reads and writes its row, column and name arguments. The result 1 means that
// the call worked, not that something was found: in the first call nothing is, and the places
// become 0, 0 and an empty text.
TEST_F(Rows, FindRequiredWritesItsVariablesBack) {
  Receiver& ds = datastore();
  OT_DATA_NODE row = lng(5), column = i16(3), name = str(u"before");
  call_on(ds, &fnrpFindRequired, {i16(0), row, column, name, boolean(false)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("FindRequired")->args[1], "5") << "starts at the row given";
  EXPECT_EQ(engine_.last("FindRequired")->args[3], "1024") << "told the room of the name";
  // The written values are read from args_, the arguments as the call left them; the local row and
  // column keep 5 and 3 and are used again below.
  EXPECT_EQ(static_cast<std::int32_t>(args_[1].value), 0);
  EXPECT_EQ(static_cast<std::int16_t>(args_[2].value), 0);
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&args_[3])), "");

  engine_.answers["FindRequired.found"] = 1;
  engine_.answers["FindRequired.row"] = 8;
  engine_.answers["FindRequired.column"] = 2;
  // The room is 1024 characters with the terminator, so a name of 2000 is cut to 1023.
  engine_.foundName = std::u16string(2000, u'n');  // longer than any room: cut, never overrun
  call_on(ds, &fnrpFindRequired, {i16(0), row, column, str(u"again"), boolean(true)});
  EXPECT_EQ(static_cast<std::int32_t>(args_[1].value), 8);
  EXPECT_EQ(static_cast<std::int16_t>(args_[2].value), 2);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[3])).size(), 1023u);
}

// The three places are an instance field each, then items of an array
// field: FindRequired reads and writes them through their packets.
TEST_F(Rows, FindRequiredWritesInstanceFieldsAndArrayItems) {
  // The same call as in the test before, but the places are reached through reference packets. The
  // holder's fields 1 to 3 serve the first round, and field 4, which holds an array, the second.
  Receiver& ds = datastore();
  WithFields<OB_OBJECT_BASE> holder(6);
  holder.at(1) = lng(4);
  holder.at(2) = i16(2);
  holder.at(3) = str(u"before");
  // Builds a packet that names a field of holder, and an item when the field is an array, then
  // returns a node whose value is the packet's address and whose style marks it as a reference.
  // The packet is stored in packets_ first, so that the address stays valid after the lambda
  // returns.
  auto packet = [&](std::uint32_t kind, std::uint32_t field, std::uint32_t item, std::uint16_t type) {
    packets_.push_back(std::make_unique<OB_REFPKT>());
    OB_REFPKT& p = *packets_.back();
    p = OB_REFPKT{kind, 0xFFFF, type, 0, &holder, field, nullptr, item};
    return OT_DATA_NODE{ot_word(&p), static_cast<std::uint16_t>(0x0400 | OT_STYLE_REFPKT), type};
  };
  call_on(ds, &fnrpFindRequired,
          {i16(0), packet(OB_REFPKT_FIELD, 1, 0, OT_LONG), packet(OB_REFPKT_FIELD, 2, 0, OT_INTEGER),
           packet(OB_REFPKT_FIELD, 3, 0, OT_STRING), boolean(false)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("FindRequired")->args[1], "4") << "the row read from the field";
  EXPECT_EQ(engine_.last("FindRequired")->args[2], "2") << "the column read from the field";
  // Nothing was found, so the 4 and the 2 that were read as the starting place are overwritten
  // with 0 in the object itself.
  EXPECT_EQ(static_cast<std::int32_t>(holder.at(1).value), 0);
  EXPECT_EQ(static_cast<std::int16_t>(holder.at(2).value), 0);
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(&holder.at(3))), "");
  EXPECT_FALSE(ot_is_null(&holder.at(3)));

  // An array field of three items: row, column and name in items 0 to 2.
  OB_NARRAY* a = ob_narray_create_dynamic(s_, nullptr, OB_NO_GROUP, OT_ANY, sizeof(OT_DATA_NODE), OT_STORE_POINTER,
                                          0, 0, nullptr);
  ASSERT_NE(a, nullptr);
  const OT_DATA_NODE items[] = {lng(6), i16(3), str(u"x")};
  for (std::uint32_t i = 0; i < 3; ++i) *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1)) = items[i];
  // The array is attached to the field by its address, so items written through the packets can be
  // read back through a.
  holder.at(4) = OT_DATA_NODE{
      ot_word(a), static_cast<std::uint16_t>(OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_ARRAY)), OT_ANY};
  engine_.answers["FindRequired.found"] = 1;
  engine_.answers["FindRequired.row"] = 9;
  engine_.answers["FindRequired.column"] = 5;
  // All three packets name field 4 and differ in the item and its type. The array's element type
  // is OT_ANY, so one array can hold a long, an integer and a string.
  call_on(ds, &fnrpFindRequired,
          {i16(0), packet(OB_REFPKT_FIELD_ITEM, 4, 0, OT_LONG), packet(OB_REFPKT_FIELD_ITEM, 4, 1, OT_INTEGER),
           packet(OB_REFPKT_FIELD_ITEM, 4, 2, OT_STRING), boolean(true)});
  EXPECT_EQ(engine_.last("FindRequired")->args[1], "6") << "the row read from the item";
  EXPECT_EQ(engine_.last("FindRequired")->args[2], "3") << "the column read from the item";
  auto item = [&](std::uint32_t i) { return static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 0)); };
  EXPECT_EQ(static_cast<std::int32_t>(item(0)->value), 9);
  EXPECT_EQ(static_cast<std::int16_t>(item(1)->value), 5);
  // The test sets no foundName, so this is the name the fake supplies by itself.
  EXPECT_EQ(narrow(ot_ptr<const char16_t>(item(2))), "emp_name");
  // The strings written back are released by hand. The one in item 2 has to go before the array,
  // because item(2) looks it up through a.
  ot_free_val_ptr(s_, &holder.at(3));
  ot_free_val_ptr(s_, item(2));
  ob_narray_free(s_, a);
}

// These five count a missing engine as success, so a script can't tell from the result that
// nothing was done. SetFilter breaks the pattern with -1, although its counterpart SetSort answers
// 1.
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

// SetFilter is an exception to the usual rule for null arguments: the null text still reaches the
// engine, recorded as "-", and the result is not null.
TEST_F(Rows, FilterAndSortCriteria) {
  Receiver& ds = datastore();
  call_on(ds, &fnSetFilter, {null(OT_STRING)});
  EXPECT_EQ(engine_.last("SetFilter")->args[0], "-") << "a null text asks the engine for the criteria";
  EXPECT_FALSE(is_null());
  // Sort returns the engine's -1 unchanged, and Filter, which has no answer set here, succeeds
  // with 1.
  engine_.answers["Sort"] = -1;
  call_on(ds, &fnSort);
  EXPECT_EQ(int_value(), -1);
  call_on(ds, &fnFilter);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.count("Filter"), 1u);
}

// Looks handlers up by class word and method id. Ids 600 and 601 both lead to fnRetrieve for the
// three classes, while 605 is bound for 0x408A and gives null for 0x408B.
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
  // Stops the test if the entry is missing, as the next line would otherwise call through a null
  // handler.
  ASSERT_NE(dispatch(0x408B, 601), nullptr);
  call_on(ds, dispatch(0x408B, 601), {str(u"x")});
  EXPECT_EQ(long_value(), 3);
}

}  // namespace

namespace {

using namespace rptest;

// Derives from RpTest directly, because these handlers need no column types or names.
class MoreRows : public RpTest {};

// Checks how each handler passes on or reshapes the engine's code, then the value it gives without
// an engine: 0 for the three counts and -1 for the others.
TEST_F(MoreRows, CountsInsertDeleteDiscardAndGroups) {
  Receiver& ds = datastore();
  Receiver& gone = datastore(nullptr);
  // Replaces the whole map of answers. Apart from the -1 of GroupCalc the codes differ from the
  // values expected without an engine, so the two paths can be told apart.
  engine_.answers = {{"ModifiedCount", 3}, {"DeletedCount", 2}, {"FilteredCount", 5}, {"InsertRow", -4},
                     {"DeleteRow", 7}, {"RowsDiscard", 0}, {"FindGroupChange", 9}, {"GroupCalc", -1}};
  struct Case {
    const char* what;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t result, withoutEngine;
    bool isLong;
  };
  // InsertRow hands its -4 on instead of folding it into -1, DeleteRow returns 7 as it came, and
  // RowsDiscard turns the engine's 0 into 1.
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
    // Row numbers and counts are returned as longs and status codes as integers, so isLong picks
    // the accessor that matches the result's width.
    EXPECT_EQ(c.isLong ? long_value() : int_value(), c.result) << c.what;
    call_on(gone, c.h, c.args);
    EXPECT_EQ(c.isLong ? long_value() : int_value(), c.withoutEngine) << c.what << " without an engine";
  }
  // Drops the calls made in the loop, so that the last check proves the two calls with null
  // arguments stopped before the engine.
  engine_.calls.clear();
  call_on(ds, &fnrpFindGroupChange, {lng(1), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  call_on(ds, &fnInsertRow, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

}  // namespace
