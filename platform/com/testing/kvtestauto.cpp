// A registered in-process server for the tests of activation: class
// {CCCC1299-CCCC-1000-8000-080009AC61A9} ("KvTest.Auto"), whose objects only
// count themselves; the factory counts its creations and its locks.
#include <atomic>

#include "platform/com/classobj.h"
#include "platform/export.h"

namespace {

using namespace kvp;

constexpr CLSID kClass = {0xCCCC1299, 0xCCCC, 0x1000, {0x80, 0x00, 0x08, 0x00, 0x09, 0xAC, 0x61, 0xA9}};

std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};
std::atomic<int> g_created{0};

class Object final : public IUnknown {
 public:
  Object() { ++g_objects; }
  ~Object() { --g_objects; }
  HRESULT QueryInterface(REFIID iid, void** out) override { return query_rows(iid, out, refs_, {{&IID_IUnknown, this}}); }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }

 private:
  RefCount refs_;
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }  // lives as long as the library
  std::uint32_t Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ++g_created;
    auto* o = new Object();
    const HRESULT hr = o->QueryInterface(iid, out);
    o->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t lock) override {
    g_locks += lock ? 1 : -1;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

extern "C" {

KVP_API HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!(clsid == kClass)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

KVP_API HRESULT DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

// How many objects the factory made (tests).
KVP_API int KvTestAuto_Created() { return g_created; }
}
