// The data of a graph: its categories, series and data items.
#include <algorithm>
#include <vector>

#include "base/contracts/values.h"
#include "base/strings/kvstgstr.h"
#include "engine/graph/bgrgraph.h"

namespace {

// The size of the literal counts its terminating zero, so 1 comes off: the result is the number of
// units a name has to match.
constexpr std::size_t kPrefixUnits = sizeof(BGR_OVERLAY_PREFIX) / sizeof(char16_t) - 1;

// Folds only a to z, by the fixed distance of 32 (97 becomes 65). Accented and other letters stay
// as they are, so they compare case-sensitively even in the folded comparison.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// Whether a name begins with the overlay prefix (compared upper-cased).
bool has_prefix(const char16_t* name) {
  // A null name counts as a name without the prefix, so without_prefix hands a null straight back.
  if (!name) return false;
  // Only the name is folded, so the prefix constant itself has to be in upper case to match. A
  // name shorter than the prefix stops at its terminator and is never read past it.
  for (std::size_t i = 0; i < kPrefixUnits; ++i)
    if (!name[i] || upper(name[i]) != BGR_OVERLAY_PREFIX[i]) return false;
  return true;
}

// The result points into the name passed in and lives only as long as that name; a caller that
// keeps it has to copy it, as the series constructor does.
const char16_t* without_prefix(const char16_t* name) { return has_prefix(name) ? name + kPrefixUnits : name; }

// Orders by UTF-16 unit after folding, not by language rules. The terminator takes part in the
// comparison, so a name that is the beginning of another comes first.
std::int32_t compare_folded(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = upper(*a), y = upper(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

// The same order without folding: "B" (66) comes before "a" (97), and names that differ only in
// case are different names.
std::int32_t compare_exact(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

// Is the value greater than the other? (values of another kind never are)
bool greater(BGRValue* a, BGRValue* b) { return a && b && a->Compare(b) == 1; }
// The kinds are compared first, so the String "5" never equals the Number 5, and a null on either
// side equals nothing.
bool equal(BGRValue* a, BGRValue* b) { return a && b && a->Kind() == b->Kind() && a->Compare(b) == 0; }

// Inserts an empty position at p into every series' items.
void open_position(BGRGraph* g, std::int32_t p) {
  // A series whose items end before p has nothing to move and is skipped. For p = 2 a series with
  // items 1 to 3 gets an empty position 2 and its old items 2 and 3 become 3 and 4.
  for (std::int32_t n = 1; n <= g->SeriesCount(); ++n) {
    BGRSeries* s = g->Series(n);
    if (s && p <= s->items->Count()) s->items->Insert(nullptr, p);
  }
}

// Deletes the item, if there is one, and closes the gap, so later items of this series move down
// by one. Loops that destroy several items therefore run from the end.
void destroy_item(BGRSeries* s, std::int32_t p) {
  if (BGRDataItem* item = s->Item(p)) bgrDelete(item);
  s->items->Remove(p);
}

}  // namespace

// ---------------------------------------------------------------- categories

BGRCategoryList::BGRCategoryList(BGROwner owner, BGRGraph* g)
    : BGRObject(owner), values(bgrNew<BGRPtrArray>(owner)), graph(g) {}

// Copies a list for another graph. The values are made anew with this owner and the new graph's
// attributes. The sort direction comes along and the values keep their positions, so an ordered
// list is ordered without sorting again.
BGRCategoryList::BGRCategoryList(BGROwner owner, BGRGraph* g, const BGRCategoryList& other)
    : BGRObject(owner), values(bgrNew<BGRPtrArray>(owner)), graph(g), sort(other.sort) {
  for (std::int32_t p = 1; values && p <= other.Count(); ++p)
    values->Set(p, bgrRemakeValue(other.Get(p), owner, g ? g->graphAttr : nullptr));
}

// Builds a new value of the same content with the given owner and attributes. The getters' results
// are not checked: if one fails, the prepared default is used, which is null text, 0 or the
// no-date-time value. Every kind other than String and Number is rebuilt through the date-time
// class.
BGRValue* bgrRemakeValue(BGRValue* v, BGROwner owner, BGRDisplayAttr* attr) {
  if (!v) return nullptr;
  switch (v->Kind()) {
    case BGR_STRING: {
      const char16_t* text = nullptr;
      v->GetText(&text);
      return bgrNew<BGRStringValue>(owner, attr, text);
    }
    case BGR_NUMBER: {
      double n = 0;
      v->GetNumber(&n);
      return bgrNew<BGRNumberValue>(owner, attr, n);
    }
    default: {
      SHTime t = bgrNoDateTime();
      v->GetDateTime(&t);
      return bgrNew<BGRDateTimeValue>(owner, attr, &t);
    }
  }
}

// The list owns its values, since Insert and Set store clones, so it deletes them before the
// array. The check covers an array that could not be allocated in the constructor.
BGRCategoryList::~BGRCategoryList() {
  if (!values) return;
  for (std::int32_t p = values->Count(); p >= 1; --p) bgrDelete(Get(p));
  bgrDelete(values);
}

// Positions count from 1 throughout the categories, series and items; the array holds untyped
// pointers.
BGRValue* BGRCategoryList::Get(std::int32_t position) const { return static_cast<BGRValue*>(values->Get(position)); }

// A linear search in every sort mode, giving the first equal value's position or -1. Kinds have to
// match as well.
std::int32_t BGRCategoryList::Find(BGRValue* value) const {
  for (std::int32_t p = 1; p <= Count(); ++p)
    if (equal(Get(p), value)) return p;
  return -1;
}

// Wraps the text in a temporary String value so that the one comparison in Find serves both; only
// String categories can match.
std::int32_t BGRCategoryList::FindText(const char16_t* text) const {
  BGRStringValue probe(Owner(), graph ? graph->graphAttr : nullptr, text);
  return Find(&probe);
}

// Stores a clone, so the caller still owns the value it passed. Position 0, or one past the end,
// appends. The answer is the position of the new category, or of an equal one already there, or -1
// on failure.
std::int32_t BGRCategoryList::Insert(BGRValue* value, std::int32_t position, bool unique) {
  if (position < 0 || !value) return -1;
  const std::int32_t count = Count();
  std::int32_t at = count + 1;
  if (sort == 1 || sort == 2) {
    // Binary search of the place: the categories are in order.
    std::int32_t low = 1, high = count;
    // Here the order decides the place: the given position is ignored and an equal value is
    // returned whatever unique says. Ascending 10, 20, 30 with 25: mid 2 holds 20, so low becomes
    // 3; mid 3 holds 30, so high becomes 2; the new place is low, 3.
    while (low <= high) {
      const std::int32_t mid = (low + high) / 2;
      BGRValue* c = Get(mid);
      if (equal(c, value)) return mid;
      // Values of different kinds are never greater than each other, so an incomparable pair sends
      // the search to the lower half.
      const bool after = sort == 1 ? greater(value, c) : greater(c, value);
      if (after) low = mid + 1;
      else high = mid - 1;
    }
    // When the search ends, low is the first position whose category belongs after the new value,
    // or count + 1 when there is none.
    at = low;
  } else {
    // Without unique, an unsorted list accepts the same value twice; Find then reports the first
    // of them.
    if (unique) {
      const std::int32_t found = Find(value);
      if (found > 0) return found;
    }
    if (position >= 1 && position <= count) at = position;
  }
  BGRValue* clone = value->CloneInto(this);
  // The array answers the position it used; any other answer means the clone was not stored and is
  // still this method's to delete.
  if (!clone || values->Insert(clone, at) != at) {
    bgrDelete(clone);
    return -1;
  }
  // A category put before existing ones shifts them, so every series has to shift its items too or
  // they would belong to the wrong category. An appended category shifts nothing, and items
  // already stored at that position simply become its items.
  if (at <= count && graph) open_position(graph, at);
  if (graph) graph->Changed();
  return at;
}

// The temporary value may go out of scope on return because Insert keeps a clone.
std::int32_t BGRCategoryList::InsertText(const char16_t* text, std::int32_t position, bool unique) {
  BGRStringValue probe(Owner(), graph ? graph->graphAttr : nullptr, text);
  return Insert(&probe, position, unique);
}

// Replaces the category at a position without moving any items, so they now belong to the new
// value. A position past the end becomes the next free one: with 3 categories, position 9 stores
// and answers 4. Neither sort order nor duplicates are checked here. 0 means failure.
std::int32_t BGRCategoryList::Set(std::int32_t position, BGRValue* value) {
  if (position < 1 || !value) return 0;
  if (position > Count()) position = Count() + 1;
  BGRValue* clone = value->CloneInto(this);
  // The clone is made before the old value is deleted, so a failed clone leaves the category as it
  // was.
  if (!clone) return 0;
  if (BGRValue* old = Get(position)) bgrDelete(old);
  values->Set(position, clone);
  if (graph) graph->Changed();
  return position;
}

// Finds the category by value, then removes it together with the item at its position in every
// series, so that the remaining items stay with their categories.
std::int32_t BGRCategoryList::Delete(BGRValue* value) {
  const std::int32_t p = Find(value);
  if (p < 0) return -1;
  bgrDelete(Get(p));
  values->Remove(p);
  for (std::int32_t n = 1; graph && n <= graph->SeriesCount(); ++n) {
    BGRSeries* s = graph->Series(n);
    // A series that ends before p has no item there and nothing to close up.
    if (s && p <= s->items->Count()) destroy_item(s, p);
  }
  if (graph) graph->Changed();
  return 0;
}

// Removes the items of every series as well, including those beyond the last category; the series
// themselves stay.
void BGRCategoryList::DeleteAll() {
  for (std::int32_t p = Count(); p >= 1; --p) bgrDelete(Get(p));
  values->Clear();
  for (std::int32_t n = 1; graph && n <= graph->SeriesCount(); ++n) {
    BGRSeries* s = graph->Series(n);
    if (!s) continue;
    for (std::int32_t p = s->items->Count(); p >= 1; --p) destroy_item(s, p);
  }
  if (graph) graph->Changed();
}

// Records the direction, and reorders at once only for a graph whose data source is 0. In other
// cases the stored direction takes effect when SortNow is called.
std::int32_t BGRCategoryList::SetSort(std::int32_t direction) {
  if (direction == sort) return 0;
  sort = direction;
  if (graph) {
    graph->Changed();
    if (graph->dataSource == 0) SortNow();
  }
  return 0;
}

// Puts the existing categories in the stored order, 1 ascending or 2 descending, and does nothing
// for any other value. Each swap is repeated in all series.
void BGRCategoryList::SortNow() {
  if (sort != 1 && sort != 2) return;
  const std::int32_t count = Count();
  // The sorted order of the positions; the array and every series' items
  // are then permuted to it by swaps, so that items stay with their category.
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  // Starts as 1, 2, 3 and so on; after sorting, order[i] is the original position of the category
  // that belongs at i + 1.
  for (std::int32_t i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i + 1;
  const bool descending = sort == 2;
  // The comparison reads the categories through their original positions, so the array must not
  // change until the sort is done. The stable sort leaves equal categories in their existing
  // sequence.
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    BGRValue* x = Get(a);
    BGRValue* y = Get(b);
    return descending ? greater(x, y) : greater(y, x);
  });
  // where[p]: the position now holding what was first at p.
  std::vector<std::int32_t> where(static_cast<std::size_t>(count) + 1), at(static_cast<std::size_t>(count) + 1);
  // The two tables are inverses: where maps an original position to its current one, at maps a
  // current position to the original it holds. Both begin as the identity.
  for (std::int32_t p = 1; p <= count; ++p) where[static_cast<std::size_t>(p)] = at[static_cast<std::size_t>(p)] = p;
  for (std::int32_t target = 1; target <= count; ++target) {
    // For 30, 10, 20 ascending, order is 2, 3, 1. Target 1 swaps with 2 and gives 10, 30, 20;
    // target 2 wants original 3, still at 3, and gives 10, 20, 30; target 3 finds original 1
    // already in place.
    const std::int32_t wanted = order[static_cast<std::size_t>(target - 1)];
    const std::int32_t from = where[static_cast<std::size_t>(wanted)];
    if (from == target) continue;
    values->Swap(target, from);
    for (std::int32_t n = 1; graph && n <= graph->SeriesCount(); ++n)
      if (BGRSeries* s = graph->Series(n)) s->items->Swap(target, from);
    // The original that was at target moves to from.
    const std::int32_t displaced = at[static_cast<std::size_t>(target)];
    where[static_cast<std::size_t>(displaced)] = from;
    // Both tables have to follow each swap, because a later target looks up where a displaced
    // category went; with a stale entry it would swap the wrong one.
    at[static_cast<std::size_t>(from)] = displaced;
    where[static_cast<std::size_t>(wanted)] = target;
    at[static_cast<std::size_t>(target)] = wanted;
  }
  // Swaps may grow a series past its items: trailing empty positions go.
  for (std::int32_t n = 1; graph && n <= graph->SeriesCount(); ++n) {
    // ItemCount() + 1 is where values without a position are added, so empty positions left at the
    // end would push the next such value too far out.
    BGRSeries* s = graph->Series(n);
    while (s && s->items->Count() > 0 && !s->items->Get(s->items->Count())) s->items->Remove(s->items->Count());
  }
  if (graph) graph->Changed();
}

// ---------------------------------------------------------------- items

BGRDataItem::~BGRDataItem() {
  // The item owns its x, its y and its line style. The symbol bitmap comes from the canvas's cache
  // and is shared, so it is released, not deleted.
  MakeNull();
  if (symbolBitmap) symbolBitmap->Release();
  bgrDelete(lineStyle);
}

// The item becomes the owner of both values, so the caller must not delete them afterwards. The
// old values are deleted first, so neither argument may be a value the item already holds. Without
// a y the item is null even if it has an x.
void BGRDataItem::Take(BGRValue* category, BGRValue* value) {
  MakeNull();
  x = category;
  y = value;
  isNull = value ? 0 : 1;
}

// Clears the pointers after deleting, so that it can run again, as it does in Take and then in the
// destructor. Symbol, colours, explode and labelling stay.
void BGRDataItem::MakeNull() {
  bgrDelete(x);
  bgrDelete(y);
  x = y = nullptr;
  isNull = 1;
}

// ---------------------------------------------------------------- series

BGRSeries::BGRSeries(BGROwner owner, BGRGraph* g, const char16_t* name)
    : BGRElement(owner), items(bgrNew<BGRPtrArray>(owner)), graph(g) {
  // The prefix only marks an overlay series: it sets the flag and is cut off the stored name, so
  // Name() and the label show the plain name.
  overlay = has_prefix(name) ? 1 : 0;
  name_ = kvstg_strdup(owner.storage, without_prefix(name ? name : u""), owner.pool);
  attr = g && g->graphAttr ? bgrNew<BGRDisplayAttr>(owner, *g->graphAttr) : nullptr;
  // The label is made with the series' attributes, so these have to be created first; the
  // destructor deletes them in the opposite order.
  label = bgrNew<BGRStringValue>(owner, attr, Name());
}

// Copies a series into another graph as number n. Values, attributes, colours and line styles are
// created anew with this owner, and bitmaps are fetched by name from the new graph's canvas, so
// nothing is shared with the source.
BGRSeries::BGRSeries(BGROwner owner, BGRGraph* g, BGRSeries& source, std::int32_t n)
    : BGRElement(owner), items(bgrNew<BGRPtrArray>(owner)), graph(g) {
  name_ = kvstg_strdup(owner.storage, source.Name(), owner.pool);
  BGRDisplayAttr* fromAttr = source.attr ? source.attr : (g ? g->graphAttr : nullptr);
  // The attributes are copied against the new graph's style; without a graph the copy has none.
  attr = g && fromAttr ? bgrNew<BGRDisplayAttr>(owner, *fromAttr, g->graphAttr->style) : nullptr;
  auto* labelAttr = source.label && source.label->Attributes()
                        ? bgrNew<BGRDisplayAttr>(owner, *source.label->Attributes(), g ? g->graphAttr->style : nullptr)
                        : nullptr;
  label = bgrNew<BGRStringValue>(owner, labelAttr ? labelAttr : attr, Name());
  // The style has to exist before the items are copied, because every item is constructed with the
  // series' style.
  if (g && source.style)
    SetStyle(g->canvas, source.GetColor(BGR_COLOR), source.GetColor(BGR_BKCOLOR), source.GetColor(BGR_SHADECOLOR),
             source.style->fill);
  for (std::int32_t p = source.ItemCount(); items && p >= 1; --p) {
    BGRDataItem* from = source.Item(p);
    // Empty positions in the source stay empty in the copy, since each item is set at its own
    // position.
    if (!from) continue;
    auto* item = bgrNew<BGRDataItem>(owner, style);
    if (!item) continue;
    // Only an item with its own style gets a separate copy; the others keep the new series' style
    // they were constructed with.
    if (from->ownsStyle && from->style) item->MakeOwnStyle(from->style);
    item->isNull = from->isNull;
    item->x = bgrRemakeValue(from->x, owner, attr);
    item->y = bgrRemakeValue(from->y, owner, attr);
    item->explode = from->explode;
    item->symbol = from->symbol;
    if (from->symbolBitmap && g) item->symbolBitmap = g->canvas->Symbol(from->symbolBitmap->name);
    if (from->lineStyle && g) item->lineStyle = bgrNew<BGRColorSet>(owner, g->canvas, *from->lineStyle);
    item->lineType = from->lineType;
    item->transparency = from->transparency;
    item->labelling = from->labelling;
    items->Set(p, item);
  }
  symbol = source.symbol;
  if (source.symbolBitmap && g) symbolBitmap = g->canvas->Symbol(source.symbolBitmap->name);
  if (source.lineStyle && g) lineStyle = bgrNew<BGRColorSet>(owner, g->canvas, *source.lineStyle);
  lineType = source.lineType;
  transparency = source.transparency;
  labelling = source.labelling;
  // Comes last because it depends on the new graph's base kind, which may not allow an overlay,
  // and because for an overlay it sets the line type and the symbol over the copied ones.
  SetOverlay(source.overlay != 0, n);
}

BGRSeries::~BGRSeries() {
  // Items go before their array and the label before the attributes it was made with; the bitmap
  // is only released.
  ReleaseSymbol();
  bgrDelete(lineStyle);
  if (items) {
    for (std::int32_t p = items->Count(); p >= 1; --p) bgrDelete(Item(p));
    bgrDelete(items);
  }
  bgrDelete(label);
  bgrDelete(attr);
  if (name_) kvstg_fee(storage, name_);
}

std::int32_t BGRSeries::SetName(const char16_t* name) {
  if (!name) return -1;
  // The copy is made before the old name is freed, so a failed copy leaves the series its name,
  // and passing the series' own Name() works.
  char16_t* copy = kvstg_strdup(storage, name, pool);
  if (!copy) return -1;
  if (name_) kvstg_fee(storage, name_);
  name_ = copy;
  if (graph) graph->Changed();
  return 0;
}

// Answers the item at n, creating one with the series' style when the position is empty or past
// the end. Null for n below 1 or when it cannot be stored.
BGRDataItem* BGRSeries::MakeItem(std::int32_t n) {
  if (n < 1) return nullptr;
  if (BGRDataItem* item = Item(n)) return item;
  auto* item = bgrNew<BGRDataItem>(Owner(), style);
  if (item && items->Set(n, item) != n) {
    bgrDelete(item);
    return nullptr;
  }
  return item;
}

// Sets the line type and symbol that follow from the graph's base kind and the series number n. It
// has to run again whenever the number changes, as Recolor does.
void BGRSeries::Refresh(std::int32_t n) {
  const std::int32_t kind = graph ? graph->baseKind : BGR_KIND_COLUMN;
  lineType = kind == BGR_KIND_LINE ? 0 : 5;
  // Symbols repeat after 13: series 13 has 13, series 14 has (14 - 1) % 13 + 1 = 1, series 15 has
  // 2.
  const std::int32_t own = n <= 13 ? n : (n - 1) % 13 + 1;
  // 77 marks a custom symbol, which the user chose by name and which does not change with the
  // number or the kind.
  if (symbol != 77) {
    if (kind != BGR_KIND_LINE && kind != BGR_KIND_SCATTER) {
      if (symbol != 0 && graph) graph->Changed();
      symbol = 0;
      ReleaseSymbol();
    } else {
      symbol = own;
    }
  }
  // Runs after the defaults above because an overlay overrides them. Series 15 as an overlay on a
  // column graph first gets line type 5 and symbol 0, then line type 0 and symbol 2.
  SetOverlay(overlay != 0, n);
}

std::int32_t BGRSeries::SetOverlay(bool on, std::int32_t n) {
  const std::int32_t kind = graph ? graph->baseKind : BGR_KIND_COLUMN;
  // The range test relies on the kinds from LINE to SCATTER being consecutive constants. On those
  // kinds the flag is cleared whatever was asked, and the answer is 1 instead of 0.
  if (kind >= BGR_KIND_LINE && kind <= BGR_KIND_SCATTER) {
    overlay = 0;
    return 1;
  }
  overlay = on ? 1 : 0;
  if (overlay) {
    lineType = 0;
    if (symbol != 77) symbol = n <= 13 ? n : (n - 1) % 13 + 1;
  }
  if (graph) graph->Changed();
  return 0;
}

void BGRSeries::SetTransparency(std::int32_t value) {
  for (std::int32_t p = 1; p <= items->Count(); ++p) {
    BGRDataItem* item = Item(p);
    if (!item) continue;
    const std::int32_t effective = item->transparency == -1 ? transparency : item->transparency;
    if (effective != transparency) item->transparency = -1;
  }
  if (graph) graph->Drop3D();
  transparency = value;
}

// The items' own settings go back to -1, which means "as the series", so the new value shows on
// every item. The 3D drawing is dropped because it was made with the old labelling.
void BGRSeries::SetLabelling(std::int32_t value) {
  for (std::int32_t p = 1; p <= items->Count(); ++p)
    if (BGRDataItem* item = Item(p)) item->labelling = -1;
  if (graph) graph->Drop3D();
  labelling = value;
}

void BGRSeries::ReleaseSymbol() {
  if (symbolBitmap) symbolBitmap->Release();
  symbolBitmap = nullptr;
}

namespace {

// The bitmap of a built-in symbol code (1 to 13), loaded through the
// canvas's cache; none when it cannot be loaded.
BGRSymbolBitmap* builtin_symbol(BGRGraph* g, std::int32_t code) {
  // The names are string resources numbered from 2500: code 3 loads string 2503 and asks the
  // canvas for the bitmap of that name.
  if (!g || !g->canvas) return nullptr;
  BGRString name(g->Owner());
  name.LoadResource(static_cast<std::uint32_t>(2500 + code));
  return g->canvas->Symbol(name.Text());
}

// A copy of a colour set on the graph's canvas; none for none.
BGRColorSet* copy_style(BGRGraph* g, BGRColorSet* from) {
  // The copy is needed so that changing one line colour does not change the fill colours of the
  // style it came from.
  return from && g ? bgrNew<BGRColorSet>(g->Owner(), g->canvas, *from) : nullptr;
}

}  // namespace

std::int32_t BGRSeries::SetSymbol(std::int32_t code) {
  // 77 is reserved for SetCustomSymbol, which alone knows the bitmap's name.
  if (code == 77) return -1;
  if (code == symbol) return 0;
  ReleaseSymbol();
  symbol = code;
  if (graph) graph->Changed();
  if (code == 0) return 0;
  symbolBitmap = builtin_symbol(graph, code);
  // -2 reports a bitmap that did not load; the code is kept all the same.
  return symbolBitmap ? 0 : -2;
}

// A null or empty name removes the symbol. Otherwise the code becomes 77 even if the bitmap cannot
// be loaded, which the answer -2 tells.
std::int32_t BGRSeries::SetCustomSymbol(const char16_t* name) {
  ReleaseSymbol();
  if (graph) graph->Changed();
  if (!name || !*name) {
    symbol = 0;
    return 0;
  }
  symbol = 77;
  symbolBitmap = graph && graph->canvas ? graph->canvas->Symbol(name) : nullptr;
  return symbolBitmap ? 0 : -2;
}

std::int32_t BGRSeries::SetLineType(std::int32_t type) {
  lineType = type;
  if (graph) graph->Changed();
  return 0;
}

std::int32_t BGRSeries::SetLineColor(std::uint32_t color) {
  // The separate line style is created only at the first change, starting from the series style;
  // until then LineColor reads the series style itself.
  if (!lineStyle) lineStyle = copy_style(graph, style);
  if (!lineStyle) return -1;
  const std::int32_t result = lineStyle->color->SetValue(color);
  if (graph) graph->Changed();
  return result;
}

std::uint32_t BGRSeries::LineColor() {
  BGRColorSet* from = lineStyle ? lineStyle : style;
  return from ? from->color->Value() : 0;
}

// ---------------------------------------------------------------- series of a graph

std::int32_t BGRGraph::FindSeries(const char16_t* name) const {
  // The prefix is ignored, so a name with and without it finds the same series. The rest has to
  // match exactly, including case.
  if (!name) return -1;
  const char16_t* plain = without_prefix(name);
  for (std::int32_t n = 1; n <= SeriesCount(); ++n)
    if (BGRSeries* s = Series(n); s && compare_exact(s->Name(), plain) == 0) return n;
  return -1;
}

// Creates a series and answers its position, or the position of the series that already has the
// name. Position 0 appends, larger positions are cut to count + 1, and a named series in a sorted
// graph is placed by its name instead.
std::int32_t BGRGraph::CreateSeries(const char16_t* name, std::int32_t position) {
  if (position < 0) return -1;
  if (name) {
    const std::int32_t found = FindSeries(name);
    if (found > 0) return static_cast<std::int16_t>(found);
  }
  const std::int32_t count = SeriesCount();
  if (position > count) position = count + 1;
  if (name && (seriesSort == 1 || seriesSort == 2)) {
    const char16_t* key = without_prefix(name);
    if (seriesSort == 1) {
      // Ascending: before the first label greater than the name, else at the end. Labels "A", "C"
      // and the name "B" give position 2.
      position = count + 1;
      for (std::int32_t n = 1; n <= count; ++n) {
        const char16_t* text = nullptr;
        if (Series(n)->label) Series(n)->label->GetText(&text);
        if (compare_exact(text ? text : u"", key) > 0) {
          position = n;
          break;
        }
      }
    } else {
      // Descending: searched from the end, after the last label greater than the name, else at the
      // front. Labels "C", "A" and the name "B": "A" is not greater, "C" is, so the position is 2.
      position = 1;
      for (std::int32_t n = count; n >= 1; --n) {
        const char16_t* text = nullptr;
        if (Series(n)->label) Series(n)->label->GetText(&text);
        if (compare_exact(text ? text : u"", key) > 0) {
          position = n + 1;
          break;
        }
      }
    }
  } else if (position == 0) {
    position = count + 1;
  }
  auto* s = bgrNew<BGRSeries>(Owner(), this, name);
  // A series without items or label is not usable, so either missing part counts as a failure, and
  // the half-made series is deleted.
  if (!s || !s->items || !s->label || series->Insert(s, position) != position) {
    bgrDelete(s);
    return -1;
  }
  // At the end no other series changes its number, so only the new one is coloured. Put in
  // between, it renumbers all that follow, and their colours and symbols depend on the number.
  if (position == SeriesCount()) {
    const std::uint32_t color = bgrCycleColor(position);
    s->SetStyle(canvas, color, GetColor(BGR_COLOR), bgrShadeColor(color), 0);
    s->Refresh(position);
  } else {
    Recolor();
  }
  Changed();
  return position;
}

// Gives every series the cycle colour, shade and default symbol of its present number, replacing
// colours set before; the fill pattern of an existing style is not set here. The background is the
// graph's own Color.
void BGRGraph::Recolor() {
  for (std::int32_t n = 1; n <= SeriesCount(); ++n) {
    BGRSeries* s = Series(n);
    if (!s) continue;
    const std::uint32_t color = bgrCycleColor(n);
    // A series just created by CreateSeries has no style yet, so it needs one made instead of its
    // colours changed.
    if (!s->style) {
      s->SetStyle(canvas, color, GetColor(BGR_COLOR), bgrShadeColor(color), 0);
    } else {
      s->SetColor(BGR_COLOR, color);
      s->SetColor(BGR_SHADECOLOR, bgrShadeColor(color));
      s->SetColor(BGR_BKCOLOR, GetColor(BGR_COLOR));
    }
    s->Refresh(n);
  }
}

std::int32_t BGRGraph::DestroySeries(std::int32_t n) {
  BGRSeries* s = Series(n);
  if (!s) return -1;
  // The array stores only pointers, so the series is deleted before its entry is removed; the
  // following series then move up and are coloured by their new numbers.
  bgrDelete(s);
  series->Remove(n);
  Recolor();
  Changed();
  return 0;
}

// Orders the series by name without regard to case. The direction is a factor on the comparison:
// for 2, descending, a result of -1 becomes 1. The series keep their colours and symbols, as no
// Recolor follows.
void BGRGraph::SortSeries() {
  std::int32_t sign = seriesSort == 2 ? -1 : 1;
  series->Sort(
      [](void* context, void* a, void* b) -> std::int32_t {
        const std::int32_t c = compare_folded(static_cast<BGRSeries*>(a)->Name(), static_cast<BGRSeries*>(b)->Name());
        return *static_cast<std::int32_t*>(context) * c;
      },
      &sign);
  Changed();
}

// ---------------------------------------------------------------- data items

namespace {

BGRSeries* series_of(BGRGraph* g, std::int32_t n) { return g ? g->Series(n) : nullptr; }

BGRDataItem* item_of(BGRGraph* g, std::int32_t series, std::int32_t item) {
  BGRSeries* s = series_of(g, series);
  return s ? s->Item(item) : nullptr;
}

// The item's value becomes a Number with the series' display attributes.
std::int32_t put_number(BGRSeries* s, BGRDataItem* item, double number) {
  // The new value is made before the old one is deleted, so when it fails the item still has its
  // previous value.
  auto* v = bgrNew<BGRNumberValue>(item->Owner(), s->attr, number);
  if (!v) return -1;
  bgrDelete(item->y);
  item->y = v;
  item->isNull = 0;
  return 0;
}

}  // namespace

// Sets a number in a series, at a position or at a named category, and answers the position used
// or -1. Scatter graphs are refused because their items carry an x of their own, which this call
// does not supply.
std::int32_t bgrSetNumberAt(BGRGraph* g, std::int32_t series, std::int32_t position, const char16_t* category,
                            double number) {
  BGRSeries* s = series_of(g, series);
  if (!s || position < 0 || g->baseKind == BGR_KIND_SCATTER) return -1;
  if (category) {
    if (position >= 1) {
      // An existing category wins over the given position. Otherwise the category at the position
      // is replaced, or added when the position is past the end: with A and B, position 5 and "C"
      // put the number at 3.
      const std::int32_t found = g->categories->FindText(category);
      if (found > 0) {
        position = found;
      } else {
        BGRStringValue text(g->Owner(), g->graphAttr, category);
        position = g->categories->Set(position, &text);
      }
    } else {
      position = g->categories->InsertText(category, 0, true);
    }
    if (position < 1) return -1;
  }
  // Position 0 is only meaningful together with a category; without one there is no place to put
  // the number.
  if (position < 1) return -1;
  BGRDataItem* item = s->MakeItem(position);
  if (!item || put_number(s, item, number) != 0) return -1;
  g->Changed();
  return position;
}

std::int32_t bgrInsertNumber(BGRGraph* g, std::int32_t series, std::int32_t position, double number,
                             const char16_t* category) {
  BGRSeries* s = series_of(g, series);
  if (!s || position < 0) return -1;
  // Position 0 means "at the end": with a category, the category list finds or appends it; without
  // one, the number goes after the last item of this series.
  if (position == 0)
    return category ? bgrSetNumberAt(g, series, 0, category, number)
                    : bgrSetNumberAt(g, series, s->ItemCount() + 1, nullptr, number);
  if (category) {
    // Inserting the category already opens the position in every series, so the number only has to
    // be set there. If the category exists, its present item gets the number and nothing moves.
    const std::int32_t at = g->categories->InsertText(category, position, true);
    return at < 1 ? -1 : bgrSetNumberAt(g, series, at, nullptr, number);
  }
  // Without a category only this series' items shift, so they move on to the next categories while
  // the other series stay.
  auto* item = bgrNew<BGRDataItem>(s->Owner(), s->style);
  if (!item || s->items->Insert(item, position) != position) {
    bgrDelete(item);
    return -1;
  }
  if (put_number(s, item, number) != 0) return -1;
  g->Changed();
  return position;
}

// A String category gives its own text. Other kinds are formatted into one static buffer, so the
// caller has to use or copy the text before the next call. Null when there is no category.
const char16_t* bgrCategoryLabel(BGRGraph* g, std::int32_t category) {
  static char16_t buffer[128];
  BGRValue* v = g ? g->categories->Get(category) : nullptr;
  if (!v) return nullptr;
  const char16_t* text = nullptr;
  if (v->Kind() == BGR_STRING) return v->GetText(&text) == 0 ? text : nullptr;
  std::int32_t length = 0;
  if (v->Format(buffer, 128, &length) != 0) buffer[0] = 0;
  return buffer;
}

// The dimension selects what is asked: 0 the category label, 1 the item's value, 2 the series
// name. A value that is not a String gives null.
const char16_t* bgrItemText(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t dimension) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return nullptr;
  if (dimension == 2) return s->Name();
  if (dimension == 0) return bgrCategoryLabel(g, position);
  const char16_t* text = nullptr;
  return dimension == 1 && item->y && item->y->Kind() == BGR_STRING && item->y->GetText(&text) == 0 ? text : nullptr;
}

std::int32_t bgrItemDateTime(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t dimension,
                             SHTime** out) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -1;
  // Dimension 2 answers the series number as the result and leaves out untouched, so a positive
  // answer is not a failure here.
  if (dimension == 2) return series;
  // A scatter item has its own x; for others the category at the item's position stands in for it.
  // Whatever was found is handed out as a pointer, without a copy made here.
  BGRValue* v = dimension == 0 ? (item->x ? item->x : g->categories->Get(position)) : item->y;
  SHTime* t = nullptr;
  if (!v || !out || v->GetDateTimePointer(&t) != 0 || !t) return -1;
  *out = t;
  return 0;
}

// ---------------------------------------------------------------- script values

namespace {

bool is_null_record(const OT_DATA_NODE* r) { return r && ot_is_null(r); }

// The item that receives a value at a position: inserted there (insert
// with a position from 1 to count), else made at the position (0: after
// the last). None when it cannot be had.
BGRDataItem* target_item(BGRSeries* s, std::int32_t* position, bool insert) {
  // Position is in and out: 0 is replaced by the real place, which the caller then answers.
  if (*position == 0) *position = s->ItemCount() + 1;
  // Past the last item there is nothing to shift, so inserting is the same as making the item
  // there.
  if (!insert || *position > s->ItemCount()) return s->MakeItem(*position);
  auto* item = bgrNew<BGRDataItem>(s->Owner(), s->style);
  if (!item || s->items->Insert(item, *position) != *position) {
    bgrDelete(item);
    return nullptr;
  }
  return item;
}

// Stores one record (the value) or two (category or x, then the value). It answers the position
// used, or -1 for no place, -2 for a wrong count, -3 or -4 when the first or second record does
// not convert, and -5 when the graph does not accept the kinds.
std::int32_t place_values(BGRGraph* g, std::int32_t series, std::int32_t position, const OT_DATA_NODE* records,
                          std::int32_t count, bool insert) {
  BGRSeries* s = series_of(g, series);
  if (!s || position < 0) return -1;
  if (count != 1 && count != 2) return -2;
  const bool scatter = g->baseKind == BGR_KIND_SCATTER;
  const OT_DATA_NODE* first = &records[0];
  const OT_DATA_NODE* second = count == 2 ? &records[1] : nullptr;
  // A null first record makes the whole item null; a second record is then not looked at.
  if (is_null_record(first)) {
    BGRDataItem* item = target_item(s, &position, insert);
    if (!item) return -1;
    item->MakeNull();
    g->Changed();
    return position;
  }
  BGRDisplayAttr* categoryAttr = g->axes[BGR_AXIS_CATEGORY]->valueAttr;
  BGRValue* x = nullptr;
  BGRValue* y = nullptr;
  if (count == 2) {
    if (bgrValueFromScript(g, categoryAttr, first, &x) != 0) return -3;
    // A null second record is accepted: y stays null, and the item is stored as null under its
    // category.
    if (!is_null_record(second) && bgrValueFromScript(g, s->attr, second, &y) != 0) {
      bgrDelete(x);
      return -4;
    }
    // A null y has no kind, so the value axis's present type is offered for it. The check comes
    // before any category is added, so refused data leave the categories as they were.
    if (!g->AcceptDataTypes(x->Kind(), y ? y->Kind() : g->axes[BGR_AXIS_VALUE]->dataType)) {
      bgrDelete(x);
      bgrDelete(y);
      return -5;
    }
  } else {
    if (bgrValueFromScript(g, s->attr, first, &y) != 0) return -3;
    if (!g->AcceptDataType(BGR_AXIS_VALUE, y->Kind())) {
      bgrDelete(y);
      return -5;
    }
  }
  // A category value of a grid graph names the item's category (a new
  // one when it is missing); a scatter item keeps it as its own x.
  if (x && !scatter) {
    std::int32_t at = -1;
    // Inserting, or setting without a position, adds a missing category; setting at a position
    // replaces the category that is there. In each case an existing equal category is used where
    // it stands.
    if (insert || position == 0) {
      at = g->categories->Insert(x, position, true);
    } else {
      at = g->categories->Find(x);
      if (at < 1) at = g->categories->Set(position, x);
    }
    // The list stores a clone, so this value is no longer needed; cleared, it is not passed on to
    // the item, whose x stays empty in a grid graph.
    bgrDelete(x);
    x = nullptr;
    if (at < 1) {
      bgrDelete(y);
      return -1;
    }
    position = at;
    // The category list has already opened the position in every series. Inserting again would
    // shift this series twice: with X put at 2 among A, B and C, the item is made in the empty
    // position 2.
    insert = false;
  }
  BGRDataItem* item = target_item(s, &position, insert);
  if (!item) {
    bgrDelete(x);
    bgrDelete(y);
    return -1;
  }
  // From here the item owns x and y; until this line every failing path has to delete them itself.
  item->Take(x, y);
  g->Changed();
  return position;
}

}  // namespace

std::int32_t bgrInsertItemScript(BGRGraph* g, std::int32_t series, std::int32_t position,
                                 const OT_DATA_NODE* values, std::int32_t count) {
  return values ? place_values(g, series, position, values, count, true) : -1;
}

// Unlike inserting, this needs a position from 1 and answers 0 on success instead of the position;
// the negative codes pass through.
std::int32_t bgrSetItemScript(BGRGraph* g, std::int32_t series, std::int32_t item, const OT_DATA_NODE* values,
                              std::int32_t count) {
  if (!values || item < 1) return -1;
  const std::int32_t result = place_values(g, series, item, values, count, false);
  return result < 0 ? result : 0;
}

namespace {

// A category value of a script value, made with the category axis's value
// attributes; none when it does not convert.
BGRValue* category_of(BGRGraph* g, const OT_DATA_NODE* record) {
  BGRValue* v = nullptr;
  // The caller owns the value and deletes it after use. Each function below does so, which is
  // possible because the category list keeps clones.
  if (!g || bgrValueFromScript(g, g->axes[BGR_AXIS_CATEGORY]->valueAttr, record, &v) != 0) return nullptr;
  return v;
}

}  // namespace

// A category that is already there is not added twice; its position is the answer. -2 means that
// the value did not convert.
std::int32_t bgrInsertCategoryScript(BGRGraph* g, std::int32_t position, const OT_DATA_NODE* value) {
  if (!g || position < 0) return -1;
  BGRValue* v = category_of(g, value);
  if (!v) return -2;
  const std::int32_t at = g->categories->Insert(v, position, true);
  bgrDelete(v);
  return at;
}

std::int32_t bgrFindCategoryScript(BGRGraph* g, const OT_DATA_NODE* value) {
  if (!g) return -1;
  BGRValue* v = category_of(g, value);
  if (!v) return -2;
  // -1 here means that no category equals the value, while -2 above means that the value could not
  // be converted.
  const std::int32_t at = g->categories->Find(v);
  bgrDelete(v);
  return at;
}

std::int32_t bgrDeleteCategoryScript(BGRGraph* g, const OT_DATA_NODE* value) {
  if (!g) return -1;
  BGRValue* v = category_of(g, value);
  if (!v) return -2;
  // Takes the items of the category out of every series as well.
  const std::int32_t result = g->categories->Delete(v);
  bgrDelete(v);
  return result;
}

std::int32_t bgrMakeItemNull(BGRGraph* g, std::int32_t series, std::int32_t position) {
  if (position < 1) return -1;
  BGRDataItem* item = item_of(g, series, position);
  // A missing item already counts as null, so there is nothing to do and the answer is success.
  if (!item) return 0;
  item->MakeNull();
  g->Changed();
  return 0;
}

std::int32_t bgrItemIsNull(BGRGraph* g, std::int32_t series, std::int32_t position) {
  const BGRDataItem* item = item_of(g, series, position);
  return !item || item->isNull ? 1 : 0;
}

double bgrItemNumber(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t dimension) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return 0.0;
  if (dimension == 2) return series;
  // As in bgrItemDateTime, an item's own x comes before the category at its position.
  BGRValue* v = dimension == 0 ? (item->x ? item->x : g->categories->Get(position)) : item->y;
  double out = 0.0;
  // What is not a number is represented by its position, so that it can still be placed on a
  // numeric scale: a String category at position 3 gives 3. A missing item gives 0.
  if (!v || v->Kind() != BGR_NUMBER || v->GetNumber(&out) != 0) return position;
  return out;
}

std::int32_t bgrSetExplode(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t percent) {
  BGRDataItem* item = item_of(g, series, position);
  // Percentages from 0 to 500 are accepted, both ends included.
  if (!item || percent < 0 || percent > 500) return -1;
  item->explode = percent;
  g->Changed();
  return 0;
}

std::int32_t bgrItemTransparency(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -1;
  // -1 in an item means "as the series", so the series value is looked up. An answer of -1 means
  // that there is no item, unless the series itself holds -1.
  return item->transparency == -1 ? s->transparency : item->transparency;
}

std::int32_t bgrSetItemTransparency(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t value) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item || value < -1 || value > 100) return -1;
  const std::int32_t before = bgrItemTransparency(g, series, position);
  item->transparency = value;
  // The 3D drawing is dropped only when the visible result changes. With the series at 30 and the
  // item at -1, setting 30 changes the stored value but not the effective one, so only Touch runs.
  if (bgrItemTransparency(g, series, position) != before) g->Drop3D();
  g->Touch();
  return 0;
}

std::int32_t bgrSetItemColor(BGRGraph* g, std::int32_t series, std::int32_t position, BGRWhichColor which,
                             std::uint32_t value) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  g->Changed();
  return item->SetColor(which, value);
}

std::int32_t bgrGetItemColor(BGRGraph* g, std::int32_t series, std::int32_t position, BGRWhichColor which,
                             std::uint32_t* out) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item || !out) return -1;
  *out = item->GetColor(which);
  // In a pie the slices are told apart by colour: a slice that still has the series colour is
  // given the cycle colour of its position, so slice 3 gets cycle colour 3. A slice with a Color
  // of its own keeps it, and the background is never replaced.
  if (g->baseKind == BGR_KIND_PIE && which != BGR_BKCOLOR && item->GetColor(BGR_COLOR) == s->GetColor(BGR_COLOR)) {
    const std::uint32_t own = bgrCycleColor(position);
    *out = which == BGR_COLOR ? own : bgrShadeColor(own);
  }
  return 0;
}

std::int32_t bgrSetItemFill(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t pattern) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item || !item->style) return -1;
  g->Changed();
  return item->SetFill(pattern) < 0 ? -1 : 0;
}

std::int32_t bgrGetItemFill(BGRGraph* g, std::int32_t series, std::int32_t position, std::int16_t* out) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item || !out) return -1;
  *out = static_cast<std::int16_t>(item->style ? item->style->fill : 0);
  return 0;
}

std::int32_t bgrResetItemColors(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -1;
  // Read before the item's own style is deleted, since the pattern is kept in that style.
  const std::int32_t fill = item->style ? item->style->fill : 0;
  if (item->ownsStyle) {
    // Only an own style may be deleted; otherwise the pointer is the series' style, which the
    // other items use too.
    bgrDelete(item->style);
    item->ownsStyle = false;
  }
  // The item must point to the series style again at once, as its previous style may just have
  // been deleted.
  item->style = s->style;
  // The fill pattern is the item's own choice and stays.
  if (s->style && fill != s->style->fill && item->MakeOwnStyle(s->style)) item->style->SetFill(fill);
  // Without its own line style the item's lines follow the series again, as line_style below
  // decides.
  bgrDelete(item->lineStyle);
  item->lineStyle = nullptr;
  g->Changed();
  return 0;
}

std::int32_t bgrSetItemSymbol(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t code) {
  BGRDataItem* item = item_of(g, series, position);
  // 77 needs a bitmap name and is set by bgrSetItemCustomSymbol only.
  if (!item || code == 77) return -1;
  if (item->symbolBitmap) item->symbolBitmap->Release();
  item->symbolBitmap = nullptr;
  item->symbol = code;
  g->Changed();
  // 0 is no symbol and 88 means the symbol of the series, so neither needs a bitmap of the item's
  // own.
  if (code == 0 || code == 88) return 0;
  item->symbolBitmap = builtin_symbol(g, code);
  return item->symbolBitmap ? 0 : -2;
}

std::int32_t bgrSetItemCustomSymbol(BGRGraph* g, std::int32_t series, std::int32_t position, const char16_t* name) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  if (item->symbolBitmap) item->symbolBitmap->Release();
  item->symbolBitmap = nullptr;
  g->Changed();
  if (!name || !*name) {
    item->symbol = 0;
    return 0;
  }
  // The item is marked as custom even if its bitmap does not load; -2 then tells the caller.
  item->symbol = 77;
  item->symbolBitmap = g->canvas->Symbol(name);
  return item->symbolBitmap ? 0 : -2;
}

std::int32_t bgrItemSymbol(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return 99;
  // 88 refers to the series, so its code is answered. 99 stands for a missing item.
  return item->symbol == 88 ? s->symbol : item->symbol;
}

std::int32_t bgrSetItemLineType(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t type) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  item->lineType = type;
  g->Changed();
  return 0;
}

std::int32_t bgrItemLineType(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return 99;
  // Line types use the same 88 for "as the series" and 99 for a missing item as symbols do.
  return item->lineType == 88 ? s->lineType : item->lineType;
}

namespace {

// The style whose Color an item's lines take: its own line style, its own
// style, the series' line style, the series style.
BGRColorSet* line_style(BGRSeries* s, BGRDataItem* item) {
  if (item->lineStyle) return item->lineStyle;
  // Items without a style of their own point to the very style of the series, so a different
  // pointer means the item has its own.
  if (item->style && item->style != s->style) return item->style;
  return s->lineStyle ? s->lineStyle : s->style;
}

}  // namespace

std::int32_t bgrSetItemLineColor(BGRGraph* g, std::int32_t series, std::int32_t position, std::uint32_t color) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -1;
  // The copy starts from the style that colours the lines now, so everything but the colour stays
  // as it was. Later changes reuse the copy.
  if (!item->lineStyle) item->lineStyle = copy_style(g, line_style(s, item));
  if (!item->lineStyle) return -1;
  g->Changed();
  return item->lineStyle->color->SetValue(color);
}

std::int32_t bgrGetItemLineColor(BGRGraph* g, std::int32_t series, std::int32_t position, std::uint32_t* out) {
  if (!out) return -1;
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -2;
  BGRColorSet* from = line_style(s, item);
  *out = from ? from->color->Value() : 0;
  return 0;
}

std::int32_t bgrSetItemLabelling(BGRGraph* g, std::int32_t series, std::int32_t position, std::int32_t flag) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  const std::int32_t before = bgrItemLabelling(g, series, position);
  // Any non-zero flag is stored as 1. Either way the item now has its own setting and no longer
  // follows the series until bgrResetItemLabelling stores -1.
  item->labelling = flag ? 1 : 0;
  if (bgrItemLabelling(g, series, position) != before) g->Drop3D();
  g->Touch();
  return 0;
}

std::int32_t bgrResetItemLabelling(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  item->labelling = -1;
  g->Changed();
  return 0;
}

std::int32_t bgrItemLabelling(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  BGRDataItem* item = s ? s->Item(position) : nullptr;
  if (!item) return -1;
  // An item at -1 takes the labelling of its series; -1 is also the answer for a missing item.
  return item->labelling == -1 ? s->labelling : item->labelling;
}

std::int32_t bgrResetItemTransparency(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRDataItem* item = item_of(g, series, position);
  if (!item) return -1;
  item->transparency = -1;
  g->Changed();
  return 0;
}

// Later items of this series move down one position and so come under other categories; the
// category list and the other series stay. An empty position cannot be deleted and answers -1.
std::int32_t bgrDeleteItem(BGRGraph* g, std::int32_t series, std::int32_t position) {
  BGRSeries* s = series_of(g, series);
  if (!s || !s->Item(position)) return -1;
  destroy_item(s, position);
  g->Changed();
  return 0;
}

// Exchanges the items within one series only; the categories stay in place, so the two items trade
// categories.
std::int32_t bgrSwapItems(BGRGraph* g, std::int32_t series, std::int32_t a, std::int32_t b) {
  BGRSeries* s = series_of(g, series);
  if (!s || s->items->Swap(a, b) != 0) return -1;
  g->Changed();
  return 0;
}

// ---------------------------------------------------------------- aggregates

std::int32_t bgrCategoryPositions(const BGRGraph* g) {
  // Series may have items beyond the last category, so the longest of the lists counts: 3
  // categories and a series with 5 items give 5.
  if (!g) return 0;
  std::int32_t n = g->categories->Count();
  for (std::int32_t s = 1; s <= g->SeriesCount(); ++s)
    if (const BGRSeries* series = g->Series(s)) n = std::max(n, series->ItemCount());
  return n;
}

namespace {

// The value of an item for sums and extremes: its number, or its item
// number when it is not one; false for a null item or an empty position.
bool item_value(const BGRSeries* s, std::int32_t p, double* out) {
  const BGRDataItem* item = s->Item(p);
  if (!item || item->isNull || !item->y) return false;
  // A date or text counts with its position, so a String item at position 4 adds 4 to a sum.
  if (item->y->Kind() != BGR_NUMBER || item->y->GetNumber(out) != 0) *out = p;
  return true;
}

}  // namespace

// Gives 0 for a missing series, a missing item and a null item alike, so the result cannot tell
// them from a real 0.
double bgrItemSumValue(const BGRGraph* g, std::int32_t series, std::int32_t position) {
  const BGRSeries* s = g ? g->Series(series) : nullptr;
  double v = 0;
  return s && item_value(s, position, &v) ? v : 0.0;
}

BGRSeriesTotals bgrSeriesTotals(const BGRGraph* g, std::int32_t n) {
  BGRSeriesTotals t{};
  const BGRSeries* s = g ? g->Series(n) : nullptr;
  for (std::int32_t p = 1; s && p <= s->ItemCount(); ++p) {
    double v = 0;
    if (!item_value(s, p, &v)) continue;
    t.sum += v;
    if (v > 0) t.positiveSum += v;
    // The flag any makes the first value both minimum and maximum; without it the starting 0 would
    // be taken for a data value. For -2, 0 and 5: sum 3, positive sum 5, minimum -2, maximum 5.
    if (!t.any || v < t.minimum) t.minimum = v;
    if (!t.any || v > t.maximum) t.maximum = v;
    t.any = true;
    // The smallest value from 0 upwards needs a flag of its own, as the first values may all be
    // negative. For -2, 0 and 5 it is 0.
    if (v >= 0 && (!t.anyNotBelow0 || v < t.minimumNotBelow0)) {
      t.minimumNotBelow0 = v;
      t.anyNotBelow0 = true;
    }
  }
  return t;
}

// Positive and negative values are stacked apart at each position. With 3 and -1 at position 1,
// and 4 and 2 at position 2, the largest positive stack is 6, the smallest negative -1 and the
// total 8.
BGRStackTotals bgrStackTotals(const BGRGraph* g) {
  BGRStackTotals t{};
  const std::int32_t positions = bgrCategoryPositions(g);
  // For a null graph positions is 0, so the loop, which reads the graph, is not entered.
  for (std::int32_t p = 1; p <= positions; ++p) {
    double positive = 0, negative = 0;
    for (std::int32_t n = 1; n <= g->SeriesCount(); ++n) {
      double v = 0;
      if (!g->Series(n) || !item_value(g->Series(n), p, &v)) continue;
      (v > 0 ? positive : negative) += v;
      t.total += v;
    }
    // Both extremes start at 0, so data without negative values give 0 for the smallest negative
    // stack, and the other way round.
    t.largestPositive = std::max(t.largestPositive, positive);
    t.smallestNegative = std::min(t.smallestNegative, negative);
  }
  return t;
}

namespace {

// Only numbers can fail this test; dates, times and texts always pass, so a positive-only request
// does not leave them out.
bool positive(BGRValue* v) {
  double d = 0;
  return v->Kind() != BGR_NUMBER || (v->GetNumber(&d) == 0 && d > 0);
}

void widen(BGRValue* v, bool positiveOnly, BGRValue** low, BGRValue** high) {
  if (!v) return;
  // The first value fixes the kind, and later values of another kind are ignored. The high value
  // is taken before the positive test, so with -5, 2 and 8 and positiveOnly the high goes from -5
  // to 2 to 8 while the low starts at 2.
  if (!*high || (v->Kind() == (*high)->Kind() && v->Compare(*high) == 1)) *high = v;
  if (positiveOnly && !positive(v)) return;
  if (!*low || (v->Kind() == (*low)->Kind() && v->Compare(*low) == -1)) *low = v;
}

}  // namespace

// Finds the lowest and highest values for the axes. The pointers lead to the graph's own values:
// the caller must not delete them, nor keep them across a change of the data. With positiveOnly
// and no positive number, the low value stays null.
BGRDataExtents bgrDataExtents(BGRGraph* g, bool positiveOnly) {
  BGRDataExtents e{};
  if (!g) return e;
  const bool scatter = g->baseKind == BGR_KIND_SCATTER;
  for (std::int32_t n = 1; n <= g->SeriesCount(); ++n) {
    BGRSeries* s = g->Series(n);
    for (std::int32_t p = 1; s && p <= s->ItemCount(); ++p) {
      BGRDataItem* item = s->Item(p);
      if (!item || item->isNull) continue;
      widen(item->y, positiveOnly, &e.lowValue, &e.highValue);
      if (scatter) widen(item->x, positiveOnly, &e.lowCategory, &e.highCategory);
    }
  }
  if (!scatter) {
    // In a grid graph the category ends are the first and last by position, not by size, and
    // positiveOnly does not apply to them.
    e.lowCategory = g->categories->Get(1);
    e.highCategory = g->categories->Get(g->categories->Count());
  }
  return e;
}
