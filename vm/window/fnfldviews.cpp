// Attribute changes of tab controls, list views, tree views and date
// pickers: style bits changed in place and the controls' own messages.
#include <cstring>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/treeview/treeview.h"
#include "base/datetime/shtime.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnfldrows.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnseams.h"

// The tab control's page functions and the views' sorts, when linked.
extern "C" KVVM_API __attribute__((weak)) void FN_TabResize(ob_this* s, CTLDATA* tab);
// A weak function that nothing defines has a null address, so the callers below test the name
// first and report through missing instead of calling it.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_TabSetCurSel(ob_this* s, CTLDATA* tab, std::int32_t index);
extern "C" KVVM_API __attribute__((weak)) void FN_TabCreatePendingPages(ob_this* s, CTLDATA* tab);
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewSort(ob_this* s, CTLDATA* record);
extern "C" KVVM_API __attribute__((weak)) void FN_TreeViewSortAll(ob_this* s, CTLDATA* record);

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::FieldClass;
using kvvm::fn::FieldOp;
using kvvm::fn::FieldRow;
using kvvm::fn::set_bits;

namespace {

using O = FieldOp;

// An unchecked cast: T has to be the block type of the record's class. The block can be absent, so
// callers test the result for null before they use it.
template <typename T>
T* block(CTLDATA* r) {
  return static_cast<T*>(r->createData);
}
// Records and blocks keep the colour as the attribute gives it; the conversion happens just before
// a message is sent, because the controls expect a plain RGB value.
std::uint32_t rgb(std::uint32_t colour) { return kvvm::fn::seams().color_to_rgb(colour); }
std::uint32_t live_style(CTLDATA* r) { return static_cast<std::uint32_t>(usr::get_window_long(r->hwnd, kvp::GWL_STYLE)); }
// Writes the window's style directly and leaves r->style as it was, unlike style_bit, which goes
// through the shared applier with the record.
void set_live_style(CTLDATA* r, std::uint32_t style) {
  usr::set_window_long(r->hwnd, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
}
// Style bits through the shared applier, set when the attribute is on (or off).
void style_bit(ob_this* s, CTLDATA* r, std::uint32_t n, std::uint32_t bit, bool whenOn) {
  // The applier gets the new bits and the mask they belong to. With whenOn false the meaning is
  // inverted: attribute 31 of a list view switched off passes 0x8000 under mask 0x8000, switched
  // on it passes 0 and clears the bit.
  FN_FieldUpdateStyleBits(s, r, Attrs(s, r->object).on(n) == whenOn ? bit : 0, bit);
}
void ex_bits(ob_this* s, CTLDATA* r, std::uint32_t n, std::uint32_t bits) {
  // The mask holds the full set of bits, so a value of two bits such as 0x500000 is set and
  // cleared as a unit.
  FN_FieldUpdateExStyleBits(s, r, Attrs(s, r->object).on(n) ? bits : 0, bits);
}

// ---- Tab controls ----

constexpr std::uint32_t kTabSetStyle = 0x1364, kTcmGetItemCount = 0x1304, kTcmGetCurSel = 0x130B;
// Covers each bit that occurs in kSide of tab_position, so clearing this mask removes the old side
// completely. A new side value with another bit needs that bit here too.
constexpr std::uint32_t kTabSides = 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x10000000;

// The control's own flags (the first value of its block); a record
// without a block changes a scratch word.
std::uint32_t& tab_flags(CTLDATA* r, std::uint32_t& scratch) {
  // Callers hold the result by reference, so with a block the change persists. With the scratch
  // word it lives for one call, and the message then carries just the bits set in that call.
  auto* c = block<FN_TAB_CREATE>(r);
  return c ? c->tabFlags : scratch;
}
void tab_send(CTLDATA* r, std::uint32_t own) {
  // The low half comes from the record's style and the high half from the control's own flags. A
  // style of 0x50000400 with flags 0x00200000 is sent as 0x00200400, so window style bits in the
  // high half cannot leak into the tab flags.
  usr::send_message(r->hwnd, kTabSetStyle, 0, static_cast<kvp::LPARAM>((r->style & 0xFFFF) | (own & 0xFFFF0000u)));
}
void tab_fit(ob_this* s, CTLDATA* r) {
  if (!FN_TabResize) return kvvm::fn::missing(s, u"the tab control (FN_TabResize)");
  FN_TabResize(s, r);
}
void tab_font(ob_this* s, CTLDATA* r, std::uint32_t) { tab_fit(s, r); }

// Numbers 26 to 29 change bits in the low half of r->style, the others bits in the high half of
// the own flags, matching the split in tab_send. Attributes 31 and 32 are inverted: switching them
// on clears their bit. 29 and 30 skip the new fit of the pages.
void tab_style(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  std::uint32_t scratch = 0;
  std::uint32_t& own = tab_flags(r, scratch);
  bool fit = true;
  switch (n) {
    case 26: set_bits(r->style, 0x400, on); break;
    case 27: set_bits(r->style, 0x200, on); break;
    case 28: set_bits(r->style, 0x800, on); break;
    case 29: set_bits(r->style, 0x1000, on); fit = false; break;
    case 30: set_bits(own, 0x8000000, on); fit = false; break;
    case 31: set_bits(own, 0x1000000, !on); break;
    case 32: set_bits(own, 0x2000000, !on); break;
    case 33: set_bits(own, 0x200000, on); break;
    case 34: set_bits(own, 0x4000000, on); break;
    // The default arm takes whatever number the table sends here, so widening the row 26 to 35
    // without a new case would switch the bit of 35.
    default: set_bits(own, 0x800000, on); break;  // 35
  }
  tab_send(r, own);
  if (fit) tab_fit(s, r);
}
void tab_on_demand(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  if (auto* c = block<FN_TAB_CREATE>(r)) c->createOnDemand = on;
  // Switching the option on just changes later behaviour. Switching it off means that pages still
  // waiting to be created have to be created now.
  if (on) return;
  if (!FN_TabCreatePendingPages) return kvvm::fn::missing(s, u"the tab control (FN_TabCreatePendingPages)");
  FN_TabCreatePendingPages(s, r);
}
void tab_position(ob_this* s, CTLDATA* r, std::uint32_t n) {
  constexpr std::uint32_t kSide[8] = {0, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x10080000, 0x10100000};
  const std::int16_t v = Attrs(s, r->object).i16(n);
  std::uint32_t scratch = 0;
  std::uint32_t& own = tab_flags(r, scratch);
  // The old side is cleared before the new one is set, as sides must not add up. Value 6 gives
  // 0x10080000, two bits at once; a value outside 0 to 7 leaves no side bit, the same result as 0.
  own = (own & ~kTabSides) | (v >= 0 && v < 8 ? kSide[v] : 0);
  tab_send(r, own);
  tab_fit(s, r);
}
void tab_alignment(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  const std::int16_t v = a.i16(n);
  std::uint32_t scratch = 0;
  std::uint32_t& own = tab_flags(r, scratch);
  // Both alignment bits are cleared first, though they live in different words: 0x20 in the style,
  // 0x400000 in the own flags. Value 1 is the state with neither set.
  r->style &= ~0x20u;
  own &= ~0x400000u;
  if (v == 2) {
    own |= 0x400000;
  } else if (v != 1) {
    // An unknown value such as 5 is written back as 0, so the object's attribute agrees with the
    // alignment the control then gets.
    if (v != 0) a.set16(n, 0);
    r->style |= 0x20;
  }
  tab_send(r, own);
  tab_fit(s, r);
}
void tab_selected(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  const std::int32_t v = a.i16(n);
  const auto count = static_cast<std::int32_t>(usr::send_message(r->hwnd, kTcmGetItemCount, 0, 0));
  // The attribute counts pages from 1 and the control from 0: with three pages, 3 selects index 2.
  if (v >= 1 && v <= count) {
    if (!FN_TabSetCurSel) return kvvm::fn::missing(s, u"the tab control (FN_TabSetCurSel)");
    FN_TabSetCurSel(s, r, v - 1);
    return;
  }
  const auto current = static_cast<std::int32_t>(usr::send_message(r->hwnd, kTcmGetCurSel, 0, 0));
  // A refused value is replaced by the real selection. With three pages and index 1 selected,
  // setting 4 puts 2 back into the attribute; a control with no selection reports a negative
  // index, which becomes 0.
  a.set16(n, static_cast<std::int16_t>(current < 0 ? 0 : current + 1));
}

// Rows give the first and last attribute number, the operation and its parameters, with the
// function at the end. A function serving a range tells the attributes apart by n, so a row's
// numbers and the cases in its function have to change together.
constexpr FieldRow kTab[] = {
    {14, 14, O::Enabled},
    {16, 23, O::Font, 0, 0, 0, tab_font},
    {24, 24, O::Pointer},
    {25, 25, O::Color},
    {26, 35, O::Step, 0, 0, 0, tab_style},
    {36, 36, O::Step, 0, 0, 0, tab_on_demand},
    {37, 37, O::Step, 0, 0, 0, tab_position},
    {38, 38, O::Step, 0, 0, 0, tab_alignment},
    {39, 39, O::Step, 0, 0, 0, tab_selected},
};

// ---- List views ----

constexpr std::uint32_t kLvmArrange = 0x1016, kLvmSetTextColor = 0x1024, kLvmSetExtendedStyle = 0x1036;

void list_sort(ob_this* s, CTLDATA* r) {
  if (!FN_ListViewSort) return kvvm::fn::missing(s, u"the list view's sort (FN_ListViewSort)");
  FN_ListViewSort(s, r);
}
void lv_text_color(ob_this*, CTLDATA* r, std::uint32_t) {
  // Sends the colour held in the record and does not read the attribute, so r->textColor must
  // already be current when this function runs.
  usr::send_message(r->hwnd, kLvmSetTextColor, 0, rgb(r->textColor));
}
// The last argument tells the polarity. Numbers 30 and 33 set their bit when on; the others
// describe the opposite of their bit and set it when off.
void lv_style(ob_this* s, CTLDATA* r, std::uint32_t n) {
  switch (n) {
    case 30: return style_bit(s, r, n, 0x100, true);
    case 31: return style_bit(s, r, n, 0x8000, false);
    case 33: return style_bit(s, r, n, 0x200, true);
    case 34: return style_bit(s, r, n, 0x4, false);
    case 36: return style_bit(s, r, n, 0x4000, false);
    case 37: return style_bit(s, r, n, 0x80, false);
    case 38: return style_bit(s, r, n, 0x2000, false);
    default: return style_bit(s, r, n, 0x8, false);  // 39
  }
}
void lv_kept(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = block<FN_LISTVIEW_CREATE>(r);
  // These two options have no message to the control; without a block there is nowhere to keep
  // them, so nothing happens.
  if (!c) return;
  (n == 32 ? c->deleteItems : c->fixedLocations) = Attrs(s, r->object).on(n);
}
void lv_extended(ob_this* s, CTLDATA* r, std::uint32_t n) {
  constexpr std::uint32_t kBits[] = {0x4, 0x8, 0x40, 0x80, 0x1, 0x10, 0x20, 0x1000, 0x800};  // 40 to 48
  auto* c = block<FN_LISTVIEW_CREATE>(r);
  if (!c) return;
  // Indexed from 40, so the array must keep one entry per number of the row 40 to 48: attribute 47
  // reads index 7, which is 0x1000.
  set_bits(c->extendedStyle, kBits[n - 40], Attrs(s, r->object).on(n));
  // A wParam of 0 makes the control take the complete word instead of a masked part, so the block
  // must hold the other extended bits too; sending the changed bit alone would switch those off.
  usr::send_message(r->hwnd, kLvmSetExtendedStyle, 0, static_cast<kvp::LPARAM>(c->extendedStyle));
  const bool erase = n == 41 || n == 42 || n == 43 || n == 47 || n == 48;
  if (erase) usr::invalidate_rect(r->hwnd, nullptr, true);
}
void lv_sort_type(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // Stored before the sort starts, since the sort receives no type of its own, just the session
  // and the record.
  if (auto* c = block<FN_LISTVIEW_CREATE>(r)) c->sortType = Attrs(s, r->object).i16(n);
  list_sort(s, r);
}
void lv_view(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // Two bits hold the view, so larger values wrap: 5 is treated as 1.
  const std::uint32_t view = static_cast<std::uint32_t>(Attrs(s, r->object).i16(n)) & 0x3;
  FN_FieldUpdateStyleBits(s, r, view, 0x3);
  list_sort(s, r);
  const auto* c = block<FN_LISTVIEW_CREATE>(r);
  // Items are arranged in views 0 and 2 when no sort type is kept, and a record without a block
  // counts as unsorted. With a sort type, list_sort above has settled the order.
  if ((!c || c->sortType == 0) && (view == 0 || view == 2)) usr::send_message(r->hwnd, kLvmArrange, 0, 0);
}
void lv_ex_style(ob_this* s, CTLDATA* r, std::uint32_t n) { ex_bits(s, r, n, n == 65 ? 0x2000 : 0x500000); }

// Numbers 27 and 29 share one operation with the same parameters, so a change of either runs with
// both numbers at hand. Numbers 51 to 64 have no row in this table.
constexpr FieldRow kListView[] = {
    {15, 22, O::Font},
    {23, 23, O::Pointer},
    {24, 24, O::TextColor, 0, 0, 0, lv_text_color},
    {25, 25, O::Color},  // the brush rebuild gives the list view its colours
    {26, 26, O::Enabled},
    {27, 27, O::Border, 27, 0, 29},
    {28, 28, O::Accelerator},
    {29, 29, O::Border, 27, 0, 29},
    {30, 31, O::Step, 0, 0, 0, lv_style},
    {32, 32, O::Step, 0, 0, 0, lv_kept},
    {33, 34, O::Step, 0, 0, 0, lv_style},
    {35, 35, O::Step, 0, 0, 0, lv_kept},
    {36, 39, O::Step, 0, 0, 0, lv_style},
    {40, 48, O::Step, 0, 0, 0, lv_extended},
    {49, 49, O::Step, 0, 0, 0, lv_sort_type},
    {50, 50, O::Step, 0, 0, 0, lv_view},
    {65, 66, O::Step, 0, 0, 0, lv_ex_style},
};

// ---- Tree views ----

// The lines and buttons repainted in the new colours: the has-lines bit
// flipped and put back.
void tv_lines_redraw(CTLDATA* r) {
  // Read once, so the second write restores exactly the style found here. The exclusive or makes a
  // real change whether the lines are on or off.
  const std::uint32_t style = live_style(r);
  set_live_style(r, style ^ TVS_HASLINES);
  set_live_style(r, style);
}
void tv_text_color(ob_this*, CTLDATA* r, std::uint32_t) {
  usr::send_message(r->hwnd, TVM_SETTEXTCOLOR, 0, rgb(r->textColor));
  tv_lines_redraw(r);
}
void tv_back_color(ob_this*, CTLDATA* r, std::uint32_t) {
  // The record's backColor must be current before this runs. The lines follow in a second step
  // because the message alone does not redraw them in the new colour.
  usr::send_message(r->hwnd, TVM_SETBKCOLOR, 0, rgb(r->backColor));
  tv_lines_redraw(r);
}
void tv_indent(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int32_t px = kvvm::fn::seams().convert_units(Attrs(s, r->object).i16(n), 3);
  // The block keeps the attribute's own units while the message gets the converted pixels, so the
  // two values usually differ.
  if (auto* c = block<FN_TREEVIEW_CREATE>(r)) c->indent = Attrs(s, r->object).i16(n);
  usr::send_message(r->hwnd, TVM_SETINDENT, static_cast<kvp::WPARAM>(px), 0);
}
void tv_delete_items(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = block<FN_TREEVIEW_CREATE>(r)) c->deleteItems = Attrs(s, r->object).on(n);
}
void tv_style(ob_this* s, CTLDATA* r, std::uint32_t n) {
  switch (n) {
    case 31: return style_bit(s, r, n, 0x8, true);
    case 33: return style_bit(s, r, n, 0x1, true);
    case 34: return style_bit(s, r, n, 0x2, true);
    case 35: return style_bit(s, r, n, 0x4, true);
    case 36: return style_bit(s, r, n, 0x10, true);
    // Numbers 37 and 38 are the inverted ones here: switching them on clears 0x20 or 0x80. The
    // remaining cases set their bit when on.
    case 37: return style_bit(s, r, n, 0x20, false);
    case 38: return style_bit(s, r, n, 0x80, false);
    case 40: return style_bit(s, r, n, 0x200, true);
    case 41: return style_bit(s, r, n, 0x1000, true);
    default: return style_bit(s, r, n, 0x400, true);  // 42
  }
}
void tv_checkboxes(ob_this* s, CTLDATA* r, std::uint32_t n) {
  style_bit(s, r, n, 0x100, true);
  // Switching the boxes on needs nothing beyond the style bit. The rest runs on switching off,
  // where the state image list remains with the control and has to be removed by hand.
  if (Attrs(s, r->object).on(n)) return;
  auto list = reinterpret_cast<HKVIMAGELIST>(usr::send_message(r->hwnd, TVM_GETIMAGELIST, TVSIL_STATE, 0));
  if (!list) return;
  // Detach first, destroy second: in the other order the control would hold a destroyed list in
  // between and could draw with it.
  usr::send_message(r->hwnd, TVM_SETIMAGELIST, TVSIL_STATE, 0);
  KVImageList_Destroy(list);
}
void tv_sort_type(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The new type is stored before the sort is looked up, so it is kept even when the sort is not
  // linked.
  if (auto* c = block<FN_TREEVIEW_CREATE>(r)) c->sortType = Attrs(s, r->object).i16(n);
  if (!FN_TreeViewSortAll) return kvvm::fn::missing(s, u"the tree view's sort (FN_TreeViewSortAll)");
  FN_TreeViewSortAll(s, r);
}
void tv_ex_style(ob_this* s, CTLDATA* r, std::uint32_t n) { ex_bits(s, r, n, n == 52 ? 0x2000 : 0x500000); }

constexpr FieldRow kTreeView[] = {
    {15, 22, O::Font},
    {23, 23, O::Pointer},
    {24, 24, O::TextColor, 0, 0, 0, tv_text_color},
    {25, 25, O::Color, 0, 0, 0, tv_back_color},
    {26, 26, O::Enabled},
    {27, 27, O::Border, 27, 0, 29},
    {28, 28, O::Accelerator},
    {29, 29, O::Border, 27, 0, 29},
    {30, 30, O::Step, 0, 0, 0, tv_indent},
    {31, 31, O::Step, 0, 0, 0, tv_style},
    {32, 32, O::Step, 0, 0, 0, tv_delete_items},
    {33, 38, O::Step, 0, 0, 0, tv_style},
    {39, 39, O::Step, 0, 0, 0, tv_checkboxes},
    {40, 42, O::Step, 0, 0, 0, tv_style},
    {43, 43, O::Step, 0, 0, 0, tv_sort_type},
    {52, 53, O::Step, 0, 0, 0, tv_ex_style},
};

// ---- Date pickers ----

FN_DATEPICKER_CREATE* picker(CTLDATA* r) { return block<FN_DATEPICKER_CREATE>(r); }

void dp_live_bit(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const bool on = Attrs(s, r->object).on(n);
  // Serves numbers 19 and 21 alone; 20 has its own row and function. The block is optional here,
  // and the window's style changes even without one.
  if (auto* c = picker(r)) (n == 19 ? c->allowEdit : c->dropDownRight) = on;
  std::uint32_t style = live_style(r);
  set_bits(style, n == 19 ? 0x10 : 0x20, on);
  set_live_style(r, style);
}
void dp_up_down(ob_this* s, CTLDATA* r, std::uint32_t n) {
  if (auto* c = picker(r)) c->showUpDown = Attrs(s, r->object).on(n);
}
void set_format(CTLDATA* r, const char16_t* text) {
  usr::send_message(r->hwnd, kvp::DTM_SETFORMATW, 0, reinterpret_cast<kvp::LPARAM>(text));
}
void dp_format(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const std::int16_t v = Attrs(s, r->object).i16(n);
  auto* c = picker(r);
  if (c) c->format = v;
  if (v == 3) return set_format(r, c && c->customFormat ? c->customFormat : u"");
  // Value 1 gives 0, 2 gives 9 and the rest give 4 in the lowest four bits. The nibble is replaced
  // as a whole: a style of 0x50000009 with value 1 becomes 0x50000000.
  const std::uint32_t low = v == 1 ? 0 : v == 2 ? 9 : 4;
  set_live_style(r, (live_style(r) & ~0xFu) | low);
  // A null format makes the picker return to the default format of its current style, so the style
  // has to be written before this message.
  set_format(r, nullptr);
}
void dp_custom_format(ob_this* s, CTLDATA* r, std::uint32_t n) {
  auto* c = picker(r);
  if (!c) return;
  // The block keeps the pointer and copies no characters, so the text must stay valid as long as
  // the block may use it.
  c->customFormat = Attrs(s, r->object).text(n);
  // A custom text set under another format is just remembered; dp_format sends it once the format
  // becomes 3.
  if (c->format == 3) set_format(r, c->customFormat ? c->customFormat : u"");
}

kvp::SYSTEMTIME system_time(const SHTime& t, bool withTime) {
  kvp::SYSTEMTIME st{};
  // SHTime counts years from 1900 and months from 0: year 124 with month 1 becomes 2024 and 2.
  st.wYear = static_cast<std::uint16_t>(t.year + 1900);
  st.wMonth = static_cast<std::uint16_t>(t.month + 1);
  st.wDay = t.day;
  // Without a time, or when the caller wants none, the time fields keep the zeros of the
  // initializer, which is midnight. Microseconds are cut to milliseconds: 250999 gives 250.
  if (withTime && t.hour != SHTIME_NO_TIME) {
    st.wHour = t.hour;
    st.wMinute = t.minute;
    st.wSecond = t.second;
    st.wMilliseconds = static_cast<std::uint16_t>(t.microseconds / 1000);
  }
  return st;
}
bool has_date(const SHTime& t) { return t.year != SHTIME_NO_DATE && t.month < 12 && t.day >= 1 && t.day <= 31; }
// The date moved by whole years; the 29th of February of a year without
// one becomes the 28th.
SHTime add_years(SHTime t, std::int32_t years) {
  t.year = static_cast<std::int16_t>(t.year + years);
  const std::int32_t y = t.year + 1900;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Month 1 is February. 29 February 2000 moved by 100 years lands in 2100, which is divisible by
  // 100 but not by 400, so the day becomes 28.
  if (t.month == 1 && t.day == 29 && !leap) t.day = 28;
  return t;
}

void dp_range(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = picker(r);
  const auto* given = static_cast<const SHTime*>(a.data(n));
  if (!c || !given) return;
  SHTime t = *given;
  // The limits are whole days, so the time is removed before the value is compared, written back
  // and stored.
  t.hour = t.minute = t.second = 0;
  t.microseconds = 0;
  // The opposite end of the range: 24 sets the maximum and is checked against the minimum, 25 the
  // other way round.
  const SHTime& other = n == 24 ? c->minDate : c->maxDate;
  // The ends are compared when both hold a date; an open end cannot conflict with the other. The
  // new end gives way, not the existing one. Equal dates count as a conflict too: with a minimum
  // of 10 May 2020, a maximum of the same day becomes 10 May 2120.
  if (has_date(t) && has_date(other)) {
    if (n == 24 && shdtDiffDate(&c->minDate, &t) >= 0) {
      t = add_years(c->minDate, 100);
    } else if (n == 25 && shdtDiffDate(&t, &c->maxDate) >= 0) {
      t = add_years(c->maxDate, -100);
      // Going back 100 years may pass the lower bound: a maximum in 1850 would give 1750, so the
      // minimum becomes 1 January 1800 instead.
      if (t.year + 1900 < 1800) shdtBuildTime(&t, 1800, 1, 1, 0, 0, 0, 0);
    }
  }
  // Written back so that the object shows the limit in force, which may differ from the one that
  // was assigned.
  a.set_time(n, t);
  (n == 24 ? c->maxDate : c->minDate) = t;
  // Both ends are sent even though one changed; the 3 in the message marks both entries as valid.
  // The array can be local because send_message returns after the control has handled it.
  kvp::SYSTEMTIME range[2] = {system_time(c->minDate, false), system_time(c->maxDate, false)};
  usr::send_message(r->hwnd, kvp::DTM_SETRANGE, 3, reinterpret_cast<kvp::LPARAM>(range));
}
void dp_value(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const auto* t = static_cast<const SHTime*>(Attrs(s, r->object).data(n));
  auto* c = picker(r);
  if (!t) return;
  if (c) c->value = *t;
  kvp::SYSTEMTIME st = system_time(*t, true);
  st.wDayOfWeek = 0;
  usr::send_message(r->hwnd, kvp::DTM_SETSYSTEMTIME, 0, reinterpret_cast<kvp::LPARAM>(&st));
}

// One member of the drop-down calendar's font. The pitch and the family
// replace the bits of the previous value; the face is cut to fit.
void dp_calendar_font(ob_this* s, CTLDATA* r, std::uint32_t n) {
  const Attrs a(s, r->object);
  auto* c = picker(r);
  if (!c) return;
  kvp::gdi::LogFont& f = c->calendarFont;
  // A copy of the font before the change, compared at the end to find out whether the calendar
  // needs an update at all.
  const kvp::gdi::LogFont before = f;
  const std::int16_t v = a.i16(n);
  switch (n) {
    case 35: f.lfHeight = v; break;
    case 36:
      // Weight 0 is turned into 400 in the attribute as well as in the font, so the two agree.
      if (v == 0) a.set16(n, 400);
      f.lfWeight = v == 0 ? 400 : v;
      break;
    case 37: f.lfCharSet = static_cast<std::uint8_t>(v); break;
    case 38:
      if (v >= 0 && v <= 2) f.lfPitchAndFamily = static_cast<std::uint8_t>((f.lfPitchAndFamily & ~0x3) | v);
      // The pitch uses the low two bits and the family the high four: a byte of 0x22 with pitch 1
      // becomes 0x21. A value outside the range leaves the byte as it was.
      break;
    case 39:
      if (v >= 0 && v <= 5) f.lfPitchAndFamily = static_cast<std::uint8_t>((f.lfPitchAndFamily & ~0xF0) | (v << 4));
      break;
    case 40: {
      const char16_t* name = a.text(n);
      std::size_t i = 0;
      for (; name && name[i] && i < 31; ++i) f.lfFaceName[i] = name[i];
      // The tail is zeroed in full, which ends the name and also keeps leftovers of a longer
      // previous name out of the byte comparison below.
      for (; i < 32; ++i) f.lfFaceName[i] = 0;
      break;
    }
    case 41: f.lfItalic = a.on(n) ? 1 : 0; break;
    default: f.lfUnderline = a.on(n) ? 1 : 0; break;  // 42
  }
  // Without runtime data the new value just stays in the block. An unchanged font ends here too,
  // for example after an ignored pitch.
  if (!r->runData || std::memcmp(&before, &f, sizeof f) == 0) return;
  if (n == 40) {
    FN_FieldCheckCalendarFont(r, &f);
  } else {
    FN_FieldUpdateCalendarFont(r, &f);
  }
}
void dp_calendar_color(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The colours are numbered differently in the message: 43 goes to part 1, 44 to 3, 45 to 5, 46
  // to 4 and 47 to 2.
  constexpr std::int32_t kIndex[] = {1, 3, 5, 4, 2};  // 43 to 47
  const std::uint32_t colour = Attrs(s, r->object).u32(n);
  // Indexes from the first of five colours, so they must stay adjacent in the block and in the
  // order of the attributes 43 to 47.
  if (auto* c = picker(r)) (&c->calendarTextColor)[n - 43] = colour;
  usr::send_message(r->hwnd, kvp::DTM_SETMCCOLOR, static_cast<kvp::WPARAM>(kIndex[n - 43]), rgb(colour));
}
void dp_calendar_option(ob_this* s, CTLDATA* r, std::uint32_t n) {
  // The same scheme for numbers 48 to 51: firstDayOfWeek and the three values after it must keep
  // the order of the attributes. Nothing is sent to the control.
  if (auto* c = picker(r)) (&c->firstDayOfWeek)[n - 48] = Attrs(s, r->object).i16(n);
}

// Number 20 is followed by no message, and 52 is the one row here that asks for the control to be
// created again.
constexpr FieldRow kDatePicker[] = {
    {14, 14, O::Accelerator},
    {15, 15, O::Pointer},
    {16, 17, O::Border, 16, 0, 17},
    {18, 18, O::Enabled},
    {19, 19, O::Step, 0, 0, 0, dp_live_bit},
    {20, 20, O::Step, 0, 0, 0, dp_up_down},
    {21, 21, O::Step, 0, 0, 0, dp_live_bit},
    {22, 22, O::Step, 0, 0, 0, dp_format},
    {23, 23, O::Step, 0, 0, 0, dp_custom_format},
    {24, 25, O::Step, 0, 0, 0, dp_range},
    {26, 26, O::Step, 0, 0, 0, dp_value},
    {27, 34, O::Font},
    {35, 42, O::Step, 0, 0, 0, dp_calendar_font},
    {43, 47, O::Step, 0, 0, 0, dp_calendar_color},
    {48, 51, O::Step, 0, 0, 0, dp_calendar_option},
    {52, 52, O::Recreate},
};

const FieldClass kTabClass{FN_CLASS_TAB, kTab, &kvvm::fn::field_control_rows()};
const FieldClass kListViewClass{FN_CLASS_LISTVIEW, kListView, &kvvm::fn::field_control_rows()};
const FieldClass kTreeViewClass{FN_CLASS_TREEVIEW, kTreeView, &kvvm::fn::field_control_rows()};
const FieldClass kDatePickerClass{FN_CLASS_DATEPICKER, kDatePicker, &kvvm::fn::field_control_rows()};
// Pointers to objects with static storage, so the span that field_classes_views returns stays
// valid while the program runs.
const FieldClass* const kViewFamily[] = {&kTabClass, &kListViewClass, &kTreeViewClass, &kDatePickerClass};

}  // namespace

std::span<const FieldClass* const> kvvm::fn::field_classes_views() { return kViewFamily; }

// This entry point and the three below differ in the class they pass: field_run gets it
// explicitly, so the caller must hand over a record of the matching kind, whose block the
// functions cast without a check.
void FN_FieldUpdateTab(ob_this* s, CTLDATA* r, std::uint32_t n) { kvvm::fn::field_run(s, r, n, &kTabClass); }
void FN_FieldUpdateListView(ob_this* s, CTLDATA* r, std::uint32_t n) {
  kvvm::fn::field_run(s, r, n, &kListViewClass);
}
void FN_FieldUpdateTreeView(ob_this* s, CTLDATA* r, std::uint32_t n) {
  kvvm::fn::field_run(s, r, n, &kTreeViewClass);
}
void FN_FieldUpdateDatePicker(ob_this* s, CTLDATA* r, std::uint32_t n) {
  kvvm::fn::field_run(s, r, n, &kDatePickerClass);
}
