// The property exports' host over the virtual machine. kvvm loads the
// engine, so when the engine runs scripts' property steps kvvm is already
// in the process: its exports are bound by name from the loaded "kvvm.dll"
// on first use (the engine never loads the virtual machine itself). Until
// kvvm is there, and in the build without the virtual machine, every step
// answers as the base host: nothing is read or made, so the call fails.
#include "engine/api/rpvmhost.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/contracts/calls.h"
#include "base/contracts/session.h"
#include "base/contracts/values.h"
#include "engine/api/rpobjstore.h"
#include "engine/buildvariant.h"
#include "platform/dl/dl.h"

struct OB_NARRAY;

namespace {

constexpr std::uint16_t kObjectClass = 0x40A0;  // rpobject
constexpr std::uint16_t kAnyObject = 0x4000;

// The exports of kvvm the host calls, bound together: all or none.
struct VmExports {
  OT_DATA_NODE* (*nextArg)(ob_this*);
  void (*setReturn)(ob_this*, const OT_DATA_NODE*);
  void (*setReturnNull)(ob_this*, std::uint16_t);
  void* (*dupValue)(ob_this*, OT_DATA_NODE*);
  void* (*valuePtr)(ob_this*, const OT_DATA_NODE*);
  void* (*getPtrField)(ob_this*, OB_OBJECT*, std::uint32_t);
  std::int32_t (*setPtrField)(ob_this*, OB_OBJECT*, std::uint32_t, void*);
  void* (*underlying)(ob_this*, OB_OBJECT*);
  std::uint16_t (*ancestorSystemClass)(ob_this*, OB_GROUP_DATA**, std::uint16_t);
  std::int32_t (*createObject)(ob_this*, OT_DATA_NODE*, OB_GROUP_DATA*, std::uint16_t);
  std::int32_t (*referenceCount)(ob_this*, OB_OBJECT*);
  std::uint32_t (*fieldCount)(ob_this*, OB_OBJECT*);
  std::uint16_t (*firstUserField)(ob_this*, OB_OBJECT*);
  OT_DATA_NODE* (*getField)(ob_this*, OB_OBJECT*, std::uint32_t, OT_DATA_NODE*);
  std::int32_t (*destroyObject)(ob_this*, OB_OBJECT*);
  OB_RUNTIME_CLASS* (*classOf)(OB_OBJECT*);
  std::uint32_t (*arrayCount)(ob_this*, const OB_NARRAY*);
  OB_NARRAY* (*createArray)(ob_this*, kvstg_pool*, std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t,
                            std::int32_t, std::int32_t, std::int32_t (*)(ob_this*, void*, void*));
  void (*freeArray)(ob_this*, OB_NARRAY*);
  std::int32_t (*itemInit)(ob_this*, void*, void*);
  void* (*arrayItem)(ob_this*, OB_NARRAY*, std::uint32_t, std::int32_t);
  RT_ERROR_STRUCT* (*buildError)(ob_this*, std::int32_t, const char16_t*);
  void (*freeError)(ob_this*, RT_ERROR_STRUCT*);
  std::int32_t (*raise)(ob_this*, RT_ERROR_STRUCT*, const char16_t*);
  std::int32_t (*normalize)(void*, std::int32_t);
  std::int32_t (*searchRoutine)(ob_this*, RT_CALL_TARGET, const char16_t*, OT_DATA_NODE*, std::uint32_t,
                                std::uint32_t, std::uint16_t*);
  std::uint32_t (*execRoutine)(ob_this*, RT_CALL_TARGET, OT_DATA_NODE*, std::uint32_t, std::uint16_t,
                               std::uint32_t, std::uint32_t);
  std::int32_t (*makeReference)(ob_this*, OT_DATA_NODE*, const RT_REFERENCE_SOURCE*);
  std::int32_t (*freeReference)(ob_this*, OT_DATA_NODE*);
  // Of the application-server client, which kvvm may not carry: none then.
  std::int32_t (*resultSetNotify)(ob_this*);
  // Of the window layer: the engine window of a control object.
  void* (*controlWindow)(ob_this*, OB_OBJECT*);
};

template <typename F>
bool bind(kvp::HMODULE vm, const char* name, F* out) {
  *out = reinterpret_cast<F>(kvp::dl::get_proc_address(vm, name));
  return *out != nullptr;
}

std::mutex g_bindLock;
std::atomic<const VmExports*> g_bound{nullptr};
VmExports g_exports{};
constexpr char16_t kVmLibrary[] = u"kvvm.dll";

// The exports, bound once kvvm is loaded; none before (tried again later).
const VmExports* vm() {
  if constexpr (kvengine::kSecondBuild) return nullptr;
  if (const VmExports* done = g_bound.load(std::memory_order_acquire)) return done;
  std::lock_guard<std::mutex> hold(g_bindLock);
  if (const VmExports* done = g_bound.load(std::memory_order_relaxed)) return done;
  const kvp::HMODULE m = kvp::dl::loaded_module(kVmLibrary);
  if (!m) return nullptr;
  VmExports e{};
  const bool all = bind(m, "ot_get_next_evaled_arg", &e.nextArg) && bind(m, "ot_set_return_val", &e.setReturn) &&
                   bind(m, "ot_set_return_null", &e.setReturnNull) &&
                   bind(m, "ot_dup_value_data", &e.dupValue) && bind(m, "ot_get_valptr", &e.valuePtr) &&
                   bind(m, "ob_narray_create_dynamic", &e.createArray) && bind(m, "ob_narray_free", &e.freeArray) &&
                   bind(m, "ob_array_item_init_callback", &e.itemInit) &&
                   bind(m, "ob_get_ptr_field", &e.getPtrField) && bind(m, "ob_set_ptr_field", &e.setPtrField) &&
                   bind(m, "ob_get_underlying_object", &e.underlying) &&
                   bind(m, "ob_get_ancestor_system_class", &e.ancestorSystemClass) &&
                   bind(m, "ob_create_object", &e.createObject) &&
                   bind(m, "ob_object_reference_count", &e.referenceCount) &&
                   bind(m, "ob_get_no_fields", &e.fieldCount) &&
                   bind(m, "ob_get_first_user_field", &e.firstUserField) && bind(m, "ob_get_field", &e.getField) &&
                   bind(m, "ob_destroy_rtinst", &e.destroyObject) && bind(m, "ob_get_obinst_class_ref", &e.classOf) &&
                   bind(m, "ob_narray_count", &e.arrayCount) && bind(m, "ob_narray_item", &e.arrayItem) &&
                   bind(m, "_rt_build_error_struct", &e.buildError) && bind(m, "rt_free_error_struct", &e.freeError) &&
                   bind(m, "rt_error_using_struct", &e.raise) && bind(m, "rt_normalize_error_id", &e.normalize) &&
                   bind(m, "rtRoutineSearch", &e.searchRoutine) && bind(m, "rtRoutineExec", &e.execRoutine) &&
                   bind(m, "rtReferenceArgCreate", &e.makeReference) &&
                   bind(m, "rtReferenceArgFree", &e.freeReference);
  if (!all) return nullptr;
  bind(m, "obZephResultsetNotify", &e.resultSetNotify);
  bind(m, "FN_RPGetHandle", &e.controlWindow);
  g_exports = e;
  g_bound.store(&g_exports, std::memory_order_release);
  return &g_exports;
}

std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// A simple script value of the record; false for kinds the paths do not
// take. Data held by address may lie in a constant pool: kvvm resolves it.
bool simple_value(const VmExports& e, ob_this* s, const OT_DATA_NODE* r, RPScriptValue* out) {
  RPScriptValue v;
  v.null = ot_is_null(r);
  const std::uintptr_t word = r->value;
  const auto data = [&]() -> const void* { return !v.null && word ? e.valuePtr(s, r) : nullptr; };
  switch (r->type) {
    case OT_INTEGER: v.kind = RPScriptValue::Integer; v.integer = static_cast<std::int16_t>(word); break;
    case OT_UINT: v.kind = RPScriptValue::UInteger; v.integer = static_cast<std::uint16_t>(word); break;
    case OT_LONG: v.kind = RPScriptValue::Long; v.integer = static_cast<std::int32_t>(word); break;
    case OT_ULONG: v.kind = RPScriptValue::ULong; v.integer = static_cast<std::uint32_t>(word); break;
    case OT_BYTE: v.kind = RPScriptValue::UInteger; v.integer = static_cast<std::uint8_t>(word); break;
    case OT_BOOLEAN: v.kind = RPScriptValue::Boolean; v.integer = word != 0; break;
    case OT_CHARACTER: v.kind = RPScriptValue::Char; v.integer = static_cast<char16_t>(word); break;
    case OT_REAL: {
      v.kind = RPScriptValue::Real;
      float f = 0;
      const std::uint32_t bits = static_cast<std::uint32_t>(word);
      std::memcpy(&f, &bits, sizeof f);
      v.number = f;
      break;
    }
    case OT_DOUBLE:
      v.kind = RPScriptValue::Double;
      if (const void* p = data()) v.number = *static_cast<const double*>(p);
      break;
    case OT_LONGLONG:
      v.kind = RPScriptValue::Double;
      if (const void* p = data()) v.number = static_cast<double>(*static_cast<const std::int64_t*>(p));
      break;
    case OT_DECIMAL:
      v.kind = RPScriptValue::Decimal;
      if (const void* p = data()) v.decimal = *static_cast<const SHDEC*>(p);
      break;
    case OT_STRING:
      v.kind = RPScriptValue::String;
      if (const void* p = data()) v.text = static_cast<const char16_t*>(p);
      break;
    case OT_DATE: case OT_TIME: case OT_DATETIME:
      v.kind = r->type == OT_DATE ? RPScriptValue::Date : r->type == OT_TIME ? RPScriptValue::Time
                                                                            : RPScriptValue::DateTime;
      if (const void* p = data()) v.time = *static_cast<const SHTime*>(p);
      break;
    case OT_ANY:
      v = RPScriptValue::Null(RPScriptValue::Any);
      break;
    default:
      if (ot_is_simple(r->type)) return false;
      v.kind = RPScriptValue::Object;
      v.systemType = r->type;
      v.object = v.null ? nullptr : ot_ptr<void>(r);
      break;
  }
  *out = std::move(v);
  return true;
}

bool value_of(const VmExports& e, ob_this* s, const OT_DATA_NODE* r, RPScriptValue* out) {
  if (!ot_is_array(r) && !ot_is_simple(r->type) && (r->style & OT_STYLE_AUTOINST)) {
    // A structure: its user fields in order, each a simple value.
    RPScriptValue v;
    v.kind = RPScriptValue::Structure;
    v.systemType = r->type;
    auto* instance = ot_is_null(r) ? nullptr : ot_ptr<OB_OBJECT>(r);
    if (!instance) {
      v.null = true;
    } else {
      const std::uint32_t count = e.fieldCount(s, instance);
      for (std::uint32_t f = e.firstUserField(s, instance); f < count; ++f) {
        OT_DATA_NODE field{};
        RPScriptValue item;
        if (!e.getField(s, instance, f, &field) || ot_is_array(&field) || !simple_value(e, s, &field, &item)) return false;
        v.items.push_back(std::move(item));
      }
    }
    *out = std::move(v);
    return true;
  }
  if (!ot_is_array(r)) return simple_value(e, s, r, out);
  // A one-dimensional array from lower bound 1; its items may be arrays.
  RPScriptValue v;
  v.kind = RPScriptValue::Array;
  auto* array = ot_ptr<OB_NARRAY>(r);
  const std::uint32_t count = array ? e.arrayCount(s, array) : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto* item = static_cast<const OT_DATA_NODE*>(e.arrayItem(s, array, i, 0));
    RPScriptValue element;
    if (!item || !value_of(e, s, item, &element)) return false;
    v.items.push_back(std::move(element));
  }
  *out = std::move(v);
  return true;
}

// The session and the script objects are kvvm's: their type information
// lies in kvvm, so the undefined-behaviour checker's dynamic-type check
// (which needs it at link time) is left out where they are touched.
#define RP_VM_OBJECTS __attribute__((no_sanitize("vptr")))

constexpr std::uint16_t kMade = 0x0D00;      // data of the session's value pool
constexpr std::uint16_t kMadeNull = 0x0D01;

// A copy of the data in the session's value pool.
bool copied(const VmExports& e, ob_this* s, std::uint16_t type, const void* data, OT_DATA_NODE* out) {
  OT_DATA_NODE r{ot_word(data), OT_STORE_POINTER, type};
  if (!e.dupValue(s, &r)) return false;
  *out = OT_DATA_NODE{r.value, kMade, type};
  return true;
}

std::uint16_t type_of(const RPScriptValue& v) {
  switch (v.kind) {
    case RPScriptValue::Integer: return OT_INTEGER;
    case RPScriptValue::UInteger: return OT_UINT;
    case RPScriptValue::Long: return OT_LONG;
    case RPScriptValue::ULong: return OT_ULONG;
    case RPScriptValue::Boolean: return OT_BOOLEAN;
    case RPScriptValue::Char: return OT_CHARACTER;
    case RPScriptValue::Real: return OT_REAL;
    case RPScriptValue::Double: return OT_DOUBLE;
    case RPScriptValue::Decimal: return OT_DECIMAL;
    case RPScriptValue::String: return OT_STRING;
    case RPScriptValue::Date: return OT_DATE;
    case RPScriptValue::Time: return OT_TIME;
    case RPScriptValue::DateTime: return OT_DATETIME;
    case RPScriptValue::Object: return v.systemType ? v.systemType : kAnyObject;
    default: return OT_ANY;
  }
}

// The record of a script value, its data in the session's value pool;
// false for what cannot be handed to scripts from here (blobs, structures).
RP_VM_OBJECTS bool node_of(const VmExports& e, ob_this* s, const RPScriptValue& v, OT_DATA_NODE* out) {
  const std::uint16_t type = type_of(v);
  if (v.null || v.kind == RPScriptValue::Any) {
    *out = OT_DATA_NODE{0, kMadeNull, type};
    return v.kind != RPScriptValue::Blob && v.kind != RPScriptValue::Structure;
  }
  switch (v.kind) {
    case RPScriptValue::Integer: case RPScriptValue::UInteger: case RPScriptValue::Boolean:
    case RPScriptValue::Char:
      *out = OT_DATA_NODE{static_cast<std::uint16_t>(v.integer), OT_STORE_SHORT, type};
      return true;
    case RPScriptValue::Long: case RPScriptValue::ULong:
      *out = OT_DATA_NODE{static_cast<std::uint32_t>(v.integer), OT_STORE_LONG, type};
      return true;
    case RPScriptValue::Real: {
      const float f = static_cast<float>(v.number);
      std::uint32_t bits = 0;
      std::memcpy(&bits, &f, sizeof bits);
      *out = OT_DATA_NODE{bits, OT_STORE_REAL, type};
      return true;
    }
    case RPScriptValue::Double: return copied(e, s, type, &v.number, out);
    case RPScriptValue::Decimal: return copied(e, s, type, &v.decimal, out);
    case RPScriptValue::String: return copied(e, s, type, v.text.c_str(), out);
    case RPScriptValue::Date: case RPScriptValue::Time: case RPScriptValue::DateTime:
      return copied(e, s, type, &v.time, out);
    case RPScriptValue::Object:
      *out = OT_DATA_NODE{ot_word(v.object), static_cast<std::uint16_t>(v.object ? kMade : kMadeNull), type};
      return true;
    case RPScriptValue::Array: {
      // Items of one simple type make an array of that type, others (rows
      // of the data among them) an array of any.
      std::uint16_t element = OT_ANY;
      if (!v.items.empty()) element = type_of(v.items[0]);
      for (const RPScriptValue& item : v.items)
        if (item.kind == RPScriptValue::Array || type_of(item) != element) element = OT_ANY;
      auto* array = e.createArray(s, s->lvaluePool, OB_NO_GROUP, element,
                                  sizeof(OT_DATA_NODE), OT_STORE_POINTER, 0, 1, e.itemInit);
      if (!array) return false;
      for (std::uint32_t i = 0; i < v.items.size(); ++i) {
        auto* place = static_cast<OT_DATA_NODE*>(e.arrayItem(s, array, i, 1));
        if (!place || !node_of(e, s, v.items[i], place)) {
          e.freeArray(s, array);
          return false;
        }
      }
      *out = OT_DATA_NODE{ot_word(array), static_cast<std::uint16_t>(kMade | OT_STYLE_ARRAY), element};
      return true;
    }
    default: return false;
  }
}

constexpr std::uint16_t kExceptionAction = 0x4016;  // the enumeration exceptionaction
constexpr std::uint32_t kEventKind = 1;

// The arguments of the control's "error" event, in its declared order:
// errornumber, errortext, errorwindowmenu, errorobject, errorscript,
// errorline, then action and returnvalue by reference to records of the
// call's own.
struct ErrorEventCall {
  OT_DATA_NODE args[8]{};
  OT_DATA_NODE action{0, static_cast<std::uint16_t>(std::uint16_t{OT_STORE_SHORT} | std::uint16_t{OT_STYLE_ENUM}), kExceptionAction};
  OT_DATA_NODE returned{0, static_cast<std::uint16_t>(std::uint16_t{OT_STORE_POINTER} | std::uint16_t{OT_STYLE_NULL}), OT_ANY};
  bool references = false;

  bool Make(const VmExports& e, ob_this* s, const RPScriptError& error) {
    args[0] = OT_DATA_NODE{static_cast<std::uint16_t>(error.number), OT_STORE_SHORT, OT_UINT};
    const std::u16string* texts[4] = {&error.text, &error.windowMenu, &error.object, &error.script};
    for (int i = 0; i < 4; ++i) {
      RPScriptValue text;
      text.kind = RPScriptValue::String;
      text.text = *texts[i];
      if (!node_of(e, s, text, &args[1 + i])) return false;
    }
    args[5] = OT_DATA_NODE{static_cast<std::uint16_t>(error.line), OT_STORE_SHORT, OT_UINT};
    const RT_REFERENCE_SOURCE toAction{nullptr, &action}, toReturned{nullptr, &returned};
    if (!e.makeReference(s, &args[6], &toAction)) return false;
    if (!e.makeReference(s, &args[7], &toReturned)) {
      e.freeReference(s, &args[6]);
      return false;
    }
    references = true;
    return true;
  }
  void Release(const VmExports& e, ob_this* s) {
    if (!references) return;
    e.freeReference(s, &args[6]);
    e.freeReference(s, &args[7]);
    references = false;
  }
  // The event's routine on the object: true with its id when it has one.
  bool Find(const VmExports& e, ob_this* s, void* object, std::uint16_t* id) {
    *id = 0xFFFF;
    return e.searchRoutine(s, RT_CALL_TARGET{0, object, 0, 0}, u"error", args, 8, kEventKind, id) == 1;
  }
};

class VmScriptHost final : public RPScriptHost {
 public:
  RP_VM_OBJECTS ob_this* Session(ob_this* run) override { return vm() ? run : nullptr; }

  bool NextArgument(ob_this* run, RPScriptValue* out) override {
    const VmExports* e = vm();
    OT_DATA_NODE* r = e && run ? e->nextArg(run) : nullptr;
    if (!r) return false;
    if (!value_of(*e, run, r, out)) *out = RPScriptValue{};  // a kind the paths cannot take: none
    return true;
  }

  RP_VM_OBJECTS void* Receiver(ob_this* run) override { return vm() && run ? run->currentInstance : nullptr; }

  RPObjectStorage* Record(void* object) override {
    const VmExports* e = vm();
    return e && object ? static_cast<RPObjectStorage*>(e->getPtrField(nullptr, static_cast<OB_OBJECT*>(object), 1))
                       : nullptr;
  }

  std::uint16_t SystemType(void* object) override {
    const VmExports* e = vm();
    OB_RUNTIME_CLASS* rc = e && object ? e->classOf(static_cast<OB_OBJECT*>(object)) : nullptr;
    if (!rc) return 0;
    std::uint16_t word = rc->classWord;
    if ((word >> 14) == 1) return word;
    OB_GROUP_DATA* group = rc->group;
    word = e->ancestorSystemClass(nullptr, &group, word);
    return (word >> 14) == 1 ? word : 0;
  }

  void* UnderlyingObject(ob_this* session, void* object) override {
    const VmExports* e = vm();
    return e && object ? e->underlying(session, static_cast<OB_OBJECT*>(object)) : nullptr;
  }

  void SetResult(ob_this* run, RPScriptValue&& v) override {
    const VmExports* e = vm();
    if (!e || !run || v.kind == RPScriptValue::None) return;
    OT_DATA_NODE r{};
    if (!node_of(*e, run, v, &r)) {
      // A value scripts cannot take from here: the expression gets a null.
      e->setReturnNull(run, OT_ANY);
      return;
    }
    e->setReturn(run, &r);
  }

  RP_VM_OBJECTS void* NewScriptObject(ob_this* session, RPObjectStorage* record) override {
    const VmExports* e = vm();
    if (!e || !session || !record) return nullptr;
    OT_DATA_NODE made{};
    if (e->createObject(session, &made, static_cast<OB_GROUP_DATA*>(session->systemGroup), kObjectClass) != 1 ||
        !made.value)
      return nullptr;
    auto* object = ot_ptr<OB_OBJECT>(&made);
    if (e->setPtrField(session, object, 1, record) < 0) return nullptr;
    return object;
  }

  std::int32_t ReleaseIfUnreferenced(ob_this* session, void* object) override {
    const VmExports* e = vm();
    if (!e || !object) return 1;
    auto* o = static_cast<OB_OBJECT*>(object);
    const std::int32_t count = e->referenceCount(session, o);
    if (count < 1) e->destroyObject(session, o);
    return count;
  }

  bool BuildError(ob_this* run, std::int32_t messageId, const std::u16string& argument,
                  RPScriptError* out) override {
    const VmExports* e = vm();
    RT_ERROR_STRUCT* r = e && run ? e->buildError(run, messageId, argument.c_str()) : nullptr;
    if (!r) return false;
    out->messageId = messageId;
    out->number = e->normalize(nullptr, messageId);
    out->argument = argument;
    out->text = text(r->text);
    out->object = text(r->objectName);
    out->windowMenu = text(r->className);
    out->script = text(r->routineName);
    out->line = r->line;
    e->freeError(run, r);
    return true;
  }

  bool HasErrorEvent(ob_this* session, void* scriptObject) override {
    const VmExports* e = vm();
    if (!e || !session || !scriptObject) return false;
    ErrorEventCall call;
    std::uint16_t id = 0;
    const bool found = call.Make(*e, session, RPScriptError{}) && call.Find(*e, session, scriptObject, &id);
    call.Release(*e, session);
    return found;
  }

  bool FireErrorEvent(ob_this* session, void* scriptObject, const RPScriptError& error, std::int32_t* action,
                      RPScriptValue* returnValue) override {
    const VmExports* e = vm();
    if (!e || !session || !scriptObject) return false;
    ErrorEventCall call;
    std::uint16_t id = 0;
    bool ran = call.Make(*e, session, error) && call.Find(*e, session, scriptObject, &id) &&
               e->execRoutine(session, RT_CALL_TARGET{0, scriptObject, 0, 0}, call.args, 8, id, kEventKind, 0) ==
                   RT_CALL_RAN;
    call.Release(*e, session);
    if (!ran) return false;
    *action = static_cast<std::int16_t>(call.action.value);
    if (!value_of(*e, session, &call.returned, returnValue)) *returnValue = RPScriptValue::Null(RPScriptValue::Any);
    return true;
  }

  void* ControlWindow(ob_this* run, void* control) override {
    const VmExports* e = vm();
    return e && e->controlWindow && run && control ? e->controlWindow(run, static_cast<OB_OBJECT*>(control)) : nullptr;
  }

  void ResultSetNotify(ob_this* session) override {
    const VmExports* e = vm();
    if (e && e->resultSetNotify && session) e->resultSetNotify(session);
  }

  void RaiseError(ob_this* run, const RPScriptError& error) override {
    const VmExports* e = vm();
    RT_ERROR_STRUCT* r = e && run ? e->buildError(run, error.messageId, error.argument.c_str()) : nullptr;
    if (!r) return;
    e->raise(run, r, u"RPRuntimeError");
    e->freeError(run, r);
  }
};

VmScriptHost g_vmHost;

}  // namespace

RPScriptHost* rpVmScriptHost() { return kvengine::kSecondBuild ? nullptr : &g_vmHost; }
