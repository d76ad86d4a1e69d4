#pragma once
// The HTML of a report as text and as a file: the page through the layout
// renderer that the settings choose, or, for a report that cannot be
// rendered as a page, a plain table of its rows.
#include <cstdint>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rprecords.h"

// Whether the report can be written as a page: a named object in a
// presentation style that has bands.
bool rpRenderableAsPage(const RPInstance* instance);
// The title block and the HTML of the report. table: an HTML table save
// (no input form); title: the title block whatever the settings say.
void rpRenderHTML(RPInstance* instance, std::int32_t table, std::int32_t title, sh_stringbuffer* titleText,
                  sh_stringbuffer* body);
// Saves the report as an HTML table (type 14) or an HTML page with its
// wrapper (type 16) in the text-file encoding: the primary buffer's row
// count, or -1 when no HTML came out or the file cannot be written.
std::int32_t rpSaveAsHTMLFile(RPInstance* instance, const char16_t* file, std::int32_t type, std::int32_t encoding);
