// A stand-in for the report engine library: its two factories hand out
// recording objects and count their calls; one graph entry is exported,
// which keeps the graphs and colours it was given.
// Built once whole and once without the semantic-functions factory.
#include <cstdint>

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

// What BGR_SetBkColor was given, in order, as "graph colour" pairs.
struct BkColour {
  void* graph;
  std::uint32_t colour;
};
BkColour g_bk[16];
int g_bkCount = 0;
STANDIN_API std::int32_t BGR_SetBkColor(void* graph, std::uint32_t colour) {
  if (g_bkCount < 16) g_bk[g_bkCount++] = {graph, colour};
  return 1;
}
STANDIN_API int standin_bk_count() { return g_bkCount; }
STANDIN_API std::uint32_t standin_bk_colour(int i) { return i < g_bkCount ? g_bk[i].colour : 0; }
STANDIN_API void* standin_bk_graph(int i) { return i < g_bkCount ? g_bk[i].graph : nullptr; }
STANDIN_API void standin_bk_clear() { g_bkCount = 0; }
