/*
 * Checks constant pools, which gather a group's or a routine's constants in one data block
 * addressed by byte offset, with a mapping of typed entries beside it. The first tests add
 * constants by hand and follow the used sizes and capacities. The middle ones take a pool made by
 * the library builder, feed its bytes to the three readers and compare what is written back, then
 * cut or damage those bytes. The last goes through a group, where the open routine decides which
 * pool receives a constant.
 */
#include "vm/objmgr/obconst.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/libbuilder/conpool.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obgroupio.h"

namespace {

using kvbuild::Bytes;
using kvbuild::ByteWriter;

class ConstPool : public obtest::RecordTest {
 protected:
  std::uint32_t add_text(OB_CONPOOL* p, const std::u16string& s) {
    // The size is in bytes and counts the terminator, so "x" is stored as (1 + 1) * 2 = 4 bytes.
    // The result is the text's offset in the pool's data.
    return ob_add_const_data(c_, p, s.c_str(), OB_CONST_TEXT, 1, static_cast<std::uint32_t>((s.size() + 1) * 2));
  }
  // A builder's pool with texts, a double, 16-bit words and a 64-bit integer.
  kvbuild::ConstPool sample() {
    kvbuild::ConstPool p;
    p.add_text(u"w_main");
    p.add_double(1.5);
    p.add_u16s({1, 2, 3}, kvbuild::kConstTypeList);
    p.add_text(u"x");
    p.add_longlong(-2);
    return p;
  }
};

TEST_F(ConstPool, NewPoolStartsWithBlankAndDedupesTexts) {
  OB_CONPOOL* p = ob_init_conpool(c_, 200, nullptr);
  ASSERT_NE(p, nullptr);
  // The blank is seven spaces and a terminator: 8 units of 2 bytes make 16, so added constants
  // start at offset 16 or later.
  EXPECT_EQ(p->dataUsed, 16u);
  EXPECT_EQ(std::u16string(kvvm::ob::conpool_text(p, 0)), u"       ");
  const std::uint32_t a = add_text(p, u"name");  // 10 bytes: used 26
  const std::uint32_t used = p->dataUsed;
  EXPECT_EQ(add_text(p, u"name"), a);
  EXPECT_EQ(p->dataUsed, used) << "the second copy adds no bytes";
  EXPECT_EQ(p->mappingUsed, 0u) << "texts are not mapped";
  EXPECT_EQ(c_->currentPool, nullptr);
  ob_del_conpool(c_, p);
}

TEST_F(ConstPool, AlignmentGrowthAndWritingSetsCapacities) {
  OB_CONPOOL* p = ob_init_conpool(c_, 200, nullptr);
  const std::uint16_t w = 9;
  ob_add_const_data(c_, p, &w, OB_CONST_U16, 1, 2);
  // The word follows the 16-byte blank directly, leaving the end at 18, which is no multiple of 8.
  // That makes the next addition show the padding: the double moves up to 24 and ends at 32.
  ASSERT_EQ(p->dataUsed, 18u);
  const double d = 3.25;
  EXPECT_EQ(ob_add_const_data(c_, p, &d, OB_CONST_DOUBLE, 1, 8), 24u);
  EXPECT_EQ(p->dataUsed, 32u);
  // The mapping's size is in bytes too: two entries of 8, the word's at index 0 and the double's
  // at index 1.
  EXPECT_EQ(p->mappingUsed, 16u);
  EXPECT_EQ(p->mapping[1].offset, 24u);
  EXPECT_EQ(p->mapping[1].type, OB_CONST_DOUBLE);
  EXPECT_EQ(p->dataCapacity, 200u);

  // With 32 bytes used, 302 more need 334, which no longer fits in 200, so the data block has to
  // grow.
  const std::u16string big(150, u'q');  // 302 bytes
  add_text(p, big);
  EXPECT_EQ(p->dataCapacity % 200, 0u);
  EXPECT_GE(p->dataCapacity, p->dataUsed);

  capture([&](ob_this* c) { return ob_const_write(c, p); });
  EXPECT_EQ(p->dataCapacity, p->dataUsed);
  EXPECT_EQ(p->mappingCapacity, p->mappingUsed);
  // After the write the capacity equals the used size and need not be a multiple of 200, so later
  // growth is measured from this value.
  const std::uint32_t atWrite = p->dataCapacity;
  add_text(p, u"more");
  EXPECT_EQ((p->dataCapacity - atWrite) % 200, 0u) << "growth by whole steps";
  ob_del_conpool(c_, p);
}

TEST_F(ConstPool, StoredFormsReadAndWriteBack) {
  const kvbuild::ConstPool model = sample();
  ByteWriter current;
  model.write(current);
  feed(current.data());
  OB_CONPOOL* p = ob_const_read(c_, 200, nullptr, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->textIndex, nullptr);
  EXPECT_EQ(p->dataUsed, model.used());
  // An entry has a fixed size of 8 bytes, so this also bounds the index in the loop below; a
  // shorter mapping must stop the test here.
  ASSERT_EQ(p->mappingUsed, model.mapping().size() * 8);
  for (std::size_t i = 0; i < model.mapping().size(); ++i) {
    EXPECT_EQ(p->mapping[i].offset, model.mapping()[i].offset);
    EXPECT_EQ(p->mapping[i].type, model.mapping()[i].type);
    EXPECT_EQ(p->mapping[i].count, model.mapping()[i].count);
  }
  EXPECT_EQ(capture([&](ob_this* c) { return ob_const_write(c, p); }), current.data());

  // A read pool has no index: a text already there is stored again.
  const std::uint32_t used = p->dataUsed;
  // Offset 0 belongs to the blank, so a new text can't land there. The growth of the used size
  // shows that a second copy was stored.
  EXPECT_NE(add_text(p, u"x"), 0u);
  EXPECT_GT(p->dataUsed, used);
  ob_del_conpool(c_, p);

  ByteWriter oldMapping;
  model.write_old_mapping(oldMapping);
  feed(oldMapping.data());
  p = ob_const_read_chg(c_, 200, nullptr);
  ASSERT_NE(p, nullptr);
  // The expected bytes are those of the current form: an old pool is converted while it is read,
  // and writing it gives no trace of its origin.
  EXPECT_EQ(capture([&](ob_this* c) { return ob_const_write(c, p); }), current.data())
      << "old mapping entries are rearranged";
  ob_del_conpool(c_, p);

  ByteWriter oldest;
  model.write_oldest(oldest);
  feed(oldest.data());
  p = ob_old_const_read(c_, 200, nullptr);
  ASSERT_NE(p, nullptr);
  // This form yields no typed entries, so only the data size can be compared with the model.
  EXPECT_EQ(p->mappingUsed, 0u);
  EXPECT_EQ(p->mapping, nullptr);
  EXPECT_EQ(p->dataUsed, model.used());
  ob_del_conpool(c_, p);

  // An empty pool writes its 8-byte header and reads back without blocks.
  feed(Bytes(8, 0));
  p = ob_const_read(c_, 200, nullptr, 1);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->data, nullptr);
  EXPECT_EQ(capture([&](ob_this* c) { return ob_const_write(c, p); }), Bytes(8, 0));
  ob_del_conpool(c_, p);
}

TEST_F(ConstPool, ShortOrInconsistentStoredPoolsAreRefused) {
  ByteWriter w;
  sample().write(w);
  const Bytes whole = w.data();
  // The loop stops before the full length, since the whole pool is valid and would be read.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    feed(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ob_const_read(c_, 200, nullptr, 1), nullptr) << "cut at " << cut;
  }
  Bytes odd = whole;
  // The header's second word is the mapping's size in bytes; 12 would be one and a half entries of
  // 8.
  kvbuild::put_u32(odd, 4, 12);  // not whole mapping entries
  feed(odd);
  EXPECT_EQ(ob_const_read(c_, 200, nullptr, 1), nullptr);
}

// The two older stored forms are read as carefully as the current one: cut
// anywhere they are refused, and a damaged word anywhere is either refused or
// read without a take past the entry (ASan).
TEST_F(ConstPool, OlderFormsCutOrDamagedAreRefusedOrReadSafely) {
  const kvbuild::ConstPool model = sample();
  ByteWriter oldMapping, oldest;
  model.write_old_mapping(oldMapping);
  model.write_oldest(oldest);
  struct Form {
    const char* what;
    Bytes bytes;
    // Lambdas without captures convert to this plain function pointer, which gives both readers
    // one signature.
    OB_CONPOOL* (*read)(ob_this*);
  } forms[] = {
      {"old mapping", oldMapping.data(), [](ob_this* c) { return ob_const_read_chg(c, 200, nullptr); }},
      {"oldest", oldest.data(), [](ob_this* c) { return ob_old_const_read(c, 200, nullptr); }},
  };
  for (const Form& f : forms) {
    for (std::size_t cut = 0; cut < f.bytes.size(); ++cut) {
      feed(Bytes(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
      OB_CONPOOL* p = f.read(c_);
      EXPECT_EQ(p, nullptr) << f.what << " cut at " << cut;
      // The expectation above doesn't end the test, so a pool returned against it is still
      // released.
      if (p) ob_del_conpool(c_, p);
    }
    // The position moves by single bytes, so damage also straddles neighbouring fields. The bound
    // keeps both bytes of the patched word inside the entry.
    for (std::size_t at = 0; at + 1 < f.bytes.size(); ++at) {
      for (std::uint16_t damage : {std::uint16_t{0xFFFF}, std::uint16_t{0x7FFF}, std::uint16_t{0x0003}}) {
        Bytes b = f.bytes;
        kvbuild::patch_word(b, at, damage);
        feed(b);
        if (OB_CONPOOL* p = f.read(c_)) {
          EXPECT_LE(p->dataUsed, p->dataCapacity) << f.what << " at " << at;
          ob_del_conpool(c_, p);
        }
      }
    }
  }
}

TEST_F(ConstPool, ConstantsOfTheGroupAndOfTheOpenRoutine) {
  OB_GROUP_DATA* g = ob_create_group_structure(c_, u"g");
  ASSERT_NE(g, nullptr);
  const double d = 2.5;
  const std::uint32_t inGroup = ob_set_const(c_, g, &d, OB_CONST_DOUBLE, 1, 8);
  ASSERT_NE(inGroup, OB_CONST_FAILED);
  // No routine is open yet, so the constant went to the group's pool and its reference carries the
  // group bit above the offset.
  EXPECT_TRUE(inGroup & OB_CONST_IN_GROUP);
  double back = 0;
  std::memcpy(&back, ob_get_const(c_, g, inGroup), 8);
  EXPECT_EQ(back, 2.5);
  EXPECT_EQ(ob_get_const(c_, g, OB_CONST_IN_GROUP | g->pool->dataUsed), nullptr) << "past the data";

  // A blob whose units hold zeros is its own constant, not a text it begins with.
  const std::uint32_t text = add_text(g->pool, u"A");
  // The blob's first 4 bytes equal the stored text "A" with its terminator. A comparison that
  // stopped at the zero would take the two for the same constant.
  const char16_t blob[] = {u'A', 0, u'B'};
  const std::uint32_t b = ob_set_const(c_, g, blob, 0, 1, sizeof blob);
  ASSERT_NE(b, OB_CONST_FAILED);
  // add_text returns a bare offset, so the group bit is removed before comparing.
  EXPECT_NE(b & ~OB_CONST_IN_GROUP, text);
  EXPECT_EQ(std::memcmp(ob_get_const(c_, g, b), blob, sizeof blob), 0);

  // With a routine open, constants go to its pool (bit 31 clear).
  OB_ROUTINE_ENTRY routine{};
  routine.pool = ob_init_conpool(c_, 50, g->subPool);
  // The session now points at a local variable of this test, so the pointer has to be cleared
  // before the test ends.
  c_->currentRoutine = &routine;
  const std::uint32_t local = ob_set_const(c_, g, &d, OB_CONST_DOUBLE, 1, 8);
  ASSERT_NE(local, OB_CONST_FAILED);
  EXPECT_FALSE(local & OB_CONST_IN_GROUP);
  std::memcpy(&back, ob_get_const(c_, g, local), 8);
  EXPECT_EQ(back, 2.5);
  c_->currentRoutine = nullptr;
  // Without the group bit a reference is looked up in the open routine's pool, so the same value
  // finds nothing once the routine is closed.
  EXPECT_EQ(ob_get_const(c_, g, local), nullptr) << "no routine open";
  EXPECT_EQ(ob_set_const(c_, g, &d, 99, 1, 8), OB_CONST_FAILED);
  ob_del_group_structure(c_, g);
}

}  // namespace
