#include "vm/dkv/remote/obinprcm.h"

#include <algorithm>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/strings/kvstgstr.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinproc.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obobject.h"
#include "vm/values/ottools.h"

namespace {

constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);
constexpr kvp::HRESULT kNotImplemented = static_cast<kvp::HRESULT>(0x80004001u);
constexpr std::uint16_t kRootClass = 0x4077;
constexpr std::uint16_t kObjectStyle = 0x0D00;
constexpr std::uint16_t kArrayStyle = 0x2D00;

using kvvm::ob::inproc_calls;

ob_this* context_of(OB_LOCAL_SESSION* s) { return s != nullptr ? s->context() : nullptr; }

// ---- Records of values in transit, in the receiving session's storage ----

enum : std::int32_t { kHandle = 0, kStructure = 1 };

// An object: the client record under which its session exports it (kind 0),
// or a structure's class name and field values (kind 1).
struct TransferObject {
  std::int32_t kind;
  OB_SESSION_CLIENT* client;  // one reference
  OB_LOCAL_SESSION* owner;    // one reference
  char16_t* className;
  std::uint32_t fieldCount;
  OT_DATA_NODE* fields;
};

enum : std::int32_t { kElementSimple = 0, kElementObject = 1, kElementEnum = 2, kElementStructure = 3 };

struct TransferArray {
  std::int32_t elementKind;
  std::uint16_t elementType;
  std::uint16_t elementStyle;
  char16_t* className;
  std::int32_t bounded;
  std::uint16_t dims;
  std::uint32_t count;
  std::int32_t* bounds;  // a lower and an upper bound per dimension
  OT_DATA_NODE* items;
  std::int32_t asTheyStand;  // every item crossed as it stands: copied whole into the array
};

void* block(ob_this* t, std::size_t size) {
  void* p = kvstg_alc(t->storage, static_cast<std::uint32_t>(size), nullptr);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

char16_t* copy_text(ob_this* t, const char16_t* text) {
  if (text == nullptr) return nullptr;
  const std::size_t n = std::char_traits<char16_t>::length(text) + 1;
  auto* copy = static_cast<char16_t*>(block(t, n * sizeof(char16_t)));
  if (copy != nullptr) std::memcpy(copy, text, n * sizeof(char16_t));
  return copy;
}

bool is_byref(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_REFKIND) == OT_STYLE_REFPKT; }
using kvvm::ob::crosses_as_it_stands;
using kvvm::ob::transfers_as_object;

// The class of a name in the session: its libraries first, then the system classes.
bool find_class(ob_this* c, const char16_t* name, std::uint16_t* group, std::uint16_t* word) {
  *group = OB_NO_GROUP;
  *word = OB_NO_CLASS;
  if (name == nullptr || name[0] == 0) return false;
  kvvm::ob::local_session_calls().global_reference(c, name, group, word);
  if (*word != OB_NO_CLASS) return true;
  *word = ob_find_class_by_name(c, name, group);
  return *word != OB_NO_CLASS;
}

// Raises the session's call level for the life of the object, so that
// nothing that the transfer holds is collected meanwhile.
class CallLevel {
 public:
  explicit CallLevel(ob_this* c) : c_(c) { ++c_->callLevel; }
  ~CallLevel() {
    if (--c_->callLevel == 0) rt_hit_level_0(c_);
  }
  CallLevel(const CallLevel&) = delete;
  CallLevel& operator=(const CallLevel&) = delete;

 private:
  ob_this* c_;
};

// Lets go of a client record of another session in that session: its last
// release drops a holder of that session's object, which only that
// session's thread may change. It runs as a request there (or where the
// session's end discards it); a session that takes no request any more has
// it let go at once.
class ClientRelease final : public OB_REQUEST {
 public:
  explicit ClientRelease(OB_SESSION_CLIENT* client) : client_(client) {}
  kvp::HRESULT execute(ob_this*) override {
    let_go();
    return 0;
  }
  void cancel(ob_this*) override { let_go(); }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 protected:
  ~ClientRelease() override { let_go(); }

 private:
  void let_go() {
    if (OB_SESSION_CLIENT* k = client_) {
      client_ = nullptr;
      k->Release();
    }
  }
  OB_SESSION_CLIENT* client_;
};

// Releases the client's reference where it may be released: here, when
// `here` is its owner or none is named, else in its owner.
void release_client(OB_SESSION_CLIENT* client, OB_LOCAL_SESSION* owner, OB_LOCAL_SESSION* here) {
  if (here == nullptr || owner == nullptr || owner == here) {
    client->Release();
    return;
  }
  auto* r = new ClientRelease(client);
  if (r == nullptr) {
    client->Release();
    return;
  }
  owner->addRequest(r);
  r->Release();
}

void discard(ob_this* t, OT_DATA_NODE* value, OB_LOCAL_SESSION* here = nullptr);

// `here`: the session whose thread discards a record it received, or none
// on the sending side.
void discard_object(ob_this* t, TransferObject* o, OB_LOCAL_SESSION* here = nullptr) {
  if (o->kind == kHandle) {
    if (o->client != nullptr) release_client(o->client, o->owner, here);
    if (o->owner != nullptr) o->owner->Release();
  } else {
    for (std::uint32_t i = 0; i < o->fieldCount; ++i) discard(t, &o->fields[i], here);
    if (o->fields != nullptr) kvstg_fee(t->storage, o->fields);
  }
  if (o->className != nullptr) kvstg_fee(t->storage, o->className);
  kvstg_fee(t->storage, o);
}

void discard_array(ob_this* t, TransferArray* a, OB_LOCAL_SESSION* here = nullptr) {
  for (std::uint32_t i = 0; i < a->count; ++i) discard(t, &a->items[i], here);
  if (a->items != nullptr) kvstg_fee(t->storage, a->items);
  if (a->bounds != nullptr) kvstg_fee(t->storage, a->bounds);
  if (a->className != nullptr) kvstg_fee(t->storage, a->className);
  kvstg_fee(t->storage, a);
}

// Lets go of a value that was transferred out and is not taken in.
void discard(ob_this* t, OT_DATA_NODE* value, OB_LOCAL_SESSION* here) {
  if (value->value == 0 || is_byref(value)) return;
  if (ot_is_array(value)) {
    discard_array(t, reinterpret_cast<TransferArray*>(value->value), here);
  } else if (transfers_as_object(value)) {
    discard_object(t, reinterpret_cast<TransferObject*>(value->value), here);
  } else {
    ot_free_out_node(t, value);
  }
  *value = {};
}

// ---- Out: a value of the sending session becomes a record for the receiving one ----

kvp::HRESULT convert_object(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                            OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  ob_this* s = context_of(from);
  ob_this* t = context_of(to);
  if (s == nullptr || t == nullptr) return kFail;
  auto* object = reinterpret_cast<OB_OBJECT*>(source->value);
  if (object == nullptr || ot_is_null(source)) {
    *destination = {0, kObjectStyle, kRootClass};
    return 0;
  }
  const CallLevel level(s);
  auto* record = static_cast<TransferObject*>(block(t, sizeof(TransferObject)));
  if (record == nullptr) return kvp::E_OUTOFMEMORY;
  kvp::HRESULT hr = 0;
  if (ob_is_rtinst_autoinstantiate(s, object) != 0) {
    record->kind = kStructure;
    const char16_t* name = nullptr;
    object->getClassName(&name);
    record->className = copy_text(t, name);
    object->getFieldCount(&record->fieldCount);
    if (record->fieldCount > 0) {
      record->fields = static_cast<OT_DATA_NODE*>(block(t, record->fieldCount * sizeof(OT_DATA_NODE)));
      if (record->fields == nullptr) record->fieldCount = 0, hr = kvp::E_OUTOFMEMORY;
    }
    for (std::uint32_t i = 0; i < record->fieldCount && hr >= 0; ++i) {
      OT_DATA_NODE* field = nullptr;
      hr = object->getFieldPtr(i, &field) >= 0 && field != nullptr
               ? inproc_calls().convert_value(call, from, field, to, &record->fields[i])
               : kFail;
    }
  } else {
    record->kind = kHandle;
    hr = from->clientOf(object, &record->client);
    if (hr >= 0 && record->client == nullptr) hr = kFail;
    if (hr >= 0) {
      record->owner = from;
      from->AddRef();
    }
  }
  if (hr < 0) {
    discard_object(t, record);
    return hr;
  }
  // An object that an any value held travels as an object of the root
  // class: the receiving side gives it its own class.
  *destination = {ot_word(record), kObjectStyle, ot_is_simple(source->type) ? kRootClass : source->type};
  return 0;
}

// Visits the first `count` items of an array in order, an unbounded
// array's a block at a time, as they lie (no look-up of each index): false
// when the array has fewer items or a visit answers false.
template <typename Visit>
bool each_item(OB_NARRAY* a, std::uint32_t count, Visit&& visit) {
  if (a->kind != OB_NARRAY_UNBOUNDED) {
    if (count > a->count) return false;
    auto* p = static_cast<std::uint8_t*>(a->items);
    for (std::uint32_t i = 0; i < count; ++i, p += a->itemSize)
      if (!visit(i, reinterpret_cast<OT_DATA_NODE*>(p))) return false;
    return true;
  }
  const auto* b = static_cast<const OB_DYNARRAY*>(a->items);
  if (count == 0) return true;
  if (b == nullptr || count > b->usedSize) return false;
  for (std::uint32_t i = 0, block = 0; i < count; ++block) {
    std::uint8_t* p = b->blocks[block];
    for (std::uint32_t j = 0; j < b->blockSize && i < count; ++i, ++j, p += b->elementSize)
      if (!visit(i, reinterpret_cast<OT_DATA_NODE*>(p))) return false;
  }
  return true;
}

// Visits the first `count` items of an array as runs that lie one after
// another (a bounded array's items, an unbounded array's blocks): the run's
// first index, its items and their number; false as each_item.
template <typename Visit>
bool each_run(OB_NARRAY* a, std::uint32_t count, Visit&& visit) {
  if (a->kind != OB_NARRAY_UNBOUNDED) {
    if (count > a->count) return false;
    if (a->itemSize != sizeof(OT_DATA_NODE)) {
      return each_item(a, count, [&](std::uint32_t i, OT_DATA_NODE* item) { return visit(i, item, 1u); });
    }
    return count == 0 || visit(0, static_cast<OT_DATA_NODE*>(a->items), count);
  }
  const auto* b = static_cast<const OB_DYNARRAY*>(a->items);
  if (count == 0) return true;
  if (b == nullptr || count > b->usedSize) return false;
  if (b->elementSize != sizeof(OT_DATA_NODE)) {
    return each_item(a, count, [&](std::uint32_t i, OT_DATA_NODE* item) { return visit(i, item, 1u); });
  }
  for (std::uint32_t i = 0, block = 0; i < count; i += b->blockSize, ++block) {
    const std::uint32_t n = std::min<std::uint32_t>(b->blockSize, count - i);
    if (!visit(i, reinterpret_cast<OT_DATA_NODE*>(b->blocks[block]), n)) return false;
  }
  return true;
}

// A record of at least this many items is written around the writing
// processor's cache (put_item).
constexpr std::uint32_t kItemsAroundCache = 1024;

// Stores an item of a transfer record. The receiving session's thread, on
// another processor, reads the record next: a large one is written around
// this processor's cache, whose lines would otherwise be fetched here only
// to be handed over (the record is fenced once it is written).
void put_item(OT_DATA_NODE* to, const OT_DATA_NODE& from, bool aroundCache) {
#if defined(__x86_64__)
  static_assert(sizeof(OT_DATA_NODE) == 2 * sizeof(long long));
  if (aroundCache) {
    long long words[2];
    std::memcpy(words, &from, sizeof words);
    auto* p = reinterpret_cast<long long*>(to);
    _mm_stream_si64(p, words[0]);
    _mm_stream_si64(p + 1, words[1]);
    return;
  }
#endif
  (void)aroundCache;
  *to = from;
}

// Makes the items written around the cache visible before the record is handed on.
void fence_items(bool aroundCache) {
#if defined(__x86_64__)
  if (aroundCache) _mm_sfence();
#endif
  (void)aroundCache;
}

std::int32_t element_kind(ob_this* s, const OB_NARRAY* a) {
  if (ot_is_simple(a->elemType)) return kElementSimple;
  const ob_class_hndl h = ob_make_class_hndl(a->elemGroupId, a->elemType);
  if (obIsClassAutoinstantiate(s, h) != 0) return kElementStructure;
  return ob_is_class_enum(s, h) != 0 ? kElementEnum : kElementObject;
}

kvp::HRESULT convert_array(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                           OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  ob_this* s = context_of(from);
  ob_this* t = context_of(to);
  if (s == nullptr || t == nullptr) return kFail;
  auto* a = static_cast<OB_NARRAY*>(ot_get_valptr(s, source));
  if (a == nullptr) {
    *destination = *source;
    destination->value = 0;
    return 0;
  }
  auto* record = static_cast<TransferArray*>(block(t, sizeof(TransferArray)));
  if (record == nullptr) return kvp::E_OUTOFMEMORY;
  record->elementKind = element_kind(s, a);
  record->elementType = a->elemType;
  record->elementStyle = a->elemStyle;
  if (record->elementKind != kElementSimple)
    record->className = copy_text(t, ob_class_name(s, ob_make_class_hndl(a->elemGroupId, a->elemType)));
  record->bounded = a->kind == OB_NARRAY_BOUNDED ? 1 : 0;
  kvp::HRESULT hr = 0;
  if (record->bounded != 0) {
    record->dims = a->dims;
    record->bounds = static_cast<std::int32_t*>(block(t, 2u * a->dims * sizeof(std::int32_t)));
    if (record->bounds == nullptr) hr = kvp::E_OUTOFMEMORY;
    else std::memcpy(record->bounds, a->bounds, 2u * a->dims * sizeof(std::int32_t));
  }
  const std::uint32_t count = ob_narray_count(s, a);
  // The items are written one by one below (the first `count` of them are
  // all that is read back), so their block is not cleared first.
  if (hr >= 0 && count > 0) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(OT_DATA_NODE);
    if (bytes <= 0xFFFFFFFFu)
      record->items = static_cast<OT_DATA_NODE*>(kvstg_alc(t->storage, static_cast<std::uint32_t>(bytes), nullptr));
    if (record->items == nullptr) hr = kvp::E_OUTOFMEMORY;
  }
  record->asTheyStand = 1;
  if (hr >= 0 && count > 0) {
    const bool aroundCache = count >= kItemsAroundCache;
    // A run whose items all cross as they stand is written in one pass, with
    // no test between its items; any other run item by item.
    const bool whole = each_run(a, count, [&](std::uint32_t first, OT_DATA_NODE* items, std::uint32_t n) {
      bool asTheyStand = true;
      for (std::uint32_t j = 0; j < n; ++j) asTheyStand &= crosses_as_it_stands(&items[j]);
      if (asTheyStand) {
        for (std::uint32_t j = 0; j < n; ++j) put_item(&record->items[first + j], items[j], aroundCache);
        record->count = first + n;
        return true;
      }
      for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint32_t i = first + j;
        record->count = i + 1;
        if (crosses_as_it_stands(&items[j])) {
          put_item(&record->items[i], items[j], aroundCache);
          continue;
        }
        record->asTheyStand = 0;
        record->items[i] = {};
        hr = inproc_calls().convert_value(call, from, &items[j], to, &record->items[i]);
        if (hr < 0) return false;
      }
      return true;
    });
    fence_items(aroundCache);
    if (!whole && hr >= 0) hr = kFail;
  }
  if (hr < 0) {
    discard_array(t, record);
    return hr;
  }
  *destination = {ot_word(record), source->style, source->type};
  return 0;
}

kvp::HRESULT convert_value(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* from, const OT_DATA_NODE* source,
                           OB_LOCAL_SESSION* to, OT_DATA_NODE* destination) {
  if (!is_byref(source)) {
    if (ot_is_array(source)) return convert_array(call, from, source, to, destination);
    if (transfers_as_object(source)) return convert_object(call, from, source, to, destination);
  }
  return kvvm::ob::dispatch_convert(call, from, source, to, destination);
}

// ---- In: a record received in this session becomes a value of it ----

// The object behind a handle, as this session reaches it: the local object
// when it comes home, else a remote object of this session (one reference of
// the handle's client record goes to it).
kvp::HRESULT resolve_handle(OB_LOCAL_SESSION* receiving, TransferObject* record, OB_OBJECT** out) {
  *out = nullptr;
  OB_OBJECT* object = record->client->instance();
  if (object == nullptr) return kFail;
  OB_LOCAL_SESSION* owner = record->owner;
  std::uint32_t key = record->client->key();
  OB_SESSION_CLIENT* client = record->client;
  bool ownClient = false;  // a reference found here, not the record's
  const char16_t* className = nullptr;
  object->getClassName(&className);
  const char16_t* asClassName = nullptr;
  if (OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(object)) {
    OB_LOCAL_SESSION* home = ob_inproc_channel_session(remote->channel());
    if (home == nullptr) {
      // A remote object of a connection: reached through its session, under both names.
      asClassName = remote->asClassName();
    } else {
      // A remote object of another session of the process: reached where it lives.
      OB_SESSION_CLIENT* real = nullptr;
      if (home->findClient(remote->remoteHandle(), &real) >= 0 && real != nullptr && real->instance() != nullptr) {
        object = real->instance();
        object->getClassName(&className);
        owner = home;
        key = remote->remoteHandle();
        client = real;
        ownClient = true;
      } else if (real != nullptr) {
        real->Release();
      }
      // The remote object's channel keeps that session.
      home->Release();
    }
  }
  if (owner == receiving) {
    *out = object;
    if (ownClient) client->Release();
    return 0;
  }
  OB_SESSION_CONNECTION* connection = nullptr;
  receiving->connectionTo(owner, &connection);
  const kvp::HRESULT hr = connection != nullptr
                              ? ob_inproc_create_remote(receiving, connection, key, className, asClassName, out)
                              : kFail;
  if (connection != nullptr) connection->Release();
  if (hr >= 0 && !ownClient) {
    record->client = nullptr;  // the remote object's now
  } else if (hr < 0 && ownClient) {
    client->Release();
  }
  return hr;
}

kvp::HRESULT reverse_value(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                           OT_DATA_NODE* record, std::int32_t flag, std::uint16_t* groupId);

kvp::HRESULT reverse_structure(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                               TransferObject* record, OB_OBJECT** out, std::uint16_t* word, std::uint16_t* group) {
  ob_this* rc = context_of(receiving);
  *out = nullptr;
  OB_GROUP_DATA* data = find_class(rc, record->className, group, word) ? ob_group_data(rc, *group) : nullptr;
  OB_OBJECT_LOCAL* instance = nullptr;
  if (data == nullptr || OB_OBJECT_LOCAL::create(rc, data, *word, nullptr, &instance) < 0 || instance == nullptr)
    return kFail;
  std::uint32_t count = 0;
  instance->getFieldCount(&count);
  kvp::HRESULT hr = count == record->fieldCount ? 0 : kFail;
  for (std::uint32_t i = 0; i < count && hr >= 0; ++i) {
    OT_DATA_NODE& field = record->fields[i];
    std::uint16_t fieldGroup = OB_NO_GROUP;
    hr = reverse_value(call, other, receiving, &field, 0, &fieldGroup);
    if (hr < 0) break;
    const std::int32_t stored = instance->setField(i, &field);
    // The field takes the value's data over, but for a decimal, which it copies.
    if (stored < 0 || (field.type == OT_DECIMAL && !ot_is_array(&field))) ot_free_out_node(rc, &field);
    field = {};
    if (stored < 0) hr = kFail;
  }
  if (hr < 0) {
    instance->destroy(1, 1);
    return hr;
  }
  *out = instance;
  return 0;
}

kvp::HRESULT reverse_array(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                           OT_DATA_NODE* value, std::uint16_t* groupId) {
  ob_this* rc = context_of(receiving);
  auto* record = reinterpret_cast<TransferArray*>(value->value);
  if (record == nullptr) return 0;
  std::uint16_t group = OB_NO_GROUP, type = record->elementType;
  kvp::HRESULT hr = 0;
  if (record->elementKind != kElementSimple && !find_class(rc, record->className, &group, &type)) hr = kFail;
  OB_NARRAY* a = nullptr;
  if (hr >= 0) {
    a = record->bounded != 0
            ? ob_narray_create_static(rc, rc->lvaluePool, record->count, group, type, sizeof(OT_DATA_NODE),
                                      record->dims, record->bounds, record->elementStyle, 0, 1,
                                      ob_array_item_init_callback)
            : ob_narray_create_dynamic(rc, rc->lvaluePool, group, type, sizeof(OT_DATA_NODE), record->elementStyle, 0,
                                       1, ob_array_item_init_callback);
    if (a == nullptr) hr = kvp::E_OUTOFMEMORY;
  }
  // An unbounded array takes its length at once, not an item at a time;
  // its items are written whole below, so they are not initialised first.
  // Items that crossed as they stand are copied in whole, so their blocks
  // are not cleared either; items written one by one are cleared first,
  // since one that fails leaves the rest as they are for the array's free.
  const bool copiedWhole = record->asTheyStand != 0 && record->elementKind == kElementSimple;
  if (hr >= 0 && record->bounded == 0 && record->count > 0) {
    auto* blocks = static_cast<OB_DYNARRAY*>(a->items);
    if (copiedWhole) {
      if (!kvvm::ob::dynarray_grow_to_overwrite(rc, blocks, record->count)) hr = kvp::E_OUTOFMEMORY;
    } else {
      ob_dynarray_grow(rc, blocks, record->count, 0);
      if (blocks->usedSize < record->count) hr = kvp::E_OUTOFMEMORY;
    }
  }
  if (hr >= 0 && record->bounded == 0 && copiedWhole) {
    // Items that crossed as they stand are the array's as they lie, a block at a time.
    const auto* blocks = static_cast<const OB_DYNARRAY*>(a->items);
    for (std::uint32_t i = 0, b = 0; i < record->count; i += blocks->blockSize, ++b) {
      const std::uint32_t n = std::min<std::uint32_t>(blocks->blockSize, record->count - i);
      std::memcpy(blocks->blocks[b], record->items + i, static_cast<std::size_t>(n) * sizeof(OT_DATA_NODE));
    }
    record->count = 0;  // nothing of them is left for the record to let go
  } else if (hr >= 0) {
    const bool whole = each_item(a, record->count, [&](std::uint32_t i, OT_DATA_NODE* item) {
      OT_DATA_NODE& got = record->items[i];
      std::uint16_t itemGroup = OB_NO_GROUP;
      if (!crosses_as_it_stands(&got) && reverse_value(call, other, receiving, &got, 0, &itemGroup) < 0) {
        hr = kFail;
        return false;
      }
      // A bounded array's items were initialised when it was made.
      if (record->bounded != 0) ot_free_out_node(rc, item);
      *item = got;
      if (!ot_is_simple(type) && record->elementKind != kElementEnum) item->type = type;
      got = {};
      return true;
    });
    if (!whole && hr >= 0) hr = kFail;
  }
  discard_array(rc, record, receiving);
  if (hr < 0) {
    if (a != nullptr) ob_narray_free(rc, a);
    *value = {};
    return hr;
  }
  *value = {ot_word(a), kArrayStyle, type};
  if (groupId != nullptr) *groupId = group;
  return 0;
}

kvp::HRESULT reverse_value(OB_INPROC_CALL_INFO* call, OB_LOCAL_SESSION* other, OB_LOCAL_SESSION* receiving,
                           OT_DATA_NODE* record, std::int32_t flag, std::uint16_t* groupId) {
  if (!is_byref(record)) {
    if (ot_is_array(record)) return reverse_array(call, other, receiving, record, groupId);
    if (transfers_as_object(record)) {
      ob_this* rc = context_of(receiving);
      auto* transfer = reinterpret_cast<TransferObject*>(record->value);
      if (rc == nullptr) return kFail;
      if (transfer == nullptr) return 0;
      const CallLevel level(rc);
      OB_OBJECT* object = nullptr;
      std::uint16_t word = OB_NO_CLASS, group = OB_NO_GROUP;
      kvp::HRESULT hr = 0;
      if (transfer->kind == kStructure) {
        hr = reverse_structure(call, other, receiving, transfer, &object, &word, &group);
      } else {
        hr = resolve_handle(receiving, transfer, &object);
        if (hr >= 0 && object != nullptr) {
          const ob_class_hndl h = ob_get_obinst_class_hndl(rc, object);
          word = ob_class_hndl_class(h);
          group = ob_class_hndl_group(h);
        }
      }
      discard_object(rc, transfer, receiving);
      *record = {};
      if (hr < 0 || object == nullptr) return hr < 0 ? hr : kFail;
      *record = {ot_word(object), kObjectStyle, word};
      if (groupId != nullptr) *groupId = group;
      if (flag != 0)
        ob_insert_inst_ref_dbg(rc, object, reinterpret_cast<void**>(&record->value), "obinprcm", __LINE__);
      return 0;
    }
  }
  return kvvm::ob::dispatch_reverse(call, other, receiving, record, flag, groupId);
}

// ---- The run-time error of the callee, copied onto the heap for the caller ----

char16_t* heap_text(const char16_t* text) { return text != nullptr ? kvstg_strdup_malloc(text) : nullptr; }

void* copy_error(ob_this*, const void* error) {
  const auto* from = static_cast<const RT_ERROR_STRUCT*>(error);
  auto* copy = static_cast<RT_ERROR_STRUCT*>(KvHeap_malloc(sizeof(RT_ERROR_STRUCT)));
  if (copy == nullptr) return nullptr;
  *copy = {nullptr,
           heap_text(from->text),
           from->number,
           from->line,
           heap_text(from->objectName),
           heap_text(from->className),
           heap_text(from->routineName)};
  return copy;
}

void free_error(ob_this*, void* error) {
  auto* r = static_cast<RT_ERROR_STRUCT*>(error);
  if (r == nullptr) return;
  for (char16_t* t : {r->text, r->objectName, r->className, r->routineName}) KvHeap_free(t);
  KvHeap_free(r);
}

kvp::HRESULT raise_error(ob_this* calling, const void* error) {
  if (calling == nullptr || error == nullptr) return kFail;
  auto record = *static_cast<const RT_ERROR_STRUCT*>(error);
  record.session = calling;
  rt_error_using_struct(calling, &record, nullptr);
  return 0;
}

std::uint32_t client_key_of(OB_OBJECT* remote) {
  OB_OBJECT_REMOTE* r = OB_OBJECT_REMOTE::of(remote);
  return r != nullptr ? r->remoteHandle() : 0;
}

constexpr kvvm::ob::InprocCalls kTransfer{convert_value, reverse_value, client_key_of,
                                          copy_error,    free_error,    raise_error};

}  // namespace

// ---- The message ----

void* ObInProcMessage::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void ObInProcMessage::operator delete(void* block) { KvHeap_free(block); }
void* ObInProcCall::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void ObInProcCall::operator delete(void* block) { KvHeap_free(block); }
void* ObInProcChannel::operator new(std::size_t size) noexcept { return KvHeap_malloc(static_cast<std::uint32_t>(size)); }
void ObInProcChannel::operator delete(void* block) { KvHeap_free(block); }

ObInProcMessage* ObInProcMessage::create(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* callee) {
  if (caller == nullptr || callee == nullptr) return nullptr;
  auto* call = new OB_INPROC_CALL_INFO(caller, callee);
  if (call == nullptr) return nullptr;
  call->AddRef();
  auto* message = new ObInProcMessage(caller, callee, call);
  if (message == nullptr) call->Release();
  return message;
}

ObInProcMessage::ObInProcMessage(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* callee, OB_INPROC_CALL_INFO* call)
    : caller_(caller), callee_(callee), call_(call) {}

ObInProcMessage::~ObInProcMessage() { call_->Release(); }

kvp::HRESULT ObInProcMessage::QueryInterface(kvp::REFIID, void** out) {
  if (out != nullptr) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ObInProcMessage::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t ObInProcMessage::Release() {
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<std::uint32_t>(left < 0 ? 0 : left);
}

void ObInProcMessage::setSequenceNumber(std::uint32_t number) { call_->setSequenceNumber(number); }
std::uint32_t ObInProcMessage::getSequenceNumber() { return call_->getSequenceNumber(); }

kvp::HRESULT ObInProcMessage::setKind(std::int32_t kind) {
  kind_ = kind;
  return call_->setKind(kind);
}

kvp::HRESULT ObInProcMessage::setTarget(OB_OBJECT* remote) { return call_->setTarget(remote); }

kvp::HRESULT ObInProcMessage::setRoutineNumber(std::uint16_t number, std::int32_t synchronous) {
  synchronous_ = synchronous;
  return call_->setRoutineNumber(number, synchronous);
}

kvp::HRESULT ObInProcMessage::setRoutineName(const char16_t* name, std::int32_t synchronous) {
  synchronous_ = synchronous;
  return call_->setRoutineName(name, synchronous);
}

kvp::HRESULT ObInProcMessage::setFieldNumber(std::uint16_t number) { return call_->setFieldNumber(number); }

kvp::HRESULT ObInProcMessage::setValues(std::uint16_t count, OT_DATA_NODE* values) {
  return call_->setArguments(count, values);
}

kvp::HRESULT ObInProcMessage::finish() { return call_->prepare(); }

kvp::HRESULT ObInProcMessage::reply() {
  if (synchronous_ == 0) return 0;
  replied_ = 1;
  auto* reply = new ObReplyRequest;
  if (reply == nullptr) return kvp::E_OUTOFMEMORY;
  reply->setSequenceNumber(getSequenceNumber());
  const kvp::HRESULT hr = caller_->addRequest(reply);
  reply->Release();
  return hr;
}

kvp::HRESULT ObInProcMessage::replyWithResult(OT_DATA_NODE* result, std::int32_t freeResult) {
  if (answered_ != 0) return 0;
  answered_ = 1;
  call_->complete(result, freeResult);
  return reply();
}

kvp::HRESULT ObInProcMessage::replyWithError(const RT_ERROR_STRUCT* error) {
  // A call is answered once: a failed execution's abort finds it answered.
  if (answered_ != 0) return 0;
  answered_ = 1;
  call_->fail(error);
  // The destruction's hold on the target goes with its failure too.
  if (kind_ == OB_CALL_DESTROY || kind_ == OB_CALL_POSTED_DESTROY) call_->releaseTarget();
  return reply();
}

kvp::HRESULT ObInProcMessage::replyWithException(OB_OBJECT*) { return kNotImplemented; }

kvp::HRESULT ObInProcMessage::processReply(kvp::HRESULT, OB_REQUEST*) {
  if (replied_ == 0) return kFail;
  return call_->takeResults(nullptr, nullptr);
}

kvp::HRESULT ObInProcMessage::releaseTarget() { return call_->releaseTarget(); }

kvp::HRESULT ObInProcMessage::getTarget(OB_OBJECT** out) {
  *out = nullptr;
  OB_SESSION_CLIENT* client = nullptr;
  const kvp::HRESULT hr = call_->getTargetClient(&client);
  if (hr < 0 || client == nullptr) return hr < 0 ? hr : kFail;
  *out = client->instance();
  client->Release();
  return 0;
}

kvp::HRESULT ObInProcMessage::destroyTarget() {
  OB_SESSION_CLIENT* client = nullptr;
  const kvp::HRESULT hr = call_->getTargetClient(&client);
  if (hr < 0 || client == nullptr) return hr < 0 ? hr : kFail;
  const kvp::HRESULT destroyed = client->destroyInstance();
  client->Release();
  return destroyed;
}

kvp::HRESULT ObInProcMessage::getRoutineNumber(std::uint16_t* number, std::int32_t* synchronous) {
  return call_->getRoutineNumber(number, synchronous);
}

kvp::HRESULT ObInProcMessage::getRoutineName(const char16_t** name, std::int32_t* synchronous) {
  return call_->getRoutineName(name, synchronous);
}

kvp::HRESULT ObInProcMessage::getFieldNumber(std::uint16_t* number) { return call_->getFieldNumber(number); }
kvp::HRESULT ObInProcMessage::getName(const char16_t** name) { return call_->getTargetName(name); }
kvp::HRESULT ObInProcMessage::getValueCount(std::uint16_t* count) { return call_->getArgumentCount(count); }
kvp::HRESULT ObInProcMessage::getValues(OT_DATA_NODE** values) { return call_->getArguments(values); }

kvp::HRESULT ObInProcMessage::getResult(OT_DATA_NODE* out) {
  if (replied_ == 0) return kFail;
  return call_->getResult(out);
}

// ---- The factory ----

kvp::HRESULT ObInProcCall::QueryInterface(kvp::REFIID, void** out) {
  if (out != nullptr) *out = nullptr;
  return kvp::E_NOINTERFACE;
}

std::uint32_t ObInProcCall::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t ObInProcCall::Release() {
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<std::uint32_t>(left < 0 ? 0 : left);
}

kvp::HRESULT ObInProcCall::create(ob_this* caller, ObCallMessage** out) {
  *out = ObInProcMessage::create(ob_get_local_classes(caller), target_);
  return *out != nullptr ? 0 : kvp::E_OUTOFMEMORY;
}

// ---- The channel ----

ObInProcChannel* ObInProcChannel::create(OB_SESSION_CONNECTION* connection) {
  return connection != nullptr ? new ObInProcChannel(connection) : nullptr;
}

ObInProcChannel::ObInProcChannel(OB_SESSION_CONNECTION* connection) : connection_(connection) {
  connection_->AddRef();
}

ObInProcChannel::~ObInProcChannel() { connection_->Release(); }

kvp::HRESULT ObInProcChannel::QueryInterface(kvp::REFIID iid, void** out) {
  if (out == nullptr) return kvp::E_POINTER;
  *out = nullptr;
  if (iid == kvp::IID_IUnknown) {
    AddRef();
    *out = static_cast<kvp::IUnknown*>(this);
    return 0;
  }
  // The target session's identity and its call object.
  return connection_->QueryInterface(iid, out);
}

std::uint32_t ObInProcChannel::AddRef() { return static_cast<std::uint32_t>(refs_.fetch_add(1) + 1); }

std::uint32_t ObInProcChannel::Release() {
  const std::int32_t left = refs_.fetch_sub(1) - 1;
  if (left == 0) delete this;
  return static_cast<std::uint32_t>(left < 0 ? 0 : left);
}

OB_LOCAL_SESSION* ObInProcChannel::targetSession() const { return connection_->otherSession(); }

std::uint32_t ObInProcChannel::sessionId() {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(targetSession()));
}

std::int32_t ObInProcChannel::busy() { return connection_->busy(); }

kvp::HRESULT ObInProcChannel::createObject(const char16_t* className, OB_OBJECT** out) {
  return connection_->createObject(className, out);
}

kvp::HRESULT ObInProcChannel::send(OB_REQUEST* request) { return connection_->addRequest(request); }

kvp::HRESULT ObInProcChannel::attach(OB_OBJECT* remote) {
  attached_.push_back(remote);
  return 0;
}

kvp::HRESULT ObInProcChannel::detach(OB_OBJECT* remote) {
  const auto i = std::find(attached_.begin(), attached_.end(), remote);
  if (i != attached_.end()) attached_.erase(i);
  return 0;
}

OB_LOCAL_SESSION* ob_inproc_channel_session(kvp::IUnknown* channel) {
  void* session = nullptr;
  if (channel == nullptr || channel->QueryInterface(IID_OB_SESSION, &session) < 0) return nullptr;
  return static_cast<OB_LOCAL_SESSION*>(session);
}

kvp::HRESULT ob_inproc_create_remote(OB_LOCAL_SESSION* creator, OB_SESSION_CONNECTION* connection,
                                     std::uint32_t clientKey, const char16_t* className, const char16_t* asClassName,
                                     OB_OBJECT** out) {
  *out = nullptr;
  ObInProcChannel* channel = ObInProcChannel::create(connection);
  if (channel == nullptr) return kvp::E_OUTOFMEMORY;
  const kvp::HRESULT hr = OB_OBJECT_REMOTE::create(creator, channel, clientKey, className, asClassName, 1, out);
  channel->Release();
  return hr;
}

// ---- What the object manager reaches by weak reference ----

extern "C" {

KVVM_API kvp::IUnknown* ob_inproc_make_call_object(OB_LOCAL_SESSION* session) {
  return new ObInProcCall(session);
}

KVVM_API kvp::HRESULT ob_inproc_make_remote(OB_LOCAL_SESSION* creator, OB_SESSION_CONNECTION* connection,
                                            std::uint32_t clientKey, const char16_t* className, OB_OBJECT** out) {
  return ob_inproc_create_remote(creator, connection, clientKey, className, nullptr, out);
}

KVVM_API const kvvm::ob::InprocCalls* ob_inproc_transfer_calls() { return &kTransfer; }

}  // extern "C"
