// Scripts built by the shipped builder against the catalogue call the
// built-ins of the system classes they inherit from: a window moves itself
// and hides one of its controls, on the run time with its dispatch table.
#include <string>

#include "platform/user/user.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/typedef/td_testing.h"
#include "vm/sql/rtdb.h"
#include "vm/values/ottools.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fntask.h"

namespace {

namespace usr = kvp::usr;

kvbuild::Routine routine(const char16_t* name, const char* code) {
  kvbuild::Routine r;
  r.name = name;
  r.return_type = u"integer";
  r.assembly = code;
  return r;
}

// w_main moves itself to (30, 40) and answers what Move answered; hide_it
// hides the control it is given and answers what Hide answered.
kvbuild::Group window_group() {
  kvbuild::Group g;
  g.name = u"w_main";
  g.object_type = kvbuild::kObjWindow;
  kvbuild::Class& w = g.add_class(u"w_main", u"window");
  kvbuild::Class& cb = g.add_class(u"cb_ok", u"commandbutton");
  (void)cb;
  w.routines.push_back(routine(u"move_it",
                               "SM_PUSH_THIS\nSM_PUSH_CONST_INT 30\nSM_PUSH_CONST_INT 40\n"
                               "SM_DOTFUNCCALL gcall:\"w_main.move\" 2 0\nSM_POP_N_TIMES 3\n"
                               "SM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  kvbuild::Routine hide = routine(u"hide_it",
                                  "SM_PUSH_LOCAL_VAR local:control\nSM_DOTFUNCCALL gcall:\"cb_ok.hide\" 0 0\n"
                                  "SM_POP_N_TIMES 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  hide.args = {{u"control", u"cb_ok", 0, std::nullopt}};
  w.routines.push_back(hide);
  w.routines.push_back(routine(u"paint_it",
                               "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"w_main.backcolor\"\nSM_DOT_LV 2\n"
                               "SM_PUSH_CONST_LONG 255L\nSM_ASSIGN_LONG 2\n"
                               "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  return g;
}

class ScriptBuiltins : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    task_.storage = s_->storage;
    s_->windowState = &task_;
    usr::WindowClass wc{};
    wc.proc = usr::def_window_proc;
    wc.className = u"KvScriptTest";
    usr::register_class(wc);
  }
  void TearDown() override {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      FN_WndDetach(s_, *it);
      usr::destroy_window(*it);
    }
    s_->windowState = nullptr;
    SystemGroupTest::TearDown();
  }
  // A native window with a record of the class for the object.
  kvp::HWND open(OB_OBJECT* o, std::uint32_t classId, kvp::HWND parent) {
    const std::uint32_t style = kvp::WS_VISIBLE | (parent ? kvp::WS_CHILD : kvp::WS_OVERLAPPEDWINDOW);
    kvp::HWND w = usr::create_window(0, u"KvScriptTest", u"", style, 5, 5, 120, 80, parent, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    fntest::attach_record(s_, classId, o, w, parent, 0, style);
    return w;
  }
  // The vtable id the builder gave a routine of a class.
  std::uint16_t vtable_id(const kvbuild::BuiltGroup& b, const char16_t* cls, std::size_t routine) {
    for (const kvbuild::ClassLayout& l : b.classes)
      if (l.name == cls) return l.vtable_ids.at(routine);
    return 0xFFFF;
  }

  FnTaskState task_{};
  std::vector<kvp::HWND> windows_;
};

TEST_F(ScriptBuiltins, AWindowMovesItselfAndHidesItsControlThroughTheInheritedMethods) {
  // Built as kvbuild builds: against the catalogue itself.
  std::string error;
  auto built = kvbuild::build_group(window_group(), kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, kvbuild::compiled_entry_name(u"w_main", kvbuild::kObjWindow).c_str(),
                                          OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(g, nullptr);
  // The window's own routines come after its highest declared method.
  EXPECT_EQ(vtable_id(*built, u"w_main", 0), 124);

  OB_OBJECT_LOCAL* window = nullptr;
  OB_OBJECT_LOCAL* button = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, word(g, u"w_main"), nullptr, &window), 0);
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, word(g, u"cb_ok"), nullptr, &button), 0);
  kvp::HWND main = open(window, FN_CLASS_WINDOW, nullptr);
  kvp::HWND ctl = open(button, FN_CLASS_COMMANDBUTTON, main);
  ob_set_int_field(s_, button, 2, 1);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, word(g, u"w_main"));
  ASSERT_NE(cls, nullptr);

  OT_DATA_NODE result{};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 0), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 1) << "Move of the window";
  kvp::gdi::Rect r{};
  usr::get_window_rect(main, &r);
  EXPECT_EQ(r.left, FN_ConvertUnits(30, 3));
  EXPECT_EQ(r.top, FN_ConvertUnits(40, 4));

  OT_DATA_NODE control{ot_word(static_cast<OB_OBJECT*>(button)), OT_STORE_POINTER, word(g, u"cb_ok")};
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 1), 1, &control, &result), 0);
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 1) << "Hide of the control, a method of the visible object";
  EXPECT_FALSE(usr::is_window_visible(ctl));
  EXPECT_EQ(ob_get_int_field(s_, button, 2), 0) << "its visible attribute";
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());

  // In a running application an assignment to the window's backcolor
  // reaches its record, which its painting reads.
  task_.appActive = 1;
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 2), 0, nullptr, &result), 0);
  EXPECT_EQ(ob_get_ulong_field(s_, window, 25), 255u);
  EXPECT_EQ(FN_GetCtlData(main)->backColor, 255u);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  ob_destroy_rtinst(s_, button);
  ob_destroy_rtinst(s_, window);
}

// A window with two controls nested in it, and a third class that is no
// control of the window (it is nested nowhere).
kvbuild::Group controls_group() {
  kvbuild::Group g;
  g.name = u"w_order";
  g.object_type = kvbuild::kObjWindow;
  g.add_class(u"w_order", u"window");
  g.add_class(u"cb_save", u"commandbutton", u"w_order");
  g.add_class(u"st_title", u"statictext", u"w_order");
  g.add_class(u"cb_spare", u"commandbutton");
  return g;
}

// What the builder generates for a window: creating the window creates its
// controls, each in its field of the window and all in the control array
// (field 24), in the order of declaration; the window layer makes their
// windows from that array.
TEST_F(ScriptBuiltins, AWindowsNestedControlsAreCreatedWithItAndTheWindowLayerMakesTheirWindows) {
  std::string error;
  auto built = kvbuild::build_group(controls_group(), kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, kvbuild::compiled_entry_name(u"w_order", kvbuild::kObjWindow).c_str(),
                                          OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(g, nullptr);
  OB_OBJECT_LOCAL* window = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, word(g, u"w_order"), nullptr, &window), 0)
      << testing::PrintToString(tdtest::errors());
  std::uint32_t count = 0;
  void* array = ob_get_array_field(s_, window, 24, &count);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(count, 2u) << "the two nested controls, not the class nested nowhere";
  const char16_t* names[] = {u"cb_save", u"st_title"};
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::uint16_t type = 0;
    const OT_DATA_NODE* node = ob_array_index(s_, array, i, &type);
    ASSERT_TRUE(node && !ot_is_null(node)) << i;
    auto* control = ot_ptr<OB_OBJECT>(node);
    EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s_, control)), names[i - 1]);
    OB_OBJECT* parent = nullptr;
    control->getParent(&parent);
    EXPECT_EQ(parent, static_cast<OB_OBJECT*>(window)) << "created inside the window";
  }

  kvp::HWND main = open(window, FN_CLASS_WINDOW, nullptr);
  CTLDATA* first = FN_CtlCreateAll(s_, window, main);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, FN_CTL_FAILED);
  ASSERT_NE(first->nextSibling, nullptr);
  EXPECT_EQ(first->classId, static_cast<std::uint32_t>(FN_CLASS_COMMANDBUTTON));
  EXPECT_EQ(first->nextSibling->classId, static_cast<std::uint32_t>(FN_CLASS_STATICTEXT));
  for (CTLDATA* r = first; r; r = r->nextSibling) {
    ASSERT_NE(r->hwnd, nullptr);
    EXPECT_EQ(usr::get_parent(r->hwnd), main);
  }
  EXPECT_EQ(first->nextSibling->nextSibling, nullptr);
  for (CTLDATA* r = first; r; r = r->nextSibling) {
    FN_WndDetach(s_, r->hwnd);
    usr::destroy_window(r->hwnd);
  }
  FN_CtlFreeAll(s_, first);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  ob_destroy_rtinst(s_, window);
}

// A transaction object of a script: what the script assigns by attribute
// name lies at the field numbers that the embedded-SQL run time reads and
// writes, and the outcome it writes reads back by name.
TEST_F(ScriptBuiltins, ATransactionsAttributesLieWhereTheEmbeddedSqlRunTimeReadsThem) {
  kvbuild::Group g;
  g.name = u"n_trans";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& t = g.add_class(u"n_trans", u"transaction");
  std::string fill;
  const struct {
    const char* name;
    std::uint16_t field;
    const char16_t* text;
  } texts[] = {{"dbms", RTDB_F_DBMS, u"ODBC"},          {"database", RTDB_F_DATABASE, u"orders"},
               {"userid", RTDB_F_USERID, u"me"},        {"dbpass", RTDB_F_DBPASS, u"pw"},
               {"logid", RTDB_F_LOGID, u"login"},       {"logpass", RTDB_F_LOGPASS, u"lp"},
               {"servername", RTDB_F_SERVERNAME, u"h"}, {"lock", RTDB_F_LOCK, u"RC"},
               {"dbparm", RTDB_F_DBPARM, u"ConnectString='DSN=x'"}};
  for (const auto& f : texts) {
    fill += std::string("SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.") + f.name + "\"\nSM_DOT_LV 1\n" +
            "SM_PUSH_CONST_STRING str:\"" + std::string(f.text, f.text + std::char_traits<char16_t>::length(f.text)) +
            "\"\nSM_ASSIGN_STRING 2\n";
  }
  fill += "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.autocommit\"\nSM_DOT_LV 1\nSM_PUSH_CONST_BOOL 1\n"
          "SM_ASSIGN_INT 2\n";
  t.routines.push_back(routine(u"fill", (fill + "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n").c_str()));
  // sqlcode + sqlnrows, read by name.
  kvbuild::Routine outcome = routine(u"outcome",
                                     "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.sqlcode\"\nSM_DOT 0\n"
                                     "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.sqlnrows\"\nSM_DOT 0\n"
                                     "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  outcome.return_type = u"long";
  t.routines.push_back(outcome);
  std::string error;
  auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_group(*built), 0);
  }
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_GROUP_DATA* loaded = ob_loader_load_group(
      s_, kLib, kvbuild::compiled_entry_name(u"n_trans", kvbuild::kObjUserObject).c_str(), OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(loaded, nullptr);
  OB_OBJECT_LOCAL* trans = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, loaded, word(loaded, u"n_trans"), nullptr, &trans), 0);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, loaded, word(loaded, u"n_trans"));
  ASSERT_NE(cls, nullptr);
  OT_DATA_NODE result{};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, trans, vtable_id(*built, u"n_trans", 0), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  for (const auto& f : texts) {
    const auto* text = static_cast<const char16_t*>(ob_get_ptr_field(s_, trans, f.field));
    ASSERT_NE(text, nullptr) << f.name;
    EXPECT_EQ(std::u16string(text), f.text) << f.name;
  }
  EXPECT_EQ(ob_get_int_field(s_, trans, RTDB_F_AUTOCOMMIT), 1);
  // What the run time writes after a statement.
  ob_set_long_field(s_, trans, RTDB_F_SQLCODE, -1);
  ob_set_long_field(s_, trans, RTDB_F_SQLNROWS, 5);
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, trans, vtable_id(*built, u"n_trans", 1), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  EXPECT_EQ(static_cast<std::int32_t>(result.value), 4);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  ob_destroy_rtinst(s_, trans);
}

}  // namespace
