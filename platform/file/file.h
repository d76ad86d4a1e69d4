#pragma once
// Files under Windows path syntax.
//
// Every name given to these functions is a Windows path: "\" and "/" both
// separate components, "X:" names a drive, "\\server\share" a network share
// (not reachable here). Each drive letter maps to a folder of the host file
// system; C: maps to the root "/" unless it is set otherwise, the other
// letters are absent until they are set. A relative name is taken against the
// current folder (the host's working folder seen through the drive mapping).
//
// A host component that is missing under the exact name given is looked for
// without case; when two or more names differ from it only in case the
// lookup fails with ERROR_INVALID_NAME. Components that are still missing are
// kept as given, so that new files take the case of their name.
//
// Failures set the calling thread's last error to a Windows error number.
//
// File handles are small 32-bit values from a process table; 0 and -1 are
// never handles. Sharing is enforced between every open of a file, in this
// process and in others, by advisory locks on bytes far beyond any file's
// end: an open that the sharing of an existing open forbids fails with
// ERROR_SHARING_VIOLATION. A pipe, a socket or a device opened by its path
// is a stream: it claims no sharing and is never truncated.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"
#include "platform/kernel/errors.h"

namespace kvp {

using HFILE = std::int32_t;
constexpr HFILE INVALID_HANDLE_VALUE = -1;

// Access rights.
constexpr std::uint32_t GENERIC_READ = 0x80000000u;
constexpr std::uint32_t GENERIC_WRITE = 0x40000000u;

// Sharing.
constexpr std::uint32_t FILE_SHARE_READ = 0x1;
constexpr std::uint32_t FILE_SHARE_WRITE = 0x2;
constexpr std::uint32_t FILE_SHARE_DELETE = 0x4;

// Creation dispositions.
constexpr std::uint32_t CREATE_NEW = 1;
constexpr std::uint32_t CREATE_ALWAYS = 2;
constexpr std::uint32_t OPEN_EXISTING = 3;
constexpr std::uint32_t OPEN_ALWAYS = 4;
constexpr std::uint32_t TRUNCATE_EXISTING = 5;

// Attributes and flags.
constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr std::uint32_t FILE_ATTRIBUTE_HIDDEN = 0x0002;  // the host name begins with "."
constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x0004;  // devices, pipes and sockets
constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr std::uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x0100;
constexpr std::uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000u;
constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// Seek origins.
constexpr std::uint32_t FILE_BEGIN = 0;
constexpr std::uint32_t FILE_CURRENT = 1;
constexpr std::uint32_t FILE_END = 2;

// Standard handles.
constexpr std::uint32_t STD_INPUT_HANDLE = static_cast<std::uint32_t>(-10);
constexpr std::uint32_t STD_OUTPUT_HANDLE = static_cast<std::uint32_t>(-11);
constexpr std::uint32_t STD_ERROR_HANDLE = static_cast<std::uint32_t>(-12);

// Error numbers: platform/kernel/errors.h.

namespace file {

// The calling thread's last error.
KVP_API std::uint32_t last_error();
KVP_API void set_last_error(std::uint32_t error);

// ---- Drives and the name space -------------------------------------------

// Maps a drive letter (either case) to a host folder, or removes the mapping
// (nullopt). Removing C: restores its default, the root. False for a
// character that is no letter.
KVP_API bool set_drive_folder(char16_t letter, std::optional<std::string> host_folder);
// The host folder of a drive, nullopt when the drive is absent.
KVP_API std::optional<std::string> drive_folder(char16_t letter);
// Bit 0 for A: up to bit 25 for Z: of every drive present.
KVP_API std::uint32_t logical_drives();

// The full path of a name: absolute, with "\" separators, "." and ".."
// resolved (nothing climbs above a root), trailing dots and blanks of the last
// component dropped. A trailing separator is kept. Pure text: nothing is
// looked up. nullopt (ERROR_INVALID_NAME) for an empty name.
KVP_API std::optional<std::u16string> full_path_name(std::u16string_view name);

// The host path of a name after the lookup without case. nullopt with the
// last error on an invalid name, an absent drive, a network path or an
// ambiguous component; a missing component is no failure here.
KVP_API std::optional<std::string> host_path(std::u16string_view name);
// The Windows path of a host path, through the drive whose folder holds it
// most closely; nullopt when no drive holds it.
KVP_API std::optional<std::u16string> from_host_path(std::string_view host);
// The name with every component that exists in the case it has on disk.
KVP_API std::optional<std::u16string> long_path_name(std::u16string_view name);

KVP_API std::u16string current_directory();
KVP_API bool set_current_directory(std::u16string_view name);

// The folder of the application (the executable's folder unless set; nullopt
// restores that default).
KVP_API std::u16string application_folder();
KVP_API void set_application_folder(std::optional<std::u16string> folder);

// The standard file search for a name. A name with a drive, a leading
// separator or a leading "." or ".." component is only made full; any other
// name is looked for, in this order, in the application's folder, the current
// folder and the folders of PATH (Windows folders separated by ";", or host
// folders separated by ":"). The extension is appended when the name has none.
// Returns the full path of the first file found, else nullopt with
// ERROR_FILE_NOT_FOUND.
KVP_API std::optional<std::u16string> search_path(std::u16string_view name,
                                                  std::u16string_view extension = {});
// The same search along the given folders (separated by ";").
KVP_API std::optional<std::u16string> search_path_in(std::u16string_view folders, std::u16string_view name,
                                                     std::u16string_view extension = {});

// ---- Files ----------------------------------------------------------------

// FILE_FLAG_DELETE_ON_CLOSE takes the file's name away as it opens (an open
// that withholds FILE_SHARE_DELETE refuses it): the handle alone reaches the
// file, and it is gone when the handle closes or the process ends however.
KVP_API HFILE create_file(std::u16string_view name, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition, std::uint32_t flags_and_attributes);
// Reads up to n bytes; *done holds the bytes read (0 at the end of the file).
KVP_API bool read_file(HFILE file, void* buffer, std::uint32_t n, std::uint32_t* done);
// read_file from a position, in one step; the file pointer stays where it was.
KVP_API bool read_file_at(HFILE file, std::int64_t offset, void* buffer, std::uint32_t n, std::uint32_t* done);
// Writes all n bytes or fails; *done holds the bytes written.
KVP_API bool write_file(HFILE file, const void* data, std::uint32_t n, std::uint32_t* done);
// write_file at a position, in one step; the file pointer stays where it was.
KVP_API bool write_file_at(HFILE file, std::int64_t offset, const void* data, std::uint32_t n, std::uint32_t* done);
// Moves the file position; the new position, or -1.
KVP_API std::int64_t set_file_pointer(HFILE file, std::int64_t distance, std::uint32_t origin);
// The size in bytes, or -1.
KVP_API std::int64_t file_size(HFILE file);
KVP_API bool set_end_of_file(HFILE file);
KVP_API bool flush_file_buffers(HFILE file);
KVP_API bool close_handle(HFILE file);
// The handle of standard input, output or error (closing it keeps the stream).
KVP_API HFILE std_handle(std::uint32_t which);
// The host descriptor behind a handle, -1 for none.
KVP_API int host_descriptor(HFILE file);
// Number of handles open (for leak checks in tests).
KVP_API std::uint32_t open_handle_count();

KVP_API bool delete_file(std::u16string_view name);
KVP_API bool move_file(std::u16string_view from, std::u16string_view to);
// MoveFileExW: with MOVEFILE_REPLACE_EXISTING an existing target is replaced in
// one step (the old file stays as it was when the move fails), and the file
// put in its place takes its permissions.
constexpr std::uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
KVP_API bool move_file_ex(std::u16string_view from, std::u16string_view to, std::uint32_t flags);
// Gives the file the permissions of the regular file `from` (a new version
// written beside a file takes them before it holds anything). False when
// either is missing or a device, or the file's mode cannot change.
KVP_API bool take_permissions(std::u16string_view file, std::u16string_view from);
KVP_API bool copy_file(std::u16string_view from, std::u16string_view to, bool fail_if_exists);
KVP_API bool create_directory(std::u16string_view name);
KVP_API bool remove_directory(std::u16string_view name);
// The attributes of a file or folder, INVALID_FILE_ATTRIBUTES when missing.
KVP_API std::uint32_t file_attributes(std::u16string_view name);
// Only FILE_ATTRIBUTE_READONLY has an effect (the owner's write permission).
KVP_API bool set_file_attributes(std::u16string_view name, std::uint32_t attributes);

// ---- Injected failures (tests) --------------------------------------------

// What an I/O hook makes of one read_file or write_file call: the call moves
// at most `bytes` bytes (fewer when it would move fewer anyway) and then fails
// with `error` as its last error.
struct IoFault {
  std::uint32_t bytes;
  std::uint32_t error;
};
// Consulted by read_file and write_file, after their handle and access checks
// and before they move any byte; nullopt lets the call run as usual. For
// tests: the hook runs on the calling thread, outside every lock.
using IoHook = std::function<std::optional<IoFault>(HFILE file, bool write, std::uint32_t n)>;
// Installs the hook (an empty one removes it) and returns the one it replaces.
KVP_API IoHook set_io_hook(IoHook hook);

// ---- Temporary names ------------------------------------------------------

// The temporary folder, ending with "\" (TMPDIR or /tmp seen through the
// drives, unless set; nullopt restores that default).
KVP_API std::u16string temp_path();
KVP_API void set_temp_path(std::optional<std::u16string> folder);
// folder\PPPxxxx.TMP with the first three characters of the prefix and the
// unique number in hexadecimal. With unique 0 a free number is chosen and an
// empty file is created under it, readable and writable by the user alone
// (mode 0600); otherwise nothing is created. Returns the
// number used (0 on failure, with the last error).
KVP_API std::uint32_t temp_file_name(std::u16string_view folder, std::u16string_view prefix, std::uint32_t unique,
                                     std::u16string* out);

// ---- Listing ---------------------------------------------------------------

struct FindData {
  std::uint32_t attributes;
  std::int64_t size;
  std::uint64_t write_time;  // 100-nanosecond units since 1601-01-01 UTC
  std::u16string name;       // the name on disk
};

// The entries of a folder that match the last component of pattern ("*" any
// run, "?" any one character, without case; "*.*" matches every name). "."
// and ".." are listed except in a drive's root. False with
// ERROR_PATH_NOT_FOUND when the folder is missing, with ERROR_FILE_NOT_FOUND
// when nothing matches.
KVP_API bool find_files(std::u16string_view pattern, std::vector<FindData>* out);
// The matching rule on its own.
KVP_API bool match_pattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace file
}  // namespace kvp
