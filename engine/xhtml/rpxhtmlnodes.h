#pragma once
// Small helpers of the XHTML output over the XML service's nodes and texts.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/saveas/xml/rpxml.h"

// The node's parent; none at the top.
inline RPNodePtr rpXhtmlParent(IKV_XMLNode* node) {
  RPNodePtr out;
  if (node && node->GetParentNode(out.Out()) < 0) out.Reset();
  return out;
}

// The node's last child of any kind; none when it has none.
inline RPNodePtr rpXhtmlLastChild(IKV_XMLNode* node) {
  RPNodePtr last;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get())) last = c;
  return last;
}

// The texts of the node's text children, one after the other.
inline std::u16string rpXhtmlText(IKV_XMLNode* node) {
  std::u16string out;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == KV_XML_TEXT) out += rpXMLNodeValue(c.get());
  return out;
}

// A number in decimal.
inline std::u16string rpXhtmlDecimal(std::int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  std::u16string out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<char16_t>(*p));
  return out;
}

// A copy of a node of another document in the target document: an element
// with its attributes, and with its children when deep; texts, CDATA and
// comments as they are; none for other kinds.
inline kvp::HRESULT rpXhtmlCopy(RPXML* target, IKV_XMLNode* source, bool deep, RPNodePtr* out) {
  switch (rpXMLNodeType(source)) {
    case KV_XML_ELEMENT: {
      kvp::HRESULT hr = target->CreateElement(rpXMLNodeName(source).c_str(), out);
      if (hr < 0) return hr;
      for (const RPXMLAttribute& a : rpXMLAttributes(source))
        if ((hr = target->SetAttribute(out->get(), a.name.c_str(), a.value.c_str())) < 0) return hr;
      for (RPNodePtr c = deep ? rpXMLFirstChild(source) : RPNodePtr(); c; c = rpXMLNextSibling(c.get())) {
        RPNodePtr copy;
        if ((hr = rpXhtmlCopy(target, c.get(), true, &copy)) < 0) return hr;
        if (copy && (hr = rpXMLAppendChild(out->get(), copy.get())) < 0) return hr;
      }
      return kvp::S_OK;
    }
    case KV_XML_TEXT: return target->CreateTextNode(rpXMLNodeValue(source).c_str(), out);
    case KV_XML_CDATA: return target->CreateCDATASection(rpXMLNodeValue(source).c_str(), out);
    case KV_XML_COMMENT: return target->CreateComment(rpXMLNodeValue(source).c_str(), out);
    default: out->Reset(); return kvp::S_OK;
  }
}

// The value of an element's attribute; empty when absent.
inline std::u16string rpXhtmlAttribute(IKV_XMLNode* element, const char16_t* name) {
  ISH_String* s = nullptr;
  std::u16string out;
  const char16_t* t = nullptr;
  if (element && element->GetAttribute(name, &s) >= 0 && s && s->GetText(&t) >= 0 && t) out = t;
  if (s) s->Release();
  return out;
}

// Removes the attribute of the name from the element; no effect when it
// has none.
inline kvp::HRESULT rpXhtmlRemoveAttribute(IKV_XMLNode* element, const std::u16string& name) {
  for (RPXMLAttribute& a : rpXMLAttributes(element))
    if (a.name == name) return element->RemoveAttributeNode(a.node.get());
  return kvp::S_OK;
}

// The previous sibling of an element; none for a first child. The
// service's node objects have no identity of their own: the element is
// told apart from its siblings by a passing mark.
inline RPNodePtr rpXhtmlPreviousSibling(IKV_XMLNode* element) {
  static const char16_t kMark[] = u"__kvprevious";
  RPNodePtr parent = rpXhtmlParent(element), previous;
  if (!parent || element->SetAttribute(kMark, u"1") < 0) return previous;
  for (RPNodePtr c = rpXMLFirstChild(parent.get()); c; c = rpXMLNextSibling(c.get())) {
    if (rpXMLNodeType(c.get()) == KV_XML_ELEMENT && rpXhtmlAttribute(c.get(), kMark) == u"1") break;
    previous = c;
  }
  rpXhtmlRemoveAttribute(element, kMark);
  return previous;
}

// Whether two node objects stand for the same element (the service hands
// out a new object per question, so their addresses tell nothing).
inline bool rpXhtmlSameNode(IKV_XMLNode* a, IKV_XMLNode* b) {
  if (!a || !b) return a == b;
  if (a == b) return true;
  if (rpXMLNodeType(a) != KV_XML_ELEMENT || rpXMLNodeType(b) != KV_XML_ELEMENT) return false;
  static const char16_t kMark[] = u"__kvsame";
  if (a->SetAttribute(kMark, u"1") < 0) return false;
  const bool same = rpXhtmlAttribute(b, kMark) == u"1";
  rpXhtmlRemoveAttribute(a, kMark);
  return same;
}
