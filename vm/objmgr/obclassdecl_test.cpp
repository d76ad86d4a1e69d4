/*
 * Drives class declaration, renaming, deletion and the event functions against a loaded window
 * group and checks the results through the lookup functions. The fixture loads a fresh group
 * before each test, so the classes and events one test adds or removes don't reach the next. Class
 * words are looked up by name at the moment of use, which lets the same helper show that a deleted
 * class is gone. The event tests build on their own earlier steps: an event is created, then
 * found, changed and removed in that order.
 */
#include "vm/objmgr/obclassdecl.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/obfield.h"
#include "vm/window/fnevents.h"

namespace {

// Three linked declarations: a window, a class nested in it and a window inheriting from it.
// Deleting w_main must remove the first two and keep the third, so the block covers both outcomes.
constexpr const char16_t* kForward =
    u"forward\r\nglobal type w_main from window\r\nend type\r\ntype cb_ok from kyvobject within w_main\r\nend type\r\n"
    u"type w_child from w_main\r\nend type\r\nend forward\r\n";

// The inherited types are dropped from the list and from the declaration order together, so the
// order keeps no reference to an entry that was cleared. The pseudo type _initsrc then carries the
// forward text.
kvbuild::Group forward_group() {
  kvbuild::Group g = obtest::window_model();
  g.inherited.clear();
  std::erase_if(g.order, [](const kvbuild::Group::TypeRef& r) { return r.kind == kvbuild::Group::TypeRef::kInherited; });
  g.add_pseudo(u"_initsrc", 2).source = kForward;
  return g;
}

class ClassDecl : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    start({forward_group()});
    g_ = load(u"w_main.win");
    ASSERT_NE(g_, nullptr);
    id_ = g_->groupId;
  }
  ob_class_hndl handle(const char16_t* name) { return ob_make_class_hndl(id_, word(g_, name)); }
  // The stored length counts the terminator, so one is taken off; a length of 0 is kept at 0
  // because subtracting from it would wrap. The text is then cut at the first null character, if
  // there is one.
  std::u16string forward_text() {
    const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, word(g_, u"_initsrc"));
    if (!d || !d->source) return {};
    std::u16string t(d->source, d->sourceLength ? d->sourceLength - 1 : 0);
    return t.substr(0, t.find(u'\0'));
  }
  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t id_ = 0xFFFF;
};

TEST_F(ClassDecl, DeclaredNamesAreLowerCaseAndNestedClassesAreFields) {
  // The top two bits of 0x4085 are 1, which marks a system class, so the parent handle expected
  // below carries the system group's id and not this group's.
  const ob_class_hndl h = ob_class_declare(s_, id_, u"W_Extra", 0x4085, OB_NO_CLASS);
  ASSERT_NE(ob_class_hndl_class(h), OB_NO_CLASS);
  EXPECT_EQ(std::u16string(ob_class_name_not_indirect(s_, h)), u"w_extra");
  // The lookup ignores case and the qualifier in front of "::", so this finds the class stored as
  // w_extra.
  EXPECT_EQ(ob_class_reference(s_, id_, u"Lib::W_EXTRA"), h);
  EXPECT_EQ(ob_class_hndl_class(ob_class_reference(s_, id_, u"nosuch")), OB_NO_CLASS);
  EXPECT_EQ(ob_get_parent_class(s_, h), ob_make_class_hndl(system()->groupId, 0x4085));
  EXPECT_EQ(ob_is_inh_from_user_class(s_, h), 0);

  // The enclosing class is passed as a bare class word, not a handle, so it has to belong to the
  // same group as the new class.
  const ob_class_hndl nested = ob_class_declare(s_, id_, u"CB_Go", 0x4077, ob_class_hndl_class(h));
  ASSERT_NE(ob_class_hndl_class(nested), OB_NO_CLASS);
  EXPECT_EQ(ob_get_within_class(s_, nested), h);
  std::uint16_t type = 0, number = 0;
  EXPECT_NE(ob_type_field_search(s_, g_, ob_class_hndl_class(h), u"cb_go", &type, &number), OB_NO_INDEX);
  EXPECT_EQ(type, ob_class_hndl_class(nested)) << "a field of the nested class's type";

  // Renaming and deleting must keep the enclosing class's field in step with the nested class: the
  // old field name disappears, the new one appears, and it goes with the class.
  EXPECT_EQ(ob_class_rename(s_, nested, u"CB_Run"), 1);
  EXPECT_EQ(ob_type_field_search(s_, g_, ob_class_hndl_class(h), u"cb_go", &type, &number), OB_NO_INDEX);
  EXPECT_NE(ob_type_field_search(s_, g_, ob_class_hndl_class(h), u"cb_run", &type, &number), OB_NO_INDEX);
  ob_class_delete(s_, nested);
  EXPECT_EQ(ob_type_field_search(s_, g_, ob_class_hndl_class(h), u"cb_run", &type, &number), OB_NO_INDEX);
  EXPECT_EQ(ob_class_hndl_class(ob_class_reference(s_, id_, u"cb_run")), OB_NO_CLASS);

  // Here the ancestor is a full handle, so it can name a user class along with its group; the
  // 0x4085 class above counted as not inherited from a user class.
  const ob_class_hndl child = ob_class_declare_inh(s_, id_, u"w_more", handle(u"w_main"), OB_NO_CLASS);
  EXPECT_EQ(ob_is_inh_from_user_class(s_, child), 1);
  EXPECT_EQ(ob_classhndl_indirect(s_, ob_make_class_hndl(id_, 0x4085)), ob_make_class_hndl(system()->groupId, 0x4085));
  EXPECT_EQ(ob_classhndl_indirect(s_, ob_make_class_hndl(id_, 2)), ob_make_class_hndl(0, 2)) << "a simple type";
}

TEST_F(ClassDecl, DeletingAWindowTakesItsNestedClassesAndItsForwardBlock) {
  // The forward text as the source storage keeps it (length with the terminator).
  const std::u16string text(kForward);
  // Two bytes per character plus the terminator, taken from the group's own sub-pool because the
  // block becomes the source text of one of its types.
  auto* block = static_cast<char16_t*>(kvstg_alc(storage_, static_cast<std::uint32_t>((text.size() + 1) * 2), g_->subPool));
  std::copy(text.begin(), text.end(), block);
  block[text.size()] = 0;
  ob_set_class_source(s_, g_, word(g_, u"_initsrc"), block, static_cast<std::uint32_t>(text.size() + 1));
  ASSERT_EQ(forward_text(), kForward);
  ob_class_delete_and_withinclass(s_, handle(u"w_main"), OB_NO_CLASS);
  EXPECT_EQ(word(g_, u"w_main"), OB_NO_CLASS);
  EXPECT_EQ(word(g_, u"cb_ok"), OB_NO_CLASS) << "the nested class went first";
  EXPECT_NE(word(g_, u"w_child"), OB_NO_CLASS);
  // The block is rewritten, not just cut: w_child gains the "global" prefix that w_main had, and
  // the line break after "end forward" is gone.
  EXPECT_EQ(forward_text(), u"forward\r\nglobal type w_child from w_main\r\nend type\r\nend forward");
}

TEST_F(ClassDecl, EventsThroughTheAncestors) {
  std::uint16_t routine = 0;
  EXPECT_EQ(ob_get_event_token_id(s_, handle(u"w_child"), u"open", &routine), 5) << "the ancestor's event";
  // Despite its name, the call returns a routine number. It is asked of w_main, which has the
  // event, and must agree with the number found through w_child.
  const std::int32_t slot = ob_get_event_id_from_token(s_, handle(u"w_main"), 5);
  EXPECT_EQ(slot, routine);
  EXPECT_EQ(ob_get_event_id_from_token(s_, handle(u"w_main"), 1), -1) << "below every id";
  EXPECT_EQ(ob_get_event_id_from_token(s_, handle(u"w_main"), 900), -1) << "above every id";
  EXPECT_EQ(ob_get_event_token_id(s_, handle(u"w_child"), u"nosuch", &routine), 0xFFFF);
  EXPECT_EQ(routine, 0xFFFF);

  const std::uint16_t number = ob_new_event(s_, handle(u"w_main"), u"UE_Go", nullptr, nullptr, 0, nullptr, nullptr,
                                            nullptr, 1);
  ASSERT_NE(number, 0xFFFF);
  // The event was created as "UE_Go" and is found as "+ue_go", so case and the leading plus don't
  // matter. An id of 0xFFFF alone doesn't mean the event is missing; the routine number tells.
  EXPECT_EQ(ob_get_event_token_id(s_, handle(u"w_child"), u"+ue_go", &routine), 0xFFFF) << "no token, no id";
  EXPECT_EQ(routine, number) << "but its routine number through the ancestor";
  EXPECT_EQ(ob_new_event(s_, handle(u"w_main"), u"ue_tok", u"pbm_custom01", nullptr, 0, nullptr, nullptr, nullptr, 0),
            0xFFFF)
      << "an unknown system event token refuses the event";
  EXPECT_EQ(ob_delete_event(s_, handle(u"w_main"), u"ue_go"), 1);
  EXPECT_EQ(ob_get_event_token_id(s_, handle(u"w_main"), u"ue_go", &routine), 0xFFFF);
  EXPECT_EQ(routine, 0xFFFF);
  EXPECT_EQ(ob_delete_event(s_, handle(u"w_main"), u"ue_go"), 0) << "no such event";
}

TEST_F(ClassDecl, EventsWithSystemEventTokens) {
  // The search ignores case and returns the event id, or -1 for an unknown name. In the other
  // direction a number without an event gives an empty text, not null.
  EXPECT_EQ(FN_SysEvtSrch(u"kvm_open"), 453);
  EXPECT_EQ(FN_SysEvtSrch(u"KVM_LButtonDown"), 356);
  EXPECT_EQ(FN_SysEvtSrch(u"kvm_nosuch"), -1);
  EXPECT_EQ(std::u16string(FN_SysEvtName(691)), u"kvm_sqlpreview");
  EXPECT_EQ(std::u16string(FN_SysEvtName(669)), u"") << "a number that names no event";
  EXPECT_EQ(std::u16string(FN_SysEvtNameSorted(0)), u"kvm_activate");

  const ob_class_hndl h = handle(u"w_main");
  std::uint16_t routine = 0;
  // A token without argument information takes the system event's declaration.
  const std::uint16_t clicked = ob_new_event(s_, h, u"ue_clicked", u"kvm_lbuttondown", nullptr, 0, nullptr, nullptr,
                                             nullptr, 0);
  ASSERT_NE(clicked, 0xFFFF);
  EXPECT_EQ(ob_get_event_token_id(s_, h, u"ue_clicked", &routine), 356);
  EXPECT_EQ(routine, clicked);
  EXPECT_EQ(ob_get_event_id_from_token(s_, h, 356), -1) << "the event table lists events with a script only";
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, word(g_, u"w_main"));
  ASSERT_NE(d, nullptr);
  // A routine number indexes the vtable, whose slot gives the prototype's index in the class's
  // element list. The low byte of the prototype's bits is its argument count.
  const OB_PROTOTYPE& p = *d->protoElements[d->protoVtable[clicked].protoIndex].proto;
  EXPECT_EQ(p.bits & 0xFF, 3) << "flags, xpos, ypos";
  EXPECT_EQ(p.returnType, 2) << "system events return long";
  EXPECT_EQ(ob_new_event(s_, h, u"ue_key", u"kvm_keydown", nullptr, 0, nullptr, nullptr, nullptr, 0), 0xFFFF)
      << "a declaration with a system type that no catalogue numbers";

  EXPECT_EQ(ob_modify_event(s_, h, u"+ue_clicked", u"kvm_size"), 1);
  EXPECT_EQ(ob_get_event_token_id(s_, h, u"ue_clicked", &routine), 519);
  std::uint16_t open = 0;
  ob_get_event_token_id(s_, h, u"open", &open);
  // Unlike ue_clicked, open has a script and so stands in the event table. Its entry must move
  // from id 5 to id 70, leaving nothing under 5.
  EXPECT_EQ(ob_modify_event(s_, h, u"+open", u"kvm_close"), 1);
  EXPECT_EQ(ob_get_event_id_from_token(s_, h, 70), open) << "the event table follows an event with a script";
  EXPECT_EQ(ob_get_event_id_from_token(s_, h, 5), -1);
  EXPECT_EQ(ob_modify_event(s_, h, u"+ue_clicked", u"kvm_nosuch"), 0);
  EXPECT_EQ(ob_modify_event(s_, h, u"+ue_none", u"kvm_size"), 0);

  const char16_t* names[] = {u"row"};
  const char16_t* types[] = {u"long"};
  const std::uint16_t modes[] = {0};
  EXPECT_EQ(ob_update_event(s_, h, clicked, u"ue_Pressed", u"kvm_rpnretrieverow", u"long", 1, names, types, modes, 1,
                            0, nullptr),
            1);
  EXPECT_EQ(ob_get_event_token_id(s_, h, u"ue_clicked", &routine), 0xFFFF) << "renamed";
  EXPECT_EQ(ob_get_event_token_id(s_, h, u"ue_pressed", &routine), 212);
  EXPECT_EQ(routine, clicked);
  // The prototype is reached through its slot again, so the checks read whatever record the update
  // left there. The routine number stays the same although name and arguments changed.
  const OB_PROTOTYPE& q = *d->protoElements[d->protoVtable[clicked].protoIndex].proto;
  EXPECT_EQ(q.bits & 0xFF, 1);
  EXPECT_NE(q.flags & 0x0008, 0) << "external";
  EXPECT_EQ(ob_update_event(s_, h, 0x7FFF, u"x", nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, nullptr), 0)
      << "a routine number the class does not have";
}

}  // namespace
