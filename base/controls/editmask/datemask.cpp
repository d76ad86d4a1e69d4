// Date, time and date-time masks: values shown through the display format
// of the mask and read back with the locale's date order.
#include <cstring>

#include "base/controls/editmask/masks.h"
#include "base/format/shformat.h"

namespace kvshared::editmask {

namespace {
const char16_t* default_mask(std::int32_t type) {
  return type == EMC_TYPE_DATE ? u"mm/dd/yyyy" : type == EMC_TYPE_TIME ? u"hh:mm:ss" : u"mm/dd/yyyy hh:mm:ss";
}
// The kinds of shdtParse: 2 date, 3 time, 1 date and time.
int parse_kind(std::int32_t type) { return type == EMC_TYPE_DATE ? 2 : type == EMC_TYPE_TIME ? 3 : 1; }
}  // namespace

DateTimeMask::DateTimeMask(EMC* c, std::int32_t type, const char16_t* mask) : type_(type) {
  std::u16string parsed;
  if (!ParseMask(c, mask, &parsed)) ParseMask(c, default_mask(type), &parsed);
  mask_ = parsed;
}

std::int32_t DateTimeMask::ParseMask(EMC*, const char16_t* mask, std::u16string* out) {
  if (!mask || !mask[0]) return 0;
  char16_t compiled[256];
  if (shformatCmplDateTimeMask(compiled, mask, 256) != SHFORMAT_OK) return 0;
  compiled_ = compiled;
  if (out) *out = mask;
  return 1;
}

char16_t* DateTimeMask::FormatData(EMC* c, const void* value) {
  char16_t out[257] = {};
  if (value) shformatDateTime(out, 256, compiled_.c_str(), static_cast<const SHTime*>(value), SHFMT_REQUEST_VALUE);
  return pool_copy(c, out);
}

std::int32_t DateTimeMask::SetData(EMC* c, const void* value) {
  char16_t* text = FormatData(c, value);
  set_text(c, text ? text : u"");
  caret_home(c);
  return 1;
}

std::int32_t DateTimeMask::SetDataString(EMC* c, const char16_t* text) {
  if (!text || !text[0]) return SetData(c, nullptr);
  SHTime t{};
  if (shdtParse(&t, text, parse_kind(type_)) != 0) {
    SetData(c, nullptr);
    return 0;
  }
  return SetData(c, &t);
}

char16_t* DateTimeMask::GetData(EMC* c) { return pool_copy(c, snapshot(c).text); }

void* DateTimeMask::GetValue(EMC* c) {
  const std::u16string text = snapshot(c).text;
  if (text.empty() || !c->context) return nullptr;
  SHTime t{};
  if (shdtParse(&t, text.c_str(), parse_kind(type_)) != 0) return nullptr;
  auto* block = static_cast<SHTime*>(kvstg_alc(c->context, sizeof(SHTime), c->pool));
  if (block) *block = t;
  return block;
}

// Typing in date masks is not built yet: every key is refused.
std::int32_t DateTimeMask::OnChar(EMC*, char16_t, kvp::LPARAM) {
  beep();
  return 1;
}
std::int32_t DateTimeMask::OnDelete(EMC*, kvp::WPARAM, kvp::LPARAM) {
  beep();
  return 1;
}
std::int32_t DateTimeMask::OnBackspace(EMC*, kvp::WPARAM, kvp::LPARAM) {
  beep();
  return 1;
}
std::int32_t DateTimeMask::ClearSelection(EMC*, char16_t, kvp::LPARAM, std::int32_t) { return 0; }
void DateTimeMask::Release(EMC*) { mask_.clear(); }
void DateTimeMask::OnMouseUp(EMC*, kvp::WPARAM, kvp::LPARAM) {}
std::int32_t DateTimeMask::StepsLeft(EMC*, std::int32_t) { return 1; }
std::int32_t DateTimeMask::StepsRight(EMC*) { return 1; }
char16_t DateTimeMask::MaskCharAt(EMC*, const std::u16string&, std::int32_t) { return 0; }
std::int32_t DateTimeMask::IsPlaceholder(EMC*, char16_t) { return 0; }
std::int32_t DateTimeMask::IsValidChar(EMC*, char16_t, char16_t) { return 0; }

MaskBase* make_mask(EMC* c, std::int32_t type, const char16_t* mask) {
  switch (type) {
    case EMC_TYPE_STRING:
      return new StringMask(c, mask);
    case EMC_TYPE_NUMERIC:
    case EMC_TYPE_DECIMAL:
      return new NumericMask(c, type, mask);
    case EMC_TYPE_DATE:
    case EMC_TYPE_TIME:
    case EMC_TYPE_DATETIME:
      return new DateTimeMask(c, type, mask);
    default:
      return nullptr;
  }
}

}  // namespace kvshared::editmask
