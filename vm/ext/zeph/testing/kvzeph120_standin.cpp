// A stand-in of the maker's component-host support library, loaded by name
// in its place: it answers the repository properties the test set for a
// component and records the debugger notifications it receives.
//
// Control entries: kvzeph120_standin_set(component, pairs, count) stores the
// {name, value} texts of a component (a null value stays null);
// kvzeph120_standin_fail(1) makes the next read fail; kvzeph120_standin_log()
// gives the notifications so far, one line each.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/heap/kvheap.h"

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Entry {
  std::u16string name;
  std::u16string value;
  bool hasValue;
};
std::map<std::u16string, std::vector<Entry>> g_components;
bool g_fail = false;
std::string g_log;

char16_t* heap_copy(const std::u16string& t) {
  auto* block = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>((t.size() + 1) * 2)));
  std::memcpy(block, t.data(), t.size() * 2);
  block[t.size()] = 0;
  return block;
}

std::string narrow(const char16_t* t) {
  std::string out;
  for (; t && *t; ++t) out += static_cast<char>(*t);
  return out;
}

struct Pair {
  char16_t* name;
  char16_t* value;
};

}  // namespace

STANDIN_EXPORT void kvzeph120_standin_set(const char16_t* component, const char16_t* const* pairs,
                                          std::uint32_t count) {
  std::vector<Entry>& list = g_components[component];
  list.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    list.push_back({pairs[2 * i], pairs[2 * i + 1] ? pairs[2 * i + 1] : u"", pairs[2 * i + 1] != nullptr});
  }
}

STANDIN_EXPORT void kvzeph120_standin_fail(std::int32_t on) { g_fail = on != 0; }

STANDIN_EXPORT const char* kvzeph120_standin_log() { return g_log.c_str(); }
STANDIN_EXPORT void kvzeph120_standin_clear_log() { g_log.clear(); }

STANDIN_EXPORT std::int32_t obGetZephRepPropertyInfo(const char16_t* component, Pair** out, std::uint32_t* count) {
  *out = nullptr;
  *count = 0;
  auto it = g_components.find(component ? component : u"");
  if (g_fail || it == g_components.end()) {
    g_fail = false;
    return -1;
  }
  auto* pairs = static_cast<Pair*>(KvHeap_malloc(static_cast<std::uint32_t>(sizeof(Pair) * (it->second.size() + 1))));
  for (std::size_t i = 0; i < it->second.size(); ++i) {
    pairs[i].name = heap_copy(it->second[i].name);
    pairs[i].value = it->second[i].hasValue ? heap_copy(it->second[i].value) : nullptr;
  }
  *out = pairs;
  *count = static_cast<std::uint32_t>(it->second.size());
  return 0;
}

STANDIN_EXPORT void DebugNotify(const char16_t* package, const char16_t* component, void*, void*) {
  g_log += "DebugNotify " + narrow(package) + "/" + narrow(component) + "\n";
}

STANDIN_EXPORT void DebugNotifyEvent(void*, void*, std::int32_t flag) {
  g_log += "DebugNotifyEvent " + std::to_string(flag) + "\n";
}
