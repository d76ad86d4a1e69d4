#pragma once
// The plain-text layout: a report written as it is laid out, one text line
// per grid row of each band, fields enclosed in a quote text and followed
// by a separator text. It uses the table layout's cells and rows, with
// columns of its own: every object takes exactly one column.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/web/rphtmltablelayout.h"
#include "platform/file/file.h"

// A column of the text: its grid units, and the cells assigned to it while
// the columns are built.
struct RPTextColumn {
  std::int32_t start, end;
  std::vector<RPTableCell*> members;
};

class RPASCIIRenderer : public RPHTMLTableRenderer {
 public:
  // Any of the three texts may be null. With keepLineBreaks 0 a line break
  // inside a field becomes one blank. The encoding is the text file's form
  // (base/textfile).
  RPASCIIRenderer(RPInstance* instance, kvp::HFILE file, const char16_t* separator, const char16_t* quote,
                  const char16_t* lineEnd, std::int32_t keepLineBreaks, std::int32_t encoding);

  void GetRowRange(std::int32_t* first, std::int32_t* end, std::int32_t* step) override;
  RPTextRegion* CreateRegion(RPBandDef* band) override;
  void EndDocument(sh_stringbuffer*) override {}
  void BuildColumns() override;

  // Whether the object takes a column: it has a cell, shows and has a width.
  bool Placed(RPObjectDef* object);
  // One field of the current line.
  void AddField(const std::u16string& text);
  // The current line ended and written; false once a write failed.
  bool EndLine();

  std::u16string separator, quote, lineEnd;
  bool hasSeparator, hasQuote, hasLineEnd;
  kvp::HFILE file;
  std::u16string line;
  bool writeFailed = false;
  std::int32_t keepLineBreaks;
  std::vector<RPTextColumn> textColumns;
  RPInstance* instance;
  std::int32_t encoding;

 private:
  void Merge(RPTableCell* cell, bool detail);
};

class RPASCIIRegion : public RPSGMLTableRegion {
 public:
  RPASCIIRegion(RPInstance* instance, RPASCIIRenderer* renderer, RPBandDef* band);
  void BuildGrid() override;
  void Render(std::int32_t row, std::int32_t outer, std::int32_t limit) override;

  std::int32_t lastColumn = 0;
  RPASCIIRenderer* renderer;
};

// Writes the report's presentation as text into a new file (any existing one
// replaced): 1, or -1 when the file cannot be made or a line cannot be
// written (the file is then deleted).
std::int32_t rpSaveAsFormattedText(RPInstance* instance, const char16_t* file, const char16_t* separator,
                                   const char16_t* quote, const char16_t* lineEnd, std::int32_t keepLineBreaks,
                                   std::int32_t encoding);
