#pragma once
// Windows metafiles (the 16-bit record format): handles over checked bytes,
// and a player for their records (mapping, objects, lines, shapes, text,
// bitmaps, clipping, save and restore). Records it does not know are
// skipped; a record whose size does not fit the data ends the playing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp {

using HMETAFILE = void*;

namespace gdi {

// The objects a metafile has created while it plays, by slot.
struct MetaHandleTable {
  std::vector<HGDIOBJ> objects;
};

// A metafile from outside bytes that start with the 18-byte header; null
// when the header, its size field or its records do not hold up.
KVP_API HMETAFILE set_meta_file_bits_ex(std::uint32_t size, const std::uint8_t* bytes);
KVP_API bool delete_meta_file(HMETAFILE metafile);
// The bytes (all of them, or the size needed with a null buffer).
KVP_API std::uint32_t get_meta_file_bits_ex(HMETAFILE metafile, std::uint32_t size, std::uint8_t* out);
// Plays every record in the DC's present mapping; the DC's state is saved
// and restored around it, created objects are deleted afterwards.
KVP_API bool play_meta_file(HDC hdc, HMETAFILE metafile);
// One record (its size in 16-bit words first); objects go to the table,
// which has objectCount slots.
KVP_API bool play_meta_file_record(HDC hdc, MetaHandleTable* table, const std::uint8_t* record, std::uint32_t size,
                                   std::uint32_t objectCount);
// Calls proc for each record in order until it returns 0.
using MetaEnumProc = int (*)(HDC hdc, MetaHandleTable* table, const std::uint8_t* record, std::uint32_t size,
                             std::int32_t objectCount, std::intptr_t data);
KVP_API bool enum_meta_file(HDC hdc, HMETAFILE metafile, MetaEnumProc proc, std::intptr_t data);

}  // namespace gdi
}  // namespace kvp
