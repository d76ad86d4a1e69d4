#pragma once
// Registration of the custom-control window classes of kvshared.
#include <string>
#include <vector>

namespace kvshared::controls {

// Registers the classes under kvshared's module, in the fixed order; the
// check-list and folder-tab classes only when both edit-mask classes made it.
void KVControls_RegisterClasses();
// Unregisters every class and releases what the registration bound.
void KVControls_UnregisterClasses();

// The class names registered now, in registration order.
std::vector<std::u16string> registered_classes();

}  // namespace kvshared::controls
