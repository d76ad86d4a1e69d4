// The in-place edit subclass of a report's editor windows.
#include "engine/control/rpeditctrl.h"

#include <cstdlib>
#include <map>
#include <string>

#include "base/heap/kvheap.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rpeditpaint.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpeditor.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

namespace {

constexpr const char16_t* kObjectProperty = u"rpedit";
constexpr const char16_t* kColumnProperty = u"rpprop";
constexpr std::uint32_t kStart = 1025;
constexpr std::uint32_t kEventKeyDown = 0x40000;
constexpr std::int16_t kNotifyKey = 2326;
constexpr std::int16_t kNotifySysChar = 2322;
constexpr std::uint32_t kDropDownKinds = RP_EDIT_DDLB | RP_EDIT_DDRP;

std::map<RPInstance*, std::uint32_t> g_startClicks;

bool down(std::int32_t key) { return usr::get_key_state(key) < 0; }

// The procedure of the window's class among the system's classes.
kvp::WNDPROC class_proc(HWND window) {
  usr::WindowClass wc{};
  const std::u16string name = usr::get_class_name(window);
  return usr::get_class_info(nullptr, name.c_str(), &wc) ? wc.proc : nullptr;
}

LPARAM to_report(HWND from, HWND report, LPARAM lp) { return rpPointToReport(from, report, lp); }

class RPEditCtrl final : public RPEditorWindowCtrl {
 public:
  void Create(HWND w) { Attach(w, kObjectProperty); }
  LRESULT WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp);

 private:
  LRESULT Base(std::uint32_t message, WPARAM wp, LPARAM lp) {
    kvp::WNDPROC proc = nullptr;
    if (RPEditStyleService* s = Service()) {
      const auto index = reinterpret_cast<std::intptr_t>(usr::get_prop(window, kColumnProperty));
      if (index >= 0 && index < static_cast<std::intptr_t>(s->entries.size()))
        proc = s->entries[static_cast<std::size_t>(index)].previous;
    }
    if (!proc) proc = class_proc(window);
    return proc ? usr::call_window_proc(proc, window, message, wp, lp) : usr::def_window_proc(window, message, wp, lp);
  }
  RPInstance* Instance() const {
    HWND parent = usr::get_parent(window);
    RPInstance* r = parent ? rpInstanceOfWindow(parent) : nullptr;
    return r && rpLiveContains(r) ? r : nullptr;
  }
  RPEditStyleService* Service() const {
    RPInstance* r = Instance();
    return r && r->report ? dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)) : nullptr;
  }
  std::uint32_t Kind() const {
    RPEditStyleService* s = Service();
    if (!s || s->currentEntry < 0 || s->currentEntry >= static_cast<std::int16_t>(s->entries.size())) return 0;
    return s->entries[static_cast<std::size_t>(s->currentEntry)].word & RP_EDIT_STYLE_MASK;
  }
  LRESULT Forward(std::uint32_t message, WPARAM wp, LPARAM lp) {
    return usr::send_message(usr::get_parent(window), message, wp, lp);
  }
  void KeyNotification(RPInstance* r, WPARAM key) {
    if (!(r->eventFlags[0] & kEventKeyDown) || !r->report) return;
    RPRowpaneCtrl* control = nullptr;
    if (rpCtrlOfWindow(usr::get_parent(window), &control) && control) {
      control->lastKey = static_cast<std::int32_t>(key);
      control->lastShift = (down(kvp::VK_SHIFT) ? 1 : 0) + (down(kvp::VK_CONTROL) ? 2 : 0);
    }
    r->report->NotifyOwner(kNotifyKey);
  }
  // Typing changed the text: the cell's text is pending until accepted.
  LRESULT Typed(RPInstance* r, std::uint32_t message, WPARAM wp, LPARAM lp) {
    const std::u16string before = usr::get_window_text(window);
    const LRESULT answer = Base(message, wp, lp);
    if (usr::is_window(window) && !(r->stateFlags & RP_STATE_SETTING_TEXT) && usr::get_window_text(window) != before)
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
    return answer;
  }
  bool OnFirstOrLastLine(bool first) { return rpCaretOnFirstOrLastLine(window, first); }
  // A layout or input-method change in the current editor while it has the
  // focus, and not one the engine makes itself.
  bool UsersOwnChange(const RPInstance* r) const {
    RPEditStyleService* s = Service();
    return s && s->current == window && usr::get_focus() == window && (r->stateFlags & RP_STATE_HAS_FOCUS) &&
           !(r->stateFlags & RP_STATE_SWITCHING_LAYOUT);
  }
  LRESULT KeyDown(RPInstance* r, std::uint32_t message, WPARAM key, LPARAM lp);
  LRESULT DoubleClick(RPInstance* r, LPARAM lp, bool treated);
};

LRESULT RPEditCtrl::KeyDown(RPInstance* r, std::uint32_t message, WPARAM key, LPARAM lp) {
  const bool notifyKeys = message == kvp::WM_KEYDOWN;
  RPEditStyleService* s = Service();
  const std::uint32_t kind = Kind();
  const bool ctrl = down(kvp::VK_CONTROL);
  auto notified = [&]() {
    if (notifyKeys) KeyNotification(r, key);
  };
  switch (static_cast<std::int32_t>(key)) {
    case kvp::VK_BACK:
    case kvp::VK_INSERT:
    case kvp::VK_DELETE:
      notified();
      if (r->stateFlags & RP_STATE_READONLY) return 0;
      return Typed(r, kvp::WM_KEYDOWN, key, lp);
    case kvp::VK_TAB:
    case kvp::VK_ESCAPE:
    case kvp::VK_PRIOR:
    case kvp::VK_NEXT: return Forward(kvp::WM_KEYDOWN, key, lp);
    case kvp::VK_RETURN:
      if (!s || !s->EnterMakesNewLine()) return Forward(kvp::WM_KEYDOWN, key, lp);
      notified();
      return Base(kvp::WM_KEYDOWN, key, lp);
    case kvp::VK_HOME:
    case kvp::VK_END:
      if (ctrl) return Forward(kvp::WM_KEYDOWN, key, lp);
      notified();
      return Base(kvp::WM_KEYDOWN, key, lp);
    case kvp::VK_UP:
    case kvp::VK_DOWN: {
      if (s && s->ToggleDropDownKey(static_cast<std::uint32_t>(key))) return 0;
      if (kind & kDropDownKinds) {
        if (s) s->StepDropDownSelection(static_cast<std::uint32_t>(key));
        return 0;
      }
      if (!OnFirstOrLastLine(key == kvp::VK_UP)) {
        notified();
        return Base(kvp::WM_KEYDOWN, key, lp);
      }
      return Forward(kvp::WM_KEYDOWN, key, lp);
    }
    case kvp::VK_DECIMAL:
      if (r->decimalChar && r->decimalChar != u'.') {
        notified();
        if (kvp::WNDPROC proc = class_proc(window)) usr::call_window_proc(proc, window, kvp::WM_CHAR, r->decimalChar, 0);
        if (!(r->stateFlags & RP_STATE_SETTING_TEXT)) r->stateFlags |= RP_STATE_EDIT_CHANGED;
        return 0;
      }
      notified();
      return Base(kvp::WM_KEYDOWN, key, lp);
    case kvp::VK_F4:
      if (s && s->ToggleDropDownKey(static_cast<std::uint32_t>(key))) return 0;
      notified();
      return Base(kvp::WM_KEYDOWN, key, lp);
    default:
      notified();
      return Base(kvp::WM_KEYDOWN, key, lp);
  }
}

LRESULT RPEditCtrl::DoubleClick(RPInstance* r, LPARAM lp, bool treated) {
  (void)r;
  HWND report = usr::get_parent(window);
  const LPARAM at = to_report(window, report, lp);
  if (treated) Base(kvp::WM_LBUTTONUP, 0, lp);
  const LRESULT answer = usr::send_message(report, kvp::WM_LBUTTONDBLCLK, kvp::MK_LBUTTON, at);
  if (treated && usr::is_window(window)) {
    Base(kvp::WM_LBUTTONDBLCLK, kvp::MK_LBUTTON, lp);
    if (!(Kind() & kDropDownKinds) && usr::get_capture() == window) usr::release_capture();
  }
  return answer;
}

LRESULT RPEditCtrl::WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp) {
  RPInstance* r = Instance();
  if (!r) {
    kvp::WNDPROC proc = class_proc(window);
    if (message == kvp::WM_NCDESTROY) usr::remove_prop(window, kColumnProperty);
    return proc ? usr::call_window_proc(proc, window, message, wp, lp) : usr::def_window_proc(window, message, wp, lp);
  }
  HWND report = usr::get_parent(window);
  switch (message) {
    case kvp::WM_SETFOCUS:
      r->stateFlags |= RP_STATE_HAS_FOCUS;
      rpEditorLayoutOnFocus(r, window);
      break;
    case kvp::WM_INPUTLANGCHANGE:
      // The user's own change of layout in the current editor.
      if (UsersOwnChange(r)) rpEditorLayoutChanged(r, reinterpret_cast<void*>(lp), window);
      break;
    case usr::WM_IME_NOTIFY:
      if (UsersOwnChange(r)) rpEditorImeNotify(r, window, wp, lp);
      break;
    case kvp::WM_KILLFOCUS: {
      HWND to = reinterpret_cast<HWND>(wp);
      if (to != report && !(to && usr::is_child(report, to))) r->stateFlags &= ~RP_STATE_HAS_FOCUS;
      break;
    }
    case kvp::WM_NCDESTROY: {
      const LRESULT answer = Base(message, wp, lp);
      usr::remove_prop(window, kColumnProperty);
      usr::remove_prop(window, kObjectProperty);
      delete this;
      return answer;
    }
    case kvp::WM_GETDLGCODE: return 7;
    case kvp::WM_CONTEXTMENU:
      if (usr::send_message(report, message, wp, lp) != 0) {
        if (usr::get_capture() == window) usr::release_capture();
        return 0;
      }
      break;
    case kvp::WM_KEYDOWN:
    case RP_EDIT_KEYDOWN_QUIET: return KeyDown(r, message, wp, lp);
    case kvp::WM_KEYUP: {
      const auto key = static_cast<std::int32_t>(wp);
      if (key == kvp::VK_TAB || key == kvp::VK_ESCAPE || key == kvp::VK_PRIOR || key == kvp::VK_NEXT) return 0;
      RPEditStyleService* s = Service();
      if (key == kvp::VK_RETURN && (!s || !s->EnterMakesNewLine())) return 0;
      if ((key == kvp::VK_HOME || key == kvp::VK_END) && down(kvp::VK_CONTROL)) return 0;
      break;
    }
    case kvp::WM_CHAR: {
      const auto c = static_cast<char16_t>(wp);
      if (r->stateFlags & RP_STATE_READONLY) return 0;
      if (c == u'\t' || c == 27) return 0;
      if (c == u'\r') {
        RPEditStyleService* s = Service();
        if (!s || !s->EnterMakesNewLine()) return 0;
      }
      // The key-down of the keypad's decimal key typed the separator already.
      if ((c == u',' || c == u'.') && r->decimalChar != u'.' && down(kvp::VK_DECIMAL) &&
          (usr::get_key_state(kvp::VK_NUMLOCK) & 1))
        return 0;
      return Typed(r, message, wp, lp);
    }
    case kvp::WM_PASTE:
    case kvp::WM_CUT:
    case kvp::WM_CLEAR:
    case kvp::EM_REPLACESEL: return Typed(r, message, wp, lp);
    case kvp::WM_SYSKEYDOWN:
      if (RPEditStyleService* s = Service()) s->ToggleDropDownKey(static_cast<std::uint32_t>(wp));
      usr::send_message(window, kvp::WM_CHANGEUISTATE, kvp::UIS_INITIALIZE, 0);
      break;
    case kvp::WM_SYSCHAR: {
      if (!r->report) break;
      RPRowpaneCtrl* control = nullptr;
      const bool answered = r->report->NotifyOwner(kNotifySysChar) != 0;
      if (rpCtrlOfWindow(report, &control) && control) control->swallowSysCommand = answered;
      if (!answered) return usr::def_window_proc(window, message, wp, lp);
      return 0;
    }
    case kvp::WM_MOUSEMOVE: return usr::send_message(report, message, wp, to_report(window, report, lp));
    case kvp::WM_LBUTTONDOWN: {
      bool treated = false;
      auto it = g_startClicks.find(r);
      if (it != g_startClicks.end()) {
        const std::uint32_t started = it->second;
        g_startClicks.erase(it);
        const std::uint32_t now = usr::get_message_time();
        const std::uint32_t gap = now >= started ? now - started : started - now;
        treated = started != 0 && gap <= usr::get_double_click_time();
      }
      if (!(Kind() & kDropDownKinds) &&
          usr::send_message(report, message, wp, to_report(window, report, lp)) != 0 && !treated)
        return 0;
      const LRESULT answer = Base(message, wp, lp);
      if (treated && usr::is_window(window)) DoubleClick(r, lp, true);
      return answer;
    }
    case kvp::WM_LBUTTONDBLCLK: {
      const LRESULT answer = Base(message, wp, lp);
      if (usr::is_window(window) && Instance() == r) return DoubleClick(r, lp, false);
      return answer;
    }
    case kvp::WM_LBUTTONUP:
    case kvp::WM_RBUTTONDOWN:
    case kvp::WM_RBUTTONUP:
    case kvp::WM_RBUTTONDBLCLK:
      if (usr::send_message(report, message, wp, to_report(window, report, lp)) != 0) return 0;
      break;
    case kvp::WM_MOUSEWHEEL: usr::send_message(report, message, wp, lp); return 1;
    default: break;
  }
  return Base(message, wp, lp);
}

}  // namespace

LRESULT rpWinProcEdit(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (auto* o = static_cast<RPEditCtrl*>(usr::get_prop(window, kObjectProperty))) return o->WindowProc(message, wParam, lParam);
  if (message == kStart) {
    if (auto* o = new RPEditCtrl()) o->Create(window);
    return 0;
  }
  return usr::def_window_proc(window, message, wParam, lParam);
}

void rpInstallEditControl() {
  rpSetEditSubclassProc(rpWinProcEdit);
  // The drop-down operations of the paint service find an edit style's
  // list (a drop-down list's list box, a drop-down report's child window)
  // in the editor table.
  rpSetDropDownListOf([](RPInstance* r, std::int32_t style, void** list, std::int16_t* percent) {
    auto* s = r && r->report ? dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)) : nullptr;
    if (!s || style < 0 || style >= static_cast<std::int32_t>(s->entries.size())) return false;
    const RPEditorEntry& e = s->entries[static_cast<std::size_t>(style)];
    if (!e.dropDown) return false;
    *list = e.dropDown;
    *percent = e.percent;
    return true;
  });
  rpSetQueryEditorMaker([](RPRowpane* report, void* module) -> std::intptr_t {
    auto* s = dynamic_cast<RPEditStyleService*>(rpEditorService(report));
    return s ? s->CreateQueryEditors(module) : -1;
  });
}

LPARAM rpPointToReport(HWND from, HWND report, LPARAM lp) {
  usr::Point p{static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
  usr::map_window_points(from, report, &p, 1);
  return static_cast<LPARAM>((static_cast<std::uint32_t>(p.y & 0xFFFF) << 16) | (p.x & 0xFFFF));
}

bool rpCaretOnFirstOrLastLine(HWND editor, bool first) {
  const auto lines = static_cast<std::int32_t>(usr::send_message(editor, kvp::EM_GETLINECOUNT, 0, 0));
  if (lines <= 1) return true;
  std::uint32_t start = 0, end = 0;
  usr::send_message(editor, kvp::EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::uint32_t at = end > start ? end - 1 : start;
  const auto line = static_cast<std::int32_t>(usr::send_message(editor, kvp::EM_LINEFROMCHAR, at, 0));
  return first ? line == 0 : line + 1 >= lines;
}

void rpNoteEditorStartClick(RPInstance* instance, std::uint32_t time) {
  if (!instance) return;
  if (time == 0) g_startClicks.erase(instance);
  else g_startClicks[instance] = time;
}
