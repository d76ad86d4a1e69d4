// The per-user bridge folder.
#include "platform/user/bridge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "platform/kernel/kernel.h"

namespace kvp::usr {

namespace {

struct Folder {
  std::mutex m;
  std::u16string chosen;  // set by tests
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
}

}  // namespace kvp::usr
