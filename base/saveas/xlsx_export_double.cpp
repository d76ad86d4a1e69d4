// Stands in for the workbook export library in the Excel 2007 writer tests:
// an environment that cannot make workbooks, whose other exports count calls.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::int32_t g_calls = 0;
}

EXPORT std::uint8_t TestEnviormentInfo() { return 0; }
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
EXPORT void DestoryWorkBook() { ++g_calls; }
EXPORT std::int32_t export_double_calls() { return g_calls; }
