#pragma once
// Helpers shared by the value objects: heap construction, text blocks, case
// mapping and the comparisons of the runtime library's wide functions.
#include <cstdint>
#include <new>
#include <utility>

#include "base/heap/kvheap.h"
#include "base/values/values.h"

namespace kvshared::values {

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::E_NOINTERFACE;
using kvp::E_OUTOFMEMORY;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::REFIID;
using kvp::S_FALSE;
using kvp::S_OK;

// Builds an object in a heap block; null when the block cannot be had.
template <class T, class... Args>
T* heap_new(Args&&... args) noexcept {
  void* block = KvHeap_malloc(static_cast<std::uint32_t>(sizeof(T)));
  if (!block) return nullptr;
  return new (block) T(std::forward<Args>(args)...);
}

template <class T>
void heap_delete(T* object) noexcept {
  object->~T();
  KvHeap_free(object);
}

// A heap block of count elements of T; null when count x sizeof(T) does not
// fit the heap's 32-bit sizes or the block cannot be had.
template <class T>
T* heap_array(std::uint64_t count) noexcept {
  std::uint64_t bytes = count * sizeof(T);
  if (count == 0 || bytes / sizeof(T) != count || bytes > 0xFFFFFFF0u) return nullptr;
  return static_cast<T*>(KvHeap_malloc(static_cast<std::uint32_t>(bytes)));
}

// Length of a zero-terminated text; 0 for null.
std::uint64_t text_length(const char16_t* text) noexcept;

// Simple case mapping of one code unit (a unit whose mapping leaves the
// basic plane is kept as it is).
char16_t to_upper(char16_t c) noexcept;
char16_t to_lower_unicode(char16_t c) noexcept;
// Plain ASCII needs no case tables.
inline char16_t to_lower(char16_t c) noexcept {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return to_lower_unicode(c);
}

// Ordinal and case-insensitive comparisons, as the wide compare functions of
// the runtime library: the sign of the first difference. Null reads as "".
int compare_text(const char16_t* a, const char16_t* b) noexcept;
int compare_text_nocase(const char16_t* a, const char16_t* b) noexcept;

inline std::int32_t sign_of(int r) noexcept { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// Reads a string argument through its GetText and GetSize: the text (never
// null; "" for a null text) and its length without the terminator.
HRESULT read_string(ISH_String* s, const char16_t** text, std::uint32_t* length) noexcept;

// The hash of a text key: the sum of up to ten code units from the middle of
// the text on (lower-cased when fold is set); the bucket is it modulo the
// bucket count.
std::uint32_t text_hash(const char16_t* text, bool fold) noexcept;

// An enumerator over count elements; the array may be null when count is 0.
HRESULT make_enumerator(IUnknown** array, std::uint32_t count, std::uint32_t start, ISH_EnumUnknown** out) noexcept;

}  // namespace kvshared::values
