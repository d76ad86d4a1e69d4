// Scripts built by the shipped builder against the catalogue call the
// built-ins of the system classes they inherit from: a window moves itself
// and hides one of its controls, on the run time with its dispatch table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "platform/dl/dl.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "platform/user/user.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/sysfunc/fnmail.h"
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

// Every routine starts as one that returns an integer and takes no arguments; callers that need
// another return type, arguments or locals set them on the result. The code is assembly text, one
// instruction to a line, in which classes, fields and methods are written by name for the builder
// to resolve.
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
  // Declared without a containing class, so creating the window does not create it. The test makes
  // the button itself and hands it to hide_it.
  kvbuild::Class& cb = g.add_class(u"cb_ok", u"commandbutton");
  (void)cb;
  // The object is pushed first, then the arguments. The pop count of 3 is the two arguments and
  // the object; what Move answered is left for the return value.
  w.routines.push_back(routine(u"move_it",
                               "SM_PUSH_THIS\nSM_PUSH_CONST_INT 30\nSM_PUSH_CONST_INT 40\n"
                               "SM_DOTFUNCCALL gcall:\"w_main.move\" 2 0\nSM_POP_N_TIMES 3\n"
                               "SM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  // With no arguments only the object is popped, hence 1. The method is named through the
  // control's declared class, although that class inherits it.
  kvbuild::Routine hide = routine(u"hide_it",
                                  "SM_PUSH_LOCAL_VAR local:control\nSM_DOTFUNCCALL gcall:\"cb_ok.hide\" 0 0\n"
                                  "SM_POP_N_TIMES 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  hide.args = {{u"control", u"cb_ok", 0, std::nullopt}};
  w.routines.push_back(hide);
  // Pushes the field as the target of the assignment, then the value 255. The test looks for that
  // number in the object's field and in the window's record.
  w.routines.push_back(routine(u"paint_it",
                               "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"w_main.backcolor\"\nSM_DOT_LV 2\n"
                               "SM_PUSH_CONST_LONG 255L\nSM_ASSIGN_LONG 2\n"
                               "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"));
  return g;
}

// Adds to the system group a task state and real native windows, so that the built-ins have
// something to act on. A test builds a group, writes it to the library, loads it, creates its
// objects and then invokes routines by the vtable ids that the builder gave them.
class ScriptBuiltins : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    task_.storage = s_->storage;
    // The session points at a member of the fixture from here on; TearDown takes the pointer away
    // before the base class tears the session down.
    s_->windowState = &task_;
    usr::WindowClass wc{};
    wc.proc = usr::def_window_proc;
    wc.className = u"KvScriptTest";
    usr::register_class(wc);
  }
  void TearDown() override {
    // A parent is opened before its children, so going backwards destroys the children first. Each
    // window is detached from its record before it is destroyed.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
      FN_WndDetach(s_, *it);
      usr::destroy_window(*it);
    }
    s_->windowState = nullptr;
    SystemGroupTest::TearDown();
  }
  // A native window with a record of the class for the object.
  kvp::HWND open(OB_OBJECT* o, std::uint32_t classId, kvp::HWND parent) {
    // With a parent the window is a child, without one an overlapped top-level window. It starts
    // visible, so that a later Hide has an effect to show.
    const std::uint32_t style = kvp::WS_VISIBLE | (parent ? kvp::WS_CHILD : kvp::WS_OVERLAPPEDWINDOW);
    kvp::HWND w = usr::create_window(0, u"KvScriptTest", u"", style, 5, 5, 120, 80, parent, nullptr, nullptr, nullptr);
    // Only windows opened here are listed for TearDown; those that the window layer makes itself
    // are left to the test.
    windows_.push_back(w);
    fntest::attach_record(s_, classId, o, w, parent, 0, style);
    return w;
  }
  // Builds the group as kvbuild builds it, against the catalogue itself,
  // into the application library, and loads its entry.
  OB_GROUP_DATA* load(const kvbuild::Group& group, std::uint16_t objectType, kvbuild::BuiltGroup* built) {
    // Gives null on any failure, so callers must check the result before they use it. The layout
    // in built is filled only after the group was written, and is needed later to look up vtable
    // ids.
    std::string error;
    auto made = kvbuild::build_group(group, kvbuild::BuildOptions{}, &error);
    EXPECT_TRUE(made) << error;
    if (!made) return nullptr;
    {
      // The block ends the writer's life before the loader reads the library.
      auto w = kvbuild::LibraryWriter::open(kLib, &error);
      EXPECT_TRUE(w) << error;
      if (!w || w->write_group(*made) != 0) return nullptr;
    }
    *built = *made;
    // The library list has to name the library before a group is loaded from it.
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    // The entry name is made from the group's name and its object type, so both must be the ones
    // the group was built with.
    return ob_loader_load_group(s_, kLib, kvbuild::compiled_entry_name(group.name, objectType).c_str(),
                                OB_LOCK_UNLOCKED, 0);
  }
  // The vtable id the builder gave a routine of a class.
  std::uint16_t vtable_id(const kvbuild::BuiltGroup& b, const char16_t* cls, std::size_t routine) {
    // The routine number is the position in which the routine was added to its class, starting at
    // 0. A class that is not in the build gives 0xFFFF, while a routine number out of range
    // throws.
    for (const kvbuild::ClassLayout& l : b.classes)
      if (l.name == cls) return l.vtable_ids.at(routine);
    return 0xFFFF;
  }

  FnTaskState task_{};
  std::vector<kvp::HWND> windows_;
};

// Runs the three routines of the group in turn on one window. Each is checked twice, by what the
// script answered and by what changed in the native window, the fields or the record.
TEST_F(ScriptBuiltins, AWindowMovesItselfAndHidesItsControlThroughTheInheritedMethods) {
  // Built as kvbuild builds: against the catalogue itself.
  std::string error;
  auto built = kvbuild::build_group(window_group(), kvbuild::BuildOptions{}, &error);
  ASSERT_TRUE(built) << error;
  {
    // The writer is closed at the end of this block, before the library is loaded.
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
  // The button's native window becomes a child of the main one. The two objects themselves are not
  // nested.
  kvp::HWND ctl = open(button, FN_CLASS_COMMANDBUTTON, main);
  // Sets the visible attribute first, so that the 0 found after Hide is a change and not the
  // initial value.
  ob_set_int_field(s_, button, 2, 1);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, word(g, u"w_main"));
  ASSERT_NE(cls, nullptr);

  OT_DATA_NODE result{};
  // A negative status is a failure; the value that the script returned comes separately, in
  // result.
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 0), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  // A script integer has 16 bits, so only the low half of the node's value is compared.
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 1) << "Move of the window";
  kvp::gdi::Rect r{};
  usr::get_window_rect(main, &r);
  // The script gives Move its own units while the native window lies at pixels, so the expected
  // corner is converted too: 30 for the left edge and 40 for the top.
  EXPECT_EQ(r.left, FN_ConvertUnits(30, 3));
  EXPECT_EQ(r.top, FN_ConvertUnits(40, 4));

  // An object argument is a node that holds the instance pointer and carries the word of its class
  // as its type.
  OT_DATA_NODE control{ot_word(static_cast<OB_OBJECT*>(button)), OT_STORE_POINTER, word(g, u"cb_ok")};
  // Cleared before each call, so that the answer of the previous routine cannot pass for this
  // one's.
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 1), 1, &control, &result), 0);
  EXPECT_EQ(static_cast<std::int16_t>(result.value), 1) << "Hide of the control, a method of the visible object";
  // Hide must do both: take the native window off the screen and clear the attribute that scripts
  // read.
  EXPECT_FALSE(usr::is_window_visible(ctl));
  EXPECT_EQ(ob_get_int_field(s_, button, 2), 0) << "its visible attribute";
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());

  // In a running application an assignment to the window's backcolor
  // reaches its record, which its painting reads.
  task_.appActive = 1;
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(*built, u"w_main", 2), 0, nullptr, &result), 0);
  // The field alone would show only that the assignment ran. The record is checked next, because
  // painting takes the colour from there.
  EXPECT_EQ(ob_get_ulong_field(s_, window, 25), 255u);
  EXPECT_EQ(FN_GetCtlData(main)->backColor, 255u);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  // The button is not nested in the window, so it has to be destroyed separately.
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
  // The third argument names the containing class. It makes this button and the text below it part
  // of the window; cb_spare has none and must not turn up in the control array.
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
    // The scope closes the library before the loader opens it.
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
  // Hands out the array and its number of elements together; a window with its controls missing
  // would show up in either.
  void* array = ob_get_array_field(s_, window, 24, &count);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(count, 2u) << "the two nested controls, not the class nested nowhere";
  const char16_t* names[] = {u"cb_save", u"st_title"};
  // Script arrays count from 1 and the table of names from 0, hence the i - 1 below.
  for (std::uint32_t i = 1; i <= count; ++i) {
    std::uint16_t type = 0;
    const OT_DATA_NODE* node = ob_array_index(s_, array, i, &type);
    // An element can exist and still be null, so both are ruled out before the pointer is taken
    // from it.
    ASSERT_TRUE(node && !ot_is_null(node)) << i;
    auto* control = ot_ptr<OB_OBJECT>(node);
    EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s_, control)), names[i - 1]);
    OB_OBJECT* parent = nullptr;
    control->getParent(&parent);
    EXPECT_EQ(parent, static_cast<OB_OBJECT*>(window)) << "created inside the window";
  }

  // Only the main window is opened by the test. The windows of the controls must come from the
  // window layer.
  kvp::HWND main = open(window, FN_CLASS_WINDOW, nullptr);
  CTLDATA* first = FN_CtlCreateAll(s_, window, main);
  ASSERT_NE(first, nullptr);
  // A failure has a marker value of its own that is not null, so the null check before it does not
  // catch it.
  ASSERT_NE(first, FN_CTL_FAILED);
  ASSERT_NE(first->nextSibling, nullptr);
  // The chain of records keeps the order of the array: the button declared first, then the static
  // text, then the end.
  EXPECT_EQ(first->classId, static_cast<std::uint32_t>(FN_CLASS_COMMANDBUTTON));
  EXPECT_EQ(first->nextSibling->classId, static_cast<std::uint32_t>(FN_CLASS_STATICTEXT));
  for (CTLDATA* r = first; r; r = r->nextSibling) {
    ASSERT_NE(r->hwnd, nullptr);
    EXPECT_EQ(usr::get_parent(r->hwnd), main);
  }
  EXPECT_EQ(first->nextSibling->nextSibling, nullptr);
  // These windows are not in the fixture's list, so they are taken down here. The loop still reads
  // nextSibling after a window is destroyed, so the records are freed only once it has finished.
  for (CTLDATA* r = first; r; r = r->nextSibling) {
    FN_WndDetach(s_, r->hwnd);
    usr::destroy_window(r->hwnd);
  }
  FN_CtlFreeAll(s_, first);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  // The nested controls were created with the window, so only the window is destroyed here.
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
  // Collects the assembly of one routine that assigns every attribute.
  std::string fill;
  // Each row pairs the name a script writes with the field number the run time uses. The same rows
  // generate the assignments and check them afterwards, so an attribute added here is covered on
  // both sides.
  const struct {
    const char* name;
    std::uint16_t field;
    const char16_t* text;
  } texts[] = {{"dbms", RTDB_F_DBMS, u"ODBC"},          {"database", RTDB_F_DATABASE, u"orders"},
               {"userid", RTDB_F_USERID, u"me"},        {"dbpass", RTDB_F_DBPASS, u"pw"},
               {"logid", RTDB_F_LOGID, u"login"},       {"logpass", RTDB_F_LOGPASS, u"lp"},
               {"servername", RTDB_F_SERVERNAME, u"h"}, {"lock", RTDB_F_LOCK, u"RC"},
               {"dbparm", RTDB_F_DBPARM, u"ConnectString='DSN=x'"}};
  // Each round adds one assignment: the object, the field by name as a target, the text, then the
  // store. The texts are plain ASCII, so narrowing them character by character loses nothing.
  for (const auto& f : texts) {
    fill += std::string("SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.") + f.name + "\"\nSM_DOT_LV 1\n" +
            "SM_PUSH_CONST_STRING str:\"" + std::string(f.text, f.text + std::char_traits<char16_t>::length(f.text)) +
            "\"\nSM_ASSIGN_STRING 2\n";
  }
  // The one attribute that is not text: a boolean is pushed and stored with the integer
  // assignment, and it is read back as an integer field.
  fill += "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.autocommit\"\nSM_DOT_LV 1\nSM_PUSH_CONST_BOOL 1\n"
          "SM_ASSIGN_INT 2\n";
  t.routines.push_back(routine(u"fill", (fill + "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n").c_str()));
  // sqlcode + sqlnrows, read by name.
  kvbuild::Routine outcome = routine(u"outcome",
                                     "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.sqlcode\"\nSM_DOT 0\n"
                                     "SM_PUSH_THIS\nSM_PUSH_CONST_REF gfield:\"n_trans.sqlnrows\"\nSM_DOT 0\n"
                                     "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  // Both fields are longs and so is their sum; the integer return type that the helper sets would
  // not fit.
  outcome.return_type = u"long";
  // Added second, so it is routine 1 when the test looks up the ids, and fill is routine 0.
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
    // Reads the field by number without going through a script, as the run time does. A name bound
    // to another field would show here as a wrong or null text.
    const auto* text = static_cast<const char16_t*>(ob_get_ptr_field(s_, trans, f.field));
    ASSERT_NE(text, nullptr) << f.name;
    EXPECT_EQ(std::u16string(text), f.text) << f.name;
  }
  EXPECT_EQ(ob_get_int_field(s_, trans, RTDB_F_AUTOCOMMIT), 1);
  // What the run time writes after a statement.
  ob_set_long_field(s_, trans, RTDB_F_SQLCODE, -1);
  // Together with the -1 written to sqlcode this makes the sum distinct from either value.
  ob_set_long_field(s_, trans, RTDB_F_SQLNROWS, 5);
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, trans, vtable_id(*built, u"n_trans", 1), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  // -1 + 5 = 4, so the script has seen both values that were written by field number.
  EXPECT_EQ(static_cast<std::int32_t>(result.value), 4);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  ob_destroy_rtinst(s_, trans);
}

// A global function called as scripts call it: the arguments, the class
// call of the global functions class by the overload the types name, the
// result left on the stack.
std::string global_call(const std::string& overload, int argCount) {
  // The overload goes into both instructions, with the argument types in parentheses where the
  // caller names them. No object lies under the arguments, so the pop count equals the argument
  // count: fileclose with 1 argument pops 1, while a method call on an object pops one more.
  const std::string vt = "vt:\"systemfunctions." + overload + "\"";
  return "SM_PUSH_FUNC_CLASS " + vt + " class:systemfunctions\nSM_CLASS_CALL " + vt + " " +
         std::to_string(argCount) + " 0\nSM_POP_N_TIMES " + std::to_string(argCount) + "\n";
}
// Gives for example "SM_PUSH_CONST_ENUM item:write class:fileaccess". The item is always qualified
// by its enumeration, and the value behind it is left to the builder.
std::string enum_item(const char* item, const char* enumeration) {
  return std::string("SM_PUSH_CONST_ENUM item:") + item + " class:" + enumeration + "\n";
}
// Ends a routine whose answer already lies on top of the stack.
constexpr const char* kReturnTop = "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";

// n_calls calls global functions with enumeration arguments written by
// name; n_mail is a mail session that logs on and off.
kvbuild::Group enumerations_group() {
  kvbuild::Group g;
  g.name = u"n_calls";
  g.object_type = kvbuild::kObjUserObject;
  // The test calls these routines by position: files is 0, ask 1, units 2 and registry 3. A
  // routine put in between would shift the ones after it.
  kvbuild::Class& calls = g.add_class(u"n_calls", u"nonvisualobject");
  // FileOpen(name, StreamMode!, Write!, LockWrite!, Replace!), FileWrite,
  // FileClose; FileOpen(name, StreamMode!), FileSeek(f, 0, FromEnd!),
  // FileClose; the length.
  const std::string open = "fileopen(string, filemode, fileaccess, filelock, writemode)";
  // Each assignment pushes its target variable before the arguments of the call, so that the
  // target lies under the result when the store runs. Results that nobody needs, those of
  // FileWrite and FileClose, are popped to keep the stack level.
  kvbuild::Routine files = routine(
      u"files",
      ("SM_PUSH_LOCAL_VAR_LV local:f\nSM_PUSH_LOCAL_VAR local:name\n" + enum_item("streammode", "filemode") +
       enum_item("write", "fileaccess") + enum_item("lockwrite", "filelock") + enum_item("replace", "writemode") +
       global_call(open, 5) + "SM_ASSIGN_INT 0\n" +
       "SM_PUSH_LOCAL_VAR local:f\nSM_PUSH_CONST_STRING str:\"abc\"\n" + global_call("filewrite(integer, string)", 2) +
       "SM_POP\nSM_PUSH_LOCAL_VAR local:f\n" + global_call("fileclose", 1) + "SM_POP\n" +
       "SM_PUSH_LOCAL_VAR_LV local:f\nSM_PUSH_LOCAL_VAR local:name\n" + enum_item("streammode", "filemode") +
       global_call("fileopen(string, filemode)", 2) + "SM_ASSIGN_INT 0\n" +
       "SM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_LOCAL_VAR local:f\nSM_PUSH_CONST_LONG 0L\n" +
       enum_item("fromend", "seektype") + global_call("fileseek(integer, long, seektype)", 3) + "SM_ASSIGN_LONG 0\n" +
       "SM_PUSH_LOCAL_VAR local:f\n" + global_call("fileclose", 1) + "SM_POP\nSM_PUSH_LOCAL_VAR local:n\n" + kReturnTop)
          .c_str());
  files.return_type = u"long";
  files.args = {{u"name", u"string", 0, std::nullopt}};
  // Two locals, f for the file number and n for the length. The code refers to them by these
  // names.
  files.locals = {{}, {}};
  files.locals[0].name = u"f";
  files.locals[0].type = u"integer";
  files.locals[1].name = u"n";
  files.locals[1].type = u"long";
  calls.routines.push_back(files);
  // The text is a string handed to a parameter of type any, and the overload has to be named with
  // that type.
  calls.routines.push_back(routine(
      u"ask", ("SM_PUSH_CONST_STRING str:\"T\"\nSM_PUSH_CONST_STRING str:\"Go on?\"\n" +
               enum_item("question", "icon") + enum_item("yesno", "button") +
               global_call("messagebox(string, any, icon, button)", 4) + kReturnTop)
                  .c_str()));
  // The answer of the conversion is returned as it stands, in the integer type that the helper
  // sets.
  calls.routines.push_back(routine(
      u"units", ("SM_PUSH_CONST_INT 96\n" + enum_item("xpixelstounits", "converttype") +
                 global_call("pixelstounits(integer, converttype)", 2) + kReturnTop)
                    .c_str()));
  // RegistryGet(key, "v", RegString!, text); the text read.
  kvbuild::Routine registry = routine(
      u"registry", ("SM_PUSH_LOCAL_VAR local:key\nSM_PUSH_CONST_STRING str:\"v\"\n" +
                    enum_item("regstring", "registryvaluetype") + "SM_PUSH_LOCAL_VAR_RP local:text\n" +
                    global_call("registryget(string, string, registryvaluetype, string)", 4) +
                    "SM_POP\nSM_PUSH_LOCAL_VAR local:text\n" + kReturnTop)
                       .c_str());
  registry.return_type = u"string";
  registry.args = {{u"key", u"string", 0, std::nullopt}};
  // The local is passed by reference for RegistryGet to fill. The function's own status is popped,
  // and the text is then pushed as the answer, which is why the routine returns a string.
  registry.locals = {{}};
  registry.locals[0].name = u"text";
  registry.locals[0].type = u"string";
  calls.routines.push_back(registry);

  kvbuild::Class& mail = g.add_class(u"n_mail", u"mailsession");
  // The pop count of 2 is the option and the session object; the return code stays on the stack.
  kvbuild::Routine logon = routine(u"logon", ("SM_PUSH_THIS\n" + enum_item("mailnewsession", "maillogonoption") +
                                              "SM_DOTFUNCCALL gcall:\"n_mail.maillogon(maillogonoption)\" 1 0\n"
                                              "SM_POP_N_TIMES 2\n" + kReturnTop)
                                                 .c_str());
  // The return type is the enumeration itself, so the result can be compared with the catalogue's
  // item.
  logon.return_type = u"mailreturncode";
  mail.routines.push_back(logon);
  kvbuild::Routine logoff = routine(
      u"logoff", (std::string("SM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"n_mail.maillogoff\" 0 0\nSM_POP_N_TIMES 1\n") +
                  kReturnTop)
                     .c_str());
  logoff.return_type = u"mailreturncode";
  // Logoff is routine 1 of its class and must be invoked after logon, which is routine 0.
  mail.routines.push_back(logoff);
  return g;
}

// Scripts write the enumerations of the global functions by name; the
// handlers take their values.
TEST_F(ScriptBuiltins, GlobalFunctionsTakeTheirEnumerationsByName) {
  kvbuild::BuiltGroup built;
  OB_GROUP_DATA* g = load(enumerations_group(), kvbuild::kObjUserObject, &built);
  ASSERT_NE(g, nullptr);
  OB_OBJECT_LOCAL* calls = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, word(g, u"n_calls"), nullptr, &calls), 0);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, word(g, u"n_calls"));
  ASSERT_NE(cls, nullptr);
  // Invokes a routine of n_calls by position and gives back its result. A failure is reported but
  // does not stop the test, because the lambda returns a value; the result is then whatever the
  // call left in the empty node.
  auto run = [&](std::size_t routine, std::vector<OT_DATA_NODE> args = {}) {
    OT_DATA_NODE result{};
    EXPECT_GE(kvvm::ob::invoke_routine(s_, cls, calls, vtable_id(built, u"n_calls", routine),
                                       static_cast<std::uint32_t>(args.size()), args.data(), &result),
              0)
        << testing::PrintToString(tdtest::errors());
    return result;
  };

  // A stream opened for writing and replacing has no byte-order mark; the
  // position from its end is its length.
  static const char16_t kName[] = u"td_enum_stream.bin";
  OT_DATA_NODE name{ot_word(kName), 0x0C00, OT_STRING};
  // The script writes "abc", closes the file, opens it again and seeks 0 from the end, which gives
  // 3. A byte-order mark or wide characters would make it longer.
  OT_DATA_NODE length = run(0, {name});
  EXPECT_EQ(static_cast<std::int32_t>(length.value), 3);
  {
    // A length of 3 does not show which bytes were written, so the file is read back without the
    // run time.
    std::ifstream in("td_enum_stream.bin", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "abc");
  }
  std::remove("td_enum_stream.bin");

  // Question! and YesNo! make a task-modal box with the question icon and
  // two buttons; Yes is the first.
  kvp::usr::clear_message_box_log();
  // Answers the box at once, so the test never waits for a user.
  kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord&) { return kvp::IDYES; });
  // The script gets the position of the button, not the identifier that the responder returned.
  EXPECT_EQ(static_cast<std::int16_t>(run(1).value), 1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  // 0x2000 for task-modal, 0x20 for the question icon and 0x4 for the yes and no buttons add up to
  // 0x2024.
  EXPECT_EQ(kvp::usr::message_box_log()[0].flags, 0x2024u);
  // The responder is global, so it is taken out again for the tests that follow.
  kvp::usr::set_message_box_responder(nullptr);

  // 96 pixels are 439 horizontal units at 96 pixels per inch.
  EXPECT_EQ(static_cast<std::int16_t>(run(2).value), FN_ConvertUnits(96, FN_XPIXELSTOUNITS));
  // The line before compares the script with the converter itself; the fixed number also notices a
  // change in the converter.
  EXPECT_EQ(static_cast<std::int16_t>(run(2).value), 439);

  // RegistryGet(key, "v", RegString!, text) reads a string value.
  {
    namespace reg = kvp::reg;
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/kv_tdenum_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // The registry is kept in a folder of its own for this test, so no settings from elsewhere are
    // read or changed.
    reg::set_registry_folder(std::u16string(dir.begin(), dir.end()));
    kvp::HKEY k{};
    ASSERT_EQ(reg::create_key(kvp::HKEY_CURRENT_USER, u"Software\\KvEnum", 0, kvp::KEY_ALL_ACCESS, &k), 0);
    static const char16_t kValue[] = u"found";
    // The size is in bytes and includes the terminating zero: five letters and the zero make 6
    // units of 2 bytes, 12 in all.
    ASSERT_EQ(reg::set_value(k, u"v", kvp::REG_SZ, kValue, sizeof kValue), 0);
    reg::close_key(k);
    static const char16_t kKey[] = u"HKEY_CURRENT_USER\\Software\\KvEnum";
    OT_DATA_NODE read = run(3, {{ot_word(kKey), 0x0C00, OT_STRING}});
    ASSERT_EQ(read.type, OT_STRING);
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&read)), u"found");
    // The string in the result belongs to the caller, so it is freed once it has been compared.
    ot_free_out_node(s_, &read);
    // The registry is pointed away from the temporary folder before the folder is deleted.
    reg::set_registry_folder(u"");
    std::filesystem::remove_all(dir);
  }
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  FN_FileCloseAll(s_);
  ob_destroy_rtinst(s_, calls);
}

// The mail session's logon with an option written by name answers the
// success item, over the mail library's test double.
TEST_F(ScriptBuiltins, AMailSessionLogsOnWithAnOptionByName) {
  kvbuild::BuiltGroup built;
  OB_GROUP_DATA* g = load(enumerations_group(), kvbuild::kObjUserObject, &built);
  ASSERT_NE(g, nullptr);
  // Must be in place before the first mail call, which would otherwise look for a real mail
  // library.
  kvp::dl::set_library_double(u"MAPI32.DLL", std::string(KV_MAPI_DOUBLE));
  OB_OBJECT_LOCAL* mail = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, word(g, u"n_mail"), nullptr, &mail), 0);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, word(g, u"n_mail"));
  ASSERT_NE(cls, nullptr);
  // The expected code is taken from the catalogue, and the name of the item is checked as well, so
  // a reordered enumeration does not pass unnoticed.
  const kvvm::td::ClassRow* codes = kvvm::td::find_class(u"mailreturncode");
  ASSERT_NE(codes, nullptr);
  // The order matters: logoff ends the session that logon opened on the same object.
  for (std::size_t routine : {0u, 1u}) {  // logon, logoff
    OT_DATA_NODE result{};
    ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, mail, vtable_id(built, u"n_mail", routine), 0, nullptr, &result), 0)
        << testing::PrintToString(tdtest::errors());
    EXPECT_EQ(static_cast<std::int16_t>(result.value), codes->items[0].value) << routine;
    EXPECT_EQ(codes->items[0].name, u"mailreturnsuccess");
  }
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  FN_MailCloseAll(s_);
  ob_destroy_rtinst(s_, mail);
  // The double is withdrawn last, after the sessions are closed and the object is gone.
  kvp::dl::set_library_double(u"MAPI32.DLL", std::nullopt);
}

// Every object answers its type, its parent and its class name: a window's
// script asks this.TypeOf(), and of its control GetParent() and ClassName().
TEST_F(ScriptBuiltins, AnObjectAnswersItsTypeItsParentAndItsClassName) {
  kvbuild::Group g;
  g.name = u"w_kind";
  g.object_type = kvbuild::kObjWindow;
  kvbuild::Class& w = g.add_class(u"w_kind", u"window");
  // Nested in the window, so that the control has a parent to answer and is created together with
  // the window.
  g.add_class(u"cb_go", u"commandbutton", u"w_kind");
  kvbuild::Routine kind = routine(u"kind", (std::string("SM_PUSH_THIS\nSM_DOTFUNCCALL gcall:\"w_kind.typeof\" 0 0\n"
                                                        "SM_POP_N_TIMES 1\n") + kReturnTop).c_str());
  kind.return_type = u"object";
  w.routines.push_back(kind);
  // Both routines have the same shape: they take the control, call one method without arguments
  // and return its answer. Only the method and the return type differ. They become routines 1 and
  // 2, after kind.
  for (auto [name, method, type] : {std::tuple{u"parent_of", "getparent", u"kyvobject"},
                                    {u"name_of", "classname", u"string"}}) {
    kvbuild::Routine r = routine(name, (std::string("SM_PUSH_LOCAL_VAR local:control\nSM_DOTFUNCCALL gcall:\"cb_go.") +
                                        method + "\" 0 0\nSM_POP_N_TIMES 1\n" + kReturnTop).c_str());
    r.return_type = type;
    r.args = {{u"control", u"cb_go", 0, std::nullopt}};
    w.routines.push_back(r);
  }
  kvbuild::BuiltGroup built;
  OB_GROUP_DATA* loaded = load(g, kvbuild::kObjWindow, &built);
  ASSERT_NE(loaded, nullptr);
  OB_OBJECT_LOCAL* window = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, loaded, word(loaded, u"w_kind"), nullptr, &window), 0);
  std::uint32_t count = 0;
  void* array = ob_get_array_field(s_, window, 24, &count);
  ASSERT_EQ(count, 1u);
  std::uint16_t type = 0;
  // The node from the control array is copied and serves as the argument as it is, with its
  // pointer and its class word.
  OT_DATA_NODE control = *ob_array_index(s_, array, 1, &type);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, loaded, word(loaded, u"w_kind"));
  ASSERT_NE(cls, nullptr);

  OT_DATA_NODE result{};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(built, u"w_kind", 0), 0, nullptr, &result), 0)
      << testing::PrintToString(tdtest::errors());
  const kvvm::td::ClassRow* objects = kvvm::td::find_class(u"object");
  ASSERT_NE(objects, nullptr);
  // Stays -1 if the enumeration has no such item.
  std::int32_t windowItem = -1;
  for (const kvvm::td::ItemRow& i : objects->items)
    if (i.name == u"window") windowItem = i.value;
  EXPECT_EQ(static_cast<std::int16_t>(result.value), windowItem) << "Window!";
  // The result must also carry the word of the enumeration as its type; the number alone would not
  // tell it from a plain integer.
  EXPECT_EQ(result.type, objects->word);

  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(built, u"w_kind", 1), 1, &control, &result), 0)
      << testing::PrintToString(tdtest::errors());
  EXPECT_EQ(ot_ptr<OB_OBJECT>(&result), static_cast<OB_OBJECT*>(window)) << "the control's parent";
  result = {};
  ASSERT_GE(kvvm::ob::invoke_routine(s_, cls, window, vtable_id(built, u"w_kind", 2), 1, &control, &result), 0);
  ASSERT_EQ(result.type, OT_STRING);
  // The answer is the name of the control's own class, not that of the commandbutton it inherits
  // from.
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&result)), u"cb_go");
  ot_free_out_node(s_, &result);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
  ob_destroy_rtinst(s_, window);
}

}  // namespace
