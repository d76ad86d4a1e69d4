/*
 * Keeps one process-wide, mutex-guarded list of help requests and hands out copies of it.
 */
#include "platform/ui/help.h"

#include <mutex>

namespace kvp::usr {

namespace {

std::mutex g_lock;
std::vector<HelpRequest> g_log;

}  // namespace

bool win_help(HWND window, const char16_t* file, std::uint32_t command, std::uintptr_t data) {
  HelpRequest request{window, file ? file : u"", command, data, {}};
  // Copied now, since the caller's buffer may be gone when the log is read; other commands leave
  // the text empty.
  if (command == HELP_PARTIALKEY && data) request.text = reinterpret_cast<const char16_t*>(data);
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.push_back(std::move(request));
  return false;
}

std::vector<HelpRequest> win_help_log() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_log;
}

void clear_win_help_log() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_log.clear();
}

}  // namespace kvp::usr
