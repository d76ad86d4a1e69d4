// Painting bars and items, their pictures and the stock pictures of
// commands.
#include "vm/toolbars/tbpaint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "base/image/osimage.h"
#include "base/render/colormap.h"
#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/toolbars/tbdock.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnres.h"
#include "vm/window/fntask.h"
#include "vm/window/fninit.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::gdi::Rect;
using kvvm::toolbars::bar_groups;
using kvvm::toolbars::each_item;

namespace {

using namespace kvvm::toolbars::bits;
// Marks a colour value as a transparency key: 0x20C0C0C0 draws the picture with 0xC0C0C0 left out,
// while the same colour without the bit is copied opaquely.
constexpr std::uint32_t kTransparentBit = 0x20000000u;
constexpr std::uint32_t kRopMaskedPattern = 0xB8074A, kRopDither = 0xE20746;
// Attribute numbers of the menu item object: the names of its pressed and normal pictures, and its
// pressed state.
constexpr std::uint32_t kItemDownName = 13, kItemName = 12, kItemDown = 18;
// Edge kinds and sides of the operating-system layer's 3-D edges.
constexpr std::uint32_t kRaisedInner = 4, kEtched = 6, kAllSides = 0xF, kFilled = 0x80F;

// One hot item per thread, held as raw pointers. An item must therefore be taken out with
// FN_ToolBarClearHot before its record is freed.
thread_local kvvm::toolbars::HotItem t_hot{};

// The stock id map: old command id to stock bitmap id.
constexpr std::uint16_t kStockMap[][2] = {
    {720, 1450},  {722, 1450},  {724, 1420},  {726, 1392},  {736, 1392},  {738, 1676},  {728, 1760},  {730, 1760},
    {732, 1774},  {734, 1812},  {1066, 1684}, {1078, 1278}, {1280, 1000}, {1282, 1002}, {1284, 1004}, {1286, 1022},
    {1288, 1014}, {1310, 1018}, {1312, 1414}, {1314, 1030}, {1320, 1016}, {1424, 1006}, {1426, 1022}, {1428, 1024},
    {1430, 1034}, {1434, 1014}, {1612, 1324}, {1758, 2492}, {1794, 1064}, {1814, 1746}, {1930, 2570}, {1932, 1274},
    {2008, 1032}, {2124, 1552}, {2126, 1738}, {2138, 1006}, {2146, 1414}, {2148, 1684}, {2150, 2144}, {2154, 1680},
    {2162, 1266}, {2174, 1014}, {2176, 1064}, {2296, 1016}, {2304, 1450}, {2306, 2300}, {2308, 1452}, {2310, 1438},
    {2312, 2290}, {2314, 1450}, {2316, 2300}, {2318, 1452}, {2320, 1438}, {2322, 2290}, {2346, 1290}, {2350, 2472},
    {2010, 1746}, {2014, 1616}, {2016, 1438}, {2018, 2018}, {2020, 2290}, {2022, 2290}, {2012, 1934}, {1108, 1450},
    {1110, 2300}, {800, 1392}};

// The arrow glyph: eleven outline points and nine glyph points.
constexpr std::int8_t kOutline[11][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0},
                                         {0, 1}, {1, 2}, {2, 3}, {5, 2}, {4, 3}};
// Rows of five, three and one pixels form a triangle pointing down. No point is shared with the
// outline, so the order of drawing the two does not matter.
constexpr std::int8_t kGlyph[9][2] = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {2, 2}, {3, 2}, {4, 2}, {3, 3}};

// Items of these kinds show the picture and text of their current entry, when they have one, at
// their own place.
bool drop_down(const fn_toolitem* i) { return i->kind >= 2 && i->kind <= 4; }
// Floating bars count as horizontal.
bool vertical_side(std::uint16_t side) { return side == FN_TB_LEFT || side == FN_TB_RIGHT; }


kvp::COLORREF sys(std::int32_t index) { return gdi::get_sys_color(index); }

void line(kvp::HDC dc, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, kvp::COLORREF c) {
  kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, c);
  void* old = gdi::select_object(dc, pen);
  gdi::move_to_ex(dc, x1, y1, nullptr);
  gdi::line_to(dc, x2, y2);
  // The old pen goes back first, because a pen still selected into a device context cannot be
  // deleted.
  gdi::select_object(dc, old);
  gdi::delete_object(pen);
}

// The first colour of a chain that differs from the button face.
kvp::COLORREF chain(std::initializer_list<std::int32_t> indexes) {
  const kvp::COLORREF face = sys(kvp::COLOR_BTNFACE);
  // The order of the list is the order of preference. If the highlight equals the face in some
  // colour scheme, the inactive caption text is tried next, so the drawing stays visible against
  // the button.
  for (std::int32_t i : indexes) {
    if (sys(i) != face) return sys(i);
  }
  return sys(kvp::COLOR_BTNTEXT);
}
kvp::COLORREF light_chain() {
  return chain({kvp::COLOR_BTNHIGHLIGHT, kvp::COLOR_INACTIVECAPTIONTEXT, kvp::COLOR_INACTIVECAPTION,
                kvp::COLOR_INACTIVEBORDER, kvp::COLOR_BTNTEXT});
}
kvp::COLORREF dark_chain() {
  return chain({kvp::COLOR_BTNSHADOW, kvp::COLOR_INACTIVECAPTIONTEXT, kvp::COLOR_INACTIVECAPTION,
                kvp::COLOR_INACTIVEBORDER, kvp::COLOR_BTNTEXT});
}

// x and y are the top left corner of a box six pixels wide and four high.
void arrow(kvp::HDC dc, std::int32_t x, std::int32_t y, kvp::COLORREF outline, kvp::COLORREF glyph) {
  for (const auto& p : kOutline) gdi::set_pixel(dc, x + p[0], y + p[1], outline);
  for (const auto& p : kGlyph) gdi::set_pixel(dc, x + p[0], y + p[1], glyph);
}

// A null or unreadable bitmap counts as 0 by 0, so callers need no check of their own.
kvp::gdi::Size size_of(kvp::HBITMAP b) {
  kvp::gdi::BitmapDesc d{};
  if (!b || !gdi::get_object(b, sizeof d, &d)) return {0, 0};
  return {d.bmWidth, d.bmHeight};
}

bool ends_png(const char16_t* name) {
  if (!name) return false;
  const std::u16string_view n(name);
  // Only the part from the last dot counts: "Save.PNG" passes, "a.png.bmp" does not. has_png below
  // accepts the extension anywhere in the name.
  const std::size_t dot = n.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  std::u16string ext(n.substr(dot));
  for (char16_t& c : ext) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return ext == u".png";
}

// Builds the button-size monochrome mask of a picture: face and highlight
// pixels white, the rest black.
void build_mask(fn_toolthis* tb, kvp::HDC mask, kvp::HDC scratch, kvp::HBITMAP picture, std::int32_t x, std::int32_t y,
                std::int32_t w, std::int32_t h, std::int32_t maskWidth, std::int32_t maskHeight) {
  // Starting from white leaves the area around a picture smaller than the button white, that is,
  // treated like its background.
  gdi::pat_blt(mask, 0, 0, maskWidth, maskHeight, kvp::WHITENESS);
  void* old = gdi::select_object(scratch, picture);
  // When a colour bitmap is copied to a monochrome one, pixels equal to the source's background
  // colour become white and the rest black. The first copy whitens the face pixels, and the
  // second, combined by OR, adds the highlight pixels.
  gdi::set_bk_color(scratch, sys(kvp::COLOR_BTNFACE));
  gdi::bit_blt(mask, x, y, w, h, scratch, 0, 0, kvp::SRCCOPY);
  gdi::set_bk_color(scratch, sys(kvp::COLOR_BTNHIGHLIGHT));
  gdi::bit_blt(mask, x, y, w, h, scratch, 0, 0, kvp::SRCPAINT);
  gdi::select_object(scratch, old);
  (void)tb;
}

// The picture in sixteen greys, face pixels kept.
void draw_greyed(fn_toolthis* tb, const fn_toolitem* e, kvp::HBITMAP picture, kvp::HDC dc, std::int32_t x,
                 std::int32_t y, std::int32_t w, std::int32_t h) {
  const kvp::COLORREF face = sys(kvp::COLOR_BTNFACE);
  // The face colour as it came out in the last stock bitmap loaded; 0 means that none is known,
  // and it is then worked out from this picture.
  kvp::COLORREF key = tb->mappedFace;
  if (!key) {
    key = shGetMappedColor256(static_cast<kvstg_context*>(tb->stg), static_cast<kvstg_pool*>(tb->pool), picture, face);
  }
  const kvp::gdi::Size sz = size_of(picture);
  if (sz.cx <= 0 || sz.cy <= 0) return;
  // An 8-bit bitmap header must be followed directly by its 256 colours, which get_dib_bits fills
  // in.
  struct {
    kvp::gdi::BitmapInfoHeader h;
    kvp::gdi::RgbQuad colours[256];
  } info{};
  info.h.biSize = sizeof info.h;
  info.h.biWidth = sz.cx;
  info.h.biHeight = sz.cy;
  info.h.biPlanes = 1;
  info.h.biBitCount = 8;
  // Rows of a device-independent bitmap are padded to four bytes: a width of 17 takes 20.
  const std::size_t stride = (static_cast<std::size_t>(sz.cx) + 3) & ~std::size_t{3};
  std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(sz.cy));
  kvp::HDC screen = gdi::get_dc(nullptr);
  // The picture must not be selected into a device context during this call. FN_ToolBarPaintItem
  // comes here only for disabled looks, where scratch holds the button face instead.
  const int read = gdi::get_dib_bits(screen, picture, 0, static_cast<std::uint32_t>(sz.cy), bits.data(),
                                     reinterpret_cast<kvp::gdi::BitmapInfo*>(&info), kvp::DIB_RGB_COLORS);
  if (read > 0) {
    auto rgb = [](const kvp::gdi::RgbQuad& q) {
      return static_cast<kvp::COLORREF>(q.rgbRed | (q.rgbGreen << 8) | (q.rgbBlue << 16));
    };
    const kvp::COLORREF trans = e->transparent & 0xFFFFFF;
    // The pixels are indexes into this table, so changing the colours recolours the whole picture
    // without touching the pixel data.
    for (auto& q : info.colours) {
      const kvp::COLORREF c = rgb(q);
      if (c == key || (e->isGif && c == trans)) {
        q.rgbRed = static_cast<std::uint8_t>(face & 0xFF);
        q.rgbGreen = static_cast<std::uint8_t>((face >> 8) & 0xFF);
        q.rgbBlue = static_cast<std::uint8_t>((face >> 16) & 0xFF);
        continue;
      }
      // The weights add up to 100, so dividing by 1600 turns brightness 0 to 255 into steps 0 to
      // 15. Black becomes grey 60, pure red (7650 / 1600 = 4) becomes 108 and white 240, which
      // keeps the result off both extremes.
      const std::int32_t l = std::min((30 * q.rgbRed + 59 * q.rgbGreen + 11 * q.rgbBlue) / 1600, 15);
      const auto grey = static_cast<std::uint8_t>(60 + 12 * l);
      q.rgbRed = q.rgbGreen = q.rgbBlue = grey;
    }
    kvp::HBITMAP greyed = gdi::create_di_bitmap(screen, &info.h, kvp::CBM_INIT, bits.data(),
                                                reinterpret_cast<kvp::gdi::BitmapInfo*>(&info), kvp::DIB_RGB_COLORS);
    if (greyed) {
      kvp::HDC src = gdi::create_compatible_dc(dc);
      void* old = gdi::select_object(src, greyed);
      gdi::bit_blt(dc, x, y, w, h, src, 0, 0, kvp::SRCCOPY);
      gdi::select_object(src, old);
      gdi::delete_dc(src);
      gdi::delete_object(greyed);
    }
  }
  gdi::release_dc(nullptr, screen);
}

// Paints a brush where the mask (selected in mask) is black (0xB8074A) or
// white (0xE20746), inside the rectangle.
void through_mask(kvp::HDC dc, kvp::HDC mask, kvp::HBRUSH brush, const Rect& r, std::int32_t mx, std::int32_t my,
                  std::uint32_t rop) {
  void* old = gdi::select_object(dc, brush);
  // A monochrome source takes the destination's text colour for its black pixels and the
  // background colour for its white ones. The raster operations need these as pure 0 and pure
  // white to choose cleanly between brush and destination. Both colours are put back afterwards.
  const kvp::COLORREF text = gdi::set_text_color(dc, 0);
  const kvp::COLORREF back = gdi::set_bk_color(dc, 0xFFFFFF);
  gdi::bit_blt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mask, mx, my, rop);
  gdi::set_text_color(dc, text);
  gdi::set_bk_color(dc, back);
  gdi::select_object(dc, old);
}

void release_bitmap(ob_this* s, kvp::HBITMAP* b) {
  if (!*b) return;
  // The resource code gets the first chance to take the bitmap back; one it does not take, or any
  // bitmap without a session, is deleted directly.
  if (!s || !FN_ResRelease(s, *b)) gdi::delete_object(*b);
  *b = nullptr;
}

// A picture file through the image loader (the application's libraries
// searched too): its bitmap, taken out of the image record; null when none.
kvp::HBITMAP load_image_file(kvstg_context* storage, ob_this* s, const char16_t* name) {
  if (!storage || !name || !*name) return nullptr;
  std::int32_t count = 0;
  const auto& ctl = kvvm::fn::ctl_seams();
  const char16_t** libraries = s ? ctl.library_list(s, &count) : nullptr;
  OS_IMAGE_PARMS parms{};
  parms.context = storage;
  parms.hdc = gdi::get_dc(nullptr);
  parms.name = name;
  parms.libraries = libraries;
  parms.flags = OSIMG_NATURAL_SIZE;
  parms.session = s;
  OS_IMAGE* image = osImageCreate(&parms);
  gdi::release_dc(nullptr, parms.hdc);
  // Freed before the result is checked, so a failed load does not leak the list.
  if (libraries) ctl.free_library_list(s, libraries);
  if (!image) return nullptr;
  kvp::HBITMAP b = image->bitmap;
  // The record gives up the bitmap here; otherwise osImageDestroy would take it along and the
  // caller would get a dead handle.
  image->bitmap = nullptr;
  osImageDestroy(image);
  return b;
}

bool has_png(const std::u16string& n) {
  std::u16string lower = n;
  for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  return lower.find(u".png") != std::u16string::npos;
}

// Resolves one picture name into a bitmap (null when none); icon fallback
// for the normal picture only.
kvp::HBITMAP load_picture(ob_this* s, fn_toolitem* i, fn_toolpicture* p, const char16_t* name, kvp::HWND bar,
                          bool normal) {
  const std::u16string n = name ? name : u"";
  std::memset(p->name, 0, sizeof p->name);
  // The record keeps at most 259 characters, ended by the zeros just written. n stays whole, so
  // the resource lookups below see the full name while the image loader, which reads the record,
  // sees the cut one.
  const std::size_t count = std::min<std::size_t>(n.size(), 259);
  std::memcpy(p->name, n.data(), count * sizeof(char16_t));
  p->nameGiven = n.empty() ? 0 : 1;
  if (n.empty()) return nullptr;
  kvp::HBITMAP out = nullptr;
  // An exclamation mark denotes a stock name. A stock bitmap is loaded at once; for a stock icon
  // only the id is noted here, and the picture comes from the icon fallback further down.
  if (n.find(u'!') != std::u16string::npos) {
    std::uint16_t id = FN_ResGetBitmapID(n.c_str());
    if (!id) {
      const std::uint16_t icon = FN_ResGetIconID(n.c_str());
      // 32512 to 32517 are the system's predefined icons, such as the application and question
      // icons.
      p->stockIcon = icon >= 32512 && icon <= 32517 ? 1 : 0;
      p->iconGiven = icon ? 1 : 0;
      p->stockIconId = icon;
    }
    if (id) {
      out = gdi::load_bitmap(kvvm::fn::module_handle(), gdi::make_int_resource(id));
      if (out) shBitmapColorMap3D(s ? s->storage : nullptr, nullptr, out);
    }
  }
  if (!out && n[0] != u' ' && has_png(n)) {
    // Changed in the record itself, because FN_ToolItemLoadImage reads the name from there and not
    // from n.
    for (char16_t* c = p->name; *c; ++c) *c = (*c >= u'A' && *c <= u'Z') ? static_cast<char16_t>(*c + 32) : *c;
    out = FN_ToolItemLoadImage(s, i, p == &i->normalPicture);
    // This way out skips the transparency lookup, so i->transparent keeps its earlier value.
    if (out) return out;
  }
  // The sources are tried from specific to general, and each needs a session. The icon conversion
  // comes last and is not used for a pressed picture.
  if (!out && s) out = FN_ResCreateStockBitmap3D(s, bar, n.c_str());
  if (!out && s) out = FN_ResCreateBitmap3D(s, bar, n.c_str(), 0);
  if (!out && s && normal) out = FN_ResCreateBitmapFromIcon(s, bar, n.c_str(), 0, 0);
  if (out && s) {
    const std::uint32_t trans = FN_ResGetTransColor(s, bar, n.c_str(), 0);
    // The key belongs to the normal picture; painting takes the pressed picture's key from its own
    // record.
    if (normal) i->transparent = trans;
  }
  return out;
}

}  // namespace

namespace kvvm::toolbars {

HotItem& hot_item() { return t_hot; }

// Reduces the state bits to one look, the first match winning: disabled, down, marked, checked,
// hot. An item both down and checked gives 1, not 4. Disabled, marked and checked are also taken
// from the current entry; down and hot are read from the item alone.
std::uint16_t item_look(const fn_toolitem* i) {
  const std::uint16_t s = i->state;
  const std::uint16_t c = i->current ? i->current->state : 0;
  if (((s & kDisabled) && !(s & kChoiceDisabled)) || (c & kDisabled)) return 2;
  // Reached with both bits set only when the current entry is not itself disabled, since that case
  // has already answered 2.
  if ((s & kChoiceDisabled) && (s & kDisabled)) return 34;
  if (s & kChoiceDisabled) return 32;
  if (s & kDown) return 1;
  if ((s & kMarked) || (c & kMarked)) return 8;
  if ((s & kChecked) || (c & kChecked)) return 4;
  if (s & kHot) return 64;
  return 0;
}

void free_item_record(fn_toolthis* tb, fn_toolitem* i) {
  if (!tb || !i) return;
  // Has to come first: the hot item is a raw pointer and would otherwise point to freed memory at
  // the next paint.
  FN_ToolBarClearHot(i);
  auto* s = static_cast<ob_this*>(tb->task);
  // Gives back the reference to the menu item object, which needs the session. Without a task the
  // pointer is merely cleared.
  if (s && i->menuItem) ob_clear_instance_ref(s, reinterpret_cast<void**>(&i->menuItem));
  i->menuItem = nullptr;
  release_bitmap(s, &i->picture);
  release_bitmap(s, &i->pictureDown);
  tb_free(tb, i->text);
  if (i->control) usr::destroy_window(i->control);
  tb_free(tb, i);
}

}  // namespace kvvm::toolbars

using kvvm::toolbars::item_look;

extern "C" {

// The first match wins and an id without an entry stands for itself: 720 gives 1450, 721 gives
// 721.
std::uint16_t FN_ToolItemMap(std::uint16_t id) {
  for (const auto& p : kStockMap) {
    if (p[0] == id) return p[1];
  }
  return id;
}

void FN_ToolBarClearHot(fn_toolitem* item) {
  if (item && t_hot.item == item) t_hot = {};
}

// "Save,Saves" gives "Save" as label and "Saves" otherwise; only the first comma splits. Without a
// comma the input pointer itself comes back, so a caller may free the result only when it differs
// from the text passed in.
char16_t* FN_ToolItemTextPart(fn_toolthis* tb, const char16_t* text, std::int32_t label) {
  if (!text) return nullptr;
  const std::u16string_view t(text);
  const std::size_t comma = t.find(u',');
  if (comma == std::u16string_view::npos) return const_cast<char16_t*>(text);
  const std::u16string part(label ? t.substr(0, comma) : t.substr(comma + 1));
  return kvvm::toolbars::tb_copy(tb, part.c_str());
}

void FN_ToolItemApplyState(fn_toolthis* tb, fn_toolitem* i, std::uint16_t state, kvp::HWND bar) {
  if (!tb || !i) return;
  // Stored before the checks on the bar, so an item without a live window still keeps its state
  // for the next paint.
  i->state = state;
  auto* s = static_cast<ob_this*>(tb->task);
  // The menu item object mirrors the pressed state, so a script that reads it sees what the button
  // shows.
  if (s && i->menuItem) ob_set_int_field(s, i->menuItem, kItemDown, (state & kDown) ? 1 : 0);
  if (i->kind == 1 && i->control && i->hasArrow) {
    const bool enable = !(state & kDisabled);
    // The comparison avoids an enable call, and the messages that come with it, when nothing
    // changes.
    if (usr::is_window_enabled(i->control) != enable) usr::enable_window(i->control, enable);
  }
  if (!bar || !usr::is_window(bar)) return;
  // Paints straight to the window instead of invalidating it, so the new look is there when the
  // call returns.
  kvp::HDC dc = gdi::get_dc(bar);
  kvp::HDC scratch = gdi::create_compatible_dc(dc), mask = gdi::create_compatible_dc(dc);
  FN_ToolBarPaintItem(tb, i, dc, scratch, mask);
  gdi::delete_dc(mask);
  gdi::delete_dc(scratch);
  gdi::release_dc(bar, dc);
}

void FN_ToolBarPaintItem(fn_toolthis* tb, fn_toolitem* i, kvp::HDC dc, kvp::HDC scratch, kvp::HDC maskDc) {
  if (!tb || !i || !dc) return;
  // From here on i supplies place and state, and e the picture and text. They differ only for a
  // drop-down with a current entry.
  fn_toolitem* e = drop_down(i) && i->current ? i->current : i;
  // Control items with hasArrow set are skipped along with hidden items and separators;
  // FN_ToolBarPaint draws the separators itself.
  if (!i->visible || (i->kind == 1 && i->hasArrow) || e->id == kSeparator) return;
  const std::uint16_t look = item_look(i);
  // Down and checked buttons shift their contents by one pixel to the right and down.
  const bool pushed = look == 1 || look == 4;
  const std::int32_t off = pushed ? 1 : 0;
  const bool text = (tb->flags & kFlagText) != 0;
  // A ".png" picture not loaded yet is loaded now.
  if (tb->task) FN_ToolItemEnsureImage(static_cast<ob_this*>(tb->task), e, 1);
  kvp::HBITMAP picture = e->picture;
  // The pressed picture replaces the normal one only while labels are off.
  if (pushed && !text && e->pictureDown) picture = e->pictureDown;
  const kvp::gdi::Size sz = size_of(picture);
  // The limits cap the size: with a maximum of 16, a 32-pixel picture is drawn 16 wide and a
  // 12-pixel one stays 12. Without a picture the full area is assumed.
  const std::int32_t pw = picture ? std::min(sz.cx, tb->pictureMaxWidth) : tb->pictureMaxWidth;
  const std::int32_t ph = picture ? std::min(sz.cy, tb->pictureMaxHeight) : tb->pictureMaxHeight;
  const std::int32_t bw = tb->buttonWidth, bh = tb->buttonHeight;
  if (tb->renderer) {
    Rect r{i->x, i->y, i->x + bw, i->y + bh};
    const bool horizontal = !vertical_side(i->alignment);
    if (drop_down(i) && horizontal) r.right += tb->arrowWidth;
    // The renderer takes its bitmap from the item it is handed, so a drop-down borrows the chosen
    // entry's picture for the call. The item's own handles must be put back before returning, or
    // both records would later release the same bitmap.
    kvp::HBITMAP savedNormal = i->picture, savedDown = i->pictureDown;
    if (drop_down(i)) {
      kvp::HBITMAP chosen = picture ? picture : (look == 4 ? e->picture : nullptr);
      i->picture = i->pictureDown = chosen;
    }
    tb->renderer->DrawItemBackground(dc, &r, horizontal ? 1 : 0, 0);
    tb->renderer->SetShowTextLabels(text ? 1 : 0);
    tb->renderer->DrawToolBarItem(dc, &r, i, look, drop_down(i) && horizontal ? tb->arrowWidth : 0, i->animation, ph);
    i->picture = savedNormal;
    i->pictureDown = savedDown;
    return;
  }
  // The face.
  void* oldScratch = gdi::select_object(scratch, pushed ? tb->buttonFacePushed : tb->buttonFace);
  gdi::bit_blt(dc, i->x, i->y, bw, bh, scratch, 0, 0, kvp::SRCCOPY);
  // Setting this variable to "1" switches disabled pictures from greyed to embossed drawing. It is
  // read on each paint, so a change takes effect at once.
  const char* env = std::getenv("KVTOOLBARDISABLEMODE");
  const bool emboss = env && std::strcmp(env, "1") == 0;
  const bool disabled = look == 2 || look == 32 || look == 34;
  kvp::HBITMAP maskBitmap = nullptr;
  void* oldMask = nullptr;
  const std::int32_t px = tb->pictureX, py = tb->pictureY;
  // The mask is made only for the looks that paint through it below: embossed disabled, marked and
  // checked.
  if (picture && ((disabled && emboss) || look == 8 || look == 4)) {
    maskBitmap = gdi::create_bitmap(bw, bh, 1, 1, nullptr);
    oldMask = gdi::select_object(maskDc, maskBitmap);
    // The mask has the size of the whole button, with the picture at its place inside. An area
    // inset by 2 on the button therefore starts at 2, 2 in the mask.
    build_mask(tb, maskDc, scratch, picture, px, py, pw, ph, bw, bh);
  }
  if (!disabled && picture) {
    const std::int32_t x = i->x + px + off, y = i->y + py + off;
    const std::uint32_t trans = picture == e->pictureDown ? e->pressedPicture.foundKey : e->transparent;
    if (trans & kTransparentBit) {
      // The picture is put together off screen over the face colour and then copied in one step,
      // so its transparent pixels show the face.
      kvp::HBITMAP onFace = gdi::create_compatible_bitmap(dc, pw, ph);
      void* was = gdi::select_object(scratch, onFace);
      Rect all{0, 0, pw, ph};
      gdi::fill_rect(scratch, &all, tb->faceBrush);
      osDrawTransparentBitmap(scratch, picture, 0, 0, trans & 0xFFFFFF);
      gdi::bit_blt(dc, x, y, pw, ph, scratch, 0, 0, kvp::SRCCOPY);
      gdi::select_object(scratch, was);
      gdi::delete_object(onFace);
    } else {
      // The picture stays selected in scratch from here until another bitmap replaces it or the
      // end of the function restores the original one.
      gdi::select_object(scratch, picture);
      if (sz.cx > pw || sz.cy > ph) {
        gdi::stretch_blt(dc, x, y, pw, ph, scratch, 0, 0, sz.cx, sz.cy, kvp::SRCCOPY);
      } else {
        gdi::bit_blt(dc, x, y, pw, ph, scratch, 0, 0, kvp::SRCCOPY);
      }
    }
    if (look == 64) {
      Rect r{i->x, i->y, i->x + bw, i->y + bh};
      osDrawEdge3D(dc, &r, kRaisedInner, kAllSides);
    }
  }
  if (disabled && picture) {
    if (emboss) {
      const Rect inner{i->x + 2, i->y + 2, i->x + bw - 2, i->y + bh - 2};
      const Rect shifted{inner.left + 1, inner.top + 1, inner.right + 1, inner.bottom + 1};
      // The highlight goes first, one pixel to the right and down, and the shadow over it. What
      // remains of the highlight at the edges gives the embossed look.
      through_mask(dc, maskDc, tb->highlightBrush, shifted, 2, 2, kRopMaskedPattern);
      through_mask(dc, maskDc, tb->shadowBrush, inner, 2, 2, kRopMaskedPattern);
    } else {
      draw_greyed(tb, e, picture, dc, i->x + px + off, i->y + py + off, pw, ph);
    }
  }
  if ((look == 4 || look == 8) && maskBitmap) {
    const Rect inner{i->x + 2, i->y + 2, i->x + bw - 2, i->y + bh - 2};
    // Fills only where the mask is white, that is, around the picture and in its face and
    // highlight pixels; the frame of two pixels is left out.
    through_mask(dc, maskDc, tb->ditherBrush, inner, 2, 2, kRopDither);
  }
  if (maskBitmap) {
    // The mask bitmap has to leave the device context before it can be deleted.
    gdi::select_object(maskDc, oldMask);
    gdi::delete_object(maskBitmap);
  }
  if (text && e->text && *e->text) {
    char16_t* label = FN_ToolItemTextPart(tb, e->text, 1);
    void* oldFont = gdi::select_object(dc, tb->textFont);
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    Rect r{i->x + 1 + off, i->y + off, i->x + bw - 2 + off, i->y + bh - 4 + off};
    const std::uint32_t format = kvp::DT_CENTER | kvp::DT_SINGLELINE | kvp::DT_BOTTOM | kvp::DT_END_ELLIPSIS;
    if (disabled) {
      // A disabled label is drawn twice, light and shifted by one pixel, then dark on top. Both
      // colours come from chains that avoid the button face.
      Rect lit{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
      gdi::set_text_color(dc, light_chain());
      gdi::draw_text(dc, label, -1, &lit, format);
      gdi::set_text_color(dc, dark_chain());
    } else {
      gdi::set_text_color(dc, sys(kvp::COLOR_BTNTEXT));
    }
    gdi::draw_text(dc, label, -1, &r, format);
    gdi::select_object(dc, oldFont);
    // FN_ToolItemTextPart returns the item's own text when it has no comma, and freeing that would
    // destroy the label.
    if (label != e->text) kvvm::toolbars::tb_free(tb, label);
  }
  if (drop_down(i)) {
    // Without an arrow part of its own, the drop-down shows a small arrow at the lower right of
    // the picture area: with a maximum width of 16 it starts 13 pixels in.
    if (!i->hasArrow) {
      arrow(dc, i->x + px + tb->pictureMaxWidth - 3 + off, i->y + py + tb->pictureMaxHeight - 5 + off,
            sys(kvp::COLOR_BTNFACE), sys(kvp::COLOR_BTNTEXT));
    } else {
      const std::uint16_t s = i->state;
      // The arrow part has a look separate from the button's, taken only from the item's own bits.
      // The first match wins, so a disabled arrow never appears pressed.
      const std::uint16_t part = (s & kDisabled) ? 2 : (s & kArrowDown) ? 16 : (s & kMarked) ? 8 : (s & kHot) ? 64 : 0;
      const std::int32_t aoff = part == 16 ? 1 : 0;
      gdi::select_object(scratch, part == 16 ? tb->arrowFacePushed : tb->arrowFace);
      gdi::bit_blt(dc, i->x + tb->arrowX, i->y, tb->arrowWidth, tb->arrowHeight, scratch, 0, 0, kvp::SRCCOPY);
      const bool off2 = part == 2;
      arrow(dc, i->x + tb->arrowX + tb->arrowGlyphX + aoff, i->y + tb->arrowGlyphY + aoff,
            off2 ? light_chain() : sys(kvp::COLOR_BTNFACE), off2 ? dark_chain() : sys(kvp::COLOR_BTNTEXT));
      Rect a{i->x + tb->arrowX, i->y, i->x + tb->arrowX + tb->arrowWidth, i->y + tb->arrowHeight};
      if (part == 64) osDrawEdge3D(dc, &a, kRaisedInner, kAllSides);
      if (part == 8 && tb->arrowGlyph) {
        kvp::HBITMAP m = gdi::create_bitmap(tb->arrowWidth, tb->arrowHeight, 1, 1, nullptr);
        void* was = gdi::select_object(maskDc, m);
        build_mask(tb, maskDc, scratch, tb->arrowGlyph, tb->arrowGlyphX, tb->arrowGlyphY, tb->arrowGlyphWidth,
                   tb->arrowGlyphHeight, tb->arrowWidth, tb->arrowHeight);
        const Rect inner{a.left + 2, a.top + 2, a.right - 2, a.bottom - 2};
        through_mask(dc, maskDc, tb->ditherBrush, inner, 2, 2, kRopDither);
        gdi::select_object(maskDc, was);
        gdi::delete_object(m);
      }
    }
  }
  // Puts back the bitmap scratch had on entry, whichever one the steps above left selected, so the
  // caller can delete its device context.
  gdi::select_object(scratch, oldScratch);
}

void FN_ToolBarPaint(kvp::HWND bar, kvp::HDC dc, std::int32_t top) {
  auto* tb = bar ? reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(bar, kvp::GWL_USERDATA)) : nullptr;
  if (!tb || !dc) return;
  std::vector<fn_toolgroup*> groups = kvvm::toolbars::groups_on(bar);
  Rect client{};
  usr::get_client_rect(bar, &client);
  const std::int32_t m = tb->edge;
  const bool rtl = tb->frameWnd && (usr::get_window_long(tb->frameWnd, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT);
  KVContempToolBar* r = tb->renderer;
  if (!r) {
    if (!top) {
      gdi::fill_rect(dc, &client, tb->faceBrush);
    } else {
      client.top += top;
    }
  } else {
    if (top) client.top += top;
    Rect back = client;
    if (r->IsRunInPainter() && !r->IsIDEToolBar()) {
      // Such a renderer covers one bar height for every group of the toolbar, not just those on
      // this window: three groups at a height of 28 give 84.
      back.bottom = back.top + (tb->groups ? shlist_get_count(tb->groups) : 0) * tb->barHeight;
    }
    r->DrawBackground(dc, &back, 1);
  }
  bool hotHere = false;
  // Frames are drawn in reverse order and before any item, so where frames overlap the earlier
  // group ends on top and no frame covers a button.
  for (auto it = groups.rbegin(); it != groups.rend(); ++it) {
    fn_toolgroup* g = *it;
    Rect gr = g->pos->rect;
    if (!r) {
      osDrawEdge3D(dc, &gr, kRaisedInner, kFilled);
    } else {
      r->DrawBackground(dc, &gr, g->pos->alignment == FN_TB_FLOAT ? 1 : 0);
      if (g->pos->alignment != FN_TB_FLOAT) r->DrawEdges(dc, &gr, vertical_side(g->pos->alignment) ? 1 : 0);
    }
    if (t_hot.group == g) hotHere = true;
  }
  // A hot item whose group is not on this bar is forgotten here without a repaint.
  if (!hotHere && t_hot.item) t_hot = {};
  kvp::HDC scratch = gdi::create_compatible_dc(dc), mask = gdi::create_compatible_dc(dc);
  std::uint32_t outer = 0;
  bool first = true;
  for (fn_toolgroup* g : groups) {
    const std::uint16_t side = g->pos->alignment;
    // A docked group with a pending layout is placed before its items are drawn, since they are
    // painted at their stored positions.
    if ((g->flags & kNeedsLayout) && side < FN_TB_FLOAT) FN_ToolBarLayoutBar(tb, bar, top);
    if (first) {
      static constexpr std::uint32_t kOuter[5] = {10, 2, 10, 8, 0};
      // Only the first group decides the outer edge of the whole bar, and sides beyond the table's
      // end use its last entry, 0, which means no edge.
      outer = kOuter[std::min<std::uint16_t>(side, 4)];
      first = false;
    }
    // Read after the layout call, which can have moved the group.
    const Rect gr = g->pos->rect;
    if (side < FN_TB_FLOAT) {
      if (!vertical_side(side)) {
        // The grip is two strips side by side. With an edge of 1 and a group starting at 0 they
        // cover 4 to 7 and 7 to 9; right-to-left in a group ending at 200, 193 to 196 and 191 to
        // 193.
        const std::int32_t x1 = rtl ? gr.right - m - 6 : gr.left + 3 + m, x2 = x1 + 3;
        const std::int32_t y1 = gr.top + 1 + m + (gr.top == 0 ? 1 : 0), y2 = gr.bottom - 2 * m;
        Rect a{x1, y1, x2, y2};
        if (!r) {
          osDrawEdge3D(dc, &a, kRaisedInner, kAllSides);
          Rect b = rtl ? Rect{x1 - 3 + m, y1, x1, y2} : Rect{x2, y1, x2 + 3 - m, y2};
          osDrawEdge3D(dc, &b, kRaisedInner, kAllSides);
        } else {
          r->DrawGrabBar(dc, &a, 0);
        }
      } else {
        const std::int32_t x1 = gr.left + 1 + m, x2 = gr.right - 2 * m, y1 = gr.top + 4 + m, y2 = y1 + 3;
        Rect a{x1, y1, x2, y2};
        if (!r) {
          osDrawEdge3D(dc, &a, kRaisedInner, kAllSides);
          Rect b{x1, y2, x2, y2 + 3};
          osDrawEdge3D(dc, &b, kRaisedInner, kAllSides);
        } else {
          r->DrawGrabBar(dc, &a, 1);
        }
      }
    }
    const bool horizontal = !vertical_side(side);
    bool paintedOne = false, inRun = false;
    Rect run{};
    std::int32_t lastY = -1;
    for (fn_toolitem* i : kvvm::toolbars::items_in(g)) {
      if (!i->visible || i->parent) continue;
      // Floating groups wrap into rows. A change of y means a new row, marked by a shadow and a
      // highlight line four and three pixels above it.
      if (side == FN_TB_FLOAT && lastY >= 0 && i->y != lastY) {
        line(dc, gr.left, i->y - 4, gr.right, i->y - 4, sys(kvp::COLOR_BTNSHADOW));
        line(dc, gr.left, i->y - 3, gr.right, i->y - 3, sys(kvp::COLOR_BTNHIGHLIGHT));
      }
      lastY = i->y;
      // Separators are not drawn when met but gathered into a run, which the next ordinary item
      // draws as a single line. Neighbouring separators thus merge, and those at the end of a
      // group never show.
      if (i->id == kSeparator && i->kind == 0) {
        const std::int32_t step = horizontal ? tb->separatorWidth : tb->separatorHeight;
        // Without a width of their own, separators do not even start a run.
        if (!step) continue;
        if (!inRun) {
          inRun = true;
          run = horizontal ? Rect{i->x, i->y, i->x, i->y + tb->buttonHeight}
                           : Rect{gr.left + 2 * m, i->y, gr.left + 2 * m + tb->buttonWidth, i->y};
        }
        if (horizontal) {
          run.right += step;
        } else {
          run.bottom += step;
        }
        continue;
      }
      // Separators before the first painted item are dropped. Two separators of width 8 starting
      // at 50 make a run from 50 to 66, with its lines at 57 and 58.
      if (inRun && paintedOne) {
        if (horizontal) {
          const std::int32_t x = run.left - 1 + (run.right - run.left) / 2;
          if (r) {
            Rect l{x, run.top, x, run.bottom};
            r->DrawSeparator(dc, &l, 0);
          } else {
            line(dc, x, run.top, x, run.bottom, sys(kvp::COLOR_BTNSHADOW));
            line(dc, x + 1, run.top, x + 1, run.bottom, sys(kvp::COLOR_BTNHIGHLIGHT));
          }
        } else {
          const std::int32_t y = run.top - 1 + (run.bottom - run.top) / 2;
          line(dc, run.left, y, run.right, y, sys(kvp::COLOR_BTNSHADOW));
          line(dc, run.left, y + 1, run.right, y + 1, sys(kvp::COLOR_BTNHIGHLIGHT));
        }
      }
      inRun = false;
      // FN_ToolBarPaintItem reads the alignment on its renderer path, to tell horizontal from
      // vertical, so it has to be current before the call.
      if (r) i->alignment = side;
      FN_ToolBarPaintItem(tb, i, dc, scratch, mask);
      paintedOne = true;
    }
    if (t_hot.item && t_hot.group == g) {
      if (t_hot.bar && usr::is_window(t_hot.bar)) {
        fn_toolitem* hot = t_hot.item;
        kvp::HWND hotBar = t_hot.bar;
        // Item and bar are copied out before this reset, because the call that follows needs them.
        // It repaints the button without the hot bit.
        t_hot = {};
        FN_ToolItemApplyState(tb, hot, static_cast<std::uint16_t>(hot->state & ~kHot), hotBar);
      }
      t_hot = {};
    }
  }
  // The outer edge belongs to docked bars drawn without a renderer, and only when no offset was
  // given.
  if (!groups.empty() && groups.front()->pos->alignment < FN_TB_FLOAT && !top && !r && outer) {
    Rect all{};
    usr::get_client_rect(bar, &all);
    osDrawEdge3D(dc, &all, kEtched, outer);
  }
  gdi::delete_dc(mask);
  gdi::delete_dc(scratch);
}

void FN_ToolItemLoadStock(fn_toolthis* tb, fn_toolitem* i, std::uint16_t id) {
  if (!tb || !i) return;
  fn_toolgroup* g = kvvm::toolbars::tb_group(tb, tb->currentGroup);
  std::uint16_t stock = 0;
  // The group's owner window is asked first for its own stock id; an answer of 0 falls back to the
  // fixed map.
  if (g && g->owner) stock = static_cast<std::uint16_t>(usr::send_message(g->owner, 0x41E, 18, id));
  if (!stock) stock = FN_ToolItemMap(id);
  kvp::HBITMAP b = gdi::load_bitmap(tb->moduleInst, gdi::make_int_resource(stock));
  auto* stg = static_cast<kvstg_context*>(tb->stg);
  auto* pool = static_cast<kvstg_pool*>(tb->pool);
  if (b) {
    // The bitmap is first recoloured to the system's 3-D colours. Only then is it read how shadow,
    // face and highlight came out in it. The three values belong to the whole toolbar, and
    // draw_greyed uses the face one as its background key.
    shBitmapColorMap3D(stg, pool, b);
    tb->mappedShadow = shGetMappedColor256(stg, pool, b, sys(kvp::COLOR_BTNSHADOW));
    tb->mappedFace = shGetMappedColor256(stg, pool, b, sys(kvp::COLOR_BTNFACE));
    tb->mappedHighlight = shGetMappedColor256(stg, pool, b, sys(kvp::COLOR_BTNHIGHLIGHT));
  } else if (kvp::HICON icon = gdi::load_icon(tb->moduleInst, gdi::make_int_resource(stock))) {
    kvp::HDC screen = gdi::get_dc(nullptr);
    // An id without a bitmap may still name an icon. It is flattened onto the face colour as a 16
    // by 16 bitmap, since the painting code handles bitmaps only.
    b = gdi::create_compatible_bitmap(screen, 16, 16);
    kvp::HDC dc = gdi::create_compatible_dc(screen);
    void* old = gdi::select_object(dc, b);
    Rect all{0, 0, 16, 16};
    gdi::fill_rect(dc, &all, tb->faceBrush);
    gdi::draw_icon_ex(dc, 0, 0, icon, 16, 16, 0, nullptr, kvp::DI_NORMAL);
    gdi::select_object(dc, old);
    gdi::delete_dc(dc);
    gdi::release_dc(nullptr, screen);
    gdi::destroy_icon(icon);
  }
  // Released after the new picture has been made. When neither bitmap nor icon was found, the item
  // ends up without a picture.
  release_bitmap(static_cast<ob_this*>(tb->task), &i->picture);
  i->picture = b;
}

// Returns a new bitmap of button size that the caller has to delete; the bitmap passed in remains
// the caller's.
kvp::HBITMAP FN_ToolItemRenderStock(fn_toolthis* tb, kvp::HBITMAP bitmap, const char16_t* text) {
  if (!tb) return nullptr;
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP out = gdi::create_compatible_bitmap(screen, tb->buttonWidth, tb->buttonHeight);
  kvp::HDC dc = gdi::create_compatible_dc(screen), src = gdi::create_compatible_dc(screen);
  gdi::release_dc(nullptr, screen);
  void* oldOut = gdi::select_object(dc, out);
  void* oldSrc = gdi::select_object(src, tb->buttonFace);
  gdi::bit_blt(dc, 0, 0, tb->buttonWidth, tb->buttonHeight, src, 0, 0, kvp::SRCCOPY);
  if (bitmap) {
    const kvp::gdi::Size sz = size_of(bitmap);
    gdi::select_object(src, bitmap);
    // A picture larger than the limits is cropped here, whereas FN_ToolBarPaintItem scales it
    // down.
    gdi::bit_blt(dc, tb->pictureX, tb->pictureY, std::min(sz.cx, tb->pictureMaxWidth), std::min(sz.cy, tb->pictureMaxHeight),
                 src, 0, 0, kvp::SRCCOPY);
  }
  if ((tb->flags & kFlagText) && text) {
    char16_t* label = FN_ToolItemTextPart(tb, text, 1);
    void* oldFont = gdi::select_object(dc, tb->textFont);
    gdi::set_bk_mode(dc, kvp::TRANSPARENT);
    gdi::set_text_color(dc, sys(kvp::COLOR_WINDOWTEXT));
    Rect r{1, 0, tb->buttonWidth - 2, tb->buttonHeight - 4};
    gdi::draw_text(dc, label, -1, &r, kvp::DT_CENTER | kvp::DT_BOTTOM | kvp::DT_SINGLELINE);
    gdi::select_object(dc, oldFont);
    if (label != text) kvvm::toolbars::tb_free(tb, label);
  }
  // Both bitmaps must leave these device contexts before the return: the caller selects the result
  // into one of its own, and a bitmap can be in only one at a time.
  gdi::select_object(src, oldSrc);
  gdi::select_object(dc, oldOut);
  gdi::delete_dc(src);
  gdi::delete_dc(dc);
  return out;
}

kvp::HBITMAP FN_ToolItemLoadImage(ob_this* s, fn_toolitem* i, std::int32_t normal) {
  if (!s || !i) return nullptr;
  return load_image_file(s->storage, s, normal ? i->normalPicture.name : i->pressedPicture.name);
}

kvp::HBITMAP FN_ToolItemEnsureImage(ob_this* s, fn_toolitem* i, std::int32_t normal) {
  if (!s || !i) return nullptr;
  kvp::HBITMAP* slot = normal ? &i->picture : &i->pictureDown;
  const char16_t* name = normal ? i->normalPicture.name : i->pressedPicture.name;
  // Loads only into an empty slot and only for names ending in ".png". A failed load leaves the
  // slot empty, so the next paint tries again.
  if (!*slot && ends_png(name)) *slot = FN_ToolItemLoadImage(s, i, normal);
  return *slot;
}

void FN_ToolItemDrawStock(fn_toolthis* tb, kvp::HDC dc, std::int32_t x, std::int32_t y, const char16_t* name) {
  if (!tb || !dc) return;
  const std::uint16_t saved = tb->flags;
  const bool text = (saved & kFlagText) != 0;
  if (text) {
    // Button size and faces depend on the label flag. It is cleared for this drawing and both are
    // recomputed, so the button gets the size without a label; the end of the function undoes this
    // in the same way.
    tb->flags = static_cast<std::uint16_t>(saved & ~kFlagText);
    kvvm::toolbars::tb_metrics(tb);
    kvvm::toolbars::tb_make_faces(tb);
  }
  auto stock = [&](const char16_t* n) -> kvp::HBITMAP {
    const std::uint16_t id = FN_ResGetBitmapID(n);
    kvp::HBITMAP b = id ? gdi::load_bitmap(tb->moduleInst, gdi::make_int_resource(id)) : nullptr;
    if (b) shBitmapColorMap3D(static_cast<kvstg_context*>(tb->stg), static_cast<kvstg_pool*>(tb->pool), b);
    return b;
  };
  const std::u16string n = name ? name : u"";
  kvp::HBITMAP picture = nullptr;
  if (n.find(u'!') != std::u16string::npos) {
    picture = stock(n.c_str());
  } else {
    // An empty name loads nothing either, so with a task present it ends in the stock "NotFound!"
    // picture.
    picture = load_image_file(static_cast<kvstg_context*>(tb->stg), static_cast<ob_this*>(tb->task), n.c_str());
    if (!picture && tb->task) picture = stock(u"NotFound!");
  }
  // The text passed here does not appear, because the label flag is clear at this point.
  kvp::HBITMAP button = FN_ToolItemRenderStock(tb, picture, u"None");
  if (button) {
    kvp::HDC src = gdi::create_compatible_dc(dc);
    void* old = gdi::select_object(src, button);
    gdi::bit_blt(dc, x, y, tb->buttonWidth, tb->buttonHeight, src, 0, 0, kvp::SRCCOPY);
    gdi::select_object(src, old);
    gdi::delete_dc(src);
    gdi::delete_object(button);
  }
  // Loaded by this call and never handed to the resource code, so it is deleted directly, after
  // the button has been drawn from it.
  if (picture) gdi::delete_object(picture);
  if (text) {
    tb->flags = saved;
    kvvm::toolbars::tb_metrics(tb);
    kvvm::toolbars::tb_make_faces(tb);
  }
}

void FN_ToolItemLoadPictures(ob_this* s, fn_toolitem* i, kvp::HWND bar) {
  // The names live in the menu item object, so an item without one keeps the pictures it has.
  if (!i || !i->menuItem) return;
  kvvm::fn::Attrs a(s, i->menuItem);
  const char16_t* normal = a.text(kItemName);
  kvp::HBITMAP b = load_picture(s, i, &i->normalPicture, normal, bar, true);
  release_bitmap(s, &i->picture);
  i->picture = b;
  const char16_t* down = a.text(kItemDownName);
  release_bitmap(s, &i->pictureDown);
  if (down && *down) {
    i->pictureDown = load_picture(s, i, &i->pressedPicture, down, bar, false);
    // The name of a picture that cannot be loaded is cleared.
    if (!i->pictureDown && s) kvvm::fn::set_text(s, i->menuItem, kItemDownName, u"");
  } else {
    // With an empty name, FN_ToolItemEnsureImage cannot load the former pressed picture again.
    std::memset(i->pressedPicture.name, 0, sizeof i->pressedPicture.name);
  }
}

void FN_ToolItemFree(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i) {
  if (!tb || !i) return;
  if (g && g->items) {
    for (void* p = shlist_get_first(g->items); p; p = shlist_get_next(g->items)) {
      if (p == i) {
        // Removal works on the entry the walk has just reached, so it must follow the match
        // directly. The loop then stops, as an item is taken out once.
        shlist_remove(g->items);
        break;
      }
    }
  }
  // Done even without a group or when the item was not in its list, so the record is gone after
  // the call in either case.
  kvvm::toolbars::free_item_record(tb, i);
}

}  // extern "C"
