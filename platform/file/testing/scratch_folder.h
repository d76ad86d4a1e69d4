#pragma once
// For tests: a new, empty scratch folder made with mkdtemp. A name made of
// the process id can be one that a killed run left behind, its files
// included, since ids come round again within minutes on a busy machine.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace kvp::testing {

// A new folder in the temporary folder whose name starts with prefix; the
// empty path when none could be made. The caller removes it.
inline std::filesystem::path make_scratch_folder(const std::string& prefix) {
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  return ::mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

// A configuration folder of the process's own while the object lives:
// XDG_CONFIG_HOME names a new scratch folder, so that the registry, the
// profile and whatever else is kept in the user's configuration folder
// (~/.config) goes there, programs the tests start included. A test that
// sets the registry folder or the profile back to their defaults stays in
// it. The object puts the variable back and removes the folder. A program
// started by a test program (KV_TEST_CONFIG_HOME names the folder its parent
// made, and XDG_CONFIG_HOME still does) shares its parent's folder, and a
// child forked from the process leaves it to its parent. Without a folder
// the process stops: a test never writes the user's own settings.
class ScratchConfigHome {
 public:
  ScratchConfigHome() : owner_(::getpid()) {
    const char* given = ::getenv("XDG_CONFIG_HOME");
    const char* parents = ::getenv("KV_TEST_CONFIG_HOME");
    if (given && parents && *parents && std::string(given) == parents) {
      folder_ = parents;
      return;
    }
    folder_ = make_scratch_folder("kvconfig.");
    if (folder_.empty()) {
      std::perror("kvp::testing::ScratchConfigHome: no scratch folder");
      std::abort();
    }
    made_ = true;
    if (given) old_ = given;
    ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    ::setenv("KV_TEST_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~ScratchConfigHome() {
    if (!made_ || ::getpid() != owner_) return;
    if (old_) ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("KV_TEST_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchConfigHome(const ScratchConfigHome&) = delete;
  ScratchConfigHome& operator=(const ScratchConfigHome&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  pid_t owner_;
  bool made_ = false;
  std::optional<std::string> old_;
};

}  // namespace kvp::testing
