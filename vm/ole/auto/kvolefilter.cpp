// The thread's message filter during outbound automation calls.
#include "vm/ole/auto/kvolefilter.h"

#include <new>

#include "platform/com/runtime.h"
#include "platform/user/user.h"
#include "vm/ole/auto/kvoleauto_layer.h"
#include "vm/ole/kvoleappdata.h"

using namespace kvp;

namespace {

// In COM's retry protocol a result below 100 means retry now, a larger one is a wait in
// milliseconds, and all bits set cancels the call.
constexpr std::uint32_t kRetryAtOnceBelow = 301;
constexpr std::uint32_t kRetryAfter = 300;
constexpr std::uint32_t kCancel = 0xFFFFFFFFu;
// Input typed into a call that has waited this long is thrown away.
constexpr std::uint32_t kDiscardInputAfter = 3001;
constexpr std::uint32_t kKeyRepeatBit = 1u << 30;

// The input messages looked for, in this order.
constexpr std::uint32_t kInput[] = {
    WM_KEYDOWN,       WM_SYSKEYDOWN,    WM_LBUTTONDOWN,   WM_RBUTTONDOWN,   WM_MBUTTONDOWN,
    WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN, WM_NCMBUTTONDOWN, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK,
    WM_MBUTTONDBLCLK, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDBLCLK, WM_NCMBUTTONDBLCLK};

// Peeks without removing, one message type at a time, so a hit leaves the queue as it was for the
// caller to empty.
bool input_waiting() {
  for (std::uint32_t m : kInput) {
    usr::Message msg{};
    if (!usr::peek_message(&msg, nullptr, m, m, PM_NOREMOVE | PM_NOYIELD)) continue;
    const bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    // Bit 30 tells that the key was already down, so the auto-repeat of a held key does not count
    // as new input.
    if (key && (static_cast<std::uint64_t>(msg.lParam) & kKeyRepeatBit)) continue;
    return true;
  }
  return false;
}

}  // namespace

// Registering null revokes the filter. The pointer handed back needs no release, because this
// class's Release does nothing; only the earlier filter's reference is given up.
KVOLEMessageFilter::~KVOLEMessageFilter() {
  if (m_registered) {
    IMessageFilter* ours = nullptr;
    com::co_register_message_filter(nullptr, &ours);
  }
  if (m_previous) m_previous->Release();
}

// After a failure m_registered stays false, so the destructor does not revoke a registration that
// never happened.
HRESULT KVOLEMessageFilter::Register() {
  IMessageFilter* previous = nullptr;
  const HRESULT hr = com::co_register_message_filter(this, &previous);
  if (SUCCEEDED(hr)) {
    m_registered = true;
    m_previous = previous;
  }
  return hr;
}

std::uint32_t KVOLEMessageFilter::Timeout() const {
  return m_timeout ? *m_timeout : kvvm::ole::kDefaultAutomationTimeout;
}

HRESULT KVOLEMessageFilter::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
    *out = static_cast<IMessageFilter*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

std::uint32_t KVOLEMessageFilter::HandleInComingCall(std::uint32_t, HTASK, std::uint32_t, INTERFACEINFO*) {
  return SERVERCALL_ISHANDLED;
}

// With a time-out of 10000, 300 ms elapsed gives 0 (retry at once), 301 gives 300 (wait that long
// first) and 10001 cancels. The first test wins over a short time-out: at 200 ms a time-out of 100
// does not cancel yet.
std::uint32_t KVOLEMessageFilter::RetryRejectedCall(HTASK, std::uint32_t elapsed, std::uint32_t) {
  if (elapsed < kRetryAtOnceBelow) return 0;
  if (elapsed > Timeout()) return kCancel;
  return kRetryAfter;
}

std::uint32_t KVOLEMessageFilter::MessagePending(HTASK callee, std::uint32_t elapsed, std::uint32_t type) {
  // An earlier filter takes the whole decision; the time-out, the discarding and the painting
  // below then do not run.
  if (m_previous) return m_previous->MessagePending(callee, elapsed, type);
  // Only an outermost call is cancelled here; a nested one goes on waiting.
  if (elapsed > Timeout() && type == PENDINGTYPE_TOPLEVEL) {
    m_busy = false;
    return PENDINGMSG_CANCELCALL;
  }
  if (elapsed >= kDiscardInputAfter && !m_busy && input_waiting()) {
    // Peeking can deliver sent messages and so re-enter this method. The flag keeps the nested
    // call from discarding too and sends it to the default processing below.
    m_busy = true;
    usr::Message msg{};
    // The range takes moves and button releases along with the presses, and the next loop takes
    // key releases and characters along with key presses.
    while (usr::peek_message(&msg, nullptr, WM_MOUSEMOVE, WM_MBUTTONDBLCLK, PM_REMOVE | PM_NOYIELD)) {
    }
    while (usr::peek_message(&msg, nullptr, WM_KEYDOWN, WM_SYSDEADCHAR, PM_REMOVE | PM_NOYIELD)) {
    }
    m_busy = false;
  }
  if (m_busy) return PENDINGMSG_WAITDEFPROCESS;
  usr::Message paint{};
  HWND last = nullptr;
  // WM_PAINT comes back as long as a window has an invalid area, so it is the dispatched paint
  // handlers that bring this loop to its end.
  while (usr::peek_message(&paint, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE | PM_NOYIELD)) {
    last = paint.hwnd;
    usr::dispatch_message(&paint);
  }
  if (last) usr::post_message(last, WM_PAINT, 0, 0);
  return PENDINGMSG_WAITNOPROCESS;
}

namespace {

// The thread's OLE data object makes its filter at OLE start-up through this maker.
void* make_filter(KVOLEAPPLICATIONDATA* owner) {
  if (!owner) return nullptr;
  auto* f = new (std::nothrow) KVOLEMessageFilter(&owner->m_automationTimeout);
  // An unregistered filter is of no use to the owner, which gets null instead.
  if (f && FAILED(f->Register())) {
    delete f;
    f = nullptr;
  }
  return f;
}
void destroy_filter(void* filter) { delete static_cast<KVOLEMessageFilter*>(filter); }

constexpr kvvm::ole::MessageFilterMaker kMaker{make_filter, destroy_filter};
// Installed when the library is loaded.
const bool g_makerInstalled = (kvvm::ole::install_message_filter_maker(&kMaker), true);

}  // namespace

namespace kvvm::ole {
bool message_filter_installed() { return g_makerInstalled; }
}  // namespace kvvm::ole
