// kvodb120 is assembled from its modules; the router lives in odbc/conn.
// At process detach the ODBC environment goes first, then the launcher's
// binding of the virtual machine.
#include "odbc/conn/odb.h"
#include "odbc/sync/sync_internal.h"

namespace {
struct ProcessDetach {
  ~ProcessDetach() {
    kvodb::release_environment();
    kvodb::sync::release_binding();
  }
} gDetach;
}  // namespace
