// The picture column of a menu item: background, highlight, the picture with
// its raised or pressed look, the check mark of a checked item without a
// picture, the borders and the check frame.
#include <algorithm>

#include "base/render/menu/menurenderer.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/menu/menu.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;

namespace {

constexpr std::uint32_t kSelected = 0x0001, kGrayed = 0x0002, kChecked = 0x0008, kHot = 0x0040;

void fill(gp::GpGraphics* g, gp::ARGB colour, const gp::RectF& r) {
  gp::GpBrush* b = nullptr;
  if (gp::create_solid_fill(colour, &b) != gp::Ok) return;
  gp::fill_rectangle(g, b, r);
  gp::delete_brush(b);
}

gp::RectF rectf(float x, float y, float w, float h) { return gp::RectF{x, y, w, h}; }

}  // namespace

// The layers are painted from back to front, so their order must stay. What is created on the way
// is released at the end, so a return added in between would leak it.
void KVBaseMenuRenderer::DrawBitmap(kvp::HDC dc, std::uint32_t itemId, gdi::Rect* column, std::uint32_t,
                                    std::uint32_t itemState, BitmapEffect effect) {
  if (!column) return;
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) != gp::Ok) return;
  gp::set_page_unit(g, gp::UnitPixel);
  const std::int32_t x = column->left, y = column->top;
  const std::int32_t w = column->right - column->left, h = column->bottom - column->top;
  // Offsets of the last column and row, so that lines drawn at x + w1 and y + h1 stay inside the
  // column.
  const std::int32_t w1 = w - 1, h1 = h - 1;
  const bool rtl = IsRightToLeft();
  const bool selected = itemState & kSelected, grayed = itemState & kGrayed;
  const bool checked = itemState & kChecked, hot = itemState & kHot;
  const bool mayHighlight = !grayed || m_highlightDisabled;
  const std::uint8_t alpha = m_highlightTransparent ? m_highlightAlpha : 255;

  // 1. Background.
  const gp::ARGB bk = m_bitmapBK.GetValue() | 0xFF000000u;
  if (m_bitmapBKGradient) {
    const float gw = static_cast<float>(w % 2 ? w + 1 : w);
    gp::GpBrush* b = nullptr;
    // Right to left, the colours swap ends and the span starts 2 pixels earlier. The span is also
    // made even, 23 becoming 24, while the fill keeps the real width.
    const gp::RectF gr = rectf(static_cast<float>(rtl ? x - 2 : x), static_cast<float>(y), gw, static_cast<float>(h));
    if (gp::create_line_brush_from_rect(gr, rtl ? bk : 0xFFFFFFFFu, rtl ? 0xFFFFFFFFu : bk,
                                        gp::LinearGradientModeHorizontal, gp::WrapModeTileFlipY, &b) == gp::Ok) {
      gp::set_blend_bell_shape(b, 1.0f, 1.0f);
      gp::fill_rectangle(g, b, rectf(x, y, w, h));
      gp::delete_brush(b);
    }
  } else {
    fill(g, bk, rectf(x, y, w, h));
  }

  // 2. Highlight.
  if ((selected || hot) && mayHighlight) {
    KVColorHelper c = selected ? m_highlight : m_hotlight;
    c.SetAlpha(alpha);
    fill(g, c.GetValue(), rectf(x, y, w, h));
  }

  gp::GpPen* pen = nullptr;
  gp::create_pen(m_highlightPen.GetValue(), 1, &pen);

  // 4-5. The picture and its key colour.
  auto& store = grayed ? m_disabled : m_normal;
  auto found = store.find(itemId);
  const Bitmap* picture = found == store.end() ? nullptr : found->second;
  KVColorHelper source = m_bitmapTransparent;
  source.SetAlpha(255);
  // The item's own key colour takes over just when it is above zero, so 0, which is black, leaves
  // m_bitmapTransparent in force.
  if (m_current && m_current->pictureTransparent > 0) source.SetFromCOLORREF(static_cast<kvp::COLORREF>(m_current->pictureTransparent));
  gp::GpImageAttributes* attributes = nullptr;
  gp::create_image_attributes(&attributes);
  // Maps the opaque key colour to the same colour with zero alpha, for example 0xFFC0C0C0 to
  // 0x00C0C0C0, so those pixels do not show. A shade that differs even slightly is left as it is.
  const gp::ColorRemap remap{source.GetValue(), source.GetValue() & 0x00FFFFFFu};
  gp::set_remap_table(attributes, &remap, 1);
  auto draw = [&](const Bitmap* image, float dx, float dy, float dw, float dh) {
    const gp::RectF src = rectf(0, 0, static_cast<float>(gp::image_width(image)),
                                static_cast<float>(gp::image_height(image)));
    gp::draw_image_rect_rect(g, image, rectf(dx, dy, dw, dh), src, gp::UnitPixel, attributes);
  };

  // The picture box or the mark's box, for the check frame.
  std::int32_t boxX = 0, boxY = 0, boxL = 0;
  bool radioDrawn = false;
  if (picture && m_showBitmaps) {
    // For a column 30 by 30, w1 is 29 and a picture 16 wide gives px = x + 6 + (19 - 16) / 2 = x +
    // 7.
    const std::int32_t pw = std::min(gp::image_width(picture), w1 - 10);
    std::int32_t px = x + 6 + (w1 - 10 - pw) / 2;
    std::int32_t py = y + 6 + (h1 - 10 - pw) / 2;
    const bool large = gp::image_width(picture) > 16 || gp::image_height(picture) > 16;
    const std::int32_t L = large ? 32 : 16;
    // The box is taken before the picture is moved, so the check frame stays put under every
    // effect.
    boxX = px - 1;
    boxY = py - 1;
    boxL = L + 2;
    std::int32_t mx = 0, my = 0;
    if (selected && !grayed && effect != EffectNone) {
      // The shadow is drawn at the resting place first; the picture then moves away from it.
      if (effect == EffectPressedShadow || effect == EffectRaisedShadow) {
        auto sh = m_shadow.find(itemId);
        if (sh != m_shadow.end()) {
          const Bitmap* shadow = sh->second;
          if (gp::image_width(shadow) <= 16 && gp::image_height(shadow) <= 16) {
            draw(shadow, px, py, L, L);
          } else {
            draw(shadow, rtl ? x + w1 - 36 : x + 4, y + 4, 32, 32);
          }
        }
      }
      // This depends on the order of the enumerators: up to EffectPressedShadow the picture moves
      // 2 pixels right and down, beyond it 2 left and up. Right to left mirrors the sideways move
      // alone.
      const std::int32_t step = effect <= EffectPressedShadow ? 2 : -2;
      mx = rtl ? -step : step;
      my = step;
      px += mx;
      py += my;
    }
    if (!large) {
      draw(picture, px, py, 16, 16);
    } else {
      // A large picture does not use px and py but sits 4 pixels from the column's outer edge, so
      // the move has to be added through mx and my.
      draw(picture, (rtl ? x + w1 - 36 : x + 4) + mx, y + (h1 - 32) / 2 + my, 32, 32);
    }
  } else if (checked) {
    // 7. The check mark.
    const std::int32_t m = std::min(w1, h1);
    // Brings the mark to 21, 22 or 23 pixels and keeps the parity of m, so that it centres evenly:
    // 19 gives 21, 20 and 30 give 22.
    const std::int32_t s = m + 2 * ((22 - m) / 2);
    const std::int32_t bx = (m_runInPainter || rtl) ? x + (w1 - s) / 2
                                                    : (w1 - s) / 2 + (m_showTitleBar ? m_titleBarWidth : 0);
    const std::int32_t by = y + (h1 - s) / 2;
    boxX = bx;
    boxY = by;
    boxL = s;
    bool radio = false;
    // The menu itself is asked whether the mark is round. If the query fails, radio stays false
    // and a check mark is drawn.
    if (!m_ideMenu && m_current) {
      kvp::usr::MenuItemInfo info{};
      info.cbSize = sizeof info;
      info.fMask = kvp::MIIM_FTYPE;
      if (kvp::usr::get_menu_item_info(m_current->menu, m_current->id, false, &info)) {
        radio = info.fType & kvp::MFT_RADIOCHECK;
      }
    }
    if (radio) {
      // s is 21 to 23, so d is negative and the block below turns the circle over. With s = 22, d
      // is -4, x moves from bx + 13 to bx + 9 and the width becomes 4, which centres the dot in
      // the box.
      const float d = static_cast<float>(18 - s);
      gp::RectF circle = rectf(bx + s - 9, by + s - 9, d, d);
      if (circle.width < 0) {
        circle.x += circle.width;
        circle.y += circle.height;
        circle.width = -circle.width;
        circle.height = -circle.height;
      }
      fill(g, 0xFF000000u, circle);
      radioDrawn = true;
    } else {
      gp::GpFont* font = MakeFont(u"Marlett", 10.0f, gp::FontStyleRegular);
      gp::GpStringFormat* format = nullptr;
      gp::create_string_format(gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsNoClip, &format);
      gp::set_string_format_align(format, gp::StringAlignmentCenter);
      gp::set_string_format_line_align(format, gp::StringAlignmentCenter);
      gp::GpBrush* black = nullptr;
      gp::create_solid_fill(0xFF000000u, &black);
      // In Marlett the letter b is drawn as a check mark.
      if (font) gp::draw_string(g, u"b", 1, font, rectf(bx, by, s, s), format, black);
      gp::delete_brush(black);
      gp::delete_string_format(format);
      gp::delete_font(font);
    }
  }

  // 8. Border.
  if (selected && m_highlightBorder && mayHighlight) {
    gp::draw_line(g, pen, x, y, x + w1, y);
    gp::draw_line(g, pen, x, y + h1, x + w1, y + h1);
    // One side stays open: the right one normally, the left one right to left.
    if (rtl) {
      gp::draw_line(g, pen, x + w1, y, x + w1, y + h1);
    } else {
      gp::draw_line(g, pen, x, y, x, y + h1);
    }
  }

  // 9. Check frame.
  if (checked && !radioDrawn) {
    if (!picture && m_ideMenu) {
      const std::int32_t bx = boxX, by = boxY, s = boxL;
      // Four sides one pixel inside the box, cut short at both ends, and four one-pixel strokes
      // that step round the corners.
      const float lines[][4] = {{bx + 2.f, by + 1.f, bx + s - 2.f, by + 1.f},
                                {bx + 2.f, by + s - 1.f, bx + s - 2.f, by + s - 1.f},
                                {bx + 1.f, by + 2.f, bx + 1.f, by + s - 2.f},
                                {bx + s - 1.f, by + 2.f, bx + s - 1.f, by + s - 2.f},
                                {bx + 2.f, by + 1.f, bx + 2.f, by + 2.f},
                                {bx + s - 2.f, by + 1.f, bx + s - 2.f, by + 2.f},
                                {bx + s - 2.f, by + s - 2.f, bx + s - 2.f, by + s - 1.f},
                                {bx + 2.f, by + s - 2.f, bx + 2.f, by + s - 1.f}};
      for (const auto& l : lines) gp::draw_line(g, pen, l[0], l[1], l[2], l[3]);
    } else if (!picture) {
      gp::draw_rectangle(g, pen, rectf(boxX, boxY, boxL, boxL));
    } else {
      // This frame is filled over the picture already drawn, which shows through as far as the
      // alpha below lets it.
      const gp::RectF f = rectf(boxX - 1, boxY - 2, boxL + 2, boxL + 2);
      KVColorHelper c = selected ? m_hotlight : m_highlight;
      // Twice the highlight alpha, held at 255 rather than wrapping round.
      c.SetAlpha(selected ? static_cast<std::uint8_t>(std::min(255, 2 * m_highlightAlpha)) : m_highlightAlpha);
      fill(g, c.GetValue(), f);
      gp::draw_rectangle(g, pen, f);
    }
  }

  // The pictures belong to the stores and are not released here.
  gp::dispose_image_attributes(attributes);
  gp::delete_pen(pen);
  gp::delete_graphics(g);
}
