// Identifier texts, identifier comparison and copying, result descriptions
// and the rewriting of library lists.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "vm/ext/component/kvi.h"

namespace {

// Gives null for a null interface, for a negative code from getText and for a text that is itself
// null, so callers need one test only. The pointer is passed on as getText gave it, with no copy
// made here.
const char16_t* text_of(IKVIString* s) {
  const char16_t* t = nullptr;
  return s && s->getText(&t) >= 0 ? t : nullptr;
}

// The result is cleared before the identifier is checked, so a caller with a valid out sees null
// after a failure. The text has 38 characters: two braces, four hyphens and 32 digits,
// zero-padded, so a Data1 of 0x1A is written as 0000001A.
KVIRESULT id_to_string(const KVIID* id, IKVIString** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  if (!id) return KVI_FAIL;
  char text[64];
  const int n = std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                              static_cast<unsigned>(id->Data1), static_cast<unsigned>(id->Data2),
                              static_cast<unsigned>(id->Data3), id->Data4[0], id->Data4[1], id->Data4[2],
                              id->Data4[3], id->Data4[4], id->Data4[5], id->Data4[6], id->Data4[7]);
  if (n <= 0) return KVI_FAIL;
  // The text is pure ASCII, so widening character by character keeps it unchanged.
  const std::u16string wide(text, text + n);
  return CreateKVIString(wide.c_str(), out);
}

// The unsigned hexadecimal number of `width` characters; false when one of
// them is no hexadecimal digit.
bool hex(const char16_t* p, int width, std::uint32_t* out) {
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) {
    const char16_t c = p[i];
    std::uint32_t d;
    if (c >= u'0' && c <= u'9') {
      d = static_cast<std::uint32_t>(c - u'0');
    } else if (c >= u'a' && c <= u'f') {
      d = static_cast<std::uint32_t>(c - u'a' + 10);
    } else if (c >= u'A' && c <= u'F') {
      d = static_cast<std::uint32_t>(c - u'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31. Eight
    // digits fill the 32 bits exactly, so a width above 8 would lose the leading ones.
    v = v * 16 + d;
  }
  *out = v;
  return true;
}

// Reads the form that id_to_string writes, in either letter case. Leading spaces are skipped and
// text behind the closing brace is not looked at. The target is written only after every group has
// parsed, so a failure leaves it as it was.
KVIRESULT string_to_id(IKVIString* s, KVIID* out) {
  const char16_t* t = text_of(s);
  if (!t || !out) return KVI_FAIL;
  while (*t == u' ') ++t;
  const std::u16string_view v(t);
  // The length test comes first because the tests after it and the group table index up to
  // position 37.
  if (v.size() < 38 || v[0] != u'{' || v[9] != u'-' || v[14] != u'-' || v[19] != u'-' || v[24] != u'-' ||
      v[37] != u'}') {
    return KVI_FAIL;
  }
  // Data1, Data2, Data3, then the eight bytes of Data4: where each group begins and its width.
  struct Group {
    std::size_t at;
    int width;
  };
  // Positions count from the opening brace at 0. Data1 takes 1 to 8, and the last byte takes 35
  // and 36, just before the closing brace at 37. The jump from 22 to 25 steps over the hyphen at
  // 24.
  constexpr Group kGroups[] = {{1, 8},   {10, 4},  {15, 4},  {20, 2},  {22, 2}, {25, 2},
                               {27, 2}, {29, 2}, {31, 2}, {33, 2}, {35, 2}};
  std::uint32_t n[std::size(kGroups)] = {};
  for (std::size_t i = 0; i < std::size(kGroups); ++i) {
    if (!hex(t + kGroups[i].at, kGroups[i].width, &n[i])) return KVI_FAIL;
  }
  KVIID id{};
  id.Data1 = n[0];
  id.Data2 = static_cast<std::uint16_t>(n[1]);
  id.Data3 = static_cast<std::uint16_t>(n[2]);
  for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<std::uint8_t>(n[3 + i]);
  *out = id;
  return KVI_OK;
}

}  // namespace

extern "C" {

KVIRESULT KVUtil_StringForKVIID(const KVIID* id, IKVIString** out) { return id_to_string(id, out); }
KVIRESULT KVUtil_StringForKVCLSID(const KVCLSID* id, IKVIString** out) { return id_to_string(id, out); }
KVIRESULT KVUtil_KVIIDForString(IKVIString* text, KVIID* out) { return string_to_id(text, out); }
KVIRESULT KVUtil_KVCLSIDForString(IKVIString* text, KVCLSID* out) { return string_to_id(text, out); }

// A null pointer equals nothing, not even another null.
std::int32_t KVUtil_IsEqualKVIID(const KVIID* a, const KVIID* b) {
  return a && b && std::memcmp(a, b, sizeof(KVIID)) == 0 ? 1 : 0;
}
std::int32_t KVUtil_IsEqualKVCLSID(const KVCLSID* a, const KVCLSID* b) { return KVUtil_IsEqualKVIID(a, b); }

KVIRESULT KVUtil_CopyKVIID(KVIID* to, const KVIID* from) {
  if (!to || !from) return KVI_FAIL;
  std::memcpy(to, from, sizeof(KVIID));
  return KVI_OK;
}
KVIRESULT KVUtil_CopyKVCLSID(KVCLSID* to, const KVCLSID* from) { return KVUtil_CopyKVIID(to, from); }

// Anything other than exactly KVI_OK, a positive code included, is described as a failure.
KVIRESULT KVUtil_DescriptionFor(KVIRESULT result, IKVIString** out) {
  return CreateKVIString(result == KVI_OK ? u"KVRESULT_OK" : u"KVRESULT_FAIL", out);
}

// Puts every file of a semicolon-separated list into one folder: "C:\a\x.lib;y.lib" with "D:\b"
// becomes "D:\b\x.lib;D:\b\y.lib". A null folder object fails, but a folder whose text is null
// counts as empty and leaves "\x.lib".
KVIRESULT KVUtil_ReplaceLibraryPathsIn(IKVIString* list, IKVIString* folder, IKVIString** out) {
  if (!out) return KVI_FAIL;
  *out = nullptr;
  const char16_t* entries = text_of(list);
  const char16_t* place = text_of(folder);
  if (!entries || !folder) return KVI_FAIL;
  const std::u16string_view all(entries), into(place ? place : u"");
  std::u16string result;
  std::size_t start = 0;
  for (;;) {
    // Empty entries are kept, so the number of entries never changes: "a;;b" has a middle entry
    // that becomes the folder and a backslash. After a trailing semicolon start equals the size,
    // which substr still accepts.
    const std::size_t end = all.find(u';', start);
    const std::u16string_view entry = all.substr(start, end == std::u16string_view::npos ? all.size() - start : end - start);
    // The file name and extension without the drive and folders.
    const std::size_t cut = entry.find_last_of(u"\\/:");
    const std::u16string_view file = cut == std::u16string_view::npos ? entry : entry.substr(cut + 1);
    if (!result.empty() || start > 0) result += u';';
    result += into;
    result += u'\\';
    result += file;
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return CreateKVIString(result.c_str(), out);
}

}  // extern "C"
