// The themed look of check boxes, radio buttons and flat buttons: their
// drawing services from the shared library, with the visual-theme
// library's stand-in loaded for the program, and the picture of a themed
// check box against the classic one.
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "base/render/drawservice.h"
#include "base/render/theme_standin.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"

namespace {

using kvshared::render::testing::ThemeStandin;
const bool kThemes = (::testing::AddGlobalTestEnvironment(new ThemeStandin(KV_UXTHEME_STANDIN)), true);

class ThemedButtons : public fntest::TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    ThemeStandin::set_active(1);
    register_class(u"FnThemeTestParent", kvp::usr::def_window_proc);
    parent_ = make(u"FnThemeTestParent", nullptr, 0, 0);
    kvp::usr::show_window(parent_, kvp::SW_SHOW);  // hidden windows have nothing to repaint
  }
  void TearDown() override {
    ThemeStandin::set_active(1);
    TaskTest::TearDown();
  }
  CTLDATA* button(std::uint32_t classId, std::uint32_t style, void* create) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = classId;
    r->style = kvp::WS_CHILD | kvp::WS_VISIBLE | style;
    r->className = kvvm::fn::copy_text(s_, u"button");
    r->width = 60;
    r->height = 20;
    r->font.lfHeight = -1;
    r->createData = create;
    return r;
  }
  // The record attached to its window and the kind's procedure put in
  // front, as a window's opening does; and taken away again.
  void open(CTLDATA* r) {
    ASSERT_EQ(FN_CtlAttach(s_, r, parent_), r);
    FN_CtlSubclass(s_, r);
  }
  void close(kvp::HWND w) {
    FN_WndDetach(s_, w);
    kvp::usr::destroy_window(w);
  }
  // True when the window has something to repaint; validates it.
  static bool invalidated(kvp::HWND w) {
    kvp::gdi::Rect area{};
    const bool any = kvp::usr::get_update_rect(w, &area, false);
    kvp::usr::validate_rect(w, nullptr);
    return any;
  }
  kvp::HWND parent_ = nullptr;
};

TEST_F(ThemedButtons, EachKindGetsItsServiceWhichFollowsTheMouseAndTheTheme) {
  FN_CHECKBOX_CREATE check{};
  FN_RADIO_CREATE radio{};
  FN_BUTTON_CREATE flat{0, 0, 1};
  struct Case {
    const char* name;
    std::uint32_t classId;
    std::uint32_t style;
    void* create;
    const std::type_info& service;
    bool pressed;  // the service follows the left button
  };
  const Case cases[] = {
      {"check box", FN_CLASS_CHECKBOX, kvp::BS_AUTOCHECKBOX, &check, typeid(CCTRL_DrawService_CheckBox), true},
      {"radio button", FN_CLASS_RADIOBUTTON, kvp::BS_AUTORADIOBUTTON, &radio, typeid(CCTRL_DrawService_RadioButton),
       true},
      {"flat command button", FN_CLASS_COMMANDBUTTON, kvp::BS_PUSHBUTTON, &flat, typeid(CCTRL_DrawService_PicButton),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTLDATA* r = button(c.classId, c.style, c.create);
    ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
    open(r);
    ASSERT_NE(r->drawService, nullptr);
    EXPECT_EQ(typeid(*r->drawService), c.service);
    const kvp::HWND w = r->hwnd;
    invalidated(w);

    kvp::usr::send_message(w, kvp::WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(r->drawService->IsMouseHovering(), 1);
    EXPECT_TRUE(invalidated(w));
    kvp::usr::send_message(w, kvp::WM_MOUSEMOVE, 0, 0);
    EXPECT_FALSE(invalidated(w)) << "hovering already";
    kvp::usr::send_message(w, kvp::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(r->drawService->IsMouseHovering(), 0);
    EXPECT_TRUE(invalidated(w));
    if (c.pressed) {
      kvp::usr::send_message(w, kvp::WM_LBUTTONDOWN, 0, 0);
      EXPECT_EQ(r->drawService->IsMousePressed(), 1);
      kvp::usr::send_message(w, kvp::WM_LBUTTONUP, 0, 0);
      EXPECT_EQ(r->drawService->IsMousePressed(), 0);
    }

    // Themes switched off: the service goes; back on: a new one of the kind.
    ThemeStandin::set_active(0);
    kvp::usr::send_message(w, kvp::WM_THEMECHANGED, 0, 0);
    EXPECT_EQ(r->drawService, nullptr);
    ThemeStandin::set_active(1);
    kvp::usr::send_message(w, kvp::WM_THEMECHANGED, 0, 0);
    ASSERT_NE(r->drawService, nullptr);
    EXPECT_EQ(typeid(*r->drawService), c.service);
    // A theme change with one in force reopens its theme and repaints.
    CCTRL_DrawService* kept = r->drawService;
    invalidated(w);
    kvp::usr::send_message(w, kvp::WM_THEMECHANGED, 0, 0);
    EXPECT_EQ(r->drawService, kept);
    EXPECT_TRUE(invalidated(w));

    r->createData = nullptr;  // the test's own
    FN_CtlFree(s_, r);
    EXPECT_EQ(r->drawService, nullptr);
    close(w);
  }

  // Themes off: none is made.
  ThemeStandin::set_active(0);
  CTLDATA* plain = button(FN_CLASS_CHECKBOX, kvp::BS_AUTOCHECKBOX, &check);
  ASSERT_EQ(FN_CtlCreate(s_, plain, parent_), 1);
  open(plain);
  EXPECT_EQ(plain->drawService, nullptr);
  kvp::usr::send_message(plain->hwnd, kvp::WM_THEMECHANGED, 0, 0);
  EXPECT_EQ(plain->drawService, nullptr);
  const kvp::HWND w = plain->hwnd;
  plain->createData = nullptr;
  FN_CtlFree(s_, plain);
  close(w);
}

// What the window shows once it has repainted itself.
kvp::gdi::Pixels repainted(kvp::HWND w) {
  kvp::usr::invalidate_rect(w, nullptr, true);
  kvp::usr::update_window(w);
  kvp::gdi::Pixels p;
  EXPECT_TRUE(kvp::gdi::window_pixels(w, &p));
  return p;
}

// A check box of the lowered border draws its box through its drawing
// service while themes are in force (the stand-in paints the check-box part
// in a colour of its part and state, at the size the theme gives): beside
// the box, the themed picture is the classic one with the label where the
// themed painter puts it, a few pixels along.
TEST_F(ThemedButtons, AThemedCheckBoxDiffersFromTheClassicOneInsideItsBox) {
  FN_CHECKBOX_CREATE check{};
  CTLDATA* r = button(FN_CLASS_CHECKBOX, kvp::BS_AUTOCHECKBOX, &check);
  r->borderCode = 5;
  r->text = kvvm::fn::copy_text(s_, u"Check");
  r->width = 80;
  r->height = 21;
  ASSERT_EQ(FN_CtlCreate(s_, r, parent_), 1);
  open(r);
  const kvp::HWND w = r->hwnd;
  ASSERT_NE(r->drawService, nullptr);
  const kvp::gdi::Pixels themed = repainted(w);
  ASSERT_TRUE(kvp::gdi::save_png(themed, std::string(KV_WINDOW_OUT) + "/checkbox_themed.png"));
  const kvp::gdi::CompareResult golden =
      kvp::gdi::compare_golden(themed, std::string(KV_WINDOW_TESTDATA) + "/checkbox_themed.png", 8, 8);
  EXPECT_TRUE(golden.match) << golden.message;

  // The record's own service draws it: hovering shows the hot state (2).
  kvp::usr::send_message(w, kvp::WM_MOUSEMOVE, 0, 0);
  const kvp::gdi::Pixels hot = repainted(w);
  EXPECT_EQ(hot.at(6, themed.height / 2), std::uint32_t{(3 * 20) << 16 | (2 * 20) << 8 | 200});
  kvp::usr::send_message(w, kvp::WM_MOUSELEAVE, 0, 0);

  ThemeStandin::set_active(0);
  kvp::usr::send_message(w, kvp::WM_THEMECHANGED, 0, 0);
  ASSERT_EQ(r->drawService, nullptr);
  const kvp::gdi::Pixels classic = repainted(w);
  ASSERT_TRUE(kvp::gdi::save_png(classic, std::string(KV_WINDOW_OUT) + "/checkbox_classic.png"));
  ASSERT_EQ(classic.width, themed.width);
  ASSERT_EQ(classic.height, themed.height);

  // The box: 13 by 13 at the left, centred; unchecked and not hot is state
  // 1. The classic box has a white inside.
  constexpr std::int32_t kBox = 13;
  const std::int32_t top = (themed.height - kBox) / 2;
  constexpr std::uint32_t kPart = (3 * 20) << 16 | (1 * 20) << 8 | 200;
  std::int32_t boxed = 0, white = 0;
  for (std::int32_t y = top; y < top + kBox; ++y) {
    for (std::int32_t x = 0; x < kBox; ++x) {
      boxed += themed.at(x, y) == kPart;
      white += classic.at(x, y) == 0xFFFFFF;
    }
  }
  EXPECT_EQ(boxed, kBox * kBox) << "the box is the theme's part";
  EXPECT_GT(white, 0) << "the classic box";
  // Right of the box: the same pixels, the label moved along by at most a
  // few pixels.
  std::int32_t best = -1, fewest = themed.width * themed.height;
  for (std::int32_t shift = -4; shift <= 4; ++shift) {
    std::int32_t differing = 0;
    for (std::int32_t y = 0; y < themed.height; ++y) {
      for (std::int32_t x = kBox + 1; x < themed.width; ++x) {
        const std::int32_t from = x - shift;
        if (from > kBox && from < themed.width) differing += themed.at(x, y) != classic.at(from, y);
      }
    }
    if (differing < fewest) {
      fewest = differing;
      best = shift;
    }
  }
  EXPECT_EQ(fewest, 0) << "the label moved by " << best;

  r->createData = nullptr;
  FN_CtlFree(s_, r);
  close(w);
}

}  // namespace
