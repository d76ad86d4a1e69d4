// Links to the objects of compound files and their items, and the class
// test of OLE 1 servers.
#include "platform/ole/olelink.h"

#include <atomic>
#include <cstring>

#include "platform/clipboard/clipboard.h"
#include "platform/com/classreg.h"
#include "platform/com/runtime.h"
#include "platform/ole/moniker.h"
#include "platform/ole/oleicon.h"
#include "platform/registry/registry.h"

namespace kvp::ole {
namespace {

// Creates, loads, saves and binds OLE links, and reads and writes the registry mark of an OLE 1
// class. A link keeps a file and an item name; Bind turns them into a moniker, binds that, and
// keeps the resulting object as the source that later calls are passed to. Close drops the source
// but leaves names and site, so a later Bind can start again. The creating functions bind or load
// a link first and then hand it to finish_link, which saves it, sets the site and gives out the
// requested interface. A display name, file or file!item, is the form used in storage and on data
// objects.
constexpr char16_t kLinkStream[] = u"\1OleLink";
constexpr char16_t kLinkSourceFormat[] = u"Link Source";
// Used for writing; Load opens the same stream read-only. Compound file streams have to be opened
// with exclusive sharing, so both modes carry that flag.
constexpr std::uint32_t kStreamMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// A display name longer than this is refused when a stored link is read.
constexpr std::uint32_t kMaxNameChars = 32768;

// Gives a reference the caller must release, or null when the object is null or lacks the
// interface, so a caller needs one test for both cases.
template <class T>
T* query(IUnknown* object, REFIID iid) {
  T* face = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&face)))) return nullptr;
  return face;
}

// Accepts null and clears the caller's pointer, so releasing the same variable twice is harmless.
// Close depends on this, since it also runs on links that are not bound.
template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// The copy includes the terminator: "ab" takes 3 units, 6 bytes. The caller owns the block and
// frees it with the task allocator; null means that the allocation failed.
char16_t* task_copy(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(com::co_task_mem_alloc((text.size() + 1) * sizeof(char16_t)));
  if (!out) return nullptr;
  std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return out;
}

// The moniker of a link's source: the file's, with the item's after it.
HRESULT source_moniker(const std::u16string& file, const std::u16string& item, IMoniker** out) {
  *out = nullptr;
  IMoniker* whole = nullptr;
  HRESULT hr = create_file_moniker(file.c_str(), &whole);
  // Without an item the file moniker is itself the answer, and its reference passes to the caller.
  // On failure the same exit hands back the error.
  if (FAILED(hr) || item.empty()) {
    *out = whole;
    return hr;
  }
  IMoniker* part = nullptr;
  hr = create_item_moniker(u"!", item.c_str(), &part);
  // Both parts are released below whether or not the composite was made, so the caller ends up
  // owning just the composite.
  if (SUCCEEDED(hr)) hr = create_generic_composite(whole, part, out);
  release(part);
  release(whole);
  return hr;
}

// The object the source's moniker names: the file's object (its class,
// loaded through IPersistFile), or the item that object gives for its name.
HRESULT bind_source(const std::u16string& file, const std::u16string& item, IOleObject** out) {
  *out = nullptr;
  IMoniker* name = nullptr;
  HRESULT hr = source_moniker(file, item, &name);
  if (FAILED(hr)) return hr;
  IBindCtx* context = nullptr;
  hr = create_bind_ctx(0, &context);
  void* bound = nullptr;
  if (SUCCEEDED(hr)) hr = name->BindToObject(context, nullptr, IID_IOleObject, &bound);
  // The context is still null if creating it failed, which release accepts; the hr tests let the
  // first error through to the mapping below.
  release(context);
  name->Release();
  if (SUCCEEDED(hr) && bound) {
    *out = static_cast<IOleObject*>(bound);
    return S_OK;
  }
  // The remaining lines turn moniker errors into those link callers expect. The order matters: a
  // missing class or file is reported as such even when an item was named, and only then is the
  // item blamed. A bind that succeeds but yields no object ends as OLE_E_CANT_BINDTOSOURCE with an
  // item, E_FAIL without.
  if (hr == MK_E_INVALIDEXTENSION || hr == REGDB_E_CLASSNOTREG) return REGDB_E_CLASSNOTREG;
  if (hr == MK_E_CANTOPENFILE) return STG_E_FILENOTFOUND;
  // Past the file's object, the item is what could not be had.
  if (!item.empty()) return OLE_E_CANT_BINDTOSOURCE;
  return FAILED(hr) ? hr : E_FAIL;
}

// A link: the IOleObject calls of the bound source pass through it; the
// interfaces it does not have itself are the source's.
class Link final : public IOleObject, public IOleLink, public IPersistStorage {
 public:
  Link(std::u16string file, std::u16string item) : file_(std::move(file)), item_(std::move(item)) {}

  // Does nothing when already bound, so a change of names takes effect only if Close runs first.
  // On failure the link stays unbound and can be tried again.
  HRESULT Bind() {
    if (source_) return S_OK;
    IOleObject* bound = nullptr;
    const HRESULT hr = bind_source(file_, item_, &bound);
    if (FAILED(hr)) return hr;
    source_ = bound;
    // Kept in the link so that GetUserClassID can still answer after Close; before the first
    // successful bind it gives the zero class.
    source_->GetUserClassID(&class_);
    // The site may have been set while the link was unbound, or kept from an earlier source, so a
    // newly bound source has to be told of it here.
    if (site_) source_->SetClientSite(site_);
    return S_OK;
  }

  // IUnknown
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The casts matter: the bases are separate subobjects, each with its own IUnknown, and
    // IUnknown itself must give the same pointer each time, here the IOleObject one.
    if (iid == IID_IUnknown || iid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleLink) *out = static_cast<IOleLink*>(this);
    else if (iid == IID_IPersistStorage || iid == IID_IPersist) *out = static_cast<IPersistStorage*>(this);
    else return source_ ? source_->QueryInterface(iid, out) : E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // IOleObject
  HRESULT SetClientSite(IOleClientSite* site) override {
    // The new site is referenced before the old one is released, because both may be the same
    // object and the release could otherwise drop its last reference.
    if (site) site->AddRef();
    release(site_);
    site_ = site;
    return source_ ? source_->SetClientSite(site) : S_OK;
  }
  HRESULT GetClientSite(IOleClientSite** out) override {
    if (!out) return E_POINTER;
    *out = site_;
    if (site_) site_->AddRef();
    return S_OK;
  }
  HRESULT SetHostNames(const char16_t*, const char16_t*) override { return S_OK; }
  // Ignores the requested save option: the source is closed without saving whatever the caller
  // passes. The source lets go of the site before it is released, while site_ stays set for the
  // next Bind.
  HRESULT Close(std::uint32_t) override {
    if (source_) {
      source_->Close(OLECLOSE_NOSAVE);
      source_->SetClientSite(nullptr);
    }
    release(source_);
    return S_OK;
  }
  HRESULT SetMoniker(std::uint32_t, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetMoniker(std::uint32_t, std::uint32_t, IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT InitFromData(IDataObject*, std::int32_t, std::uint32_t) override { return E_NOTIMPL; }
  HRESULT GetClipboardData(std::uint32_t, IDataObject** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT DoVerb(std::int32_t verb, const usr::Message* msg, IOleClientSite* site, std::int32_t index, HWND parent,
                 const gdi::Rect* position) override {
    // Running a verb needs a live source, so this binds on demand. Calls such as GetExtent or
    // EnumVerbs do not; they return an error while the link is unbound.
    if (const HRESULT hr = Bind(); FAILED(hr)) return hr;
    return source_->DoVerb(verb, msg, site, index, parent, position);
  }
  HRESULT EnumVerbs(IUnknown** out) override {
    if (out) *out = nullptr;
    return source_ ? source_->EnumVerbs(out) : OLE_E_NOTRUNNING;
  }
  HRESULT Update() override { return Update(nullptr); }
  // Bound, the link shows its source as it is; unbound, it may not.
  HRESULT IsUpToDate() override { return source_ ? S_OK : S_FALSE; }
  HRESULT GetUserClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = class_;
    return S_OK;
  }
  HRESULT GetUserType(std::uint32_t form, char16_t** out) override {
    if (out) *out = nullptr;
    return source_ ? source_->GetUserType(form, out) : OLE_E_NOTRUNNING;
  }
  HRESULT SetExtent(std::uint32_t, SIZEL*) override { return E_FAIL; }  // a link takes its source's size
  HRESULT GetExtent(std::uint32_t aspect, SIZEL* size) override {
    return source_ ? source_->GetExtent(aspect, size) : OLE_E_NOTRUNNING;
  }
  HRESULT Advise(IAdviseSink* sink, std::uint32_t* connection) override {
    return source_ ? source_->Advise(sink, connection) : OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT Unadvise(std::uint32_t connection) override {
    return source_ ? source_->Unadvise(connection) : OLE_E_NOCONNECTION;
  }
  HRESULT EnumAdvise(IEnumSTATDATA** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMiscStatus(std::uint32_t aspect, std::uint32_t* status) override {
    if (!status) return E_POINTER;
    *status = 0;
    return source_ ? source_->GetMiscStatus(aspect, status) : S_OK;
  }
  HRESULT SetColorScheme(void*) override { return S_OK; }

  // IOleLink
  HRESULT SetUpdateOptions(std::uint32_t options) override {
    if (options != OLEUPDATE_ALWAYS && options != OLEUPDATE_ONCALL) return E_INVALIDARG;
    options_ = options;
    return S_OK;
  }
  HRESULT GetUpdateOptions(std::uint32_t* out) override {
    if (!out) return E_POINTER;
    *out = options_;
    return S_OK;
  }
  HRESULT SetSourceMoniker(IUnknown* moniker, const CLSID&) override {
    // Cancelling empties both names, but the site and the update options are kept.
    if (!moniker) {  // the link is cancelled: it has no source any more
      Close(OLECLOSE_NOSAVE);
      file_.clear();
      item_.clear();
      return S_OK;
    }
    IMoniker* name = query<IMoniker>(moniker, IID_IMoniker);
    if (!name) return E_INVALIDARG;
    char16_t* text = nullptr;
    HRESULT hr = name->GetDisplayName(nullptr, nullptr, &text);
    name->Release();
    // Goes through the display name, so a moniker and a typed name end in the same split into file
    // and item. The text belongs to this method and is freed on both outcomes.
    if (SUCCEEDED(hr)) hr = SetSourceDisplayName(text);
    com::co_task_mem_free(text);
    return hr;
  }
  HRESULT GetSourceMoniker(IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    IMoniker* name = nullptr;
    const HRESULT hr = source_moniker(file_, item_, &name);
    *out = name;
    return hr;
  }
  HRESULT SetSourceDisplayName(const char16_t* name) override {
    if (!name || !name[0]) return E_INVALIDARG;
    const std::u16string text(name);
    // The first "!" divides the name, and later ones stay in the item: "a.xls!S1!R2" gives file
    // "a.xls" and item "S1!R2". With no "!" the position is npos, so substr takes the whole text
    // as the file.
    const std::size_t bang = text.find(u'!');
    // The old source has to go before the names change, or Bind would find source_ set and keep
    // serving the previous object. The new source is not bound here.
    Close(OLECLOSE_NOSAVE);
    file_ = text.substr(0, bang);
    item_ = bang == std::u16string::npos ? std::u16string() : text.substr(bang + 1);
    return S_OK;
  }
  HRESULT GetSourceDisplayName(char16_t** out) override {
    if (!out) return E_POINTER;
    *out = task_copy(DisplayName());
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT BindToSource(std::uint32_t, IUnknown*) override { return Bind(); }
  // Starts nothing: it reports whether this link already holds a source.
  HRESULT BindIfRunning() override { return source_ ? S_OK : OLE_E_NOTRUNNING; }
  HRESULT GetBoundSource(IUnknown** out) override {
    if (!out) return E_POINTER;
    *out = source_;
    if (!source_) return OLE_E_NOTRUNNING;
    source_->AddRef();
    return S_OK;
  }
  HRESULT UnbindSource() override { return Close(OLECLOSE_NOSAVE); }
  // Drops the source and binds afresh, so its moniker is resolved again rather than the held
  // object being asked to refresh. If that bind fails, the link is left unbound.
  HRESULT Update(IUnknown*) override {
    Close(OLECLOSE_NOSAVE);
    return Bind();
  }

  // IPersistStorage
  HRESULT GetClassID(CLSID* out) override {
    if (!out) return E_POINTER;
    *out = CLSID_StdOleLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT InitNew(IStorage*) override { return S_OK; }
  HRESULT Load(IStorage* storage) override {
    if (!storage) return E_INVALIDARG;
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(kLinkStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr)) return hr;
    // Mirrors Save: three 32-bit values, then the name without a terminator. The second value is
    // the update option and the third the name's length in char16_t units. The first is read but
    // not checked.
    std::uint32_t head[3] = {};
    std::uint32_t got = 0;
    hr = stream->Read(head, sizeof head, &got);
    std::u16string name;
    // A short read can still report success, so the byte count is compared too. The length is
    // limited before resize, which keeps a damaged stream from asking for a huge buffer; at the
    // limit of 32768 units the name takes 65536 bytes.
    if (SUCCEEDED(hr) && (got != sizeof head || head[2] == 0 || head[2] > kMaxNameChars)) hr = STG_E_READFAULT;
    if (SUCCEEDED(hr)) {
      name.resize(head[2]);
      const auto bytes = static_cast<std::uint32_t>(head[2] * sizeof(char16_t));
      hr = stream->Read(name.data(), bytes, &got);
      if (SUCCEEDED(hr) && got != bytes) hr = STG_E_READFAULT;
    }
    stream->Release();
    if (FAILED(hr)) return hr;
    // Any stored value other than OLEUPDATE_ONCALL becomes OLEUPDATE_ALWAYS, so options_ holds one
    // of the two values SetUpdateOptions accepts.
    options_ = head[1] == OLEUPDATE_ONCALL ? OLEUPDATE_ONCALL : OLEUPDATE_ALWAYS;
    SetSourceDisplayName(name.c_str());
    // A source that is gone leaves the link unbound; it binds when asked.
    Bind();
    return S_OK;
  }
  HRESULT Save(IStorage* storage, std::int32_t) override {
    if (!storage) return E_INVALIDARG;
    IStream* stream = nullptr;
    // STGM_CREATE replaces a stream left by an earlier save, so a shorter name leaves no old tail
    // behind.
    HRESULT hr = storage->CreateStream(kLinkStream, kStreamMode | STGM_CREATE, 0, 0, &stream);
    if (FAILED(hr)) return hr;
    const std::u16string name = DisplayName();
    // For "a.doc!S" the length is 7, so the stream holds 12 bytes of head and 14 of name.
    const std::uint32_t head[3] = {1, options_, static_cast<std::uint32_t>(name.size())};
    std::uint32_t put = 0;
    hr = stream->Write(head, sizeof head, &put);
    if (SUCCEEDED(hr)) hr = stream->Write(name.data(), static_cast<std::uint32_t>(name.size() * sizeof(char16_t)), &put);
    stream->Release();
    return hr;
  }
  HRESULT SaveCompleted(IStorage*) override { return S_OK; }
  HRESULT HandsOffStorage() override { return S_OK; }

 private:
  // Private, so a link can be destroyed only through Release. The source is closed first, while
  // the site it may still use is referenced.
  ~Link() {
    Close(OLECLOSE_NOSAVE);
    release(site_);
  }
  // The inverse of the split in SetSourceDisplayName; the separator is left out when there is no
  // item.
  std::u16string DisplayName() const { return item_.empty() ? file_ : file_ + u"!" + item_; }

  // Starts at 1 for whoever calls new; finish_link gives that reference up.
  std::atomic<std::uint32_t> refs_{1};
  std::u16string file_, item_;
  CLSID class_{};
  std::uint32_t options_ = OLEUPDATE_ALWAYS;
  IOleObject* source_ = nullptr;
  IOleClientSite* site_ = nullptr;
};

// Saves the new link into the storage, gives it the site and answers the
// interface asked for.
HRESULT finish_link(Link* link, REFIID iid, IOleClientSite* site, IStorage* storage, void** out) {
  // A null storage skips saving, which load_link uses because its link has just been read from
  // one.
  HRESULT hr = storage ? ole_save(link, storage, 1) : S_OK;
  if (SUCCEEDED(hr) && site) hr = link->SetClientSite(site);
  if (SUCCEEDED(hr)) hr = link->QueryInterface(iid, out);
  // Drops the creator's reference on both outcomes. After a failure it is the last one here and
  // the link goes away; callers must not touch link after this call.
  link->Release();
  return hr;
}

FORMATETC link_source_format() {
  return FORMATETC{static_cast<CLIPFORMAT>(clip::register_clipboard_format(kLinkSourceFormat)), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// The display name a data object offers as "Link Source", or empty.
std::u16string offered_link_source(IDataObject* data) {
  FORMATETC f = link_source_format();
  STGMEDIUM m{};
  // QueryGetData is compared with S_OK because S_FALSE, a refusal, would pass a SUCCEEDED test.
  if (!data || data->QueryGetData(&f) != S_OK || FAILED(data->GetData(&f, &m))) return {};
  std::u16string name;
  if (m.tymed == TYMED_HGLOBAL && m.hGlobal) {
    // The block may lack a terminator, so the scan is bounded by its size in whole units. A
    // 10-byte block holding "ab" and a zero allows 5 units and stops at 2.
    const std::size_t units = gmem::global_size(m.hGlobal) / sizeof(char16_t);
    if (const auto* text = static_cast<const char16_t*>(gmem::global_lock(m.hGlobal))) {
      std::size_t n = 0;
      while (n < units && text[n]) ++n;
      name.assign(text, n);
      gmem::global_unlock(m.hGlobal);
    }
  }
  // The medium is the receiver's to release once GetData succeeds, even if it held another kind of
  // storage or could not be locked.
  release_stg_medium(&m);
  return name;
}

}  // namespace

// Called by ole_load for a storage of class CLSID_StdOleLink.
HRESULT load_link(IStorage* storage, REFIID iid, IOleClientSite* site, void** out) {
  auto* link = new Link(u"", u"");
  // A source that cannot be bound does not fail Load; an unreadable link stream does.
  const HRESULT hr = link->Load(storage);
  if (FAILED(hr)) {
    link->Release();
    return hr;
  }
  return finish_link(link, iid, site, nullptr, out);
}

HRESULT ole_create_link_to_file(const char16_t* file, const char16_t* item, REFIID iid, std::uint32_t, FORMATETC*,
                                IOleClientSite* site, IStorage* storage, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!file || !file[0]) return E_INVALIDARG;
  // A null item becomes an empty string, since std::u16string cannot be built from a null pointer.
  auto* link = new Link(file, item ? item : u"");
  // Unlike load_link, creation insists on a source: if binding fails, nothing is saved and the
  // bind error is returned. The render and format arguments are not used.
  if (const HRESULT hr = link->Bind(); FAILED(hr)) {
    link->Release();
    return hr;
  }
  return finish_link(link, iid, site, storage, out);
}

HRESULT ole_query_link_from_data(IDataObject* data) {
  if (!data) return E_INVALIDARG;
  // Fetches and reads the data rather than just asking for the format, so an offer with an empty
  // name counts as no link.
  return offered_link_source(data).empty() ? S_FALSE : S_OK;
}

HRESULT ole_create_link_from_data(IDataObject* data, REFIID iid, std::uint32_t render, FORMATETC* format,
                                  IOleClientSite* site, IStorage* storage, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Also covers a null data object, which yields an empty name and so DV_E_FORMATETC.
  const std::u16string name = offered_link_source(data);
  if (name.empty()) return DV_E_FORMATETC;
  // Must split exactly as SetSourceDisplayName does, so that the link's name survives saving and
  // loading. A name starting with "!" leaves the file empty and is refused with E_INVALIDARG.
  const std::size_t bang = name.find(u'!');
  const std::u16string file = name.substr(0, bang);
  const std::u16string item = bang == std::u16string::npos ? std::u16string() : name.substr(bang + 1);
  return ole_create_link_to_file(file.c_str(), item.c_str(), iid, render, format, site, storage, out);
}

// A null name is treated as empty and gives a block with just a terminator. "a.doc" asks for 6
// units, 12 bytes. The caller receives the block, or null if it could not be allocated.
HGLOBAL link_source_block(const char16_t* displayName) {
  std::size_t n = 0;
  while (displayName && displayName[n]) ++n;
  HGLOBAL block = gmem::global_alloc(GMEM_MOVEABLE | GMEM_SHARE, (n + 1) * sizeof(char16_t));
  if (auto* p = block ? static_cast<char16_t*>(gmem::global_lock(block)) : nullptr) {
    if (n) std::memcpy(p, displayName, n * sizeof(char16_t));
    p[n] = 0;
    gmem::global_unlock(block);
  }
  return block;
}

bool co_is_ole1_class(const CLSID& clsid) {
  const std::u16string path = u"CLSID\\" + guid_to_string(clsid) + u"\\Ole1Class";
  HKEY key = HKEY_NULL;
  // The key's existence is the whole test; its value is not read, so the handle is closed at once.
  if (reg::open_key(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != 0) return false;
  reg::close_key(key);
  return true;
}

bool register_ole1_class(const CLSID& clsid) {
  // Uses the same path that co_is_ole1_class opens; the two must change together.
  return com::detail::write_default(u"CLSID\\" + guid_to_string(clsid) + u"\\Ole1Class", u"");
}

}  // namespace kvp::ole
