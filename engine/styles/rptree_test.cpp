// The tree style: its definition attributes and the node table.
#include "engine/styles/rptree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/binary/rpbin.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"

namespace {

constexpr char16_t kTable[] = u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\")) "
                              u"detail(height=20) group(level=1 by=(1) header.height=20) "
                              u"group(level=2 by=(2) header.height=20) ";

class TreeTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    rpInstallTreeStyle();
  }
  // A two-group tree report compiled with the tree statement given.
  std::unique_ptr<Compiled> Tree(const std::u16string& tree) {
    auto c = std::make_unique<Compiled>(Def(std::u16string(kTable) + tree));
    EXPECT_TRUE(*c) << Ascii(c->error);
    return c;
  }
  // Rows 0 to 5: level-0 groups start at rows 0 and 3, level-1 groups at
  // rows 0, 2, 3 and 5; every row ends at its leaf (level 2). Each node
  // is 20 pixels high, one after another.
  static void Fill(TreeNodeTable& t) {
    const std::int32_t starts[6] = {0, 2, 1, 0, 2, 1};  // the outermost level each row starts
    std::int32_t y = 0;
    for (std::int32_t row = 0; row < 6; ++row)
      for (std::int32_t level = starts[row]; level <= 2; ++level, y += 20)
        ASSERT_NE(t.AddNode(row, level, y, 20), nullptr) << row << "/" << level;
  }
  static std::vector<std::int32_t> Flags(const TreeNodeTable& t) {
    std::vector<std::int32_t> out;
    for (std::int32_t row = 0; row < t.RowCount(); ++row)
      for (const RPTreeNode* n = t.FirstNode(row); n; n = n->nextInRow) out.push_back(n->state);
    return out;
  }
};

TEST_F(TreeTest, EveryReportMakesItsTreeAndOnlyATreeStatementMakesItATree) {
  Compiled plain(Def(kTable));
  ASSERT_TRUE(plain) << Ascii(plain.error);
  RPTree* tree = rpTreeOf(plain.r);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->Attrs(), nullptr);
  EXPECT_EQ(tree->GroupCount(), 2);
  EXPECT_FALSE(rpTreeNodes().IsTree(plain.r));
  roundtrip::Request q(plain.r);
  EXPECT_EQ(tree->Describe(&q.req, u"indent"), 1);
  EXPECT_EQ(q.Answer(), u"?");
  EXPECT_EQ(tree->Modify(&q.req, u"indent"), -1);
  // Its tree operations answer as a report of another style.
  EXPECT_EQ(plain->report->ExpandAll(), -16);
  EXPECT_EQ(plain->report->SelectTreeNode(1, 1, 0), -16);

  auto c = Tree(u"tree(indent=64)");
  EXPECT_TRUE(rpTreeNodes().IsTree(c->r));
  // Regrouping empties the node table through the instance services.
  EXPECT_FALSE(rpInstanceServices().HasTreeNodeTable(plain.r));
  ASSERT_TRUE(rpInstanceServices().HasTreeNodeTable(c->r));
  Fill(rpTreeOf(c->r)->Nodes());
  rpInstanceServices().ResetTreeNodes(c->r);
  EXPECT_EQ(rpTreeOf(c->r)->Nodes().RowCount(), 0);
}

// New nodes start collapsed from the default expand level on; leaves never.
TEST_F(TreeTest, DefaultExpandLevelDecidesWhichNodesStartCollapsed) {
  struct Case {
    const char16_t* tree;
    std::vector<std::int32_t> flags;  // row by row along each chain
  } cases[] = {
      {u"tree(defaultexpandtolevel=1)", {1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0}},
      {u"tree(defaultexpandtolevel=2)", {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}},
      {u"tree(defaultexpandtolevel=3)", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& k : cases) {
    auto c = Tree(k.tree);
    TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
    Fill(t);
    EXPECT_EQ(Flags(t), k.flags) << Ascii(k.tree);
  }
  // Collapsed level-0 nodes: only their header lines are shown.
  auto c = Tree(u"tree(defaultexpandtolevel=1)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  for (std::int32_t row = 0; row < 6; ++row) {
    EXPECT_EQ(t.IsRowVisible(row, 0), 1);
    EXPECT_EQ(t.IsRowVisible(row, 1), 0);
    EXPECT_EQ(t.IsRowVisible(row, 2), 0);
  }
  EXPECT_EQ(t.GetRowHeight(0, true), 20);
  EXPECT_EQ(t.GetRowHeight(1, true), 0);
}

TEST_F(TreeTest, ExpandAndCollapseForms) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  EXPECT_EQ(t.CollapseAll(), 1);
  EXPECT_EQ(Flags(t), (std::vector<std::int32_t>{1, 1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(t.ExpandAll(), 1);
  EXPECT_EQ(Flags(t), std::vector<std::int32_t>(12, 0));
  // The leaf level is never collapsed by these, and absent nodes answer 0.
  EXPECT_EQ(t.Collapse(0, 2), 0);
  EXPECT_EQ(t.Expand(0, 2), 0);
  EXPECT_EQ(t.CollapseLevel(2), 0);
  EXPECT_EQ(t.Collapse(1, 0), 0);
  EXPECT_EQ(t.Collapse(9, 0), 0);
  EXPECT_EQ(Flags(t), std::vector<std::int32_t>(12, 0));
  // The subtree of the first level-0 node only, leaves left alone.
  EXPECT_EQ(t.CollapseAllChildren(0, 0), 1);
  EXPECT_EQ(Flags(t), (std::vector<std::int32_t>{1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t.ExpandAllChildren(0, 0), 1);
  EXPECT_EQ(t.CollapseLevel(1), 1);
  EXPECT_EQ(Flags(t), (std::vector<std::int32_t>{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}));
  std::int32_t open = 7;
  EXPECT_EQ(t.GetExpanded(2, 1, &open), 1);
  EXPECT_EQ(open, 0);
  EXPECT_EQ(t.GetExpanded(1, 1, &open), 0);
  EXPECT_EQ(open, 0);
}

TEST_F(TreeTest, VisibilityUnderACollapsedNode) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  // Row 1's leaf lies under the level-1 node of row 0.
  ASSERT_EQ(t.Collapse(0, 1), 1);
  EXPECT_EQ(t.IsRowVisible(1, 0), 1);
  EXPECT_EQ(t.IsRowVisible(1, 1), 1);
  EXPECT_EQ(t.IsRowVisible(1, 2), 0);
  EXPECT_EQ(t.IsNodeVisible(1, 2), 0);
  EXPECT_EQ(t.IsNodeVisible(0, 1), 1);
  EXPECT_EQ(t.IsNodeLeafOrCollapsed(0, 1), 1);
  EXPECT_EQ(t.IsNodeLeafOrCollapsed(0, 0), 0);
  EXPECT_EQ(t.IsNodeLeafOrCollapsed(4, 2), 1);
  EXPECT_EQ(t.GetNodeHeight(1, 2), 0);
  EXPECT_EQ(t.GetNodeHeight(0, 1), 20);
  // Row 0 shows its level-0 and level-1 lines, not the leaf under them.
  EXPECT_EQ(t.GetRowHeight(0, true), 40);
  EXPECT_EQ(t.GetRowHeight(3, true), 60);
  EXPECT_EQ(t.GetRowHeight(3, false), 40);
  EXPECT_EQ(t.GetNodeY(9, 0), -1);
  EXPECT_EQ(t.IsRowNodeVisible(2), 1);
}

TEST_F(TreeTest, AddNodeKeepsTheChainsWhole) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  ASSERT_NE(t.AddNode(0, 0, 0, 20), nullptr);
  // Two levels below the chain's end, beyond the rows, above the leaf
  // level, or twice: none, and nothing changes.
  EXPECT_EQ(t.AddNode(0, 2, 20, 20), nullptr);
  EXPECT_EQ(t.AddNode(2, 0, 20, 20), nullptr);
  EXPECT_EQ(t.AddNode(0, 3, 20, 20), nullptr);
  EXPECT_EQ(t.AddNode(0, 0, 20, 20), nullptr);
  EXPECT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.FirstNode(0)->nextInRow, nullptr);
  t.Reset();
  Fill(t);
  // Siblings across rows under one parent, the chains by level.
  const RPTreeNode* g0 = t.FindNode(0, 0);
  const RPTreeNode* g1 = t.FindNode(3, 0);
  EXPECT_EQ(g0->nextSibling, g1);
  EXPECT_EQ(g1->previousSibling, g0);
  EXPECT_EQ(t.FindNode(2, 1)->parent, g0);
  EXPECT_EQ(t.FindNode(0, 1)->nextSibling, t.FindNode(2, 1));
  EXPECT_EQ(t.FindNode(1, 2)->parent, t.FindNode(0, 1));
  EXPECT_EQ(t.FindNode(1, 2)->previousSibling, t.FindNode(0, 2));
  EXPECT_EQ(t.FindNode(5, 2)->parent, t.FindNode(5, 1));
  EXPECT_EQ(t.FindNode(5, 1)->parent, g1);
}

TEST_F(TreeTest, KeyboardMovesFollowTheShownNodes) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  ASSERT_EQ(t.Collapse(0, 1), 1);
  ASSERT_EQ(t.SelectNode(0, 0, 1), 1);
  // Down: 0/0, 0/1 (collapsed), 2/1, 2/2, 3/0 ...
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.SelectNextNode(), 1);
    seen.emplace_back(t.CurrentNode()->row, t.CurrentNode()->level);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 1}, {2, 1}, {2, 2}, {3, 0}}));
  // Up again, over the hidden row 1.
  seen.clear();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(t.SelectPrevNode(), 1);
    seen.emplace_back(t.CurrentNode()->row, t.CurrentNode()->level);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 2}, {2, 1}, {0, 1}, {0, 0}}));
  EXPECT_EQ(t.SelectPrevNode(), 1);  // nothing above: stays
  EXPECT_TRUE(t.IsCurrentNode(0, 0));
  // Deselecting another node keeps the current one; this one clears it.
  EXPECT_EQ(t.SelectNode(3, 0, 0), 1);
  EXPECT_TRUE(t.IsCurrentNode(0, 0));
  EXPECT_EQ(t.SelectNode(0, 0, 0), 1);
  EXPECT_EQ(t.CurrentNode(), nullptr);
  EXPECT_EQ(t.SelectNextNode(), 0);
  EXPECT_EQ(t.SelectNode(1, 0, 1), 0);
}

TEST_F(TreeTest, MovedRowsTakeTheirSavedStates) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  ASSERT_EQ(t.Collapse(3, 0), 1);
  ASSERT_EQ(t.Collapse(3, 1), 1);
  t.SaveRows();
  t.ExpandAll();
  // Row 3's states onto row 0 (a leaf keeps its own); bad ranges refused.
  EXPECT_EQ(t.MoveRows(3, 3, 0, 0), 1);
  EXPECT_EQ(t.GetCollapsed(0, 0), 1);
  EXPECT_EQ(t.GetCollapsed(0, 1), 1);
  EXPECT_EQ(t.GetCollapsed(0, 2), 0);
  EXPECT_EQ(t.MoveRows(3, 4, 0, 0), 0);
  EXPECT_EQ(t.MoveRows(4, 3, 1, 0), 0);
  EXPECT_EQ(t.MoveRows(5, 6, 4, 5), 0);
  t.ClearList();
  EXPECT_EQ(t.MoveRows(0, 0, 0, 0), 0);
}

TEST_F(TreeTest, TheIconIsHitInsideItsSquareOnly) {
  auto c = Tree(u"tree(defaultexpandtolevel=3 indent=40)");
  RPTree* tree = rpTreeOf(c->r);
  ASSERT_NE(c->r->report, nullptr);
  TreeNodeTable& t = tree->Nodes();
  Fill(t);
  RPRowpane* report = c->r->report;
  const RPTreeNode* node = t.FindNode(2, 1);
  const RPTreeLevelRecord record{node->level, node->top, node->height};
  std::int32_t cx = 0, cy = 0;
  ASSERT_TRUE(rpGetTreeIconPos(c->r, &record, &cx, &cy));
  const std::int32_t hw = TreeUnitsAt100(report, 9) / 2, hh = TreeUnitsAt100Y(report, 9) / 2;
  ASSERT_GT(hw, 0);
  struct Probe {
    std::int32_t dx, dy, hit;
  } probes[] = {{0, 0, 1}, {-hw, -hh, 1}, {hw, hh, 1}, {hw + 1, 0, 0}, {-hw - 1, 0, 0}, {0, hh + 1, 0}};
  for (const Probe& p : probes) {
    std::int32_t row = -1, level = -1;
    EXPECT_EQ(t.HitTestIcon(report, cx + p.dx, cy + p.dy, &row, &level), p.hit) << p.dx << "," << p.dy;
    if (p.hit) {
      EXPECT_EQ(row, 2);
      EXPECT_EQ(level, 1);
    }
  }
  // A leaf has no icon.
  const RPTreeNode* leaf = t.FindNode(1, 2);
  const RPTreeLevelRecord leafRecord{leaf->level, leaf->top, leaf->height};
  ASSERT_TRUE(rpGetTreeIconPos(c->r, &leafRecord, &cx, &cy));
  EXPECT_EQ(t.HitTestIcon(report, cx, cy, nullptr, nullptr), 0);
  // The node at a client y: by rows, then down the chain.
  EXPECT_EQ(t.FindNodeAtY(report, rpToClientY(c->r, node->top + 5, c->r->detail)), node);
  EXPECT_EQ(t.FindNodeAtY(report, -50), t.FindNode(0, 0));
}

TEST_F(TreeTest, SyntaxIsReadAndWrittenBack) {
  auto c = Tree(u"tree(type=1 showconnectlines=yes indent=64 defaultexpandtolevel=0 selectnodebymouse=yes "
                u"level=(expandedtreenodeiconname=\"open.png\" collapsedtreenodeIconname=\"shut.png\") "
                u"level=(treenodeiconname=\"x~\"y.png\"))");
  const RPTreeAttrs* a = rpTreeAttrs(c->r);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->defaultExpandToLevel, 0);
  EXPECT_EQ(a->levelCount, 2);
  ASSERT_NE(a->options, nullptr);
  EXPECT_EQ(a->options->selectNodeByMouse, 1);
  roundtrip::Request q(c->r);
  rpTreeOf(c->r)->WriteSyntax(&q.req);
  const std::u16string written = q.Answer();
  EXPECT_EQ(written,
            u"tree(type=1 showconnectlines=yes showleafnodeconnectLines=no  indent=64 showtreenodeicon=no "
            u"defaultexpandtolevel=1 stateiconalignmode=0  selectnodebymouse=yes rtollayout=no \r\n"
            u"level=(expandedtreenodeiconname=\"open.png\" collapsedtreenodeIconname=\"shut.png\" ) \r\n"
            u"level=(expandedtreenodeiconname=\"x~\"y.png\" ) \r\n) ");
  // What is written reads back the same.
  Compiled again(Def(std::u16string(kTable) + written));
  ASSERT_TRUE(again) << Ascii(again.error);
  roundtrip::Request q2(again.r);
  rpTreeOf(again.r)->WriteSyntax(&q2.req);
  EXPECT_EQ(q2.Answer(), written);
  // Unknown names fail the compile.
  for (const char16_t* bad : {u"tree(colour=1)", u"tree(level=(iconname=\"a\"))", u"tree(indent)"}) {
    Compiled failed(Def(std::u16string(kTable) + bad));
    EXPECT_FALSE(failed) << Ascii(bad);
  }
}

TEST_F(TreeTest, DescribeAndModifyOfTheTreeAndItsLevels) {
  auto c = Tree(u"tree(type=1 defaultexpandtolevel=2 level=(expandedtreenodeiconname=\"a.png\"))");
  RPTree* tree = rpTreeOf(c->r);
  roundtrip::Request q(c->r);
  auto describe = [&](const char16_t* path) {
    q.Clear();
    const std::int16_t result = tree->Describe(&q.req, path);
    return result == 1 ? q.Answer() : u"!" + std::u16string(result < 0 ? u"-" : u"0");
  };
  EXPECT_EQ(describe(u"defaultexpandtolevel"), u"2");
  EXPECT_EQ(describe(u"showconnectlines"), u"no");
  EXPECT_EQ(describe(u"rtollayout"), u"0");
  EXPECT_EQ(describe(u"level.1.expandedtreenodeiconname"), u"a.png");
  EXPECT_EQ(describe(u"level.2.collapsedtreenodeiconname"), u"");
  EXPECT_EQ(describe(u"colour"), u"!-");

  auto modify = [&](const char16_t* path, const char16_t* value) {
    std::u16string text = std::u16string(u"=") + value;
    sh_tokenizer* tokens = shtokenInit(c->r->storage, q.pool, text.c_str());
    q.req.tokenizer = tokens;
    q.req.compile.tokenizer = tokens;
    const std::int16_t result = tree->Modify(&q.req, path);
    shtokenEnd(tokens);
    q.req.tokenizer = nullptr;
    return result;
  };
  EXPECT_EQ(modify(u"level.2.collapsedtreenodeiconname", u"'b.png'"), 1);
  EXPECT_EQ(rpTreeAttrs(c->r)->levelCount, 2);
  EXPECT_EQ(describe(u"level.2.collapsedtreenodeiconname"), u"b.png");
  // Type 1 caps the level number at the group count + 1: no thousands of
  // empty records.
  EXPECT_EQ(modify(u"level.100000.expandedtreenodeiconname", u"'c.png'"), 1);
  EXPECT_EQ(rpTreeAttrs(c->r)->levelCount, 3);
  EXPECT_EQ(describe(u"leaf.expandedtreenodeiconname"), u"c.png");
  EXPECT_EQ(modify(u"defaultexpandtolevel", u"0"), 1);
  EXPECT_EQ(rpTreeAttrs(c->r)->defaultExpandToLevel, 0);
  EXPECT_NE(c->r->layoutFlags & RP_LAYOUT_TREE_EXPAND_CHANGED, 0u);
  EXPECT_EQ(modify(u"showconnectlines", u"yes"), 1);
  EXPECT_EQ(describe(u"showconnectlines"), u"yes");
  EXPECT_EQ(modify(u"indent", u"abc"), 0);
}

// The binary form keeps the attributes, their levels and options in
// either byte order; a level list that does not match its count is refused.
TEST_F(TreeTest, TheBinaryFormKeepsTheTreeAndRefusesABrokenOne) {
  auto c = Tree(u"tree(type=1 indent=64 defaultexpandtolevel=2 stateiconalignmode=2 rtollayout=yes "
                u"level=(expandedtreenodeiconname=\"open.png\") level=(collapsedtreenodeicontranscolor=\"255\"))");
  roundtrip::Request q(c->r);
  rpTreeOf(c->r)->WriteSyntax(&q.req);
  const std::u16string written = q.Answer();
  for (bool big : {false, true}) {
    RPBinWriteContext w(c->r, big);
    ASSERT_EQ(rpBinSaveInstance(&w, c->r), 1u);
    ASSERT_TRUE(w.ok);
    const std::vector<std::uint8_t> image = w.Image();
    RPInstance* loaded = rpBinLoadFromImage(image.data(), image.size());
    ASSERT_NE(loaded, nullptr) << big;
    const RPTreeAttrs* a = rpTreeAttrs(loaded);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->levelCount, 2);
    EXPECT_EQ(a->firstLevel->next, a->lastLevel);
    EXPECT_EQ(a->lastLevel->previous, a->firstLevel);
    ASSERT_NE(rpTreeOf(loaded), nullptr);
    {
      roundtrip::Request back(loaded);
      rpTreeOf(loaded)->WriteSyntax(&back.req);
      EXPECT_EQ(back.Answer(), written) << big;
    }
    rpBinFreeInstance(loaded);
  }
  // A count the list does not hold.
  rpTreeAttrs(c->r)->levelCount = 5;
  const std::vector<std::uint8_t> bad = rpBinSaveToImage(c->r);
  ASSERT_FALSE(bad.empty());
  EXPECT_EQ(rpBinLoadFromImage(bad.data(), bad.size()), nullptr);
  rpTreeAttrs(c->r)->levelCount = 2;
}

// The page layout makes the node table of the rows it places, and the
// detail lines under a collapsed node take no room.
TEST_F(TreeTest, TheLayoutPlacesOnlyTheLinesOfExpandedNodes) {
  rpInstallLayout();
  auto c = Tree(u"tree(defaultexpandtolevel=2)");
  RPInstance* r = c->r;
  const char16_t* values[6][2] = {{u"A", u"x"}, {u"A", u"x"}, {u"A", u"y"}, {u"B", u"z"}, {u"B", u"z"}, {u"B", u"w"}};
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    tblSetItemString(r, i, 1, values[i][0]);
    tblSetItemString(r, i, 2, values[i][1]);
  }
  tblBuildGroups(r, 0);
  auto heights = [&] {
    rpRunLayout(r->report, 0, 1);
    std::vector<std::int32_t> out;
    for (int i = 0; i < 6; ++i) out.push_back(rpRowSlotAt(r, i) ? rpRowSlotAt(r, i)->height : -1);
    return out;
  };
  EXPECT_EQ(heights(), std::vector<std::int32_t>(6, 0));
  TreeNodeTable& t = rpTreeOf(r)->Nodes();
  ASSERT_EQ(t.RowCount(), 6);
  // The chains follow the groups: level-1 groups start at rows 0, 2, 3, 5.
  const std::int32_t firsts[6] = {0, 2, 1, 0, 2, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(t.FirstNode(i)->level, firsts[i]) << i;
  EXPECT_EQ(t.IsNodeLeafOrCollapsed(0, 1), 1);
  ASSERT_EQ(t.Expand(0, 1), 1);
  const std::vector<std::int32_t> open = heights();
  EXPECT_GT(open[0], 0);
  EXPECT_EQ(open[1], open[0]);
  EXPECT_EQ((std::vector<std::int32_t>(open.begin() + 2, open.end())), std::vector<std::int32_t>(4, 0));
  rpSetLayoutRunner(nullptr);
}

// The instance's tree operations reach the node table of the report.
TEST_F(TreeTest, TheInstanceOperationsReachTheNodeTable) {
  auto c = Tree(u"tree(defaultexpandtolevel=3)");
  IRPTreeNodes* nodes = dynamic_cast<IRPTreeNodes*>(c->r->report->Part(RPReportPart::Tree));
  ASSERT_NE(nodes, nullptr);
  TreeNodeTable& t = rpTreeOf(c->r)->Nodes();
  Fill(t);
  EXPECT_EQ(nodes->ChangeNodes(IRPTreeNodes::Change::Collapse, 0, 1), 1);
  EXPECT_EQ(nodes->ChangeNodes(IRPTreeNodes::Change::Collapse, 0, 2), -5);
  bool open = true;
  EXPECT_TRUE(nodes->NodeExpanded(0, 1, &open));
  EXPECT_FALSE(open);
  // 12 nodes, the leaf of row 0 and row 1 hidden.
  EXPECT_EQ(nodes->VisibleNodeCount(), 10);
  EXPECT_EQ(nodes->NodeRow(3), 2);
  EXPECT_EQ(nodes->SelectNode(0, 1), 1);
  EXPECT_FALSE(nodes->CurrentNodeIsOpenGroup());
  std::int32_t row = 0, level = 0;
  EXPECT_TRUE(nodes->AdjacentVisibleNode(0, 1, true, &row, &level));
  EXPECT_EQ(row, 2);
  EXPECT_EQ(level, 1);
}

}  // namespace
