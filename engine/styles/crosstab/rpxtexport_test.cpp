#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtclone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "engine/styles/crosstab/rpxtheadertext.h"
#include "engine/styles/crosstab/rpxtnames.h"
#include "engine/styles/crosstab/rpxtrebuild.h"
#include "engine/styles/crosstab/rpxttemplate.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

kvp::HDC no_dc() { return nullptr; }

class CrosstabExports : public CompileTest {
 protected:
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    previousDC = rpSynSetScreenDC(no_dc);
  }
  void TearDown() override {
    for (RPInstance* r : made)
      if (r && r->report) r->report->Destroy();
    rpSynSetScreenDC(previousDC);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  RPInstance* Source(const char16_t* values, int rows, const char16_t* deptAttributes = u"",
                     const char16_t* header = u"", const char16_t* columns = u"year") {
    source = std::make_unique<Compiled>(Def(
        u"rowpane(units=0 processing=4)\n"
        u"table(column=(type=char(10) name=dept dbname=\"dept\"" + std::u16string(deptAttributes) +
        u") column=(type=number name=year dbname=\"year\")"
        u" column=(type=number name=amount dbname=\"amount\") retrieve=\"select dept, year, amount from sales\")\n" +
        std::u16string(header) +
        u"crosstab(crosstabonly = yes band = foreground columns = \"" + std::u16string(columns) +
        u"\" rows = \"dept\" values = \"" +
        std::u16string(values) + u"\")"));
    EXPECT_TRUE(*source) << Ascii(source->error);
    RPInstance* r = source->r;
    if (!r) return nullptr;
    for (int i = 0; i < rows; ++i) {
      RPDataBuffer* b = r->dataTable->primaryBuffer;
      auto* d = static_cast<char16_t*>(kvstg_alc(r->storage, 4, nullptr));
      d[0] = static_cast<char16_t>(u'a' + i % 2);
      d[1] = 0;
      auto* y = static_cast<double*>(kvstg_alc(r->storage, 8, nullptr));
      *y = 1990 + i;
      auto* a = static_cast<double*>(kvstg_alc(r->storage, 8, nullptr));
      *a = i;
      b->PutItem(i, 1, d);
      b->PutItem(i, 2, y);
      b->PutItem(i, 3, a);
    }
    return r;
  }
  FakeInstanceServices services;
  std::unique_ptr<Compiled> source;
  std::vector<RPInstance*> made;
  RPSynScreenDC previousDC = nullptr;
};

TEST_F(CrosstabExports, StaticAndDynamicReportsInHiddenWindows) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 4);
  ASSERT_NE(r, nullptr);
  RPInstance* n = nullptr;
  void* window = rpCrosstabDef(r, &n);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(n, nullptr);
  made.push_back(n);
  EXPECT_EQ(n->window, window);
  EXPECT_EQ(kvp::usr::get_window_long(static_cast<kvp::HWND>(window), kvp::GWL_STYLE) & kvp::WS_VISIBLE, 0);
  // dept and the four years' sums (the grand total is a computed field);
  // the Modify texts sorted the table by its row column
  ASSERT_NE(n->dataTable, nullptr);
  EXPECT_EQ(n->dataTable->columnCount, 1 + 1 + 4);
  ASSERT_NE(n->dataTable->sortKeys, nullptr);
  EXPECT_EQ(n->processing, RP_STYLE_CROSSTAB);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());

  RPInstance* d = nullptr;
  void* dynamic = rpCrosstabDefDynamic(r, &d);
  ASSERT_NE(dynamic, nullptr);
  made.push_back(d);
  EXPECT_EQ(d->dataTable->columnCount, 1 + 1 + 1);

  // No report object, no crosstab, no rows: nothing is made.
  RPInstance empty{};
  EXPECT_EQ(rpCrosstabDef(&empty, &d), nullptr);
  EXPECT_EQ(d, nullptr);
  RPInstance* none = Source(u"amount", 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(rpCrosstabDef(none, &d), nullptr);
}

TEST_F(CrosstabExports, TheColumnLimitIsSaidUnlessBoxesAreSuppressed) {
  std::u16string values;
  for (int i = 0; i < 100; ++i) values += i ? u", amount" : u"amount";
  for (bool suppressed : {false, true}) {
    SCOPED_TRACE(suppressed);
    kvp::usr::clear_message_box_log();
    RPInstance* r = Source(values.c_str(), 4);
    ASSERT_NE(r, nullptr);
    if (suppressed) r->optionFlags |= RP_OPTION_NOUSERPROMPT;
    RPInstance* n = nullptr;
    void* window = rpCrosstabDef(r, &n);
    ASSERT_NE(window, nullptr);
    made.push_back(n);
    const auto& log = kvp::usr::message_box_log();
    if (suppressed) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].text, u"Warning: Crosstab can hold only up to 300 columns.");
      EXPECT_EQ(log[0].caption, u"Rowpane Error");
      EXPECT_EQ(log[0].flags, 0x2030u);
    }
  }
}

// The header slot texts of a table column, none as "-".
std::vector<std::u16string> Headers(const RPColumnInfo& column) {
  std::vector<std::u16string> out;
  const RPCrosstabHeaders* h = rpCrosstabHeaders(&column);
  for (std::uint16_t k = 1; h && k <= h->count; ++k) out.emplace_back(h->texts[k] ? h->texts[k] : u"-");
  return out;
}

TEST_F(CrosstabExports, GeneratedColumnsGetHeadersAndCodeTables) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 3, u" values=\"Alpha\ta/Beta\tb/\"",
                         u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\" \" name=blank)\n"
                         u"text(band=header x=\"60\" y=\"1\" height=\"10\" width=\"50\" text=\"Sales\" name=title)\n");
  ASSERT_NE(r, nullptr);
  r->report->RebuildNameHashes();  // as a shown report has them
  ASSERT_NE(r->report->FindObjectByName(u"blank"), nullptr);
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  const RPDataTable* t = n->dataTable;
  ASSERT_EQ(t->columnCount, 1 + 1 + 3);
  // each year's column carries its year; the row column has no headers
  EXPECT_TRUE(Headers(t->columns[1]).empty());
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(Headers(t->columns[2 + c]), std::vector<std::u16string>{std::u16string(u"199") + char16_t(u'0' + c)});
  // the row column takes the code table of the column it shows
  ASSERT_NE(t->columns[1].values, nullptr);
  EXPECT_EQ(std::u16string(t->columns[1].values), r->dataTable->columns[1].values);
  EXPECT_NE(t->columns[1].codeTable, nullptr);
  EXPECT_EQ(t->columns[2].values, nullptr);
  // the blank header text of the running report is gone, the other stays
  EXPECT_EQ(r->report->FindObjectByName(u"blank"), nullptr);
  EXPECT_NE(r->report->FindObjectByName(u"title"), nullptr);

  RPInstance* d = nullptr;
  ASSERT_NE(rpCrosstabDefDynamic(r, &d), nullptr);
  made.push_back(d);
  EXPECT_EQ(Headers(d->dataTable->columns[2]), std::vector<std::u16string>{u"@year"});
  EXPECT_NE(d->dataTable->columns[1].values, nullptr);

  // Two column items: one slot per level, the outer level first.
  r = Source(u"sum(amount for crosstab)", 3, u"", u"", u"dept, year");
  ASSERT_NE(r, nullptr);
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  ASSERT_EQ(n->dataTable->columnCount, 1 + 1 + 3);
  EXPECT_EQ(Headers(n->dataTable->columns[2]), (std::vector<std::u16string>{u"a", u"1990"}));
  EXPECT_EQ(Headers(n->dataTable->columns[3]), (std::vector<std::u16string>{u"a", u"1992"}));
  EXPECT_EQ(Headers(n->dataTable->columns[4]), (std::vector<std::u16string>{u"b", u"1991"}));
  ASSERT_NE(rpCrosstabDefDynamic(r, &d), nullptr);
  made.push_back(d);
  EXPECT_EQ(Headers(d->dataTable->columns[2]), (std::vector<std::u16string>{u"@dept", u"@year"}));
}

// The format text of a table column's object, "-" without one.
std::u16string Format(const RPDataTable* t, int c) {
  const auto* d = static_cast<const RPColumnDef*>(t->columns[c].object);
  return d && d->format && d->format->text ? std::u16string(d->format->text) : u"-";
}

TEST_F(CrosstabExports, RebuildsCarryTheCurrentColumnsOver) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 4);
  ASSERT_NE(r, nullptr);
  // The running static report: dept and the sums of four years; its first
  // sum column got a format, and another name.
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  ASSERT_EQ(n->dataTable->columnCount, 1 + 1 + 4);
  if (char16_t* failed = rpModifyApply(n->report, u"amount.format=\"0.00\"")) {
    ADD_FAILURE() << Ascii(failed);
    kvstg_fee(n->storage, failed);
  }
  ASSERT_EQ(Format(n->dataTable, 2), u"0.00");
  kvp::usr::set_window_long(static_cast<kvp::HWND>(n->window), kvp::GWL_STYLE,
                            kvp::usr::get_window_long(static_cast<kvp::HWND>(n->window), kvp::GWL_STYLE) | 0x400);

  // A value added at the end: every group's sum column keeps the format
  // (the sum matched its old column, which now carries the sum's new source
  // number), the new count columns have none; names come from the values.
  CrosstabChangeModel* model = rpCrosstabBuildModel(n, u"year", u"dept", u"sum(amount for crosstab), count(amount for crosstab)",
                                                    r->dataTable, nullptr);
  ASSERT_NE(model, nullptr);
  EXPECT_TRUE(model->valuesChanged);
  EXPECT_EQ(n->dataTable->columns[2].word16, 1 + 0 + 1);
  RPInstance* rebuilt = nullptr;
  void* window = rpCrosstabModifyStatic(n, &rebuilt, model, r->dataTable);
  ASSERT_NE(window, nullptr);
  made.push_back(rebuilt);
  // the crosstab object holds the new lists; the model gave them up
  EXPECT_EQ(model->newValues, nullptr);
  ASSERT_NE(CrosstabFindObject(n), nullptr);
  EXPECT_EQ(std::u16string(CrosstabFindObject(n)->values->text), u"sum(amount for crosstab), count(amount for crosstab)");
  const RPDataTable* t = rebuilt->dataTable;
  ASSERT_EQ(t->columnCount, 1 + 1 + 4 * 2);
  for (int g = 0; g < 4; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(Format(t, 2 + 2 * g), u"0.00");
    EXPECT_NE(Format(t, 3 + 2 * g), u"0.00");
  }
  EXPECT_EQ(std::u16string(t->columns[2].name), u"amount");
  EXPECT_EQ(std::u16string(t->retrieveText), n->dataTable->retrieveText);
  EXPECT_EQ(kvp::usr::get_window_long(static_cast<kvp::HWND>(window), kvp::GWL_STYLE) & 0x400, 0x400);
  CrosstabFreeChangeModel(n, model);

  // A renamed value column: a dynamic rebuild keeps the name when the column
  // has a column object, else names it again from its value, as a static
  // rebuild always does.
  struct Case {
    bool dynamic;
    bool shown;
    const char16_t* name;
  } cases[] = {{true, true, u"sales"}, {true, false, u"amount"}, {false, true, u"amount"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dynamic << c.shown);
    RPInstance* current = nullptr;
    ASSERT_NE(c.dynamic ? rpCrosstabDefDynamic(r, &current) : rpCrosstabDef(r, &current), nullptr);
    made.push_back(current);
    RPColumnInfo& value = current->dataTable->columns[2];
    kvstg_fee(current->storage, value.name);
    value.name = kvstg_strdup(current->storage, u"sales", nullptr);
    RPObjectDef* object = value.object;
    if (!c.shown) value.object = nullptr;
    model = rpCrosstabBuildModel(current, u"year", u"dept", u"sum(amount for crosstab)", r->dataTable, nullptr);
    ASSERT_NE(model, nullptr);
    rebuilt = nullptr;
    ASSERT_NE(c.dynamic ? rpCrosstabModifyDynamic(current, &rebuilt, model, r->dataTable)
                        : rpCrosstabModifyStatic(current, &rebuilt, model, r->dataTable),
              nullptr);
    made.push_back(rebuilt);
    value.object = object;
    EXPECT_EQ(std::u16string(rebuilt->dataTable->columns[2].name), c.name);
    CrosstabFreeChangeModel(current, model);
  }

  // No source row (static) or no model: nothing is made.
  RPInstance* none = Source(u"sum(amount for crosstab)", 0);
  ASSERT_NE(none, nullptr);
  model = rpCrosstabBuildModel(n, u"year", u"dept", u"sum(amount for crosstab)", none->dataTable, nullptr);
  ASSERT_NE(model, nullptr);
  rebuilt = reinterpret_cast<RPInstance*>(1);
  EXPECT_EQ(rpCrosstabModifyStatic(n, &rebuilt, model, none->dataTable), nullptr);
  EXPECT_EQ(rebuilt, nullptr);
  EXPECT_EQ(n->dataTable->columnCount, 1 + 1 + 4);  // its own table is back
  CrosstabFreeChangeModel(n, model);
  EXPECT_EQ(rpCrosstabModifyDynamic(n, &rebuilt, nullptr, none->dataTable), nullptr);  // r went with its source
}

TEST_F(CrosstabExports, TheGeneratedLayoutIsMarkedAsTemplate) {
  rpInstallScroller();  // the shipped library's grid: report windows get their column list
  // Two column items: each dept group ends with a subtotal; one grand total.
  RPInstance* r = Source(u"sum(amount for crosstab)", 3, u"", u"", u"dept, year");
  ASSERT_NE(r, nullptr);
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  RPObjectList* list = rpObjectList(n);
  ASSERT_NE(list, nullptr);
  int repeatingColumns = 0, repeatingComputes = 0, plainComputes = 0;
  for (std::int32_t i = 0; i < list->count; ++i) {
    RPObjectDef* d = list->ObjectAt(i)->definition;
    if (d->kind == RP_GOB_COLUMN) {
      const auto* c = static_cast<RPColumnDef*>(d);
      EXPECT_EQ((c->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT) != 0, c->column > 1) << c->column;
      repeatingColumns += (c->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT) != 0;
    } else if (d->kind == RP_GOB_COMPUTE) {
      (static_cast<RPComputeDef*>(d)->crosstabRepeat ? repeatingComputes : plainComputes) += 1;
    }
  }
  EXPECT_EQ(repeatingColumns, 3);
  EXPECT_EQ(repeatingComputes, 2);  // the subtotals of a and b
  EXPECT_EQ(plainComputes, 1);      // the grand total
  // the last position is the grand total
  EXPECT_EQ(list->ObjectAt(list->count - 1)->definition->kind, RP_GOB_COMPUTE);
}

// The texts of an extra header band (1-based), as written.
std::vector<std::u16string> BandTexts(RPInstance* n, int band) {
  RPBandDef* b = n->header;
  for (int i = 1; b && i < band; ++i) b = b->next;
  std::vector<std::u16string> out;
  for (RPObjectDef* d = b ? b->firstObject : nullptr; d; d = d->next)
    if (d->kind == RP_GOB_TEXT) {
      const RPAttrValue* t = static_cast<RPTextDef*>(d)->text;
      out.emplace_back(t && t->text ? t->text : u"");
    }
  return out;
}

const RPTextDef* BandText(RPInstance* n, int band, const std::u16string& text) {
  RPBandDef* b = n->header;
  for (int i = 1; b && i < band; ++i) b = b->next;
  for (RPObjectDef* d = b ? b->firstObject : nullptr; d; d = d->next) {
    const RPAttrValue* t = d->kind == RP_GOB_TEXT ? static_cast<RPTextDef*>(d)->text : nullptr;
    if (t && t->text && t->text == text) return static_cast<RPTextDef*>(d);
  }
  return nullptr;
}

TEST_F(CrosstabExports, UpperHeaderBandsNameTheItemsAndSpanTheGroups) {
  rpInstallScroller();
  // dept, year: groups (a 1990) (a 1992) (b 1991), each dept closed by a subtotal.
  RPInstance* r = Source(u"sum(amount for crosstab)", 3, u"", u"", u"dept, year");
  ASSERT_NE(r, nullptr);
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  ASSERT_NE(rpObjectList(n), nullptr);
  // band 1: the value's description over the row column, the item names
  EXPECT_EQ(BandTexts(n, 1), (std::vector<std::u16string>{u"Sum Of Amount", u"Dept", u"Year"}));
  // band 2: one text per run of columns sharing the outer value (the last
  // level, the years, is the columns' own header band), then above each
  // subtotal its dept and its value's name
  EXPECT_EQ(BandTexts(n, 2),
            (std::vector<std::u16string>{u"a", u"b", u"a Amount", u"b Amount"}));
  const RPTextDef* a = BandText(n, 2, u"a");
  const RPTextDef* b = BandText(n, 2, u"b");
  ASSERT_TRUE(a && b);
  const auto* first = static_cast<const RPColumnDef*>(n->dataTable->columns[2].object);
  const auto* second = static_cast<const RPColumnDef*>(n->dataTable->columns[3].object);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(a->width->constant.integer, second->x->constant.integer - first->x->constant.integer +
                                            second->width->constant.integer + CrosstabPixelsToUnitsX(n, 1));
  EXPECT_EQ(a->x->constant.integer, first->x->constant.integer);
  EXPECT_EQ(a->band, n->header->next);
  // a single column: the template's width
  const auto* third = static_cast<const RPColumnDef*>(n->dataTable->columns[4].object);
  EXPECT_EQ(b->width->constant.integer, third->width->constant.integer);

  // A dynamic report: the level's "@" name over the template group and its
  // subtotal.
  RPInstance* d = nullptr;
  ASSERT_NE(rpCrosstabDefDynamic(r, &d), nullptr);
  made.push_back(d);
  EXPECT_EQ(BandTexts(d, 2), (std::vector<std::u16string>{u"@dept", u"@dept Amount"}));

  // Two values: "Total " and the name above each grand total.
  RPInstance* two = Source(u"sum(amount for crosstab), max(amount for crosstab)", 2);
  ASSERT_NE(two, nullptr);
  ASSERT_NE(rpCrosstabDef(two, &n), nullptr);
  made.push_back(n);
  const std::vector<std::u16string> totals = BandTexts(n, 2);
  EXPECT_EQ(std::count(totals.begin(), totals.end(), u"Total Amount"), 2);
}

// The face of an object's font as written, "-" without one.
std::u16string Face(const RPFontRecord* font) {
  const RPAttrValue* v = font ? font->values[RP_FONT_FACE] : nullptr;
  return v && v->text ? std::u16string(v->text) : u"-";
}

TEST_F(CrosstabExports, GeneratedReportsTakeTheSourceLook) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 2, u"",
                         u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"Sales\" font.face=\"Arial\" "
                         u"font.height=\"-12\" name=title)\n"
                         u"column(band=detail id=3 x=\"1\" y=\"1\" height=\"10\" width=\"50\" format=\"#,##0.00\" "
                         u"font.face=\"Courier New\" font.height=\"-9\" name=amount)\n");
  ASSERT_NE(r, nullptr);
  RPInstance* n = nullptr;
  ASSERT_NE(rpCrosstabDef(r, &n), nullptr);
  made.push_back(n);
  // the value columns take the look and format of the column their value
  // reads, the header texts the font of the source's first header text
  const RPDataTable* t = n->dataTable;
  ASSERT_EQ(t->columnCount, 1 + 1 + 2);
  for (int c = 2; c <= 3; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(Format(t, c), u"#,##0.00");
    EXPECT_EQ(Face(static_cast<const RPColumnDef*>(t->columns[c].object)->font), u"Courier New");
  }
  // the source's first column (dept) shows no object: the row column keeps
  // the generator's font
  EXPECT_NE(Face(static_cast<const RPColumnDef*>(t->columns[1].object)->font), u"Courier New");
  RPBandDef* last = n->header;
  while (last && last->next) last = last->next;
  ASSERT_NE(last, nullptr);
  int texts = 0;
  for (RPObjectDef* d = last->firstObject; d; d = d->next) {
    if (d->kind != RP_GOB_TEXT) continue;
    ++texts;
    EXPECT_EQ(Face(static_cast<RPTextDef*>(d)->font), u"Arial");
  }
  EXPECT_GT(texts, 0);
}

TEST_F(CrosstabExports, TheHiddenSourceInstanceIsTheMarkedTemplate) {
  rpInstallScroller();
  RPInstance* r = Source(u"sum(amount for crosstab)", 2);
  ASSERT_NE(r, nullptr);
  RPInstance* d = nullptr;
  ASSERT_NE(rpCrosstabDefDynamic(r, &d), nullptr);
  made.push_back(d);
  // A computed field over the value column repeats per group; the grand
  // total (a crosstab aggregate without a level) stays fixed.
  if (char16_t* failed = rpModifyApply(
          d->report, u"create compute(band=detail x=\"2000\" y=\"4\" height=\"64\" width=\"300\" "
                     u"expression=\"sum(amount for crosstab)\" name=share)")) {
    ADD_FAILURE() << Ascii(failed);
    kvstg_fee(d->storage, failed);
  }
  CrosstabBuild b{};
  b.storage = d->storage;
  b.pool = d->pool;
  b.rowColumnCount = 1;
  ASSERT_TRUE(CrosstabPrepareSource(d, &b));
  auto* hidden = static_cast<RPInstance*>(d->crosstabSource);
  ASSERT_NE(hidden, nullptr);
  EXPECT_NE(hidden, d);
  EXPECT_EQ(b.repeatingComputeCount, 1);
  const auto* t = static_cast<const CrosstabTemplate*>(b.templateObjects);
  ASSERT_NE(t, nullptr);
  std::vector<std::u16string> order;
  for (std::int32_t i = 0; i < t->count; ++i) {
    const RPObjectDef* o = t->entries[i].object->definition;
    order.emplace_back(o->name ? o->name : u"-");
    if (o->kind == RP_GOB_COLUMN) {
      EXPECT_EQ((static_cast<const RPColumnDef*>(o)->columnFlags & RP_COLFLAG_CROSSTAB_REPEAT) != 0,
                t->entries[i].repeats != 0);
    } else {
      EXPECT_EQ(static_cast<const RPComputeDef*>(o)->crosstabRepeat, t->entries[i].repeats);
    }
  }
  // fixed row column, the repeating value column, the repeating computed
  // field, the fixed aggregate last
  EXPECT_EQ(order, (std::vector<std::u16string>{u"dept", u"amount", u"share", u"grand_sum_amount"}));
  // A second preparation keeps the hidden instance, which goes with the
  // crosstab's report.
  ASSERT_TRUE(CrosstabPrepareSource(d, &b));
  EXPECT_EQ(d->crosstabSource, hidden);
}

TEST_F(CrosstabExports, HeaderTextsAreClonedPerGroupWithTheirValues) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 2);
  ASSERT_NE(r, nullptr);
  RPInstance* d = nullptr;
  ASSERT_NE(rpCrosstabDefDynamic(r, &d), nullptr);
  made.push_back(d);
  // the template group's header text, above its value column
  RPBandDef* last = d->header;
  int bands = 1;
  for (; last && last->next; last = last->next) ++bands;
  const RPTextDef* templ = BandText(d, bands, u"@year");
  ASSERT_NE(templ, nullptr);
  RPGob* column = d->report->FindGob(d->dataTable->columns[2].object);
  ASSERT_NE(column, nullptr);
  const std::u16string base = templ->name ? templ->name : u"";

  RPTextDef* first = CrosstabCloneHeaderText(d, templ, column, nullptr, u"1999", 1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->text, nullptr);
  EXPECT_EQ(std::u16string(first->text->constant.text), u"1999");
  EXPECT_EQ(std::u16string(first->text->text), u"1999");  // as it is written
  EXPECT_EQ(std::u16string(first->name), base + u"_1");
  EXPECT_EQ(first->band, last);
  EXPECT_EQ(first->x->constant.integer, static_cast<const RPColumnDef*>(column->definition)->x->constant.integer);
  EXPECT_NE(first->alignment, templ->alignment);  // a copy of its own
  EXPECT_NE(d->report->FindGob(first), nullptr);
  // a later clone takes the first one's attributes over, shared by both
  RPTextDef* second = CrosstabCloneHeaderText(d, templ, column, first, u"2000", 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::u16string(second->text->constant.text), u"2000");
  EXPECT_EQ(std::u16string(second->name), base + u"_2");
  ASSERT_NE(second->alignment, nullptr);
  EXPECT_EQ(second->alignment, first->alignment);
  EXPECT_NE(second->alignment->shared, 0);
  // no position object: no clone
  EXPECT_EQ(CrosstabCloneHeaderText(d, templ, nullptr, nullptr, u"2001", 3), nullptr);

  // The expression copier replaces the "@" names of string literals through
  // the crosstab report.
  RPAttrValue* text = rpExprCompileReport(d, u"\"Total @year sales\"", RP_KIND_TEXT, 1);
  ASSERT_TRUE(text && text->expr);
  RPAttrValue* copy = CrosstabCopyExpr(d, text, u"1999");
  ASSERT_TRUE(copy && copy->expr && copy->expr->kind == RP_NODE_STRING);
  EXPECT_EQ(std::u16string(static_cast<const RPExprStringNode*>(copy->expr)->text->text), u"Total 1999 sales");
  EXPECT_EQ(std::u16string(static_cast<const RPExprStringNode*>(text->expr)->text->text), u"Total @year sales");
  rpExprFree(d, copy);
  rpExprFree(d, text);
}

TEST_F(CrosstabExports, ColumnClonesCopyTheEditStyleRecord) {
  RPInstance* r = Source(u"sum(amount for crosstab)", 1, u"",
                         u"column(band=detail id=1 x=\"1\" y=\"1\" height=\"10\" width=\"50\" checkbox.text=\"a/b\" "
                         u"checkbox.on=\"Y\" checkbox.off=\"N\" name=dept)\n"
                         u"column(band=detail id=3 x=\"60\" y=\"1\" height=\"10\" width=\"50\" editmask.mask=\"###\" "
                         u"name=amount)\n"
                         u"column(band=detail id=2 x=\"120\" y=\"1\" height=\"10\" width=\"50\" ddlb.limit=0 name=year)\n");
  ASSERT_NE(r, nullptr);
  auto* box = static_cast<const RPColumnDef*>(r->dataTable->columns[1].object);
  auto* mask = static_cast<const RPColumnDef*>(r->dataTable->columns[3].object);
  auto* list = static_cast<const RPColumnDef*>(r->dataTable->columns[2].object);
  ASSERT_TRUE(box && mask && list && box->styleRecord && mask->styleRecord);
  RPColumnDef clone{};
  CrosstabCopyEditStyle(r, &clone, box);
  EXPECT_EQ(clone.editStyle, box->editStyle);
  ASSERT_NE(clone.styleRecord, nullptr);
  EXPECT_NE(clone.styleRecord, box->styleRecord);
  const auto* from = static_cast<const RPCheckboxRecord*>(box->styleRecord);
  const auto* to = static_cast<const RPCheckboxRecord*>(clone.styleRecord);
  EXPECT_NE(to->on, from->on);
  EXPECT_EQ(std::u16string(to->on), u"Y");
  EXPECT_EQ(std::u16string(to->text), std::u16string(from->text));
  CrosstabCopyEditStyle(r, &clone, mask);
  const auto* m = static_cast<const RPEditMaskRecord*>(clone.styleRecord);
  ASSERT_TRUE(m && m->mask);
  EXPECT_NE(m->mask, static_cast<const RPEditMaskRecord*>(mask->styleRecord)->mask);
  EXPECT_EQ(std::u16string(m->mask->text), u"###");
  // a drop-down list has no record
  CrosstabCopyEditStyle(r, &clone, list);
  EXPECT_EQ(clone.editStyle, list->editStyle);
  EXPECT_EQ(clone.styleRecord, nullptr);
}

}  // namespace
