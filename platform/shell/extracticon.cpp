// The icons of a file: icon files only. Programs and libraries keep their
// icons in resources that cannot be read here without loading (and running)
// them, so they have none.
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/icons.h"
#include "platform/shell/shell.h"

namespace kvp::shell {
namespace {

// Icon files larger than this are not read.
constexpr std::int64_t kMaxIconFile = 16 * 1024 * 1024;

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

}  // namespace

HICON extract_icon(void*, const char16_t* file, std::uint32_t index) {
  const std::vector<std::uint8_t> bytes = icon_file_bytes(file);
  if (bytes.empty()) return nullptr;
  // An icon file holds one icon (its images are sizes of it).
  if (index == kIconCount) return reinterpret_cast<HICON>(1);
  if (index != 0) return nullptr;
  return gdi::icon_from_file_bytes(bytes.data(), bytes.size(), true, 0, 0, 0);
}

}  // namespace kvp::shell
