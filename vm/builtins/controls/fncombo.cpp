// DropDownListBox and DropDownPictureListBox.
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"

using kvvm::ctl::Call;
using kvvm::ctl::sel_end;
using kvvm::ctl::sel_start;

namespace {

// Answers the built-ins of the two kinds of drop-down list by sending combo box messages to the
// control's window. A handler builds a Call, reads its arguments in order, gives a null result
// when the receiver or an argument was null, and otherwise turns the answer to a message into its
// result. Item numbers and text positions count from 1 for the caller and from 0 in the messages,
// so one is subtracted on the way in and added on the way out. The picture handlers share add and
// insert with the plain ones and differ by the picture number they pass. FN_ComboSetDropWidth
// takes a control record instead of a Call.
constexpr kvp::LRESULT kErr = -1;  // CB_ERR
constexpr kvp::LRESULT kErrSpace = -2;
// Both codes are tested because storing a string can fail for lack of space as well as for a bad
// index.
bool failed(kvp::LRESULT v) { return v == kErr || v == kErrSpace; }

// The built-ins that read the edit selection and send one message.
std::int32_t selection_then(ob_this* s, std::uint32_t message) {
  Call c(s);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // The selection is read before the message goes out, because cutting or clearing empties it.
  // With start 2 and end 5 the result is 3. A list without an edit field answers CB_ERR here, and
  // the message is then not sent.
  const kvp::LRESULT sel = c.send(kvp::CB_GETEDITSEL, 0, 0);
  if (failed(sel)) return c.integer_result(-1);
  c.send(message);
  return c.integer_result(sel_end(sel) - sel_start(sel));
}

// A built-in that reads the edit selection: its answer from the selection.
template <typename F>
std::int32_t from_selection(ob_this* s, F answer) {
  Call c(s);
  if (c.null()) return c.null_result();
  // A control without a window is given kErr, so it takes the same path as a refused message and
  // answer is never called without a selection.
  const kvp::LRESULT sel = c.record() ? c.send(kvp::CB_GETEDITSEL, 0, 0) : kErr;
  return c.integer_result(failed(sel) ? -1 : answer(sel));
}

bool is_picture(const CTLDATA* r) { return r && r->classId == FN_CLASS_DROPDOWNPICTURELISTBOX; }

// Inserts at a 1-based item (0 or past the end appends); the new item's
// number, -1 on error. The picture number becomes the item's data.
std::int32_t insert(Call& c, const char16_t* text, std::int32_t item, const std::int32_t* picture) {
  if (!c.record()) return c.integer_result(-1);
  const auto count = static_cast<std::int32_t>(c.send(kvp::CB_GETCOUNT));
  if (item < 0) return c.integer_result(-1);
  // Any number past the end becomes the slot after the last item: with 3 items, 9 becomes 4 and
  // goes out as index 3. Item 0 goes out as -1, which CB_INSERTSTRING takes as a request to
  // append.
  if (item > count) item = count + 1;
  // The cast through the signed LPARAM keeps -1 as -1 at the full width of WPARAM. CB_INSERTSTRING
  // does not sort, even in a sorted list.
  const kvp::LRESULT at = c.send(kvp::CB_INSERTSTRING, static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(item - 1)),
                                 reinterpret_cast<kvp::LPARAM>(text));
  if (failed(at)) return c.integer_result(-1);
  // The picture goes to the index the control answered, not the one requested, since an append
  // sent as -1 has no usable index of its own.
  if (picture) c.send(kvp::CB_SETITEMDATA, static_cast<kvp::WPARAM>(at), *picture);
  return c.integer_result(static_cast<std::int32_t>(at) + 1);
}

// Here the control picks the place: a sorted list files the text in order, so the number returned
// need not be the last one. A null picture leaves the item's data alone.
std::int32_t add(Call& c, const char16_t* text, const std::int32_t* picture) {
  if (!c.record()) return c.integer_result(-1);
  const kvp::LRESULT at = c.send(kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text));
  if (failed(at)) return c.integer_result(-1);
  if (picture) c.send(kvp::CB_SETITEMDATA, static_cast<kvp::WPARAM>(at), *picture);
  return c.integer_result(static_cast<std::int32_t>(at) + 1);
}

// Passed only when a picture is added, since a new picture may need taller items.
const kvvm::ctl::PictureMessages kPictures{42, kvp::CB_GETITEMHEIGHT, kvp::CB_SETITEMHEIGHT};

}  // namespace

extern "C" {

std::int32_t fnCOMBOAddItem(ob_this* s, std::uint32_t) {
  Call c(s);
  // Arguments are read before null() is asked, because each read adds its own flag; asking first
  // would test the receiver alone.
  const char16_t* text = c.text();
  if (c.null()) return c.null_result();
  return add(c, text, nullptr);
}

std::int32_t fnCOMBOClear(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_CLEAR); }
std::int32_t fnCOMBOCopy(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_COPY); }
std::int32_t fnCOMBOCut(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_CUT); }

std::int32_t fnCOMBODeleteItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  // CB_DELETESTRING answers how many items remain: deleting item 2 of 5 sends index 1 and returns
  // 4.
  const kvp::LRESULT left = c.record() ? c.send(kvp::CB_DELETESTRING, static_cast<kvp::WPARAM>(item - 1)) : kErr;
  return c.integer_result(failed(left) ? -1 : static_cast<std::int32_t>(left));
}

std::int32_t fnCOMBOFindItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t start = c.integer();
  if (c.null()) return c.null_result();
  // The search begins after the index sent and wraps round to the top. Start 0 sends -1 and begins
  // with item 1; start 2 sends index 1 and begins with item 3. CB_FINDSTRING matches the beginning
  // of an item, ignoring case.
  const kvp::LRESULT at = c.record() ? c.send(kvp::CB_FINDSTRING, static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(start - 1)),
                                              reinterpret_cast<kvp::LPARAM>(text))
                                     : kErr;
  return c.integer_result(failed(at) ? -1 : static_cast<std::int32_t>(at) + 1);
}

std::int32_t fnCOMBOInsertItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  return insert(c, text, item, nullptr);
}

std::int32_t fnCOMBOPaste(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  const kvp::LRESULT before = c.send(kvp::CB_GETEDITSEL, 0, 0);
  // This first read also shows whether the control has an edit field; without one nothing is
  // pasted.
  if (failed(before)) return c.integer_result(-1);
  c.send(kvp::WM_PASTE);
  const kvp::LRESULT after = c.send(kvp::CB_GETEDITSEL, 0, 0);
  // The result is how far the start of the selection moved: 3 before and 8 after pasting five
  // characters gives 5.
  return c.integer_result(sel_start(after) - sel_start(before));
}

std::int32_t fnCOMBOPosition(ob_this* s, std::uint32_t) {
  // A caret in front of the first character is offset 0 and gives position 1.
  return from_selection(s, [](kvp::LRESULT sel) { return sel_start(sel) + 1; });
}

std::int32_t fnCOMBOReplaceText(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  if (c.null()) return c.null_result();
  // EM_REPLACESEL is an edit message, so it must go to the edit child and not to the combo box. A
  // control without a window has no such child and also ends in -1.
  const kvp::HWND edit = FN_FindChildByClass(c.window(), u"edit");
  if (!edit) return c.integer_result(-1);
  // The 0 means that the replacement cannot be undone.
  kvp::usr::send_message(edit, kvp::EM_REPLACESEL, 0, reinterpret_cast<kvp::LPARAM>(text));
  // The modify flag is set explicitly, so the edit counts as changed after the replacement.
  kvp::usr::send_message(edit, kvp::EM_SETMODIFY, 1, 0);
  return c.integer_result(static_cast<std::int32_t>(kvvm::sysfunc::text_length(text)));
}

std::int32_t fnCOMBOReset(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  const kvp::LRESULT answer = c.record() ? c.send(kvp::CB_RESETCONTENT) : kErr;
  return c.integer_result(failed(answer) ? -1 : 1);
}

std::int32_t fnCOMBOSelectedLength(ob_this* s, std::uint32_t) {
  return from_selection(s, [](kvp::LRESULT sel) { return sel_end(sel) - sel_start(sel); });
}

std::int32_t fnCOMBOSelectedStart(ob_this* s, std::uint32_t) {
  return from_selection(s, [](kvp::LRESULT sel) { return sel_start(sel) + 1; });
}

std::int32_t fnCOMBOSelectedText(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_STRING);
  const kvp::HWND edit = FN_FindChildByClass(c.window(), u"edit");
  // Without an edit field the result is an empty string, not null; null is kept for a null
  // receiver.
  if (!edit) return c.text_result(u"");
  const kvp::LRESULT sel = kvp::usr::send_message(edit, kvp::EM_GETSEL, 0, 0);
  const std::u16string all = kvvm::ctl::window_text(edit);
  // Both ends are held within the text, since substr throws when its start lies past the end. With
  // 5 characters and a selection of 3 to 9, from is 3, to is 5 and two characters are returned.
  const auto from = std::min<std::size_t>(static_cast<std::size_t>(sel_start(sel)), all.size());
  const auto to = std::min<std::size_t>(std::max<std::size_t>(static_cast<std::size_t>(sel_end(sel)), from), all.size());
  return c.text_result(std::u16string_view(all).substr(from, to - from));
}

std::int32_t fnCOMBOSelectItem(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const char16_t* text = nullptr;
  std::int32_t item = 0;
  const bool byText = c.text_or_number(&text, &item);
  // A start is read only after a text and only when it was passed. Left out, it is 0 and goes out
  // as -1, which searches from the top.
  const std::int32_t start = byText && argc > 1 ? c.integer() : 0;
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // Item 0 sends CB_SETCURSEL an index of -1, which clears the selection and answers CB_ERR, so
  // deselecting also takes the path for nothing selected below.
  const kvp::LRESULT at =
      byText ? c.send(kvp::CB_SELECTSTRING, static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(start - 1)),
                      reinterpret_cast<kvp::LPARAM>(text))
             : c.send(kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(item - 1)));
  if (!failed(at)) return c.integer_result(static_cast<std::int32_t>(at) + 1);
  // Nothing selected: the text attribute shows what the control shows.
  kvvm::fn::set_text(s, c.self(), kvvm::ctl::kDropDownText, kvvm::ctl::window_text(c.window()));
  return c.integer_result(0);
}

std::int32_t fnCOMBOSelectText(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t start = c.integer();
  const std::int32_t length = c.integer();
  if (c.null()) return c.null_result();
  if (!c.record()) return c.integer_result(-1);
  // CB_SETEDITSEL takes both ends in one 32-bit value, start in the low half and end in the high
  // half. Start 3 with length 4 gives from 2 and to 6, packed as 0x00060002.
  const auto from = static_cast<std::uint16_t>(start - 1), to = static_cast<std::uint16_t>(start - 1 + length);
  const kvp::LRESULT answer = c.send(kvp::CB_SETEDITSEL, 0, static_cast<kvp::LPARAM>(from | (static_cast<std::uint32_t>(to) << 16)));
  // The answer is the length asked for, not a length read back from the control.
  return c.integer_result(failed(answer) ? -1 : length);
}

std::int32_t fnCOMBOText(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result(OT_STRING);
  // No check of the record is needed: item_text gives an empty text for a null window as well as
  // for a missing item.
  return c.text_result(kvvm::ctl::item_text(c.window(), kvvm::ctl::kComboItems,
                                            static_cast<kvp::WPARAM>(static_cast<kvp::LPARAM>(item - 1))));
}

std::int32_t fnCOMBOTotalItems(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  const kvp::LRESULT n = c.record() ? c.send(kvp::CB_GETCOUNT) : kErr;
  return c.integer_result(n < 0 ? -1 : static_cast<std::int32_t>(n));
}

// ---- DropDownPictureListBox ----

std::int32_t fnPDDAddPicture(ob_this* s, std::uint32_t) {
  Call c(s);
  // add_picture reads the argument and makes the null check itself, so nothing may be read from
  // the Call before it.
  return kvvm::ctl::add_picture(c, kPictures);
}

std::int32_t fnPDDDeletePicture(ob_this* s, std::uint32_t) {
  Call c(s);
  return kvvm::ctl::delete_picture(c);
}

std::int32_t fnPDDDeletePictures(ob_this* s, std::uint32_t) {
  Call c(s);
  return kvvm::ctl::delete_pictures(c);
}

std::int32_t fnPDDAddItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  const std::int32_t picture = c.integer();
  if (c.null()) return c.null_result();
  return add(c, text, &picture);
}

std::int32_t fnPDDInsertItem(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  // The picture comes before the item here, and the reads must keep that order.
  const std::int32_t picture = c.integer();
  const std::int32_t item = c.integer();
  if (c.null()) return c.null_result();
  return insert(c, text, item, &picture);
}

// ---- For the window layer ----

void FN_ComboSetDropWidth(ob_this*, CTLDATA* r) {
  if (!r || !r->hwnd) return;
  const kvp::HWND w = r->hwnd;
  const auto count = static_cast<std::int32_t>(kvp::usr::send_message(w, kvp::CB_GETCOUNT, 0, 0));
  // An empty list keeps its present extent and item heights.
  if (count <= 0) return;
  const kvvm::ctl::PictureList p = is_picture(r) ? kvvm::ctl::picture_list(r) : kvvm::ctl::PictureList{};
  // Heights are only raised, never lowered. Index 0 sets the height of the list items and -1 that
  // of the selection field, which gets 4 more: pictures 16 high in items of 13 give 16 and 20.
  if (is_picture(r) && kvp::usr::send_message(w, kvp::CB_GETITEMHEIGHT, 0, 0) < p.height) {
    kvp::usr::send_message(w, kvp::CB_SETITEMHEIGHT, 0, p.height);
    kvp::usr::send_message(w, kvp::CB_SETITEMHEIGHT, static_cast<kvp::WPARAM>(-1), p.height + 4);
  }
  std::int32_t widest = kvvm::ctl::widest_item(w, r->hFont, kvvm::ctl::kComboItems, [](kvp::HDC dc, const std::u16string& t) {
    kvp::gdi::Size size{};
    // A text that cannot be measured counts as width 0 and does not stop the others.
    return kvp::gdi::get_text_extent_point(dc, t.c_str(), static_cast<int>(t.size()), &size) ? size.cx : 0;
  });
  if (is_picture(r)) widest += p.width;
  // A widest text of 120 with pictures 16 wide gives an extent of 138.
  kvp::usr::send_message(w, kvp::CB_SETHORIZONTALEXTENT, static_cast<kvp::WPARAM>(widest + 2), 0);
}

}  // extern "C"
