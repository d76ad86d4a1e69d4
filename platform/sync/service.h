#pragma once
// Whether the process was started by the service manager.
//
// A process counts as a service when it has no controlling terminal and was
// started by the service manager: its parent is the init process (or a
// service manager named "systemd"), or the manager gave it an invocation id
// (INVOCATION_ID). The platform setting KVP_SERVICE decides instead when it
// is set: "1" makes every process a service, "0" none.
#include <optional>

#include "platform/export.h"

namespace kvp::service {

struct StartFacts {
  bool terminal;                // the process has a controlling terminal
  bool parent_is_manager;       // the parent is init or a service manager
  bool invocation_id;           // INVOCATION_ID is set and not empty
  std::optional<bool> setting;  // KVP_SERVICE, when it is "1" or "0"
};

// The facts of this process, read now.
KVP_API StartFacts start_facts();
// The decision on given facts.
KVP_API bool counts_as_service(const StartFacts& facts);
// counts_as_service(start_facts()).
KVP_API bool started_as_service();

}  // namespace kvp::service
