// Loading the engine library registers the report window classes.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/contracts/richtext.h"
#include "base/contracts/rpinterfaces.h"
#include "base/print/testing/shipped_engine.h"
#include "engine/api/rpinfosession.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/file/file.h"
#include "platform/gdi/test_support.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/storage/storage.h"
#include "platform/user/user.h"

namespace {

TEST(EngineLibraryLoad, RegistersTheReportClasses) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  void* entry = engine.get<void*>("rpLibraryEntry");
  ASSERT_NE(entry, nullptr);
  // Window classes are registered per module, so the module is found from the address of a
  // function the library exports. A lookup under the test program's own module would ask about
  // other classes.
  auto* module = static_cast<kvp::HINSTANCE>(kvp::kernel::module_of(entry));
  for (const char16_t* name : {u"kvrp120", u"kvrplb120", u"kvrpst120", u"KVRICHTEXT120RP"}) {
    // The record starts zeroed for every name, so a window procedure found in it comes from this
    // lookup and not from the class before.
    kvp::usr::WindowClass wc{};
    EXPECT_TRUE(kvp::usr::get_class_info(module, name, &wc));
    EXPECT_NE(wc.proc, nullptr);
  }
}

TEST(EngineLibraryLoad, ReportsOfTheLibraryGetItsPaintService) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto compile = engine.compile;
  auto create = engine.create;
  ASSERT_TRUE(compile && create);
  char16_t error[300] = {};
  RPInstance* r =
      compile(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")", error,
              nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibowner");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  // Fatal assertions guard each pointer that the next lines dereference; the plain expectations
  // let the rest of the test run on.
  ASSERT_NE(r->report, nullptr);
  EXPECT_NE(r->report->services[static_cast<int>(RPServiceSlot::PaintService)], nullptr);
  // The window is the control window's: the flat export reaches its
  // message handler through the control object (1340 answers -1 there).
  auto send = engine.get<std::intptr_t (*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t)>("rpSendMessage");
  ASSERT_NE(send, nullptr);
  EXPECT_NE(r->control, nullptr);
  EXPECT_EQ(send(window, 1340, 0, 0), -1);
  // A second message with a different answer shows that the -1 above belongs to its message and is
  // not what the export returns for everything.
  EXPECT_EQ(send(window, 1320, 0, 0), 0);
  // Destroying the owner window takes the report's window with it, so the report needs no call of
  // its own.
  kvp::usr::destroy_window(parent);
}

// The definition layer of the shipped library finds the instance of a
// report window: Describe and Modify on the window reach its report, and
// answers are freed in its storage.
TEST(EngineLibraryLoad, DescribeAndModifyReachTheReportOfAWindow) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto compile = engine.compile;
  auto create = engine.create;
  auto describe = engine.get<char16_t* (*)(void*, const char16_t*)>("rpDescribe");
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  // The first argument is the window whose report owns the text, the second the text. Each answer
  // therefore has to be freed while its window still exists.
  auto stgFree = engine.get<void (*)(void*, void*)>("rpStgFree");
  ASSERT_TRUE(compile && create && describe && modify && stgFree);
  char16_t error[300] = {};
  RPInstance* r =
      compile(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")", error,
              nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibdescribe");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);

  char16_t* select = describe(window, u"rowpane.table.select");
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(std::u16string(select), u"select a from t");
  stgFree(window, select);
  // Modify answers null on success and a text only on failure, the reverse of Describe, where null
  // means that there is no answer.
  EXPECT_EQ(modify(window, u"rowpane.table.select='select a from u'"), nullptr);
  // Reading the property again shows that the change reached the report, and not merely that
  // Modify raised no objection.
  char16_t* changed = describe(window, u"rowpane.table.select");
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(std::u16string(changed), u"select a from u");
  stgFree(window, changed);
  // A failing Modify answers its error text.
  char16_t* failed = modify(window, u"nosuchobject.x=1");
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(std::u16string(failed), u"");
  stgFree(window, failed);
  // A window that holds no report answers none.
  EXPECT_EQ(describe(parent, u"rowpane.table.select"), nullptr);

  kvp::usr::destroy_window(parent);
  // The window is gone by now and its old handle serves only as a key to look up. The lookup must
  // find no report rather than the one that was there.
  EXPECT_EQ(describe(window, u"rowpane.table.select"), nullptr);
}

// The shipped library reads the tree statement, and its reports keep the
// tree style's node table: Describe and Modify of the tree reach it.
TEST(EngineLibraryLoad, TreeReportsGetTheTreeStyle) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto describe = engine.get<char16_t* (*)(void*, const char16_t*)>("rpDescribe");
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  auto stgFree = engine.get<void (*)(void*, void*)>("rpStgFree");
  ASSERT_TRUE(engine.compile && engine.create && describe && modify && stgFree);
  char16_t error[300] = {};
  // The tree statement needs a group to build on, so the source declares one group level before
  // it.
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"group(level=1 by=(1) header.height=20)\ntree(indent=64 defaultexpandtolevel=2)",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->report, nullptr);
  // The node table is expected directly after compiling, before any window exists, so it comes
  // from reading the source and not from creating the window.
  EXPECT_NE(r->report->parts[static_cast<int>(RPReportPart::Tree)], nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibtree");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  char16_t* level = describe(window, u"rowpane.tree.defaultexpandtolevel");
  ASSERT_NE(level, nullptr);
  // Describe answers numbers as text, hence the comparison with "2" and not with an integer.
  EXPECT_EQ(std::u16string(level), u"2");
  stgFree(window, level);
  // The source says 64, so an answer of 32 can only come from this change.
  EXPECT_EQ(modify(window, u"rowpane.tree.indent=32"), nullptr);
  char16_t* indent = describe(window, u"rowpane.tree.indent");
  ASSERT_NE(indent, nullptr);
  EXPECT_EQ(std::u16string(indent), u"32");
  stgFree(window, indent);
  kvp::usr::destroy_window(parent);
}

// The storage code of the shipped library asks the instance layer: rows
// loaded into a report are refreshed (the storage code alone refuses).
TEST(EngineLibraryLoad, LoadedRowsAreRefreshedByTheInstanceLayer) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto compile = engine.compile;
  auto create = engine.create;
  auto behaviour = engine.get<std::int32_t (*)(std::int32_t)>("rpSetDataStoreHWndBehavior");
  // The loader answers a 16-bit code, with 0 for success, and its signature here has to match that
  // width.
  auto load = engine.get<std::int16_t (*)(kvp::IStorage*, RPInstance*, std::int32_t)>("rpLoadDataStorage");
  auto free = engine.get<std::int32_t (*)(RPInstance*)>("rpFree");
  ASSERT_TRUE(compile && behaviour && create && load && free);
  char16_t error[300] = {};
  RPInstance* r =
      compile(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")", error,
              nullptr, 0);
  ASSERT_NE(r, nullptr);
  // The switch takes no report and so is not tied to this one. It is set to 0 just before the
  // store is created and put back to 1 right after, so that later reports are created as usual.
  behaviour(0);  // a window-less store, completed
  // The null answer is the expected one: a store without a window has no handle to return. The
  // report itself is the one passed as the last argument.
  EXPECT_EQ(create(nullptr, u"", 0x400, 0, 0, 10, 10, nullptr, 0, nullptr, r), nullptr);
  behaviour(1);

  // A data stream of the report's two column slots and no rows.
  std::vector<std::uint8_t> bytes = {'D', 'A', 'T', '1', '1', '0', 0, 0, 2, 0, 0, 0};
  // The report declares one column but its table has two slots, because declared columns count
  // from 1 and slot 0 comes before them. The stream describes both.
  for (int c = 0; c < 2; ++c) {
    // Each record has 530 bytes: the item length at 524 to 527, the type at 528, the decimals at
    // 529 and zeros elsewhere. With the 12 bytes in front and the 4 at the end, the stream comes
    // to 12 + 2 * 530 + 4 = 1076 bytes.
    std::vector<std::uint8_t> record(530, 0);
    const auto length = static_cast<std::uint32_t>(r->dataTable->columns[c].itemLength);
    // The length is written low byte first, so 300 (0x12C) would become 2C 01 00 00. Length, type
    // and decimals are taken from the live table, so the stream agrees with the report it is
    // loaded into.
    for (int i = 0; i < 4; ++i) record[524 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    record[528] = r->dataTable->columns[c].type;
    record[529] = r->dataTable->columns[c].decimals;
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  kvp::IStorage* root = nullptr;
  constexpr std::uint32_t kMode = kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE;
  ASSERT_EQ(kvp::stg::create_memory_storage(kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE, &root), kvp::S_OK);
  kvp::IStream* data = nullptr;
  ASSERT_EQ(root->CreateStream(u"data", kMode, 0, 0, &data), kvp::S_OK);
  std::uint32_t written = 0;
  ASSERT_EQ(data->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written), kvp::S_OK);
  // The stream was opened for exclusive use and has to be closed before the loader can open it
  // again from the same storage.
  data->Release();
  EXPECT_EQ(load(root, r, 0), 0);
  root->Release();
  // This report has no window whose destruction could release it, so it is freed directly.
  free(r);
}

// The semantic interface of the shipped library stores items through the
// data table and reads them back: a text, a number from text, statuses.
TEST(EngineLibraryLoad, InterfaceItemsAreStoredAndReadByTheEngine) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  // The interface objects come from a factory the library exports, and their operations are called
  // through a table of functions with the object as the first argument.
  auto factory = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  ASSERT_TRUE(engine.compile && engine.create && factory);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") column=(type=number name=n dbname=\"n\") "
      u"retrieve=\"select a, n from t\")",
      error, nullptr, 0);
  // On failure the first 40 units of the compiler's error text are narrowed to bytes, because the
  // message stream prints narrow text.
  ASSERT_NE(r, nullptr) << std::string(error, error + 40).c_str();
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibitems");
  ASSERT_NE(engine.Window(parent, r), nullptr);
  kvrp::IKV_RP_SemanticFunctions* f = factory();
  ASSERT_NE(f, nullptr);
  const auto& v = *f->vtbl;
  // Each operation has two answers: its return value, 1 when the call was carried out, and the
  // engine's own code in result. Starting at -7 makes a result that was never written fail the
  // checks.
  std::intptr_t result = -7;
  ASSERT_EQ(v.InsertRow(f, r, 0, &result), 1);
  // Row 0 in the insert asks for a new row at the end, and the result is that row's number,
  // counted from 1.
  ASSERT_EQ(result, 1);
  // The numbers are kind, row, column and buffer, in that order. SetItemFromText below has no
  // kind, since it derives one from the column's type, and takes the buffer after the text.
  EXPECT_EQ(v.SetItem(f, r, 1, 1, 1, 0, u"kept", &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(v.SetItemFromText(f, r, 1, 2, u"12.5", 0, &result), 1);
  EXPECT_EQ(result, 0);
  // The buffer's length of 16 is passed along with it and includes the terminator; "kept" uses
  // five of the units.
  char16_t text[16] = {};
  EXPECT_EQ(v.GetItemString(f, r, 1, 1, text, 16, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::u16string(text), u"kept");
  double number = 0;
  EXPECT_EQ(v.GetItemNumber(f, r, 1, 2, &number, 0, 0, &result), 1);
  EXPECT_EQ(result, 0);
  // An exact comparison holds here because 12.5 has an exact binary form. A value such as 0.1
  // would depend on how the text was rounded.
  EXPECT_EQ(number, 12.5);
  EXPECT_EQ(v.GetItemStatus(f, r, 1, 1, 0, &result), 1);
  EXPECT_EQ(result, 1);  // the item is modified
  // Setting the status back to 0 and reading it again shows that the 1 above came from the stored
  // item and is not a constant answer.
  EXPECT_EQ(v.SetItemStatus(f, r, 1, 1, 0, 0, &result), 1);
  EXPECT_EQ(v.GetItemStatus(f, r, 1, 1, 0, &result), 1);
  EXPECT_EQ(result, 0);
  // The table's own codes come back: a column that is not there.
  EXPECT_EQ(v.SetItem(f, r, 1, 1, 9, 0, u"x", &result), 1);
  // The call itself still answers 1: a refused column is reported only through result, so a caller
  // that looks at the return value alone would miss it.
  EXPECT_EQ(result, -2);
  v.Destroy(f);
  kvp::usr::destroy_window(parent);
}

// The shipped library formats items with their columns' display formats:
// in the interface's formatted texts and in the report's HTML table.
TEST(EngineLibraryLoad, DisplayFormatsShowTheItems) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto factory = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  auto describe = engine.get<char16_t* (*)(void*, const char16_t*)>("rpDescribe");
  auto stgFree = engine.get<void (*)(void*, void*)>("rpStgFree");
  ASSERT_TRUE(engine.compile && engine.create && factory && describe && stgFree);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\nrowpane(units=1)\ndetail(height=20)\n"
      u"table(column=(type=char(10) name=code dbname=\"code\") column=(type=number name=n dbname=\"n\") "
      u"column=(type=datetime name=d dbname=\"d\") retrieve=\"select code, n, d from t\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" format=\"@@-@@\" name=code_c)\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"60\" format=\"0.00\" name=n_c)\n"
      u"column(band=detail id=3 x=\"140\" y=\"0\" height=\"20\" width=\"60\" format=\"yyyy-mm-dd\" name=d_c)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr) << std::string(error, error + 40).c_str();
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibformats");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  kvrp::IKV_RP_SemanticFunctions* f = factory();
  ASSERT_NE(f, nullptr);
  const auto& v = *f->vtbl;
  std::intptr_t result = -7;
  ASSERT_EQ(v.InsertRow(f, r, 0, &result), 1);
  // Each text is stored in the column of its position and must come back in that column's format.
  // The picture @@-@@ puts the dash after the second character of "abcd", 0.00 cuts 3.14159 to two
  // decimals, and yyyy-mm-dd drops the time of day.
  const char16_t* given[] = {u"abcd", u"3.14159", u"2004-03-05 10:00:00"};
  const char16_t* shown[] = {u"ab-cd", u"3.14", u"2004-03-05"};
  // Columns count from 1 and the arrays from 0, hence the c - 1 below.
  for (std::int32_t c = 1; c <= 3; ++c) {
    ASSERT_EQ(v.SetItemFromText(f, r, 1, c, given[c - 1], 0, &result), 1);
    // Storing has to succeed before the formatted text means anything, so these checks are fatal.
    // The column number is added to tell the three rounds apart.
    ASSERT_EQ(result, 0) << c;
    char16_t text[32] = {};
    EXPECT_EQ(v.GetItemFormattedString(f, r, 1, c, text, 32, 0, 0, &result), 1);
    EXPECT_EQ(result, 0) << c;
    EXPECT_EQ(std::u16string(text), shown[c - 1]) << c;
  }
  char16_t* page = describe(window, u"rowpane.data.htmltable");
  ASSERT_NE(page, nullptr);
  // The page is copied first, because the block goes back to the report's storage on the next line
  // while the search still needs the text.
  const std::u16string html = page;
  stgFree(window, page);
  // The same three texts must appear in the HTML, which shows that the table is built from
  // formatted items and not from the raw values.
  for (const char16_t* text : shown) EXPECT_NE(html.find(text), std::u16string::npos) << std::string(html.begin(), html.end());
  v.Destroy(f);
  kvp::usr::destroy_window(parent);
}

// The shipped interface object answers column and click requests from the
// report itself (none of them fails as an operation not built).
TEST(EngineLibraryLoad, InterfaceColumnServicesAreTheEngines) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto factory = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  ASSERT_TRUE(engine.compile && engine.create && factory);
  char16_t error[300] = {};
  RPInstance* r = engine.compile(
      u"release 12;\nrowpane(units=0 processing=0)\ndetail(height=20)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\"))\n"
      u"column(band=detail id=1 x=\"1\" y=\"1\" height=\"16\" width=\"80\" name=a border=\"2\" tabsequence=10)\n",
      error, nullptr, 0);
  ASSERT_NE(r, nullptr) << std::string(error, error + 40).c_str();
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibcolumns");
  ASSERT_NE(engine.Window(parent, r), nullptr);
  kvrp::IKV_RP_SemanticFunctions* f = factory();
  ASSERT_NE(f, nullptr);
  const auto& v = *f->vtbl;
  std::intptr_t result = -7;
  EXPECT_EQ(v.GetBorderStyle(f, r, 1, &result), 1);
  // The 2 is the border given to column 1 in the source above.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(v.GetClickedRow(f, r, &result), 1);
  // Nothing has been clicked yet, and 0 is the answer for that, since real rows and columns count
  // from 1.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(v.GetClickedColumn(f, r, &result), 1);
  EXPECT_EQ(result, 0);
  v.Destroy(f);
  kvp::usr::destroy_window(parent);
}

// The external functions' client-script file is the engine's own writer:
// the chosen library groups of its template, read back by the script engine.
TEST(EngineLibraryLoad, TheClientScriptFileIsWrittenFromTheTemplate) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto factory = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  ASSERT_NE(factory, nullptr);
  kvrp::IKV_RP_ExternalFunctions* x = factory();
  ASSERT_NE(x, nullptr);
  // The call below replaces the six X characters in place, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/kvjsXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/rp.js";
  // Each byte is widened to one unit, which is correct only for plain ASCII paths such as this
  // one.
  const std::u16string name(file.begin(), file.end());
  // The starting value is neither 0 nor 1, so the 0 checked below must have been written by the
  // call.
  std::intptr_t result = 9;
  EXPECT_EQ(x->vtbl->GenJSFile(x, name.c_str(), 0x05, 0x03, &result), 1);
  EXPECT_EQ(result, 0);
  std::string text;
  // Binary mode keeps the carriage returns, which the check of the file's first characters relies
  // on. If the file cannot be opened, text stays empty and that check fails.
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    std::fclose(f);
  }
  // Searching backwards from position 0 can match only at the very start, so this tests a prefix
  // without scanning the whole file.
  EXPECT_EQ(text.rfind("\r\n//////", 0), 0u) << text.substr(0, 200);  // the banner opens the file
  EXPECT_NE(text.find("// Generated code: do not alter it."), std::string::npos);
  EXPECT_NE(text.find("function HTRP_RowpaneClass(name)"), std::string::npos);
  EXPECT_NE(text.find("function RP_FormatNumber("), std::string::npos);
  // The groups have to be left out as well as put in: a writer that copied the whole template
  // would pass the checks above and fail here.
  EXPECT_EQ(text.find("function RP_FormatDate("), std::string::npos);  // the date group was not chosen
  EXPECT_EQ(text.find("RP_LogTen"), std::string::npos);
  // The script engine only parses the file and does not run it. Its error output is joined to the
  // standard output, because the pipe carries only the latter and the message should show in a
  // failure.
  const std::string check = "/usr/bin/node --check " + file + " 2>&1";
  std::string out;
  if (FILE* p = ::popen(check.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    // Closing the pipe returns the command's exit status, 0 when the syntax is accepted. The
    // output is read to its end first, so the command is never held up on a full pipe.
    EXPECT_EQ(::pclose(p), 0) << out;
  }
  x->vtbl->Destroy(x);
  // The file goes first, since a directory can be removed only when it is empty.
  std::remove(file.c_str());
  ::rmdir(folder);
}

// The shipped library's external functions append empty rows to a report's
// delete buffer through its own row store.
TEST(EngineLibraryLoad, EmptyRowsAreAppendedToTheDeleteBuffer) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto factory = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  ASSERT_TRUE(factory && engine.create);
  RPInstance* r = engine.Report(u"table(column=(type=char(10) name=a dbname=\"a\"))\ndetail(height=20)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibempty");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  auto semantic = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  // The flat export takes the window, not the report, followed by row, column and buffer.
  auto status = engine.get<std::int16_t (*)(void*, std::int32_t, std::int32_t, std::int32_t)>("rpGetItemStatus");
  ASSERT_TRUE(semantic && status);
  kvrp::IKV_RP_ExternalFunctions* x = factory();
  kvrp::IKV_RP_SemanticFunctions* s = semantic();
  ASSERT_TRUE(x && s);
  EXPECT_EQ(x->vtbl->AppendEmptyRows(x, r, RP_BUFFER_DELETE, 3), 1);
  std::intptr_t count = 0;
  EXPECT_EQ(s->vtbl->DeletedCount(s, r, &count), 1);
  // The count and the statuses are read through other exports than the one that added the rows, so
  // they show what the report's row store holds.
  EXPECT_EQ(count, 3);
  // Column 0 asks for the status of the whole row. Appended rows count as new even though they lie
  // in the delete buffer.
  for (std::int32_t row = 1; row <= 3; ++row) EXPECT_EQ(status(window, row, 0, RP_BUFFER_DELETE), RP_STATUS_NEW) << row;
  s->vtbl->Destroy(s);
  x->vtbl->Destroy(x);
  kvp::usr::destroy_window(parent);
}

// The shipped library's external functions keep the web-generation
// context's values, number the group headers of the report's rows and
// answer the group bands' heights and the number of group levels.
std::int32_t KeepsTheStatement(RPInstance*, const char16_t*, char16_t*, std::int32_t) { return 0; }

TEST(EngineLibraryLoad, WebContextAndGroupOperationsAreTheEngines) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto external = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  auto semantic = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  ASSERT_TRUE(external && semantic && engine.create);
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\"))\n"
      u"detail(height=20)\ngroup(level=1 by=(1) header.height=15 trailer.height=7)\n"
      u"group(level=2 by=(2) header.height=25)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibweb");
  ASSERT_NE(engine.Window(parent, r), nullptr);
  kvrp::IKV_RP_ExternalFunctions* x = external();
  kvrp::IKV_RP_SemanticFunctions* s = semantic();
  ASSERT_TRUE(x && s);
  std::intptr_t result = 0;
  // The values are chosen for their breaks. The second row changes only b and starts a new level 2
  // group; the third changes only a, which starts level 1 and with it level 2 again, although b
  // stays "2".
  const char16_t* rows[][2] = {{u"x", u"1"}, {u"x", u"2"}, {u"y", u"2"}};
  for (std::int32_t row = 1; row <= 3; ++row) {
    // Inserting at 0 appends, so the new row has the number row and the next two lines fill it.
    ASSERT_EQ(s->vtbl->InsertRow(s, r, 0, &result), 1);
    ASSERT_EQ(s->vtbl->SetItem(s, r, 1, row, 1, 0, rows[row - 1][0], &result), 1);
    ASSERT_EQ(s->vtbl->SetItem(s, r, 1, row, 2, 0, rows[row - 1][1], &result), 1);
  }
  // The groups have to be worked out after the last value is stored, because the header numbers
  // used below follow from the breaks between the rows.
  ASSERT_EQ(s->vtbl->GroupCalc(s, r, &result), 1);
  // Headers in layout order: row 0 levels 1 (1) and 2 (2), row 1 level 2
  // (3), row 2 levels 1 (4) and 2 (5).
  for (std::int32_t n : {3, 4}) EXPECT_EQ(x->vtbl->AddWebItem(x, r, n), 1);
  // Rows count from 0 here. Header numbers 3 and 4 were added: row 1 level 2 is number 3 and row 2
  // level 1 is number 4, so both are listed, while row 2 level 2 (5) and row 0 level 1 (1) are
  // not.
  const struct {
    std::int32_t row, level, listed;
  } cases[] = {{1, 2, 1}, {2, 1, 1}, {2, 2, 0}, {0, 1, 0}};
  for (const auto& c : cases) {
    // The flag starts at -1, which matches neither answer, so a call that left it unwritten would
    // fail.
    std::int32_t flag = -1;
    EXPECT_EQ(x->vtbl->IsGroupItemListed(x, r, c.row, c.level, &flag), 1);
    EXPECT_EQ(flag, c.listed) << c.row << " " << c.level;
  }
  std::intptr_t value = 0;
  EXPECT_EQ(x->vtbl->SetWebValue(x, r, 41), 1);
  EXPECT_EQ(x->vtbl->GetWebValue(x, r, &value), 1);
  EXPECT_EQ(value, 41);
  std::int32_t height = -1, levels = -1;
  // A group band is named by its kind and level: "header.2" is the header of level 2 with height
  // 25, "trailer.1" the trailer of level 1 with height 7.
  EXPECT_EQ(x->vtbl->GetBandHeightForRow(x, r, u"header.2", 0, &height), 1);
  EXPECT_EQ(height, 25);
  EXPECT_EQ(x->vtbl->GetBandHeightForRow(x, r, u"trailer.1", 0, &height), 1);
  EXPECT_EQ(height, 7);
  EXPECT_EQ(x->vtbl->GetLastRecordIndex(x, r, &levels), 1);
  // The answer is the number of group levels, 2 here, and not a row number: the report has three
  // rows.
  EXPECT_EQ(levels, 2);
  // The statement rewriter has its own place: the web-context reader's
  // value stays.
  int context = 0;
  EXPECT_EQ(x->vtbl->SetHTMLContextValue(x, r, reinterpret_cast<std::intptr_t>(&context)), 1);
  EXPECT_EQ(x->vtbl->SetSQLRewriteCallback(x, r, reinterpret_cast<void*>(&KeepsTheStatement)), 1);
  // Checked after both setters have run, so a callback stored in the context's place would show up
  // here.
  EXPECT_EQ(r->hostCallbackData, &context);
  EXPECT_EQ(r->sqlRewrite, &KeepsTheStatement);
  // A rich-text report's option block.
  RPInstance* rt = engine.Report(u"rowpane(processing=7 richtext.rulerbar=yes richtext.wordwrap=no)\n"
                                 u"table(column=(type=char(10) name=a dbname=\"a\"))\ndetail(height=20)\n");
  // This second report is compiled only and never gets a window; its options are read from the
  // definition.
  ASSERT_NE(rt, nullptr);
  RPRichTextOptions options{};
  EXPECT_EQ(x->vtbl->GetRichTextOptions(x, rt, &options), 1);
  EXPECT_EQ(options.showRuler, 1);
  EXPECT_EQ(options.wordWrap, 0);
  EXPECT_EQ(options.rowpaneBound, 1);
  // The same call on the ordinary report answers 0, so here the return value itself says whether
  // the report has such options.
  EXPECT_EQ(x->vtbl->GetRichTextOptions(x, r, &options), 0);
  // Without a window this report is not released along with the owner at the end, so it is freed
  // by itself.
  if (auto free = engine.get<std::int32_t (*)(RPInstance*)>("rpFree")) free(rt);
  s->vtbl->Destroy(s);
  x->vtbl->Destroy(x);
  kvp::usr::destroy_window(parent);
}

// The shipped library paints a report into a caller's context laid out for
// the rectangle, wider than the report's window.
TEST(EngineLibraryLoad, AReportIsPaintedIntoACallersContext) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto external = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  ASSERT_TRUE(external && engine.create);
  // Units of 1 make the heights pixels, so the header covers y from 0 to 19. The color 255 is pure
  // red in the platform's order, with red in the lowest byte, and equals the 0x0000FF compared
  // below.
  RPInstance* r = engine.Report(u"rowpane(units=1)\ntable(column=(type=char(10) name=a dbname=\"a\"))\n"
                                u"header(height=20 color=\"255\")\ndetail(height=20)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibpaintto");
  ASSERT_NE(engine.Window(parent, r), nullptr);  // 100 x 50
  kvrp::IKV_RP_ExternalFunctions* x = external();
  ASSERT_NE(x, nullptr);
  kvp::gdi::test_support::Canvas canvas(300, 200);
  // The four numbers are left, top, right and bottom, covering the whole canvas.
  const std::int32_t rect[4] = {0, 0, 300, 200};
  EXPECT_EQ(x->vtbl->PaintToDC(x, r, canvas.dc(), rect), 1);
  EXPECT_EQ(canvas.at(50, 10), 0x0000FFu);
  // The window is 100 wide, so x = 250 is red only if the header was laid out for the rectangle
  // and not for the window.
  EXPECT_EQ(canvas.at(250, 10), 0x0000FFu) << "the header spans the rectangle";
  // With no rows in the report, y = 100 lies below everything that is painted and shows the white
  // background.
  EXPECT_EQ(canvas.at(250, 100), 0xFFFFFFu);
  x->vtbl->Destroy(x);
  kvp::usr::destroy_window(parent);
}

// The address or value of a field of a syntax information record.
template <typename Fields>
std::uint64_t RecordField(const Fields& table, const std::uint8_t* record, std::string_view name) {
  // The record has no gaps: a field starts where the widths of the fields before it end, so with
  // widths of 8, 4 and 8 the third begins at 12. The table's order therefore has to be the
  // record's order. A name that is not in the table leaves width at 0 and gives 0.
  std::uint32_t at = 0, width = 0;
  for (const RPInfoField& f : table) {
    if (f.name == name) {
      width = rpInfoWidth(f, RP_INFO_POINTER);
      break;
    }
    at += rpInfoWidth(f, RP_INFO_POINTER);
  }
  std::uint64_t v = 0;
  // Bytes are joined low byte first, so 40 00 00 00 gives 64. Reading one byte at a time also
  // avoids loading a wide value from an unaligned address.
  for (std::uint32_t i = 0; i < width; ++i) v |= std::uint64_t{record[at + i]} << (8 * i);
  return v;
}
std::u16string RecordText(std::uint64_t address) {
  const auto* t = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(address));
  // A missing text becomes a visible word, so a failed comparison prints it instead of reading
  // through a null pointer.
  return t ? std::u16string(t) : u"<null>";
}

// The shipped library's information session reads a report's web
// generation settings, its XML import trace and its tree definition.
TEST(EngineLibraryLoad, TheSyntaxRecordsCarryTheWebSettingsAndTheTree) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto begin = engine.get<void (*)(RPInstance*, RPInfoSession*)>("rpInfoBegin");
  auto end = engine.get<void (*)(RPInfoSession*)>("rpInfoEnd");
  auto rowpane = engine.get<void (*)(RPInfoSession*, std::uint8_t*)>("rpInfoRowpane");
  ASSERT_TRUE(begin && end && rowpane);
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\"))\n"
      u"detail(height=20)\ngroup(level=1 by=(1) header.height=20)\n"
      u"htmltable(border=\"2\" stylesheet=\"td\")\n"
      u"htmlgen(clientEvents=\"1\" pagingMethod=1 selfLink=\"page.html\" selfLinkArgs=\"id='1'\")\n"
      u"import.xml(trace=yes tracefile=\"t.log\")\n"
      u"cssgen(publishPath=\"css\" sessionSpecific=\"yes\") xmlgen(inline=\"no\") xsltgen(resourceBase=\"/x\")\n"
      u"jsgen(publishPath=\"js\")\n"
      u"tree(type=1 indent=64 defaultexpandtolevel=2 level=(expandedtreenodeiconname=\"open.png\") "
      u"level=(collapsedtreenodeIconname=\"shut.png\"))\n");
  ASSERT_NE(r, nullptr);
  // The session starts zeroed and is filled by the begin call; the record reader and the end call
  // then both work on this one object.
  RPInfoSession session{};
  begin(r, &session);
  // The record is filled with 0xFF first, so each field expected to be 0 must have been written as
  // 0 by the call.
  std::vector<std::uint8_t> record(RP_INFO_ROWPANE_SIZE, 0xFF);
  rowpane(&session, record.data());
  auto field = [&](std::string_view name) { return RecordField(rpInfoRowpaneFields, record.data(), name); };
  EXPECT_EQ(RecordText(field("htmltable.border")), u"2");
  EXPECT_EQ(RecordText(field("htmltable.stylesheet")), u"td");
  EXPECT_EQ(RecordText(field("htmlgen.clientevents")), u"1");
  EXPECT_EQ(RecordText(field("htmlgen.selflink")), u"page.html");
  EXPECT_EQ(RecordText(field("htmlgen.selflinkargs")), u"id='1'");
  EXPECT_EQ(field("htmlgen.pagingmethod"), 1u);
  // Settings absent from the source have to read as 0: the page size here, and further down a
  // resource base, a publish path and the browser of a statement that was not given at all.
  EXPECT_EQ(field("htmlgen.pagesize"), 0u);
  EXPECT_EQ(field("xhtmlgen.browser"), 0u);
  const std::pair<std::string_view, std::u16string_view> files[] = {
      {"cssgen.publishpath", u"css"}, {"cssgen.sessionspecific", u"yes"}, {"xmlgen.inline", u"no"},
      {"xsltgen.resourcebase", u"/x"}, {"jsgen.publishpath", u"js"}};
  for (const auto& [name, text] : files) EXPECT_EQ(RecordText(field(name)), text) << name;
  EXPECT_EQ(field("cssgen.resourcebase"), 0u);
  EXPECT_EQ(field("xmlgen.publishpath"), 0u);
  EXPECT_EQ(field("import.xml.trace"), 1u);
  EXPECT_EQ(RecordText(field("import.xml.tracefile")), u"t.log");
  // The pointer is copied to a local because the test macros take their operands by reference, and
  // a reference cannot be bound to a field of a packed structure.
  std::uint8_t* const tree = session.tree;  // the session is packed
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(RecordField(rpInfoTreeFields, tree, "indent"), 64u);
  EXPECT_EQ(RecordField(rpInfoTreeFields, tree, "defaultexpandtolevel"), 2u);
  // The levels form a list linked both ways by addresses kept in the records: firstlevel leads to
  // the first, its next to the second, whose previous leads back. The tree's lastlevel has to name
  // that same second record.
  auto* first = reinterpret_cast<const std::uint8_t*>(RecordField(rpInfoTreeFields, tree, "firstlevel"));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(RecordText(RecordField(rpInfoTreeLevelFields, first, "expandedtreenodeiconname")), u"open.png");
  auto* second = reinterpret_cast<const std::uint8_t*>(RecordField(rpInfoTreeLevelFields, first, "next"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(RecordText(RecordField(rpInfoTreeLevelFields, second, "collapsedtreenodeiconname")), u"shut.png");
  EXPECT_EQ(RecordField(rpInfoTreeLevelFields, second, "previous"), reinterpret_cast<std::uintptr_t>(first));
  EXPECT_EQ(RecordField(rpInfoTreeFields, tree, "lastlevel"), reinterpret_cast<std::uintptr_t>(second));
  end(&session);
  // Ending the session also clears its tree pointer. The cast yields a separate value, which
  // avoids a reference to the packed field.
  EXPECT_EQ(static_cast<std::uint8_t*>(session.tree), nullptr);
  if (auto free = engine.get<std::int32_t (*)(RPInstance*)>("rpFree")) free(r);
}

// The shipped library's external functions build a retrieval-argument
// block from one text per declared argument, and refuse texts that do not
// fit the declaration.
TEST(EngineLibraryLoad, RetrievalArgumentsAreBuiltFromTexts) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto factory = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  ASSERT_TRUE(factory && engine.create);
  // Two arguments are declared though the statement uses only the first. The texts are matched
  // against the declaration, so both are needed.
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t where a = :s\" "
      u"arguments=((\"s\", string) (\"n\", number)))\ndetail(height=20)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibargs");
  ASSERT_NE(engine.Window(parent, r), nullptr);
  kvrp::IKV_RP_ExternalFunctions* x = factory();
  ASSERT_NE(x, nullptr);
  // The last two cases fail for different reasons, one for the number of texts and one for a text
  // that is no number, and either has to prevent the whole block.
  const struct {
    std::vector<const char16_t*> texts;
    bool built;
  } cases[] = {
      {{u"north", u"12"}, true},
      {{nullptr, u"12"}, true},  // a null value
      {{u"north"}, false},       // one text short
      {{u"north", u"twelve"}, false},
  };
  for (const auto& c : cases) {
    // A pointer that is not null goes in, so a refusal counts only if the call itself writes null.
    RPRetrieveArgs* block = reinterpret_cast<RPRetrieveArgs*>(1);
    // The call answers 1 even for texts it refuses. Whether a block was built shows only in the
    // pointer.
    EXPECT_EQ(x->vtbl->BuildRetrieveArgs(x, r, c.texts.data(), static_cast<std::int32_t>(c.texts.size()), &block), 1);
    EXPECT_EQ(block != nullptr, c.built) << c.texts.size();
    // The block belongs to the caller from here on and is handed back through the same interface
    // and report that built it.
    if (block) { EXPECT_EQ(x->vtbl->FreeRetrieveArgs(x, r, block), 1); }
  }
  x->vtbl->Destroy(x);
  kvp::usr::destroy_window(parent);
}

// The shipped library's text export writes the report's presentation as
// lines of quoted fields through the report's renderer.
TEST(EngineLibraryLoad, AReportIsSavedAsTextThroughItsRenderer) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  using Ascii = std::int32_t (*)(void*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                                 std::int32_t);
  auto ascii = engine.get<Ascii>("rpSaveAsAscii");
  ASSERT_TRUE(ascii && engine.create);
  char folder[] = "/tmp/kvtextXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir(folder);
  // The engine expects paths in the platform's form, so the host directory is converted. A failed
  // conversion turns into an empty text, which the next line catches.
  const std::u16string windowsDir = kvp::file::from_host_path(dir).value_or(u"");
  ASSERT_FALSE(windowsDir.empty());
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\"))\nheader(height=20) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"100\" text=\"Staff\" name=t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"100\" name=a)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibtext");
  void* window = engine.Window(parent, r);
  ASSERT_NE(window, nullptr);
  // After the file name come the field separator, the quote and the line end. The backslash
  // belongs to the converted path, while the file is read back below through the host path.
  EXPECT_EQ(ascii(window, (windowsDir + u"\\rows.txt").c_str(), u",", u"\"", u"\r\n", 0), 1);
  std::string text;
  if (FILE* f = std::fopen((dir + "/rows.txt").c_str(), "rb")) {
    char block[256];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) text.append(block, n);
    std::fclose(f);
  }
  // The header's text is written in quotes with the separator after it, even though it is the last
  // field of its line. No row was inserted, so the column adds no line.
  EXPECT_EQ(text, "\"Staff\",\r\n");
  kvp::usr::destroy_window(parent);
  std::filesystem::remove_all(dir);
}

// The shipped library saves a report's graph as PDF through its own
// PostScript printer, installed in the profile, and Ghostscript: a report
// whose only objects are not that graph gives a PDF without them.
TEST(EngineLibraryLoad, AGraphIsSavedAsPdfThroughTheEnginesPrinter) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto save = engine.get<std::int32_t (*)(RPInstance*, const char16_t*, const char16_t*)>("rpGraphSaveAsPdf");
  ASSERT_TRUE(save && engine.create);
  char folder[] = "/tmp/kvpdfXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir(folder);
  const std::u16string windowsDir = kvp::file::from_host_path(dir).value_or(u"");
  ASSERT_FALSE(windowsDir.empty());
  // The printer is installed in the profile and temporary files are needed on the way, so both are
  // pointed at this test's own folder. They outlive the report and are reset at the end.
  kvp::profile::set_profile_file(kvp::text::from_utf8(dir + "/win.ini"));
  kvp::file::set_temp_path(windowsDir);
  RPInstance* r = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"detail(height=100)\ncolumn(band=detail id=1 x=\"0\" y=\"0\" height=\"60\" width=\"300\" name=a)\n");
  ASSERT_NE(r, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibpdf");
  ASSERT_NE(engine.Window(parent, r), nullptr);
  // The report has no object called "chart", yet the answer is 0 and a file is written, as a
  // missing graph only leaves the page without it.
  EXPECT_EQ(save(r, u"chart", (windowsDir + u"\\chart.pdf").c_str()), 0);
  std::string head;
  if (FILE* f = std::fopen((dir + "/chart.pdf").c_str(), "rb")) {
    // Five zeroed bytes hold the four that are read, so the text is always terminated. A shorter
    // file leaves head empty and fails the comparison.
    char bytes[5] = {};
    if (std::fread(bytes, 1, 4, f) == 4) head = bytes;
    std::fclose(f);
  }
  EXPECT_EQ(head, "%PDF");
  char16_t entry[128] = {};
  // The entry is read back from the redirected profile. It exists only if saving installed the
  // printer there, since the file was new.
  kvp::profile::get_profile_string(u"devices", u"Halcyra Rowpane PS", u"", entry, 128);
  const std::string installed = kvp::text::to_utf8(entry);
  EXPECT_EQ(installed.rfind("Acrobat Distiller,FILE:", 0), 0u) << installed;
  // A directory that does not exist makes the save fail with -1, which shows that the 0 above is
  // not a fixed answer.
  EXPECT_EQ(save(r, u"chart", (windowsDir + u"\\missing\\chart.pdf").c_str()), -1);
  kvp::usr::destroy_window(parent);
  // Both settings go back to their defaults before the folder is deleted, so nothing that runs
  // later refers to a path that is gone.
  kvp::file::set_temp_path(std::nullopt);
  kvp::profile::set_profile_file(u"");
  std::filesystem::remove_all(dir);
}

}  // namespace

// The shipped library runs the nested-report run time: a report object's
// dataobject can be changed to a report file that exists (the run time
// loads it to prove it) and not to one that does not.
TEST(EngineLibraryLoad, NestedReportsReachTheRunTime) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  auto save = engine.get<std::int16_t (*)(const char16_t*, void*)>("rpSaveObjects");
  auto stgFree = engine.get<void (*)(void*, void*)>("rpStgFree");
  ASSERT_TRUE(engine.compile && engine.create && modify && save && stgFree);
  char16_t error[300] = {};
  RPInstance* child = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\ndetail(height=20)",
      error, nullptr, 0);
  ASSERT_NE(child, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibnested");
  void* childWindow = engine.Window(parent, child);
  ASSERT_NE(childWindow, nullptr);
  // The process number in the name keeps test runs going on at the same time from writing to each
  // other's file.
  const std::string path = ::testing::TempDir() + "kvnested_" + std::to_string(::getpid()) + ".kvr";
  const std::u16string file(path.begin(), path.end());
  // The child is saved through its window, and success is 1 here, unlike exports that answer 0.
  ASSERT_EQ(save(file.c_str(), childWindow), 1);
  // The object starts with a name that need not exist; compiling does not have to load it, only
  // the change below does.
  RPInstance* master = engine.compile(
      u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\ndetail(height=40)\n"
      u"report(band=detail dataobject=\"d_none\" x=\"0\" y=\"0\" height=\"30\" width=\"100\" name=emps)",
      error, nullptr, 0);
  ASSERT_NE(master, nullptr);
  void* window = engine.Window(parent, master);
  ASSERT_NE(window, nullptr);
  // Null means accepted. The file was written just above, so the load that proves it can succeed.
  EXPECT_EQ(modify(window, (u"emps.dataobject='" + file + u"'").c_str()), nullptr);
  char16_t* refused = modify(window, u"emps.dataobject='/nonexistent/none.kvr'");
  // A refusal answers an error text that belongs to the master's storage, so it is freed through
  // the master's window, and only if there is one.
  EXPECT_NE(refused, nullptr);
  if (refused) stgFree(window, refused);
  // Both report windows were created under this owner and go with it. The file is removed only
  // afterwards.
  kvp::usr::destroy_window(parent);
  std::remove(path.c_str());
}

// The engine's renderer value of the shipped library is the HTML of a
// nested report: the nested-report run time loads the child from its report
// file for the master row and the renderer writes the child's page.
TEST(EngineLibraryLoad, TheRendererValueIsTheHtmlOfANestedReport) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  auto save = engine.get<std::int16_t (*)(const char16_t*, void*)>("rpSaveObjects");
  auto modify = engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify");
  auto external = engine.get<kvrp::IKV_RP_ExternalFunctions* (*)()>("CreateExternalFunctions");
  auto semantic = engine.get<kvrp::IKV_RP_SemanticFunctions* (*)()>("CreateSemanticFunctions");
  ASSERT_TRUE(engine.create && save && modify && external && semantic);
  RPInstance* child = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\"))\nheader(height=20)\ndetail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Staff list\" name=caption)\n");
  ASSERT_NE(child, nullptr);
  kvp::HWND parent = ShippedEngine::Owner(u"kvlibnestedhtml");
  ASSERT_NE(engine.Window(parent, child), nullptr);
  const std::string path = ::testing::TempDir() + "kvnestedhtml_" + std::to_string(::getpid()) + ".kvr";
  const std::u16string file(path.begin(), path.end());
  // The master refers to the child by file, so the child has to be on disk before the change of
  // the dataobject further down.
  ASSERT_EQ(save(file.c_str(), child->window), 1);
  RPInstance* master = engine.Report(
      u"table(column=(type=char(10) name=a dbname=\"a\"))\ndetail(height=40)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=a)\n"
      u"report(band=detail dataobject=\"d_none\" x=\"0\" y=\"20\" height=\"20\" width=\"100\" name=emps)\n");
  ASSERT_NE(master, nullptr);
  void* window = engine.Window(parent, master);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(modify(window, (u"emps.dataobject='" + file + u"'").c_str()), nullptr);
  kvrp::IKV_RP_SemanticFunctions* s = semantic();
  kvrp::IKV_RP_ExternalFunctions* x = external();
  ASSERT_TRUE(s && x);
  std::intptr_t result = 0;
  // The nested report lies in the detail band, which is shown once for each row, so without a row
  // there would be no instance of it to render.
  ASSERT_EQ(s->vtbl->InsertRow(s, master, 0, &result), 1);

  std::intptr_t value = 0;
  // The interface passes texts as integers in both directions: the object's name goes in as an
  // address and the HTML comes back as one, 0 when there is none.
  ASSERT_EQ(x->vtbl->GetRendererValue(x, master, reinterpret_cast<std::intptr_t>(u"emps"), &value), 1);
  ASSERT_NE(value, 0);
  // The text is copied at once, so the checks do not depend on how long the engine keeps its own.
  const std::u16string html(reinterpret_cast<const char16_t*>(value));
  EXPECT_NE(html.find(u"Staff list"), std::u16string::npos);
  // The value is a piece meant to be put into a larger page, so it must not bring a title of its
  // own.
  EXPECT_EQ(html.find(u"<title>"), std::u16string::npos);
  // The flat export's input form is the renderer's.
  auto form = engine.get<std::int32_t (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*)>(
      "rpGenerateHTMLForm");
  ASSERT_NE(form, nullptr);
  char16_t* text = nullptr;
  char16_t* style = nullptr;
  // The call fills two texts, the form and its style. The fourth argument is the address the form
  // posts to, which has to turn up in the form's text; the remaining arguments may be null.
  EXPECT_EQ(form(window, &text, &style, const_cast<char16_t*>(u"post.html"), nullptr, nullptr, nullptr, nullptr,
                 nullptr),
            0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::u16string(text).find(u"post.html"), std::u16string::npos);
  // A column is no nested report.
  value = 1;
  // The value was set to 1 beforehand, so the 0 checked next is the call's own. The call still
  // answers 1, as naming an object of another kind is not an error.
  EXPECT_EQ(x->vtbl->GetRendererValue(x, master, reinterpret_cast<std::intptr_t>(u"a"), &value), 1);
  EXPECT_EQ(value, 0);
  // The interface objects are destroyed while the report they worked on still exists; the windows
  // follow, and last the child's file.
  s->vtbl->Destroy(s);
  x->vtbl->Destroy(x);
  kvp::usr::destroy_window(parent);
  std::remove(path.c_str());
}
