// The item pictures of a menu renderer: three stores (normal, shadow,
// disabled) keyed by the item's id, and the overloads that make a picture
// from bitmaps, resources, icons and picture files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/render/menu/menurenderer.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;

namespace {

// An ARGB value has red above blue and a COLORREF the reverse: 0xFF102030 becomes 0x00302010. The
// alpha is dropped.
kvp::COLORREF colorref_of(gp::ARGB argb) {
  return kvp::rgb(static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
                  static_cast<std::uint8_t>(argb));
}

// The transparent colour must match with its alpha, the key by colour alone. A key of -1 means
// that there is none.
bool is_background(gp::ARGB p, gp::ARGB transparent, std::int32_t key) {
  return p == transparent || (key != -1 && colorref_of(p) == static_cast<kvp::COLORREF>(key));
}

bool larger_than_16(const gp::GpImage* picture) {
  return picture && (gp::image_width(picture) > 16 || gp::image_height(picture) > 16);
}

// Every pixel that is not background becomes what `paint` makes of it.
template <typename F>
gp::GpImage* repaint(const gp::GpImage* picture, gp::ARGB transparent, std::int32_t key, F paint) {
  // The source is left untouched. The caller owns the returned picture and gets null when there is
  // no source or it cannot be cloned.
  gp::GpImage* out = nullptr;
  if (!picture || gp::clone_image(picture, &out) != gp::Ok) return nullptr;
  const std::int32_t w = gp::image_width(out), h = gp::image_height(out);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const gp::ARGB p = gp::image_pixel(out, x, y);
      gp::set_image_pixel(out, x, y, paint(p, is_background(p, transparent, key)));
    }
  }
  return out;
}

bool embossed_mode() {
  const char* v = std::getenv("KVTOOLBARDISABLEMODE");
  if (!v) return false;
  // The value is cut to 9 characters and the last byte stays zero, so the comparison ends inside
  // the buffer. The variable is read again for each disabled picture, so a change affects those
  // made later.
  char buffer[10] = {};
  std::strncpy(buffer, v, sizeof buffer - 1);
  return std::strcmp(buffer, "1") == 0;
}

gp::ARGB opaque_sys(int index) { return gp::argb_of(gdi::get_sys_color(index)); }

}  // namespace

KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::IconPicture(kvp::HICON icon, bool keepAlpha) {
  gp::GpImage* picture = nullptr;
  if (gp::image_from_hicon(icon, &picture) != gp::Ok) return nullptr;
  // The scan stops at the first pixel that is neither fully clear nor fully opaque; without one
  // the picture is returned as it came.
  bool partial = false;
  const std::int32_t w = gp::image_width(picture), h = gp::image_height(picture);
  for (std::int32_t y = 0; y < h && !partial; ++y) {
    for (std::int32_t x = 0; x < w && !partial; ++x) {
      const std::uint32_t a = gp::image_pixel(picture, x, y) >> 24;
      partial = a != 0 && a != 255;
    }
  }
  if (partial && !keepAlpha) {
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const gp::ARGB p = gp::image_pixel(picture, x, y);
        // Without partial alpha a pixel is either there or not: 0x80FF0000 becomes 0xFFFF0000, and
        // a clear pixel becomes 0.
        gp::set_image_pixel(picture, x, y, (p >> 24) ? (p | 0xFF000000u) : 0);
      }
    }
  }
  return picture;
}

// Finds the smallest image side listed in the icon file's directory, so entries of 48, 32 and 16
// give 16. A file that cannot be opened, has a short header or lists no entries gives 16 too.
std::int32_t KVBaseMenuRenderer::IconFileSize(const char16_t* file) {
  const std::optional<std::string> name = kvp::file::host_path(file);
  FILE* f = name ? std::fopen(name->c_str(), "rb") : nullptr;
  if (!f) return 16;
  std::uint8_t header[6] = {};
  std::int32_t size = 16;
  if (std::fread(header, 1, 6, f) == 6) {
    const std::uint16_t count = static_cast<std::uint16_t>(header[4] | (header[5] << 8));
    std::int32_t smallest = -1;
    for (std::uint16_t i = 0; i < count; ++i) {
      std::uint8_t entry[16];
      // A directory that ends early still counts with the entries read so far.
      if (std::fread(entry, 1, 16, f) != 16) break;
      const std::int32_t side = std::min<std::int32_t>(entry[0], entry[1]);
      smallest = smallest < 0 ? side : std::min(smallest, side);
    }
    if (smallest >= 0) size = smallest;
  }
  std::fclose(f);
  return size;
}

kvp::HBITMAP KVBaseMenuRenderer::IconOnColour(kvp::HICON icon, kvp::COLORREF background) {
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(screen);
  // The bitmap is made for the screen DC, because a new memory DC holds a monochrome bitmap and
  // would give a monochrome one.
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(screen, 16, 16);
  kvp::HGDIOBJ old = gdi::select_object(dc, bitmap);
  kvp::HBRUSH brush = gdi::create_solid_brush(background);
  gdi::Rect all{0, 0, 16, 16};
  gdi::fill_rect(dc, &all, brush);
  gdi::delete_object(brush);
  gdi::draw_icon_ex(dc, 0, 0, icon, 16, 16, 0, nullptr, kvp::DI_NORMAL);
  // The bitmap must be out of the DC before the DC goes. It is then handed to the caller, who has
  // to delete it.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  gdi::release_dc(nullptr, screen);
  return bitmap;
}

// Draws the picture over a filled background of the same size. Clear pixels take the background
// colour exactly, which lets is_background recognise them afterwards; partly clear ones are mixed
// with it. The caller owns the copy.
KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::FlattenOnto(const Bitmap* picture, gp::ARGB background) {
  if (!picture) return nullptr;
  const std::int32_t w = gp::image_width(picture), h = gp::image_height(picture);
  Bitmap* copy = nullptr;
  gp::GpGraphics* g = nullptr;
  if (gp::create_image(w, h, &copy) != gp::Ok) return nullptr;
  if (gp::create_from_image(copy, &g) != gp::Ok) {
    gp::dispose_image(copy);
    return nullptr;
  }
  gp::GpBrush* clear = nullptr;
  gp::create_solid_fill(background, &clear);
  const gp::RectF all{0, 0, static_cast<float>(w), static_cast<float>(h)};
  gp::fill_rectangle(g, clear, all);
  gp::delete_brush(clear);
  gp::draw_image_rect_rect(g, picture, all, all, gp::UnitPixel, nullptr);
  gp::delete_graphics(g);
  return copy;
}

KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::MakeShadowBitmap(const Bitmap* picture, gp::ARGB transparent,
                                                                  std::int32_t key) {
  // Background pixels stay as they are and the rest take one flat colour, which leaves a
  // silhouette.
  return repaint(picture, transparent, key, [](gp::ARGB p, bool background) { return background ? p : 0xFF84829Cu; });
}

KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::MakeDisabledBitmap(const Bitmap* picture, gp::ARGB transparent,
                                                                    std::int32_t key) {
  if (!picture) return nullptr;
  if (!embossed_mode()) {
    return repaint(picture, transparent, key, [](gp::ARGB p, bool background) {
      if (background) return p;
      const std::uint32_t a = (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      // Grey is the mean of the three channels plus 20, held between 128 and 254. A mean of 112
      // gives 132, which is under 150 and becomes 128; 200 gives 220; 240 gives 260, which becomes
      // 220.
      const std::uint32_t v = a + 20 >= 255 ? 220 : a + 20 < 150 ? 128 : a + 20;
      return 0xFF000000u | (v << 16) | (v << 8) | v;
    });
  }
  // Embossed: a highlight copy under a shadow copy moved one pixel up and left.
  const kvp::COLORREF face = gdi::get_sys_color(kvp::COLOR_BTNFACE);
  const kvp::COLORREF light = gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT);
  auto tone = [&](gp::ARGB ink) {
    return repaint(picture, transparent, key, [&](gp::ARGB p, bool background) {
      const kvp::COLORREF c = colorref_of(p);
      // Besides the background, pixels in the button face colour, in 0xC0C0C0 or in the highlight
      // colour become clear, so that just the darker drawing is embossed.
      if (background || c == face || c == 0xC0C0C0u || c == light) return transparent & 0x00FFFFFFu;
      return ink;
    });
  };
  Bitmap* shadow = tone(opaque_sys(kvp::COLOR_BTNSHADOW));
  Bitmap* highlight = tone(opaque_sys(kvp::COLOR_BTNHIGHLIGHT));
  Bitmap* out = nullptr;
  const std::int32_t w = gp::image_width(picture), h = gp::image_height(picture);
  gp::GpGraphics* g = nullptr;
  if (shadow && highlight && gp::create_image(w, h, &out) == gp::Ok && gp::create_from_image(out, &g) == gp::Ok) {
    const gp::RectF all{0, 0, static_cast<float>(w), static_cast<float>(h)};
    // The highlight copy has to go first: the shadow copy then covers it except for the rim that
    // shows at the lower right.
    gp::draw_image_rect_rect(g, highlight, all, all, gp::UnitPixel, nullptr);
    gp::draw_image_rect_rect(g, shadow, gp::RectF{-1, -1, all.width, all.height}, all, gp::UnitPixel, nullptr);
    gp::delete_graphics(g);
  }
  gp::dispose_image(shadow);
  gp::dispose_image(highlight);
  return out;
}

bool KVBaseMenuRenderer::NoteSize(const Bitmap* picture) {
  // m_currLarger describes the latest picture, while m_largerBitmap stays set once a larger one
  // has been seen.
  m_currLarger = 0;
  if (larger_than_16(picture)) {
    m_currLarger = 1;
    m_largerBitmap = 1;
  }
  return true;
}

// Takes ownership of picture on every path. m_pictureKey is an input for this one call and goes
// back to -1 on each way out, so that the key of one picture is not applied to the next.
bool KVBaseMenuRenderer::AddBitmap(Bitmap* picture, std::uintptr_t id) {
  if (!picture) {
    m_pictureKey = -1;
    return false;
  }
  // The first picture stored under an id stays; the new one is disposed and the call still reports
  // true.
  if (m_normal.count(id)) {
    gp::dispose_image(picture);
    m_pictureKey = -1;
    return true;
  }
  const gp::ARGB transparent = m_bitmapTransparent.GetValue();
  Bitmap* copy = FlattenOnto(picture, transparent);
  gp::dispose_image(picture);
  bool ok = false;
  // The shadow and disabled pictures are made from the flattened copy, so all three agree on what
  // is background. Each step runs only if the one before it was stored. If AddDisabledBitmap has
  // already filled the id, that picture is kept and the result is false.
  if (copy) {
    ok = m_normal.emplace(id, copy).second;
    if (ok) {
      Bitmap* shadow = MakeShadowBitmap(copy, transparent, m_pictureKey);
      ok = shadow && m_shadow.emplace(id, shadow).second;
      if (!ok) gp::dispose_image(shadow);
    }
    if (ok) {
      Bitmap* disabled = MakeDisabledBitmap(copy, transparent, m_pictureKey);
      ok = disabled && m_disabled.emplace(id, disabled).second;
      if (!ok) gp::dispose_image(disabled);
    }
  }
  m_pictureKey = -1;
  return ok;
}

bool KVBaseMenuRenderer::AddBitmap(kvp::HBITMAP bitmap, kvp::HPALETTE palette, std::uintptr_t id,
                                   kvp::COLORREF key) {
  // For an id already stored, the result tells whether that picture is larger than 16 pixels, not
  // whether something was added. The other loading overloads do the same.
  if (auto it = m_normal.find(id); it != m_normal.end()) return larger_than_16(it->second);
  // The key has to be set before the last call, which reads it for the shadow and disabled
  // pictures. The failure path below clears it itself because it does not get that far.
  m_pictureKey = static_cast<std::int32_t>(key);
  Bitmap* picture = nullptr;
  if (gp::image_from_hbitmap(bitmap, palette, &picture) != gp::Ok) {
    m_pictureKey = -1;
    return false;
  }
  NoteSize(picture);
  return AddBitmap(picture, id);
}

bool KVBaseMenuRenderer::AddBitmap(kvp::HMODULE module, std::uint32_t resourceId, std::uintptr_t id) {
  if (auto it = m_normal.find(id); it != m_normal.end()) return larger_than_16(it->second);
  Bitmap* picture = nullptr;
  const char16_t* name = gdi::make_int_resource(resourceId & 0xFFFFu);
  // With a module the id names a bitmap resource; without one it names a system icon, whose
  // partial alpha is kept.
  if (module) {
    auto bitmap = static_cast<kvp::HBITMAP>(
        gdi::load_image(module, name, kvp::IMAGE_BITMAP, 0, 0, kvp::LR_CREATEDIBSECTION));
    if (!bitmap) return false;
    gp::image_from_hbitmap(bitmap, nullptr, &picture);
    gdi::delete_object(bitmap);
  } else {
    kvp::HICON icon = gdi::load_icon(nullptr, name);
    if (!icon) return false;
    picture = IconPicture(icon, true);
  }
  if (!picture) return false;
  NoteSize(picture);
  return AddBitmap(picture, id);
}

bool KVBaseMenuRenderer::AddBitmap(std::uint32_t iconId, std::uintptr_t id) {
  if (auto it = m_normal.find(id); it != m_normal.end()) return larger_than_16(it->second);
  kvp::HICON icon = gdi::load_icon(nullptr, gdi::make_int_resource(iconId));
  if (!icon) return false;
  // The icon is painted on grey at 16 by 16 and then goes the bitmap way without a key. That grey
  // is the 0xC0C0C0 that the embossed form treats as clear.
  kvp::HBITMAP bitmap = IconOnColour(icon, 0xC0C0C0u);
  gdi::destroy_icon(icon);
  const bool ok = AddBitmap(bitmap, nullptr, id, static_cast<kvp::COLORREF>(-1));
  gdi::delete_object(bitmap);
  return ok;
}

// The icon stays the caller's and is not destroyed here.
bool KVBaseMenuRenderer::AddBitmap(kvp::HICON icon, std::uintptr_t id) {
  if (auto it = m_normal.find(id); it != m_normal.end()) return larger_than_16(it->second);
  Bitmap* picture = IconPicture(icon, true);
  if (!picture) return false;
  NoteSize(picture);
  return AddBitmap(picture, id);
}

bool KVBaseMenuRenderer::AddBitmap(const char16_t* file, std::uintptr_t id, std::int32_t* key) {
  if (auto it = m_normal.find(id); it != m_normal.end()) return larger_than_16(it->second);
  if (!file) return false;
  const std::u16string_view name(file);
  Bitmap* picture = nullptr;
  // The name picks the first loader to try. It is matched in lower case, so a name in capitals
  // goes straight to the general decoder below, which also takes over when the chosen loader
  // yields nothing.
  if (name.find(u".ico") != std::u16string_view::npos) {
    const std::int32_t size = IconFileSize(file);
    auto icon = static_cast<kvp::HICON>(gdi::load_image(nullptr, file, kvp::IMAGE_ICON, size, size,
                                                        kvp::LR_LOADFROMFILE));
    if (icon) {
      kvp::HDC screen = gdi::get_dc(nullptr);
      const bool deep = gdi::get_device_caps(screen, kvp::BITSPIXEL) >= 32;
      gdi::release_dc(nullptr, screen);
      // Soft edges are kept on a screen of 32 bits per pixel or more; otherwise they are made
      // hard.
      picture = IconPicture(icon, deep);
      gdi::destroy_icon(icon);
    }
  }
  if (!picture && name.find(u".bmp") != std::u16string_view::npos) {
    // A size of 0 by 0 loads the bitmap at its own size, and the DIB section keeps the file's
    // colours instead of converting them to the screen's.
    auto bitmap = static_cast<kvp::HBITMAP>(gdi::load_image(nullptr, file, kvp::IMAGE_BITMAP, 0, 0,
                                                            kvp::LR_LOADFROMFILE | kvp::LR_CREATEDIBSECTION));
    if (bitmap) {
      gp::image_from_hbitmap(bitmap, nullptr, &picture);
      gdi::delete_object(bitmap);
    }
  }
  if (!picture) {
    if (gp::GpBitmap* decoded = gp::bitmap_from_file(file)) {
      gp::image_from_bitmap(decoded, &picture);
      gp::dispose_bitmap(decoded);
    }
  }
  if (!picture) return false;
  // Written just when a picture was loaded; the earlier returns leave the caller's value alone.
  if (key) *key = -1;
  NoteSize(picture);
  return AddBitmap(picture, id);
}

// Stores the picture as given, without flattening or greying it. It takes ownership: if the id
// already has a disabled picture, that one stays and the new one is disposed.
bool KVBaseMenuRenderer::AddDisabledBitmap(Bitmap* picture, std::uintptr_t id) {
  if (!picture) return false;
  if (!m_disabled.emplace(id, picture).second) {
    gp::dispose_image(picture);
    return false;
  }
  return true;
}

// Clears the id from all three stores even when one of them lacks it, and returns true only if
// each had an entry. Pointers obtained earlier from the getters below are invalid afterwards.
bool KVBaseMenuRenderer::RemoveBitmap(std::uintptr_t id) {
  bool all = true;
  for (auto* store : {&m_normal, &m_shadow, &m_disabled}) {
    auto it = store->find(id);
    if (it == store->end()) {
      all = false;
      continue;
    }
    gp::dispose_image(it->second);
    store->erase(it);
  }
  return all;
}

// The store keeps ownership, so the caller must not dispose the result. An unknown id gives null,
// here and in the two getters that follow.
const KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::GetBitmap(std::uintptr_t id) const {
  auto it = m_normal.find(id);
  return it == m_normal.end() ? nullptr : it->second;
}
const KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::GetShadowBitmap(std::uintptr_t id) const {
  auto it = m_shadow.find(id);
  return it == m_shadow.end() ? nullptr : it->second;
}
const KVBaseMenuRenderer::Bitmap* KVBaseMenuRenderer::GetDisabledBitmap(std::uintptr_t id) const {
  auto it = m_disabled.find(id);
  return it == m_disabled.end() ? nullptr : it->second;
}
