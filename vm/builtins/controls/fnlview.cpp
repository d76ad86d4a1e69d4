// The list view behind the script: one record per item with its Data value
// and the tab-separated texts of its columns, the operations the window
// layer calls on the control's notifications, the conversions to and from
// the listviewitem structure, and the sorts by label or by the script's
// sort event.
#include "vm/builtins/controls/fnlview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/containers/shsort.h"
#include "base/controls/imagelist/imagelist.h"
#include "base/memory/kvstg.h"
#include "platform/text/text.h"
#include "platform/user/paint.h"
#include "vm/builtins/controls/fnviewshared.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otassign.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnseams.h"
#include "platform/user/input.h"

namespace usr = kvp::usr;
using namespace kvvm::ctl::view;

namespace kvvm::ctl {
namespace {

// Resizes a block of the session's storage. The label functions treat a null result as a failed
// resize that left the old block in place, and go on using that block, so a replacement has to
// behave the same way.
void* d_grow(ob_this* s, void* block, std::uint32_t bytes) { return kvstg_realc(s->storage, block, bytes, nullptr); }

const ViewSeams kDefaults = {KV_FN_VIEW_SEAMS(KV_SEAM_DEFAULT)};
// Starts at the defaults, and install_view_seams turns null into the defaults, so view_seams can
// dereference the pointer without a test.
std::atomic<const ViewSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ctl::ViewSeams", KV_FN_VIEW_SEAMS, *g_seams.load(), kDefaults);

}  // namespace

const ViewSeams& default_view_seams() { return kDefaults; }
const ViewSeams& view_seams() { return *g_seams.load(std::memory_order_acquire); }
// Returns the table that was in force, so the caller can put it back later. The table is held by
// pointer and must stay alive while installed. The release half of the exchange pairs with the
// acquire load in view_seams, so a thread that sees the new pointer also sees the table's
// contents.
const ViewSeams* install_view_seams(const ViewSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

namespace view {

std::size_t length(const char16_t* t) { return t ? std::char_traits<char16_t>::length(t) : 0; }

// Copies n units and adds the terminator, so t may be a slice of a longer text, and may be null
// when n is 0. Three characters take (3 + 1) * 2 = 8 bytes. The caller owns the copy and gives it
// back with kvstg_fee.
char16_t* dup_text(ob_this* s, const char16_t* t, std::size_t n) {
  auto* copy = static_cast<char16_t*>(kvstg_alc(s->storage, static_cast<std::uint32_t>((n + 1) * 2), nullptr));
  if (!copy) return nullptr;
  if (n) std::memcpy(copy, t, n * 2);
  copy[n] = 0;
  return copy;
}

// Compares lowercased units and returns the difference of the first pair that differs. The shorter
// text meets its terminator first and so comes first: "ab" against "ABC" gives 0 - 99 = -99. Equal
// texts stop when both reach the terminator.
std::int32_t fold_compare(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = kvp::text::char_lower(*a), y = kvp::text::char_lower(*b);
    if (x != y || !x) return static_cast<std::int32_t>(x) - static_cast<std::int32_t>(y);
  }
}

OT_DATA_NODE null_any() { return OT_DATA_NODE{0, OT_STYLE_NULL, OT_ANY}; }

// A missing object and a failed read both become a null value, so callers need a single ot_is_null
// test.
OT_DATA_NODE field(OB_OBJECT* o, std::uint32_t f) {
  OT_DATA_NODE v{};
  if (!o || o->getField(f, &v) < 0) return OT_DATA_NODE{0, OT_STYLE_NULL, 0};
  return v;
}
// Null reads as 0, so an unset picture, overlay or position in a structure needs no special case.
std::int32_t int_field(ob_this* s, OB_OBJECT* o, std::uint32_t f) {
  const OT_DATA_NODE v = field(o, f);
  return ot_is_null(&v) ? 0 : ot_get_long_value(s, &v);
}
bool bool_field(ob_this* s, OB_OBJECT* o, std::uint32_t f) {
  const OT_DATA_NODE v = field(o, f);
  if (ot_is_null(&v)) return false;
  // A boolean counts by its low 16 bits alone, matching the short storage that set_bool writes.
  // Other types are true when their number is not 0.
  return v.type == OT_BOOLEAN ? (v.value & 0xFFFF) != 0 : ot_get_long_value(s, &v) != 0;
}
// Returns null for a null value, an empty pointer or a type other than string. Callers supply
// their own empty text.
const char16_t* text_field(ob_this* s, OB_OBJECT* o, std::uint32_t f) {
  const OT_DATA_NODE v = field(o, f);
  return ot_is_null(&v) || !v.value || v.type != OT_STRING ? nullptr : sysfunc::text_of(s, &v);
}
void set_bool(OB_OBJECT* o, std::uint32_t f, bool on) {
  const OT_DATA_NODE v{on ? 1u : 0u, OT_STORE_SHORT, OT_BOOLEAN};
  o->setField(f, &v);
}
// Keeps the low 16 bits, as a script integer does: -1 is stored as 0xFFFF and 70000 as 4464. Use
// set_long where the full 32 bits matter.
void set_int(OB_OBJECT* o, std::uint32_t f, std::int32_t n) {
  const OT_DATA_NODE v{static_cast<std::uint16_t>(n), OT_STORE_SHORT, OT_INTEGER};
  o->setField(f, &v);
}
void set_long(OB_OBJECT* o, std::uint32_t f, std::int32_t n) {
  const OT_DATA_NODE v{static_cast<std::uint32_t>(n), OT_STORE_LONG, OT_LONG};
  o->setField(f, &v);
}
// The view may be a slice from the middle of a label with no terminator of its own, so the text is
// copied and terminated here. If the allocation fails the field keeps its former value.
void set_text(ob_this* s, OB_OBJECT* o, std::uint32_t f, std::u16string_view t) {
  char16_t* copy = ob_alloc_string(s, static_cast<std::uint32_t>(t.size() + 1));  // with the terminator
  if (!copy) return;
  if (!t.empty()) std::memcpy(copy, t.data(), t.size() * 2);
  copy[t.size()] = 0;
  const OT_DATA_NODE v{ot_word(copy), OT_STORE_POINTER, OT_STRING};
  o->setField(f, &v);
}
// The value passes through rtDataCopy before it goes into the field, because the source stays in
// use: for list items it is the Data value still held by the item's record.
void set_data(ob_this* s, OB_OBJECT* o, std::uint32_t f, const OT_DATA_NODE& data) {
  OT_DATA_NODE copy{};
  rtDataCopy(s, &copy, &data, 1);
  o->setField(f, &copy);
}
// Frees the old value before copying the new one, so into must already hold a valid value, such as
// the null that FN_ListViewNewItemData sets. A null field leaves a null value behind.
void take_data(ob_this* s, OT_DATA_NODE* into, OB_OBJECT* o, std::uint32_t f) {
  rtDataFree(s, into);
  const OT_DATA_NODE v = field(o, f);
  rtDataCopy(s, into, &v, 1);
}

// Rules out a missing record, a null, a simple type and an empty pointer in that order, so a
// non-null result really refers to an object.
OB_OBJECT* structure(const sysfunc::Variable& v) {
  if (!v.record || ot_is_null(v.record) || ot_is_simple(v.record->type) || !v.record->value) return nullptr;
  return ot_ptr<OB_OBJECT>(v.record);
}
// Marks the whole call as null when the argument holds no object. Callers test c.null() after
// reading their arguments and before using the result.
OB_OBJECT* structure_arg(Call& c) {
  const sysfunc::Variable v = c.variable();
  OB_OBJECT* o = structure(v);
  if (!o) c.set_null();
  return o;
}

void assign_int(ob_this* s, const sysfunc::Variable& v, std::int16_t value, std::uint16_t enumType) {
  if (!v.record) return;
  // A variable passed as a reference packet is assigned through the runtime; otherwise the value
  // goes directly into the variable's record. An enumType of 0 means a plain integer, other values
  // also set the enumeration's type and style.
  if (ot_is_refpkt(v.arg)) {
    if (enumType) ot_assign_ref_enum(s, ot_ptr<void>(v.arg), value, 0, enumType);
    else ot_assign_ref_int(s, ot_ptr<void>(v.arg), value, 0);
    return;
  }
  // The cast to an unsigned short keeps the upper half of the value word zero: -1 is stored as
  // 0x0000FFFF.
  v.record->value = static_cast<std::uint16_t>(value);
  v.record->style = static_cast<std::uint16_t>(enumType ? std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}
                                                   : std::uint16_t{OT_STORE_SHORT});
  if (enumType) v.record->type = enumType;
}

kvp::gdi::Point message_point(kvp::HWND w) {
  const std::uint32_t pos = usr::get_message_pos();
  // Each half is a signed 16-bit screen coordinate. On a monitor above or left of the primary one
  // the half 0xFF38 has to read as -200, not 65336. With a null window the point stays in screen
  // coordinates.
  kvp::gdi::Point p{static_cast<std::int16_t>(pos & 0xFFFF), static_cast<std::int16_t>((pos >> 16) & 0xFFFF)};
  if (w) usr::screen_to_client(w, &p);
  return p;
}

void redraw(kvp::HWND w) {
  if (w) usr::invalidate_rect(w, nullptr, true);
}

}  // namespace view
}  // namespace kvvm::ctl

namespace {

using kvvm::ctl::Call;
using kvvm::ctl::view_seams;

// List-view messages are numbered from 0x1000. Those that carry text are the Unicode forms, so the
// structures sent with them must hold char16_t texts.
constexpr std::uint32_t kLvmGetImageList = 0x1002, kLvmSetImageList = 0x1003, kLvmGetItemCount = 0x1004,
                        kLvmDeleteItem = 0x1008, kLvmDeleteAllItems = 0x1009, kLvmGetNextItem = 0x100C,
                        kLvmSetItemPosition = 0x100F, kLvmDeleteColumn = 0x101C,
                        kLvmSortItems = 0x1030, kLvmGetSelectedCount = 0x1032, kLvmGetItem = 0x104B,
                        kLvmSetItem = 0x104C, kLvmInsertItem = 0x104D, kLvmFindItem = 0x1053,
                        kLvmGetColumn = 0x105F, kLvmSetColumn = 0x1060, kLvmInsertColumn = 0x1061,
                        kLvmSetItemText = 0x1074;
// Covers the state flags in the low byte, the overlay number in bits 8 to 11 and the state picture
// number in bits 12 to 15.
constexpr std::uint32_t kAllState = 0xFFFF;
constexpr std::uint16_t kAlignmentType = 0x4001;
// The listviewitem structure's fields.
enum : std::uint32_t {
  // The position in this list is the field number passed to getField and setField, so the order
  // has to match the structure's definition.
  kLviFocus, kLviSelected, kLviCut, kLviDrop, kLviLabel, kLviPicture, kLviOverlay, kLviState, kLviX, kLviY, kLviData,
};

// Null when the control has no record or no creation data; callers then leave the attribute-driven
// work undone.
const FN_LISTVIEW_CREATE* attrs(const CTLDATA* r) {
  return r ? static_cast<const FN_LISTVIEW_CREATE*>(r->createData) : nullptr;
}
// The two low style bits name the view: 0 icon, 1 report, 2 small icon, 3 list.
std::int32_t view_of(kvp::HWND w) { return static_cast<std::int32_t>(usr::get_window_long(w, kvp::GWL_STYLE) & 3); }
std::int32_t count_of(kvp::HWND w) { return static_cast<std::int32_t>(usr::send_message(w, kLvmGetItemCount, 0, 0)); }

// Takes an index counted from 0. The record's pointer travels in the item's lParam, so asking the
// control is how an item leads to its label and Data value. Null for a null window or an index the
// control does not have.
LVITEMDATA* record_at(kvp::HWND w, std::int32_t item) {
  kvp::LvItem it{};
  it.mask = kvp::LVIF_PARAM;
  it.iItem = item;
  if (!w || !usr::send_message(w, kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it))) return nullptr;
  return reinterpret_cast<LVITEMDATA*>(it.lParam);
}

// Walks up from index 0 until the control has no further item, and skips items without a record.
// The callback must not insert or delete items, because the index would then pass over some or
// visit them twice.
template <typename Each>
void each_record(kvp::HWND w, Each each) {
  for (std::int32_t i = 0;; ++i) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_PARAM;
    it.iItem = i;
    if (!usr::send_message(w, kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it))) break;
    if (auto* rec = reinterpret_cast<LVITEMDATA*>(it.lParam)) each(i, rec);
  }
}

// A label of its own for a record that has none, padded to the columns.
bool give_label(ob_this* s, LVITEMDATA* rec, const char16_t* text, kvp::HWND w) {
  char16_t* copy = kvvm::ctl::view::dup_text(s, text ? text : u"", kvvm::ctl::view::length(text));
  // The old label is freed only after its copy exists, so a failed allocation leaves the record as
  // it was.
  if (!copy) return false;
  if (rec->label) kvstg_fee(s->storage, rec->label);
  rec->label = copy;
  FN_ListViewPadLabelFields(s, rec, FN_ListViewColumnCount(w));
  return true;
}

// ---- Sorting by the script ----

// The items as read before the sort: their records compared by the number
// each had then.
std::int32_t user_sort(ob_this* s, CTLDATA* r, std::int32_t column) {
  const kvp::HWND w = r->hwnd;
  // The icon views place items by coordinates and not by index, so the new order needs new
  // positions as well.
  const bool icons = view_of(w) == 0 || view_of(w) == 2;
  const std::int32_t count = count_of(w);
  if (count <= 0) return 1;
  const auto n = static_cast<std::uint32_t>(count);
  auto* items = static_cast<kvp::LvItem*>(kvstg_alc(s->storage, n * sizeof(kvp::LvItem), nullptr));
  // The second allocation is tried only after the first succeeded, so testing order covers both
  // failures, and items is freed if it was the one obtained.
  auto** order = items ? static_cast<void**>(kvstg_alc(s->storage, n * sizeof(void*), nullptr)) : nullptr;
  if (!order) {
    if (items) kvstg_fee(s->storage, items);
    return -1;
  }
  // Each copy keeps in iItem the index it had before the sort. FN_ListViewCompare2 gives these
  // numbers to the script, and they stay valid during the sort because the control itself is not
  // reordered until afterwards.
  for (std::int32_t i = 0; i < count; ++i) {
    kvp::LvItem& it = items[i];
    it = kvp::LvItem{};
    it.mask = kvp::LVIF_IMAGE | kvp::LVIF_PARAM | kvp::LVIF_STATE;
    it.stateMask = kAllState;
    it.iItem = i;
    usr::send_message(w, kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
    order[i] = &it;
  }
  FN_LVSORTBLOCK block{s, r, 3, column};
  // Each comparison may run script code, so the window, the record or the items can be gone when
  // this returns. The window handle was copied from r beforehand, and the check that follows asks
  // whether r is still listed before anything is written.
  sh_heapsort_param(&block, order, count, FN_ListViewCompare2);
  // The script may have inserted or deleted items meanwhile: what was read
  // is written back only when every record read is still an item.
  bool same = FN_WndListContains(s, r) && usr::is_window(w) && count_of(w) == count;
  // An equal count is not enough: one item deleted and another inserted leaves the count unchanged
  // but replaces a record.
  if (same) {
    std::vector<kvp::LPARAM> before, now;
    before.reserve(n);
    now.reserve(n);
    for (std::int32_t i = 0; i < count; ++i) before.push_back(items[i].lParam);
    each_record(w, [&](std::int32_t, LVITEMDATA* rec) { now.push_back(reinterpret_cast<kvp::LPARAM>(rec)); });
    // Both lists are sorted by pointer so that they compare as sets, whatever order the items now
    // have in the control.
    std::sort(before.begin(), before.end());
    std::sort(now.begin(), now.end());
    same = before == now;
  }
  if (same) {
    for (std::int32_t i = 0; i < count; ++i) {
      // Everything was read before the first write, so overwriting item 0 loses nothing. If A, B,
      // C sorted to C, A, B, items 0, 1 and 2 receive the records of C, A and B, and each record
      // again belongs to exactly one item.
      kvp::LvItem it = *static_cast<kvp::LvItem*>(order[i]);
      it.mask = kvp::LVIF_TEXT | kvp::LVIF_IMAGE | kvp::LVIF_PARAM | kvp::LVIF_STATE;
      it.iItem = i;
      it.iSubItem = 0;
      it.stateMask = kAllState;
      it.pszText = kvp::LPSTR_TEXTCALLBACKW;
      usr::send_message(w, kLvmSetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
      if (icons) {
        // Positions that grow with the index, (0,0), (1,1), (2,2) and so on, give LVM_ARRANGE the
        // sorted order to lay the icons out in.
        kvp::gdi::Point p{i, i};
        usr::send_message(w, LVM_SETITEMPOSITION32, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&p));
      }
    }
    if (icons) usr::send_message(w, LVM_ARRANGE, 0, 0);
  }
  kvstg_fee(s->storage, order);
  kvstg_fee(s->storage, items);
  // -1 also stands for a sort that was thrown away because the items changed under it.
  return same ? 1 : -1;
}

std::int32_t label_sort(ob_this* s, CTLDATA* r, std::int32_t type, std::int32_t column) {
  // The block can live on the stack because the message returns only after the control has
  // finished sorting. The result is 1 or 0, not -1, so callers that answer a script translate it.
  FN_LVSORTBLOCK block{s, r, type, column};
  return usr::send_message(r->hwnd, kLvmSortItems, reinterpret_cast<kvp::WPARAM>(&block),
                           reinterpret_cast<kvp::LPARAM>(&FN_ListViewCompare)) != 0;
}

// ---- Picture lists ----

struct Group {
  std::uint32_t list;       // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
  std::uint32_t attribute;  // the first of the object's three picture attributes
  // Passed on as the last argument of FN_ResImageListAdd.
  bool small;
  // Whether changing a list that is already attached also asks for a redraw of the control.
  bool repaint;
};
constexpr Group kLarge{0, 54, false, true}, kSmall{1, 58, true, true}, kState{2, 62, false, false};

// The control's current list is handed to FN_ResImageListAdd, which may return a new one through
// made when there was none. A new list must be attached to the control to show up; an existing one
// needs at most a redraw. The picture number or failure code is passed on as it came.
std::int32_t add_picture(Call& c, const Group& g) {
  const char16_t* name = c.text();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  void* current = reinterpret_cast<void*>(c.send(kLvmGetImageList, g.list, 0));
  std::int32_t width = 0, height = 0;
  std::uint32_t mask = 0;
  void* made = nullptr;
  const std::int32_t at = FN_ResImageListAdd(c.session(), c.self(), g.attribute, r->hwnd, name, &width, &height, &mask,
                                             current, &made, g.small ? 1 : 0);
  if (made && made != current) c.send(kLvmSetImageList, g.list, reinterpret_cast<kvp::LPARAM>(made));
  else if (g.repaint) kvvm::ctl::view::redraw(r->hwnd);
  return c.integer_result(at);
}

// Picture numbers count from 1 and the image list from 0, so number 1 removes image 0. Zero,
// negative numbers and numbers past the end answer -1.
std::int32_t delete_picture(Call& c, const Group& g) {
  const std::int32_t number = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  auto* list = reinterpret_cast<HKVIMAGELIST>(c.send(kLvmGetImageList, g.list, 0));
  if (!list || number < 1 || number > KVImageList_GetImageCount(list) || !KVImageList_Remove(list, number - 1))
    return c.integer_result(-1);
  if (KVImageList_GetImageCount(list) == 0) {
    // When the last picture goes, the list goes too, and the next add_picture starts a new one. It
    // is detached first so that the control does not hold a handle to a destroyed list.
    c.send(kLvmSetImageList, g.list, 0);
    KVImageList_Destroy(list);
  } else if (g.repaint) {
    kvvm::ctl::view::redraw(c.window());
  }
  return c.integer_result(1);
}

std::int32_t delete_pictures(Call& c, const Group& g) {
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  auto* list = reinterpret_cast<HKVIMAGELIST>(c.send(kLvmGetImageList, g.list, 0));
  // With no list attached there is nothing to delete, so a second call in a row answers -1.
  if (!list) return c.integer_result(-1);
  c.send(kLvmSetImageList, g.list, 0);
  KVImageList_Destroy(list);
  return c.integer_result(1);
}

// ---- Columns ----

// The list-view column format of an alignment: left 0, right 1, center 2.
std::int32_t format_of(std::int32_t alignment) { return alignment == 1 ? 2 : alignment == 2 ? 1 : 0; }
// The inverse of format_of: format 1 (right) gives alignment 2 and format 2 (center) gives
// alignment 1. The mask drops other flags the control may keep in the format.
std::int16_t alignment_of(std::int32_t format) {
  switch (format & 3) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

// The position at counts from 0, the result from 1. A new column also needs an empty field at the
// same place in each label, or the texts behind it would show one column too far left. For "a\tb",
// a new second column gives "a\t\tb". A first column gets a field of its own only with
// firstTakesField; otherwise it shows the first text the labels already have.
std::int32_t insert_column(Call& c, std::int32_t at, const char16_t* label, std::int32_t format, std::int32_t width,
                           bool firstTakesField) {
  const kvp::HWND w = c.window();
  kvp::LvColumn col{};
  col.mask = kvp::LVCF_FMT | kvp::LVCF_WIDTH | kvp::LVCF_TEXT;
  col.fmt = format;
  // Conversions 3 (horizontal) and 4 (vertical) are applied to values coming from the script, 1
  // and 2 to values going back to it.
  col.cx = kvvm::fn::seams().convert_units(width, 3);
  col.pszText = const_cast<char16_t*>(label);
  const auto made = static_cast<std::int32_t>(c.send(kLvmInsertColumn, static_cast<kvp::WPARAM>(at),
                                                     reinterpret_cast<kvp::LPARAM>(&col)));
  if (made < 0) return c.integer_result(-1);
  if (made > 0 || firstTakesField) {
    // In report view the text is set again as a callback, so that the control asks for it anew.
    const bool report = view_of(w) == 1;
    each_record(w, [&](std::int32_t i, LVITEMDATA* rec) {
      FN_ListViewInsertLabelField(c.session(), rec, made);
      if (report) {
        kvp::LvItem it{};
        it.mask = kvp::LVIF_TEXT;
        it.iItem = i;
        it.pszText = kvp::LPSTR_TEXTCALLBACKW;
        usr::send_message(w, kLvmSetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
      }
    });
  }
  kvvm::ctl::view::redraw(w);
  return c.integer_result(made + 1);
}

// The frame of a built-in without arguments: null for a null receiver, -1
// without a window, else what it asks.
template <typename Ask>
std::int32_t answer(Call& c, Ask ask) {
  if (c.null()) return c.null_result();
  return c.integer_result(c.record() ? ask() : -1);
}

std::int32_t add_item(Call& c, std::uint32_t argCount, bool insert) {
  using namespace kvvm::ctl::view;
  const std::int32_t number = insert ? c.integer() : 0;
  // The argument count tells the two forms apart. Label and picture make 2 arguments for adding
  // and 3 with the item number for inserting; with fewer, the item comes as a structure.
  const bool byLabel = argCount >= (insert ? 3u : 2u);
  const char16_t* label = nullptr;
  std::int32_t picture = 0;
  OB_OBJECT* o = nullptr;
  if (byLabel) {
    label = c.text();
    picture = c.integer();
  } else {
    o = structure_arg(c);
  }
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  ob_this* s = c.session();
  const kvp::HWND w = r->hwnd;
  // The record is made before the item because its pointer travels in lParam. Until the insert
  // succeeds it belongs to this function, so the failing paths below free it; afterwards it
  // belongs to the item and FN_ListViewDeleteItem releases it.
  LVITEMDATA* rec = FN_ListViewNewItemData(s);
  if (!rec) return c.integer_result(-1);
  kvp::LvItem it{};
  it.mask = kvp::LVIF_TEXT | kvp::LVIF_IMAGE | kvp::LVIF_PARAM | kvp::LVIF_STATE;
  // Inserting at number 1 means index 0, while adding uses the item count and so goes to the end.
  it.iItem = insert ? number - 1 : count_of(w);
  it.pszText = kvp::LPSTR_TEXTCALLBACKW;
  it.lParam = reinterpret_cast<kvp::LPARAM>(rec);
  kvp::gdi::Point at{};
  if (byLabel) {
    if (!give_label(s, rec, label, w)) {
      FN_ListViewFreeItemData(s, rec);
      return c.integer_result(-1);
    }
    it.iImage = picture - 1;
  } else {
    FN_ListViewSetItemStruct(&it, s, o, w, &at);
  }
  const auto made = static_cast<std::int32_t>(usr::send_message(w, kLvmInsertItem, 0, reinterpret_cast<kvp::LPARAM>(&it)));
  if (made < 0) {
    FN_ListViewFreeItemData(s, rec);
    return c.integer_result(-1);
  }
  // X and Y both 0 count as no position given, and the item stays where the control put it.
  if (!byLabel && (at.x != 0 || at.y != 0)) {
    // This message takes both coordinates in one word, x in the low half and y in the high half: x
    // 10 and y 20 become 0x0014000A.
    const auto packed = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(at.y & 0xFFFF) << 16) |
                                                 static_cast<std::uint32_t>(at.x & 0xFFFF));
    usr::send_message(w, kLvmSetItemPosition, static_cast<kvp::WPARAM>(made), packed);
  }
  FN_ListViewSort(s, r);
  return c.integer_result(made + 1);
}

}  // namespace

extern "C" {

// ---- Label texts and records ----

char16_t* FN_ListViewLabelField(char16_t* label, std::int32_t n) {
  // Field n begins after the n-th tab. In "a\tb" field 0 starts at a, field 1 at b, and field 2
  // gives null. An empty last field is not null: in "a\t" field 1 points at the terminator.
  if (!label || n < 0) return nullptr;
  char16_t* p = label;
  for (std::int32_t tabs = 0; tabs < n; ++tabs) {
    while (*p && *p != u'\t') ++p;
    if (!*p) return nullptr;
    ++p;
  }
  return p;
}

// Stops at the next tab or at the terminator, so the result minus start is the field's length.
// Null passes through as null.
char16_t* FN_ListViewLabelFieldEnd(char16_t* start) {
  char16_t* p = start;
  while (p && *p && *p != u'\t') ++p;
  return p;
}

// Tabs separate the fields, so there is one more field than tabs: an empty label has 1 field and
// "a\tb\t" has 3. Only a null label has 0.
std::int32_t FN_ListViewLabelFieldCount(const char16_t* label) {
  if (!label) return 0;
  std::int32_t n = 1;
  for (const char16_t* p = label; *p; ++p)
    if (*p == u'\t') ++n;
  return n;
}

// Asks for column 0, 1, 2 and so on; the first index the control refuses is the count. A null
// window counts as 0.
std::int32_t FN_ListViewColumnCount(kvp::HWND w) {
  std::int32_t n = 0;
  for (;; ++n) {
    kvp::LvColumn col{};
    col.mask = kvp::LVCF_SUBITEM;
    if (!w || !usr::send_message(w, kLvmGetColumn, static_cast<kvp::WPARAM>(n), reinterpret_cast<kvp::LPARAM>(&col)))
      break;
  }
  return n;
}

// Adds one tab for each missing field, so "a" with 3 columns becomes "a\t\t". A label that already
// has as many fields as columns, or more, is left alone. A record without a label gets none here.
void FN_ListViewPadLabelFields(ob_this* s, LVITEMDATA* rec, std::int32_t columns) {
  if (!s || !rec || !rec->label) return;
  const std::int32_t missing = columns - FN_ListViewLabelFieldCount(rec->label);
  if (missing <= 0) return;
  const std::size_t n = kvvm::ctl::view::length(rec->label);
  // A label that cannot be grown keeps its fields; the columns past them
  // show and compare as empty texts.
  auto* grown = static_cast<char16_t*>(
      view_seams().grow(s, rec->label, static_cast<std::uint32_t>((n + static_cast<std::size_t>(missing) + 1) * 2)));
  if (!grown) return;
  for (std::int32_t i = 0; i < missing; ++i) grown[n + static_cast<std::size_t>(i)] = u'\t';
  grown[n + static_cast<std::size_t>(missing)] = 0;
  // Growing may have moved the text, so the record must take the new pointer. It is stored after
  // the failure test, so that a failure does not lose the old one.
  rec->label = grown;
}

// Swaps the text of one field and leaves its neighbours as they are; 0 means the field does not
// exist or memory ran out. Replacing field 1 of "a\tbb\tc" by "xyz" grows the label to 6 + 3 - 2 +
// 1 = 8 units, room for "a\txyz\tc" and its terminator. The text must not point into the label
// itself, which may be moved or overwritten.
std::int32_t FN_ListViewReplaceLabelField(ob_this* s, LVITEMDATA* rec, std::int32_t n, const char16_t* text) {
  if (!s || !rec) return 0;
  char16_t* start = FN_ListViewLabelField(rec->label, n);
  if (!start) return 0;
  const std::size_t now = static_cast<std::size_t>(FN_ListViewLabelFieldEnd(start) - start);
  const std::size_t wanted = kvvm::ctl::view::length(text);
  if (wanted > now) {
    const std::size_t total = kvvm::ctl::view::length(rec->label);
    auto* grown = static_cast<char16_t*>(
        view_seams().grow(s, rec->label, static_cast<std::uint32_t>((total + wanted - now + 1) * 2)));
    if (!grown) return 0;  // the old label stays
    rec->label = grown;
    // The earlier start pointed into the old block, which may have moved, so the field is looked
    // up again.
    start = FN_ListViewLabelField(rec->label, n);
  }
  char16_t* end = FN_ListViewLabelFieldEnd(start);
  // The tail, terminator included, moves before the new text is written, because a longer text
  // would overwrite it. The ranges can overlap, hence memmove. A shorter text pulls the tail left
  // and the block keeps its size.
  std::memmove(start + wanted, end, (kvvm::ctl::view::length(end) + 1) * 2);
  if (wanted) std::memcpy(start, text, wanted * 2);
  return 1;
}

// Puts an empty field in front of field column. For "a\tb", column 0 gives "\ta\tb", column 1
// gives "a\t\tb", and column 2, equal to the field count, appends one as "a\tb\t". Anything higher
// is refused.
std::int32_t FN_ListViewInsertLabelField(ob_this* s, LVITEMDATA* rec, std::int32_t column) {
  if (!s || !rec || !rec->label || column < 0) return 0;
  const std::int32_t fields = FN_ListViewLabelFieldCount(rec->label);
  if (column > fields) return 0;
  const std::size_t total = kvvm::ctl::view::length(rec->label);
  // Two units more than the text: one for the new tab and one for the terminator.
  auto* grown = static_cast<char16_t*>(view_seams().grow(s, rec->label, static_cast<std::uint32_t>((total + 2) * 2)));
  if (!grown) return 0;  // the old label stays
  rec->label = grown;
  // Past the last field there is no start to look up, so the tab goes where the terminator stands.
  char16_t* at = column == fields ? rec->label + total : FN_ListViewLabelField(rec->label, column);
  if (!at) return 0;
  std::memmove(at + 1, at, (kvvm::ctl::view::length(at) + 1) * 2);
  *at = u'\t';
  return 1;
}

// Removes the field along with one tab. From "a\tb\tc", field 1 goes with the tab after it and
// leaves "a\tc"; field 2, the last, goes with the tab before it and leaves "a\tb". A lone field
// leaves an empty label. The block is not resized, so this cannot fail for lack of memory.
std::int32_t FN_ListViewRemoveLabelField(ob_this*, LVITEMDATA* rec, std::int32_t column) {
  char16_t* start = rec ? FN_ListViewLabelField(rec->label, column) : nullptr;
  if (!start) return 0;
  char16_t* end = FN_ListViewLabelFieldEnd(start);
  if (*end == u'\t') std::memmove(start, end + 1, (kvvm::ctl::view::length(end + 1) + 1) * 2);
  else if (column > 0) start[-1] = 0;
  else rec->label[0] = 0;
  return 1;
}

LVITEMDATA* FN_ListViewNewItemData(ob_this* s) {
  auto* rec = static_cast<LVITEMDATA*>(kvstg_alc(s->storage, sizeof(LVITEMDATA), nullptr));
  if (!rec) return nullptr;
  // Both members are set at once so that FN_ListViewFreeItemData and take_data can work on a
  // record that has not been filled yet.
  rec->data = kvvm::ctl::view::null_any();
  rec->label = nullptr;
  return rec;
}

// The value and the label hang from the record, so the record itself is freed last.
void FN_ListViewFreeItemData(ob_this* s, LVITEMDATA* rec) {
  if (!s || !rec) return;
  rtDataFree(s, &rec->data);
  if (rec->label) kvstg_fee(s->storage, rec->label);
  kvstg_fee(s->storage, rec);
}

// ---- Conversions for the item built-ins ----

void FN_ListViewSetItemStruct(kvp::LvItem* it, ob_this* s, OB_OBJECT* o, kvp::HWND w, kvp::gdi::Point* at) {
  using namespace kvvm::ctl::view;
  std::uint32_t state = 0;
  if (bool_field(s, o, kLviFocus)) state |= kvp::LVIS_FOCUSED;
  if (bool_field(s, o, kLviSelected)) state |= kvp::LVIS_SELECTED;
  if (bool_field(s, o, kLviCut)) state |= kvp::LVIS_CUT;
  if (bool_field(s, o, kLviDrop)) state |= kvp::LVIS_DROPHILITED;
  // The overlay number goes into bits 8 to 11 and the state picture into bits 12 to 15: overlay 2
  // with state picture 1 adds 0x1200. Only four bits of each count, so 16 acts like 0.
  state |= (static_cast<std::uint32_t>(int_field(s, o, kLviOverlay)) & 0xF) << 8;
  state |= (static_cast<std::uint32_t>(int_field(s, o, kLviState)) & 0xF) << 12;
  it->state = state;
  it->iImage = int_field(s, o, kLviPicture) - 1;
  const auto& convert = kvvm::fn::seams().convert_units;
  *at = {convert(int_field(s, o, kLviX), 3), convert(int_field(s, o, kLviY), 4)};
  const char16_t* label = text_field(s, o, kLviLabel);
  // The caller passes the record in lParam. A new record has no label yet and gets one padded to
  // the columns; an existing one has just the field numbered iSubItem replaced, so its other
  // columns keep their texts.
  auto* rec = reinterpret_cast<LVITEMDATA*>(it->lParam);
  if (rec) {
    if (rec->label) FN_ListViewReplaceLabelField(s, rec, it->iSubItem, label ? label : u"");
    else give_label(s, rec, label, w);
    take_data(s, &rec->data, o, kLviData);
  }
  it->pszText = kvp::LPSTR_TEXTCALLBACKW;
}

// The reverse of FN_ListViewSetItemStruct. The caller sets iSubItem to choose which field of the
// label is returned; the state, picture, position and Data value belong to the item as a whole.
void FN_ListViewGetItemStruct(const kvp::LvItem* item, kvp::gdi::Point at, ob_this* s, OB_OBJECT* o) {
  const kvp::LvItem& it = *item;
  using namespace kvvm::ctl::view;
  set_bool(o, kLviFocus, it.state & kvp::LVIS_FOCUSED);
  set_bool(o, kLviSelected, it.state & kvp::LVIS_SELECTED);
  set_bool(o, kLviCut, it.state & kvp::LVIS_CUT);
  set_bool(o, kLviDrop, it.state & kvp::LVIS_DROPHILITED);
  auto* rec = reinterpret_cast<LVITEMDATA*>(it.lParam);
  char16_t* start = rec ? FN_ListViewLabelField(rec->label, it.iSubItem) : nullptr;
  set_text(s, o, kLviLabel, start ? std::u16string_view(start, static_cast<std::size_t>(FN_ListViewLabelFieldEnd(start) - start))
                                  : std::u16string_view());
  // Script picture numbers count from 1, so image 0 becomes 1 and a negative index becomes 0.
  set_int(o, kLviPicture, it.iImage < 0 ? 0 : it.iImage + 1);
  set_int(o, kLviOverlay, static_cast<std::int32_t>((it.state >> 8) & 0xF));
  set_int(o, kLviState, static_cast<std::int32_t>((it.state >> 12) & 0xF));
  const auto& convert = kvvm::fn::seams().convert_units;
  set_int(o, kLviX, convert(at.x, 1));
  set_int(o, kLviY, convert(at.y, 2));
  set_data(s, o, kLviData, rec ? rec->data : null_any());
}

// ---- For the window layer ----

void FN_ListViewGetDispInfo(kvp::NmLvDispInfo* info) {
  if (!info || !(info->item.mask & kvp::LVIF_TEXT)) return;
  char16_t* out = info->item.pszText;
  const std::int32_t room = info->item.cchTextMax;
  // The text is written in place, so a real buffer with room for at least the terminator is
  // needed; the callback marker is not one.
  if (!out || out == kvp::LPSTR_TEXTCALLBACKW || room <= 0) return;
  // Terminated before the lookup, so an item without a record or without this field shows as
  // empty.
  out[0] = 0;
  auto* rec = reinterpret_cast<LVITEMDATA*>(info->item.lParam);
  char16_t* start = rec ? FN_ListViewLabelField(rec->label, info->item.iSubItem) : nullptr;
  if (!start) return;
  const char16_t* end = FN_ListViewLabelFieldEnd(start);
  std::int32_t n = 0;
  // One unit stays reserved for the terminator: with room for 4, "abcdef" is shown as "abc".
  for (const char16_t* p = start; p < end && n < room - 1; ++p) out[n++] = *p;
  out[n] = 0;
}

// Releases the record of an item that is going away. The built-ins that delete items only send the
// message and leave the record to this function, since freeing it there too would free it twice.
std::int32_t FN_ListViewDeleteItem(const kvp::NmListView* nm) {
  if (!nm) return 0;
  auto* s = static_cast<ob_this*>(FN_GetWndInfo(nm->hdr.hwndFrom, 0));
  if (!s) return 0;
  FN_ListViewFreeItemData(s, reinterpret_cast<LVITEMDATA*>(nm->lParam));
  return 1;
}

void FN_ListViewKeyDown(const NmLvKeyDown* nm) {
  // 46 is the virtual key code of the Delete key. It acts only when the control's deleteItems
  // attribute is on.
  if (!nm || nm->wVKey != 46) return;
  const kvp::HWND w = nm->hdr.hwndFrom;
  const auto* a = attrs(static_cast<CTLDATA*>(FN_GetWndInfo(w, 4)));
  if (!a || !a->deleteItems) return;
  // The search restarts from the beginning each time, because a deletion shifts the indexes of the
  // items behind it. The loop also ends when the control refuses a deletion; otherwise it would
  // keep finding the same item.
  for (;;) {
    const auto item = static_cast<std::int32_t>(
        usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_SELECTED));
    if (item < 0 || !usr::send_message(w, kLvmDeleteItem, static_cast<kvp::WPARAM>(item), 0)) break;
  }
}

void FN_ListViewEndLabelEdit(const kvp::NmLvDispInfo* info) {
  if (!info) return;
  const kvp::HWND w = info->hdr.hwndFrom;
  auto* s = static_cast<ob_this*>(FN_GetWndInfo(w, 0));
  // A null text means that the user cancelled the edit, so the record keeps its label.
  if (!s || info->item.iItem < 0 || !info->item.pszText || info->item.pszText == kvp::LPSTR_TEXTCALLBACKW) return;
  LVITEMDATA* rec = record_at(w, info->item.iItem);
  // The control edits the item's main label, which is field 0; the texts of the other columns
  // stay.
  if (!rec || !FN_ListViewReplaceLabelField(s, rec, 0, info->item.pszText)) return;
  kvp::LvItem it{};
  it.iSubItem = 0;
  it.pszText = kvp::LPSTR_TEXTCALLBACKW;
  usr::send_message(w, kLvmSetItemText, static_cast<kvp::WPARAM>(info->item.iItem), reinterpret_cast<kvp::LPARAM>(&it));
}

// Uses the pointer position recorded with the last message, not where the cursor is now, so the
// answer fits the event being handled. Items count from 1, and -1 means none was hit.
std::int32_t FN_ListViewItemAtPointer(ob_this* s, OB_OBJECT* o) {
  CTLDATA* r = s && o ? FN_GetCtlDataFromObject(s, o) : nullptr;
  if (!r || !r->hwnd) return -1;
  LvHitTestInfo hit{};
  hit.pt = kvvm::ctl::view::message_point(r->hwnd);
  const auto item = static_cast<std::int32_t>(usr::send_message(r->hwnd, LVM_HITTEST, 0, reinterpret_cast<kvp::LPARAM>(&hit)));
  return item < 0 ? -1 : item + 1;
}

void FN_ListViewDragMove(kvp::HWND w) {
  const auto* a = attrs(FN_GetCtlData(w));
  // Moves items only for a drag that began in this same control, and not when the fixedLocations
  // attribute holds them in place.
  if (!a || a->fixedLocations || !w || kvvm::fn::drag_source() != w) return;
  const std::uint32_t pos = usr::get_message_pos();
  const kvp::gdi::Point start = kvvm::fn::drag_start();
  // Both points are in screen coordinates, so their difference can be added to client positions
  // unchanged. From (100,100) to (130,90) the items move by 30 and -10.
  const std::int32_t dx = static_cast<std::int16_t>(pos & 0xFFFF) - start.x;
  const std::int32_t dy = static_cast<std::int16_t>((pos >> 16) & 0xFFFF) - start.y;
  // Each selected item is looked up from the one before it and moved by the same offset, so the
  // group keeps its arrangement.
  for (auto i = static_cast<std::int32_t>(usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_SELECTED));
       i >= 0; i = static_cast<std::int32_t>(usr::send_message(w, kLvmGetNextItem, static_cast<kvp::WPARAM>(i), kvp::LVNI_SELECTED))) {
    kvp::gdi::Point p{};
    if (!usr::send_message(w, LVM_GETITEMPOSITION, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&p))) continue;
    p.x += dx;
    p.y += dy;
    usr::send_message(w, LVM_SETITEMPOSITION32, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(&p));
  }
}

// Unlike the built-ins this returns an index counted from 0, and it does not sort. On failure it
// returns -1, and a record that did not reach the control is freed here.
std::int32_t FN_ListViewAddInitialItem(ob_this* s, CTLDATA* r, const char16_t* label, std::int32_t picture) {
  if (!s || !r || !r->hwnd) return -1;
  LVITEMDATA* rec = FN_ListViewNewItemData(s);
  if (!rec) return -1;
  if (!give_label(s, rec, label, r->hwnd)) {
    FN_ListViewFreeItemData(s, rec);
    return -1;
  }
  kvp::LvItem it{};
  it.mask = kvp::LVIF_TEXT | kvp::LVIF_IMAGE | kvp::LVIF_PARAM | kvp::LVIF_STATE;
  it.iItem = count_of(r->hwnd);
  // The label is answered on demand, as for the items the built-ins make.
  it.pszText = kvp::LPSTR_TEXTCALLBACKW;
  it.iImage = picture - 1;
  it.lParam = reinterpret_cast<kvp::LPARAM>(rec);
  const auto made = static_cast<std::int32_t>(usr::send_message(r->hwnd, kLvmInsertItem, 0, reinterpret_cast<kvp::LPARAM>(&it)));
  if (made < 0) FN_ListViewFreeItemData(s, rec);
  return made;
}

// Applies the control's sort attribute to the first column: 1 and 2 sort by label, 3 asks the
// script, and other values leave the order alone.
void FN_ListViewSort(ob_this* s, CTLDATA* r) {
  const auto* a = attrs(r);
  if (!s || !a || !r->hwnd) return;
  if (a->sortType == 1 || a->sortType == 2) label_sort(s, r, a->sortType, 0);
  else if (a->sortType == 3) user_sort(s, r, 0);
}

// The column counts from 0 here, and FN_ListViewCompare2 adds 1 before the script sees it.
std::int32_t FN_ListViewSortItems(ob_this* s, CTLDATA* r, std::int32_t column) {
  return s && r && r->hwnd ? user_sort(s, r, column) : -1;
}

// The control passes the items' lParams, which are their records. Type 1 sorts ascending and type
// 2 descending. A record without the column's field compares as an empty text and so comes first
// in ascending order.
std::int32_t FN_ListViewCompare(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM blockWord) {
  const auto* block = reinterpret_cast<const FN_LVSORTBLOCK*>(blockWord);
  if (!block || (block->sortType != 1 && block->sortType != 2)) return 0;
  auto from = [&](kvp::LPARAM word) -> const char16_t* {
    auto* rec = reinterpret_cast<LVITEMDATA*>(word);
    const char16_t* start = rec ? FN_ListViewLabelField(rec->label, block->column) : nullptr;
    return start ? start : u"";
  };
  const std::int32_t order = kvvm::ctl::view::fold_compare(from(a), from(b));
  return block->sortType == 2 ? -order : order;
}

// Compares two of the item copies made by user_sort. The script receives their numbers from before
// the sort, counted from 1, and looks up whatever it needs itself.
std::int32_t FN_ListViewCompare2(void* blockWord, void* first, void* second) {
  const auto* block = static_cast<const FN_LVSORTBLOCK*>(blockWord);
  const auto* one = static_cast<const kvp::LvItem*>(first);
  const auto* two = static_cast<const kvp::LvItem*>(second);
  if (!block || !one || !two || !block->record || !block->record->object) return 0;
  // Both numbers whole, in a record of their own.
  FN_LVSORTITEMS items{one->iItem + 1, two->iItem + 1};
  // If the event did not run there is no verdict, and 0 treats the two items as equal. Otherwise
  // the script's return value goes to the heap sort unchanged.
  if (view_seams().trigger(block->task, block->record->object, static_cast<kvp::WPARAM>(block->column + 1),
                           reinterpret_cast<kvp::LPARAM>(&items), FN_EVT_lvnsort) != FN_TRIGGER_RAN)
    return 0;
  return kvvm::fn::dispatch_seams().return_value(block->task);
}

// ---- Item built-ins ----

KV_VIEW_HANDLER(fnLVAddItem, add_item(c, n, false))

KV_VIEW_HANDLER(fnLVInsertItem, add_item(c, n, true))

std::int32_t fnLVDeleteItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  // Valid numbers run from 1 to the item count, so an empty list refuses all of them.
  if (!c.record() || item < 1 || item > count_of(c.window())) return c.integer_result(-1);
  return c.integer_result(c.send(kLvmDeleteItem, static_cast<kvp::WPARAM>(item - 1), 0) ? 1 : -1);
}

std::int32_t fnLVDeleteItems(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  return c.integer_result(c.send(kLvmDeleteAllItems, 0, 0) ? 1 : -1);
}

std::int32_t fnLVGetItem1(ob_this* s, std::uint32_t argCount) {
  Call c(s);
  const std::int32_t item = c.integer();
  // The column is optional and is read between the item and the structure, following the order of
  // the arguments. Without it the first column is meant.
  const std::int32_t column = argCount >= 3 ? c.integer() : 1;
  OB_OBJECT* o = kvvm::ctl::view::structure_arg(c);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  kvp::LvItem it{};
  it.mask = kvp::LVIF_IMAGE | kvp::LVIF_PARAM | kvp::LVIF_STATE;
  it.iItem = item - 1;
  it.stateMask = kAllState;
  // The item as a whole; the column only picks the field of its label.
  if (!c.send(kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it))) return c.integer_result(-1);
  it.iSubItem = column - 1;
  kvp::gdi::Point at{};
  c.send(LVM_GETITEMPOSITION, static_cast<kvp::WPARAM>(item - 1), reinterpret_cast<kvp::LPARAM>(&at));
  FN_ListViewGetItemStruct(&it, at, s, o);
  return c.integer_result(1);
}

std::int32_t fnLVGetItem2(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  const std::int32_t column = c.integer();
  const kvvm::sysfunc::Variable v = c.variable();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  LVITEMDATA* rec = record_at(c.window(), item - 1);
  // A column past the label's fields answers -1. A field that exists but is empty is a success
  // with an empty text.
  if (!rec || column > FN_ListViewLabelFieldCount(rec->label)) return c.integer_result(-1);
  char16_t* start = FN_ListViewLabelField(rec->label, column - 1);
  const std::u16string_view text =
      start ? std::u16string_view(start, static_cast<std::size_t>(FN_ListViewLabelFieldEnd(start) - start))
            : std::u16string_view();
  return c.integer_result(kvvm::sysfunc::assign_text(s, v, text) ? 1 : -1);
}

std::int32_t fnLVSetItem1(ob_this* s, std::uint32_t argCount) {
  Call c(s);
  const std::int32_t item = c.integer();
  const std::int32_t column = argCount >= 3 ? c.integer() : 1;
  OB_OBJECT* o = kvvm::ctl::view::structure_arg(c);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  LVITEMDATA* rec = record_at(c.window(), item - 1);
  if (!rec) return c.integer_result(-1);
  kvp::LvItem it{};
  it.mask = kvp::LVIF_TEXT | kvp::LVIF_IMAGE | kvp::LVIF_STATE;
  it.iItem = item - 1;
  it.iSubItem = column - 1;
  it.stateMask = kAllState;
  // Only carries the record to FN_ListViewSetItemStruct. LVIF_PARAM is missing from the mask, so
  // the control's own lParam is not written.
  it.lParam = reinterpret_cast<kvp::LPARAM>(rec);
  kvp::gdi::Point at{};
  FN_ListViewSetItemStruct(&it, s, o, c.window(), &at);
  // The column has served its purpose of choosing the label field. The state and picture belong to
  // the whole item, so the message goes to subitem 0.
  it.iSubItem = 0;
  if (!c.send(kLvmSetItem, 0, reinterpret_cast<kvp::LPARAM>(&it))) return c.integer_result(-1);
  // The position is set here even when X and Y are 0, unlike in add_item, so a structure with
  // unset coordinates moves the item to the origin.
  c.send(LVM_SETITEMPOSITION32, static_cast<kvp::WPARAM>(item - 1), reinterpret_cast<kvp::LPARAM>(&at));
  return c.integer_result(1);
}

std::int32_t fnLVSetItem2(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  const std::int32_t column = c.integer();
  const char16_t* label = c.text();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  LVITEMDATA* rec = record_at(c.window(), item - 1);
  if (!rec) return c.integer_result(-1);
  kvp::LvItem it{};
  it.mask = kvp::LVIF_TEXT;
  it.iItem = item - 1;
  it.pszText = kvp::LPSTR_TEXTCALLBACKW;
  c.send(kLvmSetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
  // The text lives in the record, so the change is made there. Columns without a field answer -1.
  if (column > FN_ListViewLabelFieldCount(rec->label) || !FN_ListViewReplaceLabelField(s, rec, column - 1, label))
    return c.integer_result(-1);
  // The control does not know that the record changed, so it is told to redraw the item.
  c.send(LVM_UPDATE, static_cast<kvp::WPARAM>(item - 1), 0);
  return c.integer_result(1);
}

std::int32_t fnLVGetItemAtPointer(ob_this* s, std::uint32_t) {
  Call c(s);
  // A null receiver answers -1 here instead of null, and the result is a long.
  const std::int32_t item = c.null() || !c.record() ? -1 : FN_ListViewItemAtPointer(s, c.self());
  return c.long_result(item);
}

std::int32_t fnLVEditLabel(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // The control opens its label editor only while it has the focus.
  kvp::usr::set_focus(c.window());
  return c.integer_result(c.send(LVM_EDITLABELW, static_cast<kvp::WPARAM>(item - 1), 0) ? 1 : -1);
}

// ---- Picture built-ins ----

KV_VIEW_HANDLER(fnLVAddLargePicture, add_picture(c, kLarge))
KV_VIEW_HANDLER(fnLVDeleteLargePicture, delete_picture(c, kLarge))
KV_VIEW_HANDLER(fnLVDeleteLargePictures, delete_pictures(c, kLarge))
KV_VIEW_HANDLER(fnLVAddSmallPicture, add_picture(c, kSmall))
KV_VIEW_HANDLER(fnLVDeleteSmallPicture, delete_picture(c, kSmall))
KV_VIEW_HANDLER(fnLVDeleteSmallPictures, delete_pictures(c, kSmall))
KV_VIEW_HANDLER(fnLVAddStatePicture, add_picture(c, kState))
KV_VIEW_HANDLER(fnLVDeleteStatePicture, delete_picture(c, kState))
KV_VIEW_HANDLER(fnLVDeleteStatePictures, delete_pictures(c, kState))

std::int32_t fnLVSetOverlayPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t overlay = c.integer();
  const std::int32_t picture = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  bool set = false;
  // The overlay is set in both the large and the small list. The call stands before the "or", so
  // the small list is served even after the large one succeeded, and one success is enough for a
  // result of 1.
  for (std::uint32_t list : {kLarge.list, kSmall.list}) {
    if (auto* images = reinterpret_cast<HKVIMAGELIST>(c.send(kLvmGetImageList, list, 0)))
      set = KVImageList_SetOverlayImage(images, picture - 1, overlay) != 0 || set;
  }
  return c.integer_result(set ? 1 : -1);
}

// ---- Column built-ins ----

std::int32_t fnLVAddColumn(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* label = c.text();
  const std::int32_t alignment = c.integer();
  const std::int32_t width = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record() || alignment < 0 || alignment > 2) return c.integer_result(-1);
  // The column count is the index just past the last column. In a control without columns this
  // makes the first one, which shows the text the labels already have, hence false.
  return insert_column(c, FN_ListViewColumnCount(c.window()), label, format_of(alignment), width, false);
}

std::int32_t fnLVInsertColumn(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t number = c.integer();
  const char16_t* label = c.text();
  const std::int32_t alignment = c.integer();
  const std::int32_t width = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // With true, even a new first column gets an empty field of its own, and the existing texts move
  // one column to the right.
  return insert_column(c, number - 1, label, format_of(alignment), width, true);
}

std::int32_t fnLVDeleteColumn(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t number = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  if (!c.send(kLvmDeleteColumn, static_cast<kvp::WPARAM>(number - 1), 0)) return c.integer_result(-1);
  // The labels change only after the control has dropped the column, so a refused deletion leaves
  // them whole. Deleting column 2 turns "a\tb\tc" into "a\tc".
  if (number - 1 > 0)
    each_record(c.window(), [&](std::int32_t, LVITEMDATA* rec) { FN_ListViewRemoveLabelField(s, rec, number - 1); });
  kvvm::ctl::view::redraw(c.window());
  return c.integer_result(1);
}

std::int32_t fnLVDeleteColumns(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  bool any = false;
  // Deletes index 0 again and again, since the remaining columns move down, until the control has
  // none left. If the first attempt already fails, the answer is -1.
  while (c.send(kLvmDeleteColumn, 0, 0)) {
    any = true;
    each_record(c.window(), [](std::int32_t, LVITEMDATA* rec) {
      // Cuts the label after its first field, so "a\tb\tc" becomes "a" and the items keep a main
      // label. For a label with one field this rewrites its terminator and changes nothing.
      if (rec->label) *FN_ListViewLabelFieldEnd(rec->label) = 0;
    });
    kvvm::ctl::view::redraw(c.window());
  }
  return c.integer_result(any ? 1 : -1);
}

std::int32_t fnLVGetColumn(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t number = c.integer();
  const kvvm::sysfunc::Variable label = c.variable();
  const kvvm::sysfunc::Variable alignment = c.variable();
  const kvvm::sysfunc::Variable width = c.variable();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  char16_t buffer[260] = {};
  kvp::LvColumn col{};
  col.mask = kvp::LVCF_FMT | kvp::LVCF_WIDTH | kvp::LVCF_TEXT;
  col.pszText = buffer;
  col.cchTextMax = 260;
  if (!c.send(kLvmGetColumn, static_cast<kvp::WPARAM>(number - 1), reinterpret_cast<kvp::LPARAM>(&col)))
    return c.integer_result(-1);
  // Makes sure that a heading filling the whole buffer still ends inside it.
  buffer[259] = 0;
  kvvm::sysfunc::assign_text(s, label, kvvm::ctl::view::length(buffer) ? std::u16string_view(buffer) : std::u16string_view());
  // The alignment is returned as an enumeration value, the width as a plain integer converted back
  // to the script's units.
  kvvm::ctl::view::assign_int(s, alignment, alignment_of(col.fmt), kAlignmentType);
  kvvm::ctl::view::assign_int(s, width, static_cast<std::int16_t>(kvvm::fn::seams().convert_units(col.cx, 1)), 0);
  return c.integer_result(1);
}

std::int32_t fnLVSetColumn(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t number = c.integer();
  const char16_t* label = c.text();
  const std::int32_t alignment = c.integer();
  const std::int32_t width = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  kvp::LvColumn col{};
  col.mask = kvp::LVCF_FMT | kvp::LVCF_WIDTH | kvp::LVCF_TEXT;
  // The heading, alignment and width are replaced together. Alignments other than 1 and 2 become
  // left.
  col.fmt = format_of(alignment);
  col.cx = kvvm::fn::seams().convert_units(width, 3);
  col.pszText = const_cast<char16_t*>(label);
  c.send(kLvmSetColumn, static_cast<kvp::WPARAM>(number - 1), reinterpret_cast<kvp::LPARAM>(&col));
  kvvm::ctl::view::redraw(c.window());
  return c.integer_result(1);
}

KV_VIEW_HANDLER(fnLVTotalColumns, answer(c, [&] { return FN_ListViewColumnCount(c.window()); }))

// ---- Find, sort and view built-ins ----

std::int32_t fnLVFindItem1(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t start = c.integer();
  const char16_t* label = c.text();
  const bool partial = c.boolean();
  const bool wrap = c.boolean();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  kvp::LvFindInfo find{};
  find.flags = kvp::LVFI_STRING | (partial ? kvp::LVFI_PARTIAL : 0u) | (wrap ? kvp::LVFI_WRAP : 0u);
  find.psz = label;
  // The control searches from the item after the given index. A start of 0 becomes -1 and includes
  // the first item, while a start of 1 begins with the second.
  const auto at = static_cast<std::int32_t>(
      c.send(kLvmFindItem, static_cast<kvp::WPARAM>(start - 1), reinterpret_cast<kvp::LPARAM>(&find)));
  return c.integer_result(at < 0 ? -1 : at + 1);
}

std::int32_t fnLVFindItem2(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t start = c.integer();
  const std::int32_t direction = c.integer();
  const bool focused = c.boolean();
  const bool selected = c.boolean();
  const bool cut = c.boolean();
  const bool drop = c.boolean();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  static constexpr std::uint32_t kDirections[] = {kvp::LVNI_TOLEFT, kvp::LVNI_ABOVE, kvp::LVNI_TORIGHT, kvp::LVNI_BELOW};
  // Directions 0 to 3 mean left, above, right and below. Other numbers add no flag, and the search
  // then follows the item order.
  std::uint32_t flags = direction >= 0 && direction < 4 ? kDirections[direction] : 0u;
  if (focused) flags |= kvp::LVNI_FOCUSED;
  if (selected) flags |= kvp::LVNI_SELECTED;
  if (cut) flags |= kvp::LVNI_CUT;
  if (drop) flags |= kvp::LVNI_DROPHILITED;
  const auto at = static_cast<std::int32_t>(c.send(kLvmGetNextItem, static_cast<kvp::WPARAM>(start - 1), flags));
  return c.integer_result(at < 0 ? -1 : at + 1);
}

KV_VIEW_HANDLER(fnLVSelectedIndex, answer(c, [&] {
                  // Starting at -1 includes index 0, so this finds the first selected item.
                  const auto at = static_cast<std::int32_t>(
                      c.send(kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_SELECTED));
                  return at < 0 ? -1 : at + 1;
                }))

KV_VIEW_HANDLER(fnLVArrange, answer(c, [&] { return c.send(LVM_ARRANGE, 0, 0) ? 1 : -1; }))

std::int32_t fnLVGetOrigin(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvvm::sysfunc::Variable x = c.variable();
  const kvvm::sysfunc::Variable y = c.variable();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  kvp::gdi::Point p{};
  // The control has no origin in list and report view; the call then answers -1 and leaves the
  // variables untouched.
  if (!c.send(LVM_GETORIGIN, 0, reinterpret_cast<kvp::LPARAM>(&p))) return c.integer_result(-1);
  const auto& convert = kvvm::fn::seams().convert_units;
  kvvm::ctl::view::assign_int(s, x, static_cast<std::int16_t>(convert(p.x, 1)), 0);
  kvvm::ctl::view::assign_int(s, y, static_cast<std::int16_t>(convert(p.y, 2)), 0);
  return c.integer_result(1);
}

std::int32_t fnLVSort(ob_this* s, std::uint32_t argCount) {
  Call c(s);
  const std::int32_t type = c.integer();
  const std::int32_t column = argCount >= 2 ? c.integer() : 1;
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  // The script's sort already answers 1 or -1, so its result goes back unchanged.
  if (type == 3) return c.integer_result(user_sort(s, r, column - 1));
  if (type != 1 && type != 2) return c.integer_result(-1);
  // label_sort reports failure as 0, which becomes -1 for the script.
  if (!label_sort(s, r, type, column - 1)) return c.integer_result(-1);
  const auto first = static_cast<std::int32_t>(c.send(kLvmGetNextItem, static_cast<kvp::WPARAM>(-1), kvp::LVNI_SELECTED));
  if (first >= 0) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_STATE;
    it.iItem = first;
    c.send(kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
    it.state |= kvp::LVIS_FOCUSED;
    it.stateMask = 0;
    c.send(kLvmSetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
  }
  return c.integer_result(1);
}

KV_VIEW_HANDLER(fnLVTotalItems, answer(c, [&] { return count_of(c.window()); }))

KV_VIEW_HANDLER(fnLVTotalSelected,
                answer(c, [&] { return static_cast<std::int32_t>(c.send(kLvmGetSelectedCount, 0, 0)); }))

std::int32_t fnLVDataSource(ob_this* s, std::uint32_t) {
  Call c(s);
  kvvm::ctl::view::structure_arg(c);
  if (c.null()) return c.null_result();
  c.record();
  return c.integer_result(-1);
}

}  // extern "C"
