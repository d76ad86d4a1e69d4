// The platform's accessibility library: the entry points of platform/acc
// under their C names, and the class object of the property services.
#include <string>
#include <utility>

#include "platform/acc/acc.h"
#include "platform/com/classobj.h"
#include "platform/registry/registry.h"

#define KVP_OLEACC_EXPORT extern "C" __attribute__((visibility("default")))

KVP_OLEACC_EXPORT kvp::HRESULT AccessibleObjectFromWindow(kvp::HWND window, std::uint32_t objectId, kvp::REFIID iid,
                                                          void** out) {
  return kvp::acc::accessible_object_from_window(window, objectId, iid, out);
}
KVP_OLEACC_EXPORT kvp::HRESULT CreateStdAccessibleObject(kvp::HWND window, std::int32_t objectId, kvp::REFIID iid,
                                                         void** out) {
  return kvp::acc::create_std_accessible_object(window, objectId, iid, out);
}
KVP_OLEACC_EXPORT kvp::LRESULT LresultFromObject(kvp::REFIID iid, kvp::WPARAM wParam, kvp::IUnknown* object) {
  return kvp::acc::lresult_from_object(iid, wParam, object);
}
KVP_OLEACC_EXPORT kvp::HRESULT ObjectFromLresult(kvp::LRESULT result, kvp::REFIID iid, kvp::WPARAM wParam, void** out) {
  return kvp::acc::object_from_lresult(result, iid, wParam, out);
}

// ---------------------------------------------------------------- the property services class

namespace {

class PropServicesFactory final : public kvp::IClassFactory {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    if (iid == kvp::IID_IUnknown || iid == kvp::IID_IClassFactory) {
      *out = static_cast<kvp::IClassFactory*>(this);
      return kvp::S_OK;
    }
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }  // lives as long as the library
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT CreateInstance(kvp::IUnknown* outer, kvp::REFIID iid, void** out) override {
    if (!out) return kvp::E_POINTER;
    *out = nullptr;
    if (outer) return kvp::CLASS_E_NOAGGREGATION;
    return kvp::acc::create_prop_services(iid, out);
  }
  kvp::HRESULT LockServer(std::int32_t) override { return kvp::S_OK; }
};

PropServicesFactory g_factory;

std::u16string class_key() { return u"CLSID\\" + kvp::guid_to_string(kvp::CLSID_AccPropServices); }

}  // namespace

KVP_OLEACC_EXPORT kvp::HRESULT DllGetClassObject(const kvp::CLSID& clsid, const kvp::IID& iid, void** out) {
  if (!out) return kvp::E_INVALIDARG;
  *out = nullptr;
  if (!(clsid == kvp::CLSID_AccPropServices)) return kvp::CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

// Registrations live in the process-wide table of the platform library, so
// this library may always be unloaded.
KVP_OLEACC_EXPORT kvp::HRESULT DllCanUnloadNow() { return kvp::S_FALSE; }

// The property services class and its server under HKEY_CLASSES_ROOT.
KVP_OLEACC_EXPORT kvp::HRESULT DllRegisterServer() {
  for (const auto& [path, value] : {std::pair<std::u16string, std::u16string>{class_key(), u"AccPropServices"},
                                    {class_key() + u"\\InProcServer32", u"oleacc.dll"}}) {
    kvp::HKEY key = kvp::HKEY_NULL;
    if (kvp::reg::create_key(kvp::HKEY_CLASSES_ROOT, path.c_str(), 0, kvp::KEY_ALL_ACCESS, &key, nullptr) != 0)
      return static_cast<kvp::HRESULT>(0x80040201u);  // SELFREG_E_CLASS
    const auto bytes = static_cast<std::uint32_t>((value.size() + 1) * sizeof(char16_t));
    const auto rc = kvp::reg::set_value(key, nullptr, kvp::REG_SZ, value.c_str(), bytes);
    kvp::reg::close_key(key);
    if (rc != 0) return static_cast<kvp::HRESULT>(0x80040201u);
  }
  return kvp::S_OK;
}

KVP_OLEACC_EXPORT kvp::HRESULT DllUnregisterServer() {
  kvp::reg::delete_key(kvp::HKEY_CLASSES_ROOT, (class_key() + u"\\InProcServer32").c_str());
  kvp::reg::delete_key(kvp::HKEY_CLASSES_ROOT, class_key().c_str());
  return kvp::S_OK;
}
