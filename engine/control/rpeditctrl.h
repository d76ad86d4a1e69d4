#pragma once
// The procedure that the editor layer installs on the in-place edit
// windows of a report (plain edits, edit-mask edits and drop-down edit
// parts): it keeps typing and caret moves inside the text and hands
// navigation, mouse clicks, the wheel and the context menu to the report
// window, as the report's cell editing wants them.
#include <cstddef>
#include <cstdint>

#include "base/heap/kvheap.h"
#include "engine/export.h"
#include "platform/user/user.h"

struct RPInstance;

// The behaviour object of one of the engine's editor windows: from the
// shared heap, kept in a window property of the window it serves.
class RPEditorWindowCtrl {
 public:
  static void* operator new(std::size_t bytes) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(bytes)); }
  static void operator delete(void* block) noexcept { KvHeap_free(block); }
  virtual ~RPEditorWindowCtrl() = default;
  void Attach(kvp::HWND w, const char16_t* property) {
    window = w;
    kvp::usr::set_prop(w, property, this);
  }
  kvp::HWND window = nullptr;
};

// Message 1280 is WM_KEYDOWN without the key notification.
inline constexpr std::uint32_t RP_EDIT_KEYDOWN_QUIET = 1280;

KVPANE_EXTERN_C kvp::LRESULT rpWinProcEdit(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);

// The editor windows of the editor layer run rpWinProcEdit from now on,
// and report windows make their query-mode editors through the layer.
void rpInstallEditControl();

// A mouse message's point in an editor window as the report window's.
kvp::LPARAM rpPointToReport(kvp::HWND from, kvp::HWND report, kvp::LPARAM lp);
// Whether an editor's caret is on its first (or last) line; true for an
// editor of one line.
bool rpCaretOnFirstOrLastLine(kvp::HWND editor, bool first);

// The time of the click with which the report window started the editor
// of an instance (its message time); a press in the editor within the
// double-click time after it is the report's double click. 0 none.
void rpNoteEditorStartClick(RPInstance* instance, std::uint32_t time);
