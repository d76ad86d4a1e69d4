// Lotus worksheets in the WK1 record layout: records of a 16-bit opcode, a
// 16-bit length and the data, little-endian.
//
// Cell addresses are 16-bit; a cell beyond them is refused rather than
// written over another one.
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"

namespace kvshared::saveas {
namespace {

constexpr std::uint32_t kBof = 0x0000;
constexpr std::uint32_t kEof = 0x0001;
constexpr std::uint32_t kRange = 0x0006;
constexpr std::uint32_t kNumber = 0x000E;
constexpr std::uint32_t kLabel = 0x000F;
constexpr std::uint32_t kVersion = 0x0406;
constexpr char kFormat = 0x71;
constexpr std::size_t kLabelText = 239;  // bytes

std::string label(std::int32_t column, std::int32_t row, std::u16string_view text) {
  const std::string bytes = to_ansi_cut(text, kLabelText);
  std::string out;
  put16(&out, kLabel);
  put16(&out, static_cast<std::uint32_t>(bytes.size() + 7));
  out.push_back(kFormat);
  put16(&out, static_cast<std::uint32_t>(column));
  put16(&out, static_cast<std::uint32_t>(row));
  out.push_back('\'');
  out.append(bytes);
  out.push_back('\0');
  return out;
}

std::string number(std::int32_t column, std::int32_t row, double value) {
  std::string out;
  put16(&out, kNumber);
  put16(&out, 13);
  out.push_back(kFormat);
  put16(&out, static_cast<std::uint32_t>(column));
  put16(&out, static_cast<std::uint32_t>(row));
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put32(&out, static_cast<std::uint32_t>(bits));
  put32(&out, static_cast<std::uint32_t>(bits >> 32));
  return out;
}

bool addressable(std::int32_t column, std::int32_t row) {
  return column >= 0 && column <= 0xFFFF && row >= 0 && row <= 0xFFFF;
}

OS_SAVE* lotus_begin(OS_FILETYPE*, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                     std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  std::string head;
  put16(&head, kBof);
  put16(&head, 2);
  put16(&head, kVersion);
  put16(&head, kRange);
  put16(&head, 8);
  put16(&head, 0);
  put16(&head, 0);
  put16(&head, static_cast<std::uint32_t>(columnCount) & 0xFFFF);
  put16(&head, static_cast<std::uint32_t>(rowCount) & 0xFFFF);
  if (!write_bytes(save, head)) return fail_begin(save);
  return save;
}

std::int32_t lotus_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width, std::int32_t kind) {
  const auto k = static_cast<std::uint8_t>(kind);
  if (width >= 240 || (k == OS_SAVE_TEXT && width == 0)) width = 239;
  if (!store_column(save, name, width, k)) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    ok = addressable(save->columnIndex, 0) && write_bytes(save, label(save->columnIndex, 0, view(name)));
  }
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t lotus_value(OS_FILETYPE*, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  const std::int32_t column = save->columnIndex;
  const std::int32_t row = save->rowCounter;
  bool ok = true;
  if (value) {
    std::string record;
    switch (col->kind) {
      case OS_SAVE_TEXT: record = label(column, row, view(static_cast<const char16_t*>(value))); break;
      case OS_SAVE_NUMBER: record = number(column, row, *static_cast<const double*>(value)); break;
      case OS_SAVE_DECIMAL: {
        double d = 0;
        shDecToDouble(&d, static_cast<const SHDEC*>(value));
        record = number(column, row, d);
        break;
      }
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME:
        record = label(column, row, format_date(save, col->kind, static_cast<const SHTime*>(value)));
        break;
      default: break;
    }
    if (!record.empty()) ok = addressable(column, row) && write_bytes(save, record);
  }
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t lotus_end(OS_FILETYPE*, OS_SAVE* save) {
  std::string eof;
  put16(&eof, kEof);
  put16(&eof, 0);
  std::int32_t result = 0;
  if (write_bytes(save, eof)) {
    result = osFileClose(&save->output.file, 1) ? 1 : 0;
  } else {
    osFileClose(&save->output.file, 0);
  }
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kLotusOps = {lotus_begin, lotus_column, lotus_value, lotus_end};

}  // namespace

OS_FILETYPE* new_lotus_writer() {
  auto* w = static_cast<OS_FILETYPE*>(KvHeap_malloc(sizeof(OS_FILETYPE)));
  if (!w) return nullptr;
  w->ops = &kLotusOps;
  return w;
}

}  // namespace kvshared::saveas
