#pragma once
// The grid of the grid-like presentation styles (1, 4 and 9): the grid
// column list (RPObjectList, one element per column or computed field with
// the other report objects that stand in that column), its layout that
// places the columns side by side and renumbers the tab order, and the
// grid object (RPSpreadSheet) with the header's hover, resize, move and
// column-selection drags, the column-aligned horizontal scrolling, the
// cell hit tests and the layout of a nested grid report.
//
// Every operation does nothing (answers 0) without a list or with an
// empty one.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/export.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"

struct RPObjectListElement {
  RPGob* object = nullptr;
  std::vector<RPGob*> subList;  // every other object of the column
  std::size_t cursor = 0;       // of FirstOf and NextOf
  std::int32_t visible = 1;     // 1 shown, 0 hidden
};

class RPObjectList {
 public:
  static RPObjectList* Create(RPRowpane* owner);
  void Free();
  void Init(RPGob* const* objects, std::int32_t count);
  void ResetState();
  void Append(RPGob* object);
  void AddToColumn(std::int32_t index, RPGob* object);

  RPGob* ObjectAt(std::int32_t i) const;
  std::int32_t LastIndex() const { return count - 1; }
  RPGob* CurrentObject() const { return ObjectAt(current); }
  std::int32_t SubListCount(std::int32_t i) const;
  RPGob* FirstOf(std::int32_t i);
  RPGob* NextOf(std::int32_t i);
  bool HasCurrent() const { return current >= 0; }
  bool HasMark() const { return markX >= 0; }
  // The element's x and width in pixels (evaluated for the evaluation row).
  std::int32_t ElementLeft(std::int32_t i) const;
  std::int32_t ElementWidth(std::int32_t i) const;

  // 1 when the object is a column whose visibility changed; an object of a
  // hidden column is hidden with it (0).
  std::int32_t ContainsVisible(RPGob* object);
  void RefreshVisibility();
  void TrimWalkedCount();
  void Layout(bool indent);
  // 1 when the current element moved before the target.
  std::int32_t MoveCurrentToTarget();
  void RenumberTabOrder();
  void BuildSubLists(RPObjectList* old, bool indent);

  RPRowpane* owner = nullptr;
  std::int16_t current = -1;
  std::int16_t target = -1;
  std::int16_t markX = -1;
  std::int16_t tracking = 0;
  std::int16_t spare[2] = {0, 0};
  std::int16_t mode = 0;  // 0 resize, 1 move
  std::int16_t pane = 0;  // of the move mark
  std::int16_t walked = 0;
  std::int16_t count = 0;
  std::vector<RPObjectListElement> elements;
};

// The instance's grid column list, or none.
inline RPObjectList* rpObjectList(const RPInstance* instance) {
  return instance ? static_cast<RPObjectList*>(instance->objectList) : nullptr;
}

// The x and width attributes of an object (none where its kind has none)
// and their stored setting: pixels, report units and the text, whose
// expression part after a tab is kept.
RPAttrValue** rpObjectXPlace(RPObjectDef* definition);
RPAttrValue** rpObjectWidthPlace(RPObjectDef* definition);
void rpSetObjectPixels(RPInstance* instance, RPAttrValue** place, std::int32_t pixels);
// The value in pixels: evaluated for the evaluation row when it is an
// expression, else the stored one.
std::int32_t rpAttrPixels(RPInstance* instance, RPAttrValue* value);

// Cursor answers of CursorAt.
inline constexpr std::intptr_t RP_GRID_RESIZE_CURSOR = 3;

class RPSpreadSheet final : public IRPGridService {
 public:
  explicit RPSpreadSheet(RPRowpane* report) : report(report) {}
  // The instance's column list goes with the grid.
  ~RPSpreadSheet() override { FreeList(); }
  void Cleanup() override { FreeList(); }

  // IRPGridService.
  std::int32_t IsGrid() override { return IsActive(); }
  std::int32_t TrackHeaderDrag(std::int32_t x, std::int32_t finishing) override;
  std::int32_t AlignHorizontalScroll(std::int32_t request, std::int32_t pane, std::int32_t delta) override;
  std::int32_t LayoutNestedGrid(RPInstance* nested, std::int32_t x) override;
  // The grid column (from 1) under a client point of a shown row, 0 none.
  std::int32_t ColumnAt(std::int32_t x, std::int32_t y) override;
  RPGob* ColumnObjectAt(std::int32_t row, std::int32_t x, std::int32_t y) override { return ColumnAt(row, x, y); }
  // The grid drawn by the installed grid-lines painter: its answer, -1
  // while none is installed.
  std::int32_t Paint(RPPaintContext* context) override;
  std::int32_t HeaderPress(std::int32_t x, std::int32_t y) override { return MouseDown(x, y); }
  std::int32_t HeaderRelease(std::int32_t x) override {
    MouseUp(x);
    return 0;
  }
  std::int32_t CollectColumnsInRect(const kvp::gdi::Rect& rect, std::vector<RPGob*>* list, std::int32_t first,
                                    std::int32_t last) override;
  // The client x of the grid's right end in a pane: the right end of the
  // last column of positive width, at most the client width.
  std::int32_t GridRight(std::int16_t pane) override;

  std::int32_t ColumnVisibilityChanged(RPObjectDef* definition) override;
  void RebuildColumns() override { RebuildColumnList(); }
  void RefreshColumns() override { SortColumnsByX(); }

  std::int32_t IsActive() const;
  // The list put in x order again (after positions changed), its sub-lists
  // kept, and laid out.
  void SortColumnsByX();
  void BuildColumnList(RPObjectList* old);
  void RebuildColumnList();
  // The resize cursor over a column border, 0 otherwise; sets the
  // current element and the mode for a drag.
  std::intptr_t CursorAt(std::int32_t x, std::int32_t y) override;
  // The control window's mouse handling: a press (1 when a drag started)
  // and the release (the moves between are TrackHeaderDrag's).
  std::int32_t MouseDown(std::int32_t x, std::int32_t y);
  void MouseUp(std::int32_t x);
  void EndHeaderDrag();
  std::int32_t MoveTargetAt(std::int32_t x, bool keepPane);
  std::int32_t MoveMarkX(std::int32_t index);
  void ShiftColumns(std::int32_t delta, std::int32_t first, std::int32_t end);
  // After a resize by delta of the column from left to right (pixels): the
  // nested reports that meet that extent move by delta, except those of
  // the columns from first on (they move with their columns).
  void MoveNestedReports(std::int32_t delta, std::int32_t left, std::int32_t right, std::int32_t first);
  // The grid column object under a point of a row, or none.
  RPGob* ColumnAt(std::int32_t row, std::int32_t x, std::int32_t y);
  // The grid columns whose cells in rows first..last meet the rectangle.
  // The selection text a press on the header cell of an element makes:
  // the column over every row; with Ctrl added as a further range, with
  // Shift the first range widened to the columns up to this one.
  std::u16string ColumnSelectionText(std::int32_t element, bool ctrl, bool shift);
  void ColumnsInRect(const kvp::gdi::Rect& rect, std::vector<RPGob*>* list, std::int32_t first, std::int32_t last);

  RPRowpane* report;

 private:
  RPInstance* Instance() const { return report ? report->instance : nullptr; }
  void FreeList();
  std::int32_t ClientLeft(std::int32_t element, std::int16_t pane) const;
  void SelectColumn(std::int32_t element);
  void DrawMark(std::int32_t x);
};

// The painter of grid lines that RPSpreadSheet::Paint uses (the paint
// layer installs it); the previous one.
using RPSpreadSheetPainter = std::int32_t (*)(RPRowpane* report, RPPaintContext* context);
RPSpreadSheetPainter rpSetSpreadSheetPainter(RPSpreadSheetPainter painter);

// The order of grid columns: a column whose visible attribute is the
// constant 0 after every other, else by x.
KVPANE_EXTERN_C std::int32_t rpSpreadSheetInitSort(RPInstance* instance, RPGob* a, RPGob* b);
KVPANE_EXTERN_C std::int32_t rpSpreadSheetModifyXSort(RPInstance* instance, const RPObjectListElement* a,
                                                      const RPObjectListElement* b);
