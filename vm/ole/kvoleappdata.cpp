// The OLE data object of a thread, its clipboard holder and the FORMATETC
// enumerator.
#include "vm/ole/kvoleappdata.h"

#include <cstring>
#include <new>

#include "base/memory/kvstg.h"
#include "platform/clipboard/clipboard.h"
#include "platform/com/runtime.h"
#include "platform/ole/oleobject.h"
#include "platform/user/oleinit.h"
#include "vm/ole/kvroiapp.h"

namespace {

using kvp::FORMATETC;
using kvp::HRESULT;

// Holds a thread's OLE state and puts copied objects on the clipboard. The data object starts OLE,
// registers the clipboard formats and owns the clipboard holder, which wraps the copied object,
// renders some formats itself and passes other requests on. The enumerator walks the holder's
// format list and mirrors its own references on the holder, as the holder does on the copy. The
// message filter comes from a maker that has to be installed before a data object is constructed.
const kvvm::ole::MessageFilterMaker* g_filterMaker = nullptr;
constexpr kvvm::ole::MessageFilterMaker kNoFilterMaker = {KV_OLE_MESSAGE_FILTER_MAKER(KV_SEAM_DEFAULT)};
KV_SEAM_REGISTER(g_filterMakerRegistration, "kvvm::ole::MessageFilterMaker", KV_OLE_MESSAGE_FILTER_MAKER,
                 g_filterMaker ? *g_filterMaker : kNoFilterMaker, kNoFilterMaker);

// No target device, the content aspect and index -1, which stands for the whole content, are
// common to the formats here.
FORMATETC format(std::uint32_t clip, std::uint32_t tymed) {
  return FORMATETC{static_cast<kvp::CLIPFORMAT>(clip), nullptr, kvp::DVASPECT_CONTENT, -1, tymed};
}

// Registering a name again yields the same number, so the holder and the data object get equal ids
// in either order. Registered ids fit into 16 bits.
std::uint16_t registered(const char16_t* name) {
  return static_cast<std::uint16_t>(kvp::clip::register_clipboard_format(name));
}

// The copy's full user type name, or null.
char16_t* user_type(kvp::IDataObject* copy) {
  kvp::IOleObject* ole = nullptr;
  if (!copy || kvp::FAILED(copy->QueryInterface(kvp::IID_IOleObject, reinterpret_cast<void**>(&ole))) || !ole)
    return nullptr;
  char16_t* name = nullptr;
  // The name is task memory that passes to the caller, who frees it with co_task_mem_free; the
  // interface taken for the question is released here.
  if (kvp::FAILED(ole->GetUserType(kvp::USERCLASSTYPE_FULL, &name))) name = nullptr;
  ole->Release();
  return name;
}

}  // namespace

// ---- The FORMATETC enumerator ----

KVOLEFORMATENUM* KVOLEFORMATENUM::Make(const FORMATETC* formats, std::uint32_t count, kvp::IUnknown* owner,
                                       std::uint32_t position) {
  // The memory comes from the calling thread's storage, so without thread data there is no
  // enumerator, and the owner is then left untouched. The format array is not copied and must
  // outlive the enumerator.
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  void* block = app ? kvstg_alc(app->m_storage, sizeof(KVOLEFORMATENUM), app->m_pool) : nullptr;
  if (!block) return nullptr;
  auto* e = new (block) KVOLEFORMATENUM();
  e->m_formats = formats;
  e->m_count = count;
  e->m_position = position;
  e->m_owner = owner;
  e->m_refCount = 1;
  if (owner) owner->AddRef();
  return e;
}

HRESULT KVOLEFORMATENUM::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IEnumFORMATETC) {
    *out = static_cast<kvp::IEnumFORMATETC*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t KVOLEFORMATENUM::AddRef() {
  // Each reference to the enumerator is also one to its owner; Release gives both back in pairs.
  if (m_owner) m_owner->AddRef();
  return ++m_refCount;
}

std::uint32_t KVOLEFORMATENUM::Release() {
  // The owner is read before the object goes, since its reference is released only after the
  // memory has been freed.
  kvp::IUnknown* owner = m_owner;
  const std::uint32_t left = --m_refCount;
  if (left == 0) {
    this->~KVOLEFORMATENUM();
    kvstg_fee(nullptr, this);
  }
  if (owner) owner->Release();
  return left;
}

HRESULT KVOLEFORMATENUM::Next(std::uint32_t count, FORMATETC* out, std::uint32_t* fetched) {
  if (fetched) *fetched = 0;
  // The end of the list is reported as a failure, but a short batch is not: at position 3 of 5, a
  // request for 4 copies 2 and succeeds, and the next call fails. Callers need fetched to know how
  // many entries were filled.
  if (!m_formats || !out || m_position >= m_count) return kvp::E_FAIL;
  std::uint32_t n = 0;
  while (n < count && m_position < m_count) out[n++] = m_formats[m_position++];
  if (fetched) *fetched = n;
  return kvp::S_OK;
}

HRESULT KVOLEFORMATENUM::Skip(std::uint32_t count) {
  // The sum is made in 64 bits: at position 3, a count of 0xFFFFFFFF would wrap to 2 in 32 bits
  // and pass. A refused skip leaves the position as it was.
  if (!m_formats || static_cast<std::uint64_t>(m_position) + count >= m_count) return kvp::E_FAIL;
  m_position += count;
  return kvp::S_OK;
}

HRESULT KVOLEFORMATENUM::Reset() {
  m_position = 0;
  return kvp::S_OK;
}

HRESULT KVOLEFORMATENUM::Clone(kvp::IEnumFORMATETC** out) {
  if (!out) return kvp::E_POINTER;
  *out = Make(m_formats, m_count, m_owner, m_position);
  return *out ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}

// ---- The clipboard holder ----

KVOLECLIPHOLDER::KVOLECLIPHOLDER() {
  m_embedSource = registered(u"Embed Source");
  m_embeddedObject = registered(u"Embedded Object");
  m_objectDescriptor = registered(u"Object Descriptor");
  m_linkSource = registered(u"Link Source");
  m_linkSourceDescriptor = registered(u"Link Source Descriptor");
  // The order matters: EnumFormatEtc offers the first five entries, or all seven for a link, so
  // the two link formats have to stay last.
  m_formats[0] = format(m_objectDescriptor, kvp::TYMED_HGLOBAL);
  m_formats[1] = format(m_embeddedObject, kvp::TYMED_ISTORAGE);
  m_formats[2] = format(kvp::CF_METAFILEPICT, kvp::TYMED_MFPICT);
  m_formats[3] = format(kvp::CF_BITMAP, kvp::TYMED_GDI);
  m_formats[4] = format(kvp::CF_UNICODETEXT, kvp::TYMED_HGLOBAL);
  m_formats[5] = format(m_linkSource, kvp::TYMED_ISTORAGE);
  m_formats[6] = format(m_linkSourceDescriptor, kvp::TYMED_HGLOBAL);
}

KVOLECLIPHOLDER::~KVOLECLIPHOLDER() {
  if (!m_copy) return;
  // The clipboard keeps the rendered data and lets the holder go.
  if (kvp::ole::ole_is_current_clipboard(this) == kvp::S_OK) kvp::ole::ole_flush_clipboard();
  // The flush can drop the last reference, and Release then runs Forget, so the pointer has to be
  // tested again.
  if (m_copy) {
    m_copy->Release();
    m_copy = nullptr;
  }
  Forget();
}

// Empties the holder for its next use and frees the storage and descriptor it owns. The copy is
// not released here: its references are counted with the holder's, and callers have to settle them
// first. With m_copy null, the holder refuses further requests.
void KVOLECLIPHOLDER::Forget() {
  m_copy = nullptr;
  m_refCount = 0;
  if (m_storage) m_storage->Release();
  m_storage = nullptr;
  if (m_descriptor) kvp::gmem::global_free(m_descriptor);
  m_descriptor = nullptr;
  m_link = false;
}

HRESULT KVOLECLIPHOLDER::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_copy) return kvp::E_FAIL;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDataObject) {
    *out = static_cast<kvp::IDataObject*>(this);
    AddRef();
    return kvp::S_OK;
  }
  // Other interfaces come straight from the copy, so such a reference is counted by the copy and
  // not in m_refCount.
  return m_copy->QueryInterface(iid, out);
}

std::uint32_t KVOLECLIPHOLDER::AddRef() {
  if (!m_copy) return 0;
  // A reference counts here and on the copy. The result is the copy's count, whereas Release
  // returns the holder's own.
  ++m_refCount;
  return m_copy->AddRef();
}

std::uint32_t KVOLECLIPHOLDER::Release() {
  if (!m_copy) return 0;
  m_copy->Release();
  const std::uint32_t left = --m_refCount;
  // The last reference empties the holder but does not delete it, since it is part of the thread's
  // data object.
  if (left == 0) Forget();
  return left;
}

HRESULT KVOLECLIPHOLDER::UserTypeText(kvp::HGLOBAL* block, bool reuse) {
  char16_t* name = user_type(m_copy);
  if (!name) return kvp::E_FAIL;
  std::size_t n = 0;
  while (name[n]) ++n;
  // Room for the terminating null is included: a name of 4 characters takes 10 bytes.
  const std::size_t bytes = (n + 1) * sizeof(char16_t);
  kvp::HGLOBAL target = reuse ? kvp::gmem::global_realloc(*block, bytes, kvp::GMEM_MOVEABLE)
                              : kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE | kvp::GMEM_ZEROINIT,
                                                        bytes);
  auto* text = target ? static_cast<char16_t*>(kvp::gmem::global_lock(target)) : nullptr;
  if (!text) {
    // Only a block allocated here is freed on failure; a reused one belongs to the caller.
    if (target && !reuse) kvp::gmem::global_free(target);
    kvp::com::co_task_mem_free(name);
    return kvp::E_FAIL;
  }
  std::memcpy(text, name, n * sizeof(char16_t));
  text[n] = 0;
  kvp::gmem::global_unlock(target);
  kvp::com::co_task_mem_free(name);
  *block = target;
  return kvp::S_OK;
}

HRESULT KVOLECLIPHOLDER::GetData(FORMATETC* f, kvp::STGMEDIUM* medium) {
  if (!f || !medium) return kvp::E_INVALIDARG;
  // An empty holder is refused here as well, so the code below can use m_copy without another
  // test.
  if (QueryGetData(f) != kvp::S_OK) return kvp::DV_E_FORMATETC;
  if (f->cfFormat == m_objectDescriptor && (f->tymed & kvp::TYMED_HGLOBAL)) {
    const std::size_t size = kvp::gmem::global_size(m_descriptor);
    // The receiver frees what it gets, so it is given a duplicate and the holder's descriptor
    // remains for later requests. Without a descriptor nothing is copied and the block stays
    // zeroed.
    kvp::HGLOBAL block =
        kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE | kvp::GMEM_SHARE | kvp::GMEM_ZEROINIT, size ? size : 1);
    void* to = block ? kvp::gmem::global_lock(block) : nullptr;
    const void* from = m_descriptor ? kvp::gmem::global_lock(m_descriptor) : nullptr;
    if (!to) {
      if (block) kvp::gmem::global_free(block);
      if (from) kvp::gmem::global_unlock(m_descriptor);
      return kvp::E_OUTOFMEMORY;
    }
    if (from) {
      std::memcpy(to, from, size);
      kvp::gmem::global_unlock(m_descriptor);
    }
    kvp::gmem::global_unlock(block);
    *medium = {};
    medium->tymed = kvp::TYMED_HGLOBAL;
    medium->hGlobal = block;
    return kvp::S_OK;
  }
  if (f->cfFormat == m_embeddedObject && (f->tymed & kvp::TYMED_ISTORAGE)) {
    if (!m_storage) return kvp::E_FAIL;
    kvp::IStorage* target = nullptr;
    // A storage without a name is a temporary file, and STGM_DELETEONRELEASE removes it when the
    // receiver releases it.
    HRESULT hr = kvp::stg::create_docfile(
        nullptr, kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE | kvp::STGM_CREATE | kvp::STGM_DELETEONRELEASE, 0,
        &target);
    if (kvp::FAILED(hr)) return hr;
    hr = m_storage->CopyTo(0, nullptr, nullptr, target);
    *medium = {};
    medium->tymed = kvp::TYMED_ISTORAGE;
    medium->pstg = target;
    return hr;
  }
  if (f->cfFormat == kvp::CF_UNICODETEXT && (f->tymed & kvp::TYMED_HGLOBAL)) {
    kvp::HGLOBAL block = nullptr;
    const HRESULT hr = UserTypeText(&block, false);
    if (kvp::FAILED(hr)) return hr;
    *medium = {};
    medium->tymed = kvp::TYMED_HGLOBAL;
    medium->hGlobal = block;
    return kvp::S_OK;
  }
  if (f->cfFormat == kvp::CF_BITMAP || f->cfFormat == kvp::CF_METAFILEPICT) return m_copy->GetData(f, medium);
  return kvp::E_FAIL;
}

HRESULT KVOLECLIPHOLDER::GetDataHere(FORMATETC* f, kvp::STGMEDIUM* medium) {
  if (!m_copy) return kvp::E_FAIL;
  if (!f || !medium) return kvp::E_INVALIDARG;
  if (f->cfFormat == m_embeddedObject && (f->tymed & kvp::TYMED_ISTORAGE)) {
    if (!m_storage || !medium->pstg) return kvp::E_FAIL;
    return m_storage->CopyTo(0, nullptr, nullptr, medium->pstg);
  }
  if (f->cfFormat == m_objectDescriptor && (f->tymed & kvp::TYMED_HGLOBAL)) {
    if (!medium->hGlobal || !m_descriptor) return kvp::E_FAIL;
    const std::size_t mine = kvp::gmem::global_size(m_descriptor);
    const std::size_t theirs = kvp::gmem::global_size(medium->hGlobal);
    void* to = kvp::gmem::global_lock(medium->hGlobal);
    const void* from = kvp::gmem::global_lock(m_descriptor);
    // The smaller size limits the copy: a descriptor of 100 bytes puts 64 into a block of 64.
    if (to && from) std::memcpy(to, from, mine < theirs ? mine : theirs);
    if (to) kvp::gmem::global_unlock(medium->hGlobal);
    if (from) kvp::gmem::global_unlock(m_descriptor);
    return to && from ? kvp::S_OK : kvp::E_FAIL;
  }
  if (f->cfFormat == kvp::CF_UNICODETEXT && (f->tymed & kvp::TYMED_HGLOBAL)) {
    if (!medium->hGlobal) return kvp::E_FAIL;
    return UserTypeText(&medium->hGlobal, true);
  }
  return m_copy->GetDataHere(f, medium);
}

HRESULT KVOLECLIPHOLDER::QueryGetData(FORMATETC* f) {
  if (!m_copy) return kvp::E_FAIL;
  if (!f) return kvp::E_INVALIDARG;
  // The holder renders these three itself and answers without asking the copy. The medium is a bit
  // mask, so a request naming several media passes when the right one is among them.
  if ((f->cfFormat == m_objectDescriptor && (f->tymed & kvp::TYMED_HGLOBAL)) ||
      (f->cfFormat == m_embeddedObject && (f->tymed & kvp::TYMED_ISTORAGE)) ||
      (f->cfFormat == kvp::CF_UNICODETEXT && (f->tymed & kvp::TYMED_HGLOBAL)))
    return kvp::S_OK;
  return m_copy->QueryGetData(f);
}

HRESULT KVOLECLIPHOLDER::GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) {
  return m_copy ? m_copy->GetCanonicalFormatEtc(in, out) : kvp::E_FAIL;
}

HRESULT KVOLECLIPHOLDER::SetData(FORMATETC*, kvp::STGMEDIUM*, std::int32_t) { return kvp::DV_E_FORMATETC; }

HRESULT KVOLECLIPHOLDER::EnumFormatEtc(std::uint32_t direction, kvp::IEnumFORMATETC** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_copy || direction != kvp::DATADIR_GET) return kvp::E_FAIL;
  *out = KVOLEFORMATENUM::Make(m_formats, m_link ? 7 : 5, this);
  return *out ? kvp::S_OK : kvp::E_OUTOFMEMORY;
}

HRESULT KVOLECLIPHOLDER::DAdvise(FORMATETC* f, std::uint32_t flags, kvp::IAdviseSink* sink,
                                 std::uint32_t* connection) {
  return m_copy ? m_copy->DAdvise(f, flags, sink, connection) : kvp::E_FAIL;
}

HRESULT KVOLECLIPHOLDER::DUnadvise(std::uint32_t connection) {
  return m_copy ? m_copy->DUnadvise(connection) : kvp::E_FAIL;
}

HRESULT KVOLECLIPHOLDER::EnumDAdvise(kvp::IEnumSTATDATA** out) {
  return m_copy ? m_copy->EnumDAdvise(out) : kvp::E_FAIL;
}

HRESULT KVOLECLIPHOLDER::PutOnClipboard(kvp::IDataObject* copy, kvp::IStorage* storage, kvp::HGLOBAL descriptor,
                                        bool link) {
  if (!copy) return kvp::E_INVALIDARG;
  if (m_copy) kvp::ole::ole_set_clipboard(nullptr);
  // Emptying the clipboard may already have released the last reference and run Forget, which
  // leaves m_copy null.
  if (m_copy) {
    // The clipboard let go of its references; whatever is left is ours.
    while (m_refCount > 0) Release();
    Forget();
  }
  m_copy = copy;
  m_storage = storage;
  m_descriptor = descriptor;
  m_link = link;
  // The count starts at zero because the references come from the clipboard, which takes them
  // through AddRef during the next call.
  m_refCount = 0;
  const HRESULT hr = kvp::ole::ole_set_clipboard(this);
  if (kvp::FAILED(hr)) {
    // On failure the storage and descriptor are gone, but the caller still has its reference to
    // the copy.
    Forget();
    return hr;
  }
  // On success the caller's reference is given up, and the copy lives on through the references
  // the clipboard holds on the holder. The caller must not release it again.
  copy->Release();
  return hr;
}

// ---- The OLE data object ----

KVOLEAPPLICATIONDATA::KVOLEAPPLICATIONDATA(kvstg_context* storage, kvstg_pool* pool, KVROIAPPLICATION* owner)
    : SCPPOBJECT(storage, pool) {
  if (!owner) {
    m_state = KVOLE_STATE_NO_OWNER;
    return;
  }
  m_classFactories = new (storage, pool) SCPPREFTABLE(storage, pool, 25);
  // With the flag set, OLE is neither started here nor ended by the destructor.
  if (!kvvm::ole::class_object_flag()) {
    // The major version is in the upper half: 0x00020000 gives 2 and passes.
    if ((kvp::com::co_build_version() >> 16) < 2) {
      m_state = KVOLE_STATE_OLD_OLE;
      return;
    }
    const HRESULT hr = kvp::usr::ole_initialize();
    if (hr == kvp::RPC_E_CHANGED_MODE) {
      m_state = KVOLE_STATE_CHANGED_MODE;
      return;
    }
    // S_FALSE means that OLE was already started on this thread. It still has to be matched by an
    // uninitialize, so it is treated like S_OK.
    if (hr != kvp::S_OK && hr != kvp::S_FALSE) {
      m_state = KVOLE_STATE_INIT_FAILED;
      return;
    }
    m_oleStarted = true;
  } else {
    m_oleNotStarted = true;
  }
  m_cfEmbedSource = registered(u"Embed Source");
  m_cfEmbeddedObject = registered(u"Embedded Object");
  m_cfObjectDescriptor = registered(u"Object Descriptor");
  m_cfLinkSource = registered(u"Link Source");
  m_cfLinkSourceDescriptor = registered(u"Link Source Descriptor");
  m_pasteFormats[0] = format(m_cfEmbedSource, kvp::TYMED_ISTORAGE);
  m_pasteFormats[1] = format(m_cfEmbeddedObject, kvp::TYMED_ISTORAGE);
  m_pasteFormats[2] = format(m_cfObjectDescriptor, kvp::TYMED_HGLOBAL);
  m_pasteFormats[3] = format(kvp::CF_METAFILEPICT, kvp::TYMED_MFPICT);
  m_pasteFormats[4] = format(kvp::CF_UNICODETEXT, kvp::TYMED_HGLOBAL);
  // The maker receives this object before its state is ready, but with the format ids and paste
  // formats filled in.
  if (g_filterMaker && g_filterMaker->make) m_messageFilter = g_filterMaker->make(this);
  m_state = KVOLE_STATE_READY;
}

KVOLEAPPLICATIONDATA::~KVOLEAPPLICATIONDATA() {
  // This has to happen while OLE still runs: the holder is a member and is destroyed only after
  // this body, when OLE may already be shut down.
  if (kvp::ole::ole_is_current_clipboard(&m_clipHolder) == kvp::S_OK) kvp::ole::ole_flush_clipboard();
  // The maker is looked up again, so the one that made the filter has to be installed still.
  if (m_messageFilter && g_filterMaker && g_filterMaker->destroy) g_filterMaker->destroy(m_messageFilter);
  m_messageFilter = nullptr;
  delete m_classFactories;
  m_classFactories = nullptr;
  // Only a start-up of this object is undone: a thread whose start-up failed
  // or whose OLE belongs to the caller's process keeps its state.
  if (m_oleStarted && !m_oleNotStarted) kvp::usr::ole_uninitialize();
}

KVOLEAPPLICATIONDATA* KVOLEAPPLICATIONDATA::Current() {
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  return app ? app->Data() : nullptr;
}

namespace kvvm::ole {

// Only the pointer is kept, so the maker must outlive its installation. The old one is returned so
// that the caller can put it back.
const MessageFilterMaker* install_message_filter_maker(const MessageFilterMaker* maker) {
  const MessageFilterMaker* old = g_filterMaker;
  g_filterMaker = maker;
  return old;
}

std::int32_t active_count_up() {
  KVOLEAPPLICATIONDATA* data = KVOLEAPPLICATIONDATA::Current();
  // The count belongs to the calling thread's data object, so up and down have to be called on the
  // same thread. Without that object nothing is counted and the caller gets -6024.
  if (!data) return -6024;
  ++data->m_activeObjects;
  return 0;
}

void active_count_down() {
  if (KVOLEAPPLICATIONDATA* data = KVOLEAPPLICATIONDATA::Current()) --data->m_activeObjects;
}

}  // namespace kvvm::ole
