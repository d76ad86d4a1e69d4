/*
 * Turns freely placed report objects into one HTML table whose columns are shared by all bands.
 * BeginDocument measures the objects into cells, pushes overlapping cells of a band apart and
 * derives the column boundaries; CreateRegion then gives a band its own rows and a grid of
 * entries, and Render walks that grid for each data row it is asked for. The cells vector is the
 * shared state: grid entries are indices into it, so regions depend on it staying unchanged after
 * the layout. The columns must exist before a region is created, because the region copies the
 * column count when constructed. Two further writers produce a plain data table and a code table
 * list without using the grid.
 */
#include "engine/web/rphtmltablelayout.h"

#include <algorithm>
#include <memory>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/expr/rpattr.h"
#include "engine/web/rphtmltags.h"
#include "platform/gdi/syscolor.h"

namespace {

// One vertical side of a cell: trailing is 1 for the right side and 0 for the left. The cell is
// named by index, so the edge stays valid while the cell's coordinates change.
struct Edge {
  std::int32_t trailing;
  std::size_t cell;
};

// The bands of the report in the order the layout visits them.
std::vector<RPBandDef*> report_bands(const RPInstance* r) {
  // The order here fixes the order of the cells and therefore the index each one gets in the grid.
  std::vector<RPBandDef*> bands;
  for (RPBandDef* h = r->header; h; h = h->next) bands.push_back(h);
  for (RPBandDef* b : {r->detail, r->footer, r->summary})
    if (b) bands.push_back(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    if (g->headerBand) bands.push_back(g->headerBand);
    if (g->trailerBand) bands.push_back(g->trailerBand);
  }
  return bands;
}

// Finds the runtime object by identity of its definition. Null comes back when there is no report,
// band or match, and the callers then go on without measurements.
RPGob* gob_of(RPInstance* r, RPObjectDef* object) {
  RPBand* band = r && r->report ? r->report->FindBand(object->band) : nullptr;
  for (RPGob* g = band ? band->first : nullptr; g; g = g->next)
    if (g->definition == object) return g;
  return nullptr;
}

// An unbalanced search tree of the active cells keyed by top, each node
// with the largest bottom below it.
class ActiveSet {
 public:
  // The set keeps a reference and reads top and bottom from the cells on demand. A cell's vertical
  // position must therefore not change while it is in the tree; SweepBand keeps to this by
  // building a new set after every resolved overlap.
  explicit ActiveSet(std::vector<RPTableCell>& cells) : cells_(cells) {}
  void Insert(std::size_t cell) {
    auto node = std::make_unique<Node>(Node{cell, Bottom(cell), nullptr, nullptr, nullptr});
    Node* n = node.get();
    nodes_.push_back(std::move(node));
    if (!root_) {
      root_ = n;
      return;
    }
    Node* at = root_;
    for (;;) {
      // Each node passed on the way down will have the new cell below it, so its largest bottom is
      // raised before descending. Equal tops go to the right.
      at->maxBottom = std::max(at->maxBottom, n->maxBottom);
      Node*& next = Top(cell) < Top(at->cell) ? at->left : at->right;
      if (!next) {
        next = n;
        n->parent = at;
        return;
      }
      at = next;
    }
  }
  void Remove(std::size_t cell) {
    Node* n = Find(root_, cell);
    if (!n) return;
    // A node with two children takes over the cell of its in-order successor, and the successor,
    // which has no left child, is unlinked instead. The unlinked node stays owned by nodes_ until
    // the set is destroyed.
    if (n->left && n->right) {
      Node* successor = n->right;
      while (successor->left) successor = successor->left;
      n->cell = successor->cell;
      n = successor;
    }
    Node* child = n->left ? n->left : n->right;
    if (child) child->parent = n->parent;
    if (!n->parent) root_ = child;
    else if (n->parent->left == n) n->parent->left = child;
    else n->parent->right = child;
    // The walk starts at the parent of the unlinked node, so it also passes the node that took
    // over the successor's cell and recomputes its largest bottom.
    for (Node* p = n->parent; p; p = p->parent) Refresh(p);
  }
  // The first active cell whose vertical span overlaps [top, bottom).
  std::size_t Overlapping(std::int32_t top, std::int32_t bottom) const {
    const Node* n = root_;
    while (n) {
      const RPTableCell& c = cells_[n->cell];
      // Spans are half open, so cells that merely touch do not overlap: 0 to 4 and 4 to 6 give no
      // hit.
      if ((top >= c.top && top < c.bottom) || (top <= c.top && c.top < bottom)) return n->cell;
      // If no bottom on the left reaches the queried top, nothing there can overlap and the search
      // goes right.
      n = n->left && n->left->maxBottom >= top ? n->left : n->right;
    }
    return static_cast<std::size_t>(-1);
  }

 private:
  struct Node {
    std::size_t cell;
    std::int32_t maxBottom;
    Node* left;
    Node* right;
    Node* parent;
  };
  std::int32_t Top(std::size_t c) const { return cells_[c].top; }
  std::int32_t Bottom(std::size_t c) const { return cells_[c].bottom; }
  // Searches both subtrees by cell index and does not rely on the ordering by top.
  Node* Find(Node* n, std::size_t cell) {
    if (!n) return nullptr;
    if (n->cell == cell) return n;
    if (Node* f = Find(n->left, cell)) return f;
    return Find(n->right, cell);
  }
  void Refresh(Node* n) {
    n->maxBottom = Bottom(n->cell);
    if (n->left) n->maxBottom = std::max(n->maxBottom, n->left->maxBottom);
    if (n->right) n->maxBottom = std::max(n->maxBottom, n->right->maxBottom);
  }
  std::vector<RPTableCell>& cells_;
  std::vector<std::unique_ptr<Node>> nodes_;
  Node* root_ = nullptr;
};

void sort_horizontal(std::vector<Edge>& edges, const std::vector<RPTableCell>& cells) {
  std::stable_sort(edges.begin(), edges.end(), [&](const Edge& a, const Edge& b) {
    const RPTableCell& x = cells[a.cell];
    const RPTableCell& y = cells[b.cell];
    const std::int32_t ax = a.trailing ? x.right : x.left;
    const std::int32_t bx = b.trailing ? y.right : y.left;
    if (ax != bx) return ax < bx;
    // At the same x, right sides come before left sides. A cell ending at 5 thus leaves the active
    // set before one starting at 5 is tested, and neighbours that share a boundary are not treated
    // as overlapping.
    if (a.trailing != b.trailing) return a.trailing > b.trailing;
    const std::int16_t at = static_cast<std::int16_t>(x.top & 0xFFFF), bt = static_cast<std::int16_t>(y.top & 0xFFFF);
    if (at != bt) return at < bt;
    return x.sequence < y.sequence;
  });
}

void move_right(RPTableCell& c, std::int32_t x) {
  const std::int32_t width = c.right - c.left;
  const std::int32_t shift = x - c.left;
  c.left = x;
  // An overlap of one unit is absorbed by narrowing the cell instead of shifting it. Moving 4 to 9
  // onto x 5 gives 5 to 9, while moving it onto x 7 keeps the width of 5 and gives 7 to 12. A cell
  // one unit wide is shifted whole, since narrowing would leave it empty.
  if (!(shift == 1 && width > 1)) c.right = x + width;
}

// Removes the overlap of an active cell a and a new cell b.
void resolve_overlap(RPTableCell& a, RPTableCell& b) {
  auto contains = [](const RPTableCell& o, const RPTableCell& i) {
    return i.left >= o.left && i.right <= o.right && i.top >= o.top && i.bottom <= o.bottom;
  };
  // The sweep goes by left side, so a starts no further right than b, and b can enclose a only
  // when both start at the same x. In that case the narrower a is dropped; with equal widths, or
  // when a encloses b, b is dropped. Dropping takes the cell out of later sweep rounds, but its
  // edges still count in BuildColumns.
  if (contains(a, b) || contains(b, a)) {
    if (a.left == b.left && a.right < b.right) a.included = 0;
    else b.included = 0;
    return;
  }
  // The decision table: at or below first, each half by vy then hx.
  static constexpr char kActions[] = "RRRRDRRRDDRRDDDRDDDRDDRRRRRRRRRR";
  const std::int32_t widthA = a.right - a.left;
  // Gives the quarter of a's width in which b starts, 0 to 3. An overlap of a single unit counts
  // as the last quarter whatever the width.
  const std::int32_t hx = a.right - b.left == 1 ? 3 : widthA > 0 ? ((b.left - a.left) * 4) / widthA : 0;
  const std::int32_t heightA = a.bottom - a.top;
  auto clamp = [](std::int32_t v) { return v < 0 ? 0 : v > 3 ? 3 : v; };
  // Here b starts level with or below a, and vy is the quarter of a's height at which b begins.
  // With a at 0,0 to 8,8 and b at 2,6 to 12,10, hx is 1 and vy is 3, so entry 13 is D and b moves
  // down to 8 to 12. With b's top at 2 instead, vy is 1, entry 5 is R, and b moves right to start
  // at 8.
  if (b.top >= a.top) {
    std::int32_t vy;
    if (b.top - a.top == 1) vy = 0;
    else if (a.bottom - b.top == 1) vy = 3;
    else vy = heightA > 0 ? ((b.top - a.top) * 4) / heightA : 0;
    // Cells with identical vertical spans belong side by side, and row 0 of the table holds
    // nothing but R.
    if (b.top == a.top && a.bottom == b.bottom) vy = 0;
    if (kActions[clamp(vy) * 4 + clamp(hx)] == 'D') {
      // The bottom is computed first because it needs b's height, which is lost once the top
      // changes.
      b.bottom = a.bottom + (b.bottom - b.top);
      b.top = a.bottom;
    } else {
      move_right(b, a.right);
    }
    return;
  }
  // Here b starts above a and reaches at least as far down, so b is moved to the right without
  // consulting the table.
  if (b.bottom >= a.bottom) {
    move_right(b, a.right);
    return;
  }
  // Now b starts above a and ends inside it, and vy measures how deep b reaches into a. With a
  // from 4 to 12 and b from 0 to 6, d is 2 and vy is 1; if hx is 0, entry 20 is D. It is the
  // already active cell a that moves down then, to 6 to 14.
  const std::int32_t d = b.bottom - a.top;
  std::int32_t vy;
  if (d == 1) vy = 0;
  else if (a.bottom - b.bottom == 1) vy = 3;
  else vy = heightA > 0 ? (d * 4) / heightA : 0;
  if (kActions[16 + clamp(vy) * 4 + clamp(hx)] == 'D') {
    a.bottom = b.bottom + (a.bottom - a.top);
    a.top = b.bottom;
  } else {
    move_right(b, a.right);
  }
}

}  // namespace

// ---------------------------------------------------------------- the shared layout

RPSGMLTableRenderer::RPSGMLTableRenderer(std::int32_t first, std::int32_t last, std::int16_t x, std::int16_t y,
                                         std::int32_t resolve)
    : firstColumnNumber(first), lastColumnNumber(last), unitsPerInchX(x), unitsPerInchY(y), resolveOverlaps(resolve),
      scaleX(x / 96.0), scaleY(y / 96.0) {}

void RPSGMLTableRenderer::SetLayoutInstance(RPInstance* r) {
  layoutInstance = r;
  if (r && r->units == 1) {
    // Pixels are the screen's: the instance's own resolution is the one its
    // page writer works in (a thousandth of an inch for HTML 4.0 pages).
    const RPScreenMetrics screen = rpEngineServices().ScreenMetrics();
    const double px = screen.dpiX > 0 ? screen.dpiX : 96;
    const double py = screen.dpiY > 0 ? screen.dpiY : 96;
    // At 96 pixels and 8 units per inch, 96 pixels become 8 units. A resolution that is zero or
    // negative falls back to 96.
    scaleX = unitsPerInchX / px;
    scaleY = unitsPerInchY / py;
  }
}

bool RPSGMLTableRenderer::AcceptsObject(const RPObjectDef* o) const {
  if (!o) return false;
  switch (o->kind) {
    case RP_GOB_BITMAP:
    case RP_GOB_COMPUTE:
    case RP_GOB_TEXT:
    case RP_GOB_BUTTON: return true;
    case RP_GOB_COLUMN: {
      const std::int32_t n = static_cast<const RPColumnDef*>(o)->column;
      // With a first column set, a column object must lie within both limits, inclusive. With a
      // negative first column, column objects are accepted just when the last is negative too, so
      // the defaults of -1 and -1 let every column through.
      if (firstColumnNumber >= 0) return lastColumnNumber >= 1 && n >= firstColumnNumber && n <= lastColumnNumber;
      return lastColumnNumber < 0;
    }
    default: return false;
  }
}

std::vector<RPObjectDef*> RPSGMLTableRenderer::BandObjects(const RPBandDef* band) {
  std::vector<RPObjectDef*> out;
  // A null band gives an empty list, which lets callers pass absent bands unchecked.
  for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next) out.push_back(o);
  return out;
}

RPTableCell* RPSGMLTableRenderer::CellOf(const RPObjectDef* object) {
  const auto it = cellIndex_.find(object);
  // The pointer leads into the cells vector and becomes invalid when LayoutObjects rebuilds it.
  return it == cellIndex_.end() ? nullptr : &cells[it->second];
}

void RPSGMLTableRenderer::LayoutObjects() {
  RPInstance* r = layoutInstance;
  cells.clear();
  cellIndex_.clear();
  if (!r) return;
  // The resolution fields belong to the instance, so they are saved here and written back after
  // measuring. For units other than pixels they hold the grid units per inch in the meantime,
  // which is the resolution the gobs are measured with.
  std::int16_t* fields[4] = {&r->dpiX, &r->dpiX2, &r->dpiY, &r->dpiY2};
  std::int16_t saved[4];
  for (int i = 0; i < 4; ++i) saved[i] = *fields[i];
  if (r->units != 1) {
    r->dpiX = r->dpiX2 = unitsPerInchX;
    r->dpiY = r->dpiY2 = unitsPerInchY;
  }
  if (r->report) r->report->ResetBands();
  std::vector<std::pair<const RPObjectDef*, std::size_t>> made;
  for (RPBandDef* band : report_bands(r)) {
    for (RPObjectDef* o : BandObjects(band)) {
      if (!AcceptsObject(o)) continue;
      RPTableCell c{};
      c.included = 1;
      c.object = o;
      // Without a runtime object the cell keeps its zero coordinates and is widened below to one
      // unit each way at the origin.
      if (RPGob* g = gob_of(r, o)) {
        const std::int32_t x = g->GetX(r), y = g->GetY(r), w = g->GetWidth(r), h = g->GetHeight(r);
        c.left = x;
        c.top = y;
        c.right = x + w;
        c.bottom = y + h;
      }
      // Both sides are scaled and truncated, rather than position and size, so objects that
      // touched in pixels still touch in the grid. At 8/96, pixels 100 to 105 give 8 to 8, which
      // the next step widens to 8 to 9.
      if (r->units == 1) {
        c.top = static_cast<std::int32_t>(c.top * scaleY);
        c.left = static_cast<std::int32_t>(c.left * scaleX);
        c.bottom = static_cast<std::int32_t>(c.bottom * scaleY);
        c.right = static_cast<std::int32_t>(c.right * scaleX);
      }
      if (c.top == c.bottom) c.bottom = c.top + 1;
      // An empty span would sort its right side before its left in the sweep, and the cell would
      // be removed before it was inserted.
      if (c.left == c.right) c.right = c.left + 1;
      made.emplace_back(o, cells.size());
      cells.push_back(c);
    }
  }
  // The map holds indices rather than pointers because the cells vector reallocates while it
  // grows.
  for (const auto& [object, index] : made) cellIndex_.emplace(object, index);
  for (int i = 0; i < 4; ++i) *fields[i] = saved[i];
  if (r->report) r->report->ResetBands();
}

bool RPSGMLTableRenderer::SweepBand(const RPBandDef* band) {
  std::vector<std::size_t> own;
  std::int32_t sequence = 0;
  for (RPObjectDef* o : BandObjects(band)) {
    const auto it = cellIndex_.find(o);
    if (it == cellIndex_.end()) continue;
    // The sequence breaks ties in the edge sorts, so cells starting at the same place keep their
    // band order.
    cells[it->second].sequence = ++sequence;
    own.push_back(it->second);
  }
  bool changed = false;
  // Every resolution moves or drops a cell, which can create a new overlap or make the edge order
  // stale, so the sweep restarts from sorted edges. The cap ends the loop even if cells keep
  // pushing each other.
  for (std::size_t rounds = 0; rounds < 4096; ++rounds) {
    std::vector<Edge> edges;
    for (std::size_t c : own) {
      edges.push_back({0, c});
      edges.push_back({1, c});
    }
    sort_horizontal(edges, cells);
    ActiveSet active(cells);
    bool resolved = false;
    for (const Edge& e : edges) {
      RPTableCell& c = cells[e.cell];
      if (e.trailing) {
        active.Remove(e.cell);
        continue;
      }
      if (!c.included) continue;
      // An active cell has started at or before this x and has not ended yet, so the two already
      // share horizontal space and the vertical spans decide.
      const std::size_t other = active.Overlapping(c.top, c.bottom);
      if (other != static_cast<std::size_t>(-1)) {
        resolve_overlap(cells[other], c);
        changed = resolved = true;
        break;
      }
      active.Insert(e.cell);
    }
    if (!resolved) break;
  }
  return changed;
}

bool RPSGMLTableRenderer::ResolveOverlaps() {
  const RPInstance* r = layoutInstance;
  if (!r) return false;
  bool changed = false;
  for (RPBandDef* h = r->header; h; h = h->next) changed |= SweepBand(h);
  // Overlaps are resolved within a band and not between bands, since each band's region forms its
  // own rows.
  for (RPBandDef* b : {r->detail, r->footer, r->summary}) changed |= SweepBand(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    changed |= SweepBand(g->headerBand);
    changed |= SweepBand(g->trailerBand);
  }
  return changed;
}

void RPSGMLTableRenderer::BuildColumns() {
  std::vector<Edge> edges;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    edges.push_back({0, c});
    edges.push_back({1, c});
  }
  sort_horizontal(edges, cells);
  // Resolution moves sides, so the edges must be sorted again before boundaries are read from
  // them.
  if (resolveOverlaps && ResolveOverlaps()) sort_horizontal(edges, cells);
  columns.assign(1, RPTableColumn{});
  std::int32_t col = 0, lastX = 0, lastNotFooterX = 0;
  for (const Edge& e : edges) {
    RPTableCell& c = cells[e.cell];
    const std::int32_t x = e.trailing ? c.right : c.left;
    std::int32_t& slot = e.trailing ? c.endColumn : c.firstColumn;
    // A side on the last boundary, or one unit past it, reuses that boundary and so avoids sliver
    // columns. The right side of a cell one unit wide is exempt, or the cell would begin and end
    // at the same column. Cells 0 to 5 and 6 to 10 thus give two columns, 0 to 5 and 5 to 10, with
    // the second cell starting in column 1.
    if (x == lastX || (x == lastX + 1 && (!e.trailing || c.right - c.left != 1))) {
      slot = col;
      continue;
    }
    columns[col].end = x;
    if (RPGob* g = gob_of(layoutInstance, c.object)) {
      switch (c.object->kind) {
        case RP_GOB_BITMAP: case RP_GOB_COLUMN: case RP_GOB_COMPUTE: case RP_GOB_TEXT: case RP_GOB_BUTTON:
          // This width comes straight from the gob, without the resolution change or scaling that
          // LayoutObjects applies to the column boundaries.
          columns[col].objectWidth = g->GetWidth(layoutInstance);
          break;
        default: break;
      }
    }
    ++col;
    lastX = x;
    // A boundary introduced by a footer object does not advance this value, so the width without
    // the footer ends at the last boundary another band introduced.
    if (c.object->band != layoutInstance->footer) lastNotFooterX = x;
    columns.push_back(RPTableColumn{x, 0, 0, 0});
    slot = col;
  }
  // The column opened at the last boundary never received an end and is cut off here. With no
  // cells, no columns remain.
  columns.resize(static_cast<std::size_t>(col));
  columnCount = static_cast<std::int16_t>(col);
  for (RPTableColumn& c : columns) c.width = (c.end - c.start) * 11;
  tableWidth = lastX * 11;
  tableWidthNoFooter = lastNotFooterX * 11;
}

// ---------------------------------------------------------------- regions

RPSGMLTableRegion::RPSGMLTableRegion(RPInstance* instance, RPBandDef* band, RPSGMLTableRenderer* layout)
    : instance(instance), band(band), layout(layout), columnCount(layout ? layout->columnCount : 0) {}

void RPSGMLTableRegion::Build() {
  // A band that fails this test has a row count of 0, on which Render returns at once.
  if (band && band->firstObject && band->height > 1) {
    BuildRows();
    BuildGrid();
  } else {
    rowCount = 0;
  }
}

void RPSGMLTableRegion::BuildRows() {
  struct RowEdge {
    std::int32_t trailing;
    RPTableCell* cell;
  };
  std::vector<RowEdge> edges;
  for (RPObjectDef* o : RPSGMLTableRenderer::BandObjects(band)) {
    if (RPTableCell* c = layout->CellOf(o)) {
      edges.push_back({0, c});
      edges.push_back({1, c});
    }
  }
  // At the same y, bottoms come before tops, as in the horizontal sort.
  std::stable_sort(edges.begin(), edges.end(), [](const RowEdge& a, const RowEdge& b) {
    const std::int32_t ay = a.trailing ? a.cell->bottom : a.cell->top;
    const std::int32_t by = b.trailing ? b.cell->bottom : b.cell->top;
    if (ay != by) return ay < by;
    if (a.trailing != b.trailing) return a.trailing > b.trailing;
    const std::int16_t al = static_cast<std::int16_t>(a.cell->left & 0xFFFF);
    const std::int16_t bl = static_cast<std::int16_t>(b.cell->left & 0xFFFF);
    if (al != bl) return al < bl;
    return a.cell->sequence < b.cell->sequence;
  });
  std::int32_t row = 0, lastY = 0;
  for (const RowEdge& e : edges) {
    const std::int32_t y = e.trailing ? e.cell->bottom : e.cell->top;
    // Every distinct y starts a new row, without the one-unit tolerance used for columns. Cells 0
    // to 1 and 1 to 3 get rows 0 to 1 and 1 to 2, giving two rows. A gap above the first object
    // becomes a row of its own.
    if (y != lastY) {
      ++row;
      lastY = y;
    }
    (e.trailing ? e.cell->endRow : e.cell->firstRow) = row;
  }
  rowCount = static_cast<std::int16_t>(row);
}

void RPSGMLTableRegion::ClearSpan(std::int32_t r, std::int32_t c) {
  while (r > 0 && Entry(r, c) == RP_CELL_COVERED_ABOVE) --r;
  while (c > 0 && Entry(r, c) == RP_CELL_COVERED_LEFT) --c;
  // The marks lead back to the owner: up out of the lower rows, then left along the first row. In
  // a 2 by 2 cell at the origin, entry 1,1 leads to 0,1 and then to 0,0.
  const std::int32_t owner = Entry(r, c);
  // The empty-row mark is the smallest of the three special values, so this test rejects all of
  // them along with an empty entry.
  if (owner <= 0 || owner >= RP_CELL_EMPTY_ROW) return;
  const RPTableCell& cell = layout->cells[static_cast<std::size_t>(owner - 1)];
  for (std::int32_t i = cell.firstRow; i < cell.endRow && i < gridRows; ++i)
    for (std::int32_t j = cell.firstColumn; j < cell.endColumn && j < gridColumns; ++j)
      if (i >= 0 && j >= 0) Entry(i, j) = 0;
}

void RPSGMLTableRegion::BuildGrid() {
  gridRows = rowCount;
  gridColumns = columnCount;
  grid.assign(static_cast<std::size_t>(gridRows) * static_cast<std::size_t>(gridColumns), 0);
  if (!gridRows || !gridColumns) return;
  const bool crosstabHeader = [&] {
    if (!instance || instance->processing != 4) return false;
    for (RPBandDef* h = instance->header; h; h = h->next)
      if (h == band) return true;
    return false;
  }();
  for (RPObjectDef* o : RPSGMLTableRenderer::BandObjects(band)) {
    RPTableCell* c = layout->CellOf(o);
    if (!c) continue;
    // The index is raised by one because 0 stands for an empty entry; Render subtracts it again.
    const std::int32_t index = static_cast<std::int32_t>(c - layout->cells.data()) + 1;
    bool claimTop = true;
    for (std::int32_t r = c->firstRow; r < c->endRow && r < gridRows; ++r) {
      for (std::int32_t col = c->firstColumn; col < c->endColumn && col < gridColumns; ++col) {
        if (r < 0 || col < 0) continue;
        std::int32_t& e = Entry(r, col);
        if (e != 0 && e != RP_CELL_EMPTY_ROW) {
          // In a header band with processing 4, a text that evaluates to nothing leaves an
          // occupied entry to its earlier owner.
          if (crosstabHeader && o->kind == RP_GOB_TEXT) {
            const char16_t* t = rpEvalStringAttr(instance, static_cast<RPTextDef*>(o)->text);
            if (!t || !t[0]) {
              claimTop = false;
              continue;
            }
          }
          // Otherwise the later object wins, and the earlier cell is cleared over its whole
          // rectangle so that no covered marks remain without an owner.
          ClearSpan(r, col);
        }
        if (r == c->firstRow && col == c->firstColumn) e = claimTop ? index : 0;
        else if (r == c->firstRow) e = RP_CELL_COVERED_LEFT;
        else e = RP_CELL_COVERED_ABOVE;
      }
    }
  }
  // Rows in which nothing starts or lies get the empty-row mark.
  for (std::int32_t r = 0; r < gridRows; ++r) {
    bool any = false;
    for (std::int32_t col = 0; col < gridColumns && !any; ++col) any = Entry(r, col) != 0;
    if (!any) Entry(r, 0) = RP_CELL_EMPTY_ROW;
  }
}

// ---------------------------------------------------------------- the HTML table renderer

RPHTMLTableRenderer::RPHTMLTableRenderer(RPHTMLGenArgs* settings, std::int32_t first, std::int32_t last,
                                         std::int16_t x, std::int16_t y, std::int32_t resolve)
    : RPSGMLTableRenderer(first, last, x, y, resolve), RPHTMLRenderer(settings) {
  if (settings_) settings_->positioned = 0;
}

void RPHTMLTableRenderer::SetInstance(RPInstance* instance) {
  // The two base classes keep separate instance pointers: the layout reads layoutInstance and the
  // writing code reads instance_, so both must be set together.
  SetLayoutInstance(instance);
  RPHTMLRenderer::SetInstance(instance);
  if (settings_) settings_->positioned = 0;
}

namespace {

// The report's background as a style: transparent with the transparent bits.
void background_style(RPHTMLStyle* s, std::uint32_t color) {
  HTMLStyleInit(s);
  if (color & 0x60000000u) s->transparent = 1;
  else s->backColor = color;
}
}  // namespace

void RPHTMLTableRenderer::BeginDocument() {
  RPHTMLRenderer::BeginDocument();
  // The layout runs before the writer is checked and before the table is opened, because the table
  // start needs the computed width and regions need the column count.
  LayoutObjects();
  BuildColumns();
  RPHTML32* w = Writer();
  if (!w || !settings_) return;
  RPHTMLStyle style;
  background_style(&style, instance_ ? static_cast<std::uint32_t>(instance_->back.color) : 0xFFFFFFu);
  const std::u16string id = GetRowpaneName();
  w->WriteTableStart(settings_->gridLike, &style, settings_->border, settings_->cellSpacing, settings_->cellPadding,
                     settings_->tableWidth == -1 ? -1 : tableWidth, -1, WebReport() ? id.c_str() : nullptr);
  w->WriteLineEnd();
  // Without the grid-like setting, a leading row of empty cells carries the column widths. With
  // it, Render puts the width on the cells themselves.
  if (!settings_->gridLike) {
    w->WriteRowStart(nullptr, nullptr, nullptr);
    for (std::int32_t c = 0; c < columnCount; ++c) {
      RPHTMLStyle width;
      HTMLStyleInit(&width);
      width.width = GetColumnWidth(c);
      w->WriteCellStart(nullptr, &width, 0, 0, 0, settings_->noWrap);
    }
    w->WriteRowEnd();
    w->WriteLineEnd();
  }
}

RPTextRegion* RPHTMLTableRenderer::CreateRegion(RPBandDef* band) {
  // The renderer keeps no pointer to the region, so its lifetime is up to the receiver.
  // BeginDocument must have run, since the region copies columnCount.
  auto* region = new RPHTMLTableRegion(instance_, band, this);
  region->Build();
  return region;
}

void RPHTMLTableRenderer::EndDocument(sh_stringbuffer* output) {
  if (RPHTML32* w = Writer()) w->WriteTableEnd();
  RPHTMLRenderer::EndDocument(output);
}

bool RPHTMLTableRenderer::IsObjectVisible(RPObjectDef* object) {
  if (!IsObjectKindWritten(object)) return false;
  // A hidden object still returns true; its state travels through hideObject instead. When the
  // kind is not written, the flag is left as it was, which is why Render resets it before each
  // call.
  hideObject = object->visible && rpEvalBoolAttr(instance_, object->visible) == 0;
  return true;
}

void RPHTMLTableRenderer::WriteCodeTableList(const RPColumnDef* column, sh_stringbuffer* output, RPHTMLStyle* style) {
  RPHTML32* w = Writer();
  RPDataTable* t = instance_ ? instance_->dataTable : nullptr;
  const RPCodeTable* codes =
      column && t && t->IsValidColumn(column->column) ? t->columns[column->column].codeTable : nullptr;
  if (!w) return;
  w->WriteTableStart(0, style, -1, -1, -1, -1, -1, nullptr);
  // With an invalid column or no code table the loop is skipped and an empty table is written.
  for (std::uint16_t i = 0; codes && i < codes->count; ++i) {
    sh_stringbuffer id{};
    // This builds a whole attribute with its leading space, to be passed as extra cell attributes.
    // For an object named dw_1, the first entry gets the id dw_1_detail_0.
    sh_stringbuffer_appendstring(&id, u" id=\"");
    sh_stringbuffer_appendstring(&id, settings_->objectName.c_str());
    rpAppendFormat(&id, "_detail_%d\"", static_cast<int>(i));
    w->WriteRowStart(nullptr, nullptr, nullptr);
    w->WriteCellStart(id.text, style, 0, 0, 0, 1);
    // The list shows what the user chooses from: the display texts.
    w->WriteText(codes->entries[i].display ? codes->entries[i].display : u"", 0, 0);
    w->WriteCellEnd();
    w->WriteRowEnd();
    sh_stringbuffer_delete(&id);
  }
  w->WriteTableEnd();
  w->WritePage(output);
}

void RPHTMLTableRenderer::WritePlainTable(RPInstance* r, sh_stringbuffer* output) {
  SetInstance(r);
  RPHTML32* w = Writer();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!w || !t) return;
  w->WriteTableStart(1, nullptr, -1, -1, -1, -1, -1, nullptr);
  w->WriteRowStart(nullptr, nullptr, nullptr);
  // Columns are numbered from 1 and entry 0 is passed over.
  for (std::int32_t c = 1; c < t->columnCount; ++c) {
    const RPColumnInfo& info = t->columns[c];
    std::u16string name = info.name && info.name[0] ? info.name : u"";
    if (name.empty() && info.dbName) {
      name = info.dbName;
      // The database name is used when the column has no name of its own, cut after its last dot:
      // employee.dept_id becomes dept_id.
      const std::size_t dot = name.rfind(u'.');
      if (dot != std::u16string::npos) name = name.substr(dot + 1);
    }
    w->WriteHeaderCellStart(nullptr, nullptr, 0, 0, 0);
    w->WriteText(name.c_str(), 0, 0);
    w->WriteHeaderCellEnd();
  }
  w->WriteRowEnd();
  // The column objects give the display formats.
  std::vector<RPGob*> objects(t->columnCount, nullptr);
  if (r->report) {
    for (RPObjectDef* o = r->detail ? r->detail->firstObject : nullptr; o; o = o->next) {
      if (o->kind != RP_GOB_COLUMN) continue;
      const std::int16_t n = static_cast<RPColumnDef*>(o)->column;
      // The first detail object for a column supplies its format, and numbers outside the table
      // are ignored.
      if (n >= 1 && n < t->columnCount && !objects[n]) objects[n] = gob_of(r, o);
    }
  }
  RPDataBuffer* b = t->primaryBuffer;
  // A missing buffer counts as zero rows, so it is not touched in the loop.
  const std::int32_t rows = b ? b->rowCount : 0;
  for (std::int32_t row = 0; row < rows; ++row) {
    w->WriteRowStart(nullptr, nullptr, nullptr);
    for (std::int32_t c = 1; c < t->columnCount; ++c) {
      w->WriteCellStart(nullptr, nullptr, 0, 0, 0, 0);
      char16_t* text = nullptr;
      if (objects[c]) {
        text = rpGetItemText(r, row, objects[c]);
      } else {
        bool copy = false;
        void* item = b->GetItemValue(row, c, false, &copy);
        text = tblFormatItemText(r, item, t->columns[c].type, nullptr, 0);
        // The value may be a copy, which is given back once the text has been formatted from it.
        if (copy) b->FreeItemCopy(row, c, item);
      }
      w->WriteText(text, 0, 0);
      // The text is released to the instance's storage after it has been written.
      if (text) kvstg_fee(r->storage, text);
      w->WriteCellEnd();
    }
    w->WriteRowEnd();
  }
  w->WriteTableEnd();
  w->WritePage(output);
}

RPHTMLTableRegion::RPHTMLTableRegion(RPInstance* instance, RPBandDef* band, RPHTMLTableRenderer* renderer)
    : RPSGMLTableRegion(instance, band, renderer), renderer(renderer) {}

void RPHTMLTableRegion::Render(std::int32_t row, std::int32_t outer, std::int32_t) {
  if (!rowCount || row == RP_PAGE_BREAK_ROW) return;
  RPHTML32* w = renderer->Writer();
  RPHTMLGenArgs* s = renderer->Settings();
  if (!w || !s) return;
  RPHTMLStyle background;
  HTMLStyleInit(&background);
  const bool selected = renderer->BandRowStyle(band, row, &background);
  const std::u16string id = renderer->NamesBands() ? renderer->GetBandName(band, row) : std::u16string();
  const bool gridLike = s->gridLike;
  for (std::int32_t r = 0; r < gridRows; ++r) {
    w->WriteRowStart(nullptr, &background, id.empty() ? nullptr : id.c_str());
    w->WriteLineEnd();
    for (std::int32_t c = 0; c < gridColumns; ++c) {
      const std::int32_t e = Entry(r, c);
      // The spanning cell already fills this place; writing another cell would push the rest of
      // the row to the right.
      if (e == RP_CELL_COVERED_LEFT || e == RP_CELL_COVERED_ABOVE) continue;
      RPHTMLStyle cellStyle;
      HTMLStyleInit(&cellStyle);
      if (gridLike && c < layout->columnCount) cellStyle.width = layout->GetColumnWidth(c);
      w->WriteText(u"    ", 0, 0);
      if (e == 0 || e == RP_CELL_EMPTY_ROW) {
        w->WriteCellStart(nullptr, gridLike ? &cellStyle : nullptr, 0, 0, 0, 0);
        renderer->RenderVisibleObject(nullptr);
        w->WriteCellEnd();
        w->WriteLineEnd();
        continue;
      }
      const RPTableCell& cell = layout->cells[static_cast<std::size_t>(e - 1)];
      RPObjectDef* o = cell.object;
      renderer->hideObject = false;
      const bool written = renderer->IsObjectVisible(o);
      // The object's look for the row; the cell places it.
      RPHTMLStyle style;
      HTMLStyleInit(&style);
      std::u16string text;
      renderer->FillObjectStyle(o, &style, &text, row, 0, 0);
      style.left = style.top = -1;
      style.hidden = renderer->hideObject ? 1 : 0;
      // The cell starts from the object's own style, then gets its own id and drops height and
      // border, so these stay with the content and are not applied twice.
      cellStyle = style;
      cellStyle.styleId = sh_get_next_sequence_number();
      cellStyle.width = gridLike && c < layout->columnCount ? layout->GetColumnWidth(c) : -1;
      cellStyle.height = -1;
      cellStyle.borderStyle = -1;
      cellStyle.borderPixels = -1;
      cellStyle.hAlign = style.hAlign > 2 ? 0 : style.hAlign;
      // The highlight comes after the copy and must therefore be applied to both styles.
      if (selected && s->highlightText) {
        renderer->HighlightObject(o, &style);
        renderer->HighlightObject(o, &cellStyle);
      }
      const bool plain = o->kind == RP_GOB_BUTTON || o->kind == RP_GOB_RECTANGLE;
      sh_stringbuffer events{};
      // Events are written when outer is zero; otherwise the cells are header cells without
      // events.
      if (!outer) renderer->WriteObjectEvents(&events, o);
      // Spans are differences of boundaries: first column 1 and end column 3 give a span of 2.
      const std::int32_t columnSpan = cell.endColumn - cell.firstColumn;
      const std::int32_t rowSpan = cell.endRow - cell.firstRow;
      if (!outer) {
        w->WriteCellStart(events.text, plain ? nullptr : &cellStyle, columnSpan, rowSpan, 0, s->noWrap);
      } else {
        w->WriteHeaderCellStart(events.text, o->kind == RP_GOB_BUTTON ? nullptr : &cellStyle, columnSpan, rowSpan, 0);
      }
      sh_stringbuffer_delete(&events);
      if (written) renderer->RenderObject(o, &style, text.c_str());
      if (!outer) w->WriteCellEnd();
      else w->WriteHeaderCellEnd();
      w->WriteLineEnd();
    }
    w->WriteRowEnd();
    w->WriteLineEnd();
  }
}
