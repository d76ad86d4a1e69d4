// The contemporary menu renderer: item measuring, the item's text part with
// its shortcut at the far edge, separators, the picture column, and the
// vertical title bar of popup menus, painted once as a strip per menu.
#include <algorithm>
#include <cmath>

#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// These bits are tested in the draw structure's itemState; the two below are tested in the item's
// own flags, so the sets must not be mixed.
constexpr std::uint32_t kSelected = 0x0001, kGrayed = 0x0002, kChecked = 0x0008, kDefault = 0x0020,
                        kHot = 0x0040, kNoAccel = 0x0100;
constexpr std::uint16_t kSubmenu = 0x10, kSeparator = 0x800;

// Goes by the owner window's WS_EX_RIGHT style. An item without an owner counts as left to right.
bool right_to_left(const rtmen* item) {
  return item && item->owner &&
         (usr::get_window_long(item->owner, kvp::GWL_EXSTYLE) & static_cast<std::int32_t>(kvp::WS_EX_RIGHT));
}

// Paints nothing if the brush cannot be made. A colour with alpha below 255 blends with what is
// already there.
void fill(gp::GpGraphics* g, gp::ARGB colour, const gp::RectF& r) {
  gp::GpBrush* b = nullptr;
  if (gp::create_solid_fill(colour, &b) != gp::Ok) return;
  gp::fill_rectangle(g, b, r);
  gp::delete_brush(b);
}

int style_of(std::int32_t bold, std::int32_t italic, std::int32_t underline) {
  return (bold ? gp::FontStyleBold : 0) | (italic ? gp::FontStyleItalic : 0) |
         (underline ? gp::FontStyleUnderline : 0);
}

}  // namespace

KVContempMenuRenderer::KVContempMenuRenderer() : m_titleColor(0xFF8080FFu), m_titleTextColor(0xFF000000u) {}

// The title strip is the image kept between paints; the fonts, pens and brushes made while
// painting are released in the same call.
KVContempMenuRenderer::~KVContempMenuRenderer() { gp::dispose_image(m_titleStrip); }

// The object must have been created with new, and the caller must not touch it afterwards.
void KVContempMenuRenderer::DeleteObject() { delete this; }

// The setters for the title's text, colours and font leave a strip that is already painted alone.
// A change shows once ResetTitleBarText drops the strip or the item count changes.
void KVContempMenuRenderer::SetTitleBarText(const char16_t* text) { m_titleText = text ? text : u""; }
const char16_t* KVContempMenuRenderer::GetTitleBarText() const { return m_titleText.c_str(); }
void KVContempMenuRenderer::SetTitleBarColor(kvp::COLORREF c, std::int32_t gradient) {
  m_titleColor.SetFromCOLORREF(c);
  m_titleGradient = gradient;
}
kvp::COLORREF KVContempMenuRenderer::GetTitleBarColor() const { return m_titleColor.ToCOLORREF(); }
void KVContempMenuRenderer::SetTitleBarGradient(std::int32_t on) { m_titleGradient = on; }
std::int32_t KVContempMenuRenderer::IsTitleBarGradient() const { return m_titleGradient; }
void KVContempMenuRenderer::SetTitleBarTextColor(kvp::COLORREF c) { m_titleTextColor.SetFromCOLORREF(c); }
kvp::COLORREF KVContempMenuRenderer::GetTitleBarTextColor() const { return m_titleTextColor.ToCOLORREF(); }
void KVContempMenuRenderer::SetTitleFontFamily(const char16_t* family) { m_titleFamily = family ? family : u""; }
const char16_t* KVContempMenuRenderer::GetTitleFontFamiy() const { return m_titleFamily.c_str(); }
void KVContempMenuRenderer::SetTitleFontPointSize(float points) { m_titlePoints = points; }
float KVContempMenuRenderer::GetTitlePointSize() const { return m_titlePoints; }
void KVContempMenuRenderer::SetTitleFontBold(std::int32_t on) { m_titleBold = on; }
std::int32_t KVContempMenuRenderer::GetTitleFontBold() const { return m_titleBold; }
void KVContempMenuRenderer::SetTitleFontItalic(std::int32_t on) { m_titleItalic = on; }
std::int32_t KVContempMenuRenderer::GetTitleFontItalic() const { return m_titleItalic; }
void KVContempMenuRenderer::SetTitleFontUnderline(std::int32_t on) { m_titleUnderline = on; }
std::int32_t KVContempMenuRenderer::GetTitleFontUnderline() const { return m_titleUnderline; }
// Bit 1 of m_styleFlags mirrors the setting, so both have to change together.
void KVContempMenuRenderer::SetShowTitleBar(std::int32_t on) {
  m_showTitleBar = on;
  m_styleFlags = on ? (m_styleFlags | 2u) : (m_styleFlags & ~2u);
}
std::int32_t KVContempMenuRenderer::GetShowTitleBar() const { return m_showTitleBar; }
// The width is added to each measured popup item and is also the width of the strip, so set it
// before the menu is measured.
void KVContempMenuRenderer::SetTitleBarWidth(std::int32_t width) { m_titleBarWidth = width; }
std::int32_t KVContempMenuRenderer::GetTitleBarWidth() const { return m_titleBarWidth; }
// Drops the painted strip, not the text. The null pointer makes the next DrawTitleBar call build a
// new one.
void KVContempMenuRenderer::ResetTitleBarText() {
  gp::dispose_image(m_titleStrip);
  m_titleStrip = nullptr;
}
void KVContempMenuRenderer::ResetData() {}

// Measures the text, then adds room for the title bar, the picture column and the margins that
// OnDrawItem later cuts off again. It also gathers m_separators and m_largestHeight, from which
// DrawTitleBar works out the strip's height, so measuring has to come before painting.
void KVContempMenuRenderer::OnMeasureItem(rtmen* item, kvp::MeasureItemStruct* measure) {
  if (!item || !measure) return;
  const int style = style_of(m_bold, m_italic, m_underline);
  float points = m_isMenuBar ? 8.0f : static_cast<float>(m_pointSize);
  gp::GpFont* font = MakeFont(m_isMenuBar ? u"Tahoma" : m_fontFamily.c_str(), points, style);
  kvp::HDC screen = gdi::get_dc(nullptr);
  gp::GpGraphics* g = nullptr;
  gp::create_from_hdc(screen, &g);
  gp::set_page_unit(g, gp::UnitPixel);
  gp::GpStringFormat* format = nullptr;
  gp::create_string_format(gp::StringFormatFlagsNoWrap, &format);
  gp::set_string_format_line_align(format, gp::StringAlignmentCenter);
  const char16_t* text = item->text ? item->text : u"";
  gp::RectF size{};
  // An empty layout rectangle sets no limit, so this is the text's natural size. Without a font
  // the size stays zero and the fixed additions alone remain.
  if (font) gp::measure_string(g, text, -1, font, gp::RectF{0, 0, 0, 0}, format, &size);
  if (m_isMenuBar) {
    const float limit = static_cast<float>(gdi::get_system_metrics(kvp::SM_CYMENU));
    // Shrinks the text in steps of two points until it fits the system's menu height. Starting
    // from 8 it tries 6, 4 and 2 and then stops, as the size must stay above zero.
    while (font && size.height > limit && points - 2 > 0) {
      points -= 2;
      gp::delete_font(font);
      font = MakeFont(m_fontFamily.c_str(), points, style);
      if (font) gp::measure_string(g, text, -1, font, gp::RectF{0, 0, 0, 0}, format, &size);
    }
  }
  const bool separator = item->flags & kSeparator;
  std::int32_t width = static_cast<std::int32_t>(size.width);
  std::int32_t height;
  if (separator) {
    height = 8;
    ++m_separators;
  } else {
    // Without a picture column the text gets six pixels of its own; with one, the column's 12
    // pixels of padding set the least height.
    height = static_cast<std::int32_t>(size.height) + (m_showBitmaps ? 0 : 6);
  }
  if (!m_isMenuBar && !separator) {
    if (m_showTitleBar) width += m_titleBarWidth;
    if (m_showBitmaps) {
      width += m_bitmapWidth + 12;
      height = std::max(height, m_bitmapWidth + 12);
    }
    if (m_showBitmaps && m_largerBitmap) {
      if (size.height < 40) height = 40;
      width += 26;
    }
  }
  // Applies to separators too, which end up 8 - 4 = 4 or 8 - 5 = 3 pixels high. DrawTitleBar uses
  // the same two numbers as minH, so they must change together.
  height -= m_ideMenu ? 5 : 4;
  // Taken after the subtraction, so it is the height an item really gets. Separators are left out.
  if (!separator) m_largestHeight = std::max(m_largestHeight, height);
  // With text 80 wide, a title bar of 20 and pictures of 16, a left-to-right item is 80 + 20 + 28
  // + 28 = 156 wide.
  width += m_isMenuBar ? -6 : (right_to_left(item) ? 38 : 28);
  // Stops a negative size from turning into a huge unsigned one: an empty menu bar item would come
  // to 0 - 6.
  measure->itemWidth = static_cast<std::uint32_t>(std::max(0, width));
  measure->itemHeight = static_cast<std::uint32_t>(std::max(0, height));
  gp::delete_string_format(format);
  gp::delete_font(font);
  // The graphics object draws through the screen's device context, so it goes before that is
  // released.
  gp::delete_graphics(g);
  gdi::release_dc(nullptr, screen);
}

// Cuts the item's rectangle up from its leading edge: first the title bar, then the picture
// column, and what is left goes to the text. Right-to-left items are cut from the right side
// instead.
void KVContempMenuRenderer::OnDrawItem(rtmen* item, kvp::DrawItemStruct* draw) {
  if (!item || !draw) return;
  m_current = item;
  gdi::Rect r = draw->rcItem;
  const bool rtl = right_to_left(item);
  if (!m_isMenuBar && m_showTitleBar) {
    gdi::Rect title = r;
    if (rtl) {
      title.left = r.right - m_titleBarWidth;
    } else {
      title.right = r.left + m_titleBarWidth;
    }
    // In this mode a submenu item starts the strip afresh: its top becomes the origin, so its
    // slice is taken from offset 0 of a newly built image.
    if ((item->flags & kSubmenu) && m_runInPainter) {
      m_titleOrigin = r.top;
      ResetTitleBarText();
    }
    DrawTitleBar(draw->hDC, item->id, &title, draw->itemAction, draw->itemState);
    (rtl ? r.right : r.left) += rtl ? -m_titleBarWidth : m_titleBarWidth;
  }
  if (!m_isMenuBar && m_showBitmaps) {
    // Pictures 16 wide give a column of 28, or 44 with larger bitmaps.
    const std::int32_t cw = m_bitmapWidth + 12 + (m_largerBitmap ? 16 : 0);
    gdi::Rect col = r;
    if (rtl) {
      col.left = r.right - cw;
    } else {
      col.right = r.left + cw;
    }
    // The raised picture is for selected items that are not checked.
    const bool raise = item->imageRaise && (draw->itemState & kSelected) && !(draw->itemState & kChecked);
    // For menu items Windows passes the menu's handle in hwndItem, hence the cast.
    item->menu = reinterpret_cast<kvp::HMENU>(draw->hwndItem);
    DrawBitmap(draw->hDC, item->id, &col, draw->itemAction, draw->itemState, raise ? EffectRaisedShadow : EffectNone);
    if (rtl) {
      r.right -= cw;
    } else {
      r.left += cw;
    }
  }
  DrawMenuItem(draw->hDC, item->text, item->flags, &r, draw->itemAction, draw->itemState);
}

// Paints in layers: the background, the highlight's border, then either the separator line or the
// text. The text colour depends on the fill chosen first, so that order matters.
void KVContempMenuRenderer::DrawMenuItem(kvp::HDC dc, const char16_t* text, std::uint16_t type, gdi::Rect* rect,
                                         std::uint32_t, std::uint32_t itemState) {
  if (!rect) return;
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) != gp::Ok) return;
  gp::set_page_unit(g, gp::UnitPixel);
  const float x = static_cast<float>(rect->left), y = static_cast<float>(rect->top);
  const float w = static_cast<float>(rect->right - rect->left), h = static_cast<float>(rect->bottom - rect->top);
  // Lines are drawn on the last pixel inside the rectangle, one less than its width and height.
  const float w1 = w - 1, h1 = h - 1;
  const bool rtl = IsRightToLeft();
  const bool selected = itemState & kSelected, grayed = itemState & kGrayed, hot = itemState & kHot;
  // Greyed items get a border, and in popups a highlight fill, just when m_highlightDisabled is
  // set.
  const bool mayHighlight = !grayed || m_highlightDisabled;
  const std::uint8_t alpha = m_highlightTransparent ? m_highlightAlpha : 255;
  float points = m_isMenuBar ? 8.0f : static_cast<float>(m_pointSize);

  // Fill.
  KVColorHelper fillColour;
  if (m_isMenuBar) {
    // Selection wins over hot when a bar item is both.
    if (selected || hot) {
      fillColour = selected ? m_highlight : m_hotlight;
      fillColour.SetAlpha(alpha);
    } else {
      fillColour = m_menuBar;
    }
  } else if (selected && mayHighlight) {
    fillColour = m_highlight;
    fillColour.SetAlpha(alpha);
  } else {
    fillColour = m_textBK;
  }
  fill(g, fillColour.GetValue(), gp::RectF{x, y, w, h});

  // Border.
  gp::GpPen* pen = nullptr;
  gp::create_pen(m_highlightPen.GetValue(), 1, &pen);
  if ((selected || hot) && m_highlightBorder && mayHighlight) {
    gp::draw_line(g, pen, x, y, x + w1, y);
    if (rtl) {
      gp::draw_line(g, pen, x, y, x, y + h1);
    } else {
      gp::draw_line(g, pen, x + w1, y, x + w1, y + h1);
    }
    // With a picture column the edge next to it stays open, so the highlight is not cut off from
    // the column by a line.
    const bool nearEdge = m_isMenuBar || !m_showBitmaps;
    // On the menu bar the bottom line needs the hot state, so an item that is merely selected is
    // open below.
    const bool bottom = m_isMenuBar ? hot : true;
    if (nearEdge) {
      if (rtl) {
        gp::draw_line(g, pen, x + w1, y, x + w1, y + h1);
      } else {
        gp::draw_line(g, pen, x, y, x, y + h1);
      }
    }
    if (bottom) gp::draw_line(g, pen, x, y + h1, x + w1, y + h1);
  }
  gp::delete_pen(pen);

  // Separator.
  if (type & kSeparator) {
    gp::GpPen* line = nullptr;
    gp::create_pen(0xFF000054u, 1, &line);
    // Rounding down keeps the line on a whole pixel: a separator 4 high has h1 = 3 and its line at
    // y + 1.
    const float ly = y + std::floor(h1 / 2);
    // The two-pixel gap is at the leading end, on the right for right-to-left menus.
    if (rtl) {
      gp::draw_line(g, line, x, ly, x + w1 - 2, ly);
    } else {
      gp::draw_line(g, line, x + 2, ly, x + w1, ly);
    }
    gp::delete_pen(line);
    // Each early return from here on has to release the graphics object itself.
    gp::delete_graphics(g);
    return;
  }
  if (!text || !*text) {
    gp::delete_graphics(g);
    return;
  }

  // The menu's default item is bold even when m_bold is off.
  const int style = style_of(m_bold || (itemState & kDefault), m_italic, m_underline);
  gp::GpFont* font = MakeFont(m_fontFamily.c_str(), points, style);
  gp::RectF layout{x, y, w1, h1};
  gp::GpStringFormat* format = nullptr;
  gp::create_string_format(gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsNoClip |
                               (rtl ? gp::StringFormatFlagsDirectionRightToLeft : 0),
                           &format);
  // Starts as shown, so the underlined letters stay visible in painter mode, where the system is
  // not asked. They are hidden when the item carries kNoAccel and the system setting is off as
  // well.
  std::int32_t cues = 1;
  if (!m_runInPainter) usr::system_parameters_info(kvp::SPI_GETKEYBOARDCUES, 0, &cues, 0);
  gp::set_string_format_hotkey_prefix(format, (itemState & kNoAccel) && !cues ? gp::HotkeyPrefixHide
                                                                               : gp::HotkeyPrefixShow);
  gp::set_string_format_line_align(format, gp::StringAlignmentCenter);
  if (m_isMenuBar) {
    gp::set_string_format_align(format, gp::StringAlignmentCenter);
  } else {
    gp::set_string_format_align(format, gp::StringAlignmentNear);
    // Keeps the check mark's width free at the far edge. For right-to-left text that edge is on
    // the left, so the start moves as well.
    layout.width -= static_cast<float>(m_checkMarkWidth);
    if (rtl) layout.x += static_cast<float>(m_checkMarkWidth);
  }

  KVColorHelper textColour = m_text;
  if (grayed) {
    textColour.SetFromCOLORREF(gdi::get_sys_color(kvp::COLOR_GRAYTEXT));
  }
  // Hot counts on the menu bar alone, because a hot popup item keeps its normal background and
  // needs no contrast colour.
  if (selected || (hot && m_isMenuBar)) textColour.SetValue(GetContrastColor(textColour, fillColour));
  gp::GpBrush* brush = nullptr;
  gp::create_solid_fill(textColour.GetValue(), &brush);

  if (m_isMenuBar) {
    gp::RectF size{};
    if (font) gp::measure_string(g, text, -1, font, layout, format, &size);
    // The text must fit in both directions here, while OnMeasureItem checks the height alone. It
    // shrinks by the same two-point steps.
    while (font && (size.height > layout.height || size.width > layout.width) && points - 2 > 0) {
      points -= 2;
      gp::delete_font(font);
      font = MakeFont(m_fontFamily.c_str(), points, style);
      if (font) gp::measure_string(g, text, -1, font, layout, format, &size);
    }
    layout.x += 2;
    if (font) gp::draw_string(g, text, -1, font, layout, format, brush);
  } else {
    layout.x += 10;
    // Going left to right the move by 10 is taken off the width, so the right edge stays put.
    // Going right to left another 10 leaves a margin on the right, where the text starts.
    layout.width -= rtl ? 20 : 10;
    if (font) DrawTextWithTab(g, font, format, text, &layout, brush);
  }
  gp::delete_brush(brush);
  gp::delete_string_format(format);
  gp::delete_font(font);
  gp::delete_graphics(g);
}

// Builds one image for the whole menu at the first item painted, then copies to each item the
// slice at its own height. This lets the gradient and the upright text run unbroken across items
// that are painted separately.
void KVContempMenuRenderer::DrawTitleBar(kvp::HDC dc, std::uint32_t, gdi::Rect* rect, std::uint32_t,
                                         std::uint32_t) {
  if (!rect) return;
  const std::int32_t minH = m_ideMenu ? 3 : 4;
  std::int32_t count = m_menu ? usr::get_menu_item_count(m_menu) : 0;
  // Without a menu, or when the count fails, the last known count is kept, which also avoids a
  // needless rebuild.
  if (count <= 0) count = m_menuCount;
  const std::int32_t rw = rect->right - rect->left, rh = rect->bottom - rect->top;
  if (!m_titleStrip || count != m_menuCount) {
    ResetTitleBarText();
    m_menuCount = count;
    // If the first item painted is a separator its height says nothing about the others, so the
    // largest measured height is used.
    const std::int32_t itemH = rh > minH ? rh : m_largestHeight;
    // Starts as if all items were full height, then takes off what each separator lacks. Five
    // items of 20 with one separator of 4 give 100 - 16 = 84.
    const std::int32_t sh = itemH * count - (itemH - minH) * m_separators;
    if (sh <= 0 || rw <= 0 || gp::create_image(rw, sh, &m_titleStrip) != gp::Ok) return;
    gp::GpGraphics* g = nullptr;
    gp::create_from_image(m_titleStrip, &g);
    gp::set_page_unit(g, gp::UnitPixel);
    // The strip is opaque whatever alpha the title colour has.
    const gp::ARGB colour = m_titleColor.GetValue() | 0xFF000000u;
    const gp::RectF all{0, 0, static_cast<float>(rw), static_cast<float>(sh)};
    if (m_titleGradient) {
      gp::GpBrush* b = nullptr;
      // An odd height is rounded up for the gradient, so 85 becomes 86, while the fill still
      // covers the real height.
      const gp::RectF span{0, 0, static_cast<float>(rw), static_cast<float>(sh % 2 ? sh + 1 : sh)};
      if (gp::create_line_brush_from_rect(span, 0xFFFFFFFFu, colour, gp::LinearGradientModeVertical,
                                          gp::WrapModeTileFlipX, &b) == gp::Ok) {
        gp::fill_rectangle(g, b, all);
        gp::delete_brush(b);
      }
    } else {
      fill(g, colour, all);
    }
    gp::GpFont* font = MakeFont(m_titleFamily.c_str(), m_titlePoints,
                                style_of(m_titleBold, m_titleItalic, m_titleUnderline));
    gp::GpStringFormat* format = nullptr;
    gp::create_string_format(gp::StringFormatFlagsNoWrap, &format);
    gp::set_string_format_hotkey_prefix(format, gp::HotkeyPrefixHide);
    KVColorHelper title = m_titleColor;
    title.SetAlpha(255);
    gp::GpBrush* brush = nullptr;
    gp::create_solid_fill(GetContrastColor(KVColorHelper(0xF0000000u), title), &brush);
    // Both steps are prepended, so a point is rotated first and then moved down by the strip's
    // height. Text at (10, 0) lands at (0, sh - 10): it starts at the bottom left and reads
    // upwards.
    gp::translate_world_transform(g, 0, static_cast<float>(sh), gp::MatrixOrderPrepend);
    gp::rotate_world_transform(g, 270, gp::MatrixOrderPrepend);
    if (font && !m_titleText.empty()) {
      gp::draw_string(g, m_titleText.c_str(), -1, font, gp::RectF{0, 0, 0, 0}, format, brush);
    }
    gp::delete_brush(brush);
    gp::delete_string_format(format);
    gp::delete_font(font);
    gp::delete_graphics(g);
  }
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) != gp::Ok) return;
  gp::set_page_unit(g, gp::UnitPixel);
  // The item's distance from the menu's origin is its offset into the strip.
  const float top = static_cast<float>(rect->top - m_titleOrigin);
  const float sh = static_cast<float>(gp::image_height(m_titleStrip));
  // The slice below the strip's end, if any, is left as it is.
  const float sliceH = std::min(static_cast<float>(rh), sh - top);
  // An item above the origin or wholly past the strip's end gets no slice.
  if (top >= 0 && sliceH > 0) {
    // Source and target have the same size, so the slice is copied without scaling.
    gp::draw_image_rect_rect(g, m_titleStrip,
                             gp::RectF{static_cast<float>(rect->left), static_cast<float>(rect->top),
                                       static_cast<float>(rw), sliceH},
                             gp::RectF{0, top, static_cast<float>(rw), sliceH}, gp::UnitPixel, nullptr);
  }
  gp::delete_graphics(g);
}
