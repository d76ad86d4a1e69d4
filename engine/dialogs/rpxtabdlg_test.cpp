// The crosstab definition dialog over a dynamic crosstab that retrieved a
// seeded SQLite table through the ODBC interface, scripted by the dialog
// responder; the re-defined crosstab's cells are checked against the
// sqlite3 shell's GROUP BY.
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/api/rptables.h"
#include "engine/dialogs/rpdialogs.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsynreport.h"
#include "engine/definition/rpexprnode.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpscroller.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtheaderpath.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/gdi/snapshot.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;

// Registering at static initialisation puts the environment in place before the tests run.
// GoogleTest owns and deletes the object; this pointer only borrows it, so that the fixture can
// open its database and Shell can find the directory.
DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvxtabdlg")));

// An owner that handles no event, so the reports run without any script behind them and the tests
// see the engine's own behaviour.
struct Quiet : RPReportOwner {
  bool Handles(RPInstance*, std::int32_t) override { return false; }
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
};

kvp::HDC no_dc() { return nullptr; }

// A null list or one of another kind records a failure and gives an empty vector, so the caller's
// comparison fails too instead of reading through a bad pointer.
std::vector<std::u16string> ListTexts(const RPAttrValue* list) {
  std::vector<std::u16string> out;
  EXPECT_TRUE(list && list->kind == RP_KIND_EXPRLIST);
  const auto* l = list && list->kind == RP_KIND_EXPRLIST ? static_cast<const RPExprListValue*>(list) : nullptr;
  // An item without text still adds an empty string, which keeps positions in the result equal to
  // positions in the list.
  for (std::uint16_t i = 0; l && i < l->count; ++i) out.emplace_back(l->items[i]->text ? l->items[i]->text : u"");
  // Only blanks at the ends go. Blanks inside stay, so "sum(price for crosstab)" has to match
  // letter for letter.
  for (auto& s : out) {
    while (!s.empty() && s.front() == u' ') s.erase(s.begin());
    while (!s.empty() && s.back() == u' ') s.pop_back();
  }
  return out;
}

class CrosstabDialog : public DbReportTest<Quiet> {
 protected:
  void SetUp() override {
    file = Open(*gDrivers, "xtabdlg", u"kvxd");
    // A fatal assertion inside Open returns from Open only, so SetUp has to ask for it before
    // going on.
    if (HasFatalFailure()) return;
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    kvp::testing::reset_all();
    rpInstallScroller();
    rpInstallLiveServices();
    // The services in force are taken out and kept before rpInstallControlDataServices puts in its
    // own; the other way round TearDown would restore the wrong ones.
    previousServices = rpSetDataServices(nullptr);
    rpInstallControlDataServices();
    previousDC = rpSynSetScreenDC(no_dc);
    previousWriter = rpSetTableWriter([](RPRequestContext* w, RPRowpane* report) {
      if (report && report->table) report->table->WriteSyntax(w);
    });
    // The six rows make three city and region pairs: Oslo N 10+20=30, Oslo S 4, Rome S 5+7+1=13.
    // Rome has no N row, so one cell of the crosstab by region stays empty, and Rome 2001 has two
    // rows, so a cell by year needs a real sum.
    Sql(u"create table sales(city varchar(8), year integer, region varchar(4), price integer)");
    for (const char* row : {"'Oslo', 2000, 'N', 10", "'Oslo', 2001, 'N', 20", "'Rome', 2000, 'S', 5",
                            "'Rome', 2001, 'S', 7", "'Rome', 2001, 'S', 1", "'Oslo', 2001, 'S', 4"})
      Sql(u"insert into sales values(" + Wide(row) + u")");
    // The definition report fetches the rows; the dynamic crosstab report
    // generated from it retrieves them again on its own.
    definition = std::make_unique<Compiled>(
        Def(u"rowpane(units=0 processing=4)\n"
            u"table(column=(type=char(8) name=city dbname=\"city\") column=(type=number name=year dbname=\"year\")"
            u" column=(type=char(4) name=region dbname=\"region\") column=(type=number name=price dbname=\"price\")"
            u" retrieve=\"select city, year, region, price from sales\")\n"
            u"crosstab(crosstabonly = yes band = foreground columns = \"year\" rows = \"city\""
            u" values = \"sum(price for crosstab)\")"));
    ASSERT_TRUE(*definition) << Ascii(definition->error);
    RPInstance* c = definition->r;
    c->dataTable->transaction = block;
    // Processing is 0 only while the rows are fetched. It goes back to 4, the value in the
    // definition's text, before rpCrosstabDefDynamic works from this instance.
    c->processing = 0;
    ASSERT_GT(tblRetrieve(c, nullptr), 0) << Ascii(block->message);
    c->processing = 4;
    ASSERT_NE(rpCrosstabDefDynamic(c, &d), nullptr);
    d->dataTable->transaction = block;
    // Clears the option that forbids user prompts; one test below expects a message box.
    d->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
    // The control borrows d's report and does not share its ownership, which is why TearDown
    // deletes the control first and destroys the report after it.
    control = RPRowpaneCtrl::Create();
    control->report = d->report;
  }
  // Undoes SetUp from the end backwards: script, control, the dynamic report, the definition, then
  // the replaced hooks, and the library detach once no report is left.
  void TearDown() override {
    responder.reset();
    delete control;
    // GoogleTest runs TearDown after a failed SetUp as well, so d may still be null; the live
    // check also covers an instance that has already ended.
    if (d && rpLiveContains(d)) d->report->Destroy();
    definition.reset();
    rpSetTableWriter(previousWriter);
    rpSynSetScreenDC(previousDC);
    rpSetDataServices(previousServices);
    kvp::testing::reset_all();
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
    DbReportTest<Quiet>::TearDown();
  }

  // The dialog that opens goes to the step, pictured first.
  void Script(const std::function<void(kvp::HWND)>& step) {
    // The old responder must end before the new one begins. With the second reset alone, the new
    // object would be constructed first and the old one destroyed after it.
    responder.reset();
    // The step is captured by value because the responder outlives this call. Variables the step
    // itself captures by reference must live until the dialog has closed, so each test calls
    // CrosstabDialog in the scope that declares them.
    responder.reset(new kvp::testing::ScopedResponder(usr::ModalKind::Dialog, [step](usr::ModalKind, kvp::HWND w) {
      kvp::gdi::snapshot_window_png(w, KV_DIALOGS_OUT "/dialog_Crosstab_Definition.png");
      step(w);
    }));
  }
  static RPInstance* List(kvp::HWND w, std::int32_t id) { return rpInstanceOfWindow(usr::get_dlg_item(w, id)); }
  // Reads column 1 of a list, whose rows count from 1, so the loop includes rowCount itself. A
  // missing list gives an empty vector.
  static std::vector<std::u16string> Rows(kvp::HWND w, std::int32_t id) {
    std::vector<std::u16string> out;
    RPInstance* q = List(w, id);
    for (std::int32_t row = 1; q && row <= q->dataTable->primaryBuffer->rowCount; ++row) {
      char16_t* text = nullptr;
      std::int32_t length = 0;
      // The text comes back allocated on the list's storage. It is copied into the result and then
      // freed there, once for each row.
      tblGetItemString(q, 0, row, 1, &text, 0, 0, &length, nullptr, 0);
      out.emplace_back(text ? text : u"");
      if (text) kvstg_fee(q->storage, text);
    }
    return out;
  }
  static bool OkEnabled(kvp::HWND w) { return usr::is_window_enabled(usr::get_dlg_item(w, kvp::IDOK)); }
  // A click on a row of a list, then the mouse let go over the bottom of
  // a list (past its last row), or outside every list (to 0).
  static void Drag(kvp::HWND w, std::int32_t from, std::int32_t row, std::int32_t to) {
    RPInstance* q = List(w, from);
    // The hit test's result is written into the view by hand, so the click notification picks this
    // row without a mouse position over it.
    q->view.foundRow = row;
    q->view.foundObject = q->dataTable->columns[1].object;
    usr::send_message(w, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(from), 1281),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(w, from)));
    // Forty pixels above and left of the dialog's client area lies outside every list, which is
    // what a target of 0 stands for.
    kvp::gdi::Point p{-40, -40};
    if (to) {
      kvp::gdi::Rect client{};
      usr::get_client_rect(usr::get_dlg_item(w, to), &client);
      // Two pixels above the lower edge is still inside the list but below its last row when the
      // list is short, so the item is added at the end. A client height of 100 gives y = 98.
      p = {5, client.bottom - 2};
      usr::client_to_screen(usr::get_dlg_item(w, to), &p);
    } else {
      usr::client_to_screen(w, &p);
    }
    // The mouse messages carry 0 as their position, so the drop point reaches the dialog only
    // through the cursor, which has to be moved before they are sent.
    usr::set_cursor_pos(p.x, p.y);
    usr::send_message(w, kvp::WM_MOUSEMOVE, 0, 0);
    usr::send_message(w, kvp::WM_LBUTTONUP, 0, 0);
  }
  // The command goes straight to the dialog and not through the button, so it arrives even while
  // OK is disabled. The first test needs that to show that OK does nothing with a list empty.
  static void Click(kvp::HWND w, std::int32_t id) {
    usr::send_message(w, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::BN_CLICKED),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(w, id)));
  }
  // What the sqlite3 shell prints, a row a line, values separated by "|".
  std::set<std::string> Shell(const std::string& query) {
    // The query stands in double quotes on the command line, so it must not contain any itself.
    // The separator is the one Cells puts between its values.
    const std::string command = "sqlite3 -separator '|' '" + (gDrivers->dir / file).string() + "' \"" + query + "\"";
    // A set leaves the order of the rows out of the comparison. If the pipe does not open, the set
    // stays empty.
    std::set<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      rows.insert(s);
    }
    if (pipe) pclose(pipe);
    return rows;
  }
  // The result as "row|header|value 1|value 2..." lines, one per row and
  // column group (groups without a value in the row left out).
  static std::set<std::string> Cells(const RPDataTable* t, std::int32_t values) {
    // Narrows by cutting each character to a byte, which is enough for the ASCII names in the
    // seeded table.
    auto text = [](const char16_t* p) {
      std::string s;
      for (; p && *p; ++p) s += static_cast<char>(*p);
      return s;
    };
    auto number = [](const void* item) {
      char buffer[32];
      // "%g" prints a double holding 30 as "30", the way the shell prints an integer sum. It keeps
      // six significant digits, so larger test values would no longer match.
      std::snprintf(buffer, sizeof buffer, "%g", item ? *static_cast<const double*>(item) : 0.0);
      return std::string(buffer);
    };
    std::set<std::string> out;
    RPDataBuffer* b = t->primaryBuffer;
    for (std::int32_t row = 0; b && row < b->rowCount; ++row) {
      // Column 1 holds the row's label, and each group after it takes as many columns as there are
      // values. With two values the groups start at 2 and 4, and the bound drops a group whose
      // last column would lie outside the table.
      for (std::uint16_t col = 2; col + values - 1 < t->columnCount; col = static_cast<std::uint16_t>(col + values)) {
        const RPCrosstabHeaders* h = rpCrosstabHeaders(&t->columns[col]);
        // Only columns with exactly one header level count as cells, and the first value alone
        // decides whether a group is left out. Rome under N is skipped here, just as GROUP BY
        // gives no row for it.
        if (!h || h->count != 1 || !b->GetItem(row, col)) continue;
        std::string line = text(static_cast<const char16_t*>(b->GetItem(row, 1))) + "|" + text(h->texts[1]);
        for (std::int32_t v = 0; v < values; ++v) line += "|" + number(b->GetItem(row, col + v));
        out.insert(line);
      }
    }
    return out;
  }
  RPCrosstabDef* Crosstab() { return CrosstabFindObject(d); }

  std::string file;
  // Owns the definition report that d was generated from; TearDown lets it go only after d.
  std::unique_ptr<Compiled> definition;
  RPInstance* d = nullptr;
  RPRowpaneCtrl* control = nullptr;
  std::unique_ptr<kvp::testing::ScopedResponder> responder;
  // This and the two members below keep what SetUp displaced, so that TearDown can put it back for
  // other tests.
  RPDataServices* previousServices = nullptr;
  RPSynScreenDC previousDC = nullptr;
  RPTableWriter previousWriter = nullptr;
};

// The dialog's control ids of its four lists, as List, Rows and Drag take them.
enum : std::int32_t { kColumns = 111, kRows = 112, kValues = 113, kSource = 114 };

// Dragging items: into the values a number is summed and a text counted;
// a value dragged to the rows gives its expression back; the source keeps
// its rows; OK waits for every list to hold an item. Cancel leaves the
// crosstab as it was.
TEST_P(CrosstabDialog, ItemsAreDraggedAndCancelKeepsTheCrosstab) {
  RPCrosstabDef* x = Crosstab();
  ASSERT_NE(x, nullptr);
  // The pointers are kept, not copies of the texts, because Cancel has to bring back the very same
  // lists and table.
  const RPAttrValue* columns = x->columns;
  const RPAttrValue* values = x->values;
  RPDataTable* own = d->dataTable;
  std::vector<std::vector<std::u16string>> seen;
  std::vector<bool> ok;
  Script([&](kvp::HWND w) {
    seen.push_back(Rows(w, kSource));
    seen.push_back(Rows(w, kColumns));
    seen.push_back(Rows(w, kRows));
    seen.push_back(Rows(w, kValues));
    ok.push_back(OkEnabled(w));
    // A number becomes sum(...) and a text count(...). Both land after the existing entry, so the
    // values then read sum, sum, count.
    Drag(w, kSource, 4, kValues);  // price
    Drag(w, kSource, 1, kValues);  // city
    seen.push_back(Rows(w, kValues));
    Drag(w, kValues, 2, kRows);  // sum(price for crosstab) -> price
    seen.push_back(Rows(w, kRows));
    seen.push_back(Rows(w, kValues));
    Drag(w, kColumns, 1, 0);  // year dropped beside the lists: removed
    seen.push_back(Rows(w, kColumns));
    ok.push_back(OkEnabled(w));
    Click(w, kvp::IDOK);  // does nothing with a list empty
    Drag(w, kSource, 2, kColumns);
    ok.push_back(OkEnabled(w));
    seen.push_back(Rows(w, kSource));
    Click(w, kvp::IDCANCEL);
  });
  // The scripted steps run inside this call, so seen and ok are complete when it returns; 0 is its
  // answer to Cancel.
  EXPECT_EQ(control->CrosstabDialog(), 0);
  // Fatal on a wrong size, because the lines below index seen up to 8.
  ASSERT_EQ(seen.size(), 9u);
  const std::vector<std::u16string> sources{u"city", u"year", u"region", u"price"};
  EXPECT_EQ(seen[0], sources);
  EXPECT_EQ(seen[1], std::vector<std::u16string>{u"year"});
  EXPECT_EQ(seen[2], std::vector<std::u16string>{u"city"});
  EXPECT_EQ(seen[3], std::vector<std::u16string>{u"sum(price for crosstab)"});
  EXPECT_EQ(seen[4], (std::vector<std::u16string>{u"sum(price for crosstab)", u"sum(price for crosstab)",
                                                   u"count(city for crosstab)"}));
  EXPECT_EQ(seen[5], (std::vector<std::u16string>{u"city", u"price"}));
  EXPECT_EQ(seen[6], (std::vector<std::u16string>{u"sum(price for crosstab)", u"count(city for crosstab)"}));
  EXPECT_TRUE(seen[7].empty());
  EXPECT_EQ(seen[8], sources);
  EXPECT_EQ(ok, (std::vector<bool>{true, false, true}));
  // The crosstab holds its own lists again, over its own table.
  EXPECT_EQ(x->columns, columns);
  EXPECT_EQ(x->values, values);
  ASSERT_NE(x->columns->text, nullptr);
  EXPECT_EQ(std::u16string(x->columns->text), u"year");
  EXPECT_EQ(d->dataTable, own);
}

// OK re-defines the crosstab from the three lists: a new template, the
// columns made for the regions the data holds, the cells the database's.
TEST_P(CrosstabDialog, OkRedefinesTheCrosstab) {
  RPCrosstabDef* x = Crosstab();
  ASSERT_NE(x, nullptr);
  auto* report = dynamic_cast<RPCrosstabReport*>(d->report);
  ASSERT_NE(report, nullptr);
  // Kept as an address only. After the dialog it is compared and looked up among the live
  // instances, but not read through.
  auto* oldTemplate = static_cast<RPInstance*>(d->crosstabSource);
  ASSERT_NE(oldTemplate, nullptr);
  Script([&](kvp::HWND w) {
    Drag(w, kColumns, 1, 0);        // year out
    Drag(w, kSource, 3, kColumns);  // region in
    Drag(w, kSource, 3, kValues);   // count(region for crosstab)
    Click(w, kvp::IDOK);
  });
  EXPECT_EQ(control->CrosstabDialog(), 1);
  EXPECT_EQ(ListTexts(x->columns), std::vector<std::u16string>{u"region"});
  EXPECT_EQ(ListTexts(x->rows), std::vector<std::u16string>{u"city"});
  EXPECT_EQ(ListTexts(x->values),
            (std::vector<std::u16string>{u"sum(price for crosstab)", u"count(region for crosstab)"}));
  EXPECT_EQ(x->dynamic, 1);
  EXPECT_NE(d->crosstabSource, nullptr);
  EXPECT_NE(d->crosstabSource, oldTemplate);
  EXPECT_FALSE(rpLiveContains(oldTemplate));
  const std::set<std::string> pivot =
      Shell("select city, region, sum(price), count(region) from sales group by city, region");
  // The expected lines are "Oslo|N|30|2", "Oslo|S|4|1" and "Rome|S|13|3". Checking the size first
  // keeps two empty sets from passing as equal.
  EXPECT_EQ(pivot.size(), 3u);
  EXPECT_EQ(Cells(d->dataTable, 2), pivot);
  EXPECT_TRUE(usr::message_box_log().empty());
  // A second build keeps the template it made and ends the one before.
  auto* second = static_cast<RPInstance*>(d->crosstabSource);
  Script([&](kvp::HWND w) {
    // Row 2 of the values is the count, so each line loses its last number: "Oslo|N|30|2" becomes
    // "Oslo|N|30".
    Drag(w, kValues, 2, 0);  // the count out again
    Click(w, kvp::IDOK);
  });
  EXPECT_EQ(control->CrosstabDialog(), 1);
  EXPECT_FALSE(rpLiveContains(second));
  EXPECT_EQ(Cells(d->dataTable, 1), Shell("select city, region, sum(price) from sales group by city, region"));
  // The retrieval computes the new definition too.
  ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
  EXPECT_EQ(Cells(d->dataTable, 1), Shell("select city, region, sum(price) from sales group by city, region"));
}

// Lists that no longer compile over the source columns: message 38 and no
// dialog; the builder refuses an empty list and changes nothing.
TEST_P(CrosstabDialog, ListsThatDoNotMatchTheSourceAreRefused) {
  RPCrosstabDef* x = Crosstab();
  ASSERT_NE(x, nullptr);
  // The list's own text is set aside and put back right after the dialog call, because the literal
  // does not belong to the report's storage and must not be left for the report to free.
  char16_t* text = x->columns->text;
  x->columns->text = const_cast<char16_t*>(u"nosuch");
  bool opened = false;
  Script([&](kvp::HWND w) {
    opened = true;
    // If the dialog did open, this closes it, so the test fails on the flag instead of waiting for
    // input.
    Click(w, kvp::IDCANCEL);
  });
  EXPECT_EQ(control->CrosstabDialog(), 0);
  x->columns->text = text;
  EXPECT_FALSE(opened);
  ASSERT_EQ(usr::message_box_log().size(), 1u);
  EXPECT_EQ(usr::message_box_log()[0].text,
            u"Cannot recreate the base environment.\r\nPlease synchronize source names with expressions.");

  auto* report = dynamic_cast<RPCrosstabReport*>(d->report);
  RPDataTable* own = d->dataTable;
  const RPAttrValue* values = x->values;
  // The texts go in as columns, values, rows. This call leaves the values empty; the next names a
  // column the source does not have.
  EXPECT_EQ(CrosstabRedefine(d, own, report->sourceTable, u"year", u"", u"city"), RP_CROSSTAB_LISTS_REFUSED);
  EXPECT_EQ(CrosstabRedefine(d, own, report->sourceTable, u"year", u"sum(nosuch for crosstab)", u"city"),
            RP_CROSSTAB_LISTS_REFUSED);
  EXPECT_EQ(x->values, values);
  EXPECT_EQ(d->dataTable, own);
}

// The definition as texts: a source column named 1=sum(x) is listed as #1.
TEST_P(CrosstabDialog, TheDefinitionReadsAsTexts) {
  CrosstabDefinitionTexts texts;
  ASSERT_EQ(CrosstabReadDefinition(d, &texts), 1);
  EXPECT_EQ(texts.sourceColumns, (std::vector<std::u16string>{u"city", u"year", u"region", u"price"}));
  EXPECT_EQ(texts.rows, std::vector<std::u16string>{u"city"});
  EXPECT_EQ(texts.columns, std::vector<std::u16string>{u"year"});
  EXPECT_EQ(texts.values, std::vector<std::u16string>{u"sum(price for crosstab)"});
  // The external functions' operation 111 hands the same lists out as
  // arrays of texts on the instance's pool.
  kvrp::IKV_RP_ExternalFunctions* x = CreateExternalFunctions();
  ASSERT_NE(x, nullptr);
  const char16_t** lists[4] = {};
  std::int32_t counts[4] = {};
  std::intptr_t result = 0;
  ASSERT_EQ(x->vtbl->GetCrosstabDefinition(x, d, &lists[0], &counts[0], &lists[1], &counts[1], &lists[2], &counts[2],
                                           &lists[3], &counts[3], &result),
            1);
  EXPECT_EQ(result, 1);
  // The same order as the arguments above: source columns, rows, columns, values. A list handed
  // out in the wrong place fails on its count or its texts.
  const std::vector<std::u16string>* want[4] = {&texts.sourceColumns, &texts.rows, &texts.columns, &texts.values};
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(counts[n], static_cast<std::int32_t>(want[n]->size())) << n;
    for (std::int32_t k = 0; k < counts[n]; ++k) EXPECT_EQ(std::u16string(lists[n][k]), (*want[n])[k]);
  }
  EXPECT_EQ(x->vtbl->GetCrosstabDefinition(x, nullptr, &lists[0], &counts[0], &lists[1], &counts[1], &lists[2],
                                           &counts[2], &lists[3], &counts[3], &result),
            0);
  x->vtbl->Destroy(x);
  EXPECT_EQ(CrosstabSourceColumnLabel(u"1=sum(x)", 389), u"#1");
  EXPECT_EQ(CrosstabSourceColumnLabel(u"3=word", 149), u"#3");
  // The second argument limits the label's length: 3 leaves "pri" of "price".
  EXPECT_EQ(CrosstabSourceColumnLabel(u"price", 3), u"pri");
}

INSTANTIATE_TEST_SUITE_P(Databases, CrosstabDialog, ::testing::Values(kDbModes[1]),
                         [](const ::testing::TestParamInfo<DbMode>& p) { return std::string(p.param.name); });

}  // namespace
