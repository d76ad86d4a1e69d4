// One paint of a graph and the picture it leaves: the order of the steps,
// the off-screen bitmap that repeated shows copy, the unbuffered paint and
// the copy to the clipboard.
#include "engine/graph/bgrcanvas.h"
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

void BGRGraph::DropBitmap() {
  if (bitmap) kvp::gdi::delete_object(bitmap);
  bitmap = nullptr;
  dirty = 1;
}

void BGRGraph::DrawBackground() {
  const std::uint32_t bk = GetColor(BGR_BKCOLOR);
  if (bk & BGR_TRANSPARENT) return;
  kvp::HBRUSH brush = kvp::gdi::create_solid_brush(bk & 0xFFFFFF);
  const kvp::gdi::Rect r{0, 0, width, height};
  kvp::gdi::fill_rect(canvas->drawDc, &r, brush);
  kvp::gdi::delete_object(brush);
}

std::int32_t BGRGraph::DrawTitle() {
  BGRDisplayAttr* a = title->Attributes();
  BGRValue* value = nullptr;
  if (!anchor || bgrValueFromItem(this, a, anchor, 1, computeColumns[0], &value) != 0 || !value) return -1;
  auto* part = bgrNew<BGRTextPart>(Owner(), canvas, this, value, layout.x[0], layout.y[0], layout.w[0],
                                   layout.h[0], 0);
  if (!part) {
    bgrDelete(value);
    return -1;
  }
  part->hitCodes[0] = part->hitCodes[1] = 4;
  part->depth = -1;
  return 0;
}

std::int32_t BGRGraph::Draw() {
  new3D = 0;  // no outside 3D chart library in this build: the engine draws 3D itself
  drawn = 0;
  marginX = static_cast<std::int32_t>(width * 0.08 + 0.5);
  marginY = static_cast<std::int32_t>(height * 0.08 + 0.5);
  ScaleAxes();
  ScaleFontsToSize();
  bgrpaint::Run(canvas, bgrpaint::kClear, canvas->attrDc, canvas->drawDc);
  if (CreateAnchor(0) == 0) AnchorSetGraphValues();
  const std::int32_t laid = ComputeLayout(canvas->attrDc, canvas->drawDc);
  canvas->view.Build(bgrViewInputs(*this, layout.w[2], layout.h[2], layout.w[6], centreX, centreY));
  AdjustLayout3D();
  DrawBackground();
  DrawTitle();
  LayoutLegend();
  // Axes and chart only where the layout fits (the axes are not drawn by
  // this build yet).
  if (laid == 0 && baseKind == BGR_KIND_COLUMN) {
    if (threeD)
      Layout3DColumns();
    else if (stacked)
      LayoutStackedColumns();
    else
      LayoutColumns();
  }
  if (laid == 0 && baseKind == BGR_KIND_PIE && !threeD) LayoutPie();
  if (laid == 0 && baseKind == BGR_KIND_LINE && !threeD) LayoutLines(false);
  // The overlay series as lines over the columns.
  if (laid == 0 && baseKind == BGR_KIND_COLUMN && !threeD && !chart3d) LayoutLines(true);
  bgrpaint::Run(canvas, bgrpaint::kRebuild, canvas->attrDc, canvas->drawDc);
  drawn = 1;
  ++draws;
  DestroyAnchor();
  return 0;
}

std::int32_t BGRGraph::RenderOffscreen(kvp::HDC dc) {
  kvp::HDC memory = kvp::gdi::create_compatible_dc(dc);
  Contexts use(canvas, dc, memory);
  if (!bitmap) bitmap = kvp::gdi::create_compatible_bitmap(dc, width, height);
  if (!bitmap || !memory) {
    if (memory) kvp::gdi::delete_dc(memory);
    dirty = 1;
    return -1;
  }
  kvp::HGDIOBJ old = kvp::gdi::select_object(memory, bitmap);
  if (GetColor(BGR_BKCOLOR) & BGR_TRANSPARENT)
    kvp::usr::send_message(kvp::usr::get_parent(window), kPaintBackground, reinterpret_cast<kvp::WPARAM>(memory),
                           reinterpret_cast<kvp::LPARAM>(window));
  Draw();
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
  if (bitmap && (w != width || h != height)) {
    DropBitmap();
    Drop3D();
  }
  AdoptSize(w, h);
  kvp::HCURSOR previous = kvp::usr::set_cursor(kvp::usr::load_stock_cursor(kvp::IDC_WAIT));
  kvp::usr::show_cursor(true);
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
  kvp::gdi::set_viewport_org_ex(target, x, y, &origin);
  {
    Contexts use(canvas, attrDc, target);
    Draw();
  }
  kvp::gdi::set_viewport_org_ex(target, origin.x, origin.y, nullptr);
  Drop3D();
  return 0;
}

std::int32_t BGRGraph::CopyToClipboard() {
  kvp::HDC windowDc = kvp::gdi::get_dc(window);
  if ((!bitmap || dirty) && RenderOffscreen(windowDc) != 0) {
    kvp::gdi::release_dc(window, windowDc);
    return -1;
  }
  kvp::HDC from = kvp::gdi::create_compatible_dc(windowDc);
  kvp::HDC to = kvp::gdi::create_compatible_dc(windowDc);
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
    if (kvp::clip::empty_clipboard()) handed = kvp::clip::set_clipboard_data(kvp::CF_BITMAP, copy) != nullptr;
    kvp::clip::close_clipboard();
  }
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

std::int32_t BGR_UpdateGraph(BGRGraph* g, kvp::HDC dc) { return g ? g->RenderOffscreen(dc) : -1; }

std::int32_t BGR_Clipboard(BGRGraph* g) { return g ? g->CopyToClipboard() : -1; }
