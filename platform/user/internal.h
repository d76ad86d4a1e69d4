#pragma once
// What the window manager's sources share: the process-wide state
// under one lock, windows, classes, per-thread queues, timers and input state.
//
// Locking: one recursive lock (State::m) guards everything here. Procedures,
// hooks and responders are never called while it is held (check_unlocked
// asserts it); a thread that waits for another thread never holds it. The one
// field read without it is a sent message's done flag, by its waiting sender.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/rectset.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/driver.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace kvp::usr::detail {

using gdi::RectSet;

// Objects by 32-bit handle: (slot + 1) << 16 | generation, the generation
// 1..0xFFFF and bumped when a slot is reused. The caller locks.
template <class T>
class HandleTable {
 public:
  static constexpr std::uint32_t kMaxSlots = 0x7FFF;

  std::uint32_t add(std::shared_ptr<T> object) {
    std::uint32_t slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      slot = static_cast<std::uint32_t>(slots_.size());
      slots_.push_back({});
    }
    Slot& s = slots_[slot];
    if (s.generation == 0) s.generation = seed_;
    s.generation = static_cast<std::uint16_t>(s.generation == 0xFFFF ? 1 : s.generation + 1);
    s.object = std::move(object);
    return ((slot + 1) << 16) | s.generation;
  }

  // The generation new slots start from: tables of different processes
  // seeded apart hand out different values for their first objects.
  void seed(std::uint16_t generation) { seed_ = generation; }

  T* get(std::uint32_t value) const {
    const Slot* s = find(value);
    return s ? s->object.get() : nullptr;
  }
  std::shared_ptr<T> get_shared(std::uint32_t value) const {
    const Slot* s = find(value);
    return s ? s->object : nullptr;
  }

  std::shared_ptr<T> remove(std::uint32_t value) {
    Slot* s = const_cast<Slot*>(find(value));
    if (!s) return nullptr;
    std::shared_ptr<T> object = std::move(s->object);
    s->object.reset();
    free_.push_back((value >> 16) - 1);
    return object;
  }

 private:
  struct Slot {
    std::shared_ptr<T> object;
    std::uint16_t generation = 0;
  };

  const Slot* find(std::uint32_t value) const {
    const std::uint32_t slot = value >> 16;
    if (slot == 0 || slot > slots_.size()) return nullptr;
    const Slot& s = slots_[slot - 1];
    if (!s.object || s.generation != (value & 0xFFFF)) return nullptr;
    return &s;
  }

  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::uint16_t seed_ = 0;
};

inline std::uint32_t hv(const void* handle) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}
inline HWND hp(std::uint32_t value) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value)); }

struct Atom {
  std::u16string name;
  std::u16string key;
  std::uint32_t count = 0;
  bool permanent = false;
};

struct Class {
  WindowClass wc{};
  std::u16string name;
  std::u16string menuName;
  ATOM atom = 0;
  std::uint32_t windows = 0;
  std::vector<std::uint8_t> extra;
  bool ansi = false;  // its windows take 8-bit text
};

struct Prop {
  std::u16string key;  // folded name
  std::u16string name;
  void* data = nullptr;
  ATOM atom = 0;  // the atom that a string name added
};

struct ScrollBar {
  std::int32_t min = 0, max = 100, page = 0, pos = 0, trackPos = 0;
  bool shown = false;
  std::uint32_t disabled = 0;  // ESB_ bits
  bool disableNoScroll = false;
};

struct Window {
  std::uint32_t self = 0;
  std::uint32_t thread = 0;
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;
  std::u16string text;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t parent = 0;  // the desktop for top-level windows; 0 only for the desktop
  std::uint32_t owner = 0;
  std::intptr_t id = 0;  // the control id of a child, the menu of a top-level window
  HINSTANCE instance = nullptr;
  std::vector<std::uint8_t> extra;
  std::intptr_t userData = 0;
  Rect rect{};    // parent's client coordinates
  Rect client{};  // parent's client coordinates
  std::vector<std::uint32_t> children;  // z-order, top first
  std::vector<Prop> props;
  // Paint state.
  RectSet update;  // client coordinates
  bool erase = false;
  bool ncpaint = false;
  bool internalPaint = false;
  // Scroll bars: SB_HORZ, SB_VERT, SB_CTL.
  ScrollBar bars[3];
  Rect restore{};  // window rectangle before minimising or maximising
  void* icons[2] = {nullptr, nullptr};
  std::uint32_t uiState = 0;
  // Layering (WS_EX_LAYERED): LWA_ bits, the constant alpha and the colour key.
  std::uint32_t layeredFlags = 0;
  std::uint8_t layeredAlpha = 255;
  std::uint32_t layeredKey = 0;
  bool desktop = false;
  bool messageOnly = false;
  bool destroying = false;  // WM_DESTROY sent or about to be
  bool dead = false;        // removed from the table
};

// A message sent to a window of another thread.
struct SentMessage {
  std::uint32_t window = 0;
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint32_t sender = 0;  // thread to wake; 0 for a notify message
  LRESULT result = 0;
  // Set under the lock, after result; the waiting sender reads it without.
  std::atomic<bool> done{false};
  bool abandoned = false;  // the sender gave up (time-out)
  std::uint32_t bridgePid = 0;  // the other process it came from (the bridge delivers it)
};

struct InputMessage {
  Message msg{};
  std::array<std::uint8_t, 256> keys{};
};

struct Timer {
  std::uint32_t window = 0;
  std::uintptr_t id = 0;
  std::uint32_t period = 0;
  std::uint32_t due = 0;
  TIMERPROC proc = nullptr;
};

// A press on a window's scroll bar being tracked by its thread.
struct ScrollTrack {
  bool active = false;
  std::uint32_t window = 0;
  std::int32_t bar = SB_VERT;
  std::uint32_t code = 0;  // SB_LINE*, SB_PAGE*, or SB_THUMBTRACK for the thumb
  std::int32_t grab = 0;   // thumb: the pointer's distance from the thumb's start
  std::uint32_t nextRepeat = 0;
  Point last{};  // the pointer, screen coordinates
};

struct ModalFrame {
  HWND window = nullptr;
  bool ended = false;
  LRESULT answer = 0;
};

// The message queue and the input state of one thread.
struct ThreadQueue {
  std::uint32_t thread = 0;
  bool closed = false;  // the thread is ending: nothing more is queued
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<Message> posted;
  std::deque<InputMessage> input;
  std::vector<Timer> timers;
  std::vector<std::uint32_t> windows;  // windows of this thread, creation order
  bool quit = false;
  std::int32_t quitCode = 0;
  std::uint32_t focus = 0;
  std::uint32_t active = 0;
  std::array<std::uint8_t, 256> keys{};
  std::uint32_t lastTime = 0;
  Point lastPos{};
  std::uint32_t changeCount = 0;  // bumped by every arrival (wait_message)
  std::vector<std::shared_ptr<SentMessage>> receiving;  // sends being handled, innermost last
  std::vector<ModalFrame*> modal;
  ScrollTrack track;
  std::uintptr_t layout = 0;  // the active keyboard layout; 0: the first loaded
  // The thread's input-method context (every window of the thread shares it).
  struct {
    bool open = false;
    std::uint32_t conversion = 0;
    std::uint32_t sentence = 0;
  } ime;
};

struct LastClick {
  std::uint32_t window = 0;
  std::uint32_t message = 0;  // the button-down message
  std::uint32_t time = 0;
  Point pt{};
  bool valid = false;
};

struct MouseTracking {
  std::uint32_t window = 0;
  std::uint32_t flags = 0;  // TME_LEAVE, TME_HOVER
  std::uint32_t hoverTime = 400;
  std::uint32_t hoverStart = 0;
  Point hoverPt{};
};

struct Caret {
  std::uint32_t window = 0;
  Rect rect{};
  std::int32_t hide = 1;
  bool on = true;
  std::uint32_t blinkTime = 530;
};

struct State {
  std::recursive_mutex m;
  std::vector<Atom> atoms;  // atom 0xC000 + i
  std::unordered_map<std::u16string, std::shared_ptr<Class>> classes;  // by folded name
  HandleTable<Window> windows;
  std::uint32_t desktop = 0;
  std::unordered_map<std::uint32_t, std::shared_ptr<ThreadQueue>> queues;
  // Input, process-wide.
  std::uint32_t capture = 0;
  std::uint32_t foreground = 0;
  Point cursor{};
  std::array<std::uint8_t, 256> asyncKeys{};
  LastClick lastClick;
  MouseTracking tracking;
  Caret caret;
  std::uint32_t doubleClickTime = 500;
  std::uintptr_t nextTimerId = 0x7FF0;
  // Clock.
  bool virtualClock = false;
  std::uint32_t virtualTick = 0;
  // Modal loops.
  std::unordered_map<std::uint32_t, ModalResponder> responders;
  std::deque<ModalRecord> modalLog;
  // Keyboard layouts loaded in the process (keyboard.cpp), read on first use.
  std::vector<std::uintptr_t> layouts;
  bool layoutsRead = false;
};

State& state();

// The lock, counted per thread so that calls out can check it is not held.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void unlock();
  void lock();

 private:
  bool held_ = false;
};
bool lock_held();
// Calls out of the manager (procedures, hooks, responders) assert this.
void check_unlocked();

void set_error(std::uint32_t error);

// The calling thread's id (kernel::current_thread_id, kept per thread).
inline std::uint32_t self_thread() {
  [[gnu::tls_model("initial-exec")]] thread_local const std::uint32_t id = kernel::current_thread_id();
  return id;
}

// ---- Windows (lock held) ------------------------------------------------------

Window* win(std::uint32_t handle);  // null for a stale handle and the desktop's absence
Window* win(HWND handle);
Window& desktop();  // made on first use
inline bool is_top(const Window& w) { return !w.desktop && !(w.style & WS_CHILD); }
// The top-level window that holds w (w itself for a top-level window).
Window* top_of(Window* w);
// Shown with all its ancestors.
bool shown(const Window& w);
// Offset of the window's parent client area on the screen.
Point parent_origin(const Window& w);
Rect to_screen(const Window& w, const Rect& r);  // r in w's parent client coordinates
Rect client_rect_screen(const Window& w);
Rect window_rect_screen(const Window& w);
bool is_descendant(std::uint32_t ancestor, std::uint32_t window);

// The calling thread's queue, made on first use (its wake flag is enabled
// then, so that posts end its waits).
ThreadQueue& current_queue();  // lock held
ThreadQueue* queue_of(std::uint32_t thread);
// The character a virtual key types with the key table under the calling
// thread's keyboard layout, 0 for none (lock held).
char16_t layout_char(std::int32_t vk, const std::array<std::uint8_t, 256>& keys);
// The loaded layouts are read again on next use; the thread's active one is
// the first (lock held).
void forget_keyboard_layouts();
// Appends and wakes the thread (lock held; waking is outside the lock
// after Lock::unlock in the callers, or directly: wake_thread takes only the
// waitables' lock).
void wake(std::uint32_t thread);
bool post_locked(std::uint32_t thread, const Message& message);
Message make_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- Calls out (lock not held) --------------------------------------------------

// Calls the window's procedure when the window is alive and belongs to the
// calling thread; 0 otherwise.
LRESULT call_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool posted = false);
// Serves one message sent by another thread to the calling thread, if any.
bool serve_one_sent();

// Destroys the windows of a thread that ends, without calling procedures;
// the top-level windows among them go to *tops (their surfaces are released
// outside the lock).
void drop_thread_windows(ThreadQueue& q, std::vector<std::uint32_t>* tops);

// Forgets everything input keeps about a window that goes, or about the
// units typed for a thread (lock held).
void input_forget_window(std::uint32_t window);
void input_forget_thread(std::uint32_t thread);
// Input messages taken from the queue pass here before they are returned
// (lock not held): false when the scroll-bar tracking consumed the message.
bool input_filter(Message& m);
// Due internal work of the timer step (scroll-bar repeats, hover).
void input_tick();
// The scroll-bar tracking of the thread has a repeat due by then.
bool input_next_due(std::uint32_t* due);

// Paint helpers (lock held).
bool needs_paint(const Window& w);
void invalidate_locked(Window& w, const RectSet& clientArea, std::uint32_t flags);
void on_shown_changed(Window& w);

// Scroll-bar helpers.
// The bar's rectangle in screen coordinates (empty when not shown).
Rect bar_rect_screen(const Window& w, std::int32_t bar);
bool bar_shown(const Window& w, std::int32_t bar);
// Starts tracking a press on a bar of the window at a screen point.
void start_scroll_track(HWND window, std::int32_t bar, Point pt);

// Metrics from the drawing layer's table.
std::int32_t metric(int index);

// Geometry recomputation: WM_NCCALCSIZE for a window whose frame or size
// changed (lock not held).
void recalc_client(HWND window, const Rect& oldWindow, const Rect& oldClient, WindowPos* pos);

// The default frame of a window: the client area for a window rectangle.
Rect default_client(const Window& w, const Rect& windowRect);

// The window host of the drawing layer.
void install_host();

// Activates a top-level window of the calling thread (how: WA_ACTIVE or
// WA_CLICKACTIVE); the previous active window.
HWND activate_window(HWND window, std::uint32_t how);
// The window under a screen point and its hit code (HTERROR for a disabled
// top-level window); null over the bare desktop.
HWND hit_window(Point pt, std::int32_t* hit);
MinMaxInfo min_max_info(HWND window);
std::int32_t default_hit_test(HWND window, Point pt);
void default_pos_changed(HWND window, const WindowPos* wp);
std::u16string stored_text(HWND window);
bool store_text(HWND window, const char16_t* text);
bool scroll_track_consume(const Message& m);
void scroll_track_tick();
bool scroll_track_due(std::uint32_t* due);
void scroll_track_cancel(HWND window);
std::shared_ptr<driver::CallHook> exchange_hook(std::shared_ptr<driver::CallHook> hook);
// Changes the caret under the lock, then draws what changed (lock not held).
bool caret_update(const std::function<bool(Caret&)>& change);
// The bridge to the user's other processes (bridge.cpp; lock not held).
// A send or post to a foreign window (or to a handle another process owns)
// goes there: true when it was diverted, with the outcome.
bool bridge_send(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, std::uint32_t milliseconds,
                 LRESULT* result, bool* ok);
bool bridge_post(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool* ok);
// Whether window is a local stand-in for another process's window (a send
// to it goes to the bridge).
bool bridge_proxy(HWND window);
// A published window of another process by class and title (a local handle for it), or null.
HWND bridge_find(const char16_t* className, const char16_t* title);
// Sends to the published top-level windows of every other process.
void bridge_broadcast(std::uint32_t message, WPARAM wParam, LPARAM lParam);
// The process a message being delivered by this (listener) thread comes from,
// and the one the message being handled on this thread came from.
std::uint32_t& outgoing_bridge_pid();
std::uint32_t& incoming_bridge_pid();
// A number that changes each time the bridge folder is chosen anew: what was
// found in the folder holds while it stays the same.
std::uint64_t bridge_folder_choice();

// The menu bar strip of a window in window coordinates (empty without a bar).
Rect menu_bar_rect(HWND window);
// Paints the window's menu bar into a DC of its window (lock not held).
void paint_menu_bar(HWND window, HDC hdc, const Rect& bar);
// Menus hear of a window that goes (lock held): its system menu goes too.
void menu_window_freed(std::uint32_t window);
// The window whose drawing lock_window_update locked (0: none; lock held).
std::uint32_t& locked_window();

}  // namespace kvp::usr::detail
