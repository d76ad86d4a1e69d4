// The themed look of check boxes, radio buttons and flat buttons: their
// drawing services from the shared library, with the visual-theme
// library's stand-in loaded for the program.
#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "base/render/drawservice.h"
#include "base/render/theme_standin.h"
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

}  // namespace
