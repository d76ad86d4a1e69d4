// User objects opened and closed at run time: control ids from 2000, the
// parent's Control array, hidden creation shown after the constructor,
// refusals; the custom control's library; the old custom-control methods.
#include "vm/builtins/windows/fnuser.h"

#include <gtest/gtest.h>

#include "vm/builtins/windows/fnwin_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnevents.h"

namespace {

using namespace kvp;
using wintest::Receiver;

// Opens and closes user objects on a real main window, with the creating and event seams replaced
// by versions that log what they were asked and whether the window was visible then.
class UserObjects : public wintest::WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    windowObject_ = &object(FN_CLASS_WINDOW);
    // Naming the object before its window is made keeps the name w; otherwise the base fixture
    // would number it.
    names.push_back({windowObject_, "w"});
    // The class name begins with FNWN, so the search for the containing window ends here.
    main_ = window(windowObject_, FN_KIND_MAIN, nullptr, FN_CLASS_WINDOW, u"FNWND3120");
    createWord = FN_CLASS_USEROBJECT;
    // The base fixture has installed the seam table by address already; the tests rely on changes
    // made to it from here on taking effect.
    seams_.ctl_create = [](ob_this*, CTLDATA* r, HWND parent) -> std::int32_t {
      WinTest* t = current();
      t->log.push_back(std::string("window ") + (r->style & WS_VISIBLE ? "visible" : "hidden"));
      r->hwnd = usr::create_window(0, u"KvWinTest", u"", WS_CHILD | (r->style & WS_VISIBLE), r->x, r->y, 30, 20, parent,
                                   nullptr, nullptr, nullptr);
      // Listing the window lets the base TearDown destroy it if the test has not closed it.
      static_cast<UserObjects*>(t)->made_.push_back(r->hwnd);
      return 1;
    };
    seams_.trigger_all = [](HWND w, std::uint16_t token) {
      WinTest* t = current();
      CTLDATA* r = FN_GetCtlData(w);
      t->log.push_back(std::string(token == FN_EVT_constructor ? "constructor " : "destructor ") +
                       t->name_of(r ? r->object : nullptr) + (usr::is_window_visible(w) ? " shown" : " hidden"));
    };
    // Made objects are visible user objects.
    seams_.create = [](ob_this*, const kvvm::sysfunc::Variable& place, const char16_t*) -> OB_OBJECT* {
      WinTest* t = current();
      Receiver& made = static_cast<UserObjects*>(t)->object(FN_CLASS_USEROBJECT);
      // The number is the length of the name list at that moment, so it depends on what was named
      // before. Tests ask for the name instead of spelling it out.
      t->names.push_back({&made, "u" + std::to_string(t->names.size())});
      // Field 2 makes the record's style visible, without which the hidden creation could not be
      // told from a plain one.
      made.boolean(2, true);
      *place.record = OT_DATA_NODE{ot_word(&made), OT_STORE_POINTER, place.record->type};
      t->log.push_back("create " + t->name_of(&made));
      return &made;
    };
  }
  void TearDown() override {
    for (OB_OBJECT* o : {static_cast<OB_OBJECT*>(windowObject_)}) {
      // The Control array hangs on the window object in field 24 and has to be freed while the
      // storage still exists.
      if (auto* a = static_cast<OB_NARRAY*>(ob_get_array_field(s_, o, 24, nullptr))) ob_narray_free(s_, a);
    }
    WinTest::TearDown();
  }
  // A window object that has no array yet counts as 0.
  std::uint32_t control_count() {
    std::uint32_t n = 0;
    auto* a = static_cast<OB_NARRAY*>(ob_get_array_field(s_, windowObject_, 24, nullptr));
    if (a) n = ob_narray_count(s_, a);
    return n;
  }
  std::int32_t open(OT_DATA_NODE& v) {
    call_on(*windowObject_, &fnOpenUserObject, {v, i16(5), i16(6)});
    // The call works on its own copy of the arguments; the node is copied back so that v holds the
    // object just made.
    v = args_[0];
    return int_value();
  }

  Receiver* windowObject_ = nullptr;
  HWND main_ = nullptr;
};

TEST_F(UserObjects, IdsFromTwoThousandAndTheControlArrayFollowsOpenAndClose) {
  OT_DATA_NODE a = var(nullptr, FN_CLASS_USEROBJECT), b = var(nullptr, FN_CLASS_USEROBJECT);
  ASSERT_EQ(open(a), 1);
  ASSERT_EQ(open(b), 1);
  CTLDATA* ra = kvvm::win::record_of(s_, ot_ptr<OB_OBJECT>(&a));
  CTLDATA* rb = kvvm::win::record_of(s_, ot_ptr<OB_OBJECT>(&b));
  ASSERT_NE(ra, nullptr);
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(usr::get_dlg_ctrl_id(ra->hwnd), 2000);
  EXPECT_EQ(usr::get_dlg_ctrl_id(rb->hwnd), 2001);
  EXPECT_EQ(control_count(), 2u);
  EXPECT_EQ(ot_ptr<Receiver>(&a)->int_at(6), 5) << "x and y written back";
  // Only a copy of the node is passed, so a still points to the closed object. The fixture keeps
  // that object alive, which makes the second close at the end possible.
  call_on(*windowObject_, &fnCloseUserObject, {a});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(control_count(), 1u);
  // Taking out the first child must move the head of the chain on to the second.
  EXPECT_EQ(record(main_)->firstChild, rb);
  OT_DATA_NODE c = var(nullptr, FN_CLASS_USEROBJECT);
  ASSERT_EQ(open(c), 1);
  // The id 2000 was freed by the close while 2001 is still held, so the gap is filled rather than
  // 2002 given out.
  EXPECT_EQ(usr::get_dlg_ctrl_id(kvvm::win::record_of(s_, ot_ptr<OB_OBJECT>(&c))->hwnd), 2000);
  EXPECT_EQ(control_count(), 2u);
  call_on(*windowObject_, &fnCloseUserObject, {a});
  EXPECT_EQ(int_value(), -1) << "closed already";
}

TEST_F(UserObjects, CreatedHiddenAndShownAfterItsConstructor) {
  OT_DATA_NODE v = var(nullptr, FN_CLASS_USEROBJECT);
  ASSERT_EQ(open(v), 1);
  const std::string name = name_of(ot_ptr<OB_OBJECT>(&v));
  // The order matters: the object is held before its window exists, the window and the constructor
  // both find it hidden, and the hold ends last. It is visible only once the call is over.
  EXPECT_EQ(logged(), "create " + name + "; hold " + name + "; window hidden; constructor " + name + " hidden; drop " + name);
  EXPECT_TRUE(usr::is_window_visible(kvvm::win::record_of(s_, ot_ptr<OB_OBJECT>(&v))->hwnd));
  // Opening it again: -1 and nothing made.
  log.clear();
  // The variable now holds an object with a record, so the call ends before the create and hold
  // seams and the log stays empty.
  EXPECT_EQ(open(v), -1);
  EXPECT_EQ(logged(), "");
  // A class that is no draggable object opens nothing.
  OT_DATA_NODE w = var(&object(FN_CLASS_WINDOW), FN_CLASS_WINDOW);
  EXPECT_EQ(open(w), -1);
  EXPECT_EQ(logged(), "");
  // Closing fires the destructor first.
  call_on(*windowObject_, &fnCloseUserObject, {v});
  EXPECT_EQ(logged(), "destructor " + name + " shown; destroy " + name);
}

TEST_F(UserObjects, OpenUserObjectWithParmSetsTheMessageObject) {
  OT_DATA_NODE v = var(nullptr, FN_CLASS_USEROBJECT);
  // The text straight after the variable is the parm and not a class name; 1 and 2 are then the
  // position.
  call_on(*windowObject_, &fnOpenUserObjectWithParm, {v, str(u"hello"), i16(1), i16(2)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(parm_text(), "hello");
  // A null parm still opens the object, but the answer is null and the three parm fields of the
  // message object are null too.
  call_on(*windowObject_, &fnOpenUserObjectWithParm, {var(nullptr, FN_CLASS_USEROBJECT), null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_TRUE(parms_null());
}

TEST_F(UserObjects, ACustomControlWithoutItsLibraryIsAWhiteFrame) {
  // Each row fails for a reason of its own: no library named, no such file, a path cut down to a
  // file name the folders lack, a secured session, and no class name.
  const struct {
    const char16_t* className;
    const char16_t* library;
    bool secured;
  } cases[] = {
      {u"MyGrid", u"", false},
      {u"MyGrid", u"nosuchgrid.dll", false},
      {u"MyGrid", u"C:\\elsewhere\\grid.dll", false},
      {u"MyGrid", u"kvshared.dll", true},
      {u"", u"kvshared.dll", false},
  };
  for (const auto& c : cases) {
    CTLDATA r{};
    FN_USEROBJ_CREATE create{};
    create.objectType = 1;
    create.className = c.className;
    create.libraryName = c.library;
    r.createData = &create;
    // The second bit is there to show that the frame's style keeps nothing but visibility.
    r.style = WS_VISIBLE | 0x00010000;
    r.className = nullptr;
    s_->secureModeFlags = c.secured ? 0xFFFFFF9Fu : 0;
    const std::uint32_t style = FN_CustomControlLoad(s_, &r);
    EXPECT_EQ(style, 0x44800006u | WS_VISIBLE) << fntest::narrow(c.library);
    ASSERT_NE(r.className, nullptr);
    EXPECT_EQ(std::u16string(r.className), u"static");
    // The loader put a copy of the class name in the record, so the test has to release it.
    kvvm::fn::release(s_, r.className);
  }
  s_->secureModeFlags = 0;
}

TEST_F(UserObjects, TheOldCustomControlMethodsDoNothing) {
  Receiver& u = object(FN_CLASS_USEROBJECT);
  // The answer is -1 when the arguments are there and null when one of these is null; for the last
  // row it is the variable that holds null.
  const struct {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    bool null;
  } cases[] = {
      {&fnVBXAddItem, {str(u"x")}, false},
      {&fnVBXAddItem, {null(OT_STRING)}, true},
      {&fnVBXDeleteItem, {i16(1)}, false},
      {&fnVBXInsertItem, {str(u"x"), i16(2)}, false},
      {&fnEventParmDouble, {i16(1), dbl(2.0)}, false},
      {&fnEventParmString, {i16(1), null(OT_STRING)}, true},
  };
  for (const auto& c : cases) {
    call_on(u, c.h, c.args);
    EXPECT_EQ(is_null(), c.null);
    if (!c.null) {
      EXPECT_EQ(int_value(), -1);
    }
  }
}

}  // namespace
