#pragma once
// What the object manager's fuzz targets share: bytes handed to a context's
// read cursor as an opened entry would hold them, and the bytes of a library
// entry read back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/objapi.h"

namespace kvfuzz {

// A context over a fresh storage context, the scratch library made once per
// process (each target uses one library).
inline ob_this* begin_context(const char16_t* library, kvstg_context** storage) {
  answer_boxes();
  drive();
  *storage = kvstg_begin(0);
  static const bool made = LMI_CreateLibrary(*storage, library, u"") == 0;
  if (!made) broken("the scratch library cannot be made");
  ob_this* c = ob_mgr_init(nullptr, *storage);
  if (!c) broken("no object manager context");
  return c;
}

inline void end_context(ob_this* c, kvstg_context* storage) {
  ob_close_entry(c);
  ob_close_lib(c);
  ob_mgr_terminate(c);
  kvstg_end(storage);
}

inline void feed_entry(ob_this* c, kvstg_context* storage, const std::uint8_t* data, std::size_t size) {
  ob_close_entry(c);
  void* buffer = kvstg_alc(storage, static_cast<std::uint32_t>(size ? size : 1), nullptr);
  if (!buffer) broken("no storage for the entry buffer");
  if (size) std::memcpy(buffer, data, size);
  c->entryBuffer = buffer;
  c->entryLength = static_cast<std::uint32_t>(size);
  c->entryCursor = 0;
}

inline std::vector<std::uint8_t> entry_bytes(kvstg_context* storage, const char16_t* library, const char16_t* entry) {
  std::vector<std::uint8_t> bytes;
  LmiLibrary* lib = LMI_OpenLibrary(storage, library, LMI_MODE_READ, 0);
  if (!lib) broken("the scratch library does not open for reading");
  if (LMI_OpenEntry(lib, entry, LMI_MODE_READ, nullptr) == 0) {
    std::uint8_t chunk[4096];
    for (std::int32_t n; (n = LMI_ReadEntry(lib, chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    LMI_CloseEntry(lib);
  }
  LMI_CloseLibrary(lib);
  return bytes;
}

// What a writer puts into the library's entry (its code 0 is success), read
// back into bytes; false when the writer failed.
template <typename Writer>
bool written_bytes(ob_this* c, kvstg_context* storage, const char16_t* library, const char16_t* entry,
                   Writer&& writer, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (ob_open_lib_for_write(c, library) != 0) broken("the scratch library does not open for writing");
  if (ob_open_entry_for_write(c, entry, nullptr) != 0) broken("the out entry does not open for writing");
  const auto rc = writer();
  ob_close_entry(c);
  ob_close_lib(c);
  if (rc != 0) return false;
  *bytes = entry_bytes(storage, library, entry);
  return true;
}

}  // namespace kvfuzz
