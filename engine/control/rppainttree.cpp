// The tree style's drawing over the painted rows: the connecting lines of
// the nodes (dotted on the screen, solid on paper), the expand boxes of the
// group nodes and the node icons, and the bitmap helpers that put screen
// pictures on a printer.
#include <algorithm>
#include <vector>

#include "base/image/osimage.h"
#include "base/seams/seams.h"
#include "engine/control/rppaint.h"
#include "engine/control/rptreepaint.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/rplive.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

// All three channels are equal, so the grey is the same in either byte order. The printed pen and
// the screen dots share it.
constexpr std::uint32_t kLineColour = 0x7A7A7A;
// A detail band colour with this bit does not replace the row colour behind a printed icon.
constexpr std::uint32_t kTransparent = 0x20000000u;

RPTreePainting g_baseTree;
// Never null: it starts at the base object, and the setter turns a null argument back into that
// object, so callers use the reference unchecked.
RPTreePainting* g_tree = &g_baseTree;
KV_SEAM_REGISTER_ONE(g_treePaintingRegistration, "rpSetTreePainting", "treePainting", g_tree == &g_baseTree,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));

// Levels count from 0, and the deepest one holds the leaves. With two levels, nodes at 0 and 1 are
// groups with expand boxes and a node at 2 is a leaf.
bool is_leaf(const RPTreePaintNode* node, std::int16_t levels) { return node->level >= levels; }

}  // namespace

RPTreePainting& rpTreePainting() { return *g_tree; }
// The base object is reported as null, so the result can be handed back later to restore the
// earlier state. No ownership changes hands, and the object passed in must outlive its use here.
RPTreePainting* rpSetTreePainting(RPTreePainting* painting) {
  RPTreePainting* previous = g_tree == &g_baseTree ? nullptr : g_tree;
  g_tree = painting ? painting : &g_baseTree;
  return previous;
}

// Scales a fixed screen length, such as the 9 pixels of an expand box, to the current zoom and
// device. Without an instance the length comes back unchanged.
std::int32_t RPPaintService::TreeUnitsAt100(std::int32_t pixels) const {
  RPInstance* r = instance();
  if (!r) return pixels;
  // The length in report units as the screen shows it unzoomed, then in
  // pixels of the device and zoom in force.
  const std::int16_t zoom = r->zoom, previewZoom = r->previewZoom;
  const std::uint32_t state = r->stateFlags;
  // The conversion reads its settings from the instance, so they are changed for one call. All
  // three must be put back before the second conversion, which has to see the real zoom and
  // printing state.
  r->zoom = 100;
  r->previewZoom = 100;
  r->stateFlags &= ~RP_STATE_PRINTING;
  const std::int32_t units = rpPixelsToUnitsY(r, pixels);
  r->zoom = zoom;
  r->previewZoom = previewZoom;
  r->stateFlags = state;
  const std::int32_t back = rpUnitsToPixelsY(r, units);
  // Rounded up: a zoomed length is never shorter than its share.
  const double exact = pixels * ZoomFactor() *
                       ((state & RP_STATE_PRINTING) && r->dpiY && r->dpiY2 ? static_cast<double>(r->dpiY2) / r->dpiY
                                                                            : 1.0);
  return std::max(back, static_cast<std::int32_t>(exact + 0.999));
}

// Gives the client point on which a node's box or icon is centred. With child set, the point moves
// one level to the right on the same row, which is where the node's icon stands and its children's
// column runs.
void RPPaintService::GetNodePoint(const RPTreePaintNode* node, std::int32_t* x, std::int32_t* y, bool child) {
  RPInstance* r = instance();
  RPTreePaintDefinition def{};
  rpTreePainting().Definition(r, &def);
  const std::int32_t level = node->level + (child ? 1 : 0);
  std::int32_t px = rpUnitsToPixelsX(r, level * def.indent);
  px = rpToClientX(r, px, context && context->rightPane ? 1 : 0);
  // The clamp holds the column within the signed 16-bit range before the scaled offset is added.
  px = std::clamp(px, -32767, 32767) + TreeUnitsAt100(16);
  const std::int32_t s4 = TreeUnitsAt100(4), s9 = TreeUnitsAt100(9);
  const std::int32_t top = node->top, height = node->height;
  // The default is the middle of the row: top 100 and height 20 give 110.
  std::int32_t py = (height + 2 * top) / 2;
  // Top or bottom alignment needs a row tall enough for the box and its margin. With s4 = 4, s9 =
  // 9 and the row above, 4 < 5 holds, so mode 1 gives 108 and mode 2 gives 112. At height 17 the
  // test is 4 < 4, and the box stays centred.
  if (s4 < (height - s9) / 2) {
    if (def.alignMode == 1) py = top + s4 + s9 / 2;
    else if (def.alignMode == 2) py = top + height - s9 / 2 - s4;
  }
  *x = px;
  *y = rpToClientY(r, py, r->detail);
}

void RPPaintService::GetTreeAreaExtent(std::int32_t* top, std::int32_t* bottom) {
  RPInstance* r = instance();
  // The detail band's rectangle as the band layout gave it for this pass
  // (on a page or the preview canvas it is already placed there).
  const Rect band = r && r->detail ? BandRect(r->detail) : Rect{};
  const std::int32_t t = band.top, b = band.bottom;
  *top = std::max(t, 0);
  *bottom = std::max(b, 0);
}

// Expects level or upright lines. The leaf flag makes the line subject to the definition's
// separate switch for leaf lines. If there is no definition, the line is drawn regardless of
// either switch.
void RPPaintService::DrawTreeLine(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, bool leaf) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  RPTreePaintDefinition def{};
  if (rpTreePainting().Definition(r, &def)) {
    if (!def.connectLines) return;
    if (leaf && !def.leafLines) return;
  }
  // Paper gets a real pen, and the old one is selected again before the new one is deleted, as GDI
  // requires.
  if (Printing()) {
    kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, kLineColour);
    kvp::HGDIOBJ old = gdi::select_object(c->dc, pen);
    gdi::move_to_ex(c->dc, x1, y1, nullptr);
    gdi::line_to(c->dc, x2, y2);
    gdi::select_object(c->dc, old);
    gdi::delete_object(pen);
    c->pen = nullptr;
    return;
  }
  // Every second pixel along the line.
  if (x1 != x2) {
    // Dots start at the smaller coordinate whichever way the line was given: from 10 to 15 they
    // fall on 10, 12 and 14.
    const std::int32_t y = std::min(y1, y2);
    for (std::int32_t x = std::min(x1, x2); x <= std::max(x1, x2); x += 2) gdi::set_pixel_v(c->dc, x, y, kLineColour);
  } else {
    for (std::int32_t y = std::min(y1, y2); y <= std::max(y1, y2); y += 2) gdi::set_pixel_v(c->dc, x1, y, kLineColour);
  }
}

// Works in two passes. The nodes in the given rows draw themselves and their links first, then
// lines are added for groups that merely pass through those rows.
std::int32_t RPPaintService::PaintTreeLines(std::int32_t first, std::int32_t last) {
  RPInstance* r = instance();
  RPTreePainting& tree = rpTreePainting();
  RPTreePaintDefinition def{};
  if (!r || !context || !tree.Definition(r, &def)) return 0;
  // One more than the level count, because the leaf level itself is also an index.
  std::vector<bool> marked(static_cast<std::size_t>(def.levels) + 1, false);
  for (std::int32_t row = first; row <= last; ++row) {
    for (const RPTreePaintNode* node = tree.RowNodes(r, row); node; node = node->nextInRow) {
      // The first hidden node ends its row; the nodes chained after it are not drawn or marked.
      if (!tree.IsNodeVisible(r, node)) break;
      if (node->level >= 0 && node->level <= def.levels) marked[static_cast<std::size_t>(node->level)] = true;
      if (def.icons) PaintTreeNodeWithIcon(node, first, last);
      else PaintTreeNode(node, first, last);
    }
  }
  // Groups begun above the first row that go on below the last: their
  // line runs through the whole area.
  if (const RPTreePaintNode* head = tree.RowNodes(r, first)) {
    std::int32_t top = 0, bottom = 0;
    GetTreeAreaExtent(&top, &bottom);
    for (std::int16_t level = 1; level <= def.levels; ++level) {
      // The search stops at the first level that has a node in these rows. Deeper levels are left
      // to the links the nodes drew themselves.
      if (marked[static_cast<std::size_t>(level)]) break;
      const RPTreePaintNode* a = head;
      while (a && a->level > level) a = a->parent;
      // The line is needed when the ancestor at exactly this level has its next sibling below the
      // area. With last = 20, a sibling in row 25 needs it. One in row 18 has already drawn its
      // own line up to the top of the area.
      if (!a || a->level != level || !a->nextSibling || a->nextSibling->row <= last) continue;
      std::int32_t x = 0, y = 0;
      // With icons the line stands in the node's own column, without them in its parent's. A node
      // with no parent then has no column to use and is skipped.
      if (def.icons) GetNodePoint(a, &x, &y, false);
      else if (a->parent) GetNodePoint(a->parent, &x, &y, false);
      else continue;
      DrawTreeLine(x, top, x, bottom, level == def.levels);
    }
  }
  return 1;
}

// The layout without icons: links run down the parent's column and turn off to the node. Each node
// draws the link above itself, and the ones below are added when the next node lies past the last
// row.
std::int32_t RPPaintService::PaintTreeNode(const RPTreePaintNode* node, std::int32_t first, std::int32_t last) {
  RPInstance* r = instance();
  RPTreePaintDefinition def{};
  if (!node || node->height == 0 || !rpTreePainting().Definition(r, &def)) return 0;
  // Half the expand box, so that lines meet its edge and do not cross it.
  const std::int32_t h = TreeUnitsAt100(9) / 2;
  std::int32_t top = 0, bottom = 0;
  GetTreeAreaExtent(&top, &bottom);
  std::int32_t x = 0, y = 0;
  GetNodePoint(node, &x, &y, false);
  const bool leaf = is_leaf(node, def.levels);
  const bool childless = node->firstChild == nullptr;
  if (const RPTreePaintNode* p = node->parent) {
    std::int32_t px = 0, py = 0;
    GetNodePoint(p, &px, &py, false);
    std::int32_t start = 0;
    // The link begins at the previous sibling's height, or just under the parent's box for a first
    // child. If that node lies above the first row, it begins at the top of the area.
    if (const RPTreePaintNode* q = node->previousSibling) {
      std::int32_t qx = 0;
      GetNodePoint(q, &qx, &start, false);
      if (q->row < first) start = top;
    } else {
      start = p->row < first ? top : py + h;
    }
    // The flag passed is whether the node has children, not its level: a group without children
    // follows the leaf line switch yet still gets its box.
    DrawTreeLine(px, start, px, y, childless);
    // A leaf has no box, so its line runs to the point itself. For a group at x = 60 with h = 4 it
    // stops at 56.
    DrawTreeLine(px, y, leaf ? x : x - h, y, childless);
  }
  if (!leaf) DrawTreeExpandBox(node);
  // The next sibling is not painted in this run, so its link is begun here and taken to the
  // bottom. The line belongs to that sibling, hence its children decide the flag.
  if (node->parent && node->nextSibling && node->nextSibling->row > last) {
    std::int32_t px = 0, py = 0;
    GetNodePoint(node->parent, &px, &py, false);
    DrawTreeLine(px, y, px, bottom, node->nextSibling->firstChild == nullptr);
  }
  if (node->firstChild && node->firstChild->row > last)
    DrawTreeLine(x, y + h, x, bottom, node->firstChild->firstChild == nullptr);
  return 1;
}

// The layout with icons: the box stands in the node's own column and the icon one level to the
// right. Children hang from the icon, so vertical links run in the node's own column.
std::int32_t RPPaintService::PaintTreeNodeWithIcon(const RPTreePaintNode* node, std::int32_t first,
                                                   std::int32_t last) {
  RPInstance* r = instance();
  RPTreePaintDefinition def{};
  if (!node || node->height == 0 || !rpTreePainting().Definition(r, &def)) return 0;
  const std::int32_t h = TreeUnitsAt100(9) / 2, g = TreeUnitsAt100(16) / 2;
  std::int32_t top = 0, bottom = 0;
  GetTreeAreaExtent(&top, &bottom);
  std::int32_t x = 0, y = 0, cx = 0, cy = 0;
  GetNodePoint(node, &x, &y, false);
  GetNodePoint(node, &cx, &cy, true);
  const bool leaf = is_leaf(node, def.levels);
  const bool childless = node->firstChild == nullptr;
  const std::int32_t edge = leaf ? x : x + h;
  bool hasStart = false;
  std::int32_t sx = 0, sy = 0;
  // The link starts below the sibling's box, or at its point if it is a leaf. The test for the
  // first row comes last because it replaces the height altogether.
  if (const RPTreePaintNode* q = node->previousSibling) {
    GetNodePoint(q, &sx, &sy, false);
    if (!is_leaf(q, def.levels)) sy += h;
    if (q->row < first) sy = top;
    hasStart = true;
  } else if (const RPTreePaintNode* p = node->parent) {
    // The parent's child point lies in this node's column, and adding half an icon starts the line
    // under the parent's icon.
    GetNodePoint(p, &sx, &sy, true);
    sy += g;
    if (p->row < first) sy = top;
    hasStart = true;
  }
  // Top level nodes are not linked to one another, though each may have a previous sibling. The
  // matching test below keeps the same rule for lines that leave the area.
  if (hasStart && node->level != 0) DrawTreeLine(sx, sy, sx, leaf ? y : y - h, childless);
  // Joins the box's right edge, or the leaf's point, to the left edge of the icon. Both points
  // share one height, so the line is level.
  DrawTreeLine(edge, y, cx - g, cy, childless);
  // Box and icon come after the node's own link so that they lie on top of it.
  if (!leaf) DrawTreeExpandBox(node);
  DrawTreeNodeIcon(node);
  if (node->nextSibling && node->nextSibling->row > last && node->level >= 1)
    DrawTreeLine(x, leaf ? y : y + h, x, bottom, node->nextSibling->firstChild == nullptr);
  if (node->firstChild && node->firstChild->row > last)
    DrawTreeLine(cx, cy + g, cx, bottom, node->firstChild->firstChild == nullptr);
  return 1;
}

// A picture that cannot be loaded still returns 1; 0 is for nodes that have no box.
std::int32_t RPPaintService::DrawTreeExpandBox(const RPTreePaintNode* node) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  RPTreePaintDefinition def{};
  if (!node || node->height == 0 || !rpTreePainting().Definition(r, &def) || is_leaf(node, def.levels)) return 0;
  const std::int32_t side = TreeUnitsAt100(9);
  std::int32_t x = 0, y = 0;
  GetNodePoint(node, &x, &y, false);
  // A reference into the member array, so the loaded picture is kept for later nodes. State 0 uses
  // the first slot and any other state the second. An empty slot is tried again on the next call.
  kvp::HBITMAP& picture = treeStateBitmaps_[node->state == 0 ? 0 : 1];
  if (!picture) picture = osLoadRPTreeStateBitmap(node->state == 0 ? 0 : 1);
  if (!picture) return 1;
  if (!Printing()) {
    osPictureDraw(c->dc, picture, x - side / 2, y - side / 2, side, side);
    return 1;
  }
  // The kept picture is converted for the printer each time. The converted copy is deleted after
  // use, while the kept one stays for the next node.
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP printable = MakePrintableBitmap(screen, picture, c->dc);
  gdi::release_dc(nullptr, screen);
  if (printable) {
    osPictureDraw(c->dc, printable, x - side / 2, y - side / 2, side, side);
    gdi::delete_object(printable);
  }
  return 1;
}

std::int32_t RPPaintService::DrawTreeNodeIcon(const RPTreePaintNode* node) {
  RPInstance* r = instance();
  RPPaintContext* c = context;
  if (!node || node->height == 0 || !r) return 0;
  // Puts the evaluation row back on every way out, including the early returns below.
  struct RowScope {
    RPInstance* r;
    std::int32_t saved;
    ~RowScope() { r->evaluationRow = saved; }
  } scope{r, r->evaluationRow};
  // The icon name and the band colour further down must be evaluated for the node's own row, not
  // the row the caller is on.
  r->evaluationRow = node->row;
  const std::int32_t side = TreeUnitsAt100(16);
  std::int32_t cx = 0, cy = 0;
  GetNodePoint(node, &cx, &cy, true);
  // The far edges are counted from the near ones, so an odd side is not lost to halving: side 25
  // around 100 gives 88 to 113.
  const Rect rect{cx - side / 2, cy - side / 2, cx - side / 2 + side, cy - side / 2 + side};
  const std::u16string name = rpTreePainting().IconName(r, node);
  if (name.empty()) return 0;
  // The name is tried as an image first; if that gives nothing, the same name is loaded as an
  // icon.
  if (OS_IMAGE* image = CreateImage(name.c_str(), side, side, nullptr, 0, 0)) {
    if (Printing()) osImagePrint(image, c->dc, rect.left, rect.top);
    else osImageDraw(image, c->dc, rect.left, rect.top);
    osImageDestroy(image);
    return 1;
  }
  kvp::HICON icon = osLoadIcon(r->storage, r->pool, nullptr, name.c_str(), 0, nullptr, 0);
  if (!icon) return 0;
  if (!Printing()) {
    gdi::draw_icon_ex(c->dc, rect.left, rect.top, icon, side, side, 0, nullptr, kvp::DI_NORMAL);
  } else {
    // On paper the icon goes on its row's colour first.
    std::uint32_t colour = static_cast<std::uint32_t>(r->back.color);
    // The band's own colour wins over the general one if it is set and not transparent.
    if (r->detail && r->detail->backgroundValues[1]) {
      const auto own = static_cast<std::uint32_t>(rpEvalLongAttr(r, r->detail->backgroundValues[1]));
      if (!(own & kTransparent)) colour = own;
    }
    kvp::HBITMAP onColour = IconToBitmap(icon, side, side, rpResolveColor(colour));
    kvp::HDC screen = gdi::get_dc(nullptr);
    // Either bitmap may be null, and the steps below check each one. The function still returns 1
    // in that case, with no icon on the paper.
    kvp::HBITMAP printable = onColour ? MakePrintableBitmap(screen, onColour, c->dc) : nullptr;
    gdi::release_dc(nullptr, screen);
    if (printable) osPictureDraw(c->dc, printable, rect.left, rect.top, side, side);
    if (printable) gdi::delete_object(printable);
    if (onColour) gdi::delete_object(onColour);
  }
  gdi::destroy_icon(icon);
  return 1;
}

// Copies a bitmap through device independent bits into one made for the target. The caller deletes
// the result. The source must not be selected into a device context, since GetDIBits requires
// that.
kvp::HBITMAP RPPaintService::MakePrintableBitmap(kvp::HDC screen, kvp::HBITMAP bitmap, kvp::HDC target) {
  gdi::BitmapDesc d{};
  if (!bitmap || !gdi::get_object(bitmap, sizeof d, &d)) return nullptr;
  // The header with room for 256 colours.
  std::vector<std::uint8_t> block(40 + 256 * 4, 0);
  auto* info = reinterpret_cast<gdi::BitmapInfo*>(block.data());
  info->bmiHeader.biSize = 40;
  info->bmiHeader.biWidth = d.bmWidth;
  info->bmiHeader.biHeight = d.bmHeight;
  info->bmiHeader.biPlanes = 1;
  // Anything deeper than one bit is read as 8 bits with a colour table, so a 32-bit picture is
  // reduced to at most 256 colours. That is why the block holds 40 + 1024 bytes.
  info->bmiHeader.biBitCount = static_cast<std::uint16_t>(d.bmPlanes * d.bmBitsPixel > 1 ? 8 : 1);
  // With no buffer given, this call fills in the header, including the image size.
  gdi::get_dib_bits(screen, bitmap, 0, static_cast<std::uint32_t>(d.bmHeight), nullptr, info, kvp::DIB_RGB_COLORS);
  std::uint32_t size = info->bmiHeader.biSizeImage;
  // If the size was left at 0, it is worked out with rows padded to four bytes: 9 pixels at 8 bits
  // give (72 + 31) / 32 = 3 words, or 12 bytes a row.
  if (size == 0)
    size = static_cast<std::uint32_t>(((info->bmiHeader.biBitCount * d.bmWidth + 31) / 32) * 4 * d.bmHeight);
  std::vector<std::uint8_t> bits(size);
  // The second call delivers the pixels and the colour table, and both are needed to create the
  // new bitmap.
  gdi::get_dib_bits(screen, bitmap, 0, static_cast<std::uint32_t>(d.bmHeight), bits.data(), info, kvp::DIB_RGB_COLORS);
  return gdi::create_di_bitmap(target, &info->bmiHeader, kvp::CBM_INIT, bits.data(), info, kvp::DIB_RGB_COLORS);
}

// Flattens an icon onto a solid colour and returns a bitmap that the caller must delete.
kvp::HBITMAP RPPaintService::IconToBitmap(kvp::HICON icon, std::int32_t width, std::int32_t height,
                                          std::uint32_t colour) {
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC memory = gdi::create_compatible_dc(screen);
  // Made from the screen and not from the memory context, which starts with a monochrome bitmap
  // and would yield a monochrome result.
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(screen, width, height);
  kvp::HGDIOBJ old = gdi::select_object(memory, bitmap);
  kvp::HBRUSH brush = gdi::create_solid_brush(colour);
  const Rect all{0, 0, width, height};
  // The fill must come before the icon, so that the icon's transparent parts show the colour and
  // not undefined pixels.
  gdi::fill_rect(memory, &all, brush);
  gdi::delete_object(brush);
  gdi::draw_icon_ex(memory, 0, 0, icon, width, height, 0, nullptr, kvp::DI_NORMAL);
  // Taking the bitmap out of the context lets it outlive the context and be read by
  // MakePrintableBitmap.
  gdi::select_object(memory, old);
  gdi::delete_dc(memory);
  gdi::release_dc(nullptr, screen);
  return bitmap;
}
