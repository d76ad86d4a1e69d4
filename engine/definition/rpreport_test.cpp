/*
 * Checks how the attribute list of a report statement is read, on two levels. The ReportAttrs
 * tests compile a whole definition built by Def and inspect the finished record, so they cover
 * defaults, stored values and refusals as a caller sees them. The ReportStatement tests hand a
 * bare list to rpParseReportAttrs and look at the shared ctx, instance and tokens afterwards,
 * which shows when values are stored and where reading stops. In the table-driven compile tests
 * each case gets its own Compiled, so no case sees values left by another.
 */
#include <functional>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/syntax_fixture.h"

namespace {

using ReportAttrs = CompileTest;

TEST(ReportKeywords, TableIsSortedForTheSearch) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpReportKeywords, RP_REPORT_KEYWORD_COUNT));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpObjectKeywords, RP_OBJECT_KEYWORD_COUNT));
  // The ids are pinned as plain numbers, so a keyword inserted in front of these that shifts them
  // makes the test fail.
  EXPECT_EQ(rpKeywordSearch(u"print.copies", rpReportKeywords, RP_REPORT_KEYWORD_COUNT), 54);
  // Written with a capital, while the lists below write zoom in lower case: the search has to
  // ignore case.
  EXPECT_EQ(rpKeywordSearch(u"Zoom", rpReportKeywords, RP_REPORT_KEYWORD_COUNT), 145);
  // Two words may share one id: oval is found as the ellipse statement.
  EXPECT_EQ(rpKeywordSearch(u"oval", rpObjectKeywords, RP_OBJECT_KEYWORD_COUNT), RP_STMT_ELLIPSE);
}

TEST_F(ReportAttrs, EmptyStatementLeavesTheDefaults) {
  Compiled c(Def(u"rowpane() table()"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(c->units, 0);
  EXPECT_EQ(c->processing, 0);
  EXPECT_EQ(c->back.color, 0x40000000);
  EXPECT_EQ(c->back.gradientColor, 0x808080);
  EXPECT_EQ(c->back.pictureScaleY, 100);
  EXPECT_EQ(c->printColumns, 1);
  // 0 here means that no count was given. A written print.copies=0 is stored as 1 instead, as the
  // first case of ValuesAreStored shows.
  EXPECT_EQ(c->printCopies, 0);
  EXPECT_EQ(c->rowsPerDetail, 1);
  EXPECT_EQ(c->labelShape, 6);
  EXPECT_EQ(c->gridColor, -1);
  EXPECT_FALSE(c->stateFlags & RP_STATE_SELECTED_MOUSE);
  EXPECT_TRUE(c->optionFlags & RP_OPTION_PRINT_COLLATE);
  EXPECT_TRUE(c->optionFlags & RP_OPTION_GRID_COLUMNMOVE);
  EXPECT_TRUE(c->displayFlags & RP_DISPLAY_PREVIEW_OUTLINE);
  EXPECT_EQ(c->printerName, nullptr);
  EXPECT_EQ(c->pointer, nullptr);
  EXPECT_EQ(c->richText, nullptr);
}

TEST_F(ReportAttrs, ValuesAreStored) {
  struct Case {
    const char16_t* attrs;
    // Runs on the compiled record, and only after the compile has succeeded.
    std::function<void(RPInstance*)> check;
  } cases[] = {
      {u"print.copies=0", [](RPInstance* r) { EXPECT_EQ(r->printCopies, 1); }},
      {u"print.copies=3 print.scale=0", [](RPInstance* r) {
         EXPECT_EQ(r->printCopies, 3);
         EXPECT_EQ(r->printScale, 0);
       }},
      {u"brushmode=9", [](RPInstance* r) { EXPECT_EQ(r->back.brushMode, 0); }},
      {u"brushmode=4 color=255 gradient.repetition.count=7 picture.clip.top=-3", [](RPInstance* r) {
         // Mode 4 is kept as written, whereas the 9 of the case before is stored as 0 without
         // failing the compile.
         EXPECT_EQ(r->back.brushMode, 4);
         EXPECT_EQ(r->back.color, 255);
         EXPECT_EQ(r->back.gradientRepetitionCount, 7);
         EXPECT_EQ(r->back.pictureClipTop, -3);
       }},
      {u"label.shape=Ellipse", [](RPInstance* r) { EXPECT_EQ(r->labelShape, 3); }},
      {u"label.shape=OVAL label.width=250 label.topdown=yes", [](RPInstance* r) {
         EXPECT_EQ(r->labelShape, 3);
         EXPECT_EQ(r->labelWidth, 250);
         EXPECT_EQ(r->labelTopDown, 1);
       }},
      {u"label.shape=rectangle", [](RPInstance* r) { EXPECT_EQ(r->labelShape, 5); }},
      {u"processing=1", [](RPInstance* r) { EXPECT_TRUE(r->stateFlags & RP_STATE_SELECTED_MOUSE); }},
      {u"processing=1 selected.mouse=no", [](RPInstance* r) { EXPECT_FALSE(r->stateFlags & RP_STATE_SELECTED_MOUSE); }},
      {u"selected.mouse=yes", [](RPInstance* r) { EXPECT_TRUE(r->stateFlags & RP_STATE_SELECTED_MOUSE); }},
      {u"UNITS=1 Timer_Interval=500", [](RPInstance* r) {
         EXPECT_EQ(r->units, 1);
         EXPECT_EQ(r->timerInterval, 500);
       }},
      {u"printer=\"HP\"", [](RPInstance* r) { EXPECT_EQ(std::u16string(r->printerName), u"HP"); }},
      {u"print.printername=\"HP\"", [](RPInstance* r) { EXPECT_EQ(std::u16string(r->printerName), u"HP"); }},
      {u"print.printername= units=2", [](RPInstance* r) {
         // An equals sign with nothing after it leaves the name null, and the following units=2
         // must still be read as an attribute of its own, not taken as the printer's name.
         EXPECT_EQ(r->printerName, nullptr);
         EXPECT_EQ(r->units, 2);
       }},
      {u"grid.color=-2", [](RPInstance* r) { EXPECT_EQ(r->gridColor, -2); }},
      {u"grid.color=65535", [](RPInstance* r) { EXPECT_EQ(r->gridColor, -1); }},
      {u"print.cliptext=yes print.overrideprintjob=true print.canusedefaultprinter=yes print.buttons=yes "
       u"hidegrayline=yes print.preview=yes print.prompt=yes",
       [](RPInstance* r) {
         // Compared for equality, not bit by bit, so the four other attributes in this list must
         // not leak into printFlags; they land in displayFlags, stateFlags and optionFlags.
         EXPECT_EQ(r->printFlags, RP_PRINT_CLIPTEXT | RP_PRINT_OVERRIDEPRINTJOB | RP_PRINT_CANUSEDEFAULTPRINTER);
         EXPECT_TRUE(r->displayFlags & RP_DISPLAY_PRINT_BUTTONS);
         EXPECT_TRUE(r->displayFlags & RP_DISPLAY_HIDEGRAYLINE);
         EXPECT_TRUE(r->stateFlags & RP_STATE_PRINT_PREVIEW);
         EXPECT_TRUE(r->optionFlags & RP_OPTION_PRINT_PROMPT);
       }},
      {u"print.collate=no grid.columnmove=false print.preview.outline=no", [](RPInstance* r) {
         // These three bits are on by default, so only a written "no" can show that the attribute
         // is read at all.
         EXPECT_FALSE(r->optionFlags & RP_OPTION_PRINT_COLLATE);
         EXPECT_FALSE(r->optionFlags & RP_OPTION_GRID_COLUMNMOVE);
         EXPECT_FALSE(r->displayFlags & RP_DISPLAY_PREVIEW_OUTLINE);
       }},
      {u"message.title=\"Orders\" print.documentname=\"Doc\" label.name=\"Avery\" picture.file=\"back.png\"",
       [](RPInstance* r) {
         EXPECT_EQ(std::u16string(r->messageTitle), u"Orders");
         EXPECT_EQ(std::u16string(r->printDocumentName), u"Doc");
         EXPECT_EQ(std::u16string(r->labelName), u"Avery");
         EXPECT_EQ(std::u16string(r->back.pictureFile), u"back.png");
       }},
      {u"pointer=\"Arrow!\"", [](RPInstance* r) {
         // ASSERT leaves the lambda here, so the lines below never dereference a null pointer.
         ASSERT_NE(r->pointer, nullptr);
         EXPECT_EQ(r->pointer->kind, RP_KIND_POINTER);
         EXPECT_EQ(std::u16string(r->pointer->constant.text), u"Arrow!");
         EXPECT_EQ(r->pendingPointer, nullptr);
       }},
      {u"richtext.toolbar=yes", [](RPInstance* r) { EXPECT_EQ(r->richText, nullptr); }},
      {u"processing=7 units=2 richtext.toolbar=yes richtext.popmenu=no richtext.displayonly=yes "
       u"richtext.statusbar=yes richtext.initialfile=\"f.rtf\" richtext.backcolor=255",
       [](RPInstance* r) {
         ASSERT_NE(r->richText, nullptr);
         // Toolbar comes from its own keyword and read-only from displayonly=yes. Header/footer
         // and word wrap are not in the list, so they are defaults, and popmenu=no and
         // statusbar=yes add no bit.
         EXPECT_EQ(r->richText->flags, RP_RICHTEXT_TOOLBAR | RP_RICHTEXT_READONLY | RP_RICHTEXT_HEADERFOOTER |
                                           RP_RICHTEXT_WORDWRAP);
         // The page unit follows units: 1000 with units=2, and 2540 in the next case, where units
         // is not written.
         EXPECT_EQ(r->richText->pageUnit, 1000);
         EXPECT_EQ(r->richText->backColor, 255);
         EXPECT_EQ(r->richText->fieldBackColor, 0x40000000);
         EXPECT_EQ(std::u16string(r->richText->initialFile), u"f.rtf");
       }},
      {u"processing=7", [](RPInstance* r) { EXPECT_EQ(r->richText->pageUnit, 2540); }},
      {u"ole.client.class=\"Excel\" ole.client.name=\"Sheet\"", [](RPInstance* r) {
         EXPECT_EQ(std::u16string(r->dataTable->oleClientClass), u"Excel");
         EXPECT_EQ(std::u16string(r->dataTable->oleClientName), u"Sheet");
       }},
  };
  for (const Case& k : cases) {
    Compiled c(Def(u"rowpane(" + std::u16string(k.attrs) + u") table()"));
    ASSERT_TRUE(c) << Ascii(k.attrs) << ": " << Ascii(c.error);
    k.check(c.r);
  }
}

TEST_F(ReportAttrs, RefusedValuesFailTheStatement) {
  // Many values sit just outside a limit, such as units=4, processing=10 or a paper size of 32001.
  // Others have the wrong type, an unknown name or, in "units 1", no equals sign.
  for (const char16_t* attrs : {u"print.copies=-1", u"rows_per_detail=0", u"row.resize=0", u"zoom=50", u"units=4",
                                u"processing=10", u"print.orientation=-1", u"print.paper.size=32001",
                                u"label.shape=circle", u"message.title=5", u"bogus=1", u"units 1",
                                u"print.columns=0", u"print.preview=maybe", u"querymode=yes",
                                u"pushcutcontroltonextpage=yes", u"print.preview.zoom=50"}) {
    Compiled c(Def(u"rowpane(" + std::u16string(attrs) + u") table()"));
    EXPECT_FALSE(c) << Ascii(attrs);
    // The message is checked too, so a compile that fails for some other reason does not pass as a
    // refusal.
    EXPECT_NE(c.error.find(u"incorrect syntax."), std::u16string::npos) << Ascii(attrs);
  }
}

class ReportStatement : public SyntaxTestOver<RecordingExprEngine> {};

TEST_F(ReportStatement, FailingStatementStoresNothing) {
  instance.units = 3;
  instance.rowsPerDetail = 5;
  // The bad value comes last, after two good ones have been read. The record must still hold 3 and
  // 5, which proves that values are held back until the whole list is accepted.
  Read(u"units=2 rows_per_detail=2 print.copies=-1)");
  EXPECT_EQ(rpParseReportAttrs(&ctx), 1);
  EXPECT_EQ(instance.units, 3);
  EXPECT_EQ(instance.rowsPerDetail, 5);
  // The same list without the bad value stores everything, and stops at ")".
  Read(u"units=2 rows_per_detail=2)");
  EXPECT_EQ(rpParseReportAttrs(&ctx), 0);
  EXPECT_EQ(instance.units, 2);
  EXPECT_EQ(instance.rowsPerDetail, 2);
  EXPECT_TRUE(shtokenCheck(tokens, SHTOKEN_RPAREN));
}

// Both keywords write the same bit, crosstab.ignorenew with the opposite sense, so ignorenew=no
// turns dynamic on and the later of two keywords decides.
TEST_F(ReportStatement, CrosstabDynamicLastWordWins) {
  struct Case {
    const char16_t* attrs;
    bool dynamic;
  } cases[] = {
      {u"crosstab.dynamic=yes)", true},
      {u"crosstab.ignorenew=yes)", false},
      {u"crosstab.ignorenew=no)", true},
      {u"crosstab.dynamic=yes crosstab.ignorenew=yes)", false},
      {u"crosstab.ignorenew=yes crosstab.dynamic=yes)", true},
  };
  for (const Case& k : cases) {
    // The context is shared by all cases; without this reset a bit set by one case would still be
    // on in the next.
    ctx.crosstabFlags = 0;
    Read(k.attrs);
    EXPECT_EQ(rpParseReportAttrs(&ctx), 0) << Narrow(k.attrs);
    EXPECT_EQ((ctx.crosstabFlags & RP_CROSSTAB_DYNAMIC) != 0, k.dynamic) << Narrow(k.attrs);
  }
}

}  // namespace
