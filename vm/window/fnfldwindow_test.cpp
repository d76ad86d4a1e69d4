// Attribute changes of windows, user objects, the MDI client, the
// application object, tabs, list views, tree views and date pickers
// against live windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <deque>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/treeview/treeview.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/input.h"
#include "platform/user/layered.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbmanager.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnctlproc.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnengine.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnres.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"

namespace {

namespace usr = kvp::usr;
using fntest::Object;

// One list shared by the whole test program, because window procedures and captureless lambdas
// cannot reach the fixture's members. SetUp and the helpers clear it, so a test sees what happened
// after its own setup.
std::vector<std::string>& log() {
  static std::vector<std::string> l;
  return l;
}
std::string msg(std::uint32_t m, long long w, long long l) {
  // The message is in hexadecimal and both parameters are in decimal, so msg(0x1036, 0, 0x25)
  // gives "0x1036 0 37". Expected values are built by the same function and match as text.
  char text[64];
  std::snprintf(text, sizeof text, "0x%X %lld %lld", m, w, l);
  return text;
}
void note(const std::string& what) { log().push_back(what); }

// Logs the control messages a window is sent and every move or resize.
kvp::LRESULT logging_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // Logs from WM_USER up to 0x1FFF, which covers the numbers the common controls use for their own
  // messages. Ordinary window messages stay out, so an empty log means that no control message was
  // sent.
  if (m >= kvp::WM_USER && m < 0x2000) log().push_back(msg(m, static_cast<long long>(wp), static_cast<long long>(lp)));
  if (m == kvp::WM_WINDOWPOSCHANGED) {
    const auto* pos = reinterpret_cast<const kvp::usr::WindowPos*>(lp);
    // A change that neither moves nor resizes carries both flags and is not noted. Style and
    // z-order changes therefore leave the log empty.
    if (!(pos->flags & kvp::SWP_NOMOVE) || !(pos->flags & kvp::SWP_NOSIZE)) note("moved");
  }
  return usr::def_window_proc(w, m, wp, lp);
}
// A tab control with three tabs, the second selected.
kvp::LRESULT tab_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  // These two answers are returned before logging_proc is reached, so the queries do not show in
  // the log. The selected index counts from zero: 1 is the second tab, which the attributes call
  // 2.
  if (m == 0x1304) return 3;
  if (m == 0x130B) return 1;
  return logging_proc(w, m, wp, lp);
}

// A window or control object whose class name is given.
class Named : public Object {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the object; the tests pass
  // literals.
  explicit Named(const char16_t* name) : name_(name) {}
  std::int32_t getClassName(const char16_t** out) override {
    *out = name_;
    return 0;
  }

 private:
  const char16_t* name_;
};

// Runs the attribute handlers against windows that exist. Window procedures and a few replaced
// seams write to log(), while the other seams of the field and control tables keep their default
// functions. A test sets attributes on an Object, calls an update function with a number, then
// looks at the log, the window, the record or what was written back.
class LiveAttributes : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    register_class(u"FnLiveWindow", logging_proc);
    register_class(u"FnLiveTab", tab_proc);
    log().clear();
    // A copy of the default table with one entry replaced, so the remaining handlers run their
    // normal code.
    field_ = kvvm::fn::default_field_seams();
    // The refusal path asks for the attribute's name, which makes this the place where a refused
    // attribute can be seen. The names returned for 13 and 18 are the ones an error text would
    // show.
    field_.field_name = [](ob_this*, OB_OBJECT*, std::uint32_t n) -> const char16_t* {
      note("not supported " + std::to_string(n));
      return n == 13 ? u"menuname" : n == 18 ? u"hscrollbar" : u"attribute";
    };
    kvvm::fn::install_field_seams(&field_);
    ctl_ = kvvm::fn::default_ctl_seams();
    // Making a control again would replace the window under test, so the seam just notes the
    // request and reports success.
    ctl_.recreate_ctl = [](ob_this*, CTLDATA*) {
      note("recreate");
      return 1;
    };
    kvvm::fn::install_ctl_seams(&ctl_);
    scope_ = std::make_unique<fntest::SeamScope>(fntest::recording_seams());
    // Units pass through unchanged, so an attribute value can be compared directly with pixels.
    // Colours are cut to their low 24 bits in the same way.
    scope_->table().convert_units = [](std::int32_t v, std::int32_t) { return v; };
    scope_->table().color_to_rgb = [](std::uint32_t c) { return c & 0xFFFFFF; };
  }
  void TearDown() override {
    // Records are freed while the seams and the task are still in place, since freeing may need
    // both.
    for (CTLDATA* r : controls_) FN_CtlResFree(s_, r);
    scope_.reset();
    // The installed tables are members of this fixture. They are taken out here so that nothing
    // points at them once the fixture is gone.
    kvvm::fn::install_field_seams(nullptr);
    kvvm::fn::install_ctl_seams(nullptr);
    TaskTest::TearDown();
  }
  // A top-level window of the kind, shown unless asked.
  CTLDATA* window(Object& o, std::int16_t kind = FN_KIND_MAIN, bool shown = true) {
    kvp::HWND w = make(u"FnLiveWindow", nullptr, 20, 20);
    // Gives the window a known size before the record is attached. The log is cleared at the end,
    // so these moves do not appear in a test's expectations.
    usr::set_window_pos(w, nullptr, 20, 20, 300, 200, kvp::SWP_NOZORDER);
    if (shown) usr::show_window(w, 5);
    CTLDATA* r = attach(FN_CLASS_WINDOW, &o, w, nullptr, kind);
    controls_.push_back(r);
    log().clear();
    return r;
  }
  CTLDATA* control(std::uint32_t classId, Object& o, const char16_t* windowClass = u"FnLiveWindow") {
    // The parent window is made at the first call and shared by the later controls of the same
    // test.
    if (!parent_) parent_ = window(parentObject_);
    kvp::HWND w = make(windowClass, parent_->hwnd, 5, 5);
    usr::show_window(w, 5);
    CTLDATA* r = attach(classId, &o, w, parent_->hwnd);
    // Fills the record from the object's attributes. Values that a test needs in the record or its
    // creation block from the start must therefore be set before control() is called.
    FN_FieldRecordRefresh(s_, r);
    // Set again after the refresh so that the record surely points at the live window.
    r->hwnd = w;
    controls_.push_back(r);
    log().clear();
    return r;
  }
  Object& obj() { return objects_.emplace_back(); }
  // Reads the window's own style, which can differ from the style kept in the record.
  std::uint32_t style(CTLDATA* r) { return static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE)); }
  std::uint32_t ex_style(CTLDATA* r) {
    return static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_EXSTYLE));
  }

  kvvm::fn::FieldSeams field_{};
  kvvm::fn::CtlSeams ctl_{};
  std::unique_ptr<fntest::SeamScope> scope_;
  // Deques, because emplace_back leaves references to earlier elements valid. Tests and records
  // hold on to these objects while more are added.
  std::deque<Object> objects_;
  std::deque<Named> named_;
  std::deque<fntest::Typed> typed_;
  std::vector<CTLDATA*> controls_;
  Object parentObject_;
  CTLDATA* parent_ = nullptr;
};

// ---- Windows ----

TEST_F(LiveAttributes, AMaximisedOrMinimisedWindowWritesItsRealPlaceBackAndTheSamePlaceMovesNothing) {
  Object& o = obj();
  CTLDATA* r = window(o);
  usr::show_window(r->hwnd, 3);
  kvp::gdi::Rect before{};
  usr::get_window_rect(r->hwnd, &before);
  // Asks for x = 7 while the window is maximised. The handler must not move it and must replace
  // the 7 by the place the window has.
  o.integer(6, 7);
  log().clear();
  FN_FieldUpdateWindow(s_, r, 6);
  kvp::gdi::Rect after{};
  usr::get_window_rect(r->hwnd, &after);
  EXPECT_EQ(after.left, before.left);
  // Both coordinates are written back although just one was changed, because the sync covers the
  // pair 6 and 7.
  EXPECT_TRUE(o.written(6) && o.written(7));
  EXPECT_EQ(o.int_at(6), before.left);

  // Restored first, so that the minimised case does not start from a maximised window.
  usr::show_window(r->hwnd, 9);
  usr::show_window(r->hwnd, 2);
  o.writes.clear();
  o.integer(8, 999);
  FN_FieldUpdateWindow(s_, r, 8);
  EXPECT_TRUE(o.written(8) && o.written(9));
  EXPECT_NE(o.int_at(8), 999);

  usr::show_window(r->hwnd, 9);
  usr::get_window_rect(r->hwnd, &before);
  // The same place again: after the restore the attribute equals the window's left edge, so no
  // position message may arrive. The next step adds 15 and expects exactly one.
  o.integer(6, static_cast<std::int16_t>(before.left)).integer(7, static_cast<std::int16_t>(before.top));
  log().clear();
  FN_FieldUpdateWindow(s_, r, 6);
  EXPECT_EQ(log(), std::vector<std::string>{});
  o.integer(6, static_cast<std::int16_t>(before.left + 15));
  FN_FieldUpdateWindow(s_, r, 6);
  EXPECT_EQ(log(), std::vector<std::string>{"moved"});
  usr::get_window_rect(r->hwnd, &after);
  EXPECT_EQ(after.left, before.left + 15);
  // A move must leave the size alone, which the handler asks for with SWP_NOSIZE.
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(LiveAttributes, MaximisingAHiddenWindowOnlyChangesItsStyle) {
  Object& o = obj();
  CTLDATA* r = window(o, FN_KIND_MAIN, false);
  // State 2 on a hidden window: the maximise bit is stored and the window stays hidden. Returning
  // to 0 then clears both state bits, 0x20000000 and 0x01000000, tested together as 0x21000000.
  o.integer(23, 2);
  FN_FieldUpdateWindow(s_, r, 23);
  EXPECT_FALSE(usr::is_window_visible(r->hwnd));
  EXPECT_NE(style(r) & 0x01000000u, 0u);
  EXPECT_EQ(style(r) & 0x20000000u, 0u);
  o.integer(23, 0);
  FN_FieldUpdateWindow(s_, r, 23);
  EXPECT_EQ(style(r) & 0x21000000u, 0u);
}

// Minimising remembers the control that had the focus: the runtime's own
// window that holds it, not a native child inside that control.
TEST_F(LiveAttributes, MinimisingRemembersTheFocusControl) {
  Object& o = obj();
  CTLDATA* r = window(o);
  Object& c = obj();
  kvp::HWND control = make(u"FnLiveWindow", r->hwnd, 5, 5);
  usr::show_window(control, 5);
  // The attached record marks this window as a control. The inner window gets none, so the climb
  // from the focus has to pass over it and stop here.
  attach(FN_CLASS_SINGLELINEEDIT, &c, control, r->hwnd);
  kvp::HWND inner = make(u"FnLiveWindow", control, 1, 1);
  usr::show_window(inner, 5);
  usr::set_focus(inner);
  o.integer(23, 1);
  FN_FieldUpdateWindow(s_, r, 23);
  EXPECT_TRUE(usr::is_iconic(r->hwnd));
  // The remembered window is the control and not the inner window that had the focus.
  EXPECT_EQ(reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(r, FN_WINRUN_FOCUS)), control);
  o.integer(23, 0);
  FN_FieldUpdateWindow(s_, r, 23);
  EXPECT_FALSE(usr::is_iconic(r->hwnd));
}

TEST_F(LiveAttributes, AnEmptyMenuNameRemovesTheMenuAnyOtherNameIsRefused) {
  Object& menu = obj();
  Named& o = named_.emplace_back(u"w_main");
  // Two blanks must count as an empty name. Attribute 14 holds the menu object, which has to be
  // destroyed and then cleared along with the menu.
  o.text(13, u"  ").object(14, &menu);
  CTLDATA* r = window(o);
  usr::set_menu(r->hwnd, usr::create_menu());
  FN_FieldUpdateWindow(s_, r, 13);
  EXPECT_EQ(usr::get_menu(r->hwnd), nullptr);
  EXPECT_TRUE(menu.destroyed);
  // Either a null or a zero value passes; what matters is that the attribute no longer refers to
  // the destroyed object.
  EXPECT_TRUE(ot_is_null(&o.at(14)) || o.at(14).value == 0);
  EXPECT_EQ(log(), std::vector<std::string>{});

  // A name, or an empty one where the window has no menu or is an MDI
  // frame, raises the error naming the window's class and menuname.
  struct Case {
    const char16_t* name;
    std::int16_t kind;
    bool menu;
  };
  for (const Case& c : {Case{u"m_other", FN_KIND_MAIN, true}, Case{u"", FN_KIND_MAIN, false},
                        Case{u"", FN_KIND_FRAME, true}}) {
    Named& w = named_.emplace_back(u"w_main");
    w.text(13, c.name);
    CTLDATA* rw = window(w, c.kind);
    if (c.menu) usr::set_menu(rw->hwnd, usr::create_menu());
    FN_FieldUpdateWindow(s_, rw, 13);
    EXPECT_EQ(log(), std::vector<std::string>{"not supported 13"});
    // The qualified name joins the object's class name with the answer of the field_name seam
    // above.
    EXPECT_EQ(FN_FieldQualifiedName(s_, &w, 13), u"w_main.menuname");
    // A refusal leaves things as they were: a window that had a menu keeps it.
    EXPECT_EQ(usr::get_menu(rw->hwnd) != nullptr, c.menu);
  }
}

TEST_F(LiveAttributes, TransparencyIsClampedAndZeroDropsTheLayeredStyle) {
  Object& o = obj();
  CTLDATA* r = window(o);
  struct Case {
    std::int16_t value, stored;
    bool layered;
    std::uint8_t alpha;
  };
  // 150 is clamped to 100 and gives alpha 0. 40 gives 60 * 255 / 100 = 153. -5 becomes 0 and
  // follows a layered case on the same window, so it shows that the layered bit is really removed.
  for (const Case& c : {Case{150, 100, true, 0}, Case{40, 40, true, 153}, Case{-5, 0, false, 0}}) {
    o.integer(45, c.value);
    o.writes.clear();
    FN_FieldUpdateWindow(s_, r, 45);
    EXPECT_EQ(o.int_at(45), c.stored) << c.value;
    // The attribute is written only when clamping changed it; a value in range must not cause a
    // write.
    EXPECT_EQ(o.written(45), c.value != c.stored) << c.value;
    EXPECT_EQ((ex_style(r) & 0x80000u) != 0, c.layered) << c.value;
    if (c.layered) {
      // Starts at 1, which no case expects, so a query that fills in nothing would be noticed.
      std::uint8_t alpha = 1;
      usr::get_layered_window_attributes(r->hwnd, nullptr, &alpha, nullptr);
      EXPECT_EQ(alpha, c.alpha) << c.value;
    }
  }
}

TEST_F(LiveAttributes, ScrollBarsOfAnMdiFrameAreRefusedAndToggleInPlaceElsewhere) {
  Object& frame = obj();
  CTLDATA* rf = window(frame, FN_KIND_FRAME);
  frame.boolean(18, true);
  FN_FieldUpdateWindow(s_, rf, 18);
  EXPECT_EQ(log(), std::vector<std::string>{"not supported 18"});
  EXPECT_EQ(style(rf) & kvp::WS_HSCROLL, 0u);

  Object& main = obj();
  CTLDATA* rm = window(main);
  main.boolean(18, true);
  FN_FieldUpdateWindow(s_, rm, 18);
  EXPECT_NE(style(rm) & kvp::WS_HSCROLL, 0u);
  // The style bit changes with no move, no refusal and no second window.
  EXPECT_EQ(log(), std::vector<std::string>{});
  // Attributes without a live effect.
  for (std::uint32_t n : {11u, 22u, 24u, 46u}) FN_FieldUpdateWindow(s_, rm, n);
  // These numbers have no row in the window table, so the update ends without doing anything.
  EXPECT_EQ(log(), std::vector<std::string>{});
}

// Through the toolbar manager itself: the window's toolbars in its slots are
// hidden and shown, docked elsewhere and moved while floating.
TEST_F(LiveAttributes, TheWindowsToolbarAttributesReachItsToolbarsInTheManager) {
  Object& o = obj();
  o.boolean(33, true);
  CTLDATA* r = window(o);
  fn_toolthis* tb = FN_ToolBarInit(storage_, s_, r->hwnd, 0);
  *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  // Seen as 16-bit values, the run field holds the ids of the window's toolbars. Index 0 is the
  // window's own, as the alignment checks below show.
  auto* slots = reinterpret_cast<std::uint16_t*>(kvvm::fn::win_field(r, 30));
  std::uint16_t ids[2] = {};
  for (std::uint16_t i = 0; i < 2; ++i) {
    fn_toolgroupinfo info{};
    info.kind = 1000;
    info.index = i;
    info.owner = r->hwnd;
    info.visible = 1;
    info.alignment = 1;
    info.row = -1;
    info.floatRect[2] = 100;
    info.floatRect[3] = 60;
    ids[i] = FN_ToolGroupCreate(tb, &info);
    FN_ToolItemAddBitmap(tb, ids[i], static_cast<std::uint16_t>(1000 + i), u"B,tip", nullptr);
    slots[i] = ids[i];
  }
  // Looks the group up by its id at each check, so the test holds no pointer across a change of
  // the layout.
  auto group = [&](std::uint16_t id) { return FN_ToolListFindId(tb, tb->groups, id); };
  o.boolean(33, false);
  FN_FieldUpdateWindow(s_, r, 33);
  EXPECT_EQ(group(ids[0])->pos->visible, 0);
  EXPECT_EQ(group(ids[1])->pos->visible, 0);
  // The layout marker has to be back at 0, or the manager would still count as being in the middle
  // of a layout.
  EXPECT_EQ(tb->layingOut, 0);
  o.boolean(33, true);
  FN_FieldUpdateWindow(s_, r, 33);
  EXPECT_NE(group(ids[0])->pos->visible, 0);
  // Floating, then moved: the rectangle of its attributes, in pixels.
  o.integer(34, 4);
  // Alignment 4 makes the toolbar float. The second toolbar belongs to the same window but must
  // stay at alignment 1.
  FN_FieldUpdateWindow(s_, r, 34);
  EXPECT_EQ(group(ids[0])->pos->alignment, 4);
  EXPECT_EQ(group(ids[1])->pos->alignment, 1) << "only the window's own toolbar";
  o.integer(35, 30).integer(36, 40).integer(37, 150).integer(38, 90);
  // The number is 37, the width, yet the whole rectangle of 35 to 38 is applied.
  FN_FieldUpdateWindow(s_, r, 37);
  kvp::gdi::Rect placed{};
  usr::get_window_rect(group(ids[0])->window, &placed);
  // The expected width comes from FN_ConvertUnits, because the toolbar's units do not pass through
  // the fixture's identity conversion.
  EXPECT_EQ(placed.right - placed.left, FN_ConvertUnits(150, FN_XUNITSTOPIXELS));
  *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = 0;
  // The window's field is emptied before the manager goes, so the later teardown finds no pointer
  // to it.
  FN_ToolBarUninit(tb);
}

// A window's toolbar colours reach the manager's renderer and repaint each
// of its bars; at a change of the system colours a bar's pictures are
// mapped to them, and a window that is no bar is left alone.
TEST_F(LiveAttributes, TheWindowsToolbarColoursReachTheRendererAndItsBars) {
  Object& o = obj();
  CTLDATA* r = window(o);
  fn_toolthis* tb = FN_ToolBarInit(storage_, s_, r->hwnd, 0);
  *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  std::vector<kvp::HWND> bars;
  // One docked and one floating bar, as the colours have to reach both kinds.
  for (const std::uint16_t alignment : {std::uint16_t{FN_TB_TOP}, std::uint16_t{FN_TB_FLOAT}}) {
    fn_toolgroupinfo info{};
    info.kind = 1000;
    info.index = static_cast<std::uint16_t>(bars.size());
    info.owner = r->hwnd;
    info.visible = 1;
    info.alignment = alignment;
    info.row = -1;
    info.floatRect[2] = 100;
    info.floatRect[3] = 60;
    const std::uint16_t id = FN_ToolGroupCreate(tb, &info);
    FN_ToolItemAddBitmap(tb, id, static_cast<std::uint16_t>(1000 + bars.size()), u"B,tip", nullptr);
    FN_ToolBarSize(tb, 0);
    fn_toolgroup* g = FN_ToolListFindId(tb, tb->groups, id);
    // The bar's window must exist before its handle is kept, since all the checks below use that
    // handle.
    ASSERT_TRUE(g && g->window) << alignment;
    bars.push_back(g->window);
  }
  auto* renderer = new KVContempToolBar();
  // Swapping answers the former renderer; null shows that none was set before.
  EXPECT_EQ(FN_ToolBarSwapRenderer(tb, renderer), nullptr);
  // Clears any pending repaint, so an update region found later can only come from the colour
  // change.
  for (kvp::HWND bar : bars) usr::validate_rect(bar, nullptr);
  Object menu;
  menu.longint(43, 0x112233).longint(44, 0x445566).longint(45, 0x778899);  // back, highlight, text
  kvvm::fn::evt_seams().toolbar_colors(r->hwnd, &menu);
  EXPECT_EQ(renderer->GetBKColor(), FN_ColorToRGB(0x112233));
  // The single highlight colour goes to three settings of the renderer: highlight, hotlight and
  // the background of checked items.
  EXPECT_EQ(renderer->GetHighlightColor(), FN_ColorToRGB(0x445566));
  EXPECT_EQ(renderer->GetHotlightColor(), FN_ColorToRGB(0x445566));
  EXPECT_EQ(renderer->GetCheckBKColor(), FN_ColorToRGB(0x445566));
  EXPECT_EQ(renderer->GetTextColor(), FN_ColorToRGB(0x778899));
  for (kvp::HWND bar : bars) {
    kvp::gdi::Rect dirty{};
    EXPECT_TRUE(usr::get_update_rect(bar, &dirty, false));
  }

  // A marker value that the mapping would overwrite. It survives a call with the main window and
  // is replaced after a call with a bar.
  tb->mappedFace = 0x123456;
  kvvm::fn::evt_seams().toolbar_repaint(r->hwnd);
  EXPECT_EQ(tb->mappedFace, 0x123456u) << "not a bar";
  kvvm::fn::evt_seams().toolbar_repaint(bars[1]);
  EXPECT_EQ(tb->mappedFace, kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE));
  EXPECT_EQ(tb->mappedShadow, kvp::gdi::get_sys_color(kvp::COLOR_BTNSHADOW));
  *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = 0;
  FN_ToolBarUninit(tb);
}

// ---- The MDI client and the application ----

TEST_F(LiveAttributes, TheMdiClientRefusesMicroHelpHeightAndMovesFromX) {
  Object& o = obj();
  // Set before control() so that the refreshed record starts with this place and size.
  o.boolean(2, true).integer(3, 4).integer(4, 6).integer(5, 100).integer(6, 80);
  CTLDATA* r = control(FN_CLASS_MDICLIENT, o);
  FN_FieldUpdateMdiClient(s_, r, 8);
  EXPECT_EQ(log(), std::vector<std::string>{"not supported 8"});
  log().clear();
  // For the MDI client the geometry starts at attribute 3, unlike windows and user objects, where
  // it starts at 6. Changing x applies the place and size in one move.
  FN_FieldUpdateMdiClient(s_, r, 3);
  EXPECT_EQ(r->x, 4);
  EXPECT_EQ(r->width, 100);
  EXPECT_EQ(log(), std::vector<std::string>{"moved"});
}

TEST_F(LiveAttributes, OnlyTheRunningApplicationSetsTheDdeTimeOut) {
  Object app, other;
  state_.appObject = &app;
  state_.ddeTimeout = 20000;
  other.integer(9, 7);
  // This object is not the task's application, so its 7 seconds must leave the time-out at 20000.
  FN_FieldUpdateApplication(s_, &other, 9);
  EXPECT_EQ(state_.ddeTimeout, 20000u);
  // 0 keeps its one-pass wait; a negative time-out the default; a huge one
  // is capped at 2^31 milliseconds.
  for (auto [seconds, ms] : {std::pair{5, 5000u}, std::pair{0, 0u}, std::pair{-3, 20000u},
                             std::pair{2147483, 2147483000u}, std::pair{2147484, 2147483648u},
                             std::pair{2147483647, 2147483648u}}) {
    // Stored as a long, since the larger cases do not fit a 16-bit integer. The case -3 follows
    // one that left 0, so its 20000 proves that the default is written and not merely left over.
    // 2147483 seconds stays just below the cap.
    app.longint(9, seconds);
    FN_FieldUpdateApplication(s_, &app, 9);
    EXPECT_EQ(state_.ddeTimeout, ms);
  }
  // The application object is local to the test, so the task state must not keep its address.
  state_.appObject = nullptr;
}

// The toolbar settings of the application reach the toolbars of the MDI
// frames, and the main windows' only where there is no frame.
TEST_F(LiveAttributes, TheApplicationsToolbarTextReachesTheFramesElseTheMainWindows) {
  Object app;
  state_.appObject = &app;
  Object& mainObject = obj();
  CTLDATA* main = window(mainObject);
  fn_toolthis* mainBar = FN_ToolBarInit(storage_, s_, main->hwnd, 0);
  *kvvm::fn::win_field(main, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(mainBar);
  app.boolean(1, true);
  FN_FieldUpdateApplication(s_, &app, 1);
  EXPECT_NE(FN_ToolBarTextMode(mainBar), 0) << "no frame: the main window's";

  // Switched off again while there is still no frame, so that the main window's toolbar starts the
  // second part without text.
  app.boolean(1, false);
  FN_FieldUpdateApplication(s_, &app, 1);
  Object& frameObject = obj();
  CTLDATA* frame = window(frameObject, FN_KIND_FRAME);
  fn_toolthis* frameBar = FN_ToolBarInit(storage_, s_, frame->hwnd, 0);
  *kvvm::fn::win_field(frame, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(frameBar);
  app.boolean(1, true);
  FN_FieldUpdateApplication(s_, &app, 1);
  EXPECT_NE(FN_ToolBarTextMode(frameBar), 0);
  EXPECT_EQ(FN_ToolBarTextMode(mainBar), 0) << "a frame exists: the main window's stay";
  // Another application object changes nothing.
  Object other;
  // False would turn the text off if this object were accepted, so text that stays on proves it
  // was ignored.
  other.boolean(1, false);
  FN_FieldUpdateApplication(s_, &other, 1);
  EXPECT_NE(FN_ToolBarTextMode(frameBar), 0);
  for (CTLDATA* r : {main, frame}) {
    FN_ToolBarUninit(reinterpret_cast<fn_toolthis*>(*kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR)));
    *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = 0;
  }
  state_.appObject = nullptr;
}

// ---- User objects ----

TEST_F(LiveAttributes, ATabPagesVisibilityAndTextGoToItsTabAndDisablingReachesBoth) {
  Object& o = obj();
  o.boolean(2, true).boolean(14, true).text(24, u"Page");
  CTLDATA* r = control(FN_CLASS_USEROBJECT, o);
  auto* run = static_cast<std::uintptr_t*>(r->runData);
  ASSERT_NE(run, nullptr);
  // Marks the record as a tab page by setting the run field directly; the handlers read this one
  // field to decide between page and plain window.
  run[FN_TABPAGE_RUN_ISPAGE] = 1;
  o.boolean(2, false);
  FN_FieldUpdateUserObject(s_, r, 2);
  // The bit is checked in the record's style and not in the window's, since a page's visibility is
  // kept there for its tab.
  EXPECT_EQ(r->style & 0x10000000u, 0u);
  EXPECT_TRUE(usr::is_window_visible(r->hwnd)) << "the page's window is left to the tab control";
  o.boolean(14, false);
  FN_FieldUpdateUserObject(s_, r, 14);
  EXPECT_NE(r->style & 0x08000000u, 0u);
  // Disabling differs from hiding: it reaches the record and the page's own window.
  EXPECT_FALSE(usr::is_window_enabled(r->hwnd));
  o.text(24, u"Other");
  FN_FieldUpdateUserObject(s_, r, 24);
  EXPECT_EQ(std::u16string(r->text), u"Other");
  // The mask colour waits for the picture name.
  auto* c = static_cast<FN_USEROBJ_CREATE*>(r->createData);
  o.longint(34, 0xFF);
  // Attribute 34 has no row in the user object table, so the creation block still holds 0.
  // Attribute 33 then takes over both the name and the mask.
  FN_FieldUpdateUserObject(s_, r, 34);
  EXPECT_EQ(c->pictureMaskColor, 0u);
  o.text(33, u"Save!");
  FN_FieldUpdateUserObject(s_, r, 33);
  EXPECT_EQ(c->pictureMaskColor, 0xFFu);

  // Not a page: the window itself.
  run[FN_TABPAGE_RUN_ISPAGE] = 0;
  o.boolean(2, false);
  // The same object and number as at the start of the test, but without the page mark the window
  // itself is hidden.
  FN_FieldUpdateUserObject(s_, r, 2);
  EXPECT_FALSE(usr::is_window_visible(r->hwnd));
}

TEST_F(LiveAttributes, OnlyAnExternalUserObjectIsMadeAgainForItsClassName) {
  Object& custom = obj();
  CTLDATA* rc = control(FN_CLASS_USEROBJECT, custom);
  custom.text(24, u"changed");
  // With kind 0 the numbers 22, 23 and 25 do not make the control again, and 24 is ignored because
  // the object is no tab page either.
  for (std::uint32_t n : {22u, 23u, 25u, 24u}) FN_FieldUpdateUserObject(s_, rc, n);
  EXPECT_EQ(log(), std::vector<std::string>{});

  Object& external = obj();
  // Attribute 18 makes the object external. It has to be set before control(), because the kind is
  // read from the creation block and not from the attribute at update time.
  external.integer(18, 1).text(22, u"edit");
  CTLDATA* re = control(FN_CLASS_USEROBJECT, external);
  FN_FieldUpdateUserObject(s_, re, 22);
  EXPECT_EQ(log(), std::vector<std::string>{"recreate"});
}

// The transparent refresh of a user object reaches its own handler, which
// applies its background colour again.
TEST_F(LiveAttributes, ATransparentRefreshOfAUserObjectAppliesItsColourThroughItsHandler) {
  state_.appActive = 1;
  fntest::Typed& user = typed_.emplace_back(0x4080);
  user.longint(20, 0x00FF00);
  if (!parent_) parent_ = window(parentObject_);
  kvp::HWND w = make(u"FnLiveWindow", parent_->hwnd, 0, 0);
  usr::show_window(w, 5);
  // Attached directly instead of through control(), so no refresh has put the attribute's colour
  // into the record before the message arrives.
  CTLDATA* r = attach(FN_CLASS_USEROBJECT, &user, w, parent_->hwnd);
  r->backColor = 0x20000000u;
  // Sent to the common procedure, which must pass the refresh on to the user object's handler; the
  // colour of attribute 20 then replaces the one set above.
  FN_CtlCommonProc(w, FN_WM_REPAINT, 0, 0);
  EXPECT_EQ(r->backColor, 0x00FF00u);
  // This record was not added to controls_, so TearDown does not free it and the test has to.
  FN_CtlResFree(s_, r);
  state_.appActive = 0;
}

// ---- Tabs ----

TEST_F(LiveAttributes, TabStylesReachTheControlAsOneWord) {
  struct Case {
    std::uint32_t number;
    std::int16_t value;
    std::uint32_t style, own;  // what the control is sent, low and high word
    std::int16_t stored;       // the attribute afterwards
  };
  // Each case gives the bits expected in the message and the attribute afterwards. For 38 the
  // value 3 becomes style bit 0x20 and is stored back as 0, while 2 becomes 0x400000 and stays 2.
  const Case cases[] = {
      {37, 6, 0, 0x10080000, 6},  {37, 7, 0, 0x10100000, 7},   {37, 1, 0, 0x10000, 1},
      {37, 0, 0, 0, 0},           {38, 3, 0x20, 0, 0},         {38, 2, 0, 0x400000, 2},
      {38, 1, 0, 0, 1},           {31, 0, 0, 0x1000000, 0},    {32, 1, 0, 0, 1},
      {26, 1, 0x400, 0, 1},       {30, 1, 0, 0x8000000, 1},
  };
  for (const Case& c : cases) {
    Object& o = obj();
    CTLDATA* r = control(FN_CLASS_TAB, o, u"FnLiveTab");
    ASSERT_NE(r->createData, nullptr);
    auto* block = static_cast<FN_TAB_CREATE*>(r->createData);
    // The cases for 37 start with bits already set, so value 7 must replace 0x10080000 by
    // 0x10100000 instead of merging them, and value 0 must clear them.
    block->tabFlags = c.number == 37 ? 0x10080000 : 0;  // a side pair set before
    // Clears the low 13 bits, so the word sent contains just what the attribute under test
    // contributes.
    r->style &= ~0x1FFFu;
    o.integer(c.number, c.value);
    log().clear();
    FN_FieldUpdateTab(s_, r, c.number);
    ASSERT_FALSE(log().empty()) << c.number;
    // Style bits and the tab's own flags travel in a single parameter. Only the first message is
    // compared, as others may follow it.
    EXPECT_EQ(log().front(), msg(0x1364, 0, static_cast<long long>(c.style | c.own))) << c.number << " " << c.value;
    EXPECT_EQ(o.int_at(c.number), c.stored);
  }
}

TEST_F(LiveAttributes, ASelectedTabOutsideTheTabsWritesTheCurrentTabBack) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_TAB, o, u"FnLiveTab");
  // The control has three tabs, so 0, 4 and -1 all lie outside 1 to 3. The selected index 1 is
  // written back as tab number 2.
  for (std::int16_t v : {0, 4, -1}) {
    o.integer(39, v);
    FN_FieldUpdateTab(s_, r, 39);
    EXPECT_EQ(o.int_at(39), 2) << v;
  }
}

// ---- List views and tree views ----

TEST_F(LiveAttributes, ListViewBitsChangeInPlaceAndGridLinesKeepTheOtherExtendedBits) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_LISTVIEW, o);
  auto* c = static_cast<FN_LISTVIEW_CREATE*>(r->createData);
  ASSERT_NE(c, nullptr);
  c->extendedStyle = 0x4 | 0x20;  // check boxes, full-row selection
  o.boolean(44, true);
  FN_FieldUpdateListView(s_, r, 44);
  // The old bits 0x4 and 0x20 make 0x24, and grid lines add 0x1, so 0x25 is sent. Sending 0x1
  // alone would drop check boxes and full-row selection.
  EXPECT_EQ(log(), std::vector<std::string>{msg(0x1036, 0, 0x25)});
  struct Case {
    std::uint32_t number;
    bool value;
    std::uint32_t bit;
    bool set;
  };
  // For 36, 34 and 39 the control's bit means the opposite of the attribute, so false sets it; 30
  // maps directly. 36 is tried both ways, to see its bit cleared too.
  for (const Case& k : {Case{36, false, 0x4000, true}, Case{36, true, 0x4000, false}, Case{34, false, 0x4, true},
                        Case{30, true, 0x100, true}, Case{39, false, 0x8, true}}) {
    o.boolean(k.number, k.value);
    FN_FieldUpdateListView(s_, r, k.number);
    EXPECT_EQ((style(r) & k.bit) != 0, k.set) << k.number;
  }
  o.boolean(66, true);
  FN_FieldUpdateListView(s_, r, 66);
  // Two extended bits, 0x400000 and 0x100000, have to be set together, so the masked value is
  // compared with the whole mask.
  EXPECT_EQ(ex_style(r) & 0x500000u, 0x500000u);
}

// The messages each view number sends, with colours as RGB values.
TEST_F(LiveAttributes, ViewNumbersSendTheirControlsMessages) {
  struct Case {
    std::uint32_t classId, number;
    std::int32_t value;
    std::int32_t sortType;  // list views
    std::vector<std::string> sent;
  };
  // A case lists the complete sequence in order. The list view's 25 sends its colour to two
  // messages and then sends 0x1024 as well, so a missing or additional message fails the
  // comparison.
  const Case cases[] = {
      {FN_CLASS_LISTVIEW, 24, 0x0000FF, 0, {msg(0x1024, 0, 0xFF)}},
      {FN_CLASS_LISTVIEW, 25, 0x00FF00, 0, {msg(0x1001, 0, 0xFF00), msg(0x1026, 0, 0xFF00), msg(0x1024, 0, 0)}},
      {FN_CLASS_LISTVIEW, 50, 2, 0, {msg(0x1016, 0, 0)}},  // small icons, unsorted: arranged
      {FN_CLASS_LISTVIEW, 50, 2, 1, {}},                   // sorted: not arranged
      {FN_CLASS_LISTVIEW, 50, 1, 0, {}},
      {FN_CLASS_TREEVIEW, 30, 20, 0, {msg(0x1107, 20, 0)}},
      {FN_CLASS_TREEVIEW, 25, 0x123456, 0, {msg(0x111D, 0, 0x123456)}},
      {FN_CLASS_DATEPICKER, 43, 0x0000FF, 0, {msg(0x1006, 1, 0xFF)}},
      {FN_CLASS_DATEPICKER, 45, 0x0000FF, 0, {msg(0x1006, 5, 0xFF)}},
      {FN_CLASS_DATEPICKER, 47, 0x0000FF, 0, {msg(0x1006, 2, 0xFF)}},
      {FN_CLASS_DATEPICKER, 20, 1, 0, {}},  // showupdown waits for a new control
      {FN_CLASS_DATEPICKER, 52, 1, 0, {"recreate"}},
  };
  for (const Case& c : cases) {
    Object& o = obj();
    CTLDATA* r = control(c.classId, o);
    // Put into the creation block after the control exists, since the handler for 50 reads the
    // sort type from there. Unsorted small icons are arranged and sorted ones are not.
    if (c.classId == FN_CLASS_LISTVIEW) static_cast<FN_LISTVIEW_CREATE*>(r->createData)->sortType = c.sortType;
    o.longint(c.number, c.value);
    // These four are 16-bit attributes, so the long stored above is replaced by an integer.
    if (c.number == 50 || c.number == 30 || c.number == 20 || c.number == 52) o.integer(c.number, static_cast<std::int16_t>(c.value));
    log().clear();
    // The handler is taken from the seam table, which also checks that the table names the right
    // function for the class.
    const auto& h = kvvm::fn::field_seams();
    (c.classId == FN_CLASS_LISTVIEW ? h.listView : c.classId == FN_CLASS_TREEVIEW ? h.treeView : h.datePicker)(
        s_, r, c.number);
    std::vector<std::string> sent;
    for (const std::string& m : log()) {
      // This message carries an address that differs from run to run, so it is dropped before the
      // comparison.
      if (m.rfind("0x108A ", 0) != 0) sent.push_back(m);  // the background picture, by address
    }
    EXPECT_EQ(sent, c.sent) << c.classId << " " << c.number << " " << c.value;
  }
}

TEST_F(LiveAttributes, TreeViewBitsAreInvertedWhereTheControlSaysTheOpposite) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_TREEVIEW, o);
  struct Case {
    std::uint32_t number;
    bool value;
    std::uint32_t bit;
    bool set;
  };
  // 37 and 38 are tried both ways because their bits are inverted: true clears, false sets. 33 and
  // 42 set their bits directly.
  for (const Case& k : {Case{37, true, 0x20, false}, Case{37, false, 0x20, true}, Case{38, false, 0x80, true},
                        Case{38, true, 0x80, false}, Case{33, true, 0x1, true}, Case{42, true, 0x400, true}}) {
    o.boolean(k.number, k.value);
    FN_FieldUpdateTreeView(s_, r, k.number);
    EXPECT_EQ((style(r) & k.bit) != 0, k.set) << k.number << " " << k.value;
  }
  // A colour change leaves the style as it was.
  const std::uint32_t before = style(r);
  o.longint(24, 0x0000FF);
  FN_FieldUpdateTreeView(s_, r, 24);
  // The whole style word is compared, so a colour change that touched any bit would fail.
  EXPECT_EQ(style(r), before);
}

TEST_F(LiveAttributes, SwitchingCheckBoxesOffDropsTheTreesStateImages) {
  Object& o = obj();
  // The tree view's own window class is needed here, because the logging window would not keep an
  // image list.
  CTLDATA* r = control(FN_CLASS_TREEVIEW, o, u"KVTreeView32_100");
  HKVIMAGELIST states = KVImageList_Create(16, 16, 0, 2, 2);
  usr::send_message(r->hwnd, TVM_SETIMAGELIST, TVSIL_STATE, reinterpret_cast<kvp::LPARAM>(states));
  // Makes sure that the list was accepted; otherwise the 0 expected below would prove nothing.
  ASSERT_EQ(reinterpret_cast<HKVIMAGELIST>(usr::send_message(r->hwnd, TVM_GETIMAGELIST, TVSIL_STATE, 0)), states);
  o.boolean(39, false);
  FN_FieldUpdateTreeView(s_, r, 39);
  EXPECT_EQ(usr::send_message(r->hwnd, TVM_GETIMAGELIST, TVSIL_STATE, 0), 0);
  EXPECT_EQ(style(r) & 0x100u, 0u);
}

// ---- Date pickers ----

SHTime date(int y, int m, int d, int hour = 0) {
  SHTime t{};
  // A given hour also sets minute 30, so dates with the hour 13 carry a time of day and show
  // whether the handler drops it.
  shdtBuildTime(&t, y, m, d, hour, hour ? 30 : 0, 0, 0);
  return t;
}
std::u16string ymd(const Object& o, std::uint32_t n) {
  // The stored year counts from 1900 and the month from 0, hence the two additions. The text is
  // plain digits, so widening it character by character is enough.
  const auto* t = ot_ptr<SHTime>(&o.at(n));
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d", t->year + 1900, t->month + 1, t->day, t->hour);
  return std::u16string(text, text + std::strlen(text));
}

TEST_F(LiveAttributes, ADateRangeTheWrongWayRoundIsWidenedByAHundredYears) {
  struct Case {
    std::uint32_t number;
    SHTime value, min, max;
    const char16_t* stored;
  };
  // 24 is checked against the minimum and 25 against the maximum. A 24 before the minimum
  // 2010-05-06 becomes 2110-05-06, and a 25 after the maximum 2020-03-04 becomes 1920-03-04. From
  // a maximum in 1850 the result would be 1750 and stops at 1800-01-01. 2000-02-29 plus a hundred
  // years gives 2100-02-28, as 2100 is no leap year.
  const Case cases[] = {
      {24, date(2000, 1, 1, 13), date(2010, 5, 6), date(2020, 1, 1), u"2110-05-06 00"},
      {24, date(2030, 1, 1, 13), date(2010, 5, 6), date(2020, 1, 1), u"2030-01-01 00"},
      {25, date(2030, 1, 1), date(2010, 5, 6), date(2020, 3, 4), u"1920-03-04 00"},
      {25, date(2030, 1, 1), date(2010, 5, 6), date(1850, 3, 4), u"1800-01-01 00"},
      {24, date(1999, 1, 1), date(2000, 2, 29), date(2020, 1, 1), u"2100-02-28 00"},
  };
  for (const Case& c : cases) {
    Object& o = obj();
    CTLDATA* r = control(FN_CLASS_DATEPICKER, o);
    auto* block = static_cast<FN_DATEPICKER_CREATE*>(r->createData);
    ASSERT_NE(block, nullptr);
    // Overwrites the range that came with the control, so the handler compares with the limits of
    // the case.
    block->minDate = c.min;
    block->maxDate = c.max;
    o.time(c.number, c.value);
    FN_FieldUpdateDatePicker(s_, r, c.number);
    EXPECT_EQ(ymd(o, c.number), c.stored) << c.number;
    ASSERT_EQ(log().size(), 1u);
    // Eight characters cover the message and its first parameter, 3. The rest is the address of
    // the date range and changes with each run.
    EXPECT_EQ(log().front().substr(0, 8), "0x1004 3");
  }
}

TEST_F(LiveAttributes, TheCalendarFontReplacesPitchAndFamilyAndCutsALongFace) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_DATEPICKER, o);
  auto* c = static_cast<FN_DATEPICKER_CREATE*>(r->createData);
  ASSERT_NE(c, nullptr);
  // A weight of 0 is replaced by 400 in both the attribute and the font.
  o.integer(36, 0);
  FN_FieldUpdateDatePicker(s_, r, 36);
  EXPECT_EQ(o.int_at(36), 400);
  EXPECT_EQ(c->calendarFont.lfWeight, 400);
  // The family goes into the high four bits and the pitch into the low ones: pitch 1 with family 2
  // gives 0x21. The last case has pitch 0 after a 2, so it shows that old bits are replaced and
  // not added to.
  for (auto [pitch, family, byte] : {std::tuple{1, 2, 0x21}, std::tuple{2, 4, 0x42}, std::tuple{0, 1, 0x10}}) {
    o.integer(38, static_cast<std::int16_t>(pitch)).integer(39, static_cast<std::int16_t>(family));
    FN_FieldUpdateDatePicker(s_, r, 38);
    FN_FieldUpdateDatePicker(s_, r, 39);
    EXPECT_EQ(c->calendarFont.lfPitchAndFamily, byte) << pitch << " " << family;
  }
  o.text(40, std::u16string(40, u'F'));
  FN_FieldUpdateDatePicker(s_, r, 40);
  // The face name has room for 32 characters including the terminator, so 40 are cut to 31.
  EXPECT_EQ(std::u16string(c->calendarFont.lfFaceName), std::u16string(31, u'F'));
}

TEST_F(LiveAttributes, APickersFormatSetsItsStyleAndTheCustomTextOnlyWhenCustom) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_DATEPICKER, o);
  o.text(23, u"yyyy");
  FN_FieldUpdateDatePicker(s_, r, 23);
  // The format is not the custom one yet, so a new custom text is kept without a message to the
  // control.
  EXPECT_EQ(log(), std::vector<std::string>{});
  // The formats go to the low four style bits: 2 gives 9, 1 gives 0 and 0 gives 4. Going from 9 to
  // 0 shows that the old bits are cleared first.
  for (auto [format, low] : {std::pair{2, 9u}, std::pair{1, 0u}, std::pair{0, 4u}}) {
    o.integer(22, static_cast<std::int16_t>(format));
    FN_FieldUpdateDatePicker(s_, r, 22);
    EXPECT_EQ(style(r) & 0xFu, low) << format;
  }
  log().clear();
  o.integer(22, 3);
  FN_FieldUpdateDatePicker(s_, r, 22);
  ASSERT_EQ(log().size(), 1u);
  // The parameter is the text's address and cannot be predicted, so it is enough that it is not 0.
  EXPECT_NE(log().front(), msg(kvp::DTM_SETFORMATW, 0, 0)) << "the custom text goes with it";
  EXPECT_EQ(style(r) & 0xFu, 4u);
}

// Every number of every family, on a control whose attributes are all 0 or
// empty, applies or ignores without touching memory it does not own.
TEST_F(LiveAttributes, EveryNumberOfEveryFamilyIsSafeOnABlankControl) {
  const auto& h = kvvm::fn::field_seams();
  struct Family {
    std::uint32_t classId;
    kvvm::fn::FieldCtlHandler handler;
  };
  const Family families[] = {
      {FN_CLASS_USEROBJECT, h.userObject}, {FN_CLASS_TAB, h.tab},           {FN_CLASS_LISTVIEW, h.listView},
      {FN_CLASS_TREEVIEW, h.treeView},     {FN_CLASS_DATEPICKER, h.datePicker}, {FN_CLASS_MDICLIENT, h.mdiClient},
      {FN_CLASS_OLECONTROL, h.ole},        {FN_CLASS_OLECUSTOMCONTROL, h.ole},  {FN_CLASS_INKEDIT, h.ink},
      {FN_CLASS_INKPICTURE, h.ink},        {FN_CLASS_GRAPH, h.graph},
  };
  for (const Family& f : families) {
    Object& o = obj();
    CTLDATA* r = control(f.classId, o);
    // Runs beyond the rows of a table on purpose, so numbers without a row are tried as well. The
    // class id read afterwards shows that the record still holds its contents.
    for (std::uint32_t n = 0; n < 70; ++n) f.handler(s_, r, n);
    EXPECT_EQ(r->classId, f.classId);
  }
  Object& w = obj();
  CTLDATA* rw = window(w);
  for (std::uint32_t n = 0; n < 70; ++n) {
    if (n != 23) h.window(s_, rw, n);  // a window state of 0 restores it: shown elsewhere
  }
  EXPECT_TRUE(usr::is_window(rw->hwnd));
}

// ---- Menus ----

class Menus : public LiveAttributes {
 protected:
  // An item record of a menu bar whose items are the texts given (a null
  // text: a popup without text, as a maximised sheet's system menu).
  rtmen* item(Object& o, CTLDATA* window, std::vector<const char16_t*> bar, std::int32_t position, bool popup) {
    kvp::HMENU menu = usr::create_menu();
    for (std::size_t i = 0; i < bar.size(); ++i) {
      // A null first entry shifts the bar by one: in {null, File, Edit} position 0 means File at
      // index 1. That item and any null entry get a submenu.
      if (!bar[i] || (popup && static_cast<std::int32_t>(i) == position + (bar[0] ? 0 : 1))) {
        usr::append_menu(menu, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(usr::create_popup_menu()),
                         bar[i] ? bar[i] : u"");
      } else {
        usr::append_menu(menu, kvp::MF_STRING, 100 + i, bar[i]);
      }
    }
    usr::set_menu(window->hwnd, menu);
    auto& m = records_.emplace_back();
    // The menu is its own container, because the item sits directly in the window's bar.
    m.owner = window->hwnd;
    m.menu = menu;
    m.container = menu;
    m.topLevel = 1;
    m.visible = 1;
    m.enabled = 1;
    m.position = position;
    // The item's index in the live menu, which is the position plus one when a system menu comes
    // first.
    const std::uint32_t at = static_cast<std::uint32_t>(position + (bar[0] ? 0 : 1));
    m.flags = popup ? 0x10 : 0;
    // A popup is known by its position and a plain item by the command 100 plus its index, so Edit
    // at position 1 of {File, Edit} gets 101. The handlers look items up by this id.
    m.id = popup ? static_cast<std::uint16_t>(position) : static_cast<std::uint16_t>(100 + at);
    m.submenu = popup ? usr::get_sub_menu(menu, static_cast<std::int32_t>(at)) : nullptr;
    m.object = &o;
    return &m;
  }
  // item() returns the address of an element, which a deque keeps valid as more records are added.
  std::deque<rtmen> records_;
};

TEST_F(Menus, AnItemWithASubmenuIsNeverChecked) {
  Object& w = obj();
  CTLDATA* r = window(w);
  Object& o = obj();
  rtmen* m = item(o, r, {u"File", u"Edit"}, 1, true);
  o.boolean(5, true);
  FN_FieldUpdateMenu(s_, m, 5);
  // The attribute is set back to 0, so the script does not read a check mark that the menu never
  // shows.
  EXPECT_EQ(o.int_at(5), 0);
  EXPECT_TRUE(o.written(5));
  EXPECT_EQ(usr::get_menu_state(m->container, 1, kvp::MF_BYPOSITION) & kvp::MF_CHECKED, 0u);
  // A plain item is checked.
  Object& plain = obj();
  // Gives the same window a new bar, this time with a plain item, so the check has to be looked up
  // by command and not by position.
  rtmen* p = item(plain, r, {u"File", u"Edit"}, 0, false);
  plain.boolean(5, true);
  FN_FieldUpdateMenu(s_, p, 5);
  EXPECT_NE(usr::get_menu_state(p->menu, p->id, kvp::MF_BYCOMMAND) & kvp::MF_CHECKED, 0u);
  EXPECT_TRUE(plain.int_at(5));
}

TEST_F(Menus, TheDefaultOfAFramesBarSkipsAMaximisedSheetsSystemMenu) {
  for (bool sheetMenu : {true, false}) {
    Object& w = obj();
    CTLDATA* r = window(w, FN_KIND_FRAME);
    Object& o = obj();
    std::vector<const char16_t*> bar = {u"File", u"Edit"};
    // The null entry puts a popup without text before File, as a maximised sheet does with its
    // system menu.
    if (sheetMenu) bar.insert(bar.begin(), nullptr);
    rtmen* m = item(o, r, bar, 0, true);
    o.boolean(6, true);
    FN_FieldUpdateMenu(s_, m, 6);
    // The record's position stays 0 in both runs. With the system menu in front the live default
    // has to be item 1.
    EXPECT_EQ(usr::get_menu_default_item(m->container, true, 0), sheetMenu ? 1u : 0u) << sheetMenu;
    o.boolean(6, false);
    FN_FieldUpdateMenu(s_, m, 6);
    // 0xFFFFFFFF is the answer for a menu without a default item.
    EXPECT_EQ(usr::get_menu_default_item(m->container, true, 0), 0xFFFFFFFFu) << sheetMenu;
  }
}

TEST_F(Menus, NewTextKeepsADisabledItemGreyed) {
  Object& w = obj();
  CTLDATA* r = window(w);
  Object& o = obj();
  rtmen* m = item(o, r, {u"File", u"Edit"}, 1, false);
  // Disabled in the record only; the live item was added enabled. The greyed state checked below
  // must therefore come from the text update reading the record.
  m->enabled = 0;
  o.text(3, u"Change");
  FN_FieldUpdateMenu(s_, m, 3);
  char16_t text[16] = {};
  usr::get_menu_string(m->menu, m->id, text, 16, kvp::MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(text), u"Change");
  EXPECT_NE(usr::get_menu_state(m->menu, m->id, kvp::MF_BYCOMMAND) & kvp::MF_GRAYED, 0u);
  EXPECT_EQ(std::u16string(m->text), u"Change");
}

// A pop-up item drawn by a renderer: its picture made again from menuimage,
// the title bar text of the menu it opens replaced.
TEST_F(Menus, ARenderedItemsPictureAndTitleFollowTheirAttributes) {
  Object& w = obj();
  CTLDATA* r = window(w);
  Object& o = obj();
  rtmen* m = item(o, r, {u"File"}, 0, false);
  // Turned into a pop-up item, since a renderer draws these and not the window's bar.
  m->topLevel = 0;
  KVContempMenuRenderer renderer, parentRenderer;
  m->renderer = &renderer;
  rtmen parent{};
  parent.renderer = &parentRenderer;
  m->parent = &parent;
  // Both attributes are set first, and the update for 22 then makes the picture from them.
  o.integer(23, 1).text(22, u"Save!");
  FN_FieldUpdateMenu(s_, m, 22);
  EXPECT_NE(renderer.GetBitmap(m->id), nullptr);
  o.text(22, u"");
  FN_FieldUpdateMenu(s_, m, 22);
  // An empty name removes the picture under the item's id, and the transparency setting returns to
  // -1.
  EXPECT_EQ(renderer.GetBitmap(m->id), nullptr);
  EXPECT_EQ(m->pictureTransparent, -1);
  o.text(35, u"Reports");
  FN_FieldUpdateMenu(s_, m, 35);
  // The title goes to the renderer of the parent record, not to the item's own.
  ASSERT_NE(parentRenderer.GetTitleBarText(), nullptr);
  EXPECT_EQ(std::u16string(parentRenderer.GetTitleBarText()), u"Reports");
  // Renderers and parent live on the test's stack, so the record must let go of them before they
  // are destroyed.
  m->renderer = nullptr;
  m->parent = nullptr;
}

TEST_F(Menus, StyleAttributesNeverReachTheHandler) {
  state_.appActive = 1;
  fntest::Typed& menu = typed_.emplace_back(0x40AF);
  // Notes any call that reaches the menu handler, so the empty log proves that attribute 23 was
  // accepted with 1 and yet stopped before it.
  field_.menu = [](ob_this*, rtmen*, std::uint32_t n) { note("menu " + std::to_string(n)); };
  EXPECT_EQ(FN_FieldUpdate(s_, &menu, 23, 0), 1);
  EXPECT_EQ(log(), std::vector<std::string>{});
  state_.appActive = 0;
}

// ---- OLE and ink controls ----

TEST_F(LiveAttributes, OleVisibilityFollowsTheSiteAndTheClassesReadTheirOwnNumbers) {
  // Static, because a captureless lambda cannot capture a local variable.
  static bool invisible;
  field_.ole_site = [](ob_this*, void*, kvvm::fn::FieldOle op, std::intptr_t value) -> std::int32_t {
    // This query is answered without a note, so the log holds just the calls that act on the site.
    if (op == kvvm::fn::FieldOle::InvisibleAtRuntime) return invisible ? 1 : 0;
    note("site " + std::to_string(static_cast<int>(op)) + " " + std::to_string(value));
    return 0;
  };
  // An ActiveX control invisible at run time stays hidden.
  Object& x = obj();
  CTLDATA* rx = control(FN_CLASS_OLECUSTOMCONTROL, x);
  usr::show_window(rx->hwnd, 0);
  invisible = true;
  x.boolean(2, true);
  FN_FieldUpdateOle(s_, rx, 2);
  // The attribute was set to true and must be written back as false, with the window still hidden
  // and no verb sent.
  EXPECT_EQ(x.int_at(2), 0);
  EXPECT_FALSE(usr::is_window_visible(rx->hwnd));
  EXPECT_EQ(log(), std::vector<std::string>{});
  invisible = false;
  FN_FieldUpdateOle(s_, rx, 2);  // still false: hidden, the hide verb
  x.boolean(2, true);
  FN_FieldUpdateOle(s_, rx, 2);
  // The first verb, -3, hides, because the attribute was still false from the step before; the
  // second, -1, shows.
  EXPECT_EQ(log(), (std::vector<std::string>{"site 1 -3", "site 1 -1"}));

  // An embedded object: hide sends verb -3, show none.
  Object& e = obj();
  CTLDATA* re = control(FN_CLASS_OLECONTROL, e);
  log().clear();
  e.boolean(2, false);
  FN_FieldUpdateOle(s_, re, 2);
  e.boolean(2, true);
  FN_FieldUpdateOle(s_, re, 2);
  // Both changes were made, but just the hiding one sends a verb. The window is still shown, so
  // for this class showing needs no verb.
  EXPECT_EQ(log(), std::vector<std::string>{"site 1 -3"});
  EXPECT_TRUE(usr::is_window_visible(re->hwnd));

  // 29: the embedded object's display type, the ActiveX control's weight.
  log().clear();
  e.integer(29, 1);
  FN_FieldUpdateOle(s_, re, 29);
  x.integer(29, 700);
  FN_FieldUpdateOle(s_, rx, 29);
  // The same number means different things for the two classes. The embedded object's site gets
  // the new value 1, while the ActiveX site is told the attribute's number, 29.
  EXPECT_EQ(log(), (std::vector<std::string>{"site 3 1", "site 7 29"}));
  EXPECT_EQ(static_cast<FN_OLE_CREATE*>(re->createData)->displayType, 1);
  // Justified text is not an ActiveX alignment: left, and the control told.
  log().clear();
  x.integer(37, 3);
  FN_FieldUpdateOle(s_, rx, 37);
  // The value 3 is replaced by 0 in the attribute, and the site still hears that 37 changed.
  EXPECT_EQ(x.int_at(37), 0);
  EXPECT_EQ(log(), std::vector<std::string>{"site 7 37"});
}

TEST_F(LiveAttributes, InkValuesAreKeptBeforeAWrapperExists) {
  Object& o = obj();
  CTLDATA* r = control(FN_CLASS_INKEDIT, o);
  auto* c = static_cast<FN_INKEDIT_CREATE*>(r->createData);
  ASSERT_NE(c, nullptr);
  // No wrapper exists, so the values can only go into the creation block, and the checks below
  // read them there.
  ASSERT_EQ(c->inkHandle, nullptr);
  // The value 3 is not accepted and becomes 0 in both the attribute and the flags; 2 is kept as it
  // is.
  o.integer(14, 3);
  FN_FieldUpdateInk(s_, r, 14);
  EXPECT_EQ(o.int_at(14), 0);
  EXPECT_EQ(c->inkFlags & 0x3u, 0u);
  o.integer(14, 2);
  FN_FieldUpdateInk(s_, r, 14);
  EXPECT_EQ(c->inkFlags & 0x3u, 2u);
  o.longint(25, 0xFF00).integer(29, 53).boolean(30, true).boolean(22, true);
  for (std::uint32_t n : {25u, 29u, 30u, 22u}) FN_FieldUpdateInk(s_, r, n);
  EXPECT_EQ(c->inkColor, 0xFF00u);
  EXPECT_EQ(c->inkWidth, 53);
  EXPECT_EQ(c->insertAsText, 1);
  // Attribute 22 sets two bits, 0x4000 and 0x2000, at once.
  EXPECT_EQ(c->rtlFlags, 0x6000u);

  Object& p = obj();
  p.boolean(23, true);
  CTLDATA* rp = control(FN_CLASS_INKPICTURE, p);
  auto* pc = static_cast<FN_INKPICTURE_CREATE*>(rp->createData);
  ASSERT_NE(pc, nullptr);
  p.integer(22, 9).boolean(23, false);
  FN_FieldUpdateInk(s_, rp, 22);
  FN_FieldUpdateInk(s_, rp, 23);
  EXPECT_EQ(pc->eraserWidth, 9);
  // The attribute is false, but the record's style does not take the disabled bit yet.
  EXPECT_EQ(rp->style & kvp::WS_DISABLED, 0u) << "enabled waits for the wrapper";
}

// ---- Graphs ----

class Graphs : public LiveAttributes {
 protected:
  void SetUp() override {
    LiveAttributes::SetUp();
    // Notes the graph, the entry and the value. call() builds its text in the same form, so a
    // change to one needs the same change in the other.
    field_.graph_set = [](void* graph, kvvm::fn::GraphEntry entry, std::intptr_t value, const void*) {
      note("graph " + std::to_string(reinterpret_cast<std::uintptr_t>(graph)) + " " +
           std::to_string(static_cast<int>(entry)) + " " + std::to_string(value));
    };
    graph_ = control(FN_CLASS_GRAPH, graphObject_);
    ASSERT_NE(graph_->runData, nullptr);
    auto* run = static_cast<FN_GRAPH_RUN*>(graph_->runData);
    // Any value other than 0 counts as an engine graph for the handlers; 7 is easy to find in the
    // log. It is never used as a pointer, because the replaced seam just prints it.
    run->field[0] = 7;  // the engine's graph
    for (std::uint16_t id : {0x407F, 0x407F, 0x4082, 0x407F, 0x407F, 0x4082, 0x407F, 0x407F, 0x4082, 0x407F, 0x407F,
                             0x407F}) {
      parts_.emplace_back(id);
    }
    // The run fields after the first point at the twelve part objects, so the update functions can
    // find out which part of the graph a changed object is.
    for (std::uint32_t i = 0; i < 12; ++i) run->field[1 + i] = reinterpret_cast<std::uintptr_t>(&parts_[i]);
    log().clear();
  }
  // The stand-in graph is no graph of the engine's: the control frees none.
  void TearDown() override {
    if (graph_ && graph_->runData) static_cast<FN_GRAPH_RUN*>(graph_->runData)->field[0] = 0;
    LiveAttributes::TearDown();
  }
  std::string call(kvvm::fn::GraphEntry e, long long v) {
    return "graph 7 " + std::to_string(static_cast<int>(e)) + " " + std::to_string(v);
  }
  Object graphObject_;
  std::deque<fntest::Typed> parts_;
  CTLDATA* graph_ = nullptr;
};

TEST_F(Graphs, EngineSettingsAreMappedAsTheEngineCountsThem) {
  using E = kvvm::fn::GraphEntry;
  struct Case {
    std::uint32_t number;
    std::int16_t value;
    std::string sent;
  };
  // Values that the engine does not take are sent as 0: type 17, and the sort value 3. Type 12,
  // sort 2 and rotation 40 go through unchanged.
  const Case cases[] = {
      {17, 0, call(E::SetGraphType, 0)},      {17, 17, call(E::SetGraphType, 0)},
      {17, 12, call(E::SetGraphType, 12)},    {38, 3, call(E::SetSeriesSort, 0)},
      {39, 3, call(E::SetCategorySort, 0)},   {38, 2, call(E::SetSeriesSort, 2)},
      {27, 40, call(E::SetRotation, 40)},
  };
  for (const Case& c : cases) {
    graphObject_.integer(c.number, c.value);
    log().clear();
    FN_FieldUpdateGraph(s_, graph_, c.number);
    EXPECT_EQ(log(), std::vector<std::string>{c.sent}) << c.number << " " << c.value;
    // The mapping changes what is sent and not the attribute, so the script still reads its own
    // value.
    EXPECT_EQ(graphObject_.int_at(c.number), c.value);
  }
  // No engine graph: nothing at all.
  static_cast<FN_GRAPH_RUN*>(graph_->runData)->field[0] = 0;
  log().clear();
  FN_FieldUpdateGraph(s_, graph_, 17);
  // With field 0 empty there is no graph to talk to, and the handler must stop before the seam is
  // called.
  EXPECT_EQ(log(), std::vector<std::string>{});
}

TEST_F(Graphs, AnAxisOrAPartPassesItsWholeRecordOnce) {
  using E = kvvm::fn::GraphEntry;
  state_.appActive = 1;
  // maximumvalue of the values axis, then textsize of the category axis's labels.
  FN_FieldUpdate(s_, &parts_[8], 3, 0);
  // The entries of type 0x4082 stand at indexes 2, 5 and 8. Part 8 is the third of them, which
  // makes it axis 2 counted from zero.
  EXPECT_EQ(log(), std::vector<std::string>{call(E::SetAxisValues, 2)});
  log().clear();
  FN_FieldUpdate(s_, &parts_[7], 5, 0);
  EXPECT_EQ(log(), std::vector<std::string>{call(E::SetDisplayAttributes, 3)});
  // The log is cleared between the changes, so each comparison also proves that one attribute
  // sends exactly one call.
  log().clear();
  FN_FieldUpdate(s_, &parts_[11], 5, 0);
  EXPECT_EQ(log(), std::vector<std::string>{call(E::SetDisplayAttributes, 9)});
  state_.appActive = 0;
}

}  // namespace
