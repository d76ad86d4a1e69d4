// GUIDs in their registry text form.
#include <cstdio>

#include "base/classreg/classreg.h"

namespace {

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The value of the leading hexadecimal digits of a group of n units.
std::uint32_t read_group(const char16_t* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    const int d = hex_digit(p[i]);
    if (d < 0) break;
    v = v << 4 | static_cast<std::uint32_t>(d);
  }
  return v;
}

}  // namespace

extern "C" {

kvp::HRESULT KV_GUIDFromString(ISH_String* text, kvp::GUID* out) {
  if (!text || !out) return kvp::E_POINTER;
  const char16_t* s = nullptr;
  std::uint32_t size = 0;
  if (text->GetText(&s) < 0 || text->GetSize(&size) < 0 || !s || size == 0) return kvp::E_FAIL;
  std::uint32_t length = size - 1;
  while (length > 0 && *s == u' ') {
    ++s;
    --length;
  }
  if (length < 38 || s[0] != u'{' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-' ||
      s[37] != u'}')
    return kvp::E_FAIL;
  out->Data1 = read_group(s + 1, 8);
  out->Data2 = static_cast<std::uint16_t>(read_group(s + 10, 4));
  out->Data3 = static_cast<std::uint16_t>(read_group(s + 15, 4));
  out->Data4[0] = static_cast<std::uint8_t>(read_group(s + 20, 2));
  out->Data4[1] = static_cast<std::uint8_t>(read_group(s + 22, 2));
  for (int i = 0; i < 6; ++i) out->Data4[2 + i] = static_cast<std::uint8_t>(read_group(s + 25 + 2 * i, 2));
  return kvp::S_OK;
}

kvp::HRESULT KV_StringFromGUID(const kvp::GUID& id, ISH_String** out) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  char16_t wide[40] = {};
  for (int i = 0; i < 39 && text[i]; ++i) wide[i] = static_cast<char16_t>(text[i]);
  return CreateString(wide, out);
}

}  // extern "C"
