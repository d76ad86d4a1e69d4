// Re-creation of a control's window under its record, against live windows
// of the platform and the real attribute readers and control creation.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/user.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnctlseams.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnwndopen.h"

namespace {

namespace usr = kvp::usr;

// Answering 0 to WM_NCCREATE makes the creation of a window fail, so a class registered with this
// procedure never yields one. The other messages take their default course.
kvp::LRESULT refusing_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_NCCREATE) return 0;
  return usr::def_window_proc(w, m, wp, lp);
}

class Recreate : public fntest::TaskTest {
 protected:
  // The parent is shown because a child counts as visible only while its ancestors are. Its record
  // is attached as FN_CLASS_WINDOW, which is what the re-creation looks for when it moves the
  // focus, cancel and default places.
  void SetUp() override {
    TaskTest::SetUp();
    register_class(u"FnRecreateParent", usr::def_window_proc);
    register_class(u"FnRecreateRefuses", refusing_proc);
    window_ = make(u"FnRecreateParent", nullptr, 0, 0);
    usr::set_window_pos(window_, nullptr, 0, 0, 400, 300, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
    windowRecord_ = attach(FN_CLASS_WINDOW, &windowObject_, window_, nullptr);
    usr::show_window(window_, 5);
  }
  // The records' resources go while the session s_ still stands, so this runs before the base
  // teardown. Records made with attach() alone are not in made_ and are not freed here.
  void TearDown() override {
    for (CTLDATA* r : made_) FN_CtlResFree(s_, r);
    TaskTest::TearDown();
  }
  // A control made as a window opening makes it: the record read from the
  // object, its window created under the window and attached.
  CTLDATA* control(std::uint32_t classId, fntest::Object& o, std::int32_t id) {
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    EXPECT_EQ(FN_FieldGetRecord(s_, &o, classId, r), 1);
    EXPECT_EQ(FN_CtlCreate(s_, r, window_), 1);
    windows_.push_back(r->hwnd);
    usr::set_window_long(r->hwnd, kvp::GWL_ID, id);
    FN_CtlAttach(s_, r, window_);
    made_.push_back(r);
    return r;
  }
  fntest::Object& obj() {
    fntest::Object& o = objects_.emplace_back();
    o.boolean(2, true).integer(6, 20).integer(7, 20).integer(8, 120).integer(9, 60);
    return o;
  }
  kvp::HWND place(std::uint32_t f) { return reinterpret_cast<kvp::HWND>(*kvvm::fn::win_field(windowRecord_, f)); }
  void set_place(std::uint32_t f, kvp::HWND w) {
    *kvvm::fn::win_field(windowRecord_, f) = reinterpret_cast<std::uintptr_t>(w);
  }
  std::uint32_t blocks() {
    kvstg_stats st{};
    kvstg_stat(s_->storage, &st);
    return st.blocks;
  }

  // A deque, because emplace_back leaves references to earlier elements valid. Records and tests
  // hold on to these objects while obj() adds more.
  std::deque<fntest::Object> objects_;
  std::vector<CTLDATA*> made_;
  fntest::Object windowObject_;
  kvp::HWND window_ = nullptr;
  CTLDATA* windowRecord_ = nullptr;
};

// Reads the items in the list's own order, so a comparison also checks the sorting. Each string is
// sized to the text without its terminator; the null that LB_GETTEXT writes lands on the string's
// own terminator.
std::vector<std::pair<std::u16string, kvp::LRESULT>> items(kvp::HWND list) {
  std::vector<std::pair<std::u16string, kvp::LRESULT>> out;
  const auto n = usr::send_message(list, kvp::LB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < n; ++i) {
    std::u16string text(static_cast<std::size_t>(usr::send_message(list, kvp::LB_GETTEXTLEN, i, 0)), u'\0');
    usr::send_message(list, kvp::LB_GETTEXT, i, reinterpret_cast<kvp::LPARAM>(text.data()));
    out.emplace_back(text, usr::send_message(list, kvp::LB_GETITEMDATA, i, 0));
  }
  return out;
}

TEST_F(Recreate, ASortedListKeepsItsItemsDataIdPlaceTabOrderAndFocus) {
  fntest::Object& before = obj();
  fntest::Object& list = obj();
  fntest::Object& after = obj();
  for (fntest::Object* o : {&before, &list, &after}) o->integer(10, 10).boolean(25, true).boolean(23, true);
  CTLDATA* b = control(FN_CLASS_COMMANDBUTTON, before, 100);
  CTLDATA* r = control(FN_CLASS_LISTBOX, list, 101);
  CTLDATA* a = control(FN_CLASS_COMMANDBUTTON, after, 102);
  // The sibling links are set by hand, since control() does not set them, and must stand before
  // the chain is built from the window's children.
  windowRecord_->firstChild = b;
  b->nextSibling = r;
  r->nextSibling = a;
  FN_CtlBuildTabChain(s_, window_);
  const kvp::HWND old = r->hwnd;
  // Items the script added at run time, each with its data.
  const std::pair<const char16_t*, kvp::LPARAM> added[] = {{u"pear", 1}, {u"apple", 2}, {u"fig", 3}};
  // These items exist only in the old window, not in the object's attributes, so the refill cannot
  // bring them back; only the copy from window to window can.
  for (auto [text, data] : added) {
    const auto at = usr::send_message(old, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text));
    usr::send_message(old, kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(at), data);
  }
  usr::set_focus(old);
  // The list is the middle one of three controls, so it has a neighbour on both sides. The
  // assertion below keeps the later comparisons from passing on two nulls.
  const kvp::HWND above = usr::get_window(old, kvp::GW_HWNDPREV);
  const kvp::HWND below = usr::get_window(old, kvp::GW_HWNDNEXT);
  ASSERT_TRUE(above && below);

  // The attribute changes before the call, because the new window is made from what the object
  // holds at that moment.
  list.boolean(29, true);  // sorted
  list.writes.clear();
  ASSERT_EQ(FN_FieldRecreateCtl(s_, r), 1);

  const kvp::HWND made = r->hwnd;
  ASSERT_NE(made, old);
  EXPECT_FALSE(usr::is_window(old));
  EXPECT_EQ(FN_GetCtlData(made), r);
  // The object's field 0 holds the handle as 32 bits, so both sides are cut to that width before
  // they are compared.
  EXPECT_EQ(static_cast<std::uint32_t>(ob_get_ulong_field(s_, &list, 0)),
            static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(made)));
  EXPECT_NE(usr::get_window_long(made, kvp::GWL_STYLE) & kvp::LBS_SORT, 0);
  // Added as pear, apple, fig, the items come out in sorted order. Each one's data is set at the
  // index its own insertion returned, so 2 stays with apple although a later insertion may shift
  // it.
  EXPECT_EQ(items(made), (std::vector<std::pair<std::u16string, kvp::LRESULT>>{
                             {u"apple", 2}, {u"fig", 3}, {u"pear", 1}}));
  EXPECT_EQ(usr::get_dlg_ctrl_id(made), 101);
  // The new window is placed directly behind the old one. Once the old one is destroyed, it has
  // the same two neighbours.
  EXPECT_EQ(usr::get_window(made, kvp::GW_HWNDPREV), above);
  EXPECT_EQ(usr::get_window(made, kvp::GW_HWNDNEXT), below);
  EXPECT_EQ(b->hwndTabNext, made);
  EXPECT_EQ(r->hwndTabNext, a->hwnd);
  EXPECT_EQ(usr::get_focus(), made);
  EXPECT_EQ(place(FN_WINRUN_FOCUS), made);
  EXPECT_TRUE(usr::is_window_visible(made));
  windows_.push_back(made);
}

TEST_F(Recreate, AHiddenButtonStaysHiddenAndKeepsItsCancelAndDefaultPlaces) {
  fntest::Object& o = obj();
  o.boolean(2, false).boolean(23, true);
  CTLDATA* r = control(FN_CLASS_COMMANDBUTTON, o, 7);
  const kvp::HWND old = r->hwnd;
  // All three places name the old window, and each is compared and moved on its own, so a place
  // left out of the move would still hold a dead handle.
  for (std::uint32_t f : {FN_WINRUN_CANCEL, FN_WINRUN_DEFAULT, FN_WINRUN_INITIAL_DEFAULT}) set_place(f, old);
  o.boolean(27, true);  // flatstyle
  ASSERT_EQ(FN_FieldRecreateCtl(s_, r), 1);
  const kvp::HWND made = r->hwnd;
  windows_.push_back(made);
  EXPECT_FALSE(usr::is_window_visible(made));
  // Re-creation clears the visible bit for the creation and then puts the style it read back into
  // the record. For a hidden control that style has no such bit, so the window is not shown
  // either.
  EXPECT_EQ(r->style & kvp::WS_VISIBLE, 0u);
  for (std::uint32_t f : {FN_WINRUN_CANCEL, FN_WINRUN_DEFAULT, FN_WINRUN_INITIAL_DEFAULT}) {
    EXPECT_EQ(place(f), made) << f;
  }
  // Escape still reaches the cancel button: the window finds it by its place.
  EXPECT_EQ(FN_GetCtlData(place(FN_WINRUN_CANCEL)), r);
}

TEST_F(Recreate, AFailedCreationLeavesControlWindowAndRecordAsTheyWere) {
  // A user object whose class refuses to make windows; and an edit mask
  // while its window class is not there.
  fntest::Object& user = obj();
  user.integer(18, 2).text(22, u"FnRecreateParent").boolean(14, true);
  CTLDATA* ru = control(FN_CLASS_USEROBJECT, user, 9);
  // The first class let the control come into being; only the changed name leads to the refusing
  // procedure, so the failure falls in the re-creation.
  user.text(22, u"FnRecreateRefuses");
  std::vector<CTLDATA*> cases = {ru};
  usr::WindowClass wc{};
  // With the class registered the creation could succeed, so this case joins only while it is
  // absent. A plain window then stands in the edit mask's record as the old one.
  if (!usr::get_class_info(nullptr, u"KVEDIT120", &wc)) {
    fntest::Object& mask = obj();
    mask.boolean(26, true);
    kvp::HWND w = make(u"FnRecreateParent", window_, 0, 0, 10);
    CTLDATA* rm = attach(FN_CLASS_EDITMASK, &mask, w, window_);
    FN_FieldRecordRefresh(s_, rm);
    cases.push_back(rm);
  }
  for (CTLDATA* r : cases) {
    const kvp::HWND old = r->hwnd;
    usr::set_focus(old);
    CTLDATA copy = *r;
    // The refill may allocate blocks for the new window before its creation fails. An equal count
    // afterwards shows that they were released again.
    const std::uint32_t held = blocks();
    EXPECT_EQ(FN_FieldRecreateCtl(s_, r), 0) << r->classId;
    EXPECT_EQ(std::memcmp(&copy, r, sizeof copy), 0) << r->classId;
    EXPECT_TRUE(usr::is_window(old));
    EXPECT_EQ(FN_GetCtlData(old), r);
    EXPECT_EQ(usr::get_focus(), old);
    EXPECT_EQ(blocks(), held) << r->classId;
  }
}

}  // namespace
