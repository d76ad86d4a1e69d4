#pragma once
// Attribute writes through property paths: a script value turned into the
// value text of a Modify request, and the request "name.attribute = value"
// applied to the report.
#include <cstdint>
#include <string>

#include "engine/definition/rprecords.h"

// A script value as the attribute writer reads it.
struct RPPropValue {
  enum Kind : std::uint8_t { Integer, Long, Boolean, String, Other } kind = Other;
  std::int32_t number = 0;         // Integer (its 16-bit value), Long, Boolean (non-zero: true)
  const char16_t* text = nullptr;  // String; none for a null string
};

// The value text of a Modify request: an integer as its 16-bit value, a long
// as it is, a boolean as TRUE or FALSE; a string equal to yes or no (in any
// case) or one that begins with a double quote as it is, a null string as
// two double quotes, any other string between double quotes with every
// double quote, backslash and tilde inside escaped with a tilde, so that
// the value cannot end the quotes and add clauses of its own. 0, or -3 for
// a kind that has no text.
std::int32_t rpPropValueText(const RPPropValue& value, std::u16string* out);

// "name.attribute" + subscripts + " = " + value text, applied to the
// instance's report: 0 done; -4 when the Modify failed, with *error (when
// given) its error text in the instance's storage (the caller frees it
// with kvstg_fee), or -4 with no text for a missing report or name.
std::int32_t rpPropModifyAttribute(RPInstance* instance, const char16_t* name, const char16_t* attribute,
                                   const char16_t* subscripts, const std::u16string& valueText, char16_t** error);
