// The tree view behind the script: item handles handed out from a table of
// the control, one record per item with its Data value, pictures per level,
// the population of an item opened the first time, the sorts, and the
// built-ins of the treeview class.
#include <cstring>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/memory/kvstg.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "vm/builtins/controls/fnlview.h"
#include "vm/builtins/controls/fnviewshared.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnrun.h"
#include "vm/window/fninit.h"

namespace usr = kvp::usr;
using kvvm::ctl::Call;
using kvvm::ctl::kTvFreeSlot;
using kvvm::ctl::view_seams;
using namespace kvvm::ctl::view;

namespace {

// Covers the flag bits as well as the overlay number in bits 8 to 11 and the state picture number
// in bits 12 to 15.
constexpr std::uint32_t kAllState = 0xFFFF;
// Counts the terminating zero, which leaves 259 characters of text.
constexpr std::uint32_t kTextRoom = 260;
// The treeviewitem structure's fields.
enum : std::uint32_t {
  // The values are the positions of the fields in the structure, counted from 0, so the order here
  // must stay that of the structure.
  kTviFocus, kTviSelected, kTviBold, kTviCut, kTviDrop, kTviExpanded, kTviExpandedOnce, kTviChildren, kTviHandle,
  kTviLevel, kTviLabel, kTviPicture, kTviSelectedPicture, kTviState, kTviOverlay, kTviData,
};

// The run-time block is an array of words, indexed by the kTvRun constants. It holds the handle
// table with its capacity, the level table with its row count, and the two image lists.
std::uintptr_t* run_of(CTLDATA* r) { return r ? static_cast<std::uintptr_t*>(r->runData) : nullptr; }
const FN_TREEVIEW_CREATE* attrs(const CTLDATA* r) {
  return r ? static_cast<const FN_TREEVIEW_CREATE*>(r->createData) : nullptr;
}
kvp::LRESULT send(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, const void* lp) {
  return usr::send_message(w, m, wp, reinterpret_cast<kvp::LPARAM>(lp));
}
HTREEITEM next(kvp::HWND w, std::uint32_t code, HTREEITEM from) {
  return reinterpret_cast<HTREEITEM>(send(w, TVM_GETNEXTITEM, code, from));
}
// The item's lParam is the pointer to its record, so no table has to be searched. The result is
// null for a null window or item and when the control refuses the read.
TVITEMDATA* record_of(kvp::HWND w, HTREEITEM item) {
  TVITEMW tv{};
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  if (!w || !item || !send(w, TVM_GETITEMW, 0, &tv)) return nullptr;
  return reinterpret_cast<TVITEMDATA*>(tv.lParam);
}

// An item read with its text, cut at 259 characters (a control that
// refuses a short buffer is asked again with a longer one).
bool read_item(kvp::HWND w, TVITEMW* tv, std::u16string* text) {
  std::vector<char16_t> buffer(kTextRoom);
  for (;;) {
    tv->pszText = buffer.data();
    tv->cchTextMax = static_cast<std::int32_t>(buffer.size());
    // The buffer grows from 260 to 1040, 4160 and so on. The largest size tried is 1064960, the
    // first one above the limit of 1 << 20.
    if (send(w, TVM_GETITEMW, 0, tv)) break;
    TVITEMW probe{};
    probe.hItem = tv->hItem;
    // The probe asks for nothing, so it fails only if the item itself is bad. If it succeeds, the
    // buffer was the trouble and a longer one is worth trying.
    if (!send(w, TVM_GETITEMW, 0, &probe) || buffer.size() >= (1u << 20)) return false;
    buffer.resize(buffer.size() * 4);
  }
  // The control may answer with a pointer of its own instead of filling the buffer. The callback
  // marker is not an address and must not be read as text.
  const char16_t* t = tv->pszText && tv->pszText != LPSTR_TEXTCALLBACKW ? tv->pszText : u"";
  *text = std::u16string(t, std::min<std::size_t>(length(t), kTextRoom - 1));
  // The buffer ends with this function, so no pointer to it may stay in the caller's structure;
  // the text is handed back in the string.
  tv->pszText = nullptr;
  return true;
}

// A failed read gives an empty string, so a comparison treats such an item as one with an empty
// label.
std::u16string text_of(kvp::HWND w, HTREEITEM item) {
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  std::u16string text;
  read_item(w, &tv, &text);
  return text;
}

// Handle 0 becomes a null item in item_of; as a parent that means the top level.
HTREEITEM root_or(HTREEITEM item) { return item ? item : TVI_ROOT; }

// Inserts the item with its new record, which the item owns from then on.
std::int32_t insert(ob_this* s, CTLDATA* r, HTREEITEM parent, HTREEITEM after, TVITEMW item, bool dropTarget,
                    TVITEMDATA* rec) {
  item.lParam = reinterpret_cast<kvp::LPARAM>(rec);
  TVINSERTSTRUCTW ins{root_or(parent), after, item};
  // The level pictures go into the insert structure before it is sent, so the item appears with
  // them from the start.
  FN_TreeViewApplyLevelPictures(s, r, &ins);
  auto made = reinterpret_cast<HTREEITEM>(send(r->hwnd, TVM_INSERTITEMW, 0, &ins));
  if (!made) {
    // The control never took the item, so no delete notice will come for this record and it is
    // freed here.
    FN_TreeViewFreeItemData(s, rec);
    return -1;
  }
  rec->item = made;
  // The handle table stores the native item, so a handle can be given out only after the control
  // has made the item.
  rec->handle = FN_TreeViewAllocHandle(s, r, made);
  if (rec->handle <= 0) {
    // No handle to give: the item goes again (its record with it).
    send(r->hwnd, TVM_DELETEITEM, 0, made);
    // The delete notice has freed the record by now, so rec must not be touched. Its handle was
    // not positive, which FN_TreeViewFreeHandle ignores.
    return -1;
  }
  // The handle is copied out first because the sort below can run a script event, and a script may
  // delete the item and its record with it.
  const std::int32_t handle = rec->handle;
  FN_TreeViewUpdateChildren(r->hwnd, parent);
  FN_TreeViewSortChildren(s, r, parent);
  if (dropTarget) send(r->hwnd, TVM_SELECTITEM, TVGN_DROPHILITE, made);
  return handle;
}

// The level table: four picture numbers per level.
std::int32_t* levels(CTLDATA* r, std::int32_t* count) {
  // With no run-time block the count is 0 and the table null. The table is also null until the
  // first FN_TreeViewSetLevelPictures call that succeeds.
  std::uintptr_t* run = run_of(r);
  *count = run ? static_cast<std::int32_t>(run[kvvm::ctl::kTvRunLevels]) : 0;
  return run ? reinterpret_cast<std::int32_t*>(run[kvvm::ctl::kTvRunLevelTable]) : nullptr;
}

// ---- Built-in frames ----

// The receiver's native item of a handle argument: none for handle 0 (and
// *ok true), none with *ok false for a handle that names no item.
HTREEITEM item_of(Call& c, std::int32_t handle, bool* ok) {
  HTREEITEM item = handle ? FN_TreeViewGetHItem(c.session(), c.record(), handle) : nullptr;
  *ok = handle == 0 || item != nullptr;
  return item;
}

// Serves both forms of each insert call: label and picture number, or a structure. The arguments
// have to be read in the order of the call, and all of them before the null check, so that a null
// in any place gives a null result.
std::int32_t insert_builtin(Call& c, std::uint32_t argCount, bool withAfter, HTREEITEM place) {
  const std::int32_t parentHandle = c.along();
  const std::int32_t afterHandle = withAfter ? c.along() : 0;
  // The argument count tells the forms apart. With an after handle it is 4 for label and picture
  // against 3 for a structure; without one it is 3 against 2.
  const bool byLabel = argCount >= (withAfter ? 4u : 3u);
  const char16_t* label = nullptr;
  std::int32_t picture = 0;
  OB_OBJECT* o = nullptr;
  if (byLabel) {
    label = c.text();
    picture = c.integer();
  } else {
    o = structure_arg(c);
  }
  if (c.null()) return c.null_result(OT_LONG);
  CTLDATA* r = c.record();
  if (!r) return c.long_result(-1);
  bool ok = false;
  HTREEITEM parent = item_of(c, parentHandle, &ok);
  if (!ok) return c.long_result(-1);
  if (withAfter) {
    place = afterHandle ? FN_TreeViewGetHItem(c.session(), r, afterHandle) : nullptr;
    // Unlike the parent, where 0 means the top level, the item to insert after must exist: 0 or an
    // unknown handle gives -1.
    if (!place) return c.long_result(-1);
  }
  if (byLabel) return c.long_result(FN_TreeViewInsertLabel(c.session(), r, parent, place, label, picture));
  return c.long_result(FN_TreeViewInsertStruct(c.session(), r, parent, place, o));
}

// A handle's item for the built-ins that send item 0 for handle 0.
template <typename Act>
std::int32_t on_handle(Call& c, Act act) {
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  bool ok = false;
  HTREEITEM item = item_of(c, handle, &ok);
  if (!ok) return c.integer_result(-1);  // a handle that names no item reaches nothing
  return c.integer_result(act(item) ? 1 : -1);
}

// Handle 0 passes a null item on, which for the caret and the drop highlight means that no item
// has it any more.
std::int32_t select_builtin(Call& c, std::uint32_t code) {
  return on_handle(c, [&](HTREEITEM item) { return c.send(TVM_SELECTITEM, code, reinterpret_cast<kvp::LPARAM>(item)) != 0; });
}

std::int32_t sort_builtin(Call& c, bool all) {
  const std::int32_t handle = c.along();
  const std::int32_t type = c.integer();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  bool ok = false;
  HTREEITEM item = item_of(c, handle, &ok);
  // Handle 0 sorts the top-level items in the plain sort, but the sort of a whole branch needs a
  // real item.
  if (!ok || (all && !item)) return c.integer_result(-1);
  // The block lives on the stack, which is enough because the control calls the comparison only
  // while the sort call runs. The type is not checked here: for one outside 1 to 3
  // FN_TreeViewCompare calls all items equal.
  FN_TVSORTBLOCK block{c.session(), r, type};
  const TVSORTCB cb{root_or(item), FN_TreeViewCompare, reinterpret_cast<kvp::LPARAM>(&block)};
  const kvp::LRESULT done = all ? KVTreeView_SortAllCB(r->hwnd, &cb) : send(r->hwnd, TVM_SORTCHILDRENCB, 0, &cb);
  // The branch sort reports 1 whatever the control answers; the plain sort reports the result of
  // the message.
  return c.integer_result(all || done ? 1 : -1);
}

// Pictures: the normal list (0, attributes from 45) and the state list
// (2, from 49), each also kept in the run-time block.
std::int32_t add_picture(Call& c, bool stateList) {
  const char16_t* name = c.text();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  std::uintptr_t* run = run_of(r);
  if (!r || !run) return c.integer_result(-1);
  const std::uint32_t which = stateList ? TVSIL_STATE : TVSIL_NORMAL;
  // The list in use goes into the add, which then appends to it. With none in use, the add hands
  // back a new list through made.
  void* current = reinterpret_cast<void*>(c.send(TVM_GETIMAGELIST, which, 0));
  std::int32_t width = 0, height = 0;
  std::uint32_t mask = 0;
  void* made = nullptr;
  const std::uint32_t attribute = stateList ? 49 : 45;
  std::int32_t at =
      FN_ResImageListAdd(c.session(), c.self(), attribute, r->hwnd, name, &width, &height, &mask, current, &made, 0);
  // True only when this call created the list. Only then must the control and the run-time block
  // be told about it.
  const bool fresh = made && made != current;
  if (fresh) {
    c.send(TVM_SETIMAGELIST, which, reinterpret_cast<kvp::LPARAM>(made));
    run[stateList ? kvvm::ctl::kTvRunStateImages : kvvm::ctl::kTvRunImages] = reinterpret_cast<std::uintptr_t>(made);
  } else if (!stateList) {
    // Items may already carry the number of the picture just added, so the tree is drawn again to
    // show it.
    redraw(r->hwnd);
  }
  if (!stateList) return c.integer_result(at);
  // A new state list: the first copy is the filler at position 0.
  if (fresh && at > 0)
    at = FN_ResImageListAdd(c.session(), c.self(), attribute, r->hwnd, name, &width, &height, &mask, made, &made, 0);
  // The filler shifts the numbers by one. The first state picture is added twice, at becomes 2 and
  // the script gets 1; the second gives 3 and so 2. State number 0 means no state picture, which
  // is why position 0 can't be used for one.
  return c.integer_result(at > 0 ? at - 1 : -1);
}

// The list is detached from the control and cleared in the run-time block before it is destroyed,
// so neither keeps a pointer to a list that is gone.
void drop_list(Call& c, bool stateList) {
  const std::uint32_t which = stateList ? TVSIL_STATE : TVSIL_NORMAL;
  auto* list = reinterpret_cast<HKVIMAGELIST>(c.send(TVM_GETIMAGELIST, which, 0));
  c.send(TVM_SETIMAGELIST, which, 0);
  if (std::uintptr_t* run = run_of(c.record()))
    run[stateList ? kvvm::ctl::kTvRunStateImages : kvvm::ctl::kTvRunImages] = 0;
  if (list) KVImageList_Destroy(list);
}

std::int32_t delete_picture(Call& c, bool stateList) {
  const std::int32_t number = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  auto* list = reinterpret_cast<HKVIMAGELIST>(c.send(TVM_GETIMAGELIST, stateList ? TVSIL_STATE : TVSIL_NORMAL, 0));
  const std::int32_t count = list ? KVImageList_GetImageCount(list) : 0;
  // State picture n is at position n; position 0, the filler, stays.
  const std::int32_t at = stateList ? number : number - 1;
  // Normal picture 1 is at position 0, state picture 1 at position 1. State number 0 would hit the
  // filler and is refused. After a removal the later pictures move down, so the old number 3
  // becomes 2.
  if (!list || at < (stateList ? 1 : 0) || at >= count || !KVImageList_Remove(list, at)) return c.integer_result(-1);
  // A state list with just its filler counts as empty. It is dropped whole, so that the next
  // add_picture makes a new list and puts a new filler into it.
  if (KVImageList_GetImageCount(list) <= (stateList ? 1 : 0)) drop_list(c, stateList);
  else if (!stateList) redraw(c.window());
  return c.integer_result(1);
}

std::int32_t delete_pictures(Call& c, bool stateList) {
  if (c.null()) return c.null_result();
  // With no list there is nothing to delete, and the script gets -1.
  if (!c.record() || !c.send(TVM_GETIMAGELIST, stateList ? TVSIL_STATE : TVSIL_NORMAL, 0)) return c.integer_result(-1);
  drop_list(c, stateList);
  return c.integer_result(1);
}

}  // namespace

extern "C" {

// ---- Handles and records ----

std::int32_t FN_TreeViewAllocHandle(ob_this* s, CTLDATA* r, HTREEITEM item) {
  // Handles are indexes into the table. Slot 0 is no handle but the head of a chain of free slots;
  // a free slot holds the free mark together with the index of the next one, and 0 ends the chain.
  // A used slot holds the native item, so an item value must not have the free mark set.
  std::uintptr_t* run = run_of(r);
  if (!s || !run) return 0;
  auto* table = reinterpret_cast<std::uintptr_t*>(run[kvvm::ctl::kTvRunHandles]);
  auto capacity = static_cast<std::uint32_t>(run[kvvm::ctl::kTvRunCapacity]);
  if (!table || table[0] == 0) {
    // The table grows by 100 slots when the chain is empty. The first time that gives handles 1 to
    // 99, since slot 0 is the head; the next growth adds 100 to 199.
    const std::uint32_t grown = capacity + 100;
    const std::uint32_t bytes = grown * static_cast<std::uint32_t>(sizeof(std::uintptr_t));
    auto* made = static_cast<std::uintptr_t*>(table ? view_seams().grow(s, table, bytes)
                                                    : kvstg_alc(s->storage, bytes, nullptr));
    if (!made) return 0;  // the table stays as it was: no handle
    if (!table) made[0] = 0;
    // Going down puts the lowest new slot at the head, so handles come out in rising order: 1, 2,
    // 3. The lower bound of 1 keeps slot 0 out of the chain and stops the unsigned counter before
    // it can wrap.
    for (std::uint32_t slot = grown - 1; slot >= std::max<std::uint32_t>(capacity, 1); --slot) {
      made[slot] = kTvFreeSlot | made[0];
      made[0] = slot;
    }
    table = made;
    capacity = grown;
    run[kvvm::ctl::kTvRunHandles] = reinterpret_cast<std::uintptr_t>(table);
    run[kvvm::ctl::kTvRunCapacity] = capacity;
  }
  // Takes the head off the chain: its slot names the next free one, which becomes the head once
  // the mark is removed.
  const auto handle = static_cast<std::uint32_t>(table[0]);
  table[0] = table[handle] & ~kTvFreeSlot;
  table[handle] = reinterpret_cast<std::uintptr_t>(item);
  return static_cast<std::int32_t>(handle);
}

// The freed slot goes to the head of the chain, so the next insertion gets the same number again.
// A handle that a script kept after a delete can therefore come to name a different item.
void FN_TreeViewFreeHandle(ob_this*, CTLDATA* r, std::int32_t handle) {
  std::uintptr_t* run = run_of(r);
  auto* table = run ? reinterpret_cast<std::uintptr_t*>(run[kvvm::ctl::kTvRunHandles]) : nullptr;
  if (!table || handle <= 0 || static_cast<std::uintptr_t>(handle) >= run[kvvm::ctl::kTvRunCapacity]) return;
  // Chaining a slot twice would make the chain loop and give one handle to two items.
  if (table[handle] & kTvFreeSlot) return;  // freed already
  table[handle] = kTvFreeSlot | table[0];
  table[0] = static_cast<std::uintptr_t>(handle);
}

// Gives null for 0, a negative number, one past the table and a freed slot. Callers rely on this
// to turn down stale handles.
HTREEITEM FN_TreeViewGetHItem(ob_this*, CTLDATA* r, std::int32_t handle) {
  std::uintptr_t* run = run_of(r);
  auto* table = run ? reinterpret_cast<std::uintptr_t*>(run[kvvm::ctl::kTvRunHandles]) : nullptr;
  if (!table || handle <= 0 || static_cast<std::uintptr_t>(handle) >= run[kvvm::ctl::kTvRunCapacity]) return nullptr;
  const std::uintptr_t slot = table[handle];
  return slot & kTvFreeSlot ? nullptr : reinterpret_cast<HTREEITEM>(slot);
}

// The way back from a native item to its handle, read from the item's record; 0 means none.
std::int32_t FN_TreeViewGetItem(ob_this*, CTLDATA* r, HTREEITEM item) {
  const TVITEMDATA* rec = r ? record_of(r->hwnd, item) : nullptr;
  return rec ? rec->handle : 0;
}

TVITEMDATA* FN_TreeViewNewItemData(ob_this* s) {
  auto* rec = static_cast<TVITEMDATA*>(kvstg_alc(s->storage, sizeof(TVITEMDATA), nullptr));
  if (!rec) return nullptr;
  rec->data = null_any();
  rec->item = nullptr;
  // Handle 0 marks a record that has no slot yet. The delete notice can pass it on, since
  // FN_TreeViewFreeHandle skips it.
  rec->handle = 0;
  return rec;
}

void FN_TreeViewFreeItemData(ob_this* s, TVITEMDATA* rec) {
  if (!s || !rec) return;
  // The value may own storage of its own, so it is released before the record that holds it.
  rtDataFree(s, &rec->data);
  kvstg_fee(s->storage, rec);
}

// ---- Structures ----

void FN_TreeViewSetItemStruct(TVITEMW* tv, ob_this* s, CTLDATA*, OB_OBJECT* o) {
  std::uint32_t state = 0;
  const std::pair<std::uint32_t, std::uint32_t> bits[] = {
      {kTviFocus, TVIS_FOCUSED},       {kTviSelected, TVIS_SELECTED}, {kTviBold, TVIS_BOLD},
      {kTviCut, TVIS_CUT},             {kTviDrop, TVIS_DROPHILITED},  {kTviExpanded, TVIS_EXPANDED},
      {kTviExpandedOnce, TVIS_EXPANDEDONCE}};
  for (const auto& [f, bit] : bits)
    if (bool_field(s, o, f)) state |= bit;
  // The state picture goes into bits 12 to 15 and the overlay into bits 8 to 11: picture 1 gives
  // 0x1000, overlay 2 gives 0x200. Four bits each means that 16 comes out as 0.
  state |= (static_cast<std::uint32_t>(int_field(s, o, kTviState)) & 0xF) << 12;
  state |= (static_cast<std::uint32_t>(int_field(s, o, kTviOverlay)) & 0xF) << 8;
  tv->state = state;
  tv->cChildren = bool_field(s, o, kTviChildren) ? 1 : 0;
  const char16_t* label = text_field(s, o, kTviLabel);
  tv->pszText = const_cast<char16_t*>(label ? label : u"");
  // Scripts count pictures from 1 and the control from 0. Picture 0 becomes -1, the callback
  // value, which means no picture of its own.
  tv->iImage = int_field(s, o, kTviPicture) - 1;
  tv->iSelectedImage = int_field(s, o, kTviSelectedPicture) - 1;
  // The record is reached through lParam, so the caller must have filled that in before the call,
  // or the Data field is not stored.
  if (auto* rec = reinterpret_cast<TVITEMDATA*>(tv->lParam)) take_data(s, &rec->data, o, kTviData);
}

// The reverse of FN_TreeViewSetItemStruct. The level comes from the caller and counts from 1,
// since the item structure does not hold it.
void FN_TreeViewGetItemStruct(const TVITEMW* item, std::int32_t level, ob_this* s, OB_OBJECT* o) {
  const TVITEMW& tv = *item;
  const char16_t* text = tv.pszText && tv.pszText != LPSTR_TEXTCALLBACKW ? tv.pszText : u"";
  const std::pair<std::uint32_t, std::uint32_t> bits[] = {
      {kTviFocus, TVIS_FOCUSED},       {kTviSelected, TVIS_SELECTED}, {kTviBold, TVIS_BOLD},
      {kTviCut, TVIS_CUT},             {kTviDrop, TVIS_DROPHILITED},  {kTviExpanded, TVIS_EXPANDED},
      {kTviExpandedOnce, TVIS_EXPANDEDONCE}};
  for (const auto& [f, bit] : bits) set_bool(o, f, tv.state & bit);
  set_bool(o, kTviChildren, tv.cChildren != 0);
  const auto* rec = reinterpret_cast<const TVITEMDATA*>(tv.lParam);
  set_long(o, kTviHandle, rec ? rec->handle : 0);
  set_int(o, kTviLevel, level);
  set_text(s, o, kTviLabel, text);
  // Negative values stand for no picture or a callback, and both become 0 for the script; position
  // 0 becomes picture 1.
  set_int(o, kTviPicture, tv.iImage < 0 ? 0 : tv.iImage + 1);
  set_int(o, kTviSelectedPicture, tv.iSelectedImage < 0 ? 0 : tv.iSelectedImage + 1);
  set_int(o, kTviState, static_cast<std::int32_t>((tv.state >> 12) & 0xF));
  set_int(o, kTviOverlay, static_cast<std::int32_t>((tv.state >> 8) & 0xF));
  set_data(s, o, kTviData, rec ? rec->data : null_any());
}

// ---- Insertion ----

std::int32_t FN_TreeViewInsertLabel(ob_this* s, CTLDATA* r, HTREEITEM parent, HTREEITEM after, const char16_t* label,
                                    std::int32_t picture) {
  if (!s || !r || !r->hwnd) return -1;
  TVITEMW item{};
  // No state is given here, so FN_TreeViewApplyLevelPictures takes the state and overlay pictures
  // from the level table.
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_SELECTEDIMAGE;
  item.pszText = const_cast<char16_t*>(label ? label : u"");
  // Picture 0 becomes -1, which equals I_IMAGECALLBACK, so the pictures of the level take its
  // place. Picture 3 becomes 2 and is kept.
  item.iImage = item.iSelectedImage = picture - 1;
  TVITEMDATA* rec = FN_TreeViewNewItemData(s);
  return rec ? insert(s, r, parent, after, item, false, rec) : -1;
}

std::int32_t FN_TreeViewInsertStruct(ob_this* s, CTLDATA* r, HTREEITEM parent, HTREEITEM after, OB_OBJECT* o) {
  if (!s || !r || !r->hwnd || !o) return -1;
  TVITEMDATA* rec = FN_TreeViewNewItemData(s);
  if (!rec) return -1;
  TVITEMW item{};
  item.stateMask = kAllState;
  // Must come before the call below, which stores the Data field in the record through lParam.
  item.lParam = reinterpret_cast<kvp::LPARAM>(rec);
  FN_TreeViewSetItemStruct(&item, s, r, o);
  item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  // The highlight bit is also passed on by itself, so that insert can make the new item the
  // control's drop target.
  return insert(s, r, parent, after, item, item.state & TVIS_DROPHILITED, rec);
}

void FN_TreeViewUpdateChildren(kvp::HWND w, HTREEITEM parent) {
  // The root is not an item and has no expand button to set.
  if (!w || !parent || parent == TVI_ROOT) return;
  TVITEMW tv{};
  tv.mask = TVIF_CHILDREN;
  tv.hItem = parent;
  // The button follows the children that are really there, and so replaces what the structure's
  // Children field had asked for.
  tv.cChildren = next(w, TVGN_CHILD, parent) ? 1 : 0;
  send(w, TVM_SETITEMW, 0, &tv);
}

void FN_TreeViewSortChildren(ob_this* s, CTLDATA* r, HTREEITEM parent) {
  const auto* a = attrs(r);
  // Without a sort type among the attributes, the items stay where they were inserted.
  if (!s || !a || !a->sortType || !r->hwnd) return;
  FN_TVSORTBLOCK block{s, r, a->sortType};
  const TVSORTCB cb{root_or(parent), FN_TreeViewCompare, reinterpret_cast<kvp::LPARAM>(&block)};
  send(r->hwnd, TVM_SORTCHILDRENCB, 0, &cb);
}

// ---- Pictures per level ----

std::int32_t FN_TreeViewSetLevelPictures(ob_this* s, CTLDATA* r, std::int32_t level, std::int32_t picture,
                                         std::int32_t selected, std::int32_t state, std::int32_t overlay) {
  std::uintptr_t* run = run_of(r);
  // Levels count from 1. Picture number 0 is allowed and means none; negative numbers are refused
  // before anything changes.
  if (!s || !run || level < 1 || picture < 0 || selected < 0 || state < 0 || overlay < 0) return 0;
  std::int32_t count = 0;
  std::int32_t* table = levels(r, &count);
  // The table grows to exactly the level asked for. Table and count are replaced only after the
  // allocation worked, so after a failure the old pair still fits together.
  if (level > count) {
    const auto bytes = static_cast<std::uint32_t>(level) * 4 * sizeof(std::int32_t);
    auto* grown = static_cast<std::int32_t*>(table ? view_seams().grow(s, table, bytes) : kvstg_alc(s->storage, bytes, nullptr));
    if (!grown) return 0;
    // Clears the rows between the old count and the new one. Going from 1 level to 3 clears rows 2
    // and 3, so level 2 has no pictures until it is set.
    std::memset(grown + count * 4, 0, static_cast<std::size_t>(level - count) * 4 * sizeof(std::int32_t));
    table = grown;
    run[kvvm::ctl::kTvRunLevelTable] = reinterpret_cast<std::uintptr_t>(table);
    run[kvvm::ctl::kTvRunLevels] = static_cast<std::uintptr_t>(level);
  }
  std::int32_t* entry = table + (level - 1) * 4;
  entry[0] = picture, entry[1] = selected, entry[2] = state, entry[3] = overlay;
  const kvp::HWND w = r->hwnd;
  // With no window yet, the table alone is kept; items inserted later take their pictures from it.
  if (!w) return 1;
  // Every item of that level, depth first.
  std::int32_t depth = 1;
  for (HTREEITEM x = next(w, TVGN_ROOT, nullptr); x;) {
    if (depth == level) {
      TVITEMW tv{};
      tv.mask = TVIF_IMAGE | TVIF_STATE | TVIF_SELECTEDIMAGE;
      tv.hItem = x;
      tv.iImage = picture - 1;
      tv.iSelectedImage = selected - 1;
      tv.state = (static_cast<std::uint32_t>(state & 15) << 12) | (static_cast<std::uint32_t>(overlay & 15) << 8);
      // The mask limits the change to the two picture numbers, so selection, expansion and bold
      // stay as they are.
      tv.stateMask = TVIS_STATEIMAGEMASK | TVIS_OVERLAYMASK;
      send(w, TVM_SETITEMW, 0, &tv);
    }
    // The walk does not go below the wanted level. For level 2 with Top (First, Second) and
    // Checked it visits Top, First and Second, climbs back to Top and goes on to Checked.
    HTREEITEM down = depth < level ? next(w, TVGN_CHILD, x) : nullptr;
    if (down) {
      x = down;
      ++depth;
      continue;
    }
    HTREEITEM n = next(w, TVGN_NEXT, x);
    // At the end of a row of siblings it climbs until an ancestor has a next sibling. At depth 1
    // with none left, n stays null and the outer loop ends.
    while (!n && depth > 1) {
      x = next(w, TVGN_PARENT, x);
      --depth;
      if (!x) break;
      n = next(w, TVGN_NEXT, x);
    }
    x = n;
  }
  return 1;
}

std::int32_t FN_TreeViewApplyLevelPictures(ob_this*, CTLDATA* r, TVINSERTSTRUCTW* ins) {
  std::int32_t count = 0;
  const std::int32_t* table = levels(r, &count);
  if (!ins || !table || count == 0) return 1;
  const HTREEITEM parent = ins->hParent == TVI_ROOT ? nullptr : ins->hParent;
  // KVTreeView_GetLevel counts from 0 and the table from 1. A top-level parent is at 0, so its
  // child is on level 2.
  const std::int32_t level = parent ? KVTreeView_GetLevel(r->hwnd, parent) + 2 : 1;
  static constexpr std::int32_t kNone[4] = {0, 0, 0, 0};
  // Levels past the end of the table get a row of zeros, which means no pictures.
  const std::int32_t* p = level <= count ? table + (level - 1) * 4 : kNone;
  TVITEMW& it = ins->item;
  // A picture the item brings itself wins; the level's picture fills in when none was given or the
  // value is the callback one.
  if (!(it.mask & TVIF_IMAGE) || it.iImage == I_IMAGECALLBACK) {
    it.mask |= TVIF_IMAGE;
    it.iImage = p[0] - 1;
  }
  if (!(it.mask & TVIF_SELECTEDIMAGE) || it.iSelectedImage == I_IMAGECALLBACK) {
    it.mask |= TVIF_SELECTEDIMAGE;
    it.iSelectedImage = p[1] - 1;
  }
  if (!(it.mask & TVIF_STATE)) {
    it.mask |= TVIF_STATE;
    // With no state given, the value and its mask start at 0, so that only the picture bits set
    // below take effect.
    it.state = it.stateMask = 0;
  }
  // State number 0 counts as not given and is replaced by the level's; another number stays.
  if (!(it.stateMask & TVIS_STATEIMAGEMASK) || !(it.state & TVIS_STATEIMAGEMASK)) {
    it.state = (it.state & ~TVIS_STATEIMAGEMASK) | (static_cast<std::uint32_t>(p[2] & 15) << 12);
    it.stateMask |= TVIS_STATEIMAGEMASK;
  }
  if (!(it.stateMask & TVIS_OVERLAYMASK) || !(it.state & TVIS_OVERLAYMASK)) {
    it.state = (it.state & ~TVIS_OVERLAYMASK) | (static_cast<std::uint32_t>(p[3] & 15) << 8);
    it.stateMask |= TVIS_OVERLAYMASK;
  }
  return 1;
}

// ---- For the window layer ----

void FN_TreeViewGetDispInfo(NMTVDISPINFOW* info) {
  if (!info) return;
  // The control asks for a picture when an item holds the callback value, -1. The answer -2 is
  // I_IMAGENONE, so the item is drawn without one.
  if (info->item.mask & TVIF_IMAGE) info->item.iImage = -2;
  if (info->item.mask & TVIF_SELECTEDIMAGE) info->item.iSelectedImage = -2;
}

void FN_TreeViewDeleteNotify(const NMTREEVIEWW* nm) {
  if (!nm) return;
  const kvp::HWND w = nm->hdr.hwndFrom;
  auto* s = static_cast<ob_this*>(FN_GetWndInfo(w, 0));
  auto* r = static_cast<CTLDATA*>(FN_GetWndInfo(w, 4));
  if (!s) return;
  if (auto* rec = reinterpret_cast<TVITEMDATA*>(nm->itemOld.lParam)) {
    // The slot is freed first, because its number has to be read from the record that the next
    // line frees.
    FN_TreeViewFreeHandle(s, r, rec->handle);
    FN_TreeViewFreeItemData(s, rec);
  }
  // The parent keeps its expand button while it has children left.
  if (HTREEITEM parent = next(w, TVGN_PARENT, nm->itemOld.hItem)) FN_TreeViewUpdateChildren(w, parent);
}

void FN_TreeViewKeyDown(const NMTVKEYDOWN* nm) {
  // 46 is the key code of the Delete key; other keys do nothing here.
  if (!nm || nm->wVKey != 46) return;
  const kvp::HWND w = nm->hdr.hwndFrom;
  const auto* a = attrs(static_cast<CTLDATA*>(FN_GetWndInfo(w, 4)));
  if (!a || !a->deleteItems) return;
  // The item is deleted through the control, so its handle and record go the usual way, by the
  // delete notice.
  if (HTREEITEM caret = next(w, TVGN_CARET, nullptr)) send(w, TVM_DELETEITEM, 0, caret);
}

void FN_TreeViewExpandNotify(const NMTREEVIEWW* nm, std::uint16_t* token) {
  if (!nm || !token) return;
  // Cuts off the extra flags above the two low bits, so the comparisons see the plain action.
  const std::uint32_t action = nm->action & 3;
  // A toggle counts as a collapse when the item is open at that moment.
  const bool collapse = action == TVE_COLLAPSE || (action == TVE_TOGGLE && (nm->itemNew.state & TVIS_EXPANDED));
  // The populate event runs while the item is about to open, and only if it has not been opened
  // before. The script can insert the children at this point, in time for them to show.
  if (*token == FN_EVT_tvnitemexpanding && !collapse && !(nm->itemNew.state & TVIS_EXPANDEDONCE)) {
    auto* s = static_cast<ob_this*>(FN_GetWndInfo(nm->hdr.hwndFrom, 0));
    auto* r = static_cast<CTLDATA*>(FN_GetWndInfo(nm->hdr.hwndFrom, 4));
    if (s && r && r->object) {
      FnTaskState* task = kvvm::fn::task_state(s);
      // Sets the return value back to 0, so a value left by an earlier event does not pass for the
      // answer to this one.
      if (task && task->messageObject) ob_set_long_field(s, task->messageObject, FN_MSG_RETURNVALUE, 0);
      view_seams().trigger(s, r->object, 0, reinterpret_cast<kvp::LPARAM>(nm), FN_EVT_tvnitempopulate);
    }
  }
  if (collapse) {
    // The control has one pair of notices for both directions. The token is changed to the
    // collapse event here, so the caller runs the right one; other tokens stay as they are.
    if (*token == FN_EVT_tvnitemexpanding) *token = FN_EVT_tvnitemcollapsing;
    else if (*token == FN_EVT_tvnitemexpanded) *token = FN_EVT_tvnitemcollapsed;
  }
}

void FN_TreeViewEndLabelEdit(const NMTVDISPINFOW* info) {
  // A null text means that the edit was cancelled, and the old label stays.
  if (!info || !info->item.hItem || !info->item.pszText || info->item.pszText == LPSTR_TEXTCALLBACKW) return;
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = info->item.hItem;
  tv.pszText = info->item.pszText;
  send(info->hdr.hwndFrom, TVM_SETITEMW, 0, &tv);
}

std::int32_t FN_TreeViewItemAtPointer(ob_this* s, OB_OBJECT* o) {
  CTLDATA* r = s && o ? FN_GetCtlDataFromObject(s, o) : nullptr;
  if (!r || !r->hwnd) return 0;
  TVHITTESTINFO hit{};
  hit.pt = message_point(r->hwnd);
  send(r->hwnd, TVM_HITTEST, 0, &hit);
  return hit.hItem ? FN_TreeViewGetItem(s, r, hit.hItem) : 0;
}

// Sorts the whole tree by the type in the attributes, while fnTVSortAll sorts one branch by the
// type the script passes.
void FN_TreeViewSortAll(ob_this* s, CTLDATA* r) {
  const auto* a = attrs(r);
  if (!s || !a || !a->sortType || !r->hwnd) return;
  FN_TVSORTBLOCK block{s, r, a->sortType};
  const TVSORTCB cb{TVI_ROOT, FN_TreeViewCompare, reinterpret_cast<kvp::LPARAM>(&block)};
  KVTreeView_SortAllCB(r->hwnd, &cb);
}

std::int32_t FN_TreeViewCompare(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM blockWord) {
  const auto* block = reinterpret_cast<const FN_TVSORTBLOCK*>(blockWord);
  const auto* one = reinterpret_cast<const TVITEMDATA*>(a);
  const auto* two = reinterpret_cast<const TVITEMDATA*>(b);
  // The two values are the records of the items. If one is missing, or the type is not 1, 2 or 3,
  // the items count as equal.
  if (!block || !block->record || !one || !two || block->sortType < 1 || block->sortType > 3) return 0;
  const kvp::HWND w = block->record->hwnd;
  if (block->sortType == 3) {
    if (!block->record->object) return 0;
    // Type 3 leaves the order to the script: the two items travel in the old and new item of a
    // made-up notice.
    NMTREEVIEWW nm{};
    nm.itemOld.hItem = one->item;
    nm.itemNew.hItem = two->item;
    if (view_seams().trigger(block->task, block->record->object, 0, reinterpret_cast<kvp::LPARAM>(&nm),
                             FN_EVT_tvnsort) != FN_TRIGGER_RAN)
      return 0;
    // The script's return value is used as the order directly: negative puts the first item before
    // the second.
    return kvvm::fn::dispatch_seams().return_value(block->task);
  }
  // Labels are compared without regard to case and only in their first 259 characters, as
  // read_item cuts them. Type 2 turns the result around.
  const std::int32_t order = fold_compare(text_of(w, one->item).c_str(), text_of(w, two->item).c_str());
  return block->sortType == 2 ? -order : order;
}

// ---- Item built-ins ----

KV_VIEW_HANDLER(fnTVInsertItem, insert_builtin(c, n, true, nullptr))
KV_VIEW_HANDLER(fnTVInsertItemFirst, insert_builtin(c, n, false, TVI_FIRST))
KV_VIEW_HANDLER(fnTVInsertItemLast, insert_builtin(c, n, false, TVI_LAST))
KV_VIEW_HANDLER(fnTVInsertItemSort, insert_builtin(c, n, false, TVI_SORT))

std::int32_t fnTVDeleteItem(ob_this* s, std::uint32_t) {
  Call c(s);
  // The slot and the record are not freed here; the delete notice sent during this message does
  // that.
  return on_handle(c, [&](HTREEITEM item) { return c.send(TVM_DELETEITEM, 0, reinterpret_cast<kvp::LPARAM>(item)) != 0; });
}

std::int32_t fnTVGetItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  OB_OBJECT* o = structure_arg(c);
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, r, handle);
  if (!item) return c.integer_result(-1);
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  tv.hItem = item;
  tv.stateMask = kAllState;
  std::u16string text;
  if (!read_item(r->hwnd, &tv, &text)) return c.integer_result(-1);
  // The focused flag is reported for the caret item, whether or not the control has that bit set
  // itself.
  if (next(r->hwnd, TVGN_CARET, nullptr) == item) tv.state |= TVIS_FOCUSED;
  // read_item leaves the text pointer null, so it is pointed at the local string for the copy into
  // the structure.
  tv.pszText = text.data();
  FN_TreeViewGetItemStruct(&tv, KVTreeView_GetLevel(r->hwnd, item) + 1, s, o);
  return c.integer_result(1);
}

std::int32_t fnTVSetItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  OB_OBJECT* o = structure_arg(c);
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, r, handle);
  TVITEMW tv{};
  // This first read only fetches lParam, which FN_TreeViewSetItemStruct needs in order to store
  // the Data field in the record.
  tv.mask = TVIF_PARAM;
  tv.hItem = item;
  if (!item || !send(r->hwnd, TVM_GETITEMW, 0, &tv)) return c.integer_result(-1);
  // The parameter is left out of the mask, so the item keeps the record it has.
  tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
  tv.stateMask = kAllState;
  FN_TreeViewSetItemStruct(&tv, s, r, o);
  if (!send(r->hwnd, TVM_SETITEMW, 0, &tv)) return c.integer_result(-1);
  if (tv.state & TVIS_DROPHILITED && !send(r->hwnd, TVM_SELECTITEM, TVGN_DROPHILITE, item)) return c.integer_result(-1);
  return c.integer_result(1);
}

std::int32_t fnTVFindItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t navigation = c.integer();
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result(OT_LONG);
  CTLDATA* r = c.record();
  if (!r) return c.long_result(-1);
  // Codes outside the control's ten find nothing.
  if (navigation < 0 || navigation > 9) return c.long_result(-1);
  // An unknown handle becomes a null item. Codes that need no starting item, such as root and
  // caret, still find theirs.
  HTREEITEM found = next(r->hwnd, static_cast<std::uint32_t>(navigation), FN_TreeViewGetHItem(s, r, handle));
  const std::int32_t at = found ? FN_TreeViewGetItem(s, r, found) : 0;
  return c.long_result(at > 0 ? at : -1);
}

KV_VIEW_HANDLER(fnTVGetItemAtPointer, c.long_result(c.null() || !c.record() ? 0 : FN_TreeViewItemAtPointer(s, c.self())))

std::int32_t fnTVEditLabel(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, c.record(), handle);
  // The control opens its label editor only while it has the focus, so this comes before the
  // message.
  usr::set_focus(c.window());
  return c.integer_result(item && c.send(TVM_EDITLABELW, 0, reinterpret_cast<kvp::LPARAM>(item)) ? 1 : -1);
}

KV_VIEW_HANDLER(fnTVSelectItem, select_builtin(c, TVGN_CARET))
KV_VIEW_HANDLER(fnTVSetDropHighlight, select_builtin(c, TVGN_DROPHILITE))
KV_VIEW_HANDLER(fnTVSetFirstVisible, select_builtin(c, TVGN_FIRSTVISIBLE))

// The control tells its parent of every collapse and expansion itself
// (also of items expanded before), so these handlers send TVM_EXPAND alone:
// notices of their own would run each event twice.
std::int32_t fnTVCollapseItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, c.record(), handle);
  return c.integer_result(item && c.send(TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<kvp::LPARAM>(item)) ? 1 : -1);
}

std::int32_t fnTVExpandItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, r, handle);
  TVITEMW tv{};
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  if (!item || !send(r->hwnd, TVM_GETITEMW, 0, &tv)) return c.integer_result(-1);
  // An item that is already open counts as success, and no message is sent, so no expand events
  // run.
  if (tv.state & TVIS_EXPANDED) return c.integer_result(1);
  return c.integer_result(c.send(TVM_EXPAND, TVE_EXPAND, reinterpret_cast<kvp::LPARAM>(item)) ? 1 : -1);
}

std::int32_t fnTVExpandAll(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t handle = c.along();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  HTREEITEM item = FN_TreeViewGetHItem(s, c.record(), handle);
  // Handle 0 is refused here: the call opens one branch and not the whole tree.
  if (!item) return c.integer_result(-1);
  KVTreeView_ExpandAll(c.window(), item);
  return c.integer_result(1);
}

KV_VIEW_HANDLER(fnTVSort, sort_builtin(c, false))
KV_VIEW_HANDLER(fnTVSortAll, sort_builtin(c, true))

// ---- Picture built-ins ----

KV_VIEW_HANDLER(fnTVAddPicture, add_picture(c, false))
KV_VIEW_HANDLER(fnTVDeletePicture, delete_picture(c, false))
KV_VIEW_HANDLER(fnTVDeletePictures, delete_pictures(c, false))
KV_VIEW_HANDLER(fnTVAddStatePicture, add_picture(c, true))
KV_VIEW_HANDLER(fnTVDeleteStatePicture, delete_picture(c, true))
KV_VIEW_HANDLER(fnTVDeleteStatePictures, delete_pictures(c, true))

std::int32_t fnTVSetOverlayPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t overlay = c.integer();
  const std::int32_t picture = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  auto* list = reinterpret_cast<HKVIMAGELIST>(c.send(TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
  // The picture number is turned from 1-based to 0-based, while the overlay number goes on as it
  // is. The overlay belongs to the normal list, so that list has to exist first.
  return c.integer_result(list && KVImageList_SetOverlayImage(list, picture - 1, overlay) ? 1 : -1);
}

std::int32_t fnTVSetLevelPictures(ob_this* s, std::uint32_t) {
  Call c(s);
  std::int32_t v[5];
  // Reads level, picture, selected picture, state picture and overlay, in this order.
  for (std::int32_t& n : v) n = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  return c.integer_result(FN_TreeViewSetLevelPictures(s, c.record(), v[0], v[1], v[2], v[3], v[4]) ? 1 : -1);
}

// ---- Exported handlers that change nothing ----

std::int32_t fnTVReexpandItem(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  c.record();
  return c.integer_result(-1);
}

std::int32_t fnTVDataSource1(ob_this* s, std::uint32_t) {
  Call c(s);
  // The arguments are read although nothing uses them, so that a null among them still gives a
  // null result instead of -1.
  structure_arg(c);
  c.integer();
  c.text();
  c.boolean();
  if (c.null()) return c.null_result();
  c.record();
  return c.integer_result(-1);
}

std::int32_t fnTVDataSource2(ob_this* s, std::uint32_t) {
  Call c(s);
  structure_arg(c);
  if (c.null()) return c.null_result();
  c.record();
  return c.integer_result(-1);
}

}  // extern "C"
