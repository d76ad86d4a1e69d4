// The nested modal loop and its responders.
#include <algorithm>

#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

constexpr std::size_t kLogLimit = 1000;
// Messages one round of a loop takes before it counts as idle, so that a
// window that never validates its WM_PAINT cannot hold the loop.
constexpr int kRoundLimit = 10000;
// Limits rounds that did take messages but brought no answer, so steady traffic cannot keep the
// loop alive for good.
constexpr int kBusyRounds = 1000;

void record(const ModalRecord& r) {
  Lock lock;
  auto& log = state().modalLog;
  // The oldest record is dropped first, so the log holds the latest kLogLimit loops.
  if (log.size() >= kLogLimit) log.pop_front();
  log.push_back(r);
}

}  // namespace

// Installs the responder for a kind and returns the previous one, so a caller can put it back. An
// empty responder just removes the entry. Loops already running keep the copy they took.
ModalResponder set_modal_responder(ModalKind kind, ModalResponder responder) {
  Lock lock;
  auto& rs = state().responders;
  ModalResponder old;
  auto it = rs.find(static_cast<std::uint32_t>(kind));
  if (it != rs.end()) {
    old = std::move(it->second);
    rs.erase(it);
  }
  if (responder) rs[static_cast<std::uint32_t>(kind)] = std::move(responder);
  return old;
}

LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer) {
  return run_modal_loop(kind, window, cancelAnswer, ModalFilter{});
}

LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer, const ModalFilter& filter) {
  return run_modal_loop(kind, window, cancelAnswer, filter, std::function<void()>{});
}

// Pumps messages until the frame is answered, WM_QUIT arrives, the window dies or nothing is left
// to do. It does not block: an empty queue with no responder left to call ends it with
// cancelAnswer.
LRESULT run_modal_loop(ModalKind kind, HWND window, LRESULT cancelAnswer, const ModalFilter& filter,
                       const std::function<void()>& idle) {
  ModalFrame frame;
  frame.window = window;
  ModalResponder responder;
  {
    Lock lock;
    // The frame is a local, so its pointer must be taken off the stack before this function
    // returns.
    current_queue().modal.push_back(&frame);
    auto it = state().responders.find(static_cast<std::uint32_t>(kind));
    if (it != state().responders.end()) responder = it->second;
  }
  ModalRecord rec{kind, window, cancelAnswer, ModalEnd::Cancelled, false};
  bool responded = false;
  int busyRounds = 0;
  for (;;) {
    Message m{};
    bool quit = false;
    int taken = 0;
    while (!frame.ended && taken < kRoundLimit && peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      ++taken;
      if (m.message == WM_QUIT) {
        // Posted again so that the loops outside this one see the quit too.
        post_quit_message(static_cast<std::int32_t>(static_cast<std::intptr_t>(m.wParam)));
        quit = true;
        break;
      }
      if (filter && filter(m)) continue;
      translate_message(&m);
      dispatch_message(&m);
    }
    // Tested first, so an answer already given wins over a quit or a destroyed window.
    if (frame.ended) {
      rec.answer = frame.answer;
      rec.end = ModalEnd::Answered;
      break;
    }
    if (quit) {
      rec.end = ModalEnd::Quit;
      break;
    }
    if (window && !is_window(window)) {
      rec.end = ModalEnd::Destroyed;
      break;
    }
    if (taken == 0 && idle) {
      check_unlocked();
      idle();
      // The callback may have ended the frame; going round again collects the answer instead of
      // cancelling.
      if (frame.ended) continue;
    }
    if (responder && !responded) {
      // The responder runs at most once. The next rounds process whatever it posted.
      responded = true;
      rec.responded = true;
      check_unlocked();
      responder(kind, window);
      continue;
    }
    // Idle with nobody to answer (or busy for too long): the loop gives its
    // cancel answer.
    if (taken == 0 || taken >= kRoundLimit || ++busyRounds > kBusyRounds) break;
  }
  {
    Lock lock;
    auto& stack = current_queue().modal;
    stack.erase(std::remove(stack.begin(), stack.end(), &frame), stack.end());
  }
  if (rec.end != ModalEnd::Answered) rec.answer = cancelAnswer;
  record(rec);
  return rec.answer;
}

// Answers the innermost frame of this window that is still open. Frames already ended are skipped,
// so two calls can end two nested loops of one window.
bool end_modal_loop(HWND window, LRESULT answer) {
  Lock lock;
  auto& stack = current_queue().modal;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->window == window && !(*it)->ended) {
      (*it)->ended = true;
      (*it)->answer = answer;
      return true;
    }
  }
  return false;
}

std::uint32_t modal_depth() {
  Lock lock;
  return static_cast<std::uint32_t>(current_queue().modal.size());
}

std::vector<ModalRecord> modal_log() {
  Lock lock;
  return std::vector<ModalRecord>(state().modalLog.begin(), state().modalLog.end());
}

void clear_modal_log() {
  Lock lock;
  state().modalLog.clear();
}

}  // namespace kvp::usr
