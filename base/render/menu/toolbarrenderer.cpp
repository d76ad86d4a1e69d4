// The toolbar renderer base: settings, reference counting, the drawing
// start-up shared by all toolbar renderers, item information, the four
// picture stores and the drawing of a stored picture by id.
#include <algorithm>

#include "base/render/menu/menurenderer.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;

// Number of live renderers in the process, shared by them together with the token below. The
// constructor that finds 0 starts GDI+, and the destructor that brings it back to 0 shuts GDI+
// down.
std::int32_t KVBToolbarRenderer::m_nRefCount = 0;
std::uintptr_t KVBToolbarRenderer::m_gdiplusToken = 0;

namespace {

// Lets the constructor's initializer list fill a colour field straight from a system colour index.
KVColorHelper sys_colour(int index) {
  KVColorHelper c;
  c.SetFromCOLORREF(gdi::get_sys_color(index));
  return c;
}

}  // namespace

// The system colours are read once, here; a later change of the desktop colours reaches these
// fields through the setters. The values written out are opaque ARGB.
KVBToolbarRenderer::KVBToolbarRenderer()
    : m_bk(sys_colour(kvp::COLOR_BTNFACE)),
      m_text(0xFF000000u),
      m_highlight(sys_colour(kvp::COLOR_HIGHLIGHT)),
      m_highlightPen(sys_colour(kvp::COLOR_HIGHLIGHT)),
      m_hotlight(sys_colour(kvp::COLOR_HOTLIGHT)),
      m_checkBK(0xFFE6E6FFu),
      m_pictureKey(0xFFC0C0C0u) {
  if (m_nRefCount == 0) gp::startup(&m_gdiplusToken);
  ++m_nRefCount;
}

KVBToolbarRenderer::~KVBToolbarRenderer() {
  // The pictures are GDI+ objects, so they must be disposed of before the shutdown below, which
  // may run in this same destructor.
  for (Store* store : {&m_normal, &m_shadow, &m_disabled, &m_pressed}) {
    for (auto& [id, picture] : *store) gp::dispose_image(picture);
    store->clear();
  }
  m_info.clear();
  if (--m_nRefCount == 0) {
    gp::shutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
  }
}

// Has nothing left to prepare, since the constructor has already started GDI+; it reports success.
std::int32_t KVBToolbarRenderer::Init() { return 1; }

std::int32_t KVBToolbarRenderer::AddRef() { return ++m_refs; }

std::int32_t KVBToolbarRenderer::Release() {
  // At zero the object hands itself to DeleteObject. The literal 0 is returned instead of m_refs
  // so that no member is read after that call.
  if (--m_refs <= 0) {
    m_refs = 0;
    DeleteObject();
    return 0;
  }
  return m_refs;
}

void KVBToolbarRenderer::SetOBThis(ob_this* session) { m_session = session; }
void KVBToolbarRenderer::SetTBThis(fn_toolthis* toolbar) { m_toolbar = toolbar; }

// ---- Settings ----------------------------------------------------------------------------------

void KVBToolbarRenderer::SetBKColor(kvp::COLORREF c, std::int32_t gradient) {
  // Overwrites the gradient flag too, the same field SetGradientBackground sets, so a caller
  // changing just the colour must pass the current flag along.
  m_bk.SetFromCOLORREF(c);
  m_gradient = gradient;
}
kvp::COLORREF KVBToolbarRenderer::GetBKColor() const { return m_bk.ToCOLORREF(); }
void KVBToolbarRenderer::SetGradientBackground(std::int32_t on) { m_gradient = on; }
std::int32_t KVBToolbarRenderer::GetGradientBackground() const { return m_gradient; }
void KVBToolbarRenderer::SetTextColor(kvp::COLORREF c) { m_text.SetFromCOLORREF(c); }
kvp::COLORREF KVBToolbarRenderer::GetTextColor() const { return m_text.ToCOLORREF(); }
// Replaces the transparency flag along with the colour; SetHighlightTransparent changes the flag
// alone.
void KVBToolbarRenderer::SetHighlightColor(kvp::COLORREF c, std::int32_t transparent) {
  m_highlight.SetFromCOLORREF(c);
  m_highlightTransparent = transparent;
}
kvp::COLORREF KVBToolbarRenderer::GetHighlightColor() const { return m_highlight.ToCOLORREF(); }
void KVBToolbarRenderer::SetHighlightTransparent(std::int32_t on) { m_highlightTransparent = on; }
std::int32_t KVBToolbarRenderer::GetHighlightTransparent() const { return m_highlightTransparent; }
void KVBToolbarRenderer::SetHighlightPenColor(kvp::COLORREF c) { m_highlightPen.SetFromCOLORREF(c); }
kvp::COLORREF KVBToolbarRenderer::GetHighlightPenColor() const { return m_highlightPen.ToCOLORREF(); }
void KVBToolbarRenderer::SetHotlightColor(kvp::COLORREF c) { m_hotlight.SetFromCOLORREF(c); }
kvp::COLORREF KVBToolbarRenderer::GetHotlightColor() const { return m_hotlight.ToCOLORREF(); }
void KVBToolbarRenderer::SetCheckBKColor(kvp::COLORREF c) { m_checkBK.SetFromCOLORREF(c); }
kvp::COLORREF KVBToolbarRenderer::GetCheckBKColor() const { return m_checkBK.ToCOLORREF(); }
// Stored pictures were flattened onto the key in force when they were added, and drawing hides
// exactly the current key, so set this before adding pictures. The DrawBitmap overload for the
// current toolbar item resets the key from the button-face colour, which replaces a value set
// here.
void KVBToolbarRenderer::SetBitmapTransparentColor(kvp::COLORREF c) { m_pictureKey.SetFromCOLORREF(c); }
kvp::COLORREF KVBToolbarRenderer::GetBitmapTransparentColor() const { return m_pictureKey.ToCOLORREF(); }
void KVBToolbarRenderer::SetHighlightAlpha(std::uint8_t alpha) { m_highlightAlpha = alpha; }
std::uint8_t KVBToolbarRenderer::GetHighlightAlpha() const { return m_highlightAlpha; }
void KVBToolbarRenderer::SetHighlightDisabledItems(std::int32_t on) { m_highlightDisabled = on; }
std::int32_t KVBToolbarRenderer::GetHighlightDisabledItems() const { return m_highlightDisabled; }
void KVBToolbarRenderer::SetHighlightBorder(std::int32_t on) { m_highlightBorder = on; }
std::int32_t KVBToolbarRenderer::GetHighlightBorder() const { return m_highlightBorder; }
void KVBToolbarRenderer::SetGrabBarWidth(std::int32_t width) { m_grabBarWidth = width; }
std::int32_t KVBToolbarRenderer::GetGrabBarWidth() const { return m_grabBarWidth; }
void KVBToolbarRenderer::SetSeparatorWidth(std::int32_t width) { m_separatorWidth = width; }
std::int32_t KVBToolbarRenderer::GetSeparatorWidth() const { return m_separatorWidth; }
// A null family is stored as an empty string, because assigning a null pointer to the string would
// be undefined.
void KVBToolbarRenderer::SetFontFamily(const char16_t* family) { m_fontFamily = family ? family : u""; }
// The pointer belongs to m_fontFamily and stops being valid once SetFontFamily changes the string
// or the renderer goes away.
const char16_t* KVBToolbarRenderer::GetFontFamiy() const { return m_fontFamily.c_str(); }
void KVBToolbarRenderer::SetFontPointSize(float points) { m_pointSize = points; }
float KVBToolbarRenderer::GetPointSize() const { return m_pointSize; }
void KVBToolbarRenderer::SetFontBold(std::int32_t on) { m_bold = on; }
std::int32_t KVBToolbarRenderer::GetFontBold() const { return m_bold; }
void KVBToolbarRenderer::SetFontItalic(std::int32_t on) { m_italic = on; }
std::int32_t KVBToolbarRenderer::GetFontItalic() const { return m_italic; }
void KVBToolbarRenderer::SetFontUnderline(std::int32_t on) { m_underline = on; }
std::int32_t KVBToolbarRenderer::GetFontUnderline() const { return m_underline; }
void KVBToolbarRenderer::SetShowTextLabels(std::int32_t on) { m_showTextLabels = on; }
std::int32_t KVBToolbarRenderer::GetShowTextLabels() const { return m_showTextLabels; }
void KVBToolbarRenderer::SetRunInPainter(std::int32_t on) { m_runInPainter = on; }
std::int32_t KVBToolbarRenderer::IsRunInPainter() const { return m_runInPainter; }
void KVBToolbarRenderer::SetIDEToolBar(std::int32_t on) { m_ideToolBar = on; }
std::int32_t KVBToolbarRenderer::IsIDEToolBar() const { return m_ideToolBar; }
void KVBToolbarRenderer::SetQVFormBar(std::int32_t on) { m_qvFormBar = on; }
std::int32_t KVBToolbarRenderer::IsQVFormBar() const { return m_qvFormBar; }

// Builds a new font from the current settings on each call; the caller owns it and must delete it.
// The result is null when neither the chosen family nor the fallback can be created.
gp::GpFont* KVBToolbarRenderer::MakeFont() const {
  const int style = (m_bold ? gp::FontStyleBold : 0) | (m_italic ? gp::FontStyleItalic : 0) |
                    (m_underline ? gp::FontStyleUnderline : 0);
  gp::GpFont* font = nullptr;
  if (gp::create_font(m_fontFamily.c_str(), m_pointSize, style, &font) == gp::Ok) return font;
  // The fallback keeps the style and the requested size, except that a size of zero or less
  // becomes 8 points: 10 stays 10, and 0 becomes 8.
  if (gp::create_font(u"Tahoma", m_pointSize > 0 ? m_pointSize : 8.0f, style, &font) == gp::Ok) return font;
  return nullptr;
}

// ---- Item information ----------------------------------------------------------------------------

bool KVBToolbarRenderer::AddItemInfo(std::uint32_t id, const char16_t* text) {
  KVToolBarItemInfo info;
  info.id = id;
  info.text = text ? text : u"";
  return m_info.emplace(id, std::move(info)).second;
}

// The pointer refers to the entry inside m_info, so it can be edited in place but must not be used
// after DeleteItemInfo for that id.
KVToolBarItemInfo* KVBToolbarRenderer::GetItemInfo(std::uint32_t id) {
  auto it = m_info.find(id);
  return it == m_info.end() ? nullptr : &it->second;
}

bool KVBToolbarRenderer::DeleteItemInfo(std::uint32_t id) { return m_info.erase(id) != 0; }

// ---- Pictures ----------------------------------------------------------------------------------

bool KVBToolbarRenderer::Insert(Store& store, std::uintptr_t id, Bitmap* picture) {
  if (!picture) return false;
  if (!store.emplace(id, picture).second) {
    gp::dispose_image(picture);
    return false;
  }
  return true;
}

const KVBToolbarRenderer::Bitmap* KVBToolbarRenderer::Find(const Store& store, std::uintptr_t id) {
  auto it = store.find(id);
  return it == store.end() ? nullptr : it->second;
}

// The common end of the loading overloads. It consumes the picture, stores a flattened copy and,
// for a normal picture, derives the shadow and disabled versions at once. With m_addingPressed
// set, the copy goes to the pressed store alone, and the item overload of DrawBitmap derives other
// versions when a paint needs them.
bool KVBToolbarRenderer::AddBitmap(Bitmap* picture, std::uintptr_t id) {
  if (!picture) {
    // The pending key belongs to one picture, so it is cleared on this exit as well; otherwise the
    // next picture would be derived with a foreign transparent colour.
    m_pendingKey = -1;
    return false;
  }
  // Translucent and transparent parts are composited onto the key colour.
  const gp::ARGB key = m_pictureKey.GetValue();
  Bitmap* copy = KVBaseMenuRenderer::FlattenOnto(picture, key);
  gp::dispose_image(picture);
  const bool pressed = m_addingPressed != 0;
  bool ok = Insert(pressed ? m_pressed : m_normal, id, copy);
  // Insert has disposed of the copy when it returns false, so the versions may be made from it
  // only after success.
  if (ok && !pressed) {
    ok = Insert(m_shadow, id, KVBaseMenuRenderer::MakeShadowBitmap(copy, key, m_pendingKey));
    if (ok) ok = Insert(m_disabled, id, KVBaseMenuRenderer::MakeDisabledBitmap(copy, key, m_pendingKey));
  }
  m_pendingKey = -1;
  return ok;
}

// Returns true without opening the file when the id already has a normal picture, and the old
// picture stays. Call RemoveBitmap first to load a changed file under the same id.
bool KVBToolbarRenderer::AddBitmap(const char16_t* file, std::uintptr_t id) {
  if (m_normal.count(id)) return true;
  if (!file) return false;
  Bitmap* picture = nullptr;
  // The test is case-sensitive and looks anywhere in the path, so "A.ICO" skips the icon branch
  // and goes straight to the general decoder.
  if (std::u16string_view(file).find(u".ico") != std::u16string_view::npos) {
    const std::int32_t size = KVBaseMenuRenderer::IconFileSize(file);
    auto icon = static_cast<kvp::HICON>(gdi::load_image(nullptr, file, kvp::IMAGE_ICON, size, size,
                                                        kvp::LR_LOADFROMFILE));
    if (icon) {
      gp::image_from_hicon(icon, &picture);
      // The GDI+ picture no longer needs the icon, and this one was loaded from a file without
      // sharing, so it has to be destroyed here.
      gdi::destroy_icon(icon);
    }
  }
  // Also reached when an icon file could not be loaded or converted as an icon, which gives the
  // general decoder a second try.
  if (!picture) {
    if (gp::GpBitmap* decoded = gp::bitmap_from_file(file)) {
      gp::image_from_bitmap(decoded, &picture);
      gp::dispose_bitmap(decoded);
    }
  }
  return picture && AddBitmap(picture, id);
}

// The caller keeps the bitmap and palette; neither is deleted here. The transparent colour travels
// in m_pendingKey to the picture overload, where -1 stands for no such colour.
bool KVBToolbarRenderer::AddBitmap(kvp::HBITMAP bitmap, kvp::HPALETTE palette, std::uintptr_t id,
                                   kvp::COLORREF transparent) {
  if (m_normal.count(id)) return true;
  m_pendingKey = static_cast<std::int32_t>(transparent);
  Bitmap* picture = nullptr;
  if (gp::image_from_hbitmap(bitmap, palette, &picture) != gp::Ok) {
    m_pendingKey = -1;
    return false;
  }
  return AddBitmap(picture, id);
}

// With a module the resource is a bitmap of that module; without one it is a system icon. Failure
// to load returns false and stores nothing.
bool KVBToolbarRenderer::AddBitmap(kvp::HMODULE module, std::uint32_t resource, std::uintptr_t id) {
  if (m_normal.count(id)) return true;
  Bitmap* picture = nullptr;
  // Integer resource names have 16 bits, so higher bits are cut off: 0x10065 becomes 0x65.
  const char16_t* name = gdi::make_int_resource(resource & 0xFFFFu);
  if (module) {
    // LR_LOADMAP3DCOLORS replaces the standard grey shades with the current 3D system colours
    // while loading.
    auto bitmap = static_cast<kvp::HBITMAP>(gdi::load_image(
        module, name, kvp::IMAGE_BITMAP, 0, 0, kvp::LR_CREATEDIBSECTION | kvp::LR_LOADMAP3DCOLORS));
    if (!bitmap) return false;
    gp::image_from_hbitmap(bitmap, nullptr, &picture);
    gdi::delete_object(bitmap);
  } else {
    // An icon from LoadIcon is shared by the system, so unlike the bitmap above it is not released
    // after the conversion.
    kvp::HICON icon = gdi::load_icon(nullptr, name);
    if (!icon) return false;
    gp::image_from_hicon(icon, &picture);
  }
  return picture && AddBitmap(picture, id);
}

// The icon stays the caller's; only the picture made from it is handed on and consumed.
bool KVBToolbarRenderer::AddBitmap(kvp::HICON icon, std::uintptr_t id) {
  if (m_normal.count(id)) return true;
  Bitmap* picture = nullptr;
  if (gp::image_from_hicon(icon, &picture) != gp::Ok) return false;
  return AddBitmap(picture, id);
}

// Stores the picture as given: no flattening onto the key colour and no derived versions.
// Ownership passes to Insert, so a duplicate id disposes of the picture.
bool KVBToolbarRenderer::AddDownBitmap(Bitmap* picture, std::uintptr_t id) { return Insert(m_pressed, id, picture); }

// Goes through the four stores even after a miss, so a partly filled id is still cleared. The
// result is true when the normal, shadow and disabled versions all existed; a missing pressed
// picture does not count against it.
bool KVBToolbarRenderer::RemoveBitmap(std::uintptr_t id) {
  bool all = true;
  for (Store* store : {&m_normal, &m_shadow, &m_disabled, &m_pressed}) {
    auto it = store->find(id);
    if (it == store->end()) {
      if (store != &m_pressed) all = false;
      continue;
    }
    gp::dispose_image(it->second);
    store->erase(it);
  }
  return all;
}

// This and the three getters below lend the stored picture or return null. The caller must not
// dispose of it, and RemoveBitmap for the id ends its life.
const KVBToolbarRenderer::Bitmap* KVBToolbarRenderer::GetBitmap(std::uintptr_t id) const { return Find(m_normal, id); }
const KVBToolbarRenderer::Bitmap* KVBToolbarRenderer::GetShadowBitmap(std::uintptr_t id) const {
  return Find(m_shadow, id);
}
const KVBToolbarRenderer::Bitmap* KVBToolbarRenderer::GetDisabledBitmap(std::uintptr_t id) const {
  return Find(m_disabled, id);
}
const KVBToolbarRenderer::Bitmap* KVBToolbarRenderer::GetDownBitmap(std::uintptr_t id) const {
  return Find(m_pressed, id);
}

// Picks a stored version by state, then centres it in the rectangle. It loads nothing: an id
// without a suitable picture draws nothing.
void KVBToolbarRenderer::DrawBitmap(kvp::HDC dc, std::uintptr_t id, Rect* rect, std::uint32_t state,
                                    BitmapEffect effect) {
  if (!rect) return;
  const Bitmap* picture = nullptr;
  // Disabled wins over pressed and has no fallback, while a pressed state without its own picture
  // uses the normal one.
  if (state & kDisabled) {
    picture = Find(m_disabled, id);
  } else {
    if (state & kPressed) picture = Find(m_pressed, id);
    if (!picture) picture = Find(m_normal, id);
  }
  if (!picture) return;
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) != gp::Ok) return;
  gp::set_page_unit(g, gp::UnitPixel);
  gp::GpImageAttributes* attributes = nullptr;
  gp::create_image_attributes(&attributes);
  // Turns pixels of exactly the key colour fully transparent while drawing. The alpha is forced to
  // opaque because the flattened pixels carry that alpha.
  const gp::ColorRemap remap{m_pictureKey.GetValue() | 0xFF000000u, 0x00000000u};
  gp::set_remap_table(attributes, &remap, 1);

  const std::int32_t rw = rect->right - rect->left, rh = rect->bottom - rect->top;
  // A larger picture is scaled down on each axis separately, a smaller one keeps its size. In a
  // rectangle 22 wide, a picture of 16 gets the offset (22 - 16) / 2 = 3, and one of 24 is drawn
  // 22 wide at offset 0.
  const std::int32_t dw = std::min(gp::image_width(picture), rw), dh = std::min(gp::image_height(picture), rh);
  const bool effects = (state & kHot) && !(state & kDisabled);
  DrawPicture(g, attributes, picture, effects && WantsShadow(effect) ? Find(m_shadow, id) : nullptr,
              rect->left + (rw - dw) / 2, rect->top + (rh - dh) / 2, dw, dh,
              effects ? effect : BitmapEffect::EffectNone);
  gp::dispose_image_attributes(attributes);
  gp::delete_graphics(g);
}

bool KVBToolbarRenderer::WantsShadow(BitmapEffect effect) {
  return effect == BitmapEffect::EffectPressedShadow || effect == BitmapEffect::EffectRaisedShadow;
}

// Draws the shadow first at the unshifted place and then the picture moved by 2 pixels, so the
// picture covers most of the shadow and an edge shows. At x = 10, a raised picture lands at 8 and
// a pressed one at 12, with the shadow at 10 in both cases.
void KVBToolbarRenderer::DrawPicture(gp::GpGraphics* g, const gp::GpImageAttributes* attributes,
                                     const Bitmap* picture, const Bitmap* shadow, std::int32_t x, std::int32_t y,
                                     std::int32_t w, std::int32_t h, BitmapEffect effect) {
  // The position is a parameter because x and y change between the two calls; the size and the
  // attributes are shared. The whole source image is stretched to w by h.
  auto draw = [&](const Bitmap* image, std::int32_t at, std::int32_t top) {
    gp::draw_image_rect_rect(g, image,
                             gp::RectF{static_cast<float>(at), static_cast<float>(top), static_cast<float>(w),
                                       static_cast<float>(h)},
                             gp::RectF{0, 0, static_cast<float>(gp::image_width(image)),
                                       static_cast<float>(gp::image_height(image))},
                             gp::UnitPixel, attributes);
  };
  if (shadow && WantsShadow(effect)) draw(shadow, x, y);
  if (effect == BitmapEffect::EffectPressed || effect == BitmapEffect::EffectPressedShadow) {
    x += 2;
    y += 2;
  } else if (effect == BitmapEffect::EffectRaised || effect == BitmapEffect::EffectRaisedShadow) {
    x -= 2;
    y -= 2;
  }
  draw(picture, x, y);
}
