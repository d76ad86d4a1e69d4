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

// Appends a text to the request's answer.
void rpXMLDefPut(RPRequestContext* w, const char16_t* text);
// name="escaped value" and, with blank, one blank; nothing for no value.
void rpXMLDefPutEscaped(RPRequestContext* w, const char16_t* name, ISH_String* value, bool blank);
// The text of a string object; empty for none.
std::u16string rpXMLDefText(ISH_String* s);
// "[n].field" of a template path: the position and the field name.
bool rpXMLDefTemplatePath(const std::u16string& rest, std::int32_t* position, std::u16string* field);
// A parenthesised clause of name="text" pairs whose names are in the
// keywords: each text at its keyword's id; false when it is not one.
bool rpXMLDefReadClause(RPCompileContext* c, const RPKeyword* keywords, std::int32_t count, std::u16string* texts,
                        bool* given);
