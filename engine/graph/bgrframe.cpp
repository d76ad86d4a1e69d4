// One paint of a graph and the picture it leaves: the order of the steps,
// the off-screen bitmap that repeated shows copy, the unbuffered paint and
// the copy to the clipboard.
#include "engine/buildvariant.h"
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgr3d.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"
#include "platform/clipboard/clipboard.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"

namespace {

// Asks a graph window's parent to paint the background under a graph
// whose own background is transparent: the memory context as word
// parameter, the graph window as long parameter.
constexpr std::uint32_t kPaintBackground = 2060;

// Draws with the canvas's contexts set for the duration.
struct Contexts {
  // The initialisers read the canvas's two contexts before the body overwrites them, so the
  // destructor can put the earlier pair back on whatever path the scope is left, and such scopes
  // may nest. The canvas must outlive the object.
  Contexts(BGRCanvas* c, kvp::HDC attr, kvp::HDC draw) : canvas(c), attrDc(c->attrDc), drawDc(c->drawDc) {
    c->attrDc = attr;
    c->drawDc = draw;
  }
  ~Contexts() {
    canvas->attrDc = attrDc;
    canvas->drawDc = drawDc;
  }
  BGRCanvas* canvas;
  kvp::HDC attrDc, drawDc;
};

}  // namespace

// Clearing the pointer makes RenderOffscreen create a bitmap at the width and height in force by
// then, and dirty makes the next show draw it. A graph without a bitmap is only marked dirty.
void BGRGraph::DropBitmap() {
  if (bitmap) kvp::gdi::delete_object(bitmap);
  bitmap = nullptr;
  dirty = 1;
}

void BGRGraph::DrawBackground() {
  // One value carries both the colour and the transparent flag, so the brush below takes only the
  // low 24 bits.
  const std::uint32_t bk = GetColor(BGR_BKCOLOR);
  // The second build fills a transparent background with its colour.
  if (!kvengine::kSecondBuild && (bk & BGR_TRANSPARENT)) return;
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(bk & 0xFFFFFF);
  const kvp::gdi::Rect r{0, 0, width, height};
  kvp::gdi::fill_rect(canvas->drawDc, &r, brush);
  kvp::gdi::delete_object(brush);
}

namespace {

// Drops the text part registered with a clicked-object code.
void drop_text_part(BGRCanvas* canvas, std::int32_t code) {
  // Indexes run from 1. Counting down keeps the indexes still to be visited valid if a delete
  // takes the part out of the list. Parts of other kinds stay even when they carry the same code.
  for (std::int32_t i = canvas->parts ? canvas->parts->Count() : 0; i >= 1; --i) {
    auto* part = static_cast<BGRDrawnPart*>(canvas->parts->Get(i));
    if (part && (part->Kind() == 7 || part->Kind() == 16) && part->hitCodes[0] == code) bgrDelete(part);
  }
}

}  // namespace

// Replaces the title part by one with the text the anchor now gives. The old part goes first, so a
// return of -1 for want of an anchor, a value or memory leaves the graph with no title part.
std::int32_t BGRGraph::DrawTitle() {
  drop_text_part(canvas, 4);
  BGRDisplayAttr* a = title->Attributes();
  BGRValue* value = nullptr;
  if (!anchor || bgrValueFromItem(this, a, anchor, 1, computeColumns[0], &value) != 0 || !value) return -1;
  auto* part = bgrNew<BGRTextPart>(Owner(), canvas, this, value, layout.x[0], layout.y[0], layout.w[0],
                                   layout.h[0], 0);
  // Until a part has taken it, the value belongs to this method and has to be deleted here.
  if (!part) {
    bgrDelete(value);
    return -1;
  }
  // Code 4 is what drop_text_part looks for at the next call; without it old titles would pile up
  // in the part list.
  part->hitCodes[0] = part->hitCodes[1] = 4;
  part->depth = -1;
  // Draw sets drawn to 0 before it calls this method, so during a paint the title is only
  // registered here and the block is skipped.
  if (drawn) {
    // Outside a paint: the title area of the picture is painted again.
    const std::uint32_t bk = GetColor(BGR_BKCOLOR);
    if (!(bk & BGR_TRANSPARENT) && canvas->drawDc) {
      kvp::HBRUSH brush = kvp::gdi::create_solid_brush(bk & 0xFFFFFF);
      const kvp::gdi::Rect r{layout.x[0], layout.y[0], layout.x[0] + layout.w[0], layout.y[0] + layout.h[0]};
      kvp::gdi::fill_rect(canvas->drawDc, &r, brush);
      kvp::gdi::delete_object(brush);
    }
    part->Build(true);
  }
  return 0;
}

// Answers 1 when there is no up-to-date picture to paint into, -1 when no context could be set up,
// otherwise what DrawTitle answers. Neither the layout nor the draw count changes.
std::int32_t BGRGraph::RepaintTitle() {
  if (!drawn || !bitmap || dirty) return 1;
  // The cached picture in a memory context that measures and draws.
  kvp::HDC screen = kvp::gdi::get_dc(window);
  kvp::HDC memory = kvp::gdi::create_compatible_dc(screen);
  kvp::gdi::release_dc(window, screen);
  kvp::HGDIOBJ old = memory ? kvp::gdi::select_object(memory, bitmap) : nullptr;
  std::int32_t result = -1;
  if (old) {
    // This scope ends before the memory context is deleted, so the canvas gets its former contexts
    // back while both are still alive.
    Contexts use(canvas, memory, memory);
    // An anchor that already exists belongs to the caller and is left alone; only one made here is
    // destroyed below.
    const bool own = !anchor;
    if (own && CreateAnchor(0) == 0) AnchorSetGraphValues();
    if (anchor) title->WriteItem(anchor, 1, 1);
    result = DrawTitle();
    if (own) DestroyAnchor();
    kvp::gdi::select_object(memory, old);
  }
  if (memory) kvp::gdi::delete_dc(memory);
  return result;
}

namespace {

// In depth the axes' autosized values shrink with the view: (Depth + 2) / 3.
void scale_axis_fonts_3d(BGRGraph* g) {
  const double factor = (g->depth + 2) / 3;
  for (BGRAxis* a : g->axes)
    if (a && a->valueAttr && a->valueAttr->autosize)
      a->valueAttr->font.lfHeight = static_cast<std::int32_t>(a->valueAttr->font.lfHeight * factor + 0.5);
}

}  // namespace

// Places the titles of the axes, two in a flat chart and three in depth. A title that can't be
// made is skipped: the answers of the inner function are not looked at and the method still
// returns 0.
std::int32_t BGRGraph::DrawAxisTitles() {
  if (BGR3DIsActive(this)) return 0;
  const bool bar = baseKind == BGR_KIND_BAR;
  // One title: its code, text part and area, and in 3D its anchor (the
  // reference point moved onto the projected axis).
  const auto title = [&](std::int32_t code, std::int32_t part, std::int32_t area, std::int32_t z,
                         auto anchorOf) -> std::int32_t {
    drop_text_part(canvas, code);
    BGRDisplayAttr* a = TextPart(part);
    BGRValue* value = nullptr;
    // Text parts count from 1 and their columns from 0: part 3 reads computeColumns[2]. Column 0
    // is the graph's own title.
    if (!anchor || !a || bgrValueFromItem(this, a, anchor, 1, computeColumns[part - 1], &value) != 0 || !value)
      return -1;
    const std::int32_t x = layout.x[area], y = layout.y[area], w = layout.w[area], h = layout.h[area];
    BGRDrawnPart* p;
    if (threeD) {
      char16_t text[4096];
      std::int32_t length = 0, rx = x, ry = y;
      // A value that can't be formatted is measured as an empty text; its part is still created.
      if (value->Format(text, 4096, &length) != 0) text[0] = 0;
      a->PlaceText(canvas->attrDc, canvas->drawDc, text, w, h, &rx, &ry);
      const BGRPoint3 at = anchorOf(rx, ry);
      auto* t = bgrNew<BGRTextPart3D>(Owner(), canvas, this, value, BGRPoint3{at.x, at.y, z}, 88, 88);
      // The offset from the anchor point is kept apart, so the text holds its distance in pixels
      // wherever the point is projected. With the text at (120, 260) and ya = 250 the first title
      // gets the point (120, 250), dx = 0 and dy = 10.
      if (t) {
        t->dx = rx - at.x;
        t->dy = ry - at.y;
      }
      p = t;
    } else {
      p = bgrNew<BGRTextPart>(Owner(), canvas, this, value, x, y, w, h, 0);
    }
    if (!p) {
      bgrDelete(value);
      return -1;
    }
    p->hitCodes[0] = p->hitCodes[1] = code;
    p->depth = threeD ? BGR_NO_DEPTH : -1;
    return 0;
  };
  // The view decides which edge the titles hang on: up takes the bottom of area 6 instead of its
  // top, left takes the left side of area 7 instead of its right.
  const bool up = !ViewFromBelow() && elevation < 0;
  const bool left = !ViewFromRight() && rotation > 0;
  const std::int32_t ya = up ? layout.y[6] + layout.h[6] : layout.y[6];
  const std::int32_t xa = left ? layout.x[7] : layout.x[7] + layout.w[7];
  // In a bar chart the two titles change places: area 3 then shows part 4 with code 7, and area 4
  // shows part 3 with code 6. Code and text stay paired, so a click still names the right title.
  title(bar ? 7 : 6, bar ? 4 : 3, 3, 0, [&](std::int32_t rx, std::int32_t) { return BGRPoint3{rx, ya, 0}; });
  title(bar ? 6 : 7, bar ? 3 : 4, 4, 0, [&](std::int32_t, std::int32_t ry) { return BGRPoint3{xa, ry, 0}; });
  if (threeD) {
    // Whole-number arithmetic: a tick length of 5 gives a gap of 7, and the title moves 14 pixels
    // past the right side of area 8 when left holds.
    const std::int32_t gap = axes[BGR_AXIS_SERIES]->majorTicLength * 3 / 2;
    const std::int32_t xs = left ? layout.x[8] + layout.w[8] + 2 * gap : layout.x[8];
    title(5, 2, 5, DepthPixels(), [&](std::int32_t, std::int32_t ry) { return BGRPoint3{xs, ry, 0}; });
  }
  return 0;
}

void BGRGraph::DrawChart() {
  // The outside library draws the chart with its axes and titles.
  if (BGR3DIsActive(this)) {
    BGR3DBuild(this);
    return;
  }
  DrawAxesBeforeChart();
  if (baseKind != BGR_KIND_PIE) DrawAxisTitles();
  switch (baseKind) {
    case BGR_KIND_AREA:
      threeD ? Layout3DArea() : LayoutArea();
      DrawAxesAfterChart();
      break;
    case BGR_KIND_BAR:
      threeD ? Layout3DBars() : stacked ? LayoutStackedBars() : LayoutBars();
      DrawAxesAfterChart();
      break;
    case BGR_KIND_COLUMN:
      threeD ? Layout3DColumns() : stacked ? LayoutStackedColumns() : LayoutColumns();
      DrawAxesAfterChart();
      break;
    case BGR_KIND_LINE:
      if (threeD) {
        Layout3DLines(false);
        DrawAxesAfterChart();
      } else {
        // Flat lines and scatter points come after this step, while the other kinds with axes lay
        // out their own parts first. The order of the calls is the order in which the parts are
        // registered.
        DrawAxesAfterChart();
        LayoutLines(false);
      }
      break;
    case BGR_KIND_PIE:
      threeD ? Layout3DPie() : LayoutPie();
      break;
    case BGR_KIND_SCATTER:
      DrawAxesAfterChart();
      LayoutScatter();
      break;
    default:
      break;
  }
  if (chart3d) return;
  // The overlay series as lines over the chart.
  if (baseKind == BGR_KIND_BAR)
    threeD ? Layout3DBarOverlays() : LayoutBarOverlays();
  else if (baseKind == BGR_KIND_AREA || baseKind == BGR_KIND_COLUMN)
    threeD ? Layout3DLines(true) : LayoutLines(true);
}

// Runs one whole paint into the contexts the caller has set on the canvas. The layout has to be
// known before the view is built from it, and the view before the layout is adjusted for depth.
std::int32_t BGRGraph::Draw() {
  BGR3DCheckAvailable(this);
  drawn = 0;
  // Eight per cent of each side, rounded: 400 by 300 gives margins of 32 and 24.
  marginX = static_cast<std::int32_t>(width * 0.08 + 0.5);
  marginY = static_cast<std::int32_t>(height * 0.08 + 0.5);
  ScaleAxes();
  // The stack total is worked out once for the whole paint. The flag is cleared at the end, since
  // the data may change before the next one.
  paintTotal = bgrStackTotals(this).total;
  paintTotalKnown = true;
  bgrBeginMeasuring();
  ScaleFontsToSize();
  bgrpaint::Run(canvas, bgrpaint::kClear, canvas->attrDc, canvas->drawDc);
  // Titles read their texts through this anchor, so it has to exist before DrawTitle and lasts
  // until the end of the paint.
  if (CreateAnchor(0) == 0) AnchorSetGraphValues();
  const std::int32_t laid = ComputeLayout(canvas->attrDc, canvas->drawDc);
  canvas->view.Build(bgrViewInputs(*this, layout.w[2], layout.h[2], layout.w[6], centreX, centreY));
  AdjustLayout3D();
  if (threeD) scale_axis_fonts_3d(this);
  DrawBackground();
  DrawTitle();
  LayoutLegend();
  // A negative layout result or 1001 leaves the chart out. Background, title and legend are still
  // drawn, and the paint counts as done.
  if (laid >= 0 && laid != 1001) DrawChart();
  bgrpaint::Run(canvas, bgrpaint::kRebuild, canvas->attrDc, canvas->drawDc);
  drawn = 1;
  ++draws;
  paintTotalKnown = false;
  bgrEndMeasuring();
  DestroyAnchor();
  return 0;
}

std::int32_t BGRGraph::RenderOffscreen(kvp::HDC dc) {
  kvp::HDC memory = kvp::gdi::create_compatible_dc(dc);
  Contexts use(canvas, dc, memory);
  // The bitmap is made to match dc, not memory: a new memory context holds a monochrome bitmap,
  // and one made to match it would have no colours. A bitmap already there is reused.
  if (!bitmap) bitmap = kvp::gdi::create_compatible_bitmap(dc, width, height);
  if (!bitmap || !memory) {
    if (memory) kvp::gdi::delete_dc(memory);
    dirty = 1;
    return -1;
  }
  kvp::HGDIOBJ old = kvp::gdi::select_object(memory, bitmap);
  // The message is sent only once the bitmap is selected, so the parent paints into the picture,
  // and it returns before Draw puts the graph on top.
  if (GetColor(BGR_BKCOLOR) & BGR_TRANSPARENT)
    kvp::usr::send_message(kvp::usr::get_parent(window), kPaintBackground, reinterpret_cast<kvp::WPARAM>(memory),
                           reinterpret_cast<kvp::LPARAM>(window));
  Draw();
  // A bitmap can be selected into one context at a time, so it is released here for Show and
  // CopyToClipboard to select.
  kvp::gdi::select_object(memory, old);
  kvp::gdi::delete_dc(memory);
  dirty = 0;
  return 0;
}

std::int32_t BGRGraph::AdoptSize(std::int32_t w, std::int32_t h) {
  bgrSetDefaultFontHeight(static_cast<std::int16_t>(height) / 20);
  if (h != height) SetSize(width, h);
  if (w != width) SetSize(w, height);
  return 0;
}

std::int32_t BGRGraph::Show(kvp::HDC attrDc, kvp::HDC target, std::int32_t x, std::int32_t y, std::int32_t w,
                            std::int32_t h) {
  // The comparison needs the old size, so it has to come before AdoptSize overwrites width and
  // height.
  if (bitmap && (w != width || h != height)) {
    DropBitmap();
    Drop3D();
  }
  AdoptSize(w, h);
  kvp::HCURSOR previous = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  // The cursor's display state is a counter, so this call needs its counterpart at the end.
  kvp::usr::show_cursor(true);
  // The result is not checked: if no bitmap could be made, the test below falls back to painting
  // straight into the target.
  if (!bitmap || dirty) RenderOffscreen(attrDc);
  if (bitmap) {
    kvp::HDC memory = kvp::gdi::create_compatible_dc(attrDc);
    kvp::HGDIOBJ old = kvp::gdi::select_object(memory, bitmap);
    kvp::gdi::bit_blt(target, x, y, width, height, memory, 0, 0, kvp::SRCCOPY);
    kvp::gdi::select_object(memory, old);
    kvp::gdi::delete_dc(memory);
  } else {
    ShowDirect(attrDc, target, x, y, w, h);
  }
  kvp::usr::show_cursor(false);
  kvp::usr::set_cursor(previous);
  return 0;
}

std::int32_t BGRGraph::ShowDirect(kvp::HDC attrDc, kvp::HDC target, std::int32_t x, std::int32_t y, std::int32_t w,
                                  std::int32_t h) {
  Drop3D();
  AdoptSize(w, h);
  kvp::gdi::Point origin{};
  // Draw paints from (0, 0), so the origin is moved instead: with x = 50 and y = 60 the graph's
  // first pixel lands on (50, 60). The old origin is put back afterwards.
  kvp::gdi::set_viewport_org_ex(target, x, y, &origin);
  {
    Contexts use(canvas, attrDc, target);
    Draw();
  }
  kvp::gdi::set_viewport_org_ex(target, origin.x, origin.y, nullptr);
  Drop3D();
  return 0;
}

// Answers -1 when the picture can't be drawn and -2 when the clipboard can't be opened; 0 means
// that it was opened. A missing or outdated picture is drawn first.
std::int32_t BGRGraph::CopyToClipboard() {
  kvp::HDC windowDc = kvp::gdi::get_dc(window);
  if ((!bitmap || dirty) && RenderOffscreen(windowDc) != 0) {
    kvp::gdi::release_dc(window, windowDc);
    return -1;
  }
  kvp::HDC from = kvp::gdi::create_compatible_dc(windowDc);
  kvp::HDC to = kvp::gdi::create_compatible_dc(windowDc);
  // The clipboard becomes the owner of the bitmap it accepts, so it gets a copy and the graph
  // keeps its cached one.
  kvp::HBITMAP copy = kvp::gdi::create_compatible_bitmap(windowDc, width, height);
  kvp::HGDIOBJ oldFrom = kvp::gdi::select_object(from, bitmap);
  kvp::HGDIOBJ oldTo = kvp::gdi::select_object(to, copy);
  kvp::gdi::bit_blt(to, 0, 0, width, height, from, 0, 0, kvp::SRCCOPY);
  kvp::gdi::select_object(from, oldFrom);
  kvp::gdi::select_object(to, oldTo);
  kvp::gdi::release_dc(window, windowDc);
  const bool opened = kvp::clip::open_clipboard(window);
  bool handed = false;
  if (opened) {
    // Emptying makes this window the clipboard's owner, which has to come before the data is set.
    if (kvp::clip::empty_clipboard()) handed = kvp::clip::set_clipboard_data(kvp::CF_BITMAP, copy) != nullptr;
    kvp::clip::close_clipboard();
  }
  // A copy that was not accepted still belongs to this method.
  if (!handed && copy) kvp::gdi::delete_object(copy);
  kvp::gdi::delete_dc(from);
  kvp::gdi::delete_dc(to);
  return opened ? 0 : -2;
}

std::int32_t BGR_ShowGraph(BGRGraph* g, kvp::HDC dc, std::int32_t x, std::int32_t y, std::int32_t w,
                           std::int32_t h) {
  return g ? g->Show(dc, dc, x, y, w, h) : -1;
}

std::int32_t BGR_ShowGraphDirect(BGRGraph* g, kvp::HDC attrDc, kvp::HDC target, std::int32_t x, std::int32_t y,
                                 std::int32_t w, std::int32_t h) {
  return g ? g->ShowDirect(attrDc, target, x, y, w, h) : -1;
}

// Draws again even when the cached picture is up to date, and shows nothing: the next
// BGR_ShowGraph of the same size copies the result.
std::int32_t BGR_UpdateGraph(BGRGraph* g, kvp::HDC dc) { return g ? g->RenderOffscreen(dc) : -1; }

std::int32_t BGR_Clipboard(BGRGraph* g) { return g ? g->CopyToClipboard() : -1; }
