#pragma once
#include <cstdint>

class RPTable;
// The data source's definition text and properties: RPTable::WriteSyntax,
// Describe and Modify (declared with RPTable) and the engine option they
// read.

// Modify of the update methods' types ("update.type" and its kin) is
// refused unless the engine allows changing update methods (off at start).
void rpSetUpdateMethodChangeAllowed(bool allowed);

// A new retrieve text of kind 2 (SELECT) or 3 (procedure): scanned for its
// bind variables and bound to the current arguments; false (the old text
// and variables kept) when it does not bind.
bool rpReplaceRetrieveText(RPTable* table, const char16_t* text, std::uint8_t kind);
