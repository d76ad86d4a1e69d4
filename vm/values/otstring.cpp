// Texts, character arrays and blobs.
#include <cstring>
#include <string>

#include "base/utf8/kvutf8.h"
#include "platform/text/text.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

using kvvm::ot::seams;

// Null counts as a text of length 0, so the callers below can take a missing text without a test
// of their own.
std::size_t length(const char16_t* t) { return t ? std::char_traits<char16_t>::length(t) : 0; }

// One zero byte: the answer to a text that cannot be encoded.
void* zero_blob(ob_this* s) {
  // A failed allocation comes back as null, so a caller can tell lack of memory (null) from a text
  // that has no encoding (a blob holding a single zero).
  void* blob = kvvm::ot::alloc_blob(s, 1);
  if (blob) ot_blob_bytes(blob)[0] = 0;
  return blob;
}

}  // namespace

extern "C" {

// Null stands for an empty side, but two nulls give null, not an empty text. The result is a new
// block and neither input is changed.
char16_t* ot_string_cat(ob_this* s, const char16_t* a, const char16_t* b) {
  if (!a && !b) return nullptr;
  std::size_t na = length(a), nb = length(b);
  // The sum is taken in 64 bits so that two long texts cannot wrap it, and the limit is tested in
  // bytes. "ab" and "cd" need 2 + 2 + 1 = 5 units, or 10 bytes.
  std::uint64_t units = static_cast<std::uint64_t>(na) + nb + 1;
  if (units * 2 > 0xFFFFFFFFull) return nullptr;
  char16_t* out = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(units));
  if (!out) return nullptr;
  // A null side has length 0 and is skipped, because memcpy must not be given a null pointer even
  // for zero bytes.
  if (na) std::memcpy(out, a, na * 2);
  if (nb) std::memcpy(out + na, b, nb * 2);
  out[na + nb] = 0;
  return out;
}

// Unlike the joining of texts, one null side is enough to make the result null.
void* ot_binary_cat(ob_this* s, const void* a, const void* b) {
  if (!a || !b) return nullptr;
  std::uint64_t total = static_cast<std::uint64_t>(ot_blob_size(a)) + ot_blob_size(b);
  // A blob takes five bytes beyond its data, a four-byte length in front and one byte behind, so
  // the limit is tested with them included.
  if (total + 5 > 0xFFFFFFFFull) return nullptr;
  void* out = kvvm::ot::alloc_blob(s, static_cast<std::uint32_t>(total));
  if (!out) return nullptr;
  std::memcpy(ot_blob_bytes(out), ot_blob_bytes(a), ot_blob_size(a));
  std::memcpy(ot_blob_bytes(out) + ot_blob_size(a), ot_blob_bytes(b), ot_blob_size(b));
  return out;
}

char16_t* ot_get_string_from_char(ob_this* s, char16_t c) {
  char16_t* out = kvvm::ot::alloc_string(s, 2);
  if (!out) return nullptr;
  out[0] = c;
  out[1] = 0;
  return out;
}

// A null array gives an empty text, not null. The text ends at the first item that is zero or
// missing, whatever follows it.
char16_t* ot_get_string_from_chararray(ob_this* s, void* array) {
  if (!array) return kvvm::ot::dup_string(s, u"");
  std::uint32_t n = seams().array_count(s, array);
  char16_t* out = kvvm::ot::alloc_string(s, n + 1);
  if (!out) return nullptr;
  std::uint32_t i = 0;
  for (; i < n; ++i) {
    OT_DATA_NODE* item = seams().array_item(s, array, i, false);
    char16_t c = item ? static_cast<char16_t>(item->value) : 0;
    if (!c) break;
    out[i] = c;
  }
  out[i] = 0;
  // The block was made for n + 1 units. With three items and a stop at i = 1, two units are in use
  // and the block shrinks to 4 bytes. If the shrinking fails, the longer block is still a valid
  // answer.
  if (i + 1 < n) {
    void* shrunk = kvvm::ot::realloc_block(s, out, (i + 1) * 2);
    if (shrunk) out = static_cast<char16_t*>(shrunk);
  }
  return out;
}

// The dynamic array starts without items and the last argument, true, makes each one on the way.
// If an item cannot be made the loop stops and the array stays shorter than the text. The
// terminator is not stored.
void ot_create_chararray_from_string(ob_this* s, const char16_t* text, OT_DATA_NODE* out) {
  void* array = seams().array_create_dynamic(s, 0x0500, OT_CHARACTER);
  std::size_t n = length(text);
  for (std::size_t i = 0; array && i < n; ++i) {
    OT_DATA_NODE* item = seams().array_item(s, array, static_cast<std::uint32_t>(i), true);
    if (!item) break;
    item->value = text[i];
    item->style = 0x0500;
    item->type = OT_CHARACTER;
  }
  // The record is filled in even if no array could be made; its value is then zero under the array
  // style.
  out->value = ot_word(array);
  out->style = 0x2D00;
  out->type = OT_CHARACTER;
}

// The bounds fix the number of items: 1 to 5 gives five. A longer text is cut there and a shorter
// one is padded with zeros, so "ab" becomes a, b, 0, 0, 0. A null text leaves the new items as
// they were created.
void ot_create_bounded_chararray_from_string(ob_this* s, const char16_t* text, const std::int32_t* bounds,
                                             OT_DATA_NODE* out) {
  void* array = seams().array_create_static(s, bounds[0], bounds[1], 0x0500, OT_CHARACTER);
  if (array && text) {
    std::uint32_t n = seams().array_count(s, array);
    std::size_t len = length(text);
    for (std::uint32_t i = 0; i < n; ++i) {
      OT_DATA_NODE* item = seams().array_item(s, array, i, false);
      if (!item) break;
      item->value = i < len ? text[i] : 0;
      item->style = 0x0500;
      item->type = OT_CHARACTER;
    }
  }
  out->value = ot_word(array);
  out->style = 0x2D00;
  out->type = OT_CHARACTER;
}

// Encodings 1 and 3 write UTF-16 with the low or the high byte first, 0 the user locale's
// multibyte code and 2 UTF-8. Null text is taken as empty.
void* ot_string_to_binary(ob_this* s, const char16_t* text, std::int32_t encoding, std::int32_t withTerminator) {
  if (!text) text = u"";
  std::size_t units = length(text);
  switch (encoding) {
    case 1:
    case 3: {
      std::uint32_t bytes = static_cast<std::uint32_t>((units + (withTerminator ? 1 : 0)) * 2);
      void* blob = kvvm::ot::alloc_blob(s, bytes);
      if (!blob) return nullptr;
      if (encoding == 1) {
        // The bytes are split by shifting, so the low byte comes first whatever the byte order of
        // the machine.
        for (std::size_t i = 0; i * 2 < bytes; ++i) {
          ot_blob_bytes(blob)[2 * i] = static_cast<std::uint8_t>(text[i]);
          ot_blob_bytes(blob)[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
        }
        return blob;
      }
      // Big-endian: swap a scratch copy, then take the bytes in memory order.
      char16_t* scratch = kvvm::ot::dup_string(s, text);
      // The blob exists already at this point and has to be released before leaving.
      if (!scratch) {
        kvvm::ot::free_block(s, blob);
        return nullptr;
      }
      ot_swap_utf16_bytes(scratch);
      std::memcpy(ot_blob_bytes(blob), scratch, bytes);
      kvvm::ot::free_block(s, scratch);
      return blob;
    }
    case 0:
    case 2: {
      // The first call has no buffer and measures the length; a negative answer means the text
      // cannot be encoded.
      std::int64_t need = encoding == 0 ? kvp::text::to_multibyte(text, nullptr, 0) : kvstg_UCS2toUTF8(nullptr, text, 0);
      if (need < 0 || need > 0x7FFFFFF0) return zero_blob(s);
      std::uint32_t n = static_cast<std::uint32_t>(need);
      char* scratch = static_cast<char*>(kvvm::ot::alloc_block(s, n + 1));
      if (!scratch) return nullptr;
      std::int64_t made = encoding == 0 ? kvp::text::to_multibyte(text, scratch, n + 1)
                                        : kvstg_UCS2toUTF8(scratch, text, 0);
      if (made != need) {
        kvvm::ot::free_block(s, scratch);
        return zero_blob(s);
      }
      // The zero is set here so that taking n + 1 bytes includes a terminator: an e-acute in ISO
      // 8859-1 has n = 1 and gives E9 00.
      scratch[n] = 0;
      std::uint32_t take = n + (withTerminator ? 1 : 0);
      void* blob = kvvm::ot::alloc_blob(s, take);
      if (blob) std::memcpy(ot_blob_bytes(blob), scratch, take);
      kvvm::ot::free_block(s, scratch);
      return blob;
    }
    default: return zero_blob(s);
  }
}

// Each item gives its low byte, so 0x1FF is stored as 0xFF; a missing item gives zero.
void* ot_bytearray_to_binary(ob_this* s, void* array) {
  if (!array) return nullptr;
  std::uint32_t n = seams().array_count(s, array);
  void* blob = kvvm::ot::alloc_blob(s, n);
  if (!blob) return nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    OT_DATA_NODE* item = seams().array_item(s, array, i, false);
    ot_blob_bytes(blob)[i] = item ? static_cast<std::uint8_t>(item->value) : 0;
  }
  return blob;
}

// Ownership depends on the type. A blob record answers its own block, which must not be freed as a
// separate result, while a text or byte array gives a new blob. Null records, other arrays and
// other types give null.
void* ot_any_to_binary(ob_this* s, const OT_DATA_NODE* r) {
  if (!r || ot_is_null(r)) return nullptr;
  if (ot_is_array(r)) return r->type == OT_BYTE ? ot_bytearray_to_binary(s, ot_ptr<void>(r)) : nullptr;
  if (r->type == OT_STRING) {
    const char16_t* text = static_cast<const char16_t*>(ot_get_valptr(s, r));
    if (!text) return nullptr;
    std::size_t units = length(text);
    // The units are copied in memory order without the terminator, so "hi" gives four bytes.
    void* blob = kvvm::ot::alloc_blob(s, static_cast<std::uint32_t>(units * 2));
    if (blob) std::memcpy(ot_blob_bytes(blob), text, units * 2);
    return blob;
  }
  if (r->type == OT_BLOB) return ot_get_valptr(s, r);
  return nullptr;
}

// The case functions change the caller's buffer in place and allocate nothing here; the session is
// not used.
char16_t* ot_ansi_upper(ob_this*, char16_t* text) { return kvp::text::char_upper(text); }
char16_t* ot_ansi_lower(ob_this*, char16_t* text) { return kvp::text::char_lower(text); }
std::int32_t ot_ansi_strcmp(ob_this*, const char16_t* a, const char16_t* b) { return kvp::text::lstrcmp(a, b); }

}  // extern "C"
