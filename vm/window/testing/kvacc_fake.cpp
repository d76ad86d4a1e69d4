// A stand-in for the accessibility library and for the engine's Rowpane
// accessible object, loaded under both names by the tests. Its property
// server names a window "Annotated " and its text and gives it the role of
// a push button; every call is logged, one line each.
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/acc/acc.h"
#include "platform/ole/ole.h"

#define KV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_log;

void log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += line + "\n";
}

class Server final : public kvp::IAccPropServer {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID iid, void** out) override {
    kvp::IAccPropServer* self = this;
    return kvp::query_rows(iid, out, refs_, {{&kvp::IID_IUnknown, self}, {&kvp::IID_IAccPropServer, self}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] {
      log("server released");
      delete this;
    });
  }
  kvp::HRESULT GetPropValue(const std::uint8_t* identity, std::uint32_t length, const kvp::GUID& property,
                            kvp::Variant* value, std::int32_t* hasProp) override {
    *hasProp = 0;
    kvp::HWND window = nullptr;
    if (!kvp::acc::decompose_hwnd_identity(identity, length, &window, nullptr, nullptr)) return kvp::E_INVALIDARG;
    if (property == kvp::PROPID_ACC_NAME) {
      log("name");
      const std::u16string text = u"Annotated " + kvp::usr::get_window_text(window);
      value->vt = kvp::VT_BSTR;
      value->bstrVal = kvp::ole::sys_alloc_string_len(text.data(), static_cast<std::uint32_t>(text.size()));
      *hasProp = 1;
    } else if (property == kvp::PROPID_ACC_ROLE) {
      log("role");
      *value = kvp::child_id(kvp::ROLE_SYSTEM_PUSHBUTTON);
      *hasProp = 1;
    } else {
      log("other property");
    }
    return kvp::S_OK;
  }

 private:
  kvp::RefCount refs_;
};

}  // namespace

KV_FAKE_EXPORT kvp::HRESULT KV_CreateAccPropServer(std::intptr_t services, std::intptr_t out) {
  log(std::string("server for ") + (services ? "services" : "nothing"));
  if (!out) return kvp::E_INVALIDARG;
  *reinterpret_cast<kvp::IAccPropServer**>(out) = new Server();
  return kvp::S_OK;
}

// The window's standard client object stands for the Rowpane's; the object
// in the field is kept when it is the window's, else released.
KV_FAKE_EXPORT kvp::HRESULT KV_CreateRowpaneAccessible(kvp::HWND window, kvp::IUnknown** accessible) {
  log("rowpane object");
  if (!accessible) return kvp::E_INVALIDARG;
  if (*accessible) return kvp::S_OK;
  void* made = nullptr;
  const kvp::HRESULT hr =
      kvp::acc::create_std_accessible_object(window, kvp::OBJID_CLIENT, kvp::IID_IAccessible, &made);
  *accessible = static_cast<kvp::IUnknown*>(made);
  return hr;
}

// The text stays valid until the next call. A plain static, not a thread's
// own: this library is loaded at run time, and the leak checker of the
// sanitizer build misreads some of the blocks that hold such a library's
// thread variables.
KV_FAKE_EXPORT const char* KvAccFake_Log() {
  std::lock_guard<std::mutex> hold(g_lock);
  static std::string copy;
  copy = g_log;
  return copy.c_str();
}

KV_FAKE_EXPORT void KvAccFake_Clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}
