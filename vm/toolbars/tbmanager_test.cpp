// The toolbar manager: metrics by mode (and with a renderer), text-mode
// sizes from a pinned font, the docked layout around the client window,
// the deferred layout, floating bars placed at first, flags that cannot be
// cleared, toolbar sets of sheets, rows and shared positions of toolbars,
// exclusive items, colour letters and swatches, and ids that name nothing.
#include "vm/toolbars/tbmanager.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/contracts/frameroom.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/user/menu/menu.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/user/user.h"
#include "vm/toolbars/tb_testing.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbpaint.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnctlseams.h"

namespace {

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::HWND;

// Window procedures are plain functions with no pointer to the fixture, so what they and the
// layout seam observe is gathered in this one global. SetUp empties it, which keeps counts from
// one test out of the next.
struct Seen {
  std::vector<kvp::WPARAM> menuSelects;
  std::vector<std::uint16_t> notifications;
  int barLayouts = 0;
  fn_toolthis* tb = nullptr;
} g_seen;

// Only notification codes from 100 up are kept: the code is the high word of a WM_COMMAND wParam,
// and menu and accelerator commands carry 0 or 1 there. Each message still goes on to the default
// procedure.
kvp::LRESULT frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_MENUSELECT) g_seen.menuSelects.push_back(wp);
  if (m == kvp::WM_COMMAND && (wp >> 16) >= 100) g_seen.notifications.push_back(static_cast<std::uint16_t>(wp >> 16));
  return usr::def_window_proc(w, m, wp, lp);
}
kvp::LRESULT plain_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}


// Gives each test a frame with a client window and a fresh manager whose seams are partly
// replaced, so that layouts can be counted and item states read without painting. Tests set up
// toolbars through group() and check windows through place().
class Manager : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // A window class can be registered only once under its name in a process, so the static makes
    // the first test do it and the later ones reuse the result.
    static const bool registered = register_class(u"TbFrame", frame_proc) && register_class(u"TbPlain", plain_proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_seen = {};
    // Starts from the real seams and replaces only those below; a seam not named here keeps its
    // default behaviour.
    seams_ = kvvm::toolbars::default_toolbar_seams();
    // The real docked bars; their layouts are counted.
    seams_.bar_layout = [](fn_toolthis* tb, HWND bar) {
      ++g_seen.barLayouts;
      FN_ToolBarLayoutBar(tb, bar, 0);
    };
    // Loads nothing, so an item added without a picture stays without one until a test puts the
    // default loader back.
    seams_.item_load_stock = [](fn_toolthis*, fn_toolitem*, std::uint16_t) {};
    // Stores the state bits and does no more, so tests can compare item->state directly.
    seams_.item_apply_state = [](fn_toolthis*, fn_toolgroup*, fn_toolitem* i, std::uint16_t state) { i->state = state; };
    // The floating bar is made as a child of the frame, so its position is in the frame's client
    // coordinates and place() can be compared with floatRect directly.
    seams_.float_bar_create = [](fn_toolthis* tb, fn_toolgroup*) -> HWND {
      return usr::create_window(0, u"FNFLOATBAR120", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 10, 10,
                                tb->frameWnd, nullptr, nullptr, nullptr);
    };
    // The address of the member is installed, and tests rely on this: two of them change a seam
    // after SetUp and expect the manager to use it. It comes before FN_ToolBarInit so that the
    // manager finds the seams from its start.
    kvvm::toolbars::install_toolbar_seams(&seams_);
    tbtest::make_frame(u"TbFrame", u"TbPlain", &frame_, &client_);
    tb_ = FN_ToolBarInit(storage_, nullptr, client_, 10);
    ASSERT_NE(tb_, nullptr);
    g_seen.tb = tb_;
  }
  // The manager goes first, while its windows and seams still exist, then the frame with its
  // children. The seams pointer is cleared before the fixture, which holds the table, is gone.
  void TearDown() override {
    FN_ToolBarUninit(tb_);
    usr::destroy_window(frame_);
    kvvm::toolbars::install_toolbar_seams(nullptr);
    TaskTest::TearDown();
  }
  // Fields not set here stay zero, and a null owner stands for the frame. A row of -1 asks for a
  // new row on that side. The result is the id by which the other calls name the toolbar.
  std::uint16_t group(std::uint16_t alignment, std::int32_t row, HWND owner = nullptr, std::uint16_t kind = FN_TB_FRAMEBAR,
                      std::uint16_t index = 0, std::uint16_t flags = 0) {
    fn_toolgroupinfo info{};
    info.kind = kind;
    info.index = index;
    info.owner = owner ? owner : frame_;
    info.visible = 1;
    info.alignment = alignment;
    info.row = row;
    info.flags = flags;
    return FN_ToolGroupCreate(tb_, &info);
  }
  // The window's rectangle in client coordinates of the frame. Only the top left corner is
  // converted and the size is added back: with the client origin at (100, 200) on the screen, a
  // window at 105, 205 to 155, 255 gives 5, 5, 55, 55.
  kvp::gdi::Rect place(HWND w) {
    kvp::gdi::Rect r{};
    usr::get_window_rect(w, &r);
    kvp::usr::Point p{r.left, r.top};
    usr::screen_to_client(frame_, &p);
    return {p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
  }

  kvvm::toolbars::ToolbarSeams seams_{};
  HWND frame_ = nullptr, client_ = nullptr;
  fn_toolthis* tb_ = nullptr;
};

void expect_rect(const kvp::gdi::Rect& r, std::int32_t l, std::int32_t t, std::int32_t rr, std::int32_t b) {
  EXPECT_EQ(r.left, l);
  EXPECT_EQ(r.top, t);
  EXPECT_EQ(r.right, rr);
  EXPECT_EQ(r.bottom, b);
}

TEST_F(Manager, IconModeMetricsAndTheEvenRowsOfARenderer) {
  EXPECT_EQ(tb_->frameWnd, frame_);
  EXPECT_EQ(tb_->clientWnd, client_);
  // Extents are packed with the height in the high word and the width in the low one: 22 high and
  // 23 wide.
  EXPECT_EQ(FN_ToolItemGetExtents(tb_), (22u << 16) | 23u);
  EXPECT_EQ(tb_->barWidth, 27);
  EXPECT_EQ(tb_->barHeight, 26);
  EXPECT_EQ(tb_->arrowX, 23);
  EXPECT_EQ(tb_->arrowWidth, 12);
  fntest::Object menu;
  // The value under 42 decides whether a renderer is made: 1 gives one, and the object below that
  // lacks it counts as 0. The row width of 27 then becomes 28, while the height of 26 is even
  // already and stays.
  menu.integer(42, 1);
  FN_ToolBarCreateRenderer(s_, &menu, tb_);
  ASSERT_NE(tb_->renderer, nullptr);
  EXPECT_EQ(tb_->barWidth, 28) << "an odd row width is raised by 1";
  EXPECT_EQ(tb_->barHeight, 26);
  fntest::Object plain;
  fn_toolthis other{};
  FN_ToolBarCreateRenderer(s_, &plain, &other);
  EXPECT_EQ(other.renderer, nullptr) << "toolbarstyle 0 makes no renderer";
}

TEST_F(Manager, TextModeSizesFollowThePinnedFont) {
  kvp::HBITMAP picture = gdi::create_bitmap(16, 15, 1, 32, nullptr);
  // The sample label has the form "label,tip". Only the part before the comma is measured, without
  // its & and with a space on each side, which is why the test measures " Open " below. The
  // negative height asks for a character height of 11 rather than a cell height.
  FN_ToolBarSetFont(tb_, u"Liberation Sans", -11, picture, u"&Open,Opens a file");
  FN_ToolBarShowText(tb_, 1);
  EXPECT_TRUE(FN_ToolBarTextMode(tb_));
  // " Open " measured in the font.
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HFONT font = gdi::create_font(-11, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Liberation Sans");
  void* old = gdi::select_object(dc, font);
  kvp::gdi::Size size{};
  gdi::get_text_extent_point32(dc, u" Open ", 6, &size);
  // The old font is selected back before the delete, since GDI does not free an object that is
  // still selected into a device context.
  gdi::select_object(dc, old);
  gdi::delete_object(font);
  gdi::delete_dc(dc);
  // The expected width below is built from the text, so the label has to be wider than the 16
  // pixel picture; a font that made it narrower would void the formulas.
  ASSERT_GT(size.cx, 16);
  EXPECT_EQ(tb_->textExtent, static_cast<std::uint32_t>(size.cx) | (static_cast<std::uint32_t>(size.cy) << 16));
  EXPECT_EQ(tb_->pictureExtent, (15u << 16) | 16u);
  const std::int32_t b = tb_->borderMetric;
  EXPECT_EQ(tb_->buttonWidth, 5 * b + size.cx);
  // With a text height of 13 and a border of 1 this is 13 + 2 * 4 + 5 + 15 = 41, the division
  // rounding down, and the row is then 43 high. The 15 is the picture's height.
  EXPECT_EQ(tb_->buttonHeight, size.cy + 2 * (size.cy / 3) + 5 * b + 15);
  EXPECT_EQ(tb_->barWidth, tb_->buttonWidth + 1);
  EXPECT_EQ(tb_->barHeight, tb_->buttonHeight + 2);
  // Centres the picture over the text, 8 being half its width of 16: a text 36 wide with a border
  // of 1 puts it at 2 + 18 - 8 = 12.
  EXPECT_EQ(tb_->pictureX, 2 * b + size.cx / 2 - 8);
  EXPECT_EQ(tb_->insetX, 0);
  // Exactly one notification up to here; setting the font and switching to text do not each send
  // their own.
  EXPECT_EQ(g_seen.notifications, std::vector<std::uint16_t>{FN_TBN_TEXT});
  FN_ToolBarShowText(tb_, 0);
  EXPECT_EQ(tb_->barHeight, 26) << "back to icon mode";
}

TEST_F(Manager, DockedRowsTakeTheirRoomAndTheClientWindowTheRest) {
  group(FN_TB_TOP, 0, nullptr, FN_TB_FRAMEBAR, 0);
  group(FN_TB_TOP, 1, nullptr, FN_TB_FRAMEBAR, 1);
  group(FN_TB_BOTTOM, 0, nullptr, FN_TB_FRAMEBAR, 2);
  group(FN_TB_LEFT, 0, nullptr, FN_TB_FRAMEBAR, 3);
  FN_ToolBarSize(tb_, 2);
  kvp::gdi::Rect frameClient{};
  usr::get_client_rect(frame_, &frameClient);
  const std::int32_t w = frameClient.right, h = frameClient.bottom;
  // Two top rows of 26 make 52. In a 400 x 300 client area the bottom bar takes 262 to 290, above
  // the 10 pixels given to FN_ToolBarInit, and both bars run the full width. The left bar fits
  // between them, so the client window gets 27, 52, 400, 262.
  expect_rect(place(FN_ToolBarFindSide(tb_, FN_TB_TOP)), 0, 0, w, 52);
  expect_rect(place(FN_ToolBarFindSide(tb_, FN_TB_BOTTOM)), 0, h - 10 - 28, w, h - 10);
  expect_rect(place(FN_ToolBarFindSide(tb_, FN_TB_LEFT)), 0, 52, 27, h - 38);
  expect_rect(place(client_), 27, 52, w, h - 38);
  kvp::gdi::Rect room{};
  FN_ToolBarBorderSpace(tb_, &room);
  // These are widths taken from each side, not a rectangle, so the right is 0 where no bar is
  // docked. The bottom counts one row of 26, without the 2 further pixels of the bar window or the
  // 10 kept at the foot.
  expect_rect(room, 27, 52, 0, 26);
}

TEST_F(Manager, ALayoutWaitsForTheNextPaintOfABarAndRunsOnce) {
  group(FN_TB_TOP, 0);
  FN_ToolBarSize(tb_, 0);
  HWND bar = FN_ToolBarFindSide(tb_, FN_TB_TOP);
  // Flushes the paint left over from the first layout, so that it cannot be mistaken for the
  // deferred one. The client window is then moved out of place, which makes any later layout
  // visible in its position.
  usr::update_window(bar);
  usr::move_window(client_, 5, 5, 50, 50, false);
  const int before = g_seen.barLayouts;
  // Flag 8 runs a layout only if one has been requested, so here neither the count nor the client
  // window may change.
  FN_ToolBarSize(tb_, 8);
  EXPECT_EQ(g_seen.barLayouts, before) << "flag 8 without a pending layout does nothing";
  expect_rect(place(client_), 5, 5, 55, 55);
  FN_ToolBarRequestLayout(tb_);
  // The second request must join the first: bit 0x10 marks a layout as pending, and the next paint
  // of a bar runs it once and clears the bit.
  FN_ToolBarRequestLayout(tb_);
  EXPECT_EQ(g_seen.barLayouts, before) << "deferred";
  EXPECT_TRUE(tb_->flags & 0x10);
  usr::update_window(bar);
  EXPECT_EQ(g_seen.barLayouts, before + 1);
  EXPECT_FALSE(tb_->flags & 0x10);
  // The client window is back below the one top row, so the paint did a full layout and did not
  // merely clear the bit.
  EXPECT_EQ(place(client_).top, 26);
  usr::update_window(bar);
  EXPECT_EQ(g_seen.barLayouts, before + 1);
}

TEST_F(Manager, AFloatingToolbarAtTheOriginOpensCentredAtAThird) {
  const std::uint16_t id = group(FN_TB_TOP, 0);
  fn_toolgroup* g = kvvm::toolbars::tb_group(tb_, id);
  // floatRect holds left, top, width and height, not four edges. Left and top are still 0 here,
  // which counts as not yet placed.
  g->pos->floatRect[2] = 100;
  g->pos->floatRect[3] = 40;
  FN_ToolGroupMove(tb_, id, FN_TB_FLOAT);
  ASSERT_NE(g->window, nullptr);
  EXPECT_EQ(g->pos->alignment, FN_TB_FLOAT);
  FN_ToolBarSizeFloat(tb_, id);
  kvp::gdi::Rect frameClient{};
  usr::get_client_rect(frame_, &frameClient);
  // In a 400 x 300 client area the 100 x 40 toolbar lands at 400 / 2 - 50 = 150 and 300 / 3 - 20 =
  // 80. The position is written back to floatRect, so later calls find it placed.
  EXPECT_EQ(g->pos->floatRect[0], frameClient.right / 2 - 50);
  EXPECT_EQ(g->pos->floatRect[1], frameClient.bottom / 3 - 20);
  expect_rect(place(g->window), g->pos->floatRect[0], g->pos->floatRect[1], g->pos->floatRect[0] + 100,
              g->pos->floatRect[1] + 40);
  g->pos->floatRect[0] = 7;
  FN_ToolBarSizeFloat(tb_, id);
  EXPECT_EQ(place(g->window).left, 7) << "a placed toolbar keeps its place";
}

TEST_F(Manager, FlagsAreOnlyEverAdded) {
  FN_ToolBarSetFlags(tb_, 0x40);
  // Setting 0 leaves 0x40 in place, since new flags are combined with the old ones. A test that
  // needs a flag off has to start from a new manager.
  FN_ToolBarSetFlags(tb_, 0);
  EXPECT_EQ(tb_->flags & 0x40, 0x40);
  FN_ToolBarSetFlags(tb_, 1);
  EXPECT_EQ(tb_->flags & 0x41, 0x41);
}

TEST_F(Manager, ASheetToAnotherHidesOnlySheetBarsUnlessPositionsAreShared) {
  HWND a = make(u"TbPlain", client_, 0, 0), b = make(u"TbPlain", client_, 0, 0);
  // The order matters: 0x20 cannot be taken back once set, so the round without shared positions
  // has to come first.
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared);
    if (shared) FN_ToolBarSetFlags(tb_, 0x20);
    const std::uint16_t frameBar = group(FN_TB_TOP, 0, frame_, FN_TB_FRAMEBAR, 1);
    const std::uint16_t sheetA = group(FN_TB_TOP, 0, a, FN_TB_SHEETBAR, 0);
    const std::uint16_t sheetB = group(FN_TB_TOP, 0, b, FN_TB_SHEETBAR, 0);
    FN_ToolSetActivate(tb_, frame_, 1);
    // Activating a sheet's set also deactivates the sheet shown before it, whose toolbar loses its
    // window but stays known to the manager under its id.
    FN_ToolSetActivate(tb_, a, 0);
    EXPECT_TRUE(kvvm::toolbars::tb_group(tb_, sheetA)->active);
    FN_ToolSetActivate(tb_, b, 0);
    EXPECT_FALSE(kvvm::toolbars::tb_group(tb_, sheetA)->active);
    EXPECT_EQ(kvvm::toolbars::tb_group(tb_, sheetA)->window, nullptr);
    EXPECT_TRUE(kvvm::toolbars::tb_group(tb_, sheetB)->active);
    EXPECT_NE(kvvm::toolbars::tb_group(tb_, sheetB)->window, nullptr);
    // The frame's own toolbar outlives the change of sheet in the first round only; with shared
    // positions the sheet's toolbars take its place.
    EXPECT_EQ(kvvm::toolbars::tb_group(tb_, frameBar)->active != 0, !shared);
    // Destroying all three sets leaves the manager without toolbars, so the second round starts
    // from nothing.
    FN_ToolSetDestroy(tb_, a);
    FN_ToolSetDestroy(tb_, b);
    FN_ToolSetDestroy(tb_, frame_);
    EXPECT_EQ(FN_ToolGroupFirst(tb_), 0);
  }
}

TEST_F(Manager, ANewRowFollowsTheSidesRowsAndSheetsShareTheirPosition) {
  group(FN_TB_TOP, 0, nullptr, FN_TB_FRAMEBAR, 0);
  group(FN_TB_TOP, 1, nullptr, FN_TB_FRAMEBAR, 1);
  // Row -1 becomes the number after the last one on that side: rows 0 and 1 are taken, so this
  // toolbar gets 2.
  const std::uint16_t next = group(FN_TB_TOP, -1, nullptr, FN_TB_FRAMEBAR, 2);
  fn_toolgroupinfo info{};
  FN_ToolGroupInfo(tb_, next, &info);
  EXPECT_EQ(info.row, 2);
  EXPECT_EQ(info.alignment, FN_TB_TOP);

  HWND a = make(u"TbPlain", client_, 0, 0), b = make(u"TbPlain", client_, 0, 0);
  // Two sheet toolbars with the same index get one position object between them, compared here by
  // pointer. Moving one to row 3 at offset 40 therefore moves the other as well, with no copying.
  const std::uint16_t sa = group(FN_TB_LEFT, 0, a, FN_TB_SHEETBAR, 0);
  const std::uint16_t sb = group(FN_TB_LEFT, 0, b, FN_TB_SHEETBAR, 0);
  EXPECT_EQ(kvvm::toolbars::tb_group(tb_, sa)->pos, kvvm::toolbars::tb_group(tb_, sb)->pos);
  FN_ToolGroupSetRow(tb_, sa, 3, 40, 0);
  FN_ToolGroupInfo(tb_, sb, &info);
  EXPECT_EQ(info.row, 3) << "where one sheet's toolbar went, the other's appears";
  EXPECT_EQ(info.offset, 40);
}

TEST_F(Manager, AnExclusiveToolbarReleasesTheOtherDownItemAndClosesTheMenuLine) {
  // The last argument, flag 2, makes the toolbar exclusive: at most one of its items is down at a
  // time.
  const std::uint16_t id = group(FN_TB_TOP, 0, frame_, FN_TB_FRAMEBAR, 0, 2);
  fn_toolitem* first = FN_ToolItemAddBitmap(tb_, id, 10, u"First", nullptr);
  fn_toolitem* second = FN_ToolItemAddBitmap(tb_, id, 11, u"Second", nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(FN_ToolItemSetState(tb_, frame_, 10, 1), 0);
  EXPECT_TRUE(g_seen.menuSelects.empty());
  EXPECT_EQ(FN_ToolItemSetState(tb_, frame_, 11, 1), 0);
  EXPECT_EQ(FN_ToolItemGetState(tb_, frame_, 10), 0);
  EXPECT_EQ(FN_ToolItemGetState(tb_, frame_, 11), 1);
  // Releasing the first item sends the frame one WM_MENUSELECT with 0xFFFF in the high word, the
  // form Windows uses for a closed menu. Pressing the first item sent none, as nothing had to be
  // released.
  EXPECT_EQ(g_seen.menuSelects, std::vector<kvp::WPARAM>{0xFFFF0000u});
  // A reset releases the down item too and closes the menu line again, which makes the second
  // message.
  FN_ToolGroupReset(tb_, id);
  EXPECT_EQ(FN_ToolItemGetState(tb_, frame_, 11), 0);
  EXPECT_EQ(g_seen.menuSelects.size(), 2u);
}

TEST_F(Manager, ColourDropDownsShowASwatchAndTheLetterOfASystemColour) {
  // A value with the 0x8000000 bit names a system colour by index, and only some indexes have a
  // letter: 1 and 129 do, 5 does not. A plain colour such as 0x0000FF has none either.
  const struct {
    std::uint32_t colour;
    char16_t letter;
  } cases[] = {{0x1000000, u'C'}, {0x40000000, u'W'}, {0x2000000, u'T'}, {0x8000000 | 5, 0},
               {0x8000000 | 1, u'D'}, {0x8000000 | 129, u'L'}, {0x0000FF, 0}};
  for (const auto& c : cases) EXPECT_EQ(kvvm::toolbars::colour_letter(c.colour), c.letter) << std::hex << c.colour;

  const std::uint16_t id = group(FN_TB_TOP, 0);
  // Gives the set of colours found in an 8 x 8 block inside the swatch. One colour means a bare
  // swatch; more mean that a letter was drawn over it.
  auto swatch_colours = [&](std::uint32_t colour) {
    fn_toolitem* item = FN_ToolItemAddBitmap(tb_, id, 20, u"Colour", gdi::create_bitmap(23, 22, 1, 32, nullptr));
    FN_ToolItemSetColor(tb_, frame_, 20, colour);
    EXPECT_EQ(static_cast<std::uint32_t>(FN_ToolItemGetColor(tb_, frame_, 20)), colour);
    kvp::HDC dc = gdi::create_compatible_dc(nullptr);
    void* old = gdi::select_object(dc, item->picture);
    std::set<kvp::COLORREF> seen;
    for (int y = 6; y < 14; ++y) {
      for (int x = 7; x < 15; ++x) seen.insert(gdi::get_pixel(dc, x, y));
    }
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    // Takes the item out but leaves the toolbar, so the next call can use id 20 again in the same
    // group.
    FN_ToolGroupRemove(tb_, id);
    return seen;
  };
  EXPECT_EQ(swatch_colours(0x8000000 | 5).size(), 1u) << "index 5: the swatch only";
  EXPECT_GT(swatch_colours(0x1000000).size(), 1u) << "C is drawn on the swatch";
}

TEST_F(Manager, AnAddedPictureKeepsItsColoursWithLightGreyAsTheFace) {
  const std::uint16_t id = group(FN_TB_TOP, 0);
  kvp::HBITMAP picture = gdi::create_bitmap(4, 4, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  void* old = gdi::select_object(dc, picture);
  kvp::gdi::Rect all{0, 0, 4, 4};
  kvp::HBRUSH grey = gdi::create_solid_brush(0xC0C0C0);
  gdi::fill_rect(dc, &all, grey);
  gdi::delete_object(grey);
  // Colours are stored with red in the low byte, so this pixel is red. It checks that only the
  // light grey is replaced and other colours pass through.
  gdi::set_pixel(dc, 1, 1, 0x0000FF);
  // The picture must leave this device context before the manager gets it, as a bitmap can be
  // selected into only one at a time.
  gdi::select_object(dc, old);
  fn_toolitem* item = FN_ToolItemAddBitmap(tb_, id, 30, nullptr, picture);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->picture, nullptr);
  EXPECT_EQ(std::u16string(item->text), u"") << "no text is an empty one";
  old = gdi::select_object(dc, item->picture);
  EXPECT_EQ(gdi::get_pixel(dc, 0, 0), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  EXPECT_EQ(gdi::get_pixel(dc, 1, 1), 0x0000FFu);
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  // Id 0xFFFF makes a separator, which is an item in the list but has no picture.
  fn_toolitem* separator = FN_ToolItemAddBitmap(tb_, id, 0xFFFF, nullptr, nullptr);
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->picture, nullptr);
}

// The picture of a drop-down's down look: the given picture one pixel right
// and down on the pushed face, and the arrow part beside it.
// A 16 x 16 picture filled red.
kvp::HBITMAP red_picture() {
  // The caller owns the returned bitmap. It is no longer selected anywhere by then, so it can be
  // drawn from or deleted at once.
  kvp::HBITMAP b = gdi::create_bitmap(16, 16, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  void* old = gdi::select_object(dc, b);
  kvp::gdi::Rect all{0, 0, 16, 16};
  kvp::HBRUSH red = gdi::create_solid_brush(0x0000FF);
  gdi::fill_rect(dc, &all, red);
  gdi::delete_object(red);
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return b;
}

TEST_F(Manager, TheDownLookOfADropDownPictureCarriesItsArrow) {
  struct Probe {
    std::int32_t width, height;
    kvp::COLORREF at33, at19;
    std::set<kvp::COLORREF> arrow;
  };
  // The two sample points tell the looks apart. Raised, the 16 x 16 picture covers 3 to 18 both
  // ways, so (3, 3) is red and (19, 19) is not. Pushed, it covers 4 to 19 and the two answers
  // swap.
  auto probe = [&](std::uint16_t id) {
    kvp::HBITMAP b = FN_ToolItemGetBitmap(tb_, id, nullptr, red_picture());
    kvp::gdi::BitmapDesc info{};
    gdi::get_object(b, sizeof info, &info);
    kvp::HDC dc = gdi::create_compatible_dc(nullptr);
    void* old = gdi::select_object(dc, b);
    Probe p{info.bmWidth, info.bmHeight, gdi::get_pixel(dc, 3, 3), gdi::get_pixel(dc, 19, 19), {}};
    for (int y = 0; y < info.bmHeight; ++y) {
      // The arrow part begins at x 23, right after the button. For a picture without one the width
      // is 23, the loop does not run and the set stays empty.
      for (int x = 23; x < info.bmWidth; ++x) p.arrow.insert(gdi::get_pixel(dc, x, y));
    }
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    gdi::delete_object(b);
    return p;
  };
  // Maps each id to itself, so the ids probed here reach the picture code unchanged: 701 gives the
  // down look, 700 the raised one, and 300 lies outside the drop-down ids.
  seams_.item_map = [](fn_toolthis*, std::uint16_t id) { return id; };
  const Probe down = probe(701);
  EXPECT_EQ(down.width, 23 + 12);
  EXPECT_EQ(down.height, 22);
  EXPECT_NE(down.at33, 0x0000FFu) << "the picture starts one pixel further";
  EXPECT_EQ(down.at19, 0x0000FFu);
  EXPECT_TRUE(down.arrow.count(gdi::get_sys_color(kvp::COLOR_WINDOWTEXT))) << "the arrow glyph";
  const Probe up = probe(700);
  EXPECT_EQ(up.at33, 0x0000FFu);
  EXPECT_NE(up.at19, 0x0000FFu);
  const Probe plain = probe(300);
  EXPECT_EQ(plain.width, 23) << "no arrow part outside the drop-down ids";
}

// The window layer's drop-down grids reach these items through their
// seams' defaults.
TEST_F(Manager, TheDropDownGridsReachTheItemsThroughTheWindowLayer) {
  const kvvm::fn::CtlSeams& grid = kvvm::fn::default_ctl_seams();
  const std::uint16_t id = group(FN_TB_TOP, 0);
  FN_ToolItemAddBitmap(tb_, id, 40, u"Well", gdi::create_bitmap(23, 22, 1, 32, nullptr));
  EXPECT_EQ(grid.toolitem_extents(tb_), (22u << 16) | 23u);
  EXPECT_EQ(grid.toolbar_tips(tb_), tb_->tipWnd);
  grid.toolbar_set_dropdown(tb_, client_);
  EXPECT_EQ(tb_->dropDownWnd, client_);
  grid.toolitem_set_state(tb_, frame_, 40, 1);
  EXPECT_EQ(grid.toolitem_get_state(tb_, frame_, 40), 1u);
  // The manager itself answers -1 for an unknown item. Read as state bits that would have every
  // bit set, so the window layer's seam gives 0 instead.
  EXPECT_EQ(grid.toolitem_get_state(tb_, frame_, 41), 0u) << "no item, no state bits";
  grid.toolitem_set_color(tb_, frame_, 40, 0x1000000);
  EXPECT_EQ(grid.toolitem_get_color(tb_, frame_, 40), 0x1000000u);
  // The item takes a new command id, 41 for 40, and its text is joined from the two strings with
  // the label first, in the same "label,tip" form the manager uses elsewhere.
  grid.toolitem_set_item(tb_, frame_, 40, 41, u"Tip", u"Label");
  fn_toolitem* item = static_cast<fn_toolitem*>(shlist_get_first(kvvm::toolbars::tb_group(tb_, id)->items));
  EXPECT_EQ(item->currentId, 41);
  EXPECT_EQ(std::u16string(item->text), u"Label,Tip");
  // A grid's item is painted as the manager paints its buttons: its picture
  // on the face, greyed while its disabled bit is set.
  kvp::HBITMAP picture = red_picture();
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP canvas = gdi::create_bitmap(60, 60, 1, 32, nullptr);
  void* old = gdi::select_object(dc, canvas);
  // A point two pixels inside the picture, for a cell whose corner is at (20, 10).
  const std::int32_t x = 20 + tb_->pictureX + 2, y = 10 + tb_->pictureY + 2;
  kvp::HBRUSH white = gdi::create_solid_brush(0xFFFFFF);
  for (std::uint32_t state : {0u, 2u}) {
    const kvvm::fn::FN_TOOLITEM cell{41, {20, 10, 20 + tb_->buttonWidth, 10 + tb_->buttonHeight}, state, picture,
                                     u"Tip", u"Label"};
    const kvp::gdi::Rect whole{0, 0, 60, 60};
    // The canvas is painted white before each state, so nothing from the enabled round can be
    // taken for the disabled one.
    gdi::fill_rect(dc, &whole, white);
    grid.toolbar_paint_item(tb_, dc, &cell);
    // The comparison holds both ways: the red must be there when the state is 0 and must be gone
    // when the disabled bit, 2, is set.
    EXPECT_EQ(gdi::get_pixel(dc, x, y) == 0x0000FFu, state == 0) << state;
    EXPECT_EQ(gdi::get_pixel(dc, 21, 11), gdi::get_pixel(dc, 21 + tb_->buttonWidth - 3, 11)) << "the face";
  }
  gdi::delete_object(white);
  gdi::select_object(dc, old);
  gdi::delete_object(canvas);
  gdi::delete_object(picture);
  gdi::delete_dc(dc);
  // Its picture by command id is the manager's stock picture.
  seams_.item_load_stock = kvvm::toolbars::default_toolbar_seams().item_load_stock;
  fn_toolitem stock{};
  // Loads the picture straight through the manager as the measure for the one that comes by way of
  // the window layer. This needs the default loader put back just above, as the one from SetUp
  // leaves the picture null.
  FN_ToolItemLoadStock(tb_, &stock, 720);
  kvp::HBITMAP loaded = grid.toolitem_load(tb_, 720);
  ASSERT_EQ(loaded != nullptr, stock.picture != nullptr);
  ASSERT_NE(loaded, nullptr) << "the stock pictures are the library's";
  const auto size = [](kvp::HBITMAP b) {
    kvp::gdi::BitmapDesc info{};
    gdi::get_object(b, sizeof info, &info);
    return std::pair{info.bmWidth, info.bmHeight};
  };
  // The two are separate bitmaps, so their sizes are compared and not their handles, and each is
  // deleted on its own.
  EXPECT_EQ(size(loaded), size(stock.picture));
  gdi::delete_object(loaded);
  gdi::delete_object(stock.picture);
}

// The frame's menu state mirrored into the items: greyed → disabled,
// checked → checked, and a down item released when asked.
TEST_F(Manager, TheMenuStateOfTheFrameIsMirroredIntoTheItems) {
  kvp::HMENU bar = usr::create_menu();
  kvp::HMENU file = usr::create_popup_menu();
  usr::append_menu(file, kvp::MF_STRING | kvp::MF_GRAYED, 10, u"Open");
  usr::append_menu(file, kvp::MF_STRING | kvp::MF_CHECKED, 11, u"Wrap");
  usr::append_menu(file, kvp::MF_STRING, 12, u"Save");
  // With MF_POPUP the id argument carries the handle of the submenu, which then belongs to the
  // menu bar.
  usr::append_menu(bar, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(file), u"File");
  usr::set_menu(frame_, bar);
  const std::uint16_t id = group(FN_TB_TOP, 0);
  fn_toolitem* open = FN_ToolItemAddBitmap(tb_, id, 10, u"Open", nullptr);
  fn_toolitem* wrap = FN_ToolItemAddBitmap(tb_, id, 11, u"Wrap", nullptr);
  fn_toolitem* save = FN_ToolItemAddBitmap(tb_, id, 12, u"Save", nullptr);
  fn_toolitem* other = FN_ToolItemAddBitmap(tb_, id, 13, u"Not in the menu", nullptr);
  // Starts both down (1) and disabled (2), so one call has to clear two bits: the menu enables the
  // item, and the argument 1 of FN_ToolBarInitMenu asks for the release.
  save->state = 1 | 2;
  other->state = 4;
  FN_ToolBarInitMenu(tb_, 1);
  EXPECT_EQ(open->state, 2);
  EXPECT_EQ(wrap->state, 4);
  EXPECT_EQ(save->state, 0) << "enabled again and no longer down";
  EXPECT_EQ(other->state, 4) << "an id the menu does not know keeps its bits";
  EXPECT_NE(FN_ToolItemDisabled(tb_, frame_, 10), 0);
  EXPECT_EQ(FN_ToolItemDisabled(tb_, frame_, 12), 0);
  // A window destroys the menu attached to it, so the bar is detached before it is destroyed here;
  // otherwise the frame would do it a second time in TearDown. The popup goes with the bar.
  usr::set_menu(frame_, nullptr);
  usr::destroy_menu(bar);
}

TEST_F(Manager, IdsThatNameNothingAreAnsweredWithoutAnError) {
  const std::uint16_t id = group(FN_TB_TOP, 0);
  FN_ToolItemAddBitmap(tb_, id, 10, u"Known", nullptr);
  fn_toolgroupinfo info{};
  // A value other than zero beforehand shows that an unknown id clears the structure and does not
  // leave it untouched.
  info.row = 5;
  FN_ToolGroupInfo(tb_, 599, &info);
  EXPECT_EQ(info.row, 0) << "zeroed";
  EXPECT_EQ(FN_ToolGroupFind(tb_, 599), nullptr);
  EXPECT_EQ(FN_ToolGroupRemove(tb_, 599), 0);
  EXPECT_EQ(FN_ToolItemAddBitmap(tb_, 599, 1, u"x", nullptr), nullptr);
  EXPECT_EQ(FN_ToolItemSetState(tb_, frame_, 99, 1), -1);
  EXPECT_EQ(FN_ToolItemGetState(tb_, frame_, 99), -1);
  EXPECT_EQ(FN_ToolItemGetColor(tb_, frame_, 99), -1);
  EXPECT_EQ(FN_ToolItemDisabled(tb_, frame_, 99), 0);
  EXPECT_EQ(FN_ToolItemHwndFirst(tb_, frame_, 10), nullptr);
  EXPECT_EQ(FN_ToolItemGetState(tb_, client_, 10), -1) << "another owner's toolbars";
  // These calls have no result to check. They must simply return and leave the manager as it was,
  // which the enumeration at the end confirms.
  FN_ToolGroupMove(tb_, 599, FN_TB_LEFT);
  FN_ToolGroupSetRow(tb_, 599, 1, 0, 1);
  FN_ToolGroupShow(tb_, 599, 0, 1);
  FN_ToolGroupReset(tb_, 599);
  FN_ToolGroupSetCaption(tb_, 599, u"x");
  FN_ToolGroupDestroy(tb_, 599);
  FN_ToolItemSetColor(tb_, frame_, 99, 1);
  FN_ToolItemReplace(tb_, nullptr, 99, 98, u"x");
  FN_ToolItemSetItem(tb_, frame_, 99, 98, u"x");
  EXPECT_EQ(FN_ToolGroupFirst(tb_), id);
  // The enumeration keeps its place in the manager: FN_ToolGroupFirst starts it, FN_ToolGroupNext
  // goes on from there, and 0 ends it. One toolbar is left, the one created at the top.
  EXPECT_EQ(FN_ToolGroupNext(tb_), 0);
}

// ---------------------------------------------------------------- the frame's room for its client window

// The room interface of a frame's hosting as the test records it: each
// rectangle it is given and whether the client window was shown then;
// it keeps `narrow` pixels on every side.
struct RoomRecorder final : IFNClientRoom {
  // Offers nothing, so a frame can reach this object only through FrameInterface.
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  // The count is kept but frees nothing, since the recorder is a member of the fixture. Back at 0
  // after a layout, it shows that each reference taken was given back.
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++references); }
  std::uint32_t Release() override { return static_cast<std::uint32_t>(--references); }
  kvp::HRESULT GetWindow(HWND* out) override {
    *out = nullptr;
    return kvp::E_NOTIMPL;
  }
  // The rectangle is both input and output: it arrives as what the bars leave and goes back as
  // what the client window gets. With 10 kept on each side, 27, 26, 400, 290 becomes 37, 36, 390,
  // 280.
  kvp::HRESULT AdjustClientRect(kvp::gdi::Rect* room) override {
    given.push_back(*room);
    clientShown.push_back(usr::is_window_visible(client));
    *room = {room->left + narrow, room->top + narrow, room->right - narrow, room->bottom - narrow};
    return kvp::S_OK;
  }
  std::vector<kvp::gdi::Rect> given;
  std::vector<bool> clientShown;
  HWND client = nullptr;
  std::int32_t narrow = 10;
  int references = 0;
};

// The object of a frame's window record: it answers the room interface
// with `room` (none: it has no such interface).
struct FrameObject final : IFNFrameObject {
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT FrameInterface(kvp::REFIID iid, void** out) override {
    // Counted before the answer is decided, so a test can tell a frame that was asked and refused
    // from one that was not asked at all.
    ++asked;
    *out = nullptr;
    if (iid != IID_IFNClientRoom || !room) return kvp::E_NOINTERFACE;
    // By the COM rule the caller receives a reference of its own and has to release it.
    room->AddRef();
    *out = room;
    return kvp::S_OK;
  }
  IFNClientRoom* room = nullptr;
  int asked = 0;
};

kvp::LRESULT record_frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}

// A frame that keeps a window record, with a top bar of one row and a left
// bar, laid out with the manager flags of the case.
class FrameRoom : public Manager {
 protected:
  // Replaces the frame and manager from SetUp by ones whose frame carries a window record, then
  // lays them out once. object_.room has to be set before the call, as the layout at the end
  // already asks for it.
  void Remake(std::uint16_t managerFlags, bool withObject) {
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = record_frame_proc;
      // Reserves the slot at offset 0 in which the frame's record pointer is stored below; without
      // these extra bytes there would be nowhere to put it.
      wc.windowExtra = sizeof(void*);
      wc.className = u"TbRecordFrame";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    FN_ToolBarUninit(tb_);
    usr::destroy_window(frame_);
    tbtest::make_frame(u"TbRecordFrame", u"TbPlain", &frame_, &client_);
    record_ = FNFrameWindowRecord{nullptr, withObject ? &object_ : nullptr};
    // The pointer refers to a member of the fixture, and TearDown destroys the frame before that
    // member goes. It must be in place before the layout, which finds the object through it.
    usr::set_window_long_ptr(frame_, 0, reinterpret_cast<std::intptr_t>(&record_));
    tb_ = FN_ToolBarInit(storage_, nullptr, client_, 10);
    ASSERT_NE(tb_, nullptr);
    // Flags add up and cannot be cleared, which is why each case gets a new manager instead of
    // reusing the last one.
    FN_ToolBarSetFlags(tb_, managerFlags);
    // Drops what an earlier case recorded. object_.room stays valid, as it points to this same
    // member, but the client window is a new one and has to be set again.
    room_ = RoomRecorder{};
    room_.client = client_;
    object_.asked = 0;
    group(FN_TB_TOP, 0, nullptr, FN_TB_FRAMEBAR, 0);
    group(FN_TB_LEFT, 0, nullptr, FN_TB_FRAMEBAR, 1);
    FN_ToolBarSize(tb_, 2);
  }
  FNFrameWindowRecord record_{};
  FrameObject object_;
  RoomRecorder room_;
};

TEST_F(FrameRoom, TheHostingGetsTheRoomTheBarsLeaveAndTheClientWindowTakesWhatItKeeps) {
  object_.room = &room_;
  Remake(0, true);
  // A 400 x 300 frame keeping 10 pixels at the foot, a top bar of 26 and a
  // left bar of 27.
  ASSERT_EQ(room_.given.size(), 1u);
  expect_rect(room_.given[0], 27, 26, 400, 290);
  EXPECT_EQ(room_.clientShown, std::vector<bool>{false}) << "hidden during the call";
  EXPECT_TRUE(usr::is_window_visible(client_));
  EXPECT_EQ(room_.references, 0) << "released";
  expect_rect(place(client_), 37, 36, 390, 280);
}

TEST_F(FrameRoom, WithoutAHostingThatTakesPartTheLayoutStaysAsItWas) {
  // In the first two cases the client window is left alone, so the frame's object is not even
  // asked. In the last two the layout goes on as usual and the client window gets all the room the
  // bars leave. The flag 2 here is a manager flag, separate from the 2 that Remake passes to
  // FN_ToolBarSize.
  const struct {
    const char* name;
    std::uint16_t managerFlags;
    bool withObject, answers;
    kvp::gdi::Rect client;  // where the client window is after the layout
  } cases[] = {
      {"the client window is not moved (flag 2)", 2, true, true, {0, 0, 400, 300}},
      {"fixed-rectangle mode", 0x40, true, true, {0, 0, 400, 300}},
      {"no object in the record", 0, false, true, {27, 26, 400, 290}},
      {"an object without the interface", 0, true, false, {27, 26, 400, 290}},
  };
  for (const auto& c : cases) {
    object_.room = c.answers ? &room_ : nullptr;
    Remake(c.managerFlags, c.withObject);
    EXPECT_TRUE(room_.given.empty()) << c.name;
    // Only an object that is present while the client window is to be moved gets asked, once, and
    // its refusal is not an error.
    EXPECT_EQ(object_.asked, c.name == std::string("an object without the interface") ? 1 : 0) << c.name;
    const kvp::gdi::Rect at = place(client_);
    EXPECT_TRUE(at.left == c.client.left && at.top == c.client.top && at.right == c.client.right &&
                at.bottom == c.client.bottom)
        << c.name << ": " << at.left << "," << at.top << "," << at.right << "," << at.bottom;
    EXPECT_TRUE(usr::is_window_visible(client_)) << c.name;
  }
}

}  // namespace
