/*
 * Builds the XHTML page of a report in two forms side by side: a node tree that grows under
 * current_, and plain markup text gathered in scriptText_. BeginDocument has to run first, since
 * it makes the tree and sets current_ to its root; the element openers then append a node and step
 * into it, and CloseElement steps back out. CommonAttributes ties an element to its CSS rule,
 * class or id, tab order and read-only state on the way. WriteDocument hands out either the
 * serialised tree, passed through with_end_tags, or the gathered text. Failures are logged through
 * ReportError, and the first file that could not be written is remembered.
 */
#include "engine/xhtml/rpxhtml10.h"

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>

#include "base/containers/shsort.h"
#include "base/memory/kvstg.h"
#include "base/services/services.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxhtmltemplate.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Lets attribute setters and markup writers take a null string as an empty one. The result is the
// caller's pointer or a literal, so there is nothing to free.
const char16_t* or_empty(const char16_t* text) { return text ? text : u""; }

// A fixed ASCII set, independent of the locale; a no-break space does not count as a blank and so
// stays part of a name or an unquoted value.
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// A name as XML 1.0 takes it: a letter, "_" or ":" first (or a character
// of the Unicode ranges names may start with), then also digits, "-", ".",
// U+00B7 and the combining ranges. A surrogate pair stands for a character
// above U+FFFF, which names take from U+10000 to U+EFFFF.
bool is_xml_name(std::u16string_view name) {
  // Characters that may stand first. The gaps matter as much as the ranges: U+00D7 and U+00F7 (the
  // multiplication and division signs) and U+037E fall between them and are refused.
  auto start = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c == u':' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
  };
  // Characters allowed from the second place on: all that may start a name, plus these. So "x1"
  // and "a-b" pass, while "1x" and "-a" fail on their first character.
  auto follows = [&](char16_t c) {
    return start(c) || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
  };
  // An empty name is refused here, which AttributesFromText relies on for text such as "=x", where
  // nothing stands before the equals sign.
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // U+10000 to U+EFFFF: high surrogates D800 to DB7F, then a low one.
      if (c > 0xDB7F || i + 1 >= name.size() || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF) return false;
      // Steps over the low half of the pair; the loop's own increment steps over the high half. A
      // low surrogate without a high one before it never gets here: it lies in no range of start
      // or follows and is refused below.
      ++i;
      continue;
    }
    if (!(i == 0 ? start(c) : follows(c))) return false;
  }
  return true;
}

// The elements a browser reading the page as HTML takes as empty whatever
// follows them; it takes any other "<name/>" for an opening tag.
bool is_void_element(std::u16string_view name) {
  // Entries must be in lower case, because only the name under test is lowered before the
  // comparison: "BR" and "br" both match.
  static constexpr std::u16string_view kVoid[] = {u"area", u"base",  u"br",    u"col",   u"embed",
                                                  u"hr",   u"img",   u"input", u"link",  u"meta",
                                                  u"param", u"source", u"track", u"wbr"};
  for (std::u16string_view v : kVoid) {
    if (name.size() != v.size()) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < v.size(); ++i) same = std::towlower(name[i]) == v[i];
    if (same) return true;
  }
  return false;
}

// The serialised page with every empty element other than a void one
// written with its end tag ("<div></div>" for "<div/>"): the same document
// to an XML reader, and to a browser reading it as HTML. Text and attribute
// values hold no "<" or ">" of their own; comments, character data,
// processing instructions and the document type are passed over whole.
std::u16string with_end_tags(std::u16string_view page) {
  // The result is built by copying slices, so whatever is not an empty non-void element comes out
  // with its characters unchanged.
  std::u16string out;
  // Leaves a sixteenth more room for the added end tags; this only saves reallocations, and a page
  // that needs more still grows as usual.
  out.reserve(page.size() + page.size() / 16);
  std::size_t i = 0;
  // Copies from i up to and including the end mark and moves i behind it. Where the mark is
  // missing, the rest of the page is copied and i lands on its size, which ends the main loop.
  auto pass = [&](std::u16string_view end) {
    const std::size_t at = page.find(end, i);
    const std::size_t stop = at == std::u16string_view::npos ? page.size() : at + end.size();
    out.append(page.substr(i, stop - i));
    i = stop;
  };
  while (i < page.size()) {
    const std::size_t lt = page.find(u'<', i);
    if (lt == std::u16string_view::npos) {
      out.append(page.substr(i));
      break;
    }
    out.append(page.substr(i, lt - i));
    i = lt;
    const std::u16string_view rest = page.substr(lt);
    // The order of these tests matters: comments and character data also begin with "<!", so they
    // have to be recognised before the document type branch.
    if (rest.starts_with(u"<!--")) {
      pass(u"-->");
    } else if (rest.starts_with(u"<![CDATA[")) {
      pass(u"]]>");
    } else if (rest.starts_with(u"<?")) {
      pass(u"?>");
    } else if (rest.starts_with(u"<!")) {
      // The document type; an internal subset in brackets may hold ">".
      const std::size_t open = page.find_first_of(u"[>", lt);
      if (open != std::u16string_view::npos && page[open] == u'[') {
        i = open;
        pass(u"]");
      }
      pass(u">");
    } else {
      const std::size_t gt = page.find(u'>', lt);
      // A tag that is never closed is copied as it stands, and the work ends there.
      if (gt == std::u16string_view::npos) {
        out.append(rest);
        break;
      }
      std::size_t nameEnd = lt + 1;
      while (nameEnd < gt && !is_blank(page[nameEnd]) && page[nameEnd] != u'/') ++nameEnd;
      // The name ends at a blank, a slash or the closing bracket. For an end tag such as "</p>"
      // the slash comes at once, so the name is empty and the tag is copied unchanged below.
      const std::u16string_view name = page.substr(lt + 1, nameEnd - lt - 1);
      if (page[gt - 1] == u'/' && !name.empty() && !is_void_element(name)) {
        // Copies the tag without its final "/>" and closes it twice over: for "<td class="a"/>"
        // this gives "<td class="a">", then "</td>". "<br/>" takes the other branch and stays as
        // it is.
        out.append(page.substr(lt, gt - 1 - lt));
        out += u"></";
        out.append(name);
        out += u'>';
      } else {
        out.append(page.substr(lt, gt + 1 - lt));
      }
      i = gt + 1;
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- escapes

void XMLEscape(sh_stringbuffer* b, const char16_t* text, std::int32_t keepLineFeeds) {
  // A null buffer or text is quietly ignored, so callers need no test of their own.
  if (!b || !text) return;
  for (const char16_t* p = text; *p; ++p) {
    switch (*p) {
      case u'\n':
        // Callers that write into an attribute value pass a nonzero keepLineFeeds, since a "<BR>"
        // tag has no place there. With zero, "a<b" followed by CR LF becomes "a&lt;b<BR>": the
        // carriage return is dropped in both modes, so a pair yields one break.
        if (keepLineFeeds) sh_stringbuffer_appendchar(b, u'\n');
        else sh_stringbuffer_appendstring(b, u"<BR>");
        break;
      case u'\r': break;
      case u'"': sh_stringbuffer_appendstring(b, u"&quot;"); break;
      // Every ampersand, also one that begins an entity's name: the text
      // reaches the browser as it stands.
      case u'&': sh_stringbuffer_appendstring(b, u"&amp;"); break;
      case u'<': sh_stringbuffer_appendstring(b, u"&lt;"); break;
      case u'>': sh_stringbuffer_appendstring(b, u"&gt;"); break;
      default: sh_stringbuffer_appendchar(b, *p); break;
    }
  }
}

void URLEscape(sh_stringbuffer* b, const char16_t* text) {
  if (!b || !text) return;
  // All of these lie below U+0080, so two hex digits are enough for each. The percent sign is in
  // the list, so text that is already escaped is escaped again: "%20" becomes "%2520". Characters
  // not listed, including those beyond ASCII, are copied as they are.
  static const char16_t kReserved[] = u" \"#%&/:;<=>?@[\\]^`{|}~";
  for (const char16_t* p = text; *p; ++p) {
    bool reserved = false;
    for (const char16_t* r = kReserved; *r; ++r) reserved = reserved || *r == *p;
    if (!reserved) {
      sh_stringbuffer_appendchar(b, *p);
      continue;
    }
    static const char16_t kHex[] = u"0123456789ABCDEF";
    // The high four bits come first, then the low four: "&" is 0x26 and becomes "%26", so "a b&c"
    // gives "a%20b%26c".
    sh_stringbuffer_appendchar(b, u'%');
    sh_stringbuffer_appendchar(b, kHex[(*p >> 4) & 0xF]);
    sh_stringbuffer_appendchar(b, kHex[*p & 0xF]);
  }
}

void ScriptEscape(sh_stringbuffer* b, const char16_t* text) { HTMLEscapeScriptString(b, text); }

void rpXhtmlAppendCData(sh_stringbuffer* b, const std::u16string& text) {
  if (!b) return;
  std::u16string data = text;
  // A character data section cannot hold its own end mark, so each one is split over two sections:
  // "a]]>b" is written as "<![CDATA[a]]]]><![CDATA[>b]]>". The replacement is 15 characters long,
  // and the search goes on behind it; otherwise it would find the end mark just inserted and never
  // finish.
  for (std::size_t at = data.find(u"]]>"); at != std::u16string::npos; at = data.find(u"]]>", at + 15))
    data.replace(at, 3, u"]]]]><![CDATA[>");
  sh_stringbuffer_appendstring(b, u"<![CDATA[");
  sh_stringbuffer_appendstring(b, data.c_str());
  sh_stringbuffer_appendstring(b, u"]]>");
}

// ---------------------------------------------------------------- the style record

RPXHTMLObjectStyle* HTMLStyleInit(RPXHTMLObjectStyle* s) {
  if (!s) return s;
  // Clears the whole record first, so a field not named below starts as zero or an empty string.
  // This works only as long as the record stays plain data without constructors.
  std::memset(s, 0, sizeof *s);
  s->textColor = s->backColor = -1;
  // In these fields -1 means "not given": CommonAttributes compares width and tabOrder with it, so
  // zero remains a usable value for both.
  s->x = s->y = s->width = s->height = -1;
  s->borderWidth = -1;
  s->borderWidthKind = 3;
  s->borderColor = -1;
  s->tabOrder = -1;
  s->borderKind = -1;
  s->fontWeight = 400;
  s->absolute = 1;
  s->enabled = 1;
  // Each call draws a new number from the sequence, so initialising a record again also changes
  // its rule number.
  s->ruleNumber = sh_get_next_sequence_number();
  return s;
}

// ---------------------------------------------------------------- construction

RPXHTML10::RPXHTML10(RPInstance* report, RPXHTMLTemplateParser* templateParser, const char16_t* objectName,
                     std::int32_t noStyleSheet, const char16_t* namePrefix, std::int32_t systemColorNames,
                     std::int32_t compatibleMarkup, std::int32_t gridMode, RPXML* sharedCssDocument,
                     RPXHTMLRuleTable* sharedRuleTable)
    : report_(report),
      objectName_(or_empty(objectName)),
      noStyleSheet_(noStyleSheet),
      namePrefix_(or_empty(namePrefix)),
      systemColorNames_(systemColorNames),
      compatibleMarkup_(compatibleMarkup),
      gridMode_(gridMode),
      sharedRules_(sharedRuleTable && sharedCssDocument ? 1 : 0),
      templateParser_(templateParser),
      expander_(shCreateTemplateExpander()) {
  // Sharing takes both the document and the table; with only one of them given, the object falls
  // back to a table of its own. Shared ones are held as bare pointers that the destructor does not
  // free, so they have to outlive this object.
  if (sharedRules_) {
    css_ = sharedCssDocument;
    rules_ = sharedRuleTable;
  } else {
    ownRules_ = std::make_unique<RPXHTMLRuleTable>();
    rules_ = ownRules_.get();
  }
}

RPXHTML10::~RPXHTML10() {
  // Node references are let go before the documents they belong to: cssCurrent_ before ownCss_,
  // fragment_ and current_ before xhtml_. The expander and the three string buffers have no
  // destructor doing this for them here and are freed by hand.
  cssCurrent_.Reset();
  fragment_.Reset();
  current_.Reset();
  xhtml_.reset();
  ownCss_.reset();
  shDestroyTemplateExpander(expander_);
  sh_stringbuffer_delete(&transformCalls);
  sh_stringbuffer_delete(&scriptText_);
  sh_stringbuffer_delete(&scratch_);
}

HRESULT RPXHTML10::BeginDocument(std::int32_t formMode, std::int32_t divRoot, const char16_t* formName) {
  // A second call starts a new page. The references into the old tree go first, because the next
  // step replaces the document they point into.
  current_.Reset();
  fragment_.Reset();
  xhtml_ = std::make_unique<RPXML>();
  RPNodePtr root;
  if (!xhtml_->Valid() ||
      xhtml_->CreateDocument(nullptr, formMode && !divRoot ? u"form" : u"div", nullptr, nullptr, nullptr, &root) < 0 ||
      !root) {
    ReportError(RP_XHTML_MSG_SERVICE);
    return E_FAIL;
  }
  current_ = root;
  // Depends on formMode alone, not on the element chosen above: with divRoot set as well, the root
  // is a div that still carries the form's attributes.
  if (formMode) {
    HRESULT hr;
    if ((hr = SetAttr(root.get(), u"name", formName)) < 0 || (hr = SetAttr(root.get(), u"method", u"")) < 0 ||
        (hr = SetAttr(root.get(), u"action", u"")) < 0 ||
        (hr = SetAttr(root.get(), u"onsubmit", u"{return false;}")) < 0)
      return hr;
  }
  // The fragment exists only in this processing state. Failing to make one does not fail the
  // document; InsertFragment reports the empty reference if it is called later.
  if (report_ && report_->processing == 9 && xhtml_->CreateDocumentFragment(&fragment_) < 0) fragment_.Reset();
  return S_OK;
}

// ---------------------------------------------------------------- elements

HRESULT RPXHTML10::MakeElement(const char16_t* tag, RPNodePtr* out) {
  // Also catches a call made before BeginDocument, when there is no document yet. A success with
  // no node behind it counts as a failure, so callers can use the result without testing it.
  if (!xhtml_ || xhtml_->CreateElement(tag, out) < 0 || !*out) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RPXHTML10::SetAttr(IKV_XMLNode* element, const char16_t* name, const char16_t* value) {
  // A null value sets the attribute to an empty string rather than leaving it out; callers that
  // want it left out test for null first.
  const HRESULT hr = element->SetAttribute(name, or_empty(value));
  if (hr < 0) ReportError(RP_XHTML_MSG_ELEMENT);
  return hr;
}

HRESULT RPXHTML10::SetNumber(IKV_XMLNode* element, const char16_t* name, std::int32_t value) {
  return SetAttr(element, name, rpXhtmlDecimal(value).c_str());
}

// Appends the finished element under current_. With open set, the element becomes current_ and
// takes what follows until CloseElement; br and hr pass false because they hold nothing.
HRESULT RPXHTML10::Place(IKV_XMLNode* element, bool open) {
  if (!current_) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  const HRESULT hr = rpXMLAppendChild(current_.get(), element);
  if (hr < 0) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return hr;
  }
  if (open) current_.Assign(element);
  return S_OK;
}

HRESULT RPXHTML10::CloseElement() {
  RPNodePtr parent = rpXhtmlParent(current_.get());
  // The parent of the root is the document, not an element, so one close too many is reported here
  // and current_ stays on the root.
  if (!parent || rpXMLNodeType(parent.get()) != KV_XML_ELEMENT) {
    ReportError(RP_XHTML_MSG_ASCEND);
    return E_FAIL;
  }
  current_ = parent;
  return S_OK;
}

// Despite its name it returns the node: the last child of current_ that is an element, with text
// and comments skipped, or an empty reference when there is none. It walks all the children, so
// its cost grows with their number.
RPNodePtr RPXHTML10::HasLastChild() {
  RPNodePtr last;
  for (RPNodePtr c = rpXMLFirstChild(current_.get()); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT) last = c;
  return last;
}

// Reads attributes written as in HTML and sets them one by one, with names in lower case. For
// "NoWrap class=x title='a b'" it sets nowrap="nowrap", class="x" and title="a b". Attributes set
// before a failure stay on the element.
HRESULT RPXHTML10::AttributesFromText(IKV_XMLNode* element, const char16_t* text) {
  if (!element || !text) return S_OK;
  const std::u16string copy(text);
  std::size_t i = 0;
  const std::size_t n = copy.size();
  while (true) {
    while (i < n && is_blank(copy[i])) ++i;
    if (i >= n) return S_OK;
    std::size_t start = i;
    while (i < n && copy[i] != u'=' && !is_blank(copy[i])) ++i;
    if (i >= n) return S_OK;  // a name that runs to the end is not set
    std::u16string name = copy.substr(start, i - start);
    for (char16_t& c : name)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    std::size_t j = i;
    while (j < n && is_blank(copy[j])) ++j;
    std::u16string value;
    // No equals sign follows, so the attribute is a bare one and takes its own name as value. The
    // index moves to j, the start of the next name.
    if (j >= n || copy[j] != u'=') {
      value = name;
      i = j;
    } else {
      i = j + 1;
      while (i < n && is_blank(copy[i])) ++i;
      // A quoted value runs to the same kind of quote and may hold blanks and the other kind. If
      // the closing quote is missing, it takes the rest of the text.
      if (i < n && (copy[i] == u'"' || copy[i] == u'\'')) {
        const char16_t quote = copy[i++];
        start = i;
        while (i < n && copy[i] != quote) ++i;
        value = copy.substr(start, i - start);
        // Steps over the closing quote; without this it would be read as the start of the next
        // name.
        if (i < n) ++i;
      } else {
        start = i;
        while (i < n && !is_blank(copy[i])) ++i;
        value = copy.substr(start, i - start);
      }
    }
    // A name the document would refuse (a stray "<", a quote, a digit
    // first) is passed over with its value: the element keeps the rest.
    if (!is_xml_name(name)) continue;
    const HRESULT hr = element->SetAttribute(name.c_str(), value.c_str());
    if (hr < 0) {
      ReportError(RP_XHTML_MSG_ELEMENT);
      return hr;
    }
  }
}

HRESULT RPXHTML10::CommonAttributes(IKV_XMLNode* element, RPXHTMLObjectStyle* style, const char16_t* name,
                                    std::int32_t control) {
  if (!element || !style) return S_OK;
  // An element that the user's template identifies gets an id in place of
  // its class, and its look comes from the template.
  const bool templateMode = templateParser_ && templateParser_->IsIdentified();
  // Has to be set before RuleFor and PositionRule below, which are given this same record.
  if (style->width != -1) style->sizeByAttributes = 1;
  std::int32_t found = 0;
  HRESULT hr = S_OK;
  const std::u16string given = or_empty(name);
  // The rule comes first because its outcome, found, decides further down whether a position rule
  // is needed. No style sheet, a template that identifies the element, or the noRule mark each
  // skip it.
  if (!noStyleSheet_ && !templateMode && !style->noRule) {
    const char16_t* selector = style->useClassName ? style->className : given.c_str();
    if ((hr = RuleFor(element, style, selector, &found)) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return hr;
    }
  }
  // Read only after RuleFor has had the record. A name from the caller wins over the record's
  // class name, and when both are empty no class is written.
  const std::u16string className = given.empty() ? std::u16string(style->className) : given;
  if (style->rightToLeft && (hr = SetAttr(element, u"dir", u"rtl")) < 0) return hr;
  if (!className.empty() && !templateMode && (hr = SetAttr(element, u"class", className.c_str())) < 0) return hr;
  if (control && style->tabOrder != -1) {
    // These two values are written negated: 32765 becomes tabindex -32765. Browsers leave an
    // element with a negative tabindex out of the tab order.
    const std::int32_t t = style->tabOrder == 32765 || style->tabOrder == 32766 ? -style->tabOrder : style->tabOrder;
    if ((hr = SetNumber(element, u"tabindex", t)) < 0) return hr;
  }
  // With a shared rule table, a rule reported as found gets no second position rule. With its own
  // table, found makes no difference and the position is still written. Template mode does not
  // skip this step but passes its state on.
  if (!noStyleSheet_ && !className.empty() && !style->noRule && !(sharedRules_ && found)) {
    const std::u16string selector = style->useClassName ? std::u16string(style->className) : className;
    if ((hr = PositionRule(style, selector.c_str(), templateMode)) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return hr;
    }
  }
  if (templateMode && (hr = SetAttr(element, u"id", className.c_str())) < 0) return hr;
  if (control && style->readOnly && (hr = SetAttr(element, u"readonly", u"readonly")) < 0) return hr;
  return S_OK;
}

// The common path for div, span, fieldset, legend and tr. The element enters the tree only as the
// last step, so a failure before that leaves the page and current_ as they were.
HRESULT RPXHTML10::OpenStyled(const char16_t* tag, const char16_t* name, const char16_t* attributes,
                              RPXHTMLObjectStyle* style, const char16_t* attributes2, const char16_t* id) {
  RPNodePtr e;
  HRESULT hr = MakeElement(tag, &e);
  if (hr < 0) return hr;
  if ((hr = CommonAttributes(e.get(), style, name, 0)) < 0) return hr;
  // Comes after CommonAttributes, so an id given by the caller replaces the one set in template
  // mode. The attribute texts follow, the second last, and may replace earlier values in the same
  // way.
  if (id && (hr = SetAttr(e.get(), u"id", id)) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes2)) < 0) return hr;
  return Place(e.get(), true);
}

HRESULT RPXHTML10::BeginAnchor(const char16_t* name, const char16_t* href, const char16_t* target,
                               const char16_t* attributes, const char16_t* attributes2) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"a", &e);
  if (hr < 0) return hr;
  // The suffix keeps the anchor's name apart from that of the object it belongs to: "x" becomes
  // "x_a". Without a name the attribute is still written, but empty.
  const std::u16string anchorName = name ? std::u16string(name) + u"_a" : std::u16string();
  if ((hr = SetAttr(e.get(), u"href", href)) < 0 || (hr = SetAttr(e.get(), u"name", anchorName.c_str())) < 0)
    return hr;
  if (target && (hr = SetAttr(e.get(), u"target", target)) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0 || (hr = AttributesFromText(e.get(), attributes2)) < 0)
    return hr;
  return Place(e.get(), true);
}

HRESULT RPXHTML10::BeginBand(std::uint32_t number, const char16_t* attributes, RPXHTMLObjectStyle* style,
                             const char16_t* bandName, const char16_t* id, std::uint32_t sharedIndex) {
  // The band's name has to be unique in its page. With prefix "P", band "detail", number 5 and
  // shared index 2 it is "P_2_detail_5" when rules are shared and "P_detail_5" otherwise; with a
  // template, the rowpane's name takes the place of the prefix.
  const std::u16string band = bandName ? bandName : u"band";
  std::u16string name;
  if (sharedRules_) {
    name = namePrefix_ + u"_" + rpXhtmlDecimal(sharedIndex) + u"_" + band + u"_" + rpXhtmlDecimal(number);
  } else if (templateParser_) {
    const char16_t* rowpane = templateParser_->GetRowpaneName();
    name = std::u16string(rowpane ? rowpane : u"") + u"_" + band + u"_" + rpXhtmlDecimal(number);
    // Has to come before BeginDiv, whose CommonAttributes asks the parser whether the element is
    // identified.
    templateParser_->SetKey(name.c_str(), 0, 0);
  } else {
    name = namePrefix_ + u"_" + band + u"_" + rpXhtmlDecimal(number);
    if (style && style->useClassName) {
      // The class name leaves out the number, so bands of one kind share a selector, for example
      // "P_detail". It is cut at 255 characters, and the terminator may then fall at index 255, so
      // className needs room for 256.
      const std::u16string cls = namePrefix_ + u"_" + band;
      std::size_t k = 0;
      for (; k < cls.size() && k < 255; ++k) style->className[k] = cls[k];
      style->className[k] = 0;
    }
  }
  if (gridMode_ && style) style->borderKind = 9;
  // Marks the element with its kind of band; ImportDocument writes the same attribute with the
  // value "detail".
  const std::u16string marker = u"__kvband=\"" + band + u"\"";
  return BeginDiv(name.c_str(), attributes, style, marker.c_str(), id);
}

HRESULT RPXHTML10::LineBreak() {
  RPNodePtr e;
  const HRESULT hr = MakeElement(u"br", &e);
  return hr < 0 ? hr : Place(e.get(), false);
}

HRESULT RPXHTML10::BeginDiv(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                            const char16_t* attributes2, const char16_t* id) {
  return OpenStyled(u"div", name, attributes, style, attributes2, id);
}

HRESULT RPXHTML10::BeginSpan(const char16_t* attributes, RPXHTMLObjectStyle* style, const char16_t* attributes2,
                             const char16_t* id) {
  return OpenStyled(u"span", nullptr, attributes, style, attributes2, id);
}

HRESULT RPXHTML10::BeginFieldSet(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                                 const char16_t* id) {
  return OpenStyled(u"fieldset", name, attributes, style, nullptr, id);
}

HRESULT RPXHTML10::BeginLegend(const char16_t* name, const char16_t* attributes, RPXHTMLObjectStyle* style,
                               const char16_t* id) {
  return OpenStyled(u"legend", name, attributes, style, nullptr, id);
}

HRESULT RPXHTML10::AppendScript(const char16_t* text) {
  Markup(u"\r\n");
  Markup(or_empty(text));
  return S_OK;
}

HRESULT RPXHTML10::BeginForm(const char16_t* name, const char16_t* method, const char16_t* action,
                             const char16_t* attributes) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"form", &e);
  if (hr < 0) return hr;
  if ((hr = SetAttr(e.get(), u"name", name)) < 0 || (hr = SetAttr(e.get(), u"method", method)) < 0 ||
      (hr = SetAttr(e.get(), u"action", action)) < 0 || (hr = AttributesFromText(e.get(), attributes)) < 0)
    return hr;
  return Place(e.get(), true);
}

// Names a line by the same three schemes as BeginBand. With kind "_hr", prefix "P", number 1 and
// shared index 2 it gives "P_2_hr1" when rules are shared and "P_hr1" otherwise. In template mode
// it also sets the parser's key, so it has to run before CommonAttributes.
std::u16string RPXHTML10::LineName(const char16_t* kind, std::uint32_t number, std::uint32_t sharedIndex,
                                   const char16_t* end) {
  std::u16string name;
  if (sharedRules_) {
    name = namePrefix_ + u"_" + rpXhtmlDecimal(sharedIndex) + kind + rpXhtmlDecimal(number) + end;
  } else if (templateParser_) {
    const char16_t* rowpane = templateParser_->GetRowpaneName();
    name = std::u16string(rowpane ? rowpane : u"") + kind + rpXhtmlDecimal(number) + end;
    templateParser_->SetKey(name.c_str(), 0, 0);
  } else {
    name = namePrefix_ + kind + rpXhtmlDecimal(number) + end;
  }
  return name;
}

HRESULT RPXHTML10::HorizontalRule(RPXHTMLObjectStyle* style, std::uint32_t sharedIndex) {
  // Counted before use, so the first rule gets number 1. The number is spent even when making the
  // element fails, and no name comes up twice.
  ++lineCounter_;
  const std::u16string name = LineName(u"_hr", lineCounter_, sharedIndex, u"");
  RPNodePtr e;
  HRESULT hr = MakeElement(u"hr", &e);
  if (hr < 0) return hr;
  if ((hr = CommonAttributes(e.get(), style, name.c_str(), 1)) < 0) return hr;
  return Place(e.get(), false);
}

HRESULT RPXHTML10::WriteCalendarFrame(sh_stringbuffer* buffer) {
  // The frame goes into the caller's buffer, not into the tree or scriptText_. Its id is the
  // object's name with "_calFrame" behind it, and it starts out hidden.
  if (!buffer) return S_OK;
  const std::u16string line =
      u"<iframe src=\"javascript:false;\" style=\"display:none;position:absolute;width:172px;height:182px;"
      u"z-index:32767;\" id=\"" +
      objectName_ +
      u"_calFrame\" marginheight=\"0\" marginwidth=\"0\" noresize=\"noresize\" frameborder=\"0\" scrolling=\"no\" "
      u"onblur=\"{this.style.display='none';}\"></iframe>\r\n";
  sh_stringbuffer_appendstring(buffer, line.c_str());
  return S_OK;
}

HRESULT RPXHTML10::StyleSheetLink(const char16_t* href, const char16_t* id) {
  RPNodePtr first = rpXMLFirstChild(current_.get());
  // The link goes in front of the first child, so that it stands before the content already there.
  // With no child yet the tree gets no link, but the markup text below is written either way.
  if (first) {
    RPNodePtr e;
    HRESULT hr = MakeElement(u"link", &e);
    if (hr < 0) return hr;
    if ((id && (hr = SetAttr(e.get(), u"id", id)) < 0) || (hr = SetAttr(e.get(), u"rel", u"Stylesheet")) < 0 ||
        (hr = SetAttr(e.get(), u"href", href)) < 0 || (hr = SetAttr(e.get(), u"type", u"text/css")) < 0 ||
        (hr = SetAttr(e.get(), u"media", u"all")) < 0)
      return hr;
    if ((hr = current_->InsertBefore(e.get(), first.get(), nullptr)) < 0) {
      ReportError(RP_XHTML_MSG_ELEMENT);
      return hr;
    }
  }
  std::u16string markup = u"<link ";
  if (id) markup += u"id=\"" + std::u16string(id) + u"\" ";
  markup += u"rel=\"Stylesheet\" href=\"" + std::u16string(or_empty(href)) +
            u"\" type=\"text/css\" media=\"all\" />";
  Markup(markup.c_str());
  return S_OK;
}

HRESULT RPXHTML10::BeginScript(const char16_t* type, const char16_t* src, const char16_t* id) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"script", &e);
  if (hr < 0) return hr;
  if (id && (hr = SetAttr(e.get(), u"id", id)) < 0) return hr;
  if ((hr = SetAttr(e.get(), u"type", type)) < 0) return hr;
  // An empty address is left out: a script element with a src attribute does not run the text
  // inside it.
  if (src && *src && (hr = SetAttr(e.get(), u"src", src)) < 0) return hr;
  return Place(e.get(), true);
}

HRESULT RPXHTML10::ScriptText(sh_stringbuffer* scriptBuffer, const char16_t* fileName, std::int32_t writeFile) {
  HRESULT result = S_OK;
  if (scriptBuffer && !fileName) {
    sh_stringbuffer_appendstring(scriptBuffer, u"//");
    const std::u16string text = rpBufferText(scriptBuffer);
    RPNodePtr open, data;
    if (xhtml_->CreateTextNode(u"/*", &open) < 0 || rpXMLAppendChild(current_.get(), open.get()) < 0 ||
        xhtml_->CreateCDATASection(text.c_str(), &data) < 0 || rpXMLAppendChild(current_.get(), data.get()) < 0) {
      ReportError(RP_XHTML_MSG_CDATA);
      result = E_FAIL;
    }
    if (hook) CallHook(0, text.size() > 3 ? text.c_str() + 3 : u"");
  } else if (scriptBuffer && fileName && writeFile && WriteUTF8File(scriptBuffer, fileName) < 0) {
    // The script goes into the page instead of the file it could not make.
    FileFailure(RP_XHTML_MSG_SCRIPT_FILE, fileName);
    result = E_FAIL;
    // The address has to go, or the browser would try to load the missing file and ignore the
    // script put inside the element.
    if (current_) rpXhtmlRemoveAttribute(current_.get(), u"src");
    sh_stringbuffer inPage{};
    // Works on a copy, because the inner call appends "//" to the buffer it is given and the
    // caller's script should not change.
    sh_stringbuffer_appendbuffer(&inPage, scriptBuffer);
    ScriptText(&inPage, nullptr, writeFile);
    sh_stringbuffer_delete(&inPage);
    // Returns here without CloseElement, since the inner call has already closed the script
    // element; closing again would leave its parent too.
    return result;
  }
  // A script of a file is written with its end tag: a browser that reads
  // the page as HTML takes "<script/>" for an opening tag, and the rest of
  // the page for its script.
  if (current_ && !rpXMLFirstChild(current_.get())) {
    RPNodePtr blank;
    if (xhtml_->CreateTextNode(u" ", &blank) < 0 || rpXMLAppendChild(current_.get(), blank.get()) < 0) {
      ReportError(RP_XHTML_MSG_ELEMENT);
      result = E_FAIL;
    }
  }
  // The element is closed even after a failure, which keeps opens and closes in step for the
  // caller. The earlier error is the one returned.
  const HRESULT up = CloseElement();
  return result < 0 ? result : up;
}

namespace {

// A script text that begins by closing the comment its script element
// opens: where no element opens one, it is opened here, so that the text
// stands as a script of its own.
const char16_t* comment_opener(sh_stringbuffer* script) {
  const std::u16string text = rpBufferText(script);
  return text.compare(0, 3, u" */") == 0 ? u"/*" : u"";
}

}  // namespace

HRESULT RPXHTML10::WriteUTF8File(sh_stringbuffer* scriptBuffer, const char16_t* fileName) {
  const std::u16string text = comment_opener(scriptBuffer) + rpBufferText(scriptBuffer);
  const std::string bytes = kvp::text::to_utf8(text);
  const kvp::HFILE f =
      kvp::file::create_file(fileName, kvp::GENERIC_WRITE, 0, kvp::CREATE_ALWAYS, kvp::FILE_ATTRIBUTE_NORMAL);
  if (f == kvp::INVALID_HANDLE_VALUE) return E_FAIL;
  std::uint32_t written = 0;
  const bool ok = kvp::file::write_file(f, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written);
  kvp::file::close_handle(f);
  // A write that succeeds but stores fewer bytes than asked counts as a failure as well, so the
  // callers put the script into the page instead. The handle is closed before the outcome is
  // judged.
  return ok && written == bytes.size() ? S_OK : E_FAIL;
}

HRESULT RPXHTML10::StyleBlock(const char16_t* cssText, const char16_t* id, std::int32_t asMarkup) {
  if (!cssText || !*cssText) return S_OK;
  const std::u16string all(cssText);
  constexpr std::size_t kChunk = 150000;
  // Taken once, before the loop. Every chunk is inserted in front of this same node, which keeps
  // the chunks in their order.
  RPNodePtr first = rpXMLFirstChild(current_.get());
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t length = all.size() - at;
    if (length > kChunk) {
      // Looks for the last line feed within the chunk, so that a rule is not cut in mid-line. With
      // at 0 and a feed at 149990 the length is 149991, and the next chunk starts right behind the
      // feed. Without a feed in range the cut falls at exactly 150000, and either way the loop
      // moves forward.
      const std::size_t feed = all.rfind(u'\n', at + kChunk - 1);
      length = feed != std::u16string::npos && feed >= at ? feed + 1 - at : kChunk;
    }
    const std::u16string chunk = all.substr(at, length);
    at += length;
    if (!asMarkup) {
      // With nothing to insert in front of, no style element is made. The hook after the loop is
      // still called, once, with the whole text rather than by chunk.
      if (!first) continue;
      RPNodePtr e, comment;
      HRESULT hr = MakeElement(u"style", &e);
      if (hr < 0) return hr;
      if ((id && (hr = SetAttr(e.get(), u"id", id)) < 0) || (hr = SetAttr(e.get(), u"type", u"text/css")) < 0)
        return hr;
      if (xhtml_->CreateComment(chunk.c_str(), &comment) < 0 || rpXMLAppendChild(e.get(), comment.get()) < 0 ||
          current_->InsertBefore(e.get(), first.get(), nullptr) < 0) {
        ReportError(RP_XHTML_MSG_ELEMENT);
        return E_FAIL;
      }
    } else {
      const std::u16string open = id ? u"<style id=\"" + std::u16string(id) + u"\" type=\"text/css\">\r\n<!--\r\n"
                                     : std::u16string(u"<style type=\"text/css\">\r\n<!--\r\n");
      Markup(open.c_str());
      Markup(chunk.c_str());
      Markup(u"-->\r\n</style>\r\n");
    }
  }
  CallHook(1, cssText);
  return S_OK;
}

HRESULT RPXHTML10::BeginTable(std::int32_t borderFlag, RPXHTMLObjectStyle* style, std::int32_t border,
                              std::int32_t, std::int32_t cellSpacing, std::int32_t cellPadding, std::int32_t width,
                              const char16_t* id) {
  RPNodePtr e;
  HRESULT hr = MakeElement(u"table", &e);
  if (hr < 0) return hr;
  // Set before CommonAttributes so that the rule made there already knows the size is given by
  // attributes.
  if (style && width != -1) style->sizeByAttributes = 1;
  if ((hr = CommonAttributes(e.get(), style, nullptr, 0)) < 0) return hr;
  if (id && (hr = SetAttr(e.get(), u"id", id)) < 0) return hr;
  if (cellSpacing != -1 && (hr = SetNumber(e.get(), u"cellspacing", cellSpacing)) < 0) return hr;
  if (cellPadding != -1 && (hr = SetNumber(e.get(), u"cellpadding", cellPadding)) < 0) return hr;
  // The flag and the number work together: -1 with the flag gives border="border" and without it
  // no attribute; 0 with the flag also gives "border" and without it "0"; any other number, such
  // as 2, is written as it is.
  if (border == -1) {
    if (borderFlag && (hr = SetAttr(e.get(), u"border", u"border")) < 0) return hr;
  } else if (border == 0 && borderFlag) {
    if ((hr = SetAttr(e.get(), u"border", u"border")) < 0) return hr;
  } else if ((hr = SetNumber(e.get(), u"border", border)) < 0) {
    return hr;
  }
  if (width != -1 && (hr = SetNumber(e.get(), u"width", width)) < 0) return hr;
  return Place(e.get(), true);
}

HRESULT RPXHTML10::CellStart(const char16_t* tag, const char16_t* attributes, RPXHTMLObjectStyle* style,
                             std::int32_t colSpan, std::int32_t rowSpan, std::int32_t widthPercent,
                             std::int32_t noWrap) {
  RPNodePtr e;
  HRESULT hr = MakeElement(tag, &e);
  if (hr < 0) return hr;
  if (noWrap && (hr = SetAttr(e.get(), u"nowrap", u"nowrap")) < 0) return hr;
  // Only a width above zero counts, here and where the attribute is written: 25 gives width="25%",
  // while 0 or -1 leaves the cell's size alone. Spans of 1 or less are left out too, as 1 is what
  // HTML assumes.
  if (style && widthPercent > 0) style->sizeByAttributes = 1;
  if ((hr = CommonAttributes(e.get(), style, nullptr, 0)) < 0) return hr;
  // The cells carry their alignment in their class's rule; no align
  // attribute is written.
  if (colSpan > 1 && (hr = SetNumber(e.get(), u"colspan", colSpan)) < 0) return hr;
  if (rowSpan > 1 && (hr = SetNumber(e.get(), u"rowspan", rowSpan)) < 0) return hr;
  if (widthPercent > 0 && (hr = SetAttr(e.get(), u"width", (rpXhtmlDecimal(widthPercent) + u"%").c_str())) < 0) return hr;
  if ((hr = AttributesFromText(e.get(), attributes)) < 0) return hr;
  return Place(e.get(), true);
}

HRESULT RPXHTML10::BeginTableCell(const char16_t* attributes, RPXHTMLObjectStyle* style, std::int32_t colSpan,
                                  std::int32_t rowSpan, std::int32_t widthPercent, std::int32_t noWrap) {
  return CellStart(u"td", attributes, style, colSpan, rowSpan, widthPercent, noWrap);
}

HRESULT RPXHTML10::BeginTableHeaderCell(const char16_t* attributes, RPXHTMLObjectStyle* style, std::int32_t colSpan,
                                        std::int32_t rowSpan, std::int32_t widthPercent) {
  return CellStart(u"th", attributes, style, colSpan, rowSpan, widthPercent, 0);
}

HRESULT RPXHTML10::BeginTableRow(const char16_t* attributes, RPXHTMLObjectStyle* style, const char16_t* id) {
  return OpenStyled(u"tr", nullptr, attributes, style, nullptr, id);
}

HRESULT RPXHTML10::InsertFragment() {
  // Empty unless BeginDocument made a fragment, which it does in one processing state only.
  if (!fragment_) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  // By the DOM's rules for fragments, the children move under current_ and the fragment itself is
  // left empty.
  const HRESULT hr = rpXMLAppendChild(current_.get(), fragment_.get());
  if (hr < 0) ReportError(RP_XHTML_MSG_ELEMENT);
  return hr;
}

HRESULT RPXHTML10::Comment(const char16_t* text) {
  RPNodePtr c;
  if (xhtml_->CreateComment(or_empty(text), &c) < 0 || rpXMLAppendChild(current_.get(), c.get()) < 0) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RPXHTML10::Text(const char16_t* text, std::int32_t) {
  if (!text) return S_OK;
  if (!xhtml_ || xhtml_->AppendText(current_.get(), text) < 0) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT RPXHTML10::ValueText(const char16_t* text, std::int32_t markAsHtml) {
  // Unlike Text, a null value is an error here, and it is returned without being logged.
  if (!text) return E_FAIL;
  // Declared before root, so that the node reference is released first and the document it belongs
  // to after it.
  RPXML parsed;
  RPNodePtr root;
  HRESULT hr = S_OK;
  // A value that parses as a document of its own goes in as elements, anything else as plain text:
  // "<b>5</b>" becomes a b element, "5 < 6" stays text. The parsed nodes belong to another
  // document, so a copy made for this one is appended.
  if (parsed.Valid() && parsed.LoadString(text) >= 0 && parsed.GetRootElement(&root) >= 0 && root) {
    RPNodePtr copy;
    hr = rpXhtmlCopy(xhtml_.get(), root.get(), true, &copy);
    if (hr >= 0 && copy) hr = rpXMLAppendChild(current_.get(), copy.get());
  } else {
    hr = xhtml_->AppendText(current_.get(), text);
  }
  if (hr >= 0 && markAsHtml) hr = current_->SetAttribute(u"valueishtml", u"1");
  if (hr < 0) ReportError(RP_XHTML_MSG_ELEMENT);
  return hr;
}

HRESULT RPXHTML10::ExpandSection(const char16_t* templateText, const char16_t* sectionName,
                                 SH_TEMPLATE_ARGS* arguments, sh_stringbuffer* buffer) {
  if (!expander_) return E_FAIL;
  // Without a buffer the result joins the markup text in scriptText_, and so comes out of
  // WriteDocument when scriptOnly is set.
  expander_->ExpandSection(templateText, sectionName, buffer ? buffer : &scriptText_, arguments);
  return S_OK;
}

HRESULT RPXHTML10::ExpandText(const char16_t* templateText, SH_TEMPLATE_ARGS* arguments, sh_stringbuffer* buffer) {
  if (!expander_) return E_FAIL;
  expander_->ExpandText(templateText, buffer ? buffer : &scriptText_, arguments);
  return S_OK;
}

HRESULT RPXHTML10::URLEncode(sh_stringbuffer* buffer, const char16_t* text) {
  URLEscape(buffer, text);
  return S_OK;
}

HRESULT RPXHTML10::ScriptEncode(sh_stringbuffer* buffer, const char16_t* text) {
  ScriptEscape(buffer, text);
  return S_OK;
}

HRESULT RPXHTML10::ImportDocument(RPXML* document, RPXHTMLObjectStyle* style, std::int32_t isDetail) {
  RPNodePtr root, copy;
  if (!document || document->GetRootElement(&root) < 0 || !root || !xhtml_ || !current_) {
    ReportError(RP_XHTML_MSG_ELEMENT);
    return E_FAIL;
  }
  HRESULT hr = rpXhtmlCopy(xhtml_.get(), root.get(), true, &copy);
  // A copy call that succeeds but yields no node is turned into a failure, as the steps below use
  // the copy without testing it.
  if (hr >= 0 && !copy) hr = E_FAIL;
  std::u16string css = hr >= 0 ? rpXhtmlAttribute(copy.get(), u"style") : std::u16string();
  if (hr >= 0 && !css.empty() && style) {
    // Ends the last declaration before more are added. From "color:red" the text grows to
    // "color:red; left:" and the length of x, then "; top:" and the length of y; right-to-left
    // objects are measured from the right edge. A root without a style attribute is not positioned
    // at all.
    if (css.back() != u';') css += u';';
    css += style->rightToLeft ? u" right:" : u" left:";
    css += LengthText(style->x);
    css += u"; top:";
    css += LengthText(style->y);
    css += u";";
    hr = copy->SetAttribute(u"style", css.c_str());
  }
  if (hr >= 0 && isDetail) hr = copy->SetAttribute(u"__kvband", u"detail");
  if (hr >= 0) hr = rpXMLAppendChild(current_.get(), copy.get());
  if (hr < 0) ReportError(RP_XHTML_MSG_ELEMENT);
  return hr;
}

HRESULT RPXHTML10::WriteDocument(sh_stringbuffer* buffer, std::int32_t scriptOnly) {
  if (!buffer) return E_FAIL;
  if (scriptOnly) {
    // Appends to the buffer, keeps what it already holds, and leaves scriptText_ as it is, so the
    // call can be repeated.
    sh_stringbuffer_appendbuffer(buffer, &scriptText_);
    return S_OK;
  }
  RPStringRef text;
  if (!xhtml_ || xhtml_->SaveToString(0, nullptr, &text) < 0) return E_FAIL;
  sh_stringbuffer_appendstring(buffer, with_end_tags(text.Text()).c_str());
  return S_OK;
}

// ---------------------------------------------------------------- markup text

HRESULT RPXHTML10::WriteFormStart(const char16_t* name, const char16_t* method, const char16_t* action) {
  Markup(u"<form name=\"");
  Markup(or_empty(name));
  Markup(u"\" method=\"");
  Markup(or_empty(method));
  Markup(u"\" action=\"");
  // Line feeds are kept here because the address stands inside an attribute value, where a "<BR>"
  // tag would break the markup.
  XMLEscape(&scriptText_, or_empty(action), 1);
  Markup(u"\">\r\n");
  return S_OK;
}

HRESULT RPXHTML10::WriteFormEnd() {
  Markup(u"</form>\r\n");
  return S_OK;
}

HRESULT RPXHTML10::WriteHiddenInput(const char16_t* name, const char16_t* value, std::int32_t asMarkup) {
  Markup(u"<input type=\"hidden\" name=\"");
  Markup(or_empty(name));
  Markup(u"\" value=\"");
  // Either way the value cannot end its attribute: as markup its carriage
  // returns go, otherwise it is kept whole.
  if (asMarkup) XMLEscape(&scriptText_, or_empty(value), 1);
  else HTMLEscapeAttribute(&scriptText_, or_empty(value));
  Markup(u"\" />\r\n");
  return S_OK;
}

HRESULT RPXHTML10::WriteScriptStart(const char16_t* type, const char16_t* src, const char16_t* id) {
  if (id) {
    Markup(u"<script id=\"");
    Markup(id);
    Markup(u"\" type=\"");
  } else {
    Markup(u"<script type=\"");
  }
  Markup(or_empty(type));
  Markup(u"\"");
  // Cleared first, so that a script without an address does not leave the positions of an earlier
  // one for WriteScriptEnd to cut at.
  scriptSrcAt_ = scriptSrcEnd_ = std::u16string::npos;
  if (src && *src) {
    // Marks the src attribute together with the blank in front of it. If the text is 100 long and
    // src is "a.js", the attribute takes 11 characters and the range is 100 to 111. The positions
    // hold only while text is merely appended to scriptText_ until WriteScriptEnd.
    scriptSrcAt_ = scriptText_.length;
    Markup(u" src=\"");
    Markup(src);
    Markup(u"\"");
    scriptSrcEnd_ = scriptText_.length;
    CallHook(2, src);
  }
  Markup(u">");
  return S_OK;
}

HRESULT RPXHTML10::WriteScriptEnd(sh_stringbuffer* scriptBuffer, const char16_t* fileName, std::int32_t writeFile) {
  HRESULT result = S_OK;
  if (scriptBuffer && !fileName) {
    Markup(comment_opener(scriptBuffer));
    sh_stringbuffer_appendbuffer(&scriptText_, scriptBuffer);
    CallHook(0, rpBufferText(scriptBuffer).c_str());
    Markup(u"\r\n");
  } else if (scriptBuffer && fileName && writeFile && WriteUTF8File(scriptBuffer, fileName) < 0) {
    // The tag loses the address of the missing file and holds the script.
    FileFailure(RP_XHTML_MSG_SCRIPT_FILE, fileName);
    result = E_FAIL;
    std::u16string text = rpBufferText(&scriptText_);
    // With no address recorded the end is npos, larger than any size, and nothing is cut. The
    // comparison confirms that an address really starts at the remembered place before it is
    // removed.
    if (scriptSrcEnd_ <= text.size() && scriptSrcAt_ < scriptSrcEnd_ &&
        text.compare(scriptSrcAt_, 6, u" src=\"") == 0) {
      text.erase(scriptSrcAt_, scriptSrcEnd_ - scriptSrcAt_);
      // The buffer is emptied and filled again with the shortened text; the script and the end tag
      // are then appended behind the repaired start tag.
      sh_stringbuffer_reset(&scriptText_);
      sh_stringbuffer_appendstring(&scriptText_, text.c_str());
    }
    Markup(comment_opener(scriptBuffer));
    sh_stringbuffer_appendbuffer(&scriptText_, scriptBuffer);
    Markup(u"\r\n");
  }
  scriptSrcAt_ = scriptSrcEnd_ = std::u16string::npos;
  // Written on every path, so the element is closed even when E_FAIL is returned and the script
  // has moved into the page.
  Markup(u"</script>\r\n");
  return result;
}

// ---------------------------------------------------------------- failures

void rpXhtmlLogFailure(RPInstance* report, std::int32_t messageId, const char16_t* insert) {
  auto* log = static_cast<KVServerLogService*>(KV_GetContextService(3));
  // Without a log service, with logging off or without a report, the failure passes silently;
  // callers still learn of it from their return codes.
  if (!log || log->Which() <= 0 || !report) return;
  char16_t* title = rpLoadMessage(report->storage, report->pool, RP_XHTML_MSG_TITLE);
  char16_t* detail = rpLoadMessage(report->storage, report->pool, messageId, insert ? insert : u"");
  KVROI_ZephranWriteLog(or_empty(title), or_empty(detail));
  // Both messages come from the report's storage and have to go back to it. Either may be null, in
  // which case an empty string was logged.
  if (title) kvstg_fee(report->storage, title);
  if (detail) kvstg_fee(report->storage, detail);
}

void RPXHTML10::ReportError(std::int32_t messageId) { rpXhtmlLogFailure(report_, messageId); }

void RPXHTML10::FileFailure(std::int32_t messageId, const char16_t* path) {
  if (messageId) ReportError(messageId);
  // Only the first failure is kept, so a later one does not hide where the trouble began; each one
  // with a nonzero message is still logged above. A missing path is stored as "?", which keeps the
  // file name from being empty.
  if (!FileFailed()) {
    failedMessage_ = messageId;
    failedFile_ = path && *path ? path : u"?";
  }
}
