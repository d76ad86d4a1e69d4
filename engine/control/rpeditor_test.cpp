// The in-place editors on real control windows: the editor table, current
// cell moves, placing while painting, the editor text and code tables, and
// the drop-down list's static part and pop-up list.
#include "engine/control/richtext_standin_fixture.h"
#include "engine/instance/rpeditor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/controls/ink/testing/fake_ink.h"
#include "base/strings/kvstgstr.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpdropdown.h"
#include "engine/control/rpeditctrl.h"
#include "engine/control/rpinkax.h"
#include "engine/control/rpinkedit.h"
#include "engine/control/rprender.h"
#include "engine/control/rprichtext.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpeditops.h"
#include "engine/instance/rpscroller.h"
#include "platform/clipboard/clipboard.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/user/controls/controls.h"
#include "platform/user/driver.h"
#include "platform/user/input.h"

namespace {

using namespace window_fixture;

std::u16string Column(int id, int x, const std::u16string& extra) {
  return u"column(band=detail id=" + Num(id) + u" x=\"" + Num(x) + u"\" y=\"0\" height=\"16\" width=\"60\" " + extra +
         u")\n";
}

// A report of three char columns a, b, c (values lists in `values`, one per
// column, empty for none) with the given column statements.
std::u16string Report(const std::u16string& columns, const std::u16string& values = u"") {
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\"" + values +
             u") column=(type=char(20) name=b dbname=\"b\") column=(type=char(20) name=c dbname=\"c\") "
             u"retrieve=\"select a, b, c from t\")\nrowpane(units=1)\ndetail(height=20 color=\"16777215\")\n" +
             columns);
}

class Editors : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallEditors();
    rpInstallDropDownWindows();
    rpInstallEditControl();
    rpInstallRichTextEditor();
    rpInstallInkEditControl();
  }
  static void TearDownTestSuite() {
    rpSetRichTextWindowMaker(nullptr);
    rpSetInkEditProc(nullptr);
    rpSetRichTextEditorMaker(nullptr);
    rpSetColumnEditorHooks(nullptr);
    rpSetEditSubclassProc(nullptr);
    rpSetDropDownWindowProcs(nullptr, nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    rpInstallControlDataServices();
  }
  // These tests edit rich text through the engine's stand-in; the shipped
  // control has tests of its own (rprichtext_shipped_test.cpp).
  RichTextStandIn richTextStandIn_;
  void TearDown() override {
    rpSetDataServices(nullptr);
    ReportWindowTest::TearDown();
  }
  RPEditStyleService* Service(RPInstance* r) { return dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)); }
  RPColumnDef* Col(RPInstance* r, int tab) {
    return static_cast<RPColumnDef*>(r->dataTable->tabOrder[tab]->definition);
  }
  RPEditorEntry& EntryOf(RPInstance* r, int tab) {
    return Service(r)->entries[static_cast<std::size_t>(Col(r, tab)->editorSlot)];
  }
  using ReportWindowTest::Open;
  // The control focused, the first row's cell of a tab-order column made
  // current and its editor placed.
  void FocusAndPlace(RPEditStyleService* s, int column) {
    usr::set_focus(window_);
    s->SetCurrentCell(0, column, 0, 0, -1, 0);
    s->PlaceEditor(nullptr);
  }
  // A report whose date column drops a calendar down, a row for each date,
  // with its editor placed on the first row's date.
  RPInstance* OpenCalendarDates(std::initializer_list<const char16_t*> dates);
};

// ---------------------------------------------------------------- the editor table

TEST_F(Editors, EqualPlainColumnsShareOneWindowAndAColourSplitsThem) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a edit.limit=0") +
                              Column(2, 70, u"tabsequence=20 name=b edit.limit=0") +
                              Column(3, 140, u"tabsequence=30 name=c edit.limit=0 background.mode=\"0\" "
                                             u"background.color=\"255\"")),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Col(r, 0)->editorSlot, Col(r, 1)->editorSlot);
  EXPECT_NE(Col(r, 0)->editorSlot, Col(r, 2)->editorSlot);
  EXPECT_EQ(EntryOf(r, 0).users, 2);
  ASSERT_NE(EntryOf(r, 0).edit, nullptr);
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 0).edit), u"Edit");
  EXPECT_EQ(EntryOf(r, 0).style, 0x46000004u);
  EXPECT_EQ(EntryOf(r, 2).color, 0xFFu);
  // The column's control id is its entry + 10.
  EXPECT_EQ(usr::get_dlg_ctrl_id(EntryOf(r, 2).edit), Col(r, 2)->editorSlot + 10);
  // Re-made alone after its colour matches again: the shared entry takes it.
  Col(r, 2)->background.mode = nullptr;
  Col(r, 2)->background.values[1] = nullptr;
  s->CreateColumnEditor(r->dataTable->tabOrder[2], 1);
  EXPECT_EQ(Col(r, 2)->editorSlot, Col(r, 0)->editorSlot);
  EXPECT_EQ(EntryOf(r, 0).users, 3);
}

TEST_F(Editors, EachKindGetsItsWindowAndUnmadeControlsEditAsPlain) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") +
                                  Column(2, 70, u"tabsequence=20 name=b inkedit.limit=0") +
                                  Column(3, 140, u"tabsequence=30 name=c richedit.limit=0"),
                              u" values=\"Yes\tY/No\tN/\""),
                       2);
  ASSERT_NE(r, nullptr);
  // Style word 0 with a values list: an editable drop-down list.
  Col(r, 0)->editStyle = 0;
  Service(r)->CreateColumnEditor(r->dataTable->tabOrder[0], 1);
  EXPECT_EQ(EntryOf(r, 0).word, 0x40000002u);
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 0).edit), u"Edit");
  ASSERT_NE(EntryOf(r, 0).dropDown, nullptr);
  EXPECT_EQ(rpListBoxState(EntryOf(r, 0).dropDown).count, 2);
  // No ink control can be made here: a plain edit; the rich-text column
  // gets the rich-text window.
  EXPECT_EQ(Col(r, 1)->editStyle & RP_EDIT_STYLE_MASK, RP_EDIT_EDIT);
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 1).edit), u"Edit");
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 2).edit), u"kvrichtext");
  // A drop-down list without allowedit gets the static part.
  r = Open(Report(Column(1, 0, u"tabsequence=10 name=a ddlb.limit=0 ddlb.allowedit=no")), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 0).edit), u"kvrpst120");
}

// ---------------------------------------------------------------- current cell

TEST_F(Editors, CellMovesSkipProtectedAndUntabbedColumnsAndWrapRows) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") +
                              Column(2, 70, u"tabsequence=20 name=b protect=\"1\"") +
                              Column(3, 140, u"tabsequence=0 name=c")),
                       3);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  RPDataTable* t = r->dataTable;
  struct Case {
    int row, column, wantRow, wantColumn;
  } cases[] = {{0, 0, 0, 0}, {0, 1, 1, 0}, {2, 1, 2, -1}, {5, 0, 5, -1}};
  for (const Case& k : cases) {
    s->SetCurrentCell(k.row, k.column, 0, 0, -1, 0);
    EXPECT_EQ(t->currentRow, k.wantRow) << k.row << "," << k.column;
    EXPECT_EQ(t->currentColumn, k.wantColumn) << k.row << "," << k.column;
  }
}

TEST_F(Editors, ARefusedRowChangeOrARefusedTextKeepsTheCell) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b")), 3);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  RPDataTable* t = r->dataTable;
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  // The owner answers the row-focus-changing notification with a refusal.
  kvp::testing::set_window_handler(parent_, [r](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                -> std::optional<kvp::LRESULT> {
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 2050) rpSetRC(nullptr, 1, r);
    return 0;
  });
  s->MoveToCell(2, 1, 0);
  EXPECT_EQ(t->currentRow, 0);
  EXPECT_EQ(t->currentColumn, 0);
  // A text that the column's validation refuses keeps the focus in the cell
  // and the cell where it is.
  kvp::testing::set_window_handler(parent_, [](HWND, std::uint32_t, kvp::WPARAM, kvp::LPARAM)
                                                -> std::optional<kvp::LRESULT> { return 0; });
  r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b"),
                  u" validation=\"len(gettext()) < 3\""),
           3);
  ASSERT_NE(r, nullptr);
  s = Service(r);
  t = r->dataTable;
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  ASSERT_NE(s->current, nullptr);
  usr::set_window_text(s->current, u"too long");
  r->stateFlags |= RP_STATE_EDIT_CHANGED;
  s->MoveToCell(1, 1, 0);
  EXPECT_EQ(t->currentRow, 0);
  EXPECT_EQ(t->currentColumn, 0);
  usr::set_window_text(s->current, u"ok");
  s->MoveToCell(1, 1, 0);
  EXPECT_EQ(t->currentRow, 1);
  EXPECT_EQ(t->currentColumn, 1);
}

// ---------------------------------------------------------------- placing

TEST_F(Editors, RepaintsOfAnUnchangedCellNeverMoveTheEditorAndOffTheClientItHides) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 30);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  FocusAndPlace(s, 0);
  ASSERT_NE(s->current, nullptr);
  EXPECT_TRUE(usr::is_window_visible(s->current));
  EXPECT_EQ(s->last.left, 0);
  int moves = 0;
  HWND editor = s->current;
  usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
    if (c.window == editor && c.message == kvp::WM_WINDOWPOSCHANGING) ++moves;
  });
  for (int i = 0; i < 3; ++i) s->PlaceEditor(nullptr);
  EXPECT_EQ(moves, 0);
  // The rectangle the editor covers, while it has the focus.
  Rect covered{};
  r->stateFlags &= ~RP_STATE_HAS_FOCUS;
  EXPECT_EQ(r->report->GetEditorRect(&covered), 0);
  r->stateFlags |= RP_STATE_HAS_FOCUS;
  ASSERT_EQ(r->report->GetEditorRect(&covered), 1);
  EXPECT_EQ(covered.left, s->last.left - 1);
  EXPECT_EQ(covered.bottom, s->last.bottom + 1);
  // Scrolled out of the client area: hidden, and placed anew afterwards.
  r->view.scrollY = 2000;
  s->PlaceEditor(nullptr);
  usr::driver::set_call_hook({});
  EXPECT_FALSE(usr::is_window_visible(editor));
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDITOR_HIDDEN);
  EXPECT_EQ(s->last.left, -1);
}

// A window's rectangle in the client coordinates of its parent.
Rect ClientRectOf(HWND w, HWND parent) {
  Rect out{};
  usr::get_window_rect(w, &out);
  usr::map_window_points(nullptr, parent, reinterpret_cast<usr::Point*>(&out), 2);
  return out;
}

TEST_F(Editors, APaintPlacesTheEditorOverTheCurrentCellAndTheButtonOpensTheListBelowIt) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a ddlb.limit=0") + Column(2, 70, u"tabsequence=20 name=b"),
                              u" values=\"Yes\tY/No\tN/\""),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  usr::set_focus(window_);
  r->paintFlags |= RP_PAINT_HAS_FOCUS;
  auto painted = [&](int column) {
    s->SetCurrentCell(0, column, 0, 0, -1, 0);
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    return s->current;
  };
  HWND b = painted(1);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(usr::is_window_visible(b));
  Rect item{};
  ASSERT_TRUE(rpGetItemRectInView(r, &item, 0, 1, 1));
  const Rect shown = ClientRectOf(b, window_);
  EXPECT_EQ(shown.left, item.left);
  EXPECT_EQ(shown.top, item.top);
  EXPECT_EQ(shown.right, item.right);

  HWND a = painted(0);
  ASSERT_NE(a, b);
  EXPECT_TRUE(usr::is_window_visible(a));
  EXPECT_FALSE(usr::is_window_visible(b));
  ASSERT_TRUE(rpGetItemRectInView(r, &item, 0, 0, 1));
  HWND list = EntryOf(r, 0).dropDown;
  ASSERT_NE(list, nullptr);
  ASSERT_FALSE(usr::is_window_visible(list));
  // A click on the button opens the list under the cell's editor; the next
  // one closes it.
  r->report->DropDownButtonHitTest(item.right - 2, item.top + 2);
  ASSERT_TRUE(usr::is_window_visible(list));
  Rect lr{}, er{};
  usr::get_window_rect(list, &lr);
  usr::get_window_rect(a, &er);
  EXPECT_EQ(lr.top, er.bottom + 1);
  EXPECT_EQ(lr.left, er.left - 2);
  r->report->DropDownButtonHitTest(item.right - 2, item.top + 2);
  EXPECT_FALSE(usr::is_window_visible(list));
}

TEST_F(Editors, PlacingGivesTheEditorItsOwnCopyOfTheColumnFontAndAtLeastItsLineHeight) {
  struct Case {
    const char16_t* attributes;
    bool tallerThanCell;
    int lessThanCell;  // pixels the editor leaves of the 16-pixel cell
  } cases[] = {
      {u"font.face=\"Arial\" font.height=\"-8\"", false, 0},
      {u"font.face=\"Arial\" font.height=\"-24\"", true, 0},
      {u"font.face=\"Arial\" font.height=\"-8\" border=\"5\"", false, 1},
      {u"font.face=\"Arial\" font.height=\"-24\" border=\"5\"", true, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.attributes));
    RPInstance* r = Open(Report(Column(1, 0, std::u16string(u"tabsequence=10 name=a ") + k.attributes)), 2);
    ASSERT_NE(r, nullptr);
    RPEditStyleService* s = Service(r);
    FocusAndPlace(s, 0);
    ASSERT_NE(s->current, nullptr);
    const auto* entry = static_cast<const RPFontEntry*>(Col(r, 0)->font->cache);
    ASSERT_NE(entry, nullptr);
    ASSERT_GT(entry->lineHeight, 0);
    EXPECT_EQ(entry->lineHeight > 16, k.tallerThanCell);
    const Rect shown = ClientRectOf(s->current, window_);
    EXPECT_EQ(shown.bottom - shown.top, std::max(16 - k.lessThanCell, static_cast<int>(entry->lineHeight)));
    // The editor's font is made like the column's and is not the paint
    // cache's handle, which a release of the paint objects deletes.
    auto* font = reinterpret_cast<kvp::HFONT>(usr::send_message(s->current, kvp::WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font, EntryOf(r, 0).font);
    gdi::LogFont lf{};
    ASSERT_GT(gdi::get_object(font, sizeof lf, &lf), 0);
    EXPECT_EQ(lf.lfHeight, entry->logFont.lfHeight);
    r->report->ReleasePaintObjects(0);
    EXPECT_EQ(gdi::get_object_type(font), kvp::OBJ_FONT);
    // Placed again elsewhere with the same font: the editor keeps it.
    r->view.scrollY = 2000;
    s->PlaceEditor(nullptr);
    r->view.scrollY = 0;
    s->PlaceEditor(nullptr);
    EXPECT_EQ(reinterpret_cast<kvp::HFONT>(usr::send_message(s->current, kvp::WM_GETFONT, 0, 0)), font);
  }
}

TEST_F(Editors, ADropDownListIsSizedByItsEntriesAndFollowsTheCellBelowIt) {
  auto values = [](int n) {
    std::u16string v = u" values=\"";
    for (int i = 0; i < n; ++i) v += u"v" + Num(i) + u"\t" + Num(i) + u"/";
    return v + u"\"";
  };
  struct Case {
    int entries, lines;
    const char16_t* height;
  } cases[] = {{1, 1, u"-8"}, {3, 3, u"-8"}, {12, 8, u"-8"}, {3, 3, u"-24"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entries);
    RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a ddlb.limit=0 ddlb.allowedit=yes font.face=\"Arial\" "
                                             u"font.height=\"" + std::u16string(k.height) + u"\""),
                                values(k.entries)),
                         2);
    ASSERT_NE(r, nullptr);
    RPEditStyleService* s = Service(r);
    FocusAndPlace(s, 0);
    HWND list = EntryOf(r, 0).dropDown;
    ASSERT_NE(list, nullptr);
    const std::int32_t lh = static_cast<const RPFontEntry*>(Col(r, 0)->font->cache)->lineHeight;
    // The list's rows take the column's font, and it has room for its
    // entries up to eight.
    EXPECT_EQ(rpListBoxState(list).rowHeight, lh + 1);
    const Rect placed = ClientRectOf(list, window_);
    EXPECT_EQ(placed.bottom - placed.top, (lh + 1) * k.lines + 2);
    // Below the cell, which an editable list counts as at least a line and
    // its frame high.
    Rect item{};
    ASSERT_TRUE(rpGetItemRectInView(r, &item, 0, 0, 1));
    EXPECT_EQ(placed.top, std::max(item.bottom, item.top + lh));
    if (item.bottom - item.top < lh + 2) continue;
    // Moved away, the list comes back to its cell on the next paint of an
    // unchanged cell.
    usr::set_window_pos(list, nullptr, 300, 300, 0, 0, kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
    s->PlaceEditor(nullptr);
    const Rect again = ClientRectOf(list, window_);
    EXPECT_EQ(again.top, placed.top);
    EXPECT_EQ(again.bottom, placed.bottom);
  }
}

// ---------------------------------------------------------------- text and code tables

TEST_F(Editors, EditorTextThroughCodeTablesAndNullRules) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a edit.limit=0 edit.codetable=yes") +
                                  Column(2, 70, u"tabsequence=20 name=b edit.limit=0 edit.nilisnull=yes") +
                                  Column(3, 140, u"tabsequence=30 name=c edit.limit=0"),
                              u" values=\"Yes\tY/No\tN/None\tnull!/\""),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  tblSetItemString(r, 0, 1, nullptr);
  tblSetItemString(r, 1, 1, u"N");
  struct Case {
    int row, column;
    const char16_t* shown;
  } shown[] = {{0, 0, u"None"}, {1, 0, u"No"}};
  for (const Case& k : shown) {
    s->SetCurrentCell(k.row, k.column, 0, 0, -1, 0);
    EXPECT_EQ(usr::get_window_text(s->current), k.shown) << k.row;
    // The engine's own text is not typing.
    EXPECT_FALSE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  }
  // Reading back: display texts translate, "None" gives null.
  struct Back {
    int column;
    const char16_t* typed;
    const char16_t* value;  // none: null
  } back[] = {{0, u"Yes", u"Y"}, {0, u"None", nullptr}, {0, u"other", u"other"},
              {1, u"", nullptr}, {2, u"", u""}, {2, u"x", u"x"}};
  for (const Back& k : back) {
    s->SetCurrentCell(0, k.column, 0, 0, -1, 0);
    usr::set_window_text(s->current, k.typed);
    char16_t* v = s->GetEditorText();
    if (!k.value) {
      EXPECT_EQ(v, nullptr) << k.column << " " << Ascii(k.typed);
    } else {
      ASSERT_NE(v, nullptr) << k.column;
      EXPECT_EQ(std::u16string(v), k.value);
    }
    if (v) kvstg_fee(r->storage, v);
  }
}

TEST_F(Editors, CodeTablesOfValuesLists) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 0);
  ASSERT_NE(r, nullptr);
  const std::u16string longDisplay(600, u'x');
  struct Case {
    std::u16string values;
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
  } cases[] = {
      {u"Yes\tY/No\tN/None\tnull!", {{u"Yes", u"Y"}, {u"No", u"N"}, {u"None", u"null!"}}},
      {u"a//b\t1/c", {{u"a/b", u"1"}, {u"c", u"c"}}},
      {u"/Same\t1/Same\t2/", {{u"Same", u"1"}, {u"Same", u"2"}}},
      {longDisplay + u"\t1", {{std::u16string(511, u'x'), u"1"}}},
  };
  for (const Case& k : cases) {
    RPCodeTable* table = rpMakeCodeTable(r, k.values.c_str());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, k.pairs.size()) << Ascii(k.values.substr(0, 20));
    for (std::size_t i = 0; i < k.pairs.size(); ++i) {
      EXPECT_EQ(std::u16string(table->entries[i].display), k.pairs[i].first);
      EXPECT_EQ(std::u16string(table->entries[i].data), k.pairs[i].second);
    }
  }
  // A repeated display text is listed once; both of its data values translate.
  RPCodeTable* same = rpMakeCodeTable(r, u"Same\t1/Same\t2/Other\t3");
  HWND list = usr::create_window(0, u"kvrplb120", u"", 0x80800000u, 0, 0, 50, 50, window_, nullptr, nullptr, r);
  Service(r)->FillDropDownList(same, list, 0);
  EXPECT_EQ(rpListBoxState(list).count, 2);
  EXPECT_EQ(rpCodeTableFind(r, same, u"2", 1, RP_TYPE_CHAR), 1);
  // A datetime value written without a time matches midnight.
  RPCodeTable* days = rpMakeCodeTable(r, u"New year\t2026-01-01/Later\t2026-01-02 10:00:00");
  EXPECT_EQ(rpCodeTableFind(r, days, u"2026-01-01 00:00:00", 1, RP_TYPE_DATETIME), 0);
  EXPECT_EQ(rpCodeTableFind(r, days, u"2026-01-01 00:00:01", 1, RP_TYPE_DATETIME), -1);
  EXPECT_EQ(rpCodeTableFind(r, days, u"2026-01-01 00:00:00", 1, RP_TYPE_CHAR), -1);
}

TEST(DropDownSearch, TypedTextIsSearchedAsWritten) {
  struct Case {
    const char16_t* typed;
    bool charColumn;
    const char16_t* expression;
  } cases[] = {
      {u"ab", true, u"match(upper(name), '^AB')"},
      {u"o'k~", true, u"match(upper(name), '^O~'K~~')"},
      {u"*+?(", true, u"match(upper(name), '^\\*\\+\\?\\(')"},
      {u"a)|{}.$^[]\\", true, u"match(upper(name), '^A\\)\\|\\{\\}\\.\\$\\^\\[\\]\\\\')"},
      {u"1", false, u"match(upper(string(name)), '^1')"},
  };
  for (const Case& k : cases)
    EXPECT_EQ(rpDropDownMatchExpression(u"name", k.charColumn, k.typed), k.expression) << Ascii(k.typed);
}

TEST_F(Editors, DropDownKeysAndLeavingAnOpenList) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a ddlb.limit=0") +
                                  Column(2, 70, u"tabsequence=20 name=b ddlb.limit=0 ddlb.showlist=yes") +
                                  Column(3, 140, u"tabsequence=30 name=c"),
                              u" values=\"Yes\tY/No\tN/\""),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  usr::set_focus(window_);
  r->paintFlags |= RP_PAINT_HAS_FOCUS;
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  HWND list = EntryOf(r, 0).dropDown;
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 1);
  EXPECT_TRUE(usr::is_window_visible(list));
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_DOWN), 0);  // without Alt
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 1);
  EXPECT_FALSE(usr::is_window_visible(list));
  // Leaving the cell with its list open closes it.
  s->ToggleDropDownKey(kvp::VK_F4);
  ASSERT_TRUE(usr::is_window_visible(list));
  s->SetCurrentCell(0, 1, 0, 0, -1, 0);
  EXPECT_FALSE(usr::is_window_visible(list));
  // A column with showlist takes no keys.
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 0);
  // Up and Down step through a closed list, staying on its last entry.
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  s->SetEditorText(u"Y");
  auto selection = [&]() { return usr::send_message(list, RP_LB_GETSEL, 0, 0); };
  EXPECT_EQ(selection(), 0);
  const std::int32_t steps[][2] = {{kvp::VK_DOWN, 1}, {kvp::VK_DOWN, 1}, {kvp::VK_UP, 0}, {kvp::VK_UP, 0}};
  for (const auto& k : steps) {
    EXPECT_EQ(s->StepDropDownSelection(static_cast<std::uint32_t>(k[0])), 0);
    EXPECT_EQ(selection(), k[1]);
  }
  EXPECT_EQ(s->StepDropDownSelection(kvp::VK_DOWN), 0);
  s->SetCurrentCell(0, 2, 0, 0, -1, 0);
  EXPECT_EQ(s->StepDropDownSelection(kvp::VK_DOWN), 1);  // not a drop-down
}

// ---------------------------------------------------------------- the edit subclass

std::u16string Tall(const std::u16string& extra) {
  return u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"60\" width=\"60\" tabsequence=10 name=a " + extra +
         u")\ncolumn(band=detail id=2 x=\"70\" y=\"0\" height=\"16\" width=\"60\" tabsequence=20 name=b)\n";
}

std::u16string TallReport() {
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
             u"retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=64 color=\"16777215\")\n" +
             Tall(u""));
}

TEST_F(Editors, KeysMoveInTheReportOrStayInTheText) {
  RPInstance* r = Open(TallReport(), 4);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  RPDataTable* t = r->dataTable;
  s->SetCurrentCell(1, 0, 0, 0, -1, 0);
  HWND editor = s->current;
  ASSERT_NE(editor, nullptr);
  ASSERT_NE(usr::get_prop(editor, u"rpedit"), nullptr);
  // Typing is the user's change; the engine's text is not.
  EXPECT_FALSE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  usr::send_message(editor, kvp::WM_CHAR, u'x', 0);
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  s->SetEditorText(u"l1\r\nl2\r\nl3");
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  // Up on the second of three lines moves the caret; on the first line
  // it moves to the row above.
  usr::send_message(editor, kvp::EM_SETSEL, 5, 5);
  usr::send_message(editor, kvp::WM_KEYDOWN, kvp::VK_UP, 0);
  EXPECT_EQ(t->currentRow, 1);
  usr::send_message(editor, kvp::EM_SETSEL, 0, 0);
  usr::send_message(editor, kvp::WM_KEYDOWN, kvp::VK_UP, 0);
  EXPECT_EQ(t->currentRow, 0);
  // Tab moves to the next column, Page Down further down the rows.
  usr::send_message(s->current, kvp::WM_KEYDOWN, kvp::VK_TAB, 0);
  EXPECT_EQ(t->currentRow, 0);
  EXPECT_EQ(t->currentColumn, 1);
  usr::send_message(s->current, kvp::WM_KEYDOWN, kvp::VK_NEXT, 0);
  EXPECT_GT(t->currentRow, 0);
}

TEST_F(Editors, EnterBreaksTheLineOnlyInATallMultiLineColumn) {
  RPInstance* r = Open(TallReport(), 2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(s->EnterMakesNewLine(), 1);
  s->SetCurrentCell(0, 1, 0, 0, -1, 0);
  EXPECT_EQ(s->EnterMakesNewLine(), 0);
  // The owner refusing the Enter notification keeps Enter for the report.
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  kvp::testing::set_window_handler(parent_, [r](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                -> std::optional<kvp::LRESULT> {
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 2308) rpSetRC(nullptr, 1, r);
    return 0;
  });
  EXPECT_EQ(s->EnterMakesNewLine(), 0);
}

TEST_F(Editors, KeypadDecimalTypesTheSeparatorAndAQuickClickIsADoubleClick) {
  RPInstance* r = Open(TallReport(), 2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  s->SetCurrentCell(0, 1, 0, 0, -1, 0);
  s->SetEditorText(u"");
  r->decimalChar = u',';
  usr::send_message(s->current, kvp::WM_KEYDOWN, kvp::VK_DECIMAL, 0);
  EXPECT_EQ(usr::get_window_text(s->current), u",");
  // A press soon after the click that started the editor: the report's
  // double click.
  kvp::testing::VirtualClock clock;
  s->PlaceEditor(nullptr);
  usr::show_window(s->current, kvp::SW_SHOW);
  int doubles = 0;
  usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
    if (c.window == window_ && c.message == kvp::WM_LBUTTONDBLCLK) ++doubles;
  });
  rpNoteEditorStartClick(r, clock.now());
  clock.advance(100);
  kvp::testing::click(s->current, 3, 3);
  kvp::testing::pump();
  EXPECT_EQ(doubles, 1);
  // Later than the double-click time: an ordinary press.
  rpNoteEditorStartClick(r, clock.now());
  clock.advance(usr::get_double_click_time() + 50);
  kvp::testing::click(s->current, 3, 3);
  kvp::testing::pump();
  usr::driver::set_call_hook({});
  EXPECT_EQ(doubles, 1);
}

// The active layout's number.
std::uintptr_t active_layout() { return reinterpret_cast<std::uintptr_t>(usr::get_keyboard_layout(0)); }

TEST_F(Editors, EachColumnKeepsItsKeyboardLayoutAndFirstVisitsTakeTheDefaultOne) {
  // A registry and profile of the test's own: the user's first preloaded
  // layout is French, and the profile asks for it in every new column.
  char dir[] = "/tmp/rp_layouts_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder(dir);
  kvp::reg::set_registry_folder(kvp::text::from_utf8(folder + "/registry"));
  kvp::profile::set_profile_file(kvp::text::from_utf8(folder + "/win.ini"));
  kvp::HKEY key{};
  ASSERT_EQ(kvp::reg::create_key(kvp::HKEY_CURRENT_USER, u"Keyboard Layout\\Preload", 0, kvp::KEY_ALL_ACCESS, &key), 0);
  const std::u16string french = u"0000040C";
  kvp::reg::set_value(key, u"1", kvp::REG_SZ, french.c_str(), 18);
  kvp::reg::close_key(key);
  usr::load_keyboard_layout(u"0000040C", 0);
  kvp::profile::write_profile_string(u"Row Pane", u"useDefaultKeyboardLayout", u"yes");
  constexpr std::uintptr_t kFrench = 0x040C040C, kGerman = 0x04070407;

  // a and b share an editor; c and d have their own.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b") +
                              Column(3, 140, u"tabsequence=30 name=c background.mode=\"0\" background.color=\"255\"") +
                              Column(3, 210, u"tabsequence=40 name=d background.mode=\"0\" background.color=\"65280\"")),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  ASSERT_EQ(EntryOf(r, 0).edit, EntryOf(r, 1).edit);
  // The user moves to a cell and clicks into its editor.
  auto visit = [&](int column) {
    s->MoveToCell(0, column, 0);
    s->PlaceEditor(nullptr);
    usr::show_window(s->current, kvp::SW_SHOW);
    usr::set_focus(s->current);
    return s->current;
  };
  auto type = [&](HWND editor, std::int32_t vk) {
    usr::set_window_text(editor, u"");
    kvp::testing::key_press(vk);
    kvp::testing::pump();
    return usr::get_window_text(editor);
  };
  ASSERT_EQ(active_layout(), kvp::usr::kUsLayout);
  HWND ab = visit(0);
  EXPECT_EQ(active_layout(), kFrench) << "a's first visit";
  EXPECT_EQ(type(ab, '2'), u"\u00e9");
  // The user's own choice in a is a's from now on.
  usr::load_keyboard_layout(u"00000407", kvp::usr::KLF_ACTIVATE);
  EXPECT_EQ(type(ab, kvp::VK_OEM_1), u"\u00fc");
  visit(2);
  EXPECT_EQ(active_layout(), kFrench) << "c's first visit";
  // With the profile's no, a first visit keeps what is active.
  kvp::profile::write_profile_string(u"Row Pane", u"useDefaultKeyboardLayout", u"No");
  // (a change while the report itself has the focus is no column's)
  usr::set_focus(window_);
  usr::activate_keyboard_layout(reinterpret_cast<kvp::usr::HKL>(kvp::usr::kUsLayout), 0);
  visit(3);
  EXPECT_EQ(active_layout(), kvp::usr::kUsLayout) << "d's first visit";
  // Later visits give each column its own back.
  visit(0);
  EXPECT_EQ(active_layout(), kGerman);
  visit(2);
  EXPECT_EQ(active_layout(), kFrench);
  visit(3);
  EXPECT_EQ(active_layout(), kvp::usr::kUsLayout);
  // Moving between the columns of one editor (no new focus) switches too.
  visit(0);
  usr::send_message(ab, kvp::WM_KEYDOWN, kvp::VK_TAB, 0);
  ASSERT_EQ(r->dataTable->currentColumn, 1);
  EXPECT_EQ(active_layout(), kGerman) << "b has no layout of its own yet";
  usr::activate_keyboard_layout(reinterpret_cast<kvp::usr::HKL>(kFrench), 0);
  s->MoveToCell(0, 0, 0);
  EXPECT_EQ(active_layout(), kGerman);
  s->MoveToCell(0, 1, 0);
  EXPECT_EQ(active_layout(), kFrench);
  EXPECT_EQ(type(ab, '2'), u"\u00e9");

  kvp::reg::set_registry_folder(u"");
  kvp::profile::set_profile_file(u"");
  std::filesystem::remove_all(folder);
}

// The thread's input-method state: open status, conversion and sentence modes.
struct ImeState {
  bool open;
  std::uint32_t conversion, sentence;
  bool operator==(const ImeState&) const = default;
};
ImeState ime_of(HWND w) {
  usr::HIMC c = usr::imm_get_context(w);
  ImeState out{usr::imm_get_open_status(c), 0, 0};
  usr::imm_get_conversion_status(c, &out.conversion, &out.sentence);
  usr::imm_release_context(w, c);
  return out;
}
void set_ime(HWND w, ImeState to) {
  usr::HIMC c = usr::imm_get_context(w);
  usr::imm_set_open_status(c, to.open);
  usr::imm_set_conversion_status(c, to.conversion, to.sentence);
  usr::imm_release_context(w, c);
}

TEST_F(Editors, EachColumnGetsBackTheInputMethodStateTheUserLeftInIt) {
  usr::load_keyboard_layout(u"0000040C", 0);  // moves between cells switch only with two layouts
  // a and b share an editor; c has its own.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b") +
                              Column(3, 140, u"tabsequence=30 name=c background.mode=\"0\" background.color=\"255\"")),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  auto visit = [&](int column) {
    s->MoveToCell(0, column, 0);
    s->PlaceEditor(nullptr);
    usr::show_window(s->current, kvp::SW_SHOW);
    usr::set_focus(s->current);
    kvp::testing::pump();
    return s->current;
  };
  HWND ab = visit(0);
  EXPECT_EQ(ime_of(ab), (ImeState{false, 0, 0})) << "a's first visit keeps what is there";
  set_ime(ab, {true, 9, 8});  // the user's own, in a
  HWND c = visit(2);
  EXPECT_EQ(ime_of(c), (ImeState{true, 9, 8})) << "c's first visit keeps what is there";
  set_ime(c, {false, 1, 0});
  visit(0);
  EXPECT_EQ(ime_of(ab), (ImeState{true, 9, 8}));
  visit(2);
  EXPECT_EQ(ime_of(c), (ImeState{false, 1, 0}));

  // The restore's own notifications are not taken for the user's: a's state
  // stays as the user left it after the messages are served.
  visit(0);
  kvp::testing::pump();
  visit(2);
  kvp::testing::pump();
  visit(0);
  EXPECT_EQ(ime_of(ab), (ImeState{true, 9, 8}));

  // Moving between the columns of one editor (no new focus): b keeps what
  // the user sets there, and going back to a gives a's back.
  usr::send_message(ab, kvp::WM_KEYDOWN, kvp::VK_TAB, 0);
  ASSERT_EQ(r->dataTable->currentColumn, 1);
  set_ime(ab, {false, 3, 4});
  s->MoveToCell(0, 0, 0);
  EXPECT_EQ(ime_of(ab), (ImeState{true, 9, 8}));
  // A change while the report itself has the focus is no column's.
  usr::set_focus(window_);
  set_ime(window_, {false, 5, 5});
  visit(0);
  EXPECT_EQ(ime_of(ab), (ImeState{true, 9, 8}));
}

// ---------------------------------------------------------------- text operations

TEST_F(Editors, TextOperationsOnTheCurrentEditor) {
  // Without an editor every operation answers its failed value.
  EXPECT_EQ(rpCurrentEditorOf(nullptr), nullptr);
  const std::int16_t failed[] = {rpEditClear(nullptr),        rpEditCopy(nullptr),          rpEditCut(nullptr),
                                 rpEditPaste(nullptr),        rpEditReplaceText(nullptr, u"x", nullptr),
                                 rpEditScroll(nullptr, 1),    rpEditSelectText(nullptr, 1, 1),
                                 rpEditUndo(nullptr),         rpEditLineCount(nullptr),     rpEditPosition(nullptr),
                                 rpEditSelectedLength(nullptr), rpEditSelectedLine(nullptr), rpEditSelectedStart(nullptr)};
  for (std::int16_t v : failed) EXPECT_EQ(v, -1);
  EXPECT_FALSE(rpEditCanUndo(nullptr));
  EXPECT_EQ(rpEditSelectedText(nullptr), u"");
  EXPECT_EQ(rpEditTextLine(nullptr), u"");

  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b")), 2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  HWND e = s->current;
  ASSERT_NE(e, nullptr);
  s->SetEditorText(u"one\r\ntwo words\r\nthree");
  EXPECT_EQ(rpEditUndo(e), -1);  // nothing to undo
  EXPECT_EQ(rpEditSelectText(e, 1, 0), 0);
  EXPECT_EQ(rpEditPosition(e), 1);
  EXPECT_EQ(rpEditSelectText(e, 6, 3), 3);
  EXPECT_EQ(rpEditSelectedText(e), u"two");
  EXPECT_EQ(rpEditSelectedStart(e), 6);
  EXPECT_EQ(rpEditSelectedLine(e), 2);
  EXPECT_EQ(rpEditLineCount(e), 3);
  // The line of the selection start; the selection collapses to it.
  EXPECT_EQ(rpEditTextLine(e), u"two words");
  EXPECT_EQ(rpEditSelectedLength(e), 0);
  EXPECT_EQ(rpEditPosition(e), 6);
  // An empty clipboard pastes nothing.
  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  kvp::clip::close_clipboard();
  EXPECT_EQ(rpEditPaste(e), 0);
  EXPECT_EQ(rpEditReplaceText(e, u"2", window_), 1);
  EXPECT_EQ(usr::get_window_text(e), u"one\r\n2two words\r\nthree");
  // A one-line editor does not scroll.
  HWND single = usr::create_window(0, u"Edit", u"x", kvp::WS_CHILD, 0, 0, 50, 16, window_, nullptr, nullptr, nullptr);
  EXPECT_EQ(rpEditScroll(single, 1), -1);
  EXPECT_GE(rpEditScroll(e, 1), 2);
}

// ---------------------------------------------------------------- rich text

TEST_F(Editors, RichTextColumnsEditThroughTheRichTextWindow) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a richedit.limit=0") +
                              Column(2, 70, u"tabsequence=20 name=b richedit.limit=0")),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  ASSERT_NE(EntryOf(r, 0).richText, nullptr);
  EXPECT_EQ(usr::get_class_name(EntryOf(r, 0).richText), u"kvrichtext");
  EXPECT_EQ(Col(r, 1)->editorSlot, Col(r, 0)->editorSlot);  // one rich-text entry for all
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  s->SetEditorText(u"first\r\nsecond");
  char16_t* back = s->GetEditorText();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::u16string(back), u"first\r\nsecond");
  kvstg_fee(r->storage, back);
  // The selected part of the plain text.
  usr::send_message(s->current, kvp::EM_SETSEL, 7, 13);
  EXPECT_EQ(rpEditSelectedText(s->current), u"second");
  // Without any rich-text control the columns edit as plain edits.
  rpSetRichTextStandIn(false);
  r = Open(Report(Column(1, 0, u"tabsequence=10 name=a richedit.limit=0")), 1);
  rpSetRichTextStandIn(true);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Col(r, 0)->editStyle & RP_EDIT_STYLE_MASK, RP_EDIT_EDIT);
  EXPECT_EQ(EntryOf(r, 0).richText, nullptr);
}

TEST(RichTextHtml, TheBodyBecomesOneFragment) {
  struct Case {
    std::u16string document, fragment;
  } cases[] = {
      {u"<html><head></head><body lang=\"en\"><p>one</p><p>two</p></body></html>",
       u"<div lang=\"en\"><p style=\"margin:0pt\">one</p><p style=\"margin:0pt\">two</p></div>"},
      {u"<html><body><p class=\"x\">a</p><pre>b</pre></body></html>",
       u"<div ><p class=\"x\" style=\"margin:0pt\">a</p><pre>b</pre></div>"},
      {u"", u"</div>"},
  };
  for (const Case& k : cases) EXPECT_EQ(rpRichHtmlFragment(k.document), k.fragment) << Ascii(k.document);
}

TEST_F(Editors, RichTextCellsMeasurePaintAndConvert) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a richedit.limit=0")), 3);
  ASSERT_NE(r, nullptr);
  tblSetItemString(r, 0, 1, u"one\r\ntwo");
  RPRichTextEditor editor(r->report);
  ASSERT_NE(editor.window, nullptr);
  RPGob* column = r->dataTable->tabOrder[0];
  std::u16string html;
  editor.GetCellHtml(&html, 0, column);
  EXPECT_EQ(html.find(u"<div "), 0u);
  EXPECT_EQ(html.find(u"<div ", 1), std::u16string::npos);
  std::size_t margins = 0;
  for (std::size_t at = html.find(u" style=\"margin:0pt\">"); at != std::u16string::npos;
       at = html.find(u" style=\"margin:0pt\">", at + 1))
    ++margins;
  EXPECT_EQ(margins, 2u);
  // Heights are kept while the row stays visible, measured again after it
  // scrolled out of the cached rows.
  editor.cacheOn = true;
  r->dataTable->firstPageRow = 0;
  r->dataTable->lastPageRow = 1;
  const std::int32_t h = editor.MeasureCellHeight(nullptr, 0, column, 60);
  EXPECT_GT(h, 0);
  EXPECT_EQ(editor.MeasureCellHeight(nullptr, 0, column, 60), h);
  EXPECT_EQ(editor.measured, 1);
  r->dataTable->firstPageRow = 1;
  r->dataTable->lastPageRow = 2;
  editor.MeasureCellHeight(nullptr, 2, column, 60);
  editor.MeasureCellHeight(nullptr, 0, column, 60);
  EXPECT_EQ(editor.measured, 3);
  // In print preview at 50 percent the rectangle in twips doubles.
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  const Rect cell{9, 9, 69, 29};
  editor.PaintItem(dc, 0, column, cell);
  const RTCPrintRequest normal = rpRichTextStandInLastDraw(editor.window);
  EXPECT_EQ(normal.zoom, 100);
  EXPECT_GE(normal.top, 0);
  EXPECT_GE(normal.left, 0);
  EXPECT_GT(normal.width, normal.left);
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  r->previewZoom = 50;
  editor.PaintItem(dc, 0, column, cell);
  const RTCPrintRequest preview = rpRichTextStandInLastDraw(editor.window);
  EXPECT_EQ(preview.zoom, 50);
  EXPECT_EQ(preview.top, normal.top * 2);
  EXPECT_EQ(preview.left, normal.left * 2);
  EXPECT_EQ(preview.width, normal.width * 2);
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  gdi::delete_dc(dc);
}

// ---------------------------------------------------------------- query mode

TEST_F(Editors, InQueryModeTheCriteriaOfEveryColumnAreTypedInTheQueryEditor) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") +
                              Column(2, 70, u"tabsequence=20 name=b ddlb.limit=0 ddlb.allowedit=yes"),
                              u" values=\"Yes\tY/No\tN/\""),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  auto modify = [&](const char16_t* request) {
    char16_t* error = rpModifyApply(r->report, request);
    const std::u16string text = error ? error : u"";
    if (error) kvstg_fee(r->storage, error);
    return text;
  };
  ASSERT_EQ(modify(u"rowpane.querymode=yes"), u"");
  // The query editor, the query-sort static and its list, in the control.
  ASSERT_NE(s->queryEdit, nullptr);
  EXPECT_EQ(usr::get_dlg_item(window_, 9), s->queryEdit);
  EXPECT_EQ(usr::get_dlg_item(window_, 7), s->querySortStatic);
  EXPECT_EQ(usr::get_window_text(s->querySortStatic), u"(not sorted)");
  ASSERT_NE(s->querySortList, nullptr);
  EXPECT_EQ(usr::send_message(s->querySortList, 1027, 0, 0), 3);
  usr::set_focus(window_);
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(s->current, s->queryEdit);
  s->PlaceEditor(nullptr);
  EXPECT_TRUE(usr::is_window_visible(s->queryEdit));
  EXPECT_FALSE(usr::is_window_visible(EntryOf(r, 0).edit));
  // It edits in the column's font, through a copy of its own.
  ASSERT_NE(s->queryFont, nullptr);
  EXPECT_EQ(usr::send_message(s->queryEdit, kvp::WM_GETFONT, 0, 0), reinterpret_cast<kvp::LRESULT>(s->queryFont));
  // Typed criteria are the cell's; the drop-down column takes them as typed.
  auto type = [&](const std::u16string& text) {
    usr::send_message(s->queryEdit, kvp::EM_SETSEL, 0, -1);
    for (char16_t c : text) usr::send_message(s->queryEdit, kvp::WM_CHAR, c, 0);
  };
  type(u"> 5");
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  s->MoveToCell(0, 1, 0);
  EXPECT_EQ(s->current, s->queryEdit);
  EXPECT_EQ(usr::get_window_text(s->queryEdit), u"");
  type(u"maybe");
  s->MoveToCell(0, 0, 0);
  EXPECT_EQ(usr::get_window_text(s->queryEdit), u"> 5");
  s->MoveToCell(0, 1, 0);
  EXPECT_EQ(usr::get_window_text(s->queryEdit), u"maybe");
  // With query sort the sort row picks its order in the query-sort static.
  ASSERT_EQ(modify(u"rowpane.querysort=yes"), u"");
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(s->current, s->querySortStatic);
  s->SetEditorText(u"Descending");
  EXPECT_EQ(usr::get_window_text(s->querySortStatic), u"Descending");
  EXPECT_EQ(usr::send_message(s->querySortList, 1028, 0, 0), 1);
  char16_t* order = s->GetEditorText();
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(std::u16string(order), u"Descending");
  kvstg_fee(r->storage, order);
  // F4 drops the sort row's list down and closes it again.
  r->paintFlags |= RP_PAINT_HAS_FOCUS;
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 1);
  EXPECT_TRUE(usr::is_window_visible(s->querySortList));
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 1);
  EXPECT_FALSE(usr::is_window_visible(s->querySortList));
  s->SetCurrentCell(1, 1, 0, 0, -1, 0);
  EXPECT_EQ(s->ToggleDropDownKey(kvp::VK_F4), 0);  // a criteria row's drop-down column types its criteria
  s->SetCurrentCell(1, 0, 0, 0, -1, 0);
  EXPECT_EQ(s->current, s->queryEdit);
  EXPECT_FALSE(usr::is_window_visible(s->querySortStatic));
  ASSERT_EQ(modify(u"rowpane.querysort=no"), u"");
  // Out of query mode the columns' own editors are back.
  ASSERT_EQ(modify(u"rowpane.querymode=no"), u"");
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(s->current, EntryOf(r, 0).edit);
  EXPECT_FALSE(usr::is_window_visible(s->queryEdit));
  EXPECT_EQ(usr::get_window_text(s->current), u"row 1");
}

// ---------------------------------------------------------------- edit masks

// A number column n, a date column d and a char column s, each an edit
// mask (`extra` adds options to d's).
std::u16string MaskReport(const std::u16string& extra = u"") {
  return Def(u"table(column=(type=number name=n dbname=\"n\") column=(type=date name=d dbname=\"d\") "
             u"column=(type=char(20) name=s dbname=\"s\") retrieve=\"select n, d, s from t\")\n"
             u"rowpane(units=1)\ndetail(height=20 color=\"16777215\")\n" +
             Column(1, 0, u"tabsequence=10 name=n editmask.mask=\"#,##0.00\"") +
             Column(2, 70, u"tabsequence=20 name=d editmask.mask=\"yyyy-mm-dd\" " + extra) +
             Column(3, 140, u"tabsequence=30 name=s editmask.mask=\"XX-XX\""));
}

TEST_F(Editors, EditMasksShowItemsThroughTheirMaskAndGiveTheValueBack) {
  RPInstance* r = Open(MaskReport(), 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"1234.5");
  tblSetItemString(r, 0, 2, u"2026-12-31");
  tblSetItemString(r, 0, 3, u"abcd");
  RPEditStyleService* s = Service(r);
  struct Case {
    int column;
    const char16_t* shown;
  } cases[] = {{0, u"1,234.50"}, {1, u"2026-12-31"}, {2, u"ab-cd"}};
  for (const Case& c : cases) {
    s->SetCurrentCell(0, c.column, 0, 0, -1, 0);
    ASSERT_NE(s->current, nullptr) << c.column;
    EXPECT_EQ(usr::get_class_name(s->current), u"KVEDIT120") << c.column;
    EXPECT_EQ(usr::get_window_text(s->current), c.shown) << c.column;
    // Read back, the value is the item's own again.
    char16_t* item = rpGetCurrentItemText(r);
    char16_t* back = s->GetEditorText();
    ASSERT_NE(back, nullptr) << c.column;
    if (c.column == 0) EXPECT_DOUBLE_EQ(std::stod(Ascii(back)), 1234.5);
    else EXPECT_EQ(std::u16string(back), std::u16string(item)) << c.column;
    kvstg_fee(r->storage, back);
    kvstg_fee(r->storage, item);
    EXPECT_FALSE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  }
  // The mask's own modification reaches the report once.
  usr::send_message(s->current, kvp::EM_SETMODIFY, 1, 0);
  kvstg_fee(r->storage, s->GetEditorText());
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  EXPECT_EQ(usr::send_message(s->current, kvp::EM_GETMODIFY, 0, 0), 0);
  // A null date shows as an empty mask and reads back as null.
  tblSetItemString(r, 0, 2, nullptr);
  s->SetCurrentCell(0, 1, 0, 0, -1, 0);
  EXPECT_EQ(s->GetEditorText(), nullptr);
}

RPInstance* Editors::OpenCalendarDates(std::initializer_list<const char16_t*> dates) {
  RPInstance* r = Open(MaskReport(u"editmask.ddcalendar=yes"), 0);
  if (!r) return nullptr;
  std::int32_t row = 0;
  for (const char16_t* date : dates) {
    if (tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) != row + 1) return nullptr;
    tblSetItemString(r, row++, 2, date);
  }
  RPEditStyleService* s = Service(r);
  FocusAndPlace(s, 1);
  return s->current ? r : nullptr;
}

TEST_F(Editors, AClickOnTheCalendarButtonDropsTheCalendarDown) {
  rpInstallControlHandlers();
  RPInstance* r = OpenCalendarDates({u"2026-12-31"});
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  HWND mask = s->current;
  const std::int32_t button = KVE_GetBuddyWidth(mask);
  ASSERT_GT(button, 0);
  Rect item{};
  ASSERT_TRUE(rpGetItemRectInView(r, &item, 0, 1, 1));
  const std::int32_t y = (item.top + item.bottom) / 2;
  // Escape in the open calendar closes it.
  auto close = [] {
    kvp::testing::key_down(kvp::VK_ESCAPE);
    kvp::testing::pump();
    kvp::testing::key_up(kvp::VK_ESCAPE);
    kvp::testing::pump();
  };
  // Left of the button or outside the item: nothing drops.
  s->ClickCalendarButton(item.right - button - 2, y);
  s->ClickCalendarButton(item.right + 5, y);
  EXPECT_FALSE(KVE_BuddyIsDown(mask));
  s->ClickCalendarButton(item.right - button / 2, y);
  EXPECT_TRUE(KVE_BuddyIsDown(mask));
  // Scrolled out of the client area while the calendar is open: it stays.
  r->view.scrollY = 2000;
  s->PlaceEditor(nullptr);
  EXPECT_TRUE(usr::is_window_visible(mask));
  r->view.scrollY = 0;
  close();
  ASSERT_FALSE(KVE_BuddyIsDown(mask));
  // A press on the button, as the report window gets it, drops it too.
  const auto at = static_cast<kvp::LPARAM>((y << 16) | (item.right - button / 2));
  usr::send_message(window_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at);
  usr::send_message(window_, kvp::WM_LBUTTONUP, 0, at);
  EXPECT_TRUE(KVE_BuddyIsDown(mask));
  close();
  rpSetCtrlHandlers(nullptr);
}

// Repaints of the editor's windows as the screen renderer is asked for them.
class InvalidateLog : public RPScreenRenderer {
 public:
  using RPScreenRenderer::RPScreenRenderer;
  void Invalidate(HWND window, const Rect* rect, bool erase) override {
    windows.push_back(window);
    RPScreenRenderer::Invalidate(window, rect, erase);
  }
  std::vector<HWND> windows;
};

TEST_F(Editors, ACellsTextGoesInUnseenAndPlacingShowsTheEditorWithTheChildrenItShowed) {
  RPInstance* r = OpenCalendarDates({u"2026-12-31", u"2027-01-15"});
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  HWND mask = s->current;
  ASSERT_TRUE(usr::is_window_visible(mask));
  // The calendar button shows; the calendar's closed pop-up does not.
  std::vector<HWND> shown, hidden;
  usr::enum_child_windows(mask, [&](HWND child) {
    if (usr::get_parent(child) == mask) (usr::is_window_visible(child) ? shown : hidden).push_back(child);
    return true;
  });
  ASSERT_FALSE(shown.empty());
  ASSERT_FALSE(hidden.empty());

  // The next row's text goes into the same editor while it does not draw.
  s->SetCurrentCell(1, 1, 0, 0, -1, 0);
  ASSERT_EQ(s->current, mask);
  EXPECT_FALSE(usr::is_window_visible(mask));
  for (HWND child : shown) EXPECT_FALSE(usr::is_window_visible(child));
  EXPECT_EQ(usr::get_window_text(mask), u"2027-01-15");

  // Placed, it draws again with what it showed, each repainted through the
  // renderer; the closed pop-up stays closed.
  RPPaintService* paint = rpctl::Paint(r);
  ASSERT_NE(paint, nullptr);
  InvalidateLog log(r);
  RPScreenRenderer* previous = paint->renderer;
  paint->renderer = &log;
  s->PlaceEditor(nullptr);
  paint->renderer = previous;
  // The buttons hide when redraw comes back; the editor's repaint shows them.
  kvp::testing::pump();
  EXPECT_TRUE(usr::is_window_visible(mask));
  for (HWND child : shown) {
    EXPECT_TRUE(usr::is_window_visible(child));
    EXPECT_NE(std::find(log.windows.begin(), log.windows.end(), child), log.windows.end());
  }
  for (HWND child : hidden) {
    EXPECT_FALSE(usr::is_window_visible(child));
    EXPECT_EQ(std::find(log.windows.begin(), log.windows.end(), child), log.windows.end());
  }
  EXPECT_NE(std::find(log.windows.begin(), log.windows.end(), mask), log.windows.end());

  // Switching redraw keeps the editor's changed flag as it was.
  for (const bool changed : {true, false}) {
    r->stateFlags = changed ? r->stateFlags | RP_STATE_EDIT_CHANGED : r->stateFlags & ~RP_STATE_EDIT_CHANGED;
    s->SetEditorRedraw(false);
    s->SetEditorRedraw(true);
    EXPECT_EQ((r->stateFlags & RP_STATE_EDIT_CHANGED) != 0, changed);
  }
}

// ---------------------------------------------------------------- ink

// Handwriting controls served by class id with their programmatic
// identifiers in a registry of the test's own: the ink edit makes its
// window in the container that activates it.
class WindowedInkEdit : public kvink::testing::FakeInkEdit {
 public:
  kvp::HRESULT DoVerb(std::int32_t, const usr::Message*, kvp::IOleClientSite*, std::int32_t, HWND parent,
                 const Rect*) override {
    if (!window)
      window = usr::create_window(0, u"Edit", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::ES_MULTILINE, 0, 0, 10, 10,
                                  parent, nullptr, nullptr, nullptr);
    return kvp::S_OK;
  }
  kvp::HRESULT get_Recognizer(kvp::IInkRecognizer** out) override {
    *out = &recognizer;
    return kvp::S_OK;
  }
  class Recognizer : public kvink::testing::Fake<kvp::IInkRecognizer> {} recognizer;
};

class InkEditors : public Editors {
 protected:
  void SetUp() override {
    Editors::SetUp();
    registry_ = std::make_unique<kvink::testing::ScopedClassRegistry>();
    ASSERT_TRUE(registry_->Serve(kvp::CLSID_InkEdit, u"InkEd.InkEdit", &edits_));
    ASSERT_TRUE(registry_->Serve(kvp::CLSID_InkPicture, u"msinkaut.InkPicture", &pictures_));
  }
  void TearDown() override {
    if (window_ && usr::is_window(window_)) usr::destroy_window(window_);
    registry_.reset();
    Editors::TearDown();
  }
  WindowedInkEdit* Control() { return edits_.made.empty() ? nullptr : edits_.made.back().get(); }
  // A report of one ink column a with the options, on its first row's
  // cell: the ink control's window (none when no control was made).
  HWND OpenInkColumn(const std::u16string& options) {
    RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a " + options)), 2);
    if (!r || !Control()) return nullptr;
    Service(r)->SetCurrentCell(0, 0, 0, 0, -1, 0);
    return EntryOf(r, 0).edit;
  }
  // The messages the ink edit window gets while `run` runs.
  template <class Run>
  std::vector<std::pair<kvp::WPARAM, kvp::LPARAM>> ScrollBarCalls(HWND edit, Run run) {
    std::vector<std::pair<kvp::WPARAM, kvp::LPARAM>> calls;
    usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
      if (c.window == edit && c.message == 1120) calls.emplace_back(c.wParam, c.lParam);
    });
    run();
    usr::driver::set_call_hook({});
    return calls;
  }

  kvink::testing::FakeFactory<WindowedInkEdit> edits_;
  kvink::testing::FakeFactory<kvink::testing::FakeInkPicture> pictures_;
  std::unique_ptr<kvink::testing::ScopedClassRegistry> registry_;
};

TEST(InkFactoid, PlusSignsBecomeBarsFromThreeCharacters) {
  struct Case {
    const char16_t* factoid;
    const char16_t* given;
  } cases[] = {{nullptr, u"DEFAULT"}, {u"", u"DEFAULT"}, {u"+a", u"+a"}, {u"a+b", u"a|b"}, {u"++n", u"||n"}};
  for (const Case& k : cases) EXPECT_EQ(rpInkFactoid(k.factoid), k.given);
}

TEST_F(InkEditors, InkColumnsRecogniseBeforeLeavingAndReportOnlyRealChanges) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a inkedit.limit=5") +
                              Column(2, 70, u"tabsequence=20 name=b inkedit.limit=0 inkedit.factoid=\"a+b\"") +
                              Column(3, 140, u"tabsequence=30 name=c")),
                       2);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(edits_.made.size(), 1u);  // one ink control for both columns
  WindowedInkEdit* ink = Control();
  EXPECT_EQ(Col(r, 0)->editorSlot, Col(r, 1)->editorSlot);
  HWND edit = EntryOf(r, 0).edit;
  ASSERT_EQ(edit, ink->window);
  // The control's window sits in its container, a child of the report.
  HWND box = usr::get_parent(edit);
  EXPECT_EQ(usr::get_class_name(box), u"KVInkEditContainer");
  EXPECT_EQ(usr::get_parent(box), window_);
  EXPECT_FALSE(usr::is_window_visible(box));
  RPEditStyleService* s = Service(r);
  tblSetItemString(r, 0, 1, u"abc");
  usr::set_focus(window_);
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(ink->Text, u"abc");
  EXPECT_EQ(ink->Factoid, u"DEFAULT");
  // Placed over the cell: the container there, the control filling it.
  s->PlaceEditor(nullptr);
  Rect placed{}, inside{};
  usr::get_window_rect(box, &placed);
  usr::map_window_points(nullptr, window_, reinterpret_cast<usr::Point*>(&placed), 2);
  usr::get_client_rect(box, &inside);
  EXPECT_EQ(placed.left, s->last.left);
  EXPECT_EQ(placed.top, s->last.top);
  EXPECT_TRUE(usr::is_window_visible(edit));
  Rect control{};
  usr::get_client_rect(edit, &control);
  EXPECT_EQ(control.right, inside.right);
  // Moving to the other ink column applies its settings to the one control.
  s->MoveToCell(0, 1, 0);
  EXPECT_EQ(ink->Factoid, u"a|b");
  s->MoveToCell(0, 0, 0);
  EXPECT_EQ(ink->Factoid, u"DEFAULT");
  // Ink still being recognised keeps the cell; pending ink is recognised.
  ink->Status = 1;
  s->MoveToCell(0, 2, 0);
  EXPECT_EQ(r->dataTable->currentColumn, 0);
  ink->Status = 0;
  static_cast<RPInkEditRecord*>(Col(r, 0)->styleRecord)->flags |= RP_INK_PENDING;
  s->MoveToCell(0, 2, 0);
  EXPECT_EQ(std::count(ink->calls.begin(), ink->calls.end(), "Recognize"), 1);
  EXPECT_EQ(r->dataTable->currentColumn, 2);
  EXPECT_FALSE(usr::is_window_visible(box));
  // Recognised text: nothing is sent when it equals the cell's text; a
  // text beyond the limit is cut, with the caret.
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  int commands = 0;
  usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
    if (c.window == window_ && c.message == kvp::WM_COMMAND && c.lParam == 0) ++commands;
  });
  auto recognised = [&](const char16_t* text) {
    kvp::NmHdr header{edit, 0, RP_INK_RECOGNITION_RESULT};
    usr::send_message(edit, RP_INK_REFLECTED_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&header));
    usr::set_window_text(edit, text);
    usr::send_message(edit, kvp::EM_SETSEL, 8, 8);
    usr::send_message(edit, RP_INK_REFLECTED_COMMAND, static_cast<kvp::WPARAM>(kvp::EN_CHANGE) << 16, 0);
  };
  recognised(u"abc");
  EXPECT_EQ(commands, 0);
  recognised(u"abcdefgh");
  usr::driver::set_call_hook({});
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(usr::get_window_text(edit), u"abcde");
  std::uint32_t start = 0, end = 0;
  usr::send_message(edit, kvp::EM_GETSEL, reinterpret_cast<kvp::WPARAM>(&start), reinterpret_cast<kvp::LPARAM>(&end));
  EXPECT_LE(end, 5u);
}

TEST_F(InkEditors, ScrollBarsFollowTheColumnAndPendingInkKeepsTheFocus) {
  HWND edit = OpenInkColumn(u"inkedit.vscrollbar=yes inkedit.hscrollbar=no");
  ASSERT_NE(edit, nullptr);
  using Calls = std::vector<std::pair<kvp::WPARAM, kvp::LPARAM>>;
  const Calls vertical{{1, 1}, {0, 0}};
  kvp::NmHdr resize{edit, 0, 1793};
  EXPECT_EQ(ScrollBarCalls(edit, [&] {
              usr::send_message(edit, RP_INK_REFLECTED_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&resize));
            }),
            vertical);
  for (std::uint32_t code : {kvp::EN_SETFOCUS, kvp::EN_CHANGE})
    EXPECT_EQ(ScrollBarCalls(edit, [&] {
                usr::send_message(edit, RP_INK_REFLECTED_COMMAND, static_cast<kvp::WPARAM>(code) << 16, 0);
              }),
              vertical)
        << code;
  // Strokes not yet recognised: losing the focus is swallowed.
  int told = 0;
  usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
    if (c.window == window_ && c.message == kvp::WM_KILLFOCUS) ++told;
  });
  kvp::NmHdr stroke{edit, 0, RP_INK_STROKE};
  usr::send_message(edit, RP_INK_REFLECTED_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&stroke));
  EXPECT_EQ(usr::send_message(edit, kvp::WM_KILLFOCUS, 0, 0), 1);
  EXPECT_EQ(told, 0);
  kvp::NmHdr result{edit, 0, RP_INK_RECOGNITION_RESULT};
  usr::send_message(edit, RP_INK_REFLECTED_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&result));
  usr::send_message(edit, kvp::WM_KILLFOCUS, 0, 0);
  usr::driver::set_call_hook({});
  EXPECT_EQ(told, 1);
}

TEST_F(InkEditors, NavigationKeysAndTheMouseGoToTheReport) {
  HWND edit = OpenInkColumn(u"inkedit.limit=0");
  ASSERT_NE(edit, nullptr);
  std::vector<std::uint32_t> told;
  usr::driver::set_call_hook([&](const usr::driver::CallRecord& c) {
    if (c.window != window_) return;
    if (c.message == kvp::WM_KEYDOWN) told.push_back(static_cast<std::uint32_t>(c.wParam));
    if (c.message == kvp::WM_MOUSEMOVE || c.message == kvp::WM_LBUTTONUP || c.message == kvp::WM_RBUTTONDOWN)
      told.push_back(0x10000 + c.message);
  });
  std::uint8_t keys[256] = {};
  auto press = [&](std::uint32_t key, bool ctrl) {
    keys[kvp::VK_CONTROL] = ctrl ? 0x80 : 0;
    usr::set_keyboard_state(keys);
    told.clear();
    usr::send_message(edit, kvp::WM_KEYDOWN, key, 0);
    return !told.empty() && told.back() == key;
  };
  struct Case {
    std::uint32_t key;
    bool ctrl, reported;
  } cases[] = {{kvp::VK_TAB, false, true},   {kvp::VK_NEXT, false, true},  {kvp::VK_RETURN, false, true},
               {kvp::VK_UP, false, true},    {kvp::VK_DOWN, false, true},  {kvp::VK_HOME, true, true},
               {kvp::VK_HOME, false, false}, {u'A', false, false}};
  for (const Case& c : cases) EXPECT_EQ(press(c.key, c.ctrl), c.reported) << c.key << " " << c.ctrl;
  keys[kvp::VK_CONTROL] = 0;
  usr::set_keyboard_state(keys);
  told.clear();
  for (std::uint32_t m : {kvp::WM_MOUSEMOVE, kvp::WM_LBUTTONUP, kvp::WM_RBUTTONDOWN}) usr::send_message(edit, m, 0, 0);
  usr::driver::set_call_hook({});
  EXPECT_EQ(told, (std::vector<std::uint32_t>{0x10000 + kvp::WM_MOUSEMOVE, 0x10000 + kvp::WM_LBUTTONUP,
                                               0x10000 + kvp::WM_RBUTTONDOWN}));
}

TEST_F(InkEditors, EachContainerClassCountsItsOwnContainers) {
  auto registered = [](const char16_t* name) {
    usr::WindowClass wc{};
    return usr::get_class_info(nullptr, name, &wc);
  };
  auto* edit = new RPAxInkEdit();
  auto* picture = new RPAxInkPicture();
  const Rect rect{0, 0, 40, 20};
  EXPECT_TRUE(edit->Create(parent_, &rect, u"", kvp::WS_CHILD, 0, 1, nullptr));
  EXPECT_TRUE(picture->Create(parent_, &rect, u"", kvp::WS_CHILD, 0, 2, nullptr));
  EXPECT_EQ(usr::get_class_name(edit->ContainerWindow()), u"KVInkEditContainer");
  EXPECT_EQ(usr::get_class_name(picture->ContainerWindow()), u"KVInkPictContainer");
  HWND editBox = edit->ContainerWindow();
  delete edit;
  EXPECT_FALSE(usr::is_window(editBox));
  EXPECT_FALSE(registered(u"KVInkEditContainer"));
  EXPECT_TRUE(registered(u"KVInkPictContainer"));
  delete picture;
  EXPECT_FALSE(registered(u"KVInkPictContainer"));
  // Without a programmatic identifier no control is made.
  const std::string empty = registry_->folder() + "/empty";
  std::filesystem::create_directories(empty);
  kvp::reg::set_registry_folder(std::u16string(empty.begin(), empty.end()));
  auto* unknown = new RPAxInkEdit();
  EXPECT_FALSE(unknown->Create(parent_, &rect, u"", kvp::WS_CHILD, 0, 1, nullptr));
  EXPECT_FALSE(unknown->ControlCreated());
  delete unknown;
}

// ---------------------------------------------------------------- drop-down reports

std::u16string ChildReport() {
  return Def(u"table(column=(type=char(20) name=name dbname=\"name\") column=(type=char(10) name=id dbname=\"id\") "
             u"retrieve=\"select name, id from k\")\nrowpane(units=1)\ndetail(height=16)\n"
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=name)\n");
}

std::vector<std::u16string> g_loaded;
RPInstance* load_child(RPInstance*, const char16_t* name) {
  g_loaded.push_back(name);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  return std::u16string(name) == u"kids" ? rpCompile(ChildReport().c_str(), error, nullptr, 0) : nullptr;
}

std::u16string DropDownColumn(const std::u16string& name, const std::u16string& extra = u"") {
  return Column(1, 0, u"tabsequence=10 name=a ddrp.name=\"" + name +
                          u"\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"id\" ddrp.limit=0 ddrp.allowedit=yes "
                          u"ddrp.percentwidth=150" + extra);
}

class DropDownReports : public Editors {
 protected:
  void SetUp() override {
    Editors::SetUp();
    g_loaded.clear();
    previous_ = rpSetDropDownLoader(load_child);
  }
  void TearDown() override {
    rpSetDropDownLoader(previous_);
    Editors::TearDown();
  }
  RPDropDownLoader previous_ = nullptr;
};

TEST_F(DropDownReports, ChildReportsAreLoadedByNameAndKeepTheirRowsWhenMadeAgain) {
  RPInstance* r = Open(Report(DropDownColumn(u"kids")), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(g_loaded, (std::vector<std::u16string>{u"kids"}));
  RPEditorEntry& e = EntryOf(r, 0);
  ASSERT_NE(e.child, nullptr);
  ASSERT_NE(e.dropDown, nullptr);
  EXPECT_EQ(e.percent, 150);
  EXPECT_TRUE(rpIsDropDownChild(e.child));
  int id = 0;
  for (const char16_t* name : {u"bear", u"brown", u"c+d", u"bright"}) {
    const std::int32_t row = tblInsertRow(e.child, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(e.child, row - 1, 1, name);
    tblSetItemString(e.child, row - 1, 2, Num(++id).c_str());
  }
  // The cell shows the display value of its data value, and gives back the
  // data value of a display text.
  tblSetItemString(r, 0, 1, u"2");
  Service(r)->SetCurrentCell(0, 0, 0, 0, -1, 0);
  EXPECT_EQ(usr::get_window_text(e.edit), u"brown");
  EXPECT_EQ(e.child->report->IsSelected(2), 1);
  usr::set_window_text(e.edit, u"bright");
  char16_t* data = Service(r)->GetEditorText();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::u16string(data), u"4");
  kvstg_fee(r->storage, data);
  char16_t shown[600] = {};
  rpFindService<RPColumnEditStyles>(r->report)->GetDropDownDisplayText(shown, 0, r->dataTable->tabOrder[0], 0);
  EXPECT_EQ(std::u16string(shown), u"brown");
  // Made again after its attributes changed: the new child has the rows.
  Service(r)->CreateColumnEditor(r->dataTable->tabOrder[0], 1);
  RPEditorEntry& again = EntryOf(r, 0);
  ASSERT_NE(again.child, nullptr);
  EXPECT_EQ(again.child->dataTable->BufferRowCount(0), 4);
  EXPECT_EQ(g_loaded.size(), 2u);
}

TEST_F(DropDownReports, TypingSearchesTheChildStepsToTheNextMatchAndTakesCharactersLiterally) {
  RPInstance* r = Open(Report(DropDownColumn(u"kids")), 1);
  ASSERT_NE(r, nullptr);
  RPEditorEntry& e = EntryOf(r, 0);
  ASSERT_NE(e.child, nullptr);
  for (const char16_t* name : {u"bear", u"brown", u"cc", u"c+d", u"bright"}) {
    const std::int32_t row = tblInsertRow(e.child, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(e.child, row - 1, 1, name);
  }
  Service(r)->SetCurrentCell(0, 0, 0, 0, -1, 0);
  RPColumnEditStyles* styles = rpFindService<RPColumnEditStyles>(r->report);
  ASSERT_NE(styles, nullptr);
  auto current = [&]() { return e.child->dataTable->currentRow + 1; };
  struct Step {
    const char16_t* typed;
    std::int32_t row;
  } steps[] = {{u"b", 1}, {u"br", 2}, {u"br", 5}, {u"br", 2}, {u"c+", 4}};
  for (const Step& k : steps) {
    EXPECT_EQ(styles->SearchDropDownAsTyped(e.dropDown, k.typed), 1) << Ascii(k.typed);
    EXPECT_EQ(current(), k.row) << Ascii(k.typed);
    EXPECT_EQ(e.child->report->IsSelected(k.row), 1);
  }
  EXPECT_EQ(usr::get_window_text(e.edit), u"c+d");
  EXPECT_EQ(styles->SearchDropDownAsTyped(e.dropDown, u"z"), 0);
  char16_t prefix[] = u"c+";
  EXPECT_EQ(styles->FindDropDownPrefix(e.dropDown, prefix), 4);
}

TEST_F(DropDownReports, SelfContainingReportsGetNoChildAndFolderLibrariesCompileAsRelease12) {
  // The report holding the drop-down is itself named "kids".
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Report(DropDownColumn(u"kids")).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  r->definitionName = kvstg_strdup(r->storage, u"Kids", r->pool);
  HWND w = static_cast<HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent_, 2, nullptr, r));
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(g_loaded.empty());
  EXPECT_EQ(EntryOf(r, 0).child, nullptr);
  // A folder library's file without a release line.
  const std::string folder = ::testing::TempDir() + "ddlib.kvlx";
  std::filesystem::create_directories(folder);
  const std::u16string text = u"rowpane(units=1)\r\ndetail(height=16)\r\n"
                              u"table(column=(type=char(20) name=name dbname=\"name\") retrieve=\"select name from k\")\r\n";
  {
    std::FILE* f = std::fopen((folder + "/nested.srr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 2, text.size(), f);
    std::fclose(f);
  }
  const std::u16string library = *kvp::file::from_host_path(folder);
  auto** list = static_cast<char16_t**>(kvstg_alc(r->storage, 2 * sizeof(char16_t*), r->pool));
  list[0] = kvstg_strdup(r->storage, library.c_str(), r->pool);
  list[1] = nullptr;
  r->libraryOwned = list;
  r->libraryCount = 1;
  EXPECT_EQ(rpHasFolderLibrary(r), 1);
  EXPECT_NE(rpReadTextFile(r, (library + u"\\nested.srr").c_str()), nullptr) << Ascii(library);
  EXPECT_EQ(rpCompile(text.c_str(), error, nullptr, 0), nullptr);  // not as it stands
  RPInstance* child = rpCompileFromFolderLibrary(r, u"nested");
  ASSERT_NE(child, nullptr);
  rpFree(child);
  EXPECT_EQ(rpCompileFromFolderLibrary(r, u"missing"), nullptr);
  r->libraryOwned = nullptr;
  r->libraryCount = 0;
  usr::destroy_window(w);
}

// ---------------------------------------------------------------- the list and static windows

class DropDownWindows : public Editors {
 protected:
  HWND List(RPInstance* r, std::uint32_t style, std::initializer_list<const char16_t*> items, int height = 100) {
    HWND l = usr::create_window(0, u"kvrplb120", u"", 0x80800000u | style, 0, 0, 80, height, window_, nullptr,
                                nullptr, r);
    for (const char16_t* i : items) usr::send_message(l, RP_LB_ADD, 0, reinterpret_cast<kvp::LPARAM>(i));
    return l;
  }
};

TEST_F(DropDownWindows, TypeAheadFindsWhatWasTypedWithinASecond) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 0);
  ASSERT_NE(r, nullptr);
  kvp::testing::VirtualClock clock;
  HWND list = List(r, 0, {u"apple", u"bear", u"brown", u"rose", u"bright"});
  HWND part = usr::create_window(0, u"kvrpst120", u"", 0x46000000u, 0, 0, 80, 16, window_, nullptr, nullptr, r);
  usr::send_message(part, RP_ST_ATTACH, reinterpret_cast<kvp::WPARAM>(list), 0);
  auto type = [&](char16_t c) {
    usr::send_message(part, kvp::WM_CHAR, c, 0);
    return static_cast<int>(usr::send_message(list, RP_LB_GETSEL, 0, 0));
  };
  EXPECT_EQ(type(u'b'), 1);
  EXPECT_EQ(type(u'r'), 2);  // "br" after the selection
  clock.advance(1000);
  EXPECT_EQ(type(u'r'), 3);  // "r" alone after a pause
  EXPECT_EQ(type(u'b'), 4);  // "rb" finds nothing: "b" alone, after the selection
  EXPECT_EQ(type(u'b'), 1);  // a single character wraps to the start
  // Searched as written, ignoring case.
  clock.advance(1000);
  EXPECT_EQ(type(u'A'), 0);
  // The twentieth character typed starts the text again: "b" alone finds
  // the first entry, not the nineteen "a" and a "b" of the last one (each
  // longer run of "a" is found in the entry after the one before).
  clock.advance(1000);
  HWND longer = List(r, 0, {u"b"});
  std::vector<std::u16string> runs;
  for (int k = 1; k <= 19; ++k) runs.push_back(std::u16string(static_cast<std::size_t>(k), u'a'));
  runs.push_back(std::u16string(19, u'a') + u"b");
  for (const std::u16string& run : runs)
    usr::send_message(longer, RP_LB_ADD, 0, reinterpret_cast<kvp::LPARAM>(run.c_str()));
  HWND second = usr::create_window(0, u"kvrpst120", u"", 0x46000000u, 0, 0, 80, 16, window_, nullptr, nullptr, r);
  usr::send_message(second, RP_ST_ATTACH, reinterpret_cast<kvp::WPARAM>(longer), 0);
  auto typeLonger = [&](char16_t c) {
    usr::send_message(second, kvp::WM_CHAR, c, 0);
    return static_cast<int>(usr::send_message(longer, RP_LB_GETSEL, 0, 0));
  };
  for (int k = 1; k <= 19; ++k) ASSERT_EQ(typeLonger(u'a'), k);
  EXPECT_EQ(typeLonger(u'b'), 0);
}

TEST_F(DropDownWindows, ListGrowsScrollsAndKeepOpenListsStayOpen) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 0);
  ASSERT_NE(r, nullptr);
  HWND list = List(r, kvp::WS_VSCROLL, {});
  for (int i = 0; i < 20; ++i) usr::send_message(list, RP_LB_ADD, 0, reinterpret_cast<kvp::LPARAM>(u"x"));
  EXPECT_EQ(rpListBoxState(list).capacity, 20);
  usr::send_message(list, RP_LB_ADD, 0, reinterpret_cast<kvp::LPARAM>(u"y"));
  EXPECT_EQ(rpListBoxState(list).capacity, 40);
  // Scrolling to the end of a list whose items all fit leaves the top at 0.
  const RPListBoxState rows = rpListBoxState(list);
  ASSERT_GT(rows.rowHeight, 0);
  const int perRow = rows.rowHeight;
  HWND small = List(r, kvp::WS_VSCROLL, {u"a", u"b", u"c"}, perRow * 5 + 2);  // inside the border
  ASSERT_EQ(rpListBoxState(small).visibleRows, 5);
  usr::send_message(small, kvp::WM_VSCROLL, 7, 0);
  EXPECT_EQ(rpListBoxState(small).top, 0);
  usr::send_message(list, kvp::WM_VSCROLL, 7, 0);
  EXPECT_EQ(rpListBoxState(list).top, 21 - rows.visibleRows);
  // A click chooses; a keep-open list stays shown, another one hides.
  for (std::uint32_t style : {RP_LB_KEEPOPEN, 0u}) {
    HWND l = List(r, style, {u"a", u"b", u"c"});
    usr::show_window(l, kvp::SW_SHOWNA);
    usr::send_message(l, kvp::WM_LBUTTONDOWN, 0, (perRow + 1) << 16);
    usr::send_message(l, kvp::WM_LBUTTONUP, 0, (perRow + 1) << 16);
    EXPECT_EQ(usr::send_message(l, RP_LB_GETSEL, 0, 0), 1);
    EXPECT_EQ(usr::is_window_visible(l), style == RP_LB_KEEPOPEN);
  }
}

TEST_F(DropDownReports, TheChildWindowIsSizedByTheColumnsLinesOfChildRows) {
  struct Case {
    const char16_t* lines;
    int childRows;
    int rowsShown;  // -1: eight lines of the font
  } cases[] = {{u"", 4, -1}, {u" ddrp.lines=2", 4, 2}, {u" ddrp.lines=6", 3, 3}, {u" ddrp.lines=3", 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.lines));
    RPInstance* r = Open(Report(DropDownColumn(u"kids", k.lines)), 1);
    ASSERT_NE(r, nullptr);
    RPEditorEntry& e = EntryOf(r, 0);
    ASSERT_NE(e.child, nullptr);
    ASSERT_NE(e.dropDown, nullptr);
    for (int i = 0; i < k.childRows; ++i) tblInsertRow(e.child, 0, RP_BUFFER_PRIMARY, 0);
    usr::set_focus(window_);
    Service(r)->SetCurrentCell(0, 0, 0, 0, -1, 0);
    Service(r)->PlaceEditor(nullptr);
    const std::int32_t lh = static_cast<const RPFontEntry*>(Col(r, 0)->font->cache)->lineHeight;
    const Rect placed = ClientRectOf(e.dropDown, window_);
    const int wanted = k.rowsShown < 0 ? 8 * lh + 9 : 16 * k.rowsShown + 2;
    EXPECT_EQ(placed.bottom - placed.top, wanted + 1);
  }
}

}  // namespace
