#pragma once
// The COM-style object base: result codes, interface identifiers and the
// QueryInterface/AddRef/Release shape shared by every interface object.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace kvp {

using HRESULT = std::int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;

// Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex).
KVP_API std::u16string guid_to_string(const GUID& g);
// Parses the text form, braces optional; false on anything malformed.
KVP_API bool guid_from_string(std::u16string_view text, GUID* out);

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The first three slots of every interface object.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// An atomic reference count for implementations; starts at one reference.
class RefCount {
 public:
  std::uint32_t add() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Returns the count left; 0 means the last reference went.
  std::uint32_t release() { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  std::uint32_t value() const { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint32_t> count_{1};
};

// One row of an object's interface table: an identifier and the interface pointer it answers.
struct InterfaceRow {
  const IID* iid;
  void* face;
};

// The body of QueryInterface: the first row whose identifier matches is answered with one more
// reference; no match answers E_NOINTERFACE with a null pointer. A null `out` answers
// `null_out` (the interfaces differ between E_POINTER and E_INVALIDARG).
inline HRESULT query_rows(REFIID iid, void** out, RefCount& refs, std::initializer_list<InterfaceRow> rows,
                          HRESULT null_out = E_POINTER) {
  if (!out) return null_out;
  for (const InterfaceRow& row : rows) {
    if (*row.iid == iid) {
      refs.add();
      *out = row.face;
      return S_OK;
    }
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// The body of Release: drops one reference and runs `destroy` when it was the last.
template <class Destroy>
std::uint32_t release_ref(RefCount& refs, Destroy&& destroy) {
  const std::uint32_t left = refs.release();
  if (left == 0) destroy();
  return left;
}

// The own identity of an aggregatable object, which the outer object's interfaces delegate to:
// it answers IUnknown with itself and `iid` with the object's `Face`, counts the object's
// references in `refs` and deletes the object with the last one.
template <class Object, class Face>
class AggregateInner final : public IUnknown {
 public:
  AggregateInner(Object* self, RefCount& refs, const IID& iid) : self_(self), refs_(refs), iid_(iid) {}
  // The object's own face is counted through that face, so that an
  // aggregating object counts it as its own reference.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown) {
      refs_.add();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    if (iid == iid_) {
      Face* face = static_cast<Face*>(self_);
      face->AddRef();
      *out = face;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete self_; });
  }

 private:
  Object* self_;
  RefCount& refs_;
  const IID& iid_;
};

}  // namespace kvp
