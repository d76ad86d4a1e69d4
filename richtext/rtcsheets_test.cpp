// The property sheets of the control and of the element at the caret, run
// modally and answered from the parent's idle message.
#include "base/controls/propsheet/propsheet.h"
#include "platform/text/testing/test_comma_locale.h"
#include "base/print/printers.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "richtext/control/rtcsheets.h"
#include "platform/text/text.h"
#include "platform/ui/msgbox.h"
#include "richtext/rtctest.h"

using namespace rtctest;

namespace {

// Drives the control's modal property sheets from inside their own message loop and checks what
// they leave in the control or in the log of the painter's calls. A test stores a step with Script
// before it opens the sheet, since the opening call does not return until the sheet closes.
// Meanwhile the idle message runs the step, which works the pages through page, edit, click and
// press. What it reads goes into locals of the test, compared once the opener has returned. The
// script is held in idle_script(), one at a time.
class Sheets : public RichText {
 protected:
  void TearDown() override {
    // The stored script captures this fixture and, through its step, references to locals of the
    // test body that are gone by now, so it is dropped before the base class tears down.
    idle_script() = nullptr;
    RichText::TearDown();
  }
  // Runs step on the sheet with the caption once it waits; a sheet that the
  // step leaves open is cancelled on the next idle message.
  void Script(const char16_t* caption, std::function<void(HWND sheet)> step) {
    // A test may call Script several times; without the reset, the next sheet would be cancelled
    // before its step ran.
    found_ = false;
    idle_script() = [this, caption, step] {
      HWND sheet = usr::find_window(nullptr, caption);
      if (!sheet) {
        usr::post_quit_message(0);  // never wait for a sheet that is not there
        return;
      }
      // The sheet has outlived its step, for instance because a page refused the input. Cancelling
      // it lets the modal call return, so the test fails on its checks instead of hanging.
      if (found_) {
        usr::send_message(sheet, kvp::WM_COMMAND, kPsCancel, 0);
        return;
      }
      // Set before the step runs, so an idle message that arrives during the step cannot start it
      // a second time.
      found_ = true;
      step(sheet);
    };
  }
  // The sheet is a dialog, so its answer is read from DWLP_MSGRESULT and not from the return value
  // of send_message. The handle is that of the page now in front: after a PSM_SETCURSEL it has to
  // be fetched again.
  static HWND page(HWND sheet) {
    usr::send_message(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
    return reinterpret_cast<HWND>(usr::get_window_long_ptr(sheet, kvp::DWLP_MSGRESULT));
  }
  static void press(HWND sheet, std::int32_t id) { usr::send_message(sheet, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(id), 0); }
  // An edit of a page, as the user makes it: the sheet hears of the change.
  static void edit(HWND p, std::int32_t id, const char16_t* text) {
    usr::set_dlg_item_text(p, id, text);
    usr::send_message(p, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::EN_CHANGE),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(p, id)));
  }
  // Sends only the notification and leaves the check mark as it is, so a test sets the state with
  // check_dlg_button first and then calls this to let the page notice it.
  static void click(HWND p, std::int32_t id) {
    usr::send_message(p, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::BN_CLICKED),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(p, id)));
  }
  bool found_ = false;
};

// The list is in alphabetical order, so its index is not the alignment value: alignment 1 is found
// at index 3 ("Right"), and choosing index 2 ("Left") gives alignment 0.
TEST_F(Sheets, TheSelectedTextSheetSetsTheAlignment) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"some text");
  select(w, 0, 4);
  RTC_SetAlignment(w, 1);
  std::vector<std::u16string> entries;
  kvp::LRESULT selected = -1;
  Script(u"Rich Text - Selected Text Object", [&](HWND sheet) {
    HWND p = page(sheet);
    for (int k = 0; k < 4; ++k) {
      char16_t item[32] = {};
      usr::send_dlg_item_message(p, 2006, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(k), reinterpret_cast<kvp::LPARAM>(item));
      entries.emplace_back(item);
    }
    selected = usr::send_dlg_item_message(p, 2006, kvp::CB_GETCURSEL, 0, 0);
    usr::send_dlg_item_message(p, 2006, kvp::CB_SETCURSEL, 2, 0);  // Left
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would
    // cause is sent by hand.
    usr::send_message(p, kvp::WM_COMMAND, kvp::make_wparam(2006, kvp::CBN_SELCHANGE),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(p, 2006)));
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3064, 0, 0), 1);  // RTCM_PROPERTIES with text selected
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"Center", u"Justify", u"Left", u"Right"}));
  EXPECT_EQ(selected, 3);  // "Right" for alignment 1
  EXPECT_EQ(RTC_GetAlignment(w), 0);
}

// Each case opens the sheet twice: once to enter a scale, once more to read which scale was kept.
// 5 is raised to 10, 300 is lowered to 250 and 120 stays. 65546 is 65536 + 10 and comes back as
// 10, not 250, so only its low 16 bits reach the limits.
TEST_F(Sheets, ThePictureSheetKeepsTheScaleBetweenTenAndTwoHundredFifty) {
  HWND w = make();
  ASSERT_TRUE(w);
  struct Case {
    const char16_t* width;
    const char16_t* height;
    const char16_t* shownWidth;
    const char16_t* shownHeight;
  } cases[] = {{u"5", u"300", u"10", u"250"}, {u"65546", u"120", u"10", u"120"}};
  for (const Case& c : cases) {
    Script(u"Rich Text - Picture Object", [&](HWND sheet) {
      HWND p = page(sheet);
      edit(p, 2016, c.width);
      edit(p, 2017, c.height);
      press(sheet, kPsOk);
    });
    EXPECT_EQ(RTC_OpenPictureSheet(w), 1);
    std::u16string shown[2];
    Script(u"Rich Text - Picture Object", [&](HWND sheet) {
      HWND p = page(sheet);
      shown[0] = usr::get_dlg_item_text(p, 2016);
      shown[1] = usr::get_dlg_item_text(p, 2017);
      press(sheet, kPsOk);  // nothing changed: the scale is written again, nothing applied
    });
    EXPECT_EQ(RTC_OpenPictureSheet(w), 1);
    EXPECT_EQ(shown[0], c.shownWidth);
    EXPECT_EQ(shown[1], c.shownHeight);
  }
}

// One value typed in the sheet replaces both fields named city while the text between them stays,
// which gives "Oslo and Oslo". The sheet shows the name in capitals although it was inserted in
// small letters.
TEST_F(Sheets, TheInputFieldSheetWritesTheValueIntoEveryOccurrence) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  RTC_ReplaceText(w, u" and ");
  RTC_IFInsert(w, 0, u"city");
  const std::int32_t id = 10;  // the first name the table takes
  // Both flags start at the opposite of the expected result, so the checks below also fail when
  // the step never ran.
  bool valueEnabled = false, nameEnabled = true;
  std::u16string name;
  Script(u"Rich Text - Input Field Object", [&](HWND sheet) {
    HWND p = page(sheet);
    name = usr::get_dlg_item_text(p, 2010);
    nameEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2010));
    valueEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2011));
    edit(p, 2011, u"Oslo");
    press(sheet, kPsOk);
  });
  EXPECT_EQ(RTC_OpenInputFieldSheet(w, id), 1);
  EXPECT_EQ(name, u"CITY");
  EXPECT_FALSE(nameEnabled);
  EXPECT_TRUE(valueEnabled);  // the component's fields are changeable
  EXPECT_EQ(text(w), u"Oslo and Oslo");
}

// Switching the unit from inches to centimetres has to convert the stored margins too: 1000
// thousandths of an inch times 2.54 is 2540 thousandths of a centimetre.
TEST_F(Sheets, TheGeneralPageAppliesThePropertiesAndConvertsTheMargins) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.wordWrap = 1;
  o.inputFieldsVisible = 1;
  o.marginLeft = o.marginRight = o.marginTop = o.marginBottom = 1000;
  HWND w = make(o);
  ASSERT_TRUE(w);
  bool wordWrapChecked = false, inchChecked = false, headerFooterEnabled = true, namesEnabled = false;
  Script(u"Rich Text Object", [&](HWND sheet) {
    HWND p = page(sheet);
    wordWrapChecked = usr::is_dlg_button_checked(p, 2030) == kvp::BST_CHECKED;
    inchChecked = usr::is_dlg_button_checked(p, 2041) == kvp::BST_CHECKED;
    headerFooterEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2034));
    namesEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2037));
    usr::check_dlg_button(p, 2030, 0);
    click(p, 2030);
    // check_dlg_button changes a single button and does not clear the others of its group, so the
    // inch button is cleared before the centimetre button is set.
    usr::check_dlg_button(p, 2041, 0);
    usr::check_dlg_button(p, 2042, kvp::BST_CHECKED);
    click(p, 2042);
    press(sheet, kPsApply);
    press(sheet, kPsCancel);  // applied before: the opener still answers 1
  });
  EXPECT_EQ(usr::send_message(w, 3065, 0, 0), 1);  // RTCM_GENERALPROPERTIES
  EXPECT_TRUE(wordWrapChecked);
  EXPECT_TRUE(inchChecked);
  EXPECT_FALSE(headerFooterEnabled);  // outside the painter
  EXPECT_TRUE(namesEnabled);
  std::int32_t value = -1;
  // With a last argument of 0 the attribute is read into value. The -1 it starts with is neither
  // on nor off, so a call that wrote nothing would be noticed.
  RTC_Attr_WordWrap(w, &value, 0);
  EXPECT_EQ(value, 0);
  RTC_Attr_Unit(w, &value, 0);
  EXPECT_EQ(value, 2540);
  std::int32_t margins[4] = {};
  RTC_GetMargins(w, margins);
  EXPECT_EQ(std::vector<std::int32_t>(margins, margins + 4), (std::vector<std::int32_t>{2540, 2540, 2540, 2540}));
}

TEST_F(Sheets, ThePrintPageOffersThePrintersPapersAndAppliesTheSettings) {
  // a printer of the platform's PDF driver, with its papers
  kvp::profile::set_profile_file(kvp::text::from_utf8(folder_ + "/win.ini").c_str());
  const std::u16string entry = u"winspool," + kvp::text::from_utf8(folder_ + "/job.pdf");
  kvp::profile::write_profile_string(u"devices", u"Office", entry.c_str());
  kvp::profile::write_profile_string(u"windows", u"device", (u"Office," + entry).c_str());
  // The printer has to be in place before the control is made, because the new control's print
  // settings are expected to hold that printer's paper at once.
  PRP_SetPrinterAsIs(u"");
  PRP_SetDevMode(nullptr);
  RPRichTextOptions o{};
  o.measure = 1000;
  o.marginLeft = 1250;
  o.documentName = u"Letters";
  HWND w = make(o);
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  ASSERT_EQ(r->printSetup.paperSize, 1);  // the printer's Letter
  std::vector<std::u16string> sizes;
  std::u16string left, name, selectedSize;
  bool sourceShown = true;
  Script(u"Rich Text Object", [&](HWND sheet) {
    // Pages count from 0, and the print settings are on the third. The switch comes before page(),
    // which would otherwise return the General page.
    usr::send_message(sheet, PSM_SETCURSEL, 2, 0);
    HWND p = page(sheet);
    const auto n = usr::send_dlg_item_message(p, 2118, kvp::CB_GETCOUNT, 0, 0);
    for (kvp::LRESULT k = 0; k < n; ++k) {
      char16_t item[80] = {};
      usr::send_dlg_item_message(p, 2118, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(k), reinterpret_cast<kvp::LPARAM>(item));
      sizes.emplace_back(item);
    }
    char16_t item[80] = {};
    usr::send_dlg_item_message(p, 2118, kvp::CB_GETLBTEXT,
                               static_cast<kvp::WPARAM>(usr::send_dlg_item_message(p, 2118, kvp::CB_GETCURSEL, 0, 0)),
                               reinterpret_cast<kvp::LPARAM>(item));
    selectedSize = item;
    left = usr::get_dlg_item_text(p, 2113);
    name = usr::get_dlg_item_text(p, 2110);
    // Reads the style bit of the control itself. Asking whether the window is visible would also
    // depend on the windows above it.
    sourceShown = (static_cast<std::uint32_t>(usr::get_window_long(usr::get_dlg_item(p, 2119), kvp::GWL_STYLE)) &
                   kvp::WS_VISIBLE) != 0;
    edit(p, 2113, u"1.2345");  // 1234.5, truncated
    edit(p, 2110, u"Invoices");
    // The list index is not the stored value: index 3 is stored as paper size 9, and index 2 of
    // the next list as orientation 1. No selection message is sent for either; the two edits
    // before have already told the sheet of a change.
    usr::send_dlg_item_message(p, 2118, kvp::CB_SETCURSEL, 3, 0);  // A4
    usr::send_dlg_item_message(p, 2117, kvp::CB_SETCURSEL, 2, 0);  // Landscape
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3065, 0, 0), 1);
  EXPECT_EQ(sizes, (std::vector<std::u16string>{u"Default", u"Letter 8 1/2 x 11 in", u"Legal 8 1/2 x 14 in",
                                                u"A4 210 x 297 mm", u"Customized"}));
  EXPECT_EQ(selectedSize, u"Letter 8 1/2 x 11 in");
  EXPECT_EQ(left, u"1.250");
  EXPECT_EQ(name, u"Letters");
  EXPECT_FALSE(sourceShown);  // a plain control has no paper source
  EXPECT_EQ(r->printSetup.marginLeft, 1234);
  EXPECT_EQ(r->printSetup.paperSize, 9);
  EXPECT_EQ(r->printSetup.orientation, 1);
  EXPECT_EQ(r->printSetup.paperSource, 0);
  EXPECT_EQ(r->printSetup.prompt, 0);
  EXPECT_EQ(std::u16string(r->printSetup.documentName), u"Invoices");
  kvp::profile::set_profile_file(u"");
}

using SheetsUnderACommaLocale = kvshared::locale::testing::WithCommaLocale<Sheets>;

// A margin typed with the decimal character of the "intl" settings reads the
// same whatever the process's numeric locale is.
TEST_F(SheetsUnderACommaLocale, AMarginReadsWithThePeriodOfTheSettings) {
  RPRichTextOptions o{};
  o.measure = 1000;
  HWND w = make(o);
  ASSERT_TRUE(w);
  Script(u"Rich Text Object", [&](HWND sheet) {
    usr::send_message(sheet, PSM_SETCURSEL, 2, 0);
    edit(page(sheet), 2113, u"3.14");
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3065, 0, 0), 1);
  // A conversion that followed the process's comma locale would stop at the period, read 3 and
  // store 3000.
  EXPECT_EQ(RTC_UtilGetProp(w)->printSetup.marginLeft, 3140);
}

// The field is inserted as an input field and becomes a computed one through the record of the
// same name. The caret is then put inside it, so that RTCM_PROPERTIES opens the computed field's
// sheet.
TEST_F(Sheets, AtRunTimeTheComputedFieldSheetOnlyShowsTheField) {
  HWND w = make();
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"total");
  RPRteComputeInfo record{};
  record.name = u"total";
  record.expression = u"qty * 2";
  usr::send_message(w, 3095, 0, reinterpret_cast<kvp::LPARAM>(&record));  // RTCM_ADDCOLUMNFIELD
  select(w, 1, 0);
  std::u16string name, expression, value;
  bool anyEnabled = true;
  Script(u"Rich Text - Input Field Computed Column Object", [&](HWND sheet) {
    HWND p = page(sheet);
    name = usr::get_dlg_item_text(p, 2010);
    expression = usr::get_dlg_item_text(p, 2022);
    value = usr::get_dlg_item_text(p, 2011);
    // Cleared only inside the step and then joined with the state of each control, so it ends
    // false only if the step ran and found all five disabled.
    anyEnabled = false;
    for (std::int32_t id : {2010, 2011, 2022, 2023, 2025}) anyEnabled |= usr::is_window_enabled(usr::get_dlg_item(p, id));
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3064, 0, 0), 1);  // RTCM_PROPERTIES in the computed field
  EXPECT_EQ(name, u"TOTAL");
  EXPECT_EQ(expression, u"qty * 2");
  EXPECT_EQ(value, u"??");
  EXPECT_FALSE(anyEnabled);
}

// Three names are tried in one sheet. The blank one and the duplicate each bring up a message box
// and add nothing; "  Total" is accepted and reaches the painter in small letters with its leading
// spaces kept.
TEST_F(Sheets, InThePainterANewComputedFieldIsCheckedAddedAndInserted) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.inputFieldsVisible = 1;
  HWND w = make_in_painter(o);
  ASSERT_TRUE(w);
  // The log outlives a single sheet, so it is emptied here for the count of two boxes below to
  // hold.
  kvp::usr::clear_message_box_log();
  std::vector<bool> pageKept;
  Script(u"Rich Text - Input Field Computed Column Object", [&](HWND sheet) {
    HWND p = page(sheet);
    edit(p, 2022, u"1 + 2");
    for (const char16_t* name : {u"   ", u"taken", u"  Total"}) {
      edit(p, 2010, name);
      press(sheet, kPsApply);
      pageKept.push_back(usr::is_window(sheet));
    }
    // The last Apply has already added the field, so OK only closes the sheet: the log must show
    // the AddCompute and no ModifyCompute.
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3060, 0, 0), 1);  // RTCM_NEWCOMPUTE
  std::vector<std::u16string> boxes;
  for (const auto& b : kvp::usr::message_box_log()) boxes.push_back(b.text);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], u"No name has been entered.");
  EXPECT_EQ(boxes[1].rfind(u"Name chosen is a duplicate", 0), 0u);
  const std::string calls = painter_log(w);
  EXPECT_NE(calls.find("AddCompute(  total,1 + 2,32,1)"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("ModifyCompute"), std::string::npos) << calls;
  // the new field stands at the caret with its computed-field record
  select(w, 0, 0);
  painter_clear(w);
  // Script looks for the computed field's caption, so the step runs only if the properties at the
  // caret open that sheet and not the one for a plain input field.
  Script(u"Rich Text - Input Field Computed Column Object", [&](HWND sheet) { press(sheet, kPsOk); });
  EXPECT_EQ(usr::send_message(w, 3064, 0, 0), 1);
}

// In "ab Oslo" the field covers positions 3 to 6. With only a caret at 5, the Font page has to
// underline all four characters, leave "ab" alone and put the caret back at 5 with nothing
// selected.
TEST_F(Sheets, TheFontPageChangesTheWholeFieldAtTheCaretAndKeepsTheSelection) {
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"ab ");
  select(w, 3, 0);
  RTC_IFInsert(w, 0, u"city");
  RTC_IFChangeData(w, u"city", u"Oslo");
  ASSERT_EQ(text(w), u"ab Oslo");
  select(w, 5, 0);  // inside the field, nothing selected
  Script(u"Rich Text - Input Field Object", [&](HWND sheet) {
    usr::send_message(sheet, PSM_SETCURSEL, 1, 0);  // the Font page
    HWND p = page(sheet);
    usr::check_dlg_button(p, 407, kvp::BST_CHECKED);  // underline
    click(p, 407);
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3064, 0, 0), 1);
  EXPECT_EQ(usr::send_message(w, 3129, 0, 0), 5);  // the caret stays
  EXPECT_EQ(usr::send_message(w, 3131, 0, 0), 0);
  // The arguments are a start and a length, so this selects the four characters of the field.
  select(w, 3, 4);
  EXPECT_EQ(RTC_GetTextUnderline(w), 1);  // the whole field
  select(w, 0, 2);
  EXPECT_EQ(RTC_GetTextUnderline(w), 0);
}

// The sheet is filled from the painter's report, and its changes go back as calls to the painter.
// One OK applies changes made on two different pages, so both GeneralUpdate and PrintSpecUpdate
// must be in the log.
TEST_F(Sheets, InThePainterTheControlSheetWorksOnThePaintersReport) {
  RPRichTextOptions o{};
  o.measure = 1000;
  HWND w = make_in_painter(o);
  ASSERT_TRUE(w);
  bool wordWrap = false, centimetres = false, headerFooterEnabled = false;
  std::u16string pointer, document, left;
  Script(u"Rich Text Object", [&](HWND sheet) {
    HWND p = page(sheet);
    wordWrap = usr::is_dlg_button_checked(p, 2030) == kvp::BST_CHECKED;
    centimetres = usr::is_dlg_button_checked(p, 2042) == kvp::BST_CHECKED;
    headerFooterEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2034));
    usr::check_dlg_button(p, 2040, kvp::BST_CHECKED);  // popup menu
    click(p, 2040);
    usr::send_message(sheet, PSM_SETCURSEL, 1, 0);
    pointer = usr::get_dlg_item_text(page(sheet), 415);
    usr::send_message(sheet, PSM_SETCURSEL, 2, 0);
    // The handle from before belongs to the General page, which has no controls 2110 and 2113 to
    // read.
    p = page(sheet);
    document = usr::get_dlg_item_text(p, 2110);
    left = usr::get_dlg_item_text(p, 2113);
    edit(p, 2110, u"Report");
    press(sheet, kPsOk);
  });
  EXPECT_EQ(usr::send_message(w, 3065, 0, 0), 1);
  EXPECT_TRUE(wordWrap);
  EXPECT_TRUE(centimetres);
  EXPECT_TRUE(headerFooterEnabled);  // in the painter
  EXPECT_EQ(pointer, u"Hourglass!");
  EXPECT_EQ(document, u"Painted");
  EXPECT_EQ(left, u"2.540");
  const std::string calls = painter_log(w);
  EXPECT_NE(calls.find("GeneralUpdate(1,1,1,1,2540)"), std::string::npos) << calls;
  EXPECT_NE(calls.find("PrintSpecUpdate(Report,2540,2,1)"), std::string::npos) << calls;
  EXPECT_NE(calls.find("UpdateHeaderFooter(1)"), std::string::npos) << calls;
}

TEST_F(Sheets, InThePainterTheInputFieldSheetAddsTheLibrarysPagesAndSendsTheColumn) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.inputFieldsVisible = 1;
  HWND w = make_in_painter(o);
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"city");
  // Drops the calls logged while the control was made and the field inserted, so the searches
  // below find only what the sheet caused.
  painter_clear(w);
  std::u16string formatPage, validationPage;
  bool valueEnabled = true;
  Script(u"Rich Text - Input Field Object", [&](HWND sheet) {
    HWND p = page(sheet);
    valueEnabled = usr::is_window_enabled(usr::get_dlg_item(p, 2011));
    edit(p, 2011, u"x");  // a change, so that Apply runs
    usr::send_message(sheet, PSM_SETCURSEL, 2, 0);
    formatPage = usr::get_dlg_item_text(page(sheet), 415);
    usr::send_message(sheet, PSM_SETCURSEL, 3, 0);
    validationPage = usr::get_dlg_item_text(page(sheet), 415);
    usr::send_message(sheet, PSM_SETCURSEL, 0, 0);
    press(sheet, kPsOk);
  });
  EXPECT_EQ(RTC_OpenInputFieldSheet(w, 10), 1);
  EXPECT_FALSE(valueEnabled);  // the painter's report holds no data
  EXPECT_EQ(formatPage, u"F");
  EXPECT_EQ(validationPage, u"V");
  const std::string calls = painter_log(w);
  // Searching for both calls as one string also checks their order and that no other call comes
  // between them.
  EXPECT_NE(calls.find("FormatPropSheet(CITY,1);ValidationPropSheet(CITY);"), std::string::npos) << calls;
  // the attributes 0x25 lose 0x01 (and 0x40, 0x100), the width becomes 0
  EXPECT_NE(calls.find("ModifyColumn(CITY,36,0)"), std::string::npos) << calls;
  EXPECT_NE(calls.find("SetNeedSave"), std::string::npos) << calls;
}

}  // namespace
