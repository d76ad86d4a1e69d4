// Version blocks of files, read from the file's own ELF section.
#include "platform/res/version.h"

#include <elf.h>

#include <cstring>
#include <optional>
#include <string>

#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace kvp::res {
namespace {

// Limits that no real library comes near: a damaged header claims more.
constexpr std::uint64_t kMaxSections = 0x10000;
// Bounds the buffer allocated for the section names, whose size comes straight from the file.
constexpr std::uint64_t kMaxNames = 1u << 20;
constexpr std::uint64_t kMaxBlock = 0xFFFF;  // a node's length is 16 bits

// Adding offset and size could wrap around for values from a damaged header, so size is compared
// with the room left. With offset 90, size 20 and total 100, 20 exceeds the remaining 10 and the
// range is refused.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t total) {
  return offset <= total && size <= total - offset;
}

// The file a name stands for: as it stands, else the library a load of the
// name takes from the same folder.
std::optional<std::u16string> version_file(std::u16string_view name) {
  if (name.empty()) return std::nullopt;
  if (file::file_attributes(name) != INVALID_FILE_ATTRIBUTES) return std::u16string(name);
  const std::size_t cut = name.find_last_of(u"\\/");
  // The separator stays in the folder, so a host name can be appended directly. A name without a
  // separator gives an empty folder.
  const std::u16string folder(cut == std::u16string_view::npos ? std::u16string_view{} : name.substr(0, cut + 1));
  for (const std::string& host : dl::host_names(name)) {
    std::u16string candidate = folder + text::from_utf8(host);
    if (file::file_attributes(candidate) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  return std::nullopt;
}

// The named section of the file a name stands for; false with the last
// error set (ERROR_RESOURCE_TYPE_NOT_FOUND for an image without it).
bool read_section(std::u16string_view name, std::string_view section, std::uint64_t maxBytes,
                  std::vector<std::uint8_t>* out) {
  const std::optional<std::u16string> path = version_file(name);
  if (!path) {
    file::set_last_error(ERROR_FILE_NOT_FOUND);
    return false;
  }
  const HFILE f = file::create_file(*path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (f == INVALID_HANDLE_VALUE) return false;
  const std::int64_t size = file::file_size(f);
  bool isImage = false;
  const bool found = size > 0 && find_image_section(
                                     [f](std::uint64_t offset, std::uint32_t bytes, void* out) {
                                       // A short read counts as a failure, so the parser never
                                       // works on a partly filled buffer.
                                       std::uint32_t done = 0;
                                       return file::read_file_at(f, static_cast<std::int64_t>(offset), out, bytes,
                                                                 &done) &&
                                              done == bytes;
                                     },
                                     static_cast<std::uint64_t>(size), section, maxBytes, out, &isImage);
  file::close_handle(f);
  // isImage tells the two failures apart: an ELF image without a usable section, or a file that is
  // not such an image. An empty file never reaches the parser and so reports ERROR_BAD_FORMAT.
  if (!found) file::set_last_error(isImage ? ERROR_RESOURCE_TYPE_NOT_FOUND : ERROR_BAD_FORMAT);
  return found;
}

// The block of a file, with its own length no larger than its bytes; false
// with the last error set.
bool read_block(std::u16string_view name, std::vector<std::uint8_t>* block) {
  const bool found = read_section(name, kVersionSection, kMaxBlock, block);
  if (!found) return false;
  // Six bytes hold the three 16-bit fields that open a node: length, value length and type.
  if (block->size() < 6) {
    file::set_last_error(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  std::uint16_t length = 0;
  std::memcpy(&length, block->data(), 2);
  if (length < 6) {
    file::set_last_error(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
  }
  // Afterwards the stored length equals the buffer size, which later walks rely on. A longer
  // section is trimmed, and a block claiming 200 bytes in a 120-byte section has its length
  // rewritten to 120.
  if (length < block->size()) block->resize(length);
  else if (length > block->size()) {
    length = static_cast<std::uint16_t>(block->size());
    std::memcpy(block->data(), &length, 2);
  }
  return true;
}

// One node of a block: where its value and children lie, all inside the
// node's own length.
struct Node {
  std::size_t start = 0, end = 0;  // the node's bytes
  std::u16string key;
  std::size_t value = 0;           // offset of the value
  std::uint32_t valueBytes = 0;
  std::uint16_t valueLength = 0;   // as stored: bytes, or characters of a text
  std::uint16_t type = 0;
  std::size_t children = 0;        // offset of the first child
};

// Rounds up to a multiple of four: 6 becomes 8, and 8 stays 8. Offsets are counted from the start
// of the block, not from the node.
std::size_t align4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

bool read_node(const std::uint8_t* b, std::size_t at, std::size_t limit, Node* n) {
  if (at + 6 > limit) return false;
  std::uint16_t length = 0, valueLength = 0, type = 0;
  std::memcpy(&length, b + at, 2);
  std::memcpy(&valueLength, b + at + 2, 2);
  std::memcpy(&type, b + at + 4, 2);
  // A node may not reach past limit, which is its parent's end for a child. The minimum of 6 also
  // guarantees that a walk over siblings moves forward.
  if (length < 6 || length > limit - at) return false;
  n->start = at;
  n->end = at + length;
  n->type = type;
  n->valueLength = valueLength;
  n->key.clear();
  std::size_t p = at + 6;
  for (;; p += 2) {
    // The key's terminator must lie inside the node, otherwise the node is refused.
    if (p + 2 > n->end) return false;
    char16_t c = static_cast<char16_t>(b[p] | (b[p + 1] << 8));
    if (!c) break;
    n->key.push_back(c);
  }
  // Skips the terminator, then pads. For a one-character key in a node at 0, the character is at
  // 6, the terminator at 8, and the value starts at 12 rather than 10.
  p = align4(p + 2);
  // Type 1 marks a text, whose length is stored in characters: 5 means 10 bytes.
  const std::uint32_t bytes = type == 1 ? 2u * valueLength : valueLength;
  // A node without a value may end before the padding does. Without this clamp the subtraction
  // below would wrap around.
  if (p > n->end) p = n->end;
  if (bytes > n->end - p) return false;
  n->value = p;
  n->valueBytes = bytes;
  // The aligned offset can lie past the node's end, in which case the loop over children in
  // ver_query_value does not run.
  n->children = align4(p + bytes);
  return true;
}

}  // namespace

bool find_version_section(const ImageReader& read, std::uint64_t fileSize, std::vector<std::uint8_t>* out,
                          bool* isImage) {
  return find_image_section(read, fileSize, kVersionSection, kMaxBlock, out, isImage);
}

bool find_image_section(const ImageReader& read, std::uint64_t fileSize, std::string_view name,
                        std::uint64_t maxBytes, std::vector<std::uint8_t>* out, bool* isImage) {
  if (isImage) *isImage = false;
  out->clear();
  Elf64_Ehdr h{};
  if (fileSize < sizeof h || !read(0, sizeof h, &h)) return false;
  if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0 || h.e_ident[EI_CLASS] != ELFCLASS64 ||
      h.e_ident[EI_DATA] != ELFDATA2LSB)
    return false;
  // Set as soon as the identification bytes match, so a later failure still reports an ELF image.
  if (isImage) *isImage = true;
  if (h.e_shoff == 0 || h.e_shentsize < sizeof(Elf64_Shdr)) return false;
  auto section = [&](std::uint64_t index, Elf64_Shdr* s) {
    const std::uint64_t at = h.e_shoff + index * h.e_shentsize;
    // The first comparison catches an addition that wrapped around, which fits alone would not
    // notice.
    return at >= h.e_shoff && fits(at, sizeof *s, fileSize) && read(at, sizeof *s, s);
  };
  // Counts beyond the header's fields live in the first section's header.
  std::uint64_t count = h.e_shnum, names = h.e_shstrndx;
  if (count == 0 || names == SHN_XINDEX) {
    Elf64_Shdr first{};
    if (!section(0, &first)) return false;
    if (count == 0) count = first.sh_size;
    if (names == SHN_XINDEX) names = first.sh_link;
  }
  // The limit on count is tested first, so that the product with the 16-bit entry size cannot
  // overflow.
  if (count > kMaxSections || names >= count || !fits(h.e_shoff, count * h.e_shentsize, fileSize)) return false;
  Elf64_Shdr strings{};
  if (!section(names, &strings) || strings.sh_type == SHT_NOBITS || strings.sh_size > kMaxNames ||
      !fits(strings.sh_offset, strings.sh_size, fileSize))
    return false;
  std::vector<char> table(strings.sh_size);
  if (!table.empty() && !read(strings.sh_offset, static_cast<std::uint32_t>(table.size()), table.data())) return false;
  const std::size_t wanted = name.size() + 1;  // with its terminator
  for (std::uint64_t i = 0; i < count; ++i) {
    Elf64_Shdr s{};
    if (!section(i, &s)) return false;
    // The name and its terminator must both lie inside the table before they are compared.
    // Checking the terminator keeps ".kvp_version2" from matching ".kvp_version".
    if (s.sh_name >= table.size() || table.size() - s.sh_name < wanted ||
        std::memcmp(table.data() + s.sh_name, name.data(), name.size()) != 0 || table[s.sh_name + name.size()] != 0)
      continue;
    // The first section with the name decides. If it has no bytes in the file, the search fails
    // without looking at later ones.
    if (s.sh_type == SHT_NOBITS || s.sh_size == 0 || !fits(s.sh_offset, s.sh_size, fileSize)) return false;
    // A section larger than maxBytes is cut, not refused.
    out->resize(s.sh_size > maxBytes ? maxBytes : s.sh_size);
    if (!read(s.sh_offset, static_cast<std::uint32_t>(out->size()), out->data())) {
      out->clear();
      return false;
    }
    return true;
  }
  return false;
}

bool read_file_section(std::u16string_view file, std::string_view name, std::uint64_t maxBytes,
                       std::vector<std::uint8_t>* out) {
  out->clear();
  return read_section(file, name, maxBytes, out);
}

std::uint32_t get_file_version_info_size(std::u16string_view file, std::uint32_t* handle) {
  if (handle) *handle = 0;
  std::vector<std::uint8_t> block;
  if (!read_block(file, &block)) return 0;
  return static_cast<std::uint32_t>(block.size());
}

bool get_file_version_info(std::u16string_view file, std::uint32_t, std::uint32_t size, void* data) {
  if (!data || size < 6) {
    file::set_last_error(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  std::vector<std::uint8_t> block;
  if (!read_block(file, &block)) return false;
  // The length inside the cut block has to shrink as well, since ver_query_value takes its bounds
  // from it: a 300-byte block cut to 100 then says 100.
  if (block.size() > size) {
    block.resize(size);
    const std::uint16_t cut = static_cast<std::uint16_t>(size > kMaxBlock ? kMaxBlock : size);
    std::memcpy(block.data(), &cut, 2);
  }
  std::memcpy(data, block.data(), block.size());
  return true;
}

// Descends from the root one key at a time, replacing node with the matching child. The block
// carries its own size, so the caller must supply at least as many bytes as its first field
// states. The result points into that block and lasts only as long as it does.
bool ver_query_value(const void* blockBytes, std::u16string_view path, const void** out, std::uint32_t* length) {
  if (out) *out = nullptr;
  if (length) *length = 0;
  if (!blockBytes) return false;
  const auto* b = static_cast<const std::uint8_t*>(blockBytes);
  std::uint16_t total = 0;
  std::memcpy(&total, b, 2);
  Node node;
  if (!read_node(b, 0, total, &node)) return false;
  std::size_t at = 0;
  while (at < path.size()) {
    while (at < path.size() && path[at] == u'\\') ++at;
    // Leading, repeated and trailing backslashes are skipped, so "\" and an empty path both select
    // the root.
    if (at >= path.size()) break;
    std::size_t next = path.find(u'\\', at);
    if (next == std::u16string_view::npos) next = path.size();
    const std::u16string_view key = path.substr(at, next - at);
    at = next;
    bool found = false;
    for (std::size_t child = node.children; child < node.end;) {
      Node c;
      // A damaged sibling ahead of the wanted key fails the whole query, because its length is
      // needed to find the next one.
      if (!read_node(b, child, node.end, &c)) return false;
      if (same_name(c.key, key)) {
        node = c;
        found = true;
        break;
      }
      child = align4(c.end);
    }
    if (!found) return false;
  }
  if (out) *out = b + node.value;
  if (length) *length = node.type == 1 ? node.valueLength : node.valueBytes;
  return true;
}

}  // namespace kvp::res
