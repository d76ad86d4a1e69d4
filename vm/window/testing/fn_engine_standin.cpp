// A stand-in for the report engine library: its two factories hand out
// recording objects and count their calls; one graph entry is exported.
// Built once whole and once without the semantic-functions factory.
#include "vm/builtins/testing/rp_engine_fake.h"

#define STANDIN_API extern "C" __attribute__((visibility("default")))

extern "C" {
__attribute__((visibility("default"))) int standin_external_made = 0;
__attribute__((visibility("default"))) int standin_semantic_made = 0;
}

rptest::RecordingEngine* g_external = nullptr;

STANDIN_API kvrp::IKV_RP_ExternalFunctions* CreateExternalFunctions() {
  ++standin_external_made;
  g_external = new rptest::RecordingEngine();
  kvvm::rp::IKV_RP_ExternalFunctions* made = g_external;
  return made;
}

// The last external-functions object handed out.
STANDIN_API rptest::RecordingEngine* standin_last_external() { return g_external; }

#ifndef STANDIN_WITHOUT_SEMANTIC
STANDIN_API kvrp::IKV_RP_SemanticFunctions* CreateSemanticFunctions() {
  ++standin_semantic_made;
  kvvm::rp::IKV_RP_SemanticFunctions* made = new rptest::RecordingEngine();
  return made;
}
#endif

STANDIN_API void BGR_SetBkColor() {}
