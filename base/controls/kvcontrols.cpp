#include "base/controls/kvcontrols.h"

#include <algorithm>
#include <mutex>

namespace kvshared::controls {

namespace {
std::mutex g_lock;

// Kept for the life of the process: the attach and detach run among the
// static constructors and destructors.
std::vector<std::u16string>& registered() {
  static auto* names = new std::vector<std::u16string>();
  return *names;
}

struct Registrar {
  std::u16string name;
  ClassRegister reg;
  ClassUnregister unreg;
};
std::vector<Registrar>& registrars() {
  static auto* r = new std::vector<Registrar>();
  return *r;
}
const Registrar* registrar_of(const char16_t* name) {
  for (const Registrar& r : registrars()) {
    if (r.name == name) return &r;
  }
  return nullptr;
}

// A class with a procedure registers with the window manager; the others
// keep their names so that their owners can be told apart.
bool register_class(const char16_t* name) {
  if (const Registrar* r = registrar_of(name)) {
    if (!r->reg()) return false;
  }
  if (std::find(registered().begin(), registered().end(), name) == registered().end()) registered().emplace_back(name);
  return true;
}
}  // namespace

void KVControls_RegisterClasses() {
  std::lock_guard<std::mutex> g(g_lock);
  const bool edit = register_class(u"KVEDIT120");
  const bool spin = register_class(u"spin");
  for (const char16_t* name : {u"KVTabControl32_100", u"KVTreeView32_100", u"KVListView32_100", u"KVHeader32_100",
                               u"KVTooltips16_100"}) {
    register_class(name);
  }
  if (edit && spin) {
    register_class(u"KVCheckList32_100");
    register_class(u"KVTabCtrl120");
  }
}

void KVControls_UnregisterClasses() {
  std::lock_guard<std::mutex> g(g_lock);
  // The detach order: the edit-mask classes, the controls of the first pass
  // from the tooltip back, then the check list and last the folder tab.
  for (const char16_t* name : {u"KVEDIT120", u"spin", u"KVTooltips16_100", u"KVHeader32_100", u"KVListView32_100",
                               u"KVTreeView32_100", u"KVTabControl32_100", u"KVCheckList32_100", u"KVTabCtrl120"}) {
    const auto it = std::find(registered().begin(), registered().end(), name);
    if (it == registered().end()) continue;
    if (const Registrar* r = registrar_of(name)) r->unreg();
    registered().erase(it);
  }
  for (const std::u16string& name : registered()) {
    if (const Registrar* r = registrar_of(name.c_str())) r->unreg();
  }
  registered().clear();
}

void add_class_registrar(const char16_t* name, ClassRegister reg, ClassUnregister unreg) {
  std::lock_guard<std::mutex> g(g_lock);
  registrars().push_back({name, reg, unreg});
}

std::vector<std::u16string> registered_classes() {
  std::lock_guard<std::mutex> g(g_lock);
  return registered();
}

}  // namespace kvshared::controls
