#pragma once
// Scratch file storage: blocks of bytes parked in a temporary file and read
// back as fresh copies in the caller's storage context. Records are only
// appended; the file goes when the storage ends.
//
// The file is a sequence of records, each a 32-bit little-endian byte count
// followed by the bytes; a record is named by the file offset of its count.
// The file begins with an empty record that belongs to no caller, so that no
// record of a caller is at offset 0 and 0 always means failure.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

// The storage handle, a block of the caller's context.
struct KVFSTG {
  kvstg_context* context;  // the context of the handle, the name and every block read back
  kvstg_pool* pool;        // its sub-pool, or null for the default one
  char16_t* fileName;      // the temporary file (a copy in the same context and pool)
  std::uint32_t next;      // the offset at which the next record starts
};

// A new storage over a new temporary file "KVT....TMP" in the temporary
// folder; null when the file cannot be made.
KVSHARED_API KVFSTG* kvfstg_begin(kvstg_context* context, kvstg_pool* pool);
// Appends a record: its offset, or 0 when it could not be written whole.
KVSHARED_API std::uint32_t kvfstg_alloc(KVFSTG* storage, const void* data, std::uint32_t count);
// A copy of the record's bytes in a block of the storage's context, which the
// caller frees with kvstg_fee; null when the record cannot be read or is empty.
KVSHARED_API void* kvfstg_get(KVFSTG* storage, std::uint32_t offset);
// Records are never reclaimed: 1.
KVSHARED_API std::int32_t kvfstg_free(KVFSTG* storage, std::uint32_t offset);
// Deletes the file and frees the handle: 1 (0 for a null handle).
KVSHARED_API std::int32_t kvfstg_end(KVFSTG* storage);

}  // extern "C"
