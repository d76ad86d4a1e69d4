// The string-object holder.
#include "vm/window/kvstringref.h"

#include <cstring>

#include "base/heap/kvheap.h"

namespace {
constexpr kvp::HRESULT kPointer = static_cast<kvp::HRESULT>(0x80004003u);
}

void KvStringRef::Assign(const char16_t* text) {
  ISH_String* made = nullptr;
  if (CreateString(text ? text : u"", &made) < 0) made = nullptr;
  s_ = made;
}

void KvStringRef::AssignWide(const char16_t* text) {
  s_ = nullptr;
  if (!text) return;
  std::size_t n = 0;
  while (text[n]) ++n;
  const std::size_t bytes = (n + 1) * sizeof(char16_t);
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(static_cast<std::uint32_t>(bytes)));
  if (!copy) return;
  std::memcpy(copy, text, bytes);
  ISH_String* made = nullptr;
  if (CreateString(copy, &made) >= 0) s_ = made;
  KvHeap_free(copy);
}

std::uint32_t KvStringRef::Release() { return s_ ? s_->Release() : 0; }

void KvStringRef::Reset() {
  if (s_) s_->Release();
  s_ = nullptr;
}

const char16_t* KvStringRef::Text() const {
  const char16_t* text = nullptr;
  if (s_) s_->GetText(&text);
  return text;
}

kvp::HRESULT KvStringRef::Length(std::uint32_t* out) const {
  if (!s_) {
    if (out) *out = 0;
    return 0;
  }
  return s_->GetSize(out);
}

kvp::HRESULT KvStringRef::Substring(std::uint32_t start, std::uint32_t count, KvStringRef* out) const {
  if (!s_ || !out) return kPointer;
  out->Reset();
  return s_->Mid(start, count, &out->s_);
}

kvp::HRESULT KvStringRef::CompareNoCase(const KvStringRef& other, std::int32_t* out) const {
  if (!s_) return kPointer;
  return s_->CompareNoCase(other.s_, out);
}

kvp::HRESULT KvStringRef::Find(std::uint32_t start, KvStringRef& what, std::uint32_t* position) const {
  const kvp::HRESULT hr = s_ ? s_->Find(start, what.s_, position) : kPointer;
  what.Reset();
  return hr;
}
