// Nested reports: making the shared instance for the first master row that
// needs it, retrieving (or copying) each master row's rows with arguments
// taken from the master row, positions and heights.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpstorage.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpquerymode.h"
#include "engine/styles/nested/rpnested.h"
#include "platform/user/user.h"

namespace {

constexpr std::int16_t kRichTextStyle = 7;
constexpr std::int16_t kCrosstabStyle = 4;
constexpr std::uint32_t kNestedWindowStyle = 0x80800040u;
constexpr std::uint32_t kDataStoreBit = 0x400u;

enum : std::int32_t {
  kMsgCriteria = 37,
  kMsgNestArguments = 39,
  kMsgCrosstabArguments = 105,
  kMsgRichText = 106,
  kMsgRecursion = 107,
  kMsgLoadFailed = 108,
  kMsgErrorTitle = 159,
};

template <typename T>
T* zeroed(RPInstance* r, std::size_t size = sizeof(T)) {
  void* block = kvstg_alc(r->storage, static_cast<std::uint32_t>(size), r->pool);
  if (block) std::memset(block, 0, size);
  return static_cast<T*>(block);
}

// The message of the table for a report object: shown unless the parent
// forbids user prompts (message 39 is shown in every case).
void show_message(RPInstance* parent, std::int32_t id, const RPReportDef* o, bool always = false) {
  if (!parent) return;
  if (!always && (parent->optionFlags & RP_OPTION_NOUSERPROMPT)) return;
  char16_t* text = rpLoadMessage(parent->storage, parent->pool, id, o && o->dataObject ? o->dataObject : u"");
  char16_t* title = parent->messageTitle && parent->messageTitle[0]
                        ? nullptr
                        : rpLoadMessage(parent->storage, parent->pool, kMsgErrorTitle);
  kvp::usr::message_box(nullptr, text ? text : u"", title ? title : parent->messageTitle,
                        kvp::MB_ICONEXCLAMATION | kvp::MB_TASKMODAL);
  if (text) kvstg_fee(parent->storage, text);
  if (title) kvstg_fee(parent->storage, title);
}

// Evaluates attributes of the parent for a row for the scope.
struct RowScope {
  RowScope(RPInstance* r, std::int32_t row) : r(r), saved(r->evaluationRow) { r->evaluationRow = row; }
  ~RowScope() { r->evaluationRow = saved; }
  RPInstance* r;
  std::int32_t saved;
};

// The root's entry of a report object (its full address is the key).
NestedReportEntry* find_entry(NestedLink* rootLink, const RPReportDef* o) {
  if (!rootLink) return nullptr;
  for (std::int32_t i = 0; i < rootLink->entryCount; ++i)
    if (rootLink->entries[i] && rootLink->entries[i]->object == o) return rootLink->entries[i];
  return nullptr;
}

template <typename T>
bool append(RPInstance* r, T*** array, std::int32_t* count, std::int32_t* capacity, T* value) {
  if (*count >= *capacity) {
    const std::int32_t grown = *capacity ? *capacity * 2 : 8;
    void* block = kvstg_realc(r->storage, *array, static_cast<std::uint32_t>(sizeof(T*) * grown), r->pool);
    if (!block) return false;
    *array = static_cast<T**>(block);
    *capacity = grown;
  }
  (*array)[(*count)++] = value;
  return true;
}

// The rows of a master row from the root's report file, when the root was
// loaded from one that carries its nested reports' data: false when it was
// not. The file is then the only source of the rows (a row it holds none
// for shows none). A master saved with its full state named its rows by
// their ids (its nested reports' own rows keep their places): those are
// read by id alone, since a place may name another row's data there; other
// files by place, then by id.
bool rows_from_report_file(RPInstance* parent, RPInstance* root, RPInstance* nested, RPReportDef* o,
                           std::int32_t row) {
  RPReportStorageRecord* record = root->storageRecord;
  if (!root->keptNested || !record || !record->file) return false;
  char16_t* name = NestedReportQualifiedRowName(nested, parent->storage, parent->pool);
  char16_t* path = NestedReportQualifiedRowPath(parent, parent->storage, parent->pool);
  const std::int32_t number = o->sequence ? o->sequence : 1;
  RPDataBuffer* b = parent->dataTable->primaryBuffer;
  const std::int32_t id = root->processing != RP_STYLE_COMPOSITE && b && b->IsValidIndex(row) ? b->RowId(row) : 0;
  if (record->rowsById && parent == root && id > 0) {
    rpLoadNestedData(record->file, root->keptNested, nested, name, path, number, id);
  } else if (rpLoadNestedData(record->file, root->keptNested, nested, name, path, number, row) != RP_STG_OK &&
             id > 0 && id != row) {
    rpLoadNestedData(record->file, root->keptNested, nested, name, path, number, id);
  }
  if (name) kvstg_fee(parent->storage, name);
  if (path) kvstg_fee(parent->storage, path);
  return true;
}

// The rows of a nested instance for a master row: from the root's report
// file, or retrieved with the master row's arguments through the parent's
// (the root's) transaction. False when the arguments do not fit (nothing
// retrieved).
bool retrieve_rows(RPInstance* parent, RPInstance* root, RPInstance* nested, RPReportDef* o, std::int32_t row) {
  RPDataTable* t = nested->dataTable;
  if (!t) return true;
  if (rows_from_report_file(parent, root, nested, o, row)) return true;
  RPRetrieveArgs* args = nullptr;
  if ((o->arguments || (t->arguments && t->arguments->count)) && t->arguments) {
    args = NestedReportBuildArguments(parent, t->arguments, o->arguments);
    if (!args) return false;
  }
  void* transaction = root->dataTable ? root->dataTable->transaction : nullptr;
  if (parent->dataTable && parent->dataTable->transaction) transaction = parent->dataTable->transaction;
  if (!transaction && !t->webService) {
    if (parent->report) parent->report->NotifyOwner(2341);
    transaction = root->dataTable ? root->dataTable->transaction : nullptr;
  }
  if (transaction || t->webService) {
    NestedLink* link = NestedReportLink(nested);
    t->transaction = transaction;
    link->flags |= NESTED_LINK_RETRIEVING;
    tblRetrieve(nested, args, 0);
    link->flags &= static_cast<std::uint16_t>(~NESTED_LINK_RETRIEVING);
    t->transaction = nullptr;
  }
  NestedReportFreeArguments(parent, args);
  return true;
}

// A SELECT with a column that asks for the criteria dialog.
bool asks_for_criteria(const RPDataTable* t) {
  if (!t || t->sourceKind != RP_SOURCE_SQL || !t->columns) return false;
  for (std::uint16_t c = 0; c < t->columnCount; ++c)
    if (t->columns[c].flags2 & RP_COLUMN_CRITERIA) return true;
  return false;
}

// A Modify of the nested report: false when it answers an error.
bool modify(RPInstance* nested, const char16_t* request) {
  char16_t* error = rpModifyApply(nested->report, request);
  if (!error) return true;
  kvstg_fee(nested->storage, error);
  return false;
}

// The criteria text taken into the nested report's query mode: false when
// query mode cannot be entered.
// The requests go to the instance itself, not to the master row it serves:
// it has none yet.
bool apply_criteria(RPInstance* nested, const char16_t* criteria) {
  NestedLink* link = NestedReportLink(nested);
  if (!nested->report || !link) return false;
  RPInstance* parent = link->parent;
  link->parent = nullptr;
  bool applied = modify(nested, u"rowpane.querymode=yes");
  if (applied) {
    const bool taken = RPQueryModeHelper(nested->report).ApplyCriteriaText(criteria) >= 0;
      applied = modify(nested, u"rowpane.querymode=no") && taken;
  }
  link->parent = parent;
  return applied;
}

// Copies the rows a state holds into the nested instance's (empty) primary
// buffer: a definition that carried its own rows gives every master row a
// copy of them.
void copy_held_rows(RPInstance* nested, const NestedRowState* owner) {
  RPDataTable* t = nested->dataTable;
  if (!t || !t->primaryBuffer || !owner->primary.rows) return;
  for (std::int32_t i = 0; i < owner->primary.count; ++i) {
    RPRow* from = owner->primary.rows[i];
    if (!from || tblInsertRow(nested, 0, RP_BUFFER_PRIMARY, 0) < 1) break;
    const std::int32_t at = t->primaryBuffer->rowCount - 1;
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      const void* v = rpRowItems(from)[c];
      if (!v) continue;
      void* copy = rpCopyItemValue(nested, t->columns[c].type, v);
      if (copy && !t->primaryBuffer->StoreItem(at, c, copy)) tblFreeItem(nested, c, t->storageMode, copy);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- definitions

RPInstance* NestedReportLoadDefinition(RPInstance* root, RPInstance* parent, const char16_t* name) {
  if (!root || !parent || !name || !name[0]) return nullptr;
  if (root->storageRecord && root->storageRecord->file)
    if (RPInstance* r = rpLoadFromStorage(root, name)) return r;
  if (parent->libraryOwned && parent->libraryCount > 0)
    if (RPInstance* r = rpLoadLibrary(parent->libraryOwned, parent->libraryCount, name, parent->session)) return r;
  if (!root->storageRecord) return rpLoadFile(name, parent->session);
  return nullptr;
}

void NestedReportFreeDefinition(RPInstance* r) {
  if (r && rpLiveContains(r) && r->report) r->report->Destroy();
  else if (r) rpFree(r);
}

// ---------------------------------------------------------------- arguments

RPRetrieveArgs* NestedReportBuildArguments(RPInstance* parent, const RPArgumentList* d, const RPNestArguments* e) {
  if (!parent || !d) return nullptr;
  const std::uint16_t count = d->count;
  if (!e || e->count != count) {
    show_message(parent, kMsgNestArguments, nullptr, true);
    return nullptr;
  }
  auto* block = zeroed<RPRetrieveArgs>(parent);
  if (!block) return nullptr;
  block->count = count;
  block->entries = zeroed<RPRetrieveArg>(parent, sizeof(RPRetrieveArg) * (count ? count : 1));
  if (!block->entries) {
    kvstg_fee(parent->storage, block);
    return nullptr;
  }
  auto fail = [&]() -> RPRetrieveArgs* {
    NestedReportFreeArguments(parent, block);
    show_message(parent, kMsgNestArguments, nullptr, true);
    return nullptr;
  };
  for (std::uint16_t i = 0; i < count; ++i) {
    RPRetrieveArg& a = block->entries[i];
    const std::uint16_t type = d->entries[i].type;
    a.type = static_cast<std::uint8_t>(type);
    a.count = RP_SINGLE_VALUE;
    RPAttrValue* v = e->values[i];
    if (!v) return fail();
    std::int16_t kind = v->kind;
    // A date given to a datetime argument counts as a datetime.
    if (kind == RP_KIND_DATE && type == RP_ARGTYPE_DATETIME) kind = RP_KIND_DATETIME;
    const bool numeric = kind == RP_KIND_NUMBER || kind == RP_KIND_NUMATTR || kind == RP_KIND_DECIMAL;
    bool ok = kind == RP_KIND_ANY;
    switch (type) {
      case RP_ARGTYPE_STRING: ok = ok || kind == RP_KIND_TEXT; break;
      case RP_ARGTYPE_NUMBER: case RP_ARGTYPE_DECIMAL: ok = ok || numeric; break;
      case RP_ARGTYPE_DATE: ok = ok || kind == RP_KIND_DATE; break;
      case RP_ARGTYPE_DATETIME: ok = ok || kind == RP_KIND_DATETIME; break;
      case RP_ARGTYPE_TIME: ok = ok || kind == RP_KIND_TIME; break;
      default: ok = false; break;
    }
    if (d->entries[i].isList) {
      // An array: its elements are read from the value's text, a list
      // text or a single value of the element type.
      if (!ok && kind != RP_KIND_TEXT) return fail();
      const char16_t* text = kind == RP_KIND_TEXT ? rpEvalStringAttr(parent, v) : rpExprValueText(parent, v);
      auto parse = rpDialogServices().parseArrayText;
      if (!parse || !parse(parent, a.type, text ? text : u"", &a)) return fail();
      if (kind != RP_KIND_TEXT && text) kvstg_fee(parent->storage, const_cast<char16_t*>(text));
      continue;
    }
    if (!ok) return fail();
    // Values are taken as they are: a number is never read back from its
    // display text (which follows the locale).
    switch (type) {
      case RP_ARGTYPE_STRING: {
        const char16_t* s = rpEvalStringAttr(parent, v);
        if (!s) break;
        const std::size_t n = std::char_traits<char16_t>::length(s);
        auto* copy = zeroed<char16_t>(parent, (n + 1) * sizeof(char16_t));
        if (!copy) return fail();
        std::memcpy(copy, s, n * sizeof(char16_t));
        a.value = copy;
        break;
      }
      case RP_ARGTYPE_NUMBER: {
        auto* n = zeroed<double>(parent);
        if (!n) return fail();
        *n = rpEvalDoubleAttr(parent, v);
        a.value = n;
        break;
      }
      case RP_ARGTYPE_DECIMAL: {
        auto* dec = zeroed<SHDEC>(parent);
        if (!dec) return fail();
        const double n = rpEvalDoubleAttr(parent, v);
        shDoubleToDec(dec, &n);
        a.value = dec;
        break;
      }
      default: {
        auto* time = zeroed<SHTime>(parent);
        if (!time) return fail();
        rpEvalDateTimeAttr(time, parent, v);
        a.value = time;
        break;
      }
    }
  }
  return block;
}

void NestedReportFreeArguments(RPInstance* parent, RPRetrieveArgs* block) {
  if (!parent || !block) return;
  for (std::uint16_t i = 0; block->entries && i < block->count; ++i) {
    RPRetrieveArg& a = block->entries[i];
    if (!a.value) continue;
    if (a.count != RP_SINGLE_VALUE) {
      auto** values = static_cast<void**>(a.value);
      for (std::uint16_t k = 0; k < a.count; ++k)
        if (values[k]) kvstg_fee(parent->storage, values[k]);
    }
    kvstg_fee(parent->storage, a.value);
  }
  if (block->entries) kvstg_fee(parent->storage, block->entries);
  kvstg_fee(parent->storage, block);
}

// ---------------------------------------------------------------- positions

void NestedReportComputePosition(RPInstance* parent, RPInstance* nested, RPReportDef* o, NestedRowState* s,
                                 std::int32_t row, kvp::HDC dc) {
  (void)dc;
  if (!parent || !o || !s) return;
  RowScope scope(parent, row);
  const RPGobGeometry g = rpGobGeometry(o);
  // The frame's x is where the paint puts it: a preview that is laid out as
  // printing keeps it in the preview's pixels.
  const NestedLink* own = NestedReportLink(parent);
  const std::uint32_t state = parent->stateFlags;
  if ((state & RP_STATE_PRINTING) && own && (own->layout.flags & RP_LINK_PREVIEW))
    parent->stateFlags = (state & ~RP_STATE_PRINTING) | RP_STATE_PRINT_PREVIEW;
  std::int32_t left = g.x ? rpLongAttrToPixels(parent, g.x) : 0;
  parent->stateFlags = state;
  if (rpIsNestedInstance(parent))
    if (NestedLink* pl = NestedReportLink(parent)) left += pl->left;
  std::int32_t top = 0;
  if (o->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE)) top = rpSlideObjectY(parent, o, g.y, row);
  else top = g.y ? rpLongAttrToPixels(parent, g.y) : 0;
  std::int32_t topPrint = top;
  if ((parent->stateFlags & RP_STATE_PRINT_PREVIEW) && parent->dpiY > 0) {
    double v = static_cast<double>(top) * parent->dpiY2 / parent->dpiY;
    if (parent->zoom > 0) v = v * parent->zoom / 100.0;
    topPrint = static_cast<std::int32_t>(v);
  }
  s->left = left;
  s->top = top;
  s->topPrint = topPrint;
  if (NestedLink* link = NestedReportLink(nested)) {
    link->left = left;
    link->top = top;
    link->topPrint = topPrint;
    link->flags |= NESTED_LINK_POSITIONS;
  }
  if (NestedReportEntry* entry = find_entry(NestedReportLink(NestedReportRoot(parent)), o))
    if (entry->state == s) entry->top = top;
}

bool NestedReportHasSiblingAbove(RPInstance* nested) {
  NestedLink* link = NestedReportLink(nested);
  if (!rpIsNestedInstance(nested) || !link) return false;
  NestedLink* rootLink = NestedReportLink(link->root);
  if (!rootLink || !rootLink->entryCount) return false;
  const std::int32_t depth = NestedReportDepth(nested, 0);
  for (std::int32_t i = 0; i < rootLink->entryCount; ++i) {
    const NestedReportEntry* e = rootLink->entries[i];
    if (!e || !e->object || !link->reportObject) continue;
    if (e->depth == depth && e->top < link->top && e->object->band == link->reportObject->band) return true;
  }
  return false;
}

// ---------------------------------------------------------------- retrieval

bool NestedReportRetrieve(RPInstance* parent, RPReportDef* o, std::int32_t row, bool retrieve, kvp::HDC dc) {
  if (!parent || !o || o->kind != RP_GOB_REPORT || !parent->dataTable) return false;
  RPDataTable* pt = parent->dataTable;
  if (pt->flags & RP_TABLE_FETCHING) return false;
  if (!pt->primaryBuffer || pt->primaryBuffer->rowCount <= 0 || row < 0 || row >= pt->primaryBuffer->rowCount)
    return false;
  RPInstance* root = NestedReportRoot(parent);
  NestedLink* rootLink = NestedReportMakeLink(root);
  if (!rootLink) return false;
  if (rootLink->flags & NESTED_LINK_RECURSION) return false;
  if (retrieve && (rootLink->flags & NESTED_LINK_CANCELLED)) return false;
  NestedReportMakeLink(parent);

  NestedRowState* s = NestedReportMakeState(parent, o, row);
  if (!s) return false;
  if (s->instance) return true;
  std::uint16_t kind = NESTED_BAND_DETAIL;
  NestedReportSlotOf(parent, o->band, &kind);
  s->reportObject = o;
  s->bandKind = kind;
  s->masterRow = row;
  const std::int16_t index = static_cast<std::int16_t>(o->sequence ? o->sequence - 1 : 0);
  RowScope scope(parent, row);

  // Reuse of the instance that the owner row's state made.
  NestedRowState* owner = nullptr;
  if (o->runtimeRow >= 0 && o->runtimeRow < pt->primaryBuffer->rowCount && o->runtimeRow != row)
    owner = NestedReportGetRowItem(parent, index, o->runtimeRow, o->band);
  if (owner && owner->instance && !rpLiveContains(owner->instance)) owner = nullptr;
  if (owner && (owner->status & NESTED_STATE_NO_REUSE)) return false;
  bool fitted = true;
  if (owner && owner->instance) {
    RPInstance* nested = owner->instance;
    NestedLink* link = NestedReportLink(nested);
    if (!link || link->useCount) return false;  // serving another master row
    s->instance = nested;
    link->masterRow = row;
    if (retrieve) {
      if (owner->status & NESTED_STATE_ROWS_HELD) {
        copy_held_rows(nested, owner);
        s->status |= NESTED_STATE_ROWS_HELD;
      } else if (!(owner->status & NESTED_STATE_NO_RETRIEVE)) {
        fitted = retrieve_rows(parent, root, nested, o, row);
      }
    }
    NestedReportStoreRowState(parent, nested, o, s, false, row, dc);
    append(root, &rootLink->states, &rootLink->stateCount, &rootLink->stateCapacity, s);
    NestedReportRelease(nested);
    return fitted;
  }

  // A new instance.
  o->runtimeRow = row;
  const std::int32_t depth = NestedReportDepth(parent, 0) + 1;
  NestedReportEntry* entry = find_entry(rootLink, o);
  if (entry && entry->depth < depth && NestedReportIsAncestor(entry->instance, parent)) {
    rootLink->flags |= NESTED_LINK_RECURSION;
    show_message(parent, kMsgRecursion, o);
    return false;
  }
  RPInstance* nested = NestedReportLoadDefinition(root, parent, o->dataObject);
  if (!nested) {
    s->status |= NESTED_STATE_LOAD_FAILED;
    show_message(parent, kMsgLoadFailed, o);
    return false;
  }
  if (nested->processing == kRichTextStyle) {
    NestedReportFreeDefinition(nested);
    s->status |= NESTED_STATE_STYLE_REFUSED;
    show_message(parent, kMsgRichText, o);
    return false;
  }
  nested->optionFlags |= RP_OPTION_NESTED_SCOPE;
  NestedLink* link = NestedReportMakeLink(nested);
  if (!link) {
    NestedReportFreeDefinition(nested);
    return false;
  }
  link->masterRow = row;
  link->root = root;
  link->parent = parent;
  link->reportObject = o;
  link->object = parent->report ? parent->report->FindGob(o) : nullptr;
  link->layout.parent = parent;
  link->layout.holder = link->object;
  nested->outerInstance = parent;
  std::uint32_t style = kNestedWindowStyle;
  if (!parent->window) style |= kDataStoreBit;
  if (!rpCreateWindow(nullptr, u"", style, 0, 0, 0, 0, nullptr, 0, nullptr, nested) && !(style & kDataStoreBit)) {
    // No window could be made: a window-less instance serves.
    nested->report->Init();
  }
  nested->printScale = parent->printScale;
  // A nested retrieval cannot stop to ask for criteria; the object's own
  // criteria go into the nested report's query mode, so that its retrieves
  // add them to their WHERE. Criteria that cannot be applied retrieve
  // nothing rather than every row.
  if (asks_for_criteria(nested->dataTable)) {
    s->status |= NESTED_STATE_CRITERIA_REFUSED;
    retrieve = false;
    show_message(parent, kMsgCriteria, o);
  } else if (retrieve && o->criteria && o->criteria[0] && rpPrimaryRowCount(nested) == 0 &&
             !apply_criteria(nested, o->criteria)) {
    s->status |= NESTED_STATE_CRITERIA_REFUSED;
    retrieve = false;
    show_message(parent, kMsgCriteria, o);
  }
  if (!entry) {
    entry = zeroed<NestedReportEntry>(root);
    if (entry) {
      entry->state = s;
      entry->object = o;
      entry->depth = static_cast<std::int16_t>(depth);
      append(root, &rootLink->entries, &rootLink->entryCount, &rootLink->entryCapacity, entry);
    }
  }
  if (entry) entry->instance = nested;
  if (retrieve) {
    RPDataTable* t = nested->dataTable;
    if (t && rpPrimaryRowCount(nested) == 0) {
      if (o->arguments && t->arguments && t->arguments->count && nested->processing == kCrosstabStyle &&
          parent->processing != RP_STYLE_COMPOSITE) {
        s->status |= NESTED_STATE_STYLE_REFUSED;
        show_message(parent, kMsgCrosstabArguments, o);
      } else if (!(s->status & NESTED_STATE_NO_RETRIEVE)) {
        fitted = retrieve_rows(parent, root, nested, o, row);
      }
    } else if (t) {
      s->status |= NESTED_STATE_ROWS_HELD;
    }
  }
  // The instance serves this row now: its rows go to the state.
  s->instance = nested;
  NestedReportStoreRowState(parent, nested, o, s, true, row, dc);
  if (entry && entry->state == s) entry->top = s->top;
  if (nested->optionFlags & RP_OPTION_NESTED) NestedReportMakeLink(nested);
  append(root, &rootLink->states, &rootLink->stateCount, &rootLink->stateCapacity, s);
  NestedReportRelease(nested);
  return fitted && (s->status & NESTED_STATE_STYLE_REFUSED) == 0;
}

// ---------------------------------------------------------------- heights

namespace {
// The extent below the object of the border its style draws, as the
// parent's paint service measures it.
std::int32_t BorderBelow(RPInstance* parent, RPReportDef* o, std::int32_t row) {
  if (!o->border || !parent->report) return 0;
  std::int32_t style = 0;
  {
    RowScope scope(parent, row);
    style = rpEvalLongAttr(parent, o->border);
  }
  kvp::gdi::Rect extent{};
  if (style == 0 || !parent->report->GetBorderSize(style, &extent, nullptr)) return 0;
  return std::max(extent.bottom, 0);
}
}  // namespace

std::int32_t RPNestedReport::ComputeHeight(RPInstance* parent, RPInstance* nested, RPReportDef* o, std::int32_t row,
                                           kvp::HDC dc, RPGob* holder) {
  if (!parent || !o) return 0;
  if (std::int32_t cached = 0; rpSlideCachedHeight(o, row, &cached)) return cached;
  bool retrieved = false;
  if (!nested) {
    if (!NestedReportRetrieve(parent, o, row, true, dc)) return -1;
    retrieved = true;
  }
  const std::int16_t index = static_cast<std::int16_t>(o->sequence ? o->sequence - 1 : 0);
  RPNestedReport scope(true);
  RPInstance* n = scope.Resolve(parent, index, row, o->band, o);
  if (!n || !n->report) return 0;
  NestedRowState* s = NestedReportGetRowItem(parent, index, row, o->band);
  if (!s) return 0;
  if (!retrieved) NestedReportComputePosition(parent, n, o, s, row, dc);
  NestedLink* link = NestedReportLink(n);
  NestedLink* pl = NestedReportMakeLink(parent);
  RPInstance* root = NestedReportRoot(parent);
  // What the parent hands over: where the holder lies in its row and where
  // the parent's pass stands.
  link->layout.parent = parent;
  link->layout.holder = holder ? holder : parent->report ? parent->report->FindGob(o) : nullptr;
  link->layout.holderY = s->top;
  link->layout.pageY = pl ? pl->layout.pageY : 0;
  link->layout.virtualY = pl ? pl->layout.virtualY : 0;
  link->layout.height = 0;
  link->layout.dc = dc;
  constexpr std::uint32_t kOutput = RP_STATE_PRINT_PREVIEW | RP_STATE_PRINTING;
  n->stateFlags = (n->stateFlags & ~kOutput) | (parent->stateFlags & kOutput);
  // A parent whose preview is laid out as printing lays its nested reports
  // out for the preview too: their rows in the preview's pixels, as its
  // own.
  if (pl && (pl->layout.flags & RP_LINK_PREVIEW) && (n->stateFlags & RP_STATE_PRINTING))
    n->stateFlags = (n->stateFlags & ~RP_STATE_PRINTING) | RP_STATE_PRINT_PREVIEW;
  // Printed or previewed, the nested report measures in the root's printer
  // resolution and margins (a print job sets them after the rows were
  // retrieved).
  if (n->stateFlags & kOutput) NestedReportCopyPreviewSettings(n);
  // The nested report paginates on its root's pages.
  n->view.dataHeight = parent->view.dataHeight > 0 ? parent->view.dataHeight : rpDataAreaHeight(root);
  n->layoutGap = -1;
  n->report->RunLayout(0, 1);
  ++layouts;
  std::int32_t height = link->layout.height;
  if (rpPrimaryRowCount(n) == 0) height = 0;
  // A footer that trails the last row of a single column ends the
  // object: the border drawn below it adds to the height and to what
  // follows the trailers.
  link->trailerExtra = 0;
  if (height > 0 && (o->nestFlags & RP_NEST_TRAIL_FOOTER) && n->printColumns <= 1)
    link->trailerExtra = BorderBelow(parent, o, row);
  height += link->trailerExtra;
  s->trailerExtra = link->trailerExtra;
  s->layoutHeight = height;
  s->status &= static_cast<std::uint16_t>(~NESTED_STATE_RELAYOUT);
  n->layoutHeight = height;
  s->layoutValue = pl ? pl->layoutValue[0] : 0;
  rpSlideKeepHeight(o, row, height);
  return height;
}

std::int32_t RPNestedReport::layouts = 0;
