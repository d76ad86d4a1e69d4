#pragma once
// The XHTML 1.0 element writer of one page generation. It builds the page
// as an element tree in a document of the XML service (the XHTML document)
// with a current element that opening operations descend into and closing
// operations leave, and the page's style sheet as a second document of
// rule elements (the CSS document): objects of equal look share one rule,
// keyed by a text built from their style record, and each object adds its
// selector and its own position rule. It also writes the parts of a page
// that is assembled as text (forms, scripts, hidden inputs, style blocks,
// links, the calendar frame), expands client-script template sections and
// escapes texts for markup, URLs and script strings.
//
// Every operation answers an HRESULT-style code (negative a failure) and
// stops at its first failing step; what it appended stays in the document.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/strbuf/strbuf.h"
#include "base/template/template.h"
#include "engine/definition/rprecords.h"
#include "engine/saveas/xml/rpxml.h"

class RPXHTMLTemplateParser;

// The style record of one report object: filled by the renderer, read by
// the element writer and its rule store.
struct RPXHTMLObjectStyle {
  std::int32_t rightToLeft;
  std::int32_t textColor;        // report colour; -1 none
  std::int32_t backColor;        // report colour; -1 none
  std::uint32_t ruleNumber;      // number of the object's CSS rule
  std::int32_t x, y, width, height;  // report length unit (pixels or 1/1000 inch); -1 none
  std::int32_t zIndex;           // 0 none
  std::int32_t borderWidth;      // pixels; negative: borderWidthKind applies
  std::int32_t borderWidthKind;  // 0 medium, 1 thin, 2 thick, others none
  std::int32_t borderColor;      // negative none
  std::int16_t alignment;        // 0 left, 1 right, 2 center
  std::int16_t fontWeight;       // above 500 bold
  std::int16_t tabOrder;         // -1 none; 32765 and 32766 are written negated
  std::int16_t borderKind;       // 0 none, 1 groove, 2 solid, 3 double, 4 underline, 5/8 inset, 6/7 outset, 9 grid
  std::int32_t italic, underline, strikeOut;
  std::int32_t transparent;
  std::int32_t absolute;         // else relatively positioned
  std::int32_t enabled;          // 0: the control is written disabled
  std::int32_t readOnly;
  std::int32_t widthInPercent;
  std::int32_t hidden;
  std::int32_t cursorKind;       // 1 to 24
  std::int32_t overflowKind;     // 1 scroll, 2 hidden, 3 auto; 6 auto for text areas
  std::int32_t wordBreakKind;    // 1 break-all, 2 keep-all
  char16_t font[64];             // size, blank, family list; "DUMMY" an empty placeholder
  char16_t className[256];
  std::int32_t sizeByAttributes;
  std::int32_t colorWithoutFont;
  std::int32_t keepBackground;
  std::int32_t useClassName;
  std::int32_t noRule;
  // The renderer's own: measured text and size corrections.
  std::int32_t lineHeight;       // web units
  std::int32_t averageCharWidth; // web units
  std::int32_t extraHeight;
  std::int32_t multiLine;
  std::int32_t lineCount;
};

// Every field to its initial value: colours and sizes -1, no font or class
// name, enabled, a new rule number. Answers the record.
RPXHTMLObjectStyle* HTMLStyleInit(RPXHTMLObjectStyle* style);

// The rule keys of one or more writers (shared between a page and the
// nested pages that add to its style sheet): key to rule number. It also
// remembers each keyed rule element of the CSS document, so that an object
// joining a rule neither searches the document's rules nor walks the
// rule's selectors: a page of many rows adds a selector per row.
struct RPXHTMLRuleTable {
  std::unordered_map<std::u16string, std::uint32_t> keys;

  // A rule element as the writer made it: its selectors, then the
  // declarations element as its last child.
  struct Rule {
    RPNodePtr element;
    RPNodePtr declarations;        // new selectors go in front of it
    std::u16string first, second;  // the first two selector texts
    std::size_t count = 0;         // selector elements
    std::unordered_set<std::u16string> selectors;
    // Notes a selector the element now holds after the others.
    void Add(const std::u16string& selector) {
      if (count == 0) first = selector;
      if (count == 1) second = selector;
      ++count;
      selectors.insert(selector);
    }
  };
  // Key to rule element; a key without one is looked up in the document.
  std::unordered_map<std::u16string, Rule> rules;
};

// The hook of the generation's owner: (0, kind, text); kind 0 an inline
// script, 1 a style sheet text, 2 the address of an external script.
using RPXHTMLHook = void (*)(void* context, std::int32_t kind, const char16_t* text);

// Messages of the engine's string table that the writer reports.
enum : std::int32_t {
  RP_XHTML_MSG_TITLE = 133,
  RP_XHTML_MSG_SERVICE = 134,
  RP_XHTML_MSG_LOCATION = 135,  // "%s": the file's suffix
  RP_XHTML_MSG_ELEMENT = 136,
  RP_XHTML_MSG_CDATA = 137,
  RP_XHTML_MSG_RULE = 138,
  RP_XHTML_MSG_CSS_OPEN = 139,
  RP_XHTML_MSG_CSS_FORMAT = 140,
  RP_XHTML_MSG_SCRIPT_FILE = 141,
  RP_XHTML_MSG_ASCEND = 142,
};

// The title (133) and the message of the id (the insert in place of its
// "%s"), as one line of the application server's log;
// nothing outside an application server.
void rpXhtmlLogFailure(RPInstance* report, std::int32_t messageId, const char16_t* insert = nullptr);

// Markup text: a line feed stays when kept, else becomes "<BR>"; carriage
// returns are dropped; double quotes, angle brackets and every ampersand
// are escaped, so that the text reads back as it was.
void XMLEscape(sh_stringbuffer* buffer, const char16_t* text, std::int32_t keepLineFeeds);
// The blank and the URL-reserved characters as "%XX".
void URLEscape(sh_stringbuffer* buffer, const char16_t* text);
// Line ends, double quotes and backslashes escaped for a script string.
void ScriptEscape(sh_stringbuffer* buffer, const char16_t* text);
// The text as one CDATA section, or as several when it holds "]]>": each
// one is closed between its two brackets and the rest opens the next, so
// that the section ends only where it is meant to and reads back whole.
void rpXhtmlAppendCData(sh_stringbuffer* buffer, const std::u16string& text);
// The CSS text of a length: "%ldpx" in unit 1, else thousandths of an inch
// ("1.250in"). out has room for 32 characters; answers it.
char16_t* FormatLength(std::int32_t value, std::int32_t unit, char16_t* out);
// A report colour as RGB (system colours and the special indexes resolved).
std::uint32_t ResolveColor(std::uint32_t color);
std::uint32_t SpecialColor(std::uint32_t index);

class RPXHTML10 {
 public:
  // A shared CSS document and rule table (both or neither) are borrowed.
  RPXHTML10(RPInstance* report, RPXHTMLTemplateParser* templateParser, const char16_t* objectName,
            std::int32_t noStyleSheet, const char16_t* namePrefix, std::int32_t systemColorNames,
            std::int32_t compatibleMarkup, std::int32_t gridMode, RPXML* sharedCssDocument,
            RPXHTMLRuleTable* sharedRuleTable);
  RPXHTML10(const RPXHTML10&) = delete;
  RPXHTML10& operator=(const RPXHTML10&) = delete;
  virtual ~RPXHTML10();

  // A new XHTML document whose root is a form (formMode without divRoot) or
  // a div; in form mode the root gets name, method, action and onsubmit.
  kvp::HRESULT BeginDocument(std::int32_t formMode, std::int32_t divRoot, const char16_t* formName);
  // Opens the CSS document (not when noStyleSheet; not made again when
  // shared).
  kvp::HRESULT BeginStyleSheet();

  virtual kvp::HRESULT ColorToCSS(std::int32_t color, char16_t* out);
  virtual kvp::HRESULT BeginAnchor(const char16_t* name, const char16_t* href, const char16_t* target,
                                   const char16_t* attributes, const char16_t* attributes2);
  virtual kvp::HRESULT EndAnchor() { return CloseElement(); }
  virtual kvp::HRESULT BeginBand(std::uint32_t number, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                 const char16_t* bandName, const char16_t* id, std::uint32_t sharedIndex);
  virtual kvp::HRESULT EndBand() { return EndDiv(); }
  virtual kvp::HRESULT LineBreak();
  virtual kvp::HRESULT BeginDiv(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                const char16_t* attributes2, const char16_t* id);
  virtual kvp::HRESULT EndDiv() { return CloseElement(); }
  virtual kvp::HRESULT AppendScript(const char16_t* text);
  virtual kvp::HRESULT BeginForm(const char16_t* name, const char16_t* method, const char16_t* action,
                                 const char16_t* attributes);
  virtual kvp::HRESULT EndForm() { return CloseElement(); }
  virtual kvp::HRESULT HorizontalRule(RPXHTMLObjectStyle* style, std::uint32_t sharedIndex);
  virtual kvp::HRESULT WriteCalendarFrame(sh_stringbuffer* buffer);
  virtual kvp::HRESULT Image(const char16_t* name, const char16_t* src, const char16_t* alt, std::int32_t height,
                             std::int32_t width, const char16_t* attributes, RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT InputButton(const char16_t* name, const char16_t* value, const char16_t* attributes,
                                   RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT InputCheckBox(const char16_t* name, const char16_t* value, std::int32_t checked,
                                     const char16_t* attributes, std::int16_t tabIndex, std::int32_t readOnly,
                                     const char16_t* attributes2, RPXHTMLObjectStyle* style,
                                     const char16_t* styleName);
  virtual kvp::HRESULT InputHidden(const char16_t* name, const char16_t* value, const char16_t* attributes,
                                   RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT PictureButton(const char16_t* name, const char16_t* src, const char16_t* alt,
                                     const char16_t* attributes, RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT InputPassword(const char16_t* name, std::int32_t size, std::int32_t maxLength,
                                     const char16_t* value, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                     const char16_t* attributes2);
  virtual kvp::HRESULT InputRadio(const char16_t* name, const char16_t* value, std::int32_t checked,
                                  const char16_t* attributes, std::int16_t tabIndex, std::int32_t readOnly,
                                  const char16_t* attributes2, RPXHTMLObjectStyle* style, const char16_t* styleName,
                                  const char16_t* readOnlyName);
  virtual kvp::HRESULT InputReset(const char16_t* name, const char16_t* value, const char16_t* unused,
                                  RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT InputSubmit(const char16_t* name, const char16_t* value, const char16_t* unused,
                                   RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT InputText(const char16_t* unused, const char16_t* name, std::int32_t size,
                                 std::int32_t maxLength, const char16_t* value, const char16_t* attributes,
                                 RPXHTMLObjectStyle* style, const char16_t* attributes2);
  virtual kvp::HRESULT StyleSheetLink(const char16_t* href, const char16_t* id);
  virtual kvp::HRESULT BeginOption(const char16_t* value, std::int32_t selected, std::int32_t notInOption);
  virtual kvp::HRESULT EndOption() { return CloseElement(); }
  virtual kvp::HRESULT BeginScript(const char16_t* type, const char16_t* src, const char16_t* id);
  virtual kvp::HRESULT ScriptText(sh_stringbuffer* scriptBuffer, const char16_t* fileName, std::int32_t writeFile);
  virtual kvp::HRESULT BeginSelect(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                   const char16_t* attributes2);
  virtual kvp::HRESULT EndSelect() { return CloseElement(); }
  virtual kvp::HRESULT BeginSpan(const char16_t* attributes, RPXHTMLObjectStyle* style, const char16_t* attributes2,
                                 const char16_t* id);
  virtual kvp::HRESULT EndSpan() { return CloseElement(); }
  virtual kvp::HRESULT StyleBlock(const char16_t* cssText, const char16_t* id, std::int32_t asMarkup);
  virtual kvp::HRESULT BeginTable(std::int32_t borderFlag, RPXHTMLObjectStyle* style, std::int32_t border,
                                  std::int32_t unused, std::int32_t cellSpacing, std::int32_t cellPadding,
                                  std::int32_t width, const char16_t* id);
  virtual kvp::HRESULT EndTable() { return CloseElement(); }
  virtual kvp::HRESULT BeginTableCell(const char16_t* attributes, RPXHTMLObjectStyle* style, std::int32_t colSpan,
                                      std::int32_t rowSpan, std::int32_t widthPercent, std::int32_t noWrap);
  virtual kvp::HRESULT EndTableCell() { return CloseElement(); }
  virtual kvp::HRESULT BeginTextArea(const char16_t* name, std::int32_t rows, std::int32_t cols, std::int32_t wrap,
                                     const char16_t* attributes, RPXHTMLObjectStyle* style,
                                     const char16_t* attributes2);
  virtual kvp::HRESULT EndTextArea() { return CloseElement(); }
  virtual kvp::HRESULT BeginTableHeaderCell(const char16_t* attributes, RPXHTMLObjectStyle* style,
                                            std::int32_t colSpan, std::int32_t rowSpan, std::int32_t widthPercent);
  virtual kvp::HRESULT EndTableHeaderCell() { return CloseElement(); }
  virtual kvp::HRESULT BeginTableRow(const char16_t* attributes, RPXHTMLObjectStyle* style, const char16_t* id);
  virtual kvp::HRESULT EndTableRow() { return CloseElement(); }
  // One vertical line of the tree grid: its selector joins the vertical
  // line rule, its position rule is written (when a style is given), and
  // its div goes into the grid fragment (processing code 9) or under the
  // current element.
  virtual kvp::HRESULT VerticalRule(std::uint32_t number, RPXHTMLObjectStyle* style, std::uint32_t sharedIndex);
  virtual kvp::HRESULT InsertFragment();
  // The vertical lines' height: another height of the vertical line rule,
  // or, with shared rules, a rule of its own for lines 1 to count.
  virtual kvp::HRESULT VerticalRuleStyle(std::int32_t height, std::uint32_t count, std::uint32_t sharedIndex);
  virtual kvp::HRESULT WriteFormStart(const char16_t* name, const char16_t* method, const char16_t* action);
  virtual kvp::HRESULT WriteFormEnd();
  virtual kvp::HRESULT WriteHiddenInput(const char16_t* name, const char16_t* value, std::int32_t asMarkup);
  virtual kvp::HRESULT WriteScriptStart(const char16_t* type, const char16_t* src, const char16_t* id);
  virtual kvp::HRESULT WriteScriptEnd(sh_stringbuffer* scriptBuffer, const char16_t* fileName,
                                      std::int32_t writeFile);
  virtual kvp::HRESULT Button(const char16_t* name, const char16_t* picture, const char16_t* caption,
                              const char16_t* attributes, RPXHTMLObjectStyle* style);
  virtual kvp::HRESULT CursorStyle(std::int32_t kind);
  virtual kvp::HRESULT BeginFieldSet(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                     const char16_t* id);
  virtual kvp::HRESULT EndFieldSet() { return CloseElement(); }
  virtual kvp::HRESULT BeginLegend(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                   const char16_t* id);
  virtual kvp::HRESULT EndLegend() { return CloseElement(); }
  virtual kvp::HRESULT Comment(const char16_t* text);
  virtual kvp::HRESULT Text(const char16_t* text, std::int32_t unused);
  // A text that is a well-formed element is appended as elements, any
  // other as text; markAsHtml marks the container valueishtml="1".
  virtual kvp::HRESULT ValueText(const char16_t* text, std::int32_t markAsHtml);
  // The root element of another XHTML document (a nested report's page)
  // copied whole under the current element, its style placed at the
  // style record's position, marked as detail when isDetail.
  virtual kvp::HRESULT ImportDocument(RPXML* document, RPXHTMLObjectStyle* style, std::int32_t isDetail);
  virtual kvp::HRESULT ExpandSection(const char16_t* templateText, const char16_t* sectionName,
                                     SH_TEMPLATE_ARGS* arguments, sh_stringbuffer* buffer);
  virtual kvp::HRESULT ExpandText(const char16_t* templateText, SH_TEMPLATE_ARGS* arguments,
                                  sh_stringbuffer* buffer);
  virtual kvp::HRESULT URLEncode(sh_stringbuffer* buffer, const char16_t* text);
  virtual kvp::HRESULT ScriptEncode(sh_stringbuffer* buffer, const char16_t* text);
  // scriptOnly: the markup and script text; else the serialised document.
  virtual kvp::HRESULT WriteDocument(sh_stringbuffer* buffer, std::int32_t scriptOnly);
  virtual void ReportError(std::int32_t messageId);
  virtual kvp::HRESULT CommonAttributes(IKV_XMLNode* element, RPXHTMLObjectStyle* style, const char16_t* name,
                                        std::int32_t control);

  // Parses "name=value name2='v' flag" onto the element in the order found;
  // a name that is no XML name is passed over with its value.
  kvp::HRESULT AttributesFromText(IKV_XMLNode* element, const char16_t* text);
  // The last child element of the current element (none when empty).
  RPNodePtr HasLastChild();
  // The parent of the current element becomes current (142 at the root).
  kvp::HRESULT CloseElement();
  // The buffer's text as a new UTF-8 file: E_FAIL when the file cannot be
  // made or not every byte is written.
  kvp::HRESULT WriteUTF8File(sh_stringbuffer* scriptBuffer, const char16_t* fileName);

  // ---- the CSS rule store
  kvp::HRESULT AddDeclaration(const char16_t* name, const char16_t* value);
  kvp::HRESULT AddVerticalLineRule();
  kvp::HRESULT RuleFor(IKV_XMLNode* element, RPXHTMLObjectStyle* style, const char16_t* selectorName,
                       std::int32_t* found);
  kvp::HRESULT PositionRule(RPXHTMLObjectStyle* style, const char16_t* selector, std::int32_t byId);
  // The rule key of the look of an object (position and size take no
  // part); image: the element is a picture.
  std::u16string RuleKey(const RPXHTMLObjectStyle* style, bool image) const;
  // The first rule whose key is the key.
  RPNodePtr FindRule(const std::u16string& key);
  // Remembers the rule just made for the key in the rule table, when it
  // has the shape the writer gives it (one selector of the text, then the
  // declarations).
  void IndexRule(const std::u16string& key, const RPNodePtr& rule, const std::u16string& selector);
  // namePrefix and the rule number in hexadecimal, "_" made "-".
  void ClassName(RPXHTMLObjectStyle* style) const;
  const char16_t* LengthText(std::int32_t value);
  const char16_t* ColorText(std::int32_t color);

  // The documents and texts the page driver takes.
  RPXML* XhtmlDocument() { return xhtml_.get(); }
  // Hands the XHTML document over; the writer writes no more elements.
  std::unique_ptr<RPXML> TakeXhtmlDocument() {
    current_.Reset();
    fragment_.Reset();
    return std::move(xhtml_);
  }
  RPXML* CssDocument() { return css_; }
  RPXHTMLRuleTable* RuleTable() { return rules_; }
  sh_stringbuffer* ScriptTextBuffer() { return &scriptText_; }
  RPXHTMLTemplateParser* TemplateParser() const { return templateParser_; }
  RPNodePtr Current() const { return current_; }
  // The tree grid's vertical lines (processing code 9), or none.
  RPNodePtr GridFragment() const { return fragment_; }

  // The first companion file of the page (style sheet, script, XSLT style
  // sheet, XML data) that could not be written: its message (0 when it has
  // none) and its path. A page whose file failed links no file that is
  // missing, and its generation fails.
  bool FileFailed() const { return !failedFile_.empty(); }
  std::int32_t FailedFileMessage() const { return failedMessage_; }
  const std::u16string& FailedFile() const { return failedFile_; }
  // Reports the message, when there is one, and keeps the failure when it
  // is the page's first.
  void FileFailure(std::int32_t messageId, const char16_t* path);

  RPXHTMLHook hook = nullptr;
  void* hookContext = nullptr;
  sh_stringbuffer transformCalls{};
  std::int32_t pageOption = 0;

 protected:
  // Creates the element, or reports 136.
  kvp::HRESULT MakeElement(const char16_t* tag, RPNodePtr* out);
  // Appends the element to the current element; open: it becomes current.
  kvp::HRESULT Place(IKV_XMLNode* element, bool open);
  kvp::HRESULT SetAttr(IKV_XMLNode* element, const char16_t* name, const char16_t* value);
  kvp::HRESULT SetNumber(IKV_XMLNode* element, const char16_t* name, std::int32_t value);
  // The common shape of the simple element writers: element, CA, id,
  // attributes, attributes2.
  kvp::HRESULT OpenStyled(const char16_t* tag, const char16_t* name, const char16_t* attributes,
                          RPXHTMLObjectStyle* style, const char16_t* attributes2, const char16_t* id);
  kvp::HRESULT ChoiceInput(const char16_t* type, const char16_t* name, const char16_t* value, std::int32_t checked,
                           const char16_t* attributes, std::int16_t tabIndex, std::int32_t readOnly,
                           const char16_t* attributes2, RPXHTMLObjectStyle* style, const char16_t* styleName,
                           const char16_t* readOnlyName);
  kvp::HRESULT InputElement(const char16_t* type, const char16_t* name, std::int32_t size, std::int32_t maxLength,
                            const char16_t* value, const char16_t* attributes, RPXHTMLObjectStyle* style,
                            const char16_t* attributes2);
  kvp::HRESULT CellStart(const char16_t* tag, const char16_t* attributes, RPXHTMLObjectStyle* style,
                         std::int32_t colSpan, std::int32_t rowSpan, std::int32_t widthPercent, std::int32_t noWrap);
  // The name of a horizontal or vertical line ("_hr", "_vr") of the number:
  // with shared rules it carries the writer's index; with a template it is
  // built on the template's Rowpane name and becomes the template's key.
  std::u16string LineName(const char16_t* kind, std::uint32_t number, std::uint32_t sharedIndex,
                          const char16_t* end);
  // The first rule of the style sheet when it is the vertical line rule;
  // else that rule is made first. None without a style sheet.
  RPNodePtr VerticalLineRule();
  void Markup(const char16_t* text) { sh_stringbuffer_appendstring(&scriptText_, text); }
  void CallHook(std::int32_t kind, const char16_t* text) {
    if (hook) hook(hookContext, kind, text);
  }

  RPInstance* report_;
  std::u16string objectName_;
  std::int32_t noStyleSheet_;
  std::u16string namePrefix_;
  std::int32_t systemColorNames_;
  std::int32_t compatibleMarkup_;
  std::int32_t gridMode_;
  std::int32_t sharedRules_;
  std::unique_ptr<RPXML> xhtml_;
  std::unique_ptr<RPXML> ownCss_;
  RPXML* css_ = nullptr;
  RPXHTMLTemplateParser* templateParser_;
  RPNodePtr current_;
  RPNodePtr cssCurrent_;
  RPNodePtr fragment_;
  sh_stringbuffer scriptText_{};
  sh_stringbuffer scratch_{};
  std::u16string valueText_;
  SH_TEMPLATE_EXPANDER_IFC* expander_;
  std::unique_ptr<RPXHTMLRuleTable> ownRules_;
  RPXHTMLRuleTable* rules_ = nullptr;
  std::uint32_t lineCounter_ = 0;
  std::int32_t failedMessage_ = 0;
  std::u16string failedFile_;
  // Where the address attribute of the script tag that the markup writer
  // began last stands in the script text (both npos when it has none).
  std::size_t scriptSrcAt_ = std::u16string::npos, scriptSrcEnd_ = std::u16string::npos;
};
