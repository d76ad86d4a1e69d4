#include "platform/ui/msgbox.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/kernel/kernel.h"
#include "platform/user/testinput.h"

namespace kvp::usr {

namespace {
std::mutex g_lock;
MessageBoxResponder g_responder;
std::vector<MessageBoxRecord> g_log;
std::atomic<std::uint32_t> g_beeps{0};
constexpr std::size_t kLogLimit = 1000;
std::atomic<bool> g_real{false};
std::atomic<MessageBoxRunner> g_runner{nullptr};
}  // namespace

void set_real_message_boxes(bool real) { g_real = real; }
bool real_message_boxes() { return g_real; }
void set_message_box_runner(MessageBoxRunner runner) { g_runner = runner; }

namespace {

// The buttons of each set, from the left.
constexpr int kSets[][3] = {
    {IDOK, 0, 0},                  // MB_OK
    {IDOK, IDCANCEL, 0},           // MB_OKCANCEL
    {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
    {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
    {IDYES, IDNO, 0},              // MB_YESNO
    {IDRETRY, IDCANCEL, 0},        // MB_RETRYCANCEL
};

// The answer of the box's Nth button that a test's answer record chose; its
// default answer when the box has no such button.
int button_answer(std::uint32_t flags, std::int32_t n) {
  const std::uint32_t set = (flags & 0xF) > 5 ? 0 : flags & 0xF;
  const int answer = n >= 1 && n <= 3 ? kSets[set][n - 1] : 0;
  return answer ? answer : default_answer(flags);
}

}  // namespace

int default_answer(std::uint32_t flags) {
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},             // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},            // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
  };
  std::uint32_t set = flags & 0xF;
  if (set > 5) set = 0;
  std::uint32_t def = (flags >> 8) & 0xF;
  if (def > 2) def = 0;
  return kButtons[set][def];
}

int message_box(HWND owner, std::u16string_view text, std::u16string_view caption, std::uint32_t flags) {
  MessageBoxRecord rec{owner, std::u16string(text), std::u16string(caption), flags, 0};
  MessageBoxResponder responder;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    responder = g_responder;
  }
  MessageBoxRunner runner = g_runner.load();
  if (const std::int32_t chosen = take_test_answer()) {
    // A test driving the run through the test input channel chose the button.
    rec.answer = button_answer(flags, chosen);
  } else if (g_real && runner) {
    rec.answer = runner(owner, text, caption, flags);
  } else {
    rec.answer = responder ? responder(rec) : default_answer(flags);
  }
  if (!responder && !(g_real && runner)) {
    // Headless: show the box on standard error so that a person sees it.
    std::fprintf(stderr, "[%s] %s\n", text::to_utf8(caption).c_str(), text::to_utf8(text).c_str());
  }
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_log.size() >= kLogLimit) g_log.erase(g_log.begin());
  g_log.push_back(rec);
  return rec.answer;
}

MessageBoxResponder set_message_box_responder(MessageBoxResponder responder) {
  std::lock_guard<std::mutex> guard(g_lock);
  std::swap(g_responder, responder);
  return responder;
}

std::vector<MessageBoxRecord> message_box_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_log;
}

void clear_message_box_log() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_log.clear();
}

void message_beep(std::uint32_t) { g_beeps.fetch_add(1, std::memory_order_relaxed); }
std::uint32_t beep_count() { return g_beeps.load(std::memory_order_relaxed); }

}  // namespace kvp::usr
