#pragma once
// The root of every graph-engine object and the containers the whole engine
// uses: a 1-based growable pointer array, a counted doubly linked list node
// and a text holder. Every object lives in the storage pool of its graph: a
// block of the class's size is allocated there, zero-filled, and the object
// is constructed in it with the owner's context and pool; its deleting
// destructor frees the block back into the pool.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"

// Where an object's memory comes from: its graph's context and pool.
struct BGROwner {
  kvstg_context* storage = nullptr;
  kvstg_pool* pool = nullptr;
};

class BGRObject {
 public:
  explicit BGRObject(BGROwner owner) : storage(owner.storage), pool(owner.pool) {}
  BGRObject(const BGRObject&) = delete;
  BGRObject& operator=(const BGRObject&) = delete;

  // Slot 0 of every table: does nothing.
  virtual void Nop() {}
  // Slot 1: destroys the object and, with bit 0 of flags, frees its block.
  virtual void Destroy(std::uint32_t flags);

  BGROwner Owner() const { return {storage, pool}; }

  kvstg_context* storage;
  kvstg_pool* pool;

 protected:
  virtual ~BGRObject() = default;
};

// A zeroed block from a context and pool, or from those of an object; none
// when the allocation fails.
void* bgrAlloc(std::size_t size, BGROwner owner);
void* bgrAllocLike(std::size_t size, const BGRObject* like);

// An object of class T made in the owner's pool; none when the block could
// not be allocated (the constructor then never runs).
template <class T, class... Args>
T* bgrNew(BGROwner owner, Args&&... args) {
  void* block = bgrAlloc(sizeof(T), owner);
  return block ? new (block) T(owner, std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by bgrNew and frees its block; null is ignored.
inline void bgrDelete(BGRObject* object) {
  if (object) object->Destroy(1);
}

// The growable array of object pointers, positions 1 to count; empty
// positions hold null. The array never owns what it points to.
class BGRPtrArray : public BGRObject {
 public:
  static constexpr std::int32_t kStep = 25;

  BGRPtrArray(BGROwner owner, std::int32_t step = kStep);
  BGRPtrArray(BGROwner owner, const BGRPtrArray& other);
  ~BGRPtrArray() override;

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return capacity_; }
  // Null below 1 or above count.
  void* Get(std::int32_t position) const;
  // Grows as needed and raises count to the position; the position, or 0
  // when it is below 1 (or the block could not grow).
  std::int32_t Set(std::int32_t position, void* pointer);
  // Position 0 appends; above count stores there as Set does; otherwise the
  // elements from the position move up. The position used (0 on failure).
  std::int32_t Insert(void* pointer, std::int32_t position);
  // -1 outside 1 to count; otherwise the elements above move down and 0.
  std::int32_t Remove(std::int32_t position);
  // -1 when either position is below 1; grows to the larger one; 0.
  std::int32_t Swap(std::int32_t a, std::int32_t b);
  // Heapsort of positions 1 to count (not stable).
  void Sort(sh_compare_fn compare);
  void Sort(sh_compare_param_fn compare, void* context);
  // Frees the block; count and capacity 0.
  void Clear();

 private:
  bool Grow(std::int32_t position);

  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t step_;
  void** block_ = nullptr;  // slot p - 1 holds position p
};

// A node of the engine's doubly linked lists. The count is a reference
// count for shared nodes, an in-use flag for nodes one list owns.
class BGRListNode : public BGRObject {
 public:
  explicit BGRListNode(BGROwner owner) : BGRObject(owner) {}
  // Unlinks the node: its neighbours are joined, the head moves on.
  ~BGRListNode() override;

  void LinkAtHead(BGRListNode** head);
  void LinkAtTail(BGRListNode** head);
  void LinkBefore(BGRListNode* node);
  void LinkAfter(BGRListNode* node);

  std::int32_t AddRef() { return ++count; }
  // At 0 the node destroys itself and frees its block; the new count.
  std::int32_t Release();

  BGRListNode* next = nullptr;
  BGRListNode* previous = nullptr;
  std::int32_t count = 1;
  BGRListNode** head = nullptr;
};

// A text in the graph's pool, with its length, and a derived text the holder
// owns beside it.
class BGRString : public BGRObject {
 public:
  static constexpr std::int32_t kResourceSize = 1024;  // units of a loaded string, with its terminator

  explicit BGRString(BGROwner owner) : BGRObject(owner) {}
  BGRString(BGROwner owner, const char16_t* text);
  BGRString(BGROwner owner, const BGRString& other);
  ~BGRString() override;

  // Appends another holder's text or a text; nothing for none or an empty one.
  void Append(const BGRString& other);
  void Append(const char16_t* text);
  // Replaces the text with a copy (the holder's own texts are left as they are).
  void Set(const char16_t* text);
  // The text; an empty one is made when there is none (null only when that
  // allocation fails).
  const char16_t* Text();
  const char16_t* Raw() const { return text_; }
  std::int32_t Length() const { return length_; }
  // The derived text (owned, freed with the holder); takes a copy of text.
  void SetDerived(const char16_t* text);
  const char16_t* Derived() const { return derived_; }

  // A string of the engine's string table, set or appended; the number of
  // units loaded (0 when the string does not exist).
  std::int32_t LoadResource(std::uint32_t id);
  std::int32_t AppendResource(std::uint32_t id);
  // The text of a report item (the engine's item reader); its result.
  std::int32_t ReadItem(void* report, std::int32_t row, std::int16_t column);

 private:
  void Free();
  void AppendUnits(const char16_t* text, std::int32_t length);

  char16_t* text_ = nullptr;
  std::int32_t length_ = 0;
  char16_t* derived_ = nullptr;
};

// The graph engine's text order: a holder without text is below any holder
// with one (even an empty one) and not below another without.
bool bgrStringLess(const BGRString& a, const BGRString& b);
bool bgrStringGreater(const BGRString& a, const BGRString& b);

// Copies a text into a buffer of size units for the report syntax, a tilde
// before every tilde, double quote and backslash. -1 for a null text or
// buffer, -2 for a size below 1, -3 when the escaped text does not fit (the
// buffer then holds the empty text), 0 otherwise.
std::int32_t bgrSyntaxEscape(const char16_t* text, char16_t* buffer, std::int32_t size);
// A text as a text constant of an expression: in double quotes, its
// tildes, double quotes and backslashes escaped as above.
std::u16string bgrTextConstant(const char16_t* text);

// The module whose string table holds the engine's texts.
void* bgrModule();
// Keeps the module whose resources the engine reads (none: the module the
// engine's code lies in); 1.
std::int32_t BGR_Init(void* module);
