// Source-control data: the raw stream and the pairs of entry name and
// version text in it.
//
// Readers never change the library. A writer reads the whole stream first:
// one that reads short stops the change (its list would be cut); one that
// reads whole but does not begin with "SCC*" is dropped and its blocks
// freed. The new stream is written before the header points to it, and the
// old blocks are freed after that, so a failed write leaves the old stream.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/libexport/libexport.h"
#include "base/libfile/library.h"
#include "base/strings/kvstgstr.h"

using namespace kvshared::libfile;

namespace {

constexpr std::uint32_t kReadAhead = 16384;

struct Pair {
  std::u16string name;
  std::u16string version;
};

// The stream as the header gives it: 0 and the bytes, LMI_E_NOTFOUND when
// there is none, LMI_E_IO when it reads short, or the code of a failed read.
// The length comes from the file, so the bytes are kept as they arrive, in
// pieces: a damaged header claiming gigabytes makes no buffer of that size.
std::int32_t read_stream(LmiLibrary* lib, std::vector<std::uint8_t>* out) {
  out->clear();
  const std::uint32_t first = get32(lib->header + kHdrSccFirst);
  const std::uint32_t length = get32(lib->header + kHdrSccLength);
  if (first == 0 || length == 0) return LMI_E_NOTFOUND;
  std::vector<std::uint8_t> buffer(kReadAhead);
  ChainReader r;
  reader_start(&r, first, length, buffer.data(), kReadAhead);
  while (out->size() < length) {
    const std::size_t at = out->size();
    const auto want = static_cast<std::uint32_t>(std::min<std::size_t>(kReadAhead, length - at));
    out->resize(at + want);
    const std::int32_t n = reader_read(lib, &r, out->data() + at, want);
    out->resize(at + (n > 0 ? static_cast<std::size_t>(n) : 0));
    if (n < 0) return n;
    if (n == 0) break;
  }
  if (out->size() < length) return LMI_E_IO;
  return 0;
}

bool is_scc(const std::vector<std::uint8_t>& s) {
  return s.size() >= 4 && s[0] == 'S' && s[1] == 'C' && s[2] == 'C' && s[3] == '*';
}

// The pairs after "SCC*"; a pair cut off at the end is left out.
std::vector<Pair> parse(const std::vector<std::uint8_t>& s) {
  std::vector<Pair> pairs;
  std::size_t at = 4;
  auto text = [&](std::u16string* out) {
    out->clear();
    while (at + 1 < s.size()) {
      const char16_t c = static_cast<char16_t>(s[at] | (s[at + 1] << 8));
      at += 2;
      if (c == 0) return true;
      out->push_back(c);
    }
    return false;
  };
  Pair p;
  while (at < s.size() && text(&p.name) && text(&p.version)) pairs.push_back(p);
  return pairs;
}

std::vector<std::uint8_t> serialize(const std::vector<Pair>& pairs) {
  std::vector<std::uint8_t> s{'S', 'C', 'C', '*'};
  auto put = [&](const std::u16string& t) {
    for (char16_t c : t) {
      s.push_back(static_cast<std::uint8_t>(c));
      s.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    s.push_back(0);
    s.push_back(0);
  };
  for (const Pair& p : pairs) {
    put(p.name);
    put(p.version);
  }
  return s;
}

// Writes data as the library's stream, points the header to it and frees
// the blocks of the stream it replaces (when that one was readable).
std::int32_t replace_stream(LmiLibrary* lib, const std::uint8_t* data, std::uint32_t length, bool freeOld,
                            std::int32_t shortWrite) {
  const std::uint32_t oldFirst = get32(lib->header + kHdrSccFirst);
  const std::uint32_t oldLength = get32(lib->header + kHdrSccLength);
  lib->appendMode = 0;
  ChainWriter w;
  writer_start(&w);
  std::int32_t rc = length ? writer_write(lib, &w, data, length) : 0;
  if (rc == 0) rc = writer_flush(lib, &w);
  if (rc == 0) {
    put32(lib->header + kHdrSccFirst, w.first);
    put32(lib->header + kHdrSccLength, w.length);
    rc = write_header(lib, kHeaderBytes);
    if (rc != 0) {
      put32(lib->header + kHdrSccFirst, oldFirst);
      put32(lib->header + kHdrSccLength, oldLength);
    }
  }
  if (rc != 0) {
    writer_discard(lib, &w);
    return shortWrite;
  }
  if (freeOld && oldFirst) rc = free_chain(lib, oldFirst, oldLength);
  return rc;
}

std::int32_t close_with(LmiLibrary* lib, std::int32_t rc) {
  const std::int32_t c = close_library(lib, true);
  return rc != 0 ? rc : c;
}

std::int32_t check_args(kvstg_context* context, const char16_t* path) {
  if (view(path).empty()) return LMI_E_BADARG;
  if (!context) return LMI_E_NOCONTEXT;
  return 0;
}

// The pairs of the library at path, for a reader.
std::int32_t read_pairs(kvstg_context* context, const char16_t* path, std::vector<Pair>* pairs) {
  LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READ, 0);
  if (!lib) return LMI_E_IO;
  std::vector<std::uint8_t> s;
  std::int32_t rc = read_stream(lib, &s);
  if (rc == 0 && !is_scc(s)) rc = LMI_E_NOTFOUND;
  if (rc == 0) *pairs = parse(s);
  return close_with(lib, rc);
}

// Reads the pairs of the library at path, lets change have them, and writes
// them back as the new stream. change returns 0 or a code that stops.
template <typename F>
std::int32_t rewrite_pairs(kvstg_context* context, const char16_t* path, F&& change) {
  LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READWRITE, 0);
  if (!lib) return LMI_E_IO;
  std::vector<std::uint8_t> s;
  std::int32_t rc = read_stream(lib, &s);
  const bool readable = rc == 0;
  if (rc == LMI_E_NOTFOUND) rc = 0;
  if (rc != 0) return close_with(lib, rc);
  std::vector<Pair> pairs = readable && is_scc(s) ? parse(s) : std::vector<Pair>{};
  rc = change(pairs);
  if (rc != 0) return close_with(lib, rc);
  const std::vector<std::uint8_t> out = serialize(pairs);
  rc = replace_stream(lib, out.data(), static_cast<std::uint32_t>(out.size()), readable, LMI_E_DAMAGED);
  return close_with(lib, rc);
}

bool same_name(const std::u16string& a, const std::u16string& b) { return fold(a) == fold(b); }

void set_pair(std::vector<Pair>& pairs, const std::u16string& name, const std::u16string& version) {
  const std::u16string folded = fold(name);
  std::erase_if(pairs, [&](const Pair& p) { return same_name(p.name, folded); });
  pairs.push_back(Pair{folded, version});
}

char16_t* copy_of(kvstg_context* context, const std::u16string& text) {
  return kvstg_strdup(context, text.c_str(), nullptr);
}

}  // namespace

extern "C" {

std::int32_t LMI_GetSCCDataBuffer(LmiLibrary* library, void* buffer) {
  if (!library) return LMI_E_NOHANDLE;
  if (!buffer) return LMI_E_NOBUFFER;
  if (library->entry.mode || library->busy) return LMI_E_BUSY;
  if (library->mode != LMI_MODE_READ) return LMI_E_NOTREAD;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::vector<std::uint8_t> s;
    const std::int32_t rc = read_stream(library, &s);
    if (rc == LMI_E_NOTFOUND) return LMI_E_IO;
    if (rc != 0) return rc;
    std::memcpy(buffer, s.data(), s.size());
    return 0;
  });
}

std::int32_t LMI_SetSCCDataBuffer(kvstg_context* context, const char16_t* path, const void* data,
                                  std::uint32_t length) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (!data) return LMI_E_NOBUFFER;
  if (length == 0) return LMI_E_NOLENGTH;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READWRITE, 0);
    if (!lib) return LMI_E_IO;
    // Only a chain that reads whole is freed: a damaged one may reach into
    // blocks of others.
    std::vector<std::uint8_t> old;
    const bool readable = read_stream(lib, &old) == 0;
    const std::int32_t rc = replace_stream(lib, static_cast<const std::uint8_t*>(data), length, readable, LMI_E_IO);
    return close_with(lib, rc);
  });
}

std::int32_t LMI_DeleteSccMetadata(kvstg_context* context, const char16_t* path) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    LmiLibrary* lib = open_library(context, view(path), LMI_MODE_READWRITE, 0);
    if (!lib) return LMI_E_IO;
    std::vector<std::uint8_t> old;
    const bool readable = read_stream(lib, &old) == 0;
    const std::uint32_t first = get32(lib->header + kHdrSccFirst);
    const std::uint32_t length = get32(lib->header + kHdrSccLength);
    put32(lib->header + kHdrSccFirst, 0);
    put32(lib->header + kHdrSccLength, 0);
    std::int32_t rc = write_header(lib, kHeaderBytes);
    if (rc == 0 && readable) rc = free_chain(lib, first, length);
    return close_with(lib, rc);
  });
}

std::int32_t LMI_ListSccMetadata(kvstg_context* context, const char16_t* path, shlist* list, std::int32_t withLibrary) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (!list) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::vector<Pair> pairs;
    const std::int32_t rc = read_pairs(context, path, &pairs);
    if (rc != 0) return rc;
    for (const Pair& p : pairs) {
      auto* item = static_cast<LmiSccItem*>(kvstg_alc(context, sizeof(LmiSccItem), nullptr));
      if (!item) return LMI_E_IO;
      std::memset(item, 0, sizeof *item);
      item->name = copy_of(context, p.name);
      item->version = copy_of(context, p.version);
      if (withLibrary) item->libraryPath = kvstg_strdup(context, path, nullptr);
      if (!shlist_insert(list, item)) return LMI_E_IO;
    }
    return 0;
  });
}

std::int32_t LMI_GetEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name,
                                 char16_t* version) {
  if (version) version[0] = 0;
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (view(name).empty() || !version) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::vector<Pair> pairs;
    const std::int32_t rc = read_pairs(context, path, &pairs);
    if (rc != 0) return rc;
    const std::u16string folded = fold(name);
    for (const Pair& p : pairs) {
      if (p.name != folded) continue;
      const std::size_t n = std::min<std::size_t>(p.version.size(), LMI_VERSION_CHARS - 1);
      std::copy_n(p.version.data(), n, version);
      version[n] = 0;
      return 0;
    }
    return LMI_E_NOTFOUND;
  });
}

std::int32_t LMI_SetEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name,
                                 const char16_t* version) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (view(name).empty() || !version) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&] {
    return rewrite_pairs(context, path, [&](std::vector<Pair>& pairs) {
      set_pair(pairs, name, version);
      return 0;
    });
  });
}

std::int32_t LMI_SetEntryVersionList(kvstg_context* context, const char16_t* path, shlist* list) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (!list) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&] {
    const std::u16string library = fold(path);
    std::vector<const LmiSccItem*> items;
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
      const auto* item = static_cast<const LmiSccItem*>(e);
      if (item->libraryPath && fold(item->libraryPath) == library && item->state == 0 &&
          (item->flags & LMI_SCC_APPLY) && !view(item->name).empty() && item->version)
        items.push_back(item);
    }
    if (items.empty()) return 0;
    return rewrite_pairs(context, path, [&](std::vector<Pair>& pairs) {
      for (const LmiSccItem* item : items) set_pair(pairs, item->name, item->version);
      return 0;
    });
  });
}

std::int32_t LMI_DeleteEntryVersion(kvstg_context* context, const char16_t* path, const char16_t* name) {
  if (std::int32_t rc = check_args(context, path)) return rc;
  if (view(name).empty()) return LMI_E_BADARG;
  return guarded<std::int32_t>(LMI_E_IO, [&] {
    return rewrite_pairs(context, path, [&](std::vector<Pair>& pairs) -> std::int32_t {
      const std::u16string folded = fold(name);
      return std::erase_if(pairs, [&](const Pair& p) { return same_name(p.name, folded); }) ? 0 : LMI_E_NOTFOUND;
    });
  });
}

}  // extern "C"
