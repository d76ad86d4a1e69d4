#pragma once
// Read-only views of files, shared with the page cache.
#include <cstdint>
#include <optional>

#include "platform/export.h"
#include "platform/file/file.h"

namespace kvp::file {

// A read-only view of a regular file, mapped shared with the page cache: the
// bytes it serves are those that read_file_at would return at the same moment,
// whoever wrote them. It serves bytes below the size the file had at its last
// refresh. It serves nothing while an I/O hook is installed, for a file that
// is not a regular one or that cannot be mapped, and before the first refresh:
// the caller then reads the file as usual. Reading bytes of a file that was
// cut short after the refresh makes copy and equals serve nothing, never a
// fault. A view belongs to one thread at a time; refreshed with a handle of
// another file (or of a file that took the place of the one mapped), it maps
// that file instead.
class KVP_API FileView {
 public:
  FileView() = default;
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  // Learns the file's size and maps the file (again, when it has grown past
  // the mapping). False when the view serves nothing until the next refresh.
  bool refresh(HFILE file);
  // Copies the bytes [offset, offset + n) into `to`; false when the view does
  // not serve them (some of them may have been copied then).
  bool copy(std::uint64_t offset, void* to, std::uint32_t n) const;
  // Whether the bytes [offset, offset + n) equal those at `bytes`; nullopt
  // when the view does not serve them.
  std::optional<bool> equals(std::uint64_t offset, const void* bytes, std::uint32_t n) const;
  // Unmaps the file; the view serves nothing until the next refresh.
  void close();

 private:
  const std::uint8_t* serving(std::uint64_t offset, std::uint32_t n) const;

  void* base_ = nullptr;
  std::uint64_t mapped_ = 0;  // bytes mapped
  std::uint64_t size_ = 0;    // bytes served: the file's size at the last refresh
  bool unmappable_ = false;   // mapping failed once: the file is read as usual from then on
  std::uint64_t device_ = 0;  // the file mapped
  std::uint64_t inode_ = 0;
};

}  // namespace kvp::file
