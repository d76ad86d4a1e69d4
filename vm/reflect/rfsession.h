#pragma once
// The private analysis session through which reflection and the trace
// reader load an application's groups apart from the session that asked:
// its own storage context and object-manager session on a library list,
// with the caller's system type group shared into it and a default
// application of the system class application.
#include <cstdint>
#include <string>
#include <vector>

#include "vm/objmgr/objapi.h"

struct kvstg_context;

namespace kvvm::reflect {

struct AnalysisSession {
  kvstg_context* storage = nullptr;
  ob_this* session = nullptr;
  bool shared = false;  // the caller's system type group is shared into it
};

// Opens the session in the given mode with the flags or-ed into its flags
// word, sets the library list (none when empty) and starts its run; the
// caller is the thread's task again afterwards. No session when it cannot
// be made.
AnalysisSession open_analysis_session(ob_this* caller, const std::vector<std::u16string>& libraries,
                                      std::uint16_t mode, std::uint32_t flags);
// Stops its run, unshares the system type group, ends the session and its
// storage context, and makes the caller the thread's task again.
void close_analysis_session(ob_this* caller, AnalysisSession& analysis);

}  // namespace kvvm::reflect
