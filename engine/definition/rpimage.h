#pragma once
// Byte images of definition records: for each stored record a table of its
// fields {image offset, image width, member}, sorted by image offset. The
// binary form writes and reads the records field by field through these
// tables; bytes that no field covers are zero in an image.
#include <cstdint>
#include <cstring>

enum class RPFieldKind : std::uint8_t {
  Number,   // a signed integer of the image width (the member has the same width)
  Bytes,    // bytes as they stand
  Text,     // a text of the instance's pool
  Expr,     // an attribute expression
  Record,   // a record stored by its own writer (band, group, data table, ...)
  Runtime,  // a run-time value: written as 0, cleared when loaded
  Block,    // an embedded record with a table of its own
};

// An unsigned number of 1 to 8 bytes at p, little-endian, or in the other
// byte order with swap. The widths the stored forms use are read whole.
inline std::uint64_t rpImageReadUnsigned(const std::uint8_t* p, std::uint32_t width, bool swap) {
  if (width == 4) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return swap ? __builtin_bswap32(v) : v;
  }
  if (width == 2) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return swap ? __builtin_bswap16(v) : v;
  }
  if (width == 1) return p[0];
  if (width == 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return swap ? __builtin_bswap64(v) : v;
  }
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(swap ? p[width - 1 - i] : p[i]) << (8 * i);
  return v;
}

struct RPImageLayout;

struct RPImageField {
  std::uint16_t offset;      // in the image
  std::uint16_t width;       // bytes in the image
  std::uint16_t member;      // offset of the member in the C++ record
  std::uint16_t memberSize;  // bytes of the member
  RPFieldKind kind;
  const char* name;          // keyword or role
  const RPImageLayout* block;  // Block: the embedded record's table
};

struct RPImageLayout {
  const RPImageField* fields;
  std::uint16_t count;
  std::uint16_t size;  // bytes of the image
};

extern const RPImageLayout rpInstanceImage;      // RPInstance, 1082 bytes
extern const RPImageLayout rpBackgroundImage;    // RPBackgroundBlock, 58 bytes
extern const RPImageLayout rpBandImage;          // RPBandDef, 144 bytes
extern const RPImageLayout rpObjectHeaderImage;  // RPObjectDef, 88 bytes

// The field that begins at the image offset, looked for in embedded blocks
// too (the offset of an embedded field counts from the start of the outer
// image); none when no field begins there. *base receives the member offset
// of the block holding the field.
const RPImageField* rpImageField(const RPImageLayout& layout, std::uint32_t offset, std::uint32_t* base = nullptr);

// A number field by image offset, sign-extended; false when no number field
// begins there.
bool rpImageGetNumber(const RPImageLayout& layout, const void* record, std::uint32_t offset, std::int64_t* value);
bool rpImageSetNumber(const RPImageLayout& layout, void* record, std::uint32_t offset, std::int64_t value);

// Writes the image of a record (layout.size bytes, little-endian). Text,
// Expr and Record fields are written as the number the callback gives for
// the member's pointer (0 without a callback or for no pointer).
using RPImageRefWriter = std::uint32_t (*)(void* context, const RPImageField& field, void* pointer);
void rpImageStore(const RPImageLayout& layout, const void* record, std::uint8_t* image, RPImageRefWriter writer,
                  void* context);

// Fills a record from an image of at least layout.size bytes; with swap the
// numbers are in the other byte order. Text, Expr and Record fields take the
// pointer the callback gives for the stored number (none without one);
// Runtime fields are cleared. False when the image is too short.
using RPImageRefReader = void* (*)(void* context, const RPImageField& field, std::uint32_t number);
bool rpImageLoad(const RPImageLayout& layout, const std::uint8_t* image, std::uint32_t size, void* record,
                 bool swap, RPImageRefReader reader, void* context);
