#pragma once
// P-code blocks: a routine's byte code (16-bit words) and its line table
// (u16 line number, u16 code offset per entry). Stored form: u16 code size n
// in bytes, u16 line count m, u16 maximum stack depth, n bytes of code, 4 x m
// bytes of line table; the line table is stored only with code.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"

struct OB_PCODE_LINE {
  std::uint16_t line;
  std::uint16_t offset;
};

struct OB_PCODE_BLOCK {
  std::uint16_t codeSize;    // bytes, from the used size when written
  std::uint16_t lineCount;
  std::uint16_t maxStack;
  std::uint16_t* code;
  OB_PCODE_LINE* lines;
  std::uint32_t codeGrowth;  // 100 for routine blocks
  std::uint32_t lineGrowth;  // 32 for routine blocks
  std::uint32_t codeUsed;    // bytes
  std::uint32_t linesUsed;
  void* extra[2];            // owned blocks filled outside the object manager
  kvstg_pool* pool;
};

extern "C" {

KVVM_API OB_PCODE_BLOCK* ob_init_pcode_blk(ob_this* context, std::uint32_t codeGrowth, std::uint32_t lineGrowth,
                                           kvstg_pool* pool);
KVVM_API void ob_del_pcode_blk(ob_this* context, OB_PCODE_BLOCK* block);
KVVM_API std::int32_t ob_clear_pcode_blk(ob_this* context, OB_PCODE_BLOCK* block);
KVVM_API std::uint32_t ob_pcode_write(ob_this* context, OB_PCODE_BLOCK* block);
KVVM_API OB_PCODE_BLOCK* ob_pcode_read(ob_this* context, std::uint32_t codeGrowth, std::uint32_t lineGrowth,
                                       kvstg_pool* pool);

}  // extern "C"

namespace kvvm::ob {

// The bytes of a stored block's code and lines behind its 6-byte head in
// *bytes: false for code that is not whole 16-bit words. Lines are stored
// only with code.
inline bool pcode_stored_bytes(std::uint16_t codeSize, std::uint16_t lineCount, std::uint32_t* bytes) {
  *bytes = codeSize ? codeSize + 4u * lineCount : 0;
  return !(codeSize & 1);
}
// Whether a stored block's code and lines lie in the left bytes behind its head.
inline bool pcode_fits(std::uint16_t codeSize, std::uint16_t lineCount, std::uint32_t left) {
  std::uint32_t bytes = 0;
  return pcode_stored_bytes(codeSize, lineCount, &bytes) && bytes <= left;
}

}  // namespace kvvm::ob
