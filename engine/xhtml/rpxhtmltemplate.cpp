/*
 * Finds the XHTML template an instance names, parses it, and merges the attributes of its matching
 * element into the elements generated for a page. The parser object holds the parsed document, the
 * search key and the last match, so Parse and then SetKey with a non-empty text must come before
 * LoadStyle, GetExtraAttributes or ApplyTemplate. ApplyTemplate walks the page tree, takes a
 * stripped copy of the template element from GetExtraAttributes and hands it to MergeControl,
 * which also reads match_, left by that lookup, for labels and siblings. A merge that changes the
 * kind of control answers RP_XHTML_TEMPLATE_STOP, which ends the walk among that control's
 * siblings.
 */
#include "engine/xhtml/rpxhtmltemplate.h"

#include <string>

#include "base/memory/kvstg.h"
#include "base/services/services.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpattr.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"

using kvp::E_FAIL;
using kvp::E_INVALIDARG;
using kvp::HRESULT;
using kvp::S_OK;

namespace {

// A null object, a failed read and a null text all come back as the empty string, so callers need
// only test for empty.
std::u16string text_of(ISH_String* s) {
  const char16_t* t = nullptr;
  return s && s->GetText(&t) >= 0 && t ? std::u16string(t) : std::u16string();
}

// The value of a node beside a control: its label.
std::u16string label_beside(IKV_XMLNode* element) {
  // The node after the control wins; the one before it is read only when the following one has no
  // value.
  const std::u16string next = rpXMLNodeValue(rpXMLNextSibling(element).get());
  return next.empty() ? rpXMLNodeValue(rpXhtmlPreviousSibling(element).get()) : next;
}

// The element's parent when its class is the element's name.
RPNodePtr group_of(IKV_XMLNode* element, const std::u16string& name) {
  RPNodePtr parent = rpXhtmlParent(element);
  if (name.empty() || rpXMLNodeType(parent.get()) != KV_XML_ELEMENT || rpXhtmlAttribute(parent.get(), u"class") != name)
    return {};
  return parent;
}

}  // namespace

// Null means no template applies: no instance, no XHTML list, an empty name, or a name that no
// template in the list bears exactly.
IRP_ExportDataXHTMLTemplate* rpFindXHTMLTemplate(RPInstance* instance) {
  if (!instance) return nullptr;
  RPInstance* source = instance;
  // Here the list comes from the crosstab source, while the name expression below is still
  // evaluated against the instance passed in.
  if (instance->processing == 4 && instance->crosstabSource) source = static_cast<RPInstance*>(instance->crosstabSource);
  auto* head = static_cast<IRP_DataTemplateList*>(source->exportTemplates);
  IRP_DataTemplateList* list = head ? head->FindListByKind(RP_LIST_XHTML) : nullptr;
  if (!list) return nullptr;
  std::u16string name;
  // A name given as an expression takes precedence over the fixed name of the list; the fixed name
  // is not tried when the expression yields nothing.
  if (auto* chained = dynamic_cast<CRP_DataTemplateList*>(list); chained && chained->UseTemplateValue()) {
    const char16_t* text = rpEvalStringAttr(instance, chained->UseTemplateValue());
    name = text ? text : u"";
  } else {
    name = text_of(list->GetUseTemplateName());
  }
  if (name.empty()) return nullptr;
  for (auto* t = static_cast<IRP_ExportDataXHTMLTemplate*>(list->GetFirstTemplate()); t;) {
    if (text_of(t->GetName()) == name) return t;
    IRP_ExportDataXHTMLTemplate* next = nullptr;
    t->GetNext(&next);
    t = next;
  }
  return nullptr;
}

// ---------------------------------------------------------------- parsing

HRESULT RPXHTMLTemplateParser::Parse(IRP_ExportDataXHTMLTemplate* xhtmlTemplate) {
  if (!xhtmlTemplate) return E_INVALIDARG;
  document_ = std::make_unique<RPXML>();
  if (!document_->Valid()) {
    ReportError(RP_XHTML_MSG_SERVICE);
    return E_FAIL;
  }
  // A template without text is loaded as an empty string, so it is the document's own load or the
  // root check below that decides whether it fails.
  const std::u16string text = text_of(xhtmlTemplate->GetXHTML());
  if (document_->LoadString(text.c_str()) < 0) {
    RPStringRef error;
    document_->GetErrorText(&error);
    // Kept for ReportError, which prefers this parser text to the general message.
    errorText_ = error.Str();
    ReportError(RP_XHTML_MSG_ASCEND);
    return E_FAIL;
  }
  RPNodePtr root;
  if (document_->GetRootElement(&root) < 0 || !root) {
    ReportError(RP_XHTML_MSG_ASCEND);
    return kvp::E_UNEXPECTED;
  }
  // The outcome of the name check is the outcome of Parse, so a root whose name lacks the expected
  // suffix fails here although the text is well formed.
  return ReadRowpaneName();
}

// Takes what stands before "_dataForm" in the root's name: "Orders_dataForm" gives "Orders". No
// name at all, or nothing before the suffix, is a success that leaves no rowpane name; a name
// without the suffix is E_FAIL.
HRESULT RPXHTMLTemplateParser::ReadRowpaneName() {
  if (!document_) return S_OK;
  RPNodePtr root;
  const HRESULT hr = document_->GetRootElement(&root);
  if (hr < 0) return hr;
  const std::u16string name = rpXhtmlAttribute(root.get(), u"name");
  if (name.empty()) return S_OK;
  const std::size_t at = name.find(u"_dataForm");
  if (at == std::u16string::npos) return E_FAIL;
  if (at == 0) return S_OK;
  rowpaneName_ = name.substr(0, at);
  hasRowpaneName_ = true;
  return S_OK;
}

// The pointer refers to the parser's own string and holds only as long as the parser lives and
// that string is unchanged.
const char16_t* RPXHTMLTemplateParser::GetRowpaneName() { return hasRowpaneName_ ? rowpaneName_.c_str() : nullptr; }

// A null text leaves the key empty, and the searching methods then refuse to run with
// E_INVALIDARG.
void RPXHTMLTemplateParser::SetKey(const char16_t* text, std::int32_t inDetail, std::int32_t rowOnPage) {
  hasKey_ = text != nullptr;
  key_ = text ? text : u"";
  inDetail_ = inDetail;
  rowOnPage_ = rowOnPage;
}

std::u16string RPXHTMLTemplateParser::Attribute(IKV_XMLNode* element, const char16_t* name) {
  return rpXhtmlAttribute(element, name);
}

// Compares the key with the attribute chosen by mode; any mode but 1, 2 and 3 accepts a match on
// name, src, or id or class. An absent attribute never matches.
bool RPXHTMLTemplateParser::Matches(IKV_XMLNode* e, std::int32_t mode) {
  auto is = [&](const char16_t* name) {
    const std::u16string v = Attribute(e, name);
    return !v.empty() && v == key_;
  };
  // The class counts only when the element has no id: with id "a" and class "b", the key "b" does
  // not match.
  auto idOrClass = [&]() { return Attribute(e, u"id").empty() ? is(u"class") : is(u"id"); };
  switch (mode) {
    case 1: return is(u"name");
    case 2: return is(u"src");
    case 3: return idOrClass();
    default: return is(u"name") || is(u"src") || idOrClass();
  }
}

// Depth first in document order, so the first match wins and an outer element comes before those
// inside it. Finding nothing is S_OK with an empty out; callers must test the node as well as the
// result.
HRESULT RPXHTMLTemplateParser::FindElement(IKV_XMLNode* node, RPNodePtr* out, std::int32_t mode) {
  if (key_.empty() || !node || !out) return E_INVALIDARG;
  out->Reset();
  std::int32_t type = 0;
  HRESULT hr = node->GetNodeType(&type);
  if (hr < 0) return hr;
  switch (type) {
    case KV_XML_ELEMENT:
      if (Matches(node, mode)) {
        out->Assign(node);
        return S_OK;
      }
      // An element that does not match is searched through its children just as the document node
      // is.
      [[fallthrough]];
    case KV_XML_DOCUMENT:
      for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
        if ((hr = FindElement(c.get(), out, mode)) < 0) return hr;
        if (*out) return S_OK;
      }
      return S_OK;
    case KV_XML_ATTRIBUTE:
    case KV_XML_FRAGMENT:
    case 12: return E_FAIL;
    default: return S_OK;
  }
}

// Splits the style attribute of the matching template element into name and value pairs,
// untrimmed: "color:red;width:5px" gives (color, red) and (width, 5px). No match or no style is
// S_OK with hasStyle false.
HRESULT RPXHTMLTemplateParser::LoadStyle() {
  if (key_.empty()) return E_INVALIDARG;
  style.clear();
  hasStyle = false;
  // In the detail part only the row numbered zero or below loads a style; for later rows the list
  // stays cleared.
  if (rowOnPage_ > 0 && inDetail_) return S_OK;
  RPNodePtr documentNode, element;
  HRESULT hr = document_ ? document_->GetDocumentNode(&documentNode) : E_FAIL;
  if (hr < 0 || (hr = FindElement(documentNode.get(), &element, 0)) < 0) return hr;
  if (!element) return S_OK;
  const std::u16string text = Attribute(element.get(), u"style");
  if (text.empty()) return S_OK;
  hasStyle = true;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t semicolon = text.find(u';', at);
    const std::u16string declaration = text.substr(at, semicolon == std::u16string::npos ? std::u16string::npos
                                                                                        : semicolon - at);
    // After the last declaration the position goes to the end of the text, which ends the loop; a
    // closing semicolon therefore adds no empty declaration.
    at = semicolon == std::u16string::npos ? text.size() : semicolon + 1;
    // The first colon divides the declaration, so further colons stay in the value.
    const std::size_t colon = declaration.find(u':');
    if (colon == std::u16string::npos) return E_FAIL;
    style.emplace_back(declaration.substr(0, colon), declaration.substr(colon + 1));
  }
  return S_OK;
}

std::int32_t RPXHTMLTemplateParser::IsIdentified() {
  if (key_.empty() || !document_) return 0;
  RPNodePtr documentNode, element;
  if (document_->GetDocumentNode(&documentNode) < 0 || FindElement(documentNode.get(), &element, 0) < 0 || !element)
    return 0;
  // An id is enough by itself; without one, the element needs both a name and a class.
  if (!Attribute(element.get(), u"id").empty()) return 1;
  return !Attribute(element.get(), u"name").empty() && !Attribute(element.get(), u"class").empty() ? 1 : 0;
}

// Writes only when the log service is present and active and there is an instance to load messages
// from; otherwise nothing is reported and errorText_ is kept.
void RPXHTMLTemplateParser::ReportError(std::int32_t messageId) {
  auto* log = KV_GetContextService(3);
  if (!log || log->Which() <= 0 || !instance_) return;
  char16_t* title = rpLoadMessage(instance_->storage, instance_->pool, RP_XHTML_MSG_TITLE);
  char16_t* message = nullptr;
  std::u16string detail;
  if (!errorText_.empty() && errorText_ != u"NO EXCEPTION OCCURRED.") {
    detail = errorText_;
    // Cleared once used, so that a later error is not reported with this text.
    errorText_.clear();
  } else {
    message = rpLoadMessage(instance_->storage, instance_->pool, messageId);
    detail = message ? message : u"";
  }
  KVROI_ZephranWriteLog(title ? title : u"", detail.c_str());
  if (title) kvstg_fee(instance_->storage, title);
  if (message) kvstg_fee(instance_->storage, message);
}

// ---------------------------------------------------------------- application

HRESULT RPXHTMLTemplateParser::GetExtraAttributes(RPNodePtr* out, std::int32_t mode) {
  if (key_.empty() || !out) return E_INVALIDARG;
  out->Reset();
  // match_ outlives this call on purpose of use: MergeControl reads the labels, name and siblings
  // of the original element, which the stripped copy no longer offers.
  match_.Reset();
  RPNodePtr documentNode;
  HRESULT hr = document_ ? document_->GetDocumentNode(&documentNode) : E_FAIL;
  if (hr < 0 || (hr = FindElement(documentNode.get(), &match_, mode)) < 0) return hr;
  if (!match_) return S_OK;
  RPNodePtr copy;
  if ((hr = rpXhtmlCopy(document_.get(), match_.get(), false, &copy)) < 0) return hr;
  // Must be worked out before the loop, which removes the id and name it looks at.
  const bool identified = !Attribute(copy.get(), u"id").empty() || !Attribute(copy.get(), u"name").empty();
  std::int32_t left = 0;
  for (RPXMLAttribute& a : rpXMLAttributes(copy.get())) {
    // These attributes serve to find the element or are handled as style. The class goes too when
    // it was the only identification, but stays as a real attribute beside an id or name.
    if (a.name == u"name" || a.name == u"src" || a.name == u"id" || a.name == u"style" ||
        (a.name == u"class" && !identified)) {
      if ((hr = copy->RemoveAttributeNode(a.node.get())) < 0) return hr;
    } else {
      ++left;
    }
  }
  if (left) *out = copy;
  return S_OK;
}

// Merges t, the stripped template copy, into the generated element g. The kinds are 0 for a plain
// merge, 1 for another change of type, 2 for checkbox to radio, 3 for radio to checkbox and 4 for
// select to text input; all but 0 end in RP_XHTML_TEMPLATE_STOP.
HRESULT RPXHTMLTemplateParser::MergeControl(RPXML* page, IKV_XMLNode* g, IKV_XMLNode* t) {
  if (!page || !g || !t) return E_INVALIDARG;
  const std::u16string templateType = Attribute(t, u"type");
  const std::u16string name = Attribute(g, u"name");
  const std::u16string type = Attribute(g, u"type");
  std::int32_t kind = 0;
  std::u16string generatedValue, templateValue, checked, templateLabel, generatedLabel;
  if (!templateType.empty()) {
    if (type == u"checkbox" && templateType == u"radio") kind = 2;
    else if (type == u"radio" && templateType == u"checkbox") kind = 3;
    else if (!type.empty()) kind = type == templateType ? 0 : 1;
    else kind = rpXMLNodeName(g) == u"select" && templateType == u"text" ? 4 : 1;
    // Read before the merge, which can overwrite value and checked on the generated element.
    if (kind == 2 || kind == 3) {
      generatedValue = Attribute(g, u"value");
      templateValue = Attribute(t, u"value");
      checked = Attribute(g, u"checked");
    }
    if (kind == 3) {
      templateLabel = label_beside(match_.get());
      generatedLabel = label_beside(g);
    }
  }
  HRESULT hr = S_OK;
  // The attribute merge: the template's extra attributes onto the
  // generated element, or, for a select that becomes an input, the
  // select's attributes onto the template's input.
  RPNodePtr target;
  std::vector<RPXMLAttribute> source;
  if (kind == 4) {
    if ((hr = rpXhtmlCopy(page, t, false, &target)) < 0) return hr;
    // The copy t has lost its name in GetExtraAttributes, so the input takes the name of the
    // select.
    if (!name.empty() && (hr = target->SetAttribute(u"name", name.c_str())) < 0) return hr;
    source = rpXMLAttributes(g);
  } else {
    target.Assign(g);
    source = rpXMLAttributes(t);
  }
  for (const RPXMLAttribute& a : source) {
    // An attribute with an empty value is an order to remove: title="" in the template takes the
    // title off the target.
    if (!a.value.empty()) {
      // The value is left out because it carries the page's data; only a new radio button takes
      // the template's, as its value tells which choice it stands for.
      if (a.name != u"value" || kind == 2) hr = target->SetAttribute(a.name.c_str(), a.value.c_str());
    } else {
      hr = rpXhtmlRemoveAttribute(target.get(), a.name);
    }
    if (hr < 0) return hr;
  }
  // The old checkbox value selects the button: with generated value "M", a template radio of value
  // "M" is checked and one of value "F" is unchecked.
  if (kind == 2 && !generatedValue.empty() && !templateValue.empty()) {
    hr = generatedValue == templateValue ? g->SetAttribute(u"checked", u"checked") : rpXhtmlRemoveAttribute(g, u"checked");
    if (hr < 0) return hr;
  }
  // Differing labels mean the checkbox states the opposite choice, so the state is inverted: a
  // checked radio labelled "No" becomes an unchecked checkbox for the template label "Yes".
  if (kind == 3 && !templateLabel.empty() && !generatedLabel.empty() && templateLabel != generatedLabel) {
    hr = !checked.empty() ? rpXhtmlRemoveAttribute(g, u"checked") : g->SetAttribute(u"checked", u"checked");
    if (hr < 0) return hr;
  }
  if (kind == 0) return hr;

  // A parent whose class is the control's name holds the control's generated nodes; all but g and
  // what lies before its direct predecessor are cleared for the template's own.
  if (RPNodePtr group = group_of(g, name)) {
    if (RPNodePtr previous = rpXhtmlPreviousSibling(g)) {
      if ((hr = group->RemoveChild(previous.get())) < 0) return hr;
    }
    // Each pass removes the node after g, so asking g again for its next sibling moves the loop
    // on.
    for (RPNodePtr next = rpXMLNextSibling(g); next; next = rpXMLNextSibling(g)) {
      // When a later radio button was the checked one, its value passes to g before the button is
      // removed.
      if (kind == 3 && rpXMLNodeType(next.get()) == KV_XML_ELEMENT && !Attribute(next.get(), u"checked").empty()) {
        const std::u16string value = Attribute(next.get(), u"value");
        if (!value.empty() && (hr = g->SetAttribute(u"value", value.c_str())) < 0) return hr;
      }
      if ((hr = group->RemoveChild(next.get())) < 0) return hr;
    }
    const std::u16string templateName = Attribute(match_.get(), u"name");
    // Only when the template groups its control in the same way are the nodes after the match
    // copied into the page's group.
    if (group_of(match_.get(), templateName)) {
      for (RPNodePtr sibling = rpXMLNextSibling(match_.get()); sibling; sibling = rpXMLNextSibling(sibling.get())) {
        RPNodePtr copy;
        if ((hr = rpXhtmlCopy(page, sibling.get(), false, &copy)) < 0) return hr;
        if (!copy) continue;
        if (kind == 2 && rpXMLNodeType(copy.get()) == KV_XML_ELEMENT) {
          // The copied radio buttons take the generated name, so that they form one group with g,
          // and the one whose value equals the old checkbox value is checked.
          if (!Attribute(copy.get(), u"name").empty() && (hr = copy->SetAttribute(u"name", name.c_str())) < 0)
            return hr;
          const std::u16string value = Attribute(copy.get(), u"value");
          if (!value.empty() && value == generatedValue && (hr = copy->SetAttribute(u"checked", u"checked")) < 0)
            return hr;
        }
        if ((hr = rpXMLAppendChild(group.get(), copy.get())) < 0) return hr;
      }
    }
    if (kind == 4) {
      // The new input stands in the select's place.
      if ((hr = group->InsertBefore(target.get(), g, nullptr)) < 0 || (hr = group->RemoveChild(g)) < 0) return hr;
    }
    return RP_XHTML_TEMPLATE_STOP;
  }
  if (kind == 4) {
    // The value of a selected option becomes the value of the input; with several selected, the
    // last one stays.
    for (RPNodePtr option = rpXMLFirstChild(g); option; option = rpXMLFirstChild(g)) {
      if (rpXMLNodeType(option.get()) == KV_XML_ELEMENT && !Attribute(option.get(), u"selected").empty()) {
        const std::u16string value = Attribute(option.get(), u"value");
        if ((hr = target->SetAttribute(u"value", value.c_str())) < 0) return hr;
      }
      if ((hr = g->RemoveChild(option.get())) < 0) return hr;
    }
    RPNodePtr parent = rpXhtmlParent(g);
    // The insertion comes first because g marks the place; without a parent the result is E_FAIL.
    if (!parent || (hr = parent->InsertBefore(target.get(), g, nullptr)) < 0 || (hr = parent->RemoveChild(g)) < 0)
      return hr < 0 ? hr : E_FAIL;
  }
  return RP_XHTML_TEMPLATE_STOP;
}

// Applies the template to the node and everything below it. Nodes other than elements and the
// document are passed over, except the types that give E_FAIL.
HRESULT RPXHTMLTemplateParser::ApplyTemplate(RPXML* page, IKV_XMLNode* node) {
  if (key_.empty() || !node) return E_INVALIDARG;
  std::int32_t type = 0;
  HRESULT hr = node->GetNodeType(&type);
  if (hr < 0) return hr;
  switch (type) {
    case KV_XML_ELEMENT: {
      // The generated element's own attributes choose what the key is compared with: name before
      // src before class or id. With none of them the lookup is skipped, but the children are
      // still visited.
      const std::int32_t mode = !Attribute(node, u"name").empty()                                         ? 1
                                : !Attribute(node, u"src").empty()                                        ? 2
                                : !Attribute(node, u"class").empty() || !Attribute(node, u"id").empty() ? 3
                                                                                                          : 0;
      // Links are looked up under a key of their own, "title" becoming "title_a"; the longer key
      // stays in force until SetKey is called again.
      if (rpXMLNodeName(node) == u"a") key_ += u"_a";
      if (mode) {
        RPNodePtr copy;
        if ((hr = GetExtraAttributes(&copy, mode)) < 0) return hr;
        if (copy) {
          hr = MergeControl(page, node, copy.get());
          if (hr == RP_XHTML_TEMPLATE_STOP) return hr;
          if (hr < 0) return hr;
        }
      }
      for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) {
        hr = ApplyTemplate(page, c.get());
        // The merge may have removed or replaced the child and its siblings, so this loop must not
        // step on from it. S_OK limits the stop to this level, and the levels above go on.
        if (hr == RP_XHTML_TEMPLATE_STOP) return S_OK;
        if (hr < 0) return hr;
      }
      return S_OK;
    }
    case KV_XML_DOCUMENT:
      for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
        if ((hr = ApplyTemplate(page, c.get())) < 0) return hr;
      return S_OK;
    case KV_XML_ATTRIBUTE:
    case KV_XML_FRAGMENT:
    case 12: return E_FAIL;
    default: return S_OK;
  }
}
