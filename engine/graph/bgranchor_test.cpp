// The expression anchor over a recording report host: its definition for a
// graph with test data (a golden text), the graph type as scripts number
// it, the default part texts, refused expressions shown as text, texts that
// would not fit, and an anchor handed over to a caller.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"

namespace {

std::string U8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A report host that keeps what it was given.
struct Host {
  static inline std::u16string syntax;
  static inline std::vector<std::u16string> requests;
  static inline int alive = 0;
  static inline int refuse = 0;  // Modify requests refused before one is taken
  static inline void* parent = nullptr;
  static std::int32_t Create(std::intptr_t, void*, const char16_t* text, void** out) {
    syntax = text;
    ++alive;
    *out = &alive;
    return 0;
  }
  static std::int32_t InsertRow(void*) { return 1; }
  static std::int16_t Column(void*, const char16_t* name) {
    return static_cast<std::int16_t>(20 + std::u16string_view(name).size());
  }
  static std::int32_t Modify(void*, const char16_t* request) {
    requests.push_back(request);
    if (refuse > 0) {
      --refuse;
      return -1;
    }
    return 0;
  }
  static std::int32_t SetParent(void*, void* p) {
    parent = p;
    return 0;
  }
  static std::int32_t Destroy(void*) {
    --alive;
    return 0;
  }
};

class Anchor : public ::testing::Test {
 protected:
  void SetUp() override {
    Host::syntax.clear();
    Host::requests.clear();
    Host::alive = 0;
    Host::refuse = 0;
    host_ = kvgraph::missing_anchors();
    host_.create = Host::Create;
    host_.insertRow = Host::InsertRow;
    host_.columnNumber = Host::Column;
    host_.modify = Host::Modify;
    host_.setParent = Host::SetParent;
    host_.destroy = Host::Destroy;
    previous_ = kvgraph::install_anchors(&host_);
  }
  void TearDown() override {
    kvgraph::install_anchors(previous_);
  }
  kvgraph::AnchorOperations host_{};
  const kvgraph::AnchorOperations* previous_ = nullptr;
};

TEST_F(Anchor, TheDefinitionOfATestDataGraph) {
  {
    BGRTestGraph g;
    ASSERT_EQ(g->SetGraphType(6, false), 1);
    ASSERT_EQ(g->CreateTestData(), 0);
    ASSERT_EQ(g->CreateAnchor(0), 0);
    const std::string golden = std::string(KV_GRAPH_TESTDATA) + "/anchor_syntax.txt";
    if (std::getenv("KV_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << U8(Host::syntax);
    std::ifstream in(golden, std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(U8(Host::syntax), expected.str());
    EXPECT_EQ(g->computeColumns[0], 20 + 12);  // "displaytitle", by name
    EXPECT_EQ(Host::alive, 1);
    // A new anchor replaces the old one.
    ASSERT_EQ(g->CreateAnchor(5), 0);
    EXPECT_EQ(Host::alive, 1);
    EXPECT_EQ(Host::syntax.find(u"name=category "), std::u16string::npos);  // kind 5: no category columns
    EXPECT_NE(Host::syntax.find(u"name=seriesnumber "), std::u16string::npos);
  }
  EXPECT_EQ(Host::alive, 0) << "the graph's anchor goes with it";
}

TEST_F(Anchor, GraphTypesPartTextsAndRefusals) {
  BGRTestGraph g;
  struct {
    std::int32_t type, scripted;
  } types[] = {{0, 1}, {6, 7}, {13, 14}, {14, 17}, {15, 15}, {16, 16}};
  for (auto t : types) {
    g->SetGraphType(t.type);
    EXPECT_EQ(g->ScriptGraphType(), t.scripted) << t.type;
  }
  // A pie with one series labels its slices by their share of the series.
  ASSERT_EQ(g->SetGraphType(12, true), 0);
  g->ResetPartTexts();
  g->pieAttr->SetExpression(u"");
  g->legend->attr->SetExpression(u"");
  g->DefaultPartTexts();
  EXPECT_EQ(std::u16string(g->pieAttr->Expression()), u"if(seriescount > 1, series,string(percentofseries,\"0.00%\"))");
  EXPECT_EQ(std::u16string(g->legend->attr->Expression()), u"category");
  EXPECT_EQ(std::u16string(g->title->Attributes()->Expression()), u"title");

  // An expression the report refuses is installed as a text constant, shown
  // as it stands; quotation marks, tildes and backslashes are escaped in the
  // constant and again in the request.
  Host::refuse = 1;
  EXPECT_EQ(g->SetDisplayExpression(1, u"title + ~\"x"), 1);
  ASSERT_EQ(Host::requests.size(), 2u);
  EXPECT_EQ(U8(Host::requests[0]), "displaytitle.expression=\"title + ~~~\"x\"");
  EXPECT_EQ(U8(Host::requests[1]), "displaytitle.expression=\"~\"title + ~~~~~~~\"x~\"\"");
  Host::refuse = 2;
  EXPECT_EQ(g->SetDisplayExpression(1, u"x"), -1);
  EXPECT_EQ(g->SetDisplayFormat(7, u"0\"0"), 0);
  EXPECT_EQ(U8(Host::requests.back()), "displayvalues.format=\"0~\"0\"");
  // Texts too long for the definition are refused, not cut.
  const std::u16string huge(9000, u'a');
  EXPECT_EQ(g->SetDisplayExpression(1, huge.c_str()), -1);
  g->title->Attributes()->SetExpression(huge.c_str());
  EXPECT_EQ(g->CreateAnchor(0), -21);
  EXPECT_EQ(g->anchor, nullptr);
}

TEST_F(Anchor, AHandedOverAnchorStaysWithItsCaller) {
  int parent = 0;
  {
    BGRTestGraph g;
    void* handle = nullptr;
    ASSERT_EQ(g->HandOverAnchor(&parent, &handle, 0), 0);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(Host::parent, &parent);
    EXPECT_EQ(g->DestroyAnchor(), 1);
    EXPECT_EQ(Host::alive, 1);
  }
  EXPECT_EQ(Host::alive, 1) << "the caller's anchor outlives the graph";
  // Without a report host the anchor cannot be had.
  kvgraph::install_anchors(nullptr);
  BGRTestGraph g;
  void* handle = &parent;
  EXPECT_EQ(g->GetAnchor(&handle), -1);
  EXPECT_EQ(handle, nullptr);
}

}  // namespace
