// Drop lists: the DROPFILES block that carries dropped files and files on
// the clipboard.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ole/ole.h"
#include "platform/shell/shell.h"

namespace kvp::shell {
namespace {

std::uint32_t word_at(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void put_word(std::uint8_t* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Code page 1252: the bytes 0x80..0x9F differ from Latin-1.
constexpr char16_t k1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

char16_t from_byte(std::uint8_t c) { return c >= 0x80 && c < 0xA0 ? k1252[c - 0x80] : static_cast<char16_t>(c); }

// The names of a drop list, read no further than its block goes; a name
// that the block cuts off is not one.
std::vector<std::u16string> names_of(HDROP drop) {
  std::vector<std::u16string> names;
  if (!drop) return names;
  const std::size_t size = gmem::global_size(drop);
  const auto* p = static_cast<const std::uint8_t*>(gmem::global_lock(drop));
  if (!p) return names;
  if (size >= DROPFILES_SIZE) {
    const std::size_t at = word_at(p);
    const bool wide = word_at(p + 16) != 0;
    const std::size_t unit = wide ? 2 : 1;
    std::u16string name;
    for (std::size_t k = at; at >= DROPFILES_SIZE && k + unit <= size; k += unit) {
      const char16_t c = wide ? static_cast<char16_t>(p[k] | p[k + 1] << 8) : from_byte(p[k]);
      if (c != 0) {
        name.push_back(c);
        continue;
      }
      if (name.empty()) break;  // the list's own terminator
      names.push_back(std::move(name));
      name.clear();
    }
  }
  gmem::global_unlock(drop);
  return names;
}

}  // namespace

std::uint32_t drag_query_file(HDROP drop, std::uint32_t index, char16_t* buffer, std::uint32_t size) {
  const std::vector<std::u16string> names = names_of(drop);
  if (index == DRAG_QUERY_COUNT) return static_cast<std::uint32_t>(names.size());
  if (index >= names.size()) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  const std::u16string& name = names[index];
  if (!buffer) return static_cast<std::uint32_t>(name.size());
  if (size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
  std::memcpy(buffer, name.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<std::uint32_t>(n);
}

HDROP make_drop_list(const std::vector<std::u16string>& files, std::int32_t x, std::int32_t y) {
  std::size_t units = 1;
  for (const std::u16string& f : files) units += f.size() + 1;
  HDROP h = gmem::global_alloc(GMEM_MOVEABLE | GMEM_ZEROINIT, DROPFILES_SIZE + units * 2);
  if (!h) return nullptr;
  auto* p = static_cast<std::uint8_t*>(gmem::global_lock(h));
  put_word(p, DROPFILES_SIZE);
  put_word(p + 4, static_cast<std::uint32_t>(x));
  put_word(p + 8, static_cast<std::uint32_t>(y));
  put_word(p + 12, 0);
  put_word(p + 16, 1);
  std::size_t at = DROPFILES_SIZE;
  for (const std::u16string& f : files) {
    for (char16_t c : f) {
      p[at] = static_cast<std::uint8_t>(c);
      p[at + 1] = static_cast<std::uint8_t>(c >> 8);
      at += 2;
    }
    at += 2;  // the name's zero
  }
  gmem::global_unlock(h);
  return h;
}

}  // namespace kvp::shell
