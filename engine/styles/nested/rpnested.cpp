// Nested instances: the per-row records, acquiring and releasing the shared
// instance for a master row, the scope objects and the qualified names.
#include "engine/styles/nested/rpnested.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/styles/rptree.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace {

// Takes the block from the instance's storage pool and clears it, so pointers start null and
// counts start at zero. No constructor runs, and a failed allocation returns null, which callers
// must test.
template <typename T>
T* zeroed(RPInstance* r, std::size_t size = sizeof(T)) {
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(size), r->pool);
  if (block) std::memset(block, 0, size);
  return static_cast<T*>(block);
}

// A slot of the old 32-bit form that meant "empty": all bits but the two
// lowest of a 32-bit word.
bool empty_marker(const void* p) {
  // The value is widened without sign extension: on a 64-bit platform it matches
  // 0x00000000FFFFFFFC. Such a slot must be treated like null and must not be dereferenced.
  return reinterpret_cast<std::uintptr_t>(p) == std::uintptr_t{0xFFFFFFFCu};
}

// Row numbers are zero-based, so with a rowCount of 5 the rows 0 to 4 are accepted. With make set,
// a missing record is allocated from the parent's storage, which is also where
// NestedReportFreeRowObjects returns it. Null means no table, no such row or no memory.
NestedRowRecord* row_record(RPInstance* parent, std::int32_t row, bool make) {
  RPDataTable* t = parent ? parent->dataTable : nullptr;
  RPDataBuffer* b = t ? t->primaryBuffer : nullptr;
  if (!b || row < 0 || row >= b->rowCount || !b->rows[row]) return nullptr;
  RPRowSlot* slot = rpOwnRowSlot(t, b->rows[row]);
  if (!slot) return nullptr;
  if (!slot->rowObjects && make) slot->rowObjects = zeroed<NestedRowRecord>(parent);
  return static_cast<NestedRowRecord*>(slot->rowObjects);
}

[[maybe_unused]] void take_rows(RPDataBuffer* b, NestedRows* into) {
  if (!b) return;
  into->rows = b->rows;
  into->count = b->rowCount;
  into->capacity = b->capacity;
  b->rows = nullptr;
  b->ownsRows = false;
  b->rowCount = b->capacity = 0;
}

// Overwrites the buffer's array pointer without freeing what was there, so the buffer must already
// be detached or empty. Afterwards the buffer and the NestedRows value name the same array, and
// ownsRows is set if there is an array at all.
void give_rows(RPDataBuffer* b, const NestedRows& from) {
  if (!b) return;
  b->rows = from.rows;
  b->rowCount = from.count;
  b->capacity = from.capacity;
  b->ownsRows = from.rows != nullptr;
}

// Copies the pointer and counts and leaves the buffer as it is. Both sides then name one array, so
// a caller that ends the attachment must follow with detach. A null buffer leaves the target
// unchanged.
void read_rows(const RPDataBuffer* b, NestedRows* into) {
  if (!b) return;
  into->rows = b->rows;
  into->count = b->rowCount;
  into->capacity = b->capacity;
}

// Forgets the array without freeing it. Call this once the row state has the pointer, or after the
// array itself has been freed.
void detach(RPDataBuffer* b) {
  if (!b) return;
  b->rows = nullptr;
  b->ownsRows = false;
  b->rowCount = b->capacity = 0;
}

// The filter and delete buffers of a table, made on first use.
RPFilterBuffer* filter_buffer(RPInstance* nested) {
  RPDataTable* t = nested->dataTable;
  if (!t->filterBuffer) t->filterBuffer = new RPFilterBuffer(nested, t);
  return t->filterBuffer;
}
RPDeleteBuffer* delete_buffer(RPInstance* nested) {
  RPDataTable* t = nested->dataTable;
  if (!t->deleteBuffer) t->deleteBuffer = new RPDeleteBuffer(nested, t);
  return t->deleteBuffer;
}

// Turns the one-based sequence into a list index: sequence 3 gives 2. A null object or a sequence
// of 0 gives 0, in step with NestedReportMakeState, which stores sequence 0 as number 1.
std::int32_t object_index(const RPReportDef* o) { return o && o->sequence ? o->sequence - 1 : 0; }

void destroy_instance(RPInstance* nested) {
  // The live check comes before the first dereference because states keep plain pointers to
  // instances that may already be gone.
  if (!nested || !rpLiveContains(nested)) return;
  auto* window = static_cast<kvp::HWND>(nested->window);
  // An instance with a live window goes by way of that window; one without is destroyed through
  // its report.
  if (window && kvp::usr::is_window(window)) {
    kvp::usr::destroy_window(window);
  } else if (nested->report) {
    nested->report->Destroy();
  }
}

// A tree-style nested instance keeps one tree state per master row, as it
// keeps its rows: which groups are open, the selected node, where the
// nodes lie. The row's state is exchanged with what the instance's tree
// holds while the instance serves the row.
RPTree* tree_of(RPInstance* nested) { return nested && nested->tree ? rpTreeOf(nested) : nullptr; }

// The exchange is symmetric: with tree A in the instance and B in the state, one call leaves B in
// the instance and A in the state, and a second call restores both. The state's tree is made on
// first use and deleted in forget_state.
void swap_tree(RPInstance* nested, NestedRowState* s) {
  RPTree* tree = tree_of(nested);
  if (!tree || !s) return;
  if (!s->tree) s->tree = new RPTree(nested->report);
  tree->SwapState(*s->tree);
}

// The state that lent its tree gets it back.
void tree_out(RPInstance* nested, NestedLink* link) {
  if (!link->treeState) return;
  swap_tree(nested, link->treeState);
  link->treeState = nullptr;
}

void tree_in(RPInstance* nested, NestedLink* link, NestedRowState* s) {
  // The early return matters: swapping again for the same state would undo the first exchange. For
  // a different state, the earlier borrower gets its tree back first, or its nodes would end up in
  // the new one.
  if (link->treeState == s) return;
  tree_out(nested, link);
  if (!tree_of(nested)) return;
  swap_tree(nested, s);
  link->treeState = s;
}

// Frees a state's rows through its nested instance's table.
void free_state_rows(NestedRowState* s) {
  RPInstance* nested = s->instance;
  // The rows can be freed only through the instance's table and storage, so nothing is released
  // here once the instance is gone.
  if (!nested || !rpLiveContains(nested) || !nested->dataTable) return;
  RPDataTable* t = nested->dataTable;
  NestedLink* link = NestedReportLink(nested);
  // Done before the use count is cleared and the state deleted, so the link does not keep pointing
  // at a state that is about to be freed.
  if (link && link->treeState == s) tree_out(nested, link);
  if (link && link->useCount && link->masterRow == s->masterRow) {
    // Attached: its buffers are the nested table's now.
    read_rows(t->primaryBuffer, &s->primary);
    if (t->filterBuffer) read_rows(t->filterBuffer, &s->filter);
    if (t->deleteBuffer) read_rows(t->deleteBuffer, &s->deleted);
    // With the arrays read back into the state, the buffers must let go of them; the loop below
    // then frees attached and unattached states in the same way.
    detach(t->primaryBuffer);
    detach(t->filterBuffer);
    detach(t->deleteBuffer);
    // Ends the attachment whatever the count was, so a later NestedReportRelease returns at once
    // instead of storing rows into a freed state.
    link->useCount = 0;
  }
  const std::pair<RPDataBuffer*, NestedRows*> parts[] = {
      {t->primaryBuffer, &s->primary}, {t->filterBuffer, &s->filter}, {t->deleteBuffer, &s->deleted}};
  for (const auto& [b, rows] : parts) {
    if (!b || !rows->rows) continue;
    // Each array is lent to its buffer just long enough for FreeAllRows to free the rows. The
    // array itself is then returned to storage and the buffer detached, so no freed pointer stays
    // behind in buffer or state.
    give_rows(b, *rows);
    b->FreeAllRows();
    kvstg_fee(nested->storage, b->rows);
    detach(b);
    *rows = NestedRows{};
  }
  if (s->pageLayout) {
    // The pages go first because their pointer lives inside the layout block.
    if (s->pageLayout->pages) kvstg_fee(nested->storage, s->pageLayout->pages);
    kvstg_fee(nested->storage, s->pageLayout);
    s->pageLayout = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------- records

NestedLink* NestedReportLink(RPInstance* r) { return r ? r->nestedLink : nullptr; }

// A fresh link is zeroed: no parent, no root, use count 0 and master row 0. Returns null for a
// null instance or when the allocation fails.
NestedLink* NestedReportMakeLink(RPInstance* r) {
  if (!r) return nullptr;
  if (!r->nestedLink) r->nestedLink = zeroed<NestedLink>(r);
  return r->nestedLink;
}

RPInstance* NestedReportRoot(RPInstance* r) {
  // The guard limits the climb to 64 levels, so a loop in the parent links cannot hang it. An
  // instance that is not nested, or has no parent link, is returned as its own root.
  for (int guard = 0; r && rpIsNestedInstance(r) && guard < 64; ++guard) {
    NestedLink* link = NestedReportLink(r);
    if (!link || !link->parent) break;
    r = link->parent;
  }
  return r;
}

// Bands are matched by address. The result is one-based, so callers index slots with slot - 1 and
// read 0 as not found. kind is written before the other arguments are tested and must not be null.
std::int32_t NestedReportSlotOf(RPInstance* parent, const RPBandDef* band, std::uint16_t* kind) {
  *kind = NESTED_BAND_DETAIL;
  if (!parent || !band) return 0;
  if (band == parent->detail) return 1;
  // All bands in the header chain share slot 2, just as all groups share slots 4 and 5. Objects in
  // such bands are told apart by their sequence within the list.
  for (const RPBandDef* h = parent->header; h; h = h->next)
    if (h == band) return *kind = NESTED_BAND_HEADER, 2;
  if (band == parent->footer) return *kind = NESTED_BAND_FOOTER, 3;
  for (const RPGroupDef* g = parent->groups; g; g = g->next) {
    if (g->headerBand == band) return *kind = NESTED_BAND_GROUP_HEADER, 4;
    if (g->trailerBand == band) return *kind = NESTED_BAND_GROUP_TRAILER, 5;
  }
  if (band == parent->foreground) return *kind = NESTED_BAND_FOREGROUND, 6;
  if (band == parent->background) return *kind = NESTED_BAND_BACKGROUND, 7;
  if (band == parent->summary) return *kind = NESTED_BAND_SUMMARY, 9;
  *kind = NESTED_BAND_DETAIL;
  return 0;
}

// The record keeps the list pointer itself. NestedReportFreeRowObjects later frees the list from
// the parent's storage, so it must have been allocated there. The band kind is returned even if no
// record could be made for the row.
std::uint16_t NestedReportSetRowData(RPInstance* parent, const RPBandDef* band, std::int32_t row,
                                     NestedReportList* list) {
  std::uint16_t kind = NESTED_BAND_DETAIL;
  const std::int32_t slot = NestedReportSlotOf(parent, band, &kind);
  if (!slot) return NESTED_BAND_DETAIL;
  if (NestedRowRecord* record = row_record(parent, row, true)) record->slots[slot - 1] = list;
  return kind;
}

namespace {
// Looks up without creating a record, and hands the empty marker on as null so that callers need
// one test.
NestedReportList* row_list(RPInstance* parent, std::int32_t row, const RPBandDef* band) {
  std::uint16_t kind = 0;
  const std::int32_t slot = NestedReportSlotOf(parent, band, &kind);
  if (!slot) return nullptr;
  NestedRowRecord* record = row_record(parent, row, false);
  if (!record) return nullptr;
  NestedReportList* list = record->slots[slot - 1];
  return empty_marker(list) ? nullptr : list;
}
}  // namespace

NestedRowState* NestedReportGetRowItem(RPInstance* parent, std::int16_t index, std::int32_t row,
                                       const RPBandDef* band) {
  NestedReportList* list = row_list(parent, row, band);
  // The index is zero-based: a list with count 3 accepts 0 to 2. Null also covers an entry that
  // was not filled, so callers must test the result.
  if (!list || index < 0 || list->count <= index) return nullptr;
  return list->entries[index];
}

// Creates whatever is missing on the way: row record, list, then state. A new state has no
// instance yet, so NestedReportAcquire refuses it until NestedReportStoreRowState has filled it
// in.
NestedRowState* NestedReportMakeState(RPInstance* parent, RPReportDef* o, std::int32_t row) {
  std::uint16_t kind = 0;
  const std::int32_t slot = NestedReportSlotOf(parent, o ? o->band : nullptr, &kind);
  NestedRowRecord* record = slot ? row_record(parent, row, true) : nullptr;
  if (!record) return nullptr;
  const std::int32_t number = o->sequence ? o->sequence : 1;
  NestedReportList*& list = record->slots[slot - 1];
  if (empty_marker(list)) list = nullptr;
  // The list grows to the object's number. For sequence 3 and a list of count 1, the block is
  // resized to three pointers, entries 1 and 2 are set to null and count becomes 3; entry 0 keeps
  // its state.
  if (!list || list->count < number) {
    const std::int32_t had = list ? list->count : 0;
    const std::size_t size = offsetof(NestedReportList, entries) + sizeof(NestedRowState*) * number;
    auto* grown = static_cast<NestedReportList*>(kvstg_realc(parent->storage, list, static_cast<std::uint32_t>(size),
                                                             parent->pool));
    // The result is held in its own variable, so a failed allocation does not overwrite the slot's
    // list pointer with null.
    if (!grown) return nullptr;
    for (std::int32_t i = had; i < number; ++i) grown->entries[i] = nullptr;
    grown->count = number;
    list = grown;
  }
  // A reference into the list: the assignment below stores the new state in its entry as well as
  // returning it.
  NestedRowState*& s = list->entries[number - 1];
  if (!s) s = zeroed<NestedRowState>(parent);
  return s;
}

// Fills out in slot order, then by index, and skips empty entries. At most max pointers are
// written, so a result equal to max may mean that more states exist. The states still belong to
// the record.
std::int32_t NestedReportRowStates(RPInstance* parent, std::int32_t row, NestedRowState** out, std::int32_t max) {
  NestedRowRecord* record = row_record(parent, row, false);
  std::int32_t n = 0;
  if (!record) return 0;
  for (NestedReportList* list : record->slots) {
    if (!list || empty_marker(list)) continue;
    for (std::int32_t i = 0; i < list->count && n < max; ++i)
      if (list->entries[i]) out[n++] = list->entries[i];
  }
  return n;
}

// ---------------------------------------------------------------- acquire and release

RPInstance* NestedReportFind(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band) {
  // Makes the same checks as NestedReportAcquire but attaches and counts nothing, so no release
  // follows. The instance's buffers need not hold this row's data.
  if (!parent || row < 0) return nullptr;
  NestedRowState* s = NestedReportGetRowItem(parent, index, row, band);
  if (!s || !s->instance || !rpLiveContains(s->instance)) return nullptr;
  RPInstance* nested = s->instance;
  NestedLink* link = NestedReportLink(nested);
  if (!nested->dataTable || !link) return nullptr;
  if (nested->dataTable->flags & RP_TABLE_FETCHING) return nested;
  // An instance in use for another master row counts as unavailable; an idle one is returned
  // whatever row it served last.
  return link->useCount && link->masterRow != row ? nullptr : nested;
}

// Attaches the shared instance to one master row by lending it the arrays, tree and layout kept in
// the row's state. Successful calls are paired with NestedReportRelease, and the last release
// moves everything back. Null means there is no live instance for the row or it is busy with
// another.
RPInstance* NestedReportAcquire(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band,
                                RPReportDef* reportObject) {
  (void)reportObject;
  if (!parent || row < 0) return nullptr;
  NestedRowState* s = NestedReportGetRowItem(parent, index, row, band);
  if (!s || !s->instance || !rpLiveContains(s->instance)) return nullptr;
  RPInstance* nested = s->instance;
  RPDataTable* t = nested->dataTable;
  NestedLink* link = NestedReportLink(nested);
  if (!t || !link) return nullptr;
  // Fetching: the instance as it stands, nothing swapped, nothing counted.
  if (t->flags & RP_TABLE_FETCHING) return nested;
  // One instance serves one row at a time. While it is held for row 4, a request for row 7 gets
  // null, and another for row 4 just raises the count from 1 to 2.
  if (link->useCount && link->masterRow != row) return nullptr;
  if (link->useCount) {
    ++link->useCount;
    return nested;
  }
  if (row != link->masterRow) nested->SetPrintingFlag((parent->stateFlags & RP_STATE_PRINTING) != 0);
  // During retrieval the buffers and tree are left alone, and NestedReportRelease skips the way
  // back under the same flag. The flag must therefore not change between the two calls.
  if (!(link->flags & NESTED_LINK_RETRIEVING)) {
    give_rows(t->primaryBuffer, s->primary);
    // A missing filter or delete buffer is made only if the row has rows for it. An existing one
    // is set even from an empty state, so it describes this row and no other.
    if (s->filter.rows || t->filterBuffer) give_rows(filter_buffer(nested), s->filter);
    if (s->deleted.rows || t->deleteBuffer) give_rows(delete_buffer(nested), s->deleted);
    tree_in(nested, link, s);
  }
  // The row number stays in the link after the last release. That is how NestedReportRelease finds
  // the state again, and how the next acquire notices a change of row.
  link->masterRow = s->masterRow = row;
  link->top = s->top;
  link->topPrint = s->topPrint;
  link->left = s->left;
  link->trailerExtra = s->trailerExtra;
  link->bandKind = s->bandKind;
  // The layout is lent like the rows: NestedReportRelease copies the pointer back to the state and
  // clears it here.
  nested->pageLayout = s->pageLayout;
  nested->layoutHeight = s->layoutHeight;
  ++link->useCount;
  return nested;
}

void NestedReportRelease(RPInstance* nested, std::int32_t row) {
  (void)row;
  NestedLink* link = NestedReportLink(nested);
  if (!link || !link->useCount) return;
  // Inner releases only lower the count; the data moves back when it reaches zero.
  if (--link->useCount > 0) return;
  RPDataTable* t = nested->dataTable;
  if (t && !(link->flags & NESTED_LINK_RETRIEVING)) {
    // The arrays may have been replaced while attached: the state keeps
    // what the buffers hold now.
    NestedRowState* s = link->parent ? NestedReportGetRowItem(link->parent, static_cast<std::int16_t>(
                                                                            object_index(link->reportObject)),
                                                            link->masterRow,
                                                            link->reportObject ? link->reportObject->band : nullptr)
                                     : nullptr;
    // A state that names a different instance must not receive this one's arrays.
    if (s && s->instance == nested) {
      read_rows(t->primaryBuffer, &s->primary);
      if (t->filterBuffer) read_rows(t->filterBuffer, &s->filter);
      if (t->deleteBuffer) read_rows(t->deleteBuffer, &s->deleted);
      // The layout may have been built or replaced while the row was attached, so the state takes
      // the instance's present values.
      s->pageLayout = nested->pageLayout;
      s->layoutHeight = nested->layoutHeight;
      // Nodes made while the instance held its own tree (a first layout
      // for the row) go to the row.
      if (link->treeState == s) tree_out(nested, link);
      else if (!link->treeState) swap_tree(nested, s);
    }
    // Covers a tree borrowed from a state that was not matched above; it does nothing if the tree
    // has already gone back.
    tree_out(nested, link);
    // The buffers must be empty before the next row is attached, since give_rows overwrites their
    // pointers without freeing.
    detach(t->primaryBuffer);
    detach(t->filterBuffer);
    detach(t->deleteBuffer);
  }
  nested->pageLayout = nullptr;
}

// Binds a newly filled instance to its row state. The use count is set to 1, not raised, so the
// caller owes one release, and until then the arrays exist in the buffers alone.
void NestedReportStoreRowState(RPInstance* parent, RPInstance* nested, RPReportDef* o, NestedRowState* s, bool first,
                               std::int32_t row, kvp::HDC dc) {
  NestedLink* link = NestedReportLink(nested);
  if (!link || !s) return;
  link->useCount = 1;
  link->masterRow = row;
  // Runs after the link has its row and before the copies below, which take the position values
  // from the state.
  NestedReportComputePosition(parent, nested, o, s, row, dc);
  if (first) {
    NestedLink* rootLink = NestedReportLink(link->root);
    (void)rootLink;
    nested->zoom = link->root ? link->root->zoom : nested->zoom;
    constexpr std::uint32_t kOutput = RP_STATE_PRINT_PREVIEW | RP_STATE_PRINTING;
    // Clears both output bits and then takes the parent's: a nested instance marked as printing
    // under a parent in preview ends up in preview only. Other state bits are kept.
    nested->stateFlags = (nested->stateFlags & ~kOutput) | (parent->stateFlags & kOutput);
    if (nested->stateFlags & RP_STATE_PRINT_PREVIEW) NestedReportCopyPreviewSettings(nested);
    else if (nested->stateFlags & RP_STATE_PRINTING) NestedReportCopyPrintSettings(nested);
    link->left = s->left;
  }
  // The rows stay attached for the row; the release that follows moves
  // them into the state.
  s->instance = nested;
  s->masterRow = row;
  s->reportObject = o;
  link->top = s->top;
  link->topPrint = s->topPrint;
  link->trailerExtra = s->trailerExtra;
  link->bandKind = s->bandKind;
}

void NestedReportSyncBuffers(RPInstance* nested) { NestedReportSyncBuffersForRow(nested, 0); }

// Copies the attached arrays into the state of the given row and lays out the root again. The row
// is not compared with the link's master row, so the caller must pass the one whose data is in the
// buffers.
void NestedReportSyncBuffersForRow(RPInstance* nested, std::int32_t row) {
  NestedLink* link = NestedReportLink(nested);
  if (!link || !link->parent || row < 0 || !nested->dataTable) return;
  NestedRowState* s = NestedReportGetRowItem(link->parent, static_cast<std::int16_t>(object_index(link->reportObject)),
                                             row, link->reportObject ? link->reportObject->band : nullptr);
  if (!s || s->instance != nested) return;
  RPDataTable* t = nested->dataTable;
  read_rows(t->primaryBuffer, &s->primary);
  if (t->filterBuffer) read_rows(t->filterBuffer, &s->filter);
  if (t->deleteBuffer) read_rows(t->deleteBuffer, &s->deleted);
  RPInstance* root = NestedReportRoot(nested);
  // For a row other than 0 the whole chain is released before the root's layout runs, because an
  // instance still held for one row would be refused to the others. For row 0 the attachment
  // stays.
  if (row != 0) NestedReportReleaseChain(nested);
  if (root && root->report && root != nested) {
    root->report->RunLayout(0, row == 0 ? 1 : 0);
    if (root->window) kvp::usr::invalidate_rect(static_cast<kvp::HWND>(root->window), nullptr, true);
  }
}

// Works from the inside out and drops one use per level, so an instance that was acquired twice
// stays attached.
void NestedReportReleaseChain(RPInstance* nested) {
  for (RPInstance* r = nested; r && rpIsNestedInstance(r);) {
    NestedLink* link = NestedReportLink(r);
    if (!link) break;
    if (link->useCount) NestedReportRelease(r);
    r = link->parent;
  }
}

// Adds one to start for each parent link climbed: with start 0, an instance nested inside a nested
// instance gives 2. The climb stops after 64 levels.
std::int32_t NestedReportDepth(RPInstance* r, std::int32_t start) {
  std::int32_t depth = start;
  for (int guard = 0; r && rpIsNestedInstance(r) && guard < 64; ++guard) {
    NestedLink* link = NestedReportLink(r);
    if (!link || !link->parent) break;
    ++depth;
    r = link->parent;
  }
  return depth;
}

// Returns true as soon as an ancestor of nested turns up in the chain that begins with instance
// itself. An ancestor without a parent ends the outer walk before it is compared, so two chains
// that share just the root give false.
bool NestedReportIsAncestor(RPInstance* nested, RPInstance* instance) {
  NestedLink* link = NestedReportLink(nested);
  for (RPInstance* a = link ? link->parent : nullptr; a;) {
    NestedLink* al = NestedReportLink(a);
    if (!al || !al->parent) break;
    for (RPInstance* i = instance; i;) {
      if (i == a) return true;
      NestedLink* il = NestedReportLink(i);
      i = il ? il->parent : nullptr;
    }
    a = al->parent;
  }
  return false;
}

void NestedReportClearRowLayout(RPInstance* nested) {
  NestedLink* link = NestedReportLink(nested);
  if (!link || !link->parent) return;
  // Uses the row last recorded in the link, so this works whether or not the instance is attached
  // at the moment.
  NestedRowState* s = NestedReportGetRowItem(link->parent, static_cast<std::int16_t>(object_index(link->reportObject)),
                                             link->masterRow, link->reportObject ? link->reportObject->band : nullptr);
  if (!s) return;
  s->pageLayout = nullptr;
  s->pageCount = 0;
  s->trailerExtra = 0;
}

namespace {
// Joins one number per nesting level, innermost first. With path set, master row 2 inside a level
// at master row 0 gives "3_1", rows being counted from 1; without it the object sequences are
// used. The result belongs to the given storage, and is null if the instance is not nested or
// memory runs out.
char16_t* qualified(RPInstance* r, kvstg_context* storage, kvstg_pool* pool, bool path) {
  std::u16string text;
  bool any = false;
  for (int guard = 0; r && rpIsNestedInstance(r) && guard < 64; ++guard) {
    NestedLink* link = NestedReportLink(r);
    if (!link) break;
    const unsigned long value = path ? static_cast<unsigned long>(link->masterRow) + 1
                                     : static_cast<unsigned long>(link->reportObject ? link->reportObject->sequence : 0);
    const std::string n = std::to_string(value);
    text += (any ? u"_" : u"") + std::u16string(n.begin(), n.end());
    any = true;
    r = link->parent;
  }
  if (!any) return nullptr;
  // The size is in bytes, two per UTF-16 unit, and includes the terminator that c_str supplies to
  // the copy.
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((text.size() + 1) * 2), pool));
  if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * 2);
  return out;
}
}  // namespace

// Built from object sequences, so it is the same for all master rows; the path variant below
// changes with the row.
char16_t* NestedReportQualifiedRowName(RPInstance* r, kvstg_context* storage, kvstg_pool* pool) {
  return qualified(r, storage, pool, false);
}
char16_t* NestedReportQualifiedRowPath(RPInstance* r, kvstg_context* storage, kvstg_pool* pool) {
  return qualified(r, storage, pool, true);
}

void NestedReportCopyPreviewSettings(RPInstance* nested) {
  NestedLink* link = NestedReportLink(nested);
  RPInstance* root = link ? link->root : nullptr;
  // The values come from the root, not the direct parent, so deeper levels do not depend on the
  // parent having been updated first. Without a root, or for the root itself, nothing changes.
  if (!root || root == nested) return;
  nested->dpiX = root->dpiX;
  nested->dpiX2 = root->dpiX2;
  nested->dpiY = root->dpiY;
  nested->dpiY2 = root->dpiY2;
  nested->marginLeft = root->marginLeft;
  nested->marginRight = root->marginRight;
  nested->marginTop = root->marginTop;
  nested->marginBottom = root->marginBottom;
  std::memcpy(nested->pixelMargin, root->pixelMargin, sizeof root->pixelMargin);
  nested->previewZoom = root->previewZoom;
  nested->zoom = root->zoom;
  nested->previewPageWidth = root->previewPageWidth;
  nested->previewPageHeight = root->previewPageHeight;
  nested->printOriginX = root->printOriginX;
}

void NestedReportCopyPrintSettings(RPInstance* nested) {
  NestedLink* link = NestedReportLink(nested);
  RPInstance* root = link ? link->root : nullptr;
  if (!root || root == nested) return;
  constexpr std::uint32_t kOutput = RP_STATE_PRINT_PREVIEW | RP_STATE_PRINTING;
  nested->stateFlags = (nested->stateFlags & ~kOutput) | (root->stateFlags & kOutput);
  // Printing needs the same resolution, margins and zoom as preview; just the page and abort
  // fields are added afterwards.
  NestedReportCopyPreviewSettings(nested);
  nested->printPage = root->printPage;
  nested->printAbort = root->printAbort;
}

namespace {

// Frees a state: its rows, its place in the root's list; the instance goes
// with the last state that holds it.
void forget_state(RPInstance* parent, NestedRowState* s) {
  RPInstance* root = NestedReportRoot(parent);
  NestedLink* rootLink = NestedReportLink(root);
  RPInstance* nested = s->instance;
  // Must come before the instance is destroyed, since freeing the rows needs its table and
  // storage.
  free_state_rows(s);
  bool others = false;
  if (rootLink) {
    // Closes the gap in place while looking for other users of the instance: states a, s, b become
    // a, b with a count of 2. If b names the same instance, the instance survives.
    std::int32_t w = 0;
    for (std::int32_t k = 0; k < rootLink->stateCount; ++k) {
      NestedRowState* other = rootLink->states[k];
      if (other == s) continue;
      rootLink->states[w++] = other;
      others = others || (other->instance == nested);
    }
    rootLink->stateCount = w;
  }
  if (nested && !others) {
    for (std::int32_t k = 0; rootLink && k < rootLink->entryCount; ++k) {
      if (!rootLink->entries[k] || rootLink->entries[k]->instance != nested) continue;
      kvstg_fee(root->storage, rootLink->entries[k]);
      // The last entry fills the hole, and stepping k back makes the loop examine it too. Removing
      // index 0 of three entries leaves the old third in its place and a count of 2.
      rootLink->entries[k] = rootLink->entries[--rootLink->entryCount];
      --k;
    }
    if (s->reportObject) s->reportObject->runtimeRow = -1;
    destroy_instance(nested);
  }
  // The tree was made with new and the state came from the parent's storage, so they are freed in
  // different ways.
  delete s->tree;
  kvstg_fee(parent->storage, s);
}

}  // namespace

void NestedReportFreeRowObjects(RPInstance* parent, RPRowSlot* slot) {
  auto* record = static_cast<NestedRowRecord*>(slot ? slot->rowObjects : nullptr);
  if (!record || !parent) return;
  // The slot is emptied first, so a lookup for this row during the teardown finds no record
  // instead of half-freed states.
  slot->rowObjects = nullptr;
  for (NestedReportList*& list : record->slots) {
    if (!list || empty_marker(list)) continue;
    for (std::int32_t i = 0; i < list->count; ++i)
      if (list->entries[i]) forget_state(parent, list->entries[i]);
    kvstg_fee(parent->storage, list);
    list = nullptr;
  }
  kvstg_fee(parent->storage, record);
}

// Removes one object's state from all rows of the parent. It finds the lists through o->band, so
// it must run while the object still belongs to its band.
void NestedReportForgetObject(RPInstance* parent, RPReportDef* o) {
  RPDataTable* t = parent ? parent->dataTable : nullptr;
  if (!t || !t->primaryBuffer || !o) return;
  const std::int16_t index = static_cast<std::int16_t>(object_index(o));
  for (std::int32_t row = 0; row < t->primaryBuffer->rowCount; ++row) {
    NestedReportList* list = row_list(parent, row, o->band);
    if (!list || index >= list->count || !list->entries[index]) continue;
    NestedRowState* s = list->entries[index];
    // Cleared before the state is freed so that lookups cannot return it. The list keeps its
    // length, because the other objects of the band are found by position.
    list->entries[index] = nullptr;
    forget_state(parent, s);
  }
  o->runtimeRow = -1;
}

// ---------------------------------------------------------------- scope objects

RPNestedReport::~RPNestedReport() {
  if (owns_) Release();
}

RPInstance* RPNestedReport::Resolve(RPInstance* parent, std::int16_t index, std::int32_t row, const RPBandDef* band,
                                    RPReportDef* reportObject) {
  // The earlier hold has to go first: if it is on the same shared instance for another row, the
  // acquire below would be refused.
  if (owns_) Release();
  RPInstance* nested = NestedReportAcquire(parent, index, row, band, reportObject);
  if (!nested) return nullptr;
  owner_ = parent;
  instance_ = nested;
  row_ = row;
  return nested;
}

void RPNestedReport::Release() {
  // Clearing instance_ afterwards makes a second call harmless, so an explicit Release can be
  // followed by the destructor.
  if (!instance_) return;
  NestedReportRelease(instance_, row_);
  instance_ = nullptr;
}

void RPNestedReport::SyncBuffers() {
  if (instance_) NestedReportSyncBuffersForRow(instance_, row_ < 0 ? 0 : row_);
}

NestedInstanceGuard::NestedInstanceGuard(RPInstance* instance, bool useShareOwner) : instance_(instance) {
  if (instance_) Resolve(useShareOwner);
}

NestedInstanceGuard NestedInstanceGuard::FromWindow(void* window, bool useShareOwner) {
  auto* w = static_cast<kvp::HWND>(window);
  RPInstance* r = nullptr;
  // The instance pointer is kept in the window's extra memory at offset 0. The window is tested
  // first; a dead handle yields an empty guard.
  if (w && kvp::usr::is_window(w)) r = reinterpret_cast<RPInstance*>(kvp::usr::get_window_long_ptr(w, 0));
  return NestedInstanceGuard(r, useShareOwner);
}

void NestedInstanceGuard::Resolve(bool useShareOwner) {
  // The swap to the share owner comes first, so the nested test and the acquire below apply to the
  // instance that really holds the data.
  if (useShareOwner && instance_->dataTable && instance_->dataTable->shareOwner)
    instance_ = instance_->dataTable->shareOwner;
  // An instance that is not nested is kept as it is, without a count, and the destructor makes the
  // same test before releasing.
  if (!rpIsNestedInstance(instance_)) return;
  NestedLink* link = NestedReportLink(instance_);
  if (!link || !link->parent || !link->reportObject) {
    instance_ = nullptr;
    return;
  }
  // The guard attaches master row 0. If the instance is in use for another row the acquire returns
  // null, so users of the guard must check for an empty one.
  instance_ = NestedReportAcquire(link->parent, static_cast<std::int16_t>(object_index(link->reportObject)), 0,
                                  link->reportObject->band, link->reportObject);
}

NestedInstanceGuard::~NestedInstanceGuard() {
  if (instance_ && rpIsNestedInstance(instance_)) NestedReportRelease(instance_);
}

void NestedInstanceGuard::SyncBuffers() {
  if (instance_ && rpIsNestedInstance(instance_)) NestedReportSyncBuffers(instance_);
}
