#pragma once
// Nested reports at run time: a report object (kind 11) in a band of a
// parent report shows another report whose rows belong to one row of the
// parent, the master row. One nested instance is made per parent and
// report object, the first time a master row needs it, and shared by all
// master rows; what differs from row to row (the rows of its three
// buffers, its page table and its place) is kept per master row in a
// NestedRowState and moved into the shared instance while the instance is
// acquired for that row.
//
// The records live in the pools of their instances: a nested instance's
// NestedLink in its own pool, a parent row's NestedRowRecord (in the row's
// own row slot, RPRowSlot::rowObjects), its NestedReportLists and the
// NestedRowStates in the parent's pool. A state's rows are rows of the
// nested instance's table.
#include <cstdint>
#include <vector>

#include "base/contracts/retrieveargs.h"
#include "engine/control/rppagelayout.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rprecords.h"
#include "platform/gdi/types.h"

class RPGob;
class RPBand;
class RPTree;
struct RPPageLayout;
struct NestedRowState;

// The band kind of the parent band that holds a report object.
enum NestedBandKind : std::uint16_t {
  NESTED_BAND_DETAIL = 1,
  NESTED_BAND_HEADER = 2,  // the header band and every extra header band
  NESTED_BAND_FOOTER = 3,
  NESTED_BAND_SUMMARY = 4,
  NESTED_BAND_GROUP_HEADER = 5,
  NESTED_BAND_GROUP_TRAILER = 6,
  NESTED_BAND_BACKGROUND = 7,
  NESTED_BAND_FOREGROUND = 8,
};

// NestedLink::flags.
inline constexpr std::uint16_t NESTED_LINK_RECURSION = 0x0001;      // root: no nested report is retrieved any more
inline constexpr std::uint16_t NESTED_LINK_RETRIEVING = 0x0002;     // the nested instance runs its own retrieve
inline constexpr std::uint16_t NESTED_LINK_CANCELLED = 0x0004;      // a retrieval of the report was cancelled
inline constexpr std::uint16_t NESTED_LINK_PAINTED_IN_VIEW = 0x0008;
inline constexpr std::uint16_t NESTED_LINK_POSITIONS = 0x4000;      // positions evaluated
inline constexpr std::uint16_t NESTED_LINK_LAID_OUT_IN_PREVIEW = 0x0020;

// NestedRowState::status.
inline constexpr std::uint16_t NESTED_STATE_STYLE_REFUSED = 0x0200;
inline constexpr std::uint16_t NESTED_STATE_LOAD_FAILED = 0x0400;
inline constexpr std::uint16_t NESTED_STATE_NO_RETRIEVE = 0x0800;
inline constexpr std::uint16_t NESTED_STATE_ROWS_HELD = 0x1000;
inline constexpr std::uint16_t NESTED_STATE_CRITERIA_REFUSED = 0x4000;
inline constexpr std::uint16_t NESTED_STATE_RELAYOUT = 0x8000;
// An owner-row state with any of these stops the reuse of its instance.
inline constexpr std::uint16_t NESTED_STATE_NO_REUSE = 0x4600;

// One report object that got a nested instance under a root, keyed by the
// object (its full address).
struct NestedReportEntry {
  NestedRowState* state;  // the state that made the instance
  RPReportDef* object;
  RPInstance* instance;
  std::int16_t depth;
  std::int32_t top;
};

// A block of row pointers with its count and capacity: the rows of one
// buffer kept aside.
struct NestedRows {
  RPRow** rows;
  std::int32_t count;
  std::int32_t capacity;
};

// The link of an instance: of a nested instance to its parent and root;
// of a root (a report whose definition holds report objects) its states
// and objects. The page layout reads and writes `layout`.
struct NestedLink {
  RPNestedLink layout;
  std::int32_t left;         // x in the root's coordinates
  std::int32_t topPrint;     // top in print units
  std::int32_t top;          // y of the object in its band for the master row
  std::int32_t masterRow;
  std::int32_t layoutValue[2];
  RPInstance* root;
  RPInstance* parent;
  std::int32_t detailOrigin;
  std::int32_t trailerExtra;
  RPReportDef* reportObject;
  RPGob* object;             // the run-time object of reportObject in the parent
  // Root only: every state holding a nested instance made under it, and
  // the entries of the report objects.
  NestedRowState** states;
  std::int32_t stateCount, stateCapacity;
  NestedReportEntry** entries;
  std::int32_t entryCount, entryCapacity;
  kvp::HDC layoutDC;
  kvp::gdi::Rect area;
  std::uint16_t useCount;
  std::uint16_t bandKind;
  std::uint16_t flags;
  // What names the instance's rows in a saved report file: its qualified
  // row name, and (of a nested master) its qualified row path as of the
  // last save; texts of the instance's pool, made by a save.
  char16_t* savedName;
  char16_t* savedPath;
  // The master row's state whose tree the instance's tree holds while the
  // instance serves that row; none while it holds its own.
  NestedRowState* treeState;
};

// Nine slots, one per kind of band, each none or a NestedReportList.
struct NestedRowRecord {
  struct NestedReportList* slots[9];
};

// Entry i (1-based) is the state of the report object numbered i.
struct NestedReportList {
  std::int32_t count;
  NestedRowState* entries[1];
};

struct NestedRowState {
  RPInstance* instance;
  NestedRows primary;
  RPPageLayout* pageLayout;  // owned
  std::int32_t pageCount;
  std::int32_t masterRow;
  NestedRows filter;
  NestedRows deleted;
  RPReportDef* reportObject;
  std::int32_t trailerExtra;
  std::int32_t left;
  std::int32_t topPrint;
  std::int32_t top;
  std::int32_t layoutHeight;  // the nested report's laid-out height for the row
  std::int32_t layoutValue;   // the parent link's first page-layout value when the height was computed
  std::uint16_t bandKind;
  std::uint16_t status;
  RPTree* tree;               // the tree state of the row (tree style), or none
};

// ---- records
// The link of an instance, none when it has none; made (zeroed) on demand.
NestedLink* NestedReportLink(RPInstance* instance);
NestedLink* NestedReportMakeLink(RPInstance* instance);
// The outermost instance of the chain (the instance itself when it is not
// nested).
RPInstance* NestedReportRoot(RPInstance* instance);
// The slot (1 to 9) and kind of a band of the parent; 0 for an unknown band.
std::int32_t NestedReportSlotOf(RPInstance* parent, const RPBandDef* band, std::uint16_t* kind);
// Stores a list in the row's record (made when missing) for the band; the
// kind, 1 for an unknown band (nothing stored).
std::uint16_t NestedReportSetRowData(RPInstance* parent, const RPBandDef* band, std::int32_t row,
                                     NestedReportList* list);
// The state of (row, report object), made with its record and list when
// missing (the list grown to the object's number); none when the row has
// no row slot.
NestedRowState* NestedReportMakeState(RPInstance* parent, RPReportDef* reportObject, std::int32_t row);
// The list's entry index + 1 for (row, band), none when absent. A slot that
// holds the empty marker of the old 32-bit form counts as empty.
NestedRowState* NestedReportGetRowItem(RPInstance* parent, std::int16_t index, std::int32_t row,
                                       const RPBandDef* band);

// The states of a parent row (every band's, in object order), up to max.
std::int32_t NestedReportRowStates(RPInstance* parent, std::int32_t row, NestedRowState** out, std::int32_t max);

// ---- acquire and release
// The instance NestedReportAcquire would give for (row, object), found
// without attaching the row's rows to it or counting a use.
RPInstance* NestedReportFind(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band);
RPInstance* NestedReportAcquire(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band,
                                RPReportDef* reportObject);
void NestedReportRelease(RPInstance* nested, std::int32_t row = -1);
void NestedReportStoreRowState(RPInstance* parent, RPInstance* nested, RPReportDef* reportObject,
                               NestedRowState* state, bool first, std::int32_t row, kvp::HDC dc);
// The nested instance's current buffers back into the state of master row
// 0 (of the given row); then the root laid out again and repainted.
void NestedReportSyncBuffers(RPInstance* nested);
void NestedReportSyncBuffersForRow(RPInstance* nested, std::int32_t row);
void NestedReportReleaseChain(RPInstance* nested);
std::int32_t NestedReportDepth(RPInstance* instance, std::int32_t start);
bool NestedReportIsAncestor(RPInstance* nested, RPInstance* instance);
void NestedReportClearRowLayout(RPInstance* nested);
// "%s_%u" of the report object numbers (and master rows + 1) from the
// innermost level out; none for a root. Texts in the pool given.
char16_t* NestedReportQualifiedRowName(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool);
char16_t* NestedReportQualifiedRowPath(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool);
void NestedReportCopyPreviewSettings(RPInstance* nested);
void NestedReportCopyPrintSettings(RPInstance* nested);
// Frees the nested data of a parent row (its record, lists and states;
// the rows of the states); a nested instance whose last state goes is
// destroyed.
void NestedReportFreeRowObjects(RPInstance* parent, RPRowSlot* slot);
// Every master row's state of the report object freed, with its instance.
void NestedReportForgetObject(RPInstance* parent, RPReportDef* reportObject);

// ---- retrieval and layout
// A nested definition by name: from the root's report file, else the
// parent's libraries, else a report file of that name; none when none
// holds it. Freed again with NestedReportFreeDefinition while it is no
// live instance.
RPInstance* NestedReportLoadDefinition(RPInstance* root, RPInstance* parent, const char16_t* name);
void NestedReportFreeDefinition(RPInstance* definition);
bool NestedReportRetrieve(RPInstance* parent, RPReportDef* reportObject, std::int32_t row, bool retrieve,
                          kvp::HDC dc);
// The argument block of the nest arguments for the parent's evaluation
// row (entries and values in the parent's pool), or none after message 39.
RPRetrieveArgs* NestedReportBuildArguments(RPInstance* parent, const RPArgumentList* descriptors,
                                           const RPNestArguments* expressions);
void NestedReportFreeArguments(RPInstance* parent, RPRetrieveArgs* arguments);
void NestedReportComputePosition(RPInstance* parent, RPInstance* nested, RPReportDef* reportObject,
                                 NestedRowState* state, std::int32_t row, kvp::HDC dc);
bool NestedReportHasSiblingAbove(RPInstance* nested);

// The nested instance of one master row held for a scope.
class RPNestedReport {
 public:
  explicit RPNestedReport(bool owns) : owns_(owns) {}
  virtual ~RPNestedReport();
  RPNestedReport(const RPNestedReport&) = delete;
  RPNestedReport& operator=(const RPNestedReport&) = delete;
  RPInstance* Resolve(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band,
                      RPReportDef* reportObject);
  void Release();
  void SyncBuffers();
  // The height in pixels of the nested report for the master row (laid
  // out, its results kept in the row's state); -1 when retrieval failed, 0
  // without an instance. The object's height cache answers when it holds
  // the row's height.
  // `holder`, when given, is the parent's object of the definition (else
  // it is looked up).
  static std::int32_t ComputeHeight(RPInstance* parent, RPInstance* nested, RPReportDef* reportObject,
                                    std::int32_t row, kvp::HDC dc, RPGob* holder = nullptr);
  RPInstance* held() const { return instance_; }

  // Layouts run for heights (not answered from the height cache), for tests.
  static std::int32_t layouts;

 protected:
  RPInstance* owner_ = nullptr;
  RPInstance* instance_ = nullptr;
  std::int32_t row_ = -1;
  bool owns_;
};

// Where one band of a nested report stands in a paint pass and what of it
// is drawn, from the top of the object's area in the nested report's own
// coordinates.
struct NestedBandPlace {
  RPBandDef* band;
  std::int32_t top, bottom;          // where the band's objects stand
  std::int32_t clipTop, clipBottom;  // what of it is drawn
};

// The painter of a nested report: holds the instance while it paints.
class RPNestedReportPainter : public RPNestedReport {
 public:
  RPNestedReportPainter() : RPNestedReport(true) {}
  ~RPNestedReportPainter() override { Unplace(); }
  // Paints the nested report of the row inside the area of the parent's
  // paint (client pixels of the parent's context); the area it took into
  // *frame. 1 when painted, 0 when nothing was.
  std::int32_t Paint(RPInstance* parent, RPGob* object, std::int32_t row, RPPaintContext* context,
                     const kvp::gdi::Rect& area, kvp::gdi::Rect* frame);
  // Holds the row's nested instance placed as Paint places it in the
  // area: its view and rows as painted, its client the area it takes
  // (into *taken, client pixels of the parent). False when nothing would
  // be painted. Unplace (or the end of the painter) puts everything back
  // and lets the instance go.
  bool Place(RPInstance* parent, RPGob* object, std::int32_t row, const kvp::gdi::Rect& area,
             kvp::gdi::Rect* taken);
  void Unplace();

 private:
  bool placed_ = false;
  RPViewState savedView_{};
  std::int32_t savedFirst_ = -1, savedLast_ = -1;
  kvp::gdi::Rect area_{};
  // The top left of the object's area: the nested report's origin.
  kvp::gdi::Point origin_{};
  std::vector<NestedBandPlace> bands_;
  std::int32_t width_ = 0, client_ = 0, firstTop_ = 0;
  std::int32_t columns_ = 1, columnWidth_ = 0;
  // The index of the nested page painted (its first column's), among the
  // pages of its table.
  std::int32_t pageIndex_ = 0;
  bool recalc_ = false;      // the rows painted are not all: aggregates recalculated
  kvp::HDC dc_ = nullptr;    // the context painted on, while Paint places
};

// Every instance operation that a caller may apply to a nested report's
// handle works under a guard: for a nested instance the guard holds it
// acquired for master row 0 (none when that row has no state) and lets it
// go at the end.
class NestedInstanceGuard {
 public:
  NestedInstanceGuard(RPInstance* instance, bool useShareOwner);
  static NestedInstanceGuard FromWindow(void* window, bool useShareOwner);
  ~NestedInstanceGuard();
  NestedInstanceGuard(NestedInstanceGuard&& other) noexcept : instance_(other.instance_) { other.instance_ = nullptr; }
  NestedInstanceGuard(const NestedInstanceGuard&) = delete;
  NestedInstanceGuard& operator=(const NestedInstanceGuard&) = delete;
  void Resolve(bool useShareOwner);
  void SyncBuffers();
  RPInstance* get() const { return instance_; }

 private:
  RPInstance* instance_ = nullptr;
};

// Installs the nested-report run time as the engine's (the library's entry
// does): the definition's nested-report run time, the page layout's nested
// services, the geometry's list of nested reports and the release of a
// row's nested data.
void rpInstallNestedReports();
