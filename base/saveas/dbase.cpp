// dBase tables in the dBase II and dBase III layouts.
//
// Number fields are written with '.' before their fraction whatever the
// locale, as the format requires; a number whose fraction is too long for
// its field is rounded to the fraction digits that fit, and one whose
// integer digits do not fit fills it with '*' and the cell reports a
// failure. The header's record count is set to the rows actually written
// when the save ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "base/datetime/shtime.h"
#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"
#include "base/strings/kvtext.h"
#include "platform/file/file.h"

namespace kvshared::saveas {
namespace {

struct Layout {
  std::int32_t maxRows;
  std::int32_t maxColumns;
  std::int32_t maxWidthTotal;
  std::uint32_t countOffset;  // of the record count in the header
  std::uint32_t countBytes;
};
constexpr Layout kDbase2 = {65535, 32, 1000, 1, 2};
constexpr Layout kDbase3 = {1000000000, 128, 4000, 4, 4};

constexpr std::uint32_t kDbase2Fields = 32;
constexpr std::size_t kFieldRoom = 300;

struct DbaseWriter {
  OS_FILETYPE base;
  std::int32_t version;  // 2 or 3
};

int version_of(OS_FILETYPE* writer) { return reinterpret_cast<DbaseWriter*>(writer)->version; }
const Layout& layout_of(int version) { return version == 2 ? kDbase2 : kDbase3; }

std::int32_t field_length(int version, std::uint8_t kind, std::int32_t width, std::int32_t* decimals) {
  *decimals = 0;
  const std::int32_t clamped = width < 0 ? 0 : width > 255 ? 255 : width;
  switch (kind) {
    case OS_SAVE_TEXT: return clamped == 0 ? 255 : clamped;
    case OS_SAVE_NUMBER: return 16;
    case OS_SAVE_DECIMAL:
      if (version == 2) return 16;
      *decimals = width > 0 ? width : 0;
      return width > 0 ? 17 : 16;
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE: return version == 2 ? 10 : 8;
    case OS_SAVE_TIME: return 8;
    default: return clamped;
  }
}

char type_of(int version, std::uint8_t kind) {
  switch (kind) {
    case OS_SAVE_NUMBER:
    case OS_SAVE_DECIMAL: return 'N';
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE: return version == 2 ? 'C' : 'D';
    default: return 'C';
  }
}

// The field name: the stored (upper-cased) name in 8 bits, at most 10 bytes,
// zero-filled to 11.
void put_name(std::string* out, const char16_t* name) {
  std::string bytes = to_ansi_cut(view(name), 10);
  bytes.resize(11, '\0');
  out->append(bytes);
}

std::string descriptors(const OS_SAVE* save, int version) {
  std::string out;
  for (std::int32_t i = 0; i < save->columnCount; ++i) {
    const OS_SAVECOL& col = save->columns[i];
    put_name(&out, col.name);
    out.push_back(type_of(version, col.kind));
    if (version == 2) {
      out.push_back(static_cast<char>(col.width & 0xFF));
      out.append(3, '\0');
    } else {
      out.append(4, '\0');
      out.push_back(static_cast<char>(col.width & 0xFF));
      out.push_back(static_cast<char>(col.decimals & 0xFF));
      out.append(14, '\0');
    }
  }
  if (version == 2) {
    if (static_cast<std::uint32_t>(save->columnCount) < kDbase2Fields) {
      out.push_back('\x0D');
      out.append(15, '\0');
      out.append(16 * (kDbase2Fields - 1 - static_cast<std::uint32_t>(save->columnCount)), '\0');
      out.push_back('\0');
    } else {
      out.push_back('\x0D');
    }
  } else {
    out.push_back('\x0D');
  }
  return out;
}

OS_SAVE* dbase_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                     std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  const int version = version_of(writer);
  const Layout& limits = layout_of(version);
  if (rowCount > limits.maxRows || columnCount > limits.maxColumns) return nullptr;
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  SHTime now;
  shdtNow(&now);
  const auto month = static_cast<char>(now.month + 1);
  const auto day = static_cast<char>(now.day);
  const auto year = static_cast<std::uint8_t>(now.year & 0xFF);
  std::string head;
  if (version == 2) {
    head.push_back('\x02');
    put16(&head, static_cast<std::uint32_t>(rowCount));
    head.push_back(month);
    head.push_back(day);
    head.push_back(static_cast<char>(year));
  } else {
    head.push_back('\x03');
    head.push_back(static_cast<char>(year % 100));
    head.push_back(month);
    head.push_back(day);
    put32(&head, static_cast<std::uint32_t>(rowCount));
    put16(&head, static_cast<std::uint32_t>(32 * columnCount + 33));
  }
  if (!write_bytes(save, head)) return fail_begin(save);
  return save;
}

std::int32_t dbase_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                          std::int32_t kind) {
  const int version = version_of(writer);
  const auto k = static_cast<std::uint8_t>(kind);
  std::int32_t decimals = 0;
  const std::int32_t length = field_length(version, k, width, &decimals);
  if (save->widthTotal + length > layout_of(version).maxWidthTotal) return 0;
  OS_SAVECOL* col = store_column(save, name, length, k);
  if (!col) return 0;
  col->decimals = decimals;
  for (char16_t* p = col->name; *p; ++p) *p = text::to_upper(*p);
  if (save->columnIndex + 1 < save->columnCount) {
    next_column(save, false);
    return 1;
  }
  std::string header;
  put16(&header, static_cast<std::uint32_t>(save->widthTotal + 1));
  if (version == 3) header.append(20, '\0');
  header.append(descriptors(save, version));
  next_column(save, false);
  return write_bytes(save, header) ? 1 : 0;
}

// A number's text that is too long for its field only by fraction digits,
// rounded half away from zero to as many of them as fit; empty when the
// sign and the integer digits (and an exponent) do not fit, or the text is
// not made of digits around one point.
std::string rounded_to_fit(const std::string& text, std::size_t length) {
  const std::size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return {};
  std::size_t end = text.find_first_of("Ee", point);
  if (end == std::string::npos) end = text.size();
  const std::string suffix = text.substr(end);
  std::string digits = text.substr(sign, point - sign);
  const std::size_t whole = digits.size();
  digits += text.substr(point + 1, end - point - 1);
  if (whole == 0 || digits.find_first_not_of("0123456789") != std::string::npos) return {};
  for (std::size_t keep = digits.size() - whole; keep-- > 0;) {
    std::string kept = digits.substr(0, whole + keep);
    if (digits[whole + keep] >= '5') {
      std::size_t k = kept.size();
      while (k > 0 && kept[k - 1] == '9') kept[--k] = '0';
      if (k == 0) kept.insert(kept.begin(), '1');
      else ++kept[k - 1];
    }
    const std::size_t integers = kept.size() - keep;
    std::string out = kept.substr(0, integers);
    if (keep) out += '.' + kept.substr(integers);
    out += suffix;
    // A negative value rounded to nothing but zeros is written as zero.
    if (sign && kept.find_first_not_of('0') != std::string::npos) out.insert(out.begin(), '-');
    if (out.size() <= length) return out;
  }
  return {};
}

// A number's text right-aligned in its field. A text too long for it only
// by fraction digits keeps as many of them as fit, rounded; when the sign
// and the integer digits do not fit, the field is full of '*' and the cell
// reports a failure (cutting them would write another number).
bool put_number(std::string* field, std::u16string_view text, std::size_t length) {
  std::string bytes = to_ansi(text);
  if (bytes.size() > length) bytes = rounded_to_fit(bytes, length);
  if (bytes.empty() || bytes.size() > length) {
    field->assign(length, '*');
    return false;
  }
  field->assign(length - bytes.size(), ' ');
  field->append(bytes);
  return true;
}

std::int32_t dbase_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  const int version = version_of(writer);
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  if (save->rowCounter >= layout_of(version).maxRows) return 0;  // the header cannot count more
  if (!number_writable(col->kind, value)) {
    next_value(save);
    return 0;
  }
  const auto length = static_cast<std::size_t>(col->width);
  std::string field;
  bool fits = true;
  switch (col->kind) {
    case OS_SAVE_TEXT: {
      const std::u16string_view text = view(static_cast<const char16_t*>(value));
      field = to_ansi_cut(text.substr(0, std::min(text.size(), length)), length);
      break;
    }
    case OS_SAVE_NUMBER: {
      char16_t buf[kFieldRoom + 1];
      const std::size_t n = format_number_into(save, static_cast<const double*>(value), buf, kFieldRoom, true);
      fits = put_number(&field, std::u16string_view(buf, n), length);
      break;
    }
    case OS_SAVE_DECIMAL: {
      const std::u16string text =
          value ? format_decimal(save, static_cast<const SHDEC*>(value), kFieldRoom, true) : u"0.0";
      fits = put_number(&field, text, length);
      break;
    }
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE: {
      const auto* t = static_cast<const SHTime*>(value);
      if (t && t->year != SHTIME_NO_DATE) {
        char buf[40];
        std::snprintf(buf, sizeof buf, version == 2 ? "%04d/%02d/%02d" : "%04d%02d%02d",
                      t->year + 1900, t->month + 1, t->day);
        field = buf;
      }
      break;
    }
    case OS_SAVE_TIME: {
      const auto* t = static_cast<const SHTime*>(value);
      if (t && t->hour != SHTIME_NO_TIME) {
        char buf[40];
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t->hour, t->minute, t->second);
        field = buf;
      }
      break;
    }
    default: break;
  }
  field.resize(length, ' ');
  if (save->columnIndex == 0) field.insert(field.begin(), ' ');  // the deletion flag
  const bool written = write_bytes(save, field);
  next_value(save);
  return written && fits ? 1 : 0;
}

// Sets the header's record count to the rows written, when it differs from
// the announced one. The file is flushed first.
bool fix_count(OS_SAVE* save, const Layout& limits) {
  if (save->rowCounter == save->rowCount) return true;
  if (osFileWrite(&save->output.file, nullptr, 0) != 1) return false;
  std::string count;
  if (limits.countBytes == 2) put16(&count, static_cast<std::uint32_t>(save->rowCounter));
  else put32(&count, static_cast<std::uint32_t>(save->rowCounter));
  const kvp::HFILE h = save->output.file.handle;
  std::uint32_t done = 0;
  const std::int64_t end = kvp::file::set_file_pointer(h, 0, kvp::FILE_END);
  return end >= 0 && kvp::file::set_file_pointer(h, limits.countOffset, kvp::FILE_BEGIN) >= 0 &&
         kvp::file::write_file(h, count.data(), static_cast<std::uint32_t>(count.size()), &done) &&
         done == count.size() && kvp::file::set_file_pointer(h, end, kvp::FILE_BEGIN) >= 0;
}

std::int32_t dbase_end(OS_FILETYPE* writer, OS_SAVE* save) {
  std::int32_t result = 0;
  if (write_bytes(save, "\x1A", 1) && fix_count(save, layout_of(version_of(writer)))) {
    result = osFileClose(&save->output.file, 1) ? 1 : 0;
  } else {
    osFileClose(&save->output.file, 0);
  }
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kDbaseOps = {dbase_begin, dbase_column, dbase_value, dbase_end};

}  // namespace

OS_FILETYPE* new_dbase_writer(int version) {
  auto* w = static_cast<DbaseWriter*>(KvHeap_malloc(sizeof(DbaseWriter)));
  if (!w) return nullptr;
  w->base.ops = &kDbaseOps;
  w->version = version;
  return &w->base;
}

}  // namespace kvshared::saveas
