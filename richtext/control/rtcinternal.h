#pragma once
// What the parts of the rich-text control share inside the library.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "richtext/component/txtext.h"
#include "richtext/control/rtcinstance.h"

// The library's string table.
std::u16string rtc_string(std::uint32_t id);
// A copy of a text in the record's pool (null for null or no memory).
char16_t* rtc_pool_copy(RTCInstance* r, const char16_t* text);
void rtc_pool_free(RTCInstance* r, void* block);

// The engine's semantic functions, null without kvpane.
inline kvrp::IKV_RP_SemanticFunctions* rtc_engine() { return rtc_state().semanticFunctions; }

// Runs an action with the focus on the component's window, without the
// focus changes being notified; the previous focus comes back.
template <typename F>
void rtc_with_focus_moved(RTCInstance* r, F action) {
  CKVTxTextCtl* t = r->textHost;
  t->SetOwnFocusChange(true);
  const kvp::HWND previous = kvp::usr::set_focus(r->hwndText ? r->hwndText : t->m_hWnd);
  action();
  kvp::usr::set_focus(previous);
  t->SetOwnFocusChange(false);
}

// Formatting, margins, paper and units.
std::int32_t rtc_to_twips(std::int32_t value, std::int32_t unit);
std::int32_t rtc_from_twips(std::int32_t twips, std::int32_t unit);
// The control's unit: 1000 (inch) or 2540 (centimetre).
std::int32_t rtc_unit(RTCInstance* r);
void rtc_set_margins(kvp::HWND control, std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom);
void rtc_paper_changed(RTCInstance* r);
std::uint32_t rtc_color(std::uint32_t value);
void rtc_layout(kvp::HWND control, RTCInstance* r);
void rtc_lock_update(kvp::HWND control, std::int32_t unlock);
std::int32_t rtc_set_scroll_bars(RTCInstance* r);
std::int32_t rtc_set_cursor(kvp::HWND control, const char16_t* name);

// Printing.
// The default printer of the profile (driver, device and port): found when
// it names a device.
struct RTCDefaultPrinter {
  char16_t* driver = nullptr;
  char16_t* device = nullptr;
  char16_t* port = nullptr;
  char16_t buffer[300] = {};
  bool found = false;
  RTCDefaultPrinter();
};
void rtc_print_init_spec(RTCInstance* r);
// The pages of a range text ("1-3,7"): false when the text breaks off or
// holds something else; the pairs read before stay.
bool RTC_PrtParsePageRange(const char16_t* text, std::vector<std::pair<std::int32_t, std::int32_t>>* pairs);
std::int32_t rtc_print_message(kvp::HWND control, RTCInstance* r, const RTC_PrintSpec* caller);
std::int32_t rtc_print_through_engine(kvp::HWND control, RTCInstance* r, kvp::WPARAM wp, kvp::LPARAM lp);

// The bound Rowpane's row count; -1 when the engine gives none.
std::int32_t rtc_row_count(RTCInstance* r);

// The report painter's libraries: 0 when both were found, else -1 (a
// missing name leaves its entry null).
std::int32_t RTC_BindFormatLibrary(RTCInstance* r);
// The painter's report handle (null outside the painter), and calls of the
// format library's functions that take it alone or with a name; nothing
// happens outside the painter or for an entry that is not bound.
void* rtc_painter_report(const RTCInstance* r);
void rtc_painter_call(RTCInstance* r, RTCFormatFn fn);
void rtc_painter_call(RTCInstance* r, RTCFormatFn fn, const char16_t* name);

// The component's undo; after it the input fields' name table is made again
// from the fields there are. False when there was nothing to undo.
bool rtc_undo(kvp::HWND control, RTCInstance* r);

// The context menu and its commands.
kvp::LRESULT rtc_context_menu(kvp::HWND control, RTCInstance* r, kvp::LPARAM position);
kvp::LRESULT rtc_menu_command(kvp::HWND control, RTCInstance* r, std::uint32_t command);
// Sends WM_PASTE to the window's parent when that is a rich-text control: 1, else 0.
std::int32_t rtc_paste_to_parent(kvp::HWND window);

// The default printer's papers: "Default" (code 0) first, then each paper it
// offers; its bins likewise. The size of a paper code in twips: false (and
// 0, 0) when the printer does not offer it.
struct RTCPaperEntry {
  std::u16string name;
  std::int16_t code = 0;
};
std::vector<RTCPaperEntry> RTC_PaperSizeList();
std::vector<RTCPaperEntry> RTC_PaperSourceList();
bool RTC_PaperDimensions(std::int16_t code, std::int32_t* width, std::int32_t* height);
