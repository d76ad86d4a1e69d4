// Styles: colour resolution, shared cached brushes and pens, monochrome
// hatches, copy-on-write of borrowed styles and the dependants of elements.
#include "engine/graph/bgrstyle.h"

#include <gtest/gtest.h>

#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

namespace {

using Graph = BGRTestCanvas;

TEST(GraphColors, ValuesResolveAndKeepTheirFlags) {
  // System colours differ between machines, so the expected values are built from what this one
  // reports.
  const std::uint32_t window = kvp::gdi::get_sys_color(kvp::COLOR_WINDOW) & 0xFFFFFF;
  const std::uint32_t text = kvp::gdi::get_sys_color(kvp::COLOR_WINDOWTEXT) & 0xFFFFFF;
  struct Case {
    std::uint32_t value, resolved;
  } cases[] = {
      {0x40000000, 0x40000000 | window},
      {0x40123456, 0x40000000 | window},
      {0x02000000, 0x02000000 | text},
      {0x42000000, 0x42000000 | text},  // window text is tested before the window
      {0x08000000 | kvp::COLOR_WINDOW, 0x08000000 | window},
      {0x20000000, 0x20000000},
      {0x00123456, 0x00123456},
  };
  // The input is printed in hex on a failure, which tells the table rows apart.
  for (const Case& c : cases) EXPECT_EQ(bgrResolveColor(c.value), c.resolved) << std::hex << c.value;
  EXPECT_EQ(bgrShadeColor(0x40FF8002), 0x407F4001u);
  // 15 mod 14 is 1, so the cycle has wrapped to its second entry.
  EXPECT_EQ(bgrCycleColor(15), 0x0000FFu);
  EXPECT_EQ(bgrLineType(2, 3), 0x302);
  EXPECT_EQ(bgrLineType(88, 3), 88);
}

TEST(GraphColors, EqualColorsShareOneHandleUntilTheLastGoes) {
  Graph g;
  BGRElement* a = bgrNew<BGRElement>(g.owner());
  BGRElement* b = bgrNew<BGRElement>(g.owner());
  // Creating a style makes no GDI object. The count below reaches 1 only when SolidBrush is first
  // called, and the second element's call adds a reference, not a brush.
  ASSERT_EQ(a->SetStyle(g.canvas, 0x0000FF, 0, 0, 0), 0);
  ASSERT_EQ(b->SetStyle(g.canvas, 0x0000FF, 0, 0, 0), 0);
  kvp::HBRUSH brush = a->style->color->SolidBrush();
  ASSERT_NE(brush, nullptr);
  EXPECT_EQ(b->style->color->SolidBrush(), brush);
  EXPECT_EQ(g.canvas->CachedObjects(), 1);
  // The same colour again keeps the cached brush.
  EXPECT_EQ(a->SetColor(BGR_COLOR, 0x0000FF), 1);
  EXPECT_EQ(a->style->color->solid->handle, brush);
  // Both background colours are 0 and the line type is the same, so one pen serves both elements
  // and the count rises by just one.
  kvp::HPEN pen = a->style->bkColor->Pen(bgrLineType(0, 2));
  ASSERT_NE(pen, nullptr);
  EXPECT_EQ(a->style->bkColor->Pen(bgrLineType(0, 2)), pen);
  EXPECT_EQ(b->style->bkColor->Pen(bgrLineType(0, 2)), pen);
  EXPECT_EQ(g.canvas->CachedObjects(), 2);
  bgrDelete(a);
  // The second element still holds a reference to the brush and to the pen, so deleting the first
  // frees neither.
  EXPECT_EQ(g.canvas->CachedObjects(), 2);
  EXPECT_EQ(kvp::gdi::get_object_type(brush), kvp::OBJ_BRUSH);
  // A change drops the colour's objects; the last reference deletes them.
  EXPECT_EQ(b->SetColor(BGR_COLOR, 0x00FF00), 0);
  EXPECT_EQ(b->style->color->solid, nullptr);
  EXPECT_EQ(kvp::gdi::get_object_type(brush), 0u);
  // The pen remains, because only the foreground colour changed and the pen belongs to the
  // background colour.
  EXPECT_EQ(g.canvas->CachedObjects(), 1);
  bgrDelete(b);
  EXPECT_EQ(g.canvas->CachedObjects(), 0);
  EXPECT_EQ(kvp::gdi::get_object_type(pen), 0u);
}

TEST(GraphColors, TransparentAndMonochromeBrushes) {
  Graph g;
  BGRElement* e = bgrNew<BGRElement>(g.owner());
  ASSERT_EQ(e->SetStyle(g.canvas, 0x0000FF, BGR_TRANSPARENT, 0, 0), 0);
  EXPECT_EQ(e->style->bkColor->SolidBrush(), kvp::gdi::get_stock_object(kvp::NULL_BRUSH));
  // The stock brush does not come from the canvas, so nothing has been cached yet.
  EXPECT_EQ(g.canvas->CachedObjects(), 0);
  // The default colours of series 1 to 6 on a monochrome device.
  for (std::int32_t series = 1; series <= 6; ++series) {
    // Series n uses cycle entry n and gets hatch n mod 6 + 1, so series 5 gives 6 and series 6
    // wraps to 1.
    const std::int32_t expected[] = {2, 3, 4, 5, 6, 1};
    EXPECT_EQ(bgrDitherPattern(bgrCycleColor(series)), expected[series - 1]) << series;
    // Each new colour drops the previous monochrome brush, so every round checks a newly chosen
    // hatch.
    e->SetColor(BGR_COLOR, bgrCycleColor(series));
    ASSERT_NE(e->style->color->MonochromeBrush(), nullptr);
    EXPECT_EQ(e->style->color->mono->color, 0u);
    EXPECT_EQ(e->style->color->mono->hatch, expected[series - 1]);
  }
  e->SetColor(BGR_COLOR, 0xFFFFFF);
  e->style->color->MonochromeBrush();
  EXPECT_EQ(e->style->color->mono->color, 0xFFFFFFu);
  EXPECT_EQ(e->style->color->mono->hatch, 0);
  EXPECT_EQ(e->SetFill(4), 0);
  EXPECT_EQ(e->SetFill(4), 1);
  // This colour is not in the cycle and its lowest bit is clear, so by dithering it would get
  // hatch 1. Seeing 4 shows that the fill takes precedence.
  e->SetColor(BGR_COLOR, 0x123456);
  e->style->color->MonochromeBrush();
  EXPECT_EQ(e->style->color->mono->hatch, 4);
  bgrDelete(e);
  EXPECT_EQ(g.canvas->CachedObjects(), 0);
}

TEST(GraphElements, BorrowedStylesAreCopiedBeforeAChange) {
  Graph g;
  BGRElement* parent = bgrNew<BGRElement>(g.owner());
  ASSERT_EQ(parent->SetStyle(g.canvas, 0x112233, 0x445566, 0x778899, 0), 0);
  BGRElement* child = bgrNew<BGRElement>(g.owner(), parent->style);
  EXPECT_FALSE(child->ownsStyle);
  EXPECT_EQ(child->canvas, g.canvas);
  EXPECT_EQ(child->GetColor(BGR_BKCOLOR), 0x445566u);
  // The first write is what triggers the copy. The checks that follow show that the parent keeps
  // its colour and that the untouched shade colour came along.
  EXPECT_EQ(child->SetColor(BGR_COLOR, 0x000001), 0);
  EXPECT_TRUE(child->ownsStyle);
  EXPECT_NE(child->style, parent->style);
  EXPECT_EQ(parent->GetColor(BGR_COLOR), 0x112233u);
  EXPECT_EQ(child->GetColor(BGR_SHADECOLOR), 0x778899u);
  // A copy of an element with its own style copies it; of a borrower shares.
  BGRElement* copy = bgrNew<BGRElement>(g.owner(), *child);
  EXPECT_TRUE(copy->ownsStyle);
  EXPECT_NE(copy->style, child->style);
  EXPECT_EQ(copy->GetColor(BGR_COLOR), 1u);
  // Copying an element that merely borrows makes a second borrower of the same set, not a new set.
  BGRElement* borrower = bgrNew<BGRElement>(g.owner(), parent->style);
  BGRElement* shared = bgrNew<BGRElement>(g.owner(), *borrower);
  EXPECT_EQ(shared->style, parent->style);
  // Releasing a borrower leaves the parent's style as it was.
  bgrDelete(shared);
  bgrDelete(borrower);
  EXPECT_EQ(parent->GetColor(BGR_COLOR), 0x112233u);
  // An element without a style reads as 0, and its colour and fill setters fail rather than create
  // one; only SetStyle does that.
  BGRElement* bare = bgrNew<BGRElement>(g.owner());
  EXPECT_EQ(bare->GetColor(BGR_COLOR), 0u);
  EXPECT_EQ(bare->SetColor(BGR_COLOR, 1), -1);
  EXPECT_EQ(bare->SetFill(1), -1);
  // The elements must go before g leaves scope, since their styles point to its canvas. The parent
  // goes last because it owns the style that others borrowed.
  for (BGRElement* e : {bare, copy, child, parent}) bgrDelete(e);
}

TEST(GraphElements, DependantsAreListedOnceAndGoWithTheElement) {
  Graph g;
  BGRElement* e = bgrNew<BGRElement>(g.owner());
  BGRPartObject* p1 = bgrNew<BGRPartObject>(g.owner());
  BGRPartObject* p2 = bgrNew<BGRPartObject>(g.owner());
  BGRPartObject* p3 = bgrNew<BGRPartObject>(g.owner());
  EXPECT_EQ(e->AddDependant(p1), 0);
  EXPECT_EQ(e->AddDependant(p2), 0);
  EXPECT_EQ(e->AddDependant(p1), 1);
  EXPECT_EQ(e->AddDependant(p3), 0);
  // Taking out the middle part joins its neighbours, so the list goes from p1, p2, p3 to p1, p3. A
  // second removal finds nothing and returns 1.
  EXPECT_EQ(e->RemoveDependant(p2), 0);
  EXPECT_EQ(e->RemoveDependant(p2), 1);
  EXPECT_EQ(e->dependants, p1);
  EXPECT_EQ(p1->nextDependant, p3);
  bgrDelete(p3);  // takes itself off
  EXPECT_EQ(p1->nextDependant, nullptr);
  // This part is no longer on the list, so the element will not destroy it and the test has to.
  // Its element pointer is already null, and the list stays as it is.
  bgrDelete(p2);
  bgrDelete(e);  // destroys p1 (the sanitizer build sees a leak or a double free otherwise)
}

}  // namespace
