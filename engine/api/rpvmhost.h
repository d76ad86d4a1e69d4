#pragma once
// The property exports' host over the virtual machine: kvvm's exports bound
// by name once kvvm (which loads the engine) is in the process. It is the
// default host of kvpane; kvpanex has none.
#include "engine/api/rpscript.h"

// The host (none in the build without the virtual machine).
RPScriptHost* rpVmScriptHost();
// Whether the virtual machine's exports are bound now (binding them when
// the library has been loaded since the last look).
bool rpVmScriptHostBound();
// The module name under which the virtual machine is looked for ("kvvm.dll"
// unless a test names another); forgets the binding.
void rpSetVmLibraryName(const char16_t* name);
