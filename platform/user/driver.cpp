// The call hook and the reset of the calling thread's window state.
#include "platform/user/internal.h"

namespace kvp::usr {

namespace detail {
std::shared_ptr<driver::CallHook> exchange_hook(std::shared_ptr<driver::CallHook> hook);
}  // namespace detail

using namespace detail;

namespace driver {

CallHook set_call_hook(CallHook hook) {
  std::shared_ptr<CallHook> next = hook ? std::make_shared<CallHook>(std::move(hook)) : nullptr;
  std::shared_ptr<CallHook> old = exchange_hook(std::move(next));
  return old ? *old : CallHook();
}

void reset() {
  const std::uint32_t me = self_thread();
  // Messages other threads sent here are answered first.
  while (serve_one_sent()) {
  }
  for (;;) {
    std::vector<std::uint32_t> mine;
    {
      Lock lock;
      ThreadQueue& q = current_queue();
      for (std::uint32_t h : q.windows) {
        Window* w = win(h);
        if (!w || w->destroying) continue;
        Window* p = win(w->parent);
        // Only the roots of this thread's trees: destroying them takes the rest.
        if (!p || p->desktop || p->thread != me) mine.push_back(h);
      }
    }
    if (mine.empty()) break;
    for (std::uint32_t h : mine) destroy_window(hp(h));
  }
  set_call_hook({});
  set_virtual_clock(false, 0);
  Lock lock;
  State& s = state();
  ThreadQueue& q = current_queue();
  q.posted.clear();
  q.input.clear();
  q.timers.clear();
  q.quit = false;
  q.quitCode = 0;
  q.focus = q.active = 0;
  q.keys = {};
  q.lastTime = 0;
  q.lastPos = Point{0, 0};
  q.track = ScrollTrack{};
  s.capture = 0;
  s.foreground = 0;
  s.cursor = Point{0, 0};
  s.asyncKeys = {};
  s.lastClick = LastClick{};
  s.tracking = MouseTracking{};
  s.caret = Caret{};
  s.doubleClickTime = 500;
  s.responders.clear();
  s.modalLog.clear();
  locked_window() = 0;
  forget_keyboard_layouts();
  input_forget_thread(me);
}

}  // namespace driver

}  // namespace kvp::usr
