#pragma once
// Writing primitives of Describe answers and of the definition syntax, on
// the answer buffer of a request context, and the text builders of the data
// source.
//
// The put operations marked "line feed" first append a line feed when the
// buffer has been started (its capacity is non-zero: anything, an empty text
// included, was appended before). An append the buffer cannot take is
// dropped.
#include <cstdint>
#include <string>

#include "engine/definition/rpsyntax.h"

void rpSynPutLong(RPRequestContext* context, std::int32_t value);        // line feed
void rpSynPutText(RPRequestContext* context, const char16_t* text);      // line feed; none is ""
void rpSynPutRawText(RPRequestContext* context, const char16_t* text);   // line feed
void rpSynPutYesNo(RPRequestContext* context, std::int32_t flag);        // line feed
// Line feed; the source text of a constant node, quoted when it holds "?",
// "!", a tab or a line feed or begins with a double quote; "?" for what
// cannot be written, the default text (when not empty) for no node.
void rpSynPutConstant(RPRequestContext* context, const RPAttrValue* node, const char16_t* defaultText);
// The listed keywords of a table, lower case, separated by tabs.
void rpSynPutAttrList(RPRequestContext* context, const RPKeyword* table, std::int16_t count,
                      std::int32_t firstList, const char16_t* prefix);
// A copy with a tilde before each double quote, backslash and tilde, in the
// context's storage and working pool (the caller frees it); none gives "".
char16_t* rpSynEscape(RPRequestContext* context, const char16_t* text);
// Appends the text escaped as rpSynEscape makes it to the answer, written in
// place with no copy between; false, with nothing appended, when the answer
// cannot grow.
bool rpSynPutEscaped(RPRequestContext* context, const char16_t* text);
// name="escaped source text" and a blank; nothing for no node.
void rpSynPutQuoted(RPRequestContext* context, const RPAttrValue* node, const char16_t* name);
// An object's place as x, y, height and width, in that order, each as
// rpSynPutQuoted writes it.
void rpSynPutPlace(RPRequestContext* context, const RPAttrValue* x, const RPAttrValue* y, const RPAttrValue* height,
                   const RPAttrValue* width);
// A sort key's text as written: a bare number (a constant key) in
// parentheses, since a sort text of numbers and order letters alone reads
// each number as a column's; any other text as it stands.
std::u16string rpSynSortKeyText(const char16_t* text);
// Occurrences of the character (at most 65535).
std::uint16_t rpSynCountChar(const char16_t* text, char16_t character);

// Builders: new texts in the receiving record's storage (pool 0) that the
// caller frees; none when there is nothing to build or no room.
char16_t* rpSynPutCodeTable(RPRequestContext* context, std::int16_t column);
char16_t* rpSynUpdateArgsText(RPRequestContext* context, const RPArgMappingList* arguments);
char16_t* rpSynWebServiceText(RPRequestContext* context, const RPWebService* service);
