#pragma once
// The service objects a report reaches through its forwarders: the paint
// service (fonts, backgrounds, borders and the check-box, drop-down and
// radio-button painters) and the in-place editor service. A report keeps
// them in its service slots; a slot that holds none (or another kind of
// service) makes every forwarder of that service do nothing and answer 0.
#include <cstdint>
#include <string>
#include <vector>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprenderservice.h"
#include "platform/gdi/types.h"

struct RPPaintContext;
struct RPBackgroundBlock;
struct RPCodeTable;
struct RPFontRecord;

class IRPPaintService : public RPRuntimeService {
 public:
  // Slots 0 to 26, in order; slot 1 is the destructor.
  virtual IRPVisitor* GetVisitor() = 0;
  virtual RPPaintContext* SetPaintContext(RPPaintContext* context) = 0;
  virtual void DrawRowFocusIndicator() = 0;
  virtual void ReleasePaintObjects(std::int32_t keepScreenFonts) = 0;
  virtual void SetBackground(RPBackgroundBlock* background, RPPaintContext* context, const kvp::gdi::Rect* rect,
                             double a, double b, double c) = 0;
  virtual void SelectFont(RPFontRecord* font, RPPaintContext* context, std::int32_t measure, std::int32_t force) = 0;
  virtual std::int32_t BuildLogFont(RPFontRecord* font, kvp::gdi::LogFont* out, kvp::HDC dc) = 0;
  virtual void SelectTextColor(std::int32_t color, RPPaintContext* context) = 0;
  virtual void FreeBandRegions() = 0;
  virtual void SetClientSize(std::int16_t width, std::int16_t height) = 0;
  // Check-box painter (11 to 13): a click at a client point (-1, -1: a
  // key) on the current item, the text rectangle of an item (row from 0,
  // column index), and the invalidation of an item's box and text.
  virtual std::int32_t CheckBoxClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetCheckBoxTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t InvalidateCheckBox(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) = 0;
  // Drop-down painter (14 to 19): a click at a client point shows or
  // hides the current item's list; the item rectangle less the button (row
  // from 0, column index); a rectangle of the control window invalidated;
  // the list of an edit style placed by its item; a list shown (64) or
  // hidden (128) for an edit window; the active list placed again.
  virtual std::int32_t DropDownButtonClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetDropDownEditRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out,
                                           std::int32_t minimumHeight) = 0;
  virtual std::int32_t InvalidateControlRect(const kvp::gdi::Rect* rect, std::int32_t erase) = 0;
  virtual std::int32_t MoveDropDownList(std::int32_t style, const kvp::gdi::Rect* item, std::int32_t listHeight,
                                        std::int32_t minimumHeight) = 0;
  virtual std::int32_t ShowDropDownList(void* list, void* edit, std::int32_t command) = 0;
  virtual std::int32_t RepositionDropDownList(std::int32_t minimumHeight) = 0;
  // Radio-button painter (20 to 22): a click (-1, -1 previous, -2, -2
  // next, -3 and an index: that button), the selected button's text
  // rectangle, and the invalidation of the buttons and their texts.
  virtual std::int32_t RadioButtonClick(std::int32_t x, std::int32_t y) = 0;
  virtual std::int32_t GetRadioButtonTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t InvalidateRadioButtons(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText) = 0;
  // Borders (23 to 26).
  virtual void DrawBorder(RPPaintContext* context, RPGob* object, const kvp::gdi::Rect* rect, std::int32_t style,
                          const kvp::gdi::Rect* excluded) = 0;
  virtual void DrawBevel(kvp::HDC dc, std::int32_t step, const kvp::gdi::Rect* outer,
                            const kvp::gdi::Rect* inner, const kvp::gdi::Rect* excluded, const std::int32_t colors[4]) = 0;
  virtual std::int32_t InflateByBorder(std::int32_t style, const kvp::gdi::Rect* in, kvp::gdi::Rect* out) = 0;
  virtual std::int32_t GetBorderThickness(std::int32_t style, kvp::gdi::Rect* out, kvp::gdi::Size* size) = 0;

  // A window of the report (the control window, an editor) repainted
  // through the instance's active renderer.
  virtual void InvalidateWindow(kvp::HWND window, const kvp::gdi::Rect* rect, bool erase) = 0;
};

// The in-place editor of a report (rows from 0, the column as its
// tab-order entry). Here and in the printer, scroller and grid services an
// operation a service does not give does nothing and answers 0 (none), as
// its forwarder does without the service.
class IRPEditorService : public RPRuntimeService {
 public:
  // Moves the current cell to a 0-based row and a tab-order entry.
  virtual void MoveToCell(std::int32_t row, std::int32_t entry, std::int32_t flag) = 0;
  // Puts the current item's text into the editor.
  virtual void SetText() = 0;
  // Puts a script's text into the editor (the engine's own text, not typing).
  virtual void PutText(const char16_t* text) = 0;
  // The window of the current cell's editor, or none.
  virtual void* EditWindow() const { return nullptr; }
  // 1 when Enter in the current cell makes a line break, else 0.
  virtual std::int32_t EnterMakesNewLine() { return 0; }
  // The current cell set and its editor prepared: notify flag, row-change
  // flag, the old row to report (-1 none) and the focus flag.
  virtual void SetCurrentCell(std::int32_t row, std::int32_t entry, std::int32_t notify, std::int32_t rowChange,
                              std::int32_t oldRow, std::int32_t focus) {
    (void)row; (void)entry; (void)notify; (void)rowChange; (void)oldRow; (void)focus;
  }
  // The editor's text as item text (a new block of the instance's pool), or
  // none; its length.
  virtual char16_t* GetEditorText() { return nullptr; }
  virtual std::int32_t GetTextLength() { return 0; }
  virtual void HideEditor() {}
  // The editor window of the current column, made by its edit style.
  virtual void CreateEditor() {}
  // The editor of a column made (again, with the re-create flag) by its
  // edit style.
  virtual void CreateColumnEditor(RPGob* column, std::int32_t recreate) { (void)column; (void)recreate; }
  // Placed over the visible part of the current cell while painting.
  virtual void PlaceEditor(RPPaintContext* context) { (void)context; }
  // A click at a client point on the calendar button of the current cell.
  virtual void ClickCalendarButton(std::int32_t x, std::int32_t y) { (void)x; (void)y; }
  virtual void DrawCurrentFocusRect(kvp::HDC dc) { (void)dc; }
  virtual void SetTextLimit(std::int32_t limit) { (void)limit; }
  // The frame around a cell invalidated so that its focus frame is redrawn.
  virtual void InvalidateCellFrame(std::int32_t row, std::int32_t entry) { (void)row; (void)entry; }
  // A list box window filled (entry 0) or updated from a code table.
  virtual void FillDropDownList(RPCodeTable* table, void* list, std::int32_t entry) {
    (void)table; (void)list; (void)entry;
  }
};

// The edit styles of a report's columns: code tables, drop-down lists and
// drop-down child reports (columns by their data column number, rows from
// 1 unless told). Texts handed in as "consumed" belong to the service.
class IRPEditStyleService : public RPRuntimeService {
 public:
  virtual RPCodeTable* BuildCodeTable(std::int32_t column) = 0;
  // Stores a display (side 0) or data text (side 1) at a pair index; the
  // table (a new one for none), grown as needed.
  virtual RPCodeTable* SetCodeTablePair(RPCodeTable* table, std::int32_t index, const char16_t* text,
                                        std::int32_t side) = 0;
  // The data text of a display text (consumed): a new text, the text
  // itself when not found, none for "null!".
  virtual char16_t* DisplayToData(char16_t* display, std::int32_t column) = 0;
  // The display text of a column value of a row from 0 into a buffer.
  virtual std::int32_t FormatColumnValue(char16_t* buffer, std::int32_t row, std::int32_t column) = 0;
  // The child row holding a value in its display (side 1) or data column.
  virtual std::int32_t FindDropDownRow(const char16_t* value, RPGob* column, std::int32_t side) = 0;
  // The data text of a child row (a pool text), none with *isNull set for
  // a null item.
  virtual char16_t* GetDropDownDataText(RPGob* column, std::int32_t row, std::int32_t* isNull) = 0;
  // The same as DisplayToData for a drop-down report column.
  virtual char16_t* DropDownDisplayToData(RPGob* column, char16_t* display) = 0;
  virtual std::int32_t GetDropDownDisplayText(char16_t* buffer, std::int32_t row, RPGob* column,
                                              std::int32_t format) = 0;
  virtual std::int32_t SearchDropDownAsTyped(void* childWindow, const char16_t* typed) = 0;
  virtual std::int32_t FindDropDownPrefix(void* childWindow, char16_t* text) = 0;
  virtual std::int32_t IsDropDownNamed(const char16_t* name) = 0;
  // Retrieves the drop-down reports of a column (none: of every column).
  virtual void RetrieveDropDownReports(RPGob* column) = 0;
  // The child instance of a drop-down report column, or none.
  virtual RPInstance* DropDownChild(RPGob* column) = 0;
};

// The ink editors of a report's columns.
class IRPInkEditService : public RPRuntimeService {
 public:
  virtual void InkEditSetup(RPGob* column) = 0;
  // The ink properties ("DEFAULT" values) given to an ink window.
  virtual void ApplyInkProperties(void* window, RPGob* column) = 0;
};

// The edit requests of an instance's rich-text editor record (the record
// in slot RichTextEditor, made on demand through the object hooks' service
// maker when the slot is empty; its painting is engine/control's).
class IRPRichTextEditing : public RPRuntimeService {
 public:
  virtual void Edit(void* first, void* second) = 0;
};

// The rich-text editor (engine/control/rpeditpaint.h) gives an item's rich
// text as an HTML fragment, for the pages that show it.
class IRPRichTextMarkup {
 public:
  virtual void GetCellHtml(std::u16string* out, std::int32_t row, RPGob* column) = 0;

 protected:
  ~IRPRichTextMarkup() = default;
};

// The printer of a report: runs a print job (with the print dialog when
// asked) and cancels a running one (-1 when none runs); the margin handle
// under a point of the preview with its cursor, the printer's metrics for
// the page layout, and the clip region of a band area on the page.
class IRPPrinterService : public RPRuntimeService {
 public:
  // The cancel-dialog flag, the caller's device context (none: the job's
  // own) and the print-dialog flag.
  virtual std::int32_t PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t dialog) = 0;
  virtual std::int32_t PrintCancel() = 0;
  virtual std::int32_t MarginHitTest(std::int32_t x, std::int32_t y, void** cursor) {
    (void)x; (void)y; (void)cursor; return 0;
  }
  virtual std::int32_t ComputeMetrics(kvp::HDC dc) { (void)dc; return 0; }
  virtual std::int32_t SetClip(kvp::HDC dc, const kvp::gdi::Rect* area) { (void)dc; (void)area; return 0; }
};

// The scroller of a report: rows from 1; each answers the first visible
// row + 1 (0 for a command it does not know).
class IRPScrollerService : public RPRuntimeService {
 public:
  virtual std::int32_t ScrollToRow(std::int32_t row) = 0;
  virtual std::int32_t ScrollByCommand(std::int32_t command) = 0;
  virtual void UpdateScrollBars() = 0;
  // The scroll position of the pane with the focus.
  virtual std::int32_t ScrollPosition() { return 0; }
  virtual std::int32_t OnHScroll(std::int32_t pane, std::int32_t code, std::int32_t position) {
    (void)pane; (void)code; (void)position; return 0;
  }
  virtual std::int32_t OnVScroll(std::int32_t code, std::int32_t position) { (void)code; (void)position; return 0; }
  // The current cell moved by a scroll code and kept in view.
  virtual std::int32_t ScrollTo(std::int32_t code) { (void)code; return 0; }
  // The horizontal split at a position (0 removes it).
  virtual std::int32_t SetSplit(std::int32_t position) { (void)position; return 0; }
  // A private scroll message of the control (1315 to 1327, 1348) with its
  // argument: the first visible row + 1, 0 none or not a scroll message.
  virtual std::int32_t HandleScrollMessage(std::uint32_t message, std::int32_t argument) {
    (void)message; (void)argument; return 0;
  }
  // A navigation key (virtual-key code) with the Shift, Ctrl and Alt state
  // packed as bits 0, 1 and 2: 1 when handled.
  virtual std::int32_t NavigationKey(std::uint32_t key, std::int32_t modifiers) {
    (void)key; (void)modifiers; return 0;
  }
};

// The grid of a grid-style report.
class IRPGridService : public RPRuntimeService {
 public:
  virtual std::int32_t IsGrid() = 0;
  // The grid column (from 1) at a client point, 0 none.
  virtual std::int32_t ColumnAt(std::int32_t x, std::int32_t y) { (void)x; (void)y; return 0; }
  // The grid column's object under a client point in a row (from 0), or
  // none.
  virtual RPGob* ColumnObjectAt(std::int32_t row, std::int32_t x, std::int32_t y) {
    (void)row; (void)x; (void)y; return nullptr;
  }
  // Header drag tracking with the mouse x and the release flag.
  virtual std::int32_t TrackHeaderDrag(std::int32_t x, std::int32_t release) { (void)x; (void)release; return 0; }
  virtual std::int32_t Paint(RPPaintContext* context) { (void)context; return 0; }
  // A horizontal scroll request's delta aligned to the column borders; the
  // ordinary delta when the grid does not align it.
  virtual std::int32_t AlignHorizontalScroll(std::int32_t request, std::int32_t pane, std::int32_t delta) {
    (void)request; (void)pane; return delta;
  }
  // The header's hover (the cursor to show, 0 the normal one), the press
  // that starts a header drag (1 started) and its release.
  virtual std::intptr_t CursorAt(std::int32_t x, std::int32_t y) { (void)x; (void)y; return 0; }
  virtual std::int32_t HeaderPress(std::int32_t x, std::int32_t y) { (void)x; (void)y; return 0; }
  virtual std::int32_t HeaderRelease(std::int32_t x) { (void)x; return 0; }
  // The grid columns whose cells in rows first..last meet a rectangle,
  // appended to the list: their count, 0 without a grid.
  virtual std::int32_t CollectColumnsInRect(const kvp::gdi::Rect& rect, std::vector<RPGob*>* list, std::int32_t first,
                                            std::int32_t last) {
    (void)rect; (void)list; (void)first; (void)last; return 0;
  }
  // The client x of the grid's right end in a pane (0 left, 1 right), 0
  // without grid behaviour.
  virtual std::int32_t GridRight(std::int16_t pane) { (void)pane; return 0; }
  // After a Modify: whether a changed object is a column whose visibility
  // changed (an object of a hidden column is hidden with it); the column
  // list built again after objects came or went; re-sorted and laid out
  // again after positions changed.
  virtual std::int32_t ColumnVisibilityChanged(RPObjectDef* definition) { (void)definition; return 0; }
  virtual void RebuildColumns() {}
  virtual void RefreshColumns() {}
  // The columns of a nested grid report placed within a width.
  virtual std::int32_t LayoutNestedGrid(RPInstance* nested, std::int32_t width) {
    (void)nested; (void)width; return 0;
  }
};

// What a graph object (kind 9) gives the report: the engine graph of its
// cache (made when asked and missing; none without one), the cached graphs
// destroyed, and the graph drawn into a rectangle.
class IRPGraphObject {
 public:
  virtual ~IRPGraphObject() = default;
  virtual void* EngineGraph(RPRowpane* report, bool create) = 0;
  virtual void DestroyGraphs(RPRowpane* report, std::int32_t flag) = 0;
  virtual std::int32_t PaintGraph(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) = 0;
};

// What an OLE object (kind 12) gives the report: drawing into a rectangle,
// its control instances destroyed, and its data saved to its file (which
// tells the owner through notification 2352).
class IRPOleObject {
 public:
  virtual ~IRPOleObject() = default;
  virtual std::int32_t PaintOle(RPRowpane* report, kvp::HDC dc, const kvp::gdi::Rect* rect) = 0;
  virtual void DestroyControls(RPRowpane* report, std::int32_t flag) = 0;
  virtual void SaveToFile(RPRowpane* report, std::int32_t flag) = 0;
};

// The tree runtime of a tree-style report as the report reaches it through
// its tree part: the visible nodes, the index of the first one shown, a
// node's row (from 0), and whether the current node is a group node that
// is expanded.
class IRPTreeNodes {
 public:
  virtual ~IRPTreeNodes() = default;
  virtual std::int32_t VisibleNodeCount() = 0;
  virtual std::int32_t FirstVisibleNode() = 0;
  virtual void SetFirstVisibleNode(std::int32_t index) = 0;
  virtual std::int32_t NodeRow(std::int32_t index) = 0;
  virtual bool CurrentNodeIsOpenGroup() = 0;

  // The node table's own operations (rows and levels from 0; -1 stands for
  // "every" in the all and level forms): 1 done, -5 refused (no such node
  // or level). The base refuses everything, so that a tree runtime without
  // a node table never reports a change it did not make.
  enum class Change : std::int32_t {
    Expand, Collapse, ExpandAll, CollapseAll, ExpandAllChildren, CollapseAllChildren, ExpandLevel, CollapseLevel
  };
  virtual std::int32_t ChangeNodes(Change change, std::int32_t row, std::int32_t level) {
    (void)change; (void)row; (void)level; return -5;
  }
  // Whether the node is expanded: false when there is no such node.
  virtual bool NodeExpanded(std::int32_t row, std::int32_t level, bool* expanded) {
    (void)row; (void)level; (void)expanded; return false;
  }
  // Selects a node (1, -5 no such node); the selected node (false: none);
  // the visible node before or after one (false: none).
  virtual std::int32_t SelectNode(std::int32_t row, std::int32_t level) { (void)row; (void)level; return -5; }
  virtual bool SelectedNode(std::int32_t* row, std::int32_t* level) { (void)row; (void)level; return false; }
  virtual bool AdjacentVisibleNode(std::int32_t row, std::int32_t level, bool next, std::int32_t* toRow,
                                   std::int32_t* toLevel) {
    (void)row; (void)level; (void)next; (void)toRow; (void)toLevel; return false;
  }
  // The client rectangle of a node's band (false: not shown).
  virtual bool NodeRect(std::int32_t row, std::int32_t level, kvp::gdi::Rect* out) {
    (void)row; (void)level; (void)out; return false;
  }
};

// The table-blob (OLE) columns of a report: activates the object of a cell
// (row from 1) with a verb.
class IRPOleColumnService : public RPRuntimeService {
 public:
  virtual std::int32_t Activate(std::int32_t row, std::int32_t column, std::int32_t verb) = 0;
};

// The ink pictures of a report (rows from 1; 0 every row for Reset): 1 or -1.
class IRPInkService : public RPRuntimeService {
 public:
  virtual std::int32_t Reset(RPGob* column, std::int32_t row) = 0;
  virtual std::int32_t Save(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) = 0;
  virtual std::int32_t SaveBlob(RPGob* column, std::int32_t row, void** block) = 0;
  virtual std::int32_t SavePicture(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format) = 0;
};

// The services of a report, or none.
IRPPaintService* rpPaintService(const RPRowpane* report);
IRPEditorService* rpEditorService(const RPRowpane* report);
IRPPrinterService* rpPrinterService(const RPRowpane* report);
IRPScrollerService* rpScrollerService(const RPRowpane* report);
IRPGridService* rpGridService(const RPRowpane* report);

// How a window-less data store prints after the print dialog asked for
// it: the proxy print (installed with the full-state code); the previous
// one. Without one such a print answers -1.
using RPProxyPrinter = std::int32_t (*)(RPRowpane* report, std::int32_t showCancel, kvp::HDC outside);
RPProxyPrinter rpSetProxyPrinter(RPProxyPrinter printer);
// Installs RPRowpane::PrintThroughProxy as that print.
void rpInstallPrintProxy();

// The page layout a report runs after its rows, sizes or attributes
// changed (the control window's layout visitor installs itself); the
// previous one. Without one RunLayout answers -1.
using RPLayoutRunner = std::int32_t (*)(RPRowpane* report, std::int32_t first, std::int32_t second);
RPLayoutRunner rpSetLayoutRunner(RPLayoutRunner runner);
