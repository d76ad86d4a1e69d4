// BSTRs and movable global memory.
#include "platform/ole/ole.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace kvp {

namespace ole {
namespace {

// Low enough that the prefix, the bytes and the terminator together never overflow 32 bits:
// 0x7FFFFFF0 + 4 + 2 is 0x7FFFFFF6.
constexpr std::uint32_t kMaxBytes = 0x7FFFFFF0u;

// The prefix is also the start of the malloc block, so this is the address to free. text must not
// be null; callers test that first.
std::uint32_t* prefix_of(BSTR text) { return reinterpret_cast<std::uint32_t*>(text) - 1; }

// A block of prefix, bytes and a two-byte terminator; the content is left as it is.
BSTR make(std::uint32_t bytes) {
  if (bytes > kMaxBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + bytes + 2));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  block[sizeof(std::uint32_t) + bytes] = 0;
  block[sizeof(std::uint32_t) + bytes + 1] = 0;
  return reinterpret_cast<BSTR>(block + sizeof(std::uint32_t));
}

// A length over kMaxBytes / 2 comes back as kMaxBytes, which sys_alloc_string_len then refuses.
// Without this the cast could cut a huge length down to a small one that looks valid.
std::uint32_t length_of(const char16_t* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  return n > kMaxBytes / 2 ? kMaxBytes : static_cast<std::uint32_t>(n);
}

}  // namespace

BSTR sys_alloc_string(const char16_t* text) {
  if (!text) return nullptr;
  return sys_alloc_string_len(text, length_of(text));
}

BSTR sys_alloc_string_len(const char16_t* text, std::uint32_t len) {
  if (len > kMaxBytes / 2) return nullptr;
  // The check above keeps len * 2 within 32 bits.
  BSTR b = make(len * 2);
  if (b && text) std::memcpy(b, text, std::size_t{len} * 2);
  return b;
}

// The length need not be even: "xyz" gets the prefix 3, and sys_string_len then reports 3 / 2 = 1
// character. No character conversion takes place.
BSTR sys_alloc_string_byte_len(const char* bytes, std::uint32_t len) {
  BSTR b = make(len);
  if (b && bytes) std::memcpy(b, bytes, len);
  return b;
}

bool sys_realloc_string(BSTR* target, const char16_t* text) {
  if (!target) return false;
  // Null text gives an allocated BSTR of length 0, not a null one.
  return sys_realloc_string_len(target, text, text ? length_of(text) : 0);
}

bool sys_realloc_string_len(BSTR* target, const char16_t* text, std::uint32_t len) {
  if (!target) return false;
  // A fresh block first: text may lie inside the old one.
  BSTR b = sys_alloc_string_len(nullptr, len);
  // On failure *target keeps its old string, which the caller still owns.
  if (!b) return false;
  // With null text the new characters stay uninitialised, as in sys_alloc_string_len.
  if (text) std::memcpy(b, text, std::size_t{len} * 2);
  sys_free_string(*target);
  *target = b;
  return true;
}

void sys_free_string(BSTR text) {
  if (text) std::free(prefix_of(text));
}

std::uint32_t sys_string_len(BSTR text) { return text ? *prefix_of(text) / 2 : 0; }

std::uint32_t sys_string_byte_len(BSTR text) { return text ? *prefix_of(text) : 0; }

}  // namespace ole

namespace gmem {
namespace {

// One live handle. data is null while the block is discarded; bytes is the size the caller asked
// for, which may be 0 even when data holds memory. locks rises for movable blocks only.
struct Block {
  void* data;
  std::size_t bytes;
  std::uint32_t flags;
  std::uint32_t locks;
};

// Movable handles have bit 2 set, so they never equal a (16-byte aligned)
// address of a fixed block.
struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, Block> blocks;
  std::uintptr_t next = 1;
};

Table& table() {
  static Table* t = new Table;  // lives to the end of the process
  return *t;
}

// Asks for at least one byte, because malloc(0) may return null and callers take null to mean out
// of memory.
void* obtain(std::size_t bytes, bool zero) {
  const std::size_t n = bytes ? bytes : 1;
  return zero ? std::calloc(1, n) : std::malloc(n);
}

}  // namespace

HGLOBAL global_alloc(std::uint32_t flags, std::size_t bytes) {
  Table& t = table();
  const bool movable = (flags & GMEM_MOVEABLE) != 0;
  // A movable block of 0 bytes starts discarded: it has a handle and no memory.
  void* data = nullptr;
  if (!movable || bytes) {
    data = obtain(bytes, (flags & GMEM_ZEROINIT) != 0);
    if (!data) return nullptr;
  }
  std::lock_guard<std::mutex> g(t.lock);
  std::uintptr_t key = 0;
  if (movable) {
    // The first movable handle is (1 << 4) | 4 = 0x14, the next 0x24. The counter only grows, so a
    // freed handle is not handed out again for another block.
    key = (t.next++ << 4) | 4;
  } else {
    key = reinterpret_cast<std::uintptr_t>(data);
  }
  t.blocks[key] = Block{data, bytes, flags & ~GMEM_MODIFY, 0};
  return reinterpret_cast<HGLOBAL>(key);
}

void* global_lock(HGLOBAL handle) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.blocks.end() || !it->second.data) return nullptr;
  Block& b = it->second;
  // The count stops at 255, the most that the low byte of global_flags can show. Fixed blocks are
  // not counted, so locking one just returns its address.
  if ((b.flags & GMEM_MOVEABLE) && b.locks < GMEM_LOCKCOUNT) ++b.locks;
  return b.data;
}

bool global_unlock(HGLOBAL handle) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  // False means "not locked any more" as well as "no such block"; the result alone does not tell
  // them apart.
  if (it == t.blocks.end()) return false;
  Block& b = it->second;
  if (b.locks) --b.locks;
  return b.locks != 0;
}

std::size_t global_block_count() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return t.blocks.size();
}

HGLOBAL global_free(HGLOBAL handle) {
  if (!handle) return nullptr;
  Table& t = table();
  void* data = nullptr;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.blocks.end()) return handle;
    data = it->second.data;
    // The entry goes before the memory does. Were the memory freed first, another thread could get
    // the same address for a fixed block and have its new entry erased here.
    t.blocks.erase(it);
  }
  std::free(data);
  return nullptr;
}

HGLOBAL global_realloc(HGLOBAL handle, std::size_t bytes, std::uint32_t flags) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.blocks.end()) return nullptr;
  Block& b = it->second;
  // With GMEM_MODIFY only the flags change and bytes is ignored. Whether the block is movable
  // stays as allocated, since the form of its handle depends on it.
  if (flags & GMEM_MODIFY) {
    b.flags = (b.flags & GMEM_MOVEABLE) | (flags & ~(GMEM_MODIFY | GMEM_MOVEABLE));
    return handle;
  }
  const bool movable = (b.flags & GMEM_MOVEABLE) != 0;
  // A fixed block, or a locked movable one, keeps its address unless the
  // caller allows it to move; growing would then need room we cannot promise.
  if ((!movable || b.locks) && !(flags & GMEM_MOVEABLE) && bytes > b.bytes) return nullptr;
  // A fixed block that moves gets a new handle, its new address.
  void* data = std::realloc(b.data, bytes ? bytes : 1);
  // A failed realloc leaves the old memory in place, and the table entry has not been touched yet,
  // so the handle stays valid.
  if (!data) return nullptr;
  // b.bytes is still the old size here. Growing from 100 to 5000 clears 4900 bytes starting at
  // offset 100. The flag is taken from this call, not from the allocation.
  if (bytes > b.bytes && (flags & GMEM_ZEROINIT)) {
    std::memset(static_cast<unsigned char*>(data) + b.bytes, 0, bytes - b.bytes);
  }
  // Flags and lock count carry over. For a discarded block realloc(nullptr) worked as malloc, so
  // the same handle now has memory.
  Block moved{data, bytes, b.flags, b.locks};
  if (movable) {
    b = moved;
    return handle;
  }
  // Erase first, insert after: when realloc did not move the block the new key equals the old one,
  // and the reverse order would drop the entry.
  t.blocks.erase(it);
  const auto key = reinterpret_cast<std::uintptr_t>(data);
  t.blocks[key] = moved;
  return reinterpret_cast<HGLOBAL>(key);
}

std::size_t global_size(HGLOBAL handle) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  // A discarded block and an unknown handle both report 0; global_flags distinguishes them.
  if (it == t.blocks.end() || !it->second.data) return 0;
  return it->second.bytes;
}

std::uint32_t global_flags(HGLOBAL handle) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.blocks.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.blocks.end()) return GMEM_INVALID_HANDLE;
  const Block& b = it->second;
  // A GMEM_DDESHARE block locked twice gives 0x2002. GMEM_MOVEABLE and GMEM_ZEROINIT are left out
  // of the result.
  std::uint32_t f = (b.flags & (GMEM_DISCARDABLE | GMEM_DDESHARE)) | (b.locks & GMEM_LOCKCOUNT);
  if (!b.data) f |= GMEM_DISCARDED;
  return f;
}

HGLOBAL global_handle(const void* address) {
  if (!address) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // A scan of the whole table that matches start addresses only; a pointer into the middle of a
  // block finds nothing.
  for (const auto& [key, b] : t.blocks) {
    if (b.data == address) return reinterpret_cast<HGLOBAL>(key);
  }
  return nullptr;
}

}  // namespace gmem

}  // namespace kvp
