#pragma once
// For the tests of generated components' objects: a holder of one
// reference, and a session that hands out a given session context and wraps
// its objects as instances.
#include <atomic>

#include "vm/ext/component/kvi.h"

namespace kvitest {

template <typename T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  Ref(Ref&& from) noexcept : p(from.p) { from.p = nullptr; }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() {
    if (p) p->release();
  }
  T* operator->() const { return p; }
  T** out() { return &p; }
};

// Counts its references (from any thread) without owning itself; a null
// context makes a session that has no runtime.
class ContextSession final : public IKVISession, public IKVISessionRuntime {
 public:
  explicit ContextSession(ob_this* context) : context_(context) {}
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    if (iid == IID_IKVISessionRuntime) {
      *out = static_cast<IKVISessionRuntime*>(this);
    } else if (iid == IID_IKVISession || iid == IID_IKVIUnknown) {
      *out = static_cast<IKVISession*>(this);
    } else {
      return KVI_FAIL;
    }
    ++refs;
    return KVI_OK;
  }
  std::uint32_t addRef() override { return ++refs; }
  std::uint32_t release() override { return --refs; }
  KVIRESULT createInstanceByName(IKVIString*, IKVIInstance**) override { return KVI_FAIL; }
  KVIRESULT findClassDefinition(IKVIString*, IKVIUnknown**) override { return KVI_FAIL; }
  KVIRESULT findTypeDefinition(IKVIString*, IKVIUnknown**) override { return KVI_FAIL; }
  KVIRESULT findScriptDefinition(IKVIString*, IKVIUnknown**) override { return KVI_FAIL; }
  KVIRESULT getContext(IKVIContext**) override { return KVI_FAIL; }
  KVIRESULT getLibraryList(IKVIString**) override { return KVI_FAIL; }
  KVIRESULT getRuntime(ob_this** out) override {
    *out = context_;
    return context_ ? KVI_OK : KVI_FAIL;
  }
  void deleteThis() override {}
  KVIRESULT createInstance(OB_OBJECT* object, IKVIInstance** out) override {
    return CreateKVIInstanceByID(object, this, out);
  }
  KVIRESULT ensureRuntime() override { return KVI_OK; }
  KVIRESULT releaseRuntime() override { return KVI_OK; }

  std::atomic<std::int32_t> refs{0};

 private:
  ob_this* context_;
};

}  // namespace kvitest
