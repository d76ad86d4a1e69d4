// The XSLT builder: the heads of its three documents, their output, the
// helpers the walk and the object generators share, and the handlers of
// the tree styles' icons, containers, group boxes, scripts and buttons.
#include "engine/xhtml/rpxsltbuilder.h"

#include <algorithm>
#include <cstdio>

#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"

using kvp::E_FAIL;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// Digits and letters here are ASCII only, so a digit of another script ends a number just as a
// letter would.
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// The leading decimal number of a text (an optional sign, then digits up
// to the first other character); 0 without digits.
std::int64_t leading_number(const std::u16string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  // The guard inside the loop stops the value growing once it reaches 10^12, so it stays below
  // 10^13 and cannot overflow 64 bits. Further digits are still read but dropped, which is enough
  // for callers that clamp to 32 bits afterwards.
  for (; i < text.size() && is_digit(text[i]); ++i)
    if (value < 1000000000000LL) value = value * 10 + (text[i] - u'0');
  return negative ? -value : value;
}

// The range is symmetric: the lower bound is -2147483647, not -2147483648, so a clamped value can
// be negated without overflow.
std::int32_t clamp32(std::int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<std::int32_t>(v);
}

}  // namespace

// ---------------------------------------------------------------- construction

RPXSLTBuilder::RPXSLTBuilder(RPXSLTPage page) : page_(std::move(page)) {
  // The count multiplies the row position in AddPageRowVariable and bounds the numbers
  // ParseNumberedName takes as in range. With 0, every detail would start at row 0 and not even
  // the name number 0 would be in range.
  if (page_.rowsPerDetail < 1) page_.rowsPerDetail = 1;
  const char16_t* ns = page_.olderDialect ? kXSLWorkingDraftNamespace : kXSLTNamespace;
  RPNodePtr root;
  if (CreateDocument(&sheet_, u"xsl:stylesheet", ns, &root) >= 0 && root) {
    sheetParent_ = root;
    // The xsl prefix is declared on the root as an ordinary attribute too. In the tree styles both
    // icon addresses become global variables. They pass through Literal because a select holds an
    // XPath expression, and a bare address would be parsed as one.
    if (root->SetAttribute(u"version", u"1.0") >= 0 && root->SetAttribute(u"xmlns:xsl", ns) >= 0 && Tree()) {
      RPNodePtr minus, plus;
      if (AppendNew(root.get(), u"xsl:variable", &minus, {{u"name", u"minusicon"}, {u"select", Literal(page_.minusIcon)}}) >= 0)
        AppendNew(root.get(), u"xsl:variable", &plus, {{u"name", u"plusicon"}, {u"select", Literal(page_.plusIcon)}});
    }
  }
  RPNodePtr dataRoot;
  if (CreateDocument(&data_, page_.dataRootName.c_str(), nullptr, &dataRoot) >= 0 && dataRoot) {
    // The data cursor starts on the data root. Handlers append at this cursor, and DataUp never
    // moves it above this element.
    dataNode_ = dataRoot;
    // The address is a pseudo-attribute value of the instruction: its
    // quotes and ampersands go in as references.
    std::u16string href;
    // For example, a"b&c becomes a&quot;b&amp;c. A bare quotation mark would end the href
    // pseudo-attribute early.
    for (char16_t c : page_.styleSheetAddress)
      href += c == u'"' ? u"&quot;" : c == u'&' ? u"&amp;" : std::u16string(1, c);
    const std::u16string pi = u"type=\"text/xsl\" href=\"" + href + u"\"";
    RPNodePtr instruction, documentNode;
    // The instruction goes before the root element because xml-stylesheet is recognized only in
    // the prolog of a document.
    if (data_->CreateProcessingInstruction(u"xml-stylesheet", pi.c_str(), &instruction) >= 0 && instruction &&
        data_->GetDocumentNode(&documentNode) >= 0 && documentNode)
      documentNode->InsertBefore(instruction.get(), dataRoot.get(), nullptr);
  }
  // The div starts without attributes or children; ImportForeground fills in both from the page's
  // node.
  CreateDocument(&fragment_, u"div", nullptr, &fragmentRoot_);
}

RPXSLTBuilder::~RPXSLTBuilder() = default;

// The holder receives the document only after every required step has succeeded. A null holder
// therefore means that creation failed, and the output methods and Make answer E_FAIL on it
// instead of using a half-built document.
HRESULT RPXSLTBuilder::CreateDocument(std::unique_ptr<RPXML>* holder, const char16_t* name, const char16_t* ns,
                                      RPNodePtr* root) {
  holder->reset();
  root->Reset();
  auto doc = std::make_unique<RPXML>();
  if (!doc->Valid() || doc->CreateDocument(ns ? ns : u"", name, nullptr, nullptr, nullptr, root) < 0 || !*root) {
    root->Reset();
    LogFailure(RP_XHTML_MSG_SERVICE);
    return E_FAIL;
  }
  // The root element is the document's only child.
  RPNodePtr documentNode;
  if (doc->GetDocumentNode(&documentNode) >= 0 && documentNode) {
    // The next sibling is fetched before the removal, since a removed node no longer leads to the
    // rest of the list.
    for (RPNodePtr c = rpXMLFirstChild(documentNode.get()); c;) {
      RPNodePtr next = rpXMLNextSibling(c.get());
      if (!rpXhtmlSameNode(c.get(), root->get())) documentNode->RemoveChild(c.get());
      c = next;
    }
  }
  *holder = std::move(doc);
  return S_OK;
}

void RPXSLTBuilder::LogFailure(std::int32_t messageId) { rpXhtmlLogFailure(page_.report, messageId); }

// ---------------------------------------------------------------- output

HRESULT RPXSLTBuilder::SaveStyleSheet(const char16_t* path) {
  return sheet_ ? sheet_->SaveToFile(path, u"UTF-8", 0) : E_FAIL;
}

HRESULT RPXSLTBuilder::SaveData(const char16_t* path) { return data_ ? data_->SaveToFile(path, u"UTF-8", 0) : E_FAIL; }

HRESULT RPXSLTBuilder::GetDataText(std::u16string* out) {
  out->clear();
  if (!data_) return E_FAIL;
  RPStringRef text;
  const HRESULT hr = data_->SaveToString(0, u"UTF-16", &text);
  if (hr >= 0) *out = text.Str();
  return hr;
}

HRESULT RPXSLTBuilder::GetFragmentText(std::u16string* out) {
  out->clear();
  std::int32_t has = 0;
  // A div that carries attributes but no child still counts as empty, so the answer is 1 and the
  // text stays cleared.
  if (!fragment_ || !fragmentRoot_ || fragmentRoot_->HasChildNodes(&has) < 0 || !has) return 1;
  RPStringRef text;
  const HRESULT hr = fragment_->SaveToString(0, u"UTF-16", &text);
  if (hr >= 0) *out = text.Str();
  return hr;
}

// ---------------------------------------------------------------- small helpers

std::u16string RPXSLTBuilder::Decimal(std::int64_t value) { return rpXhtmlDecimal(value); }

// Trailing text is ignored, so "12px" gives 12, and a number beyond 32 bits is clamped rather than
// wrapped.
std::int32_t RPXSLTBuilder::Number(const std::u16string& text) { return clamp32(leading_number(text)); }

// The element belongs to the given document but is not attached to a parent; the caller has to
// place it. If an attribute fails, out still holds the partly built element.
HRESULT RPXSLTBuilder::Make(RPXML* doc, const char16_t* name, RPNodePtr* out,
                            std::initializer_list<std::pair<const char16_t*, std::u16string>> attributes) {
  if (!doc) return E_FAIL;
  HRESULT hr = doc->CreateElement(name, out);
  if (hr < 0) return hr;
  if (!*out) return E_FAIL;
  for (const auto& a : attributes)
    if ((hr = (*out)->SetAttribute(a.first, a.second.c_str())) < 0) return hr;
  return S_OK;
}

// The new element always belongs to the style sheet, so parent must be one of its nodes. Elements
// of the data document are built with Make and appended separately. The attributes are set before
// the element is attached, so a failure there leaves the parent unchanged.
HRESULT RPXSLTBuilder::AppendNew(IKV_XMLNode* parent, const char16_t* name, RPNodePtr* out,
                                 std::initializer_list<std::pair<const char16_t*, std::u16string>> attributes) {
  if (!parent) return E_FAIL;
  const HRESULT hr = Make(sheet_.get(), name, out, attributes);
  return hr < 0 ? hr : rpXMLAppendChild(parent, out->get());
}

HRESULT RPXSLTBuilder::AppendText(RPXML* doc, IKV_XMLNode* parent, const std::u16string& text) {
  if (!doc || !parent) return E_FAIL;
  RPNodePtr t;
  const HRESULT hr = doc->CreateTextNode(text.c_str(), &t);
  return hr < 0 ? hr : rpXMLAppendChild(parent, t.get());
}

// The node stays where it is in the page document; the copy is made for doc and comes back
// unattached, so it can be edited before it is placed.
HRESULT RPXSLTBuilder::Import(RPXML* doc, IKV_XMLNode* node, bool deep, RPNodePtr* out) {
  if (!doc) return E_FAIL;
  return rpXhtmlCopy(doc, node, deep, out);
}

HRESULT RPXSLTBuilder::CopyInto(IKV_XMLNode* parent, IKV_XMLNode* node, bool deep) {
  RPNodePtr copy;
  const HRESULT hr = Import(sheet_.get(), node, deep, &copy);
  // A copy that succeeds but yields no node is not an error: nothing is appended and the success
  // code is passed on.
  return hr < 0 || !copy ? hr : rpXMLAppendChild(parent, copy.get());
}

RPNodePtr RPXSLTBuilder::SheetRoot() {
  RPNodePtr root;
  if (sheet_ && sheet_->GetRootElement(&root) < 0) root.Reset();
  return root;
}

void RPXSLTBuilder::DataUp() {
  RPNodePtr parent = rpXhtmlParent(dataNode_.get());
  // The parent of the root element is the document node, which is not an element, so at the root
  // the cursor stays where it is.
  if (parent && rpXMLNodeType(parent.get()) == KV_XML_ELEMENT) dataNode_ = parent;
}

// XPath 1.0 string literals have no escape character, so the delimiter has to be a quote the value
// does not contain. A value with both kinds is cut at its apostrophes: a'b"c becomes
// concat('a',"'",'b"c').
std::u16string RPXSLTBuilder::Literal(const std::u16string& value) {
  if (value.find(u'\'') == std::u16string::npos) return u"'" + value + u"'";
  if (value.find(u'"') == std::u16string::npos) return u"\"" + value + u"\"";
  // Both kinds: the apostrophes between quotation marks, the rest between
  // apostrophes.
  std::u16string out = u"concat(";
  std::size_t start = 0;
  bool first = true;
  auto add = [&](const std::u16string& p) {
    if (!first) out += u",";
    out += p;
    first = false;
  };
  for (std::size_t at = value.find(u'\''); at != std::u16string::npos; at = value.find(u'\'', start)) {
    // An empty piece, as between two adjacent apostrophes, is skipped. The concat still gets the
    // two arguments it needs, because a value that reaches this point holds at least one
    // apostrophe and one quotation mark.
    if (at > start) add(u"'" + value.substr(start, at - start) + u"'");
    add(u"\"'\"");
    start = at + 1;
  }
  if (start < value.size()) add(u"'" + value.substr(start) + u"'");
  return out + u")";
}

std::u16string RPXSLTBuilder::RowSuffix(std::int32_t offset, bool bandObjectOfTree) const {
  // The braces make the suffix an attribute value template, evaluated for each row during the
  // transformation. In the page-row form, offset 0 gives _{$pagerow} and offset 2 gives
  // _{$pagerow+2}.
  if (bandObjectOfTree) return u"_{../@row}";
  return offset > 0 ? u"_{$pagerow+" + Decimal(offset) + u"}" : u"_{$pagerow}";
}

// ---------------------------------------------------------------- template helpers

HRESULT RPXSLTBuilder::AddPageRowParam(IKV_XMLNode* node) {
  RPNodePtr p;
  // The parameter has no default expression, so it is an empty string unless the caller passes
  // pagerow with xsl:with-param.
  return AppendNew(node, u"xsl:param", &p, {{u"name", u"pagerow"}});
}

HRESULT RPXSLTBuilder::AddPageRowVariable(IKV_XMLNode* node) {
  std::u16string select;
  // In the tree styles the row number comes from the data element itself. Otherwise it is counted
  // from 0 by position: with 3 rows per detail, the second detail has position 2 and gets (2-1)*3
  // = 3, the number of its first row.
  if (Tree()) select = u"@row";
  else if (page_.rowsPerDetail < 2) select = u"position()-1";
  else select = u"(position()-1)*" + Decimal(page_.rowsPerDetail);
  RPNodePtr v;
  return AppendNew(node, u"xsl:variable", &v, {{u"name", u"pagerow"}, {u"select", select}});
}

HRESULT RPXSLTBuilder::AddWithParam(IKV_XMLNode* node, const std::u16string& name, const std::u16string& select) {
  RPNodePtr w;
  return AppendNew(node, u"xsl:with-param", &w, {{u"name", name}, {u"select", select}});
}

HRESULT RPXSLTBuilder::AddRowTest(IKV_XMLNode* node, const std::u16string& text, bool tabRow) {
  RPNodePtr test;
  // The text is written only for the row that matches the offset last given to SetRowOffset.
  // Values that differ by row can so sit in one template as a series of tests.
  const HRESULT hr =
      AppendNew(node, u"xsl:if", &test, {{u"test", (tabRow ? u"$tabrow=" : u"$pagerow=") + rowOffsetText_}});
  return hr < 0 ? hr : AppendText(sheet_.get(), test.get(), text);
}

HRESULT RPXSLTBuilder::AddSelectedTest(IKV_XMLNode* element, RPNodePtr* cursor, const std::u16string& test) {
  // The element becomes a child of the node the cursor was on, and the cursor then moves down to
  // it. A caller that wants siblings has to set the cursor back to the parent between calls.
  HRESULT hr = rpXMLAppendChild(cursor->get(), element);
  if (hr < 0) return hr;
  cursor->Assign(element);
  RPNodePtr condition, attribute;
  // XSLT 1.0 allows an attribute to be added only before the children of its element, so the
  // element's own content must be appended after this call. The default test, not(node()), holds
  // when the context node is empty.
  if ((hr = AppendNew(element, u"xsl:if", &condition, {{u"test", test.empty() ? u"not(node())" : test}})) < 0 ||
      (hr = AppendNew(condition.get(), u"xsl:attribute", &attribute, {{u"name", u"selected"}})) < 0)
    return hr;
  return AppendText(sheet_.get(), attribute.get(), u"selected");
}

HRESULT RPXSLTBuilder::AddNotInOptionFallback(IKV_XMLNode* node) {
  RPNodePtr condition, option, value;
  HRESULT hr;
  // The test compares with the string 'true', not with a boolean. Both $notinoption and $elect
  // must be in scope in the template that receives this block.
  if ((hr = AppendNew(node, u"xsl:if", &condition, {{u"test", u"$notinoption='true'"}})) < 0 ||
      (hr = AppendNew(condition.get(), u"option", &option, {{u"value", u"{$elect}"}, {u"selected", u"selected"}})) < 0)
    return hr;
  return AppendNew(option.get(), u"xsl:value-of", &value, {{u"select", u"$elect"}});
}

// The search covers only the direct children of sheetParent_, so callers that want a top-level
// template point sheetParent_ at the root first. A missing template still answers S_OK; the caller
// must check out.
HRESULT RPXSLTBuilder::FindTemplate(const std::u16string& text, RPNodePtr* out) {
  out->Reset();
  RPNodePtr found;
  for (RPNodePtr c = rpXMLFirstChild(sheetParent_.get()); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) != KV_XML_ELEMENT) continue;
    std::u16string value = rpXhtmlAttribute(c.get(), u"match");
    // The name counts only when match is absent or empty. A child with a different match is not
    // found by its name.
    if (value.empty()) value = rpXhtmlAttribute(c.get(), u"name");
    if (!value.empty() && value == text) found = c;  // the last one wins
  }
  *out = found;
  return S_OK;
}

// The split is at the last underscore, so "ab_c_12" gives "ab_c" and "12". Without an underscore
// both outputs are left untouched; with one they are written even when the answer is 0.
std::int32_t RPXSLTBuilder::SplitNumberedName(const std::u16string& text, std::u16string* prefix,
                                              std::u16string* suffix) {
  const std::size_t at = text.rfind(u'_');
  if (at == std::u16string::npos) return 0;
  *prefix = text.substr(0, at);
  *suffix = text.substr(at + 1);
  // A leading number of 0 is ambiguous, since a suffix without digits gives it too. Only the exact
  // suffix "0" is taken as a real zero, so "x_00" is not numbered, while "x_12b" is.
  return leading_number(*suffix) == 0 && *suffix != u"0" ? 0 : 1;
}

std::int32_t RPXSLTBuilder::ParseNumberedName(const std::u16string& text, std::u16string* prefix, bool* inRange) {
  *inRange = false;
  std::u16string suffix;
  const std::size_t at = text.rfind(u'_');
  if (at == std::u16string::npos) return 0;
  SplitNumberedName(text, prefix, &suffix);
  // The suffix and its number are kept as soon as there is an underscore, even if the name then
  // turns out not to be numbered. A name without an underscore leaves the earlier values standing.
  suffixText_ = suffix;
  nameNumber_ = clamp32(leading_number(suffix));
  // With 2 rows per detail, "x_1" is numbered and in range, while "x_2" is numbered but belongs to
  // a later detail.
  if (nameNumber_ == 0 && suffix != u"0") return 0;
  *inRange = nameNumber_ < page_.rowsPerDetail;
  return 1;
}

std::u16string RPXSLTBuilder::GetShortElementName(const std::u16string& key) {
  // A key keeps its first name for the life of the builder, so repeated rows do not use up
  // numbers.
  auto it = elementNames_.find(key);
  if (it != elementNames_.end()) return it->second;
  const std::u16string name = u"c" + Decimal(++elementCounter_);
  elementNames_.emplace(key, name);
  return name;
}

// Replaces the row references in an element's attributes with fixed numbers. With row="4", the
// value "x_{@row+2}" becomes "x_6". The element's own row text stays in rowText_, where
// AddRowImageSource and AddDetailScript read it for their page-row tests, so calling this on
// another node changes what they write.
HRESULT RPXSLTBuilder::ResolveRowOffsets(IKV_XMLNode* node) {
  if (rpXMLNodeType(node) != KV_XML_ELEMENT) return S_OK;
  rowText_ = rpXhtmlAttribute(node, u"row");
  std::int64_t row = 0;
  HRESULT hr;
  if (!rowText_.empty()) {
    row = leading_number(rowText_);
    if ((hr = rpXhtmlRemoveAttribute(node, u"row")) < 0) return hr;
  } else {
    rowText_ = u"0";
  }
  for (const RPXMLAttribute& a : rpXMLAttributes(node)) {
    // Only references with a plus sign match; a plain "{@row}" is left for the transformation. One
    // reference is replaced in each attribute value, and a value without the closing brace is left
    // alone.
    std::size_t at = a.value.find(u"{@row+"), length = 6;
    if (at == std::u16string::npos) at = a.value.find(u"{../@row+"), length = 9;
    if (at == std::u16string::npos) continue;
    const std::size_t close = a.value.find(u'}', at + length);
    if (close == std::u16string::npos) continue;
    const std::int64_t k = leading_number(a.value.substr(at + length, close - at - length));
    const std::u16string value = a.value.substr(0, at) + Decimal(row + k) + a.value.substr(close + 1);
    if ((hr = node->SetAttribute(a.name.c_str(), value.c_str())) < 0) return hr;
  }
  return S_OK;
}

// In a style sheet, braces in the attributes of a literal element enclose XPath expressions, so
// markup that merely contains braces has to be escaped. Only values that begin with a brace are
// treated, and not those that begin with "{$". Thus "{a}" becomes "{{a}}", while "x_{$pagerow}"
// stays as it is.
HRESULT RPXSLTBuilder::EscapeBraces(IKV_XMLNode* node, bool deep) {
  if (rpXMLNodeType(node) != KV_XML_ELEMENT) return S_OK;
  HRESULT hr;
  for (const RPXMLAttribute& a : rpXMLAttributes(node)) {
    if (a.value.empty() || a.value[0] != u'{' || (a.value.size() > 1 && a.value[1] == u'$')) continue;
    // Every brace is doubled, so that the value is written as it stands
    // (the whole value wrapped once would end the template at a brace
    // inside it), but for the data references inside it ("{../@row+1}",
    // "{$pagerow}"), which the transformation fills in.
    std::u16string literal;
    const std::u16string& v = a.value;
    for (std::size_t i = 0; i < v.size(); ++i) {
      // For a brace at the very end, i + 1 equals the size, which compare accepts as an empty
      // rest, so the test is false and does not throw. In "{b {@row} c}" only the inner brace is a
      // reference, and the result is "{{b {@row} c}}".
      const bool reference = v[i] == u'{' && (v.compare(i + 1, 3, u"../") == 0 || v.compare(i + 1, 1, u"@") == 0 ||
                                              v.compare(i + 1, 1, u"$") == 0);
      const std::size_t end = reference ? v.find(u'}', i) : std::u16string::npos;
      // A reference without a closing brace is treated as plain text and its brace is doubled.
      if (end != std::u16string::npos) {
        literal += v.substr(i, end - i + 1);
        i = end;
        continue;
      }
      literal += v[i];
      if (v[i] == u'{' || v[i] == u'}') literal += v[i];
    }
    if ((hr = node->SetAttribute(a.name.c_str(), literal.c_str())) < 0) return hr;
  }
  if (deep)
    for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
      if ((hr = EscapeBraces(c.get(), true)) < 0) return hr;
  return S_OK;
}

// Fills up a short last page with empty detail elements that repeat the last row's number. With
// one row per detail and a page size of 10, rows 20 to 24 give a count of 5, so five details with
// row 24 are added. A short first page, such as rows 0 to 4, stays as it is because its last row
// is below the total.
HRESULT RPXSLTBuilder::PadLastPage() {
  if (page_.pageSize <= 0) return S_OK;
  const std::int64_t total = static_cast<std::int64_t>(page_.rowsPerDetail) * page_.pageSize;
  const std::int64_t count = static_cast<std::int64_t>(lastRow_) - firstRow_ + 1;
  if (lastRow_ < total || count >= total) return S_OK;
  for (std::int64_t i = count; i < total; ++i) {
    RPNodePtr detail;
    HRESULT hr = Make(data_.get(), u"detail", &detail, {{u"row", Decimal(lastRow_)}});
    if (hr < 0 || (hr = rpXMLAppendChild(dataNode_.get(), detail.get())) < 0) return hr;
  }
  return S_OK;
}

// Moves the last slot of the last detail into a detail of its own, numbered -1. The slot is
// recognized by the final character of the element names: from a1 b1 a2 b2, the elements b2 and a2
// move and become b1 and a1, and the loop ends at the old b1.
HRESULT RPXSLTBuilder::SplitLastDetail() {
  RPNodePtr root;
  HRESULT hr = data_ ? data_->GetRootElement(&root) : E_FAIL;
  if (hr < 0 || !root) return E_FAIL;
  RPNodePtr old, following;
  for (RPNodePtr c = rpXMLFirstChild(root.get()); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT && rpXMLNodeName(c.get()) == u"detail") old = c;
  if (!old) return 1;  // no detail to split
  following = rpXMLNextSibling(old.get());
  RPNodePtr detail;
  if ((hr = Make(data_.get(), u"detail", &detail, {{u"row", u"-1"}})) < 0 ||
      (hr = root->InsertBefore(detail.get(), following.get(), nullptr)) < 0)
    return hr;
  char16_t last = 0;
  RPNodePtr placed;
  for (;;) {
    RPNodePtr child = rpXhtmlLastChild(old.get());
    // Elements marked gob="text" are passed over and stay in the old detail.
    while (child && rpXMLNodeType(child.get()) == KV_XML_ELEMENT && rpXhtmlAttribute(child.get(), u"gob") == u"text")
      child = rpXhtmlPreviousSibling(child.get());
    if (!child || rpXMLNodeType(child.get()) != KV_XML_ELEMENT) break;
    std::u16string name = rpXMLNodeName(child.get());
    if (last && name.back() != last) break;
    last = name.back();
    // The moved element becomes the first slot of its new detail, so its name takes the ending 1.
    // It is rebuilt from its name and text; attributes and child elements are not carried over.
    name.back() = u'1';
    RPNodePtr moved;
    if ((hr = Make(data_.get(), name.c_str(), &moved)) < 0) return hr;
    const std::u16string value = rpXhtmlText(child.get());
    if (!value.empty() && (hr = AppendText(data_.get(), moved.get(), value)) < 0) return hr;
    if ((hr = old->RemoveChild(child.get())) < 0) return hr;
    // The children are taken from last to first, so each goes before the one placed previously,
    // which keeps their original order.
    if ((hr = detail->InsertBefore(moved.get(), placed.get(), nullptr)) < 0) return hr;
    placed = moved;
  }
  return S_OK;
}

// ---------------------------------------------------------------- fragment and tree handlers

HRESULT RPXSLTBuilder::ImportForeground(IKV_XMLNode* node) {
  if (!fragmentRoot_) return E_FAIL;
  RPNodePtr copy;
  HRESULT hr = Import(fragment_.get(), node, true, &copy);
  if (hr < 0 || !copy) return hr < 0 ? hr : E_FAIL;
  // Row references are resolved on the copy, not the page node, and before its attributes go to
  // the div, so the row attribute does not reach the fragment. Below, the direct children are
  // resolved too, but not their descendants.
  if ((hr = ResolveRowOffsets(copy.get())) < 0) return hr;
  for (const RPXMLAttribute& a : rpXMLAttributes(copy.get()))
    if ((hr = fragmentRoot_->SetAttribute(a.name.c_str(), a.value.c_str())) < 0) return hr;
  for (RPNodePtr c = rpXMLFirstChild(copy.get()); c;) {
    // Appending moves the child out of the copy, so its next sibling has to be read first.
    RPNodePtr next = rpXMLNextSibling(c.get());
    if ((hr = ResolveRowOffsets(c.get())) < 0 || (hr = rpXMLAppendChild(fragmentRoot_.get(), c.get())) < 0) return hr;
    c = next;
  }
  return S_OK;
}

HRESULT RPXSLTBuilder::AddTreeToggleIcon(IKV_XMLNode* node) {
  const std::u16string id = rpXhtmlAttribute(node, u"id");
  if (id.empty()) return E_FAIL;
  std::u16string prefix, key, letters;
  bool inRange = false;
  const bool numbered = ParseNumberedName(id, &prefix, &inRange) == 1;
  // The icon's key is cut from the end of the prefix: up to four letters, then the digits. For
  // "x_minus2_7" the prefix is "x_minus2", the letters are "minu" and the key is "minu2".
  if (numbered) {
    std::size_t end = prefix.size(), digits = end;
    while (digits > 0 && is_digit(prefix[digits - 1])) --digits;
    std::size_t start = digits;
    while (start > 0 && is_letter(prefix[start - 1])) --start;
    letters = prefix.substr(start, digits - start).substr(0, 4);
    key = letters + prefix.substr(digits, end - digits);
  }
  HRESULT hr;
  // The icon templates are built only while the first row is being written; later rows reuse them.
  if (firstRow_ == lastRow_ && numbered) {
    RPNodePtr current = rpXhtmlParent(sheetParent_.get());
    RPNodePtr holder = rpXhtmlParent(current.get());
    RPNodePtr target;
    // A plus or minus icon opens a new named template just before the current one. Other icons
    // join a template made earlier: after plus and then minus, the nearest previous sibling is the
    // minus template and the one before it, used for "clps", is the plus template. This relies on
    // the icons arriving in that order.
    if (letters == u"plus" || letters == u"minu") {
      if ((hr = Make(sheet_.get(), u"xsl:template", &target, {{u"name", key}})) < 0) return hr;
      if (!holder) return E_FAIL;
      if ((hr = holder->InsertBefore(target.get(), current.get(), nullptr)) < 0) return hr;
    } else {
      target = rpXhtmlPreviousSibling(current.get());
      if (letters == u"clps" && target) target = rpXhtmlPreviousSibling(target.get());
    }
    if (target) {
      RPNodePtr copy;
      if ((hr = Import(sheet_.get(), node, false, &copy)) < 0 ||
          (hr = copy->SetAttribute(u"id", (prefix + u"_{@row}").c_str())) < 0 || (hr = EscapeBraces(copy.get(), false)) < 0 ||
          (hr = rpXMLAppendChild(target.get(), copy.get())) < 0)
        return hr;
    }
  }
  // The flag lets only the first icon write the call until it is cleared again, so the remaining
  // icons of the band do not repeat it.
  if (!callTemplate_) {
    callTemplate_ = true;
    // The band shows the icons of its node's state: an open node the
    // minus and expanded-node icons, a closed one the plus and
    // collapsed-node icons.
    const bool open = std::find(page_.expandedNodes.begin(), page_.expandedNodes.end(), treeNode_) !=
                      page_.expandedNodes.end();
    std::u16string name = key.empty() ? id : key;
    // The call is chosen by the node's state, not by the icon that triggered it: key "minu2" gives
    // "minu2" for an open node and "plus2" for a closed one.
    if (!key.empty()) name = (open ? u"minu" : u"plus") + key.substr(letters.size());
    RPNodePtr call;
    if ((hr = AppendNew(sheetParent_.get(), u"xsl:call-template", &call, {{u"name", name}})) < 0) return hr;
    if (open)
      if (RPNodePtr band = rpXhtmlParent(sheetParent_.get())) openNodes_.push_back(band);
  }
  return S_OK;
}

RPNodePtr RPXSLTBuilder::DetailContainer() {
  RPNodePtr saved = sheetParent_, detail;
  // FindTemplate searches below sheetParent_, so that is moved to the root for the call and put
  // back at once; otherwise later output would land at the top level.
  sheetParent_ = SheetRoot();
  FindTemplate(u"detail", &detail);
  sheetParent_ = saved;
  return detail ? rpXhtmlLastChild(detail.get()) : RPNodePtr();
}

// Gathers an image source that differs by row into one img element. The first row creates the img
// with an xsl:attribute for src; each later row finds that attribute and adds its own test of
// $pagerow to it.
HRESULT RPXSLTBuilder::AddRowImageSource(IKV_XMLNode* node) {
  const std::u16string id = rpXhtmlAttribute(node, u"id");
  const bool icon = !id.empty();
  if (icon) {
    // The name is expected after the object name and one separator: with object name "pg", the id
    // "pg_expdicon3" is compared from position 3. The min keeps the position within a short id,
    // since compare throws beyond the end.
    if (id.compare(std::min(id.size(), page_.objectName.size() + 1), 8, u"expdicon") != 0 || !page_.expandedIconPerRow)
      return E_FAIL;
  } else if (rpXhtmlAttribute(node, u"colsrc").empty()) {
    return E_FAIL;
  }
  const std::u16string src = rpXhtmlAttribute(node, u"src");
  RPNodePtr container = DetailContainer();
  if (!container || src.empty() || rpXMLNodeType(container.get()) != KV_XML_ELEMENT) return E_FAIL;
  // The copy from an earlier row is looked for where it was inserted: an icon as the first child
  // of the container, a column image as the last.
  RPNodePtr copy = icon ? rpXMLFirstChild(container.get()) : rpXhtmlLastChild(container.get());
  RPNodePtr target;
  if (copy && rpXMLNodeType(copy.get()) == KV_XML_ELEMENT && rpXMLNodeName(copy.get()) == u"img")
    for (RPNodePtr c = rpXMLFirstChild(copy.get()); c && !target; c = rpXMLNextSibling(c.get()))
      if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT && rpXhtmlAttribute(c.get(), u"name") == u"src") target = c;
  HRESULT hr;
  if (!target) {
    // The fixed src is removed because the xsl:attribute supplies it by row. For a column image
    // the class loses its row number as well, since one element now stands for all rows.
    if ((hr = Import(sheet_.get(), node, false, &copy)) < 0 || (hr = rpXhtmlRemoveAttribute(copy.get(), u"src")) < 0)
      return hr;
    if (!icon) {
      if ((hr = rpXhtmlRemoveAttribute(copy.get(), u"colsrc")) < 0) return hr;
      std::u16string prefix, suffix;
      const std::u16string cls = rpXhtmlAttribute(copy.get(), u"class");
      if (SplitNumberedName(cls, &prefix, &suffix) && (hr = copy->SetAttribute(u"class", prefix.c_str())) < 0)
        return hr;
    }
    // An expanded-node icon stays the container's first child, where the
    // next row finds it.
    RPNodePtr before = icon ? rpXMLFirstChild(container.get()) : RPNodePtr();
    if ((hr = container->InsertBefore(copy.get(), before.get(), nullptr)) < 0 ||
        (hr = AppendNew(copy.get(), u"xsl:attribute", &target, {{u"name", u"src"}})) < 0)
      return hr;
  }
  RPNodePtr condition;
  if ((hr = AppendNew(target.get(), u"xsl:if", &condition, {{u"test", u"$pagerow=" + rowText_}})) < 0) return hr;
  return AppendText(sheet_.get(), condition.get(), src);
}

HRESULT RPXSLTBuilder::AddDetailContainer(IKV_XMLNode* node, RPNodePtr* newParent) {
  newParent->Reset();
  std::u16string prefix;
  bool inRange = false;
  const std::u16string cls = rpXhtmlAttribute(node, u"class");
  if (cls.empty() || ParseNumberedName(cls, &prefix, &inRange) != 1) return E_FAIL;
  // A row beyond the first detail's slots succeeds without a new parent: nothing is added to the
  // style sheet, and the caller must expect newParent to be empty.
  if (!inRange) return S_OK;
  classes_.insert(prefix);
  RPNodePtr copy;
  HRESULT hr;
  if ((hr = Import(sheet_.get(), node, false, &copy)) < 0 || (hr = copy->SetAttribute(u"class", prefix.c_str())) < 0 ||
      (hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(sheetParent_.get(), copy.get())) < 0)
    return hr;
  *newParent = copy;
  return S_OK;
}

HRESULT RPXSLTBuilder::AddFieldSet(IKV_XMLNode* node) {
  std::u16string prefix;
  bool inRange = false;
  const std::u16string cls = rpXhtmlAttribute(node, u"class");
  if (cls.empty() || ParseNumberedName(cls, &prefix, &inRange) != 1) return E_FAIL;
  classes_.insert(prefix);
  RPNodePtr copy;
  HRESULT hr;
  if ((hr = Import(sheet_.get(), node, true, &copy)) < 0 || (hr = copy->SetAttribute(u"class", prefix.c_str())) < 0 ||
      (hr = EscapeBraces(copy.get(), false)) < 0)
    return hr;
  // The first child leaves the page node only after the deep copy has taken it, so the style sheet
  // keeps it while the page node goes on without it.
  if (RPNodePtr first = rpXMLFirstChild(node); first && (hr = node->RemoveChild(first.get())) < 0) return hr;
  if (RPNodePtr first = rpXMLFirstChild(copy.get()); first && rpXMLNodeType(first.get()) == KV_XML_ELEMENT) {
    const std::u16string inner = rpXhtmlAttribute(first.get(), u"class");
    const std::size_t at = inner.rfind(u'_');
    // The inner class is cut at its last underscore whether or not a number follows, unlike the
    // outer class, which must be numbered.
    if (at != std::u16string::npos && (hr = first->SetAttribute(u"class", inner.substr(0, at).c_str())) < 0) return hr;
  }
  return rpXMLAppendChild(sheetParent_.get(), copy.get());
}

HRESULT RPXSLTBuilder::AddDetailScript(IKV_XMLNode* node) {
  if (rpXhtmlAttribute(node, u"__kvband") != u"detail") return E_FAIL;
  RPNodePtr container = DetailContainer();
  if (!container) return E_FAIL;
  RPNodePtr condition, copy;
  HRESULT hr;
  // The script is written only for the row held in rowText_, so that must already be this script's
  // row. The band marker is taken off the copy to keep it out of the output. Brace escaping
  // reaches attributes at every depth but not the script text, where XSLT gives braces no meaning.
  if ((hr = AppendNew(container.get(), u"xsl:if", &condition, {{u"test", u"$pagerow=" + rowText_}})) < 0 ||
      (hr = Import(sheet_.get(), node, true, &copy)) < 0 || (hr = rpXhtmlRemoveAttribute(copy.get(), u"__kvband")) < 0 ||
      (hr = EscapeBraces(copy.get(), true)) < 0)
    return hr;
  return rpXMLAppendChild(condition.get(), copy.get());
}

HRESULT RPXSLTBuilder::AddDetailButton(IKV_XMLNode* node) {
  if (rpXhtmlAttribute(node, u"__kvband") != u"detail") return E_FAIL;
  HRESULT hr = rpXhtmlRemoveAttribute(node, u"__kvband");
  if (hr < 0) return hr;
  const std::u16string id = rpXhtmlAttribute(node, u"id");
  const bool byId = !id.empty();
  const std::u16string key = byId ? id : rpXhtmlAttribute(node, u"class");
  const std::u16string name = rpXhtmlAttribute(node, u"name");
  std::u16string prefix;
  bool inRange = false;
  const bool numbered = ParseNumberedName(key, &prefix, &inRange) == 1;
  // A numbered button outside the first detail's slots normally has its template already. One is
  // still made if none exists for its prefix, so a button that first appears in a later row is not
  // lost.
  bool make = !numbered || inRange;
  if (!make) {
    RPNodePtr saved = sheetParent_, existing;
    sheetParent_ = SheetRoot();
    FindTemplate(prefix, &existing);
    sheetParent_ = saved;
    make = !existing;
  }
  if (make) {
    RPNodePtr tmpl, copy;
    if ((hr = Make(sheet_.get(), u"xsl:template", &tmpl)) < 0) return hr;
    // A numbered button's id, class or name refers to $pagerow, which would be undefined in the
    // template without this parameter.
    if (numbered && (hr = AddPageRowParam(tmpl.get())) < 0) return hr;
    if ((hr = Import(sheet_.get(), node, false, &copy)) < 0) return hr;
    if (numbered) {
      const std::u16string relative = prefix + u"_{$pagerow}";
      // The row-relative name goes back into the attribute that supplied the key, so "btn_3" in
      // the class becomes "btn_{$pagerow}" there.
      if ((hr = copy->SetAttribute(byId ? u"id" : u"class", relative.c_str())) < 0) return hr;
      if (!name.empty() && (hr = copy->SetAttribute(u"name", relative.c_str())) < 0) return hr;
    }
    if ((hr = EscapeBraces(copy.get(), false)) < 0 || (hr = rpXMLAppendChild(tmpl.get(), copy.get())) < 0 ||
        (hr = tmpl->SetAttribute(u"match", (numbered ? prefix : name).c_str())) < 0 ||
        (hr = rpXMLAppendChild(sheetParent_.get(), tmpl.get())) < 0)
      return hr;
  }
  // The data element carries the same name the template matches, which is how the transformation
  // brings the two together. It is added for every row, even when no template was made; a button
  // without a name gets none.
  if (!name.empty()) {
    RPNodePtr data;
    if ((hr = Make(data_.get(), (numbered ? prefix : name).c_str(), &data)) < 0 ||
        (hr = rpXMLAppendChild(dataNode_.get(), data.get())) < 0)
      return hr;
  }
  return S_OK;
}
