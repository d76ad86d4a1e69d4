#pragma once
// A double of an outside automation server that is busy: each late-bound
// call is first refused for `rejectFor` milliseconds and then takes
// `workFor` milliseconds to answer, on the window manager's virtual clock.
// While it is refused the calling thread's registered message filter is
// asked RetryRejectedCall (its answer: -1 cancels the call with
// RPC_E_CALL_REJECTED, below 100 retries after one step, otherwise after that
// many milliseconds); while it works, MessagePending is asked every `step`
// milliseconds (PENDINGMSG_CANCELCALL ends the call with
// RPC_E_CALL_CANCELED). Without a filter a refused call fails at once with
// RPC_E_CALL_REJECTED. Each question and answer is logged.
#include <cstdint>
#include <vector>

#include "platform/com/dispatch.h"

namespace kvp::testing {

class BusyServer final : public IDispatch {
 public:
  struct Asked {
    bool retry;  // RetryRejectedCall, else MessagePending
    std::uint32_t elapsed;
    std::uint32_t answer;
  };

  BusyServer(std::uint32_t rejectFor, std::uint32_t workFor, std::uint32_t step = 100);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override;
  HRESULT GetTypeInfoCount(std::uint32_t* count) override;
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** out) override;
  HRESULT GetIDsOfNames(REFIID iid, char16_t** names, std::uint32_t count, LCID lcid, DISPID* ids) override;
  // Every member answers VT_I4 1 once the call gets through; E_UNEXPECTED
  // without the virtual clock.
  HRESULT Invoke(DISPID member, REFIID iid, LCID lcid, std::uint16_t flags, DISPPARAMS* params, Variant* result,
                 EXCEPINFO* exception, std::uint32_t* argError) override;

  const std::vector<Asked>& asked() const { return asked_; }
  int calls() const { return calls_; }

 private:
  RefCount refs_;
  std::uint32_t rejectFor_, workFor_, step_;
  std::vector<Asked> asked_;
  int calls_ = 0;
};

}  // namespace kvp::testing
