// A recording stand-in of the report painter's format-dialog library and of
// its help library, for the control's painter tests: each function notes
// its call with its text arguments; the log is read and cleared through
// two entries of its own.
#include <cstdint>
#include <set>
#include <string>

#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
std::string g_log;
std::set<std::string> g_computes = {"taken"};

std::string narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out.push_back(*s < 128 ? static_cast<char>(*s) : '?');
  return out;
}
void note(const std::string& call) { g_log += call + ";"; }
}  // namespace

FAKE_API const char* RtcFakePainterLog() { return g_log.c_str(); }
FAKE_API void RtcFakePainterClear() { g_log.clear(); }

FAKE_API std::int32_t KV_HelpForDialogEx(std::int32_t context, std::int32_t topic) {
  note("Help(" + std::to_string(context) + "," + std::to_string(topic) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_SetNeedSave(void*) {
  note("SetNeedSave");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_RedoView(void*) {
  note("RedoView");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_DeleteCompute(void*, const char16_t* name) {
  note("DeleteCompute(" + narrow(name) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_UpdateHeaderFooter(void*) {
  note("UpdateHeaderFooter");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_VerifyComputeName(void*, const char16_t* name) {
  return g_computes.count(narrow(name)) ? 0 : 1;
}
FAKE_API std::int16_t KRP_RTE_VerifyExpr(void*, void*, std::int32_t show) {
  note("VerifyExpr(" + std::to_string(show) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_AddCompute(void*, const char16_t* name, const char16_t* expression, std::uint16_t attributes,
                                         std::uint16_t, std::int16_t type) {
  g_computes.insert(narrow(name));
  note("AddCompute(" + narrow(name) + "," + narrow(expression) + "," + std::to_string(attributes) + "," +
       std::to_string(type) + ")");
  return 1;
}
FAKE_API std::int32_t KRP_RTE_ModifyCompute(void*, const char16_t* name, const char16_t* expression, std::uint16_t,
                                            std::uint16_t, std::int16_t) {
  note("ModifyCompute(" + narrow(name) + "," + narrow(expression) + ")");
  return 1;
}
