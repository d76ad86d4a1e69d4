// The enumerator over a fixed array of interface pointers.
#include <algorithm>

#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

class EnumObject final : public ISH_EnumUnknown {
 public:
  // Takes over the element array, whose references are already added.
  EnumObject(IUnknown** elements, std::uint32_t count, std::uint32_t position) noexcept
      : position_(position), count_(count), elements_(elements) {}
  ~EnumObject() {
    for (std::uint32_t i = 0; i < count_; ++i) {
      if (elements_[i]) elements_[i]->Release();
    }
    if (elements_) KvHeap_free(elements_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_EnumUnknown*>(this)},
                            {&IID_ISH_EnumUnknown, static_cast<ISH_EnumUnknown*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT Next(std::uint32_t n, IUnknown** array, std::uint32_t* fetched) override {
    if (!array || (!fetched && n != 1)) return E_INVALIDARG;
    if (position_ >= count_) {
      if (fetched) *fetched = 0;
      return S_FALSE;
    }
    std::uint32_t k = std::min(n, count_ - position_);
    for (std::uint32_t i = 0; i < k; ++i) {
      IUnknown* e = elements_[position_ + i];
      if (e) e->AddRef();
      array[i] = e;
    }
    position_ += k;
    if (fetched) *fetched = k;
    return S_OK;
  }
  HRESULT Skip(std::uint32_t n) override {
    if (static_cast<std::uint64_t>(position_) + n < count_) {
      position_ += n;
      return S_OK;
    }
    position_ = count_;
    return S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(ISH_EnumUnknown** out) override {
    if (!out) return E_INVALIDARG;
    return make_enumerator(elements_, count_, position_, out);
  }

 private:
  kvp::RefCount refs_;
  std::uint32_t position_;
  std::uint32_t count_;
  IUnknown** elements_;
};

}  // namespace

HRESULT make_enumerator(IUnknown** array, std::uint32_t count, std::uint32_t start, ISH_EnumUnknown** out) noexcept {
  IUnknown** elements = nullptr;
  if (count) {
    elements = heap_array<IUnknown*>(count);
    if (!elements) {
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      elements[i] = array[i];
      if (elements[i]) elements[i]->AddRef();
    }
  }
  EnumObject* e = heap_new<EnumObject>(elements, count, std::min(start, count));
  if (!e) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (elements[i]) elements[i]->Release();
    }
    if (elements) KvHeap_free(elements);
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  *out = e;
  return S_OK;
}

}  // namespace kvshared::values

extern "C" KVSHARED_API kvp::HRESULT CreateEnumUnknown(kvp::IUnknown** array, std::uint32_t count, std::uint32_t start,
                                                       ISH_EnumUnknown** out) {
  if (!array || !out) return kvp::E_INVALIDARG;
  return kvshared::values::make_enumerator(array, count, start, out);
}
