// The shared appliers against live windows of the platform.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/interp/rtevthnd.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnwndopen.h"

namespace {

namespace usr = kvp::usr;

struct Sent {
  std::uint32_t message;
  kvp::WPARAM wParam;
  bool operator==(const Sent&) const = default;
};
std::vector<Sent>& sent() {
  static std::vector<Sent> s;
  return s;
}
kvp::LRESULT recording_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::EM_LIMITTEXT || m == kvp::CB_LIMITTEXT || m == kvp::BM_SETCHECK) sent().push_back({m, wp});
  return usr::def_window_proc(w, m, wp, lp);
}

kvp::HWND g_toolbarWindow = nullptr;

class Appliers : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    static const bool registered = register_class(u"FnApplierTest", recording_proc);
    ASSERT_TRUE(registered);
    sent().clear();
    window_ = make(u"FnApplierTest", nullptr, 0, 0);
    usr::set_window_pos(window_, nullptr, 0, 0, 400, 300, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
    windowRecord_ = attach(FN_CLASS_WINDOW, &windowObject_, window_, nullptr);
  }
  void TearDown() override {
    g_toolbarWindow = nullptr;
    TaskTest::TearDown();
  }
  CTLDATA* child(std::uint32_t classId, fntest::Object* o, std::int16_t tabOrder = 0) {
    kvp::HWND w = make(u"FnApplierTest", window_, 0, 0);
    usr::show_window(w, 5);
    CTLDATA* r = attach(classId, o, w, window_);
    r->tabOrder = tabOrder;
    r->object = o;
    return r;
  }

  // Objects outlive the records that the fixture detaches at the end.
  fntest::Object& obj() { return objects_.emplace_back(); }

  std::deque<fntest::Object> objects_;
  fntest::Object windowObject_;
  kvp::HWND window_ = nullptr;
  CTLDATA* windowRecord_ = nullptr;
};

// A Rowpane control's new style word reaches the bound engine once, as the
// window's style after the change.
TEST_F(Appliers, ARowpaneControlsStyleBitsReachTheEngine) {
  fntest::StandInEngine bound;
  rptest::RecordingEngine* engine = bound.get();
  ASSERT_NE(engine, nullptr);
  CTLDATA* r = child(FN_CLASS_ROWPANE, &obj());
  r->style = kvp::WS_CHILD | kvp::WS_BORDER;
  engine->calls.clear();
  FN_FieldUpdateStyleBits(s_, r, kvp::WS_VSCROLL, kvp::WS_VSCROLL | kvp::WS_BORDER);
  const std::uint32_t expected = kvp::WS_CHILD | kvp::WS_VSCROLL;
  EXPECT_EQ(r->style, expected);
  std::vector<std::vector<std::string>> calls;
  for (const rptest::EngineCall& c : engine->calls) {
    if (c.op == "SetStyleByWindow") calls.push_back(c.args);
  }
  EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{
                       {std::to_string(reinterpret_cast<std::uintptr_t>(r->hwnd)), std::to_string(expected)}}));
  // Other controls tell the engine nothing.
  engine->calls.clear();
  FN_FieldUpdateStyleBits(s_, child(FN_CLASS_LISTBOX, &obj()), kvp::WS_VSCROLL, kvp::WS_VSCROLL);
  EXPECT_TRUE(engine->calls.empty());
}

TEST_F(Appliers, TextLimitIsClampedForEditsAndPassedToCombos) {
  struct Case {
    std::uint32_t classId;
    std::int16_t value;
    Sent expected;
  };
  const Case cases[] = {
      {FN_CLASS_SINGLELINEEDIT, static_cast<std::int16_t>(40000), {kvp::EM_LIMITTEXT, 32768}},
      {FN_CLASS_SINGLELINEEDIT, -1, {kvp::EM_LIMITTEXT, 32768}},
      {FN_CLASS_SINGLELINEEDIT, 0, {kvp::EM_LIMITTEXT, 0}},
      {FN_CLASS_MULTILINEEDIT, 120, {kvp::EM_LIMITTEXT, 120}},
      {FN_CLASS_DROPDOWNLISTBOX, static_cast<std::int16_t>(40000), {kvp::CB_LIMITTEXT, 40000}},
  };
  for (const Case& c : cases) {
    fntest::Object& o = obj();
    o.integer(20, c.value);
    CTLDATA* r = child(c.classId, &o);
    sent().clear();
    FN_FieldUpdateLimit(s_, r, 20);
    EXPECT_EQ(sent(), std::vector<Sent>{c.expected}) << c.classId << " " << c.value;
  }
}

TEST_F(Appliers, CheckStateSendsIndeterminateOnlyForTheThirdState) {
  fntest::Object& o = obj();
  CTLDATA* r = child(FN_CLASS_CHECKBOX, &o);
  o.boolean(21, true);
  FN_FieldUpdateCheck(s_, r, 21, true);
  FN_FieldUpdateCheck(s_, r, 21, false);
  o.boolean(21, false);
  FN_FieldUpdateCheck(s_, r, 21, true);
  EXPECT_EQ(sent(), (std::vector<Sent>{{kvp::BM_SETCHECK, 2}, {kvp::BM_SETCHECK, 1}, {kvp::BM_SETCHECK, 0}}));
}

TEST_F(Appliers, GeometryMovesPastDockedToolbarsAndWritesBackWhatThePixelsHold) {
  fntest::SeamScope scope(fntest::recording_seams());
  scope.table().convert_units = FN_ConvertUnits;
  scope.table().toolbar_from_window = [](ob_this*, kvp::HWND w) -> void* {
    return w == g_toolbarWindow ? &g_toolbarWindow : nullptr;
  };
  scope.table().toolbar_offsets = [](void*, kvp::HWND, std::int32_t* left, std::int32_t* top) {
    *left = 30;
    *top = 0;
  };
  g_toolbarWindow = window_;
  fntest::Object& o = obj();
  CTLDATA* r = child(FN_CLASS_COMMANDBUTTON, &o);
  // A width that is no whole number of pixels comes back as the nearest one.
  std::int32_t odd = 0;
  for (std::int32_t w = 50; w < 80 && !odd; ++w) {
    if (FN_ConvertUnits(FN_ConvertUnits(w, 3), 1) != w) odd = w;
  }
  ASSERT_NE(odd, 0);
  o.longint(6, 100).longint(7, 40).longint(8, odd).longint(9, 100);
  o.writes.clear();
  FN_FieldUpdateGeometry(s_, r, 6);

  EXPECT_EQ(r->x, FN_ConvertUnits(100, 3));  // the record keeps the bare position
  EXPECT_EQ(r->width, FN_ConvertUnits(odd, 3));
  usr::Rect rect{};
  usr::get_window_rect(r->hwnd, &rect);
  usr::Rect parent{};
  usr::get_window_rect(window_, &parent);
  EXPECT_EQ(rect.left - parent.left, r->x + 30);
  EXPECT_EQ(rect.right - rect.left, r->width);
  EXPECT_EQ(ob_get_long_field(s_, &o, 8), FN_ConvertUnits(r->width, 1));
  EXPECT_TRUE(o.written(8));

  // Without a toolbar the control sits at its own position.
  g_toolbarWindow = nullptr;
  FN_FieldUpdateGeometry(s_, r, 6);
  usr::get_window_rect(r->hwnd, &rect);
  EXPECT_EQ(rect.left - parent.left, r->x);
}

TEST_F(Appliers, HidingTheFocusedControlMovesTheFocusAlongTheRebuiltChain) {
  fntest::Object& a = obj();
  fntest::Object& b = obj();
  fntest::Object& c = obj();
  CTLDATA* ra = child(FN_CLASS_SINGLELINEEDIT, &a, 20);
  CTLDATA* rb = child(FN_CLASS_SINGLELINEEDIT, &b, 10);
  CTLDATA* rc = child(FN_CLASS_SINGLELINEEDIT, &c, 0);
  windowRecord_->firstChild = ra;  // as creation links them
  ra->nextSibling = rb;
  usr::show_window(window_, 5);
  FN_CtlBuildTabChain(s_, window_);
  usr::set_focus(ra->hwnd);
  a.boolean(2, false);
  FN_FieldUpdateVisible(s_, ra, 2);
  EXPECT_FALSE(usr::is_window_visible(ra->hwnd));
  EXPECT_EQ(usr::get_focus(), rb->hwnd);
  EXPECT_EQ(ra->style & kvp::WS_VISIBLE, 0u);

  // Tab order 0: hidden, but the focus stays where it is.
  usr::set_focus(rb->hwnd);
  c.boolean(2, false);
  FN_FieldUpdateVisible(s_, rc, 2);
  EXPECT_FALSE(usr::is_window_visible(rc->hwnd));
  EXPECT_EQ(usr::get_focus(), rb->hwnd);
}

TEST_F(Appliers, ASecondDefaultButtonTakesThePlaceFromTheFirst) {
  fntest::Object& one = obj();
  fntest::Object& two = obj();
  CTLDATA* r1 = child(FN_CLASS_COMMANDBUTTON, &one);
  CTLDATA* r2 = child(FN_CLASS_COMMANDBUTTON, &two);
  auto placeOf = [&](std::uint32_t f) { return reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(windowRecord_, f)); };
  one.boolean(26, true);
  FN_FieldUpdateDefault(s_, r1);
  EXPECT_EQ(placeOf(FN_WINRUN_INITIAL_DEFAULT), r1->hwnd);
  EXPECT_NE(r1->style & kvp::BS_DEFPUSHBUTTON, 0u);

  two.boolean(26, true);
  FN_FieldUpdateDefault(s_, r2);
  EXPECT_EQ(one.int_at(26), 0);
  EXPECT_EQ(r1->style & kvp::BS_DEFPUSHBUTTON, 0u);
  EXPECT_NE(r2->style & kvp::BS_DEFPUSHBUTTON, 0u);
  EXPECT_EQ(placeOf(FN_WINRUN_INITIAL_DEFAULT), r2->hwnd);
  EXPECT_EQ(placeOf(FN_WINRUN_DEFAULT), r2->hwnd);

  two.boolean(26, false);
  FN_FieldUpdateDefault(s_, r2);
  EXPECT_EQ(placeOf(FN_WINRUN_INITIAL_DEFAULT), nullptr);
  EXPECT_EQ(placeOf(FN_WINRUN_DEFAULT), nullptr);
  EXPECT_EQ(r2->style & kvp::BS_DEFPUSHBUTTON, 0u);
}

TEST_F(Appliers, ACancelButtonTakesThePlaceAndClearsTheOther) {
  fntest::Object& one = obj();
  fntest::Object& two = obj();
  CTLDATA* r1 = child(FN_CLASS_COMMANDBUTTON, &one);
  CTLDATA* r2 = child(FN_CLASS_COMMANDBUTTON, &two);
  auto cancel = [&] { return reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(windowRecord_, FN_WINRUN_CANCEL)); };
  one.boolean(25, true);
  FN_FieldUpdateCancel(s_, r1->hwnd);
  EXPECT_EQ(cancel(), r1->hwnd);
  two.boolean(25, true);
  FN_FieldUpdateCancel(s_, r2->hwnd);
  EXPECT_EQ(cancel(), r2->hwnd);
  EXPECT_EQ(one.int_at(25), 0);
  one.boolean(25, false);
  FN_FieldUpdateCancel(s_, r1->hwnd);  // not the holder: nothing changes
  EXPECT_EQ(cancel(), r2->hwnd);
  two.boolean(25, false);
  FN_FieldUpdateCancel(s_, r2->hwnd);
  EXPECT_EQ(cancel(), nullptr);
}

TEST_F(Appliers, ADropDownListSelectsByThePrefixOfItsText) {
  fntest::Object& o = obj();
  kvp::HWND combo = usr::create_window(0, u"combobox", u"", kvp::WS_CHILD | kvp::CBS_DROPDOWNLIST, 0, 0, 100, 200,
                                       window_, nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  windows_.push_back(combo);
  CTLDATA* r = attach(FN_CLASS_DROPDOWNLISTBOX, &o, combo, window_);
  for (const char16_t* item : {u"Banana", u"Apple", u"Apricot"}) {
    usr::send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(item));
  }
  o.text(3, u"Ap");
  FN_FieldUpdateText(s_, r, 3);
  EXPECT_EQ(usr::send_message(combo, kvp::CB_GETCURSEL, 0, 0), 1);
  o.text(3, u"Cherry");
  FN_FieldUpdateText(s_, r, 3);
  EXPECT_EQ(usr::send_message(combo, kvp::CB_GETCURSEL, 0, 0), 1);

  // Any other control takes the text as its window text.
  fntest::Object& t = obj();
  CTLDATA* rt = child(FN_CLASS_STATICTEXT, &t);
  t.text(3, u"Hello");
  FN_FieldUpdateText(s_, rt, 3);
  EXPECT_EQ(usr::get_window_text(rt->hwnd), u"Hello");
}

TEST_F(Appliers, AnAssignmentNotSupportedNamesClassAndAttribute) {
  kvvm::fn::FieldSeams t = kvvm::fn::default_field_seams();
  t.field_name = [](ob_this*, OB_OBJECT*, std::uint32_t n) -> const char16_t* {
    return n == 40 ? u"hscrollbar" : nullptr;
  };
  kvvm::fn::install_field_seams(&t);
  struct Named : fntest::Object {
    std::int32_t getClassName(const char16_t** out) override {
      *out = u"editmask";
      return 0;
    }
  } mask;
  EXPECT_EQ(FN_FieldQualifiedName(s_, &mask, 40), u"editmask.hscrollbar");
  EXPECT_EQ(FN_FieldQualifiedName(s_, &mask, 400), u"editmask");
  kvvm::fn::install_field_seams(nullptr);
  char16_t* text = rt_format_message_arg(s_, 20526, u"editmask.hscrollbar");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Field editmask.hscrollbar assignment not supported");
}

int g_recreated = 0;

TEST_F(Appliers, EachButtonClassMapsItsOwnNumbers) {
  kvvm::fn::CtlSeams ctl = kvvm::fn::default_ctl_seams();
  ctl.recreate_ctl = [](ob_this*, CTLDATA*) {
    ++g_recreated;
    return 1;
  };
  kvvm::fn::install_ctl_seams(&ctl);
  struct Case {
    std::uint32_t classId;
    std::uint32_t number;
    const char* effect;
  };
  const Case cases[] = {
      {FN_CLASS_COMMANDBUTTON, 23, "disabled"}, {FN_CLASS_CHECKBOX, 25, "disabled"},
      {FN_CLASS_GROUPBOX, 25, "disabled"},      {FN_CLASS_COMMANDBUTTON, 25, "cancel"},
      {FN_CLASS_COMMANDBUTTON, 27, "recreated"}, {FN_CLASS_CHECKBOX, 27, "recreated"},
      {FN_CLASS_CHECKBOX, 29, "recreated"},     {FN_CLASS_CHECKBOX, 30, "recreated"},
      {FN_CLASS_CHECKBOX, 33, "recreated"},     {FN_CLASS_GROUPBOX, 28, "recreated"},
      {FN_CLASS_CHECKBOX, 28, "check 1"},       {FN_CLASS_CHECKBOX, 31, "check 2"},
      {FN_CLASS_CHECKBOX, 1, "nothing"},        {FN_CLASS_CHECKBOX, 5, "nothing"},
      {FN_CLASS_COMMANDBUTTON, 12, "nothing"},  {FN_CLASS_GROUPBOX, 29, "nothing"},
  };
  for (const Case& c : cases) {
    fntest::Object& o = obj();
    CTLDATA* r = child(c.classId, &o);
    // enabled false; every other flag true
    o.boolean(c.number, !std::string_view(c.effect).starts_with("disabled"));
    sent().clear();
    g_recreated = 0;
    FN_FieldUpdateControl(s_, r, c.number);
    std::string effect = "nothing";
    if (!usr::is_window_enabled(r->hwnd)) effect = "disabled";
    if (reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(windowRecord_, FN_WINRUN_CANCEL)) == r->hwnd) {
      effect = "cancel";
    }
    if (g_recreated) effect = "recreated";
    if (!sent().empty()) effect = "check " + std::to_string(sent().back().wParam);
    EXPECT_EQ(effect, c.effect) << c.classId << " " << c.number;
    *kvvm::fn::win_field(windowRecord_, FN_WINRUN_CANCEL) = 0;
  }
  kvvm::fn::install_ctl_seams(nullptr);
}

}  // namespace
