// The per-user bridge folder, this process's endpoint in it, and the
// messages that cross to the windows of the user's other processes.
#include "platform/user/bridge.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/user/dde.h"
#include "platform/user/internal.h"
#include "platform/user/testinput.h"

namespace kvp::usr {

namespace {

struct Folder {
  std::mutex m;
  std::u16string chosen;  // set by tests
  std::atomic<std::uint64_t> choice{0};
};

Folder& folder_state() {
  static auto* f = new Folder();
  return *f;
}

// Makes the folder when missing; true when it is the user's own and closed to others.
bool own_folder(const std::string& path) {
  ::mkdir(path.c_str(), 0700);
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::getuid() && (st.st_mode & 0022) == 0;
}

}  // namespace

std::u16string bridge_folder() {
  Folder& f = folder_state();
  std::lock_guard<std::mutex> lock(f.m);
  if (!f.chosen.empty()) return f.chosen;
  std::string path;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) path = std::string(runtime) + "/kvplatform";
  if (path.empty() || !own_folder(path)) path = "/tmp/kvplatform-" + std::to_string(::getuid());
  // A folder another user made or opened is not used: the calls that need it fail.
  if (!own_folder(path)) path = "/nonexistent/kvplatform";
  return text::from_utf8(path);
}

void set_bridge_folder(const std::u16string& folder) {
  Folder& f = folder_state();
  std::lock_guard<std::mutex> lock(f.m);
  f.chosen = folder;
  f.choice.fetch_add(1, std::memory_order_release);
}

std::uint64_t detail::bridge_folder_choice() { return folder_state().choice.load(std::memory_order_acquire); }

}  // namespace kvp::usr

// ---- The endpoint and the messages that cross ---------------------------------------------

namespace kvp::usr {

using namespace detail;

namespace {

constexpr std::uint32_t kMagic = 0x3142564B;  // "KVB1"
constexpr std::uint32_t kMaxFrame = kCopyDataLimit + 4096;
constexpr std::size_t kMaxText = 1024;

enum Kind : std::uint32_t { kFind = 1, kOwns = 2, kSend = 3, kPost = 4, kBroadcast = 5 };
enum Status : std::uint32_t { kOk = 0, kNoWindow = 1, kRefused = 2, kTimeout = 3 };
// How a parameter crosses.
enum Param : std::uint8_t { kPlain = 0, kWindowRef = 1, kBlock = 2, kCopyData = 3, kOriginal = 4 };

struct Writer {
  std::vector<std::uint8_t> b;
  void u8(std::uint8_t v) { b.push_back(v); }
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void bytes(const void* p, std::size_t n) {
    u32(static_cast<std::uint32_t>(n));
    const auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void text(const char16_t* s) {
    if (!s) {
      u32(0xFFFFFFFFu);
      return;
    }
    const std::size_t n = std::char_traits<char16_t>::length(s);
    u32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      b.push_back(static_cast<std::uint8_t>(s[i] & 0xFF));
      b.push_back(static_cast<std::uint8_t>(s[i] >> 8));
    }
  }
};

// Reads what another process wrote: every field is checked against what is left.
struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::size_t at = 0;
  bool ok = true;
  bool need(std::size_t k) {
    if (!ok || n - at < k) ok = false;
    return ok;
  }
  std::uint8_t u8() { return need(1) ? p[at++] : 0; }
  std::uint32_t u32() {
    if (!need(4)) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[at + i]) << (8 * i);
    at += 4;
    return v;
  }
  std::uint64_t u64() {
    if (!need(8)) return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[at + i]) << (8 * i);
    at += 8;
    return v;
  }
  std::vector<std::uint8_t> bytes(std::size_t limit) {
    const std::uint32_t k = u32();
    if (k > limit || !need(k)) {
      ok = false;
      return {};
    }
    std::vector<std::uint8_t> v(p + at, p + at + k);
    at += k;
    return v;
  }
  bool text(std::u16string* out, bool* present) {
    const std::uint32_t k = u32();
    *present = k != 0xFFFFFFFFu;
    if (!*present) return ok;
    if (k > kMaxText || !need(std::size_t{k} * 2)) return ok = false;
    out->resize(k);
    for (std::uint32_t i = 0; i < k; ++i) (*out)[i] = static_cast<char16_t>(p[at + 2 * i] | (p[at + 2 * i + 1] << 8));
    at += std::size_t{k} * 2;
    return ok;
  }
};

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) {
      if (k < 0 && errno == EINTR) continue;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

bool send_frame(int fd, const Writer& w) {
  Writer head;
  head.u32(kMagic);
  head.u32(static_cast<std::uint32_t>(w.b.size()));
  return write_all(fd, head.b.data(), head.b.size()) && write_all(fd, w.b.data(), w.b.size());
}

// Reads one frame; `tick` runs between short waits (the sender serves the
// messages sent to its thread there). False on a closed peer, a bad frame or
// the deadline.
bool read_frame(int fd, std::vector<std::uint8_t>* out, std::chrono::steady_clock::time_point deadline,
                const std::function<void()>& tick, bool* timedOut) {
  std::vector<std::uint8_t> head;
  std::size_t want = 8;
  std::vector<std::uint8_t>* into = &head;
  for (;;) {
    while (into->size() < want) {
      pollfd pfd{fd, POLLIN, 0};
      const int r = ::poll(&pfd, 1, tick ? 5 : 200);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) {
        std::uint8_t buf[65536];
        const std::size_t room = std::min(sizeof buf, want - into->size());
        const ssize_t k = ::recv(fd, buf, room, 0);
        if (k <= 0) return false;
        into->insert(into->end(), buf, buf + k);
        continue;
      }
      if (tick) tick();
      if (std::chrono::steady_clock::now() >= deadline) {
        if (timedOut) *timedOut = true;
        return false;
      }
    }
    if (into == out) return true;
    Reader r{head.data(), head.size()};
    if (r.u32() != kMagic) return false;
    want = r.u32();
    if (want > kMaxFrame) return false;
    out->clear();
    out->reserve(want);
    into = out;
    if (want == 0) return true;
  }
}

// ---- State ---------------------------------------------------------------------------------

struct Foreign {
  std::uint32_t pid = 0;
  std::uint32_t handle = 0;
};

struct Bridge {
  std::mutex m;
  bool listening = false;
  int listenFd = -1;
  std::string listenPath;
  std::set<std::uint32_t> published;
  std::map<std::uint32_t, Foreign> proxies;                        // local handle -> foreign window
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> byForeign;  // (pid, handle) -> local
  // Blocks copied in from another process: copy -> (that process, its original).
  std::map<std::uintptr_t, std::pair<std::uint32_t, std::uint64_t>> copies;
};

Bridge& bridge() {
  static auto* b = new Bridge();
  return *b;
}

std::uint32_t my_pid() { return kernel::current_process_id(); }

std::string socket_path(std::uint32_t pid) {
  return text::to_utf8(bridge_folder()) + "/p" + std::to_string(pid) + ".sock";
}

// The processes with an endpoint in the folder, this one left out.
std::vector<std::uint32_t> peers() {
  std::vector<std::uint32_t> out;
  const std::string folder = text::to_utf8(bridge_folder());
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    unsigned pid = 0;
    char tail[8] = {};
    if (std::sscanf(e->d_name, "p%u.%5s", &pid, tail) == 2 && std::strcmp(tail, "sock") == 0 && pid != my_pid()) {
      out.push_back(pid);
    }
  }
  ::closedir(d);
  // The parent first: a handle on a child's command line is most likely its parent's.
  const auto parent = static_cast<std::uint32_t>(::getppid());
  std::stable_partition(out.begin(), out.end(), [&](std::uint32_t p) { return p == parent; });
  return out;
}

int connect_to(std::uint32_t pid) {
  const std::string path = socket_path(pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    // A peer that has gone leaves its socket behind: take it away.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) ::unlink(path.c_str());
    return -1;
  }
  return fd;
}

// One request to a peer and its answer; the calling thread serves the
// messages sent to it while it waits. False when the peer cannot be reached
// or does not answer in time.
bool call_peer(std::uint32_t pid, const Writer& request, std::uint32_t milliseconds, std::vector<std::uint8_t>* reply,
               bool* timedOut) {
  if (timedOut) *timedOut = false;
  const int fd = connect_to(pid);
  if (fd < 0) return false;
  bool ok = send_frame(fd, request);
  if (ok) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ok = read_frame(fd, reply, deadline, [] { while (serve_one_sent()) {} }, timedOut);
  }
  ::close(fd);
  return ok;
}

// ---- Local handles for foreign windows ------------------------------------------------------

// Sends and posts to these windows go to their process; only their own
// creation and destruction run here.
LRESULT proxy_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return def_window_proc(w, m, wp, lp); }

// Proxies belong to one thread that lives as long as the process: the
// threads that serve connections end after each request and their windows
// with them, which would give a foreign window a new handle in every
// message. Messages for a proxy go through the bridge, never through that
// thread's queue. A window is destroyed only by its own thread, so proxies
// are made and destroyed there: the job runs on that thread and the caller
// waits for it.
void on_proxy_thread(const std::function<void()>& job) {
  struct Owner {
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::function<void()>> jobs;
    bool started = false;
    std::thread::id id;
  };
  static Owner* owner = new Owner;  // never freed: the thread may outlive static destruction
  {
    std::lock_guard<std::mutex> lock(owner->m);
    if (owner->started && owner->id == std::this_thread::get_id()) {
      job();
      return;
    }
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    std::lock_guard<std::mutex> lock(owner->m);
    owner->jobs.push_back([&job, &done] {
      job();
      done.set_value();
    });
    if (!owner->started) {
      owner->started = true;
      std::thread worker([] {
        for (;;) {
          std::function<void()> next;
          {
            std::unique_lock<std::mutex> lock(owner->m);
            owner->cv.wait(lock, [] { return !owner->jobs.empty(); });
            next = std::move(owner->jobs.front());
            owner->jobs.pop_front();
          }
          next();
        }
      });
      owner->id = worker.get_id();
      worker.detach();
    }
  }
  owner->cv.notify_one();
  finished.get();
}

// How many proxies the table holds, read without the bridge's lock by
// bridge_proxy (a send to a window of this process asks it every time).
std::atomic<std::size_t> g_proxies{0};

HWND make_proxy() {
  HWND made = nullptr;
  on_proxy_thread([&made] {
    made = create_window(0, u"#KvpForeignWindow", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  });
  return made;
}

HWND proxy_for(std::uint32_t pid, std::uint32_t handle) {
  if (pid == my_pid()) return hp(handle);
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.m);
    auto it = b.byForeign.find({pid, handle});
    if (it != b.byForeign.end() && is_window(hp(it->second))) return hp(it->second);
  }
  static const bool registered = [] {
    WindowClass wc{};
    wc.proc = proxy_proc;
    wc.className = u"#KvpForeignWindow";
    return register_class(wc) != 0;
  }();
  (void)registered;
  HWND local = make_proxy();
  if (!local) return nullptr;
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  b.proxies[hv(local)] = Foreign{pid, handle};
  g_proxies.store(b.proxies.size(), std::memory_order_release);
  b.byForeign[{pid, handle}] = hv(local);
  return local;
}

bool foreign_of(HWND window, Foreign* out) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  auto it = b.proxies.find(hv(window));
  if (it == b.proxies.end()) return false;
  *out = it->second;
  return true;
}

// The proxy goes first and is forgotten after: while the table still names
// it, a send to it takes the bridge and fails there, and never waits in the
// queue of the proxies' thread, which nothing serves.
void forget_proxy(HWND local) {
  {
    Bridge& b = bridge();
    std::lock_guard<std::mutex> lock(b.m);
    if (b.proxies.find(hv(local)) == b.proxies.end()) return;
  }
  on_proxy_thread([local] { destroy_window(local); });
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  auto it = b.proxies.find(hv(local));
  if (it == b.proxies.end()) return;
  b.byForeign.erase({it->second.pid, it->second.handle});
  b.proxies.erase(it);
  g_proxies.store(b.proxies.size(), std::memory_order_release);
}

bool is_published(std::uint32_t handle) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  return b.published.count(handle) != 0;
}

// ---- Parameters ---------------------------------------------------------------------------------

bool dde_message(std::uint32_t m) { return m >= WM_DDE_FIRST && m <= WM_DDE_EXECUTE; }

bool crosses(std::uint32_t m) {
  return m == WM_NULL || m == WM_CLOSE || m == WM_SYSCOMMAND || m == WM_COPYDATA || dde_message(m) || m >= WM_USER;
}

// The block a DDE message names in its lParam, if any.
bool block_of(std::uint32_t m, LPARAM lp, HGLOBAL* block, std::uintptr_t* other) {
  std::uintptr_t lo = 0, hi = 0;
  switch (m) {
    case WM_DDE_EXECUTE:
      *block = reinterpret_cast<HGLOBAL>(lp);
      *other = 0;
      return lp != 0;
    case WM_DDE_DATA:
    case WM_DDE_POKE:
    case WM_DDE_ADVISE:
      unpack_dde_lparam(m, lp, &lo, &hi);
      *block = reinterpret_cast<HGLOBAL>(lo);
      *other = hi;
      return lo != 0;
    default: return false;
  }
}

// The window a wParam names, written as (pid, handle); a window of this
// process is published so that the partner can answer it.
std::uint64_t window_ref(WPARAM wp) {
  HWND w = reinterpret_cast<HWND>(wp);
  Foreign f;
  if (foreign_of(w, &f)) return (std::uint64_t{f.pid} << 32) | f.handle;
  if (is_window(w)) publish_window(w);  // a child cannot be addressed from outside
  return (std::uint64_t{my_pid()} << 32) | static_cast<std::uint32_t>(wp);
}

// An acknowledgement that hands back a block this process copied in from
// the receiver names the receiver's original again; the copy goes.
bool original_for(std::uint32_t toPid, std::uint32_t m, LPARAM lp, std::uint64_t* original, std::uint64_t* status) {
  if (m != WM_DDE_ACK) return false;
  std::uintptr_t lo = 0, hi = 0;
  unpack_dde_lparam(m, lp, &lo, &hi);
  Bridge& b = bridge();
  std::unique_lock<std::mutex> lock(b.m);
  auto it = b.copies.find(hi);
  if (it == b.copies.end() || it->second.first != toPid) return false;
  *original = it->second.second;
  *status = lo;
  b.copies.erase(it);
  lock.unlock();
  gmem::global_free(reinterpret_cast<HGLOBAL>(hi));
  return true;
}

bool encode_message(Writer& w, std::uint32_t m, WPARAM wp, LPARAM lp, std::uint32_t toPid) {
  w.u32(m);
  const bool windowInWParam = m == WM_COPYDATA || dde_message(m);
  if (windowInWParam) {
    w.u8(kWindowRef);
    w.u64(window_ref(wp));
  } else {
    w.u8(kPlain);
    w.u64(wp);
  }
  HGLOBAL block = nullptr;
  std::uintptr_t other = 0;
  std::uint64_t original = 0, status = 0;
  if (original_for(toPid, m, lp, &original, &status)) {
    w.u8(kOriginal);
    w.u64(status);
    w.u64(original);
  } else if (m == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const CopyDataStruct*>(lp);
    if (!cds || cds->cbData > kCopyDataLimit || (cds->cbData && !cds->lpData)) return false;
    w.u8(kCopyData);
    w.u64(cds->dwData);
    w.bytes(cds->lpData, cds->cbData);
  } else if (block_of(m, lp, &block, &other)) {
    void* p = gmem::global_lock(block);
    const std::size_t size = gmem::global_size(block);
    if (!p || size > kCopyDataLimit) {
      if (p) gmem::global_unlock(block);
      return false;
    }
    w.u8(kBlock);
    w.u64(other);
    w.u64(reinterpret_cast<std::uintptr_t>(block));
    w.bytes(p, size);
    gmem::global_unlock(block);
  } else {
    w.u8(kPlain);
    w.u64(static_cast<std::uint64_t>(lp));
  }
  return true;
}

// What the receiver hands the window: the record and block of a copy, or a
// block copied into this process (which then owns it).
struct Decoded {
  std::uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  CopyDataStruct cds{};
  std::vector<std::uint8_t> data;
};

bool decode_message(Reader& r, Decoded* d, std::uint32_t fromPid) {
  d->message = r.u32();
  const std::uint8_t wk = r.u8();
  const std::uint64_t wv = r.u64();
  if (!r.ok || !crosses(d->message)) return false;
  if (wk == kWindowRef) {
    const auto handle = static_cast<std::uint32_t>(wv);
    d->wParam = handle ? reinterpret_cast<WPARAM>(proxy_for(static_cast<std::uint32_t>(wv >> 32), handle)) : 0;
  } else if (wk == kPlain) {
    d->wParam = static_cast<WPARAM>(wv);
  } else {
    return false;
  }
  const std::uint8_t lk = r.u8();
  const std::uint64_t lv = r.u64();
  if (lk == kPlain) {
    d->lParam = static_cast<LPARAM>(lv);
    return r.ok;
  }
  if (lk == kCopyData) {
    if (d->message != WM_COPYDATA) return false;
    d->data = r.bytes(kCopyDataLimit);
    if (!r.ok) return false;
    d->cds.dwData = static_cast<std::uintptr_t>(lv);
    d->cds.cbData = static_cast<std::uint32_t>(d->data.size());
    d->cds.lpData = d->data.empty() ? nullptr : d->data.data();
    d->lParam = reinterpret_cast<LPARAM>(&d->cds);
    return true;
  }
  if (lk == kOriginal) {
    // A block of this process handed back: it is named by its own handle again.
    const std::uint64_t original = r.u64();
    if (!r.ok || d->message != WM_DDE_ACK) return false;
    d->lParam = pack_dde_lparam(d->message, static_cast<std::uintptr_t>(lv), static_cast<std::uintptr_t>(original));
    return true;
  }
  if (lk == kBlock) {
    const std::uint32_t m = d->message;
    if (m != WM_DDE_EXECUTE && m != WM_DDE_DATA && m != WM_DDE_POKE && m != WM_DDE_ADVISE) return false;
    const std::uint64_t original = r.u64();
    const std::vector<std::uint8_t> bytes = r.bytes(kCopyDataLimit);
    if (!r.ok) return false;
    HGLOBAL copy = gmem::global_alloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    if (!copy) return false;
    if (void* p = gmem::global_lock(copy)) {
      if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
      gmem::global_unlock(copy);
    }
    const auto h = reinterpret_cast<std::uintptr_t>(copy);
    {
      Bridge& b = bridge();
      std::lock_guard<std::mutex> lock(b.m);
      b.copies[h] = {fromPid, original};
    }
    d->lParam = d->message == WM_DDE_EXECUTE ? static_cast<LPARAM>(h)
                                             : pack_dde_lparam(d->message, h, static_cast<std::uintptr_t>(lv));
    return true;
  }
  return false;
}

// ---- The listener ---------------------------------------------------------------------------------

bool peer_is_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

bool class_matches(HWND w, const std::u16string& cls, bool hasClass, const std::u16string& title, bool hasTitle) {
  auto fold = [](std::u16string s) {
    for (char16_t& c : s) {
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
  };
  if (hasClass && fold(get_class_name(w)) != fold(cls)) return false;
  if (hasTitle) {
    Lock lock;
    Window* win_ = win(w);
    if (!win_ || win_->text != title) return false;
  }
  return true;
}

std::vector<std::uint32_t> published_windows() {
  std::vector<std::uint32_t> out;
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  for (auto it = b.published.begin(); it != b.published.end();) {
    if (!is_window(hp(*it))) {
      it = b.published.erase(it);
    } else {
      out.push_back(*it);
      ++it;
    }
  }
  return out;
}

void answer(int fd, Status status, std::int64_t result) {
  Writer w;
  w.u32(status);
  w.u64(static_cast<std::uint64_t>(result));
  send_frame(fd, w);
}

// Delivers a send to a window of this process (on its own thread).
Status deliver(std::uint32_t senderPid, std::uint32_t target, const Decoded& d, std::uint32_t timeout, LRESULT* out) {
  if (!is_published(target) || !is_window(hp(target))) return kNoWindow;
  outgoing_bridge_pid() = senderPid;
  LRESULT r = 0;
  const bool ok = send_message_timeout(hp(target), d.message, d.wParam, d.lParam, SMTO_NORMAL, timeout, &r);
  outgoing_bridge_pid() = 0;
  *out = r;
  return ok ? kOk : kTimeout;
}

void serve_connection(int fd) {
  std::vector<std::uint8_t> frame;
  if (!peer_is_user(fd) ||
      !read_frame(fd, &frame, std::chrono::steady_clock::now() + std::chrono::seconds(10), {}, nullptr)) {
    ::close(fd);
    return;
  }
  Reader r{frame.data(), frame.size()};
  const std::uint32_t kind = r.u32();
  const std::uint32_t senderPid = r.u32();
  switch (kind) {
    case kFind: {
      std::u16string cls, title;
      bool hasClass = false, hasTitle = false;
      if (!r.text(&cls, &hasClass) || !r.text(&title, &hasTitle)) break;
      std::uint32_t found = 0;
      for (std::uint32_t h : published_windows()) {
        if (class_matches(hp(h), cls, hasClass, title, hasTitle)) {
          found = h;
          break;
        }
      }
      answer(fd, found ? kOk : kNoWindow, found);
      ::close(fd);
      return;
    }
    case kOwns: {
      const std::uint32_t h = r.u32();
      if (!r.ok) break;
      answer(fd, is_published(h) && is_window(hp(h)) ? kOk : kNoWindow, 0);
      ::close(fd);
      return;
    }
    case kSend:
    case kPost: {
      const std::uint32_t target = r.u32();
      const std::uint32_t timeout = std::min(r.u32(), kBridgeSendTimeout);
      Decoded d;
      if (!r.ok || !decode_message(r, &d, senderPid)) break;
      if (kind == kPost) {
        const bool ok = is_published(target) && post_message(hp(target), d.message, d.wParam, d.lParam);
        if (!ok && d.message != WM_COPYDATA) {
          // A block copied for a message that cannot be delivered goes again.
          HGLOBAL block;
          std::uintptr_t other;
          if (block_of(d.message, d.lParam, &block, &other)) {
            {
              Bridge& b = bridge();
              std::lock_guard<std::mutex> lock(b.m);
              b.copies.erase(reinterpret_cast<std::uintptr_t>(block));
            }
            gmem::global_free(block);
          }
        }
        answer(fd, ok ? kOk : kNoWindow, 0);
        ::close(fd);
        return;
      }
      if (d.message == WM_COPYDATA && d.cds.dwData == kTestInputTag && test_input_on()) {
        // Records of the test input channel: queued, not given to the window.
        const bool there = is_published(target) && is_window(hp(target));
        const std::string_view records(reinterpret_cast<const char*>(d.data.data()), d.data.size());
        answer(fd, there ? kOk : kNoWindow, there && queue_test_input(hp(target), records) ? 1 : 0);
        ::close(fd);
        return;
      }
      LRESULT result = 0;
      const Status s = deliver(senderPid, target, d, timeout, &result);
      answer(fd, s, result);
      ::close(fd);
      return;
    }
    case kBroadcast: {
      const std::uint32_t timeout = std::min(r.u32(), kBridgeSendTimeout);
      Decoded d;
      if (!r.ok || !decode_message(r, &d, senderPid)) break;
      for (std::uint32_t h : published_windows()) {
        Lock lock;
        Window* w = win(h);
        const bool top = w && !(w->style & WS_CHILD) && !w->messageOnly;
        lock.unlock();
        LRESULT ignored = 0;
        if (top) deliver(senderPid, h, d, timeout, &ignored);
      }
      answer(fd, kOk, 0);
      ::close(fd);
      return;
    }
    default: break;
  }
  // A frame that does not read as a request is refused.
  answer(fd, kRefused, 0);
  ::close(fd);
}

bool start_endpoint() {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  const std::string path = socket_path(my_pid());
  if (b.listening && b.listenPath == path) return true;
  if (b.listening) {
    // The folder changed: the endpoint moves (the old listener's accept fails and it ends).
    ::shutdown(b.listenFd, SHUT_RDWR);
    ::close(b.listenFd);
    ::unlink(b.listenPath.c_str());
    b.listening = false;
  }
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 64) != 0) {
    ::close(fd);
    return false;
  }
  b.listenFd = fd;
  b.listenPath = path;
  b.listening = true;
  std::thread([fd] {
    for (;;) {
      const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the endpoint closed
      }
      std::thread(serve_connection, c).detach();
    }
  }).detach();
  // The endpoint goes with the process.
  static const bool atExit = [] {
    std::atexit([] {
      Bridge& br = bridge();
      std::lock_guard<std::mutex> g(br.m);
      if (br.listening) ::unlink(br.listenPath.c_str());
    });
    return true;
  }();
  (void)atExit;
  return true;
}

Writer request(Kind kind) {
  Writer w;
  w.u32(kind);
  w.u32(my_pid());
  return w;
}

// The peer that owns a handle no window of this process has.
bool resolve(HWND window, Foreign* out) {
  const auto h = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
  if (!h || reinterpret_cast<std::uintptr_t>(window) > 0xFFFFFFFFu) return false;
  for (std::uint32_t pid : peers()) {
    Writer w = request(kOwns);
    w.u32(h);
    std::vector<std::uint8_t> reply;
    if (!call_peer(pid, w, 2000, &reply, nullptr)) continue;
    Reader r{reply.data(), reply.size()};
    if (r.u32() == kOk && r.ok) {
      *out = Foreign{pid, h};
      return true;
    }
  }
  return false;
}

// Is the send for another process? The local handle and the foreign window.
bool target_of(HWND window, Foreign* f, HWND* local) {
  *local = window;
  if (foreign_of(window, f)) return true;
  if (is_window(window)) return false;
  if (!resolve(window, f)) return false;
  *local = proxy_for(f->pid, f->handle);
  return true;
}

}  // namespace

bool publish_window(HWND window) {
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop || (w->style & WS_CHILD) || w->messageOnly) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  Foreign f;
  if (foreign_of(window, &f)) return false;
  if (!start_endpoint()) {
    set_error(ERROR_ACCESS_DENIED);
    return false;
  }
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  b.published.insert(hv(window));
  return true;
}

bool unpublish_window(HWND window) {
  Bridge& b = bridge();
  std::lock_guard<std::mutex> lock(b.m);
  return b.published.erase(hv(window)) != 0;
}

std::uint32_t bridged_sender_pid() { return incoming_bridge_pid(); }

std::uint32_t window_process_id(HWND window) {
  Foreign f;
  if (foreign_of(window, &f)) return f.pid;
  return is_window(window) ? my_pid() : 0;
}

namespace detail {

std::uint32_t& outgoing_bridge_pid() {
  thread_local std::uint32_t pid = 0;
  return pid;
}

std::uint32_t& incoming_bridge_pid() {
  thread_local std::uint32_t pid = 0;
  return pid;
}

bool bridge_proxy(HWND window) {
  if (g_proxies.load(std::memory_order_acquire) == 0) return false;
  Foreign f;
  return foreign_of(window, &f);
}

bool bridge_send(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, std::uint32_t milliseconds,
                 LRESULT* result, bool* ok) {
  *ok = false;
  *result = 0;
  Foreign f;
  HWND local = nullptr;
  if (!target_of(window, &f, &local)) return false;
  if (!crosses(message)) {
    set_error(ERROR_INVALID_PARAMETER);
    return true;
  }
  const std::uint32_t timeout = milliseconds == 0xFFFFFFFFu ? kBridgeSendTimeout : milliseconds;
  Writer w = request(kSend);
  w.u32(f.handle);
  w.u32(timeout);
  if (!encode_message(w, message, wParam, lParam, f.pid)) {
    set_error(ERROR_INVALID_PARAMETER);
    return true;
  }
  std::vector<std::uint8_t> reply;
  bool timedOut = false;
  // A little longer than the peer's own wait, so that its answer wins.
  if (!call_peer(f.pid, w, timeout + 500, &reply, &timedOut)) {
    if (timedOut) {
      set_error(ERROR_TIMEOUT);
    } else {
      forget_proxy(local);
      set_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    return true;
  }
  Reader r{reply.data(), reply.size()};
  const std::uint32_t status = r.u32();
  const auto value = static_cast<LRESULT>(r.u64());
  if (!r.ok || status == kRefused) {
    set_error(ERROR_INVALID_PARAMETER);
  } else if (status == kNoWindow) {
    forget_proxy(local);
    set_error(ERROR_INVALID_WINDOW_HANDLE);
  } else if (status == kTimeout) {
    set_error(ERROR_TIMEOUT);
  } else {
    *result = value;
    *ok = true;
  }
  return true;
}

bool bridge_post(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam, bool* ok) {
  *ok = false;
  Foreign f;
  HWND local = nullptr;
  if (!target_of(window, &f, &local)) return false;
  Writer w = request(kPost);
  w.u32(f.handle);
  w.u32(0);
  if (!crosses(message) || !encode_message(w, message, wParam, lParam, f.pid)) {
    set_error(ERROR_INVALID_PARAMETER);
    return true;
  }
  std::vector<std::uint8_t> reply;
  if (!call_peer(f.pid, w, 5000, &reply, nullptr)) {
    forget_proxy(local);
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  Reader r{reply.data(), reply.size()};
  if (r.u32() != kOk || !r.ok) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return true;
  }
  // A block posted to another process was copied there and the receiver owns
  // the copy: data the sender gave away (the release bit of its flags word)
  // goes here, as the receiver frees its copy there.
  HGLOBAL block = nullptr;
  std::uintptr_t other = 0;
  if ((message == WM_DDE_DATA || message == WM_DDE_POKE) && block_of(message, lParam, &block, &other)) {
    bool release = false;
    if (auto* p = static_cast<const std::uint8_t*>(gmem::global_lock(block))) {
      release = gmem::global_size(block) >= 2 && (p[1] & 0x20);  // bit 13 of the first word
      gmem::global_unlock(block);
    }
    if (release) gmem::global_free(block);
  }
  *ok = true;
  return true;
}

HWND bridge_find(const char16_t* className, const char16_t* title) {
  if (className && reinterpret_cast<std::uintptr_t>(className) < 0x10000) return nullptr;
  for (std::uint32_t pid : peers()) {
    Writer w = request(kFind);
    w.text(className);
    w.text(title);
    std::vector<std::uint8_t> reply;
    if (!call_peer(pid, w, 2000, &reply, nullptr)) continue;
    Reader r{reply.data(), reply.size()};
    const std::uint32_t status = r.u32();
    const auto handle = static_cast<std::uint32_t>(r.u64());
    if (r.ok && status == kOk && handle) return proxy_for(pid, handle);
  }
  return nullptr;
}

void bridge_broadcast(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!crosses(message) || message == WM_COPYDATA) return;
  const std::vector<std::uint32_t> ps = peers();
  if (ps.empty()) return;
  for (std::uint32_t pid : ps) {
    Writer w = request(kBroadcast);
    w.u32(kBridgeSendTimeout);
    if (!encode_message(w, message, wParam, lParam, pid)) return;
    std::vector<std::uint8_t> reply;
    call_peer(pid, w, kBridgeSendTimeout + 500, &reply, nullptr);
  }
}

}  // namespace detail
}  // namespace kvp::usr
