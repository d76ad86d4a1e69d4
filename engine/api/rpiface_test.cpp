/*
 * Tests the function tables through which a host calls the report engine. Each slot is called
 * through an object's vtbl and passes the work on through the replaceable function pointers of
 * rpApiSeams(), which the fixture swaps for spies that log the call as text and give a set answer.
 * So a test can compare the forwarded arguments and the converted result without running the
 * engine; tests that want the engine's own operations call rpApiResetSeams() first. Interfaces
 * compiles one small report and installs the spies, and two fixtures built on it add the external
 * and the graph functions. The log, the answers and the seams are process-wide, so they are
 * cleared between cases and put back at teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/api/apiseams.h"
#include "engine/api/rptables.h"

using kvrp::IKV_RP_ExternalFunctions;
using kvrp::IKV_RP_ExternalFunctionsVtbl;
using kvrp::IKV_RP_SemanticFunctions;
using kvrp::IKV_RP_SemanticFunctionsVtbl;
#include "base/contracts/richtext.h"
#include "base/dbi/dbi.h"
#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "engine/api/rprte.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/graph/bgroperations.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/kernel/kernel.h"

namespace {

// ---------------------------------------------------------------- spies

std::vector<std::string> g_calls;
// Looked up when a spy is called, not when it is installed, so a test may set an answer at any
// time before the call it is meant for.
std::map<std::string, std::intptr_t> g_answers;  // by seam name; missing: 0xFFFF

// Text arguments are logged in quotes so that a case can state them literally. Each unit is cut to
// a char, which keeps ASCII intact. A writable char16_t* buffer does not come here: the template
// below matches it better and logs just p, so uninitialised or stale buffer contents never reach
// the log.
void put_arg(std::ostringstream& o, const char16_t* t) {
  if (!t) {
    o << " null";
    return;
  }
  o << " \"";
  for (; *t; ++t) o << static_cast<char>(*t);
  o << "\"";
}
// Logs the other arguments. Addresses differ from run to run, so a pointer is reduced to p or
// null; a test that must know which pointer arrived puts its own lambda into the seam. Other
// values are cast to long long, so a 16-bit -1 appears as -1 and a fraction would be lost.
template <typename T>
void put_arg(std::ostringstream& o, T v) {
  // The branch has to be chosen at compile time, since a static_cast from a pointer to long long
  // does not compile.
  if constexpr (std::is_pointer_v<T>) o << (v ? " p" : " null");
  else o << ' ' << static_cast<long long>(v);
}

// Gives each operation of RP_API_SEAMS a number of its own. Operations can share a signature, and
// without the number they would share one Spy instantiation and so one label.
enum SeamId {
#define RP_SEAM_ID(op, ret, params, args) kSeam##op,
  RP_API_SEAMS(RP_SEAM_ID)
#undef RP_SEAM_ID
};

// Left undefined; the specialization below takes the function pointer type apart into its return
// type and its arguments.
template <int Id, typename F>
struct Spy;
// The recorder behind one seam. The seam holds a plain function pointer with no room for state, so
// the operation's name lives in a static member of the instantiation, which Id makes unique.
template <int Id, typename R, typename... A>
struct Spy<Id, R (*)(A...)> {
  // Set by install_spies. It is both the first word of the log line and the key for g_answers.
  static inline const char* label = "";
  // Has the seam's own signature, so it can be stored in the seam without a cast. It logs the call
  // first and only then works out an answer.
  static R call(A... a) {
    std::ostringstream o;
    // The name goes first and the comma fold appends the arguments from left to right:
    // FindGroupChange with a report, 4 and 2 gives "FindGroupChange p 4 2".
    o << label;
    (put_arg(o, a), ...);
    g_calls.push_back(o.str());
    // An operation without a return value has been logged by now, so it can be checked through
    // g_calls like the others.
    if constexpr (std::is_void_v<R>) {
      return;
    } else {
      const auto it = g_answers.find(label);
      // Without a set answer a pointer comes back null and a number as 0xFFFF. That number tells
      // the widths apart: carried in 32 bits it stays 65535, cut to a signed 16-bit value it
      // becomes -1, so one default shows which slots narrow the engine's answer.
      const std::intptr_t answer = it == g_answers.end() ? (std::is_pointer_v<R> ? 0 : 0xFFFF) : it->second;
      if constexpr (std::is_pointer_v<R>) return reinterpret_cast<R>(answer);
      else return static_cast<R>(answer);
    }
  }
};

// Points each seam at its spy. decltype(s.op) picks the instantiation that fits the seam's exact
// type, and the label is written before the seam is switched. A lambda that a test has stored in a
// seam is overwritten, so tests replace single seams after this has run.
void install_spies() {
  RPApiSeams& s = rpApiSeams();
#define RP_SEAM_SPY(op, ret, params, args)          \
  Spy<kSeam##op, decltype(s.op)>::label = #op;       \
  s.op = &Spy<kSeam##op, decltype(s.op)>::call;
  RP_API_SEAMS(RP_SEAM_SPY)
#undef RP_SEAM_SPY
}

// Several numbers here return as expected values further down: header height 10 and detail height
// 20, the two columns with note first and qty second, tab sequence 32766 on note, which reads as
// no tab stop, and 10 on qty. Changing one of them means changing those tests.
const char16_t kReport[] =
    u"release 12;\n"
    u"rowpane(units=0 timer_interval=0 color=1 processing=0)\n"
    u"header(height=10 color=\"0\")\n"
    u"detail(height=20 color=\"0\")\n"
    u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=number name=qty dbname=\"qty\"))\n"
    u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"16\" width=\"200\" name=note tabsequence=32766)\n"
    u"column(band=detail id=2 x=\"220\" y=\"4\" height=\"16\" width=\"80\" name=qty tabsequence=10)\n";

// The base fixture: a compiled report, an object with the semantic functions and spies in the
// seams. Derived fixtures call its SetUp first and its TearDown last, because what they add uses
// the report and the seams.
class Interfaces : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // The report member has an initializer, so it is compiled before SetUp starts; here the
    // outcome is checked, with the compiler's message shown on failure.
    ASSERT_TRUE(report) << std::string(report.error.begin(), report.error.end());
    // Compiling may leave the instance without its report object. The tests reach through
    // report->report and the slots refuse an instance that lacks one, so it is made here if
    // needed.
    if (!report->report) rpCreateRowpaneObject(report.r, &report->report);
    ASSERT_NE(report->report, nullptr);
    object = CreateSemanticFunctions();
    ASSERT_NE(object, nullptr);
    // The spies go in after the report and the function object exist, and the log and the answers
    // are emptied last, so a test starts with no calls from the setup.
    install_spies();
    g_calls.clear();
    g_answers.clear();
  }
  void TearDown() override {
    object->vtbl->Destroy(object);
    // The seams belong to the process, not to the fixture. Left in place, the spies or a test's
    // lambda would answer for whichever test runs next.
    rpApiResetSeams();
    CompileTest::TearDown();
  }
  // The slots are plain functions without a this pointer, so a call names the object twice:
  // t().RowCount(object, ...).
  const IKV_RP_SemanticFunctionsVtbl& t() const { return *object->vtbl; }
  Compiled report{kReport};
  IKV_RP_SemanticFunctions* object = nullptr;
};

// ---------------------------------------------------------------- the table

// How an operation treats a missing report: -13 and 0; result untouched
// and 0; or its own rule (tested apart).
// (DeleteRow and InsertRow answer 1 whatever the call they make gave.)
enum Missing { kMinus13, kUntouched, kMinus13Ran };

// One slot to try. The lambda calls the slot by member name, and pos serves just to label a
// failure, so a wrong pos would not make a test fail.
struct Row {
  int pos;
  // Instance and result pointer come from the test, so one entry can be run against the compiled
  // report, an instance without a report and a null pointer.
  std::int32_t (*call)(IKV_RP_SemanticFunctions* s, RPInstance* i, std::intptr_t* result);
  // Compared with the first line in the log. It starts with the seam's name, which need not be the
  // slot's: GetText arrives as GetCurrentText.
  const char* engine;   // the engine call and its arguments
  bool sixteen;         // a 16-bit engine answer: 0xFFFF gives -1
  // What happens when the instance has no report. kMinus13 stores -13 and returns 0, kUntouched
  // stores nothing and returns 0, and kMinus13Ran stores -13 but returns 1, as a completed call
  // does.
  Missing missing;
};

// Wraps a slot call in a lambda without captures, which converts to the plain function pointer in
// Row and RtCase. The entries name its parameters directly: r is written wherever the slot takes
// its result pointer, which is not the last place for every slot, as GetItemStringEx shows.
#define OP(name, ...) [](IKV_RP_SemanticFunctions* s, RPInstance* i, std::intptr_t* r) -> std::int32_t { \
  return s->vtbl->name(s, i, __VA_ARGS__); }
// The form for slots that take nothing but the instance and the result pointer.
#define OP0(name) [](IKV_RP_SemanticFunctions* s, RPInstance* i, std::intptr_t* r) -> std::int32_t { \
  return s->vtbl->name(s, i, r); }

// Targets for the slots that fill a buffer or a value. They are globals because a lambda without
// captures cannot name a test's local variables. The spies write nothing into them; what counts is
// that a non-null pointer and the capacity 64 arrive.
char16_t g_buffer[64];
SHTime g_time;
SHDEC g_dec;
double g_number;

// The expected text shows where a slot does more than pass its arguments on. SetItem is given 2,
// 3, 1 and the engine sees 3 1 2. GetItemDateTime, GetItemDecimal and GetItemNumber share one
// engine call and differ in an inserted 3, 10 or 2. DeleteRowEx hands its flag on, while DeleteRow
// fills in 0. The expand and collapse slots share Tree and differ in its first number. Where the
// fourth field is true, the default answer 0xFFFF must arrive as -1.
const Row kRows[] = {
    {1, OP0(AcceptText), "AcceptText p 0 0", false, kMinus13},
    {2, OP(ClearValues, 3, r), "ResetColumnValues p 3", true, kMinus13},
    {9, OP(Find, u"qty>1", 2, 9, 1, r), "Find p \"qty>1\" 2 9 1", false, kMinus13},
    {10, OP(FindEx, u"qty>1", 2, 9, r), "Find p \"qty>1\" 2 9 0", false, kMinus13},
    {11, OP(FindGroupChange, 4, 2, r), "FindGroupChange p 4 2", false, kMinus13},
    {14, OP(GenerateResultSet, 1, r), "GenerateResultSet p 1", false, kMinus13},
    {18, OP(GetItemStatus, 5, 2, 1, r), "GetItemStatus p 5 2 1", true, kMinus13},
    {20, OP(GetNextModified, 5, 1, r), "GetNextModified p 5 1", false, kMinus13},
    {24, OP0(GroupCalc), "GroupCalc p", true, kMinus13},
    {26, OP(GetRowIdFromRow, 5, 2, r), "GetRowIdFromRow p 5 2", false, kMinus13},
    {27, OP(GetRowFromRowId, 7, 0, r), "GetRowFromRowId p 7 0", false, kMinus13},
    {30, OP(OleActivate, 1, 2, 3, r), "OleActivate p 1 2 3", true, kMinus13},
    {31, OP0(ResetUpdate), "ResetUpdate p", false, kMinus13},
    {32, OP(SetItemStatus, 1, 2, 0, 4, r), "SetItemStatus p 1 2 0 4", true, kMinus13},
    {33, OP(SetPosition, u"t1", u"header", 1, r), "SetEditPosition p \"t1\" \"header\" 1", true, kMinus13},
    {34, OP(SetSQLPreview, u"select 1", r), "SetSQLSyntax p \"select 1\"", true, kMinus13},
    {36, OP0(ShareDataOff), "ShareDataOff p", true, kMinus13},
    {37, OP0(DBCancel), "DBCancel p", true, kMinus13},
    {38, OP(GetDBError, g_buffer, 64, r), "GetDBError p p 64", false, kMinus13},
    {39, OP0(DeletedCount), "DeletedCount p", false, kMinus13},
    {40, OP(DeleteRowEx, 3, 1, r), "DeleteRow p 3 1", false, kMinus13},
    {41, OP(DeleteRow, 3, r), "DeleteRow p 3 0", false, kMinus13Ran},
    {43, OP0(FilteredCount), "FilteredCount p", false, kMinus13},
    {44, OP(GetBorderStyle, 2, r), "GetBorderStyle p 2", true, kMinus13},
    {45, OP0(GetClickedColumn), "GetClickedColumn p", false, kMinus13},
    {46, OP0(GetClickedRow), "GetClickedRow p", false, kMinus13},
    {48, OP0(GetColumn), "GetCurrentColumn p", false, kMinus13},
    {49, OP0(GetColumnName), "GetCurrentColumnName p", false, kUntouched},
    {52, OP(GetItemDateTime, 2, 1, &g_time, 0, 1, r), "GetItemNumber p 2 1 p 3 0 1", true, kMinus13},
    {53, OP(GetItemDecimal, 2, 1, &g_dec, 1, 0, r), "GetItemNumber p 2 1 p 10 1 0", true, kMinus13},
    {54, OP(GetItemNumber, 2, 2, &g_number, 2, 0, r), "GetItemNumber p 2 2 p 2 2 0", true, kMinus13},
    {55, OP(GetItemString, 2, 1, g_buffer, 64, 0, 1, r), "GetItemValue p 2 1 p 0 1 64 p 0", true, kMinus13},
    {57, OP(GetItemUnformattedString, 2, 1, g_buffer, 64, 0, 0, r), "GetItemValue p 2 1 p 0 0 64 p 0", true,
     kMinus13},
    {58, OP(GetItemStringEx, 2, 1001, g_buffer, 64, 0, 0, r, 5), "GetItemStringAlloc p 2 1001 p 64 0 0", true,
     kMinus13},
    {59, OP(GetItemFormattedString, 2, 1, g_buffer, 64, 0, 0, r), "GetItemFormatted p 2 1 p 0 0 64 p", true,
     kMinus13},
    {60, OP0(GetRow), "GetCurrentRow p", false, kMinus13},
    {61, OP(GetSelectedRow, 4, r), "GetSelectedRow p 4", false, kMinus13},
    {63, OP(GetText, g_buffer, 64, r), "GetCurrentText p p 64", false, kMinus13},
    {64, OP(GetTransVendor, g_buffer, 64, r), "GetDBSetting p 0 p 64", true, kMinus13},
    {66, OP(GetTransLogpass, g_buffer, 64, r), "GetDBSetting p 2 p 64", true, kMinus13},
    {70, OP(GetTransDatabasepass, g_buffer, 64, r), "GetDBSetting p 6 p 64", true, kMinus13},
    {71, OP(GetTransParm, g_buffer, 64, r), "GetDBSetting p 7 p 64", true, kMinus13},
    {72, OP(GetValidate, 2, g_buffer, 64, r), "GetColumnValidation p 2 p 64", true, kMinus13},
    {73, OP(GetValue, 2, 5, g_buffer, 64, r), "GetColumnValue p 2 p 64 5", true, kMinus13},
    {75, OP(ImportData, 2, nullptr, r), "ImportData p 2 null", false, kMinus13},
    {76, OP(InsertRowEx, 3, 1, r), "InsertRow p 3 1", false, kMinus13},
    {77, OP(InsertRow, 3, r), "InsertRow p 3 0", false, kMinus13Ran},
    {78, OP(IsSelected, 3, r), "IsSelected p 3", false, kMinus13},
    {80, OP(SetDetailHeight, 1, 4, 30, r), "SetDetailHeight p 1 4 30", true, kMinus13},
    {81, OP(SetHTMLAction, u"a", u"c", r), "SetHTMLAction p \"a\" \"c\"", true, kMinus13},
    {82, OP(Print, 1, r), "Print p 1 null", false, kMinus13},
    {85, OP(PrintStart, 0, r), "PrintStart p 0 null", false, kMinus13},
    {90, OP(RowsDiscard, 1, 2, 1, r), "RowsDiscard p 1 2 1", true, kMinus13},
    {91, OP0(ModifiedCount), "ModifiedCount p", false, kMinus13},
    {93, OP0(Reset), "Reset p", false, kMinus13},
    {94, OP(ReselectRow, 2, r), "ReselectRow p 2", false, kMinus13},
    {95, OP0(ResetTransObject), "ResetTransObject p", true, kMinus13},
    {96, OP(Retrieve, 63, nullptr, r), "Retrieve p null 1", false, kMinus13},
    {98, OP0(RowCount), "RowCount p", false, kMinus13},
    {100, OP(SaveAsAscii, u"f", u"\t", u"\"", u"\r\n", 0, r), "SaveAsAscii p \"f\" \"\t\" \"\"\" \"\r\n\" 0", false,
     kMinus13},
    {101, OP(SaveAsFormattedText, u"f", 2, u",", u"'", u"\n", 1, r),
     "SaveAsFormattedText p \"f\" 2 \",\" \"'\" \"\n\" 1", false, kMinus13},
    {106, OP(SelectRow, 0, 1, r), "SelectRow p 0 1 1", true, kMinus13},
    {107, OP(SetBorderStyle, 2, 5, r), "SetBorderStyle p 2 5", true, kMinus13},
    {110, OP(SetFilter, u"qty>1", r), "SetFilter p \"qty>1\"", false, kMinus13},
    {111, OP(SetFormat, 2, u"#,##0", r), "SetColumnFormat p 2 \"#,##0\"", true, kMinus13},
    {116, OP(SetItem, 2, 3, 1, 0, nullptr, r), "SetItem p 3 1 2 0 null", true, kMinus13},
    {115, OP(SetItemDefault, 2, 3, 1, nullptr, r), "SetItem p 3 1 2 0 null", true, kMinus13Ran},
    {117, OP(SetItemFromText, 3, 1, u"x", 0, r), "SetItemFromText p 3 1 \"x\" 0", true, kMinus13},
    {120, OP(SetSQLSelect, u"select 2", r), "SetSQLSelect p \"select 2\"", false, kMinus13},
    {121, OP(SetSort, u"qty A", r), "SetSort p \"qty A\"", false, kMinus13},
    {122, OP(SetTabOrder, 2, 10, r), "SetTabOrder p 2 10", false, kMinus13},
    {123, OP(SetText, u"typed", r), "SetEditText p \"typed\"", true, kMinus13},
    {125, OP(SetTransObject, nullptr, r), "SetTransObject p null", true, kMinus13},
    {126, OP(SetValidate, 2, u"qty>0", r), "SetColumnValidation p 2 \"qty>0\"", true, kMinus13},
    {127, OP(SetValue, 2, 3, u"a\t1", r), "SetColumnCodeTableValue p 2 3 \"a\t1\"", true, kMinus13},
    {129, OP(Update, 1, 0, r), "Update p 1 0", false, kMinus13},
    {130, OP(SetRowFocusIndicatorEx, u"pic", 4, r), "SetRowFocusIndicator p 4 0 \"pic\"", true, kMinus13},
    {131, OP(SetRowFocusIndicator, 2, 4, r), "SetRowFocusIndicator p 4 2 null", true, kMinus13},
    {132, OP(SetItemTyped, 1, 2, 0, 2, nullptr, r), "SetItemTyped p 1 2 0 2 null", true, kMinus13},
    {138, OP(PrintStartEx, 1, r), "PrintStart p 1 null", false, kMinus13},
    {139, OP(Expand, 3, 1, r), "Tree p 0 3 1 0 null", false, kMinus13},
    {140, OP(Collapse, 3, 1, r), "Tree p 1 3 1 0 null", false, kMinus13},
    {141, OP0(ExpandAll), "Tree p 2 0 0 0 null", false, kMinus13},
    {142, OP0(CollapseAll), "Tree p 3 0 0 0 null", false, kMinus13},
    {143, OP(ExpandAllChildren, 3, 2, r), "Tree p 4 3 2 0 null", false, kMinus13},
    {144, OP(CollapseAllChildren, 3, 2, r), "Tree p 5 3 2 0 null", false, kMinus13},
    {145, OP(ExpandLevel, 2, r), "Tree p 6 0 2 0 null", false, kMinus13},
    {146, OP(CollapseLevel, 2, r), "Tree p 7 0 2 0 null", false, kMinus13},
    {148, OP(SelectTreeNode, 3, 1, 1, r), "Tree p 9 3 1 1 null", false, kMinus13},
    {149, OP(SetWSObject, nullptr, r), "SetWSObject p null", true, kMinus13},
};

// Runs each entry against the compiled report and checks three things: the slot returns 1, the
// first call in the log is the expected one, and the answer has the expected width. Further calls
// after the first are not looked at.
TEST_F(Interfaces, EachPositionCallsItsEngineOperationWithItsArguments) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pos);
    // Without this, front() would keep showing the first entry's call.
    g_calls.clear();
    // Neither -1 nor 65535, so a slot that stores nothing is caught.
    std::intptr_t result = 12345;
    EXPECT_EQ(row.call(object, report.r, &result), 1);
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ(g_calls.front(), row.engine);
    // The spies answer 0xFFFF: a 16-bit answer arrives as -1.
    EXPECT_EQ(result, row.sixteen ? -1 : 0xFFFF);
  }
}

// Runs the same entries without a report. The slot has to notice this before it reaches the
// engine, so no spy may have been called, and the outcome must follow the entry's Missing rule.
TEST_F(Interfaces, WithoutAReportEachPositionGivesMinus13OrLeavesTheResult) {
  // An instance that exists but has no report object, as opposed to the null instance tried at the
  // end of the loop.
  RPInstance empty{};
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.pos);
    g_calls.clear();
    std::intptr_t result = 12345;
    const std::int32_t ran = row.missing == kMinus13Ran ? 1 : 0;
    EXPECT_EQ(row.call(object, &empty, &result), ran);
    EXPECT_EQ(result, row.missing == kUntouched ? 12345 : -13);
    // An empty log shows that the slot turned back before the seam instead of handing a null
    // report on.
    EXPECT_TRUE(g_calls.empty());
    result = 12345;
    // A null instance must give the same return value as an instance without a report, rather than
    // being read.
    EXPECT_EQ(row.call(object, nullptr, &result), ran);
  }
}

// The host calls by position, so the order of the members is part of the contract. The test looks
// at the table both as a struct and as an array of pointers.
TEST_F(Interfaces, TheTableHasItsPositionsInOrder) {
  const auto& table = rpSemanticTable();
  // Works because the table is read as one function pointer after another, with nothing between
  // them; a member of another size would shift each position after it.
  const void* const* slots = reinterpret_cast<const void* const*>(&table);
  // A null entry would crash a host that calls that position, so positions without a real
  // operation must be filled as well.
  for (int p = 0; p < kvrp::KV_RP_SEMANTIC_POSITIONS; ++p) EXPECT_NE(slots[p], nullptr) << p;
  EXPECT_EQ(reinterpret_cast<const void*>(table.rprte_set_units), reinterpret_cast<const void*>(&rprte_set_units));
  // The same function must be found by name and as position 175. This fixes how many entries stand
  // before it: adding or dropping one makes the test fail even if the names still match.
  EXPECT_EQ(reinterpret_cast<const void*>(slots[175]), reinterpret_cast<const void*>(&rprte_set_units));
  // Destroying a null object is accepted and answers 1.
  EXPECT_EQ(object->vtbl->Destroy(nullptr), 1);
}

// These slots report a missing report in their own way, so they do not fit the shared table. The
// preset values (7 in result, 1 in window) tell a value that was written from one that was left
// alone.
TEST_F(Interfaces, OperationsWithTheirOwnRuleForAMissingReport) {
  RPInstance empty{};
  std::intptr_t result = 7;
  std::uint8_t* blob = nullptr;
  std::int32_t length = 0;
  // The -13 goes into the length here and the result keeps its 7.
  EXPECT_EQ(t().GetFullState(object, &empty, &blob, &length, &result), 0);
  EXPECT_EQ(length, -13);
  EXPECT_EQ(result, 7);
  std::int32_t status = 0;
  // GetChanges puts the -13 into the status. The null length pointer is accepted because the call
  // fails before there is a length to store.
  EXPECT_EQ(t().GetChanges(object, &empty, &blob, nullptr, &status, &result), 0);
  EXPECT_EQ(status, -13);
  EXPECT_EQ(result, 7);
  // Describe returns 0 and stores nothing, so the return value is the caller's sole sign of
  // failure.
  EXPECT_EQ(t().Describe(object, &empty, u"rowpane.units", &result), 0);
  EXPECT_EQ(result, 7);
  // Starts as a non-null address so that clearing it can be seen.
  void* window = reinterpret_cast<void*>(1);
  EXPECT_EQ(t().GetWindowHandle(object, nullptr, &window), 0);
  EXPECT_EQ(window, nullptr);
  EXPECT_EQ(t().PrintStartEx(object, nullptr, 1, &result), 0);
  EXPECT_EQ(result, -13);
  result = 7;
  // Here the report is present and the second one, to share with, is null; the answer is the same
  // -13 as for a missing report.
  EXPECT_EQ(t().ShareData(object, report.r, nullptr, &result), 0);
  EXPECT_EQ(result, -13);
  result = 7;
  // A null request counts as missing too, although the report itself is there.
  EXPECT_EQ(t().ImportDataEx(object, report.r, 2, nullptr, &result), 0);
  EXPECT_EQ(result, -13);
}

// ---------------------------------------------------------------- rich text

struct RtCase {
  const char* name;
  std::int32_t (*call)(IKV_RP_SemanticFunctions* s, RPInstance* i, std::intptr_t* result);
  const char* message;  // the message sent with its parameters
  // Tells apart the two outcomes of a call made while the instance has no window.
  bool failsWithoutWindow;
};

// After the window the text holds the message number and its two parameters. PrintStart adds its
// flag to 16, so 1 gives 17 and 0 gives 16, under the number Print uses. GetColumn and
// GetColumnName share 1314 and differ in the first parameter. SetTabOrder cuts both values to 16
// bits: 0x10002 becomes 2 and 0x1FFFF becomes -1. SelectRow swaps its arguments, so row 5 with
// flag 1 is sent as 1 5.
const RtCase kRt[] = {
    {"AcceptText", OP0(AcceptText), "SendWindowMessage p 1338 0 0", false},
    {"Print", OP(Print, 1, r), "SendWindowMessage p 1303 1 0", true},
    {"PrintStart", OP(PrintStart, 1, r), "SendWindowMessage p 1303 17 0", true},
    {"PrintStart 0", OP(PrintStart, 0, r), "SendWindowMessage p 1303 16 0", true},
    {"Retrieve", OP(Retrieve, 7, nullptr, r), "SendWindowMessage p 1306 1 0", true},
    {"Update", OP(Update, 1, 0, r), "SendWindowMessage p 1304 1 0", false},
    {"DeleteRowEx", OP(DeleteRowEx, 4, 0, r), "SendWindowMessage p 1307 0 4", false},
    {"Sort", OP0(Sort), "SendWindowMessage p 1308 0 0", false},
    {"InsertRowEx", OP(InsertRowEx, 2, 0, r), "SendWindowMessage p 1312 0 2", false},
    {"GetRow", OP0(GetRow), "SendWindowMessage p 1313 0 0", false},
    {"GetColumn", OP0(GetColumn), "SendWindowMessage p 1314 0 0", false},
    {"GetColumnName", OP0(GetColumnName), "SendWindowMessage p 1314 1 0", false},
    {"RowCount", OP0(RowCount), "SendWindowMessage p 1320 0 0", false},
    {"DeletedCount", OP0(DeletedCount), "SendWindowMessage p 1321 0 0", false},
    {"FilteredCount", OP0(FilteredCount), "SendWindowMessage p 1322 0 0", false},
    {"ModifiedCount", OP0(ModifiedCount), "SendWindowMessage p 1323 0 0", false},
    {"Reset", OP0(Reset), "SendWindowMessage p 1329 0 0", false},
    {"SetTabOrder", OP(SetTabOrder, 0x10002, 0x1FFFF, r), "SendWindowMessage p 1330 2 -1", false},
    {"SelectRow", OP(SelectRow, 5, 1, r), "SendWindowMessage p 1333 1 5", false},
    {"GetSelectedRow", OP(GetSelectedRow, 3, r), "SendWindowMessage p 1334 0 3", false},
    {"GetClickedColumn", OP0(GetClickedColumn), "SendWindowMessage p 1335 0 0", false},
    {"GetClickedRow", OP0(GetClickedRow), "SendWindowMessage p 1336 0 0", false},
    {"IsSelected", OP(IsSelected, 3, r), "SendWindowMessage p 1337 0 3", false},
    {"ReselectRow", OP(ReselectRow, 3, r), "SendWindowMessage p 1342 0 3", false},
    {"GetBorderStyle", OP(GetBorderStyle, 2, r), "SendWindowMessage p 1343 2 0", false},
    {"SetBorderStyle", OP(SetBorderStyle, 2, 4, r), "SendWindowMessage p 1344 2 4", false},
    {"Scroll", OP(Scroll, 1316, 9, r), "SendWindowMessage p 1316 0 9", false},
    {"SetFilter", OP(SetFilter, nullptr, r), "SendWindowMessage p 1311 0 0", false},
    {"SetSort", OP(SetSort, nullptr, r), "SendWindowMessage p 1309 0 0", false},
    {"SetSQLSelect", OP(SetSQLSelect, nullptr, r), "SendWindowMessage p 1341 0 0", false},
    {"ImportData", OP(ImportData, 3, nullptr, r), "SendWindowMessage p 1328 3 0", false},
};

// Under the rich-text style the slots send a message to the control's window in place of the
// engine call. The list is run twice, with a window and without one, and the slot returns 1 both
// times, so only the result tells the caller what happened.
TEST_F(Interfaces, UnderTheRichTextStyleEachOperationSendsItsMessage) {
  report->processing = RP_STYLE_RICHTEXT;
  // An invented handle. The spy in SendWindowMessage logs it as p and does not use it as a window.
  report->window = reinterpret_cast<void*>(0x5000);
  // The answer 6 must reach the caller unchanged; it differs from the preset 99 and from the -1
  // used for a failure.
  g_answers["SendWindowMessage"] = 6;
  for (const RtCase& c : kRt) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    std::intptr_t result = 99;
    EXPECT_EQ(c.call(object, report.r, &result), 1);
    // Exactly one call: the message replaces the engine operation and is not sent in addition to
    // it.
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], c.message);
    EXPECT_EQ(result, 6);
  }
  // Without the control's window: Retrieve, Print and PrintStart store -1,
  // the others leave the result as the caller set it.
  report->window = nullptr;
  for (const RtCase& c : kRt) {
    SCOPED_TRACE(c.name);
    g_calls.clear();
    std::intptr_t result = 99;
    EXPECT_EQ(c.call(object, report.r, &result), 1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(result, c.failsWithoutWindow ? -1 : 99);
  }
  // The style is put back so that teardown finds the report as it was compiled.
  report->processing = 0;
}

// ---------------------------------------------------------------- algorithms

TEST_F(Interfaces, SaveAsTakesNamesUpTo255Units) {
  // 255 units is the longest name that is passed on. The unit pushed on below makes it 256, and
  // then the slot stores -1 without calling the engine. It returns 1 in both cases, so a caller
  // has to look at the result.
  std::u16string name(255, u'n');
  std::intptr_t result = 0;
  g_answers["SaveAs"] = 1;
  EXPECT_EQ(t().SaveAs(object, report.r, -3, name.c_str(), 2, &result), 1);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(g_calls.size(), 1u);
  name.push_back(u'n');
  g_calls.clear();
  EXPECT_EQ(t().SaveAs(object, report.r, 3, name.c_str(), 2, &result), 1);
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(g_calls.empty());
}

// The engine's side fills the request block with the chosen file, and the slot copies it back into
// the caller's variables. The lambda in the seam acts as that side and checks what the block holds
// on arrival.
TEST_F(Interfaces, SaveAsExCopiesTheChoiceWithinTheCapacity) {
  // The dispatcher's choice of file: a long name, type and options back.
  rpApiSeams().SaveAs = [](RPRowpane*, void* q) -> std::int32_t {
    auto* request = static_cast<RPSaveAsBlock*>(q);
    // The slot must have added the flag that asks for a choice; the caller passes just 4 in
    // options.
    EXPECT_EQ(request->options & RP_SAVEAS_USER_CHOICE, RP_SAVEAS_USER_CHOICE);
    // The block's name starts empty, so the caller's filled buffer is not taken for a name.
    EXPECT_EQ(request->file[0], 0);
    const std::u16string chosen = u"c:\\reports\\chosen.csv";
    // The size counts the terminator, so the slot finds the end of the name in the block.
    std::memcpy(request->file, chosen.c_str(), (chosen.size() + 1) * sizeof(char16_t));
    request->type = 3;
    return 1;
  };
  char16_t file[8];
  // Gives each unit the value 0x5555, so any unit the slot writes can be told from one it left
  // alone.
  std::memset(file, 0x55, sizeof file);
  std::int32_t type = 1, options = 4;
  std::intptr_t result = 0;
  // The capacity passed is 6 although the array holds 8 units. Five units and the terminator fit,
  // which makes c:\re from the longer path, and the two units behind them show whether the slot
  // kept to the limit.
  EXPECT_EQ(t().SaveAsEx(object, report.r, &type, file, 6, &options, &result), 1);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(std::u16string(file), u"c:\\re");
  EXPECT_EQ(file[6], 0x5555);  // nothing past the capacity
  EXPECT_EQ(type, 3);
  // options goes both ways: the caller's 4 is kept and the flag added by the slot stays visible
  // afterwards.
  EXPECT_EQ(options, 4 | RP_SAVEAS_USER_CHOICE);
}

// The slot hands the engine a negated sourceKind, here -4 for 4, and the caller's block must still
// hold 4 afterwards. A caller may therefore use the same block again without its sign changing
// from call to call.
TEST_F(Interfaces, ImportDataExLeavesTheCallersRequestAsItWas) {
  RPImportRequest request{u"file.txt", 4, 1, 0, 1, 0, 1};
  std::int16_t seen = 0;
  // The seam takes a plain function pointer, so the lambda cannot capture seen and reaches it
  // through a static pointer instead. The pointer is set in a statement of its own, because a
  // static initializer would run just once.
  static std::int16_t* s_seen;
  s_seen = &seen;
  rpApiSeams().ImportData = [](RPRowpane*, std::int32_t, void* q) -> std::int32_t {
    *s_seen = static_cast<RPImportRequest*>(q)->sourceKind;
    return 5;
  };
  std::intptr_t result = 0;
  EXPECT_EQ(t().ImportDataEx(object, report.r, 2, &request, &result), 1);
  EXPECT_EQ(result, 5);
  EXPECT_EQ(seen, -4);
  EXPECT_EQ(request.sourceKind, 4);
}

// Each scroll code becomes a scroller code, and the row argument 12 matters for 1315 alone, where
// it is the row to go to. For the other codes it is dropped, as the expected texts show.
TEST_F(Interfaces, ScrollCodesMapToTheScrollersCodes) {
  const std::pair<std::int32_t, const char*> cases[] = {
      {1315, "ScrollToRow p 12"}, {1316, "ScrollByCode p 2"}, {1317, "ScrollByCode p 1"},
      {1318, "ScrollByCode p 10"}, {1319, "ScrollByCode p 9"}, {1324, "ScrollByCode p 6"},
      {1326, "ScrollByCode p 8"},
  };
  for (const auto& [code, call] : cases) {
    g_calls.clear();
    std::intptr_t result = 0;
    EXPECT_EQ(t().Scroll(object, report.r, code, 12, &result), 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0], call);
  }
  g_calls.clear();
  // 1320 is not a scroll code. The slot still returns 1, but calls nothing and leaves the result
  // at 77.
  std::intptr_t result = 77;
  EXPECT_EQ(t().Scroll(object, report.r, 1320, 12, &result), 1);
  EXPECT_EQ(result, 77);
  EXPECT_TRUE(g_calls.empty());
}

// Reads two attributes through the editor window. The result says whether the value is usable: 0
// when it was stored, -2 when the editor's answer is not a usable one, -1 when there is no editor.
TEST_F(Interfaces, RichTextEditorAttributes) {
  // Static so that the lambda below can read it without a capture.
  static std::intptr_t s_answer;
  rpApiSeams().EditorWindow = [](RPInstance*) -> void* { return reinterpret_cast<void*>(0x77); };
  rpApiSeams().SendWindowMessage = [](void*, std::uint32_t m, std::uintptr_t, std::intptr_t) -> std::intptr_t {
    // The value under test is the answer to 3071; any other message gets 0.
    return m == 3071 ? s_answer : 0;
  };
  // Alignment: the editor's 1 and 2 swap; 4 is not an alignment.
  const std::pair<std::intptr_t, std::pair<std::intptr_t, std::int32_t>> align[] = {
      {0, {0, 0}}, {1, {0, 2}}, {2, {0, 1}}, {3, {0, 3}}, {4, {-2, -9}}};
  for (const auto& [editor, expected] : align) {
    s_answer = editor;
    // The -9 shows whether the slot stored an alignment. For the editor's 4 it must still be
    // there, with -2 in the result.
    std::int32_t alignment = -9;
    std::intptr_t result = 5;
    EXPECT_EQ(t().GetRichTextAlign(object, report.r, &alignment, &result), 1);
    EXPECT_EQ(result, expected.first);
    EXPECT_EQ(alignment, expected.second);
  }
  // The cast goes through an unsigned value, so a 64-bit intptr_t holds 2147483648 and not a
  // negative number. The slot must recognise this answer as no colour in that form too.
  s_answer = static_cast<std::intptr_t>(0x80000000u);
  std::int32_t colour = 0;
  std::intptr_t result = 5;
  t().GetRichTextColor(object, report.r, &colour, &result);
  EXPECT_EQ(result, -2);
  s_answer = 0x00FF00;
  t().GetRichTextColor(object, report.r, &colour, &result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(colour, 0x00FF00);
  // Without an editor window the slot returns 1 and stores -1, which keeps this case apart from
  // the -2 above.
  rpApiSeams().EditorWindow = [](RPInstance*) -> void* { return nullptr; };
  EXPECT_EQ(t().GetRichTextColor(object, report.r, &colour, &result), 1);
  EXPECT_EQ(result, -1);
}

// The slot acts on a broadcast when the target is 16523 and the message 1350. The first two calls
// each get one of the two wrong, and the result has to stay 42.
TEST_F(Interfaces, BroadcastReachesOnlyTheDataStoresTransactionMessage) {
  std::intptr_t result = 42;
  EXPECT_EQ(t().BroadcastMessage(object, report.r, 16522, 1350, 0, 0, &result), 1);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(t().BroadcastMessage(object, report.r, 16523, 1351, 0, 0, &result), 1);
  EXPECT_EQ(result, 42);
  EXPECT_TRUE(g_calls.empty());
  // The variable's address serves as the transaction object; its value is not used.
  int transaction = 0;
  report->dataTable->transaction = &transaction;
  // The message names another address than the one the data table holds, so the report keeps its
  // transaction. The result becomes 0, which tells this case from the ignored messages, where it
  // stays 42.
  EXPECT_EQ(t().BroadcastMessage(object, report.r, 16523, 1350, 0, reinterpret_cast<std::intptr_t>(&transaction + 1),
                                 &result),
            1);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(g_calls.empty());  // another transaction object: kept
  // Now the addresses match and the report's transaction is reset, through the same seam the
  // ResetTransObject slot uses.
  EXPECT_EQ(t().BroadcastMessage(object, report.r, 16523, 1350, 0, reinterpret_cast<std::intptr_t>(&transaction),
                                 &result),
            1);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "ResetTransObject p");
  // The table would otherwise keep the address of a local variable that is gone by the time the
  // report is torn down.
  report->dataTable->transaction = nullptr;
}

// SetTrans writes the eight settings in a fixed order that follows its parameters, not the setting
// numbers. A null parameter is written as an empty text rather than skipped, so no value of an
// earlier connection stays behind.
TEST_F(Interfaces, SetTransSetsAllEightFieldsAndCountsOnlyTheParameters) {
  std::intptr_t result = 31;
  EXPECT_EQ(t().SetTrans(object, report.r, u"db", nullptr, u"secret", u"log", u"pw", u"srv", u"usr", nullptr, &result),
            1);
  const std::vector<std::string> expected = {
      "SetDBSetting p 4 \"db\"",    "SetDBSetting p 0 \"\"",    "SetDBSetting p 6 \"secret\"",
      "SetDBSetting p 1 \"log\"",   "SetDBSetting p 2 \"pw\"",  "SetDBSetting p 3 \"srv\"",
      "SetDBSetting p 5 \"usr\"",   "SetDBSetting p 7 \"\""};
  EXPECT_EQ(g_calls, expected);
  // Each spy answered 0xFFFF and the result is still 31: without the last parameter, the answers
  // of the eight calls do not reach the caller.
  EXPECT_EQ(result, 31);
  EXPECT_EQ(t().SetTrans(object, report.r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"p=1",
                         &result),
            1);
  EXPECT_EQ(result, -1);  // the parameters' 16-bit answer
}

// The descriptions are texts with tabs between their parts, cut to the caller's capacity including
// the terminator. These lookups succeed without touching the result, so it keeps its 3 until one
// fails.
TEST_F(Interfaces, ObjectInformationIsWrittenWithinTheCapacity) {
  rpApiResetSeams();  // the real name lookup
  report->report->RebuildNameHashes();
  char16_t text[8];
  std::intptr_t result = 3;
  // The text has 7 units and needs 8 with its terminator, so it fits exactly.
  EXPECT_EQ(t().GetObjectInfoByName(object, report.r, u"qty", text, 8, &result), 1);
  EXPECT_EQ(std::u16string(text), u"1\tqty\t2");
  // A capacity of 6 leaves 5 units, so the name is cut to "not" and the last part is lost. The
  // slot does not report the cut.
  EXPECT_EQ(t().GetObjectInfoByName(object, report.r, u"note", text, 6, &result), 1);
  EXPECT_EQ(std::u16string(text), u"1\tnot");
  EXPECT_EQ(result, 3);
  // An unknown name gives -5 in the result; the return value is still 1.
  EXPECT_EQ(t().GetObjectInfoByName(object, report.r, u"nothing", text, 8, &result), 1);
  EXPECT_EQ(result, -5);
  // The report has two columns, so number 3 does not exist, which gives -2.
  EXPECT_EQ(t().GetColumnInfo(object, report.r, 3, text, 8, &result), 1);
  EXPECT_EQ(result, -2);
  // Preset to 9 so that the 0 must have been written by the slot.
  std::int16_t tab = 9;
  EXPECT_EQ(t().GetObjectTabValue(object, report.r, u"note", &tab, &result), 1);
  EXPECT_EQ(tab, 0);  // 32766: no tab stop
  EXPECT_EQ(result, 0);
}

// The shipped table calls the engine itself: RowCount at position 98.
TEST_F(Interfaces, TheDefaultsAreTheEnginesOwnOperations) {
  // From here on the seams hold the engine's own operations, so the answers come from the report
  // itself and not from a spy.
  rpApiResetSeams();
  std::intptr_t result = -7;
  EXPECT_EQ(t().RowCount(object, report.r, &result), 1);
  // Compared with a direct call on the report object, so the test does not depend on how many rows
  // the report holds.
  EXPECT_EQ(result, report->report->RowCount());
  // The tree operations are the report's own: a report of another style
  // answers -16.
  EXPECT_EQ(t().ExpandAll(object, report.r, &result), 1);
  EXPECT_EQ(result, -16);
  EXPECT_EQ(t().SelectTreeNode(object, report.r, 1, 1, 1, &result), 1);
  EXPECT_EQ(result, -16);
  // The column and click services are the report's: no click yet, no
  // current column, a column object without border settings, a column
  // without one.
  struct {
    const char* what;
    std::int32_t (*call)(IKV_RP_SemanticFunctions* s, RPInstance* i, std::intptr_t* r);
    std::intptr_t expected;
  } own[] = {
      {"GetClickedRow", OP0(GetClickedRow), 0},
      {"GetClickedColumn", OP0(GetClickedColumn), 0},
      {"GetColumnName", OP0(GetColumnName), 0},
      {"GetBorderStyle 2", OP(GetBorderStyle, 2, r), 0},
      {"GetBorderStyle 9", OP(GetBorderStyle, 9, r), -2},
      {"GetRichTextSize", OP(GetRichTextSize, nullptr, r), -1},  // no in-place editor
  };
  for (const auto& o : own) {
    // -7 is none of the expected values, so a slot that stores nothing is caught in each case.
    result = -7;
    EXPECT_EQ(o.call(object, report.r, &result), 1) << o.what;
    EXPECT_EQ(result, o.expected) << o.what;
  }
  // An operation the engine does not have yet fails visibly.
  EXPECT_EQ(t().SaveAsFormattedText(object, report.r, u"f", 0, u",", u"'", u"\n", 0, &result), 1);
  EXPECT_EQ(result, RP_API_NOT_BUILT);
}

// A culture name set on a report is kept in its instance. The seam for nested instances answers
// null here, so the walk ends at the outer report.
TEST_F(Interfaces, CultureGoesToEveryNestedReport) {
  Compiled nested{kReport};
  ASSERT_TRUE(nested);
  if (!nested->report) rpCreateRowpaneObject(nested.r, &nested->report);
  // Every report object of the outer report resolves to the nested one,
  // which has none itself.
  rpApiSeams().NestedInstance = [](RPInstance*, RPGob*) -> RPInstance* { return nullptr; };
  EXPECT_EQ(t().SetCultureFormat(object, report.r, u"de-DE"), 1);
  EXPECT_EQ(std::u16string(report->cultureName[0]), u"de-DE");
  // Null removes the stored name; the slot does not keep an empty text in its place.
  EXPECT_EQ(t().SetCultureFormat(object, report.r, nullptr), 1);
  EXPECT_EQ(report->cultureName[0], nullptr);
  EXPECT_EQ(t().SetCultureFormat(object, nullptr, u"x"), 0);
}

// ---------------------------------------------------------------- rich-text callbacks

TEST_F(Interfaces, PrintInfoCarriesTheControlsParity) {
  rpApiResetSeams();
  // The report and the control number this setting differently: 1 in the report comes out as
  // parity 2, and further down parity 1 goes in as 2. Both directions are tested, so a mapping
  // that is changed on one side alone is noticed.
  report->printRangeInclude = 1;
  report->printCopies = 2;
  report->printOrientation = 2;
  report->marginLeft = 11;
  report->optionFlags |= RP_OPTION_NOUSERPROMPT | RP_OPTION_PRINT_COLLATE;
  RTC_PrintSpec info{};
  // A field the engine has no value for. The slot must fill the block field by field and leave
  // this one alone.
  info.further1 = 77;
  EXPECT_EQ(rprte_print_info(object, report.r, &info), 1);
  EXPECT_EQ(info.parity, 2);
  EXPECT_EQ(info.copies, 2);
  EXPECT_EQ(info.marginLeft, 11);
  EXPECT_EQ(info.collate, 1);
  EXPECT_EQ(info.noProgress, 1);
  EXPECT_EQ(info.further1, 77);  // not the engine's
  // The same block is changed and sent back, so the second half tests the way from the control
  // into the report.
  info.parity = 1;
  info.orientation = 1;
  info.documentName = u"doc";
  info.prompt = 1;
  EXPECT_EQ(rprte_print_info_set(object, report.r, &info), 1);
  EXPECT_EQ(report->printRangeInclude, 2);
  EXPECT_EQ(report->printOrientation, 1);
  // Compared by content, since the report need not hold the caller's pointer.
  EXPECT_EQ(std::u16string(report->printDocumentName), u"doc");
  EXPECT_NE(report->optionFlags & RP_OPTION_PRINT_PROMPT, 0u);
  RPInstance empty{};
  EXPECT_EQ(rprte_print_info(object, &empty, &info), 0);
}

// Calls the callbacks directly, without the table, using the definitions of the two columns. The
// seams are reset because real names have to be found and real tab sequences read.
TEST_F(Interfaces, ChainAndUnitCallbacks) {
  rpApiResetSeams();
  report->report->RebuildNameHashes();
  RPGob* note = report->report->FindObjectByName(u"note");
  RPGob* qty = report->report->FindObjectByName(u"qty");
  ASSERT_TRUE(note && qty);
  void* first = note->definition;
  std::intptr_t result = 9;
  // Whether a column counts as updateable follows its tab sequence here: note with 32766 gives 0
  // and qty with 10 gives 1.
  EXPECT_EQ(rprte_check_gobcol_update(object, note->definition, &result), 1);
  EXPECT_EQ(result, 0);  // tab sequence 32766
  EXPECT_EQ(rprte_check_gobcol_update(object, qty->definition, &result), 1);
  EXPECT_EQ(result, 1);
  // The result is 1 from the call before, so the 0 checked next was really written.
  rprte_column_updateable(object, first, 1, &result);
  EXPECT_EQ(result, 0);
  rprte_column_name(object, first, 7, &result);
  EXPECT_EQ(result, 0);
  // 1000 gives unit 2; 2540 and 5 both give unit 3. The 5 comes after 1000, so its 3 must have
  // been stored by that call and cannot be left from the first one.
  const std::pair<std::int32_t, std::int16_t> units[] = {{2540, 3}, {1000, 2}, {5, 3}};
  for (const auto& [code, expected] : units) {
    EXPECT_EQ(rprte_set_units(object, report.r, code), 1);
    EXPECT_EQ(report->units, expected);
  }
}

// ---------------------------------------------------------------- external functions

class External : public Interfaces {
 protected:
  void SetUp() override {
    Interfaces::SetUp();
    external = CreateExternalFunctions();
    ASSERT_NE(external, nullptr);
  }
  void TearDown() override {
    // The external functions go first, then the stores, then what the base fixture made.
    external->vtbl->Destroy(external);
    // A test may have destroyed a report already, or let the engine do so. The list of live
    // instances is asked by address first, and the instance is read only if it is still in it.
    for (RPInstance* r : stores_)
      if (rpLiveContains(r) && r->report) r->report->Destroy();
    Interfaces::TearDown();
  }
  // A completed data store without a window.
  RPInstance* DataStore() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    // Compiled without a Compiled object around it, so nothing frees it by itself; stores_ takes
    // over that duty below.
    RPInstance* r = rpCompile(kReport, error, nullptr, 0);
    EXPECT_NE(r, nullptr);
    // While the behaviour is 0, creating a data store completes the instance without making a
    // window, so null is the expected return. The setting outlasts the call and is set to 1 again
    // directly afterwards.
    rpSetDataStoreHWndBehavior(0);
    EXPECT_EQ(rpCreateWindow(nullptr, u"", RP_CSTYLE_DATASTORE, 0, 0, 100, 100, nullptr, 0, nullptr, r), nullptr);
    rpSetDataStoreHWndBehavior(1);
    stores_.push_back(r);
    return r;
  }
  const IKV_RP_ExternalFunctionsVtbl& x() const { return *external->vtbl; }
  IKV_RP_ExternalFunctions* external = nullptr;
  // Instances that the tests compiled themselves. Whatever is still live in here is destroyed in
  // TearDown, so a test does not free them, even when an ASSERT leaves it early.
  std::vector<RPInstance*> stores_;
};

// Checks that no position of the external table is null, that the reserved ones are callable, and
// how the getters answer without a report.
TEST_F(External, ReservedPositionsAndTheRulesForAMissingReport) {
  const auto& table = rpExternalTable();
  void* const* slots = reinterpret_cast<void* const*>(&table);
  for (int p = 0; p < kvrp::KV_RP_EXTERNAL_POSITIONS; ++p) EXPECT_NE(slots[p], nullptr) << p;
  using Reserved = std::int32_t (*)(IKV_RP_ExternalFunctions*);
  // The reserved positions have no operation to call by name, so they are called by number. They
  // must be real functions that return 0, not null pointers.
  for (int p = 138; p <= 143; ++p) EXPECT_EQ(reinterpret_cast<Reserved>(slots[p])(external), 0) << p;
  RPInstance empty{};
  // A length getter gives -5 (0xFFFB in 16 bits), the result-carrying ones
  // -13.
  std::int16_t length = 0;
  // The same -5 is stored in two widths: this length is 16 bits wide and reads as 0xFFFB when
  // taken as unsigned, the text length below is 32 bits wide.
  EXPECT_EQ(x().GetDBErrorLength(external, &empty, &length), 0);
  EXPECT_EQ(static_cast<std::uint16_t>(length), 0xFFFB);
  std::int32_t wide = 0;
  EXPECT_EQ(x().GetTextLength(external, nullptr, &wide), 0);
  EXPECT_EQ(wide, -5);
  std::int32_t mode = 0;
  EXPECT_EQ(x().GetStorageMode(external, &empty, &mode), 0);
  EXPECT_EQ(mode, -13);
  std::intptr_t result = 0;
  std::int16_t count = 0;
  EXPECT_EQ(x().GetColumnCount(external, &empty, &count, &result), 0);
  EXPECT_EQ(result, -13);
  // With a report the count is the two columns of kReport, and the result changes from -13 to 0.
  EXPECT_EQ(x().GetColumnCount(external, report.r, &count, &result), 1);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(result, 0);
  // SetCtrlOption without a control object stores nothing.
  EXPECT_EQ(x().SetCtrlOption(external, report.r, 5), 0);
  EXPECT_EQ(x().SetCtrlOption(external, nullptr, 5), 0);
  EXPECT_EQ(x().Destroy(nullptr), 1);
}

// Preparing the graphs builds each graph object's graph once: the report
// then has it cached.
TEST_F(External, PreparingGraphsBuildsTheGraphOfEveryGraphObject) {
  Compiled c(Def(u"rowpane(units=1)\n"
                 u"table(column=(type=char(20) name=note dbname=\"note\") column=(type=number name=qty dbname=\"qty\"))\n"
                 u"graph(band=summary name=g1 x=\"1\" y=\"1\" height=\"100\" width=\"100\" category=\"note\" "
                 u"values=\"qty\")\n"
                 u"graph(band=summary name=g2 x=\"1\" y=\"1\" height=\"100\" width=\"100\")\n"
                 u"data(\"a\", 1, \"b\", 2)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The graphs take their data from the report, so the report is prepared with its two data rows
  // before the graphs are.
  c->report->Prepare();
  std::int32_t cached = -1;
  std::intptr_t result = 0;
  EXPECT_EQ(x().PrepareGraphs(external, c.r), 1);
  for (const char16_t* name : {u"g1", u"g2"}) {
    auto* g = dynamic_cast<IRPGraphObject*>(c->report->FindObjectByName(name));
    ASSERT_NE(g, nullptr);
    // g2 has neither category nor values and must have a graph all the same.
    EXPECT_NE(g->EngineGraph(c->report, false), nullptr) << Ascii(name);
  }
  // Asks by name whether the graph is cached; the -1 set before shows that the slot stored the
  // answer.
  EXPECT_EQ(x().GraphHasCache(external, c.r, u"g1", &cached, &result), 1);
  EXPECT_EQ(cached, 1);
  EXPECT_EQ(x().PrepareGraphs(external, nullptr), 0);
}

// Expressions are checked for the kind their selector names, in the
// report's compile context; a refusal brings the compiler's message, cut
// to the caller's buffer.
TEST_F(External, ExpressionsAreCheckedForTheKindTheSelectorNames) {
  struct {
    const char16_t* text;
    std::int32_t selector;
    std::int32_t valid;
  } cases[] = {
      {u"qty > 1", 0, 1},        // yes/no
      {u"qty * 2", 2, 1},        // number
      {u"note + 'x'", 4, 1},     // text
      {u"qty > ", 0, 0},         // not an expression
      {u"nosuchcolumn + 1", 99, 0},
      {u"note", 99, 1},          // any type
  };
  for (const auto& c : cases) {
    std::int32_t valid = -1;
    char16_t error[8];
    // Filled with a mark so that both the message and its terminator must come from the slot. The
    // compiler's messages can be longer than 8 units, and a copy without a terminator would fail
    // the search below.
    std::fill(std::begin(error), std::end(error), u'#');
    EXPECT_EQ(x().ValidateExpression(external, report.r, c.text, c.selector, &valid, error, 8), 1);
    EXPECT_EQ(valid, c.valid) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // The error buffer is looked at for refused expressions alone; what a valid one leaves in it
    // is not fixed here.
    if (!c.valid) {
      EXPECT_NE(error[0], u'#');
      EXPECT_NE(std::find(error, error + 8, u'\0'), error + 8) << "cut to the buffer";
    }
  }
  // A crosstab checks against its source's columns, and its own context
  // stays as it was.
  Compiled source(Def(u"table(column=(type=number name=amount dbname=\"amount\"))\n"));
  ASSERT_TRUE(source) << Ascii(source.error);
  // Remembered because checking a crosstab has to work with the source's columns; afterwards the
  // report must have its own context again.
  RPExprCompileContext* context = report->exprContext;
  report->processing = RP_STYLE_CROSSTAB;
  report->crosstabSource = source.r;
  // amount exists in the source alone and qty in the report alone, so the two answers swap if the
  // wrong columns are searched.
  for (const auto& [text, expected] : {std::pair{u"amount > 1", 1}, std::pair{u"qty > 1", 0}}) {
    std::int32_t valid = -1;
    EXPECT_EQ(x().ValidateExpression(external, report.r, text, 0, &valid, nullptr, 0), 1);
    EXPECT_EQ(valid, expected) << Ascii(text);
  }
  EXPECT_EQ(report->exprContext, context);
  report->processing = 0;
  // The source is a local that goes away before the fixture's report does, so the link to it is
  // cut here.
  report->crosstabSource = nullptr;
  std::int32_t valid = -1;
  EXPECT_EQ(x().ValidateExpression(external, nullptr, u"1", 0, &valid, nullptr, 0), 0);
  // Without a place for the answer the slot refuses the call, even though report and expression
  // are fine.
  EXPECT_EQ(x().ValidateExpression(external, report.r, u"1", 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(valid, -1);
}

// A full state builds the report anew; the script object that asked for it
// takes the new report over through kvvm, and without kvvm nothing is made.
struct RowpaneChangeSeen {
  void* context = nullptr;
  void* object = nullptr;
  // Starts non-null so that a recorded null window can be told from one that was not recorded.
  void* window = reinterpret_cast<void*>(1);
  RPInstance* instance = nullptr;
  int calls = 0;
};
// Global because the lambda in the seam cannot capture; the test empties it before use.
RowpaneChangeSeen g_change;

// Takes the full state of a store with two rows, builds a new report from it and checks what the
// script object is told. Then it tries the ways this can fail: nobody takes the report over, the
// bytes are no state, there are no bytes.
TEST_F(External, SetFullStateRebuildsTheReportAndHandsItToTheScriptObject) {
  // The spies would return made-up answers, but a state has to be written and read for real here.
  rpApiResetSeams();
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* store = rpCompile(Def(u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                                    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n")
                                    .c_str(),
                                error, nullptr, 0);
  ASSERT_NE(store, nullptr);
  stores_.push_back(store);
  ASSERT_EQ(store->report->Init(), 1);
  store->report->InsertRow(0, 0, 0);
  store->report->InsertRow(0, 0, 0);
  ASSERT_EQ(store->report->RowCount(), 2);
  std::uint8_t* blob = nullptr;
  std::int32_t size = 0;
  ASSERT_GT(store->report->GetFullState(&blob, &size), 0);
  g_change = {};
  rpApiSeams().RowpaneChange = [](void* c, void* o, void* w, RPInstance* i) -> std::int32_t {
    // The right side is built before it is assigned, so the old count is still there to be raised
    // by one.
    g_change = {c, o, w, i, g_change.calls + 1};
    return 1;
  };
  // Only the addresses matter: they must arrive in the seam unchanged.
  int context = 0, receiver = 0;
  // storage, like window below, starts as a non-null address, so the null found afterwards was
  // written by the slot.
  void* storage = reinterpret_cast<void*>(1);
  RPInstance* made = nullptr;
  void* window = reinterpret_cast<void*>(1);
  std::intptr_t result = 0;
  // Set to 0 for the call alone, so that the new data store is completed without a window, and set
  // back before the checks.
  rpSetDataStoreHWndBehavior(0);
  EXPECT_EQ(t().SetFullState(object, nullptr, blob, size, 1, nullptr, &context, &receiver, &storage, &made, &window,
                             &result),
            1);
  rpSetDataStoreHWndBehavior(1);
  EXPECT_EQ(result, 1);
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, store);
  EXPECT_EQ(window, nullptr) << "a data store while data stores are window-less";
  EXPECT_EQ(storage, nullptr);
  EXPECT_EQ(g_change.calls, 1);
  EXPECT_EQ(g_change.context, &context);
  EXPECT_EQ(g_change.object, &receiver);
  EXPECT_EQ(g_change.window, nullptr);
  EXPECT_EQ(g_change.instance, made);
  ASSERT_NE(made->report, nullptr);
  EXPECT_EQ(made->report->RowCount(), store->report->RowCount()) << "the rows came with it";
  // The new report belongs to the caller and is not in stores_. It has to be freed now, because
  // the next call writes over the pointer.
  rpFree(made);

  // kvvm is not in this process: the new report is dropped, -1.
  rpApiResetSeams();
  rpSetDataStoreHWndBehavior(0);
  EXPECT_EQ(t().SetFullState(object, nullptr, blob, size, 1, nullptr, &context, &receiver, &storage, &made, &window,
                             &result),
            1);
  rpSetDataStoreHWndBehavior(1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(made, nullptr);
  // Bytes that are no state, and no bytes.
  const std::uint8_t junk[16] = {1, 2, 3};
  EXPECT_EQ(t().SetFullState(object, nullptr, junk, sizeof junk, 1, nullptr, nullptr, nullptr, &storage, &made,
                             &window, &result),
            1);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(t().SetFullState(object, nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr, &storage, &made, &window,
                             &result),
            0);
  EXPECT_EQ(result, -1);
  // The state was allocated in the store's storage, so it goes back there, and before TearDown
  // destroys the store.
  kvstg_fee(store->storage, blob);
}

// The filter check and the resource names are the syntax information
// interface's own.
TEST_F(External, FiltersAreVerifiedAndResourcesNamedByTheInformationInterface) {
  struct Case {
    const char16_t* filter;
    std::int32_t valid;
    const char* error;
  } cases[] = {{u"qty > 1", 1, ""},
               {u"qty + 1", 0, "Expression does not evaluate to true/false."},
               {u"sum(qty for all) > 1", 0, "Expression cannot contain an aggregate function."}};
  for (const Case& c : cases) {
    std::int32_t valid = -1;
    char16_t error[64] = {};
    EXPECT_EQ(x().VerifyFilter(external, report.r, c.filter, &valid, error, 64), 1);
    EXPECT_EQ(valid, c.valid);
    EXPECT_EQ(std::string(error, error + std::char_traits<char16_t>::length(error)), c.error);
  }
  std::int32_t valid = -1;
  // Room for 8 units leaves 7 of the message and the terminator.
  char16_t tiny[8] = {};
  EXPECT_EQ(x().VerifyFilter(external, report.r, u"qty + 1", &valid, tiny, 8), 1);
  EXPECT_EQ(std::u16string(tiny), u"Express");  // cut to the buffer
  EXPECT_EQ(x().VerifyFilter(external, nullptr, u"qty > 1", &valid, nullptr, 0), 0);

  // The list is returned in this storage, so it has to be read before kvstg_end below.
  kvstg_context* storage = kvstg_begin(0);
  std::intptr_t result = 0;
  EXPECT_EQ(x().InfoResourceNames(external, storage, nullptr, const_cast<char16_t*>(u"/nonexistent/x.kvl"),
                                  const_cast<char16_t*>(u"d_none"), &result),
            1);
  // The result carries the address of a list. It is non-null even though the library does not
  // exist, so a caller can count the entries without asking for null first.
  ASSERT_NE(result, 0);
  EXPECT_EQ(shlist_get_count(reinterpret_cast<shlist*>(result)), 0);  // nothing loads: an empty list
  kvstg_end(storage);
}

TEST_F(External, ProcessingStylesByTheirCodes) {
  // Each case holds the processing style, the rows per detail and the code expected. Rows per
  // detail matter for style 0, where 1 gives code 1 and 2 gives code 7; style 2 stays at 6 either
  // way. Style 7 gives 0.
  const std::tuple<std::int16_t, std::int32_t, std::int32_t> cases[] = {
      {0, 1, 1}, {1, 1, 2}, {2, 1, 6}, {3, 1, 4}, {4, 1, 8}, {5, 1, 9}, {8, 1, 10}, {9, 1, 11}, {7, 1, 0},
      {0, 2, 7}, {2, 2, 6}};
  for (const auto& [style, across, code] : cases) {
    report->processing = style;
    report->rowsPerDetail = across;
    std::int32_t out = -1;
    EXPECT_EQ(x().GetProcessingStyle(external, report.r, &out), 1);
    EXPECT_EQ(out, code) << style << " " << across;
  }
  // Both fields are put back to the values the report had, since the loop changed the report
  // itself.
  report->processing = 0;
  report->rowsPerDetail = 1;
}

TEST_F(External, ClientScriptOptionsBecomeSevenWords) {
  // Filled by the lambda, which has no captures. The words are copied because the array belongs to
  // the slot and ends with the call.
  static std::vector<std::int32_t> s_words;
  static std::int32_t s_answer;
  rpApiSeams().GenJSFile = [](const char16_t*, const std::int32_t* w) -> std::int32_t {
    s_words.assign(w, w + 7);
    return s_answer;
  };
  // The low four bits of the first byte become the first four words, lowest bit first, and the low
  // two bits of the second byte the next two; the seventh word is 1 in each case. So 0x05 and 0x02
  // give 1 0 1 0, then 0 1, then 1. The generator's answer is turned into 0 for 0 and 3, -2 for
  // 0x80000000 and -3 for -7.
  const std::tuple<std::uint8_t, std::uint8_t, std::int32_t, std::vector<std::int32_t>, std::intptr_t> cases[] = {
      {0x0F, 0x03, 0, {1, 1, 1, 1, 1, 1, 1}, 0},
      {0x05, 0x02, 3, {1, 0, 1, 0, 0, 1, 1}, 0},
      {0x00, 0x00, static_cast<std::int32_t>(0x80000000u), {0, 0, 0, 0, 0, 0, 1}, -2},
      {0x00, 0x00, -7, {0, 0, 0, 0, 0, 0, 1}, -3}};
  for (const auto& [first, second, answer, words, expected] : cases) {
    s_answer = answer;
    std::intptr_t result = 9;
    EXPECT_EQ(x().GenJSFile(external, u"out.js", first, second, &result), 1);
    EXPECT_EQ(s_words, words);
    EXPECT_EQ(result, expected);
  }
  // Without a file name the slot returns 0 and stores -1.
  std::intptr_t result = 9;
  EXPECT_EQ(x().GenJSFile(external, nullptr, 1, 1, &result), 0);
  EXPECT_EQ(result, -1);
}

// The shipped slots reach the generator itself: the same texts as the
// generator's own entry points, the failures with their messages, and the
// request block's storage holding what the request-block slot hands back.
TEST_F(External, SyntaxSlotsGiveTheGeneratorsTexts) {
  rpApiResetSeams();
  kvstg_context* storage = kvstg_begin(0);
  // Copies a returned text and gives the original back to the storage, so each text can be
  // compared without being freed by hand. A null text reads as empty.
  const auto generated = [&](char16_t* text) {
    std::u16string s = text ? text : u"";
    if (text) kvstg_fee(storage, text);
    return s;
  };
  // The block must hold two columns, so the space of one column is added behind the structure. It
  // starts as zeros, which later ends the names that are copied in without a terminator.
  std::vector<unsigned char> block(sizeof(RPSyntaxDesc) + sizeof(RPSyntaxDescColumn), 0);
  auto* d = reinterpret_cast<RPSyntaxDesc*>(block.data());
  d->columnCount = 2;
  const std::u16string a = u"orders.id", b = u"orders.name";
  std::copy(a.begin(), a.end(), d->columns[0].dbName);
  d->columns[0].type = 2;
  std::copy(b.begin(), b.end(), d->columns[1].dbName);
  d->columns[1].length = 30;
  const char16_t* select = u"SELECT id, name FROM orders";
  char16_t error[256] = {};
  // The text made by the generator's own entry point is the measure: the slot has to return the
  // same one, whatever it looks like.
  const std::u16string direct = generated(rpSyntaxFromDesc(storage, nullptr, d, select, nullptr, u"rowpane(units=1)", error));
  ASSERT_FALSE(direct.empty()) << std::string(error, error + std::char_traits<char16_t>::length(error));
  char16_t* text = nullptr;
  EXPECT_EQ(x().SyntaxFromDesc(external, storage, nullptr, d, select, nullptr, u"rowpane(units=1)", error, &text), 1);
  EXPECT_EQ(generated(text), direct);
  // Starts as a non-null address. On failure the slot must clear it, or the caller would take the
  // old value for a text and free it.
  text = reinterpret_cast<char16_t*>(1);
  EXPECT_EQ(x().SyntaxFromDesc(external, storage, nullptr, d, select, nullptr, u"rowpane(units=5)", error, &text), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(std::u16string(error), u"Style string 'rowpane(units=5)' is not valid.");

  KvDbRequest request{};
  request.storage = storage;
  // An empty statement is refused, while the null statement used next is allowed and means that
  // the block's columns are read.
  EXPECT_EQ(x().SyntaxFromSQL(external, storage, nullptr, &request, u"", nullptr, nullptr, error, &text), 0);
  EXPECT_EQ(std::u16string(error), u"Empty string is not a valid SQL Select.");
  // Without a statement the report reads the block's current (here empty)
  // column list.
  const std::u16string sql = generated(rpSyntaxFromSQL(storage, nullptr, &request, nullptr, nullptr, u"rowpane(units=1)", error));
  // Just the beginning is fixed here: the release line ends in CR LF, and the style's units=1 is
  // followed by further settings.
  ASSERT_EQ(sql.rfind(u"release 12;\r\nrowpane(units=1 ", 0), 0u) << std::string(sql.begin(), sql.end());
  EXPECT_EQ(x().SyntaxFromSQL(external, storage, nullptr, &request, nullptr, nullptr, u"rowpane(units=1)", error, &text), 1);
  EXPECT_EQ(generated(text), sql);

  char16_t* record = nullptr;
  // This slot takes no storage of its own but uses the one in the request block. It returns two
  // texts, the syntax and a record for the message, and both belong to the caller.
  EXPECT_EQ(x().SyntaxFromSQLEx(external, &request, nullptr, u"rowpane(units=1)", nullptr, &record, &text), 1);
  EXPECT_EQ(generated(text), sql);
  ASSERT_NE(record, nullptr);
  // On success the record is an empty text, not null, and has to be freed all the same.
  EXPECT_EQ(record[0], 0);
  kvstg_fee(storage, record);
  EXPECT_EQ(x().SyntaxFromSQLEx(external, &request, u"", u"", nullptr, &record, &text), 0);
  EXPECT_EQ(text, nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::u16string(record), u"Empty string is not a valid SQL Select.");
  kvstg_fee(storage, record);
  // A block without storage has nowhere to put either.
  request.storage = nullptr;
  // Preset so that the null shows the slot cleared it, rather than leaving the caller with an
  // address that nobody allocated.
  record = reinterpret_cast<char16_t*>(1);
  EXPECT_EQ(x().SyntaxFromSQLEx(external, &request, nullptr, u"", nullptr, &record, &text), 0);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(x().SyntaxFromSQLEx(external, nullptr, nullptr, u"", nullptr, &record, &text), 0);
  // Ended after the last text has been given back, since the texts live in this storage.
  kvstg_end(storage);
  install_spies();
}

// Attaching stores the window in the instance and then sends the control its messages in a fixed
// order. The words array is just an address for the handle, because the spy sends nothing to it.
TEST_F(External, AttachingTheRichTextWindowTellsTheControlInOrder) {
  rpApiResetSeams();
  install_spies();
  report->processing = RP_STYLE_RICHTEXT;
  std::intptr_t words[4] = {};
  EXPECT_EQ(x().AttachRichTextWindow(external, report.r, words), 1);
  std::vector<std::string> sent;
  // Attaching may go through other seams as well. Those calls are filtered out, so the test fixes
  // the order of the messages and nothing else.
  for (const std::string& c : g_calls)
    if (c.rfind("SendWindowMessage", 0) == 0) sent.push_back(c);
  const std::vector<std::string> expected = {"SendWindowMessage p 3106 0 0", "SendWindowMessage p 3104 0 0"};
  EXPECT_EQ(sent, expected);  // no initial rows: no 3051
  EXPECT_EQ(report->window, static_cast<void*>(words));
  // With the definition's rows the control is told 3051 last.
  ASSERT_EQ(tblInsertRow(report.r, 0, RP_BUFFER_PRIMARY, 0), 1);
  g_calls.clear();
  EXPECT_EQ(x().AttachRichTextWindow(external, report.r, words), 1);
  sent.clear();
  for (const std::string& c : g_calls)
    if (c.rfind("SendWindowMessage", 0) == 0) sent.push_back(c);
  const std::vector<std::string> withRows = {"SendWindowMessage p 3106 0 0", "SendWindowMessage p 3104 0 0",
                                             "SendWindowMessage p 3051 0 0"};
  EXPECT_EQ(sent, withRows);
  // The window is the address of the local array, which must not stay in the report after the
  // test.
  report->window = nullptr;
  report->processing = 0;
  EXPECT_EQ(x().AttachRichTextWindow(external, report.r, words), 0);  // not the rich-text style
}

// The option block of a rich-text report: each flag in its own word, the
// texts and field lists, the page unit, the margins and the paper.
TEST_F(External, TheRichTextOptionBlockCarriesTheReportsSettings) {
  Compiled rt(Def(u"rowpane(processing=7 richtext.tabbar=yes richtext.spacesvisible=yes richtext.rulerbar=yes "
                  u"richtext.wordwrap=no richtext.displayonly=yes richtext.initialfile=\"f.rtf\" "
                  u"richtext.backcolor=255 print.margin.left=11 print.margin.right=22 print.margin.top=33 "
                  u"print.margin.bottom=44 print.paper.size=9 print.orientation=2)\n"
                  u"table(column=(type=char(10) name=a dbname=\"a\"))\ndetail(height=20)\n"));
  ASSERT_TRUE(rt) << Ascii(rt.error);
  ASSERT_NE(rt->richText, nullptr);
  if (!rt->report) rpCreateRowpaneObject(rt.r, &rt->report);
  RPRichTextOptions o;
  // A field that the slot does not write reads as 0x5A5A5A5A or as a non-null pointer, so
  // forgetting one makes a comparison fail.
  std::memset(&o, 0x5A, sizeof o);
  ASSERT_EQ(x().GetRichTextOptions(external, rt.r, &o), 1);
  const std::int32_t flags[] = {o.wordWrap, o.pictureFrame, o.returnsVisible, o.spacesVisible,
                                o.controlCharsVisible, o.showRuler, o.showStatusBar, o.displayOnly, o.rowpaneBound};
  // Comparing the flags as one list catches a value that ended up in its neighbour's word.
  // wordWrap is 0 because the definition says no; spacesVisible, showRuler and displayOnly are 1
  // because it says yes.
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(flags), std::end(flags)),
            (std::vector<std::int32_t>{0, 0, 0, 1, 0, 1, 1, 1, 1}));
  EXPECT_EQ(o.hScrollBar, 0);
  EXPECT_EQ(o.backColor, 255u);
  ASSERT_NE(o.documentFile, nullptr);
  EXPECT_EQ(std::u16string(o.documentFile), u"f.rtf");
  EXPECT_EQ(o.measure, rt->richText->pageUnit);
  // The definition names no document, so the slot has to store null over the filled block.
  EXPECT_EQ(o.documentName, nullptr);
  const std::int32_t margins[] = {o.marginLeft, o.marginTop, o.marginRight, o.marginBottom};
  // Left, top, right, bottom is the order used here, while the definition lists right before top.
  // Its four margins differ, so two swapped fields would show.
  EXPECT_EQ(std::vector<std::int32_t>(std::begin(margins), std::end(margins)),
            (std::vector<std::int32_t>{rt->marginLeft, rt->marginTop, rt->marginRight, rt->marginBottom}));
  EXPECT_EQ(o.paperSize, rt->printPaperSize);
  EXPECT_EQ(o.orientation, rt->printOrientation);
  // Only a rich-text report has the block.
  EXPECT_EQ(x().GetRichTextOptions(external, report.r, &o), 0);
  EXPECT_EQ(x().GetRichTextOptions(external, nullptr, &o), 0);
}

// Writes a library with three entries and reads it back through the listing slots. Two entries are
// reports; the .srf entry must not turn up in either kind of listing.
TEST_F(External, LibraryListingsOfReportEntries) {
  const std::string dir = ::testing::TempDir();
  const std::string path8 = dir + "iface_listing.kvd";
  const std::u16string path(path8.begin(), path8.end());
  // A file left from a run that stopped early would get in the way of creating the library.
  std::remove(path8.c_str());
  kvstg_context* ctx = kvstg_begin(0);
  ASSERT_EQ(LMI_CreateLibrary(ctx, path.c_str(), nullptr), 0);
  LmiLibrary* lib = LMI_OpenLibrary(ctx, path.c_str(), LMI_MODE_READWRITE, 0);
  ASSERT_NE(lib, nullptr);
  const std::pair<const char16_t*, const char16_t*> entries[] = {
      {u"d_orders.rpo", u"two\r\nlines\tand tab"}, {u"d_items.rpo", u""}, {u"f_calc.srf", u"not a report"}};
  for (const auto& [name, comment] : entries) {
    // An entry is opened for writing, written and closed before the next one. The comment is given
    // on opening, and one byte of content is enough for a listing.
    ASSERT_EQ(LMI_OpenEntry(lib, name, LMI_MODE_WRITE, comment), 0);
    ASSERT_GE(LMI_WriteEntry(lib, "x", 1), 0);
    ASSERT_EQ(LMI_CloseEntry(lib), 0);
  }
  // Closed before the listing, which opens the library by its path.
  LMI_CloseLibrary(lib);
  kvstg_end(ctx);

  // The slot without a buffer returns the number of units needed, without the terminator: d_items,
  // a tab and d_orders make 16.
  std::int32_t length = -1;
  EXPECT_EQ(x().ListLibraryEntries(external, path.c_str(), &length), 1);
  char16_t list[64];
  EXPECT_EQ(x().ListLibraryEntriesEx(external, path.c_str(), list, 64), 1);
  const std::u16string simple(list);
  EXPECT_EQ(static_cast<std::int32_t>(simple.size()), length);
  // The order of the entries is not promised, so both are accepted.
  EXPECT_TRUE(simple == u"d_items\td_orders" || simple == u"d_orders\td_items") << std::string(simple.begin(), simple.end());
  // A buffer of 10 units gets 9 and the terminator.
  char16_t small[12];
  // The array is larger than the capacity passed, and the mark behind it shows that nothing was
  // written past unit 10.
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(x().ListLibraryEntriesEx(external, path.c_str(), small, 10), 1);
  EXPECT_EQ(std::u16string(small), simple.substr(0, 9));
  EXPECT_EQ(small[10], u'#');

  char16_t extended[256];
  EXPECT_EQ(x().ListLibraryEntriesByPatternEx(external, path.c_str(), extended, 256), 1);
  std::string lines;
  for (const char16_t* c = extended; *c; ++c) lines += static_cast<char>(*c);
  // The first CR LF has to be the break between the two entries. This holds because line breaks
  // inside a comment are turned into blanks; otherwise the split would fall in the middle of the
  // d_orders comment.
  const std::size_t crlf = lines.find("\r\n");
  ASSERT_NE(crlf, std::string::npos);
  std::vector<std::string> rows = {lines.substr(0, crlf), lines.substr(crlf + 2)};
  // Sorted so that the checks below know which row is which.
  std::sort(rows.begin(), rows.end());
  // name TAB mm/dd/yyyy hh:mm:ss TAB comment with CR, LF and tab blank.
  auto shape = [](const std::string& row, const std::string& name, const std::string& comment) {
    if (row.rfind(name + "\t", 0) != 0) return false;
    // The date and time take 19 characters: 10 for the date, one blank and 8 for the time. They
    // depend on when the test runs, so only their form is checked.
    const std::string when = row.substr(name.size() + 1, 19);
    for (std::size_t k = 0; k < when.size(); ++k) {
      // The mask for each place: slashes at 2 and 5, a blank at 10, colons at 13 and 16, and 9 for
      // any digit.
      const char want = k == 2 || k == 5 ? '/' : k == 10 ? ' ' : k == 13 || k == 16 ? ':' : '9';
      if (want == '9' ? !std::isdigit(static_cast<unsigned char>(when[k])) : when[k] != want) return false;
    }
    // Name, tab and 19 characters of time come before this, so the rest starts at the name's
    // length plus 20. For an empty comment just the tab is left.
    return row.substr(name.size() + 20) == "\t" + comment;
  };
  EXPECT_TRUE(shape(rows[0], "d_items", "")) << rows[0];
  // CR and LF are replaced one by one, hence two blanks after "two", and the tab becomes a single
  // one.
  EXPECT_TRUE(shape(rows[1], "d_orders", "two  lines and tab")) << rows[1];
  std::int32_t extendedLength = 0;
  EXPECT_EQ(x().ListLibraryEntriesByPattern(external, path.c_str(), &extendedLength), 1);
  EXPECT_EQ(extendedLength, static_cast<std::int32_t>(lines.size()));

  EXPECT_EQ(x().ListLibraryEntries(external, u"/nonexistent/none.kvd", &length), 0);
  std::remove(path8.c_str());
}

// ---------------------------------------------------------------- the recovery point

RPInstance* g_destroy = nullptr;

TEST_F(External, AReportDestroyedInsideAGuardedCallEndsItThere) {
  RPInstance* r = DataStore();
  ASSERT_NE(r->report, nullptr);
  // The owner's callback destroys the report that is in the middle of notifying it. It has no
  // captures, so the instance is reached through g_destroy.
  r->notifyFunc = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t, void*, void*) -> std::intptr_t {
    g_destroy->report->Destroy();
    return 0;
  };
  g_destroy = r;
  // Static for the same reason: the guarded function is a plain function pointer and cannot
  // capture.
  static bool s_after;
  s_after = false;
  // The handler notifies the owner, which destroys the report: the call
  // ends at the guard with 1 and nothing after the notification runs.
  EXPECT_EQ(rprte_run_guarded(r, [](void* data) {
              auto* i = static_cast<RPInstance*>(data);
              i->report->NotifyOwner(2048);
              s_after = true;
            }, r),
            1);
  EXPECT_FALSE(s_after);
  // Looked up by address alone; r must not be read from here on. It is still in stores_, where
  // TearDown finds that it is no longer live.
  EXPECT_FALSE(rpLiveContains(r));
  // The bracket's check reports the report gone without touching it.
  std::intptr_t result = 0;
  char save[64];
  EXPECT_EQ(rprte_terminate_check(object, r, save, &result), 1);
  EXPECT_EQ(result, 1);

  // The opposite case with a report that survives: the guarded call returns 0 and the check stores
  // 0.
  RPInstance* s = DataStore();
  EXPECT_EQ(rprte_run_guarded(s, [](void*) {}, nullptr), 0);
  EXPECT_EQ(rprte_terminate_check(object, s, save, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rprte_terminate_save(object, s, save), 1);
}

// Empty rows are appended to the delete and the filter buffer up to the
// count asked for, each marked new (and excluded in the delete buffer);
// the primary buffer and a count of 0 are left alone.
TEST_F(External, EmptyRowsAreAppendedToTheDeleteAndFilterBuffers) {
  RPDataTable* t = report->dataTable;
  ASSERT_NE(t, nullptr);
  // The cases build on each other. The count is a total and not a number of rows to add, so asking
  // for 2 after 3 adds none, and the last case still finds the 150 rows of the third. Their order
  // must be kept.
  const struct {
    std::int32_t buffer, count, rows;
    std::uint16_t status;
  } cases[] = {
      {RP_BUFFER_DELETE, 3, 3, RP_ROW_NEW | RP_ROW_EXCLUDED},
      {RP_BUFFER_DELETE, 2, 3, RP_ROW_NEW | RP_ROW_EXCLUDED},  // it holds 3 already
      {RP_BUFFER_FILTER, 150, 150, RP_ROW_NEW},                // grows past its first array
      {RP_BUFFER_PRIMARY, 4, 0, 0},
      {RP_BUFFER_FILTER, 0, 150, RP_ROW_NEW},
  };
  for (const auto& c : cases) {
    // Cleared before each call, so a mark found afterwards was made by that call.
    t->flags &= ~RP_TABLE_POSITIONS_STALE;
    EXPECT_EQ(x().AppendEmptyRows(external, report.r, c.buffer, c.count), 1);
    RPDataBuffer* b = t->BufferById(c.buffer);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->rowCount, c.rows) << c.buffer << " " << c.count;
    for (std::int32_t n = 0; n < b->rowCount; ++n) EXPECT_EQ(b->Header(n)->status, c.status) << n;
    // The mark depends on the request and not on whether rows were added: asking the delete buffer
    // for 2 rows when it holds 3 sets it too.
    const bool marked = c.count > 0 && c.buffer != RP_BUFFER_PRIMARY;
    EXPECT_EQ((t->flags & RP_TABLE_POSITIONS_STALE) != 0, marked) << c.buffer << " " << c.count;
  }
  // The rows went into the delete and the filter buffer, so the report still shows none.
  EXPECT_EQ(report->report->RowCount(), 0);
  EXPECT_EQ(x().AppendEmptyRows(external, nullptr, RP_BUFFER_DELETE, 3), 0);
}

// Band heights by name in report units, the detail height for a row; the
// detail band and the two bands after it decide whether a report has no
// detail objects.
TEST_F(External, BandHeightsAndReportsWithoutDetailObjects) {
  // Names are compared with their case, so Header is not found. An unknown name and a band without
  // a height both give 0 and a return value of 1, so a caller cannot tell them apart.
  const struct {
    const char16_t* band;
    std::int32_t height;
  } heights[] = {{u"header", 10}, {u"detail", 20}, {u"footer", 0}, {u"Header", 0}, {u"nosuch", 0}};
  for (const auto& h : heights) {
    std::int32_t height = -1;
    EXPECT_EQ(x().GetBandHeightForRow(external, report.r, h.band, 0, &height), 1);
    EXPECT_EQ(height, h.height) << Ascii(h.band);
  }
  std::int32_t height = -1;
  EXPECT_EQ(x().GetBandHeightForRow(external, nullptr, u"header", 0, &height), 0);
  // Without a report the height is not stored.
  EXPECT_EQ(height, -1);

  // An object in the header does not count, one in the detail or the summary band does.
  const struct {
    const char16_t* objects;
    std::int32_t none;
  } reports[] = {
      {u"", 1},
      {u"text(band=header x=\"0\" y=\"0\" height=\"10\" width=\"50\" text=\"Top\" name=t)\n", 1},
      {u"text(band=detail x=\"0\" y=\"0\" height=\"10\" width=\"50\" text=\"Row\" name=t)\n", 0},
      {u"text(band=summary x=\"0\" y=\"0\" height=\"10\" width=\"50\" text=\"All\" name=t)\n", 0},
  };
  for (const auto& c : reports) {
    Compiled r(Def(u"header(height=10) detail(height=20) summary(height=10)\n"
                   u"table(column=(type=char(20) name=note dbname=\"note\"))\n" +
                   std::u16string(c.objects)));
    ASSERT_TRUE(r) << Ascii(r.error);
    if (!r->report) rpCreateRowpaneObject(r.r, &r->report);
    std::int32_t none = -1;
    EXPECT_EQ(x().HasNoDetailObjects(external, r.r, &none), 1);
    EXPECT_EQ(none, c.none) << Ascii(c.objects);
  }
  // kReport has both its columns in the detail band, so the answer is 0.
  std::int32_t none = -1;
  EXPECT_EQ(x().HasNoDetailObjects(external, report.r, &none), 1);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(x().HasNoDetailObjects(external, nullptr, &none), 0);
}

// A window-less report of three group levels over five rows: level 1 by a
// column that never changes, level 2 by a, level 3 by b.
constexpr char16_t kGroupedReport[] =
    u"table(column=(type=char(10) name=c dbname=\"c\") column=(type=char(10) name=a dbname=\"a\") "
    u"column=(type=char(10) name=b dbname=\"b\"))\n"
    u"detail(height=20)\n"
    u"group(level=1 by=(1) header.height=12 trailer.height=4)\n"
    u"group(level=2 by=(2) header.height=15 trailer.height=7)\n"
    u"group(level=3 by=(3) header.height=25)\n";

TEST_F(External, GroupBandsHeightsAndTheGroupCount) {
  Compiled g(Def(kGroupedReport));
  ASSERT_TRUE(g) << Ascii(g.error);
  if (!g->report) rpCreateRowpaneObject(g.r, &g->report);
  // A group band is named by its kind, a dot and the level. What follows the dot must be a whole
  // number from 1 to the number of levels: 4, 0, nothing, x and 2x all give height 0, and 2x is
  // not read as 2.
  const struct {
    const char16_t* band;
    std::int32_t height;
  } heights[] = {{u"header.1", 12}, {u"header.2", 15}, {u"header.3", 25}, {u"trailer.1", 4}, {u"trailer.2", 7},
                 {u"header.4", 0},  {u"header.0", 0},  {u"header.", 0},   {u"trailer.x", 0}, {u"header.2x", 0}};
  for (const auto& h : heights) {
    std::int32_t height = -1;
    EXPECT_EQ(x().GetBandHeightForRow(external, g.r, h.band, 0, &height), 1);
    EXPECT_EQ(height, h.height) << Ascii(h.band);
  }
  // For this report the index equals the number of group levels: 3 for the grouped report and 0
  // for the one without groups.
  std::int32_t index = -1;
  EXPECT_EQ(x().GetLastRecordIndex(external, g.r, &index), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(x().GetLastRecordIndex(external, report.r, &index), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(x().GetLastRecordIndex(external, nullptr, &index), 0);
}

// The web-generation context keeps a value word, a private copy of a text
// and an ascending list without repeats; its context value is what the
// web-context reader is called with, and the statement rewriter has a
// place of its own.
void* g_readerHost = nullptr;
// Notes the host value it was called with and returns 1, writing nothing into the buffer.
std::int32_t RecordingReader(void* host, const char16_t*, char16_t*, std::int32_t) {
  g_readerHost = host;
  return 1;
}
// The test compares its address with the one stored in the instance, to see that the rewriter was
// put in the right place.
std::int32_t NoRewrite(RPInstance*, const char16_t*, char16_t*, std::int32_t) { return 0; }

// Sets each value through a slot and reads it back from the instance or by a getter, so that the
// values are seen to be kept apart from each other.
TEST_F(External, TheWebGenerationContextKeepsTheHostsValues) {
  RPInstance* r = report.r;
  std::intptr_t value = 0;
  EXPECT_EQ(x().SetWebValue(external, r, 77), 1);
  EXPECT_EQ(x().GetWebValue(external, r, &value), 1);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(x().GetWebValue(external, nullptr, &value), 0);

  // The second 5 is dropped and the rest sorted, which gives -2 3 5 9 40. Removing 40 leaves four
  // numbers, and removing 7, which is not in the list, answers 1 and changes nothing.
  for (std::int32_t n : {5, 3, 5, 9, -2, 40}) EXPECT_EQ(x().AddWebItem(external, r, n), 1);
  for (std::int32_t n : {40, 7}) EXPECT_EQ(x().RemoveWebItem(external, r, n), 1);
  EXPECT_EQ(std::vector<std::int32_t>(r->web.items, r->web.items + r->web.itemCount),
            (std::vector<std::int32_t>{-2, 3, 5, 9}));
  // Forty more numbers make 44 with the four from before; the list has to stay sorted while it
  // gets longer.
  for (std::int32_t n = 100; n < 140; ++n) ASSERT_EQ(x().AddWebItem(external, r, n), 1);
  EXPECT_EQ(r->web.itemCount, 44);
  EXPECT_TRUE(std::is_sorted(r->web.items, r->web.items + r->web.itemCount));
  EXPECT_EQ(x().AddWebItem(external, nullptr, 1), 0);

  std::u16string text = u"page two";
  EXPECT_EQ(x().SetWebString(external, r, text.c_str()), 1);
  // Changing the caller's text afterwards must not change the stored one, so the slot has to make
  // a copy.
  text[0] = u'X';
  ASSERT_NE(r->web.text, nullptr);
  EXPECT_EQ(std::u16string(r->web.text), u"page two");
  // An empty text removes the stored one just as null does; readers of the field get null in both
  // cases.
  EXPECT_EQ(x().SetWebString(external, r, u""), 1);
  EXPECT_EQ(r->web.text, nullptr);
  EXPECT_EQ(x().SetWebString(external, r, u"again"), 1);
  EXPECT_EQ(x().SetWebString(external, r, nullptr), 1);
  EXPECT_EQ(r->web.text, nullptr);

  int context = 0;
  // Reader and context value are set by separate slots and meet when the report asks for a value:
  // the reader is then called with the address of context as its host.
  EXPECT_EQ(x().SetWebContextReader(external, r, reinterpret_cast<void*>(&RecordingReader)), 1);
  EXPECT_EQ(x().SetHTMLContextValue(external, r, reinterpret_cast<std::intptr_t>(&context)), 1);
  EXPECT_EQ(x().SetSQLRewriteCallback(external, r, reinterpret_cast<void*>(&NoRewrite)), 1);
  EXPECT_EQ(r->sqlRewrite, &NoRewrite);
  char16_t found[16] = {};
  EXPECT_EQ(r->report->GetWebContextValue(u"a/b.gif", found, 16), 1);
  EXPECT_EQ(g_readerHost, &context);
  EXPECT_EQ(x().SetSQLRewriteCallback(external, nullptr, nullptr), 0);
  EXPECT_EQ(x().SetHTMLContextValue(external, nullptr, 1), 0);
}

// Group headers are numbered in layout order over the levels that break
// more than once; a header is listed when its number is in the context's
// list.
TEST_F(External, GroupHeadersAreListedByTheirRunningNumbers) {
  // The instance is compiled here and not by a Compiled object, because Init and rows of its own
  // are needed; stores_ frees it.
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(kGroupedReport).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  stores_.push_back(r);
  ASSERT_EQ(r->report->Init(), 1);
  // Values for columns a and b. The first column gets the same k in each row, so level 1 breaks
  // once.
  const char16_t* rows[][2] = {{u"x", u"1"}, {u"x", u"1"}, {u"x", u"2"}, {u"y", u"2"}, {u"y", u"2"}};
  for (const auto& v : rows) {
    // InsertRow answers with a row number that starts at 1, while tblSetItemString counts rows
    // from 0, hence the row - 1. Columns start at 1 in both.
    const std::int32_t row = r->report->InsertRow(0, 0, 0);
    ASSERT_GT(row, 0);
    ASSERT_GE(tblSetItemString(r, row - 1, 1, u"k"), 0);
    ASSERT_GE(tblSetItemString(r, row - 1, 2, v[0]), 0);
    ASSERT_GE(tblSetItemString(r, row - 1, 3, v[1]), 0);
  }
  // The breaks are worked out from the values, so this has to come after the last of them is set.
  r->report->GroupCalc();
  // Headers: row 0 level 2 (1) and 3 (2), row 2 level 3 (3), row 3 level 2
  // (4) and 3 (5); level 1 breaks once and is not counted.
  const struct {
    // A row that has no header of its own gets the number of the header above it: row 1 at level 3
    // gives 2, row 4 at level 2 gives 4. Level 1, levels 0 and 4 and rows -1 and 5 give 0. With
    // two across, only rows 0, 2 and 4 start a line, so the break at row 3 has no header and row 4
    // finds 1 and 3.
    std::int32_t across, row, level, number;
  } numbers[] = {{1, 0, 2, 1}, {1, 0, 3, 2}, {1, 1, 3, 2}, {1, 2, 3, 3}, {1, 4, 2, 4}, {1, 4, 3, 5},
                 {1, 0, 1, 0}, {1, 2, 4, 0}, {1, 2, 0, 0}, {1, 5, 2, 0}, {1, -1, 2, 0},
                 // Two across: rows 1 and 3 are not laid out apart.
                 {2, 4, 2, 1}, {2, 4, 3, 3}};
  for (const auto& c : numbers) {
    r->rowsPerDetail = c.across;
    EXPECT_EQ(r->report->GroupHeaderNumber(c.row, c.level), c.number) << c.across << " " << c.row << " " << c.level;
  }
  // Back to one across, because the listing below relies on the first numbering.
  r->rowsPerDetail = 1;
  for (std::int32_t n : {2, 4}) ASSERT_EQ(x().AddWebItem(external, r, n), 1);
  // The list holds 2 and 4. Row 1 at level 3 has number 2 and row 4 at level 2 has number 4, so
  // both are listed. The others have 5, 1 and 0.
  const struct {
    std::int32_t row, level, listed;
  } listed[] = {{1, 3, 1}, {4, 2, 1}, {4, 3, 0}, {0, 2, 0}, {0, 1, 0}};
  for (const auto& c : listed) {
    std::int32_t flag = -1;
    EXPECT_EQ(x().IsGroupItemListed(external, r, c.row, c.level, &flag), 1);
    EXPECT_EQ(flag, c.listed) << c.row << " " << c.level;
  }
  std::int32_t flag = -1;
  EXPECT_EQ(x().IsGroupItemListed(external, nullptr, 0, 1, &flag), 0);
  EXPECT_EQ(flag, -1);
}

// The rows of one report, taken as a state blob, load into another of the
// same definition; a blob that is not a storage is refused.
TEST_F(External, RowsStateBlobsLoadIntoAnotherReport) {
  // Makes a report with one text column, ready for rows. Called twice so that source and target
  // have the same definition but share nothing else.
  auto store = [&] {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(u"table(column=(type=char(10) name=a dbname=\"a\"))\n").c_str(), error, nullptr, 0);
    // An ASSERT cannot be used in a function that returns a value, so the lambda notes the failure
    // and returns null, and the test stops at the check of both pointers.
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return r;
    stores_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    return r;
  };
  RPInstance* from = store();
  RPInstance* to = store();
  ASSERT_TRUE(from && to);
  for (const char16_t* text : {u"north", u"south"}) {
    const std::int32_t row = from->report->InsertRow(0, 0, 0);
    ASSERT_GT(row, 0);
    ASSERT_GE(tblSetItemString(from, row - 1, 1, text), 0);
  }
  std::uint8_t* blob = nullptr;
  std::int32_t length = 0;
  std::intptr_t result = -7;
  // The blob is allocated for the caller, who has to free it in the storage of the report it came
  // from.
  ASSERT_EQ(x().GetRowsState(external, from, &blob, &length, &result), 1);
  EXPECT_EQ(result, 0);
  ASSERT_NE(blob, nullptr);
  ASSERT_GT(length, 0);
  result = -7;
  EXPECT_EQ(x().LoadDataStorageEx(external, to, blob, length, &result), 1);
  EXPECT_GE(result, 0);
  ASSERT_EQ(to->report->RowCount(), 2);
  for (std::int32_t row = 1; row <= 2; ++row) {
    char16_t* text = nullptr;
    std::int32_t size = 0;
    // Reads the value back with a row number starting at 1. The text is a new allocation in the
    // target's storage and is freed there on each pass.
    ASSERT_EQ(to->report->GetItemValue(row, 1, &text, 0, 0, 0, &size, 0), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), row == 1 ? u"north" : u"south");
    kvstg_fee(to->storage, text);
  }
  // Freed after loading, since the target took its rows from these bytes.
  kvstg_fee(from->storage, blob);

  // Bytes that are no storage, lengths of 0 and -4, and a null pointer. Each is turned away with 0
  // and -1.
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const std::uint8_t* blob;
    std::int32_t length;
  } refused[] = {{junk, sizeof junk}, {junk, 0}, {junk, -4}, {nullptr, 8}};
  for (const auto& c : refused) {
    result = -7;
    EXPECT_EQ(x().LoadDataStorageEx(external, to, c.blob, c.length, &result), 0) << c.length;
    EXPECT_EQ(result, -1) << c.length;
  }
  // A refused blob must not cost the target the rows it already has.
  EXPECT_EQ(to->report->RowCount(), 2);
  result = -7;
  // No place for the blob gives -5, so a wrong call can be told from a missing report, where the
  // slot returns 0 as well.
  EXPECT_EQ(x().GetRowsState(external, from, nullptr, &length, &result), 0);
  EXPECT_EQ(result, -5);
  EXPECT_EQ(x().GetRowsState(external, nullptr, &blob, &length, &result), 0);
}

// Drag objects come from the report's window only; letting one go always
// answers 1.
TEST_F(External, DragObjectsNeedAReportWindow) {
  void* object = reinterpret_cast<void*>(1);
  std::int32_t row = 7;
  EXPECT_EQ(x().DragObjectCreate(external, nullptr, 1, 1, &object, &row), 0);
  EXPECT_EQ(x().DragObjectCreate(external, report->window, 1, 1, nullptr, &row), 0);
  EXPECT_EQ(x().DragObjectDestroy(external, nullptr, nullptr), 1);
  // Address 1 cannot be read, so the answer also shows that the object is not touched when no
  // window is given.
  EXPECT_EQ(x().DragObjectDestroy(external, nullptr, object), 1);
}

// A nested instance goes back to the nested-report run time for the row
// before the one given, out of its owner's scope again.
struct NestedReleases : RPNestedRuntime {
  // Records the calls instead of releasing anything, so the report stays usable for the rest of
  // the test.
  void Release(RPRowpane*, RPReportDef*, std::int32_t row, RPInstance* nested) override {
    seen.emplace_back(row, nested);
  }
  std::vector<std::pair<std::int32_t, RPInstance*>> seen;
};

TEST_F(External, ReleasingANestedInstanceHandsItBackForItsRow) {
  NestedReleases runtime;
  // The engine holds a pointer to this local object from here on, and the previous runtime is kept
  // so that it can be put back.
  RPNestedRuntime* previous = rpSetNestedRuntime(&runtime);
  // Cleared first, so that the flag found at the end was set by the release.
  report->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(x().ReleaseNested(external, 0, report.r, 3), 1);
  EXPECT_EQ(x().ReleaseNested(external, 0, nullptr, 3), 0);
  // Done before the first ASSERT: a failure there would leave the test with the engine still
  // pointing at the local runtime.
  rpSetNestedRuntime(previous);
  ASSERT_EQ(runtime.seen.size(), 1u);
  // The slot was given row 3 and the runtime gets 2, one less. The call with a null instance added
  // no entry.
  EXPECT_EQ(runtime.seen[0].first, 2);
  EXPECT_EQ(runtime.seen[0].second, report.r);
  EXPECT_NE(report->optionFlags & RP_OPTION_NESTED_SCOPE, 0u);
}

// A query criterion comes as row, column and text; the query-mode answer
// (0 taken, 1 refused) is the result. Taken the other way round, the
// accepted one would name column 0.
TEST_F(External, QueryCriteriaArriveAsRowColumnAndText) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* store = rpCompile(Def(u"table(column=(type=char(10) name=a dbname=\"a\") "
                                    u"column=(type=number name=b dbname=\"b\") retrieve=\"select a, b from t\")\n")
                                    .c_str(),
                                error, nullptr, 0);
  ASSERT_NE(store, nullptr) << Ascii(error);
  stores_.push_back(store);
  ASSERT_EQ(store->report->Init(), 1);
  KvDbRequest request{};
  store->dataTable->transaction = &request;
  // Criteria are taken in query mode only, so it has to be on before the loop.
  ASSERT_EQ(store->report->SetQueryMode(0), 1);
  // The slot takes row and column as pointer-sized words; this packs a plain number into one,
  // including -1.
  auto word = [](std::intptr_t v) { return reinterpret_cast<void*>(v); };
  // The first text is refused for its content, the next two for a column or a row that does not
  // exist. The last one is accepted and shows that 0 is the row and 2 the column.
  const struct {
    std::intptr_t row, column;
    const char16_t* text;
    std::intptr_t result;
  } cases[] = {
      {0, 2, u"in (1,x)", 1},
      {0, 9, u"5", 1},   // no such column
      {-1, 1, u"x", 1},  // no such row
      {0, 2, u"> 5", 0},
  };
  for (const auto& c : cases) {
    std::intptr_t result = -7;
    EXPECT_EQ(x().SetQueryCriteria(external, store, word(c.row), word(c.column),
                                   const_cast<char16_t*>(c.text), &result), 1);
    EXPECT_EQ(result, c.result) << Ascii(c.text);
  }
  std::intptr_t result = -7;
  EXPECT_EQ(x().SetQueryCriteria(external, nullptr, word(0), word(1), nullptr, &result), 0);
  EXPECT_EQ(result, -7);
}

// ---------------------------------------------------------------- graph functions

struct SaveCall {
  // What the last save call received. The seam and the graph table take plain function pointers,
  // so the lambdas leave their arguments in a global of this type.
  std::int32_t type = 0, lowered = 0, encoding = 0;
  std::u16string file;
};
SaveCall g_save;
std::int32_t g_reset_answer = 0;

class ReportGraphFunctions : public Interfaces {
 protected:
  // Builds a graph engine out of single functions: it starts from the table for a missing engine
  // and replaces the operations these tests reach.
  void SetUp() override {
    Interfaces::SetUp();
    ASSERT_EQ(rpCreateGraphFunctions(&graphs), 1);
    table = kvengine::bgr::missing_engine();
    table.SaveAs = [](BGRGraph*, const char16_t* f, std::int32_t t, std::int32_t l, std::int32_t e) -> std::int32_t {
      g_save = SaveCall{t, l, e, f ? f : u""};
      return 0;
    };
    table.GetSeriesByName = [](BGRGraph*, const char16_t* n) -> std::int32_t {
      // One series is known, as number 2; any other name gives -1, the answer for a missing
      // series.
      return std::u16string(n) == u"sales" ? 2 : -1;
    };
    table.Reset = [](BGRGraph*, std::int32_t) { return g_reset_answer; };
    table.SetItemTransparency = [](BGRGraph*, std::int32_t, std::int32_t, std::int32_t) -> std::int32_t { return 0; };
    // The table is installed by address, so a test can still change an entry of it afterwards, and
    // the member has to outlive its use by the engine.
    previous = kvengine::bgr::install(&table);
    // "chart" has a graph; every other name has none.
    rpApiSeams().FindGraph = [](RPRowpane*, const char16_t* n) -> void* {
      return std::u16string(n) == u"chart" ? reinterpret_cast<void*>(0x6000) : nullptr;
    };
    rpApiSeams().GraphSaveAsPdf = [](RPInstance*, const char16_t* n, const char16_t* f) -> std::int32_t {
      // The type -19 marks that the save went by the PDF seam and not by the graph table, and the
      // file field keeps both names.
      g_save = SaveCall{-19, 0, 0, std::u16string(n) + u"|" + f};
      return 0;
    };
  }
  void TearDown() override {
    // Put back first: the installed table is a member of this fixture and must not be called once
    // the fixture is gone.
    kvengine::bgr::install(previous);
    graphs->vtbl->Destroy(graphs);
    Interfaces::TearDown();
  }
  const kvrp::IKV_RP_GraphFunctionsVtbl& g() const { return *graphs->vtbl; }
  kvrp::IKV_RP_GraphFunctions* graphs = nullptr;
  kvengine::bgr::Operations table;
  const kvengine::bgr::Operations* previous = nullptr;
};

// Three situations with different answers: no report, no graph of that name, and a graph whose
// operation fails. The 5 set before each call shows when nothing was stored.
TEST_F(ReportGraphFunctions, MissingReportsAndGraphs) {
  RPInstance empty{};
  std::intptr_t result = 5;
  // Even without a report the slots differ: Clipboard stores -13, FindCategoryByDate -14 and
  // GetCategoryCount nothing, though each of them returns 0.
  EXPECT_EQ(g().Clipboard(graphs, &empty, u"chart", &result), 0);
  EXPECT_EQ(result, -13);
  result = 5;
  EXPECT_EQ(g().FindCategoryByDate(graphs, &empty, u"chart", 1, &result), 0);
  EXPECT_EQ(result, -14);
  result = 5;
  EXPECT_EQ(g().GetCategoryCount(graphs, &empty, u"chart", &result), 0);
  EXPECT_EQ(result, 5);  // 1, 2, 24 and 29 store nothing
  // No graph: -14 and 1 up to position 39; 40 to 49 leave the result.
  EXPECT_EQ(g().GetDataCount(graphs, report.r, u"nochart", u"sales", &result), 1);
  EXPECT_EQ(result, -14);
  // This slot has no result pointer, so the -14 arrives in the value itself and could be taken for
  // data.
  double value = 0;
  EXPECT_EQ(g().GetDataValue(graphs, report.r, u"nochart", 1, 1, &value), 1);
  EXPECT_EQ(value, -14.0);
  result = 5;
  EXPECT_EQ(g().SetDataTransparency(graphs, report.r, u"nochart", 1, 1, 50, &result), 1);
  EXPECT_EQ(result, 5);
  // The graph engine answers 0 for success and the slot turns it into 1, the success value of
  // these functions.
  EXPECT_EQ(g().SetDataTransparency(graphs, report.r, u"chart", 1, 1, 50, &result), 1);
  EXPECT_EQ(result, 1);
  // A missing series: -1; the series number as the engine answers it.
  EXPECT_EQ(g().GetSeriesStyleOverlay(graphs, report.r, u"chart", u"none", nullptr, &result), 1);
  EXPECT_EQ(result, -1);
  // Here the engine's answer is passed on as it is, so -1 means that the series was not found.
  EXPECT_EQ(g().GetSeriesNumber(graphs, report.r, u"chart", u"none", &result), 1);
  EXPECT_EQ(result, -1);
  // A failing reset leaves the result as it was.
  g_reset_answer = -1;
  result = 5;
  EXPECT_EQ(g().Reset(graphs, report.r, u"chart", 1, &result), 1);
  EXPECT_EQ(result, 5);
  g_reset_answer = 0;
  // With the engine answering 0 the slot stores 1; with -1 it stored nothing, so the caller's
  // preset value decides how a failure looks.
  EXPECT_EQ(g().Reset(graphs, report.r, u"chart", 1, &result), 1);
  EXPECT_EQ(result, 1);
}

// A point on a graph object is the graph engine's hit: the part's code,
// its series and data point.
TEST_F(ReportGraphFunctions, APointOnAGraphObjectIsTheGraphEnginesHit) {
  // Replaces one entry of the table that is already installed, and gives back different numbers
  // for code, series and item so that a mix-up shows.
  table.GetClickedObject = [](BGRGraph* graph, kvp::gdi::Point* at, std::int32_t* code, std::int32_t* series,
                              std::int32_t* item) -> std::int32_t {
    // Checks that the graph found under the name chart is the one handed to the engine.
    if (graph != reinterpret_cast<BGRGraph*>(0x6000)) return -1;
    *code = at->x == 30 && at->y == 40 ? 2 : 52;
    *series = 3;
    *item = 4;
    return 0;
  };
  IKV_RP_ExternalFunctions* x = CreateExternalFunctions();
  ASSERT_NE(x, nullptr);
  std::int32_t series = 0, point = 0;
  std::intptr_t result = 0;
  EXPECT_EQ(x->vtbl->GetClickedGraphObject(x, report.r, u"chart", 30, 40, &series, &point, &result), 1);
  // Code 2 is given for the point 30, 40 alone and 52 otherwise, so swapped coordinates would fail
  // here.
  EXPECT_EQ(std::vector<std::intptr_t>({result, series, point}), std::vector<std::intptr_t>({2, 3, 4}));
  result = 0;
  // A name without a graph gives -14 although the same point was passed.
  EXPECT_EQ(x->vtbl->GetClickedGraphObject(x, report.r, u"nochart", 30, 40, &series, &point, &result), 1);
  EXPECT_EQ(result, -14);
  EXPECT_EQ(x->vtbl->GetClickedGraphObject(x, nullptr, u"chart", 30, 40, &series, &point, &result), 0);
  // Made in the test and not by the fixture, so it is destroyed here.
  x->vtbl->Destroy(x);
}

TEST_F(ReportGraphFunctions, SaveAsMapsTheReportsTypes) {
  // Each case holds the report's type, the headers flag, the graph engine's type and the second
  // number passed along. That number equals the mapped type without headers and is 32768 less with
  // them: type 1 gives 1 or -32767, type 22 gives 16 - 32768. Types 2 and 11 both become 2.
  const std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t> cases[] = {
      {1, 1, 1, -32767}, {1, 0, 1, 1}, {2, 0, 2, 2}, {15, 0, 11, 11}, {17, 0, 12, 12}, {20, 0, 13, 13},
      {22, 1, 16, 16 - 32768}, {23, 0, 17, 17}, {11, 0, 2, 2}, {10, 0, 10, 10}};
  for (const auto& [type, headers, mapped, lowered] : cases) {
    SCOPED_TRACE(type);
    std::intptr_t result = 0;
    EXPECT_EQ(g().SaveAs(graphs, report.r, u"chart", u"out.file", type, headers, 3, &result), 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(g_save.type, mapped);
    EXPECT_EQ(g_save.lowered, lowered);
    EXPECT_EQ(g_save.encoding, 3);
  }
  std::intptr_t result = 0;
  // Type 19 does not reach the graph table: it goes to the PDF seam, which needs the graph's name
  // as well as the file. The 0 answered there becomes 1 in the result, as for the other types.
  EXPECT_EQ(g().SaveAs(graphs, report.r, u"chart", u"out.pdf", 19, 0, 0, &result), 1);
  EXPECT_EQ(g_save.type, -19);
  EXPECT_EQ(g_save.file, u"chart|out.pdf");
  EXPECT_EQ(result, 1);
}

}  // namespace
