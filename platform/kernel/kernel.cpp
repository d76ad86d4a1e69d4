#include "platform/kernel/kernel.h"
#include "platform/kernel/thread_hooks.h"

#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace kvp::kernel {

void* vm_reserve(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

bool vm_commit(void* address, std::size_t bytes) {
  return ::mprotect(address, bytes, PROT_READ | PROT_WRITE) == 0;
}

bool vm_decommit(void* address, std::size_t bytes) {
  // Give the pages back and make the range inaccessible again; a later commit sees zeros.
  if (::madvise(address, bytes, MADV_DONTNEED) != 0) return false;
  return ::mprotect(address, bytes, PROT_NONE) == 0;
}

bool vm_release(void* address, std::size_t bytes) { return ::munmap(address, bytes) == 0; }

std::uint32_t page_size() {
  static const std::uint32_t size = static_cast<std::uint32_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::uint32_t processor_count() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<std::uint32_t>(n) : 1u;
}

AddressSpace address_space() {
  // 47 bits of user address space unless a resource limit says less.
  std::uint64_t total = std::uint64_t{1} << 47;
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY && lim.rlim_cur < total) total = lim.rlim_cur;
  std::uint64_t used = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long pages = 0;
    if (std::fscanf(f, "%llu", &pages) == 1) used = pages * page_size();
    std::fclose(f);
  }
  return {total, used < total ? total - used : 0};
}

namespace {

// Each thread asks the system for its id once; a forked child (one thread,
// a new id) forgets the copy it inherited.
thread_local std::uint32_t t_thread_id = 0;

void forget_thread_id_in_child() { t_thread_id = 0; }

[[maybe_unused]] const int kForkHook = ::pthread_atfork(nullptr, nullptr, forget_thread_id_in_child);

}  // namespace

namespace {

struct ExitHooks {
  std::mutex m;
  std::vector<void (*)(std::uint32_t)> hooks;
};
ExitHooks& exit_hooks() {
  static auto* h = new ExitHooks();
  return *h;
}

// Made in each thread the first time it asks for its id; its destruction at
// the thread's end runs the hooks.
struct ThreadExit {
  std::uint32_t id = 0;
  ~ThreadExit() {
    std::vector<void (*)(std::uint32_t)> hooks;
    {
      ExitHooks& h = exit_hooks();
      std::lock_guard<std::mutex> lock(h.m);
      hooks = h.hooks;
    }
    for (auto* hook : hooks) hook(id);
  }
};

}  // namespace

std::uint32_t current_thread_id() {
  if (t_thread_id == 0) {
    t_thread_id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    thread_local ThreadExit t_exit;
    t_exit.id = t_thread_id;
  }
  return t_thread_id;
}

void add_thread_exit_hook(void (*hook)(std::uint32_t thread)) {
  if (!hook) return;
  ExitHooks& h = exit_hooks();
  std::lock_guard<std::mutex> lock(h.m);
  if (std::find(h.hooks.begin(), h.hooks.end(), hook) == h.hooks.end()) h.hooks.push_back(hook);
}
void remove_thread_exit_hook(void (*hook)(std::uint32_t thread)) {
  ExitHooks& h = exit_hooks();
  std::lock_guard<std::mutex> lock(h.m);
  std::erase(h.hooks, hook);
}
std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }
void yield_thread() { ::sched_yield(); }
void sleep_ms(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::optional<std::u16string> get_env(std::u16string_view name) {
  const char* v = ::getenv(text::to_utf8(name).c_str());
  if (!v) return std::nullopt;
  return text::from_utf8(v);
}

bool set_env(std::u16string_view name, std::optional<std::u16string_view> value) {
  const std::string n = text::to_utf8(name);
  if (!value) return ::unsetenv(n.c_str()) == 0;
  return ::setenv(n.c_str(), text::to_utf8(*value).c_str(), 1) == 0;
}

const char* get_env8(const char* name) { return ::getenv(name); }

HMODULE module_of(const void* address) {
  Dl_info info{};
  if (::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

namespace {

// Where the main program is mapped: its program headers lie in its image.
const void* main_program_base() {
  const auto* headers = reinterpret_cast<const void*>(::getauxval(AT_PHDR));
  Dl_info info{};
  return headers && ::dladdr(headers, &info) != 0 ? info.dli_fbase : nullptr;
}

}  // namespace

std::u16string module_path(HMODULE module) {
  if (!module) return executable_path();
  Dl_info info{};
  if (::dladdr(module, &info) == 0) return {};
  // The main program reports its name as given on the command line, which
  // may be relative to a folder that is no longer the current one: its path
  // is the one the system keeps.
  if (!info.dli_fname || !*info.dli_fname || info.dli_fbase == main_program_base()) return executable_path();
  // A library loaded by a relative name: resolved against the current folder.
  char buf[PATH_MAX];
  if (::realpath(info.dli_fname, buf)) return text::from_utf8(buf);
  return text::from_utf8(info.dli_fname);
}

std::u16string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return text::from_utf8(buf);
}

bool debugger_present() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool traced = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      traced = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return traced;
}

void debug_break() {
  if (debugger_present()) ::raise(SIGTRAP);
}

namespace {
// Major 6, minor 1, build 7601 in the high word: an NT-family system.
constexpr std::uint32_t kSystemVersion = 0x1DB10106u;
std::atomic<std::uint32_t> g_versionOverride{0};
}  // namespace

std::uint32_t get_version() {
  const std::uint32_t v = g_versionOverride.load(std::memory_order_relaxed);
  return v ? v : kSystemVersion;
}

void set_version(std::uint32_t version) { g_versionOverride.store(version, std::memory_order_relaxed); }

namespace {
std::atomic<std::uint32_t> g_lcidOverride{0};
}  // namespace

std::uint32_t get_system_default_lcid() {
  const std::uint32_t v = g_lcidOverride.load(std::memory_order_relaxed);
  return v ? v : 0x409u;
}

void set_system_default_lcid(std::uint32_t lcid) { g_lcidOverride.store(lcid, std::memory_order_relaxed); }

namespace {
std::optional<std::u16string> fitting(const char* name, std::size_t capacity) {
  if (name == nullptr || *name == 0) return std::nullopt;
  std::u16string text = kvp::text::from_utf8(name);
  if (capacity == 0 || text.size() > capacity - 1) return std::nullopt;
  return text;
}
}  // namespace

std::optional<std::u16string> computer_name(std::size_t capacity) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
  // The first label only, as the system's computer name is.
  if (char* dot = std::strchr(host, '.')) *dot = 0;
  return fitting(host, capacity);
}

std::optional<std::u16string> user_name(std::size_t capacity) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
    return fitting(found->pw_name, capacity);
  return fitting(std::getenv("USER"), capacity);
}

}  // namespace kvp::kernel
