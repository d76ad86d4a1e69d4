#pragma once
// Generated names of columns, computed fields and crosstab columns: valid
// names of the definition syntax (a letter first, then letters, digits, "_"
// and "$"; never "column"; at most 390 characters; lower case) and unique
// within a report.
#include <cstdint>

#include "base/containers/shhash.h"
#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "engine/export.h"

inline constexpr std::size_t RP_NAME_MAX = 390;

// The name of a result column of a database result: compute_NNNN for an
// expression without an alias, column_NNNN without a name, else the name
// after its last "." (prefixed by the table name and "_" when the result
// has two or more tables); "_t" with the t flag; "_<index + 1>" when the
// name occurs more than once and the index is not negative. None when the
// result is not a valid name or the pool refuses.
KVPANE_EXTERN_C char16_t* rpGenTableName(kvstg_context* storage, kvstg_pool* pool, std::int32_t tFlag,
                                         std::int32_t occurrence, std::int32_t occurrences,
                                         const KvDbColumnDesc* column, std::int32_t tables, std::int32_t unused,
                                         std::int32_t number);
// A crosstab column's name from its base name (column_NNNN without one).
KVPANE_EXTERN_C char16_t* rpGenXTableName(kvstg_context* storage, kvstg_pool* pool, std::int32_t tFlag,
                                          std::int32_t occurrence, std::int32_t occurrences, const char16_t* base,
                                          std::int32_t unused, std::int32_t number);
// The valid lower-case name made from a text, or none.
char16_t* rpSanitizeName(kvstg_context* storage, kvstg_pool* pool, const char16_t* text);
// The first of base_1, base_2, ... (base_n_t with the t flag) that is not
// in the hash; the base is shortened while a candidate exceeds 390
// characters. None when the base would fall below 2 characters.
char16_t* rpUniqueName(kvstg_context* storage, shhash* names, kvstg_pool* pool, const char16_t* base,
                       std::int32_t tFlag);
