#include "base/settings/settings_support.h"

#include <atomic>
#include <cstring>

#include "base/strings/kvstgstr.h"
#include "base/trace/shdbg.h"

namespace kvshared::settings {
namespace {

std::atomic<TraceSink> g_trace{nullptr};

}  // namespace

void set_trace_sink(TraceSink sink) { g_trace.store(sink); }

void trace(std::int32_t traceClass, const std::u16string& text) {
  if (TraceSink sink = g_trace.load()) {
    sink(traceClass, text.c_str());
  } else {
    _sh_dbg_out(traceClass, u"%s", text.c_str());
  }
}

HRESULT new_string(std::u16string_view text, ISH_String** out) noexcept {
  char16_t* block = values::heap_array<char16_t>(static_cast<std::uint64_t>(text.size()) + 1);
  if (!block) return E_OUTOFMEMORY;
  if (!text.empty()) std::memcpy(block, text.data(), text.size() * sizeof(char16_t));
  block[text.size()] = 0;
  HRESULT hr = CreateString(block, out);
  KvHeap_free(block);
  return hr;
}

HRESULT new_string_from_data(const void* data, std::uint32_t bytes, ISH_String** out) noexcept {
  const std::uint32_t units = bytes / 2;
  std::uint32_t n = 0;
  if (data) {
    // The data need not be aligned for char16_t: read it unit by unit.
    const auto* b = static_cast<const std::uint8_t*>(data);
    char16_t* block = values::heap_array<char16_t>(static_cast<std::uint64_t>(units) + 1);
    if (!block) return E_OUTOFMEMORY;
    for (; n < units; ++n) {
      char16_t c;
      std::memcpy(&c, b + 2 * n, sizeof c);
      if (!c) break;
      block[n] = c;
    }
    block[n] = 0;
    HRESULT hr = CreateString(block, out);
    KvHeap_free(block);
    return hr;
  }
  return CreateString(u"", out);
}

bool parse_long(const char16_t* text, std::int32_t* value) noexcept {
  char16_t* end = nullptr;
  *value = kvstg_strtol_imp(text, &end, 10);
  return end && *end == 0;
}

std::u16string long_text(std::int32_t value) {
  std::u16string s;
  std::int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  if (negative) s.insert(s.begin(), u'-');
  return s;
}

}  // namespace kvshared::settings
