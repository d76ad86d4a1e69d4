#include "engine/saveas/xml/rpxmllists.h"

std::int32_t rpXMLHasBandMarker(IKV_XMLNode* element) {
  for (const RPXMLAttribute& a : rpXMLAttributes(element))
    if (rpXMLIsBandMarker(a.name, a.value)) return 1;
  return 0;
}

std::int32_t rpXMLCountPlainAttributes(IKV_XMLNode* element) {
  std::int32_t n = 0;
  for (const RPXMLAttribute& a : rpXMLAttributes(element))
    if (!rpXMLIsBandMarker(a.name, a.value)) ++n;
  return n;
}

std::int32_t rpXMLCountChildrenOfType(IKV_XMLNode* node, std::int32_t type) {
  std::int32_t n = 0;
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == type) ++n;
  return n;
}

RPNodePtr rpXMLFirstChildOfType(IKV_XMLNode* node, std::int32_t type) {
  for (RPNodePtr c = rpXMLFirstChild(node); c; c = rpXMLNextSibling(c.get()))
    if (rpXMLNodeType(c.get()) == type) return c;
  return RPNodePtr();
}
