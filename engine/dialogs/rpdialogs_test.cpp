// The filter and expression dialogs, run modally and scripted by the
// dialog responder; each is also saved as a picture for a human look.
#include "engine/dialogs/rpdialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/controls/propsheet/propsheet.h"
#include "base/datetime/shtime.h"
#include "base/dbi/dbi.h"
#include "base/locale/intl.h"
#include "base/locale/test_settings.h"
#include "base/strings/kvstgstr.h"
#include "engine/api/rpinfocheck.h"
#include "engine/api/window_fixture.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/rpfilter.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rputil.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpquerymode.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/snapshot.h"
#include "platform/text/testing/test_comma_locale.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/scroll.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;

const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=a dbname=\"t.a\") column=(type=number name=b dbname=\"t.b\") "
        u"column=(type=char(10) dbname=\"t.city\") retrieve=\"select a, b, city from t\")\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n");

// The control id goes in the low word and BN_CLICKED in the high word, as a real button reports
// itself. The send is synchronous, so the dialog has handled the click on return. It only notifies
// the dialog and does not change the control: a check box must be ticked with check_dlg_button
// first.
void click(kvp::HWND d, std::int32_t id) {
  usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::BN_CLICKED),
                    reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, id)));
}

// LB_GETTEXT takes no buffer length, so an entry must fit in 299 characters and the terminator. If
// the count comes back negative, the loop does not run and the result is empty.
std::vector<std::u16string> items(kvp::HWND d, std::int32_t id) {
  std::vector<std::u16string> out;
  const kvp::LRESULT n = usr::send_dlg_item_message(d, id, kvp::LB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < n; ++i) {
    char16_t item[300] = {};
    usr::send_dlg_item_message(d, id, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(item));
    out.emplace_back(item);
  }
  return out;
}

// Picks a list entry as a click does.
void pick(kvp::HWND d, std::int32_t id, kvp::LRESULT index) {
  // LB_SETCURSEL moves the selection without telling the parent, so the LBN_SELCHANGE a user's
  // click would cause is sent by hand after it. The order matters, because a handler that asks for
  // the current entry must find the new one. The index counts from 0.
  usr::send_dlg_item_message(d, id, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(index), 0);
  usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::LBN_SELCHANGE),
                    reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, id)));
}

// EM_GETSEL reports a start and an end that lies one past the last selected character. With x
// selected in abs(x) it gives 4 and 5, and substr(4, 1) is "x". A bare caret has start equal to
// end and gives an empty text.
std::u16string selected(kvp::HWND edit) {
  std::uint32_t start = 0, end = 0;
  usr::send_message(edit, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&start), reinterpret_cast<kvp::LPARAM>(&end));
  return usr::get_window_text(edit).substr(start, end - start);
}

// The log adds up over all dialogs until clear_message_box_log is called, so a test that compares
// the whole list also proves that no other box came up in between.
std::vector<std::u16string> boxes() {
  std::vector<std::u16string> out;
  for (const usr::MessageBoxRecord& m : usr::message_box_log()) out.push_back(m.text);
  return out;
}

// Base of the dialog tests: a compiled report r_ that may prompt, and a control over it without a
// window of its own. The dialog calls are modal and return only after it closes, so a test hands
// its actions to Script first, then makes the call, and checks the results afterwards. What a step
// needs to show must be copied out into locals, since the dialog's controls are gone by then.
class Dialogs : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallFilterCheck();  // as the library's entry does
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r_ = rpCompile(kReport.c_str(), error, nullptr, 0);
    ASSERT_NE(r_, nullptr) << Ascii(error);
    // Recorded before Init is checked: a failing ASSERT leaves SetUp at once, and the report would
    // otherwise not be in the list.
    made_.push_back(r_);
    ASSERT_EQ(r_->report->Init(), 1);
    r_->optionFlags &= ~RP_OPTION_NOUSERPROMPT;  // a data store takes no prompts; here it is asked
    control_ = RPRowpaneCtrl::Create();
    control_->report = r_->report;
  }
  void TearDown() override {
    // The control holds a pointer to the report, so it goes first, before the base fixture's
    // teardown. If SetUp stopped early it is still null, which delete accepts.
    delete control_;
    ReportWindowTest::TearDown();
  }
  // Every dialog that opens goes to the step, and is pictured first.
  void Script(const std::function<void(kvp::HWND)>& step) {
    // A single reset(new ...) would build the new responder before destroying the old one, and the
    // old one's destructor would then undo the registration just made. Emptying the pointer first
    // keeps the two lifetimes apart.
    responder_.reset();  // the one it replaces puts back what it found first
    // The step is captured by value because callers pass a temporary that ends with the call to
    // Script. The locals a step captures by reference must still be alive whenever a dialog opens.
    // The responder stays in force for later dialogs until the next Script.
    responder_.reset(new kvp::testing::ScopedResponder(usr::ModalKind::Dialog, [step](usr::ModalKind, kvp::HWND d) {
      // The title gives the file name, with blanks turned into underscores: "Specify Filter"
      // becomes dialog_Specify_Filter.png. Dialogs with the same title share one file.
      // KV_DIALOGS_OUT must be a string literal, since it is joined with the slash at compile
      // time.
      const std::string name = "dialog_" + Ascii(usr::get_window_text(d)) + ".png";
      std::string file;
      for (char c : name) file += c == ' ' ? '_' : c;
      kvp::gdi::snapshot_window_png(d, KV_DIALOGS_OUT "/" + file);
      step(d);
    }));
  }
  RPInstance* r_ = nullptr;
  RPRowpaneCtrl* control_ = nullptr;
  std::unique_ptr<kvp::testing::ScopedResponder> responder_;
};

TEST_F(Dialogs, TheFilterDialogHandsBackAVerifiedText) {
  std::vector<std::u16string> columns, functions;
  // In this dialog 103 is the filter text, 105 the function list, 106 the column list, 104 the
  // verify button and 108 the > operator. The lists are read before anything is picked, so they
  // show the dialog as it opened.
  Script([&](kvp::HWND d) {
    columns = items(d, 106);
    functions = items(d, 105);
    // A column and an operator go in at the caret.
    pick(d, 106, 1);
    click(d, 108);
    // Setting the text replaces the whole content, so the inserted part is read back and 5 is
    // appended to it. Picked names and operators come padded with blanks, which is why the result
    // " b  > 5" starts with a blank and has two before the >.
    usr::set_dlg_item_text(d, 103, (usr::get_dlg_item_text(d, 103) + u"5").c_str());
    click(d, 104);  // verify
    click(d, kvp::IDOK);
  });
  char16_t* filter = nullptr;
  // A return of 1 means OK and leaves a text in filter that the caller must free from the report's
  // storage. Cancel returns 0 and sets the pointer to null.
  ASSERT_EQ(control_->FilterDialog(&filter), 1);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(std::u16string(filter), u" b  > 5");
  kvstg_fee(r_->storage, filter);
  EXPECT_EQ(columns, (std::vector<std::u16string>{u"a", u"b", u"#3=city"}));
  ASSERT_FALSE(functions.empty());
  EXPECT_EQ(functions[0], u"abs( x )");
  // Both the verify button and OK check the text, but just the verify button reports success, so
  // one message is expected and not two.
  EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Filter is OK."});

  // An empty filter is accepted; a text that is no condition is not: OK
  // beeps and the dialog stays until Cancel.
  Script([](kvp::HWND d) {
    // Two blanks count as no filter at all: they come back as an empty text, not as blanks. The
    // pointer is still not null and has to be freed like any other result.
    usr::set_dlg_item_text(d, 103, u"  ");
    click(d, kvp::IDOK);
  });
  ASSERT_EQ(control_->FilterDialog(&filter), 1);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(std::u16string(filter), u"");
  kvstg_fee(r_->storage, filter);
  const std::uint32_t beeps = usr::beep_count();
  usr::clear_message_box_log();
  Script([](kvp::HWND d) {
    usr::set_dlg_item_text(d, 103, u"b + 1");
    click(d, kvp::IDOK);
    click(d, kvp::IDCANCEL);
  });
  // The pointer still holds the value freed above, so finding null afterwards shows that Cancel
  // writes the result and does not merely leave it alone.
  EXPECT_EQ(control_->FilterDialog(&filter), 0);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(boxes().size(), 1u);
}

// The filter check is the syntax information interface's; without it the
// dialog accepts no text and says why, and an empty text is still no filter.
TEST_F(Dialogs, WithoutTheInterfacesCheckTheFilterDialogAcceptsNoText) {
  // The check is one setting for the whole program and is installed once per suite, not per test.
  // The call returns the one it replaces, which has to be put back at the end or the other tests
  // of the suite would run without it.
  const RPFilterCheck installed = rpSetFilterCheck(nullptr);
  ASSERT_NE(installed, nullptr) << "the fixture installs the check as the library's entry does";
  usr::clear_message_box_log();
  Script([](kvp::HWND d) {
    usr::set_dlg_item_text(d, 103, u"b > 5");
    click(d, kvp::IDOK);
    click(d, kvp::IDCANCEL);
  });
  char16_t* filter = nullptr;
  EXPECT_EQ(control_->FilterDialog(&filter), 0);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(boxes(), std::vector<std::u16string>{u"The filter check is not in the program"});
  // An empty text needs no check, so OK succeeds even now. The pair of cases shows that the
  // refusal above comes from the missing check and not from the dialog being unusable without it.
  Script([](kvp::HWND d) {
    usr::set_dlg_item_text(d, 103, u"");
    click(d, kvp::IDOK);
  });
  ASSERT_EQ(control_->FilterDialog(&filter), 1);
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(std::u16string(filter), u"");
  kvstg_fee(r_->storage, filter);
  rpSetFilterCheck(installed);
}

TEST_F(Dialogs, TheExpressionDialogChecksItsText) {
  // Inserted texts select their placeholder.
  std::vector<std::u16string> picked;
  // Here 110 is the expression, 111 the verify button and 113 the function list. The text handed
  // in is already in the edit when the dialog opens.
  Script([&](kvp::HWND d) {
    kvp::HWND edit = usr::get_dlg_item(d, 110);
    EXPECT_EQ(usr::get_window_text(edit), u"a");
    usr::set_window_text(edit, u"");
    // The insert leaves the part the user has to fill in selected, so that typing replaces it: x
    // in abs(x), #1 in #1 + 2. For the list entry abs( x ) the selection is everything between the
    // brackets, blanks included. The edit is emptied before each case so that the offsets refer to
    // the inserted text alone.
    rpExprDlgInsertText(edit, u"abs(x)");
    picked.push_back(selected(edit));
    usr::set_window_text(edit, u"");
    rpExprDlgInsertText(edit, u"#1 + 2");
    picked.push_back(selected(edit));
    usr::set_window_text(edit, u"");
    pick(d, 113, 0);  // "abs( x )"
    picked.push_back(selected(edit));
    usr::set_window_text(edit, u"abs(b)");
    click(d, 111);  // verify
    click(d, kvp::IDOK);
  });
  char16_t given[] = u"a";
  // The pointer serves as input and output. It starts at a local array, which must never reach
  // kvstg_fee, and on OK it is replaced by a new text from the report's storage. The ASSERT_NE
  // below makes sure of the replacement before the text is freed.
  char16_t* expression = given;
  EXPECT_EQ(control_->ExpressionDialog(nullptr, &expression), 1);
  ASSERT_NE(expression, given);
  EXPECT_EQ(std::u16string(expression), u"abs(b)");
  kvstg_fee(r_->storage, expression);
  EXPECT_EQ(picked, (std::vector<std::u16string>{u"x", u"#1", u" x "}));
  EXPECT_EQ(boxes(), std::vector<std::u16string>{u"Expression is OK."});

  // No text given: OK beeps. An empty text where none is allowed: message
  // 167. A caption replaces the title.
  usr::clear_message_box_log();
  const std::uint32_t beeps = usr::beep_count();
  std::u16string caption;
  Script([&](kvp::HWND d) {
    caption = usr::get_window_text(d);
    usr::set_dlg_item_text(d, 110, u"b");
    click(d, kvp::IDOK);
    usr::set_dlg_item_text(d, 110, u" ");
    click(d, 111);
    click(d, kvp::IDCANCEL);
  });
  // With a null text to start from, OK on the valid expression b is still refused with a beep, and
  // the dialog stays open for the remaining steps. The one message box comes from verifying the
  // blank text.
  expression = nullptr;
  EXPECT_EQ(rpRunExpressionDialog(r_, nullptr, u"Sort key", &expression, false, false), 0);
  EXPECT_EQ(expression, nullptr);
  EXPECT_EQ(caption, u"Sort key");
  EXPECT_EQ(usr::beep_count(), beeps + 1);
  EXPECT_EQ(boxes(), std::vector<std::u16string>{u"NULL expression is not valid."});

  // A condition must be true or false; an empty one may be allowed.
  Script([](kvp::HWND d) {
    usr::set_dlg_item_text(d, 110, u"b + 1");
    click(d, kvp::IDOK);
    usr::set_dlg_item_text(d, 110, u"");
    click(d, kvp::IDOK);
  });
  expression = given;
  // With both trailing flags set, b + 1 is refused because it yields a number, and the dialog
  // stays; the empty text then passes. Success with an empty expression gives 1 and a null
  // pointer, unlike the filter dialog, which hands back an empty text, so callers must not read
  // the result without a test.
  EXPECT_EQ(rpRunExpressionDialog(r_, nullptr, nullptr, &expression, true, true), 1);
  EXPECT_EQ(expression, nullptr);

  // A report that takes no prompts shows nothing.
  bool shown = false;
  Script([&](kvp::HWND) { shown = true; });
  // The flag is looked at before a dialog is made. The caller gets the same 0 as for Cancel and
  // cannot tell the two apart by the return value.
  r_->optionFlags |= RP_OPTION_NOUSERPROMPT;
  expression = given;
  EXPECT_EQ(control_->ConditionDialog(nullptr, &expression), 0);
  EXPECT_FALSE(shown);
  r_->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
}

// The criteria report is a grid with a column for every column of the
// report.
TEST_F(Dialogs, TheCriteriaReportHasAColumnForEveryColumn) {
  RPQueryModeHelper helper(r_->report);
  // Without a select there is nothing to build from, and the answer is null rather than an empty
  // report.
  EXPECT_EQ(helper.BuildCriteriaReport(nullptr, nullptr), nullptr);
  char16_t* syntax = helper.BuildCriteriaReport(u"select a, b, city from t", nullptr);
  ASSERT_NE(syntax, nullptr);
  const std::u16string text = syntax;
  kvstg_fee(r_->storage, syntax);
  // The generated names go by position, so the unnamed third column gets column_3 like the others.
  // The blank after each name keeps column_1 from matching a longer number such as column_10. The
  // pieces are looked for one by one, so their order in the syntax is left open.
  for (const char16_t* piece : {u"name=column_1 ", u"name=column_2 ", u"name=column_3 ", u"type=number",
                                u"processing=1", u"font.face=\"Tahoma\"", u"font.height=\"-8\"",
                                u"retrieve=\"select a, b, city from t\""})
    EXPECT_NE(text.find(piece), std::u16string::npos) << Ascii(piece) << "\n" << Ascii(text);
}

// A report whose select cannot take criteria is told so and gets no
// dialog.
TEST_F(Dialogs, CriteriaOnAUnionAreRefused) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* u = rpCompile(Def(u"table(column=(type=char(20) name=a dbname=\"t.a\") "
                                u"retrieve=\"select a from t union select a from v\")").c_str(),
                            error, nullptr, 0);
  ASSERT_NE(u, nullptr) << Ascii(error);
  ASSERT_EQ(u->report->Init(), 1);
  // This report is not entered in made_, so the test destroys it itself at the end, after the
  // control that points at it.
  u->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  RPRowpaneCtrl* control = RPRowpaneCtrl::Create();
  control->report = u->report;
  bool shown = false;
  Script([&](kvp::HWND) { shown = true; });
  // The dialog is given a duplicate of the select made in the report's own storage, so the
  // report's retrieveText is never the string passed in. The refusal happens before any window
  // opens: null comes back, shown stays false and one error box is logged.
  EXPECT_EQ(control->CriteriaDialog(kvstg_strdup(u->storage, u->dataTable->retrieveText, u->pool), nullptr, nullptr,
                                    nullptr),
            nullptr);
  EXPECT_FALSE(shown);
  ASSERT_EQ(usr::message_box_log().size(), 1u);
  EXPECT_EQ(usr::message_box_log()[0].text,
            u"Cannot apply criteria to a select statement with a union or nested select or nested report.");
  EXPECT_EQ(usr::message_box_log()[0].caption, u"Rowpane Error");
  EXPECT_EQ(usr::message_box_log()[0].flags, 0x2030u);
  delete control;
  u->report->Destroy();
}

// The database interface as a stand-in: nothing is delimited.
void Router(KvDbRequest* b) {
  // Every request gets the same answer whatever it asks. Column names therefore stand bare in the
  // WHERE clauses the tests expect, such as a = 'smith'.
  b->status = 0;
  b->answer = 0;
}

// Each column stands for one rule of the criteria report: a is plain text, b is numeric and
// required, f is a check box with the data values Y and N, and h does not ask for the criteria
// dialog and has a quote in its database name, written with the escape ~\".
const std::u16string kCriteriaBase = Def(
    u"table(column=(type=char(20) name=a dbname=\"t.a\" criteria.dialog=yes) "
    u"column=(type=number name=b dbname=\"t.b\" criteria.dialog=yes) "
    u"column=(type=char(1) name=f dbname=\"t.f\" criteria.dialog=yes) "
    u"column=(type=char(10) name=h dbname=\"t.h~\"q\") "
    u"retrieve=\"select a, b, f, h from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n"
    u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"10\" width=\"40\" name=b_box criteria.required=yes)\n"
    u"column(band=detail id=3 x=\"100\" y=\"0\" height=\"10\" width=\"40\" name=f_box checkbox.text=\"x\" "
    u"checkbox.on=\"Y\" checkbox.off=\"N\")\n");

// The renderer of every report made while it lives records the imports.
class RecordingImports : public IRPRenderService {
 public:
  std::int32_t SaveAs(void*) override { return -1; }
  std::int32_t Import(std::int32_t, void* data) override {
    const auto* request = static_cast<const RPImportRequest*>(data);
    texts().push_back(request && request->source ? request->source : u"<none>");
    kinds().push_back(request ? request->sourceKind : -1);
    return 1;
  }
  // The renderers are made by a hook and the tests never hold one, so the records are static and
  // shared by all of them. They outlive a test, which is why SetUp clears them.
  static std::vector<std::u16string>& texts() {
    static std::vector<std::u16string> t;
    return t;
  }
  static std::vector<std::int32_t>& kinds() {
    static std::vector<std::int32_t> k;
    return k;
  }
};

// Adds a second report b_ with its own control, a database connection answered by Router, and a
// hook that gives new reports a recording renderer. The criteria dialog works on b_ and opens a
// further report of its own, reached through Criteria, into which the tests type. Neither b_ nor
// its control is in made_, so both are released here.
class CriteriaDialog : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    block_.storage = kvstg_begin(0);
    block_.router = Router;
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    b_ = rpCompile(kCriteriaBase.c_str(), error, nullptr, 0);
    ASSERT_NE(b_, nullptr) << Ascii(error);
    ASSERT_EQ(b_->report->Init(), 1);
    b_->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    b_->dataTable->transaction = &block_;
    base_ = RPRowpaneCtrl::Create();
    base_->report = b_->report;
    previous_ = rpObjectHooks().createService;
    // The hook is a plain function pointer, so the lambda cannot capture anything; this is another
    // reason for the recorder's static lists. Slots other than the renderer get no service. The
    // old hook is saved before it is overwritten and put back in TearDown.
    rpObjectHooks().createService = [](RPRowpane*, RPServiceSlot slot) -> RPRuntimeService* {
      return slot == RPServiceSlot::Renderer ? new RecordingImports : nullptr;
    };
    RecordingImports::texts().clear();
    RecordingImports::kinds().clear();
  }
  void TearDown() override {
    rpObjectHooks().createService = previous_;
    delete base_;
    // A test may already have destroyed the report, so the list of live reports is asked before
    // the pointer is used. The report refers to block_ as its transaction, hence it must be gone
    // before the storage of block_ ends.
    if (b_ && rpLiveContains(b_)) b_->report->Destroy();
    kvstg_end(block_.storage);
    Dialogs::TearDown();
  }
  char16_t* Open() {
    // Each opening gets a fresh duplicate of the select. The result is the select with its WHERE
    // clause, to be freed from b_->storage, or null after Cancel.
    return base_->CriteriaDialog(kvstg_strdup(b_->storage, b_->dataTable->retrieveText, b_->pool), nullptr, nullptr,
                                 nullptr);
  }
  // Control 111 of this dialog is the window of the criteria report. The pointer is good only
  // while the dialog is open.
  static RPInstance* Criteria(kvp::HWND d) { return rpInstanceOfWindow(usr::get_dlg_item(d, 111)); }
  static bool Type(RPInstance* q, std::int32_t column, const char16_t* text, std::int32_t row = 1) {
    // The value is written straight into the table, without keystrokes or the edit control.
    // Columns count from 1, while SetItemText takes rows from 0, so the default row 1 is passed on
    // as 0.
    return q->dataTable->tableObject->SetItemText(text, column, row - 1, 0) == 1;
  }
  static std::u16string Describe(RPInstance* q, const char16_t* request) {
    char16_t* text = rpDescribeRequest(q->report, request);
    std::u16string out = text ? text : u"<none>";
    if (text) kvstg_fee(q->storage, text);
    return out;
  }
  KvDbRequest block_{};
  RPInstance* b_ = nullptr;
  RPRowpaneCtrl* base_ = nullptr;
  RPRuntimeService* (*previous_)(RPRowpane*, RPServiceSlot) = nullptr;
};

// The criteria report's columns follow the base report's: database names
// (escaped), hidden columns that take no part, a check box as the list of
// its data values, a required column underlined.
TEST_F(CriteriaDialog, TheCriteriaAttributesOfTheColumns) {
  // Starts at a value that is no column number, so the 1 found afterwards must have been written
  // by the call.
  std::int32_t first = -1;
  const std::u16string text = rpCriteriaAttributes(b_, b_->report, &first);
  EXPECT_EQ(first, 1);
  // Several pieces reach over a border, such as the end of column 1 followed by #2.dbname, and so
  // also fix the order of the attributes. The check box of f, on Y and off N, turns into the
  // values Y/N/. Column h is hidden and taken out of the tab order, and gets no alignment, which
  // the last check confirms.
  for (const char16_t* piece :
       {u"#1.dbname=\"t.a\" #1.alignment=0 column_1_t.alignment=0 ", u"#1.criteria.override_edit=yes #2.dbname",
        u"#2.criteria.required=yes column_2_t.font.underline=1 ",
        u"#3.ddlb.limit=0 #3.ddlb.allowedit=yes #3.ddlb.case=any #3.ddlb.autohscroll=yes #3.ddlb.useasborder=no ",
        u"#3.values=\"Y/N/\" ", u"#4.dbname=\"t.h~\"q\" #4.visible=0 #4.tabsequence=0 "})
    EXPECT_NE(text.find(piece), std::u16string::npos) << Ascii(piece) << "\n" << Ascii(text);
  EXPECT_EQ(text.find(u"#4.alignment"), std::u16string::npos);
}

TEST_F(CriteriaDialog, EnterAcceptsAndTheCriteriaAreKept) {
  std::vector<std::u16string> seen;
  Script([&](kvp::HWND d) {
    RPInstance* q = Criteria(d);
    ASSERT_NE(q, nullptr);
    seen.push_back((q->stateFlags & RP_STATE_QUERYMODE) ? u"query mode" : u"data");
    // The quote in the name of h was written with an escape in the syntax. Describe gives it back
    // plain, as t.h"q, which shows that it survived being written into the criteria report and
    // compiled again.
    seen.push_back(Describe(q, u"#4.visible") + u" " + Describe(q, u"#4.dbname"));
    EXPECT_TRUE(Type(q, 1, u"smith"));
    click(d, kvp::IDOK);  // the required column is empty: message 33, the dialog stays
    seen.push_back(usr::is_window(d) ? u"open" : u"closed");
    EXPECT_TRUE(Type(q, 2, u"5"));
    q->report->NotifyOwner(2308);  // Enter in the criteria report
  });
  char16_t* select = Open();
  ASSERT_NE(select, nullptr);
  // Values typed without an operator mean equality. The char column's value is quoted and the
  // numeric one is not, and two columns filled in one row are joined with and: smith and 5 give a
  // = 'smith' and b =  5.
  EXPECT_EQ(std::u16string(select), u"select a, b, f, h from t where (((a = 'smith') and (b =  5)))");
  kvstg_fee(b_->storage, select);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"query mode", u"0 t.h\"q", u"open"}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], u"One or more values for 'B' must be provided. Only equality (=) is allowed.");
  ASSERT_NE(b_->keptCriteria, nullptr);
  // Copied into a string of its own, because the comparison after the second opening needs the
  // text as it is now.
  const std::u16string kept = b_->keptCriteria;
  EXPECT_NE(kept.find(u"smith"), std::u16string::npos) << Ascii(kept);

  // The next opening imports the kept criteria as text; Cancel gives none
  // and keeps them.
  RecordingImports::texts().clear();
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(RecordingImports::texts(), std::vector<std::u16string>{kept});
  // Only texts was cleared before the second opening, not kinds. A single entry here therefore
  // also shows that the first opening, when no criteria had been kept, imported nothing.
  EXPECT_EQ(RecordingImports::kinds(), std::vector<std::int32_t>{2});
  ASSERT_NE(b_->keptCriteria, nullptr);
  EXPECT_EQ(std::u16string(b_->keptCriteria), kept);
}

// The retrieval asks the control's criteria dialog and runs what it gives.
TEST_F(CriteriaDialog, TheRetrievalAsksTheDialog) {
  RPDataServices* before = rpSetDataServices(nullptr);
  rpInstallControlDataServices();
  // This report has no window that would set its control, so the link is made by hand. It is
  // cleared again at the end, because TearDown deletes the control before the report and the
  // report would be left with a dangling pointer.
  b_->control = static_cast<IRPRowpaneCtrl*>(base_);
  Script([](kvp::HWND d) {
    RPInstance* q = Criteria(d);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(Type(q, 2, u"7"));
    click(d, kvp::IDOK);
  });
  char16_t* select = nullptr;
  EXPECT_TRUE(rpDataServices().PromptCriteria(b_, &select));
  ASSERT_NE(select, nullptr);
  EXPECT_EQ(std::u16string(select), u"select a, b, f, h from t where (((b =  7)))");
  kvstg_fee(b_->storage, select);
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  select = nullptr;
  EXPECT_FALSE(rpDataServices().PromptCriteria(b_, &select));
  EXPECT_EQ(select, nullptr);
  b_->control = nullptr;
  rpSetDataServices(before);
}

// The export finds the control of a report window and runs its dialog over
// a copy of the host's SELECT; a window without a report gets none.
TEST_F(CriteriaDialog, TheExportRunsTheDialogOfAWindow) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* w = rpCompile(kCriteriaBase.c_str(), error, nullptr, 0);
  ASSERT_NE(w, nullptr) << Ascii(error);
  kvp::HWND parent = Parent();
  void* window = rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 100, parent, 1, nullptr, w);
  ASSERT_NE(window, nullptr);
  made_.push_back(w);
  w->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  w->dataTable->transaction = &block_;
  // Here the control comes with the window; unlike in the other criteria tests nothing is linked
  // by hand.
  ASSERT_NE(w->control, nullptr);
  Script([](kvp::HWND d) {
    RPInstance* q = Criteria(d);
    ASSERT_NE(q, nullptr);
    EXPECT_TRUE(Type(q, 2, u"7"));
    click(d, kvp::IDOK);
  });
  const char16_t select[] = u"select a, b, f, h from t";
  char16_t* out = rpQryDialog(window, select, nullptr, nullptr, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string(out), u"select a, b, f, h from t where (((b =  7)))");
  EXPECT_EQ(std::u16string(select), u"select a, b, f, h from t");  // the host's text stays the host's
  kvstg_fee(w->storage, out);
  EXPECT_EQ(rpQryDialog(parent, select, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(rpQryDialog(nullptr, select, nullptr, nullptr, nullptr), nullptr);
}

// The criteria page of a host's property sheet: the criteria report on the
// page, Apply refused while a required column is empty, then accepted and
// kept; the host takes the kept criteria back, and nothing once the base
// window is gone.
TEST_F(CriteriaDialog, ThePropertyPageKeepsTheCriteriaForTheHost) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* w = rpCompile(kCriteriaBase.c_str(), error, nullptr, 0);
  ASSERT_NE(w, nullptr) << Ascii(error);
  void* window = rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 100, Parent(), 1, nullptr, w);
  ASSERT_NE(window, nullptr);
  made_.push_back(w);
  w->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  w->dataTable->transaction = &block_;

  char16_t* criteria = nullptr;
  int applied = 0;
  static int* s_applied = nullptr;
  // The apply callback takes no context and cannot capture, so it reaches the counter through this
  // static pointer. It is assigned separately because a static's initializer runs just once, while
  // the local counter is a new variable each time the test runs.
  s_applied = &applied;
  // The record links host and page: it travels to the dialog procedure in lParam and names the
  // base window, the callback and the place for the resulting text. The page keeps using it, so it
  // must outlive the sheet. The text handed back belongs to the storage given here, not to the
  // report's.
  RPCriteriaPage record{};
  record.baseWindow = window;
  record.storage = block_.storage;
  record.apply = [](RPCriteriaPage*) { ++*s_applied; };
  record.criteria = &criteria;
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.hInstance = rpDialogModule();
  // A small integer in the pointer is a resource id and not an address, the usual Windows
  // convention; it is looked up in the module set above.
  page.pszTemplate = reinterpret_cast<const char16_t*>(std::uintptr_t{16});
  page.pfnDlgProc = RP_PSXcritDlgProc;
  page.lParam = reinterpret_cast<kvp::LPARAM>(&record);
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // PSH_PROPSHEETPAGE says that ppsp points at page structures rather than handles. PSH_MODELESS
  // makes the call return the sheet's window at once, so this test drives it directly and needs no
  // Script.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
  header.hwndParent = Parent();
  header.pszCaption = u"Criteria";
  header.nPages = 1;
  header.ppsp = &page;
  auto sheet = reinterpret_cast<kvp::HWND>(KVPropertySheet(&header));
  ASSERT_NE(sheet, nullptr);
  usr::show_window(sheet, kvp::SW_SHOW);
  auto current = reinterpret_cast<kvp::HWND>(usr::send_message(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(current, nullptr);
  RPInstance* q = rpInstanceOfWindow(usr::get_dlg_item(current, 111));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->stateFlags & RP_STATE_QUERYMODE);
  EXPECT_TRUE(record.flags & RP_CRITERIA_PAGE_BUILT);

  EXPECT_TRUE(Type(q, 1, u"smith"));
  usr::send_message(sheet, PSM_APPLY, 0, 0);
  // The page's answer to Apply is read from the sheet's message result: 0 for refused, 1 for
  // accepted. After the refusal nothing may have been kept, and the accepted Apply below is the
  // only one that reaches the callback.
  EXPECT_EQ(usr::get_window_long_ptr(sheet, kvp::DWLP_MSGRESULT), 0);  // refused: B is required
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(w->keptCriteria, nullptr);
  EXPECT_TRUE(Type(q, 2, u"5"));
  usr::send_message(sheet, PSM_CHANGED, reinterpret_cast<kvp::WPARAM>(current), 0);  // Apply enabled
  usr::send_message(sheet, PSM_APPLY, 0, 0);
  EXPECT_EQ(usr::get_window_long_ptr(sheet, kvp::DWLP_MSGRESULT), 1);
  EXPECT_EQ(applied, 1);
  ASSERT_NE(w->keptCriteria, nullptr);
  EXPECT_NE(std::u16string(w->keptCriteria).find(u"smith"), std::u16string::npos);

  // The update writes the kept criteria to the address in record.criteria and returns the same
  // pointer, so there is one text to free and not two.
  char16_t* back = rpInvokeCriteriaUpdate(&record);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back, criteria);
  EXPECT_EQ(std::u16string(criteria), std::u16string(w->keptCriteria));
  EXPECT_TRUE(record.flags & RP_CRITERIA_PAGE_HANDED_BACK);

  usr::destroy_window(sheet);
  EXPECT_EQ(record.dialogContext, nullptr);  // the page let go of its context
  // The record still names this window after it is destroyed. The update must notice that and
  // return null without touching the text handed out before, which remains the host's to free.
  usr::destroy_window(static_cast<kvp::HWND>(window));
  EXPECT_EQ(rpInvokeCriteriaUpdate(&record), nullptr);
  EXPECT_NE(criteria, nullptr);  // the host's text stays as it was
  kvstg_fee(block_.storage, criteria);
}

// The sort dialog over the fixture's report: the source columns in 112,
// the keys in 111.
class SortDialog : public Dialogs {
 protected:
  // The window layer's data services, as in the shipped engine: the lists
  // lay their rows out as they change.
  void SetUp() override {
    Dialogs::SetUp();
    // Passing null returns the services in force, which are kept for TearDown, before the
    // control's own are installed.
    before_ = rpSetDataServices(nullptr);
    rpInstallControlDataServices();
  }
  void TearDown() override {
    rpSetDataServices(before_);
    Dialogs::TearDown();
  }
  RPDataServices* before_ = nullptr;
  static RPInstance* List(kvp::HWND d, std::int32_t id) { return rpInstanceOfWindow(usr::get_dlg_item(d, id)); }
  // Joins the fields of each row with |, leaving out the last column of the table. The column list
  // so shows one field per row, and the key list two, the expression and its direction: b|a is b
  // ascending. A null item reads as empty; the others are allocated from the list's storage and
  // freed here.
  static std::vector<std::u16string> Rows(kvp::HWND d, std::int32_t id) {
    std::vector<std::u16string> out;
    RPInstance* q = List(d, id);
    for (std::int32_t row = 1; q && row <= q->dataTable->primaryBuffer->rowCount; ++row) {
      std::u16string line;
      for (std::int32_t c = 1; c < q->dataTable->columnCount; ++c) {
        char16_t* text = nullptr;
        std::int32_t length = 0;
        tblGetItemString(q, 0, row, c, &text, 0, 0, &length, nullptr, 0);
        line += (c > 1 ? u"|" : u"") + std::u16string(text ? text : u"");
        if (text) kvstg_fee(q->storage, text);
      }
      out.push_back(line);
    }
    return out;
  }
  // A click on a row of a list (the click's point search found the row and
  // the object), then the mouse let go over the top of the keys, their
  // bottom (past the last key) or outside them.
  enum Where { kTop, kBottom, kOutside };
  static void Drag(kvp::HWND d, std::int32_t from, std::int32_t row, Where where) {
    RPInstance* q = List(d, from);
    // No real mouse click takes place, so the result of the point search is filled in by hand
    // before the notification is sent. Taking the object of column 1 makes it a click on the text
    // of the row, which starts a drag.
    q->view.foundRow = row;
    q->view.foundObject = q->dataTable->columns[1].object;
    usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(from), 1281),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, from)));
    kvp::HWND keys = usr::get_dlg_item(d, 111);
    kvp::gdi::Rect client{};
    usr::get_client_rect(keys, &client);
    // The points lie 2 pixels inside the top or the bottom edge of the key list, or 20 above it.
    // They are turned into screen coordinates for the cursor. The move and the button release
    // carry 0 as their position, so where the drop lands is decided by the cursor alone.
    kvp::gdi::Point p{5, where == kTop ? 2 : where == kBottom ? client.bottom - 2 : -20};
    usr::client_to_screen(keys, &p);
    usr::set_cursor_pos(p.x, p.y);
    usr::send_message(d, kvp::WM_MOUSEMOVE, 0, 0);
    usr::send_message(d, kvp::WM_LBUTTONUP, 0, 0);
  }
  static void SetKey(kvp::HWND d, std::int32_t row, const char16_t* text) {
    tblSetItemValue(List(d, 111), 0, RP_TYPE_CHAR, row, 1, text);
  }
  char16_t* Run() {
    // An address no call would return, so that a null afterwards must have been written by the
    // dialog. The return code is kept in last_ for the tests that look at it.
    char16_t* text = reinterpret_cast<char16_t*>(1);
    last_ = control_->SortDialog(&text);
    return text;
  }
  std::int32_t last_ = -1;
};

TEST_F(SortDialog, KeysAreDraggedInMovedAndOut) {
  ASSERT_EQ(r_->report->SetSort(u"a D"), 1);
  std::vector<std::vector<std::u16string>> seen;
  Script([&](kvp::HWND d) {
    ASSERT_NE(List(d, 111), nullptr);
    ASSERT_NE(List(d, 112), nullptr);
    seen.push_back(Rows(d, 112));
    seen.push_back(Rows(d, 111));
    // The keys go from a d to b a, a d and then b a, a d, #3 a; a column dragged in starts
    // ascending. Moving row 1 to the end gives a d, #3 a, b a, so the unnamed column is row 2 when
    // it is dragged out. What remains reads "a d b a ", each key followed by its direction and a
    // blank.
    Drag(d, 112, 2, kTop);  // b before the first key
    Drag(d, 112, 3, kBottom);  // the unnamed column after the last
    seen.push_back(Rows(d, 111));
    seen.push_back(Rows(d, 112));  // the columns stay
    Drag(d, 111, 1, kBottom);  // b to the end
    Drag(d, 111, 2, kOutside);  // the unnamed column out of the keys
    seen.push_back(Rows(d, 111));
    click(d, kvp::IDOK);
  });
  char16_t* text = Run();
  EXPECT_EQ(last_, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"a d b a ");
  kvstg_fee(r_->storage, text);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], (std::vector<std::u16string>{u"a", u"b", u"#3 /* t.city */"}));
  ASSERT_EQ(seen[1].size(), 1u);
  EXPECT_EQ(seen[1][0].back(), u'd');
  EXPECT_EQ(seen[2], (std::vector<std::u16string>{u"b|a", seen[1][0], u"#3 /* t.city */|a"}));
  EXPECT_EQ(seen[3], seen[0]);
  EXPECT_EQ(seen[4], (std::vector<std::u16string>{seen[1][0], u"b|a"}));
}

TEST_F(SortDialog, TheKeysAreChecked) {
  // OK without keys gives a blank; Cancel no text.
  Script([](kvp::HWND d) { click(d, kvp::IDOK); });
  char16_t* text = Run();
  EXPECT_EQ(last_, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u" ");
  kvstg_fee(r_->storage, text);
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  EXPECT_EQ(Run(), nullptr);
  EXPECT_EQ(last_, 0);

  // A key of blanks is dropped; one that does not compile stops OK with
  // message 66 until it is mended. A click on a key's direction drags
  // nothing.
  std::vector<std::u16string> keysAfterClick;
  Script([&](kvp::HWND d) {
    Drag(d, 112, 1, kTop);
    Drag(d, 112, 2, kBottom);
    RPInstance* keys = List(d, 111);
    keys->view.foundRow = 1;
    keys->view.foundObject = keys->dataTable->columns[2].object;
    // Sent directly instead of through Drag, which would point at column 1. On the direction
    // column the click turns a into d, and the button release that follows must find no drag to
    // finish.
    usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(111, 1281), 0);
    usr::send_message(d, kvp::WM_LBUTTONUP, 0, 0);
    keysAfterClick = Rows(d, 111);  // the direction turned over, no drag
    SetKey(d, 1, u"   ");
    SetKey(d, 2, u"nosuch(");
    click(d, kvp::IDOK);
    // Still row 2: the refused OK left the list alone, blank key included. Only the accepted OK
    // leaves the blank key out, so the result holds b * 2 with the direction a that row had from
    // the start.
    SetKey(d, 2, u"b * 2");
    click(d, kvp::IDOK);
  });
  text = Run();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"b * 2 a ");  // the blank key (row 1) dropped
  kvstg_fee(r_->storage, text);
  EXPECT_EQ(keysAfterClick, (std::vector<std::u16string>{u"a|d", u"b|a"}));
  // the compiler's message, then the dialog's
  EXPECT_EQ(boxes(), (std::vector<std::u16string>{u"Expression is not valid.", u"Sort statement is invalid."}));
}

// A sort or a filter set without a text asks the user through the dialogs.
TEST_F(SortDialog, SortAndFilterWithoutATextAskTheUser) {
  // Unlinks the control in its destructor, so that this also happens when a failing ASSERT leaves
  // the test early. TearDown deletes the control, and the report must not point at it by then.
  struct Attached {
    RPInstance* r;
    ~Attached() { r->control = nullptr; }
  } attached{r_};
  r_->control = static_cast<IRPRowpaneCtrl*>(control_);
  Script([](kvp::HWND d) {
    // One step serves both calls and tells the dialogs apart by their title.
    if (usr::get_window_text(d) == u"Specify Filter") {
      usr::set_dlg_item_text(d, 103, u"b > 1");
    } else {
      Drag(d, 112, 2, kTop);
    }
    click(d, kvp::IDOK);
  });
  // The two calls differ in what they return for success: tblSetFilter gives 0 and SetSort gives
  // 1. Both give -1 when the user cancels.
  EXPECT_EQ(tblSetFilter(r_, nullptr), 0);
  ASSERT_NE(r_->dataTable->filterBuffer, nullptr);
  ASSERT_NE(r_->dataTable->filterBuffer->filter, nullptr);
  EXPECT_EQ(std::u16string(r_->dataTable->filterBuffer->filter->text), u"b > 1");
  EXPECT_EQ(r_->report->SetSort(nullptr), 1);
  ASSERT_NE(r_->dataTable->sortKeys, nullptr);
  EXPECT_EQ(r_->dataTable->sortKeys->count, 1);
  // Cancel keeps both.
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  EXPECT_EQ(tblSetFilter(r_, nullptr), -1);
  EXPECT_EQ(r_->report->SetSort(nullptr), -1);
  EXPECT_EQ(r_->dataTable->sortKeys->count, 1);
}

// Five arguments, while the dialog has four rows, so the last one can be reached only by
// scrolling. Texts, numbers, a date and two arrays cover single and multiple values.
const std::u16string kArguments = Def(
    u"table(column=(type=char(20) name=a dbname=\"t.a\") retrieve=\"select a from t where a = :s\" "
    u"arguments=((\"s\", string) (\"n\", number) (\"names\", stringlist) (\"d\", date) (\"m\", numberlist)))\n");

// A host settings service that keeps what it was given.
class Memory : public RPArgumentMemory {
 public:
  // There is one slot, whatever the key; the lists of keys show what was asked for. With nothing
  // kept the answer is false and the output vectors stay as they were.
  bool Load(RPInstance*, const std::u16string& key, std::int32_t, std::vector<std::u16string>* values,
            std::vector<bool>* present) override {
    loaded.push_back(key);
    if (!kept) return false;
    *values = values_;
    *present = present_;
    return true;
  }
  void Save(RPInstance*, const std::u16string& key, const std::vector<std::u16string>& values,
            const std::vector<bool>& present) override {
    saved.push_back(key);
    values_ = values;
    present_ = present;
    kept = true;
  }
  void Forget(RPInstance*, const std::u16string& key) override {
    forgotten.push_back(key);
    kept = false;
  }
  bool kept = false;
  std::vector<std::u16string> loaded, saved, forgotten;
  std::vector<std::u16string> values_;
  std::vector<bool> present_;
};

// Adds a report with retrieval arguments and its own control, both released here, and helpers for
// keyboard input. Rows of the dialog lie five ids apart: 111 to 114 are number, name, type and
// value of the first, 124 is the value of the third, and 126, 127 and 129 belong to the fourth. A
// row's controls show different arguments as the dialog scrolls.
class ArgumentsDialog : public Dialogs {
 protected:
  void SetUp() override {
    Dialogs::SetUp();
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    a_ = rpCompile(kArguments.c_str(), error, nullptr, 0);
    ASSERT_NE(a_, nullptr) << Ascii(error);
    ASSERT_EQ(a_->report->Init(), 1);
    a_->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    args_ = RPRowpaneCtrl::Create();
    args_->report = a_->report;
  }
  void TearDown() override {
    delete args_;
    if (a_ && rpLiveContains(a_)) a_->report->Destroy();
    Dialogs::TearDown();
  }
  static void hold(std::int32_t vk, bool down) {
    std::uint8_t keys[256] = {};
    // The whole table is read first so that the other keys keep their state; the high bit marks a
    // key as down.
    usr::get_keyboard_state(keys);
    keys[vk] = down ? 0x80 : 0;
    usr::set_keyboard_state(keys);
  }
  // The key goes straight to the edit and not through a message loop, so the dialog manager's own
  // Tab handling plays no part. The modifiers are released afterwards, or the next key would still
  // count as pressed with Ctrl or Shift.
  static void key(kvp::HWND edit, std::int32_t vk, bool control = false, bool shift = false) {
    if (control) hold(kvp::VK_CONTROL, true);
    if (shift) hold(kvp::VK_SHIFT, true);
    usr::send_message(edit, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(vk), 0);
    if (control) hold(kvp::VK_CONTROL, false);
    if (shift) hold(kvp::VK_SHIFT, false);
  }
  static std::int32_t focused() { return usr::get_dlg_ctrl_id(usr::get_focus()); }
  RPInstance* a_ = nullptr;
  RPRowpaneCtrl* args_ = nullptr;
};

TEST_F(ArgumentsDialog, RowsScrollOverFiveArguments) {
  std::vector<std::u16string> seen;
  std::int32_t low = -1, high = -1;
  bool barShown = false;
  std::vector<std::int32_t> focus;
  Script([&](kvp::HWND d) {
    kvp::HWND bar = usr::get_dlg_item(d, 130);
    barShown = usr::is_window_visible(bar);
    // Five arguments over four rows leave one line to scroll, hence a range of 0 to 1.
    usr::get_scroll_range(bar, kvp::SB_CTL, &low, &high);
    seen.push_back(usr::get_dlg_item_text(d, 112) + u"/" + usr::get_dlg_item_text(d, 113));
    usr::set_dlg_item_text(d, 114, u"abc");
    // Ctrl+End shows the last four and focuses the fourth row.
    key(usr::get_dlg_item(d, 114), kvp::VK_END, true);
    seen.push_back(usr::get_dlg_item_text(d, 111) + u" " + usr::get_dlg_item_text(d, 112) + u" .. " +
                   usr::get_dlg_item_text(d, 126) + u" " + usr::get_dlg_item_text(d, 127));
    focus.push_back(focused());
    // Tab from the fourth row while the last argument is shown goes to OK.
    key(usr::get_dlg_item(d, 129), kvp::VK_TAB);
    focus.push_back(focused());
    key(usr::get_dlg_item(d, 114), kvp::VK_HOME, true);
    // Tab from the fourth row while more follow scrolls one line.
    usr::set_focus(usr::get_dlg_item(d, 129));
    key(usr::get_dlg_item(d, 129), kvp::VK_TAB);
    seen.push_back(usr::get_dlg_item_text(d, 111) + u" " + usr::get_dlg_item_text(d, 112));
    focus.push_back(focused());
    // Row 1 now shows argument 2: Null empties it, typing clears Null.
    usr::set_dlg_item_text(d, 114, u"7");
    // The box is ticked before the click, because the click only sends the notification and the
    // handler must find the new state.
    usr::check_dlg_button(d, 135, 1);
    click(d, 135);
    seen.push_back(u"[" + usr::get_dlg_item_text(d, 114) + u"]");
    usr::set_dlg_item_text(d, 114, u"8");
    seen.push_back(usr::is_dlg_button_checked(d, 135) ? u"null" : u"value");
    key(usr::get_dlg_item(d, 114), kvp::VK_HOME, true);
    // Back at the top, the third row is names and the fourth is d. After Ctrl+End the fourth row
    // is m, so control 129 is filled twice for different arguments, and the dialog must keep the
    // date while it is scrolled away.
    usr::set_dlg_item_text(d, 124, u"1, 2 '3 4'");  // names
    usr::set_dlg_item_text(d, 129, u"2024-03-05");  // d
    key(usr::get_dlg_item(d, 129), kvp::VK_END, true);
    usr::set_dlg_item_text(d, 129, u"1 2.5");  // m
    click(d, kvp::IDOK);
  });
  RPRetrieveArgs* block = nullptr;
  ASSERT_EQ(args_->RetrievalArgumentsDialog(&block), 1);
  EXPECT_TRUE(barShown);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"s/String", u"2 n .. 5 m", u"2 n", u"[]", u"value"}));
  EXPECT_EQ(focus, (std::vector<std::int32_t>{129, 1, 129}));
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->count, 5);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(block->entries[0].value)), u"abc");
  // A single value has RP_SINGLE_VALUE as its count and a pointer straight to the value. An array
  // has its number of elements and a pointer to an array of pointers, so names needs one more step
  // than n. The 8 typed after Null was cleared is what counts for n, not the 7.
  EXPECT_EQ(block->entries[1].count, RP_SINGLE_VALUE);
  EXPECT_EQ(*static_cast<const double*>(block->entries[1].value), 8.0);
  ASSERT_EQ(block->entries[2].count, 3);
  auto** names = static_cast<char16_t**>(block->entries[2].value);
  EXPECT_EQ(std::u16string(names[2]), u"3 4");
  EXPECT_EQ(block->entries[3].type, 4);
  EXPECT_EQ(static_cast<const SHTime*>(block->entries[3].value)->day, 5);
  ASSERT_EQ(block->entries[4].count, 2);
  EXPECT_EQ(*static_cast<double**>(block->entries[4].value)[1], 2.5);
}

TEST_F(ArgumentsDialog, ValuesMustConvertAndCancelAllIsKept) {
  // An array without a value, then a date that does not parse: a message
  // each, the dialog stays.
  Script([](kvp::HWND d) {
    click(d, kvp::IDOK);
    usr::set_dlg_item_text(d, 124, u"x");
    usr::set_dlg_item_text(d, 129, u"no date");
    click(d, kvp::IDOK);
    click(d, 133);  // Cancel All
  });
  RPRetrieveArgs* block = nullptr;
  EXPECT_EQ(args_->RetrievalArgumentsDialog(&block), 0);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(boxes(), (std::vector<std::u16string>{u"Please supply argument 'names' with a value.",
                                                  u"Retrieve argument 4 does not match expected type."}));
  // Both ways of cancelling return 0. Cancel All also leaves this flag on the report, which is how
  // a caller can tell it apart.
  EXPECT_NE(a_->stateFlags & RP_STATE_CANCEL_ALL_ARGUMENTS, 0u);
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  EXPECT_EQ(args_->RetrievalArgumentsDialog(&block), 0);
}

TEST_F(ArgumentsDialog, APreviewRemembersItsArguments) {
  Memory memory;
  // The memory is a local object, so the previous one has to be put back before the test ends.
  RPArgumentMemory* before = rpSetArgumentMemory(&memory);
  a_->messageTitle = kvstg_strdup(a_->storage, u"Preview - emp", a_->pool);
  std::vector<bool> offered;
  Script([&](kvp::HWND d) {
    offered.push_back(usr::is_window_visible(usr::get_dlg_item(d, 134)));
    usr::set_dlg_item_text(d, 114, u"kept");
    // The two arrays must have a value for OK to succeed, so they are filled although the test
    // looks only at the first argument.
    usr::set_dlg_item_text(d, 124, u"a b");
    key(usr::get_dlg_item(d, 114), kvp::VK_END, true);
    usr::set_dlg_item_text(d, 129, u"1");
    usr::check_dlg_button(d, 134, 1);
    click(d, kvp::IDOK);
  });
  RPRetrieveArgs* block = nullptr;
  ASSERT_EQ(args_->RetrievalArgumentsDialog(&block), 1);
  EXPECT_EQ(memory.saved, std::vector<std::u16string>{u"RetrieveArg\\Preview - emp"});
  std::u16string shown;
  Script([&](kvp::HWND d) {
    shown = usr::get_dlg_item_text(d, 114);
    // The second entry is the state of the remember box, not its visibility: opened again under
    // the same title, the dialog has it ticked already.
    offered.push_back(usr::is_dlg_button_checked(d, 134) != 0);
    click(d, kvp::IDCANCEL);
  });
  EXPECT_EQ(args_->RetrievalArgumentsDialog(&block), 0);
  EXPECT_EQ(shown, u"kept");
  // Another title offers nothing.
  a_->messageTitle = kvstg_strdup(a_->storage, u"emp", a_->pool);
  Script([&](kvp::HWND d) {
    offered.push_back(usr::is_window_visible(usr::get_dlg_item(d, 134)));
    click(d, kvp::IDCANCEL);
  });
  EXPECT_EQ(args_->RetrievalArgumentsDialog(&block), 0);
  EXPECT_EQ(offered, (std::vector<bool>{true, true, false}));
  rpSetArgumentMemory(before);
}

// A retrieval without its arguments asks the control's dialog for them.
TEST_F(ArgumentsDialog, TheRetrievalAsksTheDialog) {
  RPDataServices* before = rpSetDataServices(nullptr);
  rpInstallControlDataServices();
  a_->control = static_cast<IRPRowpaneCtrl*>(args_);
  Script([](kvp::HWND d) {
    usr::set_dlg_item_text(d, 124, u"x y");
    key(usr::get_dlg_item(d, 114), kvp::VK_END, true);
    usr::set_dlg_item_text(d, 129, u"3");
    click(d, kvp::IDOK);
  });
  RPRetrieveArgs* block = nullptr;
  EXPECT_TRUE(rpDataServices().PromptArguments(a_, &block));
  ASSERT_NE(block, nullptr);
  // Only the two arrays were filled in; the block still has an entry for every argument, the empty
  // ones included.
  EXPECT_EQ(block->count, 5);
  Script([](kvp::HWND d) { click(d, kvp::IDCANCEL); });
  block = nullptr;
  EXPECT_FALSE(rpDataServices().PromptArguments(a_, &block));
  a_->control = nullptr;
  rpSetDataServices(before);
}

TEST_F(ArgumentsDialog, ArrayTexts) {
  RPRetrieveArg entry{};
  // Blanks and commas separate elements, and quotes keep a blank inside one. When the comma is
  // given as the decimal sign it no longer separates, so 1,5 2,5 is two numbers and not four.
  EXPECT_TRUE(rpArgParseArrayText(a_, 1, u"1, 2 '3 4'", u'.', &entry));
  ASSERT_EQ(entry.count, 3);
  auto** texts = static_cast<char16_t**>(entry.value);
  EXPECT_EQ(std::u16string(texts[0]), u"1");
  EXPECT_EQ(std::u16string(texts[1]), u"2");
  EXPECT_EQ(std::u16string(texts[2]), u"3 4");
  rpArgFreeBlockEntry(a_, &entry);
  EXPECT_TRUE(rpArgParseArrayText(a_, 2, u"1,5 2,5", u',', &entry));
  ASSERT_EQ(entry.count, 2);
  EXPECT_EQ(*static_cast<double**>(entry.value)[0], 1.5);
  EXPECT_EQ(*static_cast<double**>(entry.value)[1], 2.5);
  rpArgFreeBlockEntry(a_, &entry);
  // One bad element makes the whole array fail. The entry is freed even so, before it is used
  // again. An empty text below is no failure, just an array of no elements.
  EXPECT_FALSE(rpArgParseArrayText(a_, 2, u"1 x", u'.', &entry));
  rpArgFreeBlockEntry(a_, &entry);
  EXPECT_TRUE(rpArgParseArrayText(a_, 1, u"", u'.', &entry));
  EXPECT_EQ(entry.count, 0);
  bool converted = false;
  void* d = rpArgValueFromText(a_, 10, u"12.50", &converted);
  EXPECT_TRUE(converted);
  kvstg_fee(a_->storage, d);
  // A text that does not convert is reported through the flag, and the returned pointer is freed
  // in that case too.
  d = rpArgValueFromText(a_, 10, u"twelve", &converted);
  EXPECT_FALSE(converted);
  kvstg_fee(a_->storage, d);
}

// Numbers typed with the separators of the "intl" settings read the same
// under the "C" locale and under a comma locale.
TEST_F(ArgumentsDialog, NumbersReadWithTheSeparatorsOfTheSettings) {
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  // Writing the settings is not enough: the shared values and the engine's separators are read
  // again, in this order, before they apply. The same two calls at the end follow the removal of
  // the settings, so that later tests do not read numbers with a decimal comma.
  kvshared_intl();
  rpReadEngineSeparators();
  kvshared::locale::testing::UnderTheCAndACommaLocale([&] {
    // In 1.234,5 the point only groups digits and the comma is the decimal sign, giving 1234.5.
    // For 3,14x the number in front is still returned, but the flag is false because of the rest,
    // so a caller must look at the flag and not at the value.
    for (const auto& [text, value, ok] : std::vector<std::tuple<const char16_t*, double, bool>>{
             {u"3,14", 3.14, true}, {u"-0,5", -0.5, true}, {u"1.234,5", 1234.5, true}, {u"1e3", 1000.0, true},
             {u"3,14x", 3.14, false}}) {
      bool converted = false;
      void* d = rpArgValueFromText(a_, 2, text, &converted);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(*static_cast<const double*>(d), value);
      EXPECT_EQ(converted, ok);
      kvstg_fee(a_->storage, d);
    }
    // An array's elements take the separator they are given.
    RPRetrieveArg entry{};
    ASSERT_TRUE(rpArgParseArrayText(a_, 2, u"1,5 2,5", u',', &entry));
    ASSERT_EQ(entry.count, 2);
    EXPECT_EQ(*static_cast<double**>(entry.value)[0], 1.5);
    EXPECT_EQ(*static_cast<double**>(entry.value)[1], 2.5);
    rpArgFreeBlockEntry(a_, &entry);
  });
  // A null value removes the entry instead of storing an empty one.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  kvshared_intl();
  rpReadEngineSeparators();
}

}  // namespace
