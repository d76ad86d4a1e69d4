// Toolbox pictures of ActiveX controls and their registry cache.
#include "vm/ole/ctl/kvroitoolbox.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/res/resources.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"
#include "vm/ole/ctl/kvoleclsenum.h"

namespace reg = kvp::reg;
namespace gdi = kvp::gdi;

namespace {

// Turns a control's toolbox bitmap into a heap block, keeps it per user in the registry, and makes
// a GDI bitmap of it for an owner-drawn list. Filling the list tries the cache first and then the
// control's toolbox entry, whose block is drawn and stored under the class id. Bytes from
// resources and from the registry pass through packed_size before they are copied into a block,
// and the picture maker measures its block again. Drawing takes the bitmap from the item data and
// falls back on one shared default picture.
constexpr std::uint32_t kBitmapType = 2;
constexpr const char16_t* kCacheKey = u"Software\\Halcyra\\Kyvanestrand\\12.1\\OLE Object Bitmaps\\";

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&own_module)); }

// The colour-table entries of a header.
std::uint32_t colour_count(const gdi::BitmapInfoHeader& h) {
  // A stated count wins; without one the depth decides, so 4 bits give 16 entries and 24 bits give
  // none.
  if (h.biClrUsed) return h.biClrUsed;
  return h.biBitCount <= 8 ? (1u << h.biBitCount) : 0;
}
std::uint32_t stride(const gdi::BitmapInfoHeader& h) {
  // Rows are padded to whole 32-bit units: 2 pixels of 4 bits are 8 bits, (8 + 31) / 32 is 1, so 4
  // bytes; 16 pixels of 24 bits take 48.
  return ((static_cast<std::uint32_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
}
// The packed size of a bitmap: header, colour table, pixels; 0 when the
// header is none or the bytes are fewer.
std::uint32_t packed_size(const void* dib, std::size_t available) {
  if (!dib || available < sizeof(gdi::BitmapInfoHeader)) return 0;
  gdi::BitmapInfoHeader h{};
  std::memcpy(&h, dib, sizeof h);
  if (h.biSize < sizeof h || h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount == 0 || h.biBitCount > 32) return 0;
  const std::uint32_t rows = static_cast<std::uint32_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const std::uint64_t pixels = h.biSizeImage ? h.biSizeImage : static_cast<std::uint64_t>(stride(h)) * rows;
  // Summed in 64 bits so that large header values are compared before they are narrowed. A 16 x 15
  // picture of 24 bits gives 40 + 0 + 720 = 760.
  const std::uint64_t size = h.biSize + 4ull * colour_count(h) + pixels;
  return size <= available && size < 0x10000000ull ? static_cast<std::uint32_t>(size) : 0;
}

void* make_block(const void* dib, std::uint32_t size) {
  auto* block = static_cast<std::uint8_t*>(KvHeap_malloc(4 + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, 4);
  std::memcpy(block + 4, dib, size);
  return block;
}

void* resource_block(kvp::HMODULE module, std::uint32_t id) {
  std::size_t size = 0;
  const void* dib = module ? kvp::res::find_binary(module, kBitmapType, id, &size) : nullptr;
  const std::uint32_t n = packed_size(dib, size);
  return n ? make_block(dib, n) : nullptr;
}

}  // namespace

namespace kvvm::ole {

kvp::HBITMAP default_control_picture() {
  // Runs on the first call alone: a failed attempt stays null for the process, and the window
  // colour of that moment is kept. Callers share the handle, so none of them may delete it.
  static kvp::HBITMAP picture = [] {
    kvp::HBITMAP made = nullptr;
    if (void* block = KVROI_GetBitmapInfo(KVROI_DEFAULT_CONTROL_PICTURE, nullptr)) {
      made = KVROI_MakeToolboxPicture(block, nullptr, gdi::get_sys_color(kvp::COLOR_WINDOW));
      KvHeap_free(block);
    }
    return made;
  }();
  return picture;
}

}  // namespace kvvm::ole

extern "C" {

void* KVROI_GetBitmapInfo(std::uint32_t resourceId, kvp::HMODULE module) {
  // A missing resource and one that packed_size refuses both lead to the default, so a non-null
  // result does not prove that the requested id was found.
  if (void* block = resource_block(module ? module : own_module(), resourceId)) return block;
  return resource_block(own_module(), KVROI_DEFAULT_CONTROL_PICTURE);
}

void* KVROI_GetBMPInfoFromRegistry(const char16_t* clsid) {
  if (!clsid || !*clsid) return nullptr;
  kvp::HKEY key{};
  if (reg::open_key(kvp::HKEY_CURRENT_USER, (std::u16string(kCacheKey) + clsid).c_str(), 0, kvp::KEY_READ, &key) != 0)
    return nullptr;
  std::uint32_t type = 0, size = 0;
  void* block = nullptr;
  if (reg::query_value(key, u"Bitmap", &type, nullptr, &size) == 0 && type == kvp::REG_BINARY && size > 0) {
    std::vector<std::uint8_t> dib(size);
    if (reg::query_value(key, u"Bitmap", &type, dib.data(), &size) == 0) {
      // The second query has written size again, so the check runs against the bytes delivered.
      // The stored value has no count in front; make_block puts it back.
      const std::uint32_t n = packed_size(dib.data(), size);
      if (n) block = make_block(dib.data(), n);
    }
  }
  reg::close_key(key);
  return block;
}

std::int32_t KVROI_SaveBMPInfoToRegistry(const char16_t* clsid, const void* block) {
  if (!clsid || !*clsid || !block) return static_cast<std::int32_t>(kvp::ERROR_INVALID_PARAMETER);
  std::uint32_t size = 0;
  std::memcpy(&size, block, 4);
  kvp::HKEY key{};
  std::int32_t status = reg::create_key(kvp::HKEY_CURRENT_USER, (std::u16string(kCacheKey) + clsid).c_str(), 0,
                                        kvp::KEY_ALL_ACCESS, &key);
  if (status != 0) return status;
  // The four count bytes are skipped and the bare bitmap is stored, the form the reading function
  // expects. The block must therefore begin with its correct count.
  status = reg::set_value(key, u"Bitmap", kvp::REG_BINARY, static_cast<const std::uint8_t*>(block) + 4, size);
  reg::close_key(key);
  return status;
}

kvp::HBITMAP KVROI_MakeToolboxPicture(const void* block, kvp::gdi::Rect* rect, kvp::COLORREF background) {
  if (!block) return nullptr;
  std::uint32_t size = 0;
  std::memcpy(&size, block, 4);
  const auto* dib = static_cast<const std::uint8_t*>(block) + 4;
  if (!packed_size(dib, size)) return nullptr;
  gdi::BitmapInfoHeader h{};
  std::memcpy(&h, dib, sizeof h);
  std::uint32_t colours = colour_count(h);
  if (colours > 256) colours = 16;
  // The header and colour table, the background put into the palette entry
  // of the first pixel so that the picture blends into its place.
  std::vector<std::uint8_t> info(h.biSize + 4 * (colours ? colours : 1), 0);
  std::memcpy(info.data(), dib, h.biSize + 4 * colours);
  const std::uint8_t* bits = dib + h.biSize + 4 * colour_count(h);
  if (colours && h.biBitCount <= 8) {
    // The leftmost pixel sits in the highest bits of the first byte: 0x35 at 4 bits gives entry 3.
    // Other pixels using that entry change with it, while bitmaps above 8 bits keep their colours.
    const std::uint32_t first = h.biBitCount == 4 ? (bits[0] >> 4) : h.biBitCount == 8 ? bits[0] : (bits[0] >> 7);
    if (first < colours) {
      // A COLORREF has red in its low byte but a palette entry starts with blue, so the bytes are
      // turned round: 0x00FF0000 becomes blue 0xFF, green 0, red 0.
      gdi::RgbQuad q{static_cast<std::uint8_t>((background >> 16) & 0xFF), static_cast<std::uint8_t>((background >> 8) & 0xFF),
                     static_cast<std::uint8_t>(background & 0xFF), 0};
      std::memcpy(info.data() + h.biSize + 4 * first, &q, 4);
    }
  }
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP picture = gdi::create_di_bitmap(screen, &h, kvp::CBM_INIT, bits,
                                               reinterpret_cast<const gdi::BitmapInfo*>(info.data()), kvp::DIB_RGB_COLORS);
  const std::int32_t width = h.biWidth, height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (picture && rect) {
    const std::int32_t w = rect->right - rect->left, hgt = rect->bottom - rect->top;
    if (w <= 0 || hgt <= 0) {
      rect->right = rect->left + width;
      rect->bottom = rect->top + height;
    } else if (w != width || hgt != height) {
      kvp::HDC from = gdi::create_compatible_dc(screen), to = gdi::create_compatible_dc(screen);
      kvp::HBITMAP fitted = gdi::create_compatible_bitmap(screen, w, hgt);
      kvp::HGDIOBJ oldFrom = gdi::select_object(from, picture), oldTo = gdi::select_object(to, fitted);
      // One side that is too large is enough to stretch both, without keeping the proportions.
      // Otherwise the margins are halved: 2 pixels in a place of 6 start at (6 - 2) / 2 = 2.
      if (width > w || height > hgt) {
        // COLORONCOLOR leaves out surplus rows and columns; the default mode would combine them
        // bitwise and alter the colours.
        gdi::set_stretch_blt_mode(to, kvp::COLORONCOLOR);
        gdi::stretch_blt(to, 0, 0, w, hgt, from, 0, 0, width, height, kvp::SRCCOPY);
      } else {
        kvp::HBRUSH grey = gdi::create_solid_brush(0xC0C0C0);
        const gdi::Rect all{0, 0, w, hgt};
        gdi::fill_rect(to, &all, grey);
        gdi::delete_object(grey);
        gdi::bit_blt(to, (w - width) / 2, (hgt - height) / 2, width, height, from, 0, 0, kvp::SRCCOPY);
      }
      // Both bitmaps have to leave their contexts first: GDI does not delete a bitmap that is
      // still selected, and the fitted one goes to the caller, who may select it elsewhere.
      gdi::select_object(from, oldFrom);
      gdi::select_object(to, oldTo);
      gdi::delete_dc(from);
      gdi::delete_dc(to);
      gdi::delete_object(picture);
      picture = fitted;
    }
  }
  gdi::release_dc(nullptr, screen);
  return picture;
}

void* KVROI_LoadToolboxEntry(const char16_t* entry, kvp::HBITMAP* out, kvp::gdi::Rect* rect) {
  if (out) *out = nullptr;
  if (!entry) return nullptr;
  const std::u16string text(entry);
  const std::size_t comma = text.find(u',');
  if (comma == std::u16string::npos) return nullptr;
  std::u16string file = text.substr(0, comma);
  while (!file.empty() && file.back() == u' ') file.pop_back();
  std::uint32_t id = 0;
  for (std::size_t i = comma + 1; i < text.size(); ++i) {
    // Spaces are passed over wherever they stand, and no digits give 0. The limit is tested before
    // the multiplication, so id ends at 1000009 at most and cannot overflow.
    if (text[i] == u' ') continue;
    if (text[i] < u'0' || text[i] > u'9' || id > 100000) break;
    id = id * 10 + static_cast<std::uint32_t>(text[i] - u'0');
  }
  // Only a library that is loaded already is read: loading the file a
  // registry entry names would run its code.
  kvp::HMODULE module = file.empty() ? nullptr : kvp::dl::loaded_module(file);
  void* block = module ? KVROI_GetBitmapInfo(id, module) : KVROI_GetBitmapInfo(KVROI_DEFAULT_CONTROL_PICTURE, nullptr);
  if (block && out) *out = KVROI_MakeToolboxPicture(block, rect, gdi::get_sys_color(kvp::COLOR_WINDOW));
  return block;
}

std::int32_t KVROI_ControlAddToListBox(kvp::HWND list, KVOLE_ClassRecord* record) {
  if (!list || !record || !record->displayName) return 0;
  // The tab belongs to the search text: LB_FINDSTRING matches beginnings, so a bare "Grid" would
  // count as listed once "Grid Control" is there.
  const std::u16string name = std::u16string(record->displayName) + u"\t";
  if (kvp::usr::send_message(list, kvp::LB_FINDSTRING, static_cast<kvp::WPARAM>(-1),
                             reinterpret_cast<kvp::LPARAM>(name.c_str())) >= 0)
    return 0;
  std::u16string clsid = record->identity ? record->identity : u"";
  if (const std::size_t close = clsid.find(u'}'); close != std::u16string::npos) clsid.resize(close + 1);
  const kvp::COLORREF window = gdi::get_sys_color(kvp::COLOR_WINDOW);
  gdi::Rect place{};
  kvp::HBITMAP picture = nullptr;
  std::u16string entry;
  if (void* cached = KVROI_GetBMPInfoFromRegistry(clsid.c_str())) {
    picture = KVROI_MakeToolboxPicture(cached, &place, window);
    KvHeap_free(cached);
  } else {
    kvvm::ole::RegistryText(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + clsid + u"\\ToolboxBitmap32").c_str(), nullptr,
                            &entry);
  }
  const std::u16string text = name + clsid + u"\t" + (record->serverPath ? record->serverPath : u"") + u"\t" + entry;
  const kvp::LRESULT index =
      kvp::usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text.c_str()));
  if (index < 0) {
    if (picture) gdi::delete_object(picture);
    return 0;
  }
  if (!entry.empty()) {
    // The picture is still null here, since an entry is read only after a cache miss. When the
    // library is not loaded the default picture is what gets cached, and later fillings then no
    // longer read the entry.
    if (void* loaded = KVROI_LoadToolboxEntry(entry.c_str(), &picture, &place)) {
      KVROI_SaveBMPInfoToRegistry(clsid.c_str(), loaded);
      KvHeap_free(loaded);
    }
  }
  kvp::usr::send_message(list, kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(index),
                         reinterpret_cast<kvp::LPARAM>(picture));
  // A picture of 15 rows gives 18. With neither a cached picture nor an entry, place stays empty
  // and the result is 3.
  return (place.bottom - place.top) + 3;
}

void KVROI_ProcessDrawOCXList(kvp::HWND, const void* drawItem) {
  constexpr std::int32_t kPictureRoom = 23, kPictureWidth = 21;
  const auto* item = static_cast<const kvp::DrawItemStruct*>(drawItem);
  if (!item || !item->hDC || item->itemID == 0xFFFFFFFFu) return;
  kvp::HDC dc = item->hDC;
  const bool selected = (item->itemState & kvp::ODS_SELECTED) != 0;
  gdi::set_bk_color(dc, gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW));
  gdi::set_text_color(dc, gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHTTEXT : kvp::COLOR_WINDOWTEXT));
  char16_t text[512] = {};
  const kvp::LRESULT length = kvp::usr::send_message(item->hwndItem, kvp::LB_GETTEXTLEN, item->itemID, 0);
  // At most 511 characters and the terminating null fit; a longer text is not fetched and the name
  // stays empty.
  if (length >= 0 && length < 512)
    kvp::usr::send_message(item->hwndItem, kvp::LB_GETTEXT, item->itemID, reinterpret_cast<kvp::LPARAM>(text));
  std::u16string name(text);
  if (const std::size_t tab = name.find(u'\t'); tab != std::u16string::npos) name.resize(tab);
  const gdi::Rect& r = item->rcItem;
  // ETO_OPAQUE paints the whole item rectangle, so the picture has to be drawn afterwards. The
  // name starts 2 + 23 = 25 pixels from the left edge.
  gdi::ext_text_out(dc, r.left + 2 + kPictureRoom, r.top + 1, kvp::ETO_OPAQUE | kvp::ETO_CLIPPED, &r, name.c_str(),
                    static_cast<std::uint32_t>(name.size()), nullptr);
  kvp::HBITMAP picture = reinterpret_cast<kvp::HBITMAP>(item->itemData);
  if (!picture) picture = kvvm::ole::default_control_picture();
  if (picture) {
    gdi::BitmapDesc d{};
    gdi::get_object(picture, sizeof d, &d);
    kvp::HDC from = gdi::create_compatible_dc(dc);
    kvp::HGDIOBJ old = gdi::select_object(from, picture);
    gdi::bit_blt(dc, r.left + 2, r.top + 2, kPictureWidth, d.bmHeight, from, 0, 0, kvp::SRCCOPY);
    gdi::select_object(from, old);
    gdi::delete_dc(from);
  }
  gdi::Size extent{};
  gdi::get_text_extent_point32(dc, name.c_str(), static_cast<int>(name.size()), &extent);
  gdi::TextMetric metrics{};
  gdi::get_text_metrics(dc, &metrics);
  const std::int32_t wanted = extent.cx + metrics.tmAveCharWidth + kPictureRoom;
  // Items are drawn one at a time, so the extent is only raised here; setting it for a short name
  // would cut off a longer one drawn earlier.
  if (wanted > kvp::usr::send_message(item->hwndItem, kvp::LB_GETHORIZONTALEXTENT, 0, 0))
    kvp::usr::send_message(item->hwndItem, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(wanted), 0);
}

}  // extern "C"
