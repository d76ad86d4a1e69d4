// Atoms, registered messages, window classes, windows, the window tree,
// window longs and properties.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>

#include "platform/clipboard/clipboard.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/bridge.h"
#include "platform/user/internal.h"
#include "platform/user/testinput.h"

namespace kvp::usr {

namespace detail {

namespace {
// kvplatform is loaded with the program, so its hot thread-locals can use the
// initial-exec model.
#ifndef NDEBUG
[[gnu::tls_model("initial-exec")]] thread_local int t_lock_depth = 0;
#endif
}  // namespace

State& state() {
  // Outlives the threads that end at exit. Window handles of the user's
  // processes differ (their generations start apart), so that a handle
  // passed to another process names one window there too.
  static State* s = [] {
    // The static's initialiser runs once even when several threads arrive together, and nothing
    // deletes the object, so code still running during process exit finds it intact.
    auto* st = new State;
    // The remainder stays below 0xFFF0, so the cast to 16 bits loses nothing. Process 10 starts at
    // 40990; process 20 starts at 81980 - 65520 = 16460.
    st->windows.seed(static_cast<std::uint16_t>((kernel::current_process_id() * 4099u) % 0xFFF0u));
    return st;
  }();
  return *s;
}

Lock::Lock() { lock(); }
// held_ lets a caller unlock early and leave the scope without a second unlock.
Lock::~Lock() {
  if (held_) unlock();
}
// The lock has to admit nested use by one thread: set_parent calls get_desktop_window, which takes
// its own Lock, while still holding one. That is why the debug record is a depth and not a flag.
void Lock::lock() {
  state().m.lock();
#ifndef NDEBUG
  ++t_lock_depth;
#endif
  held_ = true;
}
void Lock::unlock() {
#ifndef NDEBUG
  --t_lock_depth;
#endif
  held_ = false;
  state().m.unlock();
}
#ifndef NDEBUG
// This answer is for checks and not for decisions: with NDEBUG the depth is not kept and the
// variant below says false even while the lock is held.
bool lock_held() { return t_lock_depth > 0; }
void check_unlocked() { assert(t_lock_depth == 0 && "a call out of the window manager with its lock held"); }
#else
bool lock_held() { return false; }
void check_unlocked() {}
#endif

// Builds the desktop on first use and returns the same window from then on; the caller holds the
// lock. s.desktop and self are set before install_host, so a call back into desktop() from there
// finds this window and does not build a second one.
Window& desktop() {
  State& s = state();
  if (!s.desktop) {
    auto d = std::make_shared<Window>();
    d->desktop = true;
    d->style = WS_VISIBLE | WS_CLIPCHILDREN;
    const std::int32_t w = metric(SM_CXSCREEN), h = metric(SM_CYSCREEN);
    d->rect = d->client = Rect{0, 0, w, h};
    s.desktop = s.windows.add(d);
    d->self = s.desktop;
    install_host();
  }
  return *s.windows.get(s.desktop);
}

// Turns a handle into a window, or null for an unknown handle or a window already marked dead. The
// pointer is good only while the lock is held, because free_window can drop the object; code that
// sends messages in between keeps the handle and looks it up again.
Window* win(std::uint32_t handle) {
  Window* w = state().windows.get(handle);
  return (w && !w->dead) ? w : nullptr;
}
Window* win(HWND handle) { return win(hv(handle)); }

// Climbs from a child to the window that stands directly on the desktop. A child whose parent is
// gone counts as its own top, and null gives null.
Window* top_of(Window* w) {
  while (w && !w->desktop && (w->style & WS_CHILD)) {
    Window* p = win(w->parent);
    if (!p || p->desktop) break;
    w = p;
  }
  return w;
}

// A window is shown when it and its ancestors up to the desktop have WS_VISIBLE and none of them
// is message-only. A chain that breaks before the desktop, as for a child whose parent was freed,
// counts as not shown.
bool shown(const Window& w) {
  const Window* c = &w;
  while (c && !c->desktop) {
    if (!(c->style & WS_VISIBLE) || c->messageOnly) return false;
    c = win(c->parent);
  }
  return c != nullptr;
}

// A child's rectangles are relative to its parent's client area and a top-level window's are in
// screen coordinates, so adding up the client corners of the ancestors gives the screen position
// of the origin that w's own rectangles use.
Point parent_origin(const Window& w) {
  Point o{0, 0};
  const Window* p = win(w.parent);
  while (p && !p->desktop) {
    o.x += p->client.left;
    o.y += p->client.top;
    p = win(p->parent);
  }
  return o;
}

// With a top-level client corner at (100, 50) and a panel's client corner at (10, 20) inside it, a
// window in the panel has the origin (110, 70), and its rectangle {5, 5, 25, 15} becomes {115, 75,
// 135, 85}. r must be in the coordinates of w's parent, not of w's own client area.
Rect to_screen(const Window& w, const Rect& r) {
  const Point o = parent_origin(w);
  return Rect{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}
Rect client_rect_screen(const Window& w) { return w.desktop ? w.client : to_screen(w, w.client); }
Rect window_rect_screen(const Window& w) { return w.desktop ? w.rect : to_screen(w, w.rect); }

// Follows parent links whatever the styles are, unlike is_child, which stops at a window without
// WS_CHILD. A window is not its own descendant, so callers compare for equality separately.
bool is_descendant(std::uint32_t ancestor, std::uint32_t window) {
  const Window* w = win(window);
  while (w && !w->desktop) {
    if (w->parent == ancestor) return true;
    w = win(w->parent);
  }
  return false;
}

}  // namespace detail

using namespace detail;

namespace {

constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;

// Folds the letters a to z and leaves other characters alone, so names that differ in the case of
// an accented letter stay different names.
char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = fold(c);
  return out;
}

// Tells a small integer passed in place of a name pointer from real text, by the pointer's value
// alone. Null passes this test too, so callers that must refuse null check for it themselves.
bool is_int_atom(const char16_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// ---- Atoms (lock held) -------------------------------------------------------

ATOM find_atom_locked(State& s, std::u16string_view name) {
  const std::u16string key = folded(name);
  // A slot with count 0 is free and may still hold its old key, so the count is tested before the
  // text. The atom's number is its slot plus MAXINTATOM: slot 2 is atom MAXINTATOM + 2.
  for (std::size_t i = 0; i < s.atoms.size(); ++i) {
    if (s.atoms[i].count && s.atoms[i].key == key) return static_cast<ATOM>(MAXINTATOM + i);
  }
  return 0;
}

// Moves whenever what a property look-up by atom or a window's existence
// answers may change: a property set or removed, a window gone, an atom
// number freed or given to another name. A thread keeps its last answers
// while it stands.
std::atomic<std::uint64_t> g_propStamp{1};
// Called with the lock held. A reader that sees the new stamp goes on to look under the lock and
// so waits for the change to finish, which makes it harmless to move the stamp before the change
// itself.
void props_changed() { g_propStamp.fetch_add(1, std::memory_order_release); }

// Adds one reference to a known name or gives a new name the first free slot, with the lock held.
// It returns 0 for an empty name or a full table. A permanent request makes an existing atom
// permanent, and nothing here takes that back.
ATOM add_atom_locked(State& s, std::u16string_view name, bool permanent) {
  if (name.empty()) return 0;
  if (ATOM a = find_atom_locked(s, name)) {
    Atom& e = s.atoms[a - MAXINTATOM];
    ++e.count;
    e.permanent = e.permanent || permanent;
    return a;
  }
  std::size_t slot = s.atoms.size();
  for (std::size_t i = 0; i < s.atoms.size(); ++i) {
    if (!s.atoms[i].count) {
      slot = i;
      break;
    }
  }
  // An ATOM has 16 bits, so slots from 0x10000 - MAXINTATOM on would have no number of their own.
  if (slot >= 0x10000 - MAXINTATOM) return 0;
  if (slot == s.atoms.size()) s.atoms.push_back({});
  // The name is kept as it was written for atom_name, beside the folded key that look-ups compare.
  // The slot may have belonged to another name before, so answers kept under its number have to
  // expire.
  s.atoms[slot] = Atom{std::u16string(name), folded(name), 1, permanent};
  props_changed();
  return static_cast<ATOM>(MAXINTATOM + slot);
}

// The folded text of a name argument that may be an integer atom.
bool name_key(State& s, const char16_t* name, std::u16string* key) {
  if (!name) return false;
  // There are three forms of name. An atom from the table gives its stored key, a smaller integer
  // such as 42 gives the text "#42", and text gives its folded self. The integer 42 and the text
  // "#42" therefore name the same class or property.
  if (is_int_atom(name)) {
    const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
    if (a >= MAXINTATOM) {
      if (a - MAXINTATOM >= s.atoms.size() || !s.atoms[a - MAXINTATOM].count) return false;
      *key = s.atoms[a - MAXINTATOM].key;
      return true;
    }
    if (a == 0) return false;
    *key = u"#" + folded(text::from_utf8(std::to_string(a)));
    return true;
  }
  *key = folded(name);
  return !key->empty();
}

// Gives the name in its original case for show, where name_key gives the form used for comparing.
// The name must not be null, since null would be read as the integer 0; callers have passed it
// through name_key first.
std::u16string display_name(State& s, const char16_t* name) {
  if (!is_int_atom(name)) return name;
  const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  if (a >= MAXINTATOM && a - MAXINTATOM < s.atoms.size()) return s.atoms[a - MAXINTATOM].name;
  return u"#" + text::from_utf8(std::to_string(a));
}

// The class stays owned by the map, so the pointer is for use under the lock. Null covers both a
// name that cannot be read and one that is not registered.
Class* class_of(State& s, const char16_t* name) {
  std::u16string key;
  if (!name_key(s, name, &key)) return nullptr;
  auto it = s.classes.find(key);
  return it == s.classes.end() ? nullptr : it->second.get();
}

// Gives back the reference that set_prop took for a name passed as text. A property set through an
// atom holds none and has atom 0. Permanent atoms keep their count, so registered message numbers
// outlive the properties that share their name.
void release_prop_atom(State& s, const Prop& p) {
  if (!p.atom || static_cast<std::size_t>(p.atom - MAXINTATOM) >= s.atoms.size()) return;
  Atom& a = s.atoms[p.atom - MAXINTATOM];
  if (a.count && !a.permanent) --a.count;
  props_changed();
}

// ---- Linking -------------------------------------------------------------------

void unlink(Window& w) {
  if (Window* p = win(w.parent)) {
    auto& c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w.self), c.end());
  }
}

// Top-most windows stay above the others among top-level windows.
void link(Window& w, Window& parent, HWND after) {
  auto& c = parent.children;
  // Taking the window out first keeps it from being listed twice when it only moves among its
  // siblings, and the positions below are then counted without it.
  c.erase(std::remove(c.begin(), c.end(), w.self), c.end());
  w.parent = parent.self;
  auto topmost = [](std::uint32_t h) {
    const Window* x = win(h);
    return x && (x->exStyle & WS_EX_TOPMOST);
  };
  // Index 0 is the front of the z-order. With the children T1, T2, A, B on the desktop, T1 and T2
  // top-most, an ordinary window sent to HWND_TOP gets index 2 and gives T1, T2, w, A, B; a
  // top-most one gets index 0.
  std::size_t at;
  if (after == HWND_BOTTOM) {
    at = c.size();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    at = 0;
    if (parent.desktop && !(w.exStyle & WS_EX_TOPMOST)) {
      while (at < c.size() && topmost(c[at])) ++at;
    }
  } else {
    // The window goes directly behind the one named by after, or to the front when that one is not
    // among these children.
    auto it = std::find(c.begin(), c.end(), hv(after));
    at = it == c.end() ? 0 : static_cast<std::size_t>(it - c.begin()) + 1;
  }
  c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), w.self);
}

// Windows to notify of a child's creation or destruction, nearest first.
std::vector<std::uint32_t> parent_notify_chain(const Window& child) {
  std::vector<std::uint32_t> out;
  const Window* w = &child;
  // WS_EX_NOPARENTNOTIFY ends the chain at the window that carries it: that window is still told
  // if its child leads to it, but its own parent is not.
  while (w && (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
    Window* p = win(w->parent);
    if (!p || p->desktop) break;
    out.push_back(p->self);
    w = p;
  }
  return out;
}

// Handles are gathered under the lock and the messages sent after it is released, because a
// parent's procedure may call back into the window manager. The event is passed in the low word
// and the child's id in the high word: id 5 with WM_CREATE, which is 1, gives 0x00050001.
void send_parent_notify(HWND child, std::uint32_t event) {
  std::vector<std::uint32_t> chain;
  std::intptr_t id = 0;
  {
    Lock lock;
    Window* w = win(child);
    if (!w) return;
    chain = parent_notify_chain(*w);
    id = w->id;
  }
  for (std::uint32_t p : chain) {
    send_message(hp(p), WM_PARENTNOTIFY, make_wparam(static_cast<std::uint16_t>(event), static_cast<std::uint16_t>(id)),
                 reinterpret_cast<LPARAM>(child));
  }
}

// Frees a window whose messages are done (lock held).
void free_window(State& s, Window& w) {
  // From here on no table, queue or thread state may still name the handle. The clean-up has to
  // come before the window is marked dead and taken out of the table, while its links can still be
  // followed.
  input_forget_window(w.self);
  menu_window_freed(w.self);
  if (ThreadQueue* q = queue_of(w.thread)) {
    auto& ws = q->windows;
    ws.erase(std::remove(ws.begin(), ws.end(), w.self), ws.end());
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [&](const Timer& t) { return t.window == w.self; }),
                    q->timers.end());
    // Erasing returns the next position, so the iterator must not be advanced as well, or the
    // message after a removed one would be skipped.
    for (auto it = q->posted.begin(); it != q->posted.end();) {
      it = hv(it->hwnd) == w.self ? q->posted.erase(it) : it + 1;
    }
    for (auto it = q->input.begin(); it != q->input.end();) {
      it = hv(it->msg.hwnd) == w.self ? q->input.erase(it) : it + 1;
    }
    if (q->focus == w.self) q->focus = 0;
    if (q->active == w.self) q->active = 0;
    if (q->track.window == w.self) q->track = {};
  }
  // Messages that other threads sent to it and that it never handled answer 0.
  for (auto& [thread, q] : s.queues) {
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      if ((*it)->window == w.self) {
        (*it)->done = true;
        // The sender may be waiting for the answer. The message is marked done before the wake so
        // that the sender finds it finished when it looks.
        if ((*it)->sender) wake((*it)->sender);
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (s.foreground == w.self) s.foreground = 0;
  unlink(w);
  for (std::uint32_t c : w.children) {
    // Children that are still there lose their parent link but are not freed here. With parent 0
    // their chain no longer reaches the desktop, so shown() answers false for them.
    if (Window* cw = win(c)) cw->parent = 0;
  }
  w.children.clear();
  for (const Prop& p : w.props) release_prop_atom(s, p);
  w.props.clear();
  w.dead = true;
  props_changed();
  // The class's count must fall here, or unregister_class would go on refusing the class because
  // of windows that are gone.
  if (w.cls) --w.cls->windows;
  // The handle is copied because the table may hold the last reference to w, in which case w.self
  // goes away with the removal.
  const std::uint32_t handle = w.self;
  s.windows.remove(handle);
}

// Lists children before their parent, the order of WM_NCDESTROY. A parent P with children A and B
// gives A, B, P, with the subtree of A ahead of A.
void collect_postorder(std::uint32_t h, std::vector<std::uint32_t>& out) {
  Window* w = win(h);
  if (!w) return;
  for (std::uint32_t c : w->children) collect_postorder(c, out);
  out.push_back(h);
}

// Lists a parent before its children, the order of WM_DESTROY. The same tree gives P, A, B. Both
// collectors copy handles, so the list stays usable after the lock is released even if windows go.
void collect_preorder(std::uint32_t h, std::vector<std::uint32_t>& out) {
  Window* w = win(h);
  if (!w) return;
  out.push_back(h);
  for (std::uint32_t c : w->children) collect_preorder(c, out);
}

}  // namespace

namespace detail {

// Frees the windows of a thread without sending messages, with the lock held. Handles of freed
// top-level windows are added to *tops, so that the caller can deal with what belongs to them
// outside the lock.
void drop_thread_windows(ThreadQueue& q, std::vector<std::uint32_t>* tops) {
  State& s = state();
  // A copy, because free_window takes handles out of q.windows during the loop.
  std::vector<std::uint32_t> ws = q.windows;
  for (std::uint32_t h : ws) {
    Window* w = win(h);
    if (!w) continue;
    // Children of other threads are freed with their own threads; here they
    // become top-level windows no longer shown.
    std::vector<std::uint32_t> order;
    collect_preorder(h, order);
    // Read backwards, the parents-first list reaches descendants before their ancestors. A window
    // of another thread is thus moved to the desktop before its parent is freed, which would
    // otherwise clear its parent link.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      Window* x = win(*it);
      if (!x) continue;
      if (x->thread != q.thread) {
        unlink(*x);
        x->parent = desktop().self;
        x->style &= ~(WS_CHILD | WS_VISIBLE);
        desktop().children.push_back(x->self);
        continue;
      }
      // Asked before free_window, which unlinks the window and leaves nothing to tell a top-level
      // window by.
      if (is_top(*x)) tops->push_back(x->self);
      free_window(s, *x);
    }
  }
  q.windows.clear();
}

}  // namespace detail

// ---- Atoms and registered messages -----------------------------------------

ATOM add_atom(const char16_t* name) {
  // Integer atoms are not stored in the table, so they have no entry to count and are refused
  // here.
  if (!name || is_int_atom(name)) return 0;
  Lock lock;
  return add_atom_locked(state(), name, false);
}

ATOM find_atom(const char16_t* name) {
  if (!name || is_int_atom(name)) return 0;
  Lock lock;
  return find_atom_locked(state(), name);
}

// Gives back one reference; the name is gone when the count reaches 0. A permanent atom reports
// success but stays as it is.
bool delete_atom(ATOM atom) {
  State& s = state();
  Lock lock;
  if (atom < MAXINTATOM || static_cast<std::size_t>(atom - MAXINTATOM) >= s.atoms.size()) return false;
  Atom& a = s.atoms[atom - MAXINTATOM];
  if (!a.count) return false;
  if (!a.permanent) --a.count;
  props_changed();
  return true;
}

std::u16string atom_name(ATOM atom) {
  State& s = state();
  Lock lock;
  if (atom < MAXINTATOM || static_cast<std::size_t>(atom - MAXINTATOM) >= s.atoms.size()) return {};
  const Atom& a = s.atoms[atom - MAXINTATOM];
  return a.count ? a.name : std::u16string();
}

// The message number is the name's atom, made permanent so that it stays the same for the life of
// the process. Names that differ only in the case of a to z get the same number.
std::uint32_t register_window_message(const char16_t* name) {
  if (!name || is_int_atom(name) || !*name) {
    set_error(kErrorInvalidParameter);
    return 0;
  }
  State& s = state();
  Lock lock;
  // A name already registered is returned without adding a reference, so calling this over and
  // over does not make the count grow. An ordinary atom of that name goes on to the call below,
  // which makes it permanent under its present number.
  if (ATOM a = find_atom_locked(s, name); a && s.atoms[a - MAXINTATOM].permanent) return a;
  return add_atom_locked(s, name, true);
}

// ---- Classes ---------------------------------------------------------------

ATOM register_class(const WindowClass& wc) {
  // The sizes are checked here because they later set the lengths of byte arrays, where a negative
  // value would turn into a huge one when cast.
  if (!wc.className || is_int_atom(wc.className) || !*wc.className || !wc.proc || wc.classExtra < 0 ||
      wc.windowExtra < 0 || wc.classExtra > 40000 || wc.windowExtra > 40000) {
    set_error(kErrorInvalidParameter);
    return 0;
  }
  State& s = state();
  Lock lock;
  const std::u16string key = folded(wc.className);
  if (s.classes.count(key)) {
    set_error(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->wc = wc;
  c->name = wc.className;
  if (wc.menuName && !is_int_atom(wc.menuName)) c->menuName = wc.menuName;
  // The caller's strings may go after the call, so the stored class points at its own copies. The
  // Class lives behind a shared_ptr and is not moved when the pointer goes into the map, which
  // keeps these c_str pointers valid. A menu given as an integer stays an integer.
  c->wc.className = c->name.c_str();
  c->wc.menuName = (wc.menuName && !is_int_atom(wc.menuName)) ? c->menuName.c_str() : wc.menuName;
  c->extra.assign(static_cast<std::size_t>(wc.classExtra), 0);
  // The class holds this reference to the atom until unregister_class gives it back.
  c->atom = add_atom_locked(s, c->name, false);
  if (!c->atom) {
    set_error(kErrorNotEnoughMemory);
    return 0;
  }
  // Read before the move, which leaves c empty.
  const ATOM atom = c->atom;
  s.classes.emplace(key, std::move(c));
  return atom;
}

bool unregister_class(const char16_t* className, HINSTANCE) {
  State& s = state();
  Lock lock;
  std::u16string key;
  // A name that cannot be read is treated like one that is not registered, and both end in the
  // same error.
  auto it = name_key(s, className, &key) ? s.classes.find(key) : s.classes.end();
  if (it == s.classes.end()) {
    set_error(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  // Each window adds one to this count in create_window and free_window takes it away, so a class
  // cannot be removed while windows still use its settings.
  if (it->second->windows) {
    set_error(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  Atom& a = s.atoms[it->second->atom - MAXINTATOM];
  if (a.count && !a.permanent) --a.count;
  props_changed();
  s.classes.erase(it);
  return true;
}

bool get_class_info(HINSTANCE, const char16_t* className, WindowClass* out) {
  State& s = state();
  Lock lock;
  Class* c = class_of(s, className);
  if (!c) {
    set_error(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  // The name pointers in the copy point into the registered class, so they are good only until the
  // class is unregistered. With out null the call just tells whether the class exists.
  if (out) *out = c->wc;
  return true;
}

std::u16string get_class_name(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w || !w->cls) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  return w->cls->name;
}

namespace {

// Reads the old value and, if value is not null, stores the new one, both in one hold of the lock.
// Indices from 0 on are byte offsets into the class's extra bytes and negative ones name fixed
// fields.
bool class_long(HWND window, std::int32_t index, const std::intptr_t* value, std::intptr_t* previous) {
  Lock lock;
  Window* w = win(window);
  if (!w || !w->cls) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  Class& c = *w->cls;
  if (index >= 0) {
    const auto at = static_cast<std::size_t>(index);
    // The first test keeps the subtraction from wrapping below zero. With 16 extra bytes and
    // 8-byte pointers, offset 8 passes because 8 bytes are left, and offset 12 fails with 4.
    if (at > c.extra.size() || c.extra.size() - at < sizeof(std::intptr_t)) {
      set_error(ERROR_INVALID_INDEX);
      return false;
    }
    // Copied as bytes because the offset need not be aligned for a pointer.
    std::memcpy(previous, &c.extra[at], sizeof(std::intptr_t));
    if (value) std::memcpy(&c.extra[at], value, sizeof(std::intptr_t));
    return true;
  }
  auto field = [&](auto& f) {
    *previous = reinterpret_cast<std::intptr_t>(f);
    if (value) f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(*value);
  };
  switch (index) {
    case GCLP_HBRBACKGROUND: field(c.wc.background); return true;
    case GCLP_HCURSOR: field(c.wc.cursor); return true;
    case GCLP_HICON: field(c.wc.icon); return true;
    case GCLP_HMODULE: field(c.wc.instance); return true;
    // create_window copies the procedure into each new window, so a change here reaches windows
    // created later and leaves existing ones with theirs.
    case GCLP_WNDPROC: field(c.wc.proc); return true;
    // The menu name, the extra sizes and the atom are read-only here: a set call returns the
    // present value and changes nothing.
    case GCLP_MENUNAME: *previous = reinterpret_cast<std::intptr_t>(c.wc.menuName); return true;
    case GCL_CBWNDEXTRA: *previous = c.wc.windowExtra; return true;
    case GCL_CBCLSEXTRA: *previous = c.wc.classExtra; return true;
    case GCL_STYLE:
      *previous = static_cast<std::int32_t>(c.wc.style);
      if (value) c.wc.style = static_cast<std::uint32_t>(*value);
      return true;
    case GCW_ATOM: *previous = c.atom; return true;
    default: set_error(ERROR_INVALID_INDEX); return false;
  }
}

}  // namespace

// 0 stands for failure as well as for a stored 0, so a caller that must tell them apart needs the
// thread's error code.
std::intptr_t get_class_long_ptr(HWND window, std::int32_t index) {
  std::intptr_t v = 0;
  return class_long(window, index, nullptr, &v) ? v : 0;
}

std::intptr_t set_class_long_ptr(HWND window, std::int32_t index, std::intptr_t value) {
  std::intptr_t v = 0;
  return class_long(window, index, &value, &v) ? v : 0;
}

// ---- Windows ---------------------------------------------------------------

namespace {

// The default place and size of a top-level window (CW_USEDEFAULT).
Rect default_rect() {
  // On a 1920 by 1080 screen this gives left 120, top 67, right 1560 and bottom 877: a window of
  // 1440 by 810 placed one sixteenth in from the corner, with 67.5 cut to 67.
  const std::int32_t w = metric(SM_CXSCREEN), h = metric(SM_CYSCREEN);
  return Rect{w / 16, h / 16, w / 16 + w * 3 / 4, h / 16 + h * 3 / 4};
}

MinMaxInfo default_min_max(std::uint32_t style) {
  const std::int32_t fx = (style & WS_THICKFRAME) ? metric(SM_CXFRAME) : metric(SM_CXDLGFRAME);
  const std::int32_t fy = (style & WS_THICKFRAME) ? metric(SM_CYFRAME) : metric(SM_CYDLGFRAME);
  MinMaxInfo mm{};
  // A maximized window is larger than the screen by its frame on both sides and starts that far
  // outside it, so the frame falls off the edges. With a frame of 4 on a 1920 by 1080 screen it is
  // 1928 by 1088 at (-4, -4).
  mm.ptMaxSize = Point{metric(SM_CXSCREEN) + 2 * fx, metric(SM_CYSCREEN) + 2 * fy};
  mm.ptMaxPosition = Point{-fx, -fy};
  mm.ptMinTrackSize = Point{metric(SM_CXMIN), metric(SM_CYMIN)};
  mm.ptMaxTrackSize = mm.ptMaxSize;
  return mm;
}

}  // namespace

namespace detail {
// Starts from the defaults for the window's style and lets the window change them through
// WM_GETMINMAXINFO. The lock is released before the message, so the window may have changed or
// gone by the time this returns.
MinMaxInfo min_max_info(HWND window) {
  std::uint32_t style = 0;
  {
    Lock lock;
    if (Window* w = win(window)) style = w->style;
  }
  MinMaxInfo mm = default_min_max(style);
  send_message(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  return mm;
}
}  // namespace detail

HWND create_window(std::uint32_t exStyle, const char16_t* className, const char16_t* title, std::uint32_t style,
                   std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, HMENU menu,
                   HINSTANCE instance, void* param) {
  State& s = state();
  // This reference keeps the object readable through the whole call, even if a message handler
  // destroys the window. The handle can still die, hence the is_window and dead tests after the
  // messages below.
  auto w = std::make_shared<Window>();
  HWND window = nullptr;
  std::u16string classText;
  {
    Lock lock;
    Class* c = class_of(s, className);
    if (!c) {
      set_error(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    classText = display_name(s, className);
    Window* p = nullptr;
    if (parent == HWND_MESSAGE) {
      w->messageOnly = true;
      // A message-only window is linked under the desktop like a top-level one, and its flag keeps
      // it out of the enumerations and searches.
      style &= ~WS_CHILD;
    } else if (parent) {
      p = win(parent);
      if (!p) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    // A child needs a real parent window; the desktop does not count as one.
    if ((style & WS_CHILD) && (!p || p->desktop)) {
      set_error(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    Window& root = desktop();
    ThreadQueue& q = current_queue();
    w->thread = q.thread;
    // class_of returns a plain pointer, so the map is searched for the shared one that the window
    // must hold.
    for (auto& [k, v] : s.classes) {
      if (v.get() == c) w->cls = v;
    }
    w->proc = c->wc.proc;
    // The window starts hidden whatever the caller asked for. The visible bit stays in the local
    // style, which CREATESTRUCT passes on and which decides about show_window at the end.
    w->style = style & ~WS_VISIBLE;
    w->exStyle = exStyle;
    w->instance = instance;
    // The same argument is a child's control id and a top-level window's menu, which is why
    // get_dlg_ctrl_id answers for children only.
    w->id = reinterpret_cast<std::intptr_t>(menu);
    w->extra.assign(static_cast<std::size_t>(c->wc.windowExtra), 0);
    Rect r;
    if (style & WS_CHILD) {
      // CW_USEDEFAULT in x settles y too, and in width settles height, so y and height are not
      // looked at then. A child gets 0 where a top-level window gets the default rectangle.
      r = Rect{x == CW_USEDEFAULT ? 0 : x, x == CW_USEDEFAULT ? 0 : y, 0, 0};
      r.right = r.left + (width == CW_USEDEFAULT ? 0 : width);
      r.bottom = r.top + (width == CW_USEDEFAULT ? 0 : height);
    } else {
      const Rect d = default_rect();
      r.left = x == CW_USEDEFAULT ? d.left : x;
      r.top = x == CW_USEDEFAULT ? d.top : y;
      const std::int32_t cx = width == CW_USEDEFAULT ? d.right - d.left : width;
      const std::int32_t cy = width == CW_USEDEFAULT ? d.bottom - d.top : height;
      r.right = r.left + cx;
      r.bottom = r.top + cy;
      if (p) {
        // The owner is raised to its top-level window: a dialog created with a button as parent is
        // owned by the window around that button.
        Window* ownerTop = top_of(p);
        w->owner = ownerTop ? ownerTop->self : 0;
      }
    }
    w->rect = r;
    w->client = r;
    w->self = s.windows.add(w);
    if (!w->self) {
      set_error(kErrorNotEnoughMemory);
      return nullptr;
    }
    ++w->cls->windows;
    q.windows.push_back(w->self);
    if (style & WS_CHILD) {
      // New children go behind their siblings, so the order of the list is the order of creation;
      // a new top-level window goes in front.
      link(*w, *p, HWND_BOTTOM);
    } else {
      link(*w, root, HWND_TOP);
    }
    for (auto& b : w->bars) b = ScrollBar{};
    w->bars[SB_HORZ].shown = (style & WS_HSCROLL) != 0;
    w->bars[SB_VERT].shown = (style & WS_VSCROLL) != 0;
    window = hp(w->self);
  }

  CreateStruct cs{param,    instance, menu, parent == HWND_MESSAGE ? nullptr : parent, 0, 0, 0, 0,
                  static_cast<std::int32_t>(style), title, className, exStyle};
  // Run before WM_NCCREATE and again before WM_CREATE, because the size limits and the first
  // message's handler may have changed the rectangle since the structure was built.
  auto fill_cs = [&] {
    Lock lock;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
  };
  // Windows with a sizing frame and overlapped windows get their first size checked against the
  // limits; plain popups and children keep the size asked for.
  if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
    const MinMaxInfo mm = min_max_info(window);
    Lock lock;
    if (w->dead) return nullptr;
    Rect& r = w->rect;
    // std::clamp requires the lower bound not to exceed the upper one, and a window may answer
    // with a minimum above its maximum. With minimum 100 and maximum 50 both bounds become 50.
    const std::int32_t cx = std::clamp(r.right - r.left, std::min(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x),
                                       mm.ptMaxTrackSize.x);
    const std::int32_t cy = std::clamp(r.bottom - r.top, std::min(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y),
                                       mm.ptMaxTrackSize.y);
    r.right = r.left + cx;
    r.bottom = r.top + cy;
    w->client = r;
  }
  fill_cs();
  const LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  if (!call_proc(window, WM_NCCREATE, 0, lp)) {
    // Only WM_NCDESTROY follows a refused WM_NCCREATE.
    if (is_window(window)) {
      {
        Lock lock;
        w->destroying = true;
      }
      call_proc(window, WM_NCDESTROY, 0, 0);
      Lock lock;
      if (!w->dead) free_window(s, *w);
    }
    return nullptr;
  }
  if (!is_window(window)) return nullptr;
  {
    Rect wr, cr;
    {
      Lock lock;
      wr = w->rect;
      cr = w->rect;
    }
    // The client area starts out equal to the window rectangle and is worked out here, after
    // WM_NCCREATE and before WM_CREATE, so that a WM_CREATE handler can lay out children in it.
    recalc_client(window, wr, cr, nullptr);
  }
  fill_cs();
  if (call_proc(window, WM_CREATE, 0, lp) == -1) {
    // Unlike a refused WM_NCCREATE, a WM_CREATE that answers -1 goes through the full destruction,
    // with WM_DESTROY and WM_NCDESTROY.
    if (is_window(window)) destroy_window(window);
    return nullptr;
  }
  if (!is_window(window)) return nullptr;
  Rect client;
  {
    Lock lock;
    client = w->client;
  }
  send_message(window, WM_SIZE, SIZE_RESTORED,
               make_lparam(client.right - client.left, client.bottom - client.top));
  send_message(window, WM_MOVE, 0, make_lparam(client.left, client.top));
  if (style & WS_CHILD) send_parent_notify(window, WM_CREATE);
  if (!is_window(window)) return nullptr;
  // Under the test input channel every top-level window can be reached.
  if (!(style & WS_CHILD) && parent != HWND_MESSAGE && test_input_on()) publish_window(window);
  if (style & WS_VISIBLE) {
    if (style & WS_MAXIMIZE) {
      show_window(window, SW_SHOWMAXIMIZED);
    } else if (style & WS_MINIMIZE) {
      show_window(window, SW_SHOWMINIMIZED);
    } else {
      show_window(window, SW_SHOW);
    }
  }
  // The handlers run by the show may have destroyed the window, so the handle is tested once more
  // before it is handed out.
  return is_window(window) ? window : nullptr;
}

bool destroy_window(HWND window) {
  State& s = state();
  std::vector<std::uint32_t> owned;
  bool wasShown = false;
  bool child = false;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    // Destruction works on the calling thread's own queue for activation and focus, so it is
    // refused for windows of other threads.
    if (w->thread != self_thread()) {
      set_error(ERROR_WINDOW_OF_OTHER_THREAD);
      return false;
    }
    // A handler that destroys the window again from inside its own destruction gets success at
    // once, which stops the recursion.
    if (w->destroying) return true;
    w->destroying = true;
    wasShown = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    // Owned windows are top-level windows, so the desktop's children are the place to look. Those
    // already on their way out are left to the call that is destroying them.
    for (std::uint32_t h : desktop().children) {
      if (Window* o = win(h); o && o->owner == w->self && !o->destroying) owned.push_back(h);
    }
  }
  if (child) send_parent_notify(window, WM_DESTROY);
  clip::window_destroying(window);
  // Owned windows go first.
  for (std::uint32_t o : owned) destroy_window(hp(o));
  if (wasShown) {
    set_window_pos(window, nullptr, 0, 0, 0, 0,
                   SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Give up activation, then focus and capture.
  HWND next = nullptr;
  bool wasActive = false;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    wasActive = q.active == hv(window);
    if (wasActive) {
      Window* w = win(window);
      // The owner is preferred as the next active window if it is shown; otherwise it is the
      // frontmost shown window of this thread that is not being destroyed. If there is none,
      // activate_window gets null.
      if (w && w->owner && win(w->owner) && shown(*win(w->owner))) next = hp(w->owner);
      if (!next) {
        for (std::uint32_t h : desktop().children) {
          Window* o = win(h);
          if (o && h != hv(window) && o->thread == q.thread && shown(*o) && !o->destroying && !o->messageOnly) {
            next = hp(h);
            break;
          }
        }
      }
    }
  }
  if (wasActive) activate_window(next, WA_ACTIVE);
  bool dropFocus = false, dropCapture = false;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    // Focus or capture may sit on a descendant, which goes as well, so the whole subtree is tested
    // and not just the window itself.
    dropFocus = q.focus && (q.focus == hv(window) || is_descendant(hv(window), q.focus));
    dropCapture = s.capture && (s.capture == hv(window) || is_descendant(hv(window), s.capture));
  }
  if (dropFocus) set_focus(nullptr);
  if (dropCapture) release_capture();
  // WM_DESTROY parents first, then WM_NCDESTROY children first.
  std::vector<std::uint32_t> order;
  {
    Lock lock;
    collect_preorder(hv(window), order);
    for (std::uint32_t h : order) {
      // Marking the whole subtree first makes a destroy_window call on a descendant, made from a
      // WM_DESTROY handler, return without doing anything, so that window does not go through
      // destruction twice.
      if (Window* x = win(h)) x->destroying = true;
    }
  }
  for (std::uint32_t h : order) {
    if (hv(window) != h && !is_window(hp(h))) continue;
    call_proc(hp(h), WM_DESTROY, 0, 0);
  }
  std::vector<std::uint32_t> post;
  {
    Lock lock;
    // Collected anew because WM_DESTROY handlers may have created, moved or destroyed children
    // since the first list was made.
    collect_postorder(hv(window), post);
  }
  for (std::uint32_t value : post) {
    HWND h = hp(value);
    if (!is_window(h)) continue;
    call_proc(h, WM_NCDESTROY, 0, 0);
    Lock lock;
    if (Window* x = win(h)) {
      // Asked before the window is freed and its parent link no longer tells. The lock is let go
      // around the surface's release because that call leaves the window manager.
      const bool top = is_top(*x);
      free_window(s, *x);
      if (top) {
        lock.unlock();
        gdi::release_window_surface(h);
        lock.lock();
      }
    }
  }
  return true;
}

namespace {

// The last windows found alive on this thread (a window only goes with the
// stamp moving).
struct KnownWindows {
  std::uint64_t stamp = 0;
  HWND windows[4] = {};
  unsigned next = 0;
};
[[gnu::tls_model("initial-exec")]] thread_local KnownWindows t_knownWindows;

// The look under the lock, out of line so that a window known alive costs
// no more than the comparisons.
[[gnu::noinline]] bool window_alive(HWND window, std::uint64_t stamp) {
  KnownWindows& known = t_knownWindows;
  Lock lock;
  Window* w = win(window);
  const bool alive = w && !w->desktop;
  if (alive) {
    // Handles found under another stamp may have died since, so the whole set is dropped before
    // the new one goes in.
    if (known.stamp != stamp) known = KnownWindows{stamp, {}, 0};
    // The four places are used in turn: the fifth window found under one stamp replaces the first.
    known.windows[known.next++ % 4] = window;
  }
  return alive;
}

}  // namespace

bool is_window(HWND window) {
  // The stamp is read before the look-up. If a window goes in between, the answer is kept under
  // the old stamp and does not match the next time. Stamps begin at 1 and a thread's record at 0,
  // so an unfilled record does not match either.
  const std::uint64_t stamp = g_propStamp.load(std::memory_order_acquire);
  const KnownWindows& known = t_knownWindows;
  // Null is ruled out here because the unused places hold null.
  if (known.stamp == stamp && window) {
    for (HWND h : known.windows) {
      if (h == window) return true;
    }
  }
  return window_alive(window, stamp);
}

bool is_window_visible(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w && shown(*w);
}

std::uint32_t get_window_thread_id(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w ? w->thread : 0;
}

namespace detail {
// The stored title (lock taken here).
std::u16string stored_text(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w ? w->text : std::u16string();
}
bool store_text(HWND window, const char16_t* text) {
  Lock lock;
  Window* w = win(window);
  if (!w) return false;
  w->text = text ? text : u"";
  return true;
}
}  // namespace detail

std::u16string get_window_text(HWND window) {
  std::uint32_t thread;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return {};
    }
    thread = w->thread;
    // For another thread's window the stored title is returned without a message, so the call does
    // not wait for that thread. On the own thread the window is asked, so that its procedure can
    // supply text kept elsewhere.
    if (thread != self_thread()) return w->text;
  }
  const LRESULT n = send_message(window, WM_GETTEXTLENGTH, 0, 0);
  if (n <= 0) return {};
  // The extra character is room for the terminator. With a length of 5 the buffer holds 6; the
  // reply is then limited to 0 to 5, so a procedure that reports 9 cannot make the result longer
  // than the announced text.
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  const LRESULT got = send_message(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, n)));
  return buffer;
}

std::int32_t get_window_text_length(HWND window) {
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->thread != self_thread()) return static_cast<std::int32_t>(w->text.size());
  }
  return static_cast<std::int32_t>(send_message(window, WM_GETTEXTLENGTH, 0, 0));
}

bool set_window_text(HWND window, const char16_t* text) {
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return send_message(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}

// ---- Window longs -----------------------------------------------------------------

namespace {

// Reads or replaces one window long; width is 4 or pointer-sized for the
// extra bytes. Style changes are reported to *styleChange (old, new).
bool window_long(HWND window, std::int32_t index, std::size_t width, const std::intptr_t* value,
                 std::intptr_t* previous) {
  Lock lock;
  Window* w = win(window);
  if (!w || w->desktop) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (index >= 0) {
    const auto at = static_cast<std::size_t>(index);
    // With 8 extra bytes, offset 4 passes for a width of 4 and fails for a width of 8. The first
    // test keeps the subtraction from wrapping.
    if (at > w->extra.size() || w->extra.size() - at < width) {
      set_error(ERROR_INVALID_INDEX);
      return false;
    }
    if (width == 4) {
      std::int32_t v;
      std::memcpy(&v, &w->extra[at], 4);
      *previous = v;
      if (value) {
        v = static_cast<std::int32_t>(*value);
        std::memcpy(&w->extra[at], &v, 4);
      }
    } else {
      std::intptr_t v;
      std::memcpy(&v, &w->extra[at], sizeof v);
      *previous = v;
      if (value) std::memcpy(&w->extra[at], value, sizeof *value);
    }
    return true;
  }
  switch (index) {
    case GWLP_WNDPROC:
      *previous = reinterpret_cast<std::intptr_t>(w->proc);
      if (value) w->proc = reinterpret_cast<WNDPROC>(*value);
      return true;
    case GWLP_HINSTANCE:
      *previous = reinterpret_cast<std::intptr_t>(w->instance);
      if (value) w->instance = reinterpret_cast<HINSTANCE>(*value);
      return true;
    case GWLP_HWNDPARENT:
      *previous = (w->style & WS_CHILD) ? static_cast<std::intptr_t>(w->parent) : static_cast<std::intptr_t>(w->owner);
      // For a child the value is read as its parent and a new one is ignored; set_parent is the
      // way to move it. For other windows the new owner is raised to its top-level window, and a
      // window that would own itself ends up with no owner.
      if (value && !(w->style & WS_CHILD)) {
        Window* o = win(static_cast<std::uint32_t>(*value));
        Window* ot = o ? top_of(o) : nullptr;
        w->owner = (ot && ot != w) ? ot->self : 0;
      }
      return true;
    case GWLP_ID:
      *previous = w->id;
      if (value) w->id = *value;
      return true;
    // Reading is all that is done here for the two styles. The setters send changes to set_style
    // first, since a change needs messages that cannot be sent under this lock.
    case GWL_STYLE:
      *previous = static_cast<std::int32_t>(w->style);
      return true;
    case GWL_EXSTYLE:
      *previous = static_cast<std::int32_t>(w->exStyle);
      return true;
    case GWLP_USERDATA:
      *previous = w->userData;
      if (value) w->userData = *value;
      return true;
    default:
      set_error(ERROR_INVALID_INDEX);
      return false;
  }
}

// GWL_STYLE and GWL_EXSTYLE: WM_STYLECHANGING may change the new value.
std::intptr_t set_style(HWND window, std::int32_t index, std::uint32_t value) {
  std::uint32_t old;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    old = index == GWL_STYLE ? w->style : w->exStyle;
  }
  StyleStruct ss{old, value};
  const WPARAM which = static_cast<WPARAM>(static_cast<std::intptr_t>(index));
  send_message(window, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&ss));
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return 0;
    std::uint32_t& field = index == GWL_STYLE ? w->style : w->exStyle;
    // Read again because the handler of WM_STYLECHANGING ran without the lock and may have changed
    // the style itself. WM_STYLECHANGED and the result then report the value that was really
    // replaced.
    old = field;
    field = ss.styleNew;
    ss.styleOld = old;
    if (index == GWL_STYLE) {
      // The exclusive or picks out the bits that changed, so a scroll bar's shown state is left
      // alone when its style bit stays as it was.
      if ((old ^ ss.styleNew) & WS_HSCROLL) w->bars[SB_HORZ].shown = (ss.styleNew & WS_HSCROLL) != 0;
      if ((old ^ ss.styleNew) & WS_VSCROLL) w->bars[SB_VERT].shown = (ss.styleNew & WS_VSCROLL) != 0;
      if ((old ^ ss.styleNew) & WS_VISIBLE) on_shown_changed(*w);
    } else if ((old & WS_EX_LAYERED) && !(ss.styleNew & WS_EX_LAYERED)) {
      // Clearing the style drops the layering.
      w->layeredFlags = 0;
      w->layeredAlpha = 255;
      w->layeredKey = 0;
    }
  }
  send_message(window, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&ss));
  // Sign-extended from 32 bits, as window_long does when it reads the styles, so that getting and
  // setting return the same number for the same style.
  return static_cast<std::int32_t>(old);
}

}  // namespace

std::intptr_t get_window_long_ptr(HWND window, std::int32_t index) {
  std::intptr_t v = 0;
  return window_long(window, index, sizeof(std::intptr_t), nullptr, &v) ? v : 0;
}

std::intptr_t set_window_long_ptr(HWND window, std::int32_t index, std::intptr_t value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) return set_style(window, index, static_cast<std::uint32_t>(value));
  std::intptr_t v = 0;
  return window_long(window, index, sizeof(std::intptr_t), &value, &v) ? v : 0;
}

std::int32_t get_window_long(HWND window, std::int32_t index) {
  std::intptr_t v = 0;
  return window_long(window, index, 4, nullptr, &v) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t set_window_long(HWND window, std::int32_t index, std::int32_t value) {
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    return static_cast<std::int32_t>(set_style(window, index, static_cast<std::uint32_t>(value)));
  }
  std::intptr_t v = 0;
  const std::intptr_t wide = value;
  return window_long(window, index, 4, &wide, &v) ? static_cast<std::int32_t>(v) : 0;
}

// ---- Properties ---------------------------------------------------------------------

bool set_prop(HWND window, const char16_t* name, void* data) {
  State& s = state();
  Lock lock;
  Window* w = win(window);
  if (!w || w->desktop) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::u16string key;
  if (!name_key(s, name, &key)) {
    set_error(kErrorInvalidParameter);
    return false;
  }
  props_changed();
  for (Prop& p : w->props) {
    // A window has one entry per folded name. Replacing the data keeps the entry's atom reference,
    // so setting a property repeatedly does not add to the count.
    if (p.key == key) {
      p.data = data;
      return true;
    }
  }
  // A name given as text goes into the atom table, as a name given as an atom is.
  const ATOM atom = is_int_atom(name) ? 0 : add_atom_locked(s, name, false);
  w->props.push_back(Prop{key, display_name(s, name), data, atom});
  return true;
}

namespace {

// The answer for a name given as an atom is kept per thread: a window's
// control record is asked for on every message it gets.
struct KeptProp {
  std::uint64_t stamp = 0;
  HWND window = nullptr;
  const char16_t* atom = nullptr;
  void* data = nullptr;
};
[[gnu::tls_model("initial-exec")]] thread_local KeptProp t_keptProp;

// The lookup under the lock, out of line so that a kept answer costs no
// more than its comparisons.
[[gnu::noinline]] void* find_prop(HWND window, const char16_t* name, bool byAtom, std::uint64_t stamp) {
  State& s = state();
  Lock lock;
  Window* w = win(window);
  std::u16string key;
  // Failure is not kept, whereas a live window that lacks the property has its null answer kept
  // below like any other.
  if (!w || !name_key(s, name, &key)) return nullptr;
  void* data = nullptr;
  for (const Prop& p : w->props) {
    if (p.key == key) {
      data = p.data;
      break;
    }
  }
  if (byAtom) t_keptProp = KeptProp{stamp, window, name, data};
  return data;
}

}  // namespace

void* get_prop(HWND window, const char16_t* name) {
  // Answers are kept for atoms of the table and not for text, because a text pointer may hold a
  // different name at the next call.
  const bool byAtom = is_int_atom(name) && reinterpret_cast<std::uintptr_t>(name) >= MAXINTATOM;
  // Read before the look-up: a change made after this leaves the kept answer with an outdated
  // stamp, so it is not used again.
  const std::uint64_t stamp = g_propStamp.load(std::memory_order_acquire);
  const KeptProp& kept = t_keptProp;
  if (byAtom && kept.stamp == stamp && kept.window == window && kept.atom == name) return kept.data;
  return find_prop(window, name, byAtom, stamp);
}

void* remove_prop(HWND window, const char16_t* name) {
  State& s = state();
  Lock lock;
  Window* w = win(window);
  std::u16string key;
  if (!w || !name_key(s, name, &key)) return nullptr;
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->key == key) {
      void* data = it->data;
      release_prop_atom(s, *it);
      w->props.erase(it);
      props_changed();
      return data;
    }
  }
  return nullptr;
}

bool enum_props(HWND window, const std::function<bool(const std::u16string&, void*)>& f) {
  // f runs on a copy and without the lock, so it may set or remove properties of the window. It
  // sees them as they were at the start.
  std::vector<Prop> props;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return false;
    props = w->props;
  }
  for (const Prop& p : props) {
    if (!f(p.name, p.data)) return false;
  }
  return true;
}

// ---- The window tree -----------------------------------------------------------

namespace {

// A child's parent, else a popup's or an owned window's owner (under the
// lock).
HWND parent_of(const Window* w) {
  if (w->style & WS_CHILD) {
    Window* p = win(w->parent);
    return (p && !p->desktop) ? hp(p->self) : nullptr;
  }
  return (w->style & WS_POPUP) || w->owner ? hp(w->owner) : nullptr;
}

}  // namespace

HWND get_parent(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w || w->desktop) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return parent_of(w);
}

HWND get_ancestor(HWND window, std::uint32_t flags) {
  Lock lock;
  Window* w = win(window);
  if (!w || w->desktop) return nullptr;
  switch (flags) {
    // For a top-level window this gives the desktop, where get_parent gives its owner or null.
    case GA_PARENT: {
      Window* p = win(w->parent);
      return p ? hp(p->self) : nullptr;
    }
    case GA_ROOT:
      return hp(top_of(w)->self);
    case GA_ROOTOWNER: {
      Window* t = top_of(w);
      while (t && t->owner && win(t->owner)) t = win(t->owner);
      return t ? hp(t->self) : nullptr;
    }
    default:
      return nullptr;
  }
}

HWND set_parent(HWND window, HWND newParent) {
  HWND old = nullptr;
  bool wasShown = false;
  bool wasTop = false;
  {
    Lock lock;
    Window* w = win(window);
    Window* p = newParent ? win(newParent) : &desktop();
    // Refuses to put a window inside itself or one of its descendants, which would close the
    // parent links into a loop that the walks towards the desktop could not leave.
    if (!w || w->desktop || !p || p == w || is_descendant(w->self, p->self)) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    Window* op = win(w->parent);
    old = (op && !op->desktop) ? hp(op->self) : get_desktop_window();
    wasShown = shown(*w);
    if (wasShown) {
      Window* opp = op;
      if (opp) {
        // The area is taken before the move, while the window's rectangle still refers to the old
        // parent. It goes to the screen and from there into the old parent's client coordinates,
        // so that what was covered is painted again.
        RectSet area(to_screen(*w, w->rect));
        const Rect pc = client_rect_screen(*opp);
        area.offset(-pc.left, -pc.top);
        invalidate_locked(*opp, area, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      }
    }
    wasTop = is_top(*w);
    link(*w, *p, p->desktop ? HWND_TOP : HWND_BOTTOM);
    if (p->desktop) {
      // The style follows the place: on the desktop the window loses WS_CHILD, and inside another
      // window it gains it and gives up WS_POPUP and its owner, which belong to top-level windows.
      w->style &= ~WS_CHILD;
    } else {
      w->style = (w->style | WS_CHILD) & ~WS_POPUP;
      w->owner = 0;
    }
    if (shown(*w)) {
      invalidate_locked(*w, RectSet(Rect{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}),
                        RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
  }
  // A former top-level window draws on its new top-level's surface now.
  if (wasTop && newParent) gdi::release_window_surface(window);
  return old;
}

HWND get_window(HWND window, std::uint32_t relation) {
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Despite the name this leaves out message-only windows and not hidden ones, so callers that
  // want shown windows must test for that.
  auto visible_list = [](const Window& parent) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t h : parent.children) {
      Window* c = win(h);
      if (c && !c->messageOnly) out.push_back(h);
    }
    return out;
  };
  switch (relation) {
    case GW_CHILD: {
      auto c = visible_list(*w);
      return c.empty() ? nullptr : hp(c.front());
    }
    case GW_OWNER:
      return w->owner ? hp(w->owner) : nullptr;
    case GW_ENABLEDPOPUP:
      for (std::uint32_t h : desktop().children) {
        Window* o = win(h);
        if (o && o->owner == w->self && !(o->style & WS_DISABLED) && shown(*o)) return hp(h);
      }
      return nullptr;
    default:
      break;
  }
  Window* p = win(w->parent);
  if (!p) return nullptr;
  auto sib = visible_list(*p);
  // A message-only window is not in its own sibling list, so next and previous give null for it
  // while first and last still answer.
  auto it = std::find(sib.begin(), sib.end(), w->self);
  switch (relation) {
    case GW_HWNDFIRST: return sib.empty() ? nullptr : hp(sib.front());
    case GW_HWNDLAST: return sib.empty() ? nullptr : hp(sib.back());
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : hp(*(it + 1));
    case GW_HWNDPREV: return (it == sib.end() || it == sib.begin()) ? nullptr : hp(*(it - 1));
    default: return nullptr;
  }
}

HWND get_top_window(HWND window) {
  if (!window) window = get_desktop_window();
  return get_window(window, GW_CHILD);
}

HWND get_desktop_window() {
  Lock lock;
  return hp(desktop().self);
}

bool is_child(HWND parent, HWND window) {
  Lock lock;
  Window* w = win(window);
  // Stops at the first window without WS_CHILD, so a top-level window is not a child of the
  // desktop here, and an owned popup is not a child of its owner.
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == hv(parent)) return true;
    w = win(w->parent);
  }
  return false;
}

namespace {

void collect_children(std::uint32_t h, std::vector<std::uint32_t>& out) {
  Window* w = win(h);
  if (!w) return;
  for (std::uint32_t c : w->children) {
    // Each child is followed by its own descendants before the next sibling, and the starting
    // window itself is not listed.
    out.push_back(c);
    collect_children(c, out);
  }
}

bool enum_list(const std::vector<std::uint32_t>& list, const std::function<bool(HWND)>& f) {
  for (std::uint32_t h : list) {
    // f runs without the lock and may destroy windows further down the list, so each handle is
    // tested again just before its turn.
    if (!is_window(hp(h))) continue;
    if (!f(hp(h))) return false;
  }
  return true;
}

bool text_matches(const Window& w, const char16_t* className, const char16_t* title) {
  if (className) {
    std::u16string key;
    // The class may be given as text, as a table atom or as a small integer, and case is ignored
    // for a to z. The title must match exactly, and a null for either accepts everything.
    if (!name_key(state(), className, &key) || !w.cls || folded(w.cls->name) != key) return false;
  }
  if (title && w.text != title) return false;
  return true;
}

}  // namespace

bool enum_child_windows(HWND parent, const std::function<bool(HWND)>& f) {
  std::vector<std::uint32_t> list;
  {
    Lock lock;
    Window* p = parent ? win(parent) : &desktop();
    if (!p) return false;
    collect_children(p->self, list);
  }
  return enum_list(list, f);
}

bool enum_windows(const std::function<bool(HWND)>& f) {
  std::vector<std::uint32_t> list;
  {
    Lock lock;
    for (std::uint32_t h : desktop().children) {
      Window* w = win(h);
      if (w && !w->messageOnly) list.push_back(h);
    }
  }
  return enum_list(list, f);
}

bool enum_thread_windows(std::uint32_t threadId, const std::function<bool(HWND)>& f) {
  std::vector<std::uint32_t> list;
  {
    Lock lock;
    for (std::uint32_t h : desktop().children) {
      Window* w = win(h);
      if (w && w->thread == threadId && !w->messageOnly) list.push_back(h);
    }
  }
  return enum_list(list, f);
}

HWND find_window(const char16_t* className, const char16_t* title) {
  // Windows of this process come first; bridge_find is asked only when none of them matches.
  if (HWND local = find_window_ex(nullptr, nullptr, className, title)) return local;
  return bridge_find(className, title);
}

HWND find_window_ex(HWND parent, HWND childAfter, const char16_t* className, const char16_t* title) {
  Lock lock;
  Window* p = parent ? win(parent) : &desktop();
  if (!p) return nullptr;
  // With children A, B, C and childAfter A the search starts at B. A childAfter that is not among
  // the children is never passed, so nothing is found.
  bool passed = childAfter == nullptr;
  for (std::uint32_t h : p->children) {
    if (!passed) {
      passed = h == hv(childAfter);
      continue;
    }
    Window* w = win(h);
    if (w && !w->messageOnly && text_matches(*w, className, title)) return hp(h);
  }
  return nullptr;
}

HWND get_dlg_item(HWND parent, std::int32_t id) {
  Lock lock;
  Window* p = win(parent);
  if (!p) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Looks at direct children only and returns the frontmost with this id when several share it.
  // The id is compared in its lower 32 bits.
  for (std::uint32_t h : p->children) {
    Window* w = win(h);
    if (w && static_cast<std::int32_t>(w->id) == id) return hp(h);
  }
  return nullptr;
}

std::int32_t get_dlg_ctrl_id(HWND window) {
  Lock lock;
  Window* w = win(window);
  // A window that is not a child holds a menu in this field, so it answers 0, which is also a
  // possible id of a child.
  if (!w || !(w->style & WS_CHILD)) return 0;
  return static_cast<std::int32_t>(w->id);
}

HWND get_notify_target(HWND window, std::int32_t* id) {
  // The id and the target are read in one hold of the lock, so they describe the same moment. *id
  // is written even when the call fails, with 0 for an unknown window, so id must point to valid
  // storage.
  Lock lock;
  Window* w = win(window);
  *id = w && (w->style & WS_CHILD) ? static_cast<std::int32_t>(w->id) : 0;
  if (!w || w->desktop) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return parent_of(w);
}

}  // namespace kvp::usr
