// The string buffer and the byte-order helpers.
#include "base/strbuf/strbuf.h"

#include <atomic>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "base/textfile/textfile.h"
#include "platform/file/file.h"

namespace {

namespace file = kvp::file;

constexpr std::uint32_t kSpillNameUnits = 256;
constexpr std::int32_t kCopyPiece = 64000;
constexpr std::uint64_t kMostCharacters = 0x7FFFFFF0u;  // capacity * 2 must fit 32 bits

std::atomic<bool> g_fail_memory{false};
std::atomic<std::uint32_t> g_growth_limit{0};
std::atomic<void*> g_flip_native{nullptr};

std::uint32_t length_of(const char16_t* s) {
  std::uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Gives the text room for capacity characters; false (text unchanged) when
// memory cannot grow.
bool grow(sh_stringbuffer* b, std::uint64_t capacity) {
  if (g_fail_memory.load(std::memory_order_relaxed) || capacity > kMostCharacters) return false;
  const std::uint32_t limit = g_growth_limit.load(std::memory_order_relaxed);
  if (limit && capacity > limit) return false;
  void* p = KvHeap_realloc(b->text, static_cast<std::uint32_t>(capacity * 2));
  if (!p) return false;
  b->text = static_cast<char16_t*>(p);
  b->capacity = static_cast<std::uint32_t>(capacity);
  return true;
}

// Writes n units at the end of an open spill file; false when it fails.
bool write_units(kvp::HFILE h, const char16_t* text, std::uint32_t n) {
  std::int32_t written = 0;
  // An empty text still gets the mark when the file is new.
  return osTextFileWrite32(nullptr, h, text ? text : u"", static_cast<std::int32_t>(n), &written, 1, 0) != 0 &&
         written == static_cast<std::int32_t>(n);
}

// The spill file opened for appending, created first when the buffer has
// none. *created tells whether this call made it; *old_size is its size
// before anything is written. The invalid handle on failure.
kvp::HFILE open_spill(sh_stringbuffer* b, bool* created, std::int64_t* old_size) {
  *created = false;
  if (!b->spillFile) {
    std::u16string name;
    if (file::temp_file_name(file::temp_path(), u"KV", 0, &name) == 0) return kvp::INVALID_HANDLE_VALUE;
    if (name.size() >= kSpillNameUnits) {
      file::delete_file(name);
      return kvp::INVALID_HANDLE_VALUE;
    }
    auto* block = static_cast<char16_t*>(KvHeap_malloc(kSpillNameUnits * 2));
    if (!block) {
      file::delete_file(name);
      return kvp::INVALID_HANDLE_VALUE;
    }
    std::memcpy(block, name.data(), name.size() * 2);
    block[name.size()] = 0;
    b->spillFile = block;
    *created = true;
  }
  const kvp::HFILE h =
      file::create_file(b->spillFile, kvp::GENERIC_READ | kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                        kvp::FILE_ATTRIBUTE_NORMAL);
  if (h != kvp::INVALID_HANDLE_VALUE) {
    *old_size = file::set_file_pointer(h, 0, kvp::FILE_END);
    if (*old_size >= 0) return h;
    file::close_handle(h);
  }
  if (*created) {
    file::delete_file(b->spillFile);
    KvHeap_free(b->spillFile);
    b->spillFile = nullptr;
    *created = false;
  }
  return kvp::INVALID_HANDLE_VALUE;
}

// Puts the file back as it was before a failed spill.
void undo_spill(sh_stringbuffer* b, kvp::HFILE h, bool created, std::int64_t old_size) {
  if (created) {
    file::close_handle(h);
    file::delete_file(b->spillFile);
    KvHeap_free(b->spillFile);
    b->spillFile = nullptr;
    return;
  }
  if (file::set_file_pointer(h, old_size, kvp::FILE_BEGIN) == old_size) file::set_end_of_file(h);
  file::close_handle(h);
}

// Moves the memory text and then n more characters into the spill file and
// empties the memory. False, with the buffer as it was, when the file fails.
bool spill(sh_stringbuffer* b, const char16_t* more, std::uint32_t n) {
  bool created = false;
  std::int64_t old_size = 0;
  const kvp::HFILE h = open_spill(b, &created, &old_size);
  if (h == kvp::INVALID_HANDLE_VALUE) return false;
  if (!write_units(h, b->text, b->length) || (n > 0 && !write_units(h, more, n))) {
    undo_spill(b, h, created, old_size);
    return false;
  }
  if (!file::close_handle(h)) return false;
  KvHeap_free(b->text);
  b->text = nullptr;
  b->capacity = 0;
  b->length = 0;
  return true;
}

// Appends n characters: the new length, 1 after a spill; throws -1 when
// neither memory nor the spill file can take them (the buffer keeps what it
// held).
std::int32_t append(sh_stringbuffer* b, const char16_t* text, std::uint32_t n) {
  if (n >= b->capacity - b->length) {
    if (b->text && text >= b->text && text < b->text + b->capacity) {
      // The buffer's own text: copied before the growth moves it.
      const std::u16string copy(text, n);
      return append(b, copy.data(), n);
    }
    const std::uint32_t quarter = b->capacity / 4;
    const std::uint64_t capacity = std::uint64_t{b->capacity} + n + (quarter > 512 ? quarter : 512);
    if (!grow(b, capacity)) {
      if (spill(b, text, n)) return 1;
      throw std::int32_t{-1};
    }
  }
  if (n > 0) std::memmove(b->text + b->length, text, std::size_t{n} * 2);
  b->length += n;
  b->text[b->length] = 0;
  return static_cast<std::int32_t>(b->length);
}

// Copies the text of a spill file into an open file; false on failure.
// Reads no more than the file held when the copy began, so a buffer may be
// appended to itself.
bool copy_spill(const char16_t* from, kvp::HFILE to) {
  const kvp::HFILE in =
      file::create_file(from, kvp::GENERIC_READ, kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE, kvp::OPEN_EXISTING,
                        kvp::FILE_ATTRIBUTE_NORMAL);
  if (in == kvp::INVALID_HANDLE_VALUE) return false;
  const std::int64_t size = file::file_size(in);
  std::int64_t left = size > 2 ? (size - 2) / 2 : 0;
  kvstg_context* ctx = kvstg_begin(0);
  auto* piece = ctx ? static_cast<char16_t*>(kvstg_alc(ctx, kCopyPiece * 2, nullptr)) : nullptr;
  bool ok = piece != nullptr;
  OS_TEXT_FLAGS flags = OS_TEXT_KEEP_LINEENDS;
  while (ok && left > 0) {
    const std::int32_t want = left < kCopyPiece ? static_cast<std::int32_t>(left) : kCopyPiece;
    const std::int32_t got = osTextFileRead32(ctx, nullptr, in, &piece, want, 1, &flags, 0);
    if (got <= 0) {
      ok = got == 0 && left == 0;
      break;
    }
    ok = write_units(to, piece, static_cast<std::uint32_t>(got));
    left -= got;
  }
  if (ctx) kvstg_end(ctx);
  file::close_handle(in);
  return ok;
}

unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

void reverse(void* p, std::size_t n) {
  unsigned char* b = bytes(p);
  for (std::size_t i = 0; i < n / 2; ++i) {
    const unsigned char t = b[i];
    b[i] = b[n - 1 - i];
    b[n - 1 - i] = t;
  }
}

}  // namespace

extern "C" {

std::int32_t sh_stringbuffer_appendchar(sh_stringbuffer* buffer, char16_t character) {
  if (!buffer) return 0;
  if (buffer->capacity - buffer->length < 2 && !grow(buffer, std::uint64_t{buffer->capacity} + 501)) {
    // Memory cannot grow: the character takes the string's way, to the
    // spill file.
    const char16_t one[1] = {character};
    return append(buffer, one, 1);
  }
  buffer->text[buffer->length++] = character;
  buffer->text[buffer->length] = 0;
  return static_cast<std::int32_t>(buffer->length);
}

std::int32_t sh_stringbuffer_appendstring(sh_stringbuffer* buffer, const char16_t* text) {
  if (!buffer) return 0;
  return append(buffer, text ? text : u"", text ? length_of(text) : 0);
}

std::int32_t sh_stringbuffer_appendbuffer(sh_stringbuffer* buffer, const sh_stringbuffer* other) {
  if (!buffer || !other) return 0;
  if (!other->spillFile) {
    if (other->length == 0) return 1;
    if (other == buffer) {
      const std::u16string copy(other->text, other->length);
      return append(buffer, copy.data(), static_cast<std::uint32_t>(copy.size()));
    }
    return append(buffer, other->text, other->length);
  }
  // The other's content is on disk: this buffer's goes there too, then the
  // other's file and memory text follow in this buffer's file.
  if (!spill(buffer, nullptr, 0)) return 0;
  bool created = false;
  std::int64_t old_size = 0;
  const kvp::HFILE h = open_spill(buffer, &created, &old_size);
  if (h == kvp::INVALID_HANDLE_VALUE) return 0;
  const std::u16string memory = other->text ? std::u16string(other->text, other->length) : std::u16string();
  if (!copy_spill(other->spillFile, h) || !write_units(h, memory.data(), static_cast<std::uint32_t>(memory.size()))) {
    undo_spill(buffer, h, false, old_size);
    return 0;
  }
  return file::close_handle(h) ? 1 : 0;
}

void sh_stringbuffer_reset(sh_stringbuffer* buffer) {
  if (!buffer) return;
  sh_stringbuffer_delete(buffer);
  std::memset(buffer, 0, sizeof *buffer);
}

void sh_stringbuffer_delete(sh_stringbuffer* buffer) {
  if (!buffer) return;
  if (buffer->text) KvHeap_free(buffer->text);
  buffer->text = nullptr;
  buffer->capacity = buffer->length = 0;
  if (buffer->spillFile) {
    file::delete_file(buffer->spillFile);
    KvHeap_free(buffer->spillFile);
    buffer->spillFile = nullptr;
  }
}

void* shFlipShort(void* data, void*) {
  reverse(data, 2);
  return bytes(data) + 2;
}

void* shFlipLong(void* data, void*) {
  reverse(data, 4);
  return bytes(data) + 4;
}

void* shFlipLonglong(void* data, void*) {
  reverse(data, 8);
  return bytes(data) + 8;
}

void* shFlipDouble(void* data, void*) {
  reverse(data, 8);
  return bytes(data) + 8;
}

void* shFlipTimeT(void* data, void*) {
  reverse(data, 4);
  return bytes(data) + 4;
}

void* shFlipSHDEC(void* data, void*) {
  for (int i = 0; i < 8; ++i) reverse(bytes(data) + 2 * i, 2);
  return bytes(data) + 16;
}

void* shFlipSHTime(void* data, void*) {
  reverse(data, 4);
  reverse(bytes(data) + 4, 2);
  return bytes(data) + 12;
}

void shFlipDataLoop(void* data, shFlipFunction function, std::int32_t count, void* argument) {
  if (!data || !function) return;
  for (std::int32_t i = 0; i < count; ++i) data = function(data, argument);
}

void shFlipDataLoopNative(void*, shFlipFunction, std::int32_t, void*) {}

void shSetFlipDataNative(void* value) { g_flip_native.store(value); }

void* shGetFlipDataNative(void) { return g_flip_native.load(); }

}  // extern "C"

namespace kvshared::strbuf {

std::int32_t append_text(sh_stringbuffer* buffer, const char16_t* text, std::uint32_t n) {
  if (!buffer) return 0;
  return append(buffer, text, n);
}

bool reserve(sh_stringbuffer* buffer, std::uint32_t n) {
  if (!buffer) return false;
  if (buffer->capacity - buffer->length > n) return true;
  // The growth of an append, so that a buffer reserved into again and again
  // (a section for every row of a page) is not copied once a reserve.
  const std::uint32_t quarter = buffer->capacity / 4;
  return grow(buffer, std::uint64_t{buffer->capacity} + n + (quarter > 512 ? quarter : 512));
}

std::u16string content(const sh_stringbuffer* buffer) {
  std::u16string out;
  if (!buffer) return out;
  if (buffer->spillFile) {
    const kvp::HFILE in = file::create_file(buffer->spillFile, kvp::GENERIC_READ,
                                            kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE, kvp::OPEN_EXISTING,
                                            kvp::FILE_ATTRIBUTE_NORMAL);
    if (in != kvp::INVALID_HANDLE_VALUE) {
      kvstg_context* ctx = kvstg_begin(0);
      auto* piece = static_cast<char16_t*>(kvstg_alc(ctx, kCopyPiece * 2, nullptr));
      OS_TEXT_FLAGS flags = OS_TEXT_KEEP_LINEENDS;
      std::int32_t got;
      while (piece && (got = osTextFileRead32(ctx, nullptr, in, &piece, kCopyPiece, 1, &flags, 0)) > 0)
        out.append(piece, static_cast<std::size_t>(got));
      kvstg_end(ctx);
      file::close_handle(in);
    }
  }
  if (buffer->text) out.append(buffer->text, buffer->length);
  return out;
}

void set_memory_failure(bool fail) { g_fail_memory.store(fail); }
void set_growth_limit(std::uint32_t characters) { g_growth_limit.store(characters); }

}  // namespace kvshared::strbuf
