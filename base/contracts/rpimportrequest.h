#pragma once
// The import request of a report's ImportData (the caller's memory,
// natural layout).
#include <cstdint>

// The source (a file name, or the text of a string import), the flags
// (where the rows come from in the low byte: 0x01 clipboard, 0x02 string,
// 0x04 a file whose extension gives the format, 0x08 a file; the format in
// the high byte: 0x0100 text, 0x0200 dBase, 0x0400 XML, 0x0800 CSV;
// negative: the user chooses), the source rows to read (from 1; a last row
// below 1 reads to the end), the source fields (from 1; a last field below
// 1 reads them all) and the first report column to fill.
struct RPImportRequest {
  const char16_t* source;
  std::int16_t sourceKind;
  std::int32_t firstRow;
  std::int32_t lastRow;
  std::int16_t firstColumn;
  std::int16_t lastColumn;
  std::int16_t firstReportColumn;
};
