// Geometry of a report's bands and objects: header bands by index and their
// heights, border allowances, and the walk over every object of a report.
#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/syscolor.h"

namespace {

// A header band's share of the height: its own height and one pixel.
std::int32_t band_share(RPInstance* r, const RPBand* band) {
  // A band without a definition still counts its one pixel. A band 20 pixels high counts 21.
  const RPBandDef* d = band->definition;
  if (!d) return 1;
  return rpBandHeightPixels(r, d) + 1;
}

// The bands in the order the walk visits them: foreground, the header
// bands, detail, summary and footer, the groups' headers and trailers in
// group order, background.
template <typename F>
RPGob* walk_bands(const RPRowpane* p, F&& f) {
  // The next object is read before f runs, so f may unlink or destroy the object it is given. A
  // true result from f ends the whole walk with that object.
  auto visit = [&](RPBand* band) -> RPGob* {
    for (RPGob* o = band ? band->first : nullptr; o;) {
      RPGob* following = o->next;
      if (f(o)) return o;
      o = following;
    }
    return nullptr;
  };
  RPGob* found = visit(p->foreground);
  for (RPBand* b = p->firstHeader; b && !found; b = b->next) found = visit(b);
  for (RPBand* b : {static_cast<RPBand*>(p->detail), static_cast<RPBand*>(p->summary),
                    static_cast<RPBand*>(p->footer)}) {
    if (!found) found = visit(b);
  }
  for (RPGroup* g = p->firstGroup; g && !found; g = g->next) {
    found = visit(g->headerBand);
    if (!found) found = visit(g->trailerBand);
  }
  if (!found) found = visit(p->background);
  return found;
}

bool of_kind(const RPGob* o, std::int32_t kind) {
  // Just the low byte names the kind, and 0 there matches every object, even one without a
  // definition. So 0x0103 asks for kind 3 and 0x0100 for all kinds.
  const std::int16_t wanted = static_cast<std::int16_t>(kind & 0xFF);
  return wanted == 0 || (o->definition && o->definition->kind == wanted);
}

}  // namespace

// n counts from 1 while headerIndex counts from 0, so n = 2 finds the band with headerIndex 1.
// Null means there is no such band.
RPBand* RPRowpane::FindBandInstance(std::int32_t n) const {
  for (RPBand* b = firstHeader; b; b = b->next)
    if (b->definition && b->definition->headerIndex == n - 1) return b;
  return nullptr;
}

// Bands of 20 and 30 pixels give 21 + 31 = 52.
std::int32_t RPRowpane::SumBandHeights() const {
  std::int32_t sum = 0;
  for (RPBand* b = firstHeader; b; b = b->next) sum += band_share(instance, b);
  return sum;
}

// Adds up the bands in front of the given one. With bands of 20 and 30 pixels the second starts at
// 21. A band that is not in the header list yields the full sum.
std::int32_t RPRowpane::GetBandOffset(const RPBand* band) const {
  std::int32_t sum = 0;
  for (RPBand* b = firstHeader; b && b != band; b = b->next) sum += band_share(instance, b);
  return sum;
}

// Unlike GetBandOffset, a band that is not found yields 0. The search comes first so that the sum
// can begin behind the band.
std::int32_t RPRowpane::GetBandsBelowHeight(const RPBand* band) const {
  RPBand* b = firstHeader;
  while (b && b != band) b = b->next;
  if (!b) return 0;
  std::int32_t sum = 0;
  for (b = b->next; b; b = b->next) sum += band_share(instance, b);
  return sum;
}

void RPRowpane::InflateByBorder(RPGob* object, kvp::gdi::Rect* rect) const {
  if (!object || !rect) return;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The rectangle grows outward by the border's allowance. Border 1 turns (10, 10, 50, 30) into
  // (9, 9, 54, 34). Values without a case leave it unchanged.
  switch (object->GetBorder(instance)) {
    case 1: left = top = 1; right = bottom = 4; break;
    case 2: left = top = right = bottom = 1; break;
    case 3:
      left = right = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
      top = bottom = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
      break;
    case 4: bottom = 2; break;
    case 5:
    case 6: left = top = right = bottom = 2; break;
    default: break;
  }
  rect->left -= left;
  rect->top -= top;
  rect->right += right;
  rect->bottom += bottom;
}

std::int32_t RPRowpane::CountObjects(std::int16_t kind) const {
  std::int32_t count = 0;
  // The lambda returns false for each object so that the walk reaches the last one. The kind is
  // compared whole, so 0 does not stand for all kinds here.
  walk_bands(this, [&](RPGob* o) {
    if (o->definition && o->definition->kind == kind) ++count;
    return false;
  });
  return count;
}

// A nonzero answer from the callback stops the walk and makes that object the result. Null means
// that the walk ran to its end or that there was no callback.
RPGob* RPRowpane::ForEachObjectOfKind(void* context, ObjectCallback callback, std::int32_t kind) const {
  if (!callback) return nullptr;
  return walk_bands(this, [&](RPGob* o) { return of_kind(o, kind) && callback(o, context) != 0; });
}

// ---------------------------------------------------------------- object geometry

namespace {

// The top of the row being evaluated, for objects of the detail band.
std::int32_t row_top(RPInstance* r, const RPGob* object) {
  // Objects outside the detail band do not move with the rows, and a negative evaluationRow means
  // that no row is being evaluated. Both add nothing to y.
  if (!r || !object->definition || object->definition->band != r->detail || r->evaluationRow < 0) return 0;
  const RPRowSlot* slot = rpRowSlotAt(r, r->evaluationRow);
  return slot ? slot->top : 0;
}

}  // namespace

void RPRowpane::GetObjectRect(RPGob* object, kvp::gdi::Rect* out, std::int32_t offset) const {
  if (!out) return;
  // An object that is missing or has no definition is reported as a rectangle of -1 on all four
  // sides, not as an empty one at 0.
  if (!object || !object->definition) {
    *out = {-1, -1, -1, -1};
    return;
  }
  // With y 4, a row top of 100 and an offset of 10 the object starts at 114. At a height of 16 it
  // ends at 130.
  const std::int32_t x = object->GetX(instance), y = object->GetY(instance) + row_top(instance, object) + offset;
  *out = {x, y, x + object->GetWidth(instance), y + object->GetHeight(instance)};
}

std::int32_t RPRowpane::GetObjectX(RPGob* object) const { return object ? object->GetX(instance) : 0; }
std::int32_t RPRowpane::GetObjectY(RPGob* object) const {
  return object ? object->GetY(instance) + row_top(instance, object) : 0;
}
std::int32_t RPRowpane::GetObjectWidth(RPGob* object) const { return object ? object->GetWidth(instance) : 0; }
std::int32_t RPRowpane::GetObjectHeight(RPGob* object) const { return object ? object->GetHeight(instance) : 0; }

// ---------------------------------------------------------------- moving an object to another band

namespace {

// The number after a prefix ("header[2]", "trailer.1"), or -1.
std::int32_t number_after(const std::u16string& name, std::size_t at, char16_t close) {
  // "header[12]" read from position 7 with ']' gives 12. "header[12" and "trailer.1x" give -1,
  // since the closing character is required and nothing may follow.
  std::int32_t n = 0;
  std::size_t i = at;
  for (; i < name.size() && name[i] >= u'0' && name[i] <= u'9'; ++i) {
    n = n * 10 + (name[i] - u'0');
    // Checked after each digit, so n stays far below the limit of 32 bits however long the number
    // is.
    if (n > 100000) return -1;
  }
  if (i == at) return -1;
  if (close) {
    if (i >= name.size() || name[i] != close) return -1;
    ++i;
  }
  return i == name.size() ? n : -1;
}

// The bands the report holds directly are compared first, and FindBand is asked for the rest.
RPBand* band_of_definition(RPRowpane* p, const RPBandDef* d) {
  if (!d) return nullptr;
  if (p->detail && p->detail->definition == d) return p->detail;
  if (p->summary && p->summary->definition == d) return p->summary;
  if (p->footer && p->footer->definition == d) return p->footer;
  if (p->foreground && p->foreground->definition == d) return p->foreground;
  if (p->background && p->background->definition == d) return p->background;
  return p->FindBand(d);
}

void unlink(RPBand* band, RPGob* o) {
  // An object stands in two lists, the band's objects and the band definition's objects, and both
  // are repaired here. With a null band the neighbours are still joined, but no first or last
  // pointer is updated.
  if (o->prev) o->prev->next = o->next;
  else if (band && band->first == o) band->first = o->next;
  if (o->next) o->next->prev = o->prev;
  else if (band && band->last == o) band->last = o->prev;
  o->next = o->prev = nullptr;
  RPObjectDef* d = o->definition;
  RPBandDef* bd = d->band;
  if (d->prev) d->prev->next = d->next;
  else if (bd && bd->firstObject == d) bd->firstObject = d->next;
  if (d->next) d->next->prev = d->prev;
  else if (bd && bd->lastObject == d) bd->lastObject = d->prev;
  d->next = d->prev = nullptr;
}

void link(RPBand* band, RPGob* o, bool atEnd) {
  // The object must have been unlinked before: each branch sets just one of its two neighbour
  // pointers and relies on the other being null. The band and its definition must exist.
  RPObjectDef* d = o->definition;
  RPBandDef* bd = band->definition;
  d->band = bd;
  if (atEnd) {
    o->prev = band->last;
    if (band->last) band->last->next = o;
    else band->first = o;
    band->last = o;
    d->prev = bd->lastObject;
    if (bd->lastObject) bd->lastObject->next = d;
    else bd->firstObject = d;
    bd->lastObject = d;
  } else {
    o->next = band->first;
    if (band->first) band->first->prev = o;
    else band->last = o;
    band->first = o;
    d->next = bd->firstObject;
    if (bd->firstObject) bd->firstObject->prev = d;
    else bd->lastObject = d;
    bd->firstObject = d;
  }
}

}  // namespace

RPBand* RPRowpane::BandOfName(const char16_t* name) {
  if (!name || !instance) return nullptr;
  const std::u16string n(name);
  std::u16string lower;
  // The name is folded so that "Header[2]" and "header[2]" mean the same band.
  for (char16_t c : n) lower += static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
  if (lower == u"header") return firstHeader;
  if (lower == u"detail") return detail;
  if (lower == u"footer") return footer;
  if (lower == u"summary") return summary;
  if (lower == u"background" || lower == u"foreground") {
    const bool fore = lower == u"foreground";
    RPBandDef* d = fore ? instance->foreground : instance->background;
    // Asking for a background or foreground that does not exist creates its definition with height
    // 1, so this lookup can change the report. EnsureBandObject must run before the member is
    // read.
    if (!d) {
      d = fore ? rpGetForegroundBandDef(instance) : rpGetBackgroundBandDef(instance);
      if (!d) return nullptr;
      d->height = 1;
    }
    EnsureBandObject(d);
    return fore ? static_cast<RPBand*>(foreground) : static_cast<RPBand*>(background);
  }
  if (lower.rfind(u"header[", 0) == 0) {
    // Bands count from 1 here, as in FindBandInstance. Number 0, a malformed number and a number
    // past the last band all give null.
    const std::int32_t index = number_after(lower, 7, u']');
    return index > 0 ? FindBandInstance(index) : nullptr;
  }
  for (const char16_t* prefix : {u"header.", u"trailer."}) {
    const std::u16string p(prefix);
    if (lower.rfind(p, 0) != 0) continue;
    const std::int32_t number = number_after(lower, p.size(), 0);
    std::int32_t i = 1;
    // The number is the group's place in the list, counted from 1: "trailer.2" is the trailer of
    // the second group. A number of 0 or -1 skips the loop and gives null.
    for (RPGroup* g = firstGroup; g && number > 0; g = g->next, ++i) {
      if (i != number) continue;
      return p[0] == u'h' ? static_cast<RPBand*>(g->headerBand) : static_cast<RPBand*>(g->trailerBand);
    }
    return nullptr;
  }
  return nullptr;
}

std::int32_t RPRowpane::SetObjectPosition(const char16_t* object, const char16_t* band, std::int32_t atEnd) {
  // -5 refuses the call with no object moved, and 0 means done. Instances of nested reports are
  // refused.
  RPInstance* r = instance;
  if (!r || rpIsNestedInstance(r) || !object) return -5;
  // Names are kept lower case; longer names than any kept are not found.
  std::u16string key(object);
  if (key.empty() || key.size() > 390) return -5;
  // Just the ASCII capitals are folded, by adding 32, so 'A' becomes 'a' and other letters stay as
  // they are.
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  RPGob* o = FindObjectByName(key.c_str());
  if (!o || !o->definition) return -5;
  RPBand* from = band_of_definition(this, o->definition->band);
  RPBand* to = BandOfName(band);
  // With an unknown or null band name the object stays in its band and moves to the front or the
  // end of it.
  if (!to || !to->definition) to = from;
  if (!to || !to->definition) return -5;
  // Noted before the object is unlinked, because the test below compares the detail band before
  // and after the move.
  const bool detailHadObjects = detail && detail->first;
  o->InvalidateAttributes();
  unlink(from, o);
  link(to, o, atEnd != 0);
  o->InvalidateAttributes();
  // The rows are laid out again when the detail band got its first object or lost its last one. A
  // move that leaves it filled, or leaves it empty, needs no new layout.
  if (detail && detailHadObjects != (detail->first != nullptr)) {
    if (r->dataTable) r->dataTable->flags |= RP_TABLE_POSITIONS_STALE;
    RunLayout(0, 0);
  }
  return 0;
}

// ---------------------------------------------------------------- host callbacks

namespace {

// The instances asked in turn: the instance (its parent for a child
// instance), the crosstab's companion, the outer instance of a nested
// report.
template <typename F>
auto along_chain(const RPInstance* r, F&& f) -> decltype(f(r)) {
  if (!r) return {};
  // A live parent stands in for its child instance, so the child's own value is not asked for in
  // that case.
  const RPInstance* own = r->parentInstance && rpLiveContains(r->parentInstance) ? r->parentInstance : r;
  for (const RPInstance* c : std::initializer_list<const RPInstance*>{own, r->companionInstance, r->outerInstance}) {
    // The links may point to instances that are gone, so each one except r itself is looked up
    // among the live ones before f reads it.
    if (!c || (c != r && !rpLiveContains(c))) continue;
    if (auto found = f(c)) return found;
  }
  return {};
}

}  // namespace

RPHostCallback RPRowpane::GetHostCallback() const {
  return along_chain(instance, [](const RPInstance* c) { return c->hostCallback[0]; });
}

RPHostCallback RPRowpane::GetHostCallback2() const {
  return along_chain(instance, [](const RPInstance* c) { return c->hostCallback[1]; });
}

bool RPRowpane::HasWebContext() const { return GetHostCallback() != nullptr; }

std::int32_t RPRowpane::GetWebContextValue(const char16_t* name, char16_t* buffer, std::int32_t size) const {
  // Cleared before any check, so a call that fails leaves an empty string in the buffer. The size
  // counts characters, not bytes.
  if (buffer && size > 0) std::fill_n(buffer, size, u'\0');
  // The holder is looked up rather than its callback, because the callback has to be called with
  // the data of the same instance.
  const RPInstance* holder = along_chain(instance, [](const RPInstance* c) { return c->hostCallback[0] ? c : nullptr; });
  if (!holder || !name) return 0;
  std::u16string path(name);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return holder->hostCallback[0](holder->hostCallbackData, path.c_str(), buffer, size) ? 1 : 0;
}

void* RPRowpane::GetHostValue() const {
  // The report's own value wins, then the companion's, then the outer instance's. Unlike
  // along_chain, this does not ask the parent.
  if (hostValue) return hostValue;
  for (const RPInstance* c : std::initializer_list<const RPInstance*>{instance ? instance->companionInstance : nullptr,
                              instance ? instance->outerInstance : nullptr}) {
    if (c && rpLiveContains(c) && c->report && c->report->hostValue) return c->report->hostValue;
  }
  return nullptr;
}

// ---------------------------------------------------------------- row heights

namespace {

constexpr std::uint16_t kRowOwnHeight = 0x4000;

// Takes unchecked row numbers: a missing table, a missing buffer and a row outside the buffer all
// give null.
RPRowSlot* row_slot(const RPInstance* r, std::int32_t row) {
  RPDataBuffer* p = r && r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  return p && row >= 0 && row < p->rowCount ? rpOwnRowSlot(r->dataTable, p->rows[row]) : nullptr;
}

}  // namespace

const RPGroupBreak* RPRowpane::GetRowGroupRecord(std::int32_t row, std::int32_t headers) const {
  // Walks back from the row to the nearest record. Records above it that belong to another
  // instance are passed over, while the row's own record is taken whoever owns it. With headers
  // set, the record must also start a group.
  for (std::int32_t i = row; i >= 0; --i) {
    const RPRowSlot* slot = row_slot(instance, i);
    const RPGroupBreak* record = rpRowGroupBreak(slot);
    if (!record || (i != row && slot->owner && slot->owner != instance)) continue;
    if (!headers || record->starting) return record;
  }
  return nullptr;
}

std::int32_t RPRowpane::GetRowHeight(std::int32_t row) const {
  RPInstance* r = instance;
  if (!r) return 0;
  const RPRowSlot* slot = row_slot(r, row);
  // The slot's height counts when kRowOwnHeight is set in its state. Other rows have the detail
  // band's height.
  if (slot && (slot->state & kRowOwnHeight)) return slot->height;
  return r->detail ? rpBandHeightPixels(r, r->detail) : 0;
}

std::int32_t RPRowpane::GroupHeaderNumber(std::int32_t row, std::int32_t level) const {
  RPInstance* r = instance;
  RPDataBuffer* b = r && r->dataTable ? r->dataTable->primaryBuffer : nullptr;
  // The levels in the records count from 0 and the level argument from 1, hence the level - 1
  // further down. A row or level out of range gives 0.
  if (!b || row < 0 || row >= b->rowCount || !rpGroupLevels(r)) return 0;
  const std::int32_t levels = r->groupLevelCount;
  if (level < 1 || level > levels) return 0;
  // The outermost level that starts at a row (inner ones start too).
  const auto starting = [&](std::int32_t k) -> std::int32_t {
    const RPGroupBreak* g = rpRowGroupBreak(rpOwnRowSlot(r->dataTable, b->rows[k]));
    return g && g->starting ? g->starting->level : levels;
  };
  // This first pass covers every row, not just those up to the asked one. A row that starts level
  // 1 of 3 adds a break to levels 1 and 2.
  std::vector<std::int32_t> breaks(static_cast<std::size_t>(levels), 0);
  for (std::int32_t k = 0; k < b->rowCount; ++k)
    for (std::int32_t l = starting(k); l < levels; ++l) ++breaks[static_cast<std::size_t>(l)];
  std::vector<char> counted(static_cast<std::size_t>(levels), 0);
  for (const RPGroupLevel* l = r->groupLevels; l; l = l->next) {
    const auto n = static_cast<std::size_t>(l->level);
    // A level takes part in the numbering when it breaks more than once and has a header band. The
    // headers of other levels get no number.
    if (n < counted.size()) counted[n] = breaks[n] > 1 && l->definition && l->definition->headerBand;
  }
  if (!counted[static_cast<std::size_t>(level - 1)]) return 0;
  const std::int32_t step = std::max<std::int32_t>(r->rowsPerDetail, 1);
  // Example with two counted levels: row 0 starts level 0, row 1 level 1 and row 2 level 0. The
  // headers are numbered 1 and 2, then 3, then 4 and 5. For row 1, level 1 gives 1 and level 2
  // gives 3.
  std::int32_t number = 0, belongs = 0;
  for (std::int32_t k = 0; k <= row; k += step) {
    for (std::int32_t l = starting(k); l < levels; ++l) {
      if (!counted[static_cast<std::size_t>(l)]) continue;
      ++number;
      if (l == level - 1) belongs = number;
    }
  }
  return belongs;
}

std::int32_t RPRowpane::GetRowHeightEx(std::int32_t row) const {
  RPInstance* r = instance;
  if (!r || !(flags & RP_REPORT_GROUP_SUPPRESS)) return GetRowHeight(row);
  // The headers of the levels that start at the row, from its own group on.
  const RPGroupBreak* record = rpRowGroupBreak(row_slot(r, row));
  // A record that starts no group has no header, hence 0. A row without a record is treated as
  // starting at level 0, so all headers are added up.
  if (record && !record->starting) return 0;
  const std::int16_t first = record ? record->starting->level : 0;
  std::int32_t sum = 0;
  // With header heights of 20, 18 and 16 for levels 0 to 2, a row that starts level 1 gives 18 +
  // 16 = 34.
  for (const RPGroupDef* g = r->groups; g; g = g->next)
    if (g->level >= first && g->headerBand) sum += rpBandHeightPixels(r, g->headerBand);
  return sum;
}
