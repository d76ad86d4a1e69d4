// Excel 2.1 worksheets (a plain file) and Excel 5 workbooks (the stream
// "Book" of a compound file) in the binary interchange format: records of a
// 16-bit number, a 16-bit data length and the data, little-endian. Texts go
// out in the ANSI code page, which a CODEPAGE record names for the reader.
#include <charconv>
#include <cstring>

#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"
#include "base/saveas/excel_internal.h"
#include "base/strings/kvstgstr.h"
#include "platform/dl/dl.h"

namespace kvshared::saveas {

// ---- Shared by the workbook writers ------------------------------------------

std::optional<double> excel_serial(std::uint8_t kind, const SHTime& value) {
  double days = 0;
  if (kind != OS_SAVE_TIME) {
    SHTime start;
    shdtBuildTime(&start, 1900, 1, 1, 0, 0, 0, 0);
    start.hour = SHTIME_NO_TIME;
    const int diff = shdtDiffDate(&value, &start);
    if (diff < 0) return std::nullopt;
    // The spreadsheet counts a 29 February 1900: serial 60 never occurs.
    days = diff + (diff <= 58 ? 1 : 2);
  }
  double fraction = 0;
  if (kind != OS_SAVE_DATE) {
    const double seconds = value.hour * 3600.0 + value.minute * 60.0 + value.second;
    fraction = (seconds + value.microseconds * 0.000001) * 0.000011574074074074073;
  }
  return days + fraction;
}

void start_ole_layer() {
  kvp::HMODULE vm = kvp::dl::loaded_module(u"kvvm.dll");
  if (!vm) return;
  if (auto init = reinterpret_cast<std::int32_t (*)()>(kvp::dl::get_proc_address(vm, "KVROI_Init"))) init();
}

double decimal_value(const SHDEC& value) {
  char16_t text[SHDEC_TEXT_SIZE] = {};
  if (!shDecToAscii(text, &value)) return 0;
  char ascii[SHDEC_TEXT_SIZE] = {};
  std::size_t n = 0;
  for (; n + 1 < SHDEC_TEXT_SIZE && text[n]; ++n) ascii[n] = text[n] < 0x80 ? static_cast<char>(text[n]) : '?';
  double out = 0;
  const char* first = ascii;
  if (*first == '+') ++first;
  std::from_chars(first, ascii + n, out);
  return out;
}

std::string hex_bytes(std::string_view hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    i += 2;
  }
  return out;
}

bool stream_write(kvp::IStream* stream, std::string_view bytes) {
  if (bytes.empty()) return true;
  std::uint32_t done = 0;
  return stream && kvp::SUCCEEDED(stream->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &done)) &&
         done == bytes.size();
}

namespace {

constexpr std::size_t kMaxLabel = 255;  // bytes

std::uint32_t clamp16(std::int64_t v) { return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(v); }

// The CODEPAGE record that names the code page the texts are written in.
// Without it a reader takes its own default and misreads every byte above
// 127. Worksheets before Excel 4 name the Windows Latin 1 code page 32769;
// a code page without a Windows number gets no record.
std::string codepage_record(bool beforeExcel4) {
  std::uint32_t page = kvstg_ansi_codepage();
  if (page == 0 || page > 0xFFFF) return {};
  if (page == 1252 && beforeExcel4) page = 0x8001;
  std::string out;
  put16(&out, 0x0042);
  put16(&out, 2);
  put16(&out, page);
  return out;
}

// ---- Excel 2.1 worksheet -------------------------------------------------------

std::string label2(std::int32_t row, std::int32_t column, std::u16string_view text) {
  const std::string bytes = to_ansi_cut(text, kMaxLabel);
  std::string out;
  put16(&out, 0x0004);
  put16(&out, static_cast<std::uint32_t>(bytes.size() + 8));
  put16(&out, static_cast<std::uint32_t>(row));
  put16(&out, static_cast<std::uint32_t>(column));
  out.append(3, '\0');
  out.push_back(static_cast<char>(bytes.size()));
  out += bytes;
  return out;
}

std::string number2(std::int32_t row, std::int32_t column, double value) {
  std::string out;
  put16(&out, 0x0003);
  put16(&out, 15);
  put16(&out, static_cast<std::uint32_t>(row));
  put16(&out, static_cast<std::uint32_t>(column));
  out.append(3, '\0');
  put_double(&out, value);
  return out;
}

OS_SAVE* excel2_begin(OS_FILETYPE*, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                      std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  if (rowCount >= 65536) return nullptr;
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags, encoding);
  if (!save) return nullptr;
  save->fileKind = 1;
  // The header row is a row of the sheet too.
  const std::int64_t rowLimit = static_cast<std::int64_t>(rowCount) + ((flags & OS_SAVE_HEADER) ? 1 : 0);
  std::string head;
  put16(&head, 0x0009);
  put16(&head, 4);
  put16(&head, 2);
  put16(&head, 0x0010);
  head += codepage_record(true);
  put16(&head, 0x0000);
  put16(&head, 8);
  put16(&head, 0);
  put16(&head, clamp16(rowLimit));
  put16(&head, 0);
  put16(&head, clamp16(columnCount));
  if (!write_bytes(save, head)) return fail_begin(save);
  return save;
}

std::int32_t excel2_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width,
                           std::int32_t kind) {
  if (width > 255) width = 255;
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    ok = addressable16(save->rowCounter, save->columnIndex) &&
         write_bytes(save, label2(save->rowCounter, save->columnIndex, view(name)));
  }
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t excel2_value(OS_FILETYPE*, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  const std::int32_t row = save->rowCounter;
  const std::int32_t column = save->columnIndex;
  bool ok = true;
  if (value) {
    std::string record;
    switch (col->kind) {
      case OS_SAVE_TEXT: record = label2(row, column, view(static_cast<const char16_t*>(value))); break;
      case OS_SAVE_NUMBER: record = number2(row, column, *static_cast<const double*>(value)); break;
      case OS_SAVE_DECIMAL: {
        double d = 0;
        shDecToDouble(&d, static_cast<const SHDEC*>(value));
        record = number2(row, column, d);
        break;
      }
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME:
        record = label2(row, column, format_date(save, col->kind, static_cast<const SHTime*>(value)));
        break;
      default: ok = false; break;
    }
    if (!record.empty()) ok = addressable16(row, column) && write_bytes(save, record);
  }
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t excel2_end(OS_FILETYPE*, OS_SAVE* save) {
  std::string eof;
  put16(&eof, 0x000A);
  put16(&eof, 0);
  std::int32_t result = 0;
  if (write_bytes(save, eof)) result = osFileClose(&save->output.file, 1) ? 1 : 0;
  else osFileClose(&save->output.file, 0);
  osSaveEnd(save);
  return result;
}

const OS_FILETYPE_OPS kExcel2Ops = {excel2_begin, excel2_column, excel2_value, excel2_end};

// ---- Excel 5 workbook ------------------------------------------------------------

constexpr std::uint32_t kCompoundMode = kvp::STGM_CREATE | kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE;
constexpr std::size_t kMaxSheetName = 31;  // characters

// The globals up to BOUNDSHEET: BOF, WINDOW1, five FONTs, 19 XFs and STYLE,
// 542 bytes.
const std::string& excel5_globals() {
  static const std::string bytes = [] {
    const std::string font = hex_bytes("31 00 14 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 41 72 69 61 6C");
    const std::string xf0 = hex_bytes("E0 00 10 00 00 00 00 00 F5 FF 20 00 C0 20 00 00 00 00 00 00");
    const std::string xf1 = hex_bytes("E0 00 10 00 01 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
    const std::string xf3 = hex_bytes("E0 00 10 00 02 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
    const std::string xf5 = hex_bytes("E0 00 10 00 00 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
    std::string out = hex_bytes("09 08 08 00 00 05 05 00 92 0C CA 07");
    out += hex_bytes("3D 00 12 00 00 00 69 00 9F 33 5D 1B 38 00 00 00 00 00 01 00 58 02");
    for (int i = 0; i < 5; ++i) out += font;
    out += xf0;
    out += xf1 + xf1;
    out += xf3 + xf3;
    for (int i = 5; i <= 14; ++i) out += xf5;
    out += hex_bytes("E0 00 10 00 00 00 00 00 01 00 20 00 C0 20 00 00 00 00 00 00");  // 15: default cell
    out += hex_bytes("E0 00 10 00 00 00 0E 00 01 00 23 00 C0 20 00 00 00 00 00 00");  // 16: date
    out += hex_bytes("E0 00 10 00 00 00 16 00 01 00 23 00 C0 20 00 00 00 00 00 00");  // 17: date and time
    out += hex_bytes("E0 00 10 00 00 00 15 00 01 00 23 00 C0 20 00 00 00 00 00 00");  // 18: time
    out += hex_bytes("93 02 04 00 00 80 00 00");
    return out;
  }();
  return bytes;
}

constexpr std::uint32_t kXfDate5 = 16, kXfDateTime5 = 17, kXfTime5 = 18;

std::string label5(std::int32_t row, std::int32_t column, std::u16string_view text) {
  const std::string bytes = to_ansi_cut(text, kMaxLabel);
  std::string out;
  put16(&out, 0x0204);
  put16(&out, static_cast<std::uint32_t>(bytes.size() + 8));
  put16(&out, static_cast<std::uint32_t>(row));
  put16(&out, static_cast<std::uint32_t>(column));
  put16(&out, 0);
  put16(&out, static_cast<std::uint32_t>(bytes.size()));
  out += bytes;
  return out;
}

std::string number5(std::int32_t row, std::int32_t column, std::uint32_t xf, double value) {
  std::string out;
  put16(&out, 0x0203);
  put16(&out, 14);
  put16(&out, static_cast<std::uint32_t>(row));
  put16(&out, static_cast<std::uint32_t>(column));
  put16(&out, xf);
  put_double(&out, value);
  return out;
}

kvp::IStorage* storage_of(const OS_SAVE* save) { return static_cast<kvp::IStorage*>(save->storage); }
kvp::IStream* stream_of(const OS_SAVE* save) { return static_cast<kvp::IStream*>(save->stream); }

// Lets go of the workbook stream and the compound file; false when the
// file could not be written.
bool close_workbook(OS_SAVE* save, bool commit) {
  kvp::IStream* stream = stream_of(save);
  kvp::IStorage* storage = storage_of(save);
  save->stream = nullptr;
  save->storage = nullptr;
  if (stream) stream->Release();
  bool ok = true;
  if (storage) {
    if (commit) ok = kvp::SUCCEEDED(storage->Commit(kvp::STGC_DEFAULT));
    storage->Release();
  }
  return ok;
}

OS_SAVE* excel5_begin(OS_FILETYPE*, kvstg_context* context, kvstg_pool* pool, const char16_t* fileName,
                      std::int32_t rowCount, std::int32_t columnCount, std::uint32_t flags, std::uint32_t encoding) {
  if (rowCount >= 65536 || !fileName || !*fileName) return nullptr;
  OS_SAVE* save = osSaveBegin(context, pool, fileName, rowCount, columnCount, flags | OS_SAVE_NOFILE, encoding);
  if (!save) return nullptr;
  save->fileKind = 1;
  start_ole_layer();
  kvp::IStorage* storage = nullptr;
  kvp::IStream* stream = nullptr;
  if (kvp::FAILED(kvp::stg::create_docfile(fileName, kCompoundMode, 0, &storage))) {
    osSaveEnd(save);
    return nullptr;
  }
  save->storage = storage;
  if (kvp::FAILED(storage->CreateStream(u"Book", kCompoundMode, 0, 0, &stream))) {
    close_workbook(save, false);
    osSaveEnd(save);
    return nullptr;
  }
  save->stream = stream;

  // The sheet name is cut as a sheet name must be; its 8-bit length says
  // where the sheet's BOF lies.
  const std::u16string_view table(save->tableName);
  const std::string name = to_ansi_cut(table.substr(0, kMaxSheetName), 255);
  // CODEPAGE goes behind the globals' BOF.
  std::string globals = excel5_globals();
  globals.insert(12, codepage_record(false));
  const std::size_t sheetAt = globals.size() + 11 + name.size() + 4;  // behind BOUNDSHEET and EOF
  put16(&globals, 0x0085);
  put16(&globals, static_cast<std::uint32_t>(name.size() + 7));
  put32(&globals, static_cast<std::uint32_t>(sheetAt));
  put16(&globals, 0);
  globals.push_back(static_cast<char>(name.size()));
  globals += name;
  globals += hex_bytes("0A 00 00 00");
  globals += hex_bytes("09 08 08 00 00 05 10 00 92 0C CA 07");
  put16(&globals, 0x0200);
  put16(&globals, 10);
  put16(&globals, 0);
  put16(&globals, clamp16(static_cast<std::int64_t>(rowCount) + 1));
  put16(&globals, 0);
  put16(&globals, clamp16(static_cast<std::int64_t>(columnCount) + 1));
  put16(&globals, 0);
  if (!stream_write(stream, globals)) {
    close_workbook(save, false);
    osSaveEnd(save);
    return nullptr;
  }
  return save;
}

std::int32_t excel5_column(OS_FILETYPE*, OS_SAVE* save, const char16_t* name, std::int32_t width,
                           std::int32_t kind) {
  if (!store_column(save, name, width, static_cast<std::uint8_t>(kind))) return 0;
  bool ok = true;
  if (save->flags & OS_SAVE_HEADER) {
    ok = addressable16(0, save->columnIndex) && stream_write(stream_of(save), label5(0, save->columnIndex, view(name)));
  }
  next_column(save, true);
  return ok ? 1 : 0;
}

std::int32_t excel5_value(OS_FILETYPE*, OS_SAVE* save, const void* value) {
  const OS_SAVECOL* col = current_column(save);
  if (!col) return 0;
  const std::int32_t row = save->rowCounter;
  const std::int32_t column = save->columnIndex;
  bool ok = true;
  if (value) {
    std::string record;
    switch (col->kind) {
      case OS_SAVE_TEXT: record = label5(row, column, view(static_cast<const char16_t*>(value))); break;
      case OS_SAVE_NUMBER: record = number5(row, column, 0, *static_cast<const double*>(value)); break;
      case OS_SAVE_DECIMAL: {
        double d = 0;
        shDecToDouble(&d, static_cast<const SHDEC*>(value));
        record = number5(row, column, 0, d);
        break;
      }
      case OS_SAVE_DATETIME:
      case OS_SAVE_DATE:
      case OS_SAVE_TIME: {
        const auto* t = static_cast<const SHTime*>(value);
        const std::uint32_t xf = col->kind == OS_SAVE_DATETIME ? kXfDateTime5
                                 : col->kind == OS_SAVE_DATE   ? kXfDate5
                                                               : kXfTime5;
        if (const std::optional<double> serial = excel_serial(col->kind, *t))
          record = number5(row, column, xf, *serial);
        else
          record = label5(row, column, format_date(save, col->kind, t));  // before the first serial day
        break;
      }
      default: break;
    }
    if (!record.empty()) ok = addressable16(row, column) && stream_write(stream_of(save), record);
  }
  next_value(save);
  return ok ? 1 : 0;
}

std::int32_t excel5_end(OS_FILETYPE*, OS_SAVE* save) {
  const bool written = stream_write(stream_of(save), hex_bytes("3E 02 0A 00 B6 06 00 00 00 00 00 00 00 00")) &&
                       stream_write(stream_of(save), hex_bytes("0A 00 00 00"));
  kvp::IStream* stream = stream_of(save);
  kvp::IStorage* storage = storage_of(save);
  osSaveEnd(save);
  if (stream) stream->Release();
  bool committed = true;
  if (storage) {
    committed = kvp::SUCCEEDED(storage->Commit(kvp::STGC_DEFAULT));
    storage->Release();
  }
  return written && committed ? 1 : 0;
}

const OS_FILETYPE_OPS kExcel5Ops = {excel5_begin, excel5_column, excel5_value, excel5_end};

OS_FILETYPE* new_writer(const OS_FILETYPE_OPS* ops) {
  auto* w = static_cast<OS_FILETYPE*>(KvHeap_malloc(sizeof(OS_FILETYPE)));
  if (!w) return nullptr;
  w->ops = ops;
  return w;
}

}  // namespace

OS_FILETYPE* new_excel2_writer() { return new_writer(&kExcel2Ops); }
OS_FILETYPE* new_excel5_writer() { return new_writer(&kExcel5Ops); }

}  // namespace kvshared::saveas
