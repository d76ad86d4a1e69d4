#pragma once
// The message filter of a thread that runs the OLE layer. While a script
// waits for an outside automation server, it keeps the application's
// windows painted, throws away mouse and keyboard input typed into the busy
// application, retries calls that the server refused for as long as the
// automation time-out allows, and cancels a call that waits longer.
//
// One filter exists per thread; the thread's OLE data object makes it at
// OLE start-up (it registers itself, keeping the filter registered before
// it, to which it hands MessagePending) and destroys it, which revokes the
// registration. It is not reference counted.
#include <cstdint>

#include "platform/com/dispatch.h"

class KVOLEMessageFilter final : public kvp::IMessageFilter {
 public:
  // timeout: the owner's automation time-out in milliseconds, read at each decision.
  explicit KVOLEMessageFilter(const std::uint32_t* timeout) : m_timeout(timeout) {}
  ~KVOLEMessageFilter();
  KVOLEMessageFilter(const KVOLEMessageFilter&) = delete;
  KVOLEMessageFilter& operator=(const KVOLEMessageFilter&) = delete;

  // Registers the filter for the calling thread's apartment.
  kvp::HRESULT Register();

  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return 999; }
  std::uint32_t Release() override { return 0; }
  std::uint32_t HandleInComingCall(std::uint32_t callType, kvp::HTASK caller, std::uint32_t tickCount,
                                   kvp::INTERFACEINFO* info) override;
  std::uint32_t RetryRejectedCall(kvp::HTASK callee, std::uint32_t elapsed, std::uint32_t rejectType) override;
  std::uint32_t MessagePending(kvp::HTASK callee, std::uint32_t elapsed, std::uint32_t pendingType) override;

 private:
  std::uint32_t Timeout() const;

  kvp::IMessageFilter* m_previous = nullptr;
  const std::uint32_t* m_timeout;
  bool m_busy = false;
  bool m_registered = false;
};

namespace kvvm::ole {
// True once the maker of the threads' filters is installed (at load).
bool message_filter_installed();
}  // namespace kvvm::ole
