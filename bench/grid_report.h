#pragma once
// The grid of the save-as benchmarks (bench/cell_grid.h) as the rows of a
// report: its columns c0, c1, ... alternate texts and numbers, its rows hold
// the cells in the grid's order. Null when the report cannot be made.
#include <string>

#include "bench/cell_grid.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"

namespace kvbench {

// before and after: statements around the table's (objects, settings).
inline RPInstance* grid_report(const Cells& c, int rows, int columns, const std::u16string& before = u"",
                               const std::u16string& after = u"") {
  std::u16string list;
  for (int col = 0; col < columns; ++col) {
    const std::string n = "c" + std::to_string(col);
    const std::u16string name(n.begin(), n.end());
    list += u"column=(type=" + std::u16string(col % 2 ? u"number" : u"char(40)") + u" name=" + name + u" dbname=\"t." +
            name + u"\") ";
  }
  const std::u16string text = u"release 12;\n" + before + u"table(" + list + u")\n" + after;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!r || r->report->Init() != 1) return nullptr;
  std::size_t t = 0, n = 0;
  for (int row = 0; row < rows; ++row) {
    if (tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) != row + 1) return nullptr;
    for (int col = 0; col < columns; ++col) {
      if (col % 2) tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row + 1, col + 1, &c.numbers[n++]);
      else tblSetItemString(r, row, col + 1, c.texts[t++].c_str());
    }
  }
  return r;
}

}  // namespace kvbench
