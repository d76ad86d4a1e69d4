// Painting and the mouse on real bar windows: separator lines (none in text
// mode, none before the first or after the last item), the two disabled
// looks (embossed, or sixteen greys with face pixels kept), the small
// arrow's glyph pixels, the look table, the stock map; pressing, moving off
// and back, releasing, split arrows, buttons that stay down, disabled
// items, and the context menu's status codes.
#include "vm/toolbars/tbpaint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/paint.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/pil.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbwnd.h"
#include "vm/window/fn_testing.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::HWND;
using kvp::COLORREF;

// Holds the wParam of the commands the frame received, in order of arrival. Items post their
// commands, so an entry appears here only after the queue has been pumped.
std::vector<kvp::WPARAM> g_commands;

// The high word of wParam separates the two uses of WM_COMMAND. A bar puts its notification code
// there, so a drag end (108) is passed over, while a click on item 10 arrives as plain 10 and is
// recorded.
kvp::LRESULT frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && (wp >> 16) == 0) g_commands.push_back(wp);
  return usr::def_window_proc(w, m, wp, lp);
}

// Columns 0 to 7 get the left colour and 8 to 15 the right one, so a probe at x 3 and one at x 12
// read the two halves well away from the edge between them.
kvp::HBITMAP two_colour_picture(COLORREF left, COLORREF right) {
  kvp::HBITMAP b = gdi::create_bitmap(16, 16, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  void* old = gdi::select_object(dc, b);
  for (int x = 0; x < 16; ++x) {
    for (int y = 0; y < 16; ++y) gdi::set_pixel(dc, x, y, x < 8 ? left : right);
  }
  // The picture has to leave the memory DC before the DC is deleted, because it lives on and a GDI
  // bitmap can be selected into one DC at a time.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return b;
}

// Each test gets a fresh popup frame and a toolbar manager on it. paint() lays the bars out and
// draws one into a memory picture, and at() reads points of that picture, so a probe is valid only
// between paint() and release().
class Painted : public fntest::TaskTest {
 public:
  COLORREF at(int x, int y) { return gdi::get_pixel(dc_, x, y); }

 protected:
  void SetUp() override {
    // The function's static keeps the class registration to one per process, although SetUp runs
    // for each test.
    static const bool registered = register_class(u"TbPaintFrame", frame_proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_commands.clear();
    // The variable selects how disabled pictures are drawn. It is cleared on both sides of a test
    // so that neither the caller's environment nor an earlier test decides the look.
    unsetenv("KVTOOLBARDISABLEMODE");
    frame_ = usr::create_window(0, u"TbPaintFrame", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
    tb_ = FN_ToolBarInit(storage_, nullptr, frame_, 0);
    ASSERT_NE(tb_, nullptr);
  }
  void TearDown() override {
    unsetenv("KVTOOLBARDISABLEMODE");
    // The manager goes before the frame, since it was set up on that window.
    FN_ToolBarUninit(tb_);
    usr::destroy_window(frame_);
    TaskTest::TearDown();
  }
  // Makes a visible toolbar docked at the given side and returns its id. With flags 1 its buttons
  // come up again after a click; with 0 they stay down.
  std::uint16_t group(std::uint16_t side, std::uint16_t flags = 0) {
    fn_toolgroupinfo info{};
    info.kind = FN_TB_FRAMEBAR;
    info.owner = frame_;
    info.visible = 1;
    info.alignment = side;
    info.flags = flags;
    return FN_ToolGroupCreate(tb_, &info);
  }
  // An id of 0xFFFF adds a separator instead of a button. The returned item stays the manager's,
  // and its x, y and size mean something only after a layout.
  fn_toolitem* add(std::uint16_t g, std::uint16_t id, kvp::HBITMAP picture = nullptr) {
    return FN_ToolItemAddBitmap(tb_, g, id, u"Item,tip", picture);
  }
  HWND bar(std::uint16_t g) { return kvvm::toolbars::tb_group(tb_, g)->window; }
  // The bar painted into a memory picture; probes read it.
  void paint(HWND b) {
    // The layout has to run before the client size is read and before the items' positions are
    // used as probe points.
    FN_ToolBarSize(tb_, 8 | 2);
    kvp::gdi::Rect c{};
    usr::get_client_rect(b, &c);
    // A second call in the same test drops the former picture first; a null dc_ means there is
    // none.
    if (dc_) release();
    kvp::HDC screen = gdi::get_dc(nullptr);
    // The bitmap is made from the screen's DC because a fresh memory DC holds a monochrome bitmap,
    // and one compatible with that would lose the colours the probes compare.
    picture_ = gdi::create_compatible_bitmap(screen, c.right, c.bottom);
    gdi::release_dc(nullptr, screen);
    dc_ = gdi::create_compatible_dc(nullptr);
    old_ = gdi::select_object(dc_, picture_);
    FN_ToolBarPaint(b, dc_, 0);
  }
  void release() {
    // A bitmap still selected into a DC cannot be deleted, so the old object goes back first, then
    // the DC goes, then the picture.
    gdi::select_object(dc_, old_);
    gdi::delete_dc(dc_);
    gdi::delete_object(picture_);
    dc_ = nullptr;
  }
  HWND frame_ = nullptr;
  fn_toolthis* tb_ = nullptr;
  kvp::HDC dc_ = nullptr;
  kvp::HBITMAP picture_ = nullptr;
  void* old_ = nullptr;
};

// The shadow-coloured columns at the middle height of a row, between xs.
std::set<int> shadow_columns(Painted* t, int from, int to, int y, COLORREF shadow) {
  std::set<int> out;
  // The range is half open: from is probed and to is not, so an item's right edge can be passed
  // straight as x + width.
  for (int x = from; x < to; ++x) {
    if (t->at(x, y) == shadow) out.insert(x);
  }
  return out;
}

// The bar holds separator, item, separator, item, separator, and just the middle one may leave a
// line. Its shadow column falls at gap->x - 1 + 3, that is gap->x + 2, and the highlight column
// sits directly to its right.
TEST_F(Painted, OnlySeparatorsBetweenPaintedItemsDrawALineAndTextModeDrawsNone) {
  const std::uint16_t g = group(FN_TB_TOP);
  add(g, 0xFFFF);
  fn_toolitem* a = add(g, 10);
  fn_toolitem* gap = add(g, 0xFFFF);
  fn_toolitem* b = add(g, 11);
  add(g, 0xFFFF);
  paint(bar(g));
  const COLORREF shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  const int y = a->y + a->height / 2;
  const int line = gap->x - 1 + 6 / 2;
  // Comparing the whole set proves that the line is there and also that it is one column wide with
  // no second one in the gap.
  EXPECT_EQ(shadow_columns(this, a->x + a->width, b->x, y, shadow), std::set<int>{line});
  EXPECT_EQ(at(line + 1, y), gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT));
  EXPECT_TRUE(shadow_columns(this, b->x + b->width, b->x + b->width + 6, y, shadow).empty()) << "trailing";
  EXPECT_TRUE(shadow_columns(this, 10, a->x, y, shadow).empty()) << "leading";
  release();
  FN_ToolBarShowText(tb_, 1);
  paint(bar(g));
  EXPECT_EQ(tb_->separatorWidth, 0);
  // With a separator width of zero the second item begins exactly where the first ends, so the
  // middle separator takes no space.
  EXPECT_EQ(b->x, a->x + a->width) << "no room for separators in text mode";
  const int ty = a->y + 3;
  EXPECT_TRUE(shadow_columns(this, a->x + 1, b->x + b->width - 1, ty, shadow).empty()) << "no line in text mode";
}

TEST_F(Painted, DisabledPicturesAreGreyedKeepingTheFaceOrEmbossedOnRequest) {
  const COLORREF face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  const std::uint16_t g = group(FN_TB_TOP);
  // The left half has the button face colour and the right half is red (COLORREF keeps red in the
  // low byte), which lets one picture test both kept and converted pixels.
  fn_toolitem* i = add(g, 10, two_colour_picture(face, 0x0000FF));
  // Bit 2 is the item's disabled state; it is set before the painting because the picture is
  // chosen from the state at that time.
  i->state = 2;
  paint(bar(g));
  const int px = i->x + tb_->pictureX, py = i->y + tb_->pictureY;
  // Red: l = 30 * 255 / 1600 = 4, grey 60 + 48.
  EXPECT_EQ(at(px + 12, py + 8), 0x6C6C6Cu);
  EXPECT_EQ(at(px + 3, py + 8), face) << "face pixels stay face-coloured";
  const std::string png = std::string(KV_TOOLBARS_OUT) + "/tb_disabled_grey.png";
  ASSERT_TRUE(gdi::snapshot_png(dc_, png));
  // The same point is read back from the saved file by a separate image reader, so the check does
  // not rest on get_pixel alone. 0x6C is 108 in each channel.
  const auto px2 = kvp::testing::pil_pixels(png, {{px + 12, py + 8}});
  ASSERT_EQ(px2.size(), 1u);
  EXPECT_EQ(px2[0], (std::array<int, 3>{108, 108, 108}));
  release();
  // The switch is made without setting the manager up again, so the next painting must already
  // follow the variable.
  setenv("KVTOOLBARDISABLEMODE", "1", 1);
  paint(bar(g));
  EXPECT_EQ(at(px + 12, py + 8), gdi::get_sys_color(kvp::COLOR_BTNSHADOW)) << "embossed";
  EXPECT_EQ(at(px + 3, py + 8), face);
}

// The arrow is probed in a box of 6 by 4 points, 24 in all. Nine must have the text colour and the
// other 15 the face colour: the 11 outline points and 4 that the arrow leaves alone.
TEST_F(Painted, ASmallDropDownArrowHasElevenOutlineAndNineGlyphPixels) {
  const std::uint16_t g = group(FN_TB_LEFT);
  fn_toolctlinfo info{};
  info.kind = 2;
  info.id = 40;
  fn_toolitem* d = FN_ToolItemAddControl(tb_, g, &info, u"Pick");
  ASSERT_NE(d, nullptr);
  paint(bar(g));
  ASSERT_EQ(d->hasArrow, 0) << "a vertical bar shows no split arrow";
  // The box starts 3 columns left of the picture area's right edge, so half of it reaches beyond
  // the picture. It starts 5 rows above the lower edge and, being 4 high, ends one row short of
  // it.
  const int bx = d->x + tb_->pictureX + tb_->pictureMaxWidth - 3, by = d->y + tb_->pictureY + tb_->pictureMaxHeight - 5;
  const COLORREF text = gdi::get_sys_color(kvp::COLOR_BTNTEXT), face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  int glyph = 0, outline = 0;
  for (int dy = 0; dy < 4; ++dy) {
    for (int dx = 0; dx < 6; ++dx) {
      const COLORREF c = at(bx + dx, by + dy);
      // Adding a comparison adds 1 when it holds, so the two sums count the points of each colour.
      glyph += c == text;
      outline += c == face;
    }
  }
  EXPECT_EQ(glyph, 9);
  EXPECT_EQ(outline, 24 - 9) << "the 11 outline points and the rest of the face";
  EXPECT_EQ(at(bx + 3, by + 3), text) << "the tip";
  EXPECT_EQ(at(bx, by + 1), face);
}

TEST_F(Painted, TheLookTableAndTheStockMap) {
  // Each row gives an item's state, the state of its current choice and the look expected from the
  // two.
  struct LookCase {
    std::uint16_t state, choice;
    std::uint16_t look;
  } looks[] = {
      {1 | 2, 0, 2},  {1, 2, 2},   {0x20 | 2, 0, 34}, {0x20, 0, 32}, {1 | 8, 0, 1},
      {0, 8, 8},      {4, 0, 4},   {0x40 | 4, 0, 4},  {0x40, 0, 64}, {0, 0, 0},
  };
  // The rows fix which bit wins. Disabled beats pressed (1|2 gives 2), a disabled choice disables
  // its item (1 with choice 2 gives 2), and 4 beats hot (0x40|4 gives 4). The bit 0x20 is kept
  // beside disabled, hence 0x22 = 34.
  for (const LookCase& c : looks) {
    fn_toolitem choice{};
    choice.state = c.choice;
    fn_toolitem i{};
    i.state = c.state;
    i.current = &choice;
    EXPECT_EQ(kvvm::toolbars::item_look(&i), c.look) << c.state << "/" << c.choice;
  }
  // Several stock ids share the picture 1450 and 800 has another, while 2018 and 9999 come back as
  // they went in.
  for (std::uint16_t id : {720, 722, 2304, 2314, 1108}) EXPECT_EQ(FN_ToolItemMap(id), 1450) << id;
  EXPECT_EQ(FN_ToolItemMap(2018), 2018);
  EXPECT_EQ(FN_ToolItemMap(9999), 9999);
  EXPECT_EQ(FN_ToolItemMap(800), 1392);
}

// Adds a virtual clock and real mouse messages to the painted bar, so hover timers and double
// click times pass when a test says so and not with the machine's speed.
class Mouse : public Painted {
 protected:
  void SetUp() override {
    Painted::SetUp();
    // An ASSERT in the base SetUp returns from that function alone, so this one has to look for
    // the failure itself before going on.
    if (HasFatalFailure()) return;
    clock_ = std::make_unique<kvp::testing::VirtualClock>();
  }
  void TearDown() override {
    // The clock is taken away before the base class destroys the windows, the reverse of the order
    // in SetUp.
    clock_.reset();
    Painted::TearDown();
  }
  // Moves the pointer to the middle of an item, shifted by dx, and pumps so that the bar has seen
  // the move before the test goes on. bar_ must have been set by ready().
  void centre(fn_toolitem* i, std::int32_t dx = 0) {
    kvp::testing::move_to(bar_, i->x + i->width / 2 + dx, i->y + i->height / 2);
    kvp::testing::pump();
  }
  // Lays out and paints the bar and empties the queue, then forgets the commands so far, so later
  // counts hold the test's own clicks alone.
  void ready(std::uint16_t g) {
    bar_ = bar(g);
    FN_ToolBarSize(tb_, 8 | 2);
    usr::update_window(bar_);
    kvp::testing::pump();
    g_commands.clear();
  }
  std::unique_ptr<kvp::testing::VirtualClock> clock_;
  HWND bar_ = nullptr;
};

TEST_F(Mouse, MovingOffBeforeTheReleaseGivesNoCommandAndBackOnShowsThePress) {
  const std::uint16_t g = group(FN_TB_TOP, 1);
  fn_toolitem* a = add(g, 10);
  fn_toolitem* b = add(g, 11);
  ready(g);
  centre(a);
  kvp::testing::press();
  kvp::testing::pump();
  EXPECT_TRUE(a->state & 1);
  // The bar has the capture, so it gets this move as well. The press still belongs to a, whose
  // down bit goes while b is under the pointer; b is never pressed.
  centre(b);
  EXPECT_FALSE(a->state & 1) << "flat again off the item";
  centre(a);
  EXPECT_TRUE(a->state & 1) << "pressed again";
  centre(b);
  // Released over b, the press of a finds another item under the pointer and is dropped without a
  // command.
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_TRUE(g_commands.empty());
  EXPECT_EQ(a->state & 1, 0);
  // Without the wait the next press on the same spot could arrive as WM_LBUTTONDBLCLK, which
  // presses no item.
  clock_->advance(usr::get_double_click_time() + 1);  // a press, not a double click
  centre(a);
  kvp::testing::press();
  kvp::testing::release();
  kvp::testing::pump();
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(g_commands[0], 10u);
  EXPECT_EQ(a->state & 1, 0) << "flag 1: the button comes up";
}

TEST_F(Mouse, WithoutFlagOneAClickedButtonStaysDownAndADisabledOneBeeps) {
  const std::uint16_t g = group(FN_TB_TOP, 0);
  fn_toolitem* a = add(g, 10);
  fn_toolitem* off = add(g, 11);
  // Bit 2 disables the item, so its press ends in the beep and is not remembered; the release then
  // finds nothing to command.
  off->state = 2;
  ready(g);
  kvp::testing::click(bar_, a->x + 5, a->y + 5);
  kvp::testing::pump();
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_TRUE(a->state & 1) << "stays down";
  // The counter runs on through the process, so the test compares with its value just before the
  // click.
  const std::uint32_t beeps = usr::beep_count();
  kvp::testing::click(bar_, off->x + 5, off->y + 5);
  kvp::testing::pump();
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(g_commands.size(), 1u) << "no command";
}

// The press remembers that it began on the arrow part. Released over the button part it matches
// neither an arrow click nor a button click, so no command is posted, although the item has a
// current choice (41) to give.
TEST_F(Mouse, ASplitItemPressedOnItsArrowAndReleasedOnItsButtonDoesNothing) {
  const std::uint16_t g = group(FN_TB_TOP, 1);
  fn_toolctlinfo info{};
  info.kind = 2;
  info.id = 40;
  info.currentId = 41;
  fn_toolitem* d = FN_ToolItemAddControl(tb_, g, &info, u"Pick");
  ready(g);
  ASSERT_EQ(d->hasArrow, 1);
  // The arrow part is measured from the item's left edge; half its width further on is its middle.
  const int arrowX = d->x + tb_->arrowX + tb_->arrowWidth / 2, y = d->y + 5;
  kvp::testing::move_to(bar_, arrowX, y);
  kvp::testing::press();
  kvp::testing::pump();
  EXPECT_TRUE(d->state & 0x10) << "the arrow part down";
  kvp::testing::move_to(bar_, d->x + 5, y);
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(Mouse, TheHotLookComesWithTheHoverAndLeavesWithThePointer) {
  const std::uint16_t g = group(FN_TB_TOP, 1);
  fn_toolitem* a = add(g, 10);
  ready(g);
  centre(a);
  EXPECT_TRUE(a->state & 0x40);
  EXPECT_EQ(kvvm::toolbars::hot_item().item, a);
  // The point lies on the frame below the bar, so the bar receives no move that would end the hot
  // look; that is left to the timer.
  kvp::testing::move_to(frame_, 200, 200);
  // The 400 ms exceed the 300 ms hover timer, which finds the pointer outside the bar's rectangle.
  kvp::testing::advance_and_pump(400);
  EXPECT_FALSE(a->state & 0x40) << "the 300 ms timer takes the hot look once the pointer left";
  EXPECT_EQ(kvvm::toolbars::hot_item().item, nullptr);
  centre(a);
  ASSERT_EQ(kvvm::toolbars::hot_item().item, a);
  // The variable starts as a, so the null checked later must have been read by the other thread.
  fn_toolitem* elsewhere = a;
  std::thread([&] { elsewhere = kvvm::toolbars::hot_item().item; }).join();
  EXPECT_EQ(elsewhere, nullptr) << "another thread has a hot item of its own";
}

TEST_F(Mouse, StatusCodesOfTheContextMenuItems) {
  struct Case {
    std::uint16_t id, code;
  } cases[] = {{0, 0}, {300, 2}, {302, 2}, {304, 2}, {305, 4}, {306, 6}, {307, 3}, {308, 5}, {500, 1}};
  // The sample takes both ends and the middle of the five side commands, each further fixed entry,
  // and 500 for an id that falls through to the default.
  for (const Case& c : cases) EXPECT_EQ(FN_ToolBarStatusCode(c.id), c.code) << c.id;
}

}  // namespace
