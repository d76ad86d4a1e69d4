#pragma once
// Writing and reading the fields of the syntax information records at the
// offsets of their field tables (engine internal).
#include <cstdint>
#include <cstring>

#include "base/containers/shlist.h"

#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"

namespace rpinfo {

// Writes the fields of a record at their offsets, little-endian.
class RecordWriter {
 public:
  explicit RecordWriter(std::uint8_t* record) : record_(record) {}

  void Text(std::uint32_t at, const RPAttrValue* value) { Address(at, value ? value->text : nullptr); }
  void Address(std::uint32_t at, const void* address) {
    const auto bits = reinterpret_cast<std::uintptr_t>(address);
    Put(at, bits, RP_INFO_POINTER);
  }
  void Value(std::uint32_t at, std::uint32_t value) { Put(at, value, 4); }
  void U16(std::uint32_t at, std::uint16_t value) { Put(at, value, 2); }
  void Byte(std::uint32_t at, std::uint8_t value) { record_[at] = value; }

 private:
  void Put(std::uint32_t at, std::uint64_t value, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width; ++i) record_[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint8_t* record_;
};

// A field of a table as this build lays it out.
template <typename Fields>
constexpr std::uint32_t at(const Fields& fields, std::string_view name) {
  return rpInfoOffset(fields, name, RP_INFO_POINTER);
}

// An expression's result type as the records give it: 2 number, 3 date,
// 5 time, 10 decimal, 1 for a string or any other.
inline std::uint16_t ResultType(std::int16_t result) {
  switch (result) {
    case RP_RESULT_NUMBER: return 2;
    case RP_RESULT_TIME: return 5;
    case RP_RESULT_DATE: return 3;
    case RP_RESULT_DECIMAL: return 10;
    default: return 1;
  }
}

// The address kept in a pointer-sized field.
inline void* ReadAddress(const std::uint8_t* record, std::uint32_t offset) {
  std::uintptr_t bits = 0;
  for (std::uint32_t i = 0; i < RP_INFO_POINTER; ++i) bits |= std::uintptr_t{record[offset + i]} << (8 * i);
  return reinterpret_cast<void*>(bits);
}

// A zeroed block of the session, in its block list (freed by rpInfoEnd);
// none when the session has no list or the pool refuses.
inline std::uint8_t* session_block(RPInfoSession* s, std::uint32_t size) {
  if (!s || !s->blocks) return nullptr;
  auto* b = static_cast<std::uint8_t*>(kvstg_alc(s->storage, size, s->pool));
  if (!b) return nullptr;
  std::memset(b, 0, size);
  if (!shlist_insert(s->blocks, b)) {
    kvstg_fee(s->storage, b);
    return nullptr;
  }
  return b;
}

// A sort array as a session block: the key count, then per key the text of
// its expression and 'a' or 'd'; key(i) gives the i-th key's expression and
// whether it descends. None without keys.
template <typename Key>
std::uint8_t* sort_array(RPInfoSession* s, std::uint16_t count, Key key) {
  if (!count) return nullptr;
  std::uint8_t* array = session_block(s, 2 + count * RP_INFO_SORT_ENTRY_SIZE);
  if (!array) return nullptr;
  RecordWriter w(array);
  w.U16(0, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint32_t at = 2 + i * RP_INFO_SORT_ENTRY_SIZE;
    const auto [expression, descending] = key(i);
    w.Text(at, expression);
    w.Byte(at + RP_INFO_POINTER, descending ? 'd' : 'a');
  }
  return array;
}

}  // namespace rpinfo
