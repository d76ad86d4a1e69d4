// The set-up step of a new native control by kind: the values its record
// carries handed to the window.
#include "base/controls/editmask/editmask.h"
#include "base/controls/imagelist/imagelist.h"
#include "base/controls/look3d/look3d.h"
#include "base/memory/kvstg.h"
#include "platform/clock/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/scroll.h"
#include "platform/gdi/syscolor.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnresimage.h"
#include "vm/window/fnseams.h"

// The month calendar's day states (vm/builtins/controls), which not every
// test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_MonthCalRefreshDayState(ob_this* task, CTLDATA* record);
// The list view's items and sort (vm/builtins/controls), which not every
// test of the window layer links.
extern "C" KVVM_API __attribute__((weak)) std::int32_t FN_ListViewAddInitialItem(ob_this* task, CTLDATA* record,
                                                                                 const char16_t* label,
                                                                                 std::int32_t picture);
extern "C" KVVM_API __attribute__((weak)) void FN_ListViewSort(ob_this* task, CTLDATA* record);

namespace {

using kvp::usr::send_message;

// Ends a picture index array, whose length is stored nowhere else. Readers must stop looking at
// the array once they meet it, because the item list may be longer.
constexpr std::int32_t kPicturesEnd = 32767;
// PBM_SETRANGE, PBM_SETPOS and PBM_SETSTEP, that is WM_USER + 1, + 2 and + 4.
constexpr std::uint32_t kPbmSetRange = 0x0401, kPbmSetPos = 0x0402, kPbmSetStep = 0x0404;
constexpr std::uint32_t kTbmSetTicFreq = kvp::WM_USER + 20, kTbmSetThumbLength = kvp::WM_USER + 27;

// The create block as the type that belongs to the record's class. The cast is unchecked, so T
// must match r->classId; the result is null when the record has no create block, which is why
// callers test it.
template <typename T>
const T* block(const CTLDATA* r) {
  return static_cast<const T*>(r->createData);
}

kvp::LPARAM text_param(const char16_t* t) { return reinterpret_cast<kvp::LPARAM>(t); }
// Two 16-bit halves in one LPARAM: 0 and 100 give 0x00640000. The mask on the low half keeps a
// negative value from running into the high one: -5 becomes 0xFFFB. Values outside 16 bits lose
// their upper part.
kvp::LPARAM pack(std::int32_t low, std::int32_t high) {
  return static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(high) << 16) | (static_cast<std::uint32_t>(low) & 0xFFFF));
}

// Adds the items; item data while the picture indices last.
void add_items(kvp::HWND w, const char16_t** items, const std::int32_t* pictures, std::uint32_t add,
               std::uint32_t data) {
  // Both arrays run in step, but only the item array is closed by a null. Once the end mark is
  // met, the pictures are not read again: items a, b, c, d with pictures 3, 1, 32767 give a the
  // data 3, b the data 1, and c and d none.
  bool more = pictures != nullptr;
  for (std::int32_t i = 0; items && items[i]; ++i) {
    // A sorted control may insert the string anywhere, so the item data must go to the index the
    // add message returns, not to i.
    const kvp::LRESULT at = send_message(w, add, 0, text_param(items[i]));
    if (more && pictures[i] == kPicturesEnd) more = false;
    if (more) send_message(w, data, static_cast<kvp::WPARAM>(at), pictures[i]);
  }
}

// A list view's initial items at the end, each with its picture (the
// first once the numbers run out), then the list sorted as it asks. A
// right-to-left icon view arranges itself while they go in.
void list_view_items(ob_this* s, CTLDATA* r, const FN_LISTVIEW_CREATE* c) {
  // Stands before the test of the weak functions, so a list view without items reports nothing
  // missing.
  if (!c->items || !c->items[0]) return;
  // Both functions are weak and have a null address where they are not linked. They are tested
  // together, so that items are not added and then left unsorted.
  if (!FN_ListViewAddInitialItem || !FN_ListViewSort) return kvvm::fn::missing(s, u"the items of list views");
  const kvp::HWND w = r->hwnd;
  const auto style = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE));
  // Auto-arrange (LVS_AUTOARRANGE, 0x100) is lent only to a right-to-left view that lacks it, is
  // not in list mode (type bits 3) and has no check boxes (extended style 0x4).
  const bool arrange = !(style & 0x100) && (style & 3) != 3 && !(c->extendedStyle & 0x4) &&
                       (static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_EXSTYLE)) & kvp::WS_EX_LAYOUTRTL);
  if (arrange) kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style | 0x100));
  bool more = c->itemPictureIndex != nullptr;
  for (std::int32_t i = 0; c->items[i]; ++i) {
    // After the end mark, or without an index array, each item gets picture 1: indices 2, 32767
    // with three items give 2, 1, 1.
    if (more && c->itemPictureIndex[i] == kPicturesEnd) more = false;
    FN_ListViewAddInitialItem(s, r, c->items[i], more ? c->itemPictureIndex[i] : 1);
  }
  // Puts back the style word read before the inserts, so the borrowed auto-arrange bit does not
  // outlast them.
  if (arrange) kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  FN_ListViewSort(s, r);
}

// The conversion goes through the seam table, so tests can replace it. The mask keeps the three
// colour bytes and clears the top one, which the common controls would otherwise take as part of
// the COLORREF.
std::uint32_t rgb(std::uint32_t c) { return kvvm::fn::seams().color_to_rgb(c) & 0xFFFFFFu; }

// Common-control messages the platform layer does not name.
constexpr std::uint32_t kMcmSetColor = 0x100A, kMcmSetFirstDayOfWeek = 0x100F, kMcmSetMaxSelCount = 0x1004,
                        kMcmSetMonthDelta = 0x1014;
constexpr std::uint32_t kLvmSetExtendedStyle = 0x1036, kLvmSetBkColor = 0x1001, kLvmSetTextBkColor = 0x1026,
                        kLvmSetTextColor = 0x1024;
constexpr std::uint32_t kCbGetItemHeight = 0x0154, kCbSetItemHeight = 0x0153;
constexpr std::uint32_t kLbGetItemHeight = 0x01A1, kLbSetItemHeight = 0x01A0;
constexpr std::uint32_t kTvmGetImageList = 0x1108, kTvmSetImageList = 0x1109;
constexpr std::uint32_t kLvmGetImageList = 0x1002, kLvmSetImageList = 0x1003;
constexpr std::uint32_t kTvmSetIndent = 0x1107, kTvmGetIndent = 0x1106;
constexpr std::uint32_t kTvmSetTextColor = 0x111E, kTvmSetBkColor = 0x111D, kTvsHasLines = 0x0002;
// The parts of a month calendar that can be coloured. The same numbers serve MCM_SETCOLOR and the
// date picker's DTM_SETMCCOLOR, so both set-ups share them.
enum : std::uint32_t { kMcscBackground = 0, kMcscText = 1, kMcscTitleBk = 2, kMcscTitleText = 3, kMcscMonthBk = 4,
                       kMcscTrailingText = 5 };

// SHTime counts years from 1900, months from 0 and fractions in microseconds. Year 124, month 0,
// day 15 with 250000 microseconds becomes 2024-01-15 and 250 milliseconds. The day of the week
// stays 0.
kvp::SYSTEMTIME system_time(const SHTime& t) {
  kvp::SYSTEMTIME st{};
  st.wYear = static_cast<std::uint16_t>(t.year + 1900);
  st.wMonth = static_cast<std::uint16_t>(t.month + 1);
  st.wDay = t.day;
  st.wHour = t.hour;
  st.wMinute = t.minute;
  st.wSecond = t.second;
  st.wMilliseconds = static_cast<std::uint16_t>(t.microseconds / 1000);
  return st;
}
// Dates that a calendar can hold; others are left as they are.
bool valid(const SHTime& t) {
  // The year limits are offsets from 1900: -1899 is the year 1 and 8099 the year 9999.
  return t.year >= -1899 && t.year <= 8099 && t.month < 12 && t.day >= 1 && t.day <= 31 && t.hour < 24 &&
         t.minute < 60 && t.second < 60 && t.microseconds >= 0 && t.microseconds < 1000000;
}
// One number that grows with the date, for comparisons only. Months are given 32 days each, so
// differences are not real durations: in one year, 31 January counts 31 days and 1 February 33.
// The fields must be in range, or one would spill into the next; the callers check valid() first.
// The largest valid year stays far below the 64-bit limit.
long long order(const SHTime& t) {
  return ((((static_cast<long long>(t.year) * 12 + t.month) * 32 + t.day) * 24 + t.hour) * 60 + t.minute) * 60 * 1000000LL +
         t.second * 1000000LL + t.microseconds;
}

void setup_datepicker(CTLDATA* r) {
  auto* c = static_cast<FN_DATEPICKER_CREATE*>(r->createData);
  if (!c) return;
  const kvp::HWND w = r->hwnd;
  // The low four bits choose the date picker's format, so they are cleared before a new choice is
  // added. Format 1 leaves them at zero, which is the short date.
  std::uint32_t style = static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)) & ~0xFu;
  const char16_t* format = nullptr;
  switch (c->format) {
    case 1: break;
    case 2: style |= 0x9; break;  // DTS_TIMEFORMAT
    // A custom format keeps the window's own low bits, so they are read again after having been
    // cleared above.
    case 3: format = c->customFormat; style |= static_cast<std::uint32_t>(kvp::usr::get_window_long(w, kvp::GWL_STYLE)) & 0xFu; break;
    default: style |= 0x4; break;  // DTS_LONGDATEFORMAT
  }
  kvp::usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  // Sent after the style change, because a null format string makes the control fall back to the
  // default format of its current style.
  send_message(w, kvp::DTM_SETFORMATW, 0, text_param(format));
  // The range the calendar holds: 1800-01-01 to 2999-12-31.
  const SHTime floor{0, -100, 0, 1, 0, 0, 0}, ceiling{999999, 1099, 11, 31, 23, 59, 59};
  // Limits are corrected in the create block itself, so later readers of the record see what the
  // control was given. A date that fails valid() is not compared, since order() would mean nothing
  // for it.
  if (valid(c->minDate) && order(c->minDate) < order(floor)) c->minDate = floor;
  if (valid(c->maxDate) && order(c->maxDate) > order(ceiling)) c->maxDate = ceiling;
  kvp::SYSTEMTIME range[2] = {system_time(c->minDate), system_time(c->maxDate)};
  send_message(w, kvp::DTM_SETRANGE, kvp::GDTR_MIN | kvp::GDTR_MAX, reinterpret_cast<kvp::LPARAM>(range));
  // The value is held against the limits as already corrected. The upper limit is applied last, so
  // it wins if the two contradict each other.
  if (valid(c->value) && valid(c->minDate) && order(c->value) < order(c->minDate)) c->value = c->minDate;
  if (valid(c->value) && valid(c->maxDate) && order(c->value) > order(c->maxDate)) c->value = c->maxDate;
  kvp::SYSTEMTIME value = system_time(c->value);
  // Follows the range, because the control refuses a time outside the range it currently holds.
  send_message(w, kvp::DTM_SETSYSTEMTIME, kvp::GDT_VALID, reinterpret_cast<kvp::LPARAM>(&value));
  // The calendar's font, its height in points made pixels of the window.
  kvp::gdi::LogFont lf = c->calendarFont;
  kvp::HDC dc = kvp::gdi::get_dc(w);
  const std::int32_t dpi = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
  kvp::gdi::release_dc(w, dc);
  // A negative height asks GDI for the character height without internal leading. Adding 36, half
  // of 72, rounds a positive point size: 10 points at 96 dpi give (960 + 36) / 72 = 13, stored as
  // -13.
  lf.lfHeight = -static_cast<std::int32_t>((static_cast<long long>(lf.lfHeight) * dpi + 36) / 72);
  kvp::HFONT font = kvp::gdi::create_font_indirect(&lf);
  send_message(w, kvp::DTM_SETMCFONT, reinterpret_cast<kvp::WPARAM>(font), 0);
  // The control uses the font but does not own it, so the handle is kept in the first run field.
  // The former font is deleted only now, when the control already has the new one.
  if (auto* run = static_cast<FN_RUN_BLOCK<5>*>(r->runData)) {
    if (run->field[0]) kvp::gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(run->field[0]));
    run->field[0] = reinterpret_cast<std::uintptr_t>(font);
  } else if (font) {
    // Without a run block nothing could free the font later. The control is taken off it first,
    // and only then is it deleted.
    send_message(w, kvp::DTM_SETMCFONT, 0, 0);
    kvp::gdi::delete_object(font);
  }
  const std::pair<std::uint32_t, std::uint32_t> colors[] = {
      {kMcscMonthBk, c->calendarBackColor},       {kMcscText, c->calendarTextColor},
      {kMcscTitleBk, c->calendarTitleBackColor},  {kMcscTitleText, c->calendarTitleTextColor},
      {kMcscTrailingText, c->calendarTrailingTextColor}};
  for (const auto& [which, color] : colors) send_message(w, kvp::DTM_SETMCCOLOR, which, rgb(color));
  KVC_SetBorder(w, r->borderCode);
}

// Adds each picture to the control's image list, the stock "NotFound!"
// picture in place of one that cannot be loaded; the list, new or given.
void* add_pictures(ob_this* s, CTLDATA* r, std::int32_t list, const char16_t* const* names, std::int32_t* width,
                   std::int32_t* height, std::uint32_t mask, void* current, const char16_t* stock = u"NotFound!",
                   bool firstTwice = false) {
  // The list is threaded through the loop: an add that returns a list in made sets the one used
  // for the next picture. Width and height are passed by pointer, so callers hand in copies of
  // their own. With no names, the given list comes back unchanged.
  for (std::int32_t i = 0; names && names[i]; ++i) {
    // With firstTwice, names a, b go in as a, a, b, so that a stands at index 1 and b at index 2.
    for (int times = firstTwice && i == 0 ? 2 : 1; times > 0; --times) {
      void* made = nullptr;
      // A fresh copy for each picture, since the add takes the mask by pointer and could change it
      // for the ones that follow.
      std::uint32_t m = mask;
      std::int32_t at = kvvm::fn::ctl_seams().image_list_add(s, r->object, list, r->hwnd, names[i], width, height, &m,
                                                              current, &made);
      if (made) current = made;
      // The stock picture takes the failed one's place so that the pictures after it keep their
      // numbers, which items refer to by index.
      if (at == -1) {
        made = nullptr;
        kvvm::fn::ctl_seams().image_list_add(s, r->object, list, r->hwnd, stock, width, height, &m, current, &made);
        if (made) current = made;
      }
    }
  }
  return current;
}

// With WS_HSCROLL and right-to-left reading, the horizontal scroll goes to
// its end.
void scroll_to_end(const CTLDATA* r) {
  // The style bits come from the record, not from the window. The range is read from the control,
  // so callers do this last, after the text limits and items that may alter it.
  if (!(r->style & kvp::WS_HSCROLL) || !(r->exStyle & kvp::WS_EX_RTLREADING)) return;
  std::int32_t lo = 0, hi = 0;
  kvp::usr::get_scroll_range(r->hwnd, kvp::SB_HORZ, &lo, &hi);
  kvp::usr::set_scroll_pos(r->hwnd, kvp::SB_HORZ, hi, true);
}

// The run block seen as plain slots whose meaning depends on the class: picture lists keep the
// image list and picture size in 0 to 2, a tree view its two lists in 4 and 5. It can be null, so
// test it before writing.
std::uintptr_t* run_fields(CTLDATA* r) { return static_cast<std::uintptr_t*>(r->runData); }

// Creates the controls inside a tab or user object and hangs them on the record. Without task
// state, an active application or an object, it does nothing and leaves firstChild as it was.
void children(ob_this* s, CTLDATA* r) {
  const FnTaskState* t = kvvm::fn::task_state(s);
  if (!t || !t->appActive || !r->object) return;
  CTLDATA* first = FN_CtlCreateAll(s, r->object, r->hwnd);
  // The failure mark is not a record, so it is turned into null before anyone can follow
  // firstChild.
  r->firstChild = first == FN_CTL_FAILED ? nullptr : first;
  if (r->firstChild) kvvm::fn::evt_seams().radio_groups_update(r->hwnd);
}

}  // namespace

// The window must already exist, since nearly everything here is a message to r->hwnd. The class
// id decides which create block type is read, and a missing block skips the steps that need it.
// Within a case the order often matters: ranges before positions, and image lists and items before
// what is measured from them.
void FN_CtlSetup(ob_this* s, CTLDATA* r) {
  const kvp::HWND w = r->hwnd;
  switch (r->classId) {
    case FN_CLASS_CHECKBOX:
      if (const auto* c = block<FN_CHECKBOX_CREATE>(r)) {
        if (c->checked) send_message(w, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
        // Sent second, so the third state wins when both flags are set.
        if (c->thirdState) send_message(w, kvp::BM_SETCHECK, kvp::BST_INDETERMINATE, 0);
      }
      break;
    case FN_CLASS_RADIOBUTTON:
      if (const auto* c = block<FN_RADIO_CREATE>(r); c && c->checked) send_message(w, kvp::BM_SETCHECK, kvp::BST_CHECKED, 0);
      break;
    case FN_CLASS_SINGLELINEEDIT:
      if (const auto* c = block<FN_SLE_CREATE>(r)) send_message(w, kvp::EM_LIMITTEXT, static_cast<kvp::WPARAM>(c->limit), 0);
      if (r->style & kvp::WS_DISABLED) kvp::usr::enable_window(w, false);
      break;
    case FN_CLASS_MULTILINEEDIT:
      if (r->exStyle & kvp::WS_EX_LEFTSCROLLBAR) {
        const std::int32_t ex = kvp::usr::get_window_long(w, kvp::GWL_EXSTYLE);
        // The bit is added to the style the window has now, so its other extended bits survive.
        kvp::usr::set_window_long(w, kvp::GWL_EXSTYLE, ex | static_cast<std::int32_t>(kvp::WS_EX_LEFTSCROLLBAR));
      }
      if (const auto* c = block<FN_MLE_CREATE>(r)) {
        // The limit is taken as an unsigned 16-bit number and capped: -1 reads as 65535 and
        // becomes 32768. Zero passes through and leaves the limit to the control.
        std::uint32_t limit = static_cast<std::uint16_t>(c->limit);
        if (limit > 32768) limit = 32768;
        send_message(w, kvp::EM_LIMITTEXT, limit, 0);
        if (c->tabStops && c->tabStops[0] > 0) {
          // The first element is the count and the stops follow it. Edit controls expect dialog
          // units, four to an average character width, so 2, 8, 16 yields the stops 32 and 64. The
          // copy keeps the record's array unchanged.
          std::vector<std::int32_t> stops(c->tabStops + 1, c->tabStops + 1 + c->tabStops[0]);
          for (std::int32_t& v : stops) v *= 4;
          send_message(w, kvp::EM_SETTABSTOPS, stops.size(), reinterpret_cast<kvp::LPARAM>(stops.data()));
        }
      }
      scroll_to_end(r);
      break;
    case FN_CLASS_DROPDOWNLISTBOX:
    case FN_CLASS_DROPDOWNPICTURELISTBOX:
      if (const auto* c = block<FN_DROPDOWN_CREATE>(r)) {
        send_message(w, kvp::CB_LIMITTEXT, static_cast<kvp::WPARAM>(c->limit), 0);
        add_items(w, c->items, c->itemPictureIndex, kvp::CB_ADDSTRING, kvp::CB_SETITEMDATA);
        if (r->text && *r->text) {
          // An editable drop-down has an edit child, which can take any text. Otherwise the text
          // can only select an entry, so the items must already be in; -1 starts the search at the
          // top.
          kvp::HWND edit = kvp::usr::find_window_ex(w, nullptr, u"edit", nullptr);
          if (edit) kvp::usr::set_window_text(edit, r->text);
          else send_message(w, kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(-1), text_param(r->text));
        }
        if (r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX && c->pictureNames && run_fields(r)) {
          std::uintptr_t* run = run_fields(r);
          run[1] = static_cast<std::uintptr_t>(c->pictureWidth);
          run[2] = static_cast<std::uintptr_t>(c->pictureHeight);
          // Copies, because add_pictures passes them on by pointer while the create block is to
          // keep the declared size.
          std::int32_t pw = c->pictureWidth, ph = c->pictureHeight;
          run[0] = reinterpret_cast<std::uintptr_t>(add_pictures(s, r, 42, c->pictureNames, &pw, &ph,
                                                                 c->pictureMaskColor, reinterpret_cast<void*>(run[0])));
          // Rows are only ever made taller: a picture of 20 pixels raises a row of 16, but one of
          // 12 leaves it alone.
          if (send_message(w, kCbGetItemHeight, 0, 0) < c->pictureHeight)
            send_message(w, kCbSetItemHeight, 0, c->pictureHeight);
        }
        if (c->items && c->items[0] && (r->style & kvp::WS_HSCROLL)) kvvm::fn::ctl_seams().combo_drop_width(s, r);
      }
      scroll_to_end(r);
      break;
    case FN_CLASS_LISTBOX:
    case FN_CLASS_PICTURELISTBOX:
      if (const auto* c = block<FN_LISTBOX_CREATE>(r)) {
        // The same layout and conversion as in the multi-line edit: a count, then stops that are
        // multiplied into dialog units.
        if (c->tabStops && c->tabStops[0] > 0) {
          std::vector<std::int32_t> stops(c->tabStops + 1, c->tabStops + 1 + c->tabStops[0]);
          for (std::int32_t& v : stops) v *= 4;
          send_message(w, kvp::LB_SETTABSTOPS, stops.size(), reinterpret_cast<kvp::LPARAM>(stops.data()));
        }
        add_items(w, c->items, c->itemPictureIndex, kvp::LB_ADDSTRING, kvp::LB_SETITEMDATA);
        if (r->classId == FN_CLASS_PICTURELISTBOX && c->pictureNames && run_fields(r)) {
          std::uintptr_t* run = run_fields(r);
          run[1] = static_cast<std::uintptr_t>(c->pictureWidth);
          run[2] = static_cast<std::uintptr_t>(c->pictureHeight);
          std::int32_t pw = c->pictureWidth, ph = c->pictureHeight;
          run[0] = reinterpret_cast<std::uintptr_t>(add_pictures(s, r, 40, c->pictureNames, &pw, &ph,
                                                                 c->pictureMaskColor, reinterpret_cast<void*>(run[0])));
          if (send_message(w, kLbGetItemHeight, 0, 0) < c->pictureHeight)
            send_message(w, kLbSetItemHeight, 0, c->pictureHeight);
        }
        if (c->items && c->items[0] && (r->style & kvp::WS_HSCROLL)) kvvm::fn::ctl_seams().listbox_extent(s, r);
      }
      scroll_to_end(r);
      break;
    case FN_CLASS_HSCROLLBAR:
    case FN_CLASS_VSCROLLBAR:
      if (const auto* c = block<FN_SCROLLBAR_CREATE>(r)) {
        if (c->stdSize) {
          // Only the thickness follows the system metric; the length stays as declared. The record
          // is updated first, so that it agrees with the window after the move.
          if (r->classId == FN_CLASS_HSCROLLBAR) r->height = kvp::gdi::get_system_metrics(kvp::SM_CYHSCROLL);
          else r->width = kvp::gdi::get_system_metrics(kvp::SM_CXVSCROLL);
          kvp::usr::move_window(w, r->x, r->y, r->width, r->height, false);
        }
        // The range goes first, because a position is cut to the range in force when it is set.
        kvp::usr::set_scroll_range(w, kvp::SB_CTL, c->minPosition, c->maxPosition, false);
        kvp::usr::set_scroll_pos(w, kvp::SB_CTL, c->position, false);
      }
      break;
    case FN_CLASS_HTRACKBAR:
    case FN_CLASS_VTRACKBAR:
      if (const auto* c = block<FN_TRACKBAR_CREATE>(r)) {
        // A zero means the control's default stays, so each message is sent only for a nonzero
        // value. The range is skipped only when both ends are zero, and it travels as two 16-bit
        // halves. The position comes last so that it falls in the new range.
        if (c->minPosition || c->maxPosition) send_message(w, kvp::TBM_SETRANGE, 1, pack(c->minPosition, c->maxPosition));
        if (c->lineSize) send_message(w, kvp::TBM_SETLINESIZE, 0, c->lineSize);
        if (c->tickFrequency) send_message(w, kTbmSetTicFreq, static_cast<kvp::WPARAM>(c->tickFrequency), 0);
        if (c->pageSize) send_message(w, kvp::TBM_SETPAGESIZE, 0, c->pageSize);
        if (c->sliderSize) send_message(w, kTbmSetThumbLength, static_cast<kvp::WPARAM>(c->sliderSize), 0);
        if (c->position) send_message(w, kvp::TBM_SETPOS, 1, c->position);
      }
      break;
    case FN_CLASS_HPROGRESSBAR:
    case FN_CLASS_VPROGRESSBAR:
      if (const auto* c = block<FN_PROGRESS_CREATE>(r)) {
        // As with the track bar, zeros keep the control's defaults and the position follows the
        // range.
        if (c->minPosition || c->maxPosition) send_message(w, kPbmSetRange, 0, pack(c->minPosition, c->maxPosition));
        if (c->setStep) send_message(w, kPbmSetStep, static_cast<kvp::WPARAM>(c->setStep), 0);
        if (c->position) send_message(w, kPbmSetPos, static_cast<kvp::WPARAM>(c->position), 0);
      }
      break;
    case FN_CLASS_DATEPICKER: setup_datepicker(r); break;
    case FN_CLASS_EDITMASK:
      if (const auto* c = block<FN_EDITMASK_CREATE>(r)) {
        KVE_FmtSetDataString(w, r->text ? r->text : u"");
        KVE_SetDropAlign(w, c->dropDownRight);
        // The array position is the colour index that KVE_SetCalendarColor receives, so this order
        // must not change.
        const std::uint32_t colors[5] = {c->calendarTextColor, c->calendarTitleTextColor,
                                         c->calendarTrailingTextColor, c->calendarBackColor, c->calendarTitleBackColor};
        for (std::int32_t i = 0; i < 5; ++i) KVE_SetCalendarColor(w, rgb(colors[i]), i);
      }
      break;
    case FN_CLASS_MONTHCALENDAR:
      if (const auto* c = block<FN_MONTHCAL_CREATE>(r)) {
        // Text and background come from the record's general colours, the other four from the
        // create block.
        const std::pair<std::uint32_t, std::uint32_t> colors[] = {
            {kMcscText, r->textColor},          {kMcscMonthBk, c->monthBackColor},
            {kMcscTitleBk, c->titleBackColor},  {kMcscBackground, r->backColor},
            {kMcscTitleText, c->titleTextColor}, {kMcscTrailingText, c->trailingTextColor}};
        for (const auto& [which, color] : colors) send_message(w, kMcmSetColor, which, rgb(color));
        send_message(w, kMcmSetFirstDayOfWeek, 0, c->firstDayOfWeek);
        send_message(w, kMcmSetMaxSelCount, static_cast<kvp::WPARAM>(c->maxSelectCount), 0);
        send_message(w, kMcmSetMonthDelta, static_cast<kvp::WPARAM>(c->scrollRate), 0);
        if (FN_MonthCalRefreshDayState) FN_MonthCalRefreshDayState(s, r);
        else kvvm::fn::missing(s, u"the day states of month calendars");
      }
      break;
    case FN_CLASS_LISTVIEW:
      if (const auto* c = block<FN_LISTVIEW_CREATE>(r)) {
        // A mask of 0 in wParam applies the whole extended style word, clearing bits that are not
        // in it as well as setting those that are.
        send_message(w, kLvmSetExtendedStyle, 0, c->extendedStyle);
        send_message(w, kLvmSetBkColor, 0, rgb(r->backColor));
        // Labels get the list's own background, so they do not stand out as boxes.
        send_message(w, kLvmSetTextBkColor, 0, rgb(r->backColor));
        send_message(w, kLvmSetTextColor, 0, rgb(r->textColor));
        struct Pictures {
          const char16_t* const* names;
          std::int32_t width, height;
          std::uint32_t mask;
          std::uint32_t which;  // LVSIL_NORMAL, LVSIL_SMALL, LVSIL_STATE
          std::int32_t list;
          const char16_t* stock;
        };
        const Pictures sets[] = {
            {c->largePictureNames, c->largePictureWidth, c->largePictureHeight, c->largePictureMaskColor, 0, 54,
             u"notfound!"},
            {c->smallPictureNames, c->smallPictureWidth, c->smallPictureHeight, c->smallPictureMaskColor, 1, 58,
             u"NotFound!"},
            {c->statePictureNames, c->statePictureWidth, c->statePictureHeight, c->statePictureMaskColor, 2, 62,
             u"NotFound!"}};
        for (const Pictures& p : sets) {
          if (!p.names) continue;
          // A list the control already has is extended; the control is told of a list only if
          // add_pictures came back with a different one.
          void* current = reinterpret_cast<void*>(send_message(w, kLvmGetImageList, p.which, 0));
          std::int32_t pw = p.width, ph = p.height;
          void* list = add_pictures(s, r, p.list, p.names, &pw, &ph, p.mask, current, p.stock);
          if (list && list != current) send_message(w, kLvmSetImageList, p.which, reinterpret_cast<kvp::LPARAM>(list));
        }
        // Comes after the image lists, so the picture numbers of the items already have something
        // to refer to.
        list_view_items(s, r, c);
      }
      break;
    case FN_CLASS_TREEVIEW: {
      const auto* c = block<FN_TREEVIEW_CREATE>(r);
      std::uintptr_t* run = run_fields(r);
      if (c && c->pictureNames) {
        void* current = reinterpret_cast<void*>(send_message(w, kTvmGetImageList, 0, 0));
        std::int32_t pw = c->pictureWidth, ph = c->pictureHeight;
        void* list = add_pictures(s, r, 45, c->pictureNames, &pw, &ph, c->pictureMaskColor, current);
        if (list && list != current) {
          send_message(w, kTvmSetImageList, 0, reinterpret_cast<kvp::LPARAM>(list));
          // Only a list made here is noted in the run block, not one the control already had.
          if (run) run[4] = reinterpret_cast<std::uintptr_t>(list);
        }
      }
      if (c && c->statePictureNames) {
        // The first state picture goes in twice: state pictures count from 1.
        void* current = reinterpret_cast<void*>(send_message(w, kTvmGetImageList, 2, 0));
        if (current) KVImageList_Remove(static_cast<HKVIMAGELIST>(current), -1);
        std::int32_t pw = c->statePictureWidth, ph = c->statePictureHeight;
        void* list = add_pictures(s, r, 49, c->statePictureNames, &pw, &ph, c->statePictureMaskColor, current,
                                  u"NotFound!", true);
        send_message(w, kTvmSetImageList, 2, reinterpret_cast<kvp::LPARAM>(list));
        if (run) run[5] = reinterpret_cast<std::uintptr_t>(list);
      }
      // A declared indent is converted from layout units to pixels. Without one the control keeps
      // its own, which is converted the other way and written to the object, so that script code
      // reads the real value.
      if (c && c->indent > 0) {
        send_message(w, kTvmSetIndent, static_cast<kvp::WPARAM>(kvvm::fn::seams().convert_units(c->indent, 3)), 0);
      } else if (r->object) {
        const auto pixels = static_cast<std::int32_t>(send_message(w, kTvmGetIndent, 0, 0));
        ob_set_int_field(s, r->object, 30, static_cast<std::int16_t>(kvvm::fn::seams().convert_units(pixels, 1)));
      }
      send_message(w, kTvmSetTextColor, 0, rgb(r->textColor));
      send_message(w, kTvmSetBkColor, 0, rgb(r->backColor));
      // Lines off and on again: the control repaints them in the new colours.
      const std::int32_t style = kvp::usr::get_window_long(w, kvp::GWL_STYLE);
      kvp::usr::set_window_long(w, kvp::GWL_STYLE, style & ~static_cast<std::int32_t>(kTvsHasLines));
      kvp::usr::set_window_long(w, kvp::GWL_STYLE, style | static_cast<std::int32_t>(kTvsHasLines));
      break;
    }
    case FN_CLASS_TAB: {
      const auto* c = block<FN_TAB_CREATE>(r);
      const bool onDemand = c && c->createOnDemand;
      // The mark is up only while children() runs. The user object case looks for it on its parent
      // tab and then leaves the page's contents uncreated. Any non-null value would do; it is
      // removed so that pages added later are not held back.
      if (onDemand) kvp::usr::set_prop(w, u"CreateOnDemand", reinterpret_cast<void*>(std::intptr_t{1}));
      children(s, r);
      if (onDemand) kvp::usr::remove_prop(w, u"CreateOnDemand");
      break;
    }
    case FN_CLASS_USEROBJECT: {
      const auto* c = block<FN_USEROBJ_CREATE>(r);
      std::uintptr_t* run = run_fields(r);
      if (!c) break;
      if (c->objectType == 1 || c->objectType == 2) {
        // The library's own procedure, before the runtime's goes in front.
        if (run) run[1] = static_cast<std::uintptr_t>(kvp::usr::get_window_long_ptr(w, kvp::GWL_WNDPROC));
        break;
      }
      if (c->objectType != 0) break;
      const kvp::HWND parent = kvp::usr::get_parent(w);
      if (parent && kvp::usr::get_class_name(parent) == u"KVTabControl32_100") {
        // Runs before the on-demand test, so each page has its tab even when its contents are put
        // off.
        FN_TabPageInsertTab(s, r);
        if (kvp::usr::get_prop(parent, u"CreateOnDemand")) break;
        // Marks the page as created; a page put off by the break above keeps the slot as it was,
        // which tells the two apart.
        if (run) run[FN_TABPAGE_RUN_CREATED] = 1;
      }
      children(s, r);
      break;
    }
    case FN_CLASS_PICTURE: case FN_CLASS_GRAPH: case FN_CLASS_OLECONTROL: case FN_CLASS_OLECUSTOMCONTROL:
    case FN_CLASS_PICTUREBUTTON: case FN_CLASS_PICTUREHYPERLINK: case FN_CLASS_ANIMATION: case FN_CLASS_INKEDIT:
    case FN_CLASS_INKPICTURE:
      // These kinds are handed over whole to the control seam; nothing of their create blocks is
      // applied here.
      kvvm::fn::ctl_seams().owner_init(s, r);
      break;
    default: break;
  }
}
