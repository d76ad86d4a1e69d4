#pragma once
// Names of the objects and columns a dynamic crosstab generates per column
// group.
#include <cstdint>
#include <string>

struct RPInstance;
struct RPObjectDef;

// A name for a generated object that neither the instance's objects nor
// those of its hidden source instance (the template) use: the base name
// itself when it has at most 40 characters and is free, else the base name
// (cut to 34 characters; "obj" without one) followed by "_" and the first
// free number from the occurrence on. The object, when given, takes the name
// and enters the instance's name table (made first when missing). The name
// is lower case, as object names are.
std::u16string CrosstabUniqueObjectName(RPInstance* instance, RPObjectDef* object, std::uint32_t occurrence,
                                        const char16_t* baseName);
// Stores a copy of the name (in the instance's storage) as the object's
// name, freeing the one it had; false when the storage refuses.
bool CrosstabSetObjectName(RPInstance* instance, RPObjectDef* object, const std::u16string& name);
// The name of the generated table column n (1-based) of column group g
// copied from the template column: "<template>_<g>", or "column_<n>_<g>"
// when that would pass 390 characters.
std::u16string CrosstabGroupColumnName(const char16_t* templateName, std::int32_t column, std::int32_t group);
