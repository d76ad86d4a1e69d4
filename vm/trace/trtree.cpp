/*
 * Turns the flat stream of activities in a trace file into a tree of TreeNode objects and answers
 * display names for its nodes. build() pulls records one at a time through advance() into cur_ and
 * hands each top-level activity to accumulate(), which nests what follows by pairing entry and
 * exit records. entries_ owns the top-level nodes and every node owns its children, while open_
 * holds plain pointers into that tree and is emptied before the build ends.
 */
#include "vm/trace/trtree.h"


namespace kvvm::trace {

namespace {

constexpr std::int32_t kFailed = -1;

std::unique_ptr<TreeNode> node_for(const Activity& a) {
  // Begin markers and pcode records get no node. accumulate() then leaves the tree as it is and
  // only moves on to the next record.
  if (a.kind == kActBegin || a.kind == kActPcode) return nullptr;
  auto n = std::make_unique<TreeNode>();
  n->type = a.kind;
  n->enter = a.timer;
  switch (a.kind) {
    case kActRoutine:
      n->groupId = a.groupId;
      n->classWord = a.classWord;
      n->routine = a.routine;
      n->identity = a.identity;
      break;
    case kActObjectCreate:
    case kActObjectDestroy:
      n->groupId = a.groupId;
      n->classWord = a.classWord;
      n->identity = a.identity;
      n->isCreate = a.is_create();
      break;
    case kActLine:
    case kActEsql: n->word = a.word; break;
    case kActUser:
    case kActError:
      n->value = a.value;
      n->message = a.text;
      break;
    default: break;
  }
  return n;
}

bool matches(TreeNode* n, const Activity& exit) {
  switch (n->type) {
    case kActRoutine:
      if (exit.kind != kActRoutine) return false;
      // A routine entered under the pseudo group learns its real identity from the exit that
      // closes it, so the node is filled in here and the exit counts as a match.
      if (n->groupId == kPseudoGroup) {
        n->groupId = exit.groupId;
        n->classWord = exit.classWord;
        n->routine = exit.routine;
        n->identity = exit.identity;
        return true;
      }
      // The other way round works too: an exit carrying the pseudo group closes whatever routine
      // is innermost. Otherwise group, class and routine must all agree; identity is not compared.
      return exit.groupId == kPseudoGroup ||
             (exit.groupId == n->groupId && exit.classWord == n->classWord && exit.routine == n->routine);
    case kActObjectCreate: return exit.kind == kActObjectCreate;
    case kActObjectDestroy: return exit.kind == kActObjectDestroy;
    default: return exit.kind == kActGarbageCollect;
  }
}

}  // namespace

TreeNode::~TreeNode() {
  // A deep tree is taken apart node by node, not once per level.
  std::vector<std::unique_ptr<TreeNode>> pending = std::move(children);
  while (!pending.empty()) {
    std::unique_ptr<TreeNode> n = std::move(pending.back());
    pending.pop_back();
    // The children leave the node before it is destroyed at the end of this round, so its own
    // destructor finds nothing below it.
    for (auto& c : n->children) pending.push_back(std::move(c));
    n->children.clear();
  }
}

void TraceTree::advance() {
  cur_ = reader_.read_activity();
  if (cur_) count_activity();  // the tree takes every activity, whatever the answer
}

// One top-level activity and everything nested in it. The composite nodes
// whose exit is awaited are kept on a stack of their own rather than the
// thread's: a trace may nest as deep as kMaxTraceDepth whatever the thread's
// stack.
std::int32_t TraceTree::accumulate() {
  std::vector<TreeNode*>& open = open_;
  open.clear();
  for (;;) {
    if (open.size() >= kMaxTraceDepth) {
      trace(u"Consistency error in trace file\n");
      return kFailed;
    }
    TreeNode* parent = open.empty() ? nullptr : open.back();
    std::unique_ptr<TreeNode> made = node_for(*cur_);
    TreeNode* n = made.get();
    if (n) {
      n->parent = parent;
      (parent ? parent->children : entries_).push_back(std::move(made));
      if (n->type == kActEsql) {
        // A leaf spanning its two records.
        advance();
        if (cur_) n->exit = cur_->timer;
      }
    }
    // Must be read before advance() replaces cur_. The null test covers a file that ends inside
    // the two records of an SQL leaf.
    const bool composite = n && cur_ && cur_->category == kEntry && n->composite();
    advance();
    if (composite) open.push_back(n);
    // The exits that come now close the nodes they belong to.
    for (;;) {
      if (open.empty()) return kSuccess;
      if (!cur_) {
        trace(u"Fell off end of trace file\n");
        return kFailed;
      }
      if (cur_->category != kExit) break;
      if (!matches(open.back(), *cur_)) {
        trace(u"Consistency error in trace file\n");
        return kFailed;
      }
      open.back()->exit = cur_->timer;
      open.pop_back();
      advance();
    }
  }
}

std::int32_t TraceTree::build(ob_this* s, Progress progress) {
  const std::int32_t r = begin_build(s, std::move(progress));
  if (r != kSuccess) return r;
  advance();
  while (cur_) {
    // An exit met between top-level activities has no open node to close, so it is stepped over.
    if (cur_->category == kExit) {
      advance();
      continue;
    }
    accumulate();
  }
  open_ = {};
  end_build();
  return kSuccess;
}

std::int32_t TraceTree::destroy() {
  if (!end_model()) return kModelNotExistsError;
  entries_.clear();
  return kSuccess;
}

std::u16string TraceTree::routine_name(const TreeNode& n) {
  TraceNames* names = reader_.names();
  // Pseudo and unmapped routines never reach the name table.
  if (!names || n.groupId == kPseudoGroup || n.classWord == 0xFFFF) return u"<unknown>";
  return names->routine_display_name(n.groupId, n.classWord, n.routine);
}

std::u16string TraceTree::class_name(const TreeNode& n) {
  TraceNames* names = reader_.names();
  if (!names || n.classWord == kSystemFunctionsClass) return {};
  return names->qualified_class_name(n.groupId, n.classWord);
}

std::u16string TraceTree::library_name(const TreeNode& n) {
  TraceNames* names = reader_.names();
  if (!names || class_without_library(n.classWord)) return {};
  return names->library_name(n.groupId);
}

bool TraceTree::is_event(const TreeNode& n) {
  TraceNames* names = reader_.names();
  if (!names || n.groupId == kPseudoGroup) return false;
  const std::u16string name = names->routine_name(n.groupId, n.classWord, n.routine, false);
  // The names of events begin with a plus sign; an empty name is tested first because it has no
  // first character.
  return !name.empty() && name[0] == u'+';
}

std::u16string TraceTree::esql_name(const TreeNode& n) const { return kvvm::trace::esql_name(n.word); }

}  // namespace kvvm::trace
