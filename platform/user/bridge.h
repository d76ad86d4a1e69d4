#pragma once
// The bridge between the window managers of the user's processes: a per-user
// folder (XDG_RUNTIME_DIR/kvplatform, else /tmp/kvplatform-<uid>, made 0700
// and refused unless the user owns it and nobody else may write in it) that
// holds the table of global atoms and one socket endpoint per process that
// publishes windows.
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp::usr {

// The folder (made on first use); tests set their own (empty: the default).
KVP_API std::u16string bridge_folder();
KVP_API void set_bridge_folder(const std::u16string& folder);

}  // namespace kvp::usr
