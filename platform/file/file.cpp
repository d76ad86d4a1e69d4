/*
 * Windows-style file calls are carried out here on a POSIX host. A name is first made into an
 * absolute Windows path, then its drive is replaced by a host folder and its components are
 * matched against the disk without regard to case; the host path that results goes to the system
 * call. Open files live in one table guarded by a mutex, and a handle is a number computed from
 * the slot. Sharing modes are kept as locks on bytes far past a file's content, so they also hold
 * between processes. Failures are told by the return value, with the reason in a per-thread error
 * code.
 */
#include "platform/file/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/file/view.h"
#include "platform/kernel/kernel.h"
#include "platform/sync/faultable.h"

namespace kvp::file {

namespace {

// One per thread, so a failure elsewhere cannot replace the code a caller is about to read. Most
// calls leave it as it was when they succeed; open_file and find_files also set it on success.
thread_local std::uint32_t t_last_error = 0;

std::uint32_t fail(std::uint32_t error) {
  t_last_error = error;
  return error;
}

// Takes errno by value, so pass it before another library call can change it. Several errno values
// share one code, and some callers choose a different code first: ENOTDIR becomes ERROR_DIRECTORY
// in set_current_directory and remove_directory.
std::uint32_t from_errno(int e) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

bool is_sep(char16_t c) { return c == u'\\' || c == u'/'; }
bool is_letter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
char16_t upper_ascii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Uses full Unicode case folding, not just ASCII, so strings of different length can be equal: "ß"
// matches "SS". A failure inside ICU counts as not equal.
bool equal_nocase(std::u16string_view a, std::u16string_view b) {
  UErrorCode err = U_ZERO_ERROR;
  return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                          U_FOLD_CASE_DEFAULT, &err) == 0 &&
         U_SUCCESS(err);
}

std::u16string upper(std::u16string_view s) {
  // Upper-casing can lengthen a string ("ß" becomes "SS"), hence the 8 spare units. If they are
  // too few, ICU returns the length it needs and the second call gets a buffer of just that size.
  std::u16string out(s.size() + 8, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_strToUpper(out.data(), static_cast<int32_t>(out.size()), s.data(), static_cast<int32_t>(s.size()),
                           "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    n = u_strToUpper(out.data(), n, s.data(), static_cast<int32_t>(s.size()), "", &err);
  }
  // The second call fills its buffer with no room for a terminator, which ICU reports as a
  // warning; U_FAILURE does not count warnings.
  if (U_FAILURE(err)) return std::u16string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// ---- The name space -------------------------------------------------------

std::mutex g_names;
// Index 0 is drive A. g_names guards these slots and the two folders below; it is not recursive,
// so nothing that calls drive_root may hold it.
std::optional<std::string> g_drives[26];
std::optional<std::u16string> g_app_folder;
std::optional<std::u16string> g_temp_folder;

// Splits a host path into its components, resolving "." and ".." lexically.
std::vector<std::string> host_components(std::string_view host) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < host.size()) {
    std::size_t j = host.find('/', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view c = host.substr(i, j - i);
    // A ".." with nothing left to remove is dropped: "/a/../../b" pushes a, removes it, ignores
    // the second ".." and ends as {"b"}. Empty pieces from doubled or trailing slashes vanish too.
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.emplace_back(c);
    }
    i = j + 1;
  }
  return parts;
}

// Symbolic links are resolved when the folder exists, because getcwd() reports resolved paths and
// from_host_path compares component by component: a drive set to a link would not match its own
// current directory. When realpath() fails, the path is tidied lexically.
std::string canonical_folder(const std::string& folder) {
  char buf[PATH_MAX];
  if (::realpath(folder.c_str(), buf)) return buf;
  std::string out;
  for (const auto& c : host_components(folder)) out += "/" + c;
  return out.empty() ? "/" : out;
}

// Returns a copy made under the lock, so callers can use the root while another thread changes the
// drive.
std::optional<std::string> drive_root(char16_t letter) {
  const int i = upper_ascii(letter) - u'A';
  if (i < 0 || i >= 26) return std::nullopt;
  std::lock_guard<std::mutex> guard(g_names);
  if (g_drives[i]) return g_drives[i];
  // Drive C (index 2) stands for the host root while it has no folder of its own, so removing its
  // mapping brings this default back.
  if (i == 2) return std::string("/");
  return std::nullopt;
}

// A Windows path taken apart: the root ("C:" or "\\server\share") and the
// components after it.
struct WinPath {
  char16_t drive = 0;  // upper-case letter, or 0 for a network path
  std::u16string root;
  // append_components keeps empty, "." and ".." pieces out of this list, so its size is the real
  // depth below the root.
  std::vector<std::u16string> parts;
  // Set when the input ended in a separator. join puts the separator back except at a bare root,
  // which already ends in one: "C:\" stays "C:\".
  bool trailing = false;
};

std::u16string join(const WinPath& p) {
  std::u16string out = p.root + u"\\";
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    if (i) out += u'\\';
    out += p.parts[i];
  }
  if (p.trailing && !p.parts.empty()) out += u'\\';
  return out;
}

// Appends the components of tail to p, resolving "." and "..".
void append_components(WinPath& p, std::u16string_view tail) {
  // The tail is split completely first, since the rules below depend on which piece is last. A
  // trailing separator yields a final empty piece, so in "a\" the "a" is not last; an empty tail
  // yields one empty piece and adds nothing.
  std::vector<std::u16string_view> raw;
  std::size_t i = 0;
  while (i <= tail.size()) {
    std::size_t j = i;
    while (j < tail.size() && !is_sep(tail[j])) ++j;
    raw.push_back(tail.substr(i, j - i));
    i = j + 1;
  }
  p.trailing = !tail.empty() && is_sep(tail.back());
  for (std::size_t k = 0; k < raw.size(); ++k) {
    std::u16string c(raw[k]);
    const bool last = k + 1 == raw.size();
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      // At the root there is nothing to remove, so ".." stays there: "C:\..\x" is "C:\x".
      if (!p.parts.empty()) p.parts.pop_back();
      continue;
    }
    if (last) {
      // The last component loses its trailing dots and blanks.
      while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.pop_back();
      // A last component made up of dots and blanks alone, such as "...", disappears here.
      if (c.empty()) continue;
    } else if (c.back() == u'.' && c.find_first_not_of(u'.') != std::u16string::npos) {
      // A component in the middle loses one dot only: "a..\b" becomes "a.\b". One that consists of
      // dots alone is kept as it is.
      c.pop_back();
    }
    p.parts.push_back(std::move(c));
  }
}

// parse_full and current_path call each other. The recursion ends because current_directory
// returns a path starting with a letter, a colon and a separator, and parse_full handles that form
// without asking for the current path.
std::optional<WinPath> parse_full(std::u16string_view name);

WinPath current_path() {
  auto p = parse_full(current_directory());
  if (p) return *p;
  WinPath c;
  c.drive = u'C';
  c.root = u"C:";
  return c;
}

// Works on text alone: neither the existence of the path nor its characters are checked here. The
// forms are tried from the most complete to the least: network, drive with root, drive without
// root, rooted, relative. The last three are completed from the current directory.
std::optional<WinPath> parse_full(std::u16string_view name) {
  std::u16string s(name);
  // Must come before the network test, which would otherwise take "?" for a server name. A name
  // that is nothing but this prefix becomes empty and is refused.
  if (s.rfind(u"\\\\?\\", 0) == 0 || s.rfind(u"//?/", 0) == 0) s.erase(0, 4);
  if (s.empty()) {
    fail(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  WinPath p;
  // For "\\srv\pub\a\b", i is 2 and j is 5, giving the server "srv"; k is 6 and m is 9, giving the
  // share "pub"; the tail starts at 10. The drive stays 0, so such a name can be normalised, but
  // resolve_path turns it down.
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1])) {
    std::size_t i = 2;
    std::size_t j = i;
    while (j < s.size() && !is_sep(s[j])) ++j;
    std::u16string server = s.substr(i, j - i);
    std::size_t k = j < s.size() ? j + 1 : j;
    std::size_t m = k;
    while (m < s.size() && !is_sep(s[m])) ++m;
    std::u16string share = s.substr(k, m - k);
    if (server.empty() || share.empty()) {
      fail(ERROR_INVALID_NAME);
      return std::nullopt;
    }
    p.root = u"\\\\" + server + u"\\" + share;
    append_components(p, m < s.size() ? std::u16string_view(s).substr(m + 1) : std::u16string_view());
    return p;
  }
  if (s.size() >= 2 && is_letter(s[0]) && s[1] == u':') {
    const char16_t d = upper_ascii(s[0]);
    if (s.size() >= 3 && is_sep(s[2])) {
      p.drive = d;
      p.root = std::u16string(1, d) + u":";
      append_components(p, std::u16string_view(s).substr(3));
      return p;
    }
    // "D:x" is relative to the current folder of drive D. The process has one current directory,
    // so any other drive counts as being at its root: from C:\a the result is D:\x, from D:\a it
    // is D:\a\x.
    WinPath cur = current_path();
    if (cur.drive == d) {
      p = cur;
    } else {
      p.drive = d;
      p.root = std::u16string(1, d) + u":";
    }
    append_components(p, std::u16string_view(s).substr(2));
    return p;
  }
  WinPath cur = current_path();
  // A single leading separator keeps the current drive or share and drops its folders.
  if (is_sep(s[0])) {
    p.drive = cur.drive;
    p.root = cur.root;
    append_components(p, std::u16string_view(s).substr(1));
    return p;
  }
  p = cur;
  append_components(p, s);
  return p;
}

// Separators need no test, since the split has removed them. resolve_path makes this check, not
// parse_full, so full_path_name accepts a name with wildcards, and find_files keeps its pattern
// out of the part it resolves.
bool valid_component(std::u16string_view c) {
  for (char16_t ch : c) {
    if (ch < 32) return false;
    switch (ch) {
      case u'<': case u'>': case u':': case u'"': case u'|': case u'?': case u'*': return false;
      default: break;
    }
  }
  return true;
}

// "NUL" and "nul.txt" are the device; "NULL" is not, because its fourth character is no dot.
bool is_nul_device(std::u16string_view c) {
  if (c.size() < 3 || !equal_nocase(c.substr(0, 3), u"NUL")) return false;
  return c.size() == 3 || c[3] == u'.';
}

// The outcome of a lookup, filled in even when parts of the path are absent. For C:\a\b\c with
// only a on disk, missing is 1 and count is 3, and host still ends in a/b/c. missing + 1 == count
// means that just the last component is absent, which is the case where it can be created.
struct Resolved {
  std::string host;
  std::size_t missing = std::string::npos;  // index of the first missing component
  std::size_t count = 0;                    // components in all
  bool device = false;
};

// lstat() makes a symbolic link count as existing even when its target is gone, since the name is
// taken.
bool host_exists(const std::string& host) {
  struct stat st;
  return ::lstat(host.c_str(), &st) == 0;
}

// Looks one component up in a host folder: the host name, nullopt when
// missing; sets *ambiguous when several names differ from it only in case.
std::optional<std::string> lookup(const std::string& folder, std::u16string_view comp, bool* ambiguous) {
  *ambiguous = false;
  // The exact spelling wins. With "Foo" and "foo" both on disk, "foo" finds itself at once, while
  // "FOO" goes on to the search and is ambiguous.
  const std::string exact = text::to_utf8(comp);
  const std::string candidate = (folder == "/" ? "" : folder) + "/" + exact;
  if (host_exists(candidate)) return exact;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be listed is treated as one without the component.
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (!equal_nocase(text::from_utf8(n), comp)) continue;
    // The scan goes on after the first match, because a second one makes the name ambiguous. found
    // still holds the first name then, so callers must test the flag before the result.
    if (found) {
      *ambiguous = true;
      break;
    }
    // Copied, because n points into the directory entry, which the next readdir() may overwrite.
    found = std::string(n);
  }
  ::closedir(dir);
  return found;
}

std::optional<Resolved> resolve_path(const WinPath& p) {
  if (p.drive == 0) {
    fail(ERROR_BAD_NETPATH);
    return std::nullopt;
  }
  auto root = drive_root(p.drive);
  if (!root) {
    fail(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  Resolved r;
  r.host = *root;
  r.count = p.parts.size();
  // Every component is checked before the disk is touched, so a bad character gives
  // ERROR_INVALID_NAME even below a folder that does not exist.
  for (const std::u16string& c : p.parts) {
    if (!valid_component(c)) {
      fail(ERROR_INVALID_NAME);
      return std::nullopt;
    }
  }
  // A path whose every component stands as written is answered by one look
  // at the whole, where the walk below looks at each component in turn (a
  // component found as written is taken without a search of its folder).
  if (!p.parts.empty() && !is_nul_device(p.parts.back())) {
    // NUL is left out of this shortcut, so that a real file of that name cannot take the device's
    // place.
    std::string exact = r.host;
    for (const std::u16string& c : p.parts) {
      if (exact.back() != '/') exact += '/';
      exact += text::to_utf8(c);
    }
    if (host_exists(exact)) {
      r.host = std::move(exact);
      return r;
    }
  }
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    const std::u16string& c = p.parts[i];
    // The device counts as the last component only, and the folders before it need not exist:
    // C:\nosuch\nul gives /dev/null. That is why missing is cleared here.
    if (i + 1 == p.parts.size() && is_nul_device(c)) {
      r.host = "/dev/null";
      r.device = true;
      r.missing = std::string::npos;
      return r;
    }
    std::string name;
    // After the first absent component nothing more is looked up. The remaining names are appended
    // as written, so host tells where the file would be created.
    if (r.missing == std::string::npos) {
      bool ambiguous = false;
      auto found = lookup(r.host, c, &ambiguous);
      if (ambiguous) {
        fail(ERROR_INVALID_NAME);
        return std::nullopt;
      }
      if (found) {
        name = *found;
      } else {
        r.missing = i;
        name = text::to_utf8(c);
      }
    } else {
      name = text::to_utf8(c);
    }
    if (r.host.back() != '/') r.host += '/';
    r.host += name;
  }
  return r;
}

std::optional<Resolved> resolve(std::u16string_view name) {
  auto p = parse_full(name);
  if (!p) return std::nullopt;
  return resolve_path(*p);
}

// The error for a lookup whose component `missing` is absent.
std::uint32_t missing_error(const Resolved& r) {
  // With count 3, missing 1 means a folder is absent (2 < 3) and missing 2 means the file itself
  // is. Call this only after testing that something is missing: npos + 1 wraps round to 0.
  return r.missing + 1 < r.count ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
}

std::uint32_t attributes_of(const struct stat& st, std::string_view name) {
  std::uint32_t a = 0;
  if (S_ISDIR(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else {
    // Anything that is neither a folder nor a regular file is marked as a system file. The owner's
    // write bit alone decides read-only, the same bit that delete_file tests and
    // set_file_attributes changes.
    a |= S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_SYSTEM;
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  }
  // A leading dot hides a file, but "." and ".." are not hidden.
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a;
}

std::uint64_t file_time(const struct stat& st) {
  constexpr std::int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  // File times count steps of 100 ns from 1601. One second and 250 ns after the start of 1970
  // gives 11644473601 * 10000000 + 2 = 116444736010000002. Adding the offset before the unsigned
  // conversion keeps times between 1601 and 1970 from wrapping.
  const std::int64_t secs = static_cast<std::int64_t>(st.st_mtim.tv_sec) + kEpochDelta;
  return static_cast<std::uint64_t>(secs) * 10000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
}

// ---- Handles ----------------------------------------------------------------

// Lock bytes: one per access held and one per sharing withheld.
constexpr off_t kLockBase = 0x7FFFFFFFFFFFFF00LL;
// Each value is an offset from kLockBase, so kDenyWrite is the byte at 0x7FFFFFFFFFFFFF03.
// Processes that share a file must agree on these numbers.
enum LockByte { kHasRead = 0, kHasWrite = 1, kDenyRead = 2, kDenyWrite = 3, kDenyDelete = 4 };

// One slot of the handle table. A default-made Entry is a free slot, which is how slots are
// released.
struct Entry {
  bool used = false;
  int fd = -1;
  // Differs from fd when the handle has no read access, because a read lock needs a descriptor
  // open for reading. It is -1 for streams and devices.
  int lock_fd = -1;  // the descriptor that holds the sharing locks (may be fd)
  // False for the standard streams: closing such a handle frees the slot and leaves the descriptor
  // open.
  bool owned = true;
  bool readable = false;
  bool writable = false;
  // Stays set only when the name could not be removed at the open, so that close_entry tries
  // again.
  bool delete_on_close = false;
  std::string host;
};

std::mutex g_handles;
// Guarded by g_handles. The table grows but does not shrink, and freed slots are reused, so the
// number of a closed handle can come back for another file.
std::vector<Entry> g_table;
// 0 means not made yet, which cannot be mistaken for a handle because those start at kHandleBase.
HFILE g_std[3] = {0, 0, 0};
constexpr HFILE kHandleBase = 0x100;

// Slot 0 is 0x100 and slot 3 is 0x10C. index_of reverses this and refuses numbers between the
// steps, such as 0x102.
HFILE to_handle(std::size_t index) { return kHandleBase + static_cast<HFILE>(index) * 4; }

// The caller must hold g_handles, and the index is good only while it does.
bool index_of(HFILE h, std::size_t* index) {
  if (h < kHandleBase || (h - kHandleBase) % 4 != 0) return false;
  std::size_t i = static_cast<std::size_t>((h - kHandleBase) / 4);
  if (i >= g_table.size() || !g_table[i].used) return false;
  *index = i;
  return true;
}

// Takes over the descriptors in e, which close_entry later closes. It locks g_handles itself, so
// callers must not hold it.
HFILE add_entry(Entry e) {
  std::lock_guard<std::mutex> guard(g_handles);
  e.used = true;
  for (std::size_t i = 0; i < g_table.size(); ++i) {
    if (!g_table[i].used) {
      g_table[i] = std::move(e);
      return to_handle(i);
    }
  }
  g_table.push_back(std::move(e));
  return to_handle(g_table.size() - 1);
}

// The descriptor of a handle, with its access, or -1 (and ERROR_INVALID_HANDLE).
int descriptor(HFILE h, bool* readable = nullptr, bool* writable = nullptr) {
  // The lock covers the lookup alone, so a slow read on one handle does not hold up the others.
  // The access flags are written only on success; callers set them to false beforehand.
  std::lock_guard<std::mutex> guard(g_handles);
  std::size_t i;
  if (!index_of(h, &i)) {
    fail(ERROR_INVALID_HANDLE);
    return -1;
  }
  if (readable) *readable = g_table[i].readable;
  if (writable) *writable = g_table[i].writable;
  return g_table[i].fd;
}

bool lock_held_by_other(int fd, LockByte b) {
  struct flock fl {};
  // Asks whether a write lock would fit, because the locks held are read locks and another read
  // lock would not conflict with them. The kernel changes l_type to F_UNLCK when nothing stands in
  // the way. Locks of the same open do not count, hence "other".
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + b;
  fl.l_len = 1;
  fl.l_pid = 0;
  // If the query itself fails, the byte is taken as free.
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool take_lock(int fd, LockByte b) {
  struct flock fl {};
  // A read lock lets several opens hold the same byte, as two readers both hold kHasRead. The lock
  // belongs to the open file description: two opens in one process see each other, and closing the
  // descriptor releases it, so there is no unlock function.
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kLockBase + b;
  fl.l_len = 1;
  fl.l_pid = 0;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Makes testing and taking the lock bytes one step for the threads of this process; without it two
// conflicting opens could both pass the test.
std::mutex g_share;

std::mutex g_hook_lock;
IoHook g_hook;
// Lets reads and writes skip g_hook_lock when no hook is set. FileView tests it as well.
std::atomic<bool> g_hook_set{false};

// The fault the hook asks for on this call, if any.
std::optional<IoFault> injected_fault(HFILE file, bool write, std::uint32_t n) {
  if (!g_hook_set.load(std::memory_order_acquire)) return std::nullopt;
  // The hook is copied and then called with the lock released, so it may call set_io_hook itself
  // without a deadlock.
  IoHook hook;
  {
    std::lock_guard<std::mutex> guard(g_hook_lock);
    hook = g_hook;
  }
  return hook ? hook(file, write, n) : std::nullopt;
}

// Checks the sharing of an open against the opens that exist and takes its
// locks. False on a conflict.
bool claim_sharing(int lock_fd, bool read, bool write, std::uint32_t share) {
  // An open without data access takes no part in sharing.
  if (lock_fd < 0 || (!read && !write)) return true;
  std::lock_guard<std::mutex> guard(g_share);
  // Sharing is tested both ways: what this open wants against what others withhold, and what it
  // withholds against what others have. A reader that shares reading alone holds kHasRead,
  // kDenyWrite and kDenyDelete; a later writer fails on kDenyWrite, and a later reader sharing
  // nothing fails on kHasRead.
  if ((read && lock_held_by_other(lock_fd, kDenyRead)) || (write && lock_held_by_other(lock_fd, kDenyWrite)) ||
      (!(share & FILE_SHARE_READ) && lock_held_by_other(lock_fd, kHasRead)) ||
      (!(share & FILE_SHARE_WRITE) && lock_held_by_other(lock_fd, kHasWrite)))
    return false;
  // Locks are taken after all the tests have passed, so a refused open leaves none behind.
  if (read) take_lock(lock_fd, kHasRead);
  if (write) take_lock(lock_fd, kHasWrite);
  if (!(share & FILE_SHARE_READ)) take_lock(lock_fd, kDenyRead);
  if (!(share & FILE_SHARE_WRITE)) take_lock(lock_fd, kDenyWrite);
  if (!(share & FILE_SHARE_DELETE)) take_lock(lock_fd, kDenyDelete);
  return true;
}

int open_retry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    // O_CLOEXEC keeps the descriptor out of programs started later, which would also keep its
    // locks alive. A call interrupted by a signal is repeated.
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The caller holds g_handles. Both descriptors may be the same one, and closing it twice could hit
// a file that another thread has just opened under that number.
void close_entry(Entry& e) {
  if (e.owned) {
    if (e.lock_fd >= 0 && e.lock_fd != e.fd) ::close(e.lock_fd);
    if (e.fd >= 0) ::close(e.fd);
    if (e.delete_on_close) ::unlink(e.host.c_str());
  }
  e = Entry{};
}

std::u16string with_sep(std::u16string folder) {
  // An empty folder stays empty: a lone separator would turn "here" into the root of the drive.
  if (!folder.empty() && !is_sep(folder.back())) folder += u'\\';
  return folder;
}

bool is_regular_or_missing_dir(const std::string& host, bool* is_dir) {
  struct stat st;
  // True for whatever stat() can reach, a file included. A link whose target is gone passes
  // resolve_path but fails here.
  if (::stat(host.c_str(), &st) != 0) return false;
  *is_dir = S_ISDIR(st.st_mode);
  return true;
}

}  // namespace

// ---- Errors -------------------------------------------------------------

std::uint32_t last_error() { return t_last_error; }
void set_last_error(std::uint32_t error) { t_last_error = error; }

// ---- Drives and names ---------------------------------------------------

bool set_drive_folder(char16_t letter, std::optional<std::string> host_folder) {
  if (!is_letter(letter)) return false;
  const int i = upper_ascii(letter) - u'A';
  std::optional<std::string> value;
  // Done before the lock is taken, since it goes to the disk.
  if (host_folder) value = canonical_folder(*host_folder);
  std::lock_guard<std::mutex> guard(g_names);
  g_drives[i] = std::move(value);
  return true;
}

std::optional<std::string> drive_folder(char16_t letter) { return drive_root(letter); }

// Bit 0 is drive A. With no drive set, the default for C alone gives 4.
std::uint32_t logical_drives() {
  std::uint32_t mask = 0;
  for (int i = 0; i < 26; ++i) {
    if (drive_root(static_cast<char16_t>(u'A' + i))) mask |= 1u << i;
  }
  return mask;
}

// The path need not exist: "C:\a\..\b\" gives "C:\b\".
std::optional<std::u16string> full_path_name(std::u16string_view name) {
  auto p = parse_full(name);
  if (!p) return std::nullopt;
  return join(*p);
}

// Gives a path for a file that does not exist yet as well; the result is empty when the name
// cannot be parsed or resolved.
std::optional<std::string> host_path(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return std::nullopt;
  return r->host;
}

// Picks the drive whose root is the longest leading part of the path. With C at "/" and D at
// "/srv/data", "/srv/data/x" is "D:\x" and "/srv/other" is "C:\srv\other". Whole components are
// compared, so "/srv/database" does not fall under D.
std::optional<std::u16string> from_host_path(std::string_view host) {
  if (host.empty() || host[0] != '/') return std::nullopt;
  const std::vector<std::string> parts = host_components(host);
  int best = -1;
  std::size_t best_len = 0;
  for (int i = 0; i < 26; ++i) {
    auto root = drive_root(static_cast<char16_t>(u'A' + i));
    if (!root) continue;
    const std::vector<std::string> rp = host_components(*root);
    // The size test keeps std::equal within parts. best >= 0 is tested because a root of "/" has
    // no components and must still be accepted as the first match. Between equal roots the earlier
    // letter stays.
    if (rp.size() > parts.size() || (best >= 0 && rp.size() <= best_len)) continue;
    if (!std::equal(rp.begin(), rp.end(), parts.begin())) continue;
    best = i;
    best_len = rp.size();
  }
  if (best < 0) return std::nullopt;
  std::u16string out(1, static_cast<char16_t>(u'A' + best));
  out += u":\\";
  for (std::size_t k = best_len; k < parts.size(); ++k) {
    if (k > best_len) out += u'\\';
    out += text::from_utf8(parts[k]);
  }
  return out;
}

std::optional<std::u16string> long_path_name(std::u16string_view name) {
  auto p = parse_full(name);
  if (!p) return std::nullopt;
  auto r = resolve_path(*p);
  if (!r) return std::nullopt;
  // /dev/null has no components that correspond to those of the Windows path.
  if (r->device) return join(*p);
  // Take the on-disk names of the components that exist.
  std::vector<std::string> hp = host_components(r->host);
  const std::size_t found = r->missing == std::string::npos ? p->parts.size() : r->missing;
  // The host path is the drive's root followed by one component for each part. With D at
  // "/srv/data", D:\a\b has 4 host components and 2 parts, so the names start at 2. Absent
  // components keep the spelling given.
  const std::size_t offset = hp.size() - p->parts.size();
  for (std::size_t i = 0; i < found; ++i) p->parts[i] = text::from_utf8(hp[offset + i]);
  return join(*p);
}

// Cannot fail: the root of C stands in when the directory lies outside every drive or getcwd()
// reports an error.
std::u16string current_directory() {
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf)) {
    if (auto w = from_host_path(buf)) return *w;
  }
  return u"C:\\";
}

bool set_current_directory(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return false;
  // Any absent component is a missing path here, even the last one, since a folder was asked for.
  if (r->missing != std::string::npos) {
    fail(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // The current directory belongs to the process, so this changes how relative names resolve in
  // every thread.
  if (::chdir(r->host.c_str()) != 0) {
    fail(errno == ENOTDIR ? ERROR_DIRECTORY : from_errno(errno));
    return false;
  }
  return true;
}

// A folder set by set_application_folder wins over that of the executable. The lock ends before
// from_host_path runs, because drive_root takes the same mutex.
std::u16string application_folder() {
  {
    std::lock_guard<std::mutex> guard(g_names);
    if (g_app_folder) return *g_app_folder;
  }
  std::string exe = text::to_utf8(kernel::executable_path());
  const std::size_t slash = exe.rfind('/');
  // An executable directly in the root keeps its slash: "/app" gives "/", while "/opt/app" gives
  // "/opt".
  if (slash != std::string::npos) exe.resize(slash == 0 ? 1 : slash);
  if (auto w = from_host_path(exe)) return *w;
  return current_directory();
}

void set_application_folder(std::optional<std::u16string> folder) {
  std::lock_guard<std::mutex> guard(g_names);
  g_app_folder = std::move(folder);
}

namespace {

// Writes *full on success alone, as the normalised name in the spelling given and not the one on
// disk. Folders are not accepted.
bool file_exists_at(std::u16string_view path, std::u16string* full) {
  auto p = parse_full(path);
  if (!p) return false;
  auto r = resolve_path(*p);
  if (!r || r->missing != std::string::npos) return false;
  bool dir = false;
  if (!is_regular_or_missing_dir(r->host, &dir) || dir) return false;
  *full = join(*p);
  return true;
}

std::u16string add_extension(std::u16string_view name, std::u16string_view extension) {
  std::u16string n(name);
  if (extension.empty()) return n;
  // A dot counts as an extension only after the last separator: "C:\v1.2\tool" with "exe" becomes
  // "C:\v1.2\tool.exe", while "tool.dat" is left alone.
  std::size_t last_sep = n.find_last_of(u"\\/");
  std::size_t dot = n.rfind(u'.');
  if (dot != std::u16string::npos && (last_sep == std::u16string::npos || dot > last_sep)) return n;
  if (extension[0] != u'.') n += u'.';
  n += extension;
  return n;
}

// Names that say where they start, by a root, a drive, ".\" or "..\", are not searched for.
// "sub\x" and ".rc" still are.
bool searchable(std::u16string_view name) {
  if (name.empty()) return false;
  if (is_sep(name[0])) return false;
  if (name.size() >= 2 && name[1] == u':') return false;
  if (name[0] == u'.') {
    if (name.size() == 1 || is_sep(name[1])) return false;
    if (name[1] == u'.' && (name.size() == 2 || is_sep(name[2]))) return false;
  }
  return true;
}

std::vector<std::u16string> path_folders() {
  std::vector<std::u16string> out;
  const char* env = ::getenv("PATH");
  if (!env) return out;
  const std::u16string all = text::from_utf8(env);
  std::size_t i = 0;
  while (i <= all.size()) {
    std::size_t j = all.find(u';', i);
    if (j == std::u16string::npos) j = all.size();
    std::u16string part = all.substr(i, j - i);
    if (!part.empty() && part[0] == u'/') {
      // Host folders separated by ":".
      std::size_t a = 0;
      while (a <= part.size()) {
        std::size_t b = part.find(u':', a);
        if (b == std::u16string::npos) b = part.size();
        if (b > a) {
          if (auto w = from_host_path(text::to_utf8(part.substr(a, b - a)))) out.push_back(*w);
        }
        a = b + 1;
      }
    } else if (!part.empty()) {
      out.push_back(part);
    }
    i = j + 1;
  }
  return out;
}

std::optional<std::u16string> search_folders(const std::vector<std::u16string>& folders, std::u16string_view name,
                                             std::u16string_view extension) {
  const std::u16string n = add_extension(name, extension);
  std::u16string full;
  if (!searchable(n)) {
    if (file_exists_at(n, &full)) return full;
    fail(ERROR_FILE_NOT_FOUND);
    return std::nullopt;
  }
  // The order of the folders is their priority: the first hit wins.
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    if (file_exists_at(with_sep(folder) + n, &full)) return full;
  }
  // The failed attempts above may have left other codes, so the final one is set here.
  fail(ERROR_FILE_NOT_FOUND);
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> search_path(std::u16string_view name, std::u16string_view extension) {
  // The application's folder comes before the current one, and the folders of PATH come last.
  std::vector<std::u16string> folders{application_folder(), current_directory()};
  for (auto& f : path_folders()) folders.push_back(std::move(f));
  return search_folders(folders, name, extension);
}

std::optional<std::u16string> search_path_in(std::u16string_view list, std::u16string_view name,
                                             std::u16string_view extension) {
  std::vector<std::u16string> folders;
  std::size_t i = 0;
  while (i <= list.size()) {
    std::size_t j = list.find(u';', i);
    if (j == std::u16string_view::npos) j = list.size();
    if (j > i) folders.emplace_back(list.substr(i, j - i));
    i = j + 1;
  }
  return search_folders(folders, name, extension);
}

// ---- Files --------------------------------------------------------------

namespace {

// create_file's work; a file it makes gets the mode given (less the umask).
HFILE open_file(std::u16string_view name, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                std::uint32_t flags_and_attributes, mode_t mode) {
  // Relies on the five dispositions being consecutive numbers from CREATE_NEW to
  // TRUNCATE_EXISTING.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  if (disposition == TRUNCATE_EXISTING && !write) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto r = resolve(name);
  if (!r) return INVALID_HANDLE_VALUE;
  if (r->count == 0) {
    fail(ERROR_ACCESS_DENIED);  // a root is no file
    return INVALID_HANDLE_VALUE;
  }
  // Only the last component may be absent; folders are not created along the way.
  if (r->missing != std::string::npos && r->missing + 1 < r->count) {
    fail(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Taken before the open. It selects the error, whether the content is cut, and the code left on
  // success.
  const bool existed = r->missing == std::string::npos;
  if (existed && !r->device) {
    struct stat st;
    if (::stat(r->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      fail(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (!existed && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING)) {
    fail(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (existed && disposition == CREATE_NEW) {
    fail(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }

  int flags = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // O_EXCL makes the kernel refuse a file that has appeared since the lookup above.
  if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;
  // O_TRUNC is not used: it would empty the file before its sharing is checked, so that even a
  // refused open destroyed the content. The cut follows below, once the claim has succeeded.
  if (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) flags |= O_CREAT;
  int fd = open_retry(r->host.c_str(), flags, mode);
  if (fd < 0) {
    fail(errno == ENOENT && existed ? ERROR_FILE_NOT_FOUND : from_errno(errno));
    return INVALID_HANDLE_VALUE;
  }
  // Only a regular file goes with its handle: a device or a pipe named by
  // its path (/dev/null) is never unlinked. Nor is its sharing claimed or
  // its content cut: a pipe, a socket or a device (/dev/stdout) is a stream
  // that holds no locks and has nothing to truncate.
  struct stat opened {};
  const bool regular = !r->device && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
  bool delete_on_close = (flags_and_attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && regular;
  int lock_fd = -1;
  if (regular) {
    // Without read access a second, read-only descriptor carries the locks, since a read lock
    // cannot be placed through a write-only one.
    lock_fd = read ? fd : open_retry(r->host.c_str(), O_RDONLY);
    // An open that goes with its handle deletes the file: one that withholds
    // deleting refuses it.
    if (!claim_sharing(lock_fd, read, write, share) ||
        (delete_on_close && lock_fd >= 0 && lock_held_by_other(lock_fd, kDenyDelete))) {
      if (lock_fd != fd && lock_fd >= 0) ::close(lock_fd);
      ::close(fd);
      fail(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    // A file made by this call is empty already.
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
      if (::ftruncate(fd, 0) != 0) {
        // Saved first, because close() may change errno.
        const std::uint32_t e = from_errno(errno);
        if (lock_fd != fd && lock_fd >= 0) ::close(lock_fd);
        ::close(fd);
        fail(e);
        return INVALID_HANDLE_VALUE;
      }
    }
  }
  // A file that goes with its handle loses its name at once: the handle
  // keeps it readable and writable, nobody else can open it meanwhile, and
  // nothing of it is left after a close, an exit or a kill. Only when the
  // name cannot go now does it go at the close.
  if (delete_on_close && ::unlink(r->host.c_str()) == 0) delete_on_close = false;
  // From here the table owns both descriptors.
  Entry e;
  e.fd = fd;
  e.lock_fd = lock_fd;
  e.readable = read;
  e.writable = write;
  e.delete_on_close = delete_on_close;
  e.host = r->host;
  HFILE h = add_entry(std::move(e));
  // Lets the caller of CREATE_ALWAYS or OPEN_ALWAYS learn whether the file was there before. It
  // comes last, so that nothing above overwrites it.
  t_last_error = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS;
  return h;
}

}  // namespace

HFILE create_file(std::u16string_view name, std::uint32_t access, std::uint32_t share, std::uint32_t disposition,
                  std::uint32_t flags_and_attributes) {
  // The mode matters only when the file is created. A new read-only file can still be written
  // through this handle, since permissions are checked at the open.
  const mode_t mode = (flags_and_attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return open_file(name, access, share, disposition, flags_and_attributes, mode);
}

// read_file's work, from the file pointer (offset below 0) or from offset.
static bool read_from(HFILE file, std::int64_t offset, void* buffer, std::uint32_t n, std::uint32_t* done) {
  if (done) *done = 0;
  bool readable = false;
  const int fd = descriptor(file, &readable);
  if (fd < 0) return false;
  if (!readable) {
    fail(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::optional<IoFault> fault = injected_fault(file, false, n);
  // An injected fault first does its share of real work: with n of 100 and a fault at 40 bytes, up
  // to 40 are read and reported in *done, and then the call fails with the fault's code.
  if (fault) n = std::min(n, fault->bytes);
  std::uint32_t got = 0;
  auto* p = static_cast<char*>(buffer);
  while (got < n) {
    // One call may return less than was asked for, as pipes do, so the loop runs until n bytes are
    // in or the data ends. pread() leaves the file pointer where it is.
    const ssize_t k =
        offset < 0 ? ::read(fd, p + got, n - got) : ::pread(fd, p + got, n - got, static_cast<off_t>(offset + got));
    if (k < 0) {
      if (errno == EINTR) continue;
      if (done) *done = got;
      fail(from_errno(errno));
      return false;
    }
    // The end of the file is a success with *done below n, and 0 when nothing was left.
    if (k == 0) break;
    got += static_cast<std::uint32_t>(k);
  }
  if (done) *done = got;
  if (fault) {
    fail(fault->error);
    return false;
  }
  return true;
}

bool read_file(HFILE file, void* buffer, std::uint32_t n, std::uint32_t* done) {
  return read_from(file, -1, buffer, n, done);
}

bool read_file_at(HFILE file, std::int64_t offset, void* buffer, std::uint32_t n, std::uint32_t* done) {
  // Refused here because read_from takes a negative offset to mean the file pointer.
  if (offset < 0) {
    if (done) *done = 0;
    fail(131u /* ERROR_NEGATIVE_SEEK */);
    return false;
  }
  return read_from(file, offset, buffer, n, done);
}

// Writes n bytes at offset, or at the file pointer when offset is negative.
static bool write_to(HFILE file, std::int64_t offset, const void* data, std::uint32_t n, std::uint32_t* done) {
  if (done) *done = 0;
  bool writable = false;
  const int fd = descriptor(file, nullptr, &writable);
  if (fd < 0) return false;
  if (!writable) {
    fail(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::optional<IoFault> fault = injected_fault(file, true, n);
  if (fault) n = std::min(n, fault->bytes);
  std::uint32_t put = 0;
  const auto* p = static_cast<const char*>(data);
  // Goes on after a partial write, so success means that all n bytes, or the fault's share of
  // them, were accepted. On an error *done tells how many went out before it.
  while (put < n) {
    const ssize_t k = offset < 0 ? ::write(fd, p + put, n - put)
                                 : ::pwrite(fd, p + put, n - put, static_cast<off_t>(offset + put));
    if (k < 0) {
      if (errno == EINTR) continue;
      if (done) *done = put;
      fail(from_errno(errno));
      return false;
    }
    put += static_cast<std::uint32_t>(k);
  }
  if (done) *done = put;
  if (fault) {
    fail(fault->error);
    return false;
  }
  return true;
}

bool write_file(HFILE file, const void* data, std::uint32_t n, std::uint32_t* done) {
  return write_to(file, -1, data, n, done);
}

bool write_file_at(HFILE file, std::int64_t offset, const void* data, std::uint32_t n, std::uint32_t* done) {
  // Without this test a negative offset would write at the file pointer.
  if (offset < 0) {
    if (done) *done = 0;
    fail(131u /* ERROR_NEGATIVE_SEEK */);
    return false;
  }
  return write_to(file, offset, data, n, done);
}

// ---- Read views --------------------------------------------------------------------

FileView::~FileView() { close(); }

// May be called repeatedly. unmappable_ is left alone, so a view whose mapping once failed does
// not try again.
void FileView::close() {
  if (base_) ::munmap(base_, mapped_);
  base_ = nullptr;
  mapped_ = 0;
  size_ = 0;
}

// Call this before reading from the view, and again when the file may have grown. size_ is cleared
// first, so after a false result the view serves no bytes.
bool FileView::refresh(HFILE file) {
  size_ = 0;
  // With a hook set the view stands aside, because bytes taken from memory would bypass the faults
  // that read_from injects.
  if (unmappable_ || g_hook_set.load(std::memory_order_acquire)) return false;
  const int fd = descriptor(file);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The handle may now stand for another file; its device and inode tell.
  if (base_ && (st.st_dev != device_ || st.st_ino != inode_)) close();
  // Growth within the mapped length needs no new mapping: it is shared, so later writes to the
  // file show through. A file that has shrunk keeps its mapping, and size_ bounds what is served.
  if (size > mapped_) {
    close();
    // Room to grow, so that a file being written is not mapped again at
    // every refresh; the pages past its end are never read.
    constexpr std::uint64_t kStep = 1u << 20;
    // The size plus an eighth, rounded up to a whole MiB: 1000000 bytes become 1125000 and then
    // 2097152.
    const std::uint64_t length = (size + size / 8 + kStep - 1) / kStep * kStep;
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      unmappable_ = true;
      return false;
    }
    base_ = p;
    mapped_ = length;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  size_ = size;
  return true;
}

const std::uint8_t* FileView::serving(std::uint64_t offset, std::uint32_t n) const {
  // Written as a subtraction so that a huge offset cannot overflow a sum; the first test keeps it
  // from wrapping. With size_ 100 and offset 90, an n of 20 exceeds the 10 left and is refused.
  if (offset > size_ || n > size_ - offset || g_hook_set.load(std::memory_order_relaxed)) return nullptr;
  return static_cast<const std::uint8_t*>(base_) + offset;
}

bool FileView::copy(std::uint64_t offset, void* to, std::uint32_t n) const {
  const std::uint8_t* from = serving(offset, n);
  // The file can be cut short by someone else after refresh, and touching a mapped page beyond its
  // new end raises SIGBUS. So the bytes go through copy_faultable and not a plain memcpy.
  return from && seh::copy_faultable(to, from, n);
}

// An empty result means that no comparison could be made, which callers must not take for
// "different".
std::optional<bool> FileView::equals(std::uint64_t offset, const void* bytes, std::uint32_t n) const {
  const std::uint8_t* from = serving(offset, n);
  bool same = false;
  if (!from || !seh::equal_faultable(from, bytes, n, &same)) return std::nullopt;
  return same;
}

IoHook set_io_hook(IoHook hook) {
  std::lock_guard<std::mutex> guard(g_hook_lock);
  // The swap leaves the previous hook in the parameter, so a caller gets it back and can restore
  // it later.
  std::swap(g_hook, hook);
  // Stored after g_hook is in place; the release pairs with the acquire in injected_fault.
  g_hook_set.store(static_cast<bool>(g_hook), std::memory_order_release);
  return hook;
}

std::int64_t set_file_pointer(HFILE file, std::int64_t distance, std::uint32_t origin) {
  const int fd = descriptor(file);
  if (fd < 0) return -1;
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    fail(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Moves the position that read_file, write_file and set_end_of_file use, and returns it counted
  // from the start: -4 from the end of a 10-byte file gives 6. Going past the end is allowed and
  // does not enlarge the file by itself.
  off_t pos = ::lseek(fd, static_cast<off_t>(distance), whence);
  if (pos < 0) {
    fail(errno == EINVAL ? 131u /* ERROR_NEGATIVE_SEEK */ : from_errno(errno));
    return -1;
  }
  return pos;
}

std::int64_t file_size(HFILE file) {
  const int fd = descriptor(file);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    fail(from_errno(errno));
    return -1;
  }
  return st.st_size;
}

bool set_end_of_file(HFILE file) {
  const int fd = descriptor(file);
  if (fd < 0) return false;
  // The file pointer is the new length. At 4096 in a file of 100 bytes, the file grows to 4096 and
  // the gap reads as zeros; the pointer does not move.
  off_t pos = ::lseek(fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(fd, pos) != 0) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

bool flush_file_buffers(HFILE file) {
  const int fd = descriptor(file);
  if (fd < 0) return false;
  // fsync() gives EINVAL or EROFS for things that cannot be synced, such as a pipe or a terminal;
  // these count as flushed.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

bool close_handle(HFILE file) {
  std::lock_guard<std::mutex> guard(g_handles);
  std::size_t i;
  if (!index_of(file, &i)) {
    fail(ERROR_INVALID_HANDLE);
    return false;
  }
  // A closed standard handle must be forgotten, because its slot can be reused and std_handle
  // would then hand out somebody else's file. The next request makes a new one.
  for (HFILE& s : g_std) {
    if (s == file) s = 0;
  }
  close_entry(g_table[i]);
  return true;
}

HFILE std_handle(std::uint32_t which) {
  // The slot is also the descriptor number: 0, 1 or 2.
  int slot = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : -1;
  if (slot < 0) {
    fail(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  {
    std::lock_guard<std::mutex> guard(g_handles);
    if (g_std[slot]) return g_std[slot];
  }
  Entry e;
  e.fd = slot;
  e.owned = false;
  e.readable = slot == 0;
  e.writable = slot != 0;
  HFILE h = add_entry(std::move(e));
  // add_entry takes the lock itself, so it was free for a moment and another thread may have
  // registered the same stream. In that case this entry is dropped without a close, as it owns
  // nothing, and the other handle is returned.
  std::lock_guard<std::mutex> guard(g_handles);
  if (g_std[slot]) {
    std::size_t i;
    if (index_of(h, &i)) g_table[i] = Entry{};
    return g_std[slot];
  }
  g_std[slot] = h;
  return h;
}

// The table keeps ownership: the descriptor is good until close_handle, and the caller must not
// close it.
int host_descriptor(HFILE file) { return descriptor(file); }

// Includes the standard handles that have been asked for.
std::uint32_t open_handle_count() {
  std::lock_guard<std::mutex> guard(g_handles);
  std::uint32_t n = 0;
  for (const auto& e : g_table) n += e.used ? 1 : 0;
  return n;
}

bool delete_file(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return false;
  if (r->device || r->count == 0) {
    fail(ERROR_ACCESS_DENIED);
    return false;
  }
  if (r->missing != std::string::npos) {
    fail(missing_error(*r));
    return false;
  }
  struct stat st;
  // lstat(), because unlink() removes a link and not its target.
  if (::lstat(r->host.c_str(), &st) != 0) {
    fail(from_errno(errno));
    return false;
  }
  // unlink() depends on the folder's permissions alone and would remove a read-only file, so that
  // case is refused here.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) {
    fail(ERROR_ACCESS_DENIED);
    return false;
  }
  if (S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> guard(g_share);
    // A fresh descriptor holds no locks, so the query sees those of every other open, this
    // process's own included.
    int fd = open_retry(r->host.c_str(), O_RDONLY);
    if (fd >= 0) {
      const bool denied = lock_held_by_other(fd, kDenyDelete);
      ::close(fd);
      if (denied) {
        fail(ERROR_SHARING_VIOLATION);
        return false;
      }
    }
  }
  if (::unlink(r->host.c_str()) != 0) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

bool move_file(std::u16string_view from, std::u16string_view to) {
  auto a = resolve(from);
  if (!a) return false;
  if (a->missing != std::string::npos) {
    fail(missing_error(*a));
    return false;
  }
  auto b = resolve(to);
  if (!b) return false;
  // rename() would silently replace an existing target, so it is refused first.
  if (b->missing == std::string::npos) {
    fail(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (b->missing + 1 < b->count) {
    fail(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (::rename(a->host.c_str(), b->host.c_str()) != 0) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

bool take_permissions(std::u16string_view file, std::u16string_view from) {
  // A plain false may come without an error code; move_file_ex ignores the result, so a failure
  // here does not stop the move.
  const auto a = resolve(file), b = resolve(from);
  struct stat st;
  if (!a || !b || a->device || b->device || a->missing != std::string::npos || b->missing != std::string::npos ||
      ::stat(b->host.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  // The mask drops the file type and keeps the permission, set-id and sticky bits.
  return ::chmod(a->host.c_str(), st.st_mode & 07777) == 0;
}

bool move_file_ex(std::u16string_view from, std::u16string_view to, std::uint32_t flags) {
  // MOVEFILE_REPLACE_EXISTING is the one flag that has an effect.
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return move_file(from, to);
  auto a = resolve(from);
  if (!a) return false;
  if (a->missing != std::string::npos) {
    fail(missing_error(*a));
    return false;
  }
  auto b = resolve(to);
  if (!b) return false;
  if (b->missing != std::string::npos && b->missing + 1 < b->count) {
    fail(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // A file put in place of another is the other's new version: it takes its
  // permissions, so that a save neither shows a private file to others nor
  // hides a shared one.
  if (b->missing == std::string::npos) take_permissions(from, to);
  // rename() puts the new file in place in one step: the old one stays until then.
  if (::rename(a->host.c_str(), b->host.c_str()) != 0) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

bool copy_file(std::u16string_view from, std::u16string_view to, bool fail_if_exists) {
  HFILE in = create_file(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (in == INVALID_HANDLE_VALUE) return false;
  // The target shares nothing, and the source shares reading alone. Copying a file onto itself
  // therefore fails on the sharing check, before CREATE_ALWAYS could empty it.
  HFILE out = create_file(to, GENERIC_WRITE, 0, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS, 0);
  if (out == INVALID_HANDLE_VALUE) {
    const std::uint32_t e = t_last_error;
    close_handle(in);
    fail(e);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    std::uint32_t got = 0;
    if (!read_file(in, buf, sizeof buf, &got)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!write_file(out, buf, got, nullptr)) {
      ok = false;
      break;
    }
  }
  // Kept across the two closes, which may set a code of their own.
  const std::uint32_t e = t_last_error;
  close_handle(in);
  close_handle(out);
  if (!ok) fail(e);
  return ok;
}

bool create_directory(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return false;
  if (r->missing == std::string::npos) {
    fail(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (r->missing + 1 < r->count) {
    fail(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (::mkdir(r->host.c_str(), 0777) != 0) {
    // These errors arise when the folder changes between the lookup and mkdir(); they get the same
    // codes as the tests above.
    fail(errno == EEXIST ? ERROR_ALREADY_EXISTS : errno == ENOENT ? ERROR_PATH_NOT_FOUND : from_errno(errno));
    return false;
  }
  return true;
}

bool remove_directory(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return false;
  if (r->missing != std::string::npos) {
    fail(missing_error(*r));
    return false;
  }
  if (::rmdir(r->host.c_str()) != 0) {
    fail(errno == ENOTDIR ? ERROR_DIRECTORY : from_errno(errno));
    return false;
  }
  return true;
}

std::uint32_t file_attributes(std::u16string_view name) {
  auto r = resolve(name);
  if (!r) return INVALID_FILE_ATTRIBUTES;
  if (r->missing != std::string::npos) {
    fail(missing_error(*r));
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st;
  // stat() describes a link's target; if that is gone, lstat() describes the link itself, which is
  // then marked as a system file.
  if (::stat(r->host.c_str(), &st) != 0 && ::lstat(r->host.c_str(), &st) != 0) {
    fail(from_errno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  const std::size_t slash = r->host.rfind('/');
  return attributes_of(st, std::string_view(r->host).substr(slash == std::string::npos ? 0 : slash + 1));
}

bool set_file_attributes(std::u16string_view name, std::uint32_t attributes) {
  auto r = resolve(name);
  if (!r) return false;
  if (r->missing != std::string::npos) {
    fail(missing_error(*r));
    return false;
  }
  struct stat st;
  if (::stat(r->host.c_str(), &st) != 0) {
    fail(from_errno(errno));
    return false;
  }
  // Folders are accepted unchanged: without write permission no file could be created in them.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t mode = st.st_mode & 07777;
  // Read-only is the one attribute stored. Setting it removes writing for everyone, while clearing
  // it gives writing back to the owner alone: 0664 becomes 0444 and then 0644.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  if (::chmod(r->host.c_str(), mode) != 0) {
    fail(from_errno(errno));
    return false;
  }
  return true;
}

// ---- Temporary names --------------------------------------------------

std::u16string temp_path() {
  {
    std::lock_guard<std::mutex> guard(g_names);
    if (g_temp_folder) return with_sep(*g_temp_folder);
  }
  const char* tmp = ::getenv("TMPDIR");
  std::string host = tmp && *tmp ? tmp : "/tmp";
  // Links are resolved so that the folder can be matched against the drive roots; outside every
  // drive, the current directory is used.
  if (auto w = from_host_path(canonical_folder(host))) return with_sep(*w);
  return with_sep(current_directory());
}

void set_temp_path(std::optional<std::u16string> folder) {
  std::lock_guard<std::mutex> guard(g_names);
  g_temp_folder = std::move(folder);
}

std::uint32_t temp_file_name(std::u16string_view folder, std::u16string_view prefix, std::uint32_t unique,
                             std::u16string* out) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  // At most three characters of the prefix are used.
  const std::u16string base = with_sep(std::u16string(folder)) + std::u16string(prefix.substr(0, 3));
  auto make = [&](std::uint32_t n) {
    std::u16string digits;
    // Hexadecimal without leading zeros: 0x2AF gives "2AF". The body runs at least once, so 0
    // would still give a digit.
    do {
      digits.insert(digits.begin(), kHex[n & 0xF]);
      n >>= 4;
    } while (n);
    return base + digits + u".TMP";
  };
  if (unique != 0) {
    // With a number given, the name is built but no file is made. The low 16 bits count, and
    // 0x10000 becomes 1 because a return of 0 means failure.
    unique &= 0xFFFF;
    if (unique == 0) unique = 1;
    if (out) *out = make(unique);
    return unique;
  }
  static std::atomic<std::uint32_t> counter{0};
  // The process, the time and a counter spread the starting points, so that callers seldom try the
  // same names. Correctness does not rest on this: CREATE_NEW decides who gets a name.
  std::uint32_t start = (static_cast<std::uint32_t>(::getpid()) * 31u + static_cast<std::uint32_t>(std::time(nullptr)) +
                         counter.fetch_add(1)) & 0xFFFF;
  for (std::uint32_t k = 0; k < 0x10000; ++k) {
    std::uint32_t n = (start + k) & 0xFFFF;
    if (n == 0) continue;
    const std::u16string name = make(n);
    // Private to the user: a temporary file holds what its maker put there
    // (the rows of a report, say), and its mode stays when it is opened again.
    HFILE h = open_file(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0600);
    if (h != INVALID_HANDLE_VALUE) {
      // The empty file stays behind and reserves the name for the caller.
      close_handle(h);
      if (out) *out = name;
      return n;
    }
    // A name in use leads to the next number. Any other error, such as a missing folder, would
    // come back for each number, so the search ends at once.
    if (t_last_error != ERROR_FILE_EXISTS && t_last_error != ERROR_SHARING_VIOLATION) return 0;
  }
  fail(ERROR_FILE_EXISTS);
  return 0;
}

// ---- Listing ------------------------------------------------------------

namespace {

// Matches the whole name, comparing units exactly, so the caller has to fold case. On a mismatch
// it returns to the latest "*" and lets that take one more unit. For "*AB" and "AAB", the first A
// matches, B fails against the second A, mark moves to 1, and then A and B fit.
bool glob(std::u16string_view p, std::u16string_view n) {
  std::size_t pi = 0, ni = 0, star = std::u16string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u16string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  return pi == p.size();
}

}  // namespace

bool match_pattern(std::u16string_view pattern, std::u16string_view name) {
  const std::u16string p = upper(pattern);
  const std::u16string n = upper(name);
  // "*.*" also matches names without a dot, which glob alone would refuse.
  if (p == u"*.*" || p == u"*") return true;
  if (glob(p, n)) return true;
  // "x.*" also matches "x"; "x." matches "x" when the name has no dot.
  if (p.size() >= 2 && p.compare(p.size() - 2, 2, u".*") == 0 && glob(std::u16string_view(p).substr(0, p.size() - 2), n))
    return true;
  if (!p.empty() && p.back() == u'.' && n.find(u'.') == std::u16string::npos &&
      glob(std::u16string_view(p).substr(0, p.size() - 1), n))
    return true;
  return false;
}

bool find_files(std::u16string_view pattern, std::vector<FindData>* out) {
  if (out) out->clear();
  std::size_t cut = std::u16string_view::npos;
  // Finds the last separator, or the colon after a drive letter: "C:*.txt" splits into "C:" and
  // "*.txt", which means the current folder of that drive.
  for (std::size_t i = pattern.size(); i-- > 0;) {
    if (is_sep(pattern[i]) || (i == 1 && pattern[1] == u':')) {
      cut = i;
      break;
    }
  }
  std::u16string folder;
  std::u16string spec;
  if (cut == std::u16string_view::npos) {
    folder = u".";
    spec = std::u16string(pattern);
  } else {
    folder = std::u16string(pattern.substr(0, cut + 1));
    spec = std::u16string(pattern.substr(cut + 1));
    if (folder.size() == 2 && folder[1] == u':') folder += u'.';
  }
  // A pattern that ends in a separator names no entry.
  if (spec.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
    return false;
  }
  auto p = parse_full(folder);
  if (!p) return false;
  auto r = resolve_path(*p);
  if (!r) return false;
  struct stat st;
  if (r->missing != std::string::npos || r->device || ::stat(r->host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fail(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const bool root = p->parts.empty();
  DIR* dir = ::opendir(r->host.c_str());
  if (!dir) {
    fail(from_errno(errno));
    return false;
  }
  std::vector<FindData> found;
  const std::string prefix = r->host == "/" ? "/" : r->host + "/";
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    // The root of a drive lists neither "." nor "..", even when it is a host folder that has both.
    if (root && (n == "." || n == "..")) continue;
    const std::u16string wn = text::from_utf8(n);
    if (!match_pattern(spec, wn)) continue;
    const std::string full = prefix + std::string(n);
    struct stat es;
    // An entry that has vanished since it was read is skipped. A link without a target is listed
    // as the link itself.
    if (::stat(full.c_str(), &es) != 0 && ::lstat(full.c_str(), &es) != 0) continue;
    found.push_back(FindData{attributes_of(es, n), S_ISDIR(es.st_mode) ? 0 : static_cast<std::int64_t>(es.st_size),
                             file_time(es), wn});
  }
  ::closedir(dir);
  // No match is a failure, and *out stays empty from the start of the call.
  if (found.empty()) {
    fail(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // readdir() gives no useful order. "." and ".." come first, then names by their upper-case form;
  // names that differ only in case are ordered by their exact spelling, so the result is the same
  // each time.
  auto rank = [](const std::u16string& n) { return n == u"." ? 0 : n == u".." ? 1 : 2; };
  std::sort(found.begin(), found.end(), [&](const FindData& a, const FindData& b) {
    if (rank(a.name) != rank(b.name)) return rank(a.name) < rank(b.name);
    const std::u16string ua = upper(a.name), ub = upper(b.name);
    return ua != ub ? ua < ub : a.name < b.name;
  });
  if (out) *out = std::move(found);
  t_last_error = ERROR_SUCCESS;
  return true;
}

}  // namespace kvp::file
