#pragma once
// What the data store and the engine utilities ask of the layers around
// them: the control instance (query mode, default formats, nesting, edit
// styles, page layout), the column objects of the object model and the
// owners of blob items. One object installed at run time: the live
// report's (engine/api/rpliveservices.h), which the library's entry
// installs and which answers from the live report. The base class answers
// from the instance record where it holds the answer, and as a report
// without those layers everywhere else; RPEngineInstanceServices adds what
// the engine's own records answer (graph, crosstab and OLE aggregate runs,
// crosstab column matching, tree node tables). Tests install
// FakeInstanceServices to inject faults.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"

class RPGob;
struct RPRowSlot;

// The report's default display formats, by the kind of value.
enum class RPFormatKind : std::uint8_t { Number, DateTime, Date, Time };

// One record of the page table of print and preview (32 bytes in the
// layout's table): a page or a run of pages from a first row.
struct RPPageRecord {
  std::int32_t firstRow;
  std::int32_t lastRow;         // the last row that starts on it
  std::int32_t pageCount;       // pages it spans (its first page index while the layout has it open)
  std::int32_t startY;          // virtual y of its start
  std::int32_t layoutValue;     // its index in the table
  std::int32_t pagesSinceReset; // pages before it since the last page-count reset
  std::int32_t pagesBefore;
  std::int16_t resetFlag;       // a group with page-count reset starts here (the first record has it)
  std::int16_t breakFlag;       // opened by a page break
};

// The page-layout state that the current page is computed from.
struct RPPageLayout {
  RPPageRecord* pages;        // none: no page table
  std::int32_t lastIndex;     // index of the last record
  std::int32_t columns;       // pages laid out in columns; 1 when not
  bool outOfDate;             // an item changed since the last layout
  // Outside printing: the page index and the page offset.
  std::int32_t pageIndex;
  std::int32_t pageOffset;
  // While printing: the page height, the print position and offset.
  std::int32_t pageHeight;
  std::int32_t printPosition;
  std::int32_t printOffset;
};

// The widths that the report's page count across is computed from, in
// pixels.
struct RPPageWidths {
  std::int32_t previewPageWidth;
  std::int32_t marginLeft;
  std::int32_t marginRight;
  std::int32_t clientWidth;
  bool oneColumnPerPage;
};

// The horizontal extent of an object definition in report units; for a
// line its two x coordinates.
struct RPObjectExtent {
  std::int32_t x;
  std::int32_t width;
  std::int32_t x2;
};

class RPInstanceServices {
 public:
  virtual ~RPInstanceServices() = default;

  // ---- the control instance
  virtual bool IsQueryMode(const RPInstance* r) { return (r->stateFlags & RP_STATE_QUERYMODE) != 0; }
  virtual bool IsQueryEdit(const RPInstance* r) { (void)r; return false; }
  // The data table's query state.
  virtual std::int32_t QueryState(const RPInstance* r) { (void)r; return 0; }
  virtual bool IsNestedReport(const RPInstance* r) { return (r->optionFlags & 0x1000000u) != 0; }
  virtual bool HasRowChildObjects(const RPInstance* r) { return (r->optionFlags & 0x2000000u) != 0; }
  // The report's column objects leave the tab order (an option of the
  // instance).
  virtual bool ColumnsLeaveTabOrder(const RPInstance* r) { (void)r; return false; }
  // The instance is retrieving as a nested report.
  virtual bool IsRetrievingNested(const RPInstance* r) { (void)r; return false; }
  // A row was added to a nested report's rows.
  virtual void CountNestedRow(RPInstance* r) { (void)r; }
  // Data rows per detail band.
  virtual std::int32_t RowsAcross(const RPInstance* r) { return r->rowsPerDetail > 1 ? r->rowsPerDetail : 1; }
  // Compiled default display formats; the base gives "[GENERAL]" for
  // numbers, "[SHORTDATE] [TIME]" for datetimes, "[SHORTDATE]" and "[TIME]".
  virtual const char16_t* DefaultFormat(const RPInstance* r, RPFormatKind kind);
  // The flags word of the current edit style, 0 when there is none.
  virtual std::uint32_t CurrentEditFlags(const RPInstance* r) { (void)r; return 0; }
  // The locale setting handed to the web format compilers (which: 0 or 1).
  virtual const char16_t* WebLocale(const RPInstance* r, int which) { (void)r; (void)which; return nullptr; }
  // A new row of the primary buffer, for the sharing reports.
  virtual void SharersRowAdded(RPInstance* r, std::int32_t row) { (void)r; (void)row; }
  // Releases what a per-report row record holds (group break, aggregate
  // result lists) before the record is freed.
  virtual void ReleaseRowSlot(RPInstance* r, RPRowSlot* slot) { (void)r; (void)slot; }
  // The query-mode object's check of a criterion text for a column and a
  // row: 0 when it is valid. The base asks the query-mode object that the
  // instance layer installs (rpSetQueryModeHooks) and takes no criterion
  // without one.
  virtual std::int32_t SetQueryCriteria(RPInstance* r, std::int32_t column, std::int32_t row, const char16_t* text);
  virtual void SetGroupSortHold(RPInstance* r, std::int32_t hold) { (void)r; (void)hold; }
  // The report object holds the group sort back.
  virtual bool GroupSortHold(const RPInstance* r) { (void)r; return false; }
  // The rows are shown as a tree with an active node table, which a change
  // of the group structure must reset; the base has no tree presentation.
  virtual bool HasTreeNodeTable(const RPInstance* r) { (void)r; return false; }
  virtual void ResetTreeNodes(RPInstance* r) { (void)r; }
  // A live report's data table is replaced. Before the old one goes, the
  // views over its columns are let go: query mode is left (the answer says
  // whether it was on), the in-place editors are destroyed and the grid's
  // column list dropped. Once the new one is in place they are made again
  // for its columns, query mode entered again when it was on, and the rows
  // shown from the top. The base has no views.
  virtual bool LeaveTable(RPInstance* r) { (void)r; return false; }
  virtual void EnterTable(RPInstance* r, bool queryMode) { (void)r; (void)queryMode; }
  // The control window is shown; the base asks the window manager.
  virtual bool IsWindowVisible(const RPInstance* r);
  // Painting flags of the instance: the focus rectangle is hidden; the
  // report paints everything, without the update region.
  virtual bool FocusRectHidden(const RPInstance* r) { (void)r; return false; }
  virtual bool PaintsUnclipped(const RPInstance* r) { (void)r; return false; }

  // ---- page layout
  // The page table of the report's last layout (none before one ran).
  virtual RPPageLayout* PageLayout(RPInstance* r) { return r ? r->pageLayout : nullptr; }
  // The composite report that a report sits in, the instance that encloses
  // a nested report; none for others.
  virtual RPInstance* CompositeOf(RPInstance* r) { (void)r; return nullptr; }
  virtual RPInstance* EnclosingOf(RPInstance* r) { (void)r; return nullptr; }
  // Whether a nested report paints its bands' colours inside the report
  // that encloses it: only when its object shows its background. Reports
  // that are not nested always do.
  virtual bool ShowsNestedBackground(RPInstance* r) { return !IsNestedReport(r); }
  // The found page record becomes current: its layout value is kept and,
  // for a report with rows outside a composite, the view moves to the top
  // of the record's first row.
  virtual void ShowPage(RPInstance* r, const RPPageRecord* page) { (void)r; (void)page; }
  // The printer's clip regions of the report's areas are set up for the
  // previewed or printed page; false when none were (the base has no
  // printer).
  virtual bool SetPrinterClips(RPInstance* r) { (void)r; return false; }
  // Where the previewed sheet that the page index shows starts, in the
  // pixels the rows keep; false when there is no such sheet (the base has
  // no page table to read it from).
  virtual bool PreviewSheetTop(RPInstance* r, std::int32_t* top) { (void)r; (void)top; return false; }
  virtual RPPageWidths PageWidths(RPInstance* r) { (void)r; return RPPageWidths{0, 0, 0, 0, true}; }

  // ---- column objects
  // The base reads them from the column object's definition (0 for other
  // objects).
  virtual std::int16_t TabSequence(const RPGob* object);
  virtual void SetTabSequence(RPGob* object, std::int16_t sequence);
  virtual std::int16_t ColumnNumber(const RPGob* object);
  // The data row shown relative to the detail band's row (n-up layouts).
  virtual std::int32_t RowOffset(const RPGob* object);
  // 0x01 display format set, 0x10 raw value shown, 0x40 ink, 0x80 rich
  // text; the base gives the last two from the column's edit style.
  virtual std::uint8_t ColumnFlags(const RPGob* object);
  virtual void* EditStyle(const RPGob* object) { (void)object; return nullptr; }
  virtual std::uint32_t EditStyleFlags(const RPGob* object);  // the base: the column's edit-style word
  virtual bool QueryProtected(const RPGob* object) { (void)object; return false; }
  // The two 16-bit fields that the in-place editor reads (0 and 1).
  virtual std::int16_t EditorField(const RPGob* object, int which) { (void)object; (void)which; return 0; }
  // The column object's display format evaluated for the instance's
  // evaluation row; none when it has none.
  virtual const char16_t* DisplayFormat(RPInstance* r, RPGob* object) { (void)r; (void)object; return nullptr; }
  // Every column object of the report; the base walks the bands of the
  // report object.
  virtual void ForEachColumnObject(RPInstance* r, void (*visit)(RPInstance*, RPGob*, void*), void* data);
  // The column's editor and code table through the report's editor and
  // edit-style services (nothing is made without them).
  virtual void CreateEditor(RPInstance* r, RPGob* object);
  virtual void InkEditSetup(RPInstance* r, RPGob* object);
  virtual void RichTextEdit(RPInstance* r, RPGob* object);
  virtual RPCodeTable* BuildCodeTable(RPInstance* r, std::int32_t column);
  // The column object of the grid column under a client point in a row of
  // a grid-style report (none; the base has no grid columns).
  virtual RPGob* GridColumnAt(RPInstance* r, std::int32_t row, std::int32_t x, std::int32_t y) {
    (void)r; (void)row; (void)x; (void)y; return nullptr;
  }
  // The object definition of a lower-case name; the base looks in the
  // instance's name table, then in the report object's.
  virtual RPObjectDef* FindObject(RPInstance* r, const char16_t* name);

  // ---- objects of any kind
  // The visible attribute (evaluated when it is an expression); the base
  // reads a constant and takes an expression as visible.
  virtual bool IsVisible(RPInstance* r, RPObjectDef* object);
  // Marked hidden, or a crosstab definition that is not shown.
  virtual bool IsHidden(RPInstance* r, RPObjectDef* object) { (void)r; (void)object; return false; }
  virtual bool Extent(RPInstance* r, RPObjectDef* object, RPObjectExtent* out) {
    (void)r; (void)object; (void)out; return false;
  }
  // The crosstab's source names in order; false when it has none.
  virtual bool CrosstabSourceNames(RPInstance* r, char16_t*** names, std::int32_t* count) {
    (void)r; *names = nullptr; *count = 0; return false;
  }
  virtual void FreeCrosstabSourceNames(RPInstance* r, char16_t** names, std::int32_t count) {
    (void)r; (void)names; (void)count;
  }

  // ---- refreshed objects
  // The instance's notification interface is told about an object whose
  // attributes are refreshed (the base instance has none to tell).
  virtual void ObjectRefreshed(RPInstance* r, RPObjectDef* object) { (void)r; (void)object; }
  // The engine graphs of a graph object, the controls of an OLE object are
  // freed, to be made again at the next paint (the base holds none).
  virtual void DiscardEmbedded(RPInstance* r, RPObjectDef* object) { (void)r; (void)object; }
  // The report's table-blob handler is told about the row of a table-blob
  // object before its area for the row is computed.
  virtual void TableBlobRow(RPInstance* r, RPObjectDef* object, std::int32_t row) { (void)r; (void)object; (void)row; }
  // What a graph's definition says: it occupies the whole client area; it
  // shows the current page.
  virtual bool GraphFillsClient(RPInstance* r, const RPObjectDef* graph) { (void)r; (void)graph; return false; }
  virtual bool GraphPageDependent(RPInstance* r, const RPObjectDef* graph) { (void)r; (void)graph; return false; }

  // A mouse move over an ink picture: the live control of the row under the
  // mouse shows the picture's pointer (the base: no control is live).
  virtual void InkCursorRequest(RPInstance* r, RPObjectDef* ink, std::int32_t x, std::int32_t y) {
    (void)r; (void)ink; (void)x; (void)y;
  }

  // ---- graphs, crosstabs and OLE objects
  // The run of the instance's object aggregate list that belongs to a
  // graph, crosstab or OLE object (first index, end index exclusive); false
  // when the presentation styles name none.
  virtual bool AggregateRun(RPInstance* r, RPObjectDef* object, std::int16_t* first, std::int16_t* end) {
    (void)r; (void)object; (void)first; (void)end; return false;
  }
  // The crosstab style's column matching: the column was generated for
  // the 1-based value expression (and, in the second form, its column-header
  // values from the level on equal the text). Other styles match nothing.
  virtual bool MatchColumn(RPInstance* r, std::int32_t column, std::int16_t valueIndex) {
    (void)r; (void)column; (void)valueIndex; return false;
  }
  virtual bool MatchColumnHeader(RPInstance* r, std::int32_t column, std::int16_t valueIndex, std::int16_t level,
                                 const char16_t* text) {
    (void)r; (void)column; (void)valueIndex; (void)level; (void)text; return false;
  }

  // ---- owners of blob items
  // A blob item shown by a table-blob object is closed, one shown by an
  // ink picture released, before the row that holds it is freed. The base
  // closes a table blob's item through the closer its owner installed
  // (rpSetOleBlobCloser).
  virtual void CloseOleBlob(RPInstance* r, void* blob);
  virtual void ReleaseInkPicture(RPInstance* r, void* blob) { (void)r; (void)blob; }
  // The bytes of the blob cell of a row (buffer id, row from 0, column)
  // shown by a table-blob object or an ink picture, for a change blob; the
  // row's item is given (none when the cell keeps no item in the row).
  // False writes it as absent (no blob object, a null item, or an ink
  // picture whose data has not changed).
  virtual bool BlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row,
                         std::int32_t column, void* item, std::vector<std::uint8_t>* out) {
    (void)r; (void)object; (void)buffer; (void)row; (void)column; (void)item; (void)out; return false;
  }
  // Gives the bytes of a blob read from a change blob to the blob cell of a
  // row (buffer id, row from 0, column); false when no object took them.
  virtual bool TakeBlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row,
                             std::int32_t column, const std::uint8_t* bytes, std::size_t count) {
    (void)r; (void)object; (void)buffer; (void)row; (void)column; (void)bytes; (void)count; return false;
  }
};

// The base with what the engine's own records answer: the aggregate runs
// of graph, crosstab and OLE objects, the crosstab style's column matching
// (through the report object's style hooks) and the tree style's node
// table. The engine answers with it while no layer installs its services.
class RPEngineInstanceServices : public RPInstanceServices {
 public:
  bool AggregateRun(RPInstance* r, RPObjectDef* object, std::int16_t* first, std::int16_t* end) override;
  bool GraphPageDependent(RPInstance* r, const RPObjectDef* graph) override;
  bool MatchColumn(RPInstance* r, std::int32_t column, std::int16_t valueIndex) override;
  bool MatchColumnHeader(RPInstance* r, std::int32_t column, std::int16_t valueIndex, std::int16_t level,
                         const char16_t* text) override;
  bool HasTreeNodeTable(const RPInstance* r) override;
  void ResetTreeNodes(RPInstance* r) override;
};

// Where the base sends a column's editor, ink set-up and code table: the
// report's editor and edit-style services, once the instance layer
// installs this (none: nothing is made).
// X(entry, type, default, kind); none until the instance layer's editors install theirs.
#define RP_COLUMN_EDITOR_HOOKS(X)                                                                                    \
  X(createEditor, void(RPInstance* r, RPGob* object, std::int32_t recreate),                                         \
    nullptr, KV_SEAM_STANDIN("the instance layer's editors are not in the program"))                                 \
  X(inkEditSetup, void(RPInstance* r, RPGob* object),                                                                \
    nullptr, KV_SEAM_STANDIN("the instance layer's editors are not in the program"))                                 \
  X(buildCodeTable, RPCodeTable*(RPInstance* r, std::int32_t column),                                                \
    nullptr, KV_SEAM_STANDIN("the instance layer's editors are not in the program"))

struct RPColumnEditorHooks {
  RP_COLUMN_EDITOR_HOOKS(KV_SEAM_MEMBER)
};
void rpSetColumnEditorHooks(const RPColumnEditorHooks* hooks);

// What the instance layer's query-mode object answers the layers below it:
// a typed criterion (0 valid, 1 refused) and the criteria and sort texts for
// the next retrieval (false when the report holds none).
// X(entry, type, default, kind); none until the instance layer's query-mode object installs its own.
#define RP_QUERY_MODE_HOOKS(X)                                                                                       \
  X(setCriteria, std::int32_t(RPInstance* r, std::int32_t column, std::int32_t row, const char16_t* text),           \
    nullptr, KV_SEAM_STANDIN("the query-mode object is not in the program"))                                         \
  X(queryTexts, bool(RPInstance* r, std::u16string* criteria, std::u16string* sort),                                 \
    nullptr, KV_SEAM_STANDIN("the query-mode object is not in the program"))

struct RPQueryModeHooks {
  RP_QUERY_MODE_HOOKS(KV_SEAM_MEMBER)
};
void rpSetQueryModeHooks(const RPQueryModeHooks& hooks);
const RPQueryModeHooks& rpQueryModeHooks();

// Installs the services (none restores the base) and answers the ones they
// replace (none for the base).
// How the item of a table-blob cell is closed (its control destroyed, its
// temporary file deleted): installed by the layer that makes the items.
using RPOleBlobCloser = void (*)(RPInstance* instance, void* item);
void rpSetOleBlobCloser(RPOleBlobCloser closer);
// How the ink-picture cells of a report go with it (their controls
// destroyed, their temporary files deleted): installed by the layer that
// keeps them; rpReleaseInkPictures runs it.
using RPInkPictureRelease = void (*)(RPInstance* instance);
void rpSetInkPictureRelease(RPInkPictureRelease release);
void rpReleaseInkPictures(RPInstance* instance);

RPInstanceServices* rpSetInstanceServices(RPInstanceServices* services);
RPInstanceServices& rpInstanceServices();

// Shows the error record of a report expression that did not compile in the
// report's message box, unless the instance suppresses its messages (always,
// or while nested or leaving the tab order, unless `force`). An empty record
// shows nothing.
void rpShowExprCompileError(RPInstance* instance, const char16_t* record, std::int16_t force);
