// A group's source blocks: their order, the source entry, scanning and the
// forward prototypes of a class.
#include "vm/objmgr/obsrcblk.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {
namespace {

// Turns the texts held in a group's descriptors into an ordered run of blocks, and turns such a
// run back into texts. source_order sorts the types and routines_of lists a class's scripts;
// walk_blocks visits both, and the getter and the writer share that walk.
// ob_set_group_source_blocks consumes blocks by position over the same order, with slot bits
// telling it which texts a class has, so a change to the order must be made on both sides.
// Scanning pulls characters through a process-wide cursor, which is why scans cannot nest. Forward
// prototypes are derived from function scripts and built during a writing walk.
constexpr std::uint16_t kEventBit = 0x0100;
// Compared with the second value of an ancestor's global symbol; a match moves the class ahead of
// the variable blocks.
constexpr std::uint16_t kStructureType = 0x4079;

// The text being scanned (process-wide; one scan at a time).
const char16_t* g_scanText = nullptr;
std::uint32_t g_scanLength = 0;
// Index of the next character to hand out. It goes back to 0 at each scan's start; after a scan
// the null text alone makes getch answer 0.
std::uint32_t g_scanPos = 0;

// Fits the getter to the scanner's callback shape; the argument is unused because the cursor is
// global.
std::int32_t getch_for_scanner(void*) { return ob_source_getch(); }

OB_TYPEDEF* section(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

// Looks at the direct ancestor only. A gap on the way (no definition, no entry, no symbol table)
// answers false, and the class is then listed with the others.
bool is_structure_class(OB_GROUP_DATA* g, const OB_TYPE_DESCRIPTOR* d) {
  if (slot_kind(d->slot->word) != OB_SLOT_CLASS || !d->classDef) return false;
  const OB_LOOKUP_ENTRY* e = class_entry(g, d->classDef->w[OB_CDEF_ANCESTOR]);
  // Only a global indirect reference carries an index into the global symbols, so other styles
  // must be ruled out before the value is used as one.
  if (!e || ref_kind(e->value.style) != kRefGlobalIndirect || !g->glbsym) return false;
  const std::uint32_t index = static_cast<std::uint16_t>(e->value.value);
  return index < g->glbsym->count && g->glbsym->entries && g->glbsym->entries[index].second == kStructureType;
}

// The group's types in the order of the source blocks: the first forward
// holder, the structure classes, the variable blocks, then the rest.
struct Order {
  OB_TYPE_DESCRIPTOR* init = nullptr;
  // Borrowed descriptors, each list in class table order.
  std::vector<OB_TYPE_DESCRIPTOR*> structures, variables, others;
};

// Without a type section or class table the order is empty, so a walk visits nothing and a set
// consumes nothing.
Order source_order(OB_GROUP_DATA* g) {
  Order o;
  OB_TYPEDEF* s = section(g);
  if (!s || !s->classTable.lookup) return o;
  const OB_LOOKUP_TABLE* t = s->classTable.lookup;
  for (std::uint32_t i = 0; i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    // Free entries are skipped, and so are references to global symbols, which stand for types
    // defined elsewhere.
    if (!(e.value.style & OB_STYLE_INUSE) || ref_kind(e.value.style) == kRefGlobalIndirect) continue;
    OB_TYPE_DESCRIPTOR* d = type_descriptor(g, static_cast<std::uint16_t>(i));
    if (!d) continue;
    switch (slot_kind(d->slot->word)) {
      case OB_SLOT_INIT_SOURCE:
        // Only the first holder counts; a later one is neither written nor given a block on
        // reading.
        if (!o.init) o.init = d;
        break;
      case OB_SLOT_VAR_BLOCK:
        o.variables.push_back(d);
        break;
      // Inherited slots go in no list, so they have no block in either direction.
      case OB_SLOT_INHERITED:
        break;
      // Enumerations land among the others too; only a slot of class kind can pass the structure
      // test.
      default:
        (is_structure_class(g, d) ? o.structures : o.others).push_back(d);
    }
  }
  return o;
}

// The class's routines in the order of its routine-name table: declared
// entries whose prototype has a routine.
std::vector<std::pair<OB_ROUTINE_ENTRY*, const OB_PROTOTYPE*>> routines_of(OB_TYPE_DESCRIPTOR* d) {
  std::vector<std::pair<OB_ROUTINE_ENTRY*, const OB_PROTOTYPE*>> out;
  const OB_LOOKUP_TABLE* t = d->routineNames.lookup;
  if (!t || !d->classDef || !d->protoElements) return out;
  for (std::uint32_t i = 0; i < t->highWater && i < t->allocated; ++i) {
    const OB_LOOKUP_ENTRY& e = t->entries[i];
    if (!(e.value.style & OB_STYLE_INUSE) || (e.value.style & 0x003E)) continue;
    const std::uint32_t proto = static_cast<std::uint16_t>(e.value.value);
    // The entry's value is a prototype index, checked against the class's prototype count before
    // it indexes protoElements.
    if (proto >= d->classDef->w[OB_CDEF_PROTOS]) continue;
    const OB_PROTOTYPE* p = d->protoElements[proto].proto;
    // 0xFFFF marks a prototype without a routine.
    if (!p || p->routineId == 0xFFFF) continue;
    std::int32_t flag = 0;
    OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, p->routineId, &flag);
    if (r && r->record && r->record->inUse) out.emplace_back(r, p);
  }
  return out;
}

// A view of a text the group still owns. It goes stale once that text is stored again, so code
// that keeps blocks must copy them.
struct Block {
  const char16_t* text;
  std::uint32_t length;
  std::uint32_t kind;
};

// Calls visit for every non-empty block in source order; stops (false) when
// visit does. Classes without forward prototypes but with scripted functions
// get them first when make is set.
template <typename Visit>
bool walk_blocks(ob_this* c, OB_GROUP_DATA* g, bool make, Visit&& visit) {
  // An absent or empty text answers true, so the walk passes over it; only visit itself can stop
  // the walk.
  auto give = [&](const char16_t* text, std::uint32_t length, std::uint32_t kind) {
    return !text || !length || visit(Block{text, length, kind});
  };
  const Order o = source_order(g);
  // The forward holder has no instance variables of its own to write: its instvarSource place
  // carries the namespace text, which comes before the forward block.
  if (o.init && !(give(o.init->instvarSource, o.init->instvarSourceLength, OB_SRC_NAMESPACE) &&
                  give(o.init->source, o.init->sourceLength, OB_SRC_FORWARD))) {
    return false;
  }
  for (OB_TYPE_DESCRIPTOR* d : o.structures) {
    if (!give(d->source, d->sourceLength, OB_SRC_TYPE)) return false;
  }
  for (OB_TYPE_DESCRIPTOR* d : o.variables) {
    if (!give(d->source, d->sourceLength, OB_SRC_VARIABLES)) return false;
  }
  for (OB_TYPE_DESCRIPTOR* d : o.others) {
    if (!give(d->source, d->sourceLength, OB_SRC_TYPE)) return false;
    // Only classes have prototypes, instance variables and routines; the block of any other type
    // ends with its source.
    if (slot_kind(d->slot->word) != OB_SLOT_CLASS) continue;
    if (!give(d->protoSource, d->protoSourceLength, OB_SRC_PROTOTYPES)) return false;
    if (!give(d->instvarSource, d->instvarSourceLength, OB_SRC_INSTVARS)) return false;
    const auto routines = routines_of(d);
    // An existing forward text is kept as it is, even when scripts were stored after it was made.
    if (make && !d->forwardSource) {
      for (const auto& [r, p] : routines) {
        // One scripted function is reason enough to build, and the build covers the whole class,
        // hence the break.
        if (!(p->bits & kEventBit) && r->source && r->sourceSize) {
          std::uint32_t n = 0;
          ob_build_forward_prototypes(c, g, d, &n);
          break;
        }
      }
    }
    // Must follow the build, so that a text made just now is visited in this same walk. If no
    // function qualified, the place is still null and is skipped.
    if (!give(d->forwardSource, d->forwardSourceLength, OB_SRC_FORWARD_PROTOS)) return false;
    for (const auto& [r, p] : routines) {
      if (!give(r->source, r->sourceSize, (p->bits & kEventBit) ? OB_SRC_EVENT : OB_SRC_FUNCTION)) return false;
    }
  }
  return true;
}

// Allocates room for the terminating zero as well: 3 characters take (3 + 1) * 2 = 8 bytes. Length
// 0 gives an empty string, not null; null means the allocation failed.
char16_t* copy_text(ob_this* c, const char16_t* text, std::uint32_t length, kvstg_pool* pool) {
  auto* block = static_cast<char16_t*>(kvstg_alc(c->storage, (length + 1) * 2u, pool));
  if (!block) return nullptr;
  if (length) std::memcpy(block, text, length * 2u);
  block[length] = 0;
  return block;
}

// Stores a copy of the text into a place of the group (the old text freed).
bool store(ob_this* c, OB_GROUP_DATA* g, char16_t** place, std::uint32_t* placeLength, const std::u16string& text) {
  // The copy is made before the old text is freed, so a failed allocation leaves the place and its
  // length as they were.
  char16_t* copy = copy_text(c, text.data(), static_cast<std::uint32_t>(text.size()), g->subPool);
  if (!copy) return false;
  if (*place) kvstg_fee(c->storage, *place);
  *place = copy;
  *placeLength = static_cast<std::uint32_t>(text.size());
  return true;
}

// The backquote is not a name character; function_prototype handles it apart, as the joint between
// two names.
bool is_name_char(char16_t ch) {
  return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_' ||
         ch == u'#' || ch == u'%' || ch == u'$' || ch == u'-' || ch == 1 || (ch >= 128 && ch <= 255);
}

// Line ends do not count as blank, so a THROWS list cannot run on to the next line.
bool is_blank(char16_t ch) { return ch == u' ' || ch == u'\t'; }

// The prototype of a function's script: up to its ")" and a THROWS list.
bool function_prototype(const char16_t* text, std::uint32_t length, std::u16string* out) {
  // The first ")" ends the parameter list. In "function long g ()" it is at index 17, so end
  // becomes 18.
  std::uint32_t i = 0;
  while (i < length && text[i] != u')') ++i;
  // A script without ")" has no prototype; out is left untouched.
  if (i == length) return false;
  std::uint32_t end = ++i;
  while (i < length && is_blank(text[i])) ++i;
  static constexpr char16_t kThrows[] = u"throws";
  // i never exceeds length here, so the unsigned subtraction cannot wrap.
  bool throws = length - i >= 6;
  for (std::uint32_t k = 0; throws && k < 6; ++k) {
    char16_t ch = text[i + k];
    // Lowers a copy of the letter for the comparison; the prototype keeps the script's own case.
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    throws = ch == kThrows[k];
  }
  if (throws) {
    i += 6;
    // The keyword is kept even when no name follows it.
    end = i;
    for (;;) {
      while (i < length && is_blank(text[i])) ++i;
      const std::uint32_t start = i;
      while (i < length && is_name_char(text[i])) ++i;
      // No name here ends the list. end still marks the last complete name, so a trailing comma is
      // left out.
      if (i == start) break;
      // A qualified name such as e2`x counts as one item of the list.
      if (i < length && text[i] == u'`') {
        ++i;
        while (i < length && is_name_char(text[i])) ++i;
      }
      // Set before the blanks are skipped: "throws x  // note" ends right after x.
      end = i;
      while (i < length && is_blank(text[i])) ++i;
      if (i < length && text[i] == u',') {
        ++i;
        continue;
      }
      break;
    }
  }
  out->assign(text, end);
  return true;
}

}  // namespace

void make_forward_prototypes(ob_this* c, OB_GROUP_DATA* g) {
  // The visitor accepts everything; the walk is run for the texts it builds, and answering true
  // carries it to the last class.
  if (g) walk_blocks(c, g, true, [](const Block&) { return true; });
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// A zero character inside the text reads the same as the end.
std::int32_t ob_source_getch() {
  if (!g_scanText || g_scanPos >= g_scanLength) return 0;
  return g_scanText[g_scanPos++];
}

char16_t** ob_scan_source_blocks(ob_this* c, const char16_t* text, std::uint32_t length, OB_SCAN_BLOCK** blocks,
                                 std::uint32_t* count, kvstg_pool* pool) {
  // Cleared first, so the failure returns below leave the caller with null and 0.
  if (blocks) *blocks = nullptr;
  if (count) *count = 0;
  g_scanText = text;
  // A null text is scanned as an empty one.
  g_scanLength = text ? length : 0;
  g_scanPos = 0;
  // The scanner is created on first use and stays in the context for later scans.
  if (!c->sourceScanner) ob_scn_init(c);
  const std::int32_t scanned = c->sourceScanner ? ob_scn_source(c, getch_for_scanner) : 0;
  // Dropped as soon as the scan ends: the text belongs to the caller, and getch answers 0 from
  // here on.
  g_scanText = nullptr;
  const auto* scanner = static_cast<const OB_SCANNER*>(c->sourceScanner);
  if (scanned != 1 || !scanner) {
    OB_TRACE(c, 0, u"Error scanning object source\n");
    return nullptr;
  }
  const std::uint32_t n = scanner->count;
  // At least one element is allocated, so a scan that finds no blocks still returns arrays and
  // differs from a failure.
  auto* records = static_cast<OB_SCAN_BLOCK*>(kvstg_alc(c->storage, (n ? n : 1) * sizeof(OB_SCAN_BLOCK), pool));
  auto* texts = static_cast<char16_t**>(kvstg_alc(c->storage, (n ? n : 1) * sizeof(char16_t*), pool));
  if (!records || !texts) {
    if (records) kvstg_fee(c->storage, records);
    if (texts) kvstg_fee(c->storage, texts);
    return nullptr;
  }
  if (n) std::memcpy(records, scanner->blocks, n * sizeof(OB_SCAN_BLOCK));
  // Line starts, lines counted from 1; a block's text runs to the line feed
  // of its last line, included.
  std::vector<std::uint32_t> starts{0};
  // "a\r\nb" gives the starts 0 and 3. A text ending in a line feed gets one more, empty, line.
  for (std::uint32_t i = 0; i < length; ++i) {
    if (text[i] == u'\n') starts.push_back(i + 1);
  }
  const auto line_count = static_cast<std::uint32_t>(starts.size());
  for (std::uint32_t b = 0; b < n; ++b) {
    OB_SCAN_BLOCK& r = records[b];
    // The scanner's line numbers are clamped to 1 through line_count, which keeps both lookups in
    // starts within bounds.
    std::uint32_t first = r.firstLine ? r.firstLine : 1;
    std::uint32_t last = r.lastLine < first ? first : r.lastLine;
    if (first > line_count) first = line_count;
    if (last > line_count) last = line_count;
    const std::uint32_t from = starts[first - 1];
    const std::uint32_t to = last < line_count ? starts[last] : length;
    r.offset = from;
    texts[b] = copy_text(c, text + from, to > from ? to - from : 0, pool);
    if (!texts[b]) {
      // Passing b frees just the texts copied so far; the later elements hold no pointers yet.
      ob_free_source_blocks(c, texts, records, b);
      return nullptr;
    }
  }
  if (blocks) *blocks = records;
  if (count) *count = n;
  return texts;
}

void ob_free_source_blocks(ob_this* c, char16_t** texts, OB_SCAN_BLOCK* blocks, std::uint32_t count) {
  // count is used for the texts alone; either array may be null.
  for (std::uint32_t i = 0; texts && i < count; ++i) {
    if (texts[i]) kvstg_fee(c->storage, texts[i]);
  }
  if (texts) kvstg_fee(c->storage, texts);
  if (blocks) kvstg_fee(c->storage, blocks);
}

char16_t** ob_get_source_from_group(ob_this* c, OB_GROUP_DATA* g, std::uint32_t** kinds, std::uint32_t* count,
                                    kvstg_pool* pool, OB_SRC_EDIT_STAMP** edits, std::uint32_t* editCount) {
  OB_ENTER(c, kTraceRecords, u"ob_get_source_from_group");
  if (kinds) *kinds = nullptr;
  if (count) *count = 0;
  if (edits) *edits = nullptr;
  if (editCount) *editCount = 0;
  if (!g) return nullptr;
  // The source entry is brought in before the walk. The result is ignored: if nothing was loaded,
  // the texts already in memory are used.
  if (g->groupId != OB_NO_GROUP) ob_load_group_source(c, g->groupId);
  std::vector<Block> found;
  // Getting does not build forward prototypes; they appear only once a write or
  // make_forward_prototypes has made them.
  walk_blocks(c, g, false, [&](const Block& b) {
    found.push_back(b);
    return true;
  });
  std::vector<OB_SRC_EDIT_STAMP> stamps;
  // Structure classes are in another list and so hand out no stamp.
  for (OB_TYPE_DESCRIPTOR* d : source_order(g).others) {
    if (slot_kind(d->slot->word) == OB_SLOT_CLASS && d->classDef && d->classDef->w[OB_CDEF_EDIT_STAMP]) {
      // Only the name pointer is put in the record, so freeing the array does not free the name.
      stamps.push_back({class_name(g, d->slot->classWord), d->classDef->w[OB_CDEF_EDIT_STAMP]});
    }
  }
  // A group without texts answers null and hands out no stamps either.
  if (found.empty()) return nullptr;
  const auto n = static_cast<std::uint32_t>(found.size());
  auto* texts = static_cast<char16_t**>(kvstg_alc(c->storage, n * sizeof(char16_t*), pool));
  auto* k = static_cast<std::uint32_t*>(kvstg_alc(c->storage, n * sizeof(std::uint32_t), pool));
  if (!texts || !k) {
    if (texts) kvstg_fee(c->storage, texts);
    if (k) kvstg_fee(c->storage, k);
    return nullptr;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    texts[i] = copy_text(c, found[i].text, found[i].length, pool);
    k[i] = found[i].kind;
  }
  // If this allocation fails, the stamps are left out while texts and kinds are still returned.
  if (!stamps.empty() && edits) {
    auto* e = static_cast<OB_SRC_EDIT_STAMP*>(kvstg_alc(c->storage, stamps.size() * sizeof(OB_SRC_EDIT_STAMP), pool));
    if (e) {
      std::memcpy(e, stamps.data(), stamps.size() * sizeof *e);
      *edits = e;
      if (editCount) *editCount = static_cast<std::uint32_t>(stamps.size());
    }
  }
  if (kinds) *kinds = k;
  else kvstg_fee(c->storage, k);
  if (count) *count = n;
  return texts;
}

void obUpdateSrcLastEdit(ob_this* c, OB_GROUP_DATA* g, const OB_SRC_EDIT_STAMP* edits, std::uint32_t count) {
  for (std::uint32_t i = 0; g && edits && i < count; ++i) {
    if (!edits[i].className) continue;
    // Stamps are matched by class name, so their order does not matter; a name the group does not
    // know is passed over.
    const std::uint16_t w = ob_type_reference(c, g, edits[i].className);
    OB_TYPE_DESCRIPTOR* d = w == OB_NO_CLASS ? nullptr : type_descriptor(g, w);
    if (d && d->classDef) d->classDef->w[OB_CDEF_EDIT_STAMP] = edits[i].stamp;
  }
}

std::int32_t ob_set_group_source_blocks(ob_this* c, OB_GROUP_DATA* g, char16_t** texts, const OB_SCAN_BLOCK* kinds,
                                        std::uint32_t count) {
  std::uint32_t next = 0;
  // Uses up one block per call; a null text is stored as an empty one. False means the blocks ran
  // out or the copy failed, and both end as 4.
  auto take = [&](char16_t** place, std::uint32_t* placeLength) {
    if (next >= count) return false;
    const char16_t* t = texts[next++];
    return store(c, g, place, placeLength, t ? std::u16string(t) : std::u16string());
  };
  const Order o = source_order(g);
  if (o.init) {
    // These two blocks are optional and recognised by kind, so a source without them still lines
    // up with the types that follow.
    if (next < count && kinds[next].kind == OB_SRC_NAMESPACE) {
      if (!take(&o.init->instvarSource, &o.init->instvarSourceLength)) return 4;
    }
    if (next < count && kinds[next].kind == OB_SRC_FORWARD) {
      if (!take(&o.init->source, &o.init->sourceLength)) return 4;
      o.init->slot->word |= OB_SLOT_HAS_SOURCE;
    }
  }
  // From here on blocks are taken by position: each structure and each variable block uses one,
  // whatever its kind.
  for (const auto* list : {&o.structures, &o.variables}) {
    for (OB_TYPE_DESCRIPTOR* d : *list) {
      if (!take(&d->source, &d->sourceLength)) return 4;
      d->slot->word |= OB_SLOT_HAS_SOURCE;
    }
  }
  for (OB_TYPE_DESCRIPTOR* d : o.others) {
    const std::uint16_t kind = slot_kind(d->slot->word);
    if (kind != OB_SLOT_CLASS && kind != OB_SLOT_ENUM) continue;
    const std::uint16_t word = d->slot->word;
    // Without the bit no block is expected and none is used, which keeps the following blocks in
    // step.
    if (word & OB_SLOT_HAS_SOURCE) {
      if (next >= count) return 4;
      std::u16string text = texts[next] ? texts[next] : u"";
      ++next;
      // A type's text goes on through the continuation blocks after it.
      while (next < count && kinds[next].kind == OB_SRC_CONTINUATION) {
        // Joined with nothing between, since a scanned block already includes the line feed of its
        // last line.
        if (texts[next]) text += texts[next];
        ++next;
      }
      if (!store(c, g, &d->source, &d->sourceLength, text)) return 4;
    }
    if (kind != OB_SLOT_CLASS) continue;
    // These three must stay in the order in which walk_blocks gives them.
    if ((word & OB_SLOT_HAS_PROTO_SOURCE) && !take(&d->protoSource, &d->protoSourceLength)) return 4;
    if ((word & OB_SLOT_HAS_INSTVAR_SOURCE) && !take(&d->instvarSource, &d->instvarSourceLength)) return 4;
    if ((word & OB_SLOT_HAS_FORWARD_SOURCE) && !take(&d->forwardSource, &d->forwardSourceLength)) return 4;
    // Each routine listed takes a block whether or not it had a script: one function and one event
    // use two.
    for (const auto& rp : routines_of(d)) {
      if (!take(&rp.first->source, &rp.first->sourceSize)) return 4;
      kvvm::ob::routine_changed(rp.first);
    }
  }
  // Blocks left over are ignored and still count as success.
  return 0;
}

std::uint32_t ob_group_src_write(ob_this* c, OB_GROUP_DATA* g) {
  OB_ENTER(c, kTraceRecords, u"ob_group_src_write");
  // Stays 0 when the group has no blocks: nothing is written and that is no failure.
  std::uint32_t rc = 0;
  std::string bytes;
  walk_blocks(c, g, true, [&](const Block& b) {
    // Two extra characters hold the joining "\r\n": a block of 10 characters makes 24 bytes.
    bytes.assign((b.length + 2) * 2u, '\0');
    auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
    for (std::uint32_t i = 0; i < b.length; ++i) put16(out + 2 * i, b.text[i]);
    put16(out + 2 * b.length, u'\r');
    put16(out + 2 * b.length + 2, u'\n');
    rc = ob_write(c, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // False stops the walk at the first failed write, and rc keeps that failure's code.
    return rc == 0;
  });
  return rc;
}

std::uint32_t ob_read_group_source(ob_this* c, const char16_t* library, const char16_t* entry, OB_GROUP_DATA* g) {
  // The caller names the compiled entry; the source entry's name is derived from it, as u_s.sru
  // from u_s.udo.
  char16_t* source = ob_get_source_entry_name(c, entry);
  if (!source) return OB_IO_FAILED;
  if (const std::uint32_t rc = ob_open_lib_for_read(c, library)) {
    OB_TRACE(c, 0, u"Error %d opening library %s\n", static_cast<std::int32_t>(rc), library);
    // Nothing is open yet, so only the name has to be released; the later failures run through the
    // closing steps at the end.
    ob_free_memory(c, source);
    return rc;
  }
  std::uint32_t result = 0;
  LmiEntryInfo info{};
  const std::int32_t asked =
      library_calls().entry_information(static_cast<LmiLibrary*>(c->libraryHandle), source, &info);
  if (asked < 0) {
    OB_TRACE(c, kTraceRecords, u"Error %d accessing info on source entry %s\n", asked, source);
    result = 2;
  } else if ((result = ob_open_entry_for_read(c, source)) == 0) {
    const std::u16string text = entry_text(c, info.size);
    if (stats_on(c)) stats_count(OB_IOSRC_NONE, static_cast<std::uint32_t>(text.size() * 2));
    OB_SCAN_BLOCK* blocks = nullptr;
    std::uint32_t count = 0;
    char16_t** texts =
        ob_scan_source_blocks(c, text.c_str(), static_cast<std::uint32_t>(text.size()), &blocks, &count, nullptr);
    if (!texts) {
      result = 4;
    } else {
      result = static_cast<std::uint32_t>(ob_set_group_source_blocks(c, g, texts, blocks, count));
      // The group has its own copies by now, so the blocks are freed after a 4 as well.
      ob_free_source_blocks(c, texts, blocks, count);
    }
    // Only this branch opened the entry; the library is closed on every path below.
    ob_close_entry(c);
  }
  ob_close_lib(c);
  ob_free_memory(c, source);
  return result;
}

std::int32_t ob_load_source_into_group(ob_this* c, const char16_t* library, const char16_t* entry, OB_GROUP_DATA* g,
                                       std::uint32_t* result) {
  const std::uint32_t rc = ob_read_group_source(c, library, entry, g);
  if (result) *result = rc;
  return rc == 0 ? 1 : 0;
}

const char16_t* ob_build_forward_prototypes(ob_this* c, OB_GROUP_DATA* g, OB_TYPE_DESCRIPTOR* d,
                                            std::uint32_t* length) {
  if (length) *length = 0;
  if (!g || !d || !d->slot) return nullptr;
  std::u16string text;
  for (const auto& [r, p] : routines_of(d)) {
    // Events, routines with the high bit in their id and functions without a script give no
    // prototype.
    if ((p->bits & kEventBit) || (p->routineId & 0x8000) || !r->source || !r->sourceSize) continue;
    std::u16string proto;
    if (!function_prototype(r->source, r->sourceSize, &proto)) continue;
    // The heading is added with the first prototype, so an empty text afterwards means that no
    // function qualified.
    if (text.empty()) text = u"forward prototypes\r\n";
    text += proto + u"\r\n";
  }
  if (text.empty()) {
    if (d->forwardSource) kvstg_fee(c->storage, d->forwardSource);
    d->forwardSource = nullptr;
    d->forwardSourceLength = 0;
    // Flag and text go together: a flag left set would make the next read take a block meant for a
    // routine.
    d->slot->word &= static_cast<std::uint16_t>(~OB_SLOT_HAS_FORWARD_SOURCE);
    return nullptr;
  }
  text += u"end prototypes\r\n";
  // If the copy fails, an earlier text and its flag stay as they were.
  if (!store(c, g, &d->forwardSource, &d->forwardSourceLength, text)) return nullptr;
  d->slot->word |= OB_SLOT_HAS_FORWARD_SOURCE;
  if (length) *length = d->forwardSourceLength;
  return d->forwardSource;
}

}  // extern "C"
