#pragma once
// The header list of a crosstab result column read the ways the crosstab
// functions and the per-group objects need it: the matching of a value and
// a header text, the header path of a level, and "@" names replaced by a
// group's values.
#include <cstdint>
#include <string>

struct RPColumnInfo;

// The column carries the 1-based value (its crosstab source number); false
// when either is 0.
bool CrosstabMatchColumn(const RPColumnInfo* column, std::int32_t valueNumber);
// The column carries the value and its header at the level equals the
// text: with three or more header entries the entries from the first to
// (count - level) joined, else entry (count - level) alone.
bool CrosstabMatchColumnHeader(const RPColumnInfo* column, std::int32_t valueNumber, std::int32_t level,
                               const char16_t* text);
// The header path of the column at the level (entry count - level, or the
// entries up to it joined with three or more); false when the column has
// fewer entries than the level.
bool CrosstabHeaderPath(const RPColumnInfo* column, std::int32_t level, std::u16string* out);
// The expression text with each "@" name (up to the closing double quote of
// its string) replaced by the value, escaped for the string it stands in.
std::u16string CrosstabExpandAtNames(const char16_t* expression, const std::u16string& value);
// The text with each "@" and what follows it up to the next blank (or the
// end) replaced by the value; the text itself without "@".
std::u16string CrosstabExpandValueName(const char16_t* value, const char16_t* text);
