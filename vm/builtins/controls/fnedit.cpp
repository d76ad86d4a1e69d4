// SingleLineEdit, MultiLineEdit and EditMask, and the input method.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "base/render/realtext.h"
#include "base/strings/kvstgstr.h"
#include "vm/builtins/controls/fncontrols.h"
#include "vm/builtins/controls/fnctlframe.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/window/fnattr.h"

using kvvm::ctl::Call;
using kvvm::ctl::sel_end;
using kvvm::ctl::sel_start;

namespace {

// Turns the edit built-ins into messages to the control's window and their answers into script
// values. The built-ins that work on a control make a Call, read their arguments in script order,
// answer null if one was null, and only then look for the record; without one they give -1, false
// or an empty text. The selection arrives packed in one value, start in the low word and end in
// the high word, both counted from zero, and sel_start and sel_end take it apart. The edit mask
// functions differ in that they go through the mask control's own interface and move typed data.
kvp::LRESULT selection(Call& c) { return c.send(kvp::EM_GETSEL, 0, 0); }

// The built-ins that answer a long from the selection, -1 without a record.
template <typename F>
std::int32_t from_selection(ob_this* s, F answer) {
  // The callable gets the packed selection and runs only when there is a record, so it needs no
  // check of its own.
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  return c.long_result(answer(selection(c)));
}

std::int32_t selection_then(ob_this* s, std::uint32_t message) {
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  // Read before the message, because clearing or cutting collapses the selection. With 2 to 5
  // selected the answer is 3; measured afterwards it would be 0.
  const kvp::LRESULT sel = selection(c);
  c.send(message);
  return c.long_result(sel_end(sel) - sel_start(sel));
}

// The selection collapsed to its start for the time of a line query, then
// put back as it was.
template <typename F>
auto at_selection_start(Call& c, F query) {
  const kvp::LRESULT sel = selection(c);
  // EM_LINELENGTH with -1 leaves the selected characters out of its count. In a line of 11 with 3
  // selected it would say 8; with the selection collapsed it says 11.
  c.send(kvp::EM_SETSEL, static_cast<kvp::WPARAM>(sel_start(sel)), sel_start(sel));
  c.send(kvp::EM_SCROLLCARET);
  // The answer is held while the selection goes back, so the query may read the control but must
  // not change its text, or the saved positions would no longer fit.
  auto answer = query();
  c.send(kvp::EM_SETSEL, static_cast<kvp::WPARAM>(sel_start(sel)), sel_end(sel));
  c.send(kvp::EM_SCROLLCARET);
  return answer;
}

// The mask data types and the script types of the variables they fill.
bool takes(std::int32_t maskType, std::uint16_t variableType) {
  // Decides whether fnEDITGetData may fill the variable. Numeric and decimal masks both serve a
  // double or a decimal, the other kinds only their own type.
  switch (maskType) {
    case EMC_TYPE_STRING: return variableType == OT_STRING;
    case EMC_TYPE_NUMERIC:
    case EMC_TYPE_DECIMAL: return variableType == OT_DOUBLE || variableType == OT_DECIMAL;
    case EMC_TYPE_DATE: return variableType == OT_DATE;
    case EMC_TYPE_TIME: return variableType == OT_TIME;
    case EMC_TYPE_DATETIME: return variableType == OT_DATETIME;
    // An unknown mask type fits no variable, so the caller answers -1.
    default: return false;
  }
}

// Stores the control's value into the variable by its type.
bool assign(ob_this* s, const kvvm::sysfunc::Variable& v, std::uint16_t type, const void* data) {
  // A variable comes either as a reference packet, which is written through its pointer, or as a
  // plain record. The double and decimal cases need both forms of assignment; the others hand the
  // variable on whole.
  const bool packet = ot_is_refpkt(v.arg);
  void* p = packet ? ot_ptr<void>(v.arg) : nullptr;
  switch (type) {
    case OT_STRING: return kvvm::sysfunc::assign_text(s, v, kvvm::sysfunc::view(static_cast<const char16_t*>(data)));
    case OT_DOUBLE: {
      const auto* text = static_cast<const char16_t*>(data);
      // The mask gives numbers as text in the form of the user's settings. They are brought to one
      // normal form first, so "3,14" with a decimal comma is read as 3.14. The buffer has the
      // source's length plus a terminator, so the normal form must not be longer.
      std::u16string normal(kvvm::sysfunc::text_length(text) + 1, u'\0');
      shNormalizeReal(normal.data(), text);
      const double value = kvstg_strtod_imp(normal.c_str(), nullptr);
      if (packet) ot_assign_ref_double(s, p, value, 0);
      else ot_assign_lvalue_double(s, v.record, value, 0);
      return true;
    }
    case OT_DECIMAL: {
      const auto* text = static_cast<const char16_t*>(data);
      std::u16string normal(kvvm::sysfunc::text_length(text) + 1, u'\0');
      shNormalizeReal(normal.data(), text);
      // Goes from text straight to decimal and not by way of a double, which would round digits.
      SHDEC d{};
      shAsciiToDec(&d, normal.c_str());
      if (packet) ot_assign_ref_dec(s, p, &d, 0);
      else ot_assign_lvalue_dec(s, v.record, &d, 0);
      return true;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: return kvvm::ctl::assign_time(s, v, *static_cast<const SHTime*>(data));
    default: return false;
  }
}

}  // namespace

extern "C" {

std::int32_t fnEDITCanUndo(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_BOOLEAN);
  // The && keeps the message from being sent without a record; the answer is then false, not null.
  return c.bool_result(c.record() && c.send(kvp::EM_CANUNDO) != 0);
}

// All three answer the length that was selected beforehand, also when the message itself changes
// nothing.
std::int32_t fnEDITClear(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_CLEAR); }
std::int32_t fnEDITCopy(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_COPY); }
std::int32_t fnEDITCut(ob_this* s, std::uint32_t) { return selection_then(s, kvp::WM_CUT); }

std::int32_t fnEDITPaste(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  const kvp::LRESULT before = selection(c);
  c.send(kvp::WM_PASTE);
  // Counts what was inserted, not the change in length: with 2 to 4 selected, pasting three
  // characters puts the caret at 5, and 5 - 2 gives 3. If nothing was pasted the start has not
  // moved and the answer is 0.
  return c.long_result(sel_start(selection(c)) - sel_start(before));
}

std::int32_t fnEDITPosition(ob_this* s, std::uint32_t) {
  return from_selection(s, [](kvp::LRESULT sel) { return sel_start(sel) + 1; });
}

std::int32_t fnEDITReplaceText(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  // The zero means that the replacement cannot be undone.
  c.send(kvp::EM_REPLACESEL, 0, reinterpret_cast<kvp::LPARAM>(text));
  // Sets the modified flag outright, so a replacement by script counts as a change of the text.
  c.send(kvp::EM_SETMODIFY, 1);
  // The length of the text passed in, not a count taken from the control.
  return c.long_result(static_cast<std::int32_t>(kvvm::sysfunc::text_length(text)));
}

std::int32_t fnEDITSelectedLength(ob_this* s, std::uint32_t) {
  return from_selection(s, [](kvp::LRESULT sel) { return sel_end(sel) - sel_start(sel); });
}

std::int32_t fnEDITSelectedStart(ob_this* s, std::uint32_t) {
  return from_selection(s, [](kvp::LRESULT sel) { return sel_start(sel) + 1; });
}

std::int32_t fnEDITSelectedText(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_STRING);
  if (!c.record()) return c.text_result(u"");
  const kvp::LRESULT sel = selection(c);
  const std::u16string all = kvvm::ctl::window_text(c.window());
  // Selection and text come from separate queries, so both ends are held within the text. The end
  // is also kept at or above the start, or the unsigned subtraction below would wrap.
  const auto from = std::min<std::size_t>(static_cast<std::size_t>(sel_start(sel)), all.size());
  const auto to = std::min<std::size_t>(std::max<std::size_t>(static_cast<std::size_t>(sel_end(sel)), from), all.size());
  return c.text_result(std::u16string_view(all).substr(from, to - from));
}

std::int32_t fnEDITSelectText(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::uint32_t start = c.ulong();
  const std::uint32_t length = c.ulong();
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  // The script counts from 1, the control from 0. In "hello", start 3 and length 100 become 2 to
  // 102, which the control cuts to 2 to 5.
  c.send(kvp::EM_SETSEL, static_cast<kvp::WPARAM>(start - 1), static_cast<kvp::LPARAM>(start - 1 + length));
  c.send(kvp::EM_SCROLLCARET);
  // Read back and not computed, so the answer is what was really selected: 3 in that example, not
  // 100.
  const kvp::LRESULT sel = selection(c);
  return c.long_result(sel_end(sel) - sel_start(sel));
}

std::int32_t fnEDITUndo(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result();
  // Asks the control first, so a call with nothing to undo is told apart by -1 and sends no undo.
  if (!c.record() || !c.send(kvp::EM_CANUNDO)) return c.integer_result(-1);
  c.send(kvp::EM_UNDO);
  return c.integer_result(1);
}

std::int32_t fnEDITLineCount(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  // An edit reports one line even when it is empty, so no text is answered with 0 before it is
  // asked.
  if (c.send(kvp::WM_GETTEXTLENGTH) == 0) return c.long_result(0);
  return c.long_result(static_cast<std::int32_t>(c.send(kvp::EM_GETLINECOUNT)));
}

std::int32_t fnEDITLineLength(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  return c.long_result(at_selection_start(
      c, [&] { return static_cast<std::int32_t>(c.send(kvp::EM_LINELENGTH, static_cast<kvp::WPARAM>(-1))); }));
}

std::int32_t fnEDITScroll(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t lines = c.along();
  if (c.null()) return c.null_result(OT_LONG);
  CTLDATA* r = c.record();
  if (!r) return c.long_result(-1);
  // The style is read from the window itself, so what counts is how the control was created, not
  // its class.
  const auto style = static_cast<std::uint32_t>(kvp::usr::get_window_long(r->hwnd, kvp::GWL_STYLE));
  if (!(style & kvp::ES_MULTILINE)) return c.long_result(-1);
  c.send(kvp::EM_LINESCROLL, 0, lines);
  // The first visible line after the scroll, counted from 1. It may have moved by less than was
  // asked, since the control stops at its ends.
  return c.long_result(static_cast<std::int32_t>(c.send(kvp::EM_GETFIRSTVISIBLELINE)) + 1);
}

std::int32_t fnEDITSelectedLine(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_LONG);
  if (!c.record()) return c.long_result(-1);
  // With -1 the control takes the line where the selection starts, so the selection need not be
  // collapsed here.
  return c.long_result(static_cast<std::int32_t>(c.send(kvp::EM_LINEFROMCHAR, static_cast<kvp::WPARAM>(-1))) + 1);
}

std::int32_t fnEDITTextLine(ob_this* s, std::uint32_t) {
  Call c(s);
  if (c.null()) return c.null_result(OT_STRING);
  if (!c.record()) return c.text_result(u"");
  const std::u16string line = at_selection_start(c, [&] {
    const auto length = static_cast<std::size_t>(std::max<kvp::LRESULT>(0, c.send(kvp::EM_LINELENGTH, static_cast<kvp::WPARAM>(-1))));
    // At least two units, even for an empty line, as the first one carries the size into the call.
    std::vector<char16_t> block(std::max<std::size_t>(length + 1, 2), u'\0');
    // EM_GETLINE reads the buffer size from the first unit, which holds no more than 65535. For
    // "second line" the block is 12 units long.
    block[0] = static_cast<char16_t>(std::min<std::size_t>(block.size(), 65535));
    const kvp::LRESULT number = c.send(kvp::EM_LINEFROMCHAR, static_cast<kvp::WPARAM>(-1));
    const kvp::LRESULT copied = c.send(kvp::EM_GETLINE, static_cast<kvp::WPARAM>(number), reinterpret_cast<kvp::LPARAM>(block.data()));
    // EM_GETLINE writes no terminator, so the text is cut by the count it answers, held between
    // zero and the length measured above.
    return std::u16string(block.data(), std::min<std::size_t>(static_cast<std::size_t>(std::max<kvp::LRESULT>(copied, 0)), length));
  });
  return c.text_result(line);
}

// ---- EditMask ----

std::int32_t fnEDITGetData(ob_this* s, std::uint32_t) {
  Call c(s);
  const kvvm::sysfunc::Variable v = c.variable();
  if (c.null() || !v.record || ot_is_null(v.record)) return c.null_result();
  CTLDATA* r = c.record();
  // The types are compared before data is fetched, so a mismatch leaves the variable as it was.
  if (!r || !takes(KVE_FmtGetDataType(r->hwnd), v.record->type)) return c.integer_result(-1);
  void* data = KVE_FmtGetData(r->hwnd);
  if (!data) return c.integer_result(-1);
  const bool done = assign(s, v, v.record->type, data);
  // The data was handed over by the mask and is freed here on the session's storage, after the
  // assignment has read it and whether or not that succeeded.
  kvstg_fee(s->storage, data);
  return c.integer_result(done ? 1 : -1);
}

std::int32_t fnEDITSetMask(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t type = c.integer();
  const char16_t* mask = c.text();
  if (c.null()) return c.null_result();
  CTLDATA* r = c.record();
  if (!r) return c.integer_result(-1);
  const bool took = KVE_FmtSetMask(r->hwnd, mask, type) == 1;
  // Both attributes are stored even when the control refused the mask; only the answer tells. Type
  // and mask then read as the script set them, while -1 reports the refusal. Without a record
  // nothing is stored, as the function has already returned.
  ob_set_int_field(s, c.self(), kvvm::ctl::kMaskDataType, static_cast<std::int16_t>(type));
  kvvm::fn::set_text(s, c.self(), kvvm::ctl::kMask, kvvm::sysfunc::view(mask));
  return c.integer_result(took ? 1 : -1);
}

// ---- The input method: fixed answers ----

std::int32_t fnIMESetMode(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, -1); }
// These functions do not look at their arguments or the control, so a null argument or a closed
// window changes nothing.
std::int32_t fnIMEGetMode(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, -1); }
std::int32_t fnIMEGetCompositionText(ob_this* s, std::uint32_t) {
  kvvm::sysfunc::return_text(s, u"");
  return 1;
}
std::int32_t fnSetIMEModeProp(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, 0); }
std::int32_t fnGetIMEModeProp(ob_this* s, std::uint32_t) { return kvvm::sysfunc::int_result(s, -1); }

}  // extern "C"
