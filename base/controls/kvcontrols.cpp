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

// The window manager of the platform layer does not host these classes yet:
// registration keeps the names so that their owners can be told apart.
bool register_class(const char16_t* name) {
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
  registered().clear();
}

std::vector<std::u16string> registered_classes() {
  std::lock_guard<std::mutex> g(g_lock);
  return registered();
}

}  // namespace kvshared::controls
