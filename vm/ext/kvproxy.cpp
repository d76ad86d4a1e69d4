// Objects that stand for native objects: creation, the native object's
// attachment and end, and the calls of their methods.
#include "vm/ext/kvproxy.h"

#include <atomic>
#include <vector>

#include "base/heap/kvheap.h"
#include "vm/ext/kvextlib.h"
#include "vm/ext/kvfacade.h"
#include "vm/ext/kvsession.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/trace/trhook.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace kvvm::ext {

namespace {

// These ids go to rt_error: the first from both invokeDynamic methods, the other two from
// arguments_pass.
constexpr std::int32_t kDynamicNotFound = 20565;
constexpr std::int32_t kNotNonVisual = 20577;
constexpr std::int32_t kReferenceToPosted = 20573;

void rt_error(ob_this* c, std::int32_t id) { kvvm::ob::seams().rt_error(c, id, nullptr); }

// The argument values of a call: those given, else the top of the expression stack.
std::vector<OT_DATA_NODE> call_arguments(ob_this* c, std::uint32_t count, const OT_DATA_NODE* args) {
  // The result is also empty when the expression stack is missing or holds fewer than count slots,
  // so callers size the call by the vector and not by count.
  std::vector<OT_DATA_NODE> v;
  if (!count) return v;
  if (args) return std::vector<OT_DATA_NODE>(args, args + count);
  auto* top = static_cast<OT_EXPR_SLOT*>(c->exprStackTop);
  auto* base = static_cast<OT_EXPR_SLOT*>(c->exprStackBase);
  if (!top || !base || top - base < static_cast<std::ptrdiff_t>(count)) return v;
  // The stack top points one past the last slot, so the walk runs from the oldest argument to the
  // newest: with count 2 and the top at slot 5, slots 3 and 4 are taken in that order.
  for (OT_EXPR_SLOT* slot = top - count; slot < top; ++slot) v.push_back(slot->node);
  return v;
}

// Objects passed by value must be nonvisual: of an autoinstantiated class,
// or of the system classes nonvisualobject, resultset, corbaobject or
// resultsets. A posted call takes no references at all.
bool arguments_pass(ob_this* c, const std::vector<OT_DATA_NODE>& values, bool posted) {
  // The first value that fails raises its error and ends the check. Both callers run this before
  // they build the call description, so a refusal leaves nothing to undo.
  for (const OT_DATA_NODE& v : values) {
    if (ot_is_refpkt(&v)) {
      if (!posted) continue;
      rt_error(c, kReferenceToPosted);
      return false;
    }
    // Only a live reference to a single object needs the class check. Nulls, arrays, simple types,
    // enumerated values and whatever is not stored as a pointer pass as they are.
    if (ot_is_null(&v) || !v.value || ot_is_array(&v) || ot_is_simple(v.type) || v.type >= 0xC000 ||
        ot_storage(&v) != OT_STORE_POINTER || (v.style & OT_STYLE_ENUM)) {
      continue;
    }
    OB_RUNTIME_CLASS* rc = ob_get_obinst_class_ref(ot_ptr<OB_OBJECT>(&v));
    if (!rc || !rc->group) continue;
    const ob_class_hndl h = ob_make_class_hndl(rc->group->groupId, rc->classWord);
    if (obIsClassAutoinstantiate(c, h)) continue;
    const std::uint16_t system = ob_get_system_class(c, h);
    if (system == 0x407A || system == 0x40A1 || system == 0x4103 || system == 0x4105) continue;
    rt_error(c, kNotNonVisual);
    return false;
  }
  return true;
}

// The routine of a routine slot of the class or an ancestor, with the class that defines it.
struct SlotRoutine {
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t classWord = OB_NO_CLASS;
  OB_PROTOTYPE* proto = nullptr;
};

// ob_get_prototype gets the addresses of the group and class word, so r starts at the class asked
// about and can end at the ancestor that defines the routine. proto stays null when the slot has
// no routine, and callers must test it before they use method_name.
SlotRoutine slot_routine(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, std::uint16_t routine) {
  SlotRoutine r{g, w, nullptr};
  OB_PROTO_ELEMENT* e = ob_get_prototype(c, &r.group, &r.classWord, routine);
  r.proto = e ? e->proto : nullptr;
  return r;
}

// Offset 0xFFFF means that there is no name. The result is null then, and also when the group or
// its type section is missing.
const char16_t* pool_name(OB_GROUP_DATA* g, std::uint32_t offset) {
  const auto* section = g ? static_cast<const OB_TYPEDEF*>(g->typeSection) : nullptr;
  return section && offset != 0xFFFF ? kvvm::ob::conpool_text(section->names, offset) : nullptr;
}

// The name a native object knows a method by: its external name, else its name.
const char16_t* method_name(const SlotRoutine& r) {
  const char16_t* alias = pool_name(r.group, r.proto->alias);
  if (alias && *alias) return alias;
  // A leading plus sign is not part of the name the native object sees: "+open" is passed on as
  // "open". An external name is used unchanged.
  const char16_t* n = pool_name(r.group, r.proto->name);
  return n && n[0] == u'+' ? n + 1 : n;
}

// The call context of a proxy's native call.
class OBProxyNativeMethod final : public OBNativeMethod {
 public:
  using OBNativeMethod::OBNativeMethod;
};

}  // namespace

// ---- Life ---------------------------------------------------------------------------------

std::int32_t OB_OBJECT_PROXY::create(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, OB_OBJECT_PROXY** out) {
  *out = nullptr;
  if (!c || !g) return OB_E_FAIL;
  const bool traced = kvvm::trace::wants(c, 5);
  if (traced) kvvm::trace::report_object(c, 5, 1, g->groupId, w, nullptr);
  ob_push_curr_group(c, g);
  auto* proxy = new OB_OBJECT_PROXY;
  // A proxy runs no constructor and no destructor event.
  proxy->noDestructor = 1;
  // initialize runs with the class's group as the current one, and the pop follows at once so that
  // success and failure both leave the group stack as it was.
  const std::int32_t result = proxy->initialize(c, g, w, nullptr);
  ob_pop_curr_group(c, 1);
  if (result < 0) {
    proxy->destroy(0, 1);
    proxy = nullptr;
  }
  // The closing report is written only if the opening one was and tracing is still wanted; after a
  // failure it carries a null proxy.
  if (traced && kvvm::trace::wants(c, 5)) kvvm::trace::report_object(c, 5, 2, g->groupId, w, proxy);
  *out = proxy;
  return proxy ? 0 : OB_E_FAIL;
}

// The result is null for an instance that is not a proxy, so this also serves as the type test.
OB_OBJECT_PROXY* OB_OBJECT_PROXY::of(OB_OBJECT* instance) { return dynamic_cast<OB_OBJECT_PROXY*>(instance); }

// The native object of one proxy and its copies, with the module of the
// library that made it; each proxy holding it holds a reference of that
// library.
struct OB_OBJECT_PROXY::NativeHolder {
  // The count of holders and the library references move together: three proxies sharing one
  // native object make holders 3 and account for three references of its library.
  IKV_ProxyNativeObject* native = nullptr;
  kvp::HMODULE module = nullptr;
  std::atomic<std::int32_t> holders{1};
};

namespace {

void library_add_ref(kvp::HMODULE module) {
  if (OBExtensionLibrary* library = OBExtensionLibraryManager::instance().library_by_module(module)) library->add_ref();
}
void library_release(kvp::HMODULE module) {
  if (OBExtensionLibrary* library = OBExtensionLibraryManager::instance().library_by_module(module)) library->release();
}

}  // namespace

// A copy shares the native object instead of duplicating it, so it must add itself to the count
// and take its own library reference; release_native gives both back.
OB_OBJECT_PROXY::OB_OBJECT_PROXY(const OB_OBJECT_PROXY& from) : OB_OBJECT_LOCAL(from), holder_(from.holder_) {
  noDestructor = 1;
  if (holder_) {
    holder_->holders.fetch_add(1);
    library_add_ref(holder_->module);
  }
}

OB_OBJECT_PROXY::~OB_OBJECT_PROXY() { release_native(); }

IKV_ProxyNativeObject* OB_OBJECT_PROXY::native() const { return holder_ ? holder_->native : nullptr; }

void OB_OBJECT_PROXY::attach(IKV_ProxyNativeObject* native) {
  if (!native) return;
  kvp::HMODULE module = nullptr;
  // If the guarded call fails, module stays null. When no loaded library matches the module, the
  // method returns with the proxy unchanged and does not hold the native object.
  guarded_call(u"OB_OBJECT_PROXY::attach", [&] { module = static_cast<kvp::HMODULE>(native->GetModule()); });
  OBExtensionLibrary* library = OBExtensionLibraryManager::instance().library_by_module(module);
  if (!library) return;
  if (!holder_) {
    library->add_ref();
    holder_ = new NativeHolder;
  } else {
    // A proxy holds one library reference however often it attaches. The same module keeps the
    // reference already held; a different one takes the new reference before the old is dropped.
    if (holder_->module != module) {
      library->add_ref();
      library_release(holder_->module);
    }
    if (holder_->holders.load() > 1) {
      // The copies keep the native object they share; this proxy takes the
      // new one alone.
      holder_->holders.fetch_sub(1);
      // Only the holder is new here, as the library reference was settled above. If three proxies
      // shared the old holder, its count is now 2 and the new one starts at 1.
      holder_ = new NativeHolder;
    }
  }
  holder_->native = native;
  holder_->module = module;
}

void OB_OBJECT_PROXY::release_native() {
  NativeHolder* holder = holder_;
  // Clearing the field first makes a second call harmless, which matters because destroy and the
  // destructor both come here.
  holder_ = nullptr;
  if (!holder) return;
  const kvp::HMODULE module = holder->module;
  // fetch_sub gives the count before the subtraction, so 1 means that this was the last holder.
  // The others only leave the count, and the native object lives on.
  if (holder->holders.fetch_sub(1) == 1) {
    IKV_ProxyNativeObject* native = holder->native;
    delete holder;
    guarded_call(u"OB_OBJECT_PROXY::deinitialize", [&] { native->Destroy(); });
  }
  // The library reference goes last, so that the library is still referenced while the native
  // object's Destroy runs. The module was copied out earlier because the holder may be deleted by
  // now.
  library_release(module);
}

std::int32_t OB_OBJECT_PROXY::destroy(std::int32_t flag, std::int32_t force) {
  release_native();
  return OB_OBJECT_LOCAL::destroy(flag, force);
}

std::int32_t OB_OBJECT_PROXY::clone(OB_OBJECT_BASE** out) {
  auto* copy = new OB_OBJECT_PROXY(*this);
  std::uint32_t n = 0;
  getFieldCount(&n);
  // A class with fields needs an image in the copy. Without one the copy is dropped and out
  // receives null while the result is still 0, so callers must look at the pointer.
  if (n && !copy->image) {
    copy->destroy(0, 1);
    copy = nullptr;
  }
  *out = copy;
  return 0;
}

// ---- Fields and calls -----------------------------------------------------------------------

std::int32_t OB_OBJECT_PROXY::setField(std::uint32_t, const OT_DATA_NODE*) { return OB_E_FAIL; }

std::int32_t OB_OBJECT_PROXY::invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t*, std::uint32_t,
                                            OT_DATA_NODE*, OT_DATA_NODE* result) {
  // The result is set before the failure is reported, so the caller finds a defined OT_ANY node in
  // it.
  if (result) *result = OT_DATA_NODE{0, 0x1D01, OT_ANY};
  rt_error(context, kDynamicNotFound);
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT_PROXY::invokeDynamicAsync(OB_RUNTIME_CLASS*, std::int32_t, const char16_t*, std::uint32_t,
                                                 OT_DATA_NODE*) {
  rt_error(context, kDynamicNotFound);
  return OB_E_FAIL;
}

std::int32_t OB_OBJECT_PROXY::invokeStatic(OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint32_t argCount,
                                           OT_DATA_NODE* args, OT_DATA_NODE* result) {
  ob_this* c = context;
  if (result) *result = OT_DATA_NODE{0, 0x1D01, OT_ANY};
  if (!runtimeClass || !runtimeClass->group) return OB_E_FAIL;
  const SlotRoutine r = slot_routine(c, runtimeClass->group, runtimeClass->classWord, routine);
  if (!r.proto) return OB_E_FAIL;
  // A method of a script ancestor runs as script.
  const bool own = r.group == runtimeClass->group && r.classWord == runtimeClass->classWord;
  // Native calls cover routines the proxy's own class defines and those inherited from the system
  // group. A routine from another ancestor goes to the base class with the original arguments,
  // before anything is pushed.
  if (!own && r.group != kvvm::ob::system_group(c)) {
    return OB_OBJECT_LOCAL::invokeStatic(cls ? cls : ob_get_runtime_class(c, r.group, r.classWord), routine, argCount,
                                         args, result);
  }
  const std::vector<OT_DATA_NODE> values = call_arguments(c, argCount, args);
  if (!arguments_pass(c, values, false)) return OB_E_FAIL;
  CKV_Session* session = kvext_session_of(c);
  if (!session) return OB_E_FAIL;

  const char16_t* className = kvvm::ob::class_name(runtimeClass->group, runtimeClass->classWord);
  const char16_t* name = method_name(r);
  // The call context, the call record and the current group are pushed in this order and popped in
  // reverse below, on success and failure alike. No return may be added between the pushes and the
  // pops.
  auto* call = new OBProxyNativeMethod(c);
  session->push_call(call);
  kvvm::ot::push_call_record(c, this);
  ob_push_curr_group(c, r.group);
  CallDescription d;
  build_call(c, r.group, *r.proto, static_cast<std::uint32_t>(values.size()), values.empty() ? nullptr : values.data(),
             &d);
  call->set_call(&d.info);
  // The status starts as failed, so a proxy with no native object attached ends in the same error
  // as a call that went wrong.
  std::int32_t status = kvni::kCallFailed;
  const bool wide = session->text_is_wide();
  // A session that does not use wide text gets a narrow copy of the name, passed through the same
  // pointer parameter; the copy is freed right after the call.
  char* narrow = wide ? nullptr : narrow_copy(name);
  const bool ran = guarded_call(u"OBNativeMethod::Invoke", [&] {
    if (IKV_ProxyNativeObject* native = this->native()) {
      status = native->InvokeByName(session_for(session, wide), this,
                                     narrow ? reinterpret_cast<const char16_t*>(narrow) : name, &d.info);
    }
  });
  KvHeap_free(narrow);
  const bool ok = ran && status == 0;
  // The return value is taken from the description, so this must come before release_call, and
  // only after a call that succeeded.
  if (ok) hand_over_return(c, &d);
  // The context points into the local description and must let go of it before it is released.
  call->set_call(nullptr);
  release_call(c, &d);
  ob_pop_curr_group(c, 1);
  kvvm::ot::pop_call_record(c);
  session->pop_call(call);
  delete call;
  if (!ok) {
    // The error is raised after the unwinding, so the group, record and session stacks are already
    // back to the caller's state.
    raise_kvx(c, 20599, u"", className, name);
    return OB_E_FAIL;
  }
  if (result) {
    // If the call left no return value, the result keeps the node set at the start.
    const OT_DATA_NODE* given = rtReturnValGet(c);
    if (given) *result = *given;
  }
  return 0;
}

std::int32_t OB_OBJECT_PROXY::invokeStaticAsync(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t argCount,
                                                OT_DATA_NODE* args) {
  ob_this* c = context;
  if (!runtimeClass || !runtimeClass->group) return OB_E_FAIL;
  const std::vector<OT_DATA_NODE> values = call_arguments(c, argCount, args);
  // Passing true refuses references, which a posted call may not carry.
  if (!arguments_pass(c, values, true)) return OB_E_FAIL;
  const SlotRoutine r = slot_routine(c, runtimeClass->group, runtimeClass->classWord, routine);
  CKV_Session* session = kvext_session_of(c);
  IKV_ProxyNativeObject* native = this->native();
  // The prototype is tested here because method_name and build_call both read through it.
  if (!r.proto || !session || !native) return OB_E_FAIL;
  CallDescription d;
  build_call(c, r.group, *r.proto, static_cast<std::uint32_t>(values.size()), values.empty() ? nullptr : values.data(),
             &d);
  std::int32_t status = kvni::kCallFailed;
  // A posted call always speaks UTF-16; it delivers no return value.
  const bool ran = guarded_call(u"OB_OBJECT_PROXY::invokeAsync",
                                [&] { status = native->InvokeByName(session, this, method_name(r), &d.info); });
  release_call(c, &d);
  // A failed native call is told only by the return code; unlike invokeStatic, no error is raised
  // for it.
  return ran && status == 0 ? 0 : OB_E_FAIL;
}

}  // namespace kvvm::ext
