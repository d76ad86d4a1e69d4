// Container documents of windows, their container objects and the
// enumerators of their sites.
#include "vm/ole/kvroidocwnd.h"

#include <new>

#include "base/heap/kvheap.h"

namespace {

using kvp::HRESULT;

// An enumerator over the sites of a document, from the heap. The directed
// form keeps its container flags and selection and may run backwards.
class SiteEnum final : public kvp::IEnumUnknown {
 public:
  // The object is built in place in memory from KvHeap_malloc, so only Release may end it, never a
  // plain delete. Null means that the heap gave no memory; callers turn that into their own error.
  static SiteEnum* Make(KVROIDOCWINDOW* doc, std::uint32_t flags, bool directed, std::uint32_t containerFlags,
                        std::uint32_t selection) {
    void* block = KvHeap_malloc(sizeof(SiteEnum));
    return block ? new (block) SiteEnum(doc, flags, directed, containerFlags, selection) : nullptr;
  }

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_IEnumUnknown) {
      *out = static_cast<kvp::IEnumUnknown*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++m_refCount; }
  std::uint32_t Release() override {
    // Kept in a local because the object is already freed when the last count is returned.
    const std::uint32_t left = --m_refCount;
    if (left == 0) {
      this->~SiteEnum();
      KvHeap_free(this);
    }
    return left;
  }

  // Fills out with up to count sites from the current position and stops at either end of the
  // table. The caller must release each one stored. S_FALSE means fewer than asked for, and
  // fetched tells how many; it may be null only when count is 1.
  HRESULT Next(std::uint32_t count, kvp::IUnknown** out, std::uint32_t* fetched) override {
    if (!fetched && count != 1) return kvp::E_POINTER;
    if (fetched) *fetched = 0;
    if (!out) return kvp::S_FALSE;
    std::uint32_t stored = 0;
    // Read anew at each call, so sites listed or removed since the enumerator was made are taken
    // into account.
    const std::int32_t n = static_cast<std::int32_t>(m_doc->ControlCount());
    while (stored < count && m_position >= 1 && m_position <= n) {
      kvp::IUnknown* site = m_doc->GetControl(static_cast<std::uint32_t>(m_position));
      // Moves on before the site is asked, so one that refuses IUnknown uses up a position but no
      // place in out. With sites A, mute, B, a forward Next(2) stores A and B and ends at position
      // 4.
      m_position += Backwards() ? -1 : 1;
      kvp::IUnknown* identity = nullptr;
      if (site && kvp::SUCCEEDED(site->QueryInterface(kvp::IID_IUnknown, reinterpret_cast<void**>(&identity))) &&
          identity) {
        out[stored++] = identity;
      }
    }
    if (fetched) *fetched = stored;
    return stored == count ? kvp::S_OK : kvp::S_FALSE;
  }
  HRESULT Skip(std::uint32_t count) override {
    const std::int64_t n = m_doc->ControlCount();
    // Worked out in 64 bits so that a large count cannot wrap. From position 4 of 3 sites, Skip(1)
    // gives 5, which is held at 4, just past the end; backwards the limit is 0. Skipping counts
    // table positions, including sites that Next would pass over.
    const std::int64_t to = static_cast<std::int64_t>(m_position) + (Backwards() ? -std::int64_t{count} : count);
    m_position = static_cast<std::int32_t>(to < 0 ? 0 : (to > n + 1 ? n + 1 : to));
    return (Backwards() ? to < 1 : to > n) ? kvp::S_FALSE : kvp::S_OK;
  }
  HRESULT Reset() override {
    // Backwards over an empty table this is 0, where Next stops at once.
    m_position = Backwards() ? static_cast<std::int32_t>(m_doc->ControlCount()) : 1;
    return kvp::S_OK;
  }
  HRESULT Clone(kvp::IEnumUnknown** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    SiteEnum* copy = Make(m_doc, m_flags, m_directed, m_containerFlags, m_selection);
    if (!copy) return kvp::E_OUTOFMEMORY;
    const HRESULT hr = copy->QueryInterface(kvp::IID_IUnknown, reinterpret_cast<void**>(out));
    // Drops the reference that Make gave; the one taken by QueryInterface is the caller's.
    copy->Release();
    return hr;
  }

 private:
  SiteEnum(KVROIDOCWINDOW* doc, std::uint32_t flags, bool directed, std::uint32_t containerFlags,
           std::uint32_t selection)
      : m_doc(doc), m_flags(flags), m_directed(directed), m_containerFlags(containerFlags), m_selection(selection) {
    // Must come after the members are set, since the starting position depends on m_directed and
    // m_selection.
    Reset();
  }
  ~SiteEnum() = default;
  // The bit counts only in the directed form; EnumObjects makes the plain one, which runs
  // forwards.
  bool Backwards() const { return m_directed && (m_selection & kvvm::ole::kEnumBackwards); }

  // Not owned and not counted: an enumerator may be used only while its document exists.
  KVROIDOCWINDOW* m_doc;
  std::uint32_t m_flags;
  // Starts at 1 for whoever called Make, so EnumObjects and EnumControls can hand the object out
  // without another AddRef.
  std::uint32_t m_refCount = 1;
  std::int32_t m_position = 1;
  bool m_directed;
  std::uint32_t m_containerFlags;
  std::uint32_t m_selection;
};

}  // namespace

// ---- The control enumeration ----

HRESULT KVROIENUMCONTROLS::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown) {
    *out = static_cast<kvp::IUnknown*>(this);
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

HRESULT KVROIENUMCONTROLS::EnumControls(std::uint32_t containerFlags, std::uint32_t selection,
                                        kvp::IEnumUnknown** out) {
  if (!out) return kvp::E_POINTER;
  *out = SiteEnum::Make(m_doc, 0, true, containerFlags, selection);
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

// ---- The container object ----

KVROICONTAINER::~KVROICONTAINER() { delete m_enumControls; }

HRESULT KVROICONTAINER::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  // One pointer serves all four because the interfaces derive from each other in a single line. No
  // reference is taken, as the container does not count them.
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IParseDisplayName || iid == kvp::IID_IOleContainer ||
      iid == kvp::IID_IOleItemContainer) {
    *out = static_cast<kvp::IOleItemContainer*>(this);
    return kvp::S_OK;
  }
  if (iid == kvvm::ole::IID_IEnumControls) {
    // Made on the first request and kept, so later requests get the same object; the container's
    // destructor deletes it.
    if (!m_enumControls) m_enumControls = new (std::nothrow) KVROIENUMCONTROLS(m_doc);
    *out = m_enumControls;
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

HRESULT KVROICONTAINER::ParseDisplayName(kvp::IUnknown*, char16_t*, std::uint32_t*, kvp::IUnknown** moniker) {
  if (moniker) *moniker = nullptr;
  return kvp::E_NOTIMPL;
}

HRESULT KVROICONTAINER::EnumObjects(std::uint32_t flags, kvp::IEnumUnknown** out) {
  if (!out) return kvp::E_POINTER;
  *out = m_doc ? SiteEnum::Make(m_doc, flags, false, 0, 0) : nullptr;
  return *out ? kvp::S_OK : kvp::E_FAIL;
}

HRESULT KVROICONTAINER::LockContainer(std::int32_t) { return kvp::E_NOTIMPL; }

HRESULT KVROICONTAINER::GetObject(char16_t*, std::uint32_t, kvp::IUnknown*, kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return m_doc ? kvp::E_OUTOFMEMORY : kvp::E_FAIL;
}

HRESULT KVROICONTAINER::GetObjectStorage(char16_t*, kvp::IUnknown*, kvp::REFIID, void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOTIMPL;
}

HRESULT KVROICONTAINER::IsRunning(char16_t*) { return kvp::E_NOTIMPL; }

// ---- The document ----

KVROIDOCWINDOW::KVROIDOCWINDOW(kvstg_context* storage, kvstg_pool* pool, void* window)
    : SCPPOBJECT(storage, pool), m_window(window), m_controls(storage, pool, 10) {}

KVROIDOCWINDOW::~KVROIDOCWINDOW() {
  // References held outside do not delay this: pointers to the container end with the document.
  if (m_container) {
    m_container->m_doc = nullptr;
    delete m_container;
  }
}

// Answers the site's 1-based index, or -1 for null. A site already listed keeps its index and is
// not added twice.
std::int32_t KVROIDOCWINDOW::AddControl(kvp::IUnknown* site) {
  if (!site) return -1;
  const std::uint32_t found = m_controls.Find(site);
  return found ? static_cast<std::int32_t>(found) : m_controls.Append(site);
}

// Later sites move down by one, so indexes from AddControl hold only until a removal. A site that
// is not listed gives -1.
std::int32_t KVROIDOCWINDOW::RemoveControl(kvp::IUnknown* site) {
  const std::uint32_t found = m_controls.Find(site);
  return found ? m_controls.Remove(found) : -1;
}

KVROICONTAINER* KVROIDOCWINDOW::Container() {
  if (!m_container) m_container = new (std::nothrow) KVROICONTAINER(this);
  return m_container;
}
