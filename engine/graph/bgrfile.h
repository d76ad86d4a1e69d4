#pragma once
// A graph's data to and from files: a table of three columns (series,
// category, value), written by the shared library's file-type writers and
// read by the report importers run without a report.
#include <cstdint>

class BGRGraph;

// The import request of BGR_Import. The kind-and-format field holds the
// source in its low byte (1 clipboard, 2 text, 4 a file whose extension
// decides the format, 8 file) and the format in its high byte (0x0100
// tab-separated text, 0x0200 dBase, 0x0400 XML, 0x0800 CSV).
struct BGRImportRequest {
  const char16_t* source;  // file name or text; null for the clipboard
  std::int16_t kindAndFormat;
  std::int32_t argument1;  // first row
  std::int32_t argument2;  // last row (-1 or 0: to the end)
  std::int16_t argument3;  // first column
  std::int16_t engine1;    // the import sets the end column
  std::int16_t engine2;    // and the destination column
};

// Each row becomes a data item: its series (made at the end when there is
// none of that name), its category and value converted to the axes' data
// types. The rows imported, or -3 a format the import does not read, -8 a
// file without a known extension, -2 a field that does not convert or a
// data type the graph refuses, -4 a series or item that cannot be made, or
// the importer's own code. Rows imported before a failure stay.
std::int32_t bgrImport(BGRGraph* graph, BGRImportRequest* request);

// Writes a row per data item that is not null: the series' label, the
// category (a scatter item's x) and the value, each as its axis's data
// type. type is the writer's type number, a negative flagged type asks for
// column headings (the three axis labels), encoding the writer's code. 1
// saved, -1 not saved (no file name outside the clipboard, or a write
// failed).
std::int32_t bgrSaveAs(BGRGraph* graph, const char16_t* file, std::int32_t type, std::int32_t flagged,
                       std::int32_t encoding);
