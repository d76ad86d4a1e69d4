// The automation session: the runtime an outside client drives, its list of
// wrapped script objects, its own dispatch interface and the error hook
// that turns script run-time errors into COM error information.
#include <cstring>
#include <new>
#include <string>

#include "base/memory/kvstg.h"
#include "platform/com/typelib/typelib.h"
#include "platform/ole/ole.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "vm/interp/rtevthnd.h"
#include "vm/ole/auto/kvoleerr.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvoleserver.h"
#include "vm/window/fnrunhost.h"

namespace kvvm::ole {

ThreadBinding::ThreadBinding(ob_this* s) {
  if (!s) return;
  saved_ = kvvm::rt::task_slots();
  rt_move_thread(s);
  bound_ = true;
}

ThreadBinding::~ThreadBinding() {
  if (bound_) kvvm::rt::task_slots() = saved_;
}

bool SameTextNoCase(const char16_t* a, const char16_t* b) { return a && b && kvp::text::lstrcmpi(a, b) == 0; }

void SessionErrorHook(RT_ERROR_STRUCT* record, std::int32_t* showBox, std::int32_t* action) {
  if (showBox) *showBox = 0;
  if (action) *action = 1;
  KVOLEAPPLICATIONDATA* data = KVOLEAPPLICATIONDATA::Current();
  if (data) {
    data->m_errorFlag = 1;
    data->m_errorCode = 1;
  }
  kvp::ICreateErrorInfo* info = nullptr;
  if (kvp::FAILED(kvp::com::create_error_info(&info)) || !info) return;
  std::u16string text;
  const bool hasRecord = record && (record->text || record->number || record->objectName || record->className ||
                                    record->routineName || record->line);
  if (hasRecord) {
    auto part = [&](const char16_t* t) {
      if (t && t[0]) text.append(t).append(u" : ");
    };
    auto number = [](std::int32_t n) {
      const std::string d = std::to_string(n);
      return std::u16string(d.begin(), d.end());
    };
    part(record->text);
    text += number(record->number) + u" : ";
    part(record->objectName);
    part(record->className);
    part(record->routineName);
    text += number(record->line);
    if (text.size() > 511) text.resize(511);
    if (data) data->m_errorCode = record->number & 0xFFF;
  } else {
    text = layer_string(8086);
  }
  info->SetDescription(text.c_str());
  info->SetGUID(kvp::IID_IDispatch);
  info->SetSource(layer_string(8087));
  kvp::IErrorInfo* published = nullptr;
  if (kvp::SUCCEEDED(info->QueryInterface(kvp::IID_IErrorInfo, reinterpret_cast<void**>(&published))) && published) {
    kvp::com::set_error_info(0, published);
    published->Release();
  }
  info->Release();
}

namespace {

// The answer of a dispatch call once the thread's error flag is read.
kvp::HRESULT with_script_error(KVOLEAPPLICATIONDATA* data, kvp::HRESULT hr) {
  if (!data) return hr;
  if (kvp::SUCCEEDED(hr) && data->m_errorFlag) hr = script_error_result(static_cast<std::int16_t>(data->m_errorCode));
  data->m_errorFlag = 0;
  data->m_errorCode = 0;
  return hr;
}

}  // namespace

bool ReadDefaultValue(kvp::HKEY key, const char16_t* subkey, std::u16string* out, std::uint32_t maxChars) {
  kvp::HKEY child = kvp::HKEY_NULL;
  if (kvp::reg::open_key(key, subkey, 0, kvp::KEY_READ, &child) != 0) return false;
  std::u16string buffer(maxChars + 1, u'\0');
  std::uint32_t type = 0, size = maxChars * sizeof(char16_t);
  const bool ok = kvp::reg::query_value(child, nullptr, &type, buffer.data(), &size) == 0 && type == kvp::REG_SZ;
  kvp::reg::close_key(child);
  if (!ok) return false;
  out->assign(buffer.c_str());
  return true;
}

}  // namespace kvvm::ole

using namespace kvvm::ole;
using kvp::HRESULT;

// ---- Construction and destruction ----

KVOLEKyvanestrandSession::KVOLEKyvanestrandSession(KVOLEAPPLICATIONDATA* data)
    : m_data(data), m_appName(data->m_storage, data->m_pool), m_libraryList(data->m_storage, data->m_pool) {}

std::int32_t KVOLE_CreateSession(KVOLEAPPLICATIONDATA* data, const kvp::CLSID& clsid,
                                 KVOLEKyvanestrandSession** session, kvp::IUnknown** object) {
  if (session) *session = nullptr;
  if (object) *object = nullptr;
  if (!data) return kNoObjectList;
  void* block = kvstg_alc(data->m_storage, sizeof(KVOLEKyvanestrandSession), data->m_pool);
  if (!block) return kNoObjectList;
  std::memset(block, 0, sizeof(KVOLEKyvanestrandSession));
  auto* made = new (block) KVOLEKyvanestrandSession(data);
  const std::int32_t r = made->Construct(clsid);
  if (r < 0) {
    const bool held = made->m_layerHeld;
    made->Destroy();
    made->~KVOLEKyvanestrandSession();
    kvstg_fee(data->m_storage, block);
    if (held) KVROI_Term();
    return r;
  }
  if (session) *session = made;
  if (object) {
    *object = r == 0 ? static_cast<kvp::IUnknown*>(static_cast<kvp::IDispatch*>(made))
                     : static_cast<kvp::IUnknown*>(
                           static_cast<KVOLEInBoundAutomationObject*>(made->m_objects->Get(static_cast<std::uint32_t>(r))));
  }
  return r;
}

std::int32_t KVOLEKyvanestrandSession::Construct(const kvp::CLSID& clsid) {
  if (m_appName.Assign(layer_string(8043)) != 0) return kNoAppName;
  m_objects = new (m_data->m_storage, m_data->m_pool) SCPPREFTABLE(m_data->m_storage, m_data->m_pool, 25);
  if (!m_objects) return kNoObjectList;
  if (clsid == CLSID_KyvanestrandSession) return 0;
  return CreateObjectInstance(clsid);
}

void KVOLEKyvanestrandSession::Destroy() {
  if (m_objects) {
    for (std::uint32_t i = m_objects->Count(); i >= 1; --i) {
      auto* o = static_cast<KVOLEInBoundAutomationObject*>(m_objects->Get(i));
      if (o) o->Destroy(1);
    }
    delete m_objects;
    m_objects = nullptr;
  }
  if (m_typeInfo) m_typeInfo->Release(), m_typeInfo = nullptr;
  m_appName.Empty();
  m_libraryList.Empty();
  if (m_libraryVector) kvstg_fee(m_data->m_storage, m_libraryVector), m_libraryVector = nullptr;
  if (m_libraryCopy) kvstg_fee(m_data->m_storage, m_libraryCopy), m_libraryCopy = nullptr;
  m_libraryCount = 0;
  if (m_fromFactory) CreatedObjectCount(0);
  if (m_context) {
    if (m_contextInterface) {
      ob_set_session_icontext(m_context, nullptr);
      m_contextInterface->Release(), m_contextInterface = nullptr;
    }
    ob_this* context = m_context;
    m_context = nullptr;
    FN_RuntimeDestroy(context);
    if (m_storage) kvstg_end(m_storage), m_storage = nullptr;
  }
}

bool KVOLEKyvanestrandSession::RemoveObject(KVOLEInBoundAutomationObject* object) {
  for (std::uint32_t i = m_objects ? m_objects->Count() : 0; i >= 1; --i) {
    if (m_objects->Get(i) == object) {
      m_objects->Remove(i);
      return true;
    }
  }
  return false;
}

// ---- The library list and the runtime ----

std::int32_t KVOLEKyvanestrandSession::SetLibraryList(const char16_t* text) {
  if (!text || !text[0]) return kNoLibraryText;
  std::u16string list = u"kvvm.dll;";
  list += text;
  if (m_libraryList.Assign(list.c_str()) != 0) return kNoLibraryList;
  return UpdateLibraryListMembers();
}

std::int32_t KVOLEKyvanestrandSession::UpdateLibraryListMembers() {
  const char16_t* text = m_libraryList.TextOrEmpty();
  const std::size_t length = std::char_traits<char16_t>::length(text);
  std::uint32_t count = 1;
  for (std::size_t i = 0; i < length; ++i) count += text[i] == u';';
  auto** vector = static_cast<char16_t**>(kvstg_alc(m_data->m_storage, count * sizeof(char16_t*), m_data->m_pool));
  if (!vector) return kNoLibraryVector;
  auto* copy = static_cast<char16_t*>(
      kvstg_alc(m_data->m_storage, static_cast<std::uint32_t>((length + 1) * sizeof(char16_t)), m_data->m_pool));
  if (!copy) {
    kvstg_fee(m_data->m_storage, vector);
    return kNoLibraryCopy;
  }
  std::memcpy(copy, text, (length + 1) * sizeof(char16_t));
  std::uint32_t n = 0;
  vector[n++] = copy;
  for (std::size_t i = 0; i < length; ++i) {
    if (copy[i] != u';') continue;
    copy[i] = 0;
    vector[n++] = copy + i + 1;
  }
  if (m_libraryVector) kvstg_fee(m_data->m_storage, m_libraryVector);
  if (m_libraryCopy) kvstg_fee(m_data->m_storage, m_libraryCopy);
  m_libraryVector = vector;
  m_libraryCopy = copy;
  m_libraryCount = count;
  return 0;
}

std::int32_t KVOLEKyvanestrandSession::StartRuntime() {
  if (m_context) return 0;
  // A hosting runtime of the kind lends its type definitions when the
  // thread's layer has one to give; without one the runtime stands alone.
  ob_this* master = nullptr;
  if (KVROIAPPLICATION* app = KVROI_GetThreadData()) {
    if (app->GetMasterRuntime(m_binaryKind, &master) != 0) master = nullptr;
  }
  kvstg_context* storage = kvstg_begin_allocflags(0, 0x2002);
  if (!storage) return kNoSessionStorage;
  // The machine's own file carries the system classes: here that is the
  // library beside the shared object.
  const char16_t* system = kvvm::fn::host_seams().system_library();
  const char16_t** libraries = m_libraryCount ? static_cast<const char16_t**>(kvstg_alc(
                                                    storage, m_libraryCount * sizeof(char16_t*), nullptr))
                                              : nullptr;
  for (std::uint32_t i = 0; libraries && i < m_libraryCount; ++i)
    libraries[i] = SameTextNoCase(m_libraryVector[i], u"kvvm.dll") ? system : m_libraryVector[i];
  std::int32_t ok = 0;
  ob_this* made = FN_RuntimeCreate(KVROI_Module(), nullptr, libraries, libraries ? m_libraryCount : 0, storage,
                                   m_binaryKind, master, &ok);
  if (libraries) kvstg_fee(storage, libraries);
  if (!made) {
    kvstg_end(storage);
    return kRuntimeCreateFailed;
  }
  m_context = made;
  m_storage = storage;
  rt_set_error_hook(made, SessionErrorHook);
  if (KVROIAPPLICATION* app = KVROI_GetThreadData()) {
    ++app->m_refCount;
    m_layerHeld = true;
  }
  if (KVOLEContextFactory* factory = KVOLEContextFactory::Make()) {
    factory->AddRef();
    m_contextInterface = factory;
    ob_set_session_icontext(made, factory);
  }
  return 0;
}

// ---- Objects of script classes ----

std::int32_t KVOLEKyvanestrandSession::CreateObjectInstance(const kvp::CLSID& clsid) {
  const std::u16string id = kvp::guid_to_string(clsid);
  if (id.empty()) return kClsidText;
  kvp::HKEY key = kvp::HKEY_NULL;
  const std::u16string path = u"CLSID\\" + id + u"\\Kyvanestrand";
  if (kvp::reg::open_key(kvp::HKEY_CLASSES_ROOT, path.c_str(), 0, kvp::KEY_READ, &key) != 0) return kNoRegistryKey;
  std::u16string binary, libraries, name;
  std::int32_t result = 0;
  if (ReadDefaultValue(key, u"BinaryType", &binary)) {
    const std::int32_t kind = SameTextNoCase(binary.c_str(), u"PCODE")   ? 0
                              : SameTextNoCase(binary.c_str(), u"MCODE") ? 1
                                                                            : -1;
    if (kind < 0 || (m_objects->Count() > 0 && kind != m_binaryKind)) result = kBadBinaryType;
    else m_binaryKind = kind;
  }
  if (!result && (!ReadDefaultValue(key, u"LibraryList", &libraries) || SetLibraryList(libraries.c_str()) < 0))
    result = kBadLibraryList;
  if (!result && (!ReadDefaultValue(key, u"ClassName", &name) || name.empty())) result = kBadClassName;
  kvp::reg::close_key(key);
  if (result) return result;
  return CreateObjectInstance(name.c_str(), clsid);
}

std::int32_t KVOLEKyvanestrandSession::CreateObjectInstance(const char16_t* className, const kvp::CLSID& clsid) {
  const std::int32_t started = StartRuntime();
  if (started) return started;
  kvp::CLSID parsed{};
  if (className && kvp::guid_from_string(className, &parsed) && parsed == CLSID_KyvanestrandSession) return 0;
  KVOLEInBoundAutomationObject* wrapper = nullptr;
  const std::int32_t r = KVOLEInBoundAutomationObject::Create(m_data, this, className, clsid, &wrapper);
  if (r) return r;
  const std::int32_t index = m_objects->Append(wrapper);
  if (index < 0) {
    wrapper->Destroy(1);
    return kNoObjectList;
  }
  return index;
}

std::int32_t KVOLEKyvanestrandSession::WrapobInst(OB_OBJECT* instance, kvp::Variant* out) {
  KVOLEInBoundAutomationObject* wrapper = nullptr;
  const std::int32_t r = KVOLEInBoundAutomationObject::Create(m_data, this, u"", instance, &wrapper);
  if (r) return r;
  const std::int32_t index = m_objects->Append(wrapper);
  if (index < 0) {
    wrapper->Release();
    return kNoObjectList;
  }
  // The wrapper's first reference is the VARIANT's.
  out->vt = kvp::VT_DISPATCH;
  out->pdispVal = wrapper;
  return index;
}

// ---- IUnknown and IDispatch ----

HRESULT KVOLEKyvanestrandSession::QueryInterface(kvp::REFIID iid, void** out) {
  if (!out) return kvp::E_POINTER;
  if (iid == kvp::IID_IUnknown || iid == kvp::IID_IDispatch) {
    *out = static_cast<kvp::IDispatch*>(this);
  } else if (iid == kvp::IID_ISupportErrorInfo) {
    *out = KVOLE_SupportErrorInfo();
  } else {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  AddRef();
  return kvp::S_OK;
}

std::uint32_t KVOLEKyvanestrandSession::AddRef() { return ++m_refCount; }

std::uint32_t KVOLEKyvanestrandSession::Release() {
  ThreadBinding bind(m_context);
  const std::uint32_t left = m_refCount ? --m_refCount : 0;
  if (left == 0) {
    KVOLEAPPLICATIONDATA* data = m_data;
    const bool held = m_layerHeld;
    Destroy();
    this->~KVOLEKyvanestrandSession();
    kvstg_fee(data->m_storage, this);
    if (held) KVROI_Term();
  }
  return left;
}

HRESULT KVOLEKyvanestrandSession::GetTypeInfoCount(std::uint32_t* count) {
  if (count) *count = 1;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::GetTypeInfo(std::uint32_t, kvp::LCID lcid, kvp::ITypeInfo** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  if (!m_typeInfo) {
    kvp::ITypeLib* lib = nullptr;
    HRESULT hr = kvp::com::load_reg_type_lib(LIBID_KyvanestrandAutomation, 1, 0, lcid & 0x3FF, &lib);
    if (kvp::FAILED(hr)) return hr;
    hr = lib->GetTypeInfoOfGuid(IID_IKyvanestrandSession, &m_typeInfo);
    lib->Release();
    if (kvp::FAILED(hr)) {
      m_typeInfo = nullptr;
      return hr;
    }
  }
  m_typeInfo->AddRef();
  *out = m_typeInfo;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::GetIDsOfNames(kvp::REFIID iid, char16_t** names, std::uint32_t count,
                                                 kvp::LCID lcid, kvp::DISPID* ids) {
  if (!(iid == kvp::IID_NULL)) return kvp::DISP_E_UNKNOWNINTERFACE;
  if (ids && count) ids[0] = 0;
  kvp::ITypeInfo* info = nullptr;
  const HRESULT got = GetTypeInfo(0, lcid, &info);
  if (kvp::FAILED(got)) return got;
  const HRESULT hr = info->GetIDsOfNames(names, count, ids);
  info->Release();
  return hr;
}

HRESULT KVOLEKyvanestrandSession::Invoke(kvp::DISPID member, kvp::REFIID iid, kvp::LCID lcid, std::uint16_t flags,
                                          kvp::DISPPARAMS* params, kvp::Variant* result, kvp::EXCEPINFO* exception,
                                          std::uint32_t* argError) {
  if (!(iid == kvp::IID_NULL)) return kvp::E_INVALIDARG;
  ThreadBinding bind(m_context);
  kvp::ITypeInfo* info = nullptr;
  HRESULT hr = GetTypeInfo(0, lcid, &info);
  if (kvp::FAILED(hr)) return hr;
  m_exception = exception;
  m_override = 0;
  AddRef();  // an operation may hand the session out and have it released again
  hr = info->Invoke(static_cast<kvp::IDispatch*>(this), member, flags, params, result, exception, argError);
  info->Release();
  hr = with_script_error(m_data, hr);
  if (m_override < 0) hr = m_override;
  m_exception = nullptr;
  m_override = 0;
  Release();
  return hr;
}

void KVOLEKyvanestrandSession::Fill(std::int32_t code) {
  if (m_exception) KVROI_PopulateOLEException(this, m_exception, m_appName.TextOrEmpty(), code);
}

// ---- The operations of the dispatch interface ----

HRESULT KVOLEKyvanestrandSession::AssignLibraryList(kvp::BSTR text, std::int32_t* out) {
  if (out) *out = 0;
  if (m_libraryList.Assign(text ? text : u"") != 0) {
    m_override = kvp::DISP_E_PARAMNOTFOUND;
    return kvp::S_OK;
  }
  if (UpdateLibraryListMembers() != 0) {
    Fill(kExcMemory);
    m_override = kvp::DISP_E_EXCEPTION;
  }
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::ReadLibraryList(kvp::BSTR* out) {
  if (!out) return kvp::E_POINTER;
  const char16_t* text = m_libraryList.TextOrEmpty();
  *out = kvp::ole::sys_alloc_string_len(text, static_cast<std::uint32_t>(std::char_traits<char16_t>::length(text)));
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::AssignBinaryKind(std::int32_t flag, std::int32_t* out) {
  m_binaryKind = flag ? 1 : 0;
  if (out) *out = m_binaryKind;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::ReadBinaryKind(std::int32_t* out) {
  if (out) *out = m_binaryKind == 1 ? 1 : 0;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::NewScriptObject(kvp::BSTR className, kvp::IDispatch** out) {
  if (!out) return kvp::E_POINTER;
  *out = nullptr;
  SCPPSTRING name(m_data->m_storage, m_data->m_pool);
  if (name.Assign(className ? className : u"") != 0) {
    Fill(kExcMemory);
    m_override = kvp::DISP_E_EXCEPTION;
    return kvp::S_OK;
  }
  const std::int32_t r = CreateObjectInstance(name.TextOrEmpty(), kvp::CLSID{});
  if (r < 0) return kvp::S_OK;
  kvp::IDispatch* object = r == 0 ? static_cast<kvp::IDispatch*>(this)
                                  : static_cast<KVOLEInBoundAutomationObject*>(m_objects->Get(static_cast<std::uint32_t>(r)));
  object->AddRef();
  *out = object;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::ReadVersionNumber(float* number, std::int32_t* out) {
  if (number) *number = 12.1f;
  if (out) *out = 0;
  return kvp::S_OK;
}

HRESULT KVOLEKyvanestrandSession::ReadVersionParts(std::int32_t* major, std::int32_t* minor, std::int32_t* fix,
                                                    std::int32_t* build, std::int32_t* flags, std::int32_t* out) {
  if (major) *major = 12;
  if (minor) *minor = 1;
  if (fix) *fix = 0;
  if (build) *build = 7228;
  if (flags) *flags = 65552;
  if (out) *out = 0;
  return kvp::S_OK;
}

// ---- The error-information support object ----

namespace {

class SupportErrorInfo final : public kvp::ISupportErrorInfo {
 public:
  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_ISupportErrorInfo) {
      *out = this;
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 0; }
  HRESULT InterfaceSupportsErrorInfo(kvp::REFIID) override { return kvp::S_OK; }
};

SupportErrorInfo g_supportErrorInfo;

}  // namespace

kvp::ISupportErrorInfo* KVOLE_SupportErrorInfo() { return &g_supportErrorInfo; }
