// ListBox and PictureListBox.
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"

using kvvm::ctl::Call;

namespace {

// Answers the script's list box calls by sending LB_ messages to the control's window. A typical
// built-in wraps the session in a Call, reads its arguments, returns a null result if null() says
// so, and turns the message's answer into the script's. Script items count from 1 and window items
// from 0, so index() subtracts one on the way in and results add one on the way out. The picture
// variants share added() and keep the picture number as the item's data. The two functions at the
// end work for the window layer on a control record, without a Call.
constexpr std::int32_t kErrNullObject = 20502;

// LB_ERR is -1 and LB_ERRSPACE -2. Both must be caught before the + 1 that makes a script
// position, or a failure would look like item 0 or -1.
bool failed(kvp::LRESULT v) { return v == kvp::LB_ERR || v == kvp::LB_ERRSPACE; }
bool is_picture(const CTLDATA* r) { return r && r->classId == FN_CLASS_PICTURELISTBOX; }
// Unlike is_picture, this and multiple() do not test for null: callers check the record first.
bool sorted(const CTLDATA* r) { return (r->style & kvp::LBS_SORT) != 0; }
bool multiple(const CTLDATA* r) { return (r->style & kvp::LBS_MULTIPLESEL) != 0; }
// Item 1 becomes 0. Item 0 becomes -1, which several messages treat specially: a search starts at
// the top, an insertion appends, and a selection is cleared.
kvp::WPARAM index(std::int32_t item) { return static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(item - 1)); }

std::u16string item_text(Call& c, kvp::WPARAM at) { return kvvm::ctl::item_text(c.window(), kvvm::ctl::kListItems, at); }

// The first selected item (0-based), -1 when none.
std::int32_t first_selected(Call& c) {
  // Asks item by item, which works for single and multiple selection alike. The test for > 0 also
  // passes over LB_ERR.
  const auto count = static_cast<std::int32_t>(c.send(kvp::LB_GETCOUNT));
  for (std::int32_t i = 0; i < count; ++i)
    if (c.send(kvp::LB_GETSEL, static_cast<kvp::WPARAM>(i)) > 0) return i;
  return -1;
}

// The common end of the add and insert calls: a window position of 0 is answered as 1, a failure
// as -1. The picture number, if given, is stored at the position the window reported, which in a
// sorted list is known only then.
std::int32_t added(Call& c, kvp::LRESULT at, const std::int32_t* picture) {
  if (failed(at)) return c.integer_result(-1);
  if (picture) c.send(kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(at), *picture);
  return c.integer_result(static_cast<std::int32_t>(at) + 1);
}

// The built-ins that raise "Null object reference" for a receiver that is
// no object at all.
bool no_object(ob_this* s) {
  // Callers test this before making a Call and return 1 at once, so no argument is read and no
  // window is touched after the error is raised.
  if (s->currentInstance) return false;
  kvvm::sysfunc::raise(s, kErrNullObject);
  return true;
}

// Handed to add_picture, which thereby gets the list box's own item height messages.
const kvvm::ctl::PictureMessages kPictures{40, kvp::LB_GETITEMHEIGHT, kvp::LB_SETITEMHEIGHT};

}  // namespace

extern "C" {

std::int32_t fnLISTAddItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  return added(c, c.send(kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text)), nullptr);
}

std::int32_t fnLISTDeleteItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  // LB_DELETESTRING answers with the number of items left, so deleting the last one gives 0, which
  // is a success and not the -1 of a failure.
  const kvp::LRESULT left = c.record() ? c.send(kvp::LB_DELETESTRING, index(item)) : kvp::LB_ERR;
  return c.integer_result(failed(left) ? -1 : static_cast<std::int32_t>(left));
}

std::int32_t fnLISTFindItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t start = c.integer();
  if (c.null()) return c.null_result();
  const kvp::LRESULT at =
      c.record() ? c.send(kvp::LB_FINDSTRING, index(start), reinterpret_cast<kvp::LPARAM>(text)) : kvp::LB_ERR;
  return c.integer_result(failed(at) ? -1 : static_cast<std::int32_t>(at) + 1);
}

std::int32_t fnLISTInsertItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  const auto count = static_cast<std::int32_t>(c.send(kvp::LB_GETCOUNT));
  if (item < 0) return c.integer_result(-1);
  // A position past the end becomes an append: with 3 items, 9 is turned into 4, sent as index 3.
  // Position 0 also appends, since it is sent as -1.
  if (item > count) item = count + 1;
  const auto param = reinterpret_cast<kvp::LPARAM>(text);
  // LB_INSERTSTRING ignores the sort order, so a sorted list uses LB_ADDSTRING and the wanted
  // position has no effect.
  return added(c, sorted(r) ? c.send(kvp::LB_ADDSTRING, 0, param) : c.send(kvp::LB_INSERTSTRING, index(item), param),
               nullptr);
}

std::int32_t fnLISTReset(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  const kvp::LRESULT answer = c.record() ? c.send(kvp::LB_RESETCONTENT) : kvp::LB_ERR;
  return c.integer_result(failed(answer) ? -1 : 1);
}

std::int32_t fnSelectedIndex(ob_this* s, std::uint32_t) {
  if (no_object(s)) return 1;
  Call c(s);
  if (!c.record()) return c.integer_result(-1);
  const std::int32_t at = first_selected(c);
  return c.integer_result(at < 0 ? -1 : at + 1);
}

std::int32_t fnSelectedItem(ob_this* s, std::uint32_t) {
  Call c(s);
  // The type is passed so that the null result is a null string.
  if (c.null()) return c.null_result(OT_STRING);
  if (!c.record()) return c.text_result(u"");
  const std::int32_t at = first_selected(c);
  return c.text_result(at < 0 ? std::u16string() : item_text(c, static_cast<kvp::WPARAM>(at)));
}

std::int32_t fnLISTSelectItem(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const char16_t* text = nullptr;
  std::int32_t item = 0;
  const bool byText = c.text_or_number(&text, &item);
  // The start position is optional and belongs to the text form only, so it is read only when a
  // second argument was passed. Left out, it is 0 and the whole list is searched.
  const std::int32_t start = byText && argc > 1 ? c.integer() : 0;
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  if (byText) {
    const kvp::LRESULT at = c.send(kvp::LB_SELECTSTRING, index(start), reinterpret_cast<kvp::LPARAM>(text));
    return c.integer_result(failed(at) ? 0 : static_cast<std::int32_t>(at) + 1);
  }
  // LB_SETCURSEL works only for single-selection lists, so choosing by number is refused here with
  // -1.
  if (multiple(r)) return c.integer_result(-1);
  const kvp::LRESULT at = c.send(kvp::LB_SETCURSEL, index(item));
  // Item 0 is sent as -1, which clears the selection. The window answers that with LB_ERR, so the
  // script gets 0, the same as for a position that does not exist.
  return c.integer_result(failed(at) ? 0 : static_cast<std::int32_t>(at) + 1);
}

std::int32_t fnSetState(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  const bool on = c.boolean();
  if (c.null()) return c.null_result();
  // The item travels in LPARAM, with its sign kept: item 0 becomes -1, which LB_SETSEL applies to
  // all items. A single-selection list refuses the message and gives -1.
  const kvp::LRESULT answer = c.record() ? c.send(kvp::LB_SETSEL, on ? 1 : 0, static_cast<kvp::LPARAM>(item - 1)) : kvp::LB_ERR;
  return c.integer_result(failed(answer) ? -1 : 1);
}

std::int32_t fnSetTop(ob_this* s, std::uint32_t) {
  if (no_object(s)) return 1;
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  const kvp::LRESULT answer = c.record() ? c.send(kvp::LB_SETTOPINDEX, index(item)) : kvp::LB_ERR;
  return c.integer_result(failed(answer) ? -1 : 1);
}

std::int32_t fnState(ob_this* s, std::uint32_t) {
  if (no_object(s)) return 1;
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  // Positions below 1 are answered here, before a negative index can reach the window.
  if (!c.record() || item < 1) return c.integer_result(-1);
  const kvp::LRESULT answer = c.send(kvp::LB_GETSEL, index(item));
  // Three answers: 1 for selected, 0 for not selected, -1 for an item the list does not have.
  return c.integer_result(failed(answer) ? -1 : (answer > 0 ? 1 : 0));
}

std::int32_t fnLISTText(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result(OT_STRING);
  return c.text_result(c.record() ? item_text(c, index(item)) : std::u16string());
}

std::int32_t fnTop(ob_this* s, std::uint32_t) {
  if (no_object(s)) return 1;
  Call c(s);
  const kvp::LRESULT top = c.record() ? c.send(kvp::LB_GETTOPINDEX) : kvp::LB_ERR;
  return c.integer_result(failed(top) ? -1 : static_cast<std::int32_t>(top) + 1);
}

std::int32_t fnLISTTotalItems(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  const kvp::LRESULT n = c.record() ? c.send(kvp::LB_GETCOUNT) : kvp::LB_ERR;
  return c.integer_result(failed(n) ? -1 : static_cast<std::int32_t>(n));
}

std::int32_t fnTotalSelected(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  // LB_GETSELCOUNT is meant for multiple-selection lists; a single-selection list answers LB_ERR,
  // so the script gets -1.
  const kvp::LRESULT n = c.record() ? c.send(kvp::LB_GETSELCOUNT) : kvp::LB_ERR;
  return c.integer_result(failed(n) ? -1 : static_cast<std::int32_t>(n));
}

// ---- PictureListBox ----

std::int32_t fnPLBAddPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  return kvvm::ctl::add_picture(c, kPictures);
}

std::int32_t fnPLBDeletePicture(ob_this* s, std::uint32_t) {
  Call c(s);
  return kvvm::ctl::delete_picture(c);
}

std::int32_t fnPLBDeletePictures(ob_this* s, std::uint32_t) {
  Call c(s);
  return kvvm::ctl::delete_pictures(c);
}

std::int32_t fnPLBAddItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  // The arguments are read in the order text, picture, item; here and in fnPLBInsertItem they are
  // all read before null() is asked.
  const std::int32_t picture = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  return added(c, c.send(kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text)), &picture);
}

std::int32_t fnPLBInsertItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t picture = c.integer();
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  const auto param = reinterpret_cast<kvp::LPARAM>(text);
  // The position is not clamped as in fnLISTInsertItem: with 3 items, position 9 is refused by the
  // window and gives -1. Position 0 still appends.
  return added(c, sorted(r) ? c.send(kvp::LB_ADDSTRING, 0, param) : c.send(kvp::LB_INSERTSTRING, index(item), param),
               &picture);
}

// ---- For the window layer ----

void FN_ListBoxSetExtent(ob_this*, CTLDATA* r) {
  if (!r || !r->hwnd) return;
  const kvp::HWND w = r->hwnd;
  std::vector<std::int32_t> stops;
  // The first element holds the number of stops and the stops follow it, each multiplied by 4: {2,
  // 8, 20} gives 32 and 80.
  if (const auto* c = static_cast<const FN_LISTBOX_CREATE*>(r->createData); c && c->tabStops && c->tabStops[0] > 0) {
    for (std::int32_t i = 1; i <= c->tabStops[0]; ++i) stops.push_back(c->tabStops[i] * 4);
  }
  const auto count = static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::LB_GETCOUNT, 0, 0));
  const kvvm::ctl::PictureList p = is_picture(r) ? kvvm::ctl::picture_list(r) : kvvm::ctl::PictureList{};
  // The item height is only ever raised to the picture height, never lowered, and an empty list is
  // left as it is.
  if (is_picture(r) && count > 0 && kvp::usr::send_message(w, kvp::LB_GETITEMHEIGHT, 0, 0) < p.height)
    kvp::usr::send_message(w, kvp::LB_SETITEMHEIGHT, 0, p.height);
  std::int32_t widest = kvvm::ctl::widest_item(w, r->hFont, kvvm::ctl::kListItems, [&](kvp::HDC dc, const std::u16string& t) {
    const std::uint32_t extent = kvp::gdi::get_tabbed_text_extent(dc, t.c_str(), static_cast<int>(t.size()),
                                                                  static_cast<int>(stops.size()), stops.data());
    // The measured extent packs the height in the high word and the width in the low word; only
    // the width is wanted.
    return static_cast<std::int32_t>(extent & 0xFFFF);
  });
  if (is_picture(r)) widest += p.width;
  // The extent is what the list can scroll to sideways. The pictures' width is added before this,
  // then 4 more: text 120 and pictures 16 give 140.
  kvp::usr::send_message(w, kvp::LB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(widest + 4), 0);
}

std::int32_t FN_ListBoxIndexAtPointer(ob_this* s, OB_OBJECT* object) {
  CTLDATA* r = s && object ? FN_GetCtlDataFromObject(s, object) : nullptr;
  if (!r || !r->hwnd) return -1;
  const kvp::HWND w = r->hwnd;
  // Screen coordinates are signed: a pointer above or left of the primary
  // screen has negative positions.
  const std::uint32_t pos = kvp::usr::get_message_pos();
  kvp::gdi::Point pt{static_cast<std::int16_t>(pos & 0xFFFF), static_cast<std::int16_t>(pos >> 16)};
  kvp::usr::screen_to_client(w, &pt);
  const auto height = static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::LB_GETITEMHEIGHT, 0, 0));
  // The test for a negative y is needed because integer division rounds towards zero: -5 / 16 is 0
  // and would count as the top row. A height of 0 would divide by zero.
  if (height <= 0 || pt.y < 0) return -1;
  // The row under the pointer plus the scrolled-off items, counted from 1: y 35, height 16, top
  // index 10 gives 2 + 10 + 1 = 13.
  const std::int32_t at = pt.y / height + static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::LB_GETTOPINDEX, 0, 0)) + 1;
  // A pointer in the blank space below the last item gives a number above the count, so it is
  // answered with -1.
  return at > static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::LB_GETCOUNT, 0, 0)) ? -1 : at;
}

}  // extern "C"
