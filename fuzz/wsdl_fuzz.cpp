// Service descriptions as the proxy-generation library reads them from a
// file: every method, definition, parameter and structure it answers, and
// the proxy it writes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/data/retrieve/wsruntime/kvnetwsdl.h"
#include "platform/kernel/kernel.h"

extern "C" {
std::int32_t wsnet_init(const char16_t* directory);
void wsnet_uninit();
std::int32_t wsnet_setWSDLLocation(const char16_t* wsdl);
std::int32_t wsnet_GenerateCSCode(const char16_t* assembly, std::int32_t flag);
std::int32_t wsnet_getLastError(char16_t* buffer);
std::int32_t wsnet_GetMethodCount();
std::int32_t wsnet_GetMethodName(std::int32_t index, char16_t* buffer);
std::int32_t wsnet_GetMethodDefinition(std::int32_t index, char16_t* buffer);
std::int32_t wsnet_GetMethodStructureDefinitionCount();
std::int32_t wsnet_GetMethodStructureDefinition(std::int32_t index, char16_t* buffer);
std::int32_t wsnet_GetParameterCount(std::int32_t method);
std::int32_t wsnet_GetParameterName(std::int32_t method, std::int32_t index, char16_t* buffer);
}

namespace {

// The folder of this process's description and proxy files, removed when
// the process ends.
const std::string& folder() {
  static const std::string* dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvwsdl-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    auto* kept = new std::string(pattern);  // outlives the handler below
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return kept;
  }();
  return *dir;
}

void text(std::int32_t (*get)(std::int32_t, char16_t*), std::int32_t index) {
  std::u16string buffer(static_cast<std::size_t>(get(index, nullptr)) + 1, u'\0');
  get(index, buffer.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/service.wsdl";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  wsnet_init(kvp::text::from_utf8(folder()).c_str());
  wsnet_setWSDLLocation(kvp::text::from_utf8(path).c_str());
  for (std::int32_t m = 0; m < wsnet_GetMethodCount(); ++m) {
    text(wsnet_GetMethodName, m);
    text(wsnet_GetMethodDefinition, m);
    for (std::int32_t p = 0; p < wsnet_GetParameterCount(m); ++p) {
      std::u16string name(static_cast<std::size_t>(wsnet_GetParameterName(m, p, nullptr)) + 1, u'\0');
      wsnet_GetParameterName(m, p, name.data());
    }
  }
  for (std::int32_t s = 0; s < wsnet_GetMethodStructureDefinitionCount(); ++s)
    text(wsnet_GetMethodStructureDefinition, s);
  if (wsnet_GenerateCSCode(u"fuzz.dll", 1) != 0) {
    std::u16string error(static_cast<std::size_t>(wsnet_getLastError(nullptr)) + 1, u'\0');
    wsnet_getLastError(error.data());
  }
  wsnet_uninit();
  return 0;
}
