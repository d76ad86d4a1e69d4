#include "vm/objmgr/obglbsym.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tools/libbuilder/conpool.h"
#include "tools/libbuilder/records.h"
#include "vm/objmgr/ob_records_testing.h"

namespace {

using kvbuild::Bytes;
using kvbuild::ByteWriter;

class GlobalSymbols : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    group_.pool = ob_init_conpool(c_, 200, nullptr);
    group_.glbsym = ob_init_glbsym(c_, 10, nullptr);
  }
  void TearDown() override {
    ob_del_conpool(c_, group_.pool);
    RecordTest::TearDown();
  }
  const OB_GLBSYM_ENTRY& at(std::uint16_t i) const { return group_.glbsym->entries[i]; }
  OB_GROUP_DATA group_{};
};

TEST_F(GlobalSymbols, ClassLevelsAndTheStateAsPartOfTheName) {
  const std::uint16_t a = ob_add_glbsym_class(c_, &group_, u"w_main", OB_GLB_DECLARATION, 3, 0xFFFF, 0x0001, 0);
  EXPECT_EQ(ob_add_glbsym_class(c_, &group_, u"W_Main", OB_GLB_DECLARATION, 1, 0xFFFF, 0x0001, 0), a)
      << "names compare without case";
  EXPECT_EQ(ob_glbsym_level(at(a)), 1);
  EXPECT_EQ(ob_add_glbsym_class(c_, &group_, u"w_main", OB_GLB_DECLARATION, 2, 7, 0x0002, 9), a);
  EXPECT_EQ(ob_glbsym_level(at(a)), 1) << "the lowest level stays";
  EXPECT_EQ(at(a).first, 7);
  EXPECT_EQ(at(a).second, 9);
  EXPECT_EQ(at(a).third, 0x0002) << "the new words are stored";
  EXPECT_EQ(group_.glbsym->count, 1u);

  const std::uint16_t ref = ob_add_glbsym_class(c_, &group_, u"w_main", OB_GLB_REFERENCE, 2, 0xFFFF, 0xC000, 0xC000);
  EXPECT_NE(ref, a) << "a reference and a declaration are two entries";
  EXPECT_EQ(ob_glbsym_decl_search(c_, &group_, u"lib::w_main", OB_GLB_CLASS), &group_.glbsym->entries[a]);
  std::uint32_t i = 0;
  EXPECT_EQ(ob_next_glbsym_ref(c_, group_.glbsym, &i), &group_.glbsym->entries[ref]);
  EXPECT_EQ(ob_next_glbsym_ref(c_, group_.glbsym, &i), nullptr);

  ob_update_class_ref_level(c_, group_.glbsym, ref, 0, 1);
  EXPECT_EQ(ob_glbsym_level(at(ref)), 0);
  EXPECT_EQ(at(ref).flags & 0x0400, 0x0400);
  ob_update_class_ref_level(c_, group_.glbsym, 99, 0, 1);  // beyond the count: nothing

  const std::uint16_t v = ob_add_glbsym_var(c_, &group_, u"gv", OB_GLB_DECLARATION, 6, 3);
  const std::uint16_t f = ob_add_glbsym_func(c_, &group_, u"gv", OB_GLB_DECLARATION, 1, 2);
  EXPECT_NE(v, f) << "kinds are apart";
  std::uint16_t count = 0;
  EXPECT_NE(ob_get_global_var_records(c_, &group_, 6, &count), nullptr);
  EXPECT_EQ(count, 1);
}

TEST_F(GlobalSymbols, StoredFormsReadWidenAndWriteBack) {
  // Entries as the builder writes them: u16 count, 12-byte entries.
  kvbuild::ConstPool names;
  const std::uint32_t n1 = names.add_text(u"f_one");
  const std::uint32_t n2 = names.add_text(u"w_two");
  ByteWriter current;
  current.u16(2);
  for (auto [n, flags] : {std::pair{n1, kvbuild::global_symbol_flags(2, 1)}, {n2, kvbuild::global_symbol_flags(1, 0, 2)}}) {
    current.u32(n);
    current.u16(0xFFFF);
    current.u16(0xC000);
    current.u16(5);
    current.u16(flags);
  }
  feed(current.data());
  OB_GLBSYM* t = ob_glbsym_read(c_, 10, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->capacity, 2) << "capacity equals the count";
  EXPECT_EQ(capture([&](ob_this* c) { return ob_glbsym_write(c, t); }), current.data());

  // The 10-byte form of old versions widens to the same entries.
  ByteWriter old;
  old.u16(2);
  for (auto [n, flags] : {std::pair{n1, kvbuild::global_symbol_flags(2, 1)}, {n2, kvbuild::global_symbol_flags(1, 0, 2)}}) {
    old.u16(static_cast<std::uint16_t>(n));
    old.u16(0xFFFF);
    old.u16(0xC000);
    old.u16(5);
    old.u16(flags);
  }
  feed(old.data());
  OB_GLBSYM* widened = ob_old_glbsym_read(c_, 10, nullptr);
  ASSERT_NE(widened, nullptr);
  EXPECT_EQ(capture([&](ob_this* c) { return ob_glbsym_write(c, widened); }), current.data());

  // The first addition to a read table grows it.
  group_.glbsym = t;
  ByteWriter pool;
  names.write(pool);
  feed(pool.data());
  ob_del_conpool(c_, group_.pool);
  group_.pool = ob_const_read(c_, 200, nullptr, 1);
  EXPECT_EQ(ob_glbsym_decl_search(c_, &group_, u"F_ONE", OB_GLB_FUNCTION), &t->entries[0]);
  EXPECT_EQ(ob_add_glbsym_func(c_, &group_, u"f_three", OB_GLB_DECLARATION, 0, 0), 2);
  EXPECT_EQ(t->capacity, 12);

  // Short tables are refused.
  for (std::size_t cut = 0; cut < current.size(); ++cut) {
    feed(Bytes(current.data().begin(), current.data().begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ob_glbsym_read(c_, 10, nullptr), nullptr) << "cut at " << cut;
  }
  for (std::size_t cut = 0; cut < old.size(); ++cut) {
    feed(Bytes(old.data().begin(), old.data().begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_EQ(ob_old_glbsym_read(c_, 10, nullptr), nullptr) << "10-byte form cut at " << cut;
  }
}

TEST_F(GlobalSymbols, AtMost65535Entries) {
  // A full table of references; a new declaration has no room.
  OB_GLBSYM* t = group_.glbsym;
  t->entries = static_cast<OB_GLBSYM_ENTRY*>(kvstg_alc(storage_, OB_GLBSYM_MAX * sizeof(OB_GLBSYM_ENTRY), nullptr));
  std::memset(t->entries, 0, OB_GLBSYM_MAX * sizeof(OB_GLBSYM_ENTRY));
  t->count = OB_GLBSYM_MAX;
  t->capacity = 0xFFFF;
  EXPECT_EQ(ob_add_glbsym_var(c_, &group_, u"one_too_many", OB_GLB_DECLARATION, 1, 0), 0xFFFF);
  EXPECT_EQ(t->count, OB_GLBSYM_MAX);
}

}  // namespace
