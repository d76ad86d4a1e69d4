#pragma once
// A plain object for reference-count tests: g_alive counts the objects
// alive, so that a reference left behind shows.
#include <atomic>
#include <cstdint>

#include "platform/com/com.h"

namespace kvp::com::testing {

inline std::atomic<int> g_alive{0};

class Counted final : public IUnknown {
 public:
  Counted() { ++g_alive; }
  ~Counted() { --g_alive; }
  HRESULT QueryInterface(REFIID iid, void** out) override { return query_rows(iid, out, refs_, {{&IID_IUnknown, this}}); }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  std::uint32_t refs() const { return refs_.value(); }

 private:
  RefCount refs_;
};

}  // namespace kvp::com::testing
