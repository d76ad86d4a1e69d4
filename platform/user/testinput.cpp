// The test input channel (see testinput.h).
#include "platform/user/testinput.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/driver.h"
#include "platform/user/internal.h"

namespace kvp::usr {

namespace {

struct Record {
  enum Kind { Click, Type, Key, Answer } kind;
  std::int32_t x = 0, y = 0;  // Click: client pixels; Key: the virtual key in x; Answer: the button in x
  HWND window = nullptr;
  std::u16string text;
};

struct Channel {
  std::mutex m;
  std::map<std::uint32_t, std::deque<Record>> queued;  // by thread
  // The buttons of the next message boxes, by thread, the next box's first:
  // a click replayed now may show its box after later records are replayed.
  std::map<std::uint32_t, std::deque<std::int32_t>> answers;
};

Channel& channel() {
  static Channel* c = new Channel;  // used by threads that may outlive statics
  return *c;
}

// Records queued for any thread: an idle queue looks at the channel only
// when there are some.
std::atomic<std::size_t> g_queued{0};

bool number(std::string_view s, std::int32_t* out) {
  if (s.empty() || s.size() > 9) return false;
  std::int32_t n = 0;
  bool negative = s.front() == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  *out = negative ? -n : n;
  return true;
}

// The words of a line split at single spaces, at most `limit` of them (the
// last keeps the rest of the line).
std::vector<std::string_view> words(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> out;
  while (!line.empty() && out.size() + 1 < limit) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) break;
    out.push_back(line.substr(0, space));
    line.remove_prefix(space + 1);
  }
  out.push_back(line);
  return out;
}

bool parse(std::string_view line, HWND window, Record* r) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  r->window = window;
  if (line.rfind("type ", 0) == 0) {
    r->kind = Record::Type;
    r->text = text::from_utf8(line.substr(5));
    return !r->text.empty();
  }
  const std::vector<std::string_view> w = words(line, 3);
  if (w.size() == 3 && w[0] == "click") {
    r->kind = Record::Click;
    return number(w[1], &r->x) && number(w[2], &r->y);
  }
  if (w.size() == 2 && w[0] == "key") {
    r->kind = Record::Key;
    return number(w[1], &r->x) && r->x > 0 && r->x < 256;
  }
  if (w.size() == 2 && w[0] == "answer") {
    r->kind = Record::Answer;
    return number(w[1], &r->x) && r->x > 0 && r->x < 10;
  }
  return false;
}

void replay(const Record& r) {
  switch (r.kind) {
    case Record::Click: {
      Point p{r.x, r.y};
      if (!client_to_screen(r.window, &p)) return;
      driver::mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, p.x, p.y, 0);
      driver::mouse_input(MOUSEEVENTF_LEFTDOWN, 0, 0, 0);
      driver::mouse_input(MOUSEEVENTF_LEFTUP, 0, 0, 0);
      return;
    }
    case Record::Type:
      for (char16_t c : r.text) {
        driver::key_input(0, c, KEYEVENTF_UNICODE);
        driver::key_input(0, c, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP);
      }
      return;
    case Record::Key:
      driver::key_input(r.x, 0, 0);
      driver::key_input(r.x, 0, KEYEVENTF_KEYUP);
      return;
    case Record::Answer: {
      Channel& c = channel();
      std::lock_guard<std::mutex> lock(c.m);
      c.answers[detail::self_thread()].push_back(r.x);
      return;
    }
  }
}

}  // namespace

bool test_input_on() {
  static const bool on = [] {
    const char* v = std::getenv("KVP_TEST_INPUT");
    return v && v[0] == '1' && v[1] == 0;
  }();
  return on;
}

bool queue_test_input(HWND window, std::string_view records) {
  const std::uint32_t thread = get_window_thread_id(window);
  if (!thread) return false;
  std::vector<Record> parsed;
  while (!records.empty()) {
    const std::size_t end = records.find('\n');
    const std::string_view line = records.substr(0, end);
    records.remove_prefix(end == std::string_view::npos ? records.size() : end + 1);
    if (line.empty() || line == "\r") continue;
    Record r{};
    if (!parse(line, window, &r)) return false;
    parsed.push_back(std::move(r));
  }
  {
    Channel& c = channel();
    std::lock_guard<std::mutex> lock(c.m);
    auto& q = c.queued[thread];
    for (Record& r : parsed) q.push_back(std::move(r));
    g_queued += parsed.size();
  }
  // The thread looks at its queue again and finds it idle.
  post_message(window, WM_NULL, 0, 0);
  return true;
}

bool replay_test_input() {
  if (g_queued.load(std::memory_order_relaxed) == 0) return false;
  Record r{};
  {
    Channel& c = channel();
    std::lock_guard<std::mutex> lock(c.m);
    auto it = c.queued.find(detail::self_thread());
    if (it == c.queued.end() || it->second.empty()) return false;
    r = std::move(it->second.front());
    it->second.pop_front();
    --g_queued;
  }
  replay(r);
  return true;
}

std::int32_t take_test_answer() {
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.m);
  auto it = c.answers.find(detail::self_thread());
  if (it == c.answers.end() || it->second.empty()) return 0;
  const std::int32_t button = it->second.front();
  it->second.pop_front();
  return button;
}

std::size_t test_input_pending() {
  Channel& c = channel();
  std::lock_guard<std::mutex> lock(c.m);
  auto it = c.queued.find(detail::self_thread());
  return it == c.queued.end() ? 0 : it->second.size();
}

}  // namespace kvp::usr
