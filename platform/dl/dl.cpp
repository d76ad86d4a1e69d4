// Dynamic libraries over dlopen.
#include "platform/dl/dl.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/file/file.h"

namespace kvp {
namespace dl {
namespace {

thread_local std::string g_last_error;

void fail(std::string why) { g_last_error = std::move(why); }

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// The part of a name after its last separator.
std::u16string_view file_part(std::u16string_view name) {
  std::size_t i = name.size();
  while (i > 0 && !is_separator(name[i - 1])) --i;
  return name.substr(i);
}

// The key of a library name among the test doubles: the file name without
// case and without a ".dll" extension.
std::string double_key(std::u16string_view name) {
  std::string key = folded(text::to_utf8(file_part(name)));
  if (ends_with(key, ".dll")) key.resize(key.size() - 4);
  return key;
}

struct Loaded {
  void* handle;
  std::uint32_t refs;
};

struct State {
  std::mutex lock;
  std::map<void*, Loaded> loaded;  // by load address
  std::map<std::string, std::string> doubles;
};

State& state() {
  static State* s = new State;  // lives to the end of the process
  return *s;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The file in folder that one of the candidates names: the exact name first,
// then a name that differs only in case (two such names are ambiguous).
std::optional<std::string> find_in_folder(std::string_view folder, const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) {
    std::string path = join(folder, c);
    if (is_regular_file(path)) return path;
  }
  DIR* dir = ::opendir(std::string(folder).c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  bool ambiguous = false;
  for (const std::string& c : candidates) {
    const std::string want = folded(c);
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
      if (folded(e->d_name) != want) continue;
      std::string path = join(folder, e->d_name);
      if (!is_regular_file(path)) continue;
      if (found) ambiguous = true;
      found = std::move(path);
    }
    if (found) break;
  }
  ::closedir(dir);
  if (ambiguous) {
    fail("more than one file differs from the library name only in case");
    return std::nullopt;
  }
  return found;
}

// The load address of the object behind a dlopen handle.
void* base_of(void* handle) {
  link_map* map = nullptr;
  if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  Dl_info info{};
  if (::dladdr(map->l_ld, &info) == 0) return nullptr;
  return info.dli_fbase;
}

// Opens a host file or a bare name for the loader's search; the module's
// load address, or null.
HMODULE open(const std::string& what) {
  void* handle = ::dlopen(what.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    fail(why ? why : "cannot load " + what);
    return nullptr;
  }
  void* base = base_of(handle);
  if (!base) {
    ::dlclose(handle);
    fail("cannot find the load address of " + what);
    return nullptr;
  }
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto [it, added] = s.loaded.try_emplace(base, Loaded{handle, 0});
  ++it->second.refs;
  if (!added && it->second.handle != handle) ::dlclose(handle);  // not expected: one object, one handle
  return base;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The host folder of the module that holds address.
std::string module_folder(const void* address) {
  if (address) {
    Dl_info info{};
    if (::dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
      return folder_of(info.dli_fname);
  }
  return folder_of(text::to_utf8(kernel::executable_path()));
}

// The host folder of a Windows folder name.
std::optional<std::string> host_folder(std::u16string_view folder) {
  if (folder.empty()) return std::nullopt;
  return file::host_path(folder);
}

std::optional<std::string> double_for(std::u16string_view name) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = s.doubles.find(double_key(name));
  if (it == s.doubles.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::vector<std::string> host_names(std::u16string_view name) {
  const std::u16string_view file = file_part(name);
  if (file.empty()) return {};
  std::string stem = text::to_utf8(file);
  const std::string low = folded(stem);
  if (ends_with(low, ".so") || low.find(".so.") != std::string::npos) return {stem};
  if (ends_with(low, ".dll"))
    stem.resize(stem.size() - 4);
  else if (stem.back() == '.')
    stem.pop_back();  // a trailing dot says "no extension"
  if (stem.empty()) return {};
  std::vector<std::string> out{"lib" + stem + ".so"};
  if (stem.size() > 3 && folded(stem.substr(0, 3)) == "lib") out.push_back(stem + ".so");
  return out;
}

// System libraries whose calls the platform layer answers itself: the name
// stands for the platform's own shared object ("ole32.dll" is not one of them).
std::optional<std::string> platform_answers(std::u16string_view name) {
  std::string low = folded(text::to_utf8(file_part(name)));
  if (ends_with(low, ".dll")) low.resize(low.size() - 4);
  if (low != "rpcrt4") return std::nullopt;
  const std::string self = module_file(kernel::module_of(reinterpret_cast<const void*>(&host_names)));
  if (self.empty()) return std::nullopt;
  return self;
}

HMODULE load_library_in(std::string_view folder, std::u16string_view name) {
  if (std::optional<std::string> file = double_for(name)) return open(*file);
  if (std::optional<std::string> file = platform_answers(name)) return open(*file);
  const std::vector<std::string> names = host_names(name);
  if (names.empty()) {
    fail("empty library name");
    return nullptr;
  }
  g_last_error.clear();
  std::optional<std::string> path = find_in_folder(folder, names);
  if (!path) {
    if (g_last_error.empty()) fail("no " + names.front() + " in " + std::string(folder));
    return nullptr;
  }
  return open(*path);
}

HMODULE load_library_for(std::u16string_view name, const void* caller) {
  if (std::optional<std::string> file = double_for(name)) return open(*file);
  if (std::optional<std::string> file = platform_answers(name)) return open(*file);
  const std::u16string_view file = file_part(name);
  if (file.size() != name.size()) {
    // A folder is given: that folder only.
    std::u16string_view folder = name.substr(0, name.size() - file.size());
    std::optional<std::string> host = folder.size() == 1 ? std::optional<std::string>(file::host_path(u"\\"))
                                                         : host_folder(folder.substr(0, folder.size() - 1));
    if (!host) {
      fail("the folder of " + text::to_utf8(name) + " is not reachable");
      return nullptr;
    }
    return load_library_in(*host, file);
  }
  const std::vector<std::string> names = host_names(name);
  if (names.empty()) {
    fail("empty library name");
    return nullptr;
  }
  if (HMODULE m = load_library_in(module_folder(caller), name)) return m;
  // The loader's search. A bare name is never looked up in the current
  // folder by the loader (unless the user's LD_LIBRARY_PATH says so).
  for (const std::string& n : names) {
    if (HMODULE m = open(n)) return m;
    const std::string low = folded(n);
    if (low != n)
      if (HMODULE m = open(low)) return m;
  }
  return nullptr;
}

HMODULE load_library(std::u16string_view name) { return load_library_for(name, __builtin_return_address(0)); }

namespace {

// The plain C name of a name in the decorated form of a function called by
// the callee-pops convention ("_name@8": underscore, name, '@', the bytes of
// its arguments); empty for any other name. Libraries here export plain names.
std::string_view undecorated(std::string_view name) {
  const std::size_t at = name.rfind('@');
  if (name.size() < 4 || name[0] != '_' || at == std::string_view::npos || at < 2 || at + 1 == name.size()) return {};
  for (std::size_t i = at + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return {};
  return name.substr(1, at - 1);
}

void* find_export(HMODULE module, std::string_view name) {
  const std::string symbol(name);
  if (!module) {
    ::dlerror();
    void* p = ::dlsym(RTLD_DEFAULT, symbol.c_str());
    if (!p) fail("no export " + symbol);
    return p;
  }
  void* handle = nullptr;
  bool temporary = false;
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.loaded.find(module);
    if (it != s.loaded.end()) handle = it->second.handle;
  }
  if (!handle) {
    // A module loaded with the process (the executable, kvplatform itself).
    Dl_info info{};
    if (::dladdr(module, &info) == 0 || info.dli_fbase != module) {
      fail("not a module handle");
      return nullptr;
    }
    handle = ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) handle = ::dlopen(nullptr, RTLD_LAZY);
    temporary = true;
  }
  ::dlerror();
  void* p = ::dlsym(handle, symbol.c_str());
  if (p) {
    // Only the module's own exports count, not those of what it depends on.
    Dl_info info{};
    if (::dladdr(p, &info) == 0 || info.dli_fbase != module) p = nullptr;
  }
  if (temporary) ::dlclose(handle);
  if (!p) fail("no export " + symbol);
  return p;
}

}  // namespace

void* get_proc_address(HMODULE module, std::string_view name) {
  if (void* p = find_export(module, name)) return p;
  const std::string_view plain = undecorated(name);
  if (plain.empty()) return nullptr;
  if (void* p = find_export(module, plain)) return p;
  fail("no export " + std::string(name));
  return nullptr;
}

bool free_library(HMODULE module) {
  void* handle = nullptr;
  {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.loaded.find(module);
    if (it == s.loaded.end()) {
      fail("not a loaded module");
      return false;
    }
    handle = it->second.handle;
    if (--it->second.refs == 0) s.loaded.erase(it);
  }
  return ::dlclose(handle) == 0;
}

namespace {

struct LoadedSearch {
  std::vector<std::string> names;  // folded
  HMODULE found = nullptr;
};

int match_loaded(dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<LoadedSearch*>(data);
  const char* path = info->dlpi_name;
  if (!path || !*path) return 0;
  std::string_view file(path);
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) file = file.substr(slash + 1);
  const std::string low = folded(file);
  for (const std::string& n : search->names) {
    if (low != n) continue;
    Dl_info di{};
    // The load address as module_of gives it: the object's first mapped byte.
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
      const void* at = reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
      if (::dladdr(at, &di) != 0 && di.dli_fbase) search->found = di.dli_fbase;
      break;
    }
    return search->found ? 1 : 0;
  }
  return 0;
}

}  // namespace

HMODULE loaded_module(std::u16string_view name) {
  if (std::optional<std::string> file = double_for(name)) {
    void* handle = ::dlopen(file->c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* base = base_of(handle);
    ::dlclose(handle);
    return base;
  }
  LoadedSearch search;
  for (const std::string& n : host_names(name)) search.names.push_back(folded(n));
  if (search.names.empty()) return nullptr;
  ::dl_iterate_phdr(match_loaded, &search);
  return search.found;
}

bool is_loaded(std::u16string_view name) { return loaded_module(name) != nullptr; }

std::string module_file(HMODULE module) {
  Dl_info info{};
  if (!module || ::dladdr(module, &info) == 0 || !info.dli_fname) return {};
  char buf[PATH_MAX];
  if (::realpath(info.dli_fname, buf)) return buf;
  return info.dli_fname;
}

std::string last_error() { return g_last_error; }

void set_library_double(std::u16string_view name, std::optional<std::string> host_file) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  const std::string key = double_key(name);
  if (host_file)
    s.doubles[key] = std::move(*host_file);
  else
    s.doubles.erase(key);
}

void clear_library_doubles() {
  State& s = state();
  std::lock_guard<std::mutex> g(s.lock);
  s.doubles.clear();
}

}  // namespace dl
}  // namespace kvp
