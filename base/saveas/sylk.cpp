// SYLK spreadsheet files: one cell record per name and value, in 8-bit text.
//
// In a quoted cell text the quote character and the semicolon (which would
// otherwise end the record's field) are doubled, and a carriage return or
// line feed (which would end the record) is written as the format's escape
// of its byte: ESC, then the high and the low four bits added to ' ' and '0'. Numbers are written with
// '.' before their fraction whatever the locale.
#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"

namespace kvshared::saveas {
namespace {

// The start of a cell record at the current position: the row only at the
// first column.
std::string cell_start(const OS_SAVE* save) {
  const std::string x = std::to_string(save->columnIndex + 1);
  if (save->columnIndex == 0) return "C;Y" + std::to_string(save->rowCounter + 1) + ";X" + x + ";K";
  return "C;X" + x + ";K";
}

// A quoted cell text, each character converted on its own to one byte.
void quoted(std::string* out, std::u16string_view text) {
  out->push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      out->append({'\x1B', ' ', static_cast<char>('0' + text[i])});
      continue;
    }
    const std::string byte = to_ansi(text.substr(i, 1));
    const char b = byte.size() == 1 ? byte[0] : '?';
    out->push_back(b);
    if (b == '"' || b == ';') out->push_back(b);
  }
  out->push_back('"');
}

OS_SAVE* sylk_begin(OS_FILETYPE*, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                    std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  const std::string head =
      "ID;PKV\r\nB;Y" + std::to_string(rowCount) + ";X" + std::to_string(columnCount) + "\r\n";
  if (!write_bytes(save, head)) return fail_begin(save);
  return save;
}

std::int32_t sylk_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width, std::int32_t kind) {
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    std::string record = cell_start(save);
    quoted(&record, view(name));
    record.append("\r\n");
    ok = write_bytes(save, record);
  }
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t sylk_value(OS_FILETYPE*, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  if (!number_writable(col->kind, value)) {
    next_value(save);
    return 0;
  }
  std::string record = cell_start(save);
  switch (col->kind) {
    case OS_SAVE_TEXT:
      quoted(&record, view(static_cast<const char16_t*>(value)));
      record.append("\r\n");
      break;
    case OS_SAVE_NUMBER:
      record.append(to_ansi(format_number(save, static_cast<const double*>(value), 30, true)));
      record.append("\r\n");
      break;
    case OS_SAVE_DECIMAL:
      record.append(value ? to_ansi(format_decimal(save, static_cast<const SHDEC*>(value), 30, true)) : "0.0");
      record.append("\r\n");
      break;
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE:
    case OS_SAVE_TIME:
      quoted(&record, format_date(save, col->kind, static_cast<const SHTime*>(value)));
      record.append("\r\n");
      break;
    default: break;
  }
  const bool ok = write_bytes(save, record);
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t sylk_end(OS_FILETYPE*, OS_SAVE* save) {
  std::int32_t result = 0;
  if (write_bytes(save, "E\r\n", 3)) {
    result = osFileClose(&save->output.file, 1) ? 1 : 0;
  } else {
    osFileClose(&save->output.file, 0);
  }
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kSylkOps = {sylk_begin, sylk_column, sylk_value, sylk_end};

}  // namespace

OS_FILETYPE* new_sylk_writer() {
  auto* w = static_cast<OS_FILETYPE*>(KvHeap_malloc(sizeof(OS_FILETYPE)));
  if (!w) return nullptr;
  w->ops = &kSylkOps;
  return w;
}

}  // namespace kvshared::saveas
