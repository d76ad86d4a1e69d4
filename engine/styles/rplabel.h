#pragma once
// The label style: a page is a sheet of label cells, each showing one data
// row through copies of the detail band's designed objects, shifted into
// the cell, bound to the cell's row and clipped to it; the designed objects
// themselves stay hidden. Print preview draws the cell outlines.
#include <cstdint>
#include <unordered_map>

#include "engine/definition/rpobject.h"

// More cells than this per page are not made (a copy's row offset is a
// 16-bit value, and columns × rows of two 16-bit settings overflows).
inline constexpr std::int32_t RP_LABEL_MAX_CELLS = 32767;

// The label cells of a page: label.columns × label.rows, 1 when that is
// not positive, at most RP_LABEL_MAX_CELLS.
std::int32_t rpLabelCellsPerPage(const RPInstance* instance);

// Cell i (from 0) of a page: its row and column, and its left and top edge
// in report units.
struct RPLabelCell {
  std::int32_t row, column, left, top;
};
RPLabelCell rpLabelCell(const RPInstance* instance, std::int32_t index);

class RPLabelReport final : public RPLabelRP {
 public:
  using RPLabelRP::RPLabelRP;
  ~RPLabelReport() override;

  void SetupRowVisibility() override;
  void DrawSheetShape(std::int32_t row, void* paintContext) override;
  void FreeStyleResources() override;
  // The designed objects are written with their own visibility.
  void WriteSyntax(RPRequestContext* writer) override;

  // One copy of a designed object for cell i; none when the kind has no
  // place or the copy cannot be made.
  RPObjectDef* MakeLabelCopy(RPObjectDef* object, std::int32_t cell, RPAttrValue* visibleExpr,
                             RPAttrValue* hiddenExpr);

 private:
  void RestoreDesignedVisibility();
  RPAttrValue* visible_ = nullptr;  // the cell visibility, borrowed by the copies
  RPAttrValue* hidden_ = nullptr;   // "0"
  // The designed objects' own visibility, kept while they are hidden.
  std::unordered_map<RPObjectDef*, RPAttrValue*> designedVisible_;
};

// Label reports are made as RPLabelReport.
void rpInstallLabelStyle();
