#include "platform/com/com.h"

namespace kvp {

namespace {
constexpr char16_t kHex[] = u"0123456789ABCDEF";

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}
}  // namespace

std::u16string guid_to_string(const GUID& g) {
  std::u16string s = u"{";
  auto put = [&](std::uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) s.push_back(kHex[(v >> (i * 4)) & 0xF]);
  };
  put(g.Data1, 8);
  s.push_back(u'-');
  put(g.Data2, 4);
  s.push_back(u'-');
  put(g.Data3, 4);
  s.push_back(u'-');
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  s.push_back(u'-');
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  s.push_back(u'}');
  return s;
}

bool guid_from_string(std::u16string_view t, GUID* out) {
  if (!out) return false;
  if (t.size() == 38 && t.front() == u'{' && t.back() == u'}') t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != u'-' || t[13] != u'-' || t[18] != u'-' || t[23] != u'-') return false;
  std::uint8_t bytes[16];
  int n = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    int hi = hex_value(t[i]);
    int lo = hex_value(t[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[n++] = static_cast<std::uint8_t>(hi * 16 + lo);
    ++i;
  }
  GUID g{};
  g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  *out = g;
  return true;
}

}  // namespace kvp
