// Global atoms in the per-user table, packed DDE parameters, ANSI classes.
#include "platform/user/dde.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/user/bridge.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

constexpr std::size_t kMaxName = 255;
constexpr std::size_t kAtoms = 0x10000 - MAXINTATOM;
constexpr std::size_t kBuckets = 4096;
constexpr std::uint32_t kTableMagic = 0x3254414B;  // "KAT2"

// One global atom: its references (0: the slot is free), the next slot of
// its hash chain (slot + 1, 0 ends it) and its name as first added.
struct Slot {
  std::uint32_t refs;
  std::uint16_t next;
  std::uint16_t length;
  char16_t name[kMaxName];
};

// The user's table, one file mapped by each of the user's processes. The
// mutex is shared by those processes and survives one of them dying while it
// holds it. Slot i is atom MAXINTATOM + i.
struct Table {
  std::uint32_t magic;
  std::uint32_t size;  // sizeof(Table): a table of another layout is not ours
  std::uint32_t used;
  pthread_mutex_t mutex;
  std::uint16_t buckets[kBuckets];  // first slot + 1 of each chain
  Slot slots[kAtoms];
};

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::size_t bucket_of(std::u16string_view name) {
  std::uint32_t h = 2166136261u;
  for (char16_t c : name) h = (h ^ fold(c)) * 16777619u;
  return h & (kBuckets - 1);
}

bool same_name(const Slot& slot, std::u16string_view name) {
  if (slot.length != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (fold(slot.name[i]) != fold(name[i])) return false;
  }
  return true;
}

bool is_int_atom(const char16_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// Maps the table file of the folder, making it when missing or left half
// made; null when it cannot be had.
Table* map_table(const std::u16string& folder) {
  const std::string path = text::to_utf8(folder) + "/atoms.table";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return nullptr;
  // The file lock orders the processes that find the table new.
  if (::flock(fd, LOCK_EX) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::uint32_t head[2] = {0, 0};
  struct stat st {};
  const bool stated = ::fstat(fd, &st) == 0;
  const bool read = stated && ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
  const bool ours = read && head[0] == kTableMagic && head[1] == sizeof(Table) &&
                    st.st_size == static_cast<off_t>(sizeof(Table));
  // A file without the mark was never finished (or is empty): made afresh.
  const bool fresh = stated && !ours && (!read || head[0] != kTableMagic);
  void* p = MAP_FAILED;
  if ((ours || (fresh && ::ftruncate(fd, 0) == 0 && ::ftruncate(fd, sizeof(Table)) == 0))) {
    p = ::mmap(nullptr, sizeof(Table), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  Table* t = p == MAP_FAILED ? nullptr : static_cast<Table*>(p);
  if (t && fresh) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    const bool made = pthread_mutex_init(&t->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    t->size = sizeof(Table);
    if (made) {
      __atomic_store_n(&t->magic, kTableMagic, __ATOMIC_RELEASE);
    } else {
      ::munmap(p, sizeof(Table));
      t = nullptr;
    }
  }
  // The mapping holds the open file, so closing alone would keep the lock.
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return t;
}

// The table of the current bridge folder, mapped once for each folder. A
// mapping is never taken away: another thread may still be in it. The
// records of the folders mapped so far form one list, newest first, so a
// folder chosen again finds its table.
Table* table() {
  struct Mapped {
    Table* table;
    std::u16string folder;
    Mapped* before;
    std::atomic<std::uint64_t> choice;  // the last choice that named the folder
  };
  static std::atomic<Mapped*> current{nullptr};
  static Mapped* newest = nullptr;  // guarded by mapping
  static std::mutex mapping;
  const std::uint64_t choice = bridge_folder_choice();
  Mapped* m = current.load(std::memory_order_acquire);
  if (m && m->choice.load(std::memory_order_acquire) == choice) return m->table;
  std::lock_guard<std::mutex> lock(mapping);
  m = current.load(std::memory_order_acquire);
  if (m && m->choice.load(std::memory_order_acquire) == choice) return m->table;
  std::u16string folder = bridge_folder();
  m = newest;
  while (m && m->folder != folder) m = m->before;
  if (!m) {
    Table* t = map_table(folder);
    if (!t) return nullptr;  // asked again next time
    m = new Mapped{t, std::move(folder), newest, {choice}};
    newest = m;
  }
  m->choice.store(choice, std::memory_order_release);
  current.store(m, std::memory_order_release);
  return m->table;
}

// The table, locked for the life of the object.
class Held {
 public:
  Held() : t_(table()) {
    if (!t_) return;
    const int rc = pthread_mutex_lock(&t_->mutex);
    // A process died holding the lock: its change is kept as it stands.
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&t_->mutex);
    } else if (rc != 0) {
      t_ = nullptr;
    }
  }
  ~Held() {
    if (t_) pthread_mutex_unlock(&t_->mutex);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  Table* operator->() const { return t_; }
  explicit operator bool() const { return t_ != nullptr; }

  // The slot index of the name, or -1.
  int find(std::u16string_view name) const {
    std::size_t steps = 0;  // a chain left looped by a process that died in a change ends
    for (std::uint16_t i = t_->buckets[bucket_of(name)]; i != 0 && steps++ < kAtoms; i = t_->slots[i - 1].next) {
      if (same_name(t_->slots[i - 1], name)) return i - 1;
    }
    return -1;
  }
  // The slot of a live atom, or null.
  Slot* live(ATOM atom) const {
    if (atom < MAXINTATOM) return nullptr;
    Slot& s = t_->slots[atom - MAXINTATOM];
    return s.refs && s.length ? &s : nullptr;
  }

 private:
  Table* t_;
};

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
  Held t;
  if (!t) return 0;
  if (const int i = t.find(n); i >= 0) {
    ++t->slots[i].refs;
    return static_cast<ATOM>(MAXINTATOM + i);
  }
  // The lowest free number.
  std::size_t i = 0;
  while (i < kAtoms && t->slots[i].refs) ++i;
  if (i == kAtoms) return 0;
  Slot& s = t->slots[i];
  std::uint16_t& head = t->buckets[bucket_of(n)];
  s.refs = 1;
  s.length = static_cast<std::uint16_t>(n.size());
  std::copy(n.begin(), n.end(), s.name);
  s.next = head;
  head = static_cast<std::uint16_t>(i + 1);
  ++t->used;
  return static_cast<ATOM>(MAXINTATOM + i);
}

ATOM global_find_atom(const char16_t* name) {
  if (!name) return 0;
  if (is_int_atom(name)) return static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
  ATOM a = 0;
  if (int_name(name, &a)) return a;
  Held t;
  const int i = t ? t.find(name) : -1;
  return i >= 0 ? static_cast<ATOM>(MAXINTATOM + i) : 0;
}

bool global_delete_atom(ATOM atom) {
  if (atom < MAXINTATOM) return atom != 0;
  Held t;
  Slot* s = t ? t.live(atom) : nullptr;
  if (!s) return false;
  if (--s->refs) return true;
  const std::uint16_t self = static_cast<std::uint16_t>(atom - MAXINTATOM + 1);
  std::size_t steps = 0;
  for (std::uint16_t* link = &t->buckets[bucket_of({s->name, s->length})]; *link && steps++ < kAtoms;
       link = &t->slots[*link - 1].next) {
    if (*link == self) {
      *link = s->next;
      break;
    }
  }
  s->next = 0;
  s->length = 0;
  --t->used;
  return true;
}

std::u16string global_atom_name(ATOM atom) {
  if (atom == 0) return {};
  if (atom < MAXINTATOM) return u"#" + text::from_utf8(std::to_string(atom));
  Held t;
  const Slot* s = t ? t.live(atom) : nullptr;
  return s ? std::u16string(s->name, s->length) : std::u16string();
}

std::uint32_t global_atom_count() {
  Held t;
  return t ? t->used : 0;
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
