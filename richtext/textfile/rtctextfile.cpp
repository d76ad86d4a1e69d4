// Plain-text files with byte-order marks.
#include "richtext/textfile/rtctextfile.h"

#include <vector>

#include "base/textfile/textfile.h"

// Closes the handle and nothing more. Buffered output has to be written by the writer's own
// destructor, which runs before this one.
CTextFileBase::~CTextFileBase() { CTextFileBase::Close(); }

void CTextFileBase::Close() {
  if (IsOpen()) kvp::file::close_handle(file_);
  // Resetting the handle makes a second Close do nothing.
  file_ = kvp::INVALID_HANDLE_VALUE;
}

// Converts in one go when the sizing call succeeds, and falls back to single characters when it
// returns a negative size. usedDefault may be null; it is only ever set to true, so the caller has
// to clear it.
std::string rtc_to_ansi(std::u16string_view text, char defaultChar, bool* usedDefault) {
  if (text.empty()) return {};
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t size = kvstg_strtoansi_with_zero(nullptr, text.data(), n);
  if (size >= 0) {
    std::string out(static_cast<std::size_t>(size), '\0');
    kvstg_strtoansi_with_zero(out.data(), text.data(), n);
    return out;
  }
  // one character at a time, the default standing for those the code page lacks
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    // A high surrogate goes in together with the unit after it, so a pair the code page lacks
    // yields one default character and not two.
    const std::size_t units = (k + 1 < text.size() && text[k] >= 0xD800 && text[k] < 0xDC00) ? 2 : 1;
    char bytes[8] = {};
    const std::int32_t m = kvstg_strtoansi_with_zero(bytes, text.data() + k, static_cast<std::int32_t>(units));
    if (m > 0 && m <= 8) {
      out.append(bytes, static_cast<std::size_t>(m));
    } else {
      out += defaultChar ? defaultChar : '?';
      if (usedDefault) *usedDefault = true;
    }
    k += units - 1;
  }
  return out;
}

std::u16string rtc_from_ansi(std::string_view text) {
  if (text.empty()) return {};
  const auto n = static_cast<std::int32_t>(text.size());
  // Room for one unit per byte, then cut to the count returned: a two-byte character that becomes
  // one unit shortens the string by one. A result of zero or less gives an empty string.
  std::u16string out(text.size(), u'\0');
  const std::int32_t k = kvstg_ansitostr_with_zero(out.data(), text.data(), n);
  out.resize(k > 0 ? static_cast<std::size_t>(k) : 0);
  return out;
}

std::string CTextFileBase::ToBytes(const std::u16string& text) { return rtc_to_ansi(text, defaultChar_, &usedDefault_); }

std::u16string CTextFileBase::FromBytes(const std::string& text) { return rtc_from_ansi(text); }

// ---------------------------------------------------------------- reader

CTextFileRead::CTextFileRead(const std::u16string& fileName) {
  file_ = kvp::file::create_file(fileName, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                 kvp::FILE_ATTRIBUTE_NORMAL);
  // A failed open raises nothing. The reader stands at the end of the file, so ReadLine returns
  // false, and IsOpen tells the difference.
  if (!IsOpen()) {
    endOfFile_ = true;
    return;
  }
  const unsigned char b0 = ReadByte();
  const unsigned char b1 = ReadByte();
  if (!endOfFile_ && b0 == 0xFF && b1 == 0xFE) {
    encoding_ = UTF16_LE;
  } else if (!endOfFile_ && b0 == 0xFE && b1 == 0xFF) {
    encoding_ = UTF16_BE;
  } else if (!endOfFile_ && b0 == 0xEF && b1 == 0xBB && ReadByte() == 0xBF && !endOfFile_) {
    encoding_ = UTF8;
  } else {
    encoding_ = ANSI;
    // Without a mark the probed bytes are text, so the file is rewound and the buffer marked
    // empty. The end flag is cleared too, since a file shorter than two bytes has already set it.
    kvp::file::set_file_pointer(file_, 0, 0);
    position_ = -1;
    filled_ = 0;
    keptBack_ = false;
    endOfFile_ = false;
  }
  atStart_ = true;
}

// Zero is also a valid byte, so only endOfFile_ tells a caller that nothing was left.
unsigned char CTextFileRead::ReadByte() {
  if (PeekByte() < 0) {
    endOfFile_ = true;
    return 0;
  }
  return buffer_[++position_];
}

// position_ is the index of the last byte taken, hence -1 for a fresh buffer. Returns -1 at the
// end without setting endOfFile_; a read error closes the file and raises.
int CTextFileRead::PeekByte() {
  if (position_ + 1 >= filled_) {
    // empty or used up: refill, which loses nothing since every byte has been taken
    std::uint32_t got = 0;
    if (!kvp::file::read_file(file_, buffer_, sizeof buffer_, &got)) {
      // Fetched before Close, which could replace the error code.
      const std::uint32_t error = kvp::file::last_error();
      Close();
      filled_ = 0;
      throw CTextFileException(error);
    }
    filled_ = static_cast<std::int32_t>(got);
    position_ = -1;
    if (got == 0) return -1;
  }
  return buffer_[position_ + 1];
}

char16_t CTextFileRead::ReadChar() {
  if (encoding_ == UTF16_LE || encoding_ == UTF16_BE) {
    const unsigned char a = ReadByte();
    // With an odd number of bytes this read sets the end flag, and ReadUnits then drops the half
    // unit.
    const unsigned char b = ReadByte();
    return encoding_ == UTF16_LE ? static_cast<char16_t>(a | b << 8) : static_cast<char16_t>(a << 8 | b);
  }
  return ReadUtf8();
}

// One UTF-8 sequence. A continuation byte is taken only when it fits the
// sequence, so a malformed or cut sequence gives one U+FFFD and the byte
// that broke it starts the next character. ED A0 to ED BF (surrogate halves
// written one by one) are kept as the halves.
char16_t CTextFileRead::ReadUtf8() {
  // Zero can mean "none pending" because a low half is at least 0xDC00.
  if (lowHalf_ != 0) {
    const char16_t low = lowHalf_;
    lowHalf_ = 0;
    return low;
  }
  const unsigned char b0 = ReadByte();
  if (b0 < 0x80) return b0;
  int more = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t c = 0;
  // C0 and C1 are left out because they could only start overlong forms.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    c = b0 & 0x0F;
    // The narrower limits apply to the second byte only: E0 and F0 would otherwise allow overlong
    // forms, and F4 values above U+10FFFF.
    if (b0 == 0xE0) low = 0xA0;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0xFFFD;  // a continuation byte without a lead, or no lead byte at all
  }
  for (int k = 0; k < more; ++k) {
    const int next = PeekByte();
    // At the end of the file next is -1 and fails this test too. As endOfFile_ is not set yet, the
    // U+FFFD of a cut sequence still reaches the line.
    if (next < low || next > high) return 0xFFFD;
    // For E2 82 AC, c goes from 0x2 to 0x82 to 0x20AC.
    c = c << 6 | (ReadByte() & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  if (c <= 0xFFFF) return static_cast<char16_t>(c);
  // U+1F600 leaves 0xF600, which splits into D83D, returned now, and DE00, returned by the next
  // call.
  c -= 0x10000;
  lowHalf_ = static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  return static_cast<char16_t>(0xD800 | c >> 10);
}

// Collects the next line's units; false at the end of the file.
bool CTextFileRead::ReadUnits(std::u16string& line) {
  line.clear();
  if (endOfFile_) return false;
  char16_t c = ReadUnit();
  // Each later call begins with the unit that ended the previous line and skips it here, taking CR
  // LF as one. The first call has none to skip, so a leading line break gives an empty first line.
  // A file ending in a line break gives a last empty line.
  if (atStart_) {
    atStart_ = false;
  } else if (c == 13) {
    c = ReadUnit();
    if (c == 10) c = ReadUnit();
  } else if (c == 10) {
    c = ReadUnit();
  }
  while (!endOfFile_ && c != 13 && c != 10) {
    // Zero units become spaces, so a line never contains a zero.
    line += c == 0 ? char16_t(32) : c;
    c = ReadUnit();
  }
  // the character that ended the line is read again by the next call
  keptBack_ = true;
  kept_ = c;
  return true;
}

bool CTextFileRead::ReadLine(std::u16string& line) {
  if (encoding_ == ANSI) {
    // The line is gathered as bytes and converted whole, because a character of the code page may
    // take several bytes.
    std::string bytes;
    if (!ReadLine(bytes)) return false;
    line = FromBytes(bytes);
    return true;
  }
  return ReadUnits(line);
}

bool CTextFileRead::ReadLine(std::string& line) {
  std::u16string units;
  if (!ReadUnits(units)) return false;
  if (encoding_ == ANSI) {
    // Here each unit carries one raw byte, so narrowing gives back the file's bytes unchanged.
    line.assign(units.size(), '\0');
    for (std::size_t k = 0; k < units.size(); ++k) line[k] = static_cast<char>(units[k]);
  } else {
    line = ToBytes(units);
  }
  return true;
}

namespace {
// Joins the lines with the separator between them and none after the last. A file that is not open
// returns false and leaves all untouched.
template <typename Str>
bool read_all(CTextFileRead& file, bool open, std::int32_t encoding, Str& all, const Str& separator) {
  if (!open) return false;
  const std::size_t capacity = (encoding == 1 || encoding == 2) ? 524288 + 2 : 1048576 + 2;
  Str work;
  work.reserve(capacity);
  all.clear();
  Str line;
  bool first = true;
  while (file.ReadLine(line)) {
    Str piece = first ? line : separator + line;
    first = false;
    // Short pieces gather in work so that all grows in few large steps. A piece that does not fit
    // is appended directly, after work has been emptied, which keeps the order.
    if (piece.size() + work.size() < capacity) {
      work += piece;
    } else {
      all += work;
      work.clear();
      all += piece;
    }
  }
  all += work;
  return true;
}
}  // namespace

bool CTextFileRead::Read(std::u16string& all, const std::u16string& separator) {
  return read_all(*this, IsOpen(), encoding_, all, separator);
}

bool CTextFileRead::Read(std::string& all, const std::string& separator) {
  return read_all(*this, IsOpen(), encoding_, all, separator);
}

// ---------------------------------------------------------------- writer

CTextFileWrite::CTextFileWrite(const std::u16string& fileName, std::int32_t encoding) {
  encoding_ = encoding;
  // An existing file is emptied here, before anything is written. A failed open raises nothing;
  // callers check IsOpen.
  file_ = kvp::file::create_file(fileName, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  position_ = 0;
  if (!IsOpen()) return;
  // Passing the mark through WriteUnit puts it in the file's own byte order: FF FE or FE FF.
  if (encoding_ == UTF16_BE || encoding_ == UTF16_LE) WriteUnit(0xFEFF);
  if (encoding_ == UTF8) {
    WriteByte(0xEF);
    WriteByte(0xBB);
    WriteByte(0xBF);
  }
}

// Errors of the final flush are swallowed here, so a caller who needs to know of them must call
// Close first.
CTextFileWrite::~CTextFileWrite() {
  try {
    Close();
  } catch (const CTextFileException&) {
    // a destructor does not raise; the file is closed
  }
}

void CTextFileWrite::Flush() {
  if (position_ <= 0) return;
  std::uint32_t done = 0;
  const std::uint32_t n = static_cast<std::uint32_t>(position_);
  // Reset before writing, so that a Close after a failure does not try the same bytes again. A
  // short write counts as a failure as well.
  position_ = 0;
  if (!kvp::file::write_file(file_, buffer_, n, &done) || done != n) {
    const std::uint32_t error = kvp::file::last_error();
    CTextFileBase::Close();
    throw CTextFileException(error);
  }
}

void CTextFileWrite::WriteByte(unsigned char b) {
  if (position_ >= static_cast<std::int32_t>(sizeof buffer_)) Flush();
  buffer_[position_++] = b;
}

// U+20AC comes out as E2 82 AC. Lone surrogates do not get here, since WriteUnit replaces them
// with U+FFFD.
void CTextFileWrite::WriteUtf8(char32_t c) {
  if (c <= 0x7F) {
    WriteByte(static_cast<unsigned char>(c));
  } else if (c <= 0x7FF) {
    WriteByte(static_cast<unsigned char>(0xC0 | c >> 6));
    WriteByte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else if (c <= 0xFFFF) {
    WriteByte(static_cast<unsigned char>(0xE0 | c >> 12));
    WriteByte(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    WriteByte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  } else {
    WriteByte(static_cast<unsigned char>(0xF0 | c >> 18));
    WriteByte(static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F)));
    WriteByte(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
    WriteByte(static_cast<unsigned char>(0x80 | (c & 0x3F)));
  }
}

void CTextFileWrite::WriteUnit(char16_t u) {
  switch (encoding_) {
    case UTF16_BE:
      WriteByte(static_cast<unsigned char>(u >> 8));
      WriteByte(static_cast<unsigned char>(u & 0xFF));
      break;
    case UTF16_LE:
      WriteByte(static_cast<unsigned char>(u & 0xFF));
      WriteByte(static_cast<unsigned char>(u >> 8));
      break;
    default: {
      // a pair becomes one character, also when it is split between writes
      const bool isHigh = u >= 0xD800 && u < 0xDC00;
      const bool isLow = u >= 0xDC00 && u < 0xE000;
      if (highHalf_ != 0) {
        const char16_t first = highHalf_;
        highHalf_ = 0;
        if (isLow) {
          // D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
          WriteUtf8(0x10000 + ((static_cast<char32_t>(first) - 0xD800) << 10) + (u - 0xDC00));
          return;
        }
        // The waiting high half found no partner. It becomes U+FFFD, and the current unit is then
        // handled on its own.
        WriteUtf8(0xFFFD);
      }
      if (isHigh) {
        highHalf_ = u;
      } else {
        WriteUtf8(isLow ? char32_t(0xFFFD) : char32_t(u));
      }
    }
  }
}

// In the ANSI case each call is converted by itself, so a surrogate pair must not be split between
// two calls.
void CTextFileWrite::Write(const std::u16string& text) {
  if (encoding_ == ANSI) {
    for (char c : ToBytes(text)) WriteByte(static_cast<unsigned char>(c));
    return;
  }
  for (char16_t u : text) WriteUnit(u);
}

void CTextFileWrite::Write(const std::string& text) {
  if (encoding_ == ANSI) {
    for (char c : text) WriteByte(static_cast<unsigned char>(c));
    return;
  }
  // Bytes are converted call by call, so a multi-byte character has to arrive whole.
  Write(FromBytes(text));
}

void CTextFileWrite::Close() {
  if (highHalf_ != 0) {
    // Cleared before the write, which may flush and raise; the destructor's Close then does not
    // write the replacement again.
    highHalf_ = 0;
    if (IsOpen()) WriteUtf8(0xFFFD);
  }
  if (IsOpen()) {
    Flush();
  } else {
    position_ = 0;  // nothing to write the buffer to: it is dropped
  }
  CTextFileBase::Close();
}
