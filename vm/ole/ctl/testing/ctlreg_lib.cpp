// A control library that registers itself: its DllRegisterServer enters an
// ActiveX control class (KV_CTLREG_CLASS, named KV_CTLREG_NAME) with this
// file as its in-process server (and, with KV_CTLREG_TOOLBOX, its bitmap 1
// as the toolbox picture), and DllUnregisterServer removes it. With the
// environment variable KV_CTLREG_FAIL set, both fail with E_FAIL.
#include <cstdlib>
#include <string>

#include "platform/com/com.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

const std::u16string kKey = u"CLSID\\" KV_CTLREG_CLASS;

bool failing() { return std::getenv("KV_CTLREG_FAIL") != nullptr; }

void set_default(const std::u16string& path, const std::u16string& text) {
  kvp::HKEY key{};
  if (kvp::reg::create_key(kvp::HKEY_CLASSES_ROOT, path.c_str(), 0, kvp::KEY_ALL_ACCESS, &key) != 0) return;
  kvp::reg::set_value(key, nullptr, kvp::REG_SZ, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2));
  kvp::reg::close_key(key);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) kvp::HRESULT DllRegisterServer() {
  if (failing()) return kvp::E_FAIL;
  const std::string host = kvp::dl::module_file(kvp::kernel::module_of(reinterpret_cast<const void*>(&failing)));
  set_default(kKey, KV_CTLREG_NAME);
  set_default(kKey + u"\\Control", u"");
  const std::u16string file = kvp::file::from_host_path(host).value_or(u"");
  set_default(kKey + u"\\InProcServer32", file);
#ifdef KV_CTLREG_TOOLBOX
  set_default(kKey + u"\\ToolboxBitmap32", file + u", 1");
#endif
  return kvp::S_OK;
}

extern "C" __attribute__((visibility("default"))) kvp::HRESULT DllUnregisterServer() {
  if (failing()) return kvp::E_FAIL;
  for (const char16_t* sub : {u"\\Control", u"\\InProcServer32", u"\\ToolboxBitmap32", u""})
    kvp::reg::delete_key(kvp::HKEY_CLASSES_ROOT, (kKey + sub).c_str());
  return kvp::S_OK;
}
