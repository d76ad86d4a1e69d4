/*
 * Appends fixed-width values to a growing buffer, low byte first, and reads or overwrites such
 * values at a given offset. The larger writes are built from u16(), and the shifts make the stored
 * order the same on every host. The put_ and get_ functions work on a buffer that already has its
 * size.
 */
#pragma once
// Little-endian byte output, field by field.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace kvbuild {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  }
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // The data must not be the writer's own buffer, as insert() may not read from the vector it
  // grows.
  void bytes(const Bytes& data) { out_.insert(out_.end(), data.begin(), data.end()); }
  void zeros(std::size_t count) { out_.insert(out_.end(), count, 0); }
  // UTF-16LE code units, followed by one zero unit when terminated.
  void text(std::u16string_view s, bool terminated = true) {
    for (char16_t c : s) u16(static_cast<std::uint16_t>(c));
    if (terminated) u16(0);
  }

  std::size_t size() const { return out_.size(); }
  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Both b[at] and b[at + 1] must exist, since operator[] neither checks the index nor grows the
// vector.
inline void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  put_u16(b, at, static_cast<std::uint16_t>(v));
  put_u16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
inline std::uint16_t get_u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t get_u32(const Bytes& b, std::size_t at) {
  return get_u16(b, at) | (static_cast<std::uint32_t>(get_u16(b, at + 2)) << 16);
}

}  // namespace kvbuild
