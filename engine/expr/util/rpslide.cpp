// Sliding objects: neighbour lists and the slid positions of one row.
#include "engine/expr/util/rpslide.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"

// The objects that can push an object, in band order: a block of the
// instance's pool.
struct RPSlideNeighbours {
  // The block is allocated longer than the struct, and only the first count entries hold pointers.
  std::int32_t count;
  RPObjectDef* objects[1];  // count entries
  RPObjectDef** begin() { return objects; }
  RPObjectDef** end() { return objects + count; }
  bool empty() const { return count == 0; }
};

// Grows with each SlideX or SlideY that is not answered from its cache. SlideBottom does not count
// itself.
std::int32_t RPSlidingObject::computations = 0;

namespace {

constexpr std::uint16_t kSlides = RP_GOB_SLIDELEFT | RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE;

// Gives the band's word140 as a 32-bit flag word, by reference, so that callers change the bits in
// place.
std::uint32_t& band_flags(RPBandDef* b) { return reinterpret_cast<std::uint32_t&>(b->word140); }

// The value for the current evaluation row: an expression is evaluated, a plain value only
// converted. A missing attribute counts as 0.
std::int32_t px(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : rpLongAttrToPixels(r, a);
}
// The value as laid out, whatever its expression would give. Slides are measured as the difference
// between this and px.
std::int32_t defined(RPInstance* r, const RPAttrValue* a) { return a ? rpLongAttrToPixels(r, a) : 0; }

// An object without a visible attribute is shown.
bool visible(RPInstance* r, RPObjectDef* d) { return !d->visible || px(r, d->visible) != 0; }

// An object that has no work record yet matches every group.
bool same_group(RPInstance* r, RPObjectDef* a, RPObjectDef* b) {
  auto* wa = static_cast<RPSlideWork*>(a->work);
  auto* wb = static_cast<RPSlideWork*>(b->work);
  (void)r;
  return !wa || !wb || wa->group == wb->group;
}

void drop(RPInstance* r, RPSlideNeighbours*& list) {
  if (list) kvstg_fee(r->storage, list);
  list = nullptr;
}

// An empty list with room for every object of the band.
RPSlideNeighbours* new_list(RPInstance* r, const RPBandDef* band) {
  // Room for the whole band lets the searches append without a bounds check. The caller gets null
  // if the allocation fails.
  std::uint32_t n = 0;
  for (const RPObjectDef* o = band->firstObject; o; o = o->next) ++n;
  auto* list = static_cast<RPSlideNeighbours*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPSlideNeighbours) + sizeof(RPObjectDef*) * n), r->pool));
  if (list) list->count = 0;
  return list;
}

// The row position of the evaluation for the time of a computation.
struct RowScope {
  // The destructor puts the old row back on every way out, which matters because computations for
  // neighbours nest inside each other.
  RowScope(RPInstance* r, std::int32_t row) : r(r), kept(r->evaluationRow) { r->evaluationRow = row; }
  ~RowScope() { r->evaluationRow = kept; }
  RPInstance* r;
  std::int32_t kept;
};

// A pass that a computation starts and ends itself when none runs.
struct PassScope {
  // Only the scope that really started the pass ends it. Computations nested inside find it
  // running, get 0 from MarkBandPass and leave it alone.
  PassScope(RPSlidingObject& s, RPBandDef* band) : s(s), band(band), started(band && s.MarkBandPass(band, true)) {}
  ~PassScope() {
    if (started) s.MarkBandPass(band, false);
  }
  RPSlidingObject& s;
  RPBandDef* band;
  bool started;
};

// Slid values may be kept only while a pass runs, since its end is what clears them.
bool cacheable(const RPSlideWork* w) { return w && (w->state & RP_SLIDE_IN_PASS); }

}  // namespace

// Gets the object's work record, making it on first use. The block is larger than RPSlideWork: it
// is zeroed as a whole and the record built at its start. The result is null when allocation
// fails, so callers must check it.
RPSlideWork* rpSlideWork(RPInstance* r, RPObjectDef* d) {
  if (!r || !d) return nullptr;
  if (!d->work) {
    void* block = kvstg_alc(r->storage, RP_WORK_RECORD_SIZE, r->pool);
    if (!block) return nullptr;
    std::memset(block, 0, RP_WORK_RECORD_SIZE);
    auto* w = new (block) RPSlideWork{};
    d->work = w;
  }
  return static_cast<RPSlideWork*>(d->work);
}

// Answers 1 only if this call started the pass, which tells the caller that it must also end it.
std::int32_t RPSlidingObject::MarkBandPass(RPBandDef* band, bool start) {
  if (!band) return 0;
  std::uint32_t& flags = band_flags(band);
  if (!start) {
    flags &= ~RP_BAND_SLIDE_PASS;
    // Clearing the whole state drops the slid positions, visibility and bottoms kept for the row.
    for (RPObjectDef* o = band->firstObject; o; o = o->next)
      if (auto* w = static_cast<RPSlideWork*>(o->work)) w->state = 0;
    return 0;
  }
  if (flags & RP_BAND_SLIDE_PASS) return 0;
  for (RPObjectDef* o = band->firstObject; o; o = o->next) {
    if (o->flags & kSlides) {
      // The records must exist before the loop below, which marks only objects that have one.
      rpSlideWork(instance_, o);
      flags |= RP_BAND_HAS_SLIDING;
    }
  }
  flags |= RP_BAND_SLIDE_PASS;
  // The state is assigned, not added to, so cached bits from earlier are gone when the pass
  // begins.
  if (flags & RP_BAND_HAS_SLIDING)
    for (RPObjectDef* o = band->firstObject; o; o = o->next)
      if (auto* w = static_cast<RPSlideWork*>(o->work)) w->state = RP_SLIDE_IN_PASS;
  return 1;
}

void RPSlidingObject::FindLeftNeighbours(RPObjectDef* d, std::int32_t x) {
  RPSlideWork* w = rpSlideWork(instance_, d);
  if (!w || !d->band || !(d->flags & RP_GOB_SLIDELEFT)) return;
  drop(instance_, w->left);
  // Set before the allocation, so a failed one is not tried again by each computation.
  w->leftBuilt = true;
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t top = defined(instance_, g.y), bottom = top + defined(instance_, g.height);
  const std::int32_t right = x + defined(instance_, g.width);
  RPSlideNeighbours* list = new_list(instance_, d->band);
  if (!list) return;
  for (RPObjectDef* o = d->band->firstObject; o; o = o->next) {
    if (o == d || !same_group(instance_, d, o)) continue;
    const RPGobGeometry n = rpGobGeometry(o);
    if (!n.x) continue;
    const std::int32_t nx = defined(instance_, n.x), nr = nx + defined(instance_, n.width);
    const std::int32_t nt = defined(instance_, n.y), nb = nt + defined(instance_, n.height);
    // Uses the positions as laid out. For an object at x 40, y 2 and height 16, a neighbour
    // covering x 0 to 30 and y 0 to 20 counts: it ends before 40 and the two overlap in height.
    // One that ends exactly at 40 does not count.
    if (nr < x && nr >= 0 && nx <= right && nt < bottom && nb > top) {
      list->objects[list->count++] = o;
      // A record made while a pass runs missed the marking at its start, so it joins here.
      // Otherwise its values would not be cached.
      if (RPSlideWork* nw = rpSlideWork(instance_, o)) nw->state |= (band_flags(d->band) & RP_BAND_SLIDE_PASS) ? RP_SLIDE_IN_PASS : 0;
    }
  }
  w->left = list;
}

void RPSlidingObject::FindAboveNeighbours(RPObjectDef* d, std::int32_t y) {
  RPSlideWork* w = rpSlideWork(instance_, d);
  if (!w || !d->band || !(d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE))) return;
  drop(instance_, w->above);
  w->aboveBuilt = true;
  // With this flag an object counts wherever it lies across the band; without it, only one that
  // overlaps in width.
  const bool all = (d->flags & RP_GOB_SLIDE_ALLABOVE) != 0;
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t left = defined(instance_, g.x), right = left + defined(instance_, g.width);
  RPSlideNeighbours* list = new_list(instance_, d->band);
  if (!list) return;
  bool anyAutosize = false;
  for (RPObjectDef* o = d->band->firstObject; o; o = o->next) {
    if (o == d || !same_group(instance_, d, o)) continue;
    const RPGobGeometry n = rpGobGeometry(o);
    if (!n.y) continue;
    const std::int32_t nt = defined(instance_, n.y), nb = nt + defined(instance_, n.height);
    // A bottom exactly at y still counts as above, unlike the strict test for left neighbours.
    if (nb > y) continue;
    const std::int32_t nx = defined(instance_, n.x), nr = nx + defined(instance_, n.width);
    const bool overlaps = nr >= left && nx <= right;
    if (!all && !overlaps) continue;
    list->objects[list->count++] = o;
    // Its height is asked for again and again while this object slides.
    if (overlaps)
      if (RPSlideWork* nw = rpSlideWork(instance_, o)) nw->heightCache |= RP_HEIGHT_CACHE_ENABLED;
    if (o->flags & RP_GOB_HEIGHT_AUTOSIZE) anyAutosize = true;
    // A neighbour that had this object above it no longer does.
    if (auto* nw = static_cast<RPSlideWork*>(o->work); nw && nw->above) {
      // Two objects of height 0 at the same y are each above the other. Taking this object out of
      // the neighbour's list keeps them from pushing each other in turn.
      RPSlideNeighbours* v = nw->above;
      v->count = static_cast<std::int32_t>(std::remove(v->begin(), v->end(), d) - v->begin());
    }
  }
  // The list is kept only if an object in it sizes its height to its contents. Otherwise above
  // stays null and SlideY starts from the object's own y, even if something above it is hidden.
  if (anyAutosize) w->above = list;
  else kvstg_fee(instance_->storage, list);
}

std::int32_t RPSlidingObject::SlideX(RPObjectDef* d, RPAttrValue* xAttr, std::int32_t row) {
  RPSlideWork* w = rpSlideWork(instance_, d);
  // slidX is kept without its row, so a pass must not span several rows: the second would get the
  // first one's position.
  if (w && (w->state & RP_SLIDE_X_CACHED) && cacheable(w)) return w->slidX;
  ++computations;
  RowScope scope(instance_, row);
  PassScope pass(*this, d->band);
  // Starts from the x as laid out, because the shift below is measured against laid-out positions.
  // Without neighbours the evaluated x is used instead.
  std::int32_t x = rpLongAttrToPixels(instance_, xAttr);
  if (w && !w->leftBuilt) FindLeftNeighbours(d, x);
  if (!w || !w->left || w->left->empty()) {
    x = px(instance_, xAttr);
  } else {
    RPNestedReports& nested = rpNestedReports();
    RPObjectDef* kept = nullptr;
    std::int32_t largest = 0;
    bool keptEmpty = false;
    for (RPObjectDef* o : *w->left) {
      const RPGobGeometry n = rpGobGeometry(o);
      // A column whose row lies past the last primary row ends the scan, and the neighbours seen
      // so far decide.
      if (o->kind == RP_GOB_COLUMN && row + rpGobRowOffset(o) >= rpPrimaryRowCount(instance_)) break;
      // A nested report without rows in the row ends where its layout says.
      const bool empty = o->kind == RP_GOB_REPORT && !nested.ChildHasRows(instance_, o, row);
      std::int32_t right = 0;
      if (empty) {
        right = nested.ChildRightEdge(instance_, o, row);
      } else {
        // A neighbour that slides itself is placed first, so shifts add up along the line. A
        // hidden one has no width but keeps its x.
        const std::int32_t nx = (o->flags & RP_GOB_SLIDELEFT) ? SlideX(o, n.x, row) : px(instance_, n.x);
        std::int32_t width = visible(instance_, o) ? px(instance_, n.width) : 0;
        // A column or computed field that is wider in this row than laid out does not push beyond
        // its laid-out width.
        if (o->kind == RP_GOB_COLUMN || o->kind == RP_GOB_COMPUTE) width = std::min(width, defined(instance_, n.width));
        right = nx + width;
      }
      // The neighbour that reaches furthest right decides; on a tie the earlier one stays.
      if (!kept || right > largest) {
        kept = o;
        largest = right;
        keptEmpty = empty;
      }
    }
    if (kept && keptEmpty) {
      x = largest;
    } else if (kept) {
      const RPGobGeometry n = rpGobGeometry(kept);
      // Moves by as much as the neighbour's right edge moved, which keeps the gap. For x 40 and a
      // hidden neighbour at 0 with width 30, that is 40 + 0 - 30 - 0 = 10.
      x += largest - defined(instance_, n.width) - defined(instance_, n.x);
    }
  }
  if (d->kind == RP_GOB_REPORT) {
    const std::int32_t placed = rpNestedReports().PlaceX(instance_, d, x, row);
    // An answer of 0 counts as no placement, and the evaluated x is used.
    x = placed ? placed : px(instance_, xAttr);
  }
  // If this call started the pass itself, the value lasts only until the scope ends it. To reuse
  // values between objects the caller must hold a pass open.
  if (cacheable(w)) {
    w->slidX = x;
    w->state |= RP_SLIDE_X_CACHED;
  }
  return x;
}

namespace {

// The bottom and height of a neighbour in the row; a hidden one counts with
// height 0 at its y.
void neighbour_extent(RPInstance* r, RPSlidingObject& s, RPObjectDef* o, std::int32_t row, std::int32_t* bottom,
                      std::int32_t* height) {
  const RPGobGeometry n = rpGobGeometry(o);
  RPSlideWork* w = rpSlideWork(r, o);
  bool shown;
  // Visibility is evaluated once in a pass, since several objects may ask about the same
  // neighbour.
  if (w && (w->state & RP_SLIDE_VISIBLE_CACHED) && cacheable(w)) {
    shown = w->visibleRow != 0;
  } else {
    shown = visible(r, o);
    if (cacheable(w)) {
      w->visibleRow = shown ? 1 : 0;
      w->state |= RP_SLIDE_VISIBLE_CACHED;
    }
  }
  // A neighbour that slides up is placed first, which may lead back here for the objects above it.
  const std::int32_t y = (o->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE)) ? s.SlideY(o, n.y, row)
                                                                                          : px(r, n.y);
  // A nested report without rows in the row takes no height; one that
  // follows its contents takes the height of its layout for the row.
  if (shown && o->kind == RP_GOB_REPORT) shown = rpNestedReports().ChildHasRows(r, o, row);
  *height = shown ? px(r, n.height) : 0;
  if (shown && o->kind == RP_GOB_REPORT && (o->flags & RP_GOB_HEIGHT_AUTOSIZE))
    *height = rpNestedReports().ChildHeight(r, o, row, *height);
  *bottom = y + *height;
}

}  // namespace

namespace {

// While printing or previewing with cut objects pushed to the next page
// (the switch, or the setting of the outermost report), an object that the
// page boundary would cut starts on the next page instead.
std::int32_t push_cut_object(RPInstance* r, RPObjectDef* d, std::int32_t row, std::int32_t y) {
  if (d->kind == RP_GOB_REPORT || !(r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW))) return y;
  RPInstance* outer = r;
  // The limit ends the climb even if the enclosing reports form a circle.
  for (int depth = 0; depth < 64; ++depth) {
    RPInstance* up = rpInstanceServices().EnclosingOf(outer);
    if (!up || up == outer) break;
    outer = up;
  }
  if (!rpEnvPushCutControlToNextPage() && !(outer->displayFlags & RP_DISPLAY_PUSH_CUT_CONTROL)) return y;
  const RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  std::int64_t page = layout ? layout->pageHeight : 0;
  // A page height of 1000 with dpiY 600 and dpiY2 96 becomes 1000 * 96 / 600 = 160, and a zoom of
  // 50 makes it 80. The products are formed in 64 bits.
  if (r->stateFlags & RP_STATE_PRINT_PREVIEW) {
    // In preview, by the printer's and the screen's vertical resolutions and
    // the preview zoom.
    if (r->dpiY > 0 && r->dpiY2 > 0) page = page * r->dpiY2 / r->dpiY;
    if (r->previewZoom > 0 && r->previewZoom != 100) page = page * r->previewZoom / 100;
  }
  if (page <= 0) return y;
  // Only objects of the detail band have a row position to add; in other bands y alone is used.
  const RPRowSlot* slot = d->band == r->detail ? rpRowSlotAt(r, row) : nullptr;
  const std::int64_t top = (std::int64_t{slot ? slot->top : 0} + y) % page;
  const std::int32_t height = px(r, rpGobGeometry(d).height);
  // With a page of 1000, a row at 900, y 60, height 50 and no print offset, the object would end
  // at 1010. It moves by 40 to y 100, which is position 1000, the start of the next page. An
  // object taller than a page stays, as moving it could not keep it whole.
  if (height <= page && top + height - layout->printOffset > page) return static_cast<std::int32_t>(y + (page - top));
  return y;
}

}  // namespace

std::int32_t RPSlidingObject::SlideY(RPObjectDef* d, RPAttrValue* yAttr, std::int32_t row) {
  RPSlideWork* w = rpSlideWork(instance_, d);
  if (w && (w->state & RP_SLIDE_Y_CACHED) && cacheable(w)) return w->slidY;
  ++computations;
  RowScope scope(instance_, row);
  PassScope pass(*this, d->band);
  // Unlike SlideX, the shift is added to the evaluated y. The list of neighbours is still built
  // from the laid-out one.
  std::int32_t y = px(instance_, yAttr);
  if (w && !w->aboveBuilt) FindAboveNeighbours(d, rpLongAttrToPixels(instance_, yAttr));
  if (w && w->above && !w->above->empty()) {
    RPObjectDef* kept = nullptr;
    std::int32_t lowest = 0, keptHeight = 0;
    for (RPObjectDef* o : *w->above) {
      if (o->kind == RP_GOB_COLUMN && row + rpGobRowOffset(o) >= rpPrimaryRowCount(instance_)) break;
      std::int32_t bottom = 0, height = 0;
      neighbour_extent(instance_, *this, o, row, &bottom, &height);
      // The neighbour with the lowest edge on the page, so the largest bottom, decides.
      if (!kept || bottom > lowest) {
        kept = o;
        lowest = bottom;
        keptHeight = height;
      }
    }
    if (kept) {
      const RPGobGeometry n = rpGobGeometry(kept);
      // A neighbour without height gives up its space and the gap below it: the object moves right
      // to its bottom. Otherwise the gap is kept. If a neighbour at y 0 grows from 20 to 50, an
      // object at 25 moves to 25 + 50 - 0 - 20 = 55.
      y = keptHeight == 0 ? lowest : y + (lowest - defined(instance_, n.y) - defined(instance_, n.height));
    }
  }
  // Comes after the slide, since only the final position shows whether the page boundary cuts the
  // object. The cached value includes this push.
  y = push_cut_object(instance_, d, row, y);
  if (cacheable(w)) {
    w->slidY = y;
    w->state |= RP_SLIDE_Y_CACHED;
  }
  return y;
}

// Finds the lowest neighbour above as SlideY does, but answers with a bottom edge and not with a
// position for the object. It is 0 when nothing above can push.
std::int32_t RPSlidingObject::SlideBottom(RPObjectDef* d, std::int32_t row) {
  RPSlideWork* w = rpSlideWork(instance_, d);
  if (w && (w->state & RP_SLIDE_BOTTOM_CACHED) && cacheable(w)) return w->lowestBottom;
  RowScope scope(instance_, row);
  PassScope pass(*this, d->band);
  const RPGobGeometry g = rpGobGeometry(d);
  if (w && !w->aboveBuilt) FindAboveNeighbours(d, rpLongAttrToPixels(instance_, g.y));
  std::int32_t answer = 0;
  if (w && w->above && !w->above->empty()) {
    RPObjectDef* kept = nullptr;
    std::int32_t lowest = 0, keptHeight = 0;
    for (RPObjectDef* o : *w->above) {
      std::int32_t bottom = 0, height = 0;
      neighbour_extent(instance_, *this, o, row, &bottom, &height);
      if (!kept || bottom > lowest) {
        kept = o;
        lowest = bottom;
        keptHeight = height;
      }
    }
    // The neighbour's growth is added to its bottom. One laid out 20 high that now ends at 50 with
    // height 50 gives 50 + 30 = 80.
    if (kept) answer = lowest + (keptHeight - defined(instance_, rpGobGeometry(kept).height));
  }
  if (cacheable(w)) {
    w->lowestBottom = answer;
    w->state |= RP_SLIDE_BOTTOM_CACHED;
  }
  return answer;
}

// This cache carries its row, and the end of a pass does not clear it, so it can serve after the
// pass. A hit needs both flags and the same row. The height pointer may be null when only the hit
// matters.
bool rpSlideCachedHeight(const RPObjectDef* d, std::int32_t row, std::int32_t* height) {
  const auto* w = d ? static_cast<const RPSlideWork*>(d->work) : nullptr;
  constexpr std::uint8_t kHit = RP_HEIGHT_CACHE_ENABLED | RP_HEIGHT_CACHE_VALID;
  if (!w || (w->heightCache & kHit) != kHit || w->cachedHeightRow != row) return false;
  if (height) *height = w->cachedHeight;
  return true;
}

// Stores nothing unless FindAboveNeighbours enabled the cache for this object, and makes no work
// record of its own.
void rpSlideKeepHeight(RPObjectDef* d, std::int32_t row, std::int32_t height) {
  auto* w = d ? static_cast<RPSlideWork*>(d->work) : nullptr;
  if (!w || !(w->heightCache & RP_HEIGHT_CACHE_ENABLED)) return;
  w->cachedHeight = height;
  w->cachedHeightRow = row;
  w->heightCache |= RP_HEIGHT_CACHE_VALID;
}

// Clears only the valid flag. The cache stays enabled, so the next height computed can be kept
// again.
void rpSlideDropHeight(RPObjectDef* d) {
  if (auto* w = d ? static_cast<RPSlideWork*>(d->work) : nullptr)
    w->heightCache &= static_cast<std::uint8_t>(~RP_HEIGHT_CACHE_VALID);
}

// The short-lived RPSlidingObject costs no cached values, because those live in the objects' work
// records. A null instance or object gives 0.
std::int32_t rpSlideObjectX(RPInstance* r, RPObjectDef* d, RPAttrValue* x, std::int32_t row) {
  if (!r || !d) return 0;
  RPSlidingObject s(r);
  return s.SlideX(d, x, row);
}

std::int32_t rpSlideObjectY(RPInstance* r, RPObjectDef* d, RPAttrValue* y, std::int32_t row) {
  if (!r || !d) return 0;
  RPSlidingObject s(r);
  return s.SlideY(d, y, row);
}
