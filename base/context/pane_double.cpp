// A stand-in for the engine's accessibility export: windows that the test
// marks as holding a Rowpane get one accessible object each.
#include <atomic>
#include <cstdint>
#include <map>

#include "platform/com/com.h"

namespace {

class Accessible final : public kvp::IUnknown {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::uint32_t> refs_{1};
};

// The windows and their accessible objects, whose references go with the
// library.
struct Windows {
  ~Windows() {
    for (auto& [window, accessible] : map)
      if (accessible) accessible->Release();
  }
  std::map<void*, Accessible*> map;
};

std::map<void*, Accessible*>& windows() {
  static Windows w;
  return w.map;
}

}  // namespace

extern "C" {

// Marks a window as holding a Rowpane.
__attribute__((visibility("default"))) void PaneDouble_AddRowpane(void* window) { windows().emplace(window, nullptr); }

__attribute__((visibility("default"))) kvp::HRESULT KV_CreateRowpaneAccessible(void* window,
                                                                               kvp::IUnknown** accessible) {
  auto it = windows().find(window);
  if (it == windows().end() || !accessible) return 0;
  if (!it->second) it->second = new Accessible;
  if (*accessible == it->second) return 0;
  if (*accessible) (*accessible)->Release();
  it->second->AddRef();
  *accessible = it->second;
  return 0;
}

}  // extern "C"
