#pragma once
// The holders of the XML schema and DTD writers and the questions they ask
// of the template's elements.
#include <cstdint>

#include "engine/saveas/xml/rpxml.h"

// Two counted references, released second first.
template <typename A, typename B>
struct RPInterfacePair {
  RPInterfacePtr<A> first;
  RPInterfacePtr<B> second;
  ~RPInterfacePair() {
    second.Reset();
    first.Reset();
  }
};

// 1 when one of the element's attributes is a band marker, else 0.
std::int32_t rpXMLHasBandMarker(IKV_XMLNode* element);
// The number of the element's attributes that are no band markers.
std::int32_t rpXMLCountPlainAttributes(IKV_XMLNode* element);
// The number of the node's children of the type.
std::int32_t rpXMLCountChildrenOfType(IKV_XMLNode* node, std::int32_t type);
// The node's first child of the type, or none.
RPNodePtr rpXMLFirstChildOfType(IKV_XMLNode* node, std::int32_t type);
