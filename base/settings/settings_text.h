#pragma once
// The lexical level of the text settings format: white space, delimiters,
// bare and quoted tokens with their escapes, and the 8-bit form of a line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvshared::settings::text_format {

// Space, TAB, LF, VT, FF, CR, BEL and BS.
bool is_white(char16_t c) noexcept;
// The white-space characters and the punctuation "!\"#%&'()*+,-./:;<=>?[\]^`{|}~".
bool is_delimiter(char16_t c) noexcept;

// Appends the text in quotation marks, every character outside 0x20-0x7F
// escaped, so the result is 7-bit.
void append_quoted(std::u16string& out, std::u16string_view text);
// Appends a key or value name: bare when a reader takes it back as it is (no
// delimiter, not empty, not a keyword, representable in the ANSI code page),
// quoted otherwise.
void append_name(std::u16string& out, std::u16string_view name);

// A reading position in one line.
struct Cursor {
  std::u16string_view line;
  std::size_t pos = 0;

  bool at_end() const noexcept { return pos >= line.size(); }
  char16_t peek() const noexcept { return pos < line.size() ? line[pos] : char16_t(0); }
  std::u16string_view rest() const noexcept { return pos < line.size() ? line.substr(pos) : std::u16string_view(); }
};

void skip_white(Cursor& c) noexcept;
// The run of non-delimiters at the position (possibly empty).
std::u16string read_bare(Cursor& c);
// At a quotation mark: the text up to the closing one (or the end of the
// line) with its escapes undone; the cursor ends after it.
std::u16string read_quoted(Cursor& c);
// A quoted token at a quotation mark, else a bare one.
std::u16string read_token(Cursor& c);

// The line's characters from the ANSI code page; bytes that begin no
// character become "?".
std::u16string from_ansi_line(std::string_view bytes);
// The characters in the ANSI code page; characters it lacks become "?".
std::string to_ansi_line(std::u16string_view text);

}  // namespace kvshared::settings::text_format
