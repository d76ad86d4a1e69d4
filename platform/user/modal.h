#pragma once
// The one nested modal loop of dialogs, message boxes, menus and the other
// modal kinds.
//
// The loop takes and dispatches the thread's messages until end_modal_loop is
// called for its window, the window goes, or WM_QUIT comes: the quit message
// is posted again (so the next loop out sees it too) and the loop ends with
// its cancel answer. Headless, nobody answers a loop: when its queue is empty
// it calls the responder set for its kind once (a responder injects input,
// pumps, ends the loop ...), and when the loop is still idle after that, or
// no responder is set, it ends with its cancel answer. Every loop is recorded.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

enum class ModalKind : std::uint32_t {
  Dialog = 1,
  MessageBox = 2,
  Menu = 3,
  CommonDialog = 4,
  Other = 5,
};

using ModalResponder = std::function<void(ModalKind kind, HWND window)>;

// Installs the responder of a kind (an empty one removes it) and returns the
// one it replaces.
KVP_API ModalResponder set_modal_responder(ModalKind kind, ModalResponder responder);

// Runs the loop for the window (which may be null) and returns the answer
// given to end_modal_loop, or cancelAnswer.
KVP_API LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer);
// The same, offering each message to a filter first (a dialog's keyboard):
// a message the filter answers true for is neither translated nor dispatched.
using ModalFilter = std::function<bool(Message& message)>;
KVP_API LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer, const ModalFilter& filter);
// The same, calling idle (when set) each time the queue runs dry, before the
// responder is asked.
KVP_API LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer, const ModalFilter& filter,
                               const std::function<void()>& idle);
// Ends the innermost running loop of this thread for the window with the
// answer; false when none runs for it.
KVP_API bool end_modal_loop(HWND window, LRESULT answer);
// Loops running on this thread.
KVP_API std::uint32_t modal_depth();

enum class ModalEnd : std::uint32_t {
  Answered = 1,   // end_modal_loop
  Cancelled = 2,  // idle without an answer, or no responder
  Quit = 3,       // WM_QUIT
  Destroyed = 4,  // the window went
};

struct ModalRecord {
  ModalKind kind;
  HWND window;
  LRESULT answer;
  ModalEnd end;
  bool responded;  // a responder was called
};

// The loops ended so far (the most recent 1000), oldest first.
KVP_API std::vector<ModalRecord> modal_log();
KVP_API void clear_modal_log();

}  // namespace kvp::usr
