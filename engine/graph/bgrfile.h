#pragma once
// A graph's data to and from files: a table of three columns (series,
// category, value), written by the shared library's file-type writers and
// read by the report importers run without a report (the import lies over
// both, engine/saveas/rpgraphimport.cpp).
#include <cstdint>

#include "base/memory/kvstg.h"
#include "platform/gdi/types.h"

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

// The caller's record of the Save Graph As dialog: the storage the dialog
// takes what it needs from, the file name (in: proposed, out: chosen), the
// save-as type chosen (the writer's type number), the headings flag and
// the encoding (the writer's code).
inline constexpr std::int32_t BGR_SAVE_FILE_UNITS = 256;
struct BGRSaveRequest {
  kvstg_context* storage;
  kvstg_pool* pool;
  char16_t file[BGR_SAVE_FILE_UNITS];
  std::int32_t type;
  std::int32_t headers;
  std::int32_t encoding;
};

// Asks the user for a file with the classic save-file dialog and the
// engine's template 2000 (encodings and a headings box), the title and the
// list of types from the string table (the list's last character separates
// its names and patterns). 0 with the choice in the request; -1 cancelled
// or failed, -3 no memory, -4 no title string, -5 no list string: the
// request is then unchanged.
std::int32_t BGRSaveAsDialog(void* owner, BGRSaveRequest* request, std::uint32_t titleId, std::uint32_t filterId);
// The dialog's hook: the encodings (Unicode LE chosen at first) and the
// headings box at the start, the encoding and the type (the type list's
// position + 1, the two Excel12 forms 16 and 17) at OK.
std::intptr_t BGRSaveAsHook(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Moves a window, without repainting, to the middle of the screen.
void BGRCenterWindow(kvp::HWND window);
// A zero-filled block of the storage; none when there is no memory.
void* BGRAllocZeroed(std::uint32_t size, kvstg_context* storage, kvstg_pool* pool);

// Writes a row per data item that is not null: the series' label, the
// category (a scatter item's x) and the value, each as its axis's data
// type. type is the writer's type number, a negative flagged type asks for
// column headings (the three axis labels), encoding the writer's code.
// Without a file name (outside the clipboard) the Save Graph As dialog asks
// for one, and its choice of type, headings and encoding holds. 1 saved or
// the dialog cancelled, -1 not saved (a write failed).
std::int32_t bgrSaveAs(BGRGraph* graph, const char16_t* file, std::int32_t type, std::int32_t flagged,
                       std::int32_t encoding);
