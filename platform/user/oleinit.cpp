#include "platform/user/oleinit.h"

namespace kvp::usr {

namespace {
thread_local std::uint32_t t_ole_count = 0;
}

HRESULT ole_initialize() { return t_ole_count++ == 0 ? S_OK : S_FALSE; }

void ole_uninitialize() {
  if (t_ole_count) --t_ole_count;
}

std::uint32_t ole_init_count() { return t_ole_count; }

}  // namespace kvp::usr
