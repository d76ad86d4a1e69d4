#pragma once
// The object tree of a compiled report: the root classes, the report object
// RPRowpane with its three presentation-style classes, the band and group
// objects and the base of the graphic objects, with construction,
// preparation, destruction, name tables and lookups.
//
// Objects live on the system heap. Their allocation answers none when the
// heap refuses; a member whose allocation failed stays empty and is treated
// as absent.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/containers/shhash.h"
#include "base/seams/seams.h"
#include "engine/definition/rprecords.h"
#include "engine/definition/rpvisitor.h"
#include "platform/gdi/types.h"

struct RPRequestContext;
struct RPCompileContext;
struct RPPaintContext;
struct RPFontRecord;
struct SHTime;
struct SHDEC;

class RPObject {
 public:
  virtual ~RPObject() = default;
  // Answers one attribute (the path after the object name, lower case): 0
  // answered, non-zero failed.
  virtual std::int16_t Describe(RPRequestContext* context, const char16_t* path) = 0;
  // Sets one attribute read from the request's tokens: 0 done, non-zero failed.
  virtual std::int16_t Modify(RPRequestContext* context, const char16_t* path) = 0;
  // Appends the object's statement to the writer's answer buffer.
  virtual void WriteSyntax(RPRequestContext* writer) = 0;

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

class RPVisualObject : public RPObject {
 public:
  virtual std::int32_t Accept(IRPVisitor* visitor) = 0;
};

// A run-time service object kept by the report object. Cleanup runs before
// destruction for the services whose teardown needs it.
class RPRuntimeService {
 public:
  virtual ~RPRuntimeService() = default;
  virtual void Cleanup() {}

  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
};

// A cell that holds a pointer to its report.
class RPReportCell : public RPRuntimeService {
 public:
  explicit RPReportCell(RPRowpane* report) : report(report) {}
  RPRowpane* report;
};

// ---------------------------------------------------------------- graphic objects

// The base of the graphic objects: the definition, the links of the
// band's object list, the layout position and the tooltip object. The
// object kinds derive from it; slots 5 and 6 have base parts that every
// class calls from its own.
class RPGob : public RPVisualObject {
 public:
  explicit RPGob(RPObjectDef* definition) : definition(definition) {}
  ~RPGob() override;  // destroys the tooltip object

  // slot 5: takes the definition out of the report (dependency lists, its
  // band's list), repaints it and frees the common expressions and the
  // name. A class frees its own expressions, then calls FreeDefinition.
  virtual void Destroy(RPRequestContext* request);
  // slot 6: visible and tag compiled again from their texts.
  virtual void RecompileExpressions(RPInstance* instance);
  // slot 7: the attribute groups' expressions (the class's own).
  virtual void FreeExpressions(RPRequestContext* request) { (void)request; }
  // slots 8 to 22; pixels. The base answers as an object without geometry.
  virtual std::int32_t GetX(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t GetY(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t GetWidth(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t NeededHeight(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t GetSlidX(RPInstance* instance) { return GetX(instance); }
  virtual std::int32_t GetSlidY(RPInstance* instance) { return GetY(instance); }
  virtual std::int32_t GetTextAreaWidth(RPInstance* instance) { return GetWidth(instance); }
  virtual std::int32_t GetHeight(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t GetDesignX(RPInstance* instance) { (void)instance; return 0; }
  virtual std::int32_t GetDesignWidth(RPInstance* instance) { (void)instance; return 0; }
  // x, y, x + width, height.
  virtual void GetXAndWidth(RPInstance* instance, std::int32_t out[4]);
  virtual std::int16_t GetBorder(RPInstance* instance) { (void)instance; return 0; }
  virtual std::uint32_t DefinitionSize() const;
  virtual void InvalidateAttributes() {}
  virtual void BindAttributeBlock() {}

  // Frees the definition record and tells the instance's object list that
  // it changed; the definition is none afterwards.
  void FreeDefinition(RPRequestContext* request);
  void SetLayoutPosition(std::int32_t position) {
    layoutPosition = position;
    hasLayoutPosition = true;
  }
  std::int32_t LayoutPosition() const { return layoutPosition; }
  // The print-preview correction of a y.
  std::int32_t PreviewOffset(const RPInstance* instance, std::int32_t y) const;

  RPObjectDef* definition;
  RPGob* next = nullptr;
  RPGob* prev = nullptr;
  std::int32_t layoutPosition = 0;
  bool hasLayoutPosition = false;
  RPObject* tooltip = nullptr;  // made by the classes over the definition's tooltip block
};

// Record sizes of the object kinds in the binary form; 0 above 15.
std::uint32_t rpGobDefinitionSize(const RPObjectDef* definition);

// ---------------------------------------------------------------- bands

class RPBand : public RPVisualObject {
 public:
  // Creates one graphic object per object definition of the band, in list
  // order (kinds that no class makes yet are left out).
  explicit RPBand(RPBandDef* definition);
  ~RPBand() override;  // destroys the graphic objects

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  virtual const char16_t* TypeName() const = 0;
  virtual bool IsKind(std::int16_t kind) const = 0;
  virtual std::int16_t Kind() const = 0;

  // Makes the object class of the definition's kind, appended at the tail;
  // none for a kind without a class, above 15, or a failed allocation.
  RPGob* CreateGob(RPObjectDef* definition);
  void AppendGob(RPGob* object);
  void AppendGobUnlinked(RPGob* object);  // clears the object's next link first
  void InsertGobFirst(RPGob* object);
  void RemoveGob(RPGob* object);
  void DeleteGob(RPGob* object);  // removes and destroys it
  std::int32_t CountGobsOfKind(std::int16_t kind) const;
  void InvalidateGobAttributes();

  // Clip regions of the band for painting (the old ones deleted first), and
  // their release.
  void MakeClipRegions(RPInstance* instance);
  void FreeClipRegions();
  // After a row was inserted: repaints the client area below the last row.
  void RepaintAfterRowInsert(RPInstance* instance);

  RPBandDef* definition;
  RPGob* first = nullptr;
  RPGob* last = nullptr;
  std::int32_t height = 0;
  RPBand* next = nullptr;  // header band list
};

template <std::int16_t K>
class RPBandOf : public RPBand {
 public:
  using RPBand::RPBand;
  std::int32_t Accept(IRPVisitor* visitor) override;
  const char16_t* TypeName() const override;
  bool IsKind(std::int16_t kind) const override { return kind == K; }
  std::int16_t Kind() const override { return K; }
};

class RPBackgroundBand final : public RPBandOf<RP_BAND_BACKGROUND> { using RPBandOf::RPBandOf; };
class RPDetailBand final : public RPBandOf<RP_BAND_DETAIL> { using RPBandOf::RPBandOf; };
class RPFooterBand final : public RPBandOf<RP_BAND_FOOTER> { using RPBandOf::RPBandOf; };
class RPForegroundBand final : public RPBandOf<RP_BAND_FOREGROUND> { using RPBandOf::RPBandOf; };
class RPGroupHeaderBand final : public RPBandOf<RP_BAND_GROUP_HEADER> { using RPBandOf::RPBandOf; };
class RPGroupTrailerBand final : public RPBandOf<RP_BAND_GROUP_TRAILER> { using RPBandOf::RPBandOf; };
class RPHeaderBand final : public RPBandOf<RP_BAND_HEADER> { using RPBandOf::RPBandOf; };
class RPSummaryBand final : public RPBandOf<RP_BAND_SUMMARY> { using RPBandOf::RPBandOf; };

// ---------------------------------------------------------------- groups

class RPGroup : public RPVisualObject {
 public:
  explicit RPGroup(RPGroupDef* definition);
  ~RPGroup() override;

  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitGroup(this) : 0; }

  RPGroup* next = nullptr;
  RPGroup* prev = nullptr;
  RPGroupHeaderBand* headerBand = nullptr;
  RPGroupTrailerBand* trailerBand = nullptr;
  RPGroupDef* definition;
};

// ---------------------------------------------------------------- report object

// Parts of a report made by the presentation, web and export layers.
enum class RPReportPart : std::uint8_t {
  HtmlTable, HtmlGen, CssGen, JsGen, XhtmlGen, XmlGen, XsltGen,
  XmlExport, XmlImport, XhtmlExport, PdfExport,
  Tree, Viewport,
};
inline constexpr int RP_REPORT_PART_COUNT = 13;

// The run-time services of a report in the order the report keeps them.
enum class RPServiceSlot : std::uint8_t {
  Cell1, EditStyle1, EditStyle2, RichTextEditor, Service4, ConstructorCell,
  PrintContext, Service7, Cell3, Cell4, Renderer, PaintService,
};
inline constexpr int RP_SERVICE_COUNT = 12;

// Bits of RPRowpane::flags.
inline constexpr std::uint32_t RP_REPORT_GROUP_AUTOSIZE = 1u << 31;  // a group header band sizes itself
inline constexpr std::uint32_t RP_REPORT_GROUP_SUPPRESS = 1u << 30;  // a group suppresses repeated headers
inline constexpr std::uint32_t RP_REPORT_RICHTEXT_BLOCKED = 1u << 29;  // the rich-text editor is not to be used

// Sizes of the lists of the name lists block.
inline constexpr int RP_NAME_LIST_SIZES[4] = {12, 12, 7, 7};

struct RPRetrieveArgs;
struct RPGroupBreak;

class RPRowpane : public RPVisualObject {
 public:
  explicit RPRowpane(RPInstance* instance);
  ~RPRowpane() override;

  // slots 1 to 4
  std::int16_t Describe(RPRequestContext* context, const char16_t* path) override;
  std::int16_t Modify(RPRequestContext* context, const char16_t* path) override;
  void WriteSyntax(RPRequestContext* writer) override;
  std::int32_t Accept(IRPVisitor* visitor) override { return visitor ? visitor->VisitRowpane(this) : 0; }
  // slot 5: readies the report after a compile or a binary load.
  virtual void Prepare();
  // slots 6 to 18: hooks of the presentation styles, empty here.
  // The style's result rows, built again after the rows were replaced;
  // previous is the data table's column list before they were.
  virtual void CalcData(RPColumnInfo* previous);
  // The same after a retrieval: the instance's current table holds the
  // source rows just fetched; the style that takes them makes the result
  // table the current one (the base report takes nothing).
  virtual void CalcData(RPDataTable* result);
  virtual std::int32_t MatchColumn(std::int16_t column, std::int16_t valueIndex);
  virtual std::int32_t MatchColumnHeader(std::int16_t column, std::int16_t valueIndex, std::int16_t level,
                                         const char16_t* text);
  virtual void FreeTable();
  virtual void ReleaseRows();
  virtual char16_t* ExpandValueName(const char16_t* substitution, const char16_t* text);
  virtual void InstallResultTable(RPDataTable* table, std::int32_t restore);
  virtual RPDataTable* RetrieveSource();
  virtual void ModifyGob(RPGob* object, RPObjectDef* definition, RPGob* previous);
  virtual void GetStyleMessage(const char16_t* text);
  virtual void SetupRowVisibility();
  virtual void DrawSheetShape(std::int32_t row, void* paintContext);
  virtual void FreeStyleResources();

  // Creates the run-time services and the web, export and import parts
  // that are still missing.
  void CreateExportObjects();
  void FreeNameHashes();
  // Makes both name tables anew and empty, sized for about estimate names.
  void MakeNameHashes(std::int32_t estimate);
  // Makes both name tables anew and enters the named objects of every band.
  void RebuildNameHashes();
  void AddBandObjectNames(RPBand* band);
  void AddObjectName(RPGob* object);
  RPGob* FindObjectByName(const char16_t* name) const;
  RPGroup* FindGroup(const RPGroupDef* definition) const;
  RPBand* FindBand(const RPBandDef* definition) const;
  RPGob* FindGob(const RPObjectDef* definition) const;
  // Makes the band object of a first header, background or foreground band
  // definition that has none yet.
  void EnsureBandObject(RPBandDef* definition);
  void AppendGroup(RPGroup* group);
  void SetFlag(std::uint32_t mask, std::int32_t on);
  // Keeps a new tree, destroying the current one unless it is borrowed.
  void SetTree(RPObject* tree);
  // The lists in the order the host passes them: second, first, fourth,
  // third (12, 12, 7 and 7 texts). All none removes the block.
  bool SetNameLists(const char16_t* const* second, const char16_t* const* first, const char16_t* const* fourth,
                    const char16_t* const* third);
  void FreeNameLists();

  // The instance at run time (engine/instance): completion of a window-less
  // instance (1, or 0 for a record without its tag), teardown, and the
  // owner notifications.
  std::int32_t Init();
  void Destroy();
  // The owner's answer; unwinds to the armed operation when the owner
  // destroyed the instance (-1 when none is armed).
  std::int32_t NotifyOwner(std::int16_t code);
  void NotifyItemFocusChanged(std::int32_t row, std::int32_t columnId, void* columnObject);
  std::int32_t NotifyRowFocusChanging(std::int32_t currentRow, std::int32_t newRow);
  std::int32_t NotifyTreeExpanding(std::int32_t row, std::int32_t level);
  std::int32_t NotifyTreeCollapsing(std::int32_t row, std::int32_t level);
  std::int32_t NotifyTreeNodeSelecting(std::int32_t row, std::int32_t level);
  void NotifyTreeExpanded(std::int32_t row, std::int32_t level);
  void NotifyTreeCollapsed(std::int32_t row, std::int32_t level);
  void NotifyTreeNodeSelected(std::int32_t row, std::int32_t level);

  // Tree operations of a tree-style report (rows and levels from 1): 1
  // done, 0 the owner refused, -5 the node table refused, -16 not a tree
  // report; -1 when the owner destroyed the report during a notification.
  std::int32_t Expand(std::int32_t row, std::int32_t level);
  std::int32_t Collapse(std::int32_t row, std::int32_t level);
  std::int32_t ExpandAll();
  std::int32_t CollapseAll();
  std::int32_t ExpandAllChildren(std::int32_t row, std::int32_t level);
  std::int32_t CollapseAllChildren(std::int32_t row, std::int32_t level);
  std::int32_t ExpandLevel(std::int32_t level);
  std::int32_t CollapseLevel(std::int32_t level);
  // 0 and the flag, -5 no such node, -16 not a tree report.
  std::int32_t IsExpanded(std::int32_t row, std::int32_t level, std::int32_t* expanded);
  std::int32_t SelectTreeNode(std::int32_t row, std::int32_t level, std::int32_t notify);
  // The selection moved one visible node up or down: 1 moved, 0 not.
  std::int32_t SelectPriorTreeNode();
  std::int32_t SelectNextTreeNode();

  // The state changes carried into the nested instances of every row, at
  // every depth: print preview on or off, the preview zoom (negative: to
  // fit), the zoom, the preparation for printing.
  void NestedSetPreview(std::int32_t on);
  void NestedSetPreviewZoom(std::int32_t zoom);
  void NestedSetZoom(std::int32_t zoom);
  void NestedPrepareForPrint(std::int32_t value);

  // The smaller of the two print scales (the vertical one when equal).
  double PrintScale() const;
  // A built-in button picture (numbers 1 to 20, the button actions) as a
  // bitmap the caller deletes; none for another number.
  static kvp::HBITMAP LoadButtonPicture(std::int32_t number, std::int32_t dib);
  // 1 when a band of the report sizes its height itself.
  std::int32_t AnyBandAutoHeight() const;
  // In the crosstab style the detail band's crosstab definition; none.
  RPGob* FindCrosstabObject() const;
  // The name of a new temporary compound file (a text of the report's pool
  // that the caller frees), or none when it cannot be made.
  char16_t* CreateTempStorageName();
  // The content of an ink picture or table blob object for a row, drawn by
  // the report's site manager of that kind: 1 drawn, 0 without one.
  std::int32_t PaintInkPicture(RPPaintContext* context, std::int32_t row, RPGob* object);
  std::int32_t PaintTableBlob(RPPaintContext* context, std::int32_t row, RPGob* object);

  // Row operations: rows from 1, buffers 0 primary, 1 delete, 2 filter.
  // Retrieve's rowNotify: non-zero a retrieve-row notification per row, 0
  // none, -1 as the owner handles it.
  std::int32_t Retrieve(RPRetrieveArgs* arguments, std::int32_t rowNotify);
  std::int32_t Update(std::int32_t accept, std::int32_t reset);
  std::int32_t RowsMove(std::int32_t first, std::int32_t last, std::int32_t sourceBuffer, RPInstance* target,
                        std::int32_t before, std::int32_t targetBuffer, std::int32_t mode);
  std::int32_t RowsDiscard(std::int32_t first, std::int32_t last, std::int32_t buffer);
  std::int32_t Find(const char16_t* expression, std::int32_t start, std::int32_t end, std::int32_t buffer);
  std::int32_t SetDetailHeight(std::int32_t first, std::int32_t last, std::int32_t height);
  std::int32_t GetRowIdFromRow(std::int32_t row, std::int32_t buffer);
  std::int32_t GetRowFromRowId(std::int32_t id, std::int32_t buffer);
  std::int32_t GetNextModified(std::int32_t row, std::int32_t buffer);
  std::int32_t RowCount();
  std::int32_t DeletedCount();
  std::int32_t FilteredCount();
  std::int32_t ModifiedCount();
  // The change blob: its length in bytes (the blob in the instance's pool),
  // or -1 when no row changed; applying one: 0, -5 no data, -1 a malformed
  // blob (rows read before the fault stay applied), -3 other columns.
  std::int32_t GetChanges(std::uint8_t** blob, void* ignored, std::int32_t* rows);
  std::int32_t SetChanges(const std::uint8_t* data, std::int32_t length, void* ignored);

  // Names: the column number of a column name (case-free; text after a tab
  // is no part of the name), the number of a computed field (from 1001),
  // the column of a column object; 0 unknown, -5 without a name.
  std::int32_t GetColumnNumber(const char16_t* name);
  void SetEventFlags(std::uint32_t first, std::uint32_t second);
  // List 0 to 3 in stored order; none when there is no block.
  char16_t* const* NameList(int list) const;

  // Geometry (pixels): the header band of header[n]; the heights of the
  // header bands (each one more than its own height) in all, before a band
  // and after it; a rectangle grown by an object's border; the objects of a
  // kind (0 all) over every band, and a walk over them that stops at the
  // first object the callback answers non-zero for.
  RPBand* FindBandInstance(std::int32_t n) const;
  std::int32_t SumBandHeights() const;
  std::int32_t GetBandOffset(const RPBand* band) const;
  std::int32_t GetBandsBelowHeight(const RPBand* band) const;
  void InflateByBorder(RPGob* object, kvp::gdi::Rect* rect) const;
  std::int32_t CountObjects(std::int16_t kind) const;
  using ObjectCallback = std::int32_t (*)(RPGob* object, void* context);
  RPGob* ForEachObjectOfKind(void* context, ObjectCallback callback, std::int32_t kind) const;

  // Column settings and the current cell (rows from 1 unless told).
  std::int32_t GetColumnType(std::int32_t column);
  std::int32_t GetComputeValueType(std::int32_t id);
  // Computed fields by identifier, evaluated for a row from 0: the object
  // (none), its value as text and as formatted text (a new block of the
  // pool, none the default one, when no length is given, else into *text's
  // buffer of that length), its text length, its typed values (-6 for a
  // null value), whether it is null for a type (1 text, 2 number, 3 to 5
  // date-time, 10 decimal), and the text for a row from 1 of a buffer with
  // its length.
  RPGob* GetComputeObject(std::int32_t id);
  std::int32_t GetComputeValueText(std::int32_t id, char16_t** text, std::int32_t row, std::int32_t length,
                                   kvstg_pool* pool);
  std::int32_t EvaluateExprString(std::int32_t id, char16_t** text, std::int32_t row, std::int32_t length,
                                  kvstg_pool* pool);
  std::int32_t GetComputeValueLength(std::int32_t id, std::int32_t row);
  std::int32_t GetComputeDouble(std::int32_t id, double* value, std::int32_t row);
  std::int32_t GetComputeDateTime(std::int32_t id, SHTime* value, std::int32_t row);
  std::int32_t GetComputeDecimal(std::int32_t id, SHDEC* value, std::int32_t row);
  std::int32_t IsComputeValueNull(std::int32_t id, std::int32_t type, std::int32_t row, std::int32_t* isNull);
  std::int32_t GetItemStringAlloc(std::int32_t row, std::int32_t id, char16_t** text, std::int32_t length,
                                  std::int32_t buffer, std::int32_t* textLength, kvstg_pool* pool);
  std::int32_t SetColumnCodeTableValue(std::int32_t column, const char16_t* text, std::int32_t index);
  std::int32_t ResetColumnValues(std::int32_t column);
  std::int32_t GetColumnValue(std::int32_t column, char16_t* buffer, std::int32_t size, std::int32_t entry);
  std::int32_t GetColumnValueLength(std::int32_t column, std::int32_t entry);
  std::int32_t SetBorderStyle(std::int32_t column, std::int32_t style);
  // The column object's border code for the current row (0 without border
  // settings); -2 bad column, -4 no column object, -5 no instance.
  std::int32_t GetBorderStyle(std::int32_t column);
  // Display format and validation rule texts (an empty rule removes it),
  // and the last database error: its code, and its message text.
  std::int32_t GetColumnFormat(std::int32_t column, char16_t* buffer, std::int32_t size);
  std::int32_t GetColumnFormatLength(std::int32_t column);
  std::int32_t GetColumnValidation(std::int32_t column, char16_t* buffer, std::int32_t size);
  std::int32_t GetColumnValidationLength(std::int32_t column);
  std::int32_t SetColumnValidation(std::int32_t column, const char16_t* rule);
  std::int32_t GetDBError(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBErrorLength();
  // A new display format for a column (-7 when it does not compile).
  std::int32_t SetColumnFormat(std::int32_t column, const char16_t* format);
  // The report's own connection values (SQL selects and stored procedures
  // only, else -5): each read into a buffer, its length, and set.
  std::int32_t GetDBvendor(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBlogid(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBlogpass(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBserver(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBdatabase(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBuserid(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBdatabasepass(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBparm(char16_t* buffer, std::int32_t size);
  std::int32_t GetDBvendorLength();
  std::int32_t GetDBlogidLength();
  std::int32_t GetDBlogpassLength();
  std::int32_t GetDBserverLength();
  std::int32_t GetDBdatabaseLength();
  std::int32_t GetDBuseridLength();
  std::int32_t GetDBdatabasepassLength();
  std::int32_t GetDBparmLength();
  std::int32_t SetDBVendor(const char16_t* text);
  std::int32_t SetDBLogId(const char16_t* text);
  std::int32_t SetDBLogPass(const char16_t* text);
  std::int32_t SetDBServer(const char16_t* text);
  std::int32_t SetDBDatabase(const char16_t* text);
  std::int32_t SetDBUserId(const char16_t* text);
  std::int32_t SetDBDatabasePass(const char16_t* text);
  std::int32_t SetDBParm(const char16_t* text);
  // Attaches a transaction object to the table (and a crosstab's source).
  std::int32_t SetTransObject(void* transaction);
  std::int32_t SetColumnTabOrder(std::int32_t column, std::int32_t position, RPGob* object);
  std::int32_t SetCurrentRowCol(std::int32_t row, std::int32_t column);
  // Rows from 0.
  void MoveCurrentRow(std::int32_t newRow, std::int32_t oldRow, std::int32_t notify);
  std::int32_t SetRowFocusIndicator(std::int32_t position, std::intptr_t kindOrBitmap, const char16_t* pictureName);
  void InvalidateRowIndicator(std::int32_t row);
  // Re-evaluates the attributes of a column's object for every row.
  void RepaintColumn(std::int32_t column, std::int32_t updateNow);

  // Items of a buffer (0 primary, 1 delete, 2 filter), rows from 1;
  // columns from 1001 are the computed fields. The table's codes pass
  // through; -5 without an instance. Texts: with a length, into *text's
  // buffer of that length, else a new block of the instance's storage;
  // *textLength gets the characters (0 on failure).
  std::int32_t GetItemValue(std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,
                            std::int32_t original, std::int32_t length, std::int32_t* textLength,
                            std::int32_t option);
  // The item formatted with its column's display format (-6 and an empty
  // text for a null item).
  std::int32_t GetItemFormatted(std::int32_t row, std::int32_t column, char16_t** text, std::int32_t buffer,
                                std::int32_t original, std::int32_t length, std::int32_t* textLength);
  // Kind 2 a double, 3 to 5 a date-time, 10 a decimal.
  std::int32_t GetItemNumber(std::int32_t row, std::int32_t column, void* value, std::int32_t kind,
                             std::int32_t buffer, std::int32_t original);
  // Column 0: the row's status.
  std::int32_t GetItemStatus(std::int32_t row, std::int32_t column, std::int32_t buffer);
  std::int32_t SetItemStatus(std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t status);
  std::int32_t GetItemType(std::int32_t column);
  // Stores a value of a kind (the column type codes), or null, and has the
  // screen and the sharing reports follow a change of a primary row.
  std::int32_t SetItem(std::int32_t row, std::int32_t column, const void* value, std::int32_t buffer,
                       std::int32_t kind);
  std::int32_t SetItemNull(std::int32_t row, std::int32_t column, std::int32_t buffer, std::int32_t kind);
  // The text read by the column's type (none stores null); -5 for a date
  // or time that does not parse; timestamp and blob columns store nothing.
  std::int32_t SetItemFromText(std::int32_t row, std::int32_t column, const char16_t* text, std::int32_t buffer);
  // The follow-up once the table holds a new value of a primary row (from
  // 0): attributes, the rows' areas, the editor's text, dependents, sharers.
  void StoreItemValue(std::int32_t row, std::int32_t column);
  // Accepts the editor's pending text: 1 accepted, -1 refused.
  std::int32_t AcceptText(std::int32_t flag);

  // Painting and measuring (the paint-service forwarders are in
  // engine/instance/rpserviceif.h's services).
  std::int32_t PaintWithContext(RPPaintContext* context);
  void DrawRowFocusIndicator(RPPaintContext* context);
  std::int32_t PaintBackground(kvp::HDC dc, std::int32_t color, const kvp::gdi::Rect* rect);
  void ResetBands();
  double HorizontalPrintScale() const;
  double VerticalPrintScale() const;
  std::int32_t GetFontLineHeight(kvp::HDC dc) const;
  void MeasureTextLines(kvp::HDC dc, const char16_t* text, std::int32_t* width, std::int32_t* height,
                        std::int32_t mnemonics) const;
  void SetMapModeText(kvp::HDC dc) const;
  // The notification callback of a print proxy window: the proxy's
  // notification goes to the owner instance named by the window's property
  // "OwnerRowpaneOfPrintProxy", and the owner's answer comes back to the
  // proxy. 0 without the property or an owner.
  static std::intptr_t ProxyNotify(void* window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                   void* session, void* object);
  // Forwarders of the paint service: nothing done and 0 without one.
  void ReleasePaintObjects(std::int32_t keepScreenFonts);
  void SelectObjectFont(RPFontRecord* font, RPPaintContext* context, std::int32_t measure, std::int32_t force);
  std::int32_t MakeLogFont(RPFontRecord* font, kvp::gdi::LogFont* out, kvp::HDC dc);
  void SetObjectTextColor(std::int32_t color, RPPaintContext* context);
  std::int32_t CheckBoxClick(std::int32_t x, std::int32_t y);
  std::int32_t GetCheckBoxTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out);
  std::int32_t InvalidateCheckBox(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText);
  std::int32_t DropDownButtonHitTest(std::int32_t x, std::int32_t y);
  std::int32_t GetDropDownEditRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out,
                                   std::int32_t minimumHeight);
  std::int32_t InvalidateControlRect(const kvp::gdi::Rect* rect, std::int32_t erase);
  std::int32_t MoveDropDownList(std::int32_t style, const kvp::gdi::Rect* item, std::int32_t listHeight,
                                std::int32_t minimumHeight);
  std::int32_t OpenCloseDropDown(std::int32_t code, void* popup, void* edit);
  std::int32_t RepositionDropDownList(std::int32_t minimumHeight);
  std::int32_t RadioButtonClick(std::int32_t x, std::int32_t y);
  std::int32_t GetRadioButtonTextRect(std::int32_t row, std::int32_t column, kvp::gdi::Rect* out);
  std::int32_t InvalidateRadioButtons(const kvp::gdi::Rect* item, RPGob* column, std::int32_t withText);
  void DrawBorder(RPPaintContext* context, RPGob* object, const kvp::gdi::Rect* rect, std::int32_t style,
                  const kvp::gdi::Rect* excluded);
  void FillGradient(kvp::HDC dc, std::int32_t step, const kvp::gdi::Rect* outer, const kvp::gdi::Rect* inner,
                    const kvp::gdi::Rect* excluded, const std::int32_t colors[4]);
  std::int32_t GetBorderRect(std::int32_t style, const kvp::gdi::Rect* in, kvp::gdi::Rect* out);
  std::int32_t GetBorderSize(std::int32_t style, kvp::gdi::Rect* out, kvp::gdi::Size* size);
  // Forwarders of the in-place editor service.
  void EditorMoveToCell(std::int32_t row, std::int32_t entry, std::int32_t flag);
  void EditorSetText();
  // Forwarders of services the report does not have on this system yet
  // (printer, scroller, grid, control object): -1 or nothing, never a
  // pretended success. The page layout of the report: the visit's result,
  // -1 while no layout is installed.
  std::int32_t RunLayout(std::int32_t first, std::int32_t second);
  std::int32_t PrintJob(std::int32_t showCancel, kvp::HDC outside, std::int32_t dialog);
  // A print of the report (-1 for a nested report, 0 without a printer),
  // and one after the print dialog (a window-less data store prints
  // through its proxy when one is installed).
  std::int32_t Print(std::int32_t showCancel, kvp::HDC outside);
  std::int32_t PrintWithDialog(std::int32_t showCancel, kvp::HDC outside);
  std::int32_t PrintCancel();
  std::int32_t ScrollToRow(std::int32_t row);
  std::int32_t ScrollByCommand(std::int32_t command);
  void UpdateScrollBars();
  // The scroller's private scroll messages (1315 to 1327, 1348) and its
  // navigation keys (modifiers: Shift 1, Ctrl 2, Alt 4).
  std::int32_t HandleScrollMessage(std::uint32_t message, std::int32_t argument);
  std::int32_t NavigationKey(std::uint32_t key, std::int32_t modifiers);
  std::int32_t SpreadSheetIsGrid();

  // More row operations (rows from 1): inserting and deleting (0: at the
  // end / the current row), filter and sort by text and applying them,
  // emptying, clearing the update flags, selection and the current cell,
  // the SELECT of an SQL source (a new text of the pool into *out).
  std::int32_t InsertRow(std::int32_t before, std::int32_t richText, std::int32_t option);
  std::int32_t DeleteRow(std::int32_t row, std::int32_t richText);
  std::int32_t SetFilter(const char16_t* text);
  std::int32_t Filter();
  std::int32_t SetSort(const char16_t* text);
  std::int32_t Sort();
  std::int32_t Reset();
  std::int32_t ResetUpdate();
  std::int32_t SelectRow(std::int32_t row, std::int32_t select, std::int32_t repaint);
  std::int32_t IsSelected(std::int32_t row);
  std::int32_t GetSelectedRow(std::int32_t row);
  std::int32_t GetCurrentRow();
  std::int32_t GetCurrentColumn();
  // The current column object's own name (not a copy); none when there is
  // no current column or it has no name.
  const char16_t* GetCurrentColumnName();
  // The row (from 1) and the column number of the last click (the last
  // point search); 0 when it hit no row, or no column object.
  std::int32_t GetClickedRow();
  std::int32_t GetClickedColumn();
  std::int32_t GetSQLSelect(char16_t** out);

  // The in-place editor's text (0; -3 no current cell, -6 not changed),
  // its length, and text put into the editor by a script (pending until
  // accepted); the statement about to be sent while the SQL preview is out
  // (none otherwise) and its replacement (-5 when none is pending).
  std::int32_t GetCurrentText(char16_t* buffer, std::int32_t size);
  std::int32_t GetCurrentTextLength();
  std::int32_t SetEditText(const char16_t* text);
  const char16_t* GetSQLPreview() const;
  std::int32_t SetSQLSyntax(const char16_t* text);
  // Moves a named object to the band of a name ("header", "detail",
  // "footer", "summary", "header[n]", "background", "foreground",
  // "header.n", "trailer.n"; another name keeps its band), at the head of
  // the band's list or at its tail: 0, -5 nested or unknown object.
  std::int32_t SetObjectPosition(const char16_t* object, const char16_t* band, std::int32_t atEnd);
  // The run-time band of such a name (made for the background and
  // foreground bands on first use), or none.
  RPBand* BandOfName(const char16_t* name);

  // Finding rows: the first null item of a required column from a cell on
  // (buffers 0 and 2; row and column from 1, in and out, row 0 when none is
  // missing; the column's name), 0, -5 without an output; the first row
  // from a row on where a group of a level (from 1) or an outer one starts,
  // 0 none, -5 without rows.
  std::int32_t FindRequired(std::int32_t buffer, std::int32_t* row, std::int32_t* column, const char16_t** name,
                            std::int32_t onlyModified);
  std::int32_t FindGroupChange(std::int32_t row, std::int32_t level);
  // This report's rows shown by another report, and the end of sharing:
  // 0 or the table's code, -5 refused.
  std::int32_t ShareData(RPInstance* sharer);
  std::int32_t ShareDataOff();
  // The database request of the report: a running or pending retrieval
  // cancelled (1, -3 no request, -7 the request reports an error); one row
  // read again (the table's result); the transaction let go (0, -5).
  std::int32_t DBCancel();
  std::int32_t ReselectRow(std::int32_t row);
  std::int32_t ResetTransObject();
  // Groups computed again: 0, -5 for rich text.
  std::int32_t GroupCalc();
  // A new SELECT for an SQL source: 1, -1 refused (reported).
  std::int32_t SetSQLSelect(const char16_t* text);
  // The update statement whose preview is out: its row (from 1) and the
  // statements queued with it; -5 when none is out or nested.
  std::int32_t GetUpdateSQLRow() const;
  std::int32_t GetUpdateSQLQueue() const;
  // The window of the current editor, or none.
  void* GetCurrentObjectHandle() const;
  // This report or one that owns it carries the name (case-free).
  std::int32_t IsAncestorNamed(const char16_t* name) const;
  // Services reached by the row operations; -1 while the report has none.
  std::int32_t SaveAs(void* request);
  std::int32_t ImportData(std::int32_t kind, void* data);
  // An import request (RPImportRequest) handed to the report's window:
  // imported through the renderer when the session may show a user
  // interface (or has none) or when the request's flags hold all of 0xC1;
  // 0 otherwise.
  std::int32_t ImportStringIfAllowed(void* request);
  std::int32_t OleActivate(std::int32_t row, std::int32_t column, std::int32_t verb);
  std::int32_t ResetInk(RPGob* column, std::int32_t row);
  std::int32_t SaveInk(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format);
  std::int32_t SaveInkBlob(RPGob* column, std::int32_t row, void** block);
  std::int32_t SaveInkPicture(RPGob* column, std::int32_t row, const char16_t* file, std::int32_t format);

  // The whole instance as the bytes of a storage (a new block of the pool:
  // its size, -1), and a new instance made from such bytes beside a
  // previous one: 1 the same columns and style (the previous one's
  // settings carried over), 2 other columns or style, 3 another style
  // where the previous was style 5; -1 when nothing was made.
  std::int32_t GetFullState(std::uint8_t** blob, std::int32_t* size);
  static std::int32_t LoadFromMemoryStorage(RPInstance* previous, const std::uint8_t* blob, std::int32_t size,
                                            ob_this* library, RPInstance** made);
  // Storage entry points: a named entry's rows (1, 0 absent), the "data"
  // entry (-5 without storage), the whole instance and its rows written.
  std::int32_t LoadStorageEntry(kvp::IStorage* storage, const char16_t* name);
  std::int32_t LoadDataFromStorage(kvp::IStorage* storage);
  std::int32_t WriteFullStateStorage(kvp::IStorage* storage, std::int32_t fullState);
  std::int32_t WriteDataStreams(kvp::IStorage* storage, std::int32_t fullState);
  // Printing a window-less store through a hidden control window: the
  // print result, -1 while no print job can run here.
  std::int32_t PrintThroughProxy(std::int32_t showCancel, kvp::HDC outside);

  // Child instances, windows and graphs by object name (case-free; names
  // longer than any kept are not found): the child of a drop-down report
  // column, or in a composite report the instance of a nested report object
  // (made without rows when it has none yet); the nested report object's
  // instance for a row (from 1); the window of the first; the engine graph
  // of a graph object (its cache made when missing). None when not found.
  RPInstance* GetObjectIdByName(const char16_t* name);
  RPInstance* GetNestedInstance(const char16_t* name, std::int32_t row);
  void* GetChildWindowByName(const char16_t* name);
  void* FindGraphByName(const char16_t* name);
  // A web-service connection for a web-service source: 0, -5 for another
  // source, else the web-service layer's failure.
  std::int32_t SetWSObject(const void* connection);
  // The current message text (an empty text of the pool when there is
  // none), and whether a column has a code table (0; -2, -5).
  const char16_t* GetMessageText();
  std::int32_t ColumnHasAttribute(std::int32_t column, std::int32_t* has);
  // 1 when the instance has run-time group levels, else 0.
  std::int32_t TableLevelQuery() const;
  // The rectangle that the current cell's in-place editor covers (grown by
  // a pixel on each side): 1, or 0 when no editor is shown.
  std::int32_t GetEditorRect(kvp::gdi::Rect* out);
  // The zeroed work record of an object (made in the instance's pool when
  // it has none), or none.
  void* EnsureRenderScratch(RPGob* object);
  // The rows the definition carried made primary rows: the row count.
  std::int32_t LoadDefinitionRows();
  // The control object's selection emptied (slot 5), and a block of the
  // instance's pool freed.
  void ControlForward();
  void FreeInPool(void* block);

  // The tree laid out again (a nested tree report: its outer report): 0,
  // -1 without a tree runtime.
  std::int32_t RelayoutTree();
  // The client rectangle of a rich-text object: 1, 0 for no object.
  std::int32_t GetRichTextTarget(RPGob* object, kvp::gdi::Rect* out);
  // A nested instance's rows written for its outer instance: the write's
  // result, -5 when the instance is not nested or has no outer instance.
  std::int32_t WriteNestedState(kvp::IStorage* storage, std::int32_t fullState);

  // Query mode (engine/instance/rpquerymode.h): whether it may be entered
  // (1, 0; -5 without an instance), the switch to the other state (1, 0
  // refused), one typed criterion (column from 1, row from 0: 0 accepted,
  // 1 refused) and the criteria rows in use.
  std::int32_t CanChangeQueryMode();
  std::int32_t SetQueryMode(std::int32_t resetView);
  std::int32_t SetQueryCriteria(const char16_t* text, std::int32_t column, std::int32_t row);
  std::int32_t CountCriteriaRows();

  // Forwarders of the in-place editor, edit-style, ink, rich-text editor,
  // printer, scroller, grid, control, graph and OLE services: nothing done
  // and 0 (none) without the service, except where told.
  std::int32_t EnterMakesNewLine();
  void SetEditorCell(std::int32_t row, std::int32_t entry, std::int32_t notify, std::int32_t rowChange,
                     std::int32_t oldRow, std::int32_t focus);
  char16_t* GetEditorText();
  std::int32_t EditorTextLength();
  void HideEditor();
  void CreateEditor();
  void CreateColumnEditor(RPGob* column, std::int32_t recreate);
  void PlaceEditor(RPPaintContext* context);
  void MoveEditorToPoint(std::int32_t x, std::int32_t y);
  void DrawCellFocus(kvp::HDC dc);
  void EditorSetTextLimit(std::int32_t limit);
  void EditorRefreshCell(std::int32_t row, std::int32_t entry);
  void FillDropDownList(RPCodeTable* table, void* list, std::int32_t entry);
  void InkEditSetup(RPGob* column);
  void InkEditApplyProperties(void* window, RPGob* column);
  void RichTextEdit(void* first, void* second);
  RPCodeTable* GrowCodeTable(RPCodeTable* table, std::int32_t index, const char16_t* text, std::int32_t side);
  char16_t* ChildReportValue(RPGob* column, std::int32_t row, std::int32_t* isNull);
  std::int32_t GetDropDownDisplayText(char16_t* buffer, std::int32_t row, RPGob* column, std::int32_t format);
  std::int32_t BuildFindExpression(const char16_t* value, RPGob* column, std::int32_t side);
  std::int32_t FilterDropDownList(void* childWindow, const char16_t* typed);
  std::int32_t FilterDropDownListUpper(void* childWindow, char16_t* text);
  std::int32_t MatchesKeptName(const char16_t* name);
  void RetrieveDropDownReports(RPGob* column);
  // The two consuming translations give the text back when no service
  // takes it.
  char16_t* DisplayToDataValue(char16_t* display, std::int32_t column);
  std::int32_t FormatColumnValue(char16_t* buffer, std::int32_t row, std::int32_t column);
  RPCodeTable* BuildCodeTable(std::int32_t column);
  char16_t* FreeCodeTableTexts(RPGob* column, char16_t* display);
  std::int32_t PrinterMarginHitTest(std::int32_t x, std::int32_t y, void** cursor);
  std::int32_t PrinterComputeMetrics(kvp::HDC dc);
  std::int32_t PrinterSetClip(kvp::HDC dc, const kvp::gdi::Rect* area);
  std::int32_t ScrollPosition();
  std::int32_t OnHScroll(std::int32_t pane, std::int32_t code, std::int32_t position);
  std::int32_t OnVScroll(std::int32_t code, std::int32_t position);
  std::int32_t ScrollTo(std::int32_t code);
  std::int32_t SetSplit(std::int32_t position);
  std::int32_t SpreadSheetColumnAt(std::int32_t x, std::int32_t y);
  std::int32_t SpreadSheetClick(std::int32_t x, std::int32_t release);
  std::int32_t SpreadSheetPaint(RPPaintContext* context);
  std::int32_t LayoutNestedGrid(RPInstance* nested, std::int32_t width);
  std::intptr_t SpreadSheetCursorAt(std::int32_t x, std::int32_t y);
  std::int32_t SpreadSheetPress(std::int32_t x, std::int32_t y);
  std::int32_t SpreadSheetRelease(std::int32_t x);
  std::int32_t SpreadSheetAlignScroll(std::int32_t request, std::int32_t pane, std::int32_t delta);
  std::int32_t SpreadSheetColumnsInRect(const kvp::gdi::Rect& rect, std::vector<RPGob*>* list, std::int32_t first,
                                        std::int32_t last);
  std::int32_t SpreadSheetGridRight(std::int16_t pane);
  std::int32_t SpreadSheetColumnVisibility(RPObjectDef* definition);
  // The control object's selection operations (slots 5 to 9); without a
  // control object CtrlSetSelection answers 1 in the shared library's
  // environment 65538, else 0.
  void CtrlResetObjectList();
  void CtrlSetDCColors(RPPaintContext* context, RPGob* object, std::int32_t row);
  std::int32_t CtrlSetSelection(const char16_t* selection);
  char16_t* CtrlGetSelection();
  char16_t* CtrlGetSelectedData();
  // Graph (kind 9) and OLE objects (kind 12): drawing one, and an
  // operation over every one of the report.
  std::int32_t PaintGraph(RPGob* object, kvp::HDC dc, const kvp::gdi::Rect* rect);
  void DestroyGraphCaches(std::int32_t flag);
  std::int32_t PaintOleObject(RPGob* object, kvp::HDC dc, const kvp::gdi::Rect* rect);
  void DestroyOleControls(std::int32_t flag);
  void SaveOleObject(RPGob* object, std::int32_t flag);

  // Row heights (rows from 0): the group record in force for a row (a
  // record that starts a level with headers set), a row's height, and with
  // the group headers that start at it.
  const RPGroupBreak* GetRowGroupRecord(std::int32_t row, std::int32_t headers) const;
  std::int32_t GetRowHeight(std::int32_t row) const;
  std::int32_t GetRowHeightEx(std::int32_t row) const;
  // The running number (from 1) of the header of a group level (from 1)
  // that belongs to a row (from 0), the headers counted in the order the
  // rows are laid out, rows across a step at a time, over the levels that
  // break more than once and have a header band; 0 when the level is not
  // counted or no header of it comes before the row.
  std::int32_t GroupHeaderNumber(std::int32_t row, std::int32_t level) const;

  // Object geometry (the object's values; detail objects lie in the row
  // being evaluated): the rectangle moved down by offset, all -1 for no
  // object; x, y, width and height.
  void GetObjectRect(RPGob* object, kvp::gdi::Rect* out, std::int32_t offset) const;
  std::int32_t GetObjectX(RPGob* object) const;
  std::int32_t GetObjectY(RPGob* object) const;
  std::int32_t GetObjectWidth(RPGob* object) const;
  std::int32_t GetObjectHeight(RPGob* object) const;

  // The host callbacks and the host value, looked up on the instance (its
  // parent for a child instance), the crosstab's companion, then the outer
  // instance of a nested report; the web context asks the first callback
  // with every "/" of the name turned into "\\" (1 answered, else 0).
  RPHostCallback GetHostCallback() const;
  RPHostCallback GetHostCallback2() const;
  std::int32_t GetWebContextValue(const char16_t* name, char16_t* buffer, std::int32_t size) const;
  bool HasWebContext() const;
  void* GetHostValue() const;

  // Members, in the order the report keeps them.
  void* runtimeBlock[2] = {};
  char16_t** nameLists = nullptr;  // 38 texts: 12, 12, 7 and 7
  RPInstance* instance;
  RPGroup* firstGroup = nullptr;
  RPHeaderBand* firstHeader = nullptr;
  RPDetailBand* detail = nullptr;
  RPSummaryBand* summary = nullptr;
  RPFooterBand* footer = nullptr;
  RPForegroundBand* foreground = nullptr;
  RPBackgroundBand* background = nullptr;
  RPTable* table = nullptr;
  RPObject* parts[RP_REPORT_PART_COUNT] = {};  // by RPReportPart
  void* deviceContext = nullptr;
  std::int32_t runtimeWord[2] = {};
  RPGroup* lastGroup = nullptr;
  RPHeaderBand* lastHeader = nullptr;
  bool treeBorrowed = false;
  RPRuntimeService* services[RP_SERVICE_COUNT] = {};  // by RPServiceSlot
  shhash* nameTable = nullptr;  // name to graphic object
  std::uint32_t flags = 0;
  std::int32_t constructed = 0;
  bool nameTablesBorrowed = false;
  std::int32_t runtimeWord2[2] = {};
  void* hostValue = nullptr;  // a value the host keeps with the report
  // Non-zero while the group sort is held back (rows are being inserted or
  // moved by the data store).
  std::int32_t groupSortHold = 0;

  // A brush mode of 1 to 6, else 0: when a mode is stored, and when it is
  // answered or written.
  static std::int16_t ValidBrushMode(std::int16_t mode) { return mode >= 1 && mode <= 6 ? mode : 0; }
  static std::int16_t BrushModeCode(std::int16_t mode) { return ValidBrushMode(mode); }

  RPObject* Part(RPReportPart part) const { return parts[static_cast<int>(part)]; }
  RPRuntimeService* Service(RPServiceSlot slot) const { return services[static_cast<int>(slot)]; }

 protected:
  void DestroyContents();
  bool destroyed_ = false;
};

// A service of that kind in any of the report's slots, or none.
template <class T>
T* rpFindService(const RPRowpane* report) {
  for (int i = 0; report && i < RP_SERVICE_COUNT; ++i)
    if (T* s = dynamic_cast<T*>(report->services[i])) return s;
  return nullptr;
}

class RPCrosstabRP : public RPRowpane {
 public:
  using RPRowpane::RPRowpane;
};

class RPLabelRP : public RPRowpane {
 public:
  using RPRowpane::RPRowpane;
};

class RPRichTextRP : public RPRowpane {
 public:
  using RPRowpane::RPRowpane;
};

// What the object classes give the object tree: the band, group and report
// operations and the makers of the object kinds. The classes install them
// when the engine starts; an operation left none does nothing (Describe and
// Modify of a band answer 1, of a group -1).
using RPGobMaker = RPGob* (*)(RPObjectDef* definition);
enum class RPQueryItem : std::uint8_t { Mode, Sort, Clear };
// X(entry, type, default, kind); none by default: the parts of the library that own them fill them in.
#define RP_OBJECT_HOOKS(X)                                                                                           \
  X(bandDescribe, std::int16_t(RPRequestContext* context, RPBand* band, const char16_t* path),                       \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(bandModify, std::int16_t(RPRequestContext* context, RPBand* band, const char16_t* path),                         \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(bandWrite, void(RPRequestContext* writer, RPBand* band),                                                         \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(groupDescribe, std::int16_t(RPRequestContext* context, RPGroup* group, const char16_t* path),                    \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(groupModify, std::int16_t(RPRequestContext* context, RPGroup* group, const char16_t* path),                      \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(groupWrite, void(RPRequestContext* writer, RPGroup* group),                                                      \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(reportWrite, void(RPRequestContext* writer, RPRowpane* report),                                                  \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(reportDescribe, std::int16_t(RPRequestContext* context, RPRowpane* report, const char16_t* path),                \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(reportModify, std::int16_t(RPRequestContext* context, RPRowpane* report, const char16_t* path),                  \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* Describe and Modify of a data column through a column object without a */                                       \
  /* definition (the column class's): 0 done, 1 failed. */                                                           \
  X(columnDescribe, std::int16_t(RPRequestContext* context, const char16_t* path, std::int16_t column),              \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(columnModify, std::int16_t(RPRequestContext* context, const char16_t* path, std::int16_t column),                \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* A Modify request applied to the report (the request layer's); its */                                            \
  /* error text, or none. */                                                                                         \
  X(modifyApply, char16_t*(RPRowpane* report, const char16_t* request),                                              \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* A column definition over an expression data column turned into a */                                             \
  /* compute definition in its place (the column definition freed); none */                                          \
  /* when nothing was made. */                                                                                       \
  X(columnToCompute, RPObjectDef*(RPCompileContext* context, RPObjectDef* column, RPAttrValue* expression),          \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* The objects on a data column that moved down in the column array take */                                        \
  /* its new number. */                                                                                              \
  X(columnMoved, void(RPInstance* instance, std::int16_t from, std::int16_t to),                                     \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* The run-time service of a slot made for a report (the control window's */                                       \
  /* layer installs its paint service); none when nothing was made. */                                               \
  X(createService, RPRuntimeService*(RPRowpane* report, RPServiceSlot slot),                                         \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* The tree object every report keeps (the tree style's), made when the */                                         \
  /* engine services make none. */                                                                                   \
  X(createTree, RPObject*(RPRowpane* report),                                                                        \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* A presentation, web or export part over its record, asked by the */                                             \
  /* engine services' base; none when nothing was made. */                                                           \
  X(createPart, RPObject*(RPRowpane* report, RPReportPart part, void* record),                                       \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* Lets go of the records of the instance that live outside its storage */                                         \
  /* (the export and import template lists) when a compile fails before */                                           \
  /* the report object, whose parts own them, was made. */                                                           \
  X(releaseRecords, void(RPInstance* instance),                                                                      \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* Modify of "rowpane.querymode", "rowpane.querysort" (byName for the */                                           \
  /* value "name") and "rowpane.queryclear" through the query-mode object: */                                        \
  /* 0 done, 1 refused; none refuses them. */                                                                        \
  X(queryModify, std::int16_t(RPRowpane* report, RPQueryItem item, std::int16_t on, std::int16_t byName),            \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  /* The cell selection of the report's control object, for Describe and */                                         \
  /* Modify of "rowpane.selected" and "rowpane.selected.data": the */                                                \
  /* selection as text (data 0) or the display texts of its cells (data */                                           \
  /* 1), a new text of the instance's pool or none without a control */                                              \
  /* object; a text taken as the new selection: non-zero when taken. */                                              \
  X(selectionText, char16_t*(RPRowpane* report, std::int16_t data),                                                  \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))                      \
  X(setSelection, std::int32_t(RPRowpane* report, const char16_t* text),                                             \
    nullptr, KV_SEAM_STANDIN("the part of the library that fills it in is not in the program"))

struct RPObjectHooks {
  RP_OBJECT_HOOKS(KV_SEAM_MEMBER)
  RPGobMaker makers[16];
};
RPObjectHooks& rpObjectHooks();

// Makes the report object of the record's processing style (2 label, 4
// crosstab, 7 rich text, any other the plain report) into *out. 1 made; 0
// for no record or a failed allocation, with *out none.
std::int32_t rpCreateRowpaneObject(RPInstance* instance, RPRowpane** out);
// The report object of an instance; 0 and none for no instance.
std::int32_t rpGetRowpaneOfInstance(RPInstance* instance, RPRowpane** out);
// The report object of a window whose window word 0 holds an instance: 1,
// else 0 and none.
std::int32_t rpGetRowpaneOfWindow(void* window, RPRowpane** out);

// Test hook: the allocation of objects and services fails from the n-th
// next one on for count allocations (0 turns it off).
void rpFailObjectAllocations(std::int32_t nth, std::int32_t count = 1);
