#pragma once
// Object geometry: the object of a band's list under a point, bands and
// their group levels, rectangle overlap and repainting part of the report's
// window. Client pixels of the control window.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"

// The first object of the list (from `first` on) under the point, or none;
// its client rectangle into *rect when given. Invisible objects and
// crosstab definitions are never found; group boxes are tested after every
// other object, so that what lies inside a box wins over the box. The
// instance's evaluation row is the row the objects are evaluated for.
RPObjectDef* rpFindObjectInBand(RPInstance* instance, RPObjectDef* first, kvp::gdi::Point point, kvp::gdi::Rect* rect);

// The client rectangle of an object in the evaluation row (a line's
// bounding box); false for an object without geometry.
bool rpObjectClientRect(RPInstance* instance, RPObjectDef* object, std::int16_t pane, kvp::gdi::Rect* rect);

// The group level of the object's band: the detail band 0 (the detail
// level), a group band its group's number, any other -1.
std::int32_t rpBandGroupLevel(RPInstance* instance, const RPObjectDef* object);
bool rpIsHeaderBand(const RPInstance* instance, const RPBandDef* band);

// Overlap; touching edges count.
bool rpRectsIntersect(const kvp::gdi::Rect& a, const kvp::gdi::Rect& b);
// Whether a rectangle is painted by the pass whose update region is given:
// always while the instance paints without clipping, and without a region.
bool rpRectInPaintRegion(const RPInstance* instance, kvp::HRGN updateRegion, const kvp::gdi::Rect& rect);

// ---- nested reports of the detail band
// One nested report of an instance: the run time's entry (the parent's
// current nested report while it is measured), its nested instance, the
// nested report object and its horizontal offset.
struct RPNestedReportEntry {
  void* entry;
  RPInstance* child;
  RPObjectDef* object;
  std::int32_t offset;
};
class RPNestedReports {
 public:
  virtual ~RPNestedReports() = default;
  // The instance's list of nested reports (the base: none has been made).
  virtual std::int32_t Count(RPInstance* instance) { (void)instance; return 0; }
  virtual bool Entry(RPInstance* instance, std::int32_t index, RPNestedReportEntry* out) {
    (void)instance; (void)index; (void)out; return false;
  }
  // The instance's current nested report and nesting offset.
  virtual void* Current(RPInstance* instance, std::int32_t* offset) { (void)instance; *offset = 0; return nullptr; }
  virtual void SetCurrent(RPInstance* instance, void* entry, std::int32_t offset) {
    (void)instance; (void)entry; (void)offset;
  }
  // The x in pixels that the spreadsheet layout gives a nested report
  // object; 0 for none.
  virtual std::int32_t SpreadsheetX(RPInstance* instance, RPObjectDef* object) {
    (void)instance; (void)object; return 0;
  }
  // What sliding asks of a nested report object in a row: whether its
  // report has rows there (resolved, and retrieved when needed), the right
  // edge its layout record gives without rows, and its own horizontal
  // placement of a slid x (0: none). The base: the nested report counts as
  // an ordinary object.
  virtual bool ChildHasRows(RPInstance* instance, RPObjectDef* object, std::int32_t row) {
    (void)instance; (void)object; (void)row; return true;
  }
  virtual std::int32_t ChildRightEdge(RPInstance* instance, RPObjectDef* object, std::int32_t row) {
    (void)instance; (void)object; (void)row; return 0;
  }
  virtual std::int32_t PlaceX(RPInstance* instance, RPObjectDef* object, std::int32_t x, std::int32_t row) {
    (void)instance; (void)object; (void)row; return x;
  }
  // The nested report of the object in a master row is marked to be laid
  // out again: false when the row holds none.
  virtual bool MarkRow(RPInstance* instance, RPObjectDef* object, std::int32_t row) {
    (void)instance; (void)object; (void)row; return false;
  }
  // The height in pixels of a nested report object that follows its
  // contents, in a row where it has rows (the base: its designed height).
  virtual std::int32_t ChildHeight(RPInstance* instance, RPObjectDef* object, std::int32_t row, std::int32_t designed) {
    (void)instance; (void)object; (void)row; return designed;
  }
};
RPNestedReports* rpSetNestedReports(RPNestedReports* reports);
RPNestedReports& rpNestedReports();

// Marks the nested reports of the detail band to be laid out again in
// every row that holds one (its row entry has a child instance); the
// number of entries marked.
std::int32_t rpRefreshNestedReports(RPInstance* instance);

// Widens the instance's report width (report units) by the nested reports
// of its detail band: each reaches as far as its x plus its own width.
// Only when the detail band holds a nested report and an object placed
// right of 0; the width is kept when the nested reports give none.
void rpNestedReportsWidth(RPInstance* instance);

// ---- the tree presentation
// One band row of the tree: its level and its place in pixels of the
// report (detail coordinates).
struct RPTreeLevelRecord {
  std::int16_t level;
  std::int32_t y;
  std::int32_t height;
};
// What the tree style gives the geometry: the indent between levels in
// report units, where the expander icon sits (1 top, 2 bottom, else the
// middle), and its metrics of 4, 9 and 16 pixels taken through the report's
// units at 100 percent.
struct RPTreeMetrics {
  std::int32_t indent;
  std::int16_t iconPlacement;
  std::int32_t t4, t9, t16;
};
class RPTreeStyle {
 public:
  virtual ~RPTreeStyle() = default;
  // False when the report is not shown as a tree (the base: the tree style
  // is not there to tell).
  virtual bool Metrics(RPInstance* instance, RPTreeMetrics* out) { (void)instance; (void)out; return false; }
  // The row's node is the focus node of the detail level.
  virtual bool IsFocusRow(RPInstance* instance, std::int32_t row) { (void)instance; (void)row; return false; }
  // The tree's current node: its level and row; false without one.
  virtual bool CurrentNode(RPInstance* instance, std::int16_t* level, std::int32_t* row) {
    (void)instance; (void)level; (void)row; return false;
  }
  // The horizontal offset of a nested report inside its enclosing one.
  virtual std::int32_t NestingOffset(RPInstance* instance) { (void)instance; return 0; }
  // Whether a row is shown as a line of its own (its node is a leaf or
  // collapsed, under expanded ancestors), and a group band of a level at a
  // row; everything is shown outside the tree presentation.
  virtual bool IsRowShown(RPInstance* instance, std::int32_t row) { (void)instance; (void)row; return true; }
  virtual bool IsGroupShown(RPInstance* instance, std::int32_t row, std::int16_t level) {
    (void)instance; (void)row; (void)level; return true;
  }
};
RPTreeStyle* rpSetTreeStyle(RPTreeStyle* style);
RPTreeStyle& rpTreeStyle();

// The client position of the expander icon of a tree level, and of the
// start of the next level; false when the report is not a tree.
bool rpGetTreeIconPos(RPInstance* instance, const RPTreeLevelRecord* record, std::int32_t* x, std::int32_t* y);
bool rpGetTreeNextLevelPos(RPInstance* instance, const RPTreeLevelRecord* record, std::int32_t* x, std::int32_t* y);
// The client rectangle of a tree level's band row; false when not a tree.
bool rpGetTreeLevelRect(RPInstance* instance, const RPTreeLevelRecord* record, kvp::gdi::Rect* rect);
// Whether the object's row is the tree's focus node (never while printing).
bool rpIsTreeFocusNode(RPInstance* instance, const RPObjectDef* object, std::int32_t row);

// Repaints a rectangle of the report's window (none: all of it); a nested
// report repaints the enclosing report's window, a data store without a
// window nothing.
void rpInvalidate(RPInstance* instance, const kvp::gdi::Rect* rect, bool erase);
