#pragma once
// The mask classes of the edit mask.
#include "base/controls/editmask/emc.h"
#include "base/datetime/shtime.h"

namespace kvshared::editmask {

#define KV_MASK_OPERATIONS                                                                       \
  std::int32_t OnChar(EMC* c, char16_t ch, kvp::LPARAM lParam) override;                         \
  std::int32_t OnDelete(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) override;                \
  std::int32_t OnBackspace(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) override;             \
  std::int32_t ClearSelection(EMC* c, char16_t ch, kvp::LPARAM lParam, std::int32_t clear) override; \
  void Release(EMC* c) override;                                                                 \
  void OnMouseUp(EMC* c, kvp::WPARAM wParam, kvp::LPARAM lParam) override;                       \
  std::int32_t StepsLeft(EMC* c, std::int32_t backspace) override;                               \
  std::int32_t StepsRight(EMC* c) override;                                                      \
  char16_t* FormatData(EMC* c, const void* value) override;                                      \
  std::int32_t SetDataString(EMC* c, const char16_t* text) override;                             \
  std::int32_t SetData(EMC* c, const void* value) override;                                      \
  char16_t* GetData(EMC* c) override;                                                            \
  void* GetValue(EMC* c) override;                                                               \
  char16_t MaskCharAt(EMC* c, const std::u16string& text, std::int32_t position) override;       \
  std::int32_t ParseMask(EMC* c, const char16_t* mask, std::u16string* out) override;            \
  std::int32_t IsPlaceholder(EMC* c, char16_t ch) override;                                      \
  std::int32_t IsValidChar(EMC* c, char16_t ch, char16_t maskChar) override;

class NumericMask : public virtual MaskBase {
 public:
  NumericMask(EMC* c, std::int32_t type, const char16_t* mask);
  KV_MASK_OPERATIONS
  std::int32_t decimals() const { return decimals_; }
  std::int32_t percent() const { return percent_; }
  std::int32_t currency() const { return currency_; }

 private:
  std::u16string currency_text(EMC* c) const;
  bool currency_prefix(EMC* c) const;
  std::u16string display_format(EMC* c) const;
  std::u16string format_value(EMC* c, const void* value);
  std::u16string plain_number(EMC* c, const std::u16string& text, bool dot);
  void show(EMC* c, const std::u16string& text, bool formatRect);
  void set_home(EMC* c, const std::u16string& text);
  // The index of the decimal separator, 0 when there is none.
  std::int32_t point_of(EMC* c, const std::u16string& text) const;
  // The first input position, where a sign stands.
  std::int32_t sign_at(EMC* c) const;
  bool has_sign(EMC* c, const std::u16string& text) const;
  // Digits and thousands separators before a position, with a prefix currency text.
  std::int32_t integer_count(EMC* c, const std::u16string& text, std::int32_t position) const;
  // The text re-formatted from its number; the change of its length (0 for a zero value).
  std::int32_t reformat(EMC* c, const std::u16string& text);
  void reset_to_zero(EMC* c);
  bool zeros_in_place() const;
  void zero_selection(EMC* c, const Snapshot& s, std::int32_t a, std::int32_t b);
  bool whole_selection(EMC* c, const Snapshot& s) const;
  std::int32_t clear_selected(EMC* c);
  std::int32_t delete_digit(EMC* c, std::u16string text, std::int32_t k);

  std::int32_t type_;
  std::int32_t decimals_ = 0;
  std::int32_t integerLength_ = 0;
  std::int32_t percent_ = 0;
  std::int32_t currency_ = 0;
  // The last compiled display format and what it was compiled for.
  mutable std::u16string compiled_, compiledFor_, compiledCulture_, compiledCurrency_;
  mutable bool compiledValid_ = false;
};

class StringMask : public MaskBase {
 public:
  StringMask(EMC* c, const char16_t* mask);
  KV_MASK_OPERATIONS
  // The data text shown through the mask (the first input position set).
  std::u16string format_text(EMC* c, const std::u16string& data);
  // The data text of a display text.
  std::u16string strip(const std::u16string& display) const;

 private:
  // 1 plus the literal positions directly right of position k.
  std::int32_t steps_right_from(std::int32_t k) const;
  // Mask positions: the character governing each display position (0 for a literal).
  std::vector<char16_t> positions_;
  std::vector<char16_t> literals_;
};

// Date, time and date-time masks: fields by letter runs, values shown and
// read field by field, typing and stepping per field.
class DateTimeMask : public MaskBase {
 public:
  DateTimeMask(EMC* c, std::int32_t type, const char16_t* mask);
  KV_MASK_OPERATIONS

  enum Field { kNone, kYear, kMonth, kDay, kHour, kMinute, kSecond, kFraction, kAmPm, kJulian };
  struct Layout {
    std::int32_t ampm = 0, julian = 0;
    std::int32_t yearDigits = 0, monthDigits = 0, dayDigits = 0, fractionDigits = 0;
    std::int32_t year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1, fraction = -1, amPm = -1,
                 dayOfYear = -1;
  };
  const Layout& layout() const { return layout_; }
  std::int32_t type() const { return type_; }
  // Text to value; false when neither the mask nor the general parser reads it.
  bool text_to_value(EMC* c, const std::u16string& text, SHTime* out);
  std::u16string format(EMC* c, const SHTime* value);
  // One step of the field under the caret; bounds may be null.
  void step(EMC* c, bool up, const SHTime* minimum, const SHTime* maximum, std::int32_t yearStep);
  // The Up and Down keys of a control with a drop-down calendar.
  void arrow_step(EMC* c, bool up);
  // 1 when first lies after second in the fields the type compares.
  std::int32_t after(const SHTime& first, const SHTime& second) const;

 private:
  bool parse(EMC* c, const std::u16string& mask, Layout* out, std::u16string* text) const;
  Field field_at(std::int32_t position, std::int32_t* start, std::int32_t* length) const;
  bool input_at(EMC* c, const std::u16string& text, std::int32_t position);
  std::int32_t full_length(EMC* c, const std::u16string& text) const;
  bool all_zero(const std::u16string& text) const;
  void show_selecting(EMC* c, const SHTime& value, std::int32_t start, std::int32_t length);

  std::int32_t type_;
  std::int32_t autoComplete_ = 0;
  Layout layout_;
  std::int32_t replacementStart_ = 0;
  std::u16string replacement_;
  std::int32_t extraStep_ = 0;
};

// A regional format text turned into a mask: 0, 1 (too long) or 7 (a format error).
std::int32_t dtmBuildRegionalMask(EMC* c, std::int32_t type, std::u16string* out);

#undef KV_MASK_OPERATIONS_DECLARED

}  // namespace kvshared::editmask
