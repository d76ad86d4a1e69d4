// Inside a hosted instance: the lifecycle events the component class may
// script, the calls of methods and the reads and writes of properties that
// arrive by name from the server, the member descriptors that the component
// keeps for them, and the notifications to the maker's debugger library.
// Every call runs as a call request in the instance's session, on the
// server's thread, with the marshalling object of the server's stream as its
// message.
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "base/extcall/extcall.h"
#include "base/heap/kvheap.h"
#include "vm/dkv/appserver/zorbclient.h"
#include "vm/ext/zeph/zephhost.h"
#include "vm/ext/zeph/zephtext.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

// The window layer's system events, when linked.
extern "C" std::int32_t FN_SysEvtSrch(const char16_t* name) __attribute__((weak));
// The distributed-object layer's marshalling object of a server stream.
extern "C" kvvm::zeph::ZephServerCall* zeph_make_server_marshaling(kvp::IUnknown* componentContext, ob_this* session,
                                                       kvp::IUnknown* instanceInterface, ZephStream* stream)
    __attribute__((weak));

// The ORB client library's table, when its binding is linked.
namespace kvvm::dkv {
ZephClientLib* ob_get_orb_client_lib(ZephClientLib** out, std::int32_t mode) __attribute__((weak));
}  // namespace kvvm::dkv

namespace kvvm::zeph {
namespace {

// Enters the section on construction and leaves it in the destructor, so each early return in the
// lookups below gives the lock back.
struct Held {
  explicit Held(kvp::sync::CriticalSection& l) : lock(l) { lock.enter(); }
  ~Held() { lock.leave(); }
  kvp::sync::CriticalSection& lock;
};

constexpr kvp::HRESULT kNoRoutine = static_cast<kvp::HRESULT>(0x80040C41u);
// Positive when read as a result code, so a plain test for a negative result would take it for
// success; callEvent compares against it by value.
constexpr std::int32_t kRetryOnAncestor = 0x40C51;

// Yields null when the marshalling layer is not linked; runCall turns that into kStatusNotRead on
// the stream and E_FAIL.
ZephServerCall* default_maker(kvp::IUnknown* context, ob_this* session, kvp::IUnknown* instance, ZephStream* stream) {
  return zeph_make_server_marshaling ? zeph_make_server_marshaling(context, session, instance, stream) : nullptr;
}
ServerCallMaker g_maker = default_maker;
KV_SEAM_REGISTER_ONE(g_makerRegistration, "kvvm::zeph::install_server_call_maker", "maker", g_maker == &default_maker,
                     KV_SEAM_WEAK(zeph_make_server_marshaling, "the server marshalling is not in the program"));

// The ORB client library's table, bound in mode 1 on first use; none when
// the library's binding is not linked.
kvvm::dkv::ZephClientLib* orb_table() {
  if (!kvvm::dkv::ob_get_orb_client_lib) return nullptr;
  kvvm::dkv::ZephClientLib* table = nullptr;
  kvvm::dkv::ob_get_orb_client_lib(&table, 1);
  return table;
}
// Returns null when the library or its allocation entry is absent. A block from here goes back
// through orb_free, which uses the same table.
void* orb_alloc(const char* typeName, std::size_t bytes) {
  kvvm::dkv::ZephClientLib* t = orb_table();
  if (!t || !t->ZephMemory__alloc) return nullptr;
  const kvp::orb::MemoryTag tag{0, typeName, "zephrs.h", 0};
  return t->ZephMemory__alloc(&tag, bytes, 0);
}
void orb_free(void* block) {
  kvvm::dkv::ZephClientLib* t = orb_table();
  if (t && t->ZephMemory__free && block) t->ZephMemory__free(block, 1);
}
// Carries an operation and its object through the library's forward entry, and brings the integer
// result back, since the callback's own return value is only a pointer.
struct Forwarded {
  std::int32_t (*op)(void*, ZephStream*);
  void* object;
  std::int32_t result;
};
void* forwarded(void* frame, void* stream) {
  auto* f = static_cast<Forwarded*>(frame);
  f->result = f->op(f->object, static_cast<ZephStream*>(stream));
  return nullptr;
}
// Runs the operation directly when the table has no forward entry, so callers get the same kind of
// result either way. The frame lives on this stack, so the callback has to run before forward
// returns; if it does not run, the result is the initial 0.
std::int32_t orb_forward(std::int32_t (*op)(void*, ZephStream*), void* object, ZephStream* stream) {
  kvvm::dkv::ZephClientLib* t = orb_table();
  if (!t || !t->forward) return op(object, stream);
  Forwarded frame{op, object, 0};
  t->forward(forwarded, &frame, stream);
  return frame.result;
}
const OrbCalls kLibraryOrb = {KV_ZEPH_ORB_CALLS(KV_SEAM_DEFAULT)};
// Points at the table in use and does not copy it, so an installed table has to stay alive until
// another one replaces it.
const OrbCalls* g_orb = &kLibraryOrb;
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::zeph::OrbCalls", KV_ZEPH_ORB_CALLS, *g_orb, kLibraryOrb);

using DebugNotifyFn = void (*)(const char16_t* package, const char16_t* component, ob_this* session,
                               OB_OBJECT* instance);
using DebugNotifyEventFn = void (*)(ob_this* session, OB_OBJECT* instance, std::int32_t flag);

// The value template of a routine argument from its prototype record.
bool argument_of(ob_this* s, OB_GROUP_DATA* group, const OB_PROTO_ARG& a, MemberArg* out) {
  const std::uint16_t flags = a.flags;
  // Two bits of the flags give the passing mode. Mode 2 refuses the argument, and with it the
  // whole routine; modes 1 and 3 become style bits further down, and mode 0 adds none.
  const std::uint16_t mode = (flags >> 1) & 3;
  if (mode == 2) return false;
  std::uint16_t style = 0;
  // A type word with either of its top two bits set names a class or an enumeration. Without them
  // the type comes from five bits of the flags instead. For flags 0x29 and a plain type: bit 0
  // marks an array, the mode is 0, the type is 5, so the style is 5 shifted left once, 0x000A, and
  // with the array bit 0x200A.
  const std::uint16_t cls = (a.type & 0xC000) ? a.type : 0;
  if (cls == 0) {
    style = static_cast<std::uint16_t>(((flags >> 3) & 0x1F) << 1);
  } else if (ob_is_type_enum(s, group, cls)) {
    style = 1 << 1;
  } else {
    // An autoinstantiated class ends up as 0x0C04 and another class as 0x0C00. The check needs a
    // group to build the class handle, so without one the argument is treated as an ordinary
    // class.
    if (group && obIsClassAutoinstantiate(s, ob_make_class_hndl(group->groupId, cls))) style = 2 << 1;
    style |= 0x0C00;
  }
  if (flags & 1) style |= 0x2000;
  if (mode == 1) style |= 0x0080;
  if (mode == 3) style |= 0x00C0;
  out->arrayDef = nullptr;
  // A bounded parameter is read in its declared shape.
  if ((flags & 1) != 0 && group != nullptr && a.arrayDef != 0xFFFF) {
    auto* section = static_cast<OB_TYPEDEF*>(group->typeSection);
    // The result is handed to the descriptor, and free_descriptor gives it back with KvHeap_free.
    if (section != nullptr) out->arrayDef = kvvm::ob::arraydef_from_pool(section->names, a.arrayDef);
  }
  out->style = style;
  out->classWord = a.type;
  return true;
}

// Builds the cached form of a prototype: routine number, return type, group and one value template
// per argument. It returns a descriptor that the caller owns, or null with the reason in hr.
MemberDescriptor* descriptor_of_routine(ob_this* s, const char16_t* name, OB_GROUP_DATA* group,
                                        const OB_PROTOTYPE& proto, std::uint16_t routine, kvp::HRESULT* hr) {
  auto* d = new (std::nothrow) MemberDescriptor();
  if (!d) {
    *hr = kvp::E_OUTOFMEMORY;
    return nullptr;
  }
  d->name = name ? heap_copy(name) : nullptr;
  d->nameLength = d->name ? std::char_traits<char16_t>::length(d->name) : 0;
  d->routine = routine;
  d->returnType = proto.returnType;
  d->group = group ? group->groupId : 0;
  const std::vector<OB_PROTO_ARG> args = kvvm::ob::proto_args(group, proto);
  d->argCount = static_cast<std::uint32_t>(args.size());
  if (!args.empty()) d->args = new MemberArg[args.size()];
  for (std::size_t i = 0; i < args.size(); ++i) {
    // One refused argument fails the whole routine, and the partly filled descriptor is released
    // here because no map holds it yet.
    if (!argument_of(s, group, args[i], &d->args[i])) {
      free_descriptor(d);
      *hr = kvp::E_FAIL;
      return nullptr;
    }
  }
  *hr = 0;
  return d;
}

}  // namespace

// The text after a method name's first "__" as the signature of a routine.
std::u16string decode_signature(std::u16string_view text) {
  // A trailing "__N" is not part of the signature and has to go first, or the scan would read its
  // underscores as the opening of a list.
  if (text.size() >= 3 && text.substr(text.size() - 3) == u"__N") text.remove_suffix(3);
  // Three states drive the scan: outside any name, inside a class name, and inside a bracketed
  // list. "Cbase__Cutil" becomes "Cbase.util", the second "C" being dropped, and "A__I_L__S"
  // becomes "A[I,L]S".
  enum { Plain, Class, List } state = Plain;
  bool listStarted = false;
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    switch (state) {
      case Plain:
        if (c == u'C') {
          out += c;
          state = Class;
        } else if (c == u'_') {
          state = List;
          listStarted = false;
          // The first "_" and the character after it become "[".
          out += u'[';
          // Steps over the second character of the opening pair; the loop's own increment then
          // lands on the first character of the list.
          ++i;
          listStarted = true;
        } else {
          out += c;
        }
        break;
      case Class:
        if (text.substr(i, 3) == u"__C") {
          out += u'.';
          // Moves to the "C" of the separator, and the loop's increment goes past it. The rest of
          // the name is copied in the Plain state.
          i += 2;
          state = Plain;
        } else {
          out += c;
        }
        break;
      case List:
        // The double underscore has to be tested before the single one; otherwise the end of a
        // list would come out as two commas.
        if (text.substr(i, 2) == u"__") {
          out += u']';
          ++i;
          state = Plain;
        } else if (c == u'_') {
          out += u',';
        } else {
          out += c;
        }
        break;
    }
  }
  (void)listStarted;
  return out;
}

// Releases what the descriptor owns: its name, each argument's array definition, the argument
// array and the descriptor itself. Pointers to it held elsewhere, such as an object's lastMethod_,
// dangle afterwards. Null is accepted.
void free_descriptor(MemberDescriptor* d) {
  if (!d) return;
  KvHeap_free(d->name);
  for (std::uint32_t i = 0; d->args && i < d->argCount; ++i) KvHeap_free(d->args[i].arrayDef);
  delete[] d->args;
  delete d;
}

// Takes no lock itself; findMethod calls it with lock_ held. The pointer is cleared so that the
// next lookup starts a new map.
void CKV_Component::drop_methods() {
  if (!methods_) return;
  for (auto& [name, d] : *methods_) free_descriptor(d);
  delete methods_;
  methods_ = nullptr;
}

void CKV_Component::drop_properties() {
  if (!properties_) return;
  for (auto& [name, d] : *properties_) free_descriptor(d);
  delete properties_;
  properties_ = nullptr;
}

// Looks a method up in the component's cache and, on a miss, in the class, then caches the
// descriptor under the full incoming name. Overloads that differ only in the signature text
// therefore get entries of their own. The map owns the result. Failed lookups are not cached, so
// an unknown name is searched for again each time.
MemberDescriptor* CKV_Component::findMethod(const char16_t* name, ob_this* s, OB_OBJECT* instance,
                                            kvp::HRESULT* hr) {
  Held held(lock_);
  // While live editing is on, prototypes may change between calls, so nothing is reused. A
  // descriptor returned earlier is freed here, which is why doInvoke does not keep one in that
  // mode.
  if (liveEdit_) drop_methods();
  if (!methods_) methods_ = new MemberMap();
  // A name called before is found without a copy of it.
  if (auto it = methods_->find(std::u16string_view(name)); it != methods_->end()) {
    *hr = 0;
    return it->second;
  }
  const std::u16string key = name;
  OB_RUNTIME_CLASS* cls = nullptr;
  if (!instance || instance->getClassRef(&cls) < 0 || !cls) {
    *hr = kvp::E_FAIL;
    return nullptr;
  }
  OB_GROUP_DATA* group = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  // The first "__" parts the routine name from its signature. Without one the search goes by name
  // alone; with only "__N" after it the search is by name too, with the suffix cut off; any other
  // text goes to the signature search.
  const std::size_t marker = key.find(u"__");
  std::int32_t rc = kNoRoutine;
  std::uint16_t vtable = 0xFFFF;
  if (marker == std::u16string::npos) {
    rc = ob_method_srch_by_name(s, instance, key.c_str(), &group, &element, 1);
  } else if (key.size() > 2 && marker == key.size() - 3 && key.compare(marker, 3, u"__N") == 0) {
    rc = ob_method_srch_by_name(s, instance, key.substr(0, marker).c_str(), &group, &element, 1);
  } else {
    // For "calc__IL" the routine is "calc" and the signature text "IL", which has no markers and
    // is decoded unchanged.
    const std::u16string routine = key.substr(0, marker);
    const std::u16string signature = decode_signature(std::u16string_view(key).substr(marker + 2));
    std::int32_t status = 0;
    rc = ob_method_srch_by_signature(s, cls->group, cls->classWord, routine.c_str(), signature.c_str(), &vtable,
                                     &group, &element, &status, 1);
  }
  // A search can succeed without delivering a usable prototype; that case has no error code of its
  // own and is reported as E_FAIL.
  if (rc < 0 || !element || !element->proto) {
    *hr = rc < 0 ? rc : kvp::E_FAIL;
    return nullptr;
  }
  // The search by name does not fill in the routine number, so it still holds 0xFFFF and is taken
  // from the prototype.
  if (vtable == 0xFFFF) vtable = element->proto->vtableId;
  MemberDescriptor* d = descriptor_of_routine(s, name, group, *element->proto, vtable, hr);
  if (!d) return nullptr;
  (*methods_)[key] = d;
  return d;
}

// Unlike the method cache, this one is filled with all the fields of the class on first use, so a
// miss needs no further search. An unknown name gives null with hr at 0, and callers therefore
// have to test the pointer as well as hr.
MemberDescriptor* CKV_Component::findProperty(const char16_t* name, ob_this* s, OB_OBJECT* instance,
                                              kvp::HRESULT* hr) {
  Held held(lock_);
  if (liveEdit_) drop_properties();
  if (!properties_) {
    OB_RUNTIME_CLASS* cls = nullptr;
    if (!instance || instance->getClassRef(&cls) < 0 || !cls) {
      *hr = kvp::E_FAIL;
      return nullptr;
    }
    std::uint32_t count = 0;
    std::int32_t status = 0;
    OB_FIELD_INFO* info = ob_get_type_field_info(s, cls->group, cls->classWord, &count, &status, 0);
    if (!info) {
      *hr = kvp::E_FAIL;
      return nullptr;
    }
    properties_ = new MemberMap();
    for (std::uint32_t i = 0; i < count; ++i) {
      auto* d = new MemberDescriptor();
      d->name = heap_copy(info[i].name ? info[i].name : u"");
      d->nameLength = d->name ? std::char_traits<char16_t>::length(d->name) : 0;
      // The field number is the position in the returned list, the number that runCall later hands
      // to the call, so the list must not be filtered or sorted before this point.
      d->field = static_cast<std::uint16_t>(i);
      d->argCount = 1;
      d->args = new MemberArg[1];
      d->args[0].style = info[i].value.style;
      d->args[0].classWord = info[i].value.type;
      // The first field of a given name wins. A later duplicate does not enter the map, so its
      // descriptor has to be freed here.
      if (!properties_->emplace(d->name, d).second) free_descriptor(d);
    }
    // Can be released at once, since names were copied and style and type were taken by value.
    ob_free_type_field_info(s, info);
  }
  *hr = 0;
  auto it = properties_->find(std::u16string_view(name));
  return it == properties_->end() ? nullptr : it->second;
}

// Maps an event code to one of three cached descriptors, and returns null for an unknown code, for
// an event without a script, and for 888 while live editing is on. The class passed in matters
// only on the first request for an event; later ones are answered from the cache.
MemberDescriptor* CKV_Component::eventDescriptor(std::int32_t code, ob_this* s, OB_RUNTIME_CLASS* cls,
                                                 kvp::HRESULT* hr) {
  Held held(lock_);
  *hr = kvp::E_FAIL;
  const int index = code == 666 ? 0 : code == 777 ? 1 : code == 888 ? 2 : -1;
  if (index < 0 || (code == 888 && liveEdit_)) return nullptr;
  if (!events_[index]) {
    static const char16_t* const names[] = {u"kvm_component_activate", u"kvm_component_deactivate",
                                            u"kvm_component_canbepooled"};
    auto* d = new (std::nothrow) MemberDescriptor();
    if (!d) return nullptr;
    const std::int32_t token = FN_SysEvtSrch ? FN_SysEvtSrch(names[index]) : -1;
    if (token >= 0 && cls && cls->group) {
      const std::int32_t id = ob_get_event_id_from_token(
          s, ob_make_class_hndl(cls->group->groupId, cls->classWord), static_cast<std::uint16_t>(token));
      // 0xFFFF records that the class does not script the event. The descriptor is cached all the
      // same, so the token search is not repeated on each activation.
      d->routine = id < 0 ? 0xFFFF : static_cast<std::uint16_t>(id);
    }
    events_[index] = d;
  }
  if (events_[index]->routine == 0xFFFF) return nullptr;
  *hr = 0;
  return events_[index];
}

// ---- Debug notifications ----

bool CKV_Object::bindDebug() {
  if (debugLibrary_) return true;
  std::int32_t ok = 0, loaded = 0;
  kvp::HMODULE module = os_openlib(u"kvzeph120.dll", &ok, &loaded);
  if (!module) return false;
  debugLibrary_ = module;
  debugNotify_ = os_get_funcptr(u"DebugNotify", module);
  debugNotifyEvent_ = os_get_funcptr(u"DebugNotifyEvent", module);
  return true;
}

void CKV_Object::debugNotify() {
  if (!component_->debug() || !bindDebug() || !debugNotify_) return;
  reinterpret_cast<DebugNotifyFn>(debugNotify_)(component_->packageName(), component_->componentName(), context_,
                                                instance_);
}

void CKV_Object::debugNotifyEvent(std::int32_t flag) {
  if (!component_->debug() || !bindDebug() || !debugNotifyEvent_) return;
  reinterpret_cast<DebugNotifyEventFn>(debugNotifyEvent_)(context_, instance_, flag);
}

// ---- Events ----

std::int32_t CKV_Object::callEvent(MemberDescriptor* d, OT_DATA_NODE* result) {
  *result = OT_DATA_NODE{};
  // Tries the component's class first. The retry clears the result again, so that nothing left by
  // the first attempt can be taken for the event's answer.
  std::int32_t rc = instance_->invokeStatic(class_, d->routine, 0, nullptr, result);
  if (rc == kRetryOnAncestor) {
    // The event is scripted on an ancestor: call it through the instance's own class.
    *result = OT_DATA_NODE{};
    rc = instance_->invokeStatic(nullptr, d->routine, 0, nullptr, result);
  }
  return rc;
}

// Serves both events. Activation creates a missing instance first and reports
// kStatusNotInitialised if that fails; deactivation creates none, and without an instance it
// simply leaves the status at ok.
std::int32_t CKV_Object::doActivate(ZephStream* stream, bool activating) {
  if (activating && !instance_) {
    if (Initialize() < 0 || !instance_) {
      set_status(stream, kStatusNotInitialised);
      return 0;
    }
  }
  // The status is ok unless a script says otherwise: a component that does not script the event
  // activates and deactivates successfully.
  set_status(stream, kStatusOk);
  debugNotify();
  kvp::HRESULT hr = 0;
  MemberDescriptor* d = instance_ ? component_->eventDescriptor(activating ? 666 : 777, context_, class_, &hr) : nullptr;
  if (d) {
    OT_DATA_NODE result{};
    const std::int32_t rc = callEvent(d, &result);
    if (context_->haltFlag) {
      log_line(activating ? u"CKV_Object::activate: bTerminateRuntime was set. %s/%s"
                          : u"CKV_Object::deactivate: bTerminateRuntime was set. %s/%s",
               component_->packageName(), component_->componentName());
    }
    if (rc >= 0) {
      // The script vetoes by returning a negative number: low 32 bits of 0xFFFFFFFF read as -1 and
      // give kStatusScriptFailed, while 0 or 1 give ok. An event that leaves no value counts as 0,
      // because callEvent cleared the result.
      set_status(stream, static_cast<std::int32_t>(result.value) < 0 ? kStatusScriptFailed : kStatusOk);
      if (log_switch()) {
        const bool ok = status_of(stream) == kStatusOk;
        log_line(activating ? (ok ? u"CKV_Object::activate succeeded for %s" : u"CKV_Object::activate failed for %s")
                            : (ok ? u"CKV_Object::deactivate succeeded for %s"
                                  : u"CKV_Object::deactivate failed for %s"),
                 component_->className());
      }
    }
  }
  debugNotifyEvent(0);
  return 0;
}

// Answers 0 when there is no instance, no script for the event or a failed call. The stream's
// status stays ok in these cases, so the answer travels only in the return value.
std::int32_t CKV_Object::doCanReuse(ZephStream* stream) {
  set_status(stream, kStatusOk);
  kvp::HRESULT hr = 0;
  MemberDescriptor* d = instance_ ? component_->eventDescriptor(888, context_, class_, &hr) : nullptr;
  if (!d) return 0;
  OT_DATA_NODE result{};
  const std::int32_t rc = callEvent(d, &result);
  if (log_switch()) {
    log_line(rc >= 0 ? u"CKV_Object::canreuse succeeded for %s" : u"CKV_Object::canreuse failed for %s",
             component_->className());
  }
  if (rc < 0) return 0;
  // A long is returned whole; for another type only the low 16 bits count, with their sign, so
  // 0xFFFF comes back as -1.
  if (result.type == OT_LONG) return static_cast<std::int32_t>(result.value);
  return static_cast<std::int16_t>(result.value);
}

void CKV_Object::activate(ZephStream* stream) {
  // A stream that already carries a failure is left alone, so the first error reaches the client
  // and no script runs.
  if (!stream || status_of(stream) != kStatusOk) return;
  guarded(
      Op::Activate, [](void* p, ZephStream* s) { return static_cast<CKV_Object*>(p)->doActivate(s, true); }, this,
      stream, component_, nullptr);
}

void CKV_Object::deactivate(ZephStream* stream) {
  if (!stream || status_of(stream) != kStatusOk) return;
  guarded(
      Op::Deactivate, [](void* p, ZephStream* s) { return static_cast<CKV_Object*>(p)->doActivate(s, false); },
      this, stream, component_, nullptr);
}

std::int32_t CKV_Object::canReuse(ZephStream* stream) {
  if (!stream || status_of(stream) != kStatusOk) return 0;
  return guarded(
      Op::CanReuse, [](void* p, ZephStream* s) { return static_cast<CKV_Object*>(p)->doCanReuse(s); }, this, stream,
      component_, nullptr);
}

// ---- Methods and properties ----

ZephServerCall* CKV_Object::takeCall(ZephStream* stream) {
  // Taken out of its place while it runs: a request that the call itself
  // sets off on this instance makes one of its own.
  ZephServerCall* kept = std::exchange(keptCall_, nullptr);
  if (kept != nullptr) [[likely]] {
    if (keptMaker_ == g_maker && kept->reuse(stream)) [[likely]]
      return kept;
    kept->Release();
  }
  keptMaker_ = g_maker;
  return g_maker(componentContext_, context_, instanceInterface_, stream);
}

// The place is taken when a nested request on this instance finished first and left its own object
// there. The outer request then releases its object, so at most one is kept.
void CKV_Object::keepCall(ZephServerCall* call) {
  if (keptCall_ != nullptr) [[unlikely]] {
    call->Release();
    return;
  }
  keptCall_ = call;
}

void CKV_Object::dropKeptCall() {
  if (keptCall_ != nullptr) std::exchange(keptCall_, nullptr)->Release();
}

// Runs one method call, property write or property read from start to end: obtains the marshalling
// object, describes the expected values, reads the request from the stream and executes it. The
// descriptor must not be null for these three kinds. A failure is returned, and the status is set
// here only for causes known here; doInvoke fills in the rest.
kvp::HRESULT CKV_Object::runCall(ZephStream* stream, std::int32_t kind, std::u16string_view name,
                                 MemberDescriptor* d) {
  ZephServerCall* call = takeCall(stream);
  if (!call) [[unlikely]] {
    set_status(stream, kStatusNotRead);
    return kvp::E_FAIL;
  }
  // The value templates of the arguments: in place for a few, on the heap
  // beyond them. The marshalling object reads them until it is released.
  constexpr std::uint32_t kInPlace = 8;
  OT_DATA_NODE local[kInPlace];
  std::vector<OT_DATA_NODE> spill;
  // A property read has no incoming value, so its descriptor's single argument is not passed on.
  const std::uint32_t count = d && (kind == OB_CALL_INVOKE || kind == OB_CALL_SET_FIELD) ? d->argCount : 0;
  OT_DATA_NODE* values = local;
  if (count > kInPlace) [[unlikely]] {
    spill.resize(count);
    values = spill.data();
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // The value slot of the template carries the address of the declared array shape, or 0 for
    // none. The descriptor goes on owning that shape.
    values[i] = OT_DATA_NODE{reinterpret_cast<std::uintptr_t>(d->args[i].arrayDef), d->args[i].style,
                             d->args[i].classWord};
  }
  // The request holds a reference of its own while it lives; this object
  // keeps its own for the next request.
  ObCallRequest* request = nullptr;
  switch (kind) {
    case OB_CALL_INVOKE:
      call->setRoutineNumber(d->routine, 1);
      call->setValues(static_cast<std::uint16_t>(count), count == 0 ? nullptr : values);
      call->setGroup(d->group);
      // A return type of 0 means the routine returns nothing, so no result is announced.
      if (d->returnType != 0) call->expectResult();
      request = new ObInvokeRequest(call, 1);
      break;
    case OB_CALL_SET_FIELD:
      call->setValues(static_cast<std::uint16_t>(count), count == 0 ? nullptr : values);
      call->setFieldNumber(d->field);
      request = new ObFieldRequest(call, true);
      break;
    case OB_CALL_GET_FIELD:
      call->expectResult();
      call->setFieldNumber(d->field);
      request = new ObFieldRequest(call, false);
      break;
    default:
      break;
  }
  if (!request) [[unlikely]] {
    set_status(stream, kStatusFatal);
    call->Release();
    return kvp::E_FAIL;
  }
  // A method's result sets are announced afresh for each call.
  if (kind == OB_CALL_INVOKE) context_->flags &= ~kvvm::dkv::ZEPH_FLAG_RESULT_SETS;
  call->enterSession(d != nullptr ? d->group : 0xFFFF,
                     kind == OB_CALL_INVOKE && d != nullptr ? d->returnType : std::uint16_t{0});
  kvp::HRESULT hr = 0;
  {
    // The session's current call ends with the call, whatever way it ends.
    struct Current {
      ZephServerCall* call;
      // Runs at the end of the enclosing block, after the level has been restored and any
      // level-zero work is done, so that work still sees the session's current call.
      ~Current() { call->leaveSession(); }
    } const current{call};
    // Raised before the arguments are read, so the reading already counts as part of the call;
    // both outcomes pass the decrement below.
    ++context_->callLevel;
    hr = call->readRequest(kind, instanceInterface_, name, instance_);
    if (hr < 0) [[unlikely]] {
      set_status(stream, kStatusNotRead);
    } else {
      hr = request->execute(context_);
      // The rollback applies only while no other failure has been recorded on the stream, so an
      // earlier status is not overwritten.
      if (request->exceptionForwarded() && status_of(stream) == kStatusOk) [[unlikely]] {
        log_line(u"KV Runtime Error Occurs when try to invoke KV method %s in %s/%s.", member_,
                 component_->packageName(), component_->componentName());
        runtime_error_rollback();
      }
    }
    --context_->callLevel;
    const std::vector<std::int32_t>& marks = kvvm::rt::run_context(context_).levelStack;
    // The outermost level is either 0 or the last mark on the level stack. With a last mark of 2,
    // a call that starts at level 2 runs at 3 and, back at 2, counts as finished at the outermost
    // level, although the count is not 0.
    if (context_->callLevel == 0 || (!marks.empty() && context_->callLevel == marks.back()))
      rt_hit_level_0(context_);
  }
  request->Release();
  // Comes after the request has been released, so the object put back for reuse is no longer held
  // by this request's reference.
  keepCall(call);
  return hr;
}

std::int32_t CKV_Object::doInvoke(ZephStream* stream) {
  const char16_t* name = member_;
  // The method call's way is the one laid out straight (the others are
  // marked unlikely): a call's code then takes fewer cache lines.
  if (!instance_) [[unlikely]] {
    // Here the instance is created on the first call when no activation has done so.
    if (Initialize() < 0 || !instance_) {
      set_status(stream, kStatusNotInitialised);
      return 0;
    }
  }
  if (component_->debug()) [[unlikely]]
    debugNotify();
  const std::u16string_view text = name;
  // Only "_get_" and "_set_" name a property: "_gerund" and "_generate" are methods.
  // The markers' lengths are the compiler's: a call measures only its name.
  static constexpr std::u16string_view kGet = u"_get_", kSet = u"_set_", kEvent = u"KVEVT_";
  const bool get = text.starts_with(kGet), set = text.starts_with(kSet);
  if (get || set) [[unlikely]] {
    // Both markers are five characters long, so one offset serves reads and writes: "_get_Total"
    // looks up "Total".
    const char16_t* property = name + 5;
    kvp::HRESULT hr = 0;
    MemberDescriptor* d = component_->findProperty(property, context_, instance_, &hr);
    // A property the class lacks is unknown to a read as to a write.
    if (hr < 0 || !d) {
      set_status(stream, kStatusNoMember);
    } else {
      if (runCall(stream, set ? OB_CALL_SET_FIELD : OB_CALL_GET_FIELD, text, d) < 0 &&
          status_of(stream) == kStatusOk) {
        // Only fills in a status where none was set, so that kStatusNotRead or kStatusFatal from
        // runCall survives.
        set_status(stream, kStatusScriptFailed);
      }
      if (log_switch()) {
        log_line(set ? u"CKV_Object::invoke: property set for %s" : u"CKV_Object::invoke: property get for %s",
                 property);
      }
    }
  } else {
    if (log_switch()) [[unlikely]]
      log_line(u"CKV_Object::invoke: method invocation for %s", name);
    // An event's name is looked up with its marker; any other as it came.
    const bool event = text.starts_with(kEvent);
    std::u16string marked;
    if (event) [[unlikely]] {
      // Replaces the six-character marker by "+", hence a length of five less: "KVEVT_Save" has 10
      // characters and becomes "+Save" with 5. The request itself still gets the name as it
      // arrived.
      marked.reserve(text.size() - 5);
      marked.push_back(u'+');
      marked.append(text.substr(6));
    }
    kvp::HRESULT hr = 0;
    const char16_t* lookup = event ? marked.c_str() : name;
    // The descriptor was named after the text looked up, so the comparison has to use the marked
    // form for events; the raw name would never match.
    const std::u16string_view looked = event ? std::u16string_view(marked) : text;
    // A member is mostly called again: the descriptor found last is kept
    // while the component's descriptors stay.
    const bool keep = !component_->liveEdit();
    MemberDescriptor* d =
        keep && lastMethod_ && lastMethod_->name && std::u16string_view(lastMethod_->name, lastMethod_->nameLength) == looked
            ? lastMethod_
            : component_->findMethod(lookup, context_, instance_, &hr);
    // A failed lookup leaves the last good descriptor in place.
    if (keep && d) lastMethod_ = d;
    if (!d) [[unlikely]] {
      set_status(stream, code_ != 0 ? kStatusNoMethodForCode : kStatusNoMember);
    } else {
      const kvp::HRESULT rc = runCall(stream, OB_CALL_INVOKE, text, d);
      if (context_->haltFlag) [[unlikely]] {
        log_line(u"CKV_Object::doInvoke: bTerminateRuntime was set. %s/%s", component_->packageName(),
                 component_->componentName());
      }
      // A failure while the runtime is being halted is fatal, while an ordinary one is a script
      // failure. A halt without a failing result leaves the status as it is.
      if (rc < 0 && status_of(stream) == kStatusOk) [[unlikely]]
        set_status(stream, context_->haltFlag ? kStatusFatal : kStatusScriptFailed);
    }
  }
  if (log_switch()) [[unlikely]] {
    // A script failure is logged as a success, because the member was found and called; the failed
    // line is left for requests that did not get that far.
    const bool ok = status_of(stream) == kStatusOk || status_of(stream) == kStatusScriptFailed;
    log_line(ok ? u"CKV_Object::invoke succeeded for %s" : u"CKV_Object::invoke failed for %s",
             component_->className());
  }
  if (component_->debug()) [[unlikely]]
    debugNotifyEvent(0);
  return 0;
}

void CKV_Object::invoke(ZephStream* stream, const char16_t* name) {
  if (!stream || !name) return;
  // Borrowed from the caller for the length of this request and cleared afterwards. doInvoke and
  // the error log in runCall read the name from here.
  member_ = name;
  guarded(
      Op::Invoke, [](void* p, ZephStream* s) { return static_cast<CKV_Object*>(p)->doInvoke(s); }, this, stream,
      component_, name);
  member_ = nullptr;
}

ServerCallMaker install_server_call_maker(ServerCallMaker maker) {
  // The previous maker is returned so that a caller can put it back; null restores the default. A
  // marshalling object kept from another maker is released at the instance's next request, when
  // takeCall compares the two.
  ServerCallMaker previous = g_maker;
  g_maker = maker ? maker : default_maker;
  return previous;
}

const OrbCalls& default_orb_calls() { return kLibraryOrb; }
const OrbCalls& orb_calls() { return *g_orb; }
const OrbCalls* install_orb_calls(const OrbCalls* calls) {
  const OrbCalls* previous = g_orb;
  // Null goes back to the library's own table.
  g_orb = calls ? calls : &kLibraryOrb;
  return previous;
}

}  // namespace kvvm::zeph
