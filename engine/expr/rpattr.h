#pragma once
// Attribute values of a report's objects evaluated for the instance's
// evaluation row, value texts, formatted values of columns and computed
// fields, row comparison by a sort key, and the release of syntax texts.
#include <cstdint>

#include "engine/definition/rprecords.h"
#include "engine/expr/rpeval.h"
#include "engine/export.h"

std::int16_t rpEvalBoolAttr(RPInstance* instance, RPAttrValue* attr);
std::int32_t rpEvalLongAttr(RPInstance* instance, RPAttrValue* attr);
std::int32_t rpEvalLongAttrWeb(RPInstance* instance, RPAttrValue* attr);
std::int32_t rpLongAttrToPixels(RPInstance* instance, const RPAttrValue* attr);
double rpEvalDoubleAttr(RPInstance* instance, RPAttrValue* attr);
// The current string, kept in the attribute (none when there is none).
const char16_t* rpEvalStringAttr(RPInstance* instance, RPAttrValue* attr);
void rpEvalDateTimeAttr(SHTime* out, RPInstance* instance, RPAttrValue* attr);
// The compiled display format, kept in the attribute.
const char16_t* rpEvalFormat(RPInstance* instance, RPAttrValue* attr);
// A newly compiled display format that the caller frees.
char16_t* rpEvalFormatCompile(RPInstance* instance, RPAttrValue* attr);
char16_t* rpEvalFormatCompileWeb(RPInstance* instance, RPAttrValue* attr, std::int32_t option);
// The cursor of a pointer attribute (none: the class cursor).
void* rpEvalPointerAttr(RPInstance* instance, RPAttrValue* attr);
// Forgets the instance's cached cursors; called when the instance ends
// (pointer attributes of the instance then hold no cache entry).
void rpReleaseCursorCache(RPInstance* instance);

// A pool text of an attribute value's value for the evaluation row.
char16_t* rpExprValueText(RPInstance* instance, RPAttrValue* attr);
// The value of a column or computed field formatted with its display
// format, in the pool; result receives the formatter's answer.
char16_t* rpExprFormatValue(RPInstance* instance, RPObjectDef* object, std::int32_t* result);
char16_t* rpExprFormatValueWeb(RPInstance* instance, RPObjectDef* object, std::int32_t* result);

// Compares rows a and b of the primary buffer by a sort key (an attribute
// value); the sign of a - b, 0 for keys of other kinds.
struct RPExprCompareContext {
  RPInstance* instance;
  RPDataTable* table;
};
std::int32_t rpExprCompareRows(const RPExprCompareContext* context, const RPAttrValue* key, std::int32_t a,
                               std::int32_t b, std::int32_t* result, std::int32_t caseInsensitive);

// The same for two rows given by pointer (rows of the primary buffer, which
// may be being reordered); *nullSeen tells whether a null took part.
std::int32_t rpExprCompareRowPtrs(const RPExprCompareContext* context, const RPAttrValue* key, RPRow* a, RPRow* b,
                                  bool* nullSeen, std::int32_t caseInsensitive);

// Evaluates the attributes of every computed field of the report's bands
// for all rows (rpEvalObjectAttributes), repainting their areas.
void rpEvalAllComputes(RPInstance* instance);

// Frees a syntax text the engine gave out.
KVPANE_EXTERN_C void rpSyntaxFree(kvstg_context* storage, char16_t* text);
