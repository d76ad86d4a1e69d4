// Export text: the export header, the escapes of special characters and the
// hexadecimal section of an entry.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/libexport/libexport.h"
#include "base/libfile/library.h"
#include "base/strings/kvstgstr.h"

using namespace kvshared::libfile;

namespace {

constexpr std::u16string_view kStartMarker = u"Start of Kyvanestrand Binary Data Section : Do NOT Edit";
constexpr std::u16string_view kEndMarker =
    u"End of Kyvanestrand Binary Data Section : No Source Expected After This Point";
constexpr std::uint32_t kChunk = 1996;             // bytes of one data line
constexpr std::uint32_t kDigits = kChunk / 4 * 8;  // hexadecimal digits of one data line
constexpr char16_t kUpper[] = u"0123456789ABCDEF";
constexpr char16_t kLower[] = u"0123456789abcdef";

char16_t* copy_to(kvstg_context* context, std::u16string_view text) {
  if (static_cast<std::uint64_t>(text.size()) + 1 > 0x7FFFFFFFu / 2) return nullptr;
  auto* out = static_cast<char16_t*>(kvstg_alc(context, static_cast<std::uint32_t>((text.size() + 1) * 2), nullptr));
  if (!out) return nullptr;
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
  return out;
}

std::u16string escape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    switch (c) {
      case u'\t':
        out += u"~t";
        break;
      case u'\n':
        out += u"~n";
        break;
      case u'\r':
        out += u"~r";
        break;
      case u'~':
        out += u"~~";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::u16string unescape(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'~' && i + 1 < text.size()) {
      const char16_t n = text[i + 1];
      const char16_t plain = n == u't' ? u'\t' : n == u'n' ? u'\n' : n == u'r' ? u'\r' : n == u'~' ? u'~' : 0;
      if (plain) {
        out.push_back(plain);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

char16_t name_check(std::u16string_view name) {
  std::uint32_t sum = 0;
  for (char16_t c : name) sum += c;
  return kUpper[sum & 0xF];
}

void put_hex_word(std::u16string* out, std::uint32_t w) {
  for (int shift = 28; shift >= 0; shift -= 4) out->push_back(kLower[(w >> shift) & 0xF]);
}

// One data line of up to kChunk bytes, with its line end.
void data_line(std::u16string* out, const std::uint8_t* bytes, std::uint32_t n) {
  std::uint32_t sum = 0;
  std::u16string digits;
  digits.reserve(kDigits);
  for (std::uint32_t at = 0; at < n; at += 4) {
    std::uint32_t w = 0;
    for (std::uint32_t k = 0; k < 4 && at + k < n; ++k) w |= static_cast<std::uint32_t>(bytes[at + k]) << (8 * k);
    sum += w;
    put_hex_word(&digits, w);
  }
  digits.append(kDigits - digits.size(), u'0');
  out->push_back(u'2');
  out->push_back(kUpper[sum & 0xF]);
  *out += digits;
  *out += u"\r\n";
}

std::int32_t hex_for_entry(LmiLibrary* lib, const char16_t* name, kvstg_context* context, char16_t** text,
                           std::uint32_t* length) {
  if (lib->entry.mode || lib->busy) return LMI_E_BUSY;
  if (view(name).empty()) return LMI_E_BADARG;
  if (lib->mode == LMI_MODE_WRITE) return LMI_E_NOTREAD;
  if (!context) return LMI_E_NOCONTEXT;
  const std::u16string folded = fold(name);
  LmiEntryInfo info{};
  std::int32_t rc = LMI_EntryInformation(lib, folded.c_str(), &info);
  if (rc != 0) return rc;
  const char16_t check = name_check(folded);
  std::u16string out = u"\r\n";
  out += kStartMarker;
  out += u"\r\n0";
  out.push_back(check);
  out += u" " + folded + u" \r\n";
  rc = LMI_OpenEntry(lib, folded.c_str(), LMI_MODE_READ, nullptr);
  if (rc != 0) return rc;
  std::vector<std::uint8_t> chunk(kChunk);
  std::uint64_t total = 0;
  for (;;) {
    // A chunk is full unless the entry ends in it.
    std::uint32_t got = 0;
    while (got < kChunk) {
      const std::int32_t n = LMI_ReadEntry(lib, chunk.data() + got, kChunk - got);
      if (n < 0) {
        LMI_CloseEntry(lib);
        return n;
      }
      if (n == 0) break;
      got += static_cast<std::uint32_t>(n);
    }
    if (got == 0) break;
    data_line(&out, chunk.data(), got);
    total += got;
    if (got < kChunk) break;
  }
  LMI_CloseEntry(lib);
  out += u"1";
  out.push_back(check);
  const std::string count = std::to_string(total);
  out += u" " + folded + u" " + std::u16string(count.begin(), count.end()) + u"\r\n";
  out += kEndMarker;
  out += u"\r\n";
  char16_t* result = copy_to(context, out);
  if (!result) return LMI_E_IO;
  *text = result;
  *length = static_cast<std::uint32_t>(out.size());
  return 0;
}

int hex_value(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "<kind><check> <name> ..." : the name and what follows it.
bool parse_name_line(std::u16string_view line, char16_t kind, std::u16string* name, std::u16string_view* rest) {
  if (line.size() < 4 || line[0] != kind || line[2] != u' ') return false;
  const std::u16string_view body = line.substr(3);
  std::size_t end;
  if (kind == u'0') {
    if (body.back() != u' ') return false;
    end = body.size() - 1;
  } else {
    // The end line: the name, a blank and, from newer exporters, the count.
    std::size_t digits = body.size();
    while (digits > 0 && body[digits - 1] >= u'0' && body[digits - 1] <= u'9') --digits;
    if (digits == 0 || body[digits - 1] != u' ') return false;
    end = digits - 1;
  }
  *name = std::u16string(body.substr(0, end));
  *rest = body.substr(end + 1);
  const int check = hex_value(line[1]);
  return check >= 0 && static_cast<char16_t>(check) == (hex_value(name_check(*name)));
}

std::int32_t entry_from_hex(LmiLibrary* lib, const char16_t* name, std::u16string_view text) {
  const std::size_t start = text.find(kStartMarker);
  if (start == std::u16string_view::npos) return LMI_E_NOBUFFER;
  std::size_t at = start + kStartMarker.size();
  auto next_line = [&](std::u16string_view* line) {
    while (at < text.size() && (text[at] == u'\r' || text[at] == u'\n')) ++at;
    if (at >= text.size()) return false;
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == std::u16string_view::npos) end = text.size();
    *line = text.substr(at, end - at);
    at = end;
    return true;
  };
  std::u16string_view line, rest;
  std::u16string sectionName, endName;
  if (!next_line(&line) || !parse_name_line(line, u'0', &sectionName, &rest)) return LMI_E_IO;
  std::vector<std::uint8_t> bytes;
  bool ended = false;
  std::uint64_t count = 0;
  bool counted = false;
  while (!ended && next_line(&line)) {
    if (line[0] == u'1') {
      if (!parse_name_line(line, u'1', &endName, &rest) || endName != sectionName) return LMI_E_IO;
      if (!rest.empty()) {
        if (rest.size() > 10) return LMI_E_IO;
        for (char16_t c : rest) count = count * 10 + (c - u'0');
        counted = true;
      }
      ended = true;
      break;
    }
    if (line[0] != u'2' || line.size() < 2) return LMI_E_IO;
    const std::u16string_view digits = line.substr(2);
    if (digits.size() % 8 != 0 || digits.size() > kDigits) return LMI_E_IO;
    std::uint32_t sum = 0;
    for (std::size_t g = 0; g < digits.size(); g += 8) {
      std::uint32_t w = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const int v = hex_value(digits[g + k]);
        if (v < 0) return LMI_E_IO;
        w = (w << 4) | static_cast<std::uint32_t>(v);
      }
      sum += w;
      for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
    }
    const int check = hex_value(line[1]);
    if (check < 0 || static_cast<std::uint32_t>(check) != (sum & 0xF)) return LMI_E_IO;
  }
  if (!ended) return LMI_E_IO;
  if (counted) {
    if (count > bytes.size()) return LMI_E_IO;
    bytes.resize(static_cast<std::size_t>(count));
  }
  std::int32_t rc = LMI_OpenEntry(lib, name, LMI_MODE_WRITE, nullptr);
  if (rc != 0) return rc;
  constexpr std::size_t kWrite = 64000;
  for (std::size_t off = 0; off < bytes.size(); off += kWrite) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::min(kWrite, bytes.size() - off));
    const std::int32_t w = LMI_WriteEntry(lib, bytes.data() + off, n);
    if (w < 0) {
      lib->entry.failure = w;  // the entry keeps what it had
      break;
    }
  }
  return LMI_CloseEntry(lib);
}

}  // namespace

extern "C" {

std::int32_t LMI_Build_Export_Header(kvstg_context*, LmiEntryInfoExtended info, char16_t* buffer,
                                     std::uint32_t* length) {
  if (!buffer) return LMI_E_NOBUFFER;
  return guarded<std::int32_t>(LMI_E_IO, [&]() -> std::int32_t {
    std::u16string name;
    if (info.name) {
      const char16_t* p = info.name;
      while (*p && name.size() < LMI_EXPORT_NAME_MAX) name.push_back(*p++);
    }
    const char16_t* end = std::find(info.comment, info.comment + LMI_COMMENT_MAX, u'\0');
    std::u16string comment(static_cast<const char16_t*>(info.comment), end);
    comment.push_back(0);
    kvstg_str_trim(comment.data(), 1);
    comment.resize(std::char_traits<char16_t>::length(comment.c_str()));
    std::u16string out = u"$KVExportHeader$" + name + u"\r\n";
    if (!comment.empty()) out += u"$KVExportComments$" + escape(comment) + u"\r\n";
    std::copy(out.begin(), out.end(), buffer);
    buffer[out.size()] = 0;
    if (length) *length = static_cast<std::uint32_t>(out.size());
    return 0;
  });
}

char16_t* LMI_EncryptSpecialChars(kvstg_context* context, const char16_t* text) {
  if (!text || !context) return nullptr;
  return guarded<char16_t*>(nullptr, [&] { return copy_to(context, escape(text)); });
}

char16_t* LMI_DecryptSpecialChars(kvstg_context* context, const char16_t* text) {
  if (!text || !context) return nullptr;
  return guarded<char16_t*>(nullptr, [&] { return copy_to(context, unescape(text)); });
}

std::int32_t LMI_GetHexAsciiForEntry(LmiLibrary* library, const char16_t* name, kvstg_context* context, char16_t** text,
                                     std::uint32_t* length) {
  if (text) *text = nullptr;
  if (length) *length = 0;
  if (!library) return LMI_E_NOHANDLE;
  if (!text || !length) return LMI_E_NORECORD;
  return guarded<std::int32_t>(LMI_E_IO, [&] { return hex_for_entry(library, name, context, text, length); });
}

std::int32_t LMI_EntryFromHexAscii(LmiLibrary* library, const char16_t* name, const char16_t* text,
                                   std::uint32_t length) {
  if (!library) return LMI_E_NOHANDLE;
  if (view(name).empty()) return LMI_E_BADARG;
  if (!text) return LMI_E_NOBUFFER;
  return guarded<std::int32_t>(LMI_E_IO,
                               [&] { return entry_from_hex(library, name, std::u16string_view(text, length)); });
}

}  // extern "C"
