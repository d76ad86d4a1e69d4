#pragma once
// Reading primitives of the definition syntax and of Modify values: the
// compile and request contexts, keyword tables, value readers, operator
// acceptors, expressions with constant sharing and deferred resolution,
// and html link arguments.
//
// Parsers report failure through a 16-bit error flag (set to 1) or a
// non-zero result; the first error text set in a context wins.
#include <cstdint>

#include "base/containers/shhash.h"
#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/token/shtoken.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rprecords.h"
#include "engine/syntax/syntaxtext.h"

// The four fields that compile and request contexts begin with, so that the
// value readers serve both.
struct RPParseHead {
  kvstg_context* storage;  // of the instance
  kvstg_pool* pool;        // working sub-pool: tokens and temporary lists
  sh_tokenizer* tokenizer;
  RPInstance* instance;  // the record being filled, or the target of a request
};

// An entry of the deferred-expression list.
struct RPDeferredExpr {
  RPAttrValue* node;
  std::int16_t kind;
  std::int16_t wholeExpression;  // 1: the text is an expression, not "constant, tab, expression"
};

// An entry of the kind-adjust list: a compute object whose result data type
// follows its expression's result kind when the compile ends.
struct RPKindAdjust {
  RPAttrValue** expression;
  std::uint8_t* dataType;
};

// RPCompileContext::crosstabFlags: the report asks for a dynamic crosstab.
inline constexpr std::uint8_t RP_CROSSTAB_DYNAMIC = 0x80;

struct RPCompileContext : RPParseHead {
  char16_t errorText[RP_EXPR_ERROR_SIZE];  // empty until the first error
  std::uint32_t state[2];                  // compile state of the class parsers
  std::uint32_t nameCounter;               // generated names; seeded on first use
  RPExprCompileContext* exprEnv;           // where expression texts are compiled
  shhash* constants;                       // shared constant nodes by source text
  shlist* pending;
  shlist* deferred;    // RPDeferredExpr entries
  shlist* kindAdjust;  // RPKindAdjust entries, settled at the end of the compile
  sh_token* pendingTokens[2];  // ole.client.class and ole.client.name of the rowpane statement
  float release;
  std::int16_t made;            // 1 once the context is made
  std::int16_t columnsPending;  // 1 while band and column expression texts wait
  std::uint8_t crosstabFlags;
  shlist* fontRecords;  // the font records made so far, for sharing; made on first use
  shlist* awaitingTable;  // RPAwaitingTable entries: work that waits for the table statement
  RPObjectDef* lastMade;  // the definition placed last (rpAppendObjectDef)
  // Nested reports made so far per band kind: detail, header, footer,
  // summary, background, foreground, group headers, group trailers.
  std::uint16_t nestedSequence[8];
};

// Work of a statement read before the table statement, done once the table
// has been read: 0, or non-zero to fail the compile.
using RPTableBinder = std::int16_t (*)(RPCompileContext* context, void* item);
struct RPAwaitingTable {
  RPTableBinder bind;
  void* item;
};

// What a Modify asks to be done once the whole request has been read.
struct RPRequestFollowUp {
  std::int16_t relayout;           // lay the report out again
  std::int16_t labelRelayout;
  std::int16_t rowHeights;         // recompute the heights of rows that size themselves
  std::int16_t objectListRefresh;
  std::int16_t gridColumnList;     // rebuild the grid column list
  std::int16_t gridRefresh;
  std::int16_t aggregateRecompute;
  std::int16_t crosstabRebuild;
  std::int16_t noCrosstabRebuild;
  std::int16_t scrollRanges;       // the report width grew
  std::int16_t repaint;
  std::int16_t cursor;             // choose the mouse cursor again
  shlist* editors;                 // column definitions whose in-place editors are made again
  std::int16_t stop;               // the rest of the request is not read
  // A crosstab defined again: the displayed crosstab, whose new source the
  // rest of the request goes to, and the former source when it was the
  // request's own target (it goes once the request is over).
  RPInstance* crosstabSwitch;
  RPInstance* replacedSource;
};

struct RPRequestContext : RPParseHead {
  // The answer buffer of Describe and of the syntax writer; all zero until
  // first used. It grows in the receiving record's storage, pool 0.
  char16_t* answer;
  std::uint32_t answerCapacity;
  std::uint32_t answerLength;
  std::uint32_t nameCounter;  // generated names; 0 until used
  RPInstance* crosstab;       // the crosstab when the target is its source, else none
  RPInstance* receiving;      // the instance that received the request
  RPObjectDef* lastObject;
  std::int16_t lastColumn;
  char16_t* errorText;  // Modify: the answer, none while no error
  RPExprCompileContext* exprContext;
  RPCompileContext compile;  // over the same storage, pool, tokenizer and target
  RPRequestFollowUp followUp;
};

// Clears the context and makes its constant table and lists in the pool.
// False when they cannot be made.
bool rpInitCompileContext(RPCompileContext* context, kvstg_context* storage, kvstg_pool* pool,
                          sh_tokenizer* tokenizer, RPInstance* instance, RPExprCompileContext* exprEnv);
// Drops the constant table and the lists (not the nodes).
void rpEndCompileContext(RPCompileContext* context);
// Sets the error text unless one is set; at most 255 characters are kept.
void rpSetErrorText(RPCompileContext* context, const char16_t* text);
void rpSetRequestError(RPRequestContext* context, const char16_t* text);

// Releases a token taken from the tokenizer.
void rpReleaseToken(RPParseHead* context, sh_token* token);

// Keyword tables: sorted by the case-free order of their upper-case keywords.
struct RPKeyword {
  const char16_t* keyword;
  std::uint16_t id;
  std::uint16_t listed;  // named by Describe of "attributes"
};

inline constexpr std::uint16_t RP_KEYWORD_NONE = 0xFFFF;


// The id of the word, RP_KEYWORD_NONE when absent or the table is empty.
std::uint16_t rpKeywordSearch(const char16_t* word, const RPKeyword* table, std::int32_t count);
std::int32_t rpKeywordSearchSigned(const char16_t* word, const RPKeyword* table, std::int32_t count);
// True when the table is in the order the search needs.
bool rpKeywordTableIsSorted(const RPKeyword* table, std::int32_t count);
// The yes/no words: FALSE 0, NO 0, TRUE 1, YES 1.
extern const RPKeyword rpYesNoKeywords[4];

struct RPIdEntry {
  const void* pointer;
  std::uint16_t id;
};
const void* rpFindById(std::uint16_t id, const RPIdEntry* entries, std::int32_t count);

// Value readers. Results are copies in the instance's storage, pool 0.
std::int16_t rpParseLong(RPParseHead* context, std::int32_t* value);  // 0 read, 1 no integer
std::int16_t rpParseUnsignedLong(RPParseHead* context, std::uint32_t* value);
char16_t* rpParseString(RPParseHead* context);  // none when no quoted string follows
char16_t* rpParseStringCopy(RPParseHead* context);
char16_t* rpParseName(RPParseHead* context, std::int16_t* error);  // lower case
std::int16_t rpParseBool(RPParseHead* context, std::int16_t* error);

// Operator acceptors: 1 when the next token is the operator (consumed);
// another operator is put back.
std::int16_t rpAcceptOperator(RPParseHead* context, const char16_t* text);
std::int16_t rpAcceptEquals(RPParseHead* context);
std::int16_t rpAcceptBar(RPParseHead* context);
std::int16_t rpAcceptComma(RPParseHead* context);
std::int16_t rpAcceptSemicolon(RPParseHead* context);

// Expressions.
// A quoted string compiled as the kind; a text that does not compile gives
// a placeholder from rpDeferExpr. No quoted string: error, none.
RPAttrValue* rpParseExpression(RPCompileContext* context, std::int16_t* error, std::int16_t kind);
// A node of the kind holding the text, marked unresolved and listed with its
// kind in the deferred list.
RPAttrValue* rpDeferExpr(RPCompileContext* context, std::int16_t kind, const char16_t* text);
// The same for a text that is a whole expression of the kind (a validation
// rule or a filter): it compiles again without the value form.
RPAttrValue* rpDeferWholeExpr(RPCompileContext* context, std::int16_t kind, const char16_t* text);
// The node to use in place of an equal constant.
RPAttrValue* rpShareConstExpr(RPCompileContext* context, RPAttrValue* node);
// Compiles the slot's node text again (its own kind with reporting into
// errorText when keepKind is set, else kind 175 without) and replaces it;
// the slot holds none when the compile fails. Answers the new node.
RPAttrValue* rpRecompileExpr(RPInstance* record, RPAttrValue** slot, std::int16_t keepKind,
                             char16_t* errorText);
// Free an expression unless it is a shared constant.
void rpFreeExpr(RPCompileContext* context, RPAttrValue* node);
void rpReleaseExpr(RPRequestContext* context, RPAttrValue* node);

// Html link arguments: "name = 'value' | name = 'value' ...". Answers the
// block (made in the instance's pool when none is given; it moves as it
// grows). The caller keeps the argument text in the block.
RPHtmlLinkBlock* rpParseLinkArgs(RPCompileContext* context, std::int16_t* error, const char16_t* text,
                                 RPHtmlLinkBlock* block);
RPHtmlLinkBlock* rpReparseLinkArgs(RPCompileContext* context, std::int16_t* error, const char16_t* text,
                                   RPHtmlLinkBlock* block);
void rpFreeHtmlLinkBlock(RPCompileContext* context, RPHtmlLinkBlock** slot);

char16_t* rpNameUnnamedObject(RPCompileContext* context, RPObjectDef* definition);
char16_t* rpNameUnnamedObject(RPRequestContext* context, RPObjectDef* definition);

// Modify values.
std::int16_t rpParseSignedLong(RPRequestContext* context, std::int32_t* value);  // 1 read, 0 not
std::int16_t rpParseQuotedLong(RPRequestContext* context, std::int32_t* value);  // 1 read, 0 not
std::int16_t rpParseKeyword(RPRequestContext* context, std::int16_t* error);
std::int16_t rpAcceptEqualsSign(RPRequestContext* context);
std::int16_t rpAcceptBarSign(RPRequestContext* context);
RPAttrValue* rpParseModifyValue(RPRequestContext* context, std::int16_t* error, std::int16_t kind);
