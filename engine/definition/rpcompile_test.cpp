#include <cfloat>
#include <cstring>
#include <set>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/rpimage.h"

namespace {

constexpr char16_t kRelease[] = u"Rowpane syntax has incorrect release number.";

TEST_F(CompileTest, ReleaseNumbers) {
  for (const char16_t* release : {u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"10.5", u"11", u"11.5",
                                  u"12", u"12.0"}) {
    Compiled c(u"release " + std::u16string(release) + u";\ntable()");
    EXPECT_TRUE(c) << Ascii(release) << ": " << Ascii(c.error);
  }
  for (const char16_t* text : {u"release 12\ntable()", u"release 13;\ntable()", u"release 0;\ntable()",
                               u"release 1;\ntable()", u"release 10.6;\ntable()", u"table()",
                               u"release ;\ntable()", u"RELEASE 12 table()"}) {
    Compiled c(text);
    EXPECT_FALSE(c) << Ascii(text);
    EXPECT_EQ(c.error, kRelease) << Ascii(text);
  }
  Compiled any(u"ReLeAsE 11.5;\ntable()");
  EXPECT_TRUE(any);
}

TEST_F(CompileTest, ExportHeaderLines) {
  Compiled skipped(u"$KVExport first line\n$KVExport second\r\nrelease 12;\ntable()");
  EXPECT_TRUE(skipped) << Ascii(skipped.error);
  Compiled unterminated(u"$KVExport first line\n$KVExport no line feed");
  EXPECT_FALSE(unterminated);
  EXPECT_EQ(unterminated.error, kRelease);
  // A text that only starts like a header line is not skipped.
  Compiled partial(u"$KVExp\nrelease 12;\ntable()");
  EXPECT_EQ(partial.error, kRelease);
}

TEST_F(CompileTest, EmptyTextFailsWithoutMessage) {
  char16_t buffer[4] = {u'x', 0, 0, 0};
  EXPECT_EQ(rpCompile(nullptr, buffer, nullptr, 0), nullptr);
  EXPECT_EQ(rpCompile(u"", nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

std::int32_t g_headerNumber = 0;
std::int32_t g_ellipseCalls = 0;

std::int16_t record_header(RPCompileContext*, std::int32_t n) {
  g_headerNumber = n;
  return 0;
}

std::int16_t count_ellipse(RPCompileContext*, std::int32_t) {
  ++g_ellipseCalls;
  return 0;
}

std::int16_t must_not_run(RPCompileContext*, std::int32_t) {
  ADD_FAILURE() << "parser ran before the table statement";
  return 0;
}

TEST_F(CompileTest, SyntaxErrorsNameLineAndColumn) {
  StatementOverride header(RP_STMT_HEADER, record_header);
  StatementOverride detail(RP_STMT_DETAIL, record_header);
  struct Case {
    const char16_t* text;
    const char16_t* error;
  } cases[] = {
      // the keyword is looked up once the token after it has been read
      {u"release 12;\ntable()\nbogus(x=1)", u"Line 3  Column 7: incorrect syntax."},
      {u"release 12;\ntable x", u"Line 2  Column 7: incorrect syntax."},
      {u"release 12;\ntable(\n", u"Line 3  Column 0: incorrect syntax."},
      {u"release 12;\ntable()\ntablecolumn()", u"Line 3  Column 13: incorrect syntax."},
      // a number is allowed after header only; the refusal comes after "("
      {u"release 12;\ntable()\ndetail[1](height=4)", u"Line 3  Column 11: incorrect syntax."},
      {u"release 12;\ntable()\nheader[2(", u"Line 3  Column 9: incorrect syntax."},
      // no table statement
      {u"release 12;\nrowpane()", u"Line 2  Column 9: incorrect syntax."},
      // a statement whose class has no parser
      {u"release 12;\ntable()\ntext(x=1)", u"Line 3  Column 6: incorrect syntax."},
      {u"release 12;\n\"text\"", u"Line 2  Column 6: incorrect syntax."},
  };
  for (const Case& k : cases) {
    Compiled c(k.text);
    EXPECT_FALSE(c) << Ascii(k.text);
    EXPECT_EQ(c.error, k.error) << Ascii(k.text);
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

TEST_F(CompileTest, HeaderNumberAndOvalReachTheirParsers) {
  StatementOverride header(RP_STMT_HEADER, record_header);
  StatementOverride ellipse(RP_STMT_ELLIPSE, count_ellipse);
  g_headerNumber = 0;
  g_ellipseCalls = 0;
  Compiled numbered(Def(u"header[2]()\ntable()"));
  EXPECT_TRUE(numbered) << Ascii(numbered.error);
  EXPECT_EQ(g_headerNumber, 2);
  Compiled plain(Def(u"table() HEADER()"));
  EXPECT_TRUE(plain);
  EXPECT_EQ(g_headerNumber, 1);
  Compiled shapes(Def(u"oval() table() ellipse() Oval()"));
  EXPECT_TRUE(shapes) << Ascii(shapes.error);
  EXPECT_EQ(g_ellipseCalls, 3);
}

TEST_F(CompileTest, ColumnReadingStatementsWaitForTheTable) {
  StatementOverride group(RP_STMT_GROUP, must_not_run, 1);
  Compiled early(Def(u"group(level=1 by=(1))\ntable(column=(type=long dbname=\"a\"))"));
  EXPECT_FALSE(early);
  EXPECT_EQ(early.error, u"Line 2  Column 7: incorrect syntax.");
}

TEST_F(CompileTest, ErrorBufferTakesAtMost255Characters) {
  std::u16string longError(400, u'e');
  engine.errorText = longError.c_str();
  engine.failing.insert(u"bad");
  Compiled c(Def(u"rowpane(pointer=\"bad\") table()"));
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error, std::u16string(255, u'e'));
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

struct NoUiSession : RPEngineServices {
  std::int32_t SessionNoUserInterface(ob_this*) override { return 1; }
};

TEST_F(CompileTest, MessageBoxWithoutErrorBuffer) {
  EXPECT_EQ(rpCompile(u"release 12;\nbogus()", nullptr, nullptr, 0), nullptr);
  auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, u"Rowpane Error");
  EXPECT_EQ(log[0].flags, 0x2030u);
  EXPECT_EQ(log[0].owner, nullptr);
  EXPECT_EQ(log[0].text, u"Line 2  Column 7: incorrect syntax.");

  // The report asks for no prompts.
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(rpCompile(u"release 12;\nrowpane(nouserprompt=yes) bogus()", nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());

  // A session without a user interface: none either, even when the
  // rowpane statement writes the option back to no.
  ServicesOverride<NoUiSession> services;
  auto* session = reinterpret_cast<ob_this*>(&services);
  EXPECT_EQ(rpCompile(u"release 12;\nbogus()", nullptr, session, 0), nullptr);
  EXPECT_EQ(rpCompile(u"release 12;\nrowpane(units=1) bogus()", nullptr, session, 0), nullptr);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  Compiled quiet(Def(u"table()"), session);
  ASSERT_TRUE(quiet);
  EXPECT_TRUE(quiet->optionFlags & RP_OPTION_NOUSERPROMPT);
  EXPECT_EQ(quiet->session, session);
}

TEST_F(CompileTest, FailedReportObjectFailsTheCompile) {
  rpFailObjectAllocations(1);  // the report object itself
  Compiled c(Def(u"table()"));
  EXPECT_FALSE(c);
  EXPECT_EQ(c.error, u"Line 2  Column 7: incorrect syntax.");
  // A band object that cannot be made leaves its member empty.
  rpFailObjectAllocations(3);
  Compiled partial(Def(u"table()"));
  ASSERT_TRUE(partial);
  EXPECT_NE(partial->report->firstHeader, nullptr);
  EXPECT_EQ(partial->report->detail, nullptr);
  EXPECT_NE(partial->report->summary, nullptr);
}

TEST_F(CompileTest, NewRecordDefaultsThroughTheFieldTable) {
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  EXPECT_EQ(std::memcmp(c->tag, "krp", 4), 0);
  EXPECT_EQ(c->pool, nullptr);
  std::uint8_t image[RP_INSTANCE_IMAGE_SIZE];
  rpImageStore(rpInstanceImage, c.r, image, nullptr, nullptr);
  EXPECT_EQ(std::memcmp(image, "krp", 4), 0);
  struct Field {
    std::uint32_t offset;
    std::int64_t value;
  } fields[] = {
      {166, 0x40000000}, {172, 0x808080}, {186, 100}, {192, 100}, {194, 100}, {202, 100}, {204, 100},
      {322, -1},         {574, 1},        {616, 1000}, {128, 16}, {130, 10},  {132, 96},  {134, 96},
      {136, 96},         {138, 96},       {1054, 0},
  };
  for (const Field& f : fields) {
    std::int64_t v = 0;
    ASSERT_TRUE(rpImageGetNumber(rpInstanceImage, c.r, f.offset, &v)) << f.offset;
    EXPECT_EQ(v, f.value) << "offset " << f.offset;
    // The image holds the same little-endian value.
    const RPImageField* field = rpImageField(rpInstanceImage, f.offset);
    std::int64_t stored = field->width == 2 ? static_cast<std::int16_t>(image[f.offset] | image[f.offset + 1] << 8)
                                            : static_cast<std::int32_t>(image[f.offset] | image[f.offset + 1] << 8 |
                                                                        image[f.offset + 2] << 16 |
                                                                        image[f.offset + 3] << 24);
    EXPECT_EQ(stored, f.value) << "image offset " << f.offset;
  }
  // The default bands: detail and summary scroll vertically, every band
  // horizontally.
  struct Band {
    RPBandDef* band;
    std::int64_t vertical;
  } bands[] = {{c->detail, 1}, {c->summary, 1}, {c->header, 0}, {c->footer, 0}};
  for (const Band& b : bands) {
    ASSERT_NE(b.band, nullptr);
    std::int64_t v = -1, h = -1;
    EXPECT_TRUE(rpImageGetNumber(rpBandImage, b.band, 126, &v));
    EXPECT_TRUE(rpImageGetNumber(rpBandImage, b.band, 128, &h));
    EXPECT_EQ(v, b.vertical);
    EXPECT_EQ(h, 1);
  }
  EXPECT_EQ(c->header->next, nullptr);
  EXPECT_EQ(c->background, nullptr);
  EXPECT_EQ(c->foreground, nullptr);
  // The compile's name table lived in its working pool.
  EXPECT_EQ(c->nameTable, nullptr);
}

struct WideScreen : RPEngineServices {
  RPScreenMetrics ScreenMetrics() override { return RPScreenMetrics{7, 15, 120, 144}; }
};

TEST_F(CompileTest, ScreenMetricsComeFromTheScreen) {
  ServicesOverride<WideScreen> screen;
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->charWidth, 7);
  EXPECT_EQ(c->charHeight, 15);
  EXPECT_EQ(c->dpiX, 120);
  EXPECT_EQ(c->dpiX2, 120);
  EXPECT_EQ(c->dpiY, 144);
  EXPECT_EQ(c->dpiY2, 144);
}

// ---------------------------------------------------------------- deferred expressions

// Fails "second" until "first" has compiled.
class OrderedEngine : public RecordingExprEngine {
 public:
  RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind, std::int16_t valueForm,
                       char16_t* errorRecord) override {
    const std::u16string t = text ? text : u"";
    if (t == u"first" && !allowFirst) return Fail(errorRecord);
    if (t == u"second" && !firstDone) return Fail(errorRecord);
    RPAttrValue* v = RecordingExprEngine::Compile(env, text, kind, valueForm, errorRecord);
    if (v && t == u"first") firstDone = true;
    return v;
  }
  RPAttrValue* Fail(char16_t* errorRecord) {
    if (errorRecord) std::memcpy(errorRecord, u"not yet", 8 * sizeof(char16_t));
    return nullptr;
  }
  bool allowFirst = false;
  bool firstDone = false;
};

struct Held {
  RPAttrValue* slots[4];
} g_held;

OrderedEngine* g_ordered = nullptr;
bool g_deferNever = false;

// Defers "second" (held twice), then "first", then "never", all before the
// table exists; then lets "first" compile.
std::int16_t defer_three(RPCompileContext* c, std::int32_t) {
  RPExprCompileContext* env = rpExprCreateTableContext(c->instance, nullptr, nullptr);
  c->exprEnv = env;
  g_held.slots[0] = rpDeferExpr(c, RP_KIND_TEXT, u"second");
  g_held.slots[1] = g_held.slots[0];
  g_held.slots[2] = rpDeferExpr(c, RP_KIND_TEXT, u"first");
  g_held.slots[3] = g_deferNever ? rpDeferWholeExpr(c, RP_KIND_YESNO, u"never") : nullptr;
  g_ordered->allowFirst = true;
  return 0;
}

TEST(CompileFinish, DeferredExpressionsResolveInPasses) {
  OrderedEngine ordered;
  g_ordered = &ordered;
  ordered.failing.insert(u"never");
  StatementOverride text(RP_STMT_TEXT, defer_three);
  g_deferNever = false;
  Compiled c(Def(u"text() table()"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // "second" needed a second pass; both slots see the compiled node in the
  // placeholder's place.
  RPAttrValue* second = g_held.slots[0];
  EXPECT_EQ(g_held.slots[1], second);
  EXPECT_FALSE(second->flags & RP_ATTR_DEFAULT);
  ASSERT_NE(second->text, nullptr);
  EXPECT_EQ(std::u16string(second->text), u"second");
  EXPECT_EQ(std::u16string(second->constant.text), u"second");
  EXPECT_FALSE(g_held.slots[2]->flags & RP_ATTR_DEFAULT);

  // A rule that never compiles, even of a kind compiled without reporting,
  // fails the compile with its message once no pass makes progress.
  OrderedEngine again;
  g_ordered = &again;
  again.failing.insert(u"never");
  g_deferNever = true;
  Compiled failed(Def(u"text() table()"));
  g_deferNever = false;
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.error, u"Expression is not valid.");
}

std::int16_t defer_text(RPCompileContext* c, std::int32_t) {
  c->exprEnv = rpExprCreateTableContext(c->instance, nullptr, nullptr);
  return rpDeferExpr(c, RP_KIND_TEXT, u"never") ? 0 : 1;
}

TEST_F(CompileTest, UnresolvedTextValueFailsTheCompile) {
  engine.failing.insert(u"never");
  StatementOverride text(RP_STMT_TEXT, defer_text);
  Compiled c(Def(u"text() table()"));
  EXPECT_FALSE(c);
  EXPECT_EQ(c.error, u"Expression is not valid.");
}

// An attribute given twice, the first time with a text that waits: the
// first value is freed when the second comes.
std::int16_t defer_then_replace(RPCompileContext* c, std::int32_t) {
  c->exprEnv = rpExprCreateTableContext(c->instance, nullptr, nullptr);
  RPAttrValue* first = rpDeferExpr(c, RP_KIND_TEXT, u"never");
  RPAttrValue* kept = rpDeferExpr(c, RP_KIND_TEXT, u"kept");
  if (!first || !kept) return 1;
  rpFreeExpr(c, first);
  g_held.slots[0] = kept;
  return 0;
}

TEST_F(CompileTest, AWaitingValueFreedBeforeTheEndNoLongerWaits) {
  engine.failing.insert(u"never");
  StatementOverride text(RP_STMT_TEXT, defer_then_replace);
  Compiled c(Def(u"text() table()"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_FALSE(g_held.slots[0]->flags & RP_ATTR_DEFAULT);
  EXPECT_EQ(std::u16string(g_held.slots[0]->text), u"kept");
}

// ---------------------------------------------------------------- report object

struct CountingServices : RPEngineServices {
  void BuildColumnList(RPRowpane*) override { ++columnLists; }
  int columnLists = 0;
};

TEST_F(CompileTest, ProcessingStyleChoosesTheReportClass) {
  ServicesOverride<CountingServices> services;
  struct Case {
    const char16_t* processing;
    int style;  // 0 plain, 2 label, 4 crosstab, 7 rich text
  } cases[] = {{u"0", 0}, {u"1", 0}, {u"2", 2}, {u"4", 4}, {u"7", 7}, {u"9", 0}};
  for (const Case& k : cases) {
    services.columnLists = 0;
    Compiled c(Def(u"rowpane(processing=" + std::u16string(k.processing) + u") table()"));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPRowpane* report = c->report;
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(dynamic_cast<RPLabelRP*>(report) != nullptr, k.style == 2);
    EXPECT_EQ(dynamic_cast<RPCrosstabRP*>(report) != nullptr, k.style == 4);
    EXPECT_EQ(dynamic_cast<RPRichTextRP*>(report) != nullptr, k.style == 7);
    // Style 9 builds its grid column list at once.
    EXPECT_EQ(services.columnLists, k.processing[0] == u'9' ? 1 : 0);
    RPRowpane* viaInstance = nullptr;
    EXPECT_EQ(rpGetRowpaneOfInstance(c.r, &viaInstance), 1);
    EXPECT_EQ(viaInstance, report);
  }
}

TEST_F(CompileTest, GroupsAreNumberedAndTheirHeadersSummed) {
  Compiled c(Def(u"table()"));
  ASSERT_TRUE(c);
  // Groups as the group statement would link them, levels as written.
  RPCompileContext ctx{};
  ctx.instance = c.r;
  RPBandDef h1{}, h2{};
  h1.height = 30;
  h2.height = 12;
  RPGroupDef g1{}, g2{};
  g1.level = 3;
  g1.headerBand = &h1;
  g2.level = 7;
  g2.headerBand = &h2;
  g1.next = &g2;
  g2.prev = &g1;
  c->groups = &g1;
  ctx.columnsPending = 0;
  EXPECT_EQ(rpCompileFinish(&ctx), 0);
  EXPECT_EQ(g1.level, 0);
  EXPECT_EQ(g2.level, 1);
  EXPECT_EQ(c->groupHeaderHeight, 42);
  // Heights near the 32-bit limits keep the total within it.
  const struct {
    std::int32_t first, second, total;
  } limits[] = {{INT32_MAX, 76, INT32_MAX}, {INT32_MIN, -5, INT32_MIN}, {INT32_MAX, INT32_MIN, -1}};
  for (const auto& k : limits) {
    h1.height = k.first;
    h2.height = k.second;
    EXPECT_EQ(rpCompileFinish(&ctx), 0);
    EXPECT_EQ(c->groupHeaderHeight, k.total) << k.first << " + " << k.second;
  }
  c->groups = nullptr;
}

}  // namespace

namespace {

struct FinishLog : RPEngineServices {
  void RefreshColumnNames(RPInstance*) override { events.push_back("refresh"); }
  void BindObject(RPInstance*, RPObjectDef* d) override { events.push_back(Ascii(d->name)); }
  void ParseTableSort(RPInstance*) override { events.push_back("sort"); }
  RPObjectDef* ColumnToCompute(RPCompileContext*, RPObjectDef* column, RPAttrValue* expression) override {
    events.push_back("compute " + Ascii(column->name));
    computeKind = expression ? expression->kind : 0;
    computeNumber = expression ? expression->current.number : 0;
    return column;  // taken over
  }
  std::vector<std::string> events;
  std::int16_t computeKind = 0;
  double computeNumber = 0;
};

RPCrosstabDef g_crosstab;
// Objects of kind 0 are pictures: their records are the picture's.
RPBitmapDef g_objects[6];
RPColumnDef g_column;

// Places one named object in each band, and the crosstab definition in the
// foreground band, as the object statements would.
std::int16_t place_objects(RPCompileContext* c, std::int32_t) {
  RPInstance* r = c->instance;
  RPBandDef* bands[] = {rpGetBackgroundBandDef(r), r->header, r->detail, r->footer, r->summary,
                        rpGetForegroundBandDef(r)};
  const char16_t* names[] = {u"back", u"head", u"det", u"foot", u"sum", u"fore"};
  for (int i = 0; i < 6; ++i) {
    g_objects[i] = RPBitmapDef{};
    g_objects[i].name = const_cast<char16_t*>(names[i]);
    g_objects[i].band = bands[i];
    bands[i]->firstObject = bands[i]->lastObject = &g_objects[i];
  }
  g_crosstab.kind = RP_GOB_CROSSTAB;
  g_crosstab.name = const_cast<char16_t*>(u"crosstab");
  g_objects[5].next = &g_crosstab;
  bands[5]->lastObject = &g_crosstab;
  return 0;
}

TEST_F(CompileTest, FinishBindsObjectsBandByBand) {
  ServicesOverride<FinishLog> log;
  StatementOverride text(RP_STMT_TEXT, place_objects);
  g_crosstab.crosstabOnly = 1;
  g_crosstab.dynamic = 0;
  Compiled c(Def(u"rowpane(processing=4) text() table(sort=\"a\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::vector<std::string> bound = {"back", "head", "det", "foot", "sum", "fore", "crosstab", "sort"};
  EXPECT_EQ(log.events, bound);

  // A crosstab that is not the whole report refreshes the column names; a
  // dynamic one binds nothing.
  log.events.clear();
  g_crosstab.crosstabOnly = 0;
  g_crosstab.dynamic = 1;
  Compiled dynamic(Def(u"rowpane(processing=4) text() table()"));
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(log.events, std::vector<std::string>{"refresh"});
}

std::int16_t attach_column_object(RPCompileContext* c, std::int32_t) {
  // The column statement of computed column 2, after the table.
  g_column = RPColumnDef{};
  g_column.name = const_cast<char16_t*>(u"total");
  g_column.kind = RP_GOB_COLUMN;
  c->instance->dataTable->columns[2].object = &g_column;
  return 0;
}

TEST_F(CompileTest, ComputedColumnsBecomeComputeObjects) {
  ServicesOverride<FinishLog> log;
  StatementOverride column(RP_STMT_COLUMN, attach_column_object);
  Compiled c(Def(u"table(column=(type=long dbname=\"a\") column=(compute=\"42\") column=(type=long dbname=\"b\"))"
                 u" column()"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(log.events, std::vector<std::string>{"compute total"});
  // Compiled as an expression of any type: a number, null until evaluated.
  EXPECT_EQ(log.computeKind, RP_KIND_NUMBER);
  EXPECT_EQ(log.computeNumber, DBL_MAX);
  ASSERT_EQ(c->dataTable->columnCount, 3);
  EXPECT_EQ(std::u16string(c->dataTable->columns[2].dbName), u"b");
}

}  // namespace
