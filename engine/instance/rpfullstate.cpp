// The whole instance in a storage: its full state as bytes and an instance
// made again from them, the storage entry points of the engine's
// interfaces, what the storage code asks of the instance layer, and
// printing a window-less store through a hidden control window.
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rpsort.h"
#include "engine/data/update/rpshare.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpserviceif.h"
#include "platform/storage/storage.h"
#include "platform/user/user.h"

namespace {

namespace stg = kvp::stg;

// Serves both directions: GetFullState creates its empty storage with it and LoadFromMemoryStorage
// opens the received bytes with it.
constexpr std::uint32_t kMemoryMode = kvp::STGM_READWRITE | kvp::STGM_SHARE_EXCLUSIVE;
// The options a made instance never keeps from its storage.
constexpr std::uint32_t kOptionsCleared = 0x800u | 0x10u;
// The print notifications a proxy passes on: print start, page and end.
constexpr std::uint32_t kPrintEvents = (1u << 8) | (1u << 9) | (1u << 11);
constexpr std::uint32_t kModeCarriedToProxy = 0x1000u;

// What the storage code asks of the instance layer: the full-state mark of
// an instance being written or read, its nested mark and the refresh after
// its rows were loaded.
class InstanceStoreServices final : public RPReportStoreServices {
 public:
  bool FullStateMark(const RPInstance* r) override {
    // The pointer is just a key in the set and is not followed. The lock is needed because reads
    // and changes of the set may come from different threads.
    std::lock_guard lock(mutex_);
    return marked_.count(r) != 0;
  }
  bool SetFullStateMark(RPInstance* r, bool on) override {
    // Setting a mark twice equals setting it once, so a single call with on == false clears it. A
    // null instance is refused before the lock is taken.
    if (!r) return false;
    std::lock_guard lock(mutex_);
    if (on) marked_.insert(r);
    else marked_.erase(r);
    return true;
  }
  bool NestedInstanceMark(const RPInstance* r) override { return rpIsNestedInstance(r); }
  std::int16_t RefreshAfterLoad(RPInstance* r, bool fullState) override {
    (void)fullState;
    // Sorting comes first, then the filter, then the groups, because group breaks depend on the
    // order of the rows and on which of them are left. Without a data table nothing runs.
    if (!r || !r->dataTable) return RP_STG_BADARG;
    if (r->dataTable->sortKeys) tblSort(r, 0);
    if (r->dataTable->HasFilter()) tblFilter(r, 0, 0);
    if (r->groups) tblBuildGroups(r, 0);
    rpDataServices().Refresh(r);
    return RP_STG_OK;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<const RPInstance*> marked_;
};

InstanceStoreServices g_storeServices;
// The comma expression installs the services while static objects are initialised and yields true
// for the constant. g_storeServices is defined above it in the same file, so it is constructed
// before its address is handed out.
[[maybe_unused]] const bool g_storeServicesInstalled = (rpSetReportStoreServices(&g_storeServices), true);

// A wrapper over a caller's storage that leaves the caller's reference alone.
RPStorage* wrap(kvp::IStorage* storage) {
  // Null covers both a null storage and a failed wrapper, so callers test one pointer. The caller
  // owns the wrapper and has to release it.
  RPStorage* out = nullptr;
  return storage && kvp::SUCCEEDED(RPWinStorage::Create(storage, 0, &out)) ? out : nullptr;
}

// The previous instance's settings that a compatible new one takes over.
void carry_over(const RPInstance* from, RPInstance* to) {
  // Called when the columns are share compatible and the processing is equal. The notify function
  // and its user data are copied together, since the one is called with the other.
  to->style = from->style;
  to->stateFlags = from->stateFlags;
  to->optionFlags = from->optionFlags;
  to->notifyFunc = from->notifyFunc;
  to->notifyUserData = from->notifyUserData;
  to->eventFlags[0] = from->eventFlags[0];
  to->eventFlags[1] = from->eventFlags[1];
  to->view = from->view;
  if (to->dataTable && from->dataTable) {
    to->dataTable->tabPosition[0] = from->dataTable->tabPosition[0];
    to->dataTable->tabPosition[1] = from->dataTable->tabPosition[1];
  }
}

}  // namespace

// ---------------------------------------------------------------- the full state

std::int32_t RPRowpane::GetFullState(std::uint8_t** blob, std::int32_t* size) {
  // Both outputs are cleared before any check, so every failing return leaves null and 0 behind.
  if (blob) *blob = nullptr;
  if (size) *size = 0;
  RPInstance* r = instance;
  if (!blob || !size || !r) return -1;
  kvp::IStorage* root = nullptr;
  if (kvp::FAILED(stg::create_memory_storage(kMemoryMode, &root))) return -1;
  RPStorage* s = wrap(root);
  std::vector<std::uint8_t> image;
  // The order matters: the image is taken after the state was saved and while the root storage is
  // still open. A failed save skips the image.
  const bool written = s && rpSaveFullState(s, r, true) >= 0 && kvp::SUCCEEDED(stg::storage_image(root, &image));
  if (s) s->Release();
  root->Release();
  // The size travels as a signed 32-bit result whose negative values mean failure, so a larger
  // image is refused.
  if (!written || image.empty() || image.size() > 0x7FFFFFFF) return -1;
  // The block comes from the instance's own storage and pool. The caller gives it back with
  // kvstg_fee on that same storage, as PrintThroughProxy does.
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(image.size()), r->pool));
  if (!block) return -1;
  std::memcpy(block, image.data(), image.size());
  *blob = block;
  *size = static_cast<std::int32_t>(image.size());
  return *size;
}

std::int32_t RPRowpane::LoadFromMemoryStorage(RPInstance* previous, const std::uint8_t* blob, std::int32_t size,
                                              ob_this* library, RPInstance** made) {
  // Gives -1 on failure, 1 when the new instance took over the previous one's settings or there
  // was no previous one, and 2 or 3 when the two do not match.
  if (made) *made = nullptr;
  if (!made || !blob || size <= 0) return -1;
  kvp::IStorage* root = nullptr;
  if (kvp::FAILED(stg::open_memory_storage(blob, static_cast<std::size_t>(size), kMemoryMode, &root))) return -1;
  RPStorage* s = wrap(root);
  RPZQRFile* file = nullptr;
  RPInstance* n = nullptr;
  if (s && kvp::SUCCEEDED(rpReadStorageInfo(s, &file))) {
    // A library passed in wins over the previous instance's session. With neither, the report is
    // loaded with a null host.
    ob_this* host = library ? library : previous ? previous->session : nullptr;
    n = rpLoadReportFileBlob(file, host, s);
    // The definition has to exist before its rows can be loaded into it. If the rows fail, the
    // instance is dropped, so a caller does not receive one that is half loaded.
    if (n && rpLoadDataStreams(file, s, n, true) != RP_STG_OK) {
      rpFreeLoadedReport(n);
      n = nullptr;
    }
  }
  // Runs after n is settled, because the call decides by the instance whether the file is still
  // kept.
  if (file) rpReleaseUnlessKept(file, n);
  if (s) s->Release();
  root->Release();
  if (!n) return -1;

  std::int32_t result = 1;
  if (previous) {
    const bool columns = previous->dataTable && n->dataTable && tblIsShareCompatible(previous->dataTable, n->dataTable);
    const bool style = previous->processing == n->processing;
    if (columns && style) {
      carry_over(previous, n);
    } else {
      // With processing 5 before and 1 now the result is 3; with 1 before and 5 now it is 2. Equal
      // processing but different columns also gives 2.
      result = !style && previous->processing == 5 ? 3 : 2;
      n->notifyFunc = nullptr;
      n->notifyUserData = 0;
      n->style = previous->style;
    }
  }
  // Has to follow carry_over, which copies the previous option flags whole and would bring the
  // bits of 0x810 back.
  n->optionFlags &= ~kOptionsCleared;
  *made = n;
  return result;
}

// ---------------------------------------------------------------- storage entry points

std::int32_t RPRowpane::LoadStorageEntry(kvp::IStorage* storage, const char16_t* name) {
  // Gives 0 when there is nothing to load (no instance, name, storage or entry), 1 when the rows
  // were loaded, and -1 when the entry exists but could not be read.
  RPInstance* r = instance;
  RPStorage* s = r && name ? wrap(storage) : nullptr;
  if (!s) return 0;
  RPStorage* entry = nullptr;
  std::int32_t result = 0;
  if (kvp::SUCCEEDED(s->OpenStorage(name, nullptr, RP_STG_READ, nullptr, 0, &entry))) {
    RPZQRFile* file = nullptr;
    if (kvp::SUCCEEDED(rpReadDataStreamInfo(entry, u"data", &file))) {
      result = rpLoadDataStreams(file, entry, r, false) == RP_STG_OK ? 1 : -1;
      rpReleaseUnlessKept(file, r);
    } else {
      result = -1;
    }
    entry->Release();
  }
  s->Release();
  return result;
}

std::int32_t RPRowpane::LoadDataFromStorage(kvp::IStorage* storage) {
  if (!storage || !instance) return -5;
  return rpLoadDataStorage(storage, instance, 0);
}

std::int32_t RPRowpane::WriteFullStateStorage(kvp::IStorage* storage, std::int32_t fullState) {
  RPStorage* s = instance ? wrap(storage) : nullptr;
  if (!s) return -5;
  const std::int32_t result = rpSaveFullState(s, instance, fullState != 0);
  s->Release();
  return result;
}

std::int32_t RPRowpane::WriteDataStreams(kvp::IStorage* storage, std::int32_t fullState) {
  RPStorage* s = instance ? wrap(storage) : nullptr;
  if (!s) return -5;
  const std::int32_t result = rpSaveDataStreams(s, instance, fullState != 0);
  s->Release();
  return result;
}

std::int32_t RPRowpane::WriteNestedState(kvp::IStorage* storage, std::int32_t fullState) {
  RPInstance* r = instance;
  // -5 refuses the call before anything is written. The outer instance is looked up among the live
  // ones before its report is read, since the pointer may outlast it.
  if (!r || !storage || !rpIsNestedInstance(r)) return -5;
  RPInstance* outer = r->outerInstance;
  if (!outer || !rpLiveContains(outer) || !outer->report) return -5;
  // The rows go with the outer instance's full-state mark.
  const bool full = fullState != 0 || rpReportStoreServices().FullStateMark(outer);
  RPStorage* s = wrap(storage);
  if (!s) return -5;
  const std::int32_t result = rpSaveDataStreams(s, r, full);
  s->Release();
  return result;
}

// ---------------------------------------------------------------- printing through a proxy

std::int32_t RPRowpane::PrintThroughProxy(std::int32_t showCancel, kvp::HDC outside) {
  // The steps build on each other: the instance becomes bytes, the bytes a second instance, that
  // one gets a window, and the window's report prints. The instance itself is not changed.
  RPInstance* r = instance;
  if (!r) return -1;
  std::uint8_t* state = nullptr;
  std::int32_t size = 0;
  if (GetFullState(&state, &size) < 0) return -1;
  RPInstance* proxy = nullptr;
  const std::int32_t built = LoadFromMemoryStorage(r, state, size, r->session, &proxy);
  // Freed before the result is tested, so the success and the failure path both give the bytes
  // back.
  kvstg_fee(r->storage, state);
  if (built < 0 || !proxy) return -1;
  auto* window = static_cast<kvp::HWND>(
      rpCreateWindowEx(0, nullptr, u"", 0, 0, 0, 0, 0, nullptr, 0, rpModule().module, proxy));
  // No window took the proxy over, so it is freed here, and the result is 0 rather than -1. Past
  // this point the function destroys the window and does not free the proxy itself.
  if (!window) {
    rpFree(proxy);
    return 0;
  }
  // Three bits come from the printed instance and the rest stay the proxy's. With 0x900 in the
  // instance and 0x203 in the proxy the result is 0x903.
  proxy->eventFlags[0] = (proxy->eventFlags[0] & ~kPrintEvents) | (r->eventFlags[0] & kPrintEvents);
  const bool forwarding = r->notifyFunc != nullptr;
  // A compatible proxy has just taken over the instance's own notify function, which is replaced
  // here. The window property leads back to the instance and must be set before the job starts.
  if (forwarding) {
    proxy->notifyFunc = &RPRowpane::ProxyNotify;
    kvp::usr::set_prop(window, RP_PRINT_PROXY_OWNER, r);
  }
  proxy->stateFlags = (proxy->stateFlags & ~kModeCarriedToProxy) | (r->stateFlags & kModeCarriedToProxy);
  proxy->zoom = r->zoom;
  // Without a printer on this system the job fails visibly (-1).
  const std::int32_t result = proxy->report ? proxy->report->PrintJob(showCancel, outside, 0) : -1;
  // Handlers called during the job may have destroyed the window already. The property is removed
  // first, as Windows expects before a window goes.
  if (kvp::usr::is_window(window)) {
    if (forwarding) kvp::usr::remove_prop(window, RP_PRINT_PROXY_OWNER);
    kvp::usr::destroy_window(window);
  }
  return result;
}

// Registers PrintThroughProxy through a lambda without captures. It has to run before a print
// request can reach the proxy path.
void rpInstallPrintProxy() {
  rpSetProxyPrinter([](RPRowpane* report, std::int32_t showCancel, kvp::HDC outside) {
    return report->PrintThroughProxy(showCancel, outside);
  });
}
