// Text files and text encodings.
#include "base/textfile/textfile.h"

#include <unicode/ucnv.h>

#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "base/strings/kvtext.h"

namespace {

namespace file = kvp::file;
using kvp::HFILE;

constexpr char16_t CR = u'\r';
constexpr char16_t LF = u'\n';
constexpr std::string_view kHexBegin = "$$HEX";
constexpr std::string_view kHexEnd = "$$ENDHEX$$";
constexpr std::string_view kExportHeader = "$kvexportheader$";
constexpr std::size_t kShortestEscape = 22;
constexpr std::size_t kSlice = 8192;  // units converted per write

// ---- The forms ---------------------------------------------------------------

enum class Form { ansi, utf8, hex, utf16le, utf16be };

Form form_of(OS_TEXT_FLAGS f) {
  if (f & (OS_TEXT_UTF8 | OS_TEXT_UTF8_U8)) return Form::utf8;
  if (f & OS_TEXT_HEXASCII) return Form::hex;
  if ((f & OS_TEXT_UNMARKED_BE) == OS_TEXT_UNMARKED_BE) return Form::utf16be;
  if (f & OS_TEXT_ANSI) return Form::ansi;
  return (f & OS_TEXT_BIGENDIAN) ? Form::utf16be : Form::utf16le;
}

bool is_utf16(Form f) { return f == Form::utf16le || f == Form::utf16be; }

// ---- File helpers ------------------------------------------------------------

std::int64_t position(HFILE h) { return file::set_file_pointer(h, 0, kvp::FILE_CURRENT); }

bool at_end(HFILE h) {
  const std::int64_t pos = position(h);
  const std::int64_t size = file::file_size(h);
  return pos < 0 || size < 0 || pos >= size;
}

void give_back(HFILE h, std::int64_t bytes) {
  if (bytes > 0) file::set_file_pointer(h, -bytes, kvp::FILE_CURRENT);
}

// Reads up to n bytes; false when the read fails.
bool read_some(HFILE h, void* to, std::uint32_t n, std::uint32_t* got) {
  *got = 0;
  return n == 0 || file::read_file(h, to, n, got);
}

bool write_all(HFILE h, const void* data, std::size_t n) {
  std::uint32_t done = 0;
  return n == 0 || (n <= 0xFFFFFFFFu && file::write_file(h, data, static_cast<std::uint32_t>(n), &done) && done == n);
}

// ---- The code page -------------------------------------------------------------

// A converter of the runtime's 8-bit code page, opened for one call.
struct Ansi {
  UConverter* c = nullptr;
  Ansi() {
    UErrorCode status = U_ZERO_ERROR;
    c = ucnv_open(kvshared::text::ansi_codepage().c_str(), &status);
    if (U_FAILURE(status)) {
      if (c) ucnv_close(c);
      c = nullptr;
    }
  }
  ~Ansi() {
    if (c) ucnv_close(c);
  }
  Ansi(const Ansi&) = delete;
  Ansi& operator=(const Ansi&) = delete;
};

// Decodes bytes into out (room for n units at least). Bytes that end inside a
// character are left over unless final; *pending gets their count.
std::size_t ansi_decode(Ansi& a, const char* bytes, std::size_t n, char16_t* out, bool final, std::size_t* pending) {
  *pending = 0;
  std::size_t i = 0;
  while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80) {
    out[i] = static_cast<unsigned char>(bytes[i]);
    ++i;
  }
  if (i == n) return n;
  if (!a.c) {
    for (std::size_t k = i; k < n; ++k) out[k] = static_cast<unsigned char>(bytes[k]) < 0x80 ? bytes[k] : 0xFFFD;
    return n;
  }
  ucnv_resetToUnicode(a.c);
  UErrorCode status = U_ZERO_ERROR;
  const char* src = bytes + i;
  char16_t* dst = out + i;
  ucnv_toUnicode(a.c, &dst, out + n, &src, bytes + n, nullptr, final, &status);
  if (!final) {
    UErrorCode s2 = U_ZERO_ERROR;
    const std::int32_t p = ucnv_toUCountPending(a.c, &s2);
    if (U_SUCCESS(s2) && p > 0) *pending = static_cast<std::size_t>(p);
  }
  return static_cast<std::size_t>(dst - out);
}

// Encodes units in the code page, "?" for a character it lacks, appending to
// out.
void ansi_encode(Ansi& a, const char16_t* text, std::size_t n, std::string* out) {
  std::size_t i = 0;
  while (i < n) {
    if (text[i] < 0x80) {
      out->push_back(static_cast<char>(text[i]));
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && text[j] >= 0x80) ++j;
    if (!a.c) {
      out->append(j - i, '?');
    } else {
      const std::size_t base = out->size();
      const std::size_t most = (j - i) * static_cast<std::size_t>(ucnv_getMaxCharSize(a.c)) + 8;
      out->resize(base + most);
      ucnv_resetFromUnicode(a.c);
      UErrorCode status = U_ZERO_ERROR;
      char* dst = out->data() + base;
      const char16_t* src = text + i;
      ucnv_fromUnicode(a.c, &dst, out->data() + out->size(), &src, text + j, nullptr, true, &status);
      out->resize(static_cast<std::size_t>(dst - out->data()));
    }
    i = j;
  }
}

// ---- UTF-8 ---------------------------------------------------------------------

bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes bytes into out (room for n units). A character cut off at the end is
// left: *cut gets its bytes. Malformed bytes become U+FFFD, one each.
std::size_t utf8_decode(const unsigned char* b, std::size_t n, char16_t* out, std::size_t* cut) {
  *cut = 0;
  std::size_t i = 0, k = 0;
  static_assert(std::endian::native == std::endian::little);
  while (i < n) {
    if (i + 8 <= n) {
      // Eight bytes widened at once (there is room: k <= i), kept as far as
      // they are ASCII: the lowest bytes of the word before its first byte
      // with the high bit.
      std::uint64_t w;
      std::memcpy(&w, b + i, 8);
      for (int q = 0; q < 8; ++q) out[k + q] = b[i + q];
      const std::uint64_t high = w & 0x8080808080808080ull;
      if (!high) {
        i += 8;
        k += 8;
        continue;
      }
      const auto ascii = static_cast<std::size_t>(std::countr_zero(high) / 8);
      i += ascii;
      k += ascii;
    } else if (b[i] < 0x80) {
      out[k++] = b[i++];
      continue;
    }
    const unsigned char c = b[i];
    // A whole two-byte sequence, or a three-byte one below U+10000, decoded
    // without a branch on which it is (mixed text would miss it every few
    // characters); anything else goes the general way below.
    if (i + 3 <= n) {
      const unsigned c1 = b[i + 1], c2 = b[i + 2];
      const bool cont1 = is_cont(static_cast<unsigned char>(c1));
      const bool cont2 = is_cont(static_cast<unsigned char>(c2));
      const bool two = (c >= 0xC2) & (c <= 0xDF) & cont1;
      const bool three = ((c & 0xF0u) == 0xE0) & cont1 & cont2 & ((c != 0xE0) | (c1 >= 0xA0));
      if (two | three) {
        const std::uint32_t v2 = (c & 0x1Fu) << 6 | (c1 & 0x3Fu);
        const std::uint32_t v3 = (c & 0x0Fu) << 12 | (c1 & 0x3Fu) << 6 | (c2 & 0x3Fu);
        out[k++] = static_cast<char16_t>(two ? v2 : v3);
        i += two ? 2 : 3;
        continue;
      }
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out[k++] = 0xFFFD;
      ++i;
      continue;
    }
    // How many bytes of the sequence are there and well-formed.
    std::size_t have = 1;
    while (have < len && i + have < n) {
      const unsigned char d = b[i + have];
      if (have == 1 ? (d < lo || d > hi) : !is_cont(d)) break;
      ++have;
    }
    if (have < len) {
      if (i + have == n) {
        *cut = n - i;  // the sequence goes on in the next chunk
        return k;
      }
      out[k++] = 0xFFFD;
      i += have;
      continue;
    }
    for (std::size_t q = 1; q < len; ++q) cp = (cp << 6) | (b[i + q] & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out[k++] = static_cast<char16_t>(0xD800 + (cp >> 10));
      out[k++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out[k++] = static_cast<char16_t>(cp);  // surrogates written unit by unit stay units
    }
    i += len;
  }
  return k;
}

bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes units as UTF-8 into out (room for 3 bytes a unit); surrogate pairs
// become four bytes, unpaired surrogates three.
std::size_t utf8_encode(const char16_t* t, std::size_t n, unsigned char* out) {
  std::size_t k = 0, i = 0;
  while (i < n) {
    const std::uint32_t u = t[i];
    if (u < 0x80) {
      out[k++] = static_cast<unsigned char>(u);
      ++i;
    } else if (u < 0x800) {
      out[k++] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[k++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    } else if (is_high(t[i]) && i + 1 < n && is_low(t[i + 1])) {
      const std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      out[k++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      out[k++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      out[k++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[k++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      i += 2;
    } else {
      out[k++] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[k++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[k++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
      ++i;
    }
  }
  return k;
}

// The length of the next slice of at most kSlice units from i: a surrogate
// pair is never split.
std::size_t slice_at(std::u16string_view t, std::size_t i) {
  std::size_t k = t.size() - i < kSlice ? t.size() - i : kSlice;
  if (k > 1 && i + k < t.size() && is_high(t[i + k - 1])) --k;
  return k;
}

// ---- The hexadecimal escape ------------------------------------------------------

const char kHexDigits[] = "0123456789abcdef";

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// The length of the line end at i (CR LF, CR or LF), 0 for none.
std::size_t line_end_at(const char16_t* t, std::size_t n, std::size_t i) {
  if (i >= n) return 0;
  if (t[i] == CR) return i + 1 < n && t[i + 1] == LF ? 2 : 1;
  return t[i] == LF ? 1 : 0;
}

void hex_encode(const char16_t* t, std::size_t n, std::string* out) {
  std::size_t i = 0;
  while (i < n) {
    if (t[i] < 0x80) {
      out->push_back(static_cast<char>(t[i]));
      ++i;
      continue;
    }
    // A run: other characters, the blanks and tabs after them, and line ends
    // between two of them.
    std::size_t j = i + 1;
    for (;;) {
      if (j < n && (t[j] >= 0x80 || is_blank(t[j]))) {
        ++j;
        continue;
      }
      const std::size_t le = line_end_at(t, n, j);
      if (le && j + le < n && t[j + le] >= 0x80) {
        j += le + 1;
        continue;
      }
      break;
    }
    out->append(kHexBegin);
    out->append(std::to_string(j - i));
    out->append("$$");
    for (std::size_t k = i; k < j; ++k) {
      const unsigned lo = t[k] & 0xFF, hi = t[k] >> 8;
      out->push_back(kHexDigits[lo >> 4]);
      out->push_back(kHexDigits[lo & 15]);
      out->push_back(kHexDigits[hi >> 4]);
      out->push_back(kHexDigits[hi & 15]);
    }
    out->append(kHexEnd);
    i = j;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What stands at an escape's start: a whole escape of *len bytes, one cut off
// by the end of the bytes, or something that is no escape.
enum class Escape { whole, cut, none };

Escape escape_at(const char* b, std::size_t n, std::size_t i, std::size_t* len, std::size_t* units) {
  const std::size_t left = n - i;
  if (left < kHexBegin.size()) {
    return std::string_view(b + i, left) == kHexBegin.substr(0, left) ? Escape::cut : Escape::none;
  }
  if (std::string_view(b + i, kHexBegin.size()) != kHexBegin) return Escape::none;
  if (left < kShortestEscape) return Escape::cut;
  std::size_t j = i + kHexBegin.size();
  std::uint64_t count = 0;
  while (j < n && b[j] >= '0' && b[j] <= '9') {
    count = count * 10 + static_cast<unsigned>(b[j] - '0');
    if (count > 0x0FFFFFFF) return Escape::none;
    ++j;
  }
  if (j == i + kHexBegin.size()) return Escape::none;
  if (j + 2 > n) return Escape::cut;
  if (b[j] != '$' || b[j + 1] != '$') return Escape::none;
  j += 2;
  const std::uint64_t total = (j - i) + 4 * count + kHexEnd.size();
  if (total > left) return Escape::cut;
  for (std::size_t q = j; q < j + 4 * count; ++q)
    if (hex_value(b[q]) < 0) return Escape::none;
  if (std::string_view(b + j + 4 * count, kHexEnd.size()) != kHexEnd) return Escape::none;
  *len = static_cast<std::size_t>(total);
  *units = static_cast<std::size_t>(count);
  return Escape::whole;
}

// Decodes n bytes into out (room for n units). Unless final, an escape cut
// off at the end is left: *rest gets its bytes; with final it is taken as
// plain text.
std::size_t hex_decode(Ansi& a, const char* b, std::size_t n, char16_t* out, bool final, std::size_t* rest) {
  *rest = 0;
  std::size_t i = 0, k = 0;
  while (i < n) {
    // Plain bytes up to the next "$".
    std::size_t j = i;
    while (j < n && b[j] != '$') ++j;
    if (j > i) {
      std::size_t pending = 0;
      k += ansi_decode(a, b + i, j - i, out + k, true, &pending);
      i = j;
      if (i >= n) break;
    }
    std::size_t len = 0, units = 0;
    switch (escape_at(b, n, i, &len, &units)) {
      case Escape::whole: {
        const char* d = b + i + (len - kHexEnd.size() - 4 * units);
        for (std::size_t u = 0; u < units; ++u, d += 4) {
          const unsigned lo = static_cast<unsigned>(hex_value(d[0]) * 16 + hex_value(d[1]));
          const unsigned hi = static_cast<unsigned>(hex_value(d[2]) * 16 + hex_value(d[3]));
          out[k++] = static_cast<char16_t>(hi << 8 | lo);
        }
        i += len;
        break;
      }
      case Escape::cut:
        if (!final) {
          *rest = n - i;
          return k;
        }
        [[fallthrough]];
      case Escape::none:
        out[k++] = u'$';
        ++i;
        break;
    }
  }
  return k;
}

// ---- Line ends -------------------------------------------------------------------

// Lone LFs (and lone CRs when crs) become CR LF in place; buf holds n units in
// a block of cap units that may be replaced. The new count, -1 when no block
// could be had.
std::int64_t expand_line_ends(kvstg_context* ctx, kvstg_pool* pool, char16_t** buf, std::size_t* cap,
                              std::size_t n, bool crs) {
  char16_t* t = *buf;
  // The LFs without a CR before them and the CRs without an LF after them:
  // every LF and CR less the CR LF pairs, counted without a branch a unit.
  std::size_t lfs = 0, crCount = 0, pairs = 0;
  for (std::size_t i = 0; i < n; ++i) {
    lfs += t[i] == LF;
    crCount += t[i] == CR;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) pairs += (t[i] == CR) & (t[i + 1] == LF);
  const std::size_t extra = lfs - pairs + (crs ? crCount - pairs : 0);
  if (extra == 0) return static_cast<std::int64_t>(n);
  const std::size_t m = n + extra;
  if (m > *cap) {
    if (m > 0x7FFFFFF0u) return -1;
    void* p = kvstg_realc(ctx, t, static_cast<std::uint32_t>(m * 2), pool);
    if (!p) return -1;
    t = *buf = static_cast<char16_t*>(p);
    *cap = m;
  }
  // From the end, so that every unit moves at most once.
  std::size_t w = m;
  for (std::size_t i = n; i-- > 0;) {
    const char16_t c = t[i];
    if (c == LF && (i == 0 || t[i - 1] != CR)) {
      t[--w] = LF;
      t[--w] = CR;
    } else if (crs && c == CR && (i + 1 == n || t[i + 1] != LF)) {
      t[--w] = LF;
      t[--w] = CR;
    } else {
      t[--w] = c;
    }
  }
  return static_cast<std::int64_t>(m);
}

// ---- Reading ---------------------------------------------------------------------

bool same_nocase(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// The form of the file from its first bytes; the file is left after the mark.
OS_TEXT_FLAGS detect(HFILE h, OS_TEXT_FLAGS given, bool older) {
  OS_TEXT_FLAGS f = older ? 0 : (given & OS_TEXT_KEEP_LINEENDS);
  unsigned char m[2];
  std::uint32_t got = 0;
  if (!read_some(h, m, 2, &got)) return f;
  auto rewind = [&](OS_TEXT_FLAGS form) {
    file::set_file_pointer(h, 0, kvp::FILE_BEGIN);
    return f | form;
  };
  if (got < 2) return rewind(OS_TEXT_ANSI);
  if (m[0] == 0xFF && m[1] == 0xFE) return f | OS_TEXT_UNICODE;
  if (m[0] == 0xFE && m[1] == 0xFF) return f | OS_TEXT_UNICODE | OS_TEXT_BIGENDIAN;
  if (m[0] == 0xEF && m[1] == 0xBB) {
    unsigned char third = 0;
    if (read_some(h, &third, 1, &got) && got == 1 && third == 0xBF) return f | OS_TEXT_UTF8;
    return rewind(OS_TEXT_ANSI);
  }
  const bool u8 = m[0] == 'U' && m[1] == '8';
  const bool ha = m[0] == 'H' && m[1] == 'A';
  if (u8 && older) return f | OS_TEXT_UTF8_U8;
  if (u8 || (ha && !older)) {
    char header[16];
    if (read_some(h, header, 16, &got) && got == 16 && same_nocase(header, kExportHeader)) {
      file::set_file_pointer(h, 2, kvp::FILE_BEGIN);
      return f | (u8 ? OS_TEXT_UTF8_U8 : OS_TEXT_HEXASCII);
    }
    return rewind(OS_TEXT_ANSI);
  }
  if (m[0] == 0 && m[1] != 0) return rewind(OS_TEXT_UNMARKED_BE);
  return rewind(OS_TEXT_ANSI);
}

struct ReadOptions {
  bool older;      // osTextFileRead: zero bytes stay, lone CRs by option
  bool blank;      // zero bytes of 8-bit text become blanks
  bool lone_crs;   // lone CRs become CR LF
};

std::int32_t read_text(kvstg_context* ctx, kvstg_pool* pool, HFILE h, char16_t** buffer, std::int32_t count,
                       std::int32_t mode, OS_TEXT_FLAGS* flags, const ReadOptions& o) {
  if (mode != 0 && mode != 1) return 0;
  if (!buffer || !*buffer || !flags || count <= 0) return 0;
  const std::int64_t start = position(h);
  if (start < 0) return -1;
  if (start == 0) *flags = detect(h, *flags, o.older);
  const OS_TEXT_FLAGS f = *flags;
  const Form form = form_of(f);
  const bool keep_line_ends = !o.older && (f & OS_TEXT_KEEP_LINEENDS);
  char16_t* buf = *buffer;
  std::size_t cap = static_cast<std::size_t>(count);
  std::size_t n = 0;
  bool cr_is_last_byte = true;  // a final CR is the last byte used
  Ansi ansi;

  if (is_utf16(form)) {
    std::uint32_t got = 0;
    if (!read_some(h, buf, static_cast<std::uint32_t>(count) * 2, &got)) return -1;
    if ((got & 1u) && !at_end(h)) give_back(h, 1);
    n = got / 2;
    if (form == Form::utf16be)
      for (std::size_t i = 0; i < n; ++i) buf[i] = static_cast<char16_t>(buf[i] << 8 | buf[i] >> 8);
  } else {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::uint32_t got = 0;
    if (!read_some(h, bytes.data(), static_cast<std::uint32_t>(count), &got)) return -1;
    bytes.resize(got);
    const bool eof = at_end(h);
    if (form == Form::ansi) {
      std::size_t used = got;
      if (o.blank) {
        for (char& c : bytes)
          if (c == 0) c = ' ';
      } else if (!o.older) {
        // The text ends at a zero byte; the next read goes on after it.
        const std::size_t z = bytes.find('\0');
        if (z != std::string::npos) {
          give_back(h, static_cast<std::int64_t>(got - (z + 1)));
          used = z;
          cr_is_last_byte = false;
        }
      }
      std::size_t pending = 0;
      n = ansi_decode(ansi, bytes.data(), used, buf, eof || !cr_is_last_byte, &pending);
      if (pending && pending < used) give_back(h, static_cast<std::int64_t>(pending));
    } else if (form == Form::utf8) {
      std::size_t cut = 0;
      n = utf8_decode(reinterpret_cast<const unsigned char*>(bytes.data()), got, buf, &cut);
      if (cut && !eof) {
        if (cut < got) {
          give_back(h, static_cast<std::int64_t>(cut));
        } else {
          // A chunk smaller than its one character: read the rest of it.
          unsigned char more[4];
          std::memcpy(more, bytes.data(), cut);
          std::uint32_t extra = 0;
          if (!read_some(h, more + cut, static_cast<std::uint32_t>(4 - cut), &extra)) return -1;
          char16_t one[4];
          std::size_t left = 0;
          n = utf8_decode(more, cut + extra, one, &left);
          give_back(h, static_cast<std::int64_t>(left));
          if (n > cap) {
            void* p = kvstg_realc(ctx, buf, static_cast<std::uint32_t>(n * 2), pool);
            if (!p) return -1;
            buf = *buffer = static_cast<char16_t*>(p);
            cap = n;
          }
          std::memcpy(buf, one, n * 2);
        }
      }
    } else {  // the escaped form
      std::size_t rest = 0;
      std::u16string wide(got, u'\0');
      n = hex_decode(ansi, bytes.data(), got, wide.data(), eof, &rest);
      // A chunk that is all the beginning of one long escape: read more.
      for (int times = 2; n == 0 && rest > 0 && times <= 6; ++times) {
        give_back(h, got);
        bytes.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(times), '\0');
        if (!read_some(h, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &got)) {
          got = 0;
          break;
        }
        bytes.resize(got);
        wide.assign(got, u'\0');
        n = hex_decode(ansi, bytes.data(), got, wide.data(), at_end(h) || times == 6, &rest);
      }
      if (rest > 0) give_back(h, static_cast<std::int64_t>(rest));
      if (n > cap) {
        void* p = kvstg_realc(ctx, buf, static_cast<std::uint32_t>(n * 2), pool);
        if (!p) return 0;  // ends the read with nothing more
        buf = *buffer = static_cast<char16_t*>(p);
        cap = n;
      }
      std::memcpy(buf, wide.data(), n * 2);
    }
  }

  if (keep_line_ends) return static_cast<std::int32_t>(n);

  // A CR that ends the chunk waits for the next read, so that a CR LF pair
  // split by the chunk stays one line break.
  if (n > 0 && buf[n - 1] == CR && cr_is_last_byte && !at_end(h)) {
    const std::int64_t unit = is_utf16(form) ? 2 : 1;
    if (n > 1) {
      give_back(h, unit);
      --n;
    } else {
      unsigned char next[2] = {0, 0};
      std::uint32_t got = 0;
      if (read_some(h, next, static_cast<std::uint32_t>(unit), &got) && got == unit) {
        const bool lf = form == Form::utf16le   ? next[0] == 0x0A && next[1] == 0
                        : form == Form::utf16be ? next[0] == 0 && next[1] == 0x0A
                                                : next[0] == 0x0A;
        if (lf) {
          if (cap < 2) {
            void* p = kvstg_realc(ctx, buf, 4, pool);
            if (!p) return -1;
            buf = *buffer = static_cast<char16_t*>(p);
            cap = 2;
          }
          buf[n++] = LF;
        } else {
          give_back(h, got);
        }
      } else {
        give_back(h, got);
      }
    }
  }
  const std::int64_t m = expand_line_ends(ctx, pool, buffer, &cap, n, o.older ? o.lone_crs : true);
  if (m < 0 || m > 0x7FFFFFFF) return -1;
  return static_cast<std::int32_t>(m);
}

// ---- Writing ---------------------------------------------------------------------

// The units of text without LFs (mode 2) or CRs (mode 3); the text itself for
// mode 1.
std::u16string_view filtered(const char16_t* text, std::size_t n, std::int32_t mode, std::u16string* keep) {
  if (mode == 1) return {text, n};
  const char16_t drop = mode == 2 ? LF : CR;
  keep->reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] != drop) keep->push_back(text[i]);
  return *keep;
}

// Writes the units in the form; *out gets the bytes (8-bit forms and UTF-8) or
// the units (UTF-16). False when a write fails.
bool write_form(HFILE h, Form form, std::u16string_view t, std::int64_t* out) {
  *out = 0;
  switch (form) {
    case Form::utf16le:
      if (!write_all(h, t.data(), t.size() * 2)) return false;
      *out = static_cast<std::int64_t>(t.size());
      return true;
    case Form::utf16be: {
      char16_t slice[kSlice];
      for (std::size_t i = 0; i < t.size(); i += kSlice) {
        const std::size_t k = t.size() - i < kSlice ? t.size() - i : kSlice;
        for (std::size_t q = 0; q < k; ++q) {
          const char16_t u = t[i + q];
          slice[q] = static_cast<char16_t>(u << 8 | u >> 8);
        }
        if (!write_all(h, slice, k * 2)) return false;
        *out += static_cast<std::int64_t>(k);
      }
      return true;
    }
    case Form::utf8: {
      unsigned char slice[kSlice * 3];
      for (std::size_t i = 0, k; i < t.size(); i += k) {
        k = slice_at(t, i);
        const std::size_t bytes = utf8_encode(t.data() + i, k, slice);
        if (!write_all(h, slice, bytes)) return false;
        *out += static_cast<std::int64_t>(bytes);
      }
      return true;
    }
    case Form::hex: {
      std::string bytes;
      hex_encode(t.data(), t.size(), &bytes);
      if (!write_all(h, bytes.data(), bytes.size())) return false;
      *out = static_cast<std::int64_t>(bytes.size());
      return true;
    }
    case Form::ansi: {
      Ansi a;
      if (a.c) {
        UErrorCode status = U_ZERO_ERROR;
        ucnv_setSubstChars(a.c, "?", 1, &status);  // "?" is in every code page
      }
      std::string bytes;
      for (std::size_t i = 0, k; i < t.size(); i += k) {
        k = slice_at(t, i);
        bytes.clear();
        ansi_encode(a, t.data() + i, k, &bytes);
        if (!write_all(h, bytes.data(), bytes.size())) return false;
        *out += static_cast<std::int64_t>(bytes.size());
      }
      return true;
    }
  }
  return false;
}

bool write_mark(HFILE h, std::string_view mark) { return write_all(h, mark.data(), mark.size()); }

std::string_view mark_of(Form form, OS_TEXT_FLAGS f) {
  switch (form) {
    case Form::utf8:
      return (f & OS_TEXT_UTF8) ? std::string_view("\xEF\xBB\xBF") : std::string_view("U8");
    case Form::hex:
      return "HA";
    case Form::ansi:
      return {};
    case Form::utf16le:
      return "\xFF\xFE";
    case Form::utf16be:
      return (f & OS_TEXT_UNMARKED_BE) == OS_TEXT_UNMARKED_BE ? std::string_view() : std::string_view("\xFE\xFF");
  }
  return {};
}

// Catches what must not leave the library (a failed allocation).
template <typename F>
auto guarded(F&& f, decltype(f()) failure) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

std::int32_t osTextFileRead32(kvstg_context* context, kvstg_pool* pool, HFILE file, char16_t** buffer,
                              std::int32_t count, std::int32_t mode, OS_TEXT_FLAGS* flags, std::int32_t blank) {
  return guarded(
      [&] {
        return read_text(context, pool, file, buffer, count, mode, flags, ReadOptions{false, blank == 1, true});
      },
      -1);
}

std::int32_t osTextFileRead(kvstg_context* context, kvstg_pool* pool, HFILE file, char16_t** buffer,
                            std::int32_t count, std::int32_t mode, OS_TEXT_FLAGS* flags, std::int32_t loneCR) {
  return guarded(
      [&] {
        return read_text(context, pool, file, buffer, count, mode, flags, ReadOptions{true, false, loneCR != 0});
      },
      -1);
}

std::int32_t osTextFileWrite32(kvstg_context*, HFILE file, const char16_t* text, std::int32_t count,
                               std::int32_t* written, std::int32_t mode, OS_TEXT_FLAGS flags) {
  return guarded(
      [&]() -> std::int32_t {
        if (written) *written = 0;
        if (mode == 0) mode = 1;
        if (mode < 1 || mode > 3 || count < 0 || (!text && count > 0)) return 0;
        const Form form = form_of(flags);
        const std::int64_t pos = position(file);
        if (pos < 0) return 0;
        if (pos == 0 && !write_mark(file, mark_of(form, flags))) return 0;
        if (count == 0) return 1;
        std::u16string keep;
        std::int64_t out = 0;
        const bool ok = write_form(file, form, filtered(text, static_cast<std::size_t>(count), mode, &keep), &out);
        if (written) *written = static_cast<std::int32_t>(out);
        return ok ? 1 : 0;
      },
      0);
}

HFILE osTextFileWrite(kvstg_context*, HFILE file, const char16_t* text, std::int32_t count, std::int32_t* written,
                      std::int32_t mode, OS_TEXT_FLAGS flags) {
  return guarded(
      [&]() -> HFILE {
        if (written) *written = 0;
        if (mode == 0) mode = 1;
        if (mode < 1 || mode > 3 || count < 0 || (!text && count > 0)) return -1;
        const bool utf8 = flags & (OS_TEXT_UTF8 | OS_TEXT_UTF8_U8);
        const Form form = utf8 ? Form::utf8 : Form::utf16le;
        const std::int64_t pos = position(file);
        if (pos < 0) return -1;
        if (pos == 0 && !write_mark(file, mark_of(form, flags))) return -1;
        std::u16string keep;
        std::int64_t units = 0;
        if (count > 0 &&
            !write_form(file, form, filtered(text, static_cast<std::size_t>(count), mode, &keep), &units))
          return -1;
        // Half the bytes written: the units of UTF-16.
        if (written) *written = static_cast<std::int32_t>(utf8 ? units / 2 : units);
        return file;
      },
      -1);
}

char* HexAscii_Encrypt(const char16_t* text, std::int32_t count, std::int32_t* bytes, kvstg_context* context) {
  if (bytes) *bytes = 0;
  if (!text || count <= 0) return nullptr;
  return guarded(
      [&]() -> char* {
        std::string out;
        hex_encode(text, static_cast<std::size_t>(count), &out);
        if (out.size() >= 0x7FFFFFFF) return nullptr;
        auto* block = static_cast<char*>(kvstg_alc(context, static_cast<std::uint32_t>(out.size() + 1), nullptr));
        if (!block) return nullptr;
        std::memcpy(block, out.data(), out.size() + 1);
        if (bytes) *bytes = static_cast<std::int32_t>(out.size());
        return block;
      },
      nullptr);
}

char16_t* HexAscii_Decrypt(const char* text, std::int32_t count, std::int32_t* units, std::int32_t* rest,
                           kvstg_context* context) {
  if (units) *units = 0;
  if (rest) *rest = 0;
  if (!text || count <= 0) return nullptr;
  return guarded(
      [&]() -> char16_t* {
        const std::size_t n = static_cast<std::size_t>(count);
        std::u16string out(n, u'\0');
        std::size_t left = 0;
        Ansi ansi;
        const std::size_t k = hex_decode(ansi, text, n, out.data(), false, &left);
        auto* block = static_cast<char16_t*>(kvstg_alc(context, static_cast<std::uint32_t>((k + 1) * 2), nullptr));
        if (!block) return nullptr;
        std::memcpy(block, out.data(), k * 2);
        block[k] = 0;
        if (units) *units = static_cast<std::int32_t>(k);
        if (rest) *rest = static_cast<std::int32_t>(left);
        return block;
      },
      nullptr);
}

std::int32_t osConvTextLen(const char16_t* text, std::int32_t count, std::int32_t remove, std::int32_t type,
                           std::int32_t lone) {
  if (!text || count <= 0) return 0;
  std::int64_t n = count;
  if (type == 0 || type == 1) {
    for (std::int32_t i = 0; i < count; ++i) {
      if (text[i] == LF && (i == 0 || text[i - 1] != CR)) ++n;
      if (lone && text[i] == CR && (i + 1 == count || text[i + 1] != LF)) ++n;
    }
  } else if ((type == 2 || type == 3) && remove) {
    const char16_t drop = type == 2 ? LF : CR;
    for (std::int32_t i = 0; i < count; ++i)
      if (text[i] == drop) --n;
  }
  return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(n);
}

std::int32_t osConvText(const char16_t* source, std::int32_t count, char16_t* destination, std::int32_t size,
                        std::int32_t remove, std::int32_t type, std::int32_t lone) {
  if (type < 0 || type > 3) return 0;
  if (!source || !destination || count <= 0 || size <= 0) return 1;
  std::int32_t w = 0;
  auto put = [&](char16_t c) {
    if (w >= size) return false;
    destination[w++] = c;
    return true;
  };
  for (std::int32_t i = 0; i < count; ++i) {
    const char16_t c = source[i];
    if (type <= 1) {
      if (c == LF && (i == 0 || source[i - 1] != CR) && !put(CR)) break;
      if (!put(c)) break;
      if (lone && c == CR && (i + 1 == count || source[i + 1] != LF) && !put(LF)) break;
    } else {
      if (remove && c == (type == 2 ? LF : CR)) continue;
      if (!put(c)) break;
    }
  }
  return 1;
}

std::int32_t kvstg_ansitostr_with_zero(char16_t* destination, const char* text, std::int32_t count) {
  if (!text) return -1;
  if (count <= 0) return 0;
  return guarded(
      [&]() -> std::int32_t {
        const std::size_t n = static_cast<std::size_t>(count);
        std::u16string out(n, u'\0');
        Ansi ansi;
        std::size_t k = 0, i = 0;
        while (i < n) {
          std::size_t j = i;
          while (j < n && text[j] != 0) ++j;
          std::size_t pending = 0;
          k += ansi_decode(ansi, text + i, j - i, out.data() + k, true, &pending);
          if (j < n) out[k++] = 0;
          i = j + 1;
        }
        if (destination) std::memcpy(destination, out.data(), k * 2);
        return static_cast<std::int32_t>(k);
      },
      -1);
}

std::int32_t kvstg_strtoansi_with_zero(char* destination, const char16_t* text, std::int32_t count) {
  if (!text) return -1;
  if (count <= 0) return 0;
  return guarded(
      [&]() -> std::int32_t {
        const std::size_t n = static_cast<std::size_t>(count);
        std::string out;
        std::size_t i = 0;
        while (i < n) {
          std::size_t j = i;
          while (j < n && text[j] != 0) ++j;
          if (j > i) {
            std::optional<std::string> part = kvshared::text::to_ansi(std::u16string_view(text + i, j - i));
            if (!part) return -1;
            out += *part;
          }
          if (j < n) out.push_back('\0');
          i = j + 1;
        }
        if (destination) std::memcpy(destination, out.data(), out.size());
        return static_cast<std::int32_t>(out.size());
      },
      -1);
}

}  // extern "C"
