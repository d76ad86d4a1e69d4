// Print and PrintCancel of the Rowpane control, the data store and the
// Rowpane child: the engine prints the report as a job of its own, with a
// cancel dialog while it prints and a print dialog first when asked.
#include "base/seams/seams.h"
#include "vm/builtins/rowpane/rpprint.h"

#include "base/services/services.h"
#include "vm/builtins/rowpane/rpframe.h"
#include "vm/builtins/rowpane/rphandlers.h"
#include "vm/values/otargs.h"

using namespace kvvm::rp;

namespace kvvm::rp {

namespace {

// Hosted as a server component without a user interface: the context
// service's kind is 1, 2, 3 or 5.
bool d_server_context() {
  const std::int32_t kind = KVROI_TxnServerWhich();
  return kind == 1 || kind == 2 || kind == 3 || kind == 5;
}

bool (*g_serverContext)() = d_server_context;
KV_SEAM_REGISTER_ONE(g_registration, "kvvm::rp::install_server_context", "query", g_serverContext == &d_server_context,
                     KV_SEAM_REAL);

}  // namespace

bool server_context() { return g_serverContext(); }

ServerContext install_server_context(ServerContext query) {
  const ServerContext before = g_serverContext;
  g_serverContext = query ? query : d_server_context;
  return before;
}

}  // namespace kvvm::rp

extern "C" {

std::int32_t fnrpPrint(ob_this* s, std::uint32_t argc) {
  if (refused(s, u"Print")) return 0;
  Engine e = fnrpGetEngine(s, receiver(s));
  std::int32_t cancelDialog = 1, printDialog = 0, n1 = 0, n2 = 0;
  if (argc > 0) cancelDialog = ot_get_simple_intarg(s, &n1);
  if (argc > 1) printDialog = ot_get_simple_intarg(s, &n2);
  if (server_context()) cancelDialog = printDialog = 0;
  const bool isNull = n1 || n2;
  std::int32_t result = -1;
  if (IKV_RP_SemanticFunctions* m = isNull ? nullptr : semantic(s, e)) {
    std::int32_t answer = -1;
    if (printDialog) {
      m->PrintStart(e, cancelDialog ? 1 : 0, &answer);
    } else {
      m->Print(e, cancelDialog ? 1 : 0, &answer);
    }
    // Only -1 is a failure; every other answer, negative ones too, is 1.
    result = answer == -1 ? -1 : 1;
  }
  set_int(s, result, isNull);
  return 1;
}

std::int32_t fnrpPrintCancel(ob_this* s, std::uint32_t) {
  if (refused(s, u"PrintCancel")) return 0;
  return engine_int(s, [](IKV_RP_SemanticFunctions& m, Engine e, std::int32_t* code) { m.PrintCancel(e, code); });
}

}  // extern "C"
