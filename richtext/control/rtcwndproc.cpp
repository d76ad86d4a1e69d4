// The window procedure of the class "KVRICHTEXT": standard messages, the
// engine's Rowpane messages in presentation mode, and the control's private
// messages 3000 to 3164 and 4240.
#include <algorithm>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "base/install/install.h"
#include "base/memory/kvstg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/controls/controls.h"
#include "platform/gdi/text.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/sysparams.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"
#include "richtext/control/rtcsheets.h"
#include "richtext/textfile/rtctextfile.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

LRESULT rtc_component_event(HWND control, std::uint32_t low, std::uint32_t code, LPARAM argument);
LRESULT rtc_notify_parent(HWND control, RTCInstance* r, std::int32_t code);
void rtc_notify_engine(RTCInstance* r, std::int32_t code, std::initializer_list<std::intptr_t> args);
std::int32_t rtc_undo_kind(RTCInstance* r);

namespace {

constexpr std::uint32_t RTC_STATUSTEXT = 5555;

// A message passed to the engine's report-control procedure; 0 without it.
LRESULT to_engine(RTCInstance* r, std::uint32_t m, WPARAM wp, LPARAM lp) {
  kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
  if (!e || !r->rowpaneHandle) return 0;
  std::intptr_t result = 0;
  e->vtbl->CallOriginalWindowProc(e, r->rowpaneHandle, m, wp, lp, &result);
  return result;
}

std::int32_t text_length(CKVTxText* t) {
  const char16_t* s = t->GetText();
  return s ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(s)) : 0;
}

LRESULT copy_text(CKVTxText* t, WPARAM size, LPARAM buffer) {
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (!out || size == 0) return 0;
  const char16_t* s = t->GetText();
  const std::size_t n = s ? std::min<std::size_t>(std::char_traits<char16_t>::length(s), size - 1) : 0;
  if (n) std::memcpy(out, s, n * sizeof(char16_t));
  out[n] = 0;
  return static_cast<LRESULT>(n);
}

void send_status(HWND control, RTCInstance* r, std::uint32_t id) {
  if (!r->painterContext) return;
  const HWND s = reinterpret_cast<HWND>(
      usr::get_window_long_ptr(reinterpret_cast<HWND>(usr::get_window_long_ptr(control, kvp::GWLP_HWNDPARENT)),
                               kvp::GWLP_HWNDPARENT));
  const std::u16string text = rtc_string(id);
  if (s) usr::send_message(s, RTC_STATUSTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

char16_t* pool_text(RTCInstance* r, const char16_t* text, std::size_t bytes) {
  auto* block = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(bytes), r->pool));
  if (!block) return nullptr;
  std::memset(block, 0, bytes);
  std::char_traits<char16_t>::copy(block, text, std::min(bytes / 2 - 1, std::char_traits<char16_t>::length(text)));
  return block;
}

void get_log_font(CKVTxText* t, gdi::LogFont* f) {
  std::memset(f, 0, sizeof *f);
  f->lfHeight = static_cast<std::int16_t>(t->GetFontSize());
  f->lfItalic = static_cast<std::uint8_t>(t->GetFontItalic());
  f->lfUnderline = static_cast<std::uint8_t>(t->GetFontUnderline());
  f->lfStrikeOut = static_cast<std::uint8_t>(t->GetFontStrikethru());
  if (const char16_t* name = t->GetFontName())
    std::char_traits<char16_t>::copy(f->lfFaceName, name, std::min<std::size_t>(31, std::char_traits<char16_t>::length(name)));
  f->lfWeight = t->GetFontBold() == 1 ? 700 : 400;
}

// The RTF of the document or of the current part, with display-only
// switched off meanwhile.
LRESULT rtf_out(HWND control, RTCInstance* r, std::uint32_t m, LPARAM lp) {
  CKVTxTextCtl* t = r->textHost;
  std::int32_t off = 0, on = 1;
  const bool readOnly = r->displayOnly != 0;
  if (readOnly) RTC_Attr_ReadOnly(control, &off, 1);
  LRESULT result = 0;
  if (m == 3048 || m == 3049) {
    const char16_t* text = r->inPlaceEditor ? t->GetText() : u"x";
    const std::int32_t n = text && *text ? RTC_CopyRTFLength(control, 0) : 0;
    if (n >= 1) {
      if (m == 3048) RTC_CopyRTF(control, reinterpret_cast<char16_t*>(lp), 0);
      else result = n;
    }
  } else {
    const std::int32_t part = t->GetHeaderFooterAtInputPos();
    const bool locked = t->GetLockWindowUpdate();
    std::int32_t selectionOnly = 0, start = 0, length = 0;
    if (part == 16) {
      usr::lock_window_update(r->hwndText);
      start = t->GetSelStart();
      length = t->GetSelLength();
      RTC_SelectTextAll(control);
      selectionOnly = t->GetHeaderFooter() == 0 && t->GetObjectCurrent() != 0 ? 0 : 1;
    }
    const std::int32_t n = RTC_CopyRTFLength(control, selectionOnly);
    if (m == 3160 && n > 0) RTC_CopyRTF(control, reinterpret_cast<char16_t*>(lp), selectionOnly);
    if (part == 16) {
      t->SetSelStart(start);
      t->SetSelLength(length);
      usr::lock_window_update(locked ? r->hwndText : nullptr);
    }
    if (m == 3161) result = n < 1 ? 0 : n;
  }
  if (readOnly) RTC_Attr_ReadOnly(control, &on, 1);
  return result;
}

// Rich text as the component receives it: through the system's code page.
std::u16string to_ansi_and_back(const char16_t* text) { return rtc_from_ansi(rtc_to_ansi(text ? text : u"")); }

// Draws the request's rich text into its device context: one page at the
// top margin, or every page one below the other for a negative top margin.
// A negative left margin widens the page by it and moves the viewport's
// horizontal origin to the request's instead.
void print_to_dc(CKVTxTextCtl* t, const RTCPrintRequest& q) {
  t->ResetContents();
  t->LoadFromMemory(to_ansi_and_back(q.text).c_str(), 5, false);
  t->SetPageMarginB(0);
  t->SetPageMarginT(q.top < 0 ? 0 : q.top);
  t->SetPageHeight(32767);
  t->SetPrintZoom(q.zoom);
  const bool leftOfOrigin = q.left < 0;
  t->SetPageWidth(leftOfOrigin ? q.width - q.left : q.width);
  t->SetPageMarginL(leftOfOrigin ? 0 : q.left);
  gdi::Point saved{};
  gdi::get_viewport_org_ex(q.dc, &saved);
  if (leftOfOrigin) gdi::set_viewport_org_ex(q.dc, q.originX, saved.y, nullptr);
  if (q.top >= 0) {
    t->PrintPage(0, q.dc);
  } else {
    if (q.originY <= -1) {
      gdi::Point now{};
      gdi::get_viewport_org_ex(q.dc, &now);
      gdi::set_viewport_org_ex(q.dc, now.x, q.originY, nullptr);
    }
    const std::int32_t step = q.pageDivisor != 0 ? static_cast<std::int32_t>(t->GetPageHeight() / q.pageDivisor) : 0;
    const std::int32_t pages = t->GetCurrentPages();
    for (std::int32_t p = 0; p < pages; ++p) {
      t->PrintPage(p, q.dc);
      gdi::offset_viewport_org_ex(q.dc, 0, step, nullptr);
    }
  }
  gdi::set_viewport_org_ex(q.dc, saved.x, saved.y, nullptr);
}

// The floating button bar of an in-place editor, shown without taking the
// activation; the first time it is placed above the text, or below it when
// the text is near the top of the control's parent.
void show_button_bar(HWND control, RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  const HWND bar = r->inPlaceEditor && r->buttonBarHost ? r->buttonBarHost->m_hWnd : nullptr;
  if (!bar || usr::is_window_visible(bar)) return;
  gdi::Rect placed{};
  usr::get_window_rect(bar, &placed);
  if (placed.right <= 0 || placed.bottom <= 0) {
    constexpr std::int32_t kWidth = 825, kHeight = 50;
    gdi::Rect p{}, text{};
    usr::get_window_rect(usr::get_parent(control), &p);
    usr::get_window_rect(t->m_hWnd, &text);
    std::int32_t x = p.left;
    if (p.right - p.left >= kWidth) {
      x = text.left;
      if (x + kWidth > p.right) x = p.right - kWidth;
    }
    const std::int32_t y = text.top - p.top >= 25 ? text.top - kHeight : text.bottom + 5;
    usr::move_window(bar, x, y, kWidth, kHeight, false);
  }
  t->ownFocusChange = true;
  usr::show_window(bar, kvp::SW_SHOWNOACTIVATE);
  usr::Message msg{};
  while (usr::peek_message(&msg, nullptr, 0, 0, kvp::PM_REMOVE)) {
    if (msg.message == kvp::WM_QUIT) {  // left for the application's own loop
      usr::post_quit_message(static_cast<std::int32_t>(msg.wParam));
      break;
    }
    if (msg.message == kvp::WM_LBUTTONDBLCLK) continue;
    usr::translate_message(&msg);
    usr::dispatch_message(&msg);
  }
  usr::set_focus(t->m_hWnd);
  t->ownFocusChange = false;
}

LRESULT property(HWND control, RTCInstance* r, bool set, std::uint32_t id, LPARAM value) {
  CKVTxTextCtl* t = r->textHost;
  if (set ? (id < 3072 || id > 3162) : (id < 3072 || id > 3157)) return 0;
  std::int32_t v = static_cast<std::int32_t>(value);
  using Handler = std::int32_t (*)(HWND, std::int32_t*, std::int32_t);
  auto plain = [&](Handler h) -> LRESULT {
    h(control, &v, set ? 1 : 0);
    if (set) h(control, &v, 0);
    return v;
  };
  auto color = [&](std::int32_t (*h)(HWND, std::uint32_t*, std::int32_t)) -> LRESULT {
    std::uint32_t c = set ? rtc_color(static_cast<std::uint32_t>(value)) : 0;
    h(control, &c, set ? 1 : 0);
    return static_cast<LRESULT>(c);
  };
  auto selection = [&](std::int32_t (CKVTxText::*get)(), bool (CKVTxText::*put)(std::int32_t)) -> LRESULT {
    if (set) {
      t->SetFormatSelection(1);
      (t->*put)(v);
    }
    return static_cast<std::int16_t>((t->*get)());
  };
  switch (id) {
    case 3072: return plain(RTC_Attr_WordWrap);
    case 3075: return set ? 0 : plain(RTC_Attr_ControlCharsVisible);
    case 3076: return plain(RTC_Attr_HeaderFooter);
    case 3077: return plain(RTC_Attr_InputFieldsVisible);
    case 3078: return plain(RTC_Attr_PictureFrame);
    case 3079: return plain(RTC_Attr_InputFieldNamesVisible);
    case 3080: return plain(RTC_Attr_PopMenu);
    case 3081: return plain(RTC_Attr_Unit);
    case 3082: return color(RTC_Attr_BackColor);
    case 3083: return color(RTC_Attr_InputFieldBackColor);
    case 3084: return set ? 0 : plain(RTC_Attr_StatusBar);
    case 3085: return plain(RTC_Attr_RulerBar);
    case 3086: return plain(RTC_Attr_ToolBar);
    case 3087: return plain(RTC_Attr_ReadOnly);
    case 3088:
      if (set) {
        const std::uint32_t c = rtc_color(static_cast<std::uint32_t>(value));
        RTC_SetTextBKColor(control, c);
        return static_cast<LRESULT>(c);
      }
      return RTC_GetTextBKColor(control);
    case 3089: return plain(RTC_Attr_StatusBar);
    case 3128: return plain(RTC_Attr_ControlCharsVisible);
    case 3134: return plain(RTC_Attr_Modified);
    case 3135:
      if (set) r->rtfSizeLimit = v;
      return 0;
    case 3145: return selection(&CKVTxText::GetFontBold, &CKVTxText::SetFontBold);
    case 3146: return selection(&CKVTxText::GetFontItalic, &CKVTxText::SetFontItalic);
    case 3147: return selection(&CKVTxText::GetFontUnderline, &CKVTxText::SetFontUnderline);
    case 3148: return selection(&CKVTxText::GetFontStrikethru, &CKVTxText::SetFontStrikethru);
    case 3151:
      if (set) {
        t->SetFormatSelection(1);
        t->SetForeColor(v);
      }
      return t->GetForeColor();
    case 3152: return selection(&CKVTxText::GetFontSize, &CKVTxText::SetFontSize);
    case 3153: return selection(&CKVTxText::GetAlignment, &CKVTxText::SetAlignment);
    case 3154:
      if (set) {
        t->SetFormatSelection(1);
        t->SetFontName(reinterpret_cast<const char16_t*>(value));
      }
      {
        std::memset(r->fontName, 0, sizeof r->fontName);
        if (const char16_t* name = t->GetFontName())
          std::char_traits<char16_t>::copy(r->fontName, name, std::min<std::size_t>(31, std::char_traits<char16_t>::length(name)));
        return reinterpret_cast<LRESULT>(r->fontName);
      }
    case 3155:
      if (set) t->SetBaseLine(v);
      return static_cast<std::int16_t>(t->GetBaseLine());
    case 3157: return plain(RTC_Attr_VScrollBar);
    case 3162:
      if (set) {
        r->textLengthLimit = v;
        if (v > 0) r->lastTextLength = text_length(t);
      }
      return 0;
    default: return 0;
  }
}

LRESULT private_message(HWND control, RTCInstance* r, std::uint32_t m, WPARAM wp, LPARAM lp) {
  CKVTxTextCtl* t = r->textHost;
  const auto w = static_cast<std::int32_t>(wp);
  const auto text = reinterpret_cast<const char16_t*>(lp);
  switch (m) {
    case 3000: RTC_InsertDocument(control, text, 0, w); return 0;
    case 3001: {
      const std::int32_t part = t->GetHeaderFooterAtInputPos();
      const std::int32_t field = rtc_if_caret_field(r);
      if (!t->GetCanCopy() && field >= 10) {
        if (r->painterContext) {
          char16_t* name = rtc_if_plain_name(r, field);
          rtc_painter_call(r, KRP_DELETE_COMPUTE, name);
          rtc_pool_free(r, name);
        }
        RTC_IFDeleteCurrent(control);
        rtc_painter_call(r, KRP_REDO_VIEW);
        return 0;
      }
      const std::int32_t before = RTC_IFCountDataFields(r);
      rtc_with_focus_moved(r, [&] {
        t->SelectHeaderFooter(part, false);
        t->Clip(4);
      });
      t->SelectHeaderFooter(part, false);
      if (RTC_IFCountDataFields(r) != before) {
        RTC_IFRebuild(control, 1, part == 1 || part == 4 ? 0 : 1);
        if (rtc_presentation(r) || r->sharedData) {
          RTC_IFBindRowpane(control, r->rowpaneHandle, r, rtc_presentation(r) ? 1 : 0, 0);
          RTC_IFBindColumns(control, r);
        }
      }
      rtc_painter_call(r, KRP_REDO_VIEW);
      return 0;
    }
    case 3004: {
      const std::int32_t field = rtc_if_caret_field(r);
      if (field < 10) return -1;
      char16_t* name = rtc_if_plain_name(r, field);
      const std::int32_t ok = name ? RTC_IFChangeData(control, name, text) : -1;
      rtc_pool_free(r, name);
      if (ok != 1) return -1;
      usr::send_message(control, kvp::WM_SETREDRAW, 1, 0);
      return 1;
    }
    case 3006: RTC_IFInsert(control, w, text); return 0;
    case 3095: RTC_IFAddComputedField(r, reinterpret_cast<const RPRteComputeInfo*>(lp)); return 0;
    case 3115: RTC_IFDeleteAll(control, text); return 0;
    case 3002: rtc_with_focus_moved(r, [&] { t->Clip(2); }); return 0;
    case 3003: rtc_with_focus_moved(r, [&] { t->Clip(1); }); return 0;
    case 3007: return t->GetLineCount();
    case 3008: {
      const std::int32_t s = t->GetCharFromLine(static_cast<std::int32_t>(lp) - 1);
      const std::int32_t n = t->GetCharFromLine(static_cast<std::int32_t>(lp));
      return n > s ? n - s - 1 : text_length(t) - s;
    }
    case 3011:
      rtc_with_focus_moved(r, [&] {
        if (!rtc_paste_to_parent(t->m_hWnd)) t->Clip(3);
      });
      if (r->painterContext) RTC_IFRebuild(control, 1, 0);
      return 0;
    case 3012: {
      auto** p = reinterpret_cast<std::int32_t**>(lp);
      if (!p) return 0;
      RTC_Position(control, p[0], p[1], p[2], p[3], static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(p[4])));
      return 0;
    }
    case 3009: RTC_InsertPicture(control, text, 0); return 0;
    case 3010: return RTC_PageCount(control);
    case 3013: return RTC_Preview(control, w);
    case 3060: return RTC_OpenComputeSheet(control, 0);
    case 3064: return rtc_properties(control, r, false);
    case 3065: return RTC_OpenControlSheet(control);
    case 3014: return rtc_print_message(control, r, reinterpret_cast<const RTC_PrintSpec*>(lp));
    case 3016: return RTC_SaveDocument(control, text, 3);
    case 3022: return RTC_SelectText(control, w, static_cast<std::int32_t>(lp));
    case 3023:
      usr::send_message(control, 3056, 0, 0);
      RTC_SelectTextAll(control);
      send_status(control, r, RTC_STR_ALL_SELECTED);
      return 0;
    case 3024:
    case 3025:
    case 3107:
    case 3108:
    case 3109:
    case 3110:
      if (m == 3024) RTC_SelectTextLine(control);
      else if (m == 3025) RTC_SelectTextWord(control);
      else if (m == 3107) {
        usr::send_message(control, 3056, wp, lp);
        const std::int32_t s = t->GetSelStart();
        t->SetSelStart(0);
        t->SetSelLength(s);
      } else if (m == 3108) {
        const std::int32_t n = text_length(t);
        usr::send_message(control, 3056, wp, lp);
        t->SetSelLength(n);
      } else if (m == 3109) {
        t->SetSelLength(RTC_LineLength(control) - w);
      } else {
        usr::send_message(control, 3056, wp, lp);
        t->SetSelLength(w);
      }
      send_status(control, r, usr::send_message(control, 3053, 0, 0) ? RTC_STR_TEXT_SELECTED : RTC_STR_NOTHING_SELECTED);
      return 0;
    case 3027: return RTC_ShowHeadFoot(control, w, static_cast<std::int32_t>(lp));
    case 3028: return 0;
    case 3038: return static_cast<std::int16_t>(t->GetCanUndo());
    case 3040: return rtc_undo_kind(r);
    case 3041: rtc_undo(control, r); return 0;
    case 3048:
    case 3049:
    case 3160:
    case 3161: return rtf_out(control, r, m, lp);
    case 3050: return RTC_PasteRTF(control, text, w, 1);
    case 3052: return t->GetViewMode() == 2 ? 1 : 0;
    case 3053: return t->GetCanCopy() ? 1 : 0;
    case 3054: return t->GetCanPaste() ? 1 : 0;
    case 3055: return r->printing ? r->printPage : RTC_PageNo(control);
    case 3056: return RTC_SetCursorPosition(control, w + 1, static_cast<std::int32_t>(lp) + 1);
    case 3057:
    case 3058:
    case 3059: {
      t->ActivateHeaderFooter(m == 3057 ? 1 : m == 3058 ? 4 : 0);
      return t->SelectHeaderFooter(m == 3057 ? 1 : m == 3058 ? 4 : 16, false) ? 1 : 0;
    }
    case 3070: return property(control, r, true, static_cast<std::uint32_t>(wp), lp);
    case 3071: return property(control, r, false, static_cast<std::uint32_t>(wp), lp);
    case 3090:
      if (w != 255) {
        if (w & 1) t->SetFontBold(1);
        if (w & 4) t->SetFontItalic(1);
        if (w & 8) t->SetFontStrikethru(1);
        if (w & 2) t->SetFontUnderline(1);
      }
      if (static_cast<std::int32_t>(lp) != -1) t->SetForeColor(static_cast<std::int32_t>(lp));
      return 0;
    case 3091:
      t->ResetContents();
      RTC_IFRebuild(control, 1, 0);
      return 0;
    case 3092: {
      if (!lp) return 0;
      gdi::LogFont f;
      std::memcpy(&f, reinterpret_cast<const void*>(lp), sizeof f);
      RTC_UtilSetLogFont(control, &f);
      return 0;
    }
    case 3093: return RTC_SetAlignment(control, w);
    case 3094: RTC_SetCursor(control, text); return 0;
    case 3043: return RTC_ScrollNextPage(control);
    case 3044: return RTC_ScrollPriorPage(control);
    case 3045: return RTC_ScrollNextRow(control);
    case 3046: return RTC_ScrollPriorRow(control);
    case 3047:
      if (usr::send_message(control, 1320, 0, 0) == 0) {
        RTC_IFClearValues(control, r);
        return 0;
      }
      return RTC_ScrollToRow(control, static_cast<std::int32_t>(lp));
    case 3051: {
      const std::int32_t result = RTC_IFBindRowpane(control, r->rowpaneHandle, r, 0, 1);
      t->Refresh();
      return result;
    }
    case 3102:
      if (r->currentRow == static_cast<std::int32_t>(lp)) RTC_IFRefreshRow(control, 1);
      return 0;
    case 3103: {
      const std::int32_t column = RTC_IFEntryColumn(r, w);
      return column > 0 && RTC_IFUpdateEngineField(control, r, column, w, text, 0, 0) ? 1 : 0;
    }
    case 3106:
      if (rtc_presentation(r) && !r->rowpaneHandle)
        r->rowpaneHandle = reinterpret_cast<RPInstance*>(usr::get_window_long_ptr(control, 0));
      RTC_IFBindColumns(control, r);
      if (rtc_presentation(r) && r->currentRow) RTC_ScrollToRow(control, r->currentRow);
      return 0;
    case 3122: {
      kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
      if (!e) return -1;
      const auto wanted = static_cast<std::int16_t>(wp);
      auto updatable = [&](std::int32_t c) {
        std::intptr_t flag = 0;
        e->vtbl->rprte_column_updateable(e, r->columnList, static_cast<std::int16_t>(c), &flag);
        return flag != 0;
      };
      std::int32_t column = 0;
      if (wanted < 0) {
        for (std::int32_t c = 1; c <= -wanted && !column; ++c)
          if (updatable(c)) column = c;
      } else if (updatable(wanted)) {
        column = wanted;
      }
      if (!column) return -1;
      r->currentColumn = column;
      r->currentRow = static_cast<std::int32_t>(lp);
      RTC_ScrollToRow(control, static_cast<std::int32_t>(lp));
      std::intptr_t name = 0;
      e->vtbl->rprte_column_name(e, r->columnList, static_cast<std::int16_t>(column), &name);
      RTC_IFLocate(control, 3, reinterpret_cast<const char16_t*>(name));
      return 1;
    }
    case 3096: return r->currentRow;
    case 3097: return reinterpret_cast<LRESULT>(r->eventArgs);
    case 3098: {
      const std::int32_t field = rtc_if_caret_field(r);
      if (field >= 10) return reinterpret_cast<LRESULT>(rtc_if_plain_name(r, field));
      return reinterpret_cast<LRESULT>(pool_text(r, u"rte text", 60));
    }
    case 3100: return reinterpret_cast<LRESULT>(pool_text(r, u"", 4));
    case 3101: return r->currentRow > 0 ? 0 : -1;
    case 3104:
    case 3105: return 0;
    case 3111: {
      auto* pair = reinterpret_cast<std::intptr_t*>(lp);
      if (!pair) return 0;
      auto* buffer = reinterpret_cast<char16_t*>(pair[0]);
      const auto capacity = static_cast<std::int32_t>(pair[1]);
      if (!buffer) return 0;
      if (capacity > 0) buffer[0] = 0;
      const std::int32_t n = RTC_CopyRTFLength(control, 1);
      if (n > 0 && capacity > 0) {
        std::u16string all(static_cast<std::size_t>(n) + 1, u'\0');
        RTC_CopyRTF(control, all.data(), 1);
        const std::size_t k = std::min<std::size_t>(std::char_traits<char16_t>::length(all.c_str()), capacity - 1);
        std::memcpy(buffer, all.data(), k * sizeof(char16_t));
        buffer[k] = 0;
      }
      return 0;
    }
    case 3112: return RTC_CopyRTFLength(control, 1);
    case 3114: {
      const std::int32_t rows = r->currentRow - static_cast<std::int32_t>(usr::send_message(control, 1320, 0, 0));
      return rows < 1 ? 1 : rows;
    }
    case 3116: {
      std::int32_t bits = 0;
      if (t->GetFontBold() == 1) bits |= 1;
      if (t->GetFontItalic() == 1) bits |= 4;
      if (t->GetFontStrikethru() == 1) bits |= 8;
      if (t->GetFontUnderline() == 1) bits |= 2;
      return bits;
    }
    case 3117: {
      const std::int32_t part = t->GetHeaderFooterAtInputPos();
      return part == 1 ? 1 : part == 4 ? 2 : 0;
    }
    case 3119: {
      auto* record = reinterpret_cast<std::uint8_t*>(lp);
      if (!record) return -1;
      std::int32_t size = 0;
      std::memcpy(&size, record, 4);
      if (size < 86) return -1;
      gdi::LogFont f;
      get_log_font(t, &f);
      const std::int32_t zero = 0;
      std::memcpy(record + 8, &zero, 4);
      std::memcpy(record + 12, &f.lfHeight, 4);
      std::memcpy(record + 16, &zero, 4);
      record[20] = f.lfCharSet;
      record[21] = f.lfPitchAndFamily;
      std::memcpy(record + 22, f.lfFaceName, 64);
      return 1;
    }
    case 3121: t->SetSelLength(0); return 0;
    case 3123:
    case 3124:
    case 3125: RTC_FindCommand(r, static_cast<std::int32_t>(m)); return 0;
    case 3126: RTC_ReplaceDialog(r); return 0;
    case 3127: return RTC_GetAlignment(control);
    case 3129: return t->GetSelStart();
    case 3130: t->SetSelStart(w); return 0;
    case 3131: return t->GetSelLength();
    case 3132: t->SetSelLength(w); return 0;
    case 3133:
      if (r->hwndButtonBar && r->buttonBarHost)
        for (HWND c = usr::get_window(r->hwndButtonBar, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
          usr::invalidate_rect(c, nullptr, false);
          usr::update_window(c);
        }
      return 0;
    case 3136: {
      const HWND other = reinterpret_cast<HWND>(wp);
      if (!other) return 0;
      const HWND own[6] = {r->hwndText, r->reserved1[0], r->reserved1[1], r->hwndRuler, r->hwndButtonBar, r->hwndStatusBar};
      if (r->buttonBarHost && other == r->buttonBarHost->m_hWnd) return 1;
      for (HWND h : own)
        if (h && (h == other || usr::is_child(h, other))) return 1;
      return 0;
    }
    case 3137:
      if (r->inPlaceEditor && r->buttonBarHost && r->buttonBarHost->m_hWnd) usr::show_window(r->buttonBarHost->m_hWnd, kvp::SW_HIDE);
      return 0;
    case 3138: return reinterpret_cast<LRESULT>(r->hwndFocusTarget);
    case 3142: show_button_bar(control, r); return 0;
    case 3139:
      if (const auto* request = reinterpret_cast<const RTCPrintRequest*>(lp); request && request->dc)
        print_to_dc(t, *request);
      return 0;
    case 3140:
    case 3141: {
      if (m == 3141) {
        t->SetLockWindowUpdate(1);
        t->ResetContents();
        t->SetPageWidth(w);
      }
      const std::int32_t watch = r->formatWatch;
      if (RTC_CopyRTFLength(control, 0) >= 0) r->formatWatch = 0;
      if (m == 3140) t->ResetContents();
      t->LoadFromMemory(to_ansi_and_back(text).c_str(), 5, false);
      r->formatWatch = watch;
      rtc_component_event(control, 0x0CAF, 0x1040, 0);
      if (m == 3140) return 0;
      std::int32_t n = 0;
      std::int32_t* extent = t->GetTextExtent(&n);
      const LRESULT height = extent && n >= 2 ? extent[1] : 0;
      KvHeap_free(extent);
      return height;
    }
    case 3143:
      r->formatWatch = 1;
      r->watchedFormat[0] = static_cast<std::int16_t>(0xFFFF);
      return 0;
    case 3144: r->formatWatch = 0; return 0;
    case 3156:
      if (r->inPlaceEditor) {
        const std::int32_t watch = r->formatWatch;
        r->formatWatch = 0;
        t->SetPageWidth(static_cast<std::int32_t>(lp));
        r->formatWatch = watch;
      }
      return 0;
    case 3158: return text_length(t);
    case 3159: return copy_text(t, wp, lp);
    case 3163: return RTC_PasteRTF(control, text, 0, 0);
    case 3164:
      if (lp) t->SetZoomFactor(*reinterpret_cast<const std::int16_t*>(lp));
      return 0;
    case 4240: {
      auto* record = reinterpret_cast<std::uint8_t*>(lp);
      if (!record) return 1;
      gdi::LogFont f;
      get_log_font(t, &f);
      f.lfHeight = t->GetFontSize();
      const std::int16_t quarter = static_cast<std::int16_t>(t->GetFontSize() * 4);
      std::memcpy(record, &quarter, 2);
      std::memcpy(record + 2, &f, sizeof f);
      const std::int32_t color = t->GetForeColor();
      std::memcpy(record + 2 + sizeof f, &color, 4);
      return 1;
    }
    default:
      // a number of the range that names no message
      return usr::def_window_proc(control, m, wp, lp);
  }
}

LRESULT rowpane_message(HWND control, RTCInstance* r, std::uint32_t m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case 1304: case 1305: case 1309: case 1311: case 1320: case 1321: case 1322: case 1323: case 1328:
    case 1339: case 1340: case 1341:
      return to_engine(r, m, wp, lp);
    case 1306: {
      const LRESULT answer = to_engine(r, m, wp, lp);
      if (answer > 0) {
        r->retrieved = 1;
        if (kvrp::IKV_RP_SemanticFunctions* e = rtc_engine()) {
          std::intptr_t flag = 0;
          e->vtbl->rprte_retrieve_as_required(e, r->rowpaneHandle, &flag);
          r->retrieveAsRequired = static_cast<std::int32_t>(flag);
        }
        RTC_IFBindRowpane(control, r->rowpaneHandle, r, 0, 1);
        if (r->textHost->IsPreviewShown()) r->textHost->ClosePreview();
        if (r->hwndText) usr::send_message(r->hwndText, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
      }
      r->textHost->SetSelStart(0);
      return answer;
    }
    case 1303: return rtc_print_through_engine(control, r, wp, lp);
    case 1307: return RTC_IFDeleteRow(control, r, static_cast<std::int32_t>(lp));
    case 1308:
    case 1310:
      to_engine(r, m, wp, lp);
      RTC_ScrollToRow(control, 1);
      return 0;
    case 1312: return RTC_IFInsertRow(control, r, static_cast<std::int32_t>(lp));
    case 1315: return private_message(control, r, 3047, wp, lp);
    case 1316: return RTC_ScrollNextRow(control);
    case 1317: return RTC_ScrollPriorRow(control);
    case 1318: return RTC_ScrollNextPage(control);
    case 1319: return RTC_ScrollPriorPage(control);
    case 1329: {
      const LRESULT answer = to_engine(r, m, wp, lp);
      RTC_IFClearValues(control, r);
      return answer;
    }
    case 1330: {
      const LRESULT answer = to_engine(r, m, wp, lp);
      RTC_IFBindColumns(control, r);
      return answer;
    }
    case 1357: return RTC_IFHasUpdatableColumn(control, r);
    case 1313: case 1334: case 1336: return r->currentRow;
    case 1337: return r->currentRow == static_cast<std::int32_t>(lp) ? 1 : 0;
    case 1343: case 1344: case 1345: return -1;
    case 1353: return reinterpret_cast<LRESULT>(control);
    case 1314:
    case 1335: {
      const std::int32_t field = rtc_if_caret_field(r);
      if (field < 10) return 0;
      if (wp == 0) return RTC_IFEntryColumn(r, field);
      return wp == 1 ? reinterpret_cast<LRESULT>(rtc_if_plain_name(r, field)) : 0;
    }
    case 1338:
      if (rtc_if_caret_field(r) >= 10 && r->hwndText) usr::send_message(r->hwndText, kvp::WM_KEYDOWN, kvp::VK_RETURN, 0);
      return 0;
    case 1324: case 1325: case 1326: case 1327: case 1331: case 1332: case 1333: case 1342: case 1346: case 1347:
    case 1348: case 1349: case 1350: case 1351: case 1352: case 1354: case 1355: case 1356:
      return usr::def_window_proc(control, m, wp, lp);
    default:
      // a Rowpane message the rich-text presentation does not take
      return usr::def_window_proc(control, m, wp, lp);
  }
}

LRESULT handle(HWND control, RTCInstance* r, std::uint32_t m, WPARAM wp, LPARAM lp) {
  CKVTxTextCtl* t = r->textHost;
  switch (m) {
    case kvp::WM_DESTROY: rtc_destroy_instance(control, r); return 0;
    case kvp::WM_SIZE:
      rtc_layout(control, r);
      if (rtc_presentation(r)) {
        kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
        std::intptr_t ok = 0;
        if (e) {
          e->vtbl->rprte_set_notifyarg(e, r->rowpaneHandle, 0, static_cast<std::intptr_t>(wp), &ok);
          if (ok) {
            e->vtbl->rprte_set_notifyarg(e, r->rowpaneHandle, 1, lp & 0xFFFF, &ok);
            e->vtbl->rprte_set_notifyarg(e, r->rowpaneHandle, 2, (lp >> 16) & 0xFFFF, &ok);
          }
          e->vtbl->rprte_notify(e, r->rowpaneHandle, 2320, &ok);
        }
      } else {
        char16_t value[255] = {};
        OS_UtilGetProfStr(u"RichText", u"PageSizeAsControlSize", u"0", value, 255);
        if (value[0] == u'1') {
          std::int32_t width = RTC_UtilPixelsToTwips(control, static_cast<std::int32_t>(lp & 0xFFFF));
          if (r->vScrollBar) width -= RTC_UtilPixelsToTwips(control, gdi::get_system_metrics(kvp::SM_CXVSCROLL));
          t->SetPageWidth(width < 1 ? 0 : width);
          rtc_paper_changed(r);
        }
      }
      return 0;
    case kvp::WM_SETFOCUS:
      if (t->focusEntered || t->ownFocusChange) return 0;
      t->focusEntered = true;
      t->ownFocusChange = true;
      usr::set_focus(t->m_hWnd);
      t->ownFocusChange = false;
      if (rtc_presentation(r)) {
        rtc_notify_engine(r, 2310, {});
        return 0;
      }
      return rtc_notify_parent(control, r, 16);
    case kvp::WM_KILLFOCUS:
      if (!t->focusEntered || t->ownFocusChange) return 0;
      t->focusEntered = false;
      if (rtc_presentation(r)) {
        rtc_notify_engine(r, 2309, {});
        return 0;
      }
      r->hwndFocusTarget = reinterpret_cast<HWND>(wp);
      return rtc_notify_parent(control, r, 17);
    case kvp::WM_SETREDRAW:
      if (r->inPlaceEditor && wp == 0 && r->hwndText) usr::send_message(r->hwndText, kvp::WM_SETREDRAW, 0, 0);
      if (wp == 0) {
        usr::lock_window_update(t->m_hWnd);
      } else {
        usr::lock_window_update(nullptr);
        t->Refresh();
      }
      if (r->inPlaceEditor && wp != 0 && r->hwndText) usr::send_message(r->hwndText, kvp::WM_SETREDRAW, wp, lp);
      return 0;
    case kvp::WM_GETTEXT: return copy_text(t, wp, lp);
    case kvp::WM_GETTEXTLENGTH: return text_length(t);
    case kvp::WM_ERASEBKGND: t->Refresh(); return 0;
    case kvp::WM_ENDSESSION: case kvp::WM_SETTINGCHANGE: case kvp::WM_GETDLGCODE: case kvp::WM_KEYDOWN:
    case kvp::WM_KEYUP: case kvp::WM_CHAR:
      return r->hwndText ? usr::send_message(r->hwndText, m, wp, lp) : 0;
    case kvp::WM_GETMINMAXINFO: {
      if (auto* info = reinterpret_cast<usr::MinMaxInfo*>(lp)) {
        info->ptMinTrackSize = {0, 0};
        info->ptMaxTrackSize = {32767, 32767};
      }
      return 0;
    }
    case kvp::EM_GETSEL: {
      const std::int32_t s = t->GetSelStart(), e = s + t->GetSelLength();
      return static_cast<LRESULT>(static_cast<std::uint32_t>((e & 0xFFFF) << 16 | (s & 0xFFFF)));
    }
    case kvp::EM_SETSEL:
      if (r->inPlaceEditor) {
        t->SetSelStart(static_cast<std::int32_t>(wp));
        t->SetSelLength(static_cast<std::int32_t>(lp - static_cast<LPARAM>(wp)));
      } else {
        t->SetSelLength(0);
      }
      return 0;
    case kvp::EM_GETLINECOUNT: return t->GetLineCount();
    case kvp::EM_LINELENGTH: return RTC_LineLength(control);
    case kvp::EM_REPLACESEL: RTC_ReplaceText(control, reinterpret_cast<const char16_t*>(lp)); return 0;
    case kvp::EM_GETLINE: return RTC_TextLine(control, reinterpret_cast<char16_t*>(lp));
    case kvp::EM_CANUNDO: return static_cast<std::int16_t>(t->GetCanUndo());
    case kvp::EM_UNDO: rtc_undo(control, r); return 0;
    case kvp::EM_LINEFROMCHAR: return RTC_SelectedLine(control) - 1;
    case kvp::WM_COMMAND: {
      const std::uint32_t low = static_cast<std::uint32_t>(wp) & 0xFFFF;
      if (low == 0x0CAF) return rtc_component_event(control, low, (static_cast<std::uint32_t>(wp) >> 16) & 0xFFFF, lp);
      return rtc_menu_command(control, r, low);
    }
    case kvp::WM_CTLCOLORMSGBOX: return reinterpret_cast<LRESULT>(r->hbrBack);
    case kvp::WM_CUT: return RTC_Cut(control);
    case kvp::WM_COPY: return RTC_Copy(control);
    case kvp::WM_CLEAR: return RTC_Clear(control, 0);
    case kvp::WM_PASTE: {
      std::int32_t& busy = rtc_state().pasteBusy;
      if (busy) return 0;
      busy = 1;
      const LRESULT result = RTC_Paste(control);
      busy = 0;
      return result;
    }
    default:
      if (m >= 1303 && m <= 1357) return rowpane_message(control, r, m, wp, lp);
      if ((m >= 3000 && m <= 3164) || m == 4240) return private_message(control, r, m, wp, lp);
      return usr::def_window_proc(control, m, wp, lp);
  }
}

}  // namespace

RTC_API LRESULT RTC_WndProc(HWND control, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    const auto* cs = reinterpret_cast<const usr::CreateStruct*>(lp);
    const auto* options = cs ? static_cast<const RPRichTextOptions*>(cs->createParams) : nullptr;
    if (RTC_CreateInstance(control, options) == -1) {
      usr::message_box(control, rtc_string(RTC_STR_LOAD_ERROR), rtc_string(RTC_STR_ERROR_CAPTION), kvp::MB_ICONEXCLAMATION);
      return -1;
    }
    return 0;
  }
  RTCInstance* r = rtc_instance(control);
  if (!r) {
    if (m == kvp::WM_GETMINMAXINFO) {
      if (auto* info = reinterpret_cast<usr::MinMaxInfo*>(lp)) {
        info->ptMinTrackSize = {0, 0};
        info->ptMaxTrackSize = {32767, 32767};
      }
      return 0;
    }
    return usr::def_window_proc(control, m, wp, lp);
  }
  // the engine bracket of presentation mode
  RPInstance* const engineHandle = r->rowpaneHandle;
  kvrp::IKV_RP_SemanticFunctions* e = rtc_presentation(r) && engineHandle ? rtc_engine() : nullptr;
  std::uint32_t save[16] = {};
  if (e) {
    std::intptr_t aborted = 0;
    e->vtbl->rprte_terminate_check(e, engineHandle, save, &aborted);
    if (aborted) {
      e->vtbl->rprte_terminate_save(e, engineHandle, save);
      return -1;
    }
  }
  const LRESULT result = r->textHost ? handle(control, r, m, wp, lp) : -1;
  if (e) e->vtbl->rprte_terminate_save(e, engineHandle, save);
  return result;
}
