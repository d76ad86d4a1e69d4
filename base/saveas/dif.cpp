// Data Interchange Format: columns are vectors, rows are tuples.
//
// Strings are quoted with their quote characters doubled (names included);
// numeric values are written with '.' before their fraction, since a comma
// would end the value. The title is the name of the file the rows are saved
// as, also when they are written to a temporary file first.
#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"

namespace kvshared::saveas {
namespace {

struct DifWriter {
  OS_FILETYPE base;
  std::uint32_t encoding;
};

DifWriter* self(OS_FILETYPE* writer) { return reinterpret_cast<DifWriter*>(writer); }

void quoted(std::u16string* out, std::u16string_view text) {
  out->push_back(u'"');
  for (char16_t c : text) {
    out->push_back(c);
    if (c == u'"') out->push_back(u'"');
  }
  out->append(u"\"\r\n");
}

void item(std::u16string* out, std::u16string_view keyword, std::u16string_view numbers, std::u16string_view text) {
  out->append(keyword);
  out->append(u"\r\n");
  out->append(numbers);
  out->append(u"\r\n");
  quoted(out, text);
}

OS_SAVE* dif_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                   std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  self(writer)->encoding = encoding;
  OS_SAVE* save = osSaveBegin32(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  std::u16string head;
  item(&head, u"TABLE", u"0,1", saved_name_of(fileName));
  item(&head, u"VECTORS", u"0," + to_u16(std::to_string(columnCount)), u"");
  item(&head, u"TUPLES", u"0," + to_u16(std::to_string(rowCount)), u"");
  if (!write_text(save, encoding, head)) return fail_begin(save);
  return save;
}

std::int32_t dif_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                        std::int32_t kind) {
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  std::u16string text;
  item(&text, u"LABEL", to_u16(std::to_string(save->columnIndex + 1)) + u",1", view(name));
  if (next_column(save, false)) item(&text, u"DATA", u"0,0", u"");
  return write_text(save, self(writer)->encoding, text) ? 1 : 0;
}

std::int32_t dif_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  if (!number_writable(col->kind, value)) {
    next_value(save);
    return 0;
  }
  std::u16string text;
  if (save->columnIndex == 0) text.append(u"-1,0\r\nBOT\r\n");
  switch (col->kind) {
    case OS_SAVE_TEXT:
      text.append(u"1,0\r\n");
      quoted(&text, view(static_cast<const char16_t*>(value)));
      break;
    case OS_SAVE_NUMBER:
      text.append(u"0,");
      text.append(format_number(save, static_cast<const double*>(value), 30, true));
      text.append(u"\r\nV\r\n");
      break;
    case OS_SAVE_DECIMAL:
      text.append(u"0,");
      text.append(value ? format_decimal(save, static_cast<const SHDEC*>(value), 30, true) : u"0.0");
      text.append(u"\r\nV\r\n");
      break;
    case OS_SAVE_DATETIME:
    case OS_SAVE_DATE:
    case OS_SAVE_TIME:
      text.append(u"1,0\r\n");
      quoted(&text, format_date(save, col->kind, static_cast<const SHTime*>(value)));
      break;
    default: break;
  }
  const bool ok = write_text(save, self(writer)->encoding, text);
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t dif_end(OS_FILETYPE* writer, OS_SAVE* save) {
  const std::uint32_t encoding = self(writer)->encoding;
  std::int32_t result = 0;
  if (write_text(save, encoding, u"-1,0\r\nEOD\r\n")) {
    result = osFileClose32(&save->output.file, 1, encoding) ? 1 : 0;
  } else {
    osFileClose32(&save->output.file, 0, encoding);
  }
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kDifOps = {dif_begin, dif_column, dif_value, dif_end};

}  // namespace

OS_FILETYPE* new_dif_writer() {
  auto* w = static_cast<DifWriter*>(KvHeap_malloc(sizeof(DifWriter)));
  if (!w) return nullptr;
  w->base.ops = &kDifOps;
  w->encoding = 0;
  return &w->base;
}

}  // namespace kvshared::saveas
