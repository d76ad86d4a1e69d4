// The icons of a file: an icon file holds one icon; a program or library of
// this system holds its icon groups in the icon section that kvrc writes
// beside its resource tables, read from the file without loading it, so that
// none of its code runs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/icons.h"
#include "platform/res/version.h"
#include "platform/shell/shell.h"

namespace kvp::shell {
namespace {

// Icon files larger than this are not read.
constexpr std::int64_t kMaxIconFile = 16 * 1024 * 1024;
// Nor icon sections: a module's icons come nowhere near.
constexpr std::uint64_t kMaxIconSection = 16 * 1024 * 1024;
constexpr std::uint32_t kRtIcon = 3, kRtGroupIcon = 14;

std::vector<std::uint8_t> icon_file_bytes(const char16_t* name) {
  std::vector<std::uint8_t> bytes;
  if (!name) return bytes;
  const HFILE f = file::create_file(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  const std::int64_t size = file::file_size(f);
  std::uint32_t done = 0;
  if (size >= 6 && size <= kMaxIconFile) {
    bytes.resize(static_cast<std::size_t>(size));
    if (!file::read_file(f, bytes.data(), static_cast<std::uint32_t>(size), &done) || done != size) bytes.clear();
  }
  file::close_handle(f);
  // An icon directory: reserved 0, type 1, at least one image.
  if (bytes.size() >= 6 && !(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0 &&
                             (bytes[4] | bytes[5]) != 0))
    bytes.clear();
  return bytes;
}

std::uint32_t le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct Record {
  std::uint32_t type, id;
  const std::uint8_t* bytes;
  std::uint32_t size;
};

// The records of an icon section: "KVIC", type, id, count, the bytes, zeros
// to a multiple of 4. The linker may put zeros between the objects' parts;
// anything else ends the walk, and a record that runs past the section is
// none.
std::vector<Record> records_of(const std::vector<std::uint8_t>& section) {
  std::vector<Record> out;
  std::size_t at = 0;
  while (at + 16 <= section.size()) {
    const std::uint8_t* p = section.data() + at;
    if (le32(p) == 0) {
      at += 4;
      continue;
    }
    if (std::memcmp(p, "KVIC", 4) != 0) break;
    const std::uint32_t size = le32(p + 12);
    if (size > section.size() - at - 16) break;
    out.push_back({le32(p + 4), le32(p + 8), p + 16, size});
    at += 16 + ((static_cast<std::size_t>(size) + 3) & ~std::size_t{3});
  }
  return out;
}

}  // namespace

std::vector<std::vector<IconImage>> module_icon_groups(const char16_t* file) {
  std::vector<std::vector<IconImage>> groups;
  std::vector<std::uint8_t> section;
  if (!file || !res::read_file_section(file, kIconSection, kMaxIconSection, &section)) return groups;
  const std::vector<Record> records = records_of(section);
  for (const Record& g : records) {
    // A group directory: reserved 0, type 1, the count, then 14 bytes an
    // image (width, height, colours, reserved, planes, bits, size, id).
    if (g.type != kRtGroupIcon || g.size < 6 || le16(g.bytes + 2) != 1) continue;
    const std::uint32_t count = le16(g.bytes + 4);
    if (count == 0 || 6 + 14u * count > g.size) continue;
    std::vector<IconImage> images;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* e = g.bytes + 6 + 14 * i;
      const std::uint32_t id = le16(e + 12);
      const auto image = std::find_if(records.begin(), records.end(),
                                      [&](const Record& r) { return r.type == kRtIcon && r.id == id; });
      if (image == records.end() || image->size == 0) continue;
      images.push_back({e[0] ? e[0] : 256, e[1] ? e[1] : 256, static_cast<std::int32_t>(le16(e + 6)),
                        std::vector<std::uint8_t>(image->bytes, image->bytes + image->size)});
    }
    if (!images.empty()) groups.push_back(std::move(images));
  }
  return groups;
}

int pick_icon_image(const std::vector<IconImage>& group, bool large) {
  const std::int32_t want = large ? 32 : 16;
  int best = -1;
  for (int k = 0; k < static_cast<int>(group.size()); ++k) {
    if (best < 0) {
      best = k;
      continue;
    }
    const IconImage& a = group[k];
    const IconImage& b = group[best];
    const bool exactA = a.width == want && a.height == want, exactB = b.width == want && b.height == want;
    const std::int64_t areaA = std::int64_t{a.width} * a.height, areaB = std::int64_t{b.width} * b.height;
    if (exactA != exactB) {
      if (exactA) best = k;
    } else if (exactA) {
      if (a.bitCount > b.bitCount) best = k;
    } else if (large ? areaA > areaB : areaA < areaB) {
      best = k;
    }
  }
  return best;
}

HICON extract_icon(void*, const char16_t* file, std::uint32_t index) {
  const std::vector<std::uint8_t> bytes = icon_file_bytes(file);
  if (!bytes.empty()) {
    // An icon file holds one icon (its images are sizes of it).
    if (index == kIconCount) return reinterpret_cast<HICON>(1);
    if (index != 0) return nullptr;
    return gdi::icon_from_file_bytes(bytes.data(), bytes.size(), true, 0, 0, 0);
  }
  const std::vector<std::vector<IconImage>> groups = module_icon_groups(file);
  if (index == kIconCount) return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(groups.size()));
  if (index >= groups.size()) return nullptr;
  const std::vector<IconImage>& group = groups[index];
  const int k = pick_icon_image(group, true);
  if (k < 0) return nullptr;
  const IconImage& image = group[static_cast<std::size_t>(k)];
  return gdi::create_icon_from_resource_ex(image.bytes.data(), static_cast<std::uint32_t>(image.bytes.size()), true,
                                           0x00030000, 0, 0, 0);
}

}  // namespace kvp::shell
