// The graph's property pages: the host's request, the pages in a host's own
// sheet (a recording window that the pages talk to), their checks, entry
// errors and apply, and the modal sheet of the dialog functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/listview/listview.h"
#include "base/controls/propsheet/propsheet.h"
#include "base/render/lists/colorlists.h"
#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrobject.h"
#include "engine/graph/bgrpages.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrpreview_testing.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/dl/dl.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/scroll.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;


std::vector<std::u16string> box_texts() {
  std::vector<std::u16string> out;
  for (const auto& r : usr::message_box_log()) {
    out.push_back(r.text);
  }
  return out;
}

// A stand-in library put in the place of an outside one for the test's
// life, and held loaded so that what it logged outlives the pages' own
// loading and freeing.
struct StandIn {
  StandIn(const char16_t* library, const char* file) : name(library) {
    kvp::dl::set_library_double(name, std::string(file));
    handle = kvp::dl::load_library(name.c_str());
  }
  ~StandIn() {
    if (handle) kvp::dl::free_library(handle);
    kvp::dl::set_library_double(name, std::nullopt);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  template <class F>
  F Get(const char* entry) const {
    return reinterpret_cast<F>(handle ? kvp::dl::get_proc_address(handle, entry) : nullptr);
  }
  std::u16string name;
  kvp::HMODULE handle = nullptr;
};

class GraphPages : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVListView32_100", &wc)) {
      ASSERT_EQ(KVListView_Register(nullptr), 1);
    }
    kvp::testing::register_test_class(u"GraphHostSheet", kvp::testing::handler_proc);
    sheet_ = usr::create_window(0, u"GraphHostSheet", u"", kvp::WS_OVERLAPPED, 0, 0, 600, 500, nullptr, nullptr,
                                nullptr, nullptr);
    kvp::testing::set_window_handler(sheet_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM wp,
                                                    kvp::LPARAM) -> std::optional<kvp::LRESULT> {
      if (m == 1224 || m == 1225) axisPages_.push_back({m == 1224, static_cast<std::int32_t>(wp)});
      if (m == PSM_CHANGED) ++changed_;
      if (m == PSM_UNCHANGED) ++unchanged_;
      return std::nullopt;
    });
    usr::clear_message_box_log();
    s_applied = 0;
    s_argument = 0;
  }
  void TearDown() override {
    if (page_) usr::destroy_window(page_);
    if (request_.block) BGR_FreePropertyPages(&request_);
    usr::destroy_window(sheet_);
    WindowTest::TearDown();
  }

  // The pages of the graph, kind 1; with a callback when asked.
  void Request(BGRGraph* graph, bool callback = true) {
    request_ = BGRPropertyPages{};
    request_.graph = graph;
    request_.kind = 1;
    request_.hostContext = 77;
    if (callback) {
      request_.apply = [](std::intptr_t argument) {
        ++s_applied;
        s_argument = argument;
      };
      request_.applyArgument = 4242;
    }
    ASSERT_EQ(BGR_GetPropertyPages(&request_), 0);
  }
  // Page i of the request made in the host's sheet.
  kvp::HWND Open(std::int32_t i) {
    const PROPSHEETPAGEW& d = request_.pages[i];
    page_ = usr::create_dialog_param(d.hInstance, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(d.pszTemplate)),
                                     sheet_, d.pfnDlgProc, reinterpret_cast<kvp::LPARAM>(&d));
    usr::show_window(sheet_, kvp::SW_SHOW);
    usr::show_window(page_, kvp::SW_SHOW);
    return page_;
  }
  // A sheet notification; the page's answer.
  std::intptr_t Notify(std::uint32_t code) {
    PSHNOTIFY n{};
    n.hdr.hwndFrom = sheet_;
    n.hdr.code = code;
    usr::set_window_long_ptr(page_, kvp::DWLP_MSGRESULT, 0);
    usr::send_message(page_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&n));
    return usr::get_window_long_ptr(page_, kvp::DWLP_MSGRESULT);
  }
  // The user types into an edit and leaves it.
  void Type(std::int32_t id, const char16_t* text) {
    kvp::HWND edit = usr::get_dlg_item(page_, id);
    usr::set_window_text(edit, text);
    usr::send_message(edit, kvp::EM_SETMODIFY, 1, 0);
    usr::send_message(page_, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::EN_KILLFOCUS),
                      reinterpret_cast<kvp::LPARAM>(edit));
  }
  void Choose(std::int32_t id, const char16_t* name) {
    kvp::HWND c = usr::get_dlg_item(page_, id);
    ChooseAt(id, static_cast<std::int32_t>(usr::send_message(c, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                                              reinterpret_cast<kvp::LPARAM>(name))));
  }
  void ChooseAt(std::int32_t id, std::int32_t position) {
    kvp::HWND c = usr::get_dlg_item(page_, id);
    usr::send_message(c, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(position), 0);
    usr::send_message(page_, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::CBN_SELCHANGE),
                      reinterpret_cast<kvp::LPARAM>(c));
  }
  void Click(std::int32_t id) { usr::send_dlg_item_message(page_, id, kvp::BM_CLICK, 0, 0); }
  void Scroll(std::int32_t id, std::uint32_t code, std::int32_t thumb = 0, bool horizontal = false) {
    usr::send_message(page_, horizontal ? kvp::WM_HSCROLL : kvp::WM_VSCROLL,
                      kvp::make_wparam(static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(thumb)),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(page_, id)));
  }
  bool Enabled(std::int32_t id) { return usr::is_window_enabled(usr::get_dlg_item(page_, id)); }
  std::u16string Text(std::int32_t id) { return usr::get_dlg_item_text(page_, id); }
  BGRGraph* Copy() { return request_.workingCopy; }

  BGRTestGraph g;  // outlives the pages, which live in its storage
  static inline int s_applied = 0;
  static inline std::intptr_t s_argument = 0;
  kvp::HWND sheet_ = nullptr;
  kvp::HWND page_ = nullptr;
  BGRPropertyPages request_{};
  std::vector<std::pair<bool, std::int32_t>> axisPages_;  // enabled, page number
  int changed_ = 0, unchanged_ = 0;
};

// A graph with two series of three items.
void fill(BGRGraph* g) {
  for (const char16_t* s : {u"s1", u"s2"}) {
    const std::int32_t n = BGR_CreateSeries(g, s, 0);
    for (const char16_t* c : {u"a", u"b", u"c"}) bgrInsertNumber(g, n, 0, 5, c);
  }
}

// The request: its start page by kind and selector, the five descriptions
// (templates, procedures, titles, parameters), test data in the working
// copy of an empty graph only, and what freeing gives back.
TEST_F(GraphPages, TheRequestDescribesFivePagesOverAWorkingCopy) {
  EXPECT_EQ(BGR_GetPropertyPages(nullptr), -1);
  BGRPropertyPages none{};
  EXPECT_EQ(BGR_GetPropertyPages(&none), -2);

  struct Case {
    std::int32_t kind, selector, result, start, firstText;
  } cases[] = {
      {1, 0, 0, 0, 1}, {2, 0, 0, 1, 1}, {2, 2, 0, 3, 1}, {2, 5, 0, 42, 1},
      {3, 9, 0, 4, 9}, {3, 0, -1, 42, 0}, {7, 0, 0, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "/" << c.selector);
    BGRPropertyPages r{};
    r.graph = g.g;
    r.kind = c.kind;
    r.selector = c.selector;
    r.startPage = 42;
    EXPECT_EQ(BGR_GetPropertyPages(&r), c.result);
    EXPECT_EQ(r.startPage, c.start);
    ASSERT_NE(r.block, nullptr);
    ASSERT_NE(r.workingCopy, nullptr);
    EXPECT_NE(r.workingCopy, g.g);
    EXPECT_EQ(r.pageCount, 5);
    EXPECT_EQ(r.applied, 0);
    if (c.result == 0) {
      const std::u16string titles[] = {u"Graph", u"Series Axis", u"Category Axis", u"Value Axis", u"Text"};
      const std::uintptr_t templates[] = {1500, 1700, 1700, 1700, 1900};
      for (int i = 0; i < 5; ++i) {
        const PROPSHEETPAGEW& p = r.pages[i];
        EXPECT_EQ(p.dwSize, sizeof(PROPSHEETPAGEW));
        EXPECT_EQ(p.dwFlags, PSP_USETITLE | PSP_HASHELP);
        EXPECT_EQ(std::u16string(p.pszTitle), titles[i]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p.pszTemplate), templates[i]);
        const auto* param = reinterpret_cast<const BGRPageParam*>(p.lParam);
        EXPECT_EQ(param->host, &r);
        EXPECT_EQ(param->copy, r.workingCopy);
        EXPECT_EQ(param->code, i == 4 ? c.firstText : i);
      }
      EXPECT_EQ(r.pages[0].pfnDlgProc, KVBGraphDefDlgProc);
      EXPECT_EQ(r.pages[2].pfnDlgProc, KVBGraphAXDlgProc);
      EXPECT_EQ(r.pages[4].pfnDlgProc, KVBGraphTextDlgProc);
    }
    // The preview shows test data; the host's graph stays empty.
    EXPECT_GT(r.workingCopy->SeriesCount(), 0);
    EXPECT_EQ(g->SeriesCount(), 0);
    EXPECT_EQ(BGR_FreePropertyPages(&r), 0);
    EXPECT_EQ(r.block, nullptr);
    EXPECT_EQ(r.workingCopy, nullptr);
    EXPECT_EQ(BGR_FreePropertyPages(&r), 0) << "a second free finds nothing";
  }
  // A graph with data is copied as it is.
  fill(g.g);
  BGRPropertyPages r{};
  r.graph = g.g;
  r.kind = 1;
  ASSERT_EQ(BGR_GetPropertyPages(&r), 0);
  EXPECT_EQ(r.workingCopy->SeriesCount(), 2);
  EXPECT_EQ(std::u16string(r.workingCopy->Series(1)->Name()), u"s1");
  BGR_FreePropertyPages(&r);
}

// Entry errors: the text of a control with and without an explanation of
// its own, and the bounds of the buffer.
TEST_F(GraphPages, EntryErrorTextsNameWhatTheControlExpects) {
  char16_t text[128];
  struct Case {
    std::int32_t control, result;
    std::u16string text;
  } cases[] = {
      {1527, 0, u"Overlap must be a whole percentage."},
      {1528, 0, u"Gap must be a whole percentage."},
      {1619, 0, u"Depth must be a whole number between 10 and 500."},
      {1715, 0, u"Maximum Value must be a valid value greater than Minimum Value."},
      {1716, 0, u"Minimum Value must be a valid value less than Maximum Value."},
      {1721, 1, u""},
  };
  for (const Case& c : cases) {
    text[0] = u'x';
    EXPECT_EQ(BGREntryErrorText(c.control, text, 128), c.result) << c.control;
    EXPECT_EQ(std::u16string(text), c.text);
  }
  EXPECT_EQ(BGREntryErrorText(1527, text, 0), -1);
}

// Choosing a type in the list: what the definition page enables, and which
// axis pages it tells the host's sheet about.
TEST_F(GraphPages, TheGraphTypeDecidesTheControlsAndTheAxisPages) {
  BGR_CreateSeries(g.g, u"only", 0);
  bgrInsertNumber(g.g, 1, 0, 3, u"a");
  Request(g.g);
  ASSERT_NE(Open(0), nullptr);
  BGRPageState* state = BGRGetPageState(page_);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->host, &request_);
  for (kvp::HICON icon : state->icons) EXPECT_NE(icon, nullptr);
  EXPECT_EQ(KVImageList_GetImageCount(static_cast<HKVIMAGELIST>(state->images)), 17);
  EXPECT_EQ(Copy()->border, 1);
  EXPECT_EQ(Text(1528), u"100");

  struct Case {
    std::int32_t position;  // in the type list
    std::int32_t type;
    bool overlap, spacing, threeD, legend;
    std::vector<std::pair<bool, std::int32_t>> axisPages;
  } cases[] = {
      {4, 12, false, false, false, true, {{false, 5}, {false, 6}, {false, 7}}},  // Pie
      {3, 11, false, false, false, false, {{false, 5}, {true, 6}, {true, 7}}},   // Line, one series
      {8, 7, false, true, true, false, {{true, 5}, {true, 6}, {true, 7}}},       // 3D Column
      {1, 1, true, true, false, false, {{false, 5}, {true, 6}, {true, 7}}},      // Bar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    axisPages_.clear();
    const int changedBefore = changed_;
    bgrPickGraphType(page_, c.position);
    EXPECT_EQ(Copy()->type, c.type);
    EXPECT_EQ(Enabled(1527), c.overlap);
    EXPECT_EQ(Enabled(1528), c.spacing);
    for (std::int32_t id : {1614, 1615, 1616, 1619, 1622}) EXPECT_EQ(Enabled(id), c.threeD) << id;
    EXPECT_EQ(Enabled(1517), c.legend);
    EXPECT_EQ(Enabled(1560), c.legend);
    EXPECT_EQ(axisPages_, c.axisPages);
    EXPECT_GT(changed_, changedBefore) << "the preview refreshed marks the page changed";
  }
  // The preview paints the working copy.
  const std::int32_t draws = Copy()->draws;
  Copy()->Touch();
  EXPECT_EQ(BGRRefreshPreview(page_), 0);
  EXPECT_GT(Copy()->draws, draws);
  EXPECT_EQ(g->type, 6) << "nothing reached the host's graph";
}

// The preview shows the working copy as the graph itself draws it: the
// preview control's picture equals the copy shown into a memory context of
// the control's size, before and after a type change. The graph reads its
// labels through the recording row and host, as a report's graph reads
// them through its own.
class GraphPreview : public GraphPages {
 protected:
  void SetUp() override {
    GraphPages::SetUp();
    operations_.emplace();
  }
  void TearDown() override {
    GraphPages::TearDown();
    operations_.reset();
  }
  std::optional<BGRRecordingOperations> operations_;
};

TEST_F(GraphPreview, ThePreviewShowsTheWorkingCopyAsItDraws) {
  Request(g.g);  // an empty graph: the copy holds the test data
  ASSERT_NE(Open(0), nullptr);
  kvp::HWND preview = usr::get_dlg_item(page_, 1547);
  ASSERT_NE(preview, nullptr);
  const auto show = [&](kvp::HDC dc, std::int32_t w, std::int32_t h) { return BGR_ShowGraph(Copy(), dc, 0, 0, w, h); };
  EXPECT_EQ(BGRRefreshPreview(page_), 0);
  const kvp::gdi::Pixels column = bgrExpectPreviewShows(preview, show, "graph-preview-column");
  bgrPickGraphType(page_, 4);  // Pie
  ASSERT_EQ(Copy()->type, 12);
  EXPECT_NE(bgrExpectPreviewShows(preview, show, "graph-preview-pie").px, column.px);
}

// Entries of the definition page: clamped values that are accepted, values
// refused with one entry error at a time, and the spins.
TEST_F(GraphPages, DefinitionEntriesAreCheckedAndTheirErrorsShownOneAtATime) {
  fill(g.g);
  BGR_SetGraphType(g.g, 1);  // Bar
  BGR_SetGraphType(g.g, 7);  // 3D Column, so that the depth spin is enabled
  BGR_SetGraphType(g.g, 1);
  Request(g.g);
  ASSERT_NE(Open(0), nullptr);

  Type(1527, u"150");
  EXPECT_EQ(Copy()->Overlap(), 100);
  Type(1619, u"150");
  EXPECT_EQ(Copy()->Depth(), 150);
  kvp::testing::pump();
  EXPECT_TRUE(box_texts().empty());

  Type(1619, u"600");  // stored clamped, and refused
  Type(1528, u"-5");   // a second error waits for the first
  EXPECT_EQ(Copy()->Depth(), 500);
  kvp::testing::pump();
  ASSERT_EQ(box_texts().size(), 1u);
  EXPECT_EQ(box_texts()[0], u"Entry '600' not valid!\n\nDepth must be a whole number between 10 and 500.");
  EXPECT_EQ(usr::message_box_log()[0].caption, u"Graph");
  Type(1528, u"-5");
  kvp::testing::pump();
  ASSERT_EQ(box_texts().size(), 2u);
  EXPECT_EQ(box_texts()[1], u"Entry '-5' not valid!\n\nGap must be a whole percentage.");
  EXPECT_EQ(usr::get_focus(), usr::get_dlg_item(page_, 1528));

  // The depth spin steps by 5 up to 500.
  Type(1619, u"495");
  Scroll(1622, kvp::SB_LINEUP);
  EXPECT_EQ(Copy()->Depth(), 500);
  EXPECT_EQ(Text(1619), u"500");
  Scroll(1622, kvp::SB_LINEUP);
  EXPECT_EQ(Copy()->Depth(), 500);
  Scroll(1622, kvp::SB_LINEDOWN);
  EXPECT_EQ(Copy()->Depth(), 495);
  // Perspective is shown upside down on its bar.
  BGR_SetPerspective(Copy(), 1);
  Scroll(1616, kvp::SB_LINEDOWN);  // -1, held at 1
  EXPECT_EQ(usr::get_scroll_pos(usr::get_dlg_item(page_, 1616), kvp::SB_CTL), 99);
  Scroll(1616, kvp::SB_THUMBPOSITION, 0);
  EXPECT_EQ(Copy()->perspective, 100);
  Scroll(1616, kvp::SB_THUMBTRACK, 50);
  EXPECT_EQ(Copy()->perspective, 100) << "tracking is ignored";
  const std::int32_t rotation = Copy()->rotation;
  Scroll(1615, kvp::SB_PAGERIGHT, 0, true);
  EXPECT_EQ(Copy()->rotation, rotation + 10);
  Scroll(1615, kvp::SB_THUMBPOSITION, static_cast<std::uint16_t>(-30), true);
  EXPECT_EQ(Copy()->rotation, -30);
}

// Apply copies the definition into the host's graph, marks the request and
// calls the host; an invalid entry keeps the page and changes nothing.
TEST_F(GraphPages, ApplyCopiesTheDefinitionBackOnlyWhenEveryEntryIsValid) {
  Request(g.g);  // no data: the working copy has test data
  ASSERT_NE(Open(0), nullptr);
  BGR_SetGraphType(Copy(), 11);  // Line
  usr::set_dlg_item_text(page_, 1529, u"Sales");
  Choose(1554, u"Descending");
  EXPECT_EQ(Copy()->seriesSort, 2);
  Choose(1517, u"Top");
  const std::int32_t elevation = Copy()->elevation;
  Scroll(1614, kvp::SB_PAGEDOWN);
  usr::set_dlg_item_text(page_, 1528, u"x");

  EXPECT_EQ(Notify(PSN_APPLY), 1) << "the page stays";
  EXPECT_EQ(s_applied, 0);
  EXPECT_EQ(request_.applied, 0);
  EXPECT_EQ(g->legend->position, 4);

  usr::set_dlg_item_text(page_, 1528, u"250");
  EXPECT_EQ(Notify(PSN_APPLY), 0);
  EXPECT_EQ(g->type, 11);
  EXPECT_EQ(request_.applied, 1);
  EXPECT_EQ(s_applied, 1);
  EXPECT_EQ(s_argument, 4242);
  EXPECT_EQ(unchanged_, 1);
  const char16_t* title = nullptr;
  g->title->GetText(&title);
  EXPECT_EQ(std::u16string(title), u"Sales");
  EXPECT_EQ(g->seriesSort, 2);
  EXPECT_EQ(g->legend->position, 3);
  EXPECT_EQ(g->Gap(), 250);
  EXPECT_EQ(g->elevation, elevation + 10);
  EXPECT_EQ(g->SeriesCount(), 0) << "the test data stays in the working copy";

  // Without a callback the flag is set all the same.
  page_ = (usr::destroy_window(page_), nullptr);
  BGR_FreePropertyPages(&request_);
  s_applied = 0;
  Request(g.g, false);
  ASSERT_NE(Open(0), nullptr);
  EXPECT_EQ(Notify(PSN_APPLY), 0);
  EXPECT_EQ(request_.applied, 1);
  EXPECT_EQ(s_applied, 0);
  // Help without the help library says so.
  Notify(PSN_HELP);
  ASSERT_FALSE(box_texts().empty());
  EXPECT_EQ(box_texts().back(), u"Error loading KVSYS.DLL");
}

// With the system library in place, Help on each of the five pages asks it
// for the page's help with the host's context.
TEST_F(GraphPages, HelpOnEveryPageAsksTheSystemLibraryForThePagesHelp) {
  StandIn system(u"kvsys120.dll", KV_SYS_FAKE);
  auto calls = system.Get<const char* (*)()>("kvsys120_fake_calls");  // "owner:id;" each
  ASSERT_NE(calls, nullptr);
  fill(g.g);
  Request(g.g);
  const std::int32_t ids[5] = {171, 174, 174, 174, 312};  // definition, three axes, text
  for (std::int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    if (page_) usr::destroy_window(page_);
    page_ = nullptr;
    ASSERT_NE(Open(i), nullptr);
    const std::string before = calls();
    Notify(PSN_HELP);
    EXPECT_EQ(std::string(calls()), before + "77:" + std::to_string(ids[i]) + ";");
  }
  EXPECT_TRUE(box_texts().empty());
}

// Which controls of an axis page apply: none on the series axis of a flat
// graph or on any axis of a pie; the scale of a category axis only in a
// scatter graph.
TEST_F(GraphPages, TheAxisPageOffersWhatTheAxisAndTheGraphKindAllow) {
  fill(g.g);
  struct Case {
    std::int32_t type, page;
    bool anything, scale, range;
  } cases[] = {
      {6, 1, false, false, false},  // a flat column graph's series axis
      {12, 3, false, false, false},  // a pie's value axis
      {11, 2, true, false, false},   // a line graph's category axis
      {13, 2, true, true, true},     // a scatter graph's category axis
      {7, 1, true, false, false},    // a 3D column graph's series axis
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.page);
    BGR_SetGraphType(g.g, c.type);
    BGR_SetAxisAutoScale(g.g, c.page - 1, 0);
    Request(g.g);
    ASSERT_NE(Open(c.page), nullptr);
    EXPECT_EQ(Enabled(1710), c.anything);
    EXPECT_TRUE(Enabled(1781)) << "static texts stay as they are";
    for (std::int32_t id : {1712, 1713, 1721, 1731, 1732, 1734, 1744}) EXPECT_EQ(Enabled(id), c.scale) << id;
    EXPECT_EQ(Enabled(1716), c.range);
    if (c.page == 2) {
      EXPECT_EQ(Text(1716).empty(), !c.range);
    }
    usr::destroy_window(page_);
    page_ = nullptr;
    BGR_FreePropertyPages(&request_);
  }
  // A line graph's categories as dates still have no range to edit.
  BGR_SetGraphType(g.g, 11);
  Request(g.g);
  ASSERT_NE(Open(2), nullptr);
  Choose(1796, u"Date");
  EXPECT_EQ(Copy()->axes[1]->dataType, BGR_DATE);
  EXPECT_EQ(usr::send_dlg_item_message(page_, 1795, kvp::CB_GETCOUNT, 0, 0), 4);
  EXPECT_FALSE(Enabled(1795));
  EXPECT_EQ(Text(1716), u"");
  EXPECT_EQ(Text(1715), u"");
}

// The value axis page: AutoScale hides and brings back the range, bounds
// are checked against each other, numbers must read, a new data type
// refills the units, and apply copies the axis back.
TEST_F(GraphPages, TheValueAxisPageChecksItsRangeAndCopiesTheAxisBack) {
  fill(g.g);
  BGR_SetAxisAutoScale(g.g, 2, 0);
  const double low = 0, high = 50;
  BGR_SetAxisMinMaxVal(g.g, 2, &low, &high);
  Request(g.g);
  ASSERT_NE(Open(3), nullptr);
  const std::u16string minimum = Text(1716), maximum = Text(1715);
  ASSERT_FALSE(minimum.empty());
  EXPECT_TRUE(Enabled(1716));
  EXPECT_FALSE(Enabled(1717));

  Click(1712);  // AutoScale on
  EXPECT_EQ(Copy()->axes[2]->autoScale, 1);
  EXPECT_EQ(Text(1716), u"");
  EXPECT_FALSE(Enabled(1716));
  EXPECT_FALSE(Enabled(1715));
  EXPECT_TRUE(Enabled(1717));
  Click(1712);  // and off: the texts come back
  EXPECT_EQ(Text(1716), minimum);
  EXPECT_EQ(Text(1715), maximum);
  EXPECT_TRUE(Enabled(1716));

  Type(1716, u"80");  // above the maximum
  kvp::testing::pump();
  ASSERT_EQ(box_texts().size(), 1u);
  EXPECT_EQ(box_texts()[0],
            u"Entry '80' not valid!\n\nMinimum Value must be a valid value less than Maximum Value.");
  Type(1715, u"100");
  Type(1716, u"80");  // the maximum first, then the minimum
  kvp::testing::pump();
  EXPECT_EQ(box_texts().size(), 1u);
  EXPECT_DOUBLE_EQ(Copy()->axes[2]->minVal, 80);
  EXPECT_DOUBLE_EQ(Copy()->axes[2]->maxVal, 100);

  const std::int16_t divisions = Copy()->axes[2]->majorDivs;
  Type(1721, u"x");
  kvp::testing::pump();
  ASSERT_EQ(box_texts().size(), 2u);
  EXPECT_EQ(box_texts()[1], u"Entry 'x' not valid!");
  EXPECT_EQ(Copy()->axes[2]->majorDivs, divisions);
  Type(1721, u"4");
  EXPECT_EQ(Copy()->axes[2]->majorDivs, 4);

  ChooseAt(1741, 0);  // the first item: no line
  EXPECT_EQ(Copy()->axes[2]->primaryLine, 5);
  Choose(1722, u"Inside");
  EXPECT_EQ(Copy()->axes[2]->majorTic, 1);

  Choose(1796, u"Date");
  EXPECT_EQ(Copy()->axes[2]->dataType, BGR_DATE);
  EXPECT_EQ(usr::send_dlg_item_message(page_, 1795, kvp::CB_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(usr::send_dlg_item_message(page_, 1795, kvp::CB_GETCURSEL, 0, 0), 3);
  Choose(1796, u"Number");

  usr::set_dlg_item_text(page_, 1710, u"Revenue");
  Type(1715, u"200");
  EXPECT_EQ(Notify(PSN_APPLY), 0);
  EXPECT_EQ(request_.applied, 1);
  const char16_t* label = nullptr;
  g->axes[2]->label->GetText(&label);
  EXPECT_EQ(std::u16string(label), u"Revenue");
  EXPECT_EQ(g->axes[2]->majorDivs, 4);
  EXPECT_EQ(g->axes[2]->majorTic, 1);
  EXPECT_DOUBLE_EQ(g->axes[2]->maxVal, 200);
}

// The dialog functions: out-of-range codes give -1 without a sheet; the
// sheet runs the pages over a copy and an OK applies them to the caller's
// graph, a Cancel leaves it as it was.
TEST_F(GraphPages, TheModalSheetAppliesToTheCallersGraphOnlyOnOk) {
  fill(g.g);
  BGRDialogRequest request{};
  request.graph = g.g;
  request.axis = 5;
  request.textPart = 0;
  EXPECT_EQ(BGR_GraphAXDlg(sheet_, &request), -1);
  EXPECT_EQ(BGR_GraphTextDlg(sheet_, &request), -1);

  // The owner answers the sheet's idle: types a title and presses a button.
  kvp::HWND sheet = nullptr;
  std::int32_t button = 0;
  std::u16string caption;
  int idles = 0;
  kvp::testing::set_window_handler(sheet_, [&](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                               kvp::LPARAM) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_ENTERIDLE) return std::nullopt;
    if (++idles > 50) button = kPsCancel;  // a page that never lets go ends the test
    usr::enum_windows([&](kvp::HWND w) {
      if (w != sheet_ && usr::is_window_visible(w)) sheet = w;
      return true;
    });
    caption = usr::get_window_text(sheet);
    auto page = reinterpret_cast<kvp::HWND>(usr::send_message(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    if (!page) return 0;
    usr::set_dlg_item_text(page, 1529, u"Chosen");
    usr::send_message(sheet, PSM_CHANGED, reinterpret_cast<kvp::WPARAM>(page), 0);
    usr::post_message(sheet, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(button), 0);
    return 0;
  });
  button = kPsCancel;
  EXPECT_EQ(BGR_GraphDefDlg(sheet_, &request), 0);
  const char16_t* title = nullptr;
  g->title->GetText(&title);
  EXPECT_NE(std::u16string(title), u"Chosen");
  EXPECT_EQ(caption, u"Graph") << "the start page's title";

  button = kPsOk;
  BGR_GraphDefDlg(sheet_, &request);
  g->title->GetText(&title);
  EXPECT_EQ(std::u16string(title), u"Chosen");

  request.axis = 2;
  BGR_GraphAXDlg(sheet_, &request);
  EXPECT_EQ(caption, u"Value Axis");
  request.textPart = 8;
  BGR_GraphTextDlg(sheet_, &request);
  EXPECT_EQ(caption, u"Text");
  EXPECT_LT(idles, 50) << "every page let the sheet close";
}

// The text page over a recording anchor: its Modify requests are taken,
// except expressions containing "bad" and plain words that name no column
// (which go in again as a text).
class GraphTextPage : public GraphPages {
 protected:
  static std::int32_t Modify(void*, const char16_t* request) {
    const std::u16string r(request);
    s_requests.push_back(r);
    if (r.find(u"bad") != std::u16string::npos) return -1;
    const auto at = r.find(u".expression=\"");
    if (at == std::u16string::npos) return 0;
    const std::u16string e = r.substr(at + 13, r.size() - at - 14);
    // A text constant is taken; a quote elsewhere is a stray one.
    if (e.starts_with(u"~\"")) return 0;
    if (e.find(u"~\"") != std::u16string::npos) return -1;
    for (char16_t c : e)
      if (c < u'a' || c > u'z') return 0;  // not a plain word
    for (const char16_t* column : {u"title", u"series", u"category", u"value"})
      if (e == column) return 0;
    return -1;
  }
  void SetUp() override {
    GraphPages::SetUp();
    items_ = BGRTestRow::Table();
    BGRTestRow::fallback = u"sample";
    anchors_ = BGRTestHost::Table();
    anchors_.modify = Modify;
    previousItems_ = kvgraph::install_items(&items_);
    previousAnchors_ = kvgraph::install_anchors(&anchors_);
    s_requests.clear();
    fill(g.g);
  }
  void TearDown() override {
    GraphPages::TearDown();
    kvgraph::install_items(previousItems_);
    kvgraph::install_anchors(previousAnchors_);
  }
  // The text page made for a first text part.
  kvp::HWND OpenText(std::int32_t part) {
    request_ = BGRPropertyPages{};
    request_.graph = g.g;
    request_.kind = 3;
    request_.selector = part;
    request_.hostContext = 77;
    EXPECT_EQ(BGR_GetPropertyPages(&request_), 0);
    return Open(4);
  }
  std::vector<std::u16string> Parts() {
    std::vector<std::u16string> out;
    kvp::HWND list = usr::get_dlg_item(page_, 1921);
    const auto n = usr::send_message(list, kvp::LB_GETCOUNT, 0, 0);
    for (kvp::LRESULT i = 0; i < n; ++i) {
      char16_t text[64] = {};
      usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(text));
      out.emplace_back(text);
    }
    return out;
  }
  std::u16string CurrentPart() {
    char16_t text[64] = {};
    kvp::HWND list = usr::get_dlg_item(page_, 1921);
    usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(usr::send_message(list, kvp::LB_GETCURSEL, 0, 0)),
                      reinterpret_cast<kvp::LPARAM>(text));
    return text;
  }
  void PickPart(const char16_t* name) {
    kvp::HWND list = usr::get_dlg_item(page_, 1921);
    usr::send_message(list, kvp::LB_SETCURSEL,
                      static_cast<kvp::WPARAM>(usr::send_message(list, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                                                 reinterpret_cast<kvp::LPARAM>(name))),
                      0);
    usr::send_message(page_, kvp::WM_COMMAND, kvp::make_wparam(1921, kvp::LBN_SELCHANGE), reinterpret_cast<kvp::LPARAM>(list));
  }
  static inline std::vector<std::u16string> s_requests;
  kvgraph::ItemOperations items_{};
  kvgraph::AnchorOperations anchors_{};
  const kvgraph::ItemOperations* previousItems_ = nullptr;
  const kvgraph::AnchorOperations* previousAnchors_ = nullptr;
};

// The parts a pie graph has, sorted; a part it lacks starts on the title;
// alignment and rotation follow the part.
TEST_F(GraphTextPage, ThePartsAndWhatEachOffersFollowTheGraph) {
  BGR_SetGraphType(g.g, 12);
  ASSERT_NE(OpenText(2), nullptr);
  EXPECT_EQ(Parts(), (std::vector<std::u16string>{u"Legend", u"Pie Graph Labels", u"Title"}));
  EXPECT_EQ(CurrentPart(), u"Title");
  EXPECT_EQ(BGRGetPageState(page_)->part, 1);
  EXPECT_TRUE(Enabled(1912));
  EXPECT_EQ(usr::send_dlg_item_message(page_, 1912, kvp::CB_GETCOUNT, 0, 0), 3);
  EXPECT_FALSE(Enabled(1913)) << "the title is not rotated";
  PickPart(u"Legend");
  EXPECT_EQ(BGRGetPageState(page_)->part, 8);
  EXPECT_FALSE(Enabled(1912));
  EXPECT_EQ(Text(1912), u"Auto");
  EXPECT_FALSE(Enabled(1913));
  PickPart(u"Pie Graph Labels");
  EXPECT_EQ(BGRGetPageState(page_)->part, 9);
  EXPECT_FALSE(Enabled(1912));
  EXPECT_TRUE(Enabled(1913));
}

// Autosize shows the computed height in points and locks the height; the
// unchecked box frees it again.
TEST_F(GraphTextPage, AutosizeShowsTheComputedHeightAndLocksIt) {
  BGRDisplayAttrBlock block{};
  BGR_GetDisplayAttributes(g.g, 1, &block);
  block.autosize = 0;
  block.font.lfHeight = -20;
  BGR_SetDisplayAttributes(g.g, 1, &block);
  ASSERT_NE(OpenText(1), nullptr);
  EXPECT_TRUE(Enabled(1925));
  EXPECT_TRUE(Enabled(1928));
  kvp::HDC dc = kvp::gdi::get_dc(page_);
  const std::int32_t r = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
  kvp::gdi::release_dc(page_, dc);
  const auto points = [&](std::int32_t height) {
    const std::string n = std::to_string(static_cast<std::int32_t>(std::lround(std::abs(height) * 72.0 / r)));
    return std::u16string(n.begin(), n.end());
  };
  EXPECT_EQ(Text(1925), points(20));
  Click(1914);
  EXPECT_FALSE(Enabled(1925));
  EXPECT_FALSE(Enabled(1928));
  EXPECT_EQ(Text(1925), points(BGR_GetFontHeight(Copy(), 1)));
  Click(1914);
  EXPECT_TRUE(Enabled(1925));
}

// A plain word typed as expression is kept as a text in quotes; an invalid
// expression keeps its part current and says so twice; apply copies every
// part back and drops the host's anchor.
TEST_F(GraphTextPage, ExpressionsAreCheckedBeforeThePartChangesOrApplies) {
  ASSERT_NE(OpenText(1), nullptr);
  usr::set_dlg_item_text(page_, 1919, u"bad(");
  PickPart(u"Legend");
  EXPECT_EQ(CurrentPart(), u"Title");
  EXPECT_EQ(BGRGetPageState(page_)->part, 1);
  kvp::testing::pump();
  ASSERT_EQ(box_texts().size(), 2u);
  EXPECT_EQ(box_texts()[0], u"Expression is not valid:\n\nbad(");
  EXPECT_EQ(box_texts()[1], u"Entry 'bad(' not valid!");
  EXPECT_EQ(Notify(PSN_APPLY), 1) << "nothing applies while it is invalid";
  EXPECT_EQ(request_.applied, 0);

  // A text's own quotes and tildes are escaped in the constant, which is
  // what the anchor is given too.
  BGRDisplayAttrBlock title{};
  for (const auto& [typed, stored] : {std::pair{u"Bob\"s ~ sign", u"\"Bob~\"s ~~ sign\""},
                                      std::pair{u"sales", u"\"sales\""}}) {
    usr::set_dlg_item_text(page_, 1919, typed);
    s_requests.clear();
    PickPart(u"Legend");
    EXPECT_EQ(BGRGetPageState(page_)->part, 8);
    BGR_GetDisplayAttributes(Copy(), 1, &title);
    EXPECT_EQ(std::u16string(title.expression), stored);
    ASSERT_FALSE(s_requests.empty());
    std::u16string escaped;
    for (char16_t c : std::u16string(stored)) escaped += c == u'~' || c == u'"' ? u"~" + std::u16string(1, c) : std::u16string(1, c);
    EXPECT_NE(std::find(s_requests.begin(), s_requests.end(), u"displaytitle.expression=\"" + escaped + u"\""), s_requests.end());
    PickPart(u"Title");
  }
  Click(1929);  // underline
  PickPart(u"Legend");
  BGR_GetDisplayAttributes(Copy(), 1, &title);
  EXPECT_EQ(std::u16string(title.expression), u"\"sales\"");
  EXPECT_EQ(title.font.lfUnderline, 1);

  g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
  EXPECT_EQ(Notify(PSN_APPLY), 0);
  EXPECT_EQ(request_.applied, 1);
  BGR_GetDisplayAttributes(g.g, 1, &title);
  EXPECT_EQ(std::u16string(title.expression), u"\"sales\"");
  EXPECT_EQ(title.font.lfUnderline, 1);
  EXPECT_EQ(g->anchor, nullptr) << "built again with the new expressions";
}

// The sample: the part's value on its background (a transparent one shows
// grey), and the buttons that reach outside dialogs.
TEST_F(GraphTextPage, TheSampleAndTheOutsideDialogs) {
  ASSERT_NE(OpenText(1), nullptr);
  BGRPageState* state = BGRGetPageState(page_);
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(screen);
  kvp::HBITMAP picture = kvp::gdi::create_compatible_bitmap(screen, 120, 40);
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, picture);
  const auto draw = [&](std::uint32_t background) {
    kvp::HWND back = usr::get_dlg_item(page_, 1911);
    shSelectColorCombo(page_, back, background);
    EXPECT_EQ(BGRTextSampleDraw(page_, dc, dc, 120, 40, state), 0);
  };
  draw(0x00FF00);
  EXPECT_EQ(kvp::gdi::get_pixel(dc, 1, 1), 0x00FF00u);
  bool text = false;
  for (int x = 0; x < 120 && !text; ++x)
    for (int y = 0; y < 40 && !text; ++y) text = kvp::gdi::get_pixel(dc, x, y) != 0x00FF00u;
  EXPECT_TRUE(text) << "the value is drawn";
  draw(0x20000000);
  EXPECT_EQ(kvp::gdi::get_pixel(dc, 1, 1), 0xC0C0C0u);
  kvp::gdi::select_object(dc, old);
  kvp::gdi::delete_object(picture);
  kvp::gdi::delete_dc(dc);
  kvp::gdi::release_dc(nullptr, screen);

  // "More...": the anchor's expression dialog gives a new expression.
  static char16_t s_chosen[] = u"title + '!'";
  anchors_.exprDialog = [](void*, void*, char16_t** expression) {
    *expression = s_chosen;
    return 0;
  };
  anchors_.freeText = [](void*, char16_t*) { return 0; };
  Click(1920);
  EXPECT_EQ(Text(1919), u"title + '!'");
  EXPECT_NE(s_requests.end(), std::find(s_requests.begin(), s_requests.end(),
                                        u"rowpane.message.title='Graph Expression for Graph Text'"));
  // "Formats..." without the format library says so.
  Click(1902);
  ASSERT_FALSE(box_texts().empty());
  EXPECT_EQ(box_texts().back(), u"Error loading library: kvrpp120.dll");
  EXPECT_EQ(usr::message_box_log().back().caption, u"Library Load");
  EXPECT_EQ(Text(1915), u"[General]") << "no formats listed: the general one";
}

// With the display-format library in place: a number part's list holds
// its number formats in order, "Formats..." puts the format its dialog
// answers into the part's format (a cancel changes nothing), and applying
// stores it in the host's graph.
TEST_F(GraphTextPage, TheFormatLibrarysListAndDialogServeANumberPart) {
  StandIn formats(u"kvrpp120.dll", KV_RPP_FAKE);
  auto log = formats.Get<const char* (*)()>("kvrpp_fake_log");
  auto choose = formats.Get<void (*)(const char16_t*)>("kvrpp_fake_choose");
  ASSERT_TRUE(log && choose);
  items_.rpGetColumnType = [](kvgraph::ReportHandle, std::int16_t) -> std::int32_t { return 2; };  // numbers
  ASSERT_NE(OpenText(7), nullptr);  // the value axis's values
  kvp::HWND combo = usr::get_dlg_item(page_, 1915);
  std::vector<std::u16string> listed;
  for (kvp::LRESULT i = 0; i < usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0); ++i) {
    char16_t text[64] = {};
    usr::send_message(combo, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(text));
    listed.emplace_back(text);
  }
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"0", u"#,##0", u"#,##0.00", u"0%"}));
  EXPECT_NE(std::string(log()).find("shFormatLoad host=77 owner=Graph kind=81\n"), std::string::npos) << log();

  const std::u16string current = Text(1915);
  const std::string before = std::string(log()) + "shFormatDlg host=77 owner=Graph current=" +
                             std::string(current.begin(), current.end()) + " kind=81\n";
  choose(u"#,##0.00");
  Click(1902);
  EXPECT_EQ(std::string(log()), before);
  EXPECT_EQ(Text(1915), u"#,##0.00");
  choose(nullptr);
  Click(1902);
  EXPECT_EQ(Text(1915), u"#,##0.00") << "a cancelled dialog leaves the format";
  EXPECT_TRUE(box_texts().empty());
  EXPECT_EQ(Notify(PSN_APPLY), 0);
  BGRDisplayAttrBlock part{};
  ASSERT_EQ(BGR_GetDisplayAttributes(g.g, 7, &part), 0);
  EXPECT_EQ(std::u16string(part.format ? part.format : u""), u"#,##0.00");
}

// Where the sample's text goes, by alignment and rotation, for a sample of
// 100 by 60 and a font 20 high.
TEST(GraphTextSample, TheTextIsPlacedByAlignmentAndRotation) {
  const std::uint32_t top = kvp::TA_TOP;
  struct Case {
    const char16_t* alignment;
    std::int32_t rotation, x, y;
    std::uint32_t align;
  } cases[] = {
      {u"Left", 0, 5, 20, kvp::TA_LEFT | top},
      {u"Right", 0, 95, 20, kvp::TA_RIGHT | top},
      {u"Nowhere", 0, 50, 20, kvp::TA_CENTER | top},
      {u"Left", 2700, 60, 30, kvp::TA_LEFT | top},
      {u"Right", 900, 40, 30, kvp::TA_RIGHT | top},
      {u"Center", 450, 36, 23, kvp::TA_CENTER | top},
      {u"Left", 450, 5, 48, kvp::TA_LEFT | top},
      {u"Right", 450, 95, 5, kvp::TA_RIGHT | kvp::TA_BOTTOM},
      {u"Center", 3150, 57, 23, kvp::TA_CENTER | top},
      {u"Right", 3150, 95, 48, kvp::TA_RIGHT | top},
      {u"Left", 3150, 5, 5, kvp::TA_RIGHT | kvp::TA_BOTTOM},
  };
  for (const Case& c : cases) {
    std::int32_t x = 0, y = 0;
    std::uint32_t align = 0;
    BGRTextSamplePlace(c.alignment, c.rotation, 100, 60, 20, &x, &y, &align);
    EXPECT_EQ(x, c.x) << std::string(c.alignment, c.alignment + 2) << c.rotation;
    EXPECT_EQ(y, c.y) << c.rotation;
    EXPECT_EQ(align, c.align) << c.rotation;
  }
}

}  // namespace

