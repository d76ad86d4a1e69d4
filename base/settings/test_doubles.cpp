// A stand-in for the blob object in this test program; the blob module takes
// its place when linked in (this definition is weak).
#include <cstring>
#include <vector>

#include "base/values/values.h"

namespace {

// Copies the bytes, so the caller's buffer may go once the blob is made. The count starts at 1,
// and that reference belongs to whoever called CreateBlobFromBytes.
class TestBlob final : public ISH_Blob {
 public:
  TestBlob(const std::uint8_t* bytes, std::uint32_t size) : data_(bytes, bytes + size) {}
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (iid == kvp::IID_IUnknown || iid == IID_ISH_Blob) {
      *out = static_cast<ISH_Blob*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  // The count is a plain integer, so one blob must not be shared between threads.
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    std::uint32_t left = --refs_;
    if (!left) delete this;
    return left;
  }
  kvp::HRESULT GetSize(std::uint32_t* out) override {
    *out = static_cast<std::uint32_t>(data_.size());
    return kvp::S_OK;
  }
  // The pointer is into the blob's own vector and lasts as long as the blob does. No method
  // changes the vector after construction.
  kvp::HRESULT GetData(std::uint8_t** out) override {
    *out = data_.data();
    return kvp::S_OK;
  }
  kvp::HRESULT SubBlob(std::uint32_t, std::uint32_t, ISH_Blob**) override { return kvp::E_NOTIMPL; }
  kvp::HRESULT InsertBytes(std::uint32_t, const std::uint8_t*, std::uint32_t, ISH_Blob**) override {
    return kvp::E_NOTIMPL;
  }
  kvp::HRESULT InsertBlob(std::uint32_t, ISH_Blob*, ISH_Blob**) override { return kvp::E_NOTIMPL; }

 private:
  std::vector<std::uint8_t> data_;
  std::uint32_t refs_ = 1;
};

}  // namespace

extern "C" {

// The new blob goes out with its first reference, without an extra AddRef, so one Release by the
// caller destroys it.
__attribute__((weak)) kvp::HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size, ISH_Blob** out) {
  *out = new TestBlob(bytes, size);
  return kvp::S_OK;
}

}  // extern "C"
