#pragma once
// The images of expression nodes in the binary form: for each node kind the
// fields of its stored record {image offset, width, role, member of the
// record in memory}, and the run of references that follows the fixed part
// in the kinds whose record grows by item (calls, expression lists, IN and
// WHEN lists, CASE). References are 32-bit numbers of other blocks (0:
// none). One table serves the writer, the reader and the byte order.
#include <cstdint>

enum class RPNodeRole : std::uint8_t {
  Number,    // a 16- or 32-bit integer; the member has the image's width
  Byte,      // an 8-bit number
  Real,      // a double
  Time,      // SHTime: 32-bit microseconds, 16-bit year, five single bytes
  Decimal,   // SHDEC, 16 bytes; the other byte order is its SHDEC flip
  Child,     // a node, stored as its number
  Text,      // a pool text, stored as the number of a text block
  Counted,   // the shared text record of a string constant: a counted text
  Distinct,  // the distinct record of an aggregate: a counted pair list
  Cleared,   // a run-time word: stored as 0, cleared when loaded
};

struct RPNodeField {
  std::uint8_t at;     // byte offset in the image
  std::uint8_t width;  // bytes in the image
  RPNodeRole role;
  std::uint16_t member;  // byte offset in the record in memory
};

// The items after the fixed part: a 16-bit count, then per item `perItem`
// child numbers (a CASE branch has two: its WHEN list and its result).
struct RPNodeRun {
  std::uint8_t countAt;       // image offset of the count
  std::uint16_t countMember;  // the count's member (16-bit)
  std::uint8_t itemsAt;       // image offset of the first item
  std::uint8_t perItem;
  std::uint16_t itemsMember;  // first item in the record, or the pointer to the item block
  bool itemBlock;             // the items are a block of their own (expression lists)
};

struct RPNodeImage {
  const RPNodeField* fields;
  std::uint8_t count;
  std::uint8_t size;  // bytes of the fixed part (the whole image without a run)
  const RPNodeRun* run;
};

// The image of a kind; none outside 0 to 347.
const RPNodeImage* rpNodeImage(std::int16_t kind);
// The bytes of an image of the layout with that many items.
inline std::uint32_t rpNodeImageSize(const RPNodeImage& image, std::uint32_t items) {
  return image.size + (image.run ? 4u * image.run->perItem * items : 0u);
}
// The bytes a loaded node of the kind takes in memory (attribute values
// take the largest attribute record, as the compiler makes them).
std::uint32_t rpNodeMemorySize(std::int16_t kind, std::uint32_t items);
