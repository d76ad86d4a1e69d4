#pragma once
// The property exports' host over the virtual machine: kvvm's exports bound
// by name once kvvm (which loads the engine) is in the process. It is the
// default host of kvpane; kvpanex has none.
#include "engine/api/rpscript.h"

// The host (none in the build without the virtual machine).
RPScriptHost* rpVmScriptHost();
