#pragma once
// The XHTML page of a report as text: the absolute-position XHTML renderer
// walked over the instance.
#include <cstdint>

#include "base/strbuf/strbuf.h"
#include "engine/definition/rprecords.h"

// Appends the page to the text: 0, or -1 when the report cannot be written
// as a page (no text is appended then). xmlWeb asks for the XML-web form,
// which this build does not make.
std::int32_t rpGenerateXHTML(RPInstance* instance, std::int32_t xmlWeb, sh_stringbuffer* text);
