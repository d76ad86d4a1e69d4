#pragma once
// Helpers shared by the display-format compilers and formatters.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/format/shformat.h"

namespace kvshared::format {

// Writes compiled units while room is left for the terminator.
class MaskWriter {
 public:
  MaskWriter(char16_t* out, int size) : out_(out), size_(out ? size : 0) {}
  [[nodiscard]] bool put(char16_t unit) {
    if (pos_ + 1 >= size_) return false;
    out_[pos_++] = unit;
    return true;
  }
  [[nodiscard]] bool put(std::u16string_view text) {
    for (char16_t c : text)
      if (!put(c)) return false;
    return true;
  }
  // Writes the terminator; false when there is no room for it.
  [[nodiscard]] bool finish() {
    if (pos_ >= size_) return false;
    out_[pos_] = 0;
    return true;
  }
  int pos() const { return pos_; }
  char16_t* data() const { return out_; }

 private:
  char16_t* out_;
  int size_;
  int pos_ = 0;
};

// A failed compilation leaves an empty mask, so that a caller that formats
// with it anyway reads no further than the first unit.
inline int failed_empty(char16_t* out, int size, int rc) {
  if (rc != SHFORMAT_OK && out && size > 0) out[0] = 0;
  return rc;
}

#define KV_FMT_PUT(writer, unit)                          \
  do {                                                    \
    if (!(writer).put(unit)) return SHFORMAT_TOO_LARGE;  \
  } while (0)

// Writes text up to a number of characters and always terminates it.
class TextWriter {
 public:
  TextWriter(char16_t* out, int size) : out_(out), size_(out && size > 0 ? size : 0) {}
  ~TextWriter() {
    if (out_) out_[pos_] = 0;
  }
  void put(char16_t c) {
    if (pos_ < size_) out_[pos_++] = c;
  }
  void put(std::u16string_view text) {
    for (char16_t c : text) put(c);
  }
  void repeat(char16_t c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
  // A number with at least `width` digits.
  void number(std::uint64_t v, int width = 1);

 private:
  char16_t* out_;
  int size_;
  int pos_ = 0;
};

inline char16_t ascii_lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
inline bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Compares a key with an upper-case ASCII name without regard to case.
bool key_equals(std::u16string_view key, std::u16string_view upperName);

// A colour by name (BLACK ... YELLOW); false when the name is not a colour.
bool color_by_name(std::u16string_view key, std::uint32_t* value);

// The decimal digits of a colour value.
int color_digits(std::uint32_t value, char16_t* digits);  // returns the count, at most 10

// The colour number in a run of digits (saturating).
int parse_color(const char16_t* digits, const char16_t* end);

// Keys in brackets hold at most this many characters.
inline constexpr std::size_t kMaxKeyLength = 19;

// A key in brackets: mask[open] is "[". Finds the closing bracket; false
// when the mask ends first.
bool find_key(std::u16string_view mask, std::size_t open, std::u16string_view* key, std::size_t* close);

// A setting read from a culture text (which may be null: then the default).
int culture_string(const char16_t* culture, const char16_t* key, const char16_t* defaultText, char16_t* dest,
                   int size);
int culture_int(const char16_t* culture, const char16_t* key, int defaultValue);

// kvshared's string-table texts of the display formats.
std::uint32_t error_string_id(int code);

}  // namespace kvshared::format
