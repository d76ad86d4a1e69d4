#pragma once
// The data source's definition text and properties: RPTable::WriteSyntax,
// Describe and Modify (declared with RPTable) and the engine option they
// read.

// Modify of the update methods' types ("update.type" and its kin) is
// refused unless the engine allows changing update methods (off at start).
void rpSetUpdateMethodChangeAllowed(bool allowed);
