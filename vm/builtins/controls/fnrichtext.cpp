// RichTextEdit: the built-ins of editing, the clipboard, search, formatting,
// lines, pages, scrolling and selection, each a call of the rich-text
// library's export of that job, bound by name at every call (the frame is
// fnrichtextframe.h's).
#include "vm/builtins/controls/fnrichtext.h"

#include <algorithm>
#include <cstdint>

#include "vm/builtins/controls/fnrichtextframe.h"

using kvvm::ctl::Call;
using kvp::HWND;

// Weak, so a program linked without this function still links and its address is then null. Code
// must test the name before calling it, as record_window does.
extern "C" KVVM_API __attribute__((weak)) kvp::HWND FN_RPGetHandle(ob_this* s, OB_OBJECT* object);

namespace kvvm::ctl::rtc {

// Picks the window that carries the library's record, preferring the receiver's own. Look::Own
// stops there; Look::AlsoEngine goes on to the engine's window. Null means that no permitted
// window has a record.
kvp::HWND record_window(Call& c, kvp::HWND own, Look look) {
  if (kvvm::fn::rtc_UtilGetProp(own)) return own;
  if (look != Look::AlsoEngine || !FN_RPGetHandle) return nullptr;
  // A report in the rich-text presentation keeps the record in the
  // engine's window of the receiver.
  const kvp::HWND engine = FN_RPGetHandle(c.session(), c.self());
  // The engine's window has to pass the same record test, since a report in another presentation
  // has no record there either.
  return engine && kvvm::fn::rtc_UtilGetProp(engine) ? engine : nullptr;
}

}  // namespace kvvm::ctl::rtc

namespace {

using namespace kvvm::ctl::rtc;

// The rich-text window's answer to which band holds the insertion point.
constexpr std::uint32_t kRtcCurrentBand = 3117;

// A built-in without arguments: one export of the window.
std::int32_t simple(ob_this* s, const char* name, Kind k, std::int32_t byDefault, std::int32_t noRecord) {
  // byDefault is the answer without a window, noRecord the one for a window that lacks the
  // library's record. They are kept apart because some built-ins answer the two cases differently,
  // such as -1 and 0 for rtcCopy.
  Call c(s);
  return frame(c, k, byDefault, noRecord, [&](HWND w, std::int32_t* r) { call_export(name, r, w); });
}

// The library counts alignments 0 left, 1 right, 2 center, 3 justify; the
// script 0 left, 1 center, 2 right, 3 justify: the same swap both ways.
std::int32_t swap_alignment(std::int32_t v) { return v == 1 ? 2 : v == 2 ? 1 : v; }

// The library's paragraph codes: indent 3, left margin 2, right margin 1.
std::int32_t paragraph_code(std::int32_t setting) {
  // A setting outside 0 to 2 becomes code 0. Both callers still make the library call with that 0,
  // so the answer for an unknown setting is the library's.
  switch (setting) {
    case 0: return 3;
    case 1: return 2;
    case 2: return 1;
    default: return 0;
  }
}

}  // namespace

extern "C" {

// ---- editing and the clipboard

std::int32_t rtcCanUndo(ob_this* s, std::uint32_t) { return simple(s, "RTC_UNDOCanUndo", Kind::Boolean, 0, 0); }
std::int32_t rtcUndo(ob_this* s, std::uint32_t) {
  Call c(s);
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export("RTC_UNDOUndo", r, w); });
}
std::int32_t rtcClear(ob_this* s, std::uint32_t argc) {
  Call c(s);
  std::int32_t flag = 0;
  // The argument is read only when exactly one was passed; otherwise the flag stays 0. It is read
  // with int_arg and its own null variable, not with c.integer(), so that a null flag does not
  // turn the result null.
  if (argc == 1) {
    bool null = false;
    flag = kvvm::sysfunc::int_arg(s, &null);
    if (null) flag = 0;  // a null flag clears as without one
  }
  return frame(c, Kind::Long, -1, 0, [&](HWND w, std::int32_t* r) { call_export("RTC_Clear", r, w, flag); });
}
std::int32_t rtcClearAll(ob_this* s, std::uint32_t) { return simple(s, "RTC_ClearAll", Kind::Long, -1, -1); }
// For Copy and Cut a window without the record answers 0, while ClearAll and Paste answer -1 both
// without a window and without a record.
std::int32_t rtcCopy(ob_this* s, std::uint32_t) { return simple(s, "RTC_Copy", Kind::Long, -1, 0); }
std::int32_t rtcCut(ob_this* s, std::uint32_t) { return simple(s, "RTC_Cut", Kind::Long, -1, 0); }
std::int32_t rtcPaste(ob_this* s, std::uint32_t) { return simple(s, "RTC_Paste", Kind::Integer, -1, -1); }

// ---- search and replace

std::int32_t rtcFind(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  std::int32_t flags[4];
  // Arguments are taken one after another, so the text has to be read before the four flags, and
  // the flags in the order the library receives them.
  for (std::int32_t& f : flags) f = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    call_export("RTC_Find", r, w, text, flags[0], flags[1], flags[2], flags[3]);
  });
}
std::int32_t rtcFindNext(ob_this* s, std::uint32_t) { return simple(s, "RTC_FindNext", Kind::Integer, -1, 0); }
std::int32_t rtcReplaceText(ob_this* s, std::uint32_t) {
  Call c(s);
  const char16_t* text = c.text();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export("RTC_ReplaceText", r, w, text); });
}

// ---- paragraph and character formatting

std::int32_t rtcGetAlignment(ob_this* s, std::uint32_t) {
  Call c(s);
  return frame(c, Kind::Integer, -1, 0, [&](HWND w, std::int32_t* r) {
    // The swap is applied only to an answer that came from the library: its 2 (center) becomes the
    // script's 1. When the call is not made, *r keeps its preset value.
    if (call_export("RTC_GetAlignment", r, w)) *r = swap_alignment(*r);
  });
}
std::int32_t rtcSetAlignment(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t alignment = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    // The range is checked in the script's numbering, before the swap. A value such as 7 makes no
    // call and leaves the answer at -1.
    if (alignment >= 0 && alignment <= 3) call_export("RTC_SetAlignment", r, w, swap_alignment(alignment));
  });
}
std::int32_t rtcGetParagraphSetting(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t setting = c.integer();
  return frame(c, Kind::Long, -1, -1, [&](HWND w, std::int32_t* r) {
    call_export("RTC_GetParagraphSetting", r, w, paragraph_code(setting));
  });
}
std::int32_t rtcSetParagraphSetting(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t setting = c.integer();
  const std::int32_t value = c.along();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    call_export("RTC_SetParagraphSetting", r, w, paragraph_code(setting), value);
  });
}
std::int32_t rtcGetSpacing(ob_this* s, std::uint32_t) { return simple(s, "RTC_GetSpacing", Kind::Integer, -1, 0); }
std::int32_t rtcSetSpacing(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t spacing = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    // Only 0, 1 and 2 reach the library; any other spacing makes no call and the answer stays -1.
    if (spacing >= 0 && spacing <= 2) call_export("RTC_SetSpacing", r, w, spacing);
  });
}
std::int32_t rtcGetTextColor(ob_this* s, std::uint32_t) { return simple(s, "RTC_GetTextColor", Kind::Long, -1, -1); }
std::int32_t rtcSetTextColor(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t color = c.along();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export("RTC_SetTextColor", r, w, color); });
}
std::int32_t rtcGetText(ob_this* s, std::uint32_t) {
  Call c(s);
  // The null test comes before the style is read, so it covers the receiver alone. The style then
  // goes through int_arg with its own null variable.
  if (c.null()) return c.null_result(OT_BOOLEAN);
  bool null = false;
  const std::int32_t style = kvvm::sysfunc::int_arg(s, &null);
  // A null style answers false and asks nothing; only the receiver makes
  // the result null.
  static constexpr const char* kExports[] = {"RTC_GetTextBold",      "RTC_GetTextItalic",
                                             "RTC_GetTextStrikeOut", "RTC_GetTextSubscript",
                                             "RTC_GetTextSuperscript", "RTC_GetTextUnderline"};
  return frame(c, Kind::Boolean, 0, 0, [&](HWND w, std::int32_t* r) {
    // The style is the index into kExports, so 0 asks for bold and 5 for underline. The bounds
    // must follow the table's six entries; a style outside them leaves the answer false.
    if (!null && style >= 0 && style < 6) call_export(kExports[style], r, w);
  });
}
std::int32_t rtcSetTextStyle(ob_this* s, std::uint32_t) {
  Call c(s);
  std::int32_t flags[6];
  for (std::int32_t& f : flags) f = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) {
    call_export("RTC_SetTextStyle", r, w, flags[0], flags[1], flags[2], flags[3], flags[4], flags[5]);
  });
}

// ---- lines, pages and scrolling

std::int32_t rtcLineCount(ob_this* s, std::uint32_t) { return simple(s, "RTC_LineCount", Kind::Long, -1, -1); }
std::int32_t rtcLineLength(ob_this* s, std::uint32_t) { return simple(s, "RTC_LineLength", Kind::Integer, -1, -1); }
std::int32_t rtcPageCount(ob_this* s, std::uint32_t) { return simple(s, "RTC_PageCount", Kind::Integer, -1, -1); }
std::int32_t rtcIsPreview(ob_this* s, std::uint32_t) { return simple(s, "RTC_IsPreview", Kind::Boolean, 0, 0); }
std::int32_t rtcScroll(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t count = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export("RTC_Scroll", r, w, count); });
}
std::int32_t rtcScrollNextPage(ob_this* s, std::uint32_t) { return simple(s, "RTC_ScrollNextPage", Kind::Long, -1, -1); }
std::int32_t rtcScrollNextRow(ob_this* s, std::uint32_t) { return simple(s, "RTC_ScrollNextRow", Kind::Long, -1, -1); }
std::int32_t rtcScrollPriorPage(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_ScrollPriorPage", Kind::Long, -1, -1);
}
std::int32_t rtcScrollPriorRow(ob_this* s, std::uint32_t) { return simple(s, "RTC_ScrollPriorRow", Kind::Long, -1, -1); }
std::int32_t rtcScrollToRow(ob_this* s, std::uint32_t) {
  Call c(s);
  const std::int32_t row = c.integer();
  return frame(c, Kind::Integer, -1, -1, [&](HWND w, std::int32_t* r) { call_export("RTC_ScrollToRow", r, w, row); });
}

// ---- the selection

std::int32_t rtcSelectedColumn(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_SelectedColumn", Kind::Long, -1, -1);
}
std::int32_t rtcSelectedLength(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_SelectedLength", Kind::Long, -1, -1);
}
std::int32_t rtcSelectedLine(ob_this* s, std::uint32_t) { return simple(s, "RTC_SelectedLine", Kind::Long, -1, -1); }
std::int32_t rtcSelectedPage(ob_this* s, std::uint32_t) { return simple(s, "RTC_SelectedPage", Kind::Long, -1, -1); }
// The kind sets the width of the script's result: this one answers an integer, while the column,
// length, line and page of the selection answer a long.
std::int32_t rtcSelectedStart(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_SelectedStart", Kind::Integer, -1, -1);
}
std::int32_t rtcSelectedText(ob_this* s, std::uint32_t) {
  Call c(s);
  // One export gives the length and the other the text, so the two names must describe the same
  // piece of text.
  return text_frame(c, [](HWND w) { return fetch_export_text("RTC_SelectedLength", "RTC_SelectedText", false, w); });
}
std::int32_t rtcTextLine(ob_this* s, std::uint32_t) {
  Call c(s);
  // Reads the line by its own pair of exports, which leaves the current selection as it was.
  return text_frame(c, [](HWND w) { return fetch_export_text("RTC_LineLength", "RTC_TextLine", false, w); });
}
std::int32_t rtcSelectTextLine(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_SelectTextLine", Kind::Integer, -1, -1);
}
std::int32_t rtcSelectTextWord(ob_this* s, std::uint32_t) {
  return simple(s, "RTC_SelectTextWord", Kind::Integer, -1, -1);
}
std::int32_t rtcSelectTextAll(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const std::int32_t band = argc >= 1 ? c.integer() : -1;
  return frame(c, Kind::Long, -1, -1, [&](HWND w, std::int32_t* r) {
    // The band goes first because the export takes no band and works on the one in use. A band
    // outside 0 to 2 sends no message, so the selection then happens in the band already active.
    if (argc >= 1) kvvm::fn::rtc_SelectBand(w, band);
    call_export("RTC_SelectTextAll", r, w);
  });
}
// Turns two positions, given in either order, into what the library wants: a cursor placed at the
// earlier one and an extent from there.
std::int32_t rtcSelectText(ob_this* s, std::uint32_t argc) {
  Call c(s);
  // Declarators are initialized from left to right, so the four arguments are read in script
  // order. They are not const because the lambda lowers the lines later.
  std::int32_t fromLine = c.along(), fromChar = c.along(), toLine = c.along(), toChar = c.along();
  const std::int32_t band = argc >= 5 ? c.integer() : -1;
  return frame(c, Kind::Long, -1, -1, [&](HWND w, std::int32_t* r) {
    if (argc >= 5) kvvm::fn::rtc_SelectBand(w, band);
    std::int32_t lines = 0;
    // Lines beyond the last are lowered to it before the checks below: with three lines, 9,1 to
    // 9,3 becomes 3,1 to 3,3. Characters are not lowered, and if the count cannot be had the lines
    // stay as given.
    if (call_export("RTC_LineCount", &lines, w)) {
      fromLine = std::min(fromLine, lines);
      toLine = std::min(toLine, lines);
    }
    using Place = std::int32_t (*)(HWND, std::int32_t, std::int32_t);
    // The cast has to match the export's real signature, which takes the character before the
    // line, the reverse of the script's order.
    const auto place = reinterpret_cast<Place>(kvvm::fn::rich_text_export("RTC_SetCursorPosition"));
    if (!place) return;
    // The start must be at least 1,1. The end may be 0,0 as a pair, meaning no selection, but a
    // single zero such as 0,4 is refused and leaves -1.
    if (fromLine < 1 || fromChar < 1 || toLine < 0 || toChar < 0 || ((toLine == 0) != (toChar == 0))) return;
    // With no end given only the cursor moves, and the answer is that of the placing call.
    if (toLine == 0 && toChar == 0) {
      *r = place(w, fromChar, fromLine);
      return;
    }
    std::int32_t count = 0, lineCount = 0, placed = 0;
    if (fromLine == toLine) {
      placed = fromChar < toChar ? place(w, fromChar, fromLine) : place(w, toChar, fromLine);
      // On one line count is a length that includes both ends: 3,5 to 3,2 places the cursor at
      // character 2 and selects 5 - 2 + 1 = 4. Equal characters select one.
      count = fromChar < toChar ? toChar - fromChar + 1 : fromChar - toChar + 1;
    } else if (fromLine < toLine) {
      // Across lines count is no longer a length but the character reached on the last line, and
      // lineCount the number of lines below the start. From 2,2 to 3,3 gives a cursor at 2,2,
      // lineCount 1 and count 3.
      placed = place(w, fromChar, fromLine);
      lineCount = toLine - fromLine;
      count = toChar;
    } else {
      // A backward range is placed from its end, so it selects the same text as the forward one.
      placed = place(w, toChar, toLine);
      lineCount = fromLine - toLine;
      count = fromChar;
    }
    // After a failed placing nothing is selected, because the extent would be measured from
    // wherever the cursor happened to be; the answer stays -1.
    if (placed != -1) call_export("RTC_SelectText", r, w, count, lineCount);
  });
}

// The selection's ends into two or four long variables (from line and
// character, then to line and character), as the library fills them; the
// answer is the band that holds the insertion point.
std::int32_t rtcPosition(ob_this* s, std::uint32_t argc) {
  Call c(s);
  const bool both = argc > 2;
  kvvm::sysfunc::Variable places[4];
  places[0] = c.variable();
  places[1] = c.variable();
  if (both) {
    places[2] = c.variable();
    places[3] = c.variable();
  }
  // Tested after all variables are taken and before any window is asked, so a null answer leaves
  // the variables unassigned.
  if (c.null()) return c.null_result();
  if (const HWND own = c.window()) {
    // Only the receiver's own window counts here; the engine's window is not tried.
    const HWND w = record_window(c, own, Look::Own);
    if (!w) return c.integer_result(0);  // detail, the arguments left alone
    std::int32_t ends[4] = {0, 0, 0, 0}, answered = 0;
    // The library is told the argument count, and it changes the meaning of the first pair: with
    // two it is the insertion point, with four the end away from it, the insertion point following
    // in the second pair.
    if (call_export("RTC_Position", &answered, w, &ends[0], &ends[1], &ends[2], &ends[3],
                    static_cast<std::int32_t>(argc))) {
      // The variables are assigned only after the export was called, so they keep their values if
      // it could not be. The band is asked for in either case.
      for (int i = 0; i < (both ? 4 : 2); ++i) kvvm::sysfunc::assign_long(s, places[i], ends[i]);
    }
  }
  // Without a window the question reaches nobody and counts as detail.
  const auto band = static_cast<std::int32_t>(c.send(kRtcCurrentBand));
  // Only the bands 0 to 2 are passed on; an answer such as 7 becomes -1.
  return c.integer_result(band >= 0 && band <= 2 ? band : -1);
}

}  // extern "C"
