/*
 * Collects constants in one byte block and writes it in three stored layouts. The typed add_
 * methods encode their value through a ByteWriter and end in add(), which pads, appends and
 * returns the offset. Texts are found again through texts_ and stay out of mapping_; other items
 * are appended each time, even when equal, and get a mapping entry.
 */
#include "tools/libbuilder/conpool.h"

#include <cstring>

namespace kvbuild {

std::uint32_t const_alignment(std::uint16_t type) {
  switch (type) {
    case 0:
    case 1:
    case 10:
    case 11:
    case 14:
    case 22:
      return 2;
    case 4:
    case 23:
      return 8;
    default:
      return 4;
  }
}

ConstPool::ConstPool() { add_text(u"       "); }

// Reads units up to the first zero or the end of the data and leaves out a last odd byte. What
// follows the zero plays no part when texts are compared.
std::u16string ConstPool::key_of(const std::uint8_t* data, std::size_t size) {
  std::u16string key;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    key.push_back(c);
  }
  return key;
}

std::uint32_t ConstPool::add(const void* data, std::size_t size, std::uint16_t type, std::uint16_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::u16string key;
  if (type == kConstText) {
    key = key_of(bytes, size);
    auto it = texts_.find(key);
    if (it != texts_.end()) return it->second;
  }
  std::uint32_t align = const_alignment(type);
  std::uint32_t used = this->used();
  // The outer remainder avoids padding when used is already aligned. With used 18 and align 8 the
  // padding is 8 - 2 = 6, so the offset is 24.
  std::uint32_t offset = used + (align - used % align) % align;
  data_.resize(offset, 0);
  data_.insert(data_.end(), bytes, bytes + size);
  if (type == kConstText) {
    texts_.emplace(std::move(key), offset);
  } else {
    mapping_.push_back({offset, type, count});
  }
  return offset;
}

std::uint32_t ConstPool::add_text(std::u16string_view text) {
  ByteWriter w;
  w.text(text);
  return add(w.data().data(), w.size(), kConstText, 1);
}

std::uint32_t ConstPool::add_double(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  ByteWriter w;
  w.u32(static_cast<std::uint32_t>(bits));
  w.u32(static_cast<std::uint32_t>(bits >> 32));
  return add(w.data().data(), w.size(), kConstDouble, 1);
}

std::uint32_t ConstPool::add_longlong(std::int64_t v) {
  auto bits = static_cast<std::uint64_t>(v);
  ByteWriter w;
  w.u32(static_cast<std::uint32_t>(bits));
  w.u32(static_cast<std::uint32_t>(bits >> 32));
  return add(w.data().data(), w.size(), kConstLonglong, 1);
}

std::uint32_t ConstPool::add_u16s(const std::vector<std::uint16_t>& words, std::uint16_t type) {
  ByteWriter w;
  for (std::uint16_t v : words) w.u16(v);
  // The count is in 16-bit words whatever the type: two words added as kConstU32 count as 2.
  return add(w.data().data(), w.size(), type, static_cast<std::uint16_t>(words.size()));
}

std::u16string ConstPool::text_at(std::uint32_t offset) const {
  // Bit 31 marks a reference to the group's pool and is no part of the offset.
  offset &= 0x7FFFFFFFu;
  if (offset >= data_.size()) return {};
  return key_of(data_.data() + offset, data_.size() - offset);
}

void ConstPool::write(ByteWriter& out) const {
  out.u32(used());
  // An entry takes 4 + 2 + 2 bytes.
  out.u32(static_cast<std::uint32_t>(mapping_.size() * 8));
  out.bytes(data_);
  for (const MappingEntry& m : mapping_) {
    out.u32(m.offset);
    out.u16(m.type);
    out.u16(m.count);
  }
}

void ConstPool::write_oldest(ByteWriter& out) const {
  out.u32(used());
  out.bytes(data_);
}

void ConstPool::write_old_mapping(ByteWriter& out) const {
  out.u32(used());
  out.u32(static_cast<std::uint32_t>(mapping_.size() * 8));
  out.bytes(data_);
  for (const MappingEntry& m : mapping_) {
    out.u16(m.type);
    out.u32(m.offset);
    out.u16(m.count);
  }
}

}  // namespace kvbuild
