// Global atoms over the per-user table, packed DDE parameters, ANSI classes.
#include "platform/user/dde.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/user/bridge.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

struct Entry {
  ATOM atom = 0;
  std::uint32_t count = 0;
  std::u16string name;
};

constexpr std::size_t kMaxName = 255;

std::u16string fold(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

bool is_int_atom(const char16_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// The table file, locked for the life of the object. Lines: atom, count and
// the name's UTF-16 units, all in hexadecimal.
class AtomFile {
 public:
  AtomFile() {
    const std::string path = text::to_utf8(bridge_folder()) + "/atoms";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    if (::flock(fd_, LOCK_EX) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    read();
  }
  ~AtomFile() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  AtomFile(const AtomFile&) = delete;
  AtomFile& operator=(const AtomFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::vector<Entry>& entries() { return entries_; }

  bool write() {
    std::string text;
    char buf[32];
    for (const Entry& e : entries_) {
      std::snprintf(buf, sizeof buf, "%04X %X ", e.atom, e.count);
      text += buf;
      for (char16_t c : e.name) {
        std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(c));
        text += buf;
      }
      text += '\n';
    }
    if (::ftruncate(fd_, 0) != 0) return false;
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  }

 private:
  void read() {
    std::string text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
      at += n;
      if (text.size() > (1u << 22)) break;  // a table this size is not ours
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      unsigned atom = 0, count = 0;
      int used = 0;
      if (std::sscanf(line.c_str(), "%X %X %n", &atom, &count, &used) < 2 || atom < MAXINTATOM || atom > 0xFFFF ||
          count == 0) {
        continue;
      }
      Entry e{static_cast<ATOM>(atom), count, {}};
      const std::string hex = line.substr(static_cast<std::size_t>(used));
      if (hex.size() % 4 || hex.size() / 4 > kMaxName) continue;
      bool good = true;
      for (std::size_t i = 0; i < hex.size() && good; i += 4) {
        unsigned unit = 0;
        good = std::sscanf(hex.substr(i, 4).c_str(), "%4X", &unit) == 1;
        e.name.push_back(static_cast<char16_t>(unit));
      }
      if (good && !e.name.empty()) entries_.push_back(std::move(e));
    }
  }

  int fd_ = -1;
  std::vector<Entry> entries_;
};

Entry* find(std::vector<Entry>& es, std::u16string_view name) {
  const std::u16string key = fold(name);
  for (Entry& e : es) {
    if (fold(e.name) == key) return &e;
  }
  return nullptr;
}

// "#123" names an integer atom.
bool int_name(std::u16string_view name, ATOM* out) {
  if (name.size() < 2 || name[0] != u'#') return false;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < name.size(); ++i) {
    if (name[i] < u'0' || name[i] > u'9') return false;
    v = v * 10 + (name[i] - u'0');
    if (v >= MAXINTATOM) return false;
  }
  *out = static_cast<ATOM>(v);
  return v != 0;
}

}  // namespace

ATOM global_add_atom(const char16_t* name) {
  if (!name) return 0;
  if (is_int_atom(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  const std::u16string_view n(name);
  ATOM a = 0;
  if (int_name(n, &a)) return a;
  if (n.empty() || n.size() > kMaxName) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  AtomFile f;
  if (!f.ok()) return 0;
  auto& es = f.entries();
  if (Entry* e = find(es, n)) {
    ++e->count;
    a = e->atom;
  } else {
    std::vector<bool> used(0x10000 - MAXINTATOM, false);
    for (const Entry& e2 : es) used[e2.atom - MAXINTATOM] = true;
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) {
        a = static_cast<ATOM>(MAXINTATOM + i);
        break;
      }
    }
    if (!a) return 0;
    es.push_back(Entry{a, 1, std::u16string(n)});
  }
  return f.write() ? a : 0;
}

ATOM global_find_atom(const char16_t* name) {
  if (!name) return 0;
  if (is_int_atom(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  ATOM a = 0;
  if (int_name(name, &a)) return a;
  AtomFile f;
  if (!f.ok()) return 0;
  Entry* e = find(f.entries(), name);
  return e ? e->atom : 0;
}

bool global_delete_atom(ATOM atom) {
  if (atom < MAXINTATOM) return atom != 0;
  AtomFile f;
  if (!f.ok()) return false;
  auto& es = f.entries();
  for (auto it = es.begin(); it != es.end(); ++it) {
    if (it->atom != atom) continue;
    if (--it->count == 0) es.erase(it);
    return f.write();
  }
  return false;
}

std::u16string global_atom_name(ATOM atom) {
  if (atom == 0) return {};
  if (atom < MAXINTATOM) return u"#" + text::from_utf8(std::to_string(atom));
  AtomFile f;
  if (!f.ok()) return {};
  for (const Entry& e : f.entries()) {
    if (e.atom == atom) return e.name;
  }
  return {};
}

std::uint32_t global_atom_count() {
  AtomFile f;
  return f.ok() ? static_cast<std::uint32_t>(f.entries().size()) : 0;
}

LPARAM pack_dde_lparam(std::uint32_t, std::uintptr_t low, std::uintptr_t high) {
  const std::uint64_t v = (static_cast<std::uint64_t>(high & 0xFFFFFFFFu) << 32) | (low & 0xFFFFFFFFu);
  return static_cast<LPARAM>(v);
}

bool unpack_dde_lparam(std::uint32_t, LPARAM lParam, std::uintptr_t* low, std::uintptr_t* high) {
  const auto v = static_cast<std::uint64_t>(lParam);
  if (low) *low = static_cast<std::uintptr_t>(v & 0xFFFFFFFFu);
  if (high) *high = static_cast<std::uintptr_t>(v >> 32);
  return true;
}

bool free_dde_lparam(std::uint32_t, LPARAM) { return true; }

LPARAM reuse_dde_lparam(LPARAM, std::uint32_t, std::uint32_t messageOut, std::uintptr_t low, std::uintptr_t high) {
  return pack_dde_lparam(messageOut, low, high);
}

ATOM register_ansi_class(const WindowClass& windowClass) {
  const ATOM a = register_class(windowClass);
  if (!a) return 0;
  Lock lock;
  for (auto& [key, c] : state().classes) {
    if (c->atom == a) c->ansi = true;
  }
  return a;
}

bool is_window_unicode(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  return !(w->cls && w->cls->ansi);
}

}  // namespace kvp::usr
