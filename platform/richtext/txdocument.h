#pragma once
// The document model of the rich-text component stand-in: plain text with a
// character format per character, paragraphs separated by '\n', input
// fields over ranges of the text, and a header and a footer that are
// documents of their own. It reads and writes the RTF subset that it keeps
// (fonts, sizes, bold, italic, underline, strike-through, colours, tabs,
// paragraphs, header, footer, page margins and input fields), plain text and
// a small HTML form.
//
// Lines are paragraphs: the stand-in does no line wrapping, so line n is the
// text between the n-th and the (n+1)-th '\n'.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvp::tx {

struct CharFormat {
  std::u16string font = u"Arial";
  std::int32_t size = 10;  // points
  bool bold = false, italic = false, underline = false, strike = false;
  std::uint32_t color = 0;                 // COLORREF
  std::uint32_t background = 0xFFFFFFFFu;  // none
  friend bool operator==(const CharFormat&, const CharFormat&) = default;
};

struct InputField {
  std::int16_t id = 0;
  std::int32_t start = 0;   // first character
  std::int32_t length = 0;  // characters of its text
  std::int16_t type = 0;
  std::int16_t editAttr = 0;
  std::u16string data;      // the field's data text (also its type data)
};

class Document {
 public:
  const std::u16string& text() const { return text_; }
  std::int32_t length() const { return static_cast<std::int32_t>(text_.size()); }
  const CharFormat& format_at(std::int32_t position) const;
  const std::vector<CharFormat>& formats() const { return formats_; }
  std::vector<InputField>& fields() { return fields_; }
  const std::vector<InputField>& fields() const { return fields_; }

  void clear();
  // Replaces [start, start + count) by the text in one format; fields that
  // lie inside the range are dropped, those behind it move.
  void replace(std::int32_t start, std::int32_t count, std::u16string_view text, const CharFormat& format);
  // Inserts another document (its formats and fields) at a position.
  void insert(std::int32_t position, const Document& other);
  Document slice(std::int32_t start, std::int32_t count) const;
  void set_format(std::int32_t start, std::int32_t count, const CharFormat& format);

  // Lines (paragraphs), 0-based.
  std::int32_t line_count() const;
  std::int32_t line_start(std::int32_t line) const;  // the text length past the last line
  std::int32_t line_of(std::int32_t position) const;

  InputField* field(std::int16_t id);
  InputField* field_at(std::int32_t position);
  std::int16_t next_field_id() const;
  void set_field_text(InputField& field, std::u16string_view text);

  // Page margins in twips (the load/save attributes 2 to 5).
  std::int32_t marginLeft = 1440, marginTop = 1440, marginRight = 1440, marginBottom = 1440;

 private:
  std::u16string text_;
  std::vector<CharFormat> formats_;
  std::vector<InputField> fields_;
};

// A document with its header and footer.
struct Pages {
  Document body, header, footer;
};

// RTF: written with every paragraph ended by \par, so a document ends with
// "\par }"; read back with a last paragraph mark at the end dropped.
std::string write_rtf(const Pages& pages, const Document& body);
// Nullopt for text that is not RTF ("{\rtf" missing or groups unbalanced).
// Its \'xx bytes are characters of the document's ANSI code page: 1252
// unless \ansicpg names another.
std::optional<Pages> read_rtf(std::u16string_view text);
// Code page 1252, the 8-bit text of the stand-in: a byte as its character,
// and a character as its byte or '?' when the code page lacks it.
char16_t from_cp1252(unsigned char c);
char to_cp1252(char16_t c);
// HTML of the body: a page whose paragraphs are <p> elements with spans.
std::u16string write_html(const Document& body);
// Plain text: "\r\n", "\r" and "\n" each end a paragraph.
Document read_plain(std::u16string_view text, const CharFormat& format);
// HTML read as its text only: tags removed, <p>/<br>/</tr> as paragraph ends.
Document read_html(std::u16string_view text, const CharFormat& format);

}  // namespace kvp::tx
