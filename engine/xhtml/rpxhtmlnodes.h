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
