/*
 * Opens, tests and deletes files by name, buffers binary data and UTF-16 text over a file handle,
 * buffers bytes over a stream, and turns a dialog's multiple selection into a list of paths. The
 * open functions get a handle and pass it to open_buffered, which adds the buffer and sets the
 * counters that reading and writing share. Reads refill the buffer when it runs dry, and writes
 * send it out when it is full. A partly filled buffer goes out only through a write with null data
 * or a close that asks for a flush. The binary and text variants differ in the arguments they pass
 * to the same two helpers.
 */
#include "base/files/osfile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/files/ansi_path.h"
#include "base/strings/kvstgstr.h"
#include "base/strings/kvtext.h"

// The text-file writer (base/textfile), bound by symbol so that this layer
// builds and tests without it; without it text writes fail.
extern "C" std::int32_t osTextFileWrite32(kvstg_context* context, kvp::HFILE file, const char16_t* text,
                                          std::int32_t count, std::int32_t* written, std::int32_t mode,
                                          std::uint32_t flags) __attribute__((weak));

namespace kvshared::files {

std::string ansi_path(std::u16string_view text) {
  if (auto whole = text::to_ansi(text)) return *whole;
  // Character by character, with "?" for what the code page cannot hold.
  std::string out;
  // A surrogate pair is converted as one piece, so a character outside the code page yields one
  // question mark, not two.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 1;
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      n = 2;
    auto part = text::to_ansi(text.substr(i, n));
    out += part ? *part : std::string("?");
    i += n;
  }
  return out;
}

}  // namespace kvshared::files

namespace {

using namespace kvp;

constexpr std::uint16_t kOpenInfoSize = 268;

void clear_info(OS_OPENINFO* info) {
  std::memset(info, 0, sizeof *info);
  info->size = kOpenInfoSize;
}

// The record holds the error in 16 bits. An error number of 0 is replaced, so that a failure
// without a reason does not read as success. Returning -1 lets callers report and leave in one
// statement.
std::int32_t fail_info(OS_OPENINFO* info, std::uint32_t error) {
  info->error = static_cast<std::uint16_t>(error ? error : kvp::ERROR_GEN_FAILURE);
  return -1;
}

// Turns the sharing bits of the open flags into what other openers may do. For example, 0x20
// denies writing and so leaves FILE_SHARE_READ.
std::uint32_t share_of(std::uint32_t flags) {
  switch (flags & 0xF0) {
    case OF_SHARE_COMPAT:
    case OF_SHARE_DENY_NONE: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case OF_SHARE_DENY_WRITE: return FILE_SHARE_READ;
    case OF_SHARE_DENY_READ: return FILE_SHARE_WRITE;
    default: return 0;  // exclusive, and every value above deny-none
  }
}

// The low four bits select the access, and values above 2 select none. OF_CREATE on its own has 0
// there, which is OF_READ, so a created file is opened for both reading and writing.
std::uint32_t access_of(std::uint32_t flags) {
  std::uint32_t access = 0;
  switch (flags & 0xF) {
    case OF_READ: access = GENERIC_READ; break;
    case OF_WRITE: access = GENERIC_WRITE; break;
    case OF_READWRITE: access = GENERIC_READ | GENERIC_WRITE; break;
    default: break;
  }
  if (flags & OF_CREATE) access |= GENERIC_WRITE;
  return access;
}

// Takes over the handle: it ends up in the record or, when no buffer can be had, is closed here.
// The caller therefore has nothing to close after a 0.
std::int32_t open_buffered(kvstg_context* context, kvstg_pool* pool, OS_FILE* file, HFILE handle,
                           std::uint32_t bufferSize, bool reading) {
  const std::uint32_t size = bufferSize ? bufferSize : OS_FILE_DEFAULT_BUFFER;
  // The record keeps the size as a signed 32-bit number, so a larger request is refused before
  // anything is allocated.
  auto* buffer = static_cast<std::uint8_t*>(size <= 0x7FFFFFFF ? kvstg_alc(context, size, pool) : nullptr);
  if (!buffer) {
    file::close_handle(handle);
    file->handle = 0;
    return 0;
  }
  file->context = context;
  file->pool = pool;
  file->handle = handle;
  file->buffer = buffer;
  file->size = static_cast<std::int32_t>(size);
  file->position = 0;
  // Reading starts with nothing left, which makes the first read fill the buffer. Writing starts
  // with the whole buffer as room.
  file->left = reading ? 0 : size;
  file->reading = reading ? 1 : 0;
  return 1;
}

// Writes the held bytes of a buffered file: plain, or as UTF-16 text through
// the text-file writer. True when all of them went out.
bool write_held(OS_FILE* file, std::uint32_t bytes, bool text, std::uint32_t encoding) {
  if (!text) {
    std::uint32_t done = 0;
    return file::write_file(file->handle, file->buffer, bytes, &done) && done == bytes;
  }
  if (!osTextFileWrite32) return false;
  std::int32_t written = 0;
  // The writer counts in UTF-16 units, hence the halving; callers pass an even number of bytes.
  // Success is judged by its return value.
  return osTextFileWrite32(file->context, file->handle, reinterpret_cast<const char16_t*>(file->buffer),
                           static_cast<std::int32_t>(bytes / 2), &written, 1, encoding) != 0;
}

// Copies data into the buffer and sends it out at the moment it fills, even if nothing more
// follows. Null data asks for a flush. When sending fails the result is 0, but the bytes copied so
// far stay held: with 3 of 8 bytes held, a write of 6 takes 5 and then fails at position 8. A
// count of 0 with data also returns 0.
std::uint32_t write_buffered(OS_FILE* file, const void* data, std::uint32_t count, bool text,
                             std::uint32_t encoding) {
  if (!file || file->reading || file->handle == INVALID_HANDLE_VALUE || !file->buffer || file->size <= 0) return 0;
  // Text goes out in whole UTF-16 units: the buffer counts as full at an even size.
  const std::uint32_t capacity = text ? static_cast<std::uint32_t>(file->size) & ~1u : static_cast<std::uint32_t>(file->size);
  // A position equal to the capacity is allowed. It is what a failed send leaves behind, and the
  // next write then copies nothing at first and tries the full buffer again.
  if (capacity == 0 || file->position > capacity) return 0;
  if (!data) {
    if (file->position == 0) return 1;
    if (text && (file->position & 1)) {
      // Half a unit cannot be written; what precedes it can.
      const std::uint32_t even = file->position & ~1u;
      if (even && !write_held(file, even, true, encoding)) return 0;
      file->buffer[0] = file->buffer[even];
      file->position = 1;
      file->left = static_cast<std::uint32_t>(file->size) - 1;
      return 0;
    }
    if (!write_held(file, file->position, text, encoding)) return 0;
    file->position = 0;
    file->left = static_cast<std::uint32_t>(file->size);
    return 1;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t remaining = count;
  while (remaining) {
    const std::uint32_t room = capacity - file->position;
    const std::uint32_t n = std::min(room, remaining);
    std::memcpy(file->buffer + file->position, p, n);
    file->position += n;
    // The room is counted from the full size, not from the even capacity. A 7-byte text buffer
    // holding 6 bytes still shows 1 here, so the loop goes by position and capacity instead.
    file->left = static_cast<std::uint32_t>(file->size) - file->position;
    p += n;
    remaining -= n;
    if (file->position == capacity) {
      if (!write_held(file, capacity, text, encoding)) return 0;
      file->position = 0;
      file->left = static_cast<std::uint32_t>(file->size);
    }
  }
  return count;
}

// Flushes first, while the handle is still open, then releases handle and buffer whether or not
// the flush worked. Clearing the fields means a second close finds nothing to release. For a file
// opened for reading the flush flag is returned without any writing.
std::int32_t close_buffered(OS_FILE* file, std::int32_t flush, bool text, std::uint32_t encoding) {
  if (!file) return 0;
  std::int32_t result = flush;
  if (flush && !file->reading && file->position > 0 && file->buffer) {
    if (write_buffered(file, nullptr, 0, text, encoding) == 0) result = 0;
  }
  if (file->handle != 0 && file->handle != INVALID_HANDLE_VALUE) file::close_handle(file->handle);
  file->handle = 0;
  if (file->buffer) kvstg_fee(file->context, file->buffer);
  file->buffer = nullptr;
  file->left = 0;
  file->position = 0;
  return result;
}

}  // namespace

extern "C" {

std::int32_t osOpenFile(const char16_t* name, OS_OPENINFO* info, std::uint32_t flags) {
  if (!info) return -1;
  // Cleared before the name is checked, so that a failure also leaves a properly filled record.
  clear_info(info);
  if (!name) return fail_info(info, ERROR_INVALID_PARAMETER);
  std::optional<std::u16string> full;
  // Parsing, deleting and creating take the name relative to the current folder. Searching could
  // otherwise delete or overwrite a file of the same name in another folder.
  if (flags & (OF_PARSE | OF_DELETE | OF_CREATE)) {
    full = file::full_path_name(name);
  } else {
    full = file::search_path(name);
  }
  if (!full) return fail_info(info, file::last_error());
  const std::string path8 = kvshared::files::ansi_path(*full);
  // Both lengths are checked, since the 8-bit text can differ in length from the UTF-16 path. The
  // comparison leaves one byte for the terminator, and on failure the recorded path stays empty.
  if (full->size() >= sizeof info->path || path8.size() >= sizeof info->path)
    return fail_info(info, ERROR_BUFFER_OVERFLOW);
  std::memcpy(info->path, path8.data(), path8.size());
  info->path[path8.size()] = 0;

  // This comes before the deletion, so OF_PARSE or OF_EXIST combined with OF_DELETE deletes
  // nothing. For OF_EXIST alone the search above has already been the test.
  if (flags & (OF_PARSE | OF_EXIST)) return 1;
  if (flags & OF_DELETE) {
    if (!file::delete_file(*full)) return fail_info(info, file::last_error());
    return 1;
  }
  // The UTF-16 path is used, not the recorded one, in which a character may have become a question
  // mark.
  const HFILE h = file::create_file(*full, access_of(flags), share_of(flags),
                                    (flags & OF_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return fail_info(info, file::last_error());
  return h;
}

std::int32_t osFileExists(const char16_t* name) {
  OS_OPENINFO info;
  // Each failure counts as absence, including a path too long for the record.
  return osOpenFile(name, &info, OF_EXIST) == -1 ? 0 : 1;
}

std::int32_t osLibraryExists(const char16_t* name) { return osFileExists(name); }

std::int32_t osFileOpenRead(kvstg_context* context, kvstg_pool* pool, OS_FILE* file, const char16_t* name,
                            std::uint32_t bufferSize) {
  if (!file) return 0;
  // The name goes through the file search, and with no sharing bits set others may read and write
  // the file meanwhile. After a failure the reason stays in the record's info.
  const std::int32_t h = osOpenFile(name, &file->info, OF_READ);
  if (h == -1) {
    file->handle = 0;
    return 0;
  }
  return open_buffered(context, pool, file, h, bufferSize, true);
}

std::int32_t osFileOpenNew(kvstg_context* context, kvstg_pool* pool, OS_FILE* file, const char16_t* name,
                           std::uint32_t bufferSize) {
  if (!file) return 0;
  const std::int32_t h = osOpenFile(name, &file->info, OF_CREATE);
  if (h == -1) {
    file->handle = 0;
    return 0;
  }
  return open_buffered(context, pool, file, h, bufferSize, false);
}

std::int32_t osFileOpenNew32(kvstg_context* context, kvstg_pool* pool, OS_FILE* file, const char16_t* name,
                             std::uint32_t bufferSize) {
  if (!file || !name) return 0;
  // osOpenFile is bypassed here, so the info stays all zero and carries neither a path nor an
  // error number.
  std::memset(&file->info, 0, sizeof file->info);
  const HFILE h = file::create_file(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    file->handle = 0;
    return 0;
  }
  return open_buffered(context, pool, file, h, bufferSize, false);
}

// Serves the request from the buffer across as many refills as it takes. With a 1000-byte buffer
// and requests of 777, the first leaves 223; the second takes those, refills and takes 554 more.
// Fewer bytes than asked means the end of the file or a failed read.
std::uint32_t osFileRead(OS_FILE* file, void* destination, std::uint32_t count) {
  if (!file || !file->reading || count == 0 || !destination || !file->buffer) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  const auto size = static_cast<std::uint32_t>(file->size);
  std::uint32_t delivered = 0;
  while (delivered < count) {
    if (file->left == 0) {
      std::uint32_t got = 0;
      // A failed read delivers nothing more (and hands out no stale bytes).
      if (!file::read_file(file->handle, file->buffer, size, &got)) got = 0;
      file->position = 0;
      file->left = got;
      if (got == 0) break;
    }
    // Stops on counters that would reach past the buffer. The subtraction comes after the position
    // check and so cannot wrap.
    if (file->position > size || file->left > size - file->position) break;
    const std::uint32_t n = std::min(file->left, count - delivered);
    std::memcpy(out + delivered, file->buffer + file->position, n);
    file->position += n;
    file->left -= n;
    delivered += n;
  }
  return delivered;
}

std::uint32_t osFileWrite(OS_FILE* file, const void* data, std::uint32_t count) {
  return write_buffered(file, data, count, false, 0);
}

std::uint32_t osFileWrite32(OS_FILE* file, const char16_t* text, std::uint32_t count, std::uint32_t encoding) {
  return write_buffered(file, text, count, true, encoding);
}

// Measures by moving the file pointer to the end and back, so that the next refill continues where
// the last one stopped. Sizes beyond 32 bits are reported as 0xFFFFFFFF, and 0 stands for an empty
// file as well as a failure.
std::uint32_t osFileSize(OS_FILE* file) {
  if (!file || !file->reading) return 0;
  const std::int64_t here = file::set_file_pointer(file->handle, 0, FILE_CURRENT);
  if (here < 0) return 0;
  const std::int64_t end = file::set_file_pointer(file->handle, 0, FILE_END);
  file::set_file_pointer(file->handle, here, FILE_BEGIN);
  if (end < 0) return 0;
  return end > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
}

std::int32_t osFileClose(OS_FILE* file, std::int32_t flush) { return close_buffered(file, flush, false, 0); }

std::int32_t osFileClose32(OS_FILE* file, std::int32_t flush, std::uint32_t encoding) {
  return close_buffered(file, flush, true, encoding);
}

std::uint32_t osStgFileRead(OS_STGBUF* sb, void* destination, std::uint32_t count) {
  if (!sb || !sb->stream || !sb->buffer || count == 0 || !destination) return 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t delivered = 0;
  while (delivered < count) {
    if (sb->left == 0) {
      std::uint32_t got = 0;
      // A short read that reports success is used as it is. A count larger than the request is
      // treated as a failed read, since it would reach past the buffer.
      if (FAILED(sb->stream->Read(sb->buffer, sb->size, &got)) || got > sb->size) got = 0;
      sb->position = 0;
      sb->left = got;
      if (got == 0) break;
    }
    if (sb->position > sb->size || sb->left > sb->size - sb->position) break;
    const std::uint32_t n = std::min(sb->left, count - delivered);
    std::memcpy(out + delivered, sb->buffer + sb->position, n);
    sb->position += n;
    sb->left -= n;
    delivered += n;
  }
  return delivered;
}

// Works like the buffered file write, but buffer and stream belong to the caller and there is no
// matching close. The last, partly filled buffer reaches the stream only through a final call with
// null data.
std::uint32_t osStgFileWrite(OS_STGBUF* sb, const void* data, std::uint32_t count) {
  if (!sb || !sb->stream || !sb->buffer || sb->size == 0 || sb->position > sb->size) return 0;
  auto flush = [sb](std::uint32_t bytes) {
    std::uint32_t done = 0;
    // A stream may report success after taking only part of the data, so the count must match too.
    return SUCCEEDED(sb->stream->Write(sb->buffer, bytes, &done)) && done == bytes;
  };
  if (!data) {
    if (sb->position == 0) return 1;
    if (!flush(sb->position)) return 0;
    sb->position = 0;
    sb->left = sb->size;
    return 1;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t remaining = count;
  while (remaining) {
    const std::uint32_t n = std::min(sb->size - sb->position, remaining);
    std::memcpy(sb->buffer + sb->position, p, n);
    sb->position += n;
    sb->left = sb->size - sb->position;
    p += n;
    remaining -= n;
    if (sb->left == 0) {
      if (!flush(sb->size)) return 0;
      sb->position = 0;
      sb->left = sb->size;
    }
  }
  return count;
}

// The explorer style is the style of every system this runs on.
std::int32_t osFileGetOpenFileName(OpenFileName* ofn) {
  if (!ofn) return 0;
  // In this style a multiple selection comes back separated by zeros, the form that osMakeFileList
  // takes apart.
  ofn->flags |= OFN_EXPLORER;
  return dlg::get_open_file_name(ofn);
}

std::int32_t osFileGetSaveFileName(OpenFileName* ofn) {
  if (!ofn) return 0;
  ofn->flags |= OFN_EXPLORER;
  return dlg::get_save_file_name(ofn);
}

// The list must end with two zeros, because the unit after the first string's terminator is read
// to tell a single path from a folder with names.
shlist* osMakeFileList(kvstg_context* context, kvstg_pool* pool, const char16_t* list) {
  if (!list) return nullptr;
  shlist* out = shlist_new(context, pool);
  if (!out) return nullptr;
  auto add = [&](const std::u16string& path) {
    // The list holds the copy once it is inserted; until then it has to be freed here.
    char16_t* copy = kvstg_strdup(context, path.c_str(), pool);
    if (copy && shlist_insert(out, copy)) return true;
    if (copy) kvstg_fee(context, copy);
    return false;
  };
  const std::u16string first(list);
  const char16_t* next = list + first.size() + 1;
  bool ok = true;
  if (!*next) {
    ok = add(first);
  } else {
    const bool sep = !first.empty() && (first.back() == u'\\' || first.back() == u'/');
    while (*next && ok) {
      const std::u16string name(next);
      ok = add(first + (sep ? u"" : u"\\") + name);
      next += name.size() + 1;
    }
  }
  if (!ok) {
    // One failed entry gives up the whole list, so the caller does not mistake part of a selection
    // for all of it.
    shlist_deleteFree(out);
    return nullptr;
  }
  return out;
}

}  // extern "C"
