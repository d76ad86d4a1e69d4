// Syntax-information records as a tool outside the engine reads them: the
// record tables by field, records by field name, and dumps of records for
// the Python reader (engine/api/inforecords_check.py) with their golden
// bytes. A test that includes this defines KV_API_SOURCE, KV_API_OUT and
// KV_API_TESTDATA (see engine/api/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "engine/definition/info/rpinforecords.h"

namespace rpinfodump {

inline std::string Narrow(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += static_cast<char>(*s);
  return out;
}

// A record table as a tool reads it: every field's offset, width and kind.
struct Layout {
  struct Field {
    std::string name;
    std::uint32_t offset, width;
    RPInfoKind kind;
  };
  std::string name;
  std::vector<Field> fields;
  std::uint32_t size = 0;
  template <typename Fields>
  Layout(std::string n, const Fields& table) : name(std::move(n)) {
    for (const RPInfoField& f : table) {
      fields.push_back({std::string(f.name), size, rpInfoWidth(f, RP_INFO_POINTER), f.kind});
      size += fields.back().width;
    }
  }
  std::uint32_t Off(std::string_view field) const {
    for (const Field& f : fields)
      if (f.name == field) return f.offset;
    ADD_FAILURE() << "no field " << field;
    return 0;
  }
};

// A record of a layout: fields by name.
struct Record {
  const Layout* layout;
  std::vector<std::uint8_t> bytes;
  explicit Record(const Layout& l) : layout(&l), bytes(l.size, 0xFF) {}
  std::uint64_t Get(std::string_view name, std::uint32_t width) const {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= std::uint64_t{bytes[layout->Off(name) + i]} << (8 * i);
    return v;
  }
  std::uint32_t Value(std::string_view name) const { return static_cast<std::uint32_t>(Get(name, 4)); }
  std::uint16_t U16(std::string_view name) const { return static_cast<std::uint16_t>(Get(name, 2)); }
  std::string Text(std::string_view name) const {
    const auto* p = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(Get(name, RP_INFO_POINTER)));
    return p ? Narrow(p) : "<null>";
  }
  bool Zero(std::uint32_t from, std::uint32_t to) const {
    for (std::uint32_t i = from; i < to; ++i)
      if (bytes[i]) return false;
    return true;
  }
};

inline std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

inline std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Records dumped for the Python checker, which unpacks each at the
// published offsets, and their golden bytes. Addresses are replaced by ids
// numbered in field order from 1 (0 for none); the texts behind the ids go
// with the dump.
class Dump {
 public:
  void Table(const Layout& layout) {
    static constexpr const char* kKinds[] = {"text", "pointer", "value", "flag", "u16",
                                             "byte", "gap",     "reserved", "chars"};
    if (layout_) json_ += "]}, ";
    layout_ = &layout;
    first_ = true;
    json_ += "{\"name\": " + Json(layout.name) + ", \"size\": " + std::to_string(layout.size) + ", \"fields\": [";
    for (const Layout::Field& f : layout.fields)
      json_ += std::string(&f == layout.fields.data() ? "" : ", ") + "[" + Json(f.name) + ", " +
               std::to_string(f.offset) + ", " + std::to_string(f.width) + ", \"" + kKinds[static_cast<int>(f.kind)] +
               "\"]";
    json_ += "], \"records\": [";
  }
  // describe gives the definition's answer for a text field, or none to
  // leave it out; extra holds further members ("numbers", "chars").
  // Pointer fields that address no text (arrays, objects) are opaque.
  void Add(const std::string& name, Record rec, const std::function<const char*(const Layout::Field&)>& describe,
           const std::string& extra = "", std::initializer_list<std::string_view> opaque = {}) {
    std::string texts, described;
    std::uint64_t next = 1;
    for (const Layout::Field& f : layout_->fields) {
      if (f.kind != RPInfoKind::Text && f.kind != RPInfoKind::Pointer) continue;
      const std::uint64_t address = rec.Get(f.name, f.width);
      const std::uint64_t id = address ? next++ : 0;
      for (std::uint32_t i = 0; i < f.width; ++i) rec.bytes[f.offset + i] = static_cast<std::uint8_t>(id >> (8 * i));
      const bool isText = std::find(opaque.begin(), opaque.end(), f.name) == opaque.end();
      if (id && isText) {
        const auto* text = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(address));
        texts += std::string(texts.empty() ? "" : ", ") + "\"" + std::to_string(id) + "\": " + Json(Narrow(text));
      }
      if (f.kind != RPInfoKind::Text || !describe) continue;
      if (const char* answer = describe(f))
        described += std::string(described.empty() ? "" : ", ") + Json(f.name) + ": " + Json(answer);
    }
    json_ += std::string(first_ ? "" : ", ") + "{\"object\": " + Json(name) + ", \"hex\": \"" + Hex(rec.bytes) +
             "\", \"texts\": {" + texts + "}, \"describe\": {" + described + "}" + extra + "}";
    golden_ += layout_->name + " " + name + " " + Hex(rec.bytes) + "\n";
    first_ = false;
  }
  // The dump checked by the Python reader, the bytes against the golden
  // file (written anew with KV_UPDATE_GOLDEN).
  void Check(const std::string& name, const std::string& goldenFile) {
    const std::string json = "{\"tables\": [" + json_ + "]}]}\n";
    const std::string dump = std::string(KV_API_OUT) + "/" + name + ".json";
    std::FILE* out = std::fopen(dump.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs(json.c_str(), out);
    std::fclose(out);
    EXPECT_EQ(std::system(("/usr/bin/python3 " KV_API_SOURCE "/inforecords_check.py " + dump).c_str()), 0);
    const std::string fixture = std::string(KV_API_TESTDATA) + "/" + goldenFile;
    if (std::getenv("KV_UPDATE_GOLDEN")) {
      std::FILE* g = std::fopen(fixture.c_str(), "w");
      ASSERT_NE(g, nullptr);
      std::fputs(golden_.c_str(), g);
      std::fclose(g);
    }
    std::FILE* g = std::fopen(fixture.c_str(), "r");
    ASSERT_NE(g, nullptr) << fixture;
    std::string want;
    char chunk[4096];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, g)) want.append(chunk, n);
    std::fclose(g);
    EXPECT_EQ(golden_, want);
  }

 private:
  const Layout* layout_ = nullptr;
  bool first_ = true;
  std::string json_, golden_;
};

}  // namespace rpinfodump
