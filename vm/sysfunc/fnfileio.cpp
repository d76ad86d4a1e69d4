// Reading and writing script files: lines, blocks and whole texts in the
// file's encoding, byte-order marks at the start of a file, line ends.
//
// FileRead and FileWrite move at most 32,765 bytes (a line read at most
// 32,765 characters) a call; FileReadEx and FileWriteEx have no such limit.
// Text is never cut inside a character: a UTF-16 block is an even count of
// bytes, and a character split at the end of a block is left in the file for
// the next read.
#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/memory/kvstg.h"
#include "base/textfile/textfile.h"
#include "base/utf8/kvutf8.h"
#include "vm/sysfunc/fnfile.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

// Bytes of a file read ahead for line reads, from a file offset on, and
// where the line reads left the file: the handle's pointer is moved there
// only when something else is to use it, so a line costs no system call.
struct FnReadAhead {
  std::int64_t start = 0;
  std::string bytes;
  std::int64_t position = -1;  // -1: the handle's pointer is the position
  std::u16string text;         // the last line's text, its room kept for the next
};

namespace kvvm::sysfunc {

namespace {

namespace file = kvp::file;

constexpr std::uint32_t kOldLimit = 32765;
constexpr std::int32_t kEndOfFile = -100;
constexpr std::int64_t kNoLength = std::numeric_limits<std::int32_t>::max();

bool is_utf16(std::int32_t encoding) { return encoding == kEncodingUtf16le || encoding == kEncodingUtf16be; }
std::size_t unit_width(std::int32_t encoding) { return is_utf16(encoding) ? 2 : 1; }

std::string_view line_end(std::int32_t encoding) {
  switch (encoding) {
    case kEncodingUtf16le: return {"\r\0\n\0", 4};
    case kEncodingUtf16be: return {"\0\r\0\n", 4};
    default: return {"\r\n", 2};
  }
}

// The unit at a byte offset of a UTF-16 text in the file's byte order.
char16_t unit_at(const char* bytes, std::int32_t encoding) {
  const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  return static_cast<char16_t>(encoding == kEncodingUtf16be ? (b0 << 8) | b1 : (b1 << 8) | b0);
}

// ---- Conversions ----

// The text of bytes in an encoding (no mark handling), into out, whose
// room a reader keeps from line to line.
void decode_into(std::int32_t encoding, std::string_view bytes, std::u16string& out) {
  if (bytes.empty()) {
    out.clear();
    return;
  }
  switch (encoding) {
    case kEncodingUtf16le:
    case kEncodingUtf16be:
      out.resize(bytes.size() / 2);
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = unit_at(bytes.data() + 2 * i, encoding);
      return;
    case kEncodingUtf8:
      out.resize(bytes.size());
      out.resize(UTF82unibuf(out.data(), bytes.data(), bytes.size()));
      return;
    default: {
      // ANSI text: the run-time's ANSI code page, every byte of a
      // single-byte page a letter, zeros kept.
      const auto count = static_cast<std::int32_t>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
      const std::int32_t units = kvstg_ansitostr_with_zero(nullptr, bytes.data(), count);
      out.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
      if (units > 0) out.resize(static_cast<std::size_t>(kvstg_ansitostr_with_zero(out.data(), bytes.data(), count)));
    }
  }
}

std::u16string decode(std::int32_t encoding, std::string_view bytes) {
  std::u16string out;
  decode_into(encoding, bytes, out);
  return out;
}

// The bytes of a text in an encoding; nothing when a character has no form
// in the ANSI code page.
std::optional<std::string> encode(ob_this* s, std::int32_t encoding, std::u16string_view text) {
  std::string out;
  if (text.empty()) return out;
  switch (encoding) {
    case kEncodingUtf16le:
    case kEncodingUtf16be:
      out.resize(text.size() * 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char lo = static_cast<char>(text[i] & 0xFF), hi = static_cast<char>(text[i] >> 8);
        out[2 * i] = encoding == kEncodingUtf16be ? hi : lo;
        out[2 * i + 1] = encoding == kEncodingUtf16be ? lo : hi;
      }
      return out;
    case kEncodingUtf8: {
      const std::u16string copy(text);  // the encoder reads a terminated text
      char* bytes = unistr2UTF8(copy.c_str(), s->storage);
      if (!bytes) return std::nullopt;
      out = bytes;
      kvstg_fee(s->storage, bytes);
      return out;
    }
    default: {
      // ANSI text in the run-time's ANSI code page; a character the page
      // lacks fails the whole text.
      const auto count = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));
      const std::int32_t size = kvstg_strtoansi_with_zero(nullptr, text.data(), count);
      if (size < 0) return std::nullopt;
      out.resize(static_cast<std::size_t>(size));
      if (size > 0 && kvstg_strtoansi_with_zero(out.data(), text.data(), count) != size) return std::nullopt;
      return out;
    }
  }
}

// Bytes of a block that end inside a character: an odd byte of UTF-16, a
// high surrogate without its low half, or a cut-off UTF-8 sequence.
std::size_t split_tail(std::string_view bytes, std::int32_t encoding) {
  if (is_utf16(encoding)) {
    std::size_t tail = bytes.size() % 2;
    const std::size_t even = bytes.size() - tail;
    if (even >= 2) {
      const char16_t last = unit_at(bytes.data() + even - 2, encoding);
      if (last >= 0xD800 && last <= 0xDBFF) tail += 2;
    }
    return tail;
  }
  if (encoding != kEncodingUtf8) return 0;
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// The bytes without the encoding's mark in front.
std::string_view without_mark(std::string_view bytes, std::int32_t encoding) {
  const std::string_view mark = byte_order_mark(encoding);
  return !mark.empty() && bytes.substr(0, mark.size()) == mark ? bytes.substr(mark.size()) : bytes;
}

// ---- Positions and raw reads ----

std::int64_t position_of(kvp::HFILE h) { return file::set_file_pointer(h, 0, kvp::FILE_CURRENT); }

// Up to n bytes at an offset; nothing when the read fails.
std::optional<std::string> read_at(kvp::HFILE h, std::int64_t offset, std::size_t n) {
  std::string out(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const auto ask = static_cast<std::uint32_t>(std::min<std::size_t>(n - have, 1u << 30));
    std::uint32_t got = 0;
    if (!file::read_file_at(h, offset + static_cast<std::int64_t>(have), out.data() + have, ask, &got)) return std::nullopt;
    if (got == 0) break;
    have += got;
  }
  out.resize(have);
  return out;
}

}  // namespace

std::optional<std::string_view> read_ahead(FnOpenFile* f, std::int64_t offset, std::size_t n) {
  constexpr std::size_t kAhead = 64 * 1024;
  FnReadAhead* a = f->readAhead;
  if (!a || offset < a->start || static_cast<std::uint64_t>(offset - a->start) + n > a->bytes.size()) {
    std::optional<std::string> bytes = read_at(f->handle, offset, std::max(n, kAhead));
    if (!bytes) return std::nullopt;
    if (!a) a = f->readAhead = new FnReadAhead();
    a->start = offset;
    a->bytes = std::move(*bytes);
  }
  return std::string_view(a->bytes).substr(static_cast<std::size_t>(offset - a->start), n);
}

bool read_ahead_holds(const FnOpenFile* f, std::int64_t offset) {
  const FnReadAhead* a = f->readAhead;
  return a && offset >= a->start && static_cast<std::uint64_t>(offset - a->start) < a->bytes.size();
}

std::int64_t file_position(FnOpenFile& f) {
  return f.readAhead && f.readAhead->position >= 0 ? f.readAhead->position : position_of(f.handle);
}

bool move_position(FnOpenFile& f, std::int64_t to) {
  if (!f.readAhead) return file::set_file_pointer(f.handle, to, kvp::FILE_BEGIN) >= 0;
  f.readAhead->position = to;
  return true;
}

bool settle_position(FnOpenFile* f) {
  FnReadAhead* a = f->readAhead;
  if (!a || a->position < 0) return true;
  const std::int64_t to = a->position;
  a->position = -1;
  return file::set_file_pointer(f->handle, to, kvp::FILE_BEGIN) >= 0;
}

void release_read_ahead(FnOpenFile* f) {
  delete f->readAhead;
  f->readAhead = nullptr;
}

namespace {

bool write_all(kvp::HFILE h, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    std::uint32_t wrote = 0;
    if (!file::write_file(h, bytes.data() + done, n, &wrote)) return false;
    done += wrote;
  }
  return true;
}

// Where text starts: after the encoding's mark when the position is 0 and
// the file begins with it.
std::int64_t past_mark(kvp::HFILE h, std::int64_t at, std::int32_t encoding) {
  const std::string_view mark = byte_order_mark(encoding);
  if (at != 0 || mark.empty()) return at;
  const std::optional<std::string> head = read_at(h, 0, mark.size());
  return head && *head == mark ? static_cast<std::int64_t>(mark.size()) : at;
}

// ---- Lines ----

enum class LineRead { kLine, kEnd, kFailed };

struct Line {
  std::int64_t start = 0;  // the file offset of the line's first byte
  std::string_view bytes;  // without the line end: in the bytes read ahead, or in own
  std::size_t endBytes = 0;  // the width of the line end that follows (0 at the end of the file)
  std::string own;
};

// The first line end of bytes from an offset on, before limit: its offset
// and whether it is a CR; npos, and in *scanned where the search may go on,
// when there is none.
std::size_t find_line_end(std::string_view bytes, std::size_t from, std::size_t limit, std::int32_t encoding,
                          bool zeroEnds, bool* cr, std::size_t* scanned) {
  std::size_t k = from;
  if (!is_utf16(encoding)) {
    const char* p = bytes.data();
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first CR or LF.
    const __m128i crs = _mm_set1_epi8('\r'), lfs = _mm_set1_epi8('\n');
    for (; k + 16 <= limit; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
      const int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, crs), _mm_cmpeq_epi8(v, lfs)));
      if (ends) {
        k += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(ends)));
        *cr = p[k] == '\r';
        return k;
      }
    }
#endif
    for (; k < limit; ++k) {
      if (p[k] == '\r' || p[k] == '\n') {
        *cr = p[k] == '\r';
        return k;
      }
    }
  } else {
    for (k -= k % 2; k + 2 <= limit; k += 2) {
      const char16_t c = unit_at(bytes.data() + k, encoding);
      if (c == u'\r' || c == u'\n' || (zeroEnds && c == 0)) {
        *cr = c == u'\r';
        return k;
      }
    }
  }
  *scanned = k;
  return std::string_view::npos;
}

// Whether the unit after a CR at endAt is an LF.
bool crlf_at(std::string_view bytes, std::size_t endAt, std::int32_t encoding) {
  return is_utf16(encoding) ? unit_at(bytes.data() + endAt + 2, encoding) == u'\n' : bytes[endAt + 1] == '\n';
}

// The line at the file's position: a CR LF pair, a lone CR or a lone LF ends
// it (and, with zeroEnds, a 0 unit of UTF-16, which is passed like a line
// end). At most capBytes bytes are looked at when capBytes is not 0.
LineRead read_line(FnOpenFile& f, std::size_t capBytes, bool zeroEnds, Line* line) {
  const std::int64_t at = file_position(f);
  if (at < 0) return LineRead::kFailed;
  line->start = past_mark(f.handle, at, f.encoding);
  line->bytes = {};
  line->endBytes = 0;
  const std::size_t unit = unit_width(f.encoding);
  bool cr = false;
  std::size_t scanned = 0;
  // Bytes read ahead at the start show that the file goes on there; most
  // lines end inside them, with the unit after the end read too.
  if (read_ahead_holds(&f, line->start)) {
    const FnReadAhead& a = *f.readAhead;
    const std::string_view held = std::string_view(a.bytes).substr(static_cast<std::size_t>(line->start - a.start));
    const std::size_t endAt =
        find_line_end(held, 0, std::min(held.size(), capBytes ? capBytes : held.size()), f.encoding, zeroEnds, &cr,
                      &scanned);
    if (endAt != std::string_view::npos && endAt + 2 * unit <= held.size()) {
      line->bytes = held.substr(0, endAt);
      line->endBytes = cr && crlf_at(held, endAt, f.encoding) ? 2 * unit : unit;
      return LineRead::kLine;
    }
  } else {
    const std::int64_t size = file::file_size(f.handle);
    if (size < 0) return LineRead::kFailed;
    if (line->start >= size) return LineRead::kEnd;
  }
  const std::size_t room = capBytes ? capBytes + 2 * unit : std::numeric_limits<std::size_t>::max();
  std::string& buffer = line->own;
  buffer.clear();
  scanned = 0;  // bytes of buffer searched for a line end
  std::size_t chunk = 4096;
  bool atEnd = false;
  for (;;) {
    if (scanned + 2 * unit > buffer.size() && !atEnd && buffer.size() < room) {
      const std::size_t want = std::min(chunk, room - buffer.size());
      const std::optional<std::string_view> more =
          read_ahead(&f, line->start + static_cast<std::int64_t>(buffer.size()), want);
      if (!more) return LineRead::kFailed;
      if (more->size() < want) atEnd = true;
      buffer += *more;
      chunk = std::min<std::size_t>(chunk * 2, 1u << 20);
    }
    const std::size_t limit = std::min(buffer.size(), capBytes ? capBytes : buffer.size());
    const std::size_t endAt = find_line_end(buffer, scanned, limit, f.encoding, zeroEnds, &cr, &scanned);
    if (endAt != std::string::npos) {
      // A CR at the end of what was read waits for the next unit.
      if (cr && endAt + 2 * unit > buffer.size() && !atEnd && buffer.size() < room) {
        scanned = endAt;
        continue;
      }
      const bool pair = cr && endAt + 2 * unit <= buffer.size() && crlf_at(buffer, endAt, f.encoding);
      buffer.resize(endAt);
      line->bytes = buffer;
      line->endBytes = pair ? 2 * unit : unit;
      return LineRead::kLine;
    }
    if (atEnd || buffer.size() >= room) {
      // The odd last byte of a UTF-16 file is passed with the last line.
      if (atEnd && limit == buffer.size()) line->endBytes = limit % unit;
      buffer.resize(limit - limit % unit);
      line->bytes = buffer;
      return LineRead::kLine;
    }
  }
}

// ---- Shared argument handling ----

// The open record of the next argument for reading or writing; null (and
// *answer set) when the number is null or the file cannot be used.
FnOpenFile* file_arg(ob_this* s, bool* isNull) {
  const std::int32_t number = int_arg(s, isNull);
  return *isNull ? nullptr : file_find(s, number);
}

// The length argument: absent or for a string, the largest; -1 when it is
// 2^31 or more; nothing when it is null.
std::optional<std::int64_t> length_arg(ob_this* s, std::uint32_t argCount, bool fetch) {
  if (argCount < 3 || !fetch) return kNoLength;
  bool null = false;
  const std::uint32_t n = ulong_arg(s, &null);
  if (null) return std::nullopt;
  return n >= 0x80000000u ? -1 : static_cast<std::int64_t>(n);
}

std::int32_t answer(ob_this* s, bool wide, std::int64_t v) {
  if (wide) {
    return_long(s, static_cast<std::int32_t>(v));
  } else {
    return_int(s, static_cast<std::int32_t>(v));
  }
  return 1;
}

// FileRead in line mode.
std::int64_t read_line_old(ob_this* s, FnOpenFile& f, const Variable& v) {
  Line line;
  // Room for one character more than a line holds, and the line end after it.
  const std::size_t cap = static_cast<std::size_t>(kOldLimit + 1) * (is_utf16(f.encoding) ? 2 : 4);
  const LineRead r = read_line(f, cap, false, &line);
  if (r == LineRead::kFailed) return -1;
  if (r == LineRead::kEnd) return kEndOfFile;
  std::u16string text = decode(f.encoding, line.bytes);
  std::size_t taken = line.bytes.size() + line.endBytes;
  std::size_t textBytes = line.bytes.size();
  if (text.size() > kOldLimit) {
    // The rest of a long line comes with the next reads.
    text.resize(kOldLimit);
    const std::optional<std::string> form = encode(s, f.encoding, text);
    textBytes = form ? form->size() : text.size() * unit_width(f.encoding);
    taken = textBytes;
  }
  if (!move_position(f, line.start + static_cast<std::int64_t>(taken))) return -1;
  if (!assign_text(s, v, text)) return -1;
  return std::min<std::size_t>(textBytes, kOldLimit);
}

// FileRead in stream mode.
std::int64_t read_block_old(ob_this* s, FnOpenFile& f, const Variable& v) {
  const std::int64_t at = position_of(f.handle);
  if (at < 0) return -1;
  const bool text = is_string(v);
  const std::size_t ask = text && is_utf16(f.encoding) ? kOldLimit - 1 : kOldLimit;
  std::optional<std::string> block = read_at(f.handle, at, ask);
  if (!block) return -1;
  if (block->empty()) return kEndOfFile;
  if (text && block->size() == ask) block->resize(block->size() - split_tail(*block, f.encoding));
  if (file::set_file_pointer(f.handle, at + static_cast<std::int64_t>(block->size()), kvp::FILE_BEGIN) < 0) return -1;
  if (!text) return assign_bytes(s, v, *block) ? static_cast<std::int64_t>(block->size()) : -1;
  const std::string_view body = without_mark(*block, f.encoding);
  if (!assign_text(s, v, decode(f.encoding, body))) return -1;
  return static_cast<std::int64_t>(body.size());
}

// The mark and the text of a write, with the line end in line mode; nothing
// when the text has no form in the encoding.
struct Output {
  std::string bytes;
  std::size_t counted = 0;  // the text's own bytes
};

std::optional<Output> text_output(ob_this* s, const FnOpenFile& f, std::u16string_view text, std::size_t maxBytes) {
  std::optional<std::string> form = encode(s, f.encoding, text);
  if (!form) return std::nullopt;
  if (form->size() > maxBytes) {
    form->resize(maxBytes);
    form->resize(form->size() - split_tail(*form, f.encoding));
  }
  Output out;
  const std::int64_t at = f.stream ? 1 : position_of(f.handle);
  if (at < 0) return std::nullopt;
  if (at == 0) out.bytes = byte_order_mark(f.encoding);
  out.bytes += *form;
  out.counted = form->size();
  if (f.mode == kLineMode) out.bytes += line_end(f.encoding);
  return out;
}

// FileWrite and FileWriteEx: (file, data [, length]).
std::int32_t write(ob_this* s, std::uint32_t argCount, bool extended) {
  if (refused_secured(s, u"FileWrite")) return -1;
  bool n1 = false, n2 = false;
  FnOpenFile* f = file_arg(s, &n1);
  OT_DATA_NODE* data = any_arg(s, &n2);
  const bool blob = data && data->type == OT_BLOB;
  const std::optional<std::int64_t> length = extended ? length_arg(s, argCount, blob) : std::optional<std::int64_t>(kNoLength);
  if (n1 || n2 || !length) {
    return_null(s, extended ? OT_LONG : OT_INTEGER);
    return 1;
  }
  if (!f || f->access != kAccessWrite || *length < 0 || (data->type != OT_STRING && !blob) ||
      (blob && f->mode == kLineMode) || (!extended && f->mode == kTextMode) ||
      (extended && !blob && f->mode == kStreamMode))
    return answer(s, extended, -1);
  forget_read_ahead(s);  // the written file may be open for reading too
  const std::size_t limit = extended ? std::numeric_limits<std::size_t>::max() : kOldLimit;
  Output out;
  if (blob) {
    const void* b = blob_of(s, data);
    const std::size_t n = std::min<std::size_t>({ot_blob_size(b), static_cast<std::size_t>(*length), limit});
    // A stream is never at a start that its mark would go to.
    const std::int64_t at = f->stream ? 1 : position_of(f->handle);
    if (at < 0) return answer(s, extended, -1);
    if (at == 0 && f->mode == kTextMode) out.bytes = byte_order_mark(f->encoding);
    out.bytes.append(reinterpret_cast<const char*>(ot_blob_bytes(b)), n);
    out.counted = n;
  } else {
    std::optional<Output> made = text_output(s, *f, view(text_of(s, data)), limit);
    if (!made) return answer(s, extended, -1);
    out = std::move(*made);
  }
  if (!write_all(f->handle, out.bytes)) return answer(s, extended, -1);
  return answer(s, extended, static_cast<std::int64_t>(out.counted));
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

// FileRead(file, ref string-or-blob variable).
std::int32_t fnFileRead(ob_this* s, std::uint32_t) {
  if (refused_secured(s, u"FileRead")) return -1;
  bool null = false;
  FnOpenFile* f = file_arg(s, &null);
  const Variable v = variable_arg(s);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  if (!f || f->access != kAccessRead || !v.record) return answer(s, false, -1);
  if (f->mode == kLineMode && is_string(v)) return answer(s, false, read_line_old(s, *f, v));
  if (f->mode == kStreamMode && (is_string(v) || is_blob(v))) return answer(s, false, read_block_old(s, *f, v));
  return answer(s, false, -1);
}

// FileReadEx(file, ref string-or-blob variable [, length]).
std::int32_t fnFileReadEx(ob_this* s, std::uint32_t argCount) {
  if (refused_secured(s, u"FileRead")) return 0;
  bool null = false;
  FnOpenFile* f = file_arg(s, &null);
  const Variable v = variable_arg(s);
  const std::optional<std::int64_t> length = length_arg(s, argCount, is_blob(v));
  if (null || !length) {
    return_null(s, OT_LONG);
    return 1;
  }
  if (!f || f->access != kAccessRead || !v.record || *length < 0) return answer(s, true, -1);
  const bool text = is_string(v);
  if (f->mode == kLineMode) {
    if (!text) return answer(s, true, -1);
    Line line;
    const LineRead r = read_line(*f, 0, true, &line);
    if (r == LineRead::kFailed) return answer(s, true, -1);
    if (r == LineRead::kEnd) {
      assign_text(s, v, u"");
      return answer(s, true, kEndOfFile);
    }
    const auto next = line.start + static_cast<std::int64_t>(line.bytes.size() + line.endBytes);
    if (!move_position(*f, next)) return answer(s, true, -1);
    std::u16string& text = f->readAhead->text;  // a line read leaves bytes read ahead
    decode_into(f->encoding, line.bytes, text);
    const bool stored = assign_text(s, v, text);
    if (text.capacity() > (1u << 20)) std::u16string().swap(text);  // a long line's room is not kept
    if (!stored) return answer(s, true, -1);
    return answer(s, true, static_cast<std::int64_t>(line.bytes.size()));
  }
  if (f->mode == kStreamMode && text) return answer(s, true, -1);
  std::int64_t at = position_of(f->handle);
  const std::int64_t size = file::file_size(f->handle);
  if (at < 0 || size < 0) return answer(s, true, -1);
  if (f->mode == kTextMode) at = past_mark(f->handle, at, f->encoding);
  if (at >= size) return answer(s, true, kEndOfFile);
  const std::int64_t count = std::min(size - at, *length);
  const std::optional<std::string> bytes = read_at(f->handle, at, static_cast<std::size_t>(count));
  if (!bytes) return answer(s, true, -1);
  if (file::set_file_pointer(f->handle, at + static_cast<std::int64_t>(bytes->size()), kvp::FILE_BEGIN) < 0)
    return answer(s, true, -1);
  const bool stored = text ? assign_text(s, v, decode(f->encoding, without_mark(*bytes, f->encoding)))
                           : assign_bytes(s, v, *bytes);
  if (!stored) return answer(s, true, -1);
  return answer(s, true, static_cast<std::int64_t>(bytes->size()));
}

std::int32_t fnFileWrite(ob_this* s, std::uint32_t argCount) { return write(s, argCount, false); }
std::int32_t fnFileWriteEx(ob_this* s, std::uint32_t argCount) { return write(s, argCount, true); }

}  // extern "C"
