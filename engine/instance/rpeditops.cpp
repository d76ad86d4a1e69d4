// The script's text functions on the current in-place editor.
#include "engine/instance/rpeditops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
using kvp::HWND;

namespace {

constexpr std::uint32_t kCurrentEditor = 1353;
// The answer to the first message is taken as a character count; the second gets the buffer's size
// and address.
constexpr std::uint32_t kRichPlainLength = 3158, kRichPlainText = 3159;
// Must stay in lower case, because is_rich_text lowers the window's class name before comparing.
constexpr const char16_t* kRichTextClass = u"kvrichtext";

bool live(HWND w) { return w && usr::is_window(w); }

struct Selection {
  std::uint32_t start = 0, end = 0;
};

// The positions come back through the two pointers at full 32-bit width; the message's own return
// value has only 16 bits for each. An editor that does not answer leaves 0 and 0.
Selection selection(HWND e) {
  Selection s;
  usr::send_message(e, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&s.start), reinterpret_cast<kvp::LPARAM>(&s.end));
  return s;
}

// Larger values wrap: 40000 becomes -25536, and 65535 becomes -1, the same as the answer for a
// missing editor.
std::int16_t low16(std::intptr_t v) { return static_cast<std::int16_t>(v & 0xFFFF); }

bool is_rich_text(HWND e) {
  std::u16string name = usr::get_class_name(e);
  if (name.size() > 255) name.resize(255);
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return name == kRichTextClass;
}

}  // namespace

// Both handles are tested, since the report window can be gone and its answer can be null or a
// window already destroyed.
HWND rpCurrentEditorOf(HWND reportWindow) {
  if (!live(reportWindow)) return nullptr;
  HWND e = reinterpret_cast<HWND>(usr::send_message(reportWindow, kCurrentEditor, 0, 0));
  return live(e) ? e : nullptr;
}

std::int16_t rpEditClear(HWND e) {
  if (!live(e)) return -1;
  // Read before the command, because clearing collapses the selection and the length would then be
  // 0. A selection from 3 to 8 returns 5.
  const Selection s = selection(e);
  usr::send_message(e, kvp::WM_CLEAR, 0, 0);
  return low16(static_cast<std::intptr_t>(s.end) - s.start);
}

std::int16_t rpEditCopy(HWND e) {
  if (!live(e)) return -1;
  const Selection s = selection(e);
  usr::send_message(e, kvp::WM_COPY, 0, 0);
  return low16(static_cast<std::intptr_t>(s.end) - s.start);
}

std::int16_t rpEditCut(HWND e) {
  if (!live(e)) return -1;
  const Selection s = selection(e);
  usr::send_message(e, kvp::WM_CUT, 0, 0);
  return low16(static_cast<std::intptr_t>(s.end) - s.start);
}

std::int16_t rpEditPaste(HWND e) {
  if (!live(e)) return -1;
  const Selection before = selection(e);
  usr::send_message(e, kvp::WM_PASTE, 0, 0);
  const Selection after = selection(e);
  // Pasted text replaces the selection and leaves the caret behind it, so the move of the start is
  // the pasted length: from 4 to 7 is 3 characters.
  return low16(static_cast<std::intptr_t>(after.start) - before.start);
}

std::int16_t rpEditReplaceText(HWND e, const char16_t* text, HWND control) {
  if (!live(e)) return -1;
  const char16_t* t = text ? text : u"";
  // The 0 makes the replacement one that cannot be undone. A null text arrives as an empty one and
  // so deletes the selection.
  usr::send_message(e, kvp::EM_REPLACESEL, 0, reinterpret_cast<kvp::LPARAM>(t));
  usr::send_message(e, kvp::EM_SETMODIFY, 1, 0);
  if (live(control)) usr::invalidate_rect(control, nullptr, true);
  return low16(static_cast<std::intptr_t>(std::u16string_view(t).size()));
}

std::int16_t rpEditScroll(HWND e, std::int32_t lines) {
  // Single-line editors have no lines to scroll and get -1. Otherwise the result is the first
  // visible line after the scroll, counted from 1.
  if (!live(e) || !(usr::get_window_long(e, kvp::GWL_STYLE) & kvp::ES_MULTILINE)) return -1;
  usr::send_message(e, kvp::EM_LINESCROLL, 0, lines);
  return low16(usr::send_message(e, kvp::EM_GETFIRSTVISIBLELINE, 0, 0) + 1);
}

std::int16_t rpEditSelectText(HWND e, std::int32_t start, std::int32_t length) {
  if (!live(e)) return -1;
  // The start counts from 1 and the message from 0: start 3 with length 4 selects 2 to 6. The
  // result is read back from the editor, which holds the range to its text.
  usr::send_message(e, kvp::EM_SETSEL, static_cast<kvp::WPARAM>(start - 1), start - 1 + length);
  usr::send_message(e, kvp::EM_SCROLLCARET, 0, 0);
  const Selection s = selection(e);
  return low16(static_cast<std::intptr_t>(s.end) - s.start);
}

std::int16_t rpEditUndo(HWND e) {
  if (!live(e) || !usr::send_message(e, kvp::EM_CANUNDO, 0, 0)) return -1;
  usr::send_message(e, kvp::EM_UNDO, 0, 0);
  return 1;
}

bool rpEditCanUndo(HWND e) { return live(e) && usr::send_message(e, kvp::EM_CANUNDO, 0, 0) != 0; }

std::int16_t rpEditLineCount(HWND e) {
  if (!live(e)) return -1;
  // An empty editor still reports one line, so the text length is what tells it apart and gives 0.
  if (usr::send_message(e, kvp::WM_GETTEXTLENGTH, 0, 0) == 0) return 0;
  return low16(usr::send_message(e, kvp::EM_GETLINECOUNT, 0, 0));
}

std::int16_t rpEditPosition(HWND e) {
  if (!live(e)) return -1;
  return low16(static_cast<std::intptr_t>(selection(e).start) + 1);
}

std::int16_t rpEditSelectedStart(HWND e) { return rpEditPosition(e); }

std::int16_t rpEditSelectedLength(HWND e) {
  if (!live(e)) return -1;
  const Selection s = selection(e);
  return low16(static_cast<std::intptr_t>(s.end) - s.start);
}

std::int16_t rpEditSelectedLine(HWND e) {
  if (!live(e)) return -1;
  // -1 asks for the line of the caret, or of the selection's beginning when there is one.
  return low16(usr::send_message(e, kvp::EM_LINEFROMCHAR, static_cast<kvp::WPARAM>(-1), 0) + 1);
}

std::u16string rpEditSelectedText(HWND e) {
  if (!live(e)) return {};
  std::u16string text;
  if (is_rich_text(e)) {
    // A negative answer is raised to 0, since as an unsigned size it would become huge.
    const auto length = static_cast<std::size_t>(std::max<std::intptr_t>(0, usr::send_message(e, kRichPlainLength, 0, 0)));
    std::vector<char16_t> buffer(length + 1, 0);
    usr::send_message(e, kRichPlainText, buffer.size(), reinterpret_cast<kvp::LPARAM>(buffer.data()));
    text.assign(buffer.data());
  } else {
    text = usr::get_window_text(e);
  }
  // Full positions, held to the text.
  const Selection s = selection(e);
  const std::size_t start = std::min<std::size_t>(s.start, text.size());
  // The start is limited first, so the clamp's lower bound cannot exceed its upper one. For a text
  // of 5 characters, a selection from 3 to 9 yields the 2 from index 3.
  const std::size_t end = std::clamp<std::size_t>(s.end, start, text.size());
  return text.substr(start, end - start);
}

std::u16string rpEditTextLine(HWND e) {
  if (!live(e)) return {};
  const std::uint32_t start = selection(e).start;
  // With -1, EM_LINELENGTH counts only the unselected characters around a selection, so the
  // selection is collapsed to get the whole line. It is not put back: the caret ends at the old
  // start.
  usr::send_message(e, kvp::EM_SETSEL, start, start);
  usr::send_message(e, kvp::EM_SCROLLCARET, 0, 0);
  // The upper limit keeps n + 1 within the 16-bit size word written below.
  const auto n = static_cast<std::size_t>(
      std::clamp<std::intptr_t>(usr::send_message(e, kvp::EM_LINELENGTH, static_cast<kvp::WPARAM>(-1), 0), 0, 0xFFFE));
  std::vector<char16_t> buffer(n + 2, 0);
  const auto size = static_cast<std::uint16_t>(n + 1);
  // EM_GETLINE reads the buffer's capacity from its first word, so this must come before the send.
  // A line of 12 characters gets a buffer of 14 units and the size 13.
  std::memcpy(buffer.data(), &size, sizeof size);
  const auto line = usr::send_message(e, kvp::EM_LINEFROMCHAR, static_cast<kvp::WPARAM>(-1), 0);
  const auto copied = std::clamp<std::intptr_t>(
      usr::send_message(e, kvp::EM_GETLINE, static_cast<kvp::WPARAM>(line), reinterpret_cast<kvp::LPARAM>(buffer.data())),
      0, static_cast<std::intptr_t>(n + 1));
  usr::send_message(e, kvp::EM_SETSEL, start, start);
  usr::send_message(e, kvp::EM_SCROLLCARET, 0, 0);
  // The message does not terminate the line it copies, so the length comes from its answer.
  return std::u16string(buffer.data(), static_cast<std::size_t>(copied));
}
