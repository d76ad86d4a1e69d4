// The dynamic vector: an array of slots, each empty or holding one reference.
#include <algorithm>

#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

class VectorObject final : public ISH_DynamicVector {
 public:
  // Takes over the slot array (null when count is 0).
  VectorObject(IUnknown** slots, std::uint32_t count) noexcept : slots_(slots), count_(count) {}
  ~VectorObject() {
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (slots_[i]) slots_[i]->Release();
    }
    if (slots_) KvHeap_free(slots_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_DynamicVector*>(this)},
                            {&IID_ISH_DynamicVector, static_cast<ISH_DynamicVector*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT GetSize(std::uint32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_;
    return S_OK;
  }
  HRESULT SetSize(std::uint32_t count) override {
    if (count <= count_) return S_OK;
    return grow(count);
  }
  HRESULT GetAt(std::uint32_t index, IUnknown** out) override {
    if (!out || index >= count_) return E_INVALIDARG;
    IUnknown* v = slots_[index];
    *out = v;
    if (!v) return SHVAL_S_EMPTYSLOT;
    v->AddRef();
    return S_OK;
  }
  HRESULT SetAt(std::uint32_t index, IUnknown* value) override {
    if (!value) return E_INVALIDARG;
    if (index >= count_) {
      HRESULT hr = grow(static_cast<std::uint64_t>(index) + 1);
      if (hr < 0) return hr;
    }
    value->AddRef();
    IUnknown* old = slots_[index];
    slots_[index] = value;
    if (old) old->Release();
    return S_OK;
  }
  HRESULT IsEmpty(std::int32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = count_ == 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT Clone(ISH_DynamicVector** out) override { return CreateDynamicVectorFromArray(slots_, count_, count_, out); }

 private:
  HRESULT grow(std::uint64_t count) noexcept {
    if (count > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    IUnknown** slots = heap_array<IUnknown*>(count);
    if (!slots) return E_OUTOFMEMORY;
    std::copy_n(slots_, count_, slots);
    std::fill(slots + count_, slots + count, nullptr);
    if (slots_) KvHeap_free(slots_);
    slots_ = slots;
    count_ = static_cast<std::uint32_t>(count);
    return S_OK;
  }

  IUnknown** slots_;
  kvp::RefCount refs_;
  std::uint32_t count_;
};

}  // namespace
}  // namespace kvshared::values

extern "C" {

KVSHARED_API kvp::HRESULT CreateDynamicVector(ISH_DynamicVector** out) { return CreateDynamicVectorWithSize(10, out); }

KVSHARED_API kvp::HRESULT CreateDynamicVectorWithSize(std::uint32_t count, ISH_DynamicVector** out) {
  if (!out) return kvp::E_INVALIDARG;
  return CreateDynamicVectorFromArray(nullptr, 0, count, out);
}

KVSHARED_API kvp::HRESULT CreateDynamicVectorFromArray(kvp::IUnknown** array, std::uint32_t count,
                                                       std::uint32_t capacity, ISH_DynamicVector** out) {
  using namespace kvshared::values;
  if (!out || (count && !array)) return E_INVALIDARG;
  std::uint32_t n = std::max(count, capacity);
  IUnknown** slots = nullptr;
  if (n) {
    slots = heap_array<IUnknown*>(n);
    if (!slots) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    std::fill(slots, slots + n, nullptr);
  }
  VectorObject* v = heap_new<VectorObject>(slots, n);
  if (!v) {
    if (slots) KvHeap_free(slots);
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    if (array[i]) {
      array[i]->AddRef();
      slots[i] = array[i];
    }
  }
  *out = v;
  return S_OK;
}

}  // extern "C"
