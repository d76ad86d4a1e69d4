// The blob: an immutable run of bytes. Every change makes a new blob.
#include <cstring>

#include "base/valobj/valobj.h"
#include "base/values/value_support.h"

namespace kvshared::values {
namespace {

// One object serves both interfaces with a single reference count. SubBlob goes through
// CreateBlobFromBytes and both inserts go through insert; either way the bytes are copied and wrap
// builds the new blob, so no two blobs share a block.
class BlobObject final : public ISH_Blob, public ISH_ToString {
 public:
  // Takes over the data block (null for an empty blob).
  BlobObject(std::uint8_t* data, std::uint32_t size) noexcept : data_(data), size_(size) {}
  ~BlobObject() {
    // The blob owns its block, so the block has to come from the heap that KvHeap_free serves, as
    // heap_array blocks do here.
    if (data_) KvHeap_free(data_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown and ISH_Blob hand out the same pointer, while ISH_ToString is a different base with
    // its own address, hence the explicit casts.
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_Blob*>(this)},
                            {&IID_ISH_Blob, static_cast<ISH_Blob*>(this)},
                            {&IID_ISH_ToString, static_cast<ISH_ToString*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT GetSize(std::uint32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = size_;
    return S_OK;
  }
  HRESULT GetData(std::uint8_t** out) override {
    // The caller gets the blob's own pointer, not a copy. It is null for an empty blob and stays
    // valid only while the blob is alive.
    if (!out) return E_INVALIDARG;
    *out = data_;
    return S_OK;
  }
  HRESULT SubBlob(std::uint32_t offset, std::uint32_t length, ISH_Blob** out) override {
    if (!out || offset > size_) return E_INVALIDARG;
    // Comparing with size_ - offset avoids the 32-bit wrap that offset + length could cause. With
    // size 5, offset 3 and length 100 the length becomes 2; offset 5 is allowed and gives an empty
    // blob.
    if (length > size_ - offset) length = size_ - offset;
    return CreateBlobFromBytes(data_ ? data_ + offset : nullptr, length, out);
  }
  HRESULT InsertBytes(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, ISH_Blob** out) override {
    if (!bytes || !out || offset > size_) return E_INVALIDARG;
    return insert(offset, bytes, count, out);
  }
  HRESULT InsertBlob(std::uint32_t offset, ISH_Blob* other, ISH_Blob** out) override {
    if (!other || !out || offset > size_) return E_INVALIDARG;
    std::uint32_t count = 0;
    std::uint8_t* bytes = nullptr;
    // The other blob is read through its interface, so any implementation will do, and its own
    // error codes are passed on.
    HRESULT hr = other->GetSize(&count);
    if (hr < 0) return hr;
    hr = other->GetData(&bytes);
    if (hr < 0) return hr;
    if (!bytes && count != 0) return E_INVALIDARG;
    return insert(offset, bytes, count, out);
  }

  // The bytes as UTF-16 code units, up to the first zero unit or size / 2
  // units.
  HRESULT ToString(ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    // An odd last byte is dropped by the division. For an empty blob the limit is 0, so data_ is
    // not touched while null.
    const std::uint32_t limit = size_ / 2;
    std::uint32_t n = 0;
    for (; n < limit; ++n) {
      char16_t c;
      // memcpy reads the unit without asking for two-byte alignment of the block.
      std::memcpy(&c, data_ + 2 * n, sizeof c);
      if (c == 0) break;
    }
    char16_t* text = heap_array<char16_t>(static_cast<std::uint64_t>(n) + 1);
    if (!text) return E_OUTOFMEMORY;
    if (n) std::memcpy(text, data_, 2 * static_cast<std::size_t>(n));
    text[n] = 0;
    // The text buffer is only a terminated working copy, freed whether or not CreateString
    // succeeds.
    HRESULT hr = CreateString(text, out);
    KvHeap_free(text);
    return hr;
  }

 private:
  // A new blob: the first offset bytes, the count bytes, then the rest.
  HRESULT insert(std::uint32_t offset, const std::uint8_t* bytes, std::uint32_t count, ISH_Blob** out) {
    // Callers have checked offset <= size_, so size_ - offset cannot wrap. The sum is taken in 64
    // bits because two 32-bit sizes can exceed the 32-bit size field.
    const std::uint64_t total = static_cast<std::uint64_t>(size_) + count;
    if (total > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    std::uint8_t* block = nullptr;
    if (total) {
      block = heap_array<std::uint8_t>(total);
      if (!block) return E_OUTOFMEMORY;
      // The length tests keep memcpy away from null pointers, such as data_ of an empty blob.
      if (offset) std::memcpy(block, data_, offset);
      if (count) std::memcpy(block + offset, bytes, count);
      if (size_ - offset) std::memcpy(block + offset + count, data_ + offset, size_ - offset);
    }
    return wrap(block, static_cast<std::uint32_t>(total), out);
  }

 public:
  // Wraps a data block in a new blob; the block is freed when that fails.
  static HRESULT wrap(std::uint8_t* block, std::uint32_t size, ISH_Blob** out) noexcept {
    // wrap owns the block from here on, whatever the outcome, so callers must not free it after
    // the call.
    BlobObject* b = heap_new<BlobObject>(block, size);
    if (!b) {
      if (block) KvHeap_free(block);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = b;
    return S_OK;
  }

 private:
  // Null exactly when size_ is 0, since the callers of wrap allocate a block for every other size.
  std::uint8_t* data_;
  kvp::RefCount refs_;
  std::uint32_t size_;
};

}  // namespace
}  // namespace kvshared::values

using namespace kvshared::values;

extern "C" {

HRESULT CreateBlob(ISH_Blob** out) {
  if (!out) return E_INVALIDARG;
  return BlobObject::wrap(nullptr, 0, out);
}

HRESULT CreateBlobWithSize(std::uint32_t size, ISH_Blob** out) {
  if (!out) return E_INVALIDARG;
  std::uint8_t* block = nullptr;
  if (size) {
    block = heap_array<std::uint8_t>(size);
    if (!block) return E_OUTOFMEMORY;
  }
  return BlobObject::wrap(block, size, out);
}

HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size, ISH_Blob** out) {
  // Null bytes are accepted with size 0, which SubBlob of an empty blob relies on.
  if (!out || (!bytes && size)) return E_INVALIDARG;
  std::uint8_t* block = nullptr;
  if (size) {
    block = heap_array<std::uint8_t>(size);
    if (!block) return E_OUTOFMEMORY;
    std::memcpy(block, bytes, size);
  }
  return BlobObject::wrap(block, size, out);
}

HRESULT CreateBlobFromLPTSTR(const char16_t* text, ISH_Blob** out) {
  if (!text || !out) return E_INVALIDARG;
  // Two bytes per code unit without the terminator, so "abc" gives 6. The limit is checked before
  // the size is narrowed to 32 bits.
  const std::uint64_t bytes = text_length(text) * 2;
  if (bytes > 0xFFFFFFF0u) return E_OUTOFMEMORY;
  return CreateBlobFromBytes(reinterpret_cast<const std::uint8_t*>(text), static_cast<std::uint32_t>(bytes), out);
}

}  // extern "C"
