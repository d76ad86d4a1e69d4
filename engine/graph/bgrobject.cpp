/*
 * Implements the storage and the basic containers on which the graph engine's objects are built.
 * Blocks come from the context and pool an object carries, and go back through the same context,
 * so an object must not outlive its storage. The pointer array and the text holder report a failed
 * allocation through a result or by staying empty or unchanged, never by throwing. List nodes keep
 * the address of their list's head pointer, which lets a node unlink itself when destroyed. The
 * module kept at initialisation is where the text holder's resource strings are read from.
 */
#include "engine/graph/bgrobject.h"

#include <cstring>

#include "base/containers/shsort.h"
#include "engine/graph/bgrseams.h"
#include "engine/syntax/syntaxtext.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"

namespace {

// Counts without the terminator, so callers add one when they size a block.
std::int32_t units(const char16_t* text) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Orders by the numeric value of the units, so upper case ASCII letters come before lower case
// ones and no locale plays a part.
std::int32_t compare(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

}  // namespace

void BGRObject::Destroy(std::uint32_t flags) {
  // Read before the destructor runs, because the members may not be used afterwards. The
  // destructor call is virtual, so the derived parts are destroyed too.
  kvstg_context* context = storage;
  this->~BGRObject();
  if (flags & 1) kvstg_fee(context, this);
}

void* bgrAlloc(std::size_t size, BGROwner owner) {
  // The allocator takes a 32-bit size; a larger one would be cut by the cast and give too small a
  // block.
  if (!owner.storage || size > 0xFFFFFFFFu) return nullptr;
  void* block = kvstg_alc(owner.storage, static_cast<std::uint32_t>(size), owner.pool);
  if (block) std::memset(block, 0, size);
  return block;
}

void* bgrAllocLike(std::size_t size, const BGRObject* like) {
  return like ? bgrAlloc(size, like->Owner()) : nullptr;
}

namespace {
void* g_module = nullptr;
}  // namespace

// Without a module set, the address of this very function is used to find the module the code lies
// in.
void* bgrModule() { return g_module ? g_module : kvp::kernel::module_of(reinterpret_cast<const void*>(&bgrModule)); }

std::int32_t BGR_Init(void* module) {
  g_module = module;
  return 1;
}

// ---------------------------------------------------------------- pointer array

BGRPtrArray::BGRPtrArray(BGROwner owner, std::int32_t step) : BGRObject(owner), step_(step > 0 ? step : kStep) {}

// Copies the pointers, not the objects, so both arrays then point to the same ones. If the block
// cannot be allocated, the copy is empty.
BGRPtrArray::BGRPtrArray(BGROwner owner, const BGRPtrArray& other) : BGRObject(owner), step_(other.step_) {
  if (other.count_ > 0 && Grow(other.count_)) {
    std::memcpy(block_, other.block_, sizeof(void*) * static_cast<std::size_t>(other.count_));
    count_ = other.count_;
  }
}

BGRPtrArray::~BGRPtrArray() { Clear(); }

bool BGRPtrArray::Grow(std::int32_t position) {
  if (position <= capacity_) return true;
  // Rounds up to a whole number of steps: with step 25, position 25 gives 25 and position 26 gives
  // (25 / 25 + 1) * 25 = 50. The 64-bit arithmetic keeps large positions from overflowing before
  // the size test.
  const std::int64_t wanted = (static_cast<std::int64_t>(position - 1) / step_ + 1) * step_;
  const std::int64_t bytes = wanted * static_cast<std::int64_t>(sizeof(void*));
  if (bytes > 0x7FFFFFFF) return false;
  void* grown = block_ ? kvstg_realc(storage, block_, static_cast<std::uint32_t>(bytes), pool)
                       : kvstg_alc(storage, static_cast<std::uint32_t>(bytes), pool);
  if (!grown) return false;
  block_ = static_cast<void**>(grown);
  // Clears just the new slots, which needs the old capacity, so capacity_ is updated afterwards.
  // Slots above the count are kept null throughout, and positions that Set skips therefore read as
  // null.
  std::memset(block_ + capacity_, 0, sizeof(void*) * static_cast<std::size_t>(wanted - capacity_));
  capacity_ = static_cast<std::int32_t>(wanted);
  return true;
}

void* BGRPtrArray::Get(std::int32_t position) const {
  return position >= 1 && position <= count_ ? block_[position - 1] : nullptr;
}

std::int32_t BGRPtrArray::Set(std::int32_t position, void* pointer) {
  if (position < 1 || !Grow(position)) return 0;
  // Storing at position 30 in an array of 3 makes the count 30, with 4 to 29 null.
  if (position > count_) count_ = position;
  block_[position - 1] = pointer;
  return position;
}

std::int32_t BGRPtrArray::Insert(void* pointer, std::int32_t position) {
  if (position == 0) position = count_ + 1;
  if (position < 0) return 0;
  if (position > count_) return Set(position, pointer);
  if (!Grow(count_ + 1)) return 0;
  // Moves the elements from the position to the end up one slot. With count 5 and position 2, four
  // pointers move. The ranges overlap, hence memmove.
  std::memmove(block_ + position, block_ + position - 1, sizeof(void*) * static_cast<std::size_t>(count_ - position + 1));
  block_[position - 1] = pointer;
  ++count_;
  return position;
}

std::int32_t BGRPtrArray::Remove(std::int32_t position) {
  if (position < 1 || position > count_) return -1;
  std::memmove(block_ + position - 1, block_ + position, sizeof(void*) * static_cast<std::size_t>(count_ - position));
  // The slot left over at the end is cleared to keep the slots above the count null.
  block_[--count_] = nullptr;
  return 0;
}

std::int32_t BGRPtrArray::Swap(std::int32_t a, std::int32_t b) {
  if (a < 1 || b < 1) return -1;
  const std::int32_t high = a > b ? a : b;
  if (!Grow(high)) return -1;
  // A position above the count takes part as null, so swapping 2 and 8 in an array of 5 moves the
  // element to 8 and leaves null at 2.
  if (high > count_) count_ = high;
  void* t = block_[a - 1];
  block_[a - 1] = block_[b - 1];
  block_[b - 1] = t;
  return 0;
}

void BGRPtrArray::Sort(sh_compare_fn compare) {
  if (count_ > 1) sh_heapsort(block_, count_, compare);
}

void BGRPtrArray::Sort(sh_compare_param_fn compare, void* context) {
  if (count_ > 1) sh_heapsort_param(context, block_, count_, compare);
}

void BGRPtrArray::Clear() {
  if (block_) kvstg_fee(storage, block_);
  block_ = nullptr;
  count_ = capacity_ = 0;
}

// ---------------------------------------------------------------- list node

BGRListNode::~BGRListNode() {
  if (previous) previous->next = next;
  if (next) next->previous = previous;
  // The head moves only if this node is the first. A node that was never linked has no head and
  // skips this.
  if (head && *head == this) *head = next;
  next = previous = nullptr;
}

// The links are overwritten without joining the old neighbours, so the node must not be in a list
// already.
void BGRListNode::LinkAtHead(BGRListNode** list) {
  head = list;
  previous = nullptr;
  next = *list;
  if (next) next->previous = this;
  *list = this;
  count = 1;
}

void BGRListNode::LinkAtTail(BGRListNode** list) {
  head = list;
  next = nullptr;
  count = 1;
  if (!*list) {
    previous = nullptr;
    *list = this;
    return;
  }
  // Walks the list to its end, so appending takes time in proportion to its length.
  BGRListNode* last = *list;
  while (last->next) last = last->next;
  last->next = this;
  previous = last;
}

// The list is taken from the neighbour. Unlike linking at the head or tail, this leaves the node's
// count alone.
void BGRListNode::LinkBefore(BGRListNode* node) {
  head = node->head;
  next = node;
  previous = node->previous;
  if (previous) previous->next = this;
  else if (head && *head == node) *head = this;
  node->previous = this;
}

void BGRListNode::LinkAfter(BGRListNode* node) {
  head = node->head;
  previous = node;
  next = node->next;
  if (next) next->previous = this;
  node->next = this;
}

std::int32_t BGRListNode::Release() {
  if (--count > 0) return count;
  // The destructor unlinks the node before its block is freed. The node is gone after this, so 0
  // is returned as a constant and not read from count.
  Destroy(1);
  return 0;
}

// ---------------------------------------------------------------- text holder

BGRString::BGRString(BGROwner owner, const char16_t* text) : BGRObject(owner) { Set(text); }

BGRString::BGRString(BGROwner owner, const BGRString& other) : BGRObject(owner) { Set(other.text_); }

BGRString::~BGRString() { Free(); }

void BGRString::Free() {
  if (text_) kvstg_fee(storage, text_);
  if (derived_) kvstg_fee(storage, derived_);
  text_ = derived_ = nullptr;
  length_ = 0;
}

void BGRString::AppendUnits(const char16_t* text, std::int32_t length) {
  if (!text || length <= 0) return;
  const std::int64_t total = static_cast<std::int64_t>(length_) + length;
  if ((total + 1) * 2 > 0x7FFFFFFF) return;
  // The joined text is built in a new block before the old one is freed, so a holder can be
  // appended to itself, and a failed allocation leaves the text as it was. Joining 3 and 4 units
  // takes (7 + 1) * 2 = 16 bytes.
  auto* block = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((total + 1) * 2), pool));
  if (!block) return;
  if (length_) std::memcpy(block, text_, sizeof(char16_t) * static_cast<std::size_t>(length_));
  std::memcpy(block + length_, text, sizeof(char16_t) * static_cast<std::size_t>(length));
  block[total] = 0;
  if (text_) kvstg_fee(storage, text_);
  text_ = block;
  length_ = static_cast<std::int32_t>(total);
}

void BGRString::Append(const BGRString& other) { AppendUnits(other.text_, other.length_); }

void BGRString::Append(const char16_t* text) {
  if (text) AppendUnits(text, units(text));
}

void BGRString::Set(const char16_t* text) {
  // The holder's own texts would be freed before they are copied.
  if (text && (text == derived_ || text == text_)) return;
  // Drops the derived text too, so it has to be set again after the main text changes. If the
  // allocation below fails, the holder stays without a text.
  Free();
  if (!text) return;
  const std::int32_t n = units(text);
  auto* block = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((n + 1) * 2), pool));
  if (!block) return;
  std::memcpy(block, text, sizeof(char16_t) * static_cast<std::size_t>(n + 1));
  text_ = block;
  length_ = n;
}

// Making the empty text changes the holder: Raw is no longer null afterwards, which also changes
// its place in bgrStringLess.
const char16_t* BGRString::Text() {
  if (!text_) {
    text_ = static_cast<char16_t*>(kvstg_alc(storage, sizeof(char16_t), pool));
    if (text_) *text_ = 0;
    length_ = 0;
  }
  return text_;
}

void BGRString::SetDerived(const char16_t* text) {
  if (derived_) kvstg_fee(storage, derived_);
  derived_ = nullptr;
  if (!text) return;
  const std::int32_t n = units(text);
  derived_ = static_cast<char16_t*>(kvstg_alc(storage, static_cast<std::uint32_t>((n + 1) * 2), pool));
  if (derived_) std::memcpy(derived_, text, sizeof(char16_t) * static_cast<std::size_t>(n + 1));
}

std::int32_t BGRString::LoadResource(std::uint32_t id) {
  char16_t buffer[kResourceSize] = {};
  const int n = kvp::res::load_string(bgrModule(), id, buffer, kResourceSize);
  // For a string that does not exist this sets an empty text, not none, and the earlier text is
  // lost.
  Set(buffer);
  return n;
}

std::int32_t BGRString::AppendResource(std::uint32_t id) {
  char16_t buffer[kResourceSize] = {};
  const int n = kvp::res::load_string(bgrModule(), id, buffer, kResourceSize);
  Append(buffer);
  return n;
}

std::int32_t BGRString::ReadItem(void* report, std::int32_t row, std::int16_t column) {
  char16_t buffer[kResourceSize] = {};
  const std::int32_t result = kvgraph::items().rpGetItemString(report, row, column, buffer, kResourceSize);
  // Ends the text within the buffer whatever the reader wrote, since Set looks for a terminator.
  // The text is set even when the result reports a failure.
  buffer[kResourceSize - 1] = 0;
  Set(buffer);
  return result;
}

bool bgrStringLess(const BGRString& a, const BGRString& b) {
  // Uses Raw because Text would create an empty text and wipe out the difference between none and
  // empty.
  if (!a.Raw()) return b.Raw() != nullptr;
  if (!b.Raw()) return false;
  return compare(a.Raw(), b.Raw()) < 0;
}

bool bgrStringGreater(const BGRString& a, const BGRString& b) { return bgrStringLess(b, a); }

std::int32_t bgrSyntaxEscape(const char16_t* text, char16_t* buffer, std::int32_t size) {
  if (!text || !buffer) return -1;
  if (size < 1) return -2;
  std::int32_t at = 0;
  for (const char16_t* p = text; *p; ++p) {
    const std::int32_t need = rpSyntaxNeedsTilde(*p) ? 2 : 1;
    // One unit is held back for the terminator. The text a"b becomes four units, so size 5 is
    // enough and size 4 gives -3.
    if (at + need > size - 1) {
      buffer[0] = 0;
      return -3;
    }
    if (need == 2) buffer[at++] = u'~';
    buffer[at++] = *p;
  }
  buffer[at] = 0;
  return 0;
}

std::u16string bgrTextConstant(const char16_t* text) {
  // A null text gives just the two quotes, the same as an empty one.
  std::u16string out(u"\"");
  for (const char16_t* p = text; p && *p; ++p) {
    if (rpSyntaxNeedsTilde(*p)) out += u'~';
    out += *p;
  }
  return out + u'"';
}
