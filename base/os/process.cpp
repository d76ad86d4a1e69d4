#include "base/controls/kvcontrols.h"
#include "base/locale/intl.h"
#include "base/os/os.h"
#include "base/theme/theme_lock.h"
#include "platform/res/resources.h"

namespace kvshared::os {

namespace {
ProcessValues g_values{};

struct Attach {
  Attach() { process_attach(); }
  ~Attach() { process_detach(); }
};
}  // namespace

const ProcessValues& process_values() { return g_values; }
kvp::HMODULE module_handle() { return g_values.module; }

void process_attach() {
  theme::init_lock();
  g_values.module = kvp::kernel::module_of(reinterpret_cast<const void*>(&process_attach));
  // The platform layer presents itself as a current NT-family system.
  g_values.version4 = 1;
  g_values.version51 = 1;
  g_values.remoteSession = 0;
  kvshared_intl();
  std::size_t size = 0;
  kvp::res::find_binary(g_values.module, kStubResourceType, kStubResourceId, &size);
  g_values.stubSize = static_cast<std::uint32_t>(size);
  controls::KVControls_RegisterClasses();
}

void process_detach() {
  theme::delete_lock();
  controls::KVControls_UnregisterClasses();
}

// Runs after the resource tables of the library are registered (they carry a
// higher init priority) and before the other static objects of the library.
__attribute__((init_priority(2000))) Attach g_attach;

}  // namespace kvshared::os
