#pragma once
// The tag writers of the web output: HTML 3.2 with presentational
// attributes, HTML 3.2 with an embedded style sheet (one CSS class per
// distinct element style) and HTML 4.0 with inline positions. A writer owns
// the page being generated: the body, the texts before and after it and the
// script sections that are gathered into a few script elements in front of
// or behind the body. Also the escapers of markup text, URLs and script
// strings, and the length and colour formatters.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/strbuf/strbuf.h"
#include "base/template/template.h"
#include "engine/web/rpwalker.h"

// Markup text: quotes, ampersands and angle brackets as their entities
// (a text holding "&amp;" shows it as it stands: a caller that means an
// entity writes it as markup); line ends become "<BR>" unless kept; inner
// runs of blanks become "&nbsp;" when asked, and a no-break space is
// always "&nbsp;".
void HTMLEscapeText(sh_stringbuffer* buffer, const char16_t* text, std::int32_t keepLineBreaks,
                    std::int32_t blanksAsNbsp);
// An attribute value between double quotes: ampersands, angle brackets and
// double quotes as their entities (a no-break space as "&nbsp;"), every
// other character as it is.
void HTMLEscapeAttribute(sh_stringbuffer* buffer, const char16_t* text);
// Stored markup made safe to show: script, style, iframe and object
// elements go with their content, comments and declarations go, and so do
// event attributes (on...) and attributes whose value is a script URL;
// every other tag is written again with its attributes double-quoted, and
// the text between tags stays as it is.
std::u16string HTMLSafeMarkup(std::u16string_view markup);
// The URL-reserved characters as "%XX".
void HTMLEscapeUrl(sh_stringbuffer* buffer, const char16_t* text);
// Line ends, double quotes and backslashes escaped for a double-quoted
// script string; "<" and ">" as \x3C and \x3E and U+2028 and U+2029 as
// \u2028 and \u2029, so that the string never ends the script element it
// stands in. Inside an attribute the result still goes through
// HTMLEscapeAttribute.
void HTMLEscapeScriptString(sh_stringbuffer* buffer, const char16_t* text);
// "%ldpx" for unit code 1, else thousandths as an inch text ("1.500in").
// destination has room for 32 characters; answers it.
char16_t* FormatHTMLLength(std::int32_t length, std::int32_t unit, char16_t* destination);
// A colour with flag bits (system colours) as RGB.
std::uint32_t HTMLResolveColor(std::uint32_t color);

// Receives the page's collected texts: kind 0 the inline script contents,
// 1 the style-sheet rules, 2 the script source URLs, one a line.
using RPHTMLResourceCallback = void (*)(void* context, std::int32_t kind, const char16_t* text);

// A pooled script element: its start tag and its content.
struct RPHTMLScriptSection {
  sh_stringbuffer start{};
  sh_stringbuffer content{};
};

class RPHTML32 {
 public:
  RPHTML32(std::int32_t isIE, std::int32_t isNetscape, std::int32_t gridLayout);
  RPHTML32(const RPHTML32&) = delete;
  RPHTML32& operator=(const RPHTML32&) = delete;
  virtual ~RPHTML32();

  virtual void WriteAnchor(const char16_t* name, const char16_t* href, const char16_t* target, const char16_t* attrs,
                           const char16_t* more);
  virtual void WriteAnchorEnd();
  virtual void WriteLineBreak();
  virtual void WriteDivStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id);
  virtual void WriteDivEnd();
  virtual void WriteFormStart(const char16_t* name, const char16_t* method, const char16_t* action,
                              const char16_t* attrs);
  virtual void WriteFormEnd();
  virtual void WriteRule(RPHTMLStyle* style);
  virtual void WriteCalendarFrame(sh_stringbuffer* buffer, const char16_t* pageName);
  // The drop-down arrow beside a drop-down frame's text input: a box at the
  // right edge of the style's rectangle (20 wide in pixel units, else 180)
  // with the arrow picture of the look (1: the contemporary one), then the
  // clickable picture named name + "_dArrow" with the attributes.
  virtual void WriteDropDownArrow(const char16_t* name, const char16_t* attrs, const RPHTMLStyle* style,
                                  std::int32_t look, std::int32_t unitCode);
  virtual void WriteLayerStart(const char16_t* color);
  virtual void WriteImage(const char16_t* source, const char16_t* alternative, std::int32_t height,
                          std::int32_t width, const char16_t* attrs, RPHTMLStyle* style, std::int32_t noClass);
  virtual void WriteButtonInput(const char16_t* name, const char16_t* value, char16_t* events, RPHTMLStyle* style,
                                const char16_t* attrs);
  virtual void WriteCheckBox(const char16_t* name, const char16_t* value, std::int32_t checked, const char16_t* events,
                             std::uint16_t tabIndex, std::int32_t disabled, const char16_t* more, const char16_t* attrs,
                             const char16_t* disabledEvents, RPHTMLStyle* style);
  virtual void WriteHiddenInput(const char16_t* name, const char16_t* value, const char16_t* endAttrs,
                                RPHTMLStyle* style, std::int32_t escapeAsText, const char16_t* attrs);
  virtual void WriteRadioButton(const char16_t* name, const char16_t* value, std::int32_t checked,
                                const char16_t* events, std::uint16_t tabIndex, std::int32_t disabled,
                                const char16_t* more, const char16_t* attrs, RPHTMLStyle* style,
                                const char16_t* disabledEvents);
  virtual void WriteResetButton(const char16_t* name, const char16_t* value, RPHTMLStyle* style, const char16_t* attrs);
  virtual void WriteSubmitButton(const char16_t* name, const char16_t* value, RPHTMLStyle* style,
                                 const char16_t* attrs);
  virtual void WriteTextInput(const char16_t* name, std::int32_t size, std::int32_t maxLength, const char16_t* value,
                              const char16_t* events, RPHTMLStyle* style, std::int32_t readOnly, const char16_t* more,
                              const char16_t* attrs);
  virtual void WritePasswordInput(const char16_t* name, std::int32_t size, std::int32_t maxLength,
                                  const char16_t* value, const char16_t* events, RPHTMLStyle* style,
                                  const char16_t* more, const char16_t* attrs);
  virtual void WriteOption(const char16_t* value, std::int32_t selected);
  virtual void WriteScriptStart(const char16_t* language, const char16_t* source);
  virtual void WriteScriptEnd();
  virtual void WriteSelectStart(const char16_t* name, const char16_t* events, RPHTMLStyle* style,
                                const char16_t* more, const char16_t* attrs);
  virtual void WriteSelectEnd();
  virtual void WriteSpanStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* more, const char16_t* id);
  virtual void WriteSpanEnd();
  virtual void WriteTableStart(std::int32_t borderFlag, RPHTMLStyle* style, std::int32_t border,
                               std::int32_t cellSpacing, std::int32_t cellPadding, std::int32_t width,
                               std::int32_t rules, const char16_t* id);
  virtual void WriteTableEnd();
  virtual void WriteCellStart(const char16_t* attrs, RPHTMLStyle* style, std::int32_t columnSpan,
                              std::int32_t rowSpan, std::int32_t widthPercent, std::int32_t noWrap);
  virtual void WriteCellEnd();
  virtual void WriteTextAreaStart(const char16_t* name, std::int32_t rows, std::int32_t columns, std::int32_t wrap,
                                  const char16_t* events, RPHTMLStyle* style, const char16_t* more,
                                  const char16_t* attrs);
  virtual void WriteTextAreaEnd();
  virtual void WriteHeaderCellStart(const char16_t* attrs, RPHTMLStyle* style, std::int32_t columnSpan,
                                    std::int32_t rowSpan, std::int32_t widthPercent);
  virtual void WriteHeaderCellEnd();
  virtual void WriteRowStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id);
  virtual void WriteRowEnd();
  virtual void WriteButton(const char16_t* name, const char16_t* title, const char16_t* picture, char16_t* events,
                           RPHTMLStyle* style, const char16_t* attrs);
  virtual void WriteFieldSetStart(const char16_t*, RPHTMLStyle*, const char16_t*) {}
  virtual void WriteFieldSetEnd() {}
  virtual void WriteLegendStart(const char16_t*, RPHTMLStyle*, const char16_t*) {}
  virtual void WriteLegendEnd() {}
  virtual void WriteLabelStart(const char16_t*, const char16_t*, RPHTMLStyle*, const char16_t*, const char16_t*) {}
  virtual void WriteLabelEnd() {}
  virtual void UseInchResolution() {}
  virtual void RestoreResolution() {}
  virtual void WriteComment(const char16_t* text);
  virtual void WriteText(const char16_t* text, std::int32_t keepLineBreaks, std::int32_t blanksAsNbsp);
  virtual void WriteMarkup(const char16_t* text);
  virtual void WriteScriptText(const char16_t* text) { WriteMarkup(text); }
  // Expands a section of the client-script template into the target, or
  // into the current output when none is given.
  virtual void ExpandTemplateSection(const char16_t* text, const char16_t* section, SH_TEMPLATE_ARGS* args,
                                     sh_stringbuffer* target);
  virtual void ExpandTemplateText(const char16_t* text, SH_TEMPLATE_ARGS* args, sh_stringbuffer* target);
  virtual void WriteLineEnd();
  virtual void AppendUrlEscaped(sh_stringbuffer* buffer, const char16_t* text) { HTMLEscapeUrl(buffer, text); }
  virtual void AppendScriptStringEscaped(sh_stringbuffer* buffer, const char16_t* text) {
    HTMLEscapeScriptString(buffer, text);
  }
  // Appends the assembled page: style sheet, head scripts, before, body,
  // after, tail scripts.
  virtual void WritePage(sh_stringbuffer* target);
  // The colour as CSS text into destination (room for 16); answers it.
  virtual char16_t* FormatColor(std::uint32_t color, char16_t* destination);
  virtual void AddBefore(const char16_t* text, std::int32_t inFront);
  virtual void AddAfter(const char16_t* text, std::int32_t inFront);
  // 1 inline, 0 sections before the body, 2 after it; answers the old mode.
  virtual std::int32_t SetScriptMode(std::int32_t mode);
  virtual void WriteStyleAttributes(RPHTMLStyle*, std::int32_t, std::int32_t) {}
  virtual void WriteIdAttribute(const char16_t*) {}

  void AppendMain(const char16_t* text) { sh_stringbuffer_appendstring(&main_, text); }
  // Old Netscape: before version 6. Can disable: IE 4 on, Netscape 6 on.
  bool OldNetscape() const { return isNetscape && version < 6; }
  bool CanDisable() const { return (isIE && version >= 4) || (isNetscape && version >= 6); }

  RPHTMLResourceCallback callback = nullptr;
  void* callbackContext = nullptr;
  std::int32_t isIE;
  std::int32_t isNetscape;
  std::int32_t gridLayout;
  std::int32_t version = 0;
  std::int32_t controlsOwnStyle = 0;

 protected:
  sh_stringbuffer* Current();
  void Put(const char16_t* text) { sh_stringbuffer_appendstring(&main_, text); }
  void PutAscii(const char* text);
  // An attribute value's text between the double quotes.
  void PutQuotedValue(const char16_t* text);
  // An INPUT element: the text input's form, or the password input's (its
  // own window rule, no read-only or disabled marks).
  void WriteInput(const char16_t* type, const char16_t* name, std::int32_t size, std::int32_t maxLength,
                  const char16_t* value, const char16_t* events, RPHTMLStyle* style, std::int32_t readOnly,
                  const char16_t* more, const char16_t* attrs, bool ownStyle);
  void PutNumber(const char* format, std::int64_t value);
  void WriteSections(RPPtrList& list, sh_stringbuffer* target, std::u16string* urls, std::u16string* contents);
  void ButtonFaceRule(RPHTMLStyle* style);
  void WindowRule(RPHTMLStyle* style);

  sh_stringbuffer main_{};
  SH_TEMPLATE_EXPANDER_IFC* expander_;
  sh_stringbuffer before_{};
  sh_stringbuffer after_{};
  RPPtrList head_;
  RPPtrList tail_;
  RPHTMLScriptSection* current_ = nullptr;
  RPHTMLScriptSection* last_ = nullptr;
  std::int32_t scriptMode_ = 0;
};

class RPHTML32WithStyleSheet : public RPHTML32 {
 public:
  RPHTML32WithStyleSheet(RPInstance* instance, const char16_t* pageName, std::int32_t isIE, std::int32_t isNetscape,
                         std::int32_t gridLayout);
  ~RPHTML32WithStyleSheet() override;

  void WritePage(sh_stringbuffer* target) override;
  char16_t* FormatColor(std::uint32_t color, char16_t* destination) override;
  void WriteStyleAttributes(RPHTMLStyle* style, std::int32_t isControl, std::int32_t noClass) override;

  // Enters the style's rule (once per distinct style) and names its class.
  void AddStyleRule(RPHTMLStyle* style);
  std::u16string MakeStyleKey(const RPHTMLStyle* style) const;
  void MakeClassName(RPHTMLStyle* style) const;
  // A length in the report's unit into the body, or into the style sheet.
  void WriteLength(std::int32_t length, std::int32_t toSheet);

  const char16_t* pageName;
  RPInstance* instance;

 protected:
  sh_stringbuffer sheet_{};
  // The compared part of each distinct style and the style id it got.
  std::map<std::u16string, std::uint32_t> styles_;
};

class RPHTML40 : public RPHTML32WithStyleSheet {
 public:
  RPHTML40(RPInstance* instance, const char16_t* pageName, std::int32_t isIE, std::int32_t isNetscape,
           std::int32_t gridLayout);
  ~RPHTML40() override;

  void WriteCalendarFrame(sh_stringbuffer* buffer, const char16_t* pageName) override;
  void WriteButton(const char16_t* name, const char16_t* title, const char16_t* picture, char16_t* events,
                   RPHTMLStyle* style, const char16_t* attrs) override;
  void WriteFieldSetStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) override;
  void WriteFieldSetEnd() override;
  void WriteLegendStart(const char16_t* attrs, RPHTMLStyle* style, const char16_t* id) override;
  void WriteLegendEnd() override;
  void WriteLabelStart(const char16_t* forId, const char16_t* attrs, RPHTMLStyle* style, const char16_t* more,
                       const char16_t* id) override;
  void WriteLabelEnd() override;
  // Saves the four resolutions of the instance and sets them to 1000, so
  // that lengths come out in thousandths of an inch; Restore puts them back.
  void UseInchResolution() override;
  void RestoreResolution() override;
  void WriteStyleAttributes(RPHTMLStyle* style, std::int32_t isControl, std::int32_t noClass) override;
  void WriteIdAttribute(const char16_t* id) override;

 private:
  std::uint16_t saved_[4] = {65535, 65535, 65535, 65535};
};
