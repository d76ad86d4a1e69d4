/*
 * Each writer builds its whole text in a local string and appends it once to the end of the
 * build's syntax buffer, so the order of the calls is the order of the texts. The build's columns
 * are split at rowColumnCount: the row columns come first, the value columns after them. The data
 * section covers the value columns, while sort and sparse cover the row columns by the names the
 * caller passes.
 */
#include "engine/styles/crosstab/rpxtsections.h"

#include <cstdio>
#include <string>

#include "engine/definition/rpbuf.h"
#include "engine/definition/rpexprnode.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

void append(CrosstabBuild* b, const char16_t* text) {
  rpBufAppend(b->storage, b->pool, &b->syntax, &b->syntaxCapacity, &b->syntaxLength, text ? text : u"");
}

void append(CrosstabBuild* b, const std::u16string& text) { append(b, text.c_str()); }

std::u16string escaped(const char16_t* text) { return rpSynEscapedText(text); }

std::u16string number(unsigned n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::int32_t column_items(const CrosstabBuild* b) { return b->columnItems ? b->columnItems->count : 0; }

}  // namespace

void CrosstabWriteData(CrosstabBuild* b) {
  std::u16string text = u"\r\n\trowpane.table.crosstabdata=\"";
  for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) {
    if (c > b->rowColumnCount) text += u'\t';
    text += escaped(b->columns[c]->name);
  }
  text += u"\" ";
  const std::int32_t levels = column_items(b);
  for (std::int32_t n = 1; n < levels; ++n) {
    text += u"\r\n\trowpane.table.crosstabdata(" + number(static_cast<unsigned>(n)) + u")=\"";
    std::u16string line;
    unsigned span = 0;
    for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) {
      const CrosstabColumn* column = b->columns[c];
      if (column->levelEnds == 0 || column->levelEnds < n - 1) {
        ++span;
        continue;
      }
      line += escaped(column->headers[levels - n - 1].value) + u" " + number(span + 1) + u"\t";
      span = 0;
    }
    // Each group ends in a tab, so the last one is taken off.
    if (!line.empty()) line.pop_back();
    text += line + u"\" ";
  }
  append(b, text);
}

void CrosstabWriteSort(CrosstabBuild* b, const char16_t* const* rowNames) {
  // The entries are separated as the sort syntax reads them: written one
  // after the other the second name ran into the first order, the Modify
  // failed there and the data section after it was lost.
  std::u16string text = u" rowpane.table.sort = \"";
  for (std::int32_t i = 0; i < b->rowColumnCount; ++i) text += (i ? u", " : u"") + escaped(rowNames[i]) + u" A";
  append(b, text + u"\"");
}

void CrosstabWriteSparse(CrosstabBuild* b, const char16_t* const* rowNames) {
  // The last row column is left out, so a, b, c gives a and b, and a single row column writes
  // nothing.
  if (b->rowColumnCount < 2) return;
  std::u16string text = u" rowpane.sparse = \"";
  for (std::int32_t i = 0; i + 1 < b->rowColumnCount; ++i) {
    if (i) text += u'\t';
    text += escaped(rowNames[i]);
  }
  append(b, text + u"\"");
}

void CrosstabWriteDynamic(CrosstabBuild* b) { append(b, u" rowpane.crosstab.dynamic = yes"); }
