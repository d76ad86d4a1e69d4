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

// A class whose window procedure exists registers itself with the window
// manager through these (set up before the library's attach runs); a class
// without one is only recorded by name until its procedure lands.
using ClassRegister = bool (*)();
using ClassUnregister = void (*)();
void add_class_registrar(const char16_t* name, ClassRegister reg, ClassUnregister unreg);

}  // namespace kvshared::controls
