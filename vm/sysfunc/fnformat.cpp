// Display formatting: String and FN_FormatData.
#include "vm/sysfunc/fnformat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/format/shformat.h"
#include "base/strings/kvtext.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/window/fntoken.h"

// The OLE automation layer, where it is linked.
#pragma weak KVOLE_GetValueText

namespace kvvm::sysfunc {

namespace {

// Masks and outputs of the formatters: 512 units.
constexpr int kMaskUnits = 512;
// The numeric and date formatters are told one unit less, so the last unit of the zeroed buffer
// stays a terminator.
constexpr int kOutputUnits = 512;
// The longest text the address format copies.
constexpr std::size_t kAddressUnits = 32767;

// The OLE automation layer's value text, in a program that has the layer;
// without it the missing layer is reported and the text is empty.
bool d_ole_default_text(ob_this* s, void* instance, std::u16string* out) {
  // The symbol is weak, so its address is null in a program without the layer; calling it
  // unchecked would jump to null.
  if (!&KVOLE_GetValueText) {
    kvvm::ot::seams().internal_error(s, u"FN_OleObjectDefaultText: the OLE automation layer is not in the program",
                                     "fnformat", __LINE__);
    return false;
  }
  // The layer allocates the text. It is copied into out and then released here, so the caller owns
  // only its own string.
  char16_t* text = nullptr;
  if (KVOLE_GetValueText(s, static_cast<OB_OBJECT*>(instance), &text) != 0 || !text) return false;
  out->assign(text);
  ob_free_memory(s, text);
  return true;
}

const FormatSeams kDefaults = {KV_FN_FORMAT_SEAMS(KV_SEAM_DEFAULT)};
// Never null: install_format_seams puts the defaults back when it is given no table.
const FormatSeams* g_seams = &kDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::FormatSeams", KV_FN_FORMAT_SEAMS, *g_seams, kDefaults);

bool is_empty(const char16_t* format) { return !format || !format[0]; }

bool same_nocase(std::u16string_view a, std::u16string_view b) { return kvshared::text::same_ascii_nocase(a, b); }

// Widens unit by unit, which is right only for ASCII; its caller passes printed integers.
std::u16string from_ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// ---- The formatters: compile, format, and an empty text for a mask that
// does not compile ----

struct NumericMask {
  // Must stay declared before ok. Members are initialized in this order, and the call that sets ok
  // writes the compiled mask here; the other way round the zero fill would wipe it.
  char16_t units[kMaskUnits]{};
  bool ok;
  explicit NumericMask(const char16_t* format)
      : ok(shformatCmplNumericMaskWebCommasPos(units, format, kMaskUnits, nullptr) == SHFORMAT_OK) {}
};

// A null still goes through the mask: the request tells the formatter to treat the value as null,
// and the number passed beside it is only a filler.
int request(bool null) { return SHFMT_REQUEST_COMMAS_POS + (null ? SHFMT_REQUEST_NULL : SHFMT_REQUEST_VALUE); }

std::u16string format_double(double v, bool null, const char16_t* format) {
  NumericMask mask(format);
  if (!mask.ok) return {};
  char16_t out[kOutputUnits]{};
  shformatDouble(out, kOutputUnits - 1, mask.units, v, request(null));
  return out;
}

std::u16string format_decimal(const SHDEC& v, bool null, const char16_t* format) {
  NumericMask mask(format);
  if (!mask.ok) return {};
  char16_t out[kOutputUnits]{};
  shformatDecimal(out, kOutputUnits - 1, mask.units, &v, request(null));
  return out;
}

std::u16string format_longlong(std::int64_t v, bool null, const char16_t* format) {
  NumericMask mask(format);
  if (!mask.ok) return {};
  char16_t out[kOutputUnits]{};
  shformatLonglong(out, kOutputUnits - 1, mask.units, v, request(null));
  return out;
}

std::u16string format_string(std::u16string_view text, bool null, const char16_t* format) {
  char16_t mask[kMaskUnits]{};
  if (shformatCmplStringMask(mask, format, kMaskUnits) != SHFORMAT_OK) return {};
  // Room for the text, the format's own characters and a little more.
  const std::size_t capacity = std::char_traits<char16_t>::length(format) + text.size() + 10;
  // The capacity is passed on as an int, so a size near the limit of that type gives an empty text
  // instead of a wrapped number.
  if (capacity > 0x7FFFFFF0u) return {};
  // A format of 5 units and a text of 4 give a capacity of 19 and a string of 20, the last unit
  // being the terminator. The unused tail is cut off after formatting.
  std::u16string out(capacity + 1, u'\0');
  // A view need not end with a zero, but the formatter takes a pointer without a length.
  const std::u16string value(text);
  shformatString(out.data(), static_cast<int>(capacity), mask, null ? nullptr : value.c_str(),
                 null ? SHFMT_REQUEST_NULL : SHFMT_REQUEST_VALUE);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}


const char16_t* default_time_format(std::uint16_t type) {
  switch (type) {
    case OT_DATE: return u"[SHORTDATE]";
    case OT_TIME: return u"[TIME]";
    default: return u"[SHORTDATE] [TIME]";
  }
}

// The types formatted through a double. OT_LONGLONG stays out because a double holds whole numbers
// exactly only up to 2 to the power of 53: 9007199254740993 would come out as ...992. It and
// OT_DECIMAL have formatters of their own.
bool is_double_type(std::uint16_t type) {
  switch (type) {
    case OT_INTEGER:
    case OT_LONG:
    case OT_REAL:
    case OT_DOUBLE:
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: return true;
    default: return false;
  }
}

SHTime time_or_zero(ob_this* s, const OT_DATA_NODE* v, bool null) { return null ? SHTime{} : time_of(s, v); }

// Gives a zero of scale 2 when the value is null or cannot be had. Otherwise the block from
// ot_get_dec_value is copied and freed here, so callers have nothing to release.
SHDEC dec_or_zero(ob_this* s, const OT_DATA_NODE* v, bool null) {
  SHDEC d{};
  d.scale = 2;
  if (null) return d;
  SHDEC* p = ot_get_dec_value(s, v);
  if (p) {
    d = *p;
    kvvm::ot::free_block(s, p);
  }
  return d;
}

bool is_ole_object(ob_this* s, const OT_DATA_NODE* v) {
  // Simple types and enumerations are ruled out before the class name is looked up.
  if (ot_is_simple(v->type) || (v->type & 0xC000) != 0x4000 || (v->style & OT_STYLE_ENUM)) return false;
  const char16_t* name = ot_get_class_name(s, nullptr, v->type);
  return name && same_nocase(name, u"oleobject");
}

// The address format: the value is a token naming a UTF-16 text.
std::int32_t address_text(ob_this* s, std::uint64_t value) {
  // Only the address format is refused in secure mode, since it reads memory through a token;
  // other uses of String do not come here. The result is set to an empty text before the refusal
  // is passed on.
  if (const std::optional<std::int32_t> answer = refused_secured(s, u"String")) {
    return_text(s, u"");
    return *answer;
  }
  // Tokens have 32 bits. A larger number gives an empty text without a lookup; cutting it down
  // would turn 0x100000001 into token 1.
  const auto* text = value <= 0xFFFFFFFFu ? static_cast<const char16_t*>(FN_TokenResolve(static_cast<std::uint32_t>(value)))
                                          : nullptr;
  std::u16string copy;
  if (text) {
    std::size_t n = 0;
    while (n < kAddressUnits && text[n]) ++n;
    copy.assign(text, n);
  }
  return_text(s, copy);
  return 1;
}

// The second argument has two meanings: an encoding for a blob and a format for other values. So
// the type of the first one must be looked at before the second is read.
std::int32_t string_of(ob_this* s, std::uint32_t argc, std::int32_t defaultEncoding) {
  bool null = false;
  OT_DATA_NODE* v = any_arg(s, &null);
  if (!v) {
    return_null(s, OT_STRING);
    return 1;
  }
  if (v->type == OT_BLOB && !ot_is_array(v)) {
    bool encodingNull = false;
    const std::int32_t encoding = argc >= 2 ? int_arg(s, &encodingNull) : defaultEncoding;
    if (null || encodingNull) {
      return_null(s, OT_STRING);
      return 1;
    }
    const std::u16string text = blob_text(blob_of(s, v), encoding);
    // Going through c_str ends the text at its first zero, even if the blob goes on.
    return_text(s, std::u16string_view(text.c_str()));
    return 1;
  }
  bool formatNull = false;
  const char16_t* format = argc >= 2 ? string_arg(s, &formatNull) : nullptr;
  // A null format counts as no format, whereas a null encoding above makes the whole result null.
  if (formatNull) format = nullptr;
  const bool hasFormat = !is_empty(format);
  // A null value gives null only without a format. With one it goes on, so that the mask can
  // decide how a null is shown.
  if (null && !hasFormat) {
    return_null(s, OT_STRING);
    return 1;
  }
  if (ot_is_array(v)) {
    return_text(s, u"");
    return 1;
  }
  // The word is special only for the whole-number and floating types below. For a decimal, date or
  // string it is compiled like any other mask.
  const bool address = hasFormat && same_nocase(format, u"address");
  std::u16string out;
  if (is_double_type(v->type)) {
    if (address) return address_text(s, null ? 0 : static_cast<std::uint64_t>(ot_get_ulong_value(s, v)));
    out = format_double(null ? 0.0 : ot_get_double_value(s, v), null, hasFormat ? format : u"[GENERAL]");
  } else if (v->type == OT_DECIMAL) {
    out = format_decimal(dec_or_zero(s, v, null), null, hasFormat ? format : u"[GENERAL]");
  } else if (v->type == OT_LONGLONG) {
    const std::int64_t n = null ? 0 : ot_get_longlong_value(s, v);
    if (address) return address_text(s, static_cast<std::uint64_t>(n));
    out = format_longlong(n, null, hasFormat ? format : u"[GENERAL]");
  } else if (v->type == OT_DATE || v->type == OT_TIME || v->type == OT_DATETIME) {
    out = format_time(time_or_zero(s, v, null), null, hasFormat ? format : default_time_format(v->type));
  } else if (v->type == OT_STRING || v->type == OT_BOOLEAN) {
    std::u16string text;
    if (!null) text = v->type == OT_STRING ? std::u16string(text_of(s, v)) : ((v->value & 0xFFFF) ? u"true" : u"false");
    // Without a format the text goes out unchanged, so no mask or capacity limits its length.
    out = hasFormat ? format_string(text, null, format) : text;
  } else if (is_ole_object(s, v)) {
    // The call goes through the seam table, so the object's text can come from another function
    // than the default. A failure may leave something in out, hence the clear.
    if (!null && !g_seams->ole_default_text(s, ot_ptr<void>(v), &out)) out.clear();
  } else {
    ot_free_val_ptr(s, v);
  }
  return_text(s, out);
  return 1;
}

// Copies at most capacity units and the terminator.
std::int32_t put(char16_t* out, std::int32_t capacity, std::u16string_view text) {
  // out needs capacity + 1 units: "null" with a capacity of 3 becomes "nul" and a zero. A capacity
  // of 0 or less still writes the zero.
  const std::size_t n = capacity <= 0 ? 0 : (text.size() < static_cast<std::size_t>(capacity) ? text.size()
                                                                                               : static_cast<std::size_t>(capacity));
  if (n) std::memcpy(out, text.data(), n * 2);
  out[n] = 0;
  return 1;
}

}  // namespace

std::u16string format_time(SHTime v, bool null, const char16_t* format) {
  char16_t mask[kMaskUnits]{};
  if (shformatCmplDateTimeMask(mask, format, kMaskUnits) != SHFORMAT_OK) return {};
  // A value without a date, such as a plain time, gets day 1. v is a copy, so the caller's value
  // does not change.
  if (v.year == 0 && v.month == 0 && v.day == 0) v.day = 1;
  // One field out of range drops the whole time of day: 12:30:75 is shown as 00:00:00, with the
  // date kept.
  if (v.hour > 23 || v.minute > 59 || v.second > 59 || v.microseconds < 0 || v.microseconds > 999999) {
    v.hour = v.minute = v.second = 0;
    v.microseconds = 0;
  }
  char16_t out[kOutputUnits]{};
  shformatDateTime(out, kOutputUnits - 1, mask, null ? nullptr : &v, null ? SHFMT_REQUEST_NULL : SHFMT_REQUEST_VALUE);
  return out;
}

const FormatSeams& format_seams() { return *g_seams; }

// Answers null when the defaults were active, so handing the answer back later restores the
// earlier state in either case. Only the pointer is kept, so the table must live as long as it is
// installed.
const FormatSeams* install_format_seams(const FormatSeams* table) {
  const FormatSeams* previous = g_seams == &kDefaults ? nullptr : g_seams;
  g_seams = table ? table : &kDefaults;
  return previous;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

// The default encoding matters only for a blob passed without a second argument.
std::int32_t fnString(ob_this* s, std::uint32_t argc) { return string_of(s, argc, kEncodingUtf16le); }
std::int32_t fnFromUnicode(ob_this* s, std::uint32_t argc) { return fnString(s, argc); }

// Answers 1 with a text in out, or 0 when there is nothing to format. out is emptied first, so
// after a 0 it holds an empty text. Unlike String, a null becomes the word "null".
std::int32_t FN_FormatData(ob_this* s, const OT_DATA_NODE* v, char16_t* out, std::int32_t capacity) {
  if (!out) return 0;
  out[0] = 0;
  if (!v) return 0;
  if (ot_is_null(v)) return put(out, capacity, u"null");
  // Large enough for the longest integer: the lowest 64-bit value takes 20 characters and a zero.
  char ascii[32];
  switch (v->type) {
    // The casts keep only the bits of the type and fix the sign: the low bits 0xFFFF print as -1
    // for OT_INTEGER and as 65535 for OT_UINT.
    case OT_INTEGER: std::snprintf(ascii, sizeof ascii, "%i", static_cast<int>(static_cast<std::int16_t>(v->value))); break;
    case OT_LONG: std::snprintf(ascii, sizeof ascii, "%li", static_cast<long>(static_cast<std::int32_t>(v->value))); break;
    case OT_UINT: std::snprintf(ascii, sizeof ascii, "%u", static_cast<unsigned>(static_cast<std::uint16_t>(v->value))); break;
    case OT_ULONG:
      std::snprintf(ascii, sizeof ascii, "%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(v->value)));
      break;
    case OT_BYTE: std::snprintf(ascii, sizeof ascii, "%u", static_cast<unsigned>(static_cast<std::uint8_t>(v->value))); break;
    case OT_LONGLONG: std::snprintf(ascii, sizeof ascii, "%" PRId64, ot_get_longlong_value(s, v)); break;
    case OT_REAL:
    // The formatted string is a temporary that lives until put has returned, so the view of it
    // stays valid during the copy.
    case OT_DOUBLE: return put(out, capacity, format_double(ot_get_double_value(s, v), false, u"[GENERAL]"));
    case OT_DECIMAL: return put(out, capacity, format_decimal(dec_or_zero(s, v, false), false, u"[GENERAL]"));
    case OT_STRING: return put(out, capacity, text_of(s, v));
    case OT_BOOLEAN: return put(out, capacity, (v->value & 0xFFFF) ? u"true" : u"false");
    case OT_CHARACTER: {
      const char16_t c = static_cast<char16_t>(v->value);
      return put(out, capacity, std::u16string_view(&c, 1));
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return put(out, capacity, format_time(time_of(s, v), false, default_time_format(v->type)));
    default: return 0;
  }
  // Only the integer types get here; the other cases have returned by themselves.
  return put(out, capacity, from_ascii(ascii));
}

}  // extern "C"
