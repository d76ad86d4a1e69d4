#pragma once
// The page layout of a report: a visitor that measures bands and objects
// without drawing (how tall a band is for one row, objects that grow with
// their contents or slide up included), and the pagination it starts when
// it visits the detail band: every row gets its position, height and page
// numbers, repeated group headers, trailers and breaks are placed, and the
// page table and the report's height are left in the instance.
//
// Rows keep what the layout gives them in their own row slot (RPRowSlot):
// top and height (layout pixels; preview-screen pixels when
// rpRowSlotPreviewPixels), page (rpRowSlotPage), the page number within its
// page-count group (rpRowSlotPageInGroup). The page table is read through
// RPInstanceServices::PageLayout.
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/definition/rpobject.h"
#include "engine/definition/rpvisitor.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/types.h"

// RPInstance::layoutFlags.
inline constexpr std::uint32_t RP_LAYOUT_PENDING = 0x1;    // asked while redraw was off: runs when it is on again
inline constexpr std::uint32_t RP_LAYOUT_MEASURING = 0x2;  // objects are being measured, not painted
inline constexpr std::uint32_t RP_LAYOUT_LAST_ROWS = 0x4;  // the rows of the last detail line are laid out
// Of a composite root: one of its nested reports filled the rest of a page
// (cleared at the end of every pass in the chain).
inline constexpr std::uint32_t RP_LAYOUT_COLUMN_FILLED = 0x8;

// Presentation style of a composite report (reports placed one after
// another), RPInstance::processing.
inline constexpr std::int16_t RP_STYLE_COMPOSITE = 5;
// A report presented as one graph: nested, it is laid out as one row of
// its holder's height.
inline constexpr std::int16_t RP_STYLE_GRAPH = 3;

// Row slot state bits the layout writes.
inline constexpr std::uint16_t RP_ROW_PREVIEW_PIXELS = 0x2000;  // top and height are preview-screen pixels
inline constexpr std::uint16_t RP_ROW_OWN_HEIGHT = 0x4000;      // the row was given its own height (units in spare)

// The heights of the group headers a row that opens a page by a break
// repeats above it, measured for that row (layout pixels; every group in
// level order), kept in the row slot until the next pass.
struct RPGroupHeaderHeights {
  std::int32_t total;
  std::int32_t count;
  std::int32_t heights[1];  // count entries
};
inline const RPGroupHeaderHeights* rpRowSlotHeaderHeights(const RPRowSlot* slot) {
  return slot ? slot->headerHeights : nullptr;
}

// RPInstance::optionFlags: set by a pass of a report whose rows carry
// child objects (nested reports, child windows), once they were placed.
inline constexpr std::uint32_t RP_OPTION_ROW_OBJECTS_PLACED = 0x2000;

inline bool rpRowSlotPreviewPixels(const RPRowSlot* slot) {
  return slot && (slot->state & RP_ROW_PREVIEW_PIXELS) != 0;
}
inline std::int32_t rpRowSlotPageInGroup(const RPRowSlot* slot) { return slot ? slot->layout0 : 0; }

// The link record of a report laid out inside a band of a parent report:
// what the parent hands over (its page y and virtual y, where the holder
// object lies) and what the child gives back (its height, whether it broke
// the parent's page).
inline constexpr std::uint8_t RP_LINK_BROKE = 0x01;           // the nested report broke the page
inline constexpr std::uint8_t RP_LINK_IN_LAYOUT = 0x08;       // its layout pass runs
inline constexpr std::uint8_t RP_LINK_MEASURE_NESTED = 0x40;  // measure as a nested report
inline constexpr std::uint8_t RP_LINK_PREVIEW = 0x80;         // the parent is in print preview
struct RPNestedLink {
  RPInstance* parent = nullptr;
  RPGob* holder = nullptr;
  std::int32_t holderY = 0;  // the holder's y in the parent's row
  std::int32_t pageY = 0;
  std::int32_t virtualY = 0;
  std::int32_t headerHeight = 0;
  std::int32_t height = 0;   // the nested report's height, its answer
  kvp::HDC dc = nullptr;     // the measuring context of the pass
  std::uint8_t flags = 0;
};

// What the nested-report layer gives pagination: an instance's link
// record, and the child report of a report object for a master row
// (resolved, retrieved when missing) with its layout. The base knows no
// nested reports: no link records, no child resolves or retrieves, and
// ComputeHeight answers -1.
class RPNestedServices {
 public:
  virtual ~RPNestedServices() = default;
  virtual RPNestedLink* LinkOf(RPInstance* instance) { (void)instance; return nullptr; }
  virtual RPInstance* Resolve(RPInstance* parent, RPGob* object, std::int32_t row, RPBand* band) {
    (void)parent; (void)object; (void)row; (void)band; return nullptr;
  }
  // The child Resolve gives, found without holding it for the row: the
  // layout's height pass holds it itself. The base asks Resolve.
  virtual RPInstance* Find(RPInstance* parent, RPGob* object, std::int32_t row, RPBand* band) {
    return Resolve(parent, object, row, band);
  }
  virtual bool Retrieve(RPInstance* parent, RPGob* object, std::int32_t row, kvp::HDC dc) {
    (void)parent; (void)object; (void)row; (void)dc; return false;
  }
  virtual std::int32_t ComputeHeight(RPInstance* child, RPGob* object, std::int32_t row) {
    (void)child; (void)object; (void)row; return -1;
  }
  // Whether the root's placement list already holds an entry above the
  // child's holder in the holder's band (the child is placed after it).
  virtual bool PlacedAfterAnother(RPInstance* root, RPInstance* child, RPGob* holder) {
    (void)root; (void)child; (void)holder; return false;
  }
  // Painting: the x of the child's frame in the master (master pixels, not
  // scrolled), and the nested-report painter, which draws the child into a
  // rectangle of the master's paint and gives back the frame the child
  // really took. The base draws nothing and answers false.
  virtual std::int32_t FrameX(RPInstance* child) { (void)child; return 0; }
  virtual bool Paint(RPInstance* master, RPGob* object, std::int32_t row, RPPaintContext* context,
                     const kvp::gdi::Rect& rect, kvp::gdi::Rect* frame) {
    (void)master; (void)object; (void)row; (void)context; (void)rect; (void)frame; return false;
  }
  // The child of a master row held and placed as the painter places it in
  // a rectangle of the master (its view, rows and client as painted) while
  // `use` runs, given the area the child takes in master client pixels;
  // false, with `use` not called, when the painter would paint nothing
  // there. The base places nothing.
  using PlacedUse = std::function<void(RPInstance* child, const kvp::gdi::Rect& area)>;
  virtual bool Placed(RPInstance* master, RPGob* object, std::int32_t row, const kvp::gdi::Rect& rect,
                      const PlacedUse& use) {
    (void)master; (void)object; (void)row; (void)rect; (void)use; return false;
  }
};
// The rectangle in master client pixels in which a report object of the
// master's row shows its child: from the child's frame x, the object's y
// (slid for the row) below the top of the object's band for the row, the
// object's width and height. The painter of report objects and the hit
// tests inside nested reports share it.
kvp::gdi::Rect rpNestedObjectRect(RPInstance* master, RPGob* object, RPInstance* child, std::int32_t row,
                                  std::int32_t bandTop, bool rightPane);
RPNestedServices& rpNestedServices();
// Installs the services (none restores the base); the previous ones.
RPNestedServices* rpSetNestedServices(RPNestedServices* services);

// What a tree presentation gives pagination: whether the report is a tree
// (type 1 places group nodes instead of repeated group headers), the row
// count of its node table (reset when it differs from the rows), whether a
// row's node is shown (a leaf or collapsed; other rows take no height) and
// where each row's node lies. The base asks the instance services whether
// there is a tree and shows every node.
class RPTreeNodes {
 public:
  virtual ~RPTreeNodes() = default;
  virtual bool IsTree(RPInstance* instance) { return rpInstanceServices().HasTreeNodeTable(instance); }
  virtual std::int32_t TreeType(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t RowCount(RPInstance* instance) { return rpPrimaryRowCount(instance); }
  virtual void Reset(RPInstance* instance) { rpInstanceServices().ResetTreeNodes(instance); }
  virtual bool IsNodeLeafOrCollapsed(RPInstance* instance, std::int32_t row) {
    (void)instance; (void)row; return true;
  }
  virtual void SetRowNode(RPInstance* instance, std::int32_t row, std::int32_t y, std::int32_t height) {
    (void)instance; (void)row; (void)y; (void)height;
  }
  // Type 1: the group nodes of a row (level 0 the outermost). A hidden
  // node's header takes no room; a node that is neither a leaf nor
  // collapsed is placed with no height; trailers of a row that is not
  // visible at a level take no room.
  virtual bool IsGroupNodeHidden(RPInstance* instance, std::int32_t row, std::int32_t level) {
    (void)instance; (void)row; (void)level; return false;
  }
  virtual bool IsGroupNodeLeafOrCollapsed(RPInstance* instance, std::int32_t row, std::int32_t level) {
    (void)instance; (void)row; (void)level; return true;
  }
  virtual bool IsRowVisible(RPInstance* instance, std::int32_t row, std::int32_t level) {
    (void)instance; (void)row; (void)level; return true;
  }
  virtual void SetGroupNode(RPInstance* instance, std::int32_t row, std::int32_t level, std::int32_t y,
                            std::int32_t height) {
    (void)instance; (void)row; (void)level; (void)y; (void)height;
  }
};
RPTreeNodes& rpTreeNodes();
RPTreeNodes* rpSetTreeNodes(RPTreeNodes* nodes);

// What the printer gives pagination while previewing: its measuring
// context (the pass deletes it), its page metrics measured again, the
// bands' clip areas set up for it (kind 1 header, 2 footer, 3 detail, 4
// foreground, 5 background), and, for a report without a control window,
// every band readied for painting on the preview page. The base knows no
// printer: no context, and metrics, clips and bands answer -1.
class RPPrinterLayout {
 public:
  virtual ~RPPrinterLayout() = default;
  virtual kvp::HDC MeasureDC(RPInstance* instance) { (void)instance; return nullptr; }
  virtual std::int32_t ComputeMetrics(RPRowpane* report) { (void)report; return -1; }
  virtual std::int32_t SetClip(RPRowpane* report, RPBand* band, std::int32_t kind) {
    (void)report; (void)band; (void)kind; return -1;
  }
  virtual std::int32_t PrepareBandsForPaint(RPRowpane* report) { (void)report; return -1; }
  // The height a printed page leaves inside its margins (printer pixels),
  // as the metrics last measured it.
  virtual std::int32_t PageClientHeight(RPRowpane* report) { (void)report; return -1; }
};
// Newspaper columns (print preview, nested reports): pages of the page table
// painted side by side. The scale from layout pixels to the rows of a
// preview (screen over printer, zoomed).
double rpPreviewRowScale(const RPInstance* instance);
struct RPColumnPage {
  const RPPageRecord* record;
  std::int32_t top;  // where the page starts, in the pixels the rows keep
};
// Page `index` (from 0, each page a record spans counted) of the page
// table: its record and top, its rows made the data table's page rows;
// false past the table.
bool rpShowColumnPage(RPInstance* instance, std::int32_t index, RPColumnPage* out);

// Every band of the report clipped for the printer through the printer
// layout (the header bands, footer, detail, background and foreground).
void rpClipBandsForPrinter(RPPrinterLayout& printer, RPRowpane* report);
RPPrinterLayout& rpPrinterLayout();
RPPrinterLayout* rpSetPrinterLayout(RPPrinterLayout* printer);

// Where a nested report starts on its parent's page.
struct RPNestedPlace {
  std::int32_t headerHeight = 0;  // h, this report's header bands
  std::int32_t pageHeight = 0;    // P
  std::int32_t breakSwitch = 1;
  std::int32_t inheritedHeaders = 0;
  bool parentCompositeNested = false;  // the parent is composite and nested itself
  bool placedAfter = false;            // placed after another entry of the root's placement list
  std::int32_t slidY = -1;             // not -1: starts at the next page boundary at or after it
};
struct RPNestedStart {
  std::int32_t pageY, pageTop, virtualY, pageOffset;
  std::int32_t startY;  // the page boundary of a slid placement, else -1
  bool parentBreaks;    // the parent's page is broken before the first row
};
RPNestedStart rpNestedStartPosition(const RPNestedLink& link, const RPNestedPlace& place);

class RPLayout : public IRPVisitor {
 public:
  RPLayout(RPRowpane* report, kvp::HDC dc, std::int32_t fullLayout);
  virtual ~RPLayout() = default;

  std::int32_t VisitRowpane(RPRowpane*) override { return 1; }
  std::int32_t VisitGroup(RPGroup*) override { return 1; }
  std::int32_t VisitBackgroundBand(RPBand*) override { return 1; }
  std::int32_t VisitDetailBand(RPBand* band) override;
  std::int32_t VisitFooterBand(RPBand* band) override { return BandHeightUnits(band); }
  std::int32_t VisitForegroundBand(RPBand*) override { return 1; }
  std::int32_t VisitHeaderBand(RPBand* band) override { return BandHeightUnits(band); }
  std::int32_t VisitSummaryBand(RPBand* band) override { return BandHeightUnits(band); }
  std::int32_t VisitBitmap(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitButton(RPGob* o) override { return ObjectBottom(o, false); }
  std::int32_t VisitColumn(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitCompute(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitCrosstab(RPGob*) override { return 0; }
  std::int32_t VisitEllipse(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitGraph(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitGroupBox(RPGob* o) override { return ObjectBottom(o, false); }
  std::int32_t VisitInkPic(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitLine(RPGob* o) override;
  std::int32_t VisitOle(RPGob* o) override { return ObjectBottom(o, false); }
  std::int32_t VisitRectangle(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitReport(RPGob* o) override;
  std::int32_t VisitRoundRectangle(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitTableBlob(RPGob* o) override { return ObjectBottom(o, true); }
  std::int32_t VisitText(RPGob* o) override { return ObjectBottom(o, true); }

  // The band's height in pixels for a row; with a limit and a crossing
  // flag, the flag tells whether some object reaches past the limit.
  std::int32_t MeasureBandRow(RPBand* band, std::int32_t row, kvp::HDC dc, std::int32_t limit,
                              std::int32_t* crossing);
  std::int32_t MeasureBandObjects(RPBand* band, bool nested, std::int32_t limit, std::int32_t* crossing);
  // Report units (the gap is measured again first).
  std::int32_t BandHeightUnits(RPBand* band);
  std::int32_t BandRowHeightUnits(RPBand* band, std::int32_t row, kvp::HDC dc);
  // Pixels below a column for its border style.
  static std::int32_t BorderAllowance(RPInstance* instance, RPObjectDef* object);
  // The band's objects by their y (equal ones keep their order).
  std::vector<RPGob*> SortObjectsByY(RPBand* band);

  // Pagination of the whole report: the final virtual y.
  std::int32_t LayoutBand(std::int32_t fullLayout);

  RPRowpane* report;
  kvp::HDC dc;
  std::int32_t fullLayout;
  std::int32_t row = 0;
  std::int16_t measureOnly = 0;

 private:
  std::int32_t ObjectBottom(RPGob* object, bool autosize);
  RPInstance* instance() const { return report ? report->instance : nullptr; }
  // The report objects of the bands other than an autosizing detail band,
  // laid out for a row.
  void LayoutNestedInBands(std::int32_t row, std::int32_t rows, bool brokeHere, bool rowStartsGroup,
                           bool rowEndsGroups);
  void LayoutNestedObject(RPBand* band, RPGob* object, std::int32_t row);
};

// While a printing or preview pass of the report runs with
// KV_ForcePrintLineBreakSame: a context of its control window, so that
// texts break their lines as on the screen; else none.
kvp::HDC rpLineBreakDC(const RPInstance* instance);
// Replaces the report's line-break context with one of its control window
// (none: the one held is given back to the window).
void rpSetLineBreakDC(RPInstance* instance, kvp::HDC dc);
// Gives the report's line-break context back to the window it came from
// without reading the instance (which may be gone).
void rpDropLineBreakDC(const RPInstance* instance, kvp::HWND window);

// RPRowpane::RunLayout: first is a device context (0 for none), second the
// full-layout flag; the report's height in layout pixels, or 0 when no
// layout ran.
std::int32_t rpRunLayout(RPRowpane* report, std::int32_t first, std::int32_t second);
// Makes rpRunLayout the reports' layout (the library's entry installs it).
void rpInstallLayout();
