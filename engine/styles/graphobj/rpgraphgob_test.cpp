// Graph objects of reports over the real expression engine and the real
// graph engine: the statement, Describe, Modify, the written syntax and
// the binary form, and the graphs built from the report's rows.
#include "engine/styles/graphobj/rpgraphgob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binary/rpbin.h"
#include "engine/definition/storage/rpownstorage.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/graph/bgrapi.h"
#include "engine/definition/rplive.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"

namespace {

std::string Text(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

constexpr const char* kTable =
    "table(column=(type=char(10) name=region dbname=\"t.region\") column=(type=number name=amount "
    "dbname=\"t.amount\") column=(type=char(10) name=kind dbname=\"t.kind\"))\n";

struct Report : objtest::CompiledReport {
  explicit Report(const std::string& statements, const std::string& data = "")
      : CompiledReport(Wide("release 12;\nrowpane(units=1)\n" + std::string(kTable) + statements + "\n" + data), true) {}
  RPGraphGob* Graph(const char16_t* name = u"g") const {
    return r ? dynamic_cast<RPGraphGob*>(r->report->FindObjectByName(name)) : nullptr;
  }
  std::string Describe(const std::string& path) const {
    objtest::Req q(r);
    RPGraphGob* g = Graph();
    return g && g->Describe(&q.req, Wide(path).c_str()) == 0 ? Text(q.Answer()) : "!";
  }
  std::int16_t Modify(const std::string& path, const std::string& value) const {
    objtest::Req q(r, u"=" + Wide(value));
    RPGraphGob* g = Graph();
    return g ? g->Modify(&q.req, Wide(path).c_str()) : 1;
  }
  std::string Written() const {
    objtest::Req q(r);
    if (RPGraphGob* g = Graph()) g->WriteSyntax(&q.req);
    return Text(q.Answer());
  }
};

std::string Graph(const std::string& attrs) {
  return "graph(band=summary name=g x=\"10\" y=\"20\" height=\"200\" width=\"300\" " + attrs + ")";
}

TEST(GraphDefinition, TheKeywordTableIsInSearchOrder) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpGraphGobKeywords, RP_GRAPH_KEYWORD_COUNT));
}

TEST(GraphDefinition, AttributesAreReadAndDescribed) {
  Report c(Graph("graphtype=\"13\" title=\"Sales\" series=\"kind\" category=\"region\" values=\"sum(amount for graph)\" "
                 "category.sort=\"1\" range=2 values.maximumvalue=\"500\" series.label=\"Kind\" "
                 "title.dispattr.font.face=\"Arial\" pie.dispattr.textcolor=\"255\" new3drendering=\"1\" "
                 "accessiblerole=9 tooltip.tip=\"tip\""));
  ASSERT_TRUE(c) << Text(c.error);
  ASSERT_NE(c.Graph(), nullptr);
  const struct {
    const char* path;
    const char* answer;
  } cases[] = {
      {"type", "graph"},          {"name", "g"},          {"graphtype", "13"},       {"title", "Sales"},
      {"series", "kind"},         {"category", "region"}, {"category.sort", "1"},   {"range", "2"},
      {"values.maximumvalue", "500"}, {"series.label", "Kind"}, {"title.dispattr.font.face", "Arial"},
      {"pie.dispattr.textcolor", "255"}, {"render3d", "1"}, {"new3drendering", "1"}, {"x", "10"},
      {"height", "200"},          {"accessiblerole", "9"}, {"tooltip.tip", "tip"},    {"band", "summary"},
      {"legend", "?"},            {"nosuch", "!"},         {"title.dispattr.nosuch", "!"},
  };
  for (const auto& k : cases) EXPECT_EQ(c.Describe(k.path), k.answer) << k.path;
  const std::string attributes = c.Describe("attributes");
  for (const char* name : {"graphtype\t", "values.shadebackedge\t", "category.labeldispattr.font.face\t",
                           "pie.dispattr.textcolor\t", "tooltip.tip"})
    EXPECT_NE(attributes.find(name), std::string::npos) << name;
  EXPECT_EQ(attributes.find("new3drendering"), std::string::npos);
}

TEST(GraphDefinition, AnIncompleteOrUnknownStatementDoesNotCompile) {
  for (const char* statement : {
           "graph(band=summary x=\"1\" y=\"1\" height=\"1\")",
           "graph(band=summary x=\"1\" y=\"1\" width=\"1\")",
           "graph(band=summary y=\"1\" height=\"1\" width=\"1\")",
           "graph(band=summary x=\"1\" height=\"1\" width=\"1\")",
           "graph(band=summary x=\"1\" y=\"1\" height=\"1\" width=\"1\" colour=\"1\")",
           "graph(band=summary x=\"1\" y=\"1\" height=\"1\" width=\"1\" title.dispattr.size=\"1\")",
           "graph(x=\"1\" y=\"1\" height=\"1\" width=\"1\")",
       }) {
    Report c(statement);
    EXPECT_FALSE(c) << statement;
  }
}

TEST(GraphDefinition, AListGivenAsAnEmptyTextIsNoList) {
  // Generated graph reports name no category and no values yet.
  const struct {
    const char* attrs;
    bool compiles;
    const char* category;
    const char* values;
  } cases[] = {
      {"category='' values=''", true, "?", "?"},
      {"series=\"\" category=\" \" values=\"~t\"", true, "?", "?"},
      {"category='' values='sum(amount for graph)'", true, "?", "sum(amount for graph)"},
      {"category='region' values=''", true, "region", "?"},
      {"category='nosuch' values=''", false, "", ""},
      {"category='region +' values=''", false, "", ""},
  };
  for (const auto& k : cases) {
    Report c(Graph(k.attrs));
    ASSERT_EQ(static_cast<bool>(c), k.compiles) << k.attrs << " " << Text(c.error);
    if (!k.compiles) continue;
    EXPECT_EQ(c.Describe("category"), k.category) << k.attrs;
    EXPECT_EQ(c.Describe("values"), k.values) << k.attrs;
    EXPECT_EQ(c.Describe("series"), "?") << k.attrs;
    // an absent list is not written, and what is written reads back as it is
    const std::string written = c.Written();
    EXPECT_EQ(written.find("series="), std::string::npos) << written;
    Report again(written);
    ASSERT_TRUE(again) << written << " " << Text(again.error);
    EXPECT_EQ(again.Written(), written);
  }
}

TEST(GraphDefinition, TheWrittenSyntaxReadsBackAsWritten) {
  Report c(Graph("graphtype=\"7\" title=\"T\" render3d=\"1\" series=\"kind\" category=\"region\" values=\"amount\" "
                 "legend=\"2\" values.minimumvalue=\"-5\" category.majortic=\"4\" series.dispattr.alignment=\"1\" "
                 "legend.dispattr.font.height=\"-10\""));
  ASSERT_TRUE(c) << Text(c.error);
  const std::string written = c.Written();
  EXPECT_EQ(written.rfind("graph(", 0), 0u) << written;
  for (const char* part : {"render3d=\"1\"", " range=0 ", "values.minimumvalue=\"-5\"", "category.majortic=\"4\"",
                           "series.dispattr.alignment=\"1\"", "legend.dispattr.font.height=\"-10\""})
    EXPECT_NE(written.find(part), std::string::npos) << part << " in " << written;
  EXPECT_EQ(written.find("accessiblerole"), std::string::npos);
  EXPECT_EQ(written.substr(written.size() - 3), ")\r\n");
  // The order of the attribute table: the title's texts before the colours.
  EXPECT_LT(written.find("title="), written.find("legend="));
  Report again(written);
  ASSERT_TRUE(again) << written << " " << Text(again.error);
  EXPECT_EQ(again.Written(), written);
}

TEST(GraphDefinition, ModifyChangesOneAttributeAndRefusesWhatIsNotOne) {
  Report c(Graph("graphtype=\"7\""));
  ASSERT_TRUE(c) << Text(c.error);
  EXPECT_EQ(c.Modify("graphtype", "\"12\""), 0);
  EXPECT_EQ(c.Describe("graphtype"), "12");
  EXPECT_EQ(c.Modify("values.roundto", "\"2.5\""), 0);
  EXPECT_EQ(c.Describe("values.roundto"), "2.5");
  EXPECT_EQ(c.Modify("category.labeldispattr.font.weight", "\"700\""), 0);
  EXPECT_EQ(c.Describe("category.labeldispattr.font.weight"), "700");
  EXPECT_EQ(c.Modify("range", "-1"), 0);
  EXPECT_EQ(c.Describe("range"), "-1");
  EXPECT_EQ(c.Modify("width", "\"400\""), 0);
  EXPECT_EQ(c.Describe("width"), "400");
  EXPECT_NE(c.Modify("colour", "\"1\""), 0);
  EXPECT_NE(c.Modify("type", "\"graph\""), 0);
  EXPECT_EQ(c.Describe("graphtype"), "12");
}

TEST(GraphDefinition, TheBinaryFormKeepsTheDefinitionButNotTheDateLimits) {
  Report c(Graph("graphtype=\"3\" title=\"T\" category=\"region\" values=\"amount\" range=-1 accessiblerole=4 "
                 "values.maxvaldatetime=\"2026-01-01 00:00:00\" category.dispattr.format=\"[general]\""));
  ASSERT_TRUE(c) << Text(c.error);
  const std::vector<std::uint8_t> image = rpBinSaveToImage(c.r);
  ASSERT_FALSE(image.empty());
  RPInstance* loaded = rpBinLoadFromImage(image.data(), image.size());
  ASSERT_NE(loaded, nullptr);
  auto* g = dynamic_cast<RPGraphGob*>(loaded->report->FindObjectByName(u"g"));
  ASSERT_NE(g, nullptr);
  RPGraphDef* d = g->Def();
  EXPECT_EQ(d->range, -1);
  EXPECT_EQ(d->accessibleRole, 4);
  EXPECT_EQ(d->axes[2].values[RP_AXIS_MAXVALDATETIME], nullptr);
  EXPECT_EQ(d->graphCount, 0);
  std::string written = c.Written();
  const std::size_t at = written.find("values.maxvaldatetime=");
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) written.erase(at, written.find("\" ", at) + 2 - at);
  {
    objtest::Req q(loaded);
    g->WriteSyntax(&q.req);
    EXPECT_EQ(Text(q.Answer()), written);
  }
  rpBinFreeInstance(loaded);
}

TEST(GraphDefinition, GraphTypesAndCodesMapToTheGraphEngine) {
  const std::int32_t types[][2] = {{0, 1}, {1, 0}, {2, 1}, {12, 11}, {13, 12}, {14, 13}, {15, 15}, {16, 16}, {17, 14},
                                   {18, 1}};
  for (const auto& t : types) EXPECT_EQ(rpGraphEngineType(t[0]), t[1]) << t[0];
  const std::int32_t lines[][2] = {{0, 5}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 0}};
  for (const auto& l : lines) EXPECT_EQ(rpGraphLineStyle(l[0]), l[1]) << l[0];
  const std::int32_t tics[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {0, 2}};
  for (const auto& t : tics) EXPECT_EQ(rpGraphTicKind(t[0]), t[1]) << t[0];
  const std::int32_t kinds[][2] = {{0, 1}, {3, 1}, {1, 2}, {9, 2}, {5, 5}, {6, 3}, {7, 0}};
  for (const auto& k : kinds) EXPECT_EQ(rpGraphDataType(k[0]), k[1]) << k[0];
}

// ---------------------------------------------------------------- building

// Four rows: region, amount, kind.
constexpr const char* kRows = "data(\"A\", 10, \"x\", \"B\", 5, \"x\", \"A\", 7, \"y\", \"C\", 1, \"y\")";

struct Built {
  std::vector<std::string> series;
  std::vector<std::vector<std::pair<std::string, double>>> items;  // per series: category label, value
};

Built Contents(BGRGraph* g) {
  Built b;
  for (std::int32_t s = 1; g && s <= BGR_GetSeriesCount(g); ++s) {
    b.series.push_back(Text(g->Series(s)->Name()));
    b.items.emplace_back();
    for (std::int32_t i = 1; i <= BGR_GetItemCount(g, s); ++i) {
      if (bgrItemIsNull(g, s, i)) continue;  // a category position the series has no value at
      const char16_t* label = bgrItemText(g, s, i, 0);
      b.items.back().emplace_back(label ? Text(label) : std::string("?"), bgrItemNumber(g, s, i, 1));
    }
  }
  return b;
}

using Items = std::vector<std::pair<std::string, double>>;

TEST(GraphBuilding, RowsOfEqualSeriesAndCategoryBecomeOneItemOfTheirAggregate) {
  Report one(Graph("graphtype=\"7\" category=\"region\" values=\"sum(amount for graph)\""), kRows);
  ASSERT_TRUE(one) << Text(one.error);
  BGRGraph* g = one.Graph()->BuildGraph(one.r->report, 0, 300, 200, nullptr);
  ASSERT_NE(g, nullptr);
  Built b = Contents(g);
  ASSERT_EQ(b.series.size(), 1u);
  EXPECT_EQ(b.items[0], (Items{{"A", 17}, {"B", 5}, {"C", 1}}));

  // A series list: one series per distinct kind, named by it.
  Report two(Graph("graphtype=\"7\" series=\"kind\" category=\"region\" values=\"sum(amount for graph)\""), kRows);
  ASSERT_TRUE(two) << Text(two.error);
  b = Contents(two.Graph()->BuildGraph(two.r->report, 0, 300, 200, nullptr));
  EXPECT_EQ(b.series, (std::vector<std::string>{"x", "y"}));
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0], (Items{{"A", 10}, {"B", 5}}));
  EXPECT_EQ(b.items[1], (Items{{"A", 7}, {"C", 1}}));
}

TEST(GraphBuilding, EveryRowOfAScatterGraphStaysAPointOfItsOwn) {
  Report c(Graph("graphtype=\"14\" category=\"amount\" values=\"sum(amount for graph)\""),
           "data(\"A\", 3, \"x\", \"B\", 3, \"x\", \"C\", 4, \"x\")");
  ASSERT_TRUE(c) << Text(c.error);
  BGRGraph* g = c.Graph()->BuildGraph(c.r->report, 0, 300, 200, nullptr);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(BGR_GetItemCount(g, 1), 3);
}

std::vector<std::uint16_t> g_codes;
std::intptr_t Record(void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) {
  g_codes.push_back(static_cast<std::uint16_t>(wParam >> 16));
  return 0;
}

TEST(GraphBuilding, AReportWithoutRowsShowsAnEmptyGraphOrItsSampleDataAndTellsTheOwner) {
  for (const bool samples : {false, true}) {
    Report c(Graph("category=\"region\" values=\"amount\""));
    ASSERT_TRUE(c) << Text(c.error);
    c.r->report->Init();
    c.r->notifyFunc = Record;
    c.r->eventFlags[0] = 1u << 23;
    if (samples) c.r->hostFlags |= RP_HOST_GRAPH_SAMPLE_DATA;
    g_codes.clear();
    BGRGraph* g = c.Graph()->BuildGraph(c.r->report, 0, 300, 200, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(BGR_GetSeriesCount(g) > 0, samples);
    EXPECT_EQ(g_codes, std::vector<std::uint16_t>{2328});
    // Not asked: not told.
    c.r->eventFlags[0] = 0;
    c.r->report->DestroyGraphCaches(0);
    g_codes.clear();
    c.Graph()->BuildGraph(c.r->report, 0, 300, 200, nullptr);
    EXPECT_TRUE(g_codes.empty());
  }
}

TEST(GraphBuilding, AGraphOverAllRowsIsKeptUntilTheDataOrTheDefinitionChanges) {
  Report c(Graph("category=\"region\" values=\"amount\""), kRows);
  ASSERT_TRUE(c) << Text(c.error);
  RPGraphGob* o = c.Graph();
  BGRGraph* first = o->BuildGraph(c.r->report, 0, 300, 200, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(o->BuildGraph(c.r->report, 2, 300, 200, nullptr), first);
  EXPECT_EQ(c.r->report->FindGraphByName(u"g"), first);
  EXPECT_TRUE(c.r->stateFlags & RP_STATE_GRAPHS_CACHED);
  c.r->report->DestroyGraphCaches(0);
  EXPECT_EQ(o->Def()->graphCount, 0);
  o->BuildGraph(c.r->report, 0, 300, 200, nullptr);
  ASSERT_EQ(o->Def()->graphCount, 1);
  EXPECT_EQ(c.Modify("title", "\"New\""), 0);
  EXPECT_EQ(o->Def()->graphCount, 0);
  // The graph that the paint builds is not destroyed under it.
  o->BuildGraph(c.r->report, 0, 300, 200, nullptr);
  o->Def()->graphFlags |= RP_GRAPH_PAINTING;
  c.r->report->DestroyGraphCaches(0);
  EXPECT_EQ(o->Def()->graphCount, 1);
  o->Def()->graphFlags = 0;
}

TEST(GraphBuilding, AGroupRangeShowsTheRowsOfTheCurrentGroup) {
  Report c("group(level=1 by=(\"region\") header.height=5)\n" +
               Graph("range=1 category=\"kind\" values=\"sum(amount for graph)\""),
           "data(\"A\", 10, \"x\", \"A\", 7, \"y\", \"B\", 5, \"x\", \"C\", 1, \"y\")");
  ASSERT_TRUE(c) << Text(c.error);
  RPGraphGob* o = c.Graph();
  const struct {
    std::int32_t row;
    Items items;
  } cases[] = {{1, {{"x", 10}, {"y", 7}}}, {2, {{"x", 5}}}, {3, {{"y", 1}}}};
  for (const auto& k : cases) {
    Built b = Contents(o->BuildGraph(c.r->report, k.row, 300, 200, nullptr));
    ASSERT_EQ(b.items.size(), 1u) << k.row;
    EXPECT_EQ(b.items[0], k.items) << k.row;
  }
}

// A graph of aggregates builds the same items however its report was made:
// compiled, loaded from the binary form, reopened from a report file and
// copied through its full state.
TEST(GraphBuilding, AggregatesBuildTheSameItemsAfterTheBinaryFormAReportFileAndAFullStateCopy) {
  const struct {
    const char* what;
    std::string statements;
    std::int32_t row;
    Items items;
  } cases[] = {
      {"sum", Graph("graphtype=\"7\" category=\"region\" values=\"sum(amount for graph)\""), 0,
       {{"A", 17}, {"B", 5}, {"C", 1}}},
      {"count", Graph("graphtype=\"7\" category=\"region\" values=\"count(amount for graph)\""), 0,
       {{"A", 2}, {"B", 1}, {"C", 1}}},
      {"avg", Graph("graphtype=\"7\" category=\"region\" values=\"avg(amount for graph)\""), 0,
       {{"A", 8.5}, {"B", 5}, {"C", 1}}},
      {"sum over a group", "group(level=1 by=(\"kind\") header.height=5)\n" +
                               Graph("range=1 category=\"region\" values=\"sum(amount for graph)\""),
       2, {{"A", 7}, {"C", 1}}},
      // Plain values: the items the compiled report builds (none given).
      {"plain values", Graph("graphtype=\"7\" category=\"region\" values=\"amount\""), 0, {}},
  };
  kvp::testing::ScratchDrive drive;
  for (const auto& k : cases) {
    Report c(k.statements, kRows);
    ASSERT_TRUE(c) << k.what << " " << Text(c.error);
    Items expected = k.items;
    const auto items = [&](RPInstance* r, const char* how) {
      auto* o = r ? dynamic_cast<RPGraphGob*>(r->report->FindObjectByName(u"g")) : nullptr;
      ASSERT_NE(o, nullptr) << k.what << " " << how;
      const Built b = Contents(o->BuildGraph(r->report, k.row, 300, 200, nullptr));
      ASSERT_EQ(b.items.size(), 1u) << k.what << " " << how;
      if (expected.empty()) expected = b.items[0];
      EXPECT_FALSE(b.items[0].empty()) << k.what << " " << how;
      EXPECT_EQ(b.items[0], expected) << k.what << " " << how;
    };
    items(c.r, "compiled");

    const std::vector<std::uint8_t> image = rpBinSaveToImage(c.r);
    RPInstance* loaded = image.empty() ? nullptr : rpBinLoadFromImage(image.data(), image.size());
    ASSERT_NE(loaded, nullptr) << k.what;
    items(loaded, "binary form");
    rpBinFreeInstance(loaded);

    kvp::IStorage* file = nullptr;
    ASSERT_GE(KVStgCreateDocfile(u"C:\\graph.zqr", 0x1012, 0, &file), 0);
    ASSERT_GE(c.r->report->WriteFullStateStorage(file, 1), 0);
    ASSERT_GE(file->Commit(0), 0);
    file->Release();
    // Reopened as a full state is: the definition from the file's binary
    // form, then its rows.
    RPZQRFile* reader = nullptr;
    ASSERT_GE(rpOpenReportFileStorage(u"C:\\graph.zqr", &reader), 0);
    RPInstance* reopened = rpLoadReportFile(reader, u"C:\\graph.zqr", nullptr);
    ASSERT_NE(reopened, nullptr) << k.what;
    RPStorage* root = nullptr;
    ASSERT_GE(rpStgOpenFile(u"C:\\graph.zqr", nullptr, RP_STG_FILE_READ, nullptr, 0, &root), 0);
    reopened->dataTable->primaryBuffer->FreeAllRows();
    reopened->dataTable->primaryBuffer->rowCount = 0;
    EXPECT_EQ(rpLoadDataStreams(reader, root, reopened, true), RP_STG_OK) << k.what;
    root->Release();
    items(reopened, "report file");
    rpReleaseUnlessKept(reader, reopened);
    rpFreeLoadedReport(reopened);

    std::uint8_t* state = nullptr;
    std::int32_t size = 0;
    ASSERT_GT(c.r->report->GetFullState(&state, &size), 0);
    RPInstance* copy = nullptr;
    ASSERT_EQ(RPRowpane::LoadFromMemoryStorage(c.r, state, size, nullptr, &copy), 1);
    kvstg_fee(c.r->storage, state);
    items(copy, "full-state copy");
    rpFree(copy);
  }
}

TEST(GraphBuilding, APrintedGraphTakesItsFontHeightsInDevicePixels) {
  Report c(Graph("category=\"region\" values=\"amount\" legend.dispattr.font.height=\"-10\" "
                 "title.dispattr.font.height=\"20\""),
           kRows);
  ASSERT_TRUE(c) << Text(c.error);
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  ASSERT_EQ(kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY), 96);
  RPGraphGob* o = c.Graph();
  BGRGraph* g = o->BuildGraph(c.r->report, 0, 300, 200, dc);
  c.r->stateFlags |= RP_STATE_PRINTING;
  ASSERT_EQ(o->BuildGraph(c.r->report, 0, 300, 200, dc), g);
  EXPECT_EQ(BGR_GetFontHeight(g, 8), -13);  // -MulDiv(10, 96, 72)
  EXPECT_EQ(BGR_GetFontHeight(g, 1), 20);   // report units of pixels
  EXPECT_TRUE(o->Def()->graphFlags & RP_GRAPH_PRINT_FONTS);
  c.r->stateFlags &= ~RP_STATE_PRINTING;
  o->BuildGraph(c.r->report, 0, 300, 200, dc);
  EXPECT_FALSE(o->Def()->graphFlags & RP_GRAPH_PRINT_FONTS);
  kvp::gdi::delete_dc(dc);
}

TEST(GraphBuilding, TheReportPaintsItsGraphObjectIntoARectangle) {
  Report c(Graph("graphtype=\"7\" title=\"Sales\" category=\"region\" values=\"sum(amount for graph)\""), kRows);
  ASSERT_TRUE(c) << Text(c.error);
  kvp::HDC screen = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP bitmap = kvp::gdi::create_compatible_bitmap(screen, 320, 240);
  kvp::gdi::select_object(screen, bitmap);
  const kvp::gdi::Rect rect{10, 10, 310, 210};
  EXPECT_EQ(c.r->report->PaintGraph(c.Graph(), screen, &rect), 1);
  EXPECT_EQ(c.Graph()->Def()->graphFlags & RP_GRAPH_PAINTING, 0);
  BGRGraph* g = static_cast<BGRGraph*>(c.Graph()->EngineGraph(c.r->report, false));
  ASSERT_NE(g, nullptr);
  EXPECT_GT(g->draws, 0);
  kvp::gdi::delete_dc(screen);
  kvp::gdi::delete_object(bitmap);
}

}  // namespace
