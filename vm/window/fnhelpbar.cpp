// The micro-help bar and the registration of the own control classes.
#include "vm/window/fnhelpbar.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/res/resources.h"
#include "platform/user/paint.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"
#include "vm/window/fnwndopen.h"

namespace {

using kvvm::fn::win_field;
namespace gdi = kvp::gdi;

// Keeps a one-line help strip at the bottom of a frame window and forwards registration of the
// control classes to a replaceable table of routines. The strip's window, font, height and last
// text are fields of the frame's record, reached through win_field, so its functions start by
// finding that record. FN_WndCreateMicroHelp fills the fields and must come first; FN_HelpBarSize
// then gives the strip its place, and FN_HelpBarDestroy clears window, font and text. A new text
// goes through FN_WndSetMicroHelp into the window's caption, which FN_HelpBarPaint reads back when
// the strip is painted.
constexpr std::uint32_t kAppMicroHelpDefault = 7;  // the application's microhelpdefault
constexpr std::uint32_t kClientBarHeight = 8;      // the MDI client's attribute: the bar height in units
constexpr std::int32_t kToUnitsY = 2;

// The frame of a window for the micro-help: a sheet's frame is the parent
// of its MDI client.
kvp::HWND help_frame(kvp::HWND window) {
  // A window with no record, or of another kind than a sheet, counts as its own frame.
  CTLDATA* r = FN_GetCtlData(window);
  if (r && FN_WndKind(r) == FN_KIND_SHEET) return kvp::usr::get_parent(kvp::usr::get_parent(window));
  return window;
}

// Null covers two cases: the record has no such field, or the field is still 0 because no bar was
// made or it was destroyed.
kvp::HWND bar_of(CTLDATA* frame) {
  std::uintptr_t* f = win_field(frame, FN_WINRUN_HELP_WINDOW);
  return f ? reinterpret_cast<kvp::HWND>(*f) : nullptr;
}

// The default text: the application's microhelpdefault, else string 310.
std::u16string default_text(ob_this* session) {
  // An empty application text counts as unset and falls through to the string table.
  if (const char16_t* t = FN_FieldGetAppString(session, kAppMicroHelpDefault); t && *t) return t;
  char16_t text[FN_MICROHELP_MAX + 1] = {};
  if (kvp::res::load_string(kvvm::fn::module_handle(), FN_IDS_MICROHELP_READY, text, FN_MICROHELP_MAX + 1) > 0)
    return text;
  return u"Ready";  // the library's string table is not there (a test binary)
}

// The grip bitmap's size, 0 when the system has none.
gdi::Size grip_size(kvp::HBITMAP grip) {
  gdi::BitmapDesc d{};
  if (!grip || !gdi::get_object(grip, sizeof d, &d)) return {0, 0};
  return {d.bmWidth, d.bmHeight};
}

const kvvm::fn::OwnClassSeams kOwnDefaults = {KV_FN_OWN_CLASS_SEAMS(KV_SEAM_DEFAULT)};
// Only the pointer is swapped, so an installed table must outlive its use; the caller keeps
// ownership.
std::atomic<const kvvm::fn::OwnClassSeams*> g_own{&kOwnDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::OwnClassSeams", KV_FN_OWN_CLASS_SEAMS, *g_own.load(), kOwnDefaults);

}  // namespace

namespace kvvm::fn {
const OwnClassSeams& default_own_class_seams() { return kOwnDefaults; }
const OwnClassSeams* install_own_class_seams(const OwnClassSeams* table) {
  // Returns the table that was active before, so that a caller can put it back.
  return g_own.exchange(table ? table : &kOwnDefaults);
}
}  // namespace kvvm::fn

std::int32_t FN_OwnClassesRegister(kvp::HMODULE module) {
  // The pointer is loaded once, so all three calls use the same table even if another is installed
  // meanwhile.
  const kvvm::fn::OwnClassSeams& s = *g_own.load();
  s.register_well(module);
  s.register_palette(module);
  s.register_dropdown(module);
  return 1;
}

void FN_OwnClassesUnregister(kvp::HMODULE module) {
  const kvvm::fn::OwnClassSeams& s = *g_own.load();
  s.unregister_dropdown(module);
  s.unregister_palette(module);
  s.unregister_well(module);
}

extern "C" {

kvp::LRESULT FN_HelpWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  if (message == kvp::WM_PAINT) {
    kvp::usr::PaintStruct ps{};
    kvp::HDC dc = kvp::usr::begin_paint(window, &ps);
    if (dc) FN_HelpBarPaint(window, dc);
    // Runs even when no device context came back, because end_paint is what closes the paint
    // cycle.
    kvp::usr::end_paint(window, &ps);
    return 0;
  }
  // The range runs from WM_MOUSEMOVE to WM_MBUTTONDBLCLK; wheel messages lie above it and take the
  // default path.
  if (message >= 0x200 && message <= 0x209) {
    kvp::HWND parent = kvp::usr::get_parent(window);
    // The halves are sign-extended because client coordinates can be negative, for instance 0xFFFF
    // is -1.
    kvp::gdi::Point pt{static_cast<std::int16_t>(lParam & 0xFFFF), static_cast<std::int16_t>((lParam >> 16) & 0xFFFF)};
    kvp::usr::map_window_points(window, parent, &pt, 1);
    // Masking each half keeps a negative x from spilling its sign bits into y when the point is
    // packed again.
    const auto mapped = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(pt.y & 0xFFFF) << 16) |
                                                 static_cast<std::uint32_t>(pt.x & 0xFFFF));
    return kvp::usr::send_message(parent, message, wParam, mapped);
  }
  return kvp::usr::def_window_proc(window, message, wParam, lParam);
}

std::int32_t FN_WndCreateMicroHelp(ob_this* session, CTLDATA* frame, OB_OBJECT* mdiClient) {
  // A frame whose record lacks the help fields gets no bar, and nothing has been allocated yet.
  if (!frame || !win_field(frame, FN_WINRUN_HELP_WINDOW)) return 0;
  kvp::HDC dc = gdi::get_dc(frame->hwnd);
  gdi::LogFont lf{};
  // Eight points in pixels, rounded to nearest by adding half of 72: at 96 dpi (768 + 36) / 72
  // gives 11. The minus sign asks for character height rather than cell height.
  lf.lfHeight = -((8 * gdi::get_device_caps(dc, kvp::LOGPIXELSY) + 36) / 72);
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Tahoma", 7);
  kvp::HFONT font = shCreateFontIndirect(&lf);
  gdi::TextMetric tm{};
  kvp::HGDIOBJ old = gdi::select_object(dc, font);
  gdi::get_text_metrics(dc, &tm);
  // The font is deselected before the context is released, but not deleted: the frame's record
  // owns it until FN_HelpBarDestroy.
  gdi::select_object(dc, old);
  gdi::release_dc(frame->hwnd, dc);
  const std::int32_t height = kvvm::fn::version4() ? tm.tmHeight + 5 : 9;
  *win_field(frame, FN_WINRUN_HELP_FONT) = reinterpret_cast<std::uintptr_t>(font);
  *win_field(frame, FN_WINRUN_HELP_HEIGHT) = static_cast<std::uintptr_t>(height);
  if (mdiClient) {
    // The client's attribute is held in layout units, so the pixel height is converted first.
    ob_set_int_field(session, mdiClient, kClientBarHeight,
                     static_cast<std::int16_t>(kvvm::fn::seams().convert_units(height, kToUnitsY)));
  }
  // Created with no size; FN_HelpBarSize must follow to make it visible along the bottom edge.
  kvp::HWND bar = kvp::usr::create_window(0, u"FNHELP120", u"",
                                          kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_CLIPSIBLINGS | kvp::WS_CLIPCHILDREN,
                                          0, 0, 0, 0, frame->hwnd, nullptr, kvvm::fn::module_handle(), nullptr);
  *win_field(frame, FN_WINRUN_HELP_WINDOW) = reinterpret_cast<std::uintptr_t>(bar);
  // The font and height stay in the record on failure, where FN_HelpBarDestroy still finds the
  // font.
  if (!bar) return 0;
  // Must come after the window field is stored, since the call looks the bar up there.
  FN_WndSetMicroHelp(frame->hwnd, nullptr);
  return height;
}

void FN_HelpBarSize(ob_this*, kvp::HWND frame) {
  CTLDATA* r = FN_GetCtlData(frame);
  kvp::HWND bar = bar_of(r);
  if (!bar) return;
  const auto height = static_cast<std::int32_t>(*win_field(r, FN_WINRUN_HELP_HEIGHT));
  gdi::Rect client{};
  kvp::usr::get_client_rect(frame, &client);
  // With a client area 200 high and a bar of 18, the bar starts at 182 and spans the full width.
  kvp::usr::set_window_pos(bar, nullptr, 0, client.bottom - height, client.right, height,
                           kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
}

void FN_HelpBarDestroy(ob_this* session, CTLDATA* frame) {
  std::uintptr_t* w = win_field(frame, FN_WINRUN_HELP_WINDOW);
  if (!w) return;
  // The handle is checked first because a child window is destroyed along with its parent and may
  // be gone already. The window goes before the font it paints with, and zeroed fields make a
  // second call do nothing.
  if (*w && kvp::usr::is_window(reinterpret_cast<kvp::HWND>(*w))) kvp::usr::destroy_window(reinterpret_cast<kvp::HWND>(*w));
  *w = 0;
  std::uintptr_t* font = win_field(frame, FN_WINRUN_HELP_FONT);
  if (*font) gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(*font));
  *font = 0;
  std::uintptr_t* text = win_field(frame, FN_WINRUN_HELP_TEXT);
  if (*text && session) kvstg_fee(session->storage, reinterpret_cast<void*>(*text));
  *text = 0;
}

void FN_HelpBarPaint(kvp::HWND bar, kvp::HDC dc) {
  kvp::HWND frame = kvp::usr::get_parent(bar);
  CTLDATA* r = FN_GetCtlData(frame);
  std::uintptr_t* font = win_field(r, FN_WINRUN_HELP_FONT);
  kvp::HGDIOBJ oldFont = font && *font ? gdi::select_object(dc, reinterpret_cast<kvp::HGDIOBJ>(*font)) : nullptr;
  // Colours and font are saved here and put back at the end, because the context belongs to the
  // caller.
  const kvp::COLORREF oldBk = gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  const kvp::COLORREF oldText = gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_BTNTEXT));
  gdi::Rect client{};
  kvp::usr::get_client_rect(bar, &client);
  gdi::Rect text = client;
  if (kvvm::fn::version4()) {
    text.top += 2;
    // A maximised frame cannot be resized by its corner, so it gets no grip and the text keeps the
    // full width.
    if (!kvp::usr::is_zoomed(frame)) {
      kvp::HBITMAP grip = gdi::load_bitmap(nullptr, gdi::make_int_resource(kvp::OBM_SIZE));
      const gdi::Size size = grip_size(grip);
      if (size.cx > 0) {
        kvp::HDC mem = gdi::create_compatible_dc(dc);
        kvp::HGDIOBJ old = gdi::select_object(mem, grip);
        gdi::bit_blt(dc, client.right - size.cx, client.bottom - size.cy, size.cx, size.cy, mem, 0, 0, kvp::SRCCOPY);
        gdi::select_object(mem, old);
        gdi::delete_dc(mem);
        // The text area ends where the grip begins, because FN_HelpBarDrawText fills its whole
        // rectangle and would erase the grip. A client 300 wide with a grip of 16 leaves text up
        // to 284.
        text.right = client.right - size.cx;
      }
    }
  } else {
    gdi::draw_edge(dc, &client, gdi::BDR_SUNKENOUTER, gdi::BF_RECT);
    text = {client.left + 2, client.top + 2, client.right - 2, client.bottom - 2};
  }
  const std::u16string shown = kvp::usr::get_window_text(bar);
  FN_HelpBarDrawText(frame, dc, &text, shown.c_str());
  gdi::set_bk_color(dc, oldBk);
  gdi::set_text_color(dc, oldText);
  if (oldFont) gdi::select_object(dc, oldFont);
}

void FN_HelpBarDrawText(kvp::HWND frame, kvp::HDC dc, const gdi::Rect* rect, const char16_t* text) {
  if (!rect) return;
  // The fill precedes the check for text, so an empty text still wipes the previous one.
  gdi::fill_rect(dc, rect, gdi::get_sys_color_brush(kvp::COLOR_BTNFACE));
  if (!text || !*text) return;
  gdi::Rect inner{rect->left + 3, rect->top + 1, rect->right - 3, rect->bottom - 1};
  std::uint32_t format = kvp::DT_SINGLELINE | kvp::DT_NOPREFIX | kvp::DT_TOP | kvp::DT_LEFT;
  if (static_cast<std::uint32_t>(kvp::usr::get_window_long(frame, kvp::GWL_EXSTYLE)) & kvp::WS_EX_RIGHT)
    format |= kvp::DT_RIGHT;
  // draw_text_ex takes a writable buffer, so it gets a copy instead of the caller's constant text.
  std::u16string copy(text);
  const auto oldMode = gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  gdi::draw_text_ex(dc, copy.data(), static_cast<int>(copy.size()), &inner, format, nullptr);
  gdi::set_bk_mode(dc, oldMode);
}

std::int32_t FN_WndSetMicroHelp(kvp::HWND window, const char16_t* text) {
  kvp::HWND frame = help_frame(window);
  CTLDATA* r = FN_GetCtlData(frame);
  kvp::HWND bar = bar_of(r);
  if (!bar) return -1;
  auto* session = static_cast<ob_this*>(r->task);
  std::uintptr_t* buffer = win_field(r, FN_WINRUN_HELP_TEXT);
  // The buffer is allocated on first use. Without one, the comparison below is skipped and the bar
  // is repainted on each call.
  if (!*buffer && session) {
    void* block = kvstg_alc(session->storage, (FN_MICROHELP_MAX + 1) * sizeof(char16_t), nullptr);
    // Zeroed memory reads as an empty string, which matches the empty caption the bar was created
    // with.
    if (block) std::memset(block, 0, (FN_MICROHELP_MAX + 1) * sizeof(char16_t));
    *buffer = reinterpret_cast<std::uintptr_t>(block);
  }
  auto* shown = reinterpret_cast<char16_t*>(*buffer);
  // Only null selects the default; an empty string is a text of its own and blanks the bar.
  std::u16string next = text ? std::u16string(text) : default_text(session);
  // Cutting before the comparison means that two long texts alike in their first 128 characters
  // count as unchanged. It also guarantees that text and terminator fit the buffer.
  if (next.size() > FN_MICROHELP_MAX) next.resize(FN_MICROHELP_MAX);
  if (shown && next == shown) return 1;
  if (shown) std::char_traits<char16_t>::copy(shown, next.c_str(), next.size() + 1);
  kvp::usr::set_window_text(bar, next.c_str());
  gdi::Rect area{};
  kvp::usr::get_client_rect(bar, &area);
  // No background erase is requested, as the text drawing fills its own area; this avoids flicker.
  kvp::usr::invalidate_rect(bar, &area, false);
  // Paints at once rather than when the message queue runs empty.
  kvp::usr::update_window(bar);
  return 1;
}

}  // extern "C"
