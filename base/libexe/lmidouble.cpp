// The stand-in of lmidouble.h.
#include "base/libexe/lmidouble.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/file/file.h"

namespace {
LmiDoubleState g_state;
}

extern "C" {

LmiDoubleState* lmidouble_state() { return &g_state; }

void lmidouble_reset() {
  std::memset(&g_state, 0, sizeof g_state);
  g_state.addResult = 1;
}

__attribute__((visibility("default"))) char16_t** ob_get_liblist(void* session, std::int32_t* count) {
  ++g_state.liblistCalls;
  g_state.lastSession = session;
  auto** list = new char16_t*[g_state.pathCount + 1];
  for (std::int32_t i = 0; i < g_state.pathCount; ++i) {
    const std::size_t n = std::char_traits<char16_t>::length(g_state.paths[i]);
    list[i] = new char16_t[n + 1];
    std::memcpy(list[i], g_state.paths[i], (n + 1) * sizeof(char16_t));
  }
  list[g_state.pathCount] = nullptr;
  *count = g_state.pathCount;
  ++g_state.listsOut;
  return list;
}

__attribute__((visibility("default"))) void ob_free_memory(void*, void* block) {
  ++g_state.freeCalls;
  auto** list = static_cast<char16_t**>(block);
  for (std::int32_t i = 0; list && list[i]; ++i) delete[] list[i];
  delete[] list;
  --g_state.listsOut;
}

__attribute__((visibility("default"))) std::int32_t cm_addResourcesToExe(void* context, const char16_t* path,
                                                                         void* compilerData, std::int32_t kind,
                                                                         void* description, void* extra) {
  ++g_state.addCalls;
  g_state.lastContext = context;
  g_state.lastKind = kind;
  g_state.lastCompilerData = compilerData;
  g_state.lastDescription = description;
  g_state.lastExtra = extra;
  const std::u16string p(path ? path : u"");
  std::memset(g_state.lastPath, 0, sizeof g_state.lastPath);
  std::memcpy(g_state.lastPath, p.data(), std::min<std::size_t>(p.size(), 259) * sizeof(char16_t));
  const std::optional<std::string> host = kvp::file::host_path(p);
  if (host) {
    std::ifstream in(*host, std::ios::binary | std::ios::ate);
    g_state.sizeSeen = in ? static_cast<std::uint32_t>(in.tellg()) : 0;
  }
  if (g_state.growTo && host) {
    // What a resource compiler adds: bytes that are not zero.
    if (g_state.sizeSeen > g_state.growTo) {
      if (::truncate(host->c_str(), g_state.growTo) != 0) return 0;
    } else {
      std::ofstream out(*host, std::ios::binary | std::ios::app);
      out << std::string(g_state.growTo - g_state.sizeSeen, '\xAB');
    }
  }
  return g_state.addResult;
}

}  // extern "C"
