// Write-backs from native windows into their objects' attributes: position
// with and without docked toolbars, size, visibility, window state, check
// state and texts; the modified report of an edit fires once per change.
#include "vm/window/fnsync.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memory/kvstg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"

namespace {

struct Toolbars {
  bool present = false;
  bool relayout = false;
  std::int32_t left = 0, top = 0;
} g_toolbars;

std::vector<std::uint32_t> g_commands;  // WM_COMMAND word parameters the parent saw

kvp::LRESULT proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND) g_commands.push_back(static_cast<std::uint32_t>(wp));
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

class Sync : public fntest::TaskTest {
 protected:
  void SetUp() override {
    static const bool registered = register_class(u"FnSyncTest", proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_toolbars = {};
    g_commands.clear();
    auto& t = seams_.table();
    // Pixels are layout units times two, so that the conversions show.
    t.convert_units = [](std::int32_t v, std::int32_t kind) { return kind <= 2 ? v * 2 : v / 2; };
    t.toolbar_from_window = [](ob_this*, kvp::HWND) -> void* { return g_toolbars.present ? &g_toolbars : nullptr; };
    t.toolbar_relayout = [](void* state) { return static_cast<Toolbars*>(state)->relayout; };
    t.toolbar_offsets = [](void* state, kvp::HWND, std::int32_t* left, std::int32_t* top) {
      *left = static_cast<Toolbars*>(state)->left;
      *top = static_cast<Toolbars*>(state)->top;
    };
  }
  kvp::HWND window(kvp::HWND parent, std::int32_t x, std::int32_t y) { return make(u"FnSyncTest", parent, x, y); }

  fntest::SeamScope seams_{fntest::recording_seams()};
  // Objects outlive the records that the teardown detaches.
  fntest::Object frame_, control_, mdi_, box_, radio_, combo_;
};

TEST_F(Sync, PositionCountsFromTheCornerTheDockedToolbarsLeave) {
  fntest::Object &frame = frame_, &control = control_;
  kvp::HWND w = window(nullptr, 100, 60);
  attach(FN_CLASS_WINDOW, &frame, w, nullptr);
  kvp::HWND c = window(w, 30, 20);
  attach(FN_CLASS_COMMANDBUTTON, &control, c, w);
  const struct {
    const char* what;
    bool toolbars, relayout;
    std::int32_t left, top;
    bool written;
    std::int32_t x, y;  // layout units (pixels times two)
  } cases[] = {
      {"no toolbars", false, false, 0, 0, true, 60, 40},
      {"a toolbar docked at the left", true, false, 10, 0, true, 40, 40},
      {"docked at the top", true, false, 0, 6, true, 60, 28},
      {"moved by the toolbar layout", true, true, 10, 0, false, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    g_toolbars = {k.toolbars, k.relayout, k.left, k.top};
    control.writes.clear();
    FN_WndSyncPosition(c, 6, 7);
    EXPECT_EQ(control.written(6), k.written);
    if (k.written) {
      EXPECT_EQ(control.at(6).value, static_cast<std::uint32_t>(k.x));
      EXPECT_EQ(control.at(7).value, static_cast<std::uint32_t>(k.y));
    }
  }
  // A top-level window counts from the screen and takes no toolbar offsets;
  // while its toolbars are laid out it writes nothing, unless it is an MDI
  // frame.
  g_toolbars = {true, false, 10, 6};
  FN_WndSyncPosition(w, 6, 7);
  EXPECT_EQ(frame.at(6).value, 200u);
  EXPECT_EQ(frame.at(7).value, 120u);
  g_toolbars.relayout = true;
  frame.writes.clear();
  FN_WndSyncPosition(w, 6, 7);
  EXPECT_FALSE(frame.written(6));
  fntest::Object& mdi = mdi_;
  kvp::HWND m = window(nullptr, 5, 7);
  attach(FN_CLASS_WINDOW, &mdi, m, nullptr, 4);
  FN_WndSyncPosition(m, 6, 7);
  EXPECT_EQ(mdi.at(6).value, 10u);
  EXPECT_EQ(mdi.at(7).value, 14u);
}

TEST_F(Sync, SizeVisibilityStateCheckAndTexts) {
  fntest::Object &frame = frame_, &box = box_, &radio = radio_, &combo = combo_;
  kvp::HWND w = window(nullptr, 0, 0);
  CTLDATA* wr = attach(FN_CLASS_WINDOW, &frame, w, nullptr);
  FN_WndSyncSize(w, 8, 9);
  kvp::usr::Rect outer{};
  ASSERT_TRUE(kvp::usr::get_window_rect(w, &outer));
  EXPECT_GE(outer.right - outer.left, 40) << "the outer size, frame included";
  EXPECT_EQ(frame.at(8).value, static_cast<std::uint32_t>((outer.right - outer.left) * 2));
  EXPECT_EQ(frame.at(9).value, static_cast<std::uint32_t>((outer.bottom - outer.top) * 2));
  wr->style = kvp::WS_VISIBLE;
  FN_WndSyncVisible(w, 2, 0);
  EXPECT_EQ(wr->style & kvp::WS_VISIBLE, 0u);
  EXPECT_EQ(frame.int_at(2), 0);
  FN_WndSyncVisible(w, 2, 1);
  EXPECT_NE(wr->style & kvp::WS_VISIBLE, 0u);
  EXPECT_EQ(frame.int_at(2), 1);
  for (auto [type, state] : {std::pair{kvp::SIZE_MINIMIZED, 1}, {kvp::SIZE_MAXIMIZED, 2}, {0u, 0}, {4u, 0}}) {
    FN_WndSyncState(w, type);
    EXPECT_EQ(frame.int_at(23), state) << type;
  }
  // A three-state check box in its third state; a radio button has no
  // thirdstate to write.
  kvp::HWND b = window(w, 0, 0);
  attach(FN_CLASS_CHECKBOX, &box, b, w);
  FN_CtlSyncCheck(b, 28, 2);
  EXPECT_EQ(box.int_at(28), 2);
  EXPECT_EQ(box.int_at(31), 1);
  FN_CtlSyncCheck(b, 28, 1);
  EXPECT_EQ(box.int_at(31), 0);
  kvp::HWND r = window(w, 0, 0);
  attach(FN_CLASS_RADIOBUTTON, &radio, r, w);
  FN_CtlSyncCheck(r, 27, 1);
  EXPECT_EQ(radio.int_at(27), 1);
  EXPECT_FALSE(radio.written(31));
  // Texts: the record shows the attribute's own copy.
  kvp::HWND d = window(w, 0, 0);
  CTLDATA* dr = attach(FN_CLASS_DROPDOWNLISTBOX, &combo, d, w);
  FN_CtlSyncComboText(d, u"chosen");
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&combo.at(27))), u"chosen");
  FN_CtlSyncText(d, u"typed", 30);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&combo.at(30))), u"typed");
  EXPECT_EQ(dr->text, ot_ptr<const char16_t>(&combo.at(30)));
  // A window without a record, or a record without an object: nothing.
  kvp::HWND bare = window(nullptr, 0, 0);
  FN_WndSyncSize(bare, 8, 9);
  kvp::HWND empty = window(w, 0, 0);
  attach(FN_CLASS_CHECKBOX, nullptr, empty, w);
  FN_CtlSyncCheck(empty, 28, 1);
}

TEST_F(Sync, EnterTwiceWithoutTypingReportsTheChangeOnce) {
  fntest::Object& frame = frame_;
  kvp::HWND w = window(nullptr, 0, 0);
  attach(FN_CLASS_WINDOW, &frame, w, nullptr);
  kvp::HWND edit = kvp::usr::create_window(0, u"EDIT", u"", kvp::WS_CHILD, 0, 0, 50, 20, w,
                                           reinterpret_cast<kvp::HMENU>(std::intptr_t{1004}), nullptr, nullptr);
  windows_.push_back(edit);
  kvp::usr::send_message(edit, kvp::EM_SETMODIFY, 1, 0);  // the user typed
  FN_CtlNotifyIfModified(edit, edit, 1548);
  FN_CtlNotifyIfModified(edit, edit, 1548);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0], 1004u | (1548u << 16));
  EXPECT_EQ(kvp::usr::send_message(edit, kvp::EM_GETMODIFY, 0, 0), 0);
  FN_CtlNotifyCommand(edit, 7);
  EXPECT_EQ(g_commands.back(), 1004u | (7u << 16));
}

}  // namespace
