// The workbook export library that the Excel 2007 writer loads as
// "KVRPExcel12Interop120.dll": one workbook at a time with one worksheet,
// written as an .xlsx file through libxlsxwriter. Rows and columns count from
// 1. Failures are thrown as ExportError; the caller catches them.
//
// The two modes of CreateWorkBook write alike.
#include <xlsxwriter.h>

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

class ExportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Book {
  lxw_workbook* workbook = nullptr;
  lxw_worksheet* sheet = nullptr;
  lxw_format* date = nullptr;
  lxw_format* date_time = nullptr;
  lxw_format* time = nullptr;
};

std::mutex g_lock;
Book g_book;

void check(lxw_error e) {
  if (e != LXW_NO_ERROR) throw ExportError(lxw_strerror(e));
}

// The open workbook's sheet, and a cell's zero-based address.
lxw_worksheet* sheet_for(std::int32_t row, std::int32_t column, lxw_row_t* r, lxw_col_t* c) {
  if (!g_book.workbook) throw ExportError("no workbook");
  if (row < 1 || column < 1) throw ExportError("rows and columns count from 1");
  *r = static_cast<lxw_row_t>(row - 1);
  *c = static_cast<lxw_col_t>(column - 1);
  if (*c != static_cast<std::uint32_t>(column - 1)) throw ExportError("column out of range");
  return g_book.sheet;
}

// A text as the workbook's strings hold it. The format writes a character
// it cannot hold as "_x" four hexadecimal digits "_", and its readers read
// every such run so; a run of the text itself has its "_" written as
// "_x005F_", so that it reads back as it stands.
std::string escaped_runs(const std::string& utf8) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && hex(utf8[i + 2]) && hex(utf8[i + 3]) &&
        hex(utf8[i + 4]) && hex(utf8[i + 5]) && utf8[i + 6] == '_')
      out += "_x005F";
    out += utf8[i];
  }
  return out;
}

void discard() {
  if (g_book.workbook) lxw_workbook_free(g_book.workbook);
  g_book = Book{};
}

}  // namespace

// Non-zero when workbooks can be made here: libxlsxwriter collects a
// workbook in temporary files before it packs it.
EXPORT std::uint8_t TestEnviormentInfo() {
  std::FILE* f = std::tmpfile();
  if (!f) return 0;
  std::fclose(f);
  return 1;
}

EXPORT void CreateWorkBook(const char16_t* file, std::int32_t /*mode*/) {
  std::lock_guard<std::mutex> g(g_lock);
  discard();
  if (!file || !*file) throw ExportError("no file name");
  const std::optional<std::string> host = kvp::file::host_path(file);
  if (!host) throw ExportError("the file name cannot be reached");
  Book b;
  b.workbook = workbook_new(host->c_str());
  if (!b.workbook) throw ExportError("cannot create the workbook");
  b.sheet = workbook_add_worksheet(b.workbook, nullptr);
  b.date = workbook_add_format(b.workbook);
  b.date_time = workbook_add_format(b.workbook);
  b.time = workbook_add_format(b.workbook);
  if (!b.sheet || !b.date || !b.date_time || !b.time) {
    lxw_workbook_free(b.workbook);
    throw ExportError("cannot create the worksheet");
  }
  format_set_num_format(b.date, "yyyy-mm-dd");
  format_set_num_format(b.date_time, "yyyy-mm-dd hh:mm:ss");
  format_set_num_format(b.time, "hh:mm:ss");
  g_book = b;
}

EXPORT void SetStringValue(std::int32_t row, std::int32_t column, const char16_t* text) {
  std::lock_guard<std::mutex> g(g_lock);
  lxw_row_t r;
  lxw_col_t c;
  lxw_worksheet* sheet = sheet_for(row, column, &r, &c);
  const std::string utf8 = escaped_runs(kvp::text::to_utf8(text ? std::u16string_view(text) : std::u16string_view()));
  check(worksheet_write_string(sheet, r, c, utf8.c_str(), nullptr));
}

EXPORT void SetNumValue(std::int32_t row, std::int32_t column, double value) {
  std::lock_guard<std::mutex> g(g_lock);
  lxw_row_t r;
  lxw_col_t c;
  lxw_worksheet* sheet = sheet_for(row, column, &r, &c);
  check(worksheet_write_number(sheet, r, c, value, nullptr));
}

EXPORT void SetDateValue(std::int32_t row, std::int32_t column, std::int32_t year, std::int32_t month,
                         std::int32_t day) {
  std::lock_guard<std::mutex> g(g_lock);
  lxw_row_t r;
  lxw_col_t c;
  lxw_worksheet* sheet = sheet_for(row, column, &r, &c);
  lxw_datetime dt{year, month, day, 0, 0, 0};
  check(worksheet_write_datetime(sheet, r, c, &dt, g_book.date));
}

EXPORT void SetDateTimeValue(std::int32_t row, std::int32_t column, std::int32_t year, std::int32_t month,
                             std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second) {
  std::lock_guard<std::mutex> g(g_lock);
  lxw_row_t r;
  lxw_col_t c;
  lxw_worksheet* sheet = sheet_for(row, column, &r, &c);
  lxw_datetime dt{year, month, day, hour, minute, static_cast<double>(second)};
  check(worksheet_write_datetime(sheet, r, c, &dt, g_book.date_time));
}

EXPORT void SetTimeValue(std::int32_t row, std::int32_t column, std::int32_t hour, std::int32_t minute,
                         std::int32_t second) {
  std::lock_guard<std::mutex> g(g_lock);
  lxw_row_t r;
  lxw_col_t c;
  lxw_worksheet* sheet = sheet_for(row, column, &r, &c);
  // A time of day is the fraction of a day.
  const double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  check(worksheet_write_number(sheet, r, c, fraction, g_book.time));
}

EXPORT void Save() {
  std::lock_guard<std::mutex> g(g_lock);
  if (!g_book.workbook) throw ExportError("no workbook");
  lxw_workbook* workbook = g_book.workbook;
  g_book = Book{};  // closing frees the workbook, whatever its result
  check(workbook_close(workbook));
}

EXPORT void DestoryWorkBook() {
  std::lock_guard<std::mutex> g(g_lock);
  discard();
}
