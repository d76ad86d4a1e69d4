#pragma once
// Inside the attribute readers: typed reads and write-backs of one object's
// attributes, blocks and copies in the session's storage, and the copies of
// array attributes.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/datetime/shtime.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/types.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

namespace kvvm::fn {

class Attrs {
 public:
  Attrs(ob_this* s, OB_OBJECT* o) : s_(s), o_(o) {}
  std::int16_t i16(std::uint32_t f) const { return ob_get_int_field(s_, o_, f); }
  std::int32_t i32(std::uint32_t f) const { return ob_get_long_field(s_, o_, f); }
  std::uint32_t u32(std::uint32_t f) const { return static_cast<std::uint32_t>(ob_get_long_field(s_, o_, f)); }
  bool on(std::uint32_t f) const { return i16(f) != 0; }
  // A text, date-time or double attribute's data; null when the attribute is null.
  const void* data(std::uint32_t f) const;
  const char16_t* text(std::uint32_t f) const { return static_cast<const char16_t*>(data(f)); }
  double real(std::uint32_t f) const;
  OB_OBJECT* inst(std::uint32_t f) const;
  void set16(std::uint32_t f, std::int16_t v) const { ob_set_int_field(s_, o_, f, v); }
  // A choice of 0 to last; any other value is written back as 0 and read so.
  std::int16_t choice(std::uint32_t f, std::int16_t last) const {
    const std::int16_t v = i16(f);
    if (v >= 0 && v <= last) return v;
    set16(f, 0);
    return 0;
  }
  // Stores a new copy of a date-time.
  void set_time(std::uint32_t f, const SHTime& t) const;
  ob_this* session() const { return s_; }
  OB_OBJECT* object() const { return o_; }

 private:
  ob_this* s_;
  OB_OBJECT* o_;
};

// A zeroed block, a copy of a text and the release of either, in the
// session's storage.
void* block(ob_this* s, std::uint32_t bytes);
template <typename T>
T* block_of(ob_this* s) {
  return static_cast<T*>(block(s, sizeof(T)));
}
char16_t* copy_text(ob_this* s, const char16_t* text);
void release(ob_this* s, void* p);

// Copies of array attributes: null for an empty array.
// The texts followed by null; a single empty text is not kept.
const char16_t** text_array(const Attrs& a, std::uint32_t f, bool dropSingleEmpty);
// The integers followed by 32767.
std::int32_t* index_array(const Attrs& a, std::uint32_t f);
// The count, then the positions; a single position 0 is not kept.
std::int32_t* tab_stops(const Attrs& a, std::uint32_t f);

// The eight font attributes from first into a font description: no font of
// its own (height -1) when all are 0, "Tahoma" when the face is empty.
void read_font(kvp::gdi::LogFont* out, const Attrs& a, std::uint32_t first);

// Writes a text into a string attribute (a copy in the session's values):
// the attribute's text as it now stands, null when it could not be written.
const char16_t* set_text(ob_this* s, OB_OBJECT* object, std::uint32_t field, std::u16string_view text);

inline void set_bits(std::uint32_t& word, std::uint32_t bits, bool on) {
  if (on) {
    word |= bits;
  } else {
    word &= ~bits;
  }
}

}  // namespace kvvm::fn
