/*
 * Builds the HTML of a page piece by piece and joins the pieces at the end. Tag writers append to
 * a main buffer, script blocks collect in separate head and tail lists, and two more buffers hold
 * text that goes before and after the main markup. The style sheet class turns each style record
 * into a class rule and reuses an earlier rule for equal looks; the class derived from it adds
 * inline position and size. All writing has to be done before WritePage, which closes the sheet
 * and fixes the order. A free function at the end filters stored markup tag by tag.
 */
#include "engine/web/rphtmltags.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "base/containers/shsort.h"
#include "base/strings/kvtext.h"
#include "engine/definition/rpobject.h"
#include "platform/gdi/syscolor.h"

namespace {

// A null text adds nothing, so callers can hand over optional attributes without a test of their
// own.
void put(sh_stringbuffer* b, const char16_t* text) {
  if (text) sh_stringbuffer_appendstring(b, text);
}

std::u16string widen(const char* text) {
  std::u16string out;
  // The step through unsigned char keeps bytes above 0x7F in the range U+0080 to U+00FF; a signed
  // char would be extended to 0xFFxx.
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

void put_ascii(sh_stringbuffer* b, const char* text) { put(b, widen(text).c_str()); }

template <typename... A>
std::u16string format(const char* pattern, A... values) {
  // A result longer than 95 characters is cut by snprintf, so this is for short numbers and
  // colors. The pattern has to match the argument types, since the template passes them on
  // unchecked.
  char text[96];
  std::snprintf(text, sizeof text, pattern, values...);
  return widen(text);
}

// Null and empty count the same here. Places that test the bare pointer instead, such as those for
// id, do tell the two apart.
bool given(const char16_t* text) { return text && text[0]; }

bool same_no_case(const char16_t* a, const char16_t* b) { return kvshared::text::same_ascii_nocase(a, b); }

std::uint32_t sys_color(int index) { return kvp::gdi::get_sys_color(index); }

// Red in the low byte.
std::u16string rgb_text(std::uint32_t c) {
  // The lowest byte is printed first, so 0x0000FF gives "#ff0000". The top byte, where the color
  // flags sit, is ignored.
  return format("#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

}  // namespace

// ---------------------------------------------------------------- escapers and formatters

void HTMLEscapeText(sh_stringbuffer* b, const char16_t* text, std::int32_t keepLineBreaks, std::int32_t blanksAsNbsp) {
  if (!b || !text) return;
  const std::size_t n = std::char_traits<char16_t>::length(text);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    switch (c) {
      case u'"': put(b, u"&quot;"); break;
      case u'&': put(b, u"&amp;"); break;
      case u'<': put(b, u"&lt;"); break;
      case u'>': put(b, u"&gt;"); break;
      // A no-break space reads the same in every encoding of the page.
      case u'\u00A0': put(b, u"&nbsp;"); break;
      // With keepLineBreaks the character itself is kept, otherwise it becomes a <BR>.
      case u'\n':
        if (keepLineBreaks) sh_stringbuffer_appendchar(b, c);
        else put(b, u"<BR>");
        break;
      case u'\r': {
        // A carriage return next to a line feed, on either side, writes nothing and leaves the
        // break to the line feed. "a\r\nb" therefore gets one break, and a lone "\r" still gets
        // its own.
        const bool pair = (i + 1 < n && text[i + 1] == u'\n') || (i > 0 && text[i - 1] == u'\n');
        if (pair) break;
        if (keepLineBreaks) sh_stringbuffer_appendchar(b, c);
        else put(b, u"<BR>");
        break;
      }
      case u' ':
        // Just a blank with blanks on both sides is replaced, so a run of four gives blank,
        // &nbsp;, &nbsp;, blank. The outer two stay ordinary and the browser can still wrap the
        // line there. The test reads the source text, so a neighbour already replaced in the
        // output still counts as a blank.
        if (blanksAsNbsp && i > 0 && i + 1 < n && text[i - 1] == u' ' && text[i + 1] == u' ') put(b, u"&nbsp;");
        else sh_stringbuffer_appendchar(b, c);
        break;
      default: sh_stringbuffer_appendchar(b, c);
    }
  }
}

void HTMLEscapeUrl(sh_stringbuffer* b, const char16_t* text) {
  if (!b || !text) return;
  static constexpr char16_t kReserved[] = u" \"#%&/:;<=>?@[\\]^`{|}~";
  for (; *text; ++text) {
    // The 22 is the number of characters in kReserved without its terminator, and has to change
    // with the list. The lowest of them is the blank, 0x20, so the code has two digits without
    // padding: a blank gives "%20". The percent sign is in the list too, so text that is already
    // escaped is escaped again, "%20" to "%2520". Characters outside the list, those beyond ASCII
    // included, pass unchanged.
    if (std::char_traits<char16_t>::find(kReserved, 22, *text)) put(b, format("%%%2X", *text).c_str());
    else sh_stringbuffer_appendchar(b, *text);
  }
}

// Unlike HTMLEscapeText, this keeps line ends and blanks as they are. Apostrophes pass unchanged,
// so the result belongs between double quotes.
void HTMLEscapeAttribute(sh_stringbuffer* b, const char16_t* text) {
  if (!b || !text) return;
  for (; *text; ++text) {
    switch (*text) {
      case u'&': put(b, u"&amp;"); break;
      case u'<': put(b, u"&lt;"); break;
      case u'>': put(b, u"&gt;"); break;
      case u'"': put(b, u"&quot;"); break;
      case u'\u00A0': put(b, u"&nbsp;"); break;
      default: sh_stringbuffer_appendchar(b, *text);
    }
  }
}

// The result has to stand in a double-quoted literal, because an apostrophe is not escaped.
void HTMLEscapeScriptString(sh_stringbuffer* b, const char16_t* text) {
  if (!b || !text) return;
  for (; *text; ++text) {
    switch (*text) {
      case u'\n': put(b, u"\\n"); break;
      case u'\r': put(b, u"\\r"); break;
      case u'"': put(b, u"\\\""); break;
      case u'\\': put(b, u"\\\\"); break;
      // A string never ends the script element it stands in, and no
      // script engine reads a line end inside it.
      case u'<': put(b, u"\\x3C"); break;
      case u'>': put(b, u"\\x3E"); break;
      case u'\u2028': put(b, u"\\u2028"); break;
      case u'\u2029': put(b, u"\\u2029"); break;
      default: sh_stringbuffer_appendchar(b, *text);
    }
  }
}

// Unit 1 means pixels; with any other unit the length is in thousandths of an inch. The longest
// result, "-2147483.648in", needs 15 characters with its terminator, and the destination must have
// room for it.
char16_t* FormatHTMLLength(std::int32_t length, std::int32_t unit, char16_t* destination) {
  std::u16string text;
  if (unit == 1) {
    text = format("%ldpx", static_cast<long>(length));
  } else {
    std::string digits = [&] {
      char d[32];
      // Padding to four characters leaves at least one in front of the point that is inserted
      // before the last three: 1250 becomes "1.250in" and 5 becomes "0005", then "0.005in".
      std::snprintf(d, sizeof d, "%04ld", static_cast<long>(length));
      return std::string(d);
    }();
    digits.insert(digits.size() - 3, ".");
    text = widen((digits + "in").c_str());
  }
  std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return destination;
}

// The flag bits are tested in this order and the first one set decides, whatever the other bits
// hold. 0xFFFFFFFF has bit 30 set, so it would come out as the window color.
std::uint32_t HTMLResolveColor(std::uint32_t c) {
  if (c & (1u << 30)) return sys_color(kvp::COLOR_WINDOW);
  if (c & (1u << 25)) return sys_color(kvp::COLOR_WINDOWTEXT);
  if (c & (1u << 28)) return sys_color(kvp::COLOR_APPWORKSPACE);
  if (c & (1u << 26)) return sys_color(kvp::COLOR_BTNFACE);
  // With bit 27 the low 24 bits are an index and not a color. Up to 127 it is a system color
  // index, 128 to 131 are fixed colors, and anything higher gives white.
  if (c & (1u << 27)) {
    const std::uint32_t index = c & 0xFFFFFF;
    if (index <= 127) return sys_color(static_cast<int>(index));
    if (index == 128) return 0xFF0000;  // blue
    if (index == 129) return 0x0000FF;  // red
    if (index == 130 || index == 131) return 0x800080;
    return 0xFFFFFF;
  }
  return c & 0xFFFFFF;
}

// ---------------------------------------------------------------- RPHTML32

RPHTML32::RPHTML32(std::int32_t isIE, std::int32_t isNetscape, std::int32_t gridLayout)
    : isIE(isIE), isNetscape(isNetscape), gridLayout(gridLayout), expander_(shCreateTemplateExpander()) {}

RPHTML32::~RPHTML32() {
  // The two lists own their sections. current_ and last_ just point at sections in them and need
  // no release of their own.
  for (RPPtrList* list : {&head_, &tail_}) {
    while (!list->Empty()) {
      auto* s = static_cast<RPHTMLScriptSection*>(list->RemoveHead());
      if (!s) continue;
      sh_stringbuffer_delete(&s->start);
      sh_stringbuffer_delete(&s->content);
      delete s;
    }
  }
  sh_stringbuffer_delete(&main_);
  sh_stringbuffer_delete(&before_);
  sh_stringbuffer_delete(&after_);
  shDestroyTemplateExpander(expander_);
}

// In script mode 1, or with no section open, text goes to the main buffer; otherwise it goes to
// the open script section. PutAscii, PutQuotedValue and PutNumber write to main_ regardless. Close
// an open section before writing a tag, or values that pass through WriteText land in the script
// while its numbers land in the page.
sh_stringbuffer* RPHTML32::Current() {
  return scriptMode_ != 1 && current_ ? &current_->content : &main_;
}

void RPHTML32::PutAscii(const char* text) { put_ascii(&main_, text); }

void RPHTML32::PutQuotedValue(const char16_t* text) { HTMLEscapeAttribute(&main_, text); }

void RPHTML32::PutNumber(const char* pattern, std::int64_t value) {
  char text[48];
  std::snprintf(text, sizeof text, pattern, static_cast<long>(value));
  put_ascii(&main_, text);
}

// href and target are escaped here. No escaper runs over name, attrs and more, so the caller
// supplies them as finished markup. This holds for the attrs, events and more arguments of the
// other tag writers too.
void RPHTML32::WriteAnchor(const char16_t* name, const char16_t* href, const char16_t* target, const char16_t* attrs,
                           const char16_t* more) {
  Put(u"<A HREF=\"");
  PutQuotedValue(href);
  Put(u"\" NAME=\"");
  Put(name);
  Put(u"\" ");
  if (given(target)) {
    Put(u"TARGET= \"");
    WriteText(target, 0, 0);
    Put(u"\"");
  }
  Put(attrs);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}
void RPHTML32::WriteAnchorEnd() { Put(u"</A>"); }
void RPHTML32::WriteLineBreak() { Put(u"<BR>"); }

// attrs follows the tag name or the style attributes without a separator, so it has to begin with
// a blank, as the strings in WriteDropDownArrow do.
void RPHTML32::WriteDivStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) {
  Put(u"<DIV");
  if (id) WriteIdAttribute(id);
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(attrs);
  Put(u">");
  WriteLineEnd();
}
void RPHTML32::WriteDivEnd() {
  Put(u"</DIV>");
  WriteLineEnd();
}

// attrs comes straight after a closing quote here, so it needs its own leading blank.
void RPHTML32::WriteFormStart(const char16_t* name, const char16_t* method, const char16_t* action,
                              const char16_t* attrs) {
  Put(u"<FORM  NAME=\"");
  Put(name);
  Put(u"\" METHOD=\"");
  Put(method);
  Put(u"\" ACTION=\"");
  WriteText(action, 0, 0);
  Put(u"\"");
  Put(attrs);
  Put(u">");
  WriteLineEnd();
}
void RPHTML32::WriteFormEnd() {
  Put(u"</FORM>");
  WriteLineEnd();
}

void RPHTML32::WriteRule(RPHTMLStyle* style) {
  Put(u"<hr");
  if (style) WriteStyleAttributes(style, 1, 0);
  Put(u">");
  WriteLineEnd();
}

// At this level nothing is written; RPHTML40 has the version that writes a frame.
void RPHTML32::WriteCalendarFrame(sh_stringbuffer*, const char16_t*) {}

// Draws the arrow twice over the right end of the field: first a picture inside two nested DIVs,
// then a second image at the same place that carries the name and the caller's attributes.
void RPHTML32::WriteDropDownArrow(const char16_t* name, const char16_t* attrs, const RPHTMLStyle* style,
                                  std::int32_t look, std::int32_t unitCode) {
  RPHTMLStyle arrow;
  HTMLStyleInit(&arrow);
  // The width is 20 pixels for unit code 1 and otherwise 180 thousandths of an inch, matching the
  // units of FormatHTMLLength.
  const std::int32_t width = unitCode == 1 ? 20 : 180;
  if (style) {
    // Lines the arrow up with the field's right edge: left 1000 and width 2000 give 1000 + 2000 -
    // 180 = 2820. Without a style, the position stays as HTMLStyleInit left it.
    arrow.left = style->left + style->width - width;
    arrow.top = style->top;
    arrow.height = style->height;
  }
  arrow.width = width;
  WriteDivStart(look == 1 ? u" style=\"display: table;border:0px;overflow: hidden;background-color:#D1E0FD;\" "
                          : u" style=\"display: table;border:0px;overflow: hidden;background-color:#D4D0C8;\" ",
                &arrow, nullptr);
  WriteDivStart(u" style=\" #position: absolute; top: 50%; border:1px grey;left:50%;display: table-cell; "
                u"vertical-align: middle;\" ",
                nullptr, nullptr);
  WriteImage(look == 1 ? u"images/scr_down_xp.png" : u"images/scr_down.png", nullptr, -1, -1,
             u" style=\"#position: relative; #top: -50%; #left:-50%;size:original;overflow: hidden;\" ", nullptr, 1);
  WriteDivEnd();
  WriteDivEnd();
  // Set after the DIVs are written, so that the image alone is absolutely positioned.
  arrow.absolute = 1;
  std::u16string named = u" NAME=\"";
  named += name ? name : u"";
  named += u"_dArrow\"";
  if (attrs) named += attrs;
  // The last argument asks for no class, so this use of the record adds no rule to the sheet.
  // RPHTML40 still writes its position and size.
  WriteImage(u"images/ddrp1.gif", nullptr, -1, -1, named.c_str(), &arrow, 1);
}

void RPHTML32::WriteLayerStart(const char16_t* color) {
  Put(u"<ILAYER");
  if (given(color)) {
    Put(u" BGCOLOR=\"");
    Put(color);
    Put(u"\"");
  }
  Put(u">");
  WriteLineEnd();
}

void RPHTML32::WriteImage(const char16_t* source, const char16_t* alternative, std::int32_t height,
                          std::int32_t width, const char16_t* attrs, RPHTMLStyle* style, std::int32_t noClass) {
  Put(u"<IMG SRC=\"");
  PutQuotedValue(source);
  Put(u"\"");
  if (style && style->borderStyle == 0) Put(u" border=\"0\"");
  if (alternative) {
    Put(u" ALT=\"");
    WriteText(alternative, 0, 0);
    Put(u"\"");
  }
  // A size of -1 means not given and leaves the attribute out; 0 is written.
  if (height != -1) PutNumber(" HEIGHT=%li", height);
  if (width != -1) {
    PutNumber(" WIDTH=%li", width);
    // This must come before WriteStyleAttributes. The flag keeps AddStyleRule from adding
    // "width:100%" next to a background color, which would compete with the width given here.
    if (style) style->widthGiven = 1;
  }
  if (style) WriteStyleAttributes(style, 1, noClass);
  Put(attrs);
  Put(u">");
}

void RPHTML32::ButtonFaceRule(RPHTMLStyle* s) {
  // AddStyleRule reads 0xFFFFFFFF as no background color. A button in the plain system color thus
  // gets no background in its rule and keeps the browser's own face. The caller's record is
  // changed for good.
  if (!s->transparent && s->backColor == sys_color(kvp::COLOR_BTNFACE)) s->backColor = 0xFFFFFFFFu;
}

void RPHTML32::WindowRule(RPHTMLStyle* s) {
  // Works like ButtonFaceRule for fields with border style 5 on the plain window color.
  if (s->borderStyle == 5 && !s->transparent && s->backColor == sys_color(kvp::COLOR_WINDOW)) {
    s->backColor = 0xFFFFFFFFu;
    if (isIE) {
      // AddStyleRule has no width for class 3, and -1 pixels means not given, so the two together
      // leave BORDER-WIDTH out of the rule.
      s->borderWidthClass = 3;
      s->borderPixels = -1;
    }
  }
}

void RPHTML32::WriteButtonInput(const char16_t* name, const char16_t* value, char16_t* events, RPHTMLStyle* style,
                                const char16_t* attrs) {
  Put(u"<INPUT TYPE=\"button\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  // The color has to be adjusted before the rule is made from it, so ButtonFaceRule goes first.
  if (style && !OldNetscape()) {
    ButtonFaceRule(style);
    WriteStyleAttributes(style, 1, 0);
  }
  if (style && !style->enabled) {
    // Where the browser cannot disable the button, its handlers are removed instead. That empties
    // the caller's buffer, which is why events is not const.
    if (CanDisable()) Put(u" DISABLED");
    else if (events) events[0] = 0;
  }
  Put(events);
  Put(u">");
}

void RPHTML32::WriteCheckBox(const char16_t* name, const char16_t* value, std::int32_t checked, const char16_t* events,
                             std::uint16_t tabIndex, std::int32_t disabled, const char16_t* more, const char16_t* attrs,
                             const char16_t* disabledEvents, RPHTMLStyle* style) {
  Put(u"<INPUT TYPE=\"checkbox\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  if (checked) Put(u" CHECKED");
  Put(u" VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  // 65535 stands for no tab index. The signed cast lets high values come out negative, so 65534 is
  // written as -2.
  if (tabIndex < 65535) PutNumber(" TABINDEX=%d", static_cast<std::int16_t>(tabIndex));
  if (disabled) {
    Put(u" DISABLED");
    // A disabled box does not get its normal events. It takes disabledEvents or, when that is
    // null, a handler that returns false on a click.
    Put(disabledEvents ? disabledEvents : u" onClick=\"{if (HTRP_RowpaneClass.isNav4 == false) return false;}\"");
  } else {
    Put(events);
  }
  if (style) WriteStyleAttributes(style, 1, 0);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}

void RPHTML32::WriteRadioButton(const char16_t* name, const char16_t* value, std::int32_t checked,
                                const char16_t* events, std::uint16_t tabIndex, std::int32_t disabled,
                                const char16_t* more, const char16_t* attrs, RPHTMLStyle* style,
                                const char16_t* disabledEvents) {
  Put(u"<INPUT TYPE=\"radio\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  if (checked) Put(u" CHECKED");
  Put(u" VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  if (tabIndex < 65535) PutNumber(" TABINDEX=%d", static_cast<std::int16_t>(tabIndex));
  // isControl is 0, so the style sheet classes add no TABINDEX or READONLY from the style; the tab
  // index comes from the parameter alone.
  if (style) WriteStyleAttributes(style, 0, 0);
  if (disabled) {
    Put(u" DISABLED");
    Put(disabledEvents ? disabledEvents : u" onClick=\"{if (HTRP_RowpaneClass.isNav4 == false) return false;}\"");
  } else {
    Put(events);
  }
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}

// A null value still gives an empty VALUE attribute. With escapeAsText set, each line end in the
// value turns into <BR>.
void RPHTML32::WriteHiddenInput(const char16_t* name, const char16_t* value, const char16_t* endAttrs,
                                RPHTMLStyle* style, std::int32_t escapeAsText, const char16_t* attrs) {
  Put(u"<INPUT TYPE=\"hidden\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" VALUE=\"");
  if (value) {
    // A value that is no text is kept whole, line ends included; either way
    // it cannot end the attribute.
    if (escapeAsText) WriteText(value, 0, 0);
    else HTMLEscapeAttribute(&main_, value);
  }
  Put(u"\"");
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(endAttrs);
  Put(u">");
}

void RPHTML32::WriteResetButton(const char16_t* name, const char16_t* value, RPHTMLStyle* style,
                                const char16_t* attrs) {
  Put(u"<INPUT TYPE=\"reset\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  if (style && !OldNetscape()) WriteStyleAttributes(style, 1, 0);
  Put(u">");
}

void RPHTML32::WriteSubmitButton(const char16_t* name, const char16_t* value, RPHTMLStyle* style,
                                 const char16_t* attrs) {
  Put(u"<INPUT TYPE=\"submit\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  if (style && !OldNetscape()) WriteStyleAttributes(style, 1, 0);
  Put(u">");
}

// Shared body of the text and password fields. The password writer sets ownStyle, which applies
// WindowRule whatever controlsOwnStyle says and leaves out DISABLED.
void RPHTML32::WriteInput(const char16_t* type, const char16_t* name, std::int32_t size, std::int32_t maxLength,
                          const char16_t* value, const char16_t* events, RPHTMLStyle* style, std::int32_t readOnly,
                          const char16_t* more, const char16_t* attrs, bool ownStyle) {
  Put(u"<INPUT TYPE=\"");
  Put(type);
  Put(u"\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  // Zero and negative sizes count as not given.
  if (size > 0) PutNumber(" SIZE=%d", size);
  if (maxLength > 0) PutNumber(" MAXLENGTH=%d", maxLength);
  // Null leaves VALUE out, while an empty text writes VALUE="".
  if (value) {
    Put(u" VALUE=\"");
    WriteText(value, 0, 0);
    Put(u"\"");
  }
  if (readOnly) Put(u" READONLY ");
  if (style && !style->enabled && !ownStyle) Put(u" DISABLED");
  if (style && !OldNetscape()) {
    if (controlsOwnStyle || ownStyle) WindowRule(style);
    WriteStyleAttributes(style, 1, 0);
  }
  Put(events);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}

void RPHTML32::WriteTextInput(const char16_t* name, std::int32_t size, std::int32_t maxLength, const char16_t* value,
                              const char16_t* events, RPHTMLStyle* style, std::int32_t readOnly, const char16_t* more,
                              const char16_t* attrs) {
  WriteInput(u"text", name, size, maxLength, value, events, style, readOnly, more, attrs, false);
}

void RPHTML32::WritePasswordInput(const char16_t* name, std::int32_t size, std::int32_t maxLength,
                                  const char16_t* value, const char16_t* events, RPHTMLStyle* style,
                                  const char16_t* more, const char16_t* attrs) {
  WriteInput(u"password", name, size, maxLength, value, events, style, 0, more, attrs, true);
}

void RPHTML32::WriteOption(const char16_t* value, std::int32_t selected) {
  Put(u"<OPTION VALUE=\"");
  WriteText(value, 0, 0);
  Put(u"\"");
  if (selected) Put(u" SELECTED");
  Put(u">");
}

// Opens a script block. In mode 1 the tag goes straight into the page; in the other modes the
// block becomes a section that WriteSections puts out later. Until WriteScriptEnd, Current() sends
// text to that section.
void RPHTML32::WriteScriptStart(const char16_t* language, const char16_t* source) {
  std::u16string tag = u"<SCRIPT LANGUAGE=\"";
  if (language) tag += language;
  if (given(source)) {
    sh_stringbuffer escaped{};
    HTMLEscapeAttribute(&escaped, source);
    tag += u"\" SRC=\"" + rpBufferText(&escaped) + u"\">";
    sh_stringbuffer_delete(&escaped);
  } else {
    tag += u"\">";
  }
  if (scriptMode_ == 1) {
    Put(tag.c_str());
    // A block with a source has no body of its own, so no line is begun for one.
    if (!given(source)) WriteLineEnd();
    return;
  }
  // A block with the same start tag as the one just closed continues that section, so a run of
  // small blocks ends up in one script element. Only the latest section is compared, which keeps
  // the blocks in the order they were written.
  if (last_ && last_->start.text && tag == last_->start.text) {
    current_ = last_;
    return;
  }
  last_ = nullptr;
  auto* s = new RPHTMLScriptSection;
  // The tag is stored apart from the content because WriteSections compares the tags of
  // neighbouring sections and writes a shared one once.
  put(&s->start, tag.c_str());
  (scriptMode_ == 2 ? tail_ : head_).Append(s);
  current_ = s;
}

void RPHTML32::WriteScriptEnd() {
  if (scriptMode_ == 1) {
    Put(u"</SCRIPT>");
    WriteLineEnd();
    return;
  }
  // The section is remembered so that the next WriteScriptStart can continue it. No end tag is
  // written here; WriteSections adds it. A call without an open section leaves last_ as it was.
  if (current_) last_ = current_;
  current_ = nullptr;
}

void RPHTML32::WriteSelectStart(const char16_t* name, const char16_t* events, RPHTMLStyle* style,
                                const char16_t* more, const char16_t* attrs) {
  Put(u"<SELECT NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" ");
  if (style && !OldNetscape()) WriteStyleAttributes(style, 1, 0);
  Put(events);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  // The select keeps its events even when disabled, unlike the buttons, where they may be emptied.
  if (style && !style->enabled) Put(u" DISABLED");
  Put(u">");
}
void RPHTML32::WriteSelectEnd() { Put(u"</SELECT>"); }

void RPHTML32::WriteSpanStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* more, const char16_t* id) {
  Put(u"<SPAN");
  if (id) WriteIdAttribute(id);
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(attrs);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}
void RPHTML32::WriteSpanEnd() { Put(u"</SPAN>"); }

void RPHTML32::WriteTableStart(std::int32_t borderFlag, RPHTMLStyle* style, std::int32_t border,
                               std::int32_t cellSpacing, std::int32_t cellPadding, std::int32_t width,
                               std::int32_t rules, const char16_t* id) {
  Put(u"<TABLE");
  if (id) WriteIdAttribute(id);
  // Has to be set before the style is written, for the reason given in WriteImage: a width
  // attribute rules out the automatic 100% width.
  if (width != -1 && style) style->widthGiven = 1;
  if (style) WriteStyleAttributes(style, 0, 0);
  if (cellSpacing != -1) PutNumber(" CELLSPACING=%li", cellSpacing);
  if (cellPadding != -1) PutNumber(" CELLPADDING=%li", cellPadding);
  // An explicit border width wins over the bare BORDER flag.
  if (border != -1) PutNumber(" BORDER=%li", border);
  else if (borderFlag) Put(u" BORDER");
  static constexpr const char16_t* kRules[] = {u" RULES=ALL", u" RULES=COLS", u" RULES=GROUPS", u" RULES=NONE",
                                               u" RULES=ROWS"};
  // rules is an index into kRules; any value outside 0 to 4 writes no attribute.
  if (rules >= 0 && rules <= 4) Put(kRules[rules]);
  if (width != -1) PutNumber(" WIDTH=%li", width);
  Put(u">");
  WriteLineEnd();
}
void RPHTML32::WriteTableEnd() {
  Put(u"</TABLE>");
  WriteLineEnd();
}

void RPHTML32::WriteCellStart(const char16_t* attrs, RPHTMLStyle* style, std::int32_t columnSpan,
                              std::int32_t rowSpan, std::int32_t widthPercent, std::int32_t noWrap) {
  Put(u"<TD");
  if (widthPercent > 0 && style) style->widthGiven = 1;
  if (noWrap) Put(u" NOWRAP");
  if (style) {
    WriteStyleAttributes(style, 0, 0);
    // Browsers align a data cell to the left by themselves, so just right and center are written.
    // Likewise a vAlign of 2 gets no attribute and leaves the browser's default.
    if (style->hAlign == 1) Put(u" ALIGN=right");
    else if (style->hAlign == 2) Put(u" ALIGN=center");
    if (style->vAlign == 0) Put(u" VALIGN=BASELINE");
    else if (style->vAlign == 1) Put(u" VALIGN=BOTTOM");
    else if (style->vAlign == 3) Put(u" VALIGN=TOP");
    if (style->hidden) Put(u" Style='visibility:hidden;'");
  }
  if (columnSpan > 1) PutNumber(" COLSPAN=%d", columnSpan);
  if (rowSpan > 1) PutNumber(" ROWSPAN=%d", rowSpan);
  // The doubled percent sign prints one, so 25 gives WIDTH=25%.
  if (widthPercent > 0) PutNumber(" WIDTH=%d%%", widthPercent);
  Put(attrs);
  Put(u">");
}
void RPHTML32::WriteCellEnd() { Put(u"</TD>"); }

void RPHTML32::WriteHeaderCellStart(const char16_t* attrs, RPHTMLStyle* style, std::int32_t columnSpan,
                                    std::int32_t rowSpan, std::int32_t widthPercent) {
  Put(u"<TH");
  if (widthPercent > 0 && style) style->widthGiven = 1;
  if (style) {
    WriteStyleAttributes(style, 0, 0);
    // Header cells are centered by default in browsers. The test is therefore the reverse of the
    // one in WriteCellStart: center writes nothing, and any value but right and center writes
    // left.
    if (style->hAlign == 1) Put(u" ALIGN=right");
    else if (style->hAlign != 2) Put(u" ALIGN=left");
    if (style->vAlign == 0) Put(u" VALIGN=BASELINE");
    else if (style->vAlign == 1) Put(u" VALIGN=BOTTOM");
    else if (style->vAlign == 3) Put(u" VALIGN=TOP");
    if (style->hidden) Put(u" Style='visibility:hidden;'");
  }
  if (columnSpan > 1) PutNumber(" COLSPAN=%d", columnSpan);
  if (rowSpan > 1) PutNumber(" ROWSPAN=%d", rowSpan);
  if (widthPercent > 0) PutNumber(" WIDTH=%d%%", widthPercent);
  Put(attrs);
  Put(u">");
}
void RPHTML32::WriteHeaderCellEnd() { Put(u"</TH>"); }

void RPHTML32::WriteTextAreaStart(const char16_t* name, std::int32_t rows, std::int32_t columns, std::int32_t wrap,
                                  const char16_t* events, RPHTMLStyle* style, const char16_t* more,
                                  const char16_t* attrs) {
  // Overflow 6 has no entry in AddStyleRule's table, so it is turned into 3, automatic scroll
  // bars. The change stays in the caller's record.
  if (style && style->overflow == 6) style->overflow = 3;
  Put(u"    <TEXTAREA NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  if (rows > 0) PutNumber(" ROWS=%d", rows);
  if (columns > 0) PutNumber(" COLS=%d", columns);
  // Without wrap the attribute has to say "off", because browsers wrap a text area by default.
  Put(wrap ? u" WRAP" : u" WRAP=\"off\"");
  if (style) {
    WindowRule(style);
    WriteStyleAttributes(style, 1, 0);
  }
  Put(events);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}
void RPHTML32::WriteTextAreaEnd() { Put(u"</TEXTAREA>"); }

void RPHTML32::WriteRowStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) {
  Put(u"<TR");
  if (id) WriteIdAttribute(id);
  if (style) {
    const std::int32_t height = style->height;
    // A height of -1 keeps RPHTML40 from writing one on the row. The real value is put back
    // afterwards, so the caller can go on using the same record.
    style->height = -1;
    WriteStyleAttributes(style, 0, 0);
    style->height = height;
  }
  Put(attrs);
  Put(u">");
}
void RPHTML32::WriteRowEnd() { Put(u"</TR>"); }

// At this level a button cannot hold a picture, so that argument is ignored and the title becomes
// the visible caption. RPHTML40 writes a real BUTTON element instead.
void RPHTML32::WriteButton(const char16_t* name, const char16_t* title, const char16_t*, char16_t* events,
                           RPHTMLStyle* style, const char16_t* attrs) {
  WriteButtonInput(name, title, events, style, attrs);
}

// The text goes out unescaped, so it must not contain "-->", which would end the comment early.
void RPHTML32::WriteComment(const char16_t* text) {
  sh_stringbuffer* out = Current();
  put(out, u"<!-- ");
  put(out, text);
  put(out, u" -->");
}

void RPHTML32::WriteText(const char16_t* text, std::int32_t keepLineBreaks, std::int32_t blanksAsNbsp) {
  if (text) HTMLEscapeText(Current(), text, keepLineBreaks, blanksAsNbsp);
}

void RPHTML32::WriteMarkup(const char16_t* text) { put(Current(), text); }

// Without a target the result goes where WriteText would write at that moment, possibly into an
// open script section. If there is no expander, nothing is written.
void RPHTML32::ExpandTemplateSection(const char16_t* text, const char16_t* section, SH_TEMPLATE_ARGS* args,
                                     sh_stringbuffer* target) {
  if (expander_) expander_->ExpandSection(text, section, target ? target : Current(), args);
}

void RPHTML32::ExpandTemplateText(const char16_t* text, SH_TEMPLATE_ARGS* args, sh_stringbuffer* target) {
  if (expander_) expander_->ExpandText(text, target ? target : Current(), args);
}

void RPHTML32::WriteLineEnd() { put(Current(), u"\r\n"); }

// Writes the sections of one list and merges neighbours whose start tags differ at most in ASCII
// case into one element. When a callback is set, it also gathers the source URLs, one to a line,
// and the script text for WritePage.
void RPHTML32::WriteSections(RPPtrList& list, sh_stringbuffer* target, std::u16string* urls,
                             std::u16string* contents) {
  const char16_t* open = nullptr;  // the start tag of the open element
  for (RPPtrList::Node* n = list.head; n; n = n->next) {
    auto* s = static_cast<RPHTMLScriptSection*>(n->value);
    if (!s) continue;
    const char16_t* tag = s->start.text ? s->start.text : u"";
    if (!open || !same_no_case(open, tag)) {
      // The end tag is written when the next tag differs, and once more after the loop for the
      // last element; an empty list writes nothing.
      if (open) put(target, u"-->\r\n</SCRIPT>\r\n");
      put(target, tag);
      put(target, u"\r\n<!--\r\n");
      open = tag;
    }
    // Script engines accept the closing "-->" as a comment at the start of a line, so the content
    // of a section has to end with a line end.
    sh_stringbuffer_appendbuffer(target, &s->content);
    if (callback) {
      const std::u16string_view t(tag);
      const std::size_t at = t.find(u"SRC=\"");
      if (at != std::u16string_view::npos) {
        // Skips the five characters of SRC=" and reads up to the next quote. The URL was escaped
        // when the tag was built, so the callback receives it in that form, with & as &amp;.
        const std::u16string_view rest = t.substr(at + 5);
        *urls += std::u16string(rest.substr(0, rest.find(u'"')));
        *urls += u'\n';
      }
      if (s->content.text) *contents += s->content.text;
    }
  }
  if (open) put(target, u"-->\r\n</SCRIPT>\r\n");
}

// Puts the page together: head scripts, the text before, the main markup, the text after, tail
// scripts. The buffers are read and not emptied.
void RPHTML32::WritePage(sh_stringbuffer* target) {
  if (!target) return;
  std::u16string urls, contents;
  WriteSections(head_, target, &urls, &contents);
  if (before_.length) sh_stringbuffer_appendbuffer(target, &before_);
  sh_stringbuffer_appendbuffer(target, &main_);
  if (after_.length) sh_stringbuffer_appendbuffer(target, &after_);
  WriteSections(tail_, target, &urls, &contents);
  if (callback) {
    // Kind 2 carries the URLs and kind 0 the script text. Both calls are made even when the text
    // is empty, and they come after both lists have been written, so head and tail arrive
    // together.
    callback(callbackContext, 2, urls.c_str());
    callback(callbackContext, 0, contents.c_str());
  }
}

// There is no style sheet at this level, so the result is the empty string.
char16_t* RPHTML32::FormatColor(std::uint32_t, char16_t* destination) {
  destination[0] = 0;
  return destination;
}

namespace {
void add_to(sh_stringbuffer* b, const char16_t* text, std::int32_t inFront) {
  if (!text) return;
  if (inFront && b->length) {
    // Text is put in front by copying the old content out, resetting the buffer and appending both
    // in the new order. An empty buffer has nothing to move and takes the plain append below.
    const std::u16string old = rpBufferText(b);
    sh_stringbuffer_reset(b);
    put(b, text);
    put(b, old.c_str());
    return;
  }
  put(b, text);
}
}  // namespace

void RPHTML32::AddBefore(const char16_t* text, std::int32_t inFront) { add_to(&before_, text, inFront); }
void RPHTML32::AddAfter(const char16_t* text, std::int32_t inFront) { add_to(&after_, text, inFront); }

// Mode 1 writes scripts in place, mode 2 collects them for the end of the page, and other values
// collect them for the start. The old mode is returned so that the caller can set it back.
std::int32_t RPHTML32::SetScriptMode(std::int32_t mode) {
  const std::int32_t old = scriptMode_;
  // Forgetting the sections makes the next script start a new one in the list of the new mode.
  // Otherwise a block meant for the tail could continue a section of the head.
  if (mode != old) current_ = last_ = nullptr;
  scriptMode_ = mode;
  return old;
}

// ---------------------------------------------------------------- RPHTML32WithStyleSheet

RPHTML32WithStyleSheet::RPHTML32WithStyleSheet(RPInstance* instance, const char16_t* pageName, std::int32_t isIE,
                                               std::int32_t isNetscape, std::int32_t gridLayout)
    : RPHTML32(isIE, isNetscape, gridLayout), pageName(pageName ? pageName : u"htmlrp"), instance(instance) {
  put(&sheet_, u"<STYLE ID=\"");
  // this-> is needed: the parameter of the same name hides the member and may be null, while the
  // member has the default name filled in.
  put(&sheet_, this->pageName);
  put(&sheet_, u"_stylesheet\" TYPE=\"text/css\">\r\n<!--\r\n");
}

RPHTML32WithStyleSheet::~RPHTML32WithStyleSheet() { sh_stringbuffer_delete(&sheet_); }

// Call this once, after every style has been written. It appends the end of the sheet to sheet_,
// so rules added later, or a second call, would follow the end tag.
void RPHTML32WithStyleSheet::WritePage(sh_stringbuffer* target) {
  if (!target) return;
  if (callback) {
    const std::u16string all = rpBufferText(&sheet_);
    const std::size_t at = all.find(u"<!--");
    // The callback gets the rules alone. The 6 skips "<!--" and its line end as written by the
    // constructor, and the call comes before the end of the sheet is appended.
    callback(callbackContext, 1, at == std::u16string::npos ? all.c_str() : all.c_str() + at + 6);
  }
  put(&sheet_, u"-->\r\n</STYLE>\r\n");
  sh_stringbuffer_appendbuffer(target, &sheet_);
  put(target, u"\r\n");
  RPHTML32::WritePage(target);
}

// With isIE set, system colors are written by name, so the page takes the colors of the viewer's
// own system. Other browsers get the value as resolved on this machine. The destination needs room
// for the longest name, "buttonhighlight", and its terminator.
char16_t* RPHTML32WithStyleSheet::FormatColor(std::uint32_t color, char16_t* destination) {
  const char16_t* name = nullptr;
  const std::uint32_t flags = color & 0xFF000000u;
  if (flags && isIE) {
    // The whole top byte is compared, so a name is found just when a single flag is set. Other
    // combinations, and indexes without a name, go on to HTMLResolveColor.
    switch (flags) {
      case 1u << 25: name = u"windowtext"; break;
      case 1u << 26: name = u"buttonface"; break;
      case 1u << 28: name = u"appworkspace"; break;
      case 1u << 30: name = u"window"; break;
      case 1u << 27:
        switch (color & 0xFFFFFF) {
          case 0: name = u"scrollbar"; break;
          case 4: name = u"menu"; break;
          case 6: name = u"windowframe"; break;
          case 7: name = u"menutext"; break;
          case 10: name = u"activeborder"; break;
          case 11: name = u"inactiveborder"; break;
          case 13: name = u"highlight"; break;
          case 14: name = u"highlighttext"; break;
          case 16: name = u"buttonshadow"; break;
          case 18: name = u"buttontext"; break;
          case 20: name = u"buttonhighlight"; break;
          default: break;
        }
        break;
      default: break;
    }
  }
  const std::u16string text = name ? std::u16string(name) : rgb_text(flags ? HTMLResolveColor(color) : color);
  std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(char16_t));
  return destination;
}

std::u16string RPHTML32WithStyleSheet::MakeStyleKey(const RPHTMLStyle* s) const {
  // The id is padded to eight characters because AddStyleRule cuts exactly that many off before it
  // compares two looks.
  std::u16string key = format("%8X", s->styleId);
  key += s->font;
  key += s->italic ? u'I' : u'N';
  key += s->underline ? u'U' : u'N';
  key += s->strikeOut ? u'S' : u'N';
  key += s->transparent ? u'T' : u'O';
  key += s->hidden ? u'H' : u'V';
  key += static_cast<char16_t>(u'0' + s->hAlign);
  key += static_cast<char16_t>(u'0' + s->borderStyle);
  key += static_cast<char16_t>(u'0' + (s->borderWidthClass & 0xFFFF));
  key += static_cast<char16_t>(u'0' + s->overflow);
  key += static_cast<char16_t>(u'0' + s->wordBreak);
  key += format("%04X", s->fontWeight);
  key += format("%08X", s->textColor);
  key += format("%08X", s->backColor);
  key += format("%08X", static_cast<std::uint32_t>(s->borderPixels));
  key += static_cast<char16_t>(u'0' + s->cursor);
  key += format("%08X", static_cast<std::uint32_t>(s->borderColor));
  return key;
}

// Joins the page name and the id in hex, with each underscore turned into a hyphen: page "my_page"
// and id 26 give "my-page1A". At most 255 characters are copied, plus the terminator.
void RPHTML32WithStyleSheet::MakeClassName(RPHTMLStyle* s) const {
  std::u16string name = pageName;
  name += format("%lX", static_cast<unsigned long>(s->styleId));
  for (char16_t& c : name)
    if (c == u'_') c = u'-';
  const std::size_t n = name.size() < 255 ? name.size() : 255;
  std::memcpy(s->className, name.c_str(), n * sizeof(char16_t));
  s->className[n] = 0;
}

namespace {
// The order gives the numbers their meaning: cursor 1 is the first entry, and cursor 10, which the
// picture button uses, is "pointer". Add new names at the end and raise the limit of 24 in
// AddStyleRule with them.
const char16_t* const kCursors[] = {
    u"all-scroll", u"col-resize", u"crosshair", u"default", u"hand", u"help", u"move", u"no-drop",
    u"not-allowed", u"pointer", u"progress", u"row-resize", u"text", u"url", u"vertical-text", u"wait",
    u"n-resize", u"ne-resize", u"nw-resize", u"s-resize", u"se-resize", u"sw-resize", u"e-resize", u"w-resize"};
}  // namespace

// Gives the style a class name and, for a look not seen before, writes its rule to the sheet. The
// record passed in is changed: its id and class name are set here.
void RPHTML32WithStyleSheet::AddStyleRule(RPHTMLStyle* s) {
  const std::u16string key = MakeStyleKey(s);
  const std::u16string compared = key.substr(8);
  const auto found = styles_.find(compared);
  if (found != styles_.end()) {
    // An equal look already has a rule, so the record takes over that rule's id and, from it, the
    // same class name. Nothing is added to the sheet.
    s->styleId = found->second;
    MakeClassName(s);
    return;
  }
  styles_.emplace(compared, s->styleId);
  MakeClassName(s);
  sh_stringbuffer* b = &sheet_;
  put(b, u".");
  put(b, s->className);
  // Each declaration below brings its own leading semicolon, so none has to know whether it is the
  // first. CSS allows the empty declaration this leaves after the brace.
  put(b, u"{");
  char16_t color[32];
  if (s->transparent) {
    if (isIE) put(b, u";background-color:transparent");
  } else if (s->backColor != 0xFFFFFFFFu) {
    put(b, u";background-color:");
    put(b, FormatColor(s->backColor, color));
    // With no width of its own the element is stretched, so that the background covers the full
    // line.
    if (!s->widthGiven) put(b, u"; width:100%");
  }
  static constexpr const char16_t* kOverflow[] = {nullptr, u";OVERFLOW:scroll", u";OVERFLOW:hidden", u";OVERFLOW:auto",
                                                  u";OVERFLOW-X:scroll;OVERFLOW-Y:hidden",
                                                  u";OVERFLOW-X:hidden;OVERFLOW-Y:scroll"};
  // Entry 0 of the table is null, so the lower bound of 1 is needed.
  if (s->overflow >= 1 && s->overflow <= 5) put(b, kOverflow[s->overflow]);
  // The text properties depend on a font being set. Without one, colorOnly can still write the
  // text color alone.
  if (s->font[0]) {
    if (s->textColor != 0xFFFFFFFFu) {
      put(b, u";COLOR:");
      put(b, FormatColor(s->textColor, color));
    }
    const std::u16string font(s->font);
    if (isNetscape) {
      // For Netscape the font text is split at its first blank: "10pt Times New Roman" gives the
      // size 10pt and the family Times New Roman. A text without a blank writes neither.
      const std::size_t blank = font.find(u' ');
      if (blank != std::u16string::npos) {
        put(b, (u";font-size:" + font.substr(0, blank)).c_str());
        put(b, (u";font-family:" + font.substr(blank + 1)).c_str());
      }
    } else {
      // The FONT shorthand resets style, weight and line height, so the single properties have to
      // come after it.
      put(b, (u";FONT:" + font).c_str());
    }
    put(b, s->italic ? u";FONT-STYLE:italic" : u";FONT-STYLE:normal");
    // The limit lies above 500, so 500 is normal and 600 is bold.
    put(b, s->fontWeight > 500 ? u";FONT-WEIGHT:bold" : u";FONT-WEIGHT:normal");
    // One decoration is written at most; underline wins when strikeOut is set too.
    put(b, s->underline ? u";TEXT-DECORATION:underline"
                        : s->strikeOut ? u";TEXT-DECORATION:line-through" : u";TEXT-DECORATION:none");
    if (!s->rightToLeft) {
      put(b, s->hAlign == 1 ? u";TEXT-ALIGN:right" : s->hAlign == 2 ? u";TEXT-ALIGN:center" : u";TEXT-ALIGN:left");
      put(b, u";padding:0px");
    }
    if (s->wordBreak == 1) put(b, u";WORD-BREAK:break-all");
    else if (s->wordBreak == 2) put(b, u";WORD-BREAK:keep-all");
    if (font == u"DUMMY") put(b, u";FONT-SIZE:0;LINE-HEIGHT:0");
  } else if (s->colorOnly) {
    put(b, u";COLOR:");
    put(b, FormatColor(s->textColor, color));
  }
  const std::int16_t border = s->borderStyle;
  if (border == 0) {
    put(b, u";BORDER-STYLE:none");
  } else if (border >= 1 && border <= 10) {
    switch (border) {
      case 1: case 10: put(b, u";BORDER-STYLE:groove"); break;
      case 2: put(b, u";BORDER-STYLE:solid"); break;
      case 3: put(b, u";BORDER-STYLE:double"); break;
      // The three values stand for the top, the sides and the bottom, so this draws a line at the
      // bottom edge alone.
      case 4: put(b, u";BORDER-STYLE:none none solid"); break;
      case 6: case 7: put(b, u";BORDER-STYLE:outset"); break;
      case 9: put(b, u";BORDER-STYLE:ridge"); break;
      default:  // 5 and 8
        if (controlsOwnStyle && s->borderPixels < 0 && s->borderColor < 0) {
          put(b, u";BORDER-STYLE:solid");
          // The width and color steps below pick these values up and write 1px and #7a96df.
          s->borderPixels = 1;
          s->borderColor = 122 | (150 << 8) | (223 << 16);
        } else {
          put(b, u";BORDER-STYLE:inset");
        }
        break;
    }
    // A width in pixels wins over the width class. A class other than 0, 1 or 2 writes no width,
    // which WindowRule makes use of.
    if (s->borderPixels >= 0) put(b, format("%s%dpx", ";BORDER-WIDTH:", s->borderPixels).c_str());
    else if (s->borderWidthClass == 0) put(b, u";BORDER-WIDTH:medium");
    else if (s->borderWidthClass == 1) put(b, u";BORDER-WIDTH:thin");
    else if (s->borderWidthClass == 2) put(b, u";BORDER-WIDTH:thick");
    if (s->borderColor >= 0) {
      put(b, u";BORDER-COLOR:");
      put(b, FormatColor(static_cast<std::uint32_t>(s->borderColor), color));
    }
  }
  if (s->hidden) put(b, u";VISIBILITY:hidden");
  if (s->cursor >= 1 && s->cursor <= 24) {
    put(b, u";cursor:");
    put(b, kCursors[s->cursor - 1]);
  }
  put(b, u"}\r\n");
}

// noClass skips everything here, the direction and tab index included, and not just the class.
void RPHTML32WithStyleSheet::WriteStyleAttributes(RPHTMLStyle* s, std::int32_t isControl, std::int32_t noClass) {
  if (!s || noClass) return;
  // Comes first because it sets the class name that is written next.
  AddStyleRule(s);
  if (s->className[0]) {
    Put(u" CLASS=");
    Put(s->className);
  }
  if (s->rightToLeft) Put(u" DIR=RTL");
  if (isControl && static_cast<std::uint16_t>(s->tabIndex) != 65535) {
    // These two values are written negated, 32766 as -32766. Browsers leave elements with a
    // negative index out of the tab order. RPHTML40 also marks a control with 32766 as read-only.
    const std::int32_t index = s->tabIndex == 32766 || s->tabIndex == 32765 ? -s->tabIndex : s->tabIndex;
    PutNumber(" TABINDEX=%d", index);
  }
}

void RPHTML32WithStyleSheet::WriteLength(std::int32_t length, std::int32_t toSheet) {
  char16_t text[32];
  // Without an instance the unit is 0, so the length is written in inches.
  FormatHTMLLength(length, instance ? instance->units : 0, text);
  put(toSheet ? &sheet_ : &main_, text);
}

// ---------------------------------------------------------------- RPHTML40

RPHTML40::RPHTML40(RPInstance* instance, const char16_t* pageName, std::int32_t isIE, std::int32_t isNetscape,
                   std::int32_t gridLayout)
    : RPHTML32WithStyleSheet(instance, pageName, isIE, isNetscape, gridLayout) {
  // The resolution is changed before the bands are reset, and the destructor keeps the same order
  // when it sets the old values back. The instance has to outlive this object, since the
  // destructor still writes to it.
  UseInchResolution();
  if (instance && instance->report) instance->report->ResetBands();
}

RPHTML40::~RPHTML40() {
  RestoreResolution();
  if (instance && instance->report) instance->report->ResetBands();
}

void RPHTML40::UseInchResolution() {
  if (!instance) return;
  std::int16_t* fields[4] = {&instance->dpiX, &instance->dpiX2, &instance->dpiY, &instance->dpiY2};
  for (int i = 0; i < 4; ++i) {
    // A field already at 1000 is not saved, so a second call cannot replace the original
    // resolution with 1000. At 1000 dots per inch, one unit is a thousandth of an inch, as
    // FormatHTMLLength expects.
    if (*fields[i] != 1000) saved_[i] = static_cast<std::uint16_t>(*fields[i]);
    *fields[i] = 1000;
  }
}

void RPHTML40::RestoreResolution() {
  if (!instance) return;
  // The fields have to be listed in the same order as in UseInchResolution, because saved_ is
  // matched by position. A saved value of 65535 means that the field was never saved and stays
  // untouched.
  std::int16_t* fields[4] = {&instance->dpiX, &instance->dpiX2, &instance->dpiY, &instance->dpiY2};
  for (int i = 0; i < 4; ++i)
    if (saved_[i] != 65535) *fields[i] = static_cast<std::int16_t>(saved_[i]);
}

// Writes to the buffer passed in and not to the main markup. The frame starts hidden, hides itself
// again when it loses the focus, and is found by the page name followed by "_calFrame".
void RPHTML40::WriteCalendarFrame(sh_stringbuffer* buffer, const char16_t* page) {
  put(buffer,
      u"<iframe src=\"javascript:false;\" style=\"display:none;position:absolute;width:172px;height:182px;"
      u"z-index:32767;\" id=\"");
  put(buffer, page ? page : u"htmlrp");
  put(buffer, u"_calFrame\" marginheight=\"0\" marginwidth=\"0\" noresize frameborder=\"0\" scrolling=\"no\" "
              u"onblur=\"{this.style.display='none';}\"></iframe>\r\n");
}

// The title goes into the TITLE attribute, and the content of the button is the picture. Without a
// style or a picture, the element stays empty.
void RPHTML40::WriteButton(const char16_t* name, const char16_t* title, const char16_t* picture, char16_t* events,
                           RPHTMLStyle* style, const char16_t* attrs) {
  Put(u"<BUTTON TYPE=\"button\" NAME=\"");
  Put(name);
  Put(u"\" ");
  Put(attrs);
  Put(u" TITLE=\"");
  WriteText(title, 0, 0);
  Put(u"\"");
  if (style && !OldNetscape()) {
    ButtonFaceRule(style);
    WriteStyleAttributes(style, 1, 0);
  }
  if (style && !style->enabled) {
    if (CanDisable()) Put(u" DISABLED");
    else if (events) events[0] = 0;
  }
  Put(events);
  Put(u">");
  if (style && given(picture)) {
    // The picture takes its look from a copy, so the caller's record is not touched by the changes
    // below.
    RPHTMLStyle copy = *style;
    // The picture looks different from the button and gets a rule of its own. With the button's
    // id, both rules would carry the same class name.
    copy.styleId = sh_get_next_sequence_number();
    // The picture lies inside the button, so the button's offset must not be applied a second
    // time.
    if (isIE) copy.left = copy.top = 0;
    copy.cursor = 10;
    copy.transparent = 1;
    copy.absolute = 0;
    WriteImage(picture, nullptr, -1, -1, nullptr, &copy, 0);
  }
  Put(u"</BUTTON>");
}

void RPHTML40::WriteFieldSetStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) {
  Put(u"<FIELDSET");
  if (id) WriteIdAttribute(id);
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(attrs);
  Put(u">");
  WriteLineEnd();
}
void RPHTML40::WriteFieldSetEnd() {
  Put(u"</FIELDSET>");
  WriteLineEnd();
}
void RPHTML40::WriteLegendStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) {
  Put(u"<LEGEND");
  if (id) WriteIdAttribute(id);
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(attrs);
  Put(u">");
  WriteLineEnd();
}
void RPHTML40::WriteLegendEnd() {
  Put(u"</LEGEND>");
  WriteLineEnd();
}
void RPHTML40::WriteLabelStart(const char16_t* forId, const char16_t* attrs, RPHTMLStyle* style,
                               const char16_t* more, const char16_t* id) {
  Put(u"<LABEL");
  if (id) WriteIdAttribute(id);
  if (given(forId) && !OldNetscape()) {
    Put(u" for=\"");
    Put(forId);
    Put(u"\"");
  }
  if (style) WriteStyleAttributes(style, 0, 0);
  Put(attrs);
  if (given(more)) {
    Put(u" ");
    Put(more);
  }
  Put(u">");
}
void RPHTML40::WriteLabelEnd() { Put(u"</LABEL>"); }

void RPHTML40::WriteIdAttribute(const char16_t* id) {
  // Old Netscape gets no id here, because WriteStyleAttributes writes one of its own for the layer
  // rule.
  if (!id || OldNetscape()) return;
  Put(u" ID=\"");
  Put(id);
  Put(u"\"");
}

void RPHTML40::WriteStyleAttributes(RPHTMLStyle* s, std::int32_t isControl, std::int32_t noClass) {
  if (!s) return;
  // Must precede the call below: the class rule would otherwise add a width of 100% to a colored
  // element that has its own width.
  if (s->width != -1) s->widthGiven = 1;
  // noClass affects this call alone. Position and size are still written below.
  RPHTML32WithStyleSheet::WriteStyleAttributes(s, isControl, noClass);
  const std::int32_t unit = instance ? instance->units : 0;
  char16_t length[32];
  std::u16string g;
  // In grid layout without a web context, no position is written and the elements follow the flow
  // of the page. Everywhere else each one is positioned.
  const bool positioned = (instance && instance->report && instance->report->HasWebContext()) || !gridLayout;
  if (positioned) {
    // For a unit other than 1, an absolute style with left 1500, width 2000 and the rest at -1
    // gives "position:absolute; left:1.500in; width:2.000in".
    g = s->absolute ? u"position:absolute" : u"position:relative";
    if (s->left != -1) g += u"; left:" + std::u16string(FormatHTMLLength(s->left, unit, length));
    if (s->top != -1) g += u"; top:" + std::u16string(FormatHTMLLength(s->top, unit, length));
  }
  if (OldNetscape() && s->transparent && instance) {
    const std::uint32_t back = instance->back.color;
    if (back & 0xFF000000u) g += u"; background-color:" + rgb_text(HTMLResolveColor(back));
  }
  if (s->width != -1) {
    g += u"; width:";
    // The same field holds either a percentage or a length; widthIsPercent tells which.
    g += s->widthIsPercent ? format("%d%%", s->width) : std::u16string(FormatHTMLLength(s->width, unit, length));
  }
  if (s->height != -1) g += u"; height:" + std::u16string(FormatHTMLLength(s->height, unit, length));
  if (s->collapseBorders) g += u"; border-collapse:collapse";
  if (OldNetscape()) {
    // For old Netscape the geometry goes into the sheet as a rule for an id, and the element
    // refers to that id in place of a STYLE attribute. A new sequence number for each call keeps
    // two elements from sharing a rule.
    const std::u16string layer = format("layer%lX", static_cast<unsigned long>(sh_get_next_sequence_number()));
    put(&sheet_, (u"#" + layer + u" {" + g + u"}\r\n").c_str());
    Put(u" ID=");
    Put(layer.c_str());
  } else {
    Put(u" STYLE=\"");
    Put(g.c_str());
    Put(u"\"");
  }
  if (isControl && (s->readOnly || s->tabIndex == 32766)) Put(u" READONLY");
}

// ---------------------------------------------------------------- stored markup

namespace {

bool markup_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

char16_t lower_ascii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string lower_ascii(std::u16string_view text) {
  std::u16string out(text);
  // Changing ASCII letters alone keeps the length the same, so a position found in the lowered
  // text is also right in the original. HTMLSafeMarkup depends on this when it looks for end tags.
  for (char16_t& c : out) c = lower_ascii(c);
  return out;
}

// An attribute value as the browser reads it: character references
// resolved (the numeric ones and those that can spell a scheme).
std::u16string decoded_value(std::u16string_view raw) {
  std::u16string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != u'&') {
      out += raw[i];
      continue;
    }
    std::size_t j = i + 1;
    if (j < raw.size() && raw[j] == u'#') {
      ++j;
      const bool hex = j < raw.size() && (raw[j] == u'x' || raw[j] == u'X');
      if (hex) ++j;
      std::uint32_t code = 0;
      std::size_t digits = 0;
      for (; j < raw.size(); ++j, ++digits) {
        const char16_t c = lower_ascii(raw[j]);
        const int d = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
        if (d < 0) break;
        // The cap keeps the next multiplication within 32 bits, however many digits follow.
        code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x10FFFF);
      }
      if (digits) {
        // A code above 0xFFFF does not fit one unit and becomes U+FFFD, which cannot match any
        // letter of a scheme.
        out += code <= 0xFFFF ? static_cast<char16_t>(code) : u'\uFFFD';
        // The semicolon is optional, as in browsers: "&#58;" and "&#58" both give a colon. i is
        // left on the last character used, since the loop steps on from there.
        i = j < raw.size() && raw[j] == u';' ? j : j - 1;
        continue;
      }
    } else {
      static constexpr struct {
        std::u16string_view name;
        char16_t c;
      } kNamed[] = {{u"colon;", u':'}, {u"tab;", u'\t'}, {u"newline;", u'\n'}, {u"amp;", u'&'}, {u"lpar;", u'('},
                    {u"rpar;", u')'}, {u"sol;", u'/'}, {u"period;", u'.'}};
      // Nine characters are enough for the longest name, "newline;", which has eight. An ampersand
      // at the very end gives an empty rest and matches nothing.
      const std::u16string rest = lower_ascii(raw.substr(j, 9));
      bool found = false;
      for (const auto& n : kNamed) {
        if (rest.compare(0, n.name.size(), n.name) == 0) {
          out += n.c;
          i = j + n.name.size() - 1;
          found = true;
          break;
        }
      }
      if (found) continue;
    }
    // A reference that is not known here keeps its ampersand, and the characters after it are
    // copied as plain text.
    out += raw[i];
  }
  return out;
}

// A URL that runs script when followed.
bool script_url(std::u16string_view raw) {
  std::u16string scheme;
  for (const char16_t c : decoded_value(raw)) {
    if (c <= u' ') continue;  // the browser skips blanks and controls in a scheme
    scheme += lower_ascii(c);
    // "javascript:" has 11 characters, so more are not needed. " Java&#9;Script&colon;x" is
    // decoded, loses the blank and the tab, and matches after the colon.
    if (scheme.size() == 11) break;
  }
  return scheme == u"javascript:";
}

}  // namespace

// Walks through the markup once and writes what it keeps in a uniform form: names in lower case,
// values in double quotes. For example, <A HREF='x' onClick=go()>T</A> comes out as <a
// href="x">T</a>. Text outside tags is copied unchanged.
std::u16string HTMLSafeMarkup(std::u16string_view markup) {
  static constexpr std::u16string_view kDropped[] = {u"script", u"style", u"iframe", u"object"};
  std::u16string out;
  const std::size_t n = markup.size();
  std::size_t i = 0;
  while (i < n) {
    const char16_t c = markup[i];
    if (c != u'<') {
      out += c;
      ++i;
      continue;
    }
    // A comment, or a declaration or processing instruction: dropped.
    if (markup.compare(i, 4, u"<!--") == 0) {
      const std::size_t end = markup.find(u"-->", i + 4);
      // A comment that is never closed takes the rest of the markup with it. The declarations
      // below are handled the same way.
      i = end == std::u16string_view::npos ? n : end + 3;
      continue;
    }
    if (i + 1 < n && (markup[i + 1] == u'!' || markup[i + 1] == u'?')) {
      const std::size_t end = markup.find(u'>', i);
      i = end == std::u16string_view::npos ? n : end + 1;
      continue;
    }
    const bool closing = i + 1 < n && markup[i + 1] == u'/';
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    auto letter = [](char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); };
    // A tag name has to begin with a letter, so "a < b" becomes "a &lt; b" and reading goes on
    // with the character after the sign.
    if (j >= n || !letter(markup[j])) {
      // Not a tag: the browser shows the "<" as text.
      out += u"&lt;";
      ++i;
      continue;
    }
    while (j < n && !markup_space(markup[j]) && markup[j] != u'/' && markup[j] != u'>') ++j;
    const std::u16string name = lower_ascii(markup.substr(nameStart, j - nameStart));
    // The attributes as the browser's tokenizer splits them.
    struct Attribute {
      std::u16string_view name, value;
      bool hasValue;
    };
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    while (j < n && markup[j] != u'>') {
      if (markup_space(markup[j]) || markup[j] == u'/') {
        // The slash counts just when the ">" follows at once. Any other slash between attributes
        // is skipped like a blank.
        if (markup[j] == u'/' && j + 1 < n && markup[j + 1] == u'>') selfClosing = true;
        ++j;
        continue;
      }
      const std::size_t a = j;
      ++j;  // a first "=" belongs to the name
      while (j < n && !markup_space(markup[j]) && markup[j] != u'/' && markup[j] != u'>' && markup[j] != u'=') ++j;
      Attribute attribute{markup.substr(a, j - a), {}, false};
      // k looks past blanks for an equals sign while j stays behind. If there is none, the
      // attribute has no value and the blanks are left to the outer loop; so "a = 1" is one
      // attribute and "a b" is two.
      std::size_t k = j;
      while (k < n && markup_space(markup[k])) ++k;
      if (k < n && markup[k] == u'=') {
        ++k;
        while (k < n && markup_space(markup[k])) ++k;
        attribute.hasValue = true;
        if (k < n && (markup[k] == u'"' || markup[k] == u'\'')) {
          const char16_t q = markup[k];
          const std::size_t end = markup.find(q, k + 1);
          // A quote that is never closed makes the value run to the end of the markup.
          const std::size_t stop = end == std::u16string_view::npos ? n : end;
          attribute.value = markup.substr(k + 1, stop - k - 1);
          j = stop == n ? n : stop + 1;
        } else {
          // An unquoted value ends at a blank or ">" but not at a slash, so in <a href=x/> the
          // value is "x/" and the tag does not count as self-closing.
          const std::size_t v = k;
          while (k < n && !markup_space(markup[k]) && markup[k] != u'>') ++k;
          attribute.value = markup.substr(v, k - v);
          j = k;
        }
      }
      attributes.push_back(attribute);
    }
    const std::size_t tagEnd = j < n ? j + 1 : n;
    const bool dropped = std::find(std::begin(kDropped), std::end(kDropped), name) != std::end(kDropped);
    if (dropped) {
      // The element goes with everything in it; a stray end tag alone.
      i = tagEnd;
      // A start tag takes its content along, up to the first matching end tag; nesting is not
      // counted. An end tag or a self-closing tag is dropped alone, and what follows is read as
      // ordinary markup.
      if (!closing && !selfClosing) {
        const std::u16string lower = lower_ascii(markup.substr(i));
        const std::u16string end = u"</" + name;
        std::size_t at = lower.find(end);
        // The name has to end where the match ends. "</scripts>" does not close a script, so
        // <script>a</scripts>b</script>c leaves just "c".
        while (at != std::u16string::npos && at + end.size() < lower.size() && !markup_space(lower[at + end.size()]) &&
               lower[at + end.size()] != u'>' && lower[at + end.size()] != u'/')
          at = lower.find(end, at + 1);
        if (at == std::u16string::npos) {
          // Without an end tag, the element reaches to the end and everything after it is dropped.
          i = n;
        } else {
          const std::size_t close = markup.find(u'>', i + at);
          i = close == std::u16string_view::npos ? n : close + 1;
        }
      }
      continue;
    }
    out += closing ? u"</" : u"<";
    out += name;
    // End tags lose their attributes, so </p class=x> becomes </p>.
    if (!closing) {
      for (const Attribute& a : attributes) {
        const std::u16string attributeName = lower_ascii(a.name);
        // The test is on the prefix alone, so every attribute whose name begins with "on" is left
        // out, whether or not it is a known event.
        if (attributeName.size() >= 2 && attributeName.compare(0, 2, u"on") == 0) continue;
        // Applies to any attribute that has a value, not just to href and src.
        if (a.hasValue && script_url(a.value)) continue;
        out += u' ';
        out += attributeName;
        if (a.hasValue) {
          out += u"=\"";
          // Quotes are escaped because the value may have stood in apostrophes: title='a"b'
          // becomes title="a&quot;b". The ampersand is left alone, so references already in the
          // value are not escaped twice.
          for (const char16_t ch : a.value) {
            if (ch == u'"') out += u"&quot;";
            else if (ch == u'<') out += u"&lt;";
            else if (ch == u'>') out += u"&gt;";
            else out += ch;
          }
          out += u'"';
        }
      }
      if (selfClosing) out += u" /";
    }
    out += u'>';
    // A tag cut off by the end of the markup has tagEnd at n, so it is still written out, with its
    // ">" added, and the loop ends.
    i = tagEnd;
  }
  return out;
}
