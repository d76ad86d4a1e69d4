#pragma once
// Sessions and the dispatch loop: each step takes the next request of the
// session's queue and executes it, or lets the installed windows dispatch
// handler process one message. Only the owner thread may run a session's loop.
#include <cstdint>

#include "platform/com/com.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

// The window layer's handler of one message, in slot order.
class OB_REQUEST;

class ob_windows_dispatch_handler {
 public:
  virtual void destroy(std::uint32_t flags) = 0;  // 0: bit 0 frees
  virtual void attach(ob_this* context) = 0;      // 1: the context it serves now, or null
  // 2: processes one message; sets *processed when there was one and
  // *exitLoop on WM_QUIT.
  virtual kvp::HRESULT processMessage(std::int32_t* processed, std::int32_t* exitLoop) = 0;
  virtual void idle() = 0;  // 3: no message was processed

 protected:
  ~ob_windows_dispatch_handler() = default;
};

// A handler over the platform's message queue of the calling thread: takes
// one message, ends the loop on WM_QUIT, dispatches the others. The session
// thread's loop uses it until the window layer installs its own.
ob_windows_dispatch_handler* ob_basic_dispatch_handler_create();

extern "C" {

// Installs a handler (or none) and returns the previous one: the old one is
// detached first, the new one attached after.
KVVM_API ob_windows_dispatch_handler* ob_set_windows_dispatch_handler(ob_this* context,
                                                                      ob_windows_dispatch_handler* handler);

// Runs the loop (kind 1 when localOnly, else 0) until a step fails, WM_QUIT
// with nothing queued, an idle step with exitOnIdle, or a failed wait. The
// last step's result; OB_E_FAIL for a thread that is not the owner.
KVVM_API std::int32_t ob_run_dispatch_loop(ob_this* context, std::int32_t localOnly, std::int32_t exitOnIdle);

// Serves nested requests until the top wait entry has its reply: 0 with the
// reply, OB_E_NO_REPLY when the wait ended without one or its entry was
// cancelled (a reply the entry held is still given out), a step's failure, or
// OB_E_FAIL for a thread that is not the owner. The caller releases the reply.
KVVM_API std::int32_t ob_wait_for_reply(ob_this* context, OB_REQUEST** reply);

// One step: kind 1 when localOnly, else 0. *moreWork (may be null) tells
// whether requests of the kind remain.
KVVM_API std::int32_t ob_execute_single_message(ob_this* context, std::int32_t localOnly,
                                                std::int32_t processMessages, std::int32_t* moreWork);

// Starts the session thread: 0, or OB_E_FAIL when the session has an owner.
KVVM_API std::int32_t ob_activate_session(ob_this* context);
// Asks the session to end (shuts its queue down) and returns that result;
// from another thread it returns once the session thread has left its loop.
// With deferredDelete the session thread destroys the runtime as it ends.
KVVM_API std::int32_t ob_deactivate_session(ob_this* context, std::int32_t deferredDelete);

// Cancels every pending wait for a reply; 0.
KVVM_API std::int32_t ob_queue_cancel_waits(ob_this* context);

}  // extern "C"
