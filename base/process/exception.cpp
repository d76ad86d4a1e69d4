// The handler of unexpected exceptions.
//
// Texts are put together in fixed buffers: the handler runs while a fault is
// being handled, when the heap may be the thing that broke.
#include <strings.h>

#include <atomic>
#include <cstdlib>

#include "base/process/kvprocess.h"
#include "base/process/process_internal.h"
#include "base/services/services.h"
#include "platform/kernel/kernel.h"

namespace kvshared::process {

namespace {

// A zero-terminated text in a fixed array; what does not fit is dropped.
template <std::size_t N>
struct Text {
  char16_t units[N] = {};
  std::size_t length = 0;

  void add(const char16_t* s) {
    while (s && *s) add(*s++);
  }
  void add(char16_t c) {
    if (length + 1 < N) {
      units[length++] = c;
      units[length] = 0;
    }
  }
  void add(const char16_t* s, std::size_t n) {
    for (std::size_t i = 0; i < n && s[i]; ++i) add(s[i]);
  }
  void add_decimal(std::uint64_t v) {
    char16_t digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + v % 10);
      v /= 10;
    } while (v);
    while (n) add(digits[--n]);
  }
  // Upper-case hexadecimal with at least minimum digits.
  void add_hex(std::uint64_t v, int minimum) {
    char16_t digits[16];
    int n = 0;
    do {
      digits[n++] = u"0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v);
    for (int i = n; i < minimum; ++i) add(u'0');
    while (n) add(digits[--n]);
  }
};

struct TypeName {
  std::uint32_t code;
  const char16_t* name;
};

constexpr TypeName kTypeNames[] = {
    {kvp::EXCEPTION_DATATYPE_MISALIGNMENT, u"EXCEPTION_DATATYPE_MISALIGNMENT"},
    {kvp::EXCEPTION_BREAKPOINT, u"EXCEPTION_BREAKPOINT"},
    {kvp::EXCEPTION_SINGLE_STEP, u"EXCEPTION_SINGLE_STEP"},
    {kvp::EXCEPTION_ACCESS_VIOLATION, u"EXCEPTION_ACCESS_VIOLATION"},
    {kvp::EXCEPTION_IN_PAGE_ERROR, u"EXCEPTION_IN_PAGE_ERROR"},
    {kvp::EXCEPTION_ILLEGAL_INSTRUCTION, u"EXCEPTION_ILLEGAL_INSTRUCTION"},
    {kvp::EXCEPTION_NONCONTINUABLE_EXCEPTION, u"EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {kvp::EXCEPTION_INVALID_DISPOSITION, u"EXCEPTION_INVALID_DISPOSITION"},
    {kvp::EXCEPTION_ARRAY_BOUNDS_EXCEEDED, u"EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {kvp::EXCEPTION_FLT_DENORMAL_OPERAND, u"EXCEPTION_FLT_DENORMAL_OPERAND"},
    {kvp::EXCEPTION_FLT_DIVIDE_BY_ZERO, u"EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {kvp::EXCEPTION_FLT_INEXACT_RESULT, u"EXCEPTION_FLT_INEXACT_RESULT"},
    {kvp::EXCEPTION_FLT_INVALID_OPERATION, u"EXCEPTION_FLT_INVALID_OPERATION"},
    {kvp::EXCEPTION_FLT_OVERFLOW, u"EXCEPTION_FLT_OVERFLOW"},
    {kvp::EXCEPTION_FLT_STACK_CHECK, u"EXCEPTION_FLT_STACK_CHECK"},
    {kvp::EXCEPTION_FLT_UNDERFLOW, u"EXCEPTION_FLT_UNDERFLOW"},
    {kvp::EXCEPTION_INT_DIVIDE_BY_ZERO, u"EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {kvp::EXCEPTION_INT_OVERFLOW, u"EXCEPTION_INT_OVERFLOW"},
    {kvp::EXCEPTION_PRIV_INSTRUCTION, u"EXCEPTION_PRIV_INSTRUCTION"},
    {kvp::EXCEPTION_STACK_OVERFLOW, u"EXCEPTION_STACK_OVERFLOW"},
};

template <std::size_t N>
void add_type(Text<N>& t, const kvp::ExceptionRecord* r) {
  if (r->code == kvp::EXCEPTION_ACCESS_VIOLATION && r->parameter_count == 2 && r->parameters[0] <= 1) {
    t.add(r->parameters[0] ? u"EXCEPTION_ACCESS_VIOLATION writing address 0x"
                           : u"EXCEPTION_ACCESS_VIOLATION reading address 0x");
    t.add_hex(r->parameters[1], 8);
    return;
  }
  for (const TypeName& n : kTypeNames) {
    if (n.code == r->code) {
      t.add(n.name);
      return;
    }
  }
  t.add(u"EXCEPTION_UNKNOWN_OR_USER");
}

// The first 100 characters of a message, without parting a surrogate pair.
// Kept out of line: inlined against a short literal, GCC warns about the branch that literal never takes.
[[gnu::noinline]] std::size_t cut_length(const char16_t* message) {
  const std::u16string_view text = message ? std::u16string_view(message) : std::u16string_view();
  if (text.size() <= 100) return text.size();
  return text[99] >= 0xD800 && text[99] <= 0xDBFF ? 99 : 100;
}

class ExceptionHandler final : public KVExceptionHandler {
 public:
  void ReportMessage(kvp::ExceptionPointers* info, const char16_t* message) override {
    cs_.enter();
    text_ = {};
    const std::size_t n = cut_length(message);
    if (info && info->record) {
      text_.add(u"KV INTERNAL EXCEPTION on: Thread : ");
      text_.add_decimal(kvp::kernel::current_thread_id());
      text_.add(u", Address : 0x");
      text_.add_hex(reinterpret_cast<std::uintptr_t>(info->record->address), 8);
      text_.add(u", Type : ");
      add_type(text_, info->record);
      text_.add(u". ");
    }
    text_.add(message, n);
    // The server log; its default service, there while no server has put its
    // own in place, ignores the text.
    if (auto* log = static_cast<KVServerLogService*>(KV_GetContextService(3))) log->WriteLog(text_.units);
    cs_.leave();
  }

  void Finish(kvp::ExceptionPointers*) override {}

  // The platform has no debug-help library to write minidumps with.
  std::int32_t WriteDump(kvp::ExceptionPointers*, char16_t* fileName, std::uint32_t capacity) override {
    cs_.enter();
    if (fileName && capacity > 0) fileName[0] = 0;
    cs_.leave();
    return 2;
  }

  void Break() override { kvp::kernel::debug_break(); }

  void DumpAndAbort(kvp::ExceptionPointers* info) override {
    WriteDump(info, nullptr, 0);
    std::abort();
  }

  void Exit(std::int32_t status) override { std::exit(status); }

 private:
  kvp::sync::CriticalSection cs_;
  Text<512> text_;  // the message buffer
};

ExceptionHandler g_handler;  // made when the library is loaded

// The dump setting, read on the first report: -1 until then.
std::atomic<int> g_dumpSetting{-1};

bool dump_setting() {
  int v = g_dumpSetting.load();
  if (v < 0) {
    const char* s = std::getenv("KvDumpOnUnExpectedException");
    v = s && (::strcasecmp(s, "true") == 0 || ::strcasecmp(s, "yes") == 0 || ::strcasecmp(s, "y") == 0) ? 1 : 0;
    g_dumpSetting.store(v);
  }
  return v != 0;
}

}  // namespace

std::u16string exception_type_text(const kvp::ExceptionRecord* record) {
  Text<128> t;
  add_type(t, record);
  return std::u16string(t.units, t.length);
}

}  // namespace kvshared::process

using namespace kvshared::process;

extern "C" KVExceptionHandler* KV_GetExceptionHandler(void) { return &g_handler; }

extern "C" void KV_HandleException(kvp::ExceptionPointers* info, const char16_t* message) {
  const bool dump = dump_setting();
  char16_t name[260] = {};
  std::int32_t outcome = 0;
  if (dump) outcome = g_handler.WriteDump(info, name, 259);
  g_handler.ReportMessage(info, message);
  if (!dump) {
    g_handler.ReportMessage(nullptr, u"Dump Ignored");
  } else if (outcome == 0) {
    g_handler.ReportMessage(nullptr, u"Dumped Succeeded to file:");
    g_handler.ReportMessage(nullptr, name);
  } else if (outcome == 2) {
    g_handler.ReportMessage(nullptr, u"Dump Failed: System debug library not available");
  } else if (outcome == 3) {
    g_handler.ReportMessage(nullptr, u"Dump Failed: Generate dump file failed");
  } else {
    g_handler.ReportMessage(nullptr, u"Dump Failed: Unknown reason");
  }
  g_handler.Finish(info);
}
