// Formatting of the selection, margins, paper and units, the control's
// property handlers, its pointer and the layout of the bars.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/text/text.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"
#include "platform/gdi/windowdc.h"
#include "platform/gdi/devcaps.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

// Applies text formatting, page geometry, view settings and bar visibility to the text control
// behind a window, and reads them back. Most exports turn the window into its record with
// rtc_ready or rtc_instance, give up with an error value when there is none, and then work on the
// record's textHost. Lengths are twips in the text host but 1/1000 or 1/2540 inch for callers, so
// they pass through rtc_to_twips and rtc_from_twips with the unit from rtc_unit. The RTC_Attr
// handlers write from *value when set is nonzero and otherwise read into it. Changes to the bars
// end in rtc_layout, which divides the client area again, and strings kept in the record are pool
// copies released through the null-tolerant rtc_pool_free.
void rtc_pool_free(RTCInstance* r, void* block) {
  if (block) kvstg_fee(r->storage, block);
}

// The unit is the number of steps in an inch, and an inch has 1440 twips. At 2540, a value of 1000
// gives 566.928 + 0.5, cut to 567. The added half rounds to nearest for values from zero up; other
// units pass through unchanged.
std::int32_t rtc_to_twips(std::int32_t value, std::int32_t unit) {
  if (unit == 1000) return static_cast<std::int32_t>(value * 1.44 + 0.5);
  if (unit == 2540) return static_cast<std::int32_t>(value * 0.566928 + 0.5);
  return value;
}

// The reverse of rtc_to_twips, but not always exact: at 2540 steps to the inch a twip is the
// coarser measure, so 1 becomes 1 twip and comes back as 2, while 1000 becomes 567 and comes back
// as 1000.
std::int32_t rtc_from_twips(std::int32_t twips, std::int32_t unit) {
  if (unit == 1000) return static_cast<std::int32_t>(twips * 0.6944444444444444 + 0.5);
  if (unit == 2540) return static_cast<std::int32_t>(twips * 1.7638924166737222 + 0.5);
  return twips;
}

// Measure unit 2 of the text host stands for 1000; everything else, a missing text host included,
// gives 2540. RTC_Attr_Unit must keep to the same pairing.
std::int32_t rtc_unit(RTCInstance* r) { return r->textHost && r->textHost->GetMeasureUnit() == 2 ? 1000 : 2540; }

// The flag bits are tested in this order and the first one set decides, whatever the low bits
// hold. With no tested flag the low 24 bits are the colour itself, as 0x00BBGGRR.
std::uint32_t rtc_color(std::uint32_t c) {
  if (c & (1u << 30)) return gdi::get_sys_color(kvp::COLOR_WINDOW);
  if (c & (1u << 25)) return gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (c & (1u << 28)) return gdi::get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (c & (1u << 26)) return gdi::get_sys_color(kvp::COLOR_BTNFACE);
  if (c & (1u << 27)) {
    // With bit 27 the low 24 bits are an index: 0x08000005 asks for system colour 5. From 128 on
    // the colours are fixed here, 128 being blue and 129 red in COLORREF order.
    const std::uint32_t index = c & 0xFFFFFF;
    if (index < 128) return gdi::get_sys_color(static_cast<std::int32_t>(index));
    switch (index) {
      case 128: return 0xFF0000;
      case 129: return 0x0000FF;
      case 130:
      case 131: return 0x800080;
      default: return 0xFFFFFF;
    }
  }
  return c & 0xFFFFFF;
}

void rtc_set_margins(HWND control, std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return;
  const std::int32_t unit = rtc_unit(r);
  // The record keeps the margins in the caller's unit, while the text host below gets twips.
  // RTC_Attr_Margin and the paper size limits read the record's values, so both sets have to be
  // written together.
  r->printSetup.marginLeft = left;
  r->printSetup.marginRight = right;
  r->printSetup.marginTop = top;
  r->printSetup.marginBottom = bottom;
  CKVTxTextCtl* t = r->textHost;
  t->SetPageMarginL(rtc_to_twips(left, unit));
  t->SetPageMarginT(rtc_to_twips(top, unit));
  t->SetPageMarginR(rtc_to_twips(right, unit));
  t->SetPageMarginB(rtc_to_twips(bottom, unit));
}

// Call this after the new width or height has reached the text host, since the orientation is
// worked out from the current page. A square page counts as landscape (1); without a text host the
// result is 2.
void rtc_paper_changed(RTCInstance* r) {
  r->printSetup.paperSize = -1;
  const bool landscape = r->textHost && r->textHost->GetPageWidth() >= r->textHost->GetPageHeight();
  r->printSetup.orientation = landscape ? 1 : 2;
}

// Zero locks and nonzero unlocks. Windows can hold only one window locked this way at a time, so
// each lock needs its unlock soon after; the refresh then redraws what was held back.
void rtc_lock_update(HWND control, std::int32_t unlock) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return;
  if (!unlock) {
    usr::lock_window_update(r->hwndText);
  } else {
    usr::lock_window_update(nullptr);
    r->textHost->Refresh();
  }
}

std::int32_t rtc_set_scroll_bars(RTCInstance* r) {
  if (!r->textHost) return -1;
  // Bit 0 of the code stands for the horizontal bar and bit 1 for the vertical one, so both
  // together give 3.
  const std::int32_t bars = r->hScrollBar && r->vScrollBar ? 3 : r->vScrollBar ? 2 : r->hScrollBar ? 1 : 0;
  r->textHost->SetScrollBars(bars);
  // Without a horizontal bar the user could not scroll a shifted view back, so it returns to the
  // left edge.
  if (bars != 1 && bars != 3) r->textHost->SetScrollPosX(0);
  return 0;
}

namespace {
// The areas are in client coordinates of the control. A docked bar that is not shown has an area
// of no height.
struct Rects {
  gdi::Rect document, toolBar, ruler, statusBar;
};

// Takes the button bar and the ruler from the top, then the status bar from the bottom, and leaves
// the rest to the document. A client area of 600 by 400 with all bars gives 0 to 25, 25 to 50, 380
// to 400, and 50 to 380 for the document.
Rects layout_rects(HWND control, RTCInstance* r) {
  gdi::Rect client{};
  usr::get_client_rect(control, &client);
  const std::int32_t w = client.right, h = client.bottom;
  Rects out{};
  std::int32_t top = 0;
  const bool barsApart = r->inPlaceEditor != 0;  // the floating button bar takes no room
  if (r->showButtonBar && r->buttonBarHost && !barsApart) {
    const std::int32_t bar = h < 26 ? h : 25;
    out.toolBar = {0, 0, w, bar};
    top = bar;
  } else if (barsApart) {
    out.toolBar = {0, 0, 825, 25};
  } else {
    out.toolBar = {0, 0, w, 0};
  }
  if (r->showRuler && r->rulerHost) {
    // The ruler gets what is left below the button bar: with a height of 30 the bar takes 25 and
    // the ruler 5.
    const std::int32_t bar = std::min(25, h - top);
    out.ruler = {0, top, w, top + bar};
    top += bar;
  } else {
    out.ruler = {0, top, w, top};
  }
  std::int32_t bottom = h;
  if (r->showStatusBar && r->statusBarHost) {
    // The status bar appears only if at least one row remains for the document. With top at 50, a
    // height of 70 gives it nothing, and 71 puts it at 51 to 71.
    if (h > top + 20) {
      out.statusBar = {0, h - 20, w, h};
      bottom = h - 20;
    } else {
      out.statusBar = {0, top, w, top};
    }
  } else {
    out.statusBar = {0, h, w, h};
  }
  out.document = {0, top, w, std::max(top, bottom)};
  return out;
}

// A false visible moves the window without hiding it; hiding a bar is done where its setting
// changes, in the bar template.
void place(CKVAxTxContainer* host, const gdi::Rect& rc, bool visible) {
  if (!host || !host->m_hWnd) return;
  usr::move_window(host->m_hWnd, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, true);
  if (visible) usr::show_window(host->m_hWnd, kvp::SW_SHOW);
}
}  // namespace

void rtc_layout(HWND control, RTCInstance* r) {
  if (!control || !r) return;
  const Rects rc = layout_rects(control, r);
  // With either editor present the ruler and the status bar are left where they are. The button
  // bar stays put only for inPlaceEditor.
  const bool apart = r->inPlaceEditor || r->hiddenEditor;
  if (r->buttonBarHost && !r->inPlaceEditor) place(r->buttonBarHost, rc.toolBar, r->showButtonBar != 0);
  if (!apart) {
    place(r->rulerHost, rc.ruler, r->showRuler != 0);
    place(r->statusBarHost, rc.statusBar, r->showStatusBar != 0);
  }
  if (r->textHost && r->textHost->m_hWnd) {
    // The text window is resized even during a preview but not shown, so that it does not come up
    // over the preview. The preview is fitted afterwards.
    place(r->textHost, rc.document, !r->textHost->IsPreviewShown());
    r->textHost->FitPreview(control);
    const std::int32_t bars = r->textHost->GetScrollBars();
    if (bars != 1 && bars != 3) r->textHost->SetScrollPosX(0);
  }
}

// The name is matched without regard to case, so "ibeam!" finds IBEAM! and gives 3. An unknown
// name writes pointer code 0, and so does a null one, for which the record keeps ARROW! as the
// name. The result is 1, or -1 without a record.
std::int32_t rtc_set_cursor(HWND control, const char16_t* name) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  static const struct {
    const char16_t* name;
    std::int32_t code;
  } kPointers[] = {{u"ARROW!", 1},     {u"CROSS!", 2},    {u"BEAM!", 3},       {u"IBEAM!", 3},    {u"ICON!", 4},
                   {u"SIZE!", 5},      {u"SIZENESW!", 6}, {u"SIZENS!", 7},     {u"SIZENWSE!", 8}, {u"SIZEWE!", 9},
                   {u"UPARROW!", 10},  {u"HOURGLASS!", 11}, {u"HYPERLINK!", 12}};
  std::u16string upper = name ? std::u16string(name) : std::u16string(u"ARROW!");
  for (char16_t& c : upper) c = text::char_upper(c);
  std::int32_t code = 0;
  if (name)
    for (const auto& p : kPointers)
      if (upper == p.name) code = p.code;
  // The record owns its own upper-case copy; the old one is released before the pointer is
  // replaced.
  char16_t* copy = rtc_pool_copy(r, upper.c_str());
  rtc_pool_free(r, r->pointerName);
  r->pointerName = copy;
  r->textHost->Write(u"MousePointer", VT_I2, &code);
  return 1;
}

// ------------------------------------------------------------- exports

RTC_API std::int32_t RTC_SetCursor(HWND control, const char16_t* name) { return rtc_set_cursor(control, name); }

RTC_API std::int32_t RTC_GetAlignment(HWND control) {
  RTCInstance* r = rtc_ready(control);
  return r ? r->textHost->GetAlignment() : -1;
}
RTC_API std::int32_t RTC_SetAlignment(HWND control, std::int32_t alignment) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  r->textHost->SetAlignment(alignment);
  return 1;
}

namespace {
// Only the value 1 counts as set; anything else the text host reports reads as 0. The none
// argument is the answer when there is no record, and it differs between the exports below:
// underline gives 0 there, the others -1.
std::int32_t flag_of(HWND control, std::int32_t (CKVTxText::*get)(), std::int32_t none) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return none;
  return (r->textHost->*get)() == 1 ? 1 : 0;
}
}  // namespace

RTC_API std::int32_t RTC_GetTextBold(HWND control) { return flag_of(control, &CKVTxText::GetFontBold, -1); }
RTC_API std::int32_t RTC_GetTextItalic(HWND control) { return flag_of(control, &CKVTxText::GetFontItalic, -1); }
RTC_API std::int32_t RTC_GetTextStrikeOut(HWND control) { return flag_of(control, &CKVTxText::GetFontStrikethru, -1); }
RTC_API std::int32_t RTC_GetTextUnderline(HWND control) { return flag_of(control, &CKVTxText::GetFontUnderline, 0); }
// Subscript and superscript report 0 without consulting the control.
RTC_API std::int32_t RTC_GetTextSubscript(HWND) { return 0; }
RTC_API std::int32_t RTC_GetTextSuperscript(HWND) { return 0; }

RTC_API std::int32_t RTC_GetTextColor(HWND control) {
  RTCInstance* r = rtc_ready(control);
  return r ? r->textHost->GetForeColor() : -1;
}
// The colour goes to the text host as it is, without the flag handling of rtc_color.
RTC_API std::int32_t RTC_SetTextColor(HWND control, std::uint32_t color) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  r->textHost->SetForeColor(static_cast<std::int32_t>(color));
  return 1;
}
RTC_API std::int32_t RTC_GetTextBKColor(HWND control) {
  RTCInstance* r = rtc_ready(control);
  return r ? r->textHost->GetTextBkColor() : -1;
}
RTC_API std::int32_t RTC_SetTextBKColor(HWND control, std::uint32_t color) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  r->textHost->SetTextBkColor(static_cast<std::int32_t>(color));
  return 1;
}
// All four attributes are written on each call, so a caller that changes one must pass the present
// state of the others. The two unnamed arguments are ignored.
RTC_API std::int32_t RTC_SetTextStyle(HWND control, std::int32_t bold, std::int32_t underline, std::int32_t,
                                      std::int32_t, std::int32_t italic, std::int32_t strikeOut) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  r->textHost->SetFontBold(bold ? 1 : 0);
  r->textHost->SetFontUnderline(underline ? 1 : 0);
  r->textHost->SetFontItalic(italic ? 1 : 0);
  r->textHost->SetFontStrikethru(strikeOut ? 1 : 0);
  return 1;
}

RTC_API std::int32_t RTC_GetSpacing(HWND control) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  // The property is a percentage held in a short. 150 gives 1 and 200 gives 2; everything else,
  // such as 120 or the default -1, reads as 0.
  const std::int32_t s = static_cast<std::int16_t>(r->textHost->ReadLong(u"LineSpacing", -1));
  return s == 150 ? 1 : s == 200 ? 2 : 0;
}
RTC_API std::int32_t RTC_SetSpacing(HWND control, std::int32_t spacing) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  // Values other than 1 and 2 set single spacing, so reading 120 percent as 0 and writing that 0
  // back makes it 100.
  r->textHost->WriteShort(u"LineSpacing", spacing == 1 ? 150 : spacing == 2 ? 200 : 100);
  return 1;
}

// Settings 1 and 2 are the right and left page margins, not paragraph indents; only 3 reads the
// indent. An unknown number gives 0, which cannot be told from a real zero.
RTC_API std::int32_t RTC_GetParagraphSetting(HWND control, std::int32_t which) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  std::int32_t twips = 0;
  if (which == 1) twips = r->textHost->GetPageMarginR();
  else if (which == 2) twips = r->textHost->GetPageMarginL();
  else if (which == 3) twips = static_cast<std::int16_t>(r->textHost->ReadLong(u"IndentL", -1));
  else return 0;
  return rtc_from_twips(twips, rtc_unit(r));
}
RTC_API std::int32_t RTC_SetParagraphSetting(HWND control, std::int32_t which, std::int32_t value) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  // Converted before the setting is chosen, since all three are stored in twips. An unknown number
  // changes nothing and still returns 1.
  const std::int32_t twips = rtc_to_twips(value, rtc_unit(r));
  if (which == 1) r->textHost->SetPageMarginR(twips);
  else if (which == 2) r->textHost->SetPageMarginL(twips);
  else if (which == 3) r->textHost->WriteShort(u"IndentL", twips);
  return 1;
}

// The array must hold four values in the order left, right, top, bottom, the same order
// RTC_SetMargins takes. It is left untouched when there is no record. The values are converted
// back from twips and can differ by a step from those set.
RTC_API void RTC_GetMargins(HWND control, std::int32_t* margins) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !margins) return;
  const std::int32_t unit = rtc_unit(r);
  margins[0] = rtc_from_twips(r->textHost->GetPageMarginL(), unit);
  margins[1] = rtc_from_twips(r->textHost->GetPageMarginR(), unit);
  margins[2] = rtc_from_twips(r->textHost->GetPageMarginT(), unit);
  margins[3] = rtc_from_twips(r->textHost->GetPageMarginB(), unit);
}
RTC_API void RTC_SetMargins(HWND control, const std::int32_t* margins) {
  if (margins) rtc_set_margins(control, margins[0], margins[1], margins[2], margins[3]);
}

// ------------------------------------------------------------ properties

namespace {
// For properties that live in the record alone and need nothing done when they change.
std::int32_t get_or_set(std::int32_t* value, std::int32_t set, std::int32_t& field) {
  if (!value) return -1;
  if (set) field = *value;
  else *value = field;
  return 0;
}
}  // namespace

RTC_API std::int32_t RTC_Attr_UndoDepth() { return 50; }

RTC_API std::int32_t RTC_Attr_SelectLength(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetSelLength(*value);
  else *value = r->textHost->GetSelLength();
  return 0;
}
RTC_API std::int32_t RTC_Attr_SelectStart(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetSelStart(*value);
  else *value = r->textHost->GetSelStart();
  return 0;
}
RTC_API std::int32_t RTC_Attr_BackColor(HWND control, std::uint32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  CKVTxTextCtl* t = r->textHost;
  // The format-selection mode is switched on for both reading and writing the colour, and the
  // user's own setting is put back at the end. An early return between the two would leave it
  // switched on.
  const bool format = t->GetFormatSelection();
  t->SetFormatSelection(1);
  if (set) {
    // The record owns the brush, so the old one is deleted before its handle is overwritten. Brush
    // and backColor must stay the same colour.
    if (r->hbrBack) gdi::delete_object(r->hbrBack);
    r->hbrBack = gdi::create_solid_brush(*value);
    r->backColor = *value;
    t->SetBackColor(static_cast<std::int32_t>(*value));
  } else {
    *value = static_cast<std::uint32_t>(t->GetBackColor());
  }
  t->SetFormatSelection(format ? 1 : 0);
  return 0;
}
RTC_API std::int32_t RTC_Attr_InputFieldBackColor(HWND control, std::uint32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) {
    r->inputFieldBackColor = *value;
    r->textHost->SetInputFieldBackColor(*value);
  } else {
    *value = r->textHost->GetInputFieldBackColor();
  }
  return 0;
}
RTC_API std::int32_t RTC_Attr_Modified(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetModified(*value != 0);
  else *value = r->textHost->GetModified() ? 1 : 0;
  return 0;
}
RTC_API std::int32_t RTC_Attr_PopMenu(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  return r ? get_or_set(value, set, r->popMenu) : -1;
}
RTC_API std::int32_t RTC_Attr_HeaderFooter(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  if (!set) *value = r->headerFooter;
  return 0;
}
RTC_API std::int32_t RTC_Attr_ReadOnly(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) {
    // The text host gets just 2 or 0, while the record keeps the caller's number: setting 5 gives
    // edit mode 2 and reads back as 5.
    r->textHost->SetEditMode(*value ? 2 : 0);
    r->displayOnly = *value;
  } else {
    *value = r->displayOnly;
  }
  return 0;
}
RTC_API std::int32_t RTC_Attr_ControlCharsVisible(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetControlChars(*value ? 1 : 0);
  else *value = r->textHost->GetControlChars() ? 1 : 0;
  return 0;
}
RTC_API std::int32_t RTC_Attr_WordWrap(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetWordWrapMode(*value ? 1 : 0);
  else *value = r->textHost->GetWordWrapMode() == 1 ? 1 : 0;
  return 0;
}
RTC_API std::int32_t RTC_Attr_PictureFrame(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) r->textHost->SetImageDisplayMode(*value ? 1 : 0);
  else *value = r->textHost->GetImageDisplayMode() == 1 ? 1 : 0;
  return 0;
}
// Setting this does more than flip a flag: it rewrites the text of the input fields, in the body
// and in headers and footers, with either their names or their data. RTC_Attr_InputFieldsVisible
// relies on that to refresh the fields.
RTC_API std::int32_t RTC_Attr_InputFieldNamesVisible(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  CKVTxTextCtl* t = r->textHost;
  if (!set) {
    *value = t->GetInputFieldNamesVisible() ? 1 : 0;
    return 0;
  }
  t->SetInputFieldNamesVisible(*value != 0);
  // Rewriting fields moves the selection, the current field and the active part, so all of them
  // are saved here and restored after the loop.
  const std::int32_t start = t->GetSelStart(), length = t->GetSelLength();
  const std::int32_t current = t->GetFieldCurrent();
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  const auto* table = static_cast<const RTC_FieldTable*>(r->fieldTable);
  // Field ids start at 10. Without a table the last id is 9 and the loop does not run.
  const std::int32_t last = table ? table->lastId : 9;
  for (std::int32_t id = 10; id <= last; ++id) {
    RTC_FieldEntry* e = RTC_IFEntry(r, id);
    if (!e) continue;
    // While fields are invisible each shows a single space; otherwise the name or the data,
    // depending on *value.
    const char16_t* shown = t->GetInputFieldsVisible() ? (*value ? e->name : e->data) : u" ";
    if (!shown) continue;
    // An empty text is turned into a space only if the environment variable starts with t or T, so
    // "true" switches this on and "1" does not.
    if (!*shown && std::getenv("RTE_REPLACE_NULL_WT_SPACE") &&
        (std::getenv("RTE_REPLACE_NULL_WT_SPACE")[0] == 't' || std::getenv("RTE_REPLACE_NULL_WT_SPACE")[0] == 'T'))
      shown = u" ";
    const std::u16string text = shown;
    for (std::int32_t k = e->occurrenceCount; k-- > 0;) {
      // A reference packs the part into bits 16 to 23 and the field number into the low 16 bits:
      // 0x00040007 is field 7 in part 4. Values of zero or less are skipped.
      const std::int32_t ref = e->occurrences[k];
      if (ref <= 0) continue;
      // The part has to be selected first, because the field calls that follow act on what is
      // selected.
      t->SelectHeaderFooter((ref >> 16) & 0xFF, false);
      t->SetFieldCurrent(ref & 0xFFFF);
      t->SetFieldText(text.c_str());
    }
  }
  // The part comes back before the selection, whose positions belong to it, and the current field
  // comes last.
  t->SelectHeaderFooter(part, false);
  t->SetSelStart(start);
  t->SetSelLength(length);
  t->SetFieldCurrent(current);
  if (current > 0) t->FieldSetInputPos(2);
  return 0;
}
RTC_API std::int32_t RTC_Attr_InputFieldsVisible(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (set) {
    r->textHost->SetInputFieldsVisible(*value != 0);
    // The names setting is written back unchanged, only to make that handler redo the field texts
    // under the new visibility.
    std::int32_t names = r->textHost->GetInputFieldNamesVisible() ? 1 : 0;
    RTC_Attr_InputFieldNamesVisible(control, &names, 1);
  } else {
    *value = r->textHost->GetInputFieldsVisible() ? 1 : 0;
  }
  return 0;
}
RTC_API std::int32_t RTC_Attr_HScrollBar(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  if (!set) {
    *value = r->hScrollBar;
    return 0;
  }
  // The record is updated first because rtc_set_scroll_bars works out the combined code from both
  // fields. Without a text host it returns -1, though the new value stays in the record.
  r->hScrollBar = *value;
  return rtc_set_scroll_bars(r);
}
RTC_API std::int32_t RTC_Attr_VScrollBar(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  if (!set) {
    *value = r->vScrollBar;
    return 0;
  }
  r->vScrollBar = *value;
  return rtc_set_scroll_bars(r);
}

namespace {
// Shared by the ruler, status bar and button bar handlers; the member pointers pick the host, the
// visibility field and the text host call that links the bar. It acts only on a real change, so
// showing a bar that is already shown costs no new layout.
template <class Host>
std::int32_t bar(HWND control, std::int32_t* value, std::int32_t set, Host* RTCInstance::*host,
                 std::int32_t RTCInstance::*shown, bool (CKVTxText::*link)(std::int32_t)) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (!set) {
    *value = r->*shown;
    return 0;
  }
  Host* h = r->*host;
  if (r->*shown && *value == 0) {
    if (h) usr::show_window(h->m_hWnd, kvp::SW_HIDE);
    // The field must change before rtc_layout runs, as the layout reads it to decide how much room
    // the bar takes. The zero handle unlinks the bar from the text host.
    r->*shown = 0;
    (r->textHost->*link)(0);
    rtc_layout(control, r);
  } else if (!(r->*shown) && *value != 0) {
    if (h) usr::show_window(h->m_hWnd, kvp::SW_SHOW);
    // The setting is turned on even if the bar has no host; the text host then gets handle 0, and
    // the layout gives the bar no height.
    r->*shown = 1;
    (r->textHost->*link)(h ? h->GethWnd() : 0);
    rtc_layout(control, r);
  }
  return 0;
}
}  // namespace

RTC_API std::int32_t RTC_Attr_RulerBar(HWND control, std::int32_t* value, std::int32_t set) {
  return bar(control, value, set, &RTCInstance::rulerHost, &RTCInstance::showRuler, &CKVTxText::SetRulerHandle);
}
RTC_API std::int32_t RTC_Attr_StatusBar(HWND control, std::int32_t* value, std::int32_t set) {
  return bar(control, value, set, &RTCInstance::statusBarHost, &RTCInstance::showStatusBar, &CKVTxText::SetStatusBarHandle);
}
RTC_API std::int32_t RTC_Attr_ToolBar(HWND control, std::int32_t* value, std::int32_t set) {
  return bar(control, value, set, &RTCInstance::buttonBarHost, &RTCInstance::showButtonBar, &CKVTxText::SetButtonBarHandle);
}

RTC_API std::int32_t RTC_Attr_Unit(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  if (!set) {
    *value = rtc_unit(r);
    return 0;
  }
  // Anything but 1000 is taken as 2540, and rtc_unit reads it back that way.
  const std::int32_t code = *value == 1000 ? 2 : 1;
  r->textHost->SetMeasureUnit(code);
  if (r->hwndRuler) {
    if (!r->rulerHost) return -1;
    r->rulerHost->SetScaleUnits(code);
  }
  // The engine receives the unit value itself, such as 1000, not the code that the text host and
  // the ruler get.
  if (rtc_presentation(r) && rtc_engine()) rtc_engine()->vtbl->rprte_set_units(rtc_engine(), r->rowpaneHandle, *value);
  return 0;
}

RTC_API std::int32_t RTC_Attr_Margin(HWND control, std::int32_t* value, std::int32_t which, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  // The numbers run right, left, top, bottom, with 1 and 2 as in RTC_GetParagraphSetting. For an
  // unknown number the pointer is null: reading leaves *value alone, and both directions still
  // return 0.
  std::int32_t* m = which == 1 ? &r->printSetup.marginRight : which == 2 ? &r->printSetup.marginLeft
                  : which == 3 ? &r->printSetup.marginTop : which == 4 ? &r->printSetup.marginBottom : nullptr;
  if (!set) {
    if (m) *value = *m;
    return 0;
  }
  if (m) *m = *value;
  // All four margins are sent again, so the text host ends up with the same set as the record.
  rtc_set_margins(control, r->printSetup.marginLeft, r->printSetup.marginRight, r->printSetup.marginTop,
                  r->printSetup.marginBottom);
  return 0;
}

RTC_API std::int32_t RTC_Attr_PaperWidth(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  const std::int32_t unit = rtc_unit(r);
  if (!set) {
    *value = rtc_from_twips(r->textHost->GetPageWidth(), unit);
    return 0;
  }
  // At least 1440 twips, one inch, must remain between the margins. With unit 1000 and margins of
  // 1000 each the minimum is 4320, so a width of 3000 is taken and 2999 (4319 twips) is ignored;
  // the result is 0 either way.
  const std::int32_t minimum = rtc_to_twips(r->printSetup.marginLeft + r->printSetup.marginRight, unit) + 1440;
  const std::int32_t twips = rtc_to_twips(*value, unit);
  if (twips >= minimum) {
    r->textHost->SetPageWidth(twips);
    rtc_paper_changed(r);
  }
  return 0;
}
RTC_API std::int32_t RTC_Attr_PaperHeight(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  const std::int32_t unit = rtc_unit(r);
  if (!set) {
    *value = rtc_from_twips(r->textHost->GetPageHeight(), unit);
    return 0;
  }
  // The same one-inch rule as for the width, here between the top and bottom margins.
  const std::int32_t minimum = rtc_to_twips(r->printSetup.marginTop + r->printSetup.marginBottom, unit) + 1440;
  const std::int32_t twips = rtc_to_twips(*value, unit);
  if (twips >= minimum) {
    r->textHost->SetPageHeight(twips);
    rtc_paper_changed(r);
  }
  return 0;
}
RTC_API std::int32_t RTC_Attr_PaperOrientation(HWND control, std::int32_t* value, std::int32_t set) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !value) return -1;
  CKVTxTextCtl* t = r->textHost;
  const std::int32_t w = t->GetPageWidth(), h = t->GetPageHeight();
  if (!set) {
    *value = w >= h ? 1 : 0;
    return 0;
  }
  // Width and height are swapped only if the page lies the wrong way: 12240 by 15840 with a
  // nonzero value becomes 15840 by 12240. A square page is left as it is.
  if ((*value && w < h) || (!*value && w > h)) {
    t->SetPageWidth(h);
    t->SetPageHeight(w);
  }
  // Callers use 1 and 0, the print setup 1 and 2. The paper size stays, since it is the same sheet
  // turned round.
  r->printSetup.orientation = *value ? 1 : 2;
  return 0;
}
RTC_API std::int32_t RTC_Attr_DocumentName(HWND control, char16_t** value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  if (set) {
    // The copy must come before the release: a caller may hand back the very pointer it got from
    // reading, which is the block freed on the next line.
    char16_t* copy = rtc_pool_copy(r, *value ? *value : u"");
    rtc_pool_free(r, const_cast<char16_t*>(r->printSetup.documentName));
    r->printSetup.documentName = copy;
  } else {
    *value = const_cast<char16_t*>(r->printSetup.documentName ? r->printSetup.documentName : u"");
  }
  return 0;
}
// Reading hands out the record's own string, which the caller must not free and which the next
// pointer change releases. Setting reduces the 1 or -1 of rtc_set_cursor to 0 or -1.
RTC_API std::int32_t RTC_Attr_Pointer(HWND control, char16_t** value, std::int32_t set) {
  RTCInstance* r = rtc_instance(control);
  if (!r || !value) return -1;
  if (set) return rtc_set_cursor(control, *value) < 0 ? -1 : 0;
  *value = r->pointerName;
  return 0;
}

// The out buffer needs room for four units. At most three units after the last dot are copied, so
// "report.html" gives "htm"; a name without a dot, or a null one, gives an empty string.
RTC_API void RTC_GetExtension(const char16_t* name, char16_t* out) {
  if (!out) return;
  out[0] = 0;
  if (!name) return;
  const std::u16string_view n(name);
  const std::size_t dot = n.rfind(u'.');
  if (dot == std::u16string_view::npos) return;
  const std::u16string_view ext = n.substr(dot + 1, 3);
  std::copy(ext.begin(), ext.end(), out);
  out[ext.size()] = 0;
}

RTC_API std::uint32_t RTC_UtilColor(std::uint32_t value) { return rtc_color(value); }
RTC_API RTCInstance* RTC_UtilGetProp(HWND control) { return rtc_instance(control); }

RTC_API std::int32_t RTC_UtilPixelsToTwips(HWND control, std::int32_t value) {
  HDC dc = gdi::get_dc(control);
  // Without a device context 96 dpi is assumed, so 10 pixels become 150 twips. The vertical
  // resolution serves for every value, and the 64-bit product keeps large values from overflowing.
  const std::int32_t dpi = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
  if (dc) gdi::release_dc(control, dc);
  return dpi > 0 ? static_cast<std::int32_t>(static_cast<std::int64_t>(value) * 1440 / dpi) : value;
}

RTC_API std::int32_t RTC_UtilGetLogFont(HWND control, gdi::LogFont* f) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !f) return 0;
  CKVTxTextCtl* t = r->textHost;
  // Clearing the structure also terminates the face name, as at most 31 of its 32 units are filled
  // below.
  std::memset(f, 0, sizeof *f);
  // The height is the text host's font size as reported, not a device height; RTC_UtilSetLogFont
  // takes it back the same way.
  f->lfHeight = static_cast<std::int16_t>(t->GetFontSize());
  f->lfItalic = static_cast<std::uint8_t>(t->GetFontItalic());
  f->lfUnderline = static_cast<std::uint8_t>(t->GetFontUnderline());
  f->lfStrikeOut = static_cast<std::uint8_t>(t->GetFontStrikethru());
  if (const char16_t* name = t->GetFontName())
    std::char_traits<char16_t>::copy(f->lfFaceName, name, std::min<std::size_t>(31, std::char_traits<char16_t>::length(name)));
  f->lfWeight = t->GetFontBold() == 1 ? 700 : 400;
  return 1;
}

RTC_API std::int32_t RTC_UtilSetLogFont(HWND control, const gdi::LogFont* f) {
  RTCInstance* r = rtc_ready(control);
  if (!r || !f) return 0;
  CKVTxTextCtl* t = r->textHost;
  // A LOGFONT height may be negative, so only its magnitude is used as the size.
  t->SetFontSize(std::abs(f->lfHeight));
  t->SetFontItalic(f->lfItalic);
  t->SetFontUnderline(f->lfUnderline);
  t->SetFontStrikethru(f->lfStrikeOut);
  // One unit longer than lfFaceName, so the copy is terminated even if the name fills the whole
  // field.
  char16_t face[33] = {};
  std::memcpy(face, f->lfFaceName, sizeof f->lfFaceName);
  t->SetFontName(face);
  // Only a weight of exactly 700 turns bold on, matching the 700 or 400 that RTC_UtilGetLogFont
  // gives; 600 or 800 turns it off.
  t->SetFontBold(f->lfWeight == 700 ? 1 : 0);
  return 1;
}

// Works only in view mode 2 and returns -1 in the others. A result of 1 does not prove that a part
// was opened, as it is also returned when none could be activated.
RTC_API std::int32_t RTC_ShowHeadFoot(HWND control, std::int32_t show, std::int32_t header) {
  RTCInstance* r = rtc_ready(control);
  if (!r) return -1;
  CKVTxTextCtl* t = r->textHost;
  if (t->GetViewMode() != 2) return -1;
  if (!show) {
    if (t->ActivateHeaderFooter(0)) {
      t->HeaderFooterSelect(0);
      t->HeaderFooterSelect(16);
    }
    return 1;
  }
  // A header is looked for as part 1 and then 2, a footer as part 4 and then 8; the second is
  // tried only if the first cannot be activated.
  const std::int32_t first = header ? 1 : 4, second = header ? 2 : 8;
  std::int32_t part = first;
  if (!t->ActivateHeaderFooter(first)) {
    part = second;
    if (!t->ActivateHeaderFooter(second)) return 1;
  }
  // The selection is cleared with 0 before the activated part is chosen.
  t->HeaderFooterSelect(0);
  t->HeaderFooterSelect(part);
  return 1;
}
