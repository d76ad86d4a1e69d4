#pragma once
// The naming and text operations the crosstab builders share: which texts
// may be column names, the names and descriptions of value columns, the
// header texts of a static crosstab, and small conversions.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/styles/crosstab/rpxtmodel.h"

// 0 when the text can serve as a column name, 1 otherwise.
std::int32_t CrosstabIsPlainName(const char16_t* text);
// The base name of a value column: the argument of an aggregate over the
// crosstab ("amount" for sum(amount for crosstab)), the text itself when it
// is a plain name, else "val".
std::u16string CrosstabValueName(const char16_t* valueText);
// The header of a value column: the given text, else the function, " of "
// and its argument (or "val"), word-capitalised; a blank for a value
// without a function.
std::u16string CrosstabValueDescription(const char16_t* givenText, const char16_t* valueText);
// The "@" names of the column items, one per item, for the header texts of a
// dynamic crosstab's value columns.
std::vector<std::u16string> CrosstabMakeHeaderNames(const CrosstabBuild* build);
// The header texts of the value columns from a static crosstab's data
// lines (line 0: one name per column; line l: "text N" pieces covering N
// columns each): headers[c] gets one slot per line, slot n-1 from line 0.
// 1 for a malformed line (what was filled stays), else 0.
std::int32_t CrosstabSplitHeaderTexts(const std::vector<std::u16string>& lines, std::int32_t valueColumns,
                                      std::vector<std::vector<std::u16string>>* headers);
// A tilde before every double quote and tilde.
std::u16string CrosstabEscapeText(const char16_t* text);
std::uint8_t CrosstabColumnTypeOfExpr(std::int16_t resultKind);
// The 1-based position of a table column's value in its column group.
std::int16_t CrosstabValuePosition(const CrosstabBuild* build, std::int32_t columnNumber);
std::int32_t CrosstabPixelsToUnitsX(const RPInstance* instance, std::int32_t pixels);
std::int32_t CrosstabCountChar(const char16_t* text, char16_t character);
// A list item's text without the blanks around it in its list.
std::u16string CrosstabTrimmed(const char16_t* text);
