// The exports for outside modules over a fake engine (the operations they
// call, recorded), a fake rich-text window answering its private messages,
// and the task's menu records.
#include "vm/sysfunc/fnexport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/render/ctldata.h"
#include "base/render/menu/menurecords.h"
#include "platform/user/menu/menu.h"
#include "vm/builtins/rowpane/rpengine.h"
#include "vm/interp/rttask.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fntask.h"

namespace {

using namespace kvvm::sysfunc;
using Res = std::intptr_t;

// What the fake engine saw and answers.
struct EngineFacts {
  std::vector<std::string> calls;
  std::u16string describe = u"";
  std::int32_t columnType = 1;
  Res code = 0;
  int freed = 0;
  std::u16string band = u"header";
};
EngineFacts* g_engine = nullptr;

void note(std::string call) { g_engine->calls.push_back(std::move(call)); }

class FakeSemantic : public kvvm::rp::IKV_RP_SemanticFunctions {
 public:
  FakeSemantic() {
    using S = ::kvrp::IKV_RP_SemanticFunctions*;
    t_.DescribeByWindow = [](S, void*, const char16_t*, Res* r) -> std::int32_t {
      note("DescribeByWindow");
      *r = g_engine->describe.empty() ? 0 : reinterpret_cast<Res>(g_engine->describe.c_str());
      return 1;
    };
    t_.GetBandAtPointer = [](S, RPInstance*, char16_t* text) -> std::int32_t {
      note("GetBandAtPointer");
      g_engine->band.copy(text, g_engine->band.size());
      return 1;
    };
    t_.GetItemStringByWindow = [](S, void*, std::int32_t row, std::int32_t column, char16_t* text, std::int32_t length,
                                  std::int32_t buffer, std::int32_t original, Res* r) -> std::int32_t {
      note("GetItemStringByWindow " + std::to_string(row) + " " + std::to_string(column) + " " +
           std::to_string(length) + " " + std::to_string(buffer) + " " + std::to_string(original));
      if (length > 2) std::u16string(u"ab").copy(text, 3);
      *r = g_engine->code;
      return 1;
    };
    t_.GetItemNumber = [](S, RPInstance*, std::int32_t, std::int32_t, double* v, std::int32_t, std::int32_t,
                          Res* r) -> std::int32_t {
      note("GetItemNumber");
      *v = 2.5;
      *r = g_engine->code;
      return 1;
    };
    t_.SaveAs = [](S, RPInstance*, std::int32_t type, const char16_t*, std::int32_t options, Res* r) -> std::int32_t {
      note("SaveAs " + std::to_string(type) + " " + std::to_string(options));
      *r = g_engine->code;
      return 1;
    };
    vtbl = &t_;
  }

 private:
  ::kvrp::IKV_RP_SemanticFunctionsVtbl t_{};
};

class FakeExternal : public kvvm::rp::IKV_RP_ExternalFunctions {
 public:
  FakeExternal() {
    using X = ::kvrp::IKV_RP_ExternalFunctions*;
    t_.FreeMemByWindow = [](X, void*, void*) -> std::int32_t {
      ++g_engine->freed;
      return 1;
    };
    t_.GetColumnType = [](X, RPInstance*, std::int32_t, std::int32_t* type) -> std::int32_t {
      note("GetColumnType");
      *type = g_engine->columnType;
      return 1;
    };
    t_.SetEventFlags = [](X, void*, RPInstance* i, std::uint32_t a, std::uint32_t b) -> std::int32_t {
      note("SetEventFlags " + std::to_string(i != nullptr) + " " + std::to_string(a) + " " + std::to_string(b));
      return 1;
    };
    vtbl = &t_;
  }

 private:
  ::kvrp::IKV_RP_ExternalFunctionsVtbl t_{};
};

// The rich-text control: the messages it took, with their parameters.
struct Sent {
  std::uint32_t message;
  kvp::WPARAM word;
  kvp::LPARAM lparam;
};
std::vector<Sent> g_sent;
std::int32_t g_band = 0;

kvp::LRESULT rte_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg < 3000 || msg > 3200) return kvp::usr::def_window_proc(w, msg, wp, lp);
  g_sent.push_back({msg, wp, lp});
  switch (msg) {
    case kRteLineCount: return 12;
    case kRteLineLength: return lp * 10;
    case kRteGetSelection: {
      auto* r = reinterpret_cast<RteSelectionRecord*>(lp);
      for (int i = 0; i < r->count; ++i) *r->outputs[i] = i + 1;
      return 0;
    }
    case kRteExtendSelection: return static_cast<kvp::LRESULT>(wp);
    case kRtePlaceCaret: return wp > 100 ? -1 : 0;
    case kRteCurrentBand: return g_band;
    default: return 0;
  }
}

class Exports : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    g_engine = &facts_;
    previous_ = kvvm::rp::rp_set_engine_interfaces({&semantic_, &external_});
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = rte_proc;
      wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
      wc.className = u"FnxTestControl";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    pane_ = kvp::usr::create_window(0, u"FnxTestControl", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    kvp::usr::set_window_long_ptr(pane_, 0, 0x3000);
    g_sent.clear();
  }
  void TearDown() override {
    kvp::usr::destroy_window(pane_);
    kvvm::rp::rp_set_engine_interfaces(previous_);
    g_engine = nullptr;
    SysFuncTest::TearDown();
  }
  EngineFacts facts_;
  FakeSemantic semantic_;
  FakeExternal external_;
  kvvm::rp::EngineInterfaces previous_{};
  kvp::HWND pane_ = nullptr;
};

TEST_F(Exports, DescribeCopiesWhatFitsAndAnswersTheWholeLength) {
  facts_.describe = u"abcdefghijklmnopqrst";  // 20 characters
  char16_t buffer[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(FNX_RowpaneDescribe(pane_, u"rowpane.syntax", buffer, 5), 20);
  EXPECT_EQ(std::u16string(buffer), u"abcd");
  EXPECT_EQ(facts_.freed, 1);
  facts_.describe.clear();
  EXPECT_EQ(FNX_RowpaneDescribe(pane_, u"x", buffer, 5), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(FNX_RowpaneDescribe(pane_, u"x", buffer, 0), 0);

  char16_t band[4];
  EXPECT_EQ(FNX_RowpaneGetBandAtPointer(pane_, band, 4), 6);
  EXPECT_EQ(std::u16string(band), u"hea");
  EXPECT_EQ(FNX_RowpaneGetBandAtPointer(pane_, nullptr, 4), 0);
}

TEST_F(Exports, ItemsAreFetchedOnlyFromColumnsOfTheirType) {
  char16_t text[8] = {};
  facts_.columnType = 2;  // a number column
  EXPECT_EQ(FNX_RowpaneGetItemString(pane_, 1, 2, text, 8), -1);
  EXPECT_EQ(facts_.calls, (std::vector<std::string>{"GetColumnType"})) << "no value asked for";
  double number = 0;
  EXPECT_EQ(FNX_RowpaneGetItemNumber(pane_, 1, 2, &number), 1);
  EXPECT_EQ(number, 2.5);
  facts_.columnType = 1;
  facts_.calls.clear();
  EXPECT_EQ(FNX_RowpaneGetItemString(pane_, 3, 4, text, 8), 1);
  EXPECT_EQ(std::u16string(text), u"ab");
  EXPECT_EQ(facts_.calls.back(), "GetItemStringByWindow 3 4 8 0 1");
  facts_.code = -2;
  EXPECT_EQ(FNX_RowpaneGetItemString(pane_, 3, 4, text, 8), -1);
  SHTime when{};
  EXPECT_EQ(FNX_RowpaneGetItemDateTime(pane_, 1, 1, &when), -1) << "a string column";
}

TEST_F(Exports, SaveAsTypesAndAllEvents) {
  struct Case {
    std::int32_t type, headers;
    std::string sent;
  } cases[] = {{0, 1, "SaveAs -1 8"}, {0, 0, "SaveAs 1 8"}, {12, 0, "SaveAs 13 8"}, {20, 0, "SaveAs 2 8"},
               {-1, 1, "SaveAs -2 8"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FNX_RowpaneSaveAs(pane_, c.type, u"out.txt", c.headers), 1);
    EXPECT_EQ(facts_.calls.back(), c.sent);
  }
  EXPECT_EQ(FNX_RowpaneSetAllEvents(pane_), 1);
  EXPECT_EQ(facts_.calls.back(), "SetEventFlags 0 4294967295 4286578688");
  EXPECT_EQ(FNX_RowpaneSetAllEvents(nullptr), -1);
  kvvm::rp::rp_set_engine_interfaces({});
  EXPECT_EQ(FNX_RowpaneGetRowCount(pane_), 0) << "no engine loaded";
  EXPECT_EQ(FNX_RowpaneSaveAs(pane_, 0, u"out.txt", 0), -1);
}

TEST_F(Exports, RichTextSelectionMessages) {
  struct Case {
    std::int32_t fromLine, fromColumn, toLine, toColumn;
    std::int32_t result;
    std::vector<std::pair<std::uint32_t, std::pair<kvp::WPARAM, kvp::LPARAM>>> sent;
  } cases[] = {
      {2, 5, 2, 3, 3, {{kRtePlaceCaret, {3, 2}}, {kRteExtendSelection, {3, 0}}}},
      {2, 3, 2, 5, 3, {{kRtePlaceCaret, {3, 2}}, {kRteExtendSelection, {3, 0}}}},
      {2, 4, 5, 7, 7, {{kRtePlaceCaret, {4, 2}}, {kRteExtendSelection, {7, 3}}}},
      {5, 7, 2, 4, 7, {{kRtePlaceCaret, {4, 2}}, {kRteExtendSelection, {7, 3}}}},
      {3, 9, 0, 0, 0, {{kRtePlaceCaret, {9, 3}}}},
      {1, 1, 0, 4, -1, {}},
      {0, 1, 2, 2, -1, {}},
      {1, 0, 2, 2, -1, {}},
      {1, 1, -1, 2, -1, {}},
      {1, 200, 1, 300, -1, {{kRtePlaceCaret, {200, 1}}}},  // the caret refused: nothing extended
  };
  for (const Case& c : cases) {
    g_sent.clear();
    EXPECT_EQ(FNX_RteSetSelection(pane_, c.fromLine, c.fromColumn, c.toLine, c.toColumn), c.result)
        << c.fromLine << "," << c.fromColumn << " " << c.toLine << "," << c.toColumn;
    ASSERT_EQ(g_sent.size(), c.sent.size());
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(g_sent[i].message, c.sent[i].first);
      EXPECT_EQ(g_sent[i].word, c.sent[i].second.first);
      EXPECT_EQ(g_sent[i].lparam, c.sent[i].second.second);
    }
  }
}

TEST_F(Exports, RichTextBandsLinesAndSelection) {
  for (auto [code, band] : {std::pair{0, 3}, {1, 1}, {2, 2}, {7, -1}}) {
    g_band = code;
    EXPECT_EQ(FNX_RteGetCurrentBand(pane_), band);
  }
  g_sent.clear();
  EXPECT_EQ(FNX_RteSetCurrentBand(pane_, 0), -1);
  EXPECT_TRUE(g_sent.empty());
  EXPECT_EQ(FNX_RteSetCurrentBand(pane_, 2), 1);
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].message, kRteFooterBand);
  EXPECT_EQ(FNX_RteLineCount(pane_), 12);
  EXPECT_EQ(FNX_RteLineLength(pane_, 3), 30);
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  EXPECT_EQ(FNX_RteGetSelection(pane_, &a, &b, &c, &d), 1);
  EXPECT_EQ((std::vector<std::int32_t>{a, b, c, d}), (std::vector<std::int32_t>{1, 2, 3, 4}));
  g_sent.clear();
  char16_t line[16];
  FNX_RteGetLine(pane_, 4, line, 16);
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].message, kRtePlaceCaret);
  EXPECT_EQ(g_sent[0].word, 0u);
  EXPECT_EQ(g_sent[0].lparam, 4);
  EXPECT_EQ(g_sent[1].message, kRteGetCaretLine);
  EXPECT_EQ(g_sent[1].word, 16u);
}

TEST_F(Exports, MenuStringsComeOnlyFromTheTasksRecords) {
  FnTaskState task{};
  task.storage = s_->storage;
  s_->windowState = &task;
  ob_this* previousThis = rt_get_current_this();
  rt_set_current_this(s_);
  std::u16string fileText = u"File", editText = u"Edit";
  rtmen file{}, edit{};
  file.id = 101;
  file.text = fileText.data();
  file.nextSibling = &edit;
  edit.id = 102;
  edit.text = editText.data();
  kvp::HMENU menu = kvp::usr::create_menu();
  kvp::usr::MenuItemInfo item{};
  item.cbSize = sizeof item;
  item.fMask = kvp::MIIM_DATA | kvp::MIIM_ID;
  item.wID = 101;
  item.dwItemData = reinterpret_cast<std::uintptr_t>(&file);
  ASSERT_TRUE(kvp::usr::insert_menu_item(menu, 0, true, &item));

  char16_t buffer[8];
  EXPECT_EQ(FNX_GetMenuString(menu, 101, buffer, 3), 0) << "not one of the task's records";
  task.menuList = shlist_new(s_->storage, nullptr);
  shlist_addafter(task.menuList, &file);
  std::fill(std::begin(buffer), std::end(buffer), u'x');
  EXPECT_EQ(FNX_GetMenuString(menu, 101, buffer, 3), 1);
  EXPECT_EQ(std::u16string(buffer), u"Fil");
  EXPECT_EQ(FNX_GetMenuString(menu, 102, buffer, 7), 1);
  EXPECT_EQ(std::u16string(buffer), u"Edit");
  EXPECT_EQ(FNX_GetMenuString(menu, 103, buffer, 7), 0);

  kvp::usr::destroy_menu(menu);
  shlist_delete(task.menuList);
  rt_set_current_this(previousThis);
  s_->windowState = nullptr;
}

TEST_F(Exports, RuntimeObjectsBehindWindows) {
  EXPECT_EQ(FNX_IsKyvobject(pane_), 0) << "no control record";
  EXPECT_EQ(FNX_IsKyvobject(nullptr), 0);
  void* unknown = reinterpret_cast<void*>(1);
  EXPECT_EQ(FNX_ObjectIUnknown(pane_, &unknown), -1);
  char16_t name[8];
  EXPECT_EQ(FNX_ObjectClassName(pane_, name, 8), 0);
}

}  // namespace
