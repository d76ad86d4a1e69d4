#pragma once
// A holder of one reference to a string object of the shared library: made
// from a text, released, and thin forwarding members that answer E_POINTER
// for an empty holder.
#include <cstdint>

#include "base/values/values.h"

class KvStringRef {
 public:
  KvStringRef() = default;
  KvStringRef(const KvStringRef&) = delete;
  KvStringRef& operator=(const KvStringRef&) = delete;

  // The holder becomes a new string object of the text (an empty text for
  // null); empty when the object cannot be made.
  void Assign(const char16_t* text);
  // Null leaves the holder empty; otherwise the object is made from a heap
  // copy of the text.
  void AssignWide(const char16_t* text);
  // Releases the object and answers the new count; the pointer stays (for a
  // holder that is going away).
  std::uint32_t Release();
  // Releases the object, if any, and empties the holder.
  void Reset();
  ISH_String* Get() const { return s_; }
  const char16_t* Text() const;
  kvp::HRESULT Length(std::uint32_t* out) const;
  kvp::HRESULT Substring(std::uint32_t start, std::uint32_t count, KvStringRef* out) const;
  kvp::HRESULT CompareNoCase(const KvStringRef& other, std::int32_t* out) const;
  // Takes the holder of the text to look for over: it is released in every case.
  kvp::HRESULT Find(std::uint32_t start, KvStringRef& what, std::uint32_t* position) const;

 private:
  ISH_String* s_ = nullptr;
};
