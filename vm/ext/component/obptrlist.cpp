// The pointer containers.
#include "vm/ext/component/obptrlist.h"

#include <cstring>

#include "base/heap/kvheap.h"

namespace {

// Serves both list classes, whose Node types have the same three fields in the same order. The
// memory comes from KvHeap_malloc, so a node must go back through KvHeap_free.
template <typename Node>
Node* new_node(void* item) {
  auto* n = static_cast<Node*>(KvHeap_malloc(sizeof(Node)));
  if (n) *n = Node{nullptr, nullptr, item};
  return n;
}

}  // namespace

// ---- ObPtrList ---------------------------------------------------------------------------

ObPtrList::~ObPtrList() {
  // Every node goes, whatever its item (a null item does not end the clearing).
  while (head_) {
    Node* n = head_;
    // The ring holds no null link, so reaching the tail is what ends the loop.
    head_ = n == tail_ ? nullptr : n->next;
    KvHeap_free(n);
  }
}

KVIRESULT ObPtrList::append(void* item) {
  Node* n = new_node<Node>(item);
  if (!n) return KVI_FAIL;
  if (!head_) {
    // A lone node is its own neighbour on both sides, which lets the branch below link a second
    // node with no special case.
    n->next = n->previous = n;
    head_ = n;
  } else {
    n->previous = tail_;
    n->next = head_;
    tail_->next = n;
    head_->previous = n;
  }
  tail_ = cursor_ = n;
  ++count_;
  return KVI_OK;
}

// The search goes once round the ring from the head and ends on meeting the head again.
void* ObPtrList::remove(void* item) {
  Node* n = head_;
  if (!n) return nullptr;
  while (n->item != item) {
    n = n->next;
    if (n == head_) return nullptr;
  }
  if (n == head_ && n == tail_) {
    head_ = tail_ = cursor_ = nullptr;
  } else {
    // The cursor must leave the node before it is freed. From the tail it wraps round to the head.
    if (n == cursor_) cursor_ = n->next;
    if (n == head_) head_ = n->next;
    if (n == tail_) tail_ = n->previous;
    n->previous->next = n->next;
    n->next->previous = n->previous;
  }
  --count_;
  KvHeap_free(n);
  return item;
}

void* ObPtrList::first() {
  cursor_ = head_;
  return cursor_ ? cursor_->item : nullptr;
}

// Stepping past the tail clears the cursor, so further calls keep returning null until the cursor
// is set again. Right after append the cursor is on the newest node, and next ends at once.
void* ObPtrList::next() {
  if (!cursor_) return nullptr;
  cursor_ = cursor_->next == head_ ? nullptr : cursor_->next;
  return cursor_ ? cursor_->item : nullptr;
}

void* ObPtrList::firstNode() {
  cursor_ = tail_;
  return cursor_ ? cursor_->item : nullptr;
}

void* ObPtrList::nextNode() {
  if (!cursor_) return nullptr;
  cursor_ = cursor_->previous == tail_ ? nullptr : cursor_->previous;
  return cursor_ ? cursor_->item : nullptr;
}

// ---- ObPtrArray --------------------------------------------------------------------------

ObPtrArray::~ObPtrArray() { KvHeap_free(buffer_); }

std::int32_t ObPtrArray::append(void* item) {
  if (!buffer_ || count_ >= capacity_) {
    const std::int32_t grown = capacity_ + 10;
    auto* fresh = static_cast<void**>(KvHeap_calloc(static_cast<std::uint32_t>(grown), sizeof(void*)));
    // Giving up here leaves the old buffer, count and capacity as they were, since nothing has
    // been replaced yet.
    if (!fresh) return -1;
    if (buffer_ && count_) std::memcpy(fresh, buffer_, static_cast<std::size_t>(count_) * sizeof(void*));
    KvHeap_free(buffer_);
    buffer_ = fresh;
    capacity_ = grown;
  }
  buffer_[count_] = item;
  return count_++;
}

std::int32_t ObPtrArray::indexOf(void* item) const {
  for (std::int32_t i = 0; buffer_ && i < count_; ++i) {
    if (buffer_[i] == item) return i;
  }
  return -1;
}

void* ObPtrArray::remove(void* item) {
  const std::int32_t i = indexOf(item);
  if (i < 0) return nullptr;
  // With 25 items and the one at index 3 removed, 21 pointers move down. The capacity does not
  // shrink.
  std::memmove(buffer_ + i, buffer_ + i + 1, static_cast<std::size_t>(count_ - i - 1) * sizeof(void*));
  --count_;
  return item;
}

void* ObPtrArray::at(std::int32_t index) const {
  return buffer_ && index >= 0 && index < count_ ? buffer_[index] : nullptr;
}

// ---- ObPtrDList --------------------------------------------------------------------------

ObPtrDList::~ObPtrDList() {
  while (head_) removeNode(head_);
}

// A null previous makes the node the new head and a null next the new tail. Two nodes passed
// together must be neighbours, or those between them drop out of the chain.
void ObPtrDList::insertBetween(void* item, Node* previous, Node* next) {
  Node* n = new_node<Node>(item);
  if (!n) return;
  n->previous = previous;
  n->next = next;
  if (previous) {
    previous->next = n;
  } else {
    head_ = n;
  }
  if (next) {
    next->previous = n;
  } else {
    tail_ = n;
  }
}

void ObPtrDList::removeNode(Node* node) {
  if (!node) return;
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    head_ = node->next;
  }
  if (node->next) {
    node->next->previous = node->previous;
  } else {
    tail_ = node->previous;
  }
  KvHeap_free(node);
}

void ObPtrDList::clear() {
  while (head_) {
    // Read before removeNode frees the node. Items A, null, B leave only B.
    const bool last = head_->item == nullptr;
    removeNode(head_);
    if (last) break;
  }
}

void* ObPtrDListCursor::first() {
  current_ = list_ ? list_->head() : nullptr;
  return current_ ? current_->item : nullptr;
}

void* ObPtrDListCursor::next() {
  if (current_) current_ = current_->next;
  return current_ ? current_->item : nullptr;
}

void* ObPtrDListCursor::removeCurrent() {
  if (!current_) return nullptr;
  ObPtrDList::Node* gone = current_;
  void* item = gone->item;
  // Steps on first, because removeNode frees the node. The cursor is then already on the following
  // node, so calling next straight afterwards passes over it: from A in A, B, C it returns C.
  current_ = gone->next;
  list_->removeNode(gone);
  return item;
}
