#pragma once
// The htmltable statement of a report definition: the settings of the HTML
// table layout, kept in the instance's htmlTable record.
#include <cstdint>

#include "engine/definition/rprecords.h"

struct RPRequestContext;

struct RPHtmlTableRecord {
  RPAttrValue* generateCss;  // yes/no
  RPAttrValue* noWrap;       // yes/no
  RPAttrValue* border;       // number
  RPAttrValue* cellSpacing;  // number
  RPAttrValue* cellPadding;  // number
  char16_t* styleSheet;      // a pool copy of the text
  RPAttrValue* width;        // number
};

// Writes the statement of the instance's record (nothing without one).
void rpWriteHtmlTableSyntax(RPRequestContext* writer, const RPInstance* instance);
// Enters the statement's parser in the compiler.
void rpInstallHtmlTableStatement();
