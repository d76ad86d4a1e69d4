// Extension libraries: loading, class registration, session notifications,
// and the native method calls of scripts.
#include "base/seams/seams.h"
#include "vm/ext/kvextlib.h"

#include <algorithm>
#include <functional>
#include <cstring>

#include "base/heap/kvheap.h"
#include "platform/dl/dl.h"
#include "vm/ext/kvfacade.h"
#include "vm/ext/kvsession.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"

namespace kvvm::ext {

namespace {

// "External DLL function %s cannot be called from a secured runtime session"
constexpr std::int32_t kSecuredLibrary = 20570;

std::int32_t no_release(OB_NATIVE_CLASS_OBJECT*) { return 0; }

void raise_kvx_error(ob_this* c, std::int32_t id, const char16_t* library, const char16_t* cls,
                     const char16_t* routine) {
  rt_throw_kvx_runtime_error(c, id, library ? library : u"", cls ? cls : u"", routine ? routine : u"");
}
KvxErrorRaiser g_raiser = raise_kvx_error;
KV_SEAM_REGISTER_ONE(g_registration, "kvvm::ext::install_error_raiser", "raise", g_raiser == &raise_kvx_error,
                     KV_SEAM_REAL);

}  // namespace

bool guarded_call(const char16_t* place, const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (...) {
    kvvm::ob::seams().kv_handle_exception(nullptr, place);
    return false;
  }
}

void raise_kvx(ob_this* context, std::int32_t messageId, const char16_t* library, const char16_t* className,
               const char16_t* routineName) {
  g_raiser(context, messageId, library, className, routineName);
}

KvxErrorRaiser install_error_raiser(KvxErrorRaiser raiser) {
  KvxErrorRaiser old = g_raiser;
  g_raiser = raiser ? raiser : raise_kvx_error;
  return old;
}

// ---- Classes --------------------------------------------------------------------------

OBExtensionClass::OBExtensionClass(const char16_t* name, OB_GROUP_DATA* group, std::uint16_t classWord,
                                   OBExtensionLibrary* library, bool visual)
    : header_{no_release}, name_(name ? name : u""), group_(group), classWord_(classWord), library_(library),
      visual_(visual) {}

OBExtensionClass* OBExtensionClass::of(OB_NATIVE_CLASS_OBJECT* header) {
  return header && header->release == no_release ? reinterpret_cast<OBExtensionClass*>(header) : nullptr;
}

namespace {
// A name as a library of that text mode takes it: the UTF-16 text, or an
// 8-bit copy freed when the call returns.
class NameFor {
 public:
  NameFor(const char16_t* name, bool wide) : wide_(name), narrow_(wide ? nullptr : narrow_copy(name)) {}
  ~NameFor() { KvHeap_free(narrow_); }
  NameFor(const NameFor&) = delete;
  NameFor& operator=(const NameFor&) = delete;
  const char16_t* get() const { return narrow_ ? reinterpret_cast<const char16_t*>(narrow_) : wide_; }

 private:
  const char16_t* wide_;
  char* narrow_;
};
}  // namespace

IKV_NativeObject* OBExtensionClass::create(CKV_Session* session, OB_OBJECT* object) {
  KVX_CreateObjectFn fn = visual_ ? library_->create_visual() : library_->create_non_visual();
  if (!fn) return nullptr;
  IKV_NativeObject* native = nullptr;
  const NameFor name(name_.c_str(), library_->wide());
  const std::int32_t status = fn(session_for(session, library_->wide()), object, name.get(), &native);
  return status < 0 ? nullptr : native;
}

std::int32_t OBExtensionLibrary::invoke_global(CKV_Session* session, const char16_t* name, KVCallInfo* call) {
  if (!invokeGlobal_) return kvni::kCallFailed;
  const NameFor n(name, wide());
  return invokeGlobal_(session_for(session, wide()), n.get(), call);
}

std::int32_t OBExtensionLibrary::draw(void* deviceContext, const char16_t* className, KVDrawInfo* info) {
  if (!draw_) return 0;
  const NameFor n(className, wide());
  return draw_(deviceContext, n.get(), info);
}

// ---- Libraries ------------------------------------------------------------------------

OBExtensionLibrary::~OBExtensionLibrary() {
  std::vector<CKV_Session*> left;
  {
    std::lock_guard<std::mutex> guard(lock_);
    left.swap(sessions_);
  }
  if (notify_) {
    for (CKV_Session* s : left) notify_(session_for(s, wide()), kvni::kSessionDetached);
  }
  if (module_) kvp::dl::free_library(module_);
  for (OBExtensionClass* c : classes_) delete c;
}

bool OBExtensionLibrary::name_equals(const char16_t* name) const { return name && same_name(fileName_, name); }

OBExtensionClass* OBExtensionLibrary::find_class(const char16_t* name) {
  std::lock_guard<std::mutex> guard(lock_);
  for (OBExtensionClass* c : classes_) {
    if (same_name(c->name(), name)) return c;
  }
  return nullptr;
}

std::size_t OBExtensionLibrary::class_count() {
  std::lock_guard<std::mutex> guard(lock_);
  return classes_.size();
}

std::int32_t OBExtensionLibrary::register_class(CKV_Session* session, OB_GROUP_DATA* group, std::uint16_t classWord) {
  ob_this* c = session->context();
  const char16_t* name = kvvm::ob::class_name(group, classWord);
  if (!name) return OB_E_FAIL;
  if (find_class(name)) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  for (OBExtensionClass* k : classes_) {
    if (same_name(k->name(), name)) return 0;
  }
  if (!module_) {
    kvp::HMODULE m = kvp::dl::load_library_for(fileName_, reinterpret_cast<const void*>(&kvext_native_call));
    if (!m) return OB_E_FAIL;
    auto version = reinterpret_cast<KVX_GetVersionFn>(kvp::dl::get_proc_address(m, "_KVX_GetVersion@0"));
    const bool wide = version && (version() >> 16) != 0;
    module_ = m;
    createNonVisual_ =
        reinterpret_cast<KVX_CreateObjectFn>(kvp::dl::get_proc_address(m, "_KVX_CreateNonVisualObject@16"));
    createVisual_ = reinterpret_cast<KVX_CreateObjectFn>(kvp::dl::get_proc_address(m, "_KVX_CreateVisualObject@16"));
    invokeGlobal_ =
        reinterpret_cast<KVX_InvokeGlobalFunctionFn>(kvp::dl::get_proc_address(m, "_KVX_InvokeGlobalFunction@12"));
    draw_ = reinterpret_cast<KVX_DrawVisualObjectFn>(kvp::dl::get_proc_address(m, "_KVX_DrawVisualObject@12"));
    notify_ = reinterpret_cast<KVX_NotifyFn>(kvp::dl::get_proc_address(m, "_KVX_Notify@8"));
    textMode_ = wide ? 1 : 0;
    session->set_text_is_wide(wide);
  }
  const bool visual = ob_get_system_class(c, ob_make_class_hndl(group->groupId, classWord)) == 0x4080;
  classes_.push_back(new OBExtensionClass(name, group, classWord, this, visual));
  return 0;
}

void OBExtensionLibrary::attach(CKV_Session* session) {
  if (!notify_ || !session) return;
  bool added = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) {
      sessions_.push_back(session);
      added = true;
    }
  }
  if (added) notify_(session_for(session, wide()), kvni::kSessionAttached);
}

void OBExtensionLibrary::detach(CKV_Session* session) {
  if (!notify_ || !session) return;
  bool removed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(sessions_.begin(), sessions_.end(), session);
    if (it != sessions_.end()) {
      sessions_.erase(it);
      removed = true;
    }
  }
  if (removed) notify_(session_for(session, wide()), kvni::kSessionDetached);
}

std::int32_t OBExtensionLibrary::add_ref() {
  ++refs_;
  return 0;
}

std::int32_t OBExtensionLibrary::release() {
  if (refs_.load() < 1) return OB_E_FAIL;
  if (--refs_ == 0 && class_count() == 0) OBExtensionLibraryManager::instance().remove_library(this);
  return 0;
}

// ---- The manager ------------------------------------------------------------------------

OBExtensionLibraryManager& OBExtensionLibraryManager::instance() {
  // Process-wide and never destroyed: loaded libraries stay loaded until the process ends.
  static OBExtensionLibraryManager* manager = new OBExtensionLibraryManager;
  return *manager;
}

OBExtensionClass* OBExtensionLibraryManager::class_for(CKV_Session* session, const char16_t* fileName,
                                                       OB_GROUP_DATA* group, std::uint16_t classWord) {
  if (!session || !fileName || !*fileName || !group) return nullptr;
  OBExtensionLibrary* library = nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (OBExtensionLibrary* l : libraries_) {
      if (l->name_equals(fileName)) library = l;
    }
    if (!library) {
      library = new OBExtensionLibrary(fileName);
      libraries_.push_back(library);
    }
  }
  if (library->register_class(session, group, classWord) < 0) return nullptr;
  return library->find_class(kvvm::ob::class_name(group, classWord));
}

OBExtensionLibrary* OBExtensionLibraryManager::library_by_module(kvp::HMODULE module) {
  std::lock_guard<std::mutex> guard(lock_);
  for (OBExtensionLibrary* l : libraries_) {
    if (module && l->module() == module) return l;
  }
  return nullptr;
}

void OBExtensionLibraryManager::remove_library(OBExtensionLibrary* library) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(libraries_.begin(), libraries_.end(), library);
    if (it == libraries_.end()) return;
    *it = libraries_.back();  // the last entry moves into its place
    libraries_.pop_back();
  }
  delete library;
}

void OBExtensionLibraryManager::session_ended(CKV_Session* session) {
  std::vector<OBExtensionLibrary*> all;
  {
    std::lock_guard<std::mutex> guard(lock_);
    all = libraries_;
  }
  for (OBExtensionLibrary* l : all) l->detach(session);
}

bool refused_secured(ob_this* c, const char16_t* library) {
  ob_this* root = c;
  while (root && root->parent) root = root->parent;
  if (!root || !root->secureModeFlags) return false;
  kvvm::ob::seams().rt_error(c, kSecuredLibrary, library ? library : u"");
  return true;
}

OBExtensionClass* extension_class(CKV_Session* session, OB_GROUP_DATA* group, std::uint16_t classWord,
                                  const char16_t* libraryName) {
  ob_this* c = session->context();
  if (refused_secured(c, libraryName)) return nullptr;
  OB_RUNTIME_CLASS* rc = ob_get_runtime_class(c, group, classWord);
  if (!rc) return nullptr;
  if (OBExtensionClass* cached = OBExtensionClass::of(rc->nativeObject)) return cached;
  OBExtensionClass* found = OBExtensionLibraryManager::instance().class_for(session, libraryName, group, classWord);
  if (found && !rc->nativeObject) rc->nativeObject = found->header();
  return found;
}

// ---- Native method calls ----------------------------------------------------------------

namespace {

// The call context of one native call.
class OBExtensionNativeMethod final : public OBNativeMethod {
 public:
  OBExtensionNativeMethod(ob_this* context, OBExtensionClass* cls) : OBNativeMethod(context), class_(cls) {}
  OBExtensionClass* extension_class() const { return class_; }

 private:
  OBExtensionClass* class_;
};

}  // namespace

void build_call(ob_this* c, OB_GROUP_DATA* group, const OB_PROTOTYPE& proto, std::uint32_t count,
                const OT_DATA_NODE* given, CallDescription* d) {
  std::vector<OB_PROTO_ARG> formals = kvvm::ob::proto_args(group, proto);
  d->nodes.assign(count, OT_DATA_NODE{0, 0, 0});
  d->owned.assign(count, false);
  ob_push_curr_group(c, group);
  for (std::uint32_t i = 0; i < count && given; ++i) {
    OT_DATA_NODE a = given[i];
    const std::uint16_t pass = i < formals.size() ? static_cast<std::uint16_t>((formals[i].flags >> 1) & 3) : 0;
    if (pass == OB_PASS_REF && ot_is_refpkt(&a)) {
      d->nodes[i] = a;  // the caller's reference: changes reach the caller's variable
      continue;
    }
    if (ot_is_refpkt(&a)) {
      if (OT_DATA_NODE* place = resolve(c, &a)) a = *place;
      a.style &= static_cast<std::uint16_t>(~OT_STYLE_REFKIND);
    }
    if (pass == OB_PASS_READONLY) {
      a.style = static_cast<std::uint16_t>((a.style & ~OT_STYLE_REFKIND) | OT_STYLE_READONLY);
    } else if (!ot_is_null(&a) && a.value && ot_storage(&a) == OT_STORE_POINTER) {
      if (ot_is_array(&a)) {
        a.value = ot_word(ot_copy_array(c, ot_ptr<void>(&a)));
        d->owned[i] = true;
      } else if (ot_is_simple(a.type)) {
        a.value = ot_word(ot_dup_value_data(c, &a));
        d->owned[i] = true;
      }
    }
    d->nodes[i] = a;
  }
  d->list = new CKV_ValueList(c, static_cast<std::uint16_t>(count), count ? d->nodes.data() : nullptr, false);
  for (std::uint32_t i = 0; i < count && i < formals.size(); ++i) {
    d->list->item(static_cast<std::uint16_t>(i))->declare(ot_is_simple(formals[i].type) ? OB_NO_GROUP : group->groupId,
                                                         formals[i].type);
  }
  d->ret = new CKV_OwnedValue(c);
  ot_init_class_data_node(c, &d->ret->own_, proto.returnType);
  d->ret->declare(ot_is_simple(proto.returnType) ? OB_NO_GROUP : group->groupId, proto.returnType);
  if (!ot_is_simple(proto.returnType) && proto.returnType != OT_NO_TYPE &&
      !ob_is_class_enum(c, ob_make_class_hndl(group->groupId, proto.returnType))) {
    OB_GROUP_DATA* rg = group;
    std::uint16_t rw = proto.returnType;
    if (ob_class_indirect(c, &rg, &rw) && rg) d->info.returnClass = ob_get_runtime_class(c, rg, rw);
  }
  ob_pop_curr_group(c, 1);
  d->info.pArgs = d->list;
  d->info.returnValue = d->ret;
}

void hand_over_return(ob_this* c, CallDescription* d) {
  if (!d->ret) return;
  ot_set_return_val(c, &d->ret->own_);
  // The return slot owns a text, blob, date or array now: the call's release
  // must not free it under the caller.
  if (ot_is_simple(d->ret->own_.type) || ot_is_array(&d->ret->own_)) d->ret->own_.value = 0;
}

void release_call(ob_this* c, CallDescription* d) {
  for (std::size_t i = 0; i < d->nodes.size(); ++i) {
    if (d->owned[i]) ot_free_out_node(c, &d->nodes[i]);
  }
  if (d->ret) ot_free_out_node(c, &d->ret->own_);
  delete d->list;
  delete d->ret;
  d->list = nullptr;
  d->ret = nullptr;
}

namespace {

// The ancestor's constructor (0) or destructor (1) event.
void run_ancestor_event(ob_this* c, OB_GROUP_DATA* group, std::uint16_t classWord, OB_OBJECT* object,
                        std::uint16_t routine) {
  OB_RUNTIME_CLASS* rc = ob_get_runtime_class(c, group, classWord);
  if (!rc || rc->ancestor == OB_NO_CLASS) return;
  OB_GROUP_DATA* ag = group;
  std::uint16_t aw = rc->ancestor;
  if (!ob_class_indirect(c, &ag, &aw) || !ag) return;
  OB_RUNTIME_CLASS* ancestor = ob_get_runtime_class(c, ag, aw);
  OT_DATA_NODE result{};
  if (ancestor) ob_runtime_class_invoke_static(ancestor, c, object, routine, 0, nullptr, &result);
}

}  // namespace

}  // namespace kvvm::ext

using namespace kvvm::ext;

std::int32_t kvext_native_call(ob_this* c, OB_GROUP_DATA* group, std::uint16_t classWord, const OB_PROTOTYPE* proto,
                               std::uint16_t routine, const char16_t* libraryName, const char16_t* routineName,
                               std::uint32_t argCount) {
  CKV_Session* session = kvext_session_of(c);
  if (!session || !group || !proto) return 0;
  OBExtensionClass* cls = extension_class(session, group, classWord, libraryName);
  if (!cls) return 0;
  auto* object = static_cast<OB_OBJECT*>(c->currentInstance);
  auto* call = new OBExtensionNativeMethod(c, cls);
  session->push_call(call);
  // Texts the extension hands its values are in its library's text mode.
  const bool wasWide = session->text_is_wide();
  session->set_text_is_wide(cls->library()->wide());
  const char16_t* library = cls->library()->file_name().c_str();
  std::int32_t answer = 1;
  if (routine == 0 && object) {
    // The constructor: the session is attached, the native object made, then the ancestor's constructor runs.
    cls->library()->attach(session);
    if (!ob_get_underlying_object(c, object)) {
      IKV_NativeObject* native = nullptr;
      const bool ok = guarded_call(u"OBExtensionNativeMethod::CreateObject", [&] { native = cls->create(session, object); });
      if (!ok) raise_kvx(c, 20602, library, cls->name().c_str(), routineName);
      if (native) {
        ob_set_underlying_object(c, object, native);
      } else {
        answer = 0;
      }
    }
    run_ancestor_event(c, group, classWord, object, 0);
  } else if (routine == 1 && object) {
    run_ancestor_event(c, group, classWord, object, 1);
    if (auto* native = static_cast<IKV_NativeObject*>(ob_get_underlying_object(c, object))) {
      if (!guarded_call(u"OBExtensionNativeMethod::DestroyObject", [&] { native->Destroy(); })) {
        raise_kvx(c, 20603, library, cls->name().c_str(), routineName);
      }
    }
    ob_set_underlying_object(c, object, nullptr);
  } else {
    CallDescription d;
    build_call(c, group, *proto, argCount, static_cast<const OT_DATA_NODE*>(c->argList), &d);
    call->set_call(&d.info);
    std::int32_t status = kvni::kCallFailed;
    const bool ran = guarded_call(u"OBNativeMethod::Invoke", [&] {
      if (object) {
        // The native object gets the session in its library's text mode.
        if (auto* native = static_cast<IKV_NativeObject*>(ob_get_underlying_object(c, object))) {
          status = native->Invoke(session_for(session, cls->library()->wide()), object, routine, &d.info);
        }
      } else {
        status = cls->library()->invoke_global(session, routineName, &d.info);
      }
    });
    if (ran && status == 0) {
      hand_over_return(c, &d);
    } else {
      raise_kvx(c, 20599, library, cls->name().c_str(), routineName);
    }
    call->set_call(nullptr);
    release_call(c, &d);
  }
  session->set_text_is_wide(wasWide);
  session->pop_call(call);
  delete call;
  return answer;
}
