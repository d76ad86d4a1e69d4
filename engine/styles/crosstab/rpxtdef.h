#pragma once
// A crosstab definition turned into the definition syntax of its report:
// the column description (row columns, value columns per group, subtotals
// and grand totals), the style string, and the source-column names.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "engine/definition/rprecords.h"
#include "engine/export.h"
#include "engine/styles/crosstab/rpxtmodel.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

// A value item (trimmed text) that is an aggregate: sum, max, min, count or
// avg of something; its subtotals and grand totals are generated.
bool CrosstabIsAggregateValue(const std::u16string& text);

// The crosstab object of a crosstab report: the first object of kind 10 in
// the foreground band that is crosstab only; none in other reports.
RPCrosstabDef* CrosstabFindObject(RPInstance* instance);

// The source names of the instance's crosstab object (as written, in their
// order), or none when there are none or one of them is not a valid,
// unique column name. Freed with CrosstabFreeSourceList.
shlist* CrosstabParseSourceNames(RPInstance* instance);
void CrosstabFreeSourceList(RPInstance* instance, shlist* list);
KVPANE_EXTERN_C void rpDeleteCrosstabSourceList(RPInstance* instance, shlist* list);

// What the syntax generator is given for a computed build.
struct CrosstabGeneration {
  std::vector<unsigned char> description;  // an RPSyntaxDesc and its columns
  std::deque<std::u16string> texts;        // the headers and expressions the description points to
  std::u16string style;
  std::vector<std::u16string> rowNames;    // the names the description gave the row columns
  std::deque<std::vector<std::uint8_t>> templates;  // column records the description points to
  // The look of the source report that the description's header names.
  RPSyntaxTemplate look{};
  RPSynTemplateFont fonts[2]{};               // header text, column
  RPSynTemplateBackground backgrounds[2]{};
};

// What a rebuild carries over from the current report: each described
// column takes the format and (dynamic) the name of the current column that
// stood for the same row or value, found by the crosstab source numbers and
// written positions of the model instance's table.
struct CrosstabCarryOver {
  RPInstance* modelInstance;
  std::int16_t oldRowCount;
  std::int16_t oldValueCount;  // 0: nothing is carried over
  bool keepNames;              // a dynamic crosstab keeps the current names
};
// The current column for the description column at position k (0-based,
// subtotals before it counted): sourceColumn (0 for none) and, when the
// search ended on a column with a column object, that column.
struct CrosstabCurrentColumn {
  std::int16_t sourceColumn;
  const RPColumnInfo* shown;
};
CrosstabCurrentColumn CrosstabFindCurrentColumn(const CrosstabCarryOver& carry, const CrosstabBuild* build,
                                                std::int32_t k);

// The description and style string of a computed build over the source
// instance; false when the build has no columns. With a carry-over the
// source-column lookup of the items is not used: the columns are matched
// with the current report's instead.
bool CrosstabDescribe(RPInstance* source, CrosstabBuild* build, CrosstabGeneration* out,
                      const CrosstabCarryOver* carry = nullptr);

// The source column whose format a row or value item takes: the first
// column the item reads whose type is the item's column type (any numeric
// type for a number), 0 for a count or when none is.
std::int16_t CrosstabFormatColumnOfExpression(RPInstance* source, const RPAttrValue* item, std::uint8_t type);

// The argument list of the syntax generator for a table's retrieval
// arguments (the kinds of string, number, datetime, date, time and decimal
// arguments, one more for an array); empty without arguments.
std::vector<unsigned char> CrosstabArgumentBlock(const RPArgumentList* arguments);
// The SELECT text (with a U+0001 marker in place of each bind variable)
// with the table's variable references put back in order, into out; a
// table without references gives the text unchanged. False (out empty)
// when there are more markers than references.
bool CrosstabInsertArgumentReferences(const char16_t* text, const RPDataTable* table, std::u16string* out);

// The definition text of the crosstab report of a build (in the source's
// storage; the caller frees it), or none with the generator's message in
// the error buffer (256 units). The SELECT text and arguments are the
// source table's.
char16_t* CrosstabGenerateSyntax(RPInstance* source, CrosstabBuild* build, CrosstabGeneration* generation,
                                 char16_t* error, const CrosstabCarryOver* carry = nullptr);

// The builds of the static and the dynamic definition over the instance's
// crosstab object, computed (static: over a copy of the primary buffer's
// row array; at least one row), in pools named "CrossTabDef" and
// "CrossTabDefDynamic" (a rebuild names its own); none when the definition
// is incomplete.
CrosstabBuild* CrosstabDefineStatic(RPInstance* instance, const char16_t* poolName = u"CrossTabDef");
CrosstabBuild* CrosstabDefineDynamic(RPInstance* instance, const char16_t* poolName = u"CrossTabDefDynamic");

// The crosstab reports of the instance's crosstab definition, static and
// dynamic: compiled from the generated syntax, completed with the sort,
// sparse and data (or dynamic) Modify texts, in a hidden pop-up report
// window. The window, with its instance in newInstance, or 0. The static
// definition says when the 300-column limit cut it (message 102), unless
// the instance suppresses message boxes.
KVPANE_EXTERN_C void* rpCrosstabDef(RPInstance* instance, RPInstance** newInstance);
KVPANE_EXTERN_C void* rpCrosstabDefDynamic(RPInstance* instance, RPInstance** newInstance);
