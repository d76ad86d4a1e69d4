#pragma once
// Helpers shared by the settings stores.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/settings/settings.h"
#include "base/values/value_support.h"

namespace kvshared::settings {

using kvp::E_ACCESSDENIED;
using kvp::E_FAIL;
using kvp::E_NOINTERFACE;
using kvp::E_NOTIMPL;
using kvp::E_OUTOFMEMORY;
using kvp::E_POINTER;
using kvp::HRESULT;
using kvp::IUnknown;
using kvp::REFIID;
using kvp::REGSAM;
using kvp::S_OK;
using values::heap_delete;
using values::heap_new;

// The text of a borrowed string object; "" for a null text. Null when the
// object is null or does not answer.
inline const char16_t* text_of(ISH_String* s) noexcept {
  if (!s) return nullptr;
  const char16_t* t = nullptr;
  if (s->GetText(&t) < 0) return nullptr;
  return t ? t : u"";
}

// A new string object of the given units (a terminator is added).
HRESULT new_string(std::u16string_view text, ISH_String** out) noexcept;

// A new string object of the text in a data buffer of bytes, up to its
// first zero unit or the end of the buffer, whichever comes first.
HRESULT new_string_from_data(const void* data, std::uint32_t bytes, ISH_String** out) noexcept;

// Parses a signed decimal number as the runtime library does (leading white
// space and one sign); true when the whole text was taken.
bool parse_long(const char16_t* text, std::int32_t* value) noexcept;

// The integer as signed decimal text.
std::u16string long_text(std::int32_t value);

// Reports a problem to the trace sink, if one is installed.
void trace(std::int32_t traceClass, const std::u16string& text);

}  // namespace kvshared::settings
