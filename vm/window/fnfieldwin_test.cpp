// The window reader's class flag, read from the object manager's entry of
// the window object's class.
#include <gtest/gtest.h>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/window/fnseams.h"

namespace {

class ClassFlag : public obtest::ClassTest {};

TEST_F(ClassFlag, IsBitOneOfTheFlagByteOfTheObjectsClass) {
  start({obtest::window_model()});
  OB_GROUP_DATA* g = load(u"w_main.win");
  ASSERT_NE(g, nullptr);
  run_no_routines();
  const std::uint16_t cls = word(g, u"w_main");
  OB_OBJECT* window = ob_create_obinst(s_, ob_make_class_hndl(g->groupId, cls));
  ASSERT_NE(window, nullptr);
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, cls);
  ASSERT_TRUE(d && d->slot);
  const auto& seams = kvvm::fn::seams();
  EXPECT_EQ(seams.class_flag(s_, window), 0u) << "a plain class";
  const std::uint16_t plain = d->slot->word;
  d->slot->word = static_cast<std::uint16_t>(plain | 2);
  EXPECT_EQ(seams.class_flag(s_, window), 1u);
  // The other bits of the byte say nothing of it.
  d->slot->word = static_cast<std::uint16_t>((plain & ~2u) | 0xFD);
  EXPECT_EQ(seams.class_flag(s_, window), 0u);
  d->slot->word = plain;
  EXPECT_EQ(ob_destroy_obinst(s_, window), 1);
  EXPECT_EQ(seams.class_flag(s_, nullptr), 0u) << "no object, no class";
}

}  // namespace
