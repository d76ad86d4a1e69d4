#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "base/process/kvprocess.h"
#include "base/process/process_internal.h"
#include "base/services/services.h"
#include "platform/kernel/kernel.h"
#include "platform/sync/guard.h"

namespace {

using kvshared::process::exception_type_text;

TEST(Exceptions, TypeTexts) {
  auto rec = [](std::uint32_t code, std::uint32_t count, std::uintptr_t p0, std::uintptr_t p1) {
    kvp::ExceptionRecord r{};
    r.code = code;
    r.parameter_count = count;
    r.parameters[0] = p0;
    r.parameters[1] = p1;
    return r;
  };
  struct Case {
    kvp::ExceptionRecord record;
    const char16_t* text;
  } cases[] = {
      {rec(0xC0000005u, 2, 1, 0x10), u"EXCEPTION_ACCESS_VIOLATION writing address 0x00000010"},
      {rec(0xC0000005u, 2, 0, 0xABCDEF), u"EXCEPTION_ACCESS_VIOLATION reading address 0x00ABCDEF"},
      {rec(0xC0000005u, 2, 0, 0x7FFF12345678), u"EXCEPTION_ACCESS_VIOLATION reading address 0x7FFF12345678"},
      {rec(0xC0000005u, 2, 8, 0x10), u"EXCEPTION_ACCESS_VIOLATION"},  // neither read nor write
      {rec(0xC0000005u, 0, 0, 0), u"EXCEPTION_ACCESS_VIOLATION"},
      {rec(0xC0000094u, 0, 0, 0), u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {rec(0xC00000FDu, 0, 0, 0), u"EXCEPTION_STACK_OVERFLOW"},
      {rec(0x80000003u, 0, 0, 0), u"EXCEPTION_BREAKPOINT"},
      {rec(0xE06D7363u, 0, 0, 0), u"EXCEPTION_UNKNOWN_OR_USER"},
  };
  for (const auto& c : cases) EXPECT_EQ(exception_type_text(&c.record), c.text) << std::hex << c.record.code;
}

// A server log that hands each text to a function of the test.
class ServerLog final : public KVServerLogService {
 public:
  explicit ServerLog(void (*write)(const char16_t*)) : write_(write) {}
  std::int32_t Which() override { return 1; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    write_(text);
    return 0;
  }

 private:
  void (*write_)(const char16_t*);
};

std::u16string* g_seen = nullptr;

void collect(const char16_t* text) {
  *g_seen += text;
  *g_seen += u"|";
}

TEST(Exceptions, HandlerOperations) {
  std::u16string seen;
  g_seen = &seen;
  ServerLog log(collect);
  KVContextService* previous = KV_SetContextService(3, &log);
  KVExceptionHandler* h = KV_GetExceptionHandler();
  ASSERT_NE(h, nullptr);
  h->ReportMessage(nullptr, u"plain text");
  h->ReportMessage(nullptr, std::u16string(120, u'x').c_str());
  EXPECT_EQ(seen, u"plain text|" + std::u16string(100, u'x') + u"|");
  char16_t name[16] = {u'?'};
  EXPECT_EQ(h->WriteDump(nullptr, name, 16), 2);
  EXPECT_EQ(name[0], 0);
  KV_SetContextService(3, previous);
  EXPECT_EXIT(h->Exit(4), ::testing::ExitedWithCode(4), "");
}

// The child's server log: each text on a line of its own on standard error.
void to_stderr(const char16_t* text) { std::fprintf(stderr, "[%s]\n", kvp::text::to_utf8(text).c_str()); }

ServerLog g_childLog(to_stderr);

volatile std::uintptr_t g_low = 0x10;

// In a child: writes address 0x10 under a guard whose filter reports the
// exception with a message of 150 characters.
void fault_and_report(const char* dumpSetting) {
  if (dumpSetting)
    ::setenv("KvDumpOnUnExpectedException", dumpSetting, 1);
  else
    ::unsetenv("KvDumpOnUnExpectedException");
  KV_SetContextService(3, &g_childLog);
  const std::u16string message = u"M" + std::u16string(98, u'm') + u"Z" + std::u16string(50, u'-');
  kvp::seh::guarded_call([] { *reinterpret_cast<volatile int*>(g_low) = 1; },
                         [&](kvp::ExceptionPointers* info) {
                           KV_HandleException(info, message.c_str());
                           return kvp::EXCEPTION_EXECUTE_HANDLER;
                         });
  std::exit(0);
}

const char kReport[] =
    "\\[KV INTERNAL EXCEPTION on: Thread : [0-9]+, Address : 0x[0-9A-F]{8,}, "
    "Type : EXCEPTION_ACCESS_VIOLATION writing address 0x00000010\\. Mm{98}Z\\]\n";

TEST(ExceptionsDeathTest, AccessViolationReportWithoutDump) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(fault_and_report(nullptr), ::testing::ExitedWithCode(0),
              std::string("^") + kReport + "\\[Dump Ignored\\]\n$");
}

TEST(ExceptionsDeathTest, AccessViolationReportWithDumpAsked) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* setting : {"Y", "true", "YES"}) {
    EXPECT_EXIT(fault_and_report(setting), ::testing::ExitedWithCode(0),
                std::string("^") + kReport + "\\[Dump Failed: System debug library not available\\]\n$")
        << setting;
  }
  EXPECT_EXIT(fault_and_report("no"), ::testing::ExitedWithCode(0), "\\[Dump Ignored\\]\n$");
}

std::int32_t report_unhandled(kvp::ExceptionPointers* info) {
  KV_HandleException(info, u"unhandled");
  return kvp::EXCEPTION_EXECUTE_HANDLER;
}

TEST(ExceptionsDeathTest, UnhandledFaultIsReportedThenEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::unsetenv("KvDumpOnUnExpectedException");
        KV_SetContextService(3, &g_childLog);
        kvp::seh::set_unhandled_exception_filter(report_unhandled);
        *reinterpret_cast<volatile int*>(g_low) = 1;
      },
      "writing address 0x00000010\\. unhandled\\]\n\\[Dump Ignored\\]");
}

TEST(ServiceDeathTest, SettingDecidesAndTheAnswerIsKept) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [](const char* setting) {
    ::setenv("KVP_SERVICE", setting, 1);
    const std::int32_t first = KV_RunAsNTService(nullptr);
    ::setenv("KVP_SERVICE", setting[0] == '1' ? "0" : "1", 1);
    std::exit(first * 10 + KV_RunAsNTService(nullptr));
  };
  EXPECT_EXIT(run("1"), ::testing::ExitedWithCode(11), "");
  EXPECT_EXIT(run("0"), ::testing::ExitedWithCode(0), "");
}

}  // namespace
