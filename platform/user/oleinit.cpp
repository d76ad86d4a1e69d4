/*
 * Counts a thread's OLE starts on top of its COM apartment, pairing each successful start with one
 * co_uninitialize.
 */
#include "platform/user/oleinit.h"

#include "platform/com/runtime.h"

namespace kvp::usr {

namespace {
thread_local std::uint32_t t_ole_count = 0;
}

// OLE initialisation is the single-threaded apartment's, counted apart.
HRESULT ole_initialize() {
  const HRESULT hr = com::co_initialize_ex(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return hr;
  return t_ole_count++ == 0 ? S_OK : S_FALSE;
}

void ole_uninitialize() {
  // With no counted start, there is no apartment entry to give back.
  if (!t_ole_count) return;
  --t_ole_count;
  com::co_uninitialize();
}

std::uint32_t ole_init_count() { return t_ole_count; }

}  // namespace kvp::usr
