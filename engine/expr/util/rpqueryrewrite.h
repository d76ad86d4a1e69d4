#pragma once
// Query-mode rewriting of a retrieval statement: the criteria the user typed
// added to its WHERE clause and the chosen sort as its ORDER BY, for plain
// SQL and for the engine's select syntax ("KVSELECT(...").
#include <string>

#include "base/dbi/dbi.h"

// The statement with the criteria added (unchanged without criteria). In
// plain SQL an existing condition and the criteria are each put in
// parentheses, so that an OR in either keeps its meaning.
std::u16string rpSqlAddWhere(KvDbRequest* block, const std::u16string& statement, const std::u16string& criteria);
// The statement with its sort replaced by the one given (unchanged without).
std::u16string rpSqlAddOrderBy(KvDbRequest* block, const std::u16string& statement, const std::u16string& sort);
// The select syntax with criteria groups added.
std::u16string rpSelectSyntaxAddWhere(const std::u16string& statement, const std::u16string& criteria);
// The position just after the parenthesis closing the first opening one
// (quotes skipped, '' inside them kept), or npos.
std::size_t rpFindClosingParen(const std::u16string& text, std::size_t from = 0);
