// The retrieval-arguments dialog: four rows of position, name, type, value
// and a Null box over the declared arguments, scrolled by a scroll bar and
// by the keys of the value edits; the texts become a retrieval-argument
// block. The conversion of the texts is offered alone too.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "base/render/winutil.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/definition/util/rputil.h"
#include "engine/dialogs/rpdialogs.h"
#include "engine/expr/util/rphelp.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

// Name of the window property that holds the ArgumentDialog of an open dialog. The dialog
// procedure reads it from its own window and the edit procedure from the edit's parent; a window
// without it is treated as having no state.
constexpr char16_t kProperty[] = u"PARGDLG";
constexpr std::int32_t kRows = 4;
constexpr std::int32_t kScrollBar = 130, kHelp = 131, kCancelAll = 133, kRemember = 134;
// The value edits are 114, 119, 124 and 129, five apart like the other controls of a row.
constexpr std::int32_t kFirstEdit = 114, kLastEdit = 129;
// Private codes the edit procedure puts in the high word of WM_COMMAND, where EN_CHANGE arrives
// too, so they must differ from the edit control's own notification codes.
constexpr std::uint16_t kFocusIn = 7, kFocusToEdit = 0x401;
// Sent as a command id in the low word, with code 0. It is the same number as kFocusToEdit, but
// that one travels in the high word, so the two do not collide.
constexpr std::int32_t kFocusFromElsewhere = 1025;

// A row owns five consecutive ids: row 0 has 110 to 114 and row 3 has 125 to 129. The Null boxes
// are numbered apart as 135, 140, 145 and 150. A fifth row would begin at 130, which is
// kScrollBar, so kRows cannot grow without renumbering.
std::int32_t pointer_id(std::int32_t row) { return 110 + 5 * row; }
std::int32_t position_id(std::int32_t row) { return 111 + 5 * row; }
std::int32_t name_id(std::int32_t row) { return 112 + 5 * row; }
std::int32_t type_id(std::int32_t row) { return 113 + 5 * row; }
std::int32_t edit_id(std::int32_t row) { return kFirstEdit + 5 * row; }
std::int32_t null_id(std::int32_t row) { return 135 + 5 * row; }
// True for 119, because 119 - 114 is a multiple of five; false for 120, the pointer of row 2.
bool is_edit(std::int32_t id) { return id >= kFirstEdit && id <= kLastEdit && (id - kFirstEdit) % 5 == 0; }


// Widening character by character is enough, since the digits and the minus sign are ASCII.
std::u16string number(std::int32_t n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// The store behind the remember box. It is borrowed: rpSetArgumentMemory swaps the pointer and
// nothing here deletes the object.
RPArgumentMemory* g_memory = nullptr;
// None outside the development tool: nothing is remembered then.
KV_SEAM_REGISTER_ONE(g_argumentMemoryRegistration, "rpSetArgumentMemory", "argumentMemory", g_memory == nullptr,
                     KV_SEAM_REAL);

// The previous procedure of the value edits (one dialog at a time).
kvp::WNDPROC g_editProc = nullptr;

// One declared argument with the text given for it. A false hasValue is a null argument, while a
// true hasValue with an empty value is an empty string, and the two must not be mixed up.
struct Argument {
  std::u16string name;
  bool hasValue = false;
  std::u16string value;
  bool isList = false;
  // Codes 1 to 5 and 10 have a type name and a conversion; with another code the name stays empty
  // and a text does not convert.
  std::uint16_t type = 0;
};

// State of one open dialog. It lives on the stack of arguments_dialog, which outlasts the modal
// call. The arguments vector is the truth, and the four rows are a window on it that starts at
// first, so scrolling loses no typed text.
struct ArgumentDialog {
  RPInstance* instance;
  kvp::HBRUSH brush;
  std::int32_t first = 0;     // first visible argument
  std::int32_t pointer = -1;  // row that shows the pointer
  // Set while the code itself writes into the edits, so that the EN_CHANGE this raises is not
  // taken for typing.
  bool filling = false;
  bool remembering = false;   // the remember box is offered
  std::vector<Argument> arguments{};
};

// Signed on purpose: count(c) - kRows may go below zero and is then clamped by the caller.
std::int32_t count(const ArgumentDialog* c) { return static_cast<std::int32_t>(c->arguments.size()); }

// Picks a message by type code, with a separate one for lists; the words come from the instance's
// messages.
std::u16string type_name(RPInstance* r, const Argument& a) {
  std::int32_t id = 0;
  switch (a.type) {
    case 1: id = a.isList ? 154 : 149; break;
    case 2: id = a.isList ? 155 : 150; break;
    case 3: id = a.isList ? 156 : 151; break;
    case 4: id = a.isList ? 157 : 152; break;
    case 5: id = a.isList ? 158 : 153; break;
    case 10: id = a.isList ? 293 : 292; break;
    default: return u"";
  }
  return rpDialogMessage(r, id);
}

// A text shorter than the prefix fails at its own terminator, because the prefix character there
// is not zero, so nothing beyond the end is read.
bool starts_with(const char16_t* s, const char16_t* prefix) {
  if (!s) return false;
  for (std::size_t i = 0; prefix[i]; ++i)
    if (s[i] != prefix[i]) return false;
  return true;
}

// The title alone identifies the remembered values, so two reports with the same title share one
// entry.
std::u16string memory_key(RPInstance* r) { return u"RetrieveArg\\" + std::u16string(r->messageTitle ? r->messageTitle : u""); }

// Redraws the four rows from the arguments, starting at c->first. With 6 arguments and first = 2
// the rows show arguments 3 to 6; with 3 arguments the fourth row is hidden.
void fill_rows(kvp::HWND dialog, ArgumentDialog* c) {
  RPInstance* r = c->instance;
  // Setting an edit's text raises EN_CHANGE. Without this flag the handler would mark a null
  // argument as having a value just because its row was drawn.
  c->filling = true;
  kvp::HWND bar = usr::get_dlg_item(dialog, kScrollBar);
  if (count(c) > kRows) {
    // The range is the set of allowed first arguments: 6 arguments give 0 to 2. No redraw is asked
    // for here, as the position call that follows does it.
    usr::set_scroll_range(bar, kvp::SB_CTL, 0, count(c) - kRows, false);
    usr::set_scroll_pos(bar, kvp::SB_CTL, c->first, true);
    usr::show_window(bar, kvp::SW_SHOW);
  } else {
    usr::show_window(bar, kvp::SW_HIDE);
  }
  for (std::int32_t k = 0; k < kRows; ++k) {
    const std::int32_t i = c->first + k;
    const bool shown = i < count(c);
    for (std::int32_t id : {position_id(k), name_id(k), type_id(k), edit_id(k), null_id(k)})
      usr::show_window(usr::get_dlg_item(dialog, id), shown ? kvp::SW_SHOW : kvp::SW_HIDE);
    if (!shown) continue;
    const Argument& a = c->arguments[static_cast<std::size_t>(i)];
    usr::set_dlg_item_text(dialog, position_id(k), number(i + 1).c_str());
    usr::set_dlg_item_text(dialog, name_id(k), a.name.c_str());
    usr::set_dlg_item_text(dialog, type_id(k), type_name(r, a).c_str());
    usr::set_dlg_item_text(dialog, edit_id(k), a.hasValue ? a.value.c_str() : u"");
    // A ticked box means null, the opposite of hasValue.
    usr::check_dlg_button(dialog, null_id(k), a.hasValue ? 0 : 1);
  }
  c->filling = false;
}

// Moves the pointer mark to a row, or takes it away for -1. The old row is cleared first, so at
// most one row shows the mark.
void set_pointer(kvp::HWND dialog, ArgumentDialog* c, std::int32_t row) {
  if (c->pointer >= 0) usr::set_dlg_item_text(dialog, pointer_id(c->pointer), u"");
  c->pointer = row;
  if (row >= 0) usr::set_dlg_item_text(dialog, pointer_id(row), u"\u25B6");
}

// Puts the kept procedure back on the four edits. Clearing g_editProc afterwards makes a second
// call do nothing and leaves the variable free for the next dialog.
void restore_edits(kvp::HWND dialog) {
  if (!g_editProc) return;
  for (std::int32_t k = 0; k < kRows; ++k)
    usr::set_window_long_ptr(usr::get_dlg_item(dialog, edit_id(k)), kvp::GWLP_WNDPROC,
                             reinterpret_cast<std::intptr_t>(g_editProc));
  g_editProc = nullptr;
}

// Scrolls to a new first argument; the focus follows as the request says.
void scroll(kvp::HWND dialog, ArgumentDialog* c, std::uint32_t code, std::int32_t thumb) {
  // Largest first argument that still fills the rows: 2 for 6 arguments, 0 for 4 or fewer.
  const std::int32_t last = count(c) - kRows > 0 ? count(c) - kRows : 0;
  std::int32_t first = c->first;
  switch (code) {
    case kvp::SB_LINEUP: --first; break;
    case kvp::SB_LINEDOWN: ++first; break;
    case kvp::SB_PAGEUP: first -= kRows; break;
    case kvp::SB_PAGEDOWN: first += kRows; break;
    case kvp::SB_THUMBPOSITION: first = thumb; break;
    case kvp::SB_TOP: first = 0; break;
    // Negative with fewer than four arguments; the limits below bring it back to 0.
    case kvp::SB_BOTTOM: first = count(c) - kRows; break;
    // Other codes, such as the tracking of the thumb while it is dragged, leave the rows as they
    // are.
    default: return;
  }
  // With 6 arguments a page down from 0 asks for 4 and gets 2, so the last page stays full.
  if (first > last) first = last;
  if (first < 0) first = 0;
  // At either end nothing is redrawn and the focus stays where it is.
  if (first == c->first) return;
  c->first = first;
  fill_rows(dialog, c);
  // A jump to the bottom goes to the last filled row and other jumps go to the first row. A scroll
  // by one line leaves the focus alone: the same edit now shows the neighbouring argument, which
  // makes Tab and the arrow keys seem to walk on.
  if (code == kvp::SB_BOTTOM) {
    const std::int32_t rows = count(c) < kRows ? count(c) : kRows;
    if (rows > 0) usr::set_focus(usr::get_dlg_item(dialog, edit_id(rows - 1)));
  } else if (code != kvp::SB_LINEUP && code != kvp::SB_LINEDOWN && count(c) > 0) {
    usr::set_focus(usr::get_dlg_item(dialog, kFirstEdit));
  }
}

// Every value converts by its type, and every array has a value; the first
// that does not is told and the dialog stays.
bool check_values(kvp::HWND dialog, ArgumentDialog* c) {
  RPInstance* r = c->instance;
  const std::u16string caption =
      r->messageTitle && *r->messageTitle ? std::u16string(r->messageTitle) : rpDialogMessage(r, 159);
  for (std::size_t i = 0; i < c->arguments.size(); ++i) {
    const Argument& a = c->arguments[i];
    // An array needs at least some text, so neither null nor an empty text will do for it. A
    // single value may be null and is skipped below.
    if (a.isList && (!a.hasValue || a.value.empty())) {
      usr::message_box(dialog, rpDialogMessage(r, 83, a.name.c_str()), caption, 0x2030);
      return false;
    }
    if (!a.hasValue) continue;
    // A trial conversion whose result is thrown away. The real block is made from the same texts
    // and the same decimal character after the dialog has closed, by rpArgBlockFromTexts.
    RPRetrieveArg entry{};
    const bool converts = rpArgValueToBlockEntry(r, static_cast<std::uint8_t>(a.type), a.isList, a.value.c_str(),
                                                 rpModule().decimalChar, &entry);
    // Freed before the result is looked at, because a failed conversion can leave allocated values
    // in the entry as well.
    rpArgFreeBlockEntry(r, &entry);
    if (!converts) {
      // The message gets the one-based number that the position column shows. Its text belongs to
      // the instance's storage and goes back there.
      char16_t* text = rpLoadMessage(r->storage, r->pool, 86, static_cast<int>(i + 1));
      usr::message_box(dialog, text ? text : u"", caption, 0x2030);
      if (text) kvstg_fee(r->storage, text);
      return false;
    }
  }
  return true;
}

// Common way out for OK (1), Cancel (0) and cancel all (-1). The edits get their own procedure
// back and the property goes while the windows still exist; later messages then find no state.
void end(kvp::HWND dialog, std::intptr_t result) {
  restore_edits(dialog);
  usr::remove_prop(dialog, kProperty);
  usr::end_dialog(dialog, result);
}

}  // namespace

// Returns the store that was set before, so a caller can put it back; null turns the remembering
// off.
RPArgumentMemory* rpSetArgumentMemory(RPArgumentMemory* memory) {
  RPArgumentMemory* previous = g_memory;
  g_memory = memory;
  return previous;
}

// ---------------------------------------------------------------- values

namespace {

// The value of a text of the type; a number's text has the separators of
// the settings, or a period and no grouping when it is normal already.
void* value_from_text(RPInstance* r, std::uint8_t type, const char16_t* text, bool normal, bool* converted) {
  *converted = true;
  // No text means a null value, and that counts as converted.
  if (!text) return nullptr;
  const std::u16string s = text;
  // Zeroed memory from the instance's storage, or null when there is none; what is returned to the
  // caller must be freed to that storage.
  auto alloc = [&](std::size_t bytes) -> void* {
    void* p = kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool);
    if (p) std::memset(p, 0, bytes);
    return p;
  };
  switch (type) {
    case 1: {
      auto* copy = static_cast<char16_t*>(alloc((s.size() + 1) * 2));
      if (copy) std::char_traits<char16_t>::copy(copy, s.c_str(), s.size() + 1);
      return copy;
    }
    // The buffer has one more character than the text and starts zeroed, so the copied number
    // stays terminated.
    case 2: {
      std::u16string number(s.size() + 1, u'\0');
      if (normal) std::char_traits<char16_t>::copy(number.data(), s.c_str(), s.size());
      else shNormalizeReal(number.data(), s.c_str());
      char16_t* end = nullptr;
      // The whole text has to be a number: "12 " passes after the blanks are skipped, "12x" leaves
      // the x over and fails, and an empty text fails on its first character. The double is stored
      // even then, so the caller has memory to free after a failure too.
      const double value = kvstg_strtod_imp(number.c_str(), &end);
      while (*end == u' ' || *end == u'\t') ++end;
      *converted = number[0] != 0 && *end == 0;
      auto* out = static_cast<double*>(alloc(sizeof(double)));
      if (out) *out = value;
      return out;
    }
    case 3: case 4: case 5: {
      auto* out = static_cast<SHTime*>(alloc(sizeof(SHTime)));
      if (!out) return nullptr;
      // Types 3, 4 and 5 become kinds 1, 2 and 3 of the date parser. The second parser is tried
      // only when the first refuses the text.
      const int kind = type - 2;
      *converted = shdtParse(out, s.c_str(), kind) == 0 || shdtParseStringEx(out, s.c_str(), kind, 1) == 0;
      return out;
    }
    // The text goes to the decimal parser as it stands; the normal flag matters for type 2 alone.
    case 10: {
      auto* out = static_cast<SHDEC*>(alloc(sizeof(SHDEC)));
      if (!out) return nullptr;
      *converted = shAsciiToDec(out, s.c_str()) != nullptr;
      return out;
    }
    default:
      *converted = false;
      return nullptr;
  }
}

}  // namespace

// For text as a user types it, with the separators of the settings. Array elements use
// value_from_text directly, because they may already be normal.
void* rpArgValueFromText(RPInstance* r, std::uint8_t type, const char16_t* text, bool* converted) {
  return value_from_text(r, type, text, false, converted);
}

// Fills one entry from one text. A false answer does not mean an empty entry: the caller still has
// to release it with rpArgFreeBlockEntry.
bool rpArgValueToBlockEntry(RPInstance* r, std::uint8_t type, bool isList, const char16_t* text, char16_t separator,
                            RPRetrieveArg* entry) {
  entry->type = type;
  if (!isList) {
    bool converted = true;
    // This mark tells rpArgFreeBlockEntry that value is one value and not a table of pointers. It
    // is set before the conversion, so it holds for a failed one too.
    entry->count = RP_SINGLE_VALUE;
    entry->value = rpArgValueFromText(r, type, text, &converted);
    return converted;
  }
  return rpArgParseArrayText(r, type, text, separator, entry);
}

// Splits the text into elements and converts them. The entry's type is left to the caller. Its
// count and value are overwritten without being freed, so an entry that holds values has to be
// released first.
bool rpArgParseArrayText(RPInstance* r, std::uint8_t type, const char16_t* given, char16_t separator,
                         RPRetrieveArg* entry) {
  entry->count = 0;
  entry->value = nullptr;
  const std::u16string s = given ? given : u"";
  std::vector<std::u16string> elements;
  // A comma separates elements unless it is the decimal character: "1,5 2" is 1, 5 and 2 with a
  // period as separator, but 1,5 and 2 with a comma.
  auto splits = [&](char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || (ch == u',' && separator != u',');
  };
  for (std::size_t i = 0; i < s.size();) {
    if (splits(s[i])) {
      ++i;
      continue;
    }
    // Quotes keep blanks and commas inside one element: 'a b',c gives "a b" and "c". There is no
    // escape for a quote, so 'it''s' gives "it" and "s". Without a closing quote the element runs
    // to the end of the text, and '' is an empty element.
    if (s[i] == u'\'') {
      const std::size_t close = s.find(u'\'', i + 1);
      const std::size_t stop = close == std::u16string::npos ? s.size() : close;
      elements.push_back(s.substr(i + 1, stop - i - 1));
      i = stop + 1;
      continue;
    }
    // A quote that does not open the element is an ordinary character here.
    std::size_t j = i;
    while (j < s.size() && !splits(s[j])) ++j;
    elements.push_back(s.substr(i, j - i));
    i = j;
  }
  // Checked before anything is allocated, so a text with too many elements leaves the entry empty.
  if (elements.size() > RP_MAX_ELEMENTS) return false;
  bool converted = true;
  // A text without elements is an array of length zero: count 0, no table, and converted.
  if (!elements.empty()) {
    // Whole-number division rounds up to fives: 5 elements take 5 slots, 6 take 10. Slots past the
    // count are not written, so a reader must stop at entry->count.
    const std::size_t slots = (elements.size() + 4) / 5 * 5;  // grown by five at a time
    auto* values = static_cast<void**>(kvstg_alc(r->storage, static_cast<std::uint32_t>(slots * sizeof(void*)), r->pool));
    if (!values) return false;
    for (std::size_t k = 0; k < elements.size(); ++k) {
      std::u16string element = elements[k];
      // A number takes the given decimal character, and the settings'
      // thousands character unless that is the same.
      if (type == 2) {
        // With a comma as decimal character and a period as thousands character, "1.234,5" becomes
        // "1234.5". If both are the same character nothing is dropped, since that would lose the
        // decimal point.
        const char16_t group = rpEngineThousandsSeparator() == separator ? u'\0' : rpEngineThousandsSeparator();
        std::u16string number;
        for (char16_t ch : element)
          if (!group || ch != group) number += ch == separator ? u'.' : ch;
        element = std::move(number);
      }
      bool ok = true;
      // A number is passed as normal because the separators were settled just above; reading it by
      // the settings again could misread the period.
      values[k] = value_from_text(r, type, element.c_str(), type == 2, &ok);
      // The loop goes on after a failure so that each counted slot is written, which
      // rpArgFreeBlockEntry relies on when it walks them.
      converted = converted && ok;
    }
    entry->value = values;
  }
  entry->count = static_cast<std::uint16_t>(elements.size());
  return converted;
}

// Frees either shape of entry, one value or a table of values. value is then null, so a second
// call does nothing; count keeps its old number.
void rpArgFreeBlockEntry(RPInstance* r, RPRetrieveArg* entry) {
  if (!entry->value) return;
  if (entry->count != RP_SINGLE_VALUE) {
    auto** values = static_cast<void**>(entry->value);
    for (std::uint16_t k = 0; k < entry->count; ++k)
      if (values[k]) kvstg_fee(r->storage, values[k]);
  }
  kvstg_fee(r->storage, entry->value);
  entry->value = nullptr;
}

// ---------------------------------------------------------------- the value edits

std::intptr_t RP_SubClassArgEditProc(kvp::HWND edit, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  kvp::HWND dialog = usr::get_parent(edit);
  auto* c = static_cast<ArgumentDialog*>(usr::get_prop(dialog, kProperty));
  const std::int32_t id = usr::get_dlg_ctrl_id(edit);
  // Hands the message to the edit's own procedure, or answers 0 when none is kept.
  auto pass = [&] { return g_editProc ? usr::call_window_proc(g_editProc, edit, message, wParam, lParam) : 0; };
  // Without the property the dialog is closing, and the edit behaves as a plain one.
  if (!c) return pass();
  // A negative key state means that the key is down.
  const bool control = usr::get_key_state(kvp::VK_CONTROL) < 0;
  const bool shift = usr::get_key_state(kvp::VK_SHIFT) < 0;
  const auto key = static_cast<std::int32_t>(wParam);
  // Keys the dialog uses itself. Home, End, Insert and Delete are taken with Ctrl only, since
  // without it they edit the text.
  const bool ours = key == kvp::VK_TAB || key == kvp::VK_RETURN || key == kvp::VK_ESCAPE || key == kvp::VK_PRIOR ||
                    key == kvp::VK_NEXT || key == kvp::VK_UP || key == kvp::VK_DOWN ||
                    (control && (key == kvp::VK_HOME || key == kvp::VK_END || key == kvp::VK_INSERT || key == kvp::VK_DELETE));
  const std::int32_t row = (id - kFirstEdit) / 5;
  auto focus_edit = [&](std::int32_t k) { usr::set_focus(usr::get_dlg_item(dialog, edit_id(k))); };
  // Tells whether a row holds an argument; with 2 arguments rows 2 and 3 do not.
  auto visible = [&](std::int32_t k) { return k >= 0 && k < kRows && c->first + k < count(c); };
  switch (message) {
    // Claims the keys that the dialog manager would otherwise use for itself, such as Tab, Enter,
    // Escape and the arrows. The cases below must therefore do the moving and closing.
    case kvp::WM_GETDLGCODE: return kvp::DLGC_WANTALLKEYS;
    case kvp::WM_KEYDOWN:
      if (!ours) return pass();
      switch (key) {
        // Tab walks through the arguments, not just the rows. With 6 arguments, Tab in the last
        // row scrolls twice before it goes to OK; Shift+Tab in the first row scrolls back until
        // argument 1 and then goes to Cancel.
        case kvp::VK_TAB:
          if (shift) {
            if (row > 0) focus_edit(row - 1);
            else if (c->first == 0) usr::set_focus(usr::get_dlg_item(dialog, kvp::IDCANCEL));
            else scroll(dialog, c, kvp::SB_LINEUP, 0);
          } else if (row < kRows - 1) {
            if (visible(row + 1)) focus_edit(row + 1);
            else usr::set_focus(usr::get_dlg_item(dialog, kvp::IDOK));
          } else if (c->first + kRows >= count(c)) {
            usr::set_focus(usr::get_dlg_item(dialog, kvp::IDOK));
          } else {
            scroll(dialog, c, kvp::SB_LINEDOWN, 0);
          }
          return 0;
        // Down and Up stay within the values: at either end nothing happens, and they do not go on
        // to the buttons.
        case kvp::VK_DOWN:
          if (row < kRows - 1) {
            if (visible(row + 1)) focus_edit(row + 1);
          } else {
            scroll(dialog, c, kvp::SB_LINEDOWN, 0);
          }
          return 0;
        case kvp::VK_UP:
          if (row > 0) focus_edit(row - 1);
          else scroll(dialog, c, kvp::SB_LINEUP, 0);
          return 0;
        // Sent as the button's command, so Enter passes the same checks as a click on OK. The
        // dialog may have ended when the call returns, hence nothing more is touched.
        case kvp::VK_RETURN:
          usr::send_message(dialog, kvp::WM_COMMAND, kvp::IDOK, 0);
          return 0;
        case kvp::VK_ESCAPE:
          usr::send_message(dialog, kvp::WM_COMMAND, kvp::IDCANCEL, 0);
          return 0;
        case kvp::VK_PRIOR: scroll(dialog, c, kvp::SB_PAGEUP, 0); return 0;
        case kvp::VK_NEXT: scroll(dialog, c, kvp::SB_PAGEDOWN, 0); return 0;
        case kvp::VK_HOME: scroll(dialog, c, kvp::SB_TOP, 0); return 0;
        case kvp::VK_END: scroll(dialog, c, kvp::SB_BOTTOM, 0); return 0;
        // Ctrl+Insert and Ctrl+Delete end here and do nothing.
        default: return 0;
      }
    case kvp::WM_KEYUP:
    case kvp::WM_CHAR:
      if (ours || (message == kvp::WM_CHAR && (key == u'\t' || key == u'\r' || key == 27))) return 0;
      return pass();
    case kvp::WM_SETFOCUS: {
      const std::int32_t from = wParam ? usr::get_dlg_ctrl_id(reinterpret_cast<kvp::HWND>(wParam)) : 0;
      // Coming from a button the old mark may still stand, so it is cleared before the next
      // message sets it on this row.
      if (!is_edit(from)) usr::send_message(dialog, kvp::WM_COMMAND, kFocusFromElsewhere, 0);
      usr::send_message(dialog, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kFocusIn),
                        reinterpret_cast<kvp::LPARAM>(edit));
      return pass();
    }
    case kvp::WM_KILLFOCUS: {
      const std::int32_t to = wParam ? usr::get_dlg_ctrl_id(reinterpret_cast<kvp::HWND>(wParam)) : 0;
      // Reports a move to another value edit only. When the focus goes to a button the mark stays
      // and shows which value was last edited.
      if (is_edit(to) && to != id)
        usr::send_message(dialog, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kFocusToEdit),
                          reinterpret_cast<kvp::LPARAM>(edit));
      return pass();
    }
    default: return pass();
  }
}

// ---------------------------------------------------------------- the dialog

std::intptr_t rpSelectArgDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  auto* c = static_cast<ArgumentDialog*>(usr::get_prop(dialog, kProperty));
  switch (message) {
    case kvp::WM_INITDIALOG: {
      c = reinterpret_cast<ArgumentDialog*>(lParam);
      // Stored before the edits are hooked and filled, since both procedures find the state
      // through it.
      usr::set_prop(dialog, kProperty, c);
      RPInstance* r = c->instance;
      if (!r->helpFile || !*r->helpFile) usr::show_window(usr::get_dlg_item(dialog, kHelp), kvp::SW_HIDE);
      // Remembering is for a report in preview, recognised by its title, and not for a nested one.
      const bool preview = !(r->optionFlags & RP_OPTION_NESTED_SCOPE) && starts_with(r->messageTitle, u"Preview -");
      c->remembering = preview && g_memory;
      usr::show_window(usr::get_dlg_item(dialog, kRemember), preview ? kvp::SW_SHOW : kvp::SW_HIDE);
      // The key is made from the title, so untitled reports would share one entry; the box is
      // shown but cannot be used.
      if (preview && std::u16string(r->messageTitle) == u"Preview - (untitled)") {
        usr::enable_window(usr::get_dlg_item(dialog, kRemember), false);
        c->remembering = false;
      }
      g_editProc = nullptr;
      for (std::int32_t k = 0; k < kRows; ++k) {
        const std::intptr_t previous =
            usr::set_window_long_ptr(usr::get_dlg_item(dialog, edit_id(k)), kvp::GWLP_WNDPROC,
                                     reinterpret_cast<std::intptr_t>(&RP_SubClassArgEditProc));
        // The procedure of row 0 is used for all four rows and is put back on all four, which
        // requires the edits to be of one window class.
        if (!g_editProc) g_editProc = reinterpret_cast<kvp::WNDPROC>(previous);
      }
      if (c->remembering) {
        std::vector<std::u16string> values;
        std::vector<bool> present;
        // present is read at the same index as values, so Load has to return it at least as long.
        // A shorter list fills just the first arguments.
        if (g_memory->Load(r, memory_key(r), count(c), &values, &present)) {
          for (std::size_t i = 0; i < c->arguments.size() && i < values.size(); ++i) {
            if (!present[i]) continue;
            c->arguments[i].hasValue = true;
            c->arguments[i].value = values[i];
          }
          // Ticked because an entry was found; unticking it and pressing OK makes the store forget
          // the entry.
          usr::check_dlg_button(dialog, kRemember, 1);
        }
      }
      // Comes after the loading, so the rows show the remembered texts at once.
      fill_rows(dialog, c);
      shCenterWindow(dialog);
      usr::set_focus(usr::get_dlg_item(dialog, kFirstEdit));
      set_pointer(dialog, c, 0);
      // Zero tells the dialog manager that the focus has been set already.
      return 0;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC:
      return c ? rpDialogColor(wParam, c->brush) : 0;
    case kvp::WM_VSCROLL:
      // The low word is the scroll code, the high word the thumb position.
      if (c) scroll(dialog, c, static_cast<std::uint32_t>(wParam & 0xFFFF), static_cast<std::int32_t>(wParam >> 16));
      return 1;
    case kvp::WM_COMMAND: {
      if (!c) return 0;
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>((wParam >> 16) & 0xFFFF);
      RPInstance* r = c->instance;
      if (id == kFocusFromElsewhere && code == 0) {
        set_pointer(dialog, c, -1);
        return 1;
      }
      if (is_edit(id)) {
        const std::int32_t row = (id - kFirstEdit) / 5;
        const std::size_t i = static_cast<std::size_t>(c->first + row);
        // Typing ends the null state and unticks the box. Deleting the whole text afterwards
        // leaves an empty string, not a null.
        if (code == kvp::EN_CHANGE && !c->filling && i < c->arguments.size()) {
          c->arguments[i].hasValue = true;
          c->arguments[i].value = usr::get_dlg_item_text(dialog, id);
          usr::check_dlg_button(dialog, null_id(row), 0);
        } else if (code == kFocusIn) {
          set_pointer(dialog, c, row);
        } else if (code == kFocusToEdit && c->pointer == row) {
          // Clears the mark only if it is still on the row that loses the focus, so a mark already
          // moved on is kept.
          set_pointer(dialog, c, -1);
        }
        return 1;
      }
      if (id >= 135 && id <= 150 && (id - 135) % 5 == 0) {
        const std::int32_t row = (id - 135) / 5;
        const std::size_t i = static_cast<std::size_t>(c->first + row);
        if (c->filling || i >= c->arguments.size()) return 1;
        if (usr::is_dlg_button_checked(dialog, id)) {
          c->arguments[i].hasValue = false;
          c->arguments[i].value.clear();
          // Emptying the edit raises EN_CHANGE, which would set hasValue to true again and undo
          // the tick.
          c->filling = true;
          usr::set_dlg_item_text(dialog, edit_id(row), u"");
          c->filling = false;
        } else {
          // Unticking takes what the edit holds, which after a tick is an empty string.
          c->arguments[i].hasValue = true;
          c->arguments[i].value = usr::get_dlg_item_text(dialog, edit_id(row));
        }
        return 1;
      }
      switch (id) {
        case kvp::IDOK: {
          if (!check_values(dialog, c)) return 1;
          // Reached after the check, so only texts that convert are remembered.
          if (c->remembering) {
            if (usr::is_dlg_button_checked(dialog, kRemember)) {
              std::vector<std::u16string> values;
              std::vector<bool> present;
              // A null argument is saved as an empty text with present false, which keeps it apart
              // from an empty string.
              for (const Argument& a : c->arguments) {
                values.push_back(a.value);
                present.push_back(a.hasValue);
              }
              g_memory->Save(r, memory_key(r), values, present);
            } else {
              g_memory->Forget(r, memory_key(r));
            }
          }
          end(dialog, 1);
          return 1;
        }
        case kvp::IDCANCEL: end(dialog, 0); return 1;
        case kCancelAll: end(dialog, -1); return 1;
        case kHelp: rpShowHelp(r, r->helpRetrieveArgument); return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

// One text for each declared argument, in order; a null pointer stands for a null value. The
// answer is a complete block that the caller releases with rpArgFreeBlock, or null if anything is
// missing or does not convert.
RPRetrieveArgs* rpArgBlockFromTexts(RPInstance* r, const char16_t* const* texts, std::int32_t count) {
  const RPArgumentList* declared = r && r->dataTable ? r->dataTable->arguments : nullptr;
  if (!declared || !declared->count || !texts || count != declared->count) return nullptr;
  auto* block = static_cast<RPRetrieveArgs*>(kvstg_alc(r->storage, sizeof(RPRetrieveArgs), r->pool));
  auto* entries = static_cast<RPRetrieveArg*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPRetrieveArg) * declared->count), r->pool));
  // Either allocation may have failed, so the one that succeeded is given back.
  if (!block || !entries) {
    if (block) kvstg_fee(r->storage, block);
    if (entries) kvstg_fee(r->storage, entries);
    return nullptr;
  }
  block->count = declared->count;
  block->entries = entries;
  bool converted = true;
  for (std::uint16_t i = 0; i < declared->count; ++i) {
    const RPArgument& d = declared->entries[i];
    // The allocation is not cleared here, so each entry is made empty before use. The conversion
    // stands left of && and so runs after a failure as well; the loop reaches the last entry, and
    // rpArgFreeBlock can walk them all.
    entries[i] = RPRetrieveArg{};
    converted = rpArgValueToBlockEntry(r, static_cast<std::uint8_t>(d.type), d.isList != 0, texts[i],
                                       rpModule().decimalChar, &entries[i]) && converted;
  }
  if (converted) return block;
  rpArgFreeBlock(r, block);
  return nullptr;
}

// Works from the inside out: the values, the entries, then the block, whose count and entries are
// needed until the end.
void rpArgFreeBlock(RPInstance* r, RPRetrieveArgs* block) {
  if (!r || !block) return;
  for (std::uint16_t i = 0; i < block->count && block->entries; ++i) rpArgFreeBlockEntry(r, &block->entries[i]);
  if (block->entries) kvstg_fee(r->storage, block->entries);
  kvstg_fee(r->storage, block);
}

namespace {

// Asks the user for the arguments of the control's report. 1 means that *out holds a block the
// caller owns; 0 covers no prompt, nothing declared and a cancelled dialog, and *out is then null.
std::int32_t arguments_dialog(RPRowpaneCtrl* control, RPRetrieveArgs** out) {
  RPInstance* r = control ? (control && control->report ? control->report->instance : nullptr) : nullptr;
  if (out) *out = nullptr;
  if (!r || !out || (r->optionFlags & RP_OPTION_NOUSERPROMPT)) return 0;
  RPDataTable* t = r->dataTable;
  if (!t || !t->arguments || !t->arguments->count) return 0;
  ArgumentDialog c{r, gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE))};
  for (std::uint16_t i = 0; i < t->arguments->count; ++i) {
    const RPArgument& d = t->arguments->entries[i];
    Argument a;
    a.name = d.name ? d.name : u"";
    a.type = d.type;
    a.isList = d.isList != 0;
    c.arguments.push_back(a);
  }
  RPInstance* owner = r;
  // For a nested report the enclosing instance gives the window to lie on and receives the
  // cancel-all state.
  if ((r->optionFlags & RP_OPTION_NESTED_SCOPE) && rpInstanceServices().EnclosingOf(r))
    owner = rpInstanceServices().EnclosingOf(r);
  auto* w = static_cast<kvp::HWND>(owner->window);
  kvp::HWND top = w ? rpGetTopLevelParent(w, false) : nullptr;
  const std::intptr_t answer =
      usr::dialog_box_param(rpDialogModule(), 9, top, rpSelectArgDlgProc, reinterpret_cast<kvp::LPARAM>(&c));
  if (c.brush) gdi::delete_object(c.brush);
  if (answer == -1) {
    // Recorded on the owner, so the wish to cancel outlasts this one dialog.
    owner->stateFlags |= RP_STATE_CANCEL_ALL_ARGUMENTS;
    return 0;
  }
  if (answer != 1) return 0;
  std::vector<const char16_t*> texts;
  // The pointers lead into the strings of c.arguments, which must stay unchanged until the block
  // is made.
  for (const Argument& a : c.arguments) texts.push_back(a.hasValue ? a.value.c_str() : nullptr);
  *out = rpArgBlockFromTexts(r, texts.data(), static_cast<std::int32_t>(texts.size()));
  return *out ? 1 : 0;
}

// The functions are installed while static objects are initialised; the value itself is not used.
[[maybe_unused]] const bool g_installed = [] {
  rpCtrlDialogs().arguments = arguments_dialog;
  rpCtrlDialogs().parseArray = [](RPRowpaneCtrl* control, RPRetrieveArgs* block, std::int32_t index,
                                  const char16_t* text) -> std::int32_t {
    RPInstance* r = control && control->report ? control->report->instance : nullptr;
    const RPArgumentList* declared = r && r->dataTable ? r->dataTable->arguments : nullptr;
    // The index has to fit both the declared arguments and the block. -1 reports a request that
    // cannot be served, 0 a text that did not convert.
    if (!declared || !block || index < 0 || index >= declared->count || index >= block->count) return -1;
    return rpArgParseArrayText(r, static_cast<std::uint8_t>(declared->entries[index].type), text,
                               rpModule().decimalChar, &block->entries[index])
               ? 1
               : 0;
  };
  rpDialogServices().argumentsFromTexts = rpArgBlockFromTexts;
  rpDialogServices().freeArguments = rpArgFreeBlock;
  rpDialogServices().parseArrayText = [](RPInstance* r, std::uint8_t type, const char16_t* text,
                                         RPRetrieveArg* entry) {
    return rpArgParseArrayText(r, type, text, rpModule().decimalChar, entry);
  };
  return true;
}();

}  // namespace
