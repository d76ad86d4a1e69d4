/*
 * Gives the process one table of function pointers over the platform's ORB, and a registry that
 * turns object references into 32-bit handles. The first successful call of ob_get_orb_client_lib
 * allocates the table, has bind fill it and publishes it; later calls return the same pointer
 * without taking a lock. Entries with no ORB function behind them go to small local functions that
 * do nothing, fail or give a fixed answer. The handle functions share one map under its own mutex,
 * and a reference stays there until zeph_drop_ref removes and deletes it.
 */
#include "vm/dkv/appserver/zorbclient.h"

#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>

// The component host's result-set adapter, where it is linked.
class IKV_ResultSet;
namespace kvvm::zeph {
class ZephResultSetWriter;
}
// Weak symbols: the program links without an adapter and the addresses are then null, which the
// functions below test before they call.
extern "C" kvp::HRESULT ZephResultSet_read(IKV_ResultSet** out, kvvm::dkv::ZephStream* stream) __attribute__((weak));
extern "C" kvp::HRESULT ZephResultSet_write(IKV_ResultSet* set, kvvm::dkv::ZephStream* stream,
                                           kvvm::zeph::ZephResultSetWriter* writer) __attribute__((weak));

namespace kvvm::dkv {

namespace {

namespace orb = kvp::orb;

void no_text(const char*) {}
void no_parent(void*, void*) {}
void nothing() {}

ZephStream* stream_async(std::int32_t* ex, ZephObjectRef* target, std::int32_t oneWay, const char* operation,
                         std::uint32_t sequence) {
  // The stream keeps the number that its reply is matched with.
  return orb::new_stream_async(ex, target, oneWay, operation, sequence);
}

// Tabular results cross through the component host's adapter; without it
// both directions fail.
std::int32_t result_set_read(void** rowSet, ZephStream* stream) {
  // Cleared first, so that the path without an adapter leaves null and not an old pointer.
  if (rowSet != nullptr) *rowSet = nullptr;
  if (ZephResultSet_read != nullptr && rowSet != nullptr && stream != nullptr) {
    IKV_ResultSet* set = nullptr;
    const kvp::HRESULT hr = ZephResultSet_read(&set, stream);
    *rowSet = set;
    return hr;
  }
  if (stream != nullptr) stream->setErrorCode(orb::NO_IMPLEMENT);
  return -1;
}
std::int32_t result_set_write(void* rowSet, ZephStream* stream, ZephObjectRef*) {
  // The ORB takes the rows on the request stream itself: no writer object.
  if (ZephResultSet_write != nullptr && stream != nullptr)
    return ZephResultSet_write(static_cast<IKV_ResultSet*>(rowSet), stream, nullptr);
  if (stream != nullptr) stream->setErrorCode(orb::NO_IMPLEMENT);
  return -1;
}
// Converts nothing. The empty string keeps a caller that overlooks the -1 from reading an unset
// buffer.
std::int32_t no_bcd_text(const std::uint8_t*, std::uint32_t, char* out, std::uint32_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  return -1;
}
std::int32_t no_bcd_binary(const char*, std::uint8_t*, std::uint32_t, std::uint32_t* length) {
  if (length != nullptr) *length = 0;
  return -1;
}

const char* type_id(const ZephObjectRef* reference) { return orb::object_ref_type_id(reference); }
// Every stream of the ORB can send its request asynchronously.
std::int32_t orb_async(ZephORB*) { return 1; }
ZephStream* reply_async(ZephStream* stream) {
  if (stream != nullptr) stream->AddRef();
  return stream;
}
void* forward(void* (*call)(void*, void*), void* first, void* second) {
  return call != nullptr ? call(first, second) : nullptr;
}

// The function pointers have no initialisers in the struct, so an entry added there must be set
// here, before the table is published.
void bind(ZephClientLib* t) {
  t->ZephMemory_log = no_text;
  t->ZephMemory__alloc = orb::memory_alloc;
  t->ZephMemory__free = orb::memory_free;
  t->ZephMemory_setParent = no_parent;
  t->ZephMemory_size = orb::memory_size;
  t->ZephMemory_checkOn = nothing;
  t->ZephMemory_checkOff = nothing;
  t->ZephMemory_traceOn = nothing;
  t->ZephMemory_traceOff = nothing;
  t->ZephMemory_dump = nothing;
  t->ZephString_alloc = orb::string_alloc;
  t->ZephString_dup = orb::string_dup;
  t->ZephORB_init = orb::orb_init;
  t->ZephORB_log = no_text;
  t->new_ZephObjectRef = orb::make_object_ref;
  t->ZephObjectRef_dup = orb::object_ref_dup;
  t->ZephObjectRef_str = type_id;
  t->ZephObjectRef_isa = orb::object_ref_isa;
  t->new_ZephStream = orb::new_stream;
  t->new_ZephStreamAsync = stream_async;
  t->ZephBCD_BinaryToString = no_bcd_text;
  t->ZephBCD_StringToBinary = no_bcd_binary;
  t->ZephResultSet_read = result_set_read;
  t->ZephResultSet_write = result_set_write;
  t->new_ZephORB = orb::orb_init;
  t->ZephORB_string_to_object = orb::string_to_object;
  t->ZephORB_object_to_string = orb::object_to_string;
  t->delete_ZephObjectRef = orb::delete_object_ref;
  t->ZephObjectRef_narrow = orb::object_ref_narrow;
  t->default_ZephORB = orb::default_orb;
  t->ZephORB_async = orb_async;
  t->ZephStream_getReplyAsync = reply_async;
  t->forward = forward;
}

// The release store pairs with the acquire load: a thread that sees the pointer also sees the
// filled entries.
std::atomic<ZephClientLib*> g_table{nullptr};
std::mutex g_bindLock;

struct Handles {
  std::mutex lock;
  std::unordered_map<std::uint32_t, ZephObjectRef*> refs;
  std::uint32_t next = 1;
};
Handles& handles() {
  static Handles* h = new Handles;  // never freed: remote objects may outlive static destruction
  return *h;
}

}  // namespace

ZephClientLib* ob_get_orb_client_lib(ZephClientLib** out, std::int32_t mode) {
  ZephClientLib* t = g_table.load(std::memory_order_acquire);
  if (t == nullptr) {
    const std::lock_guard<std::mutex> hold(g_bindLock);
    // Another thread may have bound the table while this one waited for the lock. The mutex
    // already orders the two, so a relaxed load is enough.
    t = g_table.load(std::memory_order_relaxed);
    if (t == nullptr) {
      // A failed allocation leaves g_table null, so the next call tries again.
      t = new (std::nothrow) ZephClientLib;
      if (t != nullptr) {
        t->mode = mode;
        bind(t);
        g_table.store(t, std::memory_order_release);
      }
    }
  }
  if (out != nullptr) *out = t;
  return t;
}

std::uint32_t zeph_ref_handle(ZephObjectRef* reference) {
  if (reference == nullptr) return 0;
  Handles& h = handles();
  // One hold covers search and insertion, so two threads cannot pick the same number. After
  // 0xFFFFFFFF the counter wraps to 0, which the loop skips, as it does numbers still in use.
  const std::lock_guard<std::mutex> hold(h.lock);
  while (h.next == 0 || h.refs.contains(h.next)) ++h.next;
  const std::uint32_t handle = h.next++;
  h.refs.emplace(handle, reference);
  return handle;
}

// The handle keeps ownership. The lock covers the lookup only, so the caller must see to it that
// the handle is not dropped while the pointer is in use.
ZephObjectRef* zeph_ref_of(std::uint32_t handle) {
  Handles& h = handles();
  const std::lock_guard<std::mutex> hold(h.lock);
  const auto it = h.refs.find(handle);
  return it != h.refs.end() ? it->second : nullptr;
}

void zeph_drop_ref(std::uint32_t handle) {
  ZephObjectRef* reference = nullptr;
  {
    Handles& h = handles();
    const std::lock_guard<std::mutex> hold(h.lock);
    const auto it = h.refs.find(handle);
    if (it == h.refs.end()) return;
    reference = it->second;
    h.refs.erase(it);
  }
  // Runs after the lock is released: the mutex is not recursive, and a deletion that came back to
  // the handle functions would block on it.
  kvp::orb::delete_object_ref(reference);
}

}  // namespace kvvm::dkv
