/*
 * Turns report objects into XSL-FO markup, collected in three buffers for header, body and footer;
 * a target code picks the one that most element methods append to. The prolog goes straight to the
 * caller's buffer and leaves a page sequence open, so the static content must follow it and Finish
 * must come last to add the body with the closing tags. Start tags are gathered in an attribute
 * list that keeps the first value of a name, so code that overrides a style adds its own values
 * before the style's. The instance's resolutions are changed for as long as the writer lives.
 */
#include "engine/saveas/fo/rpxslfo.h"

#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "engine/definition/rpobject.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpxslfomarks.h"

namespace {

constexpr char16_t kNewLine[] = u"\r\n";

std::u16string widen(const char* text) {
  std::u16string out;
  // The step through unsigned char keeps a byte above 127 in the range U+0080 to U+00FF; a signed
  // char would be extended to U+FFxx.
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

std::u16string decimal(std::int64_t value) {
  // The longest 64-bit value takes 20 characters with its sign, so 32 leave room for the
  // terminating zero.
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return widen(text);
}

void put(sh_stringbuffer* b, const char16_t* text) {
  // A null buffer or text writes nothing, so callers can pass an optional text without a test.
  if (b && text) sh_stringbuffer_appendstring(b, text);
}
void put(sh_stringbuffer* b, const std::u16string& text) { put(b, text.c_str()); }

bool starts_with(const char16_t* at, std::u16string_view prefix) {
  for (char16_t c : prefix) {
    // A text shorter than the prefix differs at its terminating zero, so nothing behind its end is
    // read.
    if (*at != c) return false;
    ++at;
  }
  return true;
}

// The font size at the start of a style's font text ("10pt Helvetica"), 0
// when it starts with no number.
std::int32_t font_points(const RPHTMLStyle* s) {
  std::int32_t points = 0;
  // Reading stops at the first character that is no digit: "10pt" gives 1 * 10 + 0 = 10, and
  // "10.5pt" gives 10 as well. A null style gives 0.
  for (const char16_t* p = s ? s->font : nullptr; p && *p >= u'0' && *p <= u'9'; ++p)
    points = points * 10 + (*p - u'0');
  return points;
}

// The font text up to its first blank ("10pt"), and what follows it.
std::u16string font_size_text(const RPHTMLStyle* s) {
  const std::u16string font(s->font);
  // With no blank in the text, find returns npos and the whole text counts as the size. The style
  // must not be null here, unlike in font_points.
  return font.substr(0, font.find(u' '));
}
std::u16string font_family_text(const RPHTMLStyle* s) {
  const std::u16string font(s->font);
  const std::size_t blank = font.find(u' ');
  // Only the first blank separates, so "10pt Times New Roman" keeps the family "Times New Roman".
  // Without a blank the family is empty.
  return blank == std::u16string::npos ? std::u16string() : font.substr(blank + 1);
}

// Whether XML 1.0 can carry the character (surrogate pairs are checked by
// the caller).
bool xml_char(char16_t c) {
  if (c < 0x20) return c == u'\t' || c == u'\n' || c == u'\r';
  // EscapeText takes U+FFFF in its switch, so of these two only U+FFFE reaches this test from
  // there.
  return c != 0xFFFE && c != 0xFFFF;
}

}  // namespace

// ---------------------------------------------------------------- construction

RPXSLFO::RPXSLFO(RPInstance* instance) : instance_(instance) {
  // A writer without an instance still works: lengths come out in inches, the page stays
  // transparent, and the destructor has nothing to put back.
  if (!instance_) return;
  // The values are saved by position, so the destructor must list the four fields in this same
  // order.
  std::int16_t* fields[4] = {&instance_->dpiX, &instance_->dpiX2, &instance_->dpiY, &instance_->dpiY2};
  for (int i = 0; i < 4; ++i) {
    savedResolutions_[i] = *fields[i];
    *fields[i] = 1000;
  }
  // The bands are reset after the new resolutions are set, so a layout made from here on uses
  // them.
  if (instance_->report) instance_->report->ResetBands();
}

RPXSLFO::~RPXSLFO() {
  // The instance must outlive the writer, since its fields are written here. A second writer on
  // the same instance would have saved 1000 as the old value, so overlapping writers have to end
  // in reverse order.
  if (instance_) {
    std::int16_t* fields[4] = {&instance_->dpiX, &instance_->dpiX2, &instance_->dpiY, &instance_->dpiY2};
    for (int i = 0; i < 4; ++i) *fields[i] = savedResolutions_[i];
    if (instance_->report) instance_->report->ResetBands();
  }
  sh_stringbuffer_delete(&body_);
  sh_stringbuffer_delete(&footer_);
  sh_stringbuffer_delete(&header_);
}

sh_stringbuffer* RPXSLFO::Current() {
  switch (target_) {
    case RP_XSLFO_HEADER: return &header_;
    case RP_XSLFO_FOOTER: return &footer_;
    // Every code other than header and footer selects the body, so the result is never null.
    default: return &body_;
  }
}

// ---------------------------------------------------------------- texts of values

std::u16string RPXSLFO::FormatLength(std::int32_t length) const {
  if (instance_ && instance_->units == 1) return decimal(length);
  // The value is widened before it is negated, because the smallest 32-bit number has no positive
  // counterpart in 32 bits.
  const std::int64_t value = length;
  const std::int64_t magnitude = value < 0 ? -value : value;
  char digits[32];
  // Four digits at least leave one in front of the point, which goes in before the last three. So
  // 5 becomes "0005" and then "0.005in", 1234 becomes "1.234in", and -250 becomes "0.250" with the
  // sign put in front afterwards.
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(magnitude));
  std::u16string text = widen(digits);
  text.insert(text.size() - 3, 1, u'.');
  if (value < 0) text.insert(0, 1, u'-');
  return text + u"in";
}

std::u16string RPXSLFO::ColorText(std::uint32_t color) {
  if (color & 0xFF000000u) return u"silver";
  char text[8];
  // Red sits in the lowest byte and blue in the third, so 0x00FF8040 is written as "#4080ff". The
  // seven characters and the terminating zero fill the array exactly.
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color & 0xFFu, (color >> 8) & 0xFFu, (color >> 16) & 0xFFu);
  return widen(text);
}

void RPXSLFO::EscapeText(sh_stringbuffer* b, const char16_t* text, std::int32_t lineMode, bool attribute) {
  // The line ends depend on the mode alone, so a null or empty text still gets them. TextElement
  // and WriteText return early on null for that reason alone do not reach this point.
  if (lineMode == 1 || lineMode == 3) put(b, kNewLine);
  for (const char16_t* p = text; p && *p; ++p) {
    const char16_t c = *p;
    switch (c) {
      case u'\r': continue;
      case u'"': put(b, u"&quot;"); continue;
      case u'&': put(b, u"&amp;"); continue;
      case u'<': put(b, u"&lt;"); continue;
      case 0xFFFF:
        // The page marks of the evaluator; in an attribute value they are
        // left out like every other U+FFFF.
        if (starts_with(p, RP_XSLFO_PAGE_NUMBER_MARK)) {
          if (!attribute) put(b, u"<fo:page-number/>");
          // The array's size counts the terminating zero, and the loop adds one more step itself,
          // hence 2 less: a mark of three characters has size 4, moves p by 2 here and by 1 in the
          // loop.
          p += std::size(RP_XSLFO_PAGE_NUMBER_MARK) - 2;
        } else if (starts_with(p, RP_XSLFO_PAGE_COUNT_MARK)) {
          if (!attribute) put(b, u"<fo:page-count/>");
          p += std::size(RP_XSLFO_PAGE_COUNT_MARK) - 2;
        }
        // A U+FFFF that begins neither mark is dropped here without output.
        continue;
      case u'>': put(b, u"&gt;"); continue;
      // Code 128 is the euro sign in Windows-1252, so a character widened from that code page is
      // written as U+20AC.
      case 128: put(b, u"&#x20AC;"); continue;
      default: break;
    }
    // Characters 163 and 164 in a row become one yen sign, and both are consumed. A 163 followed
    // by anything else takes the plain path below. Looking at p[1] is in bounds because p is not
    // yet at the terminating zero.
    if (c == 163 && p[1] == 164) {
      put(b, u"&#x00A5;");
      ++p;
      continue;
    }
    // A high surrogate directly followed by a low one is a single character beyond U+FFFF. Both
    // halves are copied together and the second is skipped, so it is not taken for a lone half on
    // the next round.
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      sh_stringbuffer_appendchar(b, c);
      sh_stringbuffer_appendchar(b, *++p);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // Half a pair cannot be written in any encoding.
      sh_stringbuffer_appendchar(b, 0xFFFD);
      continue;
    }
    if (xml_char(c)) sh_stringbuffer_appendchar(b, c);
  }
  if (lineMode == 2 || lineMode == 3) put(b, kNewLine);
}

void RPXSLFO::AppendUrlEncoded(sh_stringbuffer* b, const char16_t* text) {
  static constexpr std::u16string_view kEncoded = u" \"#%&/:;<=>?@[\\]^`{|}~";
  for (const char16_t* p = text; p && *p; ++p) {
    // Characters outside 32 to 126 are copied as they are. Those in the list all have codes of 32
    // or more, so the format yields two hex digits: a blank becomes "%20" and "#" becomes "%23".
    if (*p >= 32 && *p <= 126 && kEncoded.find(*p) != std::u16string_view::npos) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%%%2X", static_cast<unsigned>(*p));
      put(b, widen(hex));
    } else {
      sh_stringbuffer_appendchar(b, *p);
    }
  }
}

// Escapes for a string literal in double quotes: a line end becomes the two characters backslash
// and n, so the literal stays on one line. Null text writes nothing.
void RPXSLFO::AppendScriptEscaped(sh_stringbuffer* b, const char16_t* text) {
  for (const char16_t* p = text; p && *p; ++p) {
    switch (*p) {
      case u'\n': put(b, u"\\n"); break;
      case u'\r': put(b, u"\\r"); break;
      case u'"': put(b, u"\\\""); break;
      case u'\\': put(b, u"\\\\"); break;
      default: sh_stringbuffer_appendchar(b, *p); break;
    }
  }
}

// ---------------------------------------------------------------- attributes

void RPXSLFO::Attributes::Add(std::u16string_view name, std::u16string value) {
  // A linear search is enough for the few attributes of a tag, and the list keeps the order in
  // which they were added, which is also the order WriteTo prints.
  for (const auto& [given, ignored] : list_)
    if (given == name) return;
  list_.emplace_back(std::u16string(name), std::move(value));
}

void RPXSLFO::Attributes::WriteTo(sh_stringbuffer* b) const {
  for (const auto& [name, value] : list_) {
    sh_stringbuffer_appendchar(b, u' ');
    put(b, name);
    put(b, u"=\"");
    put(b, value);
    sh_stringbuffer_appendchar(b, u'"');
  }
}

// The close text ends the start tag and decides whether a line end follows it; the end tag is left
// to the caller.
void RPXSLFO::Element(sh_stringbuffer* b, const char16_t* name, const Attributes& a, const char16_t* close) {
  sh_stringbuffer_appendchar(b, u'<');
  put(b, name);
  a.WriteTo(b);
  put(b, close);
}

void RPXSLFO::Background(const RPHTMLStyle* s, Attributes& a) const {
  // A back color of 0 counts as no color, so black given as 0 is written as transparent too.
  if (s->transparent || s->backColor == 0) a.Add(u"background-color", u"transparent");
  else a.Add(u"background-color", ColorText(s->backColor));
}

void RPXSLFO::Border(const RPHTMLStyle* s, Attributes& a, bool text) const {
  const char16_t* style = nullptr;
  switch (s->borderStyle) {
    case 0:
      // With border code 0, a text block or a box with a background gets no border. Only a
      // transparent box goes on, to a solid border of 0.001in.
      if (text || !s->transparent) {
        a.Add(u"border-style", u"none");
        return;
      }
      {
        a.Add(u"border-style", u"solid");
        a.Add(u"border-width", u"0.001in");
        const std::uint32_t page = instance_ ? static_cast<std::uint32_t>(instance_->back.color) : 0xFFFFFFu;
        const std::uint32_t color = (page & 0xFF000000u) == 0 ? s->backColor : rpResolveColor(page);
        a.Add(u"border-color", ColorText(color));
      }
      return;
    default:
      style = rpCssBorderStyle(s->borderStyle);
      // A code with no CSS name adds no border attribute at all. For the named ones no color is
      // added, so a color set beforehand by the caller stays.
      if (!style) return;
      break;
  }
  a.Add(u"border-style", style);
  a.Add(u"border-width", u"0.001in");
}

void RPXSLFO::BoxAttributes(RPHTMLStyle* s, Attributes& a) const {
  if (!s) return;
  Background(s, a);
  Border(s, a, false);
  a.Add(u"position", s->absolute ? u"absolute" : u"relative");
  // A value of -1 marks a position or size as not set, and its attribute is left out; 0 is a real
  // value and is written.
  if (s->left != -1) a.Add(u"left", FormatLength(s->left));
  if (s->top != -1) a.Add(u"top", FormatLength(s->top));
  if (s->width != -1) a.Add(u"width", FormatLength(s->width));
  if (s->height != -1) {
    // A box is at least as high as one line of its font.
    if (std::u16string(s->font).find(u'p') != std::u16string::npos) {
      // The least height is 16.7 thousandths of an inch per point, rounded up: 12pt gives 200.4
      // and so 201, and a height of 100 is raised to that. The new height is stored in the
      // caller's style, where it remains after the call.
      const auto least = static_cast<std::int32_t>(std::ceil(16.7 * font_points(s)));
      if (s->height < least) s->height = least;
    }
    a.Add(u"height", FormatLength(s->height));
  }
}

void RPXSLFO::TextAttributes(const RPHTMLStyle* s, Attributes& a) const {
  if (!s) return;
  Background(s, a);
  // Without a font text only the background is written: no color, alignment or border follows.
  if (!s->font[0]) return;
  a.Add(u"color", ColorText(s->textColor));
  a.Add(u"font-size", font_size_text(s));
  a.Add(u"font-family", font_family_text(s));
  a.Add(u"font-style", s->italic ? u"italic" : u"normal");
  // The limit lies just above 500, so 500 is normal while 600 and 700 are bold.
  a.Add(u"font-weight", s->fontWeight >= 501 ? u"bold" : u"normal");
  // Both decorations go into the one attribute.
  if (s->underline && s->strikeOut) a.Add(u"text-decoration", u"underline line-through");
  else if (s->underline) a.Add(u"text-decoration", u"underline");
  else if (s->strikeOut) a.Add(u"text-decoration", u"line-through");
  else a.Add(u"text-decoration", u"none");
  switch (s->hAlign) {
    case 1: a.Add(u"text-align", u"right"); break;
    case 2: a.Add(u"text-align", u"center"); break;
    case 3: a.Add(u"text-align", u"justify"); break;
    default: a.Add(u"text-align", u"left"); break;
  }
  Border(s, a, true);
}

// ---------------------------------------------------------------- document

void RPXSLFO::WriteProlog(sh_stringbuffer* out, std::int32_t width, std::int32_t height, std::int32_t footer) {
  put(out, u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n");
  put(out, u"<fo:root xmlns:fo=\"http://www.w3.org/1999/XSL/Format\">\r\n");
  put(out, u"<fo:layout-master-set>\r\n");
  // Pages up to 8000 wide use 8.5in. Wider ones get 500 added, as much as the left and right
  // margins of 0.25in together: 9000 gives "9.500in". Heights work alike with a limit of 10000 and
  // 1000 added, so 10500 gives "11.500in".
  const std::u16string widthText = width > 8000 ? FormatLength(width + 500) : u"8.5in";
  const std::u16string heightText = height > 10000 ? FormatLength(height + 1000) : u"11in";
  std::u16string page = u"transparent";
  if (instance_) {
    const auto color = static_cast<std::uint32_t>(instance_->back.color);
    // Either of the two flag bits leaves the page transparent. Any other value with something in
    // its top byte has to be resolved first, as ColorText would write it as "silver".
    if (!(color & (0x20000000u | 0x40000000u))) page = ColorText(color >= 0x1000000u ? rpResolveColor(color) : color);
  }
  // Both masters get the same geometry and differ only in name, so the first page and the later
  // ones are laid out alike.
  for (const char16_t* master : {u"first", u"rest"}) {
    put(out, u"<fo:simple-page-master\r\n");
    put(out, u"margin-right=\"0.25in\" margin-left=\"0.25in\"");
    // With a footer the page has no bottom margin of its own; the body region gets one as high as
    // the footer instead, which keeps the flow from running into it.
    if (footer == 0) put(out, u" margin-bottom=\"0.25in\"");
    put(out, u" margin-top=\"0.25in\"\r\n");
    put(out, u"page-width=\"" + widthText + u"\" page-height=\"" + heightText + u"\" master-name=\"" + master +
                 u"\">\r\n");
    put(out, u"<fo:region-body background-color=\"" + page);
    if (footer != 0) {
      const std::u16string extent = FormatLength(footer);
      put(out, u"\" margin-bottom=\"" + extent + u"\"/>\r\n");
      // A page master names its regions in the order body, before, after.
      put(out, u"<fo:region-before/>\r\n");
      put(out, u"<fo:region-after extent=\"" + extent + u"\"/>\r\n");
    } else {
      put(out, u"\"/>\r\n");
      put(out, u"<fo:region-before/>\r\n");
    }
    put(out, u"</fo:simple-page-master>\r\n");
  }
  put(out, u"<fo:page-sequence-master master-name=\"psmRP\">\r\n");
  put(out, u"<fo:repeatable-page-master-alternatives>\r\n");
  put(out, u"<fo:conditional-page-master-reference master-reference=\"first\"\r\n");
  put(out, u"page-position=\"first\" />\r\n");
  put(out, u"<fo:conditional-page-master-reference master-reference=\"rest\"\r\n");
  put(out, u"page-position=\"rest\" />\r\n");
  put(out, u"<!-- recommended fallback procedure -->\r\n");
  put(out, u"<fo:conditional-page-master-reference master-reference=\"rest\" />\r\n");
  put(out, u"</fo:repeatable-page-master-alternatives>\r\n");
  put(out, u"</fo:page-sequence-master>\r\n");
  put(out, u"</fo:layout-master-set>\r\n");
  // The page sequence stays open. XSL-FO wants its static content ahead of the flow, so
  // AppendStaticContent has to come before Finish.
  put(out, u"<fo:page-sequence master-reference=\"psmRP\">\r\n");
}

void RPXSLFO::BeginBody() {
  target_ = RP_XSLFO_BODY;
  put(&body_, u"<fo:flow flow-name=\"xsl-region-body\">\r\n");
  // Finish compares the length with this value to tell whether anything was written after the
  // start tag.
  bodyStart_ = body_.length;
}

void RPXSLFO::BeginFooter() {
  target_ = RP_XSLFO_FOOTER;
  put(&footer_, u"<fo:static-content flow-name=\"xsl-region-after\">\r\n");
  // Header and footer share this one field, so a band must be ended before the other is begun.
  staticStart_ = footer_.length;
}

void RPXSLFO::EndFooter() {
  sh_stringbuffer* b = Current();
  // Static content holds at least one block, even for a band with nothing
  // written.
  if (b->length == staticStart_ && !b->spillFile) put(b, u"<fo:block/>\r\n");
  put(b, u"</fo:static-content>\r\n");
  target_ = RP_XSLFO_BODY;
}

void RPXSLFO::BeginHeader() {
  target_ = RP_XSLFO_HEADER;
  put(&header_, u"<fo:static-content flow-name=\"xsl-region-before\">\r\n");
  staticStart_ = header_.length;
}

// Ending the footer works for the header as well, because the buffer comes from the current
// target, which BeginHeader has set.
void RPXSLFO::EndHeader() { EndFooter(); }

void RPXSLFO::AppendStaticContent(sh_stringbuffer* out) {
  sh_stringbuffer_appendbuffer(out, &header_);
  sh_stringbuffer_appendbuffer(out, &footer_);
}

void RPXSLFO::Finish(sh_stringbuffer* out) {
  // A flow holds at least one block, even for a report with nothing in it.
  if (target_ == RP_XSLFO_BODY && body_.length == bodyStart_ && !body_.spillFile) put(&body_, u"<fo:block/>\r\n");
  // The body must be the target here: the closing tags go to the current buffer, but only the body
  // is appended to the output.
  put(Current(), u"</fo:flow>\r\n</fo:page-sequence>\r\n</fo:root>");
  sh_stringbuffer_appendbuffer(out, &body_);
}

std::u16string RPXSLFO::NewPageSequenceText() const {
  std::u16string text = u"</fo:flow>\r\n</fo:page-sequence>\r\n<fo:page-sequence master-reference=\"psmRP\">\r\n";
  // Static content belongs to one page sequence, so it is repeated for the new one, or the
  // following pages would lose their header and footer.
  text += rpBufferText(&header_);
  text += rpBufferText(&footer_);
  text += u"<fo:flow flow-name=\"xsl-region-body\">\r\n\r\n";
  return text;
}

void RPXSLFO::PageBreak() {
  // The counter is shared by all targets. Breaks 1 to 30 raise it from 0 to 30; the next call
  // finds 30, sets it back to 0 and, in the body, writes the marker.
  if (pageBreaks_ < RP_XSLFO_BREAKS_PER_SEQUENCE) {
    ++pageBreaks_;
    put(Current(), u"<fo:block break-before=\"page\"/>\r\n");
    return;
  }
  pageBreaks_ = 0;
  // The text that replaces the marker closes a flow, and only the body has one, so header and
  // footer get an ordinary break instead.
  if (target_ == RP_XSLFO_BODY) put(Current(), u"<fo:freshpage/>");
  else put(Current(), u"<fo:block break-before=\"page\"/>\r\n");
}

// ---------------------------------------------------------------- boxes and texts

void RPXSLFO::BeginBox(RPHTMLStyle* style) {
  Attributes a;
  // A null style gives a container without attributes. Otherwise this call may raise the style's
  // height.
  BoxAttributes(style, a);
  Element(Current(), u"fo:block-container", a, u">\r\n");
}

void RPXSLFO::EndBox() { put(Current(), u"</fo:block-container>\r\n"); }

void RPXSLFO::TextElement(const char16_t* name, const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode) {
  // Null writes no element, while an empty text still gives an empty one.
  if (!text) return;
  Attributes a;
  TextAttributes(style, a);
  Element(Current(), name, a, u">");
  EscapeText(Current(), text, lineMode);
  put(Current(), u"</");
  put(Current(), name);
  put(Current(), u">\r\n");
}

void RPXSLFO::WriteBlock(const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode) {
  TextElement(u"fo:block", text, style, lineMode);
}

void RPXSLFO::WriteInline(const char16_t* text, RPHTMLStyle* style, std::int32_t lineMode) {
  TextElement(u"fo:inline", text, style, lineMode);
}

// The code page goes unread, as the text is already UTF-16. Null text writes nothing, not even the
// line ends of the mode.
void RPXSLFO::WriteText(const char16_t* text, std::uint32_t, std::int32_t lineMode) {
  if (text) EscapeText(Current(), text, lineMode);
}

// The text goes out without escaping, so the caller must pass finished markup.
void RPXSLFO::WriteRaw(const char16_t* text) { put(Current(), text); }

void RPXSLFO::WriteNewLine() { put(Current(), kNewLine); }

void RPXSLFO::WriteComment(const char16_t* text) {
  // "--" cannot stand inside a comment, nor "-" at its end.
  std::u16string body = text ? text : u"";
  // The search resumes at the same place, so longer runs are split fully: "---" becomes "- --" and
  // then "- - -". The blank before the closing mark takes care of a hyphen at the end.
  for (std::size_t at = body.find(u"--"); at != std::u16string::npos; at = body.find(u"--", at))
    body.insert(at + 1, 1, u' ');
  put(Current(), u"<!-- " + body + u" -->");
}

RPXSLFO::Attributes RPXSLFO::ControlBorder() {
  Attributes a;
  a.Add(u"border-color", u"black");
  a.Add(u"border-style", u"solid");
  a.Add(u"border-width", u"0.001in");
  return a;
}

void RPXSLFO::BoxedText(const Attributes& box, const char16_t* text, RPHTMLStyle* style) {
  Element(Current(), u"fo:block-container", box, u">\r\n");
  Attributes block;
  TextAttributes(style, block);
  Element(Current(), u"fo:block", block, u">\r\n");
  // A null text leaves the block empty, so the box itself is still drawn.
  EscapeText(Current(), text, 0);
  put(Current(), u"\r\n</fo:block>\r\n</fo:block-container>\r\n");
}

void RPXSLFO::BorderedBox(const char16_t* text, RPHTMLStyle* style) {
  Attributes box = ControlBorder();
  BoxAttributes(style, box);
  BoxedText(box, text, style);
}

void RPXSLFO::WriteEditBox(const char16_t*, const char16_t* text, RPHTMLStyle* style) { BorderedBox(text, style); }

void RPXSLFO::WriteDropDownBox(const char16_t*, const char16_t* text, RPHTMLStyle* style) {
  BorderedBox(text, style);
}

void RPXSLFO::WritePasswordBox(const char16_t*, const char16_t* text, RPHTMLStyle* style) {
  // Each UTF-16 unit gives one star, so the text itself never enters the document, only its
  // length. Null gives an empty box.
  const std::u16string stars(text ? std::char_traits<char16_t>::length(text) : 0, u'*');
  BorderedBox(stars.c_str(), style);
  WriteNewLine();
}

void RPXSLFO::BeginTextBox(const char16_t*, std::int32_t height, bool wrap, RPHTMLStyle* style) {
  Attributes box = ControlBorder();
  // The height asked for wins over the style's.
  if (height > 0) box.Add(u"height", FormatLength(height));
  BoxAttributes(style, box);
  Element(Current(), u"fo:block-container", box, u">\r\n");
  Attributes block;
  TextAttributes(style, block);
  // The style's attributes never include this name, so the caller's choice is always the one
  // written.
  block.Add(u"wrap-option", wrap ? u"wrap" : u"no-wrap");
  Element(Current(), u"fo:block", block, u">");
}

void RPXSLFO::EndTextBox() { put(Current(), u"</fo:block>\r\n</fo:block-container>\r\n"); }

// ---------------------------------------------------------------- tables

void RPXSLFO::BeginTable(sh_stringbuffer* b, bool bordered, RPHTMLStyle* style) {
  // Only sizes above 6000 are taken from the style: 7500 gives "7.500in", while 6000, an unset -1
  // or a null style give "6in".
  const std::u16string h = style && style->height > 6000 ? FormatLength(style->height) : u"6in";
  const std::u16string w = style && style->width > 6000 ? FormatLength(style->width) : u"6in";
  // The start goes to the buffer passed in, but rows and end tags go to the current one. The
  // caller has to see that this text ends up ahead of them.
  put(b, u"<fo:block-container height=\"" + h + u"\" width=\"" + w + u"\" background-color=\"transparent\">\r\n");
  put(b, u"<fo:table");
  if (bordered)
    put(b, u" border-collapse=\"collapse\" border-color=\"black\" border-style=\"solid\" border-width=\"0.001in\" "
           u"height=\"" + h + u"\"");
  put(b, u" background-color=\"transparent\">\r\n");
}

void RPXSLFO::EndTable() { put(Current(), u"</fo:table>\r\n</fo:block-container>\r\n"); }

void RPXSLFO::WriteTableColumn(sh_stringbuffer* b, std::int32_t width) {
  put(b, u"<fo:table-column");
  // A width of zero or less leaves the attribute out, and the column remains without a stated
  // width.
  if (width > 0) put(b, u" column-width=\"" + FormatLength(width) + u"\"");
  put(b, u"/>\r\n");
}

void RPXSLFO::BeginTableBody() { put(Current(), u"<fo:table-body>\r\n"); }
void RPXSLFO::EndTableBody() { put(Current(), u"</fo:table-body>\r\n"); }
void RPXSLFO::BeginTableRow() { put(Current(), u"<fo:table-row>\r\n"); }
void RPXSLFO::EndTableRow() { put(Current(), u"</fo:table-row>\r\n"); }

void RPXSLFO::BeginTableCell(RPHTMLStyle* style, std::int32_t columns, std::int32_t rows, std::int32_t percent) {
  Attributes a;
  a.Add(u"padding", u"2pt");
  // A width in percent wins over the style's length.
  if (percent > 0) a.Add(u"width", decimal(percent) + u"%");
  // Without a style the cell still gets its padding, its width in percent and its spans.
  if (style) {
    BoxAttributes(style, a);
    switch (style->hAlign) {
      case 1: a.Add(u"text-align", u"right"); break;
      case 2: a.Add(u"text-align", u"center"); break;
      case 3: a.Add(u"text-align", u"justify"); break;
      default: a.Add(u"text-align", u"left"); break;
    }
  }
  // One column or row is the default in XSL-FO, so only larger spans are written.
  if (columns > 1) a.Add(u"number-columns-spanned", decimal(columns));
  if (rows > 1) a.Add(u"number-rows-spanned", decimal(rows));
  Element(Current(), u"fo:table-cell", a, u">\r\n");
}

void RPXSLFO::EndTableCell() { put(Current(), u"</fo:table-cell>\r\n"); }

// ---------------------------------------------------------------- pictures and buttons

void RPXSLFO::SpacerTableStart(const RPHTMLStyle* s, std::int32_t width, std::int32_t height) {
  sh_stringbuffer* b = Current();
  put(b, u"<fo:table>\r\n");
  // The offset is made from empty cells. With left 500 and top 250, the first column is 0.500in
  // wide and an empty row 0.250in high comes first; the content then goes into the second cell of
  // the next row. The callers test left for -1 before they come here.
  put(b, u"<fo:table-column column-width=\"" + FormatLength(s->left) + u"\"/>\r\n");
  if (width != -1) put(b, u"<fo:table-column column-width=\"" + FormatLength(width) + u"\"/>\r\n");
  put(b, u"<fo:table-body>\r\n");
  if (s->top != -1)
    put(b, u"<fo:table-row><fo:table-cell height=\"" + FormatLength(s->top) +
               u"\"><fo:block></fo:block></fo:table-cell></fo:table-row>\r\n");
  put(b, u"<fo:table-row><fo:table-cell><fo:block></fo:block></fo:table-cell>\r\n");
  // This cell stays open for the picture, and SpacerTableEnd closes it along with the row, body
  // and table.
  put(b, u"<fo:table-cell");
  if (height != -1) put(b, u" height=\"" + FormatLength(height) + u"\"");
  put(b, u">\r\n");
}

void RPXSLFO::SpacerTableEnd() {
  put(Current(), u"</fo:table-cell>\r\n</fo:table-row>\r\n</fo:table-body>\r\n</fo:table>\r\n");
}

void RPXSLFO::WritePicture(const char16_t* file, std::int32_t height, std::int32_t width, RPHTMLStyle* style) {
  const bool spacer = style && style->left != -1;
  // The helper takes width before height, the reverse of this method's own parameters.
  if (spacer) SpacerTableStart(style, width, height);
  sh_stringbuffer* b = Current();
  put(b, u"<fo:block><fo:external-graphic src=\"");
  // Attribute mode matters here: a page mark written as an element inside the quotes would break
  // the tag.
  EscapeText(b, file, 0, true);
  sh_stringbuffer_appendchar(b, u'"');
  if (height != -1) put(b, u" content-height=\"" + FormatLength(height) + u"\"");
  if (width != -1) put(b, u" content-width=\"" + FormatLength(width) + u"\"");
  put(b, u"/></fo:block>\r\n");
  if (spacer) SpacerTableEnd();
}

void RPXSLFO::WritePictureButton(const char16_t*, const char16_t* picture, const char16_t*, RPHTMLStyle* style) {
  const bool spacer = style && style->left != -1;
  // The row height is passed as -1, so the cell grows with the button's border around the picture.
  if (spacer) SpacerTableStart(style, style->width, -1);
  sh_stringbuffer* b = Current();
  put(b, u"<fo:block border-style=\"outset\" border-width=\"0.02in\" background-color=\"silver\" "
         u"border-color=\"silver\">\r\n");
  put(b, u"<fo:external-graphic src=\"");
  EscapeText(b, picture, 0, true);
  sh_stringbuffer_appendchar(b, u'"');
  if (style && style->width != -1) put(b, u" content-width=\"" + FormatLength(style->width) + u"\"");
  if (style && style->height != -1) put(b, u" content-height=\"" + FormatLength(style->height) + u"\"");
  put(b, u"/></fo:block>\r\n");
  if (spacer) SpacerTableEnd();
}

void RPXSLFO::WriteTextButton(const char16_t*, const char16_t* text, RPHTMLStyle* style) {
  Attributes box;
  box.Add(u"border-style", u"outset");
  box.Add(u"border-width", u"0.02in");
  if (style) {
    // For back color 0 the style would add "transparent", so silver is set first and wins.
    if (style->backColor == 0) {
      box.Add(u"background-color", u"silver");
      box.Add(u"border-color", u"silver");
    }
    const std::int16_t border = style->borderStyle;
    // With -1 the border code cannot take the branch for 0, which could add a border color. The
    // other branch adds at most a style and a width, and both are already set above. The old code
    // is put back at once, so the text block below and the caller see the style's own border.
    style->borderStyle = -1;
    BoxAttributes(style, box);
    style->borderStyle = border;
  }
  BoxedText(box, text, style);
}

// ---------------------------------------------------------------- drawn controls

std::int32_t RPXSLFO::GetBoxSize(const RPHTMLStyle* style, bool tick, bool scale) const {
  // A 12pt font gives 120; a null style or a font text without a leading number gives 0.
  if (scale && !tick) return font_points(style) * 10;
  return 100;
}

namespace {

// A drawing is an inline object: a block holds it, as a box holds blocks only.
const char16_t kSvgOpen[] =
    u"<fo:block><fo:instream-foreign-object>\r\n<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\"";
const char16_t kSvgGroup[] = u"<svg:g style=\"fill:white; stroke:#000000\">\r\n";
const char16_t kSvgClose[] = u"</svg:g>\r\n</svg:svg>\r\n</fo:instream-foreign-object></fo:block>\r\n";

}  // namespace

void RPXSLFO::WriteCheckBox(const char16_t*, const char16_t*, RPHTMLStyle* style, bool checked, bool tick,
                            bool scale) {
  std::u16string size = u" width=\"8\" height=\"8\"";
  std::int32_t n = 10;
  // Tick wins over scale, so a ticked box keeps the fixed size of 8 even when scaling is asked
  // for.
  if (scale && !tick && style) {
    const std::u16string points = font_size_text(style);
    size = u" width=\"" + points + u"\" height=\"" + points + u"\"";
    n = font_points(style);
  }
  sh_stringbuffer* b = Current();
  put(b, kSvgOpen + size + u">\r\n");
  put(b, kSvgGroup);
  put(b, u"<svg:rect x=\"0\" y=\"0\"" + size + u"/>\r\n");
  if (checked) {
    if (tick) {
      put(b, u"<svg:polyline points=\"1,4 3,7 7,1\"/>\r\n");
    } else if (scale) {
      // The mark is placed in fractions of the font size, in whole numbers: 16pt gives "4,8 6,12
      // 14,2", and 12pt, rounded down, gives "3,6 4,9 10,1".
      put(b, u"<svg:polyline points=\"" + decimal(n / 4) + u"," + decimal(n / 2) + u" " + decimal(3 * n / 8) + u"," +
                 decimal(3 * n / 4) + u" " + decimal(7 * n / 8) + u"," + decimal(n / 8) + u"\"/>\r\n");
    } else {
      put(b, u"<svg:line x1=\"0\" y1=\"0\" x2=\"8\" y2=\"8\"/>\r\n");
      put(b, u"<svg:line x1=\"0\" y1=\"8\" x2=\"8\" y2=\"0\"/>\r\n");
    }
  }
  put(b, kSvgClose);
}

void RPXSLFO::WriteRadioButton(const char16_t*, const char16_t*, RPHTMLStyle* style, bool selected, bool tick,
                               bool scale) {
  std::u16string size = u" width=\"10\" height=\"10\"";
  std::u16string circle = u" cx=\"5\" cy=\"5\" r=\"4\"";
  std::int32_t c = 5;
  if (scale && !tick && style) {
    const std::u16string points = font_size_text(style);
    size = u" width=\"" + points + u"\" height=\"" + points + u"\"";
    // The center is half the font size, and the ring is one unit smaller: 12pt gives center 6 and
    // radius 5. The selected dot below then has radius 6 - 4 = 2, against 1 for the fixed size.
    c = font_points(style) / 2;
    circle = u" cx=\"" + decimal(c) + u"\" cy=\"" + decimal(c) + u"\" r=\"" + decimal(c - 1) + u"\"";
  }
  sh_stringbuffer* b = Current();
  put(b, kSvgOpen + size + u">\r\n");
  put(b, kSvgGroup);
  put(b, u"<svg:circle" + circle + u"/>\r\n");
  if (selected)
    put(b, u"<svg:circle cx=\"" + decimal(c) + u"\" cy=\"" + decimal(c) + u"\" r=\"" + decimal(c - 4) +
               u"\" fill=\"black\"/>\r\n");
  put(b, kSvgClose);
}

void RPXSLFO::WriteLine(RPHTMLStyle* s) {
  sh_stringbuffer* b = Current();
  put(b, kSvgOpen);
  if (s && s->width != -1) put(b, u" width=\"" + FormatLength(s->width) + u"\"");
  // A height of 0 would leave the drawing no room, so it gets 100, that is 0.100in.
  if (s && s->height != -1) put(b, u" height=\"" + FormatLength(s->height == 0 ? 100 : s->height) + u"\"");
  put(b, u">\r\n<svg:g style=\"fill:currentColor; stroke:#000000; stroke-width:0.001in\">\r\n");
  put(b, u"<svg:line x1=\"0\" y1=\"0\"");
  if (s && s->width != -1) put(b, u" x2=\"" + FormatLength(s->width) + u"\"");
  // Heights below 201 draw a level line: 150 gives a drawing 0.150in high with the line ending at
  // 0.000in. From 201 on the line slopes down to the full height. An end point left out, as with a
  // null style, is 0 in SVG.
  if (s && s->height != -1) put(b, u" y2=\"" + FormatLength(s->height < 201 ? 0 : s->height) + u"\"");
  put(b, u"/>\r\n");
  put(b, kSvgClose);
}
