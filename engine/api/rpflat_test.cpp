/*
 * Drives the flat exports on real report windows and checks both their answer codes and the state
 * they leave behind. The fixture compiles a small two-column report, gives it to a window and
 * inserts one row per note; the tests then work through that window or through the instance behind
 * it. An instance belongs to one of two lists: loose_ while no window has it, made_ once one does,
 * so a test that loads an instance itself must add it to loose_. A table of calls pins the failure
 * answer of each listed export when there is no report. The saving tests write under the test temp
 * directory, release what they opened and then delete their files.
 */
#include "engine/api/rpflat.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/api/window_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "engine/data/recorddataexpr.h"
#include "engine/data/update/rprows.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "engine/definition/util/rpunits.h"
#include "platform/storage/storage.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;

// 55 characters, 49 of them the same letter, so that a lookup comparing only the first 49 would
// confuse this object with others of the same start.
const std::u16string kLongName = std::u16string(49, u'n') + u"_first";

// The table defines data columns note (1) and qty (2), but only id 1 gets a display object, under
// the long name. The fit tests rely on qty having none.
const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=number name=qty dbname=\"qty\") "
        u"retrieve=\"select note, qty from t\")\n"
        u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"60\" width=\"200\" name=" +
        kLongName + u")\n");

// Cuts each character to one byte, which is enough for the ASCII names, paths and syntax used
// here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Joins the temp directory, the stem and the run's seed. The same stem gives the same path again
// within a run, so each use needs its own stem or suffix.
std::u16string TempName(const char* stem) {
  const std::string path = ::testing::TempDir() + stem + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
  // Clears a leftover of an earlier run, because some checks need the file to be absent at first.
  // Only the bare path is removed; a suffix added by the caller names a different file.
  std::remove(path.c_str());
  return std::u16string(path.begin(), path.end());
}

class Flat : public ReportWindowTest {
 protected:
  // Frees the instances without a window before the base fixture takes down its own things. Those
  // in made_ are not touched here.
  void TearDown() override {
    for (RPInstance* r : loose_) rpFree(r);  // never completed
    loose_.clear();
    ReportWindowTest::TearDown();
  }
  // A failed compile is recorded with the compiler's error text, but the test goes on with a null
  // instance. The instance is put in loose_, so whoever gives it to a window has to take it out
  // again.
  RPInstance* Compile(const std::u16string& text = kReport) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Narrow(error);
    loose_.push_back(r);
    return r;
  }
  // A report window over a new instance with the notes as rows.
  void* Window(std::initializer_list<const char16_t*> notes = {}) {
    RPInstance* r = Compile();
    // Takes back the entry Compile has just added. Left there, the instance would also be freed by
    // the loop in TearDown although a window now uses it.
    loose_.pop_back();
    made_.push_back(r);
    void* w = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, Parent(), 1, nullptr, r);
    EXPECT_NE(w, nullptr);
    for (const char16_t* n : notes) {
      // Inserting at row 0 appends: the notes come out in the order given. The answer is the new
      // row's number from 1, while tblSetItemString counts rows from 0 and columns from 1, so the
      // second note gets row 2 and is stored at index 1.
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      EXPECT_GT(row, 0);
      EXPECT_EQ(tblSetItemString(r, row - 1, 1, n), 0);
    }
    return w;
  }
  RecordingDataExprEngine data;
  std::vector<RPInstance*> loose_;  // never completed
};

// ---------------------------------------------------------------- the common pattern

// What each export answers when it has no report to work on.
struct Call {
  // Printed with a mismatch, since the loop over the table would otherwise not show which export
  // failed.
  const char* name;
  std::int32_t bad;  // the answer for a bad window
  // A plain function pointer, so the lambdas in the table cannot capture anything; each builds its
  // remaining arguments itself.
  std::int32_t (*run)(void* window);
};

// Turns a returned pointer into 0 or 1, which lets exports that answer with a pointer share the
// integer table: null becomes the expected 0.
std::int32_t Ptr(const void* p) { return p ? 1 : 0; }

// The other arguments are filled in plausibly so that the window is what fails. The expected
// answer is not uniform: -5 for most, 0 for those returning pointers or a plain yes or no, -1 for
// rpSaveAsAscii. Braces widen 16-bit answers and would reject a narrowing one, hence the cast for
// rpSendMessage.
const Call kCalls[] = {
    {"rpClearOriginalValues", -5, [](void* w) { return rpClearOriginalValues(w); }},
    {"rpFind", -5, [](void* w) { return rpFind(w, u"1=1", 1, 5); }},
    {"rpGetCurrentRowCol", -5, [](void* w) {
       std::int32_t row = 0;
       std::int16_t column = 0;
       return std::int32_t{rpGetCurrentRowCol(w, &row, &column)};
     }},
    {"rpSetCurrentRowCol", -5, [](void* w) { return std::int32_t{rpSetCurrentRowCol(w, 1, 1)}; }},
    {"rpGetCurrentTextLength", -5, [](void* w) { return rpGetCurrentTextLength(w); }},
    {"rpRetrieve", -5, [](void* w) { return rpRetrieve(w, nullptr, 0); }},
    {"rpRowsDiscard", -5, [](void* w) { return std::int32_t{rpRowsDiscard(w, 1, 1, 0)}; }},
    {"rpSQLGetSyntax", 0, [](void* w) { return Ptr(rpSQLGetSyntax(w)); }},
    {"rpSaveAsAscii", -1, [](void* w) { return rpSaveAsAscii(w, u"/tmp/x", u"\t", u"\"", u"\r\n", 0); }},
    {"rpBuildXHTMLTemplate", -5, [](void* w) { return rpBuildXHTMLTemplate(w, nullptr, nullptr); }},
    {"rpGetColumnNumber", -5, [](void* w) { return std::int32_t{rpGetColumnNumber(w, u"qty")}; }},
    {"rpGetItemDouble", -5, [](void* w) {
       double d = 0;
       return std::int32_t{rpGetItemDouble(w, 1, 2, &d, 0, 0)};
     }},
    {"rpSetItemString", -5, [](void* w) { return std::int32_t{rpSetItemString(w, 1, 1, u"x")}; }},
    {"rpGetItemString", -5, [](void* w) {
       char16_t text[8];
       return std::int32_t{rpGetItemString(w, 1, 1, text, 8, 0, 0)};
     }},
    {"rpGetItemLength", -5, [](void* w) { return rpGetItemLength(w, 1, 1, 0, 0); }},
    {"rpGetDBvendorLength", -5, [](void* w) { return std::int32_t{rpGetDBvendorLength(w)}; }},
    {"rpSetDBparm", -5, [](void* w) { return std::int32_t{rpSetDBparm(w, u"x")}; }},
    {"rpSetEventFlags", -5, [](void* w) { return std::int32_t{rpSetEventFlags(w, 1, 2, nullptr)}; }},
    {"rpGDICacheControl", -5, [](void* w) { return std::int32_t{rpGDICacheControl(w, 1)}; }},
    {"rpGetProgram", 0, [](void* w) { return Ptr(rpGetProgram(w)); }},
    {"rpIsPointOutsideEditCol", 0, [](void* w) { return rpIsPointOutsideEditCol(w, 1, 1); }},
    {"rpClientToObject", -5, [](void* w) {
       std::int32_t point[2] = {0, 0};
       return std::int32_t{rpClientToObject(w, u"note", point, 1)};
     }},
    {"rpFitColumn", -5, [](void* w) { return std::int32_t{rpFitColumn(w, 1, 0, 0, nullptr)}; }},
    {"rpSendMessage", 0, [](void* w) { return static_cast<std::int32_t>(rpSendMessage(w, 1, 2, 3)); }},
    {"rpStyleChange", -5, [](void* w) { return std::int32_t{rpStyleChange(w, 1)}; }},
    {"rpExprValidate", -5, [](void* w) { return rpExprValidate(w, u"1"); }},
    {"rpGetBandUnderMouse", -5, [](void* w) {
       char16_t text[RP_MOUSE_TEXT_SIZE];
       return std::int32_t{rpGetBandUnderMouse(w, text)};
     }},
    {"rpInfoGetRPWidth", -5, [](void* w) { return rpInfoGetRPWidth(w); }},
    {"rpGetMessageText", 0, [](void* w) { return Ptr(rpGetMessageText(w)); }},
    {"rpGroupCalc", -5, [](void* w) { return std::int32_t{rpGroupCalc(w)}; }},
    {"rpUpdateSQLGetRow", -5, [](void* w) { return rpUpdateSQLGetRow(w); }},
    {"rpSaveData", -5, [](void* w) { return std::int32_t{rpSaveData(u"/tmp/never.zqr", w)}; }},
    {"rpDragObjectCreate", -5, [](void* w) {
       void* object = nullptr;
       std::int32_t row = 0;
       return std::int32_t{rpDragObjectCreate(w, 1, 1, &object, &row)};
     }},
    {"rpGetRowColUnderPoint", -5, [](void* w) {
       std::int32_t row = 7;
       std::int16_t column = 7;
       return rpGetRowColUnderPoint(w, 1, 1, &row, &column);
     }},
};

TEST_F(Flat, ExportsWithoutAReportDoNothingAndAnswerTheirFailure) {
  HWND plain = Parent();  // a window, but none of a report
  // The handle value is kept after the window is gone, so the loop can pass a stale handle as well
  // as null and a window of another kind.
  void* destroyed = Window({u"a"});
  // Shows that the window did have a report. Without this the checks on the destroyed window could
  // pass for one that never had any.
  ASSERT_EQ(rpGetProgram(destroyed) != nullptr, true);
  usr::destroy_window(static_cast<HWND>(destroyed));
  for (const Call& c : kCalls) {
    EXPECT_EQ(c.run(nullptr), c.bad) << c.name << " without a window";
    EXPECT_EQ(c.run(plain), c.bad) << c.name << " on a window without a report";
    EXPECT_EQ(c.run(destroyed), c.bad) << c.name << " on a destroyed window";
  }
}

TEST_F(Flat, MissingRequiredPointersAnswerMinusFive) {
  // A valid window with one row, so the null argument is what remains to cause each -5.
  void* w = Window({u"a"});
  std::int32_t row = 0;
  std::int16_t column = 0;
  EXPECT_EQ(rpGetCurrentRowCol(w, nullptr, &column), -5);
  EXPECT_EQ(rpGetCurrentRowCol(w, &row, nullptr), -5);
  EXPECT_EQ(rpGetCurrentCol(w, nullptr), -5);
  EXPECT_EQ(rpGetItemDouble(w, 1, 2, nullptr, 0, 0), -5);
  EXPECT_EQ(rpGetItemString(w, 1, 1, nullptr, 8, 0, 0), -5);
  EXPECT_EQ(rpClientToObject(w, nullptr, &row, 1), -5);
  EXPECT_EQ(rpClientToObject(w, u"note", nullptr, 1), -5);
  EXPECT_EQ(rpGetRowColUnderPoint(w, 1, 1, nullptr, &column), -5);
  EXPECT_EQ(rpRowsMove(w, 1, 1, 0, nullptr, 1, 0, 0), -5);  // no target window
  // No renderer installed yet: the text exports write nothing and say so.
  EXPECT_EQ(rpSaveAsAscii(w, u"/tmp/x", u"\t", u"\"", u"\r\n", 0), -1);
  // With a report the template export answers -1, against -5 in the table without one.
  // rpSaveAsAscii answers -1 in both cases.
  EXPECT_EQ(rpBuildXHTMLTemplate(w, nullptr, nullptr), -1);
}

// ---------------------------------------------------------------- items and owner words

TEST_F(Flat, ItemsGoThroughTheWindowsReport) {
  void* w = Window({u"a", u"b"});
  // Column names are found regardless of case: the definition spells it qty.
  EXPECT_EQ(rpGetColumnNumber(w, u"QTY"), 2);
  EXPECT_EQ(rpClearOriginalValues(w), 0);  // the rows as if retrieved
  EXPECT_EQ(rpSetItemString(w, 2, 1, u"changed"), 0);
  EXPECT_EQ(rpSetItemDouble(w, 1, 2, 12.5), 0);
  // A string does not go into the number column, and the refused call leaves the value alone: the
  // read further down still finds 12.5.
  EXPECT_EQ(rpSetItemString(w, 1, 2, u"text into a number"), -4);
  // Row 9 lies beyond the two rows, which is answered differently from a value of the wrong type.
  EXPECT_EQ(rpSetItemDouble(w, 9, 2, 1.0), -1);
  char16_t text[32] = {};
  EXPECT_EQ(rpGetItemString(w, 2, 1, text, 32, 0, 0), 0);
  EXPECT_EQ(std::u16string(text), u"changed");
  // The last argument asks for the original value. It is still b because rpClearOriginalValues
  // took the rows as the baseline before the change was made.
  EXPECT_EQ(rpGetItemString(w, 2, 1, text, 32, 0, 1), 0);  // as retrieved
  EXPECT_EQ(std::u16string(text), u"b");
  double qty = 0;
  EXPECT_EQ(rpGetItemDouble(w, 1, 2, &qty, 0, 0), 0);
  EXPECT_EQ(qty, 12.5);
  // Counts the characters of the changed text without its terminator: 7 for the current value, not
  // 1 for the original b.
  EXPECT_EQ(rpGetItemLength(w, 2, 1, 0, 0), 7);
  EXPECT_EQ(rpGetItemType(w, 2), 2);
  // The item counts as modified (1) after the set and goes back to 0 once the current values
  // become the originals again.
  EXPECT_EQ(rpGetItemStatus(w, 2, 1, 0), 1);
  EXPECT_EQ(rpClearOriginalValues(w), 0);
  EXPECT_EQ(rpGetItemStatus(w, 2, 1, 0), 0);

  RPInstance* r = rpGetProgram(w);
  ASSERT_NE(r, nullptr);
  // The two arguments are bit masks for event groups 1 and 2, while rpEventWanted takes a bit's
  // position: 1 << 3 is asked for as group 1, event 3.
  EXPECT_EQ(rpSetEventFlags(w, 1u << 3, 1u << 4, nullptr), 0);
  EXPECT_TRUE(rpEventWanted(r, 1, 3));
  EXPECT_TRUE(rpEventWanted(r, 2, 4));
  EXPECT_EQ(rpGDICacheControl(w, 42), 0);
  // The setting is stored as a flag, so 42 becomes 1.
  EXPECT_EQ(r->gdiCache, 1);
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(rpGetProgram(w), nullptr);
  EXPECT_EQ(rpSetLibrary(r, nullptr, 0), -5);
  // Restores the flag so that teardown meets the instance as it was created.
  r->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
}

TEST_F(Flat, TheNotificationAnswerGoesToTheInstanceGivenElseTheWindows) {
  void* first = Window();
  void* second = Window();
  RPInstance* a = rpInstanceOfWindow(first);
  RPInstance* b = rpInstanceOfWindow(second);
  // The instance argument wins even though it belongs to another window. The window's own instance
  // must stay untouched, which the check on a confirms.
  EXPECT_EQ(rpSetRC(first, 5, b), 0);
  EXPECT_EQ(b->notifyAnswer, 5);
  EXPECT_NE(a->notifyAnswer, 5);
  EXPECT_EQ(rpSetRC(first, 6, nullptr), 0);
  EXPECT_EQ(a->notifyAnswer, 6);
  // With neither a window nor an instance there is nowhere to store the answer.
  EXPECT_EQ(rpSetRC(nullptr, 7, nullptr), -5);
}

TEST_F(Flat, FitColumnMeasuresTheFirstRowsFromFourPixels) {
  void* w = Window({u"a much longer note than the rest", u"b"});
  RPInstance* r = rpGetProgram(w);
  // The long name's column object shows data column 1.
  auto width = [&] {
    // The description is allocated from the instance's storage and has to be given back to that
    // same storage after it is copied.
    char16_t* answer = Get_Describe(r, (kLongName + u".width").c_str());
    const std::string text = answer ? Narrow(answer) : "";
    kvstg_fee(r->storage, answer);
    return text;
  };
  // With no rows to measure, the width is the starting 4 pixels converted to report units.
  EXPECT_EQ(rpFitColumn(w, 1, 0, 0, nullptr), 0);
  EXPECT_EQ(width(), std::to_string(rpPixelsToUnitsX(r, 4)));
  // One row measured: the long first note must push the width above that start.
  EXPECT_EQ(rpFitColumn(w, 1, 1, 0, nullptr), 0);
  const std::string one = width();
  EXPECT_GT(std::stoi(one), rpPixelsToUnitsX(r, 4));
  // The extra text adds to the measured width, so the result exceeds the one from the same row
  // alone.
  EXPECT_EQ(rpFitColumn(w, 1, 1, 0, u"extra"), 0);
  EXPECT_GT(std::stoi(width()), std::stoi(one));
  EXPECT_EQ(rpFitColumn(w, 2, 5, 0, nullptr), -2);  // qty has no display object
  // Columns 3 and 0 lie outside the two defined columns and get the same answer as a column
  // without a display object.
  EXPECT_EQ(rpFitColumn(w, 3, 5, 0, nullptr), -2);
  EXPECT_EQ(rpFitColumn(w, 0, 5, 0, nullptr), -2);
}

TEST_F(Flat, PrintWidthIsTheColumnsSideBySideOrTheRightEdge) {
  void* w = Window({u"a"});
  RPInstance* r = rpGetProgram(w);
  r->reportWidth = 400;
  EXPECT_EQ(rpInfoGetRPWidth(w), rpUnitsToPixelsX(r, 400));
  r->printColumns = 1;  // one column is no side by side
  r->printColumnsWidth = 150;
  EXPECT_EQ(rpInfoGetRPWidth(w), rpUnitsToPixelsX(r, 400));
  r->printColumns = 3;
  // Three columns of 150 units make 450, which replaces the right edge of 400 as the width
  // converted to pixels.
  EXPECT_EQ(rpInfoGetRPWidth(w), rpUnitsToPixelsX(r, 450));
  EXPECT_EQ(rpInfoProcessType(r), r->processing);
  // These two take the instance instead of a window and accept null, answering 0 and null.
  EXPECT_EQ(rpInfoProcessType(nullptr), 0);
  EXPECT_EQ(rpInfoTableExtract(r), r->dataTable);
  EXPECT_EQ(rpInfoTableExtract(nullptr), nullptr);
}

// ---------------------------------------------------------------- points

TEST_F(Flat, RowAndColumnUnderEmptySpaceAreZero) {
  void* w = Window();  // no rows: nothing under any point
  // Starting from 7 shows that the zeros were written by the call and not simply left there.
  std::int32_t row = 7;
  std::int16_t column = 7;
  EXPECT_EQ(rpGetRowColUnderPoint(w, 20, 20, &row, &column), 0);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  // The lookup also resets what the view remembers of its last hit: row -1 and no object.
  EXPECT_EQ(rpGetProgram(w)->view.foundRow, -1);
  EXPECT_EQ(rpGetProgram(w)->view.foundObject, nullptr);
  // Answers 1 with a report and nothing under the point; the call table expects 0 when there is no
  // report.
  EXPECT_EQ(rpIsPointOutsideEditCol(w, 20, 20), 1);
}

TEST_F(Flat, ClientToObjectLooksUpTheWholeName) {
  void* w = Window({u"a", u"b"});
  std::int32_t point[2] = {100, 100};
  // Only the first 49 characters are the object's: another object's name.
  EXPECT_EQ(rpClientToObject(w, std::u16string(49, u'n').c_str(), point, 1), -6);
  EXPECT_EQ(rpClientToObject(w, (std::u16string(49, u'n') + u"_other").c_str(), point, 1), -6);
  // A failed lookup must leave the caller's point as it was, since the conversion is done in
  // place.
  EXPECT_EQ(point[0], 100);
  EXPECT_EQ(point[1], 100);
  // The whole name in another case finds it; rows are clamped to 1..2.
  std::u16string upper = kLongName;
  // Only the run of n changes case; the rest of the name stays lower case, so the match has to
  // ignore case letter by letter.
  for (char16_t& c : upper) c = c == u'n' ? u'N' : c;
  std::int32_t first[2] = {100, 100}, clamped[2] = {100, 100};
  EXPECT_EQ(rpClientToObject(w, upper.c_str(), first, 1), 0);
  // Row 0 is clamped to row 1, so this point must match the one converted for row 1.
  EXPECT_EQ(rpClientToObject(w, kLongName.c_str(), clamped, 0), 0);
  EXPECT_EQ(first[0], clamped[0]);
  EXPECT_EQ(first[1], clamped[1]);
  EXPECT_LT(first[0], 100);  // the object lies right of the window's left edge
}

// ---------------------------------------------------------------- instances and libraries

TEST_F(Flat, LibraryListsKeepLowerCaseNamesAndSearchOnlyWhereNestedDefinitionsCanBe) {
  RPInstance* r = Compile();
  const char16_t* plain[] = {u"A.KVL", u"second.kvl"};
  EXPECT_EQ(rpSetLibrary(r, plain, 2), 0);
  // The instance keeps its own lower-case list, closed by a null entry after the last name: with
  // two names, index 2 is null.
  ASSERT_NE(r->libraryOwned, nullptr);
  EXPECT_EQ(r->librarySearch, nullptr);
  EXPECT_EQ(r->libraryCount, 2);
  EXPECT_EQ(std::u16string(r->libraryOwned[0]), u"a.kvl");
  EXPECT_EQ(std::u16string(r->libraryOwned[1]), u"second.kvl");
  EXPECT_EQ(r->libraryOwned[2], nullptr);
  const char16_t* withApp[] = {u"x.kvl", u"App.EXE"};
  EXPECT_EQ(rpSetLibrary(r, withApp, 2), 0);
  // One .exe name is enough to switch searching on, and the search list is then the owned array
  // itself, not a second copy. Freeing both would free the same memory twice.
  EXPECT_EQ(r->librarySearch, r->libraryOwned);
  EXPECT_EQ(std::u16string(r->libraryOwned[1]), u"app.exe");
  EXPECT_EQ(rpSetLibrary(nullptr, plain, 2), -5);
  char saved[4];
  std::memcpy(saved, r->tag, 4);
  // An instance is recognised by its tag, so a spoiled tag is refused just like null. It is put
  // back below because TearDown still has to free this instance.
  std::memcpy(r->tag, "xyz", 4);
  EXPECT_EQ(rpSetLibrary(r, plain, 2), -5);
  std::memcpy(r->tag, saved, 4);
}

TEST_F(Flat, SavedLibraryEntryLoadsWithTheSameSyntax) {
  RPInstance* r = Compile();
  const std::u16string lib = TempName("rpflat_lib") + u".kvl";
  // The library is created within this storage context, which stays open until kvstg_end near the
  // end of the test.
  kvstg_context* ctx = kvstg_begin(0);
  ASSERT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
  // The library calls answer 1 for success and 0 for failure, unlike the exports that answer 0 and
  // -5.
  EXPECT_EQ(rpSaveLibrary(r, lib.c_str(), u"report"), 1);
  EXPECT_EQ(rpSaveLibrary(r, nullptr, u"report"), 0);

  // Static because the query below must convert to a plain function pointer and so cannot capture
  // a local.
  static std::int32_t asked = 0;
  // Counts the call, then answers 1; the loaded instance is expected to keep that answer as its
  // no-prompts setting.
  rpBinSetPromptQuery([](ob_this*) { return ++asked, std::int32_t{1}; });
  const char16_t* libraries[] = {lib.c_str()};
  // The fake session pointer is handed to the query, which does not look at it. It must not be
  // dereferenced.
  RPInstance* loaded = rpLoadLibrary(libraries, 1, u"report", reinterpret_cast<ob_this*>(0x10));
  // The query is set globally, so it is removed at once and later loads do not reach it.
  rpBinSetPromptQuery(nullptr);
  ASSERT_NE(loaded, nullptr);
  loose_.push_back(loaded);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(RP_User_Prompts_Are_NOT_Allowed(loaded), 1);
  EXPECT_EQ(RP_User_Prompts_Are_NOT_Allowed(r), 0);
  EXPECT_EQ(RP_User_Prompts_Are_NOT_Allowed(nullptr), 0);
  EXPECT_EQ(loaded->librarySearch, nullptr);  // a .kvl holds no nested definitions
  ASSERT_NE(loaded->libraryOwned, nullptr);

  char16_t* before = Get_Describe(r, u"rowpane.syntax");
  char16_t* after = Get_Describe(loaded, u"rowpane.syntax");
  ASSERT_NE(before, nullptr);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Narrow(before), Narrow(after));
  kvstg_fee(r->storage, before);
  kvstg_fee(loaded->storage, after);

  // The same form from memory.
  const std::vector<std::uint8_t> image = rpBinSaveToImage(r);
  ASSERT_FALSE(image.empty());
  // Only the start address is passed, so the loader has to learn the extent from the image's own
  // content.
  RPInstance* memory = rpLoadMemory(image.data());
  ASSERT_NE(memory, nullptr);
  loose_.push_back(memory);
  EXPECT_EQ(rpLoadMemory(nullptr), nullptr);
  const std::uint8_t junk[12] = {'X', 'Y', 'Z'};
  EXPECT_EQ(rpLoadMemory(junk), nullptr);
  kvstg_end(ctx);
  std::remove(Narrow(lib).c_str());
}

namespace {

// Returns a reference the caller must Release, or null after a recorded failure. The storage is
// opened exclusively, so release it before opening the file another way.
kvp::IStorage* NewStorage(const std::u16string& name) {
  kvp::IStorage* root = nullptr;
  EXPECT_EQ(KVStgCreateDocfile(name.c_str(), kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, 0,
                               &root),
            0);
  return root;
}

kvp::IStorage* OpenStorage(const std::u16string& name) {
  kvp::IStorage* root = nullptr;
  EXPECT_EQ(KVStgOpenStorage(name.c_str(), nullptr, kvp::STGM_READ | kvp::STGM_SHARE_DENY_WRITE, nullptr, 0, &root), 0);
  return root;
}

// Reads column 1 from row 1 until the first answer other than 0, which comes at the row after the
// last. A window without rows gives an empty list.
std::vector<std::u16string> Notes(void* w) {
  std::vector<std::u16string> out;
  for (std::int32_t row = 1;; ++row) {
    char16_t text[32] = {};
    if (rpGetItemString(w, row, 1, text, 32, 0, 0) != 0) break;
    out.emplace_back(text);
  }
  return out;
}

}  // namespace

TEST_F(Flat, SavedRowsTravelBetweenFilesStoragesAndReports) {
  const std::vector<std::u16string> rows = {u"a", u"b", u"c"};
  void* source = Window({u"a", u"b", u"c"});
  const std::u16string saved = TempName("rpflat_rows"), copied = saved + u"_copy";
  // Rows are saved by name into an existing report file, so rpSaveObjects has to run before this
  // succeeds.
  EXPECT_EQ(rpSaveData(saved.c_str(), source), -8);  // no report file there yet
  ASSERT_EQ(rpSaveObjects(saved.c_str(), source), 1);
  EXPECT_EQ(rpSaveData(saved.c_str(), source), 0);
  EXPECT_EQ(rpSaveDataCopy(copied.c_str(), saved.c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(rpSaveDataCopy(nullptr, saved.c_str(), nullptr, nullptr), -5);
  EXPECT_EQ(rpSaveData(nullptr, source), -5);

  // A file's rows into a window, through its storage.
  void* target = Window();
  kvp::IStorage* in = OpenStorage(copied);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(rpLoadData(in, target), 0);
  // Released before the rows are read back, which shows that the window holds them without the
  // storage.
  in->Release();
  EXPECT_EQ(Notes(target), rows);

  // Storage to storage, then into an instance.
  const std::u16string first = saved + u"_s1", second = saved + u"_s2";
  kvp::IStorage* s1 = NewStorage(first);
  kvp::IStorage* s2 = NewStorage(second);
  // A bare new storage takes the rows directly; unlike saving by file name, no report has to be
  // saved in it first.
  EXPECT_EQ(rpSaveDataStorage(s1, source), 0);
  EXPECT_EQ(rpSaveDataCopyStorage(s2, s1, nullptr, nullptr), 0);
  EXPECT_EQ(rpSaveDataCopyStorage(s2, nullptr, nullptr, nullptr), -5);
  void* third = Window();
  // Reads through the storage pointer that was just written, with no commit or reopening in
  // between.
  EXPECT_EQ(rpLoadDataProg(s2, rpInstanceOfWindow(third)), 0);
  EXPECT_EQ(rpLoadDataProg(s2, nullptr), -5);
  EXPECT_EQ(Notes(third), rows);
  s1->Release();
  s2->Release();
  for (const std::u16string* f : {&saved, &copied, &first, &second}) std::remove(Narrow(*f).c_str());
}

TEST_F(Flat, SavedObjectsLoadFromTheirStorageWithTheSameSyntax) {
  void* w = Window({u"a"});
  const std::u16string file = TempName("rpflat_objects");
  ASSERT_EQ(rpSaveObjects(file.c_str(), w), 1);
  kvp::IStorage* in = OpenStorage(file);
  ASSERT_NE(in, nullptr);
  RPInstance* loaded = rpLoadStorage(in, nullptr);
  // The loaded instance is described only after this release, so its syntax cannot depend on the
  // open storage.
  in->Release();
  ASSERT_NE(loaded, nullptr);
  loose_.push_back(loaded);
  char16_t* before = Get_Describe(rpInstanceOfWindow(w), u"rowpane.syntax");
  char16_t* after = Get_Describe(loaded, u"rowpane.syntax");
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Narrow(before), Narrow(after));
  kvstg_fee(rpInstanceOfWindow(w)->storage, before);
  kvstg_fee(loaded->storage, after);
  EXPECT_EQ(rpLoadStorage(nullptr, nullptr), nullptr);
  std::remove(Narrow(file).c_str());
}

TEST_F(Flat, ProgramOfAWindowIsRefusedOnlyForANestedInstance) {
  void* w = Window();
  RPInstance* r = rpInstanceOfWindow(w);
  // Owning nested reports does not hide the program; only the scope flag set next does.
  r->optionFlags |= RP_OPTION_NESTED;  // a report whose rows own nested reports
  EXPECT_EQ(rpGetProgram(w), r);
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;  // a report shown inside another's row
  EXPECT_EQ(rpGetProgram(w), nullptr);
  r->optionFlags &= ~(RP_OPTION_NESTED | RP_OPTION_NESTED_SCOPE);
}

TEST_F(Flat, DataVersionIsReadFromTheDataStreamHead) {
  struct Case {
    const char* head;  // none: no data stream
    std::uint32_t bytes;
    // Taken from the four characters after KRP: 1200 gives 1200 and 0800 gives 800. A stream of 5
    // bytes is too short and gives -1, while ab12 does not start with a digit and gives 0.
    std::int32_t version;
  } cases[] = {
      {"KRP1200abcdefgh", 12, 1200}, {"KRP0800abcde", 12, 800}, {"KRP12", 5, -1}, {"KRPab12xxxxx", 12, 0},
      {nullptr, 0, -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // One digit per case keeps the files apart, which works for up to ten cases.
    const std::u16string name = TempName("rpflat_zqr") + char16_t(u'0' + n++);
    kvp::IStorage* root = nullptr;
    ASSERT_EQ(KVStgCreateDocfile(name.c_str(), kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE,
                                 0, &root),
              0);
    if (c.head) {
      kvp::IStream* s = nullptr;
      ASSERT_EQ(root->CreateStream(u"data", kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, 0, 0,
                                   &s),
                0);
      // Writes just the stated number of bytes, so the first head is cut to 12 of its 15
      // characters.
      s->Write(c.head, c.bytes, nullptr);
      s->Release();
    }
    // The stream is released, then the root committed and released, because the next call opens
    // the file by name and the root holds it exclusively.
    root->Commit(0);
    root->Release();
    EXPECT_EQ(rpGetZqrDataVersion(name.c_str()), c.version) << (c.head ? c.head : "no stream");
    std::remove(Narrow(name).c_str());
  }
  EXPECT_EQ(rpGetZqrDataVersion(u"/nonexistent/file.zqr"), -1);
  EXPECT_EQ(rpGetZqrDataVersion(nullptr), -1);
}

TEST(FlatTabOrder, ComparesTabSequencesAndSortsMissingDefinitionsLast) {
  RPColumnDef ten{}, twenty{};
  ten.tabSequence = 10;
  twenty.tabSequence = 20;
  // The answer is the first sequence minus the second, 10 - 20 = -10, and not merely a sign.
  EXPECT_EQ(rpTabSortCmp(&ten, &twenty), -10);
  EXPECT_EQ(rpTabSortCmp(&twenty, &ten), 10);
  EXPECT_EQ(rpTabSortCmp(nullptr, nullptr), 0);
  EXPECT_EQ(rpTabSortCmp(nullptr, &ten), 1);
  EXPECT_EQ(rpTabSortCmp(&ten, nullptr), -1);
  RPColumnDef low{}, high{};  // the difference is a 16-bit one
  low.tabSequence = -32768;
  high.tabSequence = 1;
  // 1 - (-32768) is 32769, which wraps to -32767 in 16 bits.
  EXPECT_EQ(rpTabSortCmp(&high, &low), static_cast<std::int16_t>(1 + 32768));
}

}  // namespace
