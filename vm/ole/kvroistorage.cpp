// OLE storages and streams: KVROISTORAGE and KVROISTREAM over the platform's
// structured storage, and the exports of the script classes.
#include "vm/ole/kvroistorage.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/user/controls/controls.h"

using namespace kvp;

// The control sites (vm/ole/site), where they are linked.
__attribute__((weak)) std::int32_t KVROI_SiteStorageSave(KVROICONTROL* site, std::int32_t flag);
// Being weak, these functions have a null address when nothing defines them, which the site_
// wrappers test before calling.
__attribute__((weak)) std::int32_t KVROI_SiteStorageReopen(KVROICONTROL* site, kvp::IStorage* parent);
__attribute__((weak)) std::int32_t KVROI_SiteStorageClear(KVROICONTROL* site);

namespace kvvm::ole {
namespace {

// ---- Statuses ----
enum : std::int32_t {
  kNoLayer = -4004,
  kNullStorage = -4010,
  kNoNameObject = -4013,
  kHasChangedNull = -4015,
  kNullStream = -4035,
  kStreamNotOpen = -4036,
  kReadError = -4037,
  kWriteError = -4038,
  kSeekError = -4039,
  kStatError = -4040,
  kBadShareMode = -4041,
  kBadReadMode = -4042,
  kBadStreamReadMode = -4043,
  kBadStreamShareMode = -4044,
  kStreamOpenFailed = -4046,
  kStreamBroken = -4047,
  kStreamClosed = -4048,
  kBadStreamName = -4049,
  kStreamAccessDenied = -4050,
  kStreamExists = -4051,
  kNoSuchStream = -4052,
  kStreamAlreadyOpen = -4053,
  kStreamDying = -4054,
  kBadSeekType = -4055,
  kNotOpen = -4059,
  kMemberNotFound = -4060,
  kDuplicateMember = -4061,
  kNoResources = -4062,
  kMemberAccessDenied = -4063,
  kInvalidState = -4064,
  kParameterError = -4065,
  kUnknownError = -4066,
  kNotAStorage = -4070,
  kParentNotOpen = -4089,
  kSaveAsParentNotOpen = -4099,
  kBadSaveAsName = -4100,
  kStreamStorageNotOpen = -4103,
  kFileExists = -4112,
  kNoMemory = -4113,
  kTooManyFiles = -4114,
  kAccessDenied = -4115,
  kOpenFailed = -4136,
  kSaveAsNameCopy = -4137,
  kCreateDocFailed = -6018,
  kNoName = -6026,
  kCopyToFailed = -6050,
  kSaveAsCommitFailed = -6051,
  kCommitFailed = -6052,
  kNotImplemented = -6053,
  kListEnumFailed = -6090,
  kExistsEnumFailed = -6091,
  kExistsNullName = -6092,
  kExistsNullOut = -6093,
};

// The status goes in the high half and the script code in the low half, both as 16-bit two's
// complement: pack(-4059, -1) is 0xF025FFFF. Status 0 gives 0 whatever the code is.
std::uint32_t pack(std::int32_t status, std::int32_t code) {
  if (status == 0) return 0;
  return ((static_cast<std::uint32_t>(status) & 0xFFFF) << 16) | (static_cast<std::uint32_t>(code) & 0xFFFF);
}

// The script code of a status by a table of the export; -9 for the rest.
struct Code {
  std::int32_t status, code;
};
// Looks the status up in the export's own table, so one status can have different script codes in
// different exports. Success needs no entry, because pack turns status 0 into 0.
template <std::size_t N>
std::uint32_t pack_by(std::int32_t status, const Code (&table)[N]) {
  for (const Code& c : table)
    if (c.status == status) return pack(status, c.code);
  return pack(status, -9);
}
std::uint32_t pack9(std::int32_t status) { return pack(status, -9); }

// ---- The thread's layer data: the count of open objects ----
struct ThreadData {
  bool started = false;
  std::int32_t active = 0;
};
thread_local ThreadData t_data;
// With start true the thread is marked as started and the result is not null; with false, a thread
// that has not started gets null.
ThreadData* thread_data(bool start) {
  if (start) t_data.started = true;
  return t_data.started ? &t_data : nullptr;
}
// The count belongs to the calling thread, so an object has to be closed on the thread that opened
// it for the count to balance.
void raise_active() {
  if (ThreadData* d = thread_data(true)) ++d->active;
}
void lower_active() {
  if (ThreadData* d = thread_data(false)) --d->active;
}

// ---- Sites ----
std::int32_t site_missing(const char* what) {
  std::fprintf(stderr, "Internal Error: the OLE control site (%s) is not available\n", what);
  return kNotImplemented;
}
std::int32_t site_save(KVROICONTROL* site, std::int32_t flag) {
  return KVROI_SiteStorageSave ? KVROI_SiteStorageSave(site, flag) : site_missing("Save");
}
std::int32_t site_save_to_storage(KVROICONTROL* site, IStorage* target) {
  return KVROI_SiteStorageReopen ? KVROI_SiteStorageReopen(site, target) : site_missing("SaveToStorage");
}
std::int32_t site_clear(KVROICONTROL* site) {
  return KVROI_SiteStorageClear ? KVROI_SiteStorageClear(site) : site_missing("Clear");
}
constexpr SiteOps kSiteDefaults = {KV_OLE_SITE_OPS(KV_SEAM_DEFAULT)};
// One pointer for the whole process, not one per thread: replacing it changes the hooks for
// storages on every thread.
const SiteOps* g_sites = &kSiteDefaults;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::ole::SiteOps", KV_OLE_SITE_OPS, *g_sites, kSiteDefaults);

// ---- Handles ----
class KVROISTORAGE;
class KVROISTREAM;
std::mutex g_handleLock;
std::unordered_map<std::uint32_t, KVROISTORAGE*> g_storages;
std::unordered_map<std::uint32_t, KVROISTREAM*> g_streams;
// Shared by storages and streams, so that a number in use by one kind is not given to the other.
std::uint32_t g_nextHandle = 1;

// Skips 0, which the exports take as no handle, and after the counter wraps also the numbers still
// held in either table. The object is entered under the same lock, so two threads cannot draw the
// same number.
template <typename T>
std::uint32_t add_handle(std::unordered_map<std::uint32_t, T*>& table, T* object) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  while (g_nextHandle == 0 || g_storages.count(g_nextHandle) || g_streams.count(g_nextHandle)) ++g_nextHandle;
  const std::uint32_t h = g_nextHandle++;
  table[h] = object;
  return h;
}
// The lock covers the lookup and not the use of the object: the caller must see to it that the
// object is not destroyed while it works with the pointer.
template <typename T>
T* find_handle(std::unordered_map<std::uint32_t, T*>& table, std::uint32_t h) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  auto it = table.find(h);
  return it == table.end() ? nullptr : it->second;
}
template <typename T>
void drop_handle(std::unordered_map<std::uint32_t, T*>& table, std::uint32_t h) {
  std::lock_guard<std::mutex> lock(g_handleLock);
  table.erase(h);
}

// A zero-terminated copy of a name field of 129 units.
std::u16string field_text(const char16_t (&field)[129]) {
  // The scan is bounded, so a field filled to its end without a terminator gives all 129 units.
  std::size_t n = 0;
  while (n < 129 && field[n]) ++n;
  return std::u16string(field, n);
}
// Folds a to z only; other letters must match exactly. Both names must also end together: "Data"
// equals "DATA" but not "Data1".
bool same_name_nocase(const char16_t* a, const std::u16string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return !a[i] && i == b.size();
}

// Access flags of a read mode: -1 for an unknown one.
std::int64_t access_flags(std::uint32_t readMode) {
  // The 64-bit result keeps -1 apart from every 32-bit flag value, so callers test for a negative
  // number before they narrow it.
  switch (readMode) {
    case 0:
    case kNotGiven: return STGM_READWRITE;
    case 1: return STGM_READ;
    case 2: return STGM_WRITE;
    default: return -1;
  }
}
// Must agree with access_flags on which modes can write; Open relies on it to create a missing
// file and to decide whether Save commits.
bool writable(std::uint32_t readMode) { return readMode == 0 || readMode == 2 || readMode == kNotGiven; }

// Member errors of structured storage.
std::int32_t member_status(HRESULT hr, bool rename) {
  switch (hr) {
    case S_OK: return 0;
    case STG_E_FILENOTFOUND: return kMemberNotFound;
    case STG_E_TOOMANYOPENFILES:
    case STG_E_INSUFFICIENTMEMORY: return kNoResources;
    case STG_E_ACCESSDENIED: return kMemberAccessDenied;
    case STG_E_REVERTED: return kInvalidState;
    case STG_E_INVALIDPOINTER:
    case STG_E_INVALIDPARAMETER:
    case STG_E_INVALIDNAME: return kParameterError;
    // A name already taken has its own status only for a rename; for a delete it falls in with the
    // unknown errors.
    case STG_E_FILEALREADYEXISTS: return rename ? kDuplicateMember : kUnknownError;
    default: return kUnknownError;
  }
}

// ---- The base classes: slots as the layer's object family has them ----
class ROISTORAGE {
 public:
  // Declaration order fixes the virtual slots, so a member added or moved here shifts the ones
  // after it.
  virtual void Nothing() {}
  virtual ~ROISTORAGE() = default;
  virtual std::int32_t ReleaseStorage() = 0;
  virtual std::int32_t Reserved() { return 0; }
  virtual std::int32_t Open(const KVROI_StorageOpenInfo& info) = 0;
  virtual std::int32_t OpenTemporary() = 0;
  virtual std::int32_t Save() = 0;
  virtual std::int32_t SaveAs(const KVROI_StorageSaveAsInfo& info) = 0;
  virtual std::int32_t GetStorage(IStorage** out) = 0;
  virtual std::int32_t MemberExists(const char16_t* name, std::int32_t* exists) = 0;
  virtual std::int32_t MemberDelete(const char16_t* name) = 0;
  virtual std::int32_t MemberRename(const char16_t* oldName, const char16_t* newName) = 0;
  virtual std::int32_t MemberListBox(const KVROI_StorageListBoxInfo& info) = 0;
};

class ROISTREAM {
 public:
  virtual void Nothing() {}
  virtual ~ROISTREAM() = default;
  virtual std::int32_t Reserved() { return 0; }
  virtual std::int32_t Open(const KVROI_StreamOpenInfo& info) = 0;
  virtual std::int32_t Close() = 0;
  virtual std::int32_t Read(KVROI_StreamIOInfo& info) = 0;
  virtual std::int32_t Write(KVROI_StreamIOInfo& info) = 0;
  virtual std::int32_t Seek(const KVROI_StreamSeekInfo& info) = 0;
  virtual std::int32_t Info(std::uint32_t* size) = 0;
  virtual std::int32_t Length(std::uint32_t* size) = 0;
};

// A site entry of a storage's list.
struct SiteLink {
  // Not owned: unlink_site deletes the link and leaves the site alone.
  KVROICONTROL* site;
  SiteLink* next;
};

// A stream object outlives its openings. Open gives it an IStream and a place in a storage's list,
// Close takes both away, and the object itself stays under its handle until it is destroyed, so it
// can be opened again.
class KVROISTREAM final : public ROISTREAM {
 public:
  enum State : std::int32_t { kBroken = 0, kClosed = 1, kOpen = 2, kGone = 3 };

  KVROISTREAM() { handle_ = add_handle(g_streams, this); }
  ~KVROISTREAM() override;

  std::int32_t Open(const KVROI_StreamOpenInfo& info) override;
  std::int32_t Close() override;
  std::int32_t Read(KVROI_StreamIOInfo& info) override;
  std::int32_t Write(KVROI_StreamIOInfo& info) override;
  std::int32_t Seek(const KVROI_StreamSeekInfo& info) override;
  std::int32_t Info(std::uint32_t* size) override;
  std::int32_t Length(std::uint32_t* size) override { return Info(size); }

  std::uint32_t handle() const { return handle_; }

  KVROISTREAM* m_pNextStream = nullptr;
  // Set while the stream is linked to a storage. The reference that goes with it is counted by
  // link_stream and given back by unlink_stream.
  KVROISTORAGE* m_pStorageObject = nullptr;
  // Kept after Close, because stream_name reads the name from here.
  KVROI_StreamOpenInfo m_openInfo{};
  std::int32_t m_state = kClosed;
  IStream* m_pStream = nullptr;

 private:
  std::uint32_t handle_ = 0;
};

// Reference counted: 1 for the handle, plus 1 for each linked child, stream and site. A storage
// with two open streams and one site stands at 4, and it lives on after its handle's reference is
// dropped until the others are gone too.
class KVROISTORAGE final : public ROISTORAGE {
 public:
  enum State : std::int32_t { kBroken = 0, kClosed = 2, kOpen = 3, kDying = 4 };

  KVROISTORAGE() { handle_ = add_handle(g_storages, this); }
  ~KVROISTORAGE() override {
    if (m_pStorage) {
      m_pStorage->Release();
      m_pStorage = nullptr;
    }
    // Tells ClearBody to skip ReleaseStorage and to leave the state alone. When Release does the
    // deleting, the lists are already empty by now.
    m_state = kDying;
    ClearBody();
    drop_handle(g_storages, handle_);
  }

  // Can be called again without harm to the count: the active count drops only when there was an
  // IStorage to release.
  std::int32_t ReleaseStorage() override {
    if (m_pStorage) {
      m_pStorage->Release();
      m_pStorage = nullptr;
      lower_active();
    }
    return 0;
  }
  std::int32_t Open(const KVROI_StorageOpenInfo& info) override;
  std::int32_t OpenTemporary() override;
  std::int32_t Save() override;
  std::int32_t SaveAs(const KVROI_StorageSaveAsInfo& info) override;
  // Lends the pointer without adding a reference; it is null while the storage is closed, and the
  // status is 0 even then, so callers must test the pointer.
  std::int32_t GetStorage(IStorage** out) override {
    *out = m_pStorage;
    return 0;
  }
  std::int32_t MemberExists(const char16_t* name, std::int32_t* exists) override;
  std::int32_t MemberDelete(const char16_t* name) override;
  std::int32_t MemberRename(const char16_t* oldName, const char16_t* newName) override;
  std::int32_t MemberListBox(const KVROI_StorageListBoxInfo& info) override;

  // Closes without saving. The storage holds itself while it clears, so
  // that a stream or child letting go cannot destroy it half-way.
  std::int32_t Clear() {
    ++m_refCount;
    // Kept in a local, because the Release that follows may destroy this storage.
    const std::int32_t status = ClearBody();
    Release();
    return status;
  }
  // Lowers the count; the last reference clears and destroys the storage.
  void Release() {
    // Unlinking inside ClearBody calls Release again and can take the count below 1 a second time;
    // m_releasing keeps that inner call from deleting the storage under the outer one.
    if (--m_refCount < 1 && !m_releasing) {
      m_releasing = true;
      ClearBody();
      delete this;
    }
  }
  std::int32_t SetName(const std::u16string& name) {
    m_pName = name;
    return 0;
  }

  // Changes the parent's list and count only; the caller sets the child's m_pParent.
  void link_child(KVROISTORAGE* child) {
    child->m_pNextSibling = m_pFirstChild;
    m_pFirstChild = child;
    ++m_refCount;
  }
  void unlink_child(KVROISTORAGE* child) {
    for (KVROISTORAGE** p = &m_pFirstChild; *p; p = &(*p)->m_pNextSibling) {
      if (*p == child) {
        *p = child->m_pNextSibling;
        child->m_pNextSibling = nullptr;
        // May destroy this storage, so the walk ends here without touching a member again.
        Release();
        return;
      }
    }
  }
  void link_stream(KVROISTREAM* stream) {
    stream->m_pNextStream = m_pFirstStream;
    m_pFirstStream = stream;
    ++m_refCount;
  }
  // False when the stream is not in the list, and then no reference is given back. As in
  // unlink_child, the return has to follow Release at once.
  bool unlink_stream(KVROISTREAM* stream) {
    for (KVROISTREAM** p = &m_pFirstStream; *p; p = &(*p)->m_pNextStream) {
      if (*p == stream) {
        *p = stream->m_pNextStream;
        stream->m_pNextStream = nullptr;
        Release();
        return true;
      }
    }
    return false;
  }
  // A site linked twice gets two links and two references, and unlink_site removes one of them per
  // call.
  void link_site(KVROICONTROL* site) {
    m_pFirstSite = new SiteLink{site, m_pFirstSite};
    ++m_refCount;
  }
  bool unlink_site(KVROICONTROL* site) {
    for (SiteLink** p = &m_pFirstSite; *p; p = &(*p)->next) {
      if ((*p)->site == site) {
        SiteLink* gone = *p;
        *p = gone->next;
        delete gone;
        Release();
        return true;
      }
    }
    return false;
  }

  std::uint32_t handle() const { return handle_; }

  std::int32_t m_refCount = 1;
  KVROISTORAGE* m_pFirstChild = nullptr;
  KVROISTREAM* m_pFirstStream = nullptr;
  SiteLink* m_pFirstSite = nullptr;
  KVROISTORAGE* m_pParent = nullptr;
  KVROISTORAGE* m_pNextSibling = nullptr;
  std::u16string m_pName;
  // Set by Open for a mode that can write; Save skips the commit while it is 0.
  std::int32_t m_commitOnSave = 0;
  std::int32_t m_state = kClosed;
  IStorage* m_pStorage = nullptr;

 private:
  std::int32_t ClearBody();
  std::uint32_t handle_ = 0;
  bool m_releasing = false;
};

// ---- KVROISTORAGE ----

// A storage's walks over its streams, children and sites let each one go
// through a release that could destroy the storage; every walk runs while
// the storage is held (Clear's reference, in Save its handle's or its parent's
// hold, or the release already under way), which GCC's check of pointers used
// after a delete cannot see.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

std::int32_t KVROISTORAGE::ClearBody() {
  // The IStorage goes first, so a site or stream that calls back during the walks below gets null
  // from GetStorage.
  if (m_state != kDying) {
    if (const std::int32_t s = ReleaseStorage()) return s;
  }
  // The head is read afresh each round, since clearing a site may take its link out of the list.
  while (SiteLink* first = m_pFirstSite) {
    KVROICONTROL* site = first->site;
    g_sites->clear(site);
    // A site that did not unlink itself is let go here.
    if (m_pFirstSite == first) unlink_site(site);
  }
  while (KVROISTREAM* stream = m_pFirstStream) {
    // Close normally unlinks the stream itself; the line below covers a stream that was linked but
    // not open.
    if (stream->m_state == KVROISTREAM::kOpen) stream->Close();
    if (m_pFirstStream == stream) unlink_stream(stream);
    // The stream object is not deleted: it stays closed under its own handle and must not point
    // back to this storage.
    stream->m_pStorageObject = nullptr;
  }
  while (KVROISTORAGE* child = m_pFirstChild) {
    // The child's own ClearBody unlinks it from here and may end in its destruction, so afterwards
    // its address is only compared, and used again only if it is still the head.
    child->Clear();
    if (m_pFirstChild == child) unlink_child(child);
  }
  if (KVROISTORAGE* parent = m_pParent) {
    // Cleared before the call, so that a nested clear does not unlink this storage from its parent
    // twice.
    m_pParent = nullptr;
    parent->unlink_child(this);
  }
  m_pName.clear();
  m_commitOnSave = 0;
  // A storage in its destructor must stay kDying; otherwise the object is closed and ready for
  // another Open.
  if (m_state != kDying) m_state = kClosed;
  return 0;
}

std::int32_t KVROISTORAGE::Open(const KVROI_StorageOpenInfo& info) {
  // An open storage is closed first without saving, along with its streams, children and sites.
  // The arguments are checked after that, so a call refused below leaves the storage closed.
  if (m_state == kOpen) {
    if (const std::int32_t s = Clear()) return s;
  }
  if (info.sourceKind == 2) return OpenTemporary();
  // Kind 0 is a file or a member of a parent storage, kind 2 a temporary one; other kinds are
  // refused.
  if (info.sourceKind != 0) return kNotImplemented;
  const std::int64_t access = access_flags(info.readMode);
  if (access < 0) return kBadReadMode;
  std::uint32_t share = 0;
  switch (info.shareMode) {
    case 0:
    case kNotGiven: share = STGM_SHARE_EXCLUSIVE; break;
    case 1: share = STGM_SHARE_DENY_NONE; break;
    case 2: share = STGM_SHARE_DENY_READ; break;
    case 3: share = STGM_SHARE_DENY_WRITE; break;
    default: return kBadShareMode;
  }
  std::uint32_t flags = static_cast<std::uint32_t>(access) | share;
  const std::u16string name = field_text(info.name);
  bool create = info.create != 0;
  KVROISTORAGE* parent = info.parent ? find_handle(g_storages, info.parent) : nullptr;
  IStorage* parentStorage = nullptr;
  if (info.parent) {
    // A parent handle that is unknown or closed is an error; the name is not tried as a file
    // instead.
    if (!parent || parent->GetStorage(&parentStorage) != 0 || !parentStorage) return kParentNotOpen;
  } else {
    const HRESULT hr = stg::is_storage_file(name.c_str());
    // A missing file is created when the mode can write. With read mode 1 it ends in kNotAStorage,
    // as does an existing file that is not a storage, even if create was asked for.
    if (hr == STG_E_FILENOTFOUND && writable(info.readMode))
      create = true;
    else if (hr != S_OK)
      return kNotAStorage;
  }
  if (create) flags |= STGM_CREATE;
  if (info.transacted) flags |= STGM_TRANSACTED;
  if (info.convert) flags |= STGM_CONVERT;
  IStorage* opened = nullptr;
  HRESULT hr;
  if (parentStorage) {
    hr = parentStorage->OpenStorage(name.c_str(), nullptr, flags, nullptr, 0, &opened);
    // A missing member storage is created when the mode can write and the share flags include the
    // exclusive bit; a read-only open of one ends in kOpenFailed.
    if (hr == STG_E_FILENOTFOUND && (access == STGM_READWRITE || access == STGM_WRITE) &&
        (flags & STGM_SHARE_EXCLUSIVE))
      hr = parentStorage->CreateStorage(name.c_str(), flags, 0, 0, &opened);
  } else if (create) {
    hr = stg::create_docfile(name.c_str(), flags, 0, &opened);
  } else {
    hr = stg::open_storage(name.c_str(), nullptr, flags, nullptr, 0, &opened);
  }
  if (hr != S_OK || !opened) {
    if (opened) opened->Release();
    return kOpenFailed;
  }
  // Nothing below can refuse the open, so the fields, the parent link and the active count change
  // together.
  m_pStorage = opened;
  if (parent) {
    m_pParent = parent;
    // The link holds a reference on the parent, which therefore outlives this opening of the
    // child.
    parent->link_child(this);
  }
  SetName(name);
  m_commitOnSave = writable(info.readMode) ? 1 : 0;
  m_state = kOpen;
  raise_active();
  return 0;
}

std::int32_t KVROISTORAGE::OpenTemporary() {
  if (m_state == kOpen) {
    if (const std::int32_t s = Clear()) return s;
  }
  IStorage* opened = nullptr;
  // A null name lets the platform choose one, and STGM_DELETEONRELEASE removes the file with the
  // last release of the storage. m_pName and m_commitOnSave are left as they are, empty and 0
  // after a clear.
  if (stg::create_docfile(nullptr, STGM_DELETEONRELEASE | STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0,
                          &opened) != S_OK ||
      !opened)
    return kCreateDocFailed;
  m_pStorage = opened;
  m_state = kOpen;
  raise_active();
  return 0;
}

std::int32_t KVROISTORAGE::Save() {
  if (!m_pStorage) return kNotOpen;
  // Everything is saved even when a part fails; the first failure is the answer.
  std::int32_t first = 0;
  // If a site fails and then the commit fails too, the site's status is returned.
  auto keep = [&first](std::int32_t r) {
    if (r && !first) first = r;
  };
  // Sites write before the commit below, so that it takes in what they wrote. The flag is 1 here
  // and 0 in SaveAs.
  for (SiteLink* l = m_pFirstSite; l; l = l->next) keep(g_sites->save(l->site, 1));
  // Each child is held while it saves: closing its streams must not
  // destroy it under the walk.
  for (KVROISTORAGE* c = m_pFirstChild; c;) {
    ++c->m_refCount;
    // Children commit before their parent: in a transacted storage a child's commit reaches only
    // the parent's level, and the parent's own commit carries it further.
    keep(c->Save());
    // Read after the child's Save and before Release, which may destroy the child.
    KVROISTORAGE* next = c->m_pNextSibling;
    c->Release();
    c = next;
  }
  // Saving closes the streams, so a stream of this storage must be opened again before its next
  // read or write.
  while (KVROISTREAM* stream = m_pFirstStream) {
    stream->Close();
    if (m_pFirstStream == stream) unlink_stream(stream);
  }
  // Comes last, after sites, children and streams have finished with the storage.
  if (m_commitOnSave && m_pStorage->Commit(STGC_DEFAULT) != S_OK) keep(kCommitFailed);
  return first;
}

std::int32_t KVROISTORAGE::SaveAs(const KVROI_StorageSaveAsInfo& info) {
  if (!m_pStorage) return kNotOpen;
  const std::u16string name = field_text(info.name);
  if (name.empty()) return kBadSaveAsName;
  KVROISTORAGE* parent = nullptr;
  IStorage* target = nullptr;
  HRESULT hr;
  // STGM_CREATE replaces an existing element of that name.
  constexpr std::uint32_t kFlags = STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
  if (info.parent) {
    parent = find_handle(g_storages, info.parent);
    IStorage* parentStorage = nullptr;
    if (parent) parent->GetStorage(&parentStorage);
    // Covers both an unknown parent handle and a parent that is closed.
    if (!parentStorage) return kSaveAsParentNotOpen;
    hr = parentStorage->CreateStorage(name.c_str(), kFlags, 0, 0, &target);
  } else {
    hr = stg::create_docfile(name.c_str(), kFlags, 0, &target);
  }
  if (hr != S_OK || !target) {
    if (target) target->Release();
    switch (hr) {
      case STG_E_TOOMANYOPENFILES: return kTooManyFiles;
      case STG_E_ACCESSDENIED: return kAccessDenied;
      case STG_E_INSUFFICIENTMEMORY: return kNoMemory;
      case STG_E_FILEALREADYEXISTS: return kFileExists;
      case STG_E_INVALIDNAME: return kBadSaveAsName;
      default: return kCreateDocFailed;
    }
  }
  // No interface or name is excluded, so the whole content is copied.
  if (m_pStorage->CopyTo(0, nullptr, nullptr, target) != S_OK) {
    target->Release();
    return kCopyToFailed;
  }
  for (SiteLink* l = m_pFirstSite; l; l = l->next) {
    // Done after CopyTo, so the copied members cannot overwrite what a site puts into the target.
    g_sites->save_to_storage(l->site, target);
    g_sites->save(l->site, 0);
  }
  // Up to here a failure releases the target and m_pStorage still is the old storage.
  if (target->Commit(STGC_DEFAULT) != S_OK) {
    target->Release();
    return kSaveAsCommitFailed;
  }
  if (const std::int32_t s = SetName(name)) {
    target->Release();
    return s;
  }
  // The target takes the old storage's place. The active count stays as it is, because one open
  // storage replaces another.
  m_pStorage->Release();
  m_pStorage = target;
  // Hold this storage while it moves between parents.
  ++m_refCount;
  if (KVROISTORAGE* old = m_pParent) {
    m_pParent = nullptr;
    // Gives back the reference the old parent was held by, which may destroy that parent.
    old->unlink_child(this);
  }
  if (parent) {
    m_pParent = parent;
    parent->link_child(this);
  }
  // A plain decrement and not Release: it undoes the hold taken above, and the caller's reference
  // still stands.
  --m_refCount;
  // A storage saved as a file is written from now on: commit on Save.
  return 0;
}

// Finds the name by walking the elements, so streams and storages both count and neither has to be
// opened.
std::int32_t KVROISTORAGE::MemberExists(const char16_t* name, std::int32_t* exists) {
  if (!m_pStorage) return kNotOpen;
  if (!name) return kExistsNullName;
  if (!exists) return kExistsNullOut;
  IEnumSTATSTG* e = nullptr;
  if (m_pStorage->EnumElements(0, nullptr, 0, &e) != S_OK || !e) return kExistsEnumFailed;
  e->Reset();
  bool found = false;
  STATSTG st{};
  std::uint32_t got = 0;
  while (!found && e->Next(1, &st, &got) == S_OK && got == 1) {
    if (st.pwcsName) {
      found = same_name_nocase(st.pwcsName, name);
      // The enumerator allocates each name for the caller, so it is freed whether or not it
      // matched.
      stg::task_mem_free(st.pwcsName);
    }
  }
  e->Release();
  *exists = found ? 1 : 0;
  return 0;
}

std::int32_t KVROISTORAGE::MemberDelete(const char16_t* name) {
  if (!m_pStorage) return kNotOpen;
  // Not listed in kMemberTable, so the script code becomes -9; the same goes for the two null
  // checks in MemberRename.
  if (!name) return -4138;
  return member_status(m_pStorage->DestroyElement(std::u16string(name).c_str()), false);
}

std::int32_t KVROISTORAGE::MemberRename(const char16_t* oldName, const char16_t* newName) {
  if (!m_pStorage) return kNotOpen;
  if (!oldName) return -4139;
  if (!newName) return -4140;
  // With rename true, a new name already in use becomes kDuplicateMember, which the script sees as
  // -6.
  return member_status(m_pStorage->RenameElement(std::u16string(oldName).c_str(), std::u16string(newName).c_str()),
                       true);
}

std::int32_t KVROISTORAGE::MemberListBox(const KVROI_StorageListBoxInfo& info) {
  if (!m_pStorage) return kNotOpen;
  IEnumSTATSTG* e = nullptr;
  if (m_pStorage->EnumElements(0, nullptr, 0, &e) != S_OK || !e) return kListEnumFailed;
  const bool combo = info.combo != 0;
  // 0 lists streams, 1 storages and 2 every element; a value outside that range counts as 0, so 5
  // lists streams.
  const std::int32_t filter = info.filter >= 0 && info.filter <= 2 ? info.filter : 0;
  // Emptied only after the enumeration has started, so a failure above leaves the box as it was.
  usr::send_message(info.window, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
  STATSTG st{};
  std::uint32_t got = 0;
  while (e->Next(1, &st, &got) == S_OK && got == 1) {
    if (!st.pwcsName) continue;
    const bool pass = filter == 2 || (filter == 0 && st.type == STGTY_STREAM) ||
                      (filter == 1 && st.type == STGTY_STORAGE);
    if (pass)
      usr::send_message(info.window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(st.pwcsName));
    // Sending is synchronous: the box has handled the text when the call returns, and the name can
    // be freed.
    stg::task_mem_free(st.pwcsName);
  }
  e->Release();
  return 0;
}

// ---- KVROISTREAM ----

KVROISTREAM::~KVROISTREAM() {
  // Takes the stream out of its storage's list, which would otherwise keep a pointer to a deleted
  // object.
  if (m_pStream) Close();
  m_state = kGone;
  drop_handle(g_streams, handle_);
}

std::int32_t KVROISTREAM::Open(const KVROI_StreamOpenInfo& info) {
  // Unlike a storage, an open stream is not closed implicitly: the caller has to close it first.
  if (m_pStream) return kStreamAlreadyOpen;
  if (!info.storage) return kNullStorage;
  KVROISTORAGE* storage = find_handle(g_storages, info.storage);
  if (!storage) return kNullStorage;
  IStorage* inner = nullptr;
  if (const std::int32_t s = storage->GetStorage(&inner)) return s;
  // The storage exists but is closed. The script gets -4 for this, and -9 for an unknown storage
  // handle.
  if (!inner) return kStreamStorageNotOpen;
  const std::int64_t access = access_flags(info.readMode);
  if (access < 0) return kBadStreamReadMode;
  // Structured storage opens streams only with exclusive sharing, so another share mode is refused
  // here.
  if (info.shareMode != 0 && info.shareMode != kNotGiven) return kBadStreamShareMode;
  const std::uint32_t flags = static_cast<std::uint32_t>(access) | STGM_SHARE_EXCLUSIVE;
  const std::u16string name = field_text(info.name);
  IStream* opened = nullptr;
  HRESULT hr = info.create ? inner->CreateStream(name.c_str(), flags, 0, 0, &opened)
                           : inner->OpenStream(name.c_str(), nullptr, flags, 0, &opened);
  if (hr == STG_E_FILENOTFOUND) {
    // Modes 0 and 2 create the missing stream. A mode that was not given opens for reading and
    // writing but does not create, and ends in kNoSuchStream.
    if (info.readMode == 0 || info.readMode == 2) hr = inner->CreateStream(name.c_str(), flags, 0, 0, &opened);
    // A failed second attempt is answered with kNoSuchStream whatever its own error was.
    if (hr != S_OK) {
      if (opened) opened->Release();
      return kNoSuchStream;
    }
  }
  if (hr != S_OK || !opened) {
    if (opened) opened->Release();
    switch (hr) {
      case STG_E_ACCESSDENIED: return kStreamAccessDenied;
      case STG_E_FILEALREADYEXISTS: return kStreamExists;
      case STG_E_INVALIDNAME: return kBadStreamName;
      default: return kStreamOpenFailed;
    }
  }
  m_pStream = opened;
  m_openInfo = info;
  // Adds a reference, so the storage object stays in being while the stream is open, even if its
  // handle's reference is dropped.
  storage->link_stream(this);
  m_pStorageObject = storage;
  m_state = kOpen;
  raise_active();
  return 0;
}

std::int32_t KVROISTREAM::Close() {
  if (!m_pStream) return kStreamNotOpen;
  m_pStream->Release();
  m_pStream = nullptr;
  m_state = kClosed;
  lower_active();
  if (KVROISTORAGE* storage = m_pStorageObject) {
    // Cleared before unlinking, which may drop the storage's last reference and destroy it.
    m_pStorageObject = nullptr;
    storage->unlink_stream(this);
  }
  return 0;
}

std::int32_t KVROISTREAM::Read(KVROI_StreamIOInfo& info) {
  // Set first, so that a failed call reports no bytes.
  info.done = 0;
  if (!m_pStream) return kStreamNotOpen;
  std::uint32_t got = 0;
  // FAILED lets S_FALSE through, so a short read is a success: asking for 100 bytes with 40 left
  // gives done = 40.
  if (FAILED(m_pStream->Read(info.buffer, info.count, &got))) return kReadError;
  info.done = got;
  return 0;
}

std::int32_t KVROISTREAM::Write(KVROI_StreamIOInfo& info) {
  info.done = 0;
  if (!m_pStream) return kStreamNotOpen;
  std::uint32_t put = 0;
  // As in Read, a partial write that is not an error succeeds, and done tells how much was
  // written.
  if (FAILED(m_pStream->Write(info.buffer, info.count, &put))) return kWriteError;
  info.done = put;
  return 0;
}

std::int32_t KVROISTREAM::Seek(const KVROI_StreamSeekInfo& info) {
  if (!m_pStream) return kStreamNotOpen;
  std::uint32_t origin;
  switch (info.origin) {
    case 0:
    case kNotGiven: origin = STREAM_SEEK_SET; break;
    case 1: origin = STREAM_SEEK_CUR; break;
    case 2: origin = STREAM_SEEK_END; break;
    default: return kBadSeekType;
  }
  // The null says that the new position is not wanted; it is not reported to the caller.
  if (m_pStream->Seek(static_cast<std::int64_t>(info.offset), origin, nullptr) != S_OK) return kSeekError;
  return 0;
}

std::int32_t KVROISTREAM::Info(std::uint32_t* size) {
  if (!m_pStream) return kStreamNotOpen;
  STATSTG st{};
  if (m_pStream->Stat(&st, STATFLAG_DEFAULT) != S_OK) return kStatError;
  // The default flag makes Stat allocate the name, which has to be freed here although it is not
  // used.
  if (st.pwcsName) stg::task_mem_free(st.pwcsName);
  // Hands out the low 32 bits of the size; size may be null when just the check is wanted.
  if (size) *size = static_cast<std::uint32_t>(st.cbSize);
  return 0;
}

// The life state check of the stream exports other than Create and Open.
std::int32_t live(const KVROISTREAM* s) {
  switch (s->m_state) {
    case KVROISTREAM::kClosed: return kStreamClosed;
    case KVROISTREAM::kBroken: return kStreamBroken;
    case KVROISTREAM::kGone: return kStreamDying;
    default: return 0;
  }
}
// A closed stream gets -1, the script code the tables below give to kStreamNotOpen; the other
// states get -9.
std::uint32_t pack_life(std::int32_t status) { return pack(status, status == kStreamClosed ? -1 : -9); }

// 0 means no object and is answered without taking the lock.
KVROISTORAGE* storage_of(std::uint32_t h) { return h ? find_handle(g_storages, h) : nullptr; }
KVROISTREAM* stream_of(std::uint32_t h) { return h ? find_handle(g_streams, h) : nullptr; }

// Runs a stream operation after the life check, packing its status by the
// export's table.
template <typename Op, std::size_t N>
std::uint32_t on_stream(KVROISTREAM* s, Op op, const Code (&table)[N]) {
  // A closed stream stops here with kStreamClosed, so the kStreamNotOpen of the operations is a
  // second guard behind this one.
  if (const std::int32_t l = live(s)) return pack_life(l);
  return pack_by(op(s), table);
}

}  // namespace

const SiteOps& default_site_ops() { return kSiteDefaults; }
// Null puts the defaults back. The pointer is stored and the table not copied, so the table must
// outlive its use; the returned one lets the caller restore what was there before.
const SiteOps* install_site_ops(const SiteOps* ops) {
  const SiteOps* old = g_sites;
  g_sites = ops ? ops : &kSiteDefaults;
  return old;
}
// Counts the open storages and streams of the calling thread; 0 on a thread that has not started.
std::int32_t active_objects() {
  ThreadData* d = thread_data(false);
  return d ? d->active : 0;
}

bool storage_document_name(std::uint32_t handle, std::u16string* out) {
  const KVROISTORAGE* s = storage_of(handle);
  if (!s) return false;
  *out = s->m_state == KVROISTORAGE::kOpen ? s->m_pName : std::u16string();
  return true;
}
bool stream_name(std::uint32_t handle, std::u16string* out) {
  const KVROISTREAM* s = stream_of(handle);
  if (!s) return false;
  *out = field_text(s->m_openInfo.name);
  return true;
}

}  // namespace kvvm::ole

using namespace kvvm::ole;

extern "C" {

// ---- Storages ----

std::uint32_t KVROI_StorageCreate(const std::int32_t*, std::uint32_t* handle) {
  // Zeroed before the first possible failure, so a caller that ignores the result holds no stale
  // handle.
  if (handle) *handle = 0;
  if (!thread_data(true)) return pack(kNoLayer, -99);
  auto* s = new KVROISTORAGE();
  if (handle) *handle = s->handle();
  return 0;
}

std::uint32_t KVROI_StorageDestroy(std::uint32_t handle) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  // Taken before Release, which may delete the object.
  const std::int32_t left = s->m_refCount - 1;
  s->Release();
  if (left <= 0) return 0;
  // References remain, so the storage lives on: their number goes in the high half and -9 in the
  // low half. With two streams still open the count was 3, and the result is 0x0002FFF7.
  return (static_cast<std::uint32_t>(left) << 16) | 0xFFF7u;
}

std::uint32_t KVROI_StorageOpen(std::uint32_t handle, const KVROI_StorageOpenInfo* info) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  if (!info) return pack9(kParameterError);
  // Refusals that are not listed, such as an unknown read or share mode, come out as -9.
  static constexpr Code kTable[] = {{kNotAStorage, -1}, {kParentNotOpen, -2}, {kOpenFailed, -3}};
  return pack_by(s->Open(*info), kTable);
}

std::uint32_t KVROI_StorageSave(std::uint32_t handle) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  static constexpr Code kTable[] = {{kNotOpen, -1}};
  return pack_by(s->Save(), kTable);
}

std::uint32_t KVROI_StorageSaveAs(std::uint32_t handle, const KVROI_StorageSaveAsInfo* info) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  if (!info) return pack9(kParameterError);
  static constexpr Code kTable[] = {{kNotOpen, -1},     {kBadSaveAsName, -2}, {kSaveAsParentNotOpen, -3},
                                    {kFileExists, -4},  {kNoMemory, -5},      {kTooManyFiles, -6},
                                    {kAccessDenied, -7}};
  return pack_by(s->SaveAs(*info), kTable);
}

std::uint32_t KVROI_StorageClose(std::uint32_t handle) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  std::int32_t status = s->Save();
  // A failed save leaves the storage open, so the script can try again or drop the changes with
  // KVROI_StorageClear. Its streams have been closed by then.
  if (status == 0) status = s->Clear();
  static constexpr Code kTable[] = {{kNotOpen, -1}};
  return pack_by(status, kTable);
}

std::uint32_t KVROI_StorageClear(std::uint32_t handle) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  return pack9(s->Clear());
}

std::uint32_t KVROI_StorageMemberExists(std::uint32_t handle, const char16_t* name, std::int32_t* exists) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  static constexpr Code kTable[] = {{kNotOpen, -1}};
  return pack_by(s->MemberExists(name, exists), kTable);
}

namespace {
// Shared by delete and rename; kDuplicateMember can come only from a rename.
constexpr Code kMemberTable[] = {{kNotOpen, -1},           {kMemberNotFound, -2}, {kNoResources, -3},
                                 {kMemberAccessDenied, -4}, {kInvalidState, -5},   {kDuplicateMember, -6}};
}

std::uint32_t KVROI_StorageMemberDelete(std::uint32_t handle, const char16_t* name) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  return pack_by(s->MemberDelete(name), kMemberTable);
}

std::uint32_t KVROI_StorageMemberRename(std::uint32_t handle, const char16_t* oldName, const char16_t* newName) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  return pack_by(s->MemberRename(oldName, newName), kMemberTable);
}

std::uint32_t KVROI_StorageMemberListBox(std::uint32_t handle, const KVROI_StorageListBoxInfo* info) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  if (!info) return pack9(kParameterError);
  return pack9(s->MemberListBox(*info));
}

std::uint32_t KVROI_StorageHasChanged(std::uint32_t handle, std::int32_t* changed) {
  if (!storage_of(handle)) return pack9(kNullStorage);
  if (!changed) return pack9(kHasChangedNull);
  *changed = 0;
  return 0;
}

std::uint32_t KVROI_StorageLinkSite(std::uint32_t handle, KVROICONTROL* site) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  // Each link holds the storage until it is unlinked or the storage is cleared. A null site is
  // accepted and changes nothing.
  if (site) s->link_site(site);
  return 0;
}

std::uint32_t KVROI_StorageUnlinkSite(std::uint32_t handle, KVROICONTROL* site) {
  KVROISTORAGE* s = storage_of(handle);
  if (!s) return pack9(kNullStorage);
  // The result is dropped, so a site that was not linked also gives success. The call may destroy
  // the storage, which is not touched afterwards.
  s->unlink_site(site);
  return 0;
}

// A borrowed pointer without a reference of its own, null for an unknown or closed storage. It
// ends with the storage's closing or a SaveAs.
kvp::IStorage* KVROI_StorageGetStorage(std::uint32_t handle) {
  KVROISTORAGE* s = storage_of(handle);
  kvp::IStorage* out = nullptr;
  if (s) s->GetStorage(&out);
  return out;
}

// ---- Streams ----

std::uint32_t KVROI_StreamCreate(std::uint32_t* handle) {
  if (handle) *handle = 0;
  if (!thread_data(true)) return pack(kNoLayer, -99);
  auto* s = new KVROISTREAM();
  if (handle) *handle = s->handle();
  return 0;
}

std::uint32_t KVROI_StreamDestroy(std::uint32_t handle) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  if (s->m_state == KVROISTREAM::kBroken) return pack9(kStreamBroken);
  if (s->m_state == KVROISTREAM::kGone) return pack9(kStreamDying);
  // Closing unlinks the stream from its storage before the object goes; the destructor then
  // removes the handle.
  if (s->m_state == KVROISTREAM::kOpen) s->Close();
  delete s;
  return 0;
}

std::uint32_t KVROI_StreamOpen(std::uint32_t handle, const KVROI_StreamOpenInfo* info) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  if (!info) return pack9(kParameterError);
  static constexpr Code kTable[] = {{kNoSuchStream, -1},         {kStreamExists, -2},       {kStreamAlreadyOpen, -3},
                                    {kStreamStorageNotOpen, -4}, {kStreamAccessDenied, -5}, {kBadStreamName, -6}};
  // Runs without the life check of on_stream, because a closed stream is just what Open expects.
  return pack_by(s->Open(*info), kTable);
}

std::uint32_t KVROI_StreamClose(std::uint32_t handle) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}};
  return on_stream(s, [](KVROISTREAM* x) { return x->Close(); }, kTable);
}

std::uint32_t KVROI_StreamRead(std::uint32_t handle, KVROI_StreamIOInfo* info) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  if (!info) return pack9(kParameterError);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}, {kReadError, -2}};
  // Cleared here as well, because the life check can return before Read runs.
  info->done = 0;
  return on_stream(s, [&](KVROISTREAM* x) { return x->Read(*info); }, kTable);
}

std::uint32_t KVROI_StreamWrite(std::uint32_t handle, KVROI_StreamIOInfo* info) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  if (!info) return pack9(kParameterError);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}, {kWriteError, -2}};
  // For the same reason as in KVROI_StreamRead: a closed stream never reaches Write.
  info->done = 0;
  return on_stream(s, [&](KVROISTREAM* x) { return x->Write(*info); }, kTable);
}

std::uint32_t KVROI_StreamSeek(std::uint32_t handle, const KVROI_StreamSeekInfo* info) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  if (!info) return pack9(kParameterError);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}};
  return on_stream(s, [&](KVROISTREAM* x) { return x->Seek(*info); }, kTable);
}

std::uint32_t KVROI_StreamLength(std::uint32_t handle, std::uint32_t* length) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}};
  // Length passes on to Info, so this export and KVROI_StreamInfo give the same number and the
  // same errors.
  return on_stream(s, [&](KVROISTREAM* x) { return x->Length(length); }, kTable);
}

std::uint32_t KVROI_StreamInfo(std::uint32_t handle, std::uint32_t* length) {
  KVROISTREAM* s = stream_of(handle);
  if (!s) return pack9(kNullStream);
  static constexpr Code kTable[] = {{kStreamNotOpen, -1}};
  return on_stream(s, [&](KVROISTREAM* x) { return x->Info(length); }, kTable);
}

}  // extern "C"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
