// The inbound automation object: one script object seen by an outside COM
// caller through IDispatch, its members built from the object's public
// instance variables and functions, and its component-activation companion.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "platform/com/typelib/typelib.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/server/kvoleserver.h"
#include "vm/ole/server/kvolesyntax.h"
#include "vm/sql/rtdb.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnrequest.h"

namespace kvvm::ole {
namespace {

using kvp::HRESULT;
using kvp::Variant;

// KVOLE_CheckFuncConvertToBlob compares this with the declared argument types that the routine
// lookup returns.
constexpr std::uint16_t kBlobType = 11;

}  // namespace

// Releases what a node holds, not the node itself, so a caller that allocated the node frees that
// separately. The array branch zeroes the value, so a second call on the same node finds nothing
// to free.
void FreeConvertedValue(ob_this* s, OT_DATA_NODE* node) {
  if (ot_is_array(node)) {
    if (node->value) ot_free_array_value(s, reinterpret_cast<void*>(node->value));
    node->value = 0;
    return;
  }
  ot_free_val_ptr(s, node);
}

namespace {

// The array a variable holds; an unbounded array that was never given an
// item has none until a put makes it (create).
void* array_of(ob_this* s, OT_DATA_NODE* node, bool create) {
  if (!node || !ot_is_array(node)) return nullptr;
  // Without create, an array that does not exist yet comes back as null and the variable stays
  // untouched, which is what a read needs.
  if (node->value || !create) return reinterpret_cast<void*>(node->value);
  OB_NARRAY* made = ob_narray_create_dynamic(s, s->lvaluePool, ot_is_simple(node->type) ? OB_NO_GROUP : 0xFFFF,
                                             node->type, 8, 0, 0, 1, ob_array_item_init_callback);
  if (!made) return nullptr;
  // The node is the variable's own storage, so the new array now belongs to the variable. The
  // style must change with it: the old storage bits go, and the pointer and array bits let later
  // calls recognise the value as an array.
  node->value = ot_word(made);
  node->style = static_cast<std::uint16_t>((node->style & ~OT_STYLE_STORAGE) |
                                           static_cast<std::uint32_t>(OT_STORE_POINTER) | OT_STYLE_ARRAY);
  return made;
}

// A subscript from an argument: false when it is no number.
bool subscript(const Variant& v, std::int32_t* out) {
  // The conversion goes into a local VARIANT, so the caller's argument keeps its type. A string
  // "12" becomes 12. A VT_I4 holds no resource, so nothing has to be cleared afterwards.
  Variant n{};
  if (kvp::FAILED(kvp::com::variant_change_type(&n, const_cast<Variant*>(&v), 0, kvp::VT_I4))) return false;
  *out = n.lVal;
  return true;
}

}  // namespace

}  // namespace kvvm::ole

using namespace kvvm::ole;
using kvp::HRESULT;
using kvp::Variant;

// ---- Creation and destruction ----

KVOLEInBoundAutomationObject::KVOLEInBoundAutomationObject(KVOLEAPPLICATIONDATA* data,
                                                           KVOLEKyvanestrandSession* session)
    : m_session(session), m_data(data), m_className(data->m_storage, data->m_pool) {}

// Makes a wrapper that owns a newly created script instance. m_wrapped is not set here, so Destroy
// also destroys the instance. This overload does not call AddRef, while the one taking an existing
// instance does.
std::int32_t KVOLEInBoundAutomationObject::Create(KVOLEAPPLICATIONDATA* data, KVOLEKyvanestrandSession* session,
                                                  const char16_t* className, const kvp::CLSID& clsid,
                                                  KVOLEInBoundAutomationObject** out) {
  *out = nullptr;
  // The runtime starts before anything is allocated, so a failure here leaves nothing to undo.
  const std::int32_t started = session->StartRuntime();
  if (started) return started;
  void* block = kvstg_alc(data->m_storage, sizeof(KVOLEInBoundAutomationObject), data->m_pool);
  if (!block) return kNoWrapper;
  std::memset(block, 0, sizeof(KVOLEInBoundAutomationObject));
  auto* w = new (block) KVOLEInBoundAutomationObject(data, session);
  w->m_clsid = clsid;
  w->m_className.Assign(className ? className : u"");
  ob_this* s = session->Context();
  ThreadBinding bind(s);
  void* instance = nullptr;
  // A null or empty class name fails the same way as a class that cannot be instantiated.
  // m_instance has not been assigned yet, so Destroy frees only the wrapper.
  if (!className || !className[0] || !rt_create_obinst(s, className, &instance) || !instance) {
    w->Destroy(1);
    return kCreateInstanceFailed;
  }
  w->m_instance = static_cast<OB_OBJECT*>(instance);
  // The reference is registered under the address of m_instance. It therefore has to be cleared
  // through that same address before the wrapper's memory goes, which Destroy does.
  ob_insert_inst_ref_dbg(s, w->m_instance, reinterpret_cast<void**>(&w->m_instance), __FILE__, __LINE__);
  *out = w;
  return 0;
}

// Wraps an instance that already exists. m_wrapped makes Destroy drop the reference only and leave
// the instance's lifetime to its other holders. The caller receives the wrapper with one reference
// already taken.
std::int32_t KVOLEInBoundAutomationObject::Create(KVOLEAPPLICATIONDATA* data, KVOLEKyvanestrandSession* session,
                                                  const char16_t* name, OB_OBJECT* instance,
                                                  KVOLEInBoundAutomationObject** out) {
  *out = nullptr;
  void* block = kvstg_alc(data->m_storage, sizeof(KVOLEInBoundAutomationObject), data->m_pool);
  if (!block) return kNoWrapper;
  std::memset(block, 0, sizeof(KVOLEInBoundAutomationObject));
  auto* w = new (block) KVOLEInBoundAutomationObject(data, session);
  w->m_className.Assign(name ? name : u"");
  w->m_wrapped = 1;
  w->m_instance = instance;
  ob_insert_inst_ref_dbg(session->Context(), instance, reinterpret_cast<void**>(&w->m_instance), __FILE__, __LINE__);
  w->AddRef();
  *out = w;
  return 0;
}

// Tears the wrapper down by hand because its memory came from kvstg_alc. Bit 0 of flags also frees
// the block; without it only the contents are released.
void KVOLEInBoundAutomationObject::Destroy(std::uint32_t flags) {
  ob_this* s = m_session ? m_session->Context() : nullptr;
  // The companion holds a pointer back to this object, so it is detached before it is destroyed
  // and freed.
  if (m_objectControl) {
    m_objectControl->Detach();
    m_objectControl->~KVOLEObjectControl();
    kvstg_fee(m_data->m_storage, m_objectControl);
    m_objectControl = nullptr;
  }
  m_className.Empty();
  if (m_typeInfo) m_typeInfo->Release(), m_typeInfo = nullptr;
  if (m_instance && s) {
    // A wrapped instance only loses this reference. An owned one is unregistered first without
    // deletion and then destroyed explicitly, through a local copy because the clearing call is
    // given the address of m_instance.
    if (m_wrapped) {
      ob_clear_instance_ref(s, reinterpret_cast<void**>(&m_instance));
    } else {
      OB_OBJECT* instance = m_instance;
      ob_clear_instance_ref_no_del(s, reinterpret_cast<void**>(&m_instance));
      ob_destroy_obinst(s, instance);
    }
  }
  m_instance = nullptr;
  FreeTable();
  // The storage pointer is needed after the destructor has run, when members may no longer be
  // read, so it is copied out first.
  KVOLEAPPLICATIONDATA* data = m_data;
  this->~KVOLEInBoundAutomationObject();
  if (flags & 1) kvstg_fee(data->m_storage, this);
}

std::int32_t KVOLEInBoundAutomationObject::IsInSession(ob_this* s) {
  return s && m_session && m_session->Context() == s ? 1 : 0;
}

// ---- IUnknown ----

HRESULT KVOLEInBoundAutomationObject::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch || iid == IID_IKVInboundObject) {
    *out = static_cast<IKVInboundObject*>(this);
  } else if (iid == kvp::IID_ISupportErrorInfo) {
    *out = KVOLE_SupportErrorInfo();
  } else if (iid == IID_IObjectControl) {
    // The companion is made on the first request and reused afterwards. It has no count of its
    // own: its AddRef and Release forward here, so the AddRef below covers this pointer too.
    if (!m_objectControl) {
      void* block = kvstg_alc(m_data->m_storage, sizeof(KVOLEObjectControl), m_data->m_pool);
      if (!block) return kvp::E_NOINTERFACE;
      m_objectControl = new (block) KVOLEObjectControl(this, m_data, m_session);
    }
    *out = static_cast<IObjectControl*>(m_objectControl);
  } else {
    return kvp::E_NOINTERFACE;
  }
  AddRef();
  return kvp::S_OK;
}

// Each reference to the object is also a reference to the session, so the session cannot go away
// while a client still holds the object. The number returned is the session's count.
std::uint32_t KVOLEInBoundAutomationObject::AddRef() {
  ++m_refCount;
  return m_session->AddRef();
}

std::uint32_t KVOLEInBoundAutomationObject::Release() {
  // Destroy may free this object, so the session pointer is kept in a local for the final
  // session->Release().
  KVOLEKyvanestrandSession* session = m_session;
  ThreadBinding bind(session->Context());
  const std::uint32_t left = m_refCount ? --m_refCount : 0;
  // The object dies only when its own count is zero and the session agrees to remove it. The
  // session's reference is given up afterwards, because Destroy still needs the session's context.
  if (left == 0 && session->RemoveObject(this)) Destroy(1);
  session->Release();
  return left;
}

// ---- The member table ----

void KVOLEInBoundAutomationObject::FreeTable() {
  if (m_members) kvstg_fee(m_data->m_storage, m_members);
  if (m_subscripts) kvstg_fee(m_data->m_storage, m_subscripts);
  // A null m_members is the sign that no table exists; GetIDsOfNames and Invoke build one when
  // they see it.
  m_members = nullptr;
  m_subscripts = nullptr;
  m_memberCount = 0;
  m_maxDimensions = 0;
}

// Lists the variables first and the routines after them. An entry's position in this table is the
// DISPID given to clients, so the order must not change while a client may hold ids.
std::int32_t KVOLEInBoundAutomationObject::BuildSymbolTable(kvp::LCID lcid) {
  FreeTable();
  ob_this* s = m_session->Context();
  if (!s || !m_instance) return kNoSymbolTable;
  std::uint32_t variables = 0;
  OB_VAR_INFO* fields = ob_get_obinst_field_info(s, m_instance, &variables, 0);
  if (!fields) variables = 0;
  // Every exit after this point goes through done, which frees the field information. On an error
  // it also drops the half-built table, so m_members is null again and the next call retries.
  auto done = [&](std::int32_t result) {
    if (fields) kvstg_fee(s->storage, fields);
    if (result) FreeTable();
    return result;
  };
  RT_CALL_TARGET target{0, m_instance, 0, 0};
  std::uint16_t visit = 0, functions = 0, events = 0;
  if (!rtRoutineCount(s, target, &visit, &functions, &events)) return done(kRoutineCountFailed);
  const std::uint32_t sizing = visit;
  // An object without members still gets one zeroed entry with a count of 0. The non-null pointer
  // marks the table as built, so it is not rebuilt on each call.
  if (sizing == 0 && variables == 0) {
    m_members = static_cast<KVOLEMEMBER*>(kvstg_alc(m_data->m_storage, sizeof(KVOLEMEMBER), m_data->m_pool));
    if (!m_members) return done(kNoSymbolTable);
    std::memset(m_members, 0, sizeof(KVOLEMEMBER));
    return done(0);
  }
  // A variable can take two entries, one for reading and one for writing. With 3 routines and 4
  // variables there is room for 3 + 2 * 4 = 11.
  const std::uint32_t capacity = sizing + 2 * variables;
  m_members = static_cast<KVOLEMEMBER*>(
      kvstg_alc(m_data->m_storage, static_cast<std::uint32_t>(capacity * sizeof(KVOLEMEMBER)), m_data->m_pool));
  if (!m_members) return done(kNoSymbolTable);
  std::memset(m_members, 0, capacity * sizeof(KVOLEMEMBER));
  const std::uint16_t firstOwn = ob_get_first_user_field(s, m_instance);
  std::uint32_t counter = variables;
  for (std::uint32_t k = 0; k < variables; ++k) {
    const OB_VAR_INFO& v = fields[k];
    const bool constant = (v.flags & OB_VINFO_CONSTANT) != 0;
    const bool indirect = (v.flags & OB_VINFO_INDIRECT) != 0;
    std::uint32_t id = v.index;
    // Constants, indirect variables and those without a field number take ids counting down from
    // the number of variables: of 5 variables, the first such one gets 5 and the next 4. This
    // happens before the filter below, so skipped variables use up numbers too.
    if (constant || indirect || v.index == 0xFFFF) id = counter--;
    const bool excluded = !v.name || !v.name[0] || v.name[0] == u'\x01';
    // Capacity is at least 1 here because the empty case has returned, so the subtraction cannot
    // wrap. Fields before the first user field, and those whose name is missing, empty or starts
    // with character 1, stay hidden from clients.
    if (id > capacity - 1 || k < firstOwn || excluded) continue;
    const bool noRead = v.access != 0 || v.readAccess != 0;
    const bool noWrite = v.access != 0 || v.writeAccess != 0;
    KVOLEMEMBER e{1, 0, indirect ? 1 : 0, constant ? 1 : 0, static_cast<std::int32_t>(id), v.name,
                  indirect ? v.getRoutine : nullptr, indirect ? v.setRoutine : nullptr};
    // A variable open both ways appears twice with the same memberId. If it lands at positions 0
    // and 1, a search by name yields 0.
    if (!noRead) m_members[m_memberCount++] = e;
    if (!noWrite) m_members[m_memberCount++] = e;
    if (!indirect && ot_is_array(&v.value)) {
      // An array not made yet is unbounded: one dimension.
      const std::uint32_t dims =
          v.value.value ? ot_array_num_dimensions(s, reinterpret_cast<void*>(v.value.value)) : 1;
      if (dims > m_maxDimensions) m_maxDimensions = dims;
    }
  }
  // One scratch vector serves all array members, sized for the array with the most dimensions.
  // PropertyGet and PropertyPut must therefore check the subscript count against m_maxDimensions
  // before filling it.
  if (m_maxDimensions) {
    m_subscripts = static_cast<std::int32_t*>(
        kvstg_alc(m_data->m_storage, m_maxDimensions * sizeof(std::int32_t), m_data->m_pool));
    if (!m_subscripts) return done(kNoArrayVector);
  }
  for (std::uint16_t i = 0; i < visit && m_memberCount < capacity; ++i) {
    RT_CALL_INFO info{};
    // A routine number without an entry of the class has nothing to offer.
    if (!rtRoutineInfo(s, target, i, &info)) continue;
    // Events, routines with declaration flags and nameless routines are not offered to clients.
    if (!info.isEvent && info.declarationFlags == 0 && info.name && info.name[0]) {
      KVOLEMEMBER& e = m_members[m_memberCount];
      e = KVOLEMEMBER{0, 1, 0, 0, static_cast<std::int32_t>(m_memberCount), info.name, nullptr, nullptr};
      ++m_memberCount;
    }
    rtFreeInfo(s, &info);
  }
  // Property entries keep the variable's field number, which Invoke uses;
  // the registered type information's ids renumber the methods only.
  kvp::ITypeInfo* info = nullptr;
  // Type information is optional. When none can be had, methods keep their table position as
  // memberId and the build still succeeds.
  if (kvp::SUCCEEDED(GetTypeInfo(0, lcid, &info)) && info) {
    for (std::uint32_t i = 0; i < m_memberCount; ++i) {
      KVOLEMEMBER& e = m_members[i];
      if (!e.method || !e.name || !e.name[0]) continue;
      kvp::MEMBERID id = kvp::MEMBERID_NIL;
      char16_t* names[] = {const_cast<char16_t*>(e.name)};
      if (kvp::SUCCEEDED(info->GetIDsOfNames(names, 1, &id))) e.memberId = id;
    }
    info->Release();
  }
  return done(0);
}

// A linear search that ignores case and stops at the first match. Since variables precede
// routines, a property hides a method of the same name.
std::int32_t KVOLEInBoundAutomationObject::SymbolSearch(const char16_t* name, std::uint32_t* position) {
  if (!m_members) return kSymbolTableMissing;
  for (std::uint32_t i = 0; i < m_memberCount; ++i) {
    if (SameTextNoCase(m_members[i].name, name)) {
      *position = i;
      return 0;
    }
  }
  return kSymbolNotFound;
}

// ---- IDispatch ----

HRESULT KVOLEInBoundAutomationObject::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 1;
  return kvp::S_OK;
}

HRESULT KVOLEInBoundAutomationObject::GetTypeInfo(std::uint32_t, kvp::LCID lcid, kvp::ITypeInfo** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_typeInfo) {
    (void)lcid;
    kvp::ITypeLib* lib = nullptr;
    // Without a class id, or without a registered type library for it, there is no type
    // information to give.
    if (m_clsid == kvp::CLSID{} || KVOLE_LoadRegTypeLibFromCLSID(m_clsid, &lib) != 0 || !lib) return kvp::E_NOTIMPL;
    // The first dispatch interface in the library is taken, whatever index the caller asked for,
    // and kept for later calls.
    for (std::uint32_t i = 0; i < lib->GetTypeInfoCount() && !m_typeInfo; ++i) {
      kvp::TYPEKIND kind = kvp::TKIND_MAX;
      if (kvp::SUCCEEDED(lib->GetTypeInfoType(i, &kind)) && kind == kvp::TKIND_DISPATCH)
        lib->GetTypeInfo(i, &m_typeInfo);
    }
    lib->Release();
    if (!m_typeInfo) return kvp::E_NOTIMPL;
  }
  // The cached pointer keeps its own reference until Destroy; the caller gets a separate one to
  // release.
  m_typeInfo->AddRef();
  *out = m_typeInfo;
  return kvp::S_OK;
}

HRESULT KVOLEInBoundAutomationObject::GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count,
                                                     kvp::LCID lcid, kvp::DISPID* ids) {
  if (!(iid == kvp::IID_NULL)) return kvp::DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids || count == 0) return kvp::DISP_E_UNKNOWNNAME;
  ThreadBinding bind(m_session->Context());
  // The table is built on first use, here or in Invoke, whichever comes first.
  if (!m_members && BuildSymbolTable(lcid) != 0) return kvp::DISP_E_UNKNOWNNAME;
  std::uint32_t position = 0;
  if (SymbolSearch(names[0], &position) != 0) return kvp::DISP_E_UNKNOWNNAME;
  ids[0] = static_cast<kvp::DISPID>(position);
  // Argument names are not looked up; they get numbers by position. For three names, ids[1] is 3
  // and ids[2] is 4.
  for (std::uint32_t i = 1; i < count; ++i) ids[i] = static_cast<kvp::DISPID>(i + 2);
  return kvp::S_OK;
}

void KVOLEInBoundAutomationObject::Fill(kvp::EXCEPINFO* exception, std::int32_t code) {
  if (exception) KVROI_PopulateOLEException(this, exception, m_className.TextOrEmpty(), code);
}

// Returns true when the request is settled, including with an error left in hr. False means this
// was no usable property read, and Invoke goes on to the other kinds of call the flags permit.
bool KVOLEInBoundAutomationObject::PropertyGet(const KVOLEMEMBER& e, std::uint16_t flags, kvp::DISPPARAMS* params,
                                               Variant* result, std::uint32_t* argError, HRESULT* hr) {
  ob_this* s = m_session->Context();
  void* host = static_cast<IKVInboundHost*>(m_session);
  if (e.indirect) {
    if (!e.getRoutine) return false;
    OT_DATA_NODE value{0, 0, OT_ANY};
    {
      FnCallLevelGuard level(s);
      if (m_instance->invokeDynamic(nullptr, 0, e.getRoutine, 0, nullptr, &value) < 0) return false;
    }
    // The getter routine has already run at this point, so its side effects happen even when the
    // caller wants no value.
    if (!result) return true;
    kvp::com::variant_clear(result);
    return KVOLE_ObDataToVariant(s, &value, result, host) == 0;
  }
  OT_DATA_NODE* node = ob_get_field_data(s, m_instance, static_cast<std::uint32_t>(e.memberId));
  if (!node) return false;
  const std::uint32_t n = params ? params->cArgs : 0;
  const OT_DATA_NODE* value = node;
  if (n) {
    // Arguments to a property read are subscripts, so the member must be an array. The upper limit
    // protects m_subscripts from being overrun.
    if (!ot_is_array(node) || n > m_maxDimensions) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (subscript(params->rgvarg[i], &m_subscripts[i])) continue;
      if (!e.method || !(flags & kvp::DISPATCH_METHOD)) {
        if (argError) *argError = i;
        *hr = kvp::DISP_E_TYPEMISMATCH;
        return true;
      }
      return false;
    }
    // A read must not create the array, so asking for an item of one that was never filled fails
    // here.
    void* array = array_of(s, node, false);
    if (!array) return false;
    const std::uint32_t index = ob_array_get_index_from_subs(s, array, m_subscripts);
    if (index == 0xFFFFFFFFu) return false;
    value = ot_array_index(s, array, index);
    if (!value) return false;
  }
  if (!result) return true;
  kvp::com::variant_clear(result);
  return KVOLE_ObDataToVariant(s, value, result, host) == 0;
}

// The first VARIANT is the new value and any others are subscripts. Setting item 5 to 7 arrives as
// rgvarg {7, 5}, so n is 2 and m_subscripts[0] becomes 5.
bool KVOLEInBoundAutomationObject::PropertyPut(const KVOLEMEMBER& e, kvp::DISPPARAMS* params,
                                               kvp::EXCEPINFO* exception, HRESULT* hr) {
  ob_this* s = m_session->Context();
  const std::uint32_t n = params ? params->cArgs : 0;
  if (n < 1) return false;
  OT_DATA_NODE value{0, 0, OT_ANY};
  if (KVOLE_VariantToObData(s, &params->rgvarg[0], &value, 0) != 0) {
    Fill(exception, kExcConversion);
    *hr = kvp::DISP_E_EXCEPTION;
    return true;
  }
  bool done = false;
  if (e.indirect) {
    // The converted value passes to the routine, so this path returns without reaching the
    // FreeConvertedValue at the end.
    if (e.setRoutine) {
      OT_DATA_NODE answer{0, 0, OT_ANY};
      FnCallLevelGuard level(s);
      // The routine's frame takes the value.
      done = m_instance->invokeDynamic(nullptr, 0, e.setRoutine, 1, &value, &answer) >= 0;
      return done;
    }
  } else if (n < 2) {
    // Without subscripts only a plain variable can be set; a whole array is refused and the
    // converted value is freed below.
    const OT_DATA_NODE* node = ob_get_field_data(s, m_instance, static_cast<std::uint32_t>(e.memberId));
    // A stored value belongs to the variable.
    done = node && !ot_is_array(node) &&
           ot_set_obinst_var(s, m_instance, static_cast<std::uint32_t>(e.memberId), &value) != 0;
    if (done) return true;
  } else if (n - 1 <= m_maxDimensions) {
    bool subscripts = true;
    for (std::uint32_t i = 1; i < n && subscripts; ++i) {
      if (!subscript(params->rgvarg[i], &m_subscripts[i - 1])) {
        subscripts = false;
        *hr = kvp::DISP_E_TYPEMISMATCH;
      }
    }
    OT_DATA_NODE* node = ob_get_field_data(s, m_instance, static_cast<std::uint32_t>(e.memberId));
    // Unlike a read, a put may create the array, so the first item assigned brings it into being.
    void* array = subscripts ? array_of(s, node, true) : nullptr;
    if (array) {
      const std::uint32_t index = ob_array_get_index_from_subs(s, array, m_subscripts);
      // The setter counts items from 1 while the computed index starts at 0, so index 0 is passed
      // as 1.
      done = index != 0xFFFFFFFFu &&
             ot_set_obinst_array_item(s, m_instance, static_cast<std::uint32_t>(e.memberId), index + 1, &value) != 0;
      if (done) return true;
    }
  }
  // Reached only when nothing took the value, since each successful store has returned already.
  FreeConvertedValue(s, &value);
  return done;
}

// IDispatch passes arguments last to first, while the routine wants them in declared order. With
// three arguments, args[0] comes from rgvarg[2] and args[2] from rgvarg[0]. The blobs flags are
// indexed like rgvarg.
HRESULT KVOLEInBoundAutomationObject::Method(const KVOLEMEMBER& e, kvp::DISPPARAMS* params, Variant* result,
                                            kvp::EXCEPINFO* exception) {
  ob_this* s = m_session->Context();
  void* host = static_cast<IKVInboundHost*>(m_session);
  const std::uint32_t n = params ? params->cArgs : 0;
  std::vector<OT_DATA_NODE> args(n, OT_DATA_NODE{0, 0, OT_ANY});
  std::vector<OT_DATA_NODE*> places(n, nullptr);
  std::vector<std::int32_t> blobs(n, 0);
  if (n) KVOLE_CheckFuncConvertToBlob(s, m_instance, e.name, params->rgvarg, n, blobs.data());
  // Arguments the call did not take are freed whole.
  auto clean = [&](std::uint32_t converted) {
    for (std::uint32_t i = 0; i < converted; ++i)
      KVOLE_CleanUpOLEToKVCallArgument(s, &params->rgvarg[n - 1 - i], &args[i], host);
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    Variant& v = params->rgvarg[n - 1 - i];
    const std::int32_t asBlob = blobs[n - 1 - i];
    std::int32_t r = 0;
    if (v.vt & kvp::VT_BYREF) {
      // The script may assign the argument: it gets a place of its own.
      auto* place = static_cast<OT_DATA_NODE*>(kvstg_alc(s->storage, sizeof(OT_DATA_NODE), s->lvaluePool));
      if (!place) {
        r = -1;
      } else {
        *place = OT_DATA_NODE{0, 0, OT_ANY};
        r = KVOLE_VariantToObData(s, &v, place, asBlob);
        // The routine receives a packet that refers to the place, not the value itself. The place
        // stays reachable through places[i], so its final value can be read after the call.
        OB_REFPKT* packet = r == 0 ? ot_build_simple_refpak(s, place, OB_NO_GROUP) : nullptr;
        if (packet) {
          args[i] = OT_DATA_NODE{ot_word(packet),
                                 static_cast<std::uint16_t>((place->style & ~OT_STYLE_REFKIND) | OT_STYLE_REFPKT),
                                 place->type};
        } else {
          r = -1;
        }
        // A failed by-reference argument is released on the spot. It was not recorded in places or
        // args, and clean(i) covers only the arguments before it.
        if (r) {
          FreeConvertedValue(s, place);
          kvstg_fee(s->storage, place);
        } else {
          places[i] = place;
        }
      }
    } else {
      r = KVOLE_VariantToObData(s, &v, &args[i], asBlob);
    }
    if (r) {
      clean(i);
      Fill(exception, kExcConversion);
      return kvp::DISP_E_EXCEPTION;
    }
  }
  HRESULT hr = kvp::S_OK;
  OT_DATA_NODE answer{0, 0, OT_ANY};
  FnCallLevelGuard level(s);
  const std::int32_t rc = m_instance->invokeDynamic(nullptr, 0, e.name, n, n ? args.data() : nullptr, &answer);
  const auto code = static_cast<std::uint32_t>(rc);
  const bool noMatch = code == 0x80040C43u || code == 0x80040C46u || code == 0x80040C47u || code == 0x80040C48u;
  if (noMatch || code == 0x80040C41u) {
    // Nothing ran: the arguments are still ours. The name is the member's,
    // so no routine of the class takes this argument list.
    clean(n);
    Fill(exception, kExcNoMatch);
    return kvp::DISP_E_EXCEPTION;
  }
  // Here the routine was entered and took its arguments, so they are not cleaned up again. The
  // loop below still runs, so by-reference changes made before the failure reach the caller.
  if (rc < 0) {
    Fill(exception, kExcMethodFailed);
    hr = kvp::DISP_E_EXCEPTION;
  } else if (result) {
    // The value is the run's; the VARIANT gets a copy.
    kvp::com::variant_clear(result);
    KVOLE_ObDataToVariant(s, &answer, result, host);
  }
  // The routine's frame took the arguments and their reference packets; the
  // places behind the packets go back to the caller's VARIANTs.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!places[i]) continue;
    Variant back{};
    if (KVOLE_ObDataToVariant(s, places[i], &back, host) == 0) StoreThroughReference(&params->rgvarg[n - 1 - i], &back);
    kvp::com::variant_clear(&back);
    FreeConvertedValue(s, places[i]);
    kvstg_fee(s->storage, places[i]);
  }
  return hr;
}

// Entry point for client calls. It resolves the member, tries property read, property write and
// method in that order, and finally turns a pending script error into the result.
HRESULT KVOLEInBoundAutomationObject::Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                                              kvp::DISPPARAMS* params, Variant* result, kvp::EXCEPINFO* exception,
                                              std::uint32_t* argError) {
  if (!(iid == kvp::IID_NULL)) return kvp::E_INVALIDARG;
  ThreadBinding bind(m_session->Context());
  if (!m_members && BuildSymbolTable(lcid) != 0) return kvp::DISP_E_UNKNOWNNAME;
  // Ids are positions in the member table, as GetIDsOfNames gives them.
  if (member < 0 || static_cast<std::uint32_t>(member) >= m_memberCount) return kvp::DISP_E_MEMBERNOTFOUND;
  // The entry is copied, so the call does not depend on the table staying in place while script
  // code runs.
  const KVOLEMEMBER e = m_members[member];
  AddRef();  // a script may release the client's last reference during the call
  HRESULT hr = kvp::S_OK;
  bool done = false;
  // Clients often set the read and method flags together because the syntax looks the same. A
  // property entry is then served here, while a method entry skips both property steps and reaches
  // Method.
  if ((flags & kvp::DISPATCH_PROPERTYGET) && e.property) done = PropertyGet(e, flags, params, result, argError, &hr);
  if (!done && (flags & kvp::DISPATCH_PROPERTYPUT) && e.property) done = PropertyPut(e, params, exception, &hr);
  if (!done && (flags & kvp::DISPATCH_METHOD) && e.method) hr = Method(e, params, result, exception);
  KVOLEAPPLICATIONDATA* data = m_data;
  // A script error can be recorded even though the call itself succeeded. It replaces only a
  // successful result, and the flag is cleared in either case so that the next call does not
  // report it again.
  if (kvp::SUCCEEDED(hr) && data->m_errorFlag) hr = script_error_result(static_cast<std::int16_t>(data->m_errorCode));
  data->m_errorFlag = 0;
  data->m_errorCode = 0;
  // Balances the AddRef above and may destroy this object, so no member is touched after it.
  Release();
  return hr;
}

// ---- The component-activation companion ----

HRESULT KVOLEObjectControl::QueryInterface(kvp::REFIID iid, void** out) {
  if (!m_owner) {
    if (out) *out = nullptr;
    return kvp::E_FAIL;
  }
  // Forwarding to the owner gives both objects the same IUnknown, as COM's identity rule requires.
  return m_owner->QueryInterface(iid, out);
}
std::uint32_t KVOLEObjectControl::AddRef() { return m_owner ? m_owner->AddRef() : 0; }
std::uint32_t KVOLEObjectControl::Release() { return m_owner ? m_owner->Release() : 0; }

// Runs one component event of the script object and returns its answer. Events are numbered 1 to
// 3, matching kNames 0 to 2. There is no range check, so callers must keep to those numbers. A
// missing instance, context or class gives 0.
std::int16_t KVOLEObjectControl::Fire(std::int32_t event) {
  static const char16_t* const kNames[] = {u"kvm_component_activate", u"kvm_component_deactivate",
                                           u"kvm_component_canbepooled"};
  OB_OBJECT* instance = m_owner ? m_owner->ScriptObject() : nullptr;
  ob_this* s = m_session ? m_session->Context() : nullptr;
  if (!instance || !s) return 0;
  const std::int32_t i = event - 1;
  ThreadBinding bind(s);
  OB_RUNTIME_CLASS* cls = nullptr;
  if (instance->getClassRef(&cls) < 0 || !cls || !cls->group) return 0;
  // Each event is searched for once per companion. The mark is set before the search, so an
  // unsuccessful one is not repeated either.
  if (!m_lookedUp[i]) {
    m_lookedUp[i] = 1;
    const std::int32_t token = FN_SysEvtSrch(kNames[i]);
    if (token != -1) {
      // The handle packs the group id into the low 16 bits and the class word above it: group 3
      // with class word 2 gives 0x00020003.
      const ob_class_hndl handle = static_cast<ob_class_hndl>(cls->group->groupId) |
                                   (static_cast<ob_class_hndl>(cls->classWord) << 16);
      const std::int32_t id = ob_get_event_id_from_token(s, handle, static_cast<std::uint16_t>(token));
      m_eventIds[i] = id >= 0 && id < 0xFFFF ? static_cast<std::uint16_t>(id) : 0xFFFF;
    }
  }
  // 0xFFFF stands for an event the class does not have, so usable ids end at 0xFFFE.
  if (m_eventIds[i] >= 0xFFFF) return 0;
  OT_DATA_NODE answer{0, 0, OT_ANY};
  FnCallLevelGuard level(s);
  if (instance->invokeStatic(cls, m_eventIds[i], 0, nullptr, &answer) != 0) return 0;
  return ot_is_null(&answer) ? 0 : static_cast<std::int16_t>(answer.value);
}

// The event's answer is ignored, so a script cannot refuse activation.
HRESULT KVOLEObjectControl::Activate() {
  Fire(1);
  return kvp::S_OK;
}

void KVOLEObjectControl::Deactivate() {
  Fire(2);
  // The transaction pool is closed after the event, so the script's handler runs before that
  // happens.
  if (ob_this* s = m_session ? m_session->Context() : nullptr) rtdb_close_trans_pool(s);
}

// An object that has no such event, or whose event fails or answers null, reports 0 and so is not
// pooled.
std::int32_t KVOLEObjectControl::CanBePooled() { return Fire(3); }

// ---- Exports ----

extern "C" {

// Marks the arguments that should convert to a blob. The answer lies in flags alone, as the return
// value is 0 on every path. The flags are cleared before the other checks, so an early return
// leaves them all at 0.
std::int32_t KVOLE_CheckFuncConvertToBlob(ob_this* s, OB_OBJECT* instance, const char16_t* routine,
                                          const Variant* args, std::uint32_t count, std::int32_t* flags) {
  if (!flags) return 0;
  for (std::uint32_t k = 0; k < count; ++k) flags[k] = 0;
  if (!s || !instance || !routine || !args) return 0;
  // Accepts a byte array passed directly or one inside a VARIANT passed by reference. The type
  // must match exactly, so a by-reference byte array without the enclosing VARIANT does not count.
  auto bytes = [](const Variant& v) {
    if (v.vt == (kvp::VT_ARRAY | kvp::VT_UI1)) return true;
    return v.vt == (kvp::VT_BYREF | kvp::VT_VARIANT) && v.pvarVal && v.pvarVal->vt == (kvp::VT_ARRAY | kvp::VT_UI1);
  };
  bool candidate = false;
  for (std::uint32_t k = 0; k < count && !candidate; ++k) candidate = bytes(args[k]);
  // Without a byte array among the arguments the routine lookup is skipped.
  if (!candidate) return 0;
  std::uint16_t vtable = 0xFFFF;
  std::uint32_t matches = 0, argCount = 0;
  std::int32_t event = 0, variable = 0;
  std::uint16_t* types = nullptr;
  // The declared types are used only when a single routine has the name and takes this many
  // arguments. With overloads it would be unclear whose types apply, so the flags stay 0.
  if (ob_lookup_routine_by_name(s, instance, routine, &vtable, &matches, &event, &argCount, &types, &variable) == 0 &&
      matches == 1 && argCount == count && types) {
    // The types are in declared order and the arguments reversed: with three arguments, args[0] is
    // checked against types[2].
    for (std::uint32_t k = 0; k < count; ++k)
      if (bytes(args[k]) && types[count - 1 - k] == kBlobType) flags[k] = 1;
  }
  if (types) kvstg_fee(s->storage, types);
  return 0;
}

// Undoes the conversion of one argument that the routine did not take. A plain value is just
// freed; a reference packet also has a separately allocated place behind it, whose value is first
// handed back to the caller's VARIANT.
std::int32_t KVOLE_CleanUpOLEToKVCallArgument(ob_this* s, Variant* variant, OT_DATA_NODE* node, void* host) {
  if (!s || !node) return 0;
  if (!ot_is_refpkt(node)) {
    FreeConvertedValue(s, node);
    return 0;
  }
  // The place is reached through the packet, so it must be fetched before the packet is freed on
  // the next line.
  OT_DATA_NODE* place = place_of(s, ot_ptr<OB_REFPKT>(node));
  rtReferenceArgFree(s, node);
  if (!place) return 0;
  if (variant && (variant->vt & kvp::VT_BYREF)) {
    Variant back{};
    if (KVOLE_ObDataToVariant(s, place, &back, host) == 0) StoreThroughReference(variant, &back);
    kvp::com::variant_clear(&back);
  }
  FreeConvertedValue(s, place);
  // Method allocated the place from this same storage, so it is returned there once its contents
  // are gone.
  kvstg_fee(s->storage, place);
  return 0;
}

}  // extern "C"
