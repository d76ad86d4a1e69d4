/*
 * Builds, copies, changes and destroys graph records, each held in a storage pool of its own. A
 * creation call goes through make_graph, which makes the pool, runs a constructor and reads ok to
 * learn whether the graph was completed. Setters then check or clamp their argument, store it and
 * mark the graph dirty, so that the new look appears at a later drawing; several also drop the
 * outside 3D chart. Two values are shared between graphs: the font height for new texts and the
 * pointer to the last graph. Destruction must release what lives outside the pool before the pool
 * is freed.
 */
#include "engine/graph/bgrgraph.h"

#include <algorithm>
#include <utility>

#include "engine/graph/bgrnames.h"

namespace {

// The engine-wide font height of new texts: a twentieth of the last graph's height.
std::int32_t g_fontHeight = 0;
// Set by make_graph on success and cleared by BGR_DestroyGraph when that same graph goes, so it
// does not point into a freed pool. Destroying the last graph does not bring back the one before
// it.
BGRGraph* g_last = nullptr;

constexpr std::uint32_t kNoneText = 1008;

std::int32_t clamp(std::int32_t value, std::int32_t low, std::int32_t high, std::int32_t* result) {
  if (value < low) {
    *result = 1;
    return low;
  }
  if (value > high) {
    *result = 1;
    return high;
  }
  return value;
}

}  // namespace

// The type is the index into the table, so the range check must come first. Type 7 gives 6
// (column), 14 gives 12 (pie), 15 gives 0 (area) and 16 gives 11 (line).
std::int32_t bgrBaseKind(std::int32_t type) {
  static constexpr std::int32_t kinds[] = {0, 1, 1, 1, 1, 1, 6, 6, 6, 6, 6, 11, 12, 13, 12, 0, 11};
  return type >= 0 && type <= 16 ? kinds[type] : -1;
}

BGRLegend::BGRLegend(BGROwner owner, const BGRDisplayAttr& a) : BGRElement(owner) {
  attr = bgrNew<BGRDisplayAttr>(owner, a);
}

// The attributes are constructed without a style, then given one on the canvas passed in, so the
// copy does not draw with the source graph's canvas. The styles of the source's last layout are
// not taken over. When the attributes cannot be made attr stays null, which the graph's copy
// constructor treats as failure.
BGRLegend::BGRLegend(BGROwner owner, const BGRLegend& s, BGRCanvas* canvas) : BGRElement(owner), position(s.position) {
  attr = s.attr ? bgrNew<BGRDisplayAttr>(owner, *s.attr, nullptr) : nullptr;
  if (attr && s.attr->style)
    attr->SetStyle(canvas, s.attr->GetColor(BGR_COLOR), s.attr->GetColor(BGR_BKCOLOR),
                   s.attr->GetColor(BGR_SHADECOLOR), s.attr->style->fill);
}

BGRLegend::~BGRLegend() {
  DropStyles();
  bgrDelete(styles);
  bgrDelete(attr);
}

// The legend keeps the style in its array and the caller borrows the pointer, which is good until
// DropStyles runs. The array is made at first use.
BGRColorSet* BGRLegend::MakeStyle(BGRCanvas* canvas, std::uint32_t color, std::uint32_t bkColor,
                                  std::uint32_t shadeColor, std::int32_t fill) {
  if (!styles) styles = bgrNew<BGRPtrArray>(Owner());
  auto* style = bgrNew<BGRColorSet>(Owner(), canvas, color, bkColor, shadeColor, fill);
  // Positions start at 1, so Count() + 1 appends. Set answering 0 means the array did not take the
  // style; nothing else would then release it, so it is deleted here.
  if (!styles || !style || styles->Set(styles->Count() + 1, style) == 0) {
    bgrDelete(style);
    return nullptr;
  }
  return style;
}

// The array holds plain pointers, so the styles are deleted one by one before it. Clearing the
// member lets a second call return at once and makes the next MakeStyle start a new array.
void BGRLegend::DropStyles() {
  if (!styles) return;
  for (std::int32_t i = 1; i <= styles->Count(); ++i) bgrDelete(static_cast<BGRColorSet*>(styles->Get(i)));
  bgrDelete(styles);
  styles = nullptr;
}

// Any early return leaves ok false and the graph half built; make_graph then discards it together
// with its pool. The order matters: the canvas comes first because the styles are made on it, and
// graphAttr comes before the legend and title attributes constructed from it.
BGRGraph::BGRGraph(BGROwner owner, std::intptr_t handle, void* win, std::int32_t w, std::int32_t h,
                   std::uint32_t color, std::uint32_t bkColor, std::uint32_t shadeColor)
    : BGRElement(owner), window(win), ownerHandle(handle), width(w), height(h) {
  g_fontHeight = static_cast<std::int16_t>(h) / 20;
  // Margins are 8 percent of the size, rounded to the nearest pixel: a width of 640 gives 51.2,
  // hence 51, and a height of 480 gives 38.4, hence 38.
  marginX = static_cast<std::int32_t>(w * 0.08 + 0.5);
  marginY = static_cast<std::int32_t>(h * 0.08 + 0.5);
  canvas = bgrNew<BGRCanvas>(owner);
  if (canvas) canvas->graph = this;
  if (!canvas || SetStyle(canvas, color, bkColor, shadeColor, 0) != 0) return;
  graphAttr = bgrNew<BGRDisplayAttr>(owner);
  pieAttr = bgrNew<BGRDisplayAttr>(owner);
  if (!graphAttr || !pieAttr) return;
  for (BGRDisplayAttr* a : {graphAttr, pieAttr}) {
    // A height below 20 divides down to 0, and then the font height the attributes were
    // constructed with is kept.
    if (g_fontHeight) a->font.lfHeight = g_fontHeight;
    if (a->SetStyle(canvas, 0x000000, BGR_TRANSPARENT, 0x7F7F7F, 0) != 0) return;
  }
  legend = bgrNew<BGRLegend>(owner, *graphAttr);
  if (!legend || !legend->attr) return;
  for (std::int32_t code : {BGR_AXIS_CATEGORY, BGR_AXIS_VALUE, BGR_AXIS_SERIES}) {
    axes[code] = bgrNew<BGRAxis>(owner, this, code);
    if (!axes[code] || !axes[code]->ok) return;
  }
  categories = bgrNew<BGRCategoryList>(owner, this);
  series = bgrNew<BGRPtrArray>(owner);
  auto* titleAttr = bgrNew<BGRDisplayAttr>(owner, *graphAttr);
  if (!categories || !series || !titleAttr) return;
  // The title is half as large again as the other texts: a graph 480 high has a font height of 24
  // and a title height of 36.
  titleAttr->font.lfHeight = static_cast<std::int32_t>(titleAttr->font.lfHeight * 1.5);
  titleAttr->font.lfWeight = 700;
  // The title needs a style of its own before its background colour is set, or the change would
  // reach the style it was given from graphAttr.
  titleAttr->MakeOwnStyle(graphAttr->style);
  titleAttr->SetColor(BGR_BKCOLOR, BGR_TRANSPARENT);
  BGRString none(owner);
  none.LoadResource(kNoneText);
  title = bgrNew<BGRStringValue>(owner, titleAttr, none.Text());
  if (!title) return;
  // ChangeType is called directly because type already starts at 6, and SetGraphType answers 1
  // without applying anything for the type a graph has. The legend, axes, lists and title exist by
  // now.
  ChangeType(6);
  legend->position = baseKind == BGR_KIND_PIE ? 1 : 4;
  categories->sort = 1;
  for (BGRAxis* a : axes) {
    BGRString none(owner);
    none.LoadResource(kNoneText);
    a->label->SetText(none.Text());
  }
  DefaultPartTexts();
  // Stays the last statement, so that true means no step above gave up.
  ok = true;
}

void bgrSetDefaultFontHeight(std::int32_t height) { g_fontHeight = height; }

// Takes the smaller side, unlike the constructor, which looks at the height alone. At 640 by 300
// the font height is 15, the title's 22, and the major and minor tics are 4 and 2 pixels long.
// Attributes with autosize off keep their height, but the tic lengths are replaced regardless. The
// result also becomes the height for new texts of later graphs.
std::int32_t BGRGraph::ScaleFontsToSize() {
  const std::int32_t f = static_cast<std::int16_t>(std::min(width, height)) / 20;
  g_fontHeight = f;
  const auto size = [](BGRDisplayAttr* a, std::int32_t h) {
    if (a && a->autosize) a->font.lfHeight = h;
  };
  size(graphAttr, f);
  if (title) size(title->Attributes(), static_cast<std::int32_t>(f * 1.5));
  size(pieAttr, f);
  if (legend) size(legend->attr, f);
  for (std::int32_t code : {BGR_AXIS_CATEGORY, BGR_AXIS_SERIES, BGR_AXIS_VALUE}) {
    BGRAxis* a = axes[code];
    if (!a) continue;
    if (a->label) size(a->label->Attributes(), f);
    size(a->valueAttr, f);
  }
  for (std::int32_t code : {BGR_AXIS_CATEGORY, BGR_AXIS_SERIES, BGR_AXIS_VALUE}) {
    if (!axes[code]) continue;
    axes[code]->majorTicLength = height / 75;
    axes[code]->minorTicLength = height / 150;
  }
  return 0;
}

// Follows the same rule as the other constructor: ok turns true at the very end, and any return
// before it makes make_graph throw the copy away. Settings are assigned straight to the fields,
// since the setters would clamp them and could refuse some for the type.
BGRGraph::BGRGraph(BGROwner owner, BGRGraph& src, void* win)
    : BGRElement(owner), window(win ? win : src.window), ownerHandle(src.ownerHandle), width(src.width),
      height(src.height) {
  canvas = bgrNew<BGRCanvas>(owner);
  if (canvas) canvas->graph = this;
  if (!canvas || SetStyle(canvas, src.GetColor(BGR_COLOR), src.GetColor(BGR_BKCOLOR), src.GetColor(BGR_SHADECOLOR),
                          src.style ? src.style->fill : 0) != 0)
    return;
  // Display attributes with private copies of their styles on this canvas.
  graphAttr = bgrNew<BGRDisplayAttr>(owner, *src.graphAttr, nullptr);
  pieAttr = bgrNew<BGRDisplayAttr>(owner, *src.pieAttr, nullptr);
  if (!graphAttr || !pieAttr) return;
  // A source attribute without a style is passed over and is no failure; a style that cannot be
  // made ends the copy.
  for (auto [to, from] : {std::pair{graphAttr, src.graphAttr}, std::pair{pieAttr, src.pieAttr}}) {
    if (from->style && to->SetStyle(canvas, from->GetColor(BGR_COLOR), from->GetColor(BGR_BKCOLOR),
                                    from->GetColor(BGR_SHADECOLOR), from->style->fill) != 0)
      return;
  }
  marginX = src.marginX;
  marginY = src.marginY;
  type = src.type;
  baseKind = src.baseKind;
  // The canvas holds its own flag for the kind of graph. As baseKind is assigned here without
  // ChangeType, the flag has to be brought in line by hand.
  canvas->notPie = baseKind != BGR_KIND_PIE;
  border = src.border;
  overlap = src.overlap;
  gap = src.gap;
  threeD = src.threeD;
  threeDObjects = src.threeDObjects;
  stacked = src.stacked;
  elevation = src.elevation;
  rotation = src.rotation;
  perspective = src.perspective;
  depth = src.depth;
  allowTypeChange = src.allowTypeChange;
  legend = bgrNew<BGRLegend>(owner, *src.legend, canvas);
  if (!legend || !legend->attr) return;
  xIsString = src.xIsString;
  nullData = src.nullData;
  new3D = src.new3D;
  for (std::int32_t code : {BGR_AXIS_SERIES, BGR_AXIS_CATEGORY, BGR_AXIS_VALUE}) {
    axes[code] = bgrNew<BGRAxis>(owner, this, *src.axes[code]);
    if (!axes[code] || !axes[code]->ok) return;
  }
  categories = bgrNew<BGRCategoryList>(owner, this, *src.categories);
  series = bgrNew<BGRPtrArray>(owner);
  BGRDisplayAttr* from = src.title ? src.title->Attributes() : nullptr;
  auto* titleAttr = from ? bgrNew<BGRDisplayAttr>(owner, *from, nullptr) : nullptr;
  // A source without a title leaves titleAttr null and fails here, so the lines below can use from
  // and src.title without testing them again.
  if (!categories || !series || !titleAttr) return;
  if (from->style)
    titleAttr->SetStyle(canvas, from->GetColor(BGR_COLOR), from->GetColor(BGR_BKCOLOR), from->GetColor(BGR_SHADECOLOR),
                        from->style->fill);
  const char16_t* text = nullptr;
  src.title->GetText(&text);
  title = bgrNew<BGRStringValue>(owner, titleAttr, text);
  if (!title) return;
  seriesSort = src.seriesSort;
  // Series keep their numbers: Set must answer exactly n. An empty place among the source's series
  // fails the whole copy rather than shifting the later ones down.
  for (std::int32_t n = 1; n <= src.SeriesCount(); ++n) {
    BGRSeries* from = src.Series(n);
    auto* copy = from ? bgrNew<BGRSeries>(owner, this, *from, n) : nullptr;
    if (!copy || series->Set(n, copy) != n) return;
  }
  dataSource = src.dataSource;
  // The hidden report of the source's expressions stays with the source.
  anchorReleased = 0;
  dirty = 1;
  ok = true;
}

// Only switching on depends on the type; switching off works for any. On type 6 a request for 3D
// answers -1 and leaves the flag and the picture alone.
std::int32_t BGRGraph::Set3D(bool on) {
  if (on && type != 2 && type != 7 && type != 14 && type != 15 && type != 16) return -1;
  threeD = on ? 1 : 0;
  Touch();
  return 0;
}

std::int32_t BGRGraph::SetOverlap(std::int32_t percent) {
  if (type != 1 && type != 6) return -1;
  std::int32_t result = 0;
  overlap = clamp(percent, 0, 100, &result) * 0.01;
  Touch();
  return result;
}

std::int32_t BGRGraph::SetGap(std::int32_t percent) {
  std::int32_t result = 0;
  gap = clamp(percent, 0, 999, &result) * 0.01;
  Drop3D();
  Touch();
  return result;
}

std::int32_t BGRGraph::SetDepth(std::int32_t percent) {
  std::int32_t result = 0;
  const double value = clamp(percent, 10, 500, &result) * 0.01;
  // The exact comparison of doubles works because the same percentage goes through the same
  // multiplication each time. Asking for 50 twice gives 0.5 both times and keeps the 3D chart;
  // asking for 5 is clamped to 10 and compared as 0.1.
  if (value != depth) Drop3D();
  depth = value;
  Touch();
  return result;
}

std::int32_t BGRGraph::SetElevation(std::int32_t degrees) {
  std::int32_t result = 0;
  // The clamp comes before the narrowing, so the 16-bit field cannot wrap: 300 is stored as 90.
  elevation = static_cast<std::int16_t>(clamp(degrees, -90, 90, &result));
  Touch();
  return result;
}

std::int32_t BGRGraph::SetRotation(std::int32_t degrees) {
  std::int32_t result = 0;
  rotation = static_cast<std::int16_t>(clamp(degrees, -90, 90, &result));
  Touch();
  return result;
}

std::int32_t BGRGraph::SetPerspective(std::int32_t value) {
  std::int32_t result = 0;
  perspective = static_cast<std::uint16_t>(clamp(value, 1, 100, &result));
  Touch();
  return result;
}

std::int32_t BGRGraph::SetSize(std::int32_t w, std::int32_t h) {
  // Both sides are stored first because ScaleFontsToSize reads them from the graph.
  width = w;
  height = h;
  // The picture of the old size goes; the layout follows at the next drawing.
  ScaleFontsToSize();
  DropBitmap();
  return 0;
}

// Code 0 stops further sorting but does not restore an earlier order: the series stay where they
// are. Series of test or sample data are not reordered here either, though the code is stored.
std::int32_t BGRGraph::SetSeriesSort(std::int32_t sort) {
  if (sort == seriesSort) return 0;
  seriesSort = sort;
  Touch();
  Drop3D();
  if (dataSource == 0 && (sort == 1 || sort == 2)) SortSeries();
  return 0;
}

std::int32_t BGRGraph::SetLegend(std::int32_t position) {
  if (position < 0 || position > 4) return -1;
  legend->position = position;
  Drop3D();
  Touch();
  return 0;
}

std::int32_t BGRGraph::SetTitle(const char16_t* text) {
  const char16_t* old = nullptr;
  title->GetText(&old);
  // The old text is examined before SetText runs, because old points at text held by the title
  // itself.
  const bool wasEmpty = !old || !*old, isEmpty = !text || !*text;
  // A title of the same shape keeps the layout: only its text changes, in
  // the anchor too; any other needs a new layout.
  const bool sameShape =
      wasEmpty == isEmpty && BGRCountLines(title->Attributes(), old) == BGRCountLines(title->Attributes(), text);
  const std::int32_t result = title->SetText(text ? text : u"");
  if (!sameShape) {
    Touch();
    return result;
  }
  // The cached picture shows the new title at once.
  if (RepaintTitle() == 1 && anchor) title->WriteItem(anchor, 1, 1);
  return result;
}

std::int32_t BGRGraph::SetAxisLabel(std::int32_t axis, const char16_t* text) {
  BGRAxis* a = bgrAxis(this, axis);
  if (!a) return -1;
  const std::int32_t result = a->label->SetText(text ? text : u"");
  // The labels stand in row 1 of the anchor after the title's column: series in 2, category in 3,
  // value in 4. Text the label refused is not written there.
  if (anchor && result == 0) a->label->WriteItem(anchor, 1, static_cast<std::int16_t>(2 + axis));
  Touch();
  Drop3D();
  return result;
}

std::int32_t BGRGraph::ResetData(std::int32_t what) {
  if (what < 0 || what > 3) return -1;
  // Runs from the last series down, so that removing one does not renumber those still to be
  // visited.
  for (std::int32_t n = SeriesCount(); n >= 1; --n) {
    BGRSeries* s = Series(n);
    if (what <= 1) {
      bgrDelete(s);
      series->Remove(n);
    } else if (s) {
      // Clearing the list does not free what it points to, so the items are deleted first. The
      // series itself stays, with its name and colours.
      for (std::int32_t p = s->items->Count(); p >= 1; --p) bgrDelete(s->Item(p));
      s->items->Clear();
    }
  }
  if (what == 0 || what == 2) {
    for (std::int32_t p = categories->Count(); p >= 1; --p) bgrDelete(categories->Get(p));
    categories->values->Clear();
  }
  Touch();
  Drop3D();
  return 0;
}

BGRDisplayAttr* BGRGraph::TextPart(std::int32_t part) {
  switch (part) {
    case 0:
    case 8: return legend->attr;
    case 1: return title->Attributes();
    case 2:
    case 3:
    // The part numbers run in the order of the axis codes, so subtracting the first of each group
    // gives the axis: part 3 is the label of axes[1], part 7 the values of axes[2].
    case 4: return axes[part - 2]->label->Attributes();
    case 5:
    case 6:
    case 7: return axes[part - 5]->valueAttr;
    case 9: return pieAttr;
    default: return nullptr;
  }
}

std::int32_t BGRGraph::SetTextPartBlock(std::int32_t part, const BGRDisplayAttrBlock* block) {
  BGRDisplayAttr* a = TextPart(part);
  if (!a || !block) return -1;
  const std::int32_t wasDrawn = drawn;
  drawn = 0;
  // Axis values are read by the data type of their axis, other texts by the format type they
  // already have. This local hides the graph's own type within the function.
  const std::int32_t type = part >= 5 && part <= 7 ? axes[part - 5]->dataType : a->formatType;
  const std::int32_t result = a->SetBlock(block, type);
  if (result == 0) {
    DefaultPartTexts();
    Touch();
    if ((part >= 2 && part <= 7) || part == 9) Drop3D();
  }
  // drawn reads 0 while the block is applied and gets its former value back whether or not the
  // block was accepted.
  drawn = wasDrawn;
  return result;
}

// The type goes first: SetOverlap refuses any type but 1 and 6, and a later type change would put
// its defaults over the settings taken here. Refused settings are passed over, since the results
// are not looked at.
void BGRGraph::TakeDefinition(BGRGraph& other) {
  drawn = 0;
  SetGraphType(other.type);
  SetGap(other.Gap());
  SetOverlap(other.Overlap());
  BGRDisplayAttrBlock block{};
  other.legend->attr->GetBlock(&block);
  SetTextPartBlock(8, &block);
  other.pieAttr->GetBlock(&block);
  if (SetTextPartBlock(9, &block) == 0) Drop3D();
  SetLegend(other.legend->position);
  other.legend->attr->GetBlock(&block);
  SetTextPartBlock(8, &block);
  const char16_t* text = nullptr;
  other.title->GetText(&text);
  SetTitle(text);
  other.title->Attributes()->GetBlock(&block);
  SetTextPartBlock(1, &block);
  SetSeriesSort(other.seriesSort);
  categories->SetSort(other.categories->sort);
  Touch();
}

// The values pass through the clamping setters, so they may not arrive unchanged: a perspective of
// 0 becomes 1 and a depth of 0 becomes 10 percent.
void BGRGraph::Take3D(BGRGraph& other) {
  SetElevation(other.elevation);
  SetRotation(other.rotation);
  SetPerspective(other.perspective);
  SetDepth(other.Depth());
  Touch();
}

std::int32_t BGRGraph::TakeAxis(BGRGraph& other, std::int32_t axis) {
  BGRAxis* from = bgrAxis(&other, axis);
  BGRAxis* to = bgrAxis(this, axis);
  if (!from || !to) return -1;
  BGRAxisBlock block{};
  from->GetSettings(&block);
  to->SetSettings(&block);
  Touch();
  return 0;
}

namespace {

// A graph made in a new pool of the context; it becomes the last graph.
// None (the pool freed, with the drawing objects made so far) when memory
// could not be had.
template <class... Args>
BGRGraph* make_graph(kvstg_context* context, Args&&... args) {
  if (!context) return nullptr;
  kvstg_pool* pool = kvstg_new_pool(context);
  if (!pool) return nullptr;
  BGRGraph* g = bgrNew<BGRGraph>(BGROwner{context, pool}, std::forward<Args>(args)...);
  if (!g || !g->ok) {
    // The constructor may have stopped before or after making the canvas. Its drawing handles are
    // not pool memory and must be given back before the pool goes.
    if (g && g->canvas) g->canvas->Destroy(0);
    kvstg_free_pool(context, pool);
    return nullptr;
  }
  // Reached on success only, so a failed creation leaves the earlier last graph in place.
  g_last = g;
  return g;
}

}  // namespace

BGRGraph* BGR_CreateGraph(std::intptr_t ownerHandle, kvstg_context* context, void* window, std::int32_t width,
                          std::int32_t height) {
  return make_graph(context, ownerHandle, window, width, height);
}

BGRGraph* BGR_ReCreateGraph(std::intptr_t ownerHandle, kvstg_context* context, const BGRDefinitionBlock* b) {
  if (!b) return nullptr;
  BGRGraph* g = make_graph(context, ownerHandle, b->window, b->width, b->height, b->color, b->bkColor, b->shadeColor);
  if (!g) return nullptr;
  // Comes before the fields below because a type change applies that type's own 3D and view
  // defaults, which the block's values must then replace. The answer 1 for a block of type 6 is no
  // error.
  g->SetGraphType(b->type);
  g->new3D = b->new3D;
  g->border = b->border;
  g->legend->position = b->legend;
  // The percent fields and the view are the caller's as they stand; the
  // defaults flag asks for the spacing of a new graph.
  g->overlap = b->overlap * 0.01;
  if (!b->defaults) g->gap = b->gap * 0.01;
  g->elevation = b->elevation;
  g->rotation = b->rotation;
  g->perspective = static_cast<std::uint16_t>(b->perspective);
  g->depth = b->depth * 0.01;
  g->nullData = b->nullData;
  g->title->SetText(b->title ? b->title : u"");
  g->graphAttr->SetBlock(&b->graphAttr, g->graphAttr->formatType);
  // The block has no separate record for the legend, so its texts take the general attributes.
  g->legend->attr->SetBlock(&b->graphAttr, g->legend->attr->formatType);
  g->title->Attributes()->SetBlock(&b->titleAttr, BGR_STRING);
  // Indexed by axis code, so the order must stay series 0, category 1, value 2.
  const BGRAxisBlock* blocks[3] = {&b->seriesAxis, &b->categoryAxis, &b->valueAxis};
  for (std::int32_t code : {BGR_AXIS_SERIES, BGR_AXIS_CATEGORY, BGR_AXIS_VALUE}) g->axes[code]->SetSettings(blocks[code]);
  g->categories->SetSort(b->categorySort);
  g->SetSeriesSort(b->seriesSort);
  g->pieAttr->SetBlock(&b->pieAttr, g->pieAttr->formatType);
  // Runs after the blocks are applied, so that a part whose block brought no expression receives
  // its default.
  g->DefaultPartTexts();
  g->anchorReleased = 1;
  g->dirty = 1;
  g->dataSource = 0;
  g->bitmap = nullptr;
  return g;
}

std::int32_t BGR_Reset(BGRGraph* g, std::int32_t what) { return g ? g->ResetData(what) : -1; }

std::int32_t BGR_DumpStorage(BGRGraph* g, std::int32_t flag) {
  if (!g) return -1;
  return static_cast<std::int16_t>(kvstg_write_debug(g->storage, static_cast<std::uint32_t>(flag), "graph"));
}

std::int32_t BGR_GetDisplayAttributes(BGRGraph* g, std::int32_t part, BGRDisplayAttrBlock* block) {
  BGRDisplayAttr* a = g ? g->TextPart(part) : nullptr;
  return a ? a->GetBlock(block) : -1;
}

std::int32_t BGR_SetDisplayAttributes(BGRGraph* g, std::int32_t part, const BGRDisplayAttrBlock* block) {
  return g ? g->SetTextPartBlock(part, block) : -1;
}

std::int32_t BGR_GetAxisValues(BGRGraph* g, std::int32_t axis, BGRAxisBlock* block) {
  BGRAxis* a = bgrAxis(g, axis);
  return a ? a->GetSettings(block) : -1;
}

std::int32_t BGR_SetAxisValues(BGRGraph* g, std::int32_t axis, const BGRAxisBlock* block) {
  BGRAxis* a = bgrAxis(g, axis);
  return a ? a->SetSettings(block) : -1;
}

std::int32_t BGR_DestroyGraph(BGRGraph* g) {
  if (!g) return -1;
  if (g_last == g) g_last = nullptr;
  // From here to the canvas, each step needs the graph's fields intact and releases something that
  // freeing the pool would not. The graph's destructor never runs, so a new member holding an
  // outside resource needs its release added here.
  g->Drop3D();
  g->DropBitmap();
  // The hidden report goes with the graph unless a caller took it.
  g->DestroyAnchor();
  // The cached pens and brushes give back their handles; everything else
  // goes with the pool.
  if (g->canvas) g->canvas->Destroy(0);
  kvstg_context* context = g->storage;
  // The graph itself lies in this pool, so nothing may be read through g after this call.
  kvstg_free_pool(context, g->pool);
  return 0;
}

BGRGraph* BGR_GetLastGraph() { return g_last; }

BGRGraph* BGR_CopyGraphAcrossStorage(BGRGraph* source, void* window, kvstg_context* context) {
  return source ? make_graph(context, *source, window) : nullptr;
}

// The null window makes the copy keep the source's window. The copy has its own pool in the same
// context, so either graph can be destroyed first.
BGRGraph* BGR_CopyGraph(BGRGraph* source) {
  return source ? BGR_CopyGraphAcrossStorage(source, nullptr, source->storage) : nullptr;
}
