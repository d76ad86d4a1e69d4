#pragma once
// The trace tree: a trace file as the tree of what happened. Routine
// activations, garbage collections and object creations and destructions
// hold the activities that happened inside them; lines, SQL operations,
// user events and errors are leaves.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vm/trace/trmodel.h"

namespace kvvm::trace {

struct TreeNode {
  std::uint32_t type = 0;        // the activity kind
  TreeNode* parent = nullptr;    // none at the top level
  std::vector<std::unique_ptr<TreeNode>> children;
  std::uint16_t groupId = 0, classWord = 0, routine = 0;
  std::uint32_t identity = 0;
  bool isCreate = false;
  std::uint64_t enter = 0, exit = 0;  // a leaf's own timer is its enter timer
  std::uint32_t word = 0;             // line number or SQL operation code
  std::int32_t value = 0;             // argument or severity
  std::u16string message;

  TreeNode() = default;
  ~TreeNode();
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  bool composite() const {
    return type == kActRoutine || type == kActGarbageCollect || type == kActObjectCreate || type == kActObjectDestroy;
  }
};

class TraceTree : public TraceModel {
 public:
  std::int32_t build(ob_this* s, Progress progress = {});  // 15, 13, reader failures, 25 or 1
  std::int32_t destroy();                                  // 12 when not built

  const std::vector<std::unique_ptr<TreeNode>>& entries() const { return entries_; }

  // Names of a routine node (empty names for the pseudo routine and for
  // classes without a library; "<unknown>" when unmapped).
  std::u16string routine_name(const TreeNode& n);
  std::u16string class_name(const TreeNode& n);
  std::u16string library_name(const TreeNode& n);
  bool is_event(const TreeNode& n);
  std::u16string esql_name(const TreeNode& n) const;

 private:
  void advance();
  // 1, or -1 when the activity or one inside it is broken.
  std::int32_t accumulate();

  std::vector<std::unique_ptr<TreeNode>> entries_;
  std::vector<TreeNode*> open_;  // the nodes whose exit is awaited
};

}  // namespace kvvm::trace
