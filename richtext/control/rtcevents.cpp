// The component-event handler: the commands that the event sink, the save
// operation and the window procedure send the control window (WM_COMMAND
// 3247), turned into notifications of the parent or of the engine.
#include <cstring>

#include "base/heap/kvheap.h"
#include "platform/ui/input.h"
#include "platform/user/input.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::com;
using namespace kvp::ole;
using namespace kvp::gmem;
namespace usr = kvp::usr;

LRESULT rtc_notify_parent(HWND control, RTCInstance* r, std::int32_t code) {
  const HWND parent = reinterpret_cast<HWND>(usr::get_window_long_ptr(control, kvp::GWLP_HWNDPARENT));
  const auto id = static_cast<std::uint32_t>(usr::get_window_long(control, kvp::GWL_ID)) & 0xFFFF;
  LRESULT answer = 0;
  if (parent)
    answer = usr::send_message(parent, kvp::WM_COMMAND, static_cast<WPARAM>(static_cast<std::uint32_t>(code) << 16 | id),
                               reinterpret_cast<LPARAM>(control));
  std::memset(r->eventArgs, 0, sizeof r->eventArgs);
  return answer;
}

void rtc_notify_engine(RTCInstance* r, std::int32_t code, std::initializer_list<std::intptr_t> args) {
  kvrp::IKV_RP_SemanticFunctions* e = rtc_engine();
  if (!e) return;
  std::intptr_t result = 0;
  std::int32_t index = 0;
  for (std::intptr_t v : args) e->vtbl->rprte_set_notifyarg(e, r->rowpaneHandle, index++, v, &result);
  e->vtbl->rprte_notify(e, r->rowpaneHandle, code, &result);
}

namespace {

// Column and document line of the insertion point (0-based); false when the
// component gives none.
bool caret(CKVTxTextCtl* t, std::int32_t* column, std::int32_t* line) {
  std::int32_t n = 0;
  std::int32_t* p = t->GetCurrentInputPosition(&n);
  if (!p || n < 3) {
    KvHeap_free(p);
    return false;
  }
  *column = p[2];
  *line = p[0] == 1 ? p[1] - 1 : p[1] + t->GetLineFromChar(t->GetSelStart()) - 1;
  KvHeap_free(p);
  return true;
}

LRESULT document_changed(HWND control, RTCInstance* r) {
  CKVTxTextCtl* t = r->textHost;
  if (r->rtfSizeLimit >= 1 && RTC_CopyRTFLength(control, 0) > r->rtfSizeLimit) return rtc_notify_parent(control, r, 19);
  if (r->textLengthLimit >= 1) {
    const char16_t* s = t->GetText();
    const std::int32_t n = s ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(s)) : 0;
    if (n > r->textLengthLimit && n > r->lastTextLength) {
      t->Undo();
      const char16_t* after = t->GetText();
      r->lastTextLength = after ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(after)) : 0;
      t->SetAllowUndo(0);
      t->SetAllowUndo(1);
      return 0;
    }
    r->lastTextLength = n;
    t->SetAllowUndo(0);
    t->SetAllowUndo(1);
  }
  if (t->GetModified()) return 0;
  t->SetModified(true);
  if (rtc_presentation(r)) return 0;
  return rtc_notify_parent(control, r, 7);
}

LRESULT format_watch(HWND control, RTCInstance* r) {
  if (!r->inPlaceEditor || !r->formatWatch) return 0;
  CKVTxTextCtl* t = r->textHost;
  const std::int16_t now[5] = {static_cast<std::int16_t>(t->GetFontBold()), static_cast<std::int16_t>(t->GetFontItalic()),
                               static_cast<std::int16_t>(t->GetFontSize()), static_cast<std::int16_t>(t->GetFontUnderline()),
                               static_cast<std::int16_t>(t->GetFontStrikethru())};
  bool differs = false;
  for (int k = 0; k < 5; ++k)
    if (r->watchedFormat[k] != now[k]) {
      r->watchedFormat[k] = now[k];
      differs = true;
    }
  const char16_t* name = t->GetFontName();
  char16_t font[32] = {};
  if (name) std::char_traits<char16_t>::copy(font, name, std::min<std::size_t>(31, std::char_traits<char16_t>::length(name)));
  if (std::char_traits<char16_t>::compare(font, r->fontName, 32) != 0) {
    std::memcpy(r->fontName, font, sizeof font);
    differs = true;
  }
  const std::uint32_t colors[2] = {static_cast<std::uint32_t>(t->GetForeColor()), static_cast<std::uint32_t>(t->GetTextBkColor())};
  for (int k = 0; k < 2; ++k)
    if (r->watchedColors[k] != colors[k]) {
      r->watchedColors[k] = colors[k];
      differs = true;
    }
  return differs ? rtc_notify_parent(control, r, 20) : 0;
}

LRESULT key(HWND control, RTCInstance* r, std::uint32_t k, std::uint32_t m) {
  CKVTxTextCtl* t = r->textHost;
  if (rtc_presentation(r)) {
    rtc_notify_engine(r, 0x916, {static_cast<std::intptr_t>(k), static_cast<std::intptr_t>(m)});
  } else {
    r->eventArgs[1] = k;
    r->eventArgs[2] = m;
    if (LRESULT answer = rtc_notify_parent(control, r, 15)) return answer;
  }
  bool ctrl = (m & 2) != 0;
  if (usr::get_key_state(0xA5) < 0 || usr::get_key_state(0x10) < 0) ctrl = false;
  if (!ctrl) return 0;
  auto toggle = [&](std::int32_t (CKVTxText::*get)(), bool (CKVTxText::*set)(std::int32_t)) {
    (t->*set)((t->*get)() == 1 ? 0 : 1);
  };
  switch (k) {
    case 'A': RTC_SelectTextAll(control); break;
    case 'B': toggle(&CKVTxText::GetFontBold, &CKVTxText::SetFontBold); break;
    case 'D':
      if (!r->painterContext) t->FontDialog();
      break;
    case 'E': RTC_SetAlignment(control, 2); break;
    case 'I': toggle(&CKVTxText::GetFontItalic, &CKVTxText::SetFontItalic); return 1;
    case 'J': RTC_SetAlignment(control, 3); break;
    case 'K': toggle(&CKVTxText::GetFontStrikethru, &CKVTxText::SetFontStrikethru); break;
    case 'L': RTC_SetAlignment(control, 0); break;
    case 'P':
      if (rtc_presentation(r) && r->rowpaneHandle && rtc_engine()) {
        RTC_PrintSpec settings{};
        rtc_engine()->vtbl->rprte_print_info(rtc_engine(), r->rowpaneHandle, &settings);
        RTC_Print(control, nullptr, &settings, 1);
      } else {
        RTC_Print(control, nullptr, &r->printSetup, r->printSetup.further1);
      }
      break;
    case 'R': RTC_SetAlignment(control, 1); break;
    case 'U': toggle(&CKVTxText::GetFontUnderline, &CKVTxText::SetFontUnderline); break;
    default:
      if (usr::get_key_state(0x71) < 0 && !r->painterContext) RTC_Preview(control, RTC_IsPreview(control) ? 0 : 1);
      break;
  }
  return 0;
}

}  // namespace

LRESULT rtc_component_event(HWND control, std::uint32_t low, std::uint32_t code, LPARAM argument) {
  if (low != 0x0CAF) return 0;
  RTCInstance* r = rtc_ready(control);
  if (!r) return 0;
  const bool presentation = rtc_presentation(r);
  CKVTxTextCtl* t = r->textHost;
  switch (code) {
    case 0x1000: return document_changed(control, r);
    case 0x1001: return presentation ? 0 : rtc_notify_parent(control, r, 14);
    case 0x1003: return presentation ? 0 : rtc_notify_parent(control, r, 12);
    case 0x1002: {
      if (!presentation) return rtc_notify_parent(control, r, 12);
      std::int32_t column = 0, line = 0;
      if (caret(t, &column, &line)) rtc_notify_engine(r, 0x501, {column, line, r->currentRow, 0});
      return 0;
    }
    case 0x1005:
    case 0x1006:
      if (presentation) return 0;
      if (r->inPlaceEditor && t->ownFocusChange) {
        std::memset(r->eventArgs, 0, sizeof r->eventArgs);
        return 0;
      }
      return rtc_notify_parent(control, r, 11);
    case 0x1004: {
      if (r->popMenu) return rtc_context_menu(control, r, argument);
      usr::release_capture();
      if (presentation) {
        t->SelectHeaderFooter(16, false);
        rtc_notify_engine(r, 0x90A, {static_cast<std::int16_t>(argument & 0xFFFF),
                                     static_cast<std::int16_t>((argument >> 16) & 0xFFFF), r->currentRow, 0});
        return 0;
      }
      if (r->inPlaceEditor && t->ownFocusChange) {
        std::memset(r->eventArgs, 0, sizeof r->eventArgs);
        return 0;
      }
      return rtc_notify_parent(control, r, 8);
    }
    case 0x1007: {
      if (!presentation) return rtc_notify_parent(control, r, 3);
      std::int32_t column = 0, line = 0;
      if (caret(t, &column, &line)) rtc_notify_engine(r, 0x500, {column, line, r->currentRow, 0});
      return 0;
    }
    case 0x1008: return presentation ? 0 : rtc_notify_parent(control, r, 13);
    case 0x1009: {
      t->SetOwnFocusChange(true);
      t->focusEntered = true;
      const std::int32_t part = t->GetHeaderFooterAtInputPos();
      if (part == 1 || part == 4) {
        t->ActivateHeaderFooter(part);
        t->HeaderFooterSelect(0);
        t->HeaderFooterSelect(part);
      } else {
        usr::set_focus(r->hwndText);
        t->HeaderFooterSelect(0);
        t->HeaderFooterSelect(16);
      }
      t->SetOwnFocusChange(false);
      return 0;
    }
    case 0x1012:
      return key(control, r, static_cast<std::uint32_t>(argument) & 0xFFFF, (static_cast<std::uint32_t>(argument) >> 16) & 0xFFFF);
    case 0x1021:
      if (presentation) return 0;
      r->eventArgs[1] = argument;
      return rtc_notify_parent(control, r, 4);
    case 0x1022: return presentation ? 0 : rtc_notify_parent(control, r, 1);
    case 0x1033: {
      const std::int32_t id = RTC_IFFindByOccurrence(r, static_cast<std::int16_t>(argument), t->GetHeaderFooterAtInputPos());
      if (id < 10) return 0;
      char16_t* name = rtc_if_plain_name(r, id);
      if (presentation) {
        const std::int32_t column = RTC_IFEntryColumn(r, id);
        if (column == r->currentColumn) return 0;
        r->currentColumn = column;
        rtc_notify_engine(r, 0x700, {r->currentRow, column});
        return 0;
      }
      r->eventArgs[1] = reinterpret_cast<std::intptr_t>(name);
      return rtc_notify_parent(control, r, 2);
    }
    case 0x1036: t->SetFieldCurrent(0); return 0;
    case 0x1040:
    case 0x1041: return format_watch(control, r);
    case 0x1099: r->componentStatus = static_cast<std::int32_t>(argument); return 0;
    default: return 0;
  }
}
