#pragma once
// The definition groups of an XHTML page's companion files (xhtmlgen,
// cssgen, xmlgen, xsltgen, jsgen): their statements and definition objects.
#include "engine/definition/rpwebgenrecords.h"

// Enters the five statements' parsers in the compiler and their definition
// objects among the report's parts.
void rpInstallXhtmlGenStatements();
