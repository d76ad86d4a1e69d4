// The pointer and icon pages in a property sheet, their help, and the
// resource-name dialog's request.
#include "base/render/pages/pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "base/os/os.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/icons.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
using kvshared::pages::resource_request;

// Each row is text in, folder and name out. The split falls after the last separator: a backslash
// is dropped, so "C:\pics\logo.ico" gives "C:\pics", while a drive colon stays, so "C:name.ico"
// gives "C:".
TEST(ResourceName, TheCallersTextGivesTheFolderAndTheName) {
  struct Case {
    const char16_t* text;
    const char16_t* folder;
    const char16_t* file;
  } cases[] = {
      {u"C:\\pics\\logo.ico", u"C:\\pics", u"logo.ico"},
      {u"C:name.ico", u"C:", u"name.ico"},
      {u"Arrow!", u"", u""},  // a stock name starts empty
      {u"plain.ico", u"", u"plain.ico"},
  };
  for (const Case& c : cases) {
    const auto r = resource_request(2, c.text);
    // The first character is streamed as a number, so a failure in either of the first two rows
    // prints 67, the code of "C".
    EXPECT_EQ(r.folder, c.folder) << static_cast<int>(c.text[0]);
    EXPECT_EQ(r.file, c.file);
  }
  EXPECT_EQ(resource_request(2, u"").title, u"Select Pointer");
  // The explicit length keeps the embedded terminators: 13 characters, a terminator, 5 characters
  // and a terminator make 20. Without it the string would end at the first terminator and the
  // pattern would not be compared.
  EXPECT_EQ(resource_request(2, u"").filter, std::u16string(u"Pointer(.cur)\0*.cur\0", 20));
  EXPECT_NE(resource_request(8, u"").flags & kvp::OFN_ALLOWMULTISELECT, 0u);  // several libraries
  EXPECT_EQ(resource_request(6, u"").flags & kvp::OFN_ALLOWMULTISELECT, 0u);
  // Kind 3 is treated like an unknown kind.
  EXPECT_EQ(resource_request(3, u"").filter, resource_request(99, u"").filter);
  EXPECT_EQ(resource_request(3, u"").title, u"Select Image");
}

TEST(ResourceName, StockNamesIgnoreCase) {
  EXPECT_EQ(kvshared::pages::stock_cursor(u"sizewe!"), kvp::IDC_SIZEWE);
  // A stock pointer name need not have a shape of its own: "Icon!" is known but gives the plain
  // arrow, unlike "Nothing!", which gives 0.
  EXPECT_EQ(kvshared::pages::stock_cursor(u"Icon!"), kvp::IDC_ARROW);
  EXPECT_EQ(kvshared::pages::stock_cursor(u"Nothing!"), 0u);
  EXPECT_EQ(kvshared::pages::stock_icon(u"warning!"), kvp::IDI_EXCLAMATION);
  EXPECT_EQ(kvshared::pages::stock_icon(u"None!"), 0u);
}

TEST(ResourceName, ApplicationTakesTheIconNamedByTheOwnersBlock) {
  using kvshared::pages::preview_icon;
  const kvp::HICON warning = kvp::gdi::load_icon(nullptr, reinterpret_cast<const char16_t*>(kvp::IDI_EXCLAMATION));
  ASSERT_NE(warning, nullptr);
  // 512 bytes precede the name, then there is room for 40 UTF-16 units. A name of up to 39 units
  // keeps a zero behind it as its terminator.
  std::vector<std::uint8_t> block(512 + 2 * 40, 0);
  const auto name_block = [&](const std::u16string& n) {
    // Clearing first stops a shorter name from keeping the tail of a longer one, since the copy
    // below writes no terminator.
    std::fill(block.begin() + 512, block.end(), 0);
    std::memcpy(block.data() + 512, n.data(), 2 * n.size());
  };
  KVPageOwner owner{};
  owner.application = block.data();
  const auto value = reinterpret_cast<std::intptr_t>(&owner);
  // Starts as true so that the check for false below proves that the call wrote it.
  bool owned = true;
  name_block(u"Warning!");
  // The lookup goes from the owner value to the record, to its block, to the text at byte 512, and
  // then resolves "Warning!" as a stock icon. Comparing handles works because system icons are
  // shared, so both loads return the same one.
  EXPECT_EQ(preview_icon(value, u"application!", nullptr, nullptr, &owned), warning);
  EXPECT_FALSE(owned);  // a shared system icon
  EXPECT_EQ(preview_icon(value, u"Warning!", nullptr, nullptr, &owned), warning);
  // Nothing for a block naming the application again, a missing block or owner, "None!".
  name_block(u"Application!");
  EXPECT_EQ(preview_icon(value, u"Application!", nullptr, nullptr, &owned), nullptr);
  owner.application = nullptr;
  EXPECT_EQ(preview_icon(value, u"Application!", nullptr, nullptr, &owned), nullptr);
  EXPECT_EQ(preview_icon(0, u"Application!", nullptr, nullptr, &owned), nullptr);
  EXPECT_EQ(preview_icon(value, u"None!", nullptr, nullptr, &owned), nullptr);
}

// Hosts one page in a modeless property sheet over a plain owner window. A test calls sheet() with
// a template, a procedure and a record, reaches the controls through page(), and sends the sheet
// its button commands.
class Pages : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    kvp::testing::register_test_class(u"PagesOwner", kvp::testing::handler_proc);
    owner_ = usr::create_window(0, u"PagesOwner", u"", kvp::WS_OVERLAPPED | kvp::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    // Accepting the values closes the sheet, so the handle may already be dead here.
    if (sheet_ && usr::is_window(sheet_)) usr::destroy_window(sheet_);
    usr::destroy_window(owner_);
    kvp::dl::clear_library_doubles();
    WindowTest::TearDown();
  }
  // The record travels to the page procedure in lParam, and the tests read the applied values back
  // from that same struct.
  kvp::HWND sheet(std::uint32_t templateId, kvp::DLGPROC proc, void* record, std::uint32_t pageFlags = 0) {
    page_ = PROPSHEETPAGEW{};
    page_.dwSize = sizeof page_;
    page_.dwFlags = pageFlags;
    page_.hInstance = kvshared::os::module_handle();
    page_.pszTemplate = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(templateId));
    page_.pfnDlgProc = proc;
    page_.lParam = reinterpret_cast<kvp::LPARAM>(record);
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    // Modeless makes the call return the sheet's window instead of blocking until it closes, which
    // lets a test drive it with messages. The other flag makes the header's page pointer count as
    // page structures, not handles.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    h.hwndParent = owner_;
    h.nPages = 1;
    h.ppsp = &page_;
    sheet_ = reinterpret_cast<kvp::HWND>(KVPropertySheet(&h));
    return sheet_;
  }
  kvp::HWND page() {
    // The answer is left in the sheet's message result slot, so it is read from there and not from
    // the return value of the send.
    usr::send_message(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0);
    return reinterpret_cast<kvp::HWND>(usr::get_window_long_ptr(sheet_, kvp::DWLP_MSGRESULT));
  }
  kvp::HWND owner_ = nullptr, sheet_ = nullptr;
  PROPSHEETPAGEW page_{};
};

TEST_F(Pages, ThePointerPageShowsItsStockNameAndAppliesTheEditedOne) {
  KVPointerSheetData data{};
  const std::u16string name = u"sizewe!";
  // Copies no terminator; the zeroed record supplies it.
  std::copy(name.begin(), name.end(), data.name);
  data.owner = 77;
  data.helpTopic = 5;
  // Static because the callback is a plain function pointer and its lambda can capture nothing. It
  // is reset below in case the test runs more than once in a process.
  static int applied = 0;
  applied = 0;
  data.apply = [](KVPointerSheetData*) { return ++applied; };
  ASSERT_NE(sheet(166, KV_PointerSheetProc, &data), nullptr);
  kvp::HWND p = page();
  ASSERT_NE(p, nullptr);
  kvp::HWND list = usr::get_dlg_item(p, 416);
  EXPECT_EQ(usr::send_message(list, kvp::LB_GETCOUNT, 0, 0), 14);
  const auto sel = usr::send_message(list, kvp::LB_GETCURSEL, 0, 0);
  char16_t text[32] = {};
  usr::send_message(list, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(sel), reinterpret_cast<kvp::LPARAM>(text));
  // The list shows the stock spelling although the record held "sizewe!", so the selection was
  // matched without regard to case.
  EXPECT_EQ(std::u16string(text), u"SizeWE!");
  // Only the edit field changes here while the list still has its selection; OK must take the
  // edited text.
  usr::set_window_text(usr::get_dlg_item(p, 415), u"C:\\cursors\\busy.cur");
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_EQ(std::u16string(data.name), u"C:\\cursors\\busy.cur");
  EXPECT_EQ(applied, 1);
}

TEST_F(Pages, HelpGoesToKvsys120AndTheShortListLeavesThreeOut) {
  kvp::dl::set_library_double(u"kvsys120.dll", KV_KVSYS120_STANDIN);
  // Held here so that its counts outlive the page's own load and release.
  kvp::HMODULE standin = kvp::dl::load_library(u"kvsys120.dll");
  ASSERT_NE(standin, nullptr);
  KVPointerSheetData data{};
  data.owner = 77;
  data.helpTopic = 5;
  ASSERT_NE(sheet(166, KV_PointerSheetProc, &data, 0x100), nullptr);
  // The same template and procedure list 14 names without 0x100 in the page flags and 11 with it.
  EXPECT_EQ(usr::send_message(usr::get_dlg_item(page(), 416), kvp::LB_GETCOUNT, 0, 0), 11);
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsHelp, 0);
  using Calls = std::int32_t (*)(std::intptr_t*, std::int32_t*);
  auto calls = reinterpret_cast<Calls>(kvp::dl::get_proc_address(standin, "standin_help_calls"));
  ASSERT_NE(calls, nullptr);
  std::intptr_t owner = 0;
  std::int32_t topic = 0;
  EXPECT_EQ(calls(&owner, &topic), 1);
  EXPECT_EQ(owner, 77);
  EXPECT_EQ(topic, 5);
  // The page reads the owner from the record when help is asked for, so a change made after the
  // sheet opened still counts. The call count stays at 1.
  data.owner = 0;  // no owner: no help
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsHelp, 0);
  EXPECT_EQ(calls(nullptr, nullptr), 1);
  // The file dialog's Help button reaches the same help with the dialog's topic.
  struct {
    std::int32_t topic;
    std::intptr_t owner;
  } hook{234, 88};
  kvp::OpenFileName ofn{};
  ofn.cust_data = reinterpret_cast<std::intptr_t>(&hook);
  kvp::HWND dialog = usr::create_window(0, u"PagesOwner", u"", kvp::WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr,
                                        nullptr, nullptr);
  // The procedure is called directly on an ordinary window. Initialisation has to come first: the
  // command below carries no pointer, so the topic and owner can only come from what was handed
  // over here.
  KV_GetResourceNameProc(dialog, kvp::WM_INITDIALOG, 0, reinterpret_cast<std::intptr_t>(&ofn));
  KV_GetResourceNameProc(dialog, kvp::WM_COMMAND, 1038, 0);
  EXPECT_EQ(calls(&owner, &topic), 2);
  EXPECT_EQ(owner, 88);
  EXPECT_EQ(topic, 234);
  usr::destroy_window(dialog);
  // Released last, because the counting function lives in this library.
  kvp::dl::free_library(standin);
}

TEST_F(Pages, TheIconPageHonoursItsFlags) {
  KVDragDropSheetData data{};
  // 0x2 asks for the check box and 0x10 hides the stock list, control 420.
  data.flags = 0x2 | 0x10;
  data.dragAuto = 1;
  ASSERT_NE(sheet(168, KV_DragDropSheetProc, &data), nullptr);
  kvp::HWND p = page();
  EXPECT_FALSE(usr::is_window_visible(usr::get_dlg_item(p, 420)));
  EXPECT_EQ(usr::send_message(usr::get_dlg_item(p, 423), kvp::BM_GETCHECK, 0, 0), 1);
  // The record has no callback, yet OK still writes the cleared box back to it.
  usr::send_message(usr::get_dlg_item(p, 423), kvp::BM_SETCHECK, 0, 0);
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_EQ(data.dragAuto, 0);
}

TEST_F(Pages, TheFontPageShowsOnlyWeight700AsBoldAndAppliesTheControls) {
  kvp::gdi::LogFont lf{};
  lf.lfHeight = -10;
  // Heavier than normal but below 700, to show that the page does not round up to bold.
  lf.lfWeight = 600;
  const std::u16string face = u"Tahoma";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  KVFontSheetData data{};
  data.font = &lf;
  // Screen fonts and text colour only; with 0x10 absent, the background control 409 is disabled.
  data.flags = 0x2 | 0x8;
  data.textColor = 0x0000FF;
  static int answer = 0;
  answer = 0;
  // Returns whatever the variable holds at the time, so one sheet can be refused first and
  // accepted later.
  data.apply = [](KVFontSheetData*) { return answer; };
  ASSERT_NE(sheet(165, KV_FontSheetProc, &data), nullptr);
  kvp::HWND p = page();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(usr::get_window_text(usr::get_dlg_item(p, 402)), u"Regular");  // 600 is not bold
  EXPECT_EQ(usr::get_window_text(usr::get_dlg_item(p, 404)), u"10");
  EXPECT_GT(usr::send_message(usr::get_dlg_item(p, 401), kvp::LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(usr::send_message(usr::get_dlg_item(p, 403), kvp::LB_GETCOUNT, 0, 0), 4);
  EXPECT_FALSE(usr::is_window_enabled(usr::get_dlg_item(p, 409)));  // no background colour asked for
  // Lower case is accepted for the style and becomes weight 700; a size of 14 is stored as height
  // -14.
  usr::set_window_text(usr::get_dlg_item(p, 402), u"bold");
  usr::set_window_text(usr::get_dlg_item(p, 404), u"14");
  // A callback answering 0 keeps the sheet open; the values are read all the same.
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_TRUE(usr::is_window(sheet_));
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfHeight, -14);
  // The colour was not touched, so it must come back unchanged from the trip through the control.
  EXPECT_EQ(data.textColor, 0x0000FFu);
  answer = 1;
  usr::send_message(sheet_, kvp::WM_COMMAND, kPsOk, 0);
  EXPECT_FALSE(usr::is_window(sheet_));
}

}  // namespace
