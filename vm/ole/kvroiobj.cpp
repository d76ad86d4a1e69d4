// The object family of the OLE layer.
#include "vm/ole/kvroiobj.h"

#include <cstring>
#include <cwchar>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"

namespace {

// Null counts as length 0, which lets Assign and Append take a null text.
std::uint32_t text_length(const char16_t* text) {
  std::uint32_t n = 0;
  while (text && text[n]) ++n;
  return n;
}

// One unit more than asked is allocated and the block is zeroed, so the terminator is in place
// before callers copy their characters: 3 characters take 8 bytes.
char16_t* zeroed_text(kvstg_context* storage, kvstg_pool* pool, std::uint32_t characters) {
  // Widened first, so a count of 0xFFFFFFFF cannot wrap to 0 when 1 is added.
  const std::uint64_t bytes = (static_cast<std::uint64_t>(characters) + 1) * sizeof(char16_t);
  if (bytes > 0x7FFFFFFF) return nullptr;
  auto* block = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>(bytes), pool));
  if (block) std::memset(block, 0, static_cast<std::size_t>(bytes));
  return block;
}

}  // namespace

// ---- SCPPOBJECT ----

void* SCPPOBJECT::operator new(std::size_t size, kvstg_context* storage, kvstg_pool* pool) noexcept {
  // A null from this noexcept operator makes the new expression give null without running the
  // constructor.
  if (!storage || size > 0x7FFFFFFF) return nullptr;
  void* block = kvstg_alc(storage, static_cast<std::uint32_t>(size), pool);
  if (block) std::memset(block, 0, size);
  return block;
}

void SCPPOBJECT::operator delete(void* block, kvstg_context* storage, kvstg_pool*) noexcept {
  if (block) kvstg_fee(storage, block);
}

void SCPPOBJECT::operator delete(SCPPOBJECT* object, std::destroying_delete_t) noexcept {
  // Read before the destructor ends the object's life, since the block has to go back to this
  // context afterwards.
  kvstg_context* storage = object->m_storage;
  object->~SCPPOBJECT();
  kvstg_fee(storage, object);
}

// ---- SCPPSTRING ----

SCPPSTRING::SCPPSTRING(kvstg_context* storage, kvstg_pool* pool, const char16_t* text) : SCPPOBJECT(storage, pool) {
  Assign(text);
}

SCPPSTRING::SCPPSTRING(const SCPPSTRING& other) : SCPPOBJECT(other.m_storage, other.m_pool) { Assign(other.m_text); }

SCPPSTRING::~SCPPSTRING() {
  if (m_text) kvstg_fee(m_storage, m_text);
  if (m_buffer) kvstg_fee(m_storage, m_buffer);
}

SCPPSTRING& SCPPSTRING::operator=(const SCPPSTRING& other) {
  if (this != &other) Assign(other.m_text);
  return *this;
}

std::int32_t SCPPSTRING::Assign(const char16_t* text) {
  if (text && text == m_text) return 0;
  const std::uint32_t n = text_length(text);
  char16_t* copy = nullptr;
  if (text) {
    // The copy is made before Empty, so a failure keeps the old text, and text may point into this
    // string's own memory.
    copy = zeroed_text(m_storage, m_pool, n);
    if (!copy) return -1;
    std::memcpy(copy, text, n * sizeof(char16_t));
  }
  Empty();
  m_text = copy;
  m_length = n;
  return 0;
}

std::int32_t SCPPSTRING::Append(const char16_t* text) {
  const std::uint32_t n = text_length(text);
  // A null or empty text added to a string without text goes on and leaves it with an empty text
  // of length 0.
  if (n == 0 && m_text) return 0;
  char16_t* joined = zeroed_text(m_storage, m_pool, m_length + n);
  if (!joined) return -1;
  if (m_text) std::memcpy(joined, m_text, m_length * sizeof(char16_t));
  if (n) std::memcpy(joined + m_length, text, n * sizeof(char16_t));
  // Saved because Empty sets m_length back to 0.
  const std::uint32_t length = m_length + n;
  Empty();
  m_text = joined;
  m_length = length;
  return 0;
}

SCPPSTRING* SCPPSTRING::Concat(const SCPPSTRING& a, const SCPPSTRING& b) {
  auto* joined = new (a.m_storage, a.m_pool) SCPPSTRING(a);
  if (!joined) return nullptr;
  // A constructor cannot report failure; a copy without text although a has one means the pool ran
  // out.
  if ((a.m_text && !joined->m_text) || joined->Append(b) != 0) {
    delete joined;
    return nullptr;
  }
  return joined;
}

char16_t* SCPPSTRING::WritableBuffer() {
  if (!m_buffer) {
    // A snapshot: edits to it do not reach m_text, and an Assign or Append that replaces the text
    // frees it.
    m_buffer = zeroed_text(m_storage, m_pool, m_length);
    if (m_buffer && m_text) std::memcpy(m_buffer, m_text, m_length * sizeof(char16_t));
  }
  return m_buffer;
}

std::int32_t SCPPSTRING::LoadString(kvp::HMODULE module, std::uint32_t id) {
  char16_t text[1024] = {};
  if (kvp::res::load_string(module, id, text, 1024) <= 0) return -1;
  return Assign(text);
}

std::int32_t SCPPSTRING::AppendString(kvp::HMODULE module, std::uint32_t id) {
  char16_t text[1024] = {};
  if (kvp::res::load_string(module, id, text, 1024) <= 0) return -1;
  return Append(text);
}

void SCPPSTRING::Empty() {
  if (m_text) kvstg_fee(m_storage, m_text);
  if (m_buffer) kvstg_fee(m_storage, m_buffer);
  m_text = nullptr;
  m_buffer = nullptr;
  m_length = 0;
}

int SCPPSTRING::Compare(const SCPPSTRING& a, const SCPPSTRING& b) {
  // With one side null this gives -1 or 1, and 0 when both are: null against "a" is 0 - 1 = -1.
  if (!a.m_text || !b.m_text) return (a.m_text ? 1 : 0) - (b.m_text ? 1 : 0);
  const char16_t* x = a.m_text;
  const char16_t* y = b.m_text;
  while (*x && *x == *y) ++x, ++y;
  // Code units are compared by value; a prefix is less, as its terminator 0 meets a character:
  // "ab" against "abc" gives -1.
  return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

// ---- SCPPREFTABLE ----

SCPPREFTABLE::SCPPREFTABLE(const SCPPREFTABLE& other)
    : SCPPOBJECT(other.m_storage, other.m_pool), m_growStep(other.m_growStep) {
  // When Grow fails the copy stays empty, with a count of 0.
  if (other.m_count && Grow(other.m_count) == 0) {
    std::memcpy(m_items, other.m_items, other.m_count * sizeof(void*));
    m_count = other.m_count;
  }
}

std::int32_t SCPPREFTABLE::Grow(std::uint32_t index) {
  if (index <= m_capacity) return 0;
  // Rounds up to a multiple of the step: index 9 with step 8 gives (9 + 8 - 1) / 8 * 8 = 16.
  const std::uint64_t capacity = (static_cast<std::uint64_t>(index) + m_growStep - 1) / m_growStep * m_growStep;
  const std::uint64_t bytes = capacity * sizeof(void*);
  if (bytes > 0x7FFFFFFF) return -1;
  auto* items = static_cast<void**>(kvstg_realc(m_storage, m_items, static_cast<std::uint32_t>(bytes), m_pool));
  if (!items) return -1;
  // New slots are nulled so that a Set beyond the count leaves null gaps, not stray pointers.
  std::memset(items + m_capacity, 0, (capacity - m_capacity) * sizeof(void*));
  m_items = items;
  m_capacity = static_cast<std::uint32_t>(capacity);
  return 0;
}

void* SCPPREFTABLE::Get(std::uint32_t index) const {
  return index >= 1 && index <= m_count ? m_items[index - 1] : nullptr;
}

std::int32_t SCPPREFTABLE::Set(std::uint32_t index, void* item) {
  if (index < 1 || Grow(index) != 0) return -1;
  m_items[index - 1] = item;
  if (index > m_count) m_count = index;
  return 0;
}

std::int32_t SCPPREFTABLE::Append(void* item) {
  const std::uint32_t index = m_count + 1;
  return Set(index, item) == 0 ? static_cast<std::int32_t>(index) : -1;
}

std::int32_t SCPPREFTABLE::Insert(std::uint32_t index, void* item) {
  if (index < 1) return -1;
  if (index > m_count) return Set(index, item);
  if (Grow(m_count + 1) != 0) return -1;
  // Inserting at 2 of 4 items moves 3 pointers, from zero-based slots 1..3 to 2..4.
  std::memmove(m_items + index, m_items + index - 1, (m_count - index + 1) * sizeof(void*));
  m_items[index - 1] = item;
  ++m_count;
  return 0;
}

std::int32_t SCPPREFTABLE::Remove(std::uint32_t index) {
  if (index < 1 || index > m_count) return -1;
  std::memmove(m_items + index - 1, m_items + index, (m_count - index) * sizeof(void*));
  // The vacated slot must be null, because a later Set beyond the count exposes it as a gap.
  m_items[--m_count] = nullptr;
  return 0;
}

std::int32_t SCPPREFTABLE::Swap(std::uint32_t a, std::uint32_t b) {
  if (a < 1 || b < 1) return -1;
  const std::uint32_t high = a > b ? a : b;
  // An index past the count grows the table with null: Swap(2, 5) on 3 items raises the count to 5
  // and leaves null at 2.
  if (high > m_count && Set(high, nullptr) != 0) return -1;
  void* t = m_items[a - 1];
  m_items[a - 1] = m_items[b - 1];
  m_items[b - 1] = t;
  return 0;
}

std::uint32_t SCPPREFTABLE::Find(const void* item) const {
  for (std::uint32_t i = 0; i < m_count; ++i) {
    if (m_items[i] == item) return i + 1;
  }
  return 0;
}

void SCPPREFTABLE::Clear() {
  if (m_items) kvstg_fee(m_storage, m_items);
  m_items = nullptr;
  m_count = 0;
  m_capacity = 0;
}

void SCPPREFTABLE::Sort(std::int32_t (*compare)(void*, void*)) {
  if (m_count > 1) sh_heapsort(m_items, static_cast<std::int32_t>(m_count), compare);
}

void SCPPREFTABLE::Sort(void* parameter, std::int32_t (*compare)(void*, void*, void*)) {
  if (m_count > 1) sh_heapsort_param(parameter, m_items, static_cast<std::int32_t>(m_count), compare);
}

// ---- List nodes ----

SCPPLISTNODE::SCPPLISTNODE(kvstg_context* storage, kvstg_pool* pool, SCPPLISTNODE** head, bool atTail)
    : SCPPOBJECT(storage, pool), m_head(head) {
  if (!head) return;
  if (!atTail || !*head) {
    m_next = *head;
    if (m_next) m_next->m_prev = this;
    *head = this;
    return;
  }
  // Adding at the tail walks the whole list, as no tail pointer is kept.
  SCPPLISTNODE* last = *head;
  while (last->m_next) last = last->m_next;
  last->m_next = this;
  m_prev = last;
}

SCPPLISTNODE::~SCPPLISTNODE() {
  if (m_prev) m_prev->m_next = m_next;
  if (m_next) m_next->m_prev = m_prev;
  if (m_head && *m_head == this) *m_head = m_next;
}

SCPPREFHOLDER::~SCPPREFHOLDER() {
  // The holder took over a reference without raising the count; a node starts at 1, so a sole
  // holder deletes it and the node unlinks itself.
  if (m_held && --m_held->m_refCount <= 0) delete m_held;
}
