#pragma once
// Test helpers for value objects: an owning holder and a probe object that
// counts its references.
#include <atomic>
#include <string>

#include "base/values/values.h"

namespace kvtest {

// Holds one reference and releases it at the end of the scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  T** out() {
    reset();
    return &p_;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

inline std::u16string text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s->GetText(&t) < 0 || !t) return u"<null>";
  return t;
}

inline Ref<ISH_String> make_string(const char16_t* text) {
  ISH_String* s = nullptr;
  CreateString(text, &s);
  return Ref<ISH_String>(s);
}

// An object that is never freed and only counts its references (1 at start).
class Probe final : public kvp::IUnknown {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (iid == kvp::IID_IUnknown) {
      *out = this;
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }

  std::atomic<std::uint32_t> refs{1};
};

}  // namespace kvtest
