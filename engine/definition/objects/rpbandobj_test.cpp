#include <gtest/gtest.h>

#include <string>

#include "engine/definition/objects/object_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

using objtest::Describe;
using objtest::Req;

constexpr char16_t kTable[] = u"table(column=(type=number dbname=\"t.a\" name=a)) ";

// One text statement for each name, in the order given. The accessible name gives every object a
// string of its own to free, which the destroy test counts on.
std::u16string Texts(const char16_t* band, std::initializer_list<const char16_t*> names) {
  std::u16string out;
  for (const char16_t* n : names) {
    out += u"text(band=" + std::u16string(band) + u" x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" name=" + n +
           u" accessiblename=\"n\")\n";
  }
  return out;
}

class BandObjects : public CompileTest {};

TEST_F(BandObjects, BandAndGroupSlotsReachTheClasses) {
  Compiled c(Def(std::u16string(kTable) + u"detail(height=84) group(level=1 by=(1) newpage=yes)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPBand* detail = c->report->detail;
  {
    Req q(c.r);
    detail->WriteSyntax(&q.req);
    EXPECT_EQ(Ascii(q.Answer()), "detail(height=84 )\r\n");
  }
  {
    Req q(c.r);
    // An unset color is answered, with "?", while an unknown name gives a negative result.
    EXPECT_EQ(detail->Describe(&q.req, u"color"), 1);
    EXPECT_EQ(Ascii(q.Answer()), "?");
    EXPECT_LT(detail->Describe(&q.req, u"nosuch"), 0);
  }
  // A negative number and a word are both refused with 0, and the stored height stays at 84.
  for (const char16_t* value : {u"=-5", u"=tall"}) {
    Req q(c.r, value);
    EXPECT_EQ(detail->Modify(&q.req, u"height"), 0) << Ascii(value);
    EXPECT_EQ(c->detail->height, 84);
  }
  {
    Req q(c.r, u"=90");
    EXPECT_EQ(detail->Modify(&q.req, u"height"), 1);
    EXPECT_EQ(detail->height, 90);
  }
  RPGroup* group = c->report->firstGroup;
  ASSERT_NE(group, nullptr);
  Req q(c.r);
  // newpage is answered with 0, whereas a header attribute asked of a group gives 1 in the
  // crosstab test below.
  EXPECT_EQ(group->Describe(&q.req, u"newpage"), 0);
  group->WriteSyntax(&q.req);
  // The same request served Describe before, so the answer is searched and not compared whole.
  EXPECT_NE(Ascii(q.Answer()).find("newpage=yes )\r\n"), std::string::npos) << Ascii(q.Answer());
}

TEST_F(BandObjects, CrosstabRequestsWorkOnTheCompanionsBands) {
  // The two reports differ in every height, 10 against 20 and 3 against 7, so an answer shows
  // which of them it came from.
  Compiled shown(Def(u"rowpane(processing=4) " + std::u16string(kTable) +
                     u"detail(height=10) group(level=1 by=(1) header.height=3)"));
  Compiled source(Def(std::u16string(kTable) + u"detail(height=20) group(level=1 by=(1) header.height=7)"));
  ASSERT_TRUE(shown && source);
  RPBand* detail = shown->report->detail;
  {
    // One request does for both calls: Describe works from the path and leaves "=33" for Modify to
    // read.
    Req q(shown.r, u"=33");
    q.req.crosstab = source.r;
    EXPECT_EQ(detail->Describe(&q.req, u"height"), 1);
    EXPECT_EQ(Ascii(q.Answer()), "20");
    EXPECT_EQ(detail->Modify(&q.req, u"height"), 1);
    EXPECT_EQ(source->detail->height, 33);
    EXPECT_EQ(shown->detail->height, 10);
    // The change is marked on the companion, whose record was altered, while the relayout is asked
    // for in the request that was made.
    EXPECT_TRUE(source->stateFlags & RP_STATE_SYNTAX_MODIFIED);
    EXPECT_EQ(q.req.followUp.relayout, 1);
  }
  Req q(shown.r);
  q.req.crosstab = source.r;
  EXPECT_EQ(shown->report->firstGroup->Describe(&q.req, u"header.height"), 1);
  EXPECT_EQ(Ascii(q.Answer()), "7");
  // Without the companion the request stays with its own report.
  Req own(shown.r, u"=yes");
  // Autosize asks for new row heights, where the plain height above asked for a relayout.
  EXPECT_EQ(detail->Modify(&own.req, u"height.autosize"), 1);
  EXPECT_EQ(shown->detail->heightAutosize, 1);
  EXPECT_EQ(own.req.followUp.rowHeights, 1);
}

// A band's answer (bands answer 1 when done).
std::string BandDescribe(RPBand* band, RPInstance* r, const char16_t* path) {
  Req q(r);
  // The "!" keeps a refused request apart from an empty answer.
  return band->Describe(&q.req, path) == 1 ? Ascii(q.Answer()) : "!";
}

TEST_F(BandObjects, RichTextBandTextsGoThroughTheControl) {
  Compiled c(Def(u"rowpane(processing=7) " + std::u16string(kTable) + u"header(text=\"stored\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::FakeScreen screen;
  // Before the control exists the record answers.
  EXPECT_EQ(BandDescribe(c->report->firstHeader, c.r, u"text"), "stored");
  int window = 0;
  // The address of a local stands for the control's window. With a window set, the text comes from
  // the control and no longer from the record.
  c->window = &window;
  screen.parts[1] = u"Head \"1\"";
  // The quotes inside the text come back with a tilde before them, so that the answer can stand in
  // a quoted string.
  EXPECT_EQ(BandDescribe(c->report->firstHeader, c.r, u"text"), "Head ~\"1~\"");
  // The header part is selected before its text is read, and the body is selected again at the
  // end, so later messages reach the body.
  EXPECT_EQ(screen.messages,
            (std::vector<std::uint32_t>{RP_RTE_HEADER, RP_RTE_GETLENGTH, RP_RTE_GETTEXT, RP_RTE_BODY}));
  screen.messages.clear();
  {
    Req q(c.r, u"=\"New footer\"");
    EXPECT_EQ(c->report->footer->Modify(&q.req, u"text"), 1);
  }
  EXPECT_EQ(screen.messages, (std::vector<std::uint32_t>{RP_RTE_FOOTER, RP_RTE_SELECTALL, RP_RTE_PREPARE_REPLACE,
                                                         RP_RTE_SETTEXT, RP_RTE_BODY}));
  EXPECT_EQ(screen.setPart, 2u);
  EXPECT_EQ(Ascii(screen.setText), "New footer");
  // The local goes out of scope before the report does, so the report must not keep its address.
  c->window = nullptr;
}

TEST_F(BandObjects, FindBandOverRealBands) {
  Compiled c(Def(std::u16string(kTable) + u"header[2](height=2) group(level=1 by=(1)) group(level=2 by=(1))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPRowpane* report = c->report;
  // header[2] makes a second header layer, linked behind the first. With a header and a trailer
  // for each of two groups, nine bands are looked up.
  std::vector<RPBandDef*> bands = {c->header, c->header->next, c->detail, c->footer, c->summary};
  for (RPGroupDef* g = c->groups; g; g = g->next) {
    bands.push_back(g->headerBand);
    bands.push_back(g->trailerBand);
  }
  for (RPBandDef* d : bands) {
    ASSERT_NE(d, nullptr);
    RPBand* b = report->FindBand(d);
    ASSERT_NE(b, nullptr);
    // The match is by the address of the record, not by the kind of band.
    EXPECT_EQ(b->definition, d);
  }
  // Layers the record lacks are skipped; a band of no report is none.
  EXPECT_EQ(report->background, nullptr);
  EXPECT_EQ(report->FindBand(c->background), nullptr);
  RPBandDef stranger{};
  EXPECT_EQ(report->FindBand(&stranger), nullptr);
}

TEST_F(BandObjects, CreateGobMakesTheClassOfTheKind) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"t1"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPBand* band = c->report->detail;
  ASSERT_NE(dynamic_cast<RPTextGob*>(band->first), nullptr);
  RPComputeDef compute{};
  compute.kind = RP_GOB_COMPUTE;
  // The kind in the record picks the class, and the new object goes to the end of the band's list.
  RPGob* made = band->CreateGob(&compute);
  ASSERT_NE(dynamic_cast<RPComputeGob*>(made), nullptr);
  EXPECT_EQ(band->last, made);
  EXPECT_EQ(made->DefinitionSize(), 264u);
  // A kind for which no class is made gives null and leaves the list as it was.
  for (std::int16_t kind : {std::int16_t{RP_GOB_GRAPH}, std::int16_t{16}, std::int16_t{-1}}) {
    RPObjectDef other{};
    other.kind = kind;
    EXPECT_EQ(band->CreateGob(&other), nullptr) << kind;
    EXPECT_EQ(band->last, made);
  }
  // Taken out here because the record is a local that is gone before the report.
  band->DeleteGob(made);
  EXPECT_EQ(band->last, band->first);
  EXPECT_EQ(band->CountGobsOfKind(RP_GOB_TEXT), 1);
  EXPECT_EQ(band->CountGobsOfKind(RP_GOB_COMPUTE), 0);
}

TEST_F(BandObjects, ObjectListOperations) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"a", u"b", u"c"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPBand* band = c->report->detail;
  // Walks the list both ways, as a wrong back link would not show in the forward walk alone.
  auto order = [&] {
    std::string out;
    for (RPGob* o = band->first; o; o = o->next) out += Ascii(o->definition->name);
    std::string back;
    for (RPGob* o = band->last; o; o = o->prev) back += Ascii(o->definition->name);
    return out + "/" + back;
  };
  EXPECT_EQ(order(), "abc/cba");
  RPGob* c3 = band->last;
  // Removing only unlinks the object, which is why it can be put in again at the front.
  band->RemoveGob(c3);
  EXPECT_EQ(order(), "ab/ba");
  band->InsertGobFirst(c3);
  EXPECT_EQ(order(), "cab/bac");
  RPGob* a = band->first->next;
  band->RemoveGob(a);
  a->next = band->first;  // a stale link is cleared
  // Were the link kept, the forward walk would run c, b, a, c and so on without end.
  band->AppendGobUnlinked(a);
  EXPECT_EQ(order(), "cba/abc");
  RPGob* first = band->first;
  band->RemoveGob(first);
  RPGob* second = band->first;
  band->RemoveGob(second);
  EXPECT_EQ(order(), "a/a");
  // Both objects were unlinked above, so deleting them must not disturb the neighbours they once
  // had: a stays as first and last.
  band->DeleteGob(first);  // out of the list already: the list stays
  band->DeleteGob(second);
  EXPECT_EQ(order(), "a/a");
}

TEST_F(BandObjects, DestroyTakesTheDefinitionOutOfItsBand) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"a", u"b", u"c"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::RecordingServices services;
  RPBand* band = c->report->detail;
  // Walks the definitions, not the run-time objects, since Destroy works on that list.
  auto names = [&] {
    std::string out;
    for (RPObjectDef* d = c->detail->firstObject; d; d = d->next) out += Ascii(d->name);
    out += "/";
    for (RPObjectDef* d = c->detail->lastObject; d; d = d->prev) out += Ascii(d->name);
    return out;
  };
  const std::int32_t freedBefore = engine.freed;
  // Takes the middle object, then the last, then the only one left, so each way of relinking the
  // ends is used.
  for (const char* which : {"b", "c", "a"}) {
    RPGob* o = band->first;
    while (Ascii(o->definition->name) != which) o = o->next;
    Req q(c.r);
    services.log.clear();
    o->Destroy(&q.req);
    EXPECT_EQ(o->definition, nullptr);
    // The object leaves the dependencies first, then its place is refreshed, and the changed list
    // is told last.
    EXPECT_EQ(services.log, (std::vector<std::string>{std::string("unregister ") + which,
                                                      std::string("refresh ") + which, "object list changed"}));
    // Destroy has cleared the definition but left the object in the band. It must go before the
    // next round, whose search reads the name through the definition of each object it passes.
    band->DeleteGob(o);
  }
  EXPECT_EQ(names(), "/");
  EXPECT_EQ(band->first, nullptr);
  // The accessible names are not shared constants: each was freed.
  EXPECT_GE(engine.freed - freedBefore, 3);
}

TEST_F(BandObjects, DestroyLeavesASharedFontToItsOtherObject) {
  Compiled c(Def(std::u16string(kTable) +
                 u"text(band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" name=a font.face=\"Tahoma\")"
                 u"text(band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" name=b font.face=\"Tahoma\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPBand* band = c->report->detail;
  RPGob* a = band->first;
  RPGob* b = a->next;
  // Equal fonts were merged when compiling, so both definitions point at one record.
  ASSERT_EQ(static_cast<RPTextDef*>(a->definition)->font, static_cast<RPTextDef*>(b->definition)->font);
  {
    Req q(c.r);
    a->Destroy(&q.req);
  }
  band->DeleteGob(a);
  // Read after the first object is gone: the font it used must still be there for the second.
  EXPECT_EQ(Describe(b, c.r, u"font.face"), "Tahoma");
}

TEST_F(BandObjects, RecompileEntersTheDependenciesAgain) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"a"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::RecordingServices services;
  const std::size_t compiles = engine.compiles.size();
  RPGob* o = c->report->detail->first;
  o->RecompileExpressions(c.r);
  // The old dependencies go before the new ones are entered, so the object is not entered twice.
  EXPECT_EQ(services.log, (std::vector<std::string>{"unregister a", "register a"}));
  // x, y, height, width and text at least.
  EXPECT_GE(engine.compiles.size() - compiles, 5u);
  EXPECT_EQ(Describe(o, c.r, u"text"), "t");
}

TEST_F(BandObjects, PreviewOffset) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"a"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPGob* o = c->report->detail->first;
  c->dpiY = 96;
  // Twice the value of dpiY, which gives the factor 2 in the cases below.
  c->dpiY2 = 192;
  // The offset is zoom / 100 * dpiY2 / dpiY * position - y, and a zoom of 0 counts as 100. A
  // position equal to y gives 0 before any scaling, where the formula would give 1 * 2 * 10 - 10 =
  // 10.
  struct Case {
    bool positioned, preview;
    std::int32_t position, zoom, y, expected;
  } cases[] = {
      {false, true, 50, 0, 10, 0},    // no layout position
      {true, true, 10, 0, 10, 0},     // equal to y
      {true, false, 50, 0, 10, 0},    // not in preview
      {true, true, 50, 0, 10, 90},    // 1 * 2 * 50 - 10
      {true, true, 50, 100, 10, 90},
      {true, true, 50, 50, 10, 40},   // 0.5 * 2 * 50 - 10
  };
  for (const Case& k : cases) {
    // The object is used for every case, so the position of the case before is dropped first.
    o->hasLayoutPosition = false;
    if (k.positioned) o->SetLayoutPosition(k.position);
    c->previewZoom = static_cast<std::int16_t>(k.zoom);
    c->stateFlags = k.preview ? RP_STATE_PRINT_PREVIEW : 0;
    EXPECT_EQ(o->PreviewOffset(c.r, k.y), k.expected) << k.position << " " << k.zoom;
  }
}

TEST_F(BandObjects, ClipRegions) {
  Compiled c(Def(std::u16string(kTable)));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::FakeScreen screen;
  RPBand* band = c->report->detail;
  RPBandDef* d = c->detail;
  d->rect[0] = 10;
  d->rect[1] = 100;
  d->rect[2] = 500;
  d->rect[3] = 200;
  band->MakeClipRegions(c.r);
  ASSERT_EQ(screen.regions.size(), 1u);
  EXPECT_EQ(screen.regions[0].left, 10);
  // The region starts one above the band's top, 100 - 1, and runs to the pane's right edge at 800,
  // not to the band's own 500.
  EXPECT_EQ(screen.regions[0].top, 99);
  EXPECT_EQ(screen.regions[0].right, 800);
  EXPECT_EQ(screen.regions[0].bottom, 200);
  EXPECT_EQ(d->clipRight, nullptr);

  // Split at 300 with an origin: the old region goes, two new ones come.
  screen.geometry = RPPaneGeometry{800, 600, 300, -40, true};
  band->MakeClipRegions(c.r);
  EXPECT_TRUE(screen.regions[0].deleted);
  ASSERT_EQ(screen.regions.size(), 3u);
  EXPECT_EQ(screen.regions[1].right, 300);
  // The origin of -40 moves the band up: 100 - 40 - 1 = 59 for the top and 200 - 40 = 160 for the
  // bottom.
  EXPECT_EQ(screen.regions[1].top, 59);
  // Comes to 300 + 5 - 1 = 304, so the second region begins a little to the right of the split.
  EXPECT_EQ(screen.regions[2].left, 300 + 4 * 5 / 4 - 1);
  EXPECT_EQ(screen.regions[2].right, 800);
  EXPECT_EQ(screen.regions[2].bottom, 160);
  band->FreeClipRegions();
  EXPECT_TRUE(screen.regions[1].deleted && screen.regions[2].deleted);
  EXPECT_EQ(d->clip, nullptr);
  EXPECT_EQ(d->clipRight, nullptr);
}

TEST_F(BandObjects, RepaintAfterRowInsert) {
  Compiled c(Def(std::u16string(kTable) + Texts(u"detail", {u"a"})));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::FakeScreen screen;
  objtest::RecordingServices services;
  RPBand* band = c->report->detail;
  services.rowBottom = 250;
  band->RepaintAfterRowInsert(c.r);  // no rows yet
  EXPECT_TRUE(screen.invalidated.empty());
  // Storing an item, even a null one, makes row 1 exist in the primary buffer.
  ASSERT_EQ(c->dataTable->primaryBuffer->PutItem(0, 1, nullptr), 1);
  ASSERT_EQ(c->dataTable->BufferRowCount(0), 1);
  band->RepaintAfterRowInsert(c.r);
  ASSERT_EQ(screen.invalidated.size(), 1u);
  // The area runs over the full width, from the bottom of the rows at 250 down to the client
  // height of 600.
  EXPECT_EQ(screen.invalidated[0].left, 0);
  EXPECT_EQ(screen.invalidated[0].top, 250);
  EXPECT_EQ(screen.invalidated[0].right, 800);
  EXPECT_EQ(screen.invalidated[0].bottom, 600);
  // Below the client area, or far off: nothing, or clamped.
  services.rowBottom = 600;
  band->RepaintAfterRowInsert(c.r);
  EXPECT_EQ(screen.invalidated.size(), 1u);
  services.rowBottom = -100000;
  band->RepaintAfterRowInsert(c.r);
  ASSERT_EQ(screen.invalidated.size(), 2u);
  EXPECT_EQ(screen.invalidated[1].top, -32767);
  // A band without objects repaints nothing.
  c->report->footer->RepaintAfterRowInsert(c.r);
  // The row bottom is still far above the area, which made the detail band repaint, so it is the
  // lack of objects that stops the footer.
  EXPECT_EQ(screen.invalidated.size(), 2u);
}

TEST_F(BandObjects, DefaultDisplayFormats) {
  Compiled c(Def(std::u16string(kTable)));
  ASSERT_TRUE(c) << Ascii(c.error);
  Req q(c.r);
  struct Case {
    std::uint8_t type;
    const char* text;
  } cases[] = {{RP_TYPE_TIME, "[time]"},
               {RP_TYPE_DATETIME, "[shortdate] [time]"},
               {RP_TYPE_DATE, "[general]"},
               {RP_TYPE_DECIMAL, "[general]"},
               {RP_TYPE_CHAR, "[general]"}};
  for (const Case& k : cases) {
    RPAttrValue* f = rpDefaultDisplayFormat(&q.req.compile, k.type);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Ascii(f->text), k.text);
    EXPECT_EQ(f->kind, RP_KIND_FORMAT);
    // The node carries the type asked for, even where date, decimal and char have the same text.
    EXPECT_EQ(f->dataType, k.type);
    // Shared within the compile: asked again, the same node.
    EXPECT_EQ(rpDefaultDisplayFormat(&q.req.compile, k.type), f);
  }
}

}  // namespace
