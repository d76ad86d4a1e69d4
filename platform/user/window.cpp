// Atoms, registered messages, window classes, windows and their procedures.
#include <cstring>
#include <unordered_map>

#include "platform/user/internal.h"

namespace kvp::usr {

namespace {

using detail::handle_pointer;
using detail::handle_value;
using detail::set_error;

constexpr std::uint32_t kErrorInvalidParameter = 87;
constexpr std::uint32_t kErrorNotEnoughMemory = 8;

char16_t fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

std::u16string folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = fold(c);
  return out;
}

bool is_int_atom(const char16_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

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
};

struct Window {
  std::uint32_t thread = 0;
  std::shared_ptr<Class> cls;
  WNDPROC proc = nullptr;
  std::u16string text;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  HWND parent = nullptr;
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  std::vector<std::uint8_t> extra;
  std::intptr_t userData = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool destroying = false;
};

// Process-wide state. Procedures are always called without the lock held.
struct State {
  std::recursive_mutex m;
  std::vector<Atom> atoms;  // atom 0xC000 + i
  std::unordered_map<std::u16string, std::shared_ptr<Class>> classes;  // by folded name
  detail::HandleTable<Window> windows;
};

State& state() {
  static State* s = new State;  // outlives the threads that end at exit
  return *s;
}

// ---- Atoms (lock held) -------------------------------------------------------

ATOM find_atom_locked(State& s, std::u16string_view name) {
  const std::u16string key = folded(name);
  for (std::size_t i = 0; i < s.atoms.size(); ++i) {
    if (s.atoms[i].count && s.atoms[i].key == key) return static_cast<ATOM>(MAXINTATOM + i);
  }
  return 0;
}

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
  if (slot >= 0x10000 - MAXINTATOM) return 0;
  if (slot == s.atoms.size()) s.atoms.push_back({});
  s.atoms[slot] = Atom{std::u16string(name), folded(name), 1, permanent};
  return static_cast<ATOM>(MAXINTATOM + slot);
}

// The text of a class name argument, which may be an integer atom.
bool class_key(State& s, const char16_t* name, std::u16string* key) {
  if (!name) return false;
  if (is_int_atom(name)) {
    const auto a = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
    if (a < MAXINTATOM || a - MAXINTATOM >= s.atoms.size() || !s.atoms[a - MAXINTATOM].count) return false;
    *key = s.atoms[a - MAXINTATOM].key;
    return true;
  }
  *key = folded(name);
  return !key->empty();
}

std::shared_ptr<Window> window_of(HWND window) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  return s.windows.get(handle_value(window));
}

LRESULT call_proc(const std::shared_ptr<Window>& w, HWND window, std::uint32_t message, WPARAM wParam,
                  LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::recursive_mutex> lock(state().m);
    proc = w->proc;
  }
  return proc ? proc(window, message, wParam, lParam) : 0;
}

void destroy_tree(HWND window) {
  State& s = state();
  std::shared_ptr<Window> w = window_of(window);
  if (!w) return;
  call_proc(w, window, WM_DESTROY, 0, 0);
  std::vector<std::uint32_t> children;
  {
    std::lock_guard<std::recursive_mutex> lock(s.m);
    s.windows.for_each([&](std::uint32_t h, const Window& c) {
      if (c.parent == window && !c.destroying) children.push_back(h);
    });
    for (std::uint32_t h : children) {
      if (auto c = s.windows.get(h)) c->destroying = true;
    }
  }
  for (std::uint32_t h : children) destroy_tree(handle_pointer(h));
  call_proc(w, window, WM_NCDESTROY, 0, 0);
  std::lock_guard<std::recursive_mutex> lock(s.m);
  if (s.windows.remove(handle_value(window)) && w->cls) --w->cls->windows;
}

}  // namespace

namespace detail {
std::uint32_t window_thread(HWND window) {
  std::shared_ptr<Window> w = window_of(window);
  return w ? w->thread : 0;
}
}  // namespace detail

// ---- Atoms and registered messages -----------------------------------------

ATOM add_atom(const char16_t* name) {
  if (!name) return 0;
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  return add_atom_locked(s, name, false);
}

ATOM find_atom(const char16_t* name) {
  if (!name) return 0;
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  return find_atom_locked(s, name);
}

bool delete_atom(ATOM atom) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  if (atom < MAXINTATOM || static_cast<std::size_t>(atom - MAXINTATOM) >= s.atoms.size()) return false;
  Atom& a = s.atoms[atom - MAXINTATOM];
  if (!a.count) return false;
  if (!a.permanent) --a.count;
  return true;
}

std::u16string atom_name(ATOM atom) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  if (atom < MAXINTATOM || static_cast<std::size_t>(atom - MAXINTATOM) >= s.atoms.size()) return {};
  const Atom& a = s.atoms[atom - MAXINTATOM];
  return a.count ? a.name : std::u16string();
}

std::uint32_t register_window_message(const char16_t* name) {
  if (!name || !*name) {
    set_error(kErrorInvalidParameter);
    return 0;
  }
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  if (ATOM a = find_atom_locked(s, name); a && s.atoms[a - MAXINTATOM].permanent) return a;
  return add_atom_locked(s, name, true);
}

// ---- Classes ---------------------------------------------------------------

ATOM register_class(const WindowClass& wc) {
  if (!wc.className || is_int_atom(wc.className) || !*wc.className || !wc.proc || wc.classExtra < 0 ||
      wc.windowExtra < 0) {
    set_error(kErrorInvalidParameter);
    return 0;
  }
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  const std::u16string key = folded(wc.className);
  if (s.classes.count(key)) {
    set_error(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<Class>();
  c->wc = wc;
  c->name = wc.className;
  if (wc.menuName && !is_int_atom(wc.menuName)) c->menuName = wc.menuName;
  c->wc.className = c->name.c_str();
  c->wc.menuName = (wc.menuName && !is_int_atom(wc.menuName)) ? c->menuName.c_str() : wc.menuName;
  c->atom = add_atom_locked(s, c->name, false);
  if (!c->atom) {
    set_error(kErrorNotEnoughMemory);
    return 0;
  }
  const ATOM atom = c->atom;
  s.classes.emplace(key, std::move(c));
  return atom;
}

bool unregister_class(const char16_t* className, HINSTANCE) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  std::u16string key;
  auto it = class_key(s, className, &key) ? s.classes.find(key) : s.classes.end();
  if (it == s.classes.end()) {
    set_error(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  if (it->second->windows) {
    set_error(ERROR_CLASS_HAS_WINDOWS);
    return false;
  }
  Atom& a = s.atoms[it->second->atom - MAXINTATOM];
  if (a.count && !a.permanent) --a.count;
  s.classes.erase(it);
  return true;
}

bool get_class_info(HINSTANCE, const char16_t* className, WindowClass* out) {
  State& s = state();
  std::lock_guard<std::recursive_mutex> lock(s.m);
  std::u16string key;
  auto it = class_key(s, className, &key) ? s.classes.find(key) : s.classes.end();
  if (it == s.classes.end()) {
    set_error(ERROR_CLASS_DOES_NOT_EXIST);
    return false;
  }
  if (out) *out = it->second->wc;
  return true;
}

// ---- Windows ---------------------------------------------------------------

HWND create_window(std::uint32_t exStyle, const char16_t* className, const char16_t* title, std::uint32_t style,
                   std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HWND parent, HMENU menu,
                   HINSTANCE instance, void* param) {
  State& s = state();
  auto w = std::make_shared<Window>();
  std::uint32_t value = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(s.m);
    std::u16string key;
    auto it = class_key(s, className, &key) ? s.classes.find(key) : s.classes.end();
    if (it == s.classes.end()) {
      set_error(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent && !s.windows.get(handle_value(parent))) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    w->thread = detail::current_queue().thread;
    w->cls = it->second;
    w->proc = it->second->wc.proc;
    w->style = style;
    w->exStyle = exStyle;
    w->parent = parent;
    w->menu = menu;
    w->instance = instance;
    w->extra.assign(static_cast<std::size_t>(it->second->wc.windowExtra), 0);
    w->x = x == CW_USEDEFAULT ? 0 : x;
    w->y = x == CW_USEDEFAULT ? 0 : y;
    w->width = width == CW_USEDEFAULT ? 0 : width;
    w->height = width == CW_USEDEFAULT ? 0 : height;
    value = s.windows.add(w);
    if (!value) {
      set_error(kErrorNotEnoughMemory);
      return nullptr;
    }
    ++w->cls->windows;
  }
  HWND window = handle_pointer(value);
  CreateStruct cs{param, instance,    menu,  parent, w->height, w->width, w->y, w->x, static_cast<std::int32_t>(style),
                  title, className, exStyle};
  const LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  if (!call_proc(w, window, WM_NCCREATE, 0, lp) || (is_window(window) && call_proc(w, window, WM_CREATE, 0, lp) == -1)) {
    if (is_window(window)) destroy_window(window);
    return nullptr;
  }
  return is_window(window) ? window : nullptr;
}

bool destroy_window(HWND window) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (w->thread != kernel::current_thread_id()) {
    set_error(ERROR_WINDOW_OF_OTHER_THREAD);
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(state().m);
    if (w->destroying) return true;
    w->destroying = true;
  }
  destroy_tree(window);
  return true;
}

bool is_window(HWND window) { return window_of(window) != nullptr; }

bool is_window_visible(HWND window) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) return false;
  std::lock_guard<std::recursive_mutex> lock(state().m);
  return (w->style & WS_VISIBLE) != 0;
}

std::uint32_t get_window_thread_id(HWND window) { return detail::window_thread(window); }

std::u16string get_window_text(HWND window) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return {};
  }
  std::lock_guard<std::recursive_mutex> lock(state().m);
  return w->text;
}

bool set_window_text(HWND window, const char16_t* text) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(state().m);
  w->text = text ? text : u"";
  return true;
}

namespace {

// Reads or replaces one window long; width is 4 or pointer-sized for the
// extra bytes.
bool window_long(HWND window, std::int32_t index, std::size_t width, const std::intptr_t* value,
                 std::intptr_t* previous) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(state().m);
  if (index >= 0) {
    const auto at = static_cast<std::size_t>(index);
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
      *previous = reinterpret_cast<std::intptr_t>(w->parent);
      return true;
    case GWLP_ID:
      *previous = reinterpret_cast<std::intptr_t>(w->menu);
      if (value) w->menu = reinterpret_cast<HMENU>(*value);
      return true;
    case GWL_STYLE:
      *previous = static_cast<std::int32_t>(w->style);
      if (value) w->style = static_cast<std::uint32_t>(*value);
      return true;
    case GWL_EXSTYLE:
      *previous = static_cast<std::int32_t>(w->exStyle);
      if (value) w->exStyle = static_cast<std::uint32_t>(*value);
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

}  // namespace

std::intptr_t get_window_long_ptr(HWND window, std::int32_t index) {
  std::intptr_t v = 0;
  return window_long(window, index, sizeof(std::intptr_t), nullptr, &v) ? v : 0;
}

std::intptr_t set_window_long_ptr(HWND window, std::int32_t index, std::intptr_t value) {
  std::intptr_t v = 0;
  return window_long(window, index, sizeof(std::intptr_t), &value, &v) ? v : 0;
}

std::int32_t get_window_long(HWND window, std::int32_t index) {
  std::intptr_t v = 0;
  return window_long(window, index, 4, nullptr, &v) ? static_cast<std::int32_t>(v) : 0;
}

std::int32_t set_window_long(HWND window, std::int32_t index, std::int32_t value) {
  std::intptr_t v = 0;
  const std::intptr_t wide = value;
  return window_long(window, index, 4, &wide, &v) ? static_cast<std::int32_t>(v) : 0;
}

LRESULT def_window_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
      if (cs && cs->name && !is_int_atom(cs->name)) set_window_text(window, cs->name);
      return 1;
    }
    case WM_CLOSE:
      destroy_window(window);
      return 0;
    case WM_SETTEXT:
      return set_window_text(window, reinterpret_cast<const char16_t*>(lParam)) ? 1 : 0;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(get_window_text(window).size());
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (!buffer || wParam == 0) return 0;
      const std::u16string text = get_window_text(window);
      const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      std::memcpy(buffer, text.data(), n * sizeof(char16_t));
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
}

LRESULT call_window_proc(WNDPROC proc, HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

LRESULT send_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w = window_of(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->thread != kernel::current_thread_id()) {
    set_error(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return call_proc(w, window, message, wParam, lParam);
}

LRESULT dispatch_message(const Message* message) {
  if (!message || !message->hwnd) return 0;
  std::shared_ptr<Window> w = window_of(message->hwnd);
  if (!w || w->thread != kernel::current_thread_id()) return 0;
  return call_proc(w, message->hwnd, message->message, message->wParam, message->lParam);
}

}  // namespace kvp::usr
