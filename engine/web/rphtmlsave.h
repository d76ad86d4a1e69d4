#pragma once
// The HTML of a report as text and as a file: the page through the layout
// renderer that the settings choose, or, for a report that cannot be
// rendered as a page, a plain table of its rows.
#include <cstdint>
#include <string>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rprecords.h"
#include "engine/web/rphtmltags.h"
#include "platform/file/file.h"

class RPHTMLGenArgs;
struct RPHtmlGenRuntime;
class RPHTMLRenderer;
class RPWebGenArgs;
struct RPColumnDef;
struct RPHTMLStyle;

// Whether the report can be written as a page: a named object in a
// presentation style that has bands.
bool rpRenderableAsPage(const RPInstance* instance);
// The title block and the HTML of the report. table: an HTML table save
// (no input form); title: the title block whatever the settings say. The
// tag writer tells notify what the page holds (RPHTML32::callback). A
// report that shows the rows of a master in query mode is rendered with
// the master out of query mode and the master's rows, and both are put
// back. The HTML goes to the body, unless the caller gives a spooled flag
// and a spool record and the text went to its spill file (memory could
// not grow): then it is appended to the spool record and the flag is 1.
void rpRenderHTML(RPInstance* instance, std::int32_t table, std::int32_t title, sh_stringbuffer* titleText,
                  sh_stringbuffer* body, RPHTMLResourceCallback notify = nullptr, void* notifyContext = nullptr,
                  std::int32_t* spooled = nullptr, sh_stringbuffer* spool = nullptr);
// Writes a text record into an open file in the text-file encoding: the
// part that went to the record's spill file first, read back in pieces,
// then the part in memory. False when a read or a write fails.
bool rpWriteSpooledText(const sh_stringbuffer* text, kvp::HFILE file, std::int32_t encoding);
// Saves the report as an HTML table (type 14) or an HTML page with its
// wrapper (type 16) in the text-file encoding: the primary buffer's row
// count, or -1 when no HTML came out or the file cannot be written.
std::int32_t rpSaveAsHTMLFile(RPInstance* instance, const char16_t* file, std::int32_t type, std::int32_t encoding,
                              RPHTMLResourceCallback notify = nullptr, void* notifyContext = nullptr);
// The renderer of a page by the settings: the grid layout for a grid-like
// report without web context, else the positioned layout of HTML 4.0,
// else the table layout (of the columns given, -1: all). It owns the
// settings.
RPHTMLRenderer* rpHTMLPageRenderer(RPHTMLGenArgs* settings, std::int32_t firstColumn = -1,
                                   std::int32_t lastColumn = -1);
// The parent's web context record taken over by a nested instance's own
// (made when it has none): every number of it but the child's own page
// size, with the first generated-file number cleared so that the child's
// generation does not renumber or delete the parent's files. Texts and
// blocks stay the child's, since each record owns them in its own pool.
void rpCopyWebContextRecord(const RPHtmlGenRuntime* from, RPInstance* child);
// The HTML of a nested instance as a part of its parent's page: the
// parent's paging state taken over (the child's own page size kept), no
// input form, and, unless the child's htmlgen settings name it, the object
// name of the parent's page, "_" and the object's name. Empty for a child
// that cannot be rendered as a page.
std::u16string rpRenderNestedHTML(RPInstance* parent, RPInstance* nested, const char16_t* objectName);
// The HTML of the nested report shown by the report object of that name,
// for the report's current row (the first when there is none): a new block
// of the pool with the text and its terminator, or none when the name
// names no nested report object or no text was generated.
char16_t* rpNestedReportHTML(RPInstance* instance, kvstg_context* storage, kvstg_pool* pool, const char16_t* name);
// An input form of the report's rows for a host's page: the rows from
// firstRow to lastRow (from 1; below 1: from the first, to the last), the
// form posting to the action; the table layout shows the columns from
// limit1 to limit2 (not positive: 0 and 1000). The form's text and a style
// text are new blocks of the instance's pool. 0, or -5 for a report that
// cannot be rendered as a page.
std::int32_t rpRenderHTMLForm(RPInstance* instance, char16_t** form, char16_t** style, const char16_t* action,
                              std::int32_t firstRow, std::int32_t lastRow, std::int16_t limit1, std::int16_t limit2);

// The frame page of a drop-down report column: the child report's page
// (rendered for another page, no input form, named prefix + "_" + name
// unless the child's htmlgen settings name it, the parent's paging state
// taken over) in the hidden frame and positioned box of the column, its
// markup into text and its script into resources. A child that cannot be
// rendered as a page is written into text as a plain table of its rows.
// lines is the drop-down's line count; the frame's events address the
// client object of page (the parent's settings). 0.
std::int32_t rpRenderDropDownHTML(RPInstance* child, sh_stringbuffer* text, sh_stringbuffer* resources,
                                  const char16_t* prefix, const char16_t* name, std::int32_t width,
                                  std::int32_t height, std::int32_t lines, const RPHtmlGenRuntime* parentState,
                                  RPWebGenArgs* page);
// The frame page of a drop-down list column: the column's code table as a
// table of its entries in the cell's style, in the frame and box of the
// column, named prefix + "_" + name. child is the instance that holds the
// column (the page's own for a list). 0, or -1 without a column.
std::int32_t rpRenderDropDownHTMLTable(RPInstance* child, const RPColumnDef* column, sh_stringbuffer* text,
                                       sh_stringbuffer* resources, const char16_t* prefix, const char16_t* name,
                                       std::int32_t width, std::int32_t height, std::int32_t lines,
                                       const RPHtmlGenRuntime* parentState, RPHTMLStyle* style,
                                       std::int32_t entries, RPWebGenArgs* page);
