// The tree operations asked of the owner and done by the node table, the
// nested walkers and the built-in button pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/update/rprows.h"
#include "engine/api/window_fixture.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpserviceif.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/storage/storage.h"
#include "platform/user/testing/testing.h"

namespace {

using Change = IRPTreeNodes::Change;

// The node table of the tree style (a later part of the engine) as a
// recording fake: what it was asked, and whether it refuses.
class RecordingTreeTable final : public RPObject, public IRPTreeNodes {
 public:
  // Describe, Modify and the four row queries below give fixed answers and record nothing; the
  // tests watch the node operations from ChangeNodes on.
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t VisibleNodeCount() override { return 0; }
  std::int32_t FirstVisibleNode() override { return 0; }
  void SetFirstVisibleNode(std::int32_t) override {}
  std::int32_t NodeRow(std::int32_t) override { return 0; }
  bool CurrentNodeIsOpenGroup() override { return false; }
  // The request is written down before the refusal is decided, so a refused change still shows in
  // calls. Rows and levels count from 0 here, and -1 stands for none given: Expand(3, 2) arrives
  // as "change 0 2 1", CollapseAll() as "change 3 -1 -1".
  std::int32_t ChangeNodes(Change change, std::int32_t row, std::int32_t level) override {
    calls.push_back("change " + std::to_string(static_cast<int>(change)) + " " + std::to_string(row) + " " +
                    std::to_string(level));
    return refuse ? -5 : 1;
  }
  // The one node known here is row 0, level 0, which is (1, 1) to a caller of IsExpanded. For any
  // other node the flag is left untouched. The refuse switch has no effect on this query.
  bool NodeExpanded(std::int32_t row, std::int32_t level, bool* expanded) override {
    if (row != 0 || level != 0) return false;
    *expanded = true;
    return true;
  }
  std::int32_t SelectNode(std::int32_t row, std::int32_t level) override {
    // A refusal returns before the selection is stored, so the earlier selection stays.
    if (refuse) return -5;
    selected[0] = row;
    selected[1] = level;
    hasSelection = true;
    return 1;
  }
  bool SelectedNode(std::int32_t* row, std::int32_t* level) override {
    if (!hasSelection) return false;
    *row = selected[0];
    *level = selected[1];
    return true;
  }
  // Models three visible rows, 0 to 2, and keeps the level. From row 0 the prior row would be -1
  // and from row 2 the next would be 3; both answer false and leave the outputs alone.
  bool AdjacentVisibleNode(std::int32_t row, std::int32_t level, bool next, std::int32_t* toRow,
                           std::int32_t* toLevel) override {
    const std::int32_t to = row + (next ? 1 : -1);
    if (to < 0 || to > 2) return false;
    *toRow = to;
    *toLevel = level;
    return true;
  }
  // Each row is a strip 10 high and 100 wide, so row 2 lies between 20 and 30.
  bool NodeRect(std::int32_t row, std::int32_t, kvp::gdi::Rect* out) override {
    *out = {0, row * 10, 100, row * 10 + 10};
    rects.push_back(row);
    return true;
  }
  std::vector<std::string> calls;
  std::vector<std::int32_t> rects;
  std::int32_t selected[2] = {};
  bool hasSelection = false;
  bool refuse = false;
};

// One notification as the owner received it: its code and the first two notification arguments, in
// the caller's counting from 1.
struct Told {
  std::uint32_t code;
  std::intptr_t row, level;
};
std::vector<Told> g_told;
// The report made last by Store(). The owner function reaches the instance through this pointer,
// since it ignores its own first parameter, so a test with several reports gets the arguments of
// the newest.
RPInstance* g_store = nullptr;
std::uint32_t g_refuse = 0;   // the code the owner answers 1 to
std::uint32_t g_destroy = 0;  // the code during which the owner destroys the report

// Stands in for the application. The refusal goes back through rpSetRC and not through the return
// value, which is 0 in every case.
std::intptr_t owner(void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) {
  // The code sits in the upper 16 bits of wParam: 0x0C010000 gives 0x0C01, which is 3073.
  const auto code = static_cast<std::uint32_t>(wParam >> 16);
  std::intptr_t* area = rpGetNotifyArgs(nullptr, g_store);
  g_told.push_back({code, area[0], area[1]});
  if (code == g_refuse) rpSetRC(nullptr, 1, g_store);
  // Destroying comes last because the argument area and g_store are read above and must not be
  // used once the report is gone.
  if (code == g_destroy) g_store->report->Destroy();
  return 0;
}

const std::u16string kReport =
    Def(u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n");

class TreeOperations : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    // These globals outlive a test, so what one test recorded or switched on would otherwise carry
    // into the next.
    g_told.clear();
    g_refuse = g_destroy = 0;
  }
  // Compiles and initialises a plain report. The owner function is installed after Init, so g_told
  // starts with what the test itself causes.
  RPInstance* Store() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(kReport.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    made_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    r->eventFlags[1] = 0xFFFFFFFFu;
    DS_SetNotifyFunc(r, owner);
    g_store = r;
    return r;
  }
  // The report as a tree report over the table.
  RPInstance* TreeStore() {
    RPInstance* r = Store();
    if (!r) return nullptr;
    r->report->parts[static_cast<int>(RPReportPart::Tree)] = &table_;
    // table_ is a member of the fixture and was not allocated on its own, so the report must not
    // delete it.
    r->report->treeBorrowed = true;
    // The int merely supplies an address that is not null; it holds no attributes.
    r->tree = &treeAttrs_;  // the report has tree attributes
    return r;
  }
  std::vector<std::uint32_t> Codes() const {
    std::vector<std::uint32_t> codes;
    for (const Told& t : g_told) codes.push_back(t.code);
    return codes;
  }
  RecordingTreeTable table_;
  int treeAttrs_ = 0;
};

TEST_F(TreeOperations, AReportOfAnotherStyleIsNoTree) {
  RPRowpane* p = Store()->report;
  // A start value that is neither 0 nor 1, so the check below shows that the refused IsExpanded
  // wrote nothing.
  std::int32_t flag = 7;
  for (std::int32_t result : {p->Expand(1, 1), p->Collapse(1, 1), p->ExpandAll(), p->CollapseAll(),
                              p->ExpandAllChildren(1, 1), p->CollapseAllChildren(1, 1), p->ExpandLevel(1),
                              p->CollapseLevel(1), p->IsExpanded(1, 1, &flag), p->SelectTreeNode(1, 1, 1)})
    EXPECT_EQ(result, -16);
  // The keyboard moves answer moved or not moved, so here the result is 0 where the other
  // operations give -16.
  EXPECT_EQ(p->SelectNextTreeNode(), 0);
  EXPECT_EQ(flag, 7);
  EXPECT_TRUE(g_told.empty());
}

TEST_F(TreeOperations, TheOwnerIsAskedFirstAndToldAfter) {
  RPRowpane* p = TreeStore()->report;
  // Refused: nothing expanded and no "expanded".
  g_refuse = 3073;
  EXPECT_EQ(p->ExpandAll(), 0);
  EXPECT_TRUE(table_.calls.empty());
  EXPECT_EQ(Codes(), std::vector<std::uint32_t>{3073});
  // An operation on the whole tree names no node, so the owner sees -1 for both row and level.
  EXPECT_EQ(g_told[0].row, -1);
  EXPECT_EQ(g_told[0].level, -1);

  // Each form with its own notification pair, arguments and node-table
  // request (rows and levels from 0 there).
  struct Case {
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    std::int32_t (*run)(RPRowpane*);
    const char* request;
    std::uint32_t asked, told;
    std::intptr_t row, level;
  };
  // Each row holds both countings side by side. The owner gets the caller's numbers, while the
  // table gets them less one: ExpandAllChildren(2, 1) is told as 2, 1 and requested as 1 0. A
  // missing row stays -1 in both and is not lowered to -2.
  const Case cases[] = {
      {[](RPRowpane* r) { return r->Expand(3, 2); }, "change 0 2 1", 3073, 3075, 3, 2},
      {[](RPRowpane* r) { return r->Collapse(3, 2); }, "change 1 2 1", 3074, 3076, 3, 2},
      {[](RPRowpane* r) { return r->CollapseAll(); }, "change 3 -1 -1", 3074, 3076, -1, -1},
      {[](RPRowpane* r) { return r->ExpandAllChildren(2, 1); }, "change 4 1 0", 3073, 3075, 2, 1},
      {[](RPRowpane* r) { return r->CollapseAllChildren(2, 1); }, "change 5 1 0", 3074, 3076, 2, 1},
      {[](RPRowpane* r) { return r->ExpandLevel(2); }, "change 6 -1 1", 3073, 3075, -1, 2},
      {[](RPRowpane* r) { return r->CollapseLevel(2); }, "change 7 -1 1", 3074, 3076, -1, 2},
  };
  g_refuse = 0;
  for (const Case& c : cases) {
    g_told.clear();
    table_.calls.clear();
    EXPECT_EQ(c.run(p), 1) << c.request;
    EXPECT_EQ(table_.calls, std::vector<std::string>{c.request});
    // This must stop the test on failure, since g_told[1] is read below.
    ASSERT_EQ(g_told.size(), 2u) << c.request;
    EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{c.asked, c.told})) << c.request;
    EXPECT_EQ(g_told[1].row, c.row);
    EXPECT_EQ(g_told[1].level, c.level);
  }

  // The node table refuses: -5 and the owner is not told.
  table_.refuse = true;
  g_told.clear();
  EXPECT_EQ(p->Expand(9, 1), -5);
  EXPECT_EQ(Codes(), std::vector<std::uint32_t>{3073});

  std::int32_t flag = 0;
  // Node (1, 1) becomes (0, 0), which the table knows, so this succeeds although refuse is still
  // set. Node (2, 1) becomes (1, 0) and gives -5.
  EXPECT_EQ(p->IsExpanded(1, 1, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(p->IsExpanded(2, 1, &flag), -5);
}

TEST_F(TreeOperations, SelectingANodeNotifiesOnlyWhenAsked) {
  RPInstance* r = TreeStore();
  RPRowpane* p = r->report;
  EXPECT_EQ(p->SelectTreeNode(2, 1, 0), 1);
  EXPECT_TRUE(g_told.empty());
  EXPECT_EQ(table_.selected[0], 1);

  EXPECT_EQ(p->SelectTreeNode(3, 1, 1), 1);
  EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{3077, 3078}));
  EXPECT_EQ(g_told[1].row, 3);

  g_told.clear();
  g_refuse = 3077;
  // The selection stays at row 2, where SelectTreeNode(3, 1, 1) put it, because the owner's
  // refusal comes before the table is asked.
  EXPECT_EQ(p->SelectTreeNode(1, 1, 1), 0);
  EXPECT_EQ(table_.selected[0], 2);
  EXPECT_EQ(Codes(), std::vector<std::uint32_t>{3077});

  // The keyboard moves: asked with the new node from 1, then told.
  g_refuse = 0;
  g_told.clear();
  // Starts from row 2 of the table and moves to row 1, which the owner hears of as row 2.
  EXPECT_EQ(p->SelectPriorTreeNode(), 1);
  EXPECT_EQ(table_.selected[0], 1);
  EXPECT_EQ(Codes(), (std::vector<std::uint32_t>{3077, 3078}));
  EXPECT_EQ(g_told[0].row, 2);
  EXPECT_EQ(p->SelectPriorTreeNode(), 1);
  EXPECT_EQ(p->SelectPriorTreeNode(), 0);  // the first node has none before it
  EXPECT_EQ(table_.selected[0], 0);
  g_refuse = 3077;
  EXPECT_EQ(p->SelectNextTreeNode(), 0);
  EXPECT_EQ(table_.selected[0], 0);
}

TEST_F(TreeOperations, AnOwnerDestroyingTheReportEndsTheOperation) {
  // The three codes cover different moments: 3073 comes before the table is asked to expand, 3075
  // after it has expanded, 3077 before a selection. Each round needs a fresh report because the
  // one before it was destroyed.
  for (std::uint32_t code : {3073u, 3075u, 3077u}) {
    TreeStore();
    g_destroy = code;
    RPRowpane* p = g_store->report;
    // Kept because the instance is gone after the call. From then on r serves just as the address
    // looked up among the live instances, and p must not be used.
    RPInstance* r = g_store;
    const std::int32_t result = code == 3077 ? p->SelectTreeNode(1, 1, 1) : p->Expand(1, 1);
    EXPECT_EQ(result, -1) << code;
    EXPECT_FALSE(rpLiveContains(r));
  }
}

// Nested instances by master: a fake of the nested-report layer.
class NestedFake : public RPNestedReports {
 public:
  std::int32_t Count(RPInstance* instance) override {
    std::int32_t n = 0;
    for (const auto& e : entries)
      if (e.first == instance) ++n;
    return n;
  }
  // The index counts the entries of this instance alone: it goes down only when the first
  // comparison holds. With entries for A, B, A, index 1 of A is the third entry. Past the last
  // one, out is left as it was.
  bool Entry(RPInstance* instance, std::int32_t index, RPNestedReportEntry* out) override {
    for (const auto& e : entries)
      if (e.first == instance && index-- == 0) {
        *out = e.second;
        return true;
      }
    return false;
  }
  std::vector<std::pair<RPInstance*, RPNestedReportEntry>> entries;
};

TEST_F(TreeOperations, WalkersReachEveryDepth) {
  // A report whose detail band holds a nested report object.
  const std::u16string nesting = Def(
      u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
      u"report(band=detail dataobject=\"child\" x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=inner)\n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* master = rpCompile(nesting.c_str(), error, nullptr, 0);
  ASSERT_NE(master, nullptr) << Ascii(error);
  made_.push_back(master);
  ASSERT_EQ(master->report->Init(), 1);
  RPInstance* child = rpCompile(nesting.c_str(), error, nullptr, 0);
  RPInstance* grandchild = Store();
  ASSERT_TRUE(child && grandchild);
  made_.push_back(child);
  ASSERT_EQ(child->report->Init(), 1);
  RPObjectDef* object = master->report->detail->first->definition;
  ASSERT_EQ(object->kind, RP_GOB_REPORT);
  NestedFake nested;
  nested.entries = {{master, {nullptr, child, object, 0}},
                    {child, {nullptr, grandchild, child->report->detail->first->definition, 0}}};
  // The fake is a local object, so the earlier layer has to be put back before the test returns.
  // Every ASSERT stands above this line; the EXPECTs below do not leave early.
  RPNestedReports* previous = rpSetNestedReports(&nested);
  // This mark on the child lets the walkers go on from it to the grandchild.
  child->optionFlags |= RP_OPTION_NESTED;

  master->report->NestedSetZoom(150);
  EXPECT_EQ(child->zoom, 150);
  EXPECT_EQ(grandchild->zoom, 150);
  master->report->NestedSetPreviewZoom(-1);
  EXPECT_TRUE(grandchild->stateFlags & RP_STATE_PREVIEW_ZOOM_NEGATIVE);
  EXPECT_EQ(grandchild->previewZoom, -1);
  master->report->NestedSetPreview(1);
  EXPECT_TRUE(grandchild->stateFlags & RP_STATE_PRINT_PREVIEW);
  master->report->NestedSetPreview(0);
  EXPECT_FALSE(grandchild->stateFlags & RP_STATE_PRINT_PREVIEW);
  // Without the mark the change stops at the child.
  child->optionFlags &= ~RP_OPTION_NESTED;
  master->report->NestedSetZoom(80);
  EXPECT_EQ(child->zoom, 80);
  // Still 150 from the first walk, which shows that the grandchild was not reached this time.
  EXPECT_EQ(grandchild->zoom, 150);
  rpSetNestedReports(previous);
}

TEST_F(TreeOperations, PrintingANestedInstanceIsRefused) {
  RPInstance* r = Store();
  // The mark alone brings about the refusal; no enclosing report is set up here.
  r->optionFlags |= RP_OPTION_NESTED_SCOPE;
  EXPECT_EQ(r->report->Print(0, nullptr), -1);
  EXPECT_EQ(r->report->PrintWithDialog(0, nullptr), -1);
}

TEST_F(TreeOperations, SmallReportServices) {
  RPInstance* r = Store();
  RPRowpane* p = r->report;
  // A temporary compound file that exists under the name given.
  char16_t* name = p->CreateTempStorageName();
  ASSERT_NE(name, nullptr);
  kvp::IStorage* storage = nullptr;
  EXPECT_TRUE(kvp::SUCCEEDED(kvp::stg::open_storage(name, nullptr, 0x10, nullptr, 0, &storage)));
  // Released before the deletion so that the open storage no longer holds the file.
  if (storage) storage->Release();
  EXPECT_TRUE(kvp::file::delete_file(name));
  // The text comes from the report's pool and goes back there, after its last use as the file
  // name.
  p->FreeInPool(name);
  EXPECT_EQ(p->FindCrosstabObject(), nullptr);  // not a crosstab
  EXPECT_EQ(p->AnyBandAutoHeight(), 0);
  p->detail->definition->heightAutosize = 1;
  EXPECT_EQ(p->AnyBandAutoHeight(), 1);
  p->detail->definition->heightAutosize = 0;
  // Until the site managers exist nothing claims to have drawn.
  EXPECT_EQ(p->PaintInkPicture(nullptr, 0, p->detail->first), 0);
  EXPECT_EQ(p->PaintTableBlob(nullptr, 0, p->detail->first), 0);
}

// The bits of a bitmap as 32-bit pixels, with its size.
std::vector<std::uint32_t> pixels(kvp::HBITMAP bitmap, std::int32_t* side) {
  kvp::gdi::BitmapDesc d{};
  kvp::gdi::get_object(bitmap, sizeof d, &d);
  *side = d.bmWidth;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(d.bmWidth) * static_cast<std::size_t>(d.bmHeight));
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  // Pixels are read through a device context, so the bitmap has to be selected into one first.
  kvp::HGDIOBJ old = kvp::gdi::select_object(dc, bitmap);
  for (std::int32_t y = 0; y < d.bmHeight; ++y)
    for (std::int32_t x = 0; x < d.bmWidth; ++x)
      out[static_cast<std::size_t>(y * d.bmWidth + x)] = kvp::gdi::get_pixel(dc, x, y);
  // The bitmap must leave the context before the caller can delete it.
  kvp::gdi::select_object(dc, old);
  kvp::gdi::delete_dc(dc);
  return out;
}

TEST(ButtonPictures, NumbersMapToTheirResources) {
  auto load = [](std::int32_t number, std::int32_t* side) {
    // Odd numbers are loaded with the dib flag and even ones without, so the loop exercises both
    // ways. Pictures 1 and 2 must therefore match pixel for pixel across the two.
    kvp::HBITMAP b = RPRowpane::LoadButtonPicture(number, number % 2);
    if (!b) return std::vector<std::uint32_t>{};
    std::vector<std::uint32_t> p = pixels(b, side);
    kvp::gdi::delete_object(b);
    return p;
  };
  std::int32_t side = 0;
  const std::vector<std::uint32_t> first = load(1, &side);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(side, 16);
  EXPECT_EQ(load(2, &side), first);  // both resource 200
  // Pictures 1 and 2 are equal, so their pixels go in once; each picture from 3 on must differ
  // from all those before it.
  std::vector<std::vector<std::uint32_t>> seen{first};
  for (std::int32_t n = 3; n <= 20; ++n) {
    const std::vector<std::uint32_t> p = load(n, &side);
    ASSERT_FALSE(p.empty()) << n;
    EXPECT_EQ(side, n == 17 ? 48 : 16) << n;  // 17 is resource 215
    for (const auto& other : seen) EXPECT_NE(p, other) << n;
    seen.push_back(p);
  }
  // The numbers next to the range 1 to 20 on both sides, and a negative one.
  for (std::int32_t n : {0, 21, -1}) EXPECT_EQ(RPRowpane::LoadButtonPicture(n, 0), nullptr) << n;
}

}  // namespace
