#pragma once
// Definition syntax of a whole new report, generated from a description of
// its columns, a retrieve text, retrieval arguments and a style option
// string.
#include <cstdint>
#include <string>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/export.h"
#include "platform/gdi/types.h"

struct KvDbRequest;
struct RPInstance;
struct shhash;
struct KvDbEditStyle;
struct KvDbColumnDesc;

// One column of a description. The records are laid out naturally: packed,
// the texts of every other column would be misaligned.
struct RPSyntaxDescColumn {
  char16_t dbName[512];   // possibly "table.column"
  char16_t dbAlias[512];  // written as dbalias
  char16_t name[512];     // filled by the table section
  std::uint8_t type;      // 2 number, 3 datetime, 4 date, 5 time, 7 blob, 8 untyped, 10 decimal, 11 real,
                          // 12 long, 13 ulong, else char
  std::int32_t length;
  const char16_t* header;  // none: derived from the database name
  std::int16_t decimals;
  std::int32_t width;        // report units; 0 computed from the length
  const char16_t* compute;   // set: a computed field with this expression
  const void* templateObject;
  std::int32_t key;  // 1: key column
};

// An existing report whose look a new one keeps: twelve pointer-wide entries.
// 0 the report (its RPInstance: colour, unit code and band heights), 1 the
// header-height flags (two 32-bit flags; both clear: each header band takes
// the height of the report's band of the same number), 2 to 6 the header-text
// set (font record, background record, colour text, border text, text
// height), 7 to 11 the column set (font record, background record, colour
// text, column height, border text). A height of 0 means none.
struct RPSyntaxTemplate {
  std::intptr_t entries[12];
};

// The texts of a template's font and background records, copied into the
// syntax as they stand.
struct RPSynTemplateFont {
  const char16_t* height;
  const char16_t* width;
  const char16_t* weight;
  const char16_t* italic;
  const char16_t* underline;
  const char16_t* strikethrough;
  const char16_t* charset;
  const char16_t* pitch;
  const char16_t* family;
  const char16_t* face;
};
struct RPSynTemplateBackground {
  const char16_t* mode;
  const char16_t* color;
};
// One set of a template: the header texts' or the columns'.
struct RPSynTemplateSet {
  const RPSynTemplateFont* font;
  const RPSynTemplateBackground* background;
  const char16_t* color;
  const char16_t* border;
  std::intptr_t height;
};

struct RPSyntaxDesc {
  RPSyntaxTemplate* templ;
  std::int16_t columnCount;
  const char16_t* assembly;  // web service; none: no web service
  const char16_t* nameSpace;
  const char16_t* className;
  const char16_t* method;
  const char16_t* methodDefinition;
  const char16_t* structureName;
  const char16_t* inputParameters;
  const char16_t* wsdl;
  std::int32_t resultSetParameter;
  RPSyntaxDescColumn columns[1];  // columnCount entries
};

#pragma pack(push, 1)
// One retrieval argument: 459 bytes, read with memcpy only (the names of
// every other entry are misaligned).
struct RPSyntaxArg {
  std::int32_t field;
  char16_t name[129];
  std::int16_t type;  // 1 number ... 12 decimallist
  std::uint8_t reserved[195];
};
static_assert(sizeof(RPSyntaxArg) == 459, "argument entries are 459 bytes");

struct RPSyntaxArgList {
  std::int16_t count;
  std::int16_t used;  // the list is ignored when 0
  RPSyntaxArg entries[1];
};
#pragma pack(pop)

// A font of a generation: as the options left it, in pixels, and measured.
struct RPSynFont {
  kvp::gdi::LogFont font;    // for the syntax: negative points or positive units
  kvp::gdi::LogFont pixels;  // for the screen
  std::int32_t lineHeight;   // pixels
  std::int32_t points;
  std::int32_t averageWidth;  // pixels
};

struct RPSyntaxGenContext {
  kvstg_context* storage;
  kvstg_pool* resultPool;
  kvstg_pool* pool;  // freed whole at the end
  char16_t* error;   // 256 units
  const RPSyntaxArgList* args;
  const char16_t* retrieve;
  RPSyntaxDesc* desc;
  char16_t* text;
  std::uint32_t capacity;
  std::uint32_t length;
  std::int32_t failed;  // an append ran out of memory
  kvp::HDC dc;     // screen; none: fallback metrics
  std::int32_t screenHeight, screenAverageWidth, dpiX, dpiY, screenWidth;
  std::int32_t maxColumnWidth;
  std::int32_t style, processing, units, color, timerInterval, rowsPerDetail, rowResize;
  char16_t* messageTitle;
  std::int32_t printMargin[4];  // left, right, top, bottom
  std::int32_t previewButtons, queryMode, reportOnly, qualifyNames;
  // geometry and whether the options gave it
  std::int32_t leftMargin, headerTop, headerBottom, detailTop, detailBottom, hSpread, vSpread, vSize, headers;
  std::int32_t leftMarginSet, headerTopSet, headerBottomSet, detailTopSet, detailBottomSet, hSpreadSet, vSpreadSet,
      vSizeSet;
  RPSynFont columnFont, textFont;
  std::int32_t columnBorder, columnColor, columnBackMode, columnBackColor;
  std::int32_t editAutoSelect, editAutoHScroll, editAutoVScroll, editFocusRect;
  std::int32_t textBorder, textColor, textBackMode, textBackColor, textAlignment;
  // label
  std::int32_t labelWidth, labelHeight, labelRows, labelRowsSpacing, labelColumns, labelColumnsSpacing;
  std::int32_t labelTopDown, labelSheet, labelEllipseHeight, labelEllipseWidth;
  const char16_t* labelShape;
  char16_t* labelName;
  // crosstab
  char16_t *xtColumns, *xtRows, *xtValues, *xtSourceNames, *xtComputations;
  std::int32_t xtOnly, xtNumRows, xtNumValues, xtNumColumns, xtDynamic;
  // rich text: headerfooter, wordwrap, popmenu, displayonly, rulerbar, tabbar, toolbar, pictureframe,
  // inputfieldnamesvisible, inputfieldsvisible, tabsvisible, returnsvisible, spacesvisible
  std::int32_t rt[13];
  std::int32_t rtInputFieldBackColor, rtBackColor;
  char16_t* rtInitialFile;
  // htmltable
  std::int32_t htmlBorder, htmlCellPadding, htmlCellSpacing, htmlGenerateCss, htmlNoWrap;
  // group
  std::int16_t groupColumns[64];
  std::int32_t groupCount, groupNewPage, groupResetPageCount;
  char16_t* title;
  // tree
  std::int32_t treeConnectLines, treeLeafConnectLines, treeNodeIcon, treeIndent, treeExpandLevel;
  // kept attribute texts
  char16_t* keptColumnAttrs;
  char16_t* keptTextAttrs;
  std::int32_t columnCount;
  // The connection whose catalog describes the columns (the SELECT road);
  // none on the description road.
  KvDbRequest* transaction;
  // The template's header-text and column sets (none without a template).
  RPSynTemplateSet templText, templColumn;
  std::int32_t tableCount;  // tables of the SELECT
  shhash* generatedNames;   // names written so far (pool texts)
  std::int32_t nameCounter;
  // The SELECT road: the caller's statement (none: the block's last
  // describe), the described columns, and what the table section decided.
  const char16_t* statement;
  KvDbColumnDesc** sqlColumns;
  std::int32_t updatable;
  std::int32_t procedure;
};

// The definition text in the caller's storage and pool, or none with a
// message in the error buffer (256 units) when the options or the column
// count are not valid, or an empty buffer when a layout could not run.
KVPANE_EXTERN_C char16_t* rpSyntaxFromDesc(kvstg_context* storage, kvstg_pool* pool, RPSyntaxDesc* desc,
                                           const char16_t* retrieve, const RPSyntaxArgList* args,
                                           const char16_t* options, char16_t* error);

// The screen's device context for measuring; tests install one answering
// none to get the fallback metrics. Returns the previous one.
using RPSynScreenDC = kvp::HDC (*)();
RPSynScreenDC rpSynSetScreenDC(RPSynScreenDC provider);

// ---- steps of a generation
// A context with the defaults and its pool; rpSynEndContext frees them.
RPSyntaxGenContext* rpSynBeginContext(kvstg_context* storage, kvstg_pool* resultPool, RPSyntaxDesc* desc,
                                      const char16_t* retrieve, const RPSyntaxArgList* args, const char16_t* options,
                                      char16_t* error);
void rpSynEndContext(RPSyntaxGenContext* g);
// The template's report, or none.
const RPInstance* rpSynTemplateReport(const RPSyntaxGenContext* g);
std::int32_t rpSynParseStyleOptions(RPSyntaxGenContext* g, const char16_t* options);
std::int32_t rpSynWriteReportHeader(RPSyntaxGenContext* g);
std::int32_t rpSynWriteHtmlTable(RPSyntaxGenContext* g);
std::int32_t rpSynUnitsToPixelsX(const RPSyntaxGenContext* g, std::int32_t v);
std::int32_t rpSynUnitsToPixelsY(const RPSyntaxGenContext* g, std::int32_t v);
std::int32_t rpSynPixelsToUnitsX(const RPSyntaxGenContext* g, std::int32_t v);
std::int32_t rpSynPixelsToUnitsY(const RPSyntaxGenContext* g, std::int32_t v);

// ---- builders (append to the context's text)
void rpSynAppend(RPSyntaxGenContext* g, const char16_t* text);
void rpSynAppendAscii(RPSyntaxGenContext* g, const char* text);
void rpSynAppendEscaped(RPSyntaxGenContext* g, const char16_t* text);
// The text with the tilde escapes of a quoted value (~" ~n ~r ~t ~~).
std::u16string rpSynEscapedText(const char16_t* text);
// A text that the report shows as it stands (a title, a heading, a label)
// in the form that reads back as that text: as it is, or, when it holds a
// tab, an empty constant, a tab and a string literal of the text.
std::u16string rpSynShownText(const char16_t* text);
// That form escaped between double quotes.
void rpSynAppendQuotedShown(RPSyntaxGenContext* g, const char16_t* text);
void rpSynSetupFonts(RPSyntaxGenContext* g, std::int32_t catalogChoice);
void rpSynMeasureText(RPSyntaxGenContext* g, const char16_t* text, std::int32_t columnFont, std::int32_t* height,
                      std::int32_t* width);
void rpSynWriteComputeFont(RPSyntaxGenContext* g);
void rpSynWriteTextAttrs(RPSyntaxGenContext* g);
void rpSynWriteColumnAttrs(RPSyntaxGenContext* g);
// The same for a catalog column, whose own edit style leaves out the edit flags.
void rpSynWriteColumnAttrsOf(RPSyntaxGenContext* g, const KvDbColumnDesc* column);
// "-" and "_" made blanks, each word capitalised.
std::u16string rpSynWordCap(std::u16string text);
void rpSynAppendf(RPSyntaxGenContext* g, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text escaped between double quotes.
void rpSynAppendQuoted(RPSyntaxGenContext* g, const char16_t* text);
// id (when positive), x, y, height and width.
void rpSynWritePosition(RPSyntaxGenContext* g, std::int32_t id, std::int32_t x, std::int32_t y, std::int32_t height,
                        std::int32_t width);
// The two separator rectangles of a group or tree header.
// The header title text and the date compute of the group layouts, the date at dateY (report units).
void rpSynWriteGroupTitleAndDate(RPSyntaxGenContext* g, std::int32_t dateY);
void rpSynWriteSeparators(RPSyntaxGenContext* g, std::int32_t width, std::int32_t firstY, std::int32_t headerHeight);
// The objects of the graph and OLE layouts, after the table section.
void rpSynWriteGraphObject(RPSyntaxGenContext* g);
void rpSynWriteOleObject(RPSyntaxGenContext* g);
// Settles the options (defaults that depend on the style) after parsing.
void rpSynFinishStyleOptions(RPSyntaxGenContext* g);
std::int32_t rpSynWriteTableSection(RPSyntaxGenContext* g);
void rpSynWriteArguments(RPSyntaxGenContext* g);
// Catalog columns: the edit-style attributes and the values attribute of a
// catalog edit style (1, or 0 when the catalog has no such style), and the
// validation attribute of a column's rule. The Of forms take the style
// itself.
std::int32_t rpSynWriteEditStyle(RPSyntaxGenContext* g, const char16_t* name);
std::int32_t rpSynWriteEditStyleOf(RPSyntaxGenContext* g, const char16_t* name, const KvDbEditStyle* style);
std::int32_t rpSynWriteCodeTableValues(RPSyntaxGenContext* g, const char16_t* name);
std::int32_t rpSynWriteCodeTableValuesOf(RPSyntaxGenContext* g, const KvDbEditStyle* style);
void rpSynWriteValidation(RPSyntaxGenContext* g, const KvDbColumnDesc* column);
// The name attribute of a catalog column (or of its text with the text
// flag): a name already written is written again only under another name,
// with the force flag or in the crosstab style (which only reserves it).
void rpSynWriteObjectName(RPSyntaxGenContext* g, const KvDbColumnDesc* column, std::int32_t textFlag,
                          std::int32_t occurrence, std::int32_t columnNumber, std::int32_t force);
// Attribute texts of a template: its font (weight 700 when bold is asked),
// format, background, alignment, colour and border.
void rpSynWriteTemplateFont(RPSyntaxGenContext* g, const RPSynTemplateFont* font, std::int32_t bold);
// The edit style of a template column (its style word, limit, format or
// mask, spin range and drop-down report texts): the catalog's texts without
// query-mode rules, focus rectangle and auto-select always off. 1, or 0
// without a style.
std::int32_t rpSynWriteTemplateEditStyle(RPSyntaxGenContext* g, const KvDbEditStyle* style);
// A column or computed field copied from the column record of its template
// object (the description entry's templateObject): the id and x from the
// layout, the rest from the record; the width used is returned. The
// computed field's width is at least the width the layout passes.
std::int32_t rpSynWriteTemplateColumn(RPSyntaxGenContext* g, std::int32_t index, std::int32_t id, std::int32_t x);
std::int32_t rpSynWriteTemplateCompute(RPSyntaxGenContext* g, std::int32_t index, std::int32_t x,
                                       std::int32_t width);
void rpSynWriteTemplateFormat(RPSyntaxGenContext* g, const char16_t* text);
void rpSynWriteTemplateBackground(RPSyntaxGenContext* g, const RPSynTemplateBackground* background);
void rpSynWriteTemplateAlignment(RPSyntaxGenContext* g, const char16_t* text);
void rpSynWriteTemplateColor(RPSyntaxGenContext* g, const char16_t* text);
void rpSynWriteTemplateBorder(RPSyntaxGenContext* g, const char16_t* text);
// A catalog column's width in report units.
std::int32_t rpSynCatalogColumnWidth(RPSyntaxGenContext* g, const KvDbColumnDesc* column);

// ---- layouts: 1, or 0 when the table section or a resource fails
std::int32_t rpSynLayoutTabular(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutForm(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutLabel(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutGroup(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutTree(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutCrosstab(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutGraph(RPSyntaxGenContext* g);
std::int32_t rpSynLayoutOle(RPSyntaxGenContext* g);
// Rich text: the document is built in a hidden window of the rich-text
// control's class, whose library is loaded for the layout; without the
// library the layout fails with an empty error buffer.
std::int32_t rpSynLayoutRichText(RPSyntaxGenContext* g);
// X(entry, type, default, kind); the defaults are rpsynrich.cpp's, which load kvrichtext by name.
#define RP_SYN_RICH_TEXT_LIBRARY(X)                                                                                  \
  /* the module; none: the library cannot be found */                                                                \
  X(load, void*(), load_library, KV_SEAM_REAL)                                                                       \
  X(release, void(void* module), release_library, KV_SEAM_REAL)

struct RPSynRichTextLibrary {
  RP_SYN_RICH_TEXT_LIBRARY(KV_SEAM_MEMBER)
};
// Tests put in a library of their own; a record without load restores the
// real one. Returns the previous one.
RPSynRichTextLibrary rpSynSetRichTextLibrary(RPSynRichTextLibrary library);
// The document text in the context's pool, or none when the control gave none.
char16_t* rpSynBuildRichTextContent(RPSyntaxGenContext* g);
char16_t* rpSynBuildRichTextFromCatalog(RPSyntaxGenContext* g);

// ---- the SELECT road
// The definition text of a report over the statement's result, described
// on the transaction: in the caller's storage and pool, or none with a
// message in the error buffer (an invalid option string leaves message 98
// there and still gives a report).
KVPANE_EXTERN_C char16_t* rpSyntaxFromSQL(kvstg_context* storage, kvstg_pool* pool, KvDbRequest* transaction,
                                          const char16_t* statement, const RPSyntaxArgList* args,
                                          const char16_t* options, char16_t* error);
std::int32_t rpSynSQLTableSection(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutTabular(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutForm(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutColumns(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutGroup(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutTree(RPSyntaxGenContext* g);
std::int32_t rpSynSQLLayoutRichText(RPSyntaxGenContext* g);
