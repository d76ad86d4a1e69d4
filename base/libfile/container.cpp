// Library files: the container. Header, free-list bitmaps, block input and
// output with the retry prompts, allocation, streams of data blocks,
// compaction, the trailer of embedded libraries, and the library handle.
#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "base/libfile/library.h"
#include "base/os/os.h"
#include "platform/clock/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"

namespace kvshared::libfile {

namespace {

constexpr std::uint32_t kStrTitle = 21300;
constexpr std::uint32_t kStrDiskError = 21301;
constexpr std::uint32_t kStrNoSpace = 21302;

constexpr std::u16string_view kProduct = u"Kyvanestrand";
constexpr std::u16string_view kVersion = u"0600";

std::function<void()> g_open_wait;

void default_open_wait() { kvp::kernel::sleep_ms(5000); }

std::u16string load_text(std::uint32_t id) {
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&load_text));
  return std::u16string(kvp::res::find_string(module, id));
}

// Asks whether to repeat a failed operation.
bool ask_retry(std::uint32_t textId) {
  kvp::usr::message_beep(kvp::MB_ICONHAND);
  // No window manager yet: the box has no owner. Cancel is the default
  // button, so that an unattended process does not retry for ever.
  const int answer = kvp::usr::message_box(nullptr, load_text(textId), load_text(kStrTitle),
                                           kvp::MB_RETRYCANCEL | kvp::MB_ICONHAND | kvp::MB_DEFBUTTON2);
  return answer == kvp::IDRETRY;
}

bool seek(kvp::HFILE file, std::uint32_t offset) {
  return kvp::file::set_file_pointer(file, offset, kvp::FILE_BEGIN) == static_cast<std::int64_t>(offset);
}

// Cuts the library's file at size; the size it follows is measured again.
bool cut_file(LmiLibrary* lib, std::uint32_t size) {
  lib->fileSize = -1;
  return seek(lib->file, size) && kvp::file::set_end_of_file(lib->file);
}

std::uint32_t block_count(const LmiLibrary* lib) { return (lib->end - lib->start) / kBlock; }

// ---- Free-list bits --------------------------------------------------------------

std::uint8_t* bitmap_byte(LmiLibrary* lib, std::uint32_t g) {
  return lib->freeLists[g / kBitsPerFreeList].bytes + kFreBitmap + (g % kBitsPerFreeList) / 8;
}
std::uint8_t bit_mask(std::uint32_t g) { return static_cast<std::uint8_t>(0x80u >> (g % kBitsPerFreeList % 8)); }

bool in_use(LmiLibrary* lib, std::uint32_t g) { return (*bitmap_byte(lib, g) & bit_mask(g)) != 0; }

void set_bit(LmiLibrary* lib, std::uint32_t g, bool used) {
  std::uint8_t* b = bitmap_byte(lib, g);
  const std::uint8_t m = bit_mask(g);
  const std::uint8_t v = used ? static_cast<std::uint8_t>(*b | m) : static_cast<std::uint8_t>(*b & ~m);
  if (v == *b) return;
  *b = v;
  used ? --lib->clearBits : ++lib->clearBits;
  lib->freeLists[g / kBitsPerFreeList].dirty = true;
  lib->freDirty = 1;
  if (!used && g < lib->scanFrom) lib->scanFrom = g;
}

std::uint32_t coverage(const LmiLibrary* lib) {
  return static_cast<std::uint32_t>(lib->freeLists.size()) * kBitsPerFreeList;
}

void count_clear_bits(LmiLibrary* lib) {
  std::uint32_t set = 0;
  for (const FreeList& f : lib->freeLists) {
    for (std::uint32_t i = 0; i < kBitsPerFreeList / 8; ++i) set += std::popcount(f.bytes[kFreBitmap + i]);
  }
  lib->clearBits = coverage(lib) - set;
}

// Links a new free-list block at block g (the first block past the last
// list's range) and writes both at once.
std::int32_t add_free_list(LmiLibrary* lib, std::uint32_t g) {
  const std::uint32_t offset = lib->start + g * kBlock;
  FreeList f{offset, false, nullptr, std::make_unique<std::uint8_t[]>(kBlock)};
  f.bytes = f.own.get();
  std::memset(f.bytes, 0, kBlock);
  put_magic(f.bytes, "FRE*");
  f.bytes[kFreBitmap] = 0x80;  // itself, the first block of its range
  FreeList& last = lib->freeLists.back();
  const std::uint32_t oldNext = get32(last.bytes + kFreNext);
  put32(last.bytes + kFreNext, offset);
  std::int32_t rc = write_at(lib, offset, f.bytes, kBlock);
  if (rc == 0) rc = write_at(lib, last.offset, last.bytes, kBlock);
  if (rc != 0) {
    put32(last.bytes + kFreNext, oldNext);
    return rc;
  }
  lib->freeLists.push_back(std::move(f));
  lib->clearBits += kBitsPerFreeList - 1;
  if (lib->end < offset + kBlock) lib->end = offset + kBlock;
  return 0;
}

// ---- Embedded libraries ------------------------------------------------------------

bool is_carrier(std::u16string_view extension) {
  return extension == u"exe" || extension == u"dll" || extension == u"ocx";
}

// Where the library of an open file starts and ends. The trailer, when there
// is one, stays in place: it is replaced only after the library changed.
std::int32_t locate_library(LmiLibrary* lib, std::u16string_view folded) {
  const std::int64_t size64 = kvp::file::file_size(lib->file);
  if (size64 < 0) return LMI_E_IO;
  const std::uint32_t size = size64 > kLastOffset ? kLastOffset : static_cast<std::uint32_t>(size64);
  lib->start = 0;
  lib->end = size;
  const std::u16string_view ext = extension_of(folded);
  if (!is_carrier(ext)) return 0;
  // The trailer ends where a certificate table would begin; the executables
  // of this platform are ELF images, which carry none.
  if (size >= kBlock) {
    const std::uint32_t at = size - kBlock;
    std::uint8_t t[8];
    std::uint32_t got = 0;
    const std::int32_t rc = read_at(lib, at, t, sizeof t, &got);
    if (rc != 0) return rc;
    if (got == sizeof t && magic_is(t, "TRL*")) {
      lib->start = get32(t + kTrlStart);
      lib->end = at;
      lib->trailer = 1;
      lib->trailerAt = at;
      return lib->start < at ? 0 : LMI_E_DAMAGED;
    }
  }
  if (ext == u"exe") lib->start = kvshared::os::process_values().stubSize;
  return lib->start <= size ? 0 : LMI_E_DAMAGED;
}

void set_node_sizes(LmiLibrary* lib) {
  const std::uint8_t* v = lib->header + kHdrVersion;
  const int d0 = get16(v) - u'0', d1 = get16(v + 2) - u'0';
  const bool big = d0 == 0 && d1 >= 2 && d1 <= 7;
  lib->nodeSize = big ? 3072 : 1024;
  lib->emptyNodeFree = lib->nodeSize - kNodeHeader;
  lib->firstDataPos = kRootOffset + lib->nodeSize;
}

bool product_matches(const std::uint8_t* header) {
  if (!magic_is(header, "HDR*")) return false;
  for (std::size_t i = 0; i < kProduct.size(); ++i) {
    if (get16(header + kHdrProduct + 2 * i) != kProduct[i]) return false;
  }
  return get16(header + kHdrProduct + 2 * kProduct.size()) == 0;
}

LmiLibrary* new_handle(kvstg_context* context) {
  void* memory = kvstg_alc(context, sizeof(LmiLibrary), nullptr);
  if (!memory) return nullptr;
  std::memset(memory, 0, sizeof(LmiLibrary));
  return new (memory) LmiLibrary();
}

void release_handle(LmiLibrary* lib) {
  kvstg_context* context = lib->context;
  lib->~LmiLibrary();
  kvstg_fee(context, lib);
}

kvp::HFILE open_file(const std::u16string& full, std::int32_t mode) {
  const std::uint32_t access = mode == LMI_MODE_READ ? kvp::GENERIC_READ : kvp::GENERIC_READ | kvp::GENERIC_WRITE;
  // Readers share with everyone; a writer keeps other writers out.
  const std::uint32_t share =
      mode == LMI_MODE_READ ? kvp::FILE_SHARE_READ | kvp::FILE_SHARE_WRITE : kvp::FILE_SHARE_READ;
  return kvp::file::create_file(full, access, share, kvp::OPEN_EXISTING, kvp::FILE_ATTRIBUTE_NORMAL);
}

// Fills the header area of a new library: header, first free-list block and an
// empty root node of 3072 bytes.
void build_new_library(std::uint8_t* area, std::uint16_t type, std::u16string_view comment) {
  std::memset(area, 0, kHeaderArea);
  put_magic(area, "HDR*");
  put_text(area + kHdrProduct, kProduct);
  put_text(area + kHdrVersion, kVersion);
  put32(area + kHdrCreated, static_cast<std::uint32_t>(now_seconds()));
  put16(area + kHdrType, type);
  put_text(area + kHdrComment, comment.substr(0, LMI_COMMENT_MAX));
  std::uint8_t* fre = area + kFreeListOffset;
  put_magic(fre, "FRE*");
  fre[kFreBitmap] = 0xFF;      // blocks 0 to 7
  fre[kFreBitmap + 1] = 0x80;  // block 8
  std::uint8_t* root = area + kRootOffset;
  put_magic(root, "NOD*");
  put16(root + kNodFree, 3072 - kNodeHeader);
}

}  // namespace

// ---- Text helpers -------------------------------------------------------------------

void put_text(std::uint8_t* p, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) put16(p + 2 * i, text[i]);
}

std::u16string get_text(const std::uint8_t* p, std::uint32_t units) {
  std::u16string s(units, u'\0');
  for (std::uint32_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(get16(p + 2 * i));
  return s;
}

std::u16string fold(std::u16string_view text) {
  std::u16string s(text);
  for (char16_t& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return s;
}

std::u16string fold(const char16_t* text) { return text ? fold(std::u16string_view(text)) : std::u16string(); }

std::u16string_view extension_of(std::u16string_view path, bool* has_dot) {
  const std::size_t sep = path.find_last_of(u"\\/:");
  const std::size_t dot = path.find_last_of(u'.');
  const bool found = dot != std::u16string_view::npos && (sep == std::u16string_view::npos || dot > sep);
  if (has_dot) *has_dot = found;
  return found ? path.substr(dot + 1) : std::u16string_view();
}

std::optional<std::u16string> find_library_file(std::u16string_view folded) {
  if (folded.empty()) return std::nullopt;
  return kvp::file::search_path(folded);
}

std::int32_t now_seconds() { return static_cast<std::int32_t>(kvp::clock::utc_seconds()); }

// ---- Seams -----------------------------------------------------------------------------

std::function<void()> set_open_retry_wait(std::function<void()> wait) {
  std::swap(g_open_wait, wait);
  return wait;
}

// ---- Block input and output ------------------------------------------------------------

std::int32_t read_at(LmiLibrary* lib, std::uint32_t offset, void* buffer, std::uint32_t n, std::uint32_t* got) {
  *got = 0;
  for (;;) {
    if (kvp::file::read_file_at(lib->file, offset, buffer, n, got)) return 0;
    if (!ask_retry(kStrDiskError)) return LMI_E_IO;
  }
}

namespace {

NodeSlot* slot_of(LmiLibrary* lib, std::uint32_t offset) {
  if (lib->mode == LMI_MODE_READ || offset < lib->start) return nullptr;
  if (lib->nodeSlots.empty()) lib->nodeSlots.resize(kNodeSlots);
  return &lib->nodeSlots[(offset - lib->start) / kBlock % kNodeSlots];
}

}  // namespace

NodeSlot* slot_holding(LmiLibrary* lib, std::uint32_t offset) {
  NodeSlot* s = slot_of(lib, offset);
  return s && s->offset == offset && s->bytes ? s : nullptr;
}

bool slot_read(LmiLibrary* lib, std::uint32_t offset, std::uint8_t* into) {
  NodeSlot* s = slot_holding(lib, offset);
  if (!s) return false;
  std::memcpy(into, s->bytes.get(), lib->nodeSize);
  return true;
}

void slot_store(LmiLibrary* lib, std::uint32_t offset, const std::uint8_t* bytes) {
  NodeSlot* s = slot_of(lib, offset);
  if (!s) return;
  if (!s->bytes) s->bytes = std::make_unique<std::uint8_t[]>(lib->nodeSize);
  if (s->bytes.get() != bytes) std::memcpy(s->bytes.get(), bytes, lib->nodeSize);
  s->offset = offset;
  s->indexed = false;
}

void slot_forget(LmiLibrary* lib, std::uint32_t offset, std::uint32_t n) {
  if (lib->nodeSlots.empty()) return;
  // Every node that begins in the range or reaches into it.
  const std::uint32_t from = offset >= lib->start + lib->nodeSize ? offset - lib->nodeSize + kBlock : lib->start;
  for (std::uint64_t at = from; at < static_cast<std::uint64_t>(offset) + n; at += kBlock) {
    NodeSlot* s = slot_of(lib, static_cast<std::uint32_t>(at));
    if (s && s->offset && s->offset < offset + n && s->offset + lib->nodeSize > offset) s->offset = 0;
  }
}

std::int32_t write_at(LmiLibrary* lib, std::uint32_t offset, const void* data, std::uint32_t n) {
  if (lib->trailerAt && offset < lib->trailerAt + kBlock && offset + n > lib->trailerAt) lib->trailerAt = 0;
  slot_forget(lib, offset, n);
  for (;;) {
    // A writer keeps other writers out, so the file's size changes only by
    // its own writes and cuts: it is measured once and then followed.
    if (lib->fileSize < 0) lib->fileSize = kvp::file::file_size(lib->file);
    const std::int64_t before = lib->fileSize;
    std::uint32_t done = 0;
    if (kvp::file::write_file_at(lib->file, offset, data, n, &done)) {
      if (before >= 0) lib->fileSize = std::max<std::int64_t>(before, std::int64_t{offset} + n);
      return 0;
    }
    lib->fileSize = -1;
    const std::uint32_t error = kvp::file::last_error();
    if (done < n && (done > 0 || error == kvp::ERROR_DISK_FULL)) {
      if (!ask_retry(kStrNoSpace)) return LMI_E_NOSPACE;
      // Take back what this write added to the file before repeating it.
      if (before >= 0 && static_cast<std::int64_t>(offset) + done > before) {
        cut_file(lib, static_cast<std::uint32_t>(before));
      }
    } else if (!ask_retry(kStrDiskError)) {
      return LMI_E_IO;
    }
  }
}

std::int32_t write_header(LmiLibrary* lib, std::uint32_t bytes) { return write_at(lib, lib->start, lib->header, bytes); }

bool is_data_offset(LmiLibrary* lib, std::uint32_t offset, std::uint32_t bytes) {
  if (offset < lib->start + lib->firstDataPos || (offset - lib->start) % kBlock != 0 ||
      offset > kLastOffset - (bytes - 1))
    return false;
  if (offset + bytes > lib->end && lib->mode == LMI_MODE_READ) {
    // Another handle may have written past the end seen at open.
    const std::int64_t size = kvp::file::file_size(lib->file);
    if (lib->trailer) {
      std::uint8_t t[8];
      std::uint32_t got = 0;
      if (size >= kBlock && size <= kLastOffset &&
          read_at(lib, static_cast<std::uint32_t>(size - kBlock), t, sizeof t, &got) == 0 && got == sizeof t &&
          magic_is(t, "TRL*") && get32(t + kTrlStart) == lib->start)
        lib->end = static_cast<std::uint32_t>(size - kBlock);
    } else if (size > lib->end && size <= kLastOffset) {
      lib->end = lib->start + static_cast<std::uint32_t>(size - lib->start) / kBlock * kBlock;
    }
  }
  return offset + bytes <= lib->end;
}

// ---- Free lists and allocation --------------------------------------------------------

std::int32_t load_free_lists(LmiLibrary* lib) {
  if (lib->freeListsLoaded) return 0;
  lib->freeLists.clear();
  std::uint8_t* first = lib->header + kFreeListOffset;
  if (!magic_is(first, "FRE*")) return LMI_E_DAMAGED;
  lib->freeLists.push_back(FreeList{lib->start + kFreeListOffset, false, first, nullptr});
  std::uint32_t next = get32(first + kFreNext);
  const std::uint32_t limit = block_count(lib) / kBitsPerFreeList + 1;
  while (next) {
    if (!is_data_offset(lib, next, kBlock) || lib->freeLists.size() > limit) return LMI_E_DAMAGED;
    FreeList f{next, false, nullptr, std::make_unique<std::uint8_t[]>(kBlock)};
    f.bytes = f.own.get();
    std::uint32_t got = 0;
    const std::int32_t rc = read_at(lib, next, f.bytes, kBlock, &got);
    if (rc != 0) return rc;
    if (got < kBlock || !magic_is(f.bytes, "FRE*")) return LMI_E_DAMAGED;
    next = get32(f.bytes + kFreNext);
    lib->freeLists.push_back(std::move(f));
  }
  lib->freeListsLoaded = true;
  lib->scanFrom = 0;
  count_clear_bits(lib);
  return 0;
}

std::int32_t allocate_blocks(LmiLibrary* lib, std::uint32_t count, bool contiguous, std::uint32_t* out) {
  if (count == 0) return 0;
  std::int32_t rc = load_free_lists(lib);
  if (rc != 0) return rc;
  if (!lib->appendMode) {
    const std::uint32_t n = block_count(lib);
    const std::uint32_t limit = std::min(n, coverage(lib));
    // Blocks past the end are clear in the bitmaps, the other clear bits are
    // free blocks: with too few of them there is nothing to look for.
    const std::uint32_t beyond = coverage(lib) - limit;
    const bool scan = lib->clearBits < beyond || lib->clearBits - beyond >= count;
    std::uint32_t found = 0;
    std::uint32_t firstFree = kNoPos;
    std::uint32_t g = scan ? lib->scanFrom : limit;
    while (g < limit && found < count) {
      if (g % 8 == 0 && g + 8 <= limit && *bitmap_byte(lib, g) == 0xFF) {
        g += 8;
        if (contiguous) found = 0;
        continue;
      }
      if (in_use(lib, g)) {
        if (contiguous) found = 0;
      } else {
        if (firstFree == kNoPos) firstFree = g;
        out[found++] = lib->start + g * kBlock;
      }
      ++g;
    }
    if (found == count) {
      for (std::uint32_t i = 0; i < count; ++i) set_bit(lib, (out[i] - lib->start) / kBlock, true);
      if (!contiguous) lib->scanFrom = g;
      return 0;
    }
    if (scan && !contiguous) lib->scanFrom = firstFree == kNoPos ? limit : firstFree;
    if (coverage(lib) < n) return LMI_E_FREECHAIN;
    lib->appendMode = 1;
  }
  // Append: the next blocks after the end of the library, in order.
  std::uint32_t g = block_count(lib);
  std::uint32_t taken = 0;
  auto undo = [&](std::uint32_t k) {
    for (std::uint32_t i = 0; i < k; ++i) set_bit(lib, (out[i] - lib->start) / kBlock, false);
  };
  while (taken < count) {
    const std::uint64_t offset = lib->start + static_cast<std::uint64_t>(g) * kBlock;
    if (offset + (kBlock - 1) > kLastOffset) {
      undo(taken);
      return LMI_E_NOSPACE;
    }
    if (g >= coverage(lib)) {
      if (g != coverage(lib)) {
        undo(taken);
        return LMI_E_FREECHAIN;
      }
      rc = add_free_list(lib, g);
      if (rc != 0) {
        undo(taken);
        return rc;
      }
      ++g;
      if (contiguous && taken) {
        undo(taken);  // the run may not straddle the new free-list block
        taken = 0;
      }
      continue;
    }
    set_bit(lib, g, true);
    out[taken++] = static_cast<std::uint32_t>(offset);
    ++g;
  }
  lib->end = std::max(lib->end, lib->start + g * kBlock);
  return 0;
}

std::int32_t free_blocks(LmiLibrary* lib, std::uint32_t offset, std::uint32_t count) {
  std::int32_t rc = load_free_lists(lib);
  if (rc != 0) return rc;
  slot_forget(lib, offset, count * kBlock);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = offset + i * kBlock;
    if (!is_data_offset(lib, at, kBlock)) return LMI_E_DAMAGED;
    const std::uint32_t g = (at - lib->start) / kBlock;
    if (g < coverage(lib)) set_bit(lib, g, false);
  }
  lib->blocksFreed = 1;
  return 0;
}

std::int32_t free_chain(LmiLibrary* lib, std::uint32_t first, std::uint32_t length) {
  std::uint32_t count = (length + kBlockData - 1) / kBlockData;
  std::uint32_t at = first;
  ChainReader r;
  reader_start(&r, 0, 0, lib->batch.get(), std::min(lib->batchBytes, kMaxRun));
  std::int32_t rc = load_free_lists(lib);
  if (rc != 0) return rc;
  while (count-- > 0 && at != 0) {
    if (!is_data_offset(lib, at, kBlock)) return LMI_E_DAMAGED;
    const std::uint8_t* block = nullptr;
    if (r.bufferBytes && at >= r.bufferOffset && at + kBlock <= r.bufferOffset + r.bufferBytes) {
      block = r.buffer + (at - r.bufferOffset);
    } else {
      std::uint32_t got = 0;
      rc = read_at(lib, at, r.buffer, r.capacity, &got);
      if (rc != 0) return rc;
      if (got < kBlock) return LMI_E_DAMAGED;
      r.bufferOffset = at;
      r.bufferBytes = got;
      block = r.buffer;
    }
    if (!magic_is(block, "DAT*")) return LMI_E_DAMAGED;
    const std::uint32_t next = get32(block + kDatNext);
    rc = free_blocks(lib, at, 1);
    if (rc != 0) return rc;
    at = next;
  }
  return 0;
}

std::int32_t write_free_lists(LmiLibrary* lib) {
  for (FreeList& f : lib->freeLists) {
    if (!f.dirty) continue;
    const std::int32_t rc = write_at(lib, f.offset, f.bytes, kBlock);
    if (rc != 0) return rc;
    f.dirty = false;
  }
  lib->freDirty = 0;
  return 0;
}

std::int32_t compact(LmiLibrary* lib) {
  if (!lib->blocksFreed) return 0;
  std::int32_t rc = load_free_lists(lib);
  if (rc != 0) return rc;
  auto marks_other = [&](std::size_t k) {
    const std::uint32_t own = (lib->freeLists[k].offset - lib->start) / kBlock;
    for (std::uint32_t i = 0; i < kBitsPerFreeList; ++i) {
      const std::uint32_t g = static_cast<std::uint32_t>(k) * kBitsPerFreeList + i;
      if (g != own && in_use(lib, g)) return true;
    }
    return false;
  };
  std::size_t k = lib->freeLists.size() - 1;
  while (k > 0 && !marks_other(k)) {
    const std::uint32_t own = (lib->freeLists[k].offset - lib->start) / kBlock;
    FreeList& before = lib->freeLists[k - 1];
    put32(before.bytes + kFreNext, 0);
    before.dirty = true;
    lib->freeLists.pop_back();
    if (own < coverage(lib)) set_bit(lib, own, false);
    --k;
  }
  std::uint32_t last = 0;
  for (std::uint32_t i = kBitsPerFreeList; i-- > 0;) {
    const std::uint32_t g = static_cast<std::uint32_t>(k) * kBitsPerFreeList + i;
    if (in_use(lib, g)) {
      last = g;
      break;
    }
  }
  rc = write_free_lists(lib);
  if (rc != 0) return rc;
  const std::uint32_t newEnd = lib->start + (last + 1) * kBlock;
  const std::int64_t size = kvp::file::file_size(lib->file);
  if (newEnd < lib->end || (!lib->trailer && size > newEnd)) {
    lib->end = std::min(lib->end, newEnd);
    if (!lib->trailer && !cut_file(lib, newEnd)) return LMI_E_IO;
  }
  if (lib->scanFrom > block_count(lib)) lib->scanFrom = block_count(lib);
  count_clear_bits(lib);
  lib->blocksFreed = 0;
  return 0;
}

namespace {

std::int32_t put_trailer(LmiLibrary* lib) {
  if (!lib->trailer || lib->trailerAt == lib->end) return 0;
  std::uint8_t t[kBlock] = {};
  put_magic(t, "TRL*");
  put32(t + kTrlStart, lib->start);
  const std::int32_t rc = write_at(lib, lib->end, t, kBlock);
  if (rc != 0) return rc;
  lib->trailerAt = lib->end;
  return cut_file(lib, lib->end + kBlock) ? 0 : LMI_E_IO;
}

}  // namespace

std::int32_t settle_changes(LmiLibrary* lib) {
  if (lib->mode == LMI_MODE_READ) return 0;
  const std::int32_t rc = write_free_lists(lib);
  const std::int32_t trc = put_trailer(lib);
  return rc != 0 ? rc : trc;
}

std::int32_t finish_changes(LmiLibrary* lib) {
  if (lib->mode == LMI_MODE_READ) return 0;
  std::int32_t rc = write_free_lists(lib);
  if (rc == 0) rc = compact(lib);
  const std::int32_t trc = put_trailer(lib);
  return rc != 0 ? rc : trc;
}

// ---- Streams ---------------------------------------------------------------------------

void reader_start(ChainReader* r, std::uint32_t first, std::uint32_t length, std::uint8_t* buffer,
                  std::uint32_t capacity) {
  r->next = first;
  r->remaining = first ? length : 0;
  r->at = nullptr;
  r->left = 0;
  r->buffer = buffer;
  r->capacity = capacity;
  r->bufferOffset = 0;
  r->bufferBytes = 0;
}

std::int32_t reader_read(LmiLibrary* lib, ChainReader* r, void* out, std::uint32_t n) {
  auto* dst = static_cast<std::uint8_t*>(out);
  std::uint32_t done = 0;
  while (done < n && r->remaining > 0) {
    if (r->left == 0) {
      const std::uint32_t at = r->next;
      if (at == 0) break;  // the chain ends before its length
      if (!is_data_offset(lib, at, kBlock)) return LMI_E_DAMAGED;
      const std::uint8_t* block;
      if (r->bufferBytes && at >= r->bufferOffset && at + kBlock <= r->bufferOffset + r->bufferBytes) {
        block = r->buffer + (at - r->bufferOffset);
      } else {
        std::uint32_t got = 0;
        const std::int32_t rc = read_at(lib, at, r->buffer, r->capacity, &got);
        if (rc != 0) return rc;
        if (got < kBlock) return LMI_E_DAMAGED;
        r->bufferOffset = at;
        r->bufferBytes = got;
        block = r->buffer;
      }
      const std::uint32_t used = get16(block + kDatUsed);
      if (!magic_is(block, "DAT*") || used > kBlockData) return LMI_E_DAMAGED;
      r->next = get32(block + kDatNext);
      r->at = block + kDatBytes;
      r->left = used;
      if (used == 0 && r->next == 0) break;
      continue;
    }
    const std::uint32_t take = std::min({n - done, r->left, r->remaining});
    std::memcpy(dst + done, r->at, take);
    r->at += take;
    r->left -= take;
    r->remaining -= take;
    done += take;
  }
  return static_cast<std::int32_t>(done);
}

void writer_start(ChainWriter* w) {
  w->first = 0;
  w->length = 0;
  w->batchCount = 0;
  w->lastFree = 0;
  w->lastOffset = 0;
  w->blocks.clear();
}

std::int32_t writer_write(LmiLibrary* lib, ChainWriter* w, const void* data, std::uint32_t n) {
  if (static_cast<std::uint64_t>(w->length) + n > kLastOffset) return LMI_E_NOSPACE;
  const auto* src = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    if (w->batchCount > 0 && w->lastFree > 0) {
      std::uint8_t* block = lib->batch.get() + (w->batchCount - 1) * kBlock;
      const std::uint32_t used = get16(block + kDatUsed);
      const std::uint32_t take = std::min(n, w->lastFree);
      std::memcpy(block + kDatBytes + used, src, take);
      put16(block + kDatUsed, used + take);
      w->lastFree -= take;
      w->length += take;
      src += take;
      n -= take;
      continue;
    }
    if (w->batchCount == lib->batchCapacity) {
      const std::int32_t rc = writer_flush(lib, w);
      if (rc != 0) return rc;
    }
    std::uint8_t* block = lib->batch.get() + w->batchCount * kBlock;
    std::memset(block, 0, kBlock);
    put_magic(block, "DAT*");
    ++w->batchCount;
    w->lastFree = kBlockData;
  }
  return 0;
}

std::int32_t writer_flush(LmiLibrary* lib, ChainWriter* w) {
  const std::uint32_t count = w->batchCount;
  if (count == 0) return 0;
  std::vector<std::uint32_t> offsets(count);
  std::int32_t rc = allocate_blocks(lib, count, false, offsets.data());
  if (rc != 0) return rc;
  w->blocks.insert(w->blocks.end(), offsets.begin(), offsets.end());
  std::uint8_t* batch = lib->batch.get();
  for (std::uint32_t i = 0; i < count; ++i) put32(batch + i * kBlock + kDatNext, i + 1 < count ? offsets[i + 1] : 0);
  for (std::uint32_t i = 0; i < count;) {
    std::uint32_t j = i;
    while (j + 1 < count && offsets[j + 1] == offsets[j] + kBlock && (j + 2 - i) * kBlock <= kMaxRun) ++j;
    rc = write_at(lib, offsets[i], batch + i * kBlock, (j - i + 1) * kBlock);
    if (rc != 0) return rc;
    i = j + 1;
  }
  if (w->lastOffset) {
    put32(w->lastBlock + kDatNext, offsets[0]);
    rc = write_at(lib, w->lastOffset, w->lastBlock, kBlock);
    if (rc != 0) return rc;
  }
  std::memcpy(w->lastBlock, batch + (count - 1) * kBlock, kBlock);
  w->lastOffset = offsets[count - 1];
  if (!w->first) w->first = offsets[0];
  w->batchCount = 0;
  w->lastFree = 0;
  return 0;
}

std::int32_t writer_discard(LmiLibrary* lib, ChainWriter* w) {
  std::int32_t rc = 0;
  for (std::uint32_t at : w->blocks) {
    const std::int32_t r = free_blocks(lib, at, 1);
    if (r != 0 && rc == 0) rc = r;
  }
  writer_start(w);
  return rc;
}

// ---- Handles -----------------------------------------------------------------------

LmiLibrary* open_library(kvstg_context* context, std::u16string_view path, std::int32_t mode, std::uint32_t batchSize) {
  if (!context || path.empty()) return nullptr;
  if (mode != LMI_MODE_READ && mode != LMI_MODE_READWRITE && mode != LMI_MODE_WRITE) return nullptr;
  if (batchSize == 0) batchSize = kDefaultBatch;
  if (batchSize < kBlock) return nullptr;
  batchSize = std::min(batchSize, kMaxBatch);
  const std::u16string folded = fold(path);
  const std::optional<std::u16string> full = find_library_file(folded);
  if (!full) return nullptr;
  kvp::HFILE file = open_file(*full, mode);
  if (file == kvp::INVALID_HANDLE_VALUE && mode != LMI_MODE_READ &&
      kvp::file::file_attributes(*full) != kvp::INVALID_FILE_ATTRIBUTES) {
    if (g_open_wait) {
      g_open_wait();
    } else {
      default_open_wait();
    }
    file = open_file(*full, mode);
  }
  if (file == kvp::INVALID_HANDLE_VALUE) return nullptr;
  LmiLibrary* lib = new_handle(context);
  if (!lib) {
    kvp::file::close_handle(file);
    return nullptr;
  }
  lib->context = context;
  lib->file = file;
  lib->mode = mode;
  auto fail = [&]() -> LmiLibrary* {
    kvp::file::close_handle(lib->file);
    release_handle(lib);
    return nullptr;
  };
  try {
    lib->path = *full;
    if (locate_library(lib, folded) != 0) return fail();
    std::uint32_t got = 0;
    if (read_at(lib, lib->start, lib->header, kFirstRead, &got) != 0 || got < kFirstRead) return fail();
    if (!product_matches(lib->header)) return fail();
    set_node_sizes(lib);
    if (lib->nodeSize == 3072) {
      if (read_at(lib, lib->start + kFirstRead, lib->header + kFirstRead, kHeaderArea - kFirstRead, &got) != 0 ||
          got < kHeaderArea - kFirstRead)
        return fail();
    }
    if (lib->end < lib->start + lib->firstDataPos) return fail();
    lib->end = lib->start + (lib->end - lib->start) / kBlock * kBlock;
    // The comment field always ends in a terminator in memory.
    put16(lib->header + kHdrComment + kHdrCommentBytes - 2, 0);
    lib->batchBytes = batchSize;
    lib->batchCapacity = batchSize / kBlock;
    lib->batch = std::make_unique<std::uint8_t[]>((batchSize + kBlock - 1) / kBlock * kBlock);
    lib->nodeCache = std::make_unique<std::uint8_t[]>(lib->nodeSize);
    lib->currentNode = lib->header + kRootOffset;
    lib->currentNodeOffset = lib->start + kRootOffset;
  } catch (...) {
    return fail();
  }
  return lib;
}

std::int32_t close_library(LmiLibrary* lib, bool force) {
  std::int32_t rc = 0;
  if (lib->entry.mode) rc = close_entry(lib);
  if (rc == 0 || force) {
    const std::int32_t r = finish_changes(lib);
    if (rc == 0) rc = r;
  }
  if (!force && (rc != 0 || lib->cached)) return rc;
  if (lib->mode != LMI_MODE_READ) kvp::file::flush_file_buffers(lib->file);
  kvp::file::close_handle(lib->file);
  release_handle(lib);
  return rc;
}

std::int32_t create_library(kvstg_context* context, std::u16string_view path, std::u16string_view comment) {
  if (!context) return LMI_E_NOCONTEXT;
  if (path.empty()) return LMI_E_BADARG;
  std::u16string folded = fold(path);
  bool dot = false;
  const std::u16string ext(extension_of(folded, &dot));
  std::uint16_t type;
  if (!dot) {
    folded += u".kvl";
    type = LMI_TYPE_SOURCE;
  } else if (ext == u"kvd") {
    type = LMI_TYPE_COMPILED;
  } else if (ext == u"kvl") {
    type = LMI_TYPE_SOURCE;
  } else if (ext == u"tmp") {
    type = LMI_TYPE_TEMPORARY;
  } else {
    return LMI_E_BADARG;
  }
  if (folded.find_first_of(u"*?") != std::u16string::npos) return LMI_E_BADARG;
  const std::optional<std::u16string> full = kvp::file::full_path_name(folded);
  if (!full || !kvp::file::host_path(*full)) return LMI_E_BADARG;
  const std::size_t sep = full->find_last_of(u'\\');
  if (sep == std::u16string::npos || sep + 1 >= full->size()) return LMI_E_BADARG;
  if (kvp::file::file_attributes(*full) != kvp::INVALID_FILE_ATTRIBUTES) return LMI_E_EXISTS;
  // Missing folders on the way (the drive root is always there).
  for (std::size_t i = full->find(u'\\', 3); i != std::u16string::npos && i <= sep; i = full->find(u'\\', i + 1)) {
    const std::u16string folder = full->substr(0, i);
    if (kvp::file::file_attributes(folder) == kvp::INVALID_FILE_ATTRIBUTES && !kvp::file::create_directory(folder))
      return LMI_E_IO;
  }
  const kvp::HFILE file = kvp::file::create_file(*full, kvp::GENERIC_READ | kvp::GENERIC_WRITE, kvp::FILE_SHARE_READ,
                                                 kvp::CREATE_NEW, kvp::FILE_ATTRIBUTE_NORMAL);
  if (file == kvp::INVALID_HANDLE_VALUE) {
    return kvp::file::last_error() == kvp::ERROR_FILE_EXISTS ? LMI_E_EXISTS : LMI_E_IO;
  }
  auto lib = std::make_unique<LmiLibrary>();
  lib->file = file;
  lib->mode = LMI_MODE_WRITE;
  build_new_library(lib->header, type, comment);
  const std::int32_t rc = write_at(lib.get(), 0, lib->header, kHeaderArea);
  kvp::file::close_handle(file);
  if (rc != 0) {
    kvp::file::delete_file(*full);
    return LMI_E_CREATE;
  }
  return 0;
}

std::int32_t binary_type(std::u16string_view path) {
  const std::u16string folded = fold(path);
  const std::optional<std::u16string> full = find_library_file(folded);
  if (!full) return -1;
  auto lib = std::make_unique<LmiLibrary>();
  lib->file = open_file(*full, LMI_MODE_READ);
  if (lib->file == kvp::INVALID_HANDLE_VALUE) return -1;
  std::int32_t result = -1;
  std::uint8_t head[8];
  std::uint32_t got = 0;
  if (locate_library(lib.get(), folded) == 0 && read_at(lib.get(), lib->start, head, sizeof head, &got) == 0 &&
      got == sizeof head && magic_is(head, "HDR*")) {
    if (head[4] == 'K' && head[5] == 0) {
      result = 0;
    } else if (head[4] == 'K' && head[5] == 'y') {
      result = 1;
    }
  }
  kvp::file::close_handle(lib->file);
  return result;
}

}  // namespace kvshared::libfile
