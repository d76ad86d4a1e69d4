#pragma once
// The XHTML page of a report as text: the absolute-position XHTML renderer
// walked over the instance.
#include <cstdint>

#include "base/strbuf/strbuf.h"
#include "base/xmlsvc/xmldom.h"
#include "engine/definition/rprecords.h"
#include "engine/xhtml/rpxhtml10.h"

// Appends the page to the text: 0, or -1 when the report cannot be written
// as a page (no text is appended then). xmlWeb asks for the XML-web form:
// the style sheet and the data go to the files that the report's xsltgen
// and xmlgen settings name (the data into the page when xmlgen says
// inline), and the page text is the transform that rebuilds the rows.
// The element writer tells hook what the page holds (RPXHTML10::hook).
std::int32_t rpGenerateXHTML(RPInstance* instance, std::int32_t xmlWeb, sh_stringbuffer* text,
                             RPXHTMLHook hook = nullptr, void* hookContext = nullptr);

// The template documents of the report: a document-only generation of an
// input form whose XHTML and CSS documents go to the outs (a reference
// each, for the caller to release; either out may be null). An empty
// report is written with one passing row. 0, or -5 for a report that
// cannot be written as a page.
std::int32_t rpBuildXHTMLTemplateDocuments(RPInstance* instance, IKV_XMLDocument** xhtml, IKV_XMLDocument** css);

// Makes this writer the renderer's XHTML page writer (engine/saveas/rprenderer.h).
void rpInstallXHTMLWriter();
