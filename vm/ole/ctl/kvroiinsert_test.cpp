// The Insert Object dialog, driven headless: the sheet's owner answers the
// sheet's idle moments (each a step of a script), the Change Icon dialog is
// answered by a modal responder. A step count that runs out cancels the
// sheet, so no test can wait for ever.
#include "vm/ole/ctl/kvroiinsert.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "platform/com/com.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/icons.h"
#include "platform/ole/oleicon.h"
#include "platform/ole/testing/icon_file.h"
#include "platform/ole/testing/testdrawing.h"
#include "platform/shell/shell.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "vm/ole/ctl/ctl_testing.h"
#include "vm/ole/ctl/kvroichgicon.h"
#include "vm/ole/ctl/kvroiiconpict.h"
#include "vm/ole/kvroiapp.h"
#include "vm/ole/site/kvroicontrol.h"
#include "vm/ole/site/kvroisite.h"

namespace {

using namespace kvp;
using Step = std::function<void(HWND sheet, HWND page)>;

// The braces are part of each value: the strings are appended to "CLSID\" to name registry keys
// and are also parsed by clsid_from_string.
constexpr const char16_t* kDrawing = u"{6A1B2C3D-1111-4222-8333-444455556601}";
constexpr const char16_t* kTwin = u"{6A1B2C3D-1111-4222-8333-444455556602}";
constexpr const char16_t* kSketch = u"{6A1B2C3D-1111-4222-8333-444455556603}";
constexpr const char16_t* kHidden = u"{6A1B2C3D-1111-4222-8333-444455556604}";

std::u16string source_of(HGLOBAL picture, std::uint32_t* index) {
  char16_t file[256] = {};
  return KVROI_MetafilePictExtractIconSource(picture, file, index) ? std::u16string(file) : u"<none>";
}
// The buffer starts zero-filled and the count is ignored, so the label is whatever was written up
// to the first zero. 64 characters leave room for the 40 that the Change Icon dialog accepts.
std::u16string label_of(HGLOBAL picture) {
  char16_t label[64] = {};
  std::uint32_t n = 0;
  KVROI_MetafilePictExtractLabel(picture, label, 64, &n);
  return label;
}

// Drives a modal sheet from inside its own message loop. A test fills steps_ and then calls the
// dialog, which blocks; each WM_ENTERIDLE the sheet sends to owner_ runs idle(), which hands the
// next step the sheet and its current page. Steps run on the same thread before the dialog call
// returns, so they may capture the test's locals by reference, and the test checks them
// afterwards.
class InsertObject : public ::testing::Test {
 protected:
  void SetUp() override {
    kvp::testing::reset_all();
    // The registry has to be on the scratch drive before the first value() or insertable() call
    // below, because those write the classes the dialog will list.
    drive_.use_for_registry();
    drive_.put("server.exe", "x");
    drive_.put("red.ico", kvp::testing::icon_file_text(0xFFE00000u));
    drive_.put("blue.ico", kvp::testing::icon_file_text(0xFF0000E0u));
    drive_.put("editor.ico", kvp::testing::icon_file_text(0xFF00E000u));
    drive_.put("notes.txt", "text");
    insertable(kDrawing, u"Drawing");
    value(std::u16string(u"CLSID\\") + kDrawing + u"\\DefaultIcon", u"C:\\red.ico,0");
    insertable(kTwin, u"Drawing");  // the same display name: listed once
    // This class has everything the listed ones have, so its absence from a list can only come
    // from the exclusion that fill() puts into the record.
    insertable(kHidden, u"Hidden");
    // An OLE 1 server known by its programmatic id.
    value(u"KVTest.Sketch", u"Sketch");
    // Sketch has no Insertable key below CLSID, unlike the classes above; this server entry is
    // what gets it listed. The two values that follow tie the programmatic id and the class id
    // together in both directions, and the first of them is how a chosen "KVTest.Sketch" becomes a
    // class id in the record.
    value(u"KVTest.Sketch\\protocol\\StdFileEditing\\server", u"C:\\server.exe");
    value(u"KVTest.Sketch\\CLSID", kSketch);
    value(std::u16string(u"CLSID\\") + kSketch + u"\\ProgID", u"KVTest.Sketch");
    // Text files open with a program whose icons are in C:\editor.ico.
    value(u".txt", u"txtfile");
    // The chain is .txt, then txtfile, then this command. The icon file itself plays the program,
    // so its path without the " %1" argument is what the Change Icon dialog should offer.
    value(u"txtfile\\Shell\\Open\\Command", u"C:\\editor.ico %1");
    kvp::testing::register_test_class(u"KVInsertOwner", kvp::testing::handler_proc);
    owner_ = usr::create_window(0, u"KVInsertOwner", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 600, 500, nullptr, nullptr,
                                nullptr, nullptr);
    // A modal loop sends WM_ENTERIDLE to its owner when its queue runs empty, which makes this the
    // one place where a test gets control while the sheet is up. Other messages are passed over
    // with nullopt.
    kvp::testing::set_window_handler(owner_, [this](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m != WM_ENTERIDLE) return std::nullopt;
      idle();
      return 0;
    });
    // Tests count the boxes exactly, so the log must start empty.
    usr::clear_message_box_log();
    com::clsid_from_string(kHidden, &hidden_);
  }
  void TearDown() override {
    usr::destroy_window(owner_);
    // Some tests start the layer and may leave it running, so it is ended until the thread data is
    // gone. The bound of four keeps a layer that will not end from hanging the teardown.
    for (int i = 0; i < 4 && KVROI_GetThreadData(); ++i) KVROI_Term();
    kvp::testing::reset_all();
    // drive_ is destroyed only after TearDown, so the registry is moved off it while its folder
    // still exists.
    reg::set_registry_folder(u"");
  }
  static void value(const std::u16string& path, const std::u16string& text) {
    kvvm::ole::testing::set_class_value(path, text);
  }
  // Registers a class under its display name with the Insertable mark and a local server. The
  // display name matters to the tests: two classes sharing one are listed as a single entry.
  static void insertable(const char16_t* id, const char16_t* display) {
    const std::u16string key = std::u16string(u"CLSID\\") + id;
    value(key, display);
    value(key + u"\\Insertable", u"");
    value(key + u"\\LocalServer32", u"C:\\server.exe");
  }

  // One step per idle moment of a sheet; when the steps run out the sheet is
  // cancelled.
  void idle() {
    HWND sheet = nullptr;
    // The sheet is recognised as a visible window owned by owner_, since its handle is never
    // handed to the test. The callback always answers true, so the search runs through every
    // window and the last match wins.
    usr::enum_windows([&](HWND w) {
      if (w != owner_ && usr::get_window(w, GW_OWNER) == owner_ && usr::is_window_visible(w)) sheet = w;
      return true;
    });
    // Counts every idle moment, including those without a sheet. The 51st records a failure and
    // posts a quit message, so a sheet that ignores Cancel ends the test instead of hanging it.
    if (++idles_ > 50) {
      // Something keeps the sheet from ending: the loop is ended as a whole.
      ADD_FAILURE() << "the sheet did not end";
      usr::post_quit_message(0);
      return;
    }
    // The loop would otherwise block until some message arrives. An empty message to the owner
    // wakes it, and the next idle moment looks for the sheet again.
    if (!sheet) {
      usr::post_message(owner_, WM_NULL, 0, 0);
      return;
    }
    // Asked anew at each idle moment, because a step may have changed the page or the sheet may
    // have been shown again since the last one.
    auto page = reinterpret_cast<HWND>(usr::send_message(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    // With one step, the first idle moment runs it and a second one, if the sheet is still up,
    // cancels. An empty script therefore means "the user cancels at once".
    if (next_ >= steps_.size()) {
      usr::post_message(sheet, WM_COMMAND, kPsCancel, 0);
      return;
    }
    // next_ has moved on before the step's body runs, so an idle moment that arrives while the
    // step is inside a nested dialog cannot start the same step again.
    steps_[next_++](sheet, page);
    // The sheet's loop waits for a message after each idle moment.
    usr::post_message(sheet, WM_NULL, 0, 0);
  }
  // The record points at its own file buffer: it is filled in place.
  void fill(KVROI_OLEUIINSERTOBJECT& r, std::uint32_t pages = 7) {
    // The default of 7 is the three page bits together, 1 + 2 + 4. The record must stay where it
    // is after this call, since a copy would still point at the buffer of the first one.
    KVROI_PrepareInsertRecord(&r, owner_, pages, 0);
    r.one = 1;
    r.excludeCount = 1;
    // Points at the fixture's member, which outlives every dialog call of the test.
    r.exclude = &hidden_;
  }
  static void command(HWND page, std::int32_t id, std::uint32_t code) {
    // Builds what a real control would send: the id in the low word, the notification in the high
    // word, the control's window as the long parameter. EN_CHANGE (0x300) from the edit 1152
    // (0x480) gives 0x03000480. It is sent, not posted, so the page has reacted by the time this
    // returns.
    usr::send_message(page, WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(code) << 16),
                      reinterpret_cast<LPARAM>(usr::get_dlg_item(page, id)));
  }
  static void click(HWND page, std::int32_t id, bool check) {
    // Setting the check mark alone notifies nobody, so the state is set first and the click is
    // sent after it, when the page can read the new state.
    usr::check_dlg_button(page, id, check ? BST_CHECKED : 0);
    command(page, id, BN_CLICKED);
  }
  static void type(HWND page, std::int32_t id, const char16_t* text) {
    usr::set_dlg_item_text(page, id, text);
    command(page, id, EN_CHANGE);
  }
  static void press(HWND sheet, std::int32_t button) {
    // Posted so that the running step finishes, and idle() can still post to the sheet, before the
    // button is handled.
    usr::post_message(sheet, WM_COMMAND, static_cast<WPARAM>(button), 0);
  }
  static std::vector<std::u16string> items(HWND page, std::int32_t id) {
    std::vector<std::u16string> out;
    const auto n = usr::send_dlg_item_message(page, id, LB_GETCOUNT, 0, 0);
    // A count of zero or an error answer below it skips the loop and gives an empty list.
    for (LRESULT i = 0; i < n; ++i) {
      char16_t text[256] = {};
      usr::send_dlg_item_message(page, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      out.push_back(text);
    }
    return out;
  }
  static void select(HWND page, std::int32_t id, LRESULT item) {
    // LB_SETCURSEL does not raise LBN_SELCHANGE by itself, and the page updates its result box on
    // that notification, so it is sent by hand.
    usr::send_dlg_item_message(page, id, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
    command(page, id, LBN_SELCHANGE);
  }
  static std::u16string result_text(HWND page, std::int32_t id) { return usr::get_dlg_item_text(page, id); }
  static LRESULT result_image(HWND page, std::int32_t id) {
    return usr::send_dlg_item_message(page, id, KVROI_RIM_GETIMAGE, 0, 0);
  }

  kvp::testing::ScratchDrive drive_;
  HWND owner_ = nullptr;
  CLSID hidden_{};
  std::vector<Step> steps_;
  // A test that shows the sheet more than once sets both back to 0 in between. With next_ left at
  // the end of the script, the next sheet would be cancelled at its first idle moment.
  std::size_t next_ = 0, idles_ = 0;
};

TEST_F(InsertObject, RecordErrorsAreAnsweredWithoutShowingAnything) {
  struct Case {
    const char* what;
    std::function<void(KVROI_OLEUIINSERTOBJECT*)> spoil;
    std::uint32_t answer;
  } cases[] = {
      {"no file buffer", [](KVROI_OLEUIINSERTOBJECT* r) { r->file = nullptr; }, 116},
      {"buffer length 0", [](KVROI_OLEUIINSERTOBJECT* r) { r->fileChars = 0; }, 125},
      {"buffer length 257", [](KVROI_OLEUIINSERTOBJECT* r) { r->fileChars = 257; }, 125},
      {"exclusions missing", [](KVROI_OLEUIINSERTOBJECT* r) { r->exclude = nullptr; }, 124},
      {"no page", [](KVROI_OLEUIINSERTOBJECT* r) { r->pages = 0; }, 0},
  };
  // Each case starts from a freshly filled record, so the one spoiled field alone decides the
  // answer.
  for (const Case& c : cases) {
    KVROI_OLEUIINSERTOBJECT r;
    fill(r);
    c.spoil(&r);
    EXPECT_EQ(KVROI_UIInsertObject(&r), c.answer) << c.what;
  }
  EXPECT_EQ(KVROI_UIInsertObject(nullptr), 116u);
  // Without the shared library's sheet nothing can be chosen: never OK.
  dl::set_library_double(u"kvshared.dll", std::string("/nonexistent/libkvshared.so"));
  KVROI_OLEUIINSERTOBJECT r;
  fill(r);
  EXPECT_EQ(KVROI_UIInsertObject(&r), 0u);
  KVROI_InsertDialogRequest request{};
  request.owner = owner_;
  // The sheet's 0 is neither OK nor cancelled, so the request gets the code for any other answer
  // and no copy.
  EXPECT_EQ(KVROI_ControlDialog(&request), -6004);
  EXPECT_EQ(request.result, nullptr);
  dl::set_library_double(u"kvshared.dll", std::nullopt);
  EXPECT_EQ(idles_, 0u) << "no sheet was shown";
}

// "Create New" lists each insertable class once (by display name, the
// excluded one never), from both passes; the result box follows the
// selection; OK hands back the chosen class.
TEST_F(InsertObject, CreateNewListsEachClassOnceAndHandsBackTheChosenOne) {
  std::vector<std::u16string> listed;
  std::u16string text, iconText, caption;
  LRESULT image = 0, iconImage = 0;
  bool changeIconShown = true;
  steps_ = {[&](HWND sheet, HWND page) {
    caption = usr::get_window_text(sheet);
    listed = items(page, KVROI_NEW_LIST);
    changeIconShown = usr::is_window_visible(usr::get_dlg_item(page, KVROI_NEW_CHANGEICON));
    // Entry 1 is Sketch, the one whose class has to be looked up through its programmatic id.
    select(page, KVROI_NEW_LIST, 1);
    text = result_text(page, KVROI_NEW_RESULT_TEXT);
    image = result_image(page, KVROI_NEW_RESULT_IMAGE);
    click(page, KVROI_NEW_ASICON, true);
    iconText = result_text(page, KVROI_NEW_RESULT_TEXT);
    iconImage = result_image(page, KVROI_NEW_RESULT_IMAGE);
    // Taken back before OK, so that the record must come out with asIcon 0 and without a picture
    // although the box was checked for a while.
    click(page, KVROI_NEW_ASICON, false);
    press(sheet, kPsOk);
  }};
  KVROI_OLEUIINSERTOBJECT r;
  fill(r);
  // A leftover name, so the check for an empty buffer at the end proves that the dialog cleared
  // it.
  r.fileBuffer[0] = u'x';
  EXPECT_EQ(KVROI_UIInsertObject(&r), 1u);
  EXPECT_EQ(caption, u"Insert Object");
  // An entry is the display name, a tab and the identity: the class id for Drawing, the
  // programmatic id for Sketch. Of the two classes named Drawing, the one carrying kDrawing is
  // kept.
  EXPECT_EQ(listed, (std::vector<std::u16string>{std::u16string(u"Drawing\t") + kDrawing, u"Sketch\tKVTest.Sketch"}));
  EXPECT_FALSE(changeIconShown) << "the icon controls only show as an icon";
  EXPECT_EQ(text, u"Inserts a new Sketch object into your document.");
  EXPECT_EQ(image, KVROI_RESULT_EMBED);
  EXPECT_EQ(iconText, u"Inserts a new Sketch object into your document. It will be displayed as an icon.");
  EXPECT_EQ(iconImage, KVROI_RESULT_EMBED_ICON);
  CLSID sketch{};
  com::clsid_from_string(kSketch, &sketch);
  EXPECT_EQ(r.clsid, sketch) << "the programmatic id's class";
  EXPECT_EQ(r.createNew, 1u);
  EXPECT_EQ(r.createFromFile + r.insertControl + r.asIcon + r.link, 0u);
  EXPECT_EQ(r.iconPicture, nullptr);
  EXPECT_EQ(r.fileBuffer[0], 0) << "no file with a new object";
}

// As an icon, the record takes the class's picture (its DefaultIcon, its
// name as the label), or the one the Change Icon dialog made for it.
TEST_F(InsertObject, AsAnIconTheRecordTakesTheClassPictureOrTheChangedOne) {
  for (bool change : {false, true}) {
    SCOPED_TRACE(change ? "changed" : "the class's");
    next_ = idles_ = 0;
    // Answers the Change Icon dialog that opens inside the step when change is true. It runs to
    // its end within command(), so the new picture is in place before OK is pressed.
    kvp::testing::ScopedResponder dialog(usr::ModalKind::Dialog, [](usr::ModalKind, HWND d) {
      usr::set_dlg_item_text(d, KVROI_CI_LABELEDIT, u"My drawing");
      usr::set_dlg_item_text(d, KVROI_CI_FILEEDIT, u"C:\\blue.ico");
      usr::send_message(d, WM_COMMAND, IDOK, 0);
    });
    steps_ = {[&](HWND sheet, HWND page) {
      select(page, KVROI_NEW_LIST, 0);
      click(page, KVROI_NEW_ASICON, true);
      if (change) command(page, KVROI_NEW_CHANGEICON, BN_CLICKED);
      press(sheet, kPsOk);
    }};
    KVROI_OLEUIINSERTOBJECT r;
    fill(r);
    ASSERT_EQ(KVROI_UIInsertObject(&r), 1u);
    EXPECT_EQ(r.asIcon, 1u);
    ASSERT_NE(r.iconPicture, nullptr);
    // The 9 is a value no test icon has, so reading 0 later shows that the index was really
    // written.
    std::uint32_t index = 9;
    EXPECT_EQ(label_of(r.iconPicture), change ? u"My drawing" : u"Drawing");
    EXPECT_EQ(source_of(r.iconPicture, &index), change ? u"C:\\blue.ico" : u"C:\\red.ico");
    EXPECT_EQ(index, 0u);
    // The picture in the record belongs to the caller once the dialog has answered OK.
    KVROI_FreeIconPicture(r.iconPicture);
  }
}

// A file that does not exist is named in a message and the sheet comes back
// on "Create From File" with the name; a file that exists is handed back with
// its full path, linked as asked.
TEST_F(InsertObject, AMissingFileKeepsTheSheetOnCreateFromFile) {
  std::u16string again, linkedText;
  LRESULT linkedImage = 0;
  // The failed OK of the first step does not return from the dialog. The sheet is up again at a
  // later idle moment, and the second step then works on the page it came back on.
  steps_ = {[&](HWND sheet, HWND page) {
              type(page, KVROI_FILE_EDIT, u"C:\\missing.txt");
              press(sheet, kPsOk);
            },
            [&](HWND sheet, HWND page) {
              again = usr::get_dlg_item_text(page, KVROI_FILE_EDIT);
              type(page, KVROI_FILE_EDIT, u"notes.txt");
              click(page, KVROI_FILE_LINK, true);
              linkedText = result_text(page, KVROI_FILE_RESULT_TEXT);
              linkedImage = result_image(page, KVROI_FILE_RESULT_IMAGE);
              press(sheet, kPsOk);
            }};
  KVROI_OLEUIINSERTOBJECT r;
  fill(r);
  // The mode words choose the opening page, so the first step is handed "Create From File" and can
  // type into its edit directly.
  r.createNew = 0;
  r.createFromFile = 1;
  file::set_current_directory(u"C:\\");
  EXPECT_EQ(KVROI_UIInsertObject(&r), 1u);
  const auto boxes = usr::message_box_log();
  // Exactly one box: the missing name is reported once, and the valid one passes without a
  // message.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"File C:\\missing.txt does not exist.");
  EXPECT_EQ(boxes[0].caption, u"Create From File");
  EXPECT_EQ(again, u"C:\\missing.txt") << "shown again on the page, with the name";
  EXPECT_EQ(linkedText,
            u"Inserts a picture of the file contents into your document. The picture will be linked to the file so "
            u"that changes to the file will be reflected in your document.");
  EXPECT_EQ(linkedImage, KVROI_RESULT_LINK);
  EXPECT_EQ(std::u16string(r.file), u"C:\\notes.txt");
  EXPECT_EQ(r.createFromFile, 1u);
  EXPECT_EQ(r.link, 1u);
  EXPECT_EQ(r.createNew + r.insertControl + r.asIcon, 0u);
}

// A file without an OLE class, shown as an icon: the Change Icon dialog
// offers the icons of the program that opens its extension.
TEST_F(InsertObject, AFileWithoutAClassTakesItsIconsFromItsProgram) {
  std::u16string listFile;
  LRESULT icons = 0;
  std::uint32_t fromFile = 0;
  kvp::testing::ScopedResponder dialog(usr::ModalKind::Dialog, [&](usr::ModalKind, HWND d) {
    // The dialog's offer is read before IDOK, which ends it and takes its controls away.
    listFile = usr::get_dlg_item_text(d, KVROI_CI_FILEEDIT);
    icons = usr::send_dlg_item_message(d, KVROI_CI_ICONLIST, LB_GETCOUNT, 0, 0);
    fromFile = usr::is_dlg_button_checked(d, KVROI_CI_FROMFILE);
    usr::send_message(d, WM_COMMAND, IDOK, 0);
  });
  steps_ = {[&](HWND sheet, HWND page) {
    type(page, KVROI_FILE_EDIT, u"C:\\notes.txt");
    click(page, KVROI_FILE_ASICON, true);
    command(page, KVROI_FILE_CHANGEICON, BN_CLICKED);
    press(sheet, kPsOk);
  }};
  KVROI_OLEUIINSERTOBJECT r;
  fill(r);
  r.createNew = 0;
  r.createFromFile = 1;
  ASSERT_EQ(KVROI_UIInsertObject(&r), 1u);
  EXPECT_EQ(listFile, u"C:\\editor.ico");
  EXPECT_EQ(icons, 1);
  EXPECT_EQ(fromFile, BST_CHECKED);
  ASSERT_NE(r.iconPicture, nullptr);
  std::uint32_t index = 9;
  EXPECT_EQ(source_of(r.iconPicture, &index), u"C:\\editor.ico");
  // The label is the name of the inserted file without its folder, while the icon's source is the
  // program's file.
  EXPECT_EQ(label_of(r.iconPicture), u"notes.txt");
  KVROI_FreeIconPicture(r.iconPicture);
}

// KVROI_ControlDialog: a cancel answers 1 with no copy; OK answers 0 with a
// copy whose file name is its own buffer.
TEST_F(InsertObject, TheControlDialogHandsBackACopyOnlyOnOk) {
  steps_ = {};
  KVROI_InsertDialogRequest request{};
  request.owner = owner_;
  EXPECT_EQ(KVROI_ControlDialog(&request), 1);
  EXPECT_EQ(request.result, nullptr);

  next_ = idles_ = 0;
  steps_ = {[&](HWND sheet, HWND page) {
    select(page, KVROI_NEW_LIST, 0);
    press(sheet, kPsOk);
  }};
  ASSERT_EQ(KVROI_ControlDialog(&request), 0);
  ASSERT_NE(request.result, nullptr);
  EXPECT_EQ(request.control, 0);
  EXPECT_EQ(request.asContent, 1);
  // The copy must point at its own buffer; a pointer carried over from the dialog's record would
  // refer to a record that is not the caller's.
  EXPECT_EQ(request.result->file, request.result->fileBuffer);
  EXPECT_EQ(request.result->createNew, 1u);
  CLSID drawing{};
  com::clsid_from_string(kDrawing, &drawing);
  EXPECT_EQ(request.result->clsid, drawing);
  KVROI_ControlFreeDialogResult(request.result);
}

// A site's insert without a file name lets the user choose in the dialog
// (here its "Create New" page alone): cancelled, nothing is inserted; on OK
// the chosen class's object is, shown as content.
TEST_F(InsertObject, ASiteInsertWithoutAFileInsertsWhatTheDialogChooses) {
  KVROI_ControlCreateInfo info{};
  KVROICONTROL* site = nullptr;
  ASSERT_EQ(KVROI_ControlCreate(&info, &site), 0u);  // starts the layer, whose apartment serves the class
  kvp::testing::register_test_drawing();
  insertable(kvp::guid_to_string(kvp::testing::CLSID_TestDrawing).c_str(), u"A Test Drawing");
  KVROI_InsertInfo request{};
  request.owner = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner_));
  // The mask is inverted: a set bit leaves a page out. ~2 clears only the "Create New" bit, so
  // that page alone is shown.
  request.pageMask = ~KVROI_INSERT_PAGE_NEW;
  // A marker that must survive the cancelled call unchanged and become 1, shown as content, once
  // an object is inserted.
  request.displayType = -1;
  std::vector<std::u16string> listed;
  steps_ = {};
  EXPECT_EQ(KVROI_ControlInsert(site, &request), 0x00010001u) << "cancelled: nothing inserted";
  IUnknown* object = nullptr;
  KVROI_ControlGetIUnknown(site, &object);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(request.displayType, -1);

  next_ = idles_ = 0;
  steps_ = {[&](HWND sheet, HWND page) {
    listed = items(page, KVROI_NEW_LIST);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // Looked up by name, as its position depends on the other classes. The tab closes the name,
      // so a longer name that begins the same way does not match.
      if (listed[i].starts_with(u"A Test Drawing\t")) select(page, KVROI_NEW_LIST, static_cast<LRESULT>(i));
    }
    press(sheet, kPsOk);
  }};
  EXPECT_EQ(KVROI_ControlInsert(site, &request), 0u);
  // Drawing, Hidden, Sketch and A Test Drawing. Hidden is in this list because the site's request
  // carries no exclusion, and the twin is still merged with Drawing.
  EXPECT_EQ(listed.size(), 4u) << "the Create New page's list, with no class left out";
  KVROI_ControlGetIUnknown(site, &object);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(kvp::testing::test_drawing_text(object), u"") << "a new drawing";
  object->Release();
  EXPECT_EQ(request.displayType, 1);
  KVROI_ControlDestroy(site);
  kvp::testing::revoke_test_drawing();
}

// Help goes to the outside library with the help owner and the page's help
// id; with no help owner the sheet has no Help button.
TEST_F(InsertObject, HelpGoesToTheOutsideLibraryOnlyWithAHelpOwner) {
  dl::set_library_double(u"kvsys120.dll", std::string(KV_SYS120_FAKE));
  // The test holds the fake library loaded itself, so its call log can be read between the
  // showings and after the double is changed, until it is freed at the end.
  HMODULE fake = dl::load_library(u"kvsys120.dll");
  ASSERT_NE(fake, nullptr);
  auto calls = reinterpret_cast<const char* (*)()>(dl::get_proc_address(fake, "kvsys120_fake_calls"));
  ASSERT_NE(calls, nullptr);
  bool helpButton = true;
  steps_ = {[&](HWND sheet, HWND) {
    helpButton = usr::is_window_visible(usr::get_dlg_item(sheet, kPsHelp));
    press(sheet, kPsCancel);
  }};
  KVROI_OLEUIINSERTOBJECT r;
  fill(r);
  EXPECT_EQ(KVROI_UIInsertObject(&r), 2u);
  EXPECT_FALSE(helpButton);

  next_ = idles_ = 0;
  steps_ = {[&](HWND sheet, HWND) {
              helpButton = usr::is_window_visible(usr::get_dlg_item(sheet, kPsHelp));
              usr::send_message(sheet, PSM_PRESSBUTTON, 6, 0);  // Help
              // With only the New and File pages asked for, index 1 is "Create From File". The
              // next step then presses Help there, which gives the second log entry, 42:310.
              usr::send_message(sheet, PSM_SETCURSEL, 1, 0);
            },
            [&](HWND sheet, HWND) { usr::send_message(sheet, PSM_PRESSBUTTON, 6, 0); }};
  fill(r, KVROI_INSERT_PAGE_NEW | KVROI_INSERT_PAGE_FILE);
  r.helpOwner = 42;
  EXPECT_EQ(KVROI_UIInsertObject(&r), 2u);
  EXPECT_TRUE(helpButton);
  EXPECT_STREQ(calls(), "42:309;42:310;");

  // Without the library nothing happens.
  dl::set_library_double(u"kvsys120.dll", std::string("/nonexistent/libkvsys120.so"));
  kvvm::ole::show_insert_help(42, 309);
  dl::set_library_double(u"kvsys120.dll", std::nullopt);
  EXPECT_STREQ(calls(), "42:309;42:310;");
  dl::free_library(fake);
}

// The Change Icon dialog on its own: the picture it makes reads back with the
// label, source and index chosen; a missing file keeps it open; the label
// takes 40 characters.
class ChangeIcon : public InsertObject {
 protected:
  KVROI_ChangeIconRequest request(std::uint32_t flags = KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT) {
    KVROI_ChangeIconRequest r{};
    r.size = sizeof r;
    r.owner = owner_;
    r.flags = flags;
    HICON icon = shell::extract_icon(nullptr, u"C:\\red.ico", 0);
    // The picture is a metafile made from the icon, so the icon can be destroyed right after. The
    // picture itself goes to the caller, who frees it through the request after the dialog.
    r.picture = ole::ole_metafile_pict_from_icon_and_label(icon, u"Old", u"C:\\red.ico", 0);
    gdi::destroy_icon(icon);
    com::clsid_from_string(kDrawing, &r.clsid);
    return r;
  }
};

TEST_F(ChangeIcon, ThePictureItMakesReadsBackTheChoice) {
  struct Case {
    const char* what;
    std::function<void(HWND)> act;
    // 1 for a new picture, 2 for cancelled, 0 when no picture could be made. A missing file gives
    // IDCANCEL, which is also 2: OK is refused, and the responder returns with the dialog still
    // open.
    std::intptr_t answer;
    const char16_t* label;
    const char16_t* source;
    std::uint32_t flags;
    const char16_t* message = nullptr;  // the one message shown, if any
  } cases[] = {
      {"current, new label",
       [](HWND d) {
         usr::set_dlg_item_text(d, KVROI_CI_LABELEDIT, u"Renamed");
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       1, u"Renamed", u"C:\\red.ico", KVROI_CIF_SELECTCURRENT},
      {"from another file",
       [](HWND d) {
         // Changing the file name is enough to switch the choice to "from file"; no button is
         // clicked, yet the flags come back as KVROI_CIF_SELECTFROMFILE.
         usr::set_dlg_item_text(d, KVROI_CI_FILEEDIT, u"C:\\blue.ico");
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       1, u"Old", u"C:\\blue.ico", KVROI_CIF_SELECTFROMFILE},
      {"the class's default",
       [](HWND d) {
         // The class's DefaultIcon is the same red.ico as the current picture, so only the
         // returned flags tell this case from the first one.
         usr::send_message(d, WM_COMMAND, KVROI_CI_DEFAULT, 0);
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       1, u"Old", u"C:\\red.ico", KVROI_CIF_SELECTDEFAULT},
      {"a missing file stays open",
       [](HWND d) {
         usr::set_dlg_item_text(d, KVROI_CI_FILEEDIT, u"C:\\nope.ico");
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       IDCANCEL, u"Old", u"C:\\red.ico", KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT,
       u"File C:\\nope.ico does not exist."},
      // No picture can be made of a file without icons: the caller keeps its
      // own picture, which is not freed.
      {"a file without icons",
       [](HWND d) {
         usr::set_dlg_item_text(d, KVROI_CI_FILEEDIT, u"C:\\notes.txt");
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       0, u"Old", u"C:\\red.ico", KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT,
       u"There are no icons in C:\\notes.txt."},
      {"browsed for",
       [](HWND d) {
         usr::send_message(d, WM_COMMAND, KVROI_CI_BROWSE, 0);
         usr::send_message(d, WM_COMMAND, IDOK, 0);
       },
       1, u"Old", u"C:\\blue.ico", KVROI_CIF_SELECTFROMFILE},
      {"cancel", [](HWND d) { usr::send_message(d, WM_COMMAND, IDCANCEL, 0); }, 2, u"Old", u"C:\\red.ico",
       KVROI_CIF_SHOWHELP | KVROI_CIF_SELECTCURRENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    usr::clear_message_box_log();
    std::uint32_t limit = 0;
    bool help = false;
    kvp::testing::ScopedResponder dialog(usr::ModalKind::Dialog, [&](usr::ModalKind, HWND d) {
      // Limit and Help button are read before the case acts, because the action may end the
      // dialog.
      limit = static_cast<std::uint32_t>(usr::send_dlg_item_message(d, KVROI_CI_LABELEDIT, EM_GETLIMITTEXT, 0, 0));
      help = usr::is_window_visible(usr::get_dlg_item(d, KVROI_CI_HELP));
      c.act(d);
    });
    KVROI_ChangeIconRequest r = request();
    // The open-file dialog offers the icon files and their kinds, and is
    // answered with the blue icon.
    std::vector<std::u16string> filter;
    // The responder writes to this iteration's filter, so the previous one is put back as soon as
    // the dialog has returned.
    const auto oldFiles = dlg::set_file_dialog_responder([&](const dlg::FileDialogRecord& record) {
      filter = record.filter;
      dlg::FileDialogAnswer answer;
      answer.ok = true;
      answer.paths = {u"C:\\blue.ico"};
      return answer;
    });
    EXPECT_EQ(KVROI_ChangeIcon(&r), c.answer);
    dlg::set_file_dialog_responder(oldFiles);
    if (std::string(c.what) == "browsed for") {
      // Names and patterns alternate, five pairs in all, as the filter text splits at its
      // separators.
      EXPECT_EQ(filter, (std::vector<std::u16string>{u"Icon Files", u"*.exe;*.dll;*.ico", u"Programs (*.exe)", u"*.exe",
                                                     u"Libraries (*.dll)", u"*.dll", u"Icons (*.ico)", u"*.ico",
                                                     u"All Files (*.*)", u"*.*"}));
    }
    EXPECT_EQ(limit, 40u);
    EXPECT_TRUE(help);
    std::uint32_t index = 9;
    EXPECT_EQ(label_of(r.picture), c.label);
    EXPECT_EQ(source_of(r.picture, &index), c.source);
    EXPECT_EQ(index, 0u);
    // After OK only the bit of the choice is left and the help bit is gone; after a cancel or a
    // failure the flags are those passed in.
    EXPECT_EQ(r.flags, c.flags);
    const auto boxes = usr::message_box_log();
    if (c.message) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    // Frees whatever picture the request ends up with: the new one after OK, otherwise the
    // original, which the dialog left to its caller.
    KVROI_FreeIconPicture(r.picture);
  }
}

}  // namespace
