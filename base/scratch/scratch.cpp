// Scratch file storage over a temporary file of length-prefixed records.
#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "base/scratch/kvfstg.h"
#include "base/strings/kvstgstr.h"
#include "platform/file/file.h"

namespace {

namespace file = kvp::file;

constexpr std::uint32_t kCountBytes = 4;

// Opens the file by its full name for reading (OF_READ) or for reading and
// writing (OF_READWRITE); -1 when it cannot be opened.
kvp::HFILE open_by_name(const char16_t* name, std::uint32_t mode) {
  OS_OPENINFO info;
  return osOpenFile(name, &info, mode);
}

bool write_all(kvp::HFILE h, const void* data, std::uint32_t n) {
  if (n == 0) return true;
  std::uint32_t done = 0;
  return file::write_file(h, data, n, &done) && done == n;
}

bool read_all(kvp::HFILE h, void* data, std::uint32_t n) {
  auto* p = static_cast<unsigned char*>(data);
  std::uint32_t got = 0;
  while (got < n) {
    std::uint32_t done = 0;
    if (!file::read_file(h, p + got, n - got, &done) || done == 0) return false;
    got += done;
  }
  return true;
}

// Writes one record at the offset: its count in little-endian order, then the bytes.
bool put_record(const char16_t* name, std::uint32_t offset, const void* data, std::uint32_t count) {
  const kvp::HFILE h = open_by_name(name, OF_READWRITE);
  if (h == kvp::INVALID_HANDLE_VALUE) return false;
  const unsigned char head[kCountBytes] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                           static_cast<unsigned char>(count >> 16),
                                           static_cast<unsigned char>(count >> 24)};
  const bool ok = file::set_file_pointer(h, offset, kvp::FILE_BEGIN) == offset && write_all(h, head, kCountBytes) &&
                  write_all(h, data, count);
  file::close_handle(h);
  return ok;
}

}  // namespace

extern "C" {

KVFSTG* kvfstg_begin(kvstg_context* context, kvstg_pool* pool) {
  std::u16string name;
  if (file::temp_file_name(file::temp_path(), u"KVTP", 0, &name) == 0) return nullptr;
  auto* s = static_cast<KVFSTG*>(kvstg_alc(context, sizeof(KVFSTG), pool));
  char16_t* copy = s ? kvstg_strdup(context, name.c_str(), pool) : nullptr;
  // The empty record at offset 0 belongs to no caller: 0 is left to mean failure.
  if (!copy || !put_record(copy, 0, nullptr, 0)) {
    file::delete_file(name);
    if (copy) kvstg_fee(context, copy);
    if (s) kvstg_fee(context, s);
    return nullptr;
  }
  s->context = context;
  s->pool = pool;
  s->fileName = copy;
  s->next = kCountBytes;
  return s;
}

std::uint32_t kvfstg_alloc(KVFSTG* s, const void* data, std::uint32_t count) {
  if (!s || (!data && count)) return 0;
  // The next record must still start at a 32-bit offset.
  if (count > 0xFFFFFFFFu - kCountBytes - s->next) return 0;
  if (!put_record(s->fileName, s->next, data, count)) return 0;
  const std::uint32_t offset = s->next;
  s->next += kCountBytes + count;
  return offset;
}

void* kvfstg_get(KVFSTG* s, std::uint32_t offset) {
  if (!s) return nullptr;
  const kvp::HFILE h = open_by_name(s->fileName, OF_READ);
  if (h == kvp::INVALID_HANDLE_VALUE) return nullptr;
  void* block = nullptr;
  unsigned char head[kCountBytes];
  const std::int64_t size = file::file_size(h);
  if (file::set_file_pointer(h, offset, kvp::FILE_BEGIN) == offset && read_all(h, head, kCountBytes)) {
    const std::uint32_t count = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    // A count that runs past the end of the file is no record.
    if (count > 0 && size >= 0 && static_cast<std::int64_t>(offset) + kCountBytes + count <= size) {
      block = kvstg_alc(s->context, count, s->pool);
      if (block && !read_all(h, block, count)) {
        kvstg_fee(s->context, block);
        block = nullptr;
      }
    }
  }
  file::close_handle(h);
  return block;
}

std::int32_t kvfstg_free(KVFSTG*, std::uint32_t) { return 1; }

std::int32_t kvfstg_end(KVFSTG* s) {
  if (!s) return 0;
  file::delete_file(s->fileName);
  kvstg_context* context = s->context;
  kvstg_fee(context, s->fileName);
  kvstg_fee(context, s);
  return 1;
}

}  // extern "C"
