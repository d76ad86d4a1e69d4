// Contexts and the accessibility service.
#include "base/context/context.h"

#include <cstring>

#include "base/values/value_support.h"
#include "base/values/values.h"
#include "platform/dl/dl.h"
#include "platform/sync/sync.h"

namespace {

using kvp::E_FAIL;
using kvp::E_HANDLE;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::GUID;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::S_OK;
using kvshared::values::heap_delete;
using kvshared::values::heap_new;

// ---- Contexts ---------------------------------------------------------------

constexpr std::uint32_t kBuckets = 17;

// A node of a bucket's chain, owning one reference on object. It comes from KvHeap_malloc without
// a constructor, so ProfferService must set every field.
struct ServiceEntry {
  ServiceEntry* next;
  GUID id;
  IUnknown* object;
};

// XORs the GUID's four 32-bit words: words 1, 2, 3, 4 give 4, which is bucket 4 of 17. Different
// GUIDs can collide, so lookups still compare the whole id.
std::uint32_t guid_hash(const GUID& id) {
  std::uint32_t words[4];
  std::memcpy(words, &id, sizeof words);
  return words[0] ^ words[1] ^ words[2] ^ words[3];
}

// The service table is allocated by the first ProfferService and the member list by the first
// AddMember or RemoveMember, so an unused context holds neither.
class Context final : public ISH_Context {
 public:
  explicit Context(ISH_Context* parent) : parent_(parent) {
    if (parent_) parent_->AddRef();
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(
        iid, out, refs_,
        {{&kvp::IID_IUnknown, static_cast<ISH_Context*>(this)}, {&IID_ISH_Context, static_cast<ISH_Context*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // The count is kept in a local because destroy() frees this object before the return.
    const std::uint32_t left = refs_.release();
    if (left == 0 && !destroying_) destroy();
    return left;
  }

  HRESULT QueryService(const GUID& id, IUnknown** out) override {
    if (!out) return E_POINTER;
    if (ServiceEntry* e = find(id)) {
      e->object->AddRef();
      *out = e->object;
      return S_OK;
    }
    // The parent searches its own table and then its parent, so the nearest registration wins and
    // hides one under the same GUID further up.
    if (parent_) return parent_->QueryService(id, out);
    *out = nullptr;
    return E_FAIL;
  }

  HRESULT ProfferService(const GUID& id, IUnknown* service) override {
    if (!service) return E_POINTER;
    if (ServiceEntry* e = find(id)) {
      // The new reference is taken before the old one is released. Proffering the same object
      // again could otherwise destroy it when the table held its last reference.
      service->AddRef();
      IUnknown* old = e->object;
      e->object = service;
      // Released last, when the entry already points to the new service, so a call back from the
      // old object finds a valid entry.
      old->Release();
      return S_OK;
    }
    // calloc makes all chains empty. If the entry allocation below fails, the empty table stays
    // for the next call.
    if (!buckets_) {
      buckets_ = static_cast<ServiceEntry**>(KvHeap_calloc(kBuckets, sizeof(ServiceEntry*)));
      if (!buckets_) return E_OUTOFMEMORY;
      bucketCount_ = kBuckets;
    }
    auto* entry = static_cast<ServiceEntry*>(KvHeap_malloc(sizeof(ServiceEntry)));
    if (!entry) return E_OUTOFMEMORY;
    entry->next = nullptr;
    entry->id = id;
    entry->object = service;
    service->AddRef();
    // Walking the address of each link lets an empty bucket and a filled one be handled alike. The
    // find above returned null, so a GUID has at most one entry.
    ServiceEntry** link = &buckets_[guid_hash(id) % bucketCount_];
    while (*link) link = &(*link)->next;
    *link = entry;
    return S_OK;
  }

  // Searches this context only; a registration in the parent is not touched.
  HRESULT RevokeService(const GUID& id) override {
    if (!buckets_) return E_FAIL;
    for (ServiceEntry** link = &buckets_[guid_hash(id) % bucketCount_]; *link; link = &(*link)->next) {
      if ((*link)->id == id) {
        ServiceEntry* e = *link;
        *link = e->next;
        // The object is read before its entry is freed and released after the unlinking, so a call
        // back no longer finds the service.
        IUnknown* object = e->object;
        KvHeap_free(e);
        object->Release();
        return S_OK;
      }
    }
    return E_FAIL;
  }

  // Members are told first, while they can still query the services. The list is kept, so a later
  // Close, including the one in destroy(), tells them again.
  HRESULT Close() override {
    if (members_) {
      ISH_EnumUnknown* members = nullptr;
      if (members_->GetEnumerator(&members) >= 0 && members) {
        IUnknown* member = nullptr;
        while (members->Next(1, &member, nullptr) == S_OK && member) {
          // The cast is not checked at run time; it relies on AddMember being given only
          // ISH_ContextMember objects.
          static_cast<ISH_ContextMember*>(member)->ContextClosed();
          member->Release();
          member = nullptr;
        }
        members->Release();
      }
    }
    clear_services();
    return S_OK;
  }

  HRESULT AddMember(IUnknown* member) override {
    // A failed creation leaves members_ null, so it is reported as E_POINTER and the next call
    // tries again.
    if (!members_ && CreateList(&members_) < 0) members_ = nullptr;
    if (!members_) return E_POINTER;
    return members_->AddTail(member);
  }

  HRESULT RemoveMember(IUnknown* member) override {
    if (!members_ && CreateList(&members_) < 0) members_ = nullptr;
    if (!members_) return E_POINTER;
    return members_->Remove(member);
  }

  // No other method but Unlock touches lock_, so a caller can hold it across several calls on the
  // context.
  HRESULT Lock() override {
    lock_.enter();
    return S_OK;
  }
  HRESULT Unlock() override {
    lock_.leave();
    return S_OK;
  }

  HRESULT GetParent(ISH_Context** out) override {
    if (!out) return E_POINTER;
    *out = parent_;
    if (!parent_) return E_FAIL;
    parent_->AddRef();
    return S_OK;
  }

 private:
  ServiceEntry* find(const GUID& id) const {
    if (!buckets_) return nullptr;
    for (ServiceEntry* e = buckets_[guid_hash(id) % bucketCount_]; e; e = e->next)
      if (e->id == id) return e;
    return nullptr;
  }

  // Takes every entry out before releasing any, so that a service released
  // here may call back into the context.
  void clear_services() {
    if (!buckets_) return;
    ServiceEntry** buckets = buckets_;
    const std::uint32_t count = bucketCount_;
    // Detached first: a ProfferService called from a released object starts a new table instead of
    // changing the chains walked below.
    buckets_ = nullptr;
    bucketCount_ = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      for (ServiceEntry* e = buckets[i]; e;) {
        ServiceEntry* next = e->next;
        IUnknown* object = e->object;
        KvHeap_free(e);
        object->Release();
        e = next;
      }
    }
    KvHeap_free(buckets);
  }

  // The last release: the parent goes, the members are told, the services
  // and the member list are released. References that members take and give
  // back meanwhile do not destroy the context a second time.
  void destroy() {
    destroying_ = true;
    if (ISH_Context* parent = parent_) {
      // Cleared before the release, so members told by Close below get E_FAIL from GetParent, and
      // QueryService stops at this context.
      parent_ = nullptr;
      parent->Release();
    }
    Close();
    if (members_) {
      ISH_List* members = members_;
      members_ = nullptr;
      members->Release();
    }
    heap_delete(this);
  }

  kvp::RefCount refs_;
  ServiceEntry** buckets_ = nullptr;
  // Nonzero exactly while buckets_ is set; testing buckets_ first therefore also guards the modulo
  // against zero.
  std::uint32_t bucketCount_ = 0;
  ISH_List* members_ = nullptr;
  ISH_Context* parent_;
  kvp::sync::CriticalSection lock_;
  bool destroying_ = false;
};

// ---- Accessibility service --------------------------------------------------

using CreateAccPropServerFn = HRESULT (*)(std::intptr_t, std::intptr_t);
using CreateRowpaneAccessibleFn = HRESULT (*)(kvp::HWND, IUnknown**);

// One library of the service: bound on first use, never tried again by this
// service after a failure, never freed.
struct Binding {
  const char16_t* library;
  const char* exportName;
  void* function = nullptr;
  kvp::HMODULE module = nullptr;
  std::int32_t failed = 0;

  HRESULT bind() {
    if (failed) return E_FAIL;
    if (module) return S_OK;
    kvp::HMODULE m = kvp::dl::load_library(library);
    if (!m) {
      failed = 1;
      return E_HANDLE;
    }
    void* f = kvp::dl::get_proc_address(m, exportName);
    if (!f) {
      // The library is given back and module stays null, so a failed binding holds nothing.
      kvp::dl::free_library(m);
      failed = 1;
      return E_POINTER;
    }
    function = f;
    // module marks success: once it is set, function is set too and later calls return S_OK
    // without loading again.
    module = m;
    return S_OK;
  }
};

// The two bindings fail independently: without the accessibility library, Rowpane objects can
// still be created. A new service starts with fresh bindings and tries again.
class AccessibleService final : public ISH_AccessibleService {
 public:
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_AccessibleService*>(this)},
                            {&IID_ISH_AccessibleService, static_cast<ISH_AccessibleService*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT CreateAccPropServer(std::intptr_t first, std::intptr_t second) override {
    const HRESULT hr = accessibility_.bind();
    if (hr < 0) return hr;
    // The export is only known as a void pointer, so the cast type must match its real signature.
    // Its result is returned unchanged.
    return reinterpret_cast<CreateAccPropServerFn>(accessibility_.function)(first, second);
  }

  HRESULT CreateRowpaneAccessible(kvp::HWND window, IUnknown** accessible) override {
    const HRESULT hr = engine_.bind();
    // When binding fails, *accessible is not written, so callers must test the result first.
    if (hr < 0) return hr;
    return reinterpret_cast<CreateRowpaneAccessibleFn>(engine_.function)(window, accessible);
  }

  HRESULT SetClientValue(std::uint32_t value) override {
    clientValue_ = value;
    return S_OK;
  }
  std::uint32_t GetClientValue() override { return clientValue_; }

 private:
  kvp::RefCount refs_;
  Binding accessibility_{u"kvacc120.dll", "KV_CreateAccPropServer"};
  Binding engine_{u"kvpane.dll", "KV_CreateRowpaneAccessible"};
  std::uint32_t clientValue_ = 0;
};

// Turns a null object into E_OUTOFMEMORY with null stored in *out. No reference is added here.
template <class T, class I>
HRESULT hand_out(T* object, I** out) {
  if (!out) return E_POINTER;
  *out = object;
  return object ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

extern "C" {

HRESULT KV_CreateAccessibleService(ISH_AccessibleService** out) {
  // Tested here although hand_out tests it too: the object is created before hand_out runs, and
  // with a null out nobody would own it.
  if (!out) return E_POINTER;
  return hand_out(heap_new<AccessibleService>(), out);
}

HRESULT KV_CreateContext(ISH_Context** out) {
  if (!out) return E_POINTER;
  return hand_out(heap_new<Context>(nullptr), out);
}

// A null parent is accepted and gives the same root context as KV_CreateContext.
HRESULT KV_CreateNestedContext(ISH_Context* parent, ISH_Context** out) {
  if (!out) return E_POINTER;
  return hand_out(heap_new<Context>(parent), out);
}

}  // extern "C"
