// Interim heap: the interface of the system heap over the C allocator, with
// families and pools, until the buddy-system heap replaces it.
#include "base/heap/kvheap.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr std::uint32_t kLive = 0x4B564850u;
constexpr std::uint32_t kFreed = 0xFFBBFFBBu;
constexpr std::uint32_t kPoolFlag = 0x80000000u;

struct alignas(16) Header {
  std::uint32_t mark;
  std::uint32_t flags;
  std::uint32_t size;
  std::uint32_t pad;
  Header* owner;  // family root
  Header* prev;
  Header* next;
  void* user;     // pool user value
  std::uint32_t held;
};

std::mutex g_lock;

Header* header_of(void* block) { return reinterpret_cast<Header*>(block) - 1; }
void* user_of(Header* h) { return h + 1; }

[[noreturn]] void fail(const char* msg) {
  std::fprintf(stderr, "KV Heap Manager Error:\n%s\n", msg);
  std::abort();
}

Header* checked(void* block, const char* what) {
  Header* h = header_of(block);
  if (h->mark == kFreed) fail(what);
  return h;
}

void release(Header* h) {
  // Members of a family hang after their root in one flat chain.
  Header* m = h->next;
  while (m) {
    Header* n = m->next;
    m->mark = kFreed;
    std::free(m);
    m = n;
  }
  h->mark = kFreed;
  std::free(h);
}

}  // namespace

extern "C" {

void KvHeap_init(void) {}

void* KvHeap_alloc(std::uint32_t size, const KvHeapAllocInfo*, void* parent) {
  auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + (size ? size : 8)));
  if (!h) return nullptr;
  std::memset(h, 0, sizeof(Header));
  h->mark = kLive;
  h->size = size;
  void* p = user_of(h);
  if (parent) KvHeap_adopt(p, parent);
  return p;
}

void* KvHeap__alloc(std::uint32_t size, const char* type, const char* allocName, const char* freeName, const char* file,
                    std::uint32_t line, void* parent) {
  KvHeapAllocInfo info{type, allocName, freeName, file, line};
  return KvHeap_alloc(size, &info, parent);
}

void* KvHeap_malloc(std::uint32_t size) { return KvHeap_alloc(size, nullptr, nullptr); }

void* KvHeap_calloc(std::uint32_t count, std::uint32_t size) {
  std::uint64_t total = std::uint64_t{count} * size;
  if (total > 0xFFFFFFFFu) return nullptr;
  void* p = KvHeap_malloc(static_cast<std::uint32_t>(total));
  if (p) std::memset(p, 0, total);
  return p;
}

void KvHeap_adopt(void* child, void* parent) {
  if (!child) fail("adopt: child is NULL");
  if (!parent) fail("adopt: parent is NULL");
  std::lock_guard<std::mutex> g(g_lock);
  Header* c = checked(child, "adopt: child block was previously freed");
  Header* p = checked(parent, "adopt: parent block was previously freed");
  if (c->owner) fail("adopt: child block was already adopted");
  Header* root = p->owner ? p->owner : p;
  c->owner = root;
  c->prev = p;
  c->next = p->next;
  if (p->next) p->next->prev = c;
  p->next = c;
}

void* KvHeap_parent(void* block) {
  if (!block) return nullptr;
  Header* h = checked(block, "parent: block was previously freed");
  return h->owner ? user_of(h->owner) : nullptr;
}

void KvHeap_free(void* block) {
  if (!block) return;
  std::lock_guard<std::mutex> g(g_lock);
  Header* h = checked(block, "free: block was previously freed");
  if (h->owner) {
    if (h->prev) h->prev->next = h->next;
    if (h->next) h->next->prev = h->prev;
    h->mark = kFreed;
    std::free(h);
    return;
  }
  release(h);
}

void KvHeap_freeIfParent(void* block) {
  if (block && !header_of(block)->owner) KvHeap_free(block);
}

std::uint32_t KvHeap_size(void* block) { return block ? checked(block, "size: block was previously freed")->size : 0; }

void KvHeap_sizeEx(void* block, std::uint32_t* size, std::uint32_t* minSize, std::uint32_t* maxSize) {
  std::uint32_t s = KvHeap_size(block);
  if (size) *size = s;
  if (minSize) *minSize = s;
  if (maxSize) *maxSize = s;
}

void* KvHeap_resize(void* block, std::uint32_t, std::uint32_t newSize, std::uint32_t, std::uint32_t) {
  if (block && newSize <= header_of(block)->size) return block;
  return nullptr;
}

void* KvHeap_realloc(void* block, std::uint32_t size) {
  if (!block) return KvHeap_malloc(size);
  std::uint32_t old = KvHeap_size(block);
  if (size <= old) return block;
  void* parent = KvHeap_parent(block);
  void* n = KvHeap_alloc(size, nullptr, parent);
  if (!n) return nullptr;
  std::memcpy(n, block, old);
  KvHeap_free(block);
  return n;
}

void* KvHeap_allocPool(void* userValue) {
  void* p = KvHeap_malloc(8);
  if (!p) return nullptr;
  header_of(p)->flags = kPoolFlag;
  header_of(p)->user = userValue;
  return p;
}

void* KvHeap_allocFromPool(std::uint32_t size, const KvHeapAllocInfo* info, void* pool) {
  if (!pool) fail("allocFromPool: pool is NULL");
  void* p = KvHeap_alloc(size, info, pool);
  if (p) header_of(pool)->held += size;
  return p;
}

void KvHeap_freePool(void* pool) {
  if (!pool) fail("freePool: pool is NULL");
  KvHeap_free(pool);
}

std::uint32_t KvHeap_poolSize(void* pool) {
  if (!pool) fail("poolSize: pool is NULL");
  return header_of(pool)->held;
}

void* KvHeap_userData(void* pool) {
  if (!pool) fail("userData: pool is NULL");
  return header_of(pool)->user;
}

void KvHeap_check(void* block) {
  if (block) checked(block, "check: block was previously freed");
}
void KvHeap_checkAll(void) {}
void KvHeap_dump(int) {}
std::uint64_t KvHeap_totalSizeVM(void) { return 0; }
std::uint32_t KvHeap_checkOn(void) { return 2; }
std::uint32_t KvHeap_checkOff(void) { return 2; }
std::uint32_t KvHeap_debugOn(void) { return 1; }
std::uint32_t KvHeap_debugOff(void) { return 1; }
std::uint32_t KvHeap_traceOn(void) { return 4; }
std::uint32_t KvHeap_traceOff(void) { return 4; }
std::uint32_t KvHeap_setCheckInterval(std::uint32_t n) { return n; }
std::uint32_t KvHeap_showFullPath(std::uint32_t flag) { return flag; }
std::uint32_t KvHeap_showBufferMaximumBytes(std::uint32_t n) { return n; }
void KvHeap_log(std::FILE*, KvHeapLogCallback) {}

void KvHeap_error(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::fprintf(stderr, "KV Heap Manager Error:\n");
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::abort();
}

void KvHeap_exception(const char* format, ...) {
  std::va_list ap;
  va_start(ap, format);
  std::fprintf(stderr, "KV Heap Manager Exception:\n");
  std::vfprintf(stderr, format, ap);
  va_end(ap);
}

}  // extern "C"
