// The Find and Replace dialogs of the control and the find commands: the
// search settings stay in the record's find state between uses.
#include <cstring>
#include <string>

#include "base/controls/look3d/look3d.h"
#include "base/heap/kvheap.h"
#include "base/render/winutil.h"
#include "platform/text/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcinternal.h"

using namespace kvp;
using namespace kvp::gmem;
namespace usr = kvp::usr;

namespace {

// Runs the Find and the Replace dialog and turns their settings into RTC_Find calls on the
// control. A dialog procedure receives the record in the WM_INITDIALOG lParam, hangs it on the
// window as a property and fetches it back for each later WM_COMMAND. read_settings moves the
// control values into the RTCFindState that the record points to, and RTC_FindExecute searches
// from that state alone. The Find dialog only stores settings and closes, so RTC_FindCommand
// searches after it has returned, while the Replace dialog searches and replaces as it stays open.
constexpr std::uint16_t kFindDialog = 2000, kReplaceDialog = 2100;
constexpr std::int32_t kWhat = 2001, kDirection = 2002, kMatchCase = 2003, kWith = 2005, kWholeWords = 2006,
                       kFindNext = 2007, kReplace = 2008, kReplaceAll = 2009;
constexpr std::uint32_t kDown = 71, kUp = 72, kAll = 73;
constexpr const char16_t* kDialogProp = u"PFINDDLG";
constexpr std::size_t kMaxText = 255;

RTCFindState* state_of(RTCInstance* r) { return static_cast<RTCFindState*>(r->findDialogState); }

// Gives null when the window has no property, which is the case before attach has run and after
// finish. Both dialog procedures then return 0 and leave the message alone.
RTCInstance* record_of(HWND dialog) {
  auto block = static_cast<HGLOBAL>(usr::get_prop(dialog, kDialogProp));
  RTCInstance* r = nullptr;
  if (void* p = block ? global_lock(block) : nullptr) {
    std::memcpy(&r, p, sizeof r);
    global_unlock(block);
  }
  return r;
}

// The property holds a movable global block whose content is the record pointer, not the record
// itself. The block belongs to the dialog until finish frees it; the record is not owned here.
void attach(HWND dialog, RTCInstance* r) {
  HGLOBAL block = global_alloc(GMEM_MOVEABLE, sizeof r);
  if (!block) return;
  std::memcpy(global_lock(block), &r, sizeof r);
  global_unlock(block);
  usr::set_prop(dialog, kDialogProp, block);
}

// Every way of closing a dialog must come through here, or the property and its block are left
// behind. The property goes first, so record_of no longer finds the block once it is freed.
void finish(HWND dialog, std::intptr_t result) {
  if (auto block = static_cast<HGLOBAL>(usr::remove_prop(dialog, kDialogProp))) global_free(block);
  usr::end_dialog(dialog, result);
}

// A copy of an item's text (at most 255 units) in the record's pool.
char16_t* item_copy(RTCInstance* r, HWND dialog, std::int32_t id, char16_t* old) {
  // The text is held in a local string before the old pool block is freed. The caller must store
  // the result over the pointer it passed as old, because that one is no longer valid.
  std::u16string text = usr::get_dlg_item_text(dialog, id);
  if (text.size() > kMaxText) text.resize(kMaxText);
  rtc_pool_free(r, old);
  return rtc_pool_copy(r, text.c_str());
}

// The search buttons are usable only while the search text is not empty. The Find dialog has just
// IDOK to switch, the Replace dialog three buttons.
void enable_buttons(HWND dialog, bool replace) {
  const bool some = !usr::get_dlg_item_text(dialog, kWhat).empty();
  static constexpr std::int32_t kReplaceButtons[] = {kFindNext, kReplace, kReplaceAll};
  static constexpr std::int32_t kFindButtons[] = {IDOK};
  if (replace)
    for (std::int32_t id : kReplaceButtons) usr::enable_window(usr::get_dlg_item(dialog, id), some);
  else
    for (std::int32_t id : kFindButtons) usr::enable_window(usr::get_dlg_item(dialog, id), some);
}

void init_dialog(HWND dialog, RTCInstance* r, bool replace) {
  // The record must be attached before the search text is set below, since setting an edit
  // control's text sends EN_CHANGE and that handler looks the record up.
  attach(dialog, r);
  RTCFindState* s = state_of(r);
  usr::check_dlg_button(dialog, kMatchCase, s->matchCase ? kvp::BST_CHECKED : 0);
  usr::check_dlg_button(dialog, kWholeWords, s->wholeWords ? kvp::BST_CHECKED : 0);
  for (std::uint32_t id : {kDown, kUp, kAll}) {
    const std::u16string text = rtc_string(id);
    usr::send_dlg_item_message(dialog, kDirection, kvp::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
  }
  // Index 2 is the third string added, kAll, provided the combo box does not sort its entries. The
  // stored direction is not shown again, so each opening starts from this entry.
  usr::send_dlg_item_message(dialog, kDirection, kvp::CB_SETCURSEL, 2, 0);
  if (s->findText) usr::set_dlg_item_text(dialog, kWhat, s->findText);
  enable_buttons(dialog, replace);
  shCenterWindow(dialog);
}

void read_settings(HWND dialog, RTCInstance* r) {
  RTCFindState* s = state_of(r);
  s->matchCase = usr::is_dlg_button_checked(dialog, kMatchCase) == kvp::BST_CHECKED;
  s->wholeWords = usr::is_dlg_button_checked(dialog, kWholeWords) == kvp::BST_CHECKED;
  s->findText = item_copy(r, dialog, kWhat, s->findText);
  char16_t chosen[64] = {};
  const LRESULT at = usr::send_dlg_item_message(dialog, kDirection, kvp::CB_GETCURSEL, 0, 0);
  if (at >= 0)
    usr::send_dlg_item_message(dialog, kDirection, kvp::CB_GETLBTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(chosen));
  // The direction comes from the entry's text rather than its index, so the order in the list does
  // not matter here. Up gives 3, down 2, and a text that matches neither gives 1.
  if (kvp::text::lstrcmpi(chosen, rtc_string(kUp).c_str()) == 0) s->direction = 3;
  else if (kvp::text::lstrcmpi(chosen, rtc_string(kDown).c_str()) == 0) s->direction = 2;
  else s->direction = 1;
}

// The low word of wp is the control and the high word the notification: 0x030007D1 is EN_CHANGE
// (0x0300) from control 2001 (0x7D1).
bool text_changed(WPARAM wp) {
  return (wp & 0xFFFF) == static_cast<WPARAM>(kWhat) && ((wp >> 16) & 0xFFFF) == kvp::EN_CHANGE;
}

std::int32_t document_length(RTCInstance* r) {
  const char16_t* s = r->textHost->GetText();
  return s ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(s)) : 0;
}

// Replaces the selection; an upward search then goes on from where the
// replacement begins, so that it never finds the text it has just put in.
void replace_selection(RTCInstance* r) {
  RTCFindState* s = state_of(r);
  // Read before the replacement, which moves the caret.
  const std::int32_t start = r->textHost->GetSelStart();
  RTC_ReplaceText(s->control, s->replaceText ? s->replaceText : u"");
  if (s->direction == 3) r->textHost->SetSelStart(start);
}

}  // namespace

// The again argument reaches RTC_Find only for direction 1; directions 2 and 3 pass 1 whatever the
// caller gives. Direction 0, left by a cancelled dialog, searches nothing and returns 0.
RTC_API std::int32_t RTC_FindExecute(RTCInstance* r, std::int32_t again) {
  RTCFindState* s = state_of(r);
  const char16_t* text = s->findText ? s->findText : u"";
  const std::int32_t ignoreCase = s->matchCase ? 0 : 1;
  switch (s->direction) {
    case 1: return RTC_Find(s->control, text, 1, ignoreCase, s->wholeWords, again);
    case 2: return RTC_Find(s->control, text, 1, ignoreCase, s->wholeWords, 1);
    case 3: return RTC_Find(s->control, text, 0, ignoreCase, s->wholeWords, 1);
    default: return 0;
  }
}

RTC_API std::intptr_t RTC_Find_Proc(HWND dialog, std::uint32_t message, WPARAM wp, LPARAM lp) {
  if (message == kvp::WM_INITDIALOG) {
    init_dialog(dialog, reinterpret_cast<RTCInstance*>(lp), false);
    return 1;
  }
  if (message != kvp::WM_COMMAND) return 0;
  RTCInstance* r = record_of(dialog);
  if (!r) return 0;
  if (text_changed(wp)) {
    enable_buttons(dialog, false);
    return 1;
  }
  switch (wp & 0xFFFF) {
    case IDOK:
      read_settings(dialog, r);
      finish(dialog, IDOK);
      return 1;
    case IDCANCEL:
      // RTC_FindCommand searches after the dialog however it was closed; direction 0 turns that
      // search into nothing.
      state_of(r)->direction = 0;
      finish(dialog, IDCANCEL);
      return 1;
    default: return 0;
  }
}

RTC_API std::intptr_t RTC_Replace_Proc(HWND dialog, std::uint32_t message, WPARAM wp, LPARAM lp) {
  if (message == kvp::WM_INITDIALOG) {
    init_dialog(dialog, reinterpret_cast<RTCInstance*>(lp), true);
    return 1;
  }
  if (message != kvp::WM_COMMAND) return 0;
  RTCInstance* r = record_of(dialog);
  if (!r) return 0;
  RTCFindState* s = state_of(r);
  if (text_changed(wp)) {
    enable_buttons(dialog, true);
    return 1;
  }
  switch (wp & 0xFFFF) {
    case kFindNext:
      read_settings(dialog, r);
      RTC_FindExecute(r, 0);
      return 1;
    case kReplace: {
      read_settings(dialog, r);
      s->replaceText = item_copy(r, dialog, kWith, s->replaceText);
      const std::int32_t n = RTC_SelectedLength(s->control);
      // Room for the selection and its terminator in two-byte units: 5 selected units take 12
      // bytes. A negative length counts as 0.
      auto* selected = static_cast<char16_t*>(KvHeap_malloc((static_cast<std::size_t>(n > 0 ? n : 0) + 1) * 2));
      if (selected) {
        selected[0] = 0;
        if (n > 0) RTC_SelectedText(s->control, selected);
        // Only a selection equal to the search text is replaced. Otherwise the click just moves on
        // to the next occurrence through the search below.
        if (s->findText && n > 0 && std::u16string_view(selected) == s->findText) replace_selection(r);
      }
      RTC_FindExecute(r, 1);
      KvHeap_free(selected);
      return 1;
    }
    case kReplaceAll: {
      read_settings(dialog, r);
      s->replaceText = item_copy(r, dialog, kWith, s->replaceText);
      // every replacement leaves the caret behind it, so the occurrences run
      // out; the bound only guards against a component that does not move on
      std::int32_t rounds = document_length(r) + 1;
      // A document of 4 units allows at most 5 replacements. The search result is tested first, so
      // a failed search ends the loop at once.
      for (std::int32_t found = RTC_FindExecute(r, 0); found >= 1 && rounds-- > 0; found = RTC_FindExecute(r, 1))
        replace_selection(r);
      return 1;
    }
    case IDCANCEL:
      s->direction = 0;
      finish(dialog, IDCANCEL);
      return 1;
    default: return 0;
  }
}

RTC_API std::int32_t RTC_FindCommand(RTCInstance* r, std::int32_t command) {
  if (!r || !r->findDialogState) return -1;
  RTCFindState* s = state_of(r);
  // Used only by the two repeat commands. It must not be used after the dialog has run, because
  // read_settings frees the string it may point to.
  const char16_t* text = s->findText ? s->findText : u"";
  switch (command) {
    case 482:
    case 3123:
      KVC_DialogBoxParam(r->hinstLibrary, kFindDialog, s->control, &RTC_Find_Proc, reinterpret_cast<LPARAM>(r));
      RTC_FindExecute(r, 0);
      return 0;
    // The repeat commands fix the direction themselves, forward here and backward below, and leave
    // the stored direction as it was.
    case 483:
    case 3124: RTC_Find(s->control, text, 1, s->matchCase ? 0 : 1, s->wholeWords, 1); return 0;
    case 484:
    case 3125: RTC_Find(s->control, text, 0, s->matchCase ? 0 : 1, s->wholeWords, 1); return 0;
    default: return -1;
  }
}

RTC_API std::int32_t RTC_ReplaceDialog(RTCInstance* r) {
  if (!r || !r->findDialogState) return 0;
  KVC_DialogBoxParam(r->hinstLibrary, kReplaceDialog, state_of(r)->control, &RTC_Replace_Proc, reinterpret_cast<LPARAM>(r));
  return 0;
}
