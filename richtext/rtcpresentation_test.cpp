// The rich-text presentation of a report as it ships: a report of
// processing code 7 compiled by kvpane, its window made by rpCreateWindow
// over the engine's "KVRICHTEXT120RP" class, which hands it to this
// library's control; the control reads and writes the report through the
// engine's rprte_* callbacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "engine/definition/rprecords.h"
#include "base/print/printers.h"
#include "base/print/testing/pdf_testing.h"
#include "platform/dl/dl.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "platform/user/user.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinstance.h"

namespace usr = kvp::usr;
using kvp::HWND;

namespace {

using Compile = RPInstance* (*)(const char16_t*, char16_t*, void*, std::int32_t);
using CreateWindow = void* (*)(void*, const char16_t*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t,
                               std::int32_t, void*, std::int32_t, void*, RPInstance*);
using SetRC = std::int32_t (*)(void*, std::int32_t, RPInstance*);

SetRC g_setRC = nullptr;
std::int32_t g_itemChangedAnswer = 0;
std::vector<std::uint32_t> g_codes;

kvp::LRESULT owner_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && lp) {
    const auto code = static_cast<std::uint32_t>(wp >> 16) & 0xFFFF;
    g_codes.push_back(code);
    if (code == 256 && g_setRC) g_setRC(nullptr, g_itemChangedAnswer, reinterpret_cast<RPInstance*>(
                                                                            usr::get_window_long_ptr(reinterpret_cast<HWND>(lp), 0)));
    return 0;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

constexpr char16_t kTable[] =
    u"table(column=(type=char(20) name=city dbname=\"city\") column=(type=number name=qty dbname=\"qty\"))\n";

class Presentation : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = kvp::dl::loaded_module(u"kvpane.dll");
    ASSERT_TRUE(engine_);
    compile_ = reinterpret_cast<Compile>(kvp::dl::get_proc_address(engine_, "rpCompile"));
    create_ = reinterpret_cast<CreateWindow>(kvp::dl::get_proc_address(engine_, "rpCreateWindow"));
    g_setRC = reinterpret_cast<SetRC>(kvp::dl::get_proc_address(engine_, "rpSetRC"));
    auto factory = reinterpret_cast<kvrp::IKV_RP_SemanticFunctions* (*)()>(
        kvp::dl::get_proc_address(engine_, "CreateSemanticFunctions"));
    ASSERT_TRUE(compile_ && create_ && g_setRC && factory);
    sem_ = factory();
    usr::WindowClass wc{};
    wc.proc = owner_proc;
    wc.className = u"RtcPresentationOwner";
    usr::register_class(wc);
    owner_ = usr::create_window(0, u"RtcPresentationOwner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                nullptr, nullptr, nullptr);
    g_codes.clear();
    g_itemChangedAnswer = 0;
  }
  void TearDown() override {
    for (HWND w : windows_) usr::destroy_window(w);
    auto destroy = reinterpret_cast<void (*)(RPInstance*)>(kvp::dl::get_proc_address(engine_, "DS_Destroy"));
    for (RPInstance* s : stores_) destroy(s);
    if (sem_) sem_->vtbl->Destroy(sem_);
    usr::destroy_window(owner_);
    usr::unregister_class(u"RtcPresentationOwner", nullptr);
  }
  const kvrp::IKV_RP_SemanticFunctionsVtbl& t() const { return *sem_->vtbl; }

  RPInstance* compile(const std::u16string& text) {
    char16_t error[512] = {};
    RPInstance* r = compile_(text.c_str(), error, nullptr, 0);
    EXPECT_TRUE(r) << std::string(error, error + 60);
    return r;
  }
  // A rich-text report in a window under the owner; the window owns it.
  HWND show(const std::u16string& fields) {
    RPInstance* r = compile(u"release 12;\nrowpane(units=0 timer_interval=0 processing=7 color=1 "
                            u"richtext.inputfieldsvisible=yes)\ndetail(height=400)\n" +
                            std::u16string(kTable) + fields);
    if (!r) return nullptr;
    auto w = static_cast<HWND>(create_(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_VSCROLL, 0, 0, 500,
                                       300, owner_, 7, nullptr, r));
    if (w) windows_.push_back(w);
    report_ = r;
    return w;
  }
  std::u16string text(HWND w) {
    char16_t buffer[1024] = {};
    usr::send_message(w, kvp::WM_GETTEXT, 1024, reinterpret_cast<kvp::LPARAM>(buffer));
    return buffer;
  }
  std::intptr_t add_row(RPInstance* r, const char16_t* city, const char16_t* qty) {
    std::intptr_t row = 0;
    EXPECT_EQ(t().rprte_insert_row(sem_, r, 0, &row), 1);
    std::intptr_t answer = -1;
    void* first = r->richText->firstColumn;
    t().rprte_update_inputfield(sem_, r, static_cast<std::int32_t>(row), 1, city, first, 0, 0, &answer);
    t().rprte_update_inputfield(sem_, r, static_cast<std::int32_t>(row), 2, qty, first, 0, 0, &answer);
    return row;
  }
  std::u16string item(RPInstance* r, std::int32_t row, std::int16_t column) {
    std::intptr_t v = 0;
    std::int32_t status = 0;
    t().rprte_format_column(sem_, r, u"", column, row - 1, &status, &v);
    return v ? reinterpret_cast<const char16_t*>(v) : u"(none)";
  }

  kvp::HMODULE engine_ = nullptr;
  Compile compile_ = nullptr;
  CreateWindow create_ = nullptr;
  kvrp::IKV_RP_SemanticFunctions* sem_ = nullptr;
  HWND owner_ = nullptr;
  RPInstance* report_ = nullptr;
  std::vector<HWND> windows_;
  std::vector<RPInstance*> stores_;
};

TEST_F(Presentation, TheControlShowsTheRowsFieldsAndComputedFields) {
  HWND w = show(u"column(id=1 name=city width=\"100\")\ncolumn(id=2 name=qty width=\"50\" format=\"#,##0\")\n"
                u"compute(name=due_c expression=\"qty * 2\" format=\"0.00\")\n");
  ASSERT_TRUE(w);
  EXPECT_EQ(usr::get_class_name(w), u"KVRICHTEXT120RP");
  RTCInstance* control = RTC_UtilGetProp(w);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->rowpaneBound, 1);
  EXPECT_EQ(control->vScrollBar, 1);  // from the window style, which the window itself goes without
  EXPECT_EQ(usr::get_window_long_ptr(w, kvp::GWL_STYLE) & kvp::WS_VSCROLL, 0);
  RTC_IFInsert(w, 0, u"city");
  RTC_ReplaceText(w, u" ");
  RTC_IFInsert(w, 0, u"qty");
  RTC_ReplaceText(w, u" ");
  RTC_IFInsert(w, 0, u"due_c");
  usr::send_message(w, 3106, 0, 0);  // the fields are bound again, as after a load
  EXPECT_EQ(add_row(report_, u"Oslo", u"1234"), 1);
  EXPECT_EQ(add_row(report_, u"Rome", u"5"), 2);
  usr::send_message(w, 3051, 0, 0);  // the rows are there, as after a retrieval
  EXPECT_EQ(text(w), u"Oslo 1,234 2468.00");
  EXPECT_EQ(RTC_ScrollNextRow(w), 2);
  EXPECT_EQ(text(w), u"Rome 5 10.00");
  // a row that is not there is not deleted, and the answer says so
  std::intptr_t answer = 0;
  EXPECT_EQ(t().rprte_delete_row(sem_, report_, 99, &answer), 1);
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(item(report_, 2, 1), u"Rome");
  // deleting the shown row shows the one before it
  EXPECT_EQ(t().rprte_delete_row(sem_, report_, 1, &answer), 1);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(item(report_, 1, 1), u"Rome");
  std::intptr_t count = 0;
  t().RowCount(sem_, report_, &count);
  EXPECT_EQ(count, 1);
}

TEST_F(Presentation, FieldRecordsCarryTheEvaluatedAttributes) {
  HWND w = show(u"column(id=1 name=city visible=\"1\" alignment=\"1\" multiline=yes tabsequence=10 width=\"120\" "
                u"width.autosize=yes format=\"[general]\")\n"
                u"column(id=2 name=qty visible=\"0\" alignment=\"0\" lineremove=yes width=\"40\" width.autosize=no)\n"
                u"compute(name=c1 expression=\"1\" visible=\"1\" lineremove=yes multiline=no width=\"30\")\n");
  ASSERT_TRUE(w);
  struct Case {
    std::uint16_t flags;
    std::int16_t width;
  } cases[] = {{0x20 | 0x01 | 0x100 | 0x04, 120}, {0x40 | 0x80, 40}};
  RPObjectDef* d = report_->richText->firstColumn;
  for (const Case& c : cases) {
    ASSERT_NE(d, nullptr);
    RPRteColumnInfo info{};
    EXPECT_EQ(t().rprte_column(sem_, report_, d, &info), 1);
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.object, d);
    EXPECT_EQ(info.name, d->name);
    d = d->next;
  }
  RPRteComputeInfo compute{};
  EXPECT_EQ(t().rprte_compute(sem_, report_, report_->richText->firstCompute, &compute), 1);
  EXPECT_EQ(compute.flags, 0x20 | 0x40 | 0x80);
  EXPECT_EQ(std::u16string(compute.expression), u"1");
  RPInstance gone{};
  RPRteColumnInfo none{};
  EXPECT_EQ(t().rprte_column(sem_, &gone, report_->richText->firstColumn, &none), 0);
  EXPECT_EQ(none.name, nullptr);
}

TEST_F(Presentation, PageCallsOfComputedFieldsBecomeThePlaceholder) {
  HWND w = show(u"column(id=1 name=city width=\"100\")\n"
                u"compute(name=p1 expression=\"'Page ' + page() + ' of ' + pagecount()\")\n"
                u"compute(name=p2 expression=\"'No. ' + string(page ( ))\")\n"
                u"compute(name=p3 expression=\"'see page() ' + page()\")\n");
  ASSERT_TRUE(w);
  add_row(report_, u"Oslo", u"1");
  auto value = [&](RPObjectDef* d, std::int32_t pageFlag) {
    std::intptr_t v = 0;
    EXPECT_EQ(t().rprte_expr_compute(sem_, report_, d, 0, pageFlag, &v), 1);
    return v ? std::u16string(reinterpret_cast<const char16_t*>(v)) : u"(none)";
  };
  // the list is newest first: p3, p2, then p1
  RPObjectDef* p3 = report_->richText->firstCompute;
  ASSERT_TRUE(p3 && p3->next && p3->next->next);
  RPObjectDef* p2 = p3->next;
  RPObjectDef* p1 = p2->next;
  const std::u16string paged = value(p1, 1);
  EXPECT_EQ(paged.rfind(u"Page $$PAGENO$$ of ", 0), 0u) << std::string(paged.begin(), paged.end());
  EXPECT_EQ(paged.find(u"$$PAGENO$$", 6), std::u16string::npos);  // pagecount() is evaluated
  EXPECT_EQ(value(p2, 1), u"No. $$PAGENO$$");
  EXPECT_EQ(value(p2, 0).find(u"$$"), std::u16string::npos);
  // a literal that reads like a call stays text
  EXPECT_EQ(value(p3, 1), u"see page() $$PAGENO$$");
  // the compute keeps its own expression
  EXPECT_EQ(value(p2, 0), value(p2, 0));
}

TEST_F(Presentation, InputFieldUpdatesConvertAndAskTheOwner) {
  HWND w = show(u"column(id=1 name=city width=\"100\" tabsequence=10)\ncolumn(id=2 name=qty width=\"50\")\n");
  ASSERT_TRUE(w);
  add_row(report_, u"Oslo", u"3");
  void* first = report_->richText->firstColumn;
  std::intptr_t answer = -1;
  struct Case {
    const char16_t* text;
    std::int32_t notify;
    std::int32_t owner;
    std::intptr_t result;
    const char16_t* shown;
  } cases[] = {
      {u"12", 0, 0, 1, u"12"},
      {u"twelve", 0, 0, 1, u"12"},  // does not convert: nothing set
      {u"40", 1, 1, 0, u"12"},      // the owner rejects the change
      {u"41", 1, 2, 1, u"12"},      // the owner keeps the old value
      {u"42", 1, 0, 1, u"42"},
  };
  for (const Case& c : cases) {
    g_itemChangedAnswer = c.owner;
    g_codes.clear();
    EXPECT_EQ(t().rprte_update_inputfield(sem_, report_, 1, 2, c.text, first, c.notify, 0, &answer), 1);
    EXPECT_EQ(answer, c.result) << std::string(c.text, c.text + 2);
    EXPECT_EQ(item(report_, 1, 2), c.shown);
    const bool asked = std::find(g_codes.begin(), g_codes.end(), 256u) != g_codes.end();
    EXPECT_EQ(asked, c.notify != 0);
  }
  // the clear flag empties the item before a text that does not convert
  EXPECT_EQ(t().rprte_update_inputfield(sem_, report_, 1, 2, u"x", first, 0, 1, &answer), 1);
  EXPECT_EQ(item(report_, 1, 2), u"");
}

TEST_F(Presentation, AReportSharingRowsInsertsAndDeletesInItsOwner) {
  RPInstance* store = compile(u"release 12;\nrowpane(units=0 timer_interval=0 color=1 processing=0)\n"
                              u"detail(height=20)\n" + std::u16string(kTable) +
                              u"column(band=detail id=1 x=\"1\" y=\"1\" height=\"10\" width=\"50\" name=city)\n");
  ASSERT_TRUE(store);
  stores_.push_back(store);
  auto behaviour = reinterpret_cast<std::int32_t (*)(std::int32_t)>(
      kvp::dl::get_proc_address(engine_, "rpSetDataStoreHWndBehavior"));
  ASSERT_TRUE(behaviour);
  const std::int32_t before = behaviour(1);
  create_(nullptr, u"", 0x400, 0, 0, 100, 100, nullptr, 0, nullptr, store);
  behaviour(before);
  HWND w = show(u"column(id=1 name=city width=\"100\")\n");
  ASSERT_TRUE(w);
  std::intptr_t result = 0;
  t().InsertRow(sem_, store, 0, &result);
  ASSERT_EQ(t().ShareData(sem_, store, report_, &result), 1);
  std::intptr_t row = 0;
  EXPECT_EQ(t().rprte_insert_row(sem_, report_, 1, &row), 1);
  EXPECT_EQ(row, 1);  // the row given, for a report that shares another's rows
  std::intptr_t count = 0;
  t().RowCount(sem_, store, &count);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t().rprte_delete_row(sem_, report_, 1, &result), 1);
  EXPECT_EQ(result, 1);
  t().RowCount(sem_, store, &count);
  EXPECT_EQ(count, 1);
  t().ShareDataOff(sem_, report_, &result);
}

TEST_F(Presentation, TheWindowEndsItsReport) {
  HWND w = show(u"column(id=1 name=city width=\"100\")\n");
  ASSERT_TRUE(w);
  add_row(report_, u"Oslo", u"1");
  // destroying the window ends the instance with it (LeakSanitizer checks
  // that nothing of it stays)
  windows_.clear();
  usr::destroy_window(w);
  EXPECT_FALSE(usr::is_window(w));
}

}  // namespace

namespace {

// The entries of the control's name table that hold a key, with their ids
// and occurrence counts.
std::vector<std::pair<std::int32_t, std::int32_t>> entries_of(HWND w, const std::u16string& key) {
  std::vector<std::pair<std::int32_t, std::int32_t>> out;
  const auto* table = static_cast<const RTC_FieldTable*>(RTC_UtilGetProp(w)->fieldTable);
  for (std::int32_t k = 0; k < table->count; ++k)
    if (table->entries[k].id != 0 && table->entries[k].name && key == table->entries[k].name)
      out.emplace_back(table->entries[k].id, table->entries[k].occurrenceCount);
  return out;
}

TEST_F(Presentation, PageNumbersInTheFooterBecomeTextAndPageNumberFields) {
  HWND w = show(u"column(id=1 name=city width=\"100\")\n"
                u"compute(name=p1 expression=\"'Page ' + page() + ' end'\")\n");
  ASSERT_TRUE(w);
  usr::send_message(w, 3058, 0, 0);  // RTCM_EDITFOOTER
  RTC_IFInsert(w, 0, u"p1");
  usr::send_message(w, 3059, 0, 0);  // RTCM_EDITBODY
  RTC_IFInsert(w, 0, u"city");
  usr::send_message(w, 3106, 0, 0);
  add_row(report_, u"Oslo", u"1");
  add_row(report_, u"Rome", u"2");
  usr::send_message(w, 3051, 0, 0);  // the rows are there
  for (int row = 1; row <= 2; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(entries_of(w, u"{P1}PAGENUMGCFIELD"), (std::vector<std::pair<std::int32_t, std::int32_t>>{{8, 2}}));
    EXPECT_EQ(entries_of(w, u"{P1}"), (std::vector<std::pair<std::int32_t, std::int32_t>>{{9, 1}}));
    usr::send_message(w, 3058, 0, 0);
    EXPECT_EQ(text(w), u"Page a end");  // the stand-in shows a page-number field as it was written
    usr::send_message(w, 3059, 0, 0);
    EXPECT_EQ(text(w), row == 1 ? u"Oslo" : u"Rome");
    // the next row splits the value again and leaves none of the old runs
    RTC_ScrollNextRow(w);
  }
}

}  // namespace

namespace {

TEST_F(Presentation, PrintingARowpanePrintsEachRowsCopyAndTellsTheEngine) {
  char dir[] = "/tmp/rtcprintXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::u16string pdf = kvp::text::from_utf8(folder + "/job.pdf");
  kvp::profile::set_profile_file(kvp::text::from_utf8(folder + "/win.ini").c_str());
  kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + pdf).c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + pdf).c_str());
  PRP_SetPrinterAsIs(u"");
  PRP_SetDevMode(nullptr);
  kvp::print::clear_job_log();
  HWND w = show(u"column(id=1 name=city width=\"100\")\n");
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  usr::send_message(w, 3106, 0, 0);
  add_row(report_, u"Oslo", u"1");
  add_row(report_, u"Rome", u"2");
  usr::send_message(w, 3051, 0, 0);
  g_codes.clear();
  EXPECT_EQ(usr::send_message(w, 1303, 0, 0), 1);  // Print of the Rowpane
  ASSERT_FALSE(kvp::print::job_log().empty());
  EXPECT_EQ(kvp::print::job_log().back().pages, 2);  // one page a row
  EXPECT_TRUE(kvp::print::job_log().back().ended);
  const auto seen = [&](std::uint32_t code) { return std::count(g_codes.begin(), g_codes.end(), code); };
  EXPECT_EQ(seen(2323), 1);  // print start
  EXPECT_EQ(seen(2324), 2);  // before each page
  EXPECT_EQ(seen(2325), 1);  // print end
  EXPECT_EQ(text(w), u"Oslo");  // the row from before
  kvp::profile::set_profile_file(u"");
  std::system(("rm -rf " + folder).c_str());
}

// A computed field of the body gives each printed page its number among the
// job's pages, as the control prints them, one page a row.
TEST_F(Presentation, PrintedPagesAreNumberedAmongTheJobsPages) {
  char dir[] = "/tmp/rtcpagesXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  const std::string pdf = folder + "/job.pdf";
  kvp::profile::set_profile_file(kvp::text::from_utf8(folder + "/win.ini").c_str());
  const std::u16string device = kvp::text::from_utf8(pdf);
  kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + device).c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + device).c_str());
  PRP_SetPrinterAsIs(u"");
  PRP_SetDevMode(nullptr);
  HWND w = show(u"column(id=1 name=city width=\"100\")\n"
                u"compute(name=pg expression=\"'Page ' + page() + ' of ' + pagecount()\")\n");
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  RTC_ReplaceText(w, u" ");
  RTC_IFInsert(w, 0, u"pg");
  usr::send_message(w, 3106, 0, 0);
  for (const char16_t* city : {u"Oslo", u"Rome", u"Lima"}) add_row(report_, city, u"1");
  usr::send_message(w, 3051, 0, 0);
  EXPECT_EQ(usr::send_message(w, 1303, 0, 0), 1);
  const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf, true);
  EXPECT_EQ(printed.texts,
            (std::vector<std::string>{"Oslo Page 1 of 3", "Rome Page 2 of 3", "Lima Page 3 of 3"}));
  kvp::profile::set_profile_file(u"");
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
