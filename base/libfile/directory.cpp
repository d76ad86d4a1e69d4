// Library files: the directory, a binary tree of nodes that each hold several
// entry records. For every node, the names of its left subtree are smaller
// than its smallest name and those of its right subtree greater than its
// greatest; inside a node the records keep the order they came in.
#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "base/libfile/library.h"

namespace kvshared::libfile {

namespace {

// Finds, inserts, removes and checks named records in a tree of fixed-size nodes, the root kept
// inside the header in memory and the others read by offset. A search goes down from the root and
// leaves the node it ended in as the library's current node, with its answer in searchResult;
// insert_record starts from that state. Changes go through Tree, which loads the touched nodes,
// edits them in memory and then either commits them or rolls back. Searches use copies of nodes
// with an index ordered by name where they can, and otherwise scan the node record by record.
std::uint32_t root_offset(const LmiLibrary* lib) { return lib->start + kRootOffset; }

// The size of the record at p of a node, or 0 when it is damaged.
std::uint32_t record_size(const std::uint8_t* node, std::uint32_t size, std::uint32_t p) {
  // The bound comes first because the magic and the name length are read from inside the record
  // header.
  if (p + kRecordHeader > size || !magic_is(node + p, "ENT*")) return 0;
  const std::uint32_t bytes = get16(node + p + kEntNameBytes);
  // The byte count includes the closing zero unit, so 2 stands for an empty name and 8 for three
  // units plus the zero. A smaller count would make name_units wrap below zero.
  if (bytes < 2 || bytes % 2 != 0 || p + kRecordHeader + bytes > size) return 0;
  if (get16(node + p + kEntName + bytes - 2) != 0) return 0;
  return kRecordHeader + bytes;
}

// The records of a node; false when it is damaged.
bool parse_node(const std::uint8_t* node, std::uint32_t size, std::vector<std::uint32_t>* positions) {
  // On failure the list still holds the records that came before the damaged one, so the result
  // must be tested before the list is used. Only the magic and the records are checked here, not
  // the links or the other header fields.
  positions->clear();
  if (!magic_is(node, "NOD*")) return false;
  const std::uint32_t count = get16(node + kNodCount);
  std::uint32_t p = kNodeHeader;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = record_size(node, size, p);
    if (n == 0) return false;
    positions->push_back(p);
    p += n;
  }
  return true;
}

std::uint32_t name_units(const std::uint8_t* record) { return get16(record + kEntNameBytes) / 2 - 1; }

// Negative when the stored name sorts before the given one. The order is by the plain value of the
// 16-bit units, without case folding, and a name that is a prefix of another is the smaller: "AB"
// comes before "ABC".
int compare_name(const std::uint8_t* record, std::u16string_view name) {
  const std::uint32_t units = name_units(record);
  const std::uint8_t* p = record + kEntName;
  const std::size_t n = std::min<std::size_t>(units, name.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The stored units are little-endian, as the name's are here: equal runs
    // are passed four units at a time.
    for (; i + 4 <= n; i += 4) {
      std::uint64_t a, b;
      std::memcpy(&a, p + 2 * i, sizeof a);
      std::memcpy(&b, name.data() + i, sizeof b);
      // The eight bytes only tell that the runs differ, not which is smaller, so the loop below
      // goes over this run again unit by unit. For names that first differ at unit 6, units 0 to 3
      // pass here, the second run stops with i at 4, and the units decide at 6.
      if (a != b) break;
    }
  }
  for (; i < n; ++i) {
    const char16_t c = static_cast<char16_t>(get16(p + 2 * i));
    if (c != name[i]) return c < name[i] ? -1 : 1;
  }
  return units < name.size() ? -1 : units > name.size() ? 1 : 0;
}

// The name of a well-formed record, in place.
std::u16string_view stored_name(const std::uint8_t* record) {
  // The view borrows the node's bytes, so it is valid only until they are released or its record
  // is moved, as Node::take does.
  return std::u16string_view(reinterpret_cast<const char16_t*>(record + kEntName), name_units(record));
}

int compare_records(const std::uint8_t* a, const std::uint8_t* b) { return compare_name(a, stored_name(b)); }

// parse_node and node_answer in one walk of the node: every record is checked,
// the name compared until it is found; LMI_E_DAMAGED for a damaged node.
std::int32_t scan_node(const std::uint8_t* node, std::uint32_t size, std::u16string_view name, std::uint32_t* found) {
  if (!magic_is(node, "NOD*")) return LMI_E_DAMAGED;
  const std::uint32_t count = get16(node + kNodCount);
  std::uint32_t p = kNodeHeader;
  bool smaller = false, greater = false, hit = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t n = record_size(node, size, p);
    if (n == 0) return LMI_E_DAMAGED;
    // After a hit the names are no longer compared, so the first of equal names wins, but the walk
    // goes on: a damaged record behind the hit still makes the whole node count as damaged.
    if (!hit) {
      const int c = compare_name(node + p, name);
      if (c == 0) {
        *found = p;
        hit = true;
      }
      smaller |= c < 0;
      greater |= c > 0;
    }
    p += n;
  }
  if (hit) return kFound;
  // An empty node leaves both flags unset and would otherwise be taken for kBeyondLeft. With
  // records "B" and "F", the name "A" gives kBeyondLeft, "H" gives kBeyondRight and "D", which no
  // subtree may hold, gives kNotInNode.
  if (count == 0) return kNotInNode;
  if (!smaller) return kBeyondLeft;
  if (!greater) return kBeyondRight;
  return kNotInNode;
}

// The answer of one node for a name.
std::int32_t node_answer(const std::uint8_t* node, const std::vector<std::uint32_t>& positions,
                         std::u16string_view name, std::uint32_t* found) {
  // Gives the same answers as scan_node, but relies on positions that parse_node has already
  // checked for these very bytes.
  if (positions.empty()) return kNotInNode;
  bool smaller = false, greater = false;
  for (std::uint32_t p : positions) {
    const int c = compare_name(node + p, name);
    if (c == 0) {
      *found = p;
      return kFound;
    }
    (c < 0 ? smaller : greater) = true;
  }
  if (!smaller) return kBeyondLeft;
  if (!greater) return kBeyondRight;
  return kNotInNode;
}

bool node_offset_ok(LmiLibrary* lib, std::uint32_t offset) { return is_data_offset(lib, offset, lib->nodeSize); }

// Reads a node other than the root; LMI_E_DAMAGED when nothing or too little
// comes back.
std::int32_t read_node(LmiLibrary* lib, std::uint32_t offset, std::uint8_t* into) {
  if (!node_offset_ok(lib, offset)) return LMI_E_DAMAGED;
  if (slot_read(lib, offset, into)) return 0;
  std::uint32_t got = 0;
  const std::int32_t rc = read_at(lib, offset, into, lib->nodeSize, &got);
  if (rc != 0) return rc;
  if (got < lib->nodeSize) return LMI_E_DAMAGED;
  // Stored only once the full node size has arrived, so a short read is never kept as a node.
  slot_store(lib, offset, into);
  return 0;
}

// Writes a node other than the root and keeps it for later reads.
std::int32_t write_node(LmiLibrary* lib, std::uint32_t offset, const std::uint8_t* bytes) {
  const std::int32_t rc = write_at(lib, offset, bytes, lib->nodeSize);
  // The root is left out because its bytes are served from the header, not from a slot.
  if (rc == 0 && offset != root_offset(lib)) slot_store(lib, offset, bytes);
  return rc;
}

// ---- Nodes being changed -----------------------------------------------------------

struct Node {
  std::uint32_t offset = 0;
  // Set by every change of the bytes; commit writes only the nodes that have it.
  bool dirty = false;
  // The node is out of the tree: commit does not write it and gives its blocks back once the other
  // nodes are written.
  bool dropped = false;
  // The blocks were allocated by this very change, so rollback has to return them.
  bool fresh = false;
  std::vector<std::uint8_t> bytes;
  // Where each record starts in bytes, in node order. While a node is being changed this list is
  // the true count; the counters in the header bytes lag behind until refresh.
  std::vector<std::uint32_t> positions;

  std::uint32_t link(std::uint32_t field) const { return get32(bytes.data() + field); }
  void set_link(std::uint32_t field, std::uint32_t value) {
    put32(bytes.data() + field, value);
    dirty = true;
  }
  std::uint32_t left() const { return link(kNodLeft); }
  std::uint32_t right() const { return link(kNodRight); }
  std::uint32_t parent() const { return link(kNodParent); }
  std::size_t count() const { return positions.size(); }
  const std::uint8_t* record(std::size_t i) const { return bytes.data() + positions[i]; }
  std::uint32_t record_size(std::size_t i) const { return kRecordHeader + get16(record(i) + kEntNameBytes); }
  // The records lie packed without gaps, so the end of the last one is the end of the used space.
  // take keeps this true by closing the gap it makes.
  std::uint32_t used_end() const {
    return positions.empty() ? kNodeHeader : positions.back() + record_size(positions.size() - 1);
  }
  std::uint32_t free_bytes() const { return static_cast<std::uint32_t>(bytes.size()) - used_end(); }
  bool fits(std::uint32_t n) const { return free_bytes() >= n; }

  // The records are not sorted, so all of them are looked at; among equals the first is kept. An
  // empty node yields index 0, which names no record, so callers need at least one.
  std::size_t extreme(bool greatest) const {
    std::size_t best = 0;
    for (std::size_t i = 1; i < count(); ++i) {
      const int c = compare_records(record(i), record(best));
      if (greatest ? c > 0 : c < 0) best = i;
    }
    return best;
  }
  std::size_t smallest() const { return extreme(false); }
  std::size_t greatest() const { return extreme(true); }

  // Does not check the room: the caller must know that the record fits, or the copy runs past the
  // node.
  void append(const std::vector<std::uint8_t>& r) {
    const std::uint32_t at = used_end();
    std::memcpy(bytes.data() + at, r.data(), r.size());
    positions.push_back(at);
    dirty = true;
  }
  // Copies the record out before the tail slides over it, then clears the bytes freed at the end.
  // With records at 100, 130 and 150 and the used end at 190, taking index 1 moves 40 bytes from
  // 150 down to 130, clears 170 to 189 and leaves positions 100 and 130.
  std::vector<std::uint8_t> take(std::size_t i) {
    const std::uint32_t at = positions[i];
    const std::uint32_t size = record_size(i);
    const std::uint32_t end = used_end();
    std::vector<std::uint8_t> r(bytes.begin() + at, bytes.begin() + at + size);
    std::memmove(bytes.data() + at, bytes.data() + at + size, end - at - size);
    std::memset(bytes.data() + end - size, 0, size);
    positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < positions.size(); ++k) positions[k] -= size;
    dirty = true;
    return r;
  }
  // Copies another node's records (and counters) into this one.
  void take_contents(const Node& other) {
    // The bytes before kNodeHeader stay this node's own, so its links survive and the caller
    // changes them where needed. Both nodes must have the same size.
    std::memcpy(bytes.data() + kNodeHeader, other.bytes.data() + kNodeHeader, bytes.size() - kNodeHeader);
    positions = other.positions;
    dirty = true;
  }
  // Brings the counters and the positions of the extremes up to date.
  void refresh() {
    std::uint8_t* p = bytes.data();
    put16(p + kNodFree, free_bytes());
    put16(p + kNodCount, static_cast<std::uint32_t>(count()));
    // The header points at the name inside the record, not at the record's start, and holds 0 when
    // there are no records; check_tree tests for that 0.
    put16(p + kNodSmallest, count() ? positions[smallest()] + kEntName : 0);
    put16(p + kNodGreatest, count() ? positions[greatest()] + kEntName : 0);
    std::memset(p + 24, 0, 8);
  }
};

// The nodes that one change of the tree touches, each loaded once; written
// together at the end, or their new blocks given back on failure.
class Tree {
 public:
  explicit Tree(LmiLibrary* lib) : lib_(lib) {}

  bool is_root(const Node* n) const { return n->offset == root_offset(lib_); }

  // A node asked for twice is the same object, so edits made through different links add up
  // instead of overwriting each other. The tree owns the node; the pointer stays good while more
  // nodes are loaded, until commit or rollback.
  std::int32_t get(std::uint32_t offset, Node** out) {
    for (auto& n : nodes_) {
      if (n->offset == offset) {
        *out = n.get();
        return 0;
      }
    }
    auto n = std::make_unique<Node>();
    n->offset = offset;
    n->bytes.resize(lib_->nodeSize);
    if (offset == root_offset(lib_)) {
      // The root is edited in a copy, so a change that is rolled back leaves the header as it was.
      std::memcpy(n->bytes.data(), lib_->header + kRootOffset, lib_->nodeSize);
    } else {
      const std::int32_t rc = read_node(lib_, offset, n->bytes.data());
      if (rc != 0) return rc;
    }
    if (!parse_node(n->bytes.data(), lib_->nodeSize, &n->positions)) return LMI_E_DAMAGED;
    *out = n.get();
    nodes_.push_back(std::move(n));
    return 0;
  }

  // The new node is linked in one direction only: it knows its parent, and the caller must set the
  // parent's link. The node is written as one run from the first offset, and the array has room
  // for the blocks of a node of up to six.
  std::int32_t make(std::uint32_t parent, Node** out) {
    std::uint32_t offsets[6];
    const std::uint32_t blocks = lib_->nodeSize / kBlock;
    const std::int32_t rc = allocate_blocks(lib_, blocks, true, offsets);
    if (rc != 0) return rc;
    auto n = std::make_unique<Node>();
    n->offset = offsets[0];
    n->bytes.assign(lib_->nodeSize, 0);
    put_magic(n->bytes.data(), "NOD*");
    put32(n->bytes.data() + kNodParent, parent);
    n->dirty = n->fresh = true;
    *out = n.get();
    nodes_.push_back(std::move(n));
    return 0;
  }

  // Only marks the node. Its blocks must stay taken until the nodes that linked to it are written,
  // because until then the file still points there.
  void drop(Node* n) { n->dropped = true; }

  // Replaces the link of parent that points to from.
  void relink(Node* parent, std::uint32_t from, std::uint32_t to) {
    if (parent->left() == from) parent->set_link(kNodLeft, to);
    if (parent->right() == from) parent->set_link(kNodRight, to);
  }

  // Must be the last step of a change, and is used instead of rollback, not before it. The first
  // write that fails ends the loop, and then no dropped node is freed.
  std::int32_t commit() {
    std::int32_t rc = 0;
    for (auto& n : nodes_) {
      if (!n->dirty || n->dropped) continue;
      n->refresh();
      // Searches read the root from the header, so it has to receive the new bytes as well as the
      // file.
      if (is_root(n.get())) std::memcpy(lib_->header + kRootOffset, n->bytes.data(), lib_->nodeSize);
      rc = write_node(lib_, n->offset, n->bytes.data());
      if (rc != 0) break;
      n->dirty = false;
    }
    if (rc == 0) {
      for (auto& n : nodes_) {
        if (n->dropped) {
          rc = free_blocks(lib_, n->offset, lib_->nodeSize / kBlock);
          if (rc != 0) break;
        }
      }
    }
    done();
    return rc;
  }

  // Used before anything is written: the file and the header still describe the old tree, and only
  // the blocks taken by make have to go back.
  void rollback() {
    for (auto& n : nodes_) {
      if (n->fresh) free_blocks(lib_, n->offset, lib_->nodeSize / kBlock);
    }
    done();
  }

 private:
  // The node cache may hold bytes from before the change, so it is declared empty and the root
  // becomes the current node. Clearing the list ends the life of each Node pointer handed out.
  void done() {
    lib_->nodeCacheOffset = 0;
    lib_->currentNode = lib_->header + kRootOffset;
    lib_->currentNodeOffset = root_offset(lib_);
    nodes_.clear();
  }

  LmiLibrary* lib_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

int compare_to(const Node* n, std::size_t i, std::u16string_view name) { return compare_name(n->record(i), name); }

void move_record(Node* from, std::size_t i, Node* to) { to->append(from->take(i)); }

// Puts a record into node n, where the ordered search for its name ended with
// answer (the name is not in the tree).
std::int32_t place(Tree& t, Node* n, std::int32_t answer, const std::vector<std::uint8_t>& rec,
                   std::u16string_view name) {
  const std::uint32_t size = static_cast<std::uint32_t>(rec.size());
  // Node order does not matter, so a record can simply go at the end. This also holds for a name
  // beyond the node's range: the search ended here because there is no child on that side, so the
  // range may grow.
  if (n->fits(size)) {
    n->append(rec);
    return 0;
  }
  std::int32_t rc;
  Node* c = nullptr;
  if (answer == kBeyondLeft || answer == kBeyondRight) {
    const std::uint32_t side = answer == kBeyondLeft ? kNodLeft : kNodRight;
    if (n->link(side) != 0) return LMI_E_DAMAGED;
    // A new node has room for the record, since insert_record turns away records larger than an
    // empty node can hold.
    if ((rc = t.make(n->offset, &c)) != 0) return rc;
    n->set_link(side, c->offset);
    c->append(rec);
    return 0;
  }

  // The name lies inside n's range: make room in n or beside it.
  if (n->parent() != 0) {
    Node* p = nullptr;
    if ((rc = t.get(n->parent(), &p)) != 0) return rc;
    std::size_t i = SIZE_MAX;
    // A left child without a right subtree has, as its greatest name, the direct neighbour of the
    // parent's smallest, so that record can move up without breaking the order. With "M" in the
    // parent and "C", "F", "K" in n, placing "G" moves "K" up and leaves "G" in n. A right subtree
    // of n would hold names in between. The other branch is the mirror image.
    if (p->left() == n->offset && n->right() == 0) {
      i = n->greatest();
    } else if (p->right() == n->offset && n->left() == 0) {
      i = n->smallest();
    }
    // One record at most is moved, so it must fit in the parent and also free enough room for the
    // new one; otherwise nothing is touched and the next place is tried.
    if (i != SIZE_MAX && p->fits(n->record_size(i)) && n->free_bytes() + n->record_size(i) >= size) {
      move_record(n, i, p);
      n->append(rec);
      return 0;
    }
  }
  if (n->left() != 0) {
    Node* l = nullptr;
    if ((rc = t.get(n->left(), &l)) != 0) return rc;
    const std::size_t i = n->smallest();
    // n's smallest would become the child's greatest, which is allowed only when the child has no
    // right subtree, as those names would then be smaller than their parent's. The right child
    // below is handled the same way with the sides exchanged.
    if (l->right() == 0 && l->fits(n->record_size(i)) && n->free_bytes() + n->record_size(i) >= size) {
      move_record(n, i, l);
      n->append(rec);
      return 0;
    }
  }
  if (n->right() != 0) {
    Node* r = nullptr;
    if ((rc = t.get(n->right(), &r)) != 0) return rc;
    const std::size_t i = n->greatest();
    if (r->left() == 0 && r->fits(n->record_size(i)) && n->free_bytes() + n->record_size(i) >= size) {
      move_record(n, i, r);
      n->append(rec);
      return 0;
    }
  }

  // A new node for n's smallest names (as a left child, or between n and its
  // left subtree), or for its greatest (as a right child).
  const bool toRight = n->left() != 0 && n->right() == 0;
  if ((rc = t.make(n->offset, &c)) != 0) return rc;
  if (toRight) {
    n->set_link(kNodRight, c->offset);
  } else {
    if (n->left() != 0) {
      Node* oldLeft = nullptr;
      if ((rc = t.get(n->left(), &oldLeft)) != 0) return rc;
      // The names of the old left subtree are all smaller than n's smallest, which moves into the
      // new node, so the subtree belongs to the left of that node.
      c->set_link(kNodLeft, oldLeft->offset);
      oldLeft->set_link(kNodParent, c->offset);
    }
    n->set_link(kNodLeft, c->offset);
  }
  Node* target = nullptr;
  // Moves records from the edge of n until there is room or the name is no longer inside its
  // range. With "B", "D", "H", "K" in n and "F" to place on the left, "B" and then "D" move if
  // room is still lacking; now "H" is the smallest and "F" belongs in the new node. The name lies
  // between two records of n, so n is not emptied.
  while (!target) {
    const std::size_t i = toRight ? n->greatest() : n->smallest();
    const int c0 = compare_to(n, i, name);
    if (toRight ? c0 < 0 : c0 > 0) {
      target = c;  // the name now lies beyond n's remaining range
    } else if (n->fits(size)) {
      target = n;
    } else {
      move_record(n, i, c);
    }
  }
  // Only the new node can fail this test, as n is chosen just when it has room. The call below
  // then finds the link on that side still 0 and adds one child, so it goes no deeper.
  if (target->fits(size)) {
    target->append(rec);
    return 0;
  }
  // The new node is too full: the name lies beyond its range on the side
  // that faces n.
  return place(t, target, toRight ? kBeyondLeft : kBeyondRight, rec, name);
}

// The node is meaningful only when the result is 0. The guard ends the walk when damaged links run
// in a circle.
std::int32_t rightmost(Tree& t, std::uint32_t from, Node** out) {
  Node* m = nullptr;
  std::int32_t rc = t.get(from, &m);
  for (int guard = 0; rc == 0 && m->right() != 0; ++guard) {
    if (guard > 1 << 20) return LMI_E_DAMAGED;
    rc = t.get(m->right(), &m);
  }
  *out = m;
  return rc;
}

std::int32_t leftmost(Tree& t, Node* from, Node** out) {
  Node* s = from;
  std::int32_t rc = 0;
  for (int guard = 0; s->left() != 0; ++guard) {
    if (guard > 1 << 20) return LMI_E_DAMAGED;
    if ((rc = t.get(s->left(), &s)) != 0) return rc;
  }
  *out = s;
  return 0;
}

// Does nothing for a missing child or after an earlier error, so several calls can follow one
// another and the caller looks at rc once.
void reparent(Tree& t, std::uint32_t child, std::uint32_t parent, std::int32_t* rc) {
  if (child == 0 || *rc != 0) return;
  Node* c = nullptr;
  *rc = t.get(child, &c);
  if (*rc == 0) c->set_link(kNodParent, parent);
}

// Takes an empty node out of the tree.
std::int32_t unlink_empty(Tree& t, Node* n) {
  std::int32_t rc = 0;
  const std::uint32_t l = n->left(), r = n->right();
  // The root has a fixed place in the header and cannot be unlinked, so it is filled with the
  // records of another node and that node is dropped instead. Without children it stays empty,
  // which is how an empty directory looks.
  if (t.is_root(n)) {
    if (l == 0 && r == 0) return 0;
    if (l == 0 || r == 0) {
      Node* c = nullptr;
      if ((rc = t.get(l ? l : r, &c)) != 0) return rc;
      n->take_contents(*c);
      // The only child is absorbed whole: the root takes its links too, and the grandchildren must
      // then name the root as their parent.
      n->set_link(kNodLeft, c->left());
      n->set_link(kNodRight, c->right());
      reparent(t, c->left(), n->offset, &rc);
      reparent(t, c->right(), n->offset, &rc);
      t.drop(c);
      return rc;
    }
    Node* m = nullptr;
    // The rightmost node of the left subtree holds the greatest names below the root's place, so
    // its records fit between both subtrees. It has no right child; its left subtree moves up to
    // its parent, which is the root itself when the left child is already the rightmost.
    if ((rc = rightmost(t, l, &m)) != 0) return rc;
    n->take_contents(*m);
    Node* q = nullptr;
    if ((rc = t.get(m->parent(), &q)) != 0) return rc;
    t.relink(q, m->offset, m->left());
    reparent(t, m->left(), q->offset, &rc);
    t.drop(m);
    return rc;
  }
  Node* p = nullptr;
  if ((rc = t.get(n->parent(), &p)) != 0) return rc;
  if (l == 0 || r == 0) {
    // Without any child this is 0: relink then clears the parent's link and reparent has nothing
    // to do.
    const std::uint32_t child = l ? l : r;
    t.relink(p, n->offset, child);
    reparent(t, child, p->offset, &rc);
    t.drop(n);
    return rc;
  }
  Node* m = nullptr;
  if ((rc = rightmost(t, l, &m)) != 0) return rc;
  // The rightmost node m takes n's place, keeping its own left subtree, and the rest of the old
  // left subtree goes below the smallest node of that. With "D" left of n, "K" right of "D", "H"
  // left of "K" and "T" right of n, "K" moves up with "T" on its right, "H" on its left and "D"
  // left of "H".
  if (m->offset != l) {
    Node* q = nullptr;
    if ((rc = t.get(m->parent(), &q)) != 0) return rc;
    // m must be cut from its old parent before that parent's tree is hung below m, or the links
    // would form a circle.
    q->set_link(kNodRight, 0);
    Node* s = nullptr;
    if ((rc = leftmost(t, m, &s)) != 0) return rc;
    s->set_link(kNodLeft, l);
    reparent(t, l, s->offset, &rc);
  }
  m->set_link(kNodParent, p->offset);
  m->set_link(kNodRight, r);
  reparent(t, r, m->offset, &rc);
  t.relink(p, n->offset, m->offset);
  t.drop(n);
  return rc;
}

// ---- A reader's known nodes -------------------------------------------------------

// Checks a node's records as scan_node does and orders them by name.
void index_records(const std::uint8_t* node, std::uint32_t size, bool* damaged, std::vector<std::uint16_t>* byName) {
  std::vector<std::uint32_t> positions;
  *damaged = !parse_node(node, size, &positions);
  // The positions are narrowed to 16 bits, so nodes must be smaller than 64 KiB. For a damaged
  // node the list is left incomplete and unsorted; readers of the index test the damaged flag
  // first.
  byName->assign(positions.begin(), positions.end());
  if (*damaged) return;
  // A stable sort keeps equal names in node order, which lets the binary search return the same
  // record as scan_node would.
  std::stable_sort(byName->begin(), byName->end(), [node](std::uint16_t a, std::uint16_t b) {
    return compare_name(node + a, stored_name(node + b)) < 0;
  });
}

void index_node(KnownNode* k, std::uint32_t size) { index_records(k->bytes.get(), size, &k->damaged, &k->byName); }

// scan_node's answer, from the order of the records: the first record in the
// node of an equal name is the first of its equals by name.
std::int32_t ordered_answer(const std::uint8_t* node, bool damaged, const std::vector<std::uint16_t>& byName,
                            std::u16string_view name, std::uint32_t* found) {
  if (damaged) return LMI_E_DAMAGED;
  if (byName.empty()) return kNotInNode;
  const auto before = [node](std::uint16_t p, std::u16string_view n) { return compare_name(node + p, n) < 0; };
  // Finds the first record not smaller than the name. With "B", "D", "H", the name "F" stops at
  // "H" and is kNotInNode, "A" stops at the beginning and "K" at the end, which give the two
  // sides.
  const auto at = std::lower_bound(byName.begin(), byName.end(), name, before);
  if (at != byName.end() && compare_name(node + *at, name) == 0) {
    *found = *at;
    return kFound;
  }
  if (at == byName.begin()) return kBeyondLeft;
  if (at == byName.end()) return kBeyondRight;
  return kNotInNode;
}

std::int32_t known_answer(const KnownNode& k, std::u16string_view name, std::uint32_t* found) {
  return ordered_answer(k.bytes.get(), k.damaged, k.byName, name, found);
}

// A writer's node kept in its slot, its records ordered by name once since
// the slot took its bytes; null when no slot holds it.
NodeSlot* indexed_slot(LmiLibrary* lib, std::uint32_t offset) {
  NodeSlot* s = slot_holding(lib, offset);
  if (s && !s->indexed) {
    index_records(s->bytes.get(), lib->nodeSize, &s->damaged, &s->byName);
    s->indexed = true;
  }
  return s;
}

// The root of a reader: its bytes came with the header at open.
KnownNode* known_root(LmiLibrary* lib) {
  KnownNode& k = lib->knownRoot;
  const std::uint8_t* root = lib->header + kRootOffset;
  if (!k.bytes) k.bytes = std::make_unique<std::uint8_t[]>(lib->nodeSize);
  // The header's root can change between searches, so its bytes are compared each time and the
  // index is built again only when they differ. The index holds positions and is valid only for
  // the copy it was made from.
  if (k.offset == root_offset(lib) && std::memcmp(k.bytes.get(), root, lib->nodeSize) == 0) return &k;
  std::memcpy(k.bytes.get(), root, lib->nodeSize);
  index_node(&k, lib->nodeSize);
  k.offset = root_offset(lib);
  return &k;
}

// The known node at offset (not the root), up to date with the file's bytes
// as the view shows them; null when the view does not serve them, and the
// node is then read as usual.
KnownNode* known_node(LmiLibrary* lib, std::uint32_t offset) {
  if (lib->knownNodes.empty()) lib->knownNodes.resize(kKnownNodes);
  // Blocks a multiple of kKnownNodes apart share an entry, so a node may push out another; the
  // offset tells which one is held.
  KnownNode& k = lib->knownNodes[(offset - lib->start) / kBlock % kKnownNodes];
  if (!k.bytes) k.bytes = std::make_unique<std::uint8_t[]>(lib->nodeSize);
  if (k.offset == offset) {
    const std::optional<bool> same = lib->view.equals(offset, k.bytes.get(), lib->nodeSize);
    if (!same) return nullptr;
    if (*same) return &k;
  }
  // The entry is given up before its bytes are overwritten, so a copy that fails halfway cannot
  // later pass for a known node.
  k.offset = 0;
  if (!lib->view.copy(offset, k.bytes.get(), lib->nodeSize)) return nullptr;
  index_node(&k, lib->nodeSize);
  k.offset = offset;
  return &k;
}

// A reader's search looks in the file through the view, brought up to date
// with the file's size first.
void begin_search(LmiLibrary* lib) {
  if (lib->mode == LMI_MODE_READ) lib->view.refresh(lib->file);
}

std::int32_t search_from(LmiLibrary* lib, std::uint32_t offset, std::u16string_view name, std::uint32_t* recordPos) {
  // A path cannot pass more nodes than the library has blocks; a longer one means the links run in
  // a circle. For ten blocks the limit is 11.
  const std::uint32_t limit = (lib->end - lib->start) / kBlock + 1;
  const bool reader = lib->mode == LMI_MODE_READ;
  for (std::uint32_t steps = 0;; ++steps) {
    if (steps > limit) return LMI_E_DAMAGED;
    std::uint8_t* node;
    std::uint32_t at = 0;
    std::int32_t answer;
    // A writer answers from the records' order too: the root's as a reader
    // keeps it (the header's bytes stay the current node), a node below
    // from its slot, copied to the node cache only where the search ends.
    NodeSlot* kept = nullptr;
    if (offset == root_offset(lib)) {
      node = lib->header + kRootOffset;
      const KnownNode* known = known_root(lib);
      if (reader) node = known->bytes.get();
      answer = known_answer(*known, name, &at);
    } else {
      if (!node_offset_ok(lib, offset)) return LMI_E_DAMAGED;
      KnownNode* known = reader ? known_node(lib, offset) : nullptr;
      kept = reader ? nullptr : indexed_slot(lib, offset);
      if (known) {
        node = known->bytes.get();
        answer = known_answer(*known, name, &at);
      } else if (kept) {
        node = kept->bytes.get();
        answer = ordered_answer(node, kept->damaged, kept->byName, name, &at);
      } else {
        node = lib->nodeCache.get();
        // The cache is marked empty while it is being filled, so a failed read does not leave it
        // claiming a node.
        lib->nodeCacheOffset = 0;
        const std::int32_t rc = read_node(lib, offset, node);
        if (rc != 0) return rc;
        lib->nodeCacheOffset = offset;
        answer = scan_node(node, lib->nodeSize, name, &at);
      }
    }
    if (answer < 0) return answer;
    // Overwritten at each node on the way, so it ends up describing the current node, where
    // insert_record expects it.
    lib->searchResult = answer;
    // kNotInNode ends the search as well: the name falls between two records of this node, where
    // neither subtree can have it.
    const std::uint32_t next = answer == kBeyondLeft    ? get32(node + kNodLeft)
                               : answer == kBeyondRight ? get32(node + kNodRight)
                                                        : 0;
    const bool ends = answer == kFound || next == 0;
    if (kept && !ends) {
      offset = next;  // passed through: the node cache keeps what it holds
      continue;
    }
    if (kept) {
      // The search ends in a copy, so the caller may change the current node without touching the
      // slot before write_node. A record position stays right, as it counts from the start of the
      // node.
      std::memcpy(lib->nodeCache.get(), node, lib->nodeSize);
      node = lib->nodeCache.get();
      lib->nodeCacheOffset = offset;
    }
    lib->currentNode = node;
    lib->currentNodeOffset = offset;
    if (ends) {
      if (answer == kFound && recordPos) *recordPos = at;
      return answer;
    }
    offset = next;
  }
}

}  // namespace

RecordFields record_fields(const std::uint8_t* r) {
  return RecordFields{get32(r + kEntFirst), get32(r + kEntLength), static_cast<std::int32_t>(get32(r + kEntTime)),
                      get16(r + kEntComment)};
}

void set_record_fields(std::uint8_t* r, const RecordFields& f) {
  put32(r + kEntFirst, f.first);
  put32(r + kEntLength, f.length);
  put32(r + kEntTime, static_cast<std::uint32_t>(f.time));
  put16(r + kEntComment, f.commentLength);
}

std::u16string record_name(const std::uint8_t* record) { return get_text(record + kEntName, name_units(record)); }

std::int32_t search(LmiLibrary* lib, std::u16string_view name, std::uint32_t* recordPos) {
  begin_search(lib);
  return search_from(lib, root_offset(lib), name, recordPos);
}

// Looks in the root and then in both subtrees, whatever side the root's names point to, so a name
// is also found where the root's range does not divide them properly. Left goes first, and an
// error there ends the search. When nothing is found, the answer is that of the last subtree
// searched.
std::int32_t search_subtrees(LmiLibrary* lib, std::u16string_view name, std::uint32_t* recordPos) {
  begin_search(lib);
  std::vector<std::uint32_t> positions;
  std::uint8_t* root = lib->header + kRootOffset;
  if (!parse_node(root, lib->nodeSize, &positions)) return LMI_E_DAMAGED;
  std::uint32_t at = 0;
  lib->currentNode = root;
  lib->currentNodeOffset = root_offset(lib);
  if (node_answer(root, positions, name, &at) == kFound) {
    if (recordPos) *recordPos = at;
    return kFound;
  }
  std::int32_t answer = kNotInNode;
  for (std::uint32_t side : {kNodLeft, kNodRight}) {
    const std::uint32_t child = get32(root + side);
    if (child == 0) continue;
    answer = search_from(lib, child, name, recordPos);
    if (answer == kFound || answer < 0) return answer;
  }
  return answer;
}

// Writes the bytes as they stand, without bringing the counters up to date, so it suits changes
// that leave names and record sizes alone.
std::int32_t write_current_node(LmiLibrary* lib) {
  return write_node(lib, lib->currentNodeOffset, lib->currentNode);
}

std::int32_t insert_record(LmiLibrary* lib, std::u16string_view name, const RecordFields& fields,
                           std::uint32_t* recordPos, bool searched) {
  // Counts the closing zero unit too: "ABC" takes 8 bytes.
  const std::uint32_t nameBytes = static_cast<std::uint32_t>(name.size() + 1) * 2;
  if (kRecordHeader + nameBytes > lib->emptyNodeFree) return LMI_E_BADARG;
  std::vector<std::uint8_t> rec(kRecordHeader + nameBytes, 0);
  put_magic(rec.data(), "ENT*");
  put_text(rec.data() + kEntVersion, u"0600");
  set_record_fields(rec.data(), fields);
  put16(rec.data() + kEntNameBytes, nameBytes);
  put_text(rec.data() + kEntName, name);

  // With searched set, the last search must have been for this same name with no change of the
  // tree since, because both its answer and the current node decide where the record goes.
  std::int32_t answer = searched ? lib->searchResult : search(lib, name, nullptr);
  if (answer < 0) return answer;
  if (answer == kFound) return LMI_E_BADARG;
  Tree t(lib);
  Node* n = nullptr;
  std::int32_t rc = t.get(lib->currentNodeOffset, &n);
  if (rc == 0) rc = place(t, n, answer, rec, name);
  if (rc != 0) {
    t.rollback();
    return rc;
  }
  rc = t.commit();
  if (rc != 0) return rc;
  // The record may have ended up in another node, and commit made the root current, so only a new
  // search gives its position and makes its node the current one.
  answer = search(lib, name, recordPos);
  return answer == kFound ? 0 : answer < 0 ? answer : LMI_E_DAMAGED;
}

std::int32_t remove_record(LmiLibrary* lib, std::u16string_view name) {
  std::uint32_t at = 0;
  const std::int32_t answer = search(lib, name, &at);
  if (answer < 0) return answer;
  if (answer != kFound) return LMI_E_NOTFOUND;
  Tree t(lib);
  Node* n = nullptr;
  std::int32_t rc = t.get(lib->currentNodeOffset, &n);
  if (rc == 0) {
    const auto i = std::find(n->positions.begin(), n->positions.end(), at) - n->positions.begin();
    n->take(static_cast<std::size_t>(i));
    // Below the root a node must not stay empty, since it would no longer tell which side a name
    // lies on.
    if (n->count() == 0) rc = unlink_empty(t, n);
  }
  if (rc != 0) {
    t.rollback();
    return rc;
  }
  return t.commit();
}

// Visits a node's records in node order and then its left and right subtrees, so the names do not
// come sorted. A damaged node is passed over with everything below it and the rest is still
// visited, but the result says so; an I/O error ends the walk. The record pointer holds only
// during the call, as the buffer is used again.
std::int32_t walk(LmiLibrary* lib, const std::function<bool(const std::uint8_t* record)>& visit) {
  std::vector<std::uint32_t> stack{root_offset(lib)};
  std::vector<std::uint8_t> buffer(lib->nodeSize);
  std::vector<std::uint32_t> positions;
  const std::uint32_t limit = (lib->end - lib->start) / kBlock + 1;
  std::uint32_t visited = 0;
  std::int32_t result = 0;
  while (!stack.empty()) {
    const std::uint32_t offset = stack.back();
    stack.pop_back();
    if (++visited > limit) return LMI_E_DAMAGED;  // the links run in a circle
    const std::uint8_t* node = lib->header + kRootOffset;
    if (offset != root_offset(lib)) {
      const std::int32_t rc = read_node(lib, offset, buffer.data());
      if (rc == LMI_E_IO) return rc;
      if (rc != 0) {
        result = LMI_E_DAMAGED;
        continue;
      }
      node = buffer.data();
    }
    if (!parse_node(node, lib->nodeSize, &positions)) {
      result = LMI_E_DAMAGED;
      continue;
    }
    for (std::uint32_t p : positions) {
      if (!visit(node + p)) return result;
    }
    // The right link is pushed first so that the left subtree is taken from the stack first.
    if (const std::uint32_t r = get32(node + kNodRight)) stack.push_back(r);
    if (const std::uint32_t l = get32(node + kNodLeft)) stack.push_back(l);
  }
  return result;
}

std::int32_t check_tree(LmiLibrary* lib, std::vector<std::uint32_t>* nodeOffsets) {
  struct Range {
    std::u16string low, high;
    bool empty = true;
  };
  std::vector<std::uint8_t> buffer(lib->nodeSize);
  std::vector<std::uint32_t> positions;
  const std::uint32_t limit = (lib->end - lib->start) / kBlock + 1;
  std::uint32_t visited = 0;
  // Returns the range of names in the subtree at offset.
  std::function<std::int32_t(std::uint32_t, std::uint32_t, Range*)> check =
      [&](std::uint32_t offset, std::uint32_t parent, Range* out) -> std::int32_t {
    if (++visited > limit) return LMI_E_DAMAGED;
    const std::uint8_t* node = lib->header + kRootOffset;
    if (offset != root_offset(lib)) {
      if (read_node(lib, offset, buffer.data()) != 0) return LMI_E_DAMAGED;
      node = buffer.data();
    }
    // Each node must name the node it was reached from as its parent; for the root that is 0.
    if (!parse_node(node, lib->nodeSize, &positions) || get32(node + kNodParent) != parent) return LMI_E_DAMAGED;
    Range own;
    for (std::uint32_t p : positions) {
      const std::u16string name = record_name(node + p);
      if (own.empty || name < own.low) own.low = name;
      if (own.empty || name > own.high) own.high = name;
      own.empty = false;
    }
    const std::uint32_t used = positions.empty() ? kNodeHeader
                                                 : positions.back() + kRecordHeader +
                                                       get16(node + positions.back() + kEntNameBytes);
    if (get16(node + kNodFree) != lib->nodeSize - used) return LMI_E_DAMAGED;
    if (own.empty != (get16(node + kNodSmallest) == 0)) return LMI_E_DAMAGED;
    // Both links are read, and the names copied, before going deeper: the calls for the children
    // reuse the same buffer and positions.
    const std::uint32_t left = get32(node + kNodLeft), right = get32(node + kNodRight);
    if (nodeOffsets) nodeOffsets->push_back(offset);
    Range l, r;
    if (left && check(left, offset, &l) != 0) return LMI_E_DAMAGED;
    if (right && check(right, offset, &r) != 0) return LMI_E_DAMAGED;
    if (own.empty && offset != root_offset(lib)) return LMI_E_DAMAGED;  // only the root may be empty
    // The comparison is strict, so a name that occurs both in a node and in its subtree fails the
    // check.
    if (!l.empty && !own.empty && !(l.high < own.low)) return LMI_E_DAMAGED;
    if (!r.empty && !own.empty && !(r.low > own.high)) return LMI_E_DAMAGED;
    *out = own;
    // Widens the range so that the caller can compare its own names with the whole subtree: own
    // names from "D" to "H", a left range "A" to "B" and a right range "K" to "M" give "A" to "M".
    for (const Range* sub : {&l, &r}) {
      if (sub->empty) continue;
      if (out->empty || sub->low < out->low) out->low = sub->low;
      if (out->empty || sub->high > out->high) out->high = sub->high;
      out->empty = false;
    }
    return 0;
  };
  Range all;
  return check(root_offset(lib), 0, &all);
}

}  // namespace kvshared::libfile
