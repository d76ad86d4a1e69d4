#pragma once
// Icon pictures: a metafile picture (a global memory block) that holds an
// object's icon, a comment "IconOnly", the icon's label, and two further
// comments naming the icon's source file and its index in that file.
#include <cstdint>

#include "platform/gdi/wmf.h"
#include "platform/ole/ole.h"
#include "platform/ole/oleicon.h"
#include "platform/user/user.h"
#include "vm/export.h"

// The block behind an icon picture's global memory handle.
using KVROI_MetafilePict = kvp::ole::MetafilePict;

extern "C" {

// The label (text after the "IconOnly" comment) into out, at most capacity
// characters with the terminator; its length, also into *count.
KVVM_API std::uint32_t KVROI_MetafilePictExtractLabel(kvp::HGLOBAL picture, char16_t* out, std::uint32_t capacity,
                                                      std::uint32_t* count);
// The icon drawn by the picture (its first two bitmap records: the mask,
// then the colour image), or null.
KVVM_API kvp::HICON KVROI_MetafilePictExtractIcon(kvp::HGLOBAL picture);
// The icon's source file (256 characters) and index: non-zero when the
// marker, the file and the index were all found.
KVVM_API std::int32_t KVROI_MetafilePictExtractIconSource(kvp::HGLOBAL picture, char16_t* file, std::uint32_t* index);
// Deletes the picture's metafile and frees its block.
KVVM_API void KVROI_FreeIconPicture(kvp::HGLOBAL picture);
// The icons of a file into the dialog's list: the list emptied first, each
// icon an item's data (whoever deletes the items destroys their icons),
// added with the list's redraw paused. The number of icons; 0, with a
// task-modal message titled with the dialog's caption, for a file that
// cannot be had or has no icons.
KVVM_API std::uint32_t KVROI_FillIconList(kvp::HWND dialog, std::int32_t listId, const char16_t* file);
// The program that opens files of an extension (".txt"): 1 with its path,
// 0 when the registry names none.
KVVM_API std::int32_t KVROI_ProgramOfExtension(const char16_t* extension, char16_t* path, std::uint32_t capacity);

}  // extern "C"
