// P-code blocks.
#include "vm/objmgr/obpcode.h"

#include <cstddef>
#include <cstring>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obinternal.h"

namespace {

// Builds, empties, frees, stores and loads P-code blocks. A block and its arrays are allocated
// against the caller's pool, kept in the block, and released through the context's storage.
// Writing derives the stored sizes from the used sizes, and reading sets both to the same value,
// so a block that was read can be written again unchanged.
constexpr std::int32_t kTraceDecl = 20;

// Leaves the freed pointers in the block, so a caller must free or zero the block straight
// afterwards.
void free_owned(ob_this* context, OB_PCODE_BLOCK* b) {
  for (void* p : {static_cast<void*>(b->code), static_cast<void*>(b->lines), b->extra[0], b->extra[1]}) {
    if (p) kvstg_fee(context->storage, p);
  }
}

}  // namespace

using namespace kvvm::ob;

extern "C" {

OB_PCODE_BLOCK* ob_init_pcode_blk(ob_this* context, std::uint32_t codeGrowth, std::uint32_t lineGrowth,
                                  kvstg_pool* pool) {
  OB_ENTER(context, kTraceDecl, u"ob_init_pcode_blk");
  auto* b = static_cast<OB_PCODE_BLOCK*>(entry_alloc(context, sizeof(OB_PCODE_BLOCK), pool));
  if (!b) return nullptr;
  std::memset(b, 0, sizeof *b);
  b->codeGrowth = codeGrowth;
  b->lineGrowth = lineGrowth;
  b->pool = pool;
  return b;
}

void ob_del_pcode_blk(ob_this* context, OB_PCODE_BLOCK* b) {
  TraceScope enter(context, kTraceDecl);
  if (enter) sh_dbg_enter(context->trace, kTraceDecl, u"ob_del_pcode_blk");
  if (b) {
    free_owned(context, b);
    kvstg_fee(context->storage, b);
  }
  if (enter) sh_dbg_leave(context->trace, kTraceDecl, u"ob_del_code_blk");
}

// Empties a block for reuse at the same address. A null block also returns 1.
std::int32_t ob_clear_pcode_blk(ob_this* context, OB_PCODE_BLOCK* b) {
  if (!b) return 1;
  free_owned(context, b);
  // The growth values and the pool must outlive the memset, which also nulls the pointers just
  // freed.
  const std::uint32_t codeGrowth = b->codeGrowth;
  const std::uint32_t lineGrowth = b->lineGrowth;
  kvstg_pool* pool = b->pool;
  std::memset(b, 0, sizeof *b);
  b->codeGrowth = codeGrowth;
  b->lineGrowth = lineGrowth;
  b->pool = pool;
  return 1;
}

std::uint32_t ob_pcode_write(ob_this* context, OB_PCODE_BLOCK* b) {
  OB_ENTER(context, kTraceRecords, u"ob_pcode_write");
  // Clearing the low bit keeps whole 16-bit words: 7 used bytes are stored as 6. This updates the
  // block itself, not just the output.
  b->codeSize = static_cast<std::uint16_t>(b->codeUsed & ~1u);
  // A line table is read only behind code: without code none is written.
  b->lineCount = b->codeSize && b->lines ? static_cast<std::uint16_t>(b->linesUsed) : 0;
  std::uint8_t head[6];
  put16(head, b->codeSize);
  put16(head + 2, b->lineCount);
  put16(head + 4, b->maxStack);
  if (std::uint32_t rc = ob_write(context, head, sizeof head)) return rc;
  // With codeSize 6 and lineCount 2 this is 6 + 8 = 14 bytes, and the line table starts at out +
  // 6.
  const std::uint32_t bytes = b->codeSize + 4u * b->lineCount;
  if (!bytes) return OB_IO_OK;
  auto* out = static_cast<std::uint8_t*>(kvstg_alc(context->storage, bytes, nullptr));
  // The head has already been written when this fails, so the entry is left incomplete.
  if (!out) return OB_IO_WRITE;
  for (std::uint32_t i = 0; i < b->codeSize / 2u; ++i) put16(out + 2 * i, b->code[i]);
  std::uint8_t* lines = out + b->codeSize;
  for (std::uint32_t i = 0; i < b->lineCount; ++i) {
    put16(lines + 4 * i, b->lines[i].line);
    put16(lines + 4 * i + 2, b->lines[i].offset);
  }
  std::uint32_t rc = ob_write(context, out, b->codeSize);
  if (!rc) rc = ob_write(context, lines, 4u * b->lineCount);
  // Reached whether or not the writes succeeded, so the buffer is released on both paths.
  kvstg_fee(context->storage, out);
  return rc;
}

OB_PCODE_BLOCK* ob_pcode_read(ob_this* context, std::uint32_t codeGrowth, std::uint32_t lineGrowth,
                              kvstg_pool* pool) {
  OB_ENTER(context, kTraceRecords, u"ob_pcode_read");
  const std::uint8_t* head = entry_take(context, 6, OB_IOSRC_PCODE);
  if (!head) return nullptr;
  const std::uint16_t codeSize = get16(head);
  const std::uint16_t lineCount = get16(head + 2);
  // Checked before anything is allocated. Code size 10 with 3 lines needs 22 bytes left; an odd
  // code size is refused. This check is why the later entry_take results are used without a null
  // test.
  if (!pcode_fits(codeSize, lineCount, entry_left(context))) return nullptr;
  OB_PCODE_BLOCK* b = ob_init_pcode_blk(context, codeGrowth, lineGrowth, pool);
  if (!b) return nullptr;
  b->maxStack = get16(head + 4);
  // A block without code keeps its maxStack, and a line count in its head is ignored.
  if (!codeSize) return b;
  b->code = static_cast<std::uint16_t*>(entry_alloc(context, codeSize, pool));
  if (!b->code) {
    // The block was zeroed at creation, so deletion frees just the arrays attached so far.
    ob_del_pcode_blk(context, b);
    return nullptr;
  }
  const std::uint8_t* code = entry_take(context, codeSize, OB_IOSRC_PCODE);
  if constexpr (kHostOrderIsStored) {
    copy_bytes(b->code, code, codeSize);
  } else {
    for (std::uint32_t i = 0; i < codeSize / 2u; ++i) b->code[i] = get16(code + 2 * i);
  }
  b->codeSize = codeSize;
  b->codeUsed = codeSize;
  if (lineCount) {
    b->lines = static_cast<OB_PCODE_LINE*>(entry_alloc(context, 4u * lineCount, pool));
    if (!b->lines) {
      ob_del_pcode_blk(context, b);
      return nullptr;
    }
    const std::uint8_t* lines = entry_take(context, 4u * lineCount, OB_IOSRC_PCODE);
    // The block copy below relies on this layout matching the stored one: line first, offset at
    // byte 2, no padding.
    static_assert(sizeof(OB_PCODE_LINE) == 4 && offsetof(OB_PCODE_LINE, offset) == 2);
    if constexpr (kHostOrderIsStored) {
      copy_bytes(b->lines, lines, 4u * lineCount);
    } else {
      for (std::uint32_t i = 0; i < lineCount; ++i) b->lines[i] = OB_PCODE_LINE{get16(lines + 4 * i), get16(lines + 4 * i + 2)};
    }
    b->lineCount = lineCount;
    b->linesUsed = lineCount;
  }
  return b;
}

}  // extern "C"
