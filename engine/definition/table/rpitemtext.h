#pragma once
// Item text: items turned into text for display, editing, the data section
// of the syntax, export and text keys, with the column object's display
// format, the report's default format for the type, or in a fixed form;
// and display formats compiled for web output. Every text is a new block
// of the instance's storage context that the caller frees.
#include <cstdint>

#include "engine/definition/rprecords.h"

class RPGob;

// The display text of an item (a null item gives an empty text).
char16_t* tblFormatItemText(RPInstance* instance, const void* item, std::uint8_t type, RPGob* column,
                            std::int32_t web);
char16_t* tblValueToText(RPInstance* instance, const void* item, std::uint8_t type, RPGob* column);
// The display text of the column object's item in a row of the primary
// buffer; an empty text for a row outside it.
char16_t* rpGetItemText(RPInstance* instance, std::int32_t row, RPGob* column);
// An item of a numeric type through a display format compiled with its
// separator positions (rpEvalFormatCompile): the text into the buffer and
// the colour the format names (0 for none); false for a type that the
// format does not take, a missing mask or a buffer below two units.
bool rpFormatItemWithMask(const char16_t* mask, std::uint8_t type, const void* item, char16_t* buffer,
                          std::int32_t capacity, std::int32_t* colour);
// The text of the current item; none when there is no current item.
char16_t* rpGetCurrentItemText(RPInstance* instance);
// An item in its fixed form (dates "yyyy-mm-dd", times "hh:mm:ss:ffffff").
char16_t* tblItemToRawText(RPInstance* instance, const void* item, std::uint8_t type);
char16_t* tblGetItemRawText(RPInstance* instance, std::int32_t row, std::int32_t column);
// A display format compiled for web output with the report's first (or,
// for the second variant, second) locale setting, or a copy of the report's
// default format for the type; none for types without formats and for a
// char column without a format text.
char16_t* rpCompileWebFormat(RPInstance* instance, const char16_t* format, std::uint8_t type, std::int32_t grouping);
char16_t* rpCompileWebFormatAlt(RPInstance* instance, const char16_t* format, std::uint8_t type,
                                std::int32_t grouping);
