/*
 * Reads whole files, replaces them under a lock and compares names without regard to case. A
 * writer opens a LockedFile, reads the content through it and hands the new bytes to replace(),
 * which fills a temporary file and renames it over the old one. Functions that can fail return 0
 * or an errno value. The FileId they fill in lets a caller tell later, through stat_file, whether
 * the file has changed.
 */
#include "platform/registry/filestore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace kvp::detail {
namespace {

// Null means no hook. Atomic, so it can be set while another thread is saving.
std::atomic<void (*)()> g_save_hook{nullptr};

// Times are folded into nanoseconds: 2 s and 5 ns give 2000000005. The change time is kept too, as
// it moves even when a program sets the modification time back.
FileId id_of(const struct stat& st) {
  FileId id;
  id.exists = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

// Reads from the current position to the end; after an error, out holds what was read so far.
int read_fd(int fd, std::string* out) {
  out->clear();
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    out->append(buf, static_cast<std::size_t>(n));
  }
}

// write may take fewer bytes than asked, so the loop moves on by what was taken until nothing is
// left.
int write_fd(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Follows symbolic links of an existing path, so saves replace the target.
std::string resolve_links(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // With a null buffer realpath allocates the result, which is why it is freed below.
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string r(real);
  std::free(real);
  return r;
}

// Maps one code point to one code point, so a letter whose upper case is several letters, such as
// the German sharp s, stays as it is.
char32_t upper(char32_t c) { return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); }

// The next code point of s at *i (a lone surrogate stands for itself).
char32_t next_cp(std::u16string_view s, std::size_t* i) {
  char32_t c = s[(*i)++];
  // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The caller must make sure that *i is
  // inside s.
  if (c >= 0xD800 && c <= 0xDBFF && *i < s.size() && s[*i] >= 0xDC00 && s[*i] <= 0xDFFF) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[(*i)++] - 0xDC00);
  }
  return c;
}

}  // namespace

std::string to_path8(std::u16string_view path) { return text::to_utf8(path); }

int read_whole_file(const std::string& path, std::string* out, FileId* id) {
  out->clear();
  *id = FileId{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    // Saved first, because close may change errno.
    const int e = errno;
    ::close(fd);
    return e;
  }
  // Opening a folder for reading succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  const int e = read_fd(fd, out);
  ::close(fd);
  // st was taken before the read, so a change made during the read can show up as a different id
  // later. A failed read leaves exists false.
  if (e == 0) *id = id_of(st);
  return e;
}

int stat_file(const std::string& path, FileId* id) {
  *id = FileId{};
  struct stat st;
  // A missing file is an answer, not an error: the result is 0 and exists stays false.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  *id = id_of(st);
  return 0;
}

// Works from the top down by recursion: for "/a/b/c" with only "/a" present, it makes "/a/b" and
// then "/a/b/c".
int make_folders(const std::string& path) {
  if (path.empty()) return 0;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    const int e = make_folders(path.substr(0, slash));
    if (e != 0) return e;
  }
  // EEXIST is accepted because another process may have made the folder since the stat above.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

int LockedFile::open(const std::string& path, bool create, mode_t mode) {
  path_ = resolve_links(path);
  // Each round either holds the current version or saw it replaced by a
  // save; a bounded number of rounds keeps a broken file system from
  // looping for ever.
  for (int round = 0; round < 1000; ++round) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), mode);
    if (fd < 0) return errno;
    int rc;
    do {
      rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int e = errno;
      ::close(fd);
      return e;
    }
    struct stat held, now;
    // While this process waited for the lock, its holder may have renamed a new file into place.
    // The lock then belongs to a file no longer at the path, which shows as another inode, and the
    // round starts over.
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
        held.st_ino == now.st_ino) {
      fd_ = fd;
      return 0;
    }
    ::close(fd);
    // With create set, the next round makes the file again instead.
    if (!create && ::access(path_.c_str(), F_OK) != 0) return ENOENT;
  }
  return EAGAIN;
}

int LockedFile::read(std::string* out) {
  if (fd_ < 0) return EBADF;
  // Rewinds first, so the content can be read more than once.
  if (::lseek(fd_, 0, SEEK_SET) < 0) return errno;
  return read_fd(fd_, out);
}

// After the rename fd_ still refers to the replaced version, so a later read() gives the old
// content.
int LockedFile::replace(std::string_view bytes, FileId* id, bool in_place_fallback) {
  if (fd_ < 0) return EBADF;
  struct stat old;
  if (::fstat(fd_, &old) != 0) return errno;
  const mode_t mode = old.st_mode & 07777;
  const std::string tmp = path_ + ".tmp";
  // The temporary name is free: only the holder of the lock writes it, and
  // one left by a process that died half-way is simply overwritten.
  const int t = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (t < 0) {
    const int e = errno;
    if (!in_place_fallback || (e != EACCES && e != EPERM && e != EROFS)) return e;
    // No temporary file can be made beside it: write the file itself.
    if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0) return errno;
    const int w = write_fd(fd_, bytes.data(), bytes.size());
    if (w != 0) return w;
    ::fsync(fd_);
    struct stat st;
    if (::fstat(fd_, &st) != 0) return errno;
    *id = id_of(st);
    return 0;
  }
  // The hook runs with half of the bytes in the temporary file (4 of 9, say) while the file at the
  // path is still the complete old version.
  const std::size_t half = bytes.size() / 2;
  int e = write_fd(t, bytes.data(), half);
  if (e == 0) {
    run_save_hook();
    e = write_fd(t, bytes.data() + half, bytes.size() - half);
  }
  // The mode given to open is narrowed by the umask and ignored for a leftover temporary file, so
  // it is set again here.
  if (e == 0 && ::fchmod(t, mode) != 0) e = errno;
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete content.
  if (e == 0 && ::fsync(t) != 0) e = errno;
  struct stat st;
  if (e == 0 && ::fstat(t, &st) != 0) e = errno;
  // Closed even after a failure, but the first error is the one returned.
  if (::close(t) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(tmp.c_str(), path_.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(tmp.c_str());
    return e;
  }
  *id = id_of(st);
  // Syncing the folder makes the rename itself durable. Failure here is ignored, since the new
  // version is already in place.
  const int dir = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

void run_save_hook() {
  // Loaded once, so the pointer tested is the one called.
  if (auto hook = g_save_hook.load()) hook();
}

bool equal_nocase(std::u16string_view a, std::u16string_view b) { return compare_nocase(a, b) == 0; }

// Two indexes are needed because a code point takes one or two units. When one name is the start
// of the other, the shorter sorts first: "key" against "Keys" gives -1.
int compare_nocase(std::u16string_view a, std::u16string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = upper(next_cp(a, &i));
    const char32_t y = upper(next_cp(b, &j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace kvp::detail

namespace kvp::reg {
void set_save_hook(void (*hook)()) { detail::g_save_hook.store(hook); }
}  // namespace kvp::reg
