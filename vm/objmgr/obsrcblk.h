#pragma once
// A group's source entry: the texts of its types and routines gathered into
// source blocks in a fixed order, written to the entry joined by "\r\n",
// scanned back into blocks through the compiler's scanner and set into the
// group again; and the forward prototypes made from a class's functions.
//
// Block texts are kept as the stores of the development environment keep
// them: in the group's pool, with their length in characters, the
// terminating zero not counted.
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obscanner.h"
#include "vm/objmgr/obtypedef.h"

struct kvstg_pool;

// A class's source edit stamp, as the development environment gets it with
// the blocks and hands it back.
struct OB_SRC_EDIT_STAMP {
  const char16_t* className;
  std::uint16_t stamp;
};

// Slot word bit: the class has a forward-prototype text.
constexpr std::uint16_t OB_SLOT_HAS_FORWARD_SOURCE = 0x0040;

extern "C" {

// The texts of the scanned blocks (each in the sub-pool, zero-terminated,
// running to the line feed of its last line) and the scanner's records with
// their offsets filled, or null when the scan fails. Free with
// ob_free_source_blocks.
KVVM_API char16_t** ob_scan_source_blocks(ob_this* context, const char16_t* text, std::uint32_t length,
                                          OB_SCAN_BLOCK** blocks, std::uint32_t* count, kvstg_pool* pool);
KVVM_API void ob_free_source_blocks(ob_this* context, char16_t** texts, OB_SCAN_BLOCK* blocks,
                                    std::uint32_t count);
// The next character of the text being scanned, 0 at its end.
KVVM_API std::int32_t ob_source_getch();

// Copies of the group's blocks in the sub-pool, their kinds, and an edit
// stamp record for each class whose stamp is not 0; null with count 0 when
// the group has no source. The caller frees the arrays and texts.
KVVM_API char16_t** ob_get_source_from_group(ob_this* context, OB_GROUP_DATA* group, std::uint32_t** kinds,
                                             std::uint32_t* count, kvstg_pool* pool, OB_SRC_EDIT_STAMP** edits,
                                             std::uint32_t* editCount);
KVVM_API void obUpdateSrcLastEdit(ob_this* context, OB_GROUP_DATA* group, const OB_SRC_EDIT_STAMP* edits,
                                  std::uint32_t count);
// 0, or 4 when the blocks run out (the texts set so far stay).
KVVM_API std::int32_t ob_set_group_source_blocks(ob_this* context, OB_GROUP_DATA* group, char16_t** texts,
                                                 const OB_SCAN_BLOCK* kinds, std::uint32_t count);
// Writes the blocks into the entry the caller opened: 0 or the first write failure.
KVVM_API std::uint32_t ob_group_src_write(ob_this* context, OB_GROUP_DATA* group);
// 0; 2 when the source entry cannot be asked about; 4 when it cannot be
// scanned or has fewer blocks than the group; else the entry layer's code.
KVVM_API std::uint32_t ob_read_group_source(ob_this* context, const char16_t* library, const char16_t* entry,
                                            OB_GROUP_DATA* group);
// 1 when the source was read (result 0), else 0; the code goes to result.
KVVM_API std::int32_t ob_load_source_into_group(ob_this* context, const char16_t* library, const char16_t* entry,
                                                OB_GROUP_DATA* group, std::uint32_t* result);
// Makes the class's forward-prototype text from its functions' scripts (in
// the group's pool) and answers it, or null (flag cleared) when no function
// qualifies.
KVVM_API const char16_t* ob_build_forward_prototypes(ob_this* context, OB_GROUP_DATA* group,
                                                     OB_TYPE_DESCRIPTOR* descriptor, std::uint32_t* length);

}  // extern "C"

namespace kvvm::ob {

// Makes the forward prototypes of the classes that have scripted functions
// but none yet (what writing the source entry would make), so that the
// compiled entry written before the source says they are there.
void make_forward_prototypes(ob_this* context, OB_GROUP_DATA* group);

}  // namespace kvvm::ob
