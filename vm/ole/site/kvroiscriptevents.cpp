// The script side of a site in kvvm: a control's events run as script
// events of the control object (and its Error event as externalexception),
// its bindable properties' notifications as propertychanged and
// propertyrequestedit, through the interpreter's calls.
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/typelib/typelib.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ole/auto/kvoleconv.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroievents.h"

using kvp::HRESULT;
using kvp::Variant;
using namespace kvvm::ole;

namespace kvvm::ole {
namespace {

constexpr std::uint16_t kExceptionActionType = 0x4016;

// A by-reference argument: the variable the routine writes and the
// reference record it is handed.
struct RefArg {
  // The reference record made by by_ref points at this field, so a RefArg must not move while made
  // is true; CallArgs sizes its vector once and does not grow it.
  OT_DATA_NODE place{};
  bool made = false;
};

// Arguments of a script call; by-reference ones get a variable each.
struct CallArgs {
  ob_this* s;
  std::vector<OT_DATA_NODE> v;
  std::vector<RefArg> refs;
  // Both vectors get their final size here, which keeps the addresses handed to the runtime valid
  // for the whole call and lets v.data() serve as the argument array.
  CallArgs(ob_this* session, std::size_t n) : s(session), v(n), refs(n) {}
  // A copy would hold reference records that point into the first object's refs, and both
  // destructors would free the same nodes.
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  // Argument i passed by reference, starting from value.
  void by_ref(std::size_t i, const OT_DATA_NODE& value) {
    refs[i].place = value;
    v[i] = value;
    RT_REFERENCE_SOURCE source{nullptr, &refs[i].place};
    refs[i].made = rtReferenceArgCreate(s, &v[i], &source) != 0;
    // When no record could be made, the argument goes by value: the call still runs, but what the
    // routine writes to it does not come back.
    if (!refs[i].made) v[i] = value;
  }
  // Drops the reference records; the variables keep what the routine left.
  void end_refs() {
    // Has to run after the call and before v[i] is read back, because until then v[i] is the
    // reference record and not the value. Clearing made lets the destructor call this again
    // without freeing a record twice.
    for (std::size_t i = 0; i < v.size(); ++i)
      if (refs[i].made) {
        rtReferenceArgFree(s, &v[i]);
        refs[i].made = false;
        v[i] = refs[i].place;
      }
  }
  ~CallArgs() {
    // The references end first, so that the loop below frees the final values of the variables,
    // including any the routine stored there.
    end_refs();
    for (OT_DATA_NODE& n : v) ot_free_out_node(s, &n);
  }
};

OT_DATA_NODE null_of(ob_this* s, std::uint16_t type) {
  OT_DATA_NODE n{};
  ot_init_class_data_node(s, &n, type);
  n.style |= OT_STYLE_NULL;
  return n;
}

OT_DATA_NODE text_of(ob_this* s, const char16_t* text) {
  // A null text becomes an empty string, while a failed copy becomes a null string. The node
  // carries the copy, and once it sits in a CallArgs slot the destructor hands it to
  // ot_free_out_node.
  char16_t* copy = ob_dup_string(s, text ? text : u"");
  return copy ? OT_DATA_NODE{ot_word(copy), OT_STORE_POINTER, OT_STRING} : null_of(s, OT_STRING);
}

std::uint16_t d_find_event(ob_this* s, OB_OBJECT* object, const char16_t* name, const ScriptParam* params,
                                 std::uint32_t count) {
  // The search matches on argument types, so typed nulls stand in for real values; nothing is run
  // here.
  CallArgs args(s, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const OT_DATA_NODE n = null_of(s, params[i].type);
    if (params[i].byRef) args.by_ref(i, n);
    else args.v[i] = n;
  }
  std::uint16_t id = kNoRoutine;
  if (!rtRoutineSearch(s, RT_CALL_TARGET{0, object, 0, 0}, name, args.v.data(), count, 1, &id)) id = kNoRoutine;
  return id;
}

bool d_describe(ob_this* s, OB_OBJECT* object, std::uint16_t routine, std::vector<ScriptParam>* params) {
  RT_CALL_INFO info{};
  if (!rtRoutineInfo(s, RT_CALL_TARGET{0, object, 0, 0}, routine, &info)) return false;
  params->clear();
  for (std::uint32_t i = 0; i < info.argCount; ++i)
    params->push_back({info.args[i].type, ot_is_refpkt(&info.args[i])});
  // The list is copied out of info before this frees it. A failed rtRoutineInfo returns earlier
  // and leaves the caller's list as it was.
  rtFreeInfo(s, &info);
  return true;
}

std::uint32_t d_run(ob_this* s, OB_OBJECT* object, std::uint16_t routine, OT_DATA_NODE* args,
                          std::uint32_t count, Variant* result) {
  const std::uint32_t rc = rtRoutineExec(s, RT_CALL_TARGET{0, object, 0, 0}, args, count, routine, 1, 0);
  OT_DATA_NODE* value = rtReturnValGet(s);
  // Converted before rtReturnValFree below releases the node. A null or absent return value leaves
  // result untouched, which FireEvent recognises by its answer still being VT_EMPTY.
  if (rc == RT_CALL_RAN && result && value && !ot_is_null(value)) KVOLE_ObDataToVariant(s, value, result, nullptr);
  rtReturnValFree(s);
  return rc;
}

// Converts a VARIANT element to an integer or a text; false when it does not.
bool element_long(Variant* e, std::int32_t* out) {
  Variant v{};
  if (kvp::FAILED(kvp::com::variant_change_type(&v, e, 0, kvp::VT_I4))) return false;
  *out = v.lVal;
  return true;
}
std::u16string element_text(Variant* e) {
  Variant v{};
  // Text that does not convert reads as empty. A null BSTR is a valid empty string, hence the test
  // on the next line, and the BSTR is freed once its text is copied.
  if (kvp::FAILED(kvp::com::variant_change_type(&v, e, 0, kvp::VT_BSTR))) return u"";
  std::u16string t = v.bstrVal ? v.bstrVal : u"";
  kvp::com::variant_clear(&v);
  return t;
}

}  // namespace

// The runtime type of a parameter of the control's event interface; false
// for a type no script event takes.
bool event_param_type(const kvp::TYPEDESC& t, ScriptParam* out) {
  // One pointer level is peeled off: a pointer to VT_I4 gives byRef true and the type of VT_I4.
  // The out record is filled in even when the answer is false, so callers must go by the return
  // value.
  const kvp::TYPEDESC* d = &t;
  out->byRef = false;
  if (d->vt == kvp::VT_PTR && d->lptdesc) {
    out->byRef = true;
    d = d->lptdesc;
  }
  const std::uint16_t type = vartype_to_runtime(d->vt);
  out->type = type;
  return (type >= 1 && type <= 21) || type == kOleObjectClass || type == kOleStorageClass || type == kOleStreamClass;
}

const ControlScripts& default_control_scripts() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const ControlScripts table{KV_OLE_CONTROL_SCRIPTS(KV_SEAM_DEFAULT)};
  return table;
}

}  // namespace kvvm::ole

// ---- Events into scripts ----

HRESULT KVROICONTROL::FireEvent(kvp::DISPID member, kvp::DISPPARAMS* params, Variant* result,
                                kvp::EXCEPINFO* exception) {
  // Frozen events count as delivered: the control sees success, and neither result nor its
  // by-reference arguments are touched.
  if (m_freezeCount > 0) return kvp::S_OK;
  const EventEntry* entry = nullptr;
  // The scan does not stop at a match, so with duplicate members the last entry wins. A member
  // without an entry, or a site without a map, goes to FireErrorEvent.
  if (m_pEventMap)
    for (const EventEntry& e : *m_pEventMap)
      if (e.member == member) entry = &e;
  if (!entry) return FireErrorEvent(member, params);
  ob_this* s = m_obThis;
  const ControlScripts& scripts = control_scripts();
  const std::uint16_t routine = entry->routine;
  auto fail = [&](std::int32_t number) {
    KVROI_PopulateOLEException(nullptr, exception, nullptr, number);
    return kvp::DISP_E_EXCEPTION;
  };
  std::vector<ScriptParam> declared;
  if (!s || !m_obInst || !scripts.describe(s, m_obInst, routine, &declared)) return fail(7);
  const std::uint32_t given = params ? params->cArgs : 0;
  const std::size_t n = declared.size();
  if (given < n) return fail(7);
  CallArgs args(s, n);
  for (std::size_t i = 0; i < n; ++i) {
    // DISPPARAMS holds arguments last to first. With three declared and three given, script
    // argument 0 is rgvarg[2] and argument 2 is rgvarg[0].
    Variant* element = &params->rgvarg[n - 1 - i];
    OT_DATA_NODE value{};
    ot_init_class_data_node(s, &value, declared[i].type);
    // The value as the script declared it: a control's I4 for an integer
    // argument arrives as an integer.
    Variant plain{};
    // Works on a private copy with any VT_BYREF resolved, so the coercion below cannot change the
    // control's own variable.
    kvp::com::variant_copy_ind(&plain, element);
    if (declared[i].type != OT_ANY) CoerceVariantToType(s, &value, &plain);
    KVOLE_VariantToObData(s, &plain, &value, 0);
    kvp::com::variant_clear(&plain);
    if (declared[i].byRef) args.by_ref(i, value);
    else args.v[i] = value;
  }
  Variant answer{};
  const std::uint32_t rc =
      scripts.run(s, m_obInst, routine, args.v.data(), static_cast<std::uint32_t>(n), result ? &answer : nullptr);
  // Turns the reference records back into values, which the write-back loop below converts from
  // args.v.
  args.end_refs();
  HRESULT hr = kvp::S_OK;
  if (rc == RT_CALL_RAN) {
    if (result && answer.vt != kvp::VT_EMPTY) {
      kvp::com::variant_clear(result);
      *result = answer;
      // The assignment above copied only the bits, so answer gives up ownership here; otherwise
      // the clear below would free the string or interface that result now holds.
      answer.vt = kvp::VT_EMPTY;
    }
  } else {
    // Number 7 is also used above for a routine that cannot be described and for too few
    // arguments; 6 is left for a call that started but did not finish as RT_CALL_RAN.
    hr = fail(rc == RT_CALL_NOTHING || rc == RT_CALL_REFUSED ? 7 : 6);
  }
  kvp::com::variant_clear(&answer);
  // Runs whatever the outcome of the call. An argument the script declared by reference but the
  // control passed by value has no place to store to and is skipped.
  for (std::size_t i = 0; i < n; ++i) {
    if (!declared[i].byRef) continue;
    Variant* element = &params->rgvarg[n - 1 - i];
    if (!(element->vt & kvp::VT_BYREF)) continue;
    Variant back{};
    if (KVOLE_ObDataToVariant(s, &args.v[i], &back, nullptr) == 0) StoreThroughReference(element, &back);
    kvp::com::variant_clear(&back);
  }
  return hr;
}

HRESULT KVROICONTROL::FireErrorEvent(kvp::DISPID member, kvp::DISPPARAMS* params) {
  if (member != kvp::DISPID_ERROREVENT) return kvp::DISP_E_MEMBERNOTFOUND;
  ob_this* s = m_obThis;
  if (!s || !m_obInst) return kvp::DISP_E_EXCEPTION;
  const std::uint32_t count = params ? params->cArgs : 0;
  // An index past the end and a VT_EMPTY element both count as missing, so a control that sends
  // fewer arguments gets the default values below.
  auto element = [&](std::uint32_t i) -> Variant* {
    if (i >= count) return nullptr;
    Variant* e = &params->rgvarg[i];
    return e->vt == kvp::VT_EMPTY ? nullptr : e;
  };
  constexpr std::int32_t kMissingCode = 0xFDA0;
  auto number = [&](std::uint32_t i, std::int32_t missing, bool raw) {
    Variant* e = element(i);
    std::int32_t v = missing;
    // With raw set, an element that will not convert still gives its 32 bits through lVal. This
    // matters for a VT_ERROR element, which has no conversion to VT_I4 but shares the union.
    if (e && !element_long(e, &v)) v = raw ? e->lVal : missing;
    return v;
  };
  auto text = [&](std::uint32_t i) {
    Variant* e = element(i);
    return e ? element_text(e) : std::u16string();
  };
  const ScriptParam kinds[8] = {{OT_ULONG, false},  {OT_ULONG, false}, {OT_STRING, false},
                                {OT_STRING, false}, {OT_STRING, false}, {OT_ULONG, false},
                                {kExceptionActionType, true},           {OT_ANY, true}};
  const ControlScripts& scripts = control_scripts();
  const std::uint16_t routine = scripts.find_event(s, m_obInst, layer_string(kStrExternalException), kinds, 8);
  if (routine == kNoRoutine) return kvp::DISP_E_EXCEPTION;
  CallArgs args(s, 8);
  // The stock Error event passes Number, Description, SCode, Source, HelpFile, HelpContext and
  // CancelDisplay, stored in reverse. So element 6 is Number, 4 is SCode and 0 is CancelDisplay,
  // and the script gets them in its own order.
  args.v[0] = {static_cast<std::uint32_t>(number(4, kMissingCode, true)), OT_STORE_LONG, OT_ULONG};
  args.v[1] = {static_cast<std::uint32_t>(number(6, kMissingCode, false)), OT_STORE_LONG, OT_ULONG};
  args.v[2] = text_of(s, text(3).c_str());
  args.v[3] = text_of(s, text(5).c_str());
  args.v[4] = text_of(s, text(2).c_str());
  args.v[5] = {static_cast<std::uint32_t>(number(1, 0, false)), OT_STORE_LONG, OT_ULONG};
  args.by_ref(6, OT_DATA_NODE{0, 0x0402, kExceptionActionType});
  args.by_ref(7, null_of(s, OT_ANY));
  scripts.run(s, m_obInst, routine, args.v.data(), 8, nullptr);
  args.end_refs();
  // Only the low 16 bits hold the action. A script that sets it to null gives 0.
  const std::int16_t action = ot_is_null(&args.v[6]) ? 0 : static_cast<std::int16_t>(args.v[6].value & 0xFFFF);
  Variant* cancel = element(0);
  if (action != kExceptionSubstitute || !cancel) return kvp::DISP_E_EXCEPTION;
  Variant returned{};
  KVOLE_ObDataToVariant(s, &args.v[7], &returned, nullptr);
  Variant asBool{};
  // A returned value that does not convert to a boolean counts as false, so CancelDisplay is then
  // stored as VARIANT_FALSE.
  const bool yes = kvp::SUCCEEDED(kvp::com::variant_change_type(&asBool, &returned, 0, kvp::VT_BOOL)) &&
                   asBool.boolVal != kvp::VARIANT_FALSE;
  kvp::com::variant_clear(&returned);
  Variant flag{};
  flag.vt = kvp::VT_BOOL;
  flag.boolVal = yes ? kvp::VARIANT_TRUE : kvp::VARIANT_FALSE;
  if (cancel->vt & kvp::VT_BYREF) StoreThroughReference(cancel, &flag);
  else *cancel = flag;
  return kvp::S_OK;
}

// ---- Bindable properties ----

namespace {
const KVROICONTROL::PropertyEntry* property_of(const std::vector<KVROICONTROL::PropertyEntry>* list, kvp::DISPID id) {
  if (!list) return nullptr;
  for (const KVROICONTROL::PropertyEntry& e : *list)
    if (e.id == id) return e.name.empty() ? nullptr : &e;
  return nullptr;
}
}  // namespace

std::int32_t KVROICONTROL::PropertyChanged(kvp::DISPID id) {
  const PropertyEntry* e = property_of(m_pPropertyList, id);
  if (!e || m_propertyChangedEvent == kNoRoutine || !m_obThis || !m_obInst) return 0;
  CallArgs args(m_obThis, 1);
  args.v[0] = text_of(m_obThis, e->name.c_str());
  control_scripts().run(m_obThis, m_obInst, m_propertyChangedEvent, args.v.data(), 1, nullptr);
  return 0;
}

std::int32_t KVROICONTROL::PropertyRequestEdit(kvp::DISPID id) {
  const PropertyEntry* e = property_of(m_pPropertyList, id);
  if (!e || m_propertyRequestEditEvent == kNoRoutine || !m_obThis || !m_obInst) return 0;
  CallArgs args(m_obThis, 2);
  args.v[0] = text_of(m_obThis, e->name.c_str());
  // The answer starts as false, so an edit is granted only when the script sets it to true. A
  // missing event or a run that fails therefore gives 0.
  args.by_ref(1, OT_DATA_NODE{0, OT_STORE_SHORT, OT_BOOLEAN});
  control_scripts().run(m_obThis, m_obInst, m_propertyRequestEditEvent, args.v.data(), 2, nullptr);
  args.end_refs();
  return !ot_is_null(&args.v[1]) && (args.v[1].value & 0xFFFF) != 0 ? 1 : 0;
}
