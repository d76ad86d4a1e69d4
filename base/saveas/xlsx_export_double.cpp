// Stands in for the workbook export library in the Excel 2007 writer tests:
// an environment that cannot make workbooks, whose other exports count calls.
// Built with KV_EXPORT_DOUBLE_PARTIAL it is a usable environment that lacks
// one of the exports.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::int32_t g_calls = 0;
}

#ifdef KV_EXPORT_DOUBLE_PARTIAL
EXPORT std::uint8_t TestEnviormentInfo() { return 1; }
#else
EXPORT std::uint8_t TestEnviormentInfo() { return 0; }
#endif
EXPORT void CreateWorkBook(const char16_t*, std::int32_t) { ++g_calls; }
EXPORT void SetStringValue(std::int32_t, std::int32_t, const char16_t*) { ++g_calls; }
EXPORT void SetNumValue(std::int32_t, std::int32_t, double) { ++g_calls; }
EXPORT void SetDateValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++g_calls; }
EXPORT void SetDateTimeValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, std::int32_t) {
  ++g_calls;
}
EXPORT void SetTimeValue(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { ++g_calls; }
EXPORT void Save() { ++g_calls; }
#ifndef KV_EXPORT_DOUBLE_PARTIAL
EXPORT void DestoryWorkBook() { ++g_calls; }
#endif
EXPORT std::int32_t export_double_calls() { return g_calls; }
