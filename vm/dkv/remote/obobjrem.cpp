/*
 * Stands in locally for an object that lives on the other side of a channel. Calls, field access
 * and destruction share one path: get a message from the channel, wrap it in a request, fill it,
 * then send it and, for a synchronous request, wait for the reply. The channel pointer also tells
 * whether the object is still set up, so teardown runs once even when reached twice. A busy count
 * and a pending flag put off the final delete while a call or field access is still on the stack.
 */
#include "vm/dkv/remote/obobjrem.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obsession.h"
#include "vm/values/ottools.h"

namespace {

// As a signed 32-bit value this is negative, so the hr < 0 tests catch it like any other failure.
constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);

// Returns a heap copy that the caller frees with KvHeap_free, or null for null input or a failed
// allocation. The terminator is counted: "abc" takes 4 units, 8 bytes.
char16_t* copy_text(const char16_t* text) {
  if (text == nullptr) return nullptr;
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((n + 1) * sizeof(char16_t))));
  if (copy != nullptr) std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// Null and empty names give null without a search. Otherwise the session's own lookup comes first,
// and only when it yields nothing is the name resolved to a group and class number.
OB_RUNTIME_CLASS* class_named(OB_LOCAL_SESSION* session, const char16_t* name) {
  OB_RUNTIME_CLASS* cls = nullptr;
  if (name == nullptr || name[0] == 0) return nullptr;
  session->runtimeClassOf(name, &cls);
  if (cls != nullptr) return cls;
  // The libraries' search does not see the system classes (a CORBAObject).
  ob_this* c = session->context();
  std::uint16_t group = OB_NO_GROUP;
  const std::uint16_t word = ob_find_class_by_name(c, name, &group);
  OB_GROUP_DATA* data = word != OB_NO_CLASS ? ob_group_data(c, group) : nullptr;
  return data != nullptr ? ob_get_runtime_class(c, data, word) : nullptr;
}

// A reply nobody will send takes the top wait entry of a request that never went out.
void drop_wait(ob_this* session, std::uint32_t sequence) {
  // The made-up reply carries the same sequence number as the abandoned request, so the wait below
  // has something to return for it instead of blocking on an answer that cannot come.
  auto* reply = new ObReplyRequest;
  if (reply == nullptr) return;
  reply->setSequenceNumber(sequence);
  ob_add_request(session, reply);
  reply->Release();
  OB_REQUEST* got = nullptr;
  ob_wait_for_reply(session, &got);
  if (got != nullptr) got->Release();
}

// Classes whose objects may be passed to a remote function besides
// autoinstantiated ones: the nonvisual object and its kin.
bool passable_system_class(std::uint16_t cls) {
  return cls == 0x407A || cls == 0x4103 || cls == 0x40A1 || cls == 0x4105;
}

}  // namespace

// Counts an operation of the object under way.
class OB_REMOTE_BUSY {
 public:
  // Operations can nest, so this is a count and not a flag. Only the outermost guard brings it
  // back to 0, and that one carries out a delete that destroy() had to postpone. Code must not
  // touch the object after such a guard has gone out of scope.
  explicit OB_REMOTE_BUSY(OB_OBJECT_REMOTE* object) : object_(object) { ++object_->busy_; }
  ~OB_REMOTE_BUSY() {
    if (--object_->busy_ == 0 && object_->deletePending_) delete object_;
  }
  OB_REMOTE_BUSY(const OB_REMOTE_BUSY&) = delete;
  OB_REMOTE_BUSY& operator=(const OB_REMOTE_BUSY&) = delete;

 private:
  OB_OBJECT_REMOTE* object_;
};

// Gives null when the instance is not a remote object, so callers can use it as a test.
OB_OBJECT_REMOTE* OB_OBJECT_REMOTE::of(OB_OBJECT* instance) { return dynamic_cast<OB_OBJECT_REMOTE*>(instance); }

// The class is resolved before anything is allocated: className first, then asClassName if that is
// unknown here. When neither resolves, the call fails and out stays null.
kvp::HRESULT OB_OBJECT_REMOTE::create(OB_LOCAL_SESSION* creator, ObRemoteChannel* channel, std::uint32_t remoteHandle,
                                      const char16_t* className, const char16_t* asClassName,
                                      std::int32_t creationFlag, OB_OBJECT** out) {
  *out = nullptr;
  if (creator == nullptr || channel == nullptr || creator->context() == nullptr) return kFail;
  OB_RUNTIME_CLASS* cls = class_named(creator, className);
  if (cls == nullptr) cls = class_named(creator, asClassName);
  if (cls == nullptr) return kFail;
  auto* object = new OB_OBJECT_REMOTE;
  if (object == nullptr) return kvp::E_OUTOFMEMORY;
  object->initialize(creator, channel, remoteHandle, copy_text(className), copy_text(asClassName), creationFlag, cls);
  *out = object;
  return 0;
}

// Takes over the two name buffers, which deinitialize() frees, and adds a reference to the creator
// and the channel. The session pointer is borrowed from the creator. Attaching comes last, so the
// channel never sees a half-filled object.
void OB_OBJECT_REMOTE::initialize(OB_LOCAL_SESSION* creator, ObRemoteChannel* channel, std::uint32_t remoteHandle,
                                  char16_t* className, char16_t* asClassName, std::int32_t creationFlag,
                                  OB_RUNTIME_CLASS* cls) {
  creator_ = creator;
  creator_->AddRef();
  session_ = creator->context();
  channel_ = channel;
  channel_->AddRef();
  remoteHandle_ = remoteHandle;
  className_ = className;
  asClassName_ = asClassName;
  creationFlag_ = creationFlag;
  class_ = cls;
  channel_->attach(this);
}

void OB_OBJECT_REMOTE::deinitialize() {
  // A null channel marks an object already torn down. The destructor runs this again after
  // destroy() has done so, and that second pass must do nothing.
  if (channel_ == nullptr) return;
  channel_->detach(this);
  for (OT_DATA_NODE*& entry : fieldCache_) {
    if (entry == nullptr) continue;
    ot_free_out_node(session_, entry);
    delete entry;
    entry = nullptr;
  }
  channel_->Release();
  channel_ = nullptr;
  ob_reflist_clear();
  // Otherwise the session would keep pointing at an object about to be deleted.
  if (session_ != nullptr && session_->currentInstance == this) session_->currentInstance = nullptr;
  // Released after the last use of session_ here, because the session was obtained from the
  // creator.
  creator_->Release();
  creator_ = nullptr;
  KvHeap_free(className_);
  KvHeap_free(asClassName_);
  className_ = asClassName_ = nullptr;
}

OB_OBJECT_REMOTE::~OB_OBJECT_REMOTE() { deinitialize(); }

kvp::HRESULT OB_OBJECT_REMOTE::newMessage(ObCallMessage** out) {
  *out = nullptr;
  ObCallMessageFactory* factory = nullptr;
  kvp::HRESULT hr = channel_ != nullptr
                        ? channel_->QueryInterface(IID_OB_CALL_MESSAGE_FACTORY, reinterpret_cast<void**>(&factory))
                        : kFail;
  if (hr < 0 || factory == nullptr) return hr < 0 ? hr : kFail;
  hr = factory->create(session_, out);
  factory->Release();
  // Success without a message is turned into a failure, so callers may use the message whenever
  // the result is not negative.
  if (hr >= 0 && *out == nullptr) hr = kFail;
  return hr;
}

// Sends the request and, if it is synchronous, blocks until its wait ends. One particular result
// of processReply repeats the whole exchange with the same request under a fresh call id; any
// other result ends the loop. A request that is not synchronous returns as soon as the send is
// done.
kvp::HRESULT OB_OBJECT_REMOTE::roundTrip(ObCallRequest* request) {
  kvp::HRESULT hr;
  do {
    kvp::GUID id{};
    ob_queue_new_request_id(session_, &id);
    request->setCallId(id);
    const bool synchronous = request->isSynchronous() != 0;
    const std::uint32_t sequence = request->getSequenceNumber();
    // Queued before the send, so that a reply arriving at once finds its wait entry. A failed send
    // therefore has to take the entry off again.
    if (synchronous) ob_queue_send_request(session_, sequence);
    hr = channel_->send(request);
    if (hr < 0) {
      if (synchronous) drop_wait(session_, sequence);
      return hr;
    }
    if (!synchronous) return hr;
    OB_REQUEST* reply = nullptr;
    const kvp::HRESULT waited = ob_wait_for_reply(session_, &reply);
    // The call has ended, with its reply or without one (the connection
    // ended): a disconnect it held back may run now.
    channel_->replyReceived();
    hr = request->processReply(waited, reply);
    if (reply != nullptr) reply->Release();
  } while (hr == static_cast<kvp::HRESULT>(0x80040C60u));
  return hr;
}

// Goes through all the arguments even after a bad one, raising an error for each: two unsuitable
// objects among three arguments raise two errors and give false.
bool OB_OBJECT_REMOTE::checkArguments(std::uint32_t argCount, const OT_DATA_NODE* args, bool refuseByRef) {
  bool ok = true;
  for (std::uint32_t i = 0; i < argCount; ++i) {
    const OT_DATA_NODE& a = args[i];
    if (refuseByRef && ot_is_refpkt(&a)) {
      rt_error(session_, OB_ERR_REMOTE_ASYNC_BYREF);
      ok = false;
      continue;
    }
    // What remains after this test is a non-null object reference, so the pointer taken from the
    // node below can be followed.
    if (ot_is_simple(a.type) || ot_is_null(&a) || ot_is_array(&a) || ot_is_refpkt(&a) ||
        (a.style & OT_STYLE_ENUM) != 0 || (a.style & OT_STYLE_AUTOINST) != 0 || a.value == 0)
      continue;
    auto* object = ot_ptr<OB_OBJECT>(&a);
    if (object->isForeign() != 0) continue;
    if (!passable_system_class(ob_get_obinst_system_class(session_, object))) {
      rt_error(session_, OB_ERR_REMOTE_NOT_NONVISUAL);
      ok = false;
    }
  }
  return ok;
}

// A non-null name selects the call by name and routine is ignored; a null name selects the call by
// number. Past the first check, by-value arguments are freed on success and failure alike, even if
// nothing was sent, so the caller must not free them again.
std::int32_t OB_OBJECT_REMOTE::invoke(const char16_t* name, std::uint16_t routine, std::uint32_t argCount,
                                      OT_DATA_NODE* args, OT_DATA_NODE* result, bool synchronous) {
  // The count is narrowed to 16 bits further down; 0x10000 would turn into 0 there.
  if (argCount > 0xFFFF || (argCount > 0 && args == nullptr)) return kFail;
  const OB_REMOTE_BUSY busy(this);
  kvp::HRESULT hr = checkArguments(argCount, args, !synchronous) ? 0 : kFail;
  ObCallMessage* message = nullptr;
  if (hr >= 0) hr = newMessage(&message);
  ObInvokeRequest* request = nullptr;
  if (hr >= 0) {
    request = new ObInvokeRequest(message, 1);
    message->Release();
    if (request == nullptr) hr = kvp::E_OUTOFMEMORY;
  }
  if (request != nullptr) {
    // Saved so that nested calls restore each other's instance in turn. It is put back only if
    // this object is still the current one, since deinitialize() may have cleared it during the
    // wait.
    void* previous = session_->currentInstance;
    if (synchronous) session_->currentInstance = this;
    const auto count = static_cast<std::uint16_t>(argCount);
    hr = name != nullptr ? request->fillByName(this, name, count, args, synchronous ? 1 : 0)
                         : request->fillByNumber(this, routine, count, args, synchronous ? 1 : 0);
    if (hr >= 0) hr = roundTrip(request);
    if (hr >= 0 && synchronous && result != nullptr) hr = request->getResult(result);
    if (synchronous && session_->currentInstance == this) session_->currentInstance = previous;
    request->Release();
  }
  // The arguments passed by value are this call's; by-reference ones keep
  // what the reply wrote back.
  for (std::uint32_t i = 0; i < argCount; ++i)
    if (!ot_is_refpkt(&args[i])) ot_free_out_node(session_, &args[i]);
  return hr;
}

std::int32_t OB_OBJECT_REMOTE::invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t event, const char16_t* name,
                                             std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  // A null name must stop here, because invoke() would read it as a call by number with routine
  // 0xFFFF.
  if (name == nullptr) return kFail;
  // Event 1 sends "clicked" as "+clicked"; any other value sends the name unchanged.
  if (event != 1) return invoke(name, 0xFFFF, argCount, args, result, true);
  // An event travels with its mark.
  std::u16string marked = u"+";
  marked += name;
  return invoke(marked.c_str(), 0xFFFF, argCount, args, result, true);
}

std::int32_t OB_OBJECT_REMOTE::invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t argCount,
                                            OT_DATA_NODE* args, OT_DATA_NODE* result) {
  return invoke(nullptr, routine, argCount, args, result, true);
}

std::int32_t OB_OBJECT_REMOTE::invokeDynamicAsync(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name,
                                                  std::uint32_t argCount, OT_DATA_NODE* args) {
  // A posted call never carries the event mark.
  return name != nullptr ? invoke(name, 0xFFFF, argCount, args, nullptr, false) : kFail;
}

std::int32_t OB_OBJECT_REMOTE::invokeStaticAsync(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t argCount,
                                                 OT_DATA_NODE* args) {
  return invoke(nullptr, routine, argCount, args, nullptr, false);
}

// Asks the far side on each call. The cache does not save a trip; it owns the last value read for
// each index, which is freed by the next successful exchange for that index or by deinitialize().
std::int32_t OB_OBJECT_REMOTE::getField(std::uint32_t index, OT_DATA_NODE* out) {
  if (index > 0xFFFE) return kFail;
  const OB_REMOTE_BUSY busy(this);
  ObCallMessage* message = nullptr;
  kvp::HRESULT hr = newMessage(&message);
  if (hr < 0) return hr;
  auto* request = new ObFieldRequest(message, false);
  message->Release();
  if (request == nullptr) return kvp::E_OUTOFMEMORY;
  hr = request->fill(this, static_cast<std::uint16_t>(index), nullptr);
  if (hr >= 0) hr = roundTrip(request);
  // After a forced destroy the cache has already been emptied, and the later teardown returns
  // early, so an entry added now would never be freed.
  if (hr >= 0 && !deletePending_) {
    // Reading index 5 with an empty cache grows it to 6 slots, with 0 to 4 left null.
    if (fieldCache_.size() <= index) fieldCache_.resize(index + 1, nullptr);
    OT_DATA_NODE*& entry = fieldCache_[index];
    if (entry == nullptr) entry = new OT_DATA_NODE{};
    ot_free_out_node(session_, entry);
    *entry = {};
    hr = request->getResult(entry);
    if (hr >= 0 && out != nullptr) *out = *entry;
  }
  request->Release();
  return hr;
}

// The field's storage is on the other side, so there is no local address to hand out.
std::int32_t OB_OBJECT_REMOTE::getFieldPtr(std::uint32_t, OT_DATA_NODE** out) {
  if (out != nullptr) *out = nullptr;
  return kFail;
}

// Works on a local copy of the node, which is freed at the end whether or not the request went
// out. The field cache is left alone, as getField() does not answer from it.
std::int32_t OB_OBJECT_REMOTE::setField(std::uint32_t index, const OT_DATA_NODE* value) {
  if (index > 0xFFFE || value == nullptr) return kFail;
  const OB_REMOTE_BUSY busy(this);
  OT_DATA_NODE copy = *value;
  ObCallMessage* message = nullptr;
  kvp::HRESULT hr = newMessage(&message);
  if (hr >= 0) {
    auto* request = new ObFieldRequest(message, true);
    message->Release();
    if (request == nullptr) {
      hr = kvp::E_OUTOFMEMORY;
    } else {
      hr = request->fill(this, static_cast<std::uint16_t>(index), &copy);
      if (hr >= 0) hr = roundTrip(request);
      request->Release();
    }
  }
  ot_free_out_node(session_, &copy);
  return hr;
}

std::int32_t OB_OBJECT_REMOTE::destroy(std::int32_t posted, std::int32_t force) {
  if (deletePending_) return 0;
  ObCallMessage* message = nullptr;
  // No request is made while an operation is under way. With force 0 the caller then gets a
  // failure and the object stays usable; with force set, teardown goes ahead without telling the
  // far side.
  kvp::HRESULT hr = busy_ > 0 ? kFail : newMessage(&message);
  if (hr >= 0) {
    auto* request = new ObDestroyRequest(message, posted != 0);
    message->Release();
    if (request == nullptr) {
      hr = kvp::E_OUTOFMEMORY;
    } else {
      hr = request->fill(this);
      if (hr >= 0) hr = roundTrip(request);
      // A destruction the far side could not carry out (its object refused,
      // or its session ended first) is told to the script that asked for it.
      if (hr >= 0 && posted == 0 && force == 0) request->raiseError();
      request->Release();
    }
  }
  if (hr < 0 && force == 0) return hr;
  // Must follow the round trip, which needs the channel. When busy_ is 1, the guard further up the
  // stack does the delete; when it is 0, the object is gone on return, so the caller must drop its
  // pointer either way.
  deinitialize();
  if (busy_ > 0) {
    deletePending_ = true;
  } else {
    delete this;
  }
  return 0;
}

std::int32_t OB_OBJECT_REMOTE::getClassRef(OB_RUNTIME_CLASS** out) {
  *out = class_;
  return 0;
}

// Lends the object's own buffer, valid until deinitialize() frees it; it is null if the object was
// created without a class name.
std::int32_t OB_OBJECT_REMOTE::getClassName(const char16_t** out) {
  *out = className_;
  return 0;
}

// A remote object cannot be copied here: the real object lives on the
// other side. The failure is told, so that no caller takes the missing copy
// for one.
std::int32_t OB_OBJECT_REMOTE::clone(OB_OBJECT_BASE** out) {
  *out = nullptr;
  return kvp::E_NOTIMPL;
}

// An unknown name leaves the current class in place. Only the class reference changes, so
// getClassName() goes on returning the name given at creation. After teardown there is no creator
// to search with, and the call fails.
kvp::HRESULT OB_OBJECT_REMOTE::setClassByName(const char16_t* className) {
  OB_RUNTIME_CLASS* cls = creator_ != nullptr ? class_named(creator_, className) : nullptr;
  if (cls == nullptr) return kFail;
  class_ = cls;
  return 0;
}
