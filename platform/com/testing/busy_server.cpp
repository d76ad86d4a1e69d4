/*
 * Imitates a slow automation server by moving the virtual clock forward inside Invoke instead of
 * sleeping. A call passes through two loops, first the refusal and then the work, and both look up
 * the calling thread's message filter afresh on each round. The filter's answer either lets the
 * clock run on or ends the call, and it is logged with the time elapsed since the call began. The
 * result is written once both loops are done, so a refused or cancelled call leaves it untouched.
 */
#include "platform/com/testing/busy_server.h"

#include "platform/com/runtime.h"
#include "platform/user/driver.h"
#include "platform/user/timer.h"

namespace kvp::testing {

BusyServer::BusyServer(std::uint32_t rejectFor, std::uint32_t workFor, std::uint32_t step)
    : rejectFor_(rejectFor), workFor_(workFor), step_(step ? step : 1) {}

HRESULT BusyServer::QueryInterface(REFIID iid, void** out) {
  return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
}

std::uint32_t BusyServer::Release() {
  return release_ref(refs_, [this] { delete this; });
}

HRESULT BusyServer::GetTypeInfoCount(std::uint32_t* count) {
  if (!count) return E_INVALIDARG;
  *count = 0;
  return S_OK;
}

HRESULT BusyServer::GetTypeInfo(std::uint32_t, LCID, ITypeInfo** out) {
  if (out) *out = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT BusyServer::GetIDsOfNames(REFIID, char16_t** names, std::uint32_t count, LCID, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  for (std::uint32_t k = 0; k < count; ++k) ids[k] = static_cast<DISPID>(k + 1);
  return S_OK;
}

HRESULT BusyServer::Invoke(DISPID, REFIID, LCID, std::uint16_t, DISPPARAMS*, Variant* result, EXCEPINFO*,
                           std::uint32_t*) {
  if (!usr::driver::virtual_clock_on()) return E_UNEXPECTED;
  ++calls_;
  const std::uint32_t start = usr::get_tick_count();
  // The unsigned difference stays right when the tick count wraps around to 0.
  auto elapsed = [&] { return usr::get_tick_count() - start; };
  while (elapsed() < rejectFor_) {
    IMessageFilter* filter = com::thread_message_filter();
    if (!filter) return RPC_E_CALL_REJECTED;
    const std::uint32_t answer = filter->RetryRejectedCall(this, elapsed(), SERVERCALL_RETRYLATER);
    asked_.push_back(Asked{true, elapsed(), answer});
    if (answer == 0xFFFFFFFFu) return RPC_E_CALL_REJECTED;
    // With rejectFor 250, step 100 and a filter that answers 50, the filter is asked at 0, 100 and
    // 200 and the call is accepted at 300.
    usr::driver::advance_clock(answer < 100 ? step_ : answer);
  }
  const std::uint32_t accepted = usr::get_tick_count();
  while (usr::get_tick_count() - accepted < workFor_) {
    usr::driver::advance_clock(step_);
    IMessageFilter* filter = com::thread_message_filter();
    // Without a filter nobody can cancel, so the work simply runs to its end.
    if (!filter) continue;
    const std::uint32_t answer = filter->MessagePending(this, elapsed(), PENDINGTYPE_TOPLEVEL);
    asked_.push_back(Asked{false, elapsed(), answer});
    if (answer == PENDINGMSG_CANCELCALL) return RPC_E_CALL_CANCELED;
  }
  if (result) {
    com::variant_clear(result);
    result->vt = VT_I4;
    result->lVal = 1;
  }
  return S_OK;
}

}  // namespace kvp::testing
