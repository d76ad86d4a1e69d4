// A stand-in for the outside system-resource library in tests: it records
// each help request as "owner:id;".
#include <cstdint>
#include <string>

namespace {
std::string g_calls;
}

extern "C" {

__attribute__((visibility("default"))) std::int32_t KV_HelpForDialogEx(std::int32_t owner, std::int32_t helpId) {
  g_calls += std::to_string(owner) + ":" + std::to_string(helpId) + ";";
  return 1;
}

__attribute__((visibility("default"))) const char* kvsys120_fake_calls() { return g_calls.c_str(); }

}  // extern "C"
