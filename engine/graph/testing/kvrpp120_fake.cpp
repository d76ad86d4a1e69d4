// A stand-in for the outside display-format library, loaded by the tests
// under its name. Its format list is a fixed one per format kind; its
// format dialog answers the format the test chose (none: the user
// cancelled). Every call is logged, one line each, with the host context,
// the owner's name, the current format and the format kind.
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/memory/kvstg.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

#define KV_FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_lock;
std::string g_log;
std::u16string g_chosen;
bool g_choose = false;

std::string text(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

void log(const std::string& line) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log += line;
  g_log += '\n';
}

// The formats of a kind: 80 text, 81 number, 82 date, 83 time, 84 date
// and time.
const char16_t* const* formats(std::int32_t kind) {
  static const char16_t* const text[] = {u"@@@@", u"!@", nullptr};
  static const char16_t* const number[] = {u"0", u"#,##0", u"#,##0.00", u"0%", nullptr};
  static const char16_t* const date[] = {u"dd/mm/yy", u"mmm d, yyyy", nullptr};
  static const char16_t* const time[] = {u"hh:mm", u"hh:mm:ss", nullptr};
  static const char16_t* const both[] = {u"dd/mm/yy hh:mm", nullptr};
  switch (kind) {
    case 81: return number;
    case 82: return date;
    case 83: return time;
    case 84: return both;
    default: return text;
  }
}

}  // namespace

// ---- the test's side
KV_FAKE_EXPORT const char* kvrpp_fake_log() { return g_log.c_str(); }
KV_FAKE_EXPORT void kvrpp_fake_clear() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
  g_choose = false;
}
// What the format dialog answers next: the text, or cancel for none.
KV_FAKE_EXPORT void kvrpp_fake_choose(const char16_t* format) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_choose = format != nullptr;
  g_chosen = format ? format : u"";
}

// ---- the library's entries
KV_FAKE_EXPORT void shFormatLoad(kvp::HWND page, std::intptr_t host, kvstg_context* storage, kvstg_pool* pool,
                                 const char16_t* owner, kvp::HWND combo, std::int32_t kind) {
  (void)page;
  (void)storage;
  (void)pool;
  log("shFormatLoad host=" + std::to_string(host) + " owner=" + text(owner) + " kind=" + std::to_string(kind));
  for (const char16_t* const* f = formats(kind); *f; ++f)
    kvp::usr::send_message(combo, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(*f));
}

KV_FAKE_EXPORT char16_t* shFormatDlg(kvp::HWND owner, std::intptr_t host, kvstg_context* storage, kvstg_pool* pool,
                                     const char16_t* ownerName, const char16_t* current, std::int32_t kind) {
  (void)owner;
  log("shFormatDlg host=" + std::to_string(host) + " owner=" + text(ownerName) + " current=" + text(current) +
      " kind=" + std::to_string(kind));
  std::lock_guard<std::mutex> hold(g_lock);
  if (!g_choose) return nullptr;
  const auto bytes = static_cast<std::uint32_t>((g_chosen.size() + 1) * sizeof(char16_t));
  auto* out = static_cast<char16_t*>(kvstg_alc(storage, bytes, pool));
  if (!out) return nullptr;
  g_chosen.copy(out, g_chosen.size());
  out[g_chosen.size()] = 0;
  return out;
}
