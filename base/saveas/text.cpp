// Tab-separated text and comma-separated values: one line per row.
//
// Tab-separated cells are quoted when they begin with a quote character or
// hold a tab, CR or LF. Comma-separated cells are quoted when they hold a
// comma, a quote character, CR or LF, so that any text and a number with a
// decimal comma stay one field. Column names, texts, numbers and dates
// follow the same rule in both formats, so a name holding a separator stays
// one field of the header line. Inside quotes every quote character is
// doubled.
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas_internal.h"

namespace kvshared::saveas {
namespace {

struct TextWriter {
  OS_FILETYPE base;
  std::uint32_t encoding;
};

TextWriter* self(OS_FILETYPE* writer) { return reinterpret_cast<TextWriter*>(writer); }

bool needs_quotes(std::u16string_view text, bool csv) {
  if (csv) {
    for (char16_t c : text)
      if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') return true;
    return false;
  }
  if (!text.empty() && text[0] == u'"') return true;
  for (char16_t c : text)
    if (c == u'\t' || c == u'\r' || c == u'\n') return true;
  return false;
}

// Emits a cell through sink, quoted when the rules ask for it.
template <typename Sink>
bool emit_cell(std::u16string_view text, bool csv, Sink&& sink) {
  if (!needs_quotes(text, csv)) return sink(text);
  if (!sink(u"\"")) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'"') continue;
    if (!sink(text.substr(start, i + 1 - start))) return false;  // the quote, then its double
    start = i;
  }
  return sink(text.substr(start)) && sink(u"\"");
}

std::u16string_view separator(const OS_SAVE* save, bool csv) {
  if (save->columnIndex + 1 >= save->columnCount) return u"\r\n";
  return csv ? u"," : u"\t";
}

template <typename Sink>
bool emit_column(const OS_SAVE* save, const char16_t* name, bool csv, Sink&& sink) {
  return emit_cell(view(name), csv, sink) && sink(separator(save, csv));
}

template <typename Sink>
bool emit_value(const OS_SAVE* save, const void* value, bool csv, Sink&& sink) {
  const OS_SAVECOL* col = current_column(save);
  if (!col || !number_writable(col->kind, value)) return false;
  bool ok = true;
  if (value) {
    switch (col->kind) {
      case OS_SAVE_TEXT: ok = emit_cell(view(static_cast<const char16_t*>(value)), csv, sink); break;
      case OS_SAVE_NUMBER: {
        char16_t buf[31];
        const std::size_t n = format_exact_into(save, static_cast<const double*>(value), buf, 30);
        ok = emit_cell(std::u16string_view(buf, n), csv, sink);
        break;
      }
      case OS_SAVE_DECIMAL:
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME: ok = emit_cell(format_value(save, col->kind, value), csv, sink); break;
      default: break;
    }
  }
  return ok && sink(separator(save, csv));
}

OS_SAVE* text_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                    std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  self(writer)->encoding = encoding;
  return osSaveBegin32(context, pool, fileName, rowCount, columnCount, flags, encoding);
}

template <bool csv>
std::int32_t text_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                         std::int32_t kind) {
  TextWriter* w = self(writer);
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    ok = emit_column(save, name, csv,
                     [&](std::u16string_view piece) { return write_text(save, w->encoding, piece); });
  }
  next_column(save, false);
  return ok ? 1 : 0;
}

template <bool csv>
std::int32_t text_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  TextWriter* w = self(writer);
  if (!current_column(save)) return 0;
  const bool ok = emit_value(save, value, csv,
                             [&](std::u16string_view piece) { return write_text(save, w->encoding, piece); });
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t text_end(OS_FILETYPE* writer, OS_SAVE* save) {
  const std::int32_t closed = osFileClose32(&save->output.file, 1, self(writer)->encoding);
  osSaveEnd(save);
  return closed ? 1 : 0;
}

const OS_FILETYPE_OPS kTextOps = {text_begin, text_column<false>, text_value<false>, text_end};
const OS_FILETYPE_OPS kCsvOps = {text_begin, text_column<true>, text_value<true>, text_end};

}  // namespace

OS_FILETYPE* new_text_writer(bool csv) {
  auto* w = static_cast<TextWriter*>(KvHeap_malloc(sizeof(TextWriter)));
  if (!w) return nullptr;
  w->base.ops = csv ? &kCsvOps : &kTextOps;
  w->encoding = 0;
  return &w->base;
}

void delimited_column(const OS_SAVE* save, const char16_t* name, bool csv, std::u16string* out) {
  emit_column(save, name, csv, [out](std::u16string_view piece) {
    out->append(piece);
    return true;
  });
}

bool delimited_value(const OS_SAVE* save, const void* value, bool csv, std::u16string* out) {
  return emit_value(save, value, csv, [out](std::u16string_view piece) {
    out->append(piece);
    return true;
  });
}

}  // namespace kvshared::saveas
