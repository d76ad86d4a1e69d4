#pragma once
// Three small containers of untyped pointers that own none of their items
// (removing or destroying frees only the container's own memory, which comes
// from the shared heap). None is thread-safe.
//
// - ObPtrList: a circular doubly linked list with a cursor of its own;
//   first/next walk from the oldest item to the newest, firstNode/nextNode
//   from the newest back to the oldest. A null item answers like the end.
// - ObPtrArray: a growable array (10 more places at a time).
// - ObPtrDList: a plain doubly linked list, walked by a separate cursor that
//   can remove the element it stands on.
#include <cstdint>

#include "vm/ext/component/kvi.h"

class ObPtrList {
 public:
  ObPtrList() = default;
  virtual ~ObPtrList();
  ObPtrList(const ObPtrList&) = delete;
  ObPtrList& operator=(const ObPtrList&) = delete;

  // 0, or KVI_FAIL when no node can be had. The cursor goes to the new node.
  KVIRESULT append(void* item);
  // The item, or null when no node holds it (the oldest holder goes first).
  void* remove(void* item);
  std::uint32_t count() const { return count_; }
  void* first();
  void* next();
  void* firstNode();
  void* nextNode();

 private:
  struct Node {
    Node* next;
    Node* previous;
    void* item;
  };
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  Node* cursor_ = nullptr;
  std::uint32_t count_ = 0;
};

class ObPtrArray {
 public:
  ObPtrArray() = default;
  ~ObPtrArray();
  ObPtrArray(const ObPtrArray&) = delete;
  ObPtrArray& operator=(const ObPtrArray&) = delete;

  // The item's index, or -1 when the array cannot grow.
  std::int32_t append(void* item);
  std::int32_t indexOf(void* item) const;
  // The item, or null when absent; the later items move down by one.
  void* remove(void* item);
  void* at(std::int32_t index) const;
  std::int32_t count() const { return count_; }
  std::int32_t capacity() const { return capacity_; }

 private:
  void** buffer_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
};

class ObPtrDList {
 public:
  struct Node {
    Node* next;
    Node* previous;
    void* item;
  };

  ObPtrDList() = default;
  ~ObPtrDList();
  ObPtrDList(const ObPtrDList&) = delete;
  ObPtrDList& operator=(const ObPtrDList&) = delete;

  // A node that cannot be had leaves the list as it was.
  void append(void* item) { insertBetween(item, tail_, nullptr); }
  void insertBetween(void* item, Node* previous, Node* next);
  void removeNode(Node* node);
  // Removes from the head until a node with a null item has gone or the list is empty.
  void clear();
  Node* head() const { return head_; }
  Node* tail() const { return tail_; }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

class ObPtrDListCursor {
 public:
  explicit ObPtrDListCursor(ObPtrDList* list) : list_(list) {}
  void* first();
  void* next();
  // The current item, removed from the list; the cursor moves to the next node.
  void* removeCurrent();

 private:
  ObPtrDList* list_;
  ObPtrDList::Node* current_ = nullptr;
};
