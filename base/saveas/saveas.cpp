// The save record, the type table and the value formatting shared by the
// writers.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/files/ansi_path.h"
#include "base/format/shformat.h"
#include "base/locale/intl.h"
#include "base/saveas/excel_internal.h"
#include "base/saveas/saveas_internal.h"
#include "base/strings/kvstgstr.h"

namespace kvshared::saveas {
namespace {

// The culture text that makes the number formatters write '.' before a fraction.
constexpr const char16_t* kPlainPoint = u"sDecimal=.";

constexpr int kDateRoom = 299;

bool compile_masks(OS_SAVE* save, const char16_t* webLocale) {
  if (webLocale) {
    return shformatCmplNumericMaskWeb(save->numberMask, u"[GENERAL]", OS_SAVE_MASK_SIZE, webLocale) == SHFORMAT_OK &&
           shformatCmplDateTimeMaskWeb(save->dateMask, u"[SHORTDATE]", OS_SAVE_MASK_SIZE, webLocale) == SHFORMAT_OK &&
           shformatCmplDateTimeMaskWeb(save->timeMask, u"[TIME]", OS_SAVE_MASK_SIZE, webLocale) == SHFORMAT_OK &&
           shformatCmplDateTimeMaskWeb(save->dateTimeMask, u"[SHORTDATE] [TIME]", OS_SAVE_MASK_SIZE, webLocale) ==
               SHFORMAT_OK;
  }
  return shformatCmplNumericMask(save->numberMask, u"[GENERAL]", OS_SAVE_MASK_SIZE) == SHFORMAT_OK &&
         shformatCmplDateTimeMask(save->dateMask, u"[SHORTDATE]", OS_SAVE_MASK_SIZE) == SHFORMAT_OK &&
         shformatCmplDateTimeMask(save->timeMask, u"[TIME]", OS_SAVE_MASK_SIZE) == SHFORMAT_OK &&
         shformatCmplDateTimeMask(save->dateTimeMask, u"[SHORTDATE] [TIME]", OS_SAVE_MASK_SIZE) == SHFORMAT_OK;
}

// The temporary files of the saves under way, with their targets.
struct Replacing {
  std::mutex lock;
  std::vector<std::pair<std::u16string, std::u16string>> files;
};

Replacing& replacing() {
  static auto* r = new Replacing;  // to the end of the process
  return *r;
}

}  // namespace

std::u16string saved_name_of(const char16_t* fileName) {
  const std::u16string_view name = view(fileName);
  Replacing& r = replacing();
  const std::lock_guard<std::mutex> hold(r.lock);
  for (const auto& [temporary, target] : r.files)
    if (temporary == name) return target;
  return std::u16string(name);
}

void table_name_of(const char16_t* fileName, char16_t* out) {
  const std::u16string_view name = view(fileName);
  const std::size_t cut = name.find_last_of(u"\\/:");
  const std::u16string_view own = cut == std::u16string_view::npos ? name : name.substr(cut + 1);
  std::size_t n = 0;
  while (n < own.size() && n < OS_SAVE_TABLE_NAME_SIZE - 1 && own[n] != u'.') {
    out[n] = own[n];
    ++n;
  }
  out[n] = 0;
}

OS_SAVE* begin_record(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                      std::int32_t columnCount, std::uint32_t flags, Open open, const char16_t* webLocale) {
  if (rowCount < 0 || columnCount < 0) return nullptr;
  const std::uint64_t size =
      sizeof(OS_SAVE) + static_cast<std::uint64_t>(columnCount) * sizeof(OS_SAVECOL);
  if (size > 0x7FFFFFFF) return nullptr;
  auto* save = static_cast<OS_SAVE*>(kvstg_alc(context, static_cast<std::uint32_t>(size), pool));
  if (!save) return nullptr;
  std::memset(static_cast<void*>(save), 0, static_cast<std::size_t>(size));
  save->context = context;
  save->pool = pool;
  save->rowCount = rowCount;
  save->columnCount = columnCount;
  save->flags = flags;
  if (!compile_masks(save, webLocale)) {
    kvstg_fee(context, save);
    return nullptr;
  }
  table_name_of(fileName, save->tableName);
  if (open != Open::none && fileName && !(flags & OS_SAVE_NOFILE)) {
    const std::int32_t opened = open == Open::text
                                    ? osFileOpenNew32(context, pool, &save->output.file, fileName, 0)
                                    : osFileOpenNew(context, pool, &save->output.file, fileName, 0);
    if (!opened) {
      kvstg_fee(context, save);
      return nullptr;
    }
  }
  return save;
}

OS_SAVE* fail_begin(OS_SAVE* save) {
  osFileClose(&save->output.file, 0);
  osSaveEnd(save);
  return nullptr;
}

OS_SAVECOL* store_column(OS_SAVE* save, const char16_t* name, std::int32_t width, std::uint8_t kind) {
  if (save->columnIndex < 0 || save->columnIndex >= save->columnCount) return nullptr;
  OS_SAVECOL* col = &save->columns[save->columnIndex];
  char16_t* copy = kvstg_strdup(save->context, name ? name : u"", save->pool);
  if (!copy) return nullptr;
  if (col->name) kvstg_fee(save->context, col->name);
  col->name = copy;
  col->width = width;
  col->kind = kind;
  save->widthTotal += width;
  return col;
}

bool next_column(OS_SAVE* save, bool countHeader) {
  if (++save->columnIndex < save->columnCount) return false;
  save->columnIndex = 0;
  if (countHeader && (save->flags & OS_SAVE_HEADER)) ++save->rowCounter;
  return true;
}

const OS_SAVECOL* current_column(const OS_SAVE* save) {
  if (save->columnIndex < 0 || save->columnIndex >= save->columnCount) return nullptr;
  return &save->columns[save->columnIndex];
}

bool next_value(OS_SAVE* save) {
  if (++save->columnIndex < save->columnCount) return false;
  save->columnIndex = 0;
  ++save->rowCounter;
  return true;
}

void append_fraction(std::u16string* text, std::int32_t microseconds) {
  if (microseconds <= 0 || microseconds > 999999) return;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06d", static_cast<int>(microseconds));
  std::size_t n = 6;
  while (n > 0 && digits[n - 1] == '0') --n;
  text->push_back(locale::decimal_separator());
  text->append(digits, digits + n);
}

std::size_t format_number_into(const OS_SAVE* save, const double* value, char16_t* out, int size, bool plainPoint) {
  const double v = value ? *value : 0.0;
  out[0] = 0;
  if (plainPoint) shformatDoubleWeb(out, size, save->numberMask, v, SHFMT_REQUEST_VALUE, kPlainPoint);
  else shformatDouble(out, size, save->numberMask, v, SHFMT_REQUEST_VALUE);
  return std::char_traits<char16_t>::length(out);
}

namespace {

// Whether the mask's text of a finite value, with its decimal separator,
// reads back as the value.
bool reads_back(const char16_t* text, std::size_t n, char16_t point, double v) {
  char ascii[64];
  if (n >= sizeof ascii) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == point) ascii[i] = '.';
    else if (c < 0x80) ascii[i] = static_cast<char>(c);
    else return false;
  }
  double back = 0;
  const auto [end, error] = std::from_chars(ascii, ascii + n, back);
  return error == std::errc() && end == ascii + n && back == v;
}

// The shortest digits that read back as a finite value, and its exponent.
struct Shortest {
  char digits[20];
  int count = 0;
  int exponent = 0;
};

Shortest shortest_of(double v) {
  Shortest s;
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const char* p = buf;
  for (; p < result.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9' && s.count < 20) s.digits[s.count++] = *p;
  std::from_chars(p + 1 + (p + 1 < result.ptr && p[1] == '+'), result.ptr, s.exponent);
  return s;
}

// A finite value in the general layout of the number mask (the digits, or
// one digit, a point, the others and the exponent for an exponent outside
// -4 to 16) with the given digits, into a buffer of size + 1 units; the
// length, or 0 when it does not fit.
std::size_t general_into(bool negative, const Shortest& s, char16_t point, char16_t* out, std::size_t size) {
  char16_t text[48];
  std::size_t n = 0;
  auto put = [&](char16_t c) { text[n++] = c; };
  if (negative) put(u'-');
  const int before = s.exponent + 1;  // digits before the point
  if (before >= -4 && before <= 16) {
    if (before <= 0) {
      put(u'0');
      put(point);
      for (int k = before; k < 0; ++k) put(u'0');
      for (int k = 0; k < s.count; ++k) put(static_cast<char16_t>(s.digits[k]));
    } else {
      for (int k = 0; k < before; ++k) put(k < s.count ? static_cast<char16_t>(s.digits[k]) : u'0');
      if (s.count > before) {
        put(point);
        for (int k = before; k < s.count; ++k) put(static_cast<char16_t>(s.digits[k]));
      }
    }
  } else {
    put(static_cast<char16_t>(s.digits[0]));
    put(point);
    if (s.count > 1) {
      for (int k = 1; k < s.count; ++k) put(static_cast<char16_t>(s.digits[k]));
    } else {
      put(u'0');
    }
    put(u'E');
    put(s.exponent < 0 ? u'-' : u'+');
    char magnitude[8];
    const auto m = std::to_chars(magnitude, magnitude + sizeof magnitude, s.exponent < 0 ? -s.exponent : s.exponent);
    for (const char* p = magnitude; p < m.ptr; ++p) put(static_cast<char16_t>(*p));
  }
  if (n > size) return 0;
  std::char_traits<char16_t>::copy(out, text, n);
  out[n] = 0;
  return n;
}

}  // namespace

std::size_t format_exact_into(const OS_SAVE* save, const double* value, char16_t* out, int size, bool plainPoint) {
  // The mask's sixteen digits, unless they give another number back (the
  // seventeenth digit lost, the largest double read back as an infinity):
  // then the digits that give the value back, laid out alike.
  const char16_t point = plainPoint ? u'.' : locale::decimal_separator();
  const std::size_t n = format_number_into(save, value, out, size, plainPoint);
  if (!value || !std::isfinite(*value) || point == 0 || (point >= u'0' && point <= u'9') ||
      reads_back(out, n, point, *value))
    return n;
  // The mask's text stays where the digits that read back do not fit.
  const std::size_t exact = general_into(*value < 0, shortest_of(*value), point, out, static_cast<std::size_t>(size));
  return exact ? exact : n;
}

std::u16string format_number(const OS_SAVE* save, const double* value, int size, bool plainPoint) {
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  out.resize(format_exact_into(save, value, out.data(), size, plainPoint));
  return out;
}

bool number_writable(std::uint8_t kind, const void* value) {
  return kind != OS_SAVE_NUMBER || !value || std::isfinite(*static_cast<const double*>(value));
}

std::u16string format_decimal(const OS_SAVE* save, const SHDEC* value, int size, bool plainPoint) {
  SHDEC zero;
  if (!value) value = shLongToDec(&zero, 0);
  std::u16string out(static_cast<std::size_t>(size) + 1, u'\0');
  if (plainPoint) shformatDecimalWeb(out.data(), size, save->numberMask, value, SHFMT_REQUEST_VALUE, kPlainPoint);
  else shformatDecimal(out.data(), size, save->numberMask, value, SHFMT_REQUEST_VALUE);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  return out;
}

namespace {

// Whether a date's year written in two digits is read back as the same year.
bool two_digits_read_back(const SHTime& value) {
  if (value.year == SHTIME_NO_DATE) return true;
  const int year = value.year + 1900;
  return year >= SHDT_TWO_DIGIT_YEAR_FIRST && year < SHDT_TWO_DIGIT_YEAR_FIRST + 100;
}

// A compiled date-time mask with its two-digit years made four-digit ones;
// a colour's digits and a fraction's digit count are operands, not codes.
void widen_years(const char16_t* mask, char16_t* out, std::size_t size) {
  std::size_t i = 0;
  for (bool colour = false; i + 1 < size && mask[i]; ++i) {
    const char16_t u = mask[i];
    out[i] = u;
    if (colour) {
      colour = u != SHFMT_DT_COLOR_END;
    } else if (u == SHFMT_DT_COLOR) {
      colour = true;
    } else if (u == SHFMT_DT_FRACTION && i + 2 < size && mask[i + 1]) {
      ++i;
      out[i] = mask[i];
    } else if (u == SHFMT_DT_YEAR2) {
      out[i] = SHFMT_DT_YEAR4;
    }
  }
  out[i] = 0;
}

}  // namespace

std::u16string format_date(const OS_SAVE* save, std::uint8_t kind, const SHTime* value) {
  if (!value) return {};
  const char16_t* mask = kind == OS_SAVE_DATETIME ? save->dateTimeMask
                         : kind == OS_SAVE_DATE   ? save->dateMask
                                                  : save->timeMask;
  // A year that two digits would give back in another century is written
  // whole, so that the date reads back as it was.
  char16_t wide[OS_SAVE_MASK_SIZE];
  if (kind != OS_SAVE_TIME && !two_digits_read_back(*value)) {
    widen_years(mask, wide, OS_SAVE_MASK_SIZE);
    mask = wide;
  }
  std::u16string out(kDateRoom + 1, u'\0');
  shformatDateTime(out.data(), kDateRoom, mask, value, SHFMT_REQUEST_VALUE);
  out.resize(std::char_traits<char16_t>::length(out.c_str()));
  if (kind != OS_SAVE_DATE) append_fraction(&out, value->microseconds);
  return out;
}

std::u16string format_value(const OS_SAVE* save, std::uint8_t kind, const void* value, bool plainPoint) {
  switch (kind) {
    case OS_SAVE_NUMBER: return format_number(save, static_cast<const double*>(value), 30, plainPoint);
    case OS_SAVE_DECIMAL: return format_decimal(save, static_cast<const SHDEC*>(value), 30, plainPoint);
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE:
    case OS_SAVE_TIME: return format_date(save, kind, static_cast<const SHTime*>(value));
    default: return {};
  }
}

bool write_text(OS_SAVE* save, std::uint32_t encoding, std::u16string_view text) {
  if (text.empty()) return true;
  if (text.size() > 0x3FFFFFFF) return false;
  const auto bytes = static_cast<std::uint32_t>(text.size() * 2);
  return osFileWrite32(&save->output.file, text.data(), bytes, encoding) == bytes;
}

bool write_bytes(OS_SAVE* save, const void* data, std::size_t count) {
  if (count == 0) return true;
  if (count > 0x7FFFFFFF) return false;
  const auto n = static_cast<std::uint32_t>(count);
  return osFileWrite(&save->output.file, data, n) == n;
}

std::string to_ansi(std::u16string_view text) { return files::ansi_path(text); }

std::string to_ansi_cut(std::u16string_view text, std::size_t max) {
  std::string whole = to_ansi(text);
  if (whole.size() <= max) return whole;
  // The longest start of whole characters whose bytes fit: every character
  // takes a byte at least, so no more than max units.
  auto start = [&](std::size_t n) {
    if (n > 0 && n < text.size() && text[n] >= 0xDC00 && text[n] < 0xE000) --n;  // not inside a pair
    return n;
  };
  std::size_t low = 0, high = start(std::min(text.size(), max));
  std::string best;
  while (low < high) {
    const std::size_t middle = start(low + (high - low + 1) / 2);
    if (middle <= low) break;
    std::string bytes = to_ansi(text.substr(0, middle));
    if (bytes.size() <= max) {
      low = middle;
      best = std::move(bytes);
    } else {
      high = start(middle - 1);
    }
  }
  if (high > low) {
    std::string bytes = to_ansi(text.substr(0, high));
    if (bytes.size() <= max) best = std::move(bytes);
  }
  return best;
}

}  // namespace kvshared::saveas

using namespace kvshared::saveas;

extern "C" {

OS_FILETYPE* CreateFileType(std::uint32_t type) {
  switch (type) {
    case OS_FILETYPE_EXCEL: return new_excel2_writer();
    case OS_FILETYPE_EXCEL5: return new_excel5_writer();
    case OS_FILETYPE_EXCEL8: return new_excel8_writer();
    case OS_FILETYPE_EXCEL2007: return new_excel2007_writer(0);
    case OS_FILETYPE_EXCEL2007_1: return new_excel2007_writer(1);
    case OS_FILETYPE_CSV: return new_text_writer(true);
    case OS_FILETYPE_SYLK: return new_sylk_writer();
    case OS_FILETYPE_WKS:
    case OS_FILETYPE_WK1: return new_lotus_writer();
    case OS_FILETYPE_DIF: return new_dif_writer();
    case OS_FILETYPE_DBASE2: return new_dbase_writer(2);
    case OS_FILETYPE_DBASE3: return new_dbase_writer(3);
    case OS_FILETYPE_SQL: return new_sql_writer();
    case OS_FILETYPE_XML: return new_xml_writer();
    case OS_FILETYPE_CLIPBOARD: return new_clipboard_writer();
    default: return new_text_writer(false);
  }
}

OS_SAVE* osSaveBegin(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                     std::int32_t columnCount, std::uint32_t flags, std::uint32_t) {
  return begin_record(context, pool, fileName, rowCount, columnCount, flags, Open::bytes, nullptr);
}

OS_SAVE* osSaveBegin32(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                       std::int32_t columnCount, std::uint32_t flags, std::uint32_t) {
  return begin_record(context, pool, fileName, rowCount, columnCount, flags, Open::text, nullptr);
}

OS_SAVE* osSaveBegin32Web(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                          std::int32_t columnCount, std::uint32_t flags, std::uint32_t, const char16_t* webLocale) {
  return begin_record(context, pool, fileName, rowCount, columnCount, flags, Open::text, webLocale);
}

OS_SAVE* InitDataExporter(kvstg_context* context, kvstg_pool* pool, const char16_t* fileName, std::int32_t rowCount,
                          std::int32_t columnCount, std::uint32_t flags, std::uint32_t, const char16_t* webLocale) {
  return begin_record(context, pool, fileName, rowCount, columnCount, flags, Open::none, webLocale);
}

void osSaveReplacing(const char16_t* temporary, const char16_t* target) {
  if (!temporary) return;
  Replacing& r = replacing();
  const std::lock_guard<std::mutex> hold(r.lock);
  const std::u16string_view name(temporary);
  std::erase_if(r.files, [&](const auto& file) { return file.first == name; });
  if (target) r.files.emplace_back(name, target);
}

std::uint32_t osSaveEnd(OS_SAVE* save) {
  if (!save) return 0;
  for (std::int32_t i = 0; i < save->columnCount; ++i) {
    if (save->columns[i].name) kvstg_fee(save->context, save->columns[i].name);
    save->columns[i].name = nullptr;
  }
  return kvstg_fee(save->context, save);
}

}  // extern "C"
