// The window runtime's request base, its deferred send and the call-level
// guard.
#include "vm/window/fnrequest.h"

#include "platform/com/com.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/objapi.h"

KvInterfaceBase::KvInterfaceBase() {
  refs_.store(0);
  replaceCallId(kvp::GUID{});
}

bool KvInterfaceBase::setIdFromText(const char16_t* text) {
  kvp::GUID id{};
  // The text is parsed into a local first, so a failed parse leaves the old block in place.
  if (!text || !kvp::guid_from_string(text, &id)) return false;
  replaceCallId(id);
  return true;
}

kvp::HRESULT FnDeferredSend::execute(ob_this*) {
  kvp::usr::send_message(window_, message_, wParam_, lParam_);
  return 0;
}

FnCallLevelGuard::~FnCallLevelGuard() { rt_leave_call_level(this); }

extern "C" {

void rt_leave_call_level(FnCallLevelGuard* guard) {
  ob_this* s = guard ? guard->session() : nullptr;
  if (!s || s->callLevel < 1) return;
  if (--s->callLevel == 0) {
    rt_hit_level_0(s);
    return;
  }
  // Inside a nested message loop the outer calls keep the level above 0, so the loop's mark stands
  // in for it: with 2 marked, falling from 3 to 2 runs the pending work.
  const auto& marks = kvvm::rt::run_context(s).levelStack;
  if (!marks.empty() && marks.back() == s->callLevel) rt_hit_level_0(s);
}

}  // extern "C"
