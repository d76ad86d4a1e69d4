#pragma once
// The export.xml and import.xml statements of a report definition and the
// report's export and import parts that answer for them; and the answer
// helpers that the export definitions share.
#include <cstdint>
#include <string>

#include "base/values/values.h"

struct RPRequestContext;
struct RPCompileContext;
struct RPKeyword;

// Enters the statements' parsers in the compiler and the parts' maker in
// the object classes (done when the module is loaded).
void rpInstallXMLDefinitions();
// Enters the lists' records in the binary form (rpxmlbinary.cpp).
void rpInstallXMLBinaryForm();

// Appends a text to the request's answer.
void rpXMLDefPut(RPRequestContext* w, const char16_t* text);
// name="escaped value" and, with blank, one blank; nothing for no value.
void rpXMLDefPutEscaped(RPRequestContext* w, const char16_t* name, ISH_String* value, bool blank);
// The text of a string object; empty for none.
std::u16string rpXMLDefText(ISH_String* s);
// "[n].field" of a template path: the position and the field name.
bool rpXMLDefTemplatePath(const std::u16string& rest, std::int32_t* position, std::u16string* field);
// The "[n].name" that follows a template attribute in a Describe request,
// read from its tokens (at most ten digits of n): 1, 0 when a token is
// missing or wrong, -1 when no "[" follows (the token is given back).
std::int16_t rpXMLDefReadTemplatePath(RPRequestContext* c, std::int32_t* position, std::u16string* field);
// useTemplate of a Modify, after "=": a value the list refuses (a name no
// template has) leaves the old one, and the Modify still succeeds (1); 0
// for a value that does not read.
class CRP_DataTemplateList;
std::int16_t rpXMLDefModifyUseTemplate(RPRequestContext* c, CRP_DataTemplateList* list);
// A Modify value of a choice: its number (0 to count less 1; signed, or in
// quotes) or its name (lower case in names; any case) followed by "!".
bool rpXMLDefReadChoice(RPRequestContext* c, const char16_t* const* names, std::int32_t count, std::int32_t* out);
// A parenthesised clause of name="text" pairs whose names are in the
// keywords: each text at its keyword's id; false when it is not one.
bool rpXMLDefReadClause(RPCompileContext* c, const RPKeyword* keywords, std::int32_t count, std::u16string* texts,
                        bool* given);
