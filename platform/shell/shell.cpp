// Special folders over the freedesktop.org base and user directories.
#include "platform/shell/shell.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace kvp::shell {

namespace {

std::string home_folder() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  return "/";
}

std::optional<std::string> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (v && *v == '/') return std::string(v);
  return std::nullopt;
}

std::string config_home() { return absolute_env("XDG_CONFIG_HOME").value_or(home_folder() + "/.config"); }

// XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs: a quoted value that
// is absolute or starts with $HOME.
std::optional<std::string> documents_from_user_dirs() {
  std::ifstream in(config_home() + "/user-dirs.dirs");
  std::string line;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  while (std::getline(in, line)) {
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, kKey.size(), kKey) != 0) continue;
    std::string value = line.substr(at + kKey.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0) value = home_folder() + value.substr(5);
    if (value.empty() || value.front() != '/') return std::nullopt;
    return value;
  }
  return std::nullopt;
}

std::optional<std::string> host_folder(std::int32_t id) {
  switch (id) {
    case CSIDL_APPDATA:
      return config_home();
    case CSIDL_LOCAL_APPDATA:
      return absolute_env("XDG_DATA_HOME").value_or(home_folder() + "/.local/share");
    case CSIDL_PERSONAL:
      if (std::optional<std::string> d = absolute_env("XDG_DOCUMENTS_DIR")) return d;
      if (std::optional<std::string> d = documents_from_user_dirs()) return d;
      return home_folder() + "/Documents";
    default:
      return std::nullopt;
  }
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes a folder and its missing parents; the base folders of a user are
// private to the user.
bool make_folders(const std::string& path, mode_t mode) {
  if (path.empty() || is_folder(path)) return true;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_folders(path.substr(0, slash), mode)) return false;
  return ::mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && is_folder(path));
}

// The host form of a relative subfolder, or nullopt when it is absolute or
// climbs out of its base.
std::optional<std::string> relative_host(const char16_t* sub) {
  std::string out;
  std::u16string part;
  const std::u16string_view s(sub);
  if (!s.empty() && (s[0] == u'\\' || s[0] == u'/')) return std::nullopt;
  if (s.size() >= 2 && s[1] == u':') return std::nullopt;
  auto flush = [&]() -> bool {
    if (part.empty() || part == u".") {
      part.clear();
      return true;
    }
    if (part == u"..") return false;
    if (!out.empty()) out.push_back('/');
    out += text::to_utf8(part);
    part.clear();
    return true;
  };
  for (char16_t c : s) {
    if (c == u'\\' || c == u'/') {
      if (!flush()) return std::nullopt;
    } else {
      part.push_back(c);
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

HRESULT resolve(std::int32_t csidl, const char16_t* sub, char16_t* path) {
  if (!path) return E_INVALIDARG;
  path[0] = 0;
  const bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
  const std::optional<std::string> base = host_folder(csidl & ~CSIDL_FLAG_MASK);
  if (!base) return E_INVALIDARG;
  std::string full = *base;
  bool withSub = false;
  if (sub && *sub) {
    const std::optional<std::string> rel = relative_host(sub);
    if (!rel) return E_INVALIDARG;
    if (!rel->empty()) {
      full += "/" + *rel;
      withSub = true;
    }
  }
  if (!is_folder(*base)) {
    if (!create) return E_SHELL_FILE_NOT_FOUND;
    if (!make_folders(*base, 0700)) return E_FAIL;
  }
  if (withSub && !is_folder(full)) {
    if (!create) return E_SHELL_PATH_NOT_FOUND;
    if (!make_folders(full, 0777)) return E_FAIL;
  }
  const std::optional<std::u16string> win = file::from_host_path(full);
  if (!win || win->size() >= SHELL_MAX_PATH) return E_FAIL;
  win->copy(path, win->size());
  path[win->size()] = 0;
  return S_OK;
}

}  // namespace

HRESULT get_folder_path(std::int32_t csidl, char16_t* path) { return resolve(csidl, nullptr, path); }

HRESULT get_folder_path_and_sub_dir(std::int32_t csidl, const char16_t* sub_dir, char16_t* path) {
  return resolve(csidl, sub_dir, path);
}

namespace {

std::mutex& browser_lock() {
  static std::mutex m;
  return m;
}
FolderResponder& folder_responder() {
  static FolderResponder r;
  return r;
}
std::vector<BrowseRecord>& browse_log() {
  static std::vector<BrowseRecord> log;
  return log;
}

}  // namespace

bool browse_for_folder(const BrowseInfo& info, std::optional<std::u16string>* path) {
  BrowseRecord record{info.owner, info.title ? info.title : u"", info.flags, {}};
  if (info.callback) info.callback(&record, BFFM_INITIALIZED, 0, info.data);
  FolderResponder responder;
  {
    std::lock_guard<std::mutex> hold(browser_lock());
    browse_log().push_back(record);
    responder = folder_responder();
  }
  const BrowseAnswer answer = responder ? responder(record) : BrowseAnswer{};
  if (!answer.chosen) return false;
  if (path) *path = answer.path;
  return true;
}

std::intptr_t browser_message(void* browser, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* record = static_cast<BrowseRecord*>(browser);
  if (!record || message != BFFM_SETSELECTIONW || wParam != 1) return 0;
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  record->selection = text ? text : u"";
  return 1;
}

FolderResponder set_folder_responder(FolderResponder responder) {
  std::lock_guard<std::mutex> hold(browser_lock());
  FolderResponder old = std::move(folder_responder());
  folder_responder() = std::move(responder);
  return old;
}

std::vector<BrowseRecord> folder_browser_log() {
  std::lock_guard<std::mutex> hold(browser_lock());
  return browse_log();
}

void clear_folder_browser_log() {
  std::lock_guard<std::mutex> hold(browser_lock());
  browse_log().clear();
}

}  // namespace kvp::shell
