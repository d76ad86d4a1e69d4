// The immutable string and the string buffer.
#include <algorithm>
#include <cstring>

#include "base/values/value_support.h"

// The blob object comes with its own module; until it is linked in, ToBlob
// answers E_NOTIMPL.
extern "C" __attribute__((weak)) kvp::HRESULT CreateBlobFromBytes(const std::uint8_t* bytes, std::uint32_t size,
                                                                   ISH_Blob** out);

namespace kvshared::values {
namespace {

// A new text block: the units before the position, the inserted units, then
// the rest of the old text after the removed ones (terminator included).
// size counts the old terminator; del must not pass it.
char16_t* splice(const char16_t* text, std::uint32_t size, std::uint32_t pos, std::uint32_t del,
                 const char16_t* ins, std::uint32_t insLen, std::uint32_t* newSize) noexcept {
  std::uint64_t units = static_cast<std::uint64_t>(size) - del + insLen;
  char16_t* block = heap_array<char16_t>(units);
  if (!block) return nullptr;
  std::uint32_t tail = size - 1 - pos - del;  // units after the removed ones, before the terminator
  if (pos) std::memcpy(block, text, pos * sizeof(char16_t));
  if (insLen) std::memcpy(block + pos, ins, insLen * sizeof(char16_t));
  if (tail) std::memcpy(block + pos + insLen, text + pos + del, tail * sizeof(char16_t));
  block[units - 1] = 0;
  *newSize = static_cast<std::uint32_t>(units);
  return block;
}

char16_t* copy_units(const char16_t* units, std::uint32_t len, std::uint32_t* newSize) noexcept {
  return splice(u"", 1, 0, 0, units, len, newSize);
}

// The range left after trimming runs of c by mode.
void trim_range(const char16_t* text, std::uint32_t len, char16_t c, std::int32_t mode, std::uint32_t* begin,
                std::uint32_t* end) noexcept {
  std::uint32_t b = 0, e = len;
  if (c != 0 && (mode == -1 || mode == 0)) {
    while (b < e && text[b] == c) ++b;
  }
  if (c != 0 && (mode == 1 || mode == 0)) {
    while (e > b && text[e - 1] == c) --e;
  }
  *begin = b;
  *end = e;
}

HRESULT new_string(const char16_t* units, std::uint32_t len, ISH_String** out) noexcept;

// Operations the string and the buffer share, over a text (never null) and
// its size.
HRESULT get_char(const char16_t* text, std::uint32_t size, std::uint32_t index, char16_t* out) noexcept {
  if (!out || index >= size) return E_INVALIDARG;
  *out = index + 1 < size ? text[index] : 0;
  return S_OK;
}

HRESULT mid(const char16_t* text, std::uint32_t size, std::uint32_t start, std::uint32_t count,
            ISH_String** out) noexcept {
  if (!out || start > size) return E_INVALIDARG;
  std::uint32_t avail = start < size ? size - 1 - start : 0;
  return new_string(text + std::min(start, size - 1), std::min(count, avail), out);
}

HRESULT find(const char16_t* text, std::uint32_t size, std::uint32_t start, ISH_String* other,
             std::uint32_t* position) noexcept {
  if (!other || !position || start > size - 1) return E_INVALIDARG;
  const char16_t* needle;
  std::uint32_t needleLen;
  HRESULT hr = read_string(other, &needle, &needleLen);
  if (hr < 0) return hr;
  std::u16string_view hay(text, size - 1);
  std::size_t at = hay.find(std::u16string_view(needle, needleLen), start);
  if (at == std::u16string_view::npos) {
    *position = 0;
    return E_FAIL;
  }
  *position = static_cast<std::uint32_t>(at);
  return S_OK;
}

HRESULT to_blob(const char16_t* text, std::uint32_t size, ISH_Blob** out) noexcept {
  if (!out) return E_INVALIDARG;
  if (!CreateBlobFromBytes) {
    *out = nullptr;
    return kvp::E_NOTIMPL;
  }
  return CreateBlobFromBytes(reinterpret_cast<const std::uint8_t*>(text), size * 2u, out);
}

class StringObject final : public ISH_String, public ISH_ToBlob {
 public:
  // Takes over the text block (null for a string made from a null text).
  StringObject(char16_t* text, std::uint32_t size) noexcept : text_(text), size_(size) {}
  ~StringObject() {
    if (text_) KvHeap_free(text_);
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_String*>(this)},
                            {&IID_ISH_String, static_cast<ISH_String*>(this)},
                            {&IID_ISH_ToBlob, static_cast<ISH_ToBlob*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT Compare(ISH_String* other, std::int32_t* out) override { return compare(other, out, compare_text); }
  HRESULT CompareNoCase(ISH_String* other, std::int32_t* out) override {
    return compare(other, out, compare_text_nocase);
  }
  HRESULT GetText(const char16_t** out) override {
    if (!out) return E_INVALIDARG;
    *out = text_;
    return S_OK;
  }
  HRESULT GetSize(std::uint32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = size_;
    return S_OK;
  }
  HRESULT GetChar(std::uint32_t index, char16_t* out) override { return get_char(text(), size_, index, out); }
  HRESULT Mid(std::uint32_t start, std::uint32_t count, ISH_String** out) override {
    return mid(text(), size_, start, count, out);
  }
  HRESULT Concat(ISH_String* other, ISH_String** out) override {
    if (!other || !out) return E_INVALIDARG;
    const char16_t* t;
    std::uint32_t len;
    HRESULT hr = read_string(other, &t, &len);
    if (hr < 0) return hr;
    std::uint32_t size;
    char16_t* block = splice(text(), size_, size_ - 1, 0, t, len, &size);
    if (!block) return E_OUTOFMEMORY;
    return wrap(block, size, out);
  }
  HRESULT Upper(ISH_String** out) override { return mapped(out, to_upper); }
  HRESULT Lower(ISH_String** out) override { return mapped(out, to_lower); }
  HRESULT Trim(char16_t c, std::int32_t mode, ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    std::uint32_t b, e;
    trim_range(text(), size_ - 1, c, mode, &b, &e);
    return new_string(text() + b, e - b, out);
  }
  HRESULT Find(std::uint32_t start, ISH_String* other, std::uint32_t* position) override {
    return find(text(), size_, start, other, position);
  }

  HRESULT ToBlob(ISH_Blob** out) override { return to_blob(text(), size_, out); }

  // Wraps a text block in a new string; the block is freed when that fails.
  static HRESULT wrap(char16_t* block, std::uint32_t size, ISH_String** out) noexcept {
    StringObject* s = heap_new<StringObject>(block, size);
    if (!s) {
      if (block) KvHeap_free(block);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = s;
    return S_OK;
  }

 private:
  const char16_t* text() const noexcept { return text_ ? text_ : u""; }

  HRESULT compare(ISH_String* other, std::int32_t* out, int (*cmp)(const char16_t*, const char16_t*)) {
    if (!other || !out) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = other->GetText(&t);
    if (hr < 0) return hr;
    *out = sign_of(cmp(text_, t));
    return S_OK;
  }

  HRESULT mapped(ISH_String** out, char16_t (*map)(char16_t)) {
    if (!out) return E_INVALIDARG;
    std::uint32_t size;
    char16_t* block = copy_units(text(), size_ - 1, &size);
    if (!block) return E_OUTOFMEMORY;
    for (std::uint32_t i = 0; i + 1 < size; ++i) block[i] = map(block[i]);
    return wrap(block, size, out);
  }

  char16_t* text_;
  kvp::RefCount refs_;
  std::uint32_t size_;
};

HRESULT new_string(const char16_t* units, std::uint32_t len, ISH_String** out) noexcept {
  std::uint32_t size;
  char16_t* block = copy_units(units, len, &size);
  if (!block) return E_OUTOFMEMORY;
  return StringObject::wrap(block, size, out);
}

class StringBufferObject final : public ISH_StringBuffer, public ISH_ToBlob, public ISH_ToString {
 public:
  // Takes over the text block (never null).
  StringBufferObject(char16_t* text, std::uint32_t size) noexcept : text_(text), size_(size) {}
  ~StringBufferObject() { KvHeap_free(text_); }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    return kvp::query_rows(iid, out, refs_,
                           {{&kvp::IID_IUnknown, static_cast<ISH_StringBuffer*>(this)},
                            {&IID_ISH_StringBuffer, static_cast<ISH_StringBuffer*>(this)},
                            {&IID_ISH_ToBlob, static_cast<ISH_ToBlob*>(this)},
                            {&IID_ISH_ToString, static_cast<ISH_ToString*>(this)}},
                           E_INVALIDARG);
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return kvp::release_ref(refs_, [this] { heap_delete(this); });
  }

  HRESULT Clone(ISH_StringBuffer** out) override {
    if (!out) return E_INVALIDARG;
    std::uint32_t size;
    char16_t* block = copy_units(text_, size_ - 1, &size);
    if (!block) return E_OUTOFMEMORY;
    return wrap(block, size, out);
  }
  HRESULT GetText(const char16_t** out) override {
    if (!out) return E_INVALIDARG;
    *out = text_;
    return S_OK;
  }
  HRESULT GetSize(std::uint32_t* out) override {
    if (!out) return E_INVALIDARG;
    *out = size_;
    return S_OK;
  }
  HRESULT Compare(ISH_StringBuffer* other, std::int32_t* out) override { return compare(other, out, compare_text); }
  HRESULT CompareNoCase(ISH_StringBuffer* other, std::int32_t* out) override {
    return compare(other, out, compare_text_nocase);
  }
  HRESULT GetChar(std::uint32_t index, char16_t* out) override { return get_char(text_, size_, index, out); }
  HRESULT SetChar(std::uint32_t index, char16_t c) override {
    if (index >= size_ - 1) return E_INVALIDARG;
    text_[index] = c;
    return S_OK;
  }
  HRESULT Mid(std::uint32_t start, std::uint32_t count, ISH_String** out) override {
    return mid(text_, size_, start, count, out);
  }
  HRESULT Append(ISH_String* text) override { return Replace(size_ - 1, 0, text); }
  HRESULT Insert(std::uint32_t position, ISH_String* text) override { return Replace(position, 0, text); }
  HRESULT Delete(std::uint32_t position, std::uint32_t count) override {
    if (position > size_ - 1) return E_INVALIDARG;
    return replace_units(position, count, u"", 0);
  }
  HRESULT Replace(std::uint32_t position, std::uint32_t count, ISH_String* text) override {
    if (!text || position > size_ - 1) return E_INVALIDARG;
    const char16_t* t;
    std::uint32_t len;
    HRESULT hr = read_string(text, &t, &len);
    if (hr < 0) return hr;
    return replace_units(position, count, t, len);
  }
  HRESULT MakeUpper() override { return map_in_place(to_upper); }
  HRESULT MakeLower() override { return map_in_place(to_lower); }
  HRESULT TrimInPlace(char16_t c, std::int32_t mode) override {
    std::uint32_t b, e;
    trim_range(text_, size_ - 1, c, mode, &b, &e);
    return take_units(text_ + b, e - b);
  }
  HRESULT Find(std::uint32_t start, ISH_String* other, std::uint32_t* position) override {
    return find(text_, size_, start, other, position);
  }
  HRESULT SetText(const char16_t* text) override {
    if (!text) return E_INVALIDARG;
    std::uint64_t len = text_length(text);
    if (len >= 0xFFFFFFFFu) return E_OUTOFMEMORY;
    return take_units(text, static_cast<std::uint32_t>(len));
  }
  HRESULT Assign(ISH_String* text) override {
    if (!text) return E_INVALIDARG;
    const char16_t* t;
    std::uint32_t len;
    HRESULT hr = read_string(text, &t, &len);
    if (hr < 0) return hr;
    return take_units(t, len);
  }

  HRESULT ToBlob(ISH_Blob** out) override { return to_blob(text_, size_, out); }
  HRESULT ToString(ISH_String** out) override {
    if (!out) return E_INVALIDARG;
    return new_string(text_, size_ - 1, out);
  }

  static HRESULT wrap(char16_t* block, std::uint32_t size, ISH_StringBuffer** out) noexcept {
    StringBufferObject* b = heap_new<StringBufferObject>(block, size);
    if (!b) {
      KvHeap_free(block);
      *out = nullptr;
      return E_OUTOFMEMORY;
    }
    *out = b;
    return S_OK;
  }

 private:
  HRESULT compare(ISH_StringBuffer* other, std::int32_t* out, int (*cmp)(const char16_t*, const char16_t*)) {
    if (!other || !out) return E_INVALIDARG;
    const char16_t* t = nullptr;
    HRESULT hr = other->GetText(&t);
    if (hr < 0) return hr;
    *out = sign_of(cmp(text_, t));
    return S_OK;
  }

  // Puts the spliced text in a new block and frees the old one; the old text
  // stays when the block cannot be had.
  HRESULT replace_units(std::uint32_t position, std::uint32_t count, const char16_t* ins, std::uint32_t insLen) {
    count = std::min(count, size_ - 1 - position);
    std::uint32_t size;
    char16_t* block = splice(text_, size_, position, count, ins, insLen, &size);
    if (!block) return E_OUTOFMEMORY;
    KvHeap_free(text_);
    text_ = block;
    size_ = size;
    return S_OK;
  }

  // Replaces the text with a copy of len units (which may lie in the old text).
  HRESULT take_units(const char16_t* units, std::uint32_t len) {
    std::uint32_t size;
    char16_t* block = copy_units(units, len, &size);
    if (!block) return E_OUTOFMEMORY;
    KvHeap_free(text_);
    text_ = block;
    size_ = size;
    return S_OK;
  }

  HRESULT map_in_place(char16_t (*map)(char16_t)) {
    for (std::uint32_t i = 0; i + 1 < size_; ++i) text_[i] = map(text_[i]);
    return S_OK;
  }

  char16_t* text_;
  kvp::RefCount refs_;
  std::uint32_t size_;
};

}  // namespace
}  // namespace kvshared::values

using kvshared::values::E_INVALIDARG;
using kvshared::values::E_OUTOFMEMORY;
using kvshared::values::heap_array;
using kvshared::values::S_OK;
using kvshared::values::StringBufferObject;
using kvshared::values::StringObject;
using kvshared::values::text_length;

extern "C" {

KVSHARED_API kvp::HRESULT CreateString(const char16_t* text, ISH_String** out) {
  if (!out) return E_INVALIDARG;
  if (!text) return StringObject::wrap(nullptr, 1, out);
  std::uint64_t len = text_length(text);
  char16_t* block = heap_array<char16_t>(len + 1);
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, text, (len + 1) * sizeof(char16_t));
  return StringObject::wrap(block, static_cast<std::uint32_t>(len + 1), out);
}

KVSHARED_API kvp::HRESULT CreateStringBuffer(ISH_StringBuffer** out) { return CreateStringBufferFromLPTSTR(u"", out); }

KVSHARED_API kvp::HRESULT CreateStringBufferFromLPTSTR(const char16_t* text, ISH_StringBuffer** out) {
  if (!out || !text) return E_INVALIDARG;
  std::uint64_t len = text_length(text);
  char16_t* block = heap_array<char16_t>(len + 1);
  if (!block) return E_OUTOFMEMORY;
  std::memcpy(block, text, (len + 1) * sizeof(char16_t));
  return StringBufferObject::wrap(block, static_cast<std::uint32_t>(len + 1), out);
}

}  // extern "C"
