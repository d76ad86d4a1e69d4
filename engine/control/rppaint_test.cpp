/*
 * Exercises report painting by compiling small report sources, calling the paint service directly
 * and reading back pixels, device context state or the service's own records. A typical case
 * compiles a report, builds an RPPaintService on it, points an RPPaintContext at a Canvas and then
 * calls one painting method. The Paint fixture gives each case a profile file of its own, and
 * Clicks adds a live control window for clicks, accessibility events and column painting. Where a
 * service is put into a report's slot, the report owns it and frees it, whereas a service on the
 * stack must go before its report. Some cases work through globals, because the callbacks they
 * install are plain function pointers.
 */
#include "engine/control/rppaint.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/image/osimage.h"
#include "base/render/theme_standin.h"
#include "engine/control/rpctrldraw.h"
#include "engine/control/rpeditpaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rplive.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "platform/file/scratch_drive.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/text/text.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"

namespace {

namespace gdi = kvp::gdi;
using gdi::Rect;
using gdi::test_support::Canvas;
using kvshared::render::testing::ThemeStandin;

// The comma expression runs the registration during static initialisation, before main can start
// the tests, and then yields true. GoogleTest takes ownership of the environment, so nothing here
// deletes it.
const bool kThemes = (::testing::AddGlobalTestEnvironment(new ThemeStandin(KV_UXTHEME_STANDIN)), true);

// Ends in a newline so that band and object statements can be appended to it directly. It is a
// char array, so one side of a "+" has to be made a std::u16string first.
constexpr char16_t kTable[] = u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n";

// The name is inserted without quotes, so it must be a plain word. The attributes come last and
// the statement ends its own line, which lets several results be joined without separators.
std::u16string Text(const std::u16string& name, const std::u16string& attrs) {
  return u"text(band=detail x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"t\" name=" + name + u" " + attrs + u")\n";
}

// The base fixture is set up first and torn down last, with the resets of the platform layer in
// between, so that windows, device settings and profile state do not carry over from one case to
// the next.
class Paint : public CompileTest {
 protected:
  // A profile of its own: the band tests write "DetailPos".
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    dir_ = kvp::testing::make_scratch_folder("kvpaint-");
    // A fatal failure here skips the test body, but TearDown still runs, which is why TearDown
    // checks dir_ again before it removes anything.
    ASSERT_FALSE(dir_.empty());
    kvp::profile::set_profile_file(kvp::text::from_utf8((dir_ / "win.ini").string()));
  }
  void TearDown() override {
    // The profile is detached before its folder is deleted, so nothing is left pointing at a file
    // that is gone.
    kvp::profile::set_profile_file(u"");
    // The overload with an error code does not throw on a file system error, so the remaining
    // clean-up steps are still reached.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // Names are found through the report's name table, which Prepare builds; it is run on the first
  // lookup only. Returns null when there is no report, so callers check the result or rely on a
  // name they have just compiled.
  static RPGob* Find(const Compiled& c, const char16_t* name) {
    if (!c->report) return nullptr;
    if (!c->report->nameTable) c->report->Prepare();
    return c->report->FindObjectByName(name);
  }
  // The cast is unchecked: the name must belong to a text object, since the definition's real type
  // is not looked at.
  static RPTextDef* TextDef(const Compiled& c, const char16_t* name) {
    RPGob* o = Find(c, name);
    return o ? static_cast<RPTextDef*>(o->definition) : nullptr;
  }
  std::filesystem::path dir_;
};

// Walks the instance's linked list of fonts. Entries whose handles have been released still count,
// and the cache case relies on that.
std::int32_t font_entries(const RPInstance* r) {
  std::int32_t n = 0;
  for (RPFontEntry* e = r->fontCache; e; e = e->next) ++n;
  return n;
}

// Whether any pixel of the rectangle is not white.
bool inked(const Canvas& canvas, const Rect& r) {
  // Right and bottom are exclusive, as in GDI: {0, 0, 300, 50} reads rows 0 to 49. A canvas that
  // was cleared to another colour would count as inked everywhere.
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (canvas.at(x, y) != 0xFFFFFF) return true;
  return false;
}

// ---------------------------------------------------------------- caches

TEST_F(Paint, EqualFontsShareOneEntryAndOneFont) {
  // The height of t2 has a fixed part and, after "~t", an expression. Its condition always holds,
  // so the height stays -12 and only the presence of an expression sets this record apart, not a
  // changing value.
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" +
                 Text(u"t1", u"font.face=\"Arial\" font.height=\"-10\" font.weight=\"400\"") +
                 Text(u"t2", u"font.face=\"Arial\" font.height=\"-12~tif(1 = 1, -12, -14)\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Declared after the compiled report and therefore destroyed before it, which keeps the
  // service's pointer to the report valid for its whole life.
  RPPaintService service(c->report);
  Canvas canvas(50, 20);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  ASSERT_NE(TextDef(c, u"t1"), nullptr);
  ASSERT_NE(TextDef(c, u"t2"), nullptr);
  RPFontRecord* first = TextDef(c, u"t1")->font;
  // A second record with the same values, as two objects without a shared
  // record have.
  RPFontRecord copy = *first;
  // Clears the pointer that came along with the struct copy, so the two records can only end up at
  // the same entry by comparing their values.
  copy.cache = nullptr;
  service.SelectFont(first, &ctx, 0, 0);
  service.SelectFont(&copy, &ctx, 0, 0);
  EXPECT_EQ(first->cache, copy.cache);
  EXPECT_EQ(font_entries(c.r), 1);
  auto* shared = static_cast<RPFontEntry*>(first->cache);
  // One reference for each record that points at the entry, not one for each selection.
  EXPECT_EQ(shared->refs, 2);
  ASSERT_NE(shared->screen, nullptr);
  // The handle is remembered because a repeated selection has to reuse this very font; comparing
  // entries alone would not show that the font was made again.
  const kvp::HFONT made = shared->screen;
  service.SelectFont(first, &ctx, 0, 0);
  EXPECT_EQ(shared->screen, made);  // no second font

  // An expression in the height: the entry is looked up on every paint.
  RPFontRecord* varying = TextDef(c, u"t2")->font;
  service.SelectFont(varying, &ctx, 0, 0);
  // Height -10 has the first entry and height -12 now has the second.
  EXPECT_EQ(font_entries(c.r), 2);
  auto* entry = static_cast<RPFontEntry*>(varying->cache);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(varying->changed, 0);
  EXPECT_EQ(entry->refs, 1);
  service.SelectFont(varying, &ctx, 0, 0);
  // The count would grow with each paint if the old reference were not given back before the
  // lookup. It stays at 1 because both happen in the same call.
  EXPECT_EQ(entry->refs, 1);  // dropped and taken again
  EXPECT_EQ(font_entries(c.r), 2);

  // Releasing keeps the entries and frees the handles.
  service.ReleasePaintObjects(0);
  // The entry itself stays reachable through the records' cache pointers, so it must not be freed
  // here; only its font handle goes, to be made again on the next selection.
  EXPECT_EQ(shared->screen, nullptr);
  EXPECT_EQ(font_entries(c.r), 2);
}

// GDI draws broken pen styles only at a width of one pixel, so a dotted pen that asks for 5 has to
// be narrowed or it would come out solid. A width of 0 must still give a visible line.
TEST_F(Paint, BrokenAndThinPensDrawOnePixel) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" +
                 u"line(band=detail x1=\"0\" y1=\"10\" x2=\"40\" y2=\"10\" name=dots pen.style=\"2\" pen.width=\"5\")\n"
                 u"line(band=detail x1=\"0\" y1=\"20\" x2=\"40\" y2=\"20\" name=thin pen.style=\"0\" pen.width=\"0\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  for (const char16_t* name : {u"dots", u"thin"}) {
    Canvas canvas(40, 20);
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    auto* line = static_cast<RPLineDef*>(Find(c, name)->definition);
    service.SelectPen(&line->pen, &ctx);
    // The line is drawn by hand at y = 10 with the selected pen. The positions in the report
    // source play no part, so both pens are measured in the same place.
    gdi::move_to_ex(ctx.dc, 0, 10, nullptr);
    gdi::line_to(ctx.dc, 40, 10);
    // Counts the rows that have any ink, which is the line's thickness. A pen 5 wide would ink
    // five rows and also reach row 9, above the line.
    std::int32_t inked = 0;
    for (int y = 0; y < 20; ++y)
      if (canvas.row(y).find('#') != std::string::npos) ++inked;
    EXPECT_EQ(inked, 1) << Ascii(name);
    EXPECT_EQ(canvas.row(9).find('#'), std::string::npos) << Ascii(name);
  }
  // Only the dotted pen has width 5, so the head of the cache is still its entry although the thin
  // pen was selected after it.
  EXPECT_EQ(c->penCache->width, 5);  // kept as given; drawn one pixel wide
}

TEST_F(Paint, MonochromePrintersOfOldSystemsPrintColoursBlack) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(4, 4);
  // One plane, one bit per pixel and two colours together describe a monochrome device to code
  // that asks the device context.
  gdi::set_device_caps(canvas.dc(), kvp::PLANES, 1);
  gdi::set_device_caps(canvas.dc(), kvp::BITSPIXEL, 1);
  gdi::set_device_caps(canvas.dc(), kvp::NUMCOLORS, 2);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  struct Case {
    bool printing, version4;
    // Colours are in COLORREF order, 0x00BBGGRR, so 0x0000FF is red. White has to stay white on
    // the printer, or text meant to be invisible on paper would turn black.
    std::int32_t color;
    kvp::COLORREF expected;
  } cases[] = {
      {true, false, 0x0000FF, 0},          {true, false, 0xFFFFFF, 0xFFFFFF},
      {true, true, 0x0000FF, 0x0000FF},    {false, false, 0x0000FF, 0x0000FF},
  };
  for (const Case& k : cases) {
    c->SetPrintingFlag(k.printing);
    c->paintFlags = k.version4 ? RP_PAINT_VERSION4 : 0;
    // Marks the context's colour as not yet chosen. The last two cases ask for the same red, and
    // each of them has to reach the device context by itself.
    ctx.textColor = -1;
    service.SelectTextColor(k.color, &ctx);
    EXPECT_EQ(gdi::get_text_color(ctx.dc), k.expected) << k.printing << k.version4 << std::hex << k.color;
  }
}

// ---------------------------------------------------------------- bands

struct Bands {
  // The band statements are put after the table statement and the rowpane statement of each
  // report.
  std::u16string statements;
  // The client size handed to SetClientSize. The width may be negative, as it is in the last case.
  std::int16_t width, height;
  // Written to the profile as "1" for any value other than 0, and as "0" otherwise.
  std::int32_t detailPos;
  // Expected results: the top of the second header in the chain (looked at only when there is
  // one), the top and height of the detail band, the horizontal scroll step and the client width
  // as kept by the instance.
  std::int32_t headerTop2, detailTop, area, step, storedWidth;
};

TEST_F(Paint, BandAreasOfTheControlWindow) {
  // With "DetailPos" 1 the first header takes 0 to 10, the second starts at 11 and ends at 21, and
  // the detail starts at 22. Of the 98 pixels left below that, nine whole rows of 10 are used,
  // which gives 90. With 0 the detail starts at 20 and all 100 pixels fit. Rows that size
  // themselves, and reports with a group, have no fixed row height to round to and keep the full
  // 95. The scroll step is 100 for a width of 800, but 10 for both 40 and -20.
  const Bands cases[] = {
      // Two 10-pixel headers; "DetailPos" 1 leaves a pixel below each.
      {u"header[2](height=10) header[1](height=10) detail(height=10)", 40, 120, 1, 11, 22, 90, 10, 40},
      {u"header[2](height=10) header[1](height=10) detail(height=10)", 40, 120, 0, 10, 20, 100, 10, 40},
      // A 95-pixel area shows whole 10-pixel rows: 90.
      {u"header(height=5) detail(height=10)", 800, 100, 0, 0, 5, 90, 100, 800},
      {u"header(height=5) detail(height=10 height.autosize=yes)", 800, 100, 0, 0, 5, 95, 100, 800},
      {u"header(height=5) detail(height=10) group(level=1 by=(1))", 800, 100, 0,
       0, 5, 95, 100, 800},
      // A negative width is kept as 0.
      {u"header(height=5) detail(height=10)", -20, 100, 0, 0, 5, 90, 10, 0},
  };
  for (const Bands& k : cases) {
    const std::u16string key = u"DetailPos";
    kvp::profile::write_profile_string(u"kv", key.c_str(), k.detailPos ? u"1" : u"0");
    // Drops the remembered value so that this round reads what has just been written. It has to
    // come after the write and before the layout.
    rpResetDetailPosSetting();
    Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" + k.statements));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPPaintService service(c->report);
    service.SetClientSize(k.width, k.height);
    RPRowpane* p = c->report;
    EXPECT_EQ(c->paintClientWidth, k.storedWidth) << Ascii(k.statements);
    EXPECT_EQ(c->hScrollStep, k.step) << Ascii(k.statements);
    // Reports with a single header have no second top to compare; their headerTop2 is only a
    // filler.
    if (p->firstHeader && p->firstHeader->next) {
      EXPECT_EQ(RPPaintService::BandRect(p->firstHeader->next->definition).top, k.headerTop2) << Ascii(k.statements);
    }
    const Rect detail = RPPaintService::BandRect(p->detail->definition);
    EXPECT_EQ(detail.top, k.detailTop) << Ascii(k.statements);
    EXPECT_EQ(detail.bottom - detail.top, k.area) << Ascii(k.statements);
    EXPECT_EQ(c->view.dataHeight, k.area) << Ascii(k.statements);
    // The region is kept in the band's definition until FreeBandRegions deletes it and sets the
    // pointer back to null.
    service.CreateBandRegions();
    ASSERT_NE(p->detail->definition->clip, nullptr);
    Rect box{};
    gdi::get_rgn_box(static_cast<kvp::HRGN>(p->detail->definition->clip), &box);
    // With a width of 0 the region is empty, and the box of an empty region says nothing about
    // where the band lies.
    if (k.storedWidth > 0) {
      EXPECT_EQ(box.top, k.detailTop - 1);  // one pixel above the band
    }
    service.FreeBandRegions();
    EXPECT_EQ(p->detail->definition->clip, nullptr);
  }
  // The setting is remembered outside the report, so it is dropped once more; otherwise later
  // cases would lay out with this loop's last value.
  rpResetDetailPosSetting();
}

// ---------------------------------------------------------------- borders

TEST_F(Paint, BorderThicknessByStyleAndZoom) {
  // Style 1 is uneven: left and top stay at 1, while right and bottom grow with the zoom, 4 at 100
  // percent and 8 at 200. Style 2 stays at 1 on each side. The value 0x10001 gives the same as 1,
  // so only the low word chooses the style, and 9 gives no border at all.
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  struct Case {
    std::int32_t style;
    std::int16_t zoom;
    Rect expected;
  } cases[] = {
      {1, 200, {1, 1, 8, 8}}, {1, 100, {1, 1, 4, 4}}, {2, 200, {1, 1, 1, 1}},  {4, 100, {0, 0, 0, 1}},
      {5, 200, {4, 4, 4, 4}}, {9, 200, {0, 0, 0, 0}}, {0x10001, 100, {1, 1, 4, 4}},
  };
  for (const Case& k : cases) {
    c->zoom = k.zoom;
    // Starts with 9 on each side, so a side that the call leaves unwritten fails the comparison,
    // also for the style whose thickness is 0.
    Rect t{9, 9, 9, 9};
    service.GetBorderThickness(k.style, &t, nullptr);
    EXPECT_EQ(t.left, k.expected.left) << k.style << " " << k.zoom;
    EXPECT_EQ(t.top, k.expected.top) << k.style;
    EXPECT_EQ(t.right, k.expected.right) << k.style;
    EXPECT_EQ(t.bottom, k.expected.bottom) << k.style;
  }
  c->zoom = 200;
  // Close to the 16-bit limit. At zoom 200 style 1 adds 8 on the right, and 32760 + 8 = 32768 is
  // held at 32767 instead of wrapping round to a negative number. The left edge has room and
  // simply moves out by 1.
  const Rect far{32700, 32700, 32760, 32760};
  Rect out{};
  service.InflateByBorder(1, &far, &out);
  EXPECT_EQ(out.left, 32699);
  EXPECT_EQ(out.right, 32767);
  EXPECT_EQ(out.bottom, 32767);
  // The size goes in unscaled and comes back scaled: 3 at 200 percent becomes 6, and 0 is raised
  // to 1. Either output may be null, as the rectangle is here and the size was in the loop.
  gdi::Size size{3, 0};
  service.GetBorderThickness(2, nullptr, &size);
  EXPECT_EQ(size.cx, 6);
  EXPECT_EQ(size.cy, 1);  // never below one pixel
}

TEST_F(Paint, BevelFramesAreGradedFromOutsideIn) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(20, 20);
  // Three frames from 0 to 100 in red: steps of 33, the remainder on the
  // first step.
  const Rect outer{0, 0, 20, 20}, inner{3, 3, 17, 17};
  // The first pair runs from the outermost frame inwards along the top and left edges, the second
  // along the bottom and right. Here 100 / 3 is 33 with 1 left over, so the frames get 0, 34 and
  // 67; the end colour 100 itself is not reached.
  const std::int32_t colors[4] = {0x000000, 0x000064, 0xFF0000, 0xFF0000};
  service.DrawBevel(canvas.dc(), 1, &outer, &inner, nullptr, colors);
  EXPECT_EQ(canvas.at(5, 0), kvp::rgb(0, 0, 0));
  EXPECT_EQ(canvas.at(5, 1), kvp::rgb(34, 0, 0));
  EXPECT_EQ(canvas.at(5, 2), kvp::rgb(67, 0, 0));
  EXPECT_EQ(canvas.at(5, 3), kvp::rgb(255, 255, 255));  // inside is left alone
  EXPECT_EQ(canvas.at(19, 10), kvp::rgb(0, 0, 255));    // the bottom-right pair
  // The excluded rectangle stays unpainted.
  Canvas second(20, 20);
  // Covers x 0 to 9 over the full depth of the top bevel. The point at x = 5 must therefore stay
  // white, while x = 12, just outside, keeps the gradient's colour.
  const Rect hole{0, 0, 10, 3};
  service.DrawBevel(second.dc(), 1, &outer, &inner, &hole, colors);
  EXPECT_EQ(second.at(5, 1), kvp::rgb(255, 255, 255));
  EXPECT_EQ(second.at(12, 1), kvp::rgb(34, 0, 0));
}

TEST_F(Paint, BordersDrawAroundTheObject) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(30, 30);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  const Rect object{10, 10, 20, 20};
  // The underline lies on row 20, the first row below the object because its bottom is exclusive.
  // It starts one pixel left of the object, at x = 9, and ends at x = 19.
  service.DrawBorder(&ctx, nullptr, &object, 4, nullptr);  // an underline below
  EXPECT_EQ(canvas.row(20), std::string(9, '.') + std::string(11, '#') + std::string(10, '.'));
  EXPECT_EQ(canvas.row(19).find('#'), std::string::npos);
  // Wipes the earlier border, so that its ink cannot satisfy or spoil the checks for the next one.
  canvas.clear(gdi::test_support::kWhite);
  service.DrawBorder(&ctx, nullptr, &object, 2, nullptr);  // a black frame just outside
  // The object covers x 10 to 19, so both 8 and 20 are outside it. The first column inside, x =
  // 10, must not be touched.
  EXPECT_EQ(canvas.at(8, 15), gdi::test_support::kBlack);
  EXPECT_EQ(canvas.at(20, 15), gdi::test_support::kBlack);
  EXPECT_EQ(canvas.at(10, 15), gdi::test_support::kWhite);
  canvas.clear(gdi::test_support::kWhite);
  service.DrawBorder(&ctx, nullptr, &object, 9, nullptr);  // no such style
  EXPECT_EQ(canvas.row(20), std::string(30, '.'));
}

// ---------------------------------------------------------------- focus indicator, pictures, printing

TEST_F(Paint, AnimatedPicturesAreKeptPerObjectAndRow) {
  // The last argument of FindAnimatedImage decides whether a missing entry is added (1) or only
  // looked for (0, giving -1). The result is the entry's index in the instance's table.
  Compiled c(Def(kTable + Text(u"t1", u"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  RPObjectDef* d = Find(c, u"t1")->definition;
  // Only the address serves as the picture here. The later lookup passes null and still finds
  // index 0, so the picture is not part of the key.
  int image = 0;
  EXPECT_EQ(service.FindAnimatedImage(d, 3, &image, 0), -1);
  EXPECT_EQ(service.FindAnimatedImage(d, 3, &image, 1), 0);
  EXPECT_EQ(service.FindAnimatedImage(d, 4, &image, 1), 1);
  EXPECT_EQ(service.FindAnimatedImage(d, 3, nullptr, 1), 0);  // found, not added again
  // Rows 3 and 4 hold indexes 0 and 1, so row 5 gets 2 and row 299 gets 296. These 297 entries
  // make the table grow along the way.
  for (int row = 5; row < 300; ++row) ASSERT_EQ(service.FindAnimatedImage(d, row, &image, 1), row - 3);
  EXPECT_EQ(c->animatedCapacity, 512);
  // The first entry has to survive the growth, since callers go on using the indexes they were
  // given earlier.
  EXPECT_EQ(c->animatedImages[0].row, 3);
}

// A control window whose posted message destroys the report while it
// prints.
RPInstance* g_victim = nullptr;
// A window procedure has no argument for the report, so it is reached through g_victim. Only the
// one private message destroys it; all messages, that one included, then go on to the default
// procedure.
kvp::LRESULT destroying_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_USER + 7 && g_victim && g_victim->report) g_victim->report->Destroy();
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

TEST_F(Paint, AMessageThatDestroysTheReportEndsThePrintPass) {
  // The report is compiled by hand and not held in a Compiled, because it is destroyed halfway
  // through this case.
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(kTable).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->Init(), 1);
  auto* service = new RPPaintService(r->report);
  // From here the report owns the service, and destroying the report also ends the service whose
  // method is running at that moment.
  r->report->services[static_cast<int>(RPServiceSlot::PaintService)] = service;
  kvp::testing::register_test_class(u"kvprintvictim", destroying_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvprintvictim", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  r->SetPrintingFlag(true);
  // A value the pump could disturb: dispatched messages may evaluate other rows, so the current
  // row must read the same afterwards.
  r->evaluationRow = 4;
  EXPECT_EQ(service->PumpMessagesWhilePrinting(), 0);  // nothing queued
  EXPECT_EQ(r->evaluationRow, 4);
  r->printAbort = -1;
  EXPECT_EQ(service->PumpMessagesWhilePrinting(), 1);  // cancelled
  // Cleared so that the next result of 1 can only come from the destroyed report and not from the
  // cancelled job.
  r->printAbort = 0;
  g_victim = r;
  // Posted and not sent: it has to wait in the queue until the pump itself dispatches it.
  kvp::usr::post_message(w, kvp::WM_USER + 7, 0, 0);
  EXPECT_EQ(service->PumpMessagesWhilePrinting(), 1);
  // Looks the pointer up among the live instances without following it. From here on r and service
  // both dangle and must not be used.
  EXPECT_FALSE(rpLiveContains(r));  // and nothing of it was written since
  g_victim = nullptr;
  kvp::usr::destroy_window(w);
}

TEST_F(Paint, HandIndicatorKeepsMagentaTransparent) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\ndetail(height=10)\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  service.SetClientSize(40, 40);
  // The indicator is drawn for the current row, so the table needs a row before currentRow can
  // name one.
  ASSERT_GT(tblInsertRow(c.r, 0, RP_BUFFER_PRIMARY, 0), 0);
  c->dataTable->currentRow = 0;
  // A 4 x 4 picture: magenta with a black middle.
  Canvas picture(4, 4);
  picture.clear(kvp::rgb(255, 0, 255));
  const Rect middle{1, 1, 3, 3};
  kvp::HBRUSH black = gdi::create_solid_brush(0);
  gdi::fill_rect(picture.dc(), &middle, black);
  gdi::delete_object(black);
  // Made from the picture's context so that it has the same colour format; a bitmap made from a
  // fresh memory context would be monochrome.
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(picture.dc(), 4, 4);
  {
    kvp::HDC copy = gdi::create_compatible_dc(picture.dc());
    kvp::HGDIOBJ old = gdi::select_object(copy, bitmap);
    gdi::bit_blt(copy, 0, 0, 4, 4, picture.dc(), 0, 0, kvp::SRCCOPY);
    // A bitmap can be selected into only one device context at a time, so it is taken out again
    // before the painter has to select it.
    gdi::select_object(copy, old);
    gdi::delete_dc(copy);
  }
  c->focusKind = 2;
  c->focusBitmap = bitmap;
  c->focusWidth = c->focusHeight = 4;
  Canvas canvas(40, 40);
  // Green occurs nowhere in the picture. Finding it at the corner means the magenta pixel was left
  // out, and not painted in some other colour.
  canvas.clear(kvp::rgb(0, 128, 0));
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  service.SetPaintContext(&ctx);
  // The picture's corner falls on the row's top left, so offset 0, 0 hits magenta and 1, 1 hits
  // the black middle.
  Rect row{};
  ASSERT_EQ(rpGetRowRect(c.r, &row, 0), 1);
  service.DrawRowFocusIndicator();
  EXPECT_EQ(canvas.at(row.left, row.top), kvp::rgb(0, 128, 0));
  EXPECT_EQ(canvas.at(row.left + 1, row.top + 1), kvp::rgb(0, 0, 0));
  c->SetPrintingFlag(true);  // never while printing
  canvas.clear(kvp::rgb(0, 128, 0));
  service.DrawRowFocusIndicator();
  EXPECT_EQ(canvas.at(row.left + 1, row.top + 1), kvp::rgb(0, 128, 0));
  // The instance lets go of the bitmap before it is deleted, so that it never holds a handle to a
  // deleted object.
  c->focusBitmap = nullptr;
  c->focusKind = 0;
  gdi::delete_object(bitmap);
}

// ---------------------------------------------------------------- check boxes and radio buttons

TEST(CheckBoxValues, PaintingComparesExactlyClicksIgnoreCase) {
  // Painting and clicking are looked up differently. Clicks go on to off, other and back to on,
  // skipping values that are null or empty; a value that matches none of them goes to on.
  char16_t on[] = u"Y", off[] = u"N", other[] = u"?", empty[] = u"";
  // The three boxes cover a complete set of values, an empty other value, and a box with only an
  // on value. The last has nothing to show as off, so it paints on even for a value it does not
  // know.
  const RPCheckboxRecord all{nullptr, on, off, other}, noOther{nullptr, on, off, empty}, onlyOn{nullptr, on, nullptr, nullptr};
  struct Case {
    const RPCheckboxRecord* box;
    const char16_t* value;
    std::int32_t state;
    const char16_t* next;
  } cases[] = {
      {&all, u"Y", RP_CHECK_ON, u"N"},       {&all, u"N", RP_CHECK_OFF, u"?"},
      {&all, u"?", RP_CHECK_OTHER, u"Y"},    {&all, u"x", RP_CHECK_OFF, u"Y"},
      {&noOther, u"N", RP_CHECK_OFF, u"Y"},  // an empty other value is skipped
      {&all, u"y", RP_CHECK_OFF, u"N"},      // differs only in case: paints off, clicks to off
      {&onlyOn, u"y", RP_CHECK_ON, nullptr}, // no off value: paints on, clicks to null
      {&onlyOn, u"x", RP_CHECK_ON, u"Y"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(rpCheckBoxState(k.box, k.value), k.state) << Ascii(k.value);
    const char16_t* next = rpCheckBoxNextValue(k.box, k.value);
    // A null result means that the click sets the item to null. It is turned into a visible word
    // first, because a string must not be built from a null pointer.
    EXPECT_EQ(next ? std::u16string(next) : u"(null)", k.next ? std::u16string(k.next) : u"(null)") << Ascii(k.value);
  }
}

TEST(CheckBoxValues, MarkGlyphAndPrinterBox) {
  gdi::LogFont font{};
  // 0x40D and 0x0D differ only in their high bits and give the same glyph and face, so the low
  // part decides. 0x409 falls through to the symbol font, where the mark has a code of its own.
  EXPECT_EQ(rpCheckMarkGlyph(0x40D, 13, &font), u'\u2714');
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Arial Unicode MS");
  EXPECT_EQ(font.lfCharSet, 1);
  EXPECT_EQ(rpCheckMarkGlyph(0x0D, 13, &font), u'\u2714');
  EXPECT_EQ(rpCheckMarkGlyph(0x409, 13, &font), char16_t{0xFC});
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Wingdings");
  EXPECT_EQ(font.lfCharSet, 2);
  EXPECT_EQ(font.lfHeight, 13);
  EXPECT_EQ(font.lfWeight, 700);
  // The box keeps its size on paper: 13 pixels at 96 per inch are 13 * 600 / 96 = 81.25 printer
  // pixels, taken up to 82. One screen pixel would be 6.25, and the pen is 6.
  const RPPrinterBox box = rpPrinterCheckBox(13, 600, 600, 96, 96);
  EXPECT_EQ(box.width, 82);
  EXPECT_EQ(box.height, 82);
  EXPECT_EQ(box.pen, 6);
  EXPECT_EQ(rpPrinterCheckBox(0, 96, 96, 96, 96).width, 13);  // no bitmap size: 13
}

TEST(RadioButtons, CellsAndTheTargetOfClicksAndKeys) {
  const Rect item{0, 0, 100, 30};
  // Five buttons in two columns need three rows, the last cell staying empty. An area of 100 by 30
  // then gives cells of 50 by 10.
  const RPRadioLayout l = rpRadioLayout(2, 5, item);
  EXPECT_EQ(l.rows, 3);
  EXPECT_EQ(l.cellWidth, 50);
  EXPECT_EQ(l.cellHeight, 10);
  // Buttons fill a column from top to bottom before the next one starts, so button 3 is at the top
  // of the second column.
  const std::int32_t columns[] = {0, 0, 0, 1, 1}, rows[] = {0, 1, 2, 0, 1};
  for (std::int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(l.ColumnOf(i), columns[i]) << i;
    EXPECT_EQ(l.RowOf(i), rows[i]) << i;
  }
  struct Case {
    // Negative x values stand for keys: -1 previous, -2 next, -3 the button whose index is in y. A
    // selected value of 5, one past the last button, means that none is selected. A target of -1
    // means nothing is to be done.
    std::int32_t selected, x, y, target;
  } cases[] = {
      {0, -1, -1, -1}, {2, -1, -1, 1}, {5, -1, -1, 0},   // previous: at the first nothing, none selected: the first
      {4, -2, -2, -1}, {2, -2, -2, 3}, {5, -2, -2, 0},   // next
      {1, -3, 4, 4},   {1, -3, 1, -1}, {1, -3, 7, -1},   // directly; the selected one and outside do nothing
      {0, 60, 15, 4},  {4, 10, 25, 2},                   // a point
  };
  // For the point 60, 15 the column is 60 / 50 = 1 and the row 15 / 10 = 1, so the target is 1 * 3
  // + 1 = 4. The point 10, 25 is column 0, row 2, so button 2.
  for (const Case& k : cases) EXPECT_EQ(rpRadioTarget(l, item, k.selected, k.x, k.y), k.target) << k.selected << " " << k.x;
  EXPECT_FALSE(rpRadioLayout(0, 5, item).Usable());
  // Two pixels shared by three rows come to 0 each. Callers have to ask Usable before they divide
  // by a cell's size.
  EXPECT_FALSE(rpRadioLayout(2, 5, Rect{0, 0, 100, 2}).Usable());  // cells of no height
}

// Accessible child numbers start here. The events expected later are this base plus the button's
// index: 14 for button 4 and 12 for button 2.
std::int32_t g_childBase = 10;
std::int32_t child_of(RPInstance*) { return g_childBase; }

// Counted outside the editor, because the report asks for one through a plain function pointer and
// keeps it to itself.
std::int32_t g_editorsMade = 0;
std::vector<std::int32_t> g_itemsPainted;
class RecordingEditor : public IRPRichTextEditor {
 public:
  // Notes the row and paints nothing. The 1 it returns comes back as the result of
  // PaintRichTextColumn.
  std::int32_t PaintItem(kvp::HDC, std::int32_t row, RPGob*, const Rect&) override {
    g_itemsPainted.push_back(row);
    return 1;
  }
};
// The caller receives the new editor and keeps it; the counter shows whether it asks for a second
// one.
IRPRichTextEditor* make_editor(RPRowpane*) {
  ++g_editorsMade;
  return new RecordingEditor;
}

// Control builds the report, its parent window, the control window and the service, and TearDown
// undoes them in an order that depends on who owns what.
class Clicks : public Paint {
 protected:
  // Attached once for the whole suite, around all the control windows its cases create. The module
  // value is only an arbitrary non-null handle.
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  RPInstance* Control(const std::u16string& statements) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Def(statements).c_str(), error, nullptr, 0);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a pointer. The null result is therefore passed on, and each caller
    // asserts on it.
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    kvp::testing::register_test_class(u"kvclickowner", kvp::testing::handler_proc);
    parent_ = kvp::usr::create_window(0, u"kvclickowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                                      nullptr, nullptr, nullptr);
    // The report goes in as the last argument, which ties the control window to it. As a child
    // window it is destroyed together with parent_.
    window_ = rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 300, 200, parent_, 1, nullptr, r);
    EXPECT_NE(window_, nullptr);
    made_ = r;
    service_ = new RPPaintService(r->report);
    // The report frees the service from its slot, so service_ is never deleted here.
    r->report->services[static_cast<int>(RPServiceSlot::PaintService)] = service_;
    return r;
  }
  void TearDown() override {
    // The report may already be gone, so the pointer is looked up among the live instances before
    // it is followed. The report goes before the windows do.
    if (made_ && rpLiveContains(made_) && made_->report) made_->report->Destroy();
    if (parent_) kvp::usr::destroy_window(parent_);
    // The hook is global; if it stayed in place, later cases would report child numbers from
    // child_of.
    rpSetAccessibleChildOf(nullptr);
    Paint::TearDown();
  }
  // Reads row 0 of the primary buffer as text, so it fits only char columns. Columns count from 1
  // here, and a null item is shown as "(null)".
  static std::u16string Item(RPInstance* r, std::int32_t column) {
    const auto* v = static_cast<const char16_t*>(r->dataTable->primaryBuffer->GetItem(0, column));
    return v ? v : u"(null)";
  }
  RPInstance* made_ = nullptr;
  kvp::HWND parent_ = nullptr;
  void* window_ = nullptr;
  RPPaintService* service_ = nullptr;
};

TEST_F(Clicks, ClicksSetValuesAndRaiseAccessibilityEvents) {
  RPInstance* r = Control(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/Three\t3/Four\t4/Five\t5/\") retrieve=\"select a, b from t\")\n"
      u"detail(height=40)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a "
      u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"30\" width=\"100\" tabsequence=20 name=b "
      u"radiobuttons.columns=2)\n");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  // Stored in lower case on purpose: it is not the check box's on value to the letter, but a click
  // has to treat it as such.
  ASSERT_EQ(tblSetItemString(r, 0, 1, u"y"), 0);
  ASSERT_EQ(tblSetItemString(r, 0, 2, u"3"), 0);
  RPDataTable* t = r->dataTable;
  t->currentRow = 0;
  // currentColumn counts from 0 along the tab order, while the item functions count columns from
  // 1. So 0 here is column 1, the check box.
  t->currentColumn = 0;
  rpSetAccessibleChildOf(child_of);
  // Drops the events that creating the window and filling the row may have raised, since the whole
  // log is compared below.
  kvp::usr::clear_win_event_log();
  auto* w = static_cast<kvp::HWND>(window_);

  // A key on the check box: "y" matches "Y" without regard to case.
  EXPECT_EQ(service_->CheckBoxClick(-1, -1), 0);
  EXPECT_EQ(Item(r, 1), u"N");
  EXPECT_EQ(kvp::usr::win_event_log(),
            (std::vector<kvp::usr::WinEvent>{{kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, 10}}));
  EXPECT_EQ(service_->CheckBoxClick(-1, -1), 0);
  EXPECT_EQ(Item(r, 1), u"Y");  // no other value: back on

  // The radio buttons: "3" is button 2; button 4 directly.
  t->currentColumn = 1;
  kvp::usr::clear_win_event_log();
  // The click stores the button's data value, not its index: button 4 is "Five" with the value
  // "5". The events are the focus and new state of button 4, then the changed state of button 2,
  // which lost its mark.
  EXPECT_EQ(service_->RadioButtonClick(-3, 4), 0);
  EXPECT_EQ(Item(r, 2), u"5");
  EXPECT_EQ(kvp::usr::win_event_log(),
            (std::vector<kvp::usr::WinEvent>{{kvp::EVENT_OBJECT_FOCUS, w, kvp::OBJID_CLIENT, 14},
                                             {kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, 14},
                                             {kvp::EVENT_OBJECT_STATECHANGE, w, kvp::OBJID_CLIENT, 12}}));
  EXPECT_EQ(service_->RadioButtonClick(-2, -2), 0);  // next at the last: nothing
  EXPECT_EQ(Item(r, 2), u"5");
  // One step back from button 4 is button 3, whose value is "4".
  EXPECT_EQ(service_->RadioButtonClick(-1, -1), 0);
  EXPECT_EQ(Item(r, 2), u"4");

  // Read-only reports and print preview take no clicks.
  r->stateFlags |= RP_STATE_READONLY;
  // The call still returns 0 when it is refused, so only the unchanged item shows that nothing
  // happened.
  EXPECT_EQ(service_->RadioButtonClick(-1, -1), 0);
  EXPECT_EQ(Item(r, 2), u"4");
  r->stateFlags &= ~RP_STATE_READONLY;

  // The text rectangle of the check box lies right of the box.
  Rect text{};
  // Row and column both count from 0 here. The result is 1 only for a column of the matching edit
  // style, as the next calls for the radio buttons show.
  EXPECT_EQ(service_->GetCheckBoxTextRect(0, 0, &text), 1);
  Rect item{};
  ASSERT_EQ(rpGetItemRect(r, &item, 0, t->tabOrder[0]->definition, 0), 1);
  EXPECT_GT(text.left, item.left);
  EXPECT_LE(text.right, item.right);
  EXPECT_EQ(service_->GetCheckBoxTextRect(0, 1, &text), 0);  // not a check box
  EXPECT_EQ(service_->GetRadioButtonTextRect(0, 1, &text), 1);
}

TEST_F(Clicks, EditStyleColumnsPaintTheirGlyphsInsideTheUpdateRegion) {
  RPInstance* r = Control(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/Three\t3/Four\t4/Five\t5/\") column=(type=char(10) name=c dbname=\"c\" "
      u"values=\"Alpha\tabc/Beta\tb/\") retrieve=\"select a, b, c from t\")\n"
      u"detail(height=40)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a "
      u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\" checkbox.scale=yes background.mode=\"1\")\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"30\" width=\"100\" tabsequence=20 name=b "
      u"radiobuttons.columns=2 radiobuttons.scale=yes background.mode=\"1\")\n"
      u"column(band=detail id=3 x=\"180\" y=\"0\" height=\"20\" width=\"80\" tabsequence=30 name=c "
      u"ddlb.limit=5 background.mode=\"1\")\n");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  ASSERT_EQ(tblSetItemString(r, 0, 1, u"Y"), 0);
  ASSERT_EQ(tblSetItemString(r, 0, 2, u"3"), 0);
  ASSERT_EQ(tblSetItemString(r, 0, 3, u"abc"), 0);
  RPDataTable* t = r->dataTable;
  Rect items[3]{};
  // The rectangles come from the control's own layout, so the points checked below follow the
  // items if the layout moves.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rpGetItemRect(r, &items[i], 0, t->tabOrder[i]->definition, 0), 1);
  // Paints all three columns with one context, as a row would be painted. A null region means that
  // there is no limit.
  auto paint = [&](kvp::HRGN update, Canvas& canvas) {
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    ctx.paintClip = update;
    service_->PaintCheckBoxColumn(&ctx, 0, t->tabOrder[0], items[0]);
    EXPECT_EQ(ctx.backMode, -1);  // the context starts afresh after the column
    service_->PaintRadioButtonColumn(&ctx, 0, t->tabOrder[1], items[1]);
    service_->PaintDropDownColumn(&ctx, 0, t->tabOrder[2], items[2]);
  };
  {
    // Nothing is drawn for items outside the update region.
    Canvas canvas(300, 60);
    // Lies below the detail row, which is 40 high, and so meets none of the items.
    kvp::HRGN elsewhere = gdi::create_rect_rgn(0, 50, 300, 60);
    paint(elsewhere, canvas);
    EXPECT_FALSE(inked(canvas, {0, 0, 300, 50}));
    gdi::delete_object(elsewhere);
  }
  Canvas canvas(300, 60);
  paint(nullptr, canvas);
  // The check box at the item's left, its text right of it.
  const Rect& box = items[0];
  EXPECT_TRUE(inked(canvas, {box.left, box.top, box.left + 4, box.bottom}));
  EXPECT_TRUE(inked(canvas, {box.left + 20, box.top, box.right, box.bottom}));
  // Five buttons in two columns of three rows; "3" (the third) has its dot.
  const Rect& radio = items[1];
  const std::int32_t cellHeight = (radio.bottom - radio.top) / 3;
  gdi::TextMetric tm{};
  {
    RPPaintContext ctx;
    Canvas probe(10, 10);
    ctx.dc = probe.dc();
    // Selects the column's own font into a separate canvas, because with scaling on the size of
    // the buttons follows the height of the text.
    service_->SelectFont(static_cast<RPColumnDef*>(t->tabOrder[1]->definition)->font, &ctx, 0, 1);
    gdi::get_text_metrics(ctx.dc, &tm);
  }
  const std::int32_t s = tm.tmHeight;
  // Repeats the layout to find a button's middle: index / 3 is the column and index % 3 the row,
  // so button 4 is in the second column, second row. The circle starts 3 pixels into the cell.
  auto centre_inked = [&](int index) {
    const std::int32_t cellTop = radio.top + (index % 3) * cellHeight;
    // Text can be taller than a third of the item, which would put the first row's circle above
    // the item; its top is held at the item's edge.
    const std::int32_t top = std::max(radio.top, cellTop + cellHeight / 2 - s / 2);
    const std::int32_t x = radio.left + (index / 3) * ((radio.right - radio.left) / 2) + 3 + s / 2;
    return canvas.at(x, top + s / 2) != 0xFFFFFFu;
  };
  EXPECT_TRUE(centre_inked(2));
  EXPECT_FALSE(centre_inked(0));
  EXPECT_FALSE(centre_inked(4));
  // The drop-down: a black box around the item and the button's face at
  // its right edge.
  const Rect& drop = items[2];
  EXPECT_EQ(canvas.at(drop.left - 2, (drop.top + drop.bottom) / 2), 0x000000u);
  EXPECT_EQ(canvas.at(drop.right - 4, (drop.top + drop.bottom) / 2 - 4), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  // It shows the display value; its name in show-definition mode.
  EXPECT_EQ(rpDropDownText(r, 0, t->tabOrder[2]), u"Alpha");
  // "zz" is not among the column's values, so there is no display text for it and the stored value
  // itself is shown.
  ASSERT_EQ(tblSetItemString(r, 0, 3, u"zz"), 0);
  EXPECT_EQ(rpDropDownText(r, 0, t->tabOrder[2]), u"zz");
  r->stateFlags |= RP_STATE_SHOW_DEFINITION;
  EXPECT_EQ(rpDropDownText(r, 0, t->tabOrder[2]), u"c");
  r->stateFlags &= ~RP_STATE_SHOW_DEFINITION;
  EXPECT_EQ(rpDropDownText(r, 5, t->tabOrder[2]), u"");  // no such row

  // Rich text goes to the report's editor, made once; without one nothing
  // is painted.
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  // Has to run before a maker is set, since it checks the result for a report that cannot get an
  // editor.
  EXPECT_EQ(service_->PaintRichTextColumn(&ctx, 0, t->tabOrder[2], items[2]), 0);
  g_editorsMade = 0;
  g_itemsPainted.clear();
  const RPRichTextEditorMaker previous = rpSetRichTextEditorMaker(make_editor);
  EXPECT_EQ(service_->PaintRichTextColumn(&ctx, 0, t->tabOrder[2], items[2]), 1);
  EXPECT_EQ(service_->PaintRichTextColumn(&ctx, 1, t->tabOrder[2], items[2]), 1);
  // The maker is global, so the earlier one is put back. The editor already made is not affected.
  rpSetRichTextEditorMaker(previous);
  EXPECT_EQ(g_editorsMade, 1);
  EXPECT_EQ(g_itemsPainted, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(Clicks, ReportsGetTheirPaintServiceOnceItIsInstalled) {
  rpInstallPaintService();
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(kTable).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  // Lets TearDown destroy the report, which no Compiled object owns here.
  made_ = r;
  ASSERT_EQ(r->report->Init(), 1);
  // Cleared so that later reports do not get a service by themselves. The service looked up next
  // must therefore exist already by this point.
  rpObjectHooks().createService = nullptr;
  auto* service = dynamic_cast<RPPaintService*>(rpPaintService(r->report));
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->owner, r->report);
  service->SetClientSize(100, 50);
  service->CreateBandRegions();  // freed with the report
}

// ---------------------------------------------------------------- backgrounds, text and values

TEST_F(Paint, BackgroundsFillGradientsOrSetModeAndColour) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" +
                 Text(u"clear", u"background.mode=\"1\" background.color=\"255\"") +
                 Text(u"solid", u"background.mode=\"0\" background.color=\"65280\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(40, 10);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  // A horizontal gradient from red to blue is filled, and text over it
  // goes transparent.
  RPBackgroundBlock gradient{};
  gradient.brushMode = 1;
  gradient.color = 0x0000FF;
  gradient.gradientColor = 0xFF0000;
  // Length, scale and spread of 100 stretch one gradient over the whole rectangle, so the left and
  // right ends differ in colour.
  gradient.gradientRepetitionLength = gradient.gradientScale = gradient.gradientSpread = 100;
  const Rect all{0, 0, 40, 10};
  service.SetBackground(&gradient, &ctx, &all, 0, 0, 0);
  EXPECT_EQ(ctx.backMode, 1);
  EXPECT_EQ(gdi::get_bk_mode(ctx.dc), kvp::TRANSPARENT);
  EXPECT_NE(canvas.at(1, 5), 0xFFFFFFu);
  EXPECT_NE(canvas.at(1, 5), canvas.at(38, 5));
  // A plain colour only sets mode and colour, even with a rectangle.
  Canvas plain(40, 10);
  // The context remembers the last background mode. Without a fresh one, the transparent mode from
  // the gradient would still be in it.
  ctx = RPPaintContext{};
  ctx.dc = plain.dc();
  RPBackgroundBlock green{};
  green.color = 0x00FF00;
  service.SetBackground(&green, &ctx, &all, 0, 0, 0);
  EXPECT_EQ(ctx.backMode, 0);
  EXPECT_EQ(gdi::get_bk_color(ctx.dc), 0x00FF00u);
  EXPECT_FALSE(inked(plain, all));
  // The colour is still green in its low bits; the flag above them alone turns the mode to
  // transparent.
  green.color = static_cast<std::int32_t>(0x20000000u | 0x00FF00);  // transparent
  service.SetBackground(&green, &ctx, nullptr, 0, 0, 0);
  EXPECT_EQ(ctx.backMode, 1);
  // Objects bring their own mode.
  auto* clear = static_cast<RPTextDef*>(Find(c, u"clear")->definition);
  auto* solid = static_cast<RPTextDef*>(Find(c, u"solid")->definition);
  service.SetObjectBackground(&solid->background, &ctx, nullptr);
  // 65280 is 0x00FF00. The other object also names a colour, 255, but its mode makes the
  // background transparent all the same.
  EXPECT_EQ(ctx.backMode, 0);
  EXPECT_EQ(gdi::get_bk_color(ctx.dc), 0x00FF00u);
  service.SetObjectBackground(&clear->background, &ctx, nullptr);
  EXPECT_EQ(ctx.backMode, 1);
}

TEST_F(Paint, BandBackgroundsFillTheBandRegion) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\nheader(height=10)\ndetail(height=20 color=\"255\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  service.SetClientSize(60, 50);
  // The fill works on the band's region, so the regions have to exist before FillBandBackground is
  // called.
  service.CreateBandRegions();
  struct Case {
    // Highlighting replaces the band's own colour 255, which is red in COLORREF order.
    bool highlighted, printing;
    std::uint32_t expected;
  } cases[] = {
      {false, false, 0x0000FF},
      {true, false, gdi::get_sys_color(kvp::COLOR_HIGHLIGHT)},
      {false, true, 0xFFFFFF},  // not on paper unless asked for
  };
  for (const Case& k : cases) {
    Canvas canvas(60, 50);
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    service.SetPaintContext(&ctx);
    c->SetPrintingFlag(k.printing);
    service.FillBandBackground(c->report->detail, k.highlighted);
    // The header takes rows 0 to 9 and the detail starts at 10, so y = 20 is inside the detail and
    // y = 5 is not.
    EXPECT_EQ(canvas.at(30, 20), k.expected) << k.highlighted << k.printing;
    EXPECT_EQ(canvas.at(30, 5), 0xFFFFFFu);  // the header keeps its own
    c->SetPrintingFlag(false);
    // A band without a colour paints nothing.
    for (RPBand* h = c->report->firstHeader; h; h = h->next) service.FillBandBackground(h, false);
    EXPECT_EQ(canvas.at(30, 5), 0xFFFFFFu);
  }
  // The contexts lived inside the loop, so the service must not go on pointing at the last one.
  service.SetPaintContext(nullptr);
}

TEST_F(Paint, ColumnValuesGoThroughTheMaskOrTheWebFormatters) {
  Compiled c(Def(u"rowpane(units=1)\ntable(column=(type=number name=n dbname=\"n\") "
                 u"column=(type=char(10) name=s dbname=\"s\") retrieve=\"select n, s from t\")\n"
                 u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=n format=\"#,##0.00\")\n"
                 u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"60\" name=s format=\"[General]\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  RPGob* n = Find(c, u"n");
  RPGob* text = Find(c, u"s");
  ASSERT_NE(n, nullptr);
  char16_t buffer[32];
  const double value = 1234.5;
  std::int32_t result = -1;
  // The value is passed as an untyped pointer that is read according to the column's type: a
  // double for the number column, text for the char column.
  EXPECT_EQ(service.FormatValueText(n, &value, &result, buffer, 32), 1);
  EXPECT_EQ(std::u16string(buffer), u"1,234.50");
  auto* d = static_cast<RPColumnDef*>(n->definition);
  // Sends the same column through the other formatter; both have to agree on "1,234.50".
  d->editStyle |= 0x4000000u;  // formatted for the web
  EXPECT_EQ(service.FormatValueText(n, &value, &result, buffer, 32), 1);
  EXPECT_EQ(std::u16string(buffer), u"1,234.50");
  // A capacity of 4 leaves room for three characters and the terminator, so the text is cut to
  // "1,2" and the call still succeeds.
  EXPECT_EQ(service.FormatValueText(n, &value, &result, buffer, 4), 1);  // at most capacity - 1
  EXPECT_EQ(std::u16string(buffer), u"1,2");
  EXPECT_EQ(service.FormatValueText(text, u"abc", &result, buffer, 32), 1);
  EXPECT_EQ(std::u16string(buffer), u"abc");
}

TEST_F(Paint, PreviewSpreadsScreenFontsToThePrintersWidths) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" + Text(u"t1", u"font.face=\"Arial\" font.height=\"-10\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  RPFontRecord* font = TextDef(c, u"t1")->font;
  c->dpiX = c->dpiY = 96;  // the screen
  // The reference context's characters come out twice as wide per inch.
  Canvas reference(10, 10);
  // Fonts are made by height from the vertical resolution, so characters are twice as large here.
  // With the horizontal resolution left at 96 they are also twice as wide per inch.
  gdi::set_device_caps(reference.dc(), kvp::LOGPIXELSY, 192);
  gdi::set_device_caps(reference.dc(), kvp::LOGPIXELSX, 96);
  for (const bool preview : {false, true}) {
    Canvas canvas(40, 10);
    RPPaintContext ctx;
    ctx.dc = canvas.dc();
    ctx.referenceDC = reference.dc();
    c->fontBias = 1;
    if (preview) c->stateFlags |= RP_STATE_PRINT_PREVIEW;
    // Releases the font made in the other mode, so that it is built and measured again under the
    // current flags.
    service.ReleasePaintObjects(0);
    service.SelectFont(font, &ctx, 0, 0);
    auto* entry = static_cast<RPFontEntry*>(font->cache);
    ASSERT_NE(entry, nullptr);
    gdi::TextMetric tm{};
    gdi::get_text_metrics(ctx.dc, &tm);
    if (!preview) {
      EXPECT_EQ(entry->charExtra, 0);
      continue;
    }
    EXPECT_GT(entry->charExtra, 0);
    // Characters twice as wide need about one average character width of extra space each. A
    // tolerance of 1 allows for rounding.
    EXPECT_NEAR(entry->charExtra, tm.tmAveCharWidth, 1);
    EXPECT_EQ(gdi::get_text_character_extra(ctx.dc), entry->charExtra);
  }
  // Without the bias the screen keeps the average-character ratio.
  c->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  c->fontBias = 0;
  service.ReleasePaintObjects(0);
  Canvas canvas(40, 10);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  service.SelectFont(font, &ctx, 0, 0);
  EXPECT_EQ(static_cast<RPFontEntry*>(font->cache)->charExtra, 0);
  // Here the difference is kept as a ratio in the font record and no spacing is added to the
  // device context.
  EXPECT_GT(font->reserved, 0);
}

TEST_F(Paint, GroupBoxCaptionSitsInAGapOfTheFrame) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n"
                 u"groupbox(band=detail x=\"0\" y=\"0\" height=\"50\" width=\"100\" text=\"Box\" border=\"2\" "
                 u"name=g font.face=\"Arial\" font.height=\"-10\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(100, 50);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  service.SetPaintContext(&ctx);
  Rect rect{0, 0, 100, 50}, text{}, gap{}, frame{}, interior{};
  // The rectangle goes in as the whole object and comes back reduced by its border; the other four
  // are only filled in. The caption is measured with the service's current context, so that has to
  // be set first.
  service.LayoutGroupBox(Find(c, u"g"), &rect, &text, &gap, &frame, &interior);
  EXPECT_EQ(rect.left, 1);  // less the box border
  EXPECT_EQ(text.left, 8);
  EXPECT_GT(text.right, text.left + 8);
  EXPECT_EQ(gap.left, text.left + 2);
  EXPECT_EQ(gap.right, text.right - 2);
  // The top line of the frame runs through the middle of the caption, and the gap, 2 pixels
  // narrower than the text area on either side, keeps the line out of the letters.
  EXPECT_EQ(frame.top, (text.bottom - text.top) / 2);
  EXPECT_EQ(interior.top, frame.top);
  // The context is declared after the service and is destroyed before it, so the service lets go
  // of it here.
  service.SetPaintContext(nullptr);
}

// Records the objects the detail painter visits and their row.
class RecordingService : public RPPaintService {
 public:
  using RPPaintService::RPPaintService;
  // Notes the row from the instance and not from an argument, which shows that the painter sets
  // evaluationRow before it visits an object. Returning 1 lets the visit go on to the next object.
  std::int32_t VisitText(RPGob* o) override {
    seen.push_back(Ascii(o->definition->name) + "@" + std::to_string(instance()->evaluationRow));
    return 1;
  }
  std::vector<std::string> seen;
};

TEST_F(Paint, DetailRowsVisitTheirVisibleObjects) {
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" + Text(u"shown", u"") +
                 Text(u"hidden", u"visible=\"0\"") + Text(u"last", u"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RecordingService service(c->report);
  // The result is 0 for a row that was finished and 1 for one that was stopped, so a caller can
  // end the page.
  EXPECT_EQ(service.PaintDetailRowObjects(c->report->detail, 3), 0);
  EXPECT_EQ(service.seen, (std::vector<std::string>{"shown@3", "last@3"}));
  // A print job that was cancelled stops the row before any object.
  service.seen.clear();
  c->SetPrintingFlag(true);
  c->printAbort = -1;
  EXPECT_EQ(service.PaintDetailRowObjects(c->report->detail, 0), 1);
  EXPECT_TRUE(service.seen.empty());
  c->SetPrintingFlag(false);
}

TEST_F(Paint, StillPicturesAreMadePerPaintAnimatedOnesKept) {
  kvp::testing::ScratchDrive drive;
  // The lengths are spelled out because the data contains zero bytes, and a string built from the
  // literal alone would end at the first of them.
  const std::string header = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00", 19);
  const std::string frame = std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                                        "\x02\x02\x44\x01\x00", 23);
  const std::string loop = std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  drive.put("still.gif", header + frame + "\x3b");
  drive.put("moving.gif", header + loop + frame + frame + "\x3b");
  Compiled c(Def(std::u16string(kTable) + u"rowpane(units=1)\n" + Text(u"t1", u"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  Canvas canvas(60, 30);
  RPPaintContext ctx;
  ctx.dc = canvas.dc();
  service.SetPaintContext(&ctx);
  RPGob* object = Find(c, u"t1");
  service.DrawPicture(0, object, u"C:\\still.gif");
  EXPECT_EQ(c->animatedCount, 0);
  service.DrawPicture(0, object, u"C:\\moving.gif");
  // The same object and row again reuses its entry, while row 1 gets one of its own, which makes
  // two in all.
  service.DrawPicture(0, object, u"C:\\moving.gif");
  service.DrawPicture(1, object, u"C:\\moving.gif");
  ASSERT_EQ(c->animatedCount, 2);  // one per object and row
  EXPECT_EQ(c->animatedImages[0].row, 0);
  EXPECT_EQ(c->animatedImages[0].delay, 100);
  // The kept pictures are destroyed here by hand, over exactly the entries counted in
  // animatedCount.
  for (std::int32_t i = 0; i < c->animatedCount; ++i) osImageDestroy(static_cast<OS_IMAGE*>(c->animatedImages[i].image));
  service.SetPaintContext(nullptr);
}

// ---------------------------------------------------------------- drop-down lists

TEST(DropDowns, ButtonBordersByItemHeight) {
  struct Case {
    // The border is the largest, up to 2, that leaves at least one pixel between top and bottom: a
    // height of 4 allows 1 on each side, and 5 allows 2.
    std::int32_t height, border;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {20, 2}};
  for (const Case& k : cases) {
    const RPDropDownMetrics m = rpDropDownMetrics(Rect{0, 0, 50, k.height}, 17, 2);
    EXPECT_EQ(m.border.cx, k.border) << k.height;
    EXPECT_EQ(m.border.cy, k.border) << k.height;
    // The button is 17 wide and loses the border on both sides, giving 17, 15 or 13.
    EXPECT_EQ(m.inner.cx, 17 - 2 * k.border) << k.height;
    EXPECT_GE(m.button.cy, 1);
  }
}

TEST(DropDowns, ListsStayOnTheScreen) {
  // Below the item when it fits.
  Rect p = rpPlaceDropDownList(Rect{10, 100, 110, 120}, 200, 0, 1024, 768, false);
  // The list overlaps the item by one pixel so that their frames share a line: it starts at 119
  // for an item ending at 120, and ends at 120 + 200 = 320. A percentage of 0 keeps the item's own
  // width.
  EXPECT_EQ(p.top, 119);
  EXPECT_EQ(p.bottom, 320);
  EXPECT_EQ(p.right - p.left, 100);
  // Above it when it does not, but never above the screen's top.
  p = rpPlaceDropDownList(Rect{10, 700, 110, 720}, 200, 0, 1024, 768, false);
  // Below the item the list would end at 920, past the screen's 768. Above it the top is 700 - 200
  // = 500, and the bottom again overlaps by one.
  EXPECT_EQ(p.top, 500);
  EXPECT_EQ(p.bottom, 701);
  p = rpPlaceDropDownList(Rect{10, 150, 110, 170}, 700, 0, 1024, 768, false);
  EXPECT_EQ(p.top, 0);
  // A percentage that reaches past the right edge is moved back, and one
  // wider than the screen is the screen.
  p = rpPlaceDropDownList(Rect{900, 100, 1000, 120}, 50, 300, 1024, 768, false);
  // 300 percent of 100 is 300 pixels. From 900 that would end at 1200, so the list is moved left
  // until its right edge is at 1024.
  EXPECT_EQ(p.right, 1024);
  EXPECT_EQ(p.left, 724);
  p = rpPlaceDropDownList(Rect{900, 100, 1000, 120}, 50, 2000, 1024, 768, false);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.right, 1024);
}

// The notify function below has no captures so that it converts to a plain function pointer; its
// answer, its counter and the report it answers for are therefore globals.
std::int32_t g_dropAnswer = 0;
std::int32_t g_dropAsked = 0;
RPInstance* g_dropStore = nullptr;

TEST_F(Paint, ShowingAListNeedsTheFocusAndTheOwnersConsent) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(Def(kTable).c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->Init(), 1);
  g_dropStore = r;
  g_dropAsked = 0;
  DS_SetNotifyFunc(r, [](void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) -> std::intptr_t {
    // Only the notification with this code in the high word is counted, but the answer is set for
    // each one that arrives.
    if ((wParam >> 16) == 2327) ++g_dropAsked;
    rpSetRC(nullptr, g_dropAnswer, g_dropStore);
    return 0;
  });
  r->eventFlags[0] |= 1u << 24;
  // On the heap because the report's slot takes it over; Destroy at the end frees it.
  auto* owned = new RPPaintService(r->report);  // goes with the report
  r->report->services[static_cast<int>(RPServiceSlot::PaintService)] = owned;
  RPPaintService& service = *owned;
  kvp::testing::register_test_class(u"kvdroplist", kvp::testing::handler_proc);
  kvp::HWND list = kvp::usr::create_window(0, u"kvdroplist", u"", kvp::WS_POPUP, 0, 0, 80, 60, nullptr, nullptr,
                                           nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  service.ShowDropDownList(list, nullptr, 64);  // no focus: nothing
  EXPECT_FALSE(kvp::usr::is_window_visible(list));
  // The focus is checked before the owner is asked, so without it the owner hears nothing at all.
  EXPECT_EQ(g_dropAsked, 0);
  r->paintFlags |= RP_PAINT_HAS_FOCUS;
  // An answer other than 0 refuses. The owner has been asked once by then, but the window stays
  // hidden.
  g_dropAnswer = 1;  // the owner keeps it shut
  service.ShowDropDownList(list, nullptr, 64);
  EXPECT_EQ(g_dropAsked, 1);
  EXPECT_FALSE(kvp::usr::is_window_visible(list));
  g_dropAnswer = 0;
  service.ShowDropDownList(list, nullptr, 64);
  EXPECT_TRUE(kvp::usr::is_window_visible(list));
  r->paintFlags &= ~RP_PAINT_HAS_FOCUS;
  // The last argument chooses the direction, 64 to show and 128 to hide.
  service.ShowDropDownList(list, nullptr, 128);  // hiding needs no focus
  EXPECT_FALSE(kvp::usr::is_window_visible(list));
  kvp::usr::destroy_window(list);
  r->report->Destroy();
  g_dropStore = nullptr;
}

// ---------------------------------------------------------------- the picture of them all

TEST_F(Paint, GridOfBoxesButtonsBordersAndBevelsMatchesItsGolden) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPPaintService service(c->report);
  // Text would depend on the fonts installed on the machine, and the comparison below allows for
  // little difference.
  c->paintFlags = RP_PAINT_REFERENCE;  // the hand-drawn forms, without fonts
  Canvas canvas(240, 160);
  kvp::HDC dc = canvas.dc();
  RPPaintContext ctx;
  ctx.dc = dc;
  const std::uint32_t ink = 0x000000, paper = 0xFFFFFF;
  // Row 1: check boxes on, off, other; radio buttons off and on.
  for (std::int32_t state = 0; state < 3; ++state) {
    // The three boxes sit 30 pixels apart and are 20 wide, so no drawing runs into its neighbour.
    const Rect item{10 + state * 30, 10, 30 + state * 30, 24};
    service.DrawCheckBox(dc, 0x10000000u, state, 13, item, ink, paper, nullptr, 0, false);
  }
  for (int checked = 0; checked < 2; ++checked) {
    const Rect cell{100 + checked * 30, 10, 130 + checked * 30, 24};
    service.DrawRadioButton(dc, 0x20000000u, checked != 0, 13, cell, ink, paper, false);
  }
  // Row 2: drop-down buttons of items 2, 4 and 20 pixels high.
  std::int32_t x = 10;
  // The small heights make the button shrink its border, down to none at 2 pixels.
  for (std::int32_t height : {2, 4, 20}) {
    Rect item{x, 34, x + 60, 34 + height};
    service.DrawDropDownButton(dc, RP_EDIT_DDLB, &item, false, false, paper, false);
    x += 70;
  }
  // Row 3: borders 1 to 8.
  for (std::int32_t style = 1; style <= 8; ++style) {
    const Rect object{10 + (style - 1) * 28, 70, 28 + (style - 1) * 28, 88};
    service.DrawBorder(&ctx, nullptr, &object, style, nullptr);
  }
  // Row 4: a bevel from black to white and from red to blue.
  const Rect outer{10, 100, 110, 150}, inner{16, 106, 104, 144};
  const std::int32_t colors[4] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
  service.DrawBevel(dc, 1, &outer, &inner, nullptr, colors);
  const std::string picture = KV_CONTROL_OUT "/paint_grid.png";
  // Saved before the comparison, so the picture is there to look at when the comparison fails.
  ASSERT_TRUE(gdi::save_png(canvas.pixels(), picture));
  const std::string golden = KV_CONTROL_TESTDATA "/paint_grid.png";
  const gdi::CompareResult r = gdi::compare_golden(canvas.pixels(), golden, 8, 0);
  EXPECT_TRUE(r.match) << r.message;
  // The adjacent literals and the macro are joined at compile time, before the first "+". The
  // script gets the same limits, 8 and 0, as the comparison above, so the two should agree; a
  // result of 0 means the script succeeded.
  const std::string diff = "/usr/bin/python3 " KV_CONTROL_TESTDATA "/../golden_diff.py " + picture + " " + golden + " 8 0";
  EXPECT_EQ(std::system(diff.c_str()), 0);
}

// ---------------------------------------------------------------- themes

TEST_F(Paint, ThemedServiceOnlyWhileThemesAreOn) {
  kvp::testing::register_test_class(u"kvthemed", kvp::testing::handler_proc);
  kvp::HWND w = kvp::usr::create_window(0, u"kvthemed", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ThemeStandin::set_active(1);
  RPCtrlDrawService* service = rpMakeCtrlDrawService(w);
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->AllOpen());
  // Theme off: the service goes; on again: a new one is made.
  ThemeStandin::set_active(0);
  // The result replaces the pointer that was passed in, which must not be used again: with themes
  // off it is null, and from a null pointer with themes on a new service is made.
  service = rpCtrlDrawServiceThemeChanged(service, w);
  EXPECT_EQ(service, nullptr);
  EXPECT_EQ(rpMakeCtrlDrawService(w), nullptr);
  ThemeStandin::set_active(1);
  service = rpCtrlDrawServiceThemeChanged(service, w);
  ASSERT_NE(service, nullptr);
  // Empties the log after the service was made, so that what is found below comes from DrawCheck
  // alone.
  ThemeStandin::clear();
  Canvas canvas(20, 20);
  const Rect box{0, 0, 13, 13};
  EXPECT_EQ(service->DrawCheck(canvas.dc(), 5, &box), 0);
  // The 5 passed to DrawCheck comes back as the second number, followed by the rectangle
  // unchanged.
  EXPECT_NE(ThemeStandin::log().find("Background Button 3 5 0 0 13 13"), std::string::npos) << ThemeStandin::log();
  // A service made this way belongs to the caller; no report holds it.
  delete service;
  kvp::usr::destroy_window(w);
}

}  // namespace
