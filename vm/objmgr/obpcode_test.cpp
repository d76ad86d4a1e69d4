/*
 * Checks that pcode blocks survive reading and writing and that malformed ones are refused. Each
 * test compares against expected bytes that a helper builds by hand, independently of the writer
 * under test. Those bytes are fed to the context for reading, or compared with what a write
 * produced.
 */
#include "vm/objmgr/obpcode.h"

#include <gtest/gtest.h>

#include "tools/libbuilder/bytes.h"
#include "vm/objmgr/ob_records_testing.h"

namespace {

using kvbuild::Bytes;
using kvbuild::ByteWriter;

class Pcode : public obtest::RecordTest {};

// The first word counts code in bytes and the second counts line pairs, so {7} with no lines
// starts 2, 0.
Bytes stored(std::vector<std::uint16_t> code, std::vector<std::pair<std::uint16_t, std::uint16_t>> lines,
             std::uint16_t maxStack) {
  ByteWriter w;
  w.u16(static_cast<std::uint16_t>(code.size() * 2));
  w.u16(static_cast<std::uint16_t>(lines.size()));
  w.u16(maxStack);
  for (auto c : code) w.u16(c);
  for (auto [l, o] : lines) {
    w.u16(l);
    w.u16(o);
  }
  return w.take();
}

TEST_F(Pcode, BlocksRoundTripByteForByte) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no code, no lines", stored({}, {}, 0)},
      {"code and lines", stored({0x0102, 0x0003, 0xFFFF}, {{10, 0}, {11, 4}}, 3)},
      {"code without lines", stored({7}, {}, 1)},
  };
  for (const auto& k : cases) {
    feed(k.bytes);
    OB_PCODE_BLOCK* b = ob_pcode_read(c_, 100, 32, nullptr);
    ASSERT_NE(b, nullptr) << k.what;
    EXPECT_EQ(b->codeUsed, b->codeSize) << k.what;
    EXPECT_EQ(b->linesUsed, b->lineCount) << k.what;
    // The reader must stop exactly at the block's end.
    EXPECT_EQ(c_->entryCursor, k.bytes.size()) << k.what;
    EXPECT_EQ(capture([&](ob_this* c) { return ob_pcode_write(c, b); }), k.bytes) << k.what;
    if (b->codeSize == 0) {
      EXPECT_EQ(b->code, nullptr);
      EXPECT_EQ(b->lines, nullptr);
    }
    ob_del_pcode_blk(c_, b);
  }
}

TEST_F(Pcode, LinesWithoutCodeAreNotWritten) {
  OB_PCODE_BLOCK* b = ob_init_pcode_blk(c_, 100, 32, nullptr);
  // Room for two line records, filled while code stays null.
  b->lines = static_cast<OB_PCODE_LINE*>(kvstg_alc(storage_, 8, nullptr));
  b->lines[0] = {5, 0};
  b->lines[1] = {6, 2};
  b->linesUsed = 2;
  const Bytes out = capture([&](ob_this* c) { return ob_pcode_write(c, b); });
  EXPECT_EQ(out, stored({}, {}, 0)) << "the count is written as 0 when there is no code";
  EXPECT_EQ(ob_clear_pcode_blk(c_, b), 1);
  EXPECT_EQ(b->lines, nullptr);
  // Clearing drops the contents but keeps the growth setting.
  EXPECT_EQ(b->codeGrowth, 100u);
  ob_del_pcode_blk(c_, b);
}

TEST_F(Pcode, ShortOrOddBlocksAreRefused) {
  const Bytes whole = stored({1, 2}, {{1, 0}}, 2);
  // Each proper prefix is tried, the empty one included.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    feed(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ob_pcode_read(c_, 100, 32, nullptr), nullptr) << "cut at " << cut;
  }
  Bytes odd = whole;
  // Three bytes cannot hold whole two-byte words.
  kvbuild::put_u16(odd, 0, 3);
  feed(odd);
  EXPECT_EQ(ob_pcode_read(c_, 100, 32, nullptr), nullptr) << "code is whole words";
}

}  // namespace
