#pragma once
// The tree attributes of a report definition (RPInstance::tree) and their
// level and option records, as the tree style and the binary form keep them.
#include <cstdint>

struct RPAttrValue;

// One "level=(" record.
struct RPTreeLevel {
  RPAttrValue* expandedIconName;     // expandedtreenodeiconname (string)
  RPAttrValue* collapsedIconName;    // collapsedtreenodeIconname (string)
  RPAttrValue* expandedTransColor;   // expandedtreenodeicontranscolor (number)
  RPAttrValue* collapsedTransColor;  // collapsedtreenodeicontranscolor (number)
  RPTreeLevel* next;
  RPTreeLevel* previous;
};

struct RPTreeOptions {
  std::int32_t selectNodeByMouse;
  std::int32_t rtolLayout;
};

// The tree attributes of a report (RPInstance::tree), made on the first
// "tree(" of a definition.
struct RPTreeAttrs {
  std::int32_t levelCount;  // level records
  std::int32_t showConnectLines;
  std::int32_t showLeafNodeConnectLines;
  std::int32_t indent;  // report units per level
  std::int32_t showTreeNodeIcon;
  RPTreeLevel* firstLevel;
  RPTreeLevel* lastLevel;
  std::int32_t type;
  RPTreeOptions* options;
  std::int32_t defaultExpandToLevel;  // the written value less 1, never below 0
  std::int16_t stateIconAlignMode;
};

