// The pictures of the window layer's toolbar items: whatever an item names
// (an icon or GIF file or library entry, another picture file, a stock icon,
// an icon handle, or the bitmap the window layer loaded) is turned into a
// stored picture once, under the address of the item's record, and drawn
// from the store on every paint.
#include <algorithm>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/libsession/libsession.h"
#include "base/render/colormap.h"
#include "base/render/menu/menurenderer.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace gp = kvp::gdiplus;
namespace gdi = kvp::gdi;

namespace {

bool contains(const char16_t* name, std::u16string_view part) {
  return std::u16string_view(name).find(part) != std::u16string_view::npos;
}

std::int32_t screen_bits() {
  kvp::HDC screen = gdi::get_dc(nullptr);
  const std::int32_t bits = gdi::get_device_caps(screen, kvp::BITSPIXEL);
  gdi::release_dc(nullptr, screen);
  return bits;
}

gp::GpImage* picture_of(kvp::HBITMAP bitmap) {
  gp::GpImage* picture = nullptr;
  if (!bitmap || gp::image_from_hbitmap(bitmap, nullptr, &picture) != gp::Ok) return nullptr;
  return picture;
}

gp::GpImage* picture_of_file(const char16_t* path) {
  gp::GpImage* picture = nullptr;
  if (gp::GpBitmap* decoded = gp::bitmap_from_file(path)) {
    gp::image_from_bitmap(decoded, &picture);
    gp::dispose_bitmap(decoded);
  }
  return picture;
}

// Loading buffers for a renderer that has neither a toolbar nor a session.
kvstg_context* own_storage() {
  static kvstg_context* storage = kvstg_begin(4096);
  return storage;
}

// The application's library list, null-terminated, for the picture loaders.
struct Libraries {
  std::vector<std::u16string> names;
  std::vector<const char16_t*> list;
  explicit Libraries(ob_this* session) : names(kvshared::libsession::session_libraries(session)) {
    for (const std::u16string& n : names) list.push_back(n.c_str());
    list.push_back(nullptr);
  }
  const char16_t** get() { return names.empty() ? nullptr : list.data(); }
};

}  // namespace

void KVBToolbarRenderer::DrawBitmap(kvp::HDC dc, std::uint32_t, Rect* rect, std::uint32_t state,
                                    kvp::HBITMAP handle, kvp::COLORREF, BitmapEffect effect) {
  fn_toolitem* item = m_current;
  if (!rect || !item) return;
  // 1. The key colour.
  m_pictureKey.SetFromCOLORREF(gdi::get_sys_color(kvp::COLOR_BTNFACE));
  if ((m_ideToolBar || m_qvFormBar) && handle && screen_bits() <= 16) {
    m_pictureBackground = shGetBackgroundColor(handle, 0);
    m_pictureKey.SetFromCOLORREF(m_pictureBackground);
  }
  // 2. What the state asks for.
  const bool disabledLook = state & (kDisabled | kShownDisabled);
  const bool effects = state & kHot;
  const bool usePressed = (state & (kPressed | kChecked)) && !m_showTextLabels && item->pictureDown;
  fn_toolpicture& source = usePressed ? item->pressedPicture : item->normalPicture;
  Store& store = usePressed ? m_pressed : m_normal;
  const auto key = reinterpret_cast<std::uintptr_t>(item);
  const bool dropDown = item->kind >= 2 && item->kind <= 4;

  // 3. A changed picture, or an IDE drop-down, is loaded again.
  const Bitmap* stored = Find(store, key);
  if (stored && (!source.stored || (m_ideToolBar && dropDown))) {
    RemoveBitmap(key);
    stored = nullptr;
  }
  // 4. Nothing to load from.
  if (!stored && !source.nameGiven && !handle) return;

  // 5. Load and store.
  if (!stored) {
    m_addingPressed = usePressed ? 1 : 0;
    source.foundKey = -1;
    m_pendingKey = -1;
    kvstg_context* storage = m_toolbar && m_toolbar->stg
                                 ? static_cast<kvstg_context*>(m_toolbar->stg)
                                 : kvshared::libsession::session_storage(m_session);
    if (!storage) storage = own_storage();
    const char16_t* name = source.nameGiven && source.name[0] ? source.name : nullptr;
    if (name) {
      Libraries libraries(m_session);
      if (contains(name, u".ico")) {
        if (kvp::HICON icon = osLoadIconEx(storage, nullptr, nullptr, name, 0, libraries.get(), 16, 16, 0)) {
          // The icon's own translucency on a deep screen; opaque otherwise.
          AddBitmap(KVBaseMenuRenderer::IconPicture(icon, screen_bits() >= 32), key);
          gdi::destroy_icon(icon);
        }
      } else if (contains(name, u".gif")) {
        kvp::HDC screen = gdi::get_dc(nullptr);
        OS_IMAGE_PARMS parms{};
        parms.context = storage;
        parms.hdc = screen;
        parms.name = name;
        parms.libraries = libraries.get();
        parms.flags = OSIMG_NATURAL_SIZE;
        parms.session = m_session;
        if (OS_IMAGE* image = osImageCreate(&parms)) {
          const kvp::COLORREF colour =
              (image->flags & OSIMG_TRANSPARENT) ? image->colour : static_cast<kvp::COLORREF>(-1);
          source.foundKey = static_cast<std::int32_t>(colour);
          AddBitmap(image->bitmap, nullptr, key, colour);
          osImageDestroy(image);
        }
        gdi::release_dc(nullptr, screen);
      } else if (osLibraryEntryExists(storage, 0, name, libraries.get(), m_session)) {
        AddBitmap(picture_of(handle), key);
      } else if (contains(name, u":")) {
        AddBitmap(picture_of_file(name), key);
      } else {
        const std::u16string path = kvp::file::current_directory() + u"\\" + name;
        AddBitmap(picture_of_file(path.c_str()), key);
      }
    } else if (source.iconGiven) {
      if (source.stockIcon) {
        kvp::HICON icon = gdi::load_icon(nullptr, gdi::make_int_resource(source.stockIconId));
        Bitmap* picture = nullptr;
        std::int32_t w = 0, h = 0;
        if (icon) gdi::icon_size(icon, &w, &h, nullptr, nullptr);
        if (icon && (w > 16 || h > 16)) {
          // Drawn small onto the key colour, which the remap then hides.
          kvp::HBITMAP small = KVBaseMenuRenderer::IconOnColour(icon, m_pictureKey.ToCOLORREF());
          picture = picture_of(small);
          gdi::delete_object(small);
        } else if (icon) {
          gp::image_from_hicon(icon, &picture);
        }
        AddBitmap(picture, key);
        if (icon) gdi::destroy_icon(icon);
      } else if (source.icon) {
        // The window layer keeps its icon: it is converted, not destroyed.
        Bitmap* picture = nullptr;
        gp::image_from_hicon(source.icon, &picture);
        AddBitmap(picture, key);
      }
    } else {
      AddBitmap(picture_of(handle), key);
    }
    m_addingPressed = 0;
    stored = Find(store, key);
    // Set even when loading failed: the load is not tried again until the
    // window layer clears it.
    source.stored = 1;
  }

  // 6. The passed bitmap, for this paint only.
  Bitmap* temporary = nullptr;
  const Bitmap* picture = stored;
  if (!picture) {
    temporary = picture_of(handle);
    picture = temporary;
  }
  if (!picture) return;

  const gp::ARGB keyArgb = m_pictureKey.GetValue() | 0xFF000000u;
  // 7. The disabled look, derived once and kept with a stored picture.
  std::vector<Bitmap*> scratch;
  auto derived = [&](Store& versions, Bitmap* (*make)(const Bitmap*, gp::ARGB, std::int32_t)) -> const Bitmap* {
    if (stored) {
      if (const Bitmap* found = Find(versions, key)) return found;
      Bitmap* made = make(picture, keyArgb, -1);
      if (Insert(versions, key, made)) return made;
      return nullptr;
    }
    Bitmap* made = make(picture, keyArgb, -1);
    if (made) scratch.push_back(made);
    return made;
  };
  const Bitmap* drawn = picture;
  if (disabledLook) {
    if (const Bitmap* disabled = derived(m_disabled, &KVBaseMenuRenderer::MakeDisabledBitmap)) drawn = disabled;
  }

  // 8. The remap.
  gp::GpGraphics* g = nullptr;
  if (gp::create_from_hdc(dc, &g) == gp::Ok) {
    gp::set_page_unit(g, gp::UnitPixel);
    gp::GpImageAttributes* attributes = nullptr;
    gp::create_image_attributes(&attributes);
    KVColorHelper remapped = m_pictureKey;
    if (source.foundKey > 0) remapped.SetFromCOLORREF(static_cast<kvp::COLORREF>(source.foundKey));
    const gp::ColorRemap remap{remapped.GetValue() | 0xFF000000u, 0x00000000u};
    gp::set_remap_table(attributes, &remap, 1);

    // 9. Geometry.
    const std::int32_t L = rect->left, T = rect->top, W = rect->right - rect->left, H = rect->bottom - rect->top;
    std::int32_t x, y, w, h;
    if (m_showTextLabels) {
      x = L + (W - H) / 2 + 1;
      y = T + 2;
      w = h = H - 2;
      if (w > 16) {
        const std::int32_t d = (H - 2 - 16) / 2;
        x += d + 1;
        y += d;
        w = h = 16;
      }
    } else {
      w = std::min(gp::image_width(picture), W);
      h = std::min(gp::image_height(picture), H);
      if (w == W && h == H) {
        x = L + 1;
        y = T + 1;
        w = h = std::min(W, H) - 1;
      } else {
        x = L + (W - w) / 2 + 1;
        y = T + (H - h) / 2 + 1;
      }
      if (w > 16) {
        x += (w - 16) / 2 + 1;
        w = 16;
      }
      if (h > 16) {
        y += (h - 16) / 2;
        h = 16;
      }
    }
    // 10-11. The effects (not with the disabled look) and the picture.
    const bool withEffects = effects && !disabledLook;
    const Bitmap* shadow = withEffects && WantsShadow(effect) ? derived(m_shadow, &KVBaseMenuRenderer::MakeShadowBitmap)
                                                              : nullptr;
    DrawPicture(g, attributes, drawn, shadow, x, y, w, h, withEffects ? effect : BitmapEffect::EffectNone);
    gp::dispose_image_attributes(attributes);
    gp::delete_graphics(g);
  }
  for (Bitmap* b : scratch) gp::dispose_image(b);
  gp::dispose_image(temporary);
}
