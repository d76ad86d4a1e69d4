// The CSS half of the element writer: the CSS document of rule elements,
// the rule store that gives objects of equal look one rule, the position
// rules, the vertical line rule of the tree grid, cursor names and the
// conversion of report colours and lengths to CSS values.
#include <cstdio>
#include <string>

#include "engine/definition/util/rphelpers.h"
#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxhtmltemplate.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwalker.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// The cast through unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
// U+00E9 and not U+FFE9.
std::u16string widen(const char* text) {
  std::u16string out;
  for (; *text; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

// The pattern must contain exactly one conversion for an unsigned long. Results longer than 31
// characters are cut.
std::u16string format(const char* pattern, unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, pattern, value);
  return widen(text);
}

// Not limited to 0 to 9: 10 gives ":" and -1 gives "/". That is enough for RuleKey, where a
// character has to differ between values but is not read back.
char16_t digit(std::int32_t v) { return static_cast<char16_t>(u'0' + static_cast<std::int16_t>(v)); }

}  // namespace

// ---------------------------------------------------------------- colours and lengths

std::uint32_t SpecialColor(std::uint32_t index) {
  // The red part is in the lowest byte, as ColorToCSS reads it. So 128 is blue (#0000ff), 129 is
  // red (#ff0000), 130 and 131 are purple, and any other index is white.
  switch (index) {
    case 128: return 0xFF0000;
    case 129: return 0x0000FF;
    case 130:
    case 131: return 0x800080;
    default: return 0xFFFFFF;
  }
}

std::uint32_t ResolveColor(std::uint32_t color) {
  // The same system colours and special indexes as the HTML output.
  return HTMLResolveColor(color);
}

// Unit 1 means whole pixels; any other unit is taken as thousandths of an inch. The buffer must
// hold 32 characters, including the terminating zero.
char16_t* FormatLength(std::int32_t value, std::int32_t unit, char16_t* out) {
  char text[32];
  if (unit == 1) {
    std::snprintf(text, sizeof text, "%ldpx", static_cast<long>(value));
  } else {
    char digits[24];
    // Padding to four characters guarantees at least one before the decimal point, so the substr
    // calls cannot run out of range. 50 becomes "0050" and then "0.050in", 12345 becomes
    // "12.345in", and -50 becomes "-050" and then "-.050in", which CSS accepts.
    std::snprintf(digits, sizeof digits, "%04ld", static_cast<long>(value));
    const std::string d(digits);
    const std::string s = d.substr(0, d.size() - 3) + "." + d.substr(d.size() - 3) + "in";
    std::snprintf(text, sizeof text, "%s", s.c_str());
  }
  std::size_t i = 0;
  for (; text[i] && i < 31; ++i) out[i] = static_cast<char16_t>(text[i]);
  out[i] = 0;
  return out;
}

// The buffer must hold at least 16 characters, since the longest keyword, buttonhighlight, has 15
// and a zero follows.
HRESULT RPXHTML10::ColorToCSS(std::int32_t color, char16_t* out) {
  const auto value = static_cast<std::uint32_t>(color);
  if (systemColorNames_) {
    static const struct {
      std::uint32_t value;
      const char16_t* keyword;
    } kNames[] = {
        {0x02000000, u"windowtext"},     {0x04000000, u"buttonface"},      {0x08000000, u"scrollbar"},
        {0x08000004, u"menu"},           {0x08000006, u"windowframe"},     {0x08000007, u"menutext"},
        {0x0800000A, u"activeborder"},   {0x0800000B, u"inactiveborder"},  {0x0800000D, u"highlight"},
        {0x0800000E, u"highlighttext"},  {0x08000010, u"buttonshadow"},    {0x08000012, u"buttontext"},
        {0x08000014, u"buttonhighlight"}, {0x10000000, u"appworkspace"},   {0x40000000, u"window"},
    };
    // A value that is not in the table falls through to the numeric form below.
    for (const auto& n : kNames) {
      if (n.value != value) continue;
      std::size_t i = 0;
      for (; n.keyword[i]; ++i) out[i] = n.keyword[i];
      out[i] = 0;
      return S_OK;
    }
  }
  // A value with a non-zero top byte is not a plain colour and is resolved first. The lowest byte
  // is red, so 0x00336699 is written as #996633.
  const std::uint32_t rgb = (value & 0xFF000000u) ? ResolveColor(value) : value;
  char text[16];
  std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", static_cast<unsigned long>(rgb & 0xFF),
                static_cast<unsigned long>((rgb >> 8) & 0xFF), static_cast<unsigned long>((rgb >> 16) & 0xFF));
  // Eight characters are the "#", six digits and the terminating zero.
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<char16_t>(text[i]);
  return S_OK;
}

// The result points into valueText_, which ColorText shares, so it is valid until the next call of
// either. Pass it on at once, as the callers here do, and do not hold two results together.
// Without a report the unit is 0, that is inches.
const char16_t* RPXHTML10::LengthText(std::int32_t value) {
  char16_t text[32];
  valueText_ = FormatLength(value, report_ ? report_->units : 0, text);
  return valueText_.c_str();
}

const char16_t* RPXHTML10::ColorText(std::int32_t color) {
  char16_t text[16] = {};
  ColorToCSS(color, text);
  valueText_ = text;
  return valueText_.c_str();
}

// ---------------------------------------------------------------- the document

HRESULT RPXHTML10::BeginStyleSheet() {
  // With noStyleSheet_ nothing is prepared. Otherwise cssCurrent_ ends at the root of the CSS
  // document, where RuleFor and PositionRule append their rules.
  if (noStyleSheet_) return S_OK;
  if (!sharedRules_) {
    // cssCurrent_ and the rule index hold nodes of the old document, so they are cleared before
    // ownCss_ is replaced. css_ is a plain pointer into ownCss_ here; with shared rules it must
    // have been set beforehand.
    cssCurrent_.Reset();
    rules_->rules.clear();  // elements of the document this one replaces
    ownCss_ = std::make_unique<RPXML>();
    css_ = ownCss_.get();
    RPNodePtr root;
    if (!css_->Valid() || css_->CreateDocument(nullptr, u"Stylesheet", nullptr, nullptr, nullptr, &root) < 0 || !root) {
      ReportError(RP_XHTML_MSG_SERVICE);
      return E_FAIL;
    }
  }
  if (!css_ || css_->GetRootElement(&cssCurrent_) < 0 || !cssCurrent_) {
    ReportError(RP_XHTML_MSG_SERVICE);
    return E_FAIL;
  }
  if (gridMode_) {
    if (sharedRules_) {
      // A shared document may already have the vertical line rule from an earlier writer. It is
      // recognised by its last declaration, the width of 1px that AddVerticalLineRule writes last,
      // so that declaration has to stay at the end of a shared rule.
      RPNodePtr first = rpXMLFirstChild(cssCurrent_.get());
      RPNodePtr width = rpXhtmlLastChild(rpXhtmlLastChild(first.get()).get());
      if (first && rpXMLNodeName(width.get()) == u"width" && rpXhtmlText(width.get()) == u"1px") return S_OK;
    }
    return AddVerticalLineRule();
  }
  return S_OK;
}

// Works as a small cursor over the CSS tree. A name alone creates an element and moves into it. A
// value alone writes text into the current element and moves back to its parent. Both together
// write a complete declaration and end where they began. So "selector" with null, followed by null
// with ".a", writes one selector and returns to the rule.
HRESULT RPXHTML10::AddDeclaration(const char16_t* name, const char16_t* value) {
  // The declarations of the user's template: a value of its own replaces
  // the generated one, an empty one suppresses it; each is taken once.
  std::u16string chosen;
  if (templateParser_ && templateParser_->hasStyle && name && value) {
    auto& style = templateParser_->style;
    bool listed = false;
    // All entries of this name are removed, but the first one supplies the value. With color
    // listed as red and then blue, red is written and neither is left for later calls.
    for (auto it = style.begin(); it != style.end();) {
      if (it->first == name) {
        if (!listed) chosen = it->second;
        listed = true;
        it = style.erase(it);
      } else {
        ++it;
      }
    }
    // Once the list is used up, later declarations skip the search.
    if (style.empty()) templateParser_->hasStyle = false;
    if (listed) {
      if (chosen.empty()) return S_OK;
      // The pointer refers to the local string chosen, which lives until the end of the call.
      value = chosen.c_str();
    }
  }
  if (name) {
    RPNodePtr e;
    if (css_->CreateElement(name, &e) < 0 || rpXMLAppendChild(cssCurrent_.get(), e.get()) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return E_FAIL;
    }
    cssCurrent_ = e;
  }
  if (value) {
    if (css_->AppendText(cssCurrent_.get(), value) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return E_FAIL;
    }
    cssCurrent_ = rpXhtmlParent(cssCurrent_.get());
  }
  return S_OK;
}

// Expects cssCurrent_ at the root and puts the rule in front of all others, which is where
// BeginStyleSheet and VerticalLineRule look for it. The rule has no key, so FindRule does not
// match it to a look, and it starts without selectors; VerticalRule adds those.
HRESULT RPXHTML10::AddVerticalLineRule() {
  RPNodePtr rule;
  if (css_->CreateElement(u"rule", &rule) < 0) return E_FAIL;
  RPNodePtr first = rpXMLFirstChild(cssCurrent_.get());
  if (cssCurrent_->InsertBefore(rule.get(), first.get(), nullptr) < 0) {
    ReportError(RP_XHTML_MSG_RULE);
    return E_FAIL;
  }
  cssCurrent_ = rule;
  HRESULT hr;
  if ((hr = AddDeclaration(u"declarations", nullptr)) < 0 ||
      (hr = AddDeclaration(u"background-color", u"transparent")) < 0 ||
      (hr = AddDeclaration(u"border-style", u"groove")) < 0 || (hr = AddDeclaration(u"border-width", u"1px")) < 0 ||
      (hr = AddDeclaration(u"width", u"1px")) < 0)
    return hr;
  // The current element is declarations at this point, so two steps up lead through the rule back
  // to the root.
  cssCurrent_ = rpXhtmlParent(rpXhtmlParent(cssCurrent_.get()).get());
  return S_OK;
}

// ---------------------------------------------------------------- object rules

std::u16string RPXHTML10::RuleKey(const RPXHTMLObjectStyle* s, bool image) const {
  // Two styles with equal keys share one rule, so every style field that RuleFor reads for its
  // declarations must be part of the key. If a new one is used there and not added here, objects
  // of different look would share the first one's rule.
  std::u16string key;
  key += gridMode_ ? u'G' : u'N';
  key += s->font;
  key += s->italic ? u'I' : u'N';
  key += s->underline ? u'U' : u'N';
  key += s->strikeOut ? u'S' : u'N';
  key += s->transparent ? u'T' : u'O';
  key += s->hidden ? u'H' : u'V';
  key += digit(s->alignment);
  key += digit(s->borderKind);
  key += digit(s->borderWidthKind);
  key += digit(s->overflowKind);
  key += digit(s->wordBreakKind);
  // Fixed widths keep neighbouring fields from running together: a weight of 700 is always "02BC".
  // The casts to unsigned types keep -1 at eight digits, FFFFFFFF, where long has 64 bits.
  key += format("%04lX", static_cast<std::uint16_t>(s->fontWeight));
  key += format("%08lX", static_cast<std::uint32_t>(s->textColor));
  key += format("%08lX", static_cast<std::uint32_t>(s->backColor));
  key += format("%08lX", static_cast<std::uint32_t>(s->borderWidth));
  key += digit(s->cursorKind);
  // What else changes the declarations: the direction (the alignment's
  // side), the border's colour, a colour without font, a background kept
  // though it is the report's, a width set by attributes, and a picture,
  // whose border is written without a font.
  key += s->rightToLeft ? u'R' : u'L';
  key += format("%08lX", static_cast<std::uint32_t>(s->borderColor));
  key += s->colorWithoutFont ? u'C' : u'N';
  key += s->keepBackground ? u'K' : u'N';
  key += s->sizeByAttributes ? u'A' : u'N';
  key += image ? u'M' : u'N';
  return key;
}

// The name is the prefix and the rule number in hexadecimal, with every underscore turned into a
// hyphen: prefix "a_" and number 26 give "a-1A". The buffer must hold 256 characters.
void RPXHTML10::ClassName(RPXHTMLObjectStyle* style) const {
  std::u16string name = namePrefix_ + format("%lX", style->ruleNumber);
  for (char16_t& c : name)
    if (c == u'_') c = u'-';
  std::size_t i = 0;
  for (; i < name.size() && i < 255; ++i) style->className[i] = name[i];
  style->className[i] = 0;
}

// The index answers first. Rules that are not in it are found by their key attribute in a walk
// over the root's children, which takes longer as the sheet grows. An empty pointer means that
// this document has no such rule.
RPNodePtr RPXHTML10::FindRule(const std::u16string& key) {
  const auto indexed = rules_->rules.find(key);
  if (indexed != rules_->rules.end()) return indexed->second.element;
  RPNodePtr root;
  if (css_) css_->GetRootElement(&root);
  for (RPNodePtr c = rpXMLFirstChild(root.get()); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_ELEMENT) continue;
    RPStringRef k;
    css_->GetAttribute(c.get(), u"key", &k);
    if (!k.Empty() && k.Str() == key) return c;
  }
  return {};
}

// Accepts just the plain shape of one selector with the expected text followed by declarations as
// the last child. RuleFor relies on that shape when it inserts in front of entry.declarations. A
// rule of another shape is not indexed, but FindRule can still reach it by walking.
void RPXHTML10::IndexRule(const std::u16string& key, const RPNodePtr& rule, const std::u16string& selector) {
  RPNodePtr first = rpXMLFirstChild(rule.get());
  if (!first || rpXMLNodeName(first.get()) != u"selector" || rpXhtmlText(first.get()) != selector) return;
  RPNodePtr declarations = rpXMLNextSibling(first.get());
  if (!declarations || rpXMLNodeName(declarations.get()) != u"declarations" || rpXMLNextSibling(declarations.get()))
    return;
  RPXHTMLRuleTable::Rule& entry = rules_->rules[key];
  entry.element = rule;
  entry.declarations = declarations;
  entry.Add(selector);
}

// Finds or creates the rule for a look and makes the object's selector part of it. Without a
// selectorName the class name is formed from the rule number and stored in the style. The found
// flag is set to 1 when the selector was already there and is otherwise not touched, so the caller
// must initialise it.
HRESULT RPXHTML10::RuleFor(IKV_XMLNode* element, RPXHTMLObjectStyle* s, const char16_t* selectorName,
                           std::int32_t* found) {
  if (!css_ || !cssCurrent_) return E_FAIL;
  // An element of the user's template with declarations of its own gets a
  // rule of its own, keyed by the template's key.
  std::u16string key;
  bool templateKey = false;
  if (templateParser_ && !templateParser_->Key().empty()) {
    key = templateParser_->Key();
    // A template key that already has a rule is used without loading the style again. A new one
    // counts only if the template really declares something; if not, the key is made from the
    // look.
    templateKey = rules_->keys.count(key) != 0;
    if (!templateKey) {
      templateParser_->LoadStyle();
      templateKey = templateParser_->hasStyle;
    }
  }
  if (!templateKey) key = RuleKey(s, rpXMLNodeName(element) == u"img");
  const bool named = selectorName && *selectorName;
  const auto known = rules_->keys.find(key);
  if (known != rules_->keys.end()) {
    // An object of the same look: its selector joins the existing rule.
    const auto indexed = rules_->rules.find(key);
    RPNodePtr rule = FindRule(key);
    if (!rule) return S_OK;
    std::u16string selector;
    if (named) {
      selector = u"." + std::u16string(selectorName);
    } else {
      // The object takes over the number of the existing rule, so its class name equals that of
      // the first object with this look.
      s->ruleNumber = known->second;
      ClassName(s);
      selector = u"." + std::u16string(s->className);
    }
    if (indexed != rules_->rules.end()) {
      // As the walk below: a writer of its own page looks for the selector
      // among the first two only, and both insert in front of the
      // declarations (the rule's last child).
      RPXHTMLRuleTable::Rule& entry = indexed->second;
      // The condition groups as (sharedRules_ || count <= 2) ? set lookup : comparison with the
      // first two. In an own page with selectors .a, .b and .c, a search for .c therefore does not
      // find it and adds it again, just as the walk below would.
      const bool seen = sharedRules_ || entry.count <= 2 ? entry.selectors.count(selector) != 0
                                                         : selector == entry.first || selector == entry.second;
      if (seen) {
        if (found) *found = 1;
        return S_OK;
      }
      RPNodePtr e;
      if (css_->CreateElement(u"selector", &e) < 0 ||
          rule->InsertBefore(e.get(), entry.declarations.get(), nullptr) < 0 ||
          css_->AppendText(e.get(), selector.c_str()) < 0) {
        rules_->rules.erase(indexed);  // the element may hold a selector it does not know of
        ReportError(RP_XHTML_MSG_RULE);
        return E_FAIL;
      }
      // Entered after the document has changed successfully, so the index does not list a selector
      // that is not there.
      entry.Add(selector);
      return S_OK;
    }
    // The slower path for a rule outside the index: it compares selectors until it meets another
    // kind of element, and inserts there so that the selectors stay together in front of the
    // declarations.
    RPNodePtr insertAt;
    std::int32_t compared = 0;
    for (RPNodePtr c = rpXMLFirstChild(rule.get()); c; c = rpXMLNextSibling(c.get())) {
      if (rpXMLNodeName(c.get()) != u"selector") {
        insertAt = c;
        break;
      }
      if (!sharedRules_ && compared == 2) {
        insertAt = rpXhtmlLastChild(rule.get());
        break;
      }
      ++compared;
      if (rpXhtmlText(c.get()) == selector) {
        if (found) *found = 1;
        return S_OK;
      }
    }
    RPNodePtr e;
    if (css_->CreateElement(u"selector", &e) < 0 || rule->InsertBefore(e.get(), insertAt.get(), nullptr) < 0 ||
        css_->AppendText(e.get(), selector.c_str()) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return E_FAIL;
    }
    return S_OK;
  }
  // The number is kept so that later unnamed objects with this key can form the same class name.
  rules_->keys.emplace(key, s->ruleNumber);

  RPNodePtr rule;
  // The key attribute lets FindRule recognise the rule in the document itself, even when the index
  // has no entry for it.
  if (css_->CreateElement(u"rule", &rule) < 0 || css_->SetAttribute(rule.get(), u"key", key.c_str()) < 0 ||
      rpXMLAppendChild(cssCurrent_.get(), rule.get()) < 0) {
    ReportError(RP_XHTML_MSG_RULE);
    return E_FAIL;
  }
  RPNodePtr root = cssCurrent_;
  cssCurrent_ = rule;
  // Leaves cssCurrent_ inside the selector; the text written below returns it to the rule. The
  // declarations element is then opened and stays current, so everything that follows lands in it
  // until root is restored.
  HRESULT hr = AddDeclaration(u"selector", nullptr);
  if (hr < 0) return hr;
  if (!named) ClassName(s);
  const std::u16string selector = u"." + std::u16string(named ? selectorName : s->className);
  if ((hr = AddDeclaration(nullptr, selector.c_str())) < 0) return hr;
  if ((hr = AddDeclaration(u"declarations", nullptr)) < 0) return hr;

  // After the first failure the remaining calls do nothing and hr keeps that error, so it is
  // enough to check it once near the end.
  auto decl = [&](const char16_t* name, const char16_t* value) {
    if (hr >= 0) hr = AddDeclaration(name, value);
  };
  // Background.
  const std::uint32_t reportBack = report_ ? rpResolveColor(static_cast<std::uint32_t>(report_->back.color)) : 0xFFFFFF;
  // A backColor of 0 counts as transparent. A colour equal to the report's background is also
  // written as transparent, unless keepBackground asks for it. With -1 no background is declared
  // at all.
  if (s->transparent || s->backColor == 0) {
    decl(u"background-color", u"transparent");
  } else if (static_cast<std::uint32_t>(s->backColor) == reportBack && !s->keepBackground) {
    decl(u"background-color", u"transparent");
  } else if (s->backColor != -1) {
    decl(u"background-color", ColorText(s->backColor));
    // A coloured background is stretched to fill its container: in width, and in the grid mode
    // also in height. White in a shared grid gets neither, and a picture sized by attributes gets
    // no width.
    if (!s->sizeByAttributes && !(sharedRules_ && gridMode_ && s->backColor == 0xFFFFFF)) decl(u"width", u"100%");
    if (gridMode_ && !(sharedRules_ && s->backColor == 0xFFFFFF)) decl(u"height", u"100%");
  }
  // Overflow.
  if (s->overflowKind == 1) decl(u"overflow", u"scroll");
  else if (s->overflowKind == 2) decl(u"overflow", u"hidden");
  else if (s->overflowKind == 3) decl(u"overflow", u"auto");
  // Font.
  const std::u16string font = s->font;
  if (!font.empty()) {
    if (s->textColor != -1) decl(u"color", ColorText(s->textColor));
    if (compatibleMarkup_) {
      // Split at the first blank: "10pt Times New Roman" gives the size 10pt and the family Times
      // New Roman. A font without a blank gets neither declaration.
      const std::size_t blank = font.find(u' ');
      if (blank != std::u16string::npos) {
        decl(u"font-size", font.substr(0, blank).c_str());
        decl(u"font-family", font.substr(blank + 1).c_str());
      }
    } else {
      decl(u"font", font.c_str());
    }
    // Style and weight must follow the font declaration, because the CSS font shorthand resets
    // both. A weight of 600 is bold, 500 is still normal.
    decl(u"font-style", s->italic ? u"italic" : u"normal");
    decl(u"font-weight", s->fontWeight > 500 ? u"bold" : u"normal");
    // One declaration: a second one would hide the first.
    decl(u"text-decoration", s->underline && s->strikeOut ? u"underline line-through"
                             : s->underline               ? u"underline"
                             : s->strikeOut               ? u"line-through"
                                                          : u"none");
    // Alignment 1 is the far side and 2 the centre; every other value is the near side. Right to
    // left swaps the two sides.
    const char16_t* align = s->alignment == 1   ? (s->rightToLeft ? u"left" : u"right")
                            : s->alignment == 2 ? u"center"
                                                : (s->rightToLeft ? u"right" : u"left");
    decl(u"text-align", align);
    if (s->wordBreakKind == 1) decl(u"word-break", u"break-all");
    else if (s->wordBreakKind == 2) decl(u"word-break", u"keep-all");
    // Comes after the font so that the zero size and line height win over what it sets.
    if (font == u"DUMMY") {
      decl(u"font-size", u"0");
      decl(u"line-height", u"0");
    }
  } else if (s->colorWithoutFont && s->textColor != -1) {
    decl(u"color", ColorText(s->textColor));
  }
  // Border.
  if (!font.empty() || rpXMLNodeName(element) == u"img") {
    const char16_t* style = s->borderKind == 0 ? u"none" : rpCssBorderStyle(s->borderKind);
    if (style) {
      if (!gridMode_) decl(u"border-style", style);
      if (s->borderKind != 0) {
        // A width in pixels takes precedence over the named kinds: a borderWidth of 3 gives 3px,
        // while -1 with kind 2 gives thick. Any other kind writes no width.
        if (s->borderWidth >= 0) {
          decl(u"border-width", (rpXhtmlDecimal(s->borderWidth) + u"px").c_str());
        } else if (s->borderWidthKind >= 0 && s->borderWidthKind <= 2) {
          static const char16_t* const kWidths[] = {u"medium", u"thin", u"thick"};
          decl(u"border-width", kWidths[s->borderWidthKind]);
        }
        if (s->borderColor >= 0) decl(u"border-color", ColorText(s->borderColor));
      }
      // Written after the width above, so it wins in CSS: border kind 2 with a width of 0 gives
      // 0px first and then 0.01in, a visible hairline.
      if (s->borderWidth <= 0 && (s->borderKind == 2 || gridMode_) && !font.empty() && s->borderKind != 0)
        decl(u"border-width", u"0.01in");
    }
  }
  // Applies without a font too, and stands last so that it overrides the style and width written
  // above.
  if (s->borderKind == 9) {
    decl(u"border-style", u"groove");
    decl(u"border-width", u"1px");
  }
  if (hr >= 0) hr = CursorStyle(s->cursorKind);
  if (s->hidden) decl(u"visibility", u"hidden");
  // What the template declares beyond the generated declarations.
  while (hr >= 0 && templateParser_ && templateParser_->hasStyle && !templateParser_->style.empty()) {
    const std::u16string property = templateParser_->style.front().first;
    hr = AddDeclaration(property.c_str(), u"");
  }
  if (hr < 0) return hr;
  cssCurrent_ = root;
  // Indexed only after the rule is complete, since IndexRule checks its shape.
  IndexRule(key, rule, selector);
  return S_OK;
}

// Adds a new rule on each call, without a key, because positions are not shared as looks are. A
// coordinate or size of -1 is left out, and so is a z-index of 0. From right to left, x is the
// distance from the right edge.
HRESULT RPXHTML10::PositionRule(RPXHTMLObjectStyle* s, const char16_t* selector, std::int32_t byId) {
  RPNodePtr rule;
  if (css_->CreateElement(u"rule", &rule) < 0 || rpXMLAppendChild(cssCurrent_.get(), rule.get()) < 0) {
    ReportError(RP_XHTML_MSG_RULE);
    return E_FAIL;
  }
  RPNodePtr root = cssCurrent_;
  cssCurrent_ = rule;
  HRESULT hr = AddDeclaration(u"selector", nullptr);
  const std::u16string text = (byId ? u"#" : u".") + std::u16string(selector ? selector : u"");
  auto decl = [&](const char16_t* name, const char16_t* value) {
    if (hr >= 0) hr = AddDeclaration(name, value);
  };
  decl(nullptr, text.c_str());
  decl(u"declarations", nullptr);
  decl(u"position", s->absolute ? u"absolute" : u"relative");
  if (s->x != -1) decl(s->rightToLeft ? u"right" : u"left", LengthText(s->x));
  if (s->y != -1) decl(u"top", LengthText(s->y));
  if (s->width != -1) {
    if (s->widthInPercent) decl(u"width", (rpXhtmlDecimal(s->width) + u"%").c_str());
    else decl(u"width", LengthText(s->width));
  }
  if (s->height != -1) decl(u"height", LengthText(s->height));
  if (s->zIndex != 0) decl(u"z-index", rpXhtmlDecimal(s->zIndex).c_str());
  if (hr < 0) return hr;
  cssCurrent_ = root;
  return S_OK;
}

// Returns the rule of the tree grid's vertical lines and creates it if it is missing. It checks
// the first declarations and not the last, because VerticalRuleStyle may have added a height at
// the end.
RPNodePtr RPXHTML10::VerticalLineRule() {
  RPNodePtr root;
  if (!css_ || css_->GetRootElement(&root) < 0 || !root) return {};
  // Keyless, its declarations begin as AddVerticalLineRule writes them.
  auto declaration = [](const RPNodePtr& d, const char16_t* name, const char16_t* value) {
    return d && rpXMLNodeName(d.get()) == name && rpXhtmlText(d.get()) == value;
  };
  RPNodePtr first = rpXMLFirstChild(root.get());
  RPNodePtr declarations = rpXhtmlLastChild(first.get());
  RPNodePtr background = rpXMLFirstChild(declarations.get());
  // The empty key matters: a transparent object without a font and with border kind 9 gets a rule
  // from RuleFor that begins with the same two declarations.
  if (first && rpXMLNodeName(first.get()) == u"rule" && rpXhtmlAttribute(first.get(), u"key").empty() &&
      declaration(background, u"background-color", u"transparent") &&
      declaration(rpXMLNextSibling(background.get()), u"border-style", u"groove"))
    return first;
  // AddVerticalLineRule works at cssCurrent_, so the writer's place is saved and restored around
  // it, also when it fails.
  RPNodePtr current = cssCurrent_;
  cssCurrent_ = root;
  const HRESULT hr = AddVerticalLineRule();
  cssCurrent_ = current;
  return hr < 0 ? RPNodePtr() : rpXMLFirstChild(root.get());
}

// Adds one vertical line as a div. Normally its class joins the common line rule and gets a
// position rule of its own. An element identified by the template gets just the position rule,
// selected by its id.
HRESULT RPXHTML10::VerticalRule(std::uint32_t number, RPXHTMLObjectStyle* style, std::uint32_t sharedIndex) {
  const std::u16string name = LineName(u"_vr", number, sharedIndex, u"_0");
  const std::int32_t byId = !sharedRules_ && templateParser_ ? templateParser_->IsIdentified() : 0;
  HRESULT hr = S_OK;
  if (!noStyleSheet_) {
    if (!byId) {
      // After the rule's last selector.
      RPNodePtr rule = VerticalLineRule(), at, selector;
      if (!rule) return E_FAIL;
      for (at = rpXMLFirstChild(rule.get()); at && rpXMLNodeName(at.get()) == u"selector";)
        at = rpXMLNextSibling(at.get());
      if (css_->CreateElement(u"selector", &selector) < 0 || rule->InsertBefore(selector.get(), at.get(), nullptr) < 0 ||
          css_->AppendText(selector.get(), (u"." + name).c_str()) < 0) {
        ReportError(RP_XHTML_MSG_RULE);
        return E_FAIL;
      }
    }
    if (style) {
      // Clearing the sizes leaves width and height to the common rule and VerticalRuleStyle, so
      // the position rule sets the top to 0 and the side distance from x. These changes stay in
      // the caller's style.
      style->width = style->height = -1;
      style->y = 0;
      const bool pixels = report_ && report_->units == 1;
      // Moves the line left by 1 pixel or 20 thousandths of an inch, but not below zero: 20
      // becomes 0 while 19 stays. An unset x of -1 is left alone as well.
      if (pixels && style->x > 0) style->x -= 1;
      else if (!pixels && style->x > 19) style->x -= 20;
      if ((hr = PositionRule(style, name.c_str(), byId)) < 0) return hr;
    }
  }
  RPNodePtr e;
  if ((hr = MakeElement(u"div", &e)) < 0 || (hr = SetAttr(e.get(), u"class", name.c_str())) < 0 ||
      (byId && (hr = SetAttr(e.get(), u"id", name.c_str())) < 0))
    return hr;
  // Appended directly and not through Place, so the line does not become the element that later
  // content goes into.
  RPNodePtr parent = report_ && report_->processing == 9 && fragment_ ? fragment_ : current_;
  if ((hr = rpXMLAppendChild(parent.get(), e.get())) < 0) ReportError(RP_XHTML_MSG_ELEMENT);
  return hr;
}

// Sets the height of the lines. An own sheet adds it to the common line rule. In a shared sheet
// that rule serves other writers too, so a separate rule lists this grid's lines.
HRESULT RPXHTML10::VerticalRuleStyle(std::int32_t height, std::uint32_t count, std::uint32_t sharedIndex) {
  if (noStyleSheet_ || !css_ || !cssCurrent_) return S_OK;
  RPNodePtr root = cssCurrent_;
  HRESULT hr = S_OK;
  if (!sharedRules_) {
    RPNodePtr rule = VerticalLineRule();
    if (!rule) return E_FAIL;
    cssCurrent_ = rpXhtmlLastChild(rule.get());
  } else {
    RPNodePtr rule;
    if (css_->CreateElement(u"rule", &rule) < 0 || rpXMLAppendChild(root.get(), rule.get()) < 0) {
      ReportError(RP_XHTML_MSG_RULE);
      return E_FAIL;
    }
    cssCurrent_ = rule;
    for (std::uint32_t i = 1; i <= count && hr >= 0; ++i) {
      // For prefix p, sharedIndex 3 and a count of 2 the selectors are .p_3_vr1_0 and .p_3_vr2_0.
      const std::u16string selector =
          u"." + namePrefix_ + u"_" + rpXhtmlDecimal(sharedIndex) + u"_vr" + rpXhtmlDecimal(i) + u"_0";
      if ((hr = AddDeclaration(u"selector", nullptr)) >= 0) hr = AddDeclaration(nullptr, selector.c_str());
    }
    if (hr >= 0) hr = AddDeclaration(u"declarations", nullptr);
  }
  const bool pixels = report_ && report_->units == 1;
  // The height is reduced by 1 pixel or 30 thousandths of an inch: 1000 becomes 970 and is written
  // as 0.970in.
  if (hr >= 0) hr = AddDeclaration(u"height", LengthText(height - (pixels ? 1 : 30)));
  if (hr < 0) return hr;
  cssCurrent_ = root;
  return S_OK;
}

// Kinds count from 1, so 4 is "default", the arrow that Button sets for its content. A kind
// outside 1 to 24 writes nothing and still succeeds, so RuleFor can pass any value. The order of
// the table is therefore fixed, and a new name also needs a higher limit.
HRESULT RPXHTML10::CursorStyle(std::int32_t kind) {
  static const char16_t* const kCursors[] = {
      u"all-scroll", u"col-resize", u"crosshair", u"default",  u"hand",      u"help",      u"move",     u"no-drop",
      u"not-allowed", u"pointer",   u"progress",  u"row-resize", u"text",    u"url",       u"vertical-text", u"wait",
      u"n-resize",   u"ne-resize",  u"nw-resize", u"s-resize", u"se-resize", u"sw-resize", u"e-resize", u"w-resize",
  };
  if (kind < 1 || kind > 24) return S_OK;
  return AddDeclaration(u"cursor", kCursors[kind - 1]);
}
