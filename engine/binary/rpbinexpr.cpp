// Expression trees in the binary form: each node stored once as the image of
// its kind, its children, texts and lists as numbers; loaded in place, each
// block made into its node once. Forms saved before trees were stored keep
// each attribute value as its source text, compiled again after the load.
#include <array>
#include <cstring>
#include <vector>

#include "base/strbuf/strbuf.h"
#include "engine/binary/rpbin.h"
#include "engine/binary/rpnodeimages.h"
#include "engine/definition/rpimage.h"
#include "engine/expr/rpexpr.h"

using namespace rpbin;

namespace {

void put(std::uint8_t* p, std::uint32_t width, std::uint64_t v, bool big) {
  for (std::uint32_t i = 0; i < width; ++i) p[big ? width - 1 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t get(const std::uint8_t* p, std::uint32_t width, bool swap) {
  return rpImageReadUnsigned(p, width, swap);
}

unsigned char* at(void* record, std::uint16_t member) { return static_cast<unsigned char*>(record) + member; }
const unsigned char* at(const void* record, std::uint16_t member) {
  return static_cast<const unsigned char*>(record) + member;
}

template <typename T>
T member_of(const void* record, std::uint16_t member) {
  T v;
  std::memcpy(&v, at(record, member), sizeof v);
  return v;
}
template <typename T>
void set_member(void* record, std::uint16_t member, T v) {
  std::memcpy(at(record, member), &v, sizeof v);
}

bool is_attribute(std::int16_t kind) { return rpExprIsAttrValue(kind) || kind == RP_KIND_EXPRLIST; }

// What the reader asks of a node's kind, answered once for every kind: its
// image, its family, the bytes of its record when the record does not grow
// by item, and whether it is an attribute value, where each node of a load
// asked the node tables four times over.
struct KindFacts {
  const RPNodeImage* image;  // none for a kind the form does not store
  std::uint32_t memory;      // 0 for a kind whose record grows by item
  RPNodeFamily family;
  bool attrValue;  // rpExprIsAttrValue
};
using KindTable = std::array<KindFacts, RP_NODE_KIND_LIMIT + 1>;

KindTable make_kind_table() {
  KindTable t{};
  for (std::int16_t k = 0; k <= RP_NODE_KIND_LIMIT; ++k) {
    KindFacts& f = t[static_cast<std::size_t>(k)];
    f.image = rpNodeImage(k);
    f.memory = f.image && !f.image->run ? rpNodeMemorySize(k, 0) : 0;
    f.family = rpExprKindInfo(k).family;
    f.attrValue = rpExprIsAttrValue(k);
  }
  return t;
}

const KindTable& kind_table() {
  static const KindTable table = make_kind_table();
  return table;
}

// The facts of a kind in the table; none outside 0 to the last kind.
inline const KindFacts* kind_facts(const KindTable& table, std::int16_t kind) {
  if (kind < 0 || kind > RP_NODE_KIND_LIMIT) return nullptr;
  return &table[static_cast<std::size_t>(kind)];
}

// The items of a node whose record grows by item.
std::uint32_t item_count(const RPExprNode* n, const RPNodeImage& image) {
  if (!image.run) return 0;
  return member_of<std::uint16_t>(n, image.run->countMember);
}

// The place of child j of item i in a node's record.
RPExprNode** item_place(RPExprNode* n, const RPNodeRun& run, std::uint32_t i, std::uint32_t j) {
  if (run.itemBlock) {
    auto* items = member_of<RPExprNode**>(n, run.itemsMember);
    return items ? items + i : nullptr;
  }
  return reinterpret_cast<RPExprNode**>(at(n, static_cast<std::uint16_t>(run.itemsMember + 8 * (i * run.perItem + j))));
}

// ---------------------------------------------------------------- writing

class TreeWriter {
 public:
  explicit TreeWriter(RPBinWriteContext* w) : w_(w), big_(w->BigEndian()) {}

  // The number of a node, its block reserved and its image queued when it
  // is new.
  std::uint32_t Node(const RPExprNode* n) {
    if (!n) return 0;
    n = Registered(n);
    const RPNodeImage* image = rpNodeImage(n->kind);
    if (!image) {
      w_->ok = false;  // a kind the form cannot store
      return 0;
    }
    bool fresh = false;
    const std::uint32_t number = w_->Reserve(n, rpNodeImageSize(*image, item_count(n, *image)), &fresh);
    if (fresh) queue_.push_back({n, number});
    return number;
  }

  void Drain() {
    for (std::size_t i = 0; i < queue_.size() && w_->ok; ++i) Write(queue_[i].node, queue_[i].number);
    queue_.clear();
  }

 private:
  struct Job {
    const RPExprNode* node;
    std::uint32_t number;
  };

  // A registered aggregate's reference stands for the aggregate itself, so
  // that the tree is stored as compiled.
  const RPExprNode* Registered(const RPExprNode* n) const {
    if (rpExprKindInfo(n->kind).family != RPNodeFamily::AggRef || !w_->instance) return n;
    const auto* ref = static_cast<const RPExprAggRefNode*>(n);
    RPExprAggregateList** list = rpExprServices().AggregateList(w_->instance, ref->range);
    if (!list || !*list || ref->index < 0 || ref->index >= (*list)->count || !(*list)->nodes[ref->index]) return n;
    return (*list)->nodes[ref->index];
  }

  std::uint32_t Counted(const RPExprString* s) {
    if (!s) return 0;
    const std::size_t units = std::char_traits<char16_t>::length(s->text) + 1;
    bool fresh = false;
    const auto size = static_cast<std::uint32_t>(4 + 2 * units);
    const std::uint32_t number = w_->Reserve(s, size, &fresh);
    if (!fresh) return number;
    std::vector<std::uint8_t> b(size);
    // The count of a new record: a load counts the nodes that share it.
    put(&b[0], 4, 1, big_);
    for (std::size_t i = 0; i < units; ++i) put(&b[4 + 2 * i], 2, s->text[i], big_);
    w_->ReplaceBlock(number, b.data(), size);
    return number;
  }

  // A distinct record as a counted pair list {result type, node}.
  std::uint32_t Distinct(const RPExprDistinct* d) {
    if (!d) return 0;
    bool fresh = false;
    const auto size = static_cast<std::uint32_t>(4 + 8u * d->count);
    const std::uint32_t number = w_->Reserve(d, size, &fresh);
    if (!fresh) return number;
    std::vector<std::uint8_t> b(size);
    put(&b[0], 2, d->count, big_);
    for (std::uint16_t i = 0; i < d->count; ++i) {
      put(&b[4 + 8u * i], 4, static_cast<std::uint16_t>(d->entries[i].type), big_);
      put(&b[8 + 8u * i], 4, Node(d->entries[i].node), big_);
    }
    w_->ReplaceBlock(number, b.data(), size);
    return number;
  }

  void Write(const RPExprNode* n, std::uint32_t number) {
    const RPNodeImage& image = *rpNodeImage(n->kind);
    const std::uint32_t items = item_count(n, image);
    std::vector<std::uint8_t> b(rpNodeImageSize(image, items));
    std::uint16_t flags = n->flags;
    // The flat program and the aggregate marks live in memory only.
    if (!is_attribute(n->kind)) flags &= static_cast<std::uint16_t>(~RP_EXPR_FLAT);
    if (rpExprIsAggregate(n->kind)) flags &= static_cast<std::uint16_t>(~(RP_AGGR_COMPUTED | RP_AGGR_RECOMPUTE));
    put(&b[0], 2, static_cast<std::uint16_t>(n->kind), big_);
    put(&b[2], 2, flags, big_);
    for (std::uint8_t i = 0; i < image.count; ++i) {
      const RPNodeField& f = image.fields[i];
      std::uint8_t* to = &b[f.at];
      switch (f.role) {
        case RPNodeRole::Number:
          put(to, f.width, f.width == 2 ? member_of<std::uint16_t>(n, f.member) : member_of<std::uint32_t>(n, f.member),
              big_);
          break;
        case RPNodeRole::Byte: *to = member_of<std::uint8_t>(n, f.member); break;
        case RPNodeRole::Real: put(to, 8, member_of<std::uint64_t>(n, f.member), big_); break;
        case RPNodeRole::Time: {
          const auto t = member_of<SHTime>(n, f.member);
          put(to, 4, static_cast<std::uint32_t>(t.microseconds), big_);
          put(to + 4, 2, static_cast<std::uint16_t>(t.year), big_);
          to[6] = t.month;
          to[7] = t.day;
          to[8] = t.hour;
          to[9] = t.minute;
          to[10] = t.second;
          break;
        }
        case RPNodeRole::Decimal: {
          const auto d = member_of<SHDEC>(n, f.member);
          for (int k = 0; k < 3; ++k) put(to + 4 * k, 4, d.mag[k], false);
          put(to + 12, 2, d.magHigh, false);
          to[14] = d.flags;
          to[15] = d.scale;
          if (big_) shFlipSHDEC(to);
          break;
        }
        case RPNodeRole::Child: put(to, 4, Node(member_of<const RPExprNode*>(n, f.member)), big_); break;
        case RPNodeRole::Text: put(to, 4, w_->PutText(member_of<const char16_t*>(n, f.member)), big_); break;
        case RPNodeRole::Counted: put(to, 4, Counted(member_of<const RPExprString*>(n, f.member)), big_); break;
        case RPNodeRole::Distinct: put(to, 4, Distinct(member_of<const RPExprDistinct*>(n, f.member)), big_); break;
        case RPNodeRole::Cleared: break;
      }
    }
    if (const RPNodeRun* run = image.run) {
      put(&b[run->countAt], 2, items, big_);
      auto* node = const_cast<RPExprNode*>(n);
      for (std::uint32_t i = 0; i < items; ++i) {
        for (std::uint32_t j = 0; j < run->perItem; ++j) {
          RPExprNode** place = item_place(node, *run, i, j);
          put(&b[run->itemsAt + 4 * (i * run->perItem + j)], 4, Node(place ? *place : nullptr), big_);
        }
      }
    }
    w_->ReplaceBlock(number, b.data(), static_cast<std::uint32_t>(b.size()));
  }

  RPBinWriteContext* w_;
  bool big_;
  std::vector<Job> queue_;
};

// ---------------------------------------------------------------- reading the images

// Operand slots that the compiler may leave empty: the optional argument of
// ISSELECTED, ISROWMODIFIED and ISROWNEW, the format of STRING, the time of
// DATETIME, the length of MID, the start of POS and the escape of LIKE.
bool optional_operand(std::int16_t kind, int slot) {
  switch (slot) {
    case 0: return kind == 156 || kind == 245 || kind == 246;
    case 1: return kind == 139 || kind == 140 || kind == 141 || kind == 179 || kind == 180 || kind == 332;
    case 2: return kind == 100 || kind == 101 || kind == 248 || kind == 272 || kind == 281 || kind == 282;
    default: return false;
  }
}

bool column_kind(std::int16_t k) { return (k >= RP_NODE_NUMBER_COLUMN && k <= RP_NODE_DATETIME_COLUMN) || k == 285; }
bool is_kind(const RPExprNode* n, std::int16_t kind) { return n && n->kind == kind; }

// The shape the evaluators rely on: the operands the compiler always makes
// are there, and the operands they read as a record of one kind are of it.
bool well_shaped(RPExprNode* n, RPNodeFamily family) {
  const std::int16_t k = n->kind;
  switch (family) {
    case RPNodeFamily::One: case RPNodeFamily::Two: case RPNodeFamily::Three: case RPNodeFamily::Four: {
      const int count = family == RPNodeFamily::One ? 1 : family == RPNodeFamily::Two ? 2
                        : family == RPNodeFamily::Three ? 3 : 4;
      const auto* o = static_cast<const RPExprOperands*>(n);
      for (int i = 0; i < count; ++i) {
        if (!o->operand[i] && !optional_operand(k, i)) return false;
      }
      if (k == RP_NODE_IN || k == RP_NODE_STRING_IN || k == RP_NODE_DATE_IN || k == RP_NODE_TIME_IN ||
          k == RP_NODE_DECIMAL_IN)
        return is_kind(o->operand[1], RP_NODE_VALUES);
      if (k == RP_NODE_COLUMN_EQ_CONST)
        return is_kind(o->operand[0], RP_NODE_STRING_COLUMN) && is_kind(o->operand[1], RP_NODE_STRING);
      if (k == RP_NODE_LOOKUPDISPLAY) return column_kind(o->operand[0]->kind);
      return true;
    }
    case RPNodeFamily::Aggregate:
    case RPNodeFamily::Rank: {
      const auto* a = static_cast<const RPExprAggregateNode*>(n);
      if (!a->argument || (family == RPNodeFamily::Rank && (!a->ranking || !a->count))) return false;
      for (std::uint16_t i = 0; a->distinct && i < a->distinct->count; ++i) {
        if (!a->distinct->entries[i].node) return false;
      }
      return true;
    }
    case RPNodeFamily::Constant: return k != RP_NODE_STRING || static_cast<const RPExprStringNode*>(n)->text;
    case RPNodeFamily::Name: return static_cast<const RPExprNameNode*>(n)->name != nullptr;
    case RPNodeFamily::Xtab3: return static_cast<const RPExprXtab3Node*>(n)->text != nullptr;
    case RPNodeFamily::Call: {
      const auto* c = static_cast<const RPExprCallNode*>(n);
      if (!c->name) return false;
      for (std::uint16_t i = 0; i < c->count; ++i) {
        if (!c->arguments[i]) return false;
      }
      return true;
    }
    case RPNodeFamily::Values: {
      const auto* v = static_cast<const RPExprValuesNode*>(n);
      for (std::uint16_t i = 0; i < v->count; ++i) {
        if (!v->items[i]) return false;
      }
      return true;
    }
    case RPNodeFamily::Case: {
      const auto* c = static_cast<const RPExprCaseNode*>(n);
      if (!c->subject) return false;
      for (std::uint16_t i = 0; i < c->count; ++i) {
        if (!is_kind(c->branches[i].when, RP_NODE_VALUES) || !c->branches[i].result) return false;
      }
      return true;
    }
    case RPNodeFamily::List: {
      // Its items are attribute values.
      const auto* l = static_cast<const RPExprListValue*>(rpAsAttr(n));
      for (std::uint16_t i = 0; i < l->count; ++i) {
        if (!l->items[i] || !rpExprIsAttrValue(l->items[i]->kind)) return false;
      }
      return true;
    }
    default: return true;
  }
}

constexpr std::uint32_t kDeepestLoaded = RP_EXPR_DEEPEST_TREE + 2;
static_assert(kDeepestLoaded <= 0xFFFF, "the object table keeps a depth in 16 bits");

class TreeReader {
 public:
  // The frames and slots of the context's last reader are taken over, so
  // that a load of many small trees allocates them once.
  explicit TreeReader(RPBinReadContext* c) : c_(c), swap_(c->Swapped()), kinds_(kind_table()) {
    frames_.swap(c->treeFrames);
    slots_.swap(c->treeSlots);
    frames_.clear();
    slots_.clear();
  }
  ~TreeReader() {
    frames_.swap(c_->treeFrames);
    slots_.swap(c_->treeSlots);
  }
  TreeReader(const TreeReader&) = delete;
  TreeReader& operator=(const TreeReader&) = delete;

  RPExprNode* Load(std::uint32_t number) {
    if (!number) return nullptr;
    if (!c_->Valid(number)) return Fail();
    if (void* made = c_->Made(number, T_EXPR)) {
      if (c_->Open(number)) return Fail();
      return static_cast<RPExprNode*>(made);
    }
    if (!c_->ok) return nullptr;
    RPExprNode* root = Begin(number);
    while (root && c_->ok && !frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next == f.end) {
        const Frame done = f;
        frames_.pop_back();
        if (!Finish(done)) return Fail();
        continue;
      }
      const Slot s = slots_[f.next++];
      if (!s.number) continue;
      if (!c_->Valid(s.number)) return Fail();
      RPExprNode* child = static_cast<RPExprNode*>(c_->Made(s.number, T_EXPR));
      if (!c_->ok) return Fail();
      if (child) {
        if (c_->Open(s.number)) return Fail();  // a node among its own descendants
      } else {
        child = Begin(s.number);  // may move the frames
        if (!child) return Fail();
      }
      c_->Link(s.number);
      *s.place = child;
    }
    if (!c_->ok) return Fail();
    return root;
  }

 private:
  using Slot = RPBinReadContext::TreeSlot;
  using Frame = RPBinReadContext::TreeFrame;

  std::nullptr_t Fail() {
    c_->ok = false;
    return nullptr;
  }

  void* Alloc(std::uint32_t size) { return c_->Alloc(size); }

  // The counted text of a string constant, shared by every node that names
  // its block.
  RPExprString* Counted(std::uint32_t number) {
    if (!number) return nullptr;
    if (!c_->Valid(number)) return Fail();
    if (auto* made = static_cast<RPExprString*>(c_->Made(number, T_COUNTED))) {
      ++made->refs;
      return made;
    }
    std::uint32_t size = 0;
    const std::uint8_t* p = c_->GetObject(number, &size);
    if (!c_->ok || !p || size < 6 || size % 2 || get(p + size - 2, 2, swap_) != 0 ||
        rpbin::HoldsZeroUnit(p + 4, (size - 4) / 2 - 1))
      return Fail();
    const std::uint32_t units = (size - 4) / 2;
    auto* s = static_cast<RPExprString*>(Alloc(static_cast<std::uint32_t>(offsetof(RPExprString, text) + 2 * units)));
    if (!s) return nullptr;
    std::memcpy(s->text, p + 4, 2 * units);
    if (swap_) {
      for (std::uint32_t i = 0; i < units; ++i) s->text[i] = static_cast<char16_t>(__builtin_bswap16(s->text[i]));
    }
    s->refs = 1;
    c_->SetMade(number, s, T_COUNTED);
    return s;
  }

  // A distinct record; its nodes become slots of the aggregate's frame when
  // the record is new.
  RPExprDistinct* Distinct(std::uint32_t number) {
    if (!number) return nullptr;
    if (!c_->Valid(number)) return Fail();
    if (auto* made = static_cast<RPExprDistinct*>(c_->Made(number, T_DISTINCT))) return made;
    std::uint32_t size = 0;
    const std::uint8_t* p = c_->GetObject(number, &size);
    if (!c_->ok || !p || size < 4) return Fail();
    const auto count = static_cast<std::uint16_t>(get(p, 2, swap_));
    if (size != 4 + 8u * count && !(count == 0 && size == 12)) return Fail();
    auto* d = static_cast<RPExprDistinct*>(
        Alloc(static_cast<std::uint32_t>(offsetof(RPExprDistinct, entries) + sizeof(RPExprDistinctEntry) * (count ? count : 1))));
    if (!d) return nullptr;
    d->count = count;
    c_->SetMade(number, d, T_DISTINCT);
    for (std::uint16_t i = 0; i < count; ++i) {
      d->entries[i].type = static_cast<std::int16_t>(get(p + 4 + 8u * i, 4, swap_));
      slots_.push_back({static_cast<std::uint32_t>(get(p + 8 + 8u * i, 4, swap_)), &d->entries[i].node});
    }
    return d;
  }

  // Makes the node of a block: its numbers and texts converted, its child
  // numbers queued as the slots of a new frame.
  RPExprNode* Begin(std::uint32_t number) {
    std::uint32_t size = 0;
    const std::uint8_t* p = c_->GetObject(number, &size);
    if (!p || size < 4) return Fail();
    const auto kind = static_cast<std::int16_t>(get(p, 2, swap_));
    const KindFacts* facts = kind_facts(kinds_, kind);
    const RPNodeImage* image = facts ? facts->image : nullptr;
    if (!image || size < image->size) return Fail();
    const std::uint32_t items = image->run ? static_cast<std::uint32_t>(get(p + image->run->countAt, 2, swap_)) : 0;
    if (size != rpNodeImageSize(*image, items)) return Fail();
    auto* n = static_cast<RPExprNode*>(Alloc(image->run ? rpNodeMemorySize(kind, items) : facts->memory));
    if (!n) return nullptr;
    n->kind = kind;
    n->flags = static_cast<std::uint16_t>(get(p + 2, 2, swap_));
    c_->SetMade(number, n, T_EXPR);
    c_->SetOpen(number, true);
    const std::size_t first = slots_.size();
    for (std::uint8_t i = 0; i < image->count && c_->ok; ++i) {
      const RPNodeField& f = image->fields[i];
      const std::uint8_t* from = p + f.at;
      switch (f.role) {
        case RPNodeRole::Number:
          if (f.width == 2) {
            set_member(n, f.member, static_cast<std::uint16_t>(get(from, 2, swap_)));
          } else {
            set_member(n, f.member, static_cast<std::uint32_t>(get(from, 4, swap_)));
          }
          break;
        case RPNodeRole::Byte: set_member(n, f.member, *from); break;
        case RPNodeRole::Real: set_member(n, f.member, get(from, 8, swap_)); break;
        case RPNodeRole::Time: {
          SHTime t{};
          t.microseconds = static_cast<std::int32_t>(get(from, 4, swap_));
          t.year = static_cast<std::int16_t>(get(from + 4, 2, swap_));
          t.month = from[6];
          t.day = from[7];
          t.hour = from[8];
          t.minute = from[9];
          t.second = from[10];
          set_member(n, f.member, t);
          break;
        }
        case RPNodeRole::Decimal: {
          std::uint8_t b[16];
          std::memcpy(b, from, 16);
          if (swap_) shFlipSHDEC(b);
          SHDEC d{};
          for (int k = 0; k < 3; ++k) d.mag[k] = static_cast<std::uint32_t>(get(b + 4 * k, 4, false));
          d.magHigh = static_cast<std::uint16_t>(get(b + 12, 2, false));
          d.flags = b[14];
          d.scale = b[15];
          set_member(n, f.member, d);
          break;
        }
        case RPNodeRole::Child:
          slots_.push_back({static_cast<std::uint32_t>(get(from, 4, swap_)), reinterpret_cast<RPExprNode**>(at(n, f.member))});
          break;
        case RPNodeRole::Text: set_member(n, f.member, c_->Text(static_cast<std::uint32_t>(get(from, 4, swap_)))); break;
        case RPNodeRole::Counted:
          set_member(n, f.member, Counted(static_cast<std::uint32_t>(get(from, 4, swap_))));
          break;
        case RPNodeRole::Distinct:
          set_member(n, f.member, Distinct(static_cast<std::uint32_t>(get(from, 4, swap_))));
          break;
        case RPNodeRole::Cleared: break;
      }
    }
    if (const RPNodeRun* run = image->run) {
      set_member(n, run->countMember, static_cast<std::uint16_t>(items));
      if (run->itemBlock && items) {
        auto* block = static_cast<RPExprNode**>(Alloc(static_cast<std::uint32_t>(sizeof(RPExprNode*) * items)));
        if (!block) return nullptr;
        set_member(n, run->itemsMember, block);
      }
      for (std::uint32_t i = 0; i < items; ++i) {
        for (std::uint32_t j = 0; j < run->perItem; ++j) {
          const std::uint8_t* from = p + run->itemsAt + 4 * (i * run->perItem + j);
          slots_.push_back({static_cast<std::uint32_t>(get(from, 4, swap_)), item_place(n, *run, i, j)});
        }
      }
    }
    if (!c_->ok) return nullptr;
    frames_.push_back({n, number, first, first, slots_.size()});
    return n;
  }

  // A node whose children are made: checked, and an attribute value set up
  // as a load leaves it.
  bool Finish(const Frame& f) {
    RPExprNode* n = f.node;
    c_->SetOpen(f.number, false);
    // No deeper than a compiled tree: its value and an expression list
    // above the deepest tree the compiler makes. The walks that flatten,
    // evaluate, write and free it descend it one call per level.
    std::uint32_t depth = 0;
    for (std::size_t i = f.first; i < f.end; ++i) {
      const std::uint32_t below = slots_[i].number ? c_->Depth(slots_[i].number) : 0;
      if (below > depth) depth = below;
    }
    if (++depth > kDeepestLoaded) return false;
    c_->SetDepth(f.number, depth);
    const std::int16_t k = n->kind;
    const KindFacts& facts = *kind_facts(kinds_, k);  // a kind Begin took
    if (!well_shaped(n, facts.family)) return false;
    if (!facts.attrValue) return true;
    RPAttrValue* v = rpAsAttr(n);
    // Values that depend on the row are evaluated again before their use.
    if ((k >= RP_KIND_NUMBER && k <= RP_KIND_POINTER) || k == RP_KIND_DECIMAL) v->needsEval = 1;
    // The tree of a value runs as the compiler left it: with its flat
    // program, when it has one and nothing else holds its root.
    std::uint32_t root = 0;
    for (std::size_t i = f.first; i < f.end; ++i) {
      if (slots_[i].place == &v->expr) root = slots_[i].number;
    }
    if (v->expr && !(v->expr->flags & RP_EXPR_FLAT)) {
      if (root && c_->Links(root) == 1) {
        RPExprNode* flat = rpExprFlatten(c_->storage, nullptr, v->expr);
        if (flat != v->expr) {
          v->expr = flat;
          c_->SetMade(root, flat, T_EXPR);
        }
      }
    }
    return true;
  }

  RPBinReadContext* c_;
  bool swap_;
  const KindTable& kinds_;
  std::vector<Frame> frames_;
  std::vector<Slot> slots_;
};

// ---------------------------------------------------------------- the text form

// A block of the text form: kind, flags, unit kind, data type, how the text
// compiles (0 a whole expression, 1 "constant, tab, expression", 2 no text),
// the shared flag, whether a number constant's current value follows, the
// text's number and that value.
constexpr std::uint32_t kTextFormSize = 24;

bool text_form_block(const std::uint8_t* p, std::uint32_t size, bool swap, std::uint32_t count) {
  if (!p || size != kTextFormSize) return false;
  const auto kind = static_cast<std::int16_t>(get(p, 2, swap));
  const bool known = kind == RP_KIND_EXPRLIST || kind == RP_KIND_ANY || kind == RP_KIND_DECIMAL ||
                     (kind >= RP_KIND_YESNO && kind <= RP_KIND_POINTER);
  const std::uint8_t form = p[7];
  const auto text = static_cast<std::uint32_t>(get(p + 12, 4, swap));
  if (!known || form > 2 || p[10] > 1 || p[11] != 0 || (form == 2) != (text == 0)) return false;
  // Block 1 is the instance record, never a text.
  if (text == 1 || text > count) return false;
  if (p[10] && kind != RP_KIND_NUMBER) return false;
  if (!p[10]) {
    for (std::uint32_t i = 16; i < kTextFormSize; ++i) {
      if (p[i]) return false;
    }
  }
  return true;
}

RPAttrValue* load_text_form(RPBinReadContext* c, std::uint32_t reference, const std::uint8_t* p, std::uint32_t size) {
  const bool swap = c->Swapped();
  if (!text_form_block(p, size, swap, c->Count())) {
    c->ok = false;
    return nullptr;
  }
  if (!c->early) c->early = rpExprCreateTableContext(c->instance, nullptr, nullptr);
  if (!c->early) {
    c->ok = false;
    return nullptr;
  }
  RPBinReadContext::Pending e{};
  e.kind = static_cast<std::int16_t>(get(p, 2, swap));
  e.flags = static_cast<std::uint16_t>(get(p + 2, 2, swap));
  e.unitKind = static_cast<std::int16_t>(get(p + 4, 2, swap));
  e.dataType = p[6];
  e.valueForm = p[7];
  e.shared = static_cast<std::int16_t>(get(p + 8, 2, swap));
  e.keepCurrent = p[10] != 0;
  if (e.keepCurrent) {
    const std::uint64_t bits = get(p + 16, 4, swap) | get(p + 20, 4, swap) << 32;
    std::memcpy(&e.current, &bits, 8);
  }
  char16_t* text = c->Text(static_cast<std::uint32_t>(get(p + 12, 4, swap)));
  if (!c->ok) return nullptr;
  const std::int16_t expected = e.kind == RP_KIND_ANY ? RP_KIND_ANYTYPE : e.kind;
  e.node = rpExprNewNode(c->early, expected, text);
  if (text) kvstg_fee(c->storage, text);
  if (!e.node) {
    c->ok = false;
    return nullptr;
  }
  c->SetMade(reference, e.node, T_EXPR);
  c->pending.push_back(e);
  return e.node;
}

}  // namespace

std::uint32_t RPBinWriteContext::NumberOf(const void* address) const {
  auto it = numbers_.find(address);
  return it == numbers_.end() ? 0 : it->second;
}

std::uint32_t rpBinSaveExpr(RPBinWriteContext* w, const RPAttrValue* node) {
  if (!w || !node) return 0;
  TreeWriter t(w);
  const std::uint32_t n = t.Node(rpAsNode(node));
  t.Drain();
  return w->ok ? n : 0;
}

RPExprNode* rpBinLoadExpr(RPBinReadContext* c, std::uint32_t number) {
  if (!c || !number) return nullptr;
  return TreeReader(c).Load(number);
}

RPAttrValue* RPBinReadContext::LoadExpr(std::uint32_t reference) {
  if (!reference) return nullptr;
  if (!ok || !Valid(reference)) {
    ok = false;
    return nullptr;
  }
  if (exprForm == ExprForm::Unknown) {
    std::uint32_t size = 0;
    const std::uint8_t* p = GetObject(reference, &size);
    exprForm = text_form_block(p, size, swapped_, Count()) ? ExprForm::Texts : ExprForm::Images;
  }
  if (exprForm == ExprForm::Texts) {
    if (void* made = Made(reference, T_EXPR)) return static_cast<RPAttrValue*>(made);
    if (!ok) return nullptr;
    std::uint32_t size = 0;
    const std::uint8_t* p = GetObject(reference, &size);
    return load_text_form(this, reference, p, size);
  }
  // A value already made (a shared one) is answered from the table, with
  // no tree reader set up for it; one still open is among its own
  // descendants.
  RPExprNode* node = static_cast<RPExprNode*>(Made(reference, T_EXPR));
  if (node && Open(reference)) node = nullptr;
  else if (!node && ok) node = rpBinLoadExpr(this, reference);
  // What a record refers to is an attribute value (or an expression list).
  const KindFacts* facts = node ? kind_facts(kind_table(), node->kind) : nullptr;
  if (!facts || !(facts->attrValue || node->kind == RP_KIND_EXPRLIST)) {
    ok = false;
    return nullptr;
  }
  return rpAsAttr(node);
}
