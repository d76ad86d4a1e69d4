// The contemporary toolbar look: a white-to-background gradient behind bars
// and items, a soft raised outline around docked bars, dotted grab bars,
// etched separators, translucent highlight boxes, pictures that rise over a
// shadow when hot, text labels and drop-down arrows.
#include <algorithm>

#include "base/render/menu/menurenderer.h"
#include "platform/gdi/syscolor.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;

namespace {

constexpr gp::ARGB kDark = 0xFF828282u, kLight = 0xFFFFFFFFu, kArrowSeparator = 0xFFB4B4B4u,
                   kArrow = 0xFF000000u, kArrowDisabled = 0xFFC8C8C8u;

// A graphics object on the DC, in pixels, released with the scope.
class Canvas {
 public:
  // If the graphics object cannot be made, g_ stays null and the canvas tests false. The drawing
  // helpers do not check g_ themselves, so a caller must test the canvas first. The page unit is
  // pixels so that coordinates taken from a Rect are device pixels.
  explicit Canvas(kvp::HDC dc) {
    if (gp::create_from_hdc(dc, &g_) == gp::Ok) gp::set_page_unit(g_, gp::UnitPixel);
  }
  ~Canvas() {
    if (g_) gp::delete_graphics(g_);
  }
  // The destructor deletes g_, so a copied canvas would delete the same graphics object twice.
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  explicit operator bool() const { return g_ != nullptr; }
  gp::GpGraphics* get() const { return g_; }

  void fill(gp::ARGB colour, float x, float y, float w, float h) const {
    gp::GpBrush* b = nullptr;
    if (gp::create_solid_fill(colour, &b) != gp::Ok) return;
    gp::fill_rectangle(g_, b, gp::RectF{x, y, w, h});
    gp::delete_brush(b);
  }
  void circle(gp::ARGB colour, float x, float y, float d) const {
    gp::GpBrush* b = nullptr;
    if (gp::create_solid_fill(colour, &b) != gp::Ok) return;
    gp::fill_ellipse(g_, b, gp::RectF{x, y, d, d});
    gp::delete_brush(b);
  }
  void line(gp::ARGB colour, float x1, float y1, float x2, float y2) const {
    gp::GpPen* p = nullptr;
    if (gp::create_pen(colour, 1, &p) != gp::Ok) return;
    gp::draw_line(g_, p, x1, y1, x2, y2);
    gp::delete_pen(p);
  }

 private:
  gp::GpGraphics* g_ = nullptr;
};

bool drop_down(const fn_toolitem* item) { return item->kind >= 2 && item->kind <= 4; }

// Pressed items look pushed; hot ones, unless checked, rise over their shadow.
KVBToolbarRenderer::BitmapEffect effect_for(std::uint32_t state, bool hot) {
  // Pressed is tested first and so wins over hot: kPressed with kHot gives EffectPressed. Rising
  // needs both the kHot bit and the caller's hot argument.
  if (state & KVBToolbarRenderer::kPressed) return KVBToolbarRenderer::BitmapEffect::EffectPressed;
  if ((state & KVBToolbarRenderer::kHot) && hot && !(state & KVBToolbarRenderer::kChecked)) {
    return KVBToolbarRenderer::BitmapEffect::EffectRaisedShadow;
  }
  return KVBToolbarRenderer::BitmapEffect::EffectNone;
}

std::int32_t width(const gdi::Rect* r) { return r->right - r->left; }
std::int32_t height(const gdi::Rect* r) { return r->bottom - r->top; }

}  // namespace

// The object must have been made with new, and no member may be touched after this call.
void KVContempToolBar::DeleteObject() { delete this; }
KVContempToolBar::~KVContempToolBar() = default;
std::int32_t KVContempToolBar::Init() { return 1; }

// Blends from white at the left or top edge to m_bk at the opposite one, or fills with flat m_bk
// when gradients are off or plain is set. Both background methods end here.
void KVContempToolBar::Gradient(kvp::HDC dc, const Rect* rect, bool acrossX, std::int32_t plain) const {
  Canvas c(dc);
  if (!c || !rect) return;
  const float x = static_cast<float>(rect->left), y = static_cast<float>(rect->top);
  const float w = static_cast<float>(width(rect)), h = static_cast<float>(height(rect));
  const gp::ARGB bk = m_bk.GetValue() | 0xFF000000u;
  if (!m_gradient || plain) {
    c.fill(bk, x, y, w, h);
    return;
  }
  gp::RectF span{x, y, w, h};
  // The brush span is rounded up to an even length while the filled area keeps its size: a bar 23
  // wide gets a span of 24 and is filled for 23.
  if (acrossX) {
    if (width(rect) % 2) span.width += 1;
  } else if (height(rect) % 2) {
    span.height += 1;
  }
  gp::GpBrush* b = nullptr;
  if (gp::create_line_brush_from_rect(span, 0xFFFFFFFFu, bk,
                                      acrossX ? gp::LinearGradientModeHorizontal : gp::LinearGradientModeVertical,
                                      acrossX ? gp::WrapModeTileFlipY : gp::WrapModeTileFlipX, &b) != gp::Ok) {
    return;
  }
  // With a focus of 1 the curve reaches m_bk at the far end instead of the middle, so the blend
  // runs one way.
  gp::set_blend_bell_shape(b, 1.0f, 1.0f);
  gp::fill_rectangle(c.get(), b, gp::RectF{x, y, w, h});
  gp::delete_brush(b);
}

void KVContempToolBar::DrawBackground(kvp::HDC dc, Rect* rect, std::int32_t plain) {
  if (!rect) return;
  // The blend runs across the short side of the bar: 24 wide and 300 high blends left to right,
  // 300 by 24 top to bottom. A square blends top to bottom.
  Gradient(dc, rect, width(rect) < height(rect), plain);
}

void KVContempToolBar::DrawItemBackground(kvp::HDC dc, Rect* rect, std::int32_t vertical, std::int32_t plain) {
  Gradient(dc, rect, vertical == 0, plain);
}

void KVContempToolBar::DrawEdges(kvp::HDC dc, Rect* rect, std::int32_t flag) {
  Canvas c(dc);
  if (!c || !rect) return;
  const float l = static_cast<float>(rect->left), t = static_cast<float>(rect->top);
  float w = static_cast<float>(width(rect)), h = static_cast<float>(height(rect));
  // The edges below lie at l + w and t + h. For a rect 100 by 30 at the origin, a set flag puts
  // them at column 99 and row 30, a zero flag at column 100 and row 28.
  if (flag) {
    w -= 1;
  } else {
    h -= 2;
  }
  gp::GpPen* outline = nullptr;
  // A full rectangle in the bar's own colour goes first. The light and dark lines leave out the
  // corner pixels, which keep this colour and make the outline look rounded.
  if (gp::create_pen(m_bk.GetValue() | 0xFF000000u, 1, &outline) == gp::Ok) {
    gp::draw_rectangle(c.get(), outline, gp::RectF{l, t, w, h});
    gp::delete_pen(outline);
  }
  KVColorHelper light = m_bk, dark = m_bk;
  light.SetAlpha(255);
  dark.SetAlpha(255);
  const double lum = light.GetLum();
  // Each tone is a tenth away from the bar, except near the ends of the range, where that step
  // would leave it: 0.5 gives 0.6 and 0.4, 0.95 gives 0.8 and 0.85, 0.05 gives 0.15 and 0.2.
  light.SetLum(lum > 0.9 ? 0.8 : lum + 0.1);
  dark.SetLum(lum < 0.1 ? 0.2 : lum - 0.1);
  const gp::ARGB li = light.GetValue(), dk = dark.GetValue();
  // Light on the left and top, dark on the right and bottom, makes the bar look raised.
  c.line(li, l, t + 1, l, t + h - 1);
  c.line(li, l + 1, t, l + w - 1, t);
  c.line(dk, l + w, t + 1, l + w, t + h - 1);
  c.line(dk, l + 1, t + h, l + w - 1, t + h);
  c.line(li, l, t + 1, l + 1, t + 1);
  c.line(li, l + w - 1, t, l + w - 1, t + 1);
  c.line(dk, l + 1, t + h - 1, l + 1, t + h);
  c.line(dk, l + w - 1, t + h - 1, l + w - 1, t + h);
}

void KVContempToolBar::DrawGrabBar(kvp::HDC dc, Rect* rect, std::int32_t across) {
  m_pictureBackground = 0;
  Canvas c(dc);
  if (!c || !rect) return;
  const float l = static_cast<float>(rect->left), t = static_cast<float>(rect->top);
  if (across) {
    // One 3 pixel square every 6 pixels: a width of 22 gives offsets 0, 6 and 12. The light square
    // goes first, one pixel right and down, so the dark one covers all but a rim of it.
    for (std::int32_t o = 0; o < width(rect) - 4; o += 6) {
      c.fill(kLight, l + 2 + o + 1, t + 1, 3, 3);
      c.fill(kDark, l + 2 + o, t, 3, 3);
    }
  } else {
    for (std::int32_t o = 0; o < height(rect) - 4; o += 5) {
      c.circle(kLight, l + 1, t + 2 + o + 1, 3);
      c.circle(kDark, l, t + 2 + o, 3);
    }
  }
}

void KVContempToolBar::DrawSeparator(kvp::HDC dc, Rect* rect, std::int32_t across) {
  Canvas c(dc);
  if (!c || !rect) return;
  const float l = static_cast<float>(rect->left), t = static_cast<float>(rect->top);
  const float w = static_cast<float>(width(rect)), h = static_cast<float>(height(rect));
  const float s = static_cast<float>(m_separatorWidth);
  if (across) {
    c.fill(kDark, l + 3, t, w - 6, s);
  } else {
    // The light strip lies one pixel right and down of the dark one and must go first, since the
    // two overlap once m_separatorWidth exceeds 1.
    c.fill(kLight, l + 1, t + 3, s, h - 4);
    c.fill(kDark, l, t + 2, s, h - 4);
  }
}

void KVContempToolBar::DrawHighlight(kvp::HDC dc, Rect* rect, std::uint32_t state) {
  if (m_qvFormBar) m_pictureBackground = 0;
  Canvas c(dc);
  if (!c || !rect) return;
  // The box is inset by one pixel. For a rect from 0 to 24 the fill covers columns 1 to 22 and the
  // border's right line falls on column 23, still inside the rect.
  const float x = static_cast<float>(rect->left + 1), y = static_cast<float>(rect->top + 1);
  const float w = static_cast<float>(width(rect) - 2), h = static_cast<float>(height(rect) - 2);
  const bool pressed = state & kPressed, hot = state & kHot, checked = state & kChecked;
  if ((state & kDisabled) && !m_highlightDisabled) return;
  if (!pressed && !hot && !checked) return;
  // Pressed wins over hot and hot over checked. A box that is merely checked takes m_highlight
  // when m_ideToolBar is set and m_checkBK otherwise.
  KVColorHelper fill = pressed ? m_highlight : hot ? m_hotlight : m_ideToolBar ? m_highlight : m_checkBK;
  fill.SetAlpha(m_highlightTransparent ? m_highlightAlpha : 255);
  c.fill(fill.GetValue(), x, y, w, h);
  if (m_highlightBorder) {
    const gp::ARGB pen = m_highlightPen.GetValue() | 0xFF000000u;
    c.line(pen, x, y, x + w, y);
    c.line(pen, x, y + h, x + w, y + h);
    c.line(pen, x, y, x, y + h);
    c.line(pen, x + w, y, x + w, y + h);
  }
}

void KVContempToolBar::DrawToolBarItemText(kvp::HDC dc, Rect* rect, std::uint32_t state, const char16_t* text) {
  if (!rect || !text) return;
  std::u16string_view label(text);
  label = label.substr(0, label.find(u','));  // the rest is the item's tip
  if (label.empty()) return;
  Canvas c(dc);
  if (!c) return;
  gp::GpFont* font = MakeFont();
  gp::GpStringFormat* format = nullptr;
  // Without wrapping the label stays on one line, and without clipping it can run past the box,
  // which is why its width is measured below.
  gp::create_string_format(gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsNoClip, &format);
  gp::set_string_format_align(format, gp::StringAlignmentCenter);
  gp::set_string_format_line_align(format, gp::StringAlignmentCenter);
  KVColorHelper colour = m_text;
  if (state & kDisabled) colour.SetFromCOLORREF(gdi::get_sys_color(kvp::COLOR_GRAYTEXT));
  gp::GpBrush* brush = nullptr;
  gp::create_solid_fill(colour.GetValue() | 0xFF000000u, &brush);
  std::u16string shown(label);
  const gp::RectF box{static_cast<float>(rect->left), static_cast<float>(rect->top),
                      static_cast<float>(width(rect)), static_cast<float>(height(rect))};
  if (font) {
    // A label wider than the item is cut, with an ellipsis character.
    auto fits = [&](const std::u16string& t) {
      // An empty layout rect sets no limit, so the size returned is the label's natural one.
      gp::RectF size{};
      gp::measure_string(c.get(), t.c_str(), static_cast<std::int32_t>(t.size()), font, gp::RectF{0, 0, 0, 0},
                         format, &size);
      return size.width <= box.width;
    };
    if (!fits(shown)) {
      std::u16string base = shown;
      // Each turn drops one more unit before the ellipsis is put back, so "Settings" is tried with
      // seven letters, then six. The loop ends at the latest with the ellipsis alone. pop_back
      // needs a non-empty base, which the early return above and the loop condition ensure.
      do {
        base.pop_back();
        shown = base + u"\u2026";
      } while (!base.empty() && !fits(shown));
    }
    gp::draw_string(c.get(), shown.c_str(), static_cast<std::int32_t>(shown.size()), font, box, format, brush);
  }
  gp::delete_brush(brush);
  gp::delete_string_format(format);
  gp::delete_font(font);
}

void KVContempToolBar::DrawToolBarItem(kvp::HDC dc, Rect* rect, fn_toolitem* item, std::uint32_t state,
                                       std::int32_t dropWidth, std::int32_t hot, std::int32_t pictureHeight) {
  if (!rect || !item) return;
  const bool dropDown = drop_down(item);
  // A drop-down shows its current sub-item, if it has one and m_runInPainter is off. m_current
  // still points at the chosen item after the call.
  m_current = dropDown && !m_runInPainter && item->current ? item->current : item;
  const BitmapEffect effect = effect_for(state, hot != 0);
  kvp::HBITMAP picture = m_current->picture;
  if ((state & (kPressed | kChecked)) && !m_showTextLabels && m_current->pictureDown) picture = m_current->pictureDown;
  Rect r{rect->left, rect->top - 1, rect->right, rect->bottom - 1};
  const bool horizontal = item->alignment == 0 || item->alignment == 2;
  const std::int32_t right = r.right;
  // With the other alignments the arrow strip is cut off the picture area; the saved right edge is
  // put back before the arrow is drawn.
  if (dropDown && !horizontal) r.right -= dropWidth;
  if (!m_showTextLabels) {
    DrawBitmap(dc, m_current->id, &r, state, picture, m_current->transparent, effect);
  } else {
    const char16_t* label = item->text;
    if (dropDown && !m_ideToolBar && !m_runInPainter) label = item->current ? item->current->text : nullptr;
    Rect pic = r, text = r;
    if (m_ideToolBar) {
      // For a rect from 0 to 40 and a pictureHeight of 16, the picture runs from -1 to 21 and the
      // text from 21 to 39.
      pic.bottom = r.top + pictureHeight + 6;
      text.top = pic.bottom;
    } else {
      pic.bottom = rect->bottom - 13;
      text = Rect{r.left, rect->bottom - 13, r.right, rect->bottom - 2};
    }
    DrawBitmap(dc, m_current->id, &pic, state, picture, m_current->transparent, effect);
    DrawToolBarItemText(dc, &text, state, label);
  }
  if (dropDown) {
    r.right = right;
    DrawDropDownButton(dc, &r, dropWidth, state, horizontal ? 1 : 0);
  }
  // r has its full width again here, so the box takes in the arrow strip too.
  DrawHighlight(dc, &r, state);
}

void KVContempToolBar::DrawItem(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state, std::int32_t hot) {
  if (!rect) return;
  // Kind 2 has its own drawing; an id without item info goes on as a plain button.
  if (const KVToolBarItemInfo* info = GetItemInfo(id); info && info->kind == 2) {
    DrawDropDown(dc, id, rect, state);
    return;
  }
  const BitmapEffect effect = effect_for(state, hot != 0);
  // The highlight goes down before the picture, which then lies on top of it. DrawToolBarItem
  // draws the two the other way round.
  DrawHighlight(dc, rect, state);
  if (!m_showTextLabels) {
    DrawBitmap(dc, static_cast<std::uintptr_t>(id), rect, state, effect);
    return;
  }
  Rect pic{rect->left, rect->top, rect->right, rect->bottom - 12};
  DrawBitmap(dc, static_cast<std::uintptr_t>(id), &pic, state, effect);
  Rect text{rect->left, rect->bottom - 12, rect->right, rect->bottom - 2};
  DrawItemText(dc, id, &text, state);
}

void KVContempToolBar::DrawItemText(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) {
  if (const KVToolBarItemInfo* info = GetItemInfo(id)) DrawToolBarItemText(dc, rect, state, info->text.c_str());
}

void KVContempToolBar::DrawDropDown(kvp::HDC dc, std::uint32_t id, Rect* rect, std::uint32_t state) {
  if (!rect) return;
  // A pressed drop-down gets an outline that is open at the bottom and has no fill, in place of
  // the highlight box.
  if (state & kPressed) {
    Canvas c(dc);
    if (c) {
      const float l = static_cast<float>(rect->left), t = static_cast<float>(rect->top);
      const float r = static_cast<float>(rect->right), b = static_cast<float>(rect->bottom);
      const gp::ARGB pen = m_highlightPen.GetValue() | 0xFF000000u;
      c.line(pen, l, t, r, t);
      c.line(pen, l, t, l, b);
      c.line(pen, r, t, r, b);
    }
  } else {
    DrawHighlight(dc, rect, state);
  }
  const BitmapEffect effect = effect_for(state, true);
  if (!m_showTextLabels) {
    DrawBitmap(dc, static_cast<std::uintptr_t>(id), rect, state, effect);
  } else {
    Rect pic{rect->left, rect->top, rect->right, rect->bottom - 12};
    DrawBitmap(dc, static_cast<std::uintptr_t>(id), &pic, state, effect);
    // The text ends 15 pixels early, the same width that is handed to DrawDropDownButton for the
    // arrow.
    Rect text{rect->left, rect->bottom - 12, rect->right - 15, rect->bottom - 2};
    DrawItemText(dc, id, &text, state);
  }
  DrawDropDownButton(dc, rect, 15, state, 0);
}

void KVContempToolBar::DrawDropDownButton(kvp::HDC dc, Rect* rect, std::int32_t arrowWidth, std::uint32_t state,
                                          std::int32_t atEdge) {
  Canvas c(dc);
  if (!c || !rect) return;
  if ((state & kHot) && !(state & kPressed) && !atEdge) {
    const float sx = static_cast<float>(rect->right - arrowWidth - 2);
    c.line(kArrowSeparator, sx, static_cast<float>(rect->top + 2), sx, static_cast<float>(rect->bottom - 2));
  }
  // Centres an arrow 5 wide and 3 high. For a rect from 0,0 to 100,24 and an arrowWidth of 15, y
  // is 10 and x is 85 + 5 = 90, with the dividing line at 83.
  std::int32_t y = rect->top + (height(rect) - 3) / 2;
  std::int32_t x = rect->right - arrowWidth + (arrowWidth - 5) / 2;
  if (atEdge) {
    x = rect->right - 7;
    // A narrow item without labels has its arrow in the bottom right corner, in the last 5 columns
    // and the last 3 rows.
    if (!m_showTextLabels && width(rect) <= 30) {
      x = rect->right - 5;
      y = rect->bottom - 3;
    }
  }
  const gp::ARGB ink = (state & kDisabled) ? kArrowDisabled : kArrow;
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);
  // The arrow points down: a row of five pixels, a row of three, and a diagonal that ends on the
  // tip at fx + 2, fy + 2.
  c.line(ink, fx, fy, fx + 4, fy);
  c.line(ink, fx + 1, fy + 1, fx + 3, fy + 1);
  c.line(ink, fx, fy, fx + 2, fy + 2);
}
