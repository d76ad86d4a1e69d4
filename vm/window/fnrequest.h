#pragma once
// The requests that the window runtime hands to a session's request queue,
// and the call-level guard that native code of the window runtime keeps
// around script calls.
//
// KvInterfaceBase is the queue's request interface (OB_REQUEST) as the window
// runtime derives from it: its reference count starts at 0 (the creator
// takes the first reference), its call identifier lives in a zero-filled
// heap block of its own from construction, and the identifier can be set
// from its text form. Counting is interlocked: a request made on one thread
// is run and released on the receiving session's thread.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/objmgr/obrequest.h"

struct ob_this;

class KvInterfaceBase : public OB_REQUEST {
 public:
  KvInterfaceBase();

  // A new identifier block with the identifier the text names
  // ("{xxxxxxxx-xxxx-...}"); false, the old identifier kept, when the text
  // names none.
  bool setIdFromText(const char16_t* text);
};

// A message sent to a window later, from the receiving session's loop: the
// window's answer is not kept. Local, asynchronous, no reply.
class FnDeferredSend final : public KvInterfaceBase {
 public:
  FnDeferredSend(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam)
      : window_(window), message_(message), wParam_(wParam), lParam_(lParam) {}
  kvp::HRESULT execute(ob_this* context) override;
  kvp::HRESULT abort(ob_this*) override { return 0; }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }

 private:
  kvp::HWND window_;
  std::uint32_t message_;
  kvp::WPARAM wParam_;
  kvp::LPARAM lParam_;
};

// Raises the session's call level for its scope and leaves it through
// rt_leave_call_level.
class FnCallLevelGuard {
 public:
  explicit FnCallLevelGuard(ob_this* session) : session_(session) {
    if (session_) ++session_->callLevel;
  }
  ~FnCallLevelGuard();
  FnCallLevelGuard(const FnCallLevelGuard&) = delete;
  FnCallLevelGuard& operator=(const FnCallLevelGuard&) = delete;
  ob_this* session() const { return session_; }

 private:
  ob_this* session_;
};

extern "C" {

// Lowers the guard's session's call level when it is 1 or more. Reaching 0,
// or the level that the innermost nested message loop marked, runs the
// pending terminate and the garbage collection (rt_hit_level_0).
KVVM_API void rt_leave_call_level(FnCallLevelGuard* guard);

}  // extern "C"
