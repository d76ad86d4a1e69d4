// A stand-in for the application server's component-support library,
// loaded by the engine as "libzcs.dll": the conversion copies the source
// text into the target and logs the target format's scale and precision.
#include <cstdint>
#include <cstring>
#include <string>

#define ZFAKE_API extern "C" __attribute__((visibility("default")))

namespace {
std::string g_log;
int g_context;
std::int32_t field(const void* format, std::size_t offset) {
  std::int32_t v;
  std::memcpy(&v, static_cast<const std::uint8_t*>(format) + offset, 4);
  return v;
}
}  // namespace

ZFAKE_API const char* zfake_cs_log() { return g_log.c_str(); }
ZFAKE_API void zfake_cs_reset() { g_log.clear(); }

ZFAKE_API std::int32_t cs_ctx_global(std::int32_t version, void** context) {
  g_log += "ctx " + std::to_string(version) + "\n";
  *context = &g_context;
  return 1;
}
ZFAKE_API std::int32_t cs_convert(void* context, void* from, void* source, void* to, void* target, void* reserved) {
  const char* text = static_cast<const char*>(source);
  g_log += "convert " + std::string(text) + " " + std::to_string(field(from, 136)) + "/" + std::to_string(field(from, 144)) +
           " -> " + std::to_string(field(to, 136)) + "/" + std::to_string(field(to, 144)) + " s" +
           std::to_string(field(to, 148)) + " p" + std::to_string(field(to, 152)) + (context == &g_context ? "" : " ?ctx") +
           (reserved ? " ?reserved" : "") + "\n";
  std::strncpy(static_cast<char*>(target), text, 34);
  return 1;
}
