#pragma once
// For the builder's tests: the hand-computed fixtures of tests/fixtures/builder.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/libbuilder/bytes.h"
#include "tools/libbuilder/group.h"

namespace kvbuild::testing {

// The catalogue the hand-computed fixtures were computed for: the standard
// one with the user object and every class above it declaring no fields or
// methods, so that a class made from the user object numbers its own from 0.
inline const SystemCatalog& fixture_catalog() {
  static const SystemCatalog catalog = [] {
    SystemCatalog c = SystemCatalog::standard();
    for (SystemClass& k : c.classes) {
      if (k.word == 0x4077 || k.word == 0x407B || k.word == 0x407C || k.word == 0x407D || k.word == 0x4080) {
        k.fields.clear();
        k.prototypes.clear();
      }
    }
    return c;
  }();
  return catalog;
}
inline BuildOptions fixture_options() {
  BuildOptions o;
  o.catalog = &fixture_catalog();
  return o;
}

// The bytes of a fixture file: hexadecimal pairs, "#" to the end of a line
// is a comment.
inline Bytes fixture(const std::string& name) {
  const char* root = std::getenv("KV_TEST_FIXTURES");
  std::string path = std::string(root ? root : "tests/fixtures") + "/builder/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << "missing fixture " << path;
  Bytes out;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string w;
    while (words >> w) out.push_back(static_cast<std::uint8_t>(std::stoul(w, nullptr, 16)));
  }
  return out;
}

// Hex text of bytes, 16 a line, for readable failures.
inline std::string hex(const Bytes& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    s += digits[b[i] >> 4];
    s += digits[b[i] & 15];
    s += (i % 16 == 15) ? '\n' : ' ';
  }
  return s;
}

// Walks a compiled entry for the tests' checks (bounds-checked by gtest).
struct Cursor {
  explicit Cursor(const Bytes& b) : b(b) {}
  const Bytes& b;
  std::size_t at = 0;

  std::uint16_t u16() {
    EXPECT_LE(at + 2, b.size());
    if (at + 2 > b.size()) return 0;
    std::uint16_t v = get_u16(b, at);
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    std::uint32_t lo = u16();
    return lo | (static_cast<std::uint32_t>(u16()) << 16);
  }
  void skip(std::size_t n) { at += n; }

  struct Pool {
    Bytes data;
    std::vector<std::array<std::uint32_t, 3>> mapping;  // offset, type, count
    std::u16string text(std::uint32_t offset) const {
      std::u16string s;
      for (std::size_t i = offset & 0x7FFFFFFF; i + 1 < data.size(); i += 2) {
        char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (!c) break;
        s += c;
      }
      return s;
    }
  };
  Pool pool() {
    Pool p;
    std::uint32_t d = u32(), m = u32();
    EXPECT_LE(at + d + m, b.size());
    p.data.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + d));
    at += d;
    for (std::uint32_t i = 0; i < m / 8; ++i) {
      std::uint32_t off = u32();
      std::uint32_t type = u16();
      std::uint32_t count = u16();
      p.mapping.push_back({off, type, count});
    }
    return p;
  }
  struct Entry {
    std::uint16_t flags, reserved;
    std::uint32_t array_def, name, value;
    std::uint16_t style, type;
  };
  struct Block {
    std::uint16_t lookup_growth, pool_growth, buckets;
    Pool pool;
    std::vector<Entry> entries;
  };
  Block looksym() {
    Block k;
    k.lookup_growth = u16();
    k.pool_growth = u16();
    k.buckets = u16();
    k.pool = pool();
    std::uint16_t length = u16();
    EXPECT_EQ(length % 20, 0);
    for (std::uint16_t i = 0; i < length / 20; ++i) {
      Entry e;
      e.flags = u16();
      e.reserved = u16();
      e.array_def = u32();
      e.name = u32();
      e.value = u32();
      e.style = u16();
      e.type = u16();
      k.entries.push_back(e);
    }
    return k;
  }
};

// The parts of a compiled entry up to the class-definition records.
struct EntryHead {
  std::uint32_t version;
  std::uint16_t object_type, marker;
  std::vector<std::array<std::uint16_t, 6>> symbols;  // name low, name high, first, second, third, flags
  Cursor::Pool pool;
  Cursor::Block shared;
  Cursor::Pool names, signatures;
  Cursor::Block classes, items;
  std::vector<std::array<std::uint16_t, 4>> slots;  // slot word, class word, words at 4 and 6
  std::vector<std::array<std::uint16_t, 16>> defs;
  std::size_t bodies_at;

  static EntryHead read(const Bytes& b) {
    EntryHead h;
    Cursor c(b);
    h.version = c.u32();
    h.object_type = c.u16();
    h.marker = c.u16();
    c.skip(16);
    std::uint16_t n = c.u16();
    for (std::uint16_t i = 0; i < n; ++i) {
      std::array<std::uint16_t, 6> s;
      for (auto& w : s) w = c.u16();
      h.symbols.push_back(s);
    }
    h.pool = c.pool();
    h.shared = c.looksym();
    std::uint16_t slots = c.u16(), defs = c.u16();
    h.names = c.pool();
    h.signatures = c.pool();
    h.classes = c.looksym();
    h.items = c.looksym();
    for (std::uint16_t i = 0; slots && i < slots; ++i) {
      std::array<std::uint16_t, 4> s;
      for (auto& w : s) w = c.u16();
      c.skip(8);
      h.slots.push_back(s);
    }
    for (std::uint16_t i = 0; slots && i < defs; ++i) {
      std::array<std::uint16_t, 16> d;
      for (auto& w : d) w = c.u16();
      h.defs.push_back(d);
    }
    h.bodies_at = c.at;
    return h;
  }
};

}  // namespace kvbuild::testing
