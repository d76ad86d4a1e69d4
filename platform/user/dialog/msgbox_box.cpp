// The real message box: a "#32770" dialog with the icon of its MB_ICON*
// flag, the text wrapped by draw_text and the buttons of its set, run as a
// modal loop of kind MessageBox. Esc answers only where a Cancel button
// exists.
#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/text.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/dialog/dialog_internal.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"

namespace kvp::usr {

namespace {

// Turns MB_ flags into an in-memory dialog template and runs it. run_box keeps a BoxState on its
// stack, measures the text, lays out icon, text and button row in dialog units, and passes the
// state's address to the dialog as its init parameter. box_proc stores that address in DWLP_USER
// and writes the pressed button into the state, which run_box reads after the modal loop returns.
// A static object hands run_box to the message box code during static initialisation.
constexpr std::int32_t kIconId = 20;
constexpr std::int32_t kTextId = 0xFFFF;

// Lives on run_box's stack while the dialog holds a raw pointer to it, so it must outlast the
// modal loop.
struct BoxState {
  std::vector<int> buttons;
  std::uint32_t flags = 0;
  // Index into buttons, clamped by run_box to an existing entry.
  int defaultIndex = 0;
  HICON icon = nullptr;
  int answer = 0;  // the button pressed
};

// The low four bits are one number, not separate flags. An unknown number gives a lone OK, so the
// list is never empty and run_box can rely on size() - 1 being at least 0.
std::vector<int> buttons_of(std::uint32_t flags) {
  switch (flags & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

const char16_t* label(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    default: return u"";
  }
}

std::intptr_t box_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer, hence the check under WM_COMMAND.
  auto* st = reinterpret_cast<BoxState*>(get_window_long_ptr(w, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<BoxState*>(lp);
      // Stored before the calls below, which can send messages back into this procedure.
      set_window_long_ptr(w, DWLP_USER, lp);
      if (st->icon) send_dlg_item_message(w, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(st->icon), 0);
      int def = st->buttons[static_cast<std::size_t>(st->defaultIndex)];
      send_message(w, DM_SETDEFID, static_cast<WPARAM>(def), 0);
      set_focus(get_dlg_item(w, def));
      return 0;  // the focus is set here
    }
    case WM_COMMAND: {
      if (!st) return 0;
      int id = loword(wp);
      // Other button notifications also arrive as WM_COMMAND. BN_CLICKED is 0, so commands made by
      // Enter or Esc pass as well.
      if (hiword(wp) != BN_CLICKED) return 0;
      if (std::find(st->buttons.begin(), st->buttons.end(), id) == st->buttons.end()) return 1;  // no such button: Esc without Cancel
      // run_box takes its result from here and ignores what run_dialog_indirect returns.
      st->answer = id;
      end_dialog(w, id);
      return 1;
    }
    default: return 0;
  }
}

int run_box(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  BoxState st;
  st.flags = flags;
  st.buttons = buttons_of(flags);
  // Bits 8 to 11 hold the default button's index. MB_DEFBUTTON3 gives 2, which stays 2 for
  // Yes/No/Cancel but becomes 0 for a lone OK.
  st.defaultIndex = std::min<int>(static_cast<int>((flags >> 8) & 0xF), static_cast<int>(st.buttons.size()) - 1);
  std::uintptr_t iconId = 0;
  switch (flags & 0xF0) {
    case MB_ICONHAND: iconId = IDI_HAND; break;
    case MB_ICONQUESTION: iconId = IDI_QUESTION; break;
    case MB_ICONEXCLAMATION: iconId = IDI_EXCLAMATION; break;
    case MB_ICONASTERISK: iconId = IDI_ASTERISK; break;
    default: break;
  }
  if (iconId) st.icon = gdi::load_icon(nullptr, reinterpret_cast<const char16_t*>(iconId));

  // The text's size in pixels, wrapped at a width of its own, then in the
  // dialog units of the box's font.
  HFONT font = gdi::create_font(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Tahoma");
  Size units = font_base_units(font);
  HDC dc = gdi::create_compatible_dc(nullptr);
  HGDIOBJ old = gdi::select_object(dc, font);
  std::u16string t(text);
  Rect tr{0, 0, 360, 0};
  // Measures without drawing: the width of 360 is the wrapping limit and the height is filled in.
  // Ampersands count as plain characters, to match SS_NOPREFIX on the label.
  gdi::draw_text(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_CALCRECT | DT_WORDBREAK | 0x800 /*DT_NOPREFIX*/);
  // The font must be out of the device context before it is deleted.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  gdi::delete_object(font);
  // Rounds up so that the text is not cut off: with a base width of 6, 100 pixels give 405 / 6 =
  // 67 units, where rounding down would give 66.
  auto du_x = [&](std::int32_t px) { return static_cast<std::int16_t>((px * 4 + units.cx - 1) / std::max(1, units.cx)); };
  auto du_y = [&](std::int32_t px) { return static_cast<std::int16_t>((px * 8 + units.cy - 1) / std::max(1, units.cy)); };

  DialogTemplate dt;
  dt.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  if (flags & (MB_SYSTEMMODAL | MB_TASKMODAL)) dt.exStyle |= WS_EX_TOPMOST;
  dt.title = std::u16string(caption.empty() ? u"Error" : caption);
  dt.pointSize = 8;
  dt.face = u"Tahoma";
  std::int16_t left = 7;
  if (st.icon) {
    DialogItemTemplate icon;
    icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    icon.x = 7;
    icon.y = 7;
    icon.cx = 21;
    icon.cy = 20;
    icon.id = kIconId;
    icon.className = NameOrId{true, kAtomStatic, {}};
    dt.items.push_back(icon);
    left = 36;
  }
  // The minimums leave room for one line even when the text is empty.
  std::int16_t textW = std::max<std::int16_t>(du_x(tr.right - tr.left), 20);
  std::int16_t textH = std::max<std::int16_t>(du_y(tr.bottom - tr.top), 8);
  DialogItemTemplate label_;
  label_.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | WS_GROUP;
  label_.x = left;
  label_.y = 7;
  label_.cx = textW;
  label_.cy = textH;
  label_.id = kTextId;
  label_.className = NameOrId{true, kAtomStatic, {}};
  label_.title = NameOrId{false, 0, t};
  dt.items.push_back(label_);
  // The row goes 7 units below the taller of text and icon. With an icon (bottom at 27) and text 8
  // high, that is max(15, 27) + 7 = 34.
  std::int16_t rowY = static_cast<std::int16_t>(std::max<std::int16_t>(7 + textH, st.icon ? 27 : 0) + 7);
  std::int16_t n = static_cast<std::int16_t>(st.buttons.size());
  std::int16_t rowW = static_cast<std::int16_t>(n * 50 + (n - 1) * 4);
  // Two buttons take 2 * 50 + 4 = 104 units, so the box is at least 118 wide and the row then
  // starts at x = 7.
  std::int16_t width = static_cast<std::int16_t>(std::max<std::int32_t>(left + textW + 7, rowW + 14));
  std::int16_t x = static_cast<std::int16_t>((width - rowW) / 2);
  for (std::size_t i = 0; i < st.buttons.size(); ++i) {
    DialogItemTemplate b;
    b.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
              (static_cast<int>(i) == st.defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (i == 0 ? WS_GROUP : 0);
    b.x = static_cast<std::int16_t>(x + static_cast<std::int16_t>(i) * 54);
    b.y = rowY;
    b.cx = 50;
    b.cy = 14;
    b.id = static_cast<std::uint32_t>(st.buttons[i]);
    b.className = NameOrId{true, kAtomButton, {}};
    b.title = NameOrId{false, 0, label(st.buttons[i])};
    dt.items.push_back(b);
  }
  dt.cx = width;
  dt.cy = static_cast<std::int16_t>(rowY + 14 + 7);
  std::vector<std::uint8_t> bytes = build_dialog_template(dt);

  // A task-modal box without an owner disables every window of the thread.
  std::vector<HWND> disabled;
  if ((flags & MB_TASKMODAL) && !owner) {
    enum_thread_windows(kernel::current_thread_id(), [&](HWND h) {
      // Windows that were already disabled are not recorded, so they stay disabled afterwards.
      // This runs before the box exists, so the box itself is not caught.
      if (is_window_enabled(h)) {
        enable_window(h, false);
        disabled.push_back(h);
      }
      return true;
    });
  }
  if (flags & 0xF0) message_beep(flags & 0xF0);
  std::intptr_t r = run_dialog_indirect(ModalKind::MessageBox, nullptr, bytes.data(), bytes.size(), owner, box_proc,
                                       reinterpret_cast<LPARAM>(&st));
  // A window may have been destroyed while the loop ran.
  for (HWND h : disabled)
    if (is_window(h)) enable_window(h, true);
  if (st.icon) gdi::destroy_icon(st.icon);
  (void)r;
  // A box nobody answered gives what its default button gives.
  return st.answer ? st.answer : default_answer(flags);
}

// Constructing g_runner does the registration, so run_box needs no external name.
struct RunnerRegistrar {
  RunnerRegistrar() { set_message_box_runner(run_box); }
} g_runner;

}  // namespace

}  // namespace kvp::usr
