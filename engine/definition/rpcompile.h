#pragma once
// The definition compiler: a syntax text becomes a new instance record with
// its definition records, in a storage context of its own, and the report
// object over it.
//
// The statement parsers are kept in a table by statement id; an entry
// without a parser fails its statement with the syntax error.
#include <cstdint>

#include "engine/definition/rpsyntax.h"
#include "engine/export.h"

// Compiles a syntax text. The error buffer (none: a message box, unless the
// report or the session asks for no prompts) receives at most 255
// characters and a terminator. The session is the one that owns the report;
// the last argument is not used. The new record, or none.
KVPANE_EXTERN_C RPInstance* rpCompile(const char16_t* syntax, char16_t* errorBuffer, ob_this* session,
                                      std::int32_t reserved);

// Statement ids of the object keyword table.
enum : std::uint16_t {
  RP_STMT_BITMAP = 0,
  RP_STMT_BUTTON = 1,
  RP_STMT_COLUMN = 2,
  RP_STMT_COMBINE = 3,
  RP_STMT_COMPUTE = 4,
  RP_STMT_CROSSTAB = 5,
  RP_STMT_CSSGEN = 6,
  RP_STMT_DATA = 7,
  RP_STMT_ROWPANE = 8,
  RP_STMT_DETAIL = 9,
  RP_STMT_ELLIPSE = 10,  // also OVAL
  RP_STMT_EXPORT_PDF = 11,
  RP_STMT_EXPORT_XHTML = 12,
  RP_STMT_EXPORT_XML = 13,
  RP_STMT_FOOTER = 14,
  RP_STMT_GRAPH = 15,
  RP_STMT_GROUP = 16,
  RP_STMT_GROUPBOX = 17,
  RP_STMT_HEADER = 18,
  RP_STMT_HTMLGEN = 19,
  RP_STMT_HTMLTABLE = 20,
  RP_STMT_IMPORT_XML = 21,
  RP_STMT_INKPIC = 22,
  RP_STMT_JSGEN = 23,
  RP_STMT_LINE = 24,
  RP_STMT_OLE = 25,
  RP_STMT_RECTANGLE = 26,
  RP_STMT_REPORT = 27,
  RP_STMT_ROUNDRECTANGLE = 28,
  RP_STMT_SPARSE = 29,
  RP_STMT_SUMMARY = 30,
  RP_STMT_TABLE = 31,
  RP_STMT_TABLEBLOB = 32,
  RP_STMT_TABLECOLUMN = 33,
  RP_STMT_TEXT = 34,
  RP_STMT_TREE = 35,
  RP_STMT_XHTMLGEN = 36,
  RP_STMT_XMLGEN = 37,
  RP_STMT_XSLTGEN = 38,
  RP_STMT_VIEWPORT3D = 39,
};
inline constexpr std::int32_t RP_STMT_COUNT = 40;

extern const RPKeyword rpObjectKeywords[41];
inline constexpr std::int32_t RP_OBJECT_KEYWORD_COUNT = 41;

// A statement parser, called after the keyword and "(" (headerNumber is the
// n of "header[n]", 1 without one); it leaves the ")" to the driver and
// answers 0 or a failure code.
using RPStatementParser = std::int16_t (*)(RPCompileContext* context, std::int32_t headerNumber);

struct RPStatementEntry {
  RPStatementParser parser;
  // 1: the statement reads column numbers, so it fails before the table
  // statement has made the data table.
  std::uint16_t needsTable;
};

// The entry of a statement id, and its replacement (answers the previous
// entry; an id out of range changes nothing).
RPStatementEntry rpStatementEntry(std::uint16_t id);
RPStatementEntry rpSetStatementEntry(std::uint16_t id, RPStatementEntry entry);

// Driver steps.
float rpParseRelease(RPCompileContext* context);  // 0 when absent or malformed
bool rpIsAcceptedRelease(float release);
std::int16_t rpCompileObjects(RPCompileContext* context);
// Sets "Line %d  Column %d: incorrect syntax." at the tokenizer's position
// unless an error text is set. The code is not used.
void rpSyntaxError(RPCompileContext* context, std::int16_t code);
std::int16_t rpCompileFinish(RPCompileContext* context);
// Keeps work for the moment the table statement has been read (the
// statement loop does it after that statement, in the order kept). False
// when the list cannot take it.
bool rpAwaitTable(RPCompileContext* context, RPTableBinder bind, void* item);
// Does the kept work: 0, or the first failure (the rest is dropped).
std::int16_t rpBindAwaitingTable(RPCompileContext* context);
void rpCompilePendingExprs(RPCompileContext* context);
void rpCompileBandAttrExprs(RPCompileContext* context, RPBandDef* band);
// Compiles a pending text of the kind with reporting, defers it when it
// does not compile, shares an equal constant and frees the text.
RPAttrValue* rpCompilePendingExpr(RPCompileContext* context, char16_t** text, std::int16_t kind);
void rpComputeColumnsToObjects(RPCompileContext* context);
void rpBindBandObjects(RPCompileContext* context, RPBandDef* band);
// Binds every object of the bands and the group bands to the report with
// its attribute dependencies (aggregates registered), as a compile ends and
// as a loaded definition is made ready; nothing for a dynamic crosstab,
// whose template binds its own.
void rpBindDefinitionObjects(RPInstance* instance);

// Band definitions: 144 zeroed bytes in the instance's pool with the
// scrolling words of the kind. The detail, footer and summary makers store
// the record in the instance; the header maker's record becomes the head
// of the header chain. The layer getters make their band on first use.
RPBandDef* rpNewDetailBandDef(RPInstance* instance);
// The instance's total of group header heights, computed again.
void rpSumGroupHeaderHeights(RPInstance* instance);
RPBandDef* rpNewFooterBandDef(RPInstance* instance);
RPBandDef* rpNewHeaderBandDef(RPInstance* instance);
RPBandDef* rpNewSummaryBandDef(RPInstance* instance);
RPBandDef* rpGetBackgroundBandDef(RPInstance* instance);
RPBandDef* rpGetForegroundBandDef(RPInstance* instance);

// The rowpane(...) statement: reads the report-level attributes into a
// working copy and stores them in the record when the list has been read.
// 0, or 1 (or a value reader's code) with nothing stored.
std::int16_t rpParseReportAttrs(RPCompileContext* context);
extern const RPKeyword rpReportKeywords[173];
inline constexpr std::int32_t RP_REPORT_KEYWORD_COUNT = 173;
