/*
 * Implements the tree style: it parses, describes, modifies and writes the tree statement, keeps a
 * table of nodes for the data rows and answers what layout and painting ask about them. Nodes are
 * linked twice, along their row from outer to inner level and as parent, child and sibling across
 * rows. Levels below the group count are group nodes and the level equal to it is the leaf. Layout
 * requests extend the table on demand and store tops and heights in it, which hit testing and
 * painting read later. A node's state is 1 when collapsed, and visibility follows from the states
 * of its ancestors.
 */
#include "engine/styles/rptree.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/util/rptreereset.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"

namespace {

using Traits = std::char_traits<char16_t>;

// ---------------------------------------------------------------- attributes

enum TreeKeyword : std::uint16_t {
  T_DEFAULTEXPANDTOLEVEL, T_INDENT, T_LEVEL, T_RTOLLAYOUT, T_SELECTNODEBYMOUSE, T_SHOWCONNECTLINES,
  T_SHOWLEAFNODECONNECTLINES, T_SHOWTREENODEICON, T_STATEICONALIGNMODE, T_TYPE,
};
// Sorted by their upper-case keywords.
const RPKeyword kTreeKeywords[] = {
    {u"DEFAULTEXPANDTOLEVEL", T_DEFAULTEXPANDTOLEVEL, 1},
    {u"INDENT", T_INDENT, 1},
    {u"LEVEL", T_LEVEL, 1},
    {u"RTOLLAYOUT", T_RTOLLAYOUT, 1},
    {u"SELECTNODEBYMOUSE", T_SELECTNODEBYMOUSE, 1},
    {u"SHOWCONNECTLINES", T_SHOWCONNECTLINES, 1},
    {u"SHOWLEAFNODECONNECTLINES", T_SHOWLEAFNODECONNECTLINES, 1},
    {u"SHOWTREENODEICON", T_SHOWTREENODEICON, 1},
    {u"STATEICONALIGNMODE", T_STATEICONALIGNMODE, 1},
    {u"TYPE", T_TYPE, 1},
};
constexpr std::int32_t kTreeKeywordCount = sizeof kTreeKeywords / sizeof kTreeKeywords[0];

// The four attributes of a level record, in their written order.
enum LevelKeyword : std::uint16_t { L_EXPANDED_NAME, L_COLLAPSED_NAME, L_EXPANDED_COLOR, L_COLLAPSED_COLOR };
// Two words lead to the expanded icon's name, so the last one written in a record wins. Saving
// uses the longer word.
const RPKeyword kLevelKeywords[] = {
    {u"COLLAPSEDTREENODEICONNAME", L_COLLAPSED_NAME, 1},
    {u"COLLAPSEDTREENODEICONTRANSCOLOR", L_COLLAPSED_COLOR, 1},
    {u"EXPANDEDTREENODEICONNAME", L_EXPANDED_NAME, 1},
    {u"EXPANDEDTREENODEICONTRANSCOLOR", L_EXPANDED_COLOR, 1},
    {u"TREENODEICONNAME", L_EXPANDED_NAME, 1},
};
constexpr std::int32_t kLevelKeywordCount = sizeof kLevelKeywords / sizeof kLevelKeywords[0];
// Indexed by LevelKeyword, so the order of names and enumerators has to match.
const char16_t* const kLevelNames[4] = {u"expandedtreenodeiconname", u"collapsedtreenodeIconname",
                                        u"expandedtreenodeicontranscolor", u"collapsedtreenodeicontranscolor"};

// Returns the slot itself, so callers can read, free and replace the value through it. An id
// outside the four falls to the last slot; callers rule out RP_KEYWORD_NONE first.
RPAttrValue*& level_value(RPTreeLevel* level, std::uint16_t id) {
  switch (id) {
    case L_EXPANDED_NAME: return level->expandedIconName;
    case L_COLLAPSED_NAME: return level->collapsedIconName;
    case L_EXPANDED_COLOR: return level->expandedTransColor;
    default: return level->collapsedTransColor;
  }
}
// Icon names are text and the transparent colours are numbers; parsing and modifying both take the
// kind from here.
std::int16_t level_kind(std::uint16_t id) {
  return id == L_EXPANDED_NAME || id == L_COLLAPSED_NAME ? RP_KIND_TEXT : RP_KIND_NUMBER;
}

template <class T>
T* alloc_zeroed(RPInstance* r) {
  auto* block = static_cast<T*>(kvstg_alc(r->storage, sizeof(T), nullptr));
  // The fresh block is set to a default T, so no caller depends on what the storage held. Null
  // means the allocation failed.
  if (block) *block = T{};
  return block;
}

// Made on first use, so a second tree statement adds to the attributes of the first. Callers test
// for null.
RPTreeAttrs* attrs_made(RPInstance* r) {
  if (!r->tree) r->tree = alloc_zeroed<RPTreeAttrs>(r);
  return rpTreeAttrs(r);
}

// The record exists once one of its two options has been set, and WriteSyntax writes them just in
// that case.
RPTreeOptions* options_made(RPInstance* r, RPTreeAttrs* a) {
  if (!a->options) a->options = alloc_zeroed<RPTreeOptions>(r);
  return a->options;
}

// The written level counts from 1 and the stored one from 0: 3 becomes 2, and 1, 0 or a negative
// number becomes 0.
std::int32_t stored_expand_level(std::int32_t written) { return std::max(written - 1, 0); }

// The list takes the record over. levelCount must equal the list's length, as LevelRecord uses it
// to decide how many records to add.
void append_level(RPTreeAttrs* a, RPTreeLevel* level) {
  level->previous = a->lastLevel;
  level->next = nullptr;
  if (a->lastLevel) {
    a->lastLevel->next = level;
  } else {
    a->firstLevel = level;
  }
  a->lastLevel = level;
  ++a->levelCount;
}

// Meant for a record that is in no list yet. Without a compile context the values are dropped from
// the slots but not freed.
void free_level(RPInstance* r, RPTreeLevel* level, RPCompileContext* c) {
  for (std::uint16_t id = 0; id < 4; ++id) {
    RPAttrValue*& v = level_value(level, id);
    if (v && c) rpFreeExpr(c, v);
    v = nullptr;
  }
  kvstg_fee(r->storage, level);
}

// ---------------------------------------------------------------- writing

void put(RPRequestContext* c, const char16_t* text) {
  // The buffer grows in the storage of the receiving instance if there is one, then in that of the
  // request's instance, and last in the request's own.
  RPInstance* owner = c->receiving ? c->receiving : c->instance;
  rpBufAppend(owner ? owner->storage : c->storage, nullptr, &c->answer, &c->answerCapacity, &c->answerLength, text);
}
void put(RPRequestContext* c, const std::u16string& text) { put(c, text.c_str()); }
std::u16string number(std::int32_t value) {
  const std::string s = std::to_string(value);
  return std::u16string(s.begin(), s.end());
}
const char16_t* yes_no(std::int32_t flag) { return flag ? u"yes" : u"no"; }

// ---------------------------------------------------------------- nodes

RPTreeNode* last_in_row(RPTreeNode* node) {
  while (node && node->nextInRow) node = node->nextInRow;
  return node;
}

// Goes row by row, each from its first node inwards. The visitor must not delete the node, because
// its link is read afterwards.
void for_each_node(RPTreeNode* const* rows, std::int32_t count, auto&& visit) {
  for (std::int32_t i = 0; i < count; ++i)
    for (RPTreeNode* n = rows[i]; n; n = n->nextInRow) visit(n);
}

}  // namespace

// ---------------------------------------------------------------- parsing

RPTreeLevel* rpParseTreeLevel(RPCompileContext* c) {
  RPInstance* r = c->instance;
  // Reads one parenthesised record. The caller owns the result; on an error everything read so far
  // is freed and none is returned.
  if (!shtokenCheck(c->tokenizer, SHTOKEN_LPAREN)) return nullptr;
  auto* level = alloc_zeroed<RPTreeLevel>(r);
  if (!level) return nullptr;
  while (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::uint16_t id = rpKeywordSearch(word->text, kLevelKeywords, kLevelKeywordCount);
    // The token is released as soon as its id is known, so none of the exits below has to do it.
    rpReleaseToken(c, word);
    std::int16_t error = 0;
    RPAttrValue* value = nullptr;
    // A missing equals sign leaves the value null, which the test below treats like a parse error.
    if (id != RP_KEYWORD_NONE && rpAcceptEquals(c)) value = rpParseExpression(c, &error, level_kind(id));
    if (id == RP_KEYWORD_NONE || error || !value) {
      if (value) rpFreeExpr(c, value);
      free_level(r, level, c);
      return nullptr;
    }
    RPAttrValue*& slot = level_value(level, id);
    // An attribute given twice keeps its last value, and the earlier one is freed.
    if (slot) rpFreeExpr(c, slot);
    slot = value;
  }
  if (!shtokenCheck(c->tokenizer, SHTOKEN_RPAREN)) {
    free_level(r, level, c);
    return nullptr;
  }
  return level;
}

// Returns 0 when done and 1 on an error; what was set before the error stays in the attributes.
// Reading ends at the first token that is not a word, and a closing parenthesis is not taken here.
std::int16_t rpParseTree(RPCompileContext* c) {
  RPInstance* r = c->instance;
  RPTreeAttrs* a = attrs_made(r);
  if (!a) return 1;
  while (sh_token* word = shtoken(c->tokenizer, SHTOKEN_IDENTIFIER)) {
    const std::uint16_t id = rpKeywordSearch(word->text, kTreeKeywords, kTreeKeywordCount);
    rpReleaseToken(c, word);
    if (id == RP_KEYWORD_NONE || !rpAcceptEquals(c)) return 1;
    std::int16_t error = 0;
    std::int32_t value = 0;
    switch (id) {
      case T_LEVEL: {
        RPTreeLevel* level = rpParseTreeLevel(c);
        if (!level) return 1;
        // A record's place in the list is its level, so the order of the level entries in the text
        // matters. The continue skips the value handling, which has nothing to store for them.
        append_level(a, level);
        continue;
      }
      case T_SHOWCONNECTLINES:
      case T_SHOWLEAFNODECONNECTLINES:
      case T_SHOWTREENODEICON:
      case T_SELECTNODEBYMOUSE:
      case T_RTOLLAYOUT:
        value = rpParseBool(c, &error);
        break;
      default:
        error = rpParseLong(c, &value);
        break;
    }
    if (error) return 1;
    switch (id) {
      case T_SHOWCONNECTLINES: a->showConnectLines = value != 0; break;
      case T_SHOWLEAFNODECONNECTLINES: a->showLeafNodeConnectLines = value != 0; break;
      case T_SHOWTREENODEICON: a->showTreeNodeIcon = value != 0; break;
      case T_INDENT: a->indent = value; break;
      case T_TYPE: a->type = value; break;
      // Stored one lower than written; WriteSyntax and Describe add the one again.
      case T_DEFAULTEXPANDTOLEVEL: a->defaultExpandToLevel = stored_expand_level(value); break;
      case T_STATEICONALIGNMODE: a->stateIconAlignMode = static_cast<std::int16_t>(value); break;
      case T_SELECTNODEBYMOUSE:
      case T_RTOLLAYOUT: {
        RPTreeOptions* o = options_made(r, a);
        if (!o) return 1;
        (id == T_SELECTNODEBYMOUSE ? o->selectNodeByMouse : o->rtolLayout) = value != 0;
        break;
      }
      default: break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- node table

struct TreeNodeTable::SavedState {
  // One state per row. The pairs are in rising level order because a row's chain grows inwards one
  // level at a time, and MoveRows searches them on that ground.
  std::vector<std::pair<std::int16_t, std::int16_t>> levels;  // (level, collapsed flag), by level
};

TreeNodeTable::~TreeNodeTable() {
  // Reset deletes the nodes but keeps the row array, which comes from realloc and is freed on its
  // own.
  Reset();
  std::free(rows_);
}

// The number of groups, which is also the leaf's level: with two groups, levels 0 and 1 are groups
// and 2 is the leaf.
std::int32_t TreeNodeTable::GetLevelCount() const { return tree_->GroupCount(); }

RPTreeNode* TreeNodeTable::FirstNode(std::int32_t row) const { return ValidRow(row) ? rows_[row] : nullptr; }

RPTreeNode* TreeNodeTable::FindNode(std::int32_t row, std::int32_t level) const {
  for (RPTreeNode* n = FirstNode(row); n; n = n->nextInRow)
    if (n->level == level) return n;
  return nullptr;
}

// Adds a node at the end of its row's chain or as the first node of a row. Rows have to come in
// order, and a level present in the row already is refused. None is returned when the node has no
// valid place or memory runs out.
RPTreeNode* TreeNodeTable::AddNode(std::int32_t row, std::int32_t level, std::int32_t position, std::int32_t height) {
  const std::int32_t levels = GetLevelCount();
  if (row < 0 || row > rowCount_ || level < 0 || level > levels) return nullptr;
  if (FindNode(row, level)) return nullptr;
  RPTreeNode* previousFirst = row > 0 ? rows_[row - 1] : nullptr;
  RPTreeNode* chainEnd = row < rowCount_ ? last_in_row(rows_[row]) : nullptr;
  // Where the node goes, decided before anything changes.
  RPTreeNode* parent = nullptr;
  RPTreeNode* sibling = nullptr;  // the node it follows among its siblings
  if (chainEnd) {
    // Within a row no level may be skipped: after level 0 comes level 1.
    if (chainEnd->level != level - 1) return nullptr;
    parent = chainEnd;
  } else if (row > 0) {
    if (!previousFirst) return nullptr;
    // The row above consists of one node a level further out, so the new node becomes its child.
    if (previousFirst->level == level - 1 && !previousFirst->nextInRow) {
      parent = previousFirst;
    } else {
      RPTreeNode* found = previousFirst;
      // Looks for the node of the same level nearest above. With two groups, a row starting with a
      // leaf finds the leaf in the chain 0-1-2 of the row above; a row starting at level 1 below a
      // lone leaf climbs from that leaf to its level 1 parent.
      if (found->level < level) {
        while (found && found->level != level) found = found->nextInRow;
      } else {
        while (found && found->level != level) found = found->parent;
      }
      if (!found) return nullptr;
      sibling = found;
    }
  }
  if (row == rowCount_) {
    if (rowCount_ == rowCapacity_) {
      // Starts at 16 rows and doubles, so adding row after row seldom moves the array. If it
      // cannot grow, the old array stays in use.
      const std::int32_t capacity = std::max(16, rowCapacity_ * 2);
      auto* grown = static_cast<RPTreeNode**>(std::realloc(rows_, sizeof(RPTreeNode*) * capacity));
      if (!grown) return nullptr;
      rows_ = grown;
      rowCapacity_ = capacity;
    }
    rows_[rowCount_++] = nullptr;
  }
  auto* node = new (std::nothrow) RPTreeNode{};
  if (!node) return nullptr;
  node->row = row;
  node->level = static_cast<std::int16_t>(level);
  node->top = position;
  node->height = height;
  const RPTreeAttrs* a = tree_->Attrs();
  // A stored level of 1 leaves level 0 open and makes level 1 collapsed. A leaf starts with 0,
  // having nothing to collapse.
  node->state = a && level >= a->defaultExpandToLevel && level != levels ? 1 : 0;
  if (chainEnd) {
    // The next node of a row is also the first child of the one before it, so both links are set
    // together.
    chainEnd->nextInRow = node;
    chainEnd->firstChild = node;
    node->parent = chainEnd;
    return node;
  }
  if (parent) {
    parent->firstChild = node;
    node->parent = parent;
  } else if (sibling) {
    // The node goes right behind its sibling and takes over its parent, which may lie several rows
    // above.
    node->nextSibling = sibling->nextSibling;
    if (node->nextSibling) node->nextSibling->previousSibling = node;
    sibling->nextSibling = node;
    node->previousSibling = sibling;
    node->parent = sibling->parent;
  }
  rows_[row] = node;
  return node;
}

// The return value tells whether the node exists; its openness goes to the pointer. A leaf with
// state 0 counts as expanded.
std::int32_t TreeNodeTable::GetExpanded(std::int32_t row, std::int32_t level, std::int32_t* expanded) const {
  const RPTreeNode* n = FindNode(row, level);
  if (expanded) *expanded = n && !n->state ? 1 : 0;
  return n ? 1 : 0;
}

// Leaves are refused by the level test, as they have no nodes below them. Nodes further out are
// not opened, so the node may stay hidden.
std::int32_t TreeNodeTable::Expand(std::int32_t row, std::int32_t level) {
  RPTreeNode* n = level < GetLevelCount() ? FindNode(row, level) : nullptr;
  if (!n) return 0;
  n->state = 0;
  return 1;
}

std::int32_t TreeNodeTable::Collapse(std::int32_t row, std::int32_t level) {
  RPTreeNode* n = level < GetLevelCount() ? FindNode(row, level) : nullptr;
  if (!n) return 0;
  n->state = 1;
  return 1;
}

std::int32_t TreeNodeTable::ExpandAll() {
  for_each_node(rows_, rowCount_, [](RPTreeNode* n) { n->state = 0; });
  return 1;
}

std::int32_t TreeNodeTable::CollapseAll() {
  const std::int32_t levels = GetLevelCount();
  // Leaves get 0, so that a leaf does not pass for a collapsed node.
  for_each_node(rows_, rowCount_, [levels](RPTreeNode* n) { n->state = n->level < levels ? 1 : 0; });
  return 1;
}

// Sets the node itself and everything below it, except the leaves, which keep their state.
void TreeNodeTable::SetSubtree(RPTreeNode* node, std::int16_t flag) {
  const std::int32_t levels = GetLevelCount();
  // Iterative pre-order walk below the node.
  RPTreeNode* n = node;
  while (n) {
    if (n->level < levels) n->state = flag;
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n && n != node && !n->nextSibling) n = n->parent;
    // Climbing back to the starting node ends the walk. Its own siblings are not visited, since
    // they are outside the subtree.
    if (!n || n == node) break;
    n = n->nextSibling;
  }
}

std::int32_t TreeNodeTable::ExpandAllChildren(std::int32_t row, std::int32_t level) {
  RPTreeNode* n = FindNode(row, level);
  if (!n) return 0;
  SetSubtree(n, 0);
  return 1;
}

std::int32_t TreeNodeTable::CollapseAllChildren(std::int32_t row, std::int32_t level) {
  RPTreeNode* n = FindNode(row, level);
  if (!n) return 0;
  SetSubtree(n, 1);
  return 1;
}

// Opens the nodes of one group level throughout the table. Those under a collapsed outer node
// remain hidden, and the leaf level is refused.
std::int32_t TreeNodeTable::ExpandLevel(std::int32_t level) {
  if (level < 0 || level >= GetLevelCount()) return 0;
  for_each_node(rows_, rowCount_, [level](RPTreeNode* n) {
    if (n->level == level) n->state = 0;
  });
  return 1;
}

std::int32_t TreeNodeTable::CollapseLevel(std::int32_t level) {
  if (level < 0 || level >= GetLevelCount()) return 0;
  for_each_node(rows_, rowCount_, [level](RPTreeNode* n) {
    if (n->level == level) n->state = 1;
  });
  return 1;
}

// A missing node reads as 0, the same as an expanded one; GetExpanded tells the two apart.
std::int32_t TreeNodeTable::GetCollapsed(std::int32_t row, std::int32_t level) const {
  const RPTreeNode* n = FindNode(row, level);
  return n ? n->state : 0;
}

void TreeNodeTable::SetCollapsed(std::int32_t row, std::int32_t level, std::int32_t flag) {
  if (RPTreeNode* n = FindNode(row, level)) n->state = flag ? 1 : 0;
}

std::int32_t TreeNodeTable::GetNodeY(std::int32_t row, std::int32_t level) const {
  const RPTreeNode* n = FindNode(row, level);
  // -1 stands for a missing node, since 0 is a possible position.
  return n ? n->top : -1;
}

void TreeNodeTable::SetNodeY(std::int32_t row, std::int32_t level, std::int32_t position) {
  if (RPTreeNode* n = FindNode(row, level)) n->top = position;
}

std::int32_t TreeNodeTable::GetNodeHeight(std::int32_t row, std::int32_t level) const {
  const RPTreeNode* n = FindNode(row, level);
  // A node under a collapsed one takes no height. The stored height is kept and counts again once
  // the ancestors are expanded.
  return n && NodeVisible(n) ? n->height : 0;
}

void TreeNodeTable::SetNodeHeight(std::int32_t row, std::int32_t level, std::int32_t height) {
  if (RPTreeNode* n = FindNode(row, level)) n->height = height;
}

// The node's own state plays no part: a collapsed group is itself visible and hides what lies
// below it.
bool TreeNodeTable::NodeVisible(const RPTreeNode* node) const {
  if (!node) return false;
  for (const RPTreeNode* p = node->parent; p; p = p->parent)
    if (p->state) return false;
  return true;
}

std::int32_t TreeNodeTable::IsNodeVisible(std::int32_t row, std::int32_t level) const {
  return NodeVisible(FindNode(row, level)) ? 1 : 0;
}

std::int32_t TreeNodeTable::IsRowVisible(std::int32_t row, std::int32_t level) const {
  const RPTreeNode* leaf = last_in_row(FirstNode(row));
  if (!leaf) return 0;
  // Going outwards from the leaf, each collapsed ancestor lowers the limit, so the outermost one
  // decides. With level 0 collapsed the limit is 0, and levels 1 and 2 are hidden. The ancestors
  // may belong to earlier rows.
  std::int32_t limit = GetLevelCount();
  for (const RPTreeNode* p = leaf->parent; p; p = p->parent)
    if (p->state) limit = p->level;
  return level <= limit ? 1 : 0;
}

std::int32_t TreeNodeTable::IsRowFirstNodeVisible(std::int32_t row) const {
  return NodeVisible(FirstNode(row)) ? 1 : 0;
}

// A missing node gives 0, not 1.
std::int32_t TreeNodeTable::IsNodeLeafOrCollapsed(std::int32_t row, std::int32_t level) const {
  const RPTreeNode* n = FindNode(row, level);
  return n && (n->level == GetLevelCount() || n->state) ? 1 : 0;
}

std::int32_t TreeNodeTable::GetRowHeight(std::int32_t row, bool withLeaf) const {
  const RPTreeNode* first = FirstNode(row);
  const std::int32_t levels = GetLevelCount();
  // A missing first node counts as not visible, so its level is not read in that case.
  if (!NodeVisible(first) || (!withLeaf && first->level == levels)) return 0;
  // Adds up the chain until a collapsed node. Heights 20, 18 and 15 with the middle node collapsed
  // give 38; with all open, 53, or 38 without the leaf.
  std::int32_t height = first->height;
  for (const RPTreeNode* n = first; !n->state && n->nextInRow; n = n->nextInRow) {
    if (!withLeaf && n->nextInRow->level == levels) break;
    height += n->nextInRow->height;
  }
  return height;
}

// Needs the rows' tops in rising order, since it searches by halving. The node found may be
// hidden, which callers have to check for themselves.
RPTreeNode* TreeNodeTable::FindNodeAtY(RPRowpane* report, std::int32_t y) const {
  if (!report || !report->instance || rowCount_ <= 0) return nullptr;
  RPInstance* r = report->instance;
  y = std::max(y, 0);
  // Tops are converted before each comparison, because y is a position in client coordinates.
  auto client = [&](const RPTreeNode* n) { return rpToClientY(r, n->top, r->detail); };
  // The last row whose first node starts at or above y.
  std::int32_t low = 0, high = rowCount_ - 1, found = 0;
  while (low <= high) {
    const std::int32_t middle = low + (high - low) / 2;
    const RPTreeNode* n = rows_[middle];
    if (n && client(n) <= y) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  RPTreeNode* n = rows_[found];
  while (n && n->nextInRow && client(n->nextInRow) < y) n = n->nextInRow;
  return n;
}

std::int32_t TreeNodeTable::HitTestIcon(RPRowpane* report, std::int32_t x, std::int32_t y, std::int32_t* row,
                                        std::int32_t* level) const {
  if (!report || !tree_->Attrs()) return 0;
  const RPTreeNode* n = FindNodeAtY(report, y);
  // Leaves and hidden nodes have no icon to hit.
  if (!n || n->level >= GetLevelCount() || !NodeVisible(n)) return 0;
  const RPTreeLevelRecord record{n->level, n->top, n->height};
  std::int32_t cx = 0, cy = 0;
  if (!rpGetTreeIconPos(report->instance, &record, &cx, &cy)) return 0;
  // The icon's box is 9 pixels at 100 % and follows the zoom. Half of 9 is 4, so cx - 4 to cx + 4
  // covers the 9 pixels.
  const std::int32_t halfW = TreeUnitsAt100(report, 9) / 2, halfH = TreeUnitsAt100Y(report, 9) / 2;
  if (x < cx - halfW || x > cx + halfW || y < cy - halfH || y > cy + halfH) return 0;
  // The row and level are set on a hit alone and either pointer may be null.
  if (row) *row = n->row;
  if (level) *level = n->level;
  return 1;
}

// Clearing takes effect just for the node that is current, so naming another node leaves the
// selection alone. Leaves can be selected too.
std::int32_t TreeNodeTable::SelectNode(std::int32_t row, std::int32_t level, std::int32_t select) {
  if (level > GetLevelCount()) return 0;
  RPTreeNode* n = FindNode(row, level);
  if (!n) return 0;
  if (select) {
    current_ = n;
  } else if (current_ == n) {
    current_ = nullptr;
  }
  return 1;
}

std::int32_t TreeNodeTable::IsCurrentNode(std::int32_t row, std::int32_t level) const {
  return current_ && current_->row == row && current_->level == level ? 1 : 0;
}

RPTreeNode* TreeNodeTable::NextVisibleNode(const RPTreeNode* node) const {
  if (!NodeVisible(node)) return nullptr;
  // The first child comes next if the node is open. Otherwise it is the next sibling of the node
  // or, failing that, of its nearest ancestor that has one.
  if (node->firstChild && !node->state) return node->firstChild;
  for (const RPTreeNode* n = node; n; n = n->parent)
    if (n->nextSibling) return n->nextSibling;
  return nullptr;
}

RPTreeNode* TreeNodeTable::PrevVisibleNode(const RPTreeNode* node) const {
  if (!NodeVisible(node)) return nullptr;
  // Within a row the outer node comes directly before the inner one.
  if (node->parent && node->parent->row == node->row) return node->parent;
  // Starts from the row above. If that row is hidden under a collapsed group, the climb ends at
  // the group's node; the next loop then goes inwards as far as nodes are visible.
  RPTreeNode* n = FirstNode(node->row - 1);
  while (n && !NodeVisible(n)) n = n->parent;
  while (n && n->nextInRow && NodeVisible(n->nextInRow)) n = n->nextInRow;
  return n;
}

// At the last visible node the selection stays where it is and 1 is still returned; 0 means that
// nothing is selected.
std::int32_t TreeNodeTable::SelectNextNode() {
  if (RPTreeNode* n = NextVisibleNode(current_)) current_ = n;
  return current_ ? 1 : 0;
}

std::int32_t TreeNodeTable::SelectPrevNode() {
  if (RPTreeNode* n = PrevVisibleNode(current_)) current_ = n;
  return current_ ? 1 : 0;
}

kvp::HBITMAP TreeNodeTable::GetStateBitmap(std::int32_t collapsed) {
  kvp::HBITMAP& slot = collapsed ? collapsedBitmap_ : expandedBitmap_;
  // Loaded on first use and owned by the table, which deletes it in Reset. A load that gave none
  // is tried again on the next call.
  if (!slot) slot = osLoadRPTreeStateBitmap(collapsed ? 1 : 0);
  return slot;
}

// Keeps the expansion states by row for MoveRows. The list has to be used before Reset, which
// discards it together with the nodes.
void TreeNodeTable::SaveRows() {
  ClearList();
  if (rowCount_ <= 0) return;
  saved_ = new (std::nothrow) SavedState[rowCount_];
  if (!saved_) return;
  // Counted after the allocation has succeeded, so MoveRows refuses its ranges when there is no
  // list.
  savedCount_ = rowCount_;
  for (std::int32_t i = 0; i < rowCount_; ++i)
    for (const RPTreeNode* n = rows_[i]; n; n = n->nextInRow) saved_[i].levels.emplace_back(n->level, n->state);
}

// Gives a run of rows the states saved for a run of equal length. Bad or unequal ranges are
// refused before anything changes.
std::int32_t TreeNodeTable::MoveRows(std::int32_t savedFirst, std::int32_t savedLast, std::int32_t rowFirst,
                                     std::int32_t rowLast) {
  if (savedFirst < 0 || savedFirst > savedLast || savedLast >= savedCount_) return 0;
  if (rowFirst < 0 || rowFirst > rowLast || rowLast >= rowCount_) return 0;
  if (savedLast - savedFirst != rowLast - rowFirst) return 0;
  for (std::int32_t i = 0; i <= rowLast - rowFirst; ++i) {
    const auto& levels = saved_[savedFirst + i].levels;
    // Stops before the last node of the row, which gets no saved state.
    for (RPTreeNode* n = rows_[rowFirst + i]; n && n->nextInRow; n = n->nextInRow) {
      // The -1 sorts before the states 0 and 1, so the search lands on the level's own entry. A
      // level that was not saved keeps its present state.
      const auto at = std::lower_bound(levels.begin(), levels.end(), std::make_pair(n->level, std::int16_t{-1}));
      if (at != levels.end() && at->first == n->level) n->state = at->second;
    }
  }
  return 1;
}

void TreeNodeTable::ClearList() {
  delete[] saved_;
  saved_ = nullptr;
  savedCount_ = 0;
}

// The current node moves with the rows it points into. The bitmaps and the owning tree stay, as
// they do not depend on the rows.
void TreeNodeTable::Swap(TreeNodeTable& other) {
  std::swap(rowCount_, other.rowCount_);
  std::swap(rowCapacity_, other.rowCapacity_);
  std::swap(rows_, other.rows_);
  std::swap(current_, other.current_);
  std::swap(saved_, other.saved_);
  std::swap(savedCount_, other.savedCount_);
}

// Deletes the nodes but keeps the row array and its capacity for refilling. The current node has
// to be forgotten because it pointed at one of them.
void TreeNodeTable::Reset() {
  for (std::int32_t i = 0; i < rowCount_; ++i) {
    for (RPTreeNode* n = rows_[i]; n;) {
      RPTreeNode* next = n->nextInRow;
      delete n;
      n = next;
    }
  }
  rowCount_ = 0;
  for (kvp::HBITMAP* b : {&expandedBitmap_, &collapsedBitmap_}) {
    if (*b) kvp::gdi::delete_object(*b);
    *b = nullptr;
  }
  current_ = nullptr;
  ClearList();
}

// ---------------------------------------------------------------- the tree object

RPTree::RPTree(RPRowpane* report) : report_(report), nodes_(this) {}

// Exchanges the nodes and the first visible position; each tree keeps its report and thus its
// attributes.
void RPTree::SwapState(RPTree& other) {
  if (&other == this) return;
  nodes_.Swap(other.nodes_);
  std::swap(firstVisible_, other.firstVisible_);
}

RPTreeAttrs* RPTree::Attrs() const { return report_ ? rpTreeAttrs(report_->instance) : nullptr; }

// Counted anew on each call. Nodes made under another number of groups no longer fit, as the leaf
// level is taken from here.
std::int32_t RPTree::GroupCount() const {
  std::int32_t n = 0;
  if (report_ && report_->instance)
    for (const RPGroupDef* g = report_->instance->groups; g; g = g->next) ++n;
  return n;
}

RPTree* rpTreeOf(const RPInstance* r) {
  return r && r->report ? dynamic_cast<RPTree*>(r->report->Part(RPReportPart::Tree)) : nullptr;
}

// Levels count from 1 here. With create, gaps are filled by empty records: asking for level 3 when
// one record exists adds two.
RPTreeLevel* RPTree::LevelRecord(std::int32_t level, bool create) {
  RPTreeAttrs* a = Attrs();
  if (!a || level < 1) return nullptr;
  while (create && a->levelCount < level) {
    auto* record = alloc_zeroed<RPTreeLevel>(report_->instance);
    if (!record) return nullptr;
    append_level(a, record);
  }
  RPTreeLevel* record = a->firstLevel;
  for (std::int32_t i = 1; record && i < level; ++i) record = record->next;
  return record;
}

namespace {

// A level name: "level.N.attribute" or "leaf.attribute". False when the
// path is not of that form.
bool level_path(const std::u16string& path, std::int32_t leaf, std::int32_t* level, std::u16string* attribute) {
  if (path.rfind(u"leaf.", 0) == 0) {
    *level = leaf;
    *attribute = path.substr(5);
    // A bare prefix without an attribute is refused.
    return !attribute->empty();
  }
  if (path.rfind(u"level.", 0) != 0) return false;
  const std::size_t dot = path.find(u'.', 6);
  // Position 6 is the first after the prefix, so a dot there means that the number is missing.
  if (dot == std::u16string::npos || dot == 6) return false;
  std::int64_t n = 0;
  for (std::size_t i = 6; i < dot; ++i) {
    if (path[i] < u'0' || path[i] > u'9') return false;
    // Held at 2^30, so a long run of digits cannot overflow.
    n = std::min<std::int64_t>(n * 10 + (path[i] - u'0'), 1 << 30);
  }
  if (n < 1) return false;
  *level = static_cast<std::int32_t>(n);
  *attribute = path.substr(dot + 1);
  return !attribute->empty();
}

// The group object of a level (from 1), or none.
RPGroup* group_at(RPRowpane* report, std::int32_t level) {
  RPGroup* g = report ? report->firstGroup : nullptr;
  for (std::int32_t i = 1; g && i < level; ++i) g = g->next;
  return g;
}

// The control is laid out and painted again once the request is done.
void refresh(RPRequestContext* c) {
  // Just leaves marks on the request, so nothing is laid out in the middle of it.
  c->followUp.relayout = 1;
  c->followUp.repaint = 1;
}

}  // namespace

// Returns -1 for a word that is no level attribute, so that Describe can try the group. A missing
// record or value is answered with empty text, and no record is made.
std::int16_t RPTree::DescribeLevelAttr(RPRequestContext* c, std::int32_t level, const char16_t* attribute) {
  const std::uint16_t id = rpKeywordSearch(attribute, kLevelKeywords, kLevelKeywordCount);
  if (id == RP_KEYWORD_NONE) return -1;
  RPTreeLevel* record = LevelRecord(level, false);
  const RPAttrValue* value = record ? level_value(record, id) : nullptr;
  if (value) {
    rpSynPutConstant(c, value, u"");
  } else {
    rpSynPutText(c, u"");
  }
  return 1;
}

std::int16_t RPTree::ModifyLevelAttr(RPRequestContext* c, std::int32_t level, const char16_t* attribute) {
  const std::uint16_t id = rpKeywordSearch(attribute, kLevelKeywords, kLevelKeywordCount);
  if (id == RP_KEYWORD_NONE) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  // Missing records are made here, so setting level 3 first also creates levels 1 and 2.
  RPTreeLevel* record = LevelRecord(level, true);
  if (!record) return 0;
  std::int16_t error = 0;
  RPAttrValue* value = rpParseModifyValue(c, &error, level_kind(id));
  if (error || !value) return 0;
  RPAttrValue*& slot = level_value(record, id);
  // The old value is released once the new one has been parsed, so a faulty request leaves it in
  // place.
  if (slot) rpReleaseExpr(c, slot);
  slot = value;
  refresh(c);
  return 1;
}

std::int16_t RPTree::Describe(RPRequestContext* c, const char16_t* path) {
  RPTreeAttrs* a = Attrs();
  if (!a) {
    rpSynPutText(c, u"?");
    return 1;
  }
  const std::u16string name(path ? path : u"");
  std::int32_t level = 0;
  std::u16string attribute;
  // For type 1 the leaf follows the groups, which with two groups makes it level 3; for other
  // types it is the last level record.
  const std::int32_t leaf = a->type == 1 ? GroupCount() + 1 : a->levelCount;
  if (level_path(name, leaf, &level, &attribute)) {
    const std::int16_t result = DescribeLevelAttr(c, level, attribute.c_str());
    // A word that is no level attribute goes on to the level's group: level.2.height asks group 2
    // for header.height.
    if (result != -1) return result;
    RPGroup* g = group_at(report_, level);
    if (!g) return -1;
    return g->Describe(c, (u"header." + attribute).c_str());
  }
  const std::uint16_t id = rpKeywordSearch(path, kTreeKeywords, kTreeKeywordCount);
  // The options record may be missing; both options then read as off.
  const RPTreeOptions* o = a->options;
  switch (id) {
    case T_SHOWCONNECTLINES: rpSynPutYesNo(c, a->showConnectLines); return 1;
    case T_SHOWLEAFNODECONNECTLINES: rpSynPutYesNo(c, a->showLeafNodeConnectLines); return 1;
    case T_SHOWTREENODEICON: rpSynPutYesNo(c, a->showTreeNodeIcon); return 1;
    case T_SELECTNODEBYMOUSE: rpSynPutYesNo(c, o && o->selectNodeByMouse); return 1;
    case T_INDENT: rpSynPutLong(c, a->indent); return 1;
    case T_TYPE: rpSynPutLong(c, a->type); return 1;
    case T_DEFAULTEXPANDTOLEVEL: rpSynPutLong(c, a->defaultExpandToLevel + 1); return 1;
    case T_STATEICONALIGNMODE: rpSynPutLong(c, a->stateIconAlignMode); return 1;
    // Answered as 1 or 0, unlike the other switches, which answer yes or no.
    case T_RTOLLAYOUT: rpSynPutLong(c, o && o->rtolLayout ? 1 : 0); return 1;
    case T_LEVEL: return 1;
    default: return -1;
  }
}

std::int16_t RPTree::Modify(RPRequestContext* c, const char16_t* path) {
  RPTreeAttrs* a = Attrs();
  if (!a) return -1;
  RPInstance* r = report_->instance;
  const std::u16string name(path ? path : u"");
  std::int32_t level = 0;
  std::u16string attribute;
  const std::int32_t groups = GroupCount();
  const std::int32_t leaf = a->type == 1 ? groups + 1 : a->levelCount;
  if (level_path(name, leaf, &level, &attribute)) {
    // A level number beyond the groups would make records for nothing.
    if (a->type == 1) level = std::min(level, groups + 1);
    // Decided before the equals sign is read, because the group's Modify needs the request unread.
    const bool isLevelAttr =
        rpKeywordSearch(attribute.c_str(), kLevelKeywords, kLevelKeywordCount) != RP_KEYWORD_NONE;
    if (isLevelAttr) return ModifyLevelAttr(c, level, attribute.c_str());
    RPGroup* g = group_at(report_, level);
    if (!g) return -1;
    return g->Modify(c, (u"header." + attribute).c_str());
  }
  const std::uint16_t id = rpKeywordSearch(path, kTreeKeywords, kTreeKeywordCount);
  // The bare word level names no single value, so it cannot be set.
  if (id == RP_KEYWORD_NONE || id == T_LEVEL) return -1;
  if (!rpAcceptEqualsSign(c)) return 0;
  std::int32_t value = 0;
  switch (id) {
    case T_SHOWCONNECTLINES:
    case T_SHOWLEAFNODECONNECTLINES:
    case T_SHOWTREENODEICON:
    case T_SELECTNODEBYMOUSE:
    case T_RTOLLAYOUT: {
      std::int16_t error = 0;
      value = rpParseKeyword(c, &error) != 0;
      if (error) return 0;
      break;
    }
    default:
      // The number may be plain or in quotation marks.
      if (!rpParseSignedLong(c, &value) && !rpParseQuotedLong(c, &value)) return 0;
      break;
  }
  switch (id) {
    case T_SHOWCONNECTLINES: a->showConnectLines = value; refresh(c); return 1;
    case T_SHOWTREENODEICON: a->showTreeNodeIcon = value; refresh(c); return 1;
    case T_DEFAULTEXPANDTOLEVEL:
      // Does not mark the request for layout itself; the flag makes the next RowCount of
      // LayoutNodes drop the nodes, and new ones start with the new level.
      a->defaultExpandToLevel = stored_expand_level(value);
      r->layoutFlags |= RP_LAYOUT_TREE_EXPAND_CHANGED;  // the nodes are made again
      return 1;
    case T_SELECTNODEBYMOUSE:
    case T_RTOLLAYOUT: {
      RPTreeOptions* o = options_made(r, a);
      if (!o) return 0;
      if (id == T_SELECTNODEBYMOUSE) {
        o->selectNodeByMouse = value;
        // Switching selection by mouse off also drops the current selection. Without a current
        // node the call changes nothing.
        if (!value) nodes_.SelectNode(nodes_.CurrentNode() ? nodes_.CurrentNode()->row : 0,
                                      nodes_.CurrentNode() ? nodes_.CurrentNode()->level : 0, 0);
      } else {
        o->rtolLayout = value;
      }
      break;
    }
    case T_SHOWLEAFNODECONNECTLINES: a->showLeafNodeConnectLines = value; break;
    case T_INDENT: a->indent = value; break;
    case T_TYPE: a->type = value; break;
    case T_STATEICONALIGNMODE: a->stateIconAlignMode = static_cast<std::int16_t>(value); break;
    default: return -1;
  }
  refresh(c);
  return 1;
}

// The level records follow in list order, because that order is what numbers them when the text is
// parsed again. Nothing is written without tree attributes.
void RPTree::WriteSyntax(RPRequestContext* w) {
  const RPTreeAttrs* a = Attrs();
  if (!a) return;
  put(w, u"tree(type=" + number(a->type) + u" showconnectlines=" + yes_no(a->showConnectLines) +
             u" showleafnodeconnectLines=" + yes_no(a->showLeafNodeConnectLines) + u"  indent=" + number(a->indent) +
             u" showtreenodeicon=" + yes_no(a->showTreeNodeIcon) + u" defaultexpandtolevel=" +
             number(a->defaultExpandToLevel + 1) + u" stateiconalignmode=" + number(a->stateIconAlignMode) + u" ");
  if (const RPTreeOptions* o = a->options)
    put(w, std::u16string(u" selectnodebymouse=") + yes_no(o->selectNodeByMouse) + u" rtollayout=" +
               yes_no(o->rtolLayout) + u" ");
  for (RPTreeLevel* level = a->firstLevel; level; level = level->next) {
    put(w, u"\r\nlevel=(");
    for (std::uint16_t id : {L_EXPANDED_NAME, L_COLLAPSED_NAME, L_EXPANDED_COLOR, L_COLLAPSED_COLOR})
      rpSynPutQuoted(w, level_value(level, id), kLevelNames[id]);
    put(w, u") ");
  }
  put(w, u"\r\n) ");
}

// ---- the instance's operations

std::int32_t RPTree::VisibleNodeCount() {
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < nodes_.RowCount(); ++i)
    for (RPTreeNode* n = nodes_.FirstNode(i); n; n = n->nextInRow) count += nodes_.IsNodeVisible(i, n->level);
  return count;
}

// The index counts visible nodes from 0, in row order and inwards within a row. An index past the
// end gives row 0.
std::int32_t RPTree::NodeRow(std::int32_t index) {
  std::int32_t seen = 0;
  for (std::int32_t i = 0; i < nodes_.RowCount(); ++i)
    for (RPTreeNode* n = nodes_.FirstNode(i); n; n = n->nextInRow)
      if (nodes_.IsNodeVisible(i, n->level) && seen++ == index) return i;
  return 0;
}

bool RPTree::CurrentNodeIsOpenGroup() {
  const RPTreeNode* n = nodes_.CurrentNode();
  return n && n->level < GroupCount() && !n->state;
}

std::int32_t RPTree::ChangeNodes(Change change, std::int32_t row, std::int32_t level) {
  std::int32_t result = 0;
  switch (change) {
    case Change::Expand: result = nodes_.Expand(row, level); break;
    case Change::Collapse: result = nodes_.Collapse(row, level); break;
    case Change::ExpandAll: result = nodes_.ExpandAll(); break;
    case Change::CollapseAll: result = nodes_.CollapseAll(); break;
    case Change::ExpandAllChildren: result = nodes_.ExpandAllChildren(row, level); break;
    case Change::CollapseAllChildren: result = nodes_.CollapseAllChildren(row, level); break;
    case Change::ExpandLevel: result = nodes_.ExpandLevel(level); break;
    case Change::CollapseLevel: result = nodes_.CollapseLevel(level); break;
  }
  // The table answers 1 or 0; callers get 1 or -5.
  return result == 1 ? 1 : -5;
}

bool RPTree::NodeExpanded(std::int32_t row, std::int32_t level, bool* expanded) {
  std::int32_t open = 0;
  if (!nodes_.GetExpanded(row, level, &open)) return false;
  if (expanded) *expanded = open != 0;
  return true;
}

std::int32_t RPTree::SelectNode(std::int32_t row, std::int32_t level) {
  return nodes_.SelectNode(row, level, 1) == 1 ? 1 : -5;
}

bool RPTree::SelectedNode(std::int32_t* row, std::int32_t* level) {
  const RPTreeNode* n = nodes_.CurrentNode();
  if (!n) return false;
  if (row) *row = n->row;
  if (level) *level = n->level;
  return true;
}

bool RPTree::AdjacentVisibleNode(std::int32_t row, std::int32_t level, bool next, std::int32_t* toRow,
                                 std::int32_t* toLevel) {
  // A start node that is missing or hidden has no neighbour, so the answer is false. The selection
  // is not touched.
  const RPTreeNode* from = nodes_.FindNode(row, level);
  const RPTreeNode* to = next ? nodes_.NextVisibleNode(from) : nodes_.PrevVisibleNode(from);
  if (!to) return false;
  if (toRow) *toRow = to->row;
  if (toLevel) *toLevel = to->level;
  return true;
}

bool RPTree::NodeRect(std::int32_t row, std::int32_t level, kvp::gdi::Rect* out) {
  const RPTreeNode* n = nodes_.FindNode(row, level);
  if (!n || !nodes_.IsNodeVisible(row, level) || !report_) return false;
  const RPTreeLevelRecord record{n->level, n->top, n->height};
  return rpGetTreeLevelRect(report_->instance, &record, out);
}

// Adds the rows from the table's end up to this one, since AddNode takes no row ahead of its turn.
// Rows already present are not looked at again, and positions stay 0 until layout sets them.
void RPTree::EnsureRowChain(std::int32_t row) {
  if (!report_ || !report_->instance || row < 0) return;
  RPInstance* r = report_->instance;
  const std::int32_t groups = GroupCount();
  for (std::int32_t i = nodes_.RowCount(); i <= row; ++i) {
    const RPGroupBreak* gb = rpRowGroupBreak(rpRowSlotAt(r, i));
    // A row holds nodes from the outermost group it starts down to its leaf. With two groups, a
    // break at level 1 makes nodes 1 and 2, and a row without a break makes the leaf alone; row 0
    // begins at level 0.
    const std::int32_t first = i == 0 ? 0 : gb && gb->starting ? gb->starting->level : groups;
    for (std::int32_t level = first; level < groups; ++level) nodes_.AddNode(i, level, 0, 0);
    if (!nodes_.AddNode(i, groups, 0, 0)) return;
  }
}

// ---------------------------------------------------------------- indents and sizes

namespace {

// n pixels taken into report units at 100 % zoom, then back into pixels at
// the report's zoom.
std::int32_t units_at_100(RPRowpane* report, std::int32_t pixels, bool horizontal) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r) return pixels;
  // The conversion reads the zoom from the instance, so both fields are set to 100 for one step
  // and restored before going back to pixels. At a zoom of 200, 9 pixels come out as about 18.
  const std::int16_t zoom = r->zoom, previewZoom = r->previewZoom;
  r->zoom = 100;
  r->previewZoom = 100;
  const std::int32_t units = horizontal ? rpPixelsToUnitsX(r, pixels) : rpPixelsToUnitsY(r, pixels);
  r->zoom = zoom;
  r->previewZoom = previewZoom;
  return horizontal ? rpUnitsToPixelsX(r, units) : rpUnitsToPixelsY(r, units);
}

}  // namespace

std::int32_t TreeUnitsAt100(RPRowpane* report, std::int32_t pixels) { return units_at_100(report, pixels, true); }
std::int32_t TreeUnitsAt100Y(RPRowpane* report, std::int32_t pixels) { return units_at_100(report, pixels, false); }

std::int32_t TreeIndentX(RPRowpane* report, std::int32_t level) {
  const RPTreeAttrs* a = report ? rpTreeAttrs(report->instance) : nullptr;
  if (!a) return 0;
  // Icons take one more step: level 2 with an indent of 10 is 3 steps, or 30 units, to which two
  // widths of 16 pixels at 100 % are added.
  const std::int32_t steps = a->showTreeNodeIcon ? level + 1 : level;
  return rpUnitsToPixelsX(report->instance, a->indent * steps) + 2 * TreeUnitsAt100(report, 16);
}

// The same sum as TreeIndentX in report units; here the pixel part is converted instead of the
// indent. A change to one has to be made in both.
std::int32_t TreeIndentXUnits(RPRowpane* report, std::int32_t level) {
  const RPTreeAttrs* a = report ? rpTreeAttrs(report->instance) : nullptr;
  if (!a) return 0;
  const std::int32_t steps = a->showTreeNodeIcon ? level + 1 : level;
  return a->indent * steps + rpPixelsToUnitsX(report->instance, 2 * TreeUnitsAt100(report, 16));
}

// ---------------------------------------------------------------- what the engine asks

namespace {

// A tree object without attributes does not count as a tree here.
RPTree* live_tree(RPInstance* r) {
  RPTree* tree = rpTreeOf(r);
  return tree && tree->Attrs() ? tree : nullptr;
}

// Holds no state of its own and finds the tree through the instance on each call. For reports that
// are no tree the answers are those of a plain report: rows shown, groups not hidden.
class LayoutNodes final : public RPTreeNodes {
 public:
  bool IsTree(RPInstance* r) override { return live_tree(r) != nullptr; }
  std::int32_t TreeType(RPInstance* r) override {
    RPTree* t = live_tree(r);
    return t ? t->Attrs()->type : 0;
  }
  std::int32_t RowCount(RPInstance* r) override {
    RPTree* t = live_tree(r);
    if (!t) return rpPrimaryRowCount(r);
    // A new default expand level applies to nodes made from now on.
    if (r->layoutFlags & RP_LAYOUT_TREE_EXPAND_CHANGED) {
      // Cleared before returning, so -1 is given once; the next call reports the emptied table.
      r->layoutFlags &= ~RP_LAYOUT_TREE_EXPAND_CHANGED;
      t->Nodes().Reset();
      return -1;
    }
    return t->Nodes().RowCount();
  }
  void Reset(RPInstance* r) override {
    // Does not ask for attributes, so that nodes are dropped even where the attributes are
    // missing.
    if (RPTree* t = rpTreeOf(r)) t->Nodes().Reset();
  }
  // The row's detail line is shown: its leaf is under expanded nodes only.
  bool IsNodeLeafOrCollapsed(RPInstance* r, std::int32_t row) override {
    RPTree* t = live_tree(r);
    if (!t) return true;
    t->EnsureRowChain(row);
    // A row the table could not take is shown as a plain row.
    if (!t->Nodes().FirstNode(row)) return true;
    return t->Nodes().IsNodeVisible(row, t->GroupCount()) != 0;
  }
  void SetRowNode(RPInstance* r, std::int32_t row, std::int32_t y, std::int32_t height) override {
    RPTree* t = live_tree(r);
    if (!t) return;
    t->EnsureRowChain(row);
    TreeNodeTable& nodes = t->Nodes();
    const std::int32_t leaf = t->GroupCount();
    nodes.SetNodeY(row, leaf, y);
    nodes.SetNodeHeight(row, leaf, height);
    // The leaf's position is set for both layouts; what follows is for the other types.
    if (t->Attrs()->type == 1) return;  // that layout places the group nodes itself
    // The group headers the row starts lie above it, from the header y.
    const RPGroupBreak* gb = rpRowGroupBreak(rpRowSlotAt(r, row));
    if (!gb || !gb->starting) return;
    // The headers are stacked outermost first: from position 100 with heights 20 and 18, the tops
    // are 100 and 120. Missing heights count as 0.
    std::int32_t at = gb->headerPosition;
    for (const RPGroupLevel* l = gb->starting; l; l = l->next) {
      const std::int32_t h = gb->headerHeights ? gb->headerHeights[l->level] : 0;
      nodes.SetNodeY(row, l->level, at);
      nodes.SetNodeHeight(row, l->level, h);
      at += h;
    }
  }
  bool IsGroupNodeHidden(RPInstance* r, std::int32_t row, std::int32_t level) override {
    RPTree* t = live_tree(r);
    if (!t) return false;
    t->EnsureRowChain(row);
    return !t->Nodes().IsNodeVisible(row, level);
  }
  bool IsGroupNodeLeafOrCollapsed(RPInstance* r, std::int32_t row, std::int32_t level) override {
    RPTree* t = live_tree(r);
    if (!t) return true;
    t->EnsureRowChain(row);
    return t->Nodes().IsNodeLeafOrCollapsed(row, level) != 0;
  }
  bool IsRowVisible(RPInstance* r, std::int32_t row, std::int32_t level) override {
    RPTree* t = live_tree(r);
    if (!t) return true;
    t->EnsureRowChain(row);
    return t->Nodes().IsRowVisible(row, level) != 0;
  }
  void SetGroupNode(RPInstance* r, std::int32_t row, std::int32_t level, std::int32_t y,
                    std::int32_t height) override {
    RPTree* t = live_tree(r);
    if (!t) return;
    t->EnsureRowChain(row);
    t->Nodes().SetNodeY(row, level, y);
    t->Nodes().SetNodeHeight(row, level, height);
  }
};

class Painting final : public RPTreePainting {
 public:
  bool Definition(RPInstance* r, RPTreePaintDefinition* out) override {
    RPTree* t = live_tree(r);
    if (!t || !out) return false;
    const RPTreeAttrs* a = t->Attrs();
    out->connectLines = a->showConnectLines != 0;
    out->leafLines = a->showLeafNodeConnectLines != 0;
    out->icons = a->showTreeNodeIcon != 0;
    out->indent = a->indent;
    out->alignMode = a->stateIconAlignMode;
    out->levels = static_cast<std::int16_t>(t->GroupCount());
    return true;
  }
  const RPTreePaintNode* RowNodes(RPInstance* r, std::int32_t row) override {
    // Hands out the table's own chain without extending it. The nodes are valid until the table is
    // reset.
    RPTree* t = live_tree(r);
    return t ? t->Nodes().FirstNode(row) : nullptr;
  }
  std::u16string IconName(RPInstance* r, const RPTreePaintNode* node) override {
    RPTree* t = live_tree(r);
    if (!t || !node) return {};
    const RPTreeAttrs* a = t->Attrs();
    RPTreeLevel* level = a->firstLevel;
    // A node's level counts from 0, so level 0 takes the first record. Without a record or value
    // the name is empty.
    for (std::int32_t i = 0; level && i < node->level; ++i) level = level->next;
    RPAttrValue* value = level ? (node->state ? level->collapsedIconName : level->expandedIconName) : nullptr;
    if (!value) return {};
    // The name may be an expression over the row's data, so it is evaluated for the node's row.
    // The text is copied before the former row is put back.
    const std::int32_t row = r->evaluationRow;
    r->evaluationRow = node->row;
    const char16_t* text = rpEvalStringAttr(r, value);
    std::u16string name = text ? text : u"";
    r->evaluationRow = row;
    return name;
  }
};

class Style final : public RPTreeStyle {
 public:
  bool Metrics(RPInstance* r, RPTreeMetrics* out) override {
    RPTree* t = live_tree(r);
    if (!t || !out) return false;
    const RPTreeAttrs* a = t->Attrs();
    RPRowpane* report = r->report;
    out->indent = a->indent;
    out->iconPlacement = a->stateIconAlignMode;
    // These two are vertical measures and the 16 below is a horizontal one, each scaled from 100 %
    // to the current zoom.
    out->t4 = TreeUnitsAt100Y(report, 4);
    out->t9 = TreeUnitsAt100Y(report, 9);
    out->t16 = TreeUnitsAt100(report, 16);
    return true;
  }
  bool IsFocusRow(RPInstance* r, std::int32_t row) override {
    RPTree* t = live_tree(r);
    // A row has the focus when its leaf is the current node; a selected group node does not give
    // it.
    return t && t->Nodes().IsCurrentNode(row, t->GroupCount());
  }
  bool CurrentNode(RPInstance* r, std::int16_t* level, std::int32_t* row) override {
    RPTree* t = live_tree(r);
    const RPTreeNode* n = t ? t->Nodes().CurrentNode() : nullptr;
    if (!n) return false;
    if (level) *level = n->level;
    if (row) *row = n->row;
    return true;
  }
  bool IsRowShown(RPInstance* r, std::int32_t row) override {
    RPTree* t = live_tree(r);
    // Unlike LayoutNodes, this does not extend the table: a row it does not hold yet counts as
    // shown.
    if (!t || row >= t->Nodes().RowCount()) return true;
    return t->Nodes().IsNodeVisible(row, t->GroupCount()) != 0;
  }
  bool IsGroupShown(RPInstance* r, std::int32_t row, std::int16_t level) override {
    RPTree* t = live_tree(r);
    if (!t || row >= t->Nodes().RowCount()) return true;
    return t->Nodes().IsRowVisible(row, level) != 0;
  }
};

// These live as long as the program, because rpInstallTreeStyle hands out their addresses.
LayoutNodes g_layoutNodes;
Painting g_painting;
Style g_style;

std::int16_t parse_tree(RPCompileContext* c, std::int32_t) { return rpParseTree(c); }

RPObject* make_tree(RPRowpane* report) { return new RPTree(report); }

void reset_nodes(RPInstance* r) {
  // The rows are made anew by EnsureRowChain when layout next asks for them.
  if (RPTree* t = rpTreeOf(r)) t->Nodes().Reset();
}

}  // namespace

// Connects the style to the engine: the parser for the statement, the maker of the tree object and
// the answers for layout, painting and metrics. It has to run before a definition with a tree
// statement is compiled.
void rpInstallTreeStyle() {
  rpSetStatementEntry(RP_STMT_TREE, RPStatementEntry{parse_tree, 0});
  rpObjectHooks().createTree = make_tree;
  rpSetTreeNodes(&g_layoutNodes);
  rpSetTreePainting(&g_painting);
  rpSetTreeStyle(&g_style);
  rpSetTreeNodeReset(reset_nodes);
}
