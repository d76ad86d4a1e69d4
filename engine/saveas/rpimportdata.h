#pragma once
// Rows into a report from a source of fields: the importer base, which
// reads the import request and runs the pipeline that appends a row per
// source row and gives each field to the next column import may fill, and
// the text importer, which reads tab-separated text and CSV from the
// clipboard, a string or a file, and the dBase importer.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/definition/rprecords.h"

struct RPImportRequest;
struct kvstg_context;
struct kvstg_pool;

// Whether a text equals another, letters A to Z compared without case.
bool rpImportSameNoCase(const char16_t* a, std::u16string_view b);

// Request flags: where the rows come from in the low byte, the format in
// the high byte; bit 15 makes a request ask-only.
inline constexpr std::uint16_t RP_IMPORT_CLIPBOARD = 0x0001;
inline constexpr std::uint16_t RP_IMPORT_STRING = 0x0002;
inline constexpr std::uint16_t RP_IMPORT_FILE_BY_EXTENSION = 0x0004;
inline constexpr std::uint16_t RP_IMPORT_FILE = 0x0008;
inline constexpr std::uint16_t RP_IMPORT_TEXT = 0x0100;
inline constexpr std::uint16_t RP_IMPORT_DBASE = 0x0200;
inline constexpr std::uint16_t RP_IMPORT_XML = 0x0400;
inline constexpr std::uint16_t RP_IMPORT_CSV = 0x0800;

// Formats of an importer.
inline constexpr std::int32_t RP_IMPORT_FORMAT_TEXT = 256;
inline constexpr std::int32_t RP_IMPORT_FORMAT_DBASE = 512;
inline constexpr std::int32_t RP_IMPORT_FORMAT_XML = 1024;
inline constexpr std::int32_t RP_IMPORT_FORMAT_CSV = 2048;

// Answers of the readers and of the pipeline (besides a row count).
enum : std::int32_t {
  RP_IMPORT_NO_ROWS = -1,        // no row at or after the start row
  RP_IMPORT_NO_SOURCE = -2,      // no file, an empty file, no clipboard text; a row's end for NextField
  RP_IMPORT_BAD_ARGUMENT = -3,   // rows or columns out of order, a source kind the format does not read
  RP_IMPORT_NOT_VALID = -4,      // a value failed validation and the import was not continued
  RP_IMPORT_NO_MEMORY = -15,     // the text of a file does not fit
  RP_IMPORT_END_OF_ROW = -100,   // NextColumn: the row ends
};

// The data columns (from 1) import may fill: neither computed, nor a blob,
// nor a free slot. Without an instance 3.
std::int32_t rpCountImportableColumns(const RPInstance* instance);
bool rpIsImportableColumn(const RPDataTable* table, std::int32_t column);
// The first CR or LF of a text, its end when it has none; none for a null
// or empty text.
const char16_t* rpImportFindLineEnd(const char16_t* text);

class RPImportData {
 public:
  // instance: none for a caller that pulls fields itself.
  RPImportData(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool, const RPImportRequest* request);
  virtual ~RPImportData() = default;
  RPImportData(const RPImportData&) = delete;
  RPImportData& operator=(const RPImportData&) = delete;

  // Column 0 becomes the destination column, any other the next one: 0.
  virtual std::int32_t NextColumn(std::int32_t* column);
  // 0, or a code of the table above.
  virtual std::int32_t Open() = 0;
  virtual std::int32_t Close() = 0;
  // The text reading (one text in memory at the cursor): 0 while text
  // remains, -1 at its end.
  virtual std::int32_t NextRow();
  // The next field of the row as a new text of the pool (the caller frees
  // it), none skips it: 0, or -2 at the row's end (0 when skipping).
  virtual std::int32_t NextField(char16_t** text);
  virtual std::int32_t SkipLeadingColumns();
  virtual std::int32_t SkipToStartRow();

  // Open, the rows, Close and the refresh: the source rows imported, or a
  // negative code.
  std::int32_t Run();

  RPInstance* instance;
  kvstg_context* storage;
  kvstg_pool* pool;
  std::int32_t ask;            // a validation failure may be put to the user
  const char16_t* source;
  std::int32_t sourceKind;     // 8 file, 2 string, 1 clipboard, else 128
  std::int32_t startRow;
  std::int32_t endRow;
  std::int16_t startColumn;
  std::int16_t endColumn;
  std::int16_t destinationColumn;
  const char16_t* cursor = nullptr;  // none once the text is used up
  char16_t* textBlock = nullptr;     // the importer's own copy of the text
  std::int32_t currentRow;
  char16_t separator;
  std::int32_t format;
  std::int16_t importableColumns;
  char16_t thousandsSeparator = 0;
  char16_t decimalSeparator = 0;

 protected:
  char16_t* Copy(const char16_t* from, std::size_t units);
  void FreeText(char16_t* text);
  // The instance went away during the import (a notification's script):
  // nothing of its pool may be touched any more.
  bool Lost() const;
  // Moves the cursor past the row it is on, its quoted fields whole
  // (NextRow's step); false when no text remains.
  bool SkipLine();

 private:
  std::int32_t Rows(bool* normal);
  void Refresh(bool wasEmpty);
  static const char16_t* CodedValue(const RPCodeTable* codes, const char16_t* text);
  bool ContinueAfterRefusal();
};

class RPImportDataTXT final : public RPImportData {
 public:
  using RPImportData::RPImportData;
  ~RPImportDataTXT() override;
  std::int32_t Open() override;
  std::int32_t Close() override;
};

// The records of a dBase II or III file: each field a text, a date in the
// order of the short-date setting ("intl" "iDate"). Open answers -5 for a
// file that cannot be opened, -7 for one that ends inside its header or a
// record (or whose fields run past its records), -10 for another version.
struct RPDbfFile;
class RPImportDataDBF final : public RPImportData {
 public:
  RPImportDataDBF(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool, const RPImportRequest* request);
  ~RPImportDataDBF() override;
  std::int32_t Open() override;
  std::int32_t Close() override;
  std::int32_t NextRow() override;
  // Every field of the record in turn, an empty text past the last; always
  // 0 (the pipeline ends the row when its columns run out).
  std::int32_t NextField(char16_t** text) override;
  std::int32_t SkipToStartRow() override;

 private:
  std::unique_ptr<RPDbfFile> file_;
};

// Rows of an XML document of a file, a string or the clipboard, read whole
// by the XML library's SAX parser in Open: through the import template that
// the report's import.xml names (each value goes to the column the template
// maps it to), else row by row into the importable columns from the
// destination column on. Open answers -11 when the XML service cannot be
// had or the document does not parse, -12 for a template that is missing,
// does not parse or maps no column, -3 for bad columns; each failure is
// kept as the instance's last error text, shown when the import may ask and
// written to the import trace (import.xml's trace and tracefile).
class IKV_XMLError;
class IRP_ImportDataXMLTemplate;
struct RPXMLImportMapping;
class RPImportDataXML final : public RPImportData {
 public:
  RPImportDataXML(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool, const RPImportRequest* request);
  ~RPImportDataXML() override;
  // With a template, the column of the value at hand (-100 when it starts
  // a row), -1 without one.
  std::int32_t NextColumn(std::int32_t* column) override;
  std::int32_t Open() override;
  std::int32_t Close() override;
  std::int32_t NextRow() override;
  std::int32_t NextField(char16_t** text) override;
  std::int32_t SkipLeadingColumns() override;
  std::int32_t SkipToStartRow() override;

 private:
  struct State;
  std::int32_t Prepare();
  std::int32_t FindTemplate(IRP_ImportDataXMLTemplate** out);
  // The items that name an importable column at or after the destination
  // column, each column once; the others leave the list. The count kept.
  std::int32_t MapColumns();
  bool ColumnTaken(const RPXMLImportMapping* item, std::int16_t column);
  void TraceLine(const std::u16string& text);
  void ReportError(const std::u16string& text, IKV_XMLError* error, bool parsing);
  std::int32_t Fail(std::int32_t code, std::uint32_t messageId, IKV_XMLError* error = nullptr, bool parsing = false);
  // A failed parse: the message with the parser's account of the error.
  std::int32_t ParseFailure(std::int32_t code, std::uint32_t messageId);

  std::unique_ptr<State> x_;
};

// Fill the importer's text block and cursor: 0, -2 or -15.
std::int32_t rpImportReadTextFile(RPImportData* importer);
std::int32_t rpImportReadClipboard(RPImportData* importer);
