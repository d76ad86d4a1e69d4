#pragma once
// The object family of the OLE layer. Every object comes from the storage
// context and pool of the thread's layer object and records both, so that
// it returns itself to them when it is deleted; a table of pointers and a
// string class that never leave a half-made state when memory runs out.
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/res/resources.h"

struct kvstg_context;
struct kvstg_pool;

// The root: a no-op and the deleting destructor, then the context and pool.
class SCPPOBJECT {
 public:
  SCPPOBJECT(kvstg_context* storage, kvstg_pool* pool) : m_storage(storage), m_pool(pool) {}
  virtual void Nop() {}
  virtual ~SCPPOBJECT() = default;

  kvstg_context* m_storage;
  kvstg_pool* m_pool;

  // A zeroed block of the pool, null when it is exhausted.
  static void* operator new(std::size_t size, kvstg_context* storage, kvstg_pool* pool) noexcept;
  // A failed construction gives the block back.
  static void operator delete(void* block, kvstg_context* storage, kvstg_pool* pool) noexcept;
  // Deletion destroys the object, then frees the block to the pool it was recorded with.
  static void operator delete(SCPPOBJECT* object, std::destroying_delete_t) noexcept;
};

// A UTF-16 string in the pool. Allocation failures leave it as it was.
class SCPPSTRING : public SCPPOBJECT {
 public:
  SCPPSTRING(kvstg_context* storage, kvstg_pool* pool) : SCPPOBJECT(storage, pool) {}
  SCPPSTRING(kvstg_context* storage, kvstg_pool* pool, const char16_t* text);
  SCPPSTRING(const SCPPSTRING& other);
  ~SCPPSTRING() override;
  SCPPSTRING& operator=(const SCPPSTRING& other);

  // 0, or -1 when the pool is exhausted.
  std::int32_t Assign(const char16_t* text);
  std::int32_t Append(const char16_t* text);
  std::int32_t Append(const SCPPSTRING& other) { return Append(other.m_text); }
  // A new string of both texts from a's pool; null when it cannot be made.
  static SCPPSTRING* Concat(const SCPPSTRING& a, const SCPPSTRING& b);
  // Length + 1 characters, zeroed and terminated, made on first use.
  char16_t* WritableBuffer();
  // A string-table text of at most 1023 characters.
  std::int32_t LoadString(kvp::HMODULE module, std::uint32_t id);
  std::int32_t AppendString(kvp::HMODULE module, std::uint32_t id);
  void Empty();

  const char16_t* Text() const { return m_text; }
  const char16_t* TextOrEmpty() const { return m_text ? m_text : u""; }
  std::uint32_t Length() const { return m_length; }
  bool IsEmpty() const { return !m_text || !m_text[0]; }

  // A string without text equals only a string without text and is less
  // than any string with text.
  friend bool operator==(const SCPPSTRING& a, const SCPPSTRING& b) { return Compare(a, b) == 0; }
  friend bool operator<(const SCPPSTRING& a, const SCPPSTRING& b) { return Compare(a, b) < 0; }
  friend bool operator>(const SCPPSTRING& a, const SCPPSTRING& b) { return Compare(a, b) > 0; }
  static int Compare(const SCPPSTRING& a, const SCPPSTRING& b);

 private:
  char16_t* m_text = nullptr;
  std::uint32_t m_length = 0;
  char16_t* m_buffer = nullptr;
};

// A table of pointers with 1-based indexes that never owns its items.
class SCPPREFTABLE : public SCPPOBJECT {
 public:
  SCPPREFTABLE(kvstg_context* storage, kvstg_pool* pool, std::uint32_t growStep)
      : SCPPOBJECT(storage, pool), m_growStep(growStep ? growStep : 1) {}
  SCPPREFTABLE(const SCPPREFTABLE& other);
  ~SCPPREFTABLE() override { Clear(); }
  SCPPREFTABLE& operator=(const SCPPREFTABLE&) = delete;

  std::uint32_t Count() const { return m_count; }
  std::uint32_t Capacity() const { return m_capacity; }
  // 0 for an index outside 1..count.
  void* Get(std::uint32_t index) const;
  // Grows as needed and raises the count to the index: 0, -1 when it cannot grow.
  std::int32_t Set(std::uint32_t index, void* item);
  // The new item's index, or -1.
  std::int32_t Append(void* item);
  // Later items move up one; an index beyond the count sets the item there.
  std::int32_t Insert(std::uint32_t index, void* item);
  // Later items move down; -1 for an index outside 1..count.
  std::int32_t Remove(std::uint32_t index);
  std::int32_t Swap(std::uint32_t a, std::uint32_t b);
  // The index of the item, 0 when it is not in the table.
  std::uint32_t Find(const void* item) const;
  void Clear();
  void Sort(std::int32_t (*compare)(void*, void*));
  void Sort(void* parameter, std::int32_t (*compare)(void*, void*, void*));

 private:
  std::int32_t Grow(std::uint32_t index);

  std::uint32_t m_count = 0;
  std::uint32_t m_capacity = 0;
  std::uint32_t m_growStep;
  void** m_items = nullptr;
};

// A node of a doubly linked list whose head the node knows.
class SCPPLISTNODE : public SCPPOBJECT {
 public:
  SCPPLISTNODE(kvstg_context* storage, kvstg_pool* pool, SCPPLISTNODE** head, bool atTail = false);
  ~SCPPLISTNODE() override;

  SCPPLISTNODE* m_prev = nullptr;
  SCPPLISTNODE* m_next = nullptr;
  SCPPLISTNODE** m_head;
  std::int32_t m_refCount = 1;
};

// Holds one reference-counted list node and lets it go when it goes.
class SCPPREFHOLDER : public SCPPOBJECT {
 public:
  SCPPREFHOLDER(kvstg_context* storage, kvstg_pool* pool, SCPPLISTNODE* held)
      : SCPPOBJECT(storage, pool), m_held(held) {}
  ~SCPPREFHOLDER() override;
  SCPPLISTNODE* m_held;
};
