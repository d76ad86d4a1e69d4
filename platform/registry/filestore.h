#pragma once
// Helpers shared by the registry and the profile files: whole-file reads,
// saves by temporary file and rename under an exclusive lock, and names
// compared without regard to case. Internal to kvplatform.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace kvp::detail {

// What identifies one version of a file: a save always makes a new file.
struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// A UTF-16 path as the 8-bit path of the file system.
std::string to_path8(std::u16string_view path);

// Reads a whole file. Returns 0, or the errno (ENOENT when it is missing);
// *id receives the identity of the version read.
int read_whole_file(const std::string& path, std::string* out, FileId* id);

// The identity of the file's current version (exists = false when it is
// missing). Returns 0 or the errno of anything but a missing file.
int stat_file(const std::string& path, FileId* id);

// Creates a folder and its missing parents. Returns 0 or the errno.
int make_folders(const std::string& path);

// The folder part of a path ("." when it has none).
std::string folder_of(const std::string& path);

// A file held under an exclusive lock (flock) for a read-modify-write.
// Saves write "<path>.tmp" and rename it over the file, so the lock always
// belongs to the current version: open() checks, once it holds the lock,
// that the file it locked is still the one at the path, and tries again
// when a save of another process replaced it in the meantime.
class LockedFile {
 public:
  LockedFile() = default;
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  ~LockedFile();

  // Opens for writing and locks. create: make the file (empty) when it is
  // missing; otherwise a missing file gives ENOENT. Symbolic links are
  // followed, so the link stays and its target is replaced. Returns 0 or the errno.
  int open(const std::string& path, bool create, mode_t mode);
  // The content of the locked version.
  int read(std::string* out);
  // Replaces the file's content by way of the temporary file; *id receives
  // the identity of the new version. Returns 0 or the errno. With
  // in_place_fallback, a folder where no temporary file can be made gets
  // the content written into the locked file itself.
  int replace(std::string_view bytes, FileId* id, bool in_place_fallback = false);

 private:
  std::string path_;
  int fd_ = -1;
};

// Runs the save hook, if one is set (see kvp::reg::set_save_hook).
void run_save_hook();

// Case-free comparison of UTF-16 names, by upper-cased code points.
bool equal_nocase(std::u16string_view a, std::u16string_view b);
int compare_nocase(std::u16string_view a, std::u16string_view b);

}  // namespace kvp::detail
