// The paint visitor's report, bands, detail rows, columns and computed
// fields, the window painter of the control window and the anchor of
// rotated text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/format/shformat.h"
#include "base/install/install.h"
#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/control/rprender.h"
#include "engine/control/rpsplitview.h"
#include "engine/control/rptreepaint.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/batch.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/profile/profile.h"
#include "platform/user/paint.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

constexpr std::uint32_t kTransparent = 0x20000000u;
constexpr std::uint16_t kRowSelected = 0x8000;
// The timer of an animation has this number plus the image's index, so image 3 runs on timer 103.
constexpr std::int32_t kAnimationTimerBase = 100;
// VisitCompute takes the value of an expression of this kind as a picture to draw, not as text.
constexpr std::int16_t kPictureExpression = 42;

// DrawText flags of the cell painters.
constexpr std::uint32_t kCenter = 0x1, kRight = 0x2, kVCenter = 0x4, kWordBreak = 0x10, kSingleLine = 0x20,
                        kNoClip = 0x100, kInternalLeading = 0x200, kNoPrefix = 0x800, kJustify = 0x1000, kEndEllipsis = 0x8000,
                        kRtlReading = 0x20000;

// Edit-style option bits of the column's flags word.
constexpr std::uint32_t kEditUseEllipsis = 0x40000, kDdrpUseAsBorder = 0x200000, kEditCodeTable = 0x800000,
                        kEditMaskUseEllipsis = 0x1000000, kDdlbUseAsBorder = 0x4000000,
                        kEditAutoHScroll = 0x8000000, kDdlbAutoHScroll = 0x20000000, kDdrpAutoHScroll = 0x40000000,
                        kEditMaskCalendar = 0x2000000, kEditMaskSpin = 0x20000000;

// Null until a grid painter is installed through rpSetGridPainter. While it is null, VisitRowpane
// answers 0 for a grid layout.
RPGridPainter g_gridPainter = nullptr;
KV_SEAM_REGISTER_ONE(g_gridPainterRegistration, "rpSetGridPainter", "gridPainter", g_gridPainter == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// Inverted rectangles count as empty too, so callers need not put the edges in order first.
bool empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

std::int32_t eval_or(RPInstance* r, RPAttrValue* a, std::int32_t missing) { return a ? rpEvalLongAttr(r, a) : missing; }

std::int32_t px(RPInstance* r, std::int32_t units) { return rpUnitsToPixelsY(r, units); }

RPRowSlot* slot_of(RPInstance* r, std::int32_t row) { return rpRowSlotAt(r, row); }

// Null has two causes that callers treat alike: the row has no slot, or no group starts or ends at
// it.
const RPGroupBreak* break_of(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = slot_of(r, row);
  return s ? static_cast<const RPGroupBreak*>(s->groupBreak) : nullptr;
}

bool row_selected(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = slot_of(r, row);
  return s && (s->state & kRowSelected);
}

// The selected-row test of the object painters (the tree's current node
// is the tree layer's).
bool selected_object_row(RPInstance* r, const RPObjectDef* d, std::int32_t row) { return rpObjectRowSelected(r, d, row); }

// The tree's current node is the row's node at the tree level of the
// object's band.
bool tree_current_at(RPInstance* r, const RPObjectDef* d, std::int32_t row) {
  std::int16_t level = 0;
  std::int32_t nodeRow = -1;
  // Level -1 is what rpObjectTreeLevel gives for a band outside the tree. Without the test for
  // level >= 0, a current node of level -1 would match such objects.
  return rpTreeStyle().CurrentNode(r, &level, &nodeRow) && nodeRow == row && level >= 0 &&
         level == rpObjectTreeLevel(r, d);
}

bool is_nested(const RPInstance* r) { return r && (r->optionFlags & RP_OPTION_NESTED_SCOPE) != 0; }

// -1 means the profile setting has not been read yet; rpRotatedTextAnchor fills it on first use.
std::int16_t g_anchorMode = -1;

}  // namespace

// An object counts as selected either through its detail row or through the tree's current node,
// which may also stand for a group header or trailer. While printing nothing is selected.
bool rpObjectRowSelected(RPInstance* r, const RPObjectDef* d, std::int32_t row) {
  if (!r || !d || (r->stateFlags & RP_STATE_PRINTING)) return false;
  return (d->band == r->detail && row_selected(r, row)) || tree_current_at(r, d, row);
}

// A header or trailer band has its group's level, and the detail band the level below all groups:
// with two groups in the list it gets 2. Other bands get -1.
std::int16_t rpObjectTreeLevel(const RPInstance* r, const RPObjectDef* d) {
  if (!r || !d || !d->band) return -1;
  std::int16_t groups = 0;
  for (const RPGroupDef* g = r->groups; g; g = g->next, ++groups)
    if (d->band == g->headerBand || d->band == g->trailerBand) return g->level;
  return d->band == r->detail ? groups : -1;
}

// The painter that was installed before is returned, so a caller can put it back.
RPGridPainter rpSetGridPainter(RPGridPainter painter) {
  RPGridPainter previous = g_gridPainter;
  g_gridPainter = painter;
  return previous;
}

// ---------------------------------------------------------------- rotated text

void rpResetRotatedTextAnchorMode() { g_anchorMode = -1; }

// Gives the point at which rotated text is anchored in a rectangle. In mode 0 the rectangle (10,
// 20, 110, 60) gives (110, 20) for alignment 1, (60, 40) for 2 and (10, 60) for the rest. In
// another mode the alignment is ignored and the answer is the middle of the top edge, (60, 20).
void rpRotatedTextAnchor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                         std::int32_t alignment, double* x, double* y) {
  if (g_anchorMode < 0) {
    char16_t value[3] = {u'0', 0, 0};
    OS_UtilGetProfStr(u"KV", u"KVESCAPEMENTMODE", u"0", value, 2);
    std::int32_t mode = 0;
    // Reading stops at the first character that is not a digit, so a value that is not a number
    // gives mode 0.
    for (const char16_t* c = value; *c >= u'0' && *c <= u'9'; ++c) mode = mode * 10 + (*c - u'0');
    g_anchorMode = static_cast<std::int16_t>(mode);
  }
  std::int32_t ax = (left + right) / 2, ay = top;
  if (g_anchorMode == 0) {
    if (alignment == 1) {
      ax = right;
    } else if (alignment == 2) {
      ay = (top + bottom) / 2;
    } else {
      ax = left;
      ay = bottom;
    }
  }
  if (x) *x = ax;
  if (y) *y = ay;
}

// ---------------------------------------------------------------- the window painter

std::int32_t rpPaintReportWindow(RPRowpane* report, kvp::HDC dc, const Rect* rect) {
  RPInstance* r = report ? report->instance : nullptr;
  IRPPaintService* s = report ? rpPaintService(report) : nullptr;
  if (!r || !s) return -1;
  auto* window = static_cast<kvp::HWND>(r->window);
  auto* control = r->control ? static_cast<RPRowpaneCtrl*>(static_cast<IRPRowpaneCtrl*>(r->control)) : nullptr;
  const bool printClient = control && control->printingClient;
  // A caller's context changes the bookkeeping throughout: there is no begin_paint and end_paint
  // pair, and the window's update region has to be validated by hand.
  const bool given = dc != nullptr;
  if (!given && !window) return -1;
  kvp::usr::PaintStruct ps{};
  Rect client{};
  if (window) kvp::usr::get_client_rect(window, &client);
  // Painting into a caller's context lays the report out for its size.
  if (given && r->paintToWidth > 0 && r->paintToHeight > 0) client = Rect{0, 0, r->paintToWidth, r->paintToHeight};
  const std::int32_t width = client.right - client.left, height = client.bottom - client.top;
  auto begin = [&]() -> kvp::HDC {
    if (!given) return kvp::usr::begin_paint(window, &ps);
    ps.hdc = dc;
    // The area to paint is the caller's rectangle first, then the window's pending update
    // rectangle, and the whole client area when nothing is pending.
    if (rect) ps.rcPaint = *rect;
    else if (!window || !kvp::usr::get_update_rect(window, &ps.rcPaint, false)) ps.rcPaint = client;
    return dc;
  };
  auto end = [&]() {
    if (!given) kvp::usr::end_paint(window, &ps);
    else if (!printClient && window) kvp::usr::validate_rgn(window, nullptr);
  };
  auto erase = [&](kvp::HDC target, const Rect& area) {
    if (control) control->EraseBackground(r, target, &area, 0);
  };
  // Nothing to lay out: the background only.
  if (width <= 0 || height <= 0 || (r->stateFlags & RP_STATE_PRINTING)) {
    kvp::HDC target = begin();
    if (target) erase(target, ps.rcPaint);
    end();
    return 1;
  }
  // The layout is told of a new size before anything is drawn, and only when the size differs from
  // the one it last had.
  if (width != r->paintClientWidth || height != r->paintClientHeight)
    s->SetClientSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(height));
  // The update region has to be fetched before begin_paint, which validates it; afterwards it
  // would come back empty.
  kvp::HRGN region = gdi::create_rect_rgn(0, 0, 0, 0);
  if (rect) {
    gdi::set_rect_rgn(region, rect->left, rect->top, rect->right, rect->bottom);
  } else if (window) {
    kvp::usr::get_update_rgn(window, region, false);
  }
  kvp::HDC target = begin();
  if (!target) {
    end();
    gdi::delete_object(region);
    return -1;
  }
  if (!rect && given) gdi::set_rect_rgn(region, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  if (!given) {
    Rect box{};
    // If the window reported no region, the rectangle from begin_paint is used, since an empty
    // clip would suppress all drawing.
    if (gdi::get_rgn_box(region, &box) == kvp::NULLREGION) gdi::set_rect_rgn(region, ps.rcPaint.left, ps.rcPaint.top,
                                                                         ps.rcPaint.right, ps.rcPaint.bottom);
  }
  // Validation is done before drawing and not repeated in finish, so whatever is invalidated while
  // the report paints stays pending for the window.
  if (given && !printClient && window) kvp::usr::validate_rgn(window, nullptr);
  // A crosstab being rebuilt shows the picture taken when its retrieval
  // started.
  std::int32_t shotWidth = 0, shotHeight = 0;
  if (kvp::HBITMAP shot = r->processing == 4 ? rpCrosstabSnapshot(r, &shotWidth, &shotHeight) : nullptr) {
    {
      erase(target, ps.rcPaint);
      kvp::HDC source = gdi::create_compatible_dc(target);
      kvp::HGDIOBJ old = gdi::select_object(source, shot);
      // Only the part that both the window and the snapshot cover is copied; the rest keeps the
      // erased background. The snapshot is deselected but not deleted here, as it is not this
      // function's to free.
      gdi::bit_blt(target, 0, 0, std::min(width, shotWidth), std::min(height, shotHeight), source, 0, 0,
                   kvp::SRCCOPY);
      gdi::select_object(source, old);
      gdi::delete_dc(source);
      end();
      gdi::delete_object(region);
      return 1;
    }
  }
  // Everything is drawn off the screen and copied in one piece.
  const std::uint32_t batch = gdi::gdi_set_batch_limit(100);
  // If the memory context or its bitmap cannot be made, memory ends as null and the report is
  // drawn straight to the target, which may flicker but still paints.
  kvp::HDC memory = gdi::create_compatible_dc(target);
  kvp::HBITMAP bitmap = memory ? gdi::create_compatible_bitmap(target, width, height) : nullptr;
  kvp::HGDIOBJ oldBitmap = nullptr;
  if (bitmap) {
    oldBitmap = gdi::select_object(memory, bitmap);
  } else if (memory) {
    gdi::delete_dc(memory);
    memory = nullptr;
  }
  kvp::HDC into = memory ? memory : target;
  // The end of the pass: the off-screen picture let go, the paint cycle ended.
  auto finish = [&](std::int32_t answer) {
    if (memory) {
      gdi::select_object(memory, oldBitmap);
      gdi::delete_dc(memory);
      gdi::delete_object(bitmap);
    }
    if (!given) kvp::usr::end_paint(window, &ps);
    gdi::delete_object(region);
    gdi::gdi_set_batch_limit(batch);
    return answer;
  };
  report->SetMapModeText(into);
  // The in-place editor over the current cell for this paint: hidden when
  // its cell left the view, moved when the cell's rectangle changed (what
  // that invalidates is painted in this pass with the late invalidations).
  {
    // Placing the editor gets a context of its own with just the target and the paint area. The
    // panes make theirs later.
    RPPaintContext placing;
    placing.dc = into;
    placing.paint = &ps;
    placing.paintClip = region;
    report->PlaceEditor(&placing);
  }
  // The placement's focus change may have run a script that closed the report.
  if (!rpLiveContains(r)) return finish(0);
  // Invalidations that came in meanwhile are painted in the same pass.
  if (window && !given) {
    kvp::HRGN late = gdi::create_rect_rgn(0, 0, 0, 0);
    const int kind = kvp::usr::get_update_rgn(window, late, false);
    if (kind != kvp::NULLREGION && kind != kvp::ERROR_REGION) {
      // The late region joins the current one, and the paint rectangle grows to match: 10 to 50
      // with a late part from 40 to 90 becomes 10 to 90. Left and top are kept from going below 0.
      gdi::combine_rgn(region, region, late, kvp::RGN_OR);
      Rect box{};
      gdi::get_rgn_box(region, &box);
      ps.rcPaint.left = std::max(std::min(ps.rcPaint.left, box.left), 0);
      ps.rcPaint.top = std::max(std::min(ps.rcPaint.top, box.top), 0);
      ps.rcPaint.right = std::max(ps.rcPaint.right, box.right);
      ps.rcPaint.bottom = std::max(ps.rcPaint.bottom, box.bottom);
      // Only what was taken over is validated; without this the window would be sent another paint
      // message for an area drawn in this pass.
      kvp::usr::validate_rgn(window, late);
    }
    gdi::delete_object(late);
  }
  // A translucent background blends over what the target shows.
  if (memory && printClient && r->back.transparency > 0)
    gdi::bit_blt(memory, 0, 0, width, height, target, 0, 0, kvp::SRCCOPY);
  // The clip comes before the erase, so the background outside the region is not touched either.
  gdi::select_clip_rgn(into, region);
  erase(into, ps.rcPaint);
  std::int32_t result = 1;
  // A zoomed preview breaks its texts' lines as the screen does when the
  // switch asks for it: the window's own context measures them.
  kvp::HDC lineBreakDC = nullptr;
  // A context that someone else has already set is respected: lineBreakDC then stays null, and the
  // drop after the panes is skipped.
  if ((r->stateFlags & RP_STATE_PRINT_PREVIEW) && r->previewZoom != 0 && r->previewZoom != 100 && window &&
      !rpLineBreakDC(r) && rpEnvForcePrintLineBreakSame() != 0) {
    lineBreakDC = gdi::get_dc(window);
    rpSetLineBreakDC(r, lineBreakDC);
  }
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t panes = split > 0 ? 2 : 1;
  // Each pane is a full pass over the report with a fresh paint context. With a split, the passes
  // differ in rightPane and in the clip.
  for (std::int16_t pane = 0; pane < panes; ++pane) {
    RPPaintContext c;
    c.dc = into;
    c.paint = &ps;
    c.paintClip = region;
    c.rightPane = pane;
    // The saved state undoes the pane's clip and any viewport origin set by VisitRowpane, so the
    // second pane does not start from the first one's.
    const int saved = gdi::save_dc(into);
    if (split > 0) {
      // With a split at 200 and a width of 500 the panes cover 0 to 200 and 200 to 500. The right
      // edge of a region is not part of it, so they do not overlap.
      kvp::HRGN half = pane == 0 ? gdi::create_rect_rgn(0, 0, split, height) : gdi::create_rect_rgn(split, 0, width, height);
      gdi::ext_select_clip_rgn(into, half, kvp::RGN_AND);
      gdi::delete_object(half);
    }
    const bool sheet = (r->stateFlags & RP_STATE_PRINT_PREVIEW) && !is_nested(r);
    // A nested report inside a preview takes the ordinary path, since the sheet belongs to the
    // outer report.
    const std::int32_t answer = sheet ? rpPaintPreviewSheet(report, &c) : report->PaintWithContext(&c);
    gdi::restore_dc(into, saved);
    // One pane answering 0 settles the result, even if the other one succeeds.
    if (answer == 0) result = 0;
    // A reference context made during the pass is deleted here, unless it is the very context
    // being drawn into.
    if (c.referenceDC && c.referenceDC != into) gdi::delete_dc(c.referenceDC);
    // The report may have gone with a message run while it painted.
    if (!rpLiveContains(r)) break;
  }
  if (lineBreakDC) rpDropLineBreakDC(r, window);
  if (split > 0 && rpLiveContains(r)) {
    // The bar lies across the boundary of the panes, so it is drawn under the full region and not
    // under a pane's half.
    gdi::select_clip_rgn(into, region);
    RPSplitBar bar;
    bar.position = static_cast<std::int16_t>(split);
    rpDrawSplitBar(into, bar, height);
  }
  if (memory) {
    // The copy is limited to the region because the rest of the bitmap was never drawn and holds
    // nothing meaningful.
    gdi::select_clip_rgn(target, region);
    gdi::bit_blt(target, 0, 0, width, height, memory, 0, 0, kvp::SRCCOPY);
  }
  return finish(result);
}

// ---------------------------------------------------------------- state

bool RPPaintService::Aborted() const {
  const RPInstance* r = instance();
  return !r || r->printAbort < 0;
}

bool RPPaintService::ExportRendering() const {
  const RPInstance* r = instance();
  return r && (r->paintFlags & RP_PAINT_REFERENCE);
}

// Tells whether any part of a rectangle needs painting. With no clip to test against, or when
// rendering for export, the answer is yes.
bool RPPaintService::InUpdate(const Rect& rect) const {
  if (ExportRendering() || !context || !context->paintClip) return true;
  // A page (printed or previewed) is drawn with its origin at the margins,
  // a nested report with its origin at its area.
  gdi::Point origin{};
  if ((Printing() || Preview() || is_nested(instance())) && context->dc) gdi::get_viewport_org_ex(context->dc, &origin);
  // The region is in device units and the rectangle in logical ones: with the origin at (96, 48),
  // a left edge of 10 is tested at 106.
  const Rect device{rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
  return gdi::rect_in_region(context->paintClip, &device);
}

// Makes a region the clip of the context, moved to device units where needed and cut to the area
// being painted. A null region leaves just the paint area as the clip.
void RPPaintService::SelectClip(kvp::HRGN region) {
  RPPaintContext* c = context;
  if (!c || !c->dc || ExportRendering()) return;
  // Regions are in device units: on a page whose origin sits at the
  // margins they move with it.
  gdi::Point origin{};
  if ((Printing() || Preview() || is_nested(instance())) && region) gdi::get_viewport_org_ex(c->dc, &origin);
  if (origin.x || origin.y) {
    // A copy is moved and not the caller's region, which is often a band's own and would drift
    // further with each call.
    kvp::HRGN moved = gdi::create_rect_rgn(0, 0, 0, 0);
    gdi::combine_rgn(moved, region, nullptr, kvp::RGN_COPY);
    gdi::offset_rgn(moved, origin.x, origin.y);
    gdi::select_clip_rgn(c->dc, moved);
    gdi::delete_object(moved);
  } else {
    gdi::select_clip_rgn(c->dc, region);
  }
  // Never outside the part of the window being painted.
  if (c->paintClip) gdi::ext_select_clip_rgn(c->dc, c->paintClip, region ? kvp::RGN_AND : kvp::RGN_COPY);
}

void RPPaintService::PaneExtent(std::int32_t* left, std::int32_t* right) const {
  RPInstance* r = instance();
  const std::int32_t width = r ? r->paintClientWidth : 0;
  const std::int32_t split = r ? rpSplitPosition(r) : 0;
  // The right pane begins behind the split bar: with a split at 200 and a frame width of 4 it
  // starts at 200 + 4 * 5 / 4 - 1 = 204. An unsplit report has one extent from 0 to the client
  // width.
  if (context && context->rightPane && split > 0) {
    *left = split + gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4 - 1;
    *right = width;
  } else {
    *left = 0;
    *right = split > 0 ? split : width;
  }
}

// DrawImage may put pictures into the animation table during the paint; their timers start here,
// once the drawing is over. The pending mark is cleared first, so a second pass does not start a
// timer again.
void RPPaintService::StartPendingAnimations() {
  RPInstance* r = instance();
  if (!r) return;
  for (std::int32_t i = 0; i < r->animatedCount; ++i) {
    RPAnimatedImage& a = r->animatedImages[i];
    if (!a.pending) continue;
    a.pending = 0;
    if (r->window)
      kvp::usr::set_timer(static_cast<kvp::HWND>(r->window), static_cast<std::uintptr_t>(kAnimationTimerBase + i),
                          static_cast<std::uint32_t>(std::max(a.delay, 0)), nullptr);
  }
}

// ---------------------------------------------------------------- the report

std::int32_t RPPaintService::VisitRowpane(RPRowpane* report) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !report) return 0;
  std::int32_t result = 1;
  bool paint = !Aborted();
  // A crosstab without rows would have nothing to show, so it is painted only if its foreground
  // holds a crosstab object.
  if (paint && r->IsProcessing(RP_STYLE_CROSSTAB) && rpPrimaryRowCount(r) == 0)
    paint = report->foreground && report->foreground->CountGobsOfKind(RP_GOB_CROSSTAB) > 0;
  if (paint) {
    const bool nested = is_nested(r);
    // A preview gets its clips band by band from the printer's SetBandClip, and a nested report
    // does not make regions here.
    if (!Preview() && !nested) CreateBandRegions();
    if (Preview() && !nested) {
      if (RPPrinter* printer = rpPrinterOf(report)) {
        // The paper once, under the first newspaper column.
        if (r->printColumn <= 1) printer->PaintPreviewPage(c);
        // The bands stand on the page, inside its margins.
        gdi::set_viewport_org_ex(c->dc, r->pixelMargin[0], r->pixelMargin[1], nullptr);
      }
    }
    if (c->paint) c->paintRect = c->paint->rcPaint;
    const std::int32_t longest = r->dataTable ? r->dataTable->longestItem : 0;
    // The buffer has to hold the longest item and its terminator: a longest item of 5000
    // characters gives 5001, while a short table still gets 1024.
    c->textCapacity = std::max<std::int32_t>(1024, longest + 1);
    // One text buffer serves all columns of the pass. If the allocation fails, VisitColumn falls
    // back to a local one of 256 characters.
    c->textBuffer = static_cast<char16_t*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(c->textCapacity * sizeof(char16_t)), r->pool));
    bool go = true;
    // Each step below runs only while go is true, so a background that answers 0 keeps the rest
    // from being painted.
    if (report->background) go = report->background->Accept(this) != 0;
    for (RPBand* h = report->firstHeader; go && h; h = h->next) go = h->Accept(this) != 0;
    if (go && !Aborted() && report->detail) go = report->detail->Accept(this) != 0;
    if (go && !Aborted() && report->footer) go = report->footer->Accept(this) != 0;
    if (go && !Aborted() && r->IsGridLayout()) {
      // Without the grid layer a grid-like report is not fully painted.
      if (g_gridPainter) g_gridPainter(report, c);
      else result = 0;
      go = !Aborted();
    }
    if (go && !Aborted() && report->foreground) report->foreground->Accept(this);
    if (c->textBuffer) kvstg_fee(r->storage, c->textBuffer);
    // The pointer and the capacity are cleared together, because VisitColumn takes a non-null
    // pointer as a buffer of textCapacity characters.
    c->textBuffer = nullptr;
    c->textCapacity = 0;
    if (!nested) FreeBandRegions();
  }
  // This also runs when the pass was aborted or skipped, so pictures that were already entered
  // still start to move.
  StartPendingAnimations();
  return result;
}

// ---------------------------------------------------------------- header, footer, foreground, background

std::int32_t RPPaintService::VisitOuterBand(RPBand* band, RPBandDef* d, std::int32_t kind) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !band) return 1;
  if (!d) return 1;
  const bool header = kind == 1;
  c->band = band;
  // On the previewed page the band stands where the page puts it.
  if (Preview() && !is_nested(r))
    if (RPPrinter* printer = rpPrinterOf(owner)) printer->SetBandClip(kind, band);
  c->bandClip = static_cast<kvp::HRGN>(c->rightPane && d->clipRight ? d->clipRight : d->clip);
  if (c->bandClip) SelectClip(c->bandClip);
  RPDataTable* t = r->dataTable;
  // Header expressions are evaluated for the first row of the page and those of the other bands
  // for the last: with rows 12 to 30 showing, a header sees 12 and a footer 30. An unset row of -1
  // becomes 0.
  r->evaluationRow = t ? std::max(header ? t->firstPageRow : t->lastPageRow, 0) : 0;
  // Positions of objects in these bands count from the band itself, so CellRect must not add the
  // offset left by a detail row.
  c->bandTop = 0;
  PaintBandObjects(band);
  return 1;
}

std::int32_t RPPaintService::VisitHeaderBand(RPBand* band) {
  return band ? VisitOuterBand(band, band->definition, 1) : 1;
}

std::int32_t RPPaintService::VisitFooterBand(RPBand* band) {
  RPInstance* r = instance();
  return r ? VisitOuterBand(band, r->footer, 2) : 1;
}

// Unlike the header and footer, this and the background answer 0 after an abort.
std::int32_t RPPaintService::VisitForegroundBand(RPBand* band) {
  RPInstance* r = instance();
  if (!r || !r->foreground) return 1;
  VisitOuterBand(band, r->foreground, 4);
  return Aborted() ? 0 : 1;
}

std::int32_t RPPaintService::VisitBackgroundBand(RPBand* band) {
  RPInstance* r = instance();
  if (!r || !r->background) return 1;
  VisitOuterBand(band, r->background, 5);
  return Aborted() ? 0 : 1;
}

std::int32_t RPPaintService::PaintBandObjects(RPBand* band) {
  RPInstance* r = instance();
  if (!r || !band || !band->definition) return 1;
  RPBandDef* d = band->definition;
  const Rect rect = BandRect(d);
  // A crosstab's bands are gone through even when the band's rectangle needs no painting; in other
  // reports such a band is skipped.
  if (!InUpdate(rect) && !r->IsProcessing(RP_STYLE_CROSSTAB)) return 1;
  if (d->backgroundValues[1]) FillBandBackground(band, false);
  if (!band->first) return 1;
  PaintDetailRowObjects(band, r->evaluationRow);
  return 1;
}

// ---------------------------------------------------------------- the detail band

void RPPaintService::DrawPageSeparator(std::int32_t y, std::int32_t left, std::int32_t right,
                                       std::uint32_t background) {
  RPPaintContext* c = context;
  if (!c || !c->dc) return;
  const std::uint32_t light = gdi::get_sys_color(kvp::COLOR_3DLIGHT), shadow = gdi::get_sys_color(kvp::COLOR_BTNSHADOW);
  const std::uint32_t first = light == background ? gdi::get_sys_color(kvp::COLOR_BTNHIGHLIGHT) : light;
  const std::uint32_t second = shadow == background ? gdi::get_sys_color(kvp::COLOR_3DDKSHADOW) : shadow;
  std::int32_t line = y;
  for (std::uint32_t color : {first, second}) {
    kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 0, color);
    if (!pen) return;
    kvp::HGDIOBJ old = gdi::select_object(c->dc, pen);
    gdi::move_to_ex(c->dc, left, line, nullptr);
    gdi::line_to(c->dc, right, line);
    gdi::select_object(c->dc, old);
    gdi::delete_object(pen);
    ++line;
  }
  // The cached pen is no longer the one selected.
  c->pen = nullptr;
}

// Paints one stretch of the detail area: a group band, a row or the summary. It sets the clip,
// fills the background and paints the objects for the row. A nonzero answer tells the caller to
// stop; an area that needs no painting gives 0.
std::int32_t RPPaintService::PaintDetailArea(RPBand* band, Rect area, std::int32_t row, bool highlighted,
                                             kvp::HRGN work, std::int32_t background) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!r || !c || !band || !band->definition) return 0;
  // The area starts one pixel higher unless it is at the very top, so 40 becomes 39. The rectangle
  // is a copy, so callers that need the drawn top must work it out themselves.
  if (area.top != 0) --area.top;
  if (empty(area) || !InUpdate(area)) return 0;
  RPBandDef* detail = r->detail;
  // In the right pane of a split the band has a second clip region, which is used if it exists.
  auto* pane = detail ? static_cast<kvp::HRGN>(c->rightPane && detail->clipRight ? detail->clipRight : detail->clip)
                      : nullptr;
  gdi::set_rect_rgn(work, area.left, area.top, area.right, area.bottom);
  if (pane) gdi::combine_rgn(work, work, pane, kvp::RGN_AND);
  // bandClip borrows the caller's work region, whose shape changes with the next area; it is valid
  // only while this area is painted.
  c->bandClip = work;
  SelectClip(work);
  // Background 1 fills the band's own colour or the selection, 2 the summary's, and 0 nothing. An
  // uncoloured band is still filled when the row is highlighted.
  if (background == 1 && (band->definition->backgroundValues[1] || highlighted))
    FillBandBackgroundIn(band, work, highlighted);
  if (background == 2) FillSummaryBackground();
  return PaintDetailRowObjects(band, row);
}

// Lists the group bands around a row with their positions in report pixels: headers from the
// outermost group in, then trailers from the innermost out. The list is emptied first, so it comes
// back empty for a row without a slot.
void rpRowGroupBands(RPInstance* r, RPRowpane* owner, std::int32_t row, bool firstShown,
                     std::vector<RPRowGroupBand>* out) {
  if (!out) return;
  out->clear();
  const RPRowSlot* slot = slot_of(r, row);
  if (!r || !owner || !slot) return;
  const RPGroupBreak* gb = break_of(r, row);
  const std::int16_t startLevel = gb && gb->starting ? gb->starting->level : -1;
  // A break at one level also restarts the groups nested in it: if level 1 starts at a row, the
  // headers of levels 1 and 2 are due, but not that of level 0.
  auto starts_here = [&](const RPGroup* g) {
    return startLevel >= 0 && g->definition && g->definition->level >= startLevel;
  };
  auto header_height = [&](const RPGroup* g) { return px(r, rpGroupHeaderHeightForRow(r, g->definition, row)); };
  auto shows_header = [&](const RPGroup* g) {
    if (!g->definition || !g->headerBand) return false;
    // The first row shown repeats the headers of groups that began earlier, except those marked as
    // suppressed. A group that really starts there, or row 0, shows its header in any case.
    if (firstShown) return !g->definition->headerSuppress || starts_here(g) || row == 0;
    return starts_here(g);
  };
  std::int32_t offset = slot->top;
  // The headers are stacked upward from the row: with the row at 300 and headers of 40 and 20 the
  // stack begins at 240, and they stand at 240 and 280. Both loops have to use the same test, or
  // the last header would not end at the row.
  if (firstShown) {
    for (RPGroup* g = owner->firstGroup; g; g = g->next)
      if (shows_header(g)) offset -= header_height(g);
  } else if (startLevel >= 0) {
    offset = gb->headerPosition;
  }
  for (RPGroup* g = owner->firstGroup; g; g = g->next) {
    if (!shows_header(g)) continue;
    const std::int32_t h = header_height(g);
    out->push_back(RPRowGroupBand{g, g->headerBand, true, offset, h});
    offset += h;
  }
  if (!gb || !gb->ending) return;
  RPGroup* innermost = owner->firstGroup;
  while (innermost && innermost->next) innermost = innermost->next;
  // Trailers run downward from the end of the row: with 500 as the start and heights of 30 and 50
  // they stand at 500 and 530. A group without a trailer band is listed with a null band, and its
  // height still counts.
  std::int32_t y = gb->afterRowY;
  const std::int16_t endLevel = gb->ending->level;
  for (RPGroup* g = innermost; g; g = g->prev) {
    if (!g->definition || g->definition->level < endLevel) break;
    const std::int32_t h = px(r, rpGroupTrailerHeightForRow(r, g->definition, row));
    out->push_back(RPRowGroupBand{g, g->trailerBand, false, y, h});
    y += h;
  }
}

// Paints the rows of the page with their group bands, then the summary and the tree. It leaves
// c->bandTop, c->bandClip and the evaluation row changed along the way, and ends by selecting the
// band's own clip again.
std::int32_t RPPaintService::VisitDetailBand(RPBand* band) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!r || !c || !t || !band || !band->definition || !owner) return 1;
  const std::int32_t n = rpPrimaryRowCount(r);
  const std::int32_t first = t->firstPageRow;
  std::int32_t last = std::min(t->lastPageRow, n - 1);
  if (last < 0) last = 0;
  // The answer is 1 here because an empty detail band is no reason to stop: the footer and
  // foreground still follow.
  if (n == 0 || first < 0 || t->lastPageRow < 0) return 1;
  RPBandDef* d = band->definition;
  c->band = band;
  const bool preview = Preview(), printing = Printing(), screen = !preview && !printing;
  // On the previewed page the rows and their bands span the page's
  // printable width, not the window's.
  if (preview && !is_nested(r))
    if (RPPrinter* printer = rpPrinterOf(owner)) printer->SetBandClip(3, band);
  std::int32_t bandBottom = 0;
  // Outside the preview a band that needs no painting is left at once. bandBottom limits the room
  // for the separator below, which exists on the screen only.
  if (!preview) {
    const Rect rect = BandRect(d);
    if (!InUpdate(rect)) return 1;
    bandBottom = rect.bottom;
  }
  kvp::HRGN work = gdi::create_rect_rgn(0, 0, 0, 0);
  if (!work) return 1;
  // The separator lines stand out from the band's colour (the report's
  // where the band has none or a transparent one).
  std::uint32_t back = static_cast<std::uint32_t>(r->back.color);
  if (d->backgroundValues[1]) {
    const auto own = static_cast<std::uint32_t>(rpEvalLongAttr(r, d->backgroundValues[1]));
    // A colour with the transparent bit shows the report's colour through it, so that one stays
    // the reference for the lines.
    if (!(own & kTransparent)) back = own;
  }
  back = rpResolveColor(back) & 0xFFFFFF;

  // One row past the last may be partly visible. It is added when it is on the same page, or on
  // the screen when it begins above the lower edge: with a height of 400 scrolled by 1000, a row
  // at 1390 is painted and one at 1400 is not.
  std::int32_t end = last;
  if (last < n - 1) {
    const RPRowSlot* a = slot_of(r, last);
    const RPRowSlot* b = slot_of(r, last + 1);
    if (a && b && a->page == b->page) {
      end = last + 1;
    } else if (screen && !Aborted()) {
      if (rpGetRowLayout(r, last + 1, nullptr) < r->paintClientHeight + r->view.scrollY) end = last + 1;
    }
  }
  std::int32_t left = 0, right = 0;
  PaneExtent(&left, &right);
  const bool hideGray = (r->displayFlags & RP_DISPLAY_HIDEGRAYLINE) != 0;
  const bool nested = is_nested(r);
  // With several rows to a detail the loop visits only the first row of each; the columns add
  // their own offset in VisitColumn.
  const std::int32_t step = std::max<std::int32_t>(r->rowsPerDetail, 1);
  const std::int32_t firstPage = slot_of(r, first) ? slot_of(r, first)->page : 0;
  std::int32_t previousPage = firstPage;
  std::int32_t painted = -1;
  bool stop = false;
  for (std::int32_t row = first; row <= end && !stop; row += step) {
    // Printing lets waiting messages run between rows, and a nonzero answer ends the rows there.
    if (printing && PumpMessagesWhilePrinting()) break;
    // The row has to be set before the group bands are worked out, as heights and attributes are
    // evaluated for it.
    r->evaluationRow = row;
    if (r->sparseCount > 0) tblSameAsPrevious(r, row);
    const RPRowSlot* slot = slot_of(r, row);
    if (!slot) break;
    const RPGroupBreak* gb = break_of(r, row);
    // A page change inside the window makes the row act like a first one: it gets its headers
    // again and, unless the grey line is hidden, a separator.
    const bool pageChange = screen && row != first && slot->page != previousPage;
    bool separator = pageChange && !hideGray;
    previousPage = slot->page;

    // Group headers above the row.
    std::vector<RPRowGroupBand> groupBands;
    rpRowGroupBands(r, owner, row, row == first || pageChange, &groupBands);
    for (const RPRowGroupBand& gband : groupBands) {
      if (!gband.header || stop) continue;
      const std::int32_t h = gband.height;
      const std::int32_t top = rpToClientY(r, gband.top, d);
      // The bottom is one pixel short because PaintDetailArea moves the top up by one: a header of
      // 20 at 100 is passed as 100 to 119 and painted as 99 to 119, which is 20 pixels.
      Rect area{left, top, right, top + h - 1};
      if (separator) {
        // Two pixels above are added as room for the two separator lines, provided they still fall
        // inside the band.
        if (area.top - 2 < bandBottom) area.top -= 2;
      }
      // CellRect adds this offset to the position of each object, so it has to be set before the
      // band's objects are painted.
      c->bandTop = gband.top;
      // The lines stand at the top of the area (which begins a pixel higher).
      const std::int32_t drawnTop = area.top != 0 ? area.top - 1 : 0;
      stop = PaintDetailArea(gband.band, area, row, false, work, 1) != 0;
      if (separator) {
        DrawPageSeparator(drawnTop, left, right, back);
        // The separator belongs to the page change, not to each band, so only the first piece
        // painted after the change draws it. If no header does, the row does.
        separator = false;
      }
      if (Aborted()) stop = true;
    }
    if (stop) break;

    // The row.
    Rect rowRect{};
    if (rpGetRowRect(r, &rowRect, row) && !empty(rowRect)) {
      // The row's rectangle is stretched over the whole pane, so background and selection reach
      // its edges and not just the end of the columns.
      rowRect.left = left;
      rowRect.right = right;
      if (InUpdate(rowRect) && !Aborted()) {
        // The headers above have moved bandTop to their own positions; without this the row's
        // objects would be drawn at the last header.
        c->bandTop = slot->top;
        r->evaluationRow = row;
        // The whole band is highlighted only where a detail is one row. With several rows to a
        // detail VisitColumn highlights the selected cells one by one.
        const bool highlighted = !nested && step == 1 && (slot->state & kRowSelected);
        stop = PaintDetailArea(band, rowRect, row, highlighted, work, 1) != 0;
        if (separator) {
          DrawPageSeparator(rowRect.top, left, right, back);
          separator = false;
        }
        if (Aborted()) stop = true;
        c->bandClip = nullptr;
      }
    }
    // A row counts as painted even if nothing of it needed drawing; otherwise the summary would be
    // left out when only its own area is invalid.
    painted = row;

    // The current-row indicator.
    const bool ownsNested = (r->optionFlags & (RP_OPTION_NESTED | RP_OPTION_NESTED_SCOPE)) != 0;
    // Focus kind 1 is left out when the owner is a spreadsheet-like grid, and a report that is
    // nested or holds nested ones shows no indicator at all.
    if (!ownsNested && r->focusKind != 0 && row == t->currentRow && (r->focusKind != 1 || !owner->SpreadSheetIsGrid())) {
      // The clip goes back to the band's, because the row's own area may be smaller than what the
      // indicator needs.
      SelectClip(static_cast<kvp::HRGN>(d->clip));
      DrawRowFocusIndicator();
    }
    if (r->IsProcessing(RP_STYLE_LABEL) && (preview || ExportRendering())) owner->DrawSheetShape(row, c);

    // Group trailers below the row, from the innermost group out.
    if (gb && gb->ending && !Aborted() && !stop) {
      // y follows the bottom of the last trailer and ends in c->bandTop, where the summary below
      // looks for its top.
      std::int32_t y = gb->afterRowY;
      for (const RPRowGroupBand& gband : groupBands) {
        if (gband.header || stop) continue;
        if (gband.band) {
          const std::int32_t top = rpToClientY(r, gband.top, d);
          c->bandTop = gband.top;
          stop = PaintDetailArea(gband.band, Rect{left, top, right, top + gband.height}, row, false, work, 1) != 0;
        }
        if (Aborted()) stop = true;
        y = gband.top + gband.height;
      }
      c->bandTop = y;
    } else {
      c->bandTop = slot->top;
    }
  }

  // The summary, once the last row of the buffer is painted.
  RPBandDef* summary = r->summary;
  // The summary follows the last row of the data, not of the page, so it needs the loop to have
  // reached row n - 1.
  if (!stop && painted == n - 1 && summary && summary->firstObject && owner->summary && !Aborted()) {
    const RPRowSlot* lastSlot = slot_of(r, n - 1);
    const std::int32_t lastHeight = lastSlot ? lastSlot->height : 0;
    std::int32_t top = lastSlot ? lastSlot->top + lastHeight : 0;
    if (owner->firstGroup) {
      // With groups the summary goes below the trailers: if they end at 550, it starts there. If
      // bandTop is still the row's own top there were none, and the row's height is added: top 500
      // and height 20 give 520.
      top = c->bandTop;
      if (lastSlot && top == lastSlot->top) top += lastHeight;
    }
    const RPBand* sb = owner->summary;
    // An autosized summary uses the height measured for the band once there is one, and the
    // defined height until then.
    const std::int32_t height = summary->heightAutosize && sb->height > 0 ? px(r, sb->height) : px(r, summary->height);
    const std::int32_t clientTop = rpToClientY(r, top, d);
    // The place is stored in the definition even if the summary needs no painting now, so it
    // always matches the latest layout.
    summary->rect[0] = left;
    summary->rect[1] = clientTop;
    summary->rect[2] = right;
    summary->rect[3] = clientTop + height;
    const Rect area{left, clientTop, right, clientTop + height};
    if (InUpdate(area)) {
      c->bandTop = top;
      // On paper the summary's background is filled only when the report prints backgrounds; its
      // objects are painted either way.
      const bool background = !printing || (r->displayFlags & RP_DISPLAY_PRINT_BACKGROUND);
      PaintDetailArea(owner->summary, area, n - 1, false, work, background ? 2 : 0);
    }
  }
  gdi::delete_object(work);
  // bandClip may still point at the work region just deleted, so it has to be cleared.
  c->bandClip = nullptr;
  // The tree's lines, boxes and icons over the rows, within the tree area.
  RPTreePaintDefinition tree{};
  // The tree comes after all rows, since each row's background fill would cover the lines. It
  // spans the rows really painted and is left out after a stop.
  if (!stop && painted >= first && rpTreePainting().Definition(r, &tree)) {
    std::int32_t top = 0, bottom = 0;
    GetTreeAreaExtent(&top, &bottom);
    kvp::HRGN area = gdi::create_rect_rgn(left, top, right, bottom);
    SelectClip(area);
    PaintTreeLines(first, painted);
    gdi::delete_object(area);
  }
  SelectClip(static_cast<kvp::HRGN>(c->rightPane && d->clipRight ? d->clipRight : d->clip));
  return 1;
}

// ---------------------------------------------------------------- columns and computed fields

namespace {

// The display text of a code-table column: the entry whose data value is
// the item's text (the text itself when none is).
std::u16string code_display(const RPCodeTable* codes, const std::u16string& value) {
  for (std::uint16_t i = 0; codes && i < codes->count; ++i) {
    const RPCodeTableEntry& e = codes->entries[i];
    const char16_t* data = e.data ? e.data : e.display;
    if (data && e.display && value == data) return e.display;
  }
  return value;
}

// Cuts the text to fit and always ends it with a zero: a capacity of 256 keeps at most 255
// characters.
void copy_text(char16_t* buffer, std::int32_t capacity, const std::u16string& text) {
  if (!buffer || capacity < 1) return;
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

}  // namespace

// The shared end of the column and computed-field painters: the text into
// the cell through the active renderer.
namespace {

// The text is borrowed, so the buffer or string behind it has to live until draw_cell_text
// returns.
struct CellText {
  const char16_t* text;
  Rect cell;
  std::uint32_t format;
  bool plain;          // the simple text operation
  bool escapement;
  // These carry the evaluated effects[0] and effects[1] of the object on to the renderer
  // unchanged.
  std::int32_t transparency, second;
};

}  // namespace

// The spin buttons or the calendar button of an edit-mask cell, painted at
// its right end; the text keeps the rest of the cell. The buttons are those
// of the column's editor; a column without an editor window (no tab stop, a
// data store) gets the plain buttons of the same width. Paper and the print
// preview show no calendar button in the detail band, and the text then
// has the whole cell.
static void paint_mask_buttons(RPInstance* r, RPPaintContext* c, const RPColumnDef* d, std::int32_t row,
                               std::uint32_t flags, bool themedFrame, bool paper, Rect* area) {
  auto* mask = static_cast<kvp::HWND>(rpColumnEditors().EditMaskWindow(r, d));
  if (flags & kEditMaskSpin) {
    const std::int32_t width = KVE_GetSpinWidth();
    // A button as wide as the cell or wider is not painted, and the text keeps the whole cell.
    if (width <= 0 || width >= area->right - area->left) return;
    const Rect button{area->right - width, area->top, area->right, area->bottom};
    if (mask) {
      // The spin control paints its own surroundings, so it gets the cell's colour when that is
      // opaque and the report's colour otherwise.
      const std::uint32_t back = c->backMode == 0 ? static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF
                                                  : rpResolveColor(static_cast<std::uint32_t>(r->back.color));
      KVE_SetSpinBkColor(mask, back);
      KVE_PaintSpin(mask, c->dc, &button);
    } else {
      KVE_PaintSpinOnce(&button, c->dc);
    }
    // Without a theme two pixels are left between text and button: in a cell from 0 to 100 with a
    // width of 16 the button starts at 84 and the text ends at 82, or at 84 with a theme.
    area->right = button.left - (themedFrame ? 0 : 2);
    return;
  }
  if (!(flags & kEditMaskCalendar) || (paper && d->band == r->detail)) return;
  const std::int32_t width = mask ? KVE_GetBuddyWidth(mask) : KVE_GetSpinWidth();
  if (width <= 0 || width >= area->right - area->left) return;
  const Rect button{area->right - width, area->top, area->right, area->bottom};
  // The calendar button looks pressed in a selected row or at the tree's current node.
  const bool pressed = row_selected(r, row) || tree_current_at(r, d, row);
  if (mask) KVE_PaintBuddy(mask, c->dc, &button, pressed ? 1 : 0);
  else KVE_PaintBuddyOnce(&button, c->dc);
  area->right = button.left;
}

// Fills an opaque cell, then hands the text to one of three drawing calls. Rotation is tested
// first, so rotated text does not go through the simple or the full call even if marked plain.
static void draw_cell_text(RPPaintService* s, RPPaintContext* c, const CellText& t) {
  if (!c->dc || !t.text) return;
  Rect cell = t.cell;
  if (c->backMode == 0) {
    // An opaque background: the cell is filled first, the text drawn
    // transparent over it.
    kvp::HBRUSH brush = gdi::create_solid_brush(static_cast<std::uint32_t>(c->backColor) & 0xFFFFFF);
    kvp::HGDIOBJ old = gdi::select_object(c->dc, brush);
    gdi::pat_blt(c->dc, cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top, kvp::PATCOPY);
    gdi::select_object(c->dc, old);
    gdi::delete_object(brush);
    c->brush = nullptr;
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    // The context records the new mode along with the device; if the two disagreed, the next
    // painter would fill or not fill by a wrong assumption.
    c->backMode = 1;
  }
  RPScreenRenderer* renderer = s->renderer;
  // Without a renderer the cell still has its background, just no text.
  if (!renderer) return;
  if (t.escapement && c->font) {
    renderer->DrawTextRotated(c->dc, t.text, -1, &cell, t.format, t.transparency, t.second, &c->font->logFont);
  } else if (t.plain) {
    renderer->DrawTextSimple(c->dc, t.text, -1, &cell, t.format, t.transparency, t.second);
  } else {
    // Only the full call gets the band's clip region, so c->bandClip has to be current when a cell
    // is drawn.
    renderer->DrawTextFull(c->dc, t.text, -1, &cell, t.format, t.transparency, t.second, c->bandClip, nullptr, 0, 0);
  }
}

// Turns an object's defined place into client pixels for a row. Sliding objects get their position
// from the objects beside or above them, and bandTop moves the result to the row or group band
// being painted.
Rect RPPaintService::CellRect(RPGob* object, std::int32_t row, bool showDefinition) {
  RPInstance* r = instance();
  RPObjectDef* d = object->definition;
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t x = (d->flags & RP_GOB_SLIDELEFT) ? rpSlideObjectX(r, d, g.x, row) : rpLongAttrToPixels(r, g.x);
  const std::int32_t y = (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE))
                             ? rpSlideObjectY(r, d, g.y, row)
                             : rpLongAttrToPixels(r, g.y);
  Rect cell{};
  cell.left = rpToClientX(r, x, context->rightPane);
  cell.right = cell.left + rpLongAttrToPixels(r, g.width);
  cell.top = rpToClientY(r, y + context->bandTop, d->band);
  // An autosized object takes its measured height, except when the definition is shown. A defined
  // height that is negative counts by its size.
  const std::int32_t height = (d->flags & RP_GOB_HEIGHT_AUTOSIZE) && !showDefinition
                                  ? owner->GetObjectHeight(object)
                                  : std::abs(rpLongAttrToPixels(r, g.height));
  cell.bottom = cell.top + height;
  return cell;
}

std::uint32_t RPPaintService::OneLineRule(std::uint32_t format, std::int32_t height) {
  gdi::TextMetric tm{};
  gdi::get_text_metrics(context->dc, &tm);
  // A cell lower than one and a half text lines cannot show two, so wrapping gives way to a single
  // line: with a text height of 16, a cell of 23 (46 < 48) changes and one of 24 (48) does not.
  // The font has to be selected before this is called.
  if (height * 2 < tm.tmHeight * 3 && (format & kWordBreak)) {
    format = (format & ~kWordBreak) | kSingleLine;
    if (Printing()) format |= kVCenter;
  }
  return format;
}

// Paints one column cell: border first, then the styles that draw themselves, and otherwise the
// value as text in its colours. It works on the object's own row within the detail and puts the
// evaluation row back before returning.
std::int32_t RPPaintService::VisitColumn(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_COLUMN || !r || !c) return 0;
  auto* d = static_cast<RPColumnDef*>(object->definition);
  RPDataTable* t = r->dataTable;
  const std::int32_t saved = r->evaluationRow;
  const std::int32_t row = saved + d->rowInDetail;
  // The last detail may have fewer rows than its layout, so a cell past the end of the data is
  // left out. This check comes before the evaluation row is changed.
  if (!t || row < 0 || row >= rpPrimaryRowCount(r)) return 0;
  r->evaluationRow = row;
  const bool printing = Printing(), preview = Preview();
  const bool showDefinition = (r->stateFlags & RP_STATE_SHOW_DEFINITION) != 0;
  const bool queryMode = (r->stateFlags & RP_STATE_QUERYMODE) != 0;
  const bool themedFrame = themed && !printing;
  SelectFont(d->font, c, 0, 0);

  const Rect cell = CellRect(object, row, showDefinition);
  const std::int32_t height = cell.bottom - cell.top;

  // In query mode the edit style can differ from cell to cell, so it is asked for this cell
  // instead of being taken from the definition.
  const std::uint32_t flags = queryMode ? rpGetEditFlagsForCell(r, row, d->column, object) : d->editStyle;
  const std::uint32_t style = flags & RP_EDIT_STYLE_MASK;
  const std::int32_t border = eval_or(r, d->border, 0);
  const bool arrowBorder = (style == RP_EDIT_DDLB && (flags & kDdlbUseAsBorder)) ||
                           (style == RP_EDIT_DDRP && (flags & kDdrpUseAsBorder));
  Rect outer{};
  // A drop-down whose arrow serves as border is measured as border style 2, whatever its border
  // attribute says.
  InflateByBorder(arrowBorder ? 2 : border, &cell, &outer);
  const bool escapement = c->font && c->font->logFont.lfEscapement != 0;
  // Rotated text can reach beyond its cell, so a cell outside the update area is still painted if
  // its font has an escapement.
  if (!InUpdate(outer) && !escapement && !themedFrame) {
    r->evaluationRow = saved;
    return 1;
  }
  const bool label = r->IsProcessing(RP_STYLE_LABEL);
  // In a label report a selected row is highlighted in the preview too; elsewhere the preview
  // shows no selection.
  const bool highlighted =
      (label && d->band == r->detail && row_selected(r, row)) || (!preview && selected_object_row(r, d, row));
  if (!(themedFrame && border == 5)) DrawBorder(c, object, &cell, border, nullptr);

  std::uint32_t format = kNoPrefix | kWordBreak;
  if (((style == RP_EDIT_EDIT || style == RP_EDIT_INKEDIT) && (flags & kEditAutoHScroll)) ||
      (style == RP_EDIT_DDLB && (flags & kDdlbAutoHScroll)) || (style == RP_EDIT_DDRP && (flags & kDdrpAutoHScroll)))
    format = kNoPrefix;
  const bool rightToLeft = (d->flags & RP_GOB_RIGHTTOLEFT) != 0;
  if (rightToLeft) format |= kWordBreak;
  if (d->columnFlags & RP_COLFLAG_INTERNAL_LEADING) format |= kInternalLeading;

  // Edit styles that paint the whole cell.
  auto done = [&]() {
    r->evaluationRow = saved;
    ReleaseObjectFont(d->font, c);
    return 1;
  };
  if (style == RP_EDIT_CHECKBOX) {
    PaintCheckBoxColumn(c, row, object, cell);
    return done();
  }
  if (style == RP_EDIT_RADIOBUTTONS) {
    PaintRadioButtonColumn(c, row, object, cell);
    return done();
  }
  if (style == RP_EDIT_RICHEDIT) {
    SetObjectBackground(&d->background, c, &cell);
    PaintRichTextColumn(c, row, object, cell);
    return done();
  }
  if (style == RP_EDIT_DDLB || style == RP_EDIT_DDRP) {
    IRPEditorService* editor = rpEditorService(owner);
    // currentColumn is an index into the tab order and not a column number, so it is checked
    // against the tab count and compared by object.
    const bool current = row == t->currentRow && t->currentColumn >= 0 && t->tabOrder &&
                         t->currentColumn < t->tabObjectCount && t->tabOrder[t->currentColumn] == object;
    const bool protectedColumn = eval_or(r, d->protect, 0) != 0 || d->tabSequence == RP_COLUMN_NO_TAB;
    const bool editing = editor && editor->EditWindow();
    // The drop-down painter is used when the arrow is permanent, or when this is the cell being
    // edited and it can be entered. Other drop-down cells go on as plain text.
    if (arrowBorder || (current && !preview && editing && !protectedColumn)) {
      PaintDropDownColumn(c, row, object, cell);
      return done();
    }
  }

  // The text.
  const std::uint8_t type = t->IsValidColumn(d->column) ? t->columns[d->column].type : 0;
  // The kind starts as the column's data type and is replaced by 18 for an edit mask and by 16
  // where a code table gives the display text. The mask wins, as it is tested first.
  std::int32_t kind = type;
  if (style == RP_EDIT_EDITMASK && d->styleRecord && static_cast<RPEditMaskRecord*>(d->styleRecord)->mask) kind = 18;
  else if ((style == RP_EDIT_EDIT && (flags & kEditCodeTable)) || style == RP_EDIT_DDLB || style == RP_EDIT_DDRP)
    kind = 16;
  char16_t local[256];
  char16_t* buffer = c->textBuffer ? c->textBuffer : local;
  const std::int32_t capacity = c->textBuffer ? c->textCapacity : 256;
  buffer[0] = 0;
  std::int32_t formatColour = 0;
  if (showDefinition) {
    const char16_t* name = d->name;
    if ((!name || !name[0]) && t->IsValidColumn(d->column)) name = t->columns[d->column].name;
    copy_text(buffer, capacity, name ? name : u"");
  } else {
    // GetItemValue sets this when the item it returns is a copy. The copy is freed at the end of
    // the branch, after the last use of item.
    bool copy = false;
    RPDataBuffer* rows = t->primaryBuffer;
    void* item = rows && t->IsValidColumn(d->column) ? rows->GetItemValue(row, d->column, false, &copy) : nullptr;
    const RPCodeTable* codes = t->IsValidColumn(d->column) ? t->columns[d->column].codeTable : nullptr;
    if (queryMode) {
      const std::u16string criterion = item ? static_cast<const char16_t*>(item) : u"";
      const bool querySort = (r->optionFlags & RP_OPTION_QUERYSORT) != 0;
      // Query sort shows the stored text as it is; a normal criterion is translated through the
      // code table.
      copy_text(buffer, capacity, kind == 16 && !querySort ? code_display(codes, criterion) : criterion);
    } else if (kind == 18) {
      FormatValueText(object, item, &formatColour, buffer, capacity);
    } else {
      // Numbers through the compiled display format, which names the colour
      // too; the rest as the item's display text.
      char16_t* mask = nullptr;
      // Values shown through a code table do not use the display format, since the table's text
      // replaces the value.
      if (kind != 16 && d->format) {
        d->format->dataType = type;
        mask = rpEvalFormatCompile(r, d->format);
      }
      // When the format does not apply, the item's own display text is used. It is copied into a
      // string first, so the allocated text can be freed before the lookup.
      if (!rpFormatItemWithMask(mask, type, item, buffer, capacity, &formatColour)) {
        char16_t* text = tblFormatItemText(r, item, type, object, 0);
        const std::u16string shown = text ? text : u"";
        if (text) kvstg_fee(r->storage, text);
        copy_text(buffer, capacity, kind == 16 ? code_display(codes, shown) : shown);
      }
      if (mask) kvstg_fee(r->storage, mask);
    }
    if (copy && rows) rows->FreeItemCopy(row, d->column, item);
  }

  // Colours and background.
  if (highlighted) SelectTextColor(static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT)), c);
  else SelectTextColor(formatColour ? formatColour : eval_or(r, d->color, 0), c);
  const bool sharedDetail = r->rowsPerDetail > 1;
  // The row band is not highlighted with several rows to a detail, so the cell itself is made
  // opaque in the highlight colour, and draw_cell_text fills it.
  if (sharedDetail && row_selected(r, row) && (label || (!printing && !preview))) {
    gdi::set_bk_mode(c->dc, kvp::OPAQUE);
    c->backMode = 0;
    c->backColor = static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
    gdi::set_bk_color(c->dc, static_cast<std::uint32_t>(c->backColor));
  } else if (!highlighted) {
    SetObjectBackground(&d->background, c, &cell);
  } else {
    // A highlighted row already has its background from the band, so the text is drawn over it
    // without a fill of its own.
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    c->backMode = 1;
  }
  owner->CtrlSetDCColors(c, object, row);

  // Alignment and lines.
  const char16_t* text = buffer;
  const bool querySort = queryMode && (r->optionFlags & RP_OPTION_QUERYSORT);
  // Under query sort a text in row 0 that begins with a parenthesis is shown as a blank, though
  // the buffer keeps it.
  if (querySort && row == 0 && buffer[0] == u'(') {
    text = u" ";
  } else if (showDefinition) {
    format = (format & ~kWordBreak) | kSingleLine;
  } else {
    std::int32_t alignment = eval_or(r, d->alignment, 0);
    if (rightToLeft) {
      char16_t value[8] = {};
      kvp::profile::get_profile_string(u"Row Pane", u"RTL_NoAlignment", u"", value, 8);
      std::u16string v(value);
      for (char16_t& ch : v)
        if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
      // Right-to-left text is set to the right unless the profile says YES or TRUE, in either case
      // of letters; only then does the column's alignment attribute count.
      if (v != u"YES" && v != u"TRUE") alignment = 1;
    }
    if (alignment == 1) format |= kRight;
    else if (alignment == 2) format |= kCenter;
    else if (alignment == 3) format |= kJustify;
  }
  format = OneLineRule(format, height);
  if ((style == RP_EDIT_EDIT && (flags & kEditUseEllipsis)) ||
      (style == RP_EDIT_EDITMASK && (flags & kEditMaskUseEllipsis)))
    format |= kEndEllipsis;
  Rect area = cell;
  // The buttons take their room from area, not from cell, so the text is narrowed while border and
  // background were placed for the full cell.
  if (style == RP_EDIT_EDITMASK) paint_mask_buttons(r, c, d, row, flags, themedFrame, printing || preview, &area);
  if (d->columnFlags & RP_COLFLAG_BITMAPNAME) {
    // The column's text is the name of a picture here, so the buffer is passed on as a name and no
    // text is drawn.
    DrawPicture(row, object, buffer);
    return done();
  }
  const bool autosize = (d->flags & RP_GOB_HEIGHT_AUTOSIZE) != 0;
  // The simple call does for text that is neither autosized nor justified. A shown definition and
  // right-to-left text use it in any case.
  const bool plain = (!autosize && !(format & kJustify)) || showDefinition || rightToLeft;
  if (rightToLeft) format |= kRtlReading;
  draw_cell_text(this, c,
                 CellText{text, area, format, plain, escapement, eval_or(r, d->effects[0], 0), eval_or(r, d->effects[1], 0)});
  return done();
}

// Paints a computed field much like a column, but the row is the current one and the text comes
// from the expression. Returns 0 without an expression or when nothing needs painting.
std::int32_t RPPaintService::VisitCompute(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_COMPUTE || !r || !c) return 0;
  auto* d = static_cast<RPComputeDef*>(object->definition);
  if (!d->expression) return 0;
  const std::int32_t row = r->evaluationRow;
  const bool printing = Printing(), preview = Preview();
  const bool showDefinition = (r->stateFlags & RP_STATE_SHOW_DEFINITION) != 0;
  const bool themedFrame = themed && !printing;
  SelectFont(d->font, c, 0, 0);
  const Rect cell = CellRect(object, row, showDefinition);
  const std::int32_t height = cell.bottom - cell.top;
  const std::int32_t border = eval_or(r, d->border, 0);
  Rect outer{};
  InflateByBorder(border, &cell, &outer);
  const bool escapement = c->font && c->font->logFont.lfEscapement != 0;
  if (!InUpdate(outer) && !escapement) return 0;

  std::int32_t formatColour = 0;
  char16_t* value = nullptr;
  if (showDefinition) {
    value = nullptr;
  } else {
    value = rpExprFormatValueWeb(r, d, &formatColour);
  }
  // The value is copied into a string before it is freed, as both the picture and the text path
  // need it later.
  const std::u16string text = showDefinition ? std::u16string(d->expression->text ? d->expression->text : u"")
                                             : std::u16string(value ? value : u"");
  if (value) kvstg_fee(r->storage, value);
  auto draw_border = [&]() {
    if (!(themedFrame && border == 5)) DrawBorder(c, object, &cell, border, nullptr);
  };
  // The border is drawn after the picture, which could otherwise cover it. While the definition is
  // shown, the expression's text is drawn instead.
  if (d->expression->kind == kPictureExpression && !showDefinition) {
    DrawPicture(row, object, text.c_str());
    draw_border();
    ReleaseObjectFont(d->font, c);
    return 1;
  }
  const bool highlighted = selected_object_row(r, d, row) && r->rowsPerDetail <= 1 && !preview;
  if (highlighted) {
    SelectTextColor(static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT)), c);
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    c->backMode = 1;
  } else {
    SelectTextColor(formatColour ? formatColour : eval_or(r, d->color, 0), c);
    SetObjectBackground(&d->background, c, &cell);
  }
  owner->CtrlSetDCColors(c, object, row);
  const std::int32_t alignment = eval_or(r, d->alignment, 0);
  // The numbers are the flags above combined: 0x810 is kNoPrefix | kWordBreak, to which 0x2 adds
  // right, 0x1 centred and 0x1000 justified alignment.
  std::uint32_t format = alignment == 1 ? 0x812u : alignment == 2 ? 0x811u : alignment == 3 ? 0x1810u : 0x810u;
  if (showDefinition) format = (format & ~(kWordBreak | kRight | kCenter | kJustify)) | kSingleLine;
  format = OneLineRule(format, height);
  // For text the border goes first and the cell's fill and text follow within it, the reverse of
  // the picture path.
  draw_border();
  const bool autosize = (d->flags & RP_GOB_HEIGHT_AUTOSIZE) != 0;
  const bool plain = (!autosize && !(format & kJustify)) || showDefinition;
  draw_cell_text(this, c,
                 CellText{text.c_str(), cell, format, plain, escapement, eval_or(r, d->effects[0], 0),
                          eval_or(r, d->effects[1], 0)});
  ReleaseObjectFont(d->font, c);
  return 1;
}

// Paints a static text for the current row. It decides on one line or several by itself instead of
// calling OneLineRule, because it also has to set the clipping for wrapped text.
std::int32_t RPPaintService::VisitText(RPGob* object) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!object || !object->definition || object->definition->kind != RP_GOB_TEXT || !r || !c || !c->dc) return 0;
  auto* d = static_cast<RPTextDef*>(object->definition);
  const std::int32_t row = r->evaluationRow;
  const bool printing = Printing(), preview = Preview();
  SelectFont(d->font, c, 0, 0);
  const Rect cell = CellRect(object, row, false);
  const std::int32_t border = eval_or(r, d->border, 0);
  Rect outer{};
  InflateByBorder(border, &cell, &outer);
  const bool escapement = c->font && c->font->logFont.lfEscapement != 0;
  if (!InUpdate(outer) && !escapement) return 0;

  const bool highlighted = selected_object_row(r, d, row) && r->rowsPerDetail <= 1 && !preview;
  if (highlighted) {
    SelectTextColor(static_cast<std::int32_t>(gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT)), c);
    gdi::set_bk_mode(c->dc, kvp::TRANSPARENT);
    c->backMode = 1;
  } else {
    SelectTextColor(eval_or(r, d->color, 0), c);
    SetObjectBackground(&d->background, c, &cell);
  }
  const char16_t* value = d->text ? rpEvalStringAttr(r, d->text) : nullptr;
  const std::u16string text = value ? value : u"";
  const std::int32_t alignment = eval_or(r, d->alignment, 0);
  // Unlike columns and computed fields, static text does not set kNoPrefix.
  std::uint32_t format = alignment == 1 ? kRight : alignment == 2 ? kCenter : alignment == 3 ? kJustify : 0u;
  gdi::TextMetric tm{};
  gdi::get_text_metrics(c->dc, &tm);
  const std::int32_t height = cell.bottom - cell.top;
  // The limit is the same one and a half lines: for a text height of 20 a box of 29 gets a single
  // line and one of 30 wraps.
  if (height * 2 < tm.tmHeight * 3) {
    format |= kSingleLine;
    if (printing) format |= kVCenter;
  } else {
    format |= kWordBreak;
    // On paper a borderless text of a free-form report may run past its
    // box unless the report clips printed text.
    const bool gridLike = r->processing == 1 || r->processing == 4 || r->processing == 9;
    // Grid-like reports keep clipping because a cell that ran over would print into its
    // neighbours; a border likewise marks the box as a limit.
    if (printing && !(r->printFlags & RP_PRINT_CLIPTEXT) && border == 0 && !gridLike) format |= kNoClip;
  }
  const bool autosize = (d->flags & RP_GOB_HEIGHT_AUTOSIZE) != 0;
  // Justified text needs the full call only on an opaque background. This has to be worked out
  // before draw_cell_text, which turns backMode from 0 to 1.
  const bool plain = !autosize && !((format & kJustify) && c->backMode == 0);
  draw_cell_text(this, c,
                 CellText{text.c_str(), cell, format, plain, escapement, eval_or(r, d->effects[0], 0),
                          eval_or(r, d->effects[1], 0)});
  // Here the border comes last, over the filled cell and its text.
  DrawBorder(c, object, &cell, border, nullptr);
  ReleaseObjectFont(d->font, c);
  return 1;
}
