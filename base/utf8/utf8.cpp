// UTF-16 <-> UTF-8 conversions of the storage library.
#include "base/utf8/kvutf8.h"

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/heap/kvheap.h"

namespace {

constexpr std::uint64_t kMaxBlock = 0xFFFFFFFFu;

std::uint8_t byte_at(const char* s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

std::size_t length16(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

void* block_alloc(kvstg_context* context, kvstg_pool* pool, std::uint32_t size) {
  return context ? kvstg_alc(context, size, pool) : KvHeap_malloc(size);
}

void block_free(kvstg_context* context, void* block) {
  if (context)
    kvstg_fee(context, block);
  else
    KvHeap_free(block);
}

void* block_resize(kvstg_context* context, kvstg_pool* pool, void* block, std::uint32_t size) {
  return context ? kvstg_realc(context, block, size, pool) : KvHeap_realloc(block, size);
}

// One unit on its own, 1 to 3 bytes; surrogates are not paired.
inline std::size_t put_unit(std::uint8_t* out, std::uint32_t u) {
  if (u < 0x80) {
    out[0] = static_cast<std::uint8_t>(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = static_cast<std::uint8_t>(0xC0 | (u >> 6));
    out[1] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    return 2;
  }
  out[0] = static_cast<std::uint8_t>(0xE0 | (u >> 12));
  out[1] = static_cast<std::uint8_t>(0x80 | ((u >> 6) & 0x3F));
  out[2] = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
  return 3;
}

inline std::size_t unit_bytes(std::uint32_t u) { return u < 0x80 ? 1 : (u < 0x800 ? 2 : 3); }

// Characters: a surrogate pair is one four-byte sequence, an unpaired
// surrogate becomes U+FFFD. Returns the bytes written (no terminator).
std::size_t encode_chars(std::uint8_t* out, const char16_t* text, std::size_t n) {
  std::size_t o = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t u = text[i];
    if (u < 0x80) {
      // Runs of ASCII go eight, then four units at a time.
#if defined(__SSE2__)
      while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        // Any unit above 0x7F has a bit set outside the low seven.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80))),
                                              _mm_setzero_si128())) != 0xFFFF)
          break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(v, v));
        o += 8;
        i += 8;
      }
#endif
      while (i + 4 <= n) {
        std::uint64_t w;
        std::memcpy(&w, text + i, 8);
        if (w & 0xFF80FF80FF80FF80ull) break;
        out[o] = static_cast<std::uint8_t>(w);
        out[o + 1] = static_cast<std::uint8_t>(w >> 16);
        out[o + 2] = static_cast<std::uint8_t>(w >> 32);
        out[o + 3] = static_cast<std::uint8_t>(w >> 48);
        o += 4;
        i += 4;
      }
      if (i >= n) break;
      u = text[i];
      if (u < 0x80) {
        out[o++] = static_cast<std::uint8_t>(u);
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      if (u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        const std::uint32_t c = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
        ++i;
        out[o++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
        out[o++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
        out[o++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[o++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        continue;
      }
      u = 0xFFFD;
    }
    o += put_unit(out + o, u);
  }
  return o;
}

// Decodes up to n bytes into out (room for n units) and returns the units
// written. Stops at the end, at a zero byte, at a sequence cut short, at a lead
// byte other than 0xxxxxxx, 110xxxxx, 1110xxxx and 111100xx, and at a
// continuation byte that is not 10xxxxxx. Overlong forms are accepted.
std::size_t decode_chars(char16_t* out, const char* s, std::size_t n) {
  std::size_t i = 0, o = 0;
  while (i < n) {
    // Runs of ASCII without a zero byte go sixteen, then eight bytes at a time.
#if defined(__SSE2__)
    while (i + 16 <= n) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i zero = _mm_setzero_si128();
      // High bits mark non-ASCII bytes; a compare with zero marks zero bytes.
      const int stops = _mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
      // The block is widened whole (o <= i, so it stays in the room); units
      // past the first byte that stops it are written again below.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o + 8), _mm_unpackhi_epi8(v, zero));
      if (stops) {
        const auto ascii = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
        o += ascii;
        i += ascii;
        break;
      }
      o += 16;
      i += 16;
    }
#endif
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, s + i, 8);
      const bool zero = ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
      if ((w & 0x8080808080808080ull) || zero) break;
      for (int k = 0; k < 8; ++k) out[o + k] = static_cast<char16_t>((w >> (8 * k)) & 0xFF);
      o += 8;
      i += 8;
    }
    if (i >= n) break;
    const std::uint8_t b = byte_at(s, i);
    if (b == 0) break;
    if (b < 0x80) {
      out[o++] = b;
      ++i;
      continue;
    }
    std::size_t need;
    std::uint32_t c;
    if ((b & 0xE0) == 0xC0) {
      need = 1;
      c = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2;
      c = b & 0x0Fu;
    } else if ((b & 0xFC) == 0xF0) {
      need = 3;
      c = b & 0x03u;
    } else {
      break;
    }
    if (n - i - 1 < need) break;
    std::size_t k = 1;
    for (; k <= need; ++k) {
      const std::uint8_t d = byte_at(s, i + k);  // a zero byte fails here
      if ((d & 0xC0) != 0x80) break;
      c = (c << 6) | (d & 0x3Fu);
    }
    if (k <= need) break;
    i += need + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      // An overlong four-byte form of a basic-plane character stays one unit.
      out[o++] = static_cast<char16_t>(c);
    }
  }
  return o;
}

}  // namespace

extern "C" {

KVSHARED_API std::int32_t unicode2UTF8(char* buffer, char16_t unit) {
  if (unit >= 0xFFFE) return -1;
  if (!buffer) return static_cast<std::int32_t>(unit_bytes(unit));
  return static_cast<std::int32_t>(put_unit(reinterpret_cast<std::uint8_t*>(buffer), unit));
}

KVSHARED_API std::int32_t UTF82unicode(char16_t* unit, const char* bytes) {
  if (!unit || !bytes) return -1;
  const std::uint8_t b0 = byte_at(bytes, 0);
  if (b0 < 0x80) {
    *unit = b0;
    return 1;
  }
  if ((b0 & 0xE0) == 0xC0) {
    const std::uint8_t b1 = byte_at(bytes, 1);
    if ((b1 & 0xC0) != 0x80) return -1;
    *unit = static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    return 2;
  }
  if ((b0 & 0xF0) == 0xE0) {
    const std::uint8_t b1 = byte_at(bytes, 1);
    if ((b1 & 0xC0) != 0x80) return -1;
    const std::uint8_t b2 = byte_at(bytes, 2);
    if ((b2 & 0xC0) != 0x80) return -1;
    *unit = static_cast<char16_t>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
    return 3;
  }
  return -1;
}

KVSHARED_API char* unistr2UTF8(const char16_t* text, kvstg_context* context) {
  if (!text) return nullptr;
  const std::size_t n = length16(text);
  const std::uint64_t size = n == 0 ? 2 : 3 * static_cast<std::uint64_t>(n) + 1;
  if (size > kMaxBlock) return nullptr;
  auto* out = static_cast<std::uint8_t*>(block_alloc(context, nullptr, static_cast<std::uint32_t>(size)));
  if (!out) return nullptr;
  const std::size_t used = encode_chars(out, text, n);
  std::memset(out + used, 0, size - used);  // the whole buffer ends up cleared
  return reinterpret_cast<char*>(out);
}

KVSHARED_API char16_t* UTF82unistr(const char* bytes, kvstg_context* context, kvstg_pool* pool,
                                   std::int32_t prefixed, std::int32_t n) {
  if (!bytes) return nullptr;
  const std::size_t count = n > 0 ? static_cast<std::size_t>(n) : std::strlen(bytes);
  const std::uint64_t size = static_cast<std::uint64_t>(count) * 2 + 2;
  if (size > kMaxBlock) return nullptr;
  auto* text = static_cast<char16_t*>(block_alloc(context, pool, static_cast<std::uint32_t>(size)));
  if (!text) return nullptr;
  // Only the terminator of the cleared block survives the shrink below.
  const std::size_t units = decode_chars(text, bytes, count);
  text[units] = 0;
  const std::uint32_t textBytes = static_cast<std::uint32_t>(units * 2);

  if (!prefixed) {
    void* shrunk = block_resize(context, pool, text, textBytes + 2);
    return shrunk ? static_cast<char16_t*>(shrunk) : text;
  }
  auto* block = static_cast<std::uint8_t*>(block_alloc(context, pool, 4 + textBytes + 2));
  if (!block) {
    block_free(context, text);
    return nullptr;
  }
  std::memcpy(block, &textBytes, 4);
  std::memcpy(block + 4, text, textBytes + 2);
  block_free(context, text);
  return reinterpret_cast<char16_t*>(block);
}

KVSHARED_API std::size_t UTF82unibuf(char16_t* out, const char* bytes, std::size_t n) {
  return bytes ? decode_chars(out, bytes, n) : 0;
}

KVSHARED_API std::int32_t kvstg_UCS2toUTF8(char* destination, const char16_t* text, std::int32_t /*reserved*/) {
  if (!text) return 0;
  std::size_t total = 0;
  if (!destination) {
    for (const char16_t* p = text; *p; ++p) total += unit_bytes(*p);
    return static_cast<std::int32_t>(total);
  }
  auto* out = reinterpret_cast<std::uint8_t*>(destination);
  for (const char16_t* p = text; *p; ++p) {
    const std::uint32_t u = *p;
    if (u < 0x80)
      out[total++] = static_cast<std::uint8_t>(u);
    else
      total += put_unit(out + total, u);
  }
  out[total] = 0;
  return static_cast<std::int32_t>(total);
}

KVSHARED_API std::int32_t kvstg_UTF8toUCS2(char16_t* destination, const char* bytes, std::int32_t /*reserved*/) {
  if (!bytes) return 0;
  std::size_t i = 0, units = 0;
  for (;;) {
    std::uint8_t b = byte_at(bytes, i);
    while (b != 0 && b < 0x80) {  // a run of ASCII
      if (destination) destination[units] = b;
      ++units;
      b = byte_at(bytes, ++i);
    }
    if (b == 0) break;
    std::size_t len;
    std::uint32_t u;
    if (b < 0x80) {
      len = 1;
      u = b;
    } else if ((b & 0xE0) == 0xC0) {
      len = 2;
      u = b & 0x1Fu;
    } else if ((b & 0xF0) == 0xE0) {
      len = 3;
      u = b & 0x0Fu;
    } else if ((b & 0xF8) == 0xF0) {
      len = 4;
      u = 0xFFFD;  // outside what one unit holds
    } else if ((b & 0xFC) == 0xF8) {
      len = 5;
      u = 0xFFFD;
    } else if ((b & 0xFE) == 0xFC) {
      len = 6;
      u = 0xFFFD;
    } else {
      len = 1;  // a continuation byte where a lead belongs, 0xFE, 0xFF
      u = 0xFFFD;
    }
    std::size_t k = 1;
    for (; k < len; ++k) {
      const std::uint8_t d = byte_at(bytes, i + k);
      if (d == 0) break;
      if (len <= 3) u = (u << 6) | (d & 0x3Fu);
    }
    if (k < len) break;  // cut off by the end of the text
    if (destination) destination[units] = static_cast<char16_t>(u);
    ++units;
    i += len;
  }
  if (destination) destination[units] = 0;
  return static_cast<std::int32_t>(units);
}

}  // extern "C"
