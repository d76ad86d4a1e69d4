// The instance object of a hosted component: its own script session with
// one instance of the component class, the dispatcher through which the
// server calls it, the hand-over of thread-bound state between the server's
// threads, and the keyword provider that lets its scripts read the
// component's repository properties as context keywords.
#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "base/extcall/extcall.h"
#include "base/heap/kvheap.h"
#include "base/utf8/kvutf8.h"
#include "vm/dkv/remote/obcontext.h"
#include "vm/ext/zeph/zephhost.h"
#include "vm/ext/zeph/zephtext.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/values/ottools.h"

// The OLE layer's per-thread data, when linked.
extern "C" void KVROI_GiveThreadData(void* data) __attribute__((weak));
// A weak symbol that nothing defines has a null address, so enter, leave and doDestroy test each
// of these functions before calling it.
extern "C" void* KVROI_TakeThreadData() __attribute__((weak));
extern "C" void KVROI_EndThreadData(void* data) __attribute__((weak));

namespace kvvm::zeph {

// ---- Keyword provider ----

class CKV_ComponentKeywords final : public OB_CONTEXT_PROVIDER, public OB_CONTEXT_KEYWORD_HOST {
 public:
  // Both pointers are kept without taking a reference here; release_component_keywords has to run
  // while the session still exists, because uninstall reads it.
  CKV_ComponentKeywords(CKV_Component* component, ob_this* session) : component_(component), session_(session) {}

  // Either interface answers only IUnknown, with the provider.
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_NOINTERFACE;
    // Two interfaces are inherited, so the pointer given out goes through OB_CONTEXT_PROVIDER.
    // uninstall compares along the same path, which keeps the identity test valid.
    if (iid == kvp::IID_IUnknown) {
      *out = static_cast<OB_CONTEXT_PROVIDER*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The new count is kept in a local because refs_ may not be read once the object has deleted
    // itself.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // Makes a ContextKeyword object whose host field points back to this provider, so that the
  // object's reads can arrive at keywordValues. *out stays null on every failure past the first
  // check.
  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT*, OB_OBJECT** out) override {
    if (!out) return kvp::E_FAIL;
    *out = nullptr;
    if (!s || !name || !same_no_case(name, u"Keyword")) return kvp::E_FAIL;
    void* made = nullptr;
    if (!rt_create_obinst(s, u"ContextKeyword", &made) || !made) return kvp::E_FAIL;
    auto* object = static_cast<OB_OBJECT*>(made);
    // The field stores the host interface, not the provider interface. If it cannot be set, the
    // new object is destroyed here because no caller has seen it yet.
    if (ob_set_ptr_field(s, object, OB_SERVICE_HOST_FIELD, static_cast<OB_CONTEXT_KEYWORD_HOST*>(this)) < 0) {
      object->destroy(0, 1);
      return kvp::E_FAIL;
    }
    AddRef();  // the service object's field holds it
    *out = object;
    return kvp::S_OK;
  }

  // The value of the first repository property of that name.
  kvp::HRESULT keywordValues(ob_this*, const char16_t* keyword, std::vector<std::u16string>* out) override {
    // A missing component, a null keyword and an unknown property all end as a null value, and so
    // as E_FAIL with *out untouched.
    const char16_t* value = component_ && keyword ? component_->property(keyword) : nullptr;
    if (!out || !value) return kvp::E_FAIL;
    out->assign(1, value);
    return kvp::S_OK;
  }

  // Installs itself as the session's host provider (the session holds a reference).
  void install() {
    if (session_) ob_set_session_icontext(session_, this);
  }
  void uninstall() {
    // The session may have been given another provider since install; that one is left in place,
    // and only this provider's own entry is cleared.
    if (session_ && session_->firstInterface == static_cast<kvp::IUnknown*>(static_cast<OB_CONTEXT_PROVIDER*>(this))) {
      ob_set_session_icontext(session_, nullptr);
    }
  }

 private:
  // Private, so that the object can end only through Release.
  ~CKV_ComponentKeywords() = default;

  CKV_Component* component_;
  ob_this* session_;
  // Starts at 1 for the creator; release_component_keywords gives that reference back.
  std::atomic<std::uint32_t> refs_{1};
};

// The provider is returned even when component or session is null, but then it is not installed.
// The result is null when memory runs out, which release_component_keywords accepts.
CKV_ComponentKeywords* new_component_keywords(CKV_Component* component, ob_this* session) {
  auto* made = new (std::nothrow) CKV_ComponentKeywords(component, session);
  if (made && component && session) made->install();
  return made;
}

// The creator's reference is dropped last, since uninstall still works on the object's own
// members.
void release_component_keywords(CKV_ComponentKeywords* keywords) {
  if (!keywords) return;
  keywords->uninstall();
  keywords->Release();
}

OB_CONTEXT_KEYWORD_HOST* keyword_host_of(CKV_ComponentKeywords* keywords) { return keywords; }
OB_CONTEXT_PROVIDER* provider_of(CKV_ComponentKeywords* keywords) { return keywords; }

// ---- The component context ----

kvp::HRESULT ZephComponentContext::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown) {
    *out = static_cast<kvp::IUnknown*>(this);
    AddRef();
    return kvp::S_OK;
  }
  *out = nullptr;
  return kvp::E_NOINTERFACE;
}

}  // namespace kvvm::zeph

// The package of a component context, for the call messages of its calls.
extern "C" KVVM_API const char16_t* zeph_component_package(kvp::IUnknown* context) {
  // The cast is unchecked: context has to be null or point to a ZephComponentContext.
  return context != nullptr ? static_cast<kvvm::zeph::ZephComponentContext*>(context)->packageName().c_str() : nullptr;
}

namespace kvvm::zeph {

std::uint32_t ZephComponentContext::Release() {
  const std::uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

// ---- The instance object ----

namespace {

// Lowers the call level, with the end-of-level work at 0 or at the level on
// top of the session's level stack.
void leave_level(ob_this* s) {
  // Counterpart of the increment around createObject. Going from 1 to 0 runs the end-of-level
  // work; with 2 on top of the level stack, going from 3 to 2 runs it as well, while 4 to 3 does
  // not.
  --s->callLevel;
  const std::vector<std::int32_t>& marks = kvvm::rt::run_context(s).levelStack;
  if (s->callLevel == 0 || (!marks.empty() && s->callLevel == marks.back())) rt_hit_level_0(s);
}

}  // namespace

// Builds the session, its helpers and then the instance, storing each in its member as soon as it
// exists. A failure returns without undoing anything, because doDestroy releases whichever members
// are set.
kvp::HRESULT CKV_Object::Initialize() {
  const char16_t* cls = component_->className();
  OB_PROCESS_MGR* manager = nullptr;
  kvp::HRESULT result = kvp::E_FAIL;
  if (ob_get_process_mgr(&manager) != 0 || !manager) {
    if (log_switch()) {
      log_line(u"CKV_Object::Initialize: Session create failed-returned");
      log_line(u"CKV_Object::Initialize: CreateInstance failed for %s", cls);
    }
    return kvp::E_FAIL;
  }
  if (component_->machineCode()) {
    log_line(u"KV Unable to create machine code session for %s", cls);
    return kvp::E_FAIL;
  }
  // An existing session is kept, so a repeated call goes straight on to creating the instance.
  if (!sessionObject_) {
    kvp::IUnknown* made = nullptr;
    if (manager->createSessionWith(nullptr, component_->applicationName(), component_->libraryCount(),
                                   component_->libraries(), 0, &made) < 0 ||
        !made) {
      log_line(u"KV Unable to create session for %s", cls);
      return kvp::E_FAIL;
    }
    // Stored before the context is looked up, so that doDestroy can still release the session when
    // the lookup fails.
    sessionObject_ = made;
    context_ = kvvm::ob::session_calls().context_of(made);
    if (!context_) {
      log_line(u"KV Unable to create session for %s", cls);
      return kvp::E_FAIL;
    }
    componentContext_ = new (std::nothrow) ZephComponentContext(context_, component_->packageName());
    if (log_switch()) log_line(u"CKV_Object::Initialize: Session created.");
    keywords_ = new_component_keywords(component_, context_);
  }
  auto* local = static_cast<OB_LOCAL_SESSION*>(sessionObject_);
  if (local->runtimeClassOf(cls, &class_) >= 0 && class_) {
    // The raised level holds back the end-of-level work until leave_level below. For a session at
    // level 0, createObject runs at 1, and the return to 0 comes only after the new instance has
    // been registered.
    ++context_->callLevel;
    OB_OBJECT* made = nullptr;
    result = local->createObject(cls, &made);
    if (result >= 0 && made) {
      instance_ = made;
      // Registers the address of instance_ itself, not the object's address; doDestroy has to
      // remove the same address.
      instance_->ob_reflist_add(reinterpret_cast<void**>(&instance_), 0, __FILE__, __LINE__);
    }
    leave_level(context_);
  }
  if (log_switch()) {
    log_line(instance_ ? u"CKV_Object::Initialize: CreateInstance succeeded for %s"
                       : u"CKV_Object::Initialize: CreateInstance failed for %s",
             cls);
  }
  // A successful code without an instance still counts as a failure, and so does a class that was
  // not found.
  return instance_ ? result : kvp::E_FAIL;
}

// Makes this object's session current on the calling thread. Without a context nothing is changed
// and 0 is returned.
std::int32_t CKV_Object::enter() {
  if (!context_) return 0;
  rt_set_current_this(context_);
  // Data that leave took from the previous thread is given to this one. The member is cleared so
  // that the same data is not handed over or ended a second time.
  if (threadData_ && KVROI_GiveThreadData) {
    KVROI_GiveThreadData(threadData_);
    threadData_ = nullptr;
  }
  return 1;
}

void CKV_Object::leave() {
  if (KVROI_TakeThreadData) threadData_ = KVROI_TakeThreadData();
}

// Releases what Initialize made, roughly in reverse order. Each member is tested and then nulled,
// so a partly initialised object can pass through here too. The result is a negative destroy code
// or 0.
std::int32_t CKV_Object::doDestroy(ZephStream*) {
  // The kept call holds the session's pool and the instance's interface.
  dropKeptCall();
  if (instanceInterface_) instanceInterface_->Release();
  instanceInterface_ = nullptr;
  // Has to come before the session is released, because uninstall looks into the session.
  release_component_keywords(keywords_);
  keywords_ = nullptr;
  std::int32_t rc = 0;
  if (instance_) {
    OB_OBJECT* instance = instance_;
    // The list entry goes first and instance_ is nulled before destroy, so code reached from
    // destroy finds no instance in this object.
    instance->ob_reflist_remove(reinterpret_cast<void**>(&instance_));
    instance_ = nullptr;
    rc = instance->destroy(0, 1);
    if (log_switch()) {
      log_line(rc >= 0 ? u"CKV_Object::destroy succeeded for %s" : u"CKV_Object::destroy failed for %s",
               component_->className());
    }
    if (component_->debug()) debugNotifyEvent(1);
  }
  if (debugLibrary_) os_closelib(static_cast<kvp::HMODULE>(debugLibrary_));
  debugLibrary_ = nullptr;
  if (componentContext_) componentContext_->Release();
  componentContext_ = nullptr;
  if (sessionObject_) {
    // The session ends with its instance: the process manager lets it go too.
    kvvm::ob::leave_process_mgr(sessionObject_);
    sessionObject_->Release();
  }
  sessionObject_ = nullptr;
  context_ = nullptr;
  // Set when the dispatcher has already called leave: the data is off its thread, and with no
  // later enter to take it, it ends here.
  if (threadData_ && KVROI_EndThreadData) KVROI_EndThreadData(threadData_);
  threadData_ = nullptr;
  return rc < 0 ? rc : 0;
}

// Runs doDestroy under the guard and then deletes the object, which must therefore come from new
// and not be used afterwards. The stream may be null.
void CKV_Object::destroy(ZephStream* stream) {
  guarded(
      Op::Destroy, [](void* p, ZephStream* s) { return static_cast<CKV_Object*>(p)->doDestroy(s); }, this, stream,
      component_, nullptr);
  delete this;
}

}  // namespace kvvm::zeph

using kvvm::zeph::CKV_Object;

extern "C" {

// Pairs a new object with a heap record through which the server calls it. The scripts' session
// does not exist yet; it is made when the dispatcher receives kCodeFirst.
ZephInstanceRecord* ZephComponent_createInstance(ZephComponentRecord* record) {
  if (!record || !record->component) return nullptr;
  CKV_Object* object = record->component->create();
  if (!object) return nullptr;
  auto* made = static_cast<ZephInstanceRecord*>(KvHeap_malloc(sizeof(ZephInstanceRecord)));
  if (!made) {
    // Without a record nobody could reach the object, so it is destroyed at once, with no stream
    // to report to.
    object->destroy(nullptr);
    return nullptr;
  }
  made->dispatch = ZephInstance_dispatch;
  made->object = object;
  return made;
}

// One request runs in a fixed order: convert the name, initialise on kCodeFirst, enter, do the
// call, leave, destroy on kCodeLast, and restore the thread's previous session.
void ZephInstance_dispatch(ZephInstanceRecord* record, ZephStream* stream, ZephRequest8* request,
                           std::int32_t code) {
  using namespace kvvm::zeph;
  if (!record || !record->object) return;
  const char* member8 = request ? request->member : nullptr;
  // A member name of usual length is converted in place; a longer one on
  // the heap. A name of plain ASCII, as names mostly are, is copied as it
  // is read.
  char16_t local[64];
  std::size_t ascii = 0;
  if (member8) {
    // One comparison accepts the bytes 1 to 0x7F: subtracting 1 makes the terminator wrap to the
    // largest unsigned value, and turns 0x80 into 0x7F, which is no longer below the limit.
    while (ascii < std::size(local) && static_cast<unsigned char>(member8[ascii]) - 1u < 0x7Fu) {
      local[ascii] = static_cast<char16_t>(member8[ascii]);
      ++ascii;
    }
  }
  // The terminator has to be found inside the buffer. A name of 63 ASCII characters is copied
  // here; one of 64 fills the buffer without it and takes the converting way.
  const bool copied = !member8 || (ascii < std::size(local) && member8[ascii] == 0);
  const std::int32_t units = !copied ? kvstg_UTF8toUCS2(nullptr, member8, 0) : 0;
  char16_t* name = local;
  // A member call's way is the one laid out straight: its code then takes
  // fewer cache lines.
  if (units >= static_cast<std::int32_t>(std::size(local))) [[unlikely]] {
    name = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((units + 1) * sizeof(char16_t))));
    if (!name) return;
  }
  // Frees a heap name on each way out, including the early return after a failed initialisation.
  struct Owned {
    char16_t* name;
    const char16_t* local;
    ~Owned() {
      if (name != local) KvHeap_free(name);
    }
  } const owned{name, local};
  if (copied) [[likely]] {
    name[ascii] = 0;
  } else {
    kvstg_UTF8toUCS2(name, member8, 0);
  }
  ob_this* saved = rt_get_current_this();
  CKV_Object* object = record->object;
  CKV_Component* component = object->component();
  // The lambda returns 0 and carries the HRESULT in the frame, so a failed Initialize reaches the
  // server as kStatusNotInitialised and does not trigger the fatal policy.
  if (code == kCodeFirst) [[unlikely]] {
    struct Frame {
      CKV_Object* object;
      kvp::HRESULT hr;
    } frame{object, 0};
    const std::int32_t rc = guarded(
        Op::Initialize,
        [](void* p, ZephStream*) -> std::int32_t {
          auto* f = static_cast<Frame*>(p);
          f->hr = f->object->Initialize();
          return 0;
        },
        &frame, stream, component, nullptr);
    if (rc == -99) {
      rt_set_current_this(saved);
      return;
    }
    if (frame.hr == kvp::E_FAIL && stream) set_status(stream, kStatusNotInitialised);
  }
  // Comes after Initialize, which creates the context that enter makes current.
  object->enter();
  // For a name beginning with '$' the code alone selects the action. An empty name calls nothing,
  // though enter, leave and the first and last steps still take place.
  if (name[0] == u'$') [[unlikely]] {
    switch (code) {
      case 4:
      case 6:
        object->activate(stream);
        break;
      case 5:
      case 8:
        object->deactivate(stream);
        break;
      case 9: {
        const std::int32_t reusable = object->canReuse(stream);
        if (stream) {
          stream->endReading();
          stream->writeBoolean(reusable != 0 ? 1 : 0);
        }
        break;
      }
      default:
        break;
    }
  } else if (name[0]) {
    object->setCode(code);
    object->invoke(stream, name);
  }
  // Has to precede destroy: it moves the thread's data into the object, where doDestroy can end
  // it.
  object->leave();
  if (code == kCodeLast) [[unlikely]] {
    object->destroy(stream);
    // The server must not use the record after kCodeLast.
    KvHeap_free(record);
  }
  rt_set_current_this(saved);
}

}  // extern "C"
