// Reading icon pictures back: label, source file and index.
#include "vm/ole/ctl/kvroiiconpict.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/strings/kvtext.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/windowdc.h"
#include "platform/registry/registry.h"
#include "vm/ole/ctl/kvoleclsenum.h"

namespace {

constexpr std::uint16_t kEscape = 0x0626, kExtTextOut = 0x0A32, kComment = 15, kDibBitBlt = 0x0940,
                        kDibStretchBlt = 0x0B41;
constexpr std::uint16_t kOpaque = 0x2, kClipped = 0x4;
constexpr std::size_t kFileChars = 256;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// What a walk over the records collects.
struct Walk {
  bool marker = false;
  std::u16string label;
  int comments = 0;  // comments seen after the marker
  std::u16string file, index;
  bool wantIcon = false;
  int bitmaps = 0;  // bitmap records seen
  kvp::HBITMAP mask = nullptr, colour = nullptr;
  ~Walk() {
    for (kvp::HBITMAP b : {mask, colour})
      if (b) kvp::gdi::delete_object(b);
  }
};

// The device-independent bitmap a bitmap record carries, made a bitmap; null
// for a record without one or one that does not hold up.
kvp::HBITMAP record_bitmap(const std::uint8_t* params, std::uint32_t left, std::uint32_t fixed) {
  if (left < fixed + sizeof(kvp::gdi::BitmapInfoHeader)) return nullptr;
  const std::uint8_t* dib = params + fixed;
  const std::uint32_t available = left - fixed;
  kvp::gdi::BitmapInfoHeader h{};
  std::memcpy(&h, dib, sizeof h);
  if (h.biSize < sizeof h || h.biSize > available || h.biWidth <= 0 || h.biHeight == 0 || h.biBitCount == 0 ||
      h.biBitCount > 32 || h.biWidth > 4096 || h.biHeight > 4096 || h.biHeight < -4096)
    return nullptr;
  const std::uint32_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? (1u << h.biBitCount) : 0);
  const std::uint32_t rows = static_cast<std::uint32_t>(h.biHeight < 0 ? -h.biHeight : h.biHeight);
  const std::uint64_t bytes = static_cast<std::uint64_t>((h.biWidth * h.biBitCount + 31) / 32 * 4) * rows;
  const std::uint64_t table = 4ull * colours;
  if (colours > 256 || h.biSize + table + bytes > available) return nullptr;
  // Records keep 16-bit alignment only: the bitmap is copied to an aligned block.
  const std::size_t total = static_cast<std::size_t>(h.biSize + table + bytes);
  std::vector<std::uint32_t> aligned((total + 3) / 4);
  std::memcpy(aligned.data(), dib, total);
  const auto* info = reinterpret_cast<const kvp::gdi::BitmapInfo*>(aligned.data());
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  kvp::HBITMAP b = kvp::gdi::create_di_bitmap(screen, &info->bmiHeader, kvp::CBM_INIT,
                                              reinterpret_cast<const std::uint8_t*>(aligned.data()) + h.biSize + table,
                                              info, kvp::DIB_RGB_COLORS);
  kvp::gdi::release_dc(nullptr, screen);
  return b;
}

// 8-bit texts of the records: each byte stands for its own character.
std::u16string widen(const std::uint8_t* p, std::size_t n) {
  std::u16string out;
  for (std::size_t i = 0; i < n && p[i]; ++i) out.push_back(static_cast<char16_t>(p[i]));
  return out;
}

int on_record(kvp::HDC, kvp::gdi::MetaHandleTable*, const std::uint8_t* r, std::uint32_t size, std::int32_t,
              std::intptr_t data) {
  auto* w = reinterpret_cast<Walk*>(data);
  if (size < 6) return 1;
  const std::uint16_t function = u16(r + 4);
  const std::uint8_t* params = r + 6;
  const std::uint32_t left = size - 6;
  if (function == kEscape && left >= 4 && u16(params) == kComment) {
    const std::uint32_t n = std::min<std::uint32_t>(u16(params + 2), left - 4);
    const std::u16string text = widen(params + 4, n);
    if (!w->marker) {
      w->marker = kvshared::text::same_ascii_nocase(text, u"icononly");
    } else if (++w->comments == 1) {
      w->file = text.substr(0, kFileChars - 1);
    } else if (w->comments == 2) {
      w->index = text;
    }
  } else if (w->wantIcon && (function == kDibBitBlt || function == kDibStretchBlt)) {
    // Raster operation, then 6 (bit-block) or 8 (stretch) coordinates.
    const std::uint32_t fixed = function == kDibBitBlt ? 4 + 12 : 4 + 16;
    kvp::HBITMAP b = record_bitmap(params, left, fixed);
    if (b) {
      (w->bitmaps++ == 0 ? w->mask : w->colour) = b;
      if (w->bitmaps == 2) return 0;  // both halves: the walk ends
    }
  } else if (function == kExtTextOut && w->marker && left >= 8) {
    const std::uint32_t count = u16(params + 4);
    const std::uint32_t options = u16(params + 6);
    const std::uint32_t at = 8 + ((options & (kOpaque | kClipped)) ? 8 : 0);
    if (at <= left) w->label += widen(params + at, std::min<std::uint32_t>(count, left - at));
  }
  return 1;
}

bool walk(kvp::HGLOBAL picture, Walk* w) {
  auto* p = picture ? static_cast<KVROI_MetafilePict*>(kvp::gmem::global_lock(picture)) : nullptr;
  if (!p) return false;
  kvp::HDC screen = kvp::gdi::get_dc(nullptr);
  // A walk that the icon's bitmaps ended counts as done.
  const bool ok = p->hMF && (kvp::gdi::enum_meta_file(screen, p->hMF, on_record, reinterpret_cast<std::intptr_t>(w)) ||
                             w->bitmaps == 2);
  kvp::gdi::release_dc(nullptr, screen);
  kvp::gmem::global_unlock(picture);
  return ok;
}

}  // namespace

extern "C" {

std::uint32_t KVROI_MetafilePictExtractLabel(kvp::HGLOBAL picture, char16_t* out, std::uint32_t capacity,
                                             std::uint32_t* count) {
  if (count) *count = 0;
  if (out && capacity) out[0] = 0;
  Walk w;
  if (!walk(picture, &w) || !out || capacity == 0) return 0;
  const std::size_t n = std::min<std::size_t>(w.label.size(), capacity - 1);
  std::memcpy(out, w.label.data(), n * sizeof(char16_t));
  out[n] = 0;
  if (count) *count = static_cast<std::uint32_t>(n);
  return static_cast<std::uint32_t>(n);
}

kvp::HICON KVROI_MetafilePictExtractIcon(kvp::HGLOBAL picture) {
  Walk w;
  w.wantIcon = true;
  walk(picture, &w);
  if (!w.mask || !w.colour) return nullptr;
  // The icon copies the bitmaps; the walk deletes its own.
  const kvp::gdi::IconInfo info{true, 0, 0, w.mask, w.colour};
  return kvp::gdi::create_icon_indirect(&info);
}

std::int32_t KVROI_MetafilePictExtractIconSource(kvp::HGLOBAL picture, char16_t* file, std::uint32_t* index) {
  if (file) file[0] = 0;
  if (index) *index = 0;
  Walk w;
  if (!walk(picture, &w) || !w.marker || w.comments < 2 || w.index.empty()) return 0;
  std::uint32_t n = 0;
  for (char16_t c : w.index) {
    if (c < u'0' || c > u'9' || n > 0xFFFFFFF) return 0;
    n = n * 10 + static_cast<std::uint32_t>(c - u'0');
  }
  if (file) {
    std::memcpy(file, w.file.data(), w.file.size() * sizeof(char16_t));
    file[w.file.size()] = 0;
  }
  if (index) *index = n;
  return 1;
}

void KVROI_FreeIconPicture(kvp::HGLOBAL picture) {
  if (!picture) return;
  if (auto* p = static_cast<KVROI_MetafilePict*>(kvp::gmem::global_lock(picture))) {
    if (p->hMF) kvp::gdi::delete_meta_file(p->hMF);
    kvp::gmem::global_unlock(picture);
  }
  kvp::gmem::global_free(picture);
}

std::int32_t KVROI_ProgramOfExtension(const char16_t* extension, char16_t* path, std::uint32_t capacity) {
  if (path && capacity) path[0] = 0;
  std::u16string type, command;
  if (!extension || !path || capacity == 0 ||
      !kvvm::ole::RegistryText(kvp::HKEY_CLASSES_ROOT, extension, nullptr, &type) || type.empty() ||
      !kvvm::ole::RegistryText(kvp::HKEY_CLASSES_ROOT, (type + u"\\Shell\\Open\\Command").c_str(), nullptr, &command))
    return 0;
  std::size_t start = command.find_first_not_of(u" \t\n");
  if (start == std::u16string::npos) return 0;
  const std::size_t end = command.find_first_of(u" \t\n", start);
  const std::u16string program = command.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
  if (program.size() + 1 > capacity) return 0;
  std::memcpy(path, program.c_str(), (program.size() + 1) * sizeof(char16_t));
  return 1;
}

}  // extern "C"
