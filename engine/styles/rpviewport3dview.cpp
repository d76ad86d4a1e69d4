/*
 * Paints a report as a row of pages in space: screens of the report are drawn into bitmaps, handed
 * to the 3D library and composed into one image that is copied to the window. Two results are
 * cached, the library's viewport with its page pictures and the composed image. Resize drops both,
 * FreeComposite only the image, and Paint makes again whatever is missing. Drawing a screen
 * borrows the report's own scroll position and client size, so RenderScreen belongs between
 * BeginPageLayout and EndPageLayout. Build and Move keep firstScroll and endScroll as the range of
 * report covered by the pages.
 */
#include "engine/styles/rpviewport3dview.h"

#include <algorithm>

#include "base/heap/kvheap.h"
#include "engine/control/rppaint.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpviewport.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/rpviewport3d.h"
#include "platform/gdi/gdi.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;
using gdi::Rect;

namespace {

// Sent with the image's DC as WPARAM and the control's window as LPARAM.
constexpr std::uint32_t kAskParentToPaint = 2060;

// The page numbers of the library and of the focal position are 1-based.
std::int32_t whole(double v) { return static_cast<std::int32_t>(v); }

}  // namespace

// Being noexcept, it may return null when the heap is exhausted; the new expression then yields
// null and does not run the constructor.
void* RPViewport3DView::operator new(std::size_t bytes) noexcept {
  return KvHeap_malloc(static_cast<std::uint32_t>(bytes));
}
void RPViewport3DView::operator delete(void* block) noexcept { KvHeap_free(block); }

RPViewport3DView::~RPViewport3DView() {
  Resize();
}

RPViewport3D* RPViewport3DView::Part() const { return rpViewport3DPart(report); }

// Evaluates the expression anew at each call, so the result can follow the page state that Scene
// sets on the part. The absent value stands in when there is no record or no expression.
double RPViewport3DView::Attribute(int expression, double absent) {
  RPInstance* r = report ? report->instance : nullptr;
  const RPViewport3DRecord* v = rpViewport3D(r);
  RPAttrValue* value = v ? v->expressions[expression] : nullptr;
  return value ? rpEvalLongAttr(r, value) : absent;
}

// Sets the handle to 0 so that the next Paint builds again. The current screen and the placed flag
// are kept, so the rebuilt view returns to the same page.
void RPViewport3DView::Resize() {
  if (viewport) {
    if (auto destroy = bgr3dLibrary().viewportDestroy) destroy(viewport);
    viewport = 0;
  }
  FreeComposite();
}

void RPViewport3DView::FreeComposite() {
  if (compositeDC) {
    // The earlier bitmap goes back first, because GDI does not delete a bitmap that is still
    // selected into a DC.
    gdi::select_object(compositeDC, replaced);
    gdi::delete_dc(compositeDC);
  }
  if (composite) gdi::delete_object(composite);
  composite = nullptr;
  replaced = nullptr;
  compositeDC = nullptr;
}

void RPViewport3DView::Invalidate() {
  // No background erase is asked for, as Paint copies over the whole client area and erasing would
  // only flicker.
  if (control && control->window) usr::invalidate_rect(control->window, nullptr, false);
}

bool RPViewport3DView::MakePicture(Picture* p, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return false;
  kvp::HDC screen = gdi::create_compatible_dc(nullptr);
  p->dc = screen ? gdi::create_compatible_dc(screen) : nullptr;
  p->bitmap = p->dc ? gdi::create_compatible_bitmap(screen, width, height) : nullptr;
  if (screen) gdi::delete_dc(screen);
  // One test covers a failure at any of the steps above, since each later handle is null when an
  // earlier one is; FreePicture then frees what was made.
  if (!p->bitmap) {
    FreePicture(p);
    return false;
  }
  p->replaced = gdi::select_object(p->dc, p->bitmap);
  p->width = width;
  p->height = height;
  return true;
}

// Accepts a half-made picture, and resets it so that a second call finds nothing to free.
void RPViewport3DView::FreePicture(Picture* p) {
  if (p->dc) {
    if (p->replaced) gdi::select_object(p->dc, p->replaced);
    gdi::delete_dc(p->dc);
  }
  if (p->bitmap) gdi::delete_object(p->bitmap);
  *p = Picture{};
}

// ---------------------------------------------------------------- screens

RPViewport3DView::Saved RPViewport3DView::BeginPageLayout() {
  // Gives the report the client size of one page and returns what EndPageLayout needs to undo it.
  // The record is not checked here: Build and Move have done so before they call.
  RPInstance* r = report->instance;
  const RPViewport3DRecord* v = rpViewport3D(r);
  // A row index of -1 stands for a report without a data table.
  Saved saved{r->view.scrollY, r->dataTable ? r->dataTable->firstPageRow : -1,
              r->dataTable ? r->dataTable->lastPageRow : -1, 0};
  const std::int32_t height = v->numbers[RP_V3D_PAGES_HEIGHT];
  if (IRPPaintService* s = rpPaintService(report))
    s->SetClientSize(static_cast<std::int16_t>(std::clamp(v->numbers[RP_V3D_PAGES_WIDTH], 0, 32767)),
                     static_cast<std::int16_t>(std::clamp(height, 0, 32767)));
  // Measured after the size change, so it is the height of data that fits on one page. It is at
  // least 1 because Build divides by it.
  saved.screen = std::max(rpDataAreaHeight(r), 1);
  return saved;
}

void RPViewport3DView::EndPageLayout(const Saved& saved) {
  RPInstance* r = report->instance;
  r->view.scrollY = saved.scrollY;
  Rect client{};
  if (control && control->window) usr::get_client_rect(control->window, &client);
  // The real window size goes back, or 0 by 0 when there is no window.
  if (IRPPaintService* s = rpPaintService(report))
    s->SetClientSize(static_cast<std::int16_t>(client.right - client.left),
                     static_cast<std::int16_t>(client.bottom - client.top));
  if (r->dataTable) {
    r->dataTable->firstPageRow = saved.firstRow;
    r->dataTable->lastPageRow = saved.lastRow;
  }
  // Comes last, so the visible rows are worked out from the restored scroll position and size.
  rpUpdateVisibleRows(r);
}

bool RPViewport3DView::ReportEndsBefore(std::int32_t scroll) {
  RPInstance* r = report->instance;
  // The first screen counts as present even in an empty report, so it is still drawn.
  if (scroll <= 0) return false;
  const std::int32_t count = rpPrimaryRowCount(r);
  const RPRowSlot* last = count > 0 ? rpRowSlotAt(r, count - 1) : nullptr;
  // With a last row at 900 that is 20 high, a screen starting at 920 is past the end and one at
  // 919 is not.
  return !last || scroll >= last->top + last->height;
}

// Draws the screen that starts at scroll into the picture. The report is left scrolled there, and
// EndPageLayout puts it back after the last page.
void RPViewport3DView::RenderScreen(Picture& p, std::int32_t scroll) {
  RPInstance* r = report->instance;
  r->view.scrollY = std::max(scroll, 0);
  rpUpdateVisibleRows(r);
  const Rect page{0, 0, p.width, p.height};
  if (control) control->EraseBackground(r, p.dc, &page, 1);
  // While hold is set a page shows only its background.
  if (hold) return;
  // Rows that reach below the page are drawn whole: the clip is five pages
  // high.
  kvp::HRGN clip = gdi::create_rect_rgn(0, 0, p.width, p.height * 5);
  // Filled by hand, since this drawing goes to a bitmap and no window paint is under way.
  usr::PaintStruct ps{};
  ps.hdc = p.dc;
  ps.rcPaint = page;
  RPPaintContext c;
  c.dc = p.dc;
  c.paint = &ps;
  c.paintClip = clip;
  // The same DC serves the next page, so the mapping mode and clipping set while painting must not
  // carry over.
  const int kept = gdi::save_dc(p.dc);
  report->SetMapModeText(p.dc);
  report->PaintWithContext(&c);
  gdi::restore_dc(p.dc, kept);
  if (c.referenceDC && c.referenceDC != p.dc) gdi::delete_dc(c.referenceDC);
  gdi::delete_object(clip);
}

// ---------------------------------------------------------------- building

void RPViewport3DView::Build() {
  RPInstance* r = report ? report->instance : nullptr;
  const RPViewport3DRecord* v = rpViewport3D(r);
  // Without a record the viewport stays 0, and Paint shows just the background.
  if (!v) return;
  const std::int32_t shown = whole(Attribute(RP_V3D_PAGES_TOTAL_VISIBLE, 1));
  if (shown < 1) return;
  const std::int32_t focal = whole(Attribute(RP_V3D_PAGES_FOCAL_POSITION, 1));
  const BGR3DHandle session = BGR3DViewportSession();
  const BGR3DLibrary& lib = bgr3dLibrary();
  if (!session || !lib.HasViewport()) return;
  Picture page;
  // One picture serves all pages in turn, so viewportSetPage has to take its content before the
  // next round draws over it.
  if (!MakePicture(&page, v->numbers[RP_V3D_PAGES_WIDTH], v->numbers[RP_V3D_PAGES_HEIGHT])) return;
  viewport = lib.viewportCreate(session);
  if (!viewport) {
    FreePicture(&page);
    return;
  }
  lib.viewportSetNumberOfPages(viewport, shown);
  // The count is read back because the loop must follow what the library holds, not what was asked
  // for.
  pages = std::max(lib.viewportGetNumberOfPages(viewport), 0);
  const Saved saved = BeginPageLayout();
  const std::int32_t screen = saved.screen;
  // Only the first build takes its place from the report's scroll position: 950 with screens of
  // 300 gives screen 3. Later builds keep the screen the user has moved to.
  if (!placed) {
    currentScreen = saved.scrollY / screen;
    placed = true;
  }
  // The current screen sits at the focal position. With screen 3, position 2 and three pages of
  // 300, the pages show screens 2, 3 and 4, firstScroll is 600 and endScroll becomes 1500.
  std::int32_t first = currentScreen - (focal - 1);
  firstScroll = first * screen;
  for (std::int32_t i = 0; i < pages; ++i, ++first) {
    // A page that would lie before the report's start is disabled; first still advances, so the
    // pages after it keep their screens.
    if (first < 0 && !hold) {
      lib.viewportDisablePage(viewport, i);
      continue;
    }
    RenderScreen(page, first * screen);
    lib.viewportSetPage(viewport, i, page.dc, page.width, page.height);
  }
  endScroll = first * screen;
  pushedBeyond = 0;
  EndPageLayout(saved);
  FreePicture(&page);
  if (RPViewport3D* part = Part()) {
    part->pageCount = pages;
    part->currentPage = currentScreen + 1;
  }
}

void RPViewport3DView::Scene() {
  RPInstance* r = report->instance;
  const RPViewport3DRecord* v = rpViewport3D(r);
  const BGR3DLibrary& lib = bgr3dLibrary();
  RPViewport3D* part = Part();
  // Handed over before any attribute is evaluated, so expressions can depend on the page under the
  // mouse.
  if (part) part->pageUnderMouse = pageUnderMouse;
  const std::int32_t shown = std::max(whole(Attribute(RP_V3D_PAGES_TOTAL_VISIBLE, 1)), 0);
  for (std::int32_t i = 0; i < shown; ++i) {
    // Expressions are evaluated once per page with this as the current page, which lets each page
    // have its own transform; the real current page is restored after the loop.
    if (part) part->currentPage = i + 1;
    lib.viewportResetPageTransform(viewport, i);
    // Scaling is given in percent, so 50 becomes 0.5. Scaling, rotation and translation do not
    // commute, so their order shapes the result.
    lib.viewportApplyScaling(viewport, i, Attribute(RP_V3D_SCALING_WIDTH, 100) / 100.0,
                             Attribute(RP_V3D_SCALING_HEIGHT, 100) / 100.0, 1.0);
    lib.viewportApplyRotation(viewport, i, Attribute(RP_V3D_ROTATION_X, 0), Attribute(RP_V3D_ROTATION_Y, 0),
                              Attribute(RP_V3D_ROTATION_Z, 0));
    lib.viewportApplyTranslation(viewport, i, rpUnitsToPixelsX(r, whole(Attribute(RP_V3D_TRANSLATION_X, 0))),
                                 rpUnitsToPixelsY(r, whole(Attribute(RP_V3D_TRANSLATION_Y, 0))),
                                 rpUnitsToPixelsX(r, whole(Attribute(RP_V3D_TRANSLATION_Z, 0))));
    lib.viewportSetPageTransparency(viewport, i, whole(Attribute(RP_V3D_TRANSPARENCY, 0)));
    lib.viewportSetPageReflection(viewport, i, whole(Attribute(RP_V3D_REFLECTION, 0)));
  }
  if (part) part->currentPage = currentScreen + 1;
  // The library takes rotation before elevation, the reverse of their order in the record.
  lib.viewportSetCamera(viewport, v->numbers[RP_V3D_CAMERA_DISTANCE], v->numbers[RP_V3D_CAMERA_ROTATION],
                        v->numbers[RP_V3D_CAMERA_ELEVATION]);
  lib.viewportSetOrthogonal(viewport, v->numbers[RP_V3D_ORTHOGONAL]);
  lib.viewportRender(viewport, compositeDC);
}

// ---------------------------------------------------------------- painting

void RPViewport3DView::Paint(kvp::HDC dc) {
  if (!dc || !report || !report->instance || !control || !control->window) return;
  Rect client{};
  usr::get_client_rect(control->window, &client);
  const std::int32_t width = client.right - client.left, height = client.bottom - client.top;
  // A kept image needs only the copy at the end; the costly work is done when it has been dropped.
  if (!compositeDC) {
    if (!viewport) Build();
    compositeDC = gdi::create_compatible_dc(dc);
    composite = compositeDC ? gdi::create_compatible_bitmap(dc, width, height) : nullptr;
    if (!composite) {
      // No picture: nothing is copied.
      FreeComposite();
      return;
    }
    replaced = gdi::select_object(compositeDC, composite);
    // White shows wherever the parent paints nothing. The parent draws before
    // viewportSetBackground is called, so that its drawing can lie behind the pages.
    gdi::pat_blt(compositeDC, 0, 0, width, height, kvp::WHITENESS);
    if (kvp::HWND parent = usr::get_parent(control->window))
      usr::send_message(parent, kAskParentToPaint, reinterpret_cast<kvp::WPARAM>(compositeDC),
                        reinterpret_cast<kvp::LPARAM>(control->window));
    if (viewport) {
      bgr3dLibrary().viewportSetBackground(viewport, compositeDC, width, height);
      Scene();
    }
  }
  gdi::bit_blt(dc, 0, 0, width, height, compositeDC, 0, 0, kvp::SRCCOPY);
}

// ---------------------------------------------------------------- the mouse

void RPViewport3DView::MouseMove(std::int32_t x, std::int32_t y) {
  if (!viewport) return;
  const std::int32_t page = bgr3dLibrary().viewportPageUnderMouse(viewport, x, y);
  // Most moves stay on one page, and composing again for each of them would be wasted work.
  if (page == pageUnderMouse) return;
  pageUnderMouse = page;
  // The page pictures stay valid; only Scene has to run again with the new page under the mouse.
  FreeComposite();
  Invalidate();
}

// Brings the clicked page to the focal position: with position 2, a click on page 4 moves by 2 and
// one on page 1 by -1. A result of 0 or less is no page, and a click on the focal page changes
// nothing.
void RPViewport3DView::Click(std::int32_t x, std::int32_t y) {
  if (!viewport) return;
  const std::int32_t page = bgr3dLibrary().viewportPageUnderMouse(viewport, x, y);
  const std::int32_t focal = whole(Attribute(RP_V3D_PAGES_FOCAL_POSITION, 1));
  if (page <= 0 || page == focal) return;
  Move(page - focal);
  Invalidate();
}

// Moves the view by a count of pages: backwards (negative) each earlier
// screen is pushed to the front, forwards each following one to the back;
// a screen before the report's start or after its end is a blank page.
void RPViewport3DView::Move(std::int32_t by) {
  const RPViewport3DRecord* v = rpViewport3D(report->instance);
  const BGR3DLibrary& lib = bgr3dLibrary();
  Picture page;
  if (!v || !MakePicture(&page, v->numbers[RP_V3D_PAGES_WIDTH], v->numbers[RP_V3D_PAGES_HEIGHT])) return;
  const Saved saved = BeginPageLayout();
  const std::int32_t screen = saved.screen;
  const std::int32_t steps = by < 0 ? -by : by;
  for (std::int32_t i = 0; i < steps; ++i) {
    if (by < 0) {
      // From 600 to 1500 in steps of 300, one step back draws the screen at 300 and leaves the
      // range at 300 to 1200; both ends shift together so that it keeps its length.
      const std::int32_t scroll = firstScroll - screen;
      const bool blank = scroll < 0;
      if (!blank) RenderScreen(page, scroll);
      lib.viewportPagePushFront(viewport, page.dc);
      // Disabled after the push, because only then is the new page the one at index 0.
      if (blank) lib.viewportDisablePage(viewport, 0);
      firstScroll = scroll;
      endScroll -= screen;
    } else {
      // endScroll is where the screen after the last page starts, so it is both the place tested
      // and the place drawn.
      const bool blank = ReportEndsBefore(endScroll);
      if (!blank) RenderScreen(page, endScroll);
      lib.viewportPagePushBack(viewport, page.dc);
      if (blank) lib.viewportDisablePage(viewport, std::max(pages - 1, 0));
      firstScroll += screen;
      endScroll += screen;
      ++pushedBeyond;
    }
  }
  currentScreen += by;
  if (RPViewport3D* part = Part()) part->currentPage = currentScreen + 1;
  // The pages have changed, so the composed image is out of date; the viewport itself is kept and
  // its pages are not rebuilt.
  FreeComposite();
  EndPageLayout(saved);
  FreePicture(&page);
}

// Has the control layer create this view through a maker function, which can return null when the
// allocation fails.
void rpInstallViewport3DView() {
  rpSetViewportPainterMaker([](RPRowpane* report, RPRowpaneCtrl* control) -> RPViewportPainter* {
    return new RPViewport3DView(report, control);
  });
}
