// Excel 97 workbooks: the stream "Workbook" of a compound file in the BIFF8
// layout, one worksheet, texts in a shared string table as UTF-16.
//
// The string table comes before the sheet in the stream but grows with the
// cells, so both are collected in scratch streams of the same compound file
// ("KV_StreamSST" and "KV_StreamData") and copied into the workbook stream at
// End; the scratch streams are destroyed before the file is committed.
#include <new>
#include <unordered_map>

#include "base/heap/kvheap.h"
#include "base/saveas/excel_internal.h"

namespace kvshared::saveas {
namespace {

using kvp::IStream;

constexpr std::uint32_t kCompoundMode = kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE;
constexpr std::int32_t kRecordEnd = 8228;  // a record's 4-byte header and at most 8224 data bytes
constexpr std::size_t kMaxText = 32767;    // characters
constexpr std::size_t kMaxSheetName = 31;

constexpr std::uint32_t kXfDate = 21, kXfDateTime = 22, kXfTime = 23;
constexpr std::uint32_t kXfText = 15;

using TextIndex = std::unordered_map<std::u16string, std::uint32_t>;

// The writer object; CreateFileType zero-fills it and the caller frees it
// with KvHeap_free, so what needs a destructor lives behind pointers.
struct Excel8 {
  OS_FILETYPE base;
  OS_SAVE* save;
  IStream* data;           // cell records
  IStream* strings;        // the SST record and its CONTINUE records
  std::int32_t rowLimit;   // for DIMENSIONS
  std::int32_t columnCount;
  std::int16_t fill;       // bytes of the current string record, header included; 0 before the first text
  std::uint32_t recordAt;  // where the current string record begins in its stream
  std::uint32_t textCount;
  std::int32_t rowWritten;
  TextIndex* index;
};

Excel8* self_of(OS_FILETYPE* w) { return reinterpret_cast<Excel8*>(w); }
kvp::IStorage* storage_of(const OS_SAVE* save) { return static_cast<kvp::IStorage*>(save->storage); }
IStream* book_of(const OS_SAVE* save) { return static_cast<IStream*>(save->stream); }

const std::string& globals() {
  static const std::string bytes = [] {
    std::string out = hex_bytes("09 08 10 00 00 06 05 00 92 0C CA 07 C1 00 00 00 06 00 00 00");
    out += hex_bytes("3D 00 12 00 00 00 69 00 9F 33 5D 1B 38 00 00 00 00 00 01 00 58 02");
    const std::string font = hex_bytes("31 00 1A 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 01") +
                             hex_bytes("41 00 72 00 69 00 61 00 6C 00");
    for (int i = 0; i < 4; ++i) out += font;
    const std::string xf0 = hex_bytes("E0 00 14 00 00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");
    const std::string xf1 = hex_bytes("E0 00 14 00 01 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20");
    const std::string xf3 = hex_bytes("E0 00 14 00 02 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20");
    const std::string xf5 = hex_bytes("E0 00 14 00 00 00 00 00 F5 FF 20 00 00 F4 00 00 00 00 00 00 00 00 C0 20");
    out += xf0 + xf1 + xf1 + xf3 + xf3;
    for (int i = 5; i <= 14; ++i) out += xf5;
    out += hex_bytes("E0 00 14 00 00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");
    for (const char* format : {"2B", "29", "2C", "2A", "09"})
      out += hex_bytes(std::string("E0 00 14 00 01 00 ") + format +
                       " 00 F5 FF 20 00 00 F8 00 00 00 00 00 00 00 00 C0 20");
    for (const char* format : {"0E", "16", "15"})
      out += hex_bytes(std::string("E0 00 14 00 00 00 ") + format +
                       " 00 01 00 23 00 00 00 00 00 00 00 00 00 00 00 C0 20");
    for (const char* style : {"10 80 03 FF", "11 80 06 FF", "12 80 04 FF", "13 80 07 FF", "00 80 00 FF",
                              "14 80 05 FF"})
      out += hex_bytes(std::string("93 02 04 00 ") + style);
    return out;
  }();
  return bytes;
}

std::string cell_header(std::uint32_t number, std::uint32_t length, std::int32_t row, std::int32_t column,
                        std::uint32_t xf) {
  std::string out;
  put16(&out, number);
  put16(&out, length);
  put16(&out, static_cast<std::uint32_t>(row));
  put16(&out, static_cast<std::uint32_t>(column));
  put16(&out, xf);
  return out;
}

bool position(IStream* s, std::uint32_t* at) {
  std::uint64_t p = 0;
  if (kvp::FAILED(s->Seek(0, kvp::STREAM_SEEK_CUR, &p)) || p > 0xFFFFFFFFu) return false;
  *at = static_cast<std::uint32_t>(p);
  return true;
}

bool seek(IStream* s, std::int64_t to, std::uint32_t origin = kvp::STREAM_SEEK_SET) {
  return kvp::SUCCEEDED(s->Seek(to, origin, nullptr));
}

// Writes the data length of the current string record into its header.
bool close_record(Excel8* w) {
  std::string length;
  put16(&length, static_cast<std::uint32_t>(w->fill - 4));
  return seek(w->strings, w->recordAt + 2) && stream_write(w->strings, length) &&
         seek(w->strings, 0, kvp::STREAM_SEEK_END);
}

bool start_continue(Excel8* w) {
  if (!close_record(w) || !position(w->strings, &w->recordAt)) return false;
  w->fill = 4;
  return stream_write(w->strings, std::string_view("\x3C\x00\x00\x00", 4));
}

// Appends a text to the string table.
bool append_text(Excel8* w, std::u16string_view text) {
  if (w->fill == 0) {
    if (!position(w->strings, &w->recordAt)) return false;
    if (!stream_write(w->strings, std::string(12, '\0').replace(0, 2, "\xFC\x00", 2))) return false;
    w->fill = 12;
  }
  if (w->fill + 3 >= kRecordEnd && !start_continue(w)) return false;
  std::string head;
  put16(&head, static_cast<std::uint32_t>(text.size()));
  if (!stream_write(w->strings, head)) return false;
  w->fill = static_cast<std::int16_t>(w->fill + 2);
  // The characters in pieces that end on a character; each piece starts with
  // the option byte 0x01 (uncompressed UTF-16).
  std::string piece;
  std::size_t at = 0;  // characters written
  for (;;) {
    const std::size_t rest = (text.size() - at) * 2;
    const bool fits = w->fill + rest + 1 <= static_cast<std::size_t>(kRecordEnd);
    const std::size_t bytes = fits ? rest : static_cast<std::size_t>(kRecordEnd - 1 - w->fill) & ~std::size_t{1};
    piece.assign(1, '\x01');
    for (std::size_t i = 0; i < bytes / 2; ++i) put16(&piece, text[at + i]);
    if (!stream_write(w->strings, piece)) return false;
    w->fill = static_cast<std::int16_t>(w->fill + piece.size());
    at += bytes / 2;
    if (fits) return true;
    if (!start_continue(w)) return false;
  }
}

bool write_cell(Excel8* w, const std::string& record) {
  if (!w->rowWritten) {
    std::string row = hex_bytes("08 02 10 00 00 00 00 00");
    put16(&row, static_cast<std::uint32_t>(w->columnCount) & 0xFFFF);
    row += hex_bytes("FF 00 00 00 54 30 00 01 12 00");
    if (!stream_write(w->data, row)) return false;
    w->rowWritten = 1;
  }
  return stream_write(w->data, record);
}

bool text_cell(Excel8* w, std::int32_t row, std::int32_t column, std::u16string_view text) {
  if (!addressable16(row, column)) return false;
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  std::uint32_t entry;
  try {
    auto [it, added] = w->index->try_emplace(std::u16string(text), w->textCount);
    entry = it->second;
    if (added) {
      if (!append_text(w, text)) {
        w->index->erase(it);
        return false;
      }
      ++w->textCount;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::string record = cell_header(0x00FD, 10, row, column, kXfText);
  put32(&record, entry);
  return write_cell(w, record);
}

bool number_cell(Excel8* w, std::int32_t row, std::int32_t column, std::uint32_t xf, double value) {
  if (!addressable16(row, column)) return false;
  std::string record = cell_header(0x0203, 14, row, column, xf);
  put_double(&record, value);
  return write_cell(w, record);
}

// Releases the scratch streams (removing them from the file), the workbook
// stream, the file and the save record. False when the file could not be
// written.
bool clean_up(Excel8* w, bool commit) {
  OS_SAVE* save = w->save;
  delete w->index;
  w->index = nullptr;
  kvp::IStorage* storage = save ? storage_of(save) : nullptr;
  if (w->strings) {
    w->strings->Release();
    w->strings = nullptr;
    if (storage) storage->DestroyElement(u"KV_StreamSST");
  }
  if (w->data) {
    w->data->Release();
    w->data = nullptr;
    if (storage) storage->DestroyElement(u"KV_StreamData");
  }
  bool ok = true;
  if (save) {
    if (IStream* book = book_of(save)) book->Release();
    save->stream = nullptr;
    save->storage = nullptr;
    if (storage) {
      if (commit) ok = kvp::SUCCEEDED(storage->Commit(kvp::STGC_DEFAULT));
      storage->Release();
    }
    osSaveEnd(save);
  }
  w->save = nullptr;
  w->fill = 0;
  w->textCount = 0;
  w->rowWritten = 0;
  return ok;
}

OS_SAVE* excel8_begin(OS_FILETYPE* writer, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                      std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  Excel8* w = self_of(writer);
  if (rowCount > 65535 || !fileName || !*fileName) return nullptr;
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags | OS_SAVE_NOFILE, encoding);
  if (!save) return nullptr;
  w->save = save;
  save->fileKind = 1;
  save->tableName[kMaxSheetName] = 0;
  w->index = new (std::nothrow) TextIndex;
  start_ole_layer();
  kvp::IStorage* storage = nullptr;
  IStream* book = nullptr;
  bool ok = w->index && kvp::SUCCEEDED(kvp::stg::create_docfile(fileName, kCompoundMode, 0, &storage));
  save->storage = storage;
  ok = ok && kvp::SUCCEEDED(storage->CreateStream(u"Workbook", kCompoundMode, 0, 0, &book));
  save->stream = book;
  ok = ok && kvp::SUCCEEDED(storage->CreateStream(u"KV_StreamData", kCompoundMode, 0, 0, &w->data));
  ok = ok && kvp::SUCCEEDED(storage->CreateStream(u"KV_StreamSST", kCompoundMode, 0, 0, &w->strings));
  w->rowLimit = rowCount + ((flags & OS_SAVE_HEADER) ? 1 : 0);
  w->columnCount = columnCount;
  ok = ok && stream_write(book, globals());
  if (!ok) {
    clean_up(w, false);
    return nullptr;
  }
  return save;
}

std::int32_t excel8_column(OS_FILETYPE* writer, OS_SAVE* save, const char16_t* name, std::int32_t width,
                           std::int32_t kind) {
  Excel8* w = self_of(writer);
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) ok = text_cell(w, 0, save->columnIndex, view(name));
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t excel8_value(OS_FILETYPE* writer, OS_SAVE* save, const void* value) {
  Excel8* w = self_of(writer);
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  const std::int32_t row = save->rowCounter;
  const std::int32_t column = save->columnIndex;
  bool ok = true;
  if (value) {
    switch (col->kind) {
      case OS_SAVE_TEXT: {
        const std::u16string_view text = view(static_cast<const char16_t*>(value));
        if (!text.empty()) ok = text_cell(w, row, column, text);
        break;
      }
      case OS_SAVE_NUMBER: ok = number_cell(w, row, column, 0, *static_cast<const double*>(value)); break;
      case OS_SAVE_DECIMAL:
        ok = number_cell(w, row, column, 0, decimal_value(*static_cast<const SHDEC*>(value)));
        break;
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME: {
        const auto* t = static_cast<const SHTime*>(value);
        const std::uint32_t xf = col->kind == OS_SAVE_DATETIME ? kXfDateTime
                                 : col->kind == OS_SAVE_DATE   ? kXfDate
                                                               : kXfTime;
        if (const std::optional<double> serial = excel_serial(col->kind, *t))
          ok = number_cell(w, row, column, xf, *serial);
        else
          ok = text_cell(w, row, column, format_date(save, col->kind, t));  // before the first serial day
        break;
      }
      default: break;
    }
  }
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t excel8_end(OS_FILETYPE* writer, OS_SAVE* save) {
  Excel8* w = self_of(writer);
  IStream* book = book_of(save);
  bool ok = book && w->data && w->strings;
  if (ok && w->textCount) ok = close_record(w);

  std::uint32_t offsetAt = 0;
  if (ok) {
    const std::u16string_view table(save->tableName);
    std::string name = to_ansi(table.substr(0, kMaxSheetName));
    if (name.size() > 255) name.resize(255);
    std::string sheet;
    put16(&sheet, 0x0085);
    put16(&sheet, static_cast<std::uint32_t>(name.size() + 8));
    ok = position(book, &offsetAt);
    offsetAt += 4;
    put32(&sheet, 0);
    put16(&sheet, 0);
    sheet.push_back(static_cast<char>(name.size()));
    sheet.push_back('\0');
    sheet += name;
    sheet += hex_bytes("8C 00 04 00 01 00 01 00");
    ok = ok && stream_write(book, sheet);
  }
  if (ok && w->textCount) {
    char head[4];
    std::uint32_t got = 0;
    ok = seek(w->strings, 0) && kvp::SUCCEEDED(w->strings->Read(head, 4, &got)) && got == 4;
    std::string counts(head, 4);
    put32(&counts, w->textCount);
    put32(&counts, w->textCount);
    ok = ok && stream_write(book, counts) && seek(w->strings, 12);
    std::uint64_t size = 0;
    ok = ok && kvp::SUCCEEDED(w->strings->Seek(0, kvp::STREAM_SEEK_END, &size)) && seek(w->strings, 12);
    std::uint64_t written = 0;
    ok = ok && kvp::SUCCEEDED(w->strings->CopyTo(book, size - 12, nullptr, &written)) && written == size - 12;
  }
  ok = ok && stream_write(book, hex_bytes("0A 00 00 00"));
  std::uint32_t sheetAt = 0;
  if (ok) {
    std::string offset;
    ok = position(book, &sheetAt);
    put32(&offset, sheetAt);
    ok = ok && seek(book, offsetAt) && stream_write(book, offset) && seek(book, 0, kvp::STREAM_SEEK_END);
  }
  if (ok) {
    std::string sheet = hex_bytes("09 08 10 00 00 06 10 00 92 0C CA 07 C1 00 00 00 06 00 00 00");
    sheet += hex_bytes("00 02 0E 00");
    put32(&sheet, 0);
    put32(&sheet, static_cast<std::uint32_t>(w->rowLimit));
    put16(&sheet, 0);
    put16(&sheet, static_cast<std::uint32_t>(w->columnCount) & 0xFFFF);
    put16(&sheet, 0);
    ok = stream_write(book, sheet);
    std::uint64_t size = 0, written = 0;
    ok = ok && kvp::SUCCEEDED(w->data->Seek(0, kvp::STREAM_SEEK_END, &size)) && seek(w->data, 0) &&
         kvp::SUCCEEDED(w->data->CopyTo(book, size, nullptr, &written)) && written == size;
    ok = ok && stream_write(book, hex_bytes("3E 02 12 00 B6 06 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00"));
    ok = ok && stream_write(book, hex_bytes("0A 00 00 00"));
  }
  const bool committed = clean_up(w, true);
  return ok && committed ? 1 : 0;
}

const OS_FILETYPE_OPS kExcel8Ops = {excel8_begin, excel8_column, excel8_value, excel8_end};

}  // namespace

OS_FILETYPE* new_excel8_writer() {
  auto* w = static_cast<Excel8*>(KvHeap_malloc(sizeof(Excel8)));
  if (!w) return nullptr;
  std::memset(static_cast<void*>(w), 0, sizeof(Excel8));
  w->base.ops = &kExcel8Ops;
  return &w->base;
}

}  // namespace kvshared::saveas
