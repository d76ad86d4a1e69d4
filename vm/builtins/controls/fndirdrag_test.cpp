// Directory lists, dragging controls, and class names.
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/user/input.h"
#include "vm/builtins/controls/ctl_testing.h"
#include "vm/builtins/controls/fndirlist.h"
#include "vm/builtins/windows/fnclassname.h"
#include "vm/window/fndrag.h"
#include "vm/window/fnowner.h"

namespace {

using ctltest::Control;

// Runs the directory-list, drag and class-name built-ins on windows made for the test, with a
// scratch drive standing in for the disk. A test calls a built-in through one of the inherited
// helpers, then checks the script result, the arguments that were filled by reference, and the
// state of the windows, so both the answer and the side effect are covered. The two helpers added
// here let one test body read list boxes and drop-down lists alike. State that a test changes
// outside its own controls, such as an installed seam or a faked site, is put back before the test
// ends.
class DirDragTest : public ctltest::CtlTest {
 protected:
  // LB_GETTEXT and CB_GETLBTEXT take no buffer size, so the 300 units must hold the longest entry
  // plus its terminator. A negative count, the error answer, leaves the loop unentered and the
  // result empty.
  std::vector<std::u16string> items(Control& o, bool combo) {
    std::vector<std::u16string> out;
    const auto n = static_cast<std::int32_t>(send(o, combo ? kvp::CB_GETCOUNT : kvp::LB_GETCOUNT));
    for (std::int32_t i = 0; i < n; ++i) {
      char16_t text[300] = {};
      send(o, combo ? kvp::CB_GETLBTEXT : kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  static bool has(const std::vector<std::u16string>& v, const std::u16string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }
};

// Folders and drives in their bracketed forms and no files; the listed
// folder becomes the current one, and a static text elsewhere shows it.
TEST_F(DirDragTest, DirListFoldersAndDrives) {
  kvp::testing::ScratchDrive c;
  c.put("top/readme");
  c.put("top/notes.txt");
  c.mkdir("top/alpha");
  Control& lb = control(FN_CLASS_LISTBOX, u"listbox", kvp::LBS_NOTIFY);
  kvp::HWND elsewhere = kvp::usr::create_window(0, u"static", u"", 0, 0, 0, 100, 20, nullptr, nullptr, nullptr, nullptr);
  // A known id other than zero is needed: the built-in sets the id to -1 for the time of the
  // listing, and the last check must be able to tell that 77 came back.
  kvp::usr::set_window_long(elsewhere, kvp::GWL_ID, 77);
  // The static is no child of the list's parent, so it gets its object and record by hand.
  // FN_CtlAttach then makes the record findable from the object.
  objects_.push_back(std::make_unique<Control>(FN_CLASS_STATICTEXT));
  Control& shown = *objects_.back();
  auto* sr = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
  *sr = CTLDATA{};
  sr->classId = FN_CLASS_STATICTEXT;
  sr->object = &shown;
  sr->hwnd = elsewhere;
  FN_CtlAttach(s_, sr, nullptr);

  // 16 asks for folders and 16384 for drives. The drive flag implies an exclusive listing, which
  // is why the two plain files stay out.
  on(lb, fnDirList, {str(u"C:\\top\\*.*"), u16(16 + 16384), object_arg(&shown)});
  ASSERT_FALSE(is_null());
  EXPECT_EQ(int_value(), 1);
  const auto listed = items(lb, false);
  EXPECT_TRUE(has(listed, u"[alpha]"));
  EXPECT_TRUE(has(listed, u"[-c-]"));
  EXPECT_FALSE(has(listed, u"readme"));
  EXPECT_FALSE(has(listed, u"notes.txt"));
  EXPECT_EQ(kvp::file::current_directory(), u"C:\\top");
  EXPECT_EQ(kvp::usr::get_window_text(elsewhere), u"C:\\top");
  EXPECT_EQ(kvp::usr::get_window_long(elsewhere, kvp::GWL_ID), 77);  // its id given back

  // Two arguments also cover the call without a static text. A folder that does not exist gives
  // false, not null.
  on(lb, fnDirList, {str(u"C:\\none\\*.*"), u16(0)});
  EXPECT_EQ(int_value(), 0);
  // Detached while the window still exists, because the record holds its handle.
  FN_WndDetach(s_, elsewhere);
  kvp::usr::destroy_window(elsewhere);
}

// DirSelect: a drive, a folder and a file entry in the forms a path joins.
TEST_F(DirDragTest, DirSelectForms) {
  // Both kinds must agree although they take different routes: the drop-down list may be parsed by
  // FN_DlgDirSelectComboBox itself, while the list box goes straight to the platform.
  for (bool combo : {false, true}) {
    Control& list = combo ? control(FN_CLASS_DROPDOWNLISTBOX, u"combobox", kvp::CBS_DROPDOWNLIST)
                          : control(FN_CLASS_LISTBOX, u"listbox", kvp::LBS_NOTIFY);
    // Neither style sorts, so the entries keep this order and Case::item can name them by the
    // positions 0 to 3.
    for (const char16_t* t : {u"[-d-]", u"[sub]", u"readme", u"a.txt"})
      send(list, combo ? kvp::CB_ADDSTRING : kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(t));
    struct Case {
      std::int32_t item;
      const char16_t* want;
      bool folder;
    };
    for (const Case& k : {Case{0, u"d:", true}, Case{1, u"sub\\", true}, Case{2, u"readme.", false}, Case{3, u"a.txt", false}}) {
      send(list, combo ? kvp::CB_SETCURSEL : kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(k.item));
      on(list, fnDirSelect, {str(u"")});
      EXPECT_EQ(int_value(), k.folder ? 1 : 0) << fntest::narrow(k.want);
      // The built-in writes through the argument, so the joined form is read from args_[0] and the
      // result only tells folder from file.
      EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[0])), k.want) << combo;
    }
    on(list, fnDirSelect, {null(OT_STRING)});
    EXPECT_TRUE(is_null());
  }
}

class DirSecuredTest : public fntest::SecuredTest {};

TEST_F(DirSecuredTest, RefusedInASecuredSession) {
  expect_refused(fnDirList, u"DirList");
  expect_refused(fnDirSelect, u"DirSelect");
}

// Drag(begin) with the pointer outside brings it onto the nearest edge;
// DraggedObject names the control while the drag runs, an empty reference
// outside it.
TEST_F(DirDragTest, DragBeginsAtTheNearestEdge) {
  kvp::usr::move_window(parent_, 100, 100, 400, 300, false);
  Control& button = control(FN_CLASS_COMMANDBUTTON, u"button", 0, 80, 30);
  on(button, fnDraggedObject);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(result_.node.value, 0u);
  EXPECT_EQ(type(), 0x407D);

  kvp::gdi::Rect box{};
  kvp::usr::get_window_rect(window_of(button), &box);
  // Outside on both axes at once, so both coordinates have to move.
  kvp::usr::set_cursor_pos(box.right + 50, box.top - 40);
  EXPECT_EQ(int_on(button, fnDrag, {i16(0)}), 1);
  kvp::gdi::Point at{};
  kvp::usr::get_cursor_pos(&at);
  // The right edge is exclusive: the last column inside the button is right - 1, while top itself
  // is already inside.
  EXPECT_EQ(at.x, box.right - 1);
  EXPECT_EQ(at.y, box.top);
  EXPECT_EQ(kvvm::fn::drag_source(), window_of(button));
  on(button, fnDraggedObject);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(&result_.node), &button);
  // Cancel has to clear the source as well, or DraggedObject would go on naming the button.
  EXPECT_EQ(int_on(button, fnDrag, {i16(2)}), 1);
  EXPECT_EQ(kvvm::fn::drag_source(), nullptr);
  EXPECT_EQ(int_on(button, fnDrag, {i16(7)}), -1);
  on(button, fnDrag, {null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(int_on(windowless(FN_CLASS_COMMANDBUTTON), fnDrag, {i16(0)}), -1);
}

// The OLE controls do not read the mode: no site -99, the custom control -9.
TEST_F(DirDragTest, DragOnOleControls) {
  Control& custom = control(FN_CLASS_OLECUSTOMCONTROL, u"button", 0, 40, 40);
  EXPECT_EQ(int_on(custom, fnDrag, {i16(0)}), -99);
  // Only the address counts. Static storage lets the lambda below name it without a capture, which
  // its conversion to a plain function pointer requires.
  static int site;
  static_cast<std::uintptr_t*>(record_of(custom)->runData)[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(&site);
  EXPECT_EQ(int_on(custom, fnDrag, {i16(0)}), -9);
  // The same -9 for a null mode shows that the argument is not looked at.
  EXPECT_EQ(int_on(custom, fnDrag, {null(OT_INTEGER)}), -9);
  static_cast<std::uintptr_t*>(record_of(custom)->runData)[FN_OLERUN_SITE] = 0;

  Control& ole = control(FN_CLASS_OLECONTROL, u"button", 0, 40, 40);
  static_cast<std::uintptr_t*>(record_of(ole)->runData)[FN_OLERUN_SITE] = reinterpret_cast<std::uintptr_t>(&site);
  static const kvvm::windows::DragSeams fake{[](ob_this*, void* s) { return s == &site ? 3 : -1; }};
  const kvvm::windows::DragSeams* old = kvvm::windows::install_drag_seams(&fake);
  // 3 comes back only if the seam received this very site and its answer was passed on unchanged.
  EXPECT_EQ(int_on(ole, fnDrag, {i16(1)}), 3);
  kvvm::windows::install_drag_seams(old);
  EXPECT_EQ(int_on(ole, fnDrag, {i16(1)}), -1);  // the container's drag is not there yet
  // The slot points at a plain int, so it is emptied before the control is torn down.
  static_cast<std::uintptr_t*>(record_of(ole)->runData)[FN_OLERUN_SITE] = 0;
}

TEST_F(DirDragTest, ClassNameOfValues) {
  call(fnClassName, {str(u"text")});
  EXPECT_EQ(text(), u"string");
  call(fnClassName, {lng(4)});
  EXPECT_EQ(text(), u"long");
  call(fnClassName, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_STRING);
  EXPECT_TRUE(errors().empty());
  call(fnClassName, {OT_DATA_NODE{0, OT_STORE_POINTER, 0x4077}});  // an object variable never set
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], 20502);
  // The same node with the null style added: the null is answered as null and raises no error,
  // unlike the empty reference before it.
  call(fnClassName, {OT_DATA_NODE{0, OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL), 0x4077}});
  EXPECT_TRUE(is_null());
  call(fnObjClassName, {}, nullptr);
  EXPECT_TRUE(is_null());
}

}  // namespace
