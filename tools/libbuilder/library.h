#pragma once
// Writing built groups and the executable's "ob.exe" entry into library
// files through the library-file manager, and the small byte hooks that
// robustness tests use to damage an entry on purpose.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/libbuilder/bytes.h"
#include "tools/libbuilder/group.h"

struct LmiLibrary;
struct kvstg_context;

namespace kvbuild {

// The "ob.exe" entry of an executable's library.
struct ExeEntry {
  bool trace_allowed = true;                // the u16 flag: 1 allowed, 0 refused
  std::u16string application;               // compiled entry name of the application, "app.apl"
  std::vector<std::u16string> libraries;    // file names of the separate libraries
  std::vector<std::u16string> groups;       // names of group table entries 0 to G-1
};

// The entry's bytes: u16 flag, the application name, u16 L and L names,
// u16 G and G names; every name UTF-16LE with one zero unit.
Bytes build_exe_entry(const ExeEntry& entry);

// An open library, written entry by entry.
class LibraryWriter {
 public:
  // Creates the library when it does not exist yet and opens it for
  // writing. Null on failure, with the reason in *error.
  static std::unique_ptr<LibraryWriter> open(const std::u16string& path, std::string* error,
                                             const char16_t* comment = nullptr);
  ~LibraryWriter();
  LibraryWriter(const LibraryWriter&) = delete;
  LibraryWriter& operator=(const LibraryWriter&) = delete;

  // Writes (creates or replaces) one entry; 0 or the library manager's code.
  std::int32_t write_entry(std::u16string_view name, const Bytes& data, const char16_t* comment = nullptr);
  // 0, or the library manager's code (a missing entry is not an error).
  std::int32_t delete_entry(std::u16string_view name);
  // The compiled entry, the source entry when the group has source, and
  // the property entry g.prp, which is deleted when the group has none.
  std::int32_t write_group(const BuiltGroup& group, const char16_t* comment = nullptr);
  std::int32_t write_exe(const ExeEntry& entry);

 private:
  LibraryWriter(kvstg_context* context, LmiLibrary* library) : context_(context), library_(library) {}
  kvstg_context* context_;
  LmiLibrary* library_;
};

// Entry names of a library in listing order; null when it cannot be opened.
std::optional<std::vector<std::u16string>> list_library(const std::u16string& path);
// The data of one entry; null when the library or the entry cannot be read.
std::optional<Bytes> read_library_entry(const std::u16string& path, std::u16string_view name);

// ---- Damage on purpose ------------------------------------------------------

// Each answers false when the offset lies beyond the bytes.
bool patch_word(Bytes& entry, std::size_t offset, std::uint16_t value);
bool patch_long(Bytes& entry, std::size_t offset, std::uint32_t value);
// Keeps the first `length` bytes.
void truncate_entry(Bytes& entry, std::size_t length);
// Clears the word at offset 6 of a compiled entry's header.
bool clear_format_marker(Bytes& entry);

}  // namespace kvbuild
