// The in-process COM server's entry points: the class factories of the
// thread, the server's lock and object counts, the lookup of registered
// script classes and the registry rows of the automation server.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/server/kvolepropertypage.h"
#include "vm/ole/server/kvoleserver.h"

namespace {

using kvp::HRESULT;
using namespace kvvm::ole;

// The class factory of one class id on one thread.
class KVICLASSFACTORY final : public kvp::IClassFactory {
 public:
  KVICLASSFACTORY(KVOLEAPPLICATIONDATA* owner, const kvp::CLSID& clsid) : m_owner(owner), m_clsid(clsid) {}

  HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_IClassFactory) {
      *out = static_cast<kvp::IClassFactory*>(this);
      AddRef();
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++m_refCount; }
  std::uint32_t Release() override {
    const std::uint32_t left = m_refCount ? --m_refCount : 0;
    if (left == 0) {
      if (m_owner->m_classFactories) {
        if (const std::uint32_t i = m_owner->m_classFactories->Find(this)) m_owner->m_classFactories->Remove(i);
      }
      KVOLEAPPLICATIONDATA* owner = m_owner;
      this->~KVICLASSFACTORY();
      kvstg_fee(owner->m_storage, this);
    }
    return left;
  }
  HRESULT CreateInstance(kvp::IUnknown* outer, kvp::REFIID iid, void** out) override {
    if (outer) return kvp::CLASS_E_NOAGGREGATION;
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (m_clsid == CLSID_KVOLEPropertyPage) {
      IPropertyPage* page = MakePropertyPage();
      if (!page) return kvp::E_OUTOFMEMORY;
      CreatedObjectCount(1);
      const HRESULT hr = page->QueryInterface(iid, out);
      page->Release();
      return hr;
    }
    KVOLEKyvanestrandSession* session = nullptr;
    kvp::IUnknown* object = nullptr;
    if (KVOLE_CreateSession(m_owner, m_clsid, &session, &object) < 0 || !object) return kvp::E_OUTOFMEMORY;
    session->SetFromFactory();
    CreatedObjectCount(1);
    // A failed request leaves nothing behind: the session goes with the
    // object's last reference.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(iid, out);
    object->Release();
    return hr;
  }
  HRESULT LockServer(std::int32_t lock) override {
    LockServerCount(lock);
    return kvp::S_OK;
  }

  const kvp::CLSID& Clsid() const { return m_clsid; }

 private:
  std::uint32_t m_refCount = 0;
  KVOLEAPPLICATIONDATA* m_owner;
  kvp::CLSID m_clsid;
};

bool same_class(const kvp::CLSID& a, const kvp::CLSID& b) {
  const auto* x = reinterpret_cast<const std::uint32_t*>(&a);
  const auto* y = reinterpret_cast<const std::uint32_t*>(&b);
  return x[0] == y[0] && x[1] == y[1] && x[2] == y[2] && x[3] == y[3];
}

KVICLASSFACTORY* find_factory(KVOLEAPPLICATIONDATA* data, const kvp::CLSID& clsid) {
  SCPPREFTABLE* table = data->m_classFactories;
  for (std::uint32_t i = table ? table->Count() : 0; i >= 1; --i) {
    auto* f = static_cast<KVICLASSFACTORY*>(table->Get(i));
    if (f && same_class(f->Clsid(), clsid)) return f;
  }
  return nullptr;
}

// The thread's OLE data object, the layer started when it is not running;
// null with the packed failure in *status.
KVOLEAPPLICATIONDATA* thread_data(std::uint32_t* status) {
  *status = 0;
  if (!KVROI_GetThreadData()) *status = KVROI_Init();
  KVROIAPPLICATION* app = KVROI_GetThreadData();
  return app ? app->Data() : nullptr;
}

// The folder of a module's file (up to the last separator), or empty.
std::u16string module_folder(kvp::HMODULE module) {
  std::u16string path = kvp::kernel::module_path(module).substr(0, 260);
  const std::size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

struct RegistryRow {
  kvp::HKEY root;
  const char16_t* key;
  const char16_t* name;  // null: the default value
  const char16_t* data;
};

#define KV_APP_CLSID u"{CCCC0001-CCCC-1000-8000-080009AC61A9}"
#define KV_APP_TYPELIB u"{CCCC0002-CCCC-1000-8000-080009AC61A9}"

const RegistryRow kServerRows[] = {
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application", nullptr, u"Kyvanestrand Automation"},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application\\CLSID", nullptr, KV_APP_CLSID},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application\\CurVer", nullptr, u"Kyvanestrand.Application.12"},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application\\NotInsertable", nullptr, u""},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application.12", nullptr, u"Kyvanestrand 12 Automation"},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application.12\\CLSID", nullptr, KV_APP_CLSID},
    {kvp::HKEY_CLASSES_ROOT, u"Kyvanestrand.Application.12\\NotInsertable", nullptr, u""},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID, nullptr, u"Kyvanestrand Automation"},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\ProgID", nullptr, u"Kyvanestrand.Application.12"},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\VersionIndependentProgID", nullptr,
     u"Kyvanestrand.Application"},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\InProcServer32", nullptr, u"%2\\kvvm.dll"},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\InProcServer32", u"ThreadingModel", u"Apartment"},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\NotInsertable", nullptr, u""},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\Programmable", nullptr, u""},
    {kvp::HKEY_CLASSES_ROOT, u"CLSID\\" KV_APP_CLSID u"\\TypeLib", nullptr, KV_APP_TYPELIB},
    {kvp::HKEY_CLASSES_ROOT, u"TYPELIB\\" KV_APP_TYPELIB u"\\1.0", nullptr, u"Kyvanestrand Automation Type Library"},
    {kvp::HKEY_CLASSES_ROOT, u"TYPELIB\\" KV_APP_TYPELIB u"\\1.0\\0\\Win32", nullptr, u"%2\\KVAEN120.TLB"},
    {kvp::HKEY_CLASSES_ROOT, u"TYPELIB\\" KV_APP_TYPELIB u"\\1.0\\9\\Win32", nullptr, u"%2\\KVAEN120.TLB"},
    {kvp::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\KV120.EXE", nullptr,
     u"%1\\KV120.EXE"},
};

const RegistryRow kReportRows[] = {
    {kvp::HKEY_CLASSES_ROOT, u".zqr", nullptr, u"Ombrel.Report.12"},
    {kvp::HKEY_CLASSES_ROOT, u"Ombrel.Report", nullptr, u"Ombrel Report"},
    {kvp::HKEY_CLASSES_ROOT, u"Ombrel.Report\\CurVer", nullptr, u"Ombrel.Report.12"},
    {kvp::HKEY_CLASSES_ROOT, u"Ombrel.Report.12", nullptr, u"Ombrel Report"},
    {kvp::HKEY_CLASSES_ROOT, u"Ombrel.Report.12\\Shell\\Open\\command", nullptr, u"\"%1\\QV120.EXE\" %%1"},
    {kvp::HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\QV120.EXE", nullptr,
     u"%1\\QV120.EXE"},
};

// %1 and %2 stand for the directories; a percent sign before any other
// character stands for that character.
std::u16string expand(const char16_t* text, const std::u16string& one, const std::u16string& two) {
  std::u16string out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p != u'%' || !p[1]) {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'1') out += one;
    else if (*p == u'2') out += two;
    else out += *p;
  }
  return out;
}

}  // namespace

namespace kvvm::ole {

bool GetRegisteredClassName(const kvp::CLSID& clsid, char16_t* buffer, std::uint32_t size) {
  if (!buffer || size == 0) return false;
  std::memset(buffer, 0, size * sizeof(char16_t));
  const std::u16string id = kvp::guid_to_string(clsid).substr(0, 256);
  std::u16string name;
  if (!ReadDefaultValue(kvp::HKEY_CLASSES_ROOT, (u"CLSID\\" + id + u"\\Kyvanestrand\\ClassName").c_str(), &name,
                        size - 1))
    return false;
  std::memcpy(buffer, name.c_str(), std::min<std::size_t>(name.size(), size - 1) * sizeof(char16_t));
  return buffer[0] != 0;
}

std::uint32_t LockServerCount(std::int32_t lock) {
  std::uint32_t status = 0;
  KVOLEAPPLICATIONDATA* data = thread_data(&status);
  if (!data) return status;
  const bool held = KVROI_LockServer() != 0;
  if (lock) ++data->m_lockCount;
  else if (data->m_lockCount) --data->m_lockCount;
  if (held) KVROI_UnlockServer();
  return 0;
}

std::uint32_t CreatedObjectCount(std::int32_t created) {
  std::uint32_t status = 0;
  KVOLEAPPLICATIONDATA* data = thread_data(&status);
  if (!data) return status;
  if (created) ++data->m_createdObjects;
  else if (data->m_createdObjects) --data->m_createdObjects;
  return 0;
}

}  // namespace kvvm::ole

extern "C" {

HRESULT DllGetClassObject(const kvp::CLSID& clsid, kvp::REFIID iid, void** out) {
  if (out) *out = nullptr;
  if (!out) return kvp::E_POINTER;
  char16_t name[256];
  if (!(clsid == CLSID_KVOLEPropertyPage) && !(clsid == CLSID_KyvanestrandSession) &&
      !GetRegisteredClassName(clsid, name, 256))
    return kvp::E_FAIL;
  if (!(iid == kvp::IID_IUnknown) && !(iid == kvp::IID_IClassFactory)) return kvp::E_NOINTERFACE;
  if (!KVROI_GetThreadData()) {
    // OLE belongs to the calling process.
    set_class_object_flag(true);
    const std::uint32_t started = KVROI_Init();
    set_class_object_flag(false);
    if (started != 0 || !KVROI_GetThreadData()) return kvp::E_FAIL;
  }
  KVOLEAPPLICATIONDATA* data = KVROI_GetThreadData()->Data();
  if (!data || !data->m_classFactories) return kvp::E_FAIL;
  KVICLASSFACTORY* factory = find_factory(data, clsid);
  if (!factory) {
    void* block = kvstg_alc(data->m_storage, sizeof(KVICLASSFACTORY), data->m_pool);
    if (!block) return kvp::E_OUTOFMEMORY;
    factory = new (block) KVICLASSFACTORY(data, clsid);
    if (data->m_classFactories->Append(factory) < 0) {
      factory->~KVICLASSFACTORY();
      kvstg_fee(data->m_storage, block);
      return kvp::E_OUTOFMEMORY;
    }
    // The table's entry holds no reference: the first answer gives the only one.
    factory->AddRef();
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
  }
  return factory->QueryInterface(iid, out);
}

HRESULT DllCanUnloadNow(void) {
  if (KVROIAPPLICATION* app = KVROI_GetThreadData()) {
    KVOLEAPPLICATIONDATA* data = app->Data();
    if (data && (data->m_lockCount || data->m_createdObjects || data->m_activeObjects > 0)) return kvp::S_FALSE;
    KVROI_Term();
  }
  return KVROI_HostingRuntimeCount() ? kvp::S_FALSE : kvp::S_OK;
}

std::int32_t KVROI_OLEUpdateRegistry(const char16_t* directory1, const char16_t* directory2, kvp::HMODULE module1,
                                     kvp::HMODULE module2, std::int32_t table) {
  std::u16string one = directory1 ? directory1 : u"";
  std::u16string two = directory2 ? directory2 : u"";
  if (!directory1 && module1) one = module_folder(module1);
  if (!directory2 && module2) two = module_folder(module2);
  if ((!directory1 && one.empty()) || (!directory2 && two.empty())) return -1;
  const RegistryRow* rows = table == 0 ? kServerRows : kReportRows;
  const std::size_t count = table == 0 ? std::size(kServerRows) : std::size(kReportRows);
  for (std::size_t i = 0; i < count; ++i) {
    kvp::HKEY key = kvp::HKEY_NULL;
    if (kvp::reg::create_key(rows[i].root, rows[i].key, 0, kvp::KEY_SET_VALUE, &key) != 0) return -1;
    const std::u16string value = expand(rows[i].data, one, two);
    kvp::reg::set_value(key, rows[i].name, kvp::REG_SZ, value.c_str(),
                        static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t)));
    kvp::reg::close_key(key);
  }
  return 0;
}

}  // extern "C"
