#pragma once
// The htmlgen group of a report definition: the record that the web
// generation settings read (engine/definition/rphtmlgenrecord.h) and its
// statement.
#include <cstdint>

#include "engine/definition/rphtmlgenrecord.h"

// The htmlgen record of an instance, made with an empty run-time record
// when the definition has none; none without memory.
RPHtmlGenRecord* rpHtmlGenRecord(RPInstance* instance);
// Enters the htmlgen statement's parser in the compiler and its definition
// object among the report's parts.
void rpInstallHtmlGenStatement();
