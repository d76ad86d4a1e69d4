/*
 * Turns item values of a report's data table into UTF-16 text, and compiles display formats for
 * web output. The item functions fetch a value from the primary buffer, pick a format by type,
 * column and edit flags, build the text in a local string and copy it into a block of the
 * instance's storage. That block belongs to the caller, while a value that the buffer handed out
 * as a copy is released here once its text exists. Formatting a column's item moves the instance's
 * evaluationRow for a while and puts it back before returning. The mask function at the end
 * differs: it writes into the caller's buffer and allocates nothing.
 */
#include "engine/definition/table/rpitemtext.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/format/shformat.h"
#include "base/strings/kvstgstr.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "platform/profile/profile.h"

namespace {

using Traits = std::char_traits<char16_t>;

// Counts units without the terminator, so the buffer in formatted() has one more.
constexpr int kFormatted = 255;  // longest formatted text other than a char item's

// Copies text into a zero-terminated block of the instance's pool, which the caller frees with
// kvstg_fee. Empty text still gives a block holding just the terminator, so null means that the
// block could not be made.
char16_t* dup(RPInstance* r, std::u16string_view text) {
  // Keeps the byte count within 32 bits: the longest text let through has 0x3FFFFFFE units, which
  // with the terminator takes 0x7FFFFFFE bytes.
  if (text.size() >= 0x3FFFFFFF) return nullptr;
  auto* out = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
  if (!out) return nullptr;
  Traits::copy(out, text.data(), text.size());
  out[text.size()] = 0;
  return out;
}

// Widens each char to one unit without any conversion, which is right only for ASCII such as the
// digits and punctuation printed here.
std::u16string ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Gives year-month-day whatever the regional settings. SHTime counts years from 1900 and months
// from 0, so year 124, month 1, day 9 becomes 2024-02-09.
std::u16string fixed_date(const SHTime& t) {
  char buffer[32];
  // Month 255 is printed as 00; adding one to it would print 256.
  const int month = t.month == 255 ? 0 : t.month + 1;
  std::snprintf(buffer, sizeof buffer, "%4.4d-%2.2d-%2.2d", t.year + 1900, month, static_cast<int>(t.day));
  return ascii(buffer);
}

// Puts a colon, not a point, before the microseconds and always prints six digits: 8:05:09 with
// 120 microseconds becomes 08:05:09:000120.
std::u16string fixed_time(const SHTime& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%2.2d:%2.2d:%2.2d:%6.6ld", static_cast<int>(t.hour), static_cast<int>(t.minute),
                static_cast<int>(t.second), static_cast<long>(t.microseconds));
  return ascii(buffer);
}

std::u16string fixed_datetime(const SHTime& t) { return fixed_date(t) + u" " + fixed_time(t); }

// The time separator and the microseconds with trailing zeros removed.
std::u16string microsecond_suffix(std::int32_t microseconds) {
  char16_t separator[11] = {};
  // The separator comes from the user's regional settings; an entry that is present but empty
  // falls back to a colon as well.
  kvp::profile::get_profile_string(u"intl", u"sTime", u":", separator, 11);
  if (!separator[0]) separator[0] = u':';
  char digits[16];
  std::snprintf(digits, sizeof digits, "%6.6ld", static_cast<long>(microseconds));
  // Only trailing zeros go, since the leading ones carry the value: 120000 leaves 12, and 500 is
  // printed as 000500 and leaves 0005. At least one digit stays.
  std::string d = digits;
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  return std::u16string(separator) + ascii(d.c_str());
}

bool has_time_of_day(const SHTime& t) { return t.hour || t.minute || t.second || t.microseconds; }

// A formatter's text, cut at 255 characters.
template <typename F>
std::u16string formatted(F format_into) {
  // Zeroed first, so a formatter that writes nothing yields empty text; the last unit is set again
  // after the call so that the string ends in any case.
  char16_t buffer[kFormatted + 1] = {};
  format_into(buffer, kFormatted);
  buffer[kFormatted] = 0;
  return std::u16string(buffer);
}

// A date, time or date-time value in a display format.
std::u16string formatted_time(const char16_t* format, const SHTime& t) {
  return formatted([&](char16_t* out, int n) { shformatDateTime(out, n, format, &t, SHFMT_REQUEST_VALUE); });
}

const char16_t* default_format(const RPInstance* r, RPFormatKind kind) {
  return rpInstanceServices().DefaultFormat(r, kind);
}

// In query mode the flags are those of the column itself, otherwise the ones currently in force
// for the instance.
std::uint32_t edit_flags(RPInstance* r, RPGob* column) {
  RPInstanceServices& s = rpInstanceServices();
  return s.IsQueryMode(r) ? rpGetColumnEditFlags(r, column) : s.CurrentEditFlags(r);
}

// Copies the bytes rather than casting the pointer, so the item needs no particular alignment. The
// callers reinterpret the bits as signed for RP_TYPE_LONG.
std::uint32_t as_unsigned(const void* item) {
  std::uint32_t v;
  std::memcpy(&v, item, 4);
  return v;
}

// Items of these two types are zero-terminated UTF-16 strings; other types hold binary values
// outside query mode.
bool is_text(std::uint8_t type) { return type == RP_TYPE_CHAR || type == RP_TYPE_TIMESTAMP; }

// A compiled format's length in units.
std::size_t format_length(const char16_t* format) { return format ? Traits::length(format) : 0; }

// Compiles a format into a pool block that the caller frees. Empty text, or text that does not
// compile, gives a copy of the default format for the type, except for char columns; types without
// formats give null. The argument which selects the locale asked of the services.
char16_t* compile_web(RPInstance* r, const char16_t* text, std::uint8_t type, std::int32_t grouping, int which) {
  RPInstanceServices& s = rpInstanceServices();
  RPFormatKind kind;
  bool numeric = false;
  switch (type) {
    case RP_TYPE_NUMBER: case RP_TYPE_DECIMAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: case RP_TYPE_REAL:
      kind = RPFormatKind::Number;
      numeric = true;
      break;
    case RP_TYPE_DATETIME: kind = RPFormatKind::DateTime; break;
    case RP_TYPE_DATE: kind = RPFormatKind::Date; break;
    case RP_TYPE_TIME: kind = RPFormatKind::Time; break;
    case RP_TYPE_CHAR: kind = RPFormatKind::Number; break;
    default: return nullptr;
  }
  if (text && text[0]) {
    const char16_t* locale = s.WebLocale(r, which);
    const std::size_t length = Traits::length(text);
    // The compiled length isn't known beforehand, so the buffer grows by 30 units for as long as
    // the compiler reports it too small. A format of 5 units tries 25, 55, 85 and so on, for at
    // most 1000 tries and below 0x100000 units.
    for (std::size_t size = length + 20; size < length + 20 + 30 * 1000 && size < 0x100000; size += 30) {
      auto* buffer = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(size * 2), r->pool));
      if (!buffer) return nullptr;
      int result;
      const int n = static_cast<int>(size);
      if (numeric) {
        result = grouping ? shformatCmplNumericMaskWebCommasPos(buffer, text, n, locale)
                          : shformatCmplNumericMaskWeb(buffer, text, n, locale);
      } else if (type == RP_TYPE_CHAR) {
        result = shformatCmplStringMask(buffer, text, n);
      } else {
        result = shformatCmplDateTimeMaskWeb(buffer, text, n, locale);
      }
      if (result == SHFORMAT_OK) return buffer;
      // Each failed try frees its block before the next is allocated. Any result other than too
      // large would come back at every size, so it ends the loop and leads to the default format.
      kvstg_fee(r->storage, buffer);
      if (result != SHFORMAT_TOO_LARGE) break;
    }
  }
  // Char columns have no default format, so the kind chosen for them above never reaches the
  // lookup.
  if (type == RP_TYPE_CHAR) return nullptr;
  const char16_t* fallback = default_format(r, kind);
  return fallback ? dup(r, fallback) : nullptr;
}

}  // namespace

// Gives the item's text as the column displays it. A null item, a blob or an unknown type gives an
// empty string; null comes back only without an instance or when the result block cannot be made.
char16_t* tblFormatItemText(RPInstance* r, const void* item, std::uint8_t type, RPGob* column, std::int32_t web) {
  if (!r) return nullptr;
  RPInstanceServices& s = rpInstanceServices();
  // Every path through the switch ends in a break, not a return, so that the restore near the end
  // is reached. A new case must keep to that, or later expressions would be evaluated for the
  // wrong row.
  const std::int32_t savedRow = r->evaluationRow;
  const char16_t* format = nullptr;
  if (column && (s.ColumnFlags(column) & 0x01)) {
    // The display format may be an expression, so the table's current row is set before the
    // services are asked for it.
    if (r->dataTable) r->evaluationRow = r->dataTable->currentRow;
    format = s.DisplayFormat(r, column);
  }
  std::u16string text;
  if (item) {
    switch (type) {
      case RP_TYPE_CHAR:
      case RP_TYPE_TIMESTAMP: {
        const auto* value = static_cast<const char16_t*>(item);
        if (!format) {
          text = value;
          break;
        }
        // Room for the text, the format and ten more; never cut at the
        // usual 255 when the item is longer.
        const std::size_t size = Traits::length(value) + 10 + format_length(format);
        // Keeps the size within an int for the formatter; a longer item leaves the text empty.
        if (size > 0x3FFFFFF) break;
        std::u16string buffer(size + 1, u'\0');
        shformatString(buffer.data(), static_cast<int>(size), format, value, SHFMT_REQUEST_VALUE);
        text = buffer.c_str();
        break;
      }
      case RP_TYPE_NUMBER: {
        double v;
        std::memcpy(&v, item, 8);
        const char16_t* f = format ? format : default_format(r, RPFormatKind::Number);
        text = formatted([&](char16_t* out, int n) { shformatDouble(out, n, f, v, SHFMT_REQUEST_VALUE); });
        break;
      }
      case RP_TYPE_DATETIME: {
        SHTime t;
        std::memcpy(&t, item, sizeof t);
        // The fixed form takes precedence even over the column's own display format.
        if (edit_flags(r, column) & RP_EDIT_FIXED_DATES) {
          text = fixed_datetime(t);
        } else if (format) {
          text = formatted_time(format, t);
        } else if (has_time_of_day(t)) {
          // Without a column format, a value with a time of day uses the date-time default and one
          // at exactly midnight shows only its date. Microseconds are appended separately, and
          // only to the default form: a column's own format decides for itself what to show.
          const char16_t* f = default_format(r, RPFormatKind::DateTime);
          text = formatted_time(f, t);
          if (t.microseconds) text += microsecond_suffix(t.microseconds);
        } else {
          const char16_t* f = default_format(r, RPFormatKind::Date);
          text = formatted_time(f, t);
        }
        break;
      }
      case RP_TYPE_DATE: {
        SHTime t;
        std::memcpy(&t, item, sizeof t);
        if (edit_flags(r, column) & RP_EDIT_FIXED_DATES) {
          text = fixed_date(t);
        } else {
          const char16_t* f = format ? format : default_format(r, RPFormatKind::Date);
          text = formatted_time(f, t);
        }
        break;
      }
      case RP_TYPE_TIME: {
        SHTime t;
        std::memcpy(&t, item, sizeof t);
        if (edit_flags(r, column) & RP_EDIT_FIXED_DATES) {
          text = fixed_time(t);
        } else {
          const char16_t* f = format ? format : default_format(r, RPFormatKind::Time);
          text = formatted_time(f, t);
          if (!format && t.microseconds) text += microsecond_suffix(t.microseconds);
        }
        break;
      }
      case RP_TYPE_DECIMAL: {
        SHDEC d;
        std::memcpy(&d, item, sizeof d);
        const char16_t* f = format ? format : default_format(r, RPFormatKind::Number);
        // Only decimals take the web path; the other types ignore the web argument. The culture
        // stays null when it is not used.
        const char16_t* culture = web ? s.WebLocale(r, 0) : nullptr;
        text = formatted([&](char16_t* out, int n) {
          if (web) {
            shformatDecimalWeb(out, n, f, &d, SHFMT_REQUEST_VALUE, culture);
          } else {
            shformatDecimal(out, n, f, &d, SHFMT_REQUEST_VALUE);
          }
        });
        break;
      }
      case RP_TYPE_REAL: {
        float v;
        std::memcpy(&v, item, 4);
        const char16_t* f = format ? format : default_format(r, RPFormatKind::Number);
        text = formatted([&](char16_t* out, int n) { shformatReal(out, n, f, &v, SHFMT_REQUEST_VALUE); });
        break;
      }
      case RP_TYPE_LONG:
      case RP_TYPE_ULONG: {
        const std::uint32_t bits = as_unsigned(item);
        // The same bits read differently by type: 0xFFFFFFFF is -1 as a long and 4294967295 as an
        // unsigned long. A double holds every 32-bit integer exactly, so both can share the double
        // formatter.
        const double v = type == RP_TYPE_LONG ? static_cast<double>(static_cast<std::int32_t>(bits))
                                              : static_cast<double>(bits);
        const char16_t* f = format ? format : default_format(r, RPFormatKind::Number);
        text = formatted([&](char16_t* out, int n) { shformatDouble(out, n, f, v, SHFMT_REQUEST_VALUE); });
        break;
      }
      default:
        break;  // blobs and other types have no text
    }
  }
  r->evaluationRow = savedRow;
  return dup(r, text);
}

char16_t* tblValueToText(RPInstance* r, const void* item, std::uint8_t type, RPGob* column) {
  return tblFormatItemText(r, item, type, column, 0);
}

// Gives the text without the column's display format: numbers in the default number format, dates
// and times in the fixed forms. A null item gives an empty string.
char16_t* tblItemToRawText(RPInstance* r, const void* item, std::uint8_t type) {
  if (!r) return nullptr;
  if (!item) return dup(r, u"");
  RPInstanceServices& s = rpInstanceServices();
  // In query mode every item is a string whatever its column's type, so this test must come before
  // the switch reads any binary value.
  if (s.IsQueryMode(r) || is_text(type)) return dup(r, static_cast<const char16_t*>(item));
  const char16_t* number = default_format(r, RPFormatKind::Number);
  std::u16string text;
  switch (type) {
    case RP_TYPE_NUMBER: {
      double v;
      std::memcpy(&v, item, 8);
      text = formatted([&](char16_t* out, int n) { shformatDouble(out, n, number, v, SHFMT_REQUEST_VALUE); });
      break;
    }
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      const std::uint32_t bits = as_unsigned(item);
      const double v = type == RP_TYPE_LONG ? static_cast<double>(static_cast<std::int32_t>(bits))
                                            : static_cast<double>(bits);
      text = formatted([&](char16_t* out, int n) { shformatDouble(out, n, number, v, SHFMT_REQUEST_VALUE); });
      break;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC d;
      std::memcpy(&d, item, sizeof d);
      text = formatted([&](char16_t* out, int n) { shformatDecimal(out, n, number, &d, SHFMT_REQUEST_VALUE); });
      break;
    }
    case RP_TYPE_REAL: {
      float v;
      std::memcpy(&v, item, 4);
      text = formatted([&](char16_t* out, int n) { shformatReal(out, n, number, &v, SHFMT_REQUEST_VALUE); });
      break;
    }
    case RP_TYPE_DATETIME:
    case RP_TYPE_DATE:
    case RP_TYPE_TIME: {
      SHTime t;
      std::memcpy(&t, item, sizeof t);
      text = type == RP_TYPE_DATETIME ? fixed_datetime(t) : type == RP_TYPE_DATE ? fixed_date(t) : fixed_time(t);
      break;
    }
    default:
      break;
  }
  return dup(r, text);
}

// A row or column out of range gives an empty string, and null only without an instance or when
// the block cannot be made.
char16_t* tblGetItemRawText(RPInstance* r, std::int32_t row, std::int32_t column) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(column)) return r ? dup(r, u"") : nullptr;
  bool copy = false;
  void* item = b->GetItemValue(row, column, false, &copy);
  char16_t* text = tblItemToRawText(r, item, t->columns[column].type);
  // Has to follow the conversion, which reads the item. In disk storage the item is a copy that
  // would otherwise leak; in memory storage it is the row's own value and must stay.
  if (copy) b->FreeItemCopy(row, column, item);
  return text;
}

// Gives the display text of one cell, or the stored string itself in query mode. A missing column
// counts as number 0 and is left to the validity check.
char16_t* rpGetItemText(RPInstance* r, std::int32_t row, RPGob* column) {
  if (!r) return nullptr;
  RPDataTable* t = r->dataTable;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  RPInstanceServices& s = rpInstanceServices();
  const std::int32_t number = column ? s.ColumnNumber(column) : 0;
  if (!b || !b->IsValidIndex(row) || !t->IsValidColumn(number)) return dup(r, u"");
  bool copy = false;
  void* item = b->GetItemValue(row, number, false, &copy);
  char16_t* text = nullptr;
  if (s.IsQueryMode(r)) {
    if (item) text = dup(r, static_cast<const char16_t*>(item));
  } else {
    text = tblFormatItemText(r, item, t->columns[number].type, column, 0);
  }
  if (copy) b->FreeItemCopy(row, number, item);
  // Reached without text for a null item in query mode or after a refused allocation; the caller
  // then gets an empty string if that block can be made.
  return text ? text : dup(r, u"");
}

// Finds the cell through the tab order: currentColumn is an index into tabOrder, not a column
// number. Null means that there is no current cell or no text could be made.
char16_t* rpGetCurrentItemText(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!b || b->rowCount == 0 || t->currentColumn < 0 || t->tabObjectCount <= 0 || !t->tabOrder ||
      t->currentColumn >= t->tabObjectCount || t->currentRow < 0)
    return nullptr;
  RPInstanceServices& s = rpInstanceServices();
  RPGob* column = t->tabOrder[t->currentColumn];
  if (!column) return nullptr;
  // The object may show a row other than the current one, so the sum can leave the buffer; the
  // text functions check it themselves, and it is checked again before the slot is read.
  const std::int32_t row = t->currentRow + s.RowOffset(column);
  const std::int32_t number = s.ColumnNumber(column);
  char16_t* text = (s.ColumnFlags(column) & 0x10) ? tblGetItemRawText(r, row, number) : rpGetItemText(r, row, column);
  // Looks at the slot itself instead of calling GetItem, which in disk storage would make a copy
  // just to learn whether the item is null.
  if (!b->IsValidIndex(row) || !t->IsValidColumn(number) || rpRowItems(b->rows[row])[number]) return text;
  // A null item shows what the code table gives for "null!".
  const RPCodeTable* codes = t->columns[number].codeTable;
  for (std::uint16_t i = 0; codes && i < codes->count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    // An entry without a data value is matched by its display text; one without display text has
    // nothing to show and is skipped.
    const char16_t* data = e.data ? e.data : e.display;
    if (!data || !e.display) continue;
    std::u16string folded(data);
    // Folding makes the match ignore case, so NULL! and Null! count too. The first matching entry
    // decides.
    for (char16_t& c : folded) c = kvstg_ansitolower(c);
    if (folded == u"null!") {
      // The replacement is made before the old text is freed, so a refused allocation leaves the
      // caller with the earlier text.
      if (char16_t* shown = dup(r, e.display)) {
        if (text) kvstg_fee(r->storage, text);
        text = shown;
      }
      break;
    }
  }
  return text;
}

char16_t* rpCompileWebFormat(RPInstance* r, const char16_t* format, std::uint8_t type, std::int32_t grouping) {
  return r ? compile_web(r, format, type, grouping, 0) : nullptr;
}

char16_t* rpCompileWebFormatAlt(RPInstance* r, const char16_t* format, std::uint8_t type, std::int32_t grouping) {
  return r ? compile_web(r, format, type, grouping, 1) : nullptr;
}

// Formats a numeric item with a compiled mask into the caller's buffer and passes on the
// formatter's colour. It returns false for an empty mask, a capacity below 2 or a type that isn't
// numeric, with buffer and colour untouched.
bool rpFormatItemWithMask(const char16_t* mask, std::uint8_t type, const void* item, char16_t* buffer,
                          std::int32_t capacity, std::int32_t* colour) {
  if (!mask || !mask[0] || capacity < 2) return false;
  const int room = capacity - 1;
  // A null item is formatted as zero, but the request tells the formatter that it is null, so the
  // mask can treat it differently from a real zero.
  const int request = (item ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL) | SHFMT_REQUEST_COMMAS_POS;
  switch (type) {
    case RP_TYPE_NUMBER: {
      double v = 0;
      if (item) std::memcpy(&v, item, 8);
      *colour = shformatDouble(buffer, room, mask, v, request);
      return true;
    }
    case RP_TYPE_LONG:
    case RP_TYPE_ULONG: {
      std::uint32_t bits = 0;
      if (item) std::memcpy(&bits, item, 4);
      const double v = type == RP_TYPE_LONG ? static_cast<double>(static_cast<std::int32_t>(bits)) : bits;
      *colour = shformatDouble(buffer, room, mask, v, request);
      return true;
    }
    case RP_TYPE_REAL: {
      float v = 0;
      if (item) std::memcpy(&v, item, 4);
      *colour = shformatReal(buffer, room, mask, &v, request);
      return true;
    }
    case RP_TYPE_DECIMAL: {
      SHDEC v{};
      if (item) std::memcpy(&v, item, sizeof v);
      *colour = shformatDecimal(buffer, room, mask, &v, request);
      return true;
    }
    default: return false;
  }
}
