// Entry points for outside hosts that drive a runtime through automation
// types, and the component context services of COM-hosted runtimes.
#include <cstring>
#include <new>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "base/services/services.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obvalue.h"
#include "vm/ole/auto/kvoledisp.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvoleserver.h"
#include "vm/window/fnrequest.h"

using namespace kvvm::ole;
using kvp::HRESULT;
using kvp::Variant;

namespace {

constexpr std::uint16_t kWindowClass = 0x4085;
constexpr std::uint16_t kApplicationClass = 0x4081;

struct ComponentName {
  const char16_t* name;
  const char16_t* shortName;
};
constexpr ComponentName kComponentNames[] = {
    {u"Kyvanestrand ActiveX Server", u"KVActXSvr"},         {u"Kyvanestrand Zephran Component", u"KVZephran"},
    {u"Kyvanestrand MTS Component", u"KVMTS"},              {u"Kyvanestrand EJB Component", u"KVEJB"},
    {u"Kyvanestrand NORMAL APP Component", u"KVAPP"},       {u"Kyvanestrand NORMAL SERVER Component", u"KVSVR"},
};

// The context objects answer no interface and free themselves with their
// last reference (a release at 0 changes nothing).
HRESULT no_interface(void** out) {
  if (out) *out = nullptr;
  return kvp::E_NOINTERFACE;
}
template <class T>
std::uint32_t release_heap_object(T* object, std::uint32_t& count) {
  if (count && --count == 0) {
    object->~T();
    KvHeap_free(object);
  }
  return 0;
}

}  // namespace

extern "C" {

HRESULT KVOLE_InvokeKVFunction(ob_this* s, OB_OBJECT* object, std::int32_t, std::int32_t flag, kvp::BSTR name,
                               std::int32_t count, Variant* args, Variant* result) {
  if (!s) return kvp::DISP_E_EXCEPTION;
  const std::uint32_t length = name ? kvp::ole::sys_string_len(name) : 0;
  void* buffer = nullptr;
  KVROI_AllocAppMem(&buffer, length + 1, u"KVOLE_InvokeKVFunction name");
  if (!buffer) return kvp::DISP_E_EXCEPTION;
  auto* routine = static_cast<char16_t*>(buffer);
  if (length) std::memcpy(routine, name, length * sizeof(char16_t));
  const std::uint32_t n = count > 0 ? static_cast<std::uint32_t>(count) : 0;
  Variant* elements = nullptr;
  kvp::SafeArray* array = nullptr;
  if (n) {
    if (!args || args->vt != (kvp::VT_ARRAY | kvp::VT_VARIANT) || !args->parray) {
      KVROI_FreeAppMem(&buffer);
      return kvp::DISP_E_EXCEPTION;
    }
    array = args->parray;
    std::uint64_t total = array->cDims ? 1 : 0;
    for (std::uint16_t d = 0; d < array->cDims; ++d) total *= array->rgsabound[d].cElements;
    void* data = nullptr;
    if (total < n || kvp::FAILED(kvp::com::safe_array_access_data(array, &data))) {
      KVROI_FreeAppMem(&buffer);
      return kvp::DISP_E_EXCEPTION;
    }
    elements = static_cast<Variant*>(data);
  }
  std::vector<OT_DATA_NODE> records(n, OT_DATA_NODE{0, 0, OT_ANY});
  std::vector<OT_DATA_NODE*> places(n, nullptr);
  bool failed = false;
  for (std::uint32_t i = 0; i < n && !failed; ++i) {
    places[i] = static_cast<OT_DATA_NODE*>(kvstg_alc(s->storage, sizeof(OT_DATA_NODE), s->lvaluePool));
    if (!places[i]) {
      failed = true;
      break;
    }
    *places[i] = OT_DATA_NODE{0, 0, OT_ANY};
    const Variant& e = elements[i];
    const std::int32_t asBlob = (e.vt & ~kvp::VT_BYREF) == (kvp::VT_ARRAY | kvp::VT_UI1) ? 1 : 0;
    RT_REFERENCE_SOURCE source{nullptr, places[i]};
    failed = KVOLE_VariantToObData(s, &e, places[i], asBlob) != 0 || !rtReferenceArgCreate(s, &records[i], &source);
  }
  std::uint32_t ran = RT_CALL_REFUSED;
  if (!failed) {
    FnCallLevelGuard level(s);
    RT_CALL_TARGET target{0, object, 0, 0};
    ran = rtRoutineExecByName(s, routine, target, n ? records.data() : nullptr, n, flag ? 1 : 0, 1);
    if (ran == RT_CALL_RAN && result) {
      if (OT_DATA_NODE* value = rtReturnValGet(s)) {
        kvp::com::variant_clear(result);
        KVOLE_ObDataToVariant(s, value, result, nullptr);
      }
      rtReturnValFree(s);
    }
  }
  // Every element gets the value the script left in its argument.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!places[i]) continue;
    // A routine that ran freed the reference packets with its frame.
    if (ran == RT_CALL_REFUSED && records[i].value) rtReferenceArgFree(s, &records[i]);
    if (!failed) {
      Variant back{};
      if (KVOLE_ObDataToVariant(s, places[i], &back, nullptr) == 0) {
        if (elements[i].vt & kvp::VT_BYREF) {
          StoreThroughReference(&elements[i], &back);
        } else {
          kvp::com::variant_clear(&elements[i]);
          elements[i] = back;
          back.vt = kvp::VT_EMPTY;
        }
      }
      kvp::com::variant_clear(&back);
    }
    FreeConvertedValue(s, places[i]);
    kvstg_fee(s->storage, places[i]);
  }
  if (array) kvp::com::safe_array_unaccess_data(array);
  KVROI_FreeAppMem(&buffer);
  return failed ? kvp::DISP_E_EXCEPTION : kvp::S_OK;
}

std::int32_t KVOLE_InvokeKVTimer(ob_this* s, OB_OBJECT* object, std::int32_t, std::int32_t interval) {
  if (!s) return -1;
  void* block = nullptr;
  KVROI_AllocAppMem(&block, 2 * sizeof(OT_DATA_NODE) / sizeof(char16_t), u"KVOLE_InvokeKVTimer arguments");
  if (!block) return kvp::DISP_E_EXCEPTION;
  auto* records = static_cast<OT_DATA_NODE*>(block);
  records[0] = OT_DATA_NODE{static_cast<std::uint32_t>(interval), OT_STORE_LONG, OT_LONG};
  records[1] = OT_DATA_NODE{ot_word(object), OT_STORE_POINTER, kWindowClass};
  std::uint16_t group = 0;
  const ob_class_hndl functions = ob_global_reference(s, u"SystemFunctions", &group);
  std::uint32_t rc = RT_CALL_REFUSED;
  if ((functions >> 16) != 0xC000) {
    FnCallLevelGuard level(s);
    RT_CALL_TARGET target{functions, nullptr, 1, 0};
    rc = rtRoutineExecByName(s, u"Timer", target, records, 2, 0, 0);
  }
  KVROI_FreeAppMem(&block);
  return rc == RT_CALL_RAN ? 1 : -1;
}

std::int32_t KVOLE_ObGlobalRefInLib(ob_this* s, const char16_t* library, const char16_t* const* names,
                                    std::int32_t count) {
  if (!s || !names || count < 1) return 0;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint16_t group = 0;
    const ob_class_hndl h = ob_global_reference_in_lib(s, names[i], library, &group, kApplicationClass);
    if ((h >> 16) != 0xC000) return 1;
  }
  return 0;
}

std::int32_t KVOLE_SetSecureMode(ob_this* s, std::int32_t on) {
  if (!s) return 0;
  s->secureModeFlags = on ? 0xFFFFFF9Fu : 0u;
  return static_cast<std::int32_t>(s->secureModeFlags);
}

RT_ERROR_HOOK KVOLE_AccessErrCallBack(ob_this* s, RT_ERROR_HOOK hook, std::int32_t set) {
  if (!s) return nullptr;
  if (set) {
    rt_set_error_hook(s, hook);
    return nullptr;
  }
  return reinterpret_cast<RT_ERROR_HOOK>(kvvm::rt::error_state(s).hook);
}

HRESULT KVOLE_CreateHostObject(ob_this* s, OB_OBJECT** out, kvp::IDispatch* dispatch) {
  if (!out) return kvp::E_FAIL;
  *out = nullptr;
  void* made = nullptr;
  if (!s || !rt_create_obinst(s, u"oleObject", &made) || !made) return kvp::E_FAIL;
  auto* object = static_cast<OB_OBJECT*>(made);
  KVROIDISPATCHER* d = dispatcher_of(s, object);
  if (!d || d->AttachDispatch(dispatch) != 0) {
    ob_destroy_obinst(s, object);
    return kvp::E_FAIL;
  }
  *out = object;
  return kvp::S_OK;
}

std::int32_t KVOLE_InitContextInfo(ob_this* s, std::int32_t, OB_OBJECT* object, std::int16_t value16,
                                   std::uint32_t value32) {
  if (!s || !object) return 0;
  ob_set_int_field(s, object, 2, value16);
  ob_set_ulong_field(s, object, 1, value32);
  return 0;
}

HRESULT KVOLE_InitContextKeyword(ob_this*, std::int32_t, void*, void*) { return kvp::E_FAIL; }
HRESULT KVOLE_InitContextInet(ob_this*, std::int32_t, void*, void*) { return kvp::E_FAIL; }

}  // extern "C"

// ---- Component context services ----

std::int32_t KVOLE_ComponentKind() {
  KVContextService* service = KV_GetContextService(1);
  return service ? service->Which() : 0;
}

KVOLEContextFactory* KVOLEContextFactory::Make() {
  void* block = KvHeap_malloc(sizeof(KVOLEContextFactory));
  return block ? new (block) KVOLEContextFactory() : nullptr;
}

HRESULT KVOLEContextFactory::QueryInterface(kvp::REFIID, void** out) { return no_interface(out); }
std::uint32_t KVOLEContextFactory::AddRef() { return ++m_refCount; }
std::uint32_t KVOLEContextFactory::Release() { return release_heap_object(this, m_refCount); }

HRESULT KVOLEContextFactory::CreateContextObject(ob_this* s, const char16_t* name, OB_OBJECT*, OB_OBJECT** out) {
  if (!out) return kvp::E_FAIL;
  *out = nullptr;
  const bool keyword = SameTextNoCase(name, u"Keyword");
  if (!keyword && !SameTextNoCase(name, u"ContextInformation")) return kvp::E_FAIL;
  void* made = nullptr;
  if (!s || !rt_create_obinst(s, keyword ? u"ContextKeyword" : u"ContextInformation", &made) || !made)
    return kvp::E_FAIL;
  auto* object = static_cast<OB_OBJECT*>(made);
  if (keyword) {
    OT_DATA_NODE empty{0, static_cast<std::uint16_t>(static_cast<std::uint32_t>(OT_STORE_LONG) | OT_STYLE_NULL), OT_ULONG};
    ob_set_field(s, object, 2, &empty);
  } else if (KVOLEContextInformation* info = KVOLEContextInformation::Make(KVOLE_ComponentKind())) {
    ob_set_ptr_field(s, object, 2, info);
  }
  *out = object;
  return kvp::S_OK;
}

KVOLEContextInformation* KVOLEContextInformation::Make(std::int32_t kind) {
  void* block = KvHeap_malloc(sizeof(KVOLEContextInformation));
  if (!block) return nullptr;
  auto* info = new (block) KVOLEContextInformation(kind);
  info->AddRef();
  return info;
}

HRESULT KVOLEContextInformation::QueryInterface(kvp::REFIID, void** out) { return no_interface(out); }
std::uint32_t KVOLEContextInformation::AddRef() { return ++m_refCount; }
std::uint32_t KVOLEContextInformation::Release() { return release_heap_object(this, m_refCount); }

HRESULT KVOLEContextInformation::GetName(ob_this* s, char16_t** out) {
  if (!out || m_kind < 0 || m_kind > 5) return kvp::E_NOTIMPL;
  *out = kvvm::ob::ob_pool_dup_wstring(s, kComponentNames[m_kind].name, nullptr);
  return kvp::S_OK;
}
HRESULT KVOLEContextInformation::GetShortName(ob_this* s, char16_t** out) {
  if (!out || m_kind < 0 || m_kind > 5) return kvp::E_NOTIMPL;
  *out = kvvm::ob::ob_pool_dup_wstring(s, kComponentNames[m_kind].shortName, nullptr);
  return kvp::S_OK;
}
HRESULT KVOLEContextInformation::GetCompanyName(ob_this*, char16_t**) { return kvp::E_NOTIMPL; }
HRESULT KVOLEContextInformation::GetVersionName(ob_this*, char16_t**) { return kvp::E_NOTIMPL; }
HRESULT KVOLEContextInformation::GetMajorVersion(ob_this*, std::int32_t*) { return kvp::E_NOTIMPL; }
HRESULT KVOLEContextInformation::GetMinorVersion(ob_this*, std::int32_t*) { return kvp::E_NOTIMPL; }
HRESULT KVOLEContextInformation::GetFixesVersion(ob_this*, std::int32_t*) { return kvp::E_NOTIMPL; }
HRESULT KVOLEContextInformation::GetHostObject(ob_this*, OB_OBJECT**) { return kvp::E_FAIL; }

HRESULT KVOLEContextInformation::Text(ob_this* s, HRESULT (KVOLEContextInformation::*get)(ob_this*, char16_t**),
                                      std::u16string* out) {
  char16_t* text = nullptr;
  const HRESULT hr = (this->*get)(s, &text);
  if (hr < 0) return hr;
  if (!text) return kvp::E_FAIL;
  if (out) *out = text;
  ob_free_memory(s, text);
  return hr;
}

HRESULT KVOLEContextInformation::Number(ob_this* s, HRESULT (KVOLEContextInformation::*get)(ob_this*, std::int32_t*),
                                        std::int16_t* out) {
  std::int32_t value = 0;
  const HRESULT hr = (this->*get)(s, &value);
  if (hr >= 0 && out) *out = static_cast<std::int16_t>(value);
  return hr;
}
