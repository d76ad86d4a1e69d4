// The menu renderer base: settings, reference counting, the drawing start-up
// shared by all renderers, popup-window subclassing, the contrast rule, the
// tabbed item text, the item pictures and the picture column.
#include "base/render/menu/menurenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

std::int32_t KVBaseMenuRenderer::m_nRefCount = 0;
std::uintptr_t KVBaseMenuRenderer::m_gdiplusToken = 0;

namespace {

constexpr char16_t kPropName[] = u"MRThis";

KVColorHelper sys_colour(int index) {
  KVColorHelper c;
  c.SetFromCOLORREF(gdi::get_sys_color(index));
  return c;
}

// The live renderers and the registered item records.
struct Registry {
  std::mutex lock;
  std::unordered_set<const KVBaseMenuRenderer*> renderers;
  std::unordered_set<const rtmen*> records;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives every static renderer
  return *r;
}

}  // namespace

namespace kvshared::menu {

void register_record(rtmen* record) {
  if (!record) return;
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().records.insert(record);
}

void unregister_record(rtmen* record) {
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().records.erase(record);
}

rtmen* find_record(std::uintptr_t itemData) {
  auto* record = reinterpret_cast<rtmen*>(itemData);
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  if (!record || !r.records.count(record)) return nullptr;
  return record->renderer && r.renderers.count(record->renderer) ? record : nullptr;
}

bool renderer_alive(const KVBaseMenuRenderer* renderer) {
  std::lock_guard<std::mutex> hold(registry().lock);
  return renderer && registry().renderers.count(renderer);
}

}  // namespace kvshared::menu

KVBaseMenuRenderer::KVBaseMenuRenderer()
    : m_textBK(sys_colour(kvp::COLOR_MENU)),
      m_text(sys_colour(kvp::COLOR_MENUTEXT)),
      m_highlight(sys_colour(kvp::COLOR_HIGHLIGHT)),
      m_highlightPen(sys_colour(kvp::COLOR_HIGHLIGHT)),
      m_menuBar(sys_colour(kvp::COLOR_BTNFACE)),
      m_hotlight(sys_colour(kvp::COLOR_HOTLIGHT)),
      m_bitmapBK(0xFFDCDCDCu),
      m_bitmapTransparent(0xFFC0C0C0u),
      m_checkboxBK(0xFFC8C8FFu),
      m_checkMarkWidth(gdi::get_system_metrics(kvp::SM_CXMENUCHECK)) {
  if (m_nRefCount == 0) gp::startup(&m_gdiplusToken);
  ++m_nRefCount;
  std::lock_guard<std::mutex> hold(registry().lock);
  registry().renderers.insert(this);
}

KVBaseMenuRenderer::~KVBaseMenuRenderer() {
  {
    std::lock_guard<std::mutex> hold(registry().lock);
    registry().renderers.erase(this);
  }
  for (auto* store : {&m_normal, &m_shadow, &m_disabled}) {
    for (auto& [id, picture] : *store) gp::dispose_image(picture);
    store->clear();
  }
  gp::dispose_image(m_checkBitmap);
  if (m_menuBarBrush) gdi::delete_object(m_menuBarBrush);
  if (--m_nRefCount == 0) {
    gp::shutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
  }
}

std::int32_t KVBaseMenuRenderer::AddRef() { return ++m_refs; }

std::int32_t KVBaseMenuRenderer::Release() {
  if (--m_refs <= 0) {
    m_refs = 0;
    DeleteObject();
    return 0;
  }
  return m_refs;
}

// ---- Settings ----------------------------------------------------------------------------------

void KVBaseMenuRenderer::SetTextBKColor(kvp::COLORREF c) { m_textBK.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetTextBKColor() const { return m_textBK.ToCOLORREF(); }
void KVBaseMenuRenderer::SetTextColor(kvp::COLORREF c) { m_text.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetTextColor() const { return m_text.ToCOLORREF(); }
void KVBaseMenuRenderer::SetHighlightColor(kvp::COLORREF c, std::int32_t transparent) {
  m_highlight.SetFromCOLORREF(c);
  m_highlightTransparent = transparent;
}
kvp::COLORREF KVBaseMenuRenderer::GetHighlightColor() const { return m_highlight.ToCOLORREF(); }
void KVBaseMenuRenderer::SetHighlightPenColor(kvp::COLORREF c) { m_highlightPen.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetHighlightPenColor() const { return m_highlightPen.ToCOLORREF(); }
void KVBaseMenuRenderer::SetMenuBarColor(kvp::COLORREF c) { m_menuBar.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetMenuBarColor() const { return m_menuBar.ToCOLORREF(); }
void KVBaseMenuRenderer::SetHotlightColor(kvp::COLORREF c) { m_hotlight.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetHotlightColor() const { return m_hotlight.ToCOLORREF(); }
void KVBaseMenuRenderer::SetBitmapBKColor(kvp::COLORREF c, std::int32_t) { m_bitmapBK.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetBitmapBKColor() const { return m_bitmapBK.ToCOLORREF(); }
void KVBaseMenuRenderer::SetBitmapTransparentColor(kvp::COLORREF c) { m_bitmapTransparent.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetBitmapTransparentColor() const { return m_bitmapTransparent.ToCOLORREF(); }
void KVBaseMenuRenderer::SetCheckboxBKColor(kvp::COLORREF c) { m_checkboxBK.SetFromCOLORREF(c); }
kvp::COLORREF KVBaseMenuRenderer::GetCheckboxBKColor() const { return m_checkboxBK.ToCOLORREF(); }

void KVBaseMenuRenderer::SetHighlightBorder(std::int32_t on) { m_highlightBorder = on; }
std::int32_t KVBaseMenuRenderer::GetHighlightBorder() const { return m_highlightBorder; }
void KVBaseMenuRenderer::SetHighlightTransparent(std::int32_t on) { m_highlightTransparent = on; }
std::int32_t KVBaseMenuRenderer::GetHighlightTransparent() const { return m_highlightTransparent; }
void KVBaseMenuRenderer::SetHighlightDisabledItems(std::int32_t on) { m_highlightDisabled = on; }
std::int32_t KVBaseMenuRenderer::GetHighlightDisabledItems() const { return m_highlightDisabled; }
void KVBaseMenuRenderer::SetMenuBarRenderer(std::int32_t on) { m_isMenuBar = on; }
std::int32_t KVBaseMenuRenderer::IsMenuBarRenderer() const { return m_isMenuBar; }
void KVBaseMenuRenderer::SetShowBitmaps(std::int32_t on) {
  m_showBitmaps = on;
  m_styleFlags = on ? (m_styleFlags | 1u) : (m_styleFlags & ~1u);
}
std::int32_t KVBaseMenuRenderer::GetShowBitmaps() const { return m_showBitmaps; }
void KVBaseMenuRenderer::SetBitmapWidth(std::int32_t width) { m_bitmapWidth = width; }
std::int32_t KVBaseMenuRenderer::GetBitmapWidth() const { return m_bitmapWidth; }
void KVBaseMenuRenderer::SetBitmapBKGradient(std::int32_t on) { m_bitmapBKGradient = on; }
std::int32_t KVBaseMenuRenderer::GetBitmapBKGradient() const { return m_bitmapBKGradient; }
void KVBaseMenuRenderer::SetHighlightAlpha(std::uint8_t alpha) { m_highlightAlpha = alpha; }
std::uint8_t KVBaseMenuRenderer::GetHighlightAlpha() const { return m_highlightAlpha; }
std::uint32_t KVBaseMenuRenderer::GetStyleFlags() const { return m_styleFlags; }

void KVBaseMenuRenderer::SetFontFamily(const char16_t* family) { m_fontFamily = family ? family : u""; }
const char16_t* KVBaseMenuRenderer::GetFontFamiy() const { return m_fontFamily.c_str(); }
void KVBaseMenuRenderer::SetFontPointSize(std::int32_t points) { m_pointSize = points; }
std::int32_t KVBaseMenuRenderer::GetPointSize() const { return m_pointSize; }
void KVBaseMenuRenderer::SetFontBold(std::int32_t on) { m_bold = on; }
std::int32_t KVBaseMenuRenderer::GetFontBold() const { return m_bold; }
void KVBaseMenuRenderer::SetFontItalic(std::int32_t on) { m_italic = on; }
std::int32_t KVBaseMenuRenderer::GetFontItalic() const { return m_italic; }
void KVBaseMenuRenderer::SetFontUnderline(std::int32_t on) { m_underline = on; }
std::int32_t KVBaseMenuRenderer::GetFontUnderline() const { return m_underline; }

void KVBaseMenuRenderer::SetMenuCount(std::int32_t count) { m_menuCount = count; }
std::int32_t KVBaseMenuRenderer::GetMenuCount() const { return m_menuCount; }
void KVBaseMenuRenderer::SetLargerBitmap(std::int32_t on) {
  m_largerBitmap = on;
  m_currLarger = on;
}
std::int32_t KVBaseMenuRenderer::IsLargerBitmap() const { return m_largerBitmap; }
std::int32_t KVBaseMenuRenderer::IsCurrImageLarger16X16() const { return m_currLarger; }
void KVBaseMenuRenderer::SetRunInPainter(std::int32_t on) { m_runInPainter = on; }
std::int32_t KVBaseMenuRenderer::IsRunInPainter() const { return m_runInPainter; }
void KVBaseMenuRenderer::SetIDEMenu(std::int32_t on) { m_ideMenu = on; }
std::int32_t KVBaseMenuRenderer::IsIDEMenu() const { return m_ideMenu; }
void KVBaseMenuRenderer::SetSeperatorNumber(std::int32_t count) { m_separators = count; }
std::int32_t KVBaseMenuRenderer::GetSeperatorNumber() const { return m_separators; }
void KVBaseMenuRenderer::SetOBThis(ob_this* session) { m_session = session; }
void KVBaseMenuRenderer::SetKVThis(tagThis* host) { m_host = host; }
tagThis* KVBaseMenuRenderer::GetKVThis() const { return m_host; }
kvp::HMENU KVBaseMenuRenderer::GetMenuHandle() const { return m_menu; }
void KVBaseMenuRenderer::SetMenuBarBrush(kvp::HBRUSH brush) { m_menuBarBrush = brush; }
kvp::HBRUSH KVBaseMenuRenderer::GetMenuBarBrush() const { return m_menuBarBrush; }
void KVBaseMenuRenderer::SetCheckBitmap(Bitmap* bitmap) {
  if (bitmap != m_checkBitmap) gp::dispose_image(m_checkBitmap);
  m_checkBitmap = bitmap;
}
KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::GetcheckBitmap() const { return m_checkBitmap; }

// ---- Popup window subclassing ----------------------------------------------------------------

std::int32_t KVBaseMenuRenderer::Init(kvp::HMENU menu, std::int32_t isMenuBar) {
  m_menu = menu;
  m_isMenuBar = isMenuBar;
  if (!m_ideMenu && menu) return Subclass();
  return 0;
}

std::int32_t KVBaseMenuRenderer::Subclass() {
  kvp::HWND popup = usr::find_window(u"#32768", nullptr);
  if (!popup || !usr::is_window(popup)) return 0;
  m_popup = popup;
  usr::set_prop(popup, kPropName, this);
  m_prevProc = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(popup, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&SubclassWndProc)));
  return m_prevProc ? 1 : 0;
}

std::int32_t KVBaseMenuRenderer::UnSubclass() {
  std::int32_t result = 0;
  if (m_prevProc && m_popup) {
    usr::set_window_long_ptr(m_popup, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(m_prevProc));
    result = 1;
  }
  if (m_popup) usr::remove_prop(m_popup, kPropName);
  m_prevProc = nullptr;
  m_popup = nullptr;
  return result;
}

kvp::LRESULT KVBaseMenuRenderer::SubclassWndProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                                 kvp::LPARAM lParam) {
  auto* self = static_cast<KVBaseMenuRenderer*>(usr::get_prop(window, kPropName));
  if (!self || !self->m_prevProc) return usr::def_window_proc(window, message, wParam, lParam);
  const kvp::WNDPROC prev = self->m_prevProc;
  if (message == kvp::WM_DESTROY) self->UnSubclass();
  return usr::call_window_proc(prev, window, message, wParam, lParam);
}

// ---- Drawing services ------------------------------------------------------------------------

std::uint32_t KVBaseMenuRenderer::GetContrastColor(const KVColorHelper& text, const KVColorHelper& background) {
  static KVColorHelper result;  // lives for the process, as the callers expect
  result = text;
  KVColorHelper t = text, b = background;
  const double lt = t.GetLum(), lb = b.GetLum();
  if (background.GetValue() <= 0x96FFFFFFu) return result.GetValue();
  if (std::fabs(lt - lb) < 0.4) result.SetLum(lt > lb ? 0.0 : 1.0);
  return result.GetValue();
}

void KVBaseMenuRenderer::DrawTextWithTab(gp::GpGraphics* graphics, const gp::GpFont* font,
                                         const gp::GpStringFormat* format, const char16_t* text, gp::RectF* rect,
                                         const gp::GpBrush* brush) {
  if (!text || !*text || !rect || !format) return;
  const bool rtl = gp::string_format_flags(format) & gp::StringFormatFlagsDirectionRightToLeft;
  const std::u16string_view all(text);
  const std::size_t tab = all.find(u'\t');
  if (tab == std::u16string_view::npos) {
    gp::draw_string(graphics, text, -1, font, *rect, format, brush);
    return;
  }
  const std::u16string left(all.substr(0, tab)), right(all.substr(tab + 1));
  gp::RectF lsize{}, rsize{};
  gp::measure_string(graphics, left.c_str(), -1, font, gp::RectF{0, 0, 0, 0}, format, &lsize);
  gp::measure_string(graphics, right.c_str(), -1, font, gp::RectF{0, 0, 0, 0}, format, &rsize);
  const float lw = lsize.width, rw = rsize.width;
  const float gap = std::max(0.0f, rect->width - rw - lw);
  const gp::RectF lrect{rtl ? rect->x + rect->width - lw : rect->x, rect->y, lw, rect->height};
  gp::draw_string(graphics, left.c_str(), -1, font, lrect, format, brush);
  const gp::RectF rrect{rtl ? rect->x : rect->x + lw + gap, rect->y, rect->width - lw - gap, rect->height};
  gp::draw_string(graphics, right.c_str(), -1, font, rrect, format, brush);
}

gp::GpFont* KVBaseMenuRenderer::MakeFont(const char16_t* family, float points, int style) const {
  gp::GpFont* font = nullptr;
  if (gp::create_font(family, points, style, &font) == gp::Ok) return font;
  if (gp::create_font(u"Tahoma", points > 0 ? points : 8.0f, style, &font) == gp::Ok) return font;
  return nullptr;
}

bool KVBaseMenuRenderer::IsRightToLeft() const {
  return m_current && m_current->owner &&
         (usr::get_window_long(m_current->owner, kvp::GWL_EXSTYLE) & static_cast<std::int32_t>(kvp::WS_EX_RIGHT));
}
