/*
 * Exercises the three-dimensional look through its exported functions: the style bits implied by
 * border codes, the paired start and end of the shared drawing resources, the glyph bitmaps, and
 * real windows read back pixel by pixel. The window tests share a fixture whose parent is
 * subclassed as well, because a child's drop shadow is painted on the parent. They create
 * children, give them a border code, force the painting and compare pixels in the parent's client
 * coordinates. The chooser test needs no window: responders answer in place of a user.
 */
#include "base/controls/look3d/look3d.h"

#include <gtest/gtest.h>

#include "platform/gdi/syscolor.h"
#include "platform/print/printdlg.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"

namespace {

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

// The input style has both a caption and a thick frame, so the table shows what each code takes
// away as well as what it adds: only code 3 keeps the thick frame.
TEST(Look3D, StylesOfTheBorderCodes) {
  const std::uint32_t in = kvp::WS_CAPTION | kvp::WS_THICKFRAME | kvp::WS_VISIBLE;
  struct Case {
    std::int32_t code;
    bool border, thick, edge;
  } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, false, false}, {3, true, true, false},
               {4, false, false, false}, {5, false, false, true},  {6, false, false, true}};
  for (const Case& c : cases) {
    const std::uint32_t s = KVC_Style(in, c.code);
    EXPECT_EQ((s & kvp::WS_CAPTION) == kvp::WS_CAPTION, true) << c.code;  // the caption is kept
    EXPECT_EQ((s & kvp::WS_THICKFRAME) != 0, c.thick) << c.code;
    // This check starts from a style without a caption, because WS_CAPTION contains the WS_BORDER
    // bit and would make every code look bordered.
    EXPECT_EQ((KVC_Style(kvp::WS_VISIBLE, c.code) & kvp::WS_BORDER) != 0, c.border) << c.code;
    EXPECT_EQ((KVC_StyleEx(0, c.code) & kvp::WS_EX_CLIENTEDGE) != 0, c.edge) << c.code;
    // A client edge that is already there must also go when the code does not ask for one, so both
    // directions are tested.
    EXPECT_EQ(KVC_StyleEx(kvp::WS_EX_CLIENTEDGE, c.code) & kvp::WS_EX_CLIENTEDGE, c.edge ? kvp::WS_EX_CLIENTEDGE : 0u);
  }
  // Code 7 lies outside the range 0 to 6, and both functions then hand the style back unchanged.
  EXPECT_EQ(KVC_Style(in, 7), in);
  EXPECT_EQ(KVC_StyleEx(kvp::WS_EX_CLIENTEDGE, 7), kvp::WS_EX_CLIENTEDGE);
}

// Starts are counted. After two starts the first end must leave the brushes and pens alive, and
// only the second may free them. The last check therefore needs every earlier test to have ended
// what it started.
TEST(Look3D, StartsAndEndsPairUp) {
  KVC_Initialize(nullptr);
  KVC_Initialize(nullptr);
  KVC_Terminate();
  EXPECT_TRUE(kvshared::look3d::resources_alive());
  EXPECT_NE(KVC_Get3DPen(kvp::COLOR_BTNSHADOW), nullptr);
  KVC_Terminate();
  EXPECT_FALSE(kvshared::look3d::resources_alive());
}

// The check glyphs by kind, state and 3D flag, against their designs.
TEST(Look3D, CheckGlyphs) {
  // The marker colour of transparent pixels; a pixel that differs from it counts as drawn.
  const kvp::COLORREF t = kvp::rgb(128, 0, 0);
  const auto pixel = [](kvp::HBITMAP b, int x, int y) {
    gdi::Pixels p;
    gdi::read_bitmap_pixels(b, &p);
    // The pixel value holds red in its high byte, while a COLORREF holds it in the low one, so the
    // channels are taken apart and put together again: 0x010203 becomes rgb(1, 2, 3).
    const std::uint32_t v = p.at(x, y);
    return kvp::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  };
  // A flat check box that is off: only its frame is opaque.
  kvp::HBITMAP off = GetCheckBitmap(nullptr, 2, 0, 0, 0);
  int opaque = 0;
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 13; ++x) {
      const bool frame = x == 0 || y == 0 || x == 12 || y == 12;
      EXPECT_EQ(pixel(off, x, y) != t, frame) << x << "," << y;
      opaque += pixel(off, x, y) != t;
    }
  }
  // Four sides of 13 pixels share their four corners: 4 * 13 - 4 = 48.
  EXPECT_EQ(opaque, 48);
  gdi::delete_object(off);
  // Each row probes one pixel (x, y) that tells its design from the others. The probe at (9, 3),
  // for instance, gives three different system colours for the states 0, 1 and 2 of the sunken
  // check box.
  struct Case {
    std::int32_t kind, state, threeD, x, y;
    kvp::COLORREF want;
  } cases[] = {
      {2, 1, 1, 9, 3, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)},  // the mark of a checked 3D box
      {2, 2, 1, 9, 3, gdi::get_sys_color(kvp::COLOR_BTNSHADOW)},   // third state: a grey mark
      {2, 2, 1, 2, 2, gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT)},
      {2, 0, 1, 9, 3, gdi::get_sys_color(kvp::COLOR_WINDOW)},
      {2, 1, 0, 1, 1, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)},  // flat: R in the corner
      {4, 1, 1, 6, 4, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT)},  // radio dot
      {4, 0, 0, 0, 0, t},                                          // outside the circle
      {4, 0, 0, 5, 0, gdi::get_sys_color(kvp::COLOR_3DDKSHADOW)},
  };
  for (const Case& c : cases) {
    kvp::HBITMAP b = GetCheckBitmap(nullptr, c.kind, c.state, 0, c.threeD);
    EXPECT_EQ(pixel(b, c.x, c.y), c.want) << c.kind << " " << c.state << " " << c.threeD;
    gdi::delete_object(b);
  }
}

// Supplies a visible parent window with the look switched on. The resources are started before the
// parent is subclassed and ended only after it is destroyed with its children, so no subclassed
// window outlives them.
class Look3DWindows : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    KVC_Initialize(nullptr);
    usr::WindowClass wc{};
    wc.proc = kvp::testing::handler_proc;
    // A class background may be a system colour index plus one in place of a brush. The window
    // colour gives the black shadow strips something to stand out from.
    wc.background = reinterpret_cast<void*>(static_cast<std::uintptr_t>(kvp::COLOR_WINDOW + 1));
    wc.className = u"Look3DParent";
    // Registering a name twice fails, so a class left behind by an earlier test is removed first.
    usr::unregister_class(u"Look3DParent", nullptr);
    ASSERT_NE(usr::register_class(wc), 0);
    parent_ = usr::create_window(0, u"Look3DParent", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    KVC_SubClassMain3D(parent_);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    KVC_Terminate();
    WindowTest::TearDown();
  }
  // Reads the parent's pixel at client coordinates. The captured picture includes the frame and
  // caption, so the distance from the window's corner to the client origin is added: with that
  // origin 3 right and 22 down, client (10, 50) is read at (13, 72).
  kvp::COLORREF at(int x, int y) {
    gdi::Pixels p;
    gdi::window_pixels(parent_, &p);
    kvp::gdi::Rect wr{};
    usr::get_window_rect(parent_, &wr);
    usr::Point origin{0, 0};
    usr::client_to_screen(parent_, &origin);
    const std::uint32_t v = p.at(origin.x - wr.left + x, origin.y - wr.top + y);
    return kvp::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  }
  kvp::HWND parent_ = nullptr;
};

TEST_F(Look3DWindows, SubclassKeepsTheFirstCodeAndShadowsFollowTheControl) {
  kvp::HWND edit = usr::create_window(0, u"Edit", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_BORDER, 20, 20, 80,
                                      24, parent_, nullptr, nullptr, nullptr);
  // A window that was not subclassed reports code 0.
  EXPECT_EQ(KVC_GetBorder(edit), 0);
  KVC_SubClass3D(edit, 1, 1);
  KVC_SubClass3D(edit, 1, 5);
  EXPECT_EQ(KVC_GetBorder(edit), 1);  // the first code stays
  // The shadow belongs to the parent's picture, so the parent is the window that has to be brought
  // up to date.
  usr::update_window(parent_);
  const kvp::COLORREF black = kvp::rgb(0, 0, 0);
  // The strips: right (100..104, 24..48) and below (24..104, 44..48).
  EXPECT_EQ(at(102, 30), black);
  EXPECT_EQ(at(50, 46), black);
  EXPECT_NE(at(110, 30), black);
  // The control now covers 120..200 by 100..124. Its strips therefore lie at x 200..204 and y
  // 124..128, which is where the next two probes fall.
  usr::move_window(edit, 120, 100, 80, 24, true);
  usr::update_window(parent_);
  EXPECT_NE(at(102, 30), black);  // no shadow at the old place
  EXPECT_EQ(at(202, 110), black);
  EXPECT_EQ(at(150, 126), black);
  // Unlike a second subclassing, this call replaces the code. A plain box has no shadow, so the
  // parent must also clear the strip it painted before.
  KVC_SetBorder(edit, 2);
  EXPECT_EQ(KVC_GetBorder(edit), 2);
  usr::update_window(parent_);
  EXPECT_NE(at(202, 110), black);
}

TEST_F(Look3DWindows, RaisedGroupBoxesAndEmbossedCheckBoxes) {
  const kvp::COLORREF hi = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT), sh = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  kvp::HWND group = usr::create_window(0, u"Button", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::BS_GROUPBOX, 10, 10,
                                       120, 80, parent_, nullptr, nullptr, nullptr);
  KVC_SubClass3D(group, 1, 6);
  usr::update_window(parent_);
  // Raised: the outer line of the left side is the highlight, the inner one the shadow.
  EXPECT_EQ(at(10, 50), hi);
  EXPECT_EQ(at(11, 50), sh);
  // No text: the top line is closed where the text would go.
  gdi::TextMetric tm{};
  kvp::HDC dc = gdi::get_dc(group);
  gdi::get_text_metrics(dc, &tm);
  gdi::release_dc(group, dc);
  // The top line of a group box runs at half the text height, and x = 10 + 12 lies where a caption
  // would interrupt it.
  EXPECT_EQ(at(10 + 12, 10 + tm.tmHeight / 2), hi);

  kvp::HWND box = usr::create_window(0, u"Button", u"Disabled",
                                     kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_DISABLED | 2 /* BS_CHECKBOX */, 150,
                                     10, 120, 24, parent_, nullptr, nullptr, nullptr);
  KVC_SubClass3D(box, 1, 6);
  usr::update_window(parent_);
  // The shapes of the letters depend on the font, so the area right of the 13-pixel glyph is only
  // searched for a fair number of pixels in each colour.
  int shadowPixels = 0, highlightPixels = 0;
  for (int y = 10; y < 34; ++y) {
    for (int x = 150 + 20; x < 270; ++x) {
      shadowPixels += at(x, y) == sh;
      highlightPixels += at(x, y) == hi;
    }
  }
  EXPECT_GT(shadowPixels, 10);  // grey text
  EXPECT_GT(highlightPixels, 10);  // with its embossed copy
  // The raised glyph: the top-left corner is the highlight colour.
  EXPECT_EQ(at(150, 10 + 12 - 7), hi);
}

// Pixels of a window with its frame, window coordinates.
kvp::COLORREF window_at(kvp::HWND w, int x, int y) {
  gdi::Pixels p;
  gdi::window_pixels(w, &p);
  const std::uint32_t v = p.at(x, y);
  return kvp::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

TEST_F(Look3DWindows, ComboBorderPartsAndTheDialogFrame) {
  kvp::HWND combo = usr::create_window(0, u"ComboBox", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::CBS_DROPDOWNLIST, 10,
                                       120, 120, 100, parent_, nullptr, nullptr, nullptr);
  KVC_SubClass3D(combo, 1, 2);
  usr::update_window(parent_);
  usr::send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(u"One"));
  // An index of -1 asks for the height of the selection field instead of that of a list item.
  const auto item = static_cast<int>(usr::send_message(combo, kvp::CB_GETITEMHEIGHT, static_cast<kvp::WPARAM>(-1), 0));
  kvp::gdi::Rect wr{};
  usr::get_window_rect(combo, &wr);
  // The field is six rows higher than its item but never higher than the window: an item of 16
  // rows in a tall enough window gives 22 rows, with 21 as the last.
  const int last = std::min(item + 6, wr.bottom - wr.top) - 1;  // the field's bottom row
  // The box border: a frame line round the selection field and a ring in the list's background inside it.
  EXPECT_EQ(at(10, 123), gdi::get_sys_color(kvp::COLOR_WINDOWFRAME));
  EXPECT_EQ(at(70, 120 + last), gdi::get_sys_color(kvp::COLOR_WINDOWFRAME));
  EXPECT_EQ(at(11, 123), gdi::get_sys_color(kvp::COLOR_WINDOW));
  KVC_SetBorder(combo, 6);
  usr::send_message(combo, kvp::CB_SETCURSEL, 0, 0);
  const kvp::COLORREF corner = at(10, 120);
  // Either of the two light system colours is accepted for the outer line of a raised edge.
  EXPECT_TRUE(corner == gdi::get_sys_color(kvp::COLOR_3DLIGHT) || corner == gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(at(70, 120 + last), gdi::get_sys_color(kvp::COLOR_3DDKSHADOW));

  // A modal frame: a raised edge, then the face-coloured frame strips; other windows are left alone.
  kvp::HWND dialog = usr::create_window(kvp::WS_EX_DLGMODALFRAME, u"Look3DParent", u"D",
                                        kvp::WS_POPUP | kvp::WS_CAPTION | kvp::WS_VISIBLE, 20, 20, 160, 120, parent_,
                                        nullptr, nullptr, nullptr);
  KVC_DialogPaintBorder(dialog);
  // The dialog is 160 pixels wide, so column 0 is the outer left line and column 159 the outer
  // right one, while column 2 lies just inside the two lines of the edge.
  EXPECT_EQ(window_at(dialog, 0, 60), gdi::get_sys_color(kvp::COLOR_3DLIGHT));
  EXPECT_EQ(window_at(dialog, 159, 60), gdi::get_sys_color(kvp::COLOR_3DDKSHADOW));
  EXPECT_EQ(window_at(dialog, 2, 60), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  kvp::HWND plain = usr::create_window(0, u"Look3DParent", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 200, 20, 60, 60,
                                       parent_, nullptr, nullptr, nullptr);
  usr::update_window(plain);
  // Without WS_EX_DLGMODALFRAME the call must paint nothing, so the same pixel is compared before
  // and after it.
  const kvp::COLORREF before = window_at(plain, 0, 30);
  KVC_DialogPaintBorder(plain);
  EXPECT_EQ(window_at(plain, 0, 30), before);
}

// A responder that returns a value acts as OK, and the absence of one as Cancel. Both records must
// carry their own size and the flag that makes the initial value count.
TEST(Look3DDialogs, ColourAndFontChoosersTakeTheSystemRecords) {
  kvp::COLORREF offered = 0;
  kvp::print::ChooserResponders r;
  r.color = [&](kvp::COLORREF initial) -> std::optional<kvp::COLORREF> {
    offered = initial;
    return kvp::rgb(10, 20, 30);
  };
  r.font = [](const gdi::LogFont& initial) -> std::optional<gdi::LogFont> {
    gdi::LogFont f = initial;
    f.lfHeight = -16;
    return f;
  };
  kvp::print::set_chooser_responders(r);
  kvp::print::ChooseColorRecord cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = kvp::rgb(1, 2, 3);
  cc.Flags = kvp::print::CC_RGBINIT;
  EXPECT_EQ(KVC_ChooseColor(&cc), 1);
  EXPECT_EQ(offered, kvp::rgb(1, 2, 3));
  EXPECT_EQ(cc.rgbResult, kvp::rgb(10, 20, 30));
  cc.lStructSize = 12;  // a record of another size is refused
  EXPECT_EQ(KVC_ChooseColor(&cc), 0);
  EXPECT_EQ(kvp::print::comm_dlg_extended_error(), kvp::print::CDERR_STRUCTSIZE);

  gdi::LogFont font{};
  font.lfWeight = 700;
  kvp::print::ChooseFontRecord cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &font;
  cf.Flags = kvp::print::CF_INITTOLOGFONTSTRUCT;
  EXPECT_EQ(KVC_ChooseFont(&cf), 1);
  EXPECT_EQ(font.lfHeight, -16);
  EXPECT_EQ(font.lfWeight, 700);  // the initial font came in
  // At 96 dots per inch 16 pixels are 16 * 72 / 96 = 12 points, and the record counts in tenths of
  // a point.
  EXPECT_EQ(cf.iPointSize, 120);
  cf.lpLogFont = nullptr;
  EXPECT_EQ(KVC_ChooseFont(&cf), 0);
  // Cancel answers 0 and changes nothing.
  kvp::print::set_chooser_responders({});
  // The right size is put back so that the 0 comes from the cancelled dialog and not from the size
  // check.
  cc.lStructSize = sizeof cc;
  EXPECT_EQ(KVC_ChooseColor(&cc), 0);
  EXPECT_EQ(cc.rgbResult, kvp::rgb(10, 20, 30));
}

}  // namespace
