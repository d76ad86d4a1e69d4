// The attribute tables of the control families against live windows: what
// each number sends to the control, re-creates or reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fndraw.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnowner.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"
#include "platform/gdi/gdi.h"

namespace {

namespace usr = kvp::usr;

// What the controls were sent and what was asked of the neighbours, in order.
std::vector<std::string>& log() {
  static std::vector<std::string> l;
  return l;
}
void note(const char* what, long long a = 0, long long b = 0) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %lld %lld", what, a, b);
  log().push_back(text);
}
std::string msg(std::uint32_t m, long long w, long long l) {
  char text[64];
  std::snprintf(text, sizeof text, "0x%X %lld %lld", m, w, l);
  return text;
}

// The area each window painted last (painting follows at once: a repaint
// notifies the parent, which updates the window).
std::map<kvp::HWND, std::vector<kvp::gdi::Rect>>& painted() {
  static std::map<kvp::HWND, std::vector<kvp::gdi::Rect>> p;
  return p;
}
kvp::LRESULT control_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // Control messages, list and combo box messages among them.
  if ((m >= kvp::WM_USER && m < 0x2000) || (m >= 0x140 && m < 0x1B0) || m == kvp::EM_SETREADONLY) {
    log().push_back(msg(m, static_cast<long long>(wp), static_cast<long long>(lp)));
  }
  if (m == kvp::WM_PAINT) {
    usr::PaintStruct ps{};
    usr::begin_paint(w, &ps);
    painted()[w].push_back(ps.rcPaint);
    usr::end_paint(w, &ps);
    return 0;
  }
  return usr::def_window_proc(w, m, wp, lp);
}
// Whether the window was painted (or has yet to be) since the last call.
bool repainted(kvp::HWND w) {
  usr::update_window(w);
  const bool any = !painted()[w].empty();
  painted()[w].clear();
  return any;
}
// Whether the tooltip of the window holds a tool for the control.
bool has_tool(kvp::HWND window, kvp::HWND control) {
  kvp::HWND tooltip = FN_CtlCreateTooltip(window);
  if (!tooltip) return false;
  kvp::ToolInfo ti{};
  ti.cbSize = 40;
  ti.hwnd = window;
  ti.uId = reinterpret_cast<std::uintptr_t>(control);
  return usr::send_message(tooltip, kvp::TTM_GETTOOLINFOW, 0, reinterpret_cast<kvp::LPARAM>(&ti)) != 0;
}

// A tooltip that keeps its tools by id.
std::set<std::uintptr_t>& tools() {
  static std::set<std::uintptr_t> t;
  return t;
}
kvp::LRESULT tooltip_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto* ti = reinterpret_cast<const kvp::ToolInfo*>(lp);
  switch (m) {
    case kvp::TTM_ADDTOOLW: tools().insert(ti->uId); return 1;
    case kvp::TTM_DELTOOLW: tools().erase(ti->uId); return 0;
    case kvp::TTM_GETTOOLINFOW: return tools().count(ti->uId);
    case kvp::TTM_UPDATETIPTEXTW: note("update tip"); return 0;
    default: return usr::def_window_proc(w, m, wp, lp);
  }
}

kvvm::fn::FieldSeams recording_field_seams() {
  kvvm::fn::FieldSeams t = kvvm::fn::default_field_seams();
  t.edit_create_spin = [](kvp::HWND) { note("create spin"); };
  t.edit_destroy_spin = [](kvp::HWND) { note("destroy spin"); };
  t.edit_set_spin = [](kvp::HWND, std::int32_t step, const char16_t*, const char16_t*, std::uint32_t options) {
    note("set spin", step, options);
  };
  t.edit_create_calendar = [](kvp::HWND) { note("create calendar"); };
  t.edit_destroy_calendar = [](kvp::HWND) { note("destroy calendar"); };
  t.field_name = [](ob_this*, OB_OBJECT*, std::uint32_t n) -> const char16_t* {
    note("not supported", n);
    return n == 29 ? u"hscrollbar" : nullptr;
  };
  return t;
}

class Families : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    register_class(u"FnFamilyControl", control_proc);
    register_class(u"KVTooltips16_100", tooltip_proc);
    log().clear();
    tools().clear();
    ctl_ = kvvm::fn::default_ctl_seams();
    ctl_.recreate_ctl = [](ob_this*, CTLDATA*) {
      note("recreate");
      return 1;
    };
    ctl_.listbox_extent = [](ob_this*, CTLDATA*) { note("extent"); };
    kvvm::fn::install_ctl_seams(&ctl_);
    field_ = recording_field_seams();
    kvvm::fn::install_field_seams(&field_);
    window_ = make(u"FnFamilyControl", nullptr, 0, 0);
    usr::set_window_pos(window_, nullptr, 0, 0, 400, 300, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
    windowRecord_ = attach(FN_CLASS_WINDOW, &windowObject_, window_, nullptr);
    usr::show_window(window_, 5);
    usr::update_window(window_);
    painted().clear();
  }
  void TearDown() override {
    kvvm::fn::install_field_seams(nullptr);
    kvvm::fn::install_ctl_seams(nullptr);
    TaskTest::TearDown();
  }
  // A control of the class on a recording window, its record read from
  // the object as creation reads it.
  CTLDATA* control(std::uint32_t classId, fntest::Object& o) {
    kvp::HWND w = make(u"FnFamilyControl", window_, 10, 10);
    usr::show_window(w, 5);
    CTLDATA* r = attach(classId, &o, w, window_);
    FN_FieldRecordRefresh(s_, r);
    r->hwnd = w;
    log().clear();
    return r;
  }
  fntest::Object& obj() { return objects_.emplace_back(); }

  kvvm::fn::CtlSeams ctl_{};
  kvvm::fn::FieldSeams field_{};
  std::deque<fntest::Object> objects_;
  fntest::Object windowObject_;
  kvp::HWND window_ = nullptr;
  CTLDATA* windowRecord_ = nullptr;
};

using Values = std::vector<std::pair<std::uint32_t, std::int32_t>>;

// One row per class and number: the attributes set, then what assigning the
// number sends or asks.
TEST_F(Families, EachNumberSendsWhatItsClassTableSays) {
  struct Case {
    std::uint32_t classId;
    std::uint32_t number;
    Values values;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Progress bars: the position alone, or the range packed in two words.
      {FN_CLASS_HPROGRESSBAR, 17, {{15, 0}, {16, 100}, {17, 40}}, {msg(0x402, 40, 0)}},
      {FN_CLASS_VPROGRESSBAR, 15, {{15, -5}, {16, 300}, {17, 40}}, {msg(0x401, 0, 0x012CFFFB)}},
      {FN_CLASS_HPROGRESSBAR, 18, {{18, 7}}, {msg(0x404, 7, 0)}},
      {FN_CLASS_HPROGRESSBAR, 19, {{19, 0}}, {}},  // smoothscroll as it was: nothing
      {FN_CLASS_HPROGRESSBAR, 19, {{19, 1}}, {"recreate 0 0"}},
      // Track bars.
      {FN_CLASS_HTRACKBAR, 17, {{17, 12}}, {msg(0x405, 1, 12)}},
      {FN_CLASS_VTRACKBAR, 16, {{15, 2}, {16, 9}}, {msg(0x406, 1, 0x00090002)}},
      {FN_CLASS_HTRACKBAR, 18, {{18, 5}}, {msg(0x414, 5, 0)}},
      {FN_CLASS_HTRACKBAR, 19, {{19, 6}}, {msg(0x415, 0, 6)}},
      {FN_CLASS_HSCROLLBAR, 15, {{15, 20}}, {"recreate 0 0"}},
      // The accessibility attributes and dragauto change nothing.
      {FN_CLASS_HTRACKBAR, 3, {}, {}},
      {FN_CLASS_HTRACKBAR, 12, {{12, 1}}, {}},
      // Month calendars.
      {FN_CLASS_MONTHCALENDAR, 31, {{31, 400}}, {msg(0x1005, 360, 0)}},
      {FN_CLASS_MONTHCALENDAR, 30, {{30, 2}}, {msg(0x100F, 0, 2)}},
      {FN_CLASS_MONTHCALENDAR, 32, {{32, 3}}, {msg(0x1014, 3, 0)}},
      {FN_CLASS_MONTHCALENDAR, 34, {}, {"recreate 0 0"}},
      // Edits.
      {FN_CLASS_SINGLELINEEDIT, 30, {{30, 1}}, {"recreate 0 0"}},
      {FN_CLASS_SINGLELINEEDIT, 31, {{31, 1}}, {"recreate 0 0"}},
      {FN_CLASS_SINGLELINEEDIT, 34, {{34, 1}}, {msg(kvp::EM_SETREADONLY, 1, 0)}},
      {FN_CLASS_MULTILINEEDIT, 38, {{38, 1}}, {msg(kvp::EM_SETREADONLY, 1, 0)}},
      {FN_CLASS_MULTILINEEDIT, 29, {{29, 1}}, {"recreate 0 0"}},
      {FN_CLASS_MULTILINEEDIT, 14, {}, {}},
      // An edit mask keeps its scroll bars: error 26, no new window.
      {FN_CLASS_EDITMASK, 29, {{29, 1}}, {"not supported 29 0"}},
      {FN_CLASS_EDITMASK, 32, {{32, 1}}, {"not supported 32 0"}},
      {FN_CLASS_EDITMASK, 36, {}, {"recreate 0 0"}},
      // Lists and drop-downs.
      {FN_CLASS_LISTBOX, 29, {{29, 1}}, {"recreate 0 0"}},
      {FN_CLASS_LISTBOX, 27, {{27, 1}}, {"extent 0 0"}},
      {FN_CLASS_PICTURELISTBOX, 32, {}, {}},
      {FN_CLASS_DROPDOWNLISTBOX, 38, {{30, 0}}, {}},  // no border: the border style shows nothing
      {FN_CLASS_DROPDOWNLISTBOX, 38, {{30, 1}}, {"recreate 0 0"}},
      {FN_CLASS_DROPDOWNPICTURELISTBOX, 31, {{31, 1}}, {"recreate 0 0"}},
      {FN_CLASS_DROPDOWNLISTBOX, 36, {}, {}},
      // Text controls: the radio button's and the rich text edit's own numbers.
      {FN_CLASS_RADIOBUTTON, 28, {}, {"recreate 0 0"}},
      {FN_CLASS_RICHTEXTEDIT, 8, {{8, 40}}, {msg(0xC3D, 0, 0)}},
      {FN_CLASS_RICHTEXTEDIT, 30, {}, {}},
      {FN_CLASS_STATICTEXT, 33, {}, {}},
      // Buttons: a picture button runs the command button's handler first.
      {FN_CLASS_PICTUREBUTTON, 27, {{27, 1}}, {"recreate 0 0"}},
      {FN_CLASS_CHECKBOX, 27, {}, {"recreate 0 0"}},
      {FN_CLASS_GROUPBOX, 28, {}, {"recreate 0 0"}},
  };
  for (const Case& c : cases) {
    fntest::Object& o = obj();
    o.boolean(2, true);
    CTLDATA* r = control(c.classId, o);
    for (auto [n, v] : c.values) o.integer(n, static_cast<std::int16_t>(v));
    log().clear();
    FN_FieldUpdateControl(s_, r, c.number);
    EXPECT_EQ(log(), c.expected) << c.classId << " number " << c.number;
  }
}

TEST_F(Families, AnEditMaskSpinReplacesTheCalendarAndStepsByTheWholeIncrement) {
  fntest::Object& o = obj();
  o.boolean(51, true).boolean(26, true);
  CTLDATA* r = control(FN_CLASS_EDITMASK, o);
  ASSERT_NE(r->createData, nullptr);
  o.boolean(46, true).real(48, 2.9);
  FN_FieldUpdateControl(s_, r, 46);
  EXPECT_EQ(log(), (std::vector<std::string>{"destroy calendar 0 0", "create spin 0 0", "set spin 2 0"}));
  EXPECT_EQ(o.int_at(51), 0);
  EXPECT_TRUE(o.written(51));
  // The calendar back on: the spin goes and its attribute follows.
  log().clear();
  o.boolean(51, true);
  FN_FieldUpdateControl(s_, r, 51);
  EXPECT_EQ(log(), (std::vector<std::string>{"destroy spin 0 0", "create calendar 0 0"}));
  EXPECT_EQ(o.int_at(46), 0);
}

TEST_F(Families, ANewTickPositionReplacesTheOldOne) {
  fntest::Object& o = obj();
  o.boolean(2, true).boolean(22, true).integer(23, 1);
  CTLDATA* r = control(FN_CLASS_HTRACKBAR, o);
  usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>(r->style));
  ASSERT_NE(r->style & 0x4u, 0u);
  o.integer(23, 2);
  FN_FieldUpdateControl(s_, r, 23);
  const auto live = static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  EXPECT_EQ(live & 0x1Cu, 0x8u);
  EXPECT_EQ(r->style & 0x1Cu, 0x8u);
  o.integer(23, 0);
  FN_FieldUpdateControl(s_, r, 23);
  EXPECT_EQ(static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE)) & 0x1Cu, 0u);
}

TEST_F(Families, ALineRepaintsItsOldAndNewExtentAndNothingForTheSameValue) {
  fntest::SeamScope scope(fntest::recording_seams());
  scope.table().convert_units = [](std::int32_t v, std::int32_t) { return v; };
  fntest::Object& o = obj();
  o.boolean(2, true).integer(5, 4).integer(6, 10).integer(7, 10).integer(8, 50).integer(9, 10);
  CTLDATA* line = attach(FN_CLASS_LINE, &o, window_, window_);
  FN_FieldRecordRefresh(s_, line);
  line->hwnd = window_;
  const kvp::gdi::Rect before = FN_DrawObjectArea(line);
  repainted(window_);
  o.integer(8, 120);
  FN_FieldUpdateControl(s_, line, 8);
  const kvp::gdi::Rect after = FN_DrawObjectArea(line);
  usr::update_window(window_);
  ASSERT_EQ(painted()[window_].size(), 1u);
  const kvp::gdi::Rect dirty = painted()[window_].front();
  EXPECT_LE(dirty.left, before.left);
  EXPECT_GE(dirty.right, after.right);
  EXPECT_GT(after.right, before.right);
  painted().clear();
  FN_FieldUpdateControl(s_, line, 8);
  EXPECT_FALSE(repainted(window_));
}

TEST_F(Families, APictureNameChangedOnlyInCaseLoadsNothingAndAnEmptyTipDeletesTheTool) {
  fntest::Object& o = obj();
  o.boolean(2, true).boolean(15, true).text(17, u"logo.bmp").text(23, u"Tip");
  CTLDATA* r = control(FN_CLASS_PICTURE, o);
  repainted(r->hwnd);
  o.text(17, u"LOGO.BMP");
  FN_FieldUpdateControl(s_, r, 17);
  EXPECT_FALSE(repainted(r->hwnd));
  o.text(17, u"other.bmp");
  FN_FieldUpdateControl(s_, r, 17);
  EXPECT_TRUE(repainted(r->hwnd));

  FN_FieldUpdateControl(s_, r, 23);
  EXPECT_TRUE(has_tool(window_, r->hwnd));
  o.text(23, u"");
  FN_FieldUpdateControl(s_, r, 23);
  EXPECT_FALSE(has_tool(window_, r->hwnd));
  o.text(23, u"Again");
  FN_FieldUpdateControl(s_, r, 23);
  EXPECT_TRUE(has_tool(window_, r->hwnd));
}

// An element of an array attribute acts as the whole array: a list box's
// items change nothing (the window's own items stay), its tab stops make a
// new window, a drop-down's items nothing.
TEST_F(Families, AnElementOfAnArrayActsAsTheWholeArray) {
  struct Case {
    std::uint32_t classId;
    std::uint32_t number;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {FN_CLASS_LISTBOX, 32, {}},
      {FN_CLASS_LISTBOX, 31, {"recreate 0 0"}},
      {FN_CLASS_PICTURELISTBOX, 31, {"recreate 0 0"}},
      {FN_CLASS_DROPDOWNLISTBOX, 36, {}},
  };
  for (const Case& c : cases) {
    fntest::Object& o = obj();
    CTLDATA* r = control(c.classId, o);
    r->object = &o;
    for (std::uint32_t whole : {0u, 1u}) {
      log().clear();
      if (whole) {
        FN_FieldUpdateControl(s_, r, c.number);
      } else {
        EXPECT_EQ(FN_FieldItemUpdate(s_, &o, c.number, 2), 1);
      }
      EXPECT_EQ(log(), c.expected) << c.classId << " " << c.number << (whole ? " whole" : " element");
    }
  }
}

using fntest::Typed;

// A transparent control follows its background: a user object has its
// backcolor applied again, a picture drops the background it kept.
TEST_F(Families, ATransparentRefreshReappliesAUserObjectsColourAndDropsAPicturesBackground) {
  state_.appActive = 1;
  field_.userObject = [](ob_this*, CTLDATA*, std::uint32_t n) { note("user object", n); };
  static Typed user(0x4080);
  kvp::HWND uw = make(u"FnFamilyControl", window_, 0, 0);
  usr::show_window(uw, 5);
  CTLDATA* ru = attach(FN_CLASS_USEROBJECT, &user, uw, window_);
  ru->backColor = 0x20000000u;
  fntest::Object& p = obj();
  CTLDATA* rp = control(FN_CLASS_PICTURE, p);
  rp->backColor = 0x20000000u;
  auto* kept = static_cast<std::uintptr_t*>(rp->runData) + FN_PICTURERUN_PARENT_BACKGROUND;
  *kept = reinterpret_cast<std::uintptr_t>(kvp::gdi::create_bitmap(4, 4, 1, 32, nullptr));
  for (kvp::HWND w : {uw, rp->hwnd}) repainted(w);
  log().clear();
  FN_CtlCommonProc(uw, FN_WM_REPAINT, 0, 0);
  FN_CtlCommonProc(rp->hwnd, FN_WM_REPAINT, 0, 0);
  EXPECT_EQ(log(), std::vector<std::string>{"user object 20 0"});
  EXPECT_EQ(*kept, 0u);
  EXPECT_TRUE(repainted(uw));
  EXPECT_TRUE(repainted(rp->hwnd));
  state_.appActive = 0;
}

// A new background of a user object repaints the children whose background
// is its own, a command button and a drop-down (simple ones with erase).
TEST_F(Families, ANewBackgroundRepaintsTheChildrenThatShowIt) {
  fntest::Object& uo = obj();
  uo.longint(20, 0x00FF00);
  kvp::HWND uw = make(u"FnFamilyControl", window_, 0, 0);
  usr::set_window_pos(uw, nullptr, 0, 0, 200, 100, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  usr::show_window(uw, 5);
  CTLDATA* ru = attach(FN_CLASS_USEROBJECT, &uo, uw, window_);
  struct Child {
    std::uint32_t classId;
    std::uint32_t back;
    bool expected;
  };
  const Child children[] = {{FN_CLASS_STATICTEXT, 0x20000000u, true},
                            {FN_CLASS_STATICTEXT, 0x00FFFFFFu, false},
                            {FN_CLASS_COMMANDBUTTON, 0, true},
                            {FN_CLASS_SINGLELINEEDIT, 0, false}};
  std::vector<kvp::HWND> made;
  for (const Child& c : children) {
    kvp::HWND w = make(u"FnFamilyControl", uw, 10, 10);
    usr::show_window(w, 5);
    attach(c.classId, &obj(), w, uw)->backColor = c.back;
    made.push_back(w);
  }
  usr::update_window(window_);
  for (kvp::HWND w : made) repainted(w);
  FN_FieldRepaintTransparentChildren(ru->hwnd);
  for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(repainted(made[i]), children[i].expected) << i;
  // The colour applier of a user object goes through it.
  FN_FieldUpdateColor(s_, ru, 20);
  EXPECT_EQ(ru->backColor, 0x00FF00u);
  EXPECT_TRUE(repainted(made[0]));
  FN_CtlResFree(s_, ru);  // the brush goes back to the task's list
}

// Every row of every class table lies within the numbers of its class and
// no two rows of a class cover one number.
TEST(FieldTables, RowsOfAClassNeverOverlap) {
  for (std::uint32_t id = FN_CLASS_USEROBJECT; id <= FN_CLASS_DATEPICKER; ++id) {
    const kvvm::fn::FieldClass* c = kvvm::fn::field_class(id);
    if (!c) continue;
    for (std::size_t i = 0; i < c->rows.size(); ++i) {
      EXPECT_LE(c->rows[i].first, c->rows[i].last) << id;
      for (std::size_t j = i + 1; j < c->rows.size(); ++j) {
        EXPECT_TRUE(c->rows[i].last < c->rows[j].first || c->rows[j].last < c->rows[i].first) << id << " " << i;
      }
    }
  }
}

}  // namespace
