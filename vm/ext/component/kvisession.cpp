// Sessions and contexts of generated components. A session is the
// component's handle on a runtime: made from an application name and a
// library list, it creates its runtime on first need and owns it; made over
// an existing runtime, it only borrows it. Its context object carries the
// host's provider of context services.
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/dkv/remote/obcontext.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "platform/kernel/kernel.h"

// The window layer's runtimes and the OLE layer, when they are linked.
extern "C" ob_this* FN_RuntimeCreate(void* instance, const char16_t* application, const char16_t* const* libraries,
                                     std::uint32_t libraryCount, kvstg_context* storage, std::int32_t machineCode,
                                     ob_this* sharing, std::int32_t* ok) __attribute__((weak));
extern "C" std::int32_t FN_RuntimeDestroy(ob_this* session) __attribute__((weak));
extern "C" std::uint32_t KVROI_Init() __attribute__((weak));
// The context services' host provider of a session, when linked.
extern "C" void ob_set_session_icontext(ob_this* context, OB_CONTEXT_PROVIDER* provider) __attribute__((weak));
// The reflection's lookups by name: 0 with a definition (no reference yet).
extern "C" std::int32_t OBFindClassDefinition(ob_this* context, void* session, const char16_t* name, void** out)
    __attribute__((weak));
extern "C" std::int32_t OBFindTypeDefinition(ob_this* context, void* session, const char16_t* name, void** out)
    __attribute__((weak));
extern "C" std::int32_t OBFindScriptDefinition(ob_this* context, void* session, const char16_t* name, void** out)
    __attribute__((weak));
extern "C" std::uint32_t KVROI_Term() __attribute__((weak));

namespace {

using kvvm::ext::kvi::answer;

// The runtime is marked as one of generated components in its host word.
constexpr std::uint32_t kComponentRuntime = 0x8;
constexpr std::uint32_t kStorageFlags = 0x2002;

// The parent runtimes shared by the sessions of CreateKVISession, one per
// runtime kind. Once made, a shared runtime lives to the end of the process:
// a cache made after the last one went away starts from the same places.
// The cache's pointer, its count, its runtimes and these places are kept
// under one lock, so that sessions made and released on several threads
// share one cache and one parent of a kind.
std::mutex g_cacheLock;
ob_this* g_sharedRuntime[2] = {nullptr, nullptr};
kvstg_context* g_sharedStorage[2] = {nullptr, nullptr};

class SharedRuntimeCache {
 public:
  static SharedRuntimeCache* acquire() {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    SharedRuntimeCache* c = current_;
    if (!c) {
      c = new (std::nothrow) SharedRuntimeCache();
      if (!c) return nullptr;
      current_ = c;
    }
    ++c->refs_;
    return c;
  }
  void release() {
    std::unique_lock<std::mutex> guard(g_cacheLock);
    if (--refs_ != 0) return;
    current_ = nullptr;
    guard.unlock();
    delete this;
  }
  // The shared runtime of the kind, made on first need; none when it cannot be made.
  ob_this* runtime(std::int32_t kind) {
    std::lock_guard<std::mutex> guard(g_cacheLock);
    const int k = kind == 0 ? 0 : 1;
    if (!runtimes_[k] && FN_RuntimeCreate) {
      kvstg_context* storage = kvstg_begin_allocflags(0, kStorageFlags);
      if (storage) {
        std::int32_t ok = 0;
        ob_this* made = FN_RuntimeCreate(kvvm_module(), nullptr, nullptr, 0, storage, kind, nullptr, &ok);
        if (made) {
          made->hostFlags |= kComponentRuntime;
          runtimes_[k] = g_sharedRuntime[k] = made;
          storages_[k] = g_sharedStorage[k] = storage;
        } else {
          kvstg_end(storage);
        }
      }
    }
    return runtimes_[k];
  }
  static void* kvvm_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&CreateKVISession)); }

 private:
  SharedRuntimeCache() {
    for (int k = 0; k < 2; ++k) {
      runtimes_[k] = g_sharedRuntime[k];
      storages_[k] = g_sharedStorage[k];
    }
  }
  static inline SharedRuntimeCache* current_ = nullptr;
  std::int32_t refs_ = 0;
  ob_this* runtimes_[2];
  kvstg_context* storages_[2];
};

// A component host's provider installed as a session's host provider.
class ProviderForSession final : public OB_CONTEXT_PROVIDER {
 public:
  explicit ProviderForSession(IKVIHostContextProvider* inner) : inner_(inner) { inner_->addRef(); }
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_NOINTERFACE;
    *out = iid == kvp::IID_IUnknown ? static_cast<OB_CONTEXT_PROVIDER*>(this) : nullptr;
    if (!*out) return kvp::E_NOINTERFACE;
    AddRef();
    return kvp::S_OK;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  kvp::HRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT* receiver, OB_OBJECT** out) override {
    return inner_->createService(s, name, receiver, out);
  }
  IKVIHostContextProvider* inner() const { return inner_; }

 private:
  ~ProviderForSession() { inner_->release(); }
  IKVIHostContextProvider* inner_;
  std::atomic<std::uint32_t> refs_{1};
};

// A session's host provider seen as a component host's.
class ProviderForComponent final : public IKVIHostContextProvider {
 public:
  explicit ProviderForComponent(OB_CONTEXT_PROVIDER* inner) : inner_(inner) { inner_->AddRef(); }
  KVIRESULT queryInterface(const KVIID& iid, void** out) override { return inner_->QueryInterface(iid, out); }
  std::uint32_t addRef() override { return ++refs_; }
  std::uint32_t release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  KVIRESULT createService(ob_this* s, const char16_t* name, OB_OBJECT* receiver, OB_OBJECT** out) override {
    return inner_->createService(s, name, receiver, out);
  }

 private:
  ~ProviderForComponent() { inner_->Release(); }
  OB_CONTEXT_PROVIDER* inner_;
  std::atomic<std::uint32_t> refs_{1};
};

// The host provider of a session context as a component host's, with a
// reference; none when the session has none.
IKVIHostContextProvider* session_provider(ob_this* s) {
  auto* p = s ? static_cast<OB_CONTEXT_PROVIDER*>(s->firstInterface) : nullptr;
  if (!p) return nullptr;
  if (auto* mine = dynamic_cast<ProviderForSession*>(p)) {
    mine->inner()->addRef();
    return mine->inner();
  }
  return new (std::nothrow) ProviderForComponent(p);
}

class ContextObject final : public IKVIContext, public IKVIContextRecord, kvvm::ext::kvi::AtomicCounted {
 public:
  explicit ContextObject(IKVIHostContextProvider* provider) : provider_(provider) {
    if (provider_) provider_->addRef();
  }
  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    return answer(iid, out, {{&IID_IKVIContext, static_cast<IKVIContext*>(this)},
                             {&IID_IKVIContextRecord, static_cast<IKVIContextRecord*>(this)}});
  }
  std::uint32_t addRef() override { return hold(); }
  std::uint32_t release() override { return drop(this); }
  void deleteThis() override { delete this; }
  KVIRESULT getContext(IKVIHostContextProvider** out) override {
    if (!out) return KVI_FAIL;
    *out = provider_;
    if (provider_) provider_->addRef();
    return KVI_OK;
  }
  KVIRESULT getContextService(IKVISession* session, IKVIString* name, IKVIInstance* caller,
                              IKVIInstance** out) override {
    if (!provider_ || !session || !name || !caller || !out) return KVI_FAIL;
    IKVISessionRuntime* runtime = nullptr;
    ob_this* context = kvvm::ext::kvi::context_of(session, &runtime);
    if (!context) return KVI_FAIL;
    runtime->release();
    IKVIInstanceRecord* record = nullptr;
    if (caller->queryInterface(IID_IKVIInstanceRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return KVI_FAIL;
    }
    OB_OBJECT* receiver = nullptr;
    const KVIRESULT got = record->getInstance(&receiver);
    record->release();
    const char16_t* text = nullptr;
    if (got != KVI_OK || name->getText(&text) != KVI_OK || !text) return KVI_FAIL;
    OB_OBJECT* made = nullptr;
    if (provider_->createService(context, text, receiver, &made) < 0 || !made) return KVI_FAIL;
    IKVIInstanceRecord* wrapped = nullptr;
    return kvvm::ext::kvi::face_of(CreateKVIInstanceRuntime(made, session, &wrapped), &wrapped, IID_IKVIInstance, out);
  }

 private:
  ~ContextObject() {
    if (provider_) provider_->release();
  }
  IKVIHostContextProvider* provider_;
};

class SessionObject final : public IKVISession, public IKVISessionOptions, public IKVISessionRuntime {
 public:
  // Over an existing runtime.
  SessionObject(ob_this* runtime, IKVIString* libraryList) : runtime_(runtime) { keep_list(libraryList); }
  // With a runtime of its own, made on first need.
  SessionObject(IKVIString* application, IKVIString* libraryList, std::int32_t flag, IKVIContext* context)
      : application_(application), flag_(flag), context_(context), owns_(true) {
    if (application_) application_->addRef();
    if (context_) context_->addRef();
    keep_list(libraryList);
  }

  // False when the list's text is missing or empty.
  bool has_libraries() const { return !names_.empty(); }
  void share_runtimes(SharedRuntimeCache* cache) { cache_ = cache; }  // takes the reference
  void set_context(IKVIContext* context) { context_ = context; }  // takes the reference

  KVIRESULT queryInterface(const KVIID& iid, void** out) override {
    // Every value and instance asks for the runtime interface when it is
    // made: that answer comes first.
    if (out && iid == IID_IKVISessionRuntime) {
      addRef();
      *out = static_cast<IKVISessionRuntime*>(this);
      return KVI_OK;
    }
    return answer(iid, out, {{&IID_IKVISession, static_cast<IKVISession*>(this)},
                             {&IID_IKVISessionOptions, static_cast<IKVISessionOptions*>(this)},
                             {&IID_IKVISessionRuntime, static_cast<IKVISessionRuntime*>(this)}});
  }
  std::uint32_t addRef() override { return refs_.fetch_add(1) + 1; }
  // The last release ends the session with its runtime bound to the calling
  // thread; afterwards the thread is bound as it was before (to nothing when
  // it was bound to the runtime that is gone).
  std::uint32_t release() override {
    // A reference that is not the last goes without binding the thread:
    // every value and instance of the session holds one. The last binds it
    // after its step, since nobody holds a reference to take one then.
    const std::uint32_t left = refs_.fetch_sub(1) - 1;
    if (left != 0) return left;
    end_session();
    return 0;
  }
  // The session's end, after its last reference went: a call of its own,
  // so that release, which every value of every call makes, saves no
  // registers for it.
  [[gnu::noinline]] void end_session() {
    kvvm::rt::TaskSlots saved = kvvm::rt::task_slots();
    ob_this* const bound = runtime_;
    if (bound) rt_move_thread(bound);
    const bool owned = owns_;
    deleteThis();
    if (owned && bound && saved.current == bound) saved = kvvm::rt::TaskSlots{};
    kvvm::rt::task_slots() = saved;
  }
  void deleteThis() override { delete this; }

  KVIRESULT createInstanceByName(IKVIString* className, IKVIInstance** out) override {
    if (!className || !out || ensureRuntime() != KVI_OK) return KVI_FAIL;
    return CreateKVIInstanceByName(className, static_cast<IKVISession*>(this), out);
  }
  KVIRESULT findClassDefinition(IKVIString* name, IKVIUnknown** out) override {
    return find(OBFindClassDefinition, name, out);
  }
  KVIRESULT findTypeDefinition(IKVIString* name, IKVIUnknown** out) override {
    return find(OBFindTypeDefinition, name, out);
  }
  KVIRESULT findScriptDefinition(IKVIString* name, IKVIUnknown** out) override {
    return find(OBFindScriptDefinition, name, out);
  }
  KVIRESULT getContext(IKVIContext** out) override {
    if (!out || ensureRuntime() != KVI_OK) return KVI_FAIL;
    IKVIHostContextProvider* provider = session_provider(runtime_);
    IKVIContextRecord* record = nullptr;
    const KVIRESULT made = CreateKVIContextRuntime(provider, &record);
    if (provider) provider->release();
    if (made != KVI_OK || !record) return KVI_FAIL;
    const KVIRESULT rc = record->queryInterface(IID_IKVIContext, reinterpret_cast<void**>(out));
    record->release();
    return rc;
  }
  KVIRESULT getLibraryList(IKVIString** out) override {
    if (!out) return KVI_FAIL;
    *out = libraryList_;
    if (libraryList_) libraryList_->addRef();
    return KVI_OK;
  }
  KVIRESULT getRuntime(ob_this** out) override {
    if (!out || ensureRuntime() != KVI_OK) return KVI_FAIL;
    *out = runtime_;
    return KVI_OK;
  }

  KVIRESULT getOption(std::int32_t bit, std::int32_t* out) override {
    if (!out || bit < 0 || bit > 6 || !runtime_) return KVI_FAIL;
    *out = (runtime_->secureModeFlags >> bit) & 1u;
    return KVI_OK;
  }
  KVIRESULT setOption(std::int32_t bit, std::int32_t flag) override {
    if (bit < 0 || bit > 6 || !runtime_) return KVI_FAIL;
    if (flag) {
      runtime_->secureModeFlags |= 1u << bit;
    } else {
      runtime_->secureModeFlags &= ~(1u << bit);
    }
    return KVI_OK;
  }

  KVIRESULT createInstance(OB_OBJECT* object, IKVIInstance** out) override {
    if (!out || ensureRuntime() != KVI_OK) return KVI_FAIL;
    IKVIInstanceRecord* record = nullptr;
    if (CreateKVIInstanceRuntime(object, static_cast<IKVISession*>(this), &record) != KVI_OK || !record) {
      return KVI_FAIL;
    }
    const KVIRESULT rc = record->queryInterface(IID_IKVIInstance, reinterpret_cast<void**>(out));
    record->release();
    return rc;
  }
  // Making a runtime binds it to the thread: the caller's binding is put back
  // afterwards, since each call of an instance binds its own session.
  KVIRESULT ensureRuntime() override { return runtime_ ? KVI_OK : first_runtime(); }
  // The runtime made on first need: a call of its own, so that the answer
  // for a runtime already made, which every value made asks for, is a test.
  [[gnu::noinline]] KVIRESULT first_runtime() {
    if (!owns_ || names_.empty() || !FN_RuntimeCreate) return KVI_FAIL;
    const kvvm::rt::TaskSlots saved = kvvm::rt::task_slots();
    const KVIRESULT rc = make_runtime();
    kvvm::rt::task_slots() = saved;
    return rc;
  }
  KVIRESULT make_runtime() {
    const char16_t* application = nullptr;
    if (application_ && application_->getText(&application) != KVI_OK) return KVI_FAIL;
    if (!storage_) storage_ = kvstg_begin_allocflags(0, kStorageFlags);
    if (!storage_) return KVI_FAIL;
    std::int32_t ok = 0;
    const std::int32_t kind = flag_ == 0 ? 1 : 0;
    ob_this* parent = cache_ ? cache_->runtime(kind) : nullptr;
    ob_this* made = FN_RuntimeCreate(SharedRuntimeCache::kvvm_module(), application, names_.data(),
                                     static_cast<std::uint32_t>(names_.size()), storage_, kind, parent, &ok);
    if (!made) return KVI_FAIL;
    runtime_ = made;
    parent_ = parent;
    rt_set_error_hook(runtime_, signalComponentError);
    runtime_->hostFlags |= kComponentRuntime;
    if (IKVIHostContextProvider* provider = host_provider()) {
      // The session keeps its own reference on what it is given.
      if (ob_set_session_icontext) {
        if (auto* installed = new (std::nothrow) ProviderForSession(provider)) {
          ob_set_session_icontext(runtime_, installed);
          installed->Release();
        }
      }
      provider->release();
    }
    if (KVROI_Init) KVROI_Init();
    return KVI_OK;
  }

  // The parent runtime the session's runtime was made with (tests).
  ob_this* parentRuntime() const { return parent_; }

  KVIRESULT releaseRuntime() override {
    if (!owns_ || !runtime_) return KVI_OK;
    if (FN_RuntimeDestroy) FN_RuntimeDestroy(runtime_);
    runtime_ = nullptr;
    if (KVROI_Term) KVROI_Term();
    if (storage_) kvstg_end(storage_);
    storage_ = nullptr;
    return KVI_OK;
  }

 private:
  ~SessionObject() {
    releaseRuntime();
    if (storage_) kvstg_end(storage_);
    if (libraryList_) libraryList_->release();
    if (application_) application_->release();
    if (context_) context_->release();
    if (cache_) cache_->release();
  }

  using Finder = std::int32_t (*)(ob_this*, void*, const char16_t*, void**);
  // A definition by name in the session's runtime, with one reference for the caller.
  KVIRESULT find(Finder finder, IKVIString* name, IKVIUnknown** out) {
    if (!name || !out) return KVI_FAIL;
    *out = nullptr;
    const char16_t* text = nullptr;
    if (!finder || ensureRuntime() != KVI_OK || name->getText(&text) != KVI_OK || !text) return KVI_FAIL;
    void* found = nullptr;
    if (finder(runtime_, static_cast<IKVISession*>(this), text, &found) < 0 || !found) return KVI_FAIL;
    *out = static_cast<IKVIUnknown*>(found);
    (*out)->addRef();
    return KVI_OK;
  }

  // The list's names: its text split at each ";" (empty names stay).
  void keep_list(IKVIString* list) {
    const char16_t* text = nullptr;
    if (!list || list->getText(&text) != KVI_OK || !text || !text[0]) return;
    list->addRef();
    libraryList_ = list;
    names_text_ = text;
    names_text_.push_back(u'\0');
    names_.push_back(names_text_.data());
    for (std::size_t i = 0; i + 1 < names_text_.size(); ++i) {
      if (names_text_[i] != u';') continue;
      names_text_[i] = u'\0';
      names_.push_back(names_text_.data() + i + 1);
    }
  }

  // The provider behind the session's context object, with a reference.
  IKVIHostContextProvider* host_provider() {
    if (!context_) return nullptr;
    IKVIContextRecord* record = nullptr;
    if (context_->queryInterface(IID_IKVIContextRecord, reinterpret_cast<void**>(&record)) != KVI_OK || !record) {
      return nullptr;
    }
    IKVIHostContextProvider* provider = nullptr;
    if (record->getContext(&provider) != KVI_OK) provider = nullptr;
    record->release();
    return provider;
  }

  ob_this* runtime_ = nullptr;
  ob_this* parent_ = nullptr;
  SharedRuntimeCache* cache_ = nullptr;
  kvstg_context* storage_ = nullptr;
  IKVIString* application_ = nullptr;
  IKVIString* libraryList_ = nullptr;
  std::u16string names_text_;
  std::vector<const char16_t*> names_;
  std::int32_t flag_ = 0;
  IKVIContext* context_ = nullptr;
  bool owns_ = false;
  std::atomic<std::uint32_t> refs_{0};
};

}  // namespace

namespace kvvm::ext::kvi {

// The session context of a session, with its runtime interface and a
// reference of it. A session of this library's is read in place (every
// value of every call is made so); another's is asked through its runtime
// interface.
ob_this* context_of(IKVISession* session, IKVISessionRuntime** runtime) {
  *runtime = nullptr;
  if (!session) return nullptr;
  if (SessionObject* own = own_object<SessionObject>(session)) {
    ob_this* context = nullptr;
    if (own->getRuntime(&context) != KVI_OK || !context) return nullptr;
    own->addRef();
    *runtime = own;
    return context;
  }
  void* face = nullptr;
  if (session->queryInterface(IID_IKVISessionRuntime, &face) != KVI_OK || !face) return nullptr;
  *runtime = static_cast<IKVISessionRuntime*>(face);
  ob_this* context = nullptr;
  if ((*runtime)->getRuntime(&context) != KVI_OK || !context) {
    (*runtime)->release();
    *runtime = nullptr;
    return nullptr;
  }
  return context;
}

void end_shared_runtimes() {
  std::lock_guard<std::mutex> guard(g_cacheLock);
  for (int k = 0; k < 2; ++k) {
    if (g_sharedRuntime[k] && FN_RuntimeDestroy) FN_RuntimeDestroy(g_sharedRuntime[k]);
    if (g_sharedStorage[k]) kvstg_end(g_sharedStorage[k]);
    g_sharedRuntime[k] = nullptr;
    g_sharedStorage[k] = nullptr;
  }
}

}  // namespace kvvm::ext::kvi

extern "C" {

KVIRESULT CreateKVIContextRuntime(IKVIHostContextProvider* provider, IKVIContextRecord** out) {
  if (!out) return KVI_FAIL;
  return kvvm::ext::kvi::hand_out(static_cast<IKVIContextRecord*>(new (std::nothrow) ContextObject(provider)), out);
}

KVIRESULT CreateKVISessionEx(IKVIString* application, IKVIString* libraryList, std::int32_t flag,
                             IKVIContext* context, IKVISession** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!libraryList) return KVI_FAIL;
  auto* made = new (std::nothrow) SessionObject(application, libraryList, flag, context);
  if (!made) return KVI_FAIL;
  made->addRef();
  if (!made->has_libraries()) {
    made->release();
    return KVI_FAIL;
  }
  *out = made;
  return KVI_OK;
}

KVIRESULT CreateKVISession(IKVIString* application, IKVIString* libraryList, std::int32_t flag, IKVIContext* context,
                           IKVISession** out) {
  const KVIRESULT rc = CreateKVISessionEx(application, libraryList, flag, context, out);
  if (rc != KVI_OK) return rc;
  SharedRuntimeCache* cache = SharedRuntimeCache::acquire();
  if (!cache) {
    (*out)->release();
    *out = nullptr;
    return KVI_FAIL;
  }
  static_cast<SessionObject*>(*out)->share_runtimes(cache);
  return KVI_OK;
}

KVIRESULT CreateKVISessionRuntime(ob_this* runtime, IKVISessionRuntime** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!runtime) return KVI_FAIL;
  // The list string: the runtime's libraries joined with ";".
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(runtime, &count);
  std::u16string joined;
  for (std::uint32_t i = 0; names && i < count; ++i) {
    if (i) joined += u';';
    joined += names[i] ? names[i] : u"";
  }
  if (names) kvstg_fee(runtime->storage, names);
  if (count == 0) return KVI_FAIL;
  IKVIString* list = nullptr;
  if (CreateKVIString(joined.c_str(), &list) != KVI_OK) return KVI_FAIL;
  auto* made = new (std::nothrow) SessionObject(runtime, list);
  list->release();
  if (!made) return KVI_FAIL;
  made->addRef();
  IKVIContextRecord* record = nullptr;
  IKVIContext* context = nullptr;
  IKVIHostContextProvider* provider = session_provider(runtime);
  const KVIRESULT made_context = CreateKVIContextRuntime(provider, &record);
  if (provider) provider->release();
  if (made_context != KVI_OK || !record ||
      record->queryInterface(IID_IKVIContext, reinterpret_cast<void**>(&context)) != KVI_OK) {
    if (record) record->release();
    made->release();
    return KVI_FAIL;
  }
  record->release();
  made->set_context(context);
  *out = made;
  return KVI_OK;
}

}  // extern "C"
