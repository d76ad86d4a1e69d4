#pragma once
// The XSL-FO element writer: the document prolog with its page masters, the
// element forms of every kind of report object (text blocks, boxes,
// pictures, buttons, check boxes and radio buttons drawn as SVG, lines,
// tables), the escaping of texts and the end of the document. The renderer
// decides what is written when; the writer decides how it is spelled.
//
// Lengths handed to the writer are thousandths of an inch: while a writer
// exists, the instance's four resolutions are 1000, so everything evaluated
// for the report comes in that unit. Every start tag names an attribute at
// most once, so a document the writer makes is well-formed XML whatever
// styles it is given.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rprecords.h"
#include "engine/web/rpwalker.h"

// The buffer an element operation writes into.
enum RPXSLFOTarget : std::int16_t {
  RP_XSLFO_HEADER = 1,
  RP_XSLFO_BODY = 2,
  RP_XSLFO_FOOTER = 4,
};

// Line modes of the escaped text: 1 a line end before, 2 after, 3 both.
inline constexpr std::int32_t RP_XSLFO_LINE_BEFORE = 1;
inline constexpr std::int32_t RP_XSLFO_LINE_AFTER = 2;

// Page breaks written in one page sequence before the next one starts.
inline constexpr std::int32_t RP_XSLFO_BREAKS_PER_SEQUENCE = 30;

class RPXSLFO {
 public:
  // Sets the instance's resolutions to 1000 and has its bands laid out
  // again; the destructor puts the old ones back.
  explicit RPXSLFO(RPInstance* instance);
  ~RPXSLFO();
  RPXSLFO(const RPXSLFO&) = delete;
  RPXSLFO& operator=(const RPXSLFO&) = delete;

  // The XML declaration, the root, the page masters "first" and "rest",
  // the page-sequence master "psmRP" and the opening page sequence, into
  // the given buffer. Lengths: page width and height, footer extent (0: no
  // region-after).
  void WriteProlog(sh_stringbuffer* output, std::int32_t pageWidth, std::int32_t pageHeight, std::int32_t footer);
  void BeginBody();
  void BeginFooter();
  void EndFooter();
  void BeginHeader();
  void EndHeader();
  void BeginBox(RPHTMLStyle* style);
  void EndBox();
  // A page break; every 31st in the body is the page-sequence marker.
  void PageBreak();
  void WritePicture(const char16_t* file, std::int32_t height, std::int32_t width, RPHTMLStyle* style);
  void WriteTextButton(const char16_t* name, const char16_t* text, RPHTMLStyle* style);
  void WriteCheckBox(const char16_t* name, const char16_t* value, RPHTMLStyle* style, bool checked, bool tick,
                     bool scale);
  void WritePictureButton(const char16_t* name, const char16_t* picture, const char16_t* text, RPHTMLStyle* style);
  void WritePasswordBox(const char16_t* name, const char16_t* text, RPHTMLStyle* style);
  // The side of a check box or radio button: the font size in points times
  // 10 for a scaled one without tick, else 100.
  std::int32_t GetBoxSize(const RPHTMLStyle* style, bool tick, bool scale) const;
  void WriteRadioButton(const char16_t* name, const char16_t* value, RPHTMLStyle* style, bool selected, bool tick,
                        bool scale);
  void WriteEditBox(const char16_t* name, const char16_t* text, RPHTMLStyle* style);
  void WriteDropDownBox(const char16_t* name, const char16_t* text, RPHTMLStyle* style);
  void WriteLine(RPHTMLStyle* style);
  void BeginTable(sh_stringbuffer* buffer, bool bordered, RPHTMLStyle* style);
  void EndTable();
  void WriteTableColumn(sh_stringbuffer* buffer, std::int32_t width);
  void BeginTableBody();
  void EndTableBody();
  void BeginTableRow();
  void EndTableRow();
  void BeginTableCell(RPHTMLStyle* style, std::int32_t columns, std::int32_t rows, std::int32_t widthPercent);
  void EndTableCell();
  // Leaves the block-container and its block open (EndTextBox closes them).
  void BeginTextBox(const char16_t* name, std::int32_t height, bool wrap, RPHTMLStyle* style);
  void EndTextBox();
  void WriteComment(const char16_t* text);
  void WriteBlock(const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode);
  void WriteInline(const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode);
  void WriteText(const char16_t* text, std::uint32_t codePage, std::int32_t lineMode);
  void WriteRaw(const char16_t* text);
  void WriteNewLine();
  static void AppendUrlEncoded(sh_stringbuffer* buffer, const char16_t* text);
  static void AppendScriptEscaped(sh_stringbuffer* buffer, const char16_t* text);
  // The header's static content, then the footer's.
  void AppendStaticContent(sh_stringbuffer* output);
  // Closes the flow, the page sequence and the root, then appends the body.
  void Finish(sh_stringbuffer* output);
  // What replaces a page-sequence marker: the end of the flow and the page
  // sequence, a new sequence with both static contents and its flow.
  std::u16string NewPageSequenceText() const;

  // "1.234in" (at least one digit before the point); a bare number when the
  // report's unit is pixels.
  std::u16string FormatLength(std::int32_t length) const;
  // "#rrggbb", or "silver" for a value with a flag in its top byte.
  static std::u16string ColorText(std::uint32_t color);
  // The text escaped for XML into the buffer: CR dropped, every markup
  // character as a reference, the evaluator's page marks
  // (RP_XSLFO_PAGE_NUMBER_MARK, RP_XSLFO_PAGE_COUNT_MARK) as the page-number
  // and page-count elements, characters XML cannot carry left out. In an
  // attribute value the marks are left out too.
  static void EscapeText(sh_stringbuffer* buffer, const char16_t* text, std::int32_t lineMode, bool attribute = false);

  std::int16_t Target() const { return target_; }
  sh_stringbuffer* Current();

 private:
  // The attributes of one start tag; a name given again is ignored, so the
  // first value given wins.
  class Attributes {
   public:
    void Add(std::u16string_view name, std::u16string value);
    void WriteTo(sh_stringbuffer* buffer) const;

   private:
    std::vector<std::pair<std::u16string, std::u16string>> list_;
  };
  void Background(const RPHTMLStyle* style, Attributes& a) const;
  // The border by the style's border code; text blocks write none for 0.
  void Border(const RPHTMLStyle* style, Attributes& a, bool text) const;
  void BoxAttributes(RPHTMLStyle* style, Attributes& a) const;
  void TextAttributes(const RPHTMLStyle* style, Attributes& a) const;
  void Element(sh_stringbuffer* buffer, const char16_t* name, const Attributes& a, const char16_t* close);
  // A block or inline element holding the escaped text; nothing without one.
  void TextElement(const char16_t* name, const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode);
  // The black border of an edit or text box, written before the style's
  // attributes so that it wins over the style's border.
  static Attributes ControlBorder();
  void BorderedBox(const char16_t* text, RPHTMLStyle* style);
  // A block-container of the given attributes around a block of the text.
  void BoxedText(const Attributes& box, const char16_t* text, RPHTMLStyle* style);
  void SpacerTableStart(const RPHTMLStyle* style, std::int32_t width, std::int32_t height);
  void SpacerTableEnd();

  RPInstance* instance_;
  sh_stringbuffer body_{};
  sh_stringbuffer footer_{};
  sh_stringbuffer header_{};
  std::int16_t target_ = RP_XSLFO_BODY;
  std::int16_t savedResolutions_[4] = {0, 0, 0, 0};
  std::int32_t pageBreaks_ = 0;
  std::uint32_t staticStart_ = 0;  // the header's or footer's length after its start tag
  std::uint32_t bodyStart_ = 0;    // the body's length after the flow's start tag
};
