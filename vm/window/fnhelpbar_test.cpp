// The micro-help bar of an mdihelp frame: its height, its text (cut, by
// default, from a sheet), a click on it, its grip; the registration order
// of the own control classes.
#include "vm/window/fnhelpbar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwnd_testing.h"

namespace {

using namespace kvp;

// Runs the help bar against real windows and checks what can be observed from outside: caption,
// position, forwarded messages and painted pixels. The fixture builds a frame window with an
// attached record, and each of its tests creates the bar itself before using it. Mouse messages
// that reach the frame are logged in a static list, because a window procedure has no access to
// the fixture. The class registration test uses no window; it installs a table of recording
// routines and compares the order of calls.
std::vector<std::pair<std::uint32_t, LPARAM>>& frame_mouse() {
  static std::vector<std::pair<std::uint32_t, LPARAM>> seen;
  return seen;
}
LRESULT frame_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m >= 0x200 && m <= 0x209) {
    frame_mouse().emplace_back(m, lp);
    // A value unlike the usual 0, so a test can tell that the frame's answer came back through the
    // bar.
    return 7;
  }
  return usr::def_window_proc(w, m, wp, lp);
}

// Leaves the bar uncreated, so that each test chooses whether an MDI client object takes part.
class MicroHelp : public fntest::WindowTest {
 protected:
  // An MDI frame record (kind 4) on a plain window of 300 x 200, with its bar.
  void SetUp() override {
    WindowTest::SetUp();
    register_class(u"KVTESTFRAME", frame_proc);
    frame_ = make(u"KVTESTFRAME", nullptr, 0, 0);
    usr::set_window_pos(frame_, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    record_ = attach(FN_CLASS_WINDOW, &plain_object(), frame_, nullptr, FN_KIND_FRAME);
    // The log is static and outlives a test, so it is emptied after the window calls of the
    // set-up.
    frame_mouse().clear();
  }
  HWND bar() { return reinterpret_cast<HWND>(*kvvm::fn::win_field(record_, FN_WINRUN_HELP_WINDOW)); }

  fntest::Object client_;
  HWND frame_ = nullptr;
  CTLDATA* record_ = nullptr;
};

TEST_F(MicroHelp, HeightIsTahoma8PlusFiveAndTheBarLiesAlongTheBottom) {
  // Only mode 2 multiplies by ten, so a conversion with another mode would leave the height
  // unscaled and fail the check below.
  table().convert_units = [](std::int32_t v, std::int32_t mode) { return mode == 2 ? v * 10 : v; };
  HDC dc = gdi::get_dc(frame_);
  gdi::LogFont lf{};
  // Repeats the bar's own font computation, so the expected height follows the screen's resolution
  // instead of a fixed number.
  lf.lfHeight = -((8 * gdi::get_device_caps(dc, LOGPIXELSY) + 36) / 72);
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Tahoma", 7);
  HFONT font = gdi::create_font_indirect(&lf);
  HGDIOBJ old = gdi::select_object(dc, font);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::select_object(dc, old);
  gdi::delete_object(font);
  gdi::release_dc(frame_, dc);
  // A zero metric would mean the font was not measured, and the height check would prove nothing.
  ASSERT_GT(tm.tmHeight, 0);

  const std::int32_t height = FN_WndCreateMicroHelp(s_, record_, &client_);
  EXPECT_EQ(height, tm.tmHeight + 5);
  EXPECT_EQ(client_.int_at(8), height * 10);  // the client's bar height in layout units
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(usr::get_class_name(bar()), u"FNHELP120");
  FN_HelpBarSize(s_, frame_);
  gdi::Rect client{}, rc{};
  usr::get_client_rect(frame_, &client);
  usr::get_window_rect(bar(), &rc);
  gdi::Point p{rc.left, rc.top};
  // The window rectangle is in screen coordinates and must be mapped before it is compared with
  // the frame's client area.
  usr::screen_to_client(frame_, &p);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, client.bottom - height);
  EXPECT_EQ(rc.right - rc.left, client.right);
  FN_HelpBarDestroy(s_, record_);
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(FN_WndSetMicroHelp(frame_, u"x"), -1);  // no bar any more
}

TEST_F(MicroHelp, TextIsCutAt128AndDefaultsToTheApplicationsOrReady) {
  ASSERT_GT(FN_WndCreateMicroHelp(s_, record_, nullptr), 0);
  // No application object is set at this point, so the last fallback shows.
  EXPECT_EQ(usr::get_window_text(bar()), u"Ready");
  const std::u16string longText(200, u'a');
  // The text is 10 + 1 + 200 = 211 characters long. The b at index 10 shows that the beginning is
  // kept, since the last 128 characters are all a.
  EXPECT_EQ(FN_WndSetMicroHelp(frame_, (longText.substr(0, 10) + u"b" + longText).c_str()), 1);
  EXPECT_EQ(usr::get_window_text(bar()), (longText.substr(0, 10) + u"b" + longText).substr(0, 128));
  fntest::Object& app = plain_object();
  // Field 7 is the one default_text asks the application for.
  app.text(7, u"Pick an order");
  state_.appObject = &app;
  state_.appActive = 1;
  FN_WndSetMicroHelp(frame_, nullptr);
  EXPECT_EQ(usr::get_window_text(bar()), u"Pick an order");
  state_.appObject = nullptr;
  state_.appActive = 0;
  // A sheet's text goes to its frame's bar.
  HWND client = make(u"KVTESTCTL", frame_, 0, 0, FN_MDI_CLIENT_ID);
  // The sheet is a grandchild of the frame, which matches the two parent steps taken to find the
  // bar's owner.
  HWND sheet = make(u"KVTESTCTL", client, 0, 0);
  attach(FN_CLASS_WINDOW, &plain_object(), sheet, client, FN_KIND_SHEET);
  FN_WndSetMicroHelp(sheet, u"From the sheet");
  EXPECT_EQ(usr::get_window_text(bar()), u"From the sheet");
  // Through the menu lists' default: an item's micro-help reaches the bar.
  EXPECT_EQ(kvvm::fn::default_menu_seams().set_micro_help, &FN_WndSetMicroHelp);
}

TEST_F(MicroHelp, AClickOnTheBarReachesTheFrameAtTheMappedPoint) {
  const std::int32_t height = FN_WndCreateMicroHelp(s_, record_, nullptr);
  FN_HelpBarSize(s_, frame_);
  gdi::Rect client{};
  usr::get_client_rect(frame_, &client);
  // The packed point is x 25, y 3 in the bar's own coordinates.
  EXPECT_EQ(usr::send_message(bar(), WM_LBUTTONDOWN, 1, (3 << 16) | 25), 7);
  ASSERT_EQ(frame_mouse().size(), 1u);
  EXPECT_EQ(frame_mouse()[0].first, WM_LBUTTONDOWN);
  EXPECT_EQ(frame_mouse()[0].second & 0xFFFF, 25);
  // Only y shifts, by the bar's top edge: with a client bottom of 200 and a height of 18, y 3
  // becomes 185.
  EXPECT_EQ((frame_mouse()[0].second >> 16) & 0xFFFF, client.bottom - height + 3);
  usr::send_message(bar(), WM_KEYDOWN, 'A', 0);  // not a mouse message: the bar's own
  EXPECT_EQ(frame_mouse().size(), 1u);
}

TEST_F(MicroHelp, AMaximisedFrameShowsNoGrip) {
  FN_WndCreateMicroHelp(s_, record_, nullptr);
  FN_HelpBarSize(s_, frame_);
  // Paints the bar into a memory bitmap and counts the pixels in shadow colour within the bottom
  // right 8 x 8 square, where the grip's ridges would be.
  auto shadow_in_corner = [&] {
    gdi::Rect rc{};
    usr::get_client_rect(bar(), &rc);
    HDC screen = gdi::get_dc(bar());
    HDC mem = gdi::create_compatible_dc(screen);
    HBITMAP bm = gdi::create_compatible_bitmap(screen, rc.right, rc.bottom);
    HGDIOBJ old = gdi::select_object(mem, bm);
    FN_HelpBarPaint(bar(), mem);
    int n = 0;
    for (int y = rc.bottom - 8; y < rc.bottom; ++y)
      for (int x = rc.right - 8; x < rc.right; ++x) n += gdi::get_pixel(mem, x, y) == gdi::get_sys_color(COLOR_BTNSHADOW);
    // The bitmap must be deselected before it can be deleted.
    gdi::select_object(mem, old);
    gdi::delete_object(bm);
    gdi::delete_dc(mem);
    gdi::release_dc(bar(), screen);
    return n;
  };
  EXPECT_GT(shadow_in_corner(), 4);
  usr::show_window(frame_, SW_SHOWMAXIMIZED);
  ASSERT_TRUE(usr::is_zoomed(frame_));
  // The client area has grown, so the bar is placed again before its corner is sampled.
  FN_HelpBarSize(s_, frame_);
  EXPECT_EQ(shadow_in_corner(), 0);
}

// Static because the recording lambdas are stored as plain function pointers and so cannot capture
// a local list.
std::vector<std::string>& registrations() {
  static std::vector<std::string> seen;
  return seen;
}

TEST(OwnClasses, RegisteredPairByPairAndUnregisteredInTheReverseOrder) {
  // The entries follow the member order of the seam list, where the unregister routines already
  // stand in reverse.
  kvvm::fn::OwnClassSeams t{
      [](HMODULE) -> std::int32_t { registrations().push_back("well"); return 1; },
      [](HMODULE) -> std::int32_t { registrations().push_back("palette"); return 1; },
      [](HMODULE) -> std::int32_t { registrations().push_back("dropdown"); return 1; },
      [](HMODULE) { registrations().push_back("-dropdown"); },
      [](HMODULE) { registrations().push_back("-palette"); },
      [](HMODULE) { registrations().push_back("-well"); },
  };
  kvvm::fn::install_own_class_seams(&t);
  EXPECT_EQ(FN_OwnClassesRegister(nullptr), 1);
  FN_OwnClassesUnregister(nullptr);
  // The table is a local, so the defaults must return before it goes out of scope.
  kvvm::fn::install_own_class_seams(nullptr);
  EXPECT_EQ(registrations(), (std::vector<std::string>{"well", "palette", "dropdown", "-dropdown", "-palette", "-well"}));
  // The library's own attach registered the real classes.
  for (const char16_t* name : {u"Well32_100", u"KVWellChild110", u"CPalette32_100", u"KVCPaletteChild110",
                               u"ButtonDD32_100", u"KVButtonDDChild110"}) {
    usr::WindowClass wc{};
    // On failure the message shows the first three characters of the class name, narrowed to plain
    // char.
    EXPECT_TRUE(usr::get_class_info(kvvm::fn::module_handle(), name, &wc)) << std::string(name, name + 3);
  }
}

}  // namespace
