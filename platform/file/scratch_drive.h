#pragma once
// For tests: a fresh host folder mapped to a drive letter, made the current
// folder; everything is undone and removed when the object goes.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace kvp::testing {

class ScratchDrive {
 public:
  explicit ScratchDrive(char16_t letter = u'C') : letter_(letter) {
    char tmpl[] = "/tmp/kvfileXXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    char real[PATH_MAX];
    host_ = ::realpath(tmpl, real) ? real : tmpl;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
    old_root_ = file::drive_folder(letter);
    file::set_drive_folder(letter, host_);
    file::set_current_directory(root());
  }
  ~ScratchDrive() {
    if (!old_cwd_.empty() && ::chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
    file::set_drive_folder(letter_, old_root_);
    ::nftw(host_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
           FTW_DEPTH | FTW_PHYS);
  }
  ScratchDrive(const ScratchDrive&) = delete;
  ScratchDrive& operator=(const ScratchDrive&) = delete;

  // The drive's root, "X:\".
  std::u16string root() const { return std::u16string(1, letter_) + u":\\"; }
  const std::string& host() const { return host_; }

  // Creates a host file (and its folders) under the drive's folder.
  void put(const std::string& relative, const std::string& content = {}) const {
    std::string path = host_ + "/" + relative;
    for (std::size_t i = host_.size() + 1; i < path.size(); ++i) {
      if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0777);
    }
    std::ofstream(path, std::ios::binary) << content;
  }
  void mkdir(const std::string& relative) const { ::mkdir((host_ + "/" + relative).c_str(), 0777); }
  // Makes the drive's "registry" folder the registry's store, so that a test
  // reads and writes a registry of its own.
  void use_for_registry() const {
    mkdir("registry");
    const std::string folder = host_ + "/registry";
    reg::set_registry_folder(std::u16string(folder.begin(), folder.end()));
  }
  bool exists(const std::string& relative) const {
    struct stat st;
    return ::lstat((host_ + "/" + relative).c_str(), &st) == 0;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(host_ + "/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  char16_t letter_;
  std::string host_;
  std::string old_cwd_;
  std::optional<std::string> old_root_;
};

}  // namespace kvp::testing
