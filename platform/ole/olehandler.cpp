// The default handler of a class that has no server on this system.
#include "platform/com/classobj.h"
#include "platform/com/dispatch.h"
#include "platform/ole/oledata.h"
#include "platform/ole/oleobject.h"
#include "platform/storage/storage.h"

namespace kvp::ole {
namespace {

// An object of the class that cannot run: it answers its class, keeps the
// storage it is loaded from and writes those members unchanged into another
// storage it is saved to. Everything that needs the server fails.
class DefaultHandler final : public IOleObject, public IPersistStorage, public IRunnableObject {
 public:
  explicit DefaultHandler(const CLSID& clsid) : clsid_(clsid) {}

  HRESULT QueryInterface(REFIID iid, void** out) override {
    // IUnknown is answered with the IOleObject base each time, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object. The casts are needed since
    // each base has its own vtable pointer and so its own address inside the object.
    return query_rows(iid, out, refs_,
                      {{&IID_IUnknown, static_cast<IOleObject*>(this)},
                       {&IID_IOleObject, static_cast<IOleObject*>(this)},
                       {&IID_IPersist, static_cast<IPersistStorage*>(this)},
                       {&IID_IPersistStorage, static_cast<IPersistStorage*>(this)},
                       {&IID_IRunnableObject, static_cast<IRunnableObject*>(this)}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    // The count is taken into a local because no member may be touched once the object has deleted
    // itself.
    const std::uint32_t left = refs_.release();
    if (left == 0) delete this;
    return left;
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    // The new site gains its reference before the old one loses its own, so setting the same site
    // twice cannot destroy it in between. A null site just drops the current one.
    if (site) site->AddRef();
    if (site_) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    // The caller receives its own reference and must release it. With no site set, the call still
    // succeeds and hands out null.
    if (site_) site_->AddRef();
    *out = site_;
    return S_OK;
  }
  HRESULT SetHostNames(const char16_t*, const char16_t*) override { return S_OK; }
  HRESULT Close(std::uint32_t) override { return S_OK; }
  HRESULT SetMoniker(std::uint32_t, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(std::uint32_t, std::uint32_t, IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, std::int32_t, std::uint32_t) override { return OLE_E_NOTRUNNING; }
  HRESULT GetClipboardData(std::uint32_t, IDataObject** out) override {
    if (out) *out = nullptr;
    return OLE_E_NOTRUNNING;
  }
  HRESULT DoVerb(std::int32_t, const usr::Message*, IOleClientSite*, std::int32_t, HWND, const gdi::Rect*) override {
    return REGDB_E_CLASSNOTREG;
  }
  HRESULT EnumVerbs(IUnknown** out) override {
    if (out) *out = nullptr;
    return OLEOBJ_E_NOVERBS;
  }
  HRESULT Update() override { return OLE_E_NOTRUNNING; }
  HRESULT IsUpToDate() override { return OLE_E_NOTRUNNING; }
  HRESULT GetUserClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = clsid_;
    return S_OK;
  }
  HRESULT GetUserType(std::uint32_t, char16_t** out) override {
    if (out) *out = nullptr;
    return OLE_E_NOTRUNNING;
  }
  HRESULT SetExtent(std::uint32_t, SIZEL*) override { return OLE_E_NOTRUNNING; }
  HRESULT GetExtent(std::uint32_t, SIZEL*) override { return OLE_E_BLANK; }
  HRESULT Advise(IAdviseSink*, std::uint32_t* connection) override {
    if (connection) *connection = 0;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT Unadvise(std::uint32_t) override { return OLE_E_NOCONNECTION; }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT GetMiscStatus(std::uint32_t, std::uint32_t* status) override {
    if (status) *status = 0;
    return S_OK;
  }
  HRESULT SetColorScheme(void*) override { return OLE_E_NOTRUNNING; }

  // IPersistStorage
  HRESULT GetClassID(CLSID* out) override { return GetUserClassID(out); }
  // Nothing in this class changes the kept storage, so there is never anything unsaved to report.
  HRESULT IsDirty() override { return S_FALSE; }
  // A new object and a loaded one are treated alike: no member is read or created, only a
  // reference to the storage is kept for a later Save.
  HRESULT InitNew(IStorage* storage) override { return Keep(storage); }
  HRESULT Load(IStorage* storage) override { return Keep(storage); }
  HRESULT Save(IStorage* storage, std::int32_t sameAsLoad) override {
    if (!storage) return E_POINTER;
    // The members are still in the storage they came from, so saving back to it needs no copy. The
    // pointer comparison catches a caller that passes the same storage without setting the flag.
    if (sameAsLoad || storage == storage_) return S_OK;
    // After HandsOffStorage there is no source to copy from until InitNew, Load or SaveCompleted
    // supplies a storage again.
    if (!storage_) return E_UNEXPECTED;
    // No interface or name is excluded, so streams and nested storages are all copied, including
    // those whose format only the server knows.
    return storage_->CopyTo(0, nullptr, nullptr, storage);
  }
  // Null means the current storage stays in use; any other storage replaces it through Keep.
  HRESULT SaveCompleted(IStorage* storage) override { return storage ? Keep(storage) : S_OK; }
  HRESULT HandsOffStorage() override {
    // Clearing the pointer makes a repeated call harmless, which the destructor relies on when the
    // container has already called this.
    if (storage_) storage_->Release();
    storage_ = nullptr;
    return S_OK;
  }

  // IRunnableObject: there is no server to run.
  HRESULT GetRunningClass(CLSID* out) override { return GetUserClassID(out); }
  HRESULT Run(IUnknown*) override { return REGDB_E_CLASSNOTREG; }
  std::int32_t IsRunning() override { return 0; }
  HRESULT LockRunning(std::int32_t, std::int32_t) override { return OLE_E_NOTRUNNING; }
  HRESULT SetContainedObject(std::int32_t) override { return S_OK; }

 private:
  // Being private, the destructor can be reached only through Release, so an instance cannot live
  // on the stack or be deleted from outside.
  ~DefaultHandler() {
    HandsOffStorage();
    if (site_) site_->Release();
  }
  HRESULT Keep(IStorage* storage) {
    if (!storage) return E_POINTER;
    // The reference is added before HandsOffStorage runs, since the same storage may be passed
    // again and the handler may hold its last reference.
    storage->AddRef();
    HandsOffStorage();
    storage_ = storage;
    return S_OK;
  }

  RefCount refs_;
  CLSID clsid_;
  IOleClientSite* site_ = nullptr;
  IStorage* storage_ = nullptr;
};

}  // namespace

HRESULT ole_create_default_handler(const CLSID& clsid, IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Aggregation is refused because QueryInterface and the reference count answer for this object
  // alone and never delegate to an outer one.
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* handler = new DefaultHandler(clsid);
  const HRESULT hr = handler->QueryInterface(iid, out);
  // This gives up the creator's reference. After a successful query the caller's reference keeps
  // the handler alive; after a failed one this deletes it, and out holds no object.
  handler->Release();
  return hr;
}

}  // namespace kvp::ole
