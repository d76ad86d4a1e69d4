/*
 * Answers the engine's questions about an instance from plain public fields, so a test sets the
 * state it wants and afterwards reads back which calls were made. Constructing the fake installs
 * it and destroying it reinstalls the one before, so nested fakes must end in reverse order.
 * Questions about a column object go through one lookup that falls back to default values, while
 * several others fall back to the base class when their setting is empty or zero. Objects, layouts
 * and code tables in the settings are borrowed pointers, which the test keeps alive.
 */
#pragma once
// A recording stand-in for the services around the data store, for tests:
// the instance's query mode, default formats and nesting, column objects
// with their fields, page layout, and the owners of blob items. It installs
// itself while it lives.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/format/shformat.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpinstservices.h"

// A column object of a test: a graphic object over a definition of its
// own.
class TestGob : public RPGob {
 public:
  // The base receives the address of this object's own def, so a gob and its definition share one
  // lifetime. The kind and band are written in the body, after def's own initialiser has run.
  explicit TestGob(std::int16_t kind = RP_GOB_COLUMN, RPBandDef* band = nullptr) : RPGob(&def) {
    def.kind = kind;
    def.band = band;
  }
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  // Answers 0 without calling the visitor.
  std::int32_t Accept(IRPVisitor*) override { return 0; }

  RPObjectDef def{};
};

class FakeInstanceServices : public RPInstanceServices {
 public:
  // What the fake answers about one column object. The initial values double as the answers for an
  // object the test never registered.
  struct Column {
    std::int16_t tab = 0;
    std::int16_t number = 0;
    std::int32_t rowOffset = 0;
    std::uint8_t flags = 0;
    void* editStyle = nullptr;
    std::uint32_t editFlags = 0;
    bool queryProtected = false;
    std::int16_t editor[2] = {};
    std::u16string format;  // a date-time mask compiled on use; empty for none
    // The two flags matter only when format is not empty. With both set the string compiler is
    // chosen, with neither the date-time one.
    bool numericFormat = false;
    bool stringFormat = false;
  };

  // The setter returns the services installed until now, which the destructor puts back.
  FakeInstanceServices() : previous_(rpSetInstanceServices(this)) {}
  ~FakeInstanceServices() override { rpSetInstanceServices(previous_); }
  // A copy would not be the installed object, yet its destructor would still reinstall previous_.
  FakeInstanceServices(const FakeInstanceServices&) = delete;
  FakeInstanceServices& operator=(const FakeInstanceServices&) = delete;

  // Default formats from masks (empty: the base's).
  void SetDefaultFormats(const char16_t* number, const char16_t* datetime, const char16_t* date, const char16_t* time) {
    // The slot numbers must follow the values of RPFormatKind, as DefaultFormat casts the kind
    // straight to an index.
    Compile(formats_[0], number, true);
    Compile(formats_[1], datetime, false);
    Compile(formats_[2], date, false);
    Compile(formats_[3], time, false);
  }

  bool IsQueryMode(const RPInstance*) override { return queryMode; }
  bool IsQueryEdit(const RPInstance*) override { return queryEdit; }
  std::int32_t QueryState(const RPInstance*) override { return queryState; }
  bool IsNestedReport(const RPInstance*) override { return nested; }
  bool HasRowChildObjects(const RPInstance*) override { return rowChildren; }
  bool ColumnsLeaveTabOrder(const RPInstance*) override { return leaveTabOrder; }
  bool IsRetrievingNested(const RPInstance*) override { return retrievingNested; }
  void CountNestedRow(RPInstance*) override { ++nestedRows; }
  // A rowsAcross of 0 means not set and passes the question to the base class.
  std::int32_t RowsAcross(const RPInstance* r) override {
    return rowsAcross ? rowsAcross : RPInstanceServices::RowsAcross(r);
  }
  // A slot is empty when its mask was null, was never set or did not compile, and the base class
  // then answers. The pointer is good until SetDefaultFormats runs again.
  const char16_t* DefaultFormat(const RPInstance* r, RPFormatKind kind) override {
    const std::u16string& f = formats_[static_cast<int>(kind)];
    return f.empty() ? RPInstanceServices::DefaultFormat(r, kind) : f.c_str();
  }
  std::uint32_t CurrentEditFlags(const RPInstance*) override { return currentEditFlags; }
  void SharersRowAdded(RPInstance*, std::int32_t row) override { sharerRows.push_back(row); }
  void SetGroupSortHold(RPInstance*, std::int32_t hold) override { groupSortHold = hold; }
  // Only a positive hold counts, so both the initial -1 and a recorded 0 answer false.
  bool GroupSortHold(const RPInstance*) override { return groupSortHold > 0; }
  // Answers 0 for a criterion listed in validCriteria and 1 for another. A null text is logged as
  // "<null>" but looked up as the empty text, so it gives 0 just when validCriteria holds an empty
  // entry.
  std::int32_t SetQueryCriteria(RPInstance*, std::int32_t, std::int32_t, const char16_t* text) override {
    criteria.push_back(text ? text : u"<null>");
    return validCriteria.count(text ? text : u"") ? 0 : 1;
  }
  bool HasTreeNodeTable(const RPInstance*) override { return treeNodes; }
  void ResetTreeNodes(RPInstance*) override { ++treeResets; }
  bool IsWindowVisible(const RPInstance*) override { return windowVisible; }
  bool AggregateRun(RPInstance*, RPObjectDef* o, std::int16_t* first, std::int16_t* end) override {
    auto it = aggregateRuns.find(o);
    // Both outputs stay untouched when the object has no entry.
    if (it == aggregateRuns.end()) return false;
    *first = it->second.first;
    *end = it->second.second;
    return true;
  }
  // Crosstab matching: the value index of each generated column, and the
  // header text of its columns from level 1 on.
  bool MatchColumn(RPInstance*, std::int32_t column, std::int16_t valueIndex) override {
    // Logged before the lookup, so columns without an entry show up too. With an entry {1,
    // u"East"} for column 3, that column matches value index 1 and no other.
    matchCalls.push_back(column);
    auto it = crosstabColumns.find(column);
    return it != crosstabColumns.end() && it->second.first == valueIndex;
  }
  bool MatchColumnHeader(RPInstance*, std::int32_t column, std::int16_t valueIndex, std::int16_t,
                         const char16_t* text) override {
    // Not logged in matchCalls. The value index and the exact text must both agree; a null text
    // matches nothing.
    auto it = crosstabColumns.find(column);
    return it != crosstabColumns.end() && it->second.first == valueIndex && text && it->second.second == text;
  }

  RPPageLayout* PageLayout(RPInstance* r) override {
    auto it = layouts.find(r);
    return it == layouts.end() ? nullptr : it->second;
  }
  RPInstance* CompositeOf(RPInstance*) override { return composite; }
  RPInstance* EnclosingOf(RPInstance*) override { return enclosing; }
  // Keeps the pointer, not a copy, so a test may look into a recorded page only while that page
  // exists.
  void ShowPage(RPInstance*, const RPPageRecord* page) override { shownPages.push_back(page); }
  RPPageWidths PageWidths(RPInstance*) override { return pageWidths; }

  std::int16_t TabSequence(const RPGob* o) override { return Get(o).tab; }
  // Adds an entry for an object that had none, with its other fields at their defaults; the
  // getters add nothing.
  void SetTabSequence(RPGob* o, std::int16_t sequence) override { columns[o].tab = sequence; }
  std::int16_t ColumnNumber(const RPGob* o) override { return Get(o).number; }
  std::int32_t RowOffset(const RPGob* o) override { return Get(o).rowOffset; }
  std::uint8_t ColumnFlags(const RPGob* o) override { return Get(o).flags; }
  void* EditStyle(const RPGob* o) override { return Get(o).editStyle; }
  std::uint32_t EditStyleFlags(const RPGob* o) override { return Get(o).editFlags; }
  bool QueryProtected(const RPGob* o) override { return Get(o).queryProtected; }
  // Any nonzero value of which picks the second slot.
  std::int16_t EditorField(const RPGob* o, int which) override { return Get(o).editor[which ? 1 : 0]; }
  const char16_t* DisplayFormat(RPInstance* r, RPGob* o) override {
    // Logged first, so requests that end in null are counted as well.
    formatRows.push_back(r->evaluationRow);
    const Column& c = Get(o);
    if (c.format.empty()) return nullptr;
    // One buffer for each object, refilled on each call. A pointer returned earlier for the same
    // object may go stale, while those of other objects hold, as map entries do not move.
    std::u16string& compiled = compiledFormats_[o];
    // The extra 64 units leave room for a compiled form longer than its mask: a mask of 10 units
    // gets a buffer of 74.
    compiled.assign(c.format.size() + 64, u'\0');
    const int size = static_cast<int>(compiled.size());
    const int rc = c.stringFormat    ? shformatCmplStringMask(compiled.data(), c.format.c_str(), size)
                   : c.numericFormat ? shformatCmplNumericMask(compiled.data(), c.format.c_str(), size)
                                     : shformatCmplDateTimeMask(compiled.data(), c.format.c_str(), size);
    // A mask the compiler refuses looks to the caller like no format at all.
    return rc == SHFORMAT_OK ? compiled.c_str() : nullptr;
  }
  void ForEachColumnObject(RPInstance* r, void (*visit)(RPInstance*, RPGob*, void*), void* data) override {
    // The callback must not add to or remove from columnObjects, which could invalidate the loop's
    // iterators.
    for (RPGob* o : columnObjects) visit(r, o, data);
  }
  // The three editor calls share one list, so a test can check their order relative to each other.
  void CreateEditor(RPInstance*, RPGob* o) override { editorCalls.push_back({"editor", o}); }
  void InkEditSetup(RPInstance*, RPGob* o) override { editorCalls.push_back({"ink", o}); }
  void RichTextEdit(RPInstance*, RPGob* o) override { editorCalls.push_back({"rich", o}); }
  RPCodeTable* BuildCodeTable(RPInstance*, std::int32_t column) override {
    // Logged even when no table is registered and the answer is null.
    codeTablesBuilt.push_back(column);
    auto it = codeTables.find(column);
    return it == codeTables.end() ? nullptr : it->second;
  }
  RPObjectDef* FindObject(RPInstance*, const char16_t* name) override {
    // The key is built as a std::u16string, so name must not be null. The match is exact,
    // including case.
    auto it = names.find(name);
    return it == names.end() ? nullptr : it->second;
  }
  // Objects are visible unless listed. The sets invisible and hidden are independent: an entry in
  // one does not change the other answer.
  bool IsVisible(RPInstance*, RPObjectDef* o) override { return !invisible.count(o); }
  bool IsHidden(RPInstance*, RPObjectDef* o) override { return hidden.count(o) != 0; }
  bool Extent(RPInstance*, RPObjectDef* o, RPObjectExtent* out) override {
    auto it = extents.find(o);
    if (it == extents.end()) return false;
    *out = it->second;
    return true;
  }
  bool CrosstabSourceNames(RPInstance*, char16_t*** out, std::int32_t* count) override {
    if (sourceNames.empty()) return RPInstanceServices::CrosstabSourceNames(nullptr, out, count);
    // Rebuilt on each call to follow the current sourceNames. The entries point into those
    // strings, so changing sourceNames or asking again can invalidate an array handed out earlier.
    sourcePointers.clear();
    for (std::u16string& s : sourceNames) sourcePointers.push_back(s.data());
    *out = sourcePointers.data();
    *count = static_cast<std::int32_t>(sourcePointers.size());
    return true;
  }
  // Nothing is released, because the array and its texts belong to the fake; the count shows that
  // the caller gave the names back.
  void FreeCrosstabSourceNames(RPInstance*, char16_t**, std::int32_t) override { ++sourceNamesFreed; }
  void CloseOleBlob(RPInstance*, void* blob) override { closedBlobs.push_back(blob); }
  void ReleaseInkPicture(RPInstance*, void* blob) override { releasedInks.push_back(blob); }
  bool BlobBytes(RPInstance*, RPObjectDef*, std::int32_t, std::int32_t, std::int32_t, void* item,
                 std::vector<std::uint8_t>* out) override {
    if (!item) return false;
    // Looked up by the address of the item; the caller gets a copy of the bytes.
    auto it = blobBytes.find(item);
    if (it == blobBytes.end()) return false;
    *out = it->second;
    return true;
  }
  bool TakeBlobBytes(RPInstance*, RPObjectDef*, std::int32_t, std::int32_t row, std::int32_t,
                     const std::uint8_t* bytes, std::size_t count) override {
    // The bytes are copied, so the caller's buffer need not outlive the call. Of the numbers
    // passed in, the row and the length survive.
    takenBlobs.push_back({row, std::vector<std::uint8_t>(bytes, bytes + count)});
    return true;
  }

  // Settings.
  bool queryMode = false;
  bool queryEdit = false;
  std::int32_t queryState = 0;
  bool nested = false;
  bool rowChildren = false;
  bool leaveTabOrder = false;
  bool retrievingNested = false;
  std::int32_t rowsAcross = 0;
  std::uint32_t currentEditFlags = 0;
  std::map<const RPGob*, Column> columns;
  std::vector<RPGob*> columnObjects;
  std::map<std::int32_t, RPCodeTable*> codeTables;
  std::map<std::u16string, RPObjectDef*> names;
  std::set<RPObjectDef*> invisible;
  std::set<RPObjectDef*> hidden;
  std::map<RPObjectDef*, RPObjectExtent> extents;
  std::map<RPInstance*, RPPageLayout*> layouts;
  RPInstance* composite = nullptr;
  RPInstance* enclosing = nullptr;
  RPPageWidths pageWidths{0, 0, 0, 0, true};
  std::vector<std::u16string> sourceNames;
  bool treeNodes = false;
  std::set<std::u16string> validCriteria;  // the criteria the query-mode object takes
  std::vector<std::u16string> criteria;    // every criterion asked about
  bool windowVisible = false;
  std::map<RPObjectDef*, std::pair<std::int16_t, std::int16_t>> aggregateRuns;
  std::map<std::int32_t, std::pair<std::int16_t, std::u16string>> crosstabColumns;

  // Records.
  std::int32_t nestedRows = 0;
  // Starts below 0 so that a test can tell no call from one that set 0.
  std::int32_t groupSortHold = -1;
  std::int32_t sourceNamesFreed = 0;
  std::int32_t treeResets = 0;
  std::vector<std::int32_t> matchCalls;
  std::vector<std::int32_t> sharerRows;
  std::vector<std::int32_t> formatRows;  // the evaluation row at each format request
  std::vector<std::pair<std::string, RPGob*>> editorCalls;
  std::vector<std::int32_t> codeTablesBuilt;
  std::vector<const RPPageRecord*> shownPages;
  std::vector<void*> closedBlobs;
  std::vector<void*> releasedInks;
  std::map<void*, std::vector<std::uint8_t>> blobBytes;  // the bytes of each blob item
  std::vector<std::pair<std::int32_t, std::vector<std::uint8_t>>> takenBlobs;

 private:
  // Looks up without inserting. The shared default gives unknown objects a reference that stays
  // valid.
  const Column& Get(const RPGob* o) {
    static const Column none;
    auto it = columns.find(o);
    return it == columns.end() ? none : it->second;
  }
  static void Compile(std::u16string& out, const char16_t* mask, bool numeric) {
    // Cleared first, so a null or refused mask leaves the slot empty instead of keeping an earlier
    // format.
    out.clear();
    if (!mask) return;
    std::u16string buffer(256, u'\0');
    const int rc = numeric ? shformatCmplNumericMask(buffer.data(), mask, 256)
                           : shformatCmplDateTimeMask(buffer.data(), mask, 256);
    // Assigning from c_str() cuts the text at its first terminator and drops the rest of the 256
    // units.
    if (rc == SHFORMAT_OK) out = buffer.c_str();
  }

  RPInstanceServices* previous_;
  std::u16string formats_[4];
  // Holds the texts that DisplayFormat returns, so they outlive the call.
  std::map<const RPGob*, std::u16string> compiledFormats_;
  std::vector<char16_t*> sourcePointers;
};
