// Import and save-as: the import block the engine gets, the save-as types
// and encodings in the engine's numbers, the delimiters, the refusals of a
// secured session, and GetChild.
#include <gtest/gtest.h>

#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/builtins/testing/rp_testing.h"
#include "vm/objmgr/objapi.h"

namespace {

using namespace rptest;
using Args = std::vector<std::string>;

// An argument of the saveastype enumeration.
OT_DATA_NODE save_as_type(std::int32_t v) { return {static_cast<std::uint16_t>(v), 0x0502, 0x4059}; }
// Differs from save_as_type in the type word alone. 0x4024 is neither the saveastype type nor in
// the range is_import_type accepts, so such a value cannot pass for a leading import type.
OT_DATA_NODE encoding(std::int32_t v) { return {static_cast<std::uint16_t>(v), 0x0502, 0x4024}; }

// Runs the handlers against a recording engine. The helpers return the arguments of the last call
// of an operation, or an empty list if there was none, so comparing with {} checks that the engine
// was not called.
class ImportSave : public RpTest {
 protected:
  // The engine's import arguments: kind, then flags, source, rows, columns,
  // target column (or "none" for no block).
  Args imported() const {
    const EngineCall* c = engine_.last("ImportData");
    return c ? c->args : Args{};
  }
  Args saved(const char* op = "SaveAs") const {
    const EngineCall* c = engine_.last(op);
    return c ? c->args : Args{};
  }
};

// The flags are compared as decimal text. Type 2 (csv) from a string is format 0x08 in the high
// byte and source 0x02 in the low one: 0x0802, or 2050. Type 15 (xml) from a file is 0x0408, or
// 1032. A type without a format for its source, such as dbase3 from the clipboard, gives 0x0080,
// or 128.
TEST_F(ImportSave, TheImportTypeAndSourceMakeTheFlags) {
  Receiver& ds = datastore();
  struct Case {
    fntest::Handler handler;
    std::vector<OT_DATA_NODE> args;
    // Engine kind, flags, source ("-" for a null pointer), first and last row, first and last
    // column, first report column. Without range values the rows start at 1 and the others stay at
    // -1.
    Args block;
  };
  const std::vector<Case> cases = {
      {&fnImportString, {str(u"a\tb")}, {"0", "258", "a\tb", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportString, {save_as_type(2), str(u"a,b"), lng(2)}, {"0", "2050", "a,b", "2", "-1", "-1", "-1", "-1"}},
      {&fnImportFile, {save_as_type(15), str(u"rows.xml")}, {"0", "1032", "rows.xml", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportFile, {save_as_type(8), str(u"rows.dbf")}, {"0", "520", "rows.dbf", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportFile, {save_as_type(7), str(u"rows.dbf")}, {"0", "520", "rows.dbf", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportFile, {str(u"rows.txt")}, {"0", "4", "rows.txt", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportFile, {save_as_type(0), str(u"rows.xls")}, {"0", "128", "rows.xls", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportClipboard, {save_as_type(8)}, {"0", "128", "-", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportClipboard, {save_as_type(1)}, {"0", "257", "-", "1", "-1", "-1", "-1", "-1"}},
      {&fnImportClipboard, {}, {"0", "257", "-", "1", "-1", "-1", "-1", "-1"}},
      // An empty file name hands over no block; a null one a block without a source.
      {&fnImportFile, {str(u"")}, {"0", "none"}},
      {&fnImportFile, {null(OT_STRING)}, {"0", "4", "-", "1", "-1", "-1", "-1", "-1"}},
      // Six range values: the first five are read.
      {&fnImportClipboard, {lng(2), lng(9), i16(3), i16(4), i16(5), i16(6)},
       {"0", "257", "-", "2", "9", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that imported() cannot return the call of the case before.
    engine_.calls.clear();
    call_on(ds, c.handler, c.args);
    EXPECT_FALSE(is_null());
    // The import handlers pass the engine's code on unchanged, unlike the save handlers, which
    // reduce it to 1 or -1.
    EXPECT_EQ(long_value(), 3) << "the engine's code";
    EXPECT_EQ(imported(), c.block) << c.block[1];
  }
}

TEST_F(ImportSave, NullValuesAndTheMissingEngine) {
  Receiver& ds = datastore();
  // A null import type ends the call at once with the ordinary value -3, while the other nulls in
  // this test give a null result.
  call_on(ds, &fnImportClipboard, {null(0x4059)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(long_value(), -3) << "a null import type";
  call_on(ds, &fnImportString, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  // The second range value, the last row, is null. fnrpGetImportRange stops there and the whole
  // result becomes null.
  call_on(ds, &fnImportClipboard, {lng(1), null(OT_LONG)});
  EXPECT_TRUE(is_null());
  // Without an engine the range step itself reports null, so the import returns null here, where
  // fnSaveAs returns -1.
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnImportString, {str(u"x")});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(engine_.count("ImportData"), 0u);
  // A start column by a name that names no column.
  call_on(ds, &fnImportString, {str(u"x"), lng(1), lng(2), str(u"nosuch")});
  // The name stands third among the range values, where the first column is read by name or
  // number. A name that is not found counts as a null value and also raises an error.
  EXPECT_TRUE(is_null());
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back(), 20506);
  EXPECT_EQ(engine_.count("ImportData"), 0u);
}

// The sign of the engine's type carries the headings flag: negative with headings. Without
// arguments, type 1 maps to 2 and headings default to on, which gives -2. Type 15 maps to 17, and
// 30 lies outside the table and passes through as it is.
TEST_F(ImportSave, SaveAsTypesHeadingsAndEncodings) {
  Receiver& ds = datastore();
  struct Case {
    std::vector<OT_DATA_NODE> args;
    Args engine;  // type, file, encoding; empty: no call
    std::int16_t result;
  };
  const std::vector<Case> cases = {
      {{}, {"-2", "-", "2"}, 1},
      {{str(u"n.xml"), save_as_type(15), boolean(false)}, {"17", "n.xml", "2"}, 1},
      {{str(u"n.xls"), save_as_type(0), boolean(true), encoding(2)}, {"-1", "n.xls", "4"}, 1},
      {{str(u"n.xlsx"), save_as_type(24), boolean(false), encoding(1)}, {"22", "n.xlsx", "8"}, 1},
      {{str(u"n.xlsb"), save_as_type(25), boolean(false), encoding(3)}, {"23", "n.xlsb", "9"}, 1},
      {{str(u"n.emf"), save_as_type(19), boolean(false), encoding(7)}, {"21", "n.emf", "2"}, 1},
      {{str(u"n.x"), save_as_type(30), boolean(false)}, {"30", "n.x", "2"}, 1},
      // The image types have no writer: nothing is saved.
      {{str(u"n.tif"), save_as_type(20), boolean(false)}, {}, -1},
      {{str(u"n.bmp"), save_as_type(23), boolean(true)}, {}, -1},
  };
  for (const Case& c : cases) {
    engine_.calls.clear();
    call_on(ds, &fnSaveAs, c.args);
    EXPECT_FALSE(is_null());
    EXPECT_EQ(int_value(), c.result);
    EXPECT_EQ(saved(), c.engine);
  }
  // A negative engine code comes back as the integer -1, not as null.
  engine_.answers["SaveAs"] = -1;
  call_on(ds, &fnSaveAs, {str(u"n.csv"), save_as_type(2), boolean(false)});
  EXPECT_EQ(int_value(), -1);
  engine_.calls.clear();
  // The null type is followed by a headings flag that is not null, and the result is still null.
  // The later argument reads in fnSaveAs must therefore not clear the null flag they share.
  call_on(ds, &fnSaveAs, {str(u"n.csv"), null(0x4059), boolean(false)});
  EXPECT_TRUE(is_null());
  Receiver& gone = datastore(nullptr);
  call_on(gone, &fnSaveAs, {});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), -1) << "nothing was saved without an engine";
  EXPECT_TRUE(engine_.calls.empty());
}

// Each delimiter falls back on its own to tab, double quote or carriage return and line feed. The
// flag falls back to 0.
TEST_F(ImportSave, TheTextExportsDelimiters) {
  Receiver& ds = datastore();
  call_on(ds, &fnSaveAsAscii, {str(u"n.txt")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(saved("SaveAsAscii"), (Args{"n.txt", "\t", "\"", "\r\n", "0"}));
  call_on(ds, &fnSaveAsAscii, {str(u"n.txt"), str(u",")});
  EXPECT_EQ(saved("SaveAsAscii"), (Args{"n.txt", ",", "\"", "\r\n", "0"}));
  // A null separator still uses up its position: the quote and line end after it are read from the
  // right arguments.
  call_on(ds, &fnSaveAsAscii, {str(u"n.txt"), null(OT_STRING), str(u"'"), str(u"\n"), boolean(true)});
  EXPECT_EQ(saved("SaveAsAscii"), (Args{"n.txt", "\t", "'", "\n", "1"}));
  // With no encoding argument the formatted export takes encoding 1, which is 8 in the engine's
  // numbers. An explicit 0, as in the next call, falls to the default code 2.
  call_on(ds, &fnSaveAsFormattedText, {str(u"n.txt")});
  EXPECT_EQ(saved("SaveAsFormattedText"), (Args{"n.txt", "8", "\t", "\"", "\r\n", "0"}));
  call_on(ds, &fnSaveAsFormattedText, {str(u"n.txt"), encoding(0)});
  EXPECT_EQ(saved("SaveAsFormattedText"), (Args{"n.txt", "2", "\t", "\"", "\r\n", "0"}));
  engine_.calls.clear();
  // A null or absent file name gives -1 without an engine call. These two exports do not return
  // null.
  call_on(ds, &fnSaveAsAscii, {null(OT_STRING)});
  EXPECT_FALSE(is_null());
  EXPECT_EQ(int_value(), -1);
  call_on(ds, &fnSaveAsFormattedText, {});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(engine_.calls.empty());
}

// A refused handler returns 0 and leaves the return value unset; a handler that ran returns 1. The
// string and clipboard imports touch no file and still reach the engine.
TEST_F(ImportSave, ASecuredSessionRefusesFilesNotStrings) {
  Receiver& ds = datastore();
  s_->secureModeFlags = 0xFFFFFF9Fu;
  EXPECT_EQ(call_on(ds, &fnImportString, {str(u"a")}), 1);
  EXPECT_EQ(long_value(), 3);
  EXPECT_EQ(call_on(ds, &fnImportClipboard), 1);
  for (auto [handler, name] : {std::pair<fntest::Handler, const char*>{&fnImportFile, "ImportFile"},
                               {&fnSaveAs, "SaveAs"},
                               {&fnSaveAsAscii, "SaveAsAscii"},
                               {&fnSaveAsFormattedText, "SaveAsFormattedText"}}) {
    EXPECT_EQ(call_on(ds, handler, {str(u"n.txt")}), 0) << name;
    EXPECT_TRUE(is_null() && type() == OT_ANY) << "no result is set";
    // The refusal leaves an exception pending in the run context. It is cleared so that the next
    // handler starts without one.
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  s_->secureModeFlags = 0;
  // Two imports are the string and the clipboard one, so the refused file import never got as far
  // as the engine.
  EXPECT_EQ(engine_.count("ImportData"), 2u);
  EXPECT_EQ(engine_.count("SaveAs"), 0u);
}

TEST_F(ImportSave, GetChildDrivesTheChildObjectTheVariableHolds) {
  Receiver& rp = rowpane();
  Receiver& held = child(nullptr, reinterpret_cast<kvp::HWND>(0x77));
  // The fake engine answers with the child's handle, which must end up as the engine of the object
  // the variable already holds.
  engine_.answers["GetChild"] = 0x5200;
  call_on(rp, &fnrpGetChild, {str(u"dept_id"), object_value(&held)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(engine_.last("GetChild")->args, (Args{"dept_id"}));
  EXPECT_EQ(receiver_facts()[&held].engine, reinterpret_cast<void*>(0x5200));
  // A column without a child report leaves the variable alone.
  Receiver& other = child(nullptr, reinterpret_cast<kvp::HWND>(0x78));
  engine_.answers["GetChild"] = 0;
  call_on(rp, &fnrpGetChild, {str(u"emp_name"), object_value(&other)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(receiver_facts()[&other].engine, nullptr);
  // The window set when the child was made is still in its first field, so the failed call changed
  // neither the engine nor the window.
  EXPECT_EQ(ob_get_ulong_field(s_, &other, 0), 0x78u);
  // A variable that holds null: null, no engine call.
  engine_.calls.clear();
  call_on(rp, &fnrpGetChild, {str(u"dept_id"), object_value(nullptr)});
  EXPECT_TRUE(is_null());
  // A null column name gives null just as a null variable does, and the check after it shows that
  // neither call reached the engine.
  call_on(rp, &fnrpGetChild, {null(OT_STRING), object_value(&held)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(engine_.calls.empty());
}

}  // namespace
