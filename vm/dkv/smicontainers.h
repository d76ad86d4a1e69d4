#pragma once
// The small containers of the transport: an array of trivially copyable
// elements that grows by a fixed step when an index past its end is touched,
// and a doubly linked list of pointer items with a cursor. They lock nothing
// and own nothing but their own storage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace kvvm::smi {

template <class T>
class GrowableArray {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

 public:
  explicit GrowableArray(std::int32_t growthStep = 15) : step_(growthStep > 0 ? growthStep : 15) {}
  GrowableArray(const GrowableArray&) = delete;
  GrowableArray& operator=(const GrowableArray&) = delete;
  ~GrowableArray() { std::free(data_); }

  // The element at index, growing the array when needed; null only when the
  // storage cannot grow (the array is then unchanged).
  T* At(std::int32_t index) {
    if (index < 0) return nullptr;
    if (index < count_) return data_ + index;
    if (index >= capacity_) {
      std::int64_t grown = static_cast<std::int64_t>(capacity_) + step_;
      while (grown <= index) grown += step_;
      void* bigger = std::realloc(data_, static_cast<std::size_t>(grown) * sizeof(T));
      if (bigger == nullptr) return nullptr;
      data_ = static_cast<T*>(bigger);
      std::memset(static_cast<void*>(data_ + capacity_), 0, static_cast<std::size_t>(grown - capacity_) * sizeof(T));
      capacity_ = static_cast<std::int32_t>(grown);
    }
    count_ = index + 1;
    return data_ + index;
  }
  // The element at an index below the count, else null; never grows.
  T* Peek(std::int32_t index) const { return index >= 0 && index < count_ ? data_ + index : nullptr; }

  std::int32_t GetCount() const { return count_; }
  std::int32_t GetCapacity() const { return capacity_; }
  std::int32_t GetGrowthStep() const { return step_; }

 private:
  T* data_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t step_;
};

template <class T>
class LinkedList {
  static_assert(std::is_pointer_v<T>, "items are pointers");

 public:
  struct Node {
    Node* next;
    Node* prev;
    T item;
  };

  LinkedList() = default;
  LinkedList(const LinkedList&) = delete;
  LinkedList& operator=(const LinkedList&) = delete;
  ~LinkedList() { RemoveAll(); }

  Node* AddTail(T item) { return Insert(item, tail_, nullptr); }
  // Links a new node between two neighbours (either null at an end); null
  // when memory runs out.
  Node* Insert(T item, Node* previous, Node* next) {
    Node* node = new (std::nothrow) Node{next, previous, item};
    if (node == nullptr) return nullptr;
    (previous != nullptr ? previous->next : head_) = node;
    (next != nullptr ? next->prev : tail_) = node;
    return node;
  }
  void Remove(Node* node) {
    if (node == nullptr) return;
    (node->prev != nullptr ? node->prev->next : head_) = node->next;
    (node->next != nullptr ? node->next->prev : tail_) = node->prev;
    delete node;
  }
  T RemoveHead() {
    if (head_ == nullptr) return nullptr;
    T item = head_->item;
    Remove(head_);
    return item;
  }
  void RemoveAll() {
    while (head_ != nullptr) Remove(head_);
  }
  // The first node holding item, or null.
  Node* Find(T item) const {
    for (Node* n = head_; n != nullptr; n = n->next)
      if (n->item == item) return n;
    return nullptr;
  }
  std::int32_t GetCount() const {
    std::int32_t n = 0;
    for (Node* p = head_; p != nullptr; p = p->next) ++n;
    return n;
  }
  Node* Head() const { return head_; }
  Node* Tail() const { return tail_; }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
};

template <class T>
class ListCursor {
 public:
  explicit ListCursor(LinkedList<T>& list) : list_(list) {}
  T First() {
    current_ = list_.Head();
    return current_ != nullptr ? current_->item : nullptr;
  }
  T Next() {
    if (current_ != nullptr) current_ = current_->next;
    return current_ != nullptr ? current_->item : nullptr;
  }
  // Unlinks the current node and makes its successor current; the removed
  // item, or null without a current node.
  T RemoveCurrent() {
    if (current_ == nullptr) return nullptr;
    auto* node = current_;
    T item = node->item;
    current_ = node->next;
    list_.Remove(node);
    return item;
  }

 private:
  LinkedList<T>& list_;
  typename LinkedList<T>::Node* current_ = nullptr;
};

}  // namespace kvvm::smi
