#pragma once
// What the data store and the engine utilities ask of a live report,
// answered from the instance layer and the control and styles over it (so
// it lies above them all, beside the interface layer): a column object's display format, raw
// value and edit-style record, the query-mode object's state, the nested
// and composite reports a report sits in, the page widths of print and
// preview, the extents and visibility of objects, the crosstab's source
// names, the embedded objects to rebuild, the blob cells of change blobs
// and ink pointers, the reports that share the rows, and the records a row
// keeps for each report. The library's entry installs it.
#include "engine/definition/util/rpinstservices.h"

// RPInstance::optionFlags: the report's column objects leave the tab order
// (and its compile errors are suppressed softly).
inline constexpr std::uint32_t RP_OPTION_NO_TAB_ORDER = 0x10;

class RPLiveInstanceServices final : public RPEngineInstanceServices {
 public:
  // ---- the control instance and its query-mode object
  // In query mode with query sort on, the sort row (row 0) is edited
  // through the query-sort list; the query state is the current row.
  bool IsQueryEdit(const RPInstance* r) override;
  std::int32_t QueryState(const RPInstance* r) override;
  bool ColumnsLeaveTabOrder(const RPInstance* r) override;
  bool IsRetrievingNested(const RPInstance* r) override;
  // The edit-style word of the editor that is current (0 without one).
  std::uint32_t CurrentEditFlags(const RPInstance* r) override;
  const char16_t* WebLocale(const RPInstance* r, int which) override;
  void SharersRowAdded(RPInstance* r, std::int32_t row) override;
  void ReleaseRowSlot(RPInstance* r, RPRowSlot* slot) override;
  void SetGroupSortHold(RPInstance* r, std::int32_t hold) override;
  bool GroupSortHold(const RPInstance* r) override;
  bool FocusRectHidden(const RPInstance* r) override;
  bool PaintsUnclipped(const RPInstance* r) override;
  // A replaced data table: query mode, the editors and the grid's column
  // list follow it.
  bool LeaveTable(RPInstance* r) override;
  void EnterTable(RPInstance* r, bool queryMode) override;

  // ---- page layout
  RPInstance* CompositeOf(RPInstance* r) override;
  RPInstance* EnclosingOf(RPInstance* r) override;
  bool ShowsNestedBackground(RPInstance* r) override;
  RPPageWidths PageWidths(RPInstance* r) override;
  void ShowPage(RPInstance* r, const RPPageRecord* page) override;
  bool SetPrinterClips(RPInstance* r) override;
  bool PreviewSheetTop(RPInstance* r, std::int32_t* top) override;

  // ---- column objects
  std::uint8_t ColumnFlags(const RPGob* object) override;
  void* EditStyle(const RPGob* object) override;
  bool QueryProtected(const RPGob* object) override;
  std::int16_t EditorField(const RPGob* object, int which) override;
  const char16_t* DisplayFormat(RPInstance* r, RPGob* object) override;
  RPGob* GridColumnAt(RPInstance* r, std::int32_t row, std::int32_t x, std::int32_t y) override;

  // ---- objects
  bool IsVisible(RPInstance* r, RPObjectDef* object) override;
  bool IsHidden(RPInstance* r, RPObjectDef* object) override;
  bool Extent(RPInstance* r, RPObjectDef* object, RPObjectExtent* out) override;
  bool CrosstabSourceNames(RPInstance* r, char16_t*** names, std::int32_t* count) override;
  void FreeCrosstabSourceNames(RPInstance* r, char16_t** names, std::int32_t count) override;
  void DiscardEmbedded(RPInstance* r, RPObjectDef* object) override;
  bool GraphFillsClient(RPInstance* r, const RPObjectDef* graph) override;
  void InkCursorRequest(RPInstance* r, RPObjectDef* ink, std::int32_t x, std::int32_t y) override;

  // ---- blob cells
  bool BlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row, std::int32_t column,
                 void* item, std::vector<std::uint8_t>* out) override;
  bool TakeBlobBytes(RPInstance* r, RPObjectDef* object, std::int32_t buffer, std::int32_t row, std::int32_t column,
                     const std::uint8_t* bytes, std::size_t count) override;
};

// Installs the live report's services as the engine's.
void rpInstallInstanceServices();
