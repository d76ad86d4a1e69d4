// The in-place ink edit subclass.
#include "engine/control/rpinkedit.h"

#include "engine/control/rpeditctrl.h"

#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "engine/control/rpinkax.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/instance/rpeditor.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
using kvp::HWND;
using kvp::LPARAM;
using kvp::LRESULT;
using kvp::WPARAM;

namespace {

// Window property that holds the subclass object. rpWinProcInkEdit looks it up for each message;
// without it the subclassing has not begun or is over.
constexpr const char16_t* kObjectProperty = u"rpinkedit";
// Holds the index of the window's entry in the service's entries, read by Entry().
constexpr const char16_t* kColumnProperty = u"rpprop";
constexpr std::uint32_t kStart = 1025;

// The process-wide state of the ink editors.
struct InkState {
  // Set by Backspace and Delete. Like characterTyped, it marks the next EN_CHANGE as typing, which
  // Command forwards to the report.
  bool textChangedByKey = false;
  bool characterTyped = false;
  // Set when a recognition result arrives and cleared by the EN_CHANGE that follows. That change
  // is compared with lastText, the cell's text when the result came in.
  bool recognitionPending = false;
  std::u16string lastText;
  // True while Command sets colour and alignment, so that an EN_CHANGE raised by those calls is
  // not handled again.
  bool setupGuard = false;
};
InkState g_ink;

// Lives as long as its window: message 1025 creates it and WM_NCDESTROY deletes it. Report, column
// and entry are looked up afresh for each message instead of being kept, since the report can go
// first.
class RPInkEditCtrl final : public RPEditorWindowCtrl {
 public:
  void Create(HWND w, kvp::WNDPROC previous) {
    Attach(w, kObjectProperty);
    previous_ = previous;
  }
  LRESULT WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp);

 private:
  // The report window is the parent of the ink window's container (or its
  // parent when it sits in the report window itself).
  HWND Report() const {
    HWND parent = usr::get_parent(window);
    if (parent && rpInstanceOfWindow(parent)) return parent;
    return parent ? usr::get_parent(parent) : nullptr;
  }
  // A report that is no longer on the live list counts as none, so late messages do not touch it.
  RPInstance* Instance() const {
    HWND report = Report();
    RPInstance* r = report ? rpInstanceOfWindow(report) : nullptr;
    return r && rpLiveContains(r) ? r : nullptr;
  }
  RPEditStyleService* Service(RPInstance* r) const {
    return r && r->report ? dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)) : nullptr;
  }
  // Null when no column is current or the current object is of another kind, so callers have to
  // test the result.
  RPColumnDef* Column(RPInstance* r) const {
    RPDataTable* t = r->dataTable;
    if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
    RPObjectDef* d = t->tabOrder[t->currentColumn]->definition;
    return d && d->kind == RP_GOB_COLUMN ? static_cast<RPColumnDef*>(d) : nullptr;
  }
  RPEditorEntry* Entry(RPInstance* r) const {
    RPEditStyleService* s = Service(r);
    const auto index = reinterpret_cast<std::intptr_t>(usr::get_prop(window, kColumnProperty));
    if (!s || index < 0 || index >= static_cast<std::intptr_t>(s->entries.size())) return nullptr;
    return &s->entries[static_cast<std::size_t>(index)];
  }
  // The mark lives in the column's style record and not in g_ink, so resetting the latter leaves
  // it standing.
  bool Pending(RPInstance* r) const {
    RPColumnDef* d = Column(r);
    auto* record = d ? static_cast<RPInkEditRecord*>(d->styleRecord) : nullptr;
    return record && (record->flags & RP_INK_PENDING);
  }
  void SetPending(RPInstance* r, bool on) {
    RPColumnDef* d = Column(r);
    auto* record = d ? static_cast<RPInkEditRecord*>(d->styleRecord) : nullptr;
    if (!record) return;
    if (on) record->flags |= RP_INK_PENDING;
    else record->flags &= static_cast<std::uint16_t>(~RP_INK_PENDING);
  }
  LRESULT Base(RPInstance* r, std::uint32_t message, WPARAM wp, LPARAM lp) {
    RPEditorEntry* e = Entry(r);
    if (!e) return 0;
    return e->previous ? usr::call_window_proc(e->previous, window, message, wp, lp)
                       : usr::def_window_proc(window, message, wp, lp);
  }
  void ApplyScrollBars(RPInstance* r) {
    RPColumnDef* d = Column(r);
    if (!d) return;
    // Both states go out at each call, so a cleared bit overwrites an earlier 1: editStyle
    // 0x1000000 sends 1 for wParam 1 and 0 for wParam 0.
    usr::send_message(window, 1120, 1, (d->editStyle & 0x1000000u) ? 1 : 0);
    usr::send_message(window, 1120, 0, (d->editStyle & 0x2000000u) ? 1 : 0);
  }
  LRESULT Command(RPInstance* r, WPARAM wp, LPARAM lp);
  // The window's procedure before the editor layer's (the window may go
  // after its report).
  kvp::WNDPROC previous_ = nullptr;
};

// Decides what the report hears. Focus is handled here, codes other than EN_CHANGE pass straight
// through, and EN_CHANGE goes on only when typing caused it or the recognised text differs from
// the cell's.
LRESULT RPInkEditCtrl::Command(RPInstance* r, WPARAM wp, LPARAM lp) {
  // The notification code is the high word: 0x03000007 gives 0x0300, which is EN_CHANGE.
  const auto code = static_cast<std::uint16_t>((wp >> 16) & 0xFFFF);
  HWND report = Report();
  if (code == kvp::EN_SETFOCUS) {
    ApplyScrollBars(r);
    return 0;
  }
  if (code != kvp::EN_CHANGE) return usr::send_message(report, kvp::WM_COMMAND, wp, lp);
  if (g_ink.setupGuard) return 0;
  RPColumnDef* d = Column(r);
  RPEditorEntry* e = Entry(r);
  if (d && e && e->ink) {
    g_ink.setupGuard = true;
    if (d->color) e->ink->PutTextColor(rpResolveColor(static_cast<std::uint32_t>(rpAttrEval(r, d->color))));
    const std::int32_t align = d->alignment ? rpAttrEval(r, d->alignment) : 0;
    e->ink->PutTextAlignment(align == 1 ? 1 : align == 2 ? 2 : 0);
    ApplyScrollBars(r);
    g_ink.setupGuard = false;
  }
  // A change with neither a recognition result nor a key behind it ends here. The flags are
  // cleared before sending, so that they vouch for one notification only.
  if (!g_ink.recognitionPending) {
    if (g_ink.textChangedByKey || g_ink.characterTyped) {
      g_ink.textChangedByKey = g_ink.characterTyped = false;
      return usr::send_message(report, kvp::WM_COMMAND, wp, lp);
    }
    return 0;
  }
  // Cleared before the text is cut below: an EN_CHANGE raised by set_window_text is then not taken
  // for a second result.
  g_ink.recognitionPending = false;
  std::u16string text = usr::get_window_text(window);
  if (text == g_ink.lastText) return 0;  // the cell's own text: no change
  const std::int32_t limit = d ? d->limit : 0;
  // A limit of 0 means none. With 5, "handwriting" becomes "handw", and a selection from 3 to 11
  // is pulled back to 3 to 5.
  if (limit > 0 && static_cast<std::size_t>(limit) < text.size()) {
    text.resize(static_cast<std::size_t>(limit));
    usr::set_window_text(window, text.c_str());
    std::uint32_t start = 0, end = 0;
    usr::send_message(window, kvp::EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const auto cap = static_cast<std::uint32_t>(limit);
    usr::send_message(window, kvp::EM_SETSEL, start > cap ? cap : start, end > cap ? cap : end);
  }
  return usr::send_message(report, kvp::WM_COMMAND, wp, lp);
}

LRESULT RPInkEditCtrl::WindowProc(std::uint32_t message, WPARAM wp, LPARAM lp) {
  if (message == kvp::WM_NCDESTROY) {
    usr::remove_prop(window, kObjectProperty);
    // Copied out because the members end with the object. Base() cannot serve here: it needs an
    // entry from a report that may already be gone.
    const kvp::WNDPROC previous = previous_;
    HWND w = window;
    delete this;
    return previous ? usr::call_window_proc(previous, w, message, wp, lp) : usr::def_window_proc(w, message, wp, lp);
  }
  RPInstance* r = Instance();
  if (!r) return 1;
  if (RPEditStyleService* s = Service(r); s && s->inkConfiguring) {
    // While the service configures the control, each arriving message wipes the state, so changes
    // made by the setup leave no flags behind.
    g_ink = InkState{};
  }
  HWND report = Report();
  switch (message) {
    case kvp::WM_SETFOCUS: usr::send_message(report, message, wp, lp); break;
    case kvp::WM_KILLFOCUS:
      // Strokes still wait for recognition, so neither the report nor the control hears of the
      // lost focus.
      if (Pending(r)) return 1;
      usr::send_message(report, message, wp, lp);
      break;
    case kvp::WM_SETCURSOR:
    case kvp::WM_MOUSEWHEEL: usr::send_message(report, message, wp, lp); break;
    case kvp::WM_MOUSEMOVE: usr::send_message(report, message, wp, rpPointToReport(window, report, lp)); break;
    case kvp::WM_LBUTTONUP:
    case kvp::WM_RBUTTONDOWN:
    case kvp::WM_RBUTTONUP:
    case kvp::WM_RBUTTONDBLCLK:
      // The report may take the button itself.
      if (usr::send_message(report, message, wp, rpPointToReport(window, report, lp)) != 0) return 0;
      break;
    case kvp::WM_KEYDOWN: {
      const auto key = static_cast<std::int32_t>(wp);
      const bool ctrl = usr::get_key_state(kvp::VK_CONTROL) < 0;
      RPEditStyleService* s = Service(r);
      switch (key) {
        case kvp::VK_TAB: case kvp::VK_ESCAPE: case kvp::VK_PRIOR: case kvp::VK_NEXT:
          return usr::send_message(report, message, wp, lp);
        case kvp::VK_BACK: case kvp::VK_DELETE: case kvp::VK_INSERT:
          if (r->stateFlags & RP_STATE_READONLY) return 0;
          if (key != kvp::VK_INSERT) g_ink.textChangedByKey = true;
          break;
        case kvp::VK_RETURN:
          if (!s || !s->EnterMakesNewLine()) return usr::send_message(report, message, wp, lp);
          break;
        case kvp::VK_HOME: case kvp::VK_END:
          if (ctrl) return usr::send_message(report, message, wp, lp);
          break;
        case kvp::VK_UP: case kvp::VK_DOWN:
          // The arrows leave the editor only at its edge: Up on the first line, Down on the last.
          if (rpCaretOnFirstOrLastLine(window, key == kvp::VK_UP)) return usr::send_message(report, message, wp, lp);
          break;
        case kvp::VK_DECIMAL:
          // The keypad's decimal key types the report's separator.
          if (r->decimalChar && r->decimalChar != u'.') {
            Base(r, kvp::WM_CHAR, r->decimalChar, 0);
            return 0;
          }
          break;
        case kvp::VK_F4:
          if (s && s->ToggleDropDownKey(static_cast<std::uint32_t>(key))) return 0;
          break;
        default: break;
      }
      break;
    }
    case kvp::WM_CHAR:
      if (r->stateFlags & RP_STATE_READONLY) return 1;
      // Both keys already went to the report as WM_KEYDOWN, so their characters must not reach the
      // text.
      if (wp == u'\t' || wp == 27) return 0;
      g_ink.characterTyped = true;
      break;
    case RP_INK_REFLECTED_NOTIFY: {
      const auto* header = reinterpret_cast<const kvp::NmHdr*>(lp);
      if (!header) return 0;
      if (header->code == RP_INK_STROKE) {
        SetPending(r, true);
      } else if (header->code == RP_INK_RECOGNITION_RESULT) {
        SetPending(r, false);
        g_ink.recognitionPending = true;
        char16_t* item = rpGetCurrentItemText(r);
        // Taken now, before the EN_CHANGE that brings the recognised text. The item text is a
        // block of the report's storage and is freed once copied.
        g_ink.lastText = item ? item : u"";
        if (item) kvstg_fee(r->storage, item);
      } else if (header->code == 1793) {
        ApplyScrollBars(r);
      }
      return 0;
    }
    case RP_INK_REFLECTED_COMMAND: return Command(r, wp, lp);
    default: break;
  }
  return Base(r, message, wp, lp);
}

}  // namespace

// Until message 1025 has attached an object, the window gets the default procedure.
LRESULT rpWinProcInkEdit(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (auto* o = static_cast<RPInkEditCtrl*>(usr::get_prop(window, kObjectProperty)))
    return o->WindowProc(message, wParam, lParam);
  if (message == kStart) {
    if (auto* o = new RPInkEditCtrl()) o->Create(window, reinterpret_cast<kvp::WNDPROC>(lParam));
    return 0;
  }
  return usr::def_window_proc(window, message, wParam, lParam);
}

// The two settings belong together: the maker supplies the window whose messages the procedure
// handles.
void rpInstallInkEditControl() {
  rpSetInkEditProc(rpWinProcInkEdit);
  rpSetInkControlMaker(rpMakeInkEdit);
}
