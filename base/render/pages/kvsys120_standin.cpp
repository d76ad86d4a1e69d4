// A stand-in for kvsys120's dialog help in the pages' tests: it counts the
// calls and keeps the last arguments.
#include <cstdint>

namespace {
std::int32_t g_calls = 0;
std::intptr_t g_owner = 0;
std::int32_t g_topic = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t KV_HelpForDialogEx(std::intptr_t owner, std::int32_t topic) {
  ++g_calls;
  g_owner = owner;
  g_topic = topic;
  return 1;
}
extern "C" __attribute__((visibility("default"))) std::int32_t standin_help_calls(std::intptr_t* owner, std::int32_t* topic) {
  if (owner) *owner = g_owner;
  if (topic) *topic = g_topic;
  return g_calls;
}
